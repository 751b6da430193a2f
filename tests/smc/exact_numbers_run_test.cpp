// Whole random runs on numbers the model writes as exact values: a bound whose numbers are moved to
// its limit (x - 0.1 >= 0.2 is x >= 3/10), a limit folded from literals (0.1 + 0.2, 0.7 / 3), a
// limit named by an element of a constant array or by a constant parameter, and a clock set to a
// number or to a clock plus numbers (y = x + 0.1 + 0.2) are due at the moment those exact values
// give. Two processes due at one such moment tie, whatever the doubles of their numbers.

#include <regex>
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

// The expected values of the output, in order.
std::vector<double> expectations(const std::string& out)
{
    static const std::regex pattern(R"(E\(max\) = ([0-9.e+-]+))");
    std::vector<double> found;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), pattern); it != std::sregex_iterator(); ++it) {
        found.push_back(std::stod((*it)[1]));
    }
    return found;
}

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
        const std::vector<double> found = expectations(r.out);
        ASSERT_EQ(found.size(), 1u) << r.out;
        EXPECT_NEAR(found[0], c.expected, c.tolerance) << r.out;
    }
}

}  // namespace
