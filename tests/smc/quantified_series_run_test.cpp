// Simulated series that quantify over the processes of a dynamic template, around the
// transitions that spawn and end them. The values within a delay are read on the state from
// before it, which the stages see before the next transition is taken, so a process spawned or
// ended by that transition counts from its moment on, and not in the delay before it.
// smc_quantified_spawn_exit's run is certain: W spawned at 2 and 6, ended at 7 and 11.

#include <string>

#include "driver/program_runner.h"

namespace {

class QuantifiedSeriesRun : public ProgramTest
{
};

TEST_F(QuantifiedSeriesRun, SwitchesAroundSpawnsAndEndsLieWhereTheLiveProcessesMakeThem)
{
    struct Case
    {
        const char* what;
        const char* query;
        std::string out;  // after the verdict
    };
    const Case cases[] = {
        {"whole runs: the first W meets w.z >= 3 at 5, the second at 9 after the first ended at 7; "
         "w.z >= 1.5 counts 0 between the end at 7 and 7.5; forall w.z <= 2 holds again from 7",
         "simulate 1 [<=12] { exists (w : W) (w.z >= 3), sum (w : W) (w.z >= 1.5), forall (w : W) (w.z <= 2), "
         "sum (w : W) 1, sum (w : W) w.z }",
         "exists (w : W )( (w.z) >= 3):\n[0]: (0,0) (5,0) (5,1) (7,1) (7,0) (9,0) (9,1) (11,1) (11,0) (12.1,0)\n"
         "sum (w : W )( (w.z) >= 1.500000):\n"
         "[0]: (0,0) (3.5,0) (3.5,1) (7,1) (7,0) (7.5,0) (7.5,1) (11,1) (11,0) (12.1,0)\n"
         "forall (w : W )( (w.z) <= 2):\n[0]: (0,1) (4,1) (4,0) (7,0) (7,1) (8,1) (8,0) (11,0) (11,1) (12.1,1)\n"
         "sum (w : W )( 1):\n[0]: (0,0) (2,0) (2,1) (6,1) (6,2) (7,2) (7,1) (11,1) (11,0) (12.1,0)\n"
         "sum (w : W )( w.z):\n[0]: (0,0) (2,0) (2,0) (6,4) (6,4) (7,6) (7,1) (11,5) (11,0) (12.1,0)\n"},
        {"an accepted run that stops at 9.5, in the delay after the first W ended",
         "simulate 1 [<=12] { exists (w : W) (w.z >= 3), sum (w : W) (w.z >= 1.5), forall (w : W) (w.z <= 2) } "
         ": x >= 9.5",
         "Tried 1 runs in total and found 1 accepting runs.\n"
         "exists (w : W )( (w.z) >= 3):\n[0]: (0,0) (5,0) (5,1) (7,1) (7,0) (9,0) (9,1) (9.5,1)\n"
         "sum (w : W )( (w.z) >= 1.500000):\n[0]: (0,0) (3.5,0) (3.5,1) (7,1) (7,0) (7.5,0) (7.5,1) (9.5,1)\n"
         "forall (w : W )( (w.z) <= 2):\n[0]: (0,1) (4,1) (4,0) (7,0) (7,1) (8,1) (8,0) (9.5,0)\n"},
        {"one series per W: its conditions switch within a delay as a single process's do",
         "simulate 1 [<=12] { foreach (w : W) (w.z >= 3), foreach (w : W) (w.z <= 2), foreach (w : W) w.z }",
         "foreach (w : W )( (w.z) >= 3):\n[0]:\nforeach (w : W )( (w.z) <= 2):\n[0]:\nforeach (w : W )( w.z):\n[0]:\n"
         "(w.z) >= 3:\n[0]: (2,0) (5,0) (5,1) (7,1)\n(w.z) <= 2:\n[0]: (2,1) (4,1) (4,0) (7,0)\n"
         "w.z:\n[0]: (2,0) (7,5)\n"
         "(w.z) >= 3:\n[0]: (6,0) (9,0) (9,1) (11,1)\n(w.z) <= 2:\n[0]: (6,1) (8,1) (8,0) (11,0)\n"
         "w.z:\n[0]: (6,0) (11,5)\n"},
        {"the same in an accepted run that stops at 9.5",
         "simulate 1 [<=12] { foreach (w : W) (w.z >= 3), foreach (w : W) (w.z <= 2) } : x >= 9.5",
         "Tried 1 runs in total and found 1 accepting runs.\n"
         "foreach (w : W )( (w.z) >= 3):\n[0]:\nforeach (w : W )( (w.z) <= 2):\n[0]:\n"
         "(w.z) >= 3:\n[0]: (2,0) (5,0) (5,1) (7,1)\n(w.z) <= 2:\n[0]: (2,1) (4,1) (4,0) (7,0)\n"
         "(w.z) >= 3:\n[0]: (6,0) (9,0) (9,1) (9.5,1)\n(w.z) <= 2:\n[0]: (6,1) (8,1) (8,0) (9.5,0)\n"},
    };
    for (const Case& c : cases) {
        for (const char* seed : {"1", "2"}) {
            const RunResult r =
                run(modelArguments("smc_quantified_spawn_exit.xta", std::string(c.query) + "\n", {"-r", seed}));
            EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
            EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n" + c.out)
                << c.what << ", -r " << seed;
        }
    }
}

}  // namespace
