// Numbers the model writes, read as the exact values they are written as: a clock bound's numbers
// moved to its limit, compiled limits and rates as the doubles nearest to their exact values with
// those values beside them, and clock assignments that carry the exact number they add.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile_helpers.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "support/rational.h"

using namespace compiler_test;
using namespace ZOLT;

namespace {

// A comparison of a clock with numbers, by any operator and on either side, is the clock bound
// whose limit is its numbers added up as written: the clock alone on one side, on the other one
// number whose double is the nearest to 3/10 and whose exact value is 3/10.
TEST(ExactNumbers, BoundsMoveTheirNumbersToTheLimit)
{
    struct Case
    {
        const char* invariant;
        const char* guard;
        node_kind_t kind;  // of the guard, or of the invariant where the guard is x >= 0
        bool clockLeft;
    };
    const Case cases[] = {
        {"x <= 1", "x - 0.1 >= 0.2", GREATER_EQUAL, true},
        {"x <= 1", "x - 0.1 > 0.2", GREATER, true},
        {"x <= 1", "0.2 <= x - 0.1", LESS_EQUAL, false},
        {"x <= 1", "0.2 < x - 0.1", LESS, false},
        {"x <= 1", "x - 0.1 == 0.2", EQUAL, true},
        {"x <= 1", "x - 0.1 != 0.2", NOT_EQUAL, true},
        {"x <= 1", "x + 0.1 >= 0.4", GREATER_EQUAL, true},
        {"x <= 1", "0.4 <= 0.1 + x", LESS_EQUAL, false},
        {"x - 0.1 <= 0.2", "x >= 0", LESS_EQUAL, true},
        {"x + 0.1 < 0.4", "x >= 0", LESS, true},
        // With its limit on the left, an upper bound is written as the clock constraint it is.
        {"0.2 >= x - 0.1", "x >= 0", LESS_EQUAL, true},
        {"!(x - 0.1 > 0.2)", "x >= 0", LESS_EQUAL, true},
        {"x <= 1", "!(0.2 > x - 0.1)", LESS_EQUAL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.invariant) + " / " + c.guard);
        const auto model = readModel(std::string("process P() { clock x; state A { ") + c.invariant +
                                     " }, B; init A; trans A -> B { guard " + c.guard + "; }; }\nsystem P;");
        const template_t& p = model->getTemplates().front();
        const bool inGuard = std::string(c.guard) != "x >= 0";
        // An invariant is read as the conjunction of 1 and what it writes.
        const expression_t invariant = p.locations.front().invariant;
        const expression_t bound = inGuard                                  ? p.edges.front().guard
                                   : invariant.getKind() == LOGICAL_AND ? invariant[1]
                                                                        : invariant;
        ASSERT_EQ(bound.getKind(), c.kind) << bound;
        const expression_t clock = bound[c.clockLeft ? 0 : 1];
        const expression_t limit = bound[c.clockLeft ? 1 : 0];
        EXPECT_EQ(clock.getKind(), IDENTIFIER) << bound;
        ASSERT_EQ(limit.getKind(), CONSTANT) << bound;
        EXPECT_EQ(limit.getDoubleValue(), 0.3);
        EXPECT_EQ(limit.getExactValue(), base::Rational::fraction(3, 10));
    }

    // A number computed from a clock is no clock: its comparison stays as written.
    const auto product = readModel("process P() { clock x; state A; init A; trans A -> A { guard x * 1.0 - 0.1 >= 0.2; "
                                   "}; }\nsystem P;");
    EXPECT_EQ(product->getTemplates().front().edges.front().guard.toString(), "x * 1.000000 - 0.100000 >= 0.200000");
}

// A clock limit whose numbers are written (literals, folds, sums moved to the limit, constants,
// elements of constant arrays, constant parameters) is the double nearest to its exact value, with
// that value beside it where the double only rounds it, however long (1e-999 * 1e-999). A limit whose
// double is whole is that whole number.
TEST(ExactNumbers, WrittenLimitsAreTheDoublesNearestToTheirExactValues)
{
    struct Case
    {
        const char* invariant;
        double value;
        std::string exact;  // "" for none
    };
    const std::string past128 = "30000000000000000000001/100000000000000000000000";
    const std::string tiny = (base::Rational::fraction(1, 2) + *base::Rational::ofDecimal("1e-1998")).str();
    const Case cases[] = {
        {"x <= 0.3", 0.3, "3/10"},
        {"x - 0.1 <= 0.2", 0.3, "3/10"},
        {"x + 0.1 <= 0.4", 0.3, "3/10"},
        {"x <= 0.1 + 0.2", 0.3, "3/10"},
        {"x <= 0.1 * 3", 0.3, "3/10"},
        {"x <= 3.0 / 10", 0.3, "3/10"},
        {"x <= 1 - 0.7", 0.3, "3/10"},
        {"x <= C", 0.3, "3/10"},
        {"x <= L[1]", 0.3, "3/10"},
        {"x <= L[K]", 0.3, "3/10"},
        {"x <= M", 0.3, "3/10"},
        {"x <= 1.1 * 1.1", 1.21, "121/100"},
        {"x <= 0.7 / 3", 7.0 / 30, "7/30"},
        {"x <= 0.5 + 0.25", 0.75, ""},
        {"x <= 0.1 * 30", 3.0, ""},
        {"x <= 0.30000000000000000000001", 0.3, past128},
        {"x <= 0.1000000000000000000000 * 3", 0.3, "3/10"},
        {"x - 0.00000000000000000000001 <= 0.3", 0.3, past128},
        {"x <= 0.5 + 1e-999 * 1e-999", 0.5, tiny},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.invariant);
        Compiled compiled =
            compile(std::string("const double L[2] = {0.1, 0.3}; const int K = 1; const double C = 0.1 + 0.2;\n"
                                "process P(const double M) { clock x; state A { ") +
                    c.invariant + " }, B; init A; trans A -> B { guard x >= 0; }; }\nQ = P(0.3);\nsystem Q;");
        const ExpressionRef& invariant = compiled.system->getProcesses().at(0)->getLocation(0)->getInvariant();
        auto state = compiled.concreteState();
        ClockBound bounds[roomForBounds];
        size_t n = 0;
        ASSERT_TRUE(invariant->boundsOn(state.get(), bounds, roomForBounds, n));
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(bounds[0].value, c.value);
        EXPECT_EQ(bounds[0].exact != nullptr ? bounds[0].exact->str() : "", c.exact);
    }
}

// A rate known when the model is compiled is the double nearest to its exact value, with that value
// beside it where the double only rounds it.
TEST(ExactNumbers, RatesAreTheDoublesNearestToTheirExactValues)
{
    struct Case
    {
        const char* rate;
        double value;
        const char* exact;  // "" for none
    };
    const Case cases[] = {
        {"0.3", 0.3, "3/10"},
        {"0.1 * 3", 0.3, "3/10"},
        {"L[1] * 1.0", 0.3, "3/10"},
        {"1.1 * 1.1", 1.21, "121/100"},
        {"0.5 * 3", 1.5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Compiled compiled = compile(std::string("const double L[2] = {0.1, 0.3};\nprocess P() { clock x; state A { x' == ") +
                                    c.rate + " }; init A; }\nsystem P;");
        const Location* a = compiled.system->getProcesses().at(0)->getLocation(0);
        ASSERT_EQ(a->getClockRates().size(), 1u);
        const Location::ClockRate& rate = a->getClockRates()[0];
        EXPECT_EQ(rate.fixedRate, c.value);
        EXPECT_EQ(rate.exact != nullptr ? rate.exact->str() : "", c.exact);
    }
}

// A clock set to numbers, or to one clock plus numbers, carries the exact value of the number it adds
// where the doubles the code computes do not give it (clockStoreExact); any other value is stored as
// the double it is.
TEST(ExactNumbers, ClockAssignmentsCarryTheNumberTheyAdd)
{
    struct Case
    {
        const char* update;
        const char* store;
    };
    const Case cases[] = {
        {"y = 0.1", "clockStoreExact 1/10 0"},
        {"y = 0.1 * 3", "clockStoreExact 3/10 0"},
        {"y = x + 0.1", "clockStoreExact 1/10 1"},
        {"y = 0.1 + x", "clockStoreExact 1/10 1"},
        {"y = x - 0.1", "clockStoreExact -1/10 1"},
        {"y = x + 0.1 + 0.2", "clockStoreExact 3/10 1"},
        {"y = x + 0.1 + 0.2 - 0.3", "clockStoreExact 0 1"},
        {"y = x + 0.1 * 3", "clockStoreExact 3/10 1"},
        {"y = x + L[0]", "clockStoreExact 1/10 1"},
        {"y = x + C", "clockStoreExact 3/10 1"},
        {"y = x + 0.1000000000000000001", "clockStoreExact 1000000000000000001/10000000000000000000 1"},
        // More digits than 128 bits hold: carried exactly all the same.
        {"y = x + 0.10000000000000000001", "clockStoreExact 10000000000000000001/100000000000000000000 1"},
        {"y = 0.30000000000000000000001", "clockStoreExact 30000000000000000000001/100000000000000000000000 0"},
        {"y = x + 0.5", "clockStore"},
        {"y = x + 0.25 + 0.5", "clockStore"},
        {"y = x + 1", "clockStore"},
        {"y = 0.3 - x", "clockStore"},
        {"y = x + x + 0.1", "clockStore"},
        {"y = x + z", "clockStore"},
        {"y = x * 2.0 + 0.1", "clockStore"},
        {"y = fabs(x - 0.5) + 0.1", "clockStore"},
        // A product by 1 and fabs of a clock are the clock's value.
        {"y = x * 1.0 + 0.1", "clockStoreExact 1/10 1"},
        {"y = 1 * x + 0.1", "clockStoreExact 1/10 1"},
        {"y = (x + 0.1) * 1", "clockStoreExact 1/10 1"},
        {"y = fabs(x) + 0.1", "clockStoreExact 1/10 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.update);
        Compiled compiled =
            compile(std::string("clock x, y; double z = 0.1; const double L[2] = {0.1, 0.3}; const double C = 0.1 + 0.2;\n"
                                "process P() { state A; init A; trans A -> A { assign ") +
                    c.update + "; }; }\nsystem P;");
        std::vector<std::string> stores;
        std::istringstream lines(mnemonics(compiled.listing()));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("clockStore", 0) == 0) {
                stores.push_back(line);
            }
        }
        EXPECT_EQ(stores, std::vector<std::string>{c.store});
    }
}

}  // namespace
