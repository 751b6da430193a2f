// Whole runs that print the random run a probability query keeps (-t0, -t1, -t2) where a clock
// grows at a rate that random() draws afresh at every step. Every run made leaves its location
// exactly when the clock reaches its invariant's limit, so the printed run, being the run made,
// shows the clock at that limit where the edge is taken (within half a step of the run's time at
// the clock's rate: the moment nearest to where the clock meets it).

#include <cmath>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

class PrintedRatesRun : public ProgramTest
{
};

// The output split at the printed runs: the runs (each from its first "state" to the verdict
// after it) and the text around them. Plain string search: the runs are long, and a regular
// expression over them recurses once per character.
struct Split
{
    std::vector<std::string> runs;
    std::string rest;
};

Split splitRuns(const std::string& out)
{
    static const std::string header = "Verifying formula ";
    static const std::string verdict = " -- Formula";
    Split split;
    size_t copied = 0;
    for (size_t at = out.find(header); at != std::string::npos; at = out.find(header, at + 1)) {
        const size_t line = out.find('\n', at);
        if (line == std::string::npos || out.compare(line + 1, 6, "state\n") != 0) {
            continue;
        }
        const size_t end = out.find(verdict, line + 1);
        if (end == std::string::npos) {
            break;
        }
        split.runs.push_back(out.substr(line + 1, end - line - 1));
        split.rest += out.substr(copied, line + 1 - copied);
        copied = end;
        at = end;
    }
    split.rest += out.substr(copied);
    return split;
}

// The edges from A to G that a printed run takes, each with the clock y of its process in the
// state before it ("W(1).y=3" where the run is right: within 1e-14 of 3), in order.
std::vector<std::string> clocksWhereALeaves(const std::string& run)
{
    std::vector<std::string> blocks;
    for (size_t at = 0; at < run.size();) {
        const size_t end = run.find("\n\n", at);
        blocks.push_back(run.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? run.size() : end + 2;
    }
    std::vector<std::string> found;
    for (size_t k = 1; k < blocks.size(); ++k) {
        const std::string& block = blocks[k];
        const size_t arrow = block.find(".A->");
        if (!block.starts_with("transition\n") || arrow == std::string::npos) {
            continue;
        }
        const std::string name = block.substr(11, arrow - 11);
        if (block.compare(arrow + 4, name.size() + 3, name + ".G ") != 0) {
            continue;
        }
        const std::string& before = blocks[k - 1];
        const size_t clocks = before.rfind("\n[ ");
        const size_t at = before.find(" " + name + ".y=", clocks);
        if (clocks == std::string::npos || at == std::string::npos) {
            found.push_back(name + ".y=?");
            continue;
        }
        const std::string shown = before.substr(at + 1, before.find(' ', at + 1) - at - 1);
        const double value = std::stod(shown.substr(shown.find('=') + 1));
        found.push_back(std::fabs(value - 3) <= 1e-14 ? name + ".y=3" : shown);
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
    for (const Case& c : cases) {
        for (const char* seed : {"1", "2", "3"}) {
            const RunResult plain = run(modelArguments(c.model, c.queries, {"-r", seed}));
            ASSERT_EQ(plain.status, 0) << plain.err;
            for (const char* option : {"-t0", "-t1", "-t2"}) {
                SCOPED_TRACE(std::string(c.model) + " -r " + seed + " " + option);
                const RunResult r = run(modelArguments(c.model, c.queries, {"-r", seed, option}));
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.err, "");
                const Split split = splitRuns(r.out);
                ASSERT_EQ(split.runs.size(), 2u) << r.out;
                for (const std::string& printed : split.runs) {
                    EXPECT_EQ(clocksWhereALeaves(printed), c.leaving) << printed;
                }
                EXPECT_EQ(split.rest, plain.out);
            }
        }
    }
}
