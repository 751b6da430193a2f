#include "runtime/met_limits.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>

#include "runtime/concrete_state.h"
#include "runtime/edge.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/state_decorators.h"

namespace {

constexpr double none = std::numeric_limits<double>::quiet_NaN();

// How far past the valuation's moment the sum meets the limit of its non-strict bound `<= limit`,
// where it moves and reads within the tolerance of the bound of it; NaN otherwise.
double offsetOf(const ClockSum& sum, double limit)
{
    if (sum.slope == 0) {
        return none;
    }
    const double beyond = (sum.value.hi - limit) + sum.value.lo;
    if (!(std::fabs(beyond) <= sum.tolerance)) {
        return none;
    }
    // The limit and the reading lie within the tolerance of each other: their difference is exact.
    return ((limit - sum.value.hi) - sum.value.lo) / sum.slope;
}

// offsetOf for the bound x_i - x_j <= limit.
[[gnu::always_inline]] inline double offsetOf(const ClockValuation& clocks, uint32_t i, uint32_t j, double limit)
{
    if ((i == 0) == (j == 0) || (i | j) >= clocks.count) [[unlikely]] {
        if (i == j || i >= clocks.count || j >= clocks.count) {
            return none;
        }
        const uint32_t pair[2] = {i, j};
        return offsetOf(clockSumAt(clocks, pair, 1, 2, clocks.time), limit);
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
        if (!(std::fabs(beyond) <= clocks.tolerance)) {
            return none;
        }
        return -beyond;
    }
    if (line.rate == 0 || !(clocks.time < clockInfinity)) {
        return none;
    }
    // Most bounds a transition reads lie far from their limits: a reading in plain doubles, off by
    // a few units in the last place of its terms, tells so without the exact one.
    const double moved = line.rate * (clocks.time - line.since);
    const double margin = (std::fabs(line.start.hi) + std::fabs(moved)) * 0x1p-48 + std::fabs(line.start.lo);
    const double tolerance = std::fabs(line.rate) * clocks.tolerance;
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
    // The limit and the reading lie within the tolerance of each other: their difference is exact.
    return ((target - v.hi) - v.lo) / line.rate;
}

// 10^k as a long double, exact for every k listed (5^27 needs 63 bits of the 64).
constexpr long double powersOfTen[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
                                       1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
                                       1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
constexpr int largestPower = static_cast<int>(std::size(powersOfTen)) - 1;

double roundingOfShortestDecimal(double a)
{
    // The shortest decimal that reads as `a`, as digits d and a power of ten: d * 10^exponent.
    char text[40];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text - 1, a, std::chars_format::scientific);
    *written.ptr = '\0';
    uint64_t digits = 0;
    int exponent = 0;
    const char* c = text;
    for (; *c != '\0' && *c != 'e'; ++c) {
        if (*c == '.') {
            continue;
        }
        digits = digits * 10 + static_cast<uint64_t>(*c - '0');
        exponent -= text[1] == '.' && c > text + 1 ? 1 : 0;
    }
    if (*c == 'e') {
        const bool negative = *++c == '-';
        int power = 0;
        for (++c; *c != '\0'; ++c) {
            power = power * 10 + (*c - '0');
        }
        exponent += negative ? -power : power;
    }
    // The decimal read as a long double: d (at most 17 digits) and 10^k are exact, so their
    // product or quotient rounded once is the reading of the decimal itself. Other powers are
    // left to the library's reading.
    long double decimal;
    if (exponent >= 0 && exponent <= largestPower) {
        decimal = static_cast<long double>(digits) * powersOfTen[exponent];
    } else if (exponent < 0 && -exponent <= largestPower) {
        decimal = static_cast<long double>(digits) / powersOfTen[-exponent];
    } else {
        decimal = std::strtold(text, nullptr);
    }
    // Both lie within a unit in the last place of `a` of each other: the difference is exact.
    return static_cast<double>(std::fabs(static_cast<long double>(a) - decimal));
}

} // namespace

double decimalRounding(double v)
{
    const double a = std::fabs(v);
    if (!(a > 0) || !(a < std::numeric_limits<double>::infinity())) {
        return 0.0;  // 0, an infinity, NaN
    }
    if (a < 1e15 && a == std::trunc(a)) {
        return 0.0;  // a whole number of at most 15 digits is its own shortest decimal
    }
    // A step reads the same few numbers (a limit, a rate, the moment a clock was set) again and again.
    struct Seen
    {
        double value;
        double rounding;
    };
    thread_local Seen seen[16] = {};
    const uint64_t bits = std::bit_cast<uint64_t>(a);
    Seen& slot = seen[(bits ^ (bits >> 20) ^ (bits >> 40)) & 15];
    if (slot.value != a) {
        slot = {a, roundingOfShortestDecimal(a)};
    }
    return slot.rounding;
}

namespace {

// The rate at which x_i - x_j moves.
double slopeOf(const ClockValuation& clocks, uint32_t i, uint32_t j)
{
    const double a = i != 0 && i < clocks.count ? clocks.lines[i].rate : 0.0;
    const double b = j != 0 && j < clocks.count ? clocks.lines[j].rate : 0.0;
    return a - b;
}

// How far apart two meetings may lie and still be one moment, for the meeting of x_i - x_j <= limit:
// the rounding of the decimals the model writes that the meeting comes from
// (the limit, where the clock's line starts, its rate, the moment it started), as time. Meetings
// that those decimals as written cannot tell apart (0.1 + 1.2 and 0.3 + 1) are one moment; those
// they can are two, however close.
double precisionOf(const ClockValuation& clocks, uint32_t i, uint32_t j, double limit)
{
    const double slope = slopeOf(clocks, i, j);
    if (slope == 0) {
        return 0.0;
    }
    if ((i == 0) == (j == 0) || (i | j) >= clocks.count) {
        return 0.5 * unitInLastPlace(std::fabs(limit)) / std::fabs(slope);
    }
    const ClockLine& line = clocks.lines[i | j];
    const double target = i == 0 ? -limit : limit;
    const double rate = std::fabs(line.rate);
    const double way = std::fabs(target - line.start.hi);
    return decimalRounding(line.since) +
           (decimalRounding(target) + decimalRounding(line.start.hi) + way * decimalRounding(line.rate) / rate) / rate;
}

// offsetOf for the bound x_i - x_j <= limit, and in `precision`, where given and the bound meets
// its limit, how far another meeting may lie from it and still be the same moment (precisionOf).
[[gnu::always_inline]] inline double metOffset(const ClockValuation& clocks, uint32_t i, uint32_t j, double limit,
                                               double* precision)
{
    const double offset = offsetOf(clocks, i, j, limit);
    if (precision != nullptr && !std::isnan(offset)) {
        *precision = precisionOf(clocks, i, j, limit);
    }
    return offset;
}

// Passes an evaluation through to the state, keeping the offset of the first non-strict clock
// bound it reads at its limit.
class LimitProbe final : public StateDecorator
{
public:
    // `numbers`: bounds compiled code compares a clock with a floating-point number in count too.
    LimitProbe(ConcreteState* state, double& found, bool numbers, double* precision)
        : StateDecorator(state), clocks(state->getClocks()), found(found), numbers(numbers), precision(precision)
    {
    }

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
        if (numbers) {
            look(i, j, strict, bound);
        }
        return state->testClockBound(i, j, strict, bound);
    }
    bool satisfiesSum(const uint32_t* numbers, size_t plus, size_t count, bool strict, double bound) override
    {
        if (!strict && std::isnan(found)) {
            const ClockSum sum = clockSumAt(clocks, numbers, plus, count, clocks.time);
            found = offsetOf(sum, bound);
            if (precision != nullptr && !std::isnan(found)) {
                *precision = sum.slope != 0 ? 0.5 * unitInLastPlace(std::fabs(bound)) / std::fabs(sum.slope) : 0.0;
            }
        }
        return state->satisfiesSum(numbers, plus, count, strict, bound);
    }

private:
    void look(uint32_t i, uint32_t j, bool strict, double bound)
    {
        if (!strict && std::isnan(found)) {
            found = metOffset(clocks, i, j, bound, precision);
        }
    }

    const ClockValuation& clocks;
    double& found;
    bool numbers;
    double* precision;
};

// The offset of the first non-strict bound that evaluating the condition reads at its limit (NaN:
// none), bounds that compare a clock with a floating-point number as compiled code does among them
// where `numbers`: out of line, as few conditions are not fixed constraints.
[[gnu::noinline]] double probedOffset(ConcreteState* state, Expression& condition, bool numbers, double* precision)
{
    double found = none;
    LimitProbe probe(state, found, numbers, precision);
    condition.evaluate(&probe);
    return found;
}

// The offset of the first non-strict bound of the condition met at its limit (NaN: none); see
// probedOffset for `numbers`. With `precision`, also how far from it another meeting is still the
// same moment (precisionOf).
[[gnu::always_inline]] inline double offsetIn(ConcreteState* state, Expression& condition, bool numbers,
                                              double* precision = nullptr)
{
    size_t n = 0;
    if (const dbm::clock_constraint_t* constraints = condition.constraintsNow(state, n)) {
        // Most guards and invariants are fixed constraints, read without an evaluation.
        const ClockValuation& clocks = state->getClocks();
        for (size_t k = 0; k < n; ++k) {
            if (!dbm::isStrict(constraints[k].bound)) {
                const double offset = metOffset(clocks, constraints[k].i, constraints[k].j,
                                                static_cast<double>(dbm::boundValue(constraints[k].bound)), precision);
                if (!std::isnan(offset)) {
                    return offset;
                }
            }
        }
        return none;
    }
    ClockBound bounds[roomForBounds];
    if (condition.boundsOn(state, bounds, roomForBounds, n)) {
        // Bounds whose clocks and limits are constants, as the evaluation reads them, in order.
        const ClockValuation& clocks = state->getClocks();
        for (size_t k = 0; k < n; ++k) {
            if (!bounds[k].strict) {
                const double offset = metOffset(clocks, bounds[k].i, bounds[k].j, bounds[k].value, precision);
                if (!std::isnan(offset)) {
                    return offset;
                }
            }
        }
        return none;
    }
    return probedOffset(state, condition, numbers, precision);
}

// How far past the state's double moment the first non-strict bound of the transition's guards
// and left invariants that it reads at its limit meets that limit exactly; none where it reads
// none.
std::optional<double> meetingOffset(ConcreteState* state, Edge* const* transition)
{
    for (Edge* const* e = transition; *e != nullptr; ++e) {
        const Edge& edge = **e;
        // A guard that compares a clock with a floating-point number is tested where a step ends,
        // which is where its edge is taken: it names no meeting. An invariant ends at its limit.
        if (!edge.clockGuardHolds()) {
            const double offset = offsetIn(state, *edge.getClockGuard(), false);
            if (!std::isnan(offset)) {
                return offset;
            }
        }
        if (edge.source != nullptr && !edge.source->invariantAlwaysHolds()) {
            const double offset = offsetIn(state, *edge.source->getInvariant(), true);
            if (!std::isnan(offset)) {
                return offset;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

double actingOffset(ConcreteState* state, uint32_t p, double* precision)
{
    if (precision != nullptr) {
        *precision = 0.0;
    }
    const Location* location = state->getLocation(p);
    if (location == nullptr) {
        return 0.0;
    }
    const Process* process = state->getSystem()->getProcess(p);
    double least = none;
    for (const base::RefPtr<Edge>& edge : process->getOutgoingEdges(static_cast<size_t>(location->getIndexInProcess()))) {
        if (edge->clockGuardHolds() || !edge->holdsOn(state) || edge->evaluateSync(state) < 0) {
            continue;  // no bound of its own, not enabled, or taken only with a sender
        }
        double within = 0.0;
        const double offset = offsetIn(state, *edge->getClockGuard(), false, precision != nullptr ? &within : nullptr);
        if (!std::isnan(offset) && !(offset >= least)) {
            least = offset;
            if (precision != nullptr) {
                *precision = within;
            }
        }
    }
    if (std::isnan(least) && !location->invariantAlwaysHolds()) {
        least = offsetIn(state, *location->getInvariant(), true, precision);
    }
    // Where no bound meets its limit, `precision` stays 0.
    return std::isnan(least) ? 0.0 : least;
}

double meetingOffsetOf(const ClockValuation& clocks, uint32_t i, uint32_t j, double limit)
{
    return offsetOf(clocks, i, j, limit);
}

void settleMeeting(ConcreteState* state, Edge* const* transition)
{
    const std::optional<double> offset = meetingOffset(state, transition);
    if (!offset || !std::isfinite(*offset)) {
        return;
    }
    // Bounds that meet at one exact moment name it within the precision of their readings, about
    // 2^-100 of the moment: a transition whose bound names the moment an earlier one at this
    // moment named takes that one, so that lines started by either read the same there.
    ClockValuation& clocks = state->getClocks();
    if (std::fabs(*offset - clocks.timeLo) > (std::fabs(clocks.time) + 1.0) * 0x1p-96) {
        clocks.timeLo = *offset;
    }
}
