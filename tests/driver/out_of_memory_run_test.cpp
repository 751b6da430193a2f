// Whole runs under a limit of the address space: wherever memory runs out (while the model is
// compiled, a trace is built, a spawn grows the state, or the failure is reported), the run ends
// with the out-of-memory report and status 1, never with a crash or an internal error.

#include <string>
#include <vector>

#include "program_runner.h"

namespace {

// The address sanitizer needs more address space than the limits leave.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizer = true;
#else
constexpr bool addressSanitizer = false;
#endif

const std::string outOfMemory = "Out of memory. See \n"
                                "  the memory-saving options -S, -A and -Z in the help screen (-h)\n"
                                "for more information.\n";

// One process with a ring of `locations` locations: its compiled dump is written before the run
// ends.
std::string ringModel(int locations)
{
    std::string text = "clock x;\nint v;\nprocess P() {\nstate L0";
    for (int i = 1; i < locations; ++i) {
        text += ", L" + std::to_string(i);
    }
    text += ";\ninit L0;\ntrans\n";
    for (int i = 0; i < locations; ++i) {
        text += "L" + std::to_string(i) + " -> L" + std::to_string((i + 1) % locations) +
                " { guard x >= 1; assign x = 0, v = v + " + std::to_string(i % 7) + "; }" +
                (i + 1 < locations ? ",\n" : ";\n");
    }
    return text + "}\nsystem P;\n";
}

struct MemoryCase
{
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    // What the standard output of a run that had memory enough ends with.
    const char* success;
};

void PrintTo(const MemoryCase& c, std::ostream* os)
{
    *os << c.name;
}

class OutOfMemoryRun : public ProgramTest, public ::testing::WithParamInterface<MemoryCase>
{
protected:
    // Runs the program with its address space limited to `kib` KiB.
    RunResult runLimited(long kib, const MemoryCase& c)
    {
        program = "/bin/sh";
        std::vector<std::string> words = {"-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"",
                                          MIRVEK_PROGRAM};
        words.insert(words.end(), c.args.begin(), c.args.end());
        return run(words, c.env);
    }

    // Runs under the limit and checks that the run succeeded or said that memory ran out: true
    // for a success.
    bool succeedsOrRunsOut(long kib, const MemoryCase& c)
    {
        const RunResult r = runLimited(kib, c);
        const std::string where = std::string(c.name) + " at " + std::to_string(kib) + " KiB";
        if (r.status == 0) {
            EXPECT_TRUE(r.out.ends_with(c.success)) << where << ": " << r.out.substr(0, 300);
            return true;
        }
        EXPECT_EQ(r.status, 1) << where << ": " << r.err;
        EXPECT_TRUE(r.out.ends_with(outOfMemory)) << where << ": " << r.out.substr(0, 300) << r.err;
        EXPECT_EQ(r.err.find("terminate"), std::string::npos) << where << ": " << r.err;
        EXPECT_EQ(r.err.find("EXCEPTION"), std::string::npos) << where << ": " << r.err;
        ++ranOut;
        return false;
    }

    int ranOut = 0;
};

class SpawnOutOfMemoryRun : public ProgramTest
{};

} // namespace

// The least limit under which the run succeeds is searched (to a quarter of a megabyte), then the
// run is made under a row of limits just below it, where memory runs out at every point of the
// run's end: the search, the trace, the dump, the report.
TEST_P(OutOfMemoryRun, EndsWithTheReportWhereverMemoryRunsOut)
{
    if (addressSanitizer) {
        GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
    }
    const MemoryCase& c = GetParam();
    fixture("oom_token_walk.xta", "walk.xta");
    file("walk.q", "E<> n == 3000\n");
    file("walk_live.q", "A<> n == 3000\n");
    file("ring.xta", ringModel(1000));
    long fails = 16384;
    long succeeds = 262144;
    ASSERT_TRUE(succeedsOrRunsOut(succeeds, c)) << c.name;
    while (succeeds - fails > 256) {
        const long middle = (fails + succeeds) / 2;
        (succeedsOrRunsOut(middle, c) ? succeeds : fails) = middle;
    }
    for (long kib = succeeds - 200; kib > succeeds - 3400; kib -= 200) {
        succeedsOrRunsOut(kib, c);
    }
    // Memory did run out on the way: the search and the row met the failures they look for.
    EXPECT_GT(ranOut, 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, OutOfMemoryRun,
    ::testing::Values(
        // The dump of the compiled model is written, then the stream of the errors is made.
        MemoryCase{"compile_only", {"ring.xta"}, {"MIRVEK_COMPILE_ONLY=1"}, ":::0\n"},
        // The states of a trace given back while memory runs out as it is built.
        MemoryCase{"concrete_trace", {"-q", "-s", "-t0", "walk.xta", "walk.q"}, {}, "Showing example trace.\n"},
        MemoryCase{"shortest_trace", {"-q", "-s", "-t1", "walk.xta", "walk.q"}, {}, "Showing example trace.\n"},
        MemoryCase{"fastest_trace", {"-q", "-s", "-t2", "walk.xta", "walk.q"}, {}, "Showing example trace.\n"},
        MemoryCase{"symbolic_trace", {"-q", "-s", "-t0", "-y", "walk.xta", "walk.q"}, {}, "Showing example trace.\n"},
        MemoryCase{"trace_file", {"-q", "-s", "-t0", "-f", "p", "walk.xta", "walk.q"}, {}, "Formula is satisfied.\n"},
        MemoryCase{"xml_trace", {"-q", "-s", "-t0", "-X", "x", "walk.xta", "walk.q"}, {}, "x1.xml\n"},
        // The path of a liveness search, whose entries are given back as it unwinds.
        MemoryCase{"liveness_search", {"-q", "-s", "-t0", "walk.xta", "walk_live.q"}, {}, "Formula is satisfied.\n"}),
    [](const ::testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

// Every spawn compiles a new process and grows the state until memory runs out, wherever that is.
TEST_F(SpawnOutOfMemoryRun, SpawnsThatOutgrowMemoryEndWithTheReport)
{
    if (addressSanitizer) {
        GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
    }
    fixture("oom_spawn_growth.xta", "m.xta");
    file("q.q", "Pr[<=100](<> next < 0)\n");
    program = "/bin/sh";
    for (const char* kib : {"50000", "80000"}) {
        const RunResult r = run({"-c", std::string("ulimit -v ") + kib + " && exec \"$0\" \"$@\"", MIRVEK_PROGRAM,
                                 "-q", "-s", "-r", "1", "m.xta", "q.q"});
        EXPECT_EQ(r.status, 1) << kib << ": " << r.err;
        EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n" + outOfMemory) << kib << ": " << r.err;
        EXPECT_EQ(r.err, "") << kib;
    }
}
