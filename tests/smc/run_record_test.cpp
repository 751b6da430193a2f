// Run records: run-length encoding and the replay as a printed trace.

#include <gtest/gtest.h>

#include <sstream>

#include "smc/run_record.h"
#include "smc_fixture.h"

namespace {

// P's edges form a loop: index 0 goes from A to B and increments n, index 1 goes back and resets
// x. The tests pick edges by these indices, so their order in the text matters.
const char* recordModel = "clock x; int n;\n"
                    "process P() { state A, B; init A; trans A -> B { assign n = n + 1; }, B -> A { assign x = 0; }; }\n"
                    "system P;";

TEST(RunRecord, EqualNeighboursShareOneItem)
{
    auto m = smctest::compile(recordModel);
    auto initial = m->initial();
    RunRecord record(initial.get());
    // No count is passed with this tuple, so the nullptr marks its end.
    Edge* forth[] = {m->process("P")->getEdges()[0].get(), nullptr};
    Edge* back[] = {m->process("P")->getEdges()[1].get(), nullptr};
    for (int k = 0; k < 20; ++k) {
        record.recordDelay(0.01);
    }
    // Differs from 0.01 only in the last digits a double holds, so it shows that delays merge on
    // exact equality, without a tolerance.
    record.recordDelay(0.010000000000000002);
    // Recording does not check that a run is possible: after the first of these P would be in B,
    // where this edge does not start.
    record.recordTransition(forth);
    record.recordTransition(forth);
    record.recordDelay(1);
    record.recordTransition(forth);
    record.recordTransition(back);
    // An infinite delay is recorded like a finite one and gets an item of its own.
    record.recordDelay(1.0 / 0.0);
    const std::vector<RunItem>& items = record.items();
    // The items are 20 delays of 0.01, the near-equal delay, forth twice, delay 1, forth, back and
    // the infinite delay.
    ASSERT_EQ(items.size(), 7u);
    EXPECT_TRUE(items[0].isDelay());
    EXPECT_EQ(items[0].repetitions(), 20u);
    EXPECT_EQ(items[1].repetitions(), 1u);  // not exactly the same delay
    EXPECT_FALSE(items[2].isDelay());
    EXPECT_EQ(items[2].repetitions(), 2u);
    ASSERT_EQ(items[2].edgeCount, 1u);
    EXPECT_EQ(record.edgesOf(items[2])[0], (RecordedEdge{0, 0, 0}));  // P's first edge
    EXPECT_EQ(items[4].repetitions(), 1u);  // a delay separates equal transitions
    // Repetitions count: 2 + 1 + 1 over three transition items.
    EXPECT_EQ(record.transitionCount(), 4);
}

TEST(RunRecord, ReplayWritesEveryStepAndOneStateBlockPerItem)
{
    auto m = smctest::compile(recordModel);
    auto initial = m->initial();
    RunRecord record(initial.get());
    Edge* forth[] = {m->process("P")->getEdges()[0].get(), nullptr};
    record.recordDelay(0.5);
    record.recordDelay(0.5);
    record.recordTransition(forth);
    std::ostringstream out;
    std::unique_ptr<ConsoleSerializer> serializer(ConsoleSerializer::create());
    printConcreteTrace(record, out, *serializer);
    // The initial state comes before any item. The two delays form one item, so both are printed
    // but only one state follows, with x = 0.5 + 0.5 = 1.
    EXPECT_EQ(out.str(), "state\n( P.A ) n=0 \n[ x=0 ]\n\n"
                         "delay 0.5\n\ndelay 0.5\n\n"
                         "state\n( P.A ) n=0 \n[ x=1 ]\n\n"
                         "transition\nP.A->P.B { 1, tau, n := n + 1 }\n\n"
                         "state\n( P.B ) n=1 \n[ x=1 ]\n\n");
    EXPECT_EQ(out.precision(), 32);  // the delay lines leave it so

    // Built from the same initial state after the replay above, so the n=0 and x=0 below also show
    // that replaying left that state unchanged.
    RunRecord empty(initial.get());
    std::ostringstream alone;
    printConcreteTrace(empty, alone, *serializer);
    EXPECT_EQ(alone.str(), "state\n( P.A ) n=0 \n[ x=0 ]\n\n");
}

}  // namespace
