#include "smc/window_decorator.h"

bool CSDecorator::constrain(const dbm::clock_constraint_t* constraints, size_t n)
{
    return constrainDirectly(constraints, n);
}

bool CSDecorator::satisfies(uint32_t i, uint32_t j, bool strict, double bound)
{
    const uint32_t sides[2] = {i, j};
    return narrow(ConstraintTest{&concrete->getClocks(), sides, 1, 2, strict, bound}, true);
}

bool CSDecorator::satisfiesLimit(uint32_t i, uint32_t j, bool strict, double bound, double lo, const base::Rational*)
{
    const uint32_t sides[2] = {i, j};
    return narrow(ConstraintTest{&concrete->getClocks(), sides, 1, 2, strict, bound, lo}, true);
}

bool CSDecorator::satisfiesSum(const uint32_t* clocks, size_t plus, size_t count, bool strict, double bound)
{
    // The sum moves as one clock whose reading and rate are those the state reads. Its terms
    // change when another process spawns or ends an instance it sums over: one that waiting
    // alone never brings to its bound is not hopeless.
    return narrow(ConstraintTest{&concrete->getClocks(), clocks, plus, count, strict, bound}, false);
}

bool CSDecorator::narrow(const ConstraintTest& test, bool settled)
{
    DelayStretch s;
    bool now = false;
    bool atMeeting = false;
    const bool some = testStretch(test, s, now, &atMeeting);
    if (!atMeeting) {
        setNarrowedAtMeetings(false);
    }
    if (!some) {
        current().clear();
        if (settled) {
            markHopeless();
        }
        return false;
    }
    current().intersect(s);
    return now;
}
