#include "smc/window_decorator.h"

namespace {

// The tolerance of the state's non-strict tests.
constexpr double tolerance = 1e-14;

}  // namespace

bool CSDecorator::constrain(const dbm::clock_constraint_t* constraints, size_t n)
{
    bool all = true;
    for (size_t k = 0; k < n && !current().empty(); ++k) {
        DelayStretch s;
        if (!constraintStretch(constraints[k], s)) {
            current().clear();
            markHopeless();
            all = false;
            continue;
        }
        // Holds now: the stretch begins at 0, closed (see stretchOf).
        all = s.start == 0.0 && !s.startOpen && all;
        current().intersect(s);
    }
    return all && !current().empty();
}

bool CSDecorator::constraintStretch(const dbm::clock_constraint_t& c, DelayStretch& s) const
{
    // The state's own test (ConcreteState::constrain) of the constraint alone.
    const double* values = concrete->getClocks().values;
    const double d = values[c.i] - values[c.j];
    const double bound = static_cast<double>(dbm::boundValue(c.bound));
    const bool strict = dbm::isStrict(c.bound);
    const bool now = strict ? d < bound : d <= bound + tolerance;
    return stretchOf(d, rateOf(c.i) - rateOf(c.j), strict, bound, now, c.i == 0 || c.j == 0, s);
}

bool CSDecorator::satisfies(uint32_t i, uint32_t j, bool strict, double bound)
{
    const double* values = concrete->getClocks().values;
    const bool now = concrete->satisfies(i, j, strict, bound);
    return narrow(values[i] - values[j], rateOf(i) - rateOf(j), strict, bound, now, i == 0 || j == 0);
}

bool CSDecorator::satisfiesSum(const uint32_t* clocks, size_t plus, size_t count, bool strict, double bound)
{
    // The sum moves as one clock whose value and rate are the signed sums of its clocks'.
    const double* values = concrete->getClocks().values;
    double value = 0.0;
    double slope = 0.0;
    for (size_t k = 0; k < count; ++k) {
        value += k < plus ? values[clocks[k]] : -values[clocks[k]];
        slope += k < plus ? rateOf(clocks[k]) : -rateOf(clocks[k]);
    }
    const bool now = concrete->satisfiesSum(clocks, plus, count, strict, bound);
    return narrow(value, slope, strict, bound, now, plus == count || plus == 0);
}

bool CSDecorator::stretchOf(double value, double slope, bool strict, double c, bool now, bool tolerant,
                            DelayStretch& s)
{
    constexpr double infinity = DelayStretch::infinity;
    s = DelayStretch{0.0, infinity, false, true};
    if (slope > 0) {
        // Holds from now until the value reaches the limit, or never again.
        if (!now) {
            return false;
        }
        const double t = (c - value) / slope;
        if (!(t > 0) || (tolerant && !strict && value + tolerance >= c)) {
            s.end = 0.0;  // at the limit now: no delay may pass
            s.endOpen = false;
        } else {
            s.end = t;
            s.endOpen = strict;
        }
    } else if (slope < 0) {
        // Holds from the moment the value comes down to the limit on.
        if (!now) {
            const double t = (c - value) / slope;
            if (t > 0) {
                s.start = t;
                s.startOpen = strict;
            } else {
                s.startOpen = true;  // false at the limit itself, true just after it
            }
        }
    } else if (!now) {
        return false;
    }
    return true;
}

bool CSDecorator::narrow(double value, double slope, bool strict, double c, bool now, bool tolerant)
{
    DelayStretch s;
    if (!stretchOf(value, slope, strict, c, now, tolerant, s)) {
        current().clear();
        markHopeless();
        return false;
    }
    current().intersect(s);
    return now;
}
