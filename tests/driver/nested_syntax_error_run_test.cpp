// Whole runs over syntax errors deep inside loops: the error is reported where it is, with its
// position, in a text model and in the declarations of an XML model alike.

#include "program_runner.h"

namespace {

class NestedSyntaxErrorRun : public ProgramTest
{};

} // namespace

TEST_F(NestedSyntaxErrorRun, ErrorsBelowRangedLoopsAreReportedAtTheirPosition)
{
    struct Case
    {
        const char* model;
        const char* err;
    };
    const Case cases[] = {
        {"parse_else_in_ranged_loop.xta", "m.xta:4: [error] syntax error: unexpected ')'.\n"},
        {"parse_nested_loop_errors.xml", "m.xml:/nta/declaration:3: [error] syntax error: unexpected ')'.\n"
                                         "m.xml:/nta/template[1]/declaration:2: [error] syntax error: unexpected ')'.\n"},
    };
    for (const Case& c : cases) {
        const std::string model = std::string(c.model).ends_with(".xml") ? "m.xml" : "m.xta";
        fixture(c.model, model);
        std::vector<std::string> args = {"-q", "-s", model};
        if (model == "m.xta") {
            args.push_back("/dev/null");
        }
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 1) << c.model;
        EXPECT_EQ(r.out, "") << c.model;
        EXPECT_EQ(r.err, c.err) << c.model;
    }
}
