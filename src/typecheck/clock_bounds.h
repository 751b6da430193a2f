#pragma once

// What a comparison of clocks bounds, decided in one place for the type checker and the compiler:
// which comparisons stand where a clock constraint can stand, what their terms are, and the limit
// exact arithmetic gives their numbers. The type checker asks with the numbers written with
// literals; the compiler asks again, for each process, with the numbers known when it compiles
// the process (named constants, folds of them), so both read a number by the same rule.

#include <cstddef>
#include <optional>
#include <vector>

#include "language/expression.h"
#include "support/rational.h"

namespace ZOLT {

// Exact arithmetic on the numbers a model writes, however long their exact values (1e-99999 is
// 1/10^99999): a number known when the model is compiled never stands for its double, which would
// be ordered against exact neighbours as if it were the number. The exact value of `a kind b` for
// kind ADD, SUBTRACT, MULTIPLY or DIVIDE; none for a division by 0.
std::optional<base::Rational> foldExactly(node_kind_t kind, const base::Rational& a, const base::Rational& b);

// The three parts of a clock comparison brought into the form X - Y ~ B: an empty clock
// stands for the reference clock 0, an empty bound for 0.
struct ClockTerms
{
    expression_t first;
    expression_t second;
    expression_t bound;
    // Every clock term, in the order of the expression: those added (on the left) and those
    // subtracted (on the right), each as often as it is written.
    std::vector<expression_t> added;
    std::vector<expression_t> subtracted;
};

// Adds the terms of one side of a comparison: the left side positive, the right side not.
// Integer and floating-point terms go to the bound (subtracted on the left, added on the
// right); clock terms to the first clock (added on the left or subtracted on the right)
// or the second (the last of each kind), and all of them to `added` or `subtracted`. With
// `split`, every sum, difference and negation that reads a clock is taken apart into its terms,
// whatever its type (a number computed from clocks), so that every clock is a term.
void collectClockTerms(ClockTerms& terms, const expression_t& expression, bool positive, bool split = false);

// Whether a comparison bounds a sum of clocks: every term of its sides (taken apart as
// collectClockTerms does with `split`) is a number, a clock or a sum of clocks over dynamic
// processes, and its clocks are no single clock nor a single difference of two, which a clock
// constraint bounds: such a sum is among them, or more than one clock is added or subtracted
// (c + d <= 6, x == y + z, c + c - d >= 1). With `overSpawned`, only a comparison with a sum over
// dynamic processes among its terms.
bool boundsClockSum(const expression_t& comparison, bool overSpawned = false);

// Whether a comparison (<, <=, ==, !=, >=, >) compares one clock, or the difference of two, with a
// number that reads no clock, each on either side: a bound on the clocks, whatever the type the
// comparison takes (x >= 2.5 is a comparison of numbers, x <= 2.5 a clock constraint).
bool comparesClockWithNumber(const expression_t& comparison);

// The operand of a value that reads a clock and computes that operand's value unchanged, in
// doubles as in exact arithmetic: a product by the literal 1 (x * 1, 1.0 * (x + 0.3)), and fabs of
// a clock, which is never negative (taken through such forms: fabs(x * 1)). Empty for any other
// expression. A reading of what a clock value adds to a clock reads through it.
expression_t sameClockValue(const expression_t& e);

// Where a condition stands; it decides which comparisons of clocks are clock constraints there.
enum class BoundPlace
{
    Invariant,  // an invariant of a location: upper bounds and lower ones, no equality
    Guard,      // a guard of an edge or a condition of a chart
    Query,      // a formula of a query, symbolic or answered by random runs
};

// Calls `visit` on each comparison of clocks (one that reads a clock) that stands where a clock
// constraint can stand in a condition of the place: alone, or joined by conjunctions and
// disjunctions, under negations and in the body of quantifiers; in a query also under its
// temporal operators and as a value it observes. A comparison whose value is used as a number
// (an operand of arithmetic or of another comparison, the condition or a branch of an inline if,
// an argument of a call) is a value, not a clock bound, and is not visited. Appends the
// connectives passed on the way to `connectives`, outer ones first, when given.
template <typename Visit>
void forEachBoundComparison(const expression_t& expression, BoundPlace place, Visit visit,
                            std::vector<expression_t>* connectives = nullptr);

// The numbers a reading knows besides the literals: the compiler's values of named constants.
class KnownNumbers
{
public:
    virtual ~KnownNumbers() = default;
    // The value of a floating-point part of a limit that is not written with literals alone (a
    // named constant, an element of a constant array, a call of a mathematical function on such
    // values), where it is known now; nothing otherwise.
    virtual std::optional<double> valueOf(const expression_t& part) const = 0;
    // The exact value of such a part as the model writes it (a constant 1e15 + 0.77 is that sum,
    // not its double), where it is known now; nothing otherwise.
    virtual std::optional<base::Rational> exactOf(const expression_t&) const { return std::nullopt; }
};

// Types again what a reading changed: one node whose operands are typed, reporting nothing
// that the first typing of the node reported already.
class BoundTyping
{
public:
    virtual ~BoundTyping() = default;
    virtual bool annotateNode(expression_t expression) = 0;
};

// What a reading of the clock bounds of a condition did.
struct BoundReading
{
    // Some comparison was written anew.
    bool changed = false;
    // The comparisons written anew with a number that only `known` knew, each with the first
    // term that gave such a number, as it was written.
    struct Named
    {
        expression_t comparison;
        expression_t term;
    };
    std::vector<Named> named;
    // The first comparison a term of whose limit is known to be no finite number: it bounds
    // nothing and must be refused. Empty when there is none.
    expression_t endless;
};

// Writes the numbers among the terms of each clock comparison of the condition that stands where
// a constraint of the place can (forEachBoundComparison) so that its bound is the one exact
// arithmetic gives, as an integer wherever that is whole:
// - each whole number that fits the integers becomes that integer (x < 25.0, x <= 5.0 * 2,
//   x < 2.5 + 2.5, and x <= L with `known` giving 3 for L);
// - numbers that are not whole, or lie beyond the integers, are added up exactly: where their sum
//   is whole and fits the integers, the first of them becomes it and the terms left 0 are
//   dropped (x - 2.5 < 22.5 is x - 25 < 0, x + 3e9 >= 3e9 + 25 is x >= 25); otherwise they are
//   added up with the other literal terms, integers included, into one number at the limit (a
//   literal of the side that reads no clock, or one added to that side where it has none:
//   x - 2.5 <= 0 is x <= 2.5, x + 0.5 - 1 <= 2 is x <= 2.5, x - 0.5 <= n is x <= n + 0.5): an
//   integer where it fits, one beyond every clock limit where it is whole beyond the integers and
//   nothing else is added (so the constraint is refused as out of range, as the integer would
//   be), a floating-point number otherwise (a term past the integers is never cut to fit).
// Numbers that are not whole and lie within the integers are left as written where they stand on
// the limit already or clocks stand on both sides. A comparison so written that is no clock
// constraint of the place (x != 2 in an invariant, a number computed from clocks such as
// x * 1.0 <= 3.0) is left as it was, unless its terms past the integers were summed, which keeps
// its type, or it is a comparison of numbers that compares a clock with a number
// (comparesClockWithNumber: x - 0.1 >= 0.2 is x >= 0.3, a bound whatever its operator). What changed is typed again with `typing`, the connectives above it too. The nodes of
// the condition are changed in place: a caller whose condition others share reads a copy.
BoundReading readClockBounds(const expression_t& condition, BoundPlace place, const KnownNumbers* known,
                             BoundTyping& typing);

// Brings the orderings of numbers that bound clocks in a condition of the place (comparisons typed
// as truth values that read a clock beside a floating-point number) to the form of a clock
// constraint: a negation of one becomes the opposite ordering (!(x > 5.13) is x <= 5.13), and a
// greater-than whose clocks stand on the right only becomes a less-than with its sides swapped
// (5.13 >= x is x <= 5.13). Clock constraints, and orderings of integers, stay as written. Changes
// the nodes in place and types them again, the connectives above them too; true where it changed
// any. readClockBounds does this last, once the numbers are read.
bool orientBounds(const expression_t& condition, BoundPlace place, BoundTyping& typing);

// Whether a reading with known numbers may write more of the condition than one with its literals
// alone: some floating-point part of it that reads no clock holds something other than literals and
// arithmetic on them (a name, an element of an array, a call, an integer value in a sum: x + B >=
// B + 3, x > L + 0.5, x > 2.5 + i). A side of a comparison that is one such value alone (x > L)
// does not count: its value is the limit as it is.
bool readsMoreThanLiterals(const expression_t& condition);

// The first clock comparison of the condition, standing where a constraint of the place can, a term
// of whose limit `known` knows to be no finite number (x + exp(1000.0) <= 5); empty when there is
// none. Nothing is written.
expression_t findEndlessClockLimit(const expression_t& condition, BoundPlace place, const KnownNumbers& known);

// ---------------------------------------------------------------------------------------------

namespace clock_bounds_detail {

// A node through which a clock constraint may stand in a condition of the place: a connective, a
// quantifier (through its body, its last child), and in a query every node that is not a value.
bool passesConditions(node_kind_t kind, BoundPlace place);
// The children of such a node that hold conditions: from `first` on.
size_t firstConditionChild(const expression_t& node);

} // namespace clock_bounds_detail

template <typename Visit>
void forEachBoundComparison(const expression_t& expression, BoundPlace place, Visit visit,
                            std::vector<expression_t>* connectives)
{
    std::vector<expression_t> work{expression};
    while (!work.empty()) {
        const expression_t e = std::move(work.back());
        work.pop_back();
        if (e.empty()) {
            continue;
        }
        const node_kind_t kind = e.getKind();
        if (kind >= LESS && kind <= GREATER) {
            if (e.usesClock()) {
                visit(e);
            }
            continue;
        }
        if (!clock_bounds_detail::passesConditions(kind, place)) {
            continue;
        }
        if (connectives != nullptr) {
            connectives->push_back(e);
        }
        const size_t from = clock_bounds_detail::firstConditionChild(e);
        for (size_t i = e.getSize(); i-- > from;) {
            work.push_back(e.getChild(i));
        }
    }
}

} // namespace ZOLT
