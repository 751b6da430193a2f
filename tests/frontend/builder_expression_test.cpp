// Types, names, operators, calls, member access and query shapes built from the
// post-order calls a parser makes.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "builder_probe.h"

using namespace ZOLT;
using mirvek_test::errors;
using mirvek_test::Fixture;
using mirvek_test::ProbeBuilder;
using mirvek_test::produce;

namespace {

// Drives a ProbeBuilder with hand-written sequences of calls and checks what they leave on its
// three stacks: fragments for expressions, typeFragments for types and frames for scopes. Operands
// are pushed first and an operation then replaces them by its result, so the order of calls fixes
// the order of the children. Failures show up in two ways, thrown as TypeException or recorded in
// the system and read back with errors(), and the tests pin down which one applies and what stays
// on the stacks. The table-driven tests give each case a fresh Fixture, so no case sees the
// declarations of another.
const std::string mitlMessage = "$MITL_formulas_can_only_be_combined_with_and,_or_and_imply";

// Pushes the type, then the initial value, and lets declVar take both, so the stacks end at the
// height they had before. The constant flag becomes type prefix 1, which also drops the default
// range of int.
void declareInt(ProbeBuilder& b, const char* name, int32_t init = 0, bool constant = false)
{
    b.typeInt(constant ? 1 : 0);
    b.exprNar(init);
    b.declVar(name, true);
}

// Leaves a type on the type stack and declares nothing; the caller follows with the call that uses
// it, such as declVar, declParameter, declTypeDef or the begin of a quantifier. The lower bound
// has to be pushed before the upper one.
void declareBoundedInt(ProbeBuilder& b, int32_t lower, int32_t upper)
{
    b.exprNar(lower);
    b.exprNar(upper);
    b.typeBoundedInt(0);
}

// x < 3, a plain state predicate.
void pushComparison(ProbeBuilder& b)
{
    // The variable x must have been declared by the caller, otherwise exprId throws here.
    b.exprId("x");
    b.exprNar(3);
    b.exprBinary(LESS);
}

// (x < 3) U[0,5] (x < 3), an MITL formula.
void pushUntil(ProbeBuilder& b)
{
    pushComparison(b);
    pushComparison(b);
    b.exprMitlUntil(0, 5);
}

// Gives the kinds of the direct children in order. Deeper levels are left out, so a test that
// cares about them has to index into the expression itself.
std::vector<node_kind_t> kindsOf(const expression_t& e)
{
    std::vector<node_kind_t> kinds;
    for (size_t i = 0; i < e.getSize(); ++i) {
        kinds.push_back(e[i].getKind());
    }
    return kinds;
}

} // namespace

// Checks how the prefix number given to a type call turns into nested type nodes, and which types
// come out with a range.
TEST(ExpressionBuilderTypes, PrefixesAndDefaultRange)
{
    struct Case
    {
        const char* name;
        std::function<void(ProbeBuilder&)> make;
        std::vector<node_kind_t> chain;   // kinds along child 0
        std::string bounds;               // "lower..upper" of a range, else empty
    };
    // The prefix is a set of bits, as the cases show: 1 const, 2 urgent, 4 broadcast, 8 meta, 16
    // hybrid. So 6 is 4 + 2 and gives BROADCAST around URGENT around CHANNEL. The sum 3 is const
    // and urgent together, for which neither prefix is applied and int keeps its default range.
    const std::vector<Case> cases = {
        {"int has the default range", [](ProbeBuilder& b) { b.typeInt(0); }, {RANGE, INT}, "-32767..32767"},
        {"const int has no range", [](ProbeBuilder& b) { b.typeInt(1); }, {CONST, INT}, ""},
        {"const urgent int applies no prefix", [](ProbeBuilder& b) { b.typeInt(3); }, {RANGE, INT},
         "-32767..32767"},
        {"urgent int", [](ProbeBuilder& b) { b.typeInt(2); }, {URGENT, RANGE, INT}, "-32767..32767"},
        {"urgent broadcast chan", [](ProbeBuilder& b) { b.typeChannel(6); }, {BROADCAST, URGENT, CHANNEL}, ""},
        {"broadcast chan", [](ProbeBuilder& b) { b.typeChannel(4); }, {BROADCAST, CHANNEL}, ""},
        {"meta bool", [](ProbeBuilder& b) { b.typeBool(8); }, {META, BOOL}, ""},
        {"hybrid clock", [](ProbeBuilder& b) { b.typeClock(16); }, {HYBRID, CLOCK}, ""},
        {"plain double", [](ProbeBuilder& b) { b.typeDouble(0); }, {DOUBLE}, ""},
        {"void", [](ProbeBuilder& b) { b.typeVoid(); }, {VOID_TYPE}, ""},
        {"bounded int", [](ProbeBuilder& b) { declareBoundedInt(b, 1, 4); }, {RANGE, INT}, "1..4"},
    };
    for (const auto& c : cases) {
        Fixture f;
        c.make(f.builder);
        ASSERT_EQ(f.builder.typeFragments.size(), 1u) << c.name;
        type_t t = f.builder.topType();
        std::vector<node_kind_t> chain;
        // Follows child 0 from the outermost node inwards. A type without children yields a
        // default type_t, which is unknown and ends the loop; urgent int gives URGENT, RANGE, INT
        // this way.
        for (type_t u = t; !u.isUnknown(); u = u.getSize() > 0 ? u.getChild(0) : type_t()) {
            chain.push_back(u.getKind());
        }
        EXPECT_EQ(chain, c.chain) << c.name;
        // The bounds are found through prefixes too: urgent int still reports -32767..32767. An
        // empty lower bound stands for a type without a range and is compared as an empty text.
        auto [lower, upper] = t.getRangeBounds();
        EXPECT_EQ(lower.empty() ? "" : lower.toString() + ".." + upper.toString(), c.bounds) << c.name;
    }
}

// Follows the numbering of scalar sets from the global scope into a template, and checks which
// constants the template records as restricted because a scalar set's size depends on them.
TEST(ExpressionBuilderTypes, ScalarSetsAreNumberedAndTemplateLocalOnesRestrictTheirBounds)
{
    Fixture f;
    auto& b = f.builder;
    declareInt(b, "M", 2, true);
    // N is initialised with the expression M and not with a number, so that the size of the later
    // scalar set depends on M through N.
    b.typeInt(1);
    b.exprId("M");
    b.declVar("N", true);   // const int N = M;

    b.exprNar(3);
    b.typeScalar(0);
    // getKind looks at the outermost node, here the label, while isKind also finds the scalar and
    // the range beneath it.
    EXPECT_EQ(b.topType().getKind(), LABEL);
    EXPECT_EQ(b.topType().getLabel(0), "#scalarset0");
    EXPECT_TRUE(b.topType().isKind(SCALAR));
    EXPECT_TRUE(b.topType().isKind(RANGE));
    b.typePop();

    b.procBegin("P", true, "", "");
    // The size is the name N, not its value, so the bound can be traced back to the constants it
    // reads.
    b.exprId("N");
    b.typeScalar(1);
    type_t local = b.topType();
    // A scalar set made inside the template gets a second label around the numbered one, made of
    // the template's name and two colons. The number goes on from the global set: 0 there, 1 here.
    EXPECT_EQ(local.getLabel(0), "P::");
    EXPECT_EQ(local.getChild(0).getLabel(0), "#scalarset1");
    EXPECT_TRUE(local.isKind(CONST));

    binding_t m;
    binding_t n;
    ASSERT_TRUE(b.resolve("M", m));
    ASSERT_TRUE(b.resolve("N", n));
    // N is restricted because the size names it. M never appears in the size and gets into the set
    // only by way of N's initialiser.
    const auto& restricted = b.currentTemplate->restrictedParameters;
    EXPECT_EQ(restricted.count(n), 1u);
    EXPECT_EQ(restricted.count(m), 1u) << "the initialiser of N reads M";
    // The upper bound is the expression size - 1.
    EXPECT_EQ(local.getRangeBounds().second.toString(), "N - 1");
    EXPECT_TRUE(errors(f.system).empty());
}

// Checks that a declared type name is told apart from a variable and from an unknown name, and
// what typeName leaves behind when the name is not a type.
TEST(ExpressionBuilderTypes, TypeNames)
{
    Fixture f;
    auto& b = f.builder;
    declareBoundedInt(b, 0, 3);
    // Takes the range 0..3 off the type stack and binds it to the name; a plain variable is
    // declared next for contrast.
    b.declTypeDef("id_t");
    declareInt(b, "v");
    EXPECT_TRUE(b.isTypeName("id_t"));
    EXPECT_FALSE(b.isTypeName("v"));
    EXPECT_FALSE(b.isTypeName("nothing"));

    // Visible from an inner scope, and labelled with its name.
    b.procBegin(statementBlock);
    EXPECT_TRUE(b.isTypeName("id_t"));
    // Prefix 1 wraps the named type from outside: const comes first, then the label, then the
    // range the name was declared with.
    b.typeName(1, "id_t");
    EXPECT_EQ(b.topType().toString(), "(const (label id_t:(range (int) \"0\" \"3\")))");

    // Not a type: a void placeholder keeps the stack balanced.
    size_t height = b.typeFragments.size();
    // The call throws and still pushes one type. A parser that catches the error and goes on will
    // find the type its next call takes.
    EXPECT_THROW(b.typeName(0, "v"), TypeException);
    EXPECT_EQ(b.typeFragments.size(), height + 1);
    EXPECT_EQ(b.topType().getKind(), VOID_TYPE);
}

// Checks that exprId takes the innermost declaration of a name, that closing a scope brings the
// outer one back, and what an unknown name leaves on the stack.
TEST(ExpressionBuilderNames, ResolutionThroughTheScopeStack)
{
    Fixture f;
    auto& b = f.builder;
    declareInt(b, "x");
    b.exprId("x");
    // Kept so that the later lookups can be compared by symbol, since both variables have the same
    // name.
    binding_t global = b.top().getSymbol();
    EXPECT_EQ(b.top().getKind(), IDENTIFIER);
    EXPECT_TRUE(b.top().getType().isKind(INT));

    // An inner declaration hides the outer one until its scope closes.
    b.procBegin(statementBlock);
    b.typeBool(0);
    // The bool pushed before becomes the type of the bound variable, which is declared under the
    // same name x in the quantifier's own scope.
    b.exprForAllBegin("x");
    b.exprId("x");
    EXPECT_NE(b.top().getSymbol(), global);
    // Closes the quantifier's scope. Without this call the next lookup of x would still find the
    // bound variable.
    b.exprForAllEnd("x");
    b.exprId("x");
    EXPECT_EQ(b.top().getSymbol(), global);

    // An unknown name: the constant false stands in for it, and the error is thrown.
    size_t height = b.fragments.size();
    try {
        b.exprId("nowhere");
        FAIL() << "no exception";
    } catch (const TypeException& e) {
        EXPECT_STREQ(e.what(), "$Unknown_identifier: nowhere");
    }
    // One fragment was pushed even though the call threw, so an operator that follows still finds
    // its operand.
    ASSERT_EQ(b.fragments.size(), height + 1);
    EXPECT_EQ(b.top().getKind(), CONSTANT);
    EXPECT_EQ(b.top().getValue(), 0);
    EXPECT_TRUE(b.top().getType().isKind(BOOL));
}

// Checks the scope, the constness of the bound variable and the resulting node for sum and exists,
// first over a scalar set and then over a type that cannot be ranged over.
TEST(ExpressionBuilderNames, IntegerQuantifiers)
{
    Fixture f;
    auto& b = f.builder;
    size_t frames = b.frames.size();
    // The 4 is the size of the scalar set. typeScalar takes it off the fragment stack, which is
    // why a single fragment is left after the sum.
    b.exprNar(4);
    b.typeScalar(0);
    b.exprSumBegin("i");
    b.exprId("i");
    EXPECT_TRUE(b.top().getType().isKind(CONST)) << "the bound variable is constant";
    b.exprSumEnd("i");
    // The end call replaces the body by the SUM node and closes the scope that the begin call
    // opened; child 0 is the bound variable.
    ASSERT_EQ(b.fragments.size(), 1u);
    EXPECT_EQ(b.top().getKind(), SUM);
    EXPECT_EQ(b.top()[0].getKind(), IDENTIFIER);
    EXPECT_EQ(b.frames.size(), frames);
    EXPECT_TRUE(errors(f.system).empty());

    // A clock cannot be ranged over, but the variable is declared all the same.
    b.typeClock(0);
    b.exprExistsBegin("c");
    binding_t c;
    EXPECT_TRUE(b.resolve("c", c));
    b.exprId("c");
    // The quantifier is built in spite of the bad type, with one recorded error and no exception,
    // so the calls of begin and end stay paired.
    b.exprExistsEnd("c");
    EXPECT_EQ(b.top().getKind(), EXISTS);
    EXPECT_EQ(errors(f.system), std::vector<std::string>{"$Quantifier_must_range_over_integer_or_scalar_set"});
}

// Pins down that the begin calls of exists and sum go through the virtual exprForAllBegin, so a
// derived builder that overrides this one method sees these quantifiers as well.
TEST(ExpressionBuilderNames, ExistsAndSumBeginGoThroughAnOverriddenForAllBegin)
{
    // Counts the calls and then hands over to the base, so the scope and the variable are still
    // set up as usual.
    struct Counting : ProbeBuilder
    {
        using ProbeBuilder::ProbeBuilder;
        int calls = 0;
        void exprForAllBegin(const char* name) override
        {
            ++calls;
            ProbeBuilder::exprForAllBegin(name);
        }
    };
    // The override has to be in the builder under test, so the test makes its own system and
    // builder instead of taking them from a Fixture.
    TimedAutomataSystem system;
    Counting b(&system);
    declareBoundedInt(b, 0, 1);
    b.exprExistsBegin("i");
    declareBoundedInt(b, 0, 1);
    b.exprSumBegin("j");
    // One call from exists and one from sum. The count would stay at 0 if these two declared their
    // variable without going through the override.
    EXPECT_EQ(b.calls, 2);
}

// Runs short call sequences and compares the printed text of the result, which shows the operator
// and the order of the operands at once.
TEST(ExpressionBuilderOperators, ShapesAndTexts)
{
    struct Case
    {
        const char* name;
        std::function<void(ProbeBuilder&)> make;
        std::string text;
        size_t height;   // fragments left
    };
    const std::vector<Case> cases = {
        {"unary plus changes nothing", [](ProbeBuilder& b) { b.exprNar(5); b.exprUnary(ADD); }, "5", 1},
        {"unary minus", [](ProbeBuilder& b) { b.exprNar(5); b.exprUnary(SUBTRACT); }, "-5", 1},
        {"negation", [](ProbeBuilder& b) { b.exprId("x"); b.exprUnary(LOGICAL_NOT); }, "!x", 1},
        {"binary", [](ProbeBuilder& b) { b.exprId("x"); b.exprNar(2); b.exprBinary(MULTIPLY); }, "x * 2", 1},
        {"assignment", [](ProbeBuilder& b) { b.exprId("x"); b.exprNar(2); b.exprAssignment(ADD_ASSIGN); },
         "x += 2", 1},
        {"inline if",
         [](ProbeBuilder& b) {
             // The three operands are pushed in the order they are written: condition, value if
             // true, value if false.
             b.exprTrue();
             b.exprId("x");
             b.exprNar(1);
             b.exprInlineIf();
         },
         "true ? x : 1", 1},
        {"comma", [](ProbeBuilder& b) { b.exprId("x"); b.exprId("x"); b.exprComma(); }, "x, x", 1},
        {"subscript", [](ProbeBuilder& b) { b.exprId("a"); b.exprNar(1); b.exprArray(); }, "a[1]", 1},
        {"increments",
         [](ProbeBuilder& b) {
             // Each increment works on the fragment on top, so x is pushed anew for the second
             // one; the comma then joins the two results in the order they were made.
             b.exprId("x");
             b.exprPreIncrement();
             b.exprId("x");
             b.exprPostDecrement();
             b.exprComma();
         },
         "++x, x--", 1},
        {"pow", [](ProbeBuilder& b) { b.exprId("x"); b.exprNar(2); b.exprBuiltinFunction2(POW); }, "pow(x,2)", 1},
    };
    for (const auto& c : cases) {
        Fixture f;
        declareInt(f.builder, "x");
        // Declares an array of three ints named a for the subscript case: element type first, then
        // the size as an expression, then the call that joins them. The false given to declVar
        // says that no initial value was pushed.
        f.builder.typeInt(0);
        f.builder.exprNar(3);
        f.builder.typeArrayOfSize(0);
        f.builder.declVar("a", false);
        c.make(f.builder);
        ASSERT_EQ(f.builder.fragments.size(), c.height) << c.name;
        EXPECT_EQ(f.builder.top().toString(), c.text) << c.name;
    }
}

// Checks the type that an operation attaches to its result. An unknown type is a valid outcome
// here and is not recorded as an error by the builder in these cases.
TEST(ExpressionBuilderOperators, TypesThatOperationsGive)
{
    Fixture f;
    auto& b = f.builder;
    b.typeInt(0);
    b.exprNar(3);
    b.typeArrayOfSize(0);
    b.declVar("a", false);
    declareInt(b, "x");

    b.exprId("a");
    b.exprNar(0);
    b.exprArray();
    EXPECT_TRUE(b.top().getType().isKind(INT)) << "element type";
    b.exprId("x");
    b.exprNar(0);
    // The variable x is an int, so there is no element type to give; the subscript is built all
    // the same and its type stays unknown.
    b.exprArray();
    EXPECT_TRUE(b.top().getType().isUnknown()) << "subscript of a non-array";
    b.exprId("x");
    b.exprPreIncrement();
    EXPECT_TRUE(b.top().getType().isKind(INT));
    b.exprId("x");
    b.exprPostIncrement();
    // The two increments differ: the prefix form has the type of its operand, the postfix form has
    // none. Code that reads types straight from the builder has to cope with that.
    EXPECT_TRUE(b.top().getType().isUnknown());
    b.exprId("x");
    b.exprNar(1);
    b.exprAssignment(ASSIGN);
    EXPECT_TRUE(b.top().getType().isKind(INT));
    // The position is set just before the constant, away from that of the earlier nodes, so the
    // check below can tell which one it took.
    b.setPosition(40, 43);
    b.exprDouble(2.5, "2.5");
    EXPECT_EQ(b.top().getPosition(), span_t(40, 43)) << "a double constant is placed where it was written";
    EXPECT_TRUE(b.top().getType().isKind(DOUBLE));
}

TEST(ExpressionBuilderOperators, NodesCarryTheCurrentPosition)
{
    Fixture f;
    auto& b = f.builder;
    declareInt(b, "x");
    b.setPosition(10, 15);
    b.exprId("x");
    b.exprNar(1);
    // The span is widened to take in the whole sum before the operator is built. Nodes keep the
    // position that was current when they were made: the constant 1 stays at 10..15 while the sum
    // gets 10..19.
    b.setPosition(10, 19);
    b.exprBinary(ADD);
    EXPECT_EQ(b.top().getPosition(), span_t(10, 19));
    EXPECT_EQ(b.top()[1].getPosition(), span_t(10, 15));
}

// Goes through what a call can be applied to: a function, a variable that cannot be called, and
// the set of processes of a template with parameters. The errors are cleared between the parts so
// each check sees its own.
TEST(ExpressionBuilderCalls, FunctionsProcessSetsAndOtherCallees)
{
    Fixture f;
    auto& b = f.builder;
    declareInt(b, "x");
    // int f(int a, int b) { return a; }
    b.typeInt(0);
    b.declParameter("p", false);
    b.typeInt(0);
    b.declParameter("q", false);
    // This is the return type. The parameters are declared before it, and declFuncBegin gathers
    // them into the function.
    b.typeInt(0);
    b.declFuncBegin("f");
    b.exprId("p");
    // True says that a value is returned, here the expression p that was just pushed.
    b.returnStatement(true);
    b.declFuncEnd();
    // process T(int[0,3] i, int[0,2] j) {...} system T;  T is then a set of processes.
    declareBoundedInt(b, 0, 3);
    b.declParameter("i", false);
    declareBoundedInt(b, 0, 2);
    b.declParameter("j", false);
    b.procBegin("T", true, "", "");
    b.procState("idle", false, false);
    b.procStateInit("idle");
    b.procEnd();
    // T is put into the system with its parameters unbound, so the name stands for an array with
    // one dimension for each: 0..3 for i and 0..2 for j.
    b.process("T");
    ASSERT_TRUE(errors(f.system).empty()) << errors(f.system)[0];

    // Three arguments for two parameters: reported, the call is built all the same.
    b.exprId("f");
    b.exprCallBegin();
    b.exprNar(1);
    b.exprNar(2);
    b.exprNar(3);
    // The count tells how many fragments on top are arguments; the callee lies directly beneath
    // them.
    b.exprCallEnd(3);
    EXPECT_EQ(b.top().getKind(), FUNCTION_CALL);
    EXPECT_TRUE(b.top().getType().isKind(INT));
    EXPECT_EQ(errors(f.system), std::vector<std::string>{"$Wrong_number_of_arguments"});
    f.system.clearErrors();

    // Calling an integer: the constant 0 takes the call's place.
    b.exprId("x");
    b.exprNar(1);
    // The argument and the callee are both replaced by the constant, so the stack has the height
    // it would have after a valid call.
    b.exprCallEnd(1);
    EXPECT_EQ(b.top().getKind(), CONSTANT);
    EXPECT_EQ(b.top().getValue(), 0);
    EXPECT_EQ(errors(f.system), std::vector<std::string>{"$Function_expected"});
    f.system.clearErrors();

    // T(1, 2) selects one process: T[1][2] of process type, written back as the call.
    b.exprId("T");
    b.exprNar(1);
    b.exprNar(2);
    b.exprCallEnd(2);
    // The last argument is the outermost subscript: selected is T[1][2] and selected[0] is T[1].
    // T[1] is still an array, indexed by the range of j, and the second subscript reaches the
    // process.
    expression_t selected = b.top();
    EXPECT_EQ(selected.toString(), "T(1, 2)");
    EXPECT_EQ(selected.getKind(), ARRAY);
    EXPECT_EQ(selected[0].getKind(), ARRAY);
    EXPECT_EQ(selected.getType().getKind(), PROCESS);
    EXPECT_EQ(selected[0].getType().getKind(), ARRAY);
    EXPECT_TRUE(selected[0].getType().getIndexType().isKind(RANGE));
    EXPECT_TRUE(errors(f.system).empty());

    // More arguments than the set has dimensions: reported once; the subscripts past
    // the process have no type (and reaching below the process type must not fail).
    b.exprId("T");
    // Pushes 0 to 4, five arguments for two dimensions.
    for (int32_t i = 0; i < 5; ++i) {
        b.exprNar(i);
    }
    b.exprCallEnd(5);
    expression_t tooDeep = b.top();
    EXPECT_EQ(tooDeep.toString(), "T(0, 1, 2, 3, 4)");
    // Three steps to child 0 strip the subscripts 4, 3 and 2 and leave T[0][1], the last one with
    // a type. One step fewer gives T[0][1][2], which is already past the process.
    EXPECT_EQ(tooDeep[0][0][0].getType().getKind(), PROCESS);
    EXPECT_TRUE(tooDeep[0][0].getType().isUnknown());
    EXPECT_TRUE(tooDeep.getType().isUnknown());
    EXPECT_EQ(errors(f.system), std::vector<std::string>{"$Wrong_number_of_arguments"});
}

// Function h first calls g, which was finished before it, and then itself. The empty error list
// between the two calls shows that the report comes from the second.
TEST(ExpressionBuilderCalls, RecursionIsReportedOnlyWhenDirect)
{
    Fixture f;
    auto& b = f.builder;
    b.typeVoid();
    b.declFuncBegin("g");
    b.declFuncEnd();
    b.typeVoid();
    b.declFuncBegin("h");
    b.exprId("g");
    b.exprCallBegin();
    b.exprCallEnd(0);
    b.exprStatement();
    EXPECT_TRUE(errors(f.system).empty());
    // The name h can be resolved inside its own body, so the self-call is found as a function and
    // reported as recursion, not as an unknown name.
    b.exprId("h");
    b.exprCallBegin();
    b.exprCallEnd(0);
    b.exprStatement();
    b.declFuncEnd();
    EXPECT_EQ(errors(f.system), std::vector<std::string>{"$Recursion_is_not_allowed"});
}

// Checks member access on a record, on a process and on operands without such a member, where the
// message starts with the printed operand.
TEST(ExpressionBuilderMembers, RecordsProcessesAndErrors)
{
    Fixture f;
    auto& b = f.builder;
    // struct { int a; bool b; } s;  int n;
    b.typeInt(0);
    b.structField("a");
    b.typeBool(0);
    b.structField("b");
    // The 2 says how many of the fields just declared belong to the struct; the 0 is the prefix.
    b.typeStruct(0, 2);
    b.declVar("s", false);
    declareInt(b, "n");
    // process P() { int v; state idle; init idle; } system P;
    b.procBegin("P", true, "", "");
    declareInt(b, "v");
    b.procState("idle", false, false);
    b.procStateInit("idle");
    b.procEnd();
    // P has no parameters, so its name stands for a single process whose locations and variables
    // can be reached with a dot.
    b.process("P");

    b.exprId("s");
    b.exprDot("b");
    EXPECT_EQ(b.top().getKind(), DOT);
    // Members are stored by position counted from 0, and b is the second field.
    EXPECT_EQ(b.top().getIndex(), 1);
    EXPECT_TRUE(b.top().getType().isKind(BOOL));

    b.exprId("P");
    b.exprDot("idle");
    EXPECT_EQ(b.top().toString(), "P.idle");
    EXPECT_TRUE(b.top().getType().isKind(BOOL)) << "a location member is a condition";
    b.exprId("P");
    b.exprDot("v");
    EXPECT_TRUE(b.top().getType().isKind(INT));
    EXPECT_TRUE(errors(f.system).empty());

    // Errors keep the operand on the stack.
    b.exprId("s");
    b.exprDot("c");
    EXPECT_EQ(b.top().toString(), "s");
    b.exprId("n");
    b.exprDot("c");
    EXPECT_EQ(b.top().toString(), "n");
    EXPECT_EQ(errors(f.system),
              (std::vector<std::string>{"s $has_no_member_named c", "n $is_not_a_structure"}));
}

// Checks what a binary operator does when one of its operands is an MITL formula: and and or turn
// into their MITL forms, while other operators are refused.
TEST(ExpressionBuilderMitl, OnlyAndOrCombineFormulas)
{
    struct Case
    {
        const char* name;
        std::function<void(ProbeBuilder&)> make;
        node_kind_t kind;
        std::vector<node_kind_t> children;
        // True means that exactly one error with the common message is expected, not just at least
        // one.
        bool error;
    };
    // The result depends on the operands. With a formula on either side LOGICAL_OR becomes MITL_OR
    // and a plain predicate on the other side is wrapped in MITL_ATOM; with two predicates the
    // operator stays as it is. A refused operator leaves a CONSTANT without children in place of
    // both operands.
    const std::vector<Case> cases = {
        {"or with a predicate atomises the predicate",
         [](ProbeBuilder& b) { pushUntil(b); pushComparison(b); b.exprBinary(LOGICAL_OR); },
         MITL_OR, {MITL_UNTIL, MITL_ATOM}, false},
        {"and with a predicate on the left",
         [](ProbeBuilder& b) { pushComparison(b); pushUntil(b); b.exprBinary(LOGICAL_AND); },
         MITL_AND, {MITL_ATOM, MITL_UNTIL}, false},
        {"two formulas stay as they are",
         [](ProbeBuilder& b) { pushUntil(b); pushUntil(b); b.exprBinary(LOGICAL_OR); },
         MITL_OR, {MITL_UNTIL, MITL_UNTIL}, false},
        {"imply with a predicate premise",
         [](ProbeBuilder& b) {
             // An implication reaches the builder as "not premise, or conclusion". The negated
             // comparison is a plain predicate and can therefore be made an atom.
             pushComparison(b);
             b.exprUnary(LOGICAL_NOT);
             pushUntil(b);
             b.exprBinary(LOGICAL_OR);
         },
         MITL_OR, {MITL_ATOM, MITL_UNTIL}, false},
        {"no formula, no promotion",
         [](ProbeBuilder& b) { pushComparison(b); pushComparison(b); b.exprBinary(LOGICAL_OR); },
         LOGICAL_OR, {LESS, LESS}, false},
        {"plus on a formula", [](ProbeBuilder& b) { pushUntil(b); b.exprNar(1); b.exprBinary(ADD); },
         CONSTANT, {}, true},
        {"xor on a formula",
         [](ProbeBuilder& b) { pushUntil(b); pushComparison(b); b.exprBinary(LOGICAL_XOR); },
         CONSTANT, {}, true},
        {"comparison of a formula", [](ProbeBuilder& b) { b.exprNar(1); pushUntil(b); b.exprBinary(EQUAL); },
         CONSTANT, {}, true},
        {"negated formula cannot become an atom",
         [](ProbeBuilder& b) {
             // Here the negation stands over a formula, so wrapping it is an error. The atom is
             // built all the same and the result keeps its usual shape.
             pushUntil(b);
             b.exprUnary(LOGICAL_NOT);
             pushUntil(b);
             b.exprBinary(LOGICAL_OR);
         },
         MITL_OR, {MITL_ATOM, MITL_UNTIL}, true},
        {"negated formula as an operand of until",
         [](ProbeBuilder& b) {
             pushUntil(b);
             b.exprUnary(LOGICAL_NOT);
             pushComparison(b);
             // An until has four children: left operand, lower bound, upper bound, right operand.
             // Of the two operands just the negated formula is reported; the comparison becomes an
             // atom without complaint.
             b.exprMitlUntil(0, 1);
         },
         MITL_UNTIL, {MITL_ATOM, CONSTANT, CONSTANT, MITL_ATOM}, true},
    };
    for (const auto& c : cases) {
        Fixture f;
        declareInt(f.builder, "x");
        c.make(f.builder);
        ASSERT_EQ(f.builder.fragments.size(), 1u) << c.name;
        expression_t e = f.builder.top();
        EXPECT_EQ(e.getKind(), c.kind) << c.name;
        EXPECT_EQ(kindsOf(e), c.children) << c.name;
        EXPECT_EQ(errors(f.system), c.error ? std::vector<std::string>{mitlMessage} : std::vector<std::string>{})
            << c.name;
    }
}

// Builds one growing formula and checks how the derived operators are expressed through until and
// release.
TEST(ExpressionBuilderMitl, FormulaShapes)
{
    Fixture f;
    auto& b = f.builder;
    declareInt(b, "x");
    pushComparison(b);
    // Eventually p within 2..7 is stored as true U[2,7] p. Child 0 is therefore an atom over the
    // constant 1, the bounds are children 1 and 2, and p is child 3.
    b.exprMitlEventually(2, 7);
    expression_t eventually = b.top();
    EXPECT_EQ(eventually.getKind(), MITL_UNTIL);
    EXPECT_EQ(kindsOf(eventually), (std::vector<node_kind_t>{MITL_ATOM, CONSTANT, CONSTANT, MITL_ATOM}));
    EXPECT_EQ(eventually[0][0].getValue(), 1);
    EXPECT_EQ(eventually[1].getValue(), 2);
    EXPECT_EQ(eventually[2].getValue(), 7);
    EXPECT_TRUE(eventually[3].getPosition().isAbsent());

    b.exprMitlAtom();
    EXPECT_EQ(b.top(), eventually) << "an atom of a formula is the formula";
    b.exprMitlNext();
    EXPECT_EQ(b.top().getKind(), MITL_NEXT);
    pushComparison(b);
    // The dual form: always p within 0..4 is stored as false R[0,4] p, so the atom in child 0
    // holds the constant 0.
    b.exprMitlAlways(0, 4);
    EXPECT_EQ(b.top().getKind(), MITL_RELEASE);
    EXPECT_EQ(b.top()[0][0].getValue(), 0);
    // Joins the next formula and the release formula, the two fragments on the stack at this
    // point.
    b.exprMitlConj();
    EXPECT_EQ(b.top().getKind(), MITL_AND);
    // Called without bounds, this takes a single formula and wraps it as a complete MITL_FORMULA;
    // it does not build an until.
    b.exprMitlUntil();
    EXPECT_EQ(b.top().getKind(), MITL_FORMULA);
    EXPECT_EQ(b.fragments.size(), 1u);
    EXPECT_TRUE(errors(f.system).empty());
}

// The binary interval operators and the disjunction keep their operands in order.
TEST(ExpressionBuilderMitl, ReleaseAndDisjunctionShapes)
{
    Fixture f;
    auto& b = f.builder;
    declareInt(b, "x");
    pushComparison(b);
    pushComparison(b);
    b.exprMitlRelease(1, 9);
    expression_t release = b.top();
    EXPECT_EQ(release.getKind(), MITL_RELEASE);
    EXPECT_EQ(kindsOf(release), (std::vector<node_kind_t>{MITL_ATOM, CONSTANT, CONSTANT, MITL_ATOM}));
    EXPECT_EQ(release[1].getValue(), 1);
    EXPECT_EQ(release[2].getValue(), 9);

    // The second operand is made an atom by hand, since the disjunction is built here from two
    // finished formulas.
    pushComparison(b);
    b.exprMitlAtom();
    b.exprMitlDisj();
    expression_t disjunction = b.top();
    EXPECT_EQ(disjunction.getKind(), MITL_OR);
    EXPECT_EQ(disjunction[0], release) << "the left operand comes first";
    EXPECT_EQ(disjunction[1].getKind(), MITL_ATOM);
    EXPECT_EQ(b.fragments.size(), 1u);
    EXPECT_TRUE(errors(f.system).empty());
}

// Checks the order of the children in the nodes of the statistical queries, where fragments and
// the numbers passed as arguments are mixed.
TEST(ExpressionBuilderQueries, StatisticalShapes)
{
    struct Case
    {
        const char* name;
        size_t pushed;   // fragments pushed before the operation: f0, f1, ...
        std::function<void(ProbeBuilder&)> make;
        node_kind_t kind;
        // Children as texts; the fragments print as their names.
        std::vector<std::string> children;
    };
    // Where the bound argument is 0 or 1, that number itself is a child; where it is 2, a fragment
    // takes its place. The comparison shows both: its first half uses 2 and takes f0, f1 and f2,
    // its second half uses 0 and takes f3 and f4, five fragments in total. For the dual, P([] f1)
    // <= 0.25 holds just when P(<> !f1) >= 1 - 0.25 = 0.75.
    const std::vector<Case> cases = {
        {"at most p becomes the dual at least 1 - p", 2,
         [](ProbeBuilder& b) { b.exprProbaQualitative(1, BOX_MARKER, LESS_EQUAL, 0.25); },
         PROBABILITY_DIAMOND_AT_LEAST, {"1", "f0", "!f1", "0.75"}},
        {"at least p", 2, [](ProbeBuilder& b) { b.exprProbaQualitative(0, DIAMOND_MARKER, GREATER_EQUAL, 0.5); },
         PROBABILITY_DIAMOND_AT_LEAST, {"0", "f0", "f1", "0.5"}},
        {"estimate with a clock bound", 3,
         [](ProbeBuilder& b) { b.exprProbaEstimate(2, DIAMOND_MARKER, false); }, PROBABILITY_DIAMOND_ESTIMATE,
         {"f0", "true", "f1", "f2"}},
        {"estimate of an until", 3, [](ProbeBuilder& b) { b.exprProbaEstimate(1, BOX_MARKER, true); },
         PROBABILITY_BOX_ESTIMATE, {"1", "f1", "f0", "f2"}},
        {"comparison", 5, [](ProbeBuilder& b) { b.exprProbaCompare(2, BOX_MARKER, 0, DIAMOND_MARKER); },
         PROBABILITY_COMPARE, {"f0", "f1", "75", "f2", "0", "f3", "76", "f4"}},
        {"expected maximum", 3, [](ProbeBuilder& b) { b.exprProbaExpected(0, "max"); }, EXPECTED_VALUE,
         {"0", "f0", "f1", "f2", "1"}},
        {"simulation with predicate", 4, [](ProbeBuilder& b) { b.exprSimulation(100, 1, 2, true, 5); },
         SIMULATE_ACCEPTING, {"100", "1", "f0", "f1", "f2", "f3", "5"}},
        {"simulation", 3, [](ProbeBuilder& b) { b.exprSimulation(10, 2, 1, false, 0); }, SIMULATE,
         {"10", "f0", "f1", "f2"}},
        {"bounded control", 2, [](ProbeBuilder& b) { b.exprSMCControl(0); }, BOUNDED_CONTROL, {"0", "f0", "f1"}},
    };
    for (const auto& c : cases) {
        Fixture f;
        // Variables named f0, f1 and so on are pushed in order, so the printed children show
        // directly which fragment went where.
        for (size_t i = 0; i < c.pushed; ++i) {
            std::string name = "f" + std::to_string(i);
            declareInt(f.builder, name.c_str());
            f.builder.exprId(name.c_str());
        }
        c.make(f.builder);
        ASSERT_EQ(f.builder.fragments.size(), 1u) << c.name;
        expression_t e = f.builder.top();
        EXPECT_EQ(e.getKind(), c.kind) << c.name;
        std::vector<std::string> texts;
        for (size_t i = 0; i < e.getSize(); ++i) {
            // Double constants are printed through a stream, whose default format gives 0.75 and
            // 0.5 as the table writes them.
            if (e[i].getKind() == CONSTANT && e[i].getType().isKind(DOUBLE)) {
                std::ostringstream text;
                text << e[i].getDoubleValue();
                texts.push_back(text.str());
            } else {
                texts.push_back(e[i].toString());
            }
        }
        EXPECT_EQ(texts, c.children) << c.name;
    }
}

// The word is rejected before any operand is taken, so the three fragments are still there for the
// caller to deal with.
TEST(ExpressionBuilderQueries, ExpectedValueWithoutMinOrMaxLeavesTheStack)
{
    Fixture f;
    auto& b = f.builder;
    b.exprNar(1);
    b.exprNar(2);
    b.exprNar(3);
    try {
        b.exprProbaExpected(0, "avg");
        FAIL() << "no exception";
    } catch (const TypeException& e) {
        EXPECT_STREQ(e.what(), "min or max expected");
    }
    EXPECT_EQ(b.fragments.size(), 3u);
}

// Follows a dynamic template from its bare declaration to its finished body, and checks at each
// stage what the quantifiers and the member access do.
TEST(ExpressionBuilderDynamic, QuantifiersOverDynamicTemplates)
{
    Fixture f;
    auto& b = f.builder;
    // Makes the name D known without a body, which is the state in which the first quantifier
    // below must fail.
    b.declDynamicTemplate("D");

    // Before the body is read the template cannot be quantified over; the scope the
    // begin operation pushed is still there for the end operation.
    size_t frames = b.frames.size();
    // The template's name is pushed as a fragment in addition to being passed to the begin call;
    // the end call later takes it together with the body.
    b.exprId("D");
    EXPECT_THROW(b.exprForAllDynamicBegin("p", "D"), TypeException);
    EXPECT_EQ(b.frames.size(), frames + 1);
    b.exprTrue();
    b.exprForAllDynamicEnd("p");
    EXPECT_EQ(b.frames.size(), frames);
    b.fragments.clear();

    try {
        b.exprExistsAllDynamicBegin("p", "E");
        FAIL() << "no exception";
    } catch (const TypeException& e) {
        EXPECT_STREQ(e.what(), "Unknown dynamic template E used in  exists");
    }
    // No end call follows this failed begin, so its scope has to be removed here. Otherwise the
    // template body below would be read inside a leftover quantifier scope.
    b.popFrame();

    // The body: process D() { int v; state go; init go; }
    b.procBegin("D", true, "", "");
    declareInt(b, "v");
    b.procState("go", false, false);
    b.procStateInit("go");
    b.procEnd();
    EXPECT_TRUE(errors(f.system).empty());

    b.exprId("D");
    b.exprForAllDynamicBegin("p", "D");
    b.exprId("p");
    // The variable p stands for some running instance of D, so the access gives a DYNAMIC_MEMBER
    // and not the DOT of an ordinary process. A location is a condition here too.
    b.exprDot("go");
    EXPECT_EQ(b.top().getKind(), DYNAMIC_MEMBER);
    EXPECT_TRUE(b.top().getType().isKind(BOOL));
    b.exprMitlAtom();
    b.exprForAllDynamicEnd("p");
    EXPECT_EQ(b.top().getKind(), FORALL_DYNAMIC) << "an atom body is unwrapped";
    EXPECT_EQ(b.top()[2].getKind(), DYNAMIC_MEMBER);

    b.exprId("D");
    // The same steps with an integer member: the type of the sum comes from its body v.
    b.exprSumDynamicBegin("q", "D");
    b.exprId("q");
    b.exprDot("v");
    b.exprSumDynamicEnd("q");
    EXPECT_EQ(b.top().getKind(), SUM_DYNAMIC);
    EXPECT_TRUE(b.top().getType().isKind(INT));

    // The variable is bound only inside its quantifier.
    b.procBegin(statementBlock);
    // Puts r into the scope directly, with the type of a process variable but without a quantifier
    // that ties it to a template. The member access then has no template to search, throws, and
    // leaves the identifier on the stack.
    b.frames.back().addSymbol("r", type_t::createPrimitive(PROCESS_VARIABLE), nullptr);
    b.exprId("r");
    EXPECT_THROW(b.exprDot("v"), TypeException);
    EXPECT_EQ(b.top().getKind(), IDENTIFIER);
}

// Covers the general node-building calls, which take the kind of the node as an argument, and the
// scenario property.
TEST(ExpressionBuilderOperators, NaryTernaryAndScenarioShapes)
{
    Fixture f;
    auto& b = f.builder;
    declareInt(b, "x");
    b.setPosition(10, 20);

    // n-ary: the children from the deepest fragment to the top, the value their number.
    b.exprNar(1);
    b.exprId("x");
    b.exprNar(3);
    // The 3 is the number of fragments to take; they become children in the order they were
    // pushed.
    b.exprNary(LIST, 3);
    ASSERT_EQ(b.fragments.size(), 1u);
    EXPECT_EQ(b.top().getKind(), LIST);
    ASSERT_EQ(b.top().getSize(), 3u);
    EXPECT_EQ(b.top().toString(), "1, x, 3");
    EXPECT_EQ(b.top().getPosition(), span_t(10, 20));
    b.fragments.clear();

    // Ternary over three fragments, or with a leading true over two.
    b.exprId("x");
    b.exprNar(2);
    b.exprNar(3);
    b.exprTernary(INLINE_IF, false);
    ASSERT_EQ(b.fragments.size(), 1u);
    EXPECT_EQ(b.top().toString(), "x ? 2 : 3");
    b.exprNar(4);
    b.exprNar(5);
    // With true, two fragments are enough: a constant 1 is put in front as the condition. The
    // earlier ternary is not touched and stays beneath the new one.
    b.exprTernary(INLINE_IF, true);
    ASSERT_EQ(b.fragments.size(), 2u);
    EXPECT_EQ(b.top().toString(), "1 ? 4 : 5");
    EXPECT_EQ(b.top()[0].getKind(), CONSTANT);
    EXPECT_EQ(b.top()[0].getValue(), 1);
    b.fragments.clear();

    // A scenario property: an identifier without a position under the SCENARIO node; an
    // unknown name leaves the identifier without a symbol and reports nothing.
    b.exprScenario("x");
    binding_t x;
    ASSERT_TRUE(b.resolve("x", x));
    ASSERT_EQ(b.top().getKind(), SCENARIO);
    EXPECT_EQ(b.top().getPosition(), span_t(10, 20));
    EXPECT_EQ(b.top()[0].getKind(), IDENTIFIER);
    EXPECT_EQ(b.top()[0].getSymbol(), x);
    EXPECT_TRUE(b.top()[0].getPosition().isAbsent());
    b.exprScenario("nowhere");
    EXPECT_EQ(b.fragments.size(), 2u);
    // A default binding compares equal to the missing symbol. The call differs from exprId here,
    // which throws for an unknown name and pushes the constant false.
    EXPECT_EQ(b.top()[0].getSymbol(), binding_t());
    EXPECT_TRUE(errors(f.system).empty());
}

// Each failing operation: its exact message, and the stacks left as its callers expect.
TEST(ExpressionBuilderFailures, MessagesAndWhatTheStacksKeep)
{
    // The three numbers are differences, not heights, so the declarations made before the call do
    // not count.
    struct Case
    {
        const char* name;
        std::function<void(ProbeBuilder&)> call;
        const char* message;
        int fragmentsAdded;   // change of the fragment stack
        int typesAdded;       // change of the type stack
        int framesAdded;      // change of the scope stack
    };
    const std::vector<Case> cases = {
        {"unknown identifier", [](ProbeBuilder& b) { b.exprId("nowhere"); }, "$Unknown_identifier: nowhere", 1, 0,
         0},
        {"type name of a variable", [](ProbeBuilder& b) { b.typeName(0, "x"); },
         "$Identifier_is_undeclared_or_not_a_type_name", 0, 1, 0},
        {"type name never declared", [](ProbeBuilder& b) { b.typeName(1, "nothing"); },
         "$Identifier_is_undeclared_or_not_a_type_name", 0, 1, 0},
        {"for all over an unknown dynamic template", [](ProbeBuilder& b) { b.exprForAllDynamicBegin("p", "E"); },
         "Unknown dynamic template E used in for all", 0, 0, 1},
        {"exists over an unknown dynamic template",
         [](ProbeBuilder& b) { b.exprExistsAllDynamicBegin("p", "E"); }, "Unknown dynamic template E used in  exists",
         0, 0, 1},
        {"sum over an unknown dynamic template", [](ProbeBuilder& b) { b.exprSumDynamicBegin("p", "E"); },
         "Unknown dynamic template E used in sum", 0, 0, 1},
        {"foreach over an unknown dynamic template", [](ProbeBuilder& b) { b.exprForeachDynamicBegin("p", "E"); },
         "Unknown dynamic template E used in foreach", 0, 0, 1},
        {"dynamic template whose body is not read yet",
         [](ProbeBuilder& b) { b.exprSumDynamicBegin("p", "D"); }, "Template referenced before used", 0, 0, 1},
        {"expectation neither min nor max",
         [](ProbeBuilder& b) {
             // The three operands stay where they are when the call throws, which is why this case
             // expects three added fragments.
             b.exprNar(100);
             b.exprNar(10);
             b.exprId("x");
             b.exprProbaExpected(1, "avg");
         },
         "min or max expected", 3, 0, 0},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto& b = f.builder;
        // Both names exist in each case: x as a variable that is not a type, and D as a dynamic
        // template without a body. The names nowhere, nothing and E are the undeclared ones.
        declareInt(b, "x");
        b.declDynamicTemplate("D");
        // The heights are read after the declarations and before the call, so a difference is due
        // to the call alone.
        size_t fragments = b.fragments.size();
        size_t types = b.typeFragments.size();
        size_t frames = b.frames.size();
        // If nothing is thrown, this text stays and the comparison below fails with a readable
        // message.
        std::string message = "no exception";
        try {
            c.call(b);
        } catch (const TypeException& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message) << c.name;
        // The sizes are unsigned, so a stack that shrank would wrap round in the subtraction; the
        // cast to int turns that back into a small negative number, for example -1 for 1 - 2.
        EXPECT_EQ(static_cast<int>(b.fragments.size() - fragments), c.fragmentsAdded) << c.name;
        EXPECT_EQ(static_cast<int>(b.typeFragments.size() - types), c.typesAdded) << c.name;
        EXPECT_EQ(static_cast<int>(b.frames.size() - frames), c.framesAdded) << c.name;
        EXPECT_TRUE(errors(f.system).empty()) << c.name << ": thrown, not recorded";
    }
}
