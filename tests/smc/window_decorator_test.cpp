// The delay sets of clock constraints under clock rates, and of formulas that combine them.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <random>
#include <string>

#include "runtime/edge.h"
#include "smc/window_decorator.h"
#include "smc_fixture.h"
#include "clock_lines.h"

namespace {

constexpr double unbounded = std::numeric_limits<double>::infinity();

// Two stretches agree to the last field.
void sameStretch(const DelayStretch& a, const DelayStretch& b)
{
    ASSERT_EQ(a.start, b.start);
    ASSERT_EQ(a.end, b.end);
    ASSERT_EQ(a.startOpen, b.startOpen);
    ASSERT_EQ(a.endOpen, b.endOpen);
    ASSERT_EQ(a.first, b.first);
    ASSERT_EQ(a.last, b.last);
    ASSERT_EQ(a.startSlack, b.startSlack);
    ASSERT_EQ(a.endSlack, b.endSlack);
}

struct WindowCase
{
    const char* name;
    double x, y;            // clock values
    double rateX, rateY;    // clock rates
    uint32_t i, j;          // the constraint x_i - x_j < c or <= c (1 = x, 2 = y)
    bool strict;
    double c;
    bool holds;
    const char* delays;     // the set of delays at which it holds
};

TEST(WindowDecorator, EachKindOfConstraintGivesItsExactSetOfDelays)
{
    auto model = smctest::compile("clock x, y; process P() { state A; init A; } system P;");
    auto state = model->initial();
    const WindowCase cases[] = {
        // Upper bounds on a clock (invariants).
        {"x<=10 from 4", 4, 0, 1, 1, 1, 0, false, 10, true, "[0,6.00000000000001]"},
        {"x<10 from 4", 4, 0, 1, 1, 1, 0, true, 10, true, "[0,5.999999999999989]"},
        {"x<=10 within the tolerance below the limit", 10 - 1e-15, 0, 1, 1, 1, 0, false, 10, true,
         "[0,1.177635683940025e-14]"},
        {"x<=10 exactly at the limit", 10, 0, 1, 1, 1, 0, false, 10, true, "[0,1e-14]"},
        {"x<10 exactly at the limit", 10, 0, 1, 1, 1, 0, true, 10, false, "{}"},
        {"x<=10 stopped below", 4, 0, 0, 1, 1, 0, false, 10, true, "[0,inf)"},
        {"x<=10 stopped just above, within the tolerance", 10 + 1e-15, 0, 0, 1, 1, 0, false, 10, true, "[0,inf)"},
        {"x<=10 stopped above", 10.5, 0, 0, 1, 1, 0, false, 10, false, "{}"},
        {"x<=10 beyond the tolerance", 10.5, 0, 1, 1, 1, 0, false, 10, false, "{}"},
        {"x<=10 running backwards from above", 12, 0, -1, 1, 1, 0, false, 10, false, "[1.99999999999999,inf)"},
        {"x<10 running backwards from above", 12, 0, -1, 1, 1, 0, true, 10, false, "[2.00000000000001,inf)"},
        {"x<10 running backwards from the limit", 10, 0, -1, 1, 1, 0, true, 10, false, "[1.0000000000000002e-14,inf)"},
        {"x<=10 running backwards from below", 4, 0, -1, 1, 1, 0, false, 10, true, "[0,inf)"},
        {"x<=10 twice as fast", 4, 0, 2, 1, 1, 0, false, 10, true, "[0,3.0000000000000098]"},
        // Lower bounds on a clock (guards): x >= 4 is 0 - x <= -4.
        {"x>=4 from 0", 0, 0, 1, 1, 0, 1, false, -4, false, "[3.9999999999999902,inf)"},
        {"x>4 from 0", 0, 0, 1, 1, 0, 1, true, -4, false, "[4.000000000000011,inf)"},
        {"x>=4 already past", 5, 0, 1, 1, 0, 1, false, -4, true, "[0,inf)"},
        {"x>=4 exactly now", 4, 0, 1, 1, 0, 1, false, -4, true, "[0,inf)"},
        {"x>4 exactly at the limit: false now, true just after", 4, 0, 1, 1, 0, 1, true, -4, false,
         "[1.0000000000000002e-14,inf)"},
        {"x>0 just after a reset", 0, 0, 1, 1, 0, 1, true, 0, false, "[1.0000000000000002e-14,inf)"},
        {"x>=4 running backwards from 6", 6, 0, -1, 1, 0, 1, false, -4, true, "[0,2.0000000000000098]"},
        {"x>4 running backwards from 6", 6, 0, -1, 1, 0, 1, true, -4, true, "[0,1.9999999999999898]"},
        {"x>=4 stopped below", 3, 0, 0, 1, 0, 1, false, -4, false, "{}"},
        {"x>=4 stopped above", 5, 0, 0, 1, 0, 1, false, -4, true, "[0,inf)"},
        {"x>=4 running backwards at the limit", 4, 0, -1, 1, 0, 1, false, -4, true, "[0,1e-14]"},
        // Differences of two clocks.
        {"y-x<=3 only grows", 1, 5, 1, 2, 2, 1, false, 3, false, "{}"},
        {"x-y<=3 until 2", 1, 0, 2, 1, 1, 2, false, 3, true, "[0,2.0000000000000098]"},
        {"x-y<3 until 2", 1, 0, 2, 1, 1, 2, true, 3, true, "[0,1.9999999999999898]"},
        {"x-y<=3 from 5 with x slower", 5, 0, 1, 2, 1, 2, false, 3, false, "[1.99999999999999,inf)"},
        {"x-y<3 from 5 with x slower", 5, 0, 1, 2, 1, 2, true, 3, false, "[2.00000000000001,inf)"},
        {"x-y<=3 equal rates", 1, 0, 1, 1, 1, 2, false, 3, true, "[0,inf)"},
        {"x-y<=3 equal rates, broken", 5, 0, 1, 1, 1, 2, false, 3, false, "{}"},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        state->setClockValue(1, c.x);
        state->setClockValue(2, c.y);
        const double rates[] = {1, c.rateX, c.rateY};
        CSDecorator window(atRates(state.get(), rates));
        EXPECT_EQ(window.satisfies(c.i, c.j, c.strict, c.c), c.holds);
        EXPECT_EQ(window.delays().toString(), c.delays);
        // The answer for now is the state's own.
        EXPECT_EQ(state->satisfies(c.i, c.j, c.strict, c.c), c.holds);
        // The state itself never changes.
        EXPECT_EQ(state->clockValue(1), c.x);
    }
}

TEST(WindowDecorator, ConstraintListsNarrowByEveryConstraintAndEncodedComparisonsPassUnseen)
{
    auto model = smctest::compile("clock x, y; process P() { state A; init A; } system P;");
    auto state = model->initial();
    state->setClockValue(1, 4);
    state->setClockValue(2, 0);
    const double rates[] = {1, 1, 1};
    CSDecorator window(atRates(state.get(), rates));
    // x <= 10 holds for 6, y <= 5 for 5; y >= 2 starts at 2.
    const dbm::clock_constraint_t list[] = {{1, 0, dbm::boundLE(10)}, {2, 0, dbm::boundLE(5)}, {0, 2, dbm::boundLE(-2)}};
    EXPECT_TRUE(window.constrain(list, 2));
    EXPECT_EQ(window.delays().toString(), "[0,5.00000000000001]");
    window.reset();
    EXPECT_FALSE(window.constrain(list, 3));
    EXPECT_EQ(window.delays().toString(), "[1.99999999999999,5.00000000000001]");
    // The encoded form, which byte code uses for clock comparisons, accepts anything.
    window.reset();
    EXPECT_TRUE(window.satisfies(1, 0, dbm::boundLT(3)));
    EXPECT_EQ(window.delays().toString(), "[0,inf)");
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
        const char* delays;
    };
    const Case cases[] = {
        {"x+y<=10", 1, 1, 2, false, 10, true, "[0,2.5000000000000098]"},
        {"x+y<10", 1, 1, 2, true, 10, true, "[0,2.49999999999999]"},
        {"x+y<=10 with y stopped", 1, 0, 2, false, 10, true, "[0,5.00000000000001]"},
        {"x+y<=4 already broken", 1, 1, 2, false, 4, false, "{}"},
        {"x+y>=10", 1, 1, 0, false, -10, false, "[2.4999999999999902,inf)"},
        {"x+y>10 with x twice as fast", 2, 1, 0, true, -10, false, "[1.6666666666666767,inf)"},
        {"x+y>=5 holding now", 1, 1, 0, false, -5, true, "[0,inf)"},
        {"x+y>5 at the limit now", 1, 1, 0, true, -5, false, "[1.0000000000000002e-14,inf)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double rates[] = {1, c.rateX, c.rateY};
        CSDecorator window(atRates(state.get(), rates));
        EXPECT_EQ(window.satisfiesSum(both, c.plus, 2, c.strict, c.c), c.holds);
        EXPECT_EQ(window.delays().toString(), c.delays);
        // The state itself answers for its clock values alone.
        EXPECT_EQ(state->satisfiesSum(both, c.plus, 2, c.strict, c.c), c.holds);
    }
    // One clock on each side is the difference of two clocks.
    for (const double c : {-2.0, 0.5, 1.0, 3.0}) {
        SCOPED_TRACE(c);
        const double rates[] = {1, 3, 1};
        std::string viaSum;
        {
            CSDecorator sum(atRates(state.get(), rates));
            sum.satisfiesSum(both, 1, 2, false, c);
            viaSum = sum.delays().toString();
        }
        CSDecorator difference(atRates(state.get(), rates));
        difference.satisfies(1, 2, false, c);
        EXPECT_EQ(viaSum, difference.delays().toString());
    }
}

TEST(WindowDecorator, CompiledInvariantsAndGuardsGiveTheirSets)
{
    auto model = smctest::compile("clock x;\n"
                                  "process P() { state A { x <= 10 }, B; init A; trans A -> B { guard x >= 4; }; }\n"
                                  "system P;");
    auto state = model->initial();
    const double rates[] = {1, 1};
    CSDecorator window(atRates(state.get(), rates));
    EXPECT_TRUE(window.holds(*model->location("P", "A")->getInvariant()));
    EXPECT_EQ(window.holdsUntil(), 10);
    EXPECT_FALSE(window.hit());
    const Edge* edge = model->process("P")->getEdges()[0].get();
    EXPECT_TRUE(edge->evaluateGuard(&window));  // the data part only
    EXPECT_FALSE(window.holds(*edge->getClockGuard()));
    EXPECT_EQ(window.firstHolds(), 4);
    EXPECT_EQ(window.nextChange(), 4);
}

// A disjunction holds where any of its parts does, a conjunction where all of them do: every
// stretch is kept, ends that meet make one stretch, strict ends stay out, whatever the order of
// the parts or the form the formula is written in.
TEST(WindowDecorator, FormulasGiveTheExactSetOfDelaysAtWhichTheyHold)
{
    auto model = smctest::compile("clock x, y, z; int i;\n"
                                  "process P() { state A; init A; } system P;");
    auto state = model->initial();
    state->setClockValue(model->clock("x"), 1);
    state->setClockValue(model->clock("y"), 0);
    state->setClockValue(model->clock("z"), 5);
    const double rates[] = {1, 1, 1, 1, 1};
    struct Case
    {
        const char* formula;
        const char* delays;
    };
    const Case cases[] = {
        // Not holding now: every stretch of every part.
        {"x >= 11 || x >= 100", "[9.999999999999991,inf)"},
        {"x >= 100 || x >= 11", "[9.999999999999991,inf)"},
        {"!(x < 11 && x < 100)", "[9.999999999999991,inf)"},
        {"!(x < 100 && x < 11)", "[9.999999999999991,inf)"},
        {"x > 20 || y > 50", "[19.00000000000001,inf)"},
        {"x >= 4 || y >= 2", "[1.99999999999999,inf)"},
        {"(x >= 2 && x <= 3) || y >= 8", "[0.99999999999999,2.0000000000000098] [7.99999999999999,inf)"},
        {"y >= 8 || (x >= 2 && x <= 3)", "[0.99999999999999,2.0000000000000098] [7.99999999999999,inf)"},
        {"x >= 3 && x <= 4 || x >= 6 && x <= 7",
         "[1.99999999999999,3.0000000000000098] [4.99999999999999,6.00000000000001]"},
        {"i == 1 || x >= 4", "[2.9999999999999902,inf)"},
        {"x <= 0 || z <= 4", "{}"},
        {"x <= 0 || y >= 6", "[5.99999999999999,inf)"},
        {"x <= 0 || (y >= 2 && z <= 4)", "{}"},
        {"(y >= 2 && z <= 4) || x >= 4", "[2.9999999999999902,inf)"},
        {"x >= 4 && x <= 2", "{}"},
        // Holding now.
        {"x <= 3 || y <= 5", "[0,5.00000000000001]"},
        {"y <= 5 || x <= 3", "[0,5.00000000000001]"},
        {"!(x > 3 && y > 5)", "[0,5.00000000000001]"},
        {"x <= 3 || (y >= 1 && y <= 4)", "[0,4.00000000000001]"},
        {"(y >= 1 && y <= 4) || x <= 3", "[0,4.00000000000001]"},
        {"x <= 3 || y >= 6", "[0,2.0000000000000098] [5.99999999999999,inf)"},
        {"x <= 3 || y >= 2", "[0,inf)"},
        {"x <= 3 || (y >= 2 && y <= 9) || z >= 12 && z <= 20", "[0,15.000000000000009]"},
        {"z >= 12 && z <= 20 || (y >= 2 && y <= 9) || x <= 3", "[0,15.000000000000009]"},
        {"i == 0 || x <= 3", "[0,inf)"},
        // Ends that meet: no gap, strict or not.
        {"x <= 3 || x > 3", "[0,inf)"},
        {"x < 3 || x >= 3", "[0,inf)"},
        {"x > 3 || x <= 3", "[0,inf)"},
        {"x < 3 || x > 3", "[0,1.9999999999999898] [2.00000000000001,inf)"},
        {"y >= 3 && y < 5 || y >= 5 && y < 7", "[2.9999999999999902,6.999999999999989]"},
        // At a limit now.
        {"x <= 1 || y <= 0", "[0,1e-14]"},
        {"x <= 1 || y <= 3", "[0,3.0000000000000098]"},
        {"x > 1 || x > 100", "[1.0000000000000002e-14,inf)"},
        {"!(x <= 1 && x <= 100)", "[1.0000000000000002e-14,inf)"},
        {"x > 1 && x < 3 || x > 100", "[1.0000000000000002e-14,1.9999999999999898] [99.00000000000001,inf)"},
        // Unions within conjunctions and conjunctions within unions.
        {"z <= 10 && (x >= 4 || y >= 2)", "[1.99999999999999,5.00000000000001]"},
        {"z <= 10 && (x <= 3 || y <= 7)", "[0,5.00000000000001]"},
        {"z <= 10 && (x <= 3 || y <= 4)", "[0,4.00000000000001]"},
        {"(x >= 4 || y >= 2) && z <= 10", "[1.99999999999999,5.00000000000001]"},
        {"(x <= 2 || x >= 5) && x >= 4", "[3.9999999999999902,inf)"},
        {"(x <= 2 || x >= 5) && x >= 4 || x >= 100", "[3.9999999999999902,inf)"},
        {"i == 0 && x >= 3 || x >= 100", "[1.99999999999999,inf)"},
        {"i == 1 && x >= 3 || x >= 100", "[99,inf)"},
        // A clock compared with a number that is not whole.
        {"x >= 2.5", "[1.49999999999999,inf)"},
        {"x > 2.5 || x >= 30", "[1.5000000000000102,inf)"},
        {"x >= 2.5 && x < 3.5", "[1.49999999999999,2.49999999999999]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        const ExpressionRef f = model->formula(c.formula);
        CSDecorator window(atRates(state.get(), rates));
        const bool holds = window.holds(*f);
        EXPECT_EQ(window.delays().toString(), c.delays);
        // On the state itself the formula tests the clock values of the moment.
        EXPECT_EQ(f->evaluate(state.get()) != 0, holds);
    }
}

// The moment a set next changes, from the stretch that holds now or comes first: just after a
// closed end (just after now for a set that holds at this instant only), a little before an open
// one however short its stretch, a little after an open start; never for a set that keeps its
// answer.
TEST(WindowDecorator, TheNextChangeOfASet)
{
    constexpr double unbounded = DelayStretch::infinity;
    constexpr double margin = DelayStretch::margin;
    struct Case
    {
        DelayStretch kept;  // the set is every delay cut to this stretch
        double next;
    };
    const Case cases[] = {
        {DelayStretch::of(0, 0, false, false), margin},
        {DelayStretch::of(0, 3, false, false), 3},
        {DelayStretch::of(0, 3, false, true), 3 - margin},
        {DelayStretch::of(0, 1e-10, false, true), 5e-11},
        {DelayStretch::of(2, unbounded, true, true), 2 + margin},
        {DelayStretch::of(2, 5, false, false), 2},
        {DelayStretch::of(0, unbounded, false, true), -1},
        {DelayStretch::of(3, 2, false, false), -1},
    };
    for (const Case& c : cases) {
        DelayWindow window;
        window.current().intersect(c.kept);
        SCOPED_TRACE(window.current().toString());
        EXPECT_EQ(window.nextChange(), c.next);
    }
}

}  // namespace

// The stretch of a bound on clocks is taken without a search where the moment it changes is known
// (a limit met at a moment a double names, at rate 1 or at another rate that divides the way to
// it, a limit long passed, a difference that stands still); it must be the stretch the general
// search finds, to the last field, wherever the clocks were set, whatever the moment, the limit
// and the rates.
TEST(WindowDecorator, TheStretchOfABoundIsTheSameWhicheverWayItIsFound)
{
    auto model = smctest::compile("clock x, y; process P() { state A; init A; } system P;");
    auto state = model->initial();
    const char* seed = std::getenv("MIRVEK_TEST_SEED");
    std::mt19937_64 random(seed != nullptr ? std::strtoull(seed, nullptr, 10) : 20261214u);
    const double starts[] = {0.0, 0.0, 0.0, 1.0, 3.0, 0.5, 0.1, -2.0, 1e6};
    const int32_t limits[] = {0, 1, 2, 3, 7, 100, 1000000, 16777216, 0x7ffffff};
    const double horizons[] = {unbounded, 0.5, 3.0, 1e9};
    // Rate 1 in half the cases; rates that divide most limits exactly, and some that do not;
    // steep rates, whose tolerance is wider than 1e-14 of time below 128.
    const double rates[] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 2.0, 0.5, 4.0, 0.25, 3.0, 7.0, 0.1, 2.5, 0x1p24, 1e7};
    // A moment from 0 up to 2^45, in half the cases below 2^9, where most runs stay: whole or with
    // a fraction.
    auto moment = [&random]() {
        const int magnitude = static_cast<int>(random() % 2 == 0 ? random() % 10 : random() % 46);
        const double m = std::ldexp(static_cast<double>(random() % 4096) / 4096.0 + 1.0, magnitude) - 1.0;
        return random() % 2 == 0 ? std::floor(m) : m;
    };
    size_t checked = 0;
    size_t quickTaken = 0;
    size_t quickTakenEarly = 0;  // at a moment below 2^8
    size_t quickNever = 0;
    size_t ratedTaken = 0;    // quick stretches of a clock at a rate other than 1
    size_t steepTaken = 0;    // of a steep clock
    size_t inexactTaken = 0;  // of a clock set to 0 at rate 1 that meets its limit at no double
    size_t atLimitTaken = 0;  // of x <= limit at the moment a clock set to 0 at rate 1 meets it
    for (int k = 0; k < 90000; ++k) {
        // Where the clocks were set, and what to.
        // A third of the clocks x are set at a moment with digits below those of the moment it meets
        // its limit at (a moment drawn at random), where the tolerance is 1e-14.
        const double sinceX = random() % 3 == 0 ? std::ldexp(static_cast<double>(random() >> 11), -53) * 120.0
                                                : moment();
        const double sinceY = random() % 2 == 0 ? moment() : sinceX;
        const double startX = starts[random() % std::size(starts)];
        const double startY = starts[random() % std::size(starts)];
        const int32_t limit = limits[random() % std::size(limits)];
        const double rateX = rates[random() % std::size(rates)];
        const double rateY = random() % 2 == 0 ? rateX : rates[random() % std::size(rates)];
        // x <= limit, x >= limit, x - y <= limit or y - x <= limit (or strict).
        const int form = static_cast<int>(random() % 4);
        const bool strict = random() % 2 == 0;
        // The moment: at, around (a few doubles off) or well before or after where x meets the
        // limit, or far past it.
        const double meet = sinceX + (limit - startX) / rateX;
        const double since = std::max(sinceX, sinceY);
        double now = since;
        switch (random() % 5) {
            case 0: now = meet; break;
            case 1: now = meet - static_cast<double>(random() % 3) * 0.25; break;
            case 2: now = since + static_cast<double>(random() % 1000) / 7.0; break;
            case 3: now = meet + std::ldexp(1.0, static_cast<int>(random() % 40) - 20); break;
            default: break;
        }
        for (int steps = static_cast<int>(random() % 5) - 2; steps != 0; steps += steps > 0 ? -1 : 1) {
            now = steps > 0 ? std::nextafter(now, unbounded) : std::nextafter(now, -unbounded);
        }
        if (!(now >= since)) {
            now = since;
        }
        ClockValuation& clocks = state->getClocks();
        clocks.lines[1] = ClockLine{ExactSum{startX, 0.0}, sinceX, rateX};
        clocks.lines[2] = ClockLine{ExactSum{startY, 0.0}, sinceY, rateY};
        state->moveTo(now);
        const uint32_t sides[4][2] = {{1, 0}, {0, 1}, {1, 2}, {2, 1}};
        const double bound = form == 1 ? -limit : limit;
        const dbm::clock_constraint_t c{sides[form][0], sides[form][1],
                                        strict ? dbm::boundLT(static_cast<int32_t>(bound))
                                               : dbm::boundLE(static_cast<int32_t>(bound))};
        const double horizon = horizons[random() % std::size(horizons)];
        DelayStretch quick{};
        const bool some = DelayWindow::constraintStretch(state.get(), c, quick, horizon);
        // A list of that one constraint, as a run's invariants, guards and goals take it.
        FirstStretch listed;
        const bool someListed = DelayWindow::constraintsStretch(state.get(), &c, 1, listed, horizon);
        DelayStretch direct{};
        const QuickStretch quickly = quickStretch(state->getClocks(), c, horizon, direct);

        const ClockSum d = state->difference(c.i, c.j);
        const bool holds = meetsClockBound(d.value, strict, bound, d.tolerance);
        const ConstraintTest test{&state->getClocks(), sides[form], 1, 2, strict, bound};
        DelayStretch searched{};
        const bool found = DelayWindow::stretchOf(d.value, d.slope, strict, bound, holds, searched, test, horizon);
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << "x" << c.i << " - x" << c.j
                                        << (strict ? " < " : " <= ") << bound << ", x set to " << startX << " at "
                                        << sinceX << " at rate " << rateX << ", y set to " << startY << " at "
                                        << sinceY << " at rate " << rateY << ", now " << now
                                        << ", horizon " << horizon);
        ASSERT_EQ(some, found && !searched.empty());
        ASSERT_EQ(someListed && !listed.empty, some);
        if (!some) {
            ASSERT_NE(quickly, QuickStretch::Found);
            quickNever += quickly == QuickStretch::Never ? 1 : 0;
            continue;
        }
        ++checked;
        ASSERT_NE(quickly, QuickStretch::Never);
        quickTaken += quickly == QuickStretch::Found ? 1 : 0;
        quickTakenEarly += quickly == QuickStretch::Found && now < 0x1p8 ? 1 : 0;
        ratedTaken += quickly == QuickStretch::Found && (c.i == 0) != (c.j == 0) && rateX != 1 ? 1 : 0;
        steepTaken += quickly == QuickStretch::Found && (c.i == 0) != (c.j == 0) && rateX > 0x1p20 ? 1 : 0;
        inexactTaken += quickly == QuickStretch::Found && (c.i == 0) != (c.j == 0) && rateX == 1 && startX == 0 &&
                                twoSum(sinceX, static_cast<double>(limit)).lo != 0
                            ? 1
                            : 0;
        atLimitTaken += quickly == QuickStretch::Found && form == 0 && !strict && rateX == 1 && startX == 0 &&
                                now == sinceX + limit && twoSum(sinceX, static_cast<double>(limit)).lo == 0
                            ? 1
                            : 0;
        sameStretch(listed.stretch, quick);
        if (quickly == QuickStretch::Found) {
            sameStretch(direct, quick);
        }
        sameStretch(quick, searched);

        // A bound with a limit that is not whole near the same moments (a goal's floating-point
        // limit): found as the stretch of a constraint is, it is the stretch the search finds.
        const double offsets[] = {0.5, -0.001, 0.999, 1e-9, -0.25};
        const double fraction = bound + offsets[random() % std::size(offsets)];
        const ConstraintTest fractionTest{&state->getClocks(), sides[form], 1, 2, strict, fraction};
        const bool fractionHolds = meetsClockBound(d.value, strict, fraction, d.tolerance);
        DelayStretch fractionSearched{};
        const bool fractionFound = DelayWindow::stretchOf(d.value, d.slope, strict, fraction, fractionHolds,
                                                          fractionSearched, fractionTest);
        DelayStretch fractionQuick{};
        const bool fractionSome = DelayWindow::boundStretch(state.get(), c.i, c.j, strict, fraction, fractionQuick);
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << "the limit " << fraction);
        ASSERT_EQ(fractionSome, fractionFound);
        if (fractionSome && !fractionSearched.empty()) {
            sameStretch(fractionQuick, fractionSearched);
        }
    }
    EXPECT_GT(checked, 15000u);
    EXPECT_GT(quickTaken, 5000u);
    EXPECT_GT(quickTakenEarly, 2000u);
    EXPECT_GT(quickNever, 2000u);
    EXPECT_GT(ratedTaken, 2000u);
    EXPECT_GT(steepTaken, 500u);
    EXPECT_GT(inexactTaken, 100u);
    EXPECT_GT(atLimitTaken, 50u);
}

// The moments around a meeting that follow from it alone are those the definition of the time
// tolerance gives, found by stepping through the moments: the last within the tolerance past it,
// and the last further than that before it. Meetings from 1e-12 to 2^60, next to the powers of two
// and to 127, 128 and 256, where the tolerance changes from 1e-14 to half a step of the moment.
TEST(WindowDecorator, TheMomentsAroundAMeetingAreThoseTheToleranceGives)
{
    // The last moment from `from` on, stepping away from it (up or down) while `holds` still
    // holds at the next one. Below 128 the tolerance is 1e-14 at every moment near the meeting
    // and the test changes once: its last moment is found by halving the run of doubles (ordered
    // as their bits are); above, a few steps reach it.
    auto walk = [](double from, bool up, const auto& holds) {
        if (from >= 128) {
            double m = from;
            while (holds(std::nextafter(m, up ? unbounded : -unbounded))) {
                m = std::nextafter(m, up ? unbounded : -unbounded);
            }
            return m;
        }
        int64_t in = std::bit_cast<int64_t>(from);
        int64_t out = std::bit_cast<int64_t>(from + (up ? 1e-13 : -1e-13));
        while (std::abs(out - in) > 1) {
            const int64_t middle = in + (out - in) / 2;
            (holds(std::bit_cast<double>(middle)) ? in : out) = middle;
        }
        return std::bit_cast<double>(in);
    };
    auto within = [&](double meet) {
        return walk(meet, true, [meet](double m) { return m - meet <= timeTolerance(m); });
    };
    auto before = [&](double meet) {
        // The first moment further than the tolerance before the meeting, from above.
        const auto near = [meet](double m) { return !(m - meet < -timeTolerance(m)); };
        return std::nextafter(walk(meet, false, near), -unbounded);
    };
    std::vector<double> meets = {1e-12, 1e-9, 0.1, 0.5, 1, 3, 100, 126.99999999999, 127, 128, 200, 255.75, 1e6};
    for (const int e : {0, 1, 6, 7, 8, 9, 20, 52, 53, 60}) {
        const double p = std::ldexp(1.0, e);
        for (double m : {p, std::nextafter(p, unbounded), std::nextafter(p, -unbounded), std::nextafter(std::nextafter(p, -unbounded), -unbounded)}) {
            meets.push_back(m);
        }
    }
    std::mt19937_64 random(20261215);
    for (int k = 0; k < 20000; ++k) {
        meets.push_back(std::ldexp(static_cast<double>(random() % (1ull << 52)) / 0x1p52 + 1.0,
                                   static_cast<int>(random() % 70) - 40));
    }
    size_t known = 0;
    for (const double meet : meets) {
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << "meet " << meet);
        double m = 0;
        if (knownLastWithin(meet, m)) {
            ASSERT_EQ(m, within(meet));
            ++known;
        }
        if (knownLastBefore(meet, m)) {
            ASSERT_EQ(m, before(meet));
        }
    }
    EXPECT_GT(known, 15000u);
}

// A bound whose limit is a double and a low part (a decimal its double only rounds) on one clock is
// found without a search where the clock's meeting with the exact limit is known; it must be the
// stretch the search finds, in a system of one clock (whose findings are worked out at each step)
// and of six (whose findings are kept from step to step), for clocks set to values from 0 to
// 1e22 at rates from 1e-3 to 1e6, at moments at, around, long before and past the meeting.
// MIRVEK_TEST_SEED changes the seed.
TEST(WindowDecorator, TheStretchOfABoundWithALowPartIsTheSearchedOne)
{
    const char* env = std::getenv("MIRVEK_TEST_SEED");
    std::mt19937_64 random(env != nullptr ? std::strtoull(env, nullptr, 10) : 20261218u);
    const double starts[] = {0.0, 0.0, 0.0, 10.0, 1000000.0, 0.3, 1e15, 3e15, 1e22, -2.5};
    const double rates[] = {1.0, 1.0, 1.0, 0.7, 3.0 / 7.0, 2.0, 1e-3, 1e6};
    const double ways[] = {0.1, 0.17, 0.7, 1.0, 1.3, 5.13, 12.25, 100.0, 1000.1, 1e-9};
    size_t checked = 0;
    size_t quick = 0;
    for (const char* text : {"clock x; process P() { state A; init A; } system P;",
                             "clock x, a, b, c, d, e; process P() { state A; init A; } system P;"}) {
        auto model = smctest::compile(text);
        auto state = model->initial();
        for (int k = 0; k < 40000; ++k) {
            const double start = starts[random() % std::size(starts)];
            const double rate = rates[random() % std::size(rates)];
            const double since = random() % 2 == 0 ? 0.0 : static_cast<double>(random() % 1000) / 16.0 + 0.1;
            const double way = ways[random() % std::size(ways)];
            // The limit: the double the clock reads after `way` time units, moved by a low part
            // of up to half a step of it.
            const double hi = start + rate * way;
            const double lo = std::ldexp(static_cast<double>(random() % 2001) / 1000.0 - 1.0, -1) *
                              (std::nextafter(std::fabs(hi), unbounded) - std::fabs(hi));
            if (lo == 0 || hi + lo != hi) {
                continue;
            }
            const double meet = since + way;
            double now = since;
            switch (random() % 4) {
                case 0: now = meet; break;
                case 1: now = meet - static_cast<double>(random() % 4) * 0.25 * way; break;
                case 2: now = meet + std::ldexp(1.0, static_cast<int>(random() % 40) - 30); break;
                default: break;
            }
            for (int steps = static_cast<int>(random() % 7) - 3; steps != 0; steps += steps > 0 ? -1 : 1) {
                now = std::nextafter(now, steps > 0 ? unbounded : -unbounded);
            }
            now = std::max(now, since);
            ClockValuation& clocks = state->getClocks();
            clocks.lines[1] = ClockLine{ExactSum{start, 0.0}, since, rate};
            state->moveTo(now);
            const bool upper = random() % 2 == 0;
            const bool strict = random() % 4 == 0;
            const uint32_t i = upper ? 1 : 0;
            const uint32_t j = upper ? 0 : 1;
            const double bound = upper ? hi : -hi;
            const double boundLo = upper ? lo : -lo;
            SCOPED_TRACE(testing::Message() << std::setprecision(17) << (upper ? "x" : "-x")
                                            << (strict ? " < " : " <= ") << bound << " + " << boundLo
                                            << ", x set to " << start << " at " << since << " at rate " << rate
                                            << ", now " << now << ", clocks " << clocks.count);
            DelayStretch found{};
            const bool some = DelayWindow::boundStretch(state.get(), i, j, strict, bound, found, boundLo);
            const uint32_t sides[2] = {i, j};
            const ConstraintTest test{&clocks, sides, 1, 2, strict, bound, boundLo};
            const ClockSum d = test.sumAt(now);
            const bool holds = meetsClockBound(d.value, strict, bound, d.tolerance);
            DelayStretch searched{};
            const bool searchedSome = DelayWindow::stretchOf(d.value, d.slope, strict, bound, holds, searched, test);
            ASSERT_EQ(some, searchedSome);
            if (some && !searched.empty()) {
                sameStretch(found, searched);
                ++checked;
            }
            DelayStretch direct{};
            quick += quickBound(clocks, i, j, strict, bound, unbounded, direct, nullptr, boundLo) ==
                             QuickStretch::Found
                         ? 1
                         : 0;
        }
    }
    EXPECT_GT(checked, 40000u);
    EXPECT_GT(quick, 35000u);
}
