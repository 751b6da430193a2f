#pragma once

// The clock rates of a concrete state and the passing of time with them, shared by the delay
// step and the replay of recorded runs so that both advance clocks in exactly the same way.

#include <cstdint>
#include <vector>

#include "runtime/edge.h"
#include "runtime/system.h"
#include "support/rational.h"

class ConcreteState;
class FineSteps;

// One rate per clock that time moves in the state (the clocks of the static model and of the
// spawned processes live in it; see liveClocks): 1.0, except the rates that the current
// locations give, evaluated on the state: those of the static processes in process order, then
// those of the live spawned processes by template and place among the template's live processes
// (an order that follows from the run alone, so that its replay draws in the same order). random()
// in a rate takes its values from the state's journal (ConcreteState::draws, see DrawJournalScope):
// a recorded run keeps them, its replay gives them back. Every clock whose rate changed starts a new
// line where it stands (retimeClocks). Returns whether a current location has a floating-point
// guard or a rate that is not constant. `rates` holds at least one entry per clock of the valuation
// and keeps its capacity; the entries of the clocks of processes that are not live are left as they
// were (without a rate in any location every entry is 1.0).
// With `rated`, the state whose rates were computed last with no process moving since (null: none,
// and the state given here afterwards): where that is this state, the exact rates that locations
// give are on the clocks' lines already, and only the doubles are compared.
bool computeClockRates(ConcreteState* state, std::vector<double>& rates, const ConcreteState** rated = nullptr);

// Starts every clock that time moves in the state and whose line has another rate than rates[k]
// on a new line, from where it stands at the run's exact moment, at that rate. With `exactRates`,
// the exact value of each rate that its double only rounds (null entries for the others).
void retimeClocks(ConcreteState* state, const double* rates, const base::Rational* const* exactRates = nullptr);

// Time passes by d with the clocks at those rates (retimeClocks first): the run's time moves to
// the moment d leads to (with `steps`, the moment its fine steps name: see FineSteps), and every
// clock, on its line, reads what it reads there.
void advanceClocks(ConcreteState* state, const double* rates, double d, FineSteps* steps = nullptr);

// The numbers of the clocks that time moves in the state, in the order advanceClocks takes them:
// the clocks of the static model after the reference clock, then those of each spawned process
// live in the state. The clocks of ended processes stay as they were: nothing reads them until a
// spawn reuses the process and gives them their start values.
void liveClocks(ConcreteState* state, std::vector<uint32_t>& numbers);
