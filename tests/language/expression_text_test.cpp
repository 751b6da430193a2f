/*
 * Builds expression trees by hand through the factory functions and compares the text that
 * `toString` gives with an exact string, spaces included. The one-line helpers take a node kind
 * and finished operands, so brackets are never part of the input and those in the result come from
 * the printer. Most cases are rows of a table that `check` walks, with identifiers supplied by a
 * `Names` object local to each test. The later tests use their own tables for doubles, where the
 * text must read back as the same value, and for kinds that cannot be printed, where the
 * exception's message is compared.
 */
#include "language/expression.h"

#include "builders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ZOLT;

namespace {

using language_test::num;
using language_test::prim;

expression_t dbl(double v)
{
    return expression_t::createDouble(v);
}

expression_t un(node_kind_t kind, const expression_t& a)
{
    return expression_t::createUnary(kind, a);
}

expression_t bin(node_kind_t kind, const expression_t& a, const expression_t& b)
{
    return expression_t::createBinary(kind, a, b);
}

expression_t tern(node_kind_t kind, const expression_t& a, const expression_t& b, const expression_t& c)
{
    return expression_t::createTernary(kind, a, b, c);
}

expression_t nary(node_kind_t kind, const std::vector<expression_t>& children)
{
    return expression_t::createNary(kind, children);
}

// Names used by the cases: integers a..d, x..z, p, N, a clock t, a record r
// with fields f and g, and a channel ch.
struct Names
{
    // Each `Names` has its own scope, so symbols made in one test are not visible in another.
    scope_t scope = scope_t::create();
    // `kind` counts only the first time a name is used. After `n("t", CLOCK)`, a plain `n("t")`
    // finds the existing symbol and ignores the default `INT`, so a name that needs another type
    // must ask for it on its first use.
    expression_t operator()(const char* name, node_kind_t kind = INT)
    {
        binding_t s;
        // Looking the name up first makes repeated calls refer to one symbol, where adding it
        // unconditionally would declare the name again in the same scope.
        if (!scope.resolve(name, s)) {
            s = scope.addSymbol(name, prim(kind), nullptr);
        }
        return expression_t::createIdentifier(s);
    }
};

struct Case
{
    const char* name;
    expression_t e;
    std::string text;
    // Left out by most rows, which then print in the new syntax. In the rows here it changes plain
    // assignment, from `=` to `:=`, while `+=` stays as it is.
    bool oldSyntax = false;
};

void check(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // `EXPECT_EQ` rather than `ASSERT_EQ` lets the remaining rows run after a mismatch, and
        // the streamed name tells which row failed.
        EXPECT_EQ(c.e.toString(c.oldSyntax), c.text) << c.name;
    }
}

} // namespace

TEST(ExpressionTextTest, PrecedenceDecidesBrackets)
{
    Names n;
    expression_t a = n("a"), b = n("b"), c = n("c"), d = n("d"), x = n("x"), y = n("y"), z = n("z");
    // Brackets are expected where the plain text would stand for another tree: `SUBTRACT(a,
    // SUBTRACT(b, c))` needs them, because `a - b - c` is already the text of the left-nested
    // tree. A nested assignment is bracketed on the right as well. For a unary minus the operand's
    // text matters too: one that starts with a minus sign is bracketed, even a product such as `-2
    // * a`, whereas `!!a` and the binary `a - -b` need nothing. `xor` puts brackets around both
    // operands, even a single name.
    check({
        {"left-nested subtraction", bin(SUBTRACT, bin(SUBTRACT, a, b), c), "a - b - c"},
        {"right-nested subtraction", bin(SUBTRACT, a, bin(SUBTRACT, b, c)), "a - (b - c)"},
        {"sum times", bin(MULTIPLY, bin(ADD, a, b), c), "(a + b) * c"},
        {"times plus", bin(ADD, bin(MULTIPLY, a, b), c), "a * b + c"},
        {"right-nested assignment", bin(ASSIGN, a, bin(ASSIGN, b, c)), "a = (b = c)"},
        {"right-nested assignment, old syntax", bin(ASSIGN, a, bin(ASSIGN, b, c)), "a := (b := c)", true},
        {"compound assignment, old syntax", bin(ADD_ASSIGN, a, b), "a += b", true},
        {"negated comparison", un(LOGICAL_NOT, bin(LESS, a, b)), "!(a < b)"},
        {"list as left operand", bin(ADD, nary(LIST, {x, y}), z), "(x, y) + z"},
        {"nested inline-if", tern(INLINE_IF, c, x, tern(INLINE_IF, d, y, z)), "c ? x : (d ? y : z)"},
        {"assignment inside inline-if", tern(INLINE_IF, c, bin(ASSIGN, x, y), z), "c ? (x = y) : z"},
        // Unbracketed, the target would read back as `c ? x : (y = z)`.
        {"inline-if as an assignment's target", bin(ASSIGN, tern(INLINE_IF, c, x, y), z), "(c ? x : y) = z"},
        {"inline-if as a compound assignment's target", bin(ADD_ASSIGN, tern(INLINE_IF, c, x, y), z),
         "(c ? x : y) += z"},
        {"and over or", bin(LOGICAL_AND, bin(LOGICAL_OR, a, b), c), "(a || b) && c"},
        {"comparison of sums", bin(EQUAL, bin(ADD, a, b), c), "a + b == c"},
        {"bitwise mix", bin(BITWISE_AND, bin(BITWISE_OR, a, b), bin(BITWISE_XOR, c, d)), "(a | b) & (c ^ d)"},
        {"minus of a sum", un(UNARY_MINUS, bin(ADD, a, b)), "-(a + b)"},
        {"minus of a name", un(UNARY_MINUS, a), "-a"},
        // Two minus signs in a row would read back as a decrement.
        {"minus of a minus", un(UNARY_MINUS, un(UNARY_MINUS, a)), "-(-a)"},
        {"minus of a negative constant", un(UNARY_MINUS, num(-5)), "-(-5)"},
        {"minus of a pre-decrement", un(UNARY_MINUS, un(PRE_DECREMENT, x)), "-(--x)"},
        {"minus of a negative product", un(UNARY_MINUS, bin(MULTIPLY, num(-2), a)), "-(-2 * a)"},
        {"not of a not", un(LOGICAL_NOT, un(LOGICAL_NOT, a)), "!!a"},
        {"difference with a negative operand", bin(SUBTRACT, a, un(UNARY_MINUS, b)), "a - -b"},
        {"post-increment of an element", un(POST_INCREMENT, bin(ARRAY, a, b)), "a[b]++"},
        {"pre-decrement", un(PRE_DECREMENT, x), "--x"},
        {"element of a sum", bin(ARRAY, bin(ADD, a, b), c), "(a + b)[c]"},
        {"rate", un(RATE, bin(ADD, a, b)), "a + b'"},
        {"minimum", bin(MINIMUM, a, bin(MAXIMUM, b, c)), "a <? (b >? c)"},
        {"fraction", bin(FRACTION, a, b), "a : b"},
        {"backslash", bin(BACKSLASH, a, b), "a \\ b"},
        {"shift and modulo", bin(SHIFT_LEFT, bin(MODULO, a, b), c), "a % b << c"},
        {"comma", bin(COMMA, bin(ASSIGN, a, b), bin(ASSIGN, c, d)), "a = b, c = d"},
        {"xor", bin(LOGICAL_XOR, a, bin(ADD, b, c)), "(a) xor (b + c)"},
    });
}

TEST(ExpressionTextTest, LeavesFunctionsAndStructures)
{
    Names n;
    expression_t a = n("a"), b = n("b"), x = n("x");
    // The order of these two calls fixes the member indices: 0 is `f` and 1 is `g`. `createDot`
    // takes such an index, not a name, so `createDot(proc, 0)` prints `P.f`. The record type below
    // lists its fields in the same order, which makes index 1 print `r.g`.
    scope_t fields = scope_t::create();
    fields.addSymbol("f", prim(INT), nullptr);
    fields.addSymbol("g", prim(BOOL), nullptr);
    type_t recordType = type_t::createRecord({prim(INT), prim(BOOL)}, {"f", "g"});
    expression_t r = n("r");
    // `n("r")` starts out as an `INT` identifier, so the record type has to be set before
    // `createDot` is used on it. The row for `x`, which keeps its `INT` type, shows the
    // difference: a dot on it prints an empty text.
    r.setType(recordType);
    expression_t proc = n("P");
    proc.setType(type_t::createProcess(fields));

    // Holds the same value as an integer constant 1. The type decides the text, so with `BOOL` it
    // prints as `true` instead of `1`.
    expression_t boolTrue = num(1);
    boolTrue.setType(prim(BOOL));
    expression_t boolFalse = num(0);
    boolFalse.setType(prim(BOOL));

    // Quantified variables get a scope of their own because their declared type is part of the
    // expected text, unlike the plain `INT` names above.
    scope_t bound = scope_t::create();
    expression_t i = expression_t::createIdentifier(
        bound.addSymbol("i", type_t::createRange(prim(INT), num(0), num(3)), nullptr));
    // The type is nested three deep: a `CONSTANT` prefix around the label `id_t` around a range.
    // The expected text is `const id_t`, so printing stops at the label and the range `[0,3]`
    // beneath it does not appear, while the unlabelled type of `i` is written out as `int[0,3]`.
    expression_t j = expression_t::createIdentifier(bound.addSymbol(
        "j", type_t::createPrefix(type_t::createLabel(type_t::createRange(prim(INT), num(0), num(3)), "id_t"), CONSTANT),
        nullptr));

    // Some operand orders and codes are not visible in the text. The second argument of
    // `createSync` selects the suffix: 1 gives `!`, 0 gives `?`, and 2 gives none. The first child
    // of a call or a spawn is the name, and the rest are arguments, so a single child still prints
    // `()`. `DYNAMIC_MEMBER` holds the member first and prints it last: children `x`, `q` become
    // `q.x`.
    check({
        {"integer", num(7), "7"},
        {"negative integer", num(-12), "-12"},
        {"double", dbl(2.5), "2.500000"},
        {"tiny double keeps its digits", dbl(1e-9), "0.000000001"},
        {"boolean true", boolTrue, "true"},
        {"boolean false", boolFalse, "false"},
        {"untyped constant", expression_t(CONSTANT, span_t()), "false"},
        {"cos", un(COS, a), "cos(a)"},
        {"random", un(RANDOM, num(3)), "random(3)"},
        {"floor of sum", un(FLOOR, bin(ADD, a, b)), "floor(a + b)"},
        {"pow", bin(POW, a, b), "pow(a,b)"},
        {"call", nary(FUNCTION_CALL, {n("f"), a, num(1)}), "f(a, 1)"},
        {"call without arguments", nary(FUNCTION_CALL, {n("f")}), "f()"},
        {"record field", expression_t::createDot(r, 1), "r.g"},
        {"process member", expression_t::createDot(proc, 0), "P.f"},
        {"dot on a plain int prints nothing", expression_t::createDot(x, 0), ""},
        {"send", expression_t::createSync(n("ch", CHANNEL), 1), "ch!"},
        {"receive", expression_t::createSync(n("ch", CHANNEL), 0), "ch?"},
        {"neither", expression_t::createSync(bin(ARRAY, n("ch", CHANNEL), a), 2), "ch[a]"},
        {"deadlock", expression_t::createDeadlock(), "deadlock"},
        {"or list", nary(OR_LIST, {a, b, x}), "(a || b || x)"},
        {"and list", nary(AND_LIST, {a, b}), "(a && b)"},
        {"plus list", nary(PLUS_LIST, {a, b}), "(a + b)"},
        {"empty list", nary(LIST, {}), ""},
        // The bound variable's type as a declaration writes it, so that the text reads back.
        {"forall", bin(FOR_ALL, i, bin(LESS, i, a)), "forall (i:int[0,3]) i < a"},
        {"sum", bin(SUM, i, i), "sum (i:int[0,3]) i"},
        {"exists over a named type", bin(EXISTS, j, j), "exists (j:const id_t) j"},
        {"identifier without symbol", expression_t::createIdentifier(binding_t()), "<unbound>"},
        // Written as the model language writes them, so that a saved update reads back.
        {"spawn", nary(SPAWN, {n("T"), a, num(2)}), "spawn T(a, 2)"},
        {"spawn without arguments", nary(SPAWN, {n("T")}), "spawn T()"},
        {"exit", expression_t::createExit(), "exit()"},
        {"numof", un(NUMOF, n("T")), "numof(T)"},
        {"dynamic member", bin(DYNAMIC_MEMBER, x, n("q")), "q.x"},
        {"exists dynamic", tern(EXISTS_DYNAMIC, n("q"), n("T"), bin(GREATER, a, num(0))),
         "exists (q : T )( a > 0)"},
        {"foreach dynamic", tern(FOREACH_DYNAMIC, n("q"), n("T"), a), "foreach (q : T )( a)"},
        {"empty expression", expression_t(), ""},
    });

    std::ostringstream os;
    os << bin(ASSIGN, a, b);
    EXPECT_EQ(os.str(), "a = b"); // the stream always uses the new syntax
}

TEST(ExpressionTextTest, QueryForms)
{
    Names n;
    expression_t p = n("p"), q = n("q"), x = n("x"), y = n("y"), t = n("t", CLOCK);
    // Keeps the four-child rows short. The meaning of the positions depends on the kind: the
    // `AT_LEAST` kinds take the bound's kind, the bound, the goal and the probability, while the
    // `ESTIMATE` kinds have a condition in second place and the goal last.
    auto nary4 = [](node_kind_t k, expression_t a, expression_t b, expression_t c, expression_t d) {
        return expression_t::createNary(k, {a, b, c, d});
    };
    // Stands for "no condition" in the estimate rows. With it the diamond form prints `(<> p)`,
    // and with a real condition `q` in the same place it prints `(q U p)`.
    expression_t truth = num(1);
    truth.setType(prim(BOOL));
    expression_t prDiamond = nary4(PROBABILITY_DIAMOND_AT_LEAST, num(1), num(100), p, dbl(0.5));
    // Fixed-size kinds take their children whatever value the node holds.
    ASSERT_EQ(prDiamond.getSize(), 4u);
    // The child that gives the bound's kind has three forms: constant 1 prints `<=`, constant 0
    // prints `#<=`, and a clock such as `t` prints `t<=`. `PROBABILITY_COMPARE` holds two groups
    // of four: bound kind, bound, box or diamond marker, goal. The last child of `EXPECTED_VALUE`
    // selects `max` for 1 and `min` for 0. `SIMULATE` starts with the number of runs, and whatever
    // follows the bound is the series, possibly none. `SIMULATE_ACCEPTING` ends with the goal and
    // then a count, printed the other way round as `: 3 : p`. Trailing spaces in the expected
    // texts count.
    check({
        {"probability at least", prDiamond, "Pr[<=100](<> p) >= 0.500000"},
        {"probability at least, steps", nary4(PROBABILITY_DIAMOND_AT_LEAST, num(0), num(100), p, dbl(0.5)),
         "Pr[#<=100](<> p) >= 0.500000"},
        {"probability box", nary4(PROBABILITY_BOX_AT_LEAST, t, num(20), p, dbl(0.25)),
         "Pr[t<=20]([] p) >= 0.250000"},
        // Estimates: the bound's kind, the condition (true when none), the bound, the goal.
        {"probability estimate", nary4(PROBABILITY_BOX_ESTIMATE, num(1), truth, num(100), p),
         "Pr[<=100]([] p) ?"},
        {"probability estimate diamond", nary4(PROBABILITY_DIAMOND_ESTIMATE, num(0), truth, num(5), p),
         "Pr[#<=5](<> p) ?"},
        {"probability estimate until", nary4(PROBABILITY_DIAMOND_ESTIMATE, t, q, num(5), p),
         "Pr[t<=5](q U p) ?"},
        {"probability comparison",
         nary(PROBABILITY_COMPARE, {num(1), num(10), num(BOX_MARKER), p, num(0), num(5), num(DIAMOND_MARKER), q}),
         "Pr[<=10]([] p) >= Pr[#<=5](<> q)"},
        {"expected maximum", nary(EXPECTED_VALUE, {num(1), num(100), num(50), x, num(1)}),
         "E[<=100; 50] (max: x)"},
        {"expected minimum", nary(EXPECTED_VALUE, {num(1), num(100), num(50), x, num(0)}),
         "E[<=100; 50] (min: x)"},
        {"simulate", nary(SIMULATE, {num(10), num(1), num(100), x, y}), "simulate[10x <=100]{x, y}"},
        {"simulate without series", nary(SIMULATE, {num(10), num(1), num(100)}), "simulate[10x <=100]{}"},
        {"simulate accepting", nary(SIMULATE_ACCEPTING, {num(10), t, num(100), x, y, p, num(3)}),
         "simulate[10x t<=100]{x, y} : 3 : p"},
        {"exists eventually", un(EXISTS_EVENTUALLY, p), "E<> p"},
        {"exists globally", un(EXISTS_GLOBALLY, p), "E[] p"},
        {"always eventually", un(ALWAYS_EVENTUALLY, p), "A<> p"},
        {"always globally", un(ALWAYS_GLOBALLY, bin(LESS_EQUAL, x, num(3))), "A[] x <= 3"},
        {"robust always", un(ROBUST_ALWAYS_GLOBALLY, p), "A[]* p"},
        {"robust exists", un(ROBUST_EXISTS_EVENTUALLY, p), "E<>* p"},
        {"leads to", bin(LEADS_TO, p, q), "p --> q"},
        {"until", bin(ALWAYS_UNTIL, p, q), "A[p U q] "},
        {"weak until", bin(ALWAYS_WEAK_UNTIL, p, q), "A[p W q] "},
        {"buchi", bin(ALWAYS_GLOBALLY_AND_EVENTUALLY, p, q), "A[] ((p) and A<> q) "},
        {"supremum", bin(SUPREMUM, p, x), "sup{p}: x"},
        {"infimum", bin(INFIMUM, p, nary(LIST, {x, y})), "inf{p}: x, y"},
        {"control", un(CONTROL, un(ALWAYS_EVENTUALLY, p)), "control: A<> p"},
        {"exists control", un(EXISTS_EVENTUALLY_CONTROL, p), "E<> control: p"},
        {"control t*", un(CONTROL_T_STAR_0, p), "control_t*: p"},
        {"control t* 1", bin(CONTROL_T_STAR_1, x, p), "control_t*(x): p"},
        {"control t* 2", tern(CONTROL_T_STAR_2, x, y, p), "control_t*(x,y): p"},
        {"set control", bin(SET_CONTROL, x, p), "{ x} control: p"},
        {"bounded control", tern(BOUNDED_CONTROL, num(1), num(10), p), "control[<=10]: p"},
        {"consistency with default", bin(CONSISTENCY, p, un(ALWAYS_GLOBALLY, num(1))), "consistency: p"},
        {"consistency", bin(CONSISTENCY, p, un(ALWAYS_GLOBALLY, q)), "consistency: p : A[] q"},
        {"braced pair", bin(BRACED_PAIR, x, y), "{x}{y}"},
        {"implementation", un(IMPLEMENTATION, p), "implementation: p"},
        {"speci" "fication", un(SPECIFICATION, p), "speci" "fication: p"},
        {"simulation less", bin(SIMULATION_LESS_EQUAL, p, q), "simulation: p <= {q}"},
        {"simulation greater", bin(SIMULATION_GREATER_EQUAL, p, q), "simulation: {p} >= q"},
        {"refinement less", bin(REFINEMENT_LESS_EQUAL, p, q), "refinement: p <= q"},
        {"refinement greater", bin(REFINEMENT_GREATER_EQUAL, p, q), "refinement: p >= q"},
        {"mitl", un(MITL_FORMULA, nary4(MITL_UNTIL, un(MITL_ATOM, p), num(0), num(5), un(MITL_ATOM, q))),
         "MITL: pU[0;5]q"},
        {"mitl release", nary4(MITL_RELEASE, un(MITL_ATOM, p), num(1), num(4), un(MITL_ATOM, q)), "pR[1;4]q"},
        {"mitl and or next", bin(MITL_AND, un(MITL_ATOM, p), bin(MITL_OR, un(MITL_NEXT, un(MITL_ATOM, q)), p)),
         "p/\\X(q)\\/p"},
    });
}

TEST(ExpressionTextTest, LargeDoublesAreWrittenInFull)
{
    // Texts are written back into saved models, so no digit may be cut.
    for (double v : {1e56, 1e60, -3.5e200, 1.7976931348623157e308}) {
        std::string text = dbl(v).toString();
        EXPECT_EQ(text, std::to_string(v)) << v;
        // Makes sure that the values are long enough to be worth testing. The shortest, 1e56, has
        // 57 digits before the point, then the point and six decimals, 64 characters in all.
        EXPECT_GT(text.size(), 63u);
        EXPECT_EQ(std::stod(text), v);
    }
    // Repeats the check with the long number as the last child of a query, so that the full length
    // is also kept when the number is only part of a larger text.
    expression_t pr = expression_t::createNary(PROBABILITY_DIAMOND_AT_LEAST,
                                               {num(1), num(100), num(1), dbl(1e70)});
    EXPECT_EQ(pr.toString(), "Pr[<=100](<> 1) >= " + std::to_string(1e70));
}

TEST(ExpressionTextTest, DoublesWithMoreThanSixDecimalsKeepThem)
{
    // Six decimals when they are exact; otherwise as many as the value needs to read back.
    struct Case
    {
        double value;
        // Null where no exact text is fixed, as for one third. Such a row is checked only for
        // reading back and for the absence of an exponent.
        const char* text;
    };
    // 0.1 keeps six decimals because `0.100000` reads back as the same double. For 0.0001234 six
    // decimals would give `0.000123`, a different value, so a seventh is expected.
    const Case cases[] = {
        {0.5, "0.500000"}, {-2.25, "-2.250000"}, {0.1, "0.100000"}, {0.0001234, "0.0001234"},
        {1e-9, "0.000000001"}, {-7.0000005, "-7.0000005"}, {1.0 / 3.0, nullptr}, {4.9e-324, nullptr},
    };
    for (const Case& c : cases) {
        std::string text = dbl(c.value).toString();
        if (c.text != nullptr) {
            EXPECT_EQ(text, c.text) << c.value;
        }
        // `strtod` is used because `std::stod` may throw `std::out_of_range` for a subnormal value
        // such as 4.9e-324, which `strtod` still returns.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value) << text;
        EXPECT_EQ(text.find('e'), std::string::npos) << text;
    }
}

TEST(ExpressionTextTest, Failures)
{
    Names n;
    // Turns the outcome into a string so that each row is one comparison. An expression that
    // prints normally yields "no failure", which matches no row. An exception that is not a
    // `std::runtime_error` passes through and fails the test.
    auto message = [](const expression_t& e) {
        try {
            (void)e.toString();
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string("no failure");
    };
    // Used by itself and again below two other nodes, to show that the exception reaches the
    // caller from any depth instead of leaving a partial text.
    expression_t forallDynamic = tern(MITL_FORALL_DYNAMIC, n("q"), n("T"), n("p"));
    struct Case
    {
        const char* name;
        expression_t e;
        const char* message;
    };
    // The two expected messages differ only in their last word, "expression" or "exception", and a
    // kind must give the right one of them.
    const std::vector<Case> cases = {
        {"kind without precedence", forallDynamic, "Strange expression"},
        {"deep inside a tree", bin(ADD, num(1), un(NUMOF, forallDynamic)), "Strange expression"},
        {"marker", expression_t(BOX_MARKER, span_t()), "Strange expression"},
        {"type kind", expression_t(INT, span_t()), "Strange expression"},
        {"value past the enumeration", expression_t(static_cast<node_kind_t>(200), span_t()), "Strange expression"},
        {"scenario", un(SCENARIO, n("s")), "Strange exception"},
        {"observer leads-to", bin(OBSERVER_LEADS_TO, n("p"), n("q")), "Strange exception"},
        {"process variable", expression_t(PROCESS_VARIABLE, span_t()), "Strange exception"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message(c.e), c.message) << c.name;
    }
    // Zero and negative numbers are valid precedences, so neither can be taken as a sign that a
    // kind has none. That case is reported by throwing, as the last line checks.
    EXPECT_EQ(kindPrecedence(SYNC), 0);
    EXPECT_EQ(kindPrecedence(LIST), -1);
    EXPECT_EQ(kindPrecedence(SIMULATE), 50);
    EXPECT_THROW(kindPrecedence(SMC_UNARY_QUERY), std::runtime_error);
}
