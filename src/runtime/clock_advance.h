#pragma once

// The arithmetic of concrete clock values that a random run and its delay windows share: how a
// clock advances over a delay, and how far beyond a non-strict bound its test still accepts it.
// Every advance and every test of a delay before it is taken use these, so that a window and
// the state the run reaches never disagree.

#include <cmath>

// How far beyond a non-strict bound a concrete clock constraint still holds.
inline constexpr double clockTolerance = 1e-14;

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
