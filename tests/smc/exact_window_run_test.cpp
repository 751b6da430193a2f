// Whole random runs whose goals, guards and invariants hold on exact sets of delays: strict ends
// at their limit, unions inside conjunctions, parts that evaluation would not read yet, ends that
// meet, clock values read as numbers and fractional bounds. Every form of one condition, run alone
// from the same seed, makes the very runs its plainest form makes.

#include <regex>
#include <string>
#include <vector>

#include "driver/program_runner.h"

namespace {

class ExactWindowRun : public ProgramTest
{
protected:
    // One query on the model fixture, from seed 1.
    RunResult check(const std::string& model, const std::string& query, const std::vector<std::string>& options = {})
    {
        std::vector<std::string> all = {"-r", "1"};
        all.insert(all.end(), options.begin(), options.end());
        return run(modelArguments(model, query + "\n", all));
    }
};

// The probability interval of the first estimate in the output; {-1, -1} without one.
std::pair<double, double> interval(const std::string& out)
{
    static const std::regex pattern(R"(Pr\([^)]*\) in \[([0-9.e-]+),([0-9.e-]+)\])");
    std::smatch m;
    if (!std::regex_search(out, m, pattern)) {
        return {-1, -1};
    }
    return {std::stod(m[1]), std::stod(m[2])};
}

}  // namespace

// Goals: each form of a condition, with or without a union, makes the runs of the first form, and
// the probability is the one worked out by hand.
TEST_F(ExactWindowRun, EveryFormOfAGoalMakesTheRunsOfItsPlainestForm)
{
    struct Case
    {
        const char* name;
        const char* model;
        std::vector<std::string> goals;
        double probability;
        const char* reached;  // where every successful run meets the goal, when it is one moment
    };
    const Case cases[] = {
        {"strict lower bound at its limit from the start", "smc_window_strict_zero.xta",
         {"P.A && x > 0", "P.A && (x > 0 || x > 100)", "P.A && !(x <= 0 && x <= 100)", "P.A && (x > 100 || x > 0)"},
         1.0, nullptr},
        {"strict lower bound reached while another process moves", "smc_window_strict_at_limit.xta",
         {"P.A && x > 3", "P.A && (x > 3 || x >= 100)", "P.A && (x >= 100 || x > 3)", "P.A && !(x <= 3 && x < 100)",
          "P.A && (x > 3 || x > 100)"},
         0.7, nullptr},
        {"strict lower bound on a clock just reset", "smc_window_strict_after_reset.xta",
         {"P.A && x >= 2 && c[1] > 0 && c[1] < 1", "P.A && x >= 2 && exists (i : int[0,1]) (c[i] > 0 && c[i] < 1)",
          "P.A && x >= 2 && (c[1] > 0 && c[1] < 1 || x > 100)"},
         0.8, nullptr},
        {"strict lower bound on a process just spawned", "smc_window_strict_dyn_goal.xta",
         {"P.A && exists (w : W) (w.y > 0)", "P.A && !forall (w : W) (w.y <= 0)",
          "P.A && (exists (w : W) (w.y > 0) || x > 100)", "P.A && exists (w : W) (w.y > 0 || w.y > 100)"},
         0.9, nullptr},
        {"a union inside a conjunction inside a union", "smc_window_strict_zero.xta",
         {"P.A && x >= 5", "P.A && (x <= 2 || x >= 5) && x >= 4", "P.A && ((x <= 2 || x >= 5) && x >= 4 || x >= 100)",
          "P.A && (x >= 4 && (x <= 2 || x >= 5) || x >= 100)"},
         0.5, nullptr},
        {"a part read only once a transition brings its index into range", "smc_window_index_guarded.xta",
         {"P.A && x >= 5", "P.A && (x >= 5 && y >= 0 && a[n] == 1 || x >= 100)",
          "P.A && (x >= 5 && (y >= 0 && a[n] == 1) || x >= 100)", "P.A && (x >= 5 && (a[n] == 1 && y >= 0) || x >= 100)",
          "P.A && (x >= 5 && (a[n] == 1 || y >= 100) || x >= 100)"},
         0.5, nullptr},
        {"clock values read as numbers", "smc_window_clock_value_data.xta",
         {"P.A && x >= 8", "P.A && x >= 8 && y * 1.0 > 2.5", "P.A && (x >= 8 && y * 1.0 > 2.5 || x >= 100)",
          "P.A && x >= 8 && late()", "P.A && (x >= 8 && late() || x >= 100)"},
         0.2, nullptr},
        {"a clock against a fractional number", "smc_window_fractional_goal2.xta",
         {"x >= 2.5", "x >= dv", "x >= 2.5 || x >= 3", "x >= 2.5 && x >= 2", "x >= 30 || x >= 2.5", "!(x < 2.5)"},
         1.0, "Values in [2.5,2.5]"},
        {"a clock against a fractional number late in the run", "smc_window_fractional_goal2.xta",
         {"x >= 19.5", "x > 19 && x >= 19.5", "x >= 19.5 || x >= 30"}, 1.0, "Values in [19.5,19.5]"},
        {"a clock against a named fractional number", "smc_window_named_limit.xta",
         {"x >= 2.5", "x >= L", "x >= -(-2.5)", "x >= -(-L)", "x >= L + 0.0", "x >= 2 * H", "!(x < L)", "x >= dv",
          "P.B && x >= L || x >= 30"},
         1.0, "Values in [2.5,2.5]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string first;
        for (const std::string& goal : c.goals) {
            SCOPED_TRACE(goal);
            const RunResult r = check(c.model, "Pr[<=20](<> " + goal + ")");
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            const auto [low, high] = interval(r.out);
            EXPECT_LE(low, c.probability) << r.out;
            EXPECT_GE(high, c.probability) << r.out;
            if (c.reached != nullptr) {
                EXPECT_NE(r.out.find(c.reached), std::string::npos) << r.out;
            }
            if (first.empty()) {
                first = r.out;
            } else {
                EXPECT_EQ(r.out, first);
            }
        }
    }
}

// The negation of a goal under [] agrees with the goal: never where the goal is always met.
TEST_F(ExactWindowRun, AnAlwaysQueryAgreesWithTheGoalItNegates)
{
    struct Case
    {
        const char* model;
        const char* query;
        double probability;
    };
    const Case cases[] = {
        {"smc_window_strict_zero.xta", "Pr[<=20]([] !(P.A && x > 0))", 0.0},
        {"smc_window_strict_zero.xta", "Pr[<=20]([] !(P.A && (x > 0 || x > 100)))", 0.0},
        {"smc_window_strict_zero.xta", "Pr[<=20]([] P.B || (x <= 0 && x <= 100))", 0.0},
        {"smc_window_strict_dyn_goal.xta", "Pr[<=20]([] P.B || forall (w : W) (w.y <= 0))", 0.1},
        {"smc_window_fractional_goal2.xta", "Pr[<=20]([] x < 2.5)", 0.0},
        {"smc_window_fractional_goal2.xta", "Pr[<=20]([] x < dv || x < 2)", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const RunResult r = check(c.model, c.query);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto [low, high] = interval(r.out);
        EXPECT_LE(low, c.probability) << r.out;
        EXPECT_GE(high, c.probability) << r.out;
    }
}

// A simulation's filter, and a quantifier whose later instances a plain evaluation never reads.
TEST_F(ExactWindowRun, FiltersAcceptAndUnreadPartsRaiseNothing)
{
    for (const char* filter : {"P.A && x > 0", "P.A && (x > 0 || x > 100)", "P.A && !(x <= 0 && x <= 100)"}) {
        SCOPED_TRACE(filter);
        const RunResult r = check("smc_window_strict_zero.xta", std::string("simulate 200 [<=20] { x } : ") + filter);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("found 200 accepting runs"), std::string::npos) << r.out;
    }
    // W(5)'s a[5] is out of range, but W(0) before it fails its clock part until time 51.
    for (const char* goal : {"P.A && x >= 2 && forall (w : W) (a[w.d] == 1 && w.y >= 50)",
                             "P.A && x >= 2 && (forall (w : W) (a[w.d] == 1 && w.y >= 50) || x >= 100)",
                             "P.A && x >= 2 && !exists (w : W) (a[w.d] != 1 || w.y < 50)"}) {
        SCOPED_TRACE(goal);
        const RunResult r = check("smc_window_index_forall.xta", std::string("Pr[<=20](<> ") + goal + ")");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err.find("out of range"), std::string::npos) << r.err;
        EXPECT_EQ(interval(r.out).first, 0.0) << r.out;
    }
}

// Invariants and guards over spawned processes, in the forms a model may take: the stay ends
// where the worked-out answer says, with no gap where parts hand over and no time-lock.
TEST_F(ExactWindowRun, InvariantsAndGuardsOfEveryFormGiveTheWorkedOutStay)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> models;
        const char* query;
        double expected;
        double tolerance;
    };
    const Case cases[] = {
        {"parts that hand over at one moment",
         {"smc_window_handover.xta", "smc_window_handover_nf.xta", "smc_window_handover_le.xta",
          "smc_window_handover_swapped.xta"},
         "E[<=20; 2000](max: tc)", 4.5, 0.1},
        {"a strict end meeting a non-strict one",
         {"smc_window_gap_inv.xta", "smc_window_gap_inv_lt_ge.xta", "smc_window_gap_inv_not_forall.xta",
          "smc_window_gap_inv_le_ge.xta"},
         "E[<=20; 2000](max: tc)", 5.5, 0.2},
        {"a union inside a conjunction in a guard",
         {"smc_window_nested_guard_plain.xta", "smc_window_nested_guard_forall.xta", "smc_window_nested_guard_exists.xta"},
         "E[<=20; 2000](max: t)", 8.0, 0.15},
        {"an urgent send enabled just after a spawn",
         {"smc_window_strict_urgent_exists.xta", "smc_window_strict_urgent_not_forall.xta",
          "smc_window_strict_urgent_forall.xta"},
         "E[<=20; 100](max: t)", 1.0, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& model : c.models) {
            SCOPED_TRACE(model);
            const RunResult r = check(model, c.query);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            const Expectation e = expectation(r.out);
            ASSERT_TRUE(e.found) << r.out;
            EXPECT_NEAR(e.value, c.expected, c.tolerance) << r.out;
        }
    }
    // The handover leaves no gap: P may stay past 4 (Pr 2/3).
    const RunResult r = check("smc_window_handover.xta", "Pr[<=20](<> P.C && tc > 4)");
    const auto [low, high] = interval(r.out);
    EXPECT_LE(low, 2.0 / 3) << r.out;
    EXPECT_GE(high, 2.0 / 3) << r.out;
    // The guard (y <= 2 || y >= 5) && y >= 4 is y >= 5: never before 6.
    for (const char* model : {"smc_window_nested_guard_plain.xta", "smc_window_nested_guard_exists.xta"}) {
        SCOPED_TRACE(model);
        EXPECT_EQ(interval(check(model, "Pr[<=20](<> P.B && t < 6)").out).first, 0.0);
    }
}

// A condition that reads a clock only as a number, with no clock constraint beside it to say when
// it may change: the run tests it where each delay ends, not taking it for data that waiting
// cannot change. P stays in A up to a time uniform in [0, 10]: the goal is met at the end of the
// stay in 3/4 of the runs and the always-form fails in as many; the time limit of the runs, the
// other process's clock, does not make the goal met.
TEST_F(ExactWindowRun, AConditionOnClockValuesAloneIsMetWhenItBecomesTrue)
{
    struct Case
    {
        const char* query;
        double probability;
    };
    const Case cases[] = {
        {"Pr[<=20](<> P.A && y * 1.0 > 2.5)", 0.75},
        {"Pr[<=20](<> P.A && late())", 0.75},
        {"Pr[<=20](<> P.A && (late() || x > 100))", 0.75},
        {"Pr[<=20]([] !(P.A && y * 1.0 > 2.5))", 0.25},
        {"Pr[<=20](<> P.A && y * 1.0 > 12.5)", 0.0},
        {"Pr[<=2](<> P.A && y * 1.0 > 2.5)", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const RunResult r = check("smc_window_clock_value_data.xta", c.query, {"-E", "0.02"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto [low, high] = interval(r.out);
        EXPECT_LE(low, c.probability) << r.out;
        EXPECT_GE(high, c.probability) << r.out;
    }
    // Met where P's stay ends, past 2.5.
    const RunResult r = check("smc_window_clock_value_data.xta", "Pr[<=20](<> P.A && y * 1.0 > 2.5)");
    static const std::regex values(R"(Values in \[([0-9.e-]+),([0-9.e-]+)\])");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, values)) << r.out;
    EXPECT_GT(std::stod(m[1]), 2.5) << r.out;
    EXPECT_LT(std::stod(m[1]), 3.0) << r.out;
    EXPECT_GT(std::stod(m[2]), 9.5) << r.out;
    EXPECT_LE(std::stod(m[2]), 10.0) << r.out;
}
