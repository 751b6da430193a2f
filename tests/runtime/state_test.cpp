// Discrete, symbolic and concrete states: urgency tests, the state pool, comparison, delay and text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/clock_advance.h"
#include "runtime/concrete_state.h"
#include "runtime/exceptions.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "support/globals.h"
#include "testkit/expressions.h"
#include "testkit/model_builder.h"

using dbm::boundLE;
using dbm::boundLT;
using testkit::EdgeSpec;
using testkit::ModelBuilder;
using testkit::Probe;
using testkit::TwoProcessModel;

// ---- Urgency tests ------------------------------------------------------------------------------

namespace {
// P sends and Q receives on channel c; both guards are probes the test can inspect.
struct UrgencyModel
{
    // Destroyed last of the members shown here, since the fields below are torn down first.
    base::RefPtr<System> system;
    // The struct keeps its own reference to each probe beside the one handed to the edge, so a
    // test can change a guard's value after the system is built and read its evaluation count
    // afterwards.
    base::RefPtr<Probe> sendGuard{new Probe(1)};
    base::RefPtr<Probe> receiveGuard{new Probe(1)};
    // Plain pointers to edges built by the model builder, kept so that a test can alter an edge
    // once the system is finished.
    Edge* send;
    Edge* receive;

    UrgencyModel(bool urgent, bool broadcast, bool guardsFail = false)
    {
        sendGuard->fails = guardsFail;
        receiveGuard->fails = guardsFail;
        ModelBuilder b;
        const int32_t c = b.channel("c", urgent, broadcast);
        Process* p = b.process("P", {{"A"}, {"B"}});
        Process* q = b.process("Q", {{"A"}, {"B"}});
        EdgeSpec s;
        s.sync = c;
        s.guard = ExpressionRef(sendGuard.get());
        send = b.edge(p, "A", "B", s);
        EdgeSpec r;
        // Sender and receiver share one channel number with opposite signs, so the two
        // synchronisation values of a matching pair add up to 0.
        r.sync = -c;
        r.guard = ExpressionRef(receiveGuard.get());
        receive = b.edge(q, "A", "B", r);
        system = b.finish();
    }
};

// Each call takes a fresh initial state, so a probe value, group or synchronisation changed
// between two calls is seen by the next one. The answer is copied out before the state goes back
// to the pool. The defaults, group -1 and no mask, leave no process out.
bool urgentSync(System& system, int32_t group = -1, const uint8_t* mask = nullptr)
{
    SymbolicState* state = system.makeInitialState();
    const bool result = state->hasEnabledUrgentSync(group, mask);
    state->release();
    return result;
}
}  // namespace

TEST(UrgencyTests, WithoutUrgentChannelsNoGuardIsEvaluated)
{
    // Both guards are set to fail, yet the query has to come back with a plain false. The counters
    // then prove that it stopped before looking at the guards.
    UrgencyModel m(false, false, true);
    EXPECT_FALSE(urgentSync(*m.system));
    EXPECT_EQ(m.sendGuard->evaluations, 0);
    EXPECT_EQ(m.receiveGuard->evaluations, 0);
}

TEST(UrgencyTests, UrgentBinaryChannelNeedsBothGuards)
{
    struct Case
    {
        const char* name;
        int32_t send;
        int32_t receive;
        bool enabled;
    };
    for (const Case& c : std::vector<Case>{{"both hold", 1, 1, true},
                                           {"sender's guard fails", 0, 1, false},
                                           {"receiver's guard fails", 1, 0, false}}) {
        UrgencyModel m(true, false);
        m.sendGuard->value = c.send;
        m.receiveGuard->value = c.receive;
        EXPECT_EQ(urgentSync(*m.system), c.enabled) << c.name;
    }

    // The receiver's synchronisation must be the negation of the sender's.
    UrgencyModel m(true, false);
    // Both guards still hold here and the receiver keeps its channel list, so the value -2, which
    // does not cancel the sender's number, is all that prevents the pair.
    m.receive->setSync(testkit::constant(-2), m.receive->getChannels());
    EXPECT_FALSE(urgentSync(*m.system));

    // Processes left out by the mask or the group take no part.
    UrgencyModel selected(true, false);
    // The mask has one byte per process in process order. With {1, 0} the sender P stays and the
    // receiver Q drops out, so no pair is left.
    const uint8_t onlyP[2] = {1, 0};
    EXPECT_FALSE(urgentSync(*selected.system, -1, onlyP));
    // Q moves to group 4, so a query for group 0 loses the receiver. The query for -1 right after
    // finds the pair again, which shows that -1 ignores groups.
    selected.system->getProcesses()[1]->group = 4;
    EXPECT_FALSE(urgentSync(*selected.system, 0, nullptr));
    EXPECT_TRUE(urgentSync(*selected.system, -1, nullptr));
}

TEST(UrgencyTests, UrgentBroadcastSenderNeedsNoReceiver)
{
    // The receiver's guard is turned off first and the answer stays true. Turning off the sender's
    // guard then makes it false, so on a broadcast channel the sender's guard alone decides.
    UrgencyModel m(true, true);
    m.receiveGuard->value = 0;
    EXPECT_TRUE(urgentSync(*m.system));
    m.sendGuard->value = 0;
    EXPECT_FALSE(urgentSync(*m.system));
}

TEST(UrgencyTests, EdgesOfOneProcessNeverSynchroniseWithEachOther)
{
    // Both edges leave A of the same process with opposite signs and neither is given a guard, so
    // belonging to one process is what keeps them from forming a pair.
    ModelBuilder b;
    const int32_t c = b.channel("c", true, false);
    Process* p = b.process("P", {{"A"}, {"B"}});
    EdgeSpec s;
    s.sync = c;
    b.edge(p, "A", "B", s);
    EdgeSpec r;
    r.sync = -c;
    b.edge(p, "A", "B", r);
    base::RefPtr<System> system = b.finish();
    EXPECT_FALSE(urgentSync(*system));
}

TEST(UrgencyTests, UrgentAndCommittedLocations)
{
    ModelBuilder b;
    // Of the two flags that end a location's description, the first makes it committed and the
    // second urgent: U is urgent, C is committed.
    Process* p = b.process("P", {{"A"}, {"U", nullptr, "", false, true}});
    b.process("Q", {{"A"}, {"C", nullptr, "", true, false}});
    base::RefPtr<System> system = b.finish();
    ConcreteState state(system.get());
    // A state made directly from the system has no locations yet, so the urgency query below must
    // pass over null entries instead of reading them.
    EXPECT_EQ(state.getLocation(0), nullptr);
    EXPECT_EQ(state.getVariables(), state.getIntegerArray().values);
    EXPECT_FALSE(state.hasUrgentOrCommittedLocation(nullptr));

    state.setLocation(0, p->getLocation(0));
    state.setLocation(1, b.location(system->getProcesses()[1].get(), "C"));
    // The queries are overloaded: an integer selects a group, with -1 for all groups, and a
    // pointer is a mask. Passing nullptr therefore picks the mask form with no mask.
    EXPECT_TRUE(state.hasUrgentOrCommittedLocation(-1));
    EXPECT_TRUE(state.hasCommittedLocation(-1));
    const uint8_t onlyP[2] = {1, 0};
    // Q stands in the committed location but is masked out, and P stands in A, which is neither
    // urgent nor committed.
    EXPECT_FALSE(state.hasUrgentOrCommittedLocation(onlyP));
    system->getProcesses()[1]->group = 1;
    EXPECT_FALSE(state.hasCommittedLocation(0));
    EXPECT_TRUE(state.hasCommittedLocation(1));

    // A dynamic slot counts only without a mask, and empty slots are skipped.
    state.setLocation(1, nullptr);
    // The two static processes hold slots 0 and 1, so growing by two adds the dynamic slots 2 and
    // 3, both empty at first.
    ASSERT_TRUE(state.growLocationVector(2));
    EXPECT_EQ(state.getDynamicProcessCount(), 2u);
    EXPECT_FALSE(state.hasUrgentOrCommittedLocation(nullptr));
    // Location 1 of P is the urgent U. It goes into slot 3 while slots 1 and 2 stay empty, so the
    // search must go on past empty slots to the end of the vector. The group form, asked last,
    // does not count it.
    state.setLocation(3, p->getLocation(1));
    EXPECT_TRUE(state.hasUrgentOrCommittedLocation(nullptr));
    EXPECT_FALSE(state.hasUrgentOrCommittedLocation(-1));
}

// ---- Symbolic states ----------------------------------------------------------------------------

TEST(StatePool, LastInFirstOutAndNothingLeaks)
{
    TwoProcessModel m = testkit::makeTwoProcessModel();
    System& s = *m.system;
    SymbolicState* a = s.acquireState();
    SymbolicState* b = s.acquireState();
    EXPECT_EQ(s.statesInUse(), 2u);
    a->release();
    b->release();
    EXPECT_EQ(s.statesInUse(), 0u);
    // b was released last and so comes back first, then a. Both requests are met from the pool,
    // which is why the count of created states stays at 2.
    EXPECT_EQ(s.acquireState(), b);
    EXPECT_EQ(s.acquireState(), a);
    EXPECT_EQ(s.getPoolCounters().created, 2u);

    // The pool is empty again at this point, so the three kinds of copy each need a new state.
    // Together with a and b that makes the five states pooled after the release.
    SymbolicState* c = a->clone();
    SymbolicState* d = a->duplicate();
    SymbolicState* e = a->cloneDiscrete();
    for (SymbolicState* state : {a, b, c, d, e}) {
        state->release();
    }
    EXPECT_EQ(s.statesInUse(), 0u);
    EXPECT_EQ(s.pooledStates(), 5u);
    // A layout change deletes the pooled states, which were made for the old layout.
    s.addTimeClock();
    EXPECT_EQ(s.pooledStates(), 0u);
    SymbolicState* fresh = s.makeInitialState();
    EXPECT_EQ(fresh->zone.getDimension(), 4u);
    fresh->release();
}

TEST(SymbolicStates, CopiesShareTheZoneUntilOneChangesIt)
{
    TwoProcessModel m = testkit::makeTwoProcessModel();
    SymbolicState* source = m.system->makeInitialState();
    source->delay();
    // The bookkeeping fields get values of their own here so that the checks below can tell that
    // clone carries them over.
    source->storeMark = 1;
    source->traceIndex = 9;
    SymbolicState* copy = source->clone();
    EXPECT_EQ(copy->zone.getHeader(), source->zone.getHeader());
    EXPECT_EQ(copy->traceIndex, 9);
    EXPECT_EQ(copy->storeMark, 1);
    EXPECT_EQ(copy->relation(source), dbm::EQUAL);

    // Index 0 is the reference clock, so the entry reads 0 - x <= -2, which is x >= 2. After the
    // delay x may be any value from 0 up, so this really cuts the copy's zone.
    const dbm::clock_constraint_t guard{0, 1, boundLE(-2)};
    EXPECT_TRUE(copy->constrain(&guard, 1));
    EXPECT_NE(copy->zone.getHeader(), source->zone.getHeader());
    // The source must still allow x <= 1, which the copy has just lost. Had the constraint been
    // written into the shared zone, this would fail.
    EXPECT_TRUE(source->zone.satisfies(1, 0, boundLE(1)));
    EXPECT_EQ(source->relation(copy), dbm::SUPERSET);
    EXPECT_EQ(copy->relation(source), dbm::SUBSET);

    // The discrete parts are compared as well as the zones: with P in another location the result
    // is DIFFERENT, although the copy's zone still lies inside the source's.
    copy->setLocation(0, m.pB);
    EXPECT_FALSE(copy->equalDiscrete(source));
    EXPECT_EQ(copy->relation(source), dbm::DIFFERENT);
    source->copyDiscreteTo(copy);
    EXPECT_TRUE(copy->equalDiscrete(source));
    copy->release();
    source->release();
}

namespace {
// The accessor is not const, hence the cast; the value is read and never written. The function
// serves as a cost function and takes the first meta variable as the cost.
int32_t metaCost(const SymbolicState* state)
{
    return const_cast<SymbolicState*>(state)->getMetaVariables()[0];
}
}  // namespace

TEST(SymbolicStates, RelationWithCosts)
{
    TwoProcessModel m = testkit::makeTwoProcessModel();
    m.system->addStateMetaVariable("cost", 0, 100, 0);
    SymbolicState* cheap = m.system->makeInitialState();
    cheap->delay();
    SymbolicState* dear = cheap->clone();
    cheap->getMetaVariables()[0] = 5;
    dear->getMetaVariables()[0] = 7;
    // Meta variables take no part in the discrete comparison.
    EXPECT_TRUE(cheap->equalDiscrete(dear));
    // With no cost function set, the values 5 and 7 play no part and equal zones give EQUAL.
    EXPECT_EQ(cheap->relation(dear), dbm::EQUAL);

    SymbolicState::setCostFunction(metaCost);
    EXPECT_EQ(cheap->getCost(), 5);
    // With equal zones the cost decides: the state at cost 5 includes the one at cost 7. Once both
    // cost 5 the answer is EQUAL again.
    EXPECT_EQ(cheap->relation(dear), dbm::SUPERSET);
    EXPECT_EQ(dear->relation(cheap), dbm::SUBSET);
    dear->getMetaVariables()[0] = 5;
    EXPECT_EQ(cheap->relation(dear), dbm::EQUAL);

    // A larger zone that costs more includes nothing.
    const dbm::clock_constraint_t guard{0, 1, boundLE(-2)};
    // Cutting cheap to x >= 2 makes its zone the smaller one while it still costs less, 5 against
    // 7. Inclusion needs a zone at least as large and a cost at most as high, so it holds in
    // neither direction.
    cheap->constrain(&guard, 1);
    dear->getMetaVariables()[0] = 7;
    EXPECT_EQ(dear->relation(cheap), dbm::DIFFERENT);
    // Nor is a cheaper state included in a dearer one.
    EXPECT_EQ(cheap->relation(dear), dbm::DIFFERENT);
    // At cost 3 dear is both larger and cheaper than cheap at 5, so cheap is now included in it.
    dear->getMetaVariables()[0] = 3;
    EXPECT_EQ(cheap->relation(dear), dbm::SUBSET);
    // The cost function is shared by all symbolic states, so it must be cleared here or it would
    // change the relations in tests that run later. Without one, the cost is 0.
    SymbolicState::setCostFunction(nullptr);
    EXPECT_EQ(cheap->getCost(), 0);
    cheap->release();
    dear->release();
}

TEST(SymbolicStates, ClockValuesAsDoublesAreRefused)
{
    TwoProcessModel m = testkit::makeTwoProcessModel();
    SymbolicState* state = m.system->makeInitialState();
    double value = 0.0;
    try {
        state->getClockValue(1, value);
        // Reached when no exception is thrown, so a silently returned value fails the test as
        // well.
        FAIL() << "a symbolic state gave a clock value";
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "SymbolicState: clock: x -> double");
        EXPECT_EQ(e.getContext(), "x");
        EXPECT_EQ(e.getPosition(), NO_POSITION);
    }
    try {
        m.y->setDoubleValue(state, 1.0);
        FAIL() << "a symbolic state took a clock value";
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "SymbolicState: clock: y <- double");
    }
    state->zone.setEmpty();
    // Asked of an empty zone, this form answers true even for x < -5, which no clock can meet. A
    // true answer therefore does not show that the zone holds a valuation.
    EXPECT_TRUE(state->satisfies(1, 0, true, -5.0));
    state->release();
}

TEST(SymbolicStates, LoopEntries)
{
    ModelBuilder b;
    Process* p = b.process("P", {{"A"}, {"B"}});
    Edge* loop = b.edge(p, "A", "A");
    Edge* away = b.edge(p, "A", "B");
    base::RefPtr<System> system = b.finish();
    SymbolicState* state = system->makeInitialState();
    // An empty tuple and a missing tuple are both accepted and both give false.
    EXPECT_FALSE(state->avoidsLoopEntries(emptyEdgeTuple()));
    EXPECT_FALSE(state->avoidsLoopEntries(nullptr));
    // A null pointer ends an edge tuple. The state is still in A, which is where the looping edge
    // leads.
    Edge* const looping[] = {loop, nullptr};
    EXPECT_FALSE(state->avoidsLoopEntries(looping));
    // The state is moved to B by hand so that it matches the target of the edge in the tuple. B
    // has no edge back to itself, and here the answer is true.
    state->setLocation(0, p->getLocation(1));
    Edge* const leaving[] = {away, nullptr};
    EXPECT_TRUE(state->avoidsLoopEntries(leaving));
    state->release();
}

TEST(SymbolicStates, ZoneText)
{
    TwoProcessModel m = testkit::makeTwoProcessModel();
    SymbolicState* state = m.system->makeInitialState();
    // The initial zone is replaced by all non-negative clock values; starting from x = y = 0, the
    // constraint x >= 2 would leave it empty.
    state->zone.setInit();
    state->zone.constrain(0, 1, boundLE(-2));
    state->zone.constrain(1, 0, boundLE(5));
    state->zone.constrain(1, 2, boundLT(3));
    std::ostringstream os;
    state->printZone(os);
    EXPECT_EQ(os.str(), "x>=2, x<=5, x-y<3");

    dbm::fed_t other(3);
    other.setInit();
    other.constrain(1, 0, boundLT(1));
    other.constrain(2, 0, boundLE(0));
    // One part has x >= 2 and the other x < 1, so neither can absorb the other and the text must
    // show two. The order of the parts is left open, which is why the checks search the text
    // instead of comparing it whole.
    state->zone.unionWith(other);
    os.str("");
    state->printZone(os);
    const std::string text = os.str();
    EXPECT_NE(text.find(") or ("), std::string::npos) << text;
    EXPECT_EQ(text.front(), '(');
    EXPECT_EQ(text.back(), ')');
    // Derived bounds are printed too: x-y<1 follows from x<1 and y>=0, and y-x<=0 from y<=0 and
    // x>=0. The plain lower bounds x>=0 and y>=0 are left out.
    EXPECT_NE(text.find("(x<1, x-y<1, y<=0, y-x<=0)"), std::string::npos) << text;

    os.str("");
    state->zone.setEmpty();
    state->printZone(os);
    EXPECT_EQ(os.str(), "");

    state->zone.setZero();
    os.str("");
    state->describe(os, nullptr);
    EXPECT_EQ(os.str(), "\n( P.A Q.A )\nx<=0, x-y<=0, y<=0, y-x<=0 n=1 \n");
    state->release();
}

TEST(SymbolicStates, NumericDumpLeavesOutTau)
{
    TwoProcessModel m = testkit::makeTwoProcessModel();
    m.system->addStateMetaVariable("#depth", 0, 10, 0);
    m.system->addStateMetaVariable("mm", 0, 10, 0);
    // Clocks and meta variables are added before the state is made, because they change the layout
    // that states are made for. The new clock gets number 3, after x and y.
    ClockVariable* tau = m.system->addClock("#tau", false, 0.0);
    SymbolicState* state = m.system->makeInitialState();
    state->setLocation(1, m.qB);
    state->getMetaVariables()[1] = 4;
    // The number of the clock to leave out is a global, so it is saved here and put back at the
    // end to keep other tests unaffected.
    const int32_t saved = tauClockNumber;
    tauClockNumber = tau->getClockNumber();

    std::ostringstream full;
    state->printNumeric(full, false);
    // The dump starts with the location indices, 0 for P.A and 1 for Q.B. Then come the bounds as
    // row, column and value for clocks 0 to 2, with nothing for clock 3. The last part holds n = 1
    // and mm = 4; the meta variable #depth does not appear.
    EXPECT_EQ(full.str(),
              "0 1 \n.\n"
              "0 0 0\n.\n0 1 0\n.\n0 2 0\n.\n"
              "1 0 0\n.\n1 1 0\n.\n1 2 0\n.\n"
              "2 0 0\n.\n2 1 0\n.\n2 2 0\n.\n"
              ".\n1 4 \n.\n");

    std::ostringstream minimal;
    state->printNumeric(minimal, true);
    const std::string text = minimal.str();
    // Clock 3 would show up as a column between two spaces or as a row at the start of a line, so
    // both forms are searched for. The last nine characters are the variables part, the same as in
    // the full dump.
    EXPECT_EQ(text.find(" 3 "), std::string::npos) << text;
    EXPECT_EQ(text.find("\n3 "), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 9), ".\n1 4 \n.\n");
    tauClockNumber = saved;
    state->release();
}

TEST(SymbolicStates, DelayHoldsStoppedClocks)
{
    TwoProcessModel m = testkit::makeTwoProcessModel();
    SymbolicState* state = m.system->makeInitialState();
    state->delay();
    EXPECT_TRUE(state->zone.satisfies(1, 0, boundLE(100)));
    EXPECT_FALSE(state->zone.satisfies(1, 0, boundLE(-1)));
    state->release();

    m.system->hasStopWatches = true;
    // Clock 2 is y, and its rate in Q's initial location becomes 0. The state is made again
    // afterwards so that the delay starts from x = y = 0 with this rate in place.
    m.qA->addClockRate(testkit::constant(2), ExpressionRef(new DoubleConstant(0.0)), false);
    state = m.system->makeInitialState();
    state->delay();
    EXPECT_TRUE(m.system->clocksStopped);
    // x runs, y stays at 0.
    EXPECT_TRUE(state->zone.satisfies(1, 0, boundLE(100)));
    // The entry reads 0 - y < 0, which is y > 0. That it cannot be met shows that the delay left y
    // at exactly 0.
    EXPECT_FALSE(state->zone.satisfies(0, 2, boundLT(0)));
    EXPECT_FALSE(state->zone.satisfies(2, 0, boundLE(-1)));
    state->release();
}

// ---- Concrete states ----------------------------------------------------------------------------

// One rule for every bound on clocks: a clock that moves meets a non-strict bound within the time
// tolerance (1e-14, or half a step of the run's time where that is more) at its rate, one that
// stands still within 1e-14, and a strict bound is the exact complement of the non-strict bound on
// the other side.
TEST(ConcreteStates, OneRuleForEveryBound)
{
    TwoProcessModel m = testkit::makeTwoProcessModel();
    ConcreteState state(m.system.get());
    struct Case
    {
        const char* name;
        // The size of a step between doubles grows with this time, and with it the tolerance at
        // late moments.
        double moment;  // the run's time
        double rate;
        double x;
        dbm::bound_t bound;
        bool holds;
    };
    // At time 2^40 a step of the run's time is 2^-12: half of it is 1.2e-4.
    const Case cases[] = {
        {"at the limit, strict", 0, 1, 5.0, boundLT(5), false},
        {"below the limit, strict", 0, 1, 4.999, boundLT(5), true},
        {"at the limit", 0, 1, 5.0, boundLE(5), true},
        {"within 1e-14 past the limit", 0, 1, 5.0 + 5e-15, boundLE(5), true},
        {"beyond 1e-14 past the limit", 0, 1, 5.0 + 2e-14, boundLE(5), false},
        {"within 1e-14 at rate 2", 0, 2, 5.0 + 1.5e-14, boundLE(5), true},
        {"within half a step of time 2^40", 0x1p40, 1, 5.0 + 1e-4, boundLE(5), true},
        {"beyond half a step of time 2^40", 0x1p40, 1, 5.0 + 2e-4, boundLE(5), false},
        {"strict, within 1e-14 below", 0, 1, 5.0 - 5e-15, boundLT(5), false},
        {"strict, beyond 1e-14 below", 0, 1, 5.0 - 2e-14, boundLT(5), true},
        {"stopped, within 1e-14", 8, 0, 5.0 + 5e-15, boundLE(5), true},
        {"stopped, beyond 1e-14", 8, 0, 5.0 + 1e-13, boundLE(5), false},
        {"stopped, strict within 1e-14 below", 8, 0, 5.0 - 5e-15, boundLT(5), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One state serves all cases, and its time even goes back from 2^40 to 0. The value is
        // written after the move, so that the time passed since the previous case does not enter
        // x.
        state.moveTo(c.moment);
        state.setClockValue(1, c.x);
        // The rate scales the tolerance: at rate 2 it is 2e-14, so 5 + 1.5e-14 still meets x <= 5,
        // while at rate 1 the limit lies at 5 + 1e-14.
        state.retime(1, c.rate);
        const dbm::clock_constraint_t constraint{1, 0, c.bound};
        // The same bound is asked in three forms, as a constraint list, as an encoded bound and as
        // a strictness flag with a double. They must agree right up to the edge of the tolerance.
        EXPECT_EQ(state.constrain(&constraint, 1), c.holds);
        EXPECT_EQ(state.satisfies(1, 0, c.bound), c.holds);
        EXPECT_EQ(state.satisfies(1, 0, dbm::isStrict(c.bound), dbm::boundValue(c.bound)), c.holds);
        // The negation: -x < -5 for x <= 5, -x <= -5 for x < 5.
        const dbm::bound_t negated = dbm::isStrict(c.bound) ? boundLE(-5) : boundLT(-5);
        EXPECT_NE(state.satisfies(0, 1, negated), c.holds);
    }
    // An empty list holds trivially, and its pointer may be null.
    EXPECT_TRUE(state.constrain(nullptr, 0));

    state.setClockValue(1, 3.0);
    EXPECT_FALSE(state.satisfies(1, 0, true, 3.0));
    EXPECT_TRUE(state.satisfies(1, 0, false, 3.0));
    // A failing constraint ends the test; the valuation is not changed.
    const dbm::clock_constraint_t two[2] = {{1, 0, boundLT(1)}, {0, 1, boundLE(0)}};
    EXPECT_FALSE(state.constrain(two, 2));
    double x = 0.0;
    state.getClockValue(1, x);
    EXPECT_EQ(x, 3.0);
}

TEST(ConcreteStates, PrintAndCopies)
{
    TwoProcessModel m = testkit::makeTwoProcessModel();
    ConcreteState state(m.system.get());
    state.setLocation(0, m.pA);
    state.setLocation(1, m.qA);
    state.getVariables()[0] = 1;
    state.setClockValue(1, 1.5);
    std::ostringstream os;
    state.print(os);
    EXPECT_EQ(os.str(), "( P.A Q.A ) n=1 \nx=1.5 y=0\n");

    ModelBuilder b;
    b.process("P", {{"A"}});
    base::RefPtr<System> bare = b.finish();
    // This state has no location set, and its system has neither variables nor clocks. The text
    // keeps its frame all the same: empty brackets and two line ends.
    ConcreteState alone(bare.get());
    os.str("");
    alone.print(os);
    EXPECT_EQ(os.str(), "( ) \n\n");

    // A copy takes the clock counts from the System again: clocks added since start at 0.
    ConcreteState older(state);
    m.system->addClock("spawned", true, 0.0);
    // Adding a clock to the system does not enlarge states that already exist; this one must be
    // grown before clock 3 can be written.
    ASSERT_TRUE(state.growClocks(1));
    state.setClockValue(3, 4.0);
    ConcreteState fromNew(state);
    // Copying the old state yields four clocks although it held three, and the missing value reads
    // 0. The count of 4 is made up of the reference clock, x and y as static clocks and one
    // spawned clock.
    ConcreteState fromOld(older);
    EXPECT_EQ(fromNew.getClocks().count, 4u);
    EXPECT_EQ(fromNew.clockValue(3), 4.0);
    EXPECT_EQ(fromNew.clockValue(1), 1.5);
    EXPECT_EQ(fromOld.getClocks().count, 4u);
    EXPECT_EQ(fromOld.clockValue(3), 0.0);
    EXPECT_EQ(fromOld.getClocks().staticCount, 3u);
    EXPECT_EQ(fromOld.getClocks().spawnedCount, 1u);
}

TEST(ConcreteStates, EndingSpawnedProcesses)
{
    TwoProcessModel m = testkit::makeTwoProcessModel();
    System& s = *m.system;
    std::vector<base::RefPtr<Process>> spawned;
    for (int k = 0; k < 3; ++k) {
        base::RefPtr<Process> p(new Process(1, "D(" + std::to_string(k) + ")"));
        p->dynamicTemplateIndex = 0;
        // The slot is the process's index in the spawn record and must follow it when the record
        // is rearranged.
        p->poolSlot = k;
        s.addProcess(p, true);
        spawned.push_back(p);
    }
    // The state is built after the processes are added, so it already has the location slots 2 to
    // 4 that are filled below, behind the two static processes.
    ConcreteState state(&s);
    SpawnTable* table = new SpawnTable(1);
    state.spawnTable = table;
    // The table is allocated here and not deleted by the test; this flag hands it over to the
    // state.
    state.ownsSpawnTable = true;
    SpawnRecord& record = (*table)[0];
    record.liveCount = 3;
    record.processes = {spawned[0], spawned[1], spawned[2]};
    // The numbers run parallel to the processes: entry k of both lists describes the same process,
    // and the first liveCount entries are the live ones.
    record.liveNumbers = {2, 3, 4};
    for (uint32_t slot = 2; slot < 5; ++slot) {
        state.setLocation(slot, m.pA);
    }
    EXPECT_TRUE(state.hasCommittedLocation() == false);

    // The copy points to the same table without owning it, so it must not outlive the owner. Being
    // declared later, it is destroyed first.
    ConcreteState shared(state);
    EXPECT_EQ(shared.spawnTable, table);
    EXPECT_FALSE(shared.ownsSpawnTable);

    // Ending the first of three moves the third into its place.
    state.removeSpawnedProcess(2);
    EXPECT_EQ(state.getLocation(2), nullptr);
    EXPECT_EQ(record.liveCount, 2);
    EXPECT_EQ(record.liveNumbers, (std::vector<int32_t>{4, 3}));
    EXPECT_EQ(record.processes[0].get(), spawned[2].get());
    EXPECT_EQ(spawned[2]->poolSlot, 0);
    EXPECT_EQ(record.processes[2].get(), spawned[0].get());
    EXPECT_EQ(spawned[0]->poolSlot, 2);

    // Ending the last live one keeps the others in order.
    state.removeSpawnedProcess(3);
    EXPECT_EQ(record.liveNumbers, (std::vector<int32_t>{4}));
    EXPECT_EQ(record.processes[0].get(), spawned[2].get());
    EXPECT_EQ(record.liveCount, 1);

    // Process 3 has already ended and process 0 was never spawned. Neither is among the live
    // numbers, and both are refused with an exception.
    EXPECT_THROW(state.removeSpawnedProcess(3), Bug);
    EXPECT_THROW(state.removeSpawnedProcess(0), Bug);
}

TEST(ConcreteStates, CountingEnteredLocations)
{
    TwoProcessModel m = testkit::makeTwoProcessModel();
    // Unlike the pooled symbolic states, this one is owned by the caller and is deleted at the
    // end.
    ConcreteState* state = m.system->buildInitialState();
    state->countEnteredLocations();
    // The second call counts again although the state has not moved: each call adds one to the
    // location each process stands in, so it belongs once after each step.
    state->countEnteredLocations();
    EXPECT_EQ(m.pA->timesEntered, 2u);
    EXPECT_EQ(m.qA->timesEntered, 2u);
    EXPECT_EQ(m.pB->timesEntered, 0u);
    delete state;
}
