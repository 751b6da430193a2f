#include "smc/window_decorator.h"

bool CSDecorator::constrain(const dbm::clock_constraint_t* constraints, size_t n)
{
    return constrainDirectly(constraints, n);
}

bool CSDecorator::satisfies(uint32_t i, uint32_t j, bool strict, double bound)
{
    const ClockSum d = concrete->difference(i, j);
    const bool now = meetsClockBound(d.value, strict, bound, d.tolerance);
    const uint32_t sides[2] = {i, j};
    const ConstraintTest test{&concrete->getClocks(), sides, 1, 2, strict, bound};
    return narrow(d.value, d.slope, strict, bound, now, i == 0 || j == 0, test);
}

bool CSDecorator::satisfiesSum(const uint32_t* clocks, size_t plus, size_t count, bool strict, double bound)
{
    // The sum moves as one clock whose reading and rate are those the state reads.
    const ClockValuation& valuation = concrete->getClocks();
    const ClockSum sum = clockSumAfter(valuation, clocks, plus, count, 0.0);
    const bool now = meetsClockBound(sum.value, strict, bound, sum.tolerance);
    const ConstraintTest test{&valuation, clocks, plus, count, strict, bound};
    return narrow(sum.value, sum.slope, strict, bound, now, plus == count || plus == 0, test);
}

bool CSDecorator::narrow(ExactSum reading, double slope, bool strict, double c, bool now, bool tolerant,
                         const ConstraintTest& test)
{
    DelayStretch s;
    if (!stretchOf(reading, slope, strict, c, now, tolerant, s, &test)) {
        current().clear();
        markHopeless();
        return false;
    }
    current().intersect(s);
    return now;
}
