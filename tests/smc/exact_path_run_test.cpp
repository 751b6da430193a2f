// Whole random runs where exact arithmetic of the model's numbers decides a moment the doubles
// alone would misplace: the exact reading never aborts, time-locks or sends back a run that the
// doubles complete. A huge value in one clock leaves another clock's moments alone, a clock set far
// from zero ties with a clock at a small limit, a clock that reached a large value by its rate is
// read as one set there, a process forced at a steep rate acts at its moment, urgent guards tie
// with invariants due at the same moment, and a trajectory changes where its run changed.

#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "driver/program_runner.h"

namespace {

class ExactPath : public ProgramTest
{
protected:
    RunResult check(const std::string& model, const std::string& queries, const std::vector<std::string>& options)
    {
        file("m.xta", model);
        file("m.q", queries);
        std::vector<std::string> args = {"-q", "-s"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("m.xta");
        args.push_back("m.q");
        return run(args);
    }
};

// Each estimate of a query file: a probability (its interval within [low, high]) or an expected
// maximum (its value within [low, high]), in the order of the queries.
struct Expected
{
    double low;
    double high;
};

TEST_F(ExactPath, TheExactReadingGivesTheExactAnswerWhereTheDoublesWouldMisplaceAMoment)
{
    struct Case
    {
        const char* name;
        const char* model;
        const char* queries;
        std::vector<std::string> options;
        std::vector<Expected> probabilities;
        std::vector<Expected> maxima;
    };
    const char* const offsetTie =
        "int first = 0;\n"
        "process P1() { clock x; state I { x <= 0 }, A { x <= 1000001.7 }, E; init I;\n"
        "  trans I -> A { guard x >= 0; assign x = 1000000; },\n"
        "        A -> E { guard x >= 1000001.7; assign first = first == 0 ? 1 : first; }; }\n"
        "process P2() { clock x; state A { x <= 1.700000000000001 }, E; init A;\n"
        "  trans A -> E { guard x >= 1.700000000000001; assign first = first == 0 ? 2 : first; }; }\n"
        "process P3() { clock x; state A { x <= 1.7 }, E; init A;\n"
        "  trans A -> E { guard x >= 1.7; assign first = first == 0 ? 3 : first; }; }\n"
        "system P3, P1, P2;\n";
    // Q leaves S where the global clock x reaches 0.5; R, with x at a steep rate, where x reaches 2.
    auto steep = [](const char* rate) {
        return std::string("clock x;\n"
                           "process Q() { state S { x <= 0.5 }, D; init S; trans S -> D { guard x >= 0.5; }; }\n"
                           "process R() { state A { x' == ") +
               rate + " && x <= 2 }, D; init A; trans A -> D { guard x >= 2; }; }\nsystem Q, R;\n";
    };
    static std::vector<std::string> steepModels = {steep("1e17"), steep("1e100"), steep("1e308")};
    // P's urgent broadcast opens where x reaches the limit, Q's invariant forces it there: a tie.
    auto urgent = [](const char* limit) {
        return std::string("urgent broadcast chan go; int first = 0;\n"
                           "process P() { clock x; state A, E; init A; trans A -> E { guard x >= ") +
               limit +
               "; sync go!; assign first = (first == 0 ? 1 : first); }; }\n"
               "process Q() { clock y; state A { y <= " +
               limit + " }, E; init A; trans A -> E { guard y >= " + limit +
               "; assign first = (first == 0 ? 2 : first); }; }\nsystem P, Q;\n";
    };
    static std::vector<std::string> urgentModels = {urgent("0.5"), urgent("0.3"), urgent("0.1 + 0.2"), urgent("3")};
    const char* const urgentQueries = "E[<=4; 4000](max: first == 1)\nE[<=4; 4000](max: first == 2)\n";
    const Case cases[] = {
        // R sets its own clock to 1e22 at 0.5; Q's y at rate 0.7 meets y <= 3 at 1 + 30/7, past the bound 2.
        {"a huge value in another process",
         "clock x; int done;\n"
         "process R() { clock z; state S { z <= 0.5 }, D; init S; trans S -> D { guard z >= 0.5; assign z = 1e22; }; }\n"
         "process Q() { clock y; state S { x <= 1 }, A { y' == 0.7 && y <= 3 }, G; init S;\n"
         "  trans S -> A { guard x >= 1; assign y = 0; }, A -> G { guard y >= 3; assign done = 1; }; }\n"
         "system R, Q;\n",
         "E[<=2; 100](max: done)\nPr[<=2](<> done == 1)\n",
         {"-r", "1"},
         {{0, 0.01}},
         {{0, 0}}},
        {"a huge value set and reset in one update",
         "clock x; int done;\n"
         "process Q() { clock y; state S { x <= 1 }, A { y' == 0.7 && y <= 3 }, G; init S;\n"
         "  trans S -> A { guard x >= 1; assign y = 1e22, y = 0; }, A -> G { guard y >= 3; assign done = 1; }; }\n"
         "system Q;\n",
         "E[<=2; 100](max: done)\n",
         {"-r", "1"},
         {},
         {{0, 0}}},
        // y set far from zero and to 0 again, then at a rate drawn at every step: y never passes 3.
        {"a drawn rate after a huge value",
         "clock x; int done;\n"
         "process Q() { clock y; state S { x <= 1 }, A { y' == random(4.0) && y <= 3 }, G; init S;\n"
         "  trans S -> A { guard x >= 1; assign y = y + 1e22, y = 0; },\n"
         "        A -> S { guard y >= 3; assign y = 0, done = 1; }; }\n"
         "system Q;\n",
         "E[<=2; 20](max: 1)\n",
         {"-r", "2"},
         {},
         {{1, 1}}},
        // P1's clock, set to 1000000, meets 1000001.7 at 1.7 exactly, with P3; P2 comes just after.
        {"a clock set far from zero ties with a small limit", offsetTie,
         "Pr[<=3](<> P1.E && P2.E && P3.E)\nE[<=3; 1000](max: first == 1)\n",
         {"-r", "1", "-E", "0.1"},
         {{0.8, 1}},
         {{0.4, 0.6}}},
        // P1 is due at 0.24 exactly, P2 1e-13 before it, P3 at 0.24: P2 is first in every run.
        {"a clock set far from zero after a neighbour just before",
         "int first = 0;\n"
         "process P1() { clock x; state I { x <= 0 }, A { x <= 1234567.24 }, E; init I;\n"
         "  trans I -> A { guard x >= 0; assign x = 1234567.0; },\n"
         "        A -> E { guard x >= 1234567.24; assign first = first == 0 ? 1 : first; }; }\n"
         "process P2() { clock x; state A { x <= 0.2399999999999 }, E; init A;\n"
         "  trans A -> E { guard x >= 0.2399999999999; assign first = first == 0 ? 2 : first; }; }\n"
         "process P3() { clock x; state A { x <= 0.24 }, E; init A;\n"
         "  trans A -> E { guard x >= 0.24; assign first = first == 0 ? 3 : first; }; }\n"
         "system P1, P2, P3;\n",
         "Pr[<=2](<> first == 3)\n",
         {"-r", "1", "-E", "0.05"},
         {{0, 0.01}},
         {}},
        // x runs at rate 1000 to 1000 (at 1), then at rate 1 to 1000.1: due at 11/10, with Q.
        {"a large value reached by a rate",
         "int first = 0;\n"
         "process P() { clock x; state A { x <= 1000 && x' == 1000 }, B { x <= 1000.1 }, E; init A;\n"
         "  trans A -> B { guard x >= 1000; }, B -> E { guard x >= 1000.1; assign first = (first == 0 ? 1 : first); }; }\n"
         "process Q() { clock u; state A { u <= 1.1 }, E; init A;\n"
         "  trans A -> E { guard u >= 1.1; assign first = (first == 0 ? 2 : first); }; }\n"
         "system P, Q;\n",
         "E[<=3; 1000](max: first == 1)\n",
         {"-r", "1"},
         {},
         {{0.42, 0.58}}},
        {"a process forced while a clock runs at 1e17", steepModels[0].c_str(), "Pr[<=1](<> R.D)\n", {"-r", "1"},
         {{0.99, 1}}, {}},
        {"a process forced while a clock runs at 1e100", steepModels[1].c_str(), "Pr[<=1](<> R.D)\n", {"-r", "1"},
         {{0.99, 1}}, {}},
        {"a process forced while a clock runs at 1e308", steepModels[2].c_str(), "Pr[<=1](<> R.D)\n", {"-r", "1"},
         {{0.99, 1}}, {}},
        {"an urgent guard and an invariant at 0.5", urgentModels[0].c_str(), urgentQueries, {"-r", "1"}, {},
         {{0.45, 0.55}, {0.45, 0.55}}},
        {"an urgent guard and an invariant at 0.3", urgentModels[1].c_str(), urgentQueries, {"-r", "1"}, {},
         {{0.45, 0.55}, {0.45, 0.55}}},
        {"an urgent guard and an invariant at 0.1 + 0.2", urgentModels[2].c_str(), urgentQueries, {"-r", "1"}, {},
         {{0.45, 0.55}, {0.45, 0.55}}},
        {"an urgent guard and an invariant at 3", urgentModels[3].c_str(), urgentQueries, {"-r", "1"}, {},
         {{0.45, 0.55}, {0.45, 0.55}}},
        // Q's urgent send on the sum of the clocks of two processes spawned at 3 and 6 opens at 7,
        // where R's invariant forces R: Q waits through the moments P is forced at, then they tie.
        {"an urgent send on a sum over spawned clocks and an invariant at 7",
         "dynamic W();\n"
         "clock x; double tc = -1.0; int first = 0;\n"
         "urgent broadcast chan u;\n"
         "process W() { clock y; state S; init S; }\n"
         "process P() { state A0 { x <= 3 }, A1 { x <= 6 }, A2; init A0;\n"
         "  trans A0 -> A1 { guard x >= 3; assign spawn W(); }, A1 -> A2 { guard x >= 6; assign spawn W(); }; }\n"
         "process Q() { state S, G; init S; trans S -> G { guard (sum (w : W) w.y) >= 5; sync u!;\n"
         "  assign tc = x, first = (first == 0 ? 1 : first); }; }\n"
         "process R() { state A { x <= 7 }, E; init A;\n"
         "  trans A -> E { guard x >= 7; assign first = (first == 0 ? 2 : first); }; }\n"
         "system P, Q, R;\n",
         "E[<=11; 4000](max: first == 1)\nE[<=11; 4000](max: first == 2)\nPr[<=11](<> Q.G && tc >= 7 && tc <= 7)\n",
         {"-r", "1"},
         {{0.99, 1}},
         {{0.45, 0.55}, {0.45, 0.55}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = check(c.model, c.queries, c.options);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto p = estimates(r.out);
        ASSERT_EQ(p.size(), c.probabilities.size()) << r.out;
        for (size_t k = 0; k < p.size(); ++k) {
            EXPECT_GE(p[k].first, c.probabilities[k].low) << r.out;
            EXPECT_LE(p[k].second, c.probabilities[k].high) << r.out;
        }
        const auto e = expectedMaxima(r.out);
        ASSERT_EQ(e.size(), c.maxima.size()) << r.out;
        for (size_t k = 0; k < e.size(); ++k) {
            EXPECT_GE(e[k], c.maxima[k].low) << r.out;
            EXPECT_LE(e[k], c.maxima[k].high) << r.out;
        }
    }
}

// Generated models: P1 sets its clock to a value from 0 to 1e22 and is forced where the clock has
// moved T on at rate r past it, P3 at T, P2 a few units of 1e-13 to 1e-16 before or after T; each
// bound written plainly, with its limit on the left, negated, or with numbers moved to both sides.
// Every process is forced by its invariant, so every run ends with all three done: none may be
// aborted or time-locked, whatever the magnitudes, the form or the rate.
TEST_F(ExactPath, NoGeneratedModelOfForcedMomentsNearLargeValuesIsAborted)
{
    const unsigned seed = 20261218;
    std::mt19937 random(seed);
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    using Form = std::pair<std::string, std::string> (*)(const std::string&);
    const std::pair<const char*, Form> forms[] = {
        {"plain", [](const std::string& l) { return std::make_pair("x <= " + l, "x >= " + l); }},
        {"left", [](const std::string& l) { return std::make_pair(l + " >= x", l + " <= x"); }},
        {"negated", [](const std::string& l) { return std::make_pair("!(x > " + l + ")", "x >= " + l); }},
        {"moved", [](const std::string& l) { return std::make_pair("x - 0.1 <= " + l + " - 0.1", "x + 0.1 >= " + l + " + 0.1"); }},
    };
    for (const char* magnitude : {"0", "0.001", "1", "1000", "1000000", "1e9", "1e15", "1e22"}) {
        for (const auto& [formName, form] : forms) {
            const std::string t = pick({"1.7", "0.3", "2.9", "0.24", "1.1"});
            const std::string offset = pick({"1e-13", "-1e-13", "1e-15", "-1e-15", "1e-16"});
            const std::string rate = pick({"1", "0.7", "3.0/7"});
            const auto [inv1, guard1] = form("(" + std::string(magnitude) + " + " + t + " * " + rate + ")");
            const auto [inv2, guard2] = form("(" + t + " + " + offset + ")");
            const auto [inv3, guard3] = form(t);
            const std::string model =
                "int first = 0;\n"
                "process P1() { clock x; state I { x <= 0 }, A { " + inv1 + " && x' == " + rate + " }, E; init I;\n"
                "  trans I -> A { guard x >= 0; assign x = " + magnitude + "; },\n"
                "        A -> E { guard " + guard1 + "; assign first = first == 0 ? 1 : first; }; }\n"
                "process P2() { clock x; state A { " + inv2 + " }, E; init A;\n"
                "  trans A -> E { guard " + guard2 + "; assign first = first == 0 ? 2 : first; }; }\n"
                "process P3() { clock x; state A { " + inv3 + " }, E; init A;\n"
                "  trans A -> E { guard " + guard3 + "; assign first = first == 0 ? 3 : first; }; }\n"
                "system P3, P1, P2;\n";
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + formName + ", set to " + magnitude + ", T " + t +
                         ", rate " + rate + ", P2 at T + " + offset);
            const RunResult r = check(model, "Pr[<=5](<> P1.E && P2.E && P3.E)\n", {"-r", "1", "-E", "0.3"});
            ASSERT_EQ(r.status, 0) << model << r.out << r.err;
            const auto p = estimates(r.out);
            ASSERT_EQ(p.size(), 1u) << model << r.out;
            EXPECT_GT(p[0].first, 0.8) << model << r.out;
        }
    }
}

// How a generated model writes a bound on a clock against its limit L: plainly, with the limit on
// the left, negated (an invariant; its guard is written plainly), with numbers moved to both
// sides, as an inline-if whose condition is known, as an element of a constant array, as a
// template's `const double` parameter; or plainly, where the clock is set to its start through a
// form of another clock that reads 0 (`y * 1 + M`, `1 * y + M`, `fabs(y) + M`, `(y + M) * 1`).
enum class BoundForm { Plain, Left, Negated, Moved, InlineIf, ArrayElement, Parameter, TimesOne, OneTimes, Fabs, Bracketed };

struct FormText
{
    const char* name;
    BoundForm form;
};

// The bound `x <= L` (upper) or `x >= L` in the form; `limit` is L, or the name that holds it.
std::string boundText(BoundForm form, const std::string& x, const std::string& limit, bool upper, bool invariant)
{
    const std::string op = upper ? " <= " : " >= ";
    switch (form) {
    case BoundForm::Left: return limit + (upper ? " >= " : " <= ") + x;
    case BoundForm::Negated:
        return invariant ? "!(" + x + (upper ? " > " : " < ") + limit + ")" : x + op + limit;
    case BoundForm::Moved:
        return upper ? x + " - 0.1 <= " + limit + " - 0.1" : x + " + 0.1 >= " + limit + " + 0.1";
    case BoundForm::InlineIf: return x + op + "(1 == 1 ? " + limit + " : 0.5)";
    default: return x + op + limit;
    }
}

// Generated models of every bound form at every site where a model bounds a clock: P1 starts its
// clock at M (from 1e-3 to 1e22) and is forced where the clock has moved T on past it at rate r,
// beside a clock it sets to M too that moves at up to 1e300; P3 is forced at T, P2 a few units of
// 1e-13 to 1e-16 before or after T. P1 acts by its invariant and guard, by an urgent guard, or the
// run ends at a goal on its clock. Every process
// is forced, so every run ends with all of them done or at the goal: no model may be aborted or
// time-locked, whatever the form, the site, the magnitudes or the rate.
TEST_F(ExactPath, NoGeneratedModelOfAnyBoundFormOrSiteIsAborted)
{
    // MIRVEK_TEST_SEED draws other models.
    const char* given = std::getenv("MIRVEK_TEST_SEED");
    const unsigned seed = given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : 20261219u;
    std::mt19937 random(seed);
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    const FormText forms[] = {
        {"plain", BoundForm::Plain},          {"left", BoundForm::Left},
        {"negated", BoundForm::Negated},      {"moved", BoundForm::Moved},
        {"inline-if", BoundForm::InlineIf},   {"array element", BoundForm::ArrayElement},
        {"parameter", BoundForm::Parameter},  {"set to y * 1 + M", BoundForm::TimesOne},
        {"set to 1 * y + M", BoundForm::OneTimes}, {"set to fabs(y) + M", BoundForm::Fabs},
        {"set to (y + M) * 1", BoundForm::Bracketed},
    };
    const char* const sites[] = {"invariant", "urgent guard", "goal"};
    int k = 0;
    int ran = 0;
    int refused = 0;
    for (const char* magnitude : {"0.001", "0.5", "1", "1000", "1000000", "1e9", "1e15", "1e22"}) {
        for (const auto& [formName, form] : forms) {
            // The goal reads P1's limit from the query, where no template parameter is seen.
            const std::string site = form == BoundForm::Parameter && k % 3 == 2 ? sites[0] : sites[k % 3];
            ++k;
            const std::string m = magnitude;
            const std::string t = pick({"1.7", "0.3", "2.9", "0.24", "1.1"});
            const std::string offset = pick({"1e-13", "-1e-13", "1e-15", "-1e-15", "1e-16"});
            const std::string rate = pick({"1", "0.7", "3.0/7"});
            const std::string steep = pick({"1", "1e17", "1e100", "1e300"});
            const std::string limits[] = {"(" + m + " + " + t + " * " + rate + ")", "(" + t + " + " + offset + ")", t};
            // Each process's limit as its bounds read it.
            std::string names[3];
            std::string declarations = "int first = 0;\nclock z;\nurgent broadcast chan u;\n";
            for (int p = 0; p < 3; ++p) {
                names[p] = form == BoundForm::ArrayElement ? "K[" + std::to_string(p) + "]"
                           : form == BoundForm::Parameter  ? std::string("L")
                                                           : limits[p];
            }
            if (form == BoundForm::ArrayElement) {
                declarations += "const double K[3] = {" + limits[0] + ", " + limits[1] + ", " + limits[2] + "};\n";
            }
            const std::string parameter = form == BoundForm::Parameter ? "const double L" : "";
            std::string start = "z = " + m + ", x = " + m;
            switch (form) {
            case BoundForm::TimesOne: start = "z = " + m + ", y = 0, x = y * 1 + " + m; break;
            case BoundForm::OneTimes: start = "z = " + m + ", y = 0, x = 1 * y + " + m; break;
            case BoundForm::Fabs: start = "z = " + m + ", y = 0, x = fabs(y) + " + m; break;
            case BoundForm::Bracketed: start = "z = " + m + ", y = 0, x = (y + " + m + ") * 1"; break;
            default: break;
            }
            const std::string rated = "x' == " + rate + " && z' == " + steep;
            std::string p1;
            if (site == "urgent guard") {
                p1 = "process T1(" + parameter + ") { clock x, y; state I { x <= 0 }, A { " + rated +
                     " }, E; init I;\n  trans I -> A { guard x >= 0; assign " + start + "; },\n"
                     "        A -> E { guard " + boundText(form, "x", names[0], false, false) +
                     "; sync u!; assign first = first == 0 ? 1 : first; }; }\n";
            } else {
                p1 = "process T1(" + parameter + ") { clock x, y; state I { x <= 0 }, A { " +
                     boundText(form, "x", names[0], true, true) + " && " + rated +
                     " }, E; init I;\n  trans I -> A { guard x >= 0; assign " + start + "; },\n"
                     "        A -> E { guard " + boundText(form, "x", names[0], false, false) +
                     "; assign first = first == 0 ? 1 : first; }; }\n";
            }
            std::string others;
            for (int p = 1; p < 3; ++p) {
                const std::string n = std::to_string(p + 1);
                others += "process T" + n + "(" + parameter + ") { clock x; state A { " +
                          boundText(form, "x", names[p], true, true) + " }, E; init A;\n  trans A -> E { guard " +
                          boundText(form, "x", names[p], false, false) + "; assign first = first == 0 ? " + n +
                          " : first; }; }\n";
            }
            std::string instances;
            for (int p = 0; p < 3; ++p) {
                instances += "P" + std::to_string(p + 1) + " = T" + std::to_string(p + 1) + "(" +
                             (form == BoundForm::Parameter ? limits[p] : std::string()) + ");\n";
            }
            const std::string model = declarations + p1 + others + instances + "system P3, P1, P2;\n";
            const std::string query =
                site == "goal" ? "Pr[<=5](<> P1.A && " + boundText(form, "P1.x", names[0], false, false) + ")\n"
                               : "Pr[<=5](<> P1.E && P2.E && P3.E)\n";
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + formName + ", " + site + ", set to " + m + ", T " +
                         t + ", rate " + rate + ", z at " + steep + ", P2 at T + " + offset);
            const RunResult r = check(model, query, {"-r", "1", "-E", "0.3"});
            // A limit whose double is a whole number is an integer limit, as in every version: one
            // beyond the clocks' integer limits is refused with the model, and so is the negation
            // of a clock constraint on one in an invariant. Any other failure is the run's.
            const bool wholeLimitRefused =
                r.err.find("m.xta:") != std::string::npos &&
                (r.err.find("Out of range clock constraint") != std::string::npos ||
                 (form == BoundForm::Negated && r.err.find("Type error") != std::string::npos));
            if (r.status != 0 && wholeLimitRefused) {
                ++refused;
                continue;
            }
            ++ran;
            ASSERT_EQ(r.status, 0) << model << query << r.out << r.err;
            const auto p = estimates(r.out);
            ASSERT_EQ(p.size(), 1u) << model << r.out;
            EXPECT_GT(p[0].first, 0.8) << model << query << r.out;
        }
    }
    EXPECT_GT(ran, 5 * refused);
}

// The points of the first trajectory `simulate` prints for a variable, in order.
std::vector<std::pair<double, double>> trajectory(const std::string& out, const std::string& name)
{
    std::vector<std::pair<double, double>> points;
    const size_t at = out.find(name + ":\n[0]:");
    if (at == std::string::npos) {
        return points;
    }
    const size_t end = out.find('\n', at + name.size() + 2);
    const std::string line = out.substr(at, end - at);
    static const std::regex point(R"(\(([0-9.e+-]+),([0-9.e+-]+)\))");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), point); it != std::sregex_iterator(); ++it) {
        points.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    }
    return points;
}

TEST_F(ExactPath, ATrajectoryNeverGoesBackAndChangesWhereItsRunChanged)
{
    {
        SCOPED_TRACE("a huge value in another process");
        const RunResult r = check(
            "clock x; int done;\n"
            "process R() { clock z; state S { z <= 0.5 }, D; init S; trans S -> D { guard z >= 0.5; assign z = 1e22; }; }\n"
            "process Q() { clock y; state S { x <= 1 }, A { y' == 0.7 && y <= 3 }, G; init S;\n"
            "  trans S -> A { guard x >= 1; assign y = 0; }, A -> G { guard y >= 3; assign done = 1; }; }\n"
            "system R, Q;\n",
            "simulate 1 [<=6] { Q.y, done }\n", {"-r", "1"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto points = trajectory(r.out, "Q.y");
        ASSERT_GE(points.size(), 4u) << r.out;
        for (size_t k = 1; k < points.size(); ++k) {
            EXPECT_GE(points[k].first, points[k - 1].first) << r.out;
            EXPECT_GE(points[k].second, 0.0) << r.out;
        }
        EXPECT_NEAR(points.back().first, 6.00571, 1e-4) << r.out;
        EXPECT_NEAR(points.back().second, 3.72, 1e-4) << r.out;
    }
    {
        // The tank is full at 99.95 exactly: the trajectory steps there, not at the next grid point.
        SCOPED_TRACE("a change inside a fine step");
        const RunResult r = check("clock t;\n"
                                  "process Tank() { clock level; state Filling { level <= 9.995 && level' == 0.1 }, "
                                  "Full; init Filling; trans Filling -> Full { guard level >= 9.995; }; }\n"
                                  "system Tank;\n",
                                  "simulate 1 [<=101] {Tank.Full}\n", {"-r", "2"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto points = trajectory(r.out, "Tank.Full");
        bool found = false;
        for (size_t k = 1; k < points.size(); ++k) {
            if (points[k - 1].second == 0 && points[k].second == 1) {
                EXPECT_DOUBLE_EQ(points[k - 1].first, points[k].first) << r.out;
                EXPECT_NEAR(points[k].first, 99.95, 1e-9) << r.out;
                found = true;
            }
        }
        EXPECT_TRUE(found) << r.out;
    }
}

} // namespace
