// Whole runs over rates and clock limits that read a variable through a built-in function
// (sqrt(r), fabs(v), ln(z)): such a value is no number known when the model is compiled, so it is
// read where a run reads it, with the value the run has set (a meta variable's included), and a
// computation that fails there stops the run at its line; one that reads constants alone is still
// computed when the model, or a spawned process, is compiled.

#include <cmath>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

class ValuesThroughCallsRun : public ProgramTest
{
};

} // namespace

// Each model's rate reads a variable under a call; the models are valid and answered, or stopped
// where a run computes the rate as no number, with that error at the rate's line.
TEST_F(ValuesThroughCallsRun, RatesThatReadVariablesThroughCallsAreReadWhereTheRunReadsThem)
{
    const std::string reached = "Pr[<=10](<> P.C)\nE[<=10; 10](max: out)\n";
    const std::string spawned = "E[<=10; 10](max: out)\n";
    struct Case
    {
        const char* model;
        const std::string& queries;
        std::vector<double> maxima;  // none where the runs stop
        std::string err;             // one line for each query where the runs stop
    };
    const std::string negative = "m.xta:4: [error] Sqrt of negative number.\n";
    const std::string zero = "m.xta:7: [error] Log of non-positive number.\n";
    const Case cases[] = {
        {"rate_call_sqrt_variable.xta", reached, {2.98638}, ""},
        {"rate_call_fabs_variable.xta", reached, {5.97276}, ""},
        {"rate_call_exp_variable.xta", reached, {1.49319}, ""},
        {"rate_call_ln_variable.xta", reached, {2.07}, ""},
        {"rate_call_sqrt_array_element.xta", reached, {4.47957}, ""},
        {"rate_call_sqrt_variable_set_late.xta", reached, {4.44845}, ""},
        {"rate_call_sqrt_variable.xml", reached, {2.98638}, ""},
        {"rate_call_sqrt_meta_variable.xta", reached, {3}, ""},
        {"rate_call_spawned_sqrt_global.xta", spawned, {6}, ""},
        {"rate_call_spawned_sqrt_local.xta", spawned, {2}, ""},
        {"rate_call_sqrt_negative_variable.xta", reached, {}, negative + negative},
        {"rate_call_ln_zero_variable.xta", reached, {}, zero + zero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const std::string model = c.model;
        const std::string name = "m" + model.substr(model.rfind('.'));
        fixture(model, name);
        file("m.q", c.queries);
        const RunResult r = runEnding({"-q", "-s", "-r", "1", "-E", "0.3", name, "m.q"});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
        EXPECT_EQ(expectedMaxima(r.out), c.maxima) << r.out;
        if (c.err.empty() && c.queries == reached) {
            const std::vector<std::pair<double, double>> found = estimates(r.out);
            EXPECT_TRUE(found.size() == 1 && found[0].second == 1.0) << r.out;
        }
    }
}

// A rate that reads a variable through a call, in any form, runs as the rate read from a variable
// that holds its value; one that reads constants alone is that number when the model is compiled,
// and runs as the number written (whose whole values need no fine steps, so that its draws differ
// from a variable's).
TEST_F(ValuesThroughCallsRun, RatesUnderCallsAreKnownWhenCompiledOnlyWhereTheyReadConstants)
{
    struct Case
    {
        const char* rate;
        const char* value;  // the value that the rate computes
        bool known;         // whether it reads constants alone
    };
    const Case cases[] = {
        {"sqrt(r)", "2.0", false},
        {"pow(r, 0.5)", "2.0", false},
        {"4.0 - sqrt(r)", "2.0", false},
        {"r * sqrt(r)", "8.0", false},
        {"fabs(-r)", "4.0", false},
        {"ceil(r - 0.5)", "4.0", false},
        {"floor(r + 0.5)", "4.0", false},
        {"exp(r - 4.0)", "1.0", false},
        {"cos(r - 4.0)", "1.0", false},
        {"sin(r - 4.0) + 1.0", "1.0", false},
        {"ln(r)", "1.3862943611198906", false},
        {"log(r)", "0.6020599913279624", false},
        {"sqrt(a[1])", "3.0", false},
        {"sqrt(n)", "2.0", false},
        {"sqrt(l)", "2.0", false},
        {"sqrt(K)", "2.0", true},
        {"sqrt(KA[1])", "3.0", true},
        {"fabs(-K) * sqrt(KA[0])", "8.0", true},
    };
    file("m.q", "Pr[<=10](<> P.C)\nE[<=10; 10](max: out)\n");
    auto runAt = [&](const std::string& rate, const std::string& value) {
        file("m.xta", "clock x, y; double r = 4.0, w = " + value +
                          ", out = -1.0; int n = 4; double a[2] = {4.0, 9.0};\n"
                          "const double K = 4.0; const double KA[2] = {4.0, 9.0};\n"
                          "process P() { double l = 4.0; state A { x <= 2 && y' == " +
                          rate + " }, C; init A;\n  trans A -> C { guard x >= 1; assign out = y; }; }\nsystem P;\n");
        return runEnding({"-q", "-s", "-r", "1", "-E", "0.3", "m.xta", "m.q"});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const RunResult r = runAt(c.rate, c.value);
        const RunResult twin = runAt(c.known ? c.value : "w", c.value);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, twin.out);
        EXPECT_EQ(expectedMaxima(r.out).size(), 1u) << r.out;
    }
    // A rate that reads a clock through a call: y = 2/3 x^(3/2) where A is left, at x in [1, 2].
    const RunResult clock = runAt("sqrt(x)", "1.0");
    EXPECT_EQ(clock.status, 0) << clock.err;
    const std::vector<double> maxima = expectedMaxima(clock.out);
    ASSERT_EQ(maxima.size(), 1u) << clock.out;
    EXPECT_GT(maxima[0], 2.0 / 3.0);
    EXPECT_LT(maxima[0], 4.0 * std::sqrt(2.0) / 3.0);
}

// Rates, invariants, urgent guards, goals and the filter of a simulation that read a meta variable,
// alone or through a call, read the value a run has set, not the one the model starts with.
TEST_F(ValuesThroughCallsRun, LimitsThatReadAMetaVariableReadTheValueTheRunSet)
{
    const RunResult r = runEnding(modelArguments("limits_call_meta_variable.xta",
                                                 "E[<=20; 5](max: out)\n"
                                                 "E[<=20; 5](max: tB)\n"
                                                 "Pr[<=20](<> P.A && x >= 2.5 && x <= sqrt(m))\n"
                                                 "Pr[<=20](<> P.B && x >= fabs(m) - 0.5)\n"
                                                 "simulate 1 [<=20] {x} : 1 : P.B && x >= sqrt(m) + 5.5\n",
                                                 {"-r", "1", "-E", "0.3"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(expectedMaxima(r.out), (std::vector<double>{9, 9}));
    const std::vector<std::pair<double, double>> found = estimates(r.out);
    ASSERT_EQ(found.size(), 2u) << r.out;
    EXPECT_EQ(found[0].second, 1.0) << r.out;
    EXPECT_EQ(found[1].second, 1.0) << r.out;
    EXPECT_NE(r.out.find("found 1 accepting runs"), std::string::npos) << r.out;
}
