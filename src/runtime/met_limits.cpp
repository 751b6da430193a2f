#include "runtime/met_limits.h"

#include <cmath>
#include <optional>
#include <utility>

#include "runtime/concrete_state.h"
#include "runtime/edge.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/state_decorators.h"

namespace {

bool sameLine(const ClockLine& a, const ClockLine& b)
{
    return a.start == b.start && a.since == b.since && a.rate == b.rate;
}

// a / d to about twice the precision of a double.
ExactSum quotient(ExactSum a, ExactSum d)
{
    const double hi = a.hi / d.hi;
    const ExactSum p = twoProduct(hi, d.hi);
    const ExactSum rest = a - normalized(p.hi, p.lo + hi * d.lo);
    return normalized(hi, (rest.hi + rest.lo) / d.hi);
}

// How far a clock at `rate` moves while a sum at `slope` closes the gap: rate * gap / slope,
// exactly where the ratio of the rates is a double (the same rate, half of it, ...).
ExactSum moveWhile(double rate, ExactSum gap, ExactSum slope)
{
    if (slope.lo == 0) {
        if (rate == slope.hi) {
            return gap;
        }
        const double ratio = rate / slope.hi;
        const ExactSum back = twoProduct(ratio, slope.hi);
        if (back.hi == rate && back.lo == 0) {
            return scaled(gap, ratio);
        }
    }
    return scaled(quotient(gap, slope), rate);
}

// What a clock on `line` reads less what one on `other` reads, for two lines at one rate: a
// constant of the lines (as clockSumAt reads it).
ExactSum apart(const ClockLine& line, const ClockLine& other)
{
    ExactSum d = twoSum(other.since, -line.since);
    if (line.rate != 1) {
        d = scaled(d, line.rate);
    }
    return (d + line.start) - other.start;
}

// Passes an evaluation through to the state, noting each non-strict clock bound it reads at its
// limit.
class LimitProbe final : public StateDecorator
{
public:
    LimitProbe(ConcreteState* state, MetLimits& met) : StateDecorator(state), clocks(state->getClocks()), met(met) {}

    bool constrain(const dbm::clock_constraint_t* constraints, size_t n) override
    {
        for (size_t k = 0; k < n; ++k) {
            look(constraints[k].i, constraints[k].j, dbm::isStrict(constraints[k].bound),
                 static_cast<double>(dbm::boundValue(constraints[k].bound)));
        }
        return state->constrain(constraints, n);
    }
    bool satisfies(uint32_t i, uint32_t j, bool strict, double bound) override
    {
        look(i, j, strict, bound);
        return state->satisfies(i, j, strict, bound);
    }
    bool satisfies(uint32_t i, uint32_t j, dbm::bound_t bound) override
    {
        look(i, j, dbm::isStrict(bound), static_cast<double>(dbm::boundValue(bound)));
        return state->satisfies(i, j, bound);
    }
    bool testClockBound(uint32_t i, uint32_t j, bool strict, double bound) override
    {
        look(i, j, strict, bound);
        return state->testClockBound(i, j, strict, bound);
    }

private:
    void look(uint32_t i, uint32_t j, bool strict, double bound)
    {
        if (!strict) {
            met.noteIfMet(clocks, i, j, bound);
        }
    }

    const ClockValuation& clocks;
    MetLimits& met;
};

}  // namespace

void noteMetLimits(ConcreteState* state, Edge* const* transition, MetLimits& met)
{
    const ClockValuation& clocks = state->getClocks();
    std::optional<LimitProbe> probe;
    // Most guards and invariants are fixed constraints, read without an evaluation; any other is
    // evaluated through the probe.
    auto look = [&](Expression& condition) {
        size_t n = 0;
        if (const dbm::clock_constraint_t* constraints = condition.fixedConstraints(n)) {
            for (size_t k = 0; k < n; ++k) {
                if (!dbm::isStrict(constraints[k].bound)) {
                    met.noteIfMet(clocks, constraints[k].i, constraints[k].j,
                                  static_cast<double>(dbm::boundValue(constraints[k].bound)));
                }
            }
            return;
        }
        if (!probe) {
            probe.emplace(state, met);
        }
        condition.evaluate(&*probe);
    };
    for (Edge* const* e = transition; *e != nullptr; ++e) {
        const Edge& edge = **e;
        if (!edge.clockGuardHolds()) {
            look(*edge.getClockGuard());
        }
        if (edge.source != nullptr && !edge.source->invariantAlwaysHolds()) {
            look(*edge.source->getInvariant());
        }
    }
}

void MetLimits::noteIfMet(const ClockValuation& clocks, uint32_t i, uint32_t j, double limit)
{
    // A bound whose clocks did not move to where they are was not met by waiting.
    if (i == j || i >= clocks.count || j >= clocks.count ||
        !(movedTo(clocks.lines[i], clocks.time) || movedTo(clocks.lines[j], clocks.time))) {
        return;
    }
    // x_i - x_j meets its limit where x_j - x_i meets the opposite one: one meeting, noted with the
    // higher clock first (a bound on one clock as x_i - 0).
    if (i < j) {
        std::swap(i, j);
        limit = -limit;
    }
    ExactSum reading;
    double tolerance;
    if (j == 0) {
        reading = exactReading(clocks.lines[i], clocks.time);
        tolerance = boundToleranceNow(clocks, clocks.lines[i].rate);
    } else {
        const uint32_t sides[2] = {i, j};
        const ClockSum sum = clockSumAt(clocks, sides, 1, 2, clocks.time);
        reading = sum.value;
        tolerance = sum.tolerance;
    }
    // The slope to twice the precision of a double: the rates of the two clocks may not add up to
    // one (3 - 0.3).
    const ExactSum slope = twoSum(clocks.lines[i].rate, -clocks.lines[j].rate);
    const double beyond = (reading.hi - limit) + reading.lo;
    if (slope.hi == 0 || !(std::fabs(beyond) <= tolerance)) {
        return;
    }
    if (moment != clocks.time) {
        count = 0;
        moment = clocks.time;
    }
    for (size_t k = 0; k < count; ++k) {
        if (bounds[k].i == i && bounds[k].j == j && bounds[k].limit == limit) {
            return;
        }
    }
    if (count < capacity) {
        bounds[count++] = Bound{i, j, limit, ExactSum{limit, 0.0} - reading, slope, clocks.lines[i], clocks.lines[j]};
    }
}

LimitCarry::LimitCarry(const ClockValuation& clocks, const MetLimits& met, const double* rates) : now(clocks.time)
{
    if (!met.noted(clocks)) {
        return;
    }
    gap = met.bounds[0].gap;
    slope = met.bounds[0].slope;
    for (size_t b = 0; b < met.count; ++b) {
        const MetLimits::Bound& bound = met.bounds[b];
        // A clock of the bound that a transition set since keeps what it was set to, and the bound
        // no longer ties the other one to it.
        const bool keptI = sameLine(clocks.lines[bound.i], bound.lineI);
        const bool keptJ = bound.j == 0 || sameLine(clocks.lines[bound.j], bound.lineJ);
        auto starts = [&](uint32_t k, const ClockLine& line, bool kept) {
            return k != 0 && kept && movedTo(line, now) && rates[k] != line.rate;
        };
        const bool startsI = starts(bound.i, bound.lineI, keptI);
        const bool startsJ = starts(bound.j, bound.lineJ, keptJ);
        const ExactSum readI = exactReading(bound.lineI, now);
        const ExactSum readJ = exactReading(bound.lineJ, now);
        // Each at the bound's exact meeting.
        auto atMeeting = [&](const ExactSum& reading, const ClockLine& line) {
            return reading + moveWhile(line.rate, bound.gap, bound.slope);
        };
        if (startsI && startsJ) {
            const ExactSum startJ = atMeeting(readJ, bound.lineJ);
            anchor(bound.j, bound.lineJ, startJ);
            anchor(bound.i, bound.lineI, startJ + bound.limit);
        } else if (startsI) {
            anchor(bound.i, bound.lineI, keptJ ? readJ + bound.limit : atMeeting(readI, bound.lineI));
        } else if (startsJ) {
            anchor(bound.j, bound.lineJ, keptI ? readI + -bound.limit : atMeeting(readJ, bound.lineJ));
        }
    }
}

void LimitCarry::anchor(uint32_t clock, const ClockLine& line, ExactSum start)
{
    for (size_t a = 0; a < anchorCount; ++a) {
        if (anchors[a].clock == clock) {
            return;  // the first bound of the clock places it
        }
    }
    anchors[anchorCount++] = Anchor{clock, &line, start};
}

ExactSum LimitCarry::startOf(uint32_t k, const ClockLine& line) const
{
    const ExactSum reading = exactReading(line, now);
    if (slope.hi == 0 || !movedTo(line, now)) {
        return reading;
    }
    for (size_t a = 0; a < anchorCount; ++a) {
        if (anchors[a].clock == k) {
            return anchors[a].start;
        }
    }
    // A clock that moved with one placed by a bound keeps its distance to it.
    for (size_t a = 0; a < anchorCount; ++a) {
        if (anchors[a].line->rate == line.rate) {
            return anchors[a].start + apart(line, *anchors[a].line);
        }
    }
    return reading + moveWhile(line.rate, gap, slope);
}
