// Whole runs over clock limits that a name or a fold gives, or that are no clock bound at all: a
// comparison whose value a query uses as a number is left as written; a limit that depends on a
// quantifier's name is read when the model runs; each spawned process folds its own constants;
// an invariant that no clock constraint of an invariant states is read at every fine step; a
// whole named limit is the integer in guards as in invariants; numbers of sums over spawned
// processes are added exactly; chart conditions read whole numbers as guards do; and a limit or a
// rate known to be no finite number is refused where it is written.

#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "program_runner.h"

namespace {

class KnownLimitsRun : public ProgramTest
{
protected:
    // Runs the queries over the model fixture and over its twin and expects the same output,
    // errors and status; returns the twin's run.
    RunResult expectFixtureTwins(const std::string& model, const std::string& twin, const std::string& queries,
                                 const std::vector<std::string>& options = {"-r", "1", "-E", "0.3"})
    {
        const std::string extension = model.substr(model.rfind('.'));
        std::vector<std::string> args = {"-q", "-s"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"m" + extension, "m.q"});
        file("m.q", queries);
        fixture(model, "m" + extension);
        const RunResult w = runEnding(args);
        fixture(twin, "m" + extension);
        const RunResult t = runEnding(args);
        EXPECT_EQ(w.status, t.status) << w.err;
        EXPECT_EQ(w.out, t.out);
        EXPECT_EQ(w.err, t.err);
        return t;
    }
};

// The expected values of a run's output (E(max) or E(min)), in order.
std::vector<double> expectedValues(const std::string& out)
{
    static const std::regex value(R"(E\((?:max|min)\) = ([-0-9.e+]+))");
    std::vector<double> found;
    for (auto m = std::sregex_iterator(out.begin(), out.end(), value); m != std::sregex_iterator(); ++m) {
        found.push_back(std::stod((*m)[1]));
    }
    return found;
}

} // namespace

// A comparison whose value the query reads as a number (in arithmetic, an inline if, a call, a sum,
// another comparison) is no clock bound: it is answered as written, whole number or not.
TEST_F(KnownLimitsRun, ComparisonsUsedAsValuesAreLeftAsWritten)
{
    const RunResult r = runEnding(modelArguments("value_compare.xta",
                                             "E[<=40;100](max: x >= 6.0 ? 1.0 : 0.0)\n"
                                             "Pr[<=40](<> (x >= 26.0 ? 1 : 0) == 1)\n"
                                             "simulate 1 [<=30] {x >= 26.0 ? 1 : 0}\n"
                                             "E[<=40;100](max: (x >= 6.0) * 1.0)\n"
                                             "E[<=40;100](max: fabs(x >= 6.0))\n"
                                             "E[<=40;100](max: sum(i : int[0,1]) (x >= 6.0))\n"
                                             "E[<=40;100](max: (x > 6.0) == (y > 6.0))\n"
                                             "E[<=40;100](max: x >= 5.5 ? 1.0 : 0.0)\n"
                                             "E[<=40;100](max: x * 1.0 >= 6.0 ? 1.0 : 0.0)\n"
                                             "E[<=40;100](max: x - 0.5 >= 5.5 ? 1.0 : 0.0)\n",
                                             {"-r", "1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(expectedValues(r.out), (std::vector<double>{1, 1, 1, 2, 1, 1, 1, 1}));
    const std::vector<std::pair<double, double>> found = estimates(r.out);
    ASSERT_EQ(found.size(), 1u) << r.out;
    EXPECT_GT(found[0].first, 0.99);
    // The series is 0 until x reaches 26, 1 from then on.
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\? 1 : 0:\n\[0\]: \(0,0\) \([0-9.]+,1\).*,1\)\n)")))
        << r.out;
}

// A limit that reads the name a quantifier binds is read when the model runs, each time: the model
// loads, and B is reached, whatever form the limit or the rate takes.
TEST_F(KnownLimitsRun, QuantifiedLimitsAndRatesAreReadForEachName)
{
    const RunResult fixed = runEnding(modelArguments("forall_double.xta", "Pr[<=10](<> P.B)\n", {"-r", "1", "-E", "0.3"}));
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_EQ(estimates(fixed.out), (std::vector<std::pair<double, double>>{{0.838902, 1}})) << fixed.err;
    for (const char* invariant :
         {"forall (i : int[0,1]) c[i] <= LIM[i]", "forall (i : int[0,1]) c[0] <= LIM[i]",
          "forall (i : int[0,1]) c[i] <= LI[i] * 1.0", "forall (i : int[0,1]) c[i] <= 2.5 + i",
          "forall (i : int[0,1]) c[i] <= L + i", "c[0] <= 6 && forall (i : int[0,1]) c[i]' == R[i]",
          "forall (i : int[0,1]) c[i] <= LIM[i] - 0.5 * i"}) {
        SCOPED_TRACE(invariant);
        file("m.xta", std::string("clock c[2];\nconst double LIM[2] = {3.0, 5.5};\nconst int LI[2] = {3, 5};\n"
                                  "const double L = 3.0;\nconst double R[2] = {2.0, 3.0};\n"
                                  "process P() { state A { ") +
                          invariant + " }, B; init A; trans A -> B { guard c[0] >= 2; }; }\nsystem P;\n");
        file("m.q", "Pr[<=10](<> P.B)\n");
        const RunResult r = runEnding({"-q", "-s", "-r", "1", "-E", "0.3", "m.xta", "m.q"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(estimates(r.out), (std::vector<std::pair<double, double>>{{0.838902, 1}})) << r.err;
    }
}

// A quantified limit whose numbers are whole for each value of the name answers as the same limit
// declared with integers, in an invariant, a guard and a rate.
TEST_F(KnownLimitsRun, QuantifiedWholeLimitsAnswerAsIntegers)
{
    auto model = [](const std::string& type, const std::string& first, const std::string& second) {
        return "clock c[2];\nconst " + type + " LIM[2] = {" + first + ", " + second + "};\nconst " + type +
               " R[2] = {" + (type == "int" ? "1, 2" : "1.0, 2.0") +
               "};\nprocess P() { state A { forall (i : int[0,1]) c[i] <= LIM[i] && "
               "forall (i : int[0,1]) c[i]' == R[i] }, B; init A;\n"
               "  trans A -> B { guard forall (i : int[0,1]) c[i] >= LIM[i] - 2; }; }\nsystem P;\n";
    };
    file("m.q", "Pr[<=10](<> P.B)\nE[<=10; 100](max: c[0])\nsimulate 2 [<=10] {c[0], c[1]}\n");
    file("m.xta", model("double", "3.0", "5.0"));
    const RunResult written = runEnding({"-q", "-s", "-r", "1", "m.xta", "m.q"});
    file("m.xta", model("int", "3", "5"));
    const RunResult twin = runEnding({"-q", "-s", "-r", "1", "m.xta", "m.q"});
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, twin.out);
    EXPECT_EQ(written.err, twin.err);
}

// A constant of a dynamic template computed from its parameter is each spawned process's own, a
// pooled process reused by a spawn with other arguments included: as rate, invariant limit and
// guard limit it answers as the same constant declared an integer.
TEST_F(KnownLimitsRun, EachSpawnedProcessFoldsItsOwnConstants)
{
    const RunResult rate = expectFixtureTwins("reuse_const_rate.xta", "reuse_const_rate_twin.xta",
                                              "E[<=5; 20](max: y1)\nE[<=5; 20](max: y3)\nPr[<=5](<> k == 2)\n");
    EXPECT_EQ(expectedValues(rate.out), (std::vector<double>{1, 3}));
    const RunResult limit = expectFixtureTwins("reuse_const_inv.xta", "reuse_const_inv_twin.xta",
                                               "E[<=20; 20](max: t1)\nE[<=20; 20](max: t3)\n");
    EXPECT_EQ(limit.status, 0) << limit.err;
    EXPECT_EQ(expectedValues(limit.out), (std::vector<double>{2, 9}));
    // A rate that is not whole has no integer twin: W(1) at 0.5, W(3) at 1.5.
    const RunResult half =
        runEnding(modelArguments("fresh_half_rate.xta", "E[<=5; 20](max: y1)\nE[<=5; 20](max: y3)\n", {"-r", "1"}));
    EXPECT_EQ(expectedValues(half.out), (std::vector<double>{0.5, 1.5})) << half.err;
}

// A parameter of a spawned process read straight in a limit or a rate is known when the process is
// compiled, however it is written: the run makes the draws of the limit written with integers, in
// guards (either order, with other numbers, urgent or not), invariants and rates.
TEST_F(KnownLimitsRun, SpawnedParametersReadStraightAreKnown)
{
    const RunResult limit =
        expectFixtureTwins("spawn_param_limit.xta", "spawn_param_limit_twin.xta", "E[<=30;3000](max: tB)\n");
    EXPECT_EQ(limit.status, 0) << limit.err;
    EXPECT_EQ(expectedValues(limit.out).size(), 1u) << limit.out;
    expectFixtureTwins("spawn_param_rate.xta", "spawn_param_rate_twin.xta", "E[<=30;3000](max: tB)\n");
    const RunResult remainder =
        expectFixtureTwins("spawn_param_remainder_limit.xta", "spawn_param_remainder_limit_twin.xta",
                           "E[<=200; 1](max: next)\nE[<=200; 1](max: total)\n", {"-r", "1"});
    EXPECT_EQ(expectedValues(remainder.out), (std::vector<double>{101, 991})) << remainder.err;
    // T(2) is spawned at 2 and leaves A where its guard allows, within its invariant (at once on
    // the urgent channel).
    auto spawned = [](const std::string& head, const std::string& invariant, const std::string& guard) {
        return "dynamic T(const int n);\nclock x; double tB = -1.0; urgent broadcast chan u;\n"
               "process T(const int n) { " + head +
               "clock y; state A { " + invariant + " }, B; init A;\n  trans A -> B { guard " + guard +
               "; assign tB = y, exit(); }; }\nprocess S() { state S0 { x <= 2 }, S1; init S0;\n"
               "  trans S0 -> S1 { guard x >= 2; assign x = 0, spawn T(2); }; }\nsystem S;\n";
    };
    struct Case
    {
        const char* name;
        std::string written;
        std::string twin;
    };
    const Case cases[] = {
        {"guard, the parameter on the right", spawned("", "y <= 4", "n * 1.0 <= y"), spawned("", "y <= 4", "n <= y")},
        {"guard, strict", spawned("", "y <= 4", "y > n * 1.0"), spawned("", "y <= 4", "y > n")},
        {"guard on an urgent channel", spawned("", "y <= 4", "y >= n * 1.0; sync u!"),
         spawned("", "y <= 4", "y >= n; sync u!")},
        {"guard, with a number that is not whole", spawned("", "y <= 4", "y - n * 0.25 >= 1.5"),
         spawned("", "y <= 4", "y >= 2")},
        {"guard, an upper limit", spawned("", "y <= 3", "y >= 1 && y <= n * 1.5"),
         spawned("", "y <= 3", "y >= 1 && y <= 3")},
        {"invariant", spawned("", "y <= n * 2.0", "y >= 2"), spawned("", "y <= n * 2", "y >= 2")},
        {"invariant, the parameter on the left", spawned("", "n * 2.0 >= y", "y >= 2"),
         spawned("", "n * 2 >= y", "y >= 2")},
        {"invariant and rate", spawned("", "y <= n * 2.0 && y' == n * 0.5", "y >= 2"),
         spawned("const double K = n * 0.5; ", "y <= 4 && y' == K", "y >= 2")},
        {"a constant and a parameter", spawned("const double K = n * 0.5; ", "y <= 4", "y >= K + n * 0.5"),
         spawned("", "y <= 4", "y >= 2")},
        {"a remainder of the parameter", spawned("", "y <= (n % 3) * 2.0", "y >= 2"),
         spawned("", "y <= (n % 3) * 2", "y >= 2")},
    };
    file("m.q", "E[<=30;3000](max: tB)\nPr[<=30](<> tB >= 2.5)\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file("m.xta", c.twin);
        const RunResult twin = runEnding({"-q", "-s", "-r", "1", "-E", "0.3", "m.xta", "m.q"});
        EXPECT_EQ(twin.status, 0) << twin.err;
        file("m.xta", c.written);
        const RunResult written = runEnding({"-q", "-s", "-r", "1", "-E", "0.3", "m.xta", "m.q"});
        EXPECT_EQ(written.status, twin.status) << written.err;
        EXPECT_EQ(written.out, twin.out);
        EXPECT_EQ(written.err, twin.err);
    }
}

// W(1), W(2), ... W(9) are spawned ten time units apart, each ends before the next and the next
// takes its place in the pool; each adds its clock at its end, where its own limits (from its
// parameter, straight, through a constant, a remainder or a call; whole or not; in a guard on
// clocks and data, an equality, an invariant; beside a constant no argument reaches) or its own
// rate put it. A pooled process keeps no limit or rate of the spawn before.
TEST_F(KnownLimitsRun, PooledProcessesTakeTheLimitsOfTheirArguments)
{
    auto pool = [](const std::string& locations, const std::string& guard, const std::string& head = "") {
        return "dynamic W(const int n);\nclock x; double total = 0.0; int next = 1;\n"
               "process W(const int n) { const double H = n * 0.5; " + head + "clock y, c;\n  state " +
               locations + ", B; init A;\n  trans A -> B { guard " + guard +
               "; assign total = total + y, exit(); }; }\n"
               "process P() { state A { x <= 10 }; init A;\n"
               "  trans A -> A { guard x >= 10; assign x = 0, spawn W(next), next++; }; }\nsystem P;\n";
    };
    struct Case
    {
        const char* name;
        std::string model;
        double total;
    };
    const Case cases[] = {
        {"whole limits", pool("A { y <= n * 1.0 }", "y >= n * 1.0"), 45},
        {"limits whole for even n only", pool("A { y <= H }", "y >= n * 0.5"), 22.5},
        {"the parameter on the left, with data", pool("A { n * 1.0 >= y }", "n * 1.0 <= y && next > 0"), 45},
        {"an equality", pool("A { y <= H * 2.0 }", "y == n * 1.0"), 45},
        {"a rate", pool("A { c <= 1 && y' == n * 1.0 }", "c >= 1"), 45},
        {"a rate not whole for odd n", pool("A { c <= 1 && y' == H }", "c >= 1"), 22.5},
        {"a remainder of the parameter", pool("A { y <= (n % 3) * 1.0 + 1.0 }", "y >= (n % 3) * 1.0 + 1.0"), 18},
        {"whole limits through a call", pool("A { y <= n * 1.0 }", "y >= fabs(n * 1.0)"), 45},
        {"a named constant no argument reaches", pool("A { y <= L }", "y >= L", "const double L = 3.0; "), 27},
        {"a constant no argument reaches beside one that changes",
         pool("A { y <= L + H }", "y >= H + L", "const double L = 3.0; "), 49.5},
        {"an integer constant from the parameter", pool("A { y <= M }", "y >= M", "const int M = n; "), 45},
        {"an integer remainder of the parameter", pool("A { y <= n % 3 + 1 }", "y >= n % 3 + 1"), 18},
        {"an integer constant no argument reaches", pool("A { y <= L }", "y >= L", "const int L = 3; "), 27},
    };
    file("m.q", "E[<=100; 1](max: total)\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file("m.xta", c.model);
        const RunResult r = runEnding({"-q", "-s", "-r", "1", "m.xta", "m.q"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(expectedValues(r.out), std::vector<double>{c.total}) << r.out;
    }
}

// A spawned process's integer limit that its arguments give none for (a division by zero) fails
// where its constraint is read, as it is computed then, and only there: on an edge whose source the
// process never enters it fails nothing; in the invariant of W(3) it stops the run at its line.
TEST_F(KnownLimitsRun, IntegerLimitsTheArgumentsGiveNoneForFailWhereTheyAreRead)
{
    auto pool = [](const std::string& invariant, const std::string& edge) {
        return "dynamic W(const int n);\nclock x; double total = 0.0; int next = 1;\n"
               "process W(const int n) { clock y;\n  state A { " + invariant + " }, B, C; init A;\n"
               "  trans A -> C { guard y >= n % 4 + 1; assign total = total + y, exit(); }, " + edge + "; }\n"
               "process P() { state A { x <= 10 }; init A;\n"
               "  trans A -> A { guard x >= 10; assign x = 0, spawn W(next), next++; }; }\nsystem P;\n";
    };
    file("m.q", "E[<=100; 1](max: total)\n");
    file("m.xta", pool("y <= n % 4 + 1", "B -> C { guard y >= 12 / (n % 3); }"));
    const RunResult unread = runEnding({"-q", "-s", "-r", "1", "m.xta", "m.q"});
    EXPECT_EQ(unread.status, 0) << unread.err;
    EXPECT_EQ(expectedValues(unread.out), std::vector<double>{22}) << unread.out;
    file("m.xta", pool("y <= 12 / (n % 3)", "B -> C { guard y >= 1; }"));
    const RunResult read = runEnding({"-q", "-s", "-r", "1", "m.xta", "m.q"});
    EXPECT_EQ(read.status, 1);
    EXPECT_NE((read.out + read.err).find("m.xta:4: [error] Division by zero."), std::string::npos)
        << read.out << read.err;
}

// An invariant comparison that no clock constraint of an invariant states (an inequality, an
// equality) reads the clock as a number at every fine step, however its number is written: false
// at the single instant x = 3, it time-locks every run there.
TEST_F(KnownLimitsRun, InvariantsFalseAtOneInstantTimeLockThere)
{
    for (const char* invariant : {"y <= 5 && x != 3.0", "y <= 5 && x != 1.5 + 1.5", "y <= 5 && x != L",
                                  "y <= 5 && x * 1.0 != 3.0", "y <= 5 && !(x == 3.0)"}) {
        SCOPED_TRACE(invariant);
        file("m.xta", std::string("clock x, y;\nconst double L = 3.0;\nprocess P() { state A { ") + invariant +
                          " }, B { y <= 8 }; init A;\n  trans A -> B { guard y >= 5; }; }\nsystem P;\n");
        file("m.q", "Pr[<=10](<> P.B)\n");
        const RunResult r = runEnding({"-q", "-s", "-r", "1", "-E", "0.3", "m.xta", "m.q"});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("[ x=3 y=3 #time=3 ]\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("is time-locked."), std::string::npos) << r.out;
    }
    const RunResult fixed = runEnding(modelArguments("inv_ne_30.xta", "Pr[<=10](<> P.B)\n", {"-r", "1", "-E", "0.3"}));
    EXPECT_EQ(fixed.status, 1);
    EXPECT_NE(fixed.out.find("is time-locked."), std::string::npos) << fixed.out;
}

// A guard whose limit is a whole number a constant names is the integer clock constraint: an
// urgent send fires at once, an ordinary edge is taken anywhere its guard holds, as with `x > 3`;
// symbolic checks refuse such a model as before.
TEST_F(KnownLimitsRun, WholeNamedLimitsAreIntegersInGuards)
{
    expectFixtureTwins("const_guard.xta", "const_guard_twin.xta",
                       "E[<=10; 200](max: (tc - 3) * 1e9)\nPr[<=10](<> P.A && x > 3.005)\n");
    const RunResult plain =
        expectFixtureTwins("const_guard_plain.xta", "const_guard_plain_twin.xta", "E[<=10; 200](max: tc)\n");
    EXPECT_EQ(plain.status, 0) << plain.err;
    // The limit of a template's constant computed from its parameter, folds of constants, and
    // numbers of literals that only a fold gives (an integer division, a call), each against the
    // integer limit; symbolic checks refuse the model, as they refuse the guard on numbers it was.
    auto passage = [](const std::string& guard) {
        return "const double L = 3.0;\nclock x, t; double tc = -1.0;\n"
               "process P(const int n) { const double K = n * 1.0;\n"
               "  state S { t <= 1 }, A { x <= 5 }, B; init S;\n"
               "  trans S -> A { guard t >= 0; assign x = 0; },\n"
               "        A -> B { guard " +
               guard + "; assign tc = x; }; }\nQ = P(3);\nsystem Q;\n";
    };
    file("m.q", "E[<=10; 200](max: tc)\nPr[<=10](<> Q.B && tc < 3)\n");
    file("m.xta", passage("x >= 3"));
    const RunResult twin = runEnding({"-q", "-s", "-r", "1", "m.xta", "m.q"});
    EXPECT_EQ(twin.status, 0) << twin.err;
    for (const char* guard : {"x >= K", "x >= -(-L)", "x >= L * 2 - 3.0", "x >= (7 / 2) * 1.0", "x >= sqrt(9.0)"}) {
        SCOPED_TRACE(guard);
        file("m.q", "E[<=10; 200](max: tc)\nPr[<=10](<> Q.B && tc < 3)\n");
        file("m.xta", passage(guard));
        const RunResult r = runEnding({"-q", "-s", "-r", "1", "m.xta", "m.q"});
        EXPECT_EQ(r.status, twin.status) << r.err;
        EXPECT_EQ(r.out, twin.out);
        file("m.q", "E<> Q.B\n");
        const RunResult symbolic = runEnding({"-q", "-s", "m.xta", "m.q"});
        EXPECT_EQ(symbolic.status, 1);
        EXPECT_EQ(symbolic.err, "EXCEPTION: Property cannot be checked on this system.\n");
    }
}

// The numbers among the terms of a bound on a sum of clocks over spawned processes are added
// exactly, in guards and invariants, as they are without the sum.
TEST_F(KnownLimitsRun, SumsOverSpawnedProcessesAddTheirNumbersExactly)
{
    expectFixtureTwins("sum_cancel_guard.xta", "sum_cancel_guard_twin.xta", "E[<=8; 200](max: tp)\n");
    expectFixtureTwins("sum_cancel_inv.xta", "sum_cancel_inv_twin.xta",
                       "Pr[<=8](<> P.A && (sum (w : W) w.y) + x + 1e20 >= 1e20 + 5)\n"
                       "Pr[<=8](<> P.A && (sum (w : W) w.y) + x >= 5)\n");
}

// A subscript over a scalarset keeps its type where a named limit is read: a quantifier over the
// scalarset in an invariant, in an urgent guard and in a goal, a select, and the invariant of a
// spawned process answer as the same limit declared an integer. Symbolic checks refuse the named
// limit, as they refuse it where the clocks are indexed by integers.
TEST_F(KnownLimitsRun, ScalarsetSubscriptsStayValidUnderNamedLimits)
{
    for (const char* name : {"scalar_forall_inv", "scalar_forall_guard", "scalar_select_guard"}) {
        SCOPED_TRACE(name);
        const RunResult r =
            expectFixtureTwins(std::string(name) + ".xta", std::string(name) + "_twin.xta",
                               "Pr[<=10](<> P.B)\nPr[<=10](<> forall (s : S) c[s] >= L)\n"
                               "Pr[<=10](<> exists (s : S) c[s] >= L + 0.5 && x <= L + 1)\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(estimates(r.out), (std::vector<std::pair<double, double>>(3, {0.838902, 1}))) << r.err;
    }
    const RunResult spawned = expectFixtureTwins("scalar_forall_spawned.xta", "scalar_forall_spawned_twin.xta",
                                                 "E[<=10;100](max: tW)\nPr[<=10](<> tW >= 3)\n");
    EXPECT_EQ(spawned.status, 0) << spawned.err;
    EXPECT_EQ(expectedValues(spawned.out), (std::vector<double>{3.53564}));

    const std::pair<const char*, const char*> symbolic[] = {
        {"scalar_forall_inv.xta", "m.xta:5: [error] Floating-point values are supported only in SMC.\n"},
        {"scalar_forall_guard.xta", "EXCEPTION: Property cannot be checked on this system.\n"},
        {"scalar_select_guard.xta", "EXCEPTION: Property cannot be checked on this system.\n"},
    };
    for (const auto& [model, refusal] : symbolic) {
        SCOPED_TRACE(model);
        const RunResult r = runEnding(modelArguments(model, "E<> P.B\n"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, refusal);
    }
}

// A quantifier typed again where its limit is read reports nothing a second time: a range that
// depends on another name, or a body with side effects, is refused once, as where the limit is
// written with integers.
TEST_F(KnownLimitsRun, QuantifiersAreRefusedOnce)
{
    const RunResult range =
        expectFixtureTwins("forall_dependent_range.xta", "forall_dependent_range_twin.xta", "Pr[<=10](<> P.B)\n");
    EXPECT_EQ(range.status, 1);
    EXPECT_EQ(range.err, "m.xta:3: [error] Must be computable at compile time.\n");
    auto model = [](const std::string& limit) {
        return "clock c[2]; int k;\nint f() { k++; return 0; }\n"
               "process P() { state A { forall (i : int[0,1]) c[i] <= " +
               limit + " + f() }, B; init A; trans A -> B { guard c[0] >= 2; }; }\nsystem P;\n";
    };
    file("m.q", "Pr[<=10](<> P.B)\n");
    file("m.xta", model("3.0"));
    const RunResult written = runEnding({"-q", "-s", "m.xta", "m.q"});
    file("m.xta", model("3"));
    const RunResult twin = runEnding({"-q", "-s", "m.xta", "m.q"});
    EXPECT_EQ(written.status, 1);
    EXPECT_EQ(written.err, twin.err);
    EXPECT_EQ(twin.err, "m.xta:3: [error] Expression must be side-effect free.\n"
                        "m.xta:3: [error] Invariant must be side-effect free.\n");
    // The same range in a guard and in a goal.
    const std::string range2 = "forall (i : int[0,1]) forall (j : int[0,i]) c[j] >= 1.0 + i";
    file("m.xta", "clock c[2];\nprocess P() { state A { c[0] <= 5 }, B; init A; trans A -> B { guard " + range2 +
                      "; }; }\nsystem P;\n");
    file("m.q", "Pr[<=10](<> P.B)\n");
    const RunResult guard = runEnding({"-q", "-s", "m.xta", "m.q"});
    EXPECT_EQ(guard.status, 1);
    EXPECT_EQ(guard.err, "m.xta:2: [error] Must be computable at compile time.\n");
    file("m.xta", "clock c[2];\nprocess P() { state A { c[0] <= 5 }, B; init A; trans A -> B { guard c[0] >= 2; }; "
                  "}\nsystem P;\n");
    file("m.q", "Pr[<=10](<> " + range2 + ")\n");
    const RunResult goal = runEnding({"-q", "-s", "m.xta", "m.q"});
    EXPECT_EQ(goal.status, 1);
    EXPECT_EQ(goal.err, "m.q:1: [error] Must be computable at compile time.\n");
}

// A goal adds the numbers of its clock bounds exactly whether they are written or named, as a
// guard does: with `const double B = 1e20`, x + B >= B + 3 is x >= 3, never met while x <= 1, in a
// probability estimate, an MITL formula and a simulate filter; a sum that is not whole is met where
// it holds. Symbolic checks still refuse a named number.
TEST_F(KnownLimitsRun, GoalsAddNamedNumbersExactly)
{
    const RunResult r = runEnding(modelArguments("goal_named_past_integers.xta",
                                                 "Pr[<=20](<> x + 1e20 >= 1e20 + 3 && x <= 1)\n"
                                                 "Pr[<=20](<> x + B >= B + 3 && x <= 1)\n"
                                                 "Pr[<=20](<> B + x - B >= 3 && x <= 1)\n"
                                                 "Pr[<=20](<> x + B >= B + 2.5 && x <= 2.6)\n"
                                                 "Pr[<=20](<> x + H >= 3 && x <= 2.6)\n"
                                                 "Pr (true U[0,20] (x + B >= B + 3 && x <= 1))\n",
                                                 {"-r", "1", "-E", "0.3"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(estimates(r.out), (std::vector<std::pair<double, double>>{
                                    {0, 0.161098}, {0, 0.161098}, {0, 0.161098}, {0.838902, 1}, {0.838902, 1}}))
        << r.out;
    EXPECT_NE(r.out.find("Pr(MITL ) in [0,0.3]"), std::string::npos) << r.out;
    const RunResult filter = runEnding(
        modelArguments("goal_named_past_integers.xta", "simulate 5 [<=20] {x} : x + B >= B + 3 && x <= 1\n", {"-r", "1"}));
    EXPECT_NE(filter.out.find("Tried 5 runs in total and found 0 accepting runs."), std::string::npos) << filter.out;
    const RunResult guard =
        runEnding(modelArguments("guard_named_past_integers.xta", "E[<=20;200](max: tB)\n", {"-r", "1"}));
    EXPECT_EQ(expectedValues(guard.out), (std::vector<double>{3})) << guard.err;
    const RunResult symbolic = runEnding(modelArguments("goal_named_past_integers.xta", "E<> x + B >= B + 3\n"));
    EXPECT_EQ(symbolic.status, 1);
    EXPECT_EQ(symbolic.err,
              "m.q:1: [error] The value of clock 'x' is read as a number, which symbolic checks do not support.\n");
}

// A chart's condition reads a whole number as a guard does: `t <= 2.0` is `t <= 2`.
TEST_F(KnownLimitsRun, ChartConditionsReadWholeNumbersAsGuardsDo)
{
    const RunResult r = expectFixtureTwins("chart_double.xml", "chart_double_twin.xml", "sat: S\n", {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" -- Formula is satisfied."), std::string::npos) << r.out;
}

// A term or a rate known to be no finite number is refused where it is written.
TEST_F(KnownLimitsRun, TermsAndRatesThatAreNoNumberAreRefused)
{
    const RunResult term = runEnding(modelArguments("comp_error_inf_term.xta", "Pr[<=10](<> P.B)\n", {"-r", "1"}));
    EXPECT_EQ(term.status, 1);
    EXPECT_EQ(term.err, "m.xta:2: [error] Out of range clock constraint.\n");
    const RunResult rate = runEnding(modelArguments("comp_error_inf_rate.xta", "Pr[<=40](<> P.C)\n", {"-r", "1"}));
    EXPECT_EQ(rate.status, 1);
    EXPECT_EQ(rate.err, "m.xta:6: [error] Out of range clock rate.\n");
    // A rate that a variable holds, an overflow once the model runs: each run that meets it stops.
    file("m.xta", "clock x, y;\ndouble r = 1e308;\n"
                  "process P() { state A { x <= 5 }, B { y' == r && x <= 10 }, C; init A;\n"
                  "  trans A -> B { guard x >= 5; assign x = 0, r = r * 10.0; }, B -> C { guard y >= 1; }; }\n"
                  "system P;\n");
    file("m.q", "Pr[<=40](<> P.C)\nsimulate 1 [<=20] {x, y}\n");
    const RunResult running = runEnding({"-q", "-s", "-r", "1", "m.xta", "m.q"});
    EXPECT_EQ(running.status, 1);
    EXPECT_EQ(running.out.find("Formula is"), std::string::npos) << running.out;
    EXPECT_EQ(running.out.find("nan"), std::string::npos) << running.out;
    EXPECT_EQ(running.err, "m.xta:3: [error] Out of range clock rate.\nm.xta:3: [error] Out of range clock rate.\n");
    for (const char* written : {"x - exp(1000.0) <= 5", "-exp(1000.0) + x < 5", "x + big >= 0"}) {
        SCOPED_TRACE(written);
        // In an invariant, a guard and a query.
        const std::string goal = std::string("Pr[<=10](<> ") + written + ")";
        const std::vector<std::tuple<std::string, std::string, std::string>> places = {
            {written, "x >= 2", "Pr[<=10](<> P.B)"}, {"x <= 5", written, "Pr[<=10](<> P.B)"},
            {"x <= 5", "x >= 2", goal}};
        for (const auto& [invariant, guard, query] : places) {
            file("m.xta", std::string("clock x; const double big = 1e308 * 10.0;\nprocess P() { state A { ") +
                              invariant + " }, B; init A; trans A -> B { guard " + guard + "; }; }\nsystem P;\n");
            file("m.q", query + "\n");
            const RunResult r = runEnding({"-q", "-s", "-r", "1", "m.xta", "m.q"});
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_EQ(r.out.find("Formula is"), std::string::npos) << r.out;
            const bool inQuery = query == goal;
            EXPECT_EQ(r.err, std::string(inQuery ? "m.q:1" : "m.xta:2") + ": [error] Out of range clock constraint.\n");
        }
    }
}

// A warning of the model is printed once, against the model: neither the check of the queries nor
// the reading of a named limit when the model is compiled types the model's updates again.
TEST_F(KnownLimitsRun, AWarningOfTheModelIsPrintedOnceAgainstIt)
{
    file("m.xta", "const double L = 3.0;\nclock x; int a, b;\nbefore_update { a, b = 2 }\n"
                  "process P() { state A { x <= 5 }, B; init A; trans A -> B { guard x >= L; }; }\nsystem P;\n");
    file("m.q", "Pr[<=10](<> P.B)\n");
    const RunResult r = runEnding({"-s", "-r", "1", "m.xta", "m.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "m.xta:3: [warning] Expression does not have any effect.\n");
}

// A clock reads its value at any rate for as long as that is a finite double: the reading of a
// clock at the rate 3e300, or at the top of the doubles, is that rate after one time unit, in an
// update and in a simulation; the mean of twenty runs that each record it is that value too.
TEST_F(KnownLimitsRun, ClocksAtTheLargestRatesReadTheirValues)
{
    struct Case
    {
        const char* model;
        double value;
        const char* simulated;
    };
    for (const Case& c : {Case{"huge_rate_reading.xta", 3e300, "(1,3e+300)"},
                          Case{"top_rate_reading.xta", 1.79769e308, "(1,1.79769e+308)"}}) {
        SCOPED_TRACE(c.model);
        const RunResult r =
            runEnding(modelArguments(c.model, "E[<=6; 20](max: out)\nsimulate 1 [<=6] {out}\n", {"-r", "1"}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(expectedValues(r.out), std::vector<double>{c.value});
        EXPECT_NE(r.out.find(c.simulated), std::string::npos) << r.out;
    }
}

// The mean of finite values is finite, however large their sum: runs that each record 1e308 have
// the mean 1e308 in any number, where their running sum leaves the doubles from two on.
TEST_F(KnownLimitsRun, TheMeanOfFiniteValuesIsFinite)
{
    const RunResult r = runEnding(modelArguments(
        "big_finite_values.xta", "E[<=10; 1](max: x)\nE[<=10; 2](max: x)\nE[<=10; 20](max: x)\n", {"-r", "1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(expectedValues(r.out), (std::vector<double>{1e308, 1e308, 1e308}));
    EXPECT_EQ(r.out.find("inf"), std::string::npos) << r.out;
}

// A clock value that is no finite number answers nothing: refused where a clock is given it and
// where a clock is read as a number (an update, a goal, an observed value), at its line, with
// status 1; a run that waits for ever reads every moving clock as an infinity, as before.
TEST_F(KnownLimitsRun, ClockValuesThatAreNoNumberStopTheRunAtTheirLine)
{
    const std::string given = "m.xta:5: [error] Assignment of value 'inf' to clock 'x' is out of range.\n";
    const RunResult fixed = runEnding(modelArguments(
        "clock_set_overflow.xta", "Pr[<=10](<> P.C)\nsimulate 1 [<=5] {x}\nE[<=10; 10](max: x)\n", {"-r", "1"}));
    EXPECT_EQ(fixed.status, 1);
    EXPECT_EQ(fixed.err, given + given + given);
    EXPECT_EQ(fixed.out.find("Formula is"), std::string::npos) << fixed.out;
    EXPECT_EQ(fixed.out.find("nan"), std::string::npos) << fixed.out;

    // y runs at 1e308 in A, past the doubles at 2, where A is left.
    struct Run
    {
        const char* update;
        const char* query;
        std::string err;  // empty where the query is answered
    };
    const std::string assigned = "m.xta:4: [error] Assignment of value ";
    const std::string read = "[error] Value of clock 'y' is out of range.\n";
    const Run runs[] = {
        {"x = d * 10.0", "Pr[<=10](<> P.C)", assigned + "'inf' to clock 'x' is out of range.\n"},
        {"x = -1e308 * 10", "Pr[<=10](<> P.C)", assigned + "'-inf' to clock 'x' is out of range.\n"},
        {"x = x + 1e308 * 10", "Pr[<=10](<> P.C)", assigned + "'inf' to clock 'x' is out of range.\n"},
        {"x = d * 10.0 - d * 10.0", "Pr[<=10](<> P.C)", assigned + "'nan' to clock 'x' is out of range.\n"},
        {"out = y", "E[<=10; 10](max: out)", "m.xta:4: " + read},
        {"out = fabs(y) * 0.5", "E[<=10; 10](max: out)", "m.xta:4: " + read},
        {"x = 0", "Pr[<=10](<> y * 1.0 < 0.0)", "m.q:1: " + read},
        {"x = 0", "E[<=10; 10](max: y)", "m.q:1: " + read},
        {"x = 0", "Pr[#<=100](<> P.C && x * 1.0 > 50)", ""},
    };
    for (const Run& c : runs) {
        SCOPED_TRACE(std::string(c.update) + " / " + c.query);
        file("m.xta", std::string("clock x, y; double d = 1e308, out = -1.0;\n"
                                  "process P() { state A { x <= 2 && y' == 1e308 }, B { x <= 3 }, C; init A;\n"
                                  "  trans A -> B { guard x >= 2;\n  assign ") +
                          c.update + "; }, B -> C { guard x >= 1; }; }\nsystem P;\n");
        file("m.q", std::string(c.query) + "\n");
        const RunResult r = runEnding({"-q", "-s", "-r", "1", "-E", "0.3", "m.xta", "m.q"});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
        EXPECT_EQ(r.out.find("Formula is") == std::string::npos, !c.err.empty()) << r.out;
    }
}

// A limit whose terms overflow as a run computes them (1e308*10 - 1e308*10, 0 by exact
// arithmetic) is read as one number in every comparison: where the reading of clock bounds writes
// the comparison anew it is their exact sum, as in a goal; where the comparison stays as written
// (an inequality or an equality in an invariant, a guard on numbers, urgent or not) it is refused
// at its line.
TEST_F(KnownLimitsRun, LimitsWhoseTermsOverflowAreReadExactlyOrRefused)
{
    const RunResult fixed =
        runEnding(modelArguments("comp_error_ne_overflow_limit.xta", "Pr[<=10](<> P.B)\n", {"-r", "1"}));
    EXPECT_EQ(fixed.status, 1);
    EXPECT_EQ(fixed.out, "");
    EXPECT_EQ(fixed.err, "m.xta:5: [error] Out of range clock constraint.\n");
    file("m.q", "Pr[<=10](<> P.B)\n");
    for (const auto& [invariant, guard] : std::vector<std::pair<std::string, std::string>>{
             {"x != 1e308*10 - 1e308*10", "x >= 2"},
             {"x == 1e308*10 - 1e308*10 + 2.0", "x >= 2"},
             {"x <= 4", "x != 1e308*10 - 1e308*10"},
             {"x <= 4", "x != 1e308*10 - 1e308*10; sync u!"}}) {
        SCOPED_TRACE(invariant + " / " + guard);
        file("m.xta", "clock x; urgent broadcast chan u;\nprocess P() { state A { x <= 5 && " + invariant +
                          " }, B; init A;\n  trans A -> B { guard " + guard + "; }; }\nsystem P;\n");
        const RunResult r = runEnding({"-q", "-s", "-r", "1", "-E", "0.3", "m.xta", "m.q"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(invariant == "x <= 4" ? "m.xta:3" : "m.xta:2") +
                             ": [error] Out of range clock constraint.\n");
    }
    file("m.xta", "clock x;\nprocess P() { state A { x <= 5 }, B; init A; trans A -> B { guard x >= 2; }; }\n"
                  "system P;\n");
    file("m.q", "Pr[<=10](<> x != 1e308*10 - 1e308*10)\nPr[<=10](<> x > 1e308*10 - 1e308*10 + 1)\n");
    const RunResult goal = runEnding({"-q", "-s", "-r", "1", "-E", "0.3", "m.xta", "m.q"});
    file("m.q", "Pr[<=10](<> x != 0)\nPr[<=10](<> x > 1)\n");
    const RunResult twin = runEnding({"-q", "-s", "-r", "1", "-E", "0.3", "m.xta", "m.q"});
    EXPECT_EQ(goal.status, 0) << goal.err;
    EXPECT_EQ(goal.out, twin.out);
}

// A rate known when the model is compiled whose computation fails is refused then, before any
// query, with that failure at its line (as ln(0.0) is); one a spawned process computes from its
// arguments, when the process is compiled for them.
TEST_F(KnownLimitsRun, RatesWhoseComputationFailsAreRefusedWhenCompiled)
{
    const RunResult fixed =
        runEnding(modelArguments("comp_error_rate_sqrt_negative.xta", "Pr[<=1000010](<> P.C)\n", {"-r", "1"}));
    EXPECT_EQ(fixed.status, 1);
    EXPECT_EQ(fixed.out, "");
    EXPECT_EQ(fixed.err, "m.xta:4: [error] Sqrt of negative number.\n");
    for (const auto& [rate, message] : std::vector<std::pair<std::string, std::string>>{
             {"sqrt(-1.0)", "Sqrt of negative number"},
             {"-sqrt(-1.0) * 2.0", "Sqrt of negative number"},
             {"ln(-1.0)", "Log of non-positive number"}}) {
        SCOPED_TRACE(rate);
        file("m.xta", "clock x, y;\nprocess P() { state A { x <= 5 }, B { y' == " + rate +
                          " && x <= 8 }, C; init A;\n  trans A -> B { guard x >= 5; }, B -> C { guard x >= 8; }; }\n"
                          "system P;\n");
        file("m.q", "Pr[<=10](<> P.C)\n");
        const RunResult r = runEnding({"-q", "-s", "-r", "1", "m.xta", "m.q"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "m.xta:2: [error] " + message + ".\n");
    }
    for (const int n : {1, 4}) {
        SCOPED_TRACE(n);
        file("m.xta", "dynamic W(const int n);\nclock x; double tB = -1.0;\n"
                      "process W(const int n) { clock y; state A { y' == sqrt(n - 3.0) && y <= 2 }, B; init A;\n"
                      "  trans A -> B { guard y >= 1; assign tB = y, exit(); }; }\n"
                      "process P() { state S { x <= 1 }, T; init S; trans S -> T { guard x >= 1; assign spawn W(" +
                          std::to_string(n) + "); }; }\nsystem P;\n");
        file("m.q", "E[<=10; 10](max: tB)\n");
        const RunResult r = runEnding({"-q", "-s", "-r", "1", "m.xta", "m.q"});
        EXPECT_EQ(r.status, n == 1 ? 1 : 0) << r.err;
        EXPECT_EQ(r.err, n == 1 ? "m.xta:3: [error] Sqrt of negative number.\n" : "");
    }
}
