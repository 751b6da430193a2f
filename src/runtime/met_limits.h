#pragma once

// Where the clocks start that a random run starts on new lines at the moment a clock bound met its
// limit.
//
// A step of a run that ends where a clock meets the limit of a non-strict bound (x >= 2 opening,
// x <= 2 closing) ends at the moment nearest to the exact meeting, which a double often cannot name
// (x at rate 3 from 1000 meets 2 at 1000 + 2/3). The clock's line read there gives the limit off by
// what that moment's step moves it (2 - 1.1e-13 at 1000, more at larger moments), within the
// tolerance of the run's rule. As long as the clock stays on its line nothing is lost: it meets its
// later limits exactly where its line does. A clock that starts a new line there (its rate changes,
// or it stops) would carry that rounding for ever: x - z, with z reset at that moment, would stand
// off its exact value, and a later bound on x met where one on z ends would be missed.
//
// So the transitions taken at such a moment note the bounds they read at their limits (their
// guards, and the invariants of the locations they leave), and a clock that starts a new line then
// starts from its reading at the exact meeting: a clock of the bound reads the limit itself (x - y
// where y keeps its line: y's reading plus the limit), a clock that moved with it keeps its exact
// distance to it, and any other clock that moved reads what its line gives at the exact meeting.
// Clocks that stand still, and clocks set at that moment, keep what they read.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "runtime/clock_advance.h"

class ConcreteState;
class Edge;

// A clock on the line moved to where it is at the moment m: it has a rate and was not set then.
inline bool movedTo(const ClockLine& line, double m)
{
    return line.rate != 0 && line.since < m;
}

// The non-strict bounds x_i - x_j <= limit (or >= limit) found at their limits at one moment, in
// the order found, with what they read then; each noted with i > j (a bound on one clock x_i has j
// 0), x_j - x_i <= -limit as x_i - x_j >= limit.
struct MetLimits
{
    struct Bound
    {
        uint32_t i;
        uint32_t j;
        double limit;
        // The limit less the sum's reading, and the rate at which the sum moves (never 0).
        ExactSum gap;
        ExactSum slope;
        // The lines of x_i and x_j then (the reference clock's for 0).
        ClockLine lineI;
        ClockLine lineJ;
    };
    // A transition reads few bounds at their limits: more are not kept.
    static constexpr size_t capacity = 4;

    double moment = std::numeric_limits<double>::quiet_NaN();
    size_t count = 0;
    Bound bounds[capacity];

    // None noted.
    void clear()
    {
        count = 0;
        moment = std::numeric_limits<double>::quiet_NaN();
    }
    // Whether bounds were noted at the valuation's moment.
    bool noted(const ClockValuation& clocks) const { return count > 0 && moment == clocks.time; }
    // Notes x_i - x_j <= limit where its sum moves and reads within the tolerance of a non-strict
    // bound of the limit, on either side, now; bounds noted at another moment are forgotten first.
    void noteIfMet(const ClockValuation& clocks, uint32_t i, uint32_t j, double limit);
};

// The starts of the new lines of the clocks whose rates change at a moment at which bounds were
// noted. Made on the lines the clocks lie on before any of them starts its new line.
class LimitCarry
{
public:
    // rates[k]: the rate clock k moves at from now on. `met` must outlive the carry.
    LimitCarry(const ClockValuation& clocks, const MetLimits& met, const double* rates);

    // The start of the new line of clock k, which lies on `line` until then.
    ExactSum startOf(uint32_t k, const ClockLine& line) const;

private:
    // A clock of a bound that starts a new line, the line it lay on (noted with the bound), and
    // where it starts.
    struct Anchor
    {
        uint32_t clock;
        const ClockLine* line;
        ExactSum start;
    };

    void anchor(uint32_t clock, const ClockLine& line, ExactSum start);

    double now;
    Anchor anchors[2 * MetLimits::capacity];
    size_t anchorCount = 0;
    // The first bound noted, whose exact meeting the other clocks that moved are read at: the
    // sum lies `gap` short of its limit and moves at `slope`.
    ExactSum gap;
    ExactSum slope;
};

// Before the edges of a transition (null-terminated) are taken from the state: notes in `met` the
// non-strict clock bounds of their guards, and of the invariants of the locations they leave, that
// the state reads at their limits.
void noteMetLimits(ConcreteState* state, Edge* const* transition, MetLimits& met);
