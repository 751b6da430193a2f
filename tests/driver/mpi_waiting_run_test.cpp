// Processes that wait under mpirun: while rank 0 runs a symbolic query alone, the other processes
// wait for it in the next exchange. A wait that spins takes a whole core from the process that
// works (on one core, three processes made a query three times slower); a waiting process must
// sleep. The test reads the processor time of each process from /proc twice while rank 0 works,
// and then ends the run: the waiting processes must have used a small part of what rank 0 used.

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "program_runner.h"

namespace {

using namespace std::chrono_literals;

// The user and system time a process used so far, in clock ticks; -1 when it is gone.
long ticksOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return -1;
    }
    // pid (command) state ppid ... : utime and stime are the 12th and 13th fields after the ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string field;
    for (int k = 0; k < 11; ++k) {
        rest >> field;
    }
    long user = 0;
    long system = 0;
    rest >> user >> system;
    return rest ? user + system : -1;
}

class MpiWaitingRun : public ProgramTest
{
};

TEST_F(MpiWaitingRun, ProcessesWaitingForRankZeroTakeNextToNoProcessorTime)
{
    if (std::system("command -v mpirun >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no mpirun";
    }
    // Rank 0 works on the query for seconds; the test does not wait for its end.
    fixture("mpi_idle_fischer.xta", "m.xta");
    file("m.q", "A[] forall (i : pid_t) forall (j : pid_t) P(i).cs && P(j).cs imply i == j\n");
    launcher = {"mpirun", "--allow-run-as-root", "--oversubscribe", "--bind-to", "none", "-np", "3"};
    const pid_t launcherPid = start({"-q", "-s", "m.xta", "m.q"});
    ASSERT_NE(launcherPid, 0);
    // Rank 0 announces the query once every process has come to it.
    bool announced = false;
    for (auto waited = 0ms; !announced && waited < 120s; waited += 20ms) {
        std::this_thread::sleep_for(20ms);
        announced = slurp(dir / "stdout").find("Verifying formula 1") != std::string::npos;
    }
    std::vector<pid_t> ranks(3, 0);
    for (pid_t process : childrenOf(launcherPid)) {
        const int rank = rankOf(process);
        if (rank >= 0 && rank < 3) {
            ranks[static_cast<size_t>(rank)] = process;
        }
    }
    std::vector<long> before;
    std::vector<long> after;
    if (announced) {
        for (pid_t process : ranks) {
            before.push_back(ticksOf(process));
        }
        std::this_thread::sleep_for(1500ms);
        for (pid_t process : ranks) {
            after.push_back(ticksOf(process));
        }
    }
    const std::string out = slurp(dir / "stdout");
    killWithDescendants(launcherPid);
    waitpid(launcherPid, nullptr, 0);
    ASSERT_TRUE(announced) << out << slurp(dir / "stderr");
    // Rank 0 was still at its query, and it worked.
    ASSERT_EQ(out, "\nVerifying formula 1 at line 1\n");
    for (size_t rank = 0; rank < 3; ++rank) {
        ASSERT_GE(before[rank], 0) << "rank " << rank;
        ASSERT_GE(after[rank], 0) << "rank " << rank;
    }
    const long working = after[0] - before[0];
    ASSERT_GT(working, sysconf(_SC_CLK_TCK) / 10) << "rank 0 used " << working << " ticks";
    for (size_t rank = 1; rank < 3; ++rank) {
        // A spinning wait costs about what rank 0's query costs; a sleeping one next to nothing.
        const long waiting = after[rank] - before[rank];
        EXPECT_LT(waiting, working / 4 + 2)
            << "rank " << rank << " used " << waiting << " ticks waiting while rank 0 worked " << working;
    }
}

}  // namespace
