#include "smc/run_record.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <vector>

#include "runtime/concrete_state.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "smc/clock_rates.h"
#include "smc/run_start.h"
#include "smc/simu_error.h"
#include "support/exceptions.h"
#include "support/printed_number.h"

namespace {
// Room for this many items before the record grows (a record is used again for later runs, and
// keeps what room it grew to).
constexpr size_t reservedItems = 4096;
}  // namespace

RunRecord::RunRecord(ConcreteState* initial) : initial(initial)
{
    list.reserve(reservedItems);
    edges.reserve(reservedItems);
}

RunRecord::~RunRecord() = default;

void RunRecord::recordDelay(double d)
{
    if (!list.empty()) {
        RunItem& item = list.back();
        if (item.isDelay() && item.delay == d && item.repetitions() < RunItem::maxRepetitions) {
            ++item.count;
            return;
        }
    }
    RunItem item;
    item.count = RunItem::delayBit | 1;
    item.delay = d;
    list.push_back(item);
}

void RunRecord::recordTransition(EdgeTuple transition)
{
    scratch.clear();
    for (EdgeTuple e = transition; *e != nullptr; ++e) {
        const Process* process = (*e)->getProcess();
        const int32_t dynamicTemplate = process->dynamicTemplateIndex;
        if (dynamicTemplate >= 0) {
            scratch.push_back({-1 - dynamicTemplate, process->poolSlot, (*e)->getIndexInProcess()});
        } else {
            scratch.push_back({process->getNumber(), 0, (*e)->getIndexInProcess()});
        }
    }
    recordTransition(scratch.data(), static_cast<uint32_t>(scratch.size()));
}

void RunRecord::recordTransition(const RecordedEdge* parts, uint32_t count)
{
    ++transitions;
    if (!list.empty()) {
        RunItem& item = list.back();
        if (!item.isDelay() && item.edgeCount == count && std::equal(parts, parts + count, edgesOf(item)) &&
            item.repetitions() < RunItem::maxRepetitions) {
            ++item.count;
            return;
        }
    }
    RunItem item;
    item.count = 1;
    item.firstEdge = edges.size();
    item.edgeCount = count;
    edges.insert(edges.end(), parts, parts + count);
    list.push_back(item);
}

void RunRecord::setFinalState(const ConcreteState& state)
{
    last = std::make_unique<ConcreteState>(state);
}

void RunRecord::clear()
{
    transitions = 0;
    last.reset();
    list.clear();
    edges.clear();
    draws.clear();
    meetings.clear();
    grid = 0.0;
}

void ConsoleSerializer::writeState(std::ostream& os, ConcreteState* state)
{
    os << "state\n";
    state->getSystem()->printState(state, os, nullptr);
    writeClockValuation(os, state);
    os << "\n\n";
}

void ConsoleSerializer::writeDelay(std::ostream& os, double delay)
{
    os.precision(32);
    os << "delay " << printedNumber(delay) << "\n\n";
}

void ConsoleSerializer::writeTransition(std::ostream& os, EdgeTuple transition)
{
    os << "transition\n";
    printEdgeTuple(os, transition);
    os << "\n";
}

namespace {

// The edge of the replay that a recorded part names: that of the static process, or that of the
// process the replay has at the recorded place among the live processes of the template. It
// must leave the location its process is in.
Edge* replayedEdge(ConcreteState& state, const RecordedEdge& part)
{
    const System* system = state.getSystem();
    int64_t number = part.process;
    if (part.process < 0) {
        const auto dynamicTemplate = static_cast<size_t>(-1 - int64_t{part.process});
        const SpawnTable* table = state.spawnTable;
        const SpawnRecord* record =
            table != nullptr && dynamicTemplate < table->size() ? &(*table)[dynamicTemplate] : nullptr;
        number = record != nullptr && part.slot >= 0 && part.slot < record->liveCount &&
                         static_cast<size_t>(part.slot) < record->liveNumbers.size()
                     ? record->liveNumbers[static_cast<size_t>(part.slot)]
                     : -1;
    } else if (static_cast<size_t>(number) >= system->getProcessCount()) {
        number = -1;
    }
    Edge* edge = nullptr;
    if (number >= 0 && static_cast<size_t>(number) < state.getSlotCount()) {
        const Process::EdgeList& edges = system->getProcess(static_cast<size_t>(number))->getEdges();
        if (part.edge >= 0 && static_cast<size_t>(part.edge) < edges.size()) {
            edge = edges[static_cast<size_t>(part.edge)].get();
        }
    }
    if (edge == nullptr || state.getLocation(static_cast<uint32_t>(number)) != edge->source) {
        throw Bug("The replay of a kept run departs from the run");
    }
    return edge;
}

}  // namespace

void printConcreteTrace(const RunRecord& record, std::ostream& os, ConcreteTraceSerializer& serializer)
{
    // The run started from a copy of the initial state with room for the spawnable processes and
    // an empty table of spawned ones; so does the replay, with a table of its own.
    RunStart start;
    start.prepare(record.getInitial()->getSystem());
    const std::unique_ptr<ConcreteState> copy(start.startRun(*record.getInitial()));
    ConcreteState& state = *copy;
    System* system = state.getSystem();
    std::vector<double> rates;
    std::vector<Edge*> transition;
    DrawJournal draws;
    draws.replayed = &record.draws;
    // The transitions taken so far, and the next place where the run settled its exact moment.
    int64_t taken = 0;
    size_t meeting = 0;
    // The fine steps of the replay end where those of the run did.
    FineSteps steps;
    steps.grid = record.grid;
    serializer.writeState(os, &state);
    for (const RunItem& item : record.items()) {
        const uint64_t n = item.repetitions();
        if (item.isDelay()) {
            for (uint64_t k = 0; k < n; ++k) {
                serializer.writeDelay(os, item.delay);
                const DrawJournalScope scope(state, &draws);
                computeClockRates(&state, rates);
                advanceClocks(&state, rates.data(), item.delay, &steps);
            }
            serializer.writeState(os, &state);
            continue;
        }
        const RecordedEdge* parts = record.edgesOf(item);
        for (uint64_t k = 0; k < n; ++k) {
            transition.clear();
            for (uint32_t i = 0; i < item.edgeCount; ++i) {
                transition.push_back(replayedEdge(state, parts[i]));
            }
            transition.push_back(nullptr);
            serializer.writeTransition(os, transition.data());
            ++taken;
            if (meeting < record.meetings.size() && record.meetings[meeting].transition == taken) {
                const RunRecord::Meeting& at = record.meetings[meeting++];
                state.getClocks().timeLo = at.offset;
                if (at.exact) {
                    state.exactClocks().moment = *at.exact;
                } else if (state.getClocks().exact != nullptr) {
                    state.getClocks().exact->moment.reset();
                }
            } else {
                // Taken at its double moment.
                state.getClocks().timeLo = 0.0;
                if (state.getClocks().exact != nullptr) {
                    state.getClocks().exact->moment.reset();
                }
            }
            for (EdgeTuple e = transition.data(); *e != nullptr; ++e) {
                state.setLocation(static_cast<uint32_t>((*e)->getProcess()->getNumber()), (*e)->target);
            }
            {
                const DrawJournalScope scope(state, &draws);
                system->applyUpdates(&state, transition.data());
            }
            if (system->hasClockRates && !system->clockRatesMayDraw) {
                // As the run's delay step enters the state (ConcreteDelay::enter): its clocks start
                // their new lines before the next transition at this moment.
                computeClockRates(&state, rates);
            }
        }
        serializer.writeState(os, &state);
    }
}
