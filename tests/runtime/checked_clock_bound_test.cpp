// The checked computation of a clock bound known only at run time: random computations over
// operands near the edges of the 32-bit range, against an exact evaluation.

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/bytecode_math.h"
#include "runtime/clock_expression.h"
#include "runtime/exceptions.h"
#include "support/arith.h"
#include "testkit/fake_state.h"

namespace {

using Step = CheckedClockBound::Step;
using Kind = Step::Kind;

constexpr int32_t limit = 1073741822;
const char* const outOfRange = "$Out_of_range_clock_constraint";

// The outcome of a computation: its value, or the message of the error it ends in.
struct Outcome
{
    int64_t value = 0;
    std::optional<std::string> error;
};

// A computation as a tree, turned into steps in the order they are computed.
struct Node
{
    Kind kind;
    int32_t operand = 0;
    std::vector<Node> children;
};

uint32_t addSteps(const Node& node, std::vector<Step>& steps)
{
    Step step;
    step.kind = node.kind;
    if (node.kind == Kind::Operand) {
        step.operand = ExpressionRef(new Constant(node.operand));
    } else {
        step.left = addSteps(node.children[0], steps);
        if (node.kind != Kind::Negate) {
            step.right = addSteps(node.children[1], steps);
        }
    }
    steps.push_back(step);
    return static_cast<uint32_t>(steps.size() - 1);
}

// Exact evaluation: every value in 64 bits, the first error in the order of computation; a value
// outside the 32-bit range is an error, since the machine's arithmetic would wrap it around.
Outcome exact(const Node& node)
{
    if (node.kind == Kind::Operand) {
        return {node.operand, std::nullopt};
    }
    const Outcome left = exact(node.children[0]);
    if (left.error) {
        return left;
    }
    Outcome right;
    if (node.kind != Kind::Negate) {
        right = exact(node.children[1]);
        if (right.error) {
            return right;
        }
    }
    const int64_t a = left.value;
    const int64_t b = right.value;
    int64_t v = 0;
    switch (node.kind) {
    case Kind::Add: v = a + b; break;
    case Kind::Subtract: v = a - b; break;
    case Kind::Multiply: v = a * b; break;
    case Kind::Negate: v = -a; break;
    case Kind::Divide:
    case Kind::Modulo:
        if (b == 0) {
            return {0, "Division by zero"};
        }
        v = node.kind == Kind::Divide ? a / b : a % b;
        break;
    case Kind::ShiftLeft:
        if (b < 0) {
            return {0, "Left shift count is negative"};
        }
        v = a * (int64_t(1) << (b % 32));
        break;
    case Kind::ShiftRight:
        if (b < 0) {
            return {0, "Right shift count is negative"};
        }
        v = a >> (b % 32);
        break;
    case Kind::BitAnd: v = a & b; break;
    case Kind::BitOr: v = a | b; break;
    case Kind::BitXor: v = a ^ b; break;
    case Kind::Minimum: v = a < b ? a : b; break;
    case Kind::Maximum: v = a > b ? a : b; break;
    case Kind::Operand: break;
    }
    if (v < INT32_MIN || v > INT32_MAX) {
        return {0, outOfRange};
    }
    return {v, std::nullopt};
}

// The machine's 32-bit wrap-around arithmetic.
int32_t wrapped(const Node& node)
{
    if (node.kind == Kind::Operand) {
        return node.operand;
    }
    const int32_t a = wrapped(node.children[0]);
    const int32_t b = node.kind == Kind::Negate ? 0 : wrapped(node.children[1]);
    switch (node.kind) {
    case Kind::Add: return base::addWrap(a, b);
    case Kind::Subtract: return base::subWrap(a, b);
    case Kind::Multiply: return base::mulWrap(a, b);
    case Kind::Negate: return base::negWrap(a);
    case Kind::Divide: return bytecode::math::divide(a, b);
    case Kind::Modulo: return bytecode::math::remainder(a, b);
    case Kind::ShiftLeft: return base::shlWrap(a, b);
    case Kind::ShiftRight: return base::shrWrap(a, b);
    case Kind::BitAnd: return a & b;
    case Kind::BitOr: return a | b;
    case Kind::BitXor: return a ^ b;
    case Kind::Minimum: return bytecode::math::minimum(a, b);
    case Kind::Maximum: return bytecode::math::maximum(a, b);
    case Kind::Operand: break;
    }
    return 0;
}

} // namespace

// Whatever does not wrap gives the machine's value; anything that wraps on the way, or ends beyond
// the limit, is out of range at the constraint; a division by zero or a negative shift count is
// the machine's error, and the first error met is the one raised.
TEST(CheckedClockBound, ComputesExactlyWhatDoesNotWrapAndRefusesTheRest)
{
    const unsigned seed = std::getenv("MIRVEK_TEST_SEED") ? std::strtoul(std::getenv("MIRVEK_TEST_SEED"), nullptr, 10)
                                                          : 20261213u;
    SCOPED_TRACE("seed " + std::to_string(seed) + " (MIRVEK_TEST_SEED)");
    std::mt19937 random(seed);
    const int32_t specials[] = {INT32_MIN, INT32_MIN + 1, -limit - 1, -limit, -65536, -4295, -33, -1, 0, 1, 2, 31,
                                32,        1000000,       65536,      limit,  limit + 1, INT32_MAX};
    const Kind operators[] = {Kind::Add,    Kind::Subtract,   Kind::Multiply,  Kind::Divide, Kind::Modulo,
                              Kind::ShiftLeft, Kind::ShiftRight, Kind::BitAnd, Kind::BitOr,  Kind::BitXor,
                              Kind::Minimum, Kind::Maximum,   Kind::Negate};
    auto tree = [&](auto& self, int depth) -> Node {
        if (depth == 0 || random() % 4 == 0) {
            const auto pick = random() % 3;
            const int32_t v = pick == 0   ? specials[random() % std::size(specials)]
                              : pick == 1 ? static_cast<int32_t>(random() % 200001) - 100000
                                          : static_cast<int32_t>(random());
            return Node{Kind::Operand, v, {}};
        }
        const Kind kind = operators[random() % std::size(operators)];
        Node node{kind, 0, {self(self, depth - 1)}};
        if (kind != Kind::Negate) {
            node.children.push_back(self(self, depth - 1));
        }
        return node;
    };
    testkit::FakeState state;
    int values = 0;
    int refused = 0;
    for (int round = 0; round < 20000; ++round) {
        const Node computation = tree(tree, 1 + static_cast<int>(random() % 4));
        std::vector<Step> steps;
        addSteps(computation, steps);
        CheckedClockBound bound(steps, limit, NO_POSITION);
        Outcome expected = exact(computation);
        if (!expected.error && (expected.value < -limit || expected.value > limit)) {
            expected.error = outOfRange;
        }
        std::optional<std::string> error;
        int32_t value = 0;
        try {
            value = bound.evaluate(&state);
        } catch (const CannotEvaluateExpression& e) {
            error = e.what();
        }
        ASSERT_EQ(error, expected.error) << "round " << round;
        if (!error) {
            ASSERT_EQ(value, expected.value) << "round " << round;
            ASSERT_EQ(value, wrapped(computation)) << "round " << round;
            ++values;
        } else if (*error == outOfRange) {
            ++refused;
        }
        // Evaluated again, the same bound gives the same outcome.
        if (!error) {
            ASSERT_EQ(bound.evaluate(&state), value) << "round " << round;
        }
    }
    // Both outcomes are well represented.
    EXPECT_GT(values, 2000);
    EXPECT_GT(refused, 2000);
}
