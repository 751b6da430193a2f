// Whole runs in which quantifiers and sums over the processes of a dynamic template take part in
// the delays: an invariant that holds while the clocks of the spawned processes stay small bounds
// the delay as any invariant does, and a guard that waits for them enables its edge from the
// moment it holds, whichever of the equivalent forms the condition is written in. A spawned
// process's own conditions bound the delay by every constraint they hold, however many.

#include <regex>
#include <string>

#include "driver/program_runner.h"

namespace {

class DynamicDelayRun : public ProgramTest
{
protected:
    // Runs the queries on a model fixture with seed 1 and no progress output.
    RunResult check(const std::string& model, const std::string& queries)
    {
        fixture(model, "m.xta");
        file("m.q", queries);
        return run({"-q", "-s", "-r", "1", "m.xta", "m.q"});
    }
};

const std::string neverMet = "Pr(<> ...) in [0,0.00498601]";
const std::string alwaysMet = "Pr(<> ...) in [0.995014,1]";

}  // namespace

// W is spawned at 1 and B's invariant keeps its clock at or below 2, so P leaves B in [2, 3]:
// no run passes the bound, none is aborted as time-locked.
TEST_F(DynamicDelayRun, InvariantsOverSpawnedProcessesBoundTheDelay)
{
    const std::string queries = "Pr[<=11](<> P.C && tc > 3.001)\n"
                                "Pr[<=11](<> P.C)\n"
                                "E[<=11; 200](max: tc)\n";
    const RunResult reference = check("smc_dyn_invariant_forall.xta", queries);
    for (const char* model : {"smc_dyn_invariant_forall.xta", "smc_dyn_invariant_sum.xta",
                              "smc_dyn_invariant_not_exists.xta", "smc_dyn_invariant_not_forall.xta"}) {
        SCOPED_TRACE(model);
        const RunResult r = check(model, queries);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("Aborted"), std::string::npos) << r.out;
        const size_t second = r.out.find("formula 2");
        const size_t third = r.out.find("formula 3");
        ASSERT_NE(third, std::string::npos) << r.out;
        EXPECT_NE(r.out.substr(0, second).find(neverMet), std::string::npos) << r.out;
        EXPECT_NE(r.out.substr(second, third - second).find(alwaysMet), std::string::npos) << r.out;
        const Expectation e = expectation(r.out);
        ASSERT_TRUE(e.found) << r.out;
        EXPECT_GE(e.lowest, 2.0);
        EXPECT_LE(e.highest, 3.0);
        // The same condition written otherwise gives the same runs.
        EXPECT_EQ(r.out, reference.out);
    }
}

// Two W are spawned, at 1 and at 1.5; the guard waits for the clock of both (3.5), of one (3) or
// for their sum (3.25).
// The edge is taken at a time drawn uniformly between then and B's invariant limit 10.
TEST_F(DynamicDelayRun, GuardsOverSpawnedProcessesEnableTheEdgeWhenTheyHold)
{
    struct Case
    {
        const char* model;
        double from;
    };
    const Case cases[] = {
        {"smc_dyn_guard_forall.xta", 3.5},
        {"smc_dyn_guard_not_exists.xta", 3.5},
        {"smc_dyn_guard_exists.xta", 3},
        {"smc_dyn_guard_sum.xta", 3.25},
    };
    std::string bothSpawned;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const std::string early = std::to_string(c.from - 0.001);
        const RunResult r = check(c.model, "Pr[<=11](<> P.C && tc < " + early + ")\n"
                                           "Pr[<=11](<> P.C)\n"
                                           "E[<=11; 200](min: tc >= 0 ? tc : 100.0)\n");
        EXPECT_EQ(r.status, 0) << r.err;
        const size_t second = r.out.find("formula 2");
        const size_t third = r.out.find("formula 3");
        ASSERT_NE(third, std::string::npos) << r.out;
        EXPECT_NE(r.out.substr(0, second).find(neverMet), std::string::npos) << r.out;
        EXPECT_NE(r.out.substr(second, third - second).find(alwaysMet), std::string::npos) << r.out;
        const Expectation e = expectation(r.out.substr(third));
        ASSERT_TRUE(e.found) << r.out;
        EXPECT_GE(e.lowest, c.from);
        EXPECT_LE(e.highest, 10.0);
        // The mean of 200 uniform draws lies within a few tenths of the middle of the interval.
        EXPECT_NEAR(e.value, (c.from + 10) / 2, 0.6);
        if (c.from == 3.5) {
            // The same condition written otherwise gives the same runs.
            if (bothSpawned.empty()) {
                bothSpawned = r.out;
            }
            EXPECT_EQ(r.out, bothSpawned);
        }
    }
}

// The invariant of a spawned process holds seven clock constraints, one of them read from a variable
// of the process: each delay honours all seven, so every process leaves at the moment the last one
// names, never later, also where the process is taken from the pool.
TEST_F(DynamicDelayRun, LongConditionsOfSpawnedProcessesBoundTheDelayByEveryConstraint)
{
    const RunResult r = check("smc_dyn_long_invariant.xta", "E[<=40; 20](max: late)\nE[<=40; 20](max: done)\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const size_t second = r.out.find("formula 2");
    ASSERT_NE(second, std::string::npos) << r.out;
    const Expectation late = expectation(r.out.substr(0, second));
    const Expectation done = expectation(r.out.substr(second));
    ASSERT_TRUE(late.found && done.found) << r.out;
    EXPECT_EQ(late.highest, 0.0);
    EXPECT_EQ(done.lowest, 3.0);
    EXPECT_EQ(done.highest, 3.0);
}
