/*
 * Answers questions about guards and conditions and derives new ones from them: a symbol fixed to
 * a constant, the clock part alone, the negation taken inside, the clock sums taken out. The
 * predicates walk a work list, so nesting does not deepen their calls. The two rewrites of
 * conjunctions loop along the left chain and recurse into its operands, counting depth in a
 * variable that each public call starts at zero. They rely on the predicates to decide which
 * conjuncts stay.
 */
#include "compiler/rewriting.h"

#include <optional>
#include <utility>
#include <vector>

#include "compiler/depth_guard.h"
#include "language/nesting.h"
#include "typecheck/relations.h"

using namespace ZOLT;

namespace {

// A clock constraint: a condition the zone has to decide.
bool isClockConstraint(const expression_t& e)
{
    // Integral conditions are excluded, and with them quantifiers over dynamic processes, whose
    // type is integral even when the body is on clocks; extractClockGuard therefore asks
    // holdsDynamicClockQuantifier as well.
    const type_t type = e.getType();
    return type.isGuard() && !type.isIntegral();
}

} // namespace

expression_t substituteConstant(const expression_t& expression, const binding_t& symbol, int32_t value)
{
    // A leaf is its own result (or the constant); a node with children is copied and its
    // children replaced by their results, bottom up, with an explicit stack.
    auto leaf = [&](const expression_t& e) -> std::optional<expression_t> {
        if (e.empty()) {
            return e;
        }
        if (e.getKind() == IDENTIFIER && e.getSymbol() == symbol) {
            return expression_t::createConstant(value, e.getPosition());
        }
        if (e.getSize() == 0) {
            return e;
        }
        // No result means that the node has children and needs a frame of its own.
        return std::nullopt;
    };
    if (auto result = leaf(expression)) {
        return *result;
    }
    struct Frame
    {
        expression_t original;
        expression_t copy;
        size_t next;
    };
    std::vector<Frame> stack;
    stack.push_back({expression, expression.shallowCopy(), 0});
    for (;;) {
        Frame& top = stack.back();
        if (top.next < top.original.getSize()) {
            const expression_t child = top.original[top.next];
            if (auto result = leaf(child)) {
                top.copy[top.next] = *result;
                ++top.next;
            } else {
                // The push may move the frames and leave `top` dangling, so `top` is not used
                // after it. `next` stays on this child until its result is stored.
                stack.push_back({child, child.shallowCopy(), 0});
            }
            continue;
        }
        expression_t done = std::move(top.copy);
        stack.pop_back();
        if (stack.empty()) {
            return done;
        }
        Frame& parent = stack.back();
        // `next` still names the slot the finished child came from. With x as 3 in `x + x * 2`,
        // slot 0 takes 3 at once, slot 1 waits for the frame of `x * 2` and then takes `3 * 2`.
        parent.copy[parent.next] = std::move(done);
        ++parent.next;
    }
}

namespace {

expression_t joinClockParts(const expression_t& left, const expression_t& right)
{
    // An empty side stands for no clock part; two empty sides give an empty result.
    if (left.empty()) {
        return right;
    }
    if (right.empty()) {
        return left;
    }
    return expression_t::createBinary(LOGICAL_AND, left, right, span_t(), type_t::createPrimitive(CONSTRAINT));
}

expression_t extractClockGuard(const expression_t& guard, uint32_t& depth)
{
    // Anything but a conjunction is kept or dropped whole. With a clock x and an integer i, `i > 0
    // && x < 5` gives `x < 5`, while a disjunction is not taken apart.
    if (guard.getKind() != LOGICAL_AND) {
        return isClockConstraint(guard) || holdsDynamicClockQuantifier(guard) || holdsClockSumBound(guard)
                   ? guard
                   : expression_t();
    }
    DepthGuard level(depth, guard);
    const std::vector<expression_t> chain = leftChain(guard, [](node_kind_t k) { return k == LOGICAL_AND; });
    // The chain lists the conjunctions from the outermost inwards. For `a && b && c` it holds the
    // whole and then `a && b`, so the leftmost operand is a, and counting down adds b and then c
    // in their written order.
    expression_t result = extractClockGuard(chain.back()[0], depth);
    for (size_t i = chain.size(); i-- > 0;) {
        result = joinClockParts(result, extractClockGuard(chain[i][1], depth));
    }
    return result;
}

} // namespace

expression_t extractClockGuard(const expression_t& guard)
{
    uint32_t depth = 0;
    return extractClockGuard(guard, depth);
}

bool isClockComparisonsOnly(const expression_t& guard)
{
    // Walked with a list of its own, so that a long conjunction is no deeper for the compiler
    // than for the machine.
    std::vector<expression_t> work{guard};
    while (!work.empty()) {
        const expression_t e = std::move(work.back());
        work.pop_back();
        switch (e.getKind()) {
        case LOGICAL_AND:
            work.push_back(e[0]);
            work.push_back(e[1]);
            break;
        case LESS:
        case LESS_EQUAL:
        case GREATER_EQUAL:
        case GREATER:
        case EQUAL:
            // A comparison of data has an integral type and so fails the whole guard.
            if (!isClockConstraint(e)) {
                return false;
            }
            break;
        // Negations, disjunctions, inequalities and even a constant true among the conjuncts give
        // false.
        default:
            return false;
        }
    }
    return true;
}

bool holdsDynamicClockQuantifier(const expression_t& condition)
{
    std::vector<expression_t> work{condition};
    while (!work.empty()) {
        const expression_t e = std::move(work.back());
        work.pop_back();
        if (e.empty()) {
            continue;
        }
        switch (e.getKind()) {
        case FORALL_DYNAMIC:
        case EXISTS_DYNAMIC:
            // A body that is not integral settles the answer. An integral one may still hold a
            // further quantifier, so it is walked too; an empty one is skipped when it is taken
            // from the list.
            if (!e[2].empty() && !e[2].getType().isIntegral()) {
                return true;
            }
            work.push_back(e[2]);
            break;
        case LOGICAL_NOT:
            work.push_back(e[0]);
            break;
        case LOGICAL_AND:
        case LOGICAL_OR:
            work.push_back(e[0]);
            work.push_back(e[1]);
            break;
        default:
            break;
        }
    }
    return false;
}

expression_t negateCondition(const expression_t& e)
{
    const span_t position = e.getPosition();
    const type_t type = e.getType();
    // The type alone would class a dynamic quantifier over clocks as data, hence the second test.
    const bool clocks = !type.isIntegral() || holdsDynamicClockQuantifier(e);
    // Conditions on data take the LOGICAL_NOT case whatever their kind: `i < 3` becomes `!(i <
    // 3)`, while `x < 3` on a clock becomes `x >= 3`.
    switch (clocks ? e.getKind() : LOGICAL_NOT) {
    case LOGICAL_NOT:
        if (e.getKind() == LOGICAL_NOT) {
            // The operand comes back as it is, not reduced to 0 or 1: negating `!i` gives i, which
            // may be 5.
            return e[0];
        }
        break;
    case LOGICAL_AND:
        // Each operand is judged again by its own type, so `i > 0 && x < 5` becomes `!(i > 0) || x
        // >= 5`.
        return expression_t::createBinary(LOGICAL_OR, negateCondition(e[0]), negateCondition(e[1]), position, type);
    case LOGICAL_OR:
        return expression_t::createBinary(LOGICAL_AND, negateCondition(e[0]), negateCondition(e[1]), position, type);
    case FORALL_DYNAMIC:
    case EXISTS_DYNAMIC:
        // Only the body is negated; the first two operands pass through unchanged.
        return expression_t::createTernary(e.getKind() == FORALL_DYNAMIC ? EXISTS_DYNAMIC : FORALL_DYNAMIC, e[0], e[1],
                                           negateCondition(e[2]), position, type);
    case LESS:
        return expression_t::createBinary(GREATER_EQUAL, e[0], e[1], position, type);
    case LESS_EQUAL:
        return expression_t::createBinary(GREATER, e[0], e[1], position, type);
    case GREATER_EQUAL:
        return expression_t::createBinary(LESS, e[0], e[1], position, type);
    case GREATER:
        return expression_t::createBinary(LESS_EQUAL, e[0], e[1], position, type);
    case EQUAL:
        // The opposite of `x == 5` is spelled as `x < 5 || x > 5`, so that each part is a plain
        // bound.
        return expression_t::createBinary(LOGICAL_OR, expression_t::createBinary(LESS, e[0], e[1], position, type),
                                          expression_t::createBinary(GREATER, e[0], e[1], position, type), position,
                                          type);
    case NOT_EQUAL:
        return expression_t::createBinary(EQUAL, e[0], e[1], position, type);
    default:
        break;
    }
    return expression_t::createUnary(LOGICAL_NOT, e, position, type_t::createPrimitive(BOOL));
}

namespace {

expression_t withoutClockSums(const expression_t& guard, bool overSpawned, uint32_t& depth)
{
    if (guard.getKind() != LOGICAL_AND) {
        // The constant 1 leaves the value of the surrounding conjunction to the other conjuncts. A
        // disjunction with such a bound anywhere in it is replaced whole.
        return holdsClockSumBound(guard, overSpawned) ? expression_t::createConstant(1, guard.getPosition()) : guard;
    }
    DepthGuard level(depth, guard);
    const std::vector<expression_t> chain = leftChain(guard, [](node_kind_t k) { return k == LOGICAL_AND; });
    std::vector<expression_t> operands{withoutClockSums(chain.back()[0], overSpawned, depth)};
    bool changed = operands.back() != chain.back()[0];
    for (size_t i = chain.size(); i-- > 0;) {
        operands.push_back(withoutClockSums(chain[i][1], overSpawned, depth));
        changed = changed || operands.back() != chain[i][1];
    }
    // Without a replacement the given tree is returned and no node is built.
    if (!changed) {
        return guard;
    }
    expression_t result = operands[0];
    for (size_t i = 1; i < operands.size(); ++i) {
        // Operand i was the right side of chain[size - i], so each new conjunction takes the
        // position and type of the one it replaces. With operands a, b, c, i = 1 uses the inner `a
        // && b` and i = 2 the whole guard.
        const expression_t& node = chain[chain.size() - i];
        result = expression_t::createBinary(LOGICAL_AND, result, operands[i], node.getPosition(), node.getType());
    }
    return result;
}

} // namespace

bool holdsClockSumBound(const expression_t& condition, bool overSpawned)
{
    std::vector<expression_t> work{condition};
    while (!work.empty()) {
        const expression_t e = std::move(work.back());
        work.pop_back();
        switch (e.getKind()) {
        case LOGICAL_AND:
        case LOGICAL_OR:
            work.push_back(e[0]);
            work.push_back(e[1]);
            break;
        case LOGICAL_NOT:
            work.push_back(e[0]);
            break;
        case FOR_ALL:
        case EXISTS:
        case FORALL_DYNAMIC:
        case EXISTS_DYNAMIC:
            // A bound in the body of a quantifier (its bound name, or members of the bound process,
            // among its terms) changes with time as the same bound outside one does.
            if (!e[e.getSize() - 1].empty()) {
                // The body is the last operand of either sort of quantifier, however many operands
                // come before it.
                work.push_back(e[e.getSize() - 1]);
            }
            break;
        default:
            // Other nodes are judged whole; their operands are not searched.
            if (boundsClockSum(e, overSpawned)) {
                return true;
            }
        }
    }
    return false;
}

expression_t withoutClockSums(const expression_t& guard, bool overSpawned)
{
    uint32_t depth = 0;
    return withoutClockSums(guard, overSpawned, depth);
}
