// Whole runs in which a spawn takes the place of a process that ended: the meta members of the
// process it takes start at their declared values, whatever the one before left in them.

#include <string>
#include <vector>

#include "program_runner.h"

namespace {

class PoolValuesRun : public ProgramTest
{};

} // namespace

TEST_F(PoolValuesRun, MetaMembersOfAProcessTakenAgainStartAtTheirDeclaredValues)
{
    struct Case
    {
        const char* model;
        const char* queries;
        // Each text appears in the output, in this order.
        std::vector<std::string> shown;
    };
    const std::string never = "Pr(<> ...) in [0,0.00";
    const std::string always = "Pr(<> ...) in [0.99";
    const Case cases[] = {
        // A later run's W, the same process, reads md and mi as declared: bad stays 0, seen 0.
        {"dyn_reuse_meta_reset.xta", "Pr[<=2](<> bad != 0)\nE[<=2; 100](max: seen)\n", {never, "E(max) = 0\n"}},
        // W(2) in the place of W(1), which left 7.5 in md.
        {"dyn_reuse_meta_same_layout.xta", "simulate 1 [<=4] {seen}\nPr[<=4](<> seen == 1.5)\n",
         {"[0]: (0,-1) (3,-1) (3,-1) (3,1.5) (4.1,1.5)\n", always}},
        {"dyn_reuse_meta_read_argument.xta", "simulate 1 [<=4] {seen}\nPr[<=4](<> seen == 1.5)\n",
         {"[0]: (0,-1) (3,-1) (3,-1) (3,1.5) (4.1,1.5)\n", always}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const RunResult r = run(modelArguments(c.model, c.queries, {"-r", "1"}));
        EXPECT_EQ(r.status, 0) << r.err;
        size_t at = 0;
        for (const std::string& text : c.shown) {
            at = r.out.find(text, at);
            ASSERT_NE(at, std::string::npos) << text << " not in\n" << r.out;
        }
    }
}
