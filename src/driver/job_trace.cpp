// Printing the diagnostic trace of a job: the stored transitions are replayed from the initial
// state, and the path is printed symbolically, as a concrete run with clock values and delays, or
// written to a trace file.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/job.h"
#include "driver/model_checker.h"
#include "driver/options.h"
#include "driver/xml_trace_writer.h"
#include "runtime/exceptions.h"
#include "runtime/state_decorators.h"
#include "runtime/symbolic_state.h"
#include "statespace/path.h"
#include "support/exceptions.h"
#include "support/globals.h"
#include "support/printed_number.h"
#include "support/requested_file.h"

PathRef ModelChecker::makeTrace(SymbolicState* initial, const base::RefPtr<Trace>& trace, const ExpressionRef& goal)
{
    // A trace found on an over-approximation need not be a run of the model: its replay then
    // ends without a path (the report says so) rather than with an error.
    PathList stuck;
    PathList relaxed;
    return makePath(filterConfiguration.get(), initial, trace, goal, &stuck, &relaxed);
}

namespace {

// Gives a pooled state back when it goes out of scope.
struct PooledState
{
    SymbolicState* state;
    explicit PooledState(SymbolicState* state) : state(state) {}
    ~PooledState()
    {
        if (state != nullptr) {
            state->release();
        }
    }
    PooledState(const PooledState&) = delete;
    PooledState& operator=(const PooledState&) = delete;
};

// A text built in memory, so that a piece of a trace reaches standard error (which is not
// buffered) in one write. A failed allocation is thrown as from any other code: a string stream
// would otherwise swallow it and print a text cut short.
std::ostringstream traceText()
{
    std::ostringstream text;
    text.exceptions(std::ios::badbit);
    return text;
}

void printTransition(std::ostream& os, EdgeTuple transition)
{
    os << "\nTransitions:\n";
    for (Edge* const* e = transition; *e != nullptr; ++e) {
        os << "  ";
        (*e)->print(os, 0);
        os << "\n";
    }
}

void printConcreteState(SymbolicState* state, const dbm::valuation_t& v)
{
    System* system = state->getSystem();
    std::ostringstream os = traceText();
    os << "\nState:\n";
    state->printLocations(os, nullptr);
    os << "\n";
    for (uint32_t c = 1; c < v.size(); ++c) {
        // A point picked at a zero bound can be a negative zero.
        os << system->getClockVariable(c)->getName() << "=" << printedNumber(v[c]) << " ";
    }
    state->printVariables(os);
    os << "\n";
    std::cerr << os.view();
}

void printDelay(Path* step, dbm::valuation_t& v)
{
    if (step->delay > 0) {
        std::cerr << "\nDelay: " << printedNumber(step->delay) << "\n";
        letTimePass(step->state, v, step->delay);
        printConcreteState(step->state, v);
    }
}

// Keeps of the zones the part where the clock `tau` (which nothing resets) is least: the zones
// whose lower bound of it is least, a bound reached before one only approached, with the clock
// held at that bound where it is reached and below the next whole unit where it is not. The point
// picked there ends a run at the least time the zones allow or, where that time is only
// approached, close to it.
void keepLeastTime(dbm::fed_t& zones, uint32_t tau)
{
    if (zones.isEmpty() || tau >= zones.getDimension()) {
        return;
    }
    // The bound on 0 - tau: the larger it is, the smaller the lower bound of tau.
    dbm::bound_t least = (*zones.begin())(0, tau);
    for (const dbm::zone_t& zone : zones) {
        least = std::max(least, zone(0, tau));
    }
    dbm::fed_t kept(zones.getDimension());
    for (const dbm::zone_t& zone : zones) {
        if (zone(0, tau) == least) {
            kept.unionWithZone(zone);
        }
    }
    const int32_t time = -dbm::boundValue(least);
    kept.constrain(tau, 0, dbm::isStrict(least) ? dbm::boundLT(time + 1) : dbm::boundLE(time));
    zones = kept;
}

// The clock values at which the run ends, in the goal's zones within the final step: each zone's
// own point (its lowest), and of these the one that the least time in the final step reaches, the
// first such where several do. So a run ends where its goal first holds, whatever order the
// goal's zones come in: `x != 3`, `3 != x` and `!(x == 3)` hold at once at x = 0 alike.
dbm::valuation_t earliestGoalPoint(const dbm::fed_t& goal, SymbolicState* last)
{
    dbm::valuation_t v(goal.begin() != goal.end() ? (*goal.begin()).getDimension() : 1);
    if (goal.size() < 2) {
        goal.getValuation(v);
        return v;
    }
    // The delay is measured as the run's last step takes it: back from the point to where the
    // step's zone is entered.
    System* system = last->getSystem();
    dbm::valuation_t candidate = v;
    dbm::valuation_t back;
    double least = std::numeric_limits<double>::infinity();
    for (const dbm::zone_t& zone : goal) {
        zone.getValuation(candidate);
        back = candidate;
        const double delay = computeStepDelay(last, system, back, 0.5);
        if (delay < least) {
            least = delay;
            v = candidate;
        }
    }
    return v;
}

// Gives the path the delays of a run with clock values and returns the clock values at its start.
// With a goal the run ends where it holds; without one (the trace to a state in which the model
// failed) anywhere in the last step. A fastest trace ends at the least time its goal allows
// (close to it where that time is only approached) and, where the goal lets it, at once when its
// last transition is taken. Raises std::out_of_range when no run is found.
dbm::valuation_t makeConcreteRun(Path* last, const ExpressionRef& goal)
{
    PooledState copy(last->state->clone());
    if (goal && goal->evaluate(copy.state) == 0) {
        throw Bug("Last state of trace did not satisfy the property. Please report this.");
    }
    const bool fastest = tauClockNumber >= 0;
    if (fastest) {
        keepLeastTime(copy.state->zone, static_cast<uint32_t>(tauClockNumber));
    }
    dbm::valuation_t v = earliestGoalPoint(copy.state->zone, last->state);
    // The delays are first sought backwards from a point of the goal; where that gives no run of
    // the model (values at a later step that no choice at an earlier one leads to), they are
    // chosen forwards on the zones restricted to what leads to the goal, which finds one whenever
    // the path is a trace of the model. A fastest trace first tries the point as the one its last
    // transition leads to: a strict bound on the time would otherwise have a little time pass
    // after it.
    const dbm::valuation_t end = v;
    auto backwards = [&](bool enteredAtEnd) {
        v = end;
        try {
            last->makeConcrete(v, enteredAtEnd);
            return last->isConcreteRun(v, copy.state->zone);
        } catch (const std::out_of_range&) {
            return false;
        }
    };
    const bool run = (fastest && backwards(true)) || backwards(false);
    if (!run) {
        last->makeConcreteForwards(v, copy.state->zone);
        if (!last->isConcreteRun(v, copy.state->zone)) {
            throw std::out_of_range("Failed to generate trace");
        }
    }
    return v;
}

// The run: the delay spent in each step and the clock values after every delay and every
// transition, from the clock values v at the start. Stops before a step once `stopped` says so.
void printConcreteRun(Path* first, dbm::valuation_t v, const std::function<bool()>& stopped)
{
    printConcreteState(first->state, v);
    printDelay(first, v);
    for (Path* before = first, *step = first->next; step != nullptr && !stopped();
         before = step, step = step->next) {
        std::ostringstream transition = traceText();
        printTransition(transition, step->transition);
        std::cerr << transition.view();
        // The clock assignments of the transition, evaluated as the run takes it: once, on the
        // values of the state before it.
        applyClockUpdates(before->state, step->state, step->transition, v);
        printConcreteState(step->state, v);
        printDelay(step, v);
    }
}

// Each step is written as it is printed: the whole trace need not be held. Stops before a step
// once `stopped` says so.
void printSymbolicRun(Path* first, const std::function<bool()>& stopped)
{
    for (Path* step = first; step != nullptr && !stopped(); step = step->next) {
        std::ostringstream os = traceText();
        if (step != first) {
            printTransition(os, step->transition);
        }
        os << "\nState\n";
        step->state->describe(os, nullptr);
        std::cerr << os.view();
    }
}

} // namespace

void Job::printTrace()
{
    try {
        printTraceOfJob();
    } catch (const CannotEvaluateExpression&) {
        // The stored transitions cannot be taken again as the search took them: no trace is
        // better than one that is no run of the model.
        std::fputs("Cannot generate trace.\n", stdout);
    } catch (const std::out_of_range&) {
        // No clock values make the path a run.
        std::fputs("Cannot generate trace.\n", stdout);
    }
    std::fflush(stdout);
}

void Job::printTraceOfJob()
{
    ModelChecker& checker = *modelChecker();
    System* system = checker.system.get();
    if ((type >= 7 && type <= 10) || type == PROPERTY_SUPREMUM || type == PROPERTY_INFIMUM || system == nullptr) {
        std::fputs("Cannot generate trace.\n", stdout);
        return;
    }
    PooledState initial(system->makeInitialState());
    base::RefPtr<Trace> joined = concatTraces(trace, traceTail);
    // An aborted query's trace leads to the state in which the model failed: the formula is
    // neither shown to hold there nor evaluated again (that may be what failed).
    const bool failed = status == STATUS_ABORTED;
    ExpressionRef goal;
    if (!failed && (type == 0 || type == 1 || type == 2 || type == 3 || type == 5 || type == 6)) {
        goal = getExpression(0);
    }
    PathRef last = checker.makeTrace(initial.state, joined, goal);
    if (!last) {
        std::fputs("Cannot generate trace.\n", stdout);
        return;
    }
    const TraceOutputSettings& settings = traceOutputSettings;
    if (settings.preStable) {
        if (goal) {
            PooledState copy(last->state->clone());
            if (goal->evaluate(copy.state) == 0) {
                throw Bug("Goal state does not satisfy property");
            }
            dbm::fed_t past = copy.state->zone;
            past.down();
            dbm::fed_t& zone = last->state->zone;
            zone.intersectWith(past);
            if (zone.begin() != zone.end()) {
                const dbm::zone_t first = *zone.begin();
                zone.assignZone(first);
            }
        }
        last->stabilise();
    }
    Path* first = last->linkSteps();
    if (first->state->zone.isEmpty()) {
        std::fputs("Trace generation failed.\n", stderr);
        return;
    }
    const bool counterExample = !failed && (type == 0 || type == 3);

    if (settings.traceToFiles) {
        // The whole name, however long the prefix: a cut name would put the trace elsewhere.
        const std::string fileName = settings.traceFilePrefix + "-" + std::to_string(number + 1) + ".xtr";
        const char* const name = fileName.c_str();
        // Said once the file is written, or before the reason it is not: an interrupted write
        // leaves no file, and no word of one.
        const auto note = [&] {
            printNote(stderr, (counterExample ? "Writing counter example to " : "Writing example trace to ") +
                                  fileName + "\n");
        };
        RequestedFile out(fileName);
        if (out.open() == nullptr) {
            // The user asked for the file: say that it is not there rather than pass in silence.
            const int error = errno;
            note();
            std::fprintf(stderr, "Error opening %s: %s\n", name, std::strerror(error));
            return;
        }
        CFileOutput file(out);
        first->state->printNumeric(file, true);
        for (Path* step = first->next; step != nullptr && file; step = step->next) {
            if (printingInterrupted()) {
                break;
            }
            step->state->printNumeric(file, true);
            for (Edge* const* e = step->transition; *e != nullptr; ++e) {
                (*e)->writeTraceEntries(file);
            }
            file << ".\n";
        }
        if (file && !printingInterrupted()) {
            file << ".\n";
        }
        if (!finishInterruptibleReport()) {
            // A trace file cut short would pass for the whole trace: it is given up as `out` goes.
            return;
        }
        note();
        out.finish(true);
        return;
    }
    if (xmlTraceWanted) {
        const std::string name = xmlTracePrefix + std::to_string(xmlTraceCounter) + ".xml";
        RequestedFile out(name);
        const bool whole = writeXMLTrace(first, last.get(), first->state->getSystem(), out,
                                         [this] { return printingInterrupted(); });
        if (!finishInterruptibleReport()) {
            return;
        }
        if (whole && out.finish(true)) {
            printNote(stdout, "XMLTrace outputted to: " + name + "\n");
        } else {
            requestedOutputFailed = true;
        }
        ++xmlTraceCounter;
        return;
    }
    const bool symbolic = settings.symbolicTraces || type == 2 || type == 3 || type == 4 || type == PROPERTY_SCENARIO ||
                          (!goal && !failed);
    dbm::valuation_t start;
    if (!symbolic) {
        // Found before anything is printed: a run that cannot be made leaves no half trace.
        start = makeConcreteRun(last.get(), goal);
        first = last->linkSteps();
    }
    std::printf("%s\n", counterExample ? "Showing counter example." : "Showing example trace.");
    std::fflush(stdout);
    const auto stopped = [this] { return printingInterrupted(); };
    if (symbolic) {
        printSymbolicRun(first, stopped);
    } else {
        printConcreteRun(first, start, stopped);
    }
}
