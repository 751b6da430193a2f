/*
 * Turns the values sampled from a batch of runs into a histogram and derives confidence bounds
 * from it. fill computes the extremes, sums and mean, picks a bucket width and counts the values;
 * the printing methods and meanConfidenceHalfWidth only read what it stored, so they give a result
 * after it. The series take all runs as trials, not just those that gave a value, so runs without
 * a value lower the estimated probabilities.
 */
#include "smc/sample_histogram.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <ostream>

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/students_t.hpp>

#include "support/printed_number.h"

// Lower end of the interval for a success probability after k successes in n trials. Half of alpha
// goes to each side, so this and the upper bound together enclose the probability with confidence
// 1 - alpha. Boost takes the trials before the successes, the reverse of the order here.
double lowerProbabilityBound(double k, double n, double alpha)
{
    return boost::math::binomial_distribution<double>::find_lower_bound_on_p(n, k, alpha / 2);
}

double upperProbabilityBound(double k, double n, double alpha)
{
    return boost::math::binomial_distribution<double>::find_upper_bound_on_p(n, k, alpha / 2);
}

SampleHistogram::SampleHistogram(const SampleHistogram& other)
{
    *this = other;
}

SampleHistogram& SampleHistogram::operator=(const SampleHistogram& other)
{
    if (this == &other) {
        return *this;
    }
    label = other.label;
    continuous = other.continuous;
    totalRuns = other.totalRuns;
    runsWithoutValue = other.runsWithoutValue;
    largestCount = other.largestCount;
    minimum = other.minimum;
    maximum = other.maximum;
    bucketWidth = other.bucketWidth;
    sum = other.sum;
    sumOfSquares = other.sumOfSquares;
    sumScale = other.sumScale;
    mean = other.mean;
    bucketCount = other.bucketCount;
    // The copy gets an array of its own, sized by the bucketCount just copied, so refilling one
    // histogram leaves the other alone.
    if (other.counts != nullptr) {
        counts = std::make_unique<uint64_t[]>(bucketCount);
        std::copy(other.counts.get(), other.counts.get() + bucketCount, counts.get());
    } else {
        counts.reset();
    }
    return *this;
}

namespace {

// Doubles to bucket counts: truncated toward zero; nothing below 0, and the largest count for
// what does not fit.
uint64_t toCount(double x)
{
    // Written as a negation so that NaN also gives 0.
    if (!(x > 0)) {
        return 0;
    }
    // The constant is 2^64, the first double too large for the cast, whose result would be
    // undefined from there on.
    return x < 18446744073709551616.0 ? static_cast<uint64_t>(x) : UINT64_MAX;
}

}  // namespace

// Uses the given sum when it is finite. Otherwise it adds the values up again in reduced size and
// scales the mean back, which rescues finite values whose sum overflowed. If a value is itself
// infinite or NaN, the quotient of the original sum is returned as it is.
double sampleMean(double sum, const std::vector<double>& values, double count)
{
    if (std::isfinite(sum)) {
        return sum / count;
    }
    double scaled = 0;
    for (const double x : values) {
        if (!std::isfinite(x)) {
            return sum / count;
        }
        scaled += x / sampleSumScale;
    }
    return scaled / count * sampleSumScale;
}

// Without values nothing is changed, so earlier contents stay. A requested width takes precedence
// over a requested bucket count, and with neither the count starts from the square root of the
// number of values, rounded up. Example: the times 1, 2.5 and 4 give c = 2 and width 1.5; the
// maximum is integral, so there are 3 buckets, each holding one value.
void SampleHistogram::fill(bool isContinuous, uint64_t requestedBuckets, const std::vector<double>& values,
                           int64_t runs, const std::string& name, double requestedWidth)
{
    if (values.empty()) {
        return;
    }
    const double n = static_cast<double>(values.size());
    minimum = maximum = sum = values[0];
    sumOfSquares = values[0] * values[0];
    totalRuns = static_cast<uint64_t>(runs);
    // The subtraction is unsigned, so runs must be at least the number of values.
    runsWithoutValue = static_cast<uint64_t>(runs) - values.size();
    for (size_t k = 1; k < values.size(); ++k) {
        const double x = values[k];
        if (x <= minimum) {
            minimum = x;
        }
        if (x >= maximum) {
            maximum = x;
        }
        sum += x;
        sumOfSquares += x * x;
    }
    sumScale = 1;
    // An infinite minimum or maximum is left out here, as no scaling would make its sums finite.
    // From here on sum is in units of sumScale and sumOfSquares in units of its square, and
    // readers of either must scale back.
    if ((!std::isfinite(sum) || !std::isfinite(sumOfSquares)) && std::isfinite(minimum) && std::isfinite(maximum)) {
        // Finite values whose sums overflowed: the sums of the values taken smaller, by a power of
        // two (exact), keep the mean and the spread finite.
        sumScale = sampleSumScale;
        sum = 0;
        sumOfSquares = 0;
        for (const double x : values) {
            const double y = x / sumScale;
            sum += y;
            sumOfSquares += y * y;
        }
    }
    mean = sum / n * sumScale;
    continuous = isContinuous;
    label = name;
    const double range = maximum - minimum;
    const uint64_t squareRoot = toCount(std::ceil(std::sqrt(n)));

    // Times: the last bucket must still hold the maximum. An integral maximum gets a bucket of
    // its own; otherwise the width grows by one rounding step.
    auto integralMaximumRule = [&](uint64_t c) {
        // With c widths spanning the range exactly, the maximum falls on index c, one past the
        // last bucket. The extra bucket takes it in, while the slightly larger width pulls it back
        // to index c - 1.
        if (maximum == std::floor(maximum)) {
            bucketCount = c + 1;
        } else {
            bucketCount = c;
            bucketWidth *= 1 + DBL_EPSILON;
        }
    };
    // Transition counts: whole widths of at least 1.
    auto integralWidth = [&](uint64_t c) {
        // Rounding the width can change the number of buckets from c. A range of 7 with c = 3
        // gives width 2 and 1 + 3 = 4 buckets.
        bucketWidth = std::max(1.0, std::round(range / static_cast<double>(c)));
        bucketCount = 1 + toCount(range / bucketWidth);
    };

    if (continuous) {
        if (requestedWidth > 0) {
            // The requested width is stretched to fit the range a whole number of times: range 10
            // and width 3 give c = 3 and a width of 3.33.
            const uint64_t c = toCount(range / requestedWidth);
            if (c == 0) {
                bucketCount = 1;
                bucketWidth = requestedWidth;
            } else {
                bucketWidth = range / static_cast<double>(c);
                integralMaximumRule(c);
            }
        } else {
            uint64_t c = squareRoot;
            if (requestedBuckets != 0) {
                c = requestedBuckets;
                if (maximum == std::floor(maximum)) {
                    // integralMaximumRule adds this bucket back, so a request for 5 gives 5.
                    c -= 1;
                }
            }
            // One requested bucket and an integral maximum would ask for none: keep one.
            c = std::max<uint64_t>(c, 1);
            bucketWidth = range / static_cast<double>(c);
            // Happens when all values are equal. The width must still be positive, as the counting
            // and the densities divide by it.
            if (bucketWidth == 0) {
                bucketCount = 1;
                bucketWidth = DBL_EPSILON;
            } else {
                integralMaximumRule(c);
            }
        }
    } else {
        if (requestedWidth > 0) {
            const uint64_t c = toCount(range / requestedWidth);
            if (c == 0) {
                bucketCount = 1;
                bucketWidth = 1;
            } else {
                integralWidth(c);
            }
        } else {
            const uint64_t c = requestedBuckets != 0 ? requestedBuckets : std::max<uint64_t>(squareRoot, 1);
            if (range / static_cast<double>(c) == 0) {
                bucketCount = 1;
                bucketWidth = 1;
            } else {
                integralWidth(c);
            }
        }
    }

    // make_unique zeroes the array, so counting can start at once.
    counts = std::make_unique<uint64_t[]>(bucketCount);
    largestCount = 0;
    for (double x : values) {
        // The cap keeps the maximum in the last bucket when rounding in the division would put it
        // one further.
        const uint64_t bucket = std::min(toCount(std::floor((x - minimum) / bucketWidth)), bucketCount - 1);
        largestCount = std::max(largestCount, ++counts[bucket]);
    }
}

void SampleHistogram::print(std::ostream& os) const
{
    if (counts == nullptr) {
        return;
    }
    os << "Values in [" << printedNumber(minimum) << "," << printedNumber(maximum) << "] mean=" << printedNumber(mean)
       << " steps=" << printedNumber(bucketWidth) << ":";
    for (uint64_t i = 0; i < bucketCount; ++i) {
        os << " " << counts[i];
    }
    os << "\n";
}

// Writes the number of buckets, then for each its left edge and the bound on the chance that a run
// falls into it.
void SampleHistogram::printBucketSeries(std::ostream& os, double alpha, Series series) const
{
    os << bucketCount;
    const double n = static_cast<double>(totalRuns);
    for (uint64_t i = 0; i < bucketCount; ++i) {
        const double x = minimum + static_cast<double>(i) * bucketWidth;
        const double k = static_cast<double>(counts[i]);
        const bool upper = series == Series::DensityUpper || series == Series::ProbabilityUpper;
        double bound = upper ? upperProbabilityBound(k, n, alpha) : lowerProbabilityBound(k, n, alpha);
        // A density is the probability per unit of width and may exceed 1, so it is not clamped: a
        // bound of 0.5 over width 0.25 gives 2.
        if (series == Series::DensityLower || series == Series::DensityUpper) {
            bound /= bucketWidth;
        } else {
            bound = std::clamp(bound, 0.0, 1.0);
        }
        os << " " << printedNumber(x) << " " << printedNumber(bound);
    }
}

// Writes one point per bucket edge, hence one more than there are buckets. Each bound is for the
// values in the buckets left of the edge: counts 2 and 3 give k = 0, 2 and 5.
void SampleHistogram::printCumulativeSeries(std::ostream& os, double alpha, bool upper) const
{
    os << bucketCount + 1;
    const double n = static_cast<double>(totalRuns);
    uint64_t below = 0;
    for (uint64_t i = 0; i <= bucketCount; ++i) {
        const double x = minimum + static_cast<double>(i) * bucketWidth;
        const double k = static_cast<double>(below);
        os << " " << printedNumber(x) << " "
           << printedNumber(upper ? upperProbabilityBound(k, n, alpha) : lowerProbabilityBound(k, n, alpha));
        if (i < bucketCount) {
            below += counts[i];
        }
    }
}

void SampleHistogram::printDensityLowerSeries(std::ostream& os, const double& alpha) const
{
    printBucketSeries(os, alpha, Series::DensityLower);
}

void SampleHistogram::printDensityUpperSeries(std::ostream& os, const double& alpha) const
{
    printBucketSeries(os, alpha, Series::DensityUpper);
}

void SampleHistogram::printProbabilityLowerSeries(std::ostream& os, const double& alpha) const
{
    printBucketSeries(os, alpha, Series::ProbabilityLower);
}

void SampleHistogram::printProbabilityUpperSeries(std::ostream& os, const double& alpha) const
{
    printBucketSeries(os, alpha, Series::ProbabilityUpper);
}

void SampleHistogram::printCumulativeLowerSeries(std::ostream& os, const double& alpha) const
{
    printCumulativeSeries(os, alpha, false);
}

void SampleHistogram::printCumulativeUpperSeries(std::ostream& os, const double& alpha) const
{
    printCumulativeSeries(os, alpha, true);
}

// Half the width of the Student t interval around the mean, with confidence 1 - alpha. Only runs
// that gave a value count here, and two are needed for a spread, as d is one less than their
// number.
double SampleHistogram::meanConfidenceHalfWidth(const double& alpha) const
{
    const double m = static_cast<double>(totalRuns - runsWithoutValue);
    const double d = m - 1;
    const boost::math::students_t_distribution<double> t(d);
    // Sample deviation from the stored sums: the values 1, 2 and 3 give (14 - 36 / 3) / 2 = 1. The
    // root is in units of sumScale, so one multiplication restores the size.
    const double s = std::sqrt((sumOfSquares - sum * sum / m) / d) * sumScale;
    // The quantile of the lower tail is negative and the distribution symmetric, so negating it
    // gives the upper one.
    const double q = alpha / 2 == 0.5 ? 0.0 : -boost::math::quantile(t, alpha / 2);
    return s / std::sqrt(m) * q;
}
