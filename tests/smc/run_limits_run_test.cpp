// Whole random runs that meet clock limits where the state's own test says they are met: strict
// and non-strict bounds at every magnitude, clocks at rates that do not divide their limit, parts
// of a disjunction that meet on different clocks, fine steps, equality with numbers that are not
// whole, sums of clocks over processes, and conditions that read clock values as numbers.

#include <regex>
#include <string>
#include <vector>

#include "driver/program_runner.h"

namespace {

class RunLimits : public ProgramTest
{
protected:
    // The queries on the model text, from seed 1.
    RunResult check(const std::string& model, const std::string& queries, const std::vector<std::string>& options = {})
    {
        file("m.xta", model);
        file("m.q", queries);
        std::vector<std::string> args = {"-q", "-s", "-r", "1"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("m.xta");
        args.push_back("m.q");
        return run(args);
    }
    // The same on a model fixture.
    RunResult checkFixture(const std::string& model, const std::string& queries,
                           const std::vector<std::string>& options = {})
    {
        std::vector<std::string> all = {"-r", "1"};
        all.insert(all.end(), options.begin(), options.end());
        return run(modelArguments(model, queries, all));
    }
};

// The probability intervals of the estimates in the output, in order.
std::vector<std::pair<double, double>> limitIntervals(const std::string& out)
{
    static const std::regex pattern(R"(Pr\([^)]*\) in \[([0-9.e+-]+),([0-9.e+-]+)\])");
    std::vector<std::pair<double, double>> found;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), pattern); it != std::sregex_iterator(); ++it) {
        found.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    }
    return found;
}

// The "Values in [a,b]" lines of the output, in order.
std::vector<std::string> values(const std::string& out)
{
    static const std::regex pattern(R"(Values in (\[[^\]]*\]))");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), pattern); it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

bool alwaysHolds(const std::pair<double, double>& i)
{
    return i.second == 1.0 && i.first > 0.8;
}

bool neverHolds(const std::pair<double, double>& i)
{
    return i.first == 0.0 && i.second < 0.2;
}

// A limit met in every place a model may set one: a goal, the negation of an always-query, a
// simulation's filter, the guard of an urgent send, a guard and an invariant; strict and not;
// on a static process's clock and on a spawned process's own; in plain steps at magnitudes up to
// the largest bounds a model may write (the invariant adds 1 to it), and a limit that is not whole
// in plain and in fine steps (a guard compares clocks with whole numbers only). Each is met at its
// moment (just after it for a strict one), and no limit leaves a process time-locked.
TEST_F(RunLimits, EveryLimitIsMetAtItsMomentInEveryPlace)
{
    struct Setting
    {
        const char* bound;     // the limit, as the model writes it
        const char* runBound;  // the time bound of the runs, past the limit
        const char* shown;     // the limit as the results print it
        bool whole;            // guards may compare clocks with it
        bool fine;             // an invariant with a limit that is not whole makes every step fine
    };
    const Setting settings[] = {
        {"2000000", "2000002", "2e+06", true, false},
        {"20000000", "20000002", "2e+07", true, false},
        {"1073741821", "1073741823", "1.07374e+09", true, false},
        {"2.5", "5", "2.5", false, false},
        {"2.5", "5", "2.5", false, true},
    };
    for (const Setting& s : settings) {
        for (const bool spawned : {false, true}) {
            for (const bool strict : {false, true}) {
                const std::string b = s.bound;
                const std::string runBound = s.runBound;
                SCOPED_TRACE(b + (s.fine ? ", fine steps" : "") + (spawned ? ", spawned" : ", static") +
                             (strict ? ", strict" : ", non-strict"));
                const std::string lower = strict ? " > " : " >= ";
                const std::string upper = strict ? " < " : " <= ";
                // G's clock y reaches the limit: G leaves just after it (when it may compare y with
                // the limit); U sends on an urgent channel there; I must leave before it.
                std::vector<std::string> names = {"G"};
                std::string model = "clock x; double tg = -1.0, tu = -1.0, ti = -1.0; urgent broadcast chan u;\n";
                if (s.whole) {
                    model += "process G() { clock y; state A { y <= " + b + " + 1 }, B; init A;\n"
                             "  trans A -> B { guard y" + lower + b + "; assign tg = y; }; }\n"
                             "process U() { clock y; state A, B; init A;\n"
                             "  trans A -> B { guard y" + lower + b + "; sync u!; assign tu = y; }; }\n"
                             "process I() { clock y; state A { y" + upper + b + " }, B; init A;\n"
                             "  trans A -> B { guard y >= " + b + " - 1; assign ti = y; }; }\n";
                    names = {"G", "U", "I"};
                } else {
                    model += "process G() { clock y; state A { y <= 4 }, B; init A; trans A -> B { guard y >= 3; }; }\n";
                    if (s.fine) {
                        model += "process I() { clock y; state A { y" + upper + b + " }, B; init A;\n"
                                 "  trans A -> B { guard y >= 1; assign ti = y; }; }\n";
                        names.push_back("I");
                    }
                }
                std::string list;
                for (const std::string& n : names) {
                    list += (list.empty() ? "" : ", ") + n;
                }
                if (spawned) {
                    std::string spawns;
                    std::string declared;
                    for (const std::string& n : names) {
                        declared += "dynamic " + n + "();\n";
                        spawns += (spawns.empty() ? "spawn " : ", spawn ") + n + "()";
                    }
                    model = declared + model;
                    model += "process P() { state S, D; commit S; init S; trans S -> D { assign " + spawns + "; }; }\n"
                             "system P;\n";
                } else {
                    model += "system " + list + ";\n";
                }
                const std::string reached = spawned ? "exists (g : G) (g.y" + lower + b + ")" : "G.y" + lower + b;
                std::string queries = "Pr[<=" + runBound + "](<> " + reached + ")\n" + "Pr[<=" + runBound +
                                      "]([] !(" + reached + "))\n" + "simulate 3 [<=" + runBound + "] { x } : " +
                                      reached + "\n";
                size_t estimates = 2;
                if (s.whole) {
                    queries += "E[<=" + runBound + "; 3](max: tu)\n" + "Pr[<=" + runBound + "](<> tg >= " + b +
                               " && tg <= " + b + " + 1)\n";
                    estimates += 1;
                }
                if (s.whole || s.fine) {
                    const std::string from = s.whole ? b + " - 1" : "1";
                    queries += "Pr[<=" + runBound + "](<> ti >= " + from + " && ti <= " + b + ")\n";
                    estimates += 1;
                }
                const RunResult r = check(model, queries, {"-E", "0.1"});
                ASSERT_EQ(r.status, 0) << model << r.out << r.err;
                const auto pr = limitIntervals(r.out);
                ASSERT_EQ(pr.size(), estimates) << r.out;
                EXPECT_TRUE(alwaysHolds(pr[0])) << r.out;
                EXPECT_TRUE(neverHolds(pr[1])) << r.out;
                for (size_t k = 2; k < estimates; ++k) {
                    EXPECT_TRUE(alwaysHolds(pr[k])) << "estimate " << k + 1 << "\n" << r.out;
                }
                EXPECT_NE(r.out.find("found 3 accepting runs"), std::string::npos) << r.out;
                const auto v = values(r.out);
                ASSERT_FALSE(v.empty()) << r.out;
                const std::string moment = "[" + std::string(s.shown) + "," + s.shown + "]";
                EXPECT_EQ(v[0], moment) << r.out;
                if (s.whole) {
                    EXPECT_NE(r.out.find("E(max) = " + std::string(s.shown) + "\n"), std::string::npos) << r.out;
                }
            }
        }
    }
}

// The cases that once went wrong, on their own models.
TEST_F(RunLimits, LimitsOnceMissedAreMet)
{
    struct Case
    {
        const char* name;
        const char* model;
        const char* queries;
        std::vector<std::string> options;
        std::vector<bool> alwaysMet;  // per estimate: met in every run (else in none)
        std::vector<std::string> moments;  // the "Values in" lines, in order
    };
    const Case cases[] = {
        {"a strict bound past 2^24, alone and in a disjunction", "smc_runs_big_open_goal.xta",
         "Pr[<=30000000](<> x > 20000000)\nPr[<=30000000](<> x > 20000000 || x > 25000000)\n",
         {},
         {true, true},
         {"[2e+07,2e+07]", "[2e+07,2e+07]"}},
        {"a clock at rate 7 that must leave at its limit", "smc_runs_rate7_limit.xta", "Pr[<=1000000](<> P.B)\n", {},
         {true}, {}},
        {"parts of an exists that meet on different clocks", "smc_runs_gap_k7.xta", "Pr[<=20](<> t >= 1)\n", {},
         {true}, {}},
        {"a goal that becomes true where a fine step ends", "smc_runs_f1_fine_grid.xta",
         "Pr[<=7](<> x >= 1)\nPr[<=7](<> P.A && x >= 1)\nPr[<=7](<> x == 1)\nPr[<=7](<> x >= 1 && x <= 2)\n",
         {"-E", "0.3"},
         {true, true, true, true},
         {"[1,1]", "[1,1]", "[1,1]", "[1,1]"}},
        {"a goal true only at a location's last instant, among fine steps", "smc_runs_f1b_end_of_stay.xta",
         "Pr[<=6](<> P.B && x >= 2)\nPr[<=6](<> P.B && x == 2)\n",
         {"-E", "0.3"},
         {true, true},
         {"[4,4]", "[4,4]"}},
        {"equality with a number that is not whole", "smc_runs_f2_eq_nonint.xta",
         "Pr[<=9](<> y == 2.5)\nPr[<=9](<> !(y != 2.5))\nPr[<=9](<> y >= 2.5 && y <= 2.5)\n",
         {"-E", "0.3"},
         {true, true, true},
         {"[2.5,2.5]", "[2.5,2.5]", "[2.5,2.5]"}},
        {"sums of clocks over processes against numbers", "smc_runs_f4_sum_nonint.xta",
         "Pr[<=8](<> (sum (w : W) w.y) >= 2.5)\nPr[<=8](<> (sum (w : W) w.y) > 2.5)\n"
         "Pr[<=8](<> (sum (w : W) w.y) > 0.5)\nPr[<=8](<> (sum (w : W) w.y) >= 2.5 || x >= 100)\n",
         {"-E", "0.3"},
         {true, true, true, true},
         {"[2.75,2.75]", "[2.75,2.75]", "[1.5,1.5]", "[2.75,2.75]"}},
        {"a sum of clocks or a condition on data in an urgent guard", "smc_runs_f5_sum_or_data.xta",
         "Pr[<=11](<> Q.G)\nPr[<=11](<> Q.G && tc >= 7 && tc <= 7)\n",
         {"-E", "0.3"},
         {true, true},
         {"[7,7]", "[7,7]"}},
        {"a clock read as a number while the run waits to its bound", "smc_runs_clockval_wait.xta",
         "Pr[<=20](<> x * 1.0 > 12.5)\nPr[<=20](<> xv() > 12.5)\nPr[<=20]([] x * 1.0 <= 12.5)\n",
         {},
         {true, true, false},
         {"[20,20]", "[20,20]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = checkFixture(c.model, c.queries, c.options);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto pr = limitIntervals(r.out);
        ASSERT_EQ(pr.size(), c.alwaysMet.size()) << r.out;
        for (size_t k = 0; k < pr.size(); ++k) {
            EXPECT_TRUE(c.alwaysMet[k] ? alwaysHolds(pr[k]) : neverHolds(pr[k])) << "estimate " << k + 1 << "\n" << r.out;
        }
        const auto v = values(r.out);
        for (size_t k = 0; k < c.moments.size(); ++k) {
            ASSERT_LT(k, v.size()) << r.out;
            EXPECT_EQ(v[k], c.moments[k]) << r.out;
        }
    }
}

// The rest of the outcomes of those models: expectations, filters and tests.
TEST_F(RunLimits, OutcomesOfTheModelsOnceWrong)
{
    // P leaves B uniformly in [1, 10] whatever the exists reads: no time-lock.
    const Expectation stay = expectation(checkFixture("smc_runs_gap_k7.xta", "E[<=20; 1000](max: t)\n").out);
    ASSERT_TRUE(stay.found);
    EXPECT_NEAR(stay.value, 5.5, 0.3);
    // The urgent send fires just after 20,000,000.
    const Expectation sent = expectation(checkFixture("smc_runs_big_urgent.xta", "E[<=30000000; 20](max: t)\n").out);
    ASSERT_TRUE(sent.found);
    EXPECT_NEAR(sent.value, 20000000.0, 1.0);
    // Fine steps: every run accepted where x reaches 1, and the test says so.
    const RunResult fine = checkFixture("smc_runs_f1_fine_grid.xta",
                                        "simulate 5 [<=7] { x } : P.A && x >= 1\nPr[<=7](<> P.A && x >= 1) >= 0.5\n");
    EXPECT_NE(fine.out.find("found 5 accepting runs"), std::string::npos) << fine.out;
    EXPECT_NE(fine.out.find("[0]: (0,0) (1,1)\n"), std::string::npos) << fine.out;
    EXPECT_EQ(fine.out.find("NOT satisfied"), std::string::npos) << fine.out;
    // The urgent guard of a sum or a condition on data fires at 7.
    const Expectation fired =
        expectation(checkFixture("smc_runs_f5_sum_or_data.xta", "E[<=11; 3](max: tc)\n", {"-E", "0.3"}).out);
    ASSERT_TRUE(fired.found);
    EXPECT_EQ(fired.value, 7.0);
    // A clock read as a number in a stay uniform in [0, 200000]: met in a quarter of the runs
    // with the bound at 150000.5, in nearly every one at 150.5.
    const auto read = limitIntervals(checkFixture("smc_runs_clockval_longdelay.xta",
                                             "Pr[<=300000](<> P.A && x * 1.0 > 150000.5)\n"
                                             "Pr[<=300000](<> P.A && x * 1.0 > 150.5)\n")
                                    .out);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_LE(read[0].first, 0.25);
    EXPECT_GE(read[0].second, 0.25);
    EXPECT_GE(read[1].second, 0.999);
    EXPECT_GT(read[1].first, 0.99);
}

// A strict invariant whose only edge opens at its limit leaves the process time-locked, reported as
// for the non-strict twin whose edge opens just after its limit.
TEST_F(RunLimits, AStrictInvariantEndingWhereTheEdgeOpensIsTimeLocked)
{
    for (const char* model : {"smc_runs_f7_strict_inv_end.xta", "smc_runs_f7b_closed_inv_end.xta"}) {
        SCOPED_TRACE(model);
        const RunResult r = checkFixture(model, "E[<=20; 200](max: tc)\n");
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(" -- Aborted.\nState\n( P.A )\n[ x="), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("tc=-1 \nis time-locked.\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Zeno"), std::string::npos) << r.out;
    }
}

}  // namespace

namespace {

// Two clocks that advance together keep their difference: after y is reset at x == R, x - y is R
// for ever, however many steps (plain or fine) the run takes, and whatever rates locations the
// run never reaches give. Every place a model compares a difference with a number reads it so:
// urgent guards of both strict directions never fire, an invariant `x - y <= R` never ends the
// stay, goals of each comparison, an always-query and a simulation's filter. R whole (a clock constraint) and not whole (compared as numbers), at
// small and large magnitudes; on a static process's clocks and on a spawned process's own.
TEST_F(RunLimits, ClocksThatAdvanceTogetherKeepTheirDifference)
{
    struct Setting
    {
        const char* whole;  // P waits in A until x reaches this whole number, then sets y
        const char* start;  // the value y is set to
        const char* bound;  // R, the difference that then holds
        const char* upper;  // where P leaves B: a limit that is not whole makes every step fine
        const char* runBound;
        // B's invariant bounds x - y by R too (a bound that is not whole in an invariant makes
        // every step of every run fine: too slow at large magnitudes).
        bool invariant;
        // A location P never reaches gives y a rate: nothing of the run changes.
        bool rateElsewhere = false;
    };
    const Setting settings[] = {
        {"2", "0.5", "1.5", "5.5", "7", true},
        {"2", "0", "2", "5.5", "7", true},
        {"2", "0", "2", "6", "7", true},
        {"100000", "0", "100000", "100040", "100041", true},
        {"100000", "0.5", "99999.5", "100040", "100041", false},
        {"2", "0.5", "1.5", "5.5", "7", true, true},
        {"2", "0", "2", "6", "7", true, true},
    };
    for (const Setting& s : settings) {
        for (const bool spawned : {false, true}) {
            const std::string k = s.whole;
            const std::string r = s.bound;
            const std::string u = s.upper;
            SCOPED_TRACE(r + " until " + u + (spawned ? ", spawned" : ", static") +
                         (s.rateElsewhere ? ", a rate elsewhere" : ""));
            // From the moment x reaches the whole number, T steps every moment or so, so that the
            // clocks advance in many delays.
            std::string model = std::string(spawned ? "dynamic P();\n" : "") +
                                "urgent broadcast chan u;\n"
                                "process P() { clock x, y; state A { x <= " + k + " }, B { x <= " + u +
                                (s.invariant ? " && x - y <= " + r : std::string()) + " }, C, L, G" +
                                (s.rateElsewhere ? ", Z { y' == 2 }" : "") + "; init A;\n"
                                "  trans A -> B { guard x >= " + k + "; assign y = " + s.start + "; },\n"
                                "        B -> C { guard x >= " + u + "; },\n"
                                "        B -> L { guard x - y < " + r + "; sync u!; },\n"
                                "        B -> G { guard x - y > " + r + "; sync u!; }; }\n"
                                "process T() { clock z; state W { z <= " + k + " }, A { z <= 1 }; init W;\n"
                                "  trans W -> A { guard z >= " + k + "; assign z = 0; }, A -> A { assign z = 0; }; }\n";
            if (spawned) {
                model += "process S() { state S0, D; commit S0; init S0; trans S0 -> D { assign spawn P(); }; }\n"
                         "system S, T;\n";
            } else {
                model += "system P, T;\n";
            }
            auto at = [&](const std::string& location) {
                return spawned ? "exists (p : P) (p." + location + ")" : "P." + location;
            };
            auto inB = [&](const std::string& op) {
                return spawned ? "exists (p : P) (p.B && p.x - p.y " + op + " " + r + ")"
                               : "P.B && P.x - P.y " + op + " " + r;
            };
            const std::string time = "[<=" + std::string(s.runBound) + "]";
            const std::string queries =
                "Pr" + time + "(<> " + at("L") + " || " + at("G") + ")\n" +     // urgent guards
                "Pr" + time + "(<> " + at("C") + ")\n" +                         // the invariant
                "Pr" + time + "(<> " + inB("<") + " || " + inB(">") + ")\n" +    // strict goals
                "Pr" + time + "(<> " + inB("!=") + ")\n" +
                "Pr" + time + "(<> " + inB("==") + ")\n" +
                "Pr" + time + "(<> " + inB("<=") + " && " + inB(">=") + ")\n" +  // non-strict goals
                "Pr" + time + "([] !(" + inB("<") + ") && !(" + inB(">") + "))\n" +
                "simulate 3 " + time + " { 1 } : " + inB("==") + "\n";
            const RunResult result = check(model, queries, {"-E", "0.1"});
            ASSERT_EQ(result.status, 0) << model << result.out << result.err;
            const auto pr = limitIntervals(result.out);
            ASSERT_EQ(pr.size(), 7u) << result.out;
            const bool met[] = {false, true, false, false, true, true, true};
            for (size_t k = 0; k < pr.size(); ++k) {
                EXPECT_TRUE(met[k] ? alwaysHolds(pr[k]) : neverHolds(pr[k])) << "estimate " << k + 1 << "\n" << result.out;
            }
            EXPECT_NE(result.out.find("found 3 accepting runs"), std::string::npos) << result.out;
        }
    }
}

}  // namespace

namespace {

// A real difference is never moved onto a bound: at x == 2 the model sets y just above 1, so
// x - y stays just below 1 for as long as x runs, at small and large magnitudes, on a static
// process's clocks and on a spawned process's own.
TEST_F(RunLimits, ADifferenceJustOffABoundStaysOff)
{
    struct Setting
    {
        const char* y;    // the value y is set to at x == 2
        const char* end;  // where x stops
    };
    for (const Setting& s : {Setting{"1.0000001", "200000"}, Setting{"1.0001", "200000000"}}) {
        for (const bool spawned : {false, true}) {
            SCOPED_TRACE(std::string("y = ") + s.y + " until " + s.end + (spawned ? ", spawned" : ", static"));
            const std::string model = std::string(spawned ? "dynamic P();\n" : "") +
                                      "process P() { clock x, y; state A { x <= 2 }, B { x <= " + s.end +
                                      " }, C; init A;\n  trans A -> B { guard x >= 2; assign y = " + s.y +
                                      "; }, B -> C { guard x >= " + s.end + "; }; }\n" +
                                      (spawned ? "process S() { state S0, D; commit S0; init S0;\n"
                                                 "  trans S0 -> D { assign spawn P(); }; }\nsystem S;\n"
                                               : "system P;\n");
            auto in = [&](const std::string& condition) {
                return spawned ? "exists (p : P) (" + condition + ")" : condition;
            };
            const std::string x = spawned ? "p.x" : "P.x";
            const std::string y = spawned ? "p.y" : "P.y";
            const std::string time = std::string("[<=") + s.end + "0]";
            const RunResult r = check(model, "Pr" + time + "(<> " + in(x + " - " + y + " >= 1") + ")\n" +
                                                 "Pr" + time + "(<> " + in(x + " - " + y + " == 1") + ")\n" +
                                                 "Pr" + time + "([] !(" + in(x + " - " + y + " >= 1") + "))\n",
                                      {"-E", "0.3"});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            const auto pr = limitIntervals(r.out);
            ASSERT_EQ(pr.size(), 3u) << r.out;
            EXPECT_TRUE(neverHolds(pr[0])) << r.out;
            EXPECT_TRUE(neverHolds(pr[1])) << r.out;
            EXPECT_TRUE(alwaysHolds(pr[2])) << r.out;
        }
    }
}

// A sum of clocks less a clock that move together is a constant: W is spawned (or c[0] reset) at
// 1.5, so sum - x is -1.5 for ever, in fine steps. Urgent guards on either side never fire,
// goals on either side are never met, and equality always holds; an exists over the same
// difference agrees.
TEST_F(RunLimits, ASumLessAClockThatMoveTogetherStays)
{
    const RunResult guards = checkFixture("smc_runs_sum_minus_clock.xta",
                                          "Pr[<=20](<> P.G || Q.G)\nPr[<=20](<> R.G)\nPr[<=20](<> L.G)\n",
                                          {"-E", "0.3"});
    const RunResult goals = checkFixture("smc_runs_sum_minus_clock.xta",
                                         "Pr[<=20](<> x > 1.6 && (sum (w : W) w.y) - x > -1.5)\n"
                                         "Pr[<=20](<> x > 1.6 && (sum (w : W) w.y) - x < -1.5)\n"
                                         "Pr[<=20](<> x > 1.6 && exists (w : W) (w.y - x > -1.5))\n"
                                         "Pr[<=20]([] x <= 1.6 || (sum (w : W) w.y) - x == -1.5)\n",
                                         {"-E", "0.3"});
    // The static twin sends at 1.5 itself only where R reaches B before c[0] is reset.
    const RunResult twin = checkFixture("smc_runs_sum_minus_clock_static.xta", "Pr[<=20](<> R.G && tr > 1.5001)\n",
                                        {"-E", "0.3"});
    for (const RunResult* r : {&guards, &goals, &twin}) {
        ASSERT_EQ(r->status, 0) << r->out << r->err;
    }
    const auto g = limitIntervals(guards.out);
    const auto o = limitIntervals(goals.out);
    const auto t = limitIntervals(twin.out);
    ASSERT_EQ(g.size(), 3u) << guards.out;
    ASSERT_EQ(o.size(), 4u) << goals.out;
    ASSERT_EQ(t.size(), 1u) << twin.out;
    for (const auto& i : g) {
        EXPECT_TRUE(neverHolds(i)) << guards.out;
    }
    EXPECT_TRUE(neverHolds(o[0]) && neverHolds(o[1]) && neverHolds(o[2]) && alwaysHolds(o[3])) << goals.out;
    EXPECT_TRUE(neverHolds(t[0])) << twin.out;
}

// Processes that must act at one moment are chosen among uniformly, whatever the steps: P must
// leave at x == 3 and an urgent observer may send at 3 too, reading a clock of a process spawned
// (or reset) at 2, through exists, sum or directly, with the roles either way round. Each goes
// first in about half the runs, so E(max: tg) is about 1 (tg = 3 or -1).
TEST_F(RunLimits, ProcessesThatMustActAtOneMomentAreChosenAmongUniformly)
{
    for (const char* model : {"smc_runs_tie_dyn.xta", "smc_runs_tie_dyn_fine.xta", "smc_runs_tie_sum_fine.xta",
                              "smc_runs_tie_static_fine.xta", "smc_runs_rev.xta", "smc_runs_rev_fine.xta"}) {
        SCOPED_TRACE(model);
        const RunResult r = checkFixture(model, "E[<=10; 1000](max: tg)\n");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const Expectation e = expectation(r.out);
        ASSERT_TRUE(e.found) << r.out;
        EXPECT_NEAR(e.value, 1.0, 0.3) << r.out;
        EXPECT_EQ(e.lowest, -1.0) << r.out;
        EXPECT_EQ(e.highest, 3.0) << r.out;
    }
}

// A sum of clocks over many processes meets an equality where it passes the value, as `>=` does:
// n processes spawned at 0, 1, ..., n - 1, their clocks at rate r, against a bound that is not
// whole and that the sum passes after the last spawn.
TEST_F(RunLimits, ASumOverManyProcessesMeetsAnEquality)
{
    struct Setting
    {
        int n;
        int rate;
        const char* fraction;
    };
    const Setting settings[] = {{12, 1, ".5"}, {20, 1, ".1"}, {50, 1, ".5"}, {16, 3, ".1"}, {50, 3, ".5"}};
    for (const Setting& s : settings) {
        const std::string n = std::to_string(s.n);
        // The sum is r (n t - n (n - 1) / 2); it passes this bound at about t = n + 5.
        const long whole = static_cast<long>(s.rate) * (s.n * (s.n + 5) - s.n * (s.n - 1) / 2);
        const std::string bound = std::to_string(whole) + s.fraction;
        SCOPED_TRACE(n + " processes at rate " + std::to_string(s.rate) + ", bound " + bound);
        const std::string model = "dynamic W();\nclock x;\nint k;\n"
                                  "process W() { clock y; state S { y' == " + std::to_string(s.rate) +
                                  " }; init S; }\n"
                                  "process P() { state A { x <= k }, D; init A;\n"
                                  "  trans A -> A { guard x >= k && k < " + n + "; assign spawn W(), k++; },\n"
                                  "        A -> D { guard k == " + n + "; }; }\nsystem P;\n";
        const std::string sum = "(sum (w : W) w.y)";
        const std::string time = "[<=" + std::to_string(s.n + 10) + "]";
        const RunResult r = check(model, "Pr" + time + "(<> " + sum + " == " + bound + ")\n" +
                                             "Pr" + time + "(<> " + sum + " >= " + bound + " && " + sum + " <= " + bound +
                                             ")\n" + "Pr" + time + "(<> " + sum + " >= " + bound + ")\n",
                                  {"-E", "0.3"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto pr = limitIntervals(r.out);
        ASSERT_EQ(pr.size(), 3u) << r.out;
        for (const auto& i : pr) {
            EXPECT_TRUE(alwaysHolds(i)) << r.out;
        }
        const auto moments = values(r.out);
        ASSERT_EQ(moments.size(), 3u) << r.out;
        EXPECT_EQ(moments[0], moments[2]) << r.out;
        EXPECT_EQ(moments[1], moments[2]) << r.out;
    }
}

// An invariant false at one instant only is a time-lock there at every magnitude: B's invariant
// `exists (w : W) (z < K + 100 || w.y > 100)`, z and w.y both at rate 7 from K, fails only where
// 7 t = 100, where no edge is enabled.
TEST_F(RunLimits, AnInvariantFalseForAnInstantIsATimeLockAtEveryMagnitude)
{
    for (const long k : {1000L, 16777216L, 268435456L}) {
        const std::string K = std::to_string(k);
        auto plus = [&](int d) { return std::to_string(k + d); };
        SCOPED_TRACE("K = " + K);
        const std::string model = "dynamic W();\nclock x, z;\n"
                                  "process W() { clock y; state S { y' == 7 }; init S; }\n"
                                  "process P() { state A { x <= " + K + " }, B { x <= " + plus(20) +
                                  " && z' == 7 && exists (w : W) (z < " + plus(100) + " || w.y > 100) }, C; init A;\n"
                                  "  trans A -> B { guard x >= " + K + "; assign spawn W(); },\n"
                                  "        B -> C { guard x >= " + plus(15) + "; }; }\nsystem P;\n";
        const RunResult r = check(model, "Pr[<=" + plus(30) + "](<> P.C)\n", {"-E", "0.3"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("is time-locked."), std::string::npos) << r.out;
    }
}

// A clock that leaves a whole number is not held at it however slowly it moves: x at rate 1e-9
// (and slower) in fine steps of 0.01 grows from 0 and reaches rate * 1000 at time 1000.
TEST_F(RunLimits, ASlowClockLeavesAWholeNumber)
{
    for (const char* rate : {"0.000000001", "0.000000000001"}) {
        SCOPED_TRACE(rate);
        const std::string model = std::string("clock x;\nprocess P() { state A { x <= 5 && x' == ") + rate +
                                  " }, B; init A; trans A -> B { guard x >= 5; }; }\nsystem P;\n";
        const RunResult r = check(model, std::string("Pr[<=1000](<> x > 0)\nsimulate 1 [<=1000]{ x / ") + rate + " }\n",
                                  {"-E", "0.3"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto pr = limitIntervals(r.out);
        ASSERT_EQ(pr.size(), 1u) << r.out;
        EXPECT_TRUE(alwaysHolds(pr[0])) << r.out;
        static const std::regex last(R"(\(([0-9.e+]+),([0-9.e+-]+)\)\n)");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, last)) << r.out;
        EXPECT_NEAR(std::stod(m[2]), std::stod(m[1]), 1e-6 * std::stod(m[1])) << r.out;
    }
}

}  // namespace
