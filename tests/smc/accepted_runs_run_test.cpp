// The trajectories of the runs a simulation with a predicate accepts. A run stops where its
// predicate becomes true: the values that switch within the delay that ends there are followed
// as in every other delay, up to that moment, and a predicate that holds at the start accepts
// the run at once. Runs without a predicate end at their bound as before. smc_accepted_last_delay's
// runs are certain up to x = 5, so the texts are exact.

#include <string>

#include "driver/program_runner.h"

namespace {

class AcceptedRunsRun : public ProgramTest
{
};

TEST_F(AcceptedRunsRun, TheDelayThatEndsOnThePredicateIsObservedUpToThatMoment)
{
    struct Case
    {
        const char* what;
        const char* query;
        std::string out;  // after the verdict
    };
    const std::string two = "Tried 2 runs in total and found 2 accepting runs.\n";
    const Case cases[] = {
        {"a constraint, a constraint on a faster clock and a sum over spawned processes switch "
         "before the run stops at x = 3; a plain clock keeps its two points",
         "simulate 2 [<=20] { x > 1.5, y >= 3, x, sum (w : W) (w.z >= 2) } : x >= 3",
         two +
             "x > 1.500000:\n[0]: (0,0) (0,0) (1.5,0) (1.5,1) (3,1)\n[1]: (0,0) (0,0) (1.5,0) (1.5,1) (3,1)\n"
             "y >= 3:\n[0]: (0,0) (0,0) (0.75,0) (0.75,1) (3,1)\n[1]: (0,0) (0,0) (0.75,0) (0.75,1) (3,1)\n"
             "x:\n[0]: (0,0) (0,0) (3,3)\n[1]: (0,0) (0,0) (3,3)\n"
             "sum (w : W )( (w.z) >= 2):\n[0]: (0,0) (0,0) (2,0) (2,1) (3,1)\n[1]: (0,0) (0,0) (2,0) (2,1) (3,1)\n"},
        {"the form with a count of accepted runs",
         "simulate 3 [<=20] { x > 1.5, y >= 3 } : 1 : x >= 3",
         "Tried 1 runs in total and found 1 accepting runs.\n"
         "x > 1.500000:\n[0]: (0,0) (0,0) (1.5,0) (1.5,1) (3,1)\n"
         "y >= 3:\n[0]: (0,0) (0,0) (0.75,0) (0.75,1) (3,1)\n"},
        {"a switch after the run stopped is not shown",
         "simulate 2 [<=20] { x > 4 } : x >= 3",
         two + "x > 4:\n[0]: (0,0) (0,0) (3,0)\n[1]: (0,0) (0,0) (3,0)\n"},
        {"values that switch at the very moment the run stops show the value there, and none "
         "beyond it",
         "simulate 1 [<=20] { x <= 3, x < 3, x >= 3 } : x >= 3",
         "Tried 1 runs in total and found 1 accepting runs.\n"
         "x <= 3:\n[0]: (0,1) (0,1) (3,1)\nx < 3:\n[0]: (0,1) (0,1) (3,1) (3,0)\n"
         "x >= 3:\n[0]: (0,0) (0,0) (3,0) (3,1)\n"},
        {"a predicate on the faster clock stops the run at x = 2",
         "simulate 2 [<=20] { x > 1.5 } : y >= 8",
         two + "x > 1.500000:\n[0]: (0,0) (0,0) (1.5,0) (1.5,1) (2,1)\n[1]: (0,0) (0,0) (1.5,0) (1.5,1) (2,1)\n"},
        {"a predicate that holds at the start accepts the run there",
         "simulate 2 [<=20] { x > 1.5, n } : n == 0",
         two + "x > 1.500000:\n[0]: (0,0)\n[1]: (0,0)\nn:\n[0]: (0,0)\n[1]: (0,0)\n"},
        {"the same with a count of accepted runs",
         "simulate 3 [<=20] { x > 1.5 } : 2 : x <= 0",
         two + "x > 1.500000:\n[0]: (0,0)\n[1]: (0,0)\n"},
        // Without a predicate a run ends with the delay that passes the time bound, switches
        // within it included.
        {"no predicate", "simulate 1 [<=20] { x > 1.5, x >= 12 }",
         "x > 1.500000:\n[0]: (0,0) (0,0) (1.5,0) (1.5,1) (20.1,1)\n"
         "x >= 12:\n[0]: (0,0) (0,0) (12,0) (12,1) (20.1,1)\n"},
        // A run bounded in steps in which nothing can happen any more ends with its last step:
        // the endless wait after it is not observed, its clocks being infinite.
        {"no predicate, bounded in steps", "simulate 1 [#<=5] { x > 1.5, n }",
         "x > 1.500000:\n[0]: (0,0) (0,0) (1,0) (1,1) (2,1)\nn:\n[0]: (0,0) (0,0) (1,0) (1,0) (2,1)\n"},
    };
    for (const Case& c : cases) {
        const RunResult r =
            run(modelArguments("smc_accepted_last_delay.xta", std::string(c.query) + "\n", {"-r", "1"}));
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n" + c.out) << c.what;
    }
}

// The delays of smc_switch_at_delay_end end where x reaches 2, where conditions on x switch. A
// value that holds up to the end of a delay and no longer steps just after it, in the next
// delay; one that fails at the end steps just before it. Each trajectory goes forward in time:
// `x <= 2` once showed (2,1) (2,0) (2,1) and then a ramp down to (4,0).
TEST_F(AcceptedRunsRun, AValueThatSwitchesWhereADelayEndsStepsThere)
{
    const RunResult r =
        run(modelArguments("smc_switch_at_delay_end.xta", "simulate 1 [<=5] { x >= 2, x > 2, x <= 2, x < 2 }\n",
                           {"-r", "1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n"
                     "x >= 2:\n[0]: (0,0) (2,0) (2,1) (2,1) (4,1) (4,0) (6,0) (6,1)\n"
                     "x > 2:\n[0]: (0,0) (2,0) (2,0) (2,1) (4,1) (4,0) (6,0)\n"
                     "x <= 2:\n[0]: (0,1) (2,1) (2,1) (2,0) (4,0) (4,1) (6,1)\n"
                     "x < 2:\n[0]: (0,1) (2,1) (2,0) (2,0) (4,0) (4,1) (6,1) (6,0)\n");
}

TEST_F(AcceptedRunsRun, APredicateThatHoldsAtTheStartIsMetInEveryRun)
{
    // As a probability sees it: every run meets the predicate at time 0, though it never holds
    // again once P has moved.
    const RunResult r = run(modelArguments("smc_accepted_last_delay.xta",
                                           "Pr[<=20](<> P.S)\nsimulate 5 [<=20] { n } : P.S\n", {"-r", "1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Pr(<> ...) in [0.995014,1]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Tried 5 runs in total and found 5 accepting runs.\n"), std::string::npos) << r.out;
}

}  // namespace
