#pragma once

// Clocks on lines for tests that set clock values and rates by hand.

#include <cstdint>
#include <span>

#include "runtime/concrete_state.h"
#include "smc/clock_rates.h"

// Starts every clock of the state that `rates` gives a rate on a line at that rate from where it
// stands, as the delay step does once it has computed the rates of a step; the state.
inline ConcreteState* atRates(ConcreteState* state, std::span<const double> rates)
{
    const ClockValuation& clocks = state->getClocks();
    for (uint32_t k = 1; k < clocks.count && k < rates.size(); ++k) {
        if (clocks.lines[k].rate != rates[k]) {
            state->retime(k, rates[k]);
        }
    }
    return state;
}

// A delay of one discretisation step `grid`, as a run takes the first of its fine steps (or one
// that ends near a multiple of the grid).
inline void advanceOnGrid(ConcreteState* state, const double* rates, double grid)
{
    FineSteps steps;
    steps.grid = grid;
    advanceClocks(state, rates, grid, &steps);
}
