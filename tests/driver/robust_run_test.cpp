// Whole runs of robust reachability (E<>* and A[]*): searches that end, and end within a small
// factor of the plain search, on rounds that never reset a clock (the elapsed-time clock of
// fastest traces, a clock compared only with a large constant or bounded by a huge one) and on
// many interleaved processes; the verdicts of drifting clocks against exact ones and against the
// drifting automaton written as a plain timed automaton; and the progress line of a long robust
// search.

#include <cstdlib>
#include <regex>

#include "drift_models.h"
#include "program_runner.h"
#include "random_models.h"

namespace {

class RobustRun : public ProgramTest
{
protected:
    // A search that does not end fails the test instead of holding it up.
    RobustRun() { launcher = {"timeout", "300"}; }

    // The verdicts of the queries, in order ("satisfied" or "NOT satisfied").
    static std::vector<std::string> verdicts(const std::string& out)
    {
        std::vector<std::string> found;
        const std::regex verdict(" -- Formula is (NOT satisfied|satisfied)\\.");
        for (auto it = std::sregex_iterator(out.begin(), out.end(), verdict); it != std::sregex_iterator(); ++it) {
            found.push_back((*it)[1]);
        }
        return found;
    }

    // The explored-state counts of the summaries (-u), in query order.
    static std::vector<long> explored(const std::string& out)
    {
        std::vector<long> found;
        const std::regex count(" -- States explored : ([0-9]+) states");
        for (auto it = std::sregex_iterator(out.begin(), out.end(), count); it != std::sregex_iterator(); ++it) {
            found.push_back(std::stol((*it)[1]));
        }
        return found;
    }
};

const std::string robustYes = "satisfied";
const std::string robustNo = "NOT satisfied";

} // namespace

TEST_F(RobustRun, SearchesEndWithinASmallFactorOfThePlainSearch)
{
    struct Case
    {
        std::string name;
        std::string model;
        std::vector<std::string> options;
        std::string plain;
        std::string robust;
        std::string expected;
    };
    const Case cases[] = {
        {"the elapsed-time clock of fastest traces", "robust_loop.xta", {"-t2"}, "A[] true", "A[]* true", robustYes},
        {"a clock compared only with a large constant", "robust_bigconst.xta", {}, "A[] true", "A[]* true", robustYes},
        {"a goal behind a large constant", "robust_bigconst.xta", {}, "E<> P.b", "E<>* P.b", robustYes},
        {"a clock bounded by a huge constant", "robust_bigupper.xta", {}, "A[] true", "A[]* true", robustYes},
        {"three interleaved processes", "robust_fischer3.xta", {}, "E<> false", "E<>* false", robustNo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture(c.model, "m.xta");
        file("q.q", c.plain + "\n" + c.robust + "\n");
        std::vector<std::string> args = {"-q", "-s", "-u"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"m.xta", "q.q"});
        const RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(verdicts(r.out), (std::vector<std::string>{c.expected, c.expected})) << r.out;
        const std::vector<long> counts = explored(r.out);
        ASSERT_EQ(counts.size(), 2u) << r.out;
        EXPECT_GT(counts[1], 0) << r.out;
        EXPECT_LE(counts[1], 10 * std::max(counts[0], 1L)) << r.out;
    }
}

TEST_F(RobustRun, DriftingClocksReachWhatExactOnesDoOnlyWhereCyclesLetThemSlide)
{
    struct Case
    {
        std::string model;
        std::string queries;
        std::vector<std::string> expected;
    };
    const std::string mutex = "forall (i : id_t) forall (j : id_t) P(i).cs && P(j).cs imply i == j";
    const Case cases[] = {
        // Closed guards with room around them: drift changes nothing.
        {"vc_gate.xta", "E<> P.b\nE<>* P.b\nE<> P.c\nE<>* P.c\nA[] x <= 5\nA[]* x <= 5\n", {robustYes, robustYes, robustNo, robustNo, robustNo, robustNo}},
        {"live_loop.xta", "E<> P.done\nE<>* P.done\nA[] P.work imply x <= 5\nA[]* P.work imply x <= 5\n",
         {robustYes, robustYes, robustYes, robustYes}},
        {"robust_fischer3.xta", "A[] " + mutex + "\nA[]* " + mutex + "\nE<> P(1).cs\nE<>* P(1).cs\n",
         {robustYes, robustYes, robustYes, robustYes}},
        // Rounds of exact turns: only drifting clocks let the turns slide apart.
        {"live_drift.xta", "E<> P.B && x > 0\nE<>* P.B && x > 0\nA[] !(P.B && x > 0)\nA[]* !(P.B && x > 0)\n",
         {robustNo, robustYes, robustYes, robustNo}},
        {"robust_handover.xta", "E<> Q.H && x > 0\nE<>* Q.H && x > 0\nE<> Q.H\nE<>* Q.H\n", {robustNo, robustYes, robustYes, robustYes}},
    };
    // The automatic extrapolation and the location-based one give the same answers.
    for (const std::vector<std::string>& extrapolation : {std::vector<std::string>{}, {"-n", "3"}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.model + (extrapolation.empty() ? "" : " -n 3"));
            fixture(c.model, "m.xta");
            file("q.q", c.queries);
            std::vector<std::string> args = {"-q", "-s"};
            args.insert(args.end(), extrapolation.begin(), extrapolation.end());
            args.insert(args.end(), {"m.xta", "q.q"});
            const RunResult r = run(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(verdicts(r.out), c.expected) << r.out;
        }
    }
}

TEST_F(RobustRun, ALongRobustSearchShowsItsProgress)
{
    fixture("robust_bigconst.xta", "m.xta");
    file("q.q", "A[]* true\n");
    const RunResult r = run({"-q", "m.xta", "q.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" -- Throughput: "), std::string::npos) << r.out;
    EXPECT_EQ(verdicts(r.out), std::vector<std::string>{robustYes}) << r.out;
}

// Drifting clocks reach at least what exact ones reach: over random small models, a goal the
// plain search reaches is reached robustly, and an invariant that holds robustly holds. Every
// robust search ends with a verdict. Every second model has committed locations.
TEST_F(RobustRun, DriftingClocksReachWhatExactOnesReach)
{
    int compared = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        randommodels::Generator generator(seed);
        const randommodels::Model model = generator.make({seed % 2 == 0, false, false}, 8);
        std::string plain;
        std::string robust;
        for (const std::string& query : model.queries) {
            plain += query + "\n";
            robust += query.substr(0, 3) + "*" + query.substr(3) + "\n";
        }
        file("m.xta", model.text);
        file("p.q", plain);
        file("r.q", robust);
        const std::string name = "seed " + std::to_string(seed) + "\n" + model.text + robust;
        const RunResult exact = run({"-q", "-s", "m.xta", "p.q"});
        const RunResult drift = run({"-q", "-s", "m.xta", "r.q"});
        ASSERT_EQ(exact.status, 0) << name << exact.err;
        ASSERT_EQ(drift.status, 0) << name << drift.err;
        const std::vector<std::string> e = verdicts(exact.out);
        const std::vector<std::string> d = verdicts(drift.out);
        ASSERT_EQ(e.size(), model.queries.size()) << name << exact.out;
        ASSERT_EQ(d.size(), model.queries.size()) << name << drift.out;
        for (size_t q = 0; q < e.size(); ++q) {
            const bool reachability = model.queries[q].rfind("E<>", 0) == 0;
            // E<> satisfied implies E<>* satisfied; A[]* satisfied implies A[] satisfied.
            if (reachability && e[q] == robustYes) {
                EXPECT_EQ(d[q], robustYes) << name << model.queries[q];
                ++compared;
            } else if (!reachability && d[q] == robustYes) {
                EXPECT_EQ(e[q], robustYes) << name << model.queries[q];
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 30);
}

// Drift builds up only where time passes on a cycle, and every step of a cycle is replayed from
// the state it leaves: a loop taken only while a clock is 0 (by its guard or by the invariant of
// its location) splits no clocks; a cycle of updates that stay in range from the states where
// they are taken raises no error; a dense net of cycles over five clocks, on which the
// depth-first walk used to go round for ever, ends with the verdict that no small drift changes
// (the model says why). The same with each trace option.
TEST_F(RobustRun, CyclesLetDriftBuildUpOnlyWhereTheyTakeTime)
{
    struct Case
    {
        std::string model;
        std::string queries;
        std::vector<std::string> expected;
        bool everyTraceOption;
    };
    const std::string zeroTime = "E<>* P.g\nA[]* !P.g\nE<>* P.a && x >= 2 && y <= 1\nE<> P.a && x >= 2\n";
    const Case cases[] = {
        {"robust_zero_time_guard_loop.xta", zeroTime, {robustNo, robustYes, robustNo, robustYes}, true},
        {"robust_zero_time_invariant_loop.xta", zeroTime, {robustNo, robustYes, robustNo, robustNo}, true},
        {"robust_cycle_range.xta", "E<>* P.l1\nA[]* v >= 0\nE<>* v == 1\n", {robustNo, robustYes, robustYes}, true},
        {"robust_dense_five_clocks.xta", "A[]* x3 <= 35\n", {robustYes}, false},
    };
    const std::vector<std::string> traceOptions[] = {{}, {"-t0"}, {"-t1"}, {"-t2"}};
    for (const Case& c : cases) {
        for (const std::vector<std::string>& options : traceOptions) {
            if (!options.empty() && !c.everyTraceOption && options[0] != "-t0") {
                continue;
            }
            SCOPED_TRACE(c.model + (options.empty() ? "" : " " + options[0]));
            fixture(c.model, "m.xta");
            file("q.q", c.queries);
            std::vector<std::string> args = {"-q", "-s"};
            args.insert(args.end(), options.begin(), options.end());
            args.insert(args.end(), {"m.xta", "q.q"});
            const RunResult r = run(args);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            // Traces go to standard error; no run-time error does.
            EXPECT_EQ(r.err.find("[error]"), std::string::npos) << r.err;
            EXPECT_EQ((r.out + r.err).find("EXCEPTION"), std::string::npos) << r.out << r.err;
            EXPECT_EQ(verdicts(r.out), c.expected) << r.out;
        }
    }
}

// The robust verdicts are those of the drifting semantics: over random small models with cycles
// (rounds of exact length, loops that take no time, steps that leave the range of a variable
// from the states where they are not taken), each verdict equals plain reachability on the
// model under drifting clocks written as a timed automaton, for e = 1/100 and e = 1/1000,
// wherever the two agree. The seeds are fixed: some where drift changes the verdict, some that
// found faults (a zero-time loop that let drift build up, a cycle replayed on the wrong state,
// a search with fastest traces that never ended).
// MIRVEK_TEST_SEED=N and MIRVEK_TEST_SEED_COUNT=K run seeds N to N + K - 1 instead. Each seed
// also runs the robust queries with one of the trace options.
TEST_F(RobustRun, VerdictsAreThoseOfTheDriftingAutomaton)
{
    std::vector<uint32_t> seeds = {1, 2, 3, 14, 50, 59, 86, 130, 202, 220, 333, 339, 5167};
    if (const char* first = std::getenv("MIRVEK_TEST_SEED")) {
        const char* count = std::getenv("MIRVEK_TEST_SEED_COUNT");
        seeds.clear();
        for (uint32_t k = 0; k < (count != nullptr ? std::strtoul(count, nullptr, 10) : 1); ++k) {
            seeds.push_back(static_cast<uint32_t>(std::strtoul(first, nullptr, 10)) + k);
        }
    }
    const std::vector<std::string> traceOptions[] = {{}, {"-t0"}, {"-t1"}, {"-t2"}};
    int compared = 0;
    int drifted = 0;
    for (uint32_t seed : seeds) {
        driftmodels::Generator generator(seed);
        const driftmodels::Model model = generator.make(4);
        std::string robust;
        std::string plain;
        std::string reference;
        for (const driftmodels::Goal& goal : model.goals) {
            robust += "E<>* " + model.goalText(goal) + "\nA[]* !(" + model.goalText(goal) + ")\n";
            plain += "E<> " + model.goalText(goal) + "\n";
            reference += "E<> " + model.driftGoal(goal) + "\n";
        }
        file("m.xta", model.text());
        file("r.q", robust);
        file("p.q", plain);
        file("d100.xta", model.drifting(100));
        file("d1000.xta", model.drifting(1000));
        file("d.q", reference);
        const std::vector<std::string>& options = traceOptions[seed % 4];
        const std::string name = "seed " + std::to_string(seed) + (options.empty() ? "" : " " + options[0]) + "\n" +
                                 model.text() + robust;
        std::vector<std::string> args = {"-q", "-s"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"m.xta", "r.q"});
        const RunResult drift = run(args);
        const RunResult exact = run({"-q", "-s", "m.xta", "p.q"});
        const RunResult coarse = run({"-q", "-s", "d100.xta", "d.q"});
        const RunResult fine = run({"-q", "-s", "d1000.xta", "d.q"});
        ASSERT_EQ(drift.status, 0) << name << drift.out << drift.err;
        ASSERT_EQ(exact.status, 0) << name << exact.err;
        ASSERT_EQ(coarse.status, 0) << name << coarse.err;
        ASSERT_EQ(fine.status, 0) << name << fine.err;
        const std::vector<std::string> d = verdicts(drift.out);
        const std::vector<std::string> e = verdicts(exact.out);
        const std::vector<std::string> c = verdicts(coarse.out);
        const std::vector<std::string> f = verdicts(fine.out);
        const size_t goals = model.goals.size();
        ASSERT_EQ(d.size(), 2 * goals) << name << drift.out;
        ASSERT_EQ(e.size(), goals) << name << exact.out;
        ASSERT_EQ(c.size(), goals) << name << coarse.out;
        ASSERT_EQ(f.size(), goals) << name << fine.out;
        for (size_t g = 0; g < goals; ++g) {
            const std::string goal = "goal " + model.goalText(model.goals[g]);
            // A[]* !goal is the negation of E<>* goal.
            EXPECT_NE(d[2 * g] == robustYes, d[2 * g + 1] == robustYes) << name << goal;
            if (c[g] != f[g]) {
                continue;
            }
            ++compared;
            drifted += e[g] != c[g] ? 1 : 0;
            EXPECT_EQ(d[2 * g], c[g]) << name << goal << "\nreference (e = 1/100):\n" << model.drifting(100);
        }
    }
    if (std::getenv("MIRVEK_TEST_SEED") == nullptr) {
        EXPECT_GT(compared, 40);
        // Some goals are reached only by drifting clocks.
        EXPECT_GT(drifted, 2);
    }
}
