// Whole runs under mpirun whose processes meet different fates: a file that one process cannot
// read, processes that read different files or options, an error of a query that one process
// meets alone, memory that runs out on one process; and processes that end normally, which wait
// for the others however long they work. Open MPI's launcher starts different command lines in one job with ':', which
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
        // The program the launcher starts for these processes.
        std::string program = MIRVEK_PROGRAM;
    };

    // Runs the groups in one job. The launcher's own note of the processes that failed, which
    // follows the program's messages on standard error, is cut off. A job that has work of its
    // own to do gives it as `work`, which the time it may take grows by.
    RunResult runGroups(const std::vector<Group>& groups, std::chrono::steady_clock::duration work = {})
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
                words.push_back(groups[g].program);
            } else {
                program = groups[g].program;
            }
            args.insert(args.end(), groups[g].args.begin(), groups[g].args.end());
        }
        bool finished = false;
        const auto started = std::chrono::steady_clock::now();
        const auto extra = std::chrono::duration_cast<std::chrono::milliseconds>(work).count();
        RunResult r = runWithin(args, {}, finished, static_cast<int>(60000 + extra));
        EXPECT_TRUE(finished) << "the processes did not end";
        // Seconds, not the minute of the limit: no process waited for another one that ended.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s + work);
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

TEST_F(MpiFatesRun, AProcessThatOnlyCompilesWhileTheOthersRunEndsTheRunAtTheStart)
{
    // Rank 1 only compiles the model (MIRVEK_COMPILE_ONLY, for it alone) while rank 0 is to run
    // the queries: they find it out when they compare their starts.
    const RunResult r =
        runGroups({{1, {"-q", "-s", "m.xta", "m.q"}}, {1, {"-q", "-s", "m.xta", "m.q"}, {"-x", "MIRVEK_COMPILE_ONLY=1"}}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Process 1: ended before its first query.\n");
}

TEST_F(MpiFatesRun, ProcessesThatEndNormallyWaitForRankZeroToWriteItsOutput)
{
    // Every process compiles the model, rank 0 alone writes the compiled model, some 22 MB that
    // take it seconds under the launcher; the others have nothing to write and wait for it.
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers make compiling so slow that a smaller model keeps rank 0 as long at its work.
    const int locations = 2000;
#else
    const int locations = 32000;
#endif
    std::string model = "clock x;\nint v;\nprocess P() {\nstate L0";
    for (int i = 1; i < locations; ++i) {
        model += ", L" + std::to_string(i);
    }
    model += ";\ninit L0;\ntrans\n";
    for (int i = 0; i < locations; ++i) {
        model += "L" + std::to_string(i) + " -> L" + std::to_string((i + 1) % locations) +
                 " { guard x >= 1; assign x = 0, v = v + " + std::to_string(i % 7) + "; }" +
                 (i + 1 < locations ? ",\n" : ";\n");
    }
    file("big.xta", model + "}\nsystem P;\n");
    const auto started = std::chrono::steady_clock::now();
    const RunResult alone = run({"big.xta"}, {"MIRVEK_COMPILE_ONLY=1"});
    ASSERT_EQ(alone.status, 0);
    // Two processes compile on a machine that may have no core to spare, and rank 0 writes
    // through the launcher.
    const auto work = 3 * (std::chrono::steady_clock::now() - started);
    const RunResult r = runGroups({{2, {"big.xta"}, {"-x", "MIRVEK_COMPILE_ONLY=1"}}}, work);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.size(), alone.out.size());
    EXPECT_TRUE(r.out == alone.out);
    EXPECT_EQ(r.err, "");
}

TEST_F(MpiFatesRun, MemoryThatRunsOutOnOneProcessIsReportedNamingIt)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    // Each process keeps room for the values of its share of the runs: 400 MB, more than rank 1
    // may have. Rank 0 learns of it before its next run, and every process ends.
    file("e.q", "E[<=1; 100000000](max: x)\nE<> W.b\n");
    const std::vector<std::string> args = {"-q", "-s", "-r", "1", "m.xta", "e.q"};
    std::vector<std::string> limited = {"-c", "ulimit -v 300000; exec \"$0\" \"$@\"", MIRVEK_PROGRAM};
    limited.insert(limited.end(), args.begin(), args.end());
    const RunResult r = runGroups({{1, args}, {1, limited, {}, "/bin/sh"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n"
                     "Process 1: Out of memory. See \n"
                     "Process 1:   the memory-saving options -S, -A and -Z in the help screen (-h)\n"
                     "Process 1: for more information.\n");
    EXPECT_EQ(r.err, "");
}

} // namespace

TEST_F(MpiFatesRun, MemoryThatRunsOutDuringALongRunOfOneProcessIsReportedWithinSeconds)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    // Every run spawns without end and grows the state until memory runs out: rank 1, limited to
    // 200 MB, runs out within a second or two; rank 0, limited to 1.5 GB only so that it cannot
    // take the machine's memory, would run out itself after a quarter of a minute or more (and
    // report its own failure). It must learn of rank 1's failure during its own first run, not
    // after it, whatever the kind of query; runGroups holds the run to seconds.
    fixture("oom_spawn_growth.xta", "s.xta");
    struct Case
    {
        const char* name;
        const char* query;
    };
    const Case cases[] = {
        {"estimate", "Pr[<=100](<> next < 0)\n"},
        {"hypothesis test", "Pr[<=100](<> next < 0) >= 0.5\n"},
        {"expected value", "E[<=100; 100](max: next)\n"},
        {"MITL formula", "Pr(<>[0,100] next < 0)\n"},
    };
    const std::string process1 = "Process 1: Out of memory. See \n"
                                 "Process 1:   the memory-saving options -S, -A and -Z in the help screen (-h)\n"
                                 "Process 1: for more information.\n";
    auto limited = [](const char* kib) {
        return std::vector<std::string>{"-c", std::string("ulimit -v ") + kib + "; exec \"$0\" \"$@\"",
                                        MIRVEK_PROGRAM, "-q", "-s", "-r", "1", "s.xta", "s.q"};
    };
    for (const Case& c : cases) {
        file("s.q", c.query);
        const RunResult r = runGroups({{1, limited("1500000"), {}, "/bin/sh"}, {1, limited("200000"), {}, "/bin/sh"}});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n" + process1) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err, "") << c.name;
    }
}
