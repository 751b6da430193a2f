#include "runtime/exact_clocks.h"

#include "runtime/clock_advance.h"

using base::Rational;

namespace {
// The bits of a numerator, and of a denominator, that a value held in place takes at most.
constexpr size_t inPlaceBits = 126;
}  // namespace

Rational ExactLine::at(const Rational& m) const
{
    if (rate.isZero()) {
        return start;
    }
    return start + rate * (m - since);
}

void ExactClocks::set(uint64_t k, const ExactLine& line)
{
    if (!line.start.isInPlace() || !line.since.isInPlace() || !line.rate.isInPlace()) [[unlikely]] {
        // A line whose exact terms outgrow the in-place rationals (a clock copied across rates
        // step after step) is left to its doubles, so that a step costs the same however long the
        // run.
        clear(k);
        return;
    }
    if (k >= present.size()) {
        lines.resize(k + 1);
        present.resize(k + 1, 0);
        generations.resize(k + 1, 0);
    }
    ++generations[k];
    lines[k] = line;
    if (present[k] == 0) {
        present[k] = 1;
        ++presentCount;
    }
}

ExactLine exactLineOf(const ClockValuation& clocks, uint64_t k)
{
    if (clocks.exact != nullptr && clocks.exact->has(k)) {
        return clocks.exact->line(k);
    }
    const ClockLine& line = clocks.lines[k];
    Rational start = Rational::ofDouble(line.start.hi);
    if (line.start.lo != 0) {
        start += Rational::ofDouble(line.start.lo);
    }
    return ExactLine{start, Rational::ofDouble(line.since), Rational::ofDouble(line.rate)};
}

Rational exactMomentOf(const ClockValuation& clocks)
{
    if (clocks.timeLo != 0 && clocks.exact != nullptr && clocks.exact->moment) {
        return *clocks.exact->moment;
    }
    Rational m = Rational::ofDouble(clocks.time);
    if (clocks.timeLo != 0) {
        m += Rational::ofDouble(clocks.timeLo);
    }
    return m;
}

std::optional<Rational> exactMeeting(const ClockValuation& clocks, const MetBound& bound)
{
    // One clock (beside the reference clock) on a kept line, as most meetings off the doubles
    // are: it reads the limit (its negation, where the clock is subtracted) at
    // since + (reading - start) / rate, without a copy of the line.
    uint32_t only = 0;
    bool added = false;
    uint32_t clocksRead = 0;
    for (uint32_t k = 0; k < bound.count; ++k) {
        if (bound.numbers[k] != 0) {
            only = bound.numbers[k];
            added = k < bound.plus;
            ++clocksRead;
        }
    }
    if (clocksRead == 1 && only < clocks.count) {
        const Rational limit = bound.exact != nullptr ? *bound.exact : Rational::ofDouble(bound.limit);
        const Rational reading = added ? limit : -limit;
        if (hasExactLine(clocks, only)) {
            const ExactLine& line = clocks.exact->line(only);
            if (line.rate.isZero()) {
                return std::nullopt;
            }
            if (limit.bitLength() + line.start.bitLength() + line.rate.bitLength() + line.since.bitLength() >
                2 * inPlaceBits) {
                return std::nullopt;  // a moment no line could be kept at (a limit of 37 digits at 7/13)
            }
            Rational rest = reading - line.start;
            if (!line.rate.isOne()) {
                rest = rest / line.rate;
            }
            return line.since + rest;
        }
        // A line its doubles give: at rate 1 it reads the limit as far past `since` as the
        // limit lies past its start.
        const ClockLine& line = clocks.lines[only];
        if (limit.bitLength() > 2 * inPlaceBits) {
            return std::nullopt;
        }
        if (line.rate == 1.0) {
            Rational rest = reading - Rational::ofDouble(line.start.hi);
            if (line.start.lo != 0) {
                rest = rest - Rational::ofDouble(line.start.lo);
            }
            return Rational::ofDouble(line.since) + rest;
        }
    }
    // The sum reads sum(start - rate * since) + sum(rate) * t: it meets the limit at
    // t = (limit - sum(start - rate * since)) / sum(rate).
    Rational offset;
    Rational slope;
    for (uint32_t k = 0; k < bound.count; ++k) {
        const uint32_t n = bound.numbers[k];
        if (n == 0 || n >= clocks.count) {
            continue;  // the reference clock reads 0
        }
        const ExactLine line = exactLineOf(clocks, n);
        Rational base = line.start;
        if (!line.rate.isZero()) {
            base = base - line.rate * line.since;
        }
        if (k < bound.plus) {
            offset += base;
            slope += line.rate;
        } else {
            offset = offset - base;
            slope = slope - line.rate;
        }
    }
    if (slope.isZero()) {
        return std::nullopt;
    }
    const Rational limit = bound.exact != nullptr ? *bound.exact : Rational::ofDouble(bound.limit);
    return (limit - offset) / slope;
}

bool meetsOffDoubles(const ClockValuation& clocks, const MetBound& bound)
{
    if (bound.exact != nullptr) {
        return true;
    }
    for (uint32_t k = 0; k < bound.count; ++k) {
        if (hasExactLine(clocks, bound.numbers[k])) {
            return true;
        }
    }
    return false;
}
