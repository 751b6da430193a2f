/*
 * Raises the checker's stop flag and writes up the offending state when a simulation step finds
 * the model at fault. The public methods differ in the closing words they hand to report(), and in
 * whether they pass a transition; report() does the rest. It raises the flag first, so the abort
 * holds even when there is no text to fill.
 */
#include "smc/simu_error.h"

#include <sstream>
#include <vector>

#include "runtime/concrete_state.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "support/printed_number.h"

// The stream belongs to the caller, so its precision is put back after the clocks are written.
void writeClockValuation(std::ostream& os, ConcreteState* state)
{
    SystemClockAccessor names(state->getSystem(), state);
    std::vector<uint32_t> shown;
    state->shownClocks(shown);
    const std::streamsize precision = os.precision(32);
    os << "[ ";
    for (uint32_t k : shown) {
        os << names.getClockName(k) << "=" << printedNumber(state->clockValue(k)) << " ";
    }
    os << "]";
    os.precision(precision);
}

// A negative process stands for the whole state, and a null transition leaves out the edges. The
// text is built aside and assigned last, so an exception on the way keeps the old feedback
// although the flag is already up.
void SimuError::report(ConcreteState* state, int64_t process, const char* tail, EdgeTuple transition)
{
    *aborted = true;
    if (feedback == nullptr) {
        return;
    }
    System* sys = state->getSystem();
    std::ostringstream text;
    text.exceptions(std::ios::badbit);  // memory that runs out is reported, not a text cut short
    if (process < 0) {
        text << "State\n";
        sys->printLocations(state, text, nullptr);
    } else {
        const Location* location = state->getLocation(static_cast<uint32_t>(process));
        text << "Location " << sys->getProcess(static_cast<size_t>(process))->getName() << "."
             << (location != nullptr ? location->getName() : std::string());
    }
    text << "\n";
    writeClockValuation(text, state);
    text << "\n";
    sys->printVariables(state, text);
    text << tail;
    if (transition != nullptr) {
        printEdgeTuple(text, transition);
    }
    *feedback = text.str();
}

void SimuError::reportTimeLock(ConcreteState* state, int64_t process)
{
    report(state, process, "\nis time-locked.\n", nullptr);
}

void SimuError::reportInputDeterminism(ConcreteState* state, int64_t process)
{
    report(state, process, "\nviolates input determinism.", nullptr);
}

void SimuError::reportHybridGuard(ConcreteState* state, int64_t process)
{
    report(state, process, "\nhas a general hybrid guard enabled without urgent channel.", nullptr);
}

void SimuError::reportModelSanity(ConcreteState* state, int64_t process, EdgeTuple transition)
{
    report(state, process, "\nviolates model sanity with transition\n", transition);
}
