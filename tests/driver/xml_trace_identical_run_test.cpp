// Whole runs with -X made again: the same command writes the same document, byte for byte,
// wherever the objects of the run lie in memory.

#include "program_runner.h"

namespace {

// Runs the program three times for each of four combinations of model, query and options, each run
// with its own -X prefix, and compares the first trace file of the later runs with that of run 0.
class XMLTraceIdenticalRun : public ProgramTest
{};

} // namespace

TEST_F(XMLTraceIdenticalRun, TheSameRunWritesTheSameDocument)
{
    struct Case
    {
        const char* name;
        const char* model;
        const char* query;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"one walker", "oom_token_walk.xta", "E<> n == 4\n", {"-t0"}},
        {"two walkers", "xml_two_walkers.xta", "E<> n == 4 && V.d\n", {"-t0"}},
        {"two walkers, shortest", "xml_two_walkers.xta", "E<> n == 4 && V.d\n", {"-t1"}},
        {"two walkers, breadth first with a depth-first trace", "xml_two_walkers.xta", "E<> n == 4 && V.d\n",
         {"-t0", "-o", "1"}},
    };
    for (const Case& c : cases) {
        std::string first;
        for (int k = 0; k < 3; ++k) {
            std::vector<std::string> options = c.options;
            // The prefix carries the run number, so run 0 writes run0-1.xml and run 1 writes
            // run1-1.xml, and no run overwrites a document that is still to be compared.
            options.insert(options.end(), {"-X", "run" + std::to_string(k) + "-"});
            const RunResult r = run(modelArguments(c.model, c.query, options));
            ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
            const std::string document = slurp(dir / ("run" + std::to_string(k) + "-1.xml"));
            // Without a transition three nearly empty documents would match and prove little, so
            // the trace must have steps.
            ASSERT_NE(document.find("<transition "), std::string::npos) << c.name;
            if (k == 0) {
                first = document;
            } else {
                EXPECT_EQ(document, first) << c.name << ", run " << k + 1;
            }
        }
    }
}
