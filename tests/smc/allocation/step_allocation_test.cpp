// Once a run is under way, its steps take nothing from the heap: the delay and transition steps
// work on the run's one state with scratch they keep between steps. This program replaces the
// global allocation functions to count heap allocations, which is why it is a program of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "pipeline/keys.h"
#include "smc/checker_frame.h"
#include "smc/concrete_delay.h"
#include "smc/concrete_trans.h"
#include "smc/run_start.h"
#include "smc_fixture.h"

namespace {
long allocations = 0;
}  // namespace

// Kept out of line: inlined into a caller, the compiler would see a free() of memory from
// operator new and warn about a mismatch that is not there.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size)
{
    return operator new(size);
}
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
[[gnu::noinline]] void operator delete(void* p) noexcept
{
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept
{
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// Counts the states that reach the end of the chain.
struct Counter : pipeline::Sink<ConcreteState>
{
    bool put(ConcreteState*) override
    {
        ++states;
        return true;
    }
    long states = 0;
};

// The delay and transition stages of a random run, chained into a counter, on a compiled system.
struct StepChain
{
    explicit StepChain(System& system)
    {
        for (pipeline::Connectable* stage : {static_cast<pipeline::Connectable*>(&delay),
                                             static_cast<pipeline::Connectable*>(&trans)}) {
            stage->setProperty(PROPERTY_SYSTEM, &system);
        }
        delay.aborted = &aborted;
        delay.deadlocked = &deadlocked;
        trans.aborted = &aborted;
        trans.stepCount = &steps;
        trans.kept = &delay.getKept();
        delay.connect(&trans);
        trans.connect(&counter);
        trans.begin();
    }

    // The allocations that `count` steps from the state make.
    long allocationsOver(ConcreteState* state, int count)
    {
        const long before = allocations;
        for (int k = 0; k < count; ++k) {
            if (!delay.put(state)) {
                ADD_FAILURE() << "step " << k << " was refused";
                break;
            }
        }
        return allocations - before;
    }

    bool aborted = false;
    bool deadlocked = false;
    int64_t steps = 0;
    ConcreteDelay delay{false};
    ConcreteTrans trans;
    Counter counter;
};

TEST(StepAllocation, WarmStepsTakeNothingFromTheHeap)
{
    auto model = smctest::compile(
        "broadcast chan c; int n;\n"
        "process P() { clock y; state A { y <= 5 }, B { y <= 3 }; branch bp; init A;\n"
        "  trans A -> bp { guard y >= 1; sync c!; assign y = 0; },\n"
        "        bp -> B [ 1 ], bp -> A [ 2 ],\n"
        "        B -> A { guard y >= 2; assign y = 0, n = (n + 1) % 7; }; }\n"
        "process Q() { state A, B; init A; trans A -> B { sync c?; }, B -> A { sync c?; }; }\n"
        "system P, Q;");
    model->system->addTimeClock();
    StepChain chain(*model->system);
    auto state = model->initial();

    for (int k = 0; k < 500; ++k) {
        ASSERT_TRUE(chain.delay.put(state.get()));
    }
    EXPECT_EQ(chain.allocationsOver(state.get(), 5000), 0);
    EXPECT_FALSE(chain.aborted);
    EXPECT_FALSE(chain.deadlocked);
    EXPECT_GT(chain.steps, 1000);
    EXPECT_EQ(chain.counter.states, 5500);
}

// Invariants and guards that quantify and sum over spawned processes: once the processes live,
// their steps take nothing from the heap either.
TEST(StepAllocation, WarmStepsOverSpawnedProcessesTakeNothingFromTheHeap)
{
    auto model = smctest::compile(
        "dynamic W();\n"
        "process W() { clock y; state A { y <= 4 }; init A; trans A -> A { guard y >= 1; assign y = 0; }; }\n"
        "process P() { clock x;\n"
        "  state S { x <= 1 }, A { x <= 5 && forall (w : W) (w.y <= 4) && (sum (w : W) w.y) <= 8 &&\n"
        "                          exists (w : W) (w.y <= 4 || w.y <= 2) }; init S;\n"
        "  trans S -> A { guard x >= 1; assign spawn W(), spawn W(); },\n"
        "        A -> A { guard x >= 1 && !exists (w : W) (w.y > 4) && !forall (w : W) (w.y < 0 && w.y > 5);\n"
        "                 assign x = 0; }; }\n"
        "system P;");
    model->system->addTimeClock();
    StepChain chain(*model->system);
    auto initial = model->initial();
    RunStart start;
    start.prepare(model->system.get());
    std::unique_ptr<ConcreteState> state(start.startRun(*initial));

    for (int k = 0; k < 500; ++k) {
        if (start.processesChanged()) {
            chain.trans.begin();
        }
        ASSERT_TRUE(chain.delay.put(state.get()));
    }
    ASSERT_EQ(state->getDynamicProcessCount(), 2u);
    EXPECT_EQ(chain.allocationsOver(state.get(), 5000), 0);
    EXPECT_FALSE(chain.aborted);
    EXPECT_FALSE(chain.deadlocked);
    EXPECT_GT(chain.steps, 1000);
}

// A goal with unions nested in conjunctions nested in unions, parts reached only later than now
// and parts on data after clock parts, read at every step and never met: the delay sets of every
// level reuse their storage once warm.
TEST(StepAllocation, WarmStepsAgainstANestedGoalTakeNothingFromTheHeap)
{
    auto model = smctest::compile(
        "int n; int a[2] = {1, 0}; clock x, y;\n"
        "process P() { state A { x <= 5 }; init A;\n"
        "  trans A -> A { guard x >= 1; assign x = 0, n = (n + 1) % 2; },\n"
        "        A -> A { guard y >= 2; assign y = 0; }; }\n"
        "system P;");
    const ExpressionRef goal = model->formula(
        "(x >= 1 && (a[n] == 1 || y >= 1) || x > 40) && !(y < 1 && x < 2) &&"
        " ((y <= 2 || y >= 3) && x <= 6 || n == 5 || y > 100) && n == 7");
    model->system->addTimeClock();
    StepChain chain(*model->system);
    chain.delay.setProperty(PROPERTY_EXPRESSION, goal.get());
    auto state = model->initial();

    for (int k = 0; k < 500; ++k) {
        ASSERT_TRUE(chain.delay.put(state.get()));
    }
    EXPECT_EQ(chain.allocationsOver(state.get(), 5000), 0);
    EXPECT_FALSE(chain.aborted);
    EXPECT_FALSE(chain.deadlocked);
    EXPECT_GT(chain.steps, 1000);
}

}  // namespace
