#include "smc/clock_rates.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "runtime/concrete_state.h"
#include "runtime/exceptions.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"

namespace {

// Calls f(k) for the number k of every clock that time moves in the state, in clock order within
// each part: the clocks of the static model, then those of each spawned process live in the state.
// The valuation also holds the clocks of every process that has ended; nothing reads them until a
// spawn reuses the process and sets them to their start values, so a step leaves them alone and
// costs what the live processes cost.
template <typename F>
void forEachLiveClock(ConcreteState* state, F&& f)
{
    const ClockValuation& clocks = state->getClocks();
    const uint64_t statics = std::min(clocks.staticCount, clocks.count);
    for (uint64_t k = 1; k < statics; ++k) {
        f(k);
    }
    const System* system = state->getSystem();
    for (const uint32_t p : state->occupiedDynamicSlots()) {
        // A process's clock list holds clock variables only.
        for (const base::RefPtr<Variable>& variable : system->getProcess(p)->clocks) {
            const auto k = static_cast<uint64_t>(static_cast<const ClockVariable*>(variable.get())->getClockNumber());
            if (k >= statics && k < clocks.count) {
                f(k);
            }
        }
    }
}

// Sets the rates that the process's current location gives; whether the location asks for fine
// steps.
// The exact rates of the clocks whose locations give them rates their doubles only round, by
// clock (null for every other clock): filled where the system has such rates.
std::vector<const base::Rational*>& exactRateScratch()
{
    thread_local std::vector<const base::Rational*> rates;
    return rates;
}

bool addLocationRates(ConcreteState* state, uint32_t process, std::vector<double>& rates,
                      std::vector<const base::Rational*>* exactRates)
{
    const Location* location = process < state->getSlotCount() ? state->getLocation(process) : nullptr;
    if (location == nullptr) {
        return false;
    }
    bool fine = location->floatingPointGuard;
    for (const Location::ClockRate& entry : location->getClockRates()) {
        if (entry.fixedClock >= 0) {
            if (static_cast<uint64_t>(entry.fixedClock) < rates.size()) {
                rates[static_cast<size_t>(entry.fixedClock)] = entry.fixedRate;
                if (exactRates != nullptr) {
                    (*exactRates)[static_cast<size_t>(entry.fixedClock)] = entry.exact;
                }
            }
        } else {
            const int32_t k = entry.clock->evaluate(state);
            entry.rate->evaluate(state);
            // A rate that is no finite number moves the clock to no value a run can read.
            if (!std::isfinite(state->result)) [[unlikely]] {
                throw CannotEvaluateExpression("$Out_of_range_clock_rate", entry.position);
            }
            if (k >= 0 && static_cast<uint64_t>(k) < rates.size()) {
                rates[static_cast<size_t>(k)] = state->result;
                if (exactRates != nullptr) {
                    (*exactRates)[static_cast<size_t>(k)] = entry.exact;
                }
            }
        }
        fine = fine || entry.notConstant;
    }
    return fine;
}

}  // namespace

bool computeClockRates(ConcreteState* state, std::vector<double>& rates, const ConcreteState** rated)
{
    const ClockValuation& clocks = state->getClocks();
    if (rates.size() < clocks.count) {
        rates.resize(clocks.count, 1.0);
    }
    if (clocks.count > 0) {
        rates[0] = 1.0;
    }
    const System* system = state->getSystem();
    if (!system->hasClockRates) {
        // No location gives a clock a rate: every entry is 1.0 from the moment it is made. Only
        // the locations' floating-point guards ask for fine steps.
        if (!system->hasFloatingPointGuards) {
            return false;
        }
        for (const uint32_t p : state->occupiedSlots()) {
            const Location* location = state->getLocation(p);
            if (location != nullptr && location->floatingPointGuard) {
                return true;
            }
        }
        return false;
    }
    forEachLiveClock(state, [&](uint64_t k) { rates[k] = 1.0; });
    std::vector<const base::Rational*>* exactRates = nullptr;
    if (system->inexactRates && (rated == nullptr || std::exchange(*rated, state) != state)) {
        exactRates = &exactRateScratch();
        exactRates->assign(rates.size(), nullptr);
    }
    bool fine = false;
    const size_t slots = state->getSlotCount();
    const size_t staticProcesses = std::min(system->getProcessCount(), slots);
    for (size_t p = 0; p < staticProcesses; ++p) {
        fine = addLocationRates(state, static_cast<uint32_t>(p), rates, exactRates) || fine;
    }
    if (const SpawnTable* table = state->spawnTable) {
        for (const SpawnRecord& record : *table) {
            const auto live = std::min(static_cast<size_t>(std::max<int64_t>(record.liveCount, 0)),
                                       record.liveNumbers.size());
            for (size_t i = 0; i < live; ++i) {
                fine = addLocationRates(state, static_cast<uint32_t>(record.liveNumbers[i]), rates, exactRates) ||
                       fine;
            }
        }
    } else {
        // No spawned process has a place without a table: every slot in slot order.
        for (size_t p = staticProcesses; p < slots; ++p) {
            fine = addLocationRates(state, static_cast<uint32_t>(p), rates, exactRates) || fine;
        }
    }
    retimeClocks(state, rates.data(), exactRates != nullptr ? exactRates->data() : nullptr);
    return fine;
}

namespace {

// retimeClocks where the run's exact moment is no double, or some line or rate is none: out of
// line, as few steps come here.
// Whether clock k, whose double rate stays `rate`, moves at another exact rate from now on (`exact`,
// or the double itself where that is null): the same double may round another exact rate. One
// taken from the same compiled rate is the same.
[[gnu::noinline]] bool exactRateChanges(const ClockValuation& clocks, uint64_t k, double rate,
                                        const base::Rational* exact)
{
    const ExactLine& line = clocks.exact->line(k);
    if (exact == nullptr) {
        return line.rateSource != nullptr || !line.rate.isDouble(rate);
    }
    if (line.rateSource == exact) {
        return false;
    }
    if (line.rate != *exact) {
        return true;
    }
    clocks.exact->setRateSource(k, exact);
    return false;
}

// retimeClocks where the run's exact moment is no double, or some line or rate is none: out of
// line, as few steps come here.
[[gnu::noinline]] void retimeOffDouble(ConcreteState* state, const double* rates,
                                       const base::Rational* const* exactRates)
{
    const ClockValuation& clocks = state->getClocks();
    forEachLiveClock(state, [&](uint64_t k) __attribute__((always_inline)) {
        const base::Rational* exact = exactRates != nullptr ? exactRates[k] : nullptr;
        if (clocks.lines[k].rate != rates[k] ||
            (exactRates != nullptr && hasExactLine(clocks, k) && clocks.exact->line(k).rateSource != exact &&
             exactRateChanges(clocks, k, rates[k], exact))) [[unlikely]] {
            state->retime(static_cast<uint32_t>(k), rates[k], exact);
        }
    });
}

}  // namespace

void retimeClocks(ConcreteState* state, const double* rates, const base::Rational* const* exactRates)
{
    if (!state->getSystem()->hasClockRates) {
        return;  // every clock moves at rate 1 for ever
    }
    if (exactRates != nullptr || state->exactActive()) [[unlikely]] {
        retimeOffDouble(state, rates, exactRates);
        return;
    }
    const ClockLine* lines = state->getClocks().lines;
    if (state->getClocks().timeLo != 0) [[unlikely]] {
        // Every line its doubles give: a rate that changes starts a new line at the run's moment.
        forEachLiveClock(state, [&](uint64_t k) {
            if (lines[k].rate != rates[k]) {
                state->retime(static_cast<uint32_t>(k), rates[k]);
            }
        });
        return;
    }
    forEachLiveClock(state, [&](uint64_t k) __attribute__((always_inline)) {
        if (lines[k].rate != rates[k]) {
            state->retimeAtDouble(static_cast<uint32_t>(k), rates[k]);
        }
    });
}

void advanceClocks(ConcreteState* state, const double* rates, double d, FineSteps* steps)
{
    // retimeClocks asks the same, but a call at every delay of a model without rates costs more.
    if (state->getSystem()->hasClockRates) {
        retimeClocks(state, rates);
    }
    // The clocks lie on their lines: the run's time is all that moves.
    const double now = state->now();
    if (steps == nullptr) {
        state->moveTo(now + d);
        return;
    }
    const double m = steps->after(now, d);
    steps->moved(now, d, m);
    state->moveTo(m);
}

void liveClocks(ConcreteState* state, std::vector<uint32_t>& numbers)
{
    numbers.clear();
    forEachLiveClock(state, [&](uint64_t k) { numbers.push_back(static_cast<uint32_t>(k)); });
}
