// What a call reads: every cell the called function's body may read, a value it uses whole (a
// returned variable, a condition, an initialiser) included, and what the functions it calls in
// turn read; and the value a function returns when it returns a clock.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "compile_helpers.h"

using namespace compiler_test;
using namespace ZOLT;

namespace {

const char* const readsDeclarations = "clock y; clock k[2];\n"
                                 "bool b; int g; int a[2];\n"
                                 "double yv() { return y; }\n"
                                 "double nested() { return yv(); }\n"
                                 "double cell() { return k[1]; }\n"
                                 "double scaled() { return y * 2.0; }\n"
                                 "double passed(double v) { return v; }\n"
                                 "bool flag() { return b; }\n"
                                 "bool flagged() { if (b) { return true; } return false; }\n"
                                 "int looped() { while (b) { return g; } return 0; }\n"
                                 "int element() { return a[1]; }\n"
                                 "int copied() { int r = g; return r; }\n"
                                 "void sets() { g = 1; }\n"
                                 "process P() { state A; init A; }\n"
                                 "system P;\n";

class FunctionReads : public ::testing::Test
{
protected:
    Compiled c = compile(readsDeclarations);

    std::set<uint32_t> reads(const expression_t& e)
    {
        std::set<uint32_t> result;
        c.compiler->getAnalyser()->collectReads(e, result);
        return result;
    }
};

} // namespace

TEST_F(FunctionReads, ACallReadsWhatItsBodyUsesWhole)
{
    struct Case
    {
        const char* call;
        std::set<std::string> variables;  // model variables the call must be seen to read
        std::set<std::string> others;     // model variables it must not be seen to read
    };
    const Case cases[] = {
        {"yv", {"y"}, {"k[1]", "b", "g"}},
        {"nested", {"y"}, {"k[1]", "b"}},
        {"cell", {"k[1]"}, {"y", "k[0]"}},
        {"scaled", {"y"}, {"k[1]"}},
        {"flag", {"b"}, {"g"}},
        {"flagged", {"b"}, {"g"}},
        {"looped", {"b", "g"}, {"y"}},
        {"element", {"a[1]"}, {"a[0]", "g"}},
        {"copied", {"g"}, {"b"}},
        // An assignment writes its target; it reads nothing of it.
        {"sets", {}, {"g", "b"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.call);
        const std::set<uint32_t> r = reads(c.call(k.call, {}));
        for (const std::string& name : k.variables) {
            EXPECT_TRUE(r.contains(c.index(name))) << name;
        }
        for (const std::string& name : k.others) {
            EXPECT_FALSE(r.contains(c.index(name))) << name;
        }
    }
    // A clock passed on to a function is read by the call.
    EXPECT_TRUE(reads(c.call("passed", {c.parse("y")})).contains(c.index("y")));
}

// A function that returns a clock returns its value, as a number: not the clock's place among the
// clocks.
TEST_F(FunctionReads, AFunctionReturnsTheValueOfAClock)
{
    std::unique_ptr<ConcreteState> state = c.concreteState();
    // The clocks' values: y = 1.25, k[0] = 0.5, k[1] = 3.75; a function of a process is called
    // through its process (P.mine()), which the run tests show.
    auto setClock = [&](const std::string& name, double value) {
        auto* variable = dynamic_cast<ClockVariable*>(c.variable(name));
        ASSERT_NE(variable, nullptr) << name;
        state->setClockValue(static_cast<uint32_t>(variable->getClockNumber()), value);
    };
    setClock("y", 1.25);
    setClock("k[0]", 0.5);
    setClock("k[1]", 3.75);
    struct Case
    {
        const char* call;
        double value;
    };
    const Case cases[] = {{"yv", 1.25}, {"nested", 1.25}, {"cell", 3.75}, {"scaled", 2.5}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.call);
        ExpressionRef compiled = c.compiler->compileValueExpression(c.call(k.call, {}), true);
        compiled->evaluate(state.get());
        EXPECT_EQ(state->result, k.value);
    }
}
