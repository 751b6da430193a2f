// Whole random runs over bounds written in other forms than `clock op number`: a limit on the left
// (5.13 >= x, 5.23 >= x + 0.1), a negated ordering (!(x > 5.13)), a limit chosen by an inline if of
// constants, and a clock value written as a product by 1 or as fabs of a clock. Each is read as the
// bound it is, with the exact value of its numbers: a process that meets its limit at the moment
// another meets 0.3 (3/10, which no double names) ties with it, and an invariant that ends where
// the guard opens makes the process leave there.

#include <string>
#include <vector>

#include "driver/program_runner.h"

namespace {

class BoundForms : public ProgramTest
{
protected:
    RunResult check(const std::string& model, const std::string& queries)
    {
        file("m.xta", model);
        file("m.q", queries);
        return run({"-q", "-s", "-r", "1", "m.xta", "m.q"});
    }
};

// P's edge and Q's meet their limits at 0.3; Q's invariant forces it there. Which goes first is
// drawn: each is first in about half the runs, unless P's limit is read otherwise than 3/10.
std::string tieModel(const std::string& invariant, const std::string& guard, const std::string& sync,
                     const std::string& declarations = "")
{
    return "urgent broadcast chan go; int first = 0; const int K = 1; const double L[2] = {0.1, 0.2};\n" +
           declarations + "process P() { clock x; state A { " + invariant +
           " }, E; init A; trans A -> E { guard " + guard + "; " + sync +
           " assign first = (first == 0 ? 1 : first); }; }\n"
           "process Q() { clock y; state A { y <= 0.3 }, E; init A; trans A -> E { guard y >= 0.3; "
           "assign first = (first == 0 ? 2 : first); }; }\n"
           "system P, Q;\n";
}

TEST_F(BoundForms, EveryFormOfABoundTiesAtItsExactLimit)
{
    struct Case
    {
        const char* name;
        const char* invariant;
        const char* guard;
        const char* sync;
        double low = 0.4, high = 0.6;  // the share of runs in which P is first
    };
    const Case cases[] = {
        // Invariants that end at 0.3, the guard opening there.
        {"plain invariant", "x <= 0.3", "x >= 0.3", ""},
        {"limit on the left", "0.3 >= x", "x >= 0.3", ""},
        {"limit on the left, numbers moved", "0.4 >= x + 0.1", "x >= 0.3", ""},
        {"limit on the left, numbers subtracted", "0.2 >= x - 0.1", "x >= 0.3", ""},
        {"limit on the left, a sum", "0.1 + 0.2 >= x", "x >= 0.3", ""},
        {"negated lower bound", "!(x > 0.3)", "x >= 0.3", ""},
        {"left limit in a conjunction", "0.3 >= x && x < 0.4", "x >= 0.3", ""},
        {"inline if of literals", "x <= (true ? 0.3 : 0.2)", "x >= (true ? 0.3 : 0.2)", ""},
        {"inline if of a constant, times 3", "x <= (K > 0 ? 0.1 : 0.2) * 3", "x >= (K > 0 ? 0.1 : 0.2) * 3", ""},
        {"constant array element", "x <= L[0] * 3", "x >= L[0] * 3", ""},
        // Urgent guards that open at 0.3, on an edge without invariant.
        {"urgent guard", "true", "x >= 0.3", "sync go!;"},
        {"urgent guard, limit on the left", "true", "0.3 <= x", "sync go!;"},
        {"urgent guard, numbers moved", "true", "0.4 <= x + 0.1", "sync go!;"},
        {"urgent guard, negated upper bound", "true", "!(0.3 > x)", "sync go!;"},
        {"urgent guard, inline if", "true", "x >= (true ? 0.3 : 0.2)", "sync go!;"},
        // Strict urgent guards open just after 0.3, when Q has left: P is never first.
        {"strict urgent guard", "true", "x > 0.3", "sync go!;", 0.0, 0.0},
        {"strict urgent guard, limit on the left", "true", "0.3 < x", "sync go!;", 0.0, 0.0},
        {"strict urgent guard, numbers moved", "true", "0.4 < x + 0.1", "sync go!;", 0.0, 0.0},
        {"strict urgent guard, negated", "true", "!(0.3 >= x)", "sync go!;", 0.0, 0.0},
        // A guard whose two lower bounds open at 0.2 and 0.3, under the plain invariant.
        {"guard with a left limit", "x <= 0.3", "x > 0.3 - 0.1 && 0.3 <= x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = check(tieModel(c.invariant, c.guard, c.sync),
                                  "E[<=4; 2000](max: first == 1)\nE[<=4; 2000](max: first == 2)\n");
        const std::vector<double> m = expectedMaxima(r.out);
        ASSERT_EQ(m.size(), 2u) << r.out << r.err;
        EXPECT_GE(m[0], c.low) << r.out;
        EXPECT_LE(m[0], c.high) << r.out;
        // The runs of the second estimate are drawn anew: Q is first in the rest of them.
        EXPECT_GE(m[1], 1.0 - c.high - 0.1) << r.out;
        EXPECT_LE(m[1], 1.0 - c.low + 0.1) << r.out;
    }
}

TEST_F(BoundForms, AnInvariantWithItsLimitOnTheLeftEndsWhereTheGuardOpens)
{
    // The guard's limit is a floating-point number: it is enabled only where the process is due,
    // which each of these invariants makes it at 5.13.
    const char* const invariants[] = {
        "5.23 >= x + 0.1", "5.03 >= x - 0.1", "5.13 >= x", "!(x > 5.13)", "5.0 + 0.13 >= x",
        "5.13 >= x && x < 5.14",
    };
    for (const char* invariant : invariants) {
        SCOPED_TRACE(invariant);
        const RunResult r = check(std::string("process P() { clock x; state A { ") + invariant +
                                      " }, E; init A; trans A -> E { guard x >= 5.13; }; }\nsystem P;\n",
                                  "Pr[<=7](<> P.E)\n");
        EXPECT_EQ(r.out.find("Aborted"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Formula is satisfied"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("in [0.99"), std::string::npos) << r.out;
    }
    // The fixture, at a wide interval: the invariant with its numbers moved to the left limit.
    const RunResult r = run(modelArguments("left_limit_alone.xta", "Pr[<=7](<> P.E)\n", {"-r", "1", "-E", "0.05"}));
    EXPECT_EQ(r.out.find("Aborted"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Formula is satisfied"), std::string::npos) << r.out;
}

// A clock set to 1e15, where doubles lie 0.125 apart, bound at 1e15 + 0.77 (whose double is
// 1e15 + 0.75) at rate 0.7: however the limit is written (a literal, a sum, a named constant, an
// element of a constant array, a choice of an inline if, a template's parameter), in an invariant
// with its guard or in an urgent guard, the process stays until the clock reads the limit itself,
// where a goal written with the literal holds; it is never forced out at the double's moment.
TEST_F(BoundForms, ALimitBeyondTheIntegersIsReadExactlyWhateverItsForm)
{
    struct Case
    {
        const char* name;
        const char* limit;
    };
    const Case cases[] = {
        {"literal", "1000000000000000.77"},
        {"sum", "(1e15 + 1.1 * 0.7)"},
        {"named constant", "N"},
        {"constant array element", "K[1]"},
        {"inline if", "(M == 1 ? 1e15 + 0.77 : 0.5)"},
        {"parameter", "L"},
    };
    const std::string declarations =
        "const double N = 1e15 + 1.1 * 0.7; const double K[2] = {0.5, 1e15 + 0.77}; const int M = 1;\n"
        "urgent broadcast chan u;\n";
    for (const Case& c : cases) {
        for (const bool urgent : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (urgent ? ", urgent guard" : ", invariant"));
            const std::string limit = c.limit;
            const std::string invariant = urgent ? "x' == 0.7" : "x <= " + limit + " && x' == 0.7";
            const std::string model =
                declarations + "process T(const double L) { clock x; state I { x <= 0 }, A { " + invariant +
                " }, E; init I;\n  trans I -> A { guard x >= 0; assign x = 1e15; },\n        A -> E { guard x >= " +
                limit + ";" + (urgent ? " sync u!;" : "") + " }; }\nP = T(1e15 + 0.77);\nsystem P;\n";
            const RunResult r =
                check(model, "Pr[<=5](<> P.A && P.x >= 1000000000000000.77)\nPr[<=5](<> P.E)\n");
            EXPECT_EQ(r.out.find("Aborted"), std::string::npos) << model << r.out << r.err;
            const auto p = estimates(r.out);
            ASSERT_EQ(p.size(), 2u) << model << r.out << r.err;
            EXPECT_GT(p[0].first, 0.99) << model << r.out;
            EXPECT_GT(p[1].first, 0.99) << model << r.out;
        }
    }
}

TEST_F(BoundForms, AClockSetToItsOwnValueTimesOneKeepsTheExactNumbersItAdds)
{
    // y is set at x = 0.5 to a value that meets 1.3 at 1.0, the moment Q leaves: a tie. The product
    // by 1 and fabs of a clock are the clock's value; the numbers added are read as written.
    struct Case
    {
        const char* value;
        double low, high;  // the share of runs in which P is first
    };
    const Case cases[] = {
        {"x + 0.3", 0.4, 0.6},       {"x * 1 + 0.3", 0.4, 0.6},   {"x * 1.0 + 0.3", 0.4, 0.6},
        {"1 * x + 0.3", 0.4, 0.6},   {"0.3 + x * 1", 0.4, 0.6},   {"(x + 0.3) * 1", 0.4, 0.6},
        {"fabs(x) + 0.3", 0.4, 0.6}, {"x * 1 + 0.1 + 0.2", 0.4, 0.6},
        // A product by a number other than 1 is no clock value: y meets 1.3 at 0.75, before Q.
        {"x * 2 + 0.3", 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string model =
            "int first = 0;\nclock x;\n"
            "process P() { clock y; state A0 { x <= 0.5 }, B { y <= 1.3 }, E; init A0;\n"
            "  trans A0 -> B { guard x >= 0.5; assign y = " +
            std::string(c.value) +
            "; }, B -> E { guard y >= 1.3; assign first = (first == 0 ? 1 : first); }; }\n"
            "process Q() { state A0 { x <= 1.0 }, E; init A0; trans A0 -> E { guard x >= 1.0; "
            "assign first = (first == 0 ? 2 : first); }; }\n"
            "system P, Q;\n";
        const std::vector<double> m = expectedMaxima(check(model, "E[<=3; 2000](max: first == 1)\n").out);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_GE(m[0], c.low);
        EXPECT_LE(m[0], c.high);
    }
    // The fixture, as a file.
    const std::vector<double> m = expectedMaxima(
        run(modelArguments("clock_set_times_one.xta", "E[<=3; 1000](max: first == 1)\n", {"-r", "1"})).out);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_GT(m[0], 0.4);
    EXPECT_LT(m[0], 0.6);
}

} // namespace
