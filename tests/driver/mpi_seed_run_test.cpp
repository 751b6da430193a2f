// Runs under mpirun with a seed: every process seeds its random runs from the seed and its rank
// once the options are read, so that the same -r and the same number of processes print the
// same results, however far apart in time the runs are made (a process that took its seed from
// the clock would make other runs a second later).

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"

namespace {

using namespace std::chrono_literals;

class MpiSeedRun : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (std::system("command -v mpirun >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "no mpirun";
        }
        fixture("smc_token_walk.xta", "m.xta");
        // An expected value and an estimate, whose printed values follow every run of every
        // process.
        file("m.q", "E[<=200; 300](max: n)\nPr[<=10](<> n >= 3)\n");
    }

    RunResult runOn(int processes, const std::string& seed)
    {
        launcher = {"mpirun", "--allow-run-as-root", "--oversubscribe", "--bind-to", "none",
                    "-np", std::to_string(processes)};
        bool finished = false;
        RunResult r = runWithin({"-q", "-s", "-r", seed, "m.xta", "m.q"}, {}, finished, 60000);
        EXPECT_TRUE(finished) << processes << " processes, seed " << seed;
        return r;
    }
};

} // namespace

TEST_F(MpiSeedRun, TheSameSeedAndNumberOfProcessesGiveTheSameOutput)
{
    struct Case
    {
        int processes;
        const char* seed;
    };
    for (const Case& c : {Case{2, "7"}, Case{3, "0"}}) {
        const std::time_t before = std::time(nullptr);
        const RunResult first = runOn(c.processes, c.seed);
        ASSERT_EQ(first.status, 0) << first.err;
        ASSERT_TRUE(first.out.find("E(max) = ") != std::string::npos) << first.out;
        // The clock has moved on to another second.
        while (std::time(nullptr) == before) {
            std::this_thread::sleep_for(50ms);
        }
        const RunResult second = runOn(c.processes, c.seed);
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(first.out, second.out) << c.processes << " processes, seed " << c.seed;
    }
}
