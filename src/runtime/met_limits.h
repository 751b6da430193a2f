#pragma once

// The exact moment at which a random run acts where a clock bound met its limit.
//
// A step of a run that ends where a clock meets the limit of a bound (x >= 2 opening, x <= 2
// closing) ends at the moment nearest to the exact meeting, which a double often cannot name (x at
// rate 3 from 1000 meets 2 at 1000 + 2/3; x from 0 meets 0.1 at 1/10). As long as every clock stays
// on its line nothing is lost: each meets its later limits exactly where its line does. A line
// started there (a clock whose rate changes, or that is set, or a clock of a process spawned then)
// that started at the rounded moment would carry that rounding for ever, and two such roundings,
// of two moments, may add up to more than the tolerance of a bound: a later limit that exact
// arithmetic meets jointly with another would be missed.
//
// So a transition that reads one of the bounds of its guards, or of the invariants of the
// locations it leaves, at its limit puts the run at the exact moment that bound's sum of clocks
// meets the limit, its number as the model writes it (ClockValuation::timeLo to within a rounding,
// the exact moment itself in ExactClocks), and every line started until time moves on starts
// there. All lines are then exact, so every bound met at one moment names the same meeting: which
// one is read, in whichever process, and which transition at that moment comes first do not
// change where any line starts.

#include <cstdint>
#include <optional>

#include "runtime/exact_clocks.h"
#include "support/rational.h"

class ConcreteState;
class Edge;

// Puts the run at the exact moment the transition (null-terminated) reads one of its bounds at its
// limit (see above), where it does, before its edges are taken. A moment is never put before the
// exact moment the run is at: a later transition at one double moment acts at that moment or after.
void settleMeeting(ConcreteState* state, Edge* const* transition);

// The exact moment at which the process in slot p is due, where it is due within `reach` time of
// the state's double moment: where one of its edges that may start a transition holds there, the
// meeting of the first non-strict bound that such an edge's guard reads within reach of its limit;
// else that of its location's invariant. None where it reads no such bound.
// Where `used` is given, it receives the bound read (no clocks where the moment was read from the
// run's own moment).
std::optional<base::Rational> exactDueMoment(ConcreteState* state, uint32_t p, double reach, MetBound* used = nullptr);
