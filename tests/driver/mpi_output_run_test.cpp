// Whole runs under mpirun whose standard output is a full disk. The launcher writes what rank 0
// prints and never tells the processes that a write failed; a rank 0 that writes its output itself
// (as the README advises) sees the full disk and fails the run.

#include <cstdlib>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

class MpiOutputRun : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (std::system("command -v mpirun >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "no mpirun";
        }
        fixture("vc_gate.xta", "m.xta");
        file("q.q", "E<> P.b\n");
    }

    const std::vector<std::string> mpirun = {"mpirun", "--allow-run-as-root", "--oversubscribe", "--bind-to",
                                             "none", "-np", "2"};
    const std::string verdict = "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n";
};

} // namespace

TEST_F(MpiOutputRun, RankZeroThatWritesItsOwnOutputSeesAFullDisk)
{
    launcher = mpirun;
    launcher.insert(launcher.end(), {"sh", "-c", "exec \"$0\" \"$@\" > \"out.$OMPI_COMM_WORLD_RANK\""});
    RunResult r = run({"-q", "-s", "m.xta", "q.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir / "out.0"), verdict);
    EXPECT_EQ(slurp(dir / "out.1"), "");

    fs::remove(dir / "out.0");
    fs::create_symlink("/dev/full", dir / "out.0");
    r = run({"-q", "-s", "m.xta", "q.q"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.starts_with("Error writing the standard output.\n")) << r.err;
}

// What the README says a user gets when the launcher's own output is a full disk: the launcher drops
// the text, and the run ends with the status it would have had.
TEST_F(MpiOutputRun, TheLauncherDropsWhatItCannotWrite)
{
    launcher = {"sh", "-c", "exec \"$@\" > /dev/full", "sh"};
    launcher.insert(launcher.end(), mpirun.begin(), mpirun.end());
    const RunResult r = run({"-q", "-s", "m.xta", "q.q"});
    EXPECT_EQ(r.status, 0) << r.err;
}
