/*
 * Writes the charts of a filled histogram and of simulated trajectories as text records on a
 * stream. A histogram chart saves the stream's format, writes the header, opens each data series,
 * lets a series writer add the point count and points, closes the record, and ends with the
 * average marker and the comments. The series writers share two sources of coordinates, the left
 * edge of a bucket by index and a running count over the bucket boundaries. The point count goes
 * out before the points, so each writer must know it in advance. The simulation chart instead
 * derives one colour per trajectory from hue and value.
 */
#include "smc/plot_data.h"

#include <algorithm>
#include <cmath>
#include <ios>
#include <ostream>
#include <string>

#include "smc/statistical_job.h"
#include "smc/statistical_query.h"
#include "support/printed_number.h"

namespace {

// The space keeps the backslash apart from the last number of a record; the doubled backslash in
// the source is a single one in the output.
const char* const recordEnd = " \\\n";

// Saves the stream's format flags and precision and restores them when it goes.
class FormatKeeper
{
public:
    // Holds a reference, so the stream must outlive the keeper. Fill character and width are not
    // saved; code that changes the fill has to put it back itself.
    explicit FormatKeeper(std::ostream& os) : os(os), flags(os.flags()), precision(os.precision()) {}
    ~FormatKeeper()
    {
        os.flags(flags);
        os.precision(precision);
    }
    // A copy would restore the same stream a second time, at the end of its own scope, and undo
    // settings made in between.
    FormatKeeper(const FormatKeeper&) = delete;
    FormatKeeper& operator=(const FormatKeeper&) = delete;

private:
    std::ostream& os;
    std::ios_base::fmtflags flags;
    std::streamsize precision;
};

// With no floatfield flag set, the precision counts significant digits; under fixed or scientific
// it would count the digits after the point.
void useGeneralFormat(std::ostream& os, std::streamsize precision)
{
    os.unsetf(std::ios_base::floatfield);
    os.precision(precision);
}

// As a double, so that a count divided by it gives a fraction; dividing the integers would
// truncate a share below 1 to 0.
double runs(const SampleHistogram& h)
{
    return static_cast<double>(h.totalRuns);
}

// Multiplies by the index instead of adding the width repeatedly, so rounding errors do not pile
// up along the axis. i = bucketCount is allowed and gives the right edge of the last bucket.
double bucketX(const SampleHistogram& h, uint64_t i)
{
    return h.minimum + static_cast<double>(i) * h.bucketWidth;
}

// cum_i for every boundary i = 0 .. bucketCount.
template <class Visit>
void forEachBoundary(const SampleHistogram& h, Visit visit)
{
    // Summed as an integer and converted only for the visitor. Each boundary is visited before its
    // own bucket is added: counts 3 and 5 give 0, 3 and 8 at the three boundaries.
    uint64_t below = 0;
    for (uint64_t i = 0; i <= h.bucketCount; ++i) {
        visit(i, bucketX(h, i), static_cast<double>(below));
        // The last boundary has no bucket to its right, so reading a count there would go past the
        // end.
        if (i < h.bucketCount) {
            below += h.getCount(i);
        }
    }
}

double valueMean(const SampleHistogram& h)
{
    return h.mean;
}

void header(std::ostream& os, const char* title, const SampleHistogram& h, const char* yLabel)
{
    os << "P '" << title << "' '" << h.label << "' '" << yLabel << "'\\\n";
}

// Leaves the record open: the caller writes the point count and the points next, then recordEnd. A
// null widthOf leaves out the bracketed bar width, as the line styles need none; with a width of
// 0.5 the style b becomes b(0.5).
void seriesStart(std::ostream& os, const char* name, const char* style, const SampleHistogram* widthOf,
                 const char* colour)
{
    os << "D '" << name << "' " << style;
    if (widthOf != nullptr) {
        os << "(" << printedNumber(widthOf->bucketWidth) << ")";
    }
    os << " " << colour << " ";
}

// The closing part of every histogram chart. `top` is the height of the marker line and must be in
// the unit of the chart's y axis (count, share or density), which is why each caller works it out
// itself.
void averageAndComments(const SampleHistogram& h, std::ostream& os, double top, double alpha, double epsilon)
{
    os << "D 'average' pl 0x00DD00 ";
    printAverageMarker(os, valueMean(h), 0, top);
    os << recordEnd;
    printHistogramComments(h, os, alpha, epsilon);
}

// The bucket-interval series of the histogram itself.
enum class Bounds { ProbabilityUpper, ProbabilityLower, DensityUpper, DensityLower, CumulativeUpper, CumulativeLower };

// Writes only the count and points, between seriesStart and recordEnd. There is no default case,
// so a compiler that warns about unhandled enumerators will point here when one is added.
void printBounds(const SampleHistogram& h, std::ostream& os, double alpha, Bounds which)
{
    switch (which) {
    case Bounds::ProbabilityUpper:
        h.printProbabilityUpperSeries(os, alpha);
        break;
    case Bounds::ProbabilityLower:
        h.printProbabilityLowerSeries(os, alpha);
        break;
    case Bounds::DensityUpper:
        h.printDensityUpperSeries(os, alpha);
        break;
    case Bounds::DensityLower:
        h.printDensityLowerSeries(os, alpha);
        break;
    case Bounds::CumulativeUpper:
        h.printCumulativeUpperSeries(os, alpha);
        break;
    case Bounds::CumulativeLower:
        h.printCumulativeLowerSeries(os, alpha);
        break;
    }
}

}  // namespace

// ---- Histogram charts -----------------------------------------------------------------------------

void printFrequencyPlot(const SampleHistogram& h, std::ostream& os, double alpha, double epsilon)
{
    // Must come before useGeneralFormat: a keeper made after it would save, and later restore, the
    // changed format.
    FormatKeeper keep(os);
    useGeneralFormat(os, 15);
    header(os, "Frequency Histogram", h, "count");
    seriesStart(os, "count", "b", &h, "0x0000FF");
    printFrequencySeries(h, os);
    os << recordEnd;
    averageAndComments(h, os, static_cast<double>(h.largestCount), alpha, epsilon);
}

void printProbabilityPlot(const SampleHistogram& h, std::ostream& os, double alpha, double epsilon)
{
    FormatKeeper keep(os);
    useGeneralFormat(os, 15);
    header(os, "Probability Distribution", h, "probability");
    seriesStart(os, "probability", "b", &h, "0x0000FF");
    printProbabilitySeries(h, os, 0.0);
    os << recordEnd;
    // The share of the fullest bucket, so the marker is as high as the tallest bar: 30 of 120 runs
    // give 0.25.
    averageAndComments(h, os, static_cast<double>(h.largestCount) / runs(h), alpha, epsilon);
}

void printProbabilityIntervalPlot(const SampleHistogram& h, std::ostream& os, const double& alpha,
                                  const double& epsilon)
{
    FormatKeeper keep(os);
    useGeneralFormat(os, 15);
    header(os, "Probability Confidence Intervals", h, "probability");
    seriesStart(os, "upper limit", "b", &h, "0xA0A0FF");
    printBounds(h, os, alpha, Bounds::ProbabilityUpper);
    os << recordEnd;
    seriesStart(os, "lower limit", "b", &h, "0x0000FF");
    printBounds(h, os, alpha, Bounds::ProbabilityLower);
    os << recordEnd;
    // The marker reaches up to the upper limit of the fullest bucket, not just to its share, to
    // span the bars of the upper series.
    averageAndComments(h, os, upperProbabilityBound(static_cast<double>(h.largestCount), runs(h), alpha), alpha,
                       epsilon);
}

void printDensityPlot(const SampleHistogram& h, std::ostream& os, double alpha, double epsilon)
{
    FormatKeeper keep(os);
    useGeneralFormat(os, 15);
    header(os, "Probability Density Distribution", h, "probability density");
    seriesStart(os, "density", "b", &h, "0x0000FF");
    printDensitySeries(h, os, 0.0);
    os << recordEnd;
    // Divided by the width as the bars are: a largest share of 0.25 in buckets 0.5 wide gives a
    // height of 0.5.
    averageAndComments(h, os, static_cast<double>(h.largestCount) / runs(h) / h.bucketWidth, alpha, epsilon);
}

void printDensityIntervalPlot(const SampleHistogram& h, std::ostream& os, const double& alpha, const double& epsilon)
{
    FormatKeeper keep(os);
    useGeneralFormat(os, 15);
    header(os, "Probability Density Confidence Intervals", h, "probability density");
    seriesStart(os, "upper limit", "b", &h, "0xA0A0FF");
    printBounds(h, os, alpha, Bounds::DensityUpper);
    os << recordEnd;
    seriesStart(os, "lower limit", "b", &h, "0x0000FF");
    printBounds(h, os, alpha, Bounds::DensityLower);
    os << recordEnd;
    averageAndComments(h, os,
                       upperProbabilityBound(static_cast<double>(h.largestCount), runs(h), alpha) / h.bucketWidth,
                       alpha, epsilon);
}

void printCumulativePlot(const SampleHistogram& h, std::ostream& os, double alpha, double epsilon)
{
    FormatKeeper keep(os);
    useGeneralFormat(os, 15);
    header(os, "Cumulative Probability Distribution", h, "probability");
    seriesStart(os, "cumulative", "l", nullptr, "0x000000");
    printCumulativeSeries(h, os);
    os << recordEnd;
    // The curve levels off at the share of runs that have a value, so the marker stops there: with
    // 20 of 100 runs without one, at 0.8.
    averageAndComments(h, os, 1 - static_cast<double>(h.runsWithoutValue) / runs(h), alpha, epsilon);
}

void printCumulativeIntervalPlot(const SampleHistogram& h, std::ostream& os, double alpha, double epsilon)
{
    FormatKeeper keep(os);
    useGeneralFormat(os, 15);
    header(os, "Cumulative Probability Confidence Intervals", h, "probability");
    seriesStart(os, "upper limit", "k", nullptr, "0x0000DD");
    printBounds(h, os, alpha, Bounds::CumulativeUpper);
    os << recordEnd;
    seriesStart(os, "cumulative probability", "l", nullptr, "0x000000");
    printCumulativeSeries(h, os);
    os << recordEnd;
    seriesStart(os, "lower limit", "k", nullptr, "0xDD0000");
    printBounds(h, os, alpha, Bounds::CumulativeLower);
    os << recordEnd;
    averageAndComments(h, os, 1 - static_cast<double>(h.runsWithoutValue) / runs(h), alpha, epsilon);
}

// ---- Series -----------------------------------------------------------------------------------------

void printFrequencySeries(const SampleHistogram& h, std::ostream& os)
{
    os << h.bucketCount;
    for (uint64_t i = 0; i < h.bucketCount; ++i) {
        os << " " << printedNumber(bucketX(h, i)) << " " << h.getCount(i);
    }
}

void printProbabilitySeries(const SampleHistogram& h, std::ostream& os, const double& offset)
{
    os << h.bucketCount;
    for (uint64_t i = 0; i < h.bucketCount; ++i) {
        const double y = static_cast<double>(h.getCount(i)) / runs(h) + offset;
        // The offset can push a share out of the range of a probability: 0.95 with an offset of
        // 0.1 is written as 1.
        os << " " << printedNumber(bucketX(h, i)) << " " << printedNumber(std::clamp(y, 0.0, 1.0));
    }
}

void printDensitySeries(const SampleHistogram& h, std::ostream& os, const double& offset)
{
    os << h.bucketCount;
    for (uint64_t i = 0; i < h.bucketCount; ++i) {
        const double y = static_cast<double>(h.getCount(i)) / (runs(h) * h.bucketWidth) + offset;
        // Only the lower end is cut, because a density may rightly exceed 1: half of the runs in a
        // bucket 0.1 wide give 5.
        os << " " << printedNumber(bucketX(h, i)) << " " << printedNumber(std::max(y, 0.0));
    }
}

void printCumulativeSeries(const SampleHistogram& h, std::ostream& os)
{
    // There is one boundary more than there are buckets, and the visitor writes one point for
    // each.
    os << h.bucketCount + 1;
    forEachBoundary(h, [&](uint64_t, double x, double below) {
        os << " " << printedNumber(x) << " " << printedNumber(below / runs(h));
    });
}

void printProbabilityStepSeries(const SampleHistogram& h, std::ostream& os, const double& offset)
{
    // Two points per bucket, one at each edge. For an offset of 0 or more the lower point can only
    // fall below 0 and the upper one only rise above 1, so each is cut on one side.
    os << 2 * h.bucketCount;
    for (uint64_t i = 0; i < h.bucketCount; ++i) {
        const double share = static_cast<double>(h.getCount(i)) / runs(h);
        os << " " << printedNumber(bucketX(h, i)) << " " << printedNumber(std::max(0.0, share - offset));
        os << " " << printedNumber(bucketX(h, i + 1)) << " " << printedNumber(std::min(1.0, share + offset));
    }
}

void printBandUpperSeries(const SampleHistogram& h, std::ostream& os, const double& epsilon)
{
    os << h.bucketCount + 1;
    double previousX = bucketX(h, 0);
    double previousY = epsilon;
    bool capped = false;
    forEachBoundary(h, [&](uint64_t, double x, double below) {
        const double y = below / runs(h) + epsilon;
        if (capped) {
            // Each of the three branches writes exactly one point, which keeps the count written
            // above true. Once capped, the remaining boundaries repeat the height 1.
            os << " " << printedNumber(x) << " " << 1.0;
        } else if (y > 1) {
            // Where the line from the previous entry reaches 1.
            const double at = y == previousY ? x : previousX + (1 - previousY) * (x - previousX) / (y - previousY);
            // The crossing point takes the place of the boundary's own point. With epsilon 0.1 and
            // shares 0.8 and 1.0, the raised line goes from 0.9 to 1.1 and is cut halfway between
            // the two boundaries. Equal heights occur here when epsilon itself exceeds 1 at the
            // first boundary, where the slope formula would divide by 0.
            os << " " << printedNumber(at) << " " << 1.0;
            capped = true;
        } else {
            os << " " << printedNumber(x) << " " << printedNumber(y);
        }
        previousX = x;
        previousY = y;
    });
}

void printBandLowerSeries(const SampleHistogram& h, std::ostream& os, const double& epsilon)
{
    os << h.bucketCount + 1;
    double previousX = 0.0;
    double previousY = 0.0;
    bool wasNegative = false;
    forEachBoundary(h, [&](uint64_t i, double x, double below) {
        const double y = below / runs(h) - epsilon;
        if (y < 0) {
            // While the line is below 0, each boundary writes the previous x, so output lags by
            // one point and leaves room for the crossing. With epsilon 0.3, x of 0, 1, 2 and
            // shares of 0, 0.2, 0.4, the points are (0, 0), (1.5, 0) and (2, 0.1).
            if (i > 0) {
                os << " " << printedNumber(previousX) << " " << 0.0;
            }
            wasNegative = true;
        } else {
            // Happens at most once, since the cumulative share never falls. The previous height is
            // below 0 and this one is not, so the division below cannot be by 0.
            if (wasNegative) {
                // Where the line from the previous entry rises through 0.
                const double at = previousX + (0 - previousY) * (x - previousX) / (y - previousY);
                os << " " << printedNumber(at) << " " << 0.0;
                wasNegative = false;
            }
            os << " " << printedNumber(x) << " " << printedNumber(y);
        }
        previousX = x;
        previousY = y;
    });
}

void printNormalUpperSeries(const SampleHistogram& h, std::ostream& os, const double& z)
{
    os << h.bucketCount + 1;
    const double n = runs(h);
    forEachBoundary(h, [&](uint64_t, double x, double below) {
        const double p = below / n;
        // For p = 0.5, n = 100 and z = 1.96 the root is 0.05 and the bound 0.598. At p = 0 and p =
        // 1 the root is 0, so both normal bounds meet the curve there.
        os << " " << printedNumber(x) << " " << printedNumber(std::min(1.0, p + z * std::sqrt(p * (1 - p) / n)));
    });
}

void printNormalLowerSeries(const SampleHistogram& h, std::ostream& os, const double& z)
{
    os << h.bucketCount + 1;
    const double n = runs(h);
    forEachBoundary(h, [&](uint64_t, double x, double below) {
        const double p = below / n;
        os << " " << printedNumber(x) << " " << printedNumber(std::max(0.0, p - z * std::sqrt(p * (1 - p) / n)));
    });
}

void printWilsonUpperSeries(const SampleHistogram& h, std::ostream& os, const double& z)
{
    os << h.bucketCount + 1;
    const double n = runs(h);
    forEachBoundary(h, [&](uint64_t, double x, double k) {
        os << " " << printedNumber(x) << " ";
        // Both are whole counts held as doubles, so the comparison is meaningful. The formula
        // cannot serve here: at k = n the term under the root shrinks to z * z - 2 - 1 / n, which
        // is negative for a small z.
        if (k == n) {
            os << 1.0;
        } else {
            os << printedNumber((2 * k + z * z + 1 + z * std::sqrt(z * z + 2 - 1 / n + 4 * k * (1 - (k + 1) / n))) /
                                (2 * (n + z * z)));
        }
    });
}

void printWilsonLowerSeries(const SampleHistogram& h, std::ostream& os, const double& z)
{
    os << h.bucketCount + 1;
    const double n = runs(h);
    forEachBoundary(h, [&](uint64_t i, double x, double k) {
        if (i == 0) {
            os << " " << printedNumber(x) << " " << 0;
            return;
        }
        os << " " << printedNumber(x) << " "
           << printedNumber((2 * k + z * z - 1 - z * std::sqrt(z * z - 2 - 1 / n + 4 * k * (1 - (k - 1) / n))) /
                            (2 * (n + z * z)));
    });
}

// ---- Markers, comments, range -----------------------------------------------------------------------

void printAverageMarker(std::ostream& os, double x, double y, double z)
{
    // The leading 2 is the point count, which makes this the body of an ordinary data series.
    os << "2 " << printedNumber(x) << " " << printedNumber(y) << " " << printedNumber(x) << " " << printedNumber(z);
}

void printHistogramComments(const SampleHistogram& h, std::ostream& os, double alpha, double epsilon)
{
    // Nested inside the keeper of a chart, this one brings back the chart's 15 digits when the
    // comments are done, and also serves callers that print the comments alone.
    FormatKeeper keep(os);
    useGeneralFormat(os, 5);
    const double n = runs(h);
    const double without = static_cast<double>(h.runsWithoutValue);
    if (alpha > 0) {
        os << "C Parameters: \u03b1=" << alpha << ", \u03b5=" << epsilon
           << ", bucket width=" << printedNumber(h.bucketWidth) << ", bucket count=" << h.bucketCount << recordEnd;
    }
    // The subtraction is unsigned and relies on runsWithoutValue not exceeding totalRuns. With 50
    // of 200 runs lacking a value it reports 150 (75%) displayed and 50 (25%) remaining.
    os << "C Runs: " << h.totalRuns << " in total, " << h.totalRuns - h.runsWithoutValue << " ("
       << 100 - 100 * without / n << "%) displayed, " << h.runsWithoutValue << " (" << 100 * without / n
       << "%) remaining" << recordEnd;
    useGeneralFormat(os, 15);
    os << "C Span of displayed sample: [" << printedNumber(h.minimum) << ", " << printedNumber(h.maximum) << "]"
       << recordEnd;
    const uint64_t values = h.totalRuns - h.runsWithoutValue;
    // A single value has no spread from which to estimate an interval. An alpha of 0.05 is
    // labelled as a 95% CI.
    if (values != 0 && values != 1 && alpha > 0) {
        os << "C Mean of displayed sample: " << printedNumber(h.mean) << " \u00b1 "
           << printedNumber(h.meanConfidenceHalfWidth(alpha)) << " (" << 100 - 100 * alpha << "% CI)" << recordEnd;
    }
}

void printRange(const SampleHistogram& h, std::ostream& os)
{
    os << "[" << printedNumber(h.minimum) << "," << printedNumber(h.maximum) << "] in steps of "
       << printedNumber(h.bucketWidth);
}

// ---- Colours and the simulation chart -----------------------------------------------------------------

namespace {

struct Rgb
{
    double r;
    double g;
    double b;
};

// Components are whole numbers from 0 to 255 for s and v within [0, 1], kept as doubles for the
// scaling in the simulation chart. Hue 90 with s = v = 1 lies in sector 1 with f = 0.5, so X is
// 127.5 rounded to 128 and the result is (128, 255, 0).
Rgb hsvComponents(float h, float s, float v)
{
    // A saturation above 1 would make P negative.
    s = std::min(s, 1.0f);
    const int value = v > 1 ? 255 : static_cast<int>(v * 255);
    const double V = value;
    if (h < 0 || h > 360) {
        return {V, V, V};
    }
    const int sector = static_cast<int>(std::floor(h / 60));
    const double f = h / 60.0 - sector;
    const double P = std::round(V * (1 - s));
    // Odd sectors fade X out and even ones fade it in as the hue advances, so the colour is
    // continuous across sector borders.
    const double X = std::round(sector % 2 == 1 ? V * (1 - s * f) : V * (1 - s * (1 - f)));
    switch (sector) {
    case 0:
        return {V, X, P};
    case 1:
        return {X, V, P};
    case 2:
        return {P, V, X};
    case 3:
        return {P, X, V};
    case 4:
        return {X, P, V};
    case 5:
        return {V, P, X};
    // Reached by a hue of exactly 360, which passes the range test above but falls into sector 6.
    default:
        return {V, V, V};
    }
}

// Does no masking: a component outside 0 to 255 would spill into its neighbours' bits.
uint32_t pack(int r, int g, int b)
{
    return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}

}  // namespace

uint32_t hsvToRgb(float h, float s, float v)
{
    const Rgb c = hsvComponents(h, s, v);
    // The casts lose nothing, as the components are already rounded.
    return pack(static_cast<int>(c.r), static_cast<int>(c.g), static_cast<int>(c.b));
}

void printSimulationPlot(const SimulationResults& results, std::ostream& os, const StatisticalJob& job)
{
    // Guards the front() calls and the division by the number of series below. Only the first
    // series is looked at, and its run count also goes into the title.
    if (results.series.empty() || results.series.front().trajectories.empty()) {
        return;
    }
    std::string xLabel;
    switch (job.getRunBoundKind()) {
    case 0:
        xLabel = "steps";
        break;
    case 1:
        xLabel = "time";
        break;
    default: {
        // Any other bound kind is a clock, whose text only a StatisticalQuery can give; another
        // kind of job falls back to "time".
        const auto* query = dynamic_cast<const StatisticalQuery*>(&job);
        xLabel = query != nullptr ? query->lastSourceExpression().toString(false) : "time";
        break;
    }
    }
    os << "P 'Simulations (" << results.series.front().trajectories.size() << ")' '" << xLabel << "' 'value'\\\n";

    // Spreads the hues evenly round the circle: three series get 0, 120 and 240. The circle is
    // never closed, so the last hue differs from the first.
    const double hueStep = 360.0 / static_cast<double>(results.series.size());
    double hue = 0;
    for (const SimulationSeries& series : results.series) {
        // Values passed on start at 1.0 and stay above 0.6 however many runs there are: four runs
        // get 1.0, 0.9, 0.8 and 0.7.
        const double valueStep = 0.4 / static_cast<double>(series.trajectories.size());
        double value = 1.0;
        bool first = true;
        for (const Trajectory& run : series.trajectories) {
            os << "D '" << (first ? series.name : std::string()) << "' ";
            first = false;
            // The shade of the hue, scaled to the full brightness of its largest direction.
            const Rgb c = hsvComponents(static_cast<float>(hue), 1.0f, static_cast<float>(value));
            const double norm = std::sqrt(c.r * c.r + c.g * c.g + c.b * c.b);
            auto scaled = [norm](double component) {
                // Brings the colour vector to length 255: (255, 255, 0) becomes (180, 180, 0). The
                // test on norm avoids dividing by 0 for black, and the cap keeps the result within
                // what pack accepts.
                return norm > 0 ? static_cast<int>(std::min(255.0, std::round(component * 255 / norm))) : 0;
            };
            const uint32_t colour = pack(scaled(c.r), scaled(c.g), scaled(c.b));
            // std::hex stays in force until it is reset; without restoring the flags, the point
            // count after the colour would come out in hexadecimal, 26 as 1a.
            const std::ios_base::fmtflags flags = os.flags();
            const char fill = os.fill();
            os << "l 0x" << std::hex << std::nouppercase;
            // The width holds for the next output only, so it is set after the 0x prefix and
            // directly before the colour. Together with the zero fill it keeps six digits when the
            // red part is small or 0.
            os.width(6);
            os.fill('0');
            os << colour;
            os.flags(flags);
            os.fill(fill);
            os << " " << run.size();
            for (const auto& [t, v] : run) {
                os << " " << printedNumber(t) << " " << printedNumber(v);
            }
            os << recordEnd;
            value -= valueStep;
        }
        hue += hueStep;
    }
}
