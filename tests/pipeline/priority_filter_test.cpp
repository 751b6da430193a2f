/*
 * Sends states of small models through a transition stage and a priority stage, and checks which
 * transitions survive and under what condition. Without clocks a transition is either passed or
 * dropped; with clocks a lower one can survive on the part of the zone where no higher one is
 * enabled. A null item follows the transitions of each state. The recorder holds on to the states
 * it receives, so it has to release them before the pool is expected to be empty.
 */
#include "pipeline/priority_filter.h"

#include <gtest/gtest.h>

#include <vector>

#include "pipeline/keys.h"
#include "pipeline/transition_filter.h"
#include "successor_chain_fixture.h"
#include "testkit/model_builder.h"

using chaintest::Recorder;
using chaintest::tuple;
using chaintest::sync;
using testkit::EdgeSpec;
using testkit::ModelBuilder;

namespace {

// Transition stage -> priority stage -> recorder, for one System.
struct PriorityChain
{
    // Begins both stages at once, so the system's priorities must be set before a chain is
    // constructed.
    explicit PriorityChain(System& system)
    {
        transitions.setProperty(PROPERTY_SYSTEM, &system);
        priorities.setProperty(PROPERTY_SYSTEM, &system);
        transitions.connect(&priorities);
        priorities.connect(&out);
        transitions.begin();
        priorities.begin();
    }

    // Counts the closing items; one source state should give exactly one.
    size_t nullItems() const
    {
        size_t count = 0;
        for (const chaintest::Seen& seen : out.items) {
            count += seen.nullItem ? 1 : 0;
        }
        return count;
    }

    TransitionFilter transitions;
    PriorityFilter priorities;
    Recorder out;
};

}  // namespace

TEST(Priorities, WithoutClocksOnlyUnblockedTransitionsFire)
{
    // Levels P0 = 1, P1 = 0, P2 = 1; channel a outranks edges without synchronisation.
    ModelBuilder b;
    const int32_t a = b.channel("a");
    const int32_t bc = b.channel("b", false, true);
    Process* p0 = b.process("P0", {{"A"}, {"B"}});
    Process* p1 = b.process("P1", {{"A"}, {"B"}});
    Process* p2 = b.process("P2", {{"A"}, {"B"}});
    Process* p3 = b.process("P3", {{"A"}, {"B"}});
    Edge* tau0 = b.edge(p0, "A", "B");
    Edge* tau1 = b.edge(p1, "A", "B");
    Edge* tau2 = b.edge(p2, "A", "B");
    Edge* sendA = b.edge(p1, "A", "B", sync(a));
    // A negated channel number marks the receiving side, so this edge pairs with sendA.
    Edge* recvA = b.edge(p3, "A", "B", sync(-a));
    Edge* sendB = b.edge(p3, "A", "B", sync(bc));
    Edge* recvB = b.edge(p0, "A", "A", sync(-bc));
    base::RefPtr<System> system = b.finish();
    p0->priority = 1;
    p2->priority = 1;
    p3->priority = 0;

    struct Case
    {
        const char* name;
        bool fullOrder;
        bool channelAbove;  // a above the edges without synchronisation
        // A plain function pointer suffices because the lambda below captures nothing.
        SymbolicState* (*start)(System&);
        std::vector<std::vector<const Edge*>> expected;
    };
    auto all = [](System& s) { return s.makeInitialState(); };
    // In the first two cases tau0 and tau2 tie at level 1 and both stay, while tau1, the pair on a
    // (levels 0 and 0) and the broadcast are below them. The two modes therefore agree here.
    const Case cases[] = {
        // The top class by process level: the broadcast counts its sender's level 0 although its
        // receiver P0 has level 1.
        {"full order passes the top class", true, false, all, {tuple({tau0}), tuple({tau2})}},
        {"pairwise drops every transition below another", false, false, all, {tuple({tau0}), tuple({tau2})}},
        // Channel a outranks row 0 of the matrix whatever the levels; levels decide the rest.
        {"a channel above the default level", false, true, all, {tuple({sendA, recvA})}},
    };
    for (const Case& c : cases) {
        system->priorityOrderTotal = c.fullOrder;
        // Sized for the model's two channels before a ranking is added; both steps come before the
        // chain is built, as its constructor begins the stages.
        system->resizePriorityMatrix(2);
        if (c.channelAbove) {
            system->addChannelPriorities({a}, {0});
        }
        PriorityChain chain(*system);
        SymbolicState* source = c.start(*system);
        // The stage takes the state over: the test never releases source, yet the count of states
        // in use must return to zero.
        EXPECT_TRUE(chain.transitions.put(source));
        EXPECT_EQ(chain.out.transitions(), c.expected) << c.name;
        EXPECT_EQ(chain.nullItems(), 1u) << c.name;
        for (const chaintest::Seen& seen : chain.out.items) {
            // With no clocks there is no zone to split, so a surviving transition needs no
            // condition.
            EXPECT_FALSE(seen.hasCondition) << c.name;
        }
        chain.out.release();
        EXPECT_EQ(system->statesInUse(), 0u) << c.name;
        system->resizePriorityMatrix(0);
    }
    (void)tau1;
    (void)sendB;
    (void)recvB;
}

TEST(Priorities, WithClocksTheZoneIsCutWhereAHigherTransitionIsEnabled)
{
    // P0 (level 1) may move once x >= 3; P1 (level 0) may move always, but only where P0 cannot.
    ModelBuilder b;
    ClockVariable* x = b.clock("x");
    Process* p0 = b.process("P0", {{"A"}, {"B"}});
    Process* p1 = b.process("P1", {{"A"}, {"B"}});
    EdgeSpec late;
    // The false makes the bound non-strict: x >= 3 rather than x > 3.
    late.clockGuard = testkit::clockLower(x, false, 3);
    Edge* high = b.edge(p0, "A", "B", late);
    Edge* low = b.edge(p1, "A", "B");
    base::RefPtr<System> system = b.finish();
    p0->priority = 1;

    for (bool fullOrder : {false, true}) {
        system->priorityOrderTotal = fullOrder;
        PriorityChain chain(*system);
        SymbolicState* source = system->makeInitialState();
        // Letting time pass widens the zone from x = 0 to x >= 0, so it has points on both sides
        // of 3 and the lower transition is cut rather than dropped.
        source->delay();
        EXPECT_TRUE(chain.transitions.put(source));
        // The higher transition, the lower one and the closing null item, whichever order mode is
        // set.
        ASSERT_EQ(chain.out.items.size(), 3u) << fullOrder;
        const chaintest::Seen& first = chain.out.items[0];
        const chaintest::Seen& second = chain.out.items[1];
        EXPECT_EQ(first.transition, tuple({high}));
        EXPECT_FALSE(first.hasCondition);
        EXPECT_TRUE(first.state->zone.satisfies(1, 0, dbm::boundLE(10)));  // untouched: unbounded
        EXPECT_EQ(second.transition, tuple({low}));
        ASSERT_TRUE(second.hasCondition);
        // Cut to x < 3, and the condition says the same.
        EXPECT_TRUE(second.state->zone.satisfies(1, 0, dbm::boundLT(3)));
        // Index 0 is the reference clock, so this asks for 0 - x <= -3, that is x >= 3, and no
        // point of the cut zone may meet it.
        EXPECT_FALSE(second.state->zone.satisfies(0, 1, dbm::boundLE(-3)));
        // A fresh, uncut state is needed: evaluating the condition narrows the zone it is given,
        // and second.state would pass even if the condition did nothing.
        SymbolicState* probe = system->makeInitialState();
        probe->delay();
        EXPECT_NE(static_cast<Expression*>(second.condition.get())->evaluate(probe), 0);
        EXPECT_FALSE(probe->zone.satisfies(0, 1, dbm::boundLE(-3)));
        probe->release();
        EXPECT_TRUE(chain.out.items[2].nullItem);
        // Must follow the last use of first and second, whose states are given back here.
        chain.out.release();
        EXPECT_EQ(system->statesInUse(), 0u);
    }
}

TEST(Priorities, AStateWithoutTransitionsGivesOnlyTheNullItem)
{
    ModelBuilder b;
    b.process("P", {{"A"}});
    base::RefPtr<System> system = b.finish();
    PriorityChain chain(*system);
    EXPECT_TRUE(chain.transitions.put(system->makeInitialState()));
    ASSERT_EQ(chain.out.items.size(), 1u);
    EXPECT_TRUE(chain.out.items[0].nullItem);
    // No release by the recorder is needed first: the null item carries no state, so the chain
    // itself must have returned the source.
    EXPECT_EQ(system->statesInUse(), 0u);
}
