#include "runtime/met_limits.h"

#include <cmath>
#include <limits>
#include <optional>

#include "runtime/clock_advance.h"
#include "runtime/concrete_state.h"
#include "runtime/edge.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/state_decorators.h"
#include "runtime/system.h"

namespace {

constexpr double none = std::numeric_limits<double>::quiet_NaN();

// How far past the valuation's moment the sum meets the limit of its non-strict bound `<= limit`,
// where it moves and reads within the tolerance of the bound of it, or within `reach` time of it;
// NaN otherwise.
double offsetOf(const ClockSum& sum, double limit, double reach)
{
    if (sum.slope == 0) {
        return none;
    }
    const double beyond = (sum.value.hi - limit) + sum.value.lo;
    if (!(std::fabs(beyond) <= std::max(sum.tolerance, std::fabs(sum.slope) * reach))) {
        return none;
    }
    // The limit and the reading lie close to each other: their difference is exact.
    return ((limit - sum.value.hi) - sum.value.lo) / sum.slope;
}

// offsetOf for the bound x_i - x_j <= limit + lo (lo: see ClockBound).
[[gnu::always_inline]] inline double offsetOf(const ClockValuation& clocks, uint32_t i, uint32_t j, double limit,
                                              double reach, double lo = 0.0)
{
    if (lo != 0) [[unlikely]] {
        if (i == j || i >= clocks.count || j >= clocks.count) {
            return none;
        }
        const uint32_t pair[2] = {i, j};
        ClockSum sum = clockSumAt(clocks, pair, 1, 2, clocks.time);
        sum.value = sum.value + -lo;
        return offsetOf(sum, limit, reach);
    }
    if ((i == 0) == (j == 0) || (i | j) >= clocks.count) [[unlikely]] {
        if (i == j || i >= clocks.count || j >= clocks.count) {
            return none;
        }
        const uint32_t pair[2] = {i, j};
        return offsetOf(clockSumAt(clocks, pair, 1, 2, clocks.time), limit, reach);
    }
    // A clock against the reference clock: most bounds. x_i - 0 <= limit, or 0 - x_j <= limit:
    // -x_j <= limit, read as x_j >= -limit.
    const ClockLine& line = clocks.lines[i | j];
    const bool lower = i == 0;
    const double target = lower ? -limit : limit;
    double beyond;
    if (setToZeroAtRateOne(line)) {
        // Most clocks: the reading is the time since the clock was set.
        const ExactSum v = twoSum(clocks.time, -line.since);
        beyond = (v.hi - target) + v.lo;
        if (beyond == 0) {
            return 0.0;  // met at the double moment itself
        }
        if (!(std::fabs(beyond) <= std::max(clocks.tolerance, reach))) {
            return none;
        }
        return -beyond;
    }
    if (line.rate == 0 || !(clocks.time < clockInfinity)) {
        return none;
    }
    const double tolerance = std::max(boundToleranceNow(clocks, line.rate), std::fabs(line.rate) * reach);
    // Most bounds a transition reads lie far from their limits: a reading in plain doubles, off by
    // a few units in the last place of its terms, tells so without the exact one.
    const double moved = line.rate * (clocks.time - line.since);
    const double margin = (std::fabs(line.start.hi) + std::fabs(moved)) * 0x1p-48 + std::fabs(line.start.lo);
    if (std::fabs((line.start.hi + moved) - target) > tolerance + margin) {
        return none;
    }
    const ExactSum v = exactReading(line, clocks.time);
    beyond = (v.hi - target) + v.lo;
    if (beyond == 0) {
        return 0.0;
    }
    if (!(std::fabs(beyond) <= tolerance)) {
        return none;
    }
    // The limit and the reading lie close to each other: their difference is exact.
    return ((target - v.hi) - v.lo) / line.rate;
}

// The first non-strict bound that a condition reads near its limit, and how far past the state's
// double moment it meets it.
struct Found
{
    MetBound bound;
    double offset = none;
};

MetBound pairBound(uint32_t i, uint32_t j, double limit, const base::Rational* exact)
{
    MetBound bound;
    bound.numbers[0] = i;
    bound.numbers[1] = j;
    bound.plus = 1;
    bound.count = 2;
    bound.limit = limit;
    bound.exact = exact;
    return bound;
}

// Passes an evaluation through to the state, keeping the first non-strict clock bound it reads
// near its limit.
class LimitProbe final : public StateDecorator
{
public:
    // `numbers`: bounds compiled code compares a clock with a floating-point number in count too.
    LimitProbe(ConcreteState* state, Found& found, bool numbers, double reach)
        : StateDecorator(state), clocks(state->getClocks()), found(found), numbers(numbers), reach(reach)
    {
    }

    bool constrain(const dbm::clock_constraint_t* constraints, size_t n) override
    {
        for (size_t k = 0; k < n; ++k) {
            look(constraints[k].i, constraints[k].j, dbm::isStrict(constraints[k].bound),
                 static_cast<double>(dbm::boundValue(constraints[k].bound)), nullptr);
        }
        return state->constrain(constraints, n);
    }
    bool satisfies(uint32_t i, uint32_t j, bool strict, double bound) override
    {
        look(i, j, strict, bound, nullptr);
        return state->satisfies(i, j, strict, bound);
    }
    bool satisfiesLimit(uint32_t i, uint32_t j, bool strict, double bound, double lo,
                        const base::Rational* exact) override
    {
        look(i, j, strict, bound, exact, lo);
        return state->satisfiesLimit(i, j, strict, bound, lo, exact);
    }
    bool satisfies(uint32_t i, uint32_t j, dbm::bound_t bound) override
    {
        look(i, j, dbm::isStrict(bound), static_cast<double>(dbm::boundValue(bound)), nullptr);
        return state->satisfies(i, j, bound);
    }
    bool testClockBound(uint32_t i, uint32_t j, bool strict, double bound, double lo,
                        const base::Rational* exact) override
    {
        if (numbers) {
            look(i, j, strict, bound, exact, lo);
        }
        return state->testClockBound(i, j, strict, bound, lo, exact);
    }
    bool satisfiesSum(const uint32_t* terms, size_t plus, size_t count, bool strict, double bound) override
    {
        if (!strict && std::isnan(found.offset)) {
            const ClockSum sum = clockSumAt(clocks, terms, plus, count, clocks.time);
            const double offset = offsetOf(sum, bound, reach);
            if (!std::isnan(offset)) {
                found.offset = offset;
                found.bound.count = 0;
                if (count <= MetBound::roomForTerms) {
                    for (size_t k = 0; k < count; ++k) {
                        found.bound.numbers[k] = terms[k];
                    }
                    found.bound.plus = static_cast<uint32_t>(plus);
                    found.bound.count = static_cast<uint32_t>(count);
                }
                found.bound.limit = bound;
                found.bound.exact = nullptr;
            }
        }
        return state->satisfiesSum(terms, plus, count, strict, bound);
    }

private:
    void look(uint32_t i, uint32_t j, bool strict, double bound, const base::Rational* exact, double lo = 0.0)
    {
        if (!strict && std::isnan(found.offset)) {
            found.offset = offsetOf(clocks, i, j, bound, reach, lo);
            if (!std::isnan(found.offset)) {
                found.bound = pairBound(i, j, bound, exact);
            }
        }
    }

    const ClockValuation& clocks;
    Found& found;
    bool numbers;
    double reach;
};

// The first non-strict bound that evaluating the condition reads near its limit, bounds that
// compare a clock with a floating-point number as compiled code does among them where `numbers`:
// out of line, as few conditions are not fixed constraints.
[[gnu::noinline]] bool probedBound(ConcreteState* state, Expression& condition, bool numbers, double reach,
                                   Found& out)
{
    out.offset = none;
    LimitProbe probe(state, out, numbers, reach);
    condition.evaluate(&probe);
    return !std::isnan(out.offset);
}

// The first non-strict bound of the condition met near its limit (see probedBound for `numbers`).
[[gnu::always_inline]] inline bool boundIn(ConcreteState* state, Expression& condition, bool numbers, double reach,
                                           Found& out)
{
    size_t n = 0;
    if (const dbm::clock_constraint_t* constraints = condition.constraintsNow(state, n)) {
        // Most guards and invariants are fixed constraints, read without an evaluation.
        const ClockValuation& clocks = state->getClocks();
        for (size_t k = 0; k < n; ++k) {
            if (!dbm::isStrict(constraints[k].bound)) {
                const double limit = static_cast<double>(dbm::boundValue(constraints[k].bound));
                const double offset = offsetOf(clocks, constraints[k].i, constraints[k].j, limit, reach);
                if (!std::isnan(offset)) {
                    out.offset = offset;
                    out.bound = pairBound(constraints[k].i, constraints[k].j, limit, nullptr);
                    return true;
                }
            }
        }
        return false;
    }
    ClockBound bounds[roomForBounds];
    if (condition.mayGiveBounds() && condition.boundsOn(state, bounds, roomForBounds, n)) {
        // Bounds whose clocks and limits are constants, as the evaluation reads them, in order.
        const ClockValuation& clocks = state->getClocks();
        for (size_t k = 0; k < n; ++k) {
            if (!bounds[k].strict) {
                const double offset = offsetOf(clocks, bounds[k].i, bounds[k].j, bounds[k].value, reach, bounds[k].lo);
                if (!std::isnan(offset)) {
                    out.offset = offset;
                    out.bound = pairBound(bounds[k].i, bounds[k].j, bounds[k].value, bounds[k].exact);
                    return true;
                }
            }
        }
        return false;
    }
    return probedBound(state, condition, numbers, reach, out);
}

// The first non-strict bound of the transition's guards and left invariants that it reads at its
// limit.
bool meetingOf(ConcreteState* state, Edge* const* transition, Found& out)
{
    for (Edge* const* e = transition; *e != nullptr; ++e) {
        const Edge& edge = **e;
        // A guard that compares a clock with a floating-point number is tested where a step ends,
        // which is where its edge is taken: it names no meeting. An invariant ends at its limit.
        if (!edge.clockGuardHolds() && boundIn(state, *edge.getClockGuard(), false, 0.0, out)) {
            return true;
        }
        if (edge.source != nullptr && !edge.source->invariantAlwaysHolds() &&
            boundIn(state, *edge.source->getInvariant(), true, 0.0, out)) {
            return true;
        }
    }
    return false;
}

// The exact moment at which the bound found meets its limit: the run's double moment where it
// meets it there on lines the doubles give; where the bound is a sum of more clocks than it
// holds, the meeting as the doubles read it.
[[gnu::always_inline]] inline std::optional<base::Rational> momentOf(const ClockValuation& clocks, const Found& found)
{
    if (found.offset == 0 && clocks.timeLo == 0 && !meetsOffDoubles(clocks, found.bound)) {
        return base::Rational::ofDouble(clocks.time);
    }
    if (found.bound.count == 0) {
        return exactMomentOf(clocks) + base::Rational::ofDouble(found.offset);
    }
    return exactMeeting(clocks, found.bound);
}

// The exact meeting of a bound on one clock whose line its doubles give, at rate 1 or another
// power of two, with a limit that is its double, as two doubles hi + lo where they hold it exactly:
// since + (limit - start) / rate, summed without rounding. False where two doubles do not hold it.
bool meetingInDoubles(const ClockValuation& clocks, const MetBound& bound, ExactSum& meeting)
{
    if (bound.exact != nullptr || bound.count != 2 || (bound.numbers[0] == 0) == (bound.numbers[1] == 0)) {
        return false;
    }
    const uint32_t k = bound.numbers[0] | bound.numbers[1];
    if (k >= clocks.count || hasExactLine(clocks, k)) {
        return false;
    }
    const ClockLine& line = clocks.lines[k];
    const double rate = line.rate;
    if (!isPowerOfTwo(rate) || rate == 0) {
        return false;
    }
    // The clock reads `target` where the bound meets its limit: the limit, or its negation where
    // the clock is subtracted.
    const double target = bound.numbers[0] == 0 ? -bound.limit : bound.limit;
    const ExactSum a = twoSum(target, -line.start.hi);
    const ExactSum b = twoSum(a.lo, -line.start.lo);
    if (b.lo != 0) {
        return false;
    }
    // (a.hi + b.hi) / rate, exactly: a power of two scales without rounding where nothing leaves
    // the normal doubles.
    const double wayHi = a.hi / rate;
    const double wayLo = b.hi / rate;
    if (wayHi * rate != a.hi || wayLo * rate != b.hi) {
        return false;
    }
    const ExactSum c = twoSum(line.since, wayHi);
    const ExactSum d = twoSum(c.lo, wayLo);
    if (d.lo != 0) {
        return false;
    }
    meeting = twoSum(c.hi, d.hi);
    return std::isfinite(meeting.hi);
}

}  // namespace

void settleMeeting(ConcreteState* state, Edge* const* transition)
{
    Found found;
    if (!meetingOf(state, transition, found) || !std::isfinite(found.offset)) {
        return;
    }
    ClockValuation& clocks = state->getClocks();
    // Where a transition at this double moment put the run already (or the step that led here did).
    const bool placed = clocks.timeLo != 0;
    if (placed ? found.bound.count == 0 : found.offset == 0 && !meetsOffDoubles(clocks, found.bound)) {
        return;  // met at the double moment itself, which is exact, or placed as the doubles read it
    }
    ExactSum pair;
    if ((clocks.exact == nullptr || !clocks.exact->moment) && meetingInDoubles(clocks, found.bound, pair) &&
        pair.hi == clocks.time) {
        // Most meetings of whole systems: two doubles hold the moment, and the run's moment too
        // (time + timeLo), so no exact arithmetic is needed to compare or keep them.
        if (!placed || pair.lo > clocks.timeLo) {
            state->settleAt(pair.lo);
        }
        return;
    }
    const std::optional<base::Rational> meeting = momentOf(clocks, found);
    // A transition after another one at this double moment acts at its moment or after it. A
    // moment too long to be kept in place (a limit of many digits at a rate such as 7/13) is read
    // on its doubles, as a line that outgrows exact values is.
    if (!meeting || !meeting->isInPlace() || (placed && *meeting <= exactMomentOf(clocks))) {
        return;
    }
    state->settleAt(*meeting);
}

std::optional<base::Rational> exactDueMoment(ConcreteState* state, uint32_t p, double reach, MetBound* used)
{
    const Location* location = state->getLocation(p);
    if (location == nullptr) {
        return std::nullopt;
    }
    const Process* process = state->getSystem()->getProcess(p);
    Found least;
    for (const base::RefPtr<Edge>& edge : process->getOutgoingEdges(static_cast<size_t>(location->getIndexInProcess()))) {
        if (edge->clockGuardHolds() || !edge->holdsOn(state) || edge->evaluateSync(state) < 0) {
            continue;  // no bound of its own, not enabled, or taken only with a sender
        }
        // A guard that compares a clock with a floating-point number on an urgent channel is due
        // where its bound meets its limit, as a clock constraint is.
        Found found;
        Expression& guard = *edge->getClockGuard();
        if (boundIn(state, guard, guard.clockDependent, reach, found) && !(found.offset >= least.offset)) {
            least = found;
        }
    }
    if (std::isnan(least.offset) && !location->invariantAlwaysHolds()) {
        boundIn(state, *location->getInvariant(), true, reach, least);
    }
    if (std::isnan(least.offset) || !std::isfinite(least.offset)) {
        return std::nullopt;
    }
    if (used != nullptr) {
        *used = least.bound;
    }
    return momentOf(state->getClocks(), least);
}
