// Trace options beside statistical queries in whole runs. The "#tau" clock of fastest traces
// belongs to the symbolic searches: a random run never meets it, also when it spawns processes
// whose clocks stay in the compiled model, and the queries after it are answered.

#include <algorithm>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

class TraceOptionStatisticalRun : public ProgramTest
{
};

// The output with the kept runs of the statistical queries left out: what lies between a query's
// header and its verdict.
std::string withoutKeptRuns(const std::string& out)
{
    static const std::regex run("(Verifying formula [0-9]+ at line [0-9]+\n)[\\s\\S]*?( -- Formula)");
    return std::regex_replace(out, run, "$1$2");
}

// The number of queries that got a verdict.
int answered(const std::string& out)
{
    static const std::regex verdict(" -- Formula (is|is NOT|MAY be|MAY NOT be) satisfied\\.\n");
    return static_cast<int>(std::distance(std::sregex_iterator(out.begin(), out.end(), verdict),
                                          std::sregex_iterator()));
}

// One query of every statistical kind on a goal and an observed value: estimates bounded by time
// and by steps, of <> and of [], hypothesis tests, a comparison, an expected value, simulations
// with and without an accepting predicate, and an MITL formula.
std::string statisticalQueries(const std::string& goal, const std::string& value)
{
    return "Pr[<=4](<> " + goal + ")\n" +
           "Pr[#<=6](<> " + goal + ")\n" +
           "Pr[<=4]([] !(" + goal + "))\n" +
           "Pr[<=4](<> " + goal + ") >= 0.5\n" +
           "Pr[<=4]([] !(" + goal + ")) >= 0.5\n" +
           "Pr[<=4](<> " + goal + ") >= Pr[<=2](<> " + goal + ")\n" +
           "E[<=4; 5](max: " + value + ")\n" +
           "simulate 2 [<=4] { x, " + value + " }\n" +
           "simulate 4 [<=4] { " + value + " } : 1 : " + goal + "\n" +
           "Pr (true U[0,4] " + goal + ")\n";
}

} // namespace

// -t2 on a model that spawns a process: each estimate is answered and the run ends with status 0.
// The kept run is printed without "#tau" and the rest of the output is that of a run without a
// trace option.
TEST_F(TraceOptionStatisticalRun, AFastestTraceOptionLeavesRandomRunsAsTheyAre)
{
    fixture("smc_spawn_exit.xta", "m.xta");
    file("m.q", "Pr[<=4](<> P.B)\nPr[<=1](<> P.B)\n");
    const RunResult plain = run({"-q", "-s", "-r", "1", "m.xta", "m.q"});
    const RunResult fastest = run({"-q", "-s", "-r", "1", "-t2", "m.xta", "m.q"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(fastest.status, 0) << fastest.err;
    EXPECT_EQ(fastest.err, "");
    EXPECT_EQ(answered(fastest.out), 2) << fastest.out;
    EXPECT_EQ(fastest.out.find("#tau"), std::string::npos) << fastest.out;
    EXPECT_EQ(withoutKeptRuns(fastest.out), plain.out);

    // Each kept run spawns W; its clocks are the model's, the run's time and the worker's.
    const std::regex spawned("transition\nP.A->P.B \\{ 1, tau, spawn W\\(\\) \\}\n\n"
                             "state\n\\( P.B W.Busy \\) \n\\[ x=[0-9.]+ #time=[0-9.]+ W.y=0 \\]\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(fastest.out.begin(), fastest.out.end(), spawned),
                            std::sregex_iterator()),
              2)
        << fastest.out;
}

// Every trace option with every statistical query kind, on each fixture that spawns processes and
// on one without dynamic templates, where a symbolic reachability query (refused on models with
// dynamic templates) comes before and after them: every query is answered, status 0, and no
// internal-error text. The symbolic query after the random runs finds the same trace as the one
// before them.
TEST_F(TraceOptionStatisticalRun, EveryTraceOptionWithEveryStatisticalQueryKind)
{
    struct Case
    {
        const char* model;
        const char* goal;
        const char* value;
        bool symbolic;
    };
    const Case cases[] = {
        {"smc_spawn.xta", "P.B", "numOf(W)", false},
        {"smc_spawn_exit.xta", "P.B", "numOf(W)", false},
        {"num_sweep_spawn_sum.xta", "P.C", "numOf(W)", false},
        {"val_dynmember.xta", "P.C", "sum (w : W) w.v[1]", false},
        {"smc_forced.xta", "P.B", "n", true},
    };
    for (const Case& c : cases) {
        fixture(c.model, "m.xta");
        const std::string symbolic = c.symbolic ? "E<> " + std::string(c.goal) + "\n" : "";
        const std::string queries = symbolic + statisticalQueries(c.goal, c.value) + symbolic;
        file("m.q", queries);
        const int count = static_cast<int>(std::count(queries.begin(), queries.end(), '\n'));
        for (const char* option : {"-t0", "-t1", "-t2"}) {
            SCOPED_TRACE(std::string(c.model) + " " + option);
            // Loose bounds keep every check to a few dozen runs.
            const RunResult r =
                run({"-q", "-s", "-r", "1", "-E", "0.2", "-a", "0.2", "-B", "0.2", option, "m.xta", "m.q"});
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(answered(r.out), count) << r.out << r.err;
            for (const char* text : {"Bug", "EXCEPTION", "#tau", "Aborted"}) {
                EXPECT_EQ(r.out.find(text), std::string::npos) << text << "\n" << r.out;
            }
            if (c.symbolic) {
                // The two symbolic traces, on standard error.
                const size_t half = r.err.size() / 2;
                EXPECT_NE(r.err, "");
                EXPECT_EQ(r.err.substr(0, half), r.err.substr(half)) << r.err;
            } else {
                EXPECT_EQ(r.err, "");
            }
        }
    }
}
