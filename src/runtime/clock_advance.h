#pragma once

// The arithmetic of concrete clock values that a random run, its delay windows and its replay
// share.
//
// Each clock lies on a line: it read `start` when it was last set (or when its rate last changed)
// and has moved at `rate` for the time `elapsed` since. The elapsed time is kept exactly, as an
// unevaluated sum of two doubles, so that every delay adds to it without rounding: two clocks that
// advance together differ by a constant of their lines for ever, and two clocks whose readings
// reach their bounds at one moment reach them at the same delay. A clock's value (what is printed
// and what byte code reads) is its reading rounded once; its constraints are tested on the
// reading itself.
//
// Every advance and every test of a delay before it use these functions, so that a window and the
// state the run reaches never disagree.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

// How far beyond a non-strict bound a concrete clock constraint on values that stand still (a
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

// a + b without rounding.
inline ExactSum twoSum(double a, double b)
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

// a * b without rounding (Dekker's product: each factor split into halves of 26 bits, whose
// products are exact).
inline ExactSum twoProduct(double a, double b)
{
    constexpr double splitter = 134217729.0;  // 2^27 + 1
    const double ta = splitter * a;
    const double aHigh = ta - (ta - a);
    const double aLow = a - aHigh;
    const double tb = splitter * b;
    const double bHigh = tb - (tb - b);
    const double bLow = b - bHigh;
    const double p = a * b;
    return {p, ((aHigh * bHigh - p) + aHigh * bLow + aLow * bHigh) + aLow * bLow};
}

// r * a, exact but for the part far below the last place of a's low half.
inline ExactSum scaled(ExactSum a, double r)
{
    const ExactSum p = twoProduct(r, a.hi);
    return normalized(p.hi, p.lo + r * a.lo);
}

// A clock's course since it was last set or changed its rate: it read `start` then and has moved
// at `rate` per time unit for `elapsed` since. `low` is what the clock's reading now holds below
// its value: the reading is the value plus `low`.
struct ClockLine
{
    double start = 0.0;
    ExactSum elapsed;
    double rate = 1.0;
    double low = 0.0;
};

// The clock values of a concrete state: entry 0 the reference clock (0.0), then the static
// clocks, then the clocks of spawned processes; clock number k is entry k. Each clock lies on
// lines[k]; values[k] is its reading rounded.
struct ClockValuation
{
    double* values;
    ClockLine* lines;
    uint64_t count;         // staticCount + spawnedCount
    uint64_t spawnedCount;  // clocks of spawned processes
    uint64_t staticCount;   // clocks of the static model
    ExactSum time;          // the run's time: every delay taken so far
    // A unit in the last place of the run's time: how finely the run's delays can place a moment.
    double resolution = 0.0;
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

// How far a whole number draws a clock that comes to it.
inline constexpr double wholeSnap = 1e-10;

// What the clock on `line` reads after the time `elapsed` on it: start + rate * elapsed, exact
// to twice the precision of a double. A clock that stands still reads its start (also after an
// infinite time).
[[gnu::always_inline]] inline ExactSum exactReading(const ClockLine& line, ExactSum elapsed)
{
    if (line.rate == 1) {
        if (line.start == 0) {
            return elapsed;  // a clock set to 0 reads the time since
        }
        const ExactSum s = twoSum(line.start, elapsed.hi);
        return normalized(s.hi, s.lo + elapsed.lo);
    }
    if (line.rate == 0) {
        return {line.start, 0.0};
    }
    const ExactSum moved = scaled(elapsed, line.rate);
    const ExactSum s = twoSum(line.start, moved.hi);
    return normalized(s.hi, s.lo + moved.lo);
}

// The reading of one clock as its constraints see it: within 1e-10 of a whole number it is that
// number, unless it started there. A clock comes to a whole number, where a limit written in whole
// numbers meets it however its rate rounds, but never sticks to a number it is leaving, however
// slowly.
[[gnu::always_inline]] inline ExactSum clockReading(const ClockLine& line, ExactSum elapsed)
{
    const ExactSum v = exactReading(line, elapsed);
    const double whole = nearestWhole(v.hi);
    if (!(std::fabs(v.hi - whole) < 2 * wholeSnap)) {
        return v;  // far from a whole number
    }
    const double off = std::fabs((v.hi - whole) + v.lo);
    if (off < wholeSnap && !(std::fabs(line.start - whole) < wholeSnap)) {
        return {whole, 0.0};
    }
    return v;
}

// The run's time after a delay d, and how far it moved: d itself, but on a step of exactly the
// positive `grid` (the discretisation step) a time that ends within 1e-10 of a multiple of the
// grid becomes that multiple, so that a run that moves in many fine steps reaches the limits that
// the step divides.
inline ExactSum passTime(ClockValuation& clocks, double d, double grid = 0.0)
{
    const ExactSum before = clocks.time;
    ExactSum moved{d, 0.0};
    clocks.time = clocks.time + d;
    if (!std::isfinite(clocks.time.hi)) {
        clocks.time = ExactSum{clocks.time.hi, 0.0};
    } else if (grid > 0 && d == grid) {
        const double multiple = nearestWhole(clocks.time.hi / grid) * grid;
        const ExactSum off = ExactSum{multiple, 0.0} - clocks.time;
        if (std::fabs(off.hi) < wholeSnap && multiple > before.hi) {
            clocks.time = ExactSum{multiple, 0.0};
            moved = moved + off;
        }
    }
    clocks.resolution = std::isfinite(clocks.time.hi) ? unitInLastPlace(clocks.time.hi) : 0.0;
    return moved;
}

// The clock on `line`, reading `value`, moves by the finite `step` (a double, or an ExactSum)
// along it.
template <typename Step>
[[gnu::always_inline]] inline void moveClock(ClockLine& line, double& value, Step step)
{
    if (line.rate == 0) {
        return;  // a stopped clock reads its start for ever
    }
    line.elapsed = line.elapsed + step;
    const ExactSum v = clockReading(line, line.elapsed);
    value = v.hi;
    line.low = v.lo;
}

// The clock on `line`, reading `value`, after an infinite delay: a moving clock goes off to
// infinity, a stopped one stays.
inline void moveClockForEver(ClockLine& line, double& value)
{
    if (line.rate != 0) {
        line.elapsed = ExactSum{clockInfinity, 0.0};
        line.low = 0.0;
        value = std::copysign(clockInfinity, line.rate);
    }
}

// How far beyond a non-strict bound a constraint on clocks whose sum moves at `slope` still holds:
// the tolerance of values that stand still, and for one that moves the resolution of the run's
// delays (a limit that is not whole need not lie at a delay a double can give).
inline double boundTolerance(double slope, double resolution)
{
    return clockTolerance + std::fabs(slope) * resolution;
}

// The test of a concrete clock constraint whose clocks differ (or sum up) to the reading d: < bound
// when strict, <= bound up to the tolerance beyond it when not.
inline bool meetsClockBound(ExactSum d, bool strict, double bound, double tolerance)
{
    const double beyond = (d.hi - bound) + d.lo;
    return strict ? beyond < 0 : beyond <= tolerance;
}

// A signed sum of clocks (one clock, a difference of two, a sum over processes) as the state
// reads it: its reading, the rate at which it moves and the tolerance of a non-strict bound on it.
struct ClockSum
{
    ExactSum value;
    double slope;
    double tolerance;
};

// The sum of clocks[0, plus) less the sum of clocks[plus, count) after a further delay d (the
// reference clock 0 reads 0). A sum of one clock is that clock's reading (clockReading); any
// other is the sum of the exact readings, so that clocks that move together add up to a constant.
inline ClockSum clockSumAfter(const ClockValuation& clocks, const uint32_t* numbers, size_t plus, size_t count,
                              double d)
{
    // The reading of the one clock numbers[k], with its sign.
    auto single = [&](size_t k) {
        const ClockLine& line = clocks.lines[numbers[k]];
        const ExactSum v = clockReading(line, line.elapsed + d);
        const double tolerance = boundTolerance(line.rate, clocks.resolution);
        return k < plus ? ClockSum{v, line.rate, tolerance} : ClockSum{-v, -line.rate, tolerance};
    };
    if (count == 2 && plus == 1 && (numbers[0] == 0) != (numbers[1] == 0)) {
        return single(numbers[0] == 0 ? 1 : 0);  // a clock against the reference clock: most constraints
    }
    size_t moving = 0;
    size_t only = 0;
    for (size_t k = 0; k < count; ++k) {
        if (numbers[k] != 0) {
            only = k;
            ++moving;
        }
    }
    if (moving <= 1) {
        return moving == 0 ? ClockSum{{}, 0.0, clockTolerance} : single(only);
    }
    ExactSum value;
    double slope = 0.0;
    for (size_t k = 0; k < count; ++k) {
        if (numbers[k] == 0) {
            continue;
        }
        const ClockLine& line = clocks.lines[numbers[k]];
        const ExactSum v = exactReading(line, line.elapsed + d);
        value = k < plus ? value + v : value - v;
        slope += k < plus ? line.rate : -line.rate;
    }
    return {value, slope, boundTolerance(slope, clocks.resolution)};
}
