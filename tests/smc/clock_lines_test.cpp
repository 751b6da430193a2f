// Clocks on lines, against direct evaluation: after any sequence of delays (whole, drawn off any
// grid, fine steps of a grid, at whole rates and at rates that are not whole), two clocks set at
// known moments differ by what they differed by when the later of them was set, and clocks whose
// bounds lie at one moment reach them at the same delay.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "clock_lines.h"
#include "runtime/concrete_state.h"
#include "smc/clock_rates.h"
#include "smc/window_decorator.h"
#include "smc_fixture.h"

namespace {

constexpr double inf = DelayStretch::infinity;

// The first delay at which x_k >= c holds, as a window computes it; negative when none.
double firstAtLeast(ConcreteState* state, uint32_t k, double c)
{
    CSDecorator window(state);
    window.satisfies(0, k, false, -c);
    return window.firstHolds();
}

TEST(ClockLines, DifferencesStayAndBoundsAtOneMomentAreReachedTogether)
{
    auto model = smctest::compile("clock x, y; process P() { state A; init A; } system P;");
    auto initial = model->initial();
    const double rates[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0.5, 1.0 / 3, 2.25, 0.1, 7.5};
    const double grids[] = {0.01, 0.1, 0.25, 1.0 / 3};
    const uint64_t seed = 20261214;
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
    int ties = 0;
    for (int trial = 0; trial < 5000; ++trial) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", trial " << trial);
        auto state = std::make_unique<ConcreteState>(*initial);
        const double rate = rates[below(std::size(rates))];
        const double grid = grids[below(std::size(grids))];
        const double magnitude = std::ldexp(1.0, static_cast<int>(below(31)));
        std::vector<double> at(state->getClocks().count, rate);
        at[0] = 0.0;
        atRates(state.get(), at);
        // x is set at step `setX`, y at the later step `setY`, each to a value off any grid.
        const int steps = 24;
        const int setX = static_cast<int>(below(8));
        const int setY = setX + 1 + static_cast<int>(below(8));
        ExactSum kept;
        for (int step = 0; step < steps; ++step) {
            if (step == setX) {
                state->setClockValue(1, unit(random) * magnitude);
            }
            if (step == setY) {
                state->setClockValue(2, unit(random) * magnitude);
                kept = state->difference(1, 2).value;
            }
            if (step > setY) {
                const ExactSum now = state->difference(1, 2).value;
                ASSERT_EQ(now.hi + now.lo, kept.hi + kept.lo) << "after step " << step << " at rate " << rate;
                EXPECT_EQ(state->difference(1, 2).slope, 0.0);
            }
            switch (below(3)) {
            case 0:
                advanceClocks(state.get(), at.data(), std::floor(unit(random) * 10));
                break;
            case 1:
                advanceClocks(state.get(), at.data(), unit(random) * magnitude / 16);
                break;
            default:
                advanceOnGrid(state.get(), at.data(), grid);
                break;
            }
        }
        if (rate == 0) {
            continue;
        }
        // Bounds at one moment: x >= cx and y >= cx - (x - y), where both are doubles.
        const double cx = state->clockValue(1) + unit(random) * magnitude;
        const ExactSum cy = ExactSum{cx, 0.0} - kept;
        if (cy.lo != 0) {
            continue;  // no double lies exactly where y meets x's bound
        }
        ++ties;
        const double dx = firstAtLeast(state.get(), 1, cx);
        const double dy = firstAtLeast(state.get(), 2, cy.hi);
        ASSERT_GT(dx, 0.0);
        ASSERT_EQ(dx, dy) << "x >= " << cx << ", y >= " << cy.hi;
        // The state's own test agrees there, and a delay before it meets neither.
        ConcreteState there(*state);
        advanceClocks(&there, at.data(), dx);
        EXPECT_TRUE(there.satisfies(0, 1, false, -cx));
        EXPECT_TRUE(there.satisfies(0, 2, false, -cy.hi));
        ConcreteState before(*state);
        advanceClocks(&before, at.data(), std::nextafter(dx, 0.0));
        EXPECT_EQ(before.satisfies(0, 1, false, -cx), before.satisfies(0, 2, false, -cy.hi));
    }
    // Ties did occur often enough to tell.
    EXPECT_GT(ties, 50);
}

}  // namespace
