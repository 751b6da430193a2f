/*
 * Drives single stages of the successor chain by hand, on small systems built in code, and checks
 * what they hand on and what they answer. A test makes a state, offers it with an interned
 * transition and reads the result from a recorder connected behind the stage. Ownership runs
 * through all of it: a stage that drops an item releases its state, while a state that reaches the
 * recorder stays in use until the recorder releases it. That is why the tests end by expecting no
 * state in use.
 */
#include "pipeline/successor_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/delay_filter.h"
#include "pipeline/exploration_filters.h"
#include "pipeline/keys.h"
#include "pipeline/transition_filter.h"
#include "runtime/clock_expression.h"
#include "runtime/exceptions.h"
#include "successor_chain_fixture.h"
#include "testkit/model_builder.h"

using chaintest::Recorder;
using chaintest::tuple;
using chaintest::sameZone;
using testkit::EdgeSpec;
using testkit::ModelBuilder;

namespace {

// Puts {state, transition} into the stage and returns its answer.
bool offer(pipeline::Sink<Successor>& stage, SymbolicState* state, EdgeTuple transition,
           const ExpressionRef& condition = nullptr)
{
    // The item lives only for the duration of the call, but the state in it changes hands: after
    // put() it belongs to the stage or to whatever stands behind it, so callers don't release it
    // even when the answer is false.
    Successor item;
    item.state = state;
    item.transition = transition;
    item.handle = condition;
    return stage.put(&item);
}

// The interned tuple of the edges.
EdgeTuple transitionOf(std::initializer_list<Edge*> edges)
{
    std::vector<Edge*> tuple(edges);
    // The closing null marks the end of the tuple, which readers such as the recorder rely on to
    // stop. The local vector is gone on return, so callers hold the interned tuple and not this
    // buffer.
    tuple.push_back(nullptr);
    return internEdgeTuple(tuple.data());
}

// A zone over the system's clocks holding exactly the points that satisfy the constraints.
dbm::fed_t zoneOf(const System& system, std::initializer_list<dbm::clock_constraint_t> constraints)
{
    dbm::fed_t zone(static_cast<uint32_t>(system.getClockCount()));
    // Starts from all points with non-negative clocks and cuts that down one constraint at a time.
    // Constraints can only remove points, so their order does not matter.
    zone.setInit();
    for (const dbm::clock_constraint_t& c : constraints) {
        zone.constrain(c.i, c.j, c.bound);
    }
    return zone;
}

dbm::clock_constraint_t upper(const ClockVariable* x, int32_t value)
{
    // Clock 0 is the reference and stands for zero, so this reads x - 0 <= value, the bound
    // included. As zoneOf() starts from non-negative clocks, upper(x, 0) leaves exactly x = 0.
    return {static_cast<uint32_t>(x->getClockNumber()), 0, dbm::boundLE(value)};
}

}  // namespace

TEST(SuccessorComputation, GuardsTargetsUpdatesAndTheZone)
{
    testkit::TwoProcessModel m = testkit::makeTwoProcessModel();
    SuccessorFilter stage;
    Recorder out;
    stage.connect(&out);

    SymbolicState* state = m.system->makeInitialState();
    // Both clocks start at 0, where the guard x >= 2 would fail; letting time pass first brings
    // points into the zone that meet it.
    state->delay();
    ASSERT_TRUE(offer(stage, state, transitionOf({m.send, m.receive})));
    ASSERT_EQ(out.items.size(), 1u);
    SymbolicState* next = out.items[0].state;
    EXPECT_EQ(next, state);  // computed in place
    EXPECT_EQ(next->getLocation(0), m.pB);
    EXPECT_EQ(next->getLocation(1), m.qB);
    EXPECT_EQ(m.n->getValue(next), 2);
    // x >= 2 held before both clocks were reset.
    EXPECT_TRUE(sameZone(next->zone, zoneOf(*m.system, {upper(m.x, 0), upper(m.y, 0)})));
    // The recorder still owns the successor, and it must go back before the count of states in use
    // is read below.
    out.release();

    // A null item ends a state's successors: answered, never handed on.
    EXPECT_TRUE(stage.put(nullptr));
    EXPECT_EQ(out.items.size(), 1u);
    EXPECT_EQ(m.system->statesInUse(), 0u);
}

TEST(SuccessorComputation, AFailingClockGuardDropsTheStateBeforeLaterGuards)
{
    ModelBuilder b;
    ClockVariable* x = b.clock("x");
    const int32_t c = b.channel("c");
    Process* p = b.process("P", {{"A"}, {"B"}});
    Process* q = b.process("Q", {{"A"}, {"B"}});
    EdgeSpec send;
    send.sync = c;
    send.clockGuard = testkit::clockLower(x, false, 2);
    Edge* sender = b.edge(p, "A", "B", send);
    EdgeSpec receive;
    receive.sync = -c;
    // The probe counts how often it is evaluated. It sits on the receiver, whose guard comes after
    // the sender's in the tuple, so a count of zero shows that the stage stopped as soon as the
    // first guard had emptied the zone.
    auto* probe = new testkit::Probe(1);
    receive.clockGuard = ExpressionRef(probe);
    Edge* receiver = b.edge(q, "A", "B", receive);
    base::RefPtr<System> system = b.finish();

    SuccessorFilter stage;
    Recorder out;
    stage.connect(&out);
    // The initial zone has x = 0, below the sender's guard.
    EXPECT_FALSE(offer(stage, system->makeInitialState(), transitionOf({sender, receiver})));
    EXPECT_TRUE(out.items.empty());
    EXPECT_EQ(probe->evaluations, 0);
    EXPECT_EQ(system->statesInUse(), 0u);

    // An update that cannot be evaluated releases the state too.
    ModelBuilder b2;
    StateVariable* n = b2.variable("n", 0, 1, 1);
    Process* r = b2.process("R", {{"A"}, {"B"}});
    EdgeSpec overflow;
    // The value 5 lies outside the range 0 to 1 given to n, which makes the update fail while the
    // successor is being computed.
    overflow.update = testkit::assign(n, 5);
    Edge* bad = b2.edge(r, "A", "B", overflow);
    base::RefPtr<System> system2 = b2.finish();
    // The state is created in the argument list, so once the exception has left the stage nobody
    // here holds a pointer to give it back with.
    EXPECT_THROW(offer(stage, system2->makeInitialState(), transitionOf({bad})), CannotEvaluateExpression);
    EXPECT_EQ(system2->statesInUse(), 0u);
}

TEST(SuccessorComputation, StoreMarkPerSpaceOptimisationLevel)
{
    // A -> C (committed) -> A closes a cycle at A, the initial location, which makes A a loop
    // entry; A -> D leads out of the cycle into an ordinary location.
    ModelBuilder b;
    Process* p = b.process("P", {{"A"}, {"C", nullptr, "", true}, {"D"}});
    Edge* toCommitted = b.edge(p, "A", "C");
    Edge* backToLoopEntry = b.edge(p, "C", "A");
    Edge* toOrdinary = b.edge(p, "A", "D");
    base::RefPtr<System> system = b.finish();
    // The cases below depend on this: if A were no loop entry, the edge from C back to A would be
    // judged like the one to D.
    ASSERT_TRUE(b.location(p, "A")->isLoopEntry());

    struct Case
    {
        const char* name;
        int level;
        Edge* edge;
        int32_t mark;
    };
    const Case cases[] = {
        {"none keeps everything", 0, toCommitted, 1},
        // Extreme may not forget every state: a search round a cycle would never end.
        {"extreme keeps a loop entry", 3, backToLoopEntry, 1},
        {"extreme skips a state outside loops", 3, toOrdinary, 0},
        {"conservative skips a committed state", 1, toCommitted, 0},
        {"conservative keeps an ordinary state", 1, toOrdinary, 1},
        {"conservative keeps a state entering a loop", 1, backToLoopEntry, 1},
        {"aggressive skips a state outside loops", 2, toOrdinary, 0},
        {"aggressive keeps a loop entry", 2, backToLoopEntry, 1},
        {"an unknown level is aggressive", 7, toOrdinary, 0},
    };
    for (const Case& c : cases) {
        SuccessorFilter stage;
        int level = c.level;
        // The property is passed by address, so the level is kept in a local that is still alive
        // when the state is offered.
        stage.setProperty(PROPERTY_SPACEOPT, &level);
        Recorder out;
        stage.connect(&out);
        SymbolicState* state = system->makeInitialState();
        // The edge is taken from its own source, which is C for the edge back to the loop entry
        // and A for the other two.
        state->setLocation(0, c.edge->source);
        ASSERT_TRUE(offer(stage, state, transitionOf({c.edge}))) << c.name;
        EXPECT_EQ(out.items.at(0).state->storeMark, c.mark) << c.name;
    }
    EXPECT_EQ(system->statesInUse(), 0u);
}

TEST(SuccessorComputation, BlockingConditionsAndTheTransitionFilterOfReplays)
{
    testkit::TwoProcessModel m = testkit::makeTwoProcessModel();
    EdgeTuple pair = transitionOf({m.send, m.receive});

    BlockingSuccessorFilter blocking;
    Recorder out;
    blocking.connect(&out);
    // A condition that leaves nothing of the zone drops the item, and its state goes back.
    SymbolicState* state = m.system->makeInitialState();
    // The initial zone has x = 0 and the condition asks for x >= 1, so the intersection is empty.
    EXPECT_FALSE(offer(blocking, state, pair, testkit::clockLower(m.x, false, 1)));
    EXPECT_TRUE(out.items.empty());
    EXPECT_EQ(m.system->statesInUse(), 0u);
    // One that holds in part of it cuts the zone before the successor is computed.
    state = m.system->makeInitialState();
    state->delay();
    // After the delay x and y have grown together from 0. Cutting at y <= 4 leaves x between 0 and
    // 4, and the part from 2 to 4 still meets the sender's guard, so a successor exists.
    EXPECT_TRUE(offer(blocking, state, pair, testkit::clockUpper(m.y, false, 4)));
    ASSERT_EQ(out.items.size(), 1u);
    EXPECT_EQ(m.n->getValue(out.items[0].state), 2);
    out.release();
    EXPECT_TRUE(blocking.put(nullptr));

    FilterSuccessorByTransition byTransition;
    Recorder replayed;
    byTransition.connect(&replayed);
    byTransition.setTransition(pair);
    // Unlike the successor stages, which answer true to a null item, this one answers false.
    EXPECT_FALSE(byTransition.put(nullptr));
    // Order counts: the same two edges the other way round form a different transition, and so
    // does one edge of the pair alone. Both states are released by the stage.
    EXPECT_FALSE(offer(byTransition, m.system->makeInitialState(), transitionOf({m.receive, m.send})));
    EXPECT_FALSE(offer(byTransition, m.system->makeInitialState(), transitionOf({m.send})));
    EXPECT_TRUE(replayed.items.empty());
    EXPECT_TRUE(offer(byTransition, m.system->makeInitialState(), pair));
    EXPECT_EQ(replayed.items.size(), 1u);
    replayed.release();
    EXPECT_EQ(m.system->statesInUse(), 0u);
}

TEST(Delay, UrgencyCommittedLocationsAndInvariants)
{
    // P: A { x <= 5 } and a committed C; Q idle; R sends and S receives on an urgent channel u
    // when n is 1.
    ModelBuilder b;
    ClockVariable* x = b.clock("x");
    StateVariable* n = b.variable("n", 0, 3, 0);
    const int32_t u = b.channel("u", true);
    // The invariant of E is strict, x < 0, which no clock value can meet; it is there to empty the
    // zone.
    Process* p = b.process("P", {{"A", testkit::clockUpper(x, false, 5), "x <= 5"},
                                 {"C", nullptr, "", true},
                                 {"E", testkit::clockUpper(x, true, 0), "x < 0"}});
    Process* r = b.process("R", {{"A"}, {"B"}});
    Process* s = b.process("S", {{"A"}, {"B"}});
    EdgeSpec send;
    send.sync = u;
    // This guard makes n the switch for urgency: with n = 0 the synchronisation on u is disabled
    // and time may pass, with n = 1 it is enabled and time stands still.
    send.guard = testkit::compare(n, testkit::Relation::Equal, 1);
    b.edge(r, "A", "B", send);
    EdgeSpec receive;
    receive.sync = -u;
    b.edge(s, "A", "B", receive);
    base::RefPtr<System> system = b.finish();

    const dbm::fed_t zero = zoneOf(*system, {upper(x, 0)});
    struct Case
    {
        const char* name;
        const char* location;
        int32_t n;
        bool kept;
        // Compared only when the state is kept; in the dropped case the value merely fills the
        // field.
        dbm::fed_t zone;
    };
    const Case cases[] = {
        {"time passes up to the invariant", "A", 0, true, zoneOf(*system, {upper(x, 5)})},
        {"a committed location holds time", "C", 0, true, zero},
        {"an enabled urgent synchronisation holds time", "A", 1, true, zero},
        {"an invariant that nothing meets drops the state", "E", 0, false, zero},
    };
    for (const Case& c : cases) {
        // Stage and recorder are new for each case, so the item count starts at zero, and the
        // recorder's destructor gives the state back when the round ends.
        DelayFilter stage;
        Recorder out;
        stage.connect(&out);
        SymbolicState* state = system->makeInitialState();
        state->setLocation(0, b.location(p, c.location));
        n->setValue(state, c.n);
        EXPECT_EQ(offer(stage, state, emptyEdgeTuple()), c.kept) << c.name;
        if (c.kept) {
            ASSERT_EQ(out.items.size(), 1u) << c.name;
            EXPECT_TRUE(sameZone(out.items[0].state->zone, c.zone)) << c.name;
        } else {
            EXPECT_TRUE(out.items.empty()) << c.name;
        }
    }
    EXPECT_EQ(system->statesInUse(), 0u);
}

TEST(LazyCopy, EveryTransitionGetsAStateTheLastOneTheSourceItself)
{
    ModelBuilder b;
    Process* p = b.process("P", {{"A"}, {"B"}});
    Edge* e1 = b.edge(p, "A", "B");
    Edge* e2 = b.edge(p, "A", "A");
    Edge* e3 = b.edge(p, "A", "B");
    base::RefPtr<System> system = b.finish();

    TransitionFilter transitions;
    LazyCopyFilter copies;
    Recorder out;
    transitions.setProperty(PROPERTY_SYSTEM, system.get());
    transitions.connect(&copies);
    copies.connect(&out);
    // The stage gets its system and the chain is connected before begin(), and begin() comes
    // before the first state.
    transitions.begin();

    SymbolicState* source = system->makeInitialState();
    EXPECT_TRUE(transitions.put(source));
    // Three transitions and the closing null item.
    ASSERT_EQ(out.items.size(), 4u);
    EXPECT_EQ(out.items[0].transition, tuple({e1}));
    EXPECT_EQ(out.items[1].transition, tuple({e2}));
    EXPECT_EQ(out.items[2].transition, tuple({e3}));
    EXPECT_TRUE(out.items[3].nullItem);
    EXPECT_NE(out.items[0].state, source);
    EXPECT_NE(out.items[1].state, source);
    EXPECT_NE(out.items[0].state, out.items[1].state);
    // Three transitions therefore cost two new states: the source can be given away with the last
    // one because nothing needs it afterwards.
    EXPECT_EQ(out.items[2].state, source);
    out.release();
    // release() gives the states back but leaves the records, which would spoil the check for
    // emptiness below.
    out.items.clear();

    // A state without transitions is given back; nothing, not even the null item, is handed on.
    SymbolicState* stuck = system->makeInitialState();
    // All three edges leave A, so in B the process has nothing to take.
    stuck->setLocation(0, b.location(p, "B"));
    EXPECT_TRUE(transitions.put(stuck));
    EXPECT_TRUE(out.items.empty());
    EXPECT_EQ(system->statesInUse(), 0u);
}
