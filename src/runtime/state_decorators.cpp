/*
 * Lets an evaluation of guards and updates run on a copy or a recorder in place of the real state.
 * The copying decorators fill buffers that belong to the caller, who must keep them alive as long
 * as the decorator. The recorders append to lists and accept the constraints they are given, so
 * that an evaluation runs on to its end. ModestState is the one that writes its copy back, and
 * only when commit is called.
 */
#include "runtime/state_decorators.h"

#include <algorithm>
#include <cstring>

#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace {
// Copies n 32-bit entries: one by one for short arrays, as one block from 180 entries on.
void copyEntries(int32_t* destination, const int32_t* source, size_t n)
{
    if (n < 180) {
        for (size_t k = 0; k < n; ++k) {
            destination[k] = source[k];
        }
    } else {
        std::memcpy(destination, source, n * sizeof(int32_t));
    }
}

// The number of integer entries that writes through the state can reach: the whole array of the
// state (spawned processes included), so the copy covers every variable.
size_t writableIntegerCount(PublicState* state)
{
    // The kinds are told apart in this order because a SimulatingStateDecorator answers null to
    // getConcreteState and getSymbolicState and has to be asked for its own count, while a
    // forwarding StateDecorator is seen through by the two tests after it.
    if (auto* discrete = dynamic_cast<DiscreteState*>(state)) {
        return static_cast<size_t>(discrete->getIntegerArray().size());
    }
    if (auto* simulating = dynamic_cast<SimulatingStateDecorator*>(state)) {
        return simulating->getIntegerCount();
    }
    if (ConcreteState* concrete = state->getConcreteState()) {
        return static_cast<size_t>(concrete->getIntegerArray().size());
    }
    if (SymbolicState* symbolic = state->getSymbolicState()) {
        return static_cast<size_t>(symbolic->getIntegerArray().size());
    }
    return state->getSystem()->getStateVariableCount();
}
}  // namespace

SimulatingStateDecorator::SimulatingStateDecorator(DiscreteState* state, int32_t* integers, int32_t* meta)
    : ConstStateDecorator(state),
      integers(integers),
      meta(meta),
      integerCount(static_cast<size_t>(state->getIntegerArray().size())),
      metaCount(static_cast<size_t>(state->getMetaArray().size()))
{
    // The whole arrays, spawned processes included, so that every variable of the state has a
    // place in the copies.
    copyEntries(integers, state->getVariables(), integerCount);
    copyEntries(meta, state->getMetaVariables(), metaCount);
}

ResetIndicator::ResetIndicator(DiscreteState* state, int32_t* integers, int32_t* meta, double* valuation)
    : SimulatingStateDecorator(state, integers, meta), valuation(valuation)
{}

// Fetches the writable pointers once, so the recorder must not be used after the wrapped state's
// arrays have moved.
ConstraintRecorder::ConstraintRecorder(PublicState* state, std::vector<dbm::clock_constraint_t>* constraints)
    : ConstStateDecorator(state),
      integers(state->getVariables()),
      meta(state->getMetaVariables()),
      constraints(constraints)
{}

bool ConstraintRecorder::constrain(const dbm::clock_constraint_t* added, size_t n)
{
    constraints->insert(constraints->end(), added, added + n);
    return true;
}

ModestState::ModestState(PublicState* state, std::vector<int32_t>& scratch)
    : StateDecorator(state), scratch(scratch), n(writableIntegerCount(state)), concrete(state->getConcreteState())
{
    // The scratch is never shortened and may be longer than this state needs: n, not its size,
    // says how many entries count.
    if (scratch.size() < n) {
        scratch.resize(n);
    }
    copyEntries(scratch.data(), state->getVariables(), n);
}

int32_t* ModestState::getVariables()
{
    // After a spawn, with n = 10 and 13 cells now, only entries 10 to 12 are copied, so writes
    // already made to the first ten survive. The resize may move the scratch: don't keep a pointer
    // from an earlier call.
    if (concrete != nullptr && static_cast<size_t>(concrete->getIntegerArray().size()) > n) {
        const size_t grown = static_cast<size_t>(concrete->getIntegerArray().size());
        if (scratch.size() < grown) {
            scratch.resize(grown);
        }
        copyEntries(scratch.data() + n, state->getVariables() + n, grown - n);
        n = grown;
    }
    return scratch.data();
}

void ModestState::commit()
{
    // Cells spawned after the last getVariables call lie beyond n and keep the values they have in
    // the state.
    copyEntries(state->getVariables(), scratch.data(), n);
}

StepBackRecorder::StepBackRecorder(DiscreteState* state, int32_t* integers, int32_t* meta)
    : SimulatingStateDecorator(state, integers, meta)
{}

bool StepBackRecorder::constrain(const dbm::clock_constraint_t* added, size_t n)
{
    constraints.insert(constraints.end(), added, added + n);
    return true;
}

void StepBackRecorder::resetClock(uint32_t i, int32_t value)
{
    resets.emplace_back(static_cast<int32_t>(i), value);
}

void StepBackRecorder::recordCopy(uint32_t clock, uint32_t source)
{
    // Clock 3 copied into clock 2 gives (2, -3), while a reset of clock 2 to 5 gives (2, 5).
    // Source 0 gives (2, 0), the same entry as a reset to 0, which agrees because the reference
    // clock is 0.
    resets.emplace_back(static_cast<int32_t>(clock), -static_cast<int32_t>(source));
}
