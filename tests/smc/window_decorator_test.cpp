// The delay window of clock constraints under clock rates.

#include <gtest/gtest.h>

#include <limits>

#include "smc/window_decorator.h"
#include "smc_fixture.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

struct WindowCase
{
    const char* name;
    double x, y;            // clock values
    double rateX, rateY;    // clock rates
    uint32_t i, j;          // the constraint x_i - x_j < c or <= c (1 = x, 2 = y)
    bool strict;
    double c;
    bool holds;
    double lower, upper;
    bool hit;
};

TEST(WindowDecorator, NarrowsTheWindowOfEachKindOfConstraint)
{
    auto model = smctest::compile("clock x, y; process P() { state A; init A; } system P;");
    auto state = model->initial();
    const double m = CSDecorator::strictMargin;
    const WindowCase cases[] = {
        // Upper bounds on a clock (invariants).
        {"x<=10 from 4", 4, 0, 1, 1, 1, 0, false, 10, true, -1, 6, false},
        {"x<10 from 4", 4, 0, 1, 1, 1, 0, true, 10, true, -1, 6 - m, false},
        {"x<=10 within tolerance below the limit", 10 - 1e-15, 0, 1, 1, 1, 0, false, 10, true, -1, inf, true},
        {"x<=10 exactly at the limit", 10, 0, 1, 1, 1, 0, false, 10, true, -1, inf, true},
        {"x<=10 stopped below", 4, 0, 0, 1, 1, 0, false, 10, true, -1, inf, false},
        {"x<=10 stopped just above, no tolerance", 10 + 1e-15, 0, 0, 1, 1, 0, false, 10, false, -1, inf, false},
        {"x<=10 beyond the tolerance", 10.5, 0, 1, 1, 1, 0, false, 10, false, -1, inf, false},
        {"x<=10 running backwards from above", 12, 0, -1, 1, 1, 0, false, 10, false, 2, inf, false},
        {"x<10 running backwards from above", 12, 0, -1, 1, 1, 0, true, 10, false, 2 + m, inf, false},
        {"x<=10 running backwards from below", 4, 0, -1, 1, 1, 0, false, 10, true, -1, inf, false},
        {"x<=10 twice as fast", 4, 0, 2, 1, 1, 0, false, 10, true, -1, 3, false},
        // Lower bounds on a clock (guards): x >= 4 is 0 - x <= -4.
        {"x>=4 from 0", 0, 0, 1, 1, 0, 1, false, -4, false, 4, inf, false},
        {"x>4 from 0", 0, 0, 1, 1, 0, 1, true, -4, false, 4 + m, inf, false},
        {"x>=4 already past", 5, 0, 1, 1, 0, 1, false, -4, true, -1, inf, false},
        {"x>=4 exactly now", 4, 0, 1, 1, 0, 1, false, -4, true, 0, inf, false},
        {"x>=4 running backwards from 6", 6, 0, -1, 1, 0, 1, false, -4, true, -1, 2, false},
        {"x>=4 stopped below", 3, 0, 0, 1, 0, 1, false, -4, false, -1, inf, false},
        {"x>=4 stopped above", 5, 0, 0, 1, 0, 1, false, -4, true, -1, inf, false},
        {"x>=4 running backwards at the limit", 4, 0, -1, 1, 0, 1, false, -4, true, -1, inf, true},
        // Differences of two clocks: no tolerance, no margin.
        {"y-x<=3 only grows", 1, 5, 1, 2, 2, 1, false, 3, false, -1, inf, false},
        {"x-y<=3 until 2", 1, 0, 2, 1, 1, 2, false, 3, true, -1, 2, false},
        {"x-y<=3 from 5 with x slower", 5, 0, 1, 2, 1, 2, false, 3, false, 2, inf, false},
        {"x-y<=3 equal rates", 1, 0, 1, 1, 1, 2, false, 3, true, -1, inf, false},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        state->setClockValue(1, c.x);
        state->setClockValue(2, c.y);
        const double rates[] = {1, c.rateX, c.rateY};
        CSDecorator window(state.get(), rates);
        EXPECT_EQ(window.satisfies(c.i, c.j, c.strict, c.c), c.holds);
        EXPECT_DOUBLE_EQ(window.lower, c.lower);
        EXPECT_DOUBLE_EQ(window.upper, c.upper);
        EXPECT_EQ(window.hit, c.hit);
        // The state itself never changes.
        EXPECT_EQ(state->getClocks().values[1], c.x);
    }
}

TEST(WindowDecorator, ConstraintListsStopAtTheFirstThatFailsAndEncodedComparisonsPassUnseen)
{
    auto model = smctest::compile("clock x, y; process P() { state A; init A; } system P;");
    auto state = model->initial();
    state->setClockValue(1, 12);
    state->setClockValue(2, 0);
    const double rates[] = {1, 1, 1};
    CSDecorator window(state.get(), rates);
    // x <= 10 fails; y <= 5 after it would have narrowed the window.
    const dbm::clock_constraint_t list[] = {{1, 0, dbm::boundLE(10)}, {2, 0, dbm::boundLE(5)}};
    EXPECT_FALSE(window.constrain(list, 2));
    EXPECT_EQ(window.upper, inf);
    EXPECT_TRUE(window.constrain(list + 1, 1));
    EXPECT_EQ(window.upper, 5);
    // The encoded form, which byte code uses for clock comparisons, accepts anything.
    window.resetWindow();
    EXPECT_TRUE(window.satisfies(1, 0, dbm::boundLT(10)));
    EXPECT_EQ(window.upper, inf);
    EXPECT_EQ(window.lower, -1);
}

TEST(WindowDecorator, ABoundOnASumOfClocksMovesAsOneClockAtTheSummedRate)
{
    auto model = smctest::compile("clock x, y; process P() { state A; init A; } system P;");
    auto state = model->initial();
    state->setClockValue(1, 2);
    state->setClockValue(2, 3);
    const uint32_t both[] = {1, 2};
    struct Case
    {
        const char* name;
        double rateX, rateY;
        size_t plus;  // clocks added: both (2), none (0: both subtracted)
        bool strict;
        double c;
        bool holds;
        double lower, upper;
    };
    const double m = CSDecorator::strictMargin;
    const Case cases[] = {
        {"x+y<=10", 1, 1, 2, false, 10, true, -1, 2.5},
        {"x+y<10", 1, 1, 2, true, 10, true, -1, 2.5 - m},
        {"x+y<=10 with y stopped", 1, 0, 2, false, 10, true, -1, 5},
        {"x+y<=4 already broken", 1, 1, 2, false, 4, false, -1, inf},
        {"x+y>=10", 1, 1, 0, false, -10, false, 2.5, inf},
        {"x+y>10 with x twice as fast", 2, 1, 0, true, -10, false, 5.0 / 3 + m, inf},
        {"x+y>=5 holding now", 1, 1, 0, false, -5, true, 0, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double rates[] = {1, c.rateX, c.rateY};
        CSDecorator window(state.get(), rates);
        EXPECT_EQ(window.satisfiesSum(both, c.plus, 2, c.strict, c.c), c.holds);
        EXPECT_DOUBLE_EQ(window.lower, c.lower);
        EXPECT_DOUBLE_EQ(window.upper, c.upper);
        // The state itself answers for its clock values alone.
        EXPECT_EQ(state->satisfiesSum(both, c.plus, 2, c.strict, c.c), c.holds);
    }
    // One clock on each side is the difference of two clocks.
    for (const double c : {-2.0, 0.5, 1.0, 3.0}) {
        SCOPED_TRACE(c);
        const double rates[] = {1, 3, 1};
        CSDecorator sum(state.get(), rates);
        CSDecorator difference(state.get(), rates);
        EXPECT_EQ(sum.satisfiesSum(both, 1, 2, false, c), difference.satisfies(1, 2, false, c));
        EXPECT_EQ(sum.lower, difference.lower);
        EXPECT_EQ(sum.upper, difference.upper);
    }
}

TEST(WindowDecorator, CompiledInvariantsAndGuardsGiveTheirWindows)
{
    auto model = smctest::compile("clock x;\n"
                                  "process P() { state A { x <= 10 }, B; init A; trans A -> B { guard x >= 4; }; }\n"
                                  "system P;");
    auto state = model->initial();
    const double rates[] = {1, 1};
    CSDecorator window(state.get(), rates);
    EXPECT_TRUE(model->location("P", "A")->getInvariant()->evaluate(&window));
    EXPECT_EQ(window.upper, 10);
    window.resetWindow();
    const Edge* edge = model->process("P")->getEdges()[0].get();
    EXPECT_TRUE(edge->evaluateGuard(&window));  // the data part only
    EXPECT_FALSE(edge->evaluateClockGuard(&window));
    EXPECT_EQ(window.lower, 4);
}

// A disjunction holds while any of its parts does: its window is the union of theirs, whatever
// the order of the parts or the form it is written in; a conjunction keeps narrowing one window.
TEST(WindowDecorator, DisjunctionsUniteTheWindowsOfTheirParts)
{
    auto model = smctest::compile("clock x, y, z; int i;\n"
                                  "process P() { state A; init A; } system P;");
    auto state = model->initial();
    state->setClockValue(model->clock("x"), 1);
    state->setClockValue(model->clock("y"), 0);
    state->setClockValue(model->clock("z"), 5);
    const double rates[] = {1, 1, 1, 1, 1};
    const double m = CSDecorator::strictMargin;
    struct Case
    {
        const char* formula;
        bool holds;
        double lower, upper;
        bool hit;
    };
    const Case cases[] = {
        // Not holding now: the earliest part that starts.
        {"x >= 11 || x >= 100", false, 10, inf, false},
        {"x >= 100 || x >= 11", false, 10, inf, false},
        {"!(x < 11 && x < 100)", false, 10, inf, false},
        {"!(x < 100 && x < 11)", false, 10, inf, false},
        {"x > 20 || y > 50", false, 19 + m, inf, false},
        {"x >= 4 || y >= 2", false, 2, inf, false},
        {"(x >= 2 && x <= 3) || y >= 8", false, 1, 2, false},
        {"y >= 8 || (x >= 2 && x <= 3)", false, 1, 2, false},
        {"i == 1 || x >= 4", false, 3, inf, false},
        // Parts that waiting never makes hold leave the window alone.
        {"x <= 0 || z <= 4", false, -1, inf, false},
        {"x <= 0 || y >= 6", false, 6, inf, false},
        {"x <= 0 || (y >= 2 && z <= 4)", false, -1, inf, false},
        {"(y >= 2 && z <= 4) || x >= 4", false, 3, inf, false},
        // Holding now: for as long as the parts that hold, and those that start before they end.
        {"x <= 3 || y <= 5", true, -1, 5, false},
        {"y <= 5 || x <= 3", true, -1, 5, false},
        {"!(x > 3 && y > 5)", true, -1, 5, false},
        {"x <= 3 || (y >= 1 && y <= 4)", true, -1, 4, false},
        {"(y >= 1 && y <= 4) || x <= 3", true, -1, 4, false},
        {"x <= 3 || y >= 6", true, -1, 2, false},
        {"x <= 3 || y >= 2", true, -1, inf, false},
        {"x <= 3 || (y >= 2 && y <= 9) || z >= 12 && z <= 20", true, -1, 15, false},
        {"z >= 12 && z <= 20 || (y >= 2 && y <= 9) || x <= 3", true, -1, 15, false},
        {"i == 0 || x <= 3", true, -1, inf, false},
        // At a limit now: no time may pass unless another part goes on holding.
        {"x <= 1 || y <= 0", true, -1, 0, true},
        {"x <= 1 || y <= 3", true, -1, 3, false},
        // Within a conjunction the union narrows the window as one constraint does.
        {"z <= 10 && (x >= 4 || y >= 2)", false, 2, 5, false},
        {"z <= 10 && (x <= 3 || y <= 7)", true, -1, 5, false},
        {"z <= 10 && (x <= 3 || y <= 4)", true, -1, 4, false},
        {"(x >= 4 || y >= 2) && z <= 10", false, 2, inf, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        const ExpressionRef f = model->formula(c.formula);
        CSDecorator window(state.get(), rates);
        EXPECT_EQ(f->evaluate(&window) != 0, c.holds);
        EXPECT_DOUBLE_EQ(window.lower, c.lower);
        EXPECT_DOUBLE_EQ(window.upper, c.upper);
        EXPECT_EQ(window.hit, c.hit);
        // On the state itself the formula tests the clock values of the moment.
        EXPECT_EQ(f->evaluate(state.get()) != 0, c.holds);
    }
}

}  // namespace
