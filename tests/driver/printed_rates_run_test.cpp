// Whole runs that print the random run a probability query keeps (-t0, -t1, -t2) where a clock
// grows at a rate that random() draws afresh at every step. Every run made leaves its location
// exactly when the clock reaches its invariant's limit, so the printed run, being the run made,
// shows the clock at that limit where the edge is taken.

#include <regex>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

class PrintedRatesRun : public ProgramTest
{
};

// The printed runs of the output, one per query that printed one.
std::vector<std::string> printedRuns(const std::string& out)
{
    static const std::regex run("Verifying formula [0-9]+ at line [0-9]+\n(state\n[\\s\\S]*?) -- Formula");
    std::vector<std::string> runs;
    for (auto m = std::sregex_iterator(out.begin(), out.end(), run); m != std::sregex_iterator(); ++m) {
        runs.push_back((*m)[1]);
    }
    return runs;
}

// The edges from A to G that a printed run takes, each with the clock of its process in the state
// before it ("W(1).y=3" where the run is right), in order.
std::vector<std::string> clocksWhereALeaves(const std::string& run)
{
    static const std::regex leaving(R"(\[ ([^\]]*) \]\n\ntransition\n(\w+(?:\([0-9]+\))?)\.A->\w+(?:\([0-9]+\))?\.G )");
    std::vector<std::string> found;
    for (auto m = std::sregex_iterator(run.begin(), run.end(), leaving); m != std::sregex_iterator(); ++m) {
        const std::string clocks = " " + std::string((*m)[1]) + " ";
        const std::string name = std::string((*m)[2]) + ".y=";
        const size_t at = clocks.find(" " + name);
        const size_t end = at == std::string::npos ? at : clocks.find(' ', at + 1);
        found.push_back(at == std::string::npos ? name + "?" : clocks.substr(at + 1, end - at - 1));
    }
    return found;
}

} // namespace

// A spawned process, its static twin, and two spawned processes of which one exits while the
// other runs on. Printing a run draws nothing: the text around the printed runs is what the same
// queries print without a trace option.
TEST_F(PrintedRatesRun, ClocksRunAtTheRatesTheRunDrew)
{
    struct Case
    {
        const char* model;
        const char* queries;
        std::vector<std::string> leaving;  // per printed run
    };
    const Case cases[] = {
        {"smc_print_random_rate.xta", "Pr[<=10](<> done == 1)\nPr[<=10](<> done == 1)\n", {"W(1).y=3"}},
        {"smc_print_random_rate_static.xta", "Pr[<=10](<> done == 1)\nPr[<=10](<> done == 1)\n", {"Q.y=3"}},
        {"smc_print_random_rate_pool.xta", "Pr[<=20](<> done == 2)\nPr[<=20](<> done == 2)\n",
         {"W(1).y=3", "W(2).y=3"}},
    };
    static const std::regex kept("(Verifying formula [0-9]+ at line [0-9]+\n)state\n[\\s\\S]*?( -- Formula)");
    for (const Case& c : cases) {
        for (const char* seed : {"1", "2", "3"}) {
            const RunResult plain = run(modelArguments(c.model, c.queries, {"-r", seed}));
            ASSERT_EQ(plain.status, 0) << plain.err;
            for (const char* option : {"-t0", "-t1", "-t2"}) {
                SCOPED_TRACE(std::string(c.model) + " -r " + seed + " " + option);
                const RunResult r = run(modelArguments(c.model, c.queries, {"-r", seed, option}));
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.err, "");
                const std::vector<std::string> runs = printedRuns(r.out);
                ASSERT_EQ(runs.size(), 2u) << r.out;
                for (const std::string& printed : runs) {
                    EXPECT_EQ(clocksWhereALeaves(printed), c.leaving) << printed;
                }
                EXPECT_EQ(std::regex_replace(r.out, kept, "$1$2"), plain.out);
            }
        }
    }
}
