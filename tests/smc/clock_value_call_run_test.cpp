// A clock's value read through a function (returned whole, through another function, from an
// array cell, passed on as an argument, a process's own clock) changes while time passes as the
// plain number y * 1.0 does: in goals, always-conditions, the predicates of simulations, expected
// values, simulated series, clock bounds and guards, every form makes the very runs and answers
// of the plain form from the same seed.

#include <string>
#include <vector>

#include "driver/program_runner.h"

namespace {

// The output with every spelling of the value read replaced by one name.
std::string normalised(std::string out, const std::vector<std::string>& spellings)
{
    for (const std::string& s : spellings) {
        for (size_t at = out.find(s); at != std::string::npos; at = out.find(s, at + 1)) {
            out.replace(at, s.size(), "F");
        }
    }
    return out;
}

const char* const plain = "y * 1.0";
const char* const plainPrinted = "y * 1.000000";

class ClockValueCall : public ProgramTest
{
protected:
    RunResult check(const std::string& query, const std::string& model = "")
    {
        std::vector<std::string> options = {"-r", "1", "-E", "0.05"};
        if (model.empty()) {
            return run(modelArguments("smc_clock_value_calls.xta", query + "\n", options));
        }
        file("m.xta", model);
        file("m.q", query + "\n");
        options.insert(options.begin(), {"-q", "-s"});
        options.insert(options.end(), {"m.xta", "m.q"});
        return run(options);
    }
};

} // namespace

TEST_F(ClockValueCall, EveryWayOfReadingAClockThroughAFunctionChangesWithTime)
{
    // A query with F standing for the value of y (or x, which runs with it).
    const std::vector<std::string> places = {
        "Pr[<=10](<> P.A && F > 2.5)",
        "Pr[<=10]([] !(P.A && F > 2.5))",
        "E[<=10; 50](max: F)",
        "simulate 1 [<=4] { F }",
        "simulate 1 [<=4] { F > 2.5 }",
        "simulate 10 [<=10] { x } : 1 : P.A && F > 2.5",
        "Pr[<=10](<> P.A && x >= F * 0.5 + 1.25)",
        // Beside a clock constraint, and inside a disjunction (met in a fifth of the runs).
        "Pr[<=20](<> P.A && x >= 8 && F > 2.5)",
        "Pr[<=20](<> P.A && (x >= 8 && F > 2.5 || x >= 100))",
    };
    const std::vector<std::string> forms = {"yv()", "nested()", "cell()", "passed(y)", "scaled()", "P.mine()"};
    for (const std::string& place : places) {
        SCOPED_TRACE(place);
        const auto query = [&](const std::string& form) {
            return place.substr(0, place.find('F')) + form + place.substr(place.find('F') + 1);
        };
        const RunResult expected = check(query(plain));
        ASSERT_EQ(expected.status, 0) << expected.out << expected.err;
        for (const std::string& form : forms) {
            SCOPED_TRACE(form);
            const RunResult r = check(query(form));
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(normalised(r.out, {form}), normalised(expected.out, {plainPrinted}));
        }
    }
}

// Guards: a guard that reads a clock's value through a function is decided on the clock values of
// the moment, as one that computes with y * 1.0: on an urgent channel the edge is taken as soon as
// it holds (within one fine step of 2.5); without one the run stops with the same report.
TEST_F(ClockValueCall, AGuardThatReadsAClockThroughAFunctionIsDecidedAsItsPlainForm)
{
    const auto model = [](const std::string& guard, bool urgent) {
        return std::string("clock x, y;\nclock c[2];\n") + (urgent ? "urgent broadcast chan go;\n" : "") +
               "double yv() { return y; }\ndouble cell() { return c[1]; }\n"
               "bool late() { return y > 2.5; }\nbool over(double v) { return v > 2.5; }\n"
               "process P() {\n  double mine() { return x; }\n"
               "  state A { x <= 10 }, B; init A; trans A -> B { guard " +
               guard + (urgent ? "; sync go!; }; }\n" : "; }; }\n") + "system P;\n";
    };
    const std::vector<std::string> guards = {"yv() > 2.5", "cell() > 2.5", "mine() > 2.5", "late()", "over(y)"};
    for (const bool urgent : {true, false}) {
        SCOPED_TRACE(urgent ? "urgent" : "not urgent");
        const RunResult expected = check("Pr[<=10](<> P.B && x < 2.6)", model("y * 1.0 > 2.5", urgent));
        if (urgent) {
            EXPECT_NE(expected.out.find("Values in [2.51,2.51]"), std::string::npos) << expected.out;
        } else {
            EXPECT_NE(expected.out.find("has a general hybrid guard enabled without urgent channel"), std::string::npos)
                << expected.out;
        }
        for (const std::string& guard : guards) {
            SCOPED_TRACE(guard);
            const RunResult r = check("Pr[<=10](<> P.B && x < 2.6)", model(guard, urgent));
            EXPECT_EQ(r.status, expected.status) << r.err;
            EXPECT_EQ(r.out, expected.out);
            EXPECT_EQ(r.err, expected.err);
        }
    }
}

// Invariants: one that reads a clock's value through a function bounds the stay as its plain form
// does. The clock values are tested where each fine step ends: the process, whose edge is enabled
// all along, leaves by the last fine step at which the invariant holds (5), never later.
TEST_F(ClockValueCall, AnInvariantThatReadsAClockThroughAFunctionBoundsTheStayAsItsPlainForm)
{
    const auto model = [](const std::string& bound) {
        return "clock x, y;\nclock c[2];\ndouble t = -1.0;\ndouble yv() { return y; }\n"
               "double cell() { return c[1]; }\n"
               "process P() {\n  double mine() { return x; }\n  state A { x <= 10 && " +
               bound + " <= 5 }, B; init A; trans A -> B { assign t = x; }; }\nsystem P;\n";
    };
    const std::string query = "Pr[<=20](<> P.B && x > 5.1)\nE[<=20; 100](max: t)";
    const RunResult expected = check(query, model("y * 1.0"));
    EXPECT_EQ(expected.status, 0) << expected.out;
    EXPECT_NE(expected.out.find("Pr(<> ...) in [0.995014,1]"), std::string::npos) << expected.out;
    const Expectation left = expectation(expected.out);
    ASSERT_TRUE(left.found) << expected.out;
    EXPECT_EQ(left.highest, 5.0);
    for (const char* bound : {"yv()", "cell()", "mine()"}) {
        SCOPED_TRACE(bound);
        const RunResult r = check(query, model(bound));
        EXPECT_EQ(r.status, expected.status) << r.err;
        EXPECT_EQ(r.out, expected.out);
        EXPECT_EQ(r.err, expected.err);
    }
}
