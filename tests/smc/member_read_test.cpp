// A member of a spawned process read by a quantifier's body (`w.v`, `w.d`) is read without the
// byte-code machine on a concrete state. Only that shape of code is read so, and where the read
// fails (no process held, a bound out of range, no state at all) it fails as the machine does.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/clock_expression.h"
#include "runtime/program_expression.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "smc/run_start.h"
#include "smc/window_decorator.h"
#include "smc_fixture.h"
#include "support/exceptions.h"
#include "clock_lines.h"

namespace {

const char* memberModel = "dynamic W(const int d);\n"
                    "clock x; int a[3] = {1, 0, 1};\n"
                    "process W(const int d) { clock v; state A; init A; }\n"
                    "process P() { state S0, S1, S2; init S0;\n"
                    "  trans S0 -> S1 { assign spawn W(1); }, S1 -> S2 { assign spawn W(0); }; }\n"
                    "system P;";

// The body of `exists (w : W) (...)` and the variable that holds the process it reads.
struct Quantified
{
    ExpressionRef body;
    Variable* holder;
};

Quantified compileBody(smctest::Model& m, const std::string& body, bool direct)
{
    ProgramExpression::recogniseMemberReads(direct);
    ExpressionRef formula = m.formula("exists (w : W) (" + body + ")");
    ProgramExpression::recogniseMemberReads(true);
    auto* quantifier = dynamic_cast<DynamicQuantifierExpr*>(formula.get());
    EXPECT_NE(quantifier, nullptr) << body;
    // The quantifier's variable is the working variable added last.
    const auto& variables = m.system->getVariables();
    Variable* holder = nullptr;
    for (auto v = variables.rbegin(); v != variables.rend() && holder == nullptr; ++v) {
        if ((*v)->getName() == "EXISTS") {
            holder = v->get();
        }
    }
    EXPECT_NE(holder, nullptr);
    return {quantifier != nullptr ? quantifier->getBody() : ExpressionRef(), holder};
}

const ProgramExpression* asProgram(const ExpressionRef& e)
{
    return dynamic_cast<const ProgramExpression*>(e.get());
}

// The value, or what the evaluation raised.
std::string outcome(Expression& e, PublicState* state)
{
    try {
        return "value " + std::to_string(e.evaluate(state));
    } catch (const CannotEvaluateExpression& error) {
        return std::string("raises ") + error.what() + " in state " + std::to_string(error.getStateNumber());
    } catch (const Bug& error) {
        return std::string("fault ") + error.what();
    }
}

TEST(MemberRead, OnlyTheReadOfAMemberThroughTheQuantifiersVariableIsReadDirectly)
{
    auto m = smctest::compile(memberModel);
    {
        // w.v <= w.d + 1: the clock is a plain member read, the bound a checked sum over one.
        Quantified q = compileBody(*m, "w.v <= w.d + 1", true);
        auto* clock = dynamic_cast<ClockExpr*>(q.body.get());
        ASSERT_NE(clock, nullptr);
        const Constraint& c = clock->getConstraints().at(0);
        ASSERT_NE(asProgram(c.getFirst()), nullptr);
        EXPECT_TRUE(asProgram(c.getFirst())->readsMember());
        auto* bound = dynamic_cast<CheckedClockBound*>(c.getBound().get());
        ASSERT_NE(bound, nullptr);
        EXPECT_TRUE(bound->readsMember());
    }
    {
        // The same with recognition off: the machine reads it.
        Quantified q = compileBody(*m, "w.v <= w.d + 1", false);
        const Constraint& c = dynamic_cast<ClockExpr&>(*q.body).getConstraints().at(0);
        ASSERT_NE(asProgram(c.getFirst()), nullptr);
        EXPECT_FALSE(asProgram(c.getFirst())->readsMember());
        EXPECT_FALSE(dynamic_cast<CheckedClockBound&>(*c.getBound()).readsMember());
    }
    {
        // An element indexed by a member is other code.
        Quantified q = compileBody(*m, "w.v <= a[w.d]", true);
        const Constraint& c = dynamic_cast<ClockExpr&>(*q.body).getConstraints().at(0);
        EXPECT_TRUE(asProgram(c.getFirst())->readsMember());
        const ProgramExpression* bound = asProgram(c.getBound());
        EXPECT_TRUE(bound == nullptr || !bound->readsMember());
    }
}

TEST(MemberRead, FailsWhereTheMachineFailsAndAsItFails)
{
    auto m = smctest::compile(memberModel);
    struct Body
    {
        const char* text;
        Quantified direct;
        Quantified machine;
    };
    // The bound of the second body leaves the 32-bit range for d = 1.
    std::vector<Body> bodies;
    for (const char* text : {"w.v <= w.d + 1", "w.v <= w.d * 2000000000", "x - w.v < -w.d"}) {
        bodies.push_back({text, compileBody(*m, text, true), compileBody(*m, text, false)});
    }
    auto initial = m->initial();
    RunStart start;
    start.prepare(m->system.get());
    std::unique_ptr<ConcreteState> state(start.startRun(*initial));
    for (const auto& edge : m->process("P")->getEdges()) {
        Edge* tuple[] = {edge.get(), nullptr};
        state->setLocation(static_cast<uint32_t>(edge->getProcess()->getNumber()), edge->target);
        m->system->applyUpdates(state.get(), tuple);
    }
    const SpawnRecord& record = (*state->spawnTable)[0];
    ASSERT_EQ(record.liveCount, 2);
    const int32_t first = record.liveNumbers[0];
    const int32_t second = record.liveNumbers[1];

    // What each case comes to: a value (or the error of a bound out of range), an internal
    // fault, the machine's error without a state.
    struct Case
    {
        const char* name;
        int32_t process;
        bool withState;
        const char* starts;
    };
    const Case cases[] = {
        {"the process spawned first (d = 1)", first, true, ""},
        {"the process spawned second (d = 0)", second, true, "value"},
        {"no process (-1)", -1, true, "fault"},
        {"a static process", m->process("P")->getNumber(), true, "fault"},
        {"a number past the spawned processes", second + 5, true, "fault"},
        {"no state", first, false, "raises"},
    };
    for (const Body& body : bodies) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(body.text) + ", " + c.name);
            std::string outcomes[2];
            for (int k = 0; k < 2; ++k) {
                const Quantified& q = k == 0 ? body.direct : body.machine;
                q.holder->setValue(state.get(), c.process);
                outcomes[k] = outcome(*q.body, c.withState ? state.get() : nullptr);
                q.holder->setValue(state.get(), -1);
            }
            EXPECT_EQ(outcomes[0], outcomes[1]);
            EXPECT_EQ(outcomes[0].rfind(c.starts, 0), 0u) << outcomes[0];
        }
    }
}

// P spawns W(1), which ends on its one edge; P then spawns W(5), which takes the ended process.
class RespawnedProcess : public ::testing::Test
{
protected:
    RespawnedProcess()
        : m(smctest::compile("dynamic W(const int d);\n"
                             "process W(const int d) { clock v; int m = d; state A, B; init A;\n"
                             "  trans A -> B { assign exit(); }; }\n"
                             "process P() { state S0, S1, S2; init S0;\n"
                             "  trans S0 -> S1 { assign spawn W(1); }, S1 -> S2 { assign spawn W(5); }; }\n"
                             "system P;"))
    {}

    // Starts a run, once the formulas are compiled (a quantifier adds a cell), and spawns W(1).
    void spawnFirst()
    {
        initial = m->initial();
        start.prepare(m->system.get());
        state.reset(start.startRun(*initial));
        take(m->process("P")->getEdges()[0].get());
        const SpawnRecord& record = (*state->spawnTable)[0];
        ASSERT_EQ(record.liveCount, 1);
        number = record.liveNumbers[0];
        w = m->system->getProcess(static_cast<uint32_t>(number));
        v = static_cast<uint32_t>(static_cast<ClockVariable&>(*w->clocks.at(0)).getClockNumber());
    }

    // W(1) ends and W(5) takes its process; v starts again at 0.
    void spawnAgain()
    {
        take(w->getEdges()[0].get());
        take(m->process("P")->getEdges()[1].get());
        const SpawnRecord& record = (*state->spawnTable)[0];
        ASSERT_EQ(record.liveCount, 1);
        ASSERT_EQ(record.liveNumbers[0], number) << "the ended process is reused";
    }

    void take(Edge* edge)
    {
        Edge* tuple[] = {edge, nullptr};
        state->setLocation(static_cast<uint32_t>(edge->getProcess()->getNumber()), edge->target);
        m->system->applyUpdates(state.get(), tuple);
    }

    // The formula's delay set, every clock at rate 1.
    std::string windowSet(Expression& f)
    {
        const std::vector<double> rates(state->getClocks().count, 1.0);
        CSDecorator window(atRates(state.get(), rates));
        window.holds(f);
        return window.delays().toString();
    }

    std::unique_ptr<smctest::Model> m;
    std::unique_ptr<ConcreteState> initial;
    RunStart start;
    std::unique_ptr<ConcreteState> state;
    int32_t number = -1;
    Process* w = nullptr;
    uint32_t v = 0;
};

// The members read directly are those of the process's new spawn, by the window as by the plain
// evaluation, though the process's members were found before.
TEST_F(RespawnedProcess, IsReadWithItsNewValues)
{
    ExpressionRef bounded = m->formula("exists (w : W) (w.v <= w.d || w.v >= w.d + 10)");
    ExpressionRef three = m->formula("exists (w : W) (w.d == 5 && w.v >= 3)");
    ASSERT_NO_FATAL_FAILURE(spawnFirst());
    EXPECT_EQ(windowSet(*bounded), "[0,1.00000000000001] [10.999999999999991,inf)");
    EXPECT_EQ(three->evaluate(state.get()), 0);

    ASSERT_NO_FATAL_FAILURE(spawnAgain());
    EXPECT_EQ(windowSet(*bounded), "[0,5.00000000000001] [14.999999999999991,inf)");
    EXPECT_EQ(windowSet(*three), "[2.9999999999999902,inf)");
    state->setClockValue(v, 3.0);
    EXPECT_EQ(three->evaluate(state.get()), 1);
}

// A quantifier whose body bounds clocks by constants and members a spawn sets once keeps each
// process's constraints: a later evaluation reads no member, a new spawn of the process computes
// them again, and a body that reads a member the model may change is read at every evaluation.
TEST_F(RespawnedProcess, KeepsTheConstraintsOfItsSpawnAndReadsItsChangingMembers)
{
    ExpressionRef between = m->formula("exists (w : W) (w.v >= w.d && w.v <= w.d + 2)");
    ExpressionRef every = m->formula("forall (w : W) (w.v <= w.d + 2)");
    ExpressionRef changing = m->formula("exists (w : W) (w.v >= w.m)");
    ASSERT_NO_FATAL_FAILURE(spawnFirst());

    uint64_t reads = spawnConstantReads();
    EXPECT_EQ(windowSet(*between), "[0.99999999999999,3.0000000000000098]");
    EXPECT_EQ(windowSet(*every), "[0,3.0000000000000098]");
    EXPECT_GT(spawnConstantReads(), reads) << "the first evaluations read the argument";
    reads = spawnConstantReads();
    EXPECT_EQ(windowSet(*between), "[0.99999999999999,3.0000000000000098]");
    EXPECT_EQ(between->evaluate(state.get()), 0);
    state->setClockValue(v, 2.0);
    EXPECT_EQ(between->evaluate(state.get()), 1);
    EXPECT_EQ(every->evaluate(state.get()), 1);
    EXPECT_EQ(windowSet(*between), "[0,1.00000000000001]");
    EXPECT_EQ(spawnConstantReads(), reads) << "later evaluations take the kept constraints";

    Variable* member = m->system->findVariable("W(1).m");
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(windowSet(*changing), "[0,inf)");
    member->setValue(state.get(), 4);
    EXPECT_EQ(windowSet(*changing), "[1.99999999999999,inf)");
    EXPECT_EQ(changing->evaluate(state.get()), 0);

    ASSERT_NO_FATAL_FAILURE(spawnAgain());
    EXPECT_EQ(windowSet(*between), "[4.99999999999999,7.00000000000001]");
    EXPECT_EQ(windowSet(*every), "[0,7.00000000000001]");
    state->setClockValue(v, 6.0);
    EXPECT_EQ(between->evaluate(state.get()), 1);
    EXPECT_EQ(windowSet(*changing), "[0,inf)");
}

}  // namespace
