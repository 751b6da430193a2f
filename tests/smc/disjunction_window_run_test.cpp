// Whole random runs in which disjunctions of clock constraints decide when an invariant stops
// holding, when a guard starts to and when a goal is met: `||`, `!` over a conjunction, `exists`
// and `!forall` over spawned processes each hold while any of their parts does. Every form of one
// condition, in any order of its parts and of the processes in the pool, makes the very runs the
// plainest form of the condition makes.

#include <regex>
#include <string>
#include <vector>

#include "driver/program_runner.h"

namespace {

class DisjunctionWindowRun : public ProgramTest
{
protected:
    RunResult check(const std::string& modelText, const std::string& queries)
    {
        file("m.xta", modelText);
        file("m.q", queries);
        return run({"-q", "-s", "-r", "1", "m.xta", "m.q"});
    }
};

std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& substitutions)
{
    for (const auto& [name, value] : substitutions) {
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
            text.replace(at, name.size(), value);
        }
    }
    return text;
}

const std::string never = "Pr(<> ...) in [0,0.00498601]";
const std::string always = "Pr(<> ...) in [0.995014,1]";

// Two W are spawned, at 1 and at 2; their clocks y run as t - 1 and t whichever is spawned first
// (FIRST, SECOND: 0, 2 or 1, 1). P enters A at 2.
const std::string dynamicModel = "dynamic W(const int d);\n"
                                 "clock x;\n"
                                 "double tc = -1.0;\n"
                                 "process W(const int d) { clock y = d * 1.0; state A; init A; }\n"
                                 "process S() { state A { x <= 1 }, B { x <= 2 }, C; init A;\n"
                                 "  trans A -> B { guard x >= 1; assign spawn W(FIRST); },\n"
                                 "        B -> C { guard x >= 2; assign spawn W(SECOND); }; }\n"
                                 "process P() { state A0 { x <= 2 }, A { INV }, B; init A0;\n"
                                 "  trans A0 -> A { guard x >= 2; },\n"
                                 "        A -> B { guard GUARD; assign tc = x; }; }\n"
                                 "system S, P;\n";

struct Form
{
    const char* name;
    std::vector<std::pair<std::string, std::string>> substitutions;
};

}  // namespace

// P leaves A at a time drawn in [1, 10]; x >= 11 is met at 11 however it is written.
TEST_F(DisjunctionWindowRun, AGoalIsMetWhenItsFirstPartIs)
{
    fixture("smc_or_window.xta", "m.xta");
    for (const char* goal : {"x >= 11", "x >= 11 || x >= 100", "x >= 100 || x >= 11", "!(x < 11)",
                             "!(x < 11 && x < 100)", "(x >= 11 || x >= 100) && x > 0", "x > 0 && (x >= 100 || x >= 11)"}) {
        SCOPED_TRACE(goal);
        file("m.q", std::string("Pr[<=20](<> ") + goal + ")\n");
        const RunResult r = run({"-q", "-s", "-r", "1", "m.xta", "m.q"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(always), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Values in [11,11]"), std::string::npos) << r.out;
    }
}

// Over the spawned processes: exists and !forall are disjunctions over the live instances, and
// either order of the two processes in the pool makes the same runs.
TEST_F(DisjunctionWindowRun, QuantifiersOverSpawnedProcessesUniteTheirInstancesInEitherPoolOrder)
{
    struct Case
    {
        const char* name;
        std::string plain;  // the same condition on the static clock x, or empty
        std::vector<std::string> forms;
        double from, to;    // the window in which P leaves A
        std::string fixed;  // the other one of INV and GUARD
        bool invariant;
        std::string queries;
    };
    const Case cases[] = {
        {"guard from 3",
         "x >= 3",
         {"exists (w : W) (w.y >= 3)", "!forall (w : W) (w.y < 3)", "!(forall (w : W) (w.y < 3))",
          "exists (w : W) (w.y >= 3) || x >= 20", "x >= 20 || exists (w : W) (w.y >= 3)",
          "exists (w : W) (w.y >= 3 || w.y >= 20)", "exists (w : W) (w.y >= 20) || exists (w : W) (w.y >= 3)"},
         3,
         10,
         "x <= 10",
         false,
         "Pr[<=20](<> P.B && tc < 2.999)\nPr[<=20](<> P.B)\nE[<=20; 200](max: tc)\n"},
        {"invariant until 4",
         "x <= 4",
         {"x <= 10 && exists (w : W) (w.y <= 3)", "x <= 10 && !forall (w : W) (w.y > 3)",
          "exists (w : W) (w.y <= 3) && x <= 10", "exists (w : W) (w.y <= 3 || w.y <= 1)"},
         2,
         4,
         "x >= 2",
         true,
         "Pr[<=20](<> P.B && tc > 4.001)\nPr[<=20](<> P.B)\nE[<=20; 200](max: tc)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = [&](const std::string& condition, const char* first, const char* second) {
            return replaced(dynamicModel, {{"INV", c.invariant ? condition : c.fixed},
                                           {"GUARD", c.invariant ? c.fixed : condition},
                                           {"FIRST", first},
                                           {"SECOND", second}});
        };
        const RunResult reference = check(model(c.plain.empty() ? c.forms[0] : c.plain, "0", "2"), c.queries);
        ASSERT_EQ(reference.status, 0) << reference.out << reference.err;
        const size_t second = reference.out.find("formula 2");
        ASSERT_NE(second, std::string::npos) << reference.out;
        EXPECT_NE(reference.out.substr(0, second).find(never), std::string::npos) << reference.out;
        EXPECT_NE(reference.out.find(always, second), std::string::npos) << reference.out;
        const Expectation e = expectation(reference.out);
        ASSERT_TRUE(e.found) << reference.out;
        EXPECT_GE(e.lowest, c.from);
        EXPECT_LT(e.lowest, c.from + 0.5);
        EXPECT_LE(e.highest, c.to);
        EXPECT_NEAR(e.value, (c.from + c.to) / 2, (c.to - c.from) / 10);
        for (const std::string& form : c.forms) {
            for (const auto& [first, second] : {std::pair{"0", "2"}, std::pair{"1", "1"}}) {
                SCOPED_TRACE(form + " spawning W(" + first + ") first");
                const RunResult r = check(model(form, first, second), c.queries);
                EXPECT_EQ(r.status, 0) << r.out << r.err;
                EXPECT_EQ(r.out, reference.out);
            }
        }
    }
}

// W(0) spawned at 2, W(1) at 3; P enters A at 3, where only W(1) can enable the edge, from 5
// on. The data part of a W's condition, on either side of its clock part, keeps W(0) out of the
// window: both orders make the same runs, and none leaves A before 5.
TEST_F(DisjunctionWindowRun, ADataPartThatFailsKeepsItsInstanceOutOfTheWindowOnEitherSide)
{
    const std::string model = "dynamic W(int n);\n"
                              "clock x;\n"
                              "double t = -1.0;\n"
                              "process W(int n) { clock y; state A; init A; }\n"
                              "process P() { state S { x <= 2 }, S2 { x <= 3 }, A { x <= 10 }, B; init S;\n"
                              "  trans S -> S2 { guard x >= 2; assign spawn W(0); },\n"
                              "        S2 -> A { guard x >= 3; assign spawn W(1); },\n"
                              "        A -> B { guard GUARD; assign t = x; }; }\n"
                              "system P;\n";
    const std::string queries = "Pr[<=20](<> P.B && t < 4.999)\nE[<=20; 200](max: t)\n";
    std::string outputs[2];
    int k = 0;
    for (const char* guard : {"exists (w : W) (w.n == 1 && w.y >= 2)", "exists (w : W) (w.y >= 2 && w.n == 1)"}) {
        SCOPED_TRACE(guard);
        const RunResult r = check(replaced(model, {{"GUARD", guard}}), queries);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(never), std::string::npos) << r.out;
        const Expectation e = expectation(r.out);
        ASSERT_TRUE(e.found) << r.out;
        EXPECT_GE(e.lowest, 5);
        EXPECT_NEAR(e.value, 7.5, 0.5);
        outputs[k++] = r.out;
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

// a[i] is out of range, and the clock part before it keeps it from being evaluated until 11:
// the goal is met at 3 by its other part, without an error.
TEST_F(DisjunctionWindowRun, ADataPartItsClockPartGuardsIsNoErrorBeforeItRuns)
{
    const std::string model = "clock x; int a[2]; int i = 2;\nprocess P() { state A; init A; }\nsystem P;\n";
    for (const char* goal : {"(x >= 11 && a[i] == 0) || x >= 3", "exists (k : int[0,1]) (x >= 11 && a[i + k] == 0) || x >= 3"}) {
        SCOPED_TRACE(goal);
        const RunResult r = check(model, std::string("Pr[<=20](<> ") + goal + ")\n");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(always), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Values in [3,3]"), std::string::npos) << r.out;
    }
}

// W spawned at 1 and at 3: some W has y >= 3 from 4 on, so that every W keeps y <= 3 fails then.
TEST_F(DisjunctionWindowRun, AGoalOverSpawnedProcessesIsMetAtTheFirstInstancesMoment)
{
    fixture("smc_dyn_two_spawns_apart.xta", "m.xta");
    file("m.q", "Pr[<=5](<> exists (w : W) (w.y >= 3))\n"
                "Pr[<=5]([] forall (w : W) (w.y <= 3))\n"
                "Pr[<=5](<> !forall (w : W) (w.y < 3))\n"
                "Pr[<=10](<> exists (w : W) (w.y >= 3))\n");
    const RunResult r = run({"-q", "-s", "-r", "1", "m.xta", "m.q"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> expected = {always, "Pr([] ...) in [0,0.00498601]", always, always};
    size_t at = 0;
    for (size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k + 1);
        at = r.out.find("Verifying formula " + std::to_string(k + 1), at);
        ASSERT_NE(at, std::string::npos) << r.out;
        const size_t end = r.out.find("Verifying formula", at + 1);
        const std::string answer = r.out.substr(at, end == std::string::npos ? end : end - at);
        EXPECT_NE(answer.find(expected[k]), std::string::npos) << answer;
        EXPECT_NE(answer.find("Values in [4,4]"), std::string::npos) << answer;
    }
}

// An urgent broadcast send guarded by a sum of clocks over spawned processes fires at 4, when the
// sum reaches 5, exactly as the same send guarded by x >= 4.
TEST_F(DisjunctionWindowRun, AnUrgentSendGuardedByAClockSumFiresWhenTheSumAllowsIt)
{
    const std::string queries = "Pr[<=20](<> P.B)\nPr[<=20](<> P.B && x < 4.01)\n";
    std::string outputs[2];
    int k = 0;
    for (const char* model : {"smc_dyn_sum_urgent.xta", "smc_dyn_sum_urgent_as_clock.xta"}) {
        SCOPED_TRACE(model);
        fixture(model, "m.xta");
        file("m.q", queries);
        const RunResult r = run({"-q", "-s", "-r", "1", "m.xta", "m.q"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("Aborted"), std::string::npos) << r.out;
        const size_t second = r.out.find("formula 2");
        ASSERT_NE(second, std::string::npos) << r.out;
        EXPECT_NE(r.out.find(always), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(always, second), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Values in [4,4]", second), std::string::npos) << r.out;
        outputs[k++] = r.out;
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}
