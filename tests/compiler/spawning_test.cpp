// Processes of dynamic templates spawned during a simulation: compiled on the first spawn,
// pooled when they end, reused by the next spawn.

#include <gtest/gtest.h>

#include "compile_helpers.h"
#include "runtime/channels.h"
#include "runtime/clock_expression.h"
#include "runtime/edge.h"
#include "runtime/exceptions.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "support/exceptions.h"
#include "spawner.h"

using namespace compiler_test;
using namespace ZOLT;

namespace {

// The sizes of what a state holds.
struct Sizes
{
    int32_t integers;
    int32_t doubles;
    uint64_t clocks;
    size_t slots;

    bool operator==(const Sizes&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Sizes& s)
{
    return os << "{" << s.integers << " " << s.doubles << " " << s.clocks << " " << s.slots << "}";
}

Sizes sizes(ConcreteState& state)
{
    return {state.getIntegerArray().size(), state.getDoubleArray().size(), state.getClocks().count,
            state.getSlotCount()};
}

// What the System has laid out: the sizes a state must have to hold every process compiled.
Sizes layout(const System& system)
{
    return {static_cast<int32_t>(system.getStateVariableCount() + system.getExtraStateVariableCount()),
            static_cast<int32_t>(system.getFPVariableCount() + system.getExtraFPVariableCount()),
            system.getClockCount() + system.getExtraClockCount(),
            system.getProcessCount() + system.getDynamicProcesses().size()};
}

class Spawning : public ::testing::Test
{
protected:
    Compiled c = compile(fixture("comp_spawn.xta"));
    SpawnTable table = SpawnTable(c.system->dynamicTemplates.size());

    // A run's state: a copy of the initial state that shares the table.
    std::unique_ptr<ConcreteState> run(const ConcreteState& initial)
    {
        auto state = std::make_unique<ConcreteState>(initial);
        state->spawnTable = &table;
        return state;
    }

    int32_t integer(ConcreteState& state, const std::string& name) { return c.variable(name)->getValue(&state); }
    double floating(ConcreteState& state, const std::string& name)
    {
        return c.variable(name)->getDoubleValue(&state);
    }
    double clock(ConcreteState& state, const std::string& name)
    {
        double value = -1;
        state.getClockValue(static_cast<uint32_t>(static_cast<ClockVariable*>(c.variable(name))->getClockNumber()),
                            value);
        return value;
    }
};

} // namespace

TEST_F(Spawning, FirstSpawnCompilesAndGrowsLaterOneReusesThePool)
{
    auto initial = c.concreteState();
    auto state = run(*initial);
    const Sizes before = sizes(*state);
    ASSERT_TRUE(c.system->getDynamicProcesses().empty());

    c.compiler->spawnProcess(0, {4}, state.get());
    ASSERT_EQ(c.system->getDynamicProcesses().size(), 1u);
    Process& d = *c.system->getDynamicProcesses()[0];
    EXPECT_EQ(d.getName(), "D(4)");
    EXPECT_EQ(d.getNumber(), 1);
    EXPECT_EQ(d.dynamicTemplateIndex, 0);
    // v, the word of the bool array and the parameter n; w; y; one process slot.
    EXPECT_EQ(sizes(*state), (Sizes{before.integers + 3, before.doubles + 1, before.clocks + 1, before.slots + 1}));
    EXPECT_EQ(sizes(*state), layout(*c.system));
    EXPECT_EQ(table[0].liveCount, 1);
    EXPECT_EQ(table[0].liveNumbers, std::vector<int32_t>{1});
    EXPECT_EQ(d.poolSlot, 0);
    EXPECT_EQ(state->getLocation(1), d.initialLocation);
    EXPECT_EQ(integer(*state, "D(4).n"), 4);
    EXPECT_EQ(integer(*state, "D(4).v"), 3);
    EXPECT_EQ(integer(*state, "D(4).flags[0]"), 1);
    EXPECT_EQ(integer(*state, "D(4).flags[1]"), 0);
    EXPECT_EQ(floating(*state, "D(4).w"), 1.5);
    // A clock starts at its initial value, fractions kept as in a static process.
    EXPECT_EQ(clock(*state, "D(4).y"), 2.7);

    // The process runs, then ends.
    c.variable("D(4).v")->setValue(state.get(), 9);
    c.variable("D(4).flags[1]")->setValue(state.get(), 1);
    state->setClockValue(static_cast<uint32_t>(state->getClocks().count - 1), 7.25);
    state->removeSpawnedProcess(1);
    EXPECT_EQ(table[0].liveCount, 0);
    EXPECT_EQ(state->getLocation(1), nullptr);

    // The next spawn takes it again (its code reads n only through its cell): nothing grows, its
    // cells start afresh with the new argument, and it is named after it.
    const Sizes grown = sizes(*state);
    c.compiler->spawnProcess(0, {7}, state.get());
    EXPECT_EQ(c.system->getDynamicProcesses().size(), 1u);
    EXPECT_EQ(sizes(*state), grown);
    EXPECT_EQ(table[0].liveNumbers, std::vector<int32_t>{1});
    EXPECT_EQ(state->getLocation(1), d.initialLocation);
    EXPECT_EQ(d.getName(), "D(7)");
    EXPECT_EQ(c.system->findVariable("D(4).n"), nullptr);
    EXPECT_EQ(integer(*state, "D(7).n"), 7);
    EXPECT_EQ(integer(*state, "D(7).v"), 3);
    EXPECT_EQ(integer(*state, "D(7).flags[1]"), 0);
    EXPECT_EQ(clock(*state, "D(7).y"), 2.7);
    EXPECT_EQ(c.compiler->getCurrentSymbol(), c.compiler->getRootSymbol());
}

TEST_F(Spawning, LiveProcessesTakeConsecutivePoolSlots)
{
    auto initial = c.concreteState();
    auto state = run(*initial);
    c.compiler->spawnProcess(0, {4}, state.get());
    c.compiler->spawnProcess(0, {5}, state.get());
    c.compiler->spawnProcess(1, {}, state.get());

    const auto& spawned = c.system->getDynamicProcesses();
    ASSERT_EQ(spawned.size(), 3u);
    EXPECT_EQ(spawned[0]->getName(), "D(4)");
    EXPECT_EQ(spawned[1]->getName(), "D(5)");
    // A template without parameters keeps its plain name.
    EXPECT_EQ(spawned[2]->getName(), "E");
    EXPECT_EQ(table[0].liveNumbers, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(table[1].liveNumbers, std::vector<int32_t>{3});
    EXPECT_EQ(spawned[0]->poolSlot, 0);
    EXPECT_EQ(spawned[1]->poolSlot, 1);
    EXPECT_EQ(spawned[2]->poolSlot, 0);
    EXPECT_EQ(integer(*state, "D(4).n"), 4);
    EXPECT_EQ(integer(*state, "D(5).n"), 5);
    EXPECT_EQ(sizes(*state), layout(*c.system));

    // Ending the first moves the second to its pool position; the next spawn reuses the first.
    state->removeSpawnedProcess(1);
    EXPECT_EQ(table[0].liveNumbers, std::vector<int32_t>{2});
    c.compiler->spawnProcess(0, {6}, state.get());
    EXPECT_EQ(c.system->getDynamicProcesses().size(), 3u);
    EXPECT_EQ(table[0].liveNumbers, (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(integer(*state, "D(6).n"), 6);
}

TEST_F(Spawning, ReuseInTheStateOfALaterRun)
{
    // Each run starts from a copy of the initial state, made before any process was compiled.
    // Reusing a pooled process there must first give the state the cells of that process.
    auto initial = c.concreteState();
    auto first = run(*initial);
    c.compiler->spawnProcess(0, {4}, first.get());
    first->removeSpawnedProcess(1);

    auto second = run(*initial);
    table[0].liveCount = 0;
    table[0].liveNumbers.clear();
    ASSERT_LT(sizes(*second).integers, layout(*c.system).integers);
    c.compiler->spawnProcess(0, {8}, second.get());
    EXPECT_EQ(c.system->getDynamicProcesses().size(), 1u);
    EXPECT_EQ(sizes(*second), layout(*c.system));
    EXPECT_EQ(integer(*second, "D(8).n"), 8);
    EXPECT_EQ(integer(*second, "D(8).v"), 3);
    EXPECT_EQ(floating(*second, "D(8).w"), 1.5);
    EXPECT_EQ(clock(*second, "D(8).y"), 2.7);
    EXPECT_EQ(second->getLocation(1), c.system->getDynamicProcesses()[0]->initialLocation);
}

TEST_F(Spawning, SpawnFromARunningUpdate)
{
    // The spawn instruction compiles the process while the update runs; the update goes on
    // after it with the code and the state grown.
    auto initial = c.concreteState();
    auto state = run(*initial);
    const Edge& edge = *c.system->getProcesses()[0]->getEdges().at(0);
    edge.getUpdate()->evaluate(state.get());
    EXPECT_EQ(integer(*state, "spawned"), 1);
    ASSERT_EQ(c.system->getDynamicProcesses().size(), 1u);
    EXPECT_EQ(integer(*state, "D(4).n"), 4);
    edge.getUpdate()->evaluate(state.get());
    EXPECT_EQ(integer(*state, "spawned"), 2);
    EXPECT_EQ(table[0].liveNumbers, (std::vector<int32_t>{1, 2}));
}

TEST_F(Spawning, MemberAccessesCompiledIntoEachProcess)
{
    // A sum over the live processes reads the member through the process's own copy of it.
    const ExpressionRef sum = c.compiler->compileValueExpression(c.parse("sum (p : D) p.v"), false);
    auto initial = c.concreteState();
    auto state = run(*initial);
    c.compiler->spawnProcess(0, {4}, state.get());
    c.compiler->spawnProcess(0, {5}, state.get());
    for (const auto& process : c.system->getDynamicProcesses()) {
        EXPECT_EQ(process->dynamicEvaluations.size(), 1u);
    }
    c.variable("D(5).v")->setValue(state.get(), 10);
    EXPECT_EQ(sum->evaluate(state.get()), 13);
}

TEST_F(Spawning, PooledProcessLearnsMembersOfLaterQueries)
{
    // A query compiled after a process was made may read a member of the template the process
    // has no code for; when the process is reused the member is compiled into it, instead of the
    // access finding no entry to run.
    const ExpressionRef sum = c.compiler->compileValueExpression(c.parse("sum (p : D) p.v"), false);
    auto initial = c.concreteState();
    auto first = run(*initial);
    c.compiler->spawnProcess(0, {4}, first.get());
    first->removeSpawnedProcess(1);
    Process& d = *c.system->getDynamicProcesses()[0];
    ASSERT_EQ(d.dynamicEvaluations.size(), 1u);

    // What a later query's access to p.v leaves in the template's list.
    std::vector<expression_t>& members = c.system->dynamicTemplates[0]->dynamicEvaluations;
    members.push_back(members[0]);
    auto second = run(*initial);
    table[0].liveCount = 0;
    table[0].liveNumbers.clear();
    c.compiler->spawnProcess(0, {5}, second.get());
    EXPECT_EQ(c.system->getDynamicProcesses().size(), 1u);
    ASSERT_EQ(d.dynamicEvaluations.size(), 2u);
    // An entry designates the member: it yields the member's address, which the access loads.
    EXPECT_EQ(d.dynamicEvaluations[1]->evaluate(second.get()), static_cast<int32_t>(c.index("D(5).v")));
    EXPECT_EQ(sum->evaluate(second.get()), 3);
    EXPECT_EQ(c.compiler->getCurrentSymbol(), c.compiler->getRootSymbol());
}

TEST_F(Spawning, LiveProcessesLearnMembersReadByANewProcess)
{
    // F's update reads D's member v: compiling F, at its first spawn, gives D a new member
    // expression while D(4) and D(5) are live. They get it at once, so the update finds an
    // entry to run for each.
    auto initial = c.concreteState();
    auto state = run(*initial);
    c.compiler->spawnProcess(0, {4}, state.get());
    c.compiler->spawnProcess(0, {5}, state.get());
    c.variable("D(5).v")->setValue(state.get(), 10);
    c.compiler->spawnProcess(2, {}, state.get());
    const auto& spawned = c.system->getDynamicProcesses();
    ASSERT_EQ(spawned.size(), 3u);
    EXPECT_EQ(spawned[0]->dynamicEvaluations.size(), 1u);
    EXPECT_EQ(spawned[1]->dynamicEvaluations.size(), 1u);

    const Edge& edge = *spawned[2]->getEdges().at(0);
    edge.getUpdate()->evaluate(state.get());
    EXPECT_EQ(integer(*state, "F.got"), 13);
    EXPECT_EQ(c.compiler->getCurrentSymbol(), c.compiler->getRootSymbol());
}

TEST_F(Spawning, ArgumentsOutsideTheParameterRangeAreRefused)
{
    // D's parameter is int[0,100]. The first spawn and the reuse of a pooled process refuse a
    // value outside it alike, where the range is declared, before anything is made or reset.
    auto initial = c.concreteState();
    auto state = run(*initial);
    const span_t declared = c.system->dynamicTemplates[0]->parameters[0].getType().getPosition();
    auto expectRefused = [&](int32_t argument) {
        SCOPED_TRACE(argument);
        try {
            c.compiler->spawnProcess(0, {argument}, state.get());
            ADD_FAILURE() << "no error";
        } catch (const CompileError& error) {
            EXPECT_STREQ(error.what(), "$Initial_value_out_of_range");
            EXPECT_EQ(error.getPosition(), declared.packed());
        }
        EXPECT_EQ(table[0].liveCount, 0);
        EXPECT_TRUE(table[0].liveNumbers.empty());
        EXPECT_EQ(c.compiler->getCurrentSymbol(), c.compiler->getRootSymbol());
    };
    expectRefused(101);
    EXPECT_TRUE(c.system->getDynamicProcesses().empty());

    c.compiler->spawnProcess(0, {100}, state.get());
    c.variable("D(100).v")->setValue(state.get(), 9);
    state->removeSpawnedProcess(1);
    expectRefused(-1);
    EXPECT_EQ(integer(*state, "D(100).n"), 100);
    EXPECT_EQ(integer(*state, "D(100).v"), 9);
}

TEST(DynamicTemplateInitialisers, LengthsKnownWhenTheModelIsReadAreCheckedThen)
{
    struct Case
    {
        const char* name;
        const char* declarations;
        bool refused;
    };
    const Case cases[] = {
        {"member", "int v[N] = {1, 2};", true},
        {"inner list", "int v[N][2] = {{1, 2}, {3, 4}, {5}};", true},
        {"array field of a record", "S r[2] = {{{1, 2}, 2}, {{1, 2, 3}, 3}};", true},
        {"local of a function", "void f() { int a[2] = {1, 2, 3}; }", true},
        {"right lengths", "int v[N] = {1, 2, 3}; S r = {{1, 2}, 2}; void f() { int a[2] = {1, 2}; }", false},
        // Known only once a process is made: found at its spawn.
        {"sized by the parameter", "int v[n] = {1, 2};", false},
        {"sized by a member", "const int K = 2; int v[K] = {1};", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Compiled c = prepare(std::string("dynamic W(const int n);\nconst int N = 3;\n"
                                         "typedef struct { int a[2]; int b; } S;\nprocess W(const int n) {\n") +
                             k.declarations + "\nstate A; init A; }\nprocess P() { state A; init A; }\nsystem P;");
        try {
            c.compiler->compileSystem();
            EXPECT_FALSE(k.refused) << "accepted";
        } catch (const CompileError& error) {
            EXPECT_TRUE(k.refused) << error.what();
            EXPECT_STREQ(error.what(), "$Wrong_number_of_elements_in_array_initialiser");
            EXPECT_EQ(c.model->findPosition(static_cast<uint32_t>(error.getPosition())).line, 5);
        }
    }
}

TEST(FailedSpawn, TakesEverythingMadeForTheProcessAway)
{
    // W(1) cannot be made: its member k, of range [0,1], starts at 2. The failed compilation
    // leaves the System's tables, the code, the symbol tree and the run's table as they were.
    Compiled c = compile(fixture("dyn_spawn_out_of_range.xta"));
    const ExpressionRef sum = c.compiler->compileValueExpression(c.parse("sum (w : W) w.k"), false);
    SpawnTable table(c.system->dynamicTemplates.size());
    auto initial = c.concreteState();
    auto state = std::make_unique<ConcreteState>(*initial);
    state->spawnTable = &table;
    c.compiler->spawnProcess(0, {2}, state.get());

    auto children = [&] {
        size_t count = 0;
        for (Symbol* child = c.compiler->getRootSymbol()->firstChild.get(); child != nullptr;
             child = child->next.get()) {
            ++count;
        }
        return count;
    };
    const System::LayoutMark before = c.system->markLayout();
    const uint32_t code = c.program().size();
    const size_t nodes = children();
    try {
        c.compiler->spawnProcess(0, {1}, state.get());
        ADD_FAILURE() << "W(1) made";
    } catch (const CompileError& error) {
        EXPECT_STREQ(error.what(), "$Initial_value_out_of_range");
    }
    EXPECT_TRUE(c.system->markLayout() == before);
    EXPECT_EQ(c.system->getDynamicProcesses().size(), 1u);
    EXPECT_EQ(c.program().size(), code);
    EXPECT_EQ(children(), nodes);
    EXPECT_EQ(c.compiler->getCurrentSymbol(), c.compiler->getRootSymbol());
    EXPECT_EQ(table[0].liveNumbers, std::vector<int32_t>{1});
    EXPECT_EQ(table[0].processes.size(), 1u);

    // The next process takes the place the failed one would have had, and runs.
    c.compiler->spawnProcess(0, {3}, state.get());
    ASSERT_EQ(c.system->getDynamicProcesses().size(), 2u);
    EXPECT_EQ(c.system->getDynamicProcesses()[1]->getName(), "W(3)");
    EXPECT_EQ(c.system->getDynamicProcesses()[1]->getNumber(), 2);
    EXPECT_EQ(table[0].liveNumbers, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(sizes(*state), layout(*c.system));
    EXPECT_EQ(c.variable("W(3).k")->getValue(state.get()), 2);
    EXPECT_EQ(sum->evaluate(state.get()), 4);
}

TEST(FailedSpawn, LeavesNoFlagNorMemberReadBehind)
{
    // What the half-made W(2) compiled before its error (a clock that starts off zero, which
    // marks the System, a member of a scalar set, a channel and a quantifier that reads W's
    // members) goes with it; W(1) is then made as on a fresh model, and W(2) fails alike again.
    Compiled c = compile(fixture("comp_failed_spawn_leftovers.xta"));
    SpawnTable table(c.system->dynamicTemplates.size());
    auto initial = c.concreteState();
    auto state = std::make_unique<ConcreteState>(*initial);
    state->spawnTable = &table;
    const std::vector<expression_t>& memberReads = c.system->dynamicTemplates[0]->dynamicEvaluations;
    ASSERT_FALSE(c.system->floatingPointClocks);
    const System::LayoutMark before = c.system->markLayout();
    const uint32_t code = c.program().size();
    const size_t reads = memberReads.size();
    const std::vector<Variable*>& ofScalarSet = c.compiler->getScalarsetInfo()->records.front().data;
    ASSERT_EQ(ofScalarSet.size(), 1u);
    const size_t channels = channelCount();
    const int64_t urgent = urgentChannelCount();
    auto failing = [&] {
        try {
            c.compiler->spawnProcess(0, {2}, state.get());
            ADD_FAILURE() << "W(2) made";
        } catch (const CompileError& error) {
            EXPECT_STREQ(error.what(), "$Upper_bound_must_be_larger_than_lower_bound");
        }
        EXPECT_EQ(c.compiler->getCurrentSymbol(), c.compiler->getRootSymbol());
    };
    failing();
    EXPECT_TRUE(c.system->markLayout() == before);
    EXPECT_FALSE(c.system->floatingPointClocks);
    EXPECT_EQ(c.program().size(), code);
    EXPECT_EQ(memberReads.size(), reads);
    EXPECT_EQ(ofScalarSet.size(), 1u);
    EXPECT_EQ(channelCount(), channels);
    EXPECT_EQ(urgentChannelCount(), urgent);

    c.compiler->spawnProcess(0, {1}, state.get());
    ASSERT_EQ(c.system->getDynamicProcesses().size(), 1u);
    Process& w = *c.system->getDynamicProcesses()[0];
    EXPECT_EQ(w.getName(), "W(1)");
    EXPECT_TRUE(c.system->floatingPointClocks);
    EXPECT_EQ(w.dynamicEvaluations.size(), memberReads.size());
    const Edge& edge = *w.getEdges().at(0);
    EXPECT_EQ(edge.getGuard()->evaluate(state.get()), 1);
    edge.getUpdate()->evaluate(state.get());
    EXPECT_EQ(c.variable("h")->getValue(state.get()), 1);
    EXPECT_EQ(ofScalarSet.size(), 2u);

    const System::LayoutMark made = c.system->markLayout();
    failing();
    EXPECT_TRUE(c.system->markLayout() == made);
    EXPECT_EQ(ofScalarSet.size(), 2u);
    EXPECT_EQ(channelCount(), channels + 1);
    EXPECT_EQ(table[0].liveNumbers, std::vector<int32_t>{w.getNumber()});
    EXPECT_EQ(edge.getGuard()->evaluate(state.get()), 1);
}

TEST_F(Spawning, ASpawnNeedsTheRunsTable)
{
    auto initial = c.concreteState();
    ConcreteState state(*initial);
    EXPECT_THROW(c.compiler->spawnProcess(0, {4}, &state), Bug);
    EXPECT_THROW(c.compiler->spawnProcess(5, {}, run(*initial).get()), Bug);
}

// A spawned process is laid out by what its compilation computed from the arguments (n sizes an
// array); what else it computed from them (the range of k) a reuse computes again, and the rest
// (id) it reads through their cells. An ended process is taken again only by a spawn that gives
// the same layout, whatever the other values are; any other spawn compiles a process of its own.
// So a model that spawns processes with ever new ids keeps reusing the ones it has.
TEST(SpawnReuse, OnlyWhereTheCompiledProcessHoldsTheSameValues)
{
    Compiled c = compile(fixture("comp_spawn_fixed_parameters.xta"));
    SpawnTable table(c.system->dynamicTemplates.size());
    auto initial = c.concreteState();
    auto state = std::make_unique<ConcreteState>(*initial);
    state->spawnTable = &table;
    const auto& spawned = c.system->getDynamicProcesses();
    auto step = [&](Process& process) { process.getEdges().at(0)->getUpdate()->evaluate(state.get()); };

    c.compiler->spawnProcess(0, {2, 7}, state.get());
    ASSERT_EQ(spawned.size(), 1u);
    Process& two = *spawned[0];
    EXPECT_EQ(c.variable("W(2,7).k")->getUpperBound(), 2);
    EXPECT_EQ(c.system->findVariable("W(2,7).a[2]"), nullptr);
    state->removeSpawnedProcess(two.getNumber());

    c.compiler->spawnProcess(0, {3, 7}, state.get());
    ASSERT_EQ(spawned.size(), 2u);
    Process& three = *spawned[1];
    EXPECT_EQ(three.getName(), "W(3,7)");
    EXPECT_EQ(c.variable("W(3,7).k")->getUpperBound(), 3);
    step(three);
    EXPECT_EQ(c.variable("W(3,7).a[2]")->getValue(state.get()), 7);
    EXPECT_EQ(table[0].liveNumbers, std::vector<int32_t>{three.getNumber()});
    state->removeSpawnedProcess(three.getNumber());

    c.compiler->spawnProcess(0, {2, 8}, state.get());
    EXPECT_EQ(spawned.size(), 2u);
    EXPECT_EQ(table[0].liveNumbers, std::vector<int32_t>{two.getNumber()});
    EXPECT_EQ(two.getName(), "W(2,8)");
    step(two);
    EXPECT_EQ(c.variable("seen")->getValue(state.get()), 8);
    EXPECT_EQ(c.variable("W(2,8).a[1]")->getValue(state.get()), 8);
    state->removeSpawnedProcess(two.getNumber());

    for (int32_t id = 0; id < 1000; ++id) {
        c.compiler->spawnProcess(0, {3, id}, state.get());
        ASSERT_EQ(table[0].liveNumbers, std::vector<int32_t>{three.getNumber()});
        state->removeSpawnedProcess(three.getNumber());
    }
    EXPECT_EQ(spawned.size(), 2u);
    EXPECT_EQ(three.getName(), "W(3,999)");
    EXPECT_EQ(c.variable("W(3,999).k")->getUpperBound(), 3);
}

// A clock bound of a spawned process is computed with checks, whether it is an argument itself or
// arithmetic over it: one known when the process is compiled is a number, one the arguments reach a
// cell that each spawn sets, computed once, and one read from a member whose declared range fits is
// read as it is. Arguments that put a bound beyond what a clock may be compared with make a process
// of their own, whose constraint raises that where it is read; the next spawn of a small argument
// takes the first process again.
TEST(SpawnedClockBounds, ChecksWhatTheArgumentsCanPutOutOfRange)
{
    Spawner s(spawnModel("const int n, const int[0,9] r",
                         "clock y; int[0,9] k; const int c = 4; const int d = n;\n"
                         "state A { y <= 5 && y <= c && y <= k && y <= r && y <= n && y < n && n >= y && "
                         "y - x <= n && y <= d && y <= n + 0 }; init A;",
                         "clock x;\n"));
    Process& small = s.spawn({3, 2});
    auto* invariant = dynamic_cast<ClockExpr*>(small.getLocation(0)->getInvariant().get());
    ASSERT_NE(invariant, nullptr);
    std::string kinds;
    for (const Constraint& constraint : invariant->getConstraints()) {
        const Expression* bound = constraint.getBound().get();
        kinds += asConstant(bound) != nullptr ? 'n' : typeid(*bound) == typeid(LimitCell) ? 'c' : 'r';
    }
    EXPECT_EQ(kinds, "nnrccccccc");
    EXPECT_EQ(invariant->evaluate(s.state.get()), 1);

    s.end(small);
    Process& large = s.spawn({2000000000, 2});
    EXPECT_NE(&large, &small);
    EXPECT_EQ(s.compiled(), 2u);
    try {
        large.getLocation(0)->getInvariant()->evaluate(s.state.get());
        ADD_FAILURE() << "no error";
    } catch (const CannotEvaluateExpression& error) {
        EXPECT_STREQ(error.what(), "$Out_of_range_clock_constraint");
    }
    s.end(large);
    EXPECT_EQ(&s.spawn({5, 2}), &small);
    EXPECT_EQ(s.compiled(), 2u);
}
