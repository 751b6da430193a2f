// Whole random runs over numbers the model writes with many digits: each is its exact value however
// long (a product of literals of a thousand digits, a decimal of 23 digits, a literal whose exponent
// undoes a hundred thousand zeros), answered at once, and one too far below the doubles to be
// carried is refused where it is written, named.

#include <chrono>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

class LongNumbersRun : public ProgramTest
{};

// 0.000...0001e100002 with 100001 zeros after the point: exactly 1.
std::string oneWithFarExponent()
{
    return "0." + std::string(100001, '0') + "1e100002";
}

} // namespace

TEST_F(LongNumbersRun, LongNumbersAreTheirExactValues)
{
    struct Case
    {
        const char* name;
        const char* fixture;  // a model fixture, or null for `model`
        std::string model;
        const char* query;
        double low;  // the range E(max) lies in
        double high;
    };
    const Case cases[] = {
        // The guard's limit is tiny and positive: P leaves just after 0, or by its invariant at 2.
        {"a product of literals of thousands of bits", "long_product_limit.xta", "", "E[<=5; 200](max: at)\n", 0.0,
         2.0},
        // Q's 0.3 comes first, exactly, though P's limit has the same double.
        {"a decimal past 128 bits", "long_digits_first.xta", "", "E[<=1; 1000](max: first == 2)\n", 1.0, 1.0},
        {"a decimal of many digits equal to a short one", "long_digits_tie.xta", "",
         "E[<=1; 1000](max: first == 2)\n", 0.4, 0.6},
        // y is set to exactly 1 and waits for 1.5.
        {"a clock set to a literal whose exponent undoes its zeros", nullptr,
         "clock x, y; double at = -1.0;\nprocess P() { state A { x <= 0 }, B { y <= 1.5 }, E; init A;\n"
         "  trans A -> B { assign y = " +
             oneWithFarExponent() +
             "; }, B -> E { guard y >= 1.5; assign at = x; }; }\nsystem P;\n",
         "E[<=5; 200](max: at)\n", 0.5, 0.5},
        // The invariant's limit is exactly 1, where the guard opens.
        {"an invariant with such a limit", nullptr,
         "clock x; double at = -1.0;\nprocess P() { state A { x <= " + oneWithFarExponent() +
             " }, E; init A;\n  trans A -> E { guard x >= 1; assign at = x; }; }\nsystem P;\n",
         "E[<=5; 200](max: at)\n", 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        if (c.fixture != nullptr) {
            args = modelArguments(c.fixture, c.query, {"-r", "1"});
        } else {
            file("m.xta", c.model);
            file("m.q", c.query);
            args = {"-q", "-s", "-r", "1", "m.xta", "m.q"};
        }
        const auto start = std::chrono::steady_clock::now();
        const RunResult r = runEnding(args, 60000);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::vector<double> maxima = expectedMaxima(r.out);
        ASSERT_FALSE(maxima.empty()) << r.out;
        EXPECT_GE(maxima[0], c.low) << r.out;
        EXPECT_LE(maxima[0], c.high) << r.out;
        // Some tenths of a second in an optimised build, a few seconds under the sanitizers.
        EXPECT_LT(seconds, 30.0);
    }
}

// A decimal whose digits lie more than 200000 places from the point once its exponent is applied
// is refused at its line, with its text; 0 and a value within the bound are read whatever their
// exponents.
TEST_F(LongNumbersRun, ADecimalBeyondTheBoundIsRefusedByName)
{
    const std::string process = "process P() { state A { x <= 2 }, B; init A; trans A -> B { guard x >= 1; }; }\n"
                                "system P;\n";
    const std::string unexpected = "[error] syntax error: unexpected T_ERROR.\n";
    struct Case
    {
        const char* name;
        std::string literal;
        std::string shown;  // as the message names it; "" where the literal is read
    };
    const Case cases[] = {
        {"far below the point", "1e-999999", "1e-999999"},
        {"just past the bound", "1e-200001", "1e-200001"},
        {"an exponent of many digits", "2.5e-99999999999999999999999", "2.5e-99999999999999999999999"},
        {"digits far below the point", "0." + std::string(200001, '0') + "3", "0." + std::string(22, '0') + "..." + std::string(19, '0') + "3"},
        {"at the bound", "1e-200000", ""},
        {"zero with a huge exponent", "0.0e-99999999999999999999", ""},
        {"an exponent that undoes the zeros", oneWithFarExponent(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file("m.xta", "clock x;\nconst double small =\n  " + c.literal + ";\n" + process);
        file("m.q", "E<> P.B\n");
        const RunResult r = runEnding({"-q", "-s", "m.xta", "m.q"});
        if (c.shown.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "m.xta:3: [error] Number out of range: " + c.shown + ".\nm.xta:3: " + unexpected);
        }
    }
}
