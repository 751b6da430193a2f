// Time moves the clocks of the static model and of the spawned processes live in a state, and no
// others: the clocks of a process that ended stay as they were (nothing reads them), and a spawn
// that takes the ended process's place gives them their start values again. A step then costs
// what the live processes cost, however many processes have ended.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "driver/program_runner.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "smc/clock_rates.h"
#include "smc/run_start.h"
#include "smc_fixture.h"

namespace {

// W(1) and W(2) get processes of their own (the argument sizes an array); y starts at n / 2 and
// runs at rate n in A. P spawns both, W(1) ends, then P spawns W(1) again.
const char* liveClocksModel = "dynamic W(const int n);\n"
                    "clock x;\n"
                    "process W(const int n) { clock y = n * 0.5; int a[n]; state A { y' == n }, B; init A;\n"
                    "  trans A -> B { guard n == 1; assign exit(); }; }\n"
                    "process P() { clock p; state S0, S1 { p' == 0 }, S2; init S0;\n"
                    "  trans S0 -> S1 { assign spawn W(1), spawn W(2); }, S1 -> S2 { assign spawn W(1); }; }\n"
                    "system P;";

// The live process of that name.
Process* live(ConcreteState& state, const std::string& name)
{
    for (const base::RefPtr<Process>& process : state.getSystem()->getDynamicProcesses()) {
        if (process->getName() == name && state.getLocation(static_cast<uint32_t>(process->getNumber())) != nullptr) {
            return process.get();
        }
    }
    ADD_FAILURE() << "no live " << name;
    return nullptr;
}

uint32_t clockOf(const Process& process)
{
    return static_cast<uint32_t>(static_cast<const ClockVariable*>(process.clocks.at(0).get())->getClockNumber());
}

void take(ConcreteState& state, Edge* edge)
{
    Edge* tuple[] = {edge, nullptr};
    state.setLocation(static_cast<uint32_t>(edge->getProcess()->getNumber()), edge->target);
    state.getSystem()->applyUpdates(&state, tuple);
}

// Computes the rates on the state and lets d pass.
void wait(ConcreteState& state, double d)
{
    std::vector<double> rates;
    computeClockRates(&state, rates);
    advanceClocks(&state, rates.data(), d);
}

}  // namespace

TEST(LiveClocks, TimeMovesTheClocksOfLiveProcessesOnlyAndASpawnRestartsAReusedOne)
{
    auto m = smctest::compile(liveClocksModel);
    auto initial = m->initial();
    RunStart start;
    start.prepare(m->system.get());
    const std::unique_ptr<ConcreteState> state(start.startRun(*initial));
    const uint32_t x = m->clock("x");
    const uint32_t p = m->clock("P.p");
    auto value = [&](uint32_t k) { return state->clockValue(k); };

    take(*state, m->process("P")->getEdges()[0].get());
    Process* one = live(*state, "W(1)");
    Process* two = live(*state, "W(2)");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    const uint32_t y1 = clockOf(*one);
    const uint32_t y2 = clockOf(*two);
    std::vector<uint32_t> numbers;
    liveClocks(state.get(), numbers);
    std::vector<uint32_t> expected;
    for (uint32_t k = 1; k < state->getClocks().staticCount; ++k) {
        expected.push_back(k);
    }
    const std::vector<uint32_t> statics = expected;
    expected.push_back(std::min(y1, y2));
    expected.push_back(std::max(y1, y2));
    EXPECT_EQ(numbers, expected) << "the static clocks, then those of the live processes";

    wait(*state, 1.0);
    EXPECT_EQ(value(x), 1.0);
    EXPECT_EQ(value(p), 0.0) << "stopped in S1";
    EXPECT_EQ(value(y1), 1.5);
    EXPECT_EQ(value(y2), 3.0);

    // W(1) ends: its clock is no longer among those that time moves; the others move at their
    // rates.
    take(*state, one->getEdges()[0].get());
    liveClocks(state.get(), numbers);
    expected = statics;
    expected.push_back(y2);
    EXPECT_EQ(numbers, expected);
    wait(*state, 2.0);
    EXPECT_EQ(value(x), 3.0);
    EXPECT_EQ(value(p), 0.0);
    EXPECT_EQ(value(y2), 7.0);

    // W(1) again, in the ended one's place: its clock starts at its start value and moves.
    take(*state, m->process("P")->getEdges()[1].get());
    ASSERT_EQ(live(*state, "W(1)"), one) << "the ended process is reused";
    EXPECT_EQ(value(y1), 0.5);
    wait(*state, 0.5);
    EXPECT_EQ(value(x), 3.5);
    EXPECT_EQ(value(p), 0.5) << "P.p runs at rate 1 in S2";
    EXPECT_EQ(value(y1), 1.0);
    EXPECT_EQ(value(y2), 8.0);
}

namespace {

class LiveClocksRun : public ProgramTest
{
};

}  // namespace

// 300 W, each of its own layout, end at time 2; then every 3 time units W(0) takes the place of the
// first of them. Each W leaves A and B with y = 3 when its clocks start at their declared values
// and run at its own location's rates.
TEST_F(LiveClocksRun, AReusedProcessStartsItsClocksAfresh)
{
    const RunResult r = run(modelArguments("dyn_reuse_clock_after_many.xta",
                                           "simulate 1 [<=12] { sa, sb, sum (w : W) w.y }\n",
                                           {"-r", "1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* line :
         {"sa:\n[0]: (0,0) (0,0) (1,0) (1,900) (4,900) (4,903) (7,903) (7,906) (10,906) (10,909) (13,909)\n",
          "sb:\n[0]: (0,0) (0,0) (2,0) (2,900) (5,900) (5,903) (8,903) (8,906) (11,906) (11,909) (13,909)\n",
          // The reused W's y: 1 at its spawn, 3 one time unit later, then still until it ends.
          "[0]: (0,0) (0,0) (0,300) (0,300) (1,900) (1,900) (2,900) (2,0) (3,0) (3,1) (4,3) (4,3) (5,3) (5,0) (6,0) "
          "(6,1) (7,3) (7,3) (8,3) (8,0) (9,0) (9,1) (10,3) (10,3) (11,3) (11,0) (12,0) (12,1) (13,3)\n"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
}
