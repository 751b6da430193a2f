// Whole random runs on numbers the model writes as exact values: a bound whose numbers are moved to
// its limit (x - 0.1 >= 0.2 is x >= 3/10), a limit folded from literals (0.1 + 0.2, 0.7 / 3), a
// limit named by an element of a constant array or by a constant parameter, and a clock set to a
// number or to a clock plus numbers (y = x + 0.1 + 0.2) are due at the moment those exact values
// give. Two processes due at one such moment tie, whatever the doubles of their numbers.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "driver/program_runner.h"

namespace {

class ExactNumbers : public ProgramTest
{
protected:
    RunResult checkFixture(const std::string& model, const std::string& queries)
    {
        return run(modelArguments(model, queries, {"-r", "1"}));
    }
};

TEST_F(ExactNumbers, ProcessesDueAtOneExactMomentTie)
{
    // Each fixture's P sets `first` to 1 where it acts first. Where P and Q are due at one moment
    // they tie, and each acts first in about half the runs: 200 runs give 0.5 within 0.15 (more than
    // four standard deviations); a fault makes one of them always first.
    struct Case
    {
        const char* name;
        const char* model;
        double expected;
        double tolerance;
    };
    const Case cases[] = {
        {"a guard's number moved to its limit, P alone", "exact_guard_moved.xta", 1.0, 0.0},
        {"a guard's number moved to its limit", "exact_guard_moved_tie.xta", 0.5, 0.15},
        {"an invariant's and a guard's numbers moved", "exact_bounds_moved_tie.xta", 0.5, 0.15},
        {"an invariant's number moved", "exact_invariant_moved_tie.xta", 0.5, 0.15},
        {"a number added to the clock moved", "exact_sum_moved_tie.xta", 0.5, 0.15},
        {"a sum of literals", "exact_fold_sum.xta", 0.5, 0.15},
        {"a product of literals", "exact_fold_product.xta", 0.5, 0.15},
        {"a product of literals past 2", "exact_fold_product_past_two.xta", 0.5, 0.15},
        {"a square of a literal", "exact_fold_square.xta", 0.5, 0.15},
        {"a difference of literals", "exact_fold_difference.xta", 0.5, 0.15},
        {"a quotient of literals against a rate", "exact_fold_quotient.xta", 0.5, 0.15},
        {"an element of a constant array", "exact_const_array.xta", 0.5, 0.15},
        {"a constant parameter", "exact_const_parameter.xta", 0.5, 0.15},
        {"a clock set to a number", "exact_clock_set.xta", 0.5, 0.15},
        {"a clock set to a clock plus a number another literal shares the double of",
         "exact_clock_shift_twin_double.xta", 0.5, 0.15},
        {"a clock set to a clock plus two numbers", "exact_clock_shift_sum.xta", 0.5, 0.15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = checkFixture(c.model, "E[<=4; 200](max: first == 1)\n");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::vector<double> found = expectedMaxima(r.out);
        ASSERT_EQ(found.size(), 1u) << r.out;
        EXPECT_NEAR(found[0], c.expected, c.tolerance) << r.out;
    }
}

// The decimal text of n / 10^17, without trailing zeros.
std::string decimalOf(int64_t n)
{
    const bool negative = n < 0;
    std::string digits = std::to_string(negative ? -n : n);
    while (digits.size() <= 17) {
        digits.insert(0, "0");
    }
    std::string text = digits.substr(0, digits.size() - 17) + "." + digits.substr(digits.size() - 17);
    while (text.back() == '0') {
        text.pop_back();
    }
    if (text.back() == '.') {
        text.pop_back();
    }
    return (negative ? "-" : "") + text;
}

// Generated: P is due at a decimal moment v written in one of the forms a model may use (a sum or
// product of literals, a number moved to the limit by either operator, an element of a constant
// array, a constant parameter, a clock set to a number or to a clock plus a number), Q at v written
// plainly, or 1e-17 before or after it (the same double, mostly): a tie, or the exact order.
TEST_F(ExactNumbers, EveryFormOfANumberOrdersItsMomentAsItsExactValue)
{
    constexpr int64_t unit = 100000000000000000;  // 10^17: numbers are counted in 10^-17
    std::mt19937 random(115);
    for (int i = 0; i < 16; ++i) {
        const int64_t v = (10 + static_cast<int64_t>(random() % 290)) * unit / 100;  // 0.1 .. 2.99
        const int64_t a = (1 + static_cast<int64_t>(random() % 9)) * unit / 100;      // 0.01 .. 0.09
        const int form = i % 8;
        std::string declarations;
        std::string limit;      // P's invariant and guard on x, where no clock is set first
        std::string setFirst;  // P's assignment on an edge at 0, where its clock is set first
        std::string instance = "system P, Q;\n";
        switch (form) {
        case 0: limit = decimalOf(a) + " + " + decimalOf(v - a); break;
        case 1: limit = "x - " + decimalOf(a) + " <= " + decimalOf(v - a); break;
        case 2: limit = "x + " + decimalOf(a) + " <= " + decimalOf(v + a); break;
        case 3:
            declarations = "const double L[2] = {" + decimalOf(a) + ", " + decimalOf(v) + "};\n";
            limit = "L[1]";
            break;
        case 4: limit = "K"; instance = "P1 = P(" + decimalOf(v) + ");\nsystem P1, Q;\n"; break;
        case 5: limit = decimalOf(v / 10) + " * 10"; break;
        case 6: setFirst = "x = " + decimalOf(a); limit = decimalOf(v + a); break;
        default: setFirst = "x = y + " + decimalOf(a); limit = decimalOf(v + a); break;
        }
        std::string invariant = "x <= " + limit;
        std::string guard = "x >= " + limit;
        if (form == 1 || form == 2) {
            invariant = limit;
            guard = limit.substr(0, limit.find('<')) + ">=" + limit.substr(limit.find('<') + 2);
        }
        const int shift = static_cast<int>(random() % 3) - 1;  // Q 1e-17 before, at, or after v
        std::string model = "int first = 0;\nclock y;\n" + declarations;
        model += std::string("process P(") + (form == 4 ? "const double K" : "") + ") { clock x; ";
        if (setFirst.empty()) {
            model += "state A { " + invariant + " }, E; init A;\n  trans A -> E { guard " + guard +
                     "; assign first = (first == 0 ? 1 : first); }; }\n";
        } else {
            model += "state S { x <= 0 }, A { " + invariant + " }, E; init S;\n  trans S -> A { guard x >= 0; assign " +
                     setFirst + "; }, A -> E { guard " + guard + "; assign first = (first == 0 ? 1 : first); }; }\n";
        }
        const std::string other = decimalOf(v + shift);
        model += "process Q() { clock u; state A { u <= " + other + " }, E; init A;\n  trans A -> E { guard u >= " +
                 other + "; assign first = (first == 0 ? 2 : first); }; }\n" + instance;
        SCOPED_TRACE(model);
        file("g.xta", model);
        file("g.q", "E[<=4; 200](max: first == 1)\n");
        const RunResult r = run({"-q", "-s", "-r", "1", "g.xta", "g.q"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::vector<double> found = expectedMaxima(r.out);
        ASSERT_EQ(found.size(), 1u) << r.out;
        if (shift == 0) {
            EXPECT_NEAR(found[0], 0.5, 0.15) << r.out;
        } else {
            EXPECT_EQ(found[0], shift > 0 ? 1.0 : 0.0) << r.out;
        }
    }
}

}  // namespace
