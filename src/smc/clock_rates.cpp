#include "smc/clock_rates.h"

#include <algorithm>
#include <cmath>

#include "runtime/concrete_state.h"
#include "runtime/location.h"
#include "runtime/system.h"
#include "smc/run_record.h"

namespace {

// Sets the rates that the process's current location gives; whether the location asks for fine
// steps.
bool addLocationRates(ConcreteState* state, uint32_t process, std::vector<double>& rates)
{
    const Location* location = process < state->getSlotCount() ? state->getLocation(process) : nullptr;
    if (location == nullptr) {
        return false;
    }
    bool fine = location->floatingPointGuard;
    for (const Location::ClockRate& entry : location->getClockRates()) {
        const int32_t k = entry.clock->evaluate(state);
        entry.rate->evaluate(state);
        if (k >= 0 && static_cast<uint64_t>(k) < rates.size()) {
            rates[static_cast<size_t>(k)] = state->result;
        }
        fine = fine || entry.notConstant;
    }
    return fine;
}

}  // namespace

bool computeClockRates(ConcreteState* state, std::vector<double>& rates, DrawJournal* draws)
{
    const ClockValuation& clocks = state->getClocks();
    rates.assign(clocks.count, 1.0);
    const DrawJournalScope scope(*state, draws != nullptr ? draws : state->draws);
    bool fine = false;
    const size_t slots = state->getSlotCount();
    const size_t staticProcesses = std::min(state->getSystem()->getProcessCount(), slots);
    for (size_t p = 0; p < staticProcesses; ++p) {
        fine = addLocationRates(state, static_cast<uint32_t>(p), rates) || fine;
    }
    if (const SpawnTable* table = state->spawnTable) {
        for (const SpawnRecord& record : *table) {
            const auto live = std::min(static_cast<size_t>(std::max<int64_t>(record.liveCount, 0)),
                                       record.liveNumbers.size());
            for (size_t i = 0; i < live; ++i) {
                fine = addLocationRates(state, static_cast<uint32_t>(record.liveNumbers[i]), rates) || fine;
            }
        }
    } else {
        // No spawned process has a place without a table: every slot in slot order.
        for (size_t p = staticProcesses; p < slots; ++p) {
            fine = addLocationRates(state, static_cast<uint32_t>(p), rates) || fine;
        }
    }
    return fine;
}

namespace {

// A value within 1e-10 of a multiple of `unit` becomes that multiple.
inline double snapped(double v, double unit)
{
    const double nearest = std::rint(v / unit) * unit;
    return std::fabs(v - nearest) < 1e-10 ? nearest : v;
}

inline double snappedToInteger(double v)
{
    const double nearest = std::rint(v);
    return std::fabs(v - nearest) < 1e-10 ? nearest : v;
}

}  // namespace

void advanceClocks(ConcreteState* state, const double* rates, double d, double grid)
{
    ClockValuation& clocks = state->getClocks();
    // Only a delay of exactly one fine step can leave a clock just off a multiple of the step;
    // other delays (drawn at random, or cut short by a limit) are left alone. The two loops keep
    // the test out of the common one.
    if (grid > 0 && d == grid) {
        for (uint64_t k = 1; k < clocks.count; ++k) {
            if (rates[k] != 0) {
                clocks.values[k] = snappedToInteger(snapped(clocks.values[k] + rates[k] * d, grid));
            }
        }
        return;
    }
    for (uint64_t k = 1; k < clocks.count; ++k) {
        if (rates[k] != 0) {
            clocks.values[k] = snappedToInteger(clocks.values[k] + rates[k] * d);
        }
    }
}
