// Whole random runs on one reading of time: the run's time bound, goals, guards, invariants and
// compiled comparisons read every clock on its exact line with the same rule. A goal past the
// bound never counts at any magnitude, a strict invariant before its edge's guard is time-locked at
// every magnitude and rate, a bound and its negation never hold at once, a clock set from a clock
// keeps its distance to it, a rate change keeps a clock's line, a sum of clocks is one sum in any
// order, a guard reads a difference as a goal does, processes due at one moment tie, a limit met next
// to a power of two is met at the moment nearest to it, a clock that starts a new line where it met
// a limit starts from the limit, a state entered by a transition is tested with the rates of its new
// locations, a guard on a linear expression with a sum over spawned processes opens at its exact
// moment, a line started where bounds meet is exact in every system, bounds on clocks and on sums
// met at one moment hold there together, fine steps after a reset stay on the moments they
// name, and a bound on a sum of the model's clocks opens and closes at its exact moment.

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "driver/program_runner.h"

namespace {

class OneReading : public ProgramTest
{
protected:
    RunResult checkFixture(const std::string& model, const std::string& queries,
                           const std::vector<std::string>& options = {})
    {
        std::vector<std::string> all = {"-r", "1", "-E", "0.3"};
        all.insert(all.end(), options.begin(), options.end());
        return run(modelArguments(model, queries, all));
    }
    RunResult check(const std::string& model, const std::string& queries, const std::vector<std::string>& options = {})
    {
        file("m.xta", model);
        file("m.q", queries);
        std::vector<std::string> args = {"-q", "-s", "-r", "1", "-E", "0.3"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("m.xta");
        args.push_back("m.q");
        return run(args);
    }
};

// The probability intervals of the estimates in the output, in order.
std::vector<std::pair<double, double>> intervals(const std::string& out)
{
    static const std::regex pattern(R"(Pr\([^)]*\) in \[([0-9.e+-]+),([0-9.e+-]+)\])");
    std::vector<std::pair<double, double>> found;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), pattern); it != std::sregex_iterator(); ++it) {
        found.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    }
    return found;
}

// Met in every run ('1'), in none ('0').
bool matches(const std::pair<double, double>& i, char expected)
{
    return expected == '1' ? i.second == 1.0 && i.first > 0.8 : i.first == 0.0 && i.second < 0.2;
}

TEST_F(OneReading, EveryEstimateIsTheExactAnswer)
{
    const char* const retimeQueries = "Pr[<=40](<> P.R && x - y > 1.5)\nPr[<=40](<> P.R && x - y < 1.5)\n"
                                      "Pr[<=40](<> x - y > 1.5)\nPr[<=40](<> x - y < 1.5)\nPr[<=40](<> P.R)\n";
    struct Case
    {
        const char* name;
        const char* model;
        const char* queries;
        std::vector<std::string> options;
        const char* answers;  // per estimate: '1' met in every run, '0' in none
    };
    const Case cases[] = {
        // x equals the run's time: within a bound, x > bound never holds and x <= bound always.
        {"a goal just past the time bound, at 2^24 and beyond", "smc_time_bound_after.xta",
         "Pr[<=16777216](<> x > 16777216)\nPr[<=16777216]([] x <= 16777216)\nPr[<=1000000](<> x > 1000000)\n"
         "Pr[<=268435456](<> x > 268435456)\nPr[<=1073741822](<> x > 1073741822)\n"
         "Pr[<=1073741822]([] x <= 1073741822)\n",
         {},
         "010001"},
        {"an urgent guard just past the time bound", "smc_time_bound_after_urgent.xta", "Pr[<=268435466](<> Q.G)\n",
         {},
         "0"},
        {"a bound and its negation at rate 7", "smc_time_contra_rate.xta",
         "Pr[<=6](<> P.A && y >= 0.25 && y < 0.25)\nPr[<=6](<> P.A && y == 0.25 && y != 0.25)\n", {}, "00"},
        {"clocks at rates 7 and 3.5 meeting their bounds at one instant", "smc_time_meet_rates.xta",
         "Pr[<=6](<> P.A && y >= 0.25 && z < 0.125)\nPr[<=6](<> P.A && z >= 0.125 && y < 0.25)\n"
         "Pr[<=6](<> P.A && y >= 0.25 && z <= 0.125)\nPr[<=6](<> P.A && y >= 1 && z < 0.5)\n"
         "Pr[<=6](<> P.A && y >= 3 && x < 0.42857142857142855)\nPr[<=6](<> P.A && y >= 3 && x < 0.4285714285714285)\n",
         {},
         "001000"},
        {"a difference that stands a little below a bound", "smc_time_near_diff_tiny.xta",
         "Pr[<=20](<> P.B && x - y >= 1)\nPr[<=20](<> P.B && x - y < 1)\nPr[<=20](<> P.B && x - y >= 1 && x - y < 1)\n",
         {},
         "100"},
        {"a clock a step of 1e9 past a whole limit", "smc_time_res_tol.xta",
         "Pr[<=1000000005](<> P.B)\nPr[<=1000000005](<> Q.S3 && x > 1)\n", {}, "01"},
        {"a clock set from a clock plus a number", "smc_time_copy_plus.xta",
         "Pr[<=40](<> P.D && y - x > 1)\nPr[<=40](<> P.D && y - x < 1)\n", {}, "00"},
        {"clocks set from a clock's value", "smc_time_copy_value.xta",
         "Pr[<=40](<> P.D && x > y)\nPr[<=40](<> P.D && x < y)\nPr[<=40](<> P.D && x > z)\n"
         "Pr[<=40](<> P.D && x < z)\nPr[<=40](<> P.D && x - y != 0)\n",
         {},
         "00000"},
        {"a clock at rate 0.1 beside a stopwatch", "smc_time_diff_stopwatch.xta",
         "Pr[<=10](<> x > 1)\nPr[<=10](<> x - y > 1)\nPr[<=10](<> x >= 1)\nPr[<=10](<> x - y >= 1)\n", {}, "0011"},
        {"two clocks that change their rate together", "smc_time_retime_diff.xta", retimeQueries, {}, "00011"},
        {"the same without the rate", "smc_time_retime_diff_twin.xta", retimeQueries, {}, "00011"},
        {"a rate change at 2^28", "smc_time_retime_big.xta",
         "Pr[<=268435506]([] (P.C imply y - x == 0.1))\nPr[<=268435506](<> P.C && y - x > 0.10000001)\n"
         "Pr[<=268435506](<> P.B && (y - x < 0.1 || y - x > 0.1))\n",
         {},
         "100"},
        {"a clock stopped at 2^28", "smc_time_stop_big.xta",
         "Pr[<=268435506](<> P.A && t > 5 && (x - t < 0.1 || x - t > 0.1))\n"
         "Pr[<=268435506](<> P.B && (x < 268435456 || x > 268435456))\n"
         "Pr[<=268435506](<> P.C && (x - t < -9.9 || x - t > -9.9))\nPr[<=268435506](<> P.C && x - t > -9.89999999)\n"
         "Pr[<=268435506]([] (P.C imply x - t == -9.9))\n",
         {},
         "01001"},
        {"a sum of clocks written in any order", "smc_time_sum_order.xta",
         "Pr[<=101]([] (P.A4 imply (sum (w : W) w.y) - x - x - x == -6))\n"
         "Pr[<=101]([] (P.A4 imply -x - x - x + (sum (w : W) w.y) == -6))\n"
         "Pr[<=101](<> P.A4 && (sum (w : W) w.y) - x - x - x < -6.00000000000001)\n",
         {"-D", "0.01"},
         "110"},
        {"terms after a sum over spawned processes", "smc_time_sum_first.xta",
         "Pr[<=10](<> (sum (w : W) w.y) >= 3)\nPr[<=10](<> (sum (w : W) w.y) + x >= 7)\n"
         "Pr[<=10](<> (sum (w : W) w.y) + x + x >= 11)\nPr[<=10](<> (sum (w : W) w.y) - x + x >= 3)\n"
         "Pr[<=10](<> (sum (w : W) w.y) + x - x >= 3)\nPr[<=10](<> x - x + (sum (w : W) w.y) >= 3)\n"
         "Pr[<=10](<> (sum (w : W) w.y) - x - x + x + x >= 3)\nPr[<=10]([] (sum (w : W) w.y) - x + x <= 9)\n"
         "Pr[<=10]([] (sum (w : W) w.y) - x + x < 1)\n",
         {},
         "111111110"},
        {"terms after a sum at rate 3", "smc_time_sum_first_rate.xta",
         "Pr[<=20](<> (sum (w : W) w.y) - x == 7)\nPr[<=20](<> -x + (sum (w : W) w.y) == 7)\n"
         "Pr[<=20](<> (sum (w : W) w.y) - x - x + x == 7)\nPr[<=20](<> x - (sum (w : W) w.y) == -7)\n"
         "Pr[<=20](<> (sum (w : W) w.y) == 12)\nPr[<=20](<> (sum (w : W) w.y) + x == 17)\n"
         "Pr[<=20](<> x + (sum (w : W) w.y) == 17)\nPr[<=20](<> exists (w : W) (w.y - x == 7))\n"
         "Pr[<=20](<> exists (w : W) (x - w.y == -7))\n",
         {},
         "111111111"},
        {"an invariant on a sum before a clock, and its twin", "smc_time_sum_first_inv.xta",
         "Pr[<=10](<> P.B && x > 4)\nPr[<=10](<> P.C)\n", {}, "01"},
        {"the twin of that invariant", "smc_time_sum_first_inv_twin.xta",
         "Pr[<=10](<> P.B && x > 4)\nPr[<=10](<> P.C)\n", {}, "01"},
        {"a guard on a difference two roundings off its bound", "smc_time_slack_guard.xta",
         "Pr[<=1500010](<> P.G)\nPr[<=1500010](<> P.C && x - y >= 2.0000000007)\n", {"-D", "1"}, "00"},
        {"a guard on a difference just below its bound", "smc_time_near_diff_guard.xta",
         "Pr[<=200000010](<> P.G)\nPr[<=200000010](<> P.E)\nPr[<=200000010](<> P.C && x - y >= 1)\n", {"-D", "1"},
         "010"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = checkFixture(c.model, c.queries, c.options);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto pr = intervals(r.out);
        ASSERT_EQ(pr.size(), std::string(c.answers).size()) << r.out;
        for (size_t k = 0; k < pr.size(); ++k) {
            EXPECT_TRUE(matches(pr[k], c.answers[k])) << "estimate " << k + 1 << "\n" << r.out;
        }
    }
}

// A clock that meets the limit of a non-strict bound where a double cannot name the moment (rate 3
// from a whole moment: at K + 2/3) and starts a new line there reads the limit itself, so clocks
// started there keep their exact distance to it: y - z = 2 with z reset there, and y meets 6 exactly
// where z meets 4. At every magnitude, the limit in a guard (urgent or not), in an invariant or of a
// difference, the later bound in a guard, an invariant or a goal, rates above and below 1 and
// negative, a stop; other clocks read what they read at the exact meeting (u at rate 1.5: 1; w = y +
// 1: 3). A strict bound is met just past its limit, which no clock reads. Lines started at several
// such meetings stay exact together, whichever bound of whichever process is met there, however
// many, and a meeting within the tolerance of the moment a step starts at is where lines start.
TEST_F(OneReading, AClockStartsItsNewLineAtTheLimitItMet)
{
    struct Case
    {
        const char* name;
        const char* model;
        const char* queries;
        const char* answers;  // per estimate: '1' met in every run, '0' in none
    };
    const Case cases[] = {
        {"guard and invariant at 1000", "rate_carry.xta", "Pr[<=1010](<> P.L3)\n", "1"},
        {"at 1e6", "rate_carry_1e6.xta", "Pr[<=1000010](<> P.L3)\n", "1"},
        {"at 1e9", "rate_carry_1e9.xta", "Pr[<=1000000010](<> P.L3)\n", "1"},
        {"in a short run", "rate_carry_short.xta", "Pr[<=11](<> P.L3)\n", "1"},
        {"an urgent guard alone", "rate_carry_urgent.xta", "Pr[<=1010](<> P.L3)\n", "1"},
        {"an invariant, the guard on another clock", "rate_carry_inv.xta", "Pr[<=1010](<> P.L3)\n", "1"},
        {"the later bound in a goal", "rate_carry_goal.xta",
         "Pr[<=1010](<> P.L2 && y >= 6)\nPr[<=1010](<> P.L2 && y > 6)\nPr[<=1010](<> P.L3)\n", "101"},
        {"a negative rate", "rate_carry_neg.xta", "Pr[<=1010](<> P.L3)\n", "1"},
        {"a stop", "rate_carry_stop.xta", "Pr[<=1010](<> P.L3)\nPr[<=1010](<> P.L2 && (y < 2 || y > 2))\n", "10"},
        {"a difference with a clock that stands still", "rate_carry_diff.xta", "Pr[<=1010](<> P.L3)\n", "1"},
        {"a difference of moving clocks", "rate_carry_diff_moving.xta",
         "Pr[<=1010](<> P.L3)\nPr[<=1010](<> P.L2 && (y - x < 2 || y - x > 2))\n", "10"},
        {"clocks read at the exact meeting", "rate_carry_others.xta", "Pr[<=1010](<> P.L3)\n", "1"},
        {"a rate below 1", "rate_carry_slow.xta", "Pr[<=215](<> P.L3)\n", "1"},
        {"a strict urgent guard", "rate_carry_strict.xta", "Pr[<=1010](<> P.L3)\n", "1"},
        {"a clock started at one meeting and turned at another", "rate_carry_mixed.xta", "Pr[<=1005](<> P.END)\n",
         "1"},
        {"the same with the joint limit at no double", "rate_carry_mixed_between.xta", "Pr[<=1005](<> P.END)\n", "1"},
        {"another process meeting its limit at the same moment", "rate_carry_tie_other.xta",
         "Pr[<=1005](<> P1.END)\n", "1"},
        {"the same, the processes the other way round", "rate_carry_tie_other_swapped.xta",
         "Pr[<=1005](<> P1.END)\n", "1"},
        {"four bounds of another process at the same moment", "rate_carry_cap4.xta", "Pr[<=100000005](<> P.END)\n",
         "1"},
        {"a meeting within the tolerance of the moment 0", "rate_carry_fast.xta",
         "Pr[<=20](<> P.L3)\nPr[<=20](<> P.L3 && z < 4)\n", "10"},
        {"a meeting within the tolerance of the moment 1000", "rate_carry_fast_1000.xta",
         "Pr[<=1020](<> P.L3)\nPr[<=1020](<> P.L3 && z < 4)\n", "10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = checkFixture(c.model, c.queries);
        const auto pr = intervals(r.out);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        if (r.status != 0 || pr.size() != std::string(c.answers).size()) {
            ADD_FAILURE() << "no estimate for every query\n" << r.out;
            continue;
        }
        for (size_t k = 0; k < pr.size(); ++k) {
            EXPECT_TRUE(matches(pr[k], c.answers[k])) << "estimate " << k + 1 << "\n" << r.out;
        }
    }
    // An exit at exactly 1001.5, after clocks of two processes turned at meetings no double names,
    // and whatever the seed: the moment recorded there is 1001.5 itself.
    for (const char* seed : {"1", "5"}) {
        SCOPED_TRACE(std::string("seed ") + seed);
        const RunResult r = run(modelArguments("rate_carry_late_exit.xta",
                                               "E[<=1004; 2](max: (te1[3] - 1001.5) * 1000000000.0)\n",
                                               {"-r", seed}));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(expectedMaxima(r.out), std::vector<double>{0.0}) << r.out;
    }
}

// A clock set where bounds meet at a moment no double names starts its line at that exact moment in
// every system, also where no transition changes a rate and at rate 1: read later in a difference
// with a clock at another rate, beside a bound on itself, in a goal, in another process that a
// broadcast resets there, in a process spawned there and in a sum over spawned processes, it meets
// the limits exact arithmetic gives. A process elsewhere that changes a rate changes nothing.
TEST_F(OneReading, ALineStartedWhereBoundsMeetIsExactInEverySystem)
{
    struct Case
    {
        const char* name;
        const char* model;
        const char* queries;
    };
    const Case cases[] = {
        {"a difference guard", "meet_reset_constant_rates.xta", "Pr[<=1005](<> P.END)\n"},
        {"the same beside a process that changes a rate", "meet_reset_other_changes_rate.xta",
         "Pr[<=1005](<> P.END)\n"},
        {"a difference at 1e6", "meet_reset_y_minus_x.xta", "Pr[<=1000007](<> P.END)\n"},
        {"a bound and a difference", "meet_reset_bound_and_diff.xta", "Pr[<=1008](<> P.END)\n"},
        {"rate 1 everywhere", "meet_reset_rate1.xta", "Pr[<=1010](<> P.END)\n"},
        {"a difference in a goal", "meet_reset_diff_goal.xta", "Pr[<=1006](<> P.S2 && x - y >= -1997)\n"},
        {"a difference at rate 1 in a goal", "meet_reset_rate1_goal.xta", "Pr[<=1010](<> P.S2 && x - z <= 0.1)\n"},
        {"a clock of another process reset on a broadcast", "meet_reset_broadcast.xta", "Pr[<=1005](<> Q.END)\n"},
        {"a clock of a process spawned there", "meet_spawn_constant_rates.xta", "Pr[<=1005](<> done == 1)\n"},
        {"a sum over spawned processes", "meet_reset_read_in_sum.xta", "Pr[<=1005](<> P.END)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = checkFixture(c.model, c.queries);
        const auto pr = intervals(r.out);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_EQ(pr.size(), 1u) << r.out;
        EXPECT_TRUE(matches(pr[0], '1')) << r.out;
    }
}

// A guard that joins bounds on clocks compared with numbers that are not whole and bounds on sums
// over spawned processes, all met at one moment no double names whose nearest double lies before
// it, is taken there: the sums meet their limits by the rule of every clock bound, as the clocks do.
TEST_F(OneReading, BoundsOnClocksAndSumsMetAtOneMomentAllHoldThere)
{
    struct Case
    {
        const char* name;
        const char* model;
    };
    const Case cases[] = {
        {"a clock and a sum", "sum_meet_clock_bound.xta"},
        {"another clock and a sum", "sum_meet_other_clock.xta"},
        {"a clock and sums over two templates", "sum_meet_three_bounds.xta"},
        {"the invariant on the sum", "sum_meet_sum_invariant.xta"},
        {"no transition changes a rate", "sum_meet_constant_rates.xta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = checkFixture(c.model, "Pr[<=1005](<> P.END)\n");
        const auto pr = intervals(r.out);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_EQ(pr.size(), 1u) << r.out;
        EXPECT_TRUE(matches(pr[0], '1')) << r.out;
    }
}

// An invariant x < K before the only edge, guarded x >= K: no moment has both, at every magnitude
// and rate.
TEST_F(OneReading, AStrictInvariantBeforeItsGuardIsTimeLockedAtEveryMagnitude)
{
    const std::pair<const char*, const char*> fixtures[] = {{"smc_time_lock_big.xta", "Pr[<=16777226](<> P.B)\n"},
                                                             {"smc_time_lock_rate3.xta", "Pr[<=16777226](<> Q.B)\n"},
                                                             {"smc_time_lock_rate7.xta", "Pr[<=67108874](<> R.B)\n"}};
    for (const auto& [model, query] : fixtures) {
        SCOPED_TRACE(model);
        const RunResult r = checkFixture(model, query);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("is time-locked.\n"), std::string::npos) << r.out;
    }
    // Neighbours: rates 1, 3 and 7, a limit that is a multiple of the rate, small and large.
    for (const int rate : {1, 3, 7}) {
        for (const long long k : {1000LL, 8388608LL, 1073741822LL}) {
            const long long limit = k / rate * rate;
            SCOPED_TRACE("rate " + std::to_string(rate) + ", limit " + std::to_string(limit));
            const std::string model = "clock y;\nprocess Q() { state A { y < " + std::to_string(limit) + " && y' == " +
                                      std::to_string(rate) + " }, B; init A;\n  trans A -> B { guard y >= " +
                                      std::to_string(limit) + "; }; }\nsystem Q;\n";
            const RunResult r = check(model, "Pr[<=1073741823](<> Q.B)\n");
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_NE(r.out.find("is time-locked.\n"), std::string::npos) << r.out;
        }
    }
}

// Processes due at one moment act first in turn: E(max: first) is 1.5 where each of two acts first
// in half the runs, whole limit or not, set at a moment a decimal names or not.
TEST_F(OneReading, ProcessesDueAtOneMomentTie)
{
    for (const char* model : {"smc_time_tie_dec.xta", "smc_time_tie_dec_eq.xta", "smc_time_tie_half.xta"}) {
        SCOPED_TRACE(model);
        const RunResult r = checkFixture(model, "E[<=8; 4000](max: first)\n");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto e = expectedMaxima(r.out);
        ASSERT_EQ(e.size(), 1u) << r.out;
        EXPECT_NEAR(e[0], 1.5, 0.05) << r.out;
    }
    // Neighbours: P1 set at 0.5 reaches its limit at 3 at rate 2 (and in fine steps), or is a
    // process spawned at 0.5; P2 is due at 3 with a whole limit.
    struct Variant
    {
        const char* name;
        const char* p1;  // P1 and the processes the system starts with P2
    };
    const Variant variants[] = {
        {"at rate 2", "process P1() { clock c; state S0 { c <= 0.5 }, A { c <= 5 && c' == 2 }, B; init S0;\n"
                      "  trans S0 -> A { guard c >= 0.5; assign c = 0; },\n"
                      "        A -> B { guard c >= 5; assign first = (first == 0 ? 1.0 : first); }; }\n"
                      "system P1, P2;\n"},
        {"at rate 2.5", "process P1() { clock c; state S0 { c <= 0.5 }, A { c <= 6.25 && c' == 2.5 }, B; init S0;\n"
                        "  trans S0 -> A { guard c >= 0.5; assign c = 0; },\n"
                        "        A -> B { guard c >= 6.25; assign first = (first == 0 ? 1.0 : first); }; }\n"
                        "system P1, P2;\n"},
        {"spawned", "dynamic W();\n"
                    "process W() { clock c; state A { c <= 2.5 }, B; init A;\n"
                    "  trans A -> B { guard c >= 2.5;\n"
                    "    assign first = (first == 0 ? 1.0 : first), exit(); }; }\n"
                    "process S() { clock s; state A { s <= 0.5 }, B; init A;\n"
                    "  trans A -> B { guard s >= 0.5; assign spawn W(); }; }\n"
                    "system S, P2;\n"},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const std::string model = std::string("double first = 0.0;\n") +
                                  "process P2() { clock c; state A { c <= 3 }, B; init A;\n"
                                  "  trans A -> B { guard c >= 3; assign first = (first == 0 ? 2.0 : first); }; }\n" +
                                  v.p1;
        const RunResult r = check(model, "E[<=8; 4000](max: first)\n");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto e = expectedMaxima(r.out);
        ASSERT_EQ(e.size(), 1u) << r.out;
        EXPECT_NEAR(e[0], 1.5, 0.05) << model << r.out;
    }
}

// Two processes due at moments that round to one double act in the order of their exact moments.
// At T, P sets x (rate a, due where x reaches 1: T + 1/a) and Q sets u (rate b, due where u reaches
// a limit written with 14 digits: T + L/b), a few units of 1e-15 before or after P; Q acts first in
// exact arithmetic exactly where L/b < 1/a, so `first == 2` holds in every run or in none. Each is
// forced by its invariant or by a guard on an urgent channel, either declared first.
TEST_F(OneReading, MomentsWithinOneRoundingAreTakenInTheirExactOrder)
{
    struct Case
    {
        int a;          // P's rate
        int b;          // Q's rate
        int at;         // T
        const char* l;  // Q's limit L
        int first;      // which of them acts first
    };
    const Case cases[] = {
        {3, 1, 1000, "0.33333333333333", 2},  {3, 1, 1000, "0.33333333333334", 1},
        {3, 1, 4096, "0.33333333333333", 2},  {3, 1, 4096, "0.33333333333334", 1},
        {3, 1, 10000, "0.33333333333333", 2}, {3, 1, 10000, "0.33333333333334", 1},
        {7, 1, 1000, "0.14285714285714", 2},  {7, 1, 1000, "0.14285714285715", 1},
        {7, 1, 4096, "0.14285714285714", 2},  {7, 1, 4096, "0.14285714285715", 1},
        {9, 2, 1000, "0.22222222222222", 2},  {9, 2, 1000, "0.22222222222223", 1},
        {9, 2, 4096, "0.22222222222222", 2},  {9, 2, 4096, "0.22222222222223", 1},
        {3, 7, 1000, "2.3333333333333", 2},   {3, 7, 1000, "2.3333333333334", 1},
        {3, 7, 4096, "2.3333333333333", 2},   {3, 7, 4096, "2.3333333333334", 1},
        {7, 9, 1000, "1.2857142857142", 2},   {7, 9, 1000, "1.2857142857143", 1},
        {7, 9, 4096, "1.2857142857142", 2},   {7, 9, 4096, "1.2857142857143", 1},
    };
    int k = 0;
    for (const Case& c : cases) {
        // Each case once, the forcing and the order of declaration taking turns.
        const bool byGuard = k % 2 == 1;
        const bool qFirst = k / 2 % 2 == 1;
        ++k;
        const std::string at = std::to_string(c.at);
        auto process = [&](const char* name, const std::string& clock, int rate, const std::string& limit,
                           int number) {
            const std::string rated = clock + "' == " + std::to_string(rate);
            const std::string invariant = byGuard ? rated : clock + " <= " + limit + " && " + rated;
            return std::string("process ") + name + "() { clock " + clock + "; state S0 { t <= " + at + " }, S1 { " +
                   invariant + " }, E; init S0;\n  trans S0 -> S1 { guard t >= " + at + "; assign " + clock +
                   " = 0; },\n        S1 -> E { guard " + clock + " >= " + limit + ";" + (byGuard ? " sync go!;" : "") +
                   " assign first = (first == 0 ? " + std::to_string(number) + " : first); }; }\n";
        };
        const std::string model = std::string("clock t; int first = 0;\n") +
                                  (byGuard ? "urgent broadcast chan go;\n" : "") + process("P", "x", c.a, "1", 1) +
                                  process("Q", "u", c.b, c.l, 2) + (qFirst ? "system Q, P;\n" : "system P, Q;\n");
        SCOPED_TRACE(model);
        // Long fine steps up to T, where no bound is met: the limits that are not whole make every
        // step of the run a fine one.
        const RunResult r = check(model, "Pr[<=" + std::to_string(c.at + 10) + "](<> first == 2)\n", {"-D", "0.9"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto pr = intervals(r.out);
        ASSERT_EQ(pr.size(), 1u) << r.out;
        EXPECT_TRUE(matches(pr[0], c.first == 2 ? '1' : '0')) << r.out;
    }
}

// Every number a model writes is the number as written (0.1 is 1/10, 3.0 / 7 is 3/7), and a moment
// at which a bound forces a process to act is the exact result of that arithmetic. Processes due at
// one such moment tie, whatever doubles their moments pass through (0.1 + 0.2 against 0.3, a rate
// 3.0 / 7 against a whole limit, a spawned process, a clock set from a clock plus a number, forced
// by invariants or by urgent guards); processes due at moments that differ act in their exact
// order, however close (three within one rounding, a line started at a moment no double names, a
// limit written with more digits than its double keeps).
TEST_F(OneReading, TheNumbersAsWrittenDecideWhichForcedMomentComesFirst)
{
    struct Tie
    {
        const char* model;
        const char* first;  // true where the first process of the tie acts first
        int bound;          // a time bound just past the tie
        int runs;           // fewer where each run takes many fine steps
    };
    const Tie ties[] = {
        {"moments_tie_01_02.xta", "first == 1", 1, 1000},      {"moments_tie_loop3.xta", "first == 1", 1, 1000},
        {"moments_tie_11_22.xta", "first == 1", 4, 1000},      {"moments_tie2p.xta", "first == 1", 1002, 200},
        {"moments_tie6p.xta", "first == 1", 2, 1000},          {"moments_eqdec_inv_plain.xta", "ord == 12", 5, 1000},
        {"moments_rate37.xta", "ord == 12", 8, 1000},          {"moments_rate57.xta", "ord == 12", 8, 1000},
        {"moments_third_inv_big.xta", "ord == 12", 230, 200},  {"moments_tie_urgent.xta", "first == 1", 1, 1000},
        {"moments_spawn_tie.xta", "first == 1", 1, 1000},      {"moments_named_fold.xta", "first == 1", 8, 1000},
        {"moments_clock_plus.xta", "first == 1", 1, 1000},     {"moments_rate_tenth.xta", "first == 1", 1, 1000},
    };
    for (const Tie& t : ties) {
        SCOPED_TRACE(t.model);
        const RunResult r = checkFixture(t.model, "E[<=" + std::to_string(t.bound) + "; " + std::to_string(t.runs) +
                                                      "](max: " + t.first + ")\n");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto e = expectedMaxima(r.out);
        ASSERT_EQ(e.size(), 1u) << r.out;
        // Four standard deviations of the share over the runs.
        EXPECT_NEAR(e[0], 0.5, t.runs >= 1000 ? 0.07 : 0.15) << r.out;
    }
    struct Order
    {
        const char* model;
        const char* queries;
        const char* answers;  // per estimate: '1' met in every run, '0' in none
    };
    const Order orders[] = {
        {"moments_three_dec.xta", "Pr[<=1010](<> first == 1)\nPr[<=1010](<> second == 2)\n", "11"},
        {"moments_three_spawn.xta", "Pr[<=1010](<> first == 1)\nPr[<=1010](<> second == 2)\n", "11"},
        {"moments_dd_two.xta", "Pr[<=1010](<> ord == 12)\nPr[<=1010](<> ord == 21)\n", "10"},
        {"moments_biglim.xta", "Pr[<=1600](<> ord == 21)\nPr[<=1600](<> ord == 12)\n", "10"},
        {"moments_dec_wrong.xta", "Pr[<=231](<> ord == 21)\nPr[<=231](<> ord == 12)\n", "10"},
        {"moments_ord16.xta", "Pr[<=1010](<> first == 2)\nPr[<=1010](<> first == 1)\n", "10"},
    };
    for (const Order& o : orders) {
        SCOPED_TRACE(o.model);
        const RunResult r = checkFixture(o.model, o.queries);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto pr = intervals(r.out);
        ASSERT_EQ(pr.size(), std::strlen(o.answers)) << r.out;
        for (size_t k = 0; k < pr.size(); ++k) {
            EXPECT_TRUE(matches(pr[k], o.answers[k])) << "estimate " << k + 1 << "\n" << r.out;
        }
    }
}

// A clock at a rate no double names (2.0/3, 3.0/7, 7.0/3, 0.1) meets its decimal limit at its exact
// moment, where the fine steps of the run end on that moment's double: the process whose
// invariant ends there acts there, alone, beside a process due at the same moment, beside one due
// a little before it, or beside a sampler that acts on every fine step. No run is aborted.
TEST_F(OneReading, AClockAtARateNoDoubleNamesActsWhereItMeetsItsDecimalLimit)
{
    struct Case
    {
        const char* model;
        const char* location;  // reached in every run
        int bound;
    };
    const Case cases[] = {
        {"rate_end_zeno_alone.xta", "P.E", 733},         {"rate_end_alone_200.xta", "P.E", 302},
        {"rate_end_alone_333.xta", "P.E", 501},          {"rate_end_tank_sampler2.xta", "Tank.Full", 1001},
        {"rate_end_tie_sanity.xta", "P.E", 1001},        {"rate_end_tie_decimal_rate.xta", "P.E", 1001},
        {"rate_end_tie_hybrid.xta", "P.E", 4045},        {"rate_end_tie_zeno.xta", "P.E", 733},
        {"rate_end_sub_ulp.xta", "P.E", 1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const RunResult r =
            checkFixture(c.model, "E[<=" + std::to_string(c.bound) + "; 2](max: " + c.location + ")\n");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto e = expectedMaxima(r.out);
        ASSERT_EQ(e.size(), 1u) << r.out;
        EXPECT_EQ(e[0], 1.0) << r.out;
    }
    // Generated: a rate, a decimal moment T at which the limit L = T * rate is a decimal, and
    // beside P a process Q due at T too (a tie), 1e-14 before it (Q always first) or nothing.
    struct Rate
    {
        const char* text;
        int num;
        int den;
    };
    const Rate rates[] = {{"2.0/3", 2, 3}, {"3.0/7", 3, 7}, {"7.0/3", 7, 3}, {"0.1", 1, 10}, {"0.7", 7, 10}, {"5.0/11", 5, 11}};
    // The decimal text of n / 10^places.
    auto decimal = [](long long n, int places) {
        std::string digits = std::to_string(n);
        if (places == 0) {
            return digits;
        }
        const size_t width = static_cast<size_t>(places) + 1;
        if (digits.size() < width) {
            digits = std::string(width - digits.size(), '0') + digits;
        }
        return digits.substr(0, digits.size() - static_cast<size_t>(places)) + "." +
               digits.substr(digits.size() - static_cast<size_t>(places));
    };
    std::mt19937 random(20261217);
    for (int i = 0; i < 12; ++i) {
        const Rate& rate = rates[random() % std::size(rates)];
        // T in tenths, L = T * num / den in hundredths: T a multiple of den where den is no power of ten.
        long long tenths = 0;
        do {
            tenths = 10 + static_cast<long long>(random() % 1500);
        } while ((tenths * rate.num * 10) % rate.den != 0);
        const long long hundredths = tenths * rate.num * 10 / rate.den;
        const std::string t = decimal(tenths, 1);
        const std::string l = decimal(hundredths, 2);
        const int kind = static_cast<int>(random() % 3);
        const std::string q = kind == 0 ? t : decimal(tenths * 10000000000000LL - 1, 14);
        std::string model = "int first = 0;\n"
                            "process P() { clock c; state A { c <= " + l + " && c' == " + rate.text +
                            " }, E; init A;\n  trans A -> E { guard c >= " + l +
                            "; assign first = (first == 0 ? 1 : first); }; }\n";
        if (kind != 2) {
            model += "process Q() { clock u; state A { u <= " + q + " }, E; init A;\n  trans A -> E { guard u >= " +
                     q + "; assign first = (first == 0 ? 2 : first); }; }\nsystem P, Q;\n";
        } else {
            model += "system P;\n";
        }
        SCOPED_TRACE(model);
        const std::string bound = std::to_string(tenths / 10 + 2);
        const RunResult r = check(model, "E[<=" + bound + "; 40](max: first == 1)\n", {"-D", "0.1"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto e = expectedMaxima(r.out);
        ASSERT_EQ(e.size(), 1u) << r.out;
        if (kind == 0) {
            EXPECT_NEAR(e[0], 0.5, 0.3) << r.out;
        } else {
            EXPECT_EQ(e[0], kind == 1 ? 0.0 : 1.0) << r.out;
        }
    }
}

// A clock set far from 0 meets a limit close to its value at the exact moment of the numbers as
// written, though the doubles of the value and the limit round by far more than a rounding of that
// moment: x set to 1000000 meets 1000000.1 at 0.1, tied with y <= 0.1, after y <= 0.09999999999
// and before y <= 0.10000000001; the same at rate 2 and at larger values.
TEST_F(OneReading, AClockSetFarFromZeroMeetsItsLimitAtTheExactMoment)
{
    struct Case
    {
        const char* value;
        const char* limit;
        const char* rate;
        const char* other;  // Q's limit
        double qFirst;      // the share of runs in which Q acts first; 0.5 for a tie
    };
    const Case cases[] = {
        {"1000000", "1000000.1", "1", "0.1", 0.5},
        {"1000000", "1000000.1", "1", "0.09999999999", 1.0},
        {"1000000", "1000000.1", "1", "0.10000000001", 0.0},
        {"1000000", "1000000.2", "2", "0.1", 0.5},
        {"123456789", "123456789.3", "1", "0.3", 0.5},
    };
    for (const Case& c : cases) {
        const std::string model = std::string("int first = 0;\n") +
                                  "process P() { clock x; state S0 { x <= 0 }, S1 { x <= " + c.limit +
                                  " && x' == " + c.rate + " }, E; init S0;\n  trans S0 -> S1 { guard x >= 0; assign x = " + c.value +
                                  "; }, S1 -> E { guard x >= " + c.limit +
                                  "; assign first = (first == 0 ? 1 : first); }; }\n"
                                  "process Q() { clock y; state A { y <= " + c.other +
                                  " }, E; init A;\n  trans A -> E { guard y >= " + c.other +
                                  "; assign first = (first == 0 ? 2 : first); }; }\nsystem P, Q;\n";
        SCOPED_TRACE(model);
        const RunResult r = check(model, "E[<=1; 400](max: first == 2)\n");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto e = expectedMaxima(r.out);
        ASSERT_EQ(e.size(), 1u) << r.out;
        if (c.qFirst == 0.5) {
            EXPECT_NEAR(e[0], 0.5, 0.1) << r.out;
        } else {
            EXPECT_EQ(e[0], c.qFirst) << r.out;
        }
    }
}

// A clock copied step after step from a clock at another rate lies on an exact line whose
// denominator grows with every step; once it outgrows the exact values a run keeps, the run reads
// it on its doubles, which track it here (the map contracts): the count of steps by 2,500 is the
// one exact arithmetic gives.
TEST_F(OneReading, AClockCopiedAcrossRatesKeepsItsCountOnceItsLineOutgrowsExactValues)
{
    const RunResult r = checkFixture("copied_across_rates.xta", "E[<=2500; 1](max: n)\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto e = expectedMaxima(r.out);
    ASSERT_EQ(e.size(), 1u) << r.out;
    EXPECT_EQ(e[0], 406) << r.out;
}

// A process whose clock meets its limit next to a power of two acts at its exact moment, in the
// numbers the model writes, while another process is due at the power itself: first where that
// moment lies below the power, second where it lies above, and in a tie where it is the power
// (0.05 + 5.85 / 3 is 2), however the doubles of those numbers round. Written out as the decimals
// of their doubles, the same limits meet just below the power, and their process acts first. The
// runs go in fine steps (the limits are not whole), and the first process proposes no moment of
// its own (its guard reads its clock as a number): its invariant ends the step at that moment.
TEST_F(OneReading, ALimitMetNextToAPowerOfTwoIsMetAtTheNearestMoment)
{
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"-D", "0.5"}, std::vector<std::string>{"-D", "0.01"}}) {
        SCOPED_TRACE(options.empty() ? std::string("default step") : options[1]);
        const RunResult r = checkFixture("smc_time_below_two.xta", "E[<=3; 200](max: first == 1)\n", options);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto e = expectedMaxima(r.out);
        ASSERT_EQ(e.size(), 1u) << r.out;
        EXPECT_EQ(e[0], 1.0) << r.out;
    }
    // Q's clock is set to 0 at `start` and moves at `rate` up to `limit`: it meets it at
    // start + limit / rate, worked out exactly on the numbers as written; R is due at `power`.
    struct Case
    {
        const char* start;
        const char* rate;
        const char* limit;
        int power;
        const char* nearest;  // where Q's clock meets its limit, exactly
        double first;         // the share of runs in which Q acts first: 1, 0, or 0.5 for a tie
        bool defaultStep;     // also run in the default fine step (too long for a tie at 1024)
    };
    const Case cases[] = {
        {"0.01", "0.1", "0.199", 2, "2", 0.5, true},
        {"0.5", "0.1", "0.15000000000000005", 2, "2 + 5e-16", 0, true},
        {"0.05", "3", "5.85", 2, "2", 0.5, true},
        {"0.05", "3", "5.8499999999999996447286321199499070644378662109375", 2, "2 - 1.2e-16", 1, true},
        {"0.01", "3", "5.97", 2, "2", 0.5, true},
        {"0.5", "3", "4.500000000000001", 2, "2 + 3.3e-16", 0, true},
        {"0.01", "2.5", "4.975", 2, "2", 0.5, true},
        {"0.01", "2.5", "4.9749999999999996447286321199499070644378662109375", 2, "2 - 1.4e-16", 1, true},
        {"0.03", "2.5", "4.925", 2, "2", 0.5, true},
        {"0.5", "2.5", "3.750000000000001", 2, "2 + 4e-16", 0, true},
        {"0.29", "0.1", "0.371", 4, "4", 0.5, true},
        {"0.29", "0.1", "0.370999999999999996447286321199499070644378662109375", 4, "4 - 3.6e-17", 1, true},
        {"0.01", "0.1", "0.399", 4, "4", 0.5, true},
        {"0.5", "0.1", "0.3500000000000001", 4, "4 + 1e-15", 0, true},
        {"0.07", "3", "11.78999999999999914734871708787977695465087890625", 4, "4 - 2.8e-16", 1, true},
        {"0.02", "3", "11.94", 4, "4", 0.5, true},
        {"0.5", "3", "10.500000000000002", 4, "4 + 6.7e-16", 0, true},
        {"0.02", "2.5", "9.949999999999999289457264239899814128875732421875", 4, "4 - 2.8e-16", 1, true},
        {"0.01", "2.5", "9.975", 4, "4", 0.5, true},
        {"0.5", "2.5", "8.750000000000002", 4, "4 + 8e-16", 0, true},
        {"0.02", "0.1", "102.397999999999996134647517465054988861083984375", 1024, "1024 - 3.9e-14", 1, true},
        {"0.01", "0.1", "102.399", 1024, "1024", 0.5, false},
        {"0.5", "0.1", "102.35000000000002", 1024, "1024 + 2e-13", 0, true},
        {"0.01", "3", "3071.96999999999979991116560995578765869140625", 1024, "1024 - 6.7e-14", 1, true},
        {"0.03", "3", "3071.91", 1024, "1024", 0.5, false},
        {"0.5", "3", "3070.5000000000005", 1024, "1024 + 1.7e-13", 0, true},
        {"0.02", "2.5", "2559.9499999999998181010596454143524169921875", 1024, "1024 - 7.3e-14", 1, true},
        {"0.01", "2.5", "2559.975", 1024, "1024", 0.5, false},
        {"0.5", "2.5", "2558.7500000000005", 1024, "1024 + 2e-13", 0, true},
    };
    for (const Case& c : cases) {
        const std::string power = std::to_string(c.power);
        const std::string model =
            std::string("clock x; int first = 0;\n") + "process Q() { clock y; state S { x <= " + c.start +
            " }, A { y' == " + c.rate + " && y <= " + c.limit + " }, D; init S;\n" +
            "  trans S -> A { guard x >= " + c.start + "; assign y = 0; },\n" +
            "    A -> D { guard y >= " + c.limit + "; assign first = (first == 0 ? 1 : first); }; }\n" +
            "process R() { state A { x <= " + power + " }, D; init A;\n" +
            "  trans A -> D { guard x >= " + power + "; assign first = (first == 0 ? 2 : first); }; }\n" +
            "system Q, R;\n";
        const bool tie = c.first == 0.5;
        const std::string query =
            "E[<=" + std::to_string(c.power + 1) + "; " + (tie ? "400" : "20") + "](max: first == 1)\n";
        std::vector<std::vector<std::string>> steps = {{"-D", "0.5"}};
        if (c.defaultStep) {
            steps.push_back({});
        }
        for (const std::vector<std::string>& options : steps) {
            SCOPED_TRACE(std::string("rate ") + c.rate + ", limit " + c.limit + " from " + c.start + ", met at " +
                         c.nearest + (options.empty() ? ", default step" : ", step 0.5"));
            const RunResult r = check(model, query, options);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            const auto e = expectedMaxima(r.out);
            ASSERT_EQ(e.size(), 1u) << r.out;
            if (tie) {
                EXPECT_NEAR(e[0], 0.5, 0.1) << model << r.out;
            } else {
                EXPECT_EQ(e[0], c.first) << model << r.out;
            }
        }
    }
}

// A process due at the double next to another's moment is not tied with it: the earlier moment
// acts first, whether its process proposes the moment through its guard or is due there only
// because its invariant ends there (a guard that reads its clock as a number proposes nothing).
TEST_F(OneReading, AProcessDueAtTheNextDoubleActsInTheOrderOfTheMoments)
{
    struct Case
    {
        const char* limit;  // B's limit, beside A's at 2
        const char* guard;  // B's guard on y at that limit
        double bFirst;      // the share of runs in which B acts first
    };
    const Case cases[] = {
        {"1.9999999999999998", "y >= 1.9999999999999998", 1},
        {"1.9999999999999998", "y * 1.0 >= 1.9999999999999998", 1},
        {"2.0000000000000004", "y >= 2.0000000000000004", 0},
    };
    for (const Case& c : cases) {
        const std::string model = std::string("clock x, y; int first = 0;\n") +
                                  "process A() { state S { x <= 2 }, D; init S;\n"
                                  "  trans S -> D { guard x >= 2; assign first = (first == 0 ? 1 : first); }; }\n"
                                  "process B() { state S { y <= " +
                                  c.limit + " }, D; init S;\n  trans S -> D { guard " + c.guard +
                                  "; assign first = (first == 0 ? 2 : first); }; }\nsystem A, B;\n";
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, std::vector<std::string>{"-D", "0.5"}}) {
            SCOPED_TRACE(std::string(c.guard) + (options.empty() ? ", default step" : ", step 0.5"));
            const RunResult r = check(model, "E[<=3; 20](max: first == 2)\n", options);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            const auto e = expectedMaxima(r.out);
            ASSERT_EQ(e.size(), 1u) << r.out;
            EXPECT_EQ(e[0], c.bFirst) << model << r.out;
        }
    }
}

// A state entered by a transition is tested (its goals, then the delay from it) with every clock at
// the rate of its new location: a non-strict bound on a sum that stands still there holds 1e-14
// beyond it, one on a sum that moves at r holds r times half a step of the moment beyond it, and a
// strict bound is the complement of the other side. Before the first delay from the state the
// clocks still lay on the lines of the locations left, and a clock set from another on that one's.
TEST_F(OneReading, AStateEnteredIsTestedAtTheRatesOfItsNewLocations)
{
    struct Case
    {
        std::string name;
        std::string model;  // a fixture's file name, or the text of the model
        bool fixture;
        std::string queries;
        std::string answers;  // per estimate: '1' met in every run, '0' in none
    };
    // F is entered at 4194309, where half a step of the moment is 2^-31 (about 4.7e-10): z - x
    // stands at 4194309.5 there, the bounds on it two doubles away, and z starts from 4194309.5,
    // the bounds on it one double (about 9.3e-10) away.
    const std::string copyQueries = "Pr[<=4194310](<> P.F && z - x == 4194309.499999998)\n"
                                    "Pr[<=4194310](<> P.F && z - x <= 4194309.499999998)\n"
                                    "Pr[<=4194310](<> P.F && z - x >= 4194309.500000002)\n"
                                    "Pr[<=4194310](<> P.F && z - x < 4194309.500000002)\n"
                                    "Pr[<=4194310]([] (P.F imply z - x < 4194309.500000002))\n"
                                    "Pr[<=4194310]([] (P.F imply z - x > 4194309.499999998))\n"
                                    "Pr[<=4194310](<> P.F && z <= 4194309.499999999)\n"
                                    "Pr[<=4194310](<> P.F && z < 4194309.500000001)\n";
    std::vector<Case> cases = {
        {"a clock set from another as F is entered moves at its rate in F", "smc_time_enter_copy.xta", true,
         copyQueries, "00011110"},
        {"a difference that stands still in a location entered where it stopped moving",
         "smc_time_enter_still.xta", true,
         "Pr[<=9](<> P.M && y - z <= 6.999999999999999)\nPr[<=9](<> P.M && y - z < 7)\n"
         "Pr[<=9](<> P.M && y - z >= 7.000000000000001)\nPr[<=9](<> P.M && y - z > 7)\n"
         "Pr[<=9](<> P.M && y <= 13.99999999999998)\n",
         "10100"},
    };
    // Neighbours: rate 0, 1, 3 or 7 in the entered location, which a clock set from another as it
    // is entered takes, or where a difference that moved at 6 stops at 2^22 (y reads 7 there, the
    // bounds 1e-9 away).
    for (const int rate : {0, 1, 3, 7}) {
        const std::string r = std::to_string(rate);
        // The rate times half a step of the moment reaches the bounds on a single clock.
        const bool steep = rate >= 3;
        cases.push_back({"a clock set from another as F is entered, rate " + r,
                         "clock t, x, y, z;\n"
                         "process P() { state L0 { t <= 4194303 }, L1 { x' == 7 && z' == 7 && y <= 6 },\n"
                         "  F { x' == " + r + " && z' == " + r + " }; init L0;\n"
                         "  trans L0 -> L1 { guard t >= 4194303; assign y = 0; },\n"
                         "    L1 -> F { guard y >= 6; assign x = 0, z = t + 0.5; }; }\nsystem P;\n",
                         false, copyQueries, std::string("000111") + (steep ? "10" : "01")});
        cases.push_back({"a difference that stops moving as M is entered, rate " + r,
                         "clock t, y, z;\n"
                         "process P() { state L0 { t <= 4194303 }, L2 { y' == 7 && y <= 7 },\n"
                         "  M { y' == " + r + " && z' == " + r + " }; init L0;\n"
                         "  trans L0 -> L2 { guard t >= 4194303; assign y = 0, z = 0; },\n"
                         "    L2 -> M { guard y >= 7; }; }\nsystem P;\n",
                         false,
                         "Pr[<=4194306](<> P.M && y - z <= 5.999999999)\n"
                         "Pr[<=4194306](<> P.M && y - z >= 6.000000001)\n"
                         "Pr[<=4194306](<> P.M && y - z < 6.000000001)\n"
                         "Pr[<=4194306]([] (P.M imply y - z > 5.999999999))\n"
                         "Pr[<=4194306](<> P.M && y <= 6.999999999)\n"
                         "Pr[<=4194306](<> P.M && y < 7.000000001)\n",
                         std::string("0011") + (steep ? "10" : "01")});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = c.fixture ? checkFixture(c.model, c.queries) : check(c.model, c.queries);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto pr = intervals(r.out);
        ASSERT_EQ(pr.size(), c.answers.size()) << r.out;
        for (size_t k = 0; k < pr.size(); ++k) {
            EXPECT_TRUE(matches(pr[k], c.answers[k])) << "estimate " << k + 1 << "\n" << c.model << r.out;
        }
    }
}

// A term of a linear expression: what is written, and its sign.
struct Term
{
    const char* name;
    int sign;
};

bool termBefore(const Term& a, const Term& b)
{
    return std::string(a.name) + std::to_string(a.sign) < std::string(b.name) + std::to_string(b.sign);
}

// Every distinct order of the terms.
std::vector<std::vector<Term>> everyOrder(std::vector<Term> terms)
{
    std::sort(terms.begin(), terms.end(), termBefore);
    std::vector<std::vector<Term>> orders;
    do {
        orders.push_back(terms);
    } while (std::next_permutation(terms.begin(), terms.end(), termBefore));
    return orders;
}

// The terms in order, each sign turned by `sign`.
std::string linear(const std::vector<Term>& terms, int sign)
{
    std::string text;
    for (size_t k = 0; k < terms.size(); ++k) {
        const bool minus = terms[k].sign * sign < 0;
        text += k == 0 ? (minus ? "-" : "") : (minus ? " - " : " + ");
        text += terms[k].name;
    }
    return text;
}

// A linear expression of a sum over spawned processes, clocks and members counts every term as
// often as it is written, in every order and with every sign, in a goal, a guard and an invariant.
// W is spawned at 1 with y = 0, so (sum (w : W) w.y) = v.y = t - 1 and x = t from then on; each
// family's terms come to `limit` at t = 4. Each order of the terms is written as a bound from below
// (E >= limit), and mirrored with every sign turned (-E <= -limit) where a bound from above is
// needed. The goal is met at 4 and not before (`x < 3.99` with it is never met); an urgent guard
// fires at 4; an invariant holds P until 4, when its edge leaves.
TEST_F(OneReading, EveryTermOfALinearExpressionCountsInEveryOrderAndSign)
{
    struct Family
    {
        const char* name;
        std::vector<Term> terms;
        int limit;
        bool member;  // the terms read v.y of the W a quantifier binds
    };
    const char* const sum = "(sum (w : W) w.y)";
    const Family families[] = {
        {"a sum and a clock twice", {{sum, 1}, {"x", 1}, {"x", 1}}, 11, false},
        {"a clock and its negation", {{sum, 1}, {"x", 1}, {"x", -1}}, 3, false},
        {"the sum subtracted", {{sum, -1}, {"x", 1}, {"x", 1}, {"x", 1}}, 9, false},
        {"a member", {{sum, 1}, {"v.y", 1}, {"x", 1}}, 10, true},
        {"a member and its negation", {{sum, 1}, {"v.y", -1}, {"v.y", 1}, {"x", 1}}, 7, true},
    };
    auto quantified = [](const Family& f, const std::string& condition) {
        return f.member ? "exists (v : W) (" + condition + ")" : condition;
    };
    for (const Family& f : families) {
        std::string goals;
        std::string answers;
        std::vector<std::string> orders;
        for (const std::vector<Term>& order : everyOrder(f.terms)) {
            const std::string limit = std::to_string(f.limit);
            const std::string below = linear(order, 1) + " >= " + limit;
            const std::string above = linear(order, -1) + " <= " + std::to_string(-f.limit);
            orders.push_back(below);
            for (const std::string& bound : {below, above, limit + " <= " + linear(order, 1)}) {
                goals += "Pr[<=10](<> " + quantified(f, bound + " && x < 5") + ")\n";
                goals += "Pr[<=10](<> " + quantified(f, bound + " && x < 3.99") + ")\n";
                answers += "10";
            }
            // The invariant E <= limit, written from above, holds up to 4.
            const std::string invariant = linear(order, -1) + " >= " + std::to_string(-f.limit);
            const std::string invariantModel =
                "dynamic W();\nclock x;\ndouble tc = -1.0;\nprocess W() { clock y; state S; init S; }\n"
                "process P() { state A { x <= 1 }, B { " + invariant + " }, C; init A;\n"
                "  trans A -> B { guard x >= 1; assign spawn W(); },\n        B -> C { guard x >= 4; assign tc = x; }; }\n"
                "system P;\n";
            // The guard E >= limit, on an urgent edge, fires at 4.
            const std::string guardModel =
                "dynamic W();\nclock x;\ndouble tc = -1.0;\nurgent broadcast chan go;\n"
                "process W() { clock y; state S; init S; }\n"
                "process P() { state A { x <= 1 }, B { x <= 9 }, C; init A;\n"
                "  trans A -> B { guard x >= 1; assign spawn W(); },\n"
                "        B -> C { guard " + quantified(f, below) + "; sync go!; assign tc = x; }; }\nsystem P;\n";
            std::vector<std::pair<const char*, std::string>> places = {{"guard", guardModel}};
            if (!f.member) {
                // An invariant over the processes a quantifier binds is no invariant the runs take.
                places.emplace_back("invariant", invariantModel);
            }
            for (const auto& [place, model] : places) {
                SCOPED_TRACE(std::string(f.name) + ", " + place + ": " + below);
                const RunResult r = check(model, "E[<=10; 20](max: tc)\nPr[<=10](<> P.B && x > 4)\n");
                ASSERT_EQ(r.status, 0) << model << r.out << r.err;
                const auto e = expectedMaxima(r.out);
                ASSERT_EQ(e.size(), 1u) << r.out;
                EXPECT_EQ(e[0], 4.0) << model << r.out;
                const auto pr = intervals(r.out);
                ASSERT_EQ(pr.size(), 1u) << r.out;
                EXPECT_TRUE(matches(pr[0], '0')) << model << r.out;
            }
        }
        SCOPED_TRACE(std::string(f.name) + ", goals");
        const RunResult r = check("dynamic W();\nclock x;\nprocess W() { clock y; state S; init S; }\n"
                                  "process P() { state A { x <= 1 }, B; init A;\n"
                                  "  trans A -> B { guard x >= 1; assign spawn W(); }; }\nsystem P;\n",
                                  goals);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto pr = intervals(r.out);
        ASSERT_EQ(pr.size(), answers.size()) << r.out;
        for (size_t k = 0; k < pr.size(); ++k) {
            EXPECT_TRUE(matches(pr[k], answers[k])) << "goal " << k + 1 << ": " << orders[k / 6] << "\n" << goals;
        }
    }
}

// Families of guards on a linear expression that holds a sum over spawned processes. W is spawned
// at 1 (w.y = v.y = t - 1 for the one W), z is reset then (z = t - 1), x = t: every family's terms
// come to `limit` at t = 4. A member family is read through the W a quantifier binds.
struct GuardFamily
{
    const char* name;
    std::vector<Term> terms;
    int limit;
    bool member;
};

const char* const spawnedSum = "(sum (w : W) w.y)";

const GuardFamily guardFamilies[] = {
    {"a sum and a clock twice", {{spawnedSum, 1}, {"x", 1}, {"x", 1}}, 11, false},
    {"a clock and its negation", {{spawnedSum, 1}, {"x", 1}, {"x", -1}}, 3, false},
    {"the sum subtracted", {{spawnedSum, -1}, {"x", 1}, {"x", 1}, {"x", 1}}, 9, false},
    {"the sum twice", {{spawnedSum, 1}, {spawnedSum, 1}, {"x", -1}}, 2, false},
    {"a second static clock", {{spawnedSum, 1}, {"z", 1}, {"x", 1}}, 10, false},
    {"a member", {{spawnedSum, 1}, {"v.y", 1}, {"x", 1}}, 10, true},
    {"a member and its negation", {{spawnedSum, 1}, {"v.y", -1}, {"v.y", 1}, {"x", 1}}, 7, true},
};

// The three ways a guard bounds the terms from below: E >= L, -E <= -L (every sign turned) and
// L <= E; strict, E > L and the like. A member family's guard is read through a quantifier over W
// (for all, in the mirrored form: with one W both say the same).
std::vector<std::string> guardForms(const GuardFamily& f, const std::vector<Term>& order, bool strict)
{
    const std::string limit = std::to_string(f.limit);
    const std::string from = strict ? " > " : " >= ";
    const std::string to = strict ? " < " : " <= ";
    const std::string forms[] = {linear(order, 1) + from + limit, linear(order, -1) + to + std::to_string(-f.limit),
                                 limit + to + linear(order, 1)};
    std::vector<std::string> guards;
    for (size_t k = 0; k < 3; ++k) {
        guards.push_back(!f.member      ? forms[k]
                         : k == 1 ? "forall (v : W) (" + forms[k] + ")"
                                  : "exists (v : W) (" + forms[k] + ")");
    }
    return guards;
}

// The start of every model of these guards: W spawned and z reset at 1, and R acting at 7/3 (its
// clock at rate 3 up to 7), the last moment anything happens before 4: a guard tested at steps of
// 0.01 from R's moment would fire at 4.0033, late.
const char* const guardWorld = "dynamic W();\nclock x, z;\nurgent broadcast chan go;\n"
                               "process W() { clock y; state S; init S; }\n"
                               "process S() { state A { x <= 1 }, B; init A;\n"
                               "  trans A -> B { guard x >= 1; assign spawn W(), z = 0; }; }\n"
                               "process R() { clock c; state A { c <= 7 && c' == 3 }, B; init A;\n"
                               "  trans A -> B { guard c >= 7; }; }\n";

// A process that enters B at 2 and leaves it by the guard: on the urgent channel, or within the
// window that B's invariant leaves. `update` is the edge's assignment, if any.
std::string guardedProcess(const std::string& name, const std::string& guard, bool urgent, const std::string& invariant,
                           const std::string& update = "")
{
    return "process " + name + "() { state A { x <= 2 }, B" + (invariant.empty() ? "" : " { " + invariant + " }") +
           ", C; init A;\n  trans A -> B { guard x >= 2; }, B -> C { guard " + guard + ";" +
           (urgent ? " sync go!;" : "") + (update.empty() ? "" : " assign " + update + ";") + " }; }\n";
}

std::string joined(const std::vector<std::string>& items, const std::string& separator)
{
    std::string text;
    for (size_t k = 0; k < items.size(); ++k) {
        text += (k == 0 ? "" : separator) + items[k];
    }
    return text;
}

// A guard on a linear expression that holds a sum over spawned processes opens at its exact
// moment, as the same expression does in a goal, whatever the order, sign and repetition of its
// terms, among them static clocks and members of a process a quantifier binds: on an urgent channel
// and not, strict and not. Each order of a family is written in the three forms, non-strict and
// strict, one process each. A non-strict guard opens at 4, never before; a strict one just after 4
// (never at 4, and within 0.001). Not urgent, a non-strict edge must be taken within the single
// instant 4 that B's invariant x <= 4 leaves, a strict one within (4, 5]. The models of the fault:
// not urgent, every order but (sum ...) - x was refused as a general hybrid guard; urgent, the guard
// was tested at each discretisation step only, and fired up to one step late.
TEST_F(OneReading, AGuardOnALinearExpressionWithASumOpensAtItsExactMomentInEveryOrderAndSign)
{
    for (const GuardFamily& f : guardFamilies) {
        const auto orders = everyOrder(f.terms);
        for (size_t o = 0; o < orders.size(); ++o) {
#if defined(__SANITIZE_ADDRESS__)
            // Several times slower there: every third order (the first of each family among them).
            if (o % 3 != 0) {
                continue;
            }
#endif
            for (const bool urgent : {true, false}) {
                std::string processes;
                std::vector<std::string> names;
                // C, where each non-strict and each strict guard leads.
                std::vector<std::string> nonStrictDone;
                std::vector<std::string> strictDone;
                std::string guards;
                for (const bool strict : {false, true}) {
                    for (const std::string& guard : guardForms(f, orders[o], strict)) {
                        const std::string name = "P" + std::to_string(names.size());
                        names.push_back(name);
                        (strict ? strictDone : nonStrictDone).push_back(name + ".C");
                        processes += guardedProcess(name, guard, urgent, urgent ? "" : strict ? "x <= 5" : "x <= 4");
                        guards += "  " + guard + "\n";
                    }
                }
                const std::string model = guardWorld + processes + "system S, R, " + joined(names, ", ") + ";\n";
                const std::string queries = "Pr[<=6](<> (" + joined(nonStrictDone, " || ") + ") && x < 4)\n" +
                                            "Pr[<=6](<> " + joined(nonStrictDone, " && ") + " && x <= 4)\n" +
                                            "Pr[<=6](<> (" + joined(strictDone, " || ") + ") && x <= 4)\n" +
                                            "Pr[<=6](<> " + joined(strictDone, " && ") +
                                            (urgent ? " && x < 4.001)\n" : ")\n");
                SCOPED_TRACE(std::string(f.name) + (urgent ? ", urgent" : ", not urgent") + ":\n" + guards);
                const RunResult r = check(model, queries);
                EXPECT_EQ(r.status, 0) << model << r.out << r.err;
                const auto pr = intervals(r.out);
                if (pr.size() != 4) {
                    ADD_FAILURE() << "not every query answered\n" << model << r.out << r.err;
                    continue;
                }
                const char* const meaning[] = {"a non-strict guard opens before 4", "a non-strict guard opens after 4",
                                               "a strict guard opens at 4 or before",
                                               urgent ? "a strict guard opens 0.001 or more after 4"
                                                      : "a strict edge is not taken in (4, 5]"};
                for (size_t k = 0; k < 4; ++k) {
                    EXPECT_TRUE(matches(pr[k], k % 2 == 0 ? '0' : '1')) << meaning[k] << "\n" << model << r.out;
                }
            }
        }
    }
}

// The same guards against a process Q that must act at 4 (c <= 4, c >= 4): a non-strict guard
// that opens at 4 ties with it, urgent or not, and each acts first in about half the runs; a strict
// one opens after Q has acted. The fault: the urgent guard, tested at each discretisation step,
// fired after Q in every run.
TEST_F(OneReading, AGuardOnALinearExpressionWithASumTiesWithAProcessDueAtItsMoment)
{
    for (const GuardFamily& f : guardFamilies) {
        std::string processes;
        std::vector<std::string> names;
        std::vector<bool> strictness;
        std::string declarations = "int qdone = 0;\n";
        // Every form of the urgent guard; one of the strict and of the guard that is not urgent,
        // in turn.
        const size_t family = static_cast<size_t>(&f - guardFamilies);
        for (const auto& [urgent, strict] : {std::pair{true, false}, std::pair{true, true}, std::pair{false, false}}) {
            const std::vector<std::string> forms = guardForms(f, f.terms, strict);
            for (size_t form = 0; form < forms.size(); ++form) {
                if ((strict || !urgent) && form != family % forms.size()) {
                    continue;
                }
                const std::string& guard = forms[form];
                const std::string k = std::to_string(names.size());
                names.push_back("P" + k);
                strictness.push_back(strict);
                declarations += "int first" + k + " = 0;\n";
                // 1 where P acts before Q, 2 after.
                processes +=
                    guardedProcess("P" + k, guard, urgent, urgent ? "" : "x <= 4", "first" + k + " = qdone + 1");
            }
        }
        const std::string model = guardWorld + declarations + processes +
                                  "process Q() { clock c; state A { c <= 4 }, B; init A;\n"
                                  "  trans A -> B { guard c >= 4; assign qdone = 1; }; }\n"
                                  "system S, R, Q, " + joined(names, ", ") + ";\n";
        std::string queries;
        for (size_t k = 0; k < names.size(); ++k) {
            queries += "E[<=6; 1000](max: first" + std::to_string(k) + ")\n";
        }
        SCOPED_TRACE(f.name);
        const RunResult r = check(model, queries);
        ASSERT_EQ(r.status, 0) << model << r.out << r.err;
        const auto e = expectedMaxima(r.out);
        ASSERT_EQ(e.size(), names.size()) << r.out;
        for (size_t k = 0; k < e.size(); ++k) {
            if (strictness[k]) {
                EXPECT_EQ(e[k], 2.0) << names[k] << "\n" << model << r.out;
            } else {
                EXPECT_NEAR(e[k], 1.5, 0.07) << names[k] << "\n" << model << r.out;
            }
        }
    }
}

// The models of the fault beside their twins, whose guards bound one clock: each opens at the
// moment its twin does. P may leave A from 3 to 4 (E(max: tp) 3.5) where the guard (sum ...) + x >= 5
// or (sum ...) - x + x >= 2 opens at 3; from 1.5 to 4 (2.75) for -x + (sum ...) >= -1; an urgent
// send fires just after 3 on (sum ...) + x > 5, just after 11.5 on > 22 and at 11.5 on >= 22; and
// one due at the moment of another process ties with it.
TEST_F(OneReading, GuardsOnASumOverSpawnedProcessesOpenAsTheirTwins)
{
    struct Case
    {
        const char* model;
        const char* queries;
        const char* answers;  // per estimate: '1' met in every run, '0' in none
        double mean;          // the expected value of the first expectation, or
        double tolerance;     // 0: exact (runs with one answer)
    };
    const char* const window = "E[<=8; 1000](max: tp)\nPr[<=8](<> P.B)\nPr[<=8](<> P.B && x < 3)\n";
    const char* const urgent = "Pr[<=8](<> P.B && x < 3.005)\nPr[<=8](<> P.B && x <= 3)\n";
    const char* const late = "E[<=40; 20](max: tc)\nPr[<=40](<> G.G1 && t < 11.505)\nPr[<=40](<> G.G1 && t <= 11.5)\n";
    const char* const tie = "E[<=8; 2000](max: first)\n";
    const Case cases[] = {
        {"smc_time_sum_guard.xta", window, "10", 3.5, 0.05},
        {"smc_time_sum_guard_plus_minus.xta", window, "10", 3.5, 0.05},
        {"smc_time_sum_guard_twin.xta", window, "10", 3.5, 0.05},
        {"smc_time_sum_guard_order.xta", "E[<=8; 1000](max: tp)\nPr[<=8](<> P.B)\nPr[<=8](<> P.B && x < 1.5)\n", "10",
         2.75, 0.1},
        {"smc_time_sum_guard_urgent.xta", urgent, "10", 0, 0},
        {"smc_time_sum_guard_urgent_twin.xta", urgent, "10", 0, 0},
        {"smc_time_sum_guard_strict.xta", late, "10", 11.5, 0},
        {"smc_time_sum_guard_strict_closed.xta", late, "11", 11.5, 0},
        {"smc_time_sum_guard_tie.xta", tie, "", 1.5, 0.05},
        {"smc_time_sum_guard_tie_twin.xta", tie, "", 1.5, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const RunResult r = checkFixture(c.model, c.queries);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto pr = intervals(r.out);
        ASSERT_EQ(pr.size(), std::string(c.answers).size()) << r.out;
        for (size_t k = 0; k < pr.size(); ++k) {
            EXPECT_TRUE(matches(pr[k], c.answers[k])) << "estimate " << k + 1 << "\n" << r.out;
        }
        const auto e = expectedMaxima(r.out);
        if (c.mean == 0) {
            EXPECT_TRUE(e.empty()) << r.out;
            continue;
        }
        ASSERT_EQ(e.size(), 1u) << r.out;
        if (c.tolerance == 0) {
            // 11.5, or 11.5 and 1e-9 for the strict guard: the same number as printed.
            EXPECT_EQ(e[0], c.mean) << r.out;
        } else {
            EXPECT_NEAR(e[0], c.mean, c.tolerance) << r.out;
        }
    }
}

// Fine steps that follow a reset at a moment drawn at random name their moments without drift:
// an urgent send guarded x >= B, a whole multiple of the step, fires where x reads B, never a step
// later, in every cycle, so that the sends within 8 time units are as many in every run (x is reset
// at a moment in [1, 2] and at each send). The fixture: B = 1.5 and steps of 0.01, where the 150th
// step read 1.51 and the send came a step late in every cycle (E(max: n) 3.94, not 4).
TEST_F(OneReading, FineStepsAfterAResetAtARandomMomentDoNotDrift)
{
    struct Case
    {
        const char* step;   // -D, or empty for the default step of 0.01
        const char* bound;  // B
        const char* late;   // half a step past B
        int sends;
    };
    const Case cases[] = {
        {"", "1.5", "1.505", 4},      {"0.1", "1.5", "1.55", 4},    {"0.01", "1.2", "1.205", 5},
        {"0.01", "1.8", "1.805", 3},  {"0.02", "1.2", "1.21", 5},   {"0.05", "1.2", "1.225", 5},
        {"0.03", "1.8", "1.815", 3},  {"0.03", "1.2", "1.215", 5},
    };
    std::ifstream in(fs::path(MIRVEK_TEST_MODELS) / "smc_time_step_grid.xta");
    const std::string fixtureText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string guard = "guard x >= 1.5;";
    ASSERT_NE(fixtureText.find(guard), std::string::npos);
    for (const Case& c : cases) {
        std::string model = fixtureText;
        model.replace(model.find(guard), guard.size(), std::string("guard x >= ") + c.bound + ";");
        file("m.xta", model);
        file("m.q", std::string("Pr[<=8](<> P.A && x > ") + c.late + ")\nE[<=8; 200](max: n)\n");
        for (const char* seed : {"1", "2", "3"}) {
            SCOPED_TRACE(std::string("step ") + (*c.step != '\0' ? c.step : "0.01 (default)") + ", x >= " + c.bound +
                         ", seed " + seed);
            std::vector<std::string> args = {"-q", "-s", "-r", seed, "-E", "0.3"};
            if (*c.step != '\0') {
                args.insert(args.end(), {"-D", c.step});
            }
            args.insert(args.end(), {"m.xta", "m.q"});
            const RunResult r = run(args);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            const auto pr = intervals(r.out);
            ASSERT_EQ(pr.size(), 1u) << r.out;
            EXPECT_TRUE(matches(pr[0], '0')) << "a send came past the bound\n" << r.out;
            const auto e = expectedMaxima(r.out);
            ASSERT_EQ(e.size(), 1u) << r.out;
            EXPECT_EQ(e[0], c.sends) << r.out;
        }
    }
}

// A bound on a sum of the model's clocks, in an invariant or a guard, opens and closes at its exact
// moment as a bound with a sum over spawned processes among its terms does, strict or not, with
// differences and repeated terms, also where the invariant is entered after a wait; an invariant
// that reads a clock as a number ends at the last fine step at which it holds, where the edge
// enabled there is taken. Each fixture's W leaves A once, recording c in tot: never before `early`
// nor past `late` allow, and on average at `mean`. The fault: an invariant on such a sum read its
// clocks as numbers and made every step a fine step, no fine step asked whether it ended where an
// invariant still held, and runs were time-locked 0.01 past its end; a guard on such a sum was a
// general hybrid guard, and a goal was tested at each fine step only.
TEST_F(OneReading, BoundsOnSumsOfClocksOpenAndCloseAtTheirExactMoments)
{
    struct Case
    {
        const char* model;
        const char* early;  // where tot lies too early
        const char* late;   // where it lies too late
        double mean;
        double tolerance;
    };
    const Case cases[] = {
        {"clock_sum_inv.xta", "tot < 3", "tot > 3", 3, 0},
        {"clock_times_one_inv.xta", "tot < 3", "tot > 3", 3, 0},
        {"clock_sum_inv_early.xta", "tot < 2", "tot > 3", 2.5, 0.1},
        {"clock_sum_inv_spawned.xta", "tot < 2", "tot > 2", 2, 0},
        {"clock_sum_inv_strict.xta", "tot < 2", "tot >= 3", 2.5, 0.1},
        {"clock_sum_inv_after_wait.xta", "tot < 3", "tot > 3", 3, 0},
        {"clock_sum_exact.xta", "tot < 3.333333333", "tot > 3.333333334", 10.0 / 3, 1e-5},
        {"clock_sum_guard.xta", "tot < 3", "tot > 4", 3.5, 0.1},
        {"clock_sum_guard_urgent.xta", "tot < 3", "tot > 3", 3, 0},
        {"clock_sum_guard_strict.xta", "tot <= 3", "tot > 3.001", 3, 1e-5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const RunResult r = checkFixture(c.model, std::string("Pr[<=100](<> done == 1)\n") +
                                                      "Pr[<=100](<> done == 1 && " + c.early + ")\n" +
                                                      "Pr[<=100](<> done == 1 && " + c.late + ")\n" +
                                                      "E[<=100; 200](max: tot)\n");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto pr = intervals(r.out);
        ASSERT_EQ(pr.size(), 3u) << r.out;
        EXPECT_TRUE(matches(pr[0], '1')) << "W does not always leave\n" << r.out;
        EXPECT_TRUE(matches(pr[1], '0')) << "W leaves too early\n" << r.out;
        EXPECT_TRUE(matches(pr[2], '0')) << "W leaves too late\n" << r.out;
        const auto e = expectedMaxima(r.out);
        ASSERT_EQ(e.size(), 1u) << r.out;
        if (c.tolerance == 0) {
            EXPECT_EQ(e[0], c.mean) << r.out;
        } else {
            EXPECT_NEAR(e[0], c.mean, c.tolerance) << r.out;
        }
    }
    // A goal on such a sum is met at its exact moment too: c + d > 5 just after 2.5, never at it.
    const RunResult goal = checkFixture("clock_sum_guard.xta", "Pr[<=100](<> W.c + W.d > 5 && W.c < 2.500001)\n"
                                                               "Pr[<=100](<> W.c + W.d > 5 && W.c <= 2.5)\n");
    ASSERT_EQ(goal.status, 0) << goal.out << goal.err;
    const auto pr = intervals(goal.out);
    ASSERT_EQ(pr.size(), 2u) << goal.out;
    EXPECT_TRUE(matches(pr[0], '1')) << goal.out;
    EXPECT_TRUE(matches(pr[1], '0')) << goal.out;
}

} // namespace
