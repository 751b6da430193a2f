#pragma once

// The arithmetic of concrete clock values that a random run, its delay windows and its replay
// share: one reading of time for the whole run.
//
// The run's time is one number, the moment: a double, which every delay moves (and nothing else
// does). Each clock lies on a line: it read `start` at the moment `since` (when it was last set,
// or when its rate last changed) and moves at `rate` from then on. A clock is read only where a
// step reads it, exactly: start + rate * (moment - since), to twice the precision of a double.
// So two clocks that move together differ by a constant of their lines for ever, a clock set
// from another one plus a number differs from it by exactly that number, and clocks whose
// readings reach their bounds at one moment reach them at the same moment.
//
// Every constraint on clocks (a goal, a guard, an invariant, a compiled comparison, the run's
// time bound) is tested on that reading with one rule (meetsClockBound): a sum of clocks that
// moves meets a non-strict bound where it lies within half a step of the run's time of it (the
// moments a double can name are that far apart, and a limit that is not whole may lie between
// two of them), a sum that stands still within 1e-14; a strict bound is the exact complement of
// the non-strict bound on the other side, so a bound and its negation never hold at once and one
// of them always does.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

class ExactClocks;

// How far beyond a non-strict bound a constraint on a sum of clocks that stands still (a
// difference of two clocks at one rate, say) still holds.
inline constexpr double clockTolerance = 1e-14;

// An infinite delay or reading.
inline constexpr double clockInfinity = std::numeric_limits<double>::infinity();

// The sum hi + lo of two doubles, lo no larger than half a unit in the last place of hi: a number
// with about twice the precision of a double.
struct ExactSum
{
    double hi = 0.0;
    double lo = 0.0;
};

// a + b without rounding. A few additions: always inlined, as a call costs more than they do.
[[gnu::always_inline]] inline ExactSum twoSum(double a, double b)
{
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// hi + lo for |hi| >= |lo| (or hi == 0), in the form ExactSum keeps.
inline ExactSum normalized(double hi, double lo)
{
    const double s = hi + lo;
    return {s, lo - (s - hi)};
}

inline ExactSum operator+(ExactSum a, double b)
{
    const ExactSum s = twoSum(a.hi, b);
    return normalized(s.hi, s.lo + a.lo);
}

inline ExactSum operator+(ExactSum a, ExactSum b)
{
    const ExactSum s = twoSum(a.hi, b.hi);
    return normalized(s.hi, s.lo + (a.lo + b.lo));
}

inline bool operator==(ExactSum a, ExactSum b) { return a.hi == b.hi && a.lo == b.lo; }
inline ExactSum operator-(ExactSum a) { return {-a.hi, -a.lo}; }
inline ExactSum operator-(ExactSum a, ExactSum b) { return a + -b; }

// a * b without rounding (Dekker's product: each factor split into halves whose products are
// exact), for any finite a and a b below (1 - 2^-27) 2^1024. b's upper half is its 26 leading bits
// rounded to nearest, its lower half the rest (26 bits at most, with its sign); a's upper half is
// its 26 leading bits cut off, its lower half the rest (27 bits at most), so that a may lie at the
// top of the doubles, where rounding its leading bits would reach the infinities (a rate of
// 1.797693130e308): each product of halves still has at most 53 bits. Split on the bits, both in
// one vector register, so that it holds at every magnitude (a product with a multiple of the
// factor, x * (2^27 + 1), overflows beyond 2^996). A rate, a count of steps or any factor that may
// be that large goes first.
[[gnu::always_inline]] inline ExactSum twoProduct(double a, double b)
{
    using Doubles = double __attribute__((vector_size(16)));
    using Bits = uint64_t __attribute__((vector_size(16)));
    const Doubles factors{a, b};
    const Bits bits = std::bit_cast<Bits>(factors);
    const Bits rounding{0, uint64_t{1} << 26};
    const Doubles high = std::bit_cast<Doubles>((bits + rounding) & ~((uint64_t{1} << 27) - 1));
    const Doubles low = factors - high;
    const double p = a * b;
    return {p, ((high[0] * high[1] - p) + high[0] * low[1] + low[0] * high[1]) + low[0] * low[1]};
}

// Whether the finite r is a power of two (or 0): a product with it is exact.
[[gnu::always_inline]] inline bool isPowerOfTwo(double r)
{
    const uint64_t bits = std::bit_cast<uint64_t>(r);
    return (bits & 0x000fffffffffffffull) == 0 && (bits & 0x7ff0000000000000ull) != 0x7ff0000000000000ull;
}

// r * a, exact but for the part far below the last place of a's low half. A power of two (rates
// 2, 0.5, 4) scales both halves exactly.
[[gnu::always_inline]] inline ExactSum scaled(ExactSum a, double r)
{
    if (isPowerOfTwo(r)) {
        return normalized(r * a.hi, r * a.lo);
    }
    const ExactSum p = twoProduct(r, a.hi);
    return normalized(p.hi, p.lo + r * a.lo);
}

// A clock's course since it was last set or changed its rate: it read `start` at the moment
// `since` and moves at `rate` per time unit from then on.
struct ClockLine
{
    ExactSum start;
    double since = 0.0;
    double rate = 1.0;
};

// The clocks of a concrete state: entry 0 the reference clock (at rest at 0), then the static
// clocks, then the clocks of spawned processes; clock number k lies on lines[k]. `capacity` lines
// are allocated, of which `count` are in use.
struct ClockValuation
{
    ClockLine* lines = nullptr;
    uint64_t count = 0;         // staticCount + spawnedCount
    uint64_t spawnedCount = 0;  // clocks of spawned processes
    uint64_t staticCount = 0;   // clocks of the static model
    uint64_t capacity = 0;
    double time = 0.0;          // the run's moment: every delay taken so far
    // The time tolerance at that moment (timeTolerance).
    double tolerance = clockTolerance;
    // The run is at the moment time + timeLo exactly. A step that ends where a clock bound meets
    // its limit ends at the double nearest that meeting, which a double often cannot name (x at
    // rate 3 from 1000 meets 2 at 1000 + 2/3); a transition that reads a bound at its limit there
    // puts the run at the exact meeting (settleMeeting), and every line started then (a clock
    // set, a rate changed, a process spawned) starts there, so that no line carries the rounding
    // of the moment. 0 where time moved on since.
    double timeLo = 0.0;
    // The moment is the exact moment of the first transition taken at it, as the step that led
    // to it knows: it was drawn at random or ended a fine step (a double that no clock bound meets
    // but by chance), or the bounds that ended the delay meet their limits there, a moment a
    // double names. That transition does not settle it again (and clears this).
    bool momentSettled = false;
    // Constraints are tested at the exact moment time + timeLo rather than at the double moment:
    // the step that led here took processes due at that moment whose own double moments differ,
    // each of which meets its bounds there. Until time moves on.
    bool testsAtMoment = false;
    // The largest magnitude a clock of the run was set to: a moment read from such a line carries
    // the rounding of its terms (a clock set to 1000000 meets 1000000.1 at 0.1, a rounding of
    // 1000000 away from where its doubles say), so that moments that close may be one.
    double scale = 0.0;
    // The exact lines of the clocks whose doubles only approximate them, and the exact moment
    // where it is no double (see runtime/exact_clocks.h; it holds while timeLo is not 0, which
    // every delay clears); null where there are none.
    ExactClocks* exact = nullptr;
};

// A unit in the last place of |t| (0 for 0), for a finite t.
inline double unitInLastPlace(double t)
{
    uint64_t bits;
    std::memcpy(&bits, &t, sizeof bits);
    bits &= 0x7ff0000000000000ull;
    double power;
    std::memcpy(&power, &bits, sizeof power);
    return power * 0x1p-52;
}

// The double after x towards +infinity and towards -infinity (as std::nextafter gives them,
// without a call): the doubles are ordered as their bit patterns, the negative ones backwards.
inline double stepUp(double x)
{
    if (!(x < clockInfinity)) {
        return x;
    }
    if (x == 0) {
        return std::numeric_limits<double>::denorm_min();
    }
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits = x > 0 ? bits + 1 : bits - 1;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

inline double stepDown(double x) { return -stepUp(-x); }

// The double after and the double before a positive, finite x: its bit pattern plus or less one.
[[gnu::always_inline]] inline double nextAbovePositive(double x)
{
    return std::bit_cast<double>(std::bit_cast<uint64_t>(x) + 1);
}

[[gnu::always_inline]] inline double nextBelowPositive(double x)
{
    return std::bit_cast<double>(std::bit_cast<uint64_t>(x) - 1);
}

// Whether the double after the positive, finite m begins the next binade (m's mantissa is all
// ones), where doubles lie twice as far apart.
inline bool endsBinade(double m)
{
    return (std::bit_cast<uint64_t>(m) & 0x000fffffffffffffull) == 0x000fffffffffffffull;
}

// The whole number nearest to v (ties to even), as std::rint in the default rounding mode gives
// it, without a call: adding and taking away 2^52 leaves no fraction below it.
inline double nearestWhole(double v)
{
    if (!(std::fabs(v) < 0x1p52)) {
        return v;  // whole already, or not a number
    }
    const double shift = std::copysign(0x1p52, v);
    return (v + shift) - shift;
}

// How close to a multiple of the discretisation step a fine step must end to end on it.
inline constexpr double gridSnap = 1e-10;

// The multiple of the positive `grid` that a step of exactly the grid from `now` comes within
// 1e-10 of (the double nearest to it, and of two as near the one nearest to where the step
// leads), if it does and lies after `now`: a run that moves in many fine steps reaches the limits
// that the step divides.
inline bool gridMultipleAfter(double now, double grid, double& multiple)
{
    const double m = now + grid;
    if (!(std::fabs(m) < 0x1p52)) {
        return false;
    }
    const double k = nearestWhole(m / grid);
    const ExactSum exact = twoProduct(k, grid);
    multiple = exact.hi;
    if (exact.lo != 0 && std::fabs(exact.lo) == 0.5 * unitInLastPlace(exact.hi)) {
        // Halfway between two doubles: the one on the side of the step's own end.
        const double other = exact.lo > 0 ? stepUp(exact.hi) : stepDown(exact.hi);
        if (std::fabs(other - m) < std::fabs(multiple - m)) {
            multiple = other;
        }
    }
    return std::fabs(multiple - m) < gridSnap && multiple > now;
}

// The moments of a run's fine steps, the steps of exactly the discretisation step. One that ends
// near a multiple of the step ends on it (gridMultipleAfter). One that starts where the last such step
// ended continues their chain, and ends where the chain names: its first moment plus the number of
// its steps times the step, rounded once. So many fine steps from a moment off the grid (a clock
// reset at a moment drawn at random) do not drift from the moments they name by the rounding of
// each addition: after 150 steps of 0.01 the clock reset where they began reads 150 times the
// double 0.01, to within a rounding of the moment.
class FineSteps
{
public:
    // The discretisation step (none: 0, where every delay ends where it leads).
    double grid = 0.0;

    // A new run: no chain.
    void clear() { last = std::numeric_limits<double>::quiet_NaN(); }

    // The moment a delay d from `now` leads to.
    double after(double now, double d) const
    {
        if (d != grid || !(grid > 0)) {
            return now + d;
        }
        const bool chained = now == last;
        // A chain whose first moment lies further from the grid than a step's end may be from a
        // multiple of it, with the roundings of its moments, never comes near the grid.
        if (!chained || !(offGrid > gridSnap + 4 * unitInLastPlace(now + d))) {
            double multiple;
            if (gridMultipleAfter(now, grid, multiple)) {
                return multiple;
            }
            if (!chained) {
                return now + d;  // the first step of a chain
            }
        }
        const ExactSum span = twoProduct(steps + 1, grid);
        const ExactSum end = twoSum(origin, span.hi);
        const double m = end.hi + (end.lo + span.lo);
        return m > now ? m : now + d;
    }

    // The run moved from `now` by the delay d to the moment m that after() gave.
    void moved(double now, double d, double m)
    {
        if (d != grid || !(grid > 0)) {
            return;  // a delay of another length ends the chain where it moves the time
        }
        if (now == last) {
            steps += 1;
        } else {
            origin = now;
            steps = 1;
            const ExactSum multiple = twoProduct(nearestWhole(origin / grid), grid);
            offGrid = std::fabs((origin - multiple.hi) - multiple.lo);
        }
        last = m;
    }

private:
    double origin = 0.0;
    double steps = 0.0;
    // How far `origin` lies from the nearest multiple of the grid.
    double offGrid = 0.0;
    double last = std::numeric_limits<double>::quiet_NaN();
};

// Whether the line is that of a clock set to 0 (+0.0) and moving at rate 1, most clocks, which
// reads m - since at the moment m: two integer compares of the bits.
[[gnu::always_inline]] inline bool setToZeroAtRateOne(const ClockLine& line)
{
    return std::bit_cast<uint64_t>(line.rate) == std::bit_cast<uint64_t>(1.0) &&
           std::bit_cast<uint64_t>(line.start.hi) == 0;
}

// What the clock on `line` reads at the moment m: start + rate * (m - since), exact to twice the
// precision of a double. A clock that stands still reads its start (also at an infinite moment).
[[gnu::always_inline]] inline ExactSum exactReading(const ClockLine& line, double m)
{
    if (setToZeroAtRateOne(line) && m < clockInfinity) {
        return twoSum(m, -line.since);  // most clocks
    }
    if (line.rate == 0) {
        return line.start;
    }
    if (!(m < clockInfinity)) {
        return {std::copysign(clockInfinity, line.rate), 0.0};
    }
    const ExactSum moved = twoSum(m, -line.since);
    if (line.rate == 1) {
        if (line.start.hi == 0) {
            return moved;  // a clock set to 0 reads the time since
        }
        return line.start + moved;
    }
    if (line.start.hi == 0 && line.start.lo == 0) {
        return scaled(moved, line.rate);  // set to 0: nothing to add
    }
    return line.start + scaled(moved, line.rate);
}

// What the clock on `line` reads at the moment m + lo, lo far below a unit in the last place of m
// (the run's exact moment: ClockValuation::timeLo).
[[gnu::always_inline]] inline ExactSum exactReadingAt(const ClockLine& line, double m, double lo)
{
    const ExactSum reading = exactReading(line, m);
    if (lo == 0 || line.rate == 0 || !(m < clockInfinity)) [[likely]] {
        return reading;
    }
    return reading + twoProduct(line.rate, lo);
}

// The reading of one clock at the moment m (+ lo) as its constraints and its value see it: its
// exact reading.
[[gnu::always_inline]] inline ExactSum clockReading(const ClockLine& line, double m, double lo = 0.0)
{
    return exactReadingAt(line, m, lo);
}

// The start of a line at `rate` from the moment m + lo that reads `value` there, written from the
// moment m: the value less what the line moves in lo.
[[gnu::always_inline]] inline ExactSum lineStartAt(ExactSum value, double rate, double lo)
{
    if (lo == 0 || rate == 0) [[likely]] {
        return value;
    }
    return value - twoProduct(rate, lo);
}

// How far the run's time may lie past (or before) the moment at which a moving sum of clocks
// meets a limit with a non-strict bound still met at the moment m: 1e-14, or half a unit in the
// last place of m where that is more (a limit that is not whole may lie between the moments a
// double names). The same for every clock, so that sums that meet their limits at one moment hold
// them at the same moments.
inline double timeTolerance(double m)
{
    if (!(m < clockInfinity)) {
        return 0.0;
    }
    const double half = 0.5 * unitInLastPlace(m);
    return half > clockTolerance ? half : clockTolerance;
}

// Sums that move faster than this are steep: the 1e-14 of the time tolerance would let them pass
// by more than steepSlope * 1e-14 (about 1e-8) beyond a bound, past the limits of other bounds they
// meet within that time (a clock at rate 1e17 moves by 1000 in 1e-14). A steep sum holds a bound
// within half a step of the moment at its slope, or within steepSlope * 1e-14 where that is more.
inline constexpr double steepSlope = 0x1p20;

// The tolerance of a steep sum (see steepSlope) at the moment m. Inline, so that the readings that
// test for it need no frame of their own.
inline double steepTolerance(double slope, double m)
{
    const double half = m < clockInfinity ? std::fabs(slope) * 0.5 * unitInLastPlace(m) : 0.0;
    return half > steepSlope * clockTolerance ? half : steepSlope * clockTolerance;
}

// How far beyond a non-strict bound a constraint on clocks whose sum moves at `slope` still holds
// at the moment m: the time tolerance at that slope (see steepSlope for a steep one); the fixed
// tolerance of a sum that stands still.
inline double boundTolerance(double slope, double m)
{
    if (slope == 0) {
        return clockTolerance;
    }
    if (!(std::fabs(slope) <= steepSlope)) [[unlikely]] {
        return steepTolerance(slope, m);
    }
    return std::fabs(slope) * timeTolerance(m);
}

// boundTolerance at the moment of the valuation, from its time tolerance.
inline double boundToleranceNow(const ClockValuation& clocks, double slope)
{
    if (slope == 0) {
        return clockTolerance;
    }
    if (!(std::fabs(slope) <= steepSlope)) [[unlikely]] {
        return steepTolerance(slope, clocks.time);
    }
    return std::fabs(slope) * clocks.tolerance;
}

// The time tolerance of a sum at that slope (not 0) at the moment m: boundTolerance in time.
inline double timeToleranceAt(double slope, double m)
{
    if (!(std::fabs(slope) <= steepSlope)) [[unlikely]] {
        return steepTolerance(slope, m) / std::fabs(slope);
    }
    return timeTolerance(m);
}

// The one test of a concrete clock constraint whose clocks sum up to the reading v: v <= bound up
// to the tolerance beyond it when not strict, and for a strict bound the exact complement of the
// non-strict bound on the other side (v >= bound up to the tolerance): v < bound less the
// tolerance.
inline bool meetsClockBound(ExactSum v, bool strict, double bound, double tolerance)
{
    const double beyond = (v.hi - bound) + v.lo;
    return strict ? beyond < -tolerance : beyond <= tolerance;
}

// A signed sum of clocks (one clock, a difference of two, a sum over processes) as the state
// reads it: its reading, the rate at which it moves and the tolerance of a non-strict bound on it.
struct ClockSum
{
    ExactSum value;
    double slope;
    double tolerance;
    // The largest magnitude of a term: the reading is exact but for about 2^-104 of it.
    double scale;
};

// The test of a bound whose limit is bound + lo (lo: what the double bound leaves of the limit) on
// a sum read as d. The low part decides only next to the edge of the tolerance: elsewhere the sum
// is read against the double bound, as far from that edge as lo could move it and its rounding
// more.
inline bool meetsClockLimit(ClockSum d, bool strict, double bound, double lo)
{
    const double edge = strict ? -d.tolerance : d.tolerance;
    const double beyond = (d.value.hi - bound) + d.value.lo;
    if (std::fabs(beyond - edge) > 2 * std::fabs(lo) + std::fabs(beyond) * 0x1p-50) [[likely]] {
        return strict ? beyond < edge : beyond <= edge;
    }
    d.value = d.value + -lo;
    return meetsClockBound(d.value, strict, bound, d.tolerance);
}

// meetsClockLimit for one clock on a line at rate 1 against the reference clock (its reading
// negated where `negated`), read at the moment `time` (a finite one) with the tolerance
// `tolerance`, where plain doubles decide it: the clock's distance past the limit read in plain
// doubles is off by at most 2^-50 of the figures it adds, and the line's low part, from the one
// the reading to twice the precision gives; where it lies further from the edge of the tolerance
// than that and the low part of the limit could move it, that reading decides as this one does.
// False where the doubles do not decide; `holds` is the test's answer otherwise.
[[gnu::always_inline]] inline bool unitRateLimit(const ClockLine& line, double time, double tolerance, bool negated,
                                                 bool strict, double bound, double lo, bool& holds)
{
    const double moved = time - line.since;
    const double value = moved + line.start.hi;
    const double past = (negated ? -value : value) - bound;
    const double gap = past - (strict ? -tolerance : tolerance);
    const double off =
        (std::fabs(moved) + std::fabs(value) + std::fabs(past)) * 0x1p-50 + std::fabs(line.start.lo);
    if (std::fabs(gap) > 2 * off + 2 * std::fabs(lo) + std::fabs(past) * 0x1p-49) [[likely]] {
        holds = strict ? gap < 0 : gap <= 0;
        return true;
    }
    return false;
}

// meetsClockBound on the exact reading of the clock on `line` at the moment `time` (a number),
// negated where `negated`, where plain doubles decide it: start + rate * (time - since) in
// doubles lies farther from where the test turns than their roundings, the start's low part and
// the exact reading's own rounding together (`off`). False, with `holds` untouched, where it
// does not: the exact reading decides.
[[gnu::always_inline]] inline bool plainLineTest(const ClockLine& line, double time, double tolerance, bool negated,
                                                 bool strict, double bound, bool& holds)
{
    const double product = line.rate * (time - line.since);
    const double value = product + line.start.hi;
    const double past = (negated ? -value : value) - bound;
    const double gap = past - (strict ? -tolerance : tolerance);
    const double off = (std::fabs(product) + std::fabs(value) + std::fabs(past) + tolerance) * 0x1p-50 +
                       2 * std::fabs(line.start.lo) + 0x1p-1000;
    if (std::fabs(gap) > off) [[likely]] {
        holds = strict ? gap < 0 : gap <= 0;
        return true;
    }
    return false;
}

// The sum of clocks[0, plus) less the sum of clocks[plus, count) at the moment m (+ lo: see
// exactReadingAt; the reference clock 0 reads 0), in any order of its terms: the sum of their
// exact readings, so that clocks that move together add up to a constant.
inline ClockSum clockSumAt(const ClockValuation& clocks, const uint32_t* numbers, size_t plus, size_t count, double m,
                           double lo = 0.0)
{
    if (count == 2 && plus == 1 && (numbers[0] == 0) != (numbers[1] == 0)) {
        // A clock against the reference clock: most constraints.
        const bool negated = numbers[0] == 0;
        const ClockLine& line = clocks.lines[numbers[negated ? 1 : 0]];
        const ExactSum v = clockReading(line, m, lo);
        const double tolerance = boundTolerance(line.rate, m);
        const double scale = std::fabs(v.hi);
        return negated ? ClockSum{-v, -line.rate, tolerance, scale} : ClockSum{v, line.rate, tolerance, scale};
    }
    if (count == 2 && plus == 1 && numbers[0] != 0 && numbers[1] != 0) {
        const ClockLine& a = clocks.lines[numbers[0]];
        const ClockLine& b = clocks.lines[numbers[1]];
        if (a.rate == b.rate) {
            // Two clocks that move together differ by a constant of their lines, whatever the
            // moment: (a.start - b.start) + rate * (b.since - a.since).
            ExactSum apart = a.rate == 0 ? ExactSum{} : twoSum(b.since, -a.since);
            if (a.rate != 1 && a.rate != 0) {
                apart = scaled(apart, a.rate);
            }
            if (a.start.hi != 0 || a.start.lo != 0) {
                apart = apart + a.start;
            }
            if (b.start.hi != 0 || b.start.lo != 0) {
                apart = apart - b.start;
            }
            return {apart, 0.0, clockTolerance, std::fabs(apart.hi)};
        }
    }
    ExactSum value;
    double slope = 0.0;
    double scale = 0.0;
    for (size_t k = 0; k < count; ++k) {
        if (numbers[k] == 0) {
            continue;
        }
        const ClockLine& line = clocks.lines[numbers[k]];
        const ExactSum v = exactReadingAt(line, m, lo);
        scale = std::max(scale, std::fabs(v.hi));
        if (k < plus) {
            value = value + v;
            slope += line.rate;
        } else {
            value = value - v;
            slope -= line.rate;
        }
    }
    return {value, slope, boundTolerance(slope, m), scale};
}

// Delays and moments. A delay d from the moment `now` leads to the moment now + d; many delays may
// lead to one moment (a short delay from a late moment), and a moment may be led to by none (one
// that lies between the sums now + d of two neighbouring delays). A moment is given as the delay
// that leads to it and lies nearest to m - now (that difference itself wherever it leads to m,
// as it always does where m is at most twice now): two such delays lead to one moment exactly
// where they are equal, and a delay shows as the difference of the moments it joins.

// The delay from `now` that leads to the moment m (no earlier than now) and lies nearest to
// m - now; `lands` tells whether one does (where none does, the delay returned is next to m).
inline double delayTo(double now, double m, bool& lands)
{
    double d = m - now;
    double at = now + d;
    // Where the difference rounds (m more than twice now), d is about as coarse as m itself: a
    // step or two of it reaches m, or passes it.
    for (int k = 0; k < 4 && at != m; ++k) {
        d = at < m ? stepUp(d) : stepDown(d);
        at = now + d;
    }
    lands = at == m;
    return d;
}

// The delay from `now` (see delayTo) to the last moment no later than m that a delay leads to
// (m finite, no earlier than now).
inline double delayUpTo(double now, double m)
{
    if (!(m > now)) {
        return 0.0;
    }
    bool lands = false;
    double d = delayTo(now, m, lands);
    if (lands) {
        return d;
    }
    while (d > 0 && now + d > m) {
        d = stepDown(d);
    }
    return delayTo(now, now + d, lands);
}

// The delay from `now` (see delayTo) to the first moment after m that a delay leads to (m no
// earlier than now); infinite where none does.
inline double delayPast(double now, double m)
{
    const double next = stepUp(m);
    if (!(next < clockInfinity)) {
        return clockInfinity;
    }
    bool lands = false;
    double d = delayTo(now, next, lands);
    if (lands) {
        return d;
    }
    while (now + d <= m) {
        d = stepUp(d);
    }
    return delayTo(now, now + d, lands);
}

// delayUpTo for an m later than now, without a call where the difference of the moments is the
// delay (it leads to m itself).
[[gnu::always_inline]] inline double delayJustUpTo(double now, double m)
{
    const double d = m - now;
    return now + d == m ? d : delayUpTo(now, m);
}

// delayPast for a positive m below 2^1000, without a call where the difference of the moments is
// the delay (it leads to the moment after m).
[[gnu::always_inline]] inline double delayJustPast(double now, double m)
{
    const double next = nextAbovePositive(m);
    const double d = next - now;
    return now + d == next ? d : delayPast(now, m);
}

// The delay from `now` (see delayTo) to the moment m, or to the first moment after it that a delay
// leads to; m itself where it is infinite.
inline double delayReaching(double now, double m)
{
    if (!(m < clockInfinity)) {
        return m;
    }
    return m > now ? delayPast(now, stepDown(m)) : 0.0;
}
