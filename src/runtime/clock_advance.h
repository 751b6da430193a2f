#pragma once

// The arithmetic of concrete clock values that a random run and its delay windows share: how a
// clock advances over a delay, and how far beyond a non-strict bound its test still accepts it.
// Every advance and every test of a delay before it is taken use these, so that a window and
// the state the run reaches never disagree.

#include <algorithm>
#include <cmath>

// How far beyond a non-strict bound a concrete clock constraint still holds.
inline constexpr double clockTolerance = 1e-14;

// The test of a concrete clock constraint whose clocks differ (or sum up) to d: < bound when
// strict, <= bound up to the tolerance beyond it when not.
inline bool meetsClockBound(double d, bool strict, double bound)
{
    return strict ? d < bound : d <= bound + clockTolerance;
}

// A clock at `value` moving at `rate` after a delay d, as a random run advances it: a clock that
// stands still keeps its value (also when d is infinite); a moving clock that ends within 1e-10 of
// an integer becomes that integer.
inline double advancedClockValue(double value, double rate, double d)
{
    if (rate == 0) {
        return value;
    }
    const double v = value + rate * d;
    const double nearest = std::rint(v);
    return std::fabs(v - nearest) < 1e-10 ? nearest : v;
}

// The difference a - b of two clocks that run at the same rate, as a test against `bound` reads
// it. Their difference stays what it was when the later of them was set, but every advance
// rounds each clock on its own, so the computed difference wanders from the true one by a few
// units in the last place of the larger value. A difference within 2^-40 of the larger value (or
// of 1) of the bound reads as the bound: no drift comes near that, and no pair of values that
// waiting or a draw produced lands that close by chance.
inline double keptDifference(double a, double b, double bound)
{
    const double d = a - b;
    const double slack = 0x1p-40 * std::max({1.0, std::fabs(a), std::fabs(b)});
    return std::fabs(d - bound) <= slack ? bound : d;
}
