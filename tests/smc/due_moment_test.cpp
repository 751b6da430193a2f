// The exact moment at which a process is due where a bound of its location's invariant or of an
// enabled edge's guard meets its limit (exactDueMoment), over compiled models whose clocks are
// put on lines by hand.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "runtime/clock_advance.h"
#include "runtime/concrete_state.h"
#include "runtime/met_limits.h"
#include "smc_fixture.h"
#include "support/rational.h"

namespace {

// The decimal that is exactly the double v, every digit of it (a double of magnitude 1 or more has
// at most 52 places): the model's number is then that double and no other, where a shorter
// decimal that only rounds to it is a number of its own.
std::string everyDigitOf(double v)
{
    char text[400];
    std::snprintf(text, sizeof text, "%.120f", v);
    std::string digits(text);
    digits.erase(digits.find_last_not_of('0') + 1);
    if (digits.back() == '.') {
        digits += '0';
    }
    return digits;
}

}  // namespace

TEST(DueMoment, OnlyABoundAtItsLimitThatMovesNamesTheExactMeeting)
{
    // The run is at the double nearest to where x, at rate 3 from 1000, meets 2; s stands still at
    // 5; d is 2 apart from x and moves with it; z was set to 0 at 999 and moves at rate 1, and reads
    // zRead at that double exactly.
    const double m = 1000.0 + 2.0 / 3.0;
    const double zRead = m - 999.0;
    const base::Rational xMeets2 = base::Rational::fraction(3002, 3);
    const base::Rational atTheDouble = base::Rational::ofDouble(m);
    struct Case
    {
        const char* name;
        // The bound, its limit written as `$`: in the invariant of the process's location, or in
        // the guard of its edge, which holds there. A guard that compares a clock with a number
        // that is not whole is tested where a step ends and names no meeting, so lower bounds with
        // such limits are read from the invariant.
        const char* bound;
        bool inGuard;
        double limit;
        std::optional<base::Rational> due;
    };
    const Case cases[] = {
        {"an upper bound at its limit", "x <= $", false, 2.0, xMeets2},
        {"a lower bound at its limit", "x >= $", true, 2.0, xMeets2},
        {"a bound off its limit", "x <= $", false, 2.001, std::nullopt},
        {"a bound off its limit on the other side", "x >= $", false, 1.999, std::nullopt},
        {"a clock that stands still at its limit", "s <= $", false, 5.0, std::nullopt},
        {"a difference that stands still at its limit", "d - x <= $", false, 2.0, std::nullopt},
        {"a difference with a clock that stands still", "x - s <= $", false, -3.0, xMeets2},
        {"a difference with a clock that stands still in a guard", "s - x >= $", true, 3.0, xMeets2},
        {"a clock against itself", "x - x <= $", false, 0.0, std::nullopt},
        {"a clock at rate 1 that reads its limit at the double", "z <= $", false, zRead, atTheDouble},
        {"a lower bound at rate 1 that reads its limit at the double", "z >= $", false, zRead, atTheDouble},
        {"a clock at rate 1 just off its limit", "z <= $", false, zRead + 1e-9, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string bound = c.bound;
        bound.replace(bound.find('$'), 1, everyDigitOf(c.limit));
        SCOPED_TRACE(std::string(c.name) + ": " + bound);
        // A gives the rates of the clocks' lines. The process starts elsewhere and is put in A, so
        // that a bound of A that does not hold at 0 leaves the initial state defined.
        const std::string rates = "x' == 3 && s' == 0 && d' == 3";
        const std::string invariant = c.inGuard ? rates : bound + " && " + rates;
        const std::string guard = c.inGuard ? "guard " + bound + "; " : "";
        const std::unique_ptr<smctest::Model> model =
            smctest::compile("clock x, s, d, z;\n"
                             "process P() { state Start, A { " + invariant + " }, B; init Start;\n"
                             "  trans Start -> A { }, A -> B { " + guard + "}; }\n"
                             "system P;");
        const std::unique_ptr<ConcreteState> state = model->initial();
        state->setLocation(0, model->location("P", "A"));
        state->moveTo(m);
        ClockValuation& clocks = state->getClocks();
        clocks.lines[model->clock("x")] = ClockLine{{}, 1000.0, 3.0};
        clocks.lines[model->clock("s")] = ClockLine{ExactSum{5.0, 0.0}, 0.0, 0.0};
        clocks.lines[model->clock("d")] = ClockLine{ExactSum{2.0, 0.0}, 1000.0, 3.0};
        clocks.lines[model->clock("z")] = ClockLine{{}, 999.0, 1.0};
        // Every line is the one its doubles give, and the run is at its double moment.
        ASSERT_FALSE(state->exactActive());
        ASSERT_EQ(clocks.timeLo, 0.0);

        const std::optional<base::Rational> due = exactDueMoment(state.get(), 0, 0.0);
        EXPECT_EQ(due.has_value(), c.due.has_value());
        if (due && c.due) {
            EXPECT_EQ(*due, *c.due) << due->str() << " instead of " << c.due->str();
        }
    }
}
