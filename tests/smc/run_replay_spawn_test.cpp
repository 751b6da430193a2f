// The replay of a recorded run that spawns processes, on a pool compiled in another order than
// the run's (as when another process of a distributed check made the run): the record names each
// spawned process by its template and its place among the live processes, and the replay finds
// there the process its own spawn gave.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/system.h"
#include "smc/run_record.h"
#include "smc/run_start.h"
#include "smc_fixture.h"

namespace {

// W(1) ends, W(2) stays. The argument sizes an array, so W(1) and W(2) need processes of their
// own; the first edge of P spawns W(2) alone, which lets a run compile W(2)'s process first.
const char* pooledModel = "dynamic W(const int n);\n"
                          "process W(const int n) { int a[n]; state A, B; init A;\n"
                          "  trans A -> B { guard n == 1; assign exit(); }, A -> B { guard n == 2; }; }\n"
                          "process P() { state S0, S1; init S0;\n"
                          "  trans S0 -> S1 { assign spawn W(2); }, S0 -> S1 { assign spawn W(1), spawn W(2); }; }\n"
                          "system P;";

// W(1) ends, W(2) stays; one process can stand for either argument.
const char* spawnModel = "dynamic W(int n);\n"
                    "process W(int n) { state A, B; init A;\n"
                    "  trans A -> B { guard n == 1; assign exit(); }, A -> B { guard n == 2; }; }\n"
                    "process P() { state S0, S1; init S0; trans S0 -> S1 { assign spawn W(1), spawn W(2); }; }\n"
                    "system P;";

// The live process of that name.
Process* liveProcess(ConcreteState& state, const std::string& name)
{
    for (const base::RefPtr<Process>& process : state.getSystem()->getDynamicProcesses()) {
        if (process->getName() == name && state.getLocation(static_cast<uint32_t>(process->getNumber())) != nullptr) {
            return process.get();
        }
    }
    ADD_FAILURE() << "no live " << name;
    return nullptr;
}

// Takes the edge as the transition step does: recorded before its updates.
void take(ConcreteState& state, Edge* edge, RunRecord* record)
{
    Edge* tuple[] = {edge, nullptr};
    if (record != nullptr) {
        record->recordTransition(tuple);
    }
    state.setLocation(static_cast<uint32_t>(edge->getProcess()->getNumber()), edge->target);
    state.getSystem()->applyUpdates(&state, tuple);
}

TEST(RunReplay, ASpawnedProcessIsFoundWhereTheRunHadItWhateverProcessTheRunsSpawnTook)
{
    auto m = smctest::compile(pooledModel);
    auto initial = m->initial();
    Edge* spawnTwo = m->process("P")->getEdges()[0].get();
    Edge* spawnBoth = m->process("P")->getEdges()[1].get();
    RunStart start;
    start.prepare(m->system.get());

    // A first run compiles W(2)'s process before W(1)'s.
    {
        const std::unique_ptr<ConcreteState> state(start.startRun(*initial));
        take(*state, spawnTwo, nullptr);
    }
    // The recorded run: its W(1) is the process compiled second.
    const std::unique_ptr<ConcreteState> state(start.startRun(*initial));
    RunRecord record(initial.get());
    take(*state, spawnBoth, &record);
    const int32_t firstSpawned = liveProcess(*state, "W(1)")->getNumber();
    ASSERT_GT(firstSpawned, liveProcess(*state, "W(2)")->getNumber());
    take(*state, liveProcess(*state, "W(1)")->getEdges()[0].get(), &record);
    // W(2) took the place of W(1), which ended.
    take(*state, liveProcess(*state, "W(2)")->getEdges()[1].get(), &record);

    const std::vector<RunItem>& items = record.items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(record.edgesOf(items[0])[0], (RecordedEdge{0, 0, 1}));
    EXPECT_EQ(record.edgesOf(items[1])[0], (RecordedEdge{-1, 0, 0}));
    EXPECT_EQ(record.edgesOf(items[2])[0], (RecordedEdge{-1, 0, 1}));

    // A state lists the live processes in the order of their numbers.
    const auto expected = [](const char* spawned) {
        return std::string("state\n( P.S0 ) \n[ ]\n\n"
                           "transition\nP.S0->P.S1 { 1, tau, spawn W(1), spawn W(2) }\n\n"
                           "state\n( P.S1 ") +
               spawned +
               " ) \n[ ]\n\n"
               "transition\nW(1).A->W(1).B { n == 1, tau, exit() }\n\n"
               "state\n( P.S1 W(2).A ) \n[ ]\n\n"
               "transition\nW(2).A->W(2).B { n == 2, tau, 1 }\n\n"
               "state\n( P.S1 W(2).B ) \n[ ]\n\n";
    };
    std::unique_ptr<ConsoleSerializer> serializer(ConsoleSerializer::create());
    {
        std::ostringstream out;
        printConcreteTrace(record, out, *serializer);
        EXPECT_EQ(out.str(), expected("W(2).A W(1).A")) << "replayed on the pool the run used";
    }

    // The same record on a model compiled afresh, where W(1)'s process is the first compiled.
    auto other = smctest::compile(pooledModel);
    auto otherInitial = other->initial();
    RunRecord moved(otherInitial.get());
    for (const RunItem& item : items) {
        moved.recordTransition(record.edgesOf(item), item.edgeCount);
    }
    std::ostringstream out;
    printConcreteTrace(moved, out, *serializer);
    EXPECT_EQ(out.str(), expected("W(1).A W(2).A")) << "replayed on a pool compiled in another order";
}

TEST(RunReplay, ARecordThatNamesAnEdgeTheReplayDoesNotHaveIsAnInternalError)
{
    auto m = smctest::compile(spawnModel);
    auto initial = m->initial();
    std::unique_ptr<ConsoleSerializer> serializer(ConsoleSerializer::create());
    struct Case
    {
        const char* name;
        std::vector<RecordedEdge> transitions;
    };
    const Case cases[] = {
        {"a process of W before any spawn", {{-1, 0, 0}}},
        {"a place no process of W is live at", {{0, 0, 0}, {-1, 2, 0}}},
        {"a dynamic template the model lacks", {{-2, 0, 0}}},
        {"a static process the model lacks", {{1, 0, 0}}},
        {"an edge P lacks", {{0, 0, 1}}},
        {"an edge from a location P has left", {{0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        RunRecord record(initial.get());
        for (const RecordedEdge& part : c.transitions) {
            record.recordTransition(&part, 1);
        }
        std::ostringstream out;
        EXPECT_THROW(printConcreteTrace(record, out, *serializer), Bug) << c.name;
    }
}

}  // namespace
