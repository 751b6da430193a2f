// Whole runs whose values reach 0 from below: a clock at rate -1 from 0, and a double that starts
// at -0.0, are -0 to the machine. Every printed value of a run shows them as 0: simulated
// trajectories, expected values and their histograms, the run a probability query keeps, the
// sampling log and the last values of the runs.

#include <regex>
#include <string>

#include "program_runner.h"

namespace {

class PrintedZerosRun : public ProgramTest
{};

bool showsMinusZero(const std::string& text)
{
    static const std::regex minusZero(R"((^|[^0-9.e])-0([^0-9.e]|$))");
    return std::regex_search(text, minusZero);
}

} // namespace

TEST_F(PrintedZerosRun, NoValueIsPrintedAsMinusZero)
{
    fixture("neg_zero.xta", "m.xta");
    file("m.q", "simulate 1 [<=3] {x, d}\n"
                "Pr[<=5](<> P.B && x <= -0.5)\n"
                "E[<=2; 10](max: x)\n"
                "E[<=2; 10](min: d)\n");
    const RunResult r = run({"-q", "-s", "-r", "1", "-E", "0.3", "-F", "0.5", "-t0", "m.xta", "m.q"},
                            {"MIRVEK_DUMP_STATE=1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(showsMinusZero(r.out)) << r.out;
    EXPECT_FALSE(showsMinusZero(r.err)) << r.err;
    for (const char* log : {"sampling.log", "simulation_tail.log"}) {
        const std::string text = slurp(dir / log);
        EXPECT_FALSE(text.empty()) << log;
        EXPECT_FALSE(showsMinusZero(text)) << log << ":\n" << text;
    }

    // The values at time 0, and the histograms of values that are all 0.
    EXPECT_NE(r.out.find("x:\n[0]: (0,0) ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("d:\n[0]: (0,0) ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(10 runs) E(max) = 0\nValues in [0,0] mean=0 steps="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(10 runs) E(min) = 0\nValues in [0,0] mean=0 steps="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("( P.A ) d=0 n=0 \n[ x=0 y=0 #time=0 ]"), std::string::npos) << r.out;
    EXPECT_TRUE(slurp(dir / "sampling.log").starts_with("0 0 0\n0.5 -0.5 0\n")) << slurp(dir / "sampling.log");
}
