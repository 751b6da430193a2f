// The operations through which the rest of the verifier moves a state through the model: the
// initial states, invariants, updates, clock rates and the step back over a transition.

#include <memory>
#include <utility>
#include <vector>

#include "runtime/concrete_state.h"
#include "runtime/exceptions.h"
#include "runtime/state_decorators.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "support/exceptions.h"

// Works in a fixed order: old contents are cleared, locations, zone and declared values are set,
// the initialiser runs, and the invariants come last because they read all of these. The zone
// returned is already cut down by the initial invariants.
SymbolicState* System::makeInitialState(const uint8_t* mask)
{
    SymbolicState* state = acquireState();
    try {
        // A pooled state still holds the values of its last use. Clearing the whole array also
        // covers cells that no variable in the printable list writes.
        ValueArray& integers = state->getIntegerArray();
        std::fill(integers.values, integers.values + integers.count, 0);
        ValueArray& meta = state->getMetaArray();
        std::fill(meta.values, meta.values + meta.count, 0);
        for (size_t p = 0; p < processes.size(); ++p) {
            state->setLocation(static_cast<uint32_t>(p), processes[p]->initialLocation);
        }
        // The zone keeps at least the row of the reference clock, so an empty clock table still
        // gives dimension 1. The size is set only when the pooled zone has another one.
        const uint32_t dimension = static_cast<uint32_t>(clocks.size() > 0 ? clocks.size() : 1);
        if (state->zone.getDimension() != dimension) {
            state->zone.setDimension(dimension);
        }
        state->zone.setZero();
        // These marks, too, would otherwise be left over from the state's previous use.
        state->storeMark = 0;
        state->traceIndex = -1;
        for (uint64_t index : printableVariables) {
            Variable* variable = getVariable(index);
            variable->setValue(state, variable->getInitialValue());
        }
        // Runs after the declared initial values, so it can read and overwrite them, and before
        // the invariants, which must judge the final values.
        applyInitialiser(state);
        if (!checkInvariants(state, mask)) {
            throw InitialStateUndefinedException();
        }
    } catch (...) {
        // Reached for every exception, one thrown by the initialiser included, so the state taken
        // above goes back to the pool on each failing path.
        state->release();
        throw;
    }
    return state;
}

ConcreteState* System::buildInitialState()
{
    // Allocated directly and not taken from the pool; until the end the unique_ptr frees it when
    // anything below throws.
    std::unique_ptr<ConcreteState> state(new ConcreteState(this));
    ValueArray& integers = state->getIntegerArray();
    std::fill(integers.values, integers.values + integers.size(), 0);
    ValueArray& meta = state->getMetaArray();
    std::fill(meta.values, meta.values + meta.size(), 0);
    for (uint64_t index : printableVariables) {
        Variable* variable = getVariable(index);
        variable->setValue(state.get(), variable->getInitialValue());
    }
    // The printable list also holds floating-point variables, so this pass must follow the one
    // above for the initial double to be the value that stays.
    for (uint64_t index : fpVariables) {
        auto* variable = static_cast<FPVariable*>(getVariable(index));
        variable->setDoubleValue(state.get(), variable->getInitialDouble());
    }
    for (uint64_t index : clocks) {
        auto* clock = dynamic_cast<ClockVariable*>(getVariable(index));
        if (clock != nullptr) {
            clock->setDoubleValue(state.get(), clock->getInitialDouble());
        }
    }
    for (size_t p = 0; p < processes.size(); ++p) {
        state->setLocation(static_cast<uint32_t>(p), processes[p]->initialLocation);
    }
    applyInitialiser(state.get());
    if (!checkInvariants(state.get(), nullptr)) {
        throw InitialStateUndefinedException();
    }
    // This is the release of the unique_ptr: it hands ownership to the caller and returns nothing
    // to a pool.
    return state.release();
}

// Stops at the first invariant that fails. On a symbolic state each invariant is evaluated on the
// zone as narrowed by those before it, and a false result leaves these constraints in place. The
// mask needs one byte per static process.
bool System::checkInvariants(PublicState* state, const uint8_t* mask)
{
    Location* const* locations = symbolicLocations(state);
    for (size_t p = 0; p < processes.size(); ++p) {
        if (mask != nullptr && mask[p] == 0) {
            continue;
        }
        const Location* location = locations != nullptr ? locations[p] : state->getLocation(static_cast<uint32_t>(p));
        // The order of the tests matters: the invariant is fetched and evaluated only for a
        // location that is set and whose invariant does not hold trivially.
        if (location != nullptr && !location->invariantAlwaysHolds() && location->getInvariant()->evaluate(state) == 0) {
            return false;
        }
    }
    return true;
}

// A mask makes the group irrelevant. Without one the group must match exactly: a negative number
// is no wildcard here, as it is in stepBack.
bool System::checkInvariants(PublicState* state, int32_t group, const uint8_t* mask)
{
    Location* const* locations = symbolicLocations(state);
    for (size_t p = 0; p < processes.size(); ++p) {
        const bool selected = mask != nullptr ? mask[p] != 0 : processes[p]->group == group;
        if (!selected) {
            continue;
        }
        const Location* location = locations != nullptr ? locations[p] : state->getLocation(static_cast<uint32_t>(p));
        if (location != nullptr && !location->invariantAlwaysHolds() && location->getInvariant()->evaluate(state) == 0) {
            return false;
        }
    }
    return true;
}

void System::applyUpdates(PublicState* state, EdgeTuple edges)
{
    // Here every expression writes to the state at once, so later edges see earlier updates. With
    // x = 1, a first edge doing x = 2 and a second doing y = x give y = 2; in the modest branch y
    // becomes 1.
    if (!modest) {
        if (preUpdate) {
            preUpdate->evaluate(state);
        }
        for (EdgeTuple edge = edges; *edge != nullptr; ++edge) {
            if ((*edge)->getUpdate()) {
                (*edge)->getUpdate()->evaluate(state);
            }
        }
        if (postUpdate) {
            postUpdate->evaluate(state);
        }
        return;
    }
    ModestState wrapped(state, modestScratch);
    if (preUpdate) {
        preUpdate->evaluate(&wrapped);
    }
    for (EdgeTuple edge = edges; *edge != nullptr; ++edge) {
        if ((*edge)->getUpdate()) {
            (*edge)->getUpdate()->evaluate(&wrapped);
        }
    }
    if (postUpdate) {
        postUpdate->evaluate(&wrapped);
    }
    // Reached only when every update has been evaluated without an exception.
    wrapped.commit();
}

bool System::evaluateClockRates(PublicState* state, uint32_t* bits)
{
    // One bit per static clock, rounded up to whole words: 33 clocks give (33 + 31) / 32 = 2
    // words, so the caller provides 4.
    const size_t words = (clocks.size() + 31) / 32;
    bool cleared = false;
    bool stopped = false;
    for (size_t p = 0; p < processes.size(); ++p) {
        const Location* location = state->getLocation(static_cast<uint32_t>(p));
        if (location == nullptr) {
            continue;
        }
        for (const Location::ClockRate& entry : location->getClockRates()) {
            const int32_t c = entry.clock->evaluate(state);
            const ClockVariable* clock = getClockVariable(static_cast<uint32_t>(c));
            // Hybrid clocks may have other rates than 0 and 1; they are left out of both the check
            // and the bits.
            if (clock != nullptr && clock->isHybrid()) {
                continue;
            }
            entry.rate->evaluate(state);
            // The rate is read as a double from the state right after its evaluation, so that a
            // fraction such as 0.5 reaches the check below unrounded.
            const double rate = state->result;
            // The words are cleared only when the first rate of a non-hybrid clock turns up. When
            // there is none, bits keeps what the caller had in it and the result is false.
            if (!cleared) {
                std::fill(bits, bits + 2 * words, 0u);
                cleared = true;
            }
            const std::string clockName = clock != nullptr ? clock->getName() : std::to_string(c);
            if (rate != 0.0 && rate != 1.0) {
                throw RuntimeException("[%s.%s:%s] Clock rate(%d) must be 0 or 1.", processes[p]->getName().c_str(),
                                       location->getName().c_str(), clockName.c_str(), doubleToInt32(rate));
            }
            if (c < 0 || static_cast<size_t>(c) >= clocks.size()) {
                throw Bug("Clock rate of a clock outside the static clocks");
            }
            // With 40 clocks there are 2 words per half; clock 37 then has bit 37 & 31 = 5 in word
            // 37 >> 5 = 1, which is bits[1] for stopped and bits[3] for given.
            const uint32_t bit = 1u << (static_cast<uint32_t>(c) & 31);
            uint32_t& stoppedWord = bits[static_cast<uint32_t>(c) >> 5];
            uint32_t& givenWord = bits[words + (static_cast<uint32_t>(c) >> 5)];
            if (rate == 0.0) {
                // A stopped clock is marked in both halves, so a bit set only in the second half
                // means rate 1, and one set in neither means that no location named the clock.
                stoppedWord |= bit;
                givenWord |= bit;
                stopped = true;
            } else {
                if ((stoppedWord & bit) != 0 && (givenWord & bit) != 0) {
                    throw RuntimeException("[%s.%s] Conflicting %s'==1", processes[p]->getName().c_str(),
                                           location->getName().c_str(), clockName.c_str());
                }
                givenWord |= bit;
            }
        }
    }
    return stopped;
}

void System::stepBack(DiscreteState* source, EdgeTuple edges, dbm::fed_t& zone, Expression* extra, int32_t group,
                      const uint8_t* mask)
{
    // The clock resets of the updates are recorded on copies of the discrete values, made on the
    // stack for ordinary models.
    constexpr size_t local = 256;
    const size_t integerCount = static_cast<size_t>(source->getIntegerArray().size());
    const size_t metaCount = static_cast<size_t>(source->getMetaArray().size());
    int32_t integersOnStack[local];
    int32_t metaOnStack[local];
    std::vector<int32_t> integersOnHeap;
    std::vector<int32_t> metaOnHeap;
    int32_t* integers = integersOnStack;
    int32_t* meta = metaOnStack;
    // Up to 256 cells stay on the stack. The vectors are declared outside these blocks because the
    // recorder uses their memory until the method ends.
    if (integerCount > local) {
        integersOnHeap.resize(integerCount);
        integers = integersOnHeap.data();
    }
    if (metaCount > local) {
        metaOnHeap.resize(metaCount);
        meta = metaOnHeap.data();
    }
    StepBackRecorder recorder(source, integers, meta);
    // Running the ordinary update path on the recorder makes pre-update, edge order, post-update
    // and modest mode count exactly as they do going forward.
    applyUpdates(&recorder, edges);

    const std::vector<std::pair<int32_t, int32_t>>& resets = recorder.getResets();
    // Undone last to first. For x := 3 followed by x := 5 the zone has x = 5: that is matched and
    // x freed, after which x = 3 can be met. In forward order x = 3 would empty the zone at once.
    for (auto reset = resets.rbegin(); reset != resets.rend(); ++reset) {
        const uint32_t clock = static_cast<uint32_t>(reset->first);
        zone.constrainClock(clock, reset->second);
        zone.freeClock(clock);
    }

    // The source invariants, the extra condition and the clock guards are applied to the zone on
    // a scratch symbolic state with the source's discrete values, exactly as a successor applies
    // them: a disjunction keeps the union of the parts where either side holds. A condition that
    // fails leaves no valuation.
    SymbolicState* scratch = acquireState();
    // Declared before the swap guard and so destroyed after it: the caller's zone is back in place
    // before the scratch state returns to the pool, also when an evaluation throws.
    struct ReleaseOnExit
    {
        SymbolicState* state;
        ~ReleaseOnExit() { state->release(); }
    } releaseOnExit{scratch};
    scratch->assignDiscrete(*source);
    scratch->getDoubleArray().assign(source->getDoubleArray());
    // Swapping avoids copying the zone. Until the method exits, the parameter holds the scratch
    // state's old zone, so the conditions below must work through scratch.
    std::swap(scratch->zone, zone);
    struct SwapBackOnExit
    {
        dbm::fed_t& a;
        dbm::fed_t& b;
        ~SwapBackOnExit() { std::swap(a, b); }
    } swapBackOnExit{scratch->zone, zone};

    bool holds = true;
    for (size_t p = 0; p < processes.size() && holds; ++p) {
        const Location* location = source->getLocation(static_cast<uint32_t>(p));
        if (location == nullptr || !location->getInvariant()) {
            continue;
        }
        const bool selected =
            mask != nullptr ? mask[p] != 0 : (group < 0 || processes[p]->group == group);
        if (selected) {
            // The location comes from the source, but the evaluation runs on scratch, whose zone
            // it narrows.
            holds = location->getInvariant()->evaluate(scratch) != 0;
        }
    }
    if (holds && extra != nullptr) {
        holds = extra->evaluate(scratch) != 0;
    }
    for (EdgeTuple edge = edges; *edge != nullptr && holds; ++edge) {
        holds = (*edge)->evaluateClockGuard(scratch);
    }
    // A failing condition may leave a partly constrained zone behind, so it is emptied explicitly
    // before the guard swaps it back to the caller.
    if (!holds) {
        scratch->zone.setEmpty();
    }
}
