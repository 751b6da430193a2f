// Plot data: the chart texts written from value histograms and from simulated trajectories, and
// the colours of the series.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iomanip>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

#include "smc/plot_data.h"
#include "smc_fixture.h"

namespace {

// Two runs with value 0 and three with value 1: buckets {2, 3} of width 1 starting at 0.
SampleHistogram twoBuckets()
{
    SampleHistogram h;
    // The fourth argument is the total number of runs. It equals the number of values here, so the
    // chart comments report 5 of 5 displayed and 0 remaining. The mean is 3/5 = 0.6, and "v"
    // becomes the title of the x axis.
    h.fill(false, 0, {0, 0, 1, 1, 1}, 5, "v", 0);
    return h;
}

// Runs any callable that writes to a stream and returns what it wrote. Each call gets a fresh
// stream with default formatting, so no precision or flag carries over from one expectation to the
// next.
template <class Write>
std::string text(Write write)
{
    std::ostringstream os;
    write(os);
    return os.str();
}

// A series is written as its number of points followed by that many x y pairs, so "2 0 2 1 3"
// means the two points (0,2) and (1,3).
TEST(PlotData, SeriesOfABucketHistogram)
{
    const SampleHistogram h = twoBuckets();
    // The expected texts below are worked out from these counts, so a wrong bucketing stops the
    // test here instead of failing every series.
    ASSERT_EQ(h.bucketCount, 2u);
    ASSERT_EQ(h.getCount(0), 2u);
    ASSERT_EQ(h.getCount(1), 3u);
    EXPECT_EQ(text([&](std::ostream& os) { printFrequencySeries(h, os); }), "2 0 2 1 3");
    // The last argument is an offset added to each probability, with the result held at 1: 2/5 +
    // 0.7 = 1.1 and 3/5 + 0.7 = 1.3 both become 1.
    EXPECT_EQ(text([&](std::ostream& os) { printProbabilitySeries(h, os, 0.7); }), "2 0 1 1 1");
    // With buckets of width 1 the densities equal the probabilities. The negative offset tests the
    // other limit: 0.4 - 0.5 is held at 0, while 0.6 - 0.5 gives 0.1.
    EXPECT_EQ(text([&](std::ostream& os) { printDensitySeries(h, os, -0.5); }), "2 0 0 1 0.1");
    // Cumulative values belong to bucket boundaries, not buckets, so two buckets give three
    // points: 0 before the first, 0.4 after it and 1 at the end.
    EXPECT_EQ(text([&](std::ostream& os) { printCumulativeSeries(h, os); }), "3 0 0 1 0.4 2 1");
    // Each bucket gives two points, its probability minus the offset at the left edge and plus the
    // offset at the right edge, both held within 0 and 1. Bucket 0 runs from 0.4 - 0.5, held at 0,
    // to 0.9; bucket 1 runs from 0.1 to 1.1, held at 1.
    EXPECT_EQ(text([&](std::ostream& os) { printProbabilityStepSeries(h, os, 0.5); }), "4 0 0 1 0.9 1 0.1 2 1");
    // The upper band reaches 1 between boundaries 1 (0.7) and 2 (1.3), at 1.5; the lower band
    // rises through 0 between boundaries 0 (-0.3) and 1 (0.1), at 0.75.
    EXPECT_EQ(text([&](std::ostream& os) { printBandUpperSeries(h, os, 0.3); }), "3 0 0.3 1 0.7 1.5 1");
    EXPECT_EQ(text([&](std::ostream& os) { printBandLowerSeries(h, os, 0.3); }), "3 0.75 0 1 0.1 2 0.7");
    // A factor of 0 makes the normal interval vanish, so the upper series must equal the plain
    // cumulative one.
    EXPECT_EQ(text([&](std::ostream& os) { printNormalUpperSeries(h, os, 0.0); }), "3 0 0 1 0.4 2 1");
    // Unlike the normal interval, the Wilson interval keeps a width where nothing has been counted
    // yet, so its upper value at boundary 0 is a fraction above 0. Only the start of the text is
    // compared.
    EXPECT_EQ(text([&](std::ostream& os) { printWilsonUpperSeries(h, os, 1.0); }).substr(0, 6), "3 0 0.");
    EXPECT_EQ(text([&](std::ostream& os) { printWilsonLowerSeries(h, os, 1.0); }).substr(0, 5), "3 0 0");
    // The range ends at the largest value, 1, not at the right edge of the last bucket, which is
    // 2.
    EXPECT_EQ(text([&](std::ostream& os) { printRange(h, os); }), "[0,1] in steps of 1");
}

TEST(PlotData, AChartIsAHeaderItsSeriesTheAverageAndTheComments)
{
    const SampleHistogram h = twoBuckets();
    std::ostringstream os;
    // A fixed format with three decimals would turn the mean into 0.600. The expected text has
    // 0.6, so the plot must not depend on the format the caller has set.
    os << std::setprecision(3) << std::fixed;
    printFrequencyPlot(h, os, 0.05, 0.01);
    // The stream's own format is back afterwards.
    EXPECT_EQ(os.precision(), 3);
    EXPECT_TRUE(os.flags() & std::ios_base::fixed);

    // The half width comes from the histogram itself, written with 15 significant digits, because
    // the chart's comment line must match it character for character.
    std::ostringstream half;
    half.precision(15);
    half << h.meanConfidenceHalfWidth(0.05);
    // The average is a vertical line at x = 0.6 that rises from 0 to 3, the highest bucket count.
    EXPECT_EQ(os.str(), "P 'Frequency Histogram' 'v' 'count'\\\n"
                        "D 'count' b(1) 0x0000FF 2 0 2 1 3 \\\n"
                        "D 'average' pl 0x00DD00 2 0.6 0 0.6 3 \\\n"
                        "C Parameters: \u03b1=0.05, \u03b5=0.01, bucket width=1, bucket count=2 \\\n"
                        "C Runs: 5 in total, 5 (100%) displayed, 0 (0%) remaining \\\n"
                        "C Span of displayed sample: [0, 1] \\\n"
                        "C Mean of displayed sample: 0.6 \u00b1 " +
                            half.str() + " (95% CI) \\\n");

    // An alpha of 0 leaves out both the parameter line and the mean with its confidence interval.
    // The average marker stays, and ends at 1 because this chart shows probabilities.
    const std::string cumulative = text([&](std::ostream& s) { printCumulativePlot(h, s, 0, 0); });
    EXPECT_EQ(cumulative, "P 'Cumulative Probability Distribution' 'v' 'probability'\\\n"
                          "D 'cumulative' l 0x000000 3 0 0 1 0.4 2 1 \\\n"
                          "D 'average' pl 0x00DD00 2 0.6 0 0.6 1 \\\n"
                          "C Runs: 5 in total, 5 (100%) displayed, 0 (0%) remaining \\\n"
                          "C Span of displayed sample: [0, 1] \\\n");
}

TEST(PlotData, CommentsShowNoMeanForASingleValueAndNoParametersWithoutAlpha)
{
    SampleHistogram h;
    // One value out of 4 runs gives 25% displayed and 3 runs remaining.
    h.fill(false, 0, {2}, 4, "t", 0);
    EXPECT_EQ(text([&](std::ostream& os) { printHistogramComments(h, os, 0.05, 0.01); }),
              "C Parameters: \u03b1=0.05, \u03b5=0.01, bucket width=1, bucket count=1 \\\n"
              "C Runs: 4 in total, 1 (25%) displayed, 3 (75%) remaining \\\n"
              "C Span of displayed sample: [2, 2] \\\n");
    // Alpha alone decides: the epsilon of 0.01 does not bring the parameter line back.
    EXPECT_EQ(text([&](std::ostream& os) { printHistogramComments(twoBuckets(), os, 0, 0.01); }),
              "C Runs: 5 in total, 5 (100%) displayed, 0 (0%) remaining \\\n"
              "C Span of displayed sample: [0, 1] \\\n");
}

TEST(PlotData, HsvColours)
{
    // The hue h is in degrees, and rgb is packed as 0xRRGGBB.
    struct Case
    {
        float h, s, v;
        uint32_t rgb;
    };
    // A hue below 0 or from 360 upwards gives a grey of the brightness v, even at full saturation:
    // -1 with v = 0.5 is 0x7F7F7F and 360 with v = 1 is white. Saturation and brightness above 1
    // count as 1, so {240, 2, 2} is pure blue.
    for (const Case& c : {Case{120, 1, 1, 0x00FF00}, Case{-1, 1, 0.5f, 0x7F7F7F}, Case{0, 1, 1, 0xFF0000},
                          Case{30, 1, 1, 0xFF8000}, Case{360, 1, 1, 0xFFFFFF}, Case{240, 2, 2, 0x0000FF},
                          Case{400, 0, 0.2f, 0x333333}}) {
        EXPECT_EQ(hsvToRgb(c.h, c.s, c.v), c.rgb) << c.h << " " << c.s << " " << c.v;
    }
}

TEST(PlotData, SimulationsAreOneHuePerSeriesAndOneLinePerRun)
{
    smctest::FakeJob job;
    // The kind of run bound selects the title of the x axis: 1 gives 'time', and 0, used further
    // down, gives 'steps'.
    job.runBoundKind = 1;
    SimulationResults results;
    for (const char* name : {"a", "b"}) {
        SimulationSeries series;
        series.name = name;
        // The three runs differ in length, one having a single point. The 3 in the chart's title
        // counts the runs of one series, not the six of both.
        series.trajectories = {{{0, 0}, {1, 1}}, {{0, 1}}, {{0, 2}, {2, 2}}};
        results.series.push_back(series);
    }
    // Hues 0 and 180, each shade scaled to full brightness; names only on each series' first run.
    EXPECT_EQ(text([&](std::ostream& os) { printSimulationPlot(results, os, job); }),
              "P 'Simulations (3)' 'time' 'value'\\\n"
              "D 'a' l 0xff0000 2 0 0 1 1 \\\n"
              "D '' l 0xff0000 1 0 1 \\\n"
              "D '' l 0xff0000 2 0 2 2 2 \\\n"
              "D 'b' l 0x00b4b4 2 0 0 1 1 \\\n"
              "D '' l 0x00b4b4 1 0 1 \\\n"
              "D '' l 0x00b4b4 2 0 2 2 2 \\\n");

    job.runBoundKind = 0;
    EXPECT_EQ(text([&](std::ostream& os) { printSimulationPlot(results, os, job); }).substr(0, 31),
              "P 'Simulations (3)' 'steps' 'va");
    // Nothing without a run.
    for (SimulationSeries& series : results.series) {
        // The series themselves stay in the results, so the empty text below, without even a
        // header, comes from the lack of runs.
        series.trajectories.clear();
    }
    EXPECT_EQ(text([&](std::ostream& os) { printSimulationPlot(results, os, job); }), "");
}

// Values of 0 reached from below (a clock running backwards from 0) are the double -0: every chart,
// series, listing and range prints them as 0.
TEST(PlotData, NoValueIsPrintedAsMinusZero)
{
    // Matches -0 only as a whole number: "[-0,0]" is caught, while "-0.5" is spared by the
    // character after the zero and "1e-05" by the one before the minus sign.
    static const std::regex minusZero(R"((^|[^0-9.e])-0([^0-9.e]|$))");
    smctest::FakeJob job;
    job.runBoundKind = 1;
    SampleHistogram h;
    h.fill(false, 0, {-0.0, -0.0, -0.0}, 4, "x", 0);
    // Since -0.0 == 0.0, only the sign bit shows that the histogram still holds a negative zero.
    // Without it the checks below would pass without testing anything.
    ASSERT_TRUE(std::signbit(h.minimum));
    SimulationResults results;
    SimulationSeries series;
    series.name = "x";
    // Negative zero appears as a time and as a value, at the start and at the end of a run. The
    // genuine -1 must keep its sign.
    series.trajectories = {{{-0.0, -0.0}, {1, -1}}, {{0, 2}, {2, -0.0}}};
    results.series.push_back(series);

    using Printer = std::function<void(std::ostream&)>;
    // The lambdas refer to the histogram, results and job above by reference, so those must
    // outlive this table. The names serve to identify the printer in a failure message.
    const std::vector<std::pair<const char*, Printer>> printers = {
        {"histogram", [&](std::ostream& os) { h.print(os); }},
        {"frequency plot", [&](std::ostream& os) { printFrequencyPlot(h, os, 0.05, 0.01); }},
        {"probability plot", [&](std::ostream& os) { printProbabilityPlot(h, os, 0.05, 0.01); }},
        {"probability interval plot", [&](std::ostream& os) { printProbabilityIntervalPlot(h, os, 0.05, 0.01); }},
        {"density plot", [&](std::ostream& os) { printDensityPlot(h, os, 0.05, 0.01); }},
        {"density interval plot", [&](std::ostream& os) { printDensityIntervalPlot(h, os, 0.05, 0.01); }},
        {"cumulative plot", [&](std::ostream& os) { printCumulativePlot(h, os, 0.05, 0.01); }},
        {"cumulative interval plot", [&](std::ostream& os) { printCumulativeIntervalPlot(h, os, 0.05, 0.01); }},
        {"band series",
         [&](std::ostream& os) {
             printBandUpperSeries(h, os, 0.3);
             printBandLowerSeries(h, os, 0.3);
         }},
        {"normal series",
         [&](std::ostream& os) {
             printNormalUpperSeries(h, os, 1.0);
             printNormalLowerSeries(h, os, 1.0);
         }},
        {"Wilson series",
         [&](std::ostream& os) {
             printWilsonUpperSeries(h, os, 1.0);
             printWilsonLowerSeries(h, os, 1.0);
         }},
        {"range", [&](std::ostream& os) { printRange(h, os); }},
        {"average marker", [&](std::ostream& os) { printAverageMarker(os, h.mean, -0.0, 1); }},
        {"simulation plot", [&](std::ostream& os) { printSimulationPlot(results, os, job); }},
        {"simulation listing", [&](std::ostream& os) { printSimulationValues(results, os); }},
    };
    for (const auto& [name, print] : printers) {
        const std::string printed = text(print);
        EXPECT_FALSE(std::regex_search(printed, minusZero)) << name << ": " << printed;
    }
    // The search only shows that -0 is absent; these exact texts show that a plain 0 stands in its
    // place.
    EXPECT_EQ(text([&](std::ostream& os) { h.print(os); }), "Values in [0,0] mean=0 steps=1: 3\n");
    EXPECT_EQ(text([&](std::ostream& os) { printSimulationValues(results, os); }),
              "x:\n[0]: (0,0) (1,-1)\n[1]: (0,2) (2,0)\n");
}

}  // namespace
