// Interrupts of whole runs: the test starts the program, sends it SIGINT while a query runs (or
// while the model loads), and checks that the query ends aborted with no part of a result, that
// no further query starts, that every process ends, and that the run ends with status 1: a
// script must be able to tell an interrupted run from a finished one.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "program_runner.h"

namespace {

using namespace std::chrono_literals;

const std::string aborted = "\nVerifying formula 1 at line 1\n -- Aborted.\n";

class InterruptedRun : public ProgramTest
{
protected:
    // Waits until the program's standard output holds `text`; false after a minute.
    bool waitForOutput(const std::string& text)
    {
        for (auto waited = 0ms; waited < 60s; waited += 20ms) {
            if (slurp(dir / "stdout").find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Starts the program, interrupts it once the first query has been running for a moment, and
    // collects its output.
    RunResult interruptFirstQuery(const std::vector<std::string>& args)
    {
        const pid_t pid = start(args);
        if (pid == 0) {
            return {};
        }
        EXPECT_TRUE(waitForOutput("Verifying formula 1")) << slurp(dir / "stdout");
        std::this_thread::sleep_for(500ms);
        kill(pid, SIGINT);
        return finishWithin(pid, 60000);
    }
};

bool alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Waits up to ten seconds for the processes to be gone: once the launcher has ended, a process it
// no longer waits for may still be on its way out (the sanitizers' checks at exit take a while).
void waitUntilGone(const std::vector<pid_t>& processes)
{
    for (auto waited = 0ms; waited < 10s; waited += 20ms) {
        if (std::none_of(processes.begin(), processes.end(), alive)) {
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
}

TEST_F(InterruptedRun, AnInterruptedQueryIsAbortedWithoutPartialResults)
{
    struct Case
    {
        const char* model;
        const char* query;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        // Searches of the whole state space.
        {"usage_long_fischer.xta", "A[] forall (i : pid_t) forall (j : pid_t) P(i).cs && P(j).cs imply i == j", {}},
        {"reach_three_counters.xta", "E<> a + b + c < 0", {}},
        // The largest value seen so far is no supremum.
        {"reach_three_counters.xta", "sup: a + b + c", {}},
        {"reach_three_counters.xta", "inf: -a - b - c", {}},
        // Estimates, tests and expected values made from part of their runs, the trajectories
        // of part of the runs of a simulation, the sizes measured over part of the runs.
        {"smc_busy.xta", "Pr[<=100](<> false)", {"-E", "0.002"}},
        {"smc_busy.xta", "Pr[<=1](<> C.B) >= 0.5", {"-p", "0.0001", "-P", "0.0001"}},
        {"smc_busy.xta", "E[<=100; 1000000](max: P0.x)", {}},
        {"smc_busy.xta", "simulate 100000 [<=100] { P0.x }", {}},
        {"smc_busy.xta", "simulate 100000 [<=100] { P0.x } : 100000 : P0.x > 100", {}},
        {"smc_busy.xta", "Pr (true U[0,100] false)", {"-E", "0.002", "-m"}},
    };
    for (const Case& c : cases) {
        fixture(c.model, "m.xta");
        // The second query never starts.
        file("m.q", std::string(c.query) + "\nE<> true\n");
        std::vector<std::string> args = {"-q", "-s", "-r", "1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"m.xta", "m.q"});
        const RunResult r = interruptFirstQuery(args);
        EXPECT_EQ(r.status, 1) << c.query << "\n" << r.err;
        EXPECT_EQ(r.out, aborted) << c.query;
        EXPECT_EQ(r.err, "") << c.query;
    }
}

TEST_F(InterruptedRun, AnInterruptWhileTheModelLoadsEndsTheRunAtOnce)
{
    // The model comes through a pipe that the test never fills: the program waits in its loading
    // until it is interrupted, and must not wait for the rest of the model.
    ASSERT_EQ(mkfifo((dir / "m.xta").c_str(), 0600), 0);
    file("m.q", "E<> true\nE<> false\n");
    const pid_t pid = start({"-s", "m.xta", "m.q"});
    ASSERT_NE(pid, 0);
    int writer = -1;
    for (auto waited = 0ms; writer < 0 && waited < 60s; waited += 20ms) {
        // Succeeds once the program has opened the model for reading.
        writer = open((dir / "m.xta").c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0) {
            std::this_thread::sleep_for(20ms);
        }
    }
    ASSERT_GE(writer, 0);
    kill(pid, SIGINT);
    const auto interruptedAt = std::chrono::steady_clock::now();
    const RunResult r = finishWithin(pid, 60000);
    EXPECT_LT(std::chrono::steady_clock::now() - interruptedAt, 2s);
    close(writer);
    // No option summary, no query; a line says why the run ended, and it failed.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Interrupted while loading the model and its queries.\n");
}

TEST_F(InterruptedRun, UnderMpirunAnInterruptOfRankZeroEndsEveryProcess)
{
    if (std::system("command -v mpirun >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no mpirun";
    }
    struct Case
    {
        const char* query;
        std::vector<std::string> options;
    };
    // Distributed checks, an estimate, a test, an expected value and a MITL formula, each of
    // them minutes long: were rank 0 alone to stop, the others would wait for it in the next
    // query, and were they not told, rank 0 would wait for them to make all their runs.
    const Case cases[] = {
        {"Pr[<=100](<> false)", {"-E", "0.002"}},
        {"Pr[<=1](<> C.B) >= 0.5", {"-p", "0.0001", "-P", "0.0001"}},
        {"E[<=100; 1000000](max: P0.x)", {}},
        {"Pr (true U[0,100] false)", {"-E", "0.002"}},
    };
    for (const Case& c : cases) {
        fixture("smc_busy.xta", "m.xta");
        file("m.q", std::string(c.query) + "\nPr[<=10](<> P0.B)\n");
        launcher = {"mpirun", "--allow-run-as-root", "--oversubscribe", "-np", "3"};
        // Each rank runs the program under a shell that writes down the program's own status. The
        // file appears whole or not at all: the launcher may end the shell while it writes.
        program = "/bin/sh";
        std::vector<std::string> args = {"-c",
                                         "\"$0\" \"$@\"; s=$?; f=status-$OMPI_COMM_WORLD_RANK; "
                                         "echo $s > $f.part && mv $f.part $f; exit $s",
                                         MIRVEK_PROGRAM, "-q", "-s", "-r", "1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"m.xta", "m.q"});
        for (int rank = 0; rank < 3; ++rank) {
            fs::remove(dir / ("status-" + std::to_string(rank)));
        }
        const pid_t launcherPid = start(args);
        ASSERT_NE(launcherPid, 0);
        ASSERT_TRUE(waitForOutput("Verifying formula 1")) << slurp(dir / "stdout");
        std::vector<pid_t> ranks;
        for (pid_t shell : childrenOf(launcherPid)) {
            for (pid_t process : childrenOf(shell)) {
                ranks.push_back(process);
            }
        }
        ASSERT_EQ(ranks.size(), 3u);
        std::this_thread::sleep_for(500ms);
        for (pid_t rank : ranks) {
            if (rankOf(rank) == 0) {
                kill(rank, SIGINT);
            }
        }
        const auto interruptedAt = std::chrono::steady_clock::now();
        const RunResult r = finishWithin(launcherPid, 60000);
        // The query is aborted within moments, on every process, not after the minutes its runs
        // would take: a minute leaves room for a sanitized build on a machine running other tests.
        EXPECT_LT(std::chrono::steady_clock::now() - interruptedAt, 60s) << c.query;
        // Every process ends with status 1, which the launcher passes on (with its own report of
        // it on standard error). The launcher ends the others once one of them has failed, so a
        // shell may not live to write its process's status down.
        int written = 0;
        for (int rank = 0; rank < 3; ++rank) {
            const fs::path status = dir / ("status-" + std::to_string(rank));
            if (fs::exists(status)) {
                ++written;
                EXPECT_EQ(slurp(status), "1\n") << c.query << " rank " << rank;
            }
        }
        EXPECT_GT(written, 0) << c.query;
        EXPECT_EQ(r.status, 1) << c.query << "\n" << r.err;
        EXPECT_EQ(r.out, aborted) << c.query;
        waitUntilGone(ranks);
        for (pid_t rank : ranks) {
            EXPECT_FALSE(alive(rank)) << c.query;
        }
    }
}

TEST_F(InterruptedRun, UnderMpirunAnInterruptOfTheLauncherOrOfAnotherProcessEndsEveryProcess)
{
    if (std::system("command -v mpirun >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no mpirun";
    }
    // The launcher ends the processes itself when it is interrupted. Only rank 0 takes an
    // interrupt as the user's request to stop the query: another process ends by it, and the
    // launcher then ends the others. None of them is left behind, waiting for another.
    fixture("smc_busy.xta", "m.xta");
    file("m.q", "Pr[<=100](<> false)\nPr[<=10](<> P0.B)\n");
    launcher = {"mpirun", "--allow-run-as-root", "--oversubscribe", "-np", "3"};
    for (const bool launcherInterrupted : {true, false}) {
        const pid_t launcherPid = start({"-q", "-s", "-r", "1", "-E", "0.002", "m.xta", "m.q"});
        ASSERT_NE(launcherPid, 0);
        ASSERT_TRUE(waitForOutput("Verifying formula 1")) << slurp(dir / "stdout");
        const std::vector<pid_t> ranks = childrenOf(launcherPid);
        ASSERT_EQ(ranks.size(), 3u);
        std::this_thread::sleep_for(500ms);
        for (pid_t rank : ranks) {
            if (!launcherInterrupted && rankOf(rank) == 1) {
                kill(rank, SIGINT);
            }
        }
        if (launcherInterrupted) {
            kill(launcherPid, SIGINT);
        }
        const RunResult r = finishWithin(launcherPid, 60000);
        EXPECT_NE(r.status, 0) << launcherInterrupted;
        EXPECT_EQ(r.out.find("Verifying formula 2"), std::string::npos) << r.out;
        waitUntilGone(ranks);
        for (pid_t rank : ranks) {
            EXPECT_FALSE(alive(rank)) << launcherInterrupted;
        }
    }
}

}  // namespace
