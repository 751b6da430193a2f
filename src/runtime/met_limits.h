#pragma once

// The exact moment at which a random run acts where a clock bound met its limit.
//
// A step of a run that ends where a clock meets the limit of a bound (x >= 2 opening, x <= 2
// closing) ends at the moment nearest to the exact meeting, which a double often cannot name (x at
// rate 3 from 1000 meets 2 at 1000 + 2/3). As long as every clock stays on its line nothing is
// lost: each meets its later limits exactly where its line does. A line started there (a clock
// whose rate changes, or that is set, or a clock of a process spawned then) that started at the
// rounded moment would carry that rounding for ever, and two such roundings, of two moments, may
// add up to more than the tolerance of a bound: a later limit that exact arithmetic meets jointly
// with another would be missed.
//
// So a transition that reads one of the bounds of its guards, or of the invariants of the
// locations it leaves, at its limit puts the run at the exact moment that bound's sum of clocks
// meets the limit (ClockValuation::timeLo), and every reading and every line started until time
// moves on is taken there. All lines are then exact, so every bound met at one moment names the
// same meeting: which one is read, in whichever process, and which transition at that moment
// comes first do not change where any line starts. (A run may also take, at one double moment,
// transitions whose bounds meet at moments apart by less than the tolerance of a bound, as a
// clock at rate 1e15 meets 2 at 2e-15: each takes its own.)

#include <cstdint>

#include "runtime/clock_advance.h"

class ConcreteState;
class Edge;

// Puts the run at the exact moment the transition (null-terminated) reads one of its bounds at its
// limit (see above), where it does, before its edges are taken.
void settleMeeting(ConcreteState* state, Edge* const* transition);

// How far past the state's double moment the process in slot p acts, where it acts at this moment
// at the latest: where one of its edges that may start a transition holds now, the least offset
// of the first non-strict bound that such an edge's guard reads at its limit; else that of the
// invariant of its location; 0 (the double moment itself) where it reads none. `precision`, where
// given: how far another process's moment may lie from it and still be the same moment, the
// rounding of the decimals the bound is written with (0.1 + 1.2 and 0.3 + 1 are one moment). So
// processes due at one double moment are taken in the order of their exact moments, and tie where
// those are one.
double actingOffset(ConcreteState* state, uint32_t p, double* precision = nullptr);

// How far past the valuation's moment (a double: timeLo is not read) the sum of the bound
// x_i - x_j <= limit meets the limit exactly, where the sum moves and reads within the tolerance
// of a non-strict bound of it; NaN otherwise.
double meetingOffsetOf(const ClockValuation& clocks, uint32_t i, uint32_t j, double limit);

// How far the double v lies from the shortest decimal that reads as it (0.7 for the double nearest
// 0.7): the rounding of a number the model writes in decimal, 0 for a number a double names
// exactly in at most 15 digits (whole numbers, 0.5). Within a few units in the 64th bit of v of
// the exact difference.
double decimalRounding(double v);
