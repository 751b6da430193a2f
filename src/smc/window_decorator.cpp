#include "smc/window_decorator.h"

bool CSDecorator::constrain(const dbm::clock_constraint_t* constraints, size_t n)
{
    return constrainDirectly(constraints, n);
}

bool CSDecorator::satisfies(uint32_t i, uint32_t j, bool strict, double bound)
{
    const double* values = concrete->getClocks().values;
    const bool now = concrete->satisfies(i, j, strict, bound);
    const uint32_t sides[2] = {i, j};
    const ConstraintTest test{values, rates, sides, 1, 2, strict, bound};
    return narrow(values[i] - values[j], rateOf(i) - rateOf(j), strict, bound, now, i == 0 || j == 0, test);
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
    const ConstraintTest test{values, rates, clocks, plus, count, strict, bound};
    return narrow(value, slope, strict, bound, now, plus == count || plus == 0, test);
}

bool CSDecorator::narrow(double value, double slope, bool strict, double c, bool now, bool tolerant,
                         const ConstraintTest& test)
{
    DelayStretch s;
    if (!stretchOf(value, slope, strict, c, now, tolerant, s, &test)) {
        current().clear();
        markHopeless();
        return false;
    }
    current().intersect(s);
    return now;
}
