#pragma once

// The exact course of a random run's clocks, where doubles only approximate it.
//
// Every number the model writes has the exact value it is written as (0.1 is 1/10, 3.0 / 7 is
// 3/7), and a moment at which a clock bound forces a process to act is the exact result of that
// arithmetic: where the clock's line started, plus the limit's distance over the rate. The run
// computes with doubles (ClockLine, ClockValuation::timeLo), which name such moments to within a
// rounding; the order of two processes due within a few roundings of each other is decided on the
// exact values kept here.
//
// A clock's exact line is kept only where its doubles do not give it: where it started at a
// moment no double names, or moves at a rate or from a value that no double is. Every other line
// is exactly what its doubles say. The run's exact moment is kept where it is no double.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/clock_advance.h"
#include "support/rational.h"

// A line in exact arithmetic: the clock read `start` at the moment `since` and moves at `rate`.
struct ExactLine
{
    base::Rational start;
    base::Rational since;
    base::Rational rate;
    // The compiled exact rate `rate` was taken from, where it was (null otherwise): a step that
    // gives the clock that rate again sees it unchanged without comparing the values.
    const base::Rational* rateSource = nullptr;

    // The reading at the moment m.
    base::Rational at(const base::Rational& m) const;
};

class ExactClocks
{
public:
    bool has(uint64_t k) const { return k < present.size() && present[k] != 0; }
    const ExactLine& line(uint64_t k) const { return lines[k]; }
    void set(uint64_t k, const ExactLine& line);
    // Notes the compiled exact rate that clock k's kept line moves at.
    void setRateSource(uint64_t k, const base::Rational* source)
    {
        if (has(k)) {
            lines[k].rateSource = source;
        }
    }
    void clear(uint64_t k)
    {
        if (k < generations.size()) {
            ++generations[k];
        }
        if (has(k)) {
            present[k] = 0;
            --presentCount;
        }
    }
    // A number that changes whenever clock k's line is set or cleared here: while the run stands
    // at a moment no double names, every line that changes is set or cleared here, so an equal
    // number tells that the line is the one read before.
    uint32_t generation(uint64_t k) const { return k < generations.size() ? generations[k] : 0; }
    // How many clocks have an exact line of their own.
    size_t count() const { return presentCount; }

    // The run's exact moment, where it is no double, while ClockValuation::timeLo is not 0 (a
    // delay clears that, and so this moment).
    std::optional<base::Rational> moment;

private:
    std::vector<ExactLine> lines;
    std::vector<uint8_t> present;
    std::vector<uint32_t> generations;
    size_t presentCount = 0;
};

// The exact line of clock k: the one kept, or the one its doubles give.
ExactLine exactLineOf(const ClockValuation& clocks, uint64_t k);
// Whether clock k lies on a line its doubles do not give exactly.
inline bool hasExactLine(const ClockValuation& clocks, uint64_t k)
{
    return clocks.exact != nullptr && clocks.exact->has(k);
}
// The run's exact moment.
base::Rational exactMomentOf(const ClockValuation& clocks);

// A non-strict bound on a signed sum of clocks: the clocks numbers[0, plus) added and
// numbers[plus, count) subtracted, at most `roomForTerms` of them, reach `limit` (whose exact value
// is `exact`, or the double itself where that is null).
struct MetBound
{
    static constexpr size_t roomForTerms = 8;
    uint32_t numbers[roomForTerms];
    uint32_t plus = 0;
    uint32_t count = 0;
    double limit = 0.0;
    const base::Rational* exact = nullptr;
};

// The exact moment at which the bound's sum of clocks reaches its limit; none where the sum stands
// still.
std::optional<base::Rational> exactMeeting(const ClockValuation& clocks, const MetBound& bound);
// Whether the moment at which the bound is met may be no double: its limit, or one of its clocks'
// lines, is no double.
bool meetsOffDoubles(const ClockValuation& clocks, const MetBound& bound);
