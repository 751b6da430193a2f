// Locations, edges and the instantiation of processes.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>

#include "compile_helpers.h"
#include "runtime/clock_expression.h"
#include "runtime/exceptions.h"
#include "runtime/location.h"
#include "runtime/process.h"

using namespace compiler_test;
using namespace ZOLT;

namespace {

Process& process(const Compiled& c, size_t k)
{
    return *c.system->getProcesses().at(k);
}

std::vector<std::string> names(const Compiled& c)
{
    std::vector<std::string> out;
    for (const auto& p : c.system->getProcesses()) {
        out.push_back(p->getName());
    }
    return out;
}

// The select records of an edge, newest first, as "number:v1,v2".
std::vector<std::string> records(const Edge& edge)
{
    std::vector<std::string> out;
    for (const auto& record : edge.getSelectRecords()) {
        std::string text = std::to_string(record.number) + ":";
        for (size_t i = 0; i < record.values.size(); ++i) {
            text += (i > 0 ? "," : "") + std::to_string(record.values[i]);
        }
        out.push_back(text);
    }
    return out;
}

} // namespace

TEST(Edges, SynchronisationsAndTheirChannels)
{
    Compiled c = compile("chan a, b; chan e[2]; int[0,1] i;\n"
                         "process P() { state A; init A; trans A -> A { sync e[i]?; }, A -> A { sync e[i]!; },\n"
                         "                                   A -> A { }, A -> A { sync b!; }; }\n"
                         "system P;");
    const auto& edges = process(c, 0).getEdges();
    ASSERT_EQ(edges.size(), 4u);
    EXPECT_EQ(edges[0]->getChannels(), (std::set<int32_t>{-4, -3}));
    EXPECT_EQ(edges[1]->getChannels(), (std::set<int32_t>{3, 4}));
    EXPECT_EQ(edges[2]->getChannels(), std::set<int32_t>());
    EXPECT_EQ(edges[2]->getSyncText(), "tau");
    EXPECT_EQ(edges[2]->getSync()->evaluate(nullptr), 0);
    EXPECT_EQ(edges[3]->getChannels(), std::set<int32_t>{2});
    EXPECT_EQ(edges[3]->getSync()->evaluate(nullptr), 2);
    EXPECT_EQ(edges[0]->getSyncText(), "e[i]?");
}

TEST(Edges, GuardsSplitIntoDataAndClockParts)
{
    Compiled c = compile("clock x; int[0,3] n; double d;\n"
                         "process P() { state A, B; init A;\n"
                         "  trans A -> B { guard x > 2 && n == 1; assign n = 2; },\n"
                         "        B -> A { guard n == 0; },\n"
                         "        B -> B { guard d > 0.5; },\n"
                         "        A -> A { guard d > 0.5 && x > 1; }; }\n"
                         "system P;");
    const auto& edges = process(c, 0).getEdges();
    ASSERT_EQ(edges.size(), 4u);
    // The clock part is the clock constraint; the data part is byte code of the whole guard.
    EXPECT_NE(dynamic_cast<ClockExpr*>(edges[0]->getClockGuard().get()), nullptr);
    EXPECT_TRUE(edges[0]->getGuard()->trivial);
    EXPECT_EQ(edges[0]->getGuardText(), "x > 2 && n == 1");
    EXPECT_EQ(edges[0]->getUpdateText(), "n := 2");
    EXPECT_EQ(edges[0]->getUpdate()->writes, IndexSet{c.index("n")});
    // Without a clock constraint the clock part is the constant 1.
    EXPECT_TRUE(edges[1]->getClockGuard()->isConstant());
    EXPECT_EQ(edges[1]->getClockGuard()->evaluate(nullptr), 1);
    // A floating-point guard is one expression for both parts and marks its source.
    EXPECT_EQ(edges[2]->getGuard().get(), edges[2]->getClockGuard().get());
    EXPECT_FALSE(edges[2]->getGuard()->clockDependent);
    EXPECT_TRUE(edges[3]->getGuard()->clockDependent);
    EXPECT_TRUE(edges[2]->source->floatingPointGuard);
    EXPECT_TRUE(edges[3]->source->floatingPointGuard);
    EXPECT_TRUE(c.system->floatingPointClocks);
}

// A bound on a linear expression that holds a sum of clocks over spawned processes is a clock
// guard, whatever stands beside the sum, also in the body of a quantifier over spawned processes
// (members of the bound process among its terms): no floating-point guard, which random runs take
// only on an urgent channel and test only at each discretisation step. Each edge leaves a location
// of its own, which a floating-point guard would mark.
TEST(Edges, BoundsOnSumsOverSpawnedProcessesAreClockGuards)
{
    const char* const guards[] = {
        "(sum (w : W) w.y) + x >= 5",
        "-x + (sum (w : W) w.y) >= -1",
        "exists (v : W) ((sum (w : W) w.y) + v.y + x >= 10)",
        "forall (v : W) (-x - v.y - (sum (w : W) w.y) <= -10)",
        "exists (v : W) (x + (sum (w : W) w.y) - v.y > 2) && n == 0",
    };
    std::string states;
    std::string edges;
    for (size_t k = 0; k < std::size(guards); ++k) {
        const std::string source = "A" + std::to_string(k);
        states += source + ", ";
        edges += std::string(k == 0 ? "" : ",\n        ") + source + " -> B { guard " + guards[k] + "; }";
    }
    Compiled c = compile("dynamic W();\nclock x; int n;\nprocess W() { clock y; state S; init S; }\n"
                         "process P() { state " + states + "B; init A0;\n  trans " + edges + "; }\nsystem P;");
    EXPECT_FALSE(c.system->hasFloatingPointGuards);
    const auto& compiled = process(c, 0).getEdges();
    ASSERT_EQ(compiled.size(), std::size(guards));
    for (size_t k = 0; k < compiled.size(); ++k) {
        SCOPED_TRACE(guards[k]);
        EXPECT_FALSE(compiled[k]->source->floatingPointGuard);
        EXPECT_FALSE(compiled[k]->getClockGuard()->isConstant());
        EXPECT_NE(compiled[k]->getGuard().get(), compiled[k]->getClockGuard().get());
    }
}

// A bound on a sum of the model's clocks is a clock guard too: no floating-point guard, whose edge
// random runs take only on an urgent channel. Symbolic checks refuse the model as one with a guard
// on numbers (floatingPointClocks). One clock or one difference of two against a number that is
// not whole, and a clock in other arithmetic, stay guards on numbers.
TEST(Edges, BoundsOnSumsOfClocksAreClockGuards)
{
    const std::pair<const char*, bool> cases[] = {
        {"x + y >= 6", true},     {"x - y - y > 1 && n == 0", true}, {"x == y + y", true},
        {"6 <= x + x", true},     {"x - y >= 2.5", false},           {"x >= 2.5", false},
        {"x * 1.0 >= 6", false},  {"x + y * 1.0 >= 6", false},
    };
    for (const auto& [guard, sum] : cases) {
        SCOPED_TRACE(guard);
        Compiled c = compile(std::string("clock x, y; int n;\nprocess P() { state A, B; init A;\n  trans A -> B { guard ") +
                             guard + "; }; }\nsystem P;");
        const Edge& edge = *process(c, 0).getEdges().at(0);
        EXPECT_EQ(c.system->hasFloatingPointGuards, !sum);
        EXPECT_EQ(edge.source->floatingPointGuard, !sum);
        EXPECT_EQ(edge.getClockGuard()->clockDependent, !sum);
        EXPECT_TRUE(c.system->floatingPointClocks);
    }
}

TEST(Locations, FlagsInvariantsAndRates)
{
    Compiled c = compile("clock x;\n"
                         "process P() { state A { x <= 3 }, B, C; urgent B; commit C; init B;\n"
                         "  trans B -> A {}, A -> C {}, C -> B {}; }\n"
                         "system P;");
    Process& p = process(c, 0);
    Location* a = p.getLocation(0);
    Location* b = p.getLocation(1);
    Location* cl = p.getLocation(2);
    // (The checker puts the cost rate's place in front of the invariant.)
    EXPECT_EQ(a->getInvariantText(), "1 && x <= 3");
    testkit::FakeState state(4, 0, 0, 2);
    EXPECT_EQ(a->getInvariant()->evaluate(&state), 1);
    EXPECT_EQ(state.constrainCalls, 1);
    EXPECT_EQ(b->getInvariantText(), "");
    EXPECT_EQ(b->getInvariant()->evaluate(nullptr), 1);
    EXPECT_EQ(b->getCostRate()->evaluate(nullptr), 0);
    EXPECT_EQ(b->getExponentialRate().get(), nullptr);
    EXPECT_TRUE(b->isUrgent());
    EXPECT_TRUE(cl->isCommitted());
    EXPECT_EQ(p.initialLocation, b);
    EXPECT_EQ(c.variable("B")->getIndex(), c.variable("A")->getIndex() + 1);
}

TEST(Edges, ExclusiveOrInGuardsAndInvariants)
{
    // An exclusive or has a range and no cells: guards and invariants that use it compile.
    Compiled c = compile("bool p, q; int[0,3] k;\n"
                         "process P() { state A { p xor q }; init A; trans A -> A { guard p xor q; assign k = 1; }; }\n"
                         "system P;");
    auto state = c.state();
    c.set(*state, "p", 1);
    EXPECT_EQ(process(c, 0).getEdges()[0]->getGuard()->evaluate(state.get()), 1);
    c.set(*state, "q", 1);
    EXPECT_EQ(process(c, 0).getLocation(0)->getInvariant()->evaluate(state.get()), 0);
    EXPECT_EQ(c.compiler->getAnalyser()->getRange(c.parse("p xor q")), interval_t(0, 1));
}

TEST(Edges, BranchPointsJoinTheEdgesThatLeaveThem)
{
    Compiled c = compile("int[0,5] k;\n"
                         "process P() { state A, B1, B2; branch bp; init A;\n"
                         "  trans A -> A { assign k = 0; },\n"
                         "        A -> bp { assign k = 1; }, bp -> B1 [ 3 ], bp -> B2 [ 1 ]; }\n"
                         "system P;");
    const auto& edges = process(c, 0).getEdges();
    ASSERT_EQ(edges.size(), 3u);
    EXPECT_EQ(edges[0]->branchGroup, 0);
    EXPECT_EQ(edges[1]->branchGroup, 2);
    EXPECT_EQ(edges[2]->branchGroup, 2);
    EXPECT_EQ(edges[1]->target->getName(), "B1");
    EXPECT_EQ(edges[2]->target->getName(), "B2");
    EXPECT_EQ(edges[1]->getProbability()->evaluate(nullptr), 3);
    EXPECT_EQ(edges[2]->getProbability()->evaluate(nullptr), 1);
    // The branch's record first, then the record of the edge into the branch point.
    EXPECT_EQ(records(*edges[1]), (std::vector<std::string>{"2:", "1:"}));
    // The edge's update runs first, then the branch's.
    EXPECT_EQ(edges[1]->getUpdateText(), "k := 1, 1");
}

TEST(Edges, SelectBindingsAreExpanded)
{
    Compiled c = compile("int[0,9] k;\n"
                         "process P() { state A; init A;\n"
                         "  trans A -> A { select i : int[0,1], j : int[0,2]; assign k = i + 3 * j; },\n"
                         "        A -> A { select e : int[2,1]; assign k = e; },\n"
                         "        A -> A { }; }\n"
                         "system P;");
    const auto& edges = process(c, 0).getEdges();
    // Six edges for the first template edge, the first symbol varying fastest; none for the
    // empty range; one for the edge without select.
    ASSERT_EQ(edges.size(), 7u);
    const char* expected[] = {"0:0,0", "0:1,0", "0:0,1", "0:1,1", "0:0,2", "0:1,2"};
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(records(*edges[k]), std::vector<std::string>{expected[k]});
        auto state = c.state();
        edges[k]->getUpdate()->evaluate(state.get());
        EXPECT_EQ(c.get(*state, "k"), static_cast<int32_t>(k % 2 + 3 * (k / 2)));
    }
    EXPECT_EQ(records(*edges[6]), std::vector<std::string>{"2:"});
}

// The texts of an edge that a select makes (which traces print) are those of its template edge with
// the edge's own values in place of the select variables; through a branch point, with the values
// of the edge into the branch point and those of the branch, each in its own part.
TEST(Edges, TextsOfSelectedEdgesHoldTheirOwnValues)
{
    Compiled c = compileXml(fixture("select_texts.xml"));
    struct Case
    {
        const char* guard;
        const char* sync;
        const char* update;
        const char* probability;
    };
    const Case p[] = {
        // A -> bp { select i : int[-1,0] }, then bp -> B { select j : int[1,2]; probability j + 1 }.
        {"x >= 1 && k != -(-1)", "tau", "k := -(-1), k := k + 1", "1 + 1"},
        {"x >= 1 && k != -(-1)", "tau", "k := -(-1), k := k + 2", "2 + 1"},
        {"x >= 1 && k != -0", "tau", "k := -0, k := k + 1", "1 + 1"},
        {"x >= 1 && k != -0", "tau", "k := -0, k := k + 2", "2 + 1"},
        // ... then bp -> C, which has no select.
        {"x >= 1 && k != -(-1)", "tau", "k := -(-1), 1", "1"},
        {"x >= 1 && k != -0", "tau", "k := -0, 1", "1"},
        // A -> A { select i : int[0,1], j : int[1,2] }, the first variable varying fastest (the
        // checker gives an edge that states no probability the weight 1).
        {"k < 0 * 1", "e[0 + 1]!", "1", "1"},
        {"k < 1 * 1", "e[1 + 1]!", "1", "1"},
        {"k < 0 * 2", "e[0 + 2]!", "1", "1"},
        {"k < 1 * 2", "e[1 + 2]!", "1", "1"},
    };
    const auto& edges = process(c, 0).getEdges();
    ASSERT_EQ(edges.size(), std::size(p));
    for (size_t k = 0; k < edges.size(); ++k) {
        SCOPED_TRACE("edge " + std::to_string(k));
        EXPECT_EQ(edges[k]->getGuardText(), p[k].guard);
        EXPECT_EQ(edges[k]->getSyncText(), p[k].sync);
        EXPECT_EQ(edges[k]->getUpdateText(), p[k].update);
        EXPECT_EQ(edges[k]->getProbabilityText(), p[k].probability);
    }
    const auto& received = process(c, 1).getEdges();
    ASSERT_EQ(received.size(), 4u);
    for (size_t k = 0; k < received.size(); ++k) {
        EXPECT_EQ(received[k]->getSyncText(), "e[" + std::to_string(k) + "]?");
    }
    EXPECT_EQ(process(c, 0).getLocation(0)->getInvariantText(), "1 && x <= 1");
}

TEST(Processes, ProcessSetsAreNamedByTheirArguments)
{
    Compiled c = compile("int[0,9] k;\n"
                         "process P(int[0,1] i, int[0,2] j) { state A; init A; }\n"
                         "process N(int[-1,-1] m) { state A; init A; }\n"
                         "process Q() { state A; init A; }\n"
                         "system N, P < Q;");
    EXPECT_EQ(names(c), (std::vector<std::string>{"N(-1)", "P(0,0)", "P(0,1)", "P(0,2)", "P(1,0)", "P(1,1)", "P(1,2)",
                                                  "Q"}));
    auto state = c.state();
    EXPECT_EQ(c.get(*state, "P(1,2).i"), 1);
    EXPECT_EQ(c.get(*state, "P(1,2).j"), 2);
    // Each instance of a set takes the priority of the set's name.
    EXPECT_EQ(process(c, 1).priority, process(c, 6).priority);
    EXPECT_LT(process(c, 1).priority, process(c, 7).priority);
    EXPECT_EQ(process(c, 3).instanceDeclarations,
              (std::vector<std::pair<std::string, std::string>>{{"i", "0"}, {"j", "2"}}));
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(process(c, k).getNumber(), static_cast<int32_t>(k));
    }
}

TEST(Processes, TheLocationCountIsCheckedBeforeAnyProcessIsMade)
{
    // 4096 x 4096 locations pass the limit; the first instance then fails on its initial value.
    // (The location table reserved for them is too large for the address sanitizer's allocator.)
#ifndef __SANITIZE_ADDRESS__
    Compiled pass = prepare("process P(int[0,4095] i, int[0,4095] j) { int[0,1] v = 2; state A; init A; }\n"
                            "system P;");
    try {
        pass.compiler->compileSystem();
        ADD_FAILURE() << "no error";
    } catch (const CompileError& error) {
        EXPECT_STREQ(error.what(), "$Initial_value_out_of_range");
    }
    EXPECT_EQ(pass.compiler->getSystem()->getProcessCount(), 1u);
#endif

    // 97 x 257 x 673 = 16777217 locations; 3 x 3 x 4 = 36 and 16777181 more; and 65536 x 65536 x 1,
    // which wraps to 0 in 32 bits.
    for (const char* system : {"process P(int[1,97] i, int[1,257] j, int[1,673] k) { state A; init A; }\nsystem P;",
                               "process P(int[0,2] i, int[0,2] j) { state A, B, C, D; init A; }\n"
                               "process Q(int[1,16777181] k) { state A; init A; }\nsystem P, Q;",
                               "process P(int[0,65535] i, int[0,65535] j) { state A; init A; }\nsystem P;"}) {
        SCOPED_TRACE(system);
        Compiled refused = prepare(system);
        try {
            refused.compiler->compileSystem();
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError& error) {
            EXPECT_STREQ(error.what(), "Cannot handle systems with more than 16777216 locations");
        }
        EXPECT_EQ(refused.compiler->getSystem()->getProcessCount(), 0u);
    }
}

TEST(Processes, EmptyFreeParameterRangeIsRefused)
{
    Compiled c = prepare("const int N = 0;\nprocess P(int[1,N] i) { state A; init A; }\nsystem P;");
    EXPECT_THROW(c.compiler->compileSystem(), CompileError);
}

TEST(Processes, ClockAssignmentsAndScalarSets)
{
    struct Case
    {
        const char* update;
        bool nonZero;
    };
    const Case cases[] = {
        {"x = 0", false},  {"x = y", false},     {"x = n - 3", false}, {"x = n * 0", false},
        {"x = 5", true},   {"x = n - 1", true},  {"x = d", true},      {"n = 3, x = 1", true},
        {"n = 4", false},
        // Through the functions an update calls, also by reference and from a call in a call.
        {"zero(x)", false}, {"copy(x)", false},  {"two(x)", true},     {"five()", true},
        {"outer()", true},  {"twice()", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.update);
        Compiled c = compile(std::string("clock x, y; int[0,2] n; double d;\n"
                                         "void zero(clock &k) { k = 0; }\n"
                                         "void copy(clock &k) { k = y; }\n"
                                         "void two(clock &k) { k = 2; }\n"
                                         "void five() { x = 5; }\n"
                                         "void outer() { zero(y); five(); }\n"
                                         "void twice() { zero(x); zero(x); }\n"
                                         "process P() { state A; init A; trans A -> A { assign ") +
                             k.update + "; }; }\nsystem P;");
        EXPECT_EQ(c.compiler->hasNonZeroClockAssignment(), k.nonZero);
        EXPECT_EQ(c.compiler->getCurrentSymbol(), c.compiler->getRootSymbol());
        EXPECT_FALSE(c.compiler->hasScalarsets());
    }
    Compiled scalars = compile("typedef scalar[3] id_t;\nint[0,5] counts[id_t];\n"
                               "process P(id_t id) { state A; init A; }\nsystem P;");
    EXPECT_TRUE(scalars.compiler->hasScalarsets());
    const ScalarsetRecord& record = scalars.compiler->getScalarsetInfo()->records.front();
    EXPECT_EQ(record.size, 3u);
    ASSERT_EQ(record.elements.size(), 3u);
    // Each element owns its process, its counter and the process's parameter, which also
    // holds an element.
    for (const ScalarsetElement& element : record.elements) {
        EXPECT_EQ(element.processes.size(), 1u);
        EXPECT_EQ(element.variables.size(), 2u);
    }
    EXPECT_EQ(record.data.size(), 3u);
    EXPECT_EQ(record.elements[2].processes.front(), 2);
}

TEST(Locations, InvariantsMakeFineStepsOnlyWithNumbersThatAreNotWhole)
{
    // A rate or a clock limit whose value is a whole number known when the model is compiled, however
    // it is written (2.0, a named constant, a fold of constants), leaves the steps of random runs as
    // an integer does; one that is not whole, or not known until the model runs, makes them fine.
    const std::pair<const char*, bool> cases[] = {
        {"x' == 2 && x <= 6", false},
        {"x' == 2.0 && x <= 6", false},
        {"x' == R && x <= 6", false},
        {"x' == 1.0 + 1 && x <= 6", false},
        {"x' == -(-R) && x <= 6", false},
        {"x' == 2.5 && x <= 6", true},
        {"x' == H && x <= 6", true},
        {"x' == d && x <= 6", true},
        {"x <= L", false},
        {"x <= L * 2 && y' == R", false},
        {"x <= H", true},
        {"x <= d", true},
        {"x - y <= L", false},
        // No clock constraint of an invariant: the clock is read as a number, at every step.
        {"x == 2.0", true},
        {"x != 3.0", true},
        {"x != 1.5 + 1.5", true},
        {"x != L", true},
        {"x <= 6 && d > 0.5", true},
    };
    for (const auto& [invariant, fine] : cases) {
        SCOPED_TRACE(invariant);
        Compiled compiled = compile(std::string("const double R = 2.0, H = 2.5, L = 3.0; double d = 1.0; clock x, y;\n"
                                                "process P() { state A { ") +
                                    invariant + " }, B; init A; trans A -> B { guard x >= 1; }; }\nsystem P;");
        EXPECT_EQ(compiled.system->fineStepInvariants, fine);
        EXPECT_EQ(compiled.system->floatingPointInvariants, fine);
    }
}

TEST(Locations, BoundsOnSumsOfClocksMakeFineStepsOnlyByTheirLimits)
{
    // A bound on a sum of clocks is read as one sum: only a limit that is not whole, or that the
    // run computes, makes the steps of random runs fine. Symbolic checks take the invariant as it is
    // typed, a sum of clocks being a number (floatingPointInvariants). An invariant that reads a
    // clock as a number tells its location so, which a run tests where each fine step ends.
    struct Case
    {
        const char* invariant;
        bool fine;
        bool readsClockValues;
    };
    const Case cases[] = {
        {"x + y <= 6", false, false},
        {"x <= 4 && x + y <= 6", false, false},
        {"x + y < L", false, false},
        {"x + x - y <= 4 && y - x - x >= -4", false, false},
        {"!(x + y > 6) || x - y - y >= 1", false, false},
        {"forall (i : int[0,1]) x + y + i <= 6", false, false},
        {"x + y <= 6.5", true, false},
        {"x + y <= d", true, false},
        {"x + y <= 6 && x * 1.0 <= 3", true, true},
        {"x * 1.0 <= 3", true, true},
        {"x != 3.0", true, true},
        {"x <= 2.5", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.invariant);
        Compiled compiled = compile(std::string("const double L = 6.0; double d = 1.0; clock x, y;\n"
                                                "process P() { state A { ") +
                                    c.invariant + " }, B; init A; trans A -> B { guard x >= 1; }; }\nsystem P;");
        EXPECT_EQ(compiled.system->fineStepInvariants, c.fine);
        EXPECT_TRUE(compiled.system->floatingPointInvariants);
        EXPECT_EQ(process(compiled, 0).getLocation(0)->invariantReadsClockValues, c.readsClockValues);
    }
}

TEST(Locations, WholeLimitsWrittenAsFloatingPointNumbersAreIntegerLimits)
{
    // A clock limit that is a whole number written with floating-point literals compiles as the
    // integer limit, however it is written (a literal, a term of a sum, a computation of
    // literals): a constraint of the zone, no floating-point invariant or guard (either makes
    // random runs take fine steps), and the text of the integer form. A limit that is not whole
    // (its numbers added up at the limit: x - y + 0.5 <= 2.75 is x - y <= 2.25) and a comparison
    // that is no clock constraint of its place keep reading the clock as a number. The function
    // compares a clock with a number as it did.
    struct Case
    {
        const char* name;
        const char* invariant;
        const char* guard;
        bool floatingInvariant;
        bool floatingGuard;
        const char* invariantText;
        const char* guardText;
    };
    const Case cases[] = {
        {"upper and lower limits", "x <= 5.0", "x >= 2.0", false, false, "1 && x <= 5", "x >= 2"},
        {"exponents, strict", "x < 1e6", "x > 1e1", false, false, "1 && x < 1000000", "x > 10"},
        {"reversed operands", "5.0 >= x", "2.0 < x", false, false, "1 && 5 >= x", "2 < x"},
        {"differences, negated", "x - y <= -1.0", "y - x >= -3.0", false, false, "1 && x - y <= -1", "y - x >= -3"},
        {"equality in a guard", "x <= 5.0", "x == 2.0", false, false, "1 && x <= 5", "x == 2"},
        {"conjunctions with data", "x <= 5.0 && b", "x >= 2.0 && !b && y <= 4.0", false, false,
         "1 && (x <= 5 && b)", "x >= 2 && !b && y <= 4"},
        {"the zone's largest limit", "x <= 1073741822.0", "x >= -1073741822.0", false, false,
         "1 && x <= 1073741822", "x >= -1073741822"},
        {"a term of a sum", "x - 1.0 <= 2", "x >= 1.0 + 2", false, false, "1 && x - 1 <= 2", "x >= 3"},
        {"computed from literals", "x <= 5.0 * 2", "x < 25.0 / 1 && y > 2.5 + 2.5", false, false, "1 && x <= 10",
         "x < 25 && y > 5"},
        {"a difference and a sum of terms", "x - y + 0.5 <= 2.5", "y - x >= -1.0 - 2.0", false, false,
         "1 && x - y <= 2", "y - x >= -3"},
        {"terms that are not whole, nor their sum, go to the limit", "x - y + 0.5 <= 2.75", "x + 0.5 >= 3 - 1",
         true, true, "1 && x - y <= 2.250000", "x >= 1.500000"},
        {"a limit that is a value takes the sum", "x - 0.5 <= n + 2", "0.5 + x < n", true, true,
         "1 && x <= n + 2.500000", "x < n + -0.500000"},
        {"not whole", "x <= 2.5", "x >= 2.5", true, true, "1 && x <= 2.500000", "x >= 2.500000"},
        {"not whole once computed", "x <= 5.0 / 2", "x >= 0.1 * 3 * 10", true, true, "1 && x <= 5.000000 / 2",
         "x >= 0.100000 * 3 * 10"},
        {"equality in an invariant", "x == 2.0", "x >= 2", true, false, "1 && x == 2.000000", "x >= 2"},
        {"inequality in a guard", "x <= 5", "x != 2.0", false, true, "1 && x <= 5", "x != 2.000000"},
        {"a union with data", "x <= 5", "x >= 2.0 || b", false, false, "1 && x <= 5", "x >= 2 || b"},
        {"a union of a difference with data", "x <= 5", "x - y >= 1.0 || !b", false, false, "1 && x <= 5",
         "x - y >= 1 || !b"},
        {"a union whose bound is not whole", "x <= 5", "x >= 2.5 || b", false, true, "1 && x <= 5",
         "x >= 2.500000 || b"},
        {"terms past the integers that cancel", "x - 3e9 <= -3e9 + 30", "x + 3e9 >= 3e9 + 25", false, false,
         "1 && x <= 30", "x >= 25"},
        {"a term past the integers and one within", "x + 2147483647.0 <= 2147483677.0",
         "x - 3e9 >= -2999999998.0", false, false, "1 && x <= 30", "x >= 2"},
        {"terms past the integers, a sum that is not whole", "x <= 5", "x + 3e9 >= 3e9 + 2.5", false, true,
         "1 && x <= 5", "x >= 2.500000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Compiled compiled = compile(std::string("clock x, y; bool b; int n = 1;\n"
                                                "bool late() { return x >= 2.0; }\n"
                                                "process P() { state A { ") +
                                    c.invariant + " }, B; init A; trans A -> B { guard " + c.guard +
                                    "; }; }\nsystem P;");
        const Process& p = process(compiled, 0);
        EXPECT_EQ(compiled.system->floatingPointInvariants, c.floatingInvariant);
        EXPECT_EQ(p.getEdges()[0]->source->floatingPointGuard, c.floatingGuard);
        EXPECT_EQ(compiled.system->hasFloatingPointGuards, c.floatingGuard);
        EXPECT_EQ(compiled.system->floatingPointClocks, c.floatingGuard);
        EXPECT_EQ(p.getLocation(0)->getInvariantText(), c.invariantText);
        EXPECT_EQ(p.getEdges()[0]->getGuardText(), c.guardText);
    }

    // A whole number beyond the zone's limits is refused as the integer is, whichever way it is
    // written.
    for (const char* limit : {"1073741823", "1073741823.0", "1e10", "3e9 + 0.5 * 2", "-3e9", "1e300 * 1e300",
                              "3e9 + 3e9 - 3e9", "2147483647.0 + 2147483647.0"}) {
        for (const bool invariant : {true, false}) {
            SCOPED_TRACE(std::string(limit) + (invariant ? " in an invariant" : " in a guard"));
            const std::string bound = std::string(invariant ? "x <= " : "x >= ") + limit;
            Compiled refused = prepare(std::string("clock x;\nprocess P() { state A { ") +
                                       (invariant ? bound : "x <= 5") + " }, B; init A; trans A -> B { guard " +
                                       (invariant ? "x >= 2" : bound) + "; }; }\nsystem P;");
            try {
                refused.compiler->compileSystem();
                ADD_FAILURE() << "compiled";
            } catch (const CompileError& error) {
                EXPECT_STREQ(error.what(), "$Out_of_range_clock_constraint");
            }
        }
    }

    // The fixtures of the fault: 1e6 and 1000000 make the same model.
    const Compiled written = compile(fixture("whole_limit_double.xta"));
    const Compiled whole = compile(fixture("whole_limit_int.xta"));
    for (const Compiled* c : {&written, &whole}) {
        EXPECT_FALSE(c->system->floatingPointInvariants);
        EXPECT_FALSE(c->system->floatingPointClocks);
        EXPECT_EQ(process(*c, 0).getLocation(0)->getInvariantText(), "1 && t <= 1000000");
        EXPECT_EQ(process(*c, 0).getEdges()[0]->getGuardText(), "t >= 1000000");
    }
}
