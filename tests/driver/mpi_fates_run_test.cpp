// Whole runs under mpirun whose processes meet different fates: a file that one process cannot
// read, processes that read different files or options, an error of a query that one process
// meets alone. Open MPI's launcher starts different command lines in one job with ':', which
// shows on one machine what a cluster whose nodes hold different files does. Every run must end
// within seconds with status 1 and say why, naming the processes other than rank 0 that met it;
// were any process left waiting for another, the launcher would never return, so every run is
// stopped after a minute, with all its processes, and the test fails.

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"

namespace {

using namespace std::chrono_literals;

class MpiFatesRun : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (std::system("command -v mpirun >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "no mpirun";
        }
        fixture("smc_token_walk.xta", "m.xta");
        fixture("smc_token_walk_three_kinds.q", "m.q");
    }

    // Processes of one command line: their number, the program's arguments, and the launcher's
    // own options for them.
    struct Group
    {
        int processes;
        std::vector<std::string> args;
        std::vector<std::string> launcherOptions = {};
    };

    // Runs the groups in one job. The launcher's own note of the processes that failed, which
    // follows the program's messages on standard error, is cut off.
    RunResult runGroups(const std::vector<Group>& groups)
    {
        launcher = {"mpirun", "--allow-run-as-root", "--oversubscribe"};
        std::vector<std::string> args;
        for (size_t g = 0; g < groups.size(); ++g) {
            std::vector<std::string>& words = g == 0 ? launcher : args;
            if (g > 0) {
                words.push_back(":");
            }
            words.insert(words.end(), {"-np", std::to_string(groups[g].processes)});
            words.insert(words.end(), groups[g].launcherOptions.begin(), groups[g].launcherOptions.end());
            if (g > 0) {
                words.push_back(MIRVEK_PROGRAM);
            }
            args.insert(args.end(), groups[g].args.begin(), groups[g].args.end());
        }
        bool finished = false;
        const auto started = std::chrono::steady_clock::now();
        RunResult r = runWithin(args, {}, finished, 60000);
        EXPECT_TRUE(finished) << "the processes did not end";
        // Seconds, not the minute of the limit: no process waited for another one that ended.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
        r.err = r.err.substr(0, r.err.find("-----"));
        return r;
    }
};

const std::string sameInputs = "; every process of a run must read the same options, model and queries.\n";

TEST_F(MpiFatesRun, ProcessesThatDoNotStartAlikeAllEndAndRankZeroSaysWhy)
{
    fixture("smc_token_walk_second_refused.q", "other.q");
    fixture("drv_syntax.xta", "old.xta");
    const std::vector<std::string> plain = {"-q", "-s", "-r", "1"};
    auto with = [&plain](std::vector<std::string> files) {
        std::vector<std::string> args = plain;
        args.insert(args.end(), files.begin(), files.end());
        return args;
    };
    struct Case
    {
        const char* name;
        std::vector<Group> groups;
        std::string err;
    };
    const Case cases[] = {
        {"the model missing for rank 1",
         {{1, with({"m.xta", "m.q"})}, {1, with({"missing.xta", "m.q"})}},
         "Process 1: Error opening missing.xta: No such file or directory\n"},
        {"the query file missing for rank 1",
         {{1, with({"m.xta", "m.q"})}, {1, with({"m.xta", "missing.q"})}},
         "Process 1: Error opening missing.q: No such file or directory\n"},
        {"the model missing for rank 0, which says so as a single process does",
         {{1, with({"missing.xta", "m.q"})}, {1, with({"m.xta", "m.q"})}},
         "Error opening missing.xta: No such file or directory\n"},
        // The second query, refused on rank 1 alone, is never run.
        {"other queries for rank 1",
         {{1, with({"m.xta", "m.q"})}, {1, with({"m.xta", "other.q"})}},
         "Process 1: its queries differ from process 0's" + sameInputs},
        {"other options for ranks 1 and 2",
         {{1, with({"m.xta", "m.q"})}, {2, {"-q", "-s", "-r", "2", "m.xta", "m.q"}}},
         "Processes 1, 2: its options differ from process 0's" + sameInputs},
        {"an older model with errors for rank 1",
         {{1, with({"m.xta", "m.q"})}, {1, with({"old.xta", "m.q"})}},
         "Process 1: old.xta:2: [error] syntax error: unexpected ';'.\n"
         "Process 1: old.xta:7: [error] syntax error: unexpected ';'.\n"
         "Process 1: its model differs from process 0's" +
             sameInputs},
    };
    for (const Case& c : cases) {
        const RunResult r = runGroups(c.groups);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

TEST_F(MpiFatesRun, AQueryThatCannotBeCheckedEndsEveryProcessOnce)
{
    // Bit-state hashing cannot under-approximate the model: the run ends at the query, once,
    // whether rank 0 checks it alone (a reachability query) or every process takes part (a
    // probability estimate).
    fixture("bitstate_clock_difference.xta", "d.xta");
    const std::string message =
        "Cannot use under-approximation for system with expressions over clock differences and non-zero "
        "assignments to clocks.\n";
    for (const char* query : {"E<> P.B", "Pr[<=10](<> P.B)"}) {
        file("d.q", std::string(query) + "\nE<> P.A\n");
        const std::vector<std::string> args = {"-q", "-s", "-Z", "d.xta", "d.q"};
        launcher.clear();
        const RunResult alone = run(args);
        EXPECT_EQ(alone.status, 1) << query;
        EXPECT_EQ(alone.out, "\nVerifying formula 1 at line 1\n") << query;
        EXPECT_EQ(alone.err, message) << query;
        const RunResult r = runGroups({{3, args}});
        EXPECT_EQ(r.status, 1) << query;
        EXPECT_EQ(r.out, alone.out) << query;
        EXPECT_EQ(r.err, message) << query;
    }
}

TEST_F(MpiFatesRun, AProcessThatLeavesAloneEndsTheRunWithinSeconds)
{
    // Rank 1 only compiles the model and leaves (MIRVEK_COMPILE_ONLY, for it alone) while rank 0
    // waits for it to compare their starts: it gives the others a few seconds to leave with it,
    // then ends without them, and the launcher ends rank 0.
    const RunResult r =
        runGroups({{1, {"-q", "-s", "m.xta", "m.q"}}, {1, {"-q", "-s", "m.xta", "m.q"}, {"-x", "MIRVEK_COMPILE_ONLY=1"}}});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
}

} // namespace
