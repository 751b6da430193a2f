// Whole runs whose errors name a function's local variable.

#include <string>

#include "program_runner.h"

namespace {

class LocalNamesRun : public ProgramTest
{
};

} // namespace

// A local of a function is named as it is declared in the error it meets.
TEST_F(LocalNamesRun, AnAssignmentOutOfRangeNamesTheLocal)
{
    const RunResult r = run(modelArguments("comp_local_range_name.xta", "E<> h == 3\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Aborted.\n");
    EXPECT_EQ(r.err, "m.xta:3: [error] Assignment of value '3' to variable 't' is out of range.\n");
}
