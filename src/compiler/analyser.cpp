/*
 * Estimates, without running the model, the interval of values an integer expression may take and
 * the memory cells it may denote, read or write. getRange folds operators through combine and
 * turns to getDeclaredRange at variables. collectPossibleIndex asks getRange for the range of an
 * array index, and getDeclaredRange calls it back for constants, so the two recurse into each
 * other. collectReads and collectWrites build on those cells. Names are looked up from
 * currentSymbol, which has to be set for them to be found, and the recursive methods share depth
 * through their guards. An expression without an integer range ends in UndefinedRangeException.
 */
#include "compiler/analyser.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <limits>

#include <boost/format.hpp>

#include "compiler/compiler.h"
#include "compiler/depth_guard.h"
#include "compiler/rewriting.h"
#include "compiler/symbol.h"
#include "runtime/variable.h"
#include "support/exceptions.h"
#include "support/globals.h"

using namespace ZOLT;

namespace {

const interval_t fullRange(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());

// An interval computed in 64 bits. Values that do not fit in 32 bits wrap around in the
// machine, so such an interval widens to every 32-bit value.
interval_t wide(int64_t lower, int64_t upper)
{
    // Crossed bounds mean that no value is possible. The increment and decrement cases rely on
    // this: ++ on a range of the single value 3 arrives here as (4, 3).
    if (lower > upper) {
        return interval_t();
    }
    // The whole interval is given up, not just the part that overflows: values from 2147483640 to
    // 2147483650 wrap into two pieces at opposite ends of the 32-bit numbers, and one interval can
    // cover both only by covering everything.
    if (lower < minInt || upper > maxInt) {
        return fullRange;
    }
    return interval_t(static_cast<int32_t>(lower), static_cast<int32_t>(upper));
}

// Number of values of an interval, without wrapping.
int64_t count(const interval_t& r)
{
    // The full 32-bit range has 2^32 values, which only the 64-bit subtraction can count.
    return r.isEmpty() ? 0 : int64_t(r.upper) - int64_t(r.lower) + 1;
}

// The kinds whose range is that of a binary operator over the ranges of both children.
bool isRangeOperator(node_kind_t kind)
{
    // Relies on the order of node_kind_t: a kind inserted between these limits is folded as a
    // binary operator by getRange and must then have a case in combine, or it throws there.
    return (kind >= ADD && kind <= MAXIMUM) || (kind >= LESS && kind <= GREATER);
}

// Smallest of the corner results of an operator that is monotone in each operand, where the
// extremes lie at the ends of the operand ranges. The list must not be empty, as std::min
// requires.
int64_t hullLower(std::initializer_list<int64_t> values)
{
    return std::min(values);
}

int64_t hullUpper(std::initializer_list<int64_t> values)
{
    return std::max(values);
}

// The range of a bitwise operator. Operands of absolute value below 2^k are (k + 1)-bit
// two's-complement numbers, and so is every combination of their bits.
interval_t bitwiseRange(node_kind_t op, const interval_t& l, const interval_t& r)
{
    // The absolute values are taken in 64 bits because that of the smallest 32-bit integer, 2^31,
    // does not fit in 32.
    const int64_t m = std::max({std::llabs(l.lower), std::llabs(l.upper), std::llabs(r.lower), std::llabs(r.upper)});
    int k = 0;
    // Finds the smallest k with 2^k above m. For m = 5 it stops at k = 3, so mask is 7; for m = 0
    // both stay 0.
    while (k < 63 && (int64_t(1) << k) <= m) {
        ++k;
    }
    const int64_t mask = (int64_t(1) << k) - 1;
    const bool leftNonNegative = l.lower >= 0;
    const bool rightNonNegative = r.lower >= 0;
    const bool leftNegative = l.upper < 0;
    const bool rightNegative = r.upper < 0;
    switch (op) {
    case BITWISE_AND:
        // One non-negative operand is enough to clear the sign bit of the result. For [0, 5] and
        // [-9, 9], m is 9, k is 4 and the range is [0, 15].
        if (leftNonNegative || rightNonNegative) {
            return wide(0, mask);
        }
        if (leftNegative && rightNegative) {
            // Clearing bits can take a negative number below both operands, hence the extra one:
            // -7 & -6 is -8, where mask is 7.
            return wide(-mask - 1, 0);
        }
        return wide(-mask - 1, mask);
    case BITWISE_OR:
        if (leftNonNegative && rightNonNegative) {
            return wide(0, mask);
        }
        // A negative operand sets the sign bit of the result. Setting further bits never makes a
        // negative number smaller, so the result stays at or above that operand, and -mask is low
        // enough without the extra one that AND needs.
        if (leftNegative || rightNegative) {
            return wide(-mask, 0);
        }
        return wide(-mask, mask);
    default: // BITWISE_XOR
        // The sign bit of an exclusive or is clear when the signs agree and set when they differ,
        // so operands of known sign give half of the range and the others all of it.
        if ((leftNonNegative && rightNonNegative) || (leftNegative && rightNegative)) {
            return wide(0, mask);
        }
        if ((leftNonNegative && rightNegative) || (leftNegative && rightNonNegative)) {
            return wide(-mask - 1, 0);
        }
        return wide(-mask - 1, mask);
    }
}

// Range of a shift from the corners of both ranges, once the counts are known to lie in 0 to 31.
interval_t shiftRange(node_kind_t op, const interval_t& l, const interval_t& r)
{
    if (r.lower < 0 || r.upper > 31) {
        // Counts are taken modulo 32 (a negative one fails at run time): any count may occur.
        if (op == SHIFT_RIGHT) {
            // Shifting right moves a value towards 0, or towards -1 if it is negative, and never
            // past it. Adding 0 to the operand's range therefore covers every count: [5, 9] gives
            // [0, 9] and [-8, -8] gives [-8, 0].
            return interval_t(std::min(l.lower, 0), std::max(l.upper, 0));
        }
        return fullRange;
    }
    if (op == SHIFT_LEFT) {
        // Multiplies by a power of two because shifting a negative number left was undefined
        // before C++20. The largest magnitude, 2^31 times 2^31, still fits in 64 bits, and wide
        // then handles what does not fit in 32.
        auto shl = [](int64_t v, int64_t c) { return v * (int64_t(1) << c); };
        return wide(hullLower({shl(l.lower, r.lower), shl(l.lower, r.upper), shl(l.upper, r.lower), shl(l.upper, r.upper)}),
                    hullUpper({shl(l.lower, r.lower), shl(l.lower, r.upper), shl(l.upper, r.lower), shl(l.upper, r.upper)}));
    }
    // For a fixed value the result is monotone in the count, but the direction depends on the
    // sign, so all four corners are needed: [-8, 5] >> [1, 2] has the corners -4, -2, 2 and 1 and
    // gives [-4, 2].
    auto shr = [](int64_t v, int64_t c) { return v >> c; };
    return wide(hullLower({shr(l.lower, r.lower), shr(l.lower, r.upper), shr(l.upper, r.lower), shr(l.upper, r.upper)}),
                hullUpper({shr(l.lower, r.lower), shr(l.lower, r.upper), shr(l.upper, r.lower), shr(l.upper, r.upper)}));
}

// Range of a quotient from its four corners, after zero has been taken out of the divisor's range.
// Neither operand may be empty; combine sees to that.
interval_t divideRange(const interval_t& l, const interval_t& r)
{
    int64_t c = r.lower;
    int64_t d = r.upper;
    // The product is zero or negative just when the divisor's range touches or spans zero. The
    // bounds then move to the non-zero divisors nearest to zero, since these give the largest
    // quotients: [0, 5] becomes 1 and 5, and [-5, 0] becomes -5 and -1.
    if (c * d <= 0) {
        if (c == 0 && d == 0) {
            c = 1;
            d = -1;
        } else if (c == 0) {
            c = 1;
        } else if (d == 0) {
            d = -1;
        } else {
            // With divisors on both sides of zero, -1 and 1 give the extremes: [-7, 10] / [-2, 3]
            // has the corners 7, -7, -10 and 10 and gives [-10, 10].
            c = -1;
            d = 1;
        }
    }
    // Dividing in 64 bits matters for the smallest 32-bit integer over -1: the quotient 2^31 is
    // computed without overflow, and wide then widens it.
    const int64_t q1 = l.lower / c;
    const int64_t q2 = l.lower / d;
    const int64_t q3 = l.upper / c;
    const int64_t q4 = l.upper / d;
    return wide(hullLower({q1, q2, q3, q4}), hullUpper({q1, q2, q3, q4}));
}

interval_t moduloRange(const interval_t& l, const interval_t& r)
{
    // Two single values give the exact remainder. The divisor is tested for zero first because the
    // division happens here, in the analysis itself.
    if (l.lower == l.upper && r.lower == r.upper && r.lower != 0) {
        const int64_t v = int64_t(l.lower) % int64_t(r.lower);
        return wide(v, v);
    }
    // A remainder takes the sign of the dividend and is no larger than it in magnitude, and it
    // stays below the magnitude of the divisor. The bound uses m itself, so it is slightly wide:
    // [-3, 20] % [1, 5] gives [-3, 5].
    const int64_t m = std::max(std::llabs(r.lower), std::llabs(r.upper));
    return wide(std::max(-m, std::min<int64_t>(l.lower, 0)), std::min(m, std::max<int64_t>(l.upper, 0)));
}

bool isArithmetic(node_kind_t op)
{
    // Expects an operator of combine and relies on SHIFT_RIGHT being the last of the arithmetic
    // and bitwise kinds in node_kind_t.
    return op <= SHIFT_RIGHT;
}

// An operand compared by its floating-point value: a double, or a clock or clock difference
// outside a clock constraint.
bool comparedAsDouble(const expression_t& e)
{
    const type_t type = e.getType();
    return type.isKind(DOUBLE) || type.isKind(CLOCK) || type.isKind(DIFF);
}

// A comparison of data with a floating-point operand: a truth value, but its operands have
// no integer range to compare. (A clock constraint is no such value.)
bool comparesDoubles(const expression_t& e)
{
    return e.getKind() >= LESS && e.getKind() <= GREATER && e.getSize() == 2 && e.getType().isIntegral() &&
           (comparedAsDouble(e[0]) || comparedAsDouble(e[1]));
}

const interval_t truthValues(0, 1);

} // namespace

// Maps a range of integers to one of truth values, where non-zero counts as true. The lower bound
// is 1 if the value is surely true, the upper bound 0 if it is surely false: [3, 7] gives [1, 1],
// [0, 0] stays as it is, and [-1, 4] gives [0, 1].
interval_t truthRange(const interval_t& r)
{
    const int32_t lower = (r.lower > 0 || r.upper < 0) ? 1 : 0;
    const int32_t upper = (r.lower == 0 && r.upper == 0) ? 0 : 1;
    return interval_t(lower, upper);
}

// ---------------------------------------------------------------- ranges

interval_t ExpressionAnalyser::combine(const interval_t& l, node_kind_t op, const interval_t& r,
                                       const expression_t& leftExpression, const expression_t& rightExpression)
{
    // Tested before the switch because the arithmetic helpers work on the bounds directly and
    // would take those of an empty range for real values.
    if (isArithmetic(op) && (l.isEmpty() || r.isEmpty())) {
        return interval_t();
    }
    // In 64 bits, sums, differences and products of two 32-bit bounds cannot overflow, so wide
    // sees the true result.
    const int64_t l1 = l.lower;
    const int64_t u1 = l.upper;
    const int64_t l2 = r.lower;
    const int64_t u2 = r.upper;
    switch (op) {
    case ADD:
        return wide(l1 + l2, u1 + u2);
    case SUBTRACT:
        return wide(l1 - u2, u1 - l2);
    case MULTIPLY:
        // Either factor may be negative, so the extremes can sit at any corner: [-2, 3] * [4, 5]
        // has the corners -8, -10, 12 and 15 and gives [-10, 15].
        return wide(hullLower({l1 * l2, l1 * u2, u1 * l2, u1 * u2}), hullUpper({l1 * l2, l1 * u2, u1 * l2, u1 * u2}));
    case DIVIDE:
        return divideRange(l, r);
    case MODULO:
        return moduloRange(l, r);
    case BITWISE_AND:
    case BITWISE_OR:
    case BITWISE_XOR:
        return bitwiseRange(op, l, r);
    case SHIFT_LEFT:
    case SHIFT_RIGHT:
        return shiftRange(op, l, r);
    case LOGICAL_AND: {
        const interval_t a = truthRange(l);
        const interval_t b = truthRange(r);
        // Bit operators on the bounds suffice as these are 0 or 1: the result is surely true when
        // both sides are, and possibly true when both may be. OR below follows the same pattern.
        return interval_t(a.lower & b.lower, a.upper & b.upper);
    }
    case LOGICAL_OR: {
        const interval_t a = truthRange(l);
        const interval_t b = truthRange(r);
        return interval_t(a.lower | b.lower, a.upper | b.upper);
    }
    case LOGICAL_XOR: {
        // Surely true when both sides are decided and differ; possibly true unless both
        // are decided and equal.
        const interval_t a = truthRange(l);
        const interval_t b = truthRange(r);
        const bool decided = a.lower == a.upper && b.lower == b.upper;
        return interval_t(decided && a.lower != b.lower ? 1 : 0, decided && a.lower == b.lower ? 0 : 1);
    }
    case MINIMUM:
        return interval_t(std::min(l.lower, r.lower), std::min(l.upper, r.upper));
    case MAXIMUM:
        return interval_t(std::max(l.lower, r.lower), std::max(l.upper, r.upper));
    case LESS:
        // In a comparison the lower bound says whether it holds for all pairs of values, the upper
        // bound whether it holds for some pair. For [1, 3] < [3, 5], 3 < 3 is false and 1 < 5 is
        // true, so the result is [0, 1].
        return interval_t(u1 < l2, l1 < u2);
    case LESS_EQUAL:
        return interval_t(u1 <= l2, l1 <= u2);
    case EQUAL:
        // Surely equal only when both ranges are the same single value, so that their join counts
        // one; possibly equal when they share a value. NOT_EQUAL swaps and negates these two
        // tests.
        return interval_t(count(l.join(r)) <= 1, !l.intersect(r).isEmpty());
    case NOT_EQUAL:
        return interval_t(l.intersect(r).isEmpty(), count(l.join(r)) > 1);
    case GREATER_EQUAL:
        return interval_t(l1 >= u2, u1 >= l2);
    case GREATER:
        return interval_t(l1 > u2, u1 > l2);
    default:
        throw UndefinedRangeException("rangeOfBinary: " + leftExpression.toString() + " " +
                                      rightExpression.toString());
    }
}

// Also serves the compound assignments, which have the operands of a binary operator but no such
// node that getRange could be called on.
interval_t ExpressionAnalyser::rangeOfBinary(const expression_t& left, node_kind_t op, const expression_t& right)
{
    const interval_t l = getRange(left);
    const interval_t r = getRange(right);
    return combine(l, op, r, left, right);
}

interval_t ExpressionAnalyser::getRange(const expression_t& expression)
{
    // A left-leaning chain of operators is folded from its innermost operand outwards. It
    // ends above a comparison of doubles, whose range is that of any truth value.
    std::vector<expression_t> chain = leftChain(expression, isRangeOperator);
    // Cutting the chain at index i leaves the comparison as the left operand of the last node
    // kept. It is then looked up by getRange below, where its own chain is cut to nothing and
    // rangeOfNode answers. Without the cut, its operands would be asked for an integer range and
    // throw.
    for (size_t i = 0; i < chain.size(); ++i) {
        if (comparesDoubles(chain[i])) {
            chain.resize(i);
            break;
        }
    }
    if (chain.empty()) {
        DepthGuard guard(depth, expression);
        return rangeOfNode(expression);
    }
    interval_t value;
    {
        DepthGuard guard(depth, expression);
        // The last entry of the chain is the innermost operator. For a + b - c the chain holds the
        // minus and then the plus, so the fold starts with a, applies + b and then - c.
        value = getRange(chain.back()[0]);
    }
    for (size_t i = chain.size(); i-- > 0;) {
        const expression_t& node = chain[i];
        DepthGuard guard(depth, node);
        const interval_t right = getRange(node[1]);
        value = combine(value, node.getKind(), right, node[0], node[1]);
    }
    return value;
}

interval_t ExpressionAnalyser::rangeOfNode(const expression_t& e)
{
    const node_kind_t kind = e.getKind();
    if (comparesDoubles(e)) {
        return truthValues;
    }
    switch (kind) {
    case LOGICAL_NOT: {
        const interval_t t = truthRange(getRange(e[0]));
        // Negation swaps the roles of the bounds: surely true, [1, 1], becomes [0, 0], and an
        // undecided [0, 1] stays as it is.
        return interval_t(1 - t.upper, 1 - t.lower);
    }
    case SUM: {
        const binding_t bound = e[0].getSymbol();
        auto [lowerBound, upperBound] = bound.getType().getRangeBounds();
        const int32_t a = compiler->evaluateArgumentFree(lowerBound);
        const int32_t b = compiler->evaluateArgumentFree(upperBound);
        if (a > b) {
            return interval_t();
        }
        int64_t lower = 0;
        int64_t upper = 0;
        bool widened = false;
        // Each term is evaluated with the bound variable replaced by its value, which is tighter
        // than multiplying one range by the number of terms: the sum of 2 * i for i in [0, 2]
        // gives exactly [6, 6], not [0, 12]. The 64-bit counter lets the loop end even if b is the
        // largest 32-bit integer.
        for (int64_t i = a; i <= b; ++i) {
            const interval_t term = getRange(substituteConstant(e[1], bound, static_cast<int32_t>(i)));
            if (i == a) {
                lower = term.lower;
                upper = term.upper;
            } else {
                lower += term.lower;
                upper += term.upper;
            }
            // Remembered for the rest of the loop: a partial sum that leaves 32 bits widens the
            // result even if later terms would bring it back.
            if (lower < minInt || upper > maxInt) {
                widened = true;
            }
        }
        return widened ? fullRange : interval_t(static_cast<int32_t>(lower), static_cast<int32_t>(upper));
    }
    case ASSIGN:
        // The value of an assignment is both one of the right side and one the target can hold:
        // assigning [0, 10] to an int[0,5] yields [0, 5].
        return getRange(e[1]).intersect(getDeclaredRange(e[0]));
    case ADD_ASSIGN:
    case SUBTRACT_ASSIGN:
    case DIVIDE_ASSIGN:
    case MODULO_ASSIGN:
    case MULTIPLY_ASSIGN:
    case AND_ASSIGN:
    case OR_ASSIGN:
    case XOR_ASSIGN:
    case SHIFT_LEFT_ASSIGN:
    case SHIFT_RIGHT_ASSIGN: {
        // Indexed by the distance from ADD_ASSIGN, so the entries must follow the order of the
        // assignment kinds in node_kind_t. A kind added or moved there without this table would
        // select the wrong operator.
        static const node_kind_t operators[] = {ADD,         SUBTRACT,   DIVIDE,      MODULO,     MULTIPLY,
                                                BITWISE_AND, BITWISE_OR, BITWISE_XOR, SHIFT_LEFT, SHIFT_RIGHT};
        return rangeOfBinary(e[0], operators[kind - ADD_ASSIGN], e[1]).intersect(getDeclaredRange(e[0]));
    }
    case IDENTIFIER:
    case ARRAY:
    case DOT:
        return getDeclaredRange(e);
    case CONSTANT:
        if (e.getType().isKind(DOUBLE)) {
            throw UndefinedRangeException("getRange: " + e.toString());
        }
        return interval_t(e.getValue());
    case FOR_ALL:
    case EXISTS:
    case FORALL_DYNAMIC:
    case EXISTS_DYNAMIC:
        // A quantifier yields whether its body holds, never a value of the body.
        return truthValues;
    case POST_INCREMENT:
    case POST_DECREMENT:
        // The postfix forms yield the value from before the change, hence the range of the operand
        // as it is.
        return getRange(e[0]);
    case PRE_INCREMENT: {
        const interval_t d = getDeclaredRange(e[0]);
        // The result of ++ is at least one above the lowest value and must still fit the declared
        // range: for an int[0,5] it is [1, 5]. PRE_DECREMENT mirrors this with [0, 4].
        return d.isEmpty() ? d : wide(int64_t(d.lower) + 1, d.upper);
    }
    case PRE_DECREMENT: {
        const interval_t d = getDeclaredRange(e[0]);
        return d.isEmpty() ? d : wide(d.lower, int64_t(d.upper) - 1);
    }
    case UNARY_MINUS: {
        const interval_t l = getRange(e[0]);
        // Negation exchanges the bounds, so [-2, 7] becomes [-7, 2]. It is done in 64 bits because
        // the smallest 32-bit integer has no positive counterpart.
        return l.isEmpty() ? l : wide(-int64_t(l.upper), -int64_t(l.lower));
    }
    case INLINE_IF: {
        // A decided condition leaves only the branch that is taken. The other is not looked at, so
        // it neither widens the result nor throws for lack of a range.
        const interval_t t = truthRange(getRange(e[0]));
        if (t.lower == 0 && t.upper == 1) {
            return getRange(e[1]).join(getRange(e[2]));
        }
        if (t.lower == 0 && t.upper == 0) {
            return getRange(e[2]);
        }
        return getRange(e[1]);
    }
    case COMMA:
        return getRange(e[1]);
    case FUNCTION_CALL:
        // The body is not analysed; a call may yield whatever its type allows.
        return getRange(e.getType());
    default:
        throw UndefinedRangeException("getRange: " + e.toString());
    }
}

// Range that a type allows by itself. Prefixes and arrays hand on to their first child, so an
// array has the range of its elements; types left over, such as clocks and doubles, end in the
// exception.
interval_t ExpressionAnalyser::getRange(const type_t& type)
{
    switch (type.getKind()) {
    case CONSTANT:
    case ARRAY:
    case LABEL:
    case REF:
    case URGENT:
    case COMMITTED:
    case META:
        if (type.getSize() > 0) {
            return getRange(type.getChild(0));
        }
        break;
    case INT:
        return interval_t(-32767, 32767);
    case BOOL:
    case LOCATION:
        return interval_t(0, 1);
    case RANGE: {
        auto [lowerBound, upperBound] = type.getRangeBounds();
        const int32_t lower = compiler->evaluateArgumentFree(lowerBound);
        const int32_t upper = compiler->evaluateArgumentFree(upperBound);
        return interval_t(lower, upper);
    }
    default:
        break;
    }
    throw UndefinedRangeException("ExpressionAnalyser::getRange(type_t): " + type.toString());
}

// Range a variable can hold, as opposed to the value of an expression. Parameters and constants
// are narrowed through what they are bound to, other variables get the range of their type.
interval_t ExpressionAnalyser::getDeclaredRange(const expression_t& lvalue)
{
    Symbol* s = resolveSymbol(lvalue);
    if (s == nullptr) {
        return getRange(lvalue.getType());
    }
    if (s->isParameter) {
        // A reference parameter stands for its argument, so the type of the variable behind it
        // counts, not that of the parameter. If no such variable is found, the argument is treated
        // as an expression below.
        if (s->isReference && !s->value.empty()) {
            if (Symbol* target = resolveSymbol(s->value)) {
                return getRange(target->type);
            }
        }
        if (s->value.empty()) {
            // A parameter of a spawned process, read through its cell. The spawn holds its
            // argument to a declared range, but a constant of plain int takes any 32-bit value:
            // like a constant member that the arguments give, it has no range before the run.
            if (s->type.isKind(INT) && !s->type.isKind(RANGE)) {
                throw UndefinedRangeException("Given by the arguments of a spawn: " + lvalue.toString());
            }
            return getRange(s->type);
        }
        // A parameter passed by value cannot leave the range of its argument, which is often
        // tighter than its type: an argument of 3 gives [3, 3].
        return getRange(s->value);
    }
    if (s->type.isKind(CONSTANT)) {
        // Joins the values of all cells the lvalue may denote. For a constant array holding 4, 9
        // and 2 and an index in [0, 1], the cells with 4 and 9 give [4, 9].
        CellSet cells;
        collectPossibleIndex(lvalue, cells);
        interval_t hull;
        for (const Cell& cell : cells) {
            // A constant of a spawned process is not marked constant (spawning may assign its
            // cell). One that the arguments of the spawn give has no range before the run.
            Variable* variable = compiler->getVariable(boost::get<1>(cell));
            const bool constant = variable != nullptr && (variable->isConstant() ||
                                                          dynamic_cast<ConstantVariable*>(variable) != nullptr);
            if (!constant) {
                throw Bug("Problem in getDeclaredRange(). Please report this.");
            }
            // Has to come before the evaluation below, which passes no state: only a cell whose
            // value is already fixed can be evaluated that way.
            if (dynamic_cast<SpawnConstant*>(variable) != nullptr) {
                throw UndefinedRangeException("Given by the arguments of a spawn: " + lvalue.toString());
            }
            hull = hull.join(interval_t(variable->evaluate(nullptr)));
        }
        return hull;
    }
    return getRange(s->type);
}

namespace {

// Follows reference nodes to the node of the referenced value.
Symbol* skipReferences(Symbol* node)
{
    while (node != nullptr && node->isReference) {
        node = node->firstChild.get();
    }
    return node;
}

} // namespace

// Finds the symbol node that describes an lvalue, or null if there is none. Array indices are
// ignored, as all elements share one node; which cell is meant is for collectPossibleIndex to say.
// A field whose owner cannot be resolved throws instead of returning null.
Symbol* ExpressionAnalyser::resolveSymbol(const expression_t& lvalue)
{
    if (lvalue.empty()) {
        return nullptr;
    }
    DepthGuard guard(depth, lvalue);
    switch (lvalue.getKind()) {
    case ARRAY: {
        Symbol* array = skipReferences(resolveSymbol(lvalue[0]));
        return array != nullptr ? array->firstChild.get() : nullptr;
    }
    case DOT: {
        // The record returned by a call belongs to no variable, so getDeclaredRange falls back to
        // the type of the field.
        if (lvalue[0].getKind() == FUNCTION_CALL) {
            return nullptr;
        }
        Symbol* owner = resolveSymbol(lvalue[0]);
        if (owner == nullptr) {
            throw TypeException(boost::format("$Invalid_type %1%") % lvalue.toString());
        }
        owner = skipReferences(owner);
        return owner != nullptr ? owner->findChild(lvalue.getIndex()) : nullptr;
    }
    default:
        return currentSymbol != nullptr ? currentSymbol->find(lvalue.getSymbol()) : nullptr;
    }
}

// ---------------------------------------------------------------- cells

namespace {

const char notImplemented[] =
    "Not Implemented: void ExpressionAnalyser::collectPossibleIndex(ZOLT::expression_t, "
    "std::set<boost::tuples::tuple<Symbol*, unsigned int> >&)";

std::string unsupported(node_kind_t kind)
{
    return (boost::format("Expression not supported (%1%)") % static_cast<int>(kind)).str();
}

// Kinds that denote no cell.
bool denotesNothing(node_kind_t kind)
{
    // The ranges depend on the order of node_kind_t. Kinds that do pass on a cell, such as
    // INLINE_IF, COMMA and the assignments, are handled in collectPossibleIndex before this test;
    // a kind known to neither raises a Bug there.
    return (kind >= ADD && kind <= GREATER) || (kind >= LOGICAL_NOT && kind <= FLOOR) ||
           (kind >= EXISTS_EVENTUALLY && kind <= LEADS_TO) || kind == SCENARIO || kind == CONSTANT ||
           kind == POST_INCREMENT || kind == POST_DECREMENT || kind == UNARY_MINUS || kind == LIST ||
           kind == SYNC || kind == DEADLOCK || kind == FUNCTION_CALL || (kind >= SPAWN && kind <= SUM_DYNAMIC) ||
           kind == DYNAMIC_MEMBER;
}

} // namespace

// Adds every cell an expression may denote, each as its symbol node and the index of its first
// slot. The result leans to too many cells: an index counts with its whole range, and both
// branches of a conditional are taken.
void ExpressionAnalyser::collectPossibleIndex(const expression_t& e, CellSet& cells)
{
    if (e.empty()) {
        return;
    }
    DepthGuard guard(depth, e);
    const node_kind_t kind = e.getKind();
    switch (kind) {
    case IDENTIFIER: {
        Symbol* node = currentSymbol != nullptr ? currentSymbol->find(e.getSymbol()) : nullptr;
        if (node == nullptr) {
            return;
        }
        if (node->isReference) {
            if (!node->isParameter) {
                throw Bug(notImplemented);
            }
            // A reference has no cell of its own; the cells are those of the argument bound to it.
            collectPossibleIndex(node->value, cells);
            return;
        }
        cells.insert(Cell(node, node->getOffset()));
        return;
    }
    case ARRAY: {
        // An index without a range (a quantifier, say) may reach every element.
        interval_t r(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
        try {
            r = getRange(e[1]);
        } catch (const UndefinedRangeException&) {
        }
        CellSet arrays;
        collectPossibleIndex(e[0], arrays);
        for (const Cell& entry : arrays) {
            Symbol* s = boost::get<0>(entry);
            Symbol* element = s->firstChild.get();
            if (element == nullptr || r.isEmpty()) {
                continue;
            }
            // Clipping to the declared bounds drops indices that denote no element and keeps the
            // loop short when the index has the full 32-bit range.
            const int64_t from = std::max<int64_t>(r.lower, s->lower);
            const int64_t to = std::min<int64_t>(r.upper, s->upper);
            // An element starts at the array's first slot plus its distance from the lower bound
            // times the element size. For an array at slot 10 with lower bound 0 and elements of
            // size 2, the indices 1 to 2 give slots 12 and 14.
            for (int64_t v = from; v <= to; ++v) {
                const unsigned index =
                    boost::get<1>(entry) + static_cast<unsigned>(v - s->lower) * element->size;
                cells.insert(Cell(element, index));
            }
        }
        return;
    }
    case DOT: {
        CellSet owners;
        collectPossibleIndex(e[0], owners);
        for (const Cell& entry : owners) {
            Symbol* field = boost::get<0>(entry)->findChild(e.getIndex());
            if (field == nullptr) {
                return;
            }
            if (field->isReference) {
                if (!field->isParameter) {
                    throw Bug(notImplemented);
                }
                collectPossibleIndex(field->value, cells);
            } else {
                // The offset of a field counts from its owner, so it is added to the owner's slot:
                // a field at offset 3 of a record at slot 10 lies at 13. An array of records
                // yields one such cell for each owner found.
                cells.insert(Cell(field, boost::get<1>(entry) + field->offset));
            }
        }
        return;
    }
    case INLINE_IF:
        collectPossibleIndex(e[1], cells);
        collectPossibleIndex(e[2], cells);
        return;
    case COMMA:
        collectPossibleIndex(e[1], cells);
        return;
    case ASSIGN:
    case ADD_ASSIGN:
    case SUBTRACT_ASSIGN:
    case DIVIDE_ASSIGN:
    case MODULO_ASSIGN:
    case MULTIPLY_ASSIGN:
    case AND_ASSIGN:
    case OR_ASSIGN:
    case XOR_ASSIGN:
    case SHIFT_LEFT_ASSIGN:
    case SHIFT_RIGHT_ASSIGN:
    case PRE_INCREMENT:
    case PRE_DECREMENT:
        // The value of these expressions is that of their target, so they denote the target's
        // cells.
        collectPossibleIndex(e[0], cells);
        return;
    default:
        if (denotesNothing(kind)) {
            return;
        }
        throw Bug(unsupported(kind));
    }
}

// The one cell an expression must denote. With no candidate or several, the node of the returned
// cell is null, which callers have to test before using it.
ExpressionAnalyser::Cell ExpressionAnalyser::uniqueCell(const expression_t& expression)
{
    CellSet cells;
    collectPossibleIndex(expression, cells);
    if (cells.size() == 1) {
        return *cells.begin();
    }
    return Cell(nullptr, 0);
}

// A cell names only the first slot of its node. An array or record covers as many slots as its
// size, so a node of size 6 at slot 10 adds 10 to 15.
void ExpressionAnalyser::expandCells(const CellSet& cells, IndexSet& indices)
{
    for (const Cell& cell : cells) {
        const Symbol* node = boost::get<0>(cell);
        const unsigned first = boost::get<1>(cell);
        for (uint32_t i = 0; i < node->size; ++i) {
            indices.insert(first + i);
        }
    }
}

void ExpressionAnalyser::addCells(const expression_t& expression, IndexSet& indices)
{
    CellSet cells;
    collectPossibleIndex(expression, cells);
    expandCells(cells, indices);
}

// Collects the slots whose values an expression may use. Visiting a node and reading it are
// separate: a node on the work list only has its parts examined, and the parent calls addCells for
// those children whose value it uses. That is why an IDENTIFIER adds nothing by itself, and why in
// a plain assignment a[i] = x the slots of i and x are read but not that of a[i].
void ExpressionAnalyser::collectReads(const expression_t& expression, IndexSet& reads)
{
    // A work list instead of recursion: the reads of an expression are the union of what
    // each node adds, so the order of the visits does not matter.
    std::vector<expression_t> work;
    if (!expression.empty()) {
        work.push_back(expression);
    }
    while (!work.empty()) {
        expression_t e = std::move(work.back());
        work.pop_back();
        if (e.empty()) {
            continue;
        }
        const node_kind_t kind = e.getKind();
        // RATE is left out because only its first child is looked at, in the switch below.
        if ((kind >= ADD && kind <= GREATER && kind != RATE)) {
            work.push_back(e[0]);
            work.push_back(e[1]);
            addCells(e[0], reads);
            addCells(e[1], reads);
            continue;
        }
        switch (kind) {
        case RATE:
        case LOGICAL_NOT:
        case UNARY_MINUS:
            work.push_back(e[0]);
            addCells(e[0], reads);
            break;
        case FOR_ALL:
        case EXISTS:
        case SUM:
            work.push_back(e[1]);
            break;
        case ASSIGN:
        case ADD_ASSIGN:
        case SUBTRACT_ASSIGN:
        case DIVIDE_ASSIGN:
        case MODULO_ASSIGN:
        case MULTIPLY_ASSIGN:
        case AND_ASSIGN:
        case OR_ASSIGN:
        case XOR_ASSIGN:
        case SHIFT_LEFT_ASSIGN:
        case SHIFT_RIGHT_ASSIGN:
            work.push_back(e[0]);
            work.push_back(e[1]);
            addCells(e[1], reads);
            break;
        case ARRAY:
            work.push_back(e[0]);
            work.push_back(e[1]);
            // Using the index reads it; whether the element itself is read depends on the node
            // above.
            addCells(e[1], reads);
            break;
        case POST_INCREMENT:
        case PRE_INCREMENT:
        case POST_DECREMENT:
        case PRE_DECREMENT:
            work.push_back(e[0]);
            addCells(e[0], reads);
            break;
        case LIST:
            for (size_t i = 0; i < e.getSize(); ++i) {
                work.push_back(e[i]);
                addCells(e[i], reads);
            }
            break;
        case DOT:
        case SYNC:
            work.push_back(e[0]);
            break;
        case INLINE_IF:
            work.push_back(e[0]);
            work.push_back(e[1]);
            work.push_back(e[2]);
            // Only the condition is read here. The branches pass their cells on through
            // collectPossibleIndex when the parent adds the cells of the whole conditional.
            addCells(e[0], reads);
            break;
        case COMMA:
            work.push_back(e[0]);
            work.push_back(e[1]);
            break;
        case FUNCTION_CALL:
            // Child 0 is the function called, so the arguments start at 1.
            for (size_t i = 1; i < e.getSize(); ++i) {
                work.push_back(e[i]);
                addCells(e[i], reads);
            }
            // A function of a process called from outside it (P.f()) reads as it reads there.
            if (Symbol* function = resolveFunction(e[0])) {
                readsOfFunction(function, reads);
            }
            break;
        case IDENTIFIER:
        case CONSTANT:
        case SPAWN:
        case EXIT:
        case NUMOF:
        case FORALL_DYNAMIC:
        case EXISTS_DYNAMIC:
        case SUM_DYNAMIC:
        case DYNAMIC_MEMBER:
            break;
        default:
            if (kind >= COS && kind <= FLOOR) {
                break;
            }
            if (talksToUser()) {
                std::cerr << e.toString() << std::endl;
            }
            throw Bug(unsupported(kind));
        }
    }
}

// Finds the symbol of a called function, or null when there is none to look into. For P.f the
// owner is checked first, because resolveSymbol throws on a field whose owner it cannot find,
// whereas here such a call should only be skipped.
Symbol* ExpressionAnalyser::resolveFunction(const expression_t& callee)
{
    if (callee.getKind() == DOT && (callee[0].getKind() != IDENTIFIER || resolveSymbol(callee[0]) == nullptr)) {
        return nullptr;
    }
    Symbol* function = skipReferences(resolveSymbol(callee));
    if (function == nullptr || !function->type.isKind(FUNCTION)) {
        return nullptr;
    }
    return function;
}

// Adds the slots read by the body of a function straight into the caller's set. Expects a symbol
// of function type, as resolveFunction returns it, since data is cast without a check; a function
// without a body adds nothing.
void ExpressionAnalyser::readsOfFunction(Symbol* function, IndexSet& reads)
{
    auto* record = static_cast<function_t*>(function->data);
    if (record == nullptr || record->body == nullptr) {
        return;
    }
    // A second analyser is used so that names in the body are looked up from the function while
    // this one keeps its own current symbol. It takes over the depth reached here, so its guards
    // go on counting from there.
    base::RefPtr<ExpressionAnalyser> analyser(new ExpressionAnalyser(compiler));
    analyser->setCurrentSymbol(function);
    analyser->depth = depth;
    FunctionAnalyserRead visitor(analyser.get(), reads);
    record->body->accept(&visitor);
}

int32_t FunctionAnalyserRead::visitExprStatement(ZOLT::ExprStatement* stat)
{
    // A statement's own value is thrown away: what it assigns is written, not read.
    analyser->collectReads(stat->expr, *reads);
    return 0;
}

void FunctionAnalyserRead::visitExpression(expression_t expression)
{
    // A value the body uses whole (a returned value, a condition, an initialiser) reads the
    // cells it denotes, as the operands of an operator do: return y; reads y.
    analyser->collectReads(expression, *reads);
    analyser->addCells(expression, *reads);
}

// Collects the slots an expression writes, leaning to too few, the opposite of collectReads: a
// target counts only if it is certain which cell it is. Writes made inside called functions are
// not included.
void ExpressionAnalyser::collectWrites(const expression_t& expression, IndexSet& writes)
{
    std::vector<expression_t> work;
    if (!expression.empty()) {
        work.push_back(expression);
    }
    while (!work.empty()) {
        expression_t e = std::move(work.back());
        work.pop_back();
        if (e.empty()) {
            continue;
        }
        const node_kind_t kind = e.getKind();
        if ((kind >= ADD && kind <= SHIFT_RIGHT) || kind == MINIMUM || kind == MAXIMUM || kind == FRACTION ||
            (kind >= LESS && kind <= GREATER) || kind == ARRAY || kind == COMMA) {
            work.push_back(e[0]);
            work.push_back(e[1]);
            continue;
        }
        switch (kind) {
        case LOGICAL_AND:
        case LOGICAL_OR:
        case LOGICAL_XOR:
        case RATE:
        case LOGICAL_NOT:
        case UNARY_MINUS:
        case DOT:
        case SYNC:
            // Of the logical operators only the left operand is followed, since the right one of
            // && and || may never be evaluated.
            work.push_back(e[0]);
            break;
        case FOR_ALL:
        case EXISTS:
        case SUM:
            work.push_back(e[1]);
            break;
        case ASSIGN:
        case ADD_ASSIGN:
        case SUBTRACT_ASSIGN:
        case DIVIDE_ASSIGN:
        case MODULO_ASSIGN:
        case MULTIPLY_ASSIGN:
        case AND_ASSIGN:
        case OR_ASSIGN:
        case XOR_ASSIGN:
        case SHIFT_LEFT_ASSIGN:
        case SHIFT_RIGHT_ASSIGN:
        case POST_INCREMENT:
        case PRE_INCREMENT:
        case POST_DECREMENT:
        case PRE_DECREMENT: {
            work.push_back(e[0]);
            // The increments and decrements come after the assignments in node_kind_t and have no
            // second operand to visit.
            if (kind <= SHIFT_RIGHT_ASSIGN) {
                work.push_back(e[1]);
            }
            // With i in [0, 2], a[i] = 0 may hit three cells and records none, while a[1] = 0
            // records its one. Assigning a whole record or array records all its slots.
            const Cell target = uniqueCell(e[0]);
            if (boost::get<0>(target) != nullptr) {
                expandCells(CellSet{target}, writes);
            }
            break;
        }
        case INLINE_IF: {
            work.push_back(e[0]);
            // The branches need sets of their own, so they are handled by recursion and not by the
            // work list, under a guard.
            DepthGuard guard(depth, e);
            IndexSet thenWrites;
            IndexSet elseWrites;
            collectWrites(e[1], thenWrites);
            collectWrites(e[2], elseWrites);
            // Only what both branches write is written in either case: c ? (x = 1, y = 2) : (x =
            // 3) adds x but not y. The algorithm needs sorted input, so IndexSet has to remain an
            // ordered set.
            std::set_intersection(thenWrites.begin(), thenWrites.end(), elseWrites.begin(), elseWrites.end(),
                                  std::inserter(writes, writes.end()));
            break;
        }
        case IDENTIFIER:
        case CONSTANT:
        case FUNCTION_CALL:
        case SPAWN:
        case EXIT:
        case NUMOF:
        case FORALL_DYNAMIC:
        case EXISTS_DYNAMIC:
        case SUM_DYNAMIC:
        case DYNAMIC_MEMBER:
            break;
        default:
            if (kind >= COS && kind <= FLOOR) {
                break;
            }
            throw Bug(unsupported(kind));
        }
    }
}
