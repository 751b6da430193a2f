/*
 * Checks expression trees: how nodes are built, sized, compared, copied, searched for symbols and
 * walked when very long. The tests build small trees from a model's symbols and compare results
 * with tables of named cases. In the checks == and != ask whether two handles refer to the same
 * node, while equal() compares structure, so copy tests use both to tell sharing from copying. The
 * symbol sets are gathered through two helpers that start from an empty set. The closing test
 * repeats many of the earlier operations on lists of 30000 operands within a small stack.
 */
#include "language/expression.h"
#include "language/nesting.h"

#include "../testkit/small_stack.h"

#include "builders.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace ZOLT;

namespace {

using language_test::num;
using language_test::prim;

// A function record as the parsed model keeps it: its effect sets come first.
struct test_function_t : function_effects_t
{
    std::string name;
};

// A few global names: integers a, i, x, y, a clock c, a double d and a function f.
struct Model
{
    // Must stay the first member: the bindings below are initialised in declaration order and each
    // adds its symbol to this scope, so the scope has to exist by then.
    scope_t globals = scope_t::create();
    binding_t a = globals.addSymbol("a", prim(INT), nullptr);
    binding_t i = globals.addSymbol("i", prim(INT), nullptr);
    binding_t x = globals.addSymbol("x", prim(INT), nullptr);
    binding_t y = globals.addSymbol("y", prim(INT), nullptr);
    binding_t c = globals.addSymbol("c", prim(CLOCK), nullptr);
    binding_t d = globals.addSymbol("d", prim(DOUBLE), nullptr);

    // Makes a new node on each call, so two calls for one symbol give different nodes that are
    // still structurally equal. The node takes its type from the symbol, which is how the clock
    // and the double reach the type-based checks.
    expression_t id(const binding_t& s) const { return expression_t::createIdentifier(s); }
};

// Collects into a fresh set, so a comparison with the expected set also catches symbols that
// should not be there. A symbol written twice appears once.
std::set<binding_t> written(const expression_t& e)
{
    std::set<binding_t> s;
    e.collectWrittenSymbols(s);
    return s;
}

// With markRandom set, a random draw adds an empty binding to the set; without it a draw leaves no
// trace. Tests that expect just named symbols from expressions with draws must pass false.
std::set<binding_t> read(const expression_t& e, bool markRandom)
{
    std::set<binding_t> s;
    e.collectReadSymbols(s, markRandom);
    return s;
}

} // namespace

TEST(ExpressionTest, FactoriesFillKindValueTypeAndChildren)
{
    Model m;
    span_t at(3, 8);
    expression_t k = expression_t::createConstant(-4, at);
    EXPECT_EQ(k.getKind(), CONSTANT);
    EXPECT_EQ(k.getPosition(), at);
    EXPECT_EQ(k.getValue(), -4);
    EXPECT_TRUE(k.getType().isKind(INT));

    expression_t dbl = expression_t::createDouble(0.1);
    EXPECT_EQ(dbl.getDoubleValue(), 0.1);
    EXPECT_TRUE(dbl.getType().isKind(DOUBLE));
    EXPECT_TRUE(expression_t::createExit().getType().isKind(VOID_TYPE));
    EXPECT_TRUE(expression_t::createDeadlock().getType().isKind(CONSTRAINT));
    // An identifier without a symbol is a legal node: it has an unknown type instead of failing.
    EXPECT_TRUE(expression_t::createIdentifier(binding_t()).getType().isUnknown());
    EXPECT_TRUE(m.id(m.c).getType().isKind(CLOCK));
    EXPECT_TRUE(expression_t(ADD, span_t()).getPosition().isAbsent());

    // A synchronisation has no type of its own but passes the symbol question on to its operand,
    // here x.
    expression_t sync = expression_t::createSync(m.id(m.x), 1);
    EXPECT_EQ(sync.getSync(), 1);
    EXPECT_TRUE(sync.getType().isUnknown());
    EXPECT_EQ(sync.getSymbol(), m.x);

    expression_t dot = expression_t::createDot(m.id(m.a), 2);
    EXPECT_EQ(dot.getIndex(), 2);
    EXPECT_EQ(dot.getSize(), 1u);

    std::vector<expression_t> args = {m.id(m.x), num(1), num(2)};
    expression_t list = expression_t::createNary(LIST, args);
    EXPECT_EQ(list.getSize(), 3u);
    EXPECT_EQ(list[1], args[1]); // children are shared, not copied
    EXPECT_EQ(list.getChild(2), args[2]);

    // A node made childless gets its children when they are assigned.
    expression_t sum(ADD, span_t());
    // The size follows from the kind, so an ADD reports two children while both slots are still
    // empty. Cloning and comparing must cope with such slots, since they happen here before any
    // child is assigned.
    EXPECT_EQ(sum.getSize(), 2u);
    EXPECT_TRUE(sum.equal(sum.clone()));
    sum[0] = num(1);
    sum[1] = num(2);
    EXPECT_EQ(sum.toString(), "1 + 2");
}

TEST(ExpressionTest, SizeByKind)
{
    struct Case
    {
        const char* name;
        expression_t e;
        size_t size;
    };
    // Except for the call, whose three children are passed in, these nodes are created without
    // children, so the expected number is what the kind alone dictates. The number 170 and a type
    // kind such as INT must give 0 instead of failing.
    const Case cases[] = {
        {"empty", expression_t(), 0},
        {"call with value 3", expression_t::createNary(FUNCTION_CALL, {num(0), num(1), num(2)}), 3},
        {"identifier", expression_t::createIdentifier(binding_t()), 0},
        {"kind above 162", expression_t(static_cast<node_kind_t>(170), span_t()), 0},
        {"type kind", expression_t(INT, span_t()), 0},
        {"add", expression_t(ADD, span_t()), 2},
        {"mitl and", expression_t(MITL_AND, span_t()), 2},
        {"dynamic member", expression_t(DYNAMIC_MEMBER, span_t()), 2},
        {"inline if", expression_t(INLINE_IF, span_t()), 3},
        {"probability compare", expression_t(PROBABILITY_COMPARE, span_t()), 8},
        {"expected value", expression_t(EXPECTED_VALUE, span_t()), 5},
        {"mitl until", expression_t(MITL_UNTIL, span_t()), 4},
        {"numof", expression_t(NUMOF, span_t()), 1},
        {"exit", expression_t(EXIT, span_t()), 0},
        {"box marker", expression_t(BOX_MARKER, span_t()), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.e.getSize(), c.size) << c.name;
    }
}

TEST(ExpressionTest, ValuesAndTruth)
{
    expression_t five = num(5);
    EXPECT_EQ(five.getValue(), 5);
    // The type changes how the stored number is read, not the number itself. As a bool 5 reads as
    // 1, and after the switch to an integer range it reads as 5 again, which would fail if setType
    // had overwritten the value.
    five.setType(prim(BOOL));
    EXPECT_EQ(five.getValue(), 1);
    five.setType(type_t::createRange(prim(INT), num(0), num(9)));
    EXPECT_EQ(five.getValue(), 5); // a range of int is int

    struct Case
    {
        const char* name;
        expression_t e;
        bool isTrue;
    };
    expression_t boolOne = num(1);
    boolOne.setType(prim(BOOL));
    expression_t processOne = num(1);
    processOne.setType(prim(PROCESS_VARIABLE));
    // isTrue is narrower than truth in C++: a constant has to be exactly 1 and of an integral
    // kind, so 2 and the double 1.0 do not count. The negation of 0 would evaluate to 1, yet it is
    // not a constant and nothing is folded. An empty expression counts as true because a missing
    // guard does not restrict anything.
    const Case cases[] = {
        {"empty (absent guard)", expression_t(), true},
        {"constant 1", num(1), true},
        {"bool 1", boolOne, true},
        {"process variable 1", processOne, true},
        {"constant 2", num(2), false},
        {"constant 0", num(0), false},
        {"double 1.0", expression_t::createDouble(1.0), false},
        {"not a constant", expression_t::createUnary(LOGICAL_NOT, num(0), span_t(), prim(BOOL)), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.e.isTrue(), c.isTrue) << c.name;
    }
}

TEST(ExpressionTest, StructuralEquality)
{
    Model m;
    expression_t intOne = num(1);
    expression_t boolOne = num(1);
    boolOne.setType(prim(BOOL));
    expression_t elsewhere = expression_t::createConstant(1, span_t(10, 11));
    // A second scope holding a symbol with the same name and type, so that the identifier case
    // differs in nothing but which symbol it refers to.
    scope_t other = scope_t::create();
    binding_t otherX = other.addSymbol("x", prim(INT), nullptr);

    struct Case
    {
        const char* name;
        expression_t left, right;
        bool equal;
    };
    // Numbers are compared exactly. 1.0000000000000002 is the next double after 1.0, so a
    // comparison with a tolerance would fail that row. The decimals 0.1 and 0.10000000000000000001
    // round to the same double but keep different exact values, which makes them unequal. Types
    // and positions of constants do not take part: int 1 equals bool 1.
    const Case cases[] = {
        {"two empty", expression_t(), expression_t(), true},
        {"empty and leaf", expression_t(), num(0), false},
        {"leaf and empty", num(0), expression_t(), false},
        {"doubles 1.5 and 2.5", expression_t::createDouble(1.5), expression_t::createDouble(2.5), false},
        {"doubles differing in the low bits", expression_t::createDouble(1.0),
         expression_t::createDouble(1.0000000000000002), false},
        {"int 1 and bool 1", intOne, boolOne, true},
        {"positions ignored", intOne, elsewhere, true},
        {"same name, other symbol", m.id(m.x), expression_t::createIdentifier(otherX), false},
        {"same trees", expression_t::createBinary(ADD, m.id(m.x), num(1)),
         expression_t::createBinary(ADD, m.id(m.x), num(1)), true},
        {"other kind", expression_t::createBinary(ADD, m.id(m.x), num(1)),
         expression_t::createBinary(SUBTRACT, m.id(m.x), num(1)), false},
        {"other child", expression_t::createBinary(ADD, m.id(m.x), num(1)),
         expression_t::createBinary(ADD, m.id(m.x), num(2)), false},
        {"other arity", expression_t::createNary(LIST, {num(1)}), expression_t::createNary(LIST, {num(1), num(1)}),
         false},
        {"-1 and 1 as values", num(-1), num(1), false},
        {"one decimal twice", expression_t::createDouble(0.1, *base::Rational::ofDecimal("0.1"), span_t()),
         expression_t::createDouble(0.1, *base::Rational::ofDecimal("0.1"), span_t()), true},
        {"decimals of one double", expression_t::createDouble(0.1, *base::Rational::ofDecimal("0.1"), span_t()),
         expression_t::createDouble(0.1, *base::Rational::ofDecimal("0.10000000000000000001"), span_t()), false},
        {"a decimal and its double", expression_t::createDouble(0.1, *base::Rational::ofDecimal("0.1"), span_t()),
         expression_t::createDouble(0.1), false},
    };
    // Just left.equal(right) is asked, so the table needs a row with the empty expression on each
    // side to cover both orders.
    for (const Case& c : cases) {
        EXPECT_EQ(c.left.equal(c.right), c.equal) << c.name;
    }
}

TEST(ExpressionTest, CopiesKeepValuesAndShareWhatTheyShould)
{
    Model m;
    expression_t half = expression_t::createDouble(2.5);
    expression_t tree = expression_t::createBinary(MULTIPLY, m.id(m.d), half, span_t(1, 2), prim(DOUBLE));

    // clone makes new nodes down to the leaves, so even the constant is another node, while value,
    // position and type carry over.
    expression_t deep = tree.clone();
    EXPECT_NE(deep, tree);
    EXPECT_NE(deep[1], half);
    EXPECT_EQ(deep[1].getDoubleValue(), 2.5);
    EXPECT_EQ(deep.getPosition(), span_t(1, 2));
    EXPECT_EQ(deep.getType(), tree.getType()); // types are shared
    EXPECT_TRUE(deep.equal(tree));

    // shallowCopy renews the top node alone; the children are the same nodes as in the original.
    // Assigning a child slot of the copy swaps that one handle and must leave the original tree's
    // slot as it was.
    expression_t shallow = tree.shallowCopy();
    EXPECT_NE(shallow, tree);
    EXPECT_EQ(shallow[1], half);
    shallow[0] = num(3); // the copy's children are its own handles
    EXPECT_EQ(tree[0].getSymbol(), m.d);

    // Substitution: an expression without the symbol still gets a fresh top node,
    // while a leaf is returned itself.
    expression_t without = tree.substituteSymbol(m.x, num(7));
    EXPECT_NE(without, tree);
    EXPECT_EQ(without[1], half);
    EXPECT_EQ(without[1].getDoubleValue(), 2.5);
    EXPECT_EQ(half.substituteSymbol(m.x, num(7)), half);
    EXPECT_TRUE(expression_t().substituteSymbol(m.x, num(7)).empty());

    // Kept in a variable so the checks can ask for this very node. Both occurrences of x, at the
    // top and under the minus, end up referring to it, so the result shares one node in two
    // places.
    expression_t seven = num(7);
    expression_t nested = expression_t::createBinary(ADD, m.id(m.x), expression_t::createUnary(UNARY_MINUS, m.id(m.x)));
    expression_t replaced = nested.substituteSymbol(m.x, seven);
    EXPECT_EQ(replaced[0], seven); // the replacement itself, not a copy
    EXPECT_EQ(replaced[1][0], seven);
    EXPECT_EQ(nested[0].getSymbol(), m.x);

    // Unlike substituteSymbol, this swaps one symbol for another instead of putting a given node
    // in its place. The original must still print with x afterwards.
    expression_t renamed = nested.cloneReplacingSymbol(m.x, m.y);
    EXPECT_EQ(renamed.toString(), "y + -y");
    EXPECT_EQ(nested.toString(), "x + -x");

    // A number keeps the exact value it stands for in every copy.
    const base::Rational tenth = base::Rational::fraction(1, 10);
    const expression_t decimal =
        expression_t::createBinary(ADD, m.id(m.d), expression_t::createDouble(0.1, tenth, span_t()));
    // Each way of copying has to carry the exact 1/10 beside the double 0.1. The number is child 1
    // in each result, because the replaced symbol d sits in child 0.
    for (const expression_t& copy : {decimal.clone(), decimal.shallowCopy(), decimal.substituteSymbol(m.d, num(1)),
                                     decimal.cloneReplacingSymbol(m.d, m.x)}) {
        EXPECT_TRUE(copy[1].isInexactNumber());
        EXPECT_EQ(copy[1].getExactValue(), tenth);
        EXPECT_EQ(copy[1].getDoubleValue(), 0.1);
    }
    // One half has an exact double, so giving the fraction 1/2 does not make the number inexact,
    // whereas 1/10 has no exact double.
    EXPECT_FALSE(expression_t::createDouble(0.5, base::Rational::fraction(1, 2), span_t()).isInexactNumber());

    EXPECT_TRUE(expression_t().clone().empty());
    EXPECT_TRUE(expression_t().shallowCopy().empty());
    EXPECT_TRUE(expression_t().cloneRebound(m.globals, scope_t()).empty());
}

TEST(ExpressionTest, CloneReboundLooksNamesUpAgain)
{
    Model m;
    scope_t parent = scope_t::create();
    binding_t parentX = parent.addSymbol("x", prim(INT), nullptr);
    scope_t first = scope_t::createSubScope(parent);
    scope_t second = scope_t::create();
    binding_t secondX = second.addSymbol("x", prim(INT), nullptr);
    binding_t secondY = second.addSymbol("y", prim(INT), nullptr);

    // Lookup goes by name, first scope before second, and the first scope includes its parents. So
    // x resolves to the parent's x although the second scope has one too, y is found only in the
    // second, and a is in neither and ends with an empty symbol. An empty second scope is accepted
    // and finds nothing.
    EXPECT_EQ(m.id(m.x).cloneRebound(first, second).getSymbol(), parentX);
    EXPECT_EQ(m.id(m.y).cloneRebound(first, second).getSymbol(), secondY);
    EXPECT_TRUE(m.id(m.a).cloneRebound(first, second).getSymbol().empty());
    EXPECT_TRUE(m.id(m.y).cloneRebound(first, scope_t()).getSymbol().empty());
    (void)secondX;

    // Nodes without a symbol keep none; the tree is copied throughout.
    expression_t tree = expression_t::createBinary(ASSIGN, m.id(m.y), num(1));
    expression_t rebound = tree.cloneRebound(first, second);
    EXPECT_EQ(rebound[0].getSymbol(), secondY);
    EXPECT_NE(rebound[1], tree[1]);
    EXPECT_EQ(rebound.getSymbol(), secondY);
}

TEST(ExpressionTest, DesignatedSymbol)
{
    Model m;
    expression_t ax = expression_t::createBinary(ARRAY, m.id(m.a), m.id(m.x));
    struct Case
    {
        const char* name;
        expression_t e;
        binding_t symbol;
    };
    // The question is passed down to one operand: the assignment asks its target a[x], which asks
    // its first operand and gives a. That a is a plain int here does not matter, as the node kind
    // decides. An inline if answers with its true branch alone, while the written symbols in the
    // next test include both branches.
    const Case cases[] = {
        {"identifier", m.id(m.x), m.x},
        {"array", ax, m.a},
        {"assignment", expression_t::createBinary(ADD_ASSIGN, ax, num(1)), m.a},
        {"pre-increment", expression_t::createUnary(PRE_INCREMENT, m.id(m.y)), m.y},
        {"post-increment designates nothing", expression_t::createUnary(POST_INCREMENT, m.id(m.y)), binding_t()},
        {"inline if takes the true branch", expression_t::createTernary(INLINE_IF, m.id(m.x), m.id(m.y), m.id(m.a)),
         m.y},
        {"comma takes the second", expression_t::createBinary(COMMA, m.id(m.x), m.id(m.i)), m.i},
        {"addition", expression_t::createBinary(ADD, m.id(m.x), m.id(m.y)), binding_t()},
        {"constant", num(3), binding_t()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.e.getSymbol(), c.symbol) << c.name;
    }
}

TEST(ExpressionTest, WrittenSymbols)
{
    Model m;
    // Must outlive the expressions built below, because the symbol f keeps a pointer to this
    // record and the calls take their extra reads and writes from it.
    test_function_t record;
    record.writtenSymbols = {m.i};
    record.readSymbols = {m.c};
    type_t intRef = type_t::createPrefix(prim(INT), REF);
    // The constant prefix goes on before the reference, giving a reference to a constant int. Its
    // argument therefore does not count as written.
    type_t constRef = type_t::createPrefix(type_t::createPrefix(prim(INT), CONSTANT), REF);
    // The record is handed over as a pointer to its effect sets, the type under which they are
    // kept. g and h below have no record, so calls to them can add effects only through their
    // parameter types and arguments.
    binding_t f = m.globals.addSymbol(
        "f", type_t::createFunction(prim(VOID_TYPE), {intRef}, {"p"}), static_cast<function_effects_t*>(&record));
    binding_t g = m.globals.addSymbol("g", type_t::createFunction(prim(VOID_TYPE), {constRef}, {"p"}), nullptr);
    binding_t h = m.globals.addSymbol("h", type_t::createFunction(prim(VOID_TYPE), {prim(INT)}, {"p"}), nullptr);

    // Child 0 of a call is the callee and the arguments follow, so the single argument is child 1.
    auto call = [&](const binding_t& fn, const expression_t& arg) {
        return expression_t::createNary(FUNCTION_CALL, {m.id(fn), arg});
    };
    expression_t ai = expression_t::createBinary(ARRAY, m.id(m.a), m.id(m.i));
    using S = std::set<binding_t>;
    struct Case
    {
        const char* name;
        expression_t e;
        S expected;
    };
    // Two sources meet in the call by reference: y is written because the parameter is a plain
    // reference, and i because the record of f lists it. For f(y) that gives {y, i}. With an
    // inline if as target both branches count, as either may be chosen, but the condition i does
    // not.
    const Case cases[] = {
        {"array element assignment writes the array only", expression_t::createBinary(ASSIGN, ai, num(1)), S{m.a}},
        {"post-increment", expression_t::createUnary(POST_INCREMENT, m.id(m.x)), S{m.x}},
        {"call by reference", call(f, m.id(m.y)), S{m.y, m.i}},
        {"call by constant reference", call(g, m.id(m.y)), S{}},
        {"call by value", call(h, m.id(m.y)), S{}},
        {"assignment nested in an argument", call(h, expression_t::createBinary(ASSIGN, m.id(m.x), num(0))), S{m.x}},
        {"inline if target", expression_t::createBinary(
                                 ASSIGN, expression_t::createTernary(INLINE_IF, m.id(m.i), m.id(m.x), m.id(m.y)), num(0)),
         S{m.x, m.y}},
        {"comma target", expression_t::createBinary(
                             SUBTRACT_ASSIGN, expression_t::createBinary(COMMA, m.id(m.i), m.id(m.y)), num(0)),
         S{m.y}},
        {"chained assignment", expression_t::createBinary(ASSIGN, m.id(m.x), expression_t::createBinary(ASSIGN, m.id(m.y), num(0))),
         S{m.x, m.y}},
        {"post-increment is not an assignment target", expression_t::createBinary(
                                                            ASSIGN, expression_t::createUnary(POST_INCREMENT, m.id(m.x)), num(0)),
         S{m.x}},
        {"pure expression", expression_t::createBinary(ADD, m.id(m.x), m.id(m.y)), S{}},
        {"empty", expression_t(), S{}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written(c.e), c.expected) << c.name;
        // An expression has side effects exactly when its set of written symbols is not empty, so
        // the expected set serves for both checks.
        EXPECT_EQ(c.e.hasSideEffects(), !c.expected.empty()) << c.name;
    }
    EXPECT_TRUE(call(f, m.id(m.y)).writesAny({m.i}));
    EXPECT_FALSE(call(f, m.id(m.y)).writesAny({m.x}));
    EXPECT_TRUE(expression_t::createBinary(ARRAY, m.id(m.a), m.id(m.i)).lvalueDesignatesAny({m.a}));

    // Reads: every identifier (the callee included) and the callee's read set.
    EXPECT_EQ(read(call(f, m.id(m.y)), false), (S{f, m.y, m.c}));
    // c does not appear in the expression f(y); it can be found only through the read set in the
    // record of f.
    EXPECT_TRUE(call(f, m.id(m.y)).readsAny({m.c}));
}

TEST(ExpressionTest, ReadSymbolsMarkRandomDraws)
{
    Model m;
    expression_t draw = expression_t::createBinary(ADD, num(1), expression_t::createUnary(RANDOM, num(3)));
    std::set<binding_t> marked = read(draw, true);
    // The draw contains no identifier, so the one entry is the mark itself, an empty binding. Code
    // that asks for marks has to expect an entry that names no symbol.
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_TRUE(marked.begin()->empty());
    EXPECT_TRUE(read(draw, false).empty());

    expression_t sum = expression_t::createBinary(ADD, m.id(m.x), m.id(m.y));
    EXPECT_EQ(read(sum, true), (std::set<binding_t>{m.x, m.y}));
}

TEST(ExpressionTest, DynamicFloatingPointAndClockUse)
{
    Model m;
    expression_t spawn = expression_t::createNary(SPAWN, {num(1), m.id(m.x)});
    // isDynamic looks at the node itself and hasDynamicSubexpression only below it. The spawn node
    // is therefore dynamic without containing a dynamic part, and the comma around it is the
    // reverse.
    EXPECT_TRUE(spawn.isDynamic());
    EXPECT_FALSE(spawn.hasDynamicSubexpression());
    expression_t holder = expression_t::createBinary(COMMA, num(0), spawn);
    EXPECT_FALSE(holder.isDynamic());
    EXPECT_TRUE(holder.hasDynamicSubexpression());
    EXPECT_FALSE(expression_t(FOREACH_DYNAMIC, span_t()).isDynamic());
    EXPECT_TRUE(expression_t::createExit().isDynamic());
    EXPECT_FALSE(expression_t().isDynamic());
    EXPECT_FALSE(expression_t().hasDynamicSubexpression());

    // Floating point is recognised in two ways: by the type of an operand, as with the double d,
    // or by the operator, as with FLOOR applied to the integer x.
    EXPECT_TRUE(expression_t::createBinary(LESS, m.id(m.x), m.id(m.d)).usesFloatingPoint());
    EXPECT_TRUE(expression_t::createUnary(FLOOR, m.id(m.x)).usesFloatingPoint());
    EXPECT_FALSE(expression_t::createBinary(LESS, m.id(m.x), num(3)).usesFloatingPoint());
    EXPECT_FALSE(expression_t().usesFloatingPoint());
    EXPECT_TRUE(expression_t::createBinary(LESS, m.id(m.c), num(3)).usesClock());
    EXPECT_FALSE(expression_t::createBinary(LESS, m.id(m.x), num(3)).usesClock());
    EXPECT_FALSE(expression_t().usesClock());
}

namespace {

// A list of n operands joined by `kind` as the parser joins them (left-deep), each operand made
// by `operand` from its number.
template <typename Operand>
expression_t leftDeepList(node_kind_t kind, size_t n, Operand operand)
{
    // The first operand stands alone and each further one wraps the list so far as its left child:
    // n = 3 gives ((0, 1), 2). There are thus n - 1 joining nodes, and n must be at least 1, since
    // operand 0 is made regardless.
    expression_t list = operand(0);
    for (size_t k = 1; k < n; ++k) {
        list = expression_t::createBinary(kind, list, operand(k), span_t(0, static_cast<uint32_t>(k)));
    }
    return list;
}

} // namespace

// Long lists (an update's assignments, a guard's conjuncts) are one
// level of nesting, and every walk of the language core goes along them without recursing once
// per operand: on a small stack such a walk would overflow.
TEST(ExpressionTest, LongListsAreOneLevelAndWalkedWithoutDeepRecursion)
{
    const size_t n = 30000;
    // The trees are built, walked and freed inside this call, so releasing a long chain has to
    // manage on the small stack as well.
    testkit::onSmallStack([&] {
        Model m;
        const binding_t names[] = {m.a, m.x, m.y};
        // Operand k cycles through three names and ten digits, so k = 4 gives x < 4. The expected
        // text below is built with the same two remainders and must change along with this.
        auto comparison = [&](size_t k) {
            return expression_t::createBinary(LESS, m.id(names[k % 3]), num(static_cast<int32_t>(k % 10)));
        };
        auto assignment = [&](size_t k) {
            return expression_t::createBinary(ASSIGN, m.id(names[k % 3]), num(static_cast<int32_t>(k % 10)));
        };
        struct Case
        {
            const char* name;
            node_kind_t kind;
            const char* separator;
            bool assignments;
        };
        const Case cases[] = {
            {"update", COMMA, ", ", true},
            {"conjunction", LOGICAL_AND, " && ", false},
            {"disjunction", LOGICAL_OR, " || ", false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::string text;
            for (size_t k = 0; k < n; ++k) {
                text += (k == 0 ? "" : c.separator) + std::string(1, "axy"[k % 3]) + (c.assignments ? " = " : " < ") +
                        std::to_string(k % 10);
            }
            expression_t list = c.assignments ? leftDeepList(c.kind, n, assignment) : leftDeepList(c.kind, n, comparison);
            // The whole list counts as one level, a comparison or assignment as the second and its
            // operands as the third, whatever n is.
            EXPECT_EQ(list.getDepth(), 3u);
            EXPECT_EQ(listSpine(list).size(), n - 1);
            EXPECT_EQ(listOperands(list).size(), n);
            EXPECT_EQ(list.toString(), text);

            expression_t copy = list.clone();
            EXPECT_NE(copy, list);
            EXPECT_TRUE(copy.equal(list));
            // One operand in three contains y, so the substituted list must differ from the copy.
            EXPECT_FALSE(copy.equal(list.substituteSymbol(m.y, num(7))));
            std::string substituted = text;
            // Replacing by one character keeps the position valid for the next search. The letter
            // y occurs in the text only as the symbol, so the result matches the tree.
            // Substitution is purely structural and also replaces assignment targets: y = 2
            // becomes 7 = 2.
            for (size_t at = substituted.find('y'); at != std::string::npos; at = substituted.find('y', at)) {
                substituted.replace(at, 1, "7");
            }
            EXPECT_EQ(list.substituteSymbol(m.y, num(7)).toString(), substituted);
            EXPECT_EQ(list.cloneReplacingSymbol(m.y, m.i).toString().find('y'), std::string::npos);

            EXPECT_EQ(read(list, false), (std::set<binding_t>{m.a, m.x, m.y}));
            EXPECT_EQ(written(list), c.assignments ? (std::set<binding_t>{m.a, m.x, m.y}) : std::set<binding_t>{});
            EXPECT_FALSE(list.usesClock());
            EXPECT_FALSE(list.usesFloatingPoint());
            EXPECT_FALSE(list.hasDynamicSubexpression());
            // The lists (and their copies) are freed as the loop goes on.
        }

        // Only a list's own kind continues it: the parts of a list of another kind, a chain of
        // sums and conjunctions nested by brackets on the right are levels of their own.
        const expression_t conjunction = leftDeepList(LOGICAL_AND, 3, comparison);
        // Four levels: the disjunction, the conjunctions, the comparisons and their operands. The
        // spine has one node because the conjunction on the left is of another kind and ends it.
        const expression_t mixed =
            expression_t::createBinary(LOGICAL_OR, conjunction, leftDeepList(LOGICAL_AND, 2, comparison));
        EXPECT_EQ(mixed.getDepth(), 4u);
        EXPECT_EQ(mixed.toString(), "a < 0 && x < 1 && y < 2 || a < 0 && x < 1");
        EXPECT_EQ(listSpine(mixed).size(), 1u);
        // Sums are not treated as lists, so 49 additions and the innermost leaf make 50 levels.
        EXPECT_EQ(leftDeepList(ADD, 50, [&](size_t) { return m.id(m.x); }).getDepth(), 50u);
        // Here the chain grows on the right, where it does not continue a list: 49 conjunctions, a
        // comparison and its operand make 51 levels. The outermost operand is the last one added,
        // k = 49, which gives x < 9, followed by a < 8 for 48 and y < 7 for 47, each behind a
        // bracket.
        expression_t bracketed = comparison(0);
        for (size_t k = 1; k < 50; ++k) {
            bracketed = expression_t::createBinary(LOGICAL_AND, comparison(k), bracketed);
        }
        EXPECT_EQ(bracketed.getDepth(), 51u);
        EXPECT_EQ(bracketed.toString().substr(0, 26), "x < 9 && (a < 8 && (y < 7 ");
    });
}
