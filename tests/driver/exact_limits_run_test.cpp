// Whole runs over clock limits written with floating-point numbers, each against its twin written
// with integers: the same answers, refusals and status, in guards (urgent or not, unions with data
// included), invariants, symbolic queries and random-run queries. Terms past the 32-bit integers
// are summed exactly: a bound is the one exact arithmetic gives, or it is refused as out of range,
// never another. And limits that are no finite number are never answered.

#include <regex>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

class ExactLimitsRun : public ProgramTest
{
protected:
    // Runs the queries over the model written two ways and expects the same output, errors and
    // status; returns the twin's run.
    RunResult expectTwins(const std::string& written, const std::string& twin, const std::string& queries,
                          const std::vector<std::string>& options = {"-r", "1", "-E", "0.3"})
    {
        file("m.q", queries);
        std::vector<std::string> args = {"-q", "-s"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"m.xta", "m.q"});
        file("m.xta", written);
        const RunResult w = runEnding(args);
        file("m.xta", twin);
        const RunResult t = runEnding(args);
        EXPECT_EQ(w.status, t.status) << w.err;
        EXPECT_EQ(w.out, t.out);
        EXPECT_EQ(w.err, t.err);
        return t;
    }

    // Runs the model fixture with the query on line 2, between two queries that are answered,
    // written two ways, and expects the same output, errors and status; returns the twin's run.
    RunResult expectQueryTwins(const std::string& fixture, const std::string& written, const std::string& twin)
    {
        const std::string around = "E<> P.B\n";
        const RunResult w = runEnding(modelArguments(fixture, around + written + "\n" + around, {"-r", "1"}));
        const RunResult t = runEnding(modelArguments(fixture, around + twin + "\n" + around, {"-r", "1"}));
        EXPECT_EQ(w.status, t.status) << w.err;
        EXPECT_EQ(w.out, t.out);
        EXPECT_EQ(w.err, t.err);
        EXPECT_TRUE(t.err == "" || t.err == "m.q:2: [error] Out of range clock constraint.\n") << t.err;
        return t;
    }
};

// The verdicts of a run's symbolic queries, S or N each, in order.
std::string verdictLetters(const std::string& out)
{
    static const std::regex verdict(R"( -- Formula is (NOT )?satisfied\.)");
    std::string found;
    for (auto m = std::sregex_iterator(out.begin(), out.end(), verdict); m != std::sregex_iterator(); ++m) {
        found += (*m)[1].matched ? 'N' : 'S';
    }
    return found;
}

// P leaves A for B by the guard (line 3) under the invariant (line 2); `urgent` puts the edge on an
// urgent broadcast channel.
std::string passage(const std::string& invariant, const std::string& guard, bool urgent = false)
{
    return std::string("clock x, y; int h;") + (urgent ? " urgent broadcast chan u;" : "") +
           "\nprocess P() { state A { " + invariant + " }, B; init A;\n  trans A -> B { guard " + guard + ";" +
           (urgent ? " sync u!;" : "") + " assign h = 1; }; }\nsystem P;\n";
}

} // namespace

// Whole numbers past the integers among the terms of a guard or an invariant, in every order and
// sign, cancelling or not: each model answers as the model written with the integer exact
// arithmetic gives (or is refused as that integer is, where it is beyond the clock limits).
TEST_F(ExactLimitsRun, TermsPastTheIntegersInTheModelAreSummedExactly)
{
    struct Case
    {
        const char* name;
        std::string written;
        std::string twin;
    };
    const Case cases[] = {
        {"guard, the term added on both sides", passage("x <= 30", "x + 3e9 >= 3e9 + 25"), passage("x <= 30", "x >= 25")},
        {"guard, the term first", passage("x <= 30", "3e9 + x > 3e9 + 24"), passage("x <= 30", "x > 24")},
        {"guard, the term subtracted", passage("x <= 30", "x - 3e9 >= -3e9 + 25"), passage("x <= 30", "x >= 25")},
        {"guard, reversed", passage("x <= 30", "3e9 + 25 <= x + 3e9"), passage("x <= 30", "25 <= x")},
        {"guard, the largest integer", passage("x <= 30", "x - 2147483647.0 >= -2147483622.0"),
         passage("x <= 30", "x >= 25")},
        {"guard, past the integers against one within", passage("x <= 30", "x + 2147483647.0 >= 2147483672.0"),
         passage("x <= 30", "x >= 25")},
        {"guard, a term past the integers against an integer", passage("x <= 30", "x - 3e9 >= -2147483622"),
         passage("x <= 30", "x >= 852516378")},
        {"guard, past the doubles' whole numbers", passage("x <= 30", "x + 1e20 >= 1e20 + 25"),
         passage("x <= 30", "x >= 25")},
        {"guard, a product past the integers", passage("x <= 30", "x + 1e5 * 1e5 >= 1e10 + 25"),
         passage("x <= 30", "x >= 25")},
        {"guard, a difference of clocks", passage("x <= 30", "x - y + 3e9 >= 3e9 && x >= 25"),
         passage("x <= 30", "x - y >= 0 && x >= 25")},
        {"guard, urgent", passage("x <= 30", "x + 3e9 >= 3e9 + 25", true), passage("x <= 30", "x >= 25", true)},
        {"guard, a sum that is not whole", passage("x <= 30", "x + 3e9 >= 3e9 + 2.5", true),
         passage("x <= 30", "x >= 2.5", true)},
        {"invariant, the term subtracted", passage("x - 3e9 <= -3e9 + 30", "x >= 25"), passage("x <= 30", "x >= 25")},
        {"invariant, strict, the term first", passage("-3e9 + x < -2999999970.0", "x >= 25"),
         passage("x < 30", "x >= 25")},
        {"invariant, in a conjunction", passage("h == 0 && x + 3e9 <= 3e9 + 30", "x >= 25"),
         passage("h == 0 && x <= 30", "x >= 25")},
        {"invariant, a sum that is not whole", passage("x + 3e9 <= 3e9 + 30.5", "x >= 25"),
         passage("x <= 30.5", "x >= 25")},
        // Beyond the clock limits once summed: refused as the integer is.
        {"guard, a sum past the clock limits", passage("x <= 30", "x >= 3e9 - 1e9"),
         passage("x <= 30", "x >= 2000000000")},
        {"invariant, a sum past the integers", passage("x <= 3e9 + 3e9 - 3e9", "x >= 25"),
         passage("x <= 1073741823", "x >= 25")},
        {"invariant, a square past the integers", passage("x <= 1e300 * 1e300", "x >= 25"),
         passage("x <= 1073741823", "x >= 25")},
    };
    const char* queries = "E<> P.B && x < 25\nE<> P.B && x <= 30\nsup{P.A}: x\nPr[<=100](<> P.B && x < 24)\n"
                          "E[<=100; 20](max: x)\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectTwins(c.written, c.twin, queries);
    }
    // What the fixtures give: B is reached with x in [25, 30].
    const RunResult guard = runEnding(modelArguments("big_cancel_guard.xta", queries, {"-r", "1", "-E", "0.3"}));
    EXPECT_EQ(guard.status, 0) << guard.err;
    EXPECT_EQ(verdictLetters(guard.out), "NSSSS") << guard.out;
    EXPECT_NE(guard.out.find("sup{P.A}:\nx <= 30\n"), std::string::npos) << guard.out;
    EXPECT_EQ(estimates(guard.out), (std::vector<std::pair<double, double>>{{0, 0.161098}})) << guard.out;
    const RunResult invariant = runEnding(modelArguments("big_cancel_inv.xta", queries, {"-r", "1", "-E", "0.3"}));
    EXPECT_EQ(invariant.out, guard.out);
    EXPECT_EQ(invariant.err, "");
}

// The same in symbolic and random-run queries: each query answers as its twin written with the
// integer exact arithmetic gives, and one beyond the clock limits is refused at its line alone.
TEST_F(ExactLimitsRun, TermsPastTheIntegersInQueriesAreSummedExactly)
{
    const std::pair<const char*, const char*> cases[] = {
        {"E<> P.B && x + 3e9 < 3e9 + 30", "E<> P.B && x < 30"},
        {"E<> P.B && x - 3e9 <= -2999999974.0", "E<> P.B && x <= 26"},
        {"E<> P.B && x + 2147483647.0 < 2147483677.0", "E<> P.B && x < 30"},
        {"E<> P.B && x - 3e9 < -2147483640", "E<> P.B && x < 852516360"},
        {"A[] (P.B imply x + 1e20 >= 1e20 + 25)", "A[] (P.B imply x >= 25)"},
        {"sup{P.A && x - 3e9 <= -3e9 + 28}: x", "sup{P.A && x <= 28}: x"},
        {"E<> P.B && x < 3e9 - 1e9", "E<> P.B && x < 2000000000"},
        {"Pr[<=100](<> P.B && x + 3e9 < 3e9 + 26)", "Pr[<=100](<> P.B && x < 26)"},
        {"Pr[<=100](<> P.B && 3e9 - x > 3e9 - 26)", "Pr[<=100](<> P.B && 0 - x > 0 - 26)"},
        {"Pr[<=100]([] x - 3e9 <= -3e9 + 30)", "Pr[<=100]([] x <= 30)"},
        {"E[<=100; 20](max: x) ", "E[<=100; 20](max: x)"},
        {"simulate 2 [<=40] {x, x + 3e9 >= 3e9 + 27} : x - 3e9 >= -2999999975.0",
         "simulate 2 [<=40] {x, x >= 27} : x >= 25"},
        {"Pr[<=100](<> P.B && x < 3e9 - 1e9)", "Pr[<=100](<> P.B && x < 2000000000)"},
    };
    for (const auto& [written, twin] : cases) {
        SCOPED_TRACE(written);
        // The query on line 2, between two that are answered.
        const RunResult t = expectQueryTwins("big_cancel.xta", written, twin);
        EXPECT_NE(t.out.find("Verifying formula 3 at line 3\n -- Formula is satisfied.\n"), std::string::npos) << t.out;
    }
    // The fixture's queries: exact arithmetic satisfies the first six.
    const RunResult r = runEnding(modelArguments("big_cancel.xta",
                                             "E<> P.B && x + 3e9 < 3e9 + 30\nE<> P.B && x - 3e9 <= -2999999974.0\n"
                                             "E<> P.B && x + 2147483647.0 < 2147483677.0\nE<> P.B && x < 30\n"
                                             "E<> P.B && x <= 26\nE<> P.B && x - 3e9 < -2147483640\n"
                                             "E<> P.B && x - 2147483647 < -2147483640\n"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(verdictLetters(r.out), "SSSSSSN") << r.out;
}

// In random-run queries a whole number written with floating-point literals among the terms of a
// clock bound is that integer, as in symbolic queries: the goal is met at the moment its twin is
// (3, in the fixture), not where a delay ends, and one beyond the clock limits is refused.
TEST_F(ExactLimitsRun, RandomRunQueriesReadWholeNumbersAsIntegers)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Pr[<=20](<> P.A && x - 1.0 >= 2 && x - 1.0 < 3)", "Pr[<=20](<> P.A && x - 1 >= 2 && x - 1 < 3)"},
        {"Pr[<=20](<> P.A && x + 0.5 >= 3.5 && x < 4)", "Pr[<=20](<> P.A && x >= 3 && x < 4)"},
        {"Pr[<=20](<> P.A && x - 1.0 >= 2)", "Pr[<=20](<> P.A && x - 1 >= 2)"},
        {"Pr[<=20](<> P.A && x >= 3.0 && x < 4.0)", "Pr[<=20](<> P.A && x >= 3 && x < 4)"},
        {"Pr[<=20](<> P.A && 2.0 * 1.5 <= x)", "Pr[<=20](<> P.A && 3 <= x)"},
        {"Pr[<=20](<> P.A && x > 6.0 / 2)", "Pr[<=20](<> P.A && x > 3)"},
        {"Pr[<=20]([] x <= 1e1)", "Pr[<=20]([] x <= 10)"},
        {"Pr[<=20](<> x == 3.0)", "Pr[<=20](<> x == 3)"},
        {"Pr[<=20](<> P.A && x >= 3.0) >= 0.5", "Pr[<=20](<> P.A && x >= 3) >= 0.5"},
        {"Pr[<=20](<> x >= 3.0) >= Pr[<=20](<> x >= 4.0)", "Pr[<=20](<> x >= 3) >= Pr[<=20](<> x >= 4)"},
        {"simulate 2 [<=20] {x, x >= 3.0}", "simulate 2 [<=20] {x, x >= 3}"},
        {"simulate 5 [<=20] {x} : x - 1.0 >= 2", "simulate 5 [<=20] {x} : x - 1 >= 2"},
        {"Pr[<=20](<> x < 1073741823.0)", "Pr[<=20](<> x < 1073741823)"},
        {"Pr[<=20](<> x < 3e9)", "Pr[<=20](<> x < 1073741823)"},
        {"Pr[<=20](<> x > -3e9)", "Pr[<=20](<> x > -1073741823)"},
    };
    for (const auto& [written, twin] : cases) {
        SCOPED_TRACE(written);
        expectQueryTwins("lin_goal.xta", written, twin);
    }
    // The fixture's goals: each met in every run, first at x = 3.
    const RunResult r = runEnding(modelArguments("lin_goal.xta",
                                             "Pr[<=20](<> P.A && x - 1.0 >= 2 && x - 1.0 < 3)\n"
                                             "Pr[<=20](<> P.A && x + 0.5 >= 3.5 && x < 4)\n"
                                             "Pr[<=20](<> P.A && x - 1.0 >= 2)\n",
                                             {"-r", "1", "-E", "0.3"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(estimates(r.out), (std::vector<std::pair<double, double>>(3, {0.838902, 1}))) << r.out;
    const std::regex firstAtThree(R"(Values in \[3,3\] mean=3 )");
    EXPECT_EQ(std::distance(std::sregex_iterator(r.out.begin(), r.out.end(), firstAtThree), std::sregex_iterator()), 3)
        << r.out;
}

// A guard that joins a clock bound written with a whole floating-point number to a data condition
// is the clock guard its twin is: it opens at its exact moment, urgent or not, on a clock or a
// difference of clocks at any rate. A union of clock bounds is refused or accepted alike however
// its numbers are written.
TEST_F(ExactLimitsRun, UnionsWithDataReadWholeNumbersAsIntegers)
{
    const char* fixtures[][3] = {
        {"union_guard.xta", "union_guard_twin.xta",
         "E[<=3; 10](max: tc)\nE[<=3; 10](max: (tc - 1.3333333333333333) * 1000000000.0)\n"
         "Pr[<=3](<> P.A && y > 1.3334)\n"},
        {"union_guard_diff.xta", "union_guard_diff_twin.xta",
         "E[<=2; 10](max: tc)\nE[<=2; 10](max: (tc - 0.3333333333333333) * 1000000000.0)\n"
         "Pr[<=2](<> P.A && y > 0.3334)\n"},
        {"union_guard_plain.xta", "union_guard_plain_twin.xta", "E[<=3; 200](max: tc)\n"},
    };
    for (const auto& [written, twin, queries] : fixtures) {
        SCOPED_TRACE(written);
        const RunResult w = runEnding(modelArguments(written, queries, {"-r", "1", "-E", "0.3"}));
        const RunResult t = runEnding(modelArguments(twin, queries, {"-r", "1", "-E", "0.3"}));
        EXPECT_EQ(t.status, 0) << t.err;
        EXPECT_EQ(w.status, t.status) << w.err;
        EXPECT_EQ(w.out, t.out);
        EXPECT_EQ(w.err, t.err);
    }
    const RunResult exact = runEnding(modelArguments("union_guard.xta", fixtures[0][2], {"-r", "1", "-E", "0.3"}));
    EXPECT_NE(exact.out.find("E(max) = 1.33333\n"), std::string::npos) << exact.out;
    EXPECT_NE(exact.out.find("E(max) = 0\n"), std::string::npos) << exact.out;
    EXPECT_EQ(estimates(exact.out), (std::vector<std::pair<double, double>>{{0, 0.161098}})) << exact.out;

    const std::pair<const char*, const char*> guards[] = {
        {"x >= 25.0 || h > 3", "x >= 25 || h > 3"},
        {"h > 3 || x > 24.0", "h > 3 || x > 24"},
        {"!(x < 25.0) || h > 3", "!(x < 25) || h > 3"},
        {"x - y >= 1.0 || h > 3", "x - y >= 1 || h > 3"},
        {"(x >= 25.0 && h == 0) || h > 3", "(x >= 25 && h == 0) || h > 3"},
        {"x + 3e9 >= 3e9 + 25 || h > 3", "x >= 25 || h > 3"},
        {"x >= 25.5 || h > 3", "x >= 25.5 || h > 3"},
        // Unions of clock bounds, refused as guards.
        {"x > 3.0 || y == 6.0", "x > 3 || y == 6"},
        {"x >= 25.0 || x <= 1.0", "x >= 25 || x <= 1"},
    };
    const char* queries = "Pr[<=100](<> P.B && x < 25)\nE[<=100; 20](max: x)\nE<> P.B\n";
    for (const auto& [written, twin] : guards) {
        SCOPED_TRACE(written);
        for (const bool urgent : {false, true}) {
            SCOPED_TRACE(urgent ? "urgent" : "not urgent");
            expectTwins(passage("x <= 30", written, urgent), passage("x <= 30", twin, urgent), queries);
        }
    }
    // Invariants: a union is no invariant, however its numbers are written.
    expectTwins(passage("x <= 30.0 || h > 3", "x >= 25"), passage("x <= 30 || h > 3", "x >= 25"), queries);
}

// The numbers of a clock bound whose sum is not whole are added up at its limit, as whole ones are:
// x - 2.5 <= 0 is x <= 2.5, an invariant that bounds the delay. So every writing answers as the
// bound with its limit alone, in an invariant, a guard (urgent or not), a goal and a symbolic query
// (refused there as a limit that is not whole is), in every order and sign; a limit that is a
// value takes the sum (x - 0.5 <= h + 2 is x <= h + 2.5).
TEST_F(ExactLimitsRun, NumbersThatAreNotWholeAreAddedAtTheLimit)
{
    const RunResult fixed =
        runEnding(modelArguments("inv_clock_side_half.xta", "Pr[<=10](<> P.B)\n", {"-r", "1", "-E", "0.3"}));
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_EQ(estimates(fixed.out), (std::vector<std::pair<double, double>>{{0.838902, 1}})) << fixed.out;

    const std::pair<const char*, const char*> invariants[] = {
        {"x - 2.5 <= 0", "x <= 2.5"},
        {"x + 2.5 <= 5", "x <= 2.5"},
        {"2.5 + x <= 5", "x <= 2.5"},
        {"x + 0.5 <= 3", "x <= 2.5"},
        {"x - 2.5 < 0", "x < 2.5"},
        {"-2.5 + x <= 0", "x <= 2.5"},
        {"x + 0.5 - 1 <= 2", "x <= 2.5"},
        {"x + 1.0 <= 3.5", "x <= 2.5"},
        {"x - 0.5 <= h + 2", "x <= h + 2.5"},
        {"x - 2.5 <= -(h - 0)", "x <= 2.5 - h"},
        // A number first under >= compares numbers, as 2.5 >= x does.
        {"0 >= x - 2.5", "2.5 >= x"},
    };
    const char* queries = "Pr[<=10](<> P.B)\nE[<=10; 50](max: x)\nE<> P.B\n";
    for (const auto& [written, twin] : invariants) {
        SCOPED_TRACE(written);
        expectTwins(passage(written, "x >= 2"), passage(twin, "x >= 2"), queries);
    }
    const std::pair<const char*, const char*> guards[] = {
        {"x - 2.5 >= 0", "x >= 2.5"},
        {"x + 0.5 > 3", "x > 2.5"},
        {"2.5 + x >= 5", "x >= 2.5"},
        {"x - 2.5 <= 0", "x <= 2.5"},
        {"x - 0.5 >= h + 2", "x >= h + 2.5"},
        {"x - 2.5 >= 0 && h == 0", "x >= 2.5 && h == 0"},
    };
    for (const auto& [written, twin] : guards) {
        SCOPED_TRACE(written);
        for (const bool urgent : {false, true}) {
            SCOPED_TRACE(urgent ? "urgent" : "not urgent");
            expectTwins(passage("x <= 5", written, urgent), passage("x <= 5", twin, urgent),
                        "Pr[<=10](<> P.B)\nE[<=10; 50](max: x)\nE<> P.B\n");
        }
    }
    const std::pair<const char*, const char*> goals[] = {
        {"Pr[<=20](<> P.A && x - 2.5 >= 0 && x <= 2.6)", "Pr[<=20](<> P.A && x >= 2.5 && x <= 2.6)"},
        {"Pr[<=20](<> P.A && 0.5 + x > 3 && x < 2.6)", "Pr[<=20](<> P.A && x > 2.5 && x < 2.6)"},
        {"Pr[<=20]([] x + 1.5 <= 12)", "Pr[<=20]([] x <= 10.5)"},
        {"simulate 5 [<=20] {x} : x - 2.5 >= 0 && x <= 2.6", "simulate 5 [<=20] {x} : x >= 2.5 && x <= 2.6"},
    };
    for (const auto& [written, twin] : goals) {
        SCOPED_TRACE(written);
        expectQueryTwins("lin_goal.xta", written, twin);
    }
    const RunResult symbolic = runEnding(modelArguments("lin_goal.xta", "E<> x - 2.5 >= 0\nE<> P.B\n"));
    const RunResult symbolicTwin = runEnding(modelArguments("lin_goal.xta", "E<> x >= 2.5\nE<> P.B\n"));
    EXPECT_EQ(symbolic.out, symbolicTwin.out);
    EXPECT_EQ(symbolic.err, symbolicTwin.err);
    EXPECT_EQ(symbolicTwin.err,
              "m.q:1: [error] The value of clock 'x' is read as a number, which symbolic checks do not support.\n");
    // Met in every run, where x reaches 2.5.
    const RunResult goal = runEnding(
        modelArguments("lin_goal.xta", "Pr[<=20](<> P.A && x - 2.5 >= 0 && x <= 2.6)\n", {"-r", "1", "-E", "0.3"}));
    EXPECT_EQ(estimates(goal.out), (std::vector<std::pair<double, double>>{{0.838902, 1}})) << goal.out;
}

// A clock limit that is no finite number (a computation that overflows to infinity, a power of 0
// with a negative exponent, a double variable holding one) bounds nothing: it is refused at its
// line as out of range where it is known when the model is compiled, or it stops the runs that
// meet it with that error; never an answer, and status 1.
TEST_F(ExactLimitsRun, LimitsThatAreNoNumberAreNeverAnswered)
{
    struct Case
    {
        const char* name;
        const char* invariant;
        bool compiled;
    };
    const Case cases[] = {
        {"an overflow", "x <= exp(1000.0)", true},
        {"a power", "x <= pow(0.0, -1.0)", true},
        {"a named constant", "x <= big", true},
        {"a variable", "x <= dbig", false},
        {"a sum of terms", "x + 0.0 <= exp(1000.0)", true},
        {"a difference of clocks", "x - y <= exp(1000.0) && x <= 20", true},
        {"a sum of a number and an overflow", "x <= 5 + exp(1000.0)", true},
        {"not a number", "x <= dbig - dbig", false},
        {"strict", "x < dbig", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file("m.xta", std::string("clock x, y; const double big = exp(1000.0); double dbig = exp(1000.0);\n"
                                  "process P() { state A { ") +
                          c.invariant + " }, B; init A; trans A -> B { guard x >= 10; }; }\nsystem P;\n");
        file("m.q", "Pr[<=40](<> P.B)\nE[<=40; 10](max: x)\nsimulate 1 [<=40] {x}\n");
        const RunResult r = runEnding({"-q", "-s", "-r", "1", "m.xta", "m.q"});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.out.find("Formula is"), std::string::npos) << r.out;
        if (c.compiled) {
            EXPECT_EQ(r.err, "m.xta:2: [error] Out of range clock constraint.\n");
        } else {
            EXPECT_EQ(r.err, "m.xta:2: [error] Out of range clock constraint.\nm.xta:2: [error] Out of range clock "
                             "constraint.\nm.xta:2: [error] Out of range clock constraint.\n");
        }
    }
    // A bound on a sum of clocks over spawned processes, known when compiled or not.
    for (const char* limit : {"exp(1000.0)", "dbig"}) {
        SCOPED_TRACE(limit);
        file("m.xta", std::string("dynamic W();\nclock x; double dbig = exp(1000.0);\n"
                                  "process W() { clock y; state A; init A; }\n"
                                  "process P() { state A { x <= 1 }, B { (sum (w : W) w.y) <= ") +
                          limit + " }, C; init A;\n"
                                  "  trans A -> B { guard x >= 1; assign spawn W(); }, B -> C { guard x >= 20; }; }\n"
                                  "system P;\n");
        file("m.q", "Pr[<=40](<> P.C)\n");
        const RunResult r = runEnding({"-q", "-s", "-r", "1", "m.xta", "m.q"});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.out.find("Formula is"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "m.xta:4: [error] Out of range clock constraint.\n");
    }
}
