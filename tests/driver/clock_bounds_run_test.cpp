// Whole runs over clock bounds past 16 bits: from constants, parameters and members, in guards,
// invariants and queries, of static and dynamic templates. A bound that depends on the arguments
// of a spawn or on the members of spawned processes is checked when it is computed; any other
// bound is checked when the model is compiled. And bounds written as floating-point numbers: the
// bound of a statistical query's runs, and the limits of clock constraints, which count as the
// integers they equal, also where literals among the terms of a constraint compute them, and are
// out of range past the clock limits as the integers are.

#include <regex>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

class ClockBoundsRun : public ProgramTest
{
};

const std::pair<double, double> always{0.99, 1};
const std::pair<double, double> never{0, 0.005};

// A model whose clock x runs in P, a W spawned at 1 (or none, for static models) and what else the
// case declares.
std::string boundModel(const std::string& declarations, const std::string& system)
{
    return "clock x;\nint h;\n" + declarations + "\nsystem " + system + ";\n";
}

// P spawns the given W at time 1 and then waits.
const std::string spawner = "process P() { state A { x <= 1 }, B; init A; trans A -> B { guard x >= 1; assign %SPAWN%; }; }\n";

std::string spawning(const std::string& spawn)
{
    return std::regex_replace(spawner, std::regex("%SPAWN%"), spawn);
}

} // namespace

// The reproducers: a member of the bound process in a quantifier's clock bound (a guard and a
// query), and an invariant bound by a parameter of a spawned process.
TEST_F(ClockBoundsRun, BoundsFromSpawnedProcessesAreAccepted)
{
    struct Case
    {
        const char* model;
        const char* queries;
        std::vector<std::pair<double, double>> within;
        const char* shown;
    };
    const Case cases[] = {
        {"dyn_member_bound.xta", "Pr[<=20](<> P.B)\nPr[<=20](<> P.B && x < 3)\n", {always, never}, ""},
        {"dyn_member_bound_query.xta", "Pr[<=20](<> forall (w : W) (w.y <= w.k))\n", {always}, ""},
        {"dyn_param_bound.xta", "Pr[<=300000](<> h == 1)\n", {always}, "Values in [200001,200001]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const RunResult r = runEnding(modelArguments(c.model, c.queries, {"-r", "1"}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
        const auto found = estimates(r.out);
        ASSERT_EQ(found.size(), c.within.size()) << r.out;
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_GE(found[i].first, c.within[i].first) << "estimate " << i + 1 << "\n" << r.out;
            EXPECT_LE(found[i].second, c.within[i].second) << "estimate " << i + 1 << "\n" << r.out;
        }
    }
}

// Neighbours: each kind of bound past 16 bits in each place. Static bounds keep their check when
// the model is compiled; a bound of a spawned process that turns out beyond what a clock may be
// compared with is an error of the model at its constraint when it is computed, and aborts the
// query that meets it.
TEST_F(ClockBoundsRun, BoundsPastSixteenBitsInEveryPlace)
{
    struct Case
    {
        const char* name;
        std::string model;
        const char* queries;
        int status;
        std::vector<std::pair<double, double>> within;
        std::string err;
    };
    const std::string outOfRange = "m.xta:%1%: [error] Out of range clock constraint.\n";
    auto at = [&](int line) { return std::regex_replace(outOfRange, std::regex("%1%"), std::to_string(line)); };
    const Case cases[] = {
        // Static templates.
        {"constant in a guard and an invariant",
         boundModel("const int K = 100000;\n"
                    "process P() { state A { x <= K }, B; init A; trans A -> B { guard x >= K; assign h = 1; }; }",
                    "P"),
         "Pr[<=200000](<> h == 1 && x == 100000)\n", 0, {always}, ""},
        {"parameter in an invariant",
         boundModel("process T(const int n) { state A { x <= n * 100000 }, B; init A;\n"
                    "  trans A -> B { guard x >= n * 100000; assign h = 1; }; }\nQ = T(2);",
                    "Q"),
         "Pr[<=300000](<> h == 1 && x == 200000)\n", 0, {always}, ""},
        {"member in a guard",
         boundModel("process P() { int[0,300000] k = 70000 * 3; state A { x <= k }, B; init A;\n"
                    "  trans A -> B { guard x >= k; assign h = 1; }; }",
                    "P"),
         "Pr[<=300000](<> h == 1 && x == 210000)\n", 0, {always}, ""},
        {"constant in a query", boundModel("process P() { state A; init A; }", "P"),
         "Pr[<=300000](<> x >= 70000 * 3)\n", 0, {always}, ""},
        {"beyond the limit, static",
         boundModel("process P() { state A { x <= 2000000000 }; init A; }", "P"), "Pr[<=10](<> h == 1)\n", 1, {},
         at(3)},
        // Dynamic templates.
        {"parameter of a spawned process",
         boundModel("dynamic W(const int n);\n"
                    "process W(const int n) { clock y; state A { y <= n * 100000 }, B; init A;\n"
                    "  trans A -> B { guard y >= n * 100000; assign h = 1; }; }\n" +
                        spawning("spawn W(2)"),
                    "P"),
         "Pr[<=300000](<> h == 1 && x > 200000 && x < 200002)\n", 0, {always}, ""},
        {"constant of a spawned process",
         boundModel("dynamic W(const int n);\n"
                    "process W(const int n) { clock y; const int c = n * 70000; state A { y <= c }, B; init A;\n"
                    "  trans A -> B { guard y >= c; assign h = 1; }; }\n" +
                        spawning("spawn W(3)"),
                    "P"),
         "Pr[<=300000](<> h == 1 && x > 210000 && x < 210002)\n", 0, {always}, ""},
        {"member in a guard over spawned processes",
         boundModel("dynamic W();\n"
                    "process W() { clock y; int[0,300000] k = 70000 * 3; state A; init A; }\n"
                    "process P() { state A { x <= 1 }, B { x <= 300000 }, C; init A;\n"
                    "  trans A -> B { guard x >= 1; assign spawn W(); }, B -> C { guard exists (w : W) (w.y >= w.k); assign h = 1; }; }",
                    "P"),
         "Pr[<=300000](<> h == 1)\nPr[<=300000](<> h == 1 && x < 210000.9)\n", 0, {always, never}, ""},
        {"member in an invariant over spawned processes",
         boundModel("dynamic W();\n"
                    "process W() { clock y; int[0,300000] k = 100000; state A; init A; }\n"
                    "process P() { state A { x <= 1 }, B { forall (w : W) (w.y <= w.k) }, C; init A;\n"
                    "  trans A -> B { guard x >= 1; assign spawn W(); }, B -> C { assign h = 1; }; }",
                    "P"),
         "Pr[<=300000](<> P.B && x > 100001.5)\nPr[<=300000](<> h == 1)\n", 0, {never, always}, ""},
        {"member in a query over spawned processes",
         boundModel("dynamic W();\nprocess W() { clock y; int[0,300000] k = 70000 * 3; state A; init A; }\n" +
                        spawning("spawn W()"),
                    "P"),
         "Pr[<=300000](<> exists (w : W) (w.y >= w.k))\nPr[<=300000]([] forall (w : W) (w.y <= w.k))\n", 0,
         {always, never}, ""},
        {"beyond the limit, parameter of a spawned process",
         boundModel("dynamic W(const int n);\n"
                    "process W(const int n) { clock y; state A { y <= n * 600000000 }; init A; }\n" +
                        spawning("spawn W(2)"),
                    "P"),
         "Pr[<=10](<> h == 1)\nPr[<=10](<> x >= 2)\n", 1, {}, at(4) + at(4)},
        {"beyond the limit, member of a spawned process",
         boundModel("dynamic W();\n"
                    "process W() { clock y; int[0,2000000000] k = 1500000000; state A; init A; }\n" +
                        spawning("spawn W()"),
                    "P"),
         "Pr[<=10](<> exists (w : W) (w.y >= w.k))\n", 1, {}, "m.q:1: [error] Out of range clock constraint.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file("m.xta", c.model);
        file("m.q", c.queries);
        const RunResult r = runEnding({"-q", "-s", "-r", "1", "m.xta", "m.q"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
        const auto found = estimates(r.out);
        ASSERT_EQ(found.size(), c.within.size()) << r.out;
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_GE(found[i].first, c.within[i].first) << "estimate " << i + 1 << "\n" << r.out;
            EXPECT_LE(found[i].second, c.within[i].second) << "estimate " << i + 1 << "\n" << r.out;
        }
    }
}

// Bounds whose computation leaves the 32-bit range, where the language's arithmetic wraps around:
// each is out of range at its constraint, as the static forms are, never a small bound that the
// wrap-around made. A bound known without a spawn (constants, global values) is refused when the
// model is compiled, also in a dynamic template and on an edge never taken; one computed from the
// arguments of a spawn or from members is refused when it is computed, and aborts the query.
TEST_F(ClockBoundsRun, BoundsThatLeaveThirtyTwoBitsAreOutOfRange)
{
    struct Case
    {
        const char* name;
        const char* fixture;  // a model under tests/models, or
        std::string model;    // the model itself
        const char* queries;
        // Whether the model compiles and the queries run (an error at a spawn aborts them).
        bool runs;
        int status;
        std::string err;
        std::vector<std::pair<double, double>> within;
    };
    const std::string outOfRange = "m.xta:%1%: [error] Out of range clock constraint.\n";
    auto at = [&](int line) { return std::regex_replace(outOfRange, std::regex("%1%"), std::to_string(line)); };
    auto inQueryAt = [](int line) {
        return "m.q:" + std::to_string(line) + ": [error] Out of range clock constraint.\n";
    };
    const std::string inQuery = inQueryAt(1);
    const char* reach = "Pr[<=10](<> x >= 2)\n";
    // W(4295) spawned at 1, with the invariant and the guard given; lines 4 and 5.
    auto spawnedWith = [](const std::string& invariant, const std::string& guard) {
        return boundModel("dynamic W(const int n);\n"
                          "process W(const int n) { clock y; int k = 4295; state A { " + invariant + " }, B; init A;\n"
                          "  trans A -> B { guard " + guard + "; assign h = 1; }; }\n" +
                              spawning("spawn W(4295)"),
                          "P");
    };
    // W(4295) spawned at 1, then P waits in B for the condition over the W; lines 5 and 6.
    auto waitingFor = [](const std::string& invariant, const std::string& guard) {
        return boundModel("dynamic W(const int n);\n"
                          "process W(const int n) { clock y; int k = 4295; state A; init A; }\n"
                          "process P() { state A { x <= 1 }, B { " + invariant + " }, C; init A;\n"
                          "  trans A -> B { guard x >= 1; assign spawn W(4295); }, B -> C { guard " + guard + "; }; }",
                          "P");
    };
    const Case cases[] = {
        // The models of the faults.
        {"parameter in an invariant of a spawned process", "dyn_wrap_param.xta", "",
         "Pr[<=100000](<> h == 1)\nE[<=100000; 200](max: h)\n", true, 1, at(5) + at(5), {}},
        {"member in a guard over spawned processes", "dyn_wrap_member.xta", "",
         "Pr[<=40000](<> P.C)\nPr[<=40000](<> exists (w : W) (w.y >= w.k * 1000000))\n", true, 1,
         at(8) + inQueryAt(2), {}},
        {"constant in a guard of a dynamic template", "comp_error_dyn_wrap_constant.xta", "",
         "Pr[<=50000](<> h == 1)\n", false, 1, at(6), {}},
        {"constant beyond the limit on an edge never taken", "comp_error_dyn_unreached_bound.xta", "",
         "Pr[<=20](<> h == 1)\n", false, 1, at(6), {}},
        {"static parameter", "comp_error_wrap_static.xta", "", "Pr[<=100000](<> h == 1)\n", false, 1, at(4), {}},
        {"static member", "comp_error_wrap_member_static.xta", "", "Pr[<=40000](<> P.C)\n", false, 1, at(7), {}},
        // A parameter of the spawn, in each place and form.
        {"parameter, invariant, non-strict", "", spawnedWith("y <= n * 1000000", "y >= 1"), reach, true, 1, at(4), {}},
        {"parameter, invariant, strict", "", spawnedWith("y < n * 1000000", "y >= 1"), reach, true, 1, at(4), {}},
        {"parameter, guard, non-strict", "", spawnedWith("y <= 5", "y >= n * 1000000"), reach, true, 1, at(5), {}},
        {"parameter, guard, strict", "", spawnedWith("y <= 5", "y > n * 1000000"), reach, true, 1, at(5), {}},
        {"parameter, negative product", "", spawnedWith("y <= 5", "y >= -n * 1000000"), reach, true, 1, at(5), {}},
        {"parameter, shift", "", spawnedWith("y <= n << 20", "y >= 1"), reach, true, 1, at(4), {}},
        {"parameter, wraps on the way to a bound that fits", "", spawnedWith("y <= n * 1000000 / 1000", "y >= 1"),
         reach, true, 1, at(4), {}},
        {"parameter, just beyond the limit", "", spawnedWith("y <= n * 250000", "y >= 1"), reach, true, 1, at(4),
         {}},
        {"parameter, just within the limit", "", spawnedWith("y <= n * 249990", "y >= 1"), reach, true, 0, "",
         {always}},
        {"parameter, query", "", spawnedWith("y <= 5", "y >= 1"),
         "Pr[<=10](<> exists (w : W) (w.y >= w.n * 1000000))\n", true, 1, inQuery, {}},
        // A member of the spawned process: its own, and read over the spawned processes.
        {"member, invariant", "", spawnedWith("y <= k * 1000000", "y >= 1"), reach, true, 1, at(4), {}},
        {"member, guard, strict", "", spawnedWith("y <= 5", "y > k * 1000000"), reach, true, 1, at(5), {}},
        {"member over spawned processes, invariant", "", waitingFor("forall (w : W) (w.y <= w.k * 1000000)", "x >= 3"),
         reach, true, 1, at(5), {}},
        {"member over spawned processes, guard, strict", "",
         waitingFor("x <= 5", "exists (w : W) (w.y > w.k * 1000000)"), reach, true, 1, at(6), {}},
        {"member, query", "", spawnedWith("y <= 5", "y >= 1"), "Pr[<=10]([] forall (w : W) (w.y < w.k * 1000000))\n",
         true, 1, inQuery, {}},
        // Constants: known before any spawn.
        {"constant, invariant", "", spawnedWith("y <= 4295 * 1000000", "y >= 1"), reach, false, 1, at(4), {}},
        {"constant, guard, strict", "", spawnedWith("y <= 5", "y > 4295 * 1000000"), reach, false, 1, at(5), {}},
        {"global constant, guard", "",
         boundModel("const int N = 4295;\ndynamic W();\n"
                    "process W() { clock y; state A { y <= 5 }, B; init A;\n"
                    "  trans A -> B { guard y >= N * 1000000; }; }\n" +
                        spawning("spawn W()"),
                    "P"),
         reach, false, 1, at(6), {}},
        {"constant, query", "", spawnedWith("y <= 5", "y >= 1"),
         "Pr[<=10](<> exists (w : W) (w.y >= 4295 * 1000000))\n", true, 1, inQuery, {}},
        {"static process parameter", "",
         boundModel("process T(const int n) { state A { x <= n * 1000000 }; init A; }\nQ = T(4295);", "Q"), reach,
         false, 1, at(3), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        if (*c.fixture != '\0') {
            args = modelArguments(c.fixture, c.queries, {"-r", "1"});
        } else {
            file("m.xta", c.model);
            file("m.q", c.queries);
            args = {"-q", "-s", "-r", "1", "m.xta", "m.q"};
        }
        const RunResult r = runEnding(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.find("Verifying formula 1") != std::string::npos, c.runs) << r.out;
        const auto found = estimates(r.out);
        ASSERT_EQ(found.size(), c.within.size()) << r.out;
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_GE(found[i].first, c.within[i].first) << "estimate " << i + 1 << "\n" << r.out;
            EXPECT_LE(found[i].second, c.within[i].second) << "estimate " << i + 1 << "\n" << r.out;
        }
    }
}

// A bound that is an argument read as it is (no arithmetic around it) in each place and form. The
// spawn gives the argument 2000000000, beyond what a clock may be compared with: the spawned
// process meets "Out of range clock constraint." at the constraint, as the static process given
// the same argument does when the model is compiled, never a bound that wraps when it is encoded.
// Given a small argument the same models run to h == 1.
TEST_F(ClockBoundsRun, BoundsThatAreArgumentsAreCheckedInEveryForm)
{
    struct Case
    {
        const char* name;
        const char* invariant;
        const char* guard;
        int line;          // of the constraint
        const char* fine;  // an argument with which W reaches B
    };
    const Case cases[] = {
        {"invariant, non-strict", "y <= 5 && y <= n", "y >= 1", 4, "3"},
        {"invariant, strict", "y <= 5 && y < n", "y >= 1", 4, "3"},
        {"invariant, reversed", "y <= 5 && n >= y", "y >= 1", 4, "3"},
        {"invariant, difference", "y <= 5 && y - x <= n", "y >= 1", 4, "3"},
        {"invariant, strict difference", "y <= 5 && y - x < n", "y >= 1", 4, "3"},
        {"invariant, inline if", "y <= 5 && y <= (h == 0 ? n : 1)", "y >= 1", 4, "3"},
        {"guard, non-strict", "y <= 5", "y <= n", 5, "6"},
        {"guard, strict", "y <= 5", "y < n", 5, "6"},
        {"guard, lower", "y <= 5", "y >= n", 5, "3"},
        {"guard, strict lower", "y <= 5", "y > n", 5, "3"},
        {"guard, negated", "y <= 5", "y >= -n", 5, "3"},
        {"guard, difference", "y <= 5", "y - x <= n", 5, "3"},
    };
    // W(n) on lines 4 and 5, spawned by P at 1 or the one static process.
    auto model = [](const Case& c, bool spawned, const std::string& argument) {
        const std::string w = std::string("process W(const int n) { clock y; state A { ") + c.invariant +
                              " }, B; init A;\n  trans A -> B { guard " + c.guard + "; assign h = 1; }; }\n";
        if (spawned) {
            return boundModel("dynamic W(const int n);\n" + w + spawning("spawn W(" + argument + ")"), "P");
        }
        return boundModel("\n" + w + "V = W(" + argument + ");", "V");
    };
    for (const Case& c : cases) {
        for (const bool spawned : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (spawned ? ", spawned" : ", static"));
            file("m.q", "Pr[<=20](<> h == 1)\n");
            file("m.xta", model(c, spawned, "2000000000"));
            RunResult r = runEnding({"-q", "-s", "-r", "1", "m.xta", "m.q"});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "m.xta:" + std::to_string(c.line) + ": [error] Out of range clock constraint.\n");
            EXPECT_EQ(r.out.find("time-locked"), std::string::npos) << r.out;
            // A static process is refused before the query runs, a spawn aborts it.
            EXPECT_EQ(r.out.find("Verifying formula 1") != std::string::npos, spawned) << r.out;

            file("m.xta", model(c, spawned, c.fine));
            r = runEnding({"-q", "-s", "-r", "1", "m.xta", "m.q"});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            const auto found = estimates(r.out);
            ASSERT_EQ(found.size(), 1u) << r.out;
            EXPECT_GE(found[0].first, always.first) << r.out;
        }
    }
}

// The same bound read through the spawned processes (a quantifier in an invariant, a guard and a
// query), and the fixture of the fault; and the edges of the limit, which a bare argument meets
// exactly as one computed by arithmetic does.
TEST_F(ClockBoundsRun, ArgumentBoundsOfSpawnedProcessesElsewhere)
{
    struct Case
    {
        const char* name;
        const char* fixture;  // a model under tests/models, or
        std::string model;    // the model itself
        const char* queries;
        int status;
        std::string err;
    };
    const char* reach = "Pr[<=20](<> h == 1)\n";
    // W(argument) spawned at 1 with the invariant given on line 4.
    auto spawnedWith = [](const std::string& invariant, const std::string& argument) {
        return boundModel("dynamic W(const int n);\n"
                          "process W(const int n) { clock y; state A { " + invariant + " }, B; init A;\n"
                          "  trans A -> B { guard y >= 1; assign h = 1; }; }\n" +
                              spawning("spawn W(" + argument + ")"),
                          "P");
    };
    // P spawns W(2000000000), then waits in B (line 5) for the guard (line 6) over the W.
    auto waitingFor = [](const std::string& invariant, const std::string& guard) {
        return boundModel("dynamic W(const int n);\n"
                          "process W(const int n) { clock y; state A; init A; }\n"
                          "process P() { state A { x <= 1 }, B { " + invariant + " }, C; init A;\n"
                          "  trans A -> B { guard x >= 1; assign spawn W(2000000000); }, B -> C { guard " + guard +
                              "; assign h = 1; }; }",
                          "P");
    };
    const std::string outOfRange = " [error] Out of range clock constraint.\n";
    const Case cases[] = {
        {"the invariant of the fixture", "dyn_wrap_arg.xta", "", reach, 1, "m.xta:6:" + outOfRange},
        {"over spawned processes, invariant", "", waitingFor("forall (w : W) (w.y <= w.n)", "x >= 3"), reach, 1,
         "m.xta:5:" + outOfRange},
        {"over spawned processes, guard", "", waitingFor("x <= 5", "exists (w : W) (w.y - x <= w.n)"), reach, 1,
         "m.xta:6:" + outOfRange},
        {"over spawned processes, query", "", spawnedWith("y <= 5", "2000000000"),
         "Pr[<=20](<> exists (w : W) (w.y <= w.n))\nPr[<=20]([] forall (w : W) (w.y < w.n))\n", 1,
         "m.q:1:" + outOfRange + "m.q:2:" + outOfRange},
        {"at the limit", "", spawnedWith("y <= 5 && y <= n", "1073741822"), reach, 0, ""},
        {"just beyond the limit", "", spawnedWith("y <= 5 && y <= n", "1073741823"), reach, 1,
         "m.xta:4:" + outOfRange},
        {"just beyond the negated limit", "", spawnedWith("y <= 5 && y - x <= n", "-1073741823"), reach, 1,
         "m.xta:4:" + outOfRange},
        {"a declared range holds the argument", "",
         boundModel("dynamic W(const int[0,5] n);\n"
                    "process W(const int[0,5] n) { clock y; state A { y <= n }, B; init A;\n"
                    "  trans A -> B { guard y >= n; assign h = 1; }; }\n" +
                        spawning("spawn W(3)"),
                    "P"),
         reach, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        if (*c.fixture != '\0') {
            args = modelArguments(c.fixture, c.queries, {"-r", "1"});
        } else {
            file("m.xta", c.model);
            file("m.q", c.queries);
            args = {"-q", "-s", "-r", "1", "m.xta", "m.q"};
        }
        const RunResult r = runEnding(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.find("time-locked"), std::string::npos) << r.out;
        if (c.status == 0) {
            const auto found = estimates(r.out);
            ASSERT_EQ(found.size(), 1u) << r.out;
            EXPECT_GE(found[0].first, always.first) << r.out;
        }
    }
}

// A run's bound written as a floating-point number is the integer it equals, in every query that
// bounds runs: each query gives what its twin written with integers gives (verdict, counts and
// messages), also where that value is refused. Reproducers: 20.0 and 1e2 were read as 0.
TEST_F(ClockBoundsRun, RunBoundsWrittenAsFloatingPointNumbersAreTheIntegersTheyEqual)
{
    struct Case
    {
        const char* name;
        const char* written;
        const char* twin;
        int status;
    };
    const Case cases[] = {
        {"clock bound", "Pr[t<=20.0](<> P.G)", "Pr[t<=20](<> P.G)", 0},
        {"clock bound with an exponent", "Pr[t<=1e2](<> P.G)", "Pr[t<=100](<> P.G)", 0},
        {"clock bound before the goal", "Pr[t<=4.0](<> P.G)", "Pr[t<=4](<> P.G)", 0},
        {"negative clock bound", "Pr[t<=-1.0](<> P.G)", "Pr[t<=-1](<> P.G)", 0},
        {"time bound", "Pr[<=20.0](<> P.G)", "Pr[<=20](<> P.G)", 0},
        {"time bound from a constant", "Pr[<=Whole * 5](<> P.G)", "Pr[<=20](<> P.G)", 0},
        {"step bound", "Pr[#<=20.0](<> P.G)", "Pr[#<=20](<> P.G)", 0},
        {"always", "Pr[<=20.0]([] P.A)", "Pr[<=20]([] P.A)", 0},
        {"hypothesis test", "Pr[<=20.0](<> P.G) >= 0.5", "Pr[<=20](<> P.G) >= 0.5", 0},
        {"comparison, first bound", "Pr[#<=1.0](<> P.G) >= Pr[<=20](<> P.G)", "Pr[#<=1](<> P.G) >= Pr[<=20](<> P.G)",
         0},
        {"comparison, second bound", "Pr[<=4](<> P.G) >= Pr[t<=2e1](<> P.G)", "Pr[<=4](<> P.G) >= Pr[t<=20](<> P.G)",
         0},
        {"comparison, second bound computed", "Pr[<=20](<> P.G) >= Pr[<=2 + 2](<> P.G)",
         "Pr[<=20](<> P.G) >= Pr[<=4](<> P.G)", 0},
        {"expected value", "E[<=20.0; 10](max: t)", "E[<=20; 10](max: t)", 0},
        {"expected value's run count", "E[<=20; 10.0](max: t)", "E[<=20; 10](max: t)", 0},
        {"run count with an exponent", "E[<=20; 1e1](max: t)", "E[<=20; 10](max: t)", 0},
        {"run count 0", "E[<=20; 0.0](max: t)", "E[<=20; 0](max: t)", 1},
        {"simulation", "simulate 2 [<=20.0] {x, t}", "simulate 2 [<=20] {x, t}", 0},
        {"time bound 0", "Pr[<=0.0](<> P.G)", "Pr[<=0](<> P.G)", 1},
        {"time bound beyond 32 bits", "Pr[<=3e9](<> P.G)", "Pr[<=2147483647 + 1](<> P.G)", 1},
    };
    auto runOf = [&](const char* query) {
        return runEnding(modelArguments("smc_double_run_bounds.xta", std::string(query) + "\n", {"-r", "1", "-E", "0.3"}));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult written = runOf(c.written);
        const RunResult twin = runOf(c.twin);
        EXPECT_EQ(twin.status, c.status) << twin.err;
        EXPECT_EQ(written.status, twin.status) << written.err;
        EXPECT_EQ(written.out, twin.out);
        EXPECT_EQ(written.err, twin.err);
    }
    // What the twins give: P reaches G at 5.
    EXPECT_EQ(estimates(runOf("Pr[t<=20](<> P.G)").out), (std::vector<std::pair<double, double>>{{0.838902, 1}}));
    EXPECT_EQ(estimates(runOf("Pr[t<=4](<> P.G)").out), (std::vector<std::pair<double, double>>{{0, 0.161098}}));
    EXPECT_EQ(runOf("Pr[<=0](<> P.G)").err, "EXCEPTION: Invalid bound value.\n");
    // A clock bound beyond the integers has no integer twin: it is refused as the time bound is.
    const RunResult beyond = runOf("Pr[t<=3e9](<> P.G)");
    EXPECT_EQ(beyond.status, 1);
    EXPECT_EQ(beyond.out, "");
    EXPECT_EQ(beyond.err, "EXCEPTION: Invalid bound value.\n");
}

// A run's bound that is not whole is refused where it is written, whatever the query, never read
// as another number: the query is aborted with the error at its line, it shows no result (not
// even the one of the query before), and the queries after it run.
TEST_F(ClockBoundsRun, RunBoundsThatAreNotWholeAreRefusedAtTheirQuery)
{
    const char* refused[] = {
        "Pr[x<=20.5](<> P.G)",
        "Pr[<=20.5](<> P.G)",
        "Pr[#<=2.5](<> P.G)",
        "Pr[<=Half](<> P.G)",
        "Pr[<=20.5](<> P.G) >= 0.5",
        "Pr[<=20](<> P.G) >= Pr[t<=0.5](<> P.G)",
        "E[<=20.5; 10](max: t)",
        "simulate 1 [<=20.5] {t}",
    };
    const std::string answered = "Pr[<=20](<> P.G)\n";
    for (const char* query : refused) {
        SCOPED_TRACE(query);
        const RunResult r = runEnding(modelArguments("smc_double_run_bounds.xta", answered + query + "\n" + answered,
                                                 {"-r", "1", "-E", "0.3"}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "m.q:2: [error] Invalid bound value.\n");
        EXPECT_NE(r.out.find("Verifying formula 2 at line 2\n -- Aborted.\n\n"
                             "Verifying formula 3 at line 3\n -- Formula is satisfied.\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(estimates(r.out), (std::vector<std::pair<double, double>>{{0.838902, 1}, {0.838902, 1}}));
    }
    // So is an expected value's run count, with its own message. The reproducer: 10.0 ended the run
    // with no position, and no query was answered.
    for (const char* query : {"E[<=20; 10.5](max: t)", "E[<=20; 0.5](max: t)"}) {
        SCOPED_TRACE(query);
        const RunResult r = runEnding(modelArguments("smc_double_run_bounds.xta", answered + query + "\n" + answered,
                                                 {"-r", "1", "-E", "0.3"}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "m.q:2: [error] Invalid run value.\n");
        EXPECT_NE(r.out.find("Verifying formula 2 at line 2\n -- Aborted.\n\n"), std::string::npos) << r.out;
        EXPECT_EQ(estimates(r.out), (std::vector<std::pair<double, double>>{{0.838902, 1}, {0.838902, 1}}));
    }
    const RunResult fixture = runEnding(modelArguments("run_count.xta",
                                                   "E[<=20; 10.0](max: t)\nE[<=20; 10](max: t)\nE[<=20; 1e1](max: t)\n"
                                                   "E[<=20; 10.5](max: t)\nPr[<=20](<> P.G)\n",
                                                   {"-r", "1"}));
    EXPECT_EQ(fixture.err, "m.q:4: [error] Invalid run value.\n");
    const std::string tenRuns = " -- Formula is satisfied.\n(10 runs) E(max) = 5\n";
    for (const int line : {1, 2, 3}) {
        const std::string verifying = "Verifying formula " + std::to_string(line) + " at line " + std::to_string(line);
        EXPECT_NE(fixture.out.find(verifying + "\n" + tenRuns), std::string::npos) << fixture.out;
    }
    EXPECT_EQ(estimates(fixture.out), (std::vector<std::pair<double, double>>{{0.995014, 1}}));
}

// A clock limit that is a whole number written as a floating-point literal is the integer limit in
// every check: each model gives what its twin written with integers gives, in symbolic and in
// statistical queries. The reproducer: the invariant t <= 1e6, read as a limit that is not whole,
// made every step of the random runs a fine one, and a run to it did not end.
TEST_F(ClockBoundsRun, WholeClockLimitsWrittenAsFloatingPointNumbersAreIntegerLimits)
{
    struct Case
    {
        const char* name;
        std::string written;
        std::string twin;
        const char* queries;
    };
    // P in A under the invariant, to B by the guard (lines 3 and 4).
    auto model = [](const std::string& invariant, const std::string& guard) {
        return "clock x, y;\nint h;\nprocess P() { state A { " + invariant + " }, B; init A;\n"
               "  trans A -> B { guard " + guard + "; assign h = 1; }; }\nsystem P;\n";
    };
    const char* queries = "E<> h == 1\nA[] h == 0\nE<> P.A && x > 4\nPr[<=10](<> h == 1)\nE[<=10; 20](max: x)\n";
    const Case cases[] = {
        {"upper and lower limits", model("x <= 5.0", "x >= 2.0"), model("x <= 5", "x >= 2"), queries},
        {"strict limits with exponents", model("x < 5e0", "x > 2e0"), model("x < 5", "x > 2"), queries},
        {"reversed operands", model("5.0 >= x", "2.0 <= x"), model("5 >= x", "2 <= x"), queries},
        {"equality", model("x <= 3.0", "x == 3.0"), model("x <= 3", "x == 3"), queries},
        {"differences", model("x <= 5.0 && x - y <= 0.0", "y - x >= -0.0 && x >= 2.0 && h == 0"),
         model("x <= 5 && x - y <= 0", "y - x >= -0 && x >= 2 && h == 0"), queries},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file("m.q", c.queries);
        file("m.xta", c.written);
        const RunResult written = runEnding({"-q", "-s", "-r", "1", "m.xta", "m.q"});
        file("m.xta", c.twin);
        const RunResult twin = runEnding({"-q", "-s", "-r", "1", "m.xta", "m.q"});
        EXPECT_EQ(twin.status, 0) << twin.err;
        EXPECT_EQ(written.status, twin.status) << written.err;
        EXPECT_EQ(written.out, twin.out);
        EXPECT_EQ(written.err, twin.err);
    }

    const char* fixtureQueries = "E<> P.B\nA[] t <= 1000000\nE<> P.A && t > 1000000\n"
                                 "Pr[<=2000000](<> P.B)\nPr[<=2000000](<> P.B && t < 1000000)\n";
    const RunResult written = runEnding(modelArguments("whole_limit_double.xta", fixtureQueries, {"-r", "1", "-E", "0.3"}));
    const RunResult twin = runEnding(modelArguments("whole_limit_int.xta", fixtureQueries, {"-r", "1", "-E", "0.3"}));
    EXPECT_EQ(twin.status, 0) << twin.err;
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, twin.out);
    EXPECT_EQ(written.err, "");
    EXPECT_EQ(estimates(written.out), (std::vector<std::pair<double, double>>{{0.838902, 1}, {0, 0.161098}}));
}

// A clock bound of a symbolic query written as a floating-point number: a whole one is the
// integer it equals, in every form and place of the query (each query gives what its twin written
// with integers gives), where it was taken as true both ways. In the model, A is left for B once x
// reaches 25 (invariant x <= 30).
TEST_F(ClockBoundsRun, WholeBoundsOfSymbolicQueriesWrittenAsFloatingPointNumbersAreIntegers)
{
    const std::pair<const char*, const char*> cases[] = {
        {"E<> P.B && x < 25.0", "E<> P.B && x < 25"},
        {"A[] (P.A imply x <= 30.0)", "A[] (P.A imply x <= 30)"},
        {"E<> P.B && x < 1e2", "E<> P.B && x < 100"},
        {"E<> P.B && x > 25.0", "E<> P.B && x > 25"},
        {"E<> P.B && 25.0 > x", "E<> P.B && 25 > x"},
        {"E<> P.B && 25.0 <= x", "E<> P.B && 25 <= x"},
        {"E<> P.B && x == 25.0", "E<> P.B && x == 25"},
        {"E<> P.B && x != 25.0", "E<> P.B && x != 25"},
        {"E<> P.A && x - 1.0 > 29", "E<> P.A && x - 1 > 29"},
        {"E<> P.A && x >= -0.0 && x < 2e1 + 0", "E<> P.A && x >= -0 && x < 20 + 0"},
        {"E<> P.B && (x < 25.0 || x > 4e1)", "E<> P.B && (x < 25 || x > 40)"},
        {"A[] not (P.B && x < 25.0)", "A[] not (P.B && x < 25)"},
        {"P.A && x >= 20.0 --> P.B", "P.A && x >= 20 --> P.B"},
        {"sup{P.A && x <= 28.0}: x", "sup{P.A && x <= 28}: x"},
        {"inf{P.B && x >= 27.0}: x", "inf{P.B && x >= 27}: x"},
    };
    for (const auto& [written, twin] : cases) {
        SCOPED_TRACE(written);
        const RunResult w = runEnding(modelArguments("double_query.xta", std::string(written) + "\n"));
        const RunResult t = runEnding(modelArguments("double_query.xta", std::string(twin) + "\n"));
        EXPECT_EQ(t.status, 0) << t.err;
        EXPECT_EQ(w.status, t.status) << w.err;
        EXPECT_EQ(w.out, t.out);
        EXPECT_EQ(w.err, t.err);
    }
    // The fixture's answers: B only once x is 25, A never past 30.
    const RunResult r = runEnding(modelArguments("double_query.xta",
                                             "E<> P.B && x < 25.0\nE<> P.B && x < 25\nA[] (P.A imply x <= 30.0)\n"
                                             "A[] (P.A imply x <= 30)\nE<> P.B && x < 1e2\n"));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::regex verdict(R"( -- Formula is (NOT )?satisfied\.)");
    std::string verdicts;
    for (auto m = std::sregex_iterator(r.out.begin(), r.out.end(), verdict); m != std::sregex_iterator(); ++m) {
        verdicts += (*m)[1].matched ? 'N' : 'S';
    }
    EXPECT_EQ(verdicts, "NNSSS") << r.out;
}

// A clock bound that is not whole cannot be decided on a zone, which holds integer bounds: a
// symbolic query that meets one is refused with the reason at the bound's own file and line,
// never answered as if it were not there, and the other queries are answered. In a query, whatever
// its form (the reproducer: `x <= 24.5` was taken as true both ways, and `x > 20.5` was reported at
// line 1 of the model); in an invariant of the model, whatever its form (the reproducers: `x <= 2.5`
// was dropped without a word, and `2.5 >= x` was reported at line 1), while random runs still answer.
TEST_F(ClockBoundsRun, BoundsThatAreNotWholeRefuseTheSymbolicQueriesThatMeetThemAtTheirLine)
{
    const std::string refused = "[error] The value of clock 'x' is read as a number, which symbolic checks do not support.\n";
    for (const char* query : {"E<> P.B && x <= 24.5", "E<> P.B && x < 24.5", "E<> P.B && 24.5 >= x",
                              "E<> P.A && x > 20.5", "E<> P.A && 20.5 < x", "E<> P.A && x - 0.5 > 20",
                              "E<> P.A && x == 20.5", "A[] (P.A imply x <= 30.5)"}) {
        SCOPED_TRACE(query);
        const RunResult r = runEnding(modelArguments("double_query.xta", std::string("E<> P.B\n\n") + query + "\nE<> P.B\n"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "m.q:3: " + refused);
        EXPECT_NE(r.out.find("Verifying formula 2 at line 3\n -- Aborted.\n\n"
                             "Verifying formula 3 at line 4\n -- Formula is satisfied.\n"),
                  std::string::npos)
            << r.out;
    }

    // x is held in A by the invariant on line 3 and leaves for C from 2; B needs x >= 3. Random runs
    // answer the forms a delay follows to their limit.
    const char* symbolic = "E<> P.B\nA[] (P.A imply x <= 3)\nsup{P.A}: x\n";
    const char* random = "Pr[<=10](<> P.B)\nPr[<=10](<> P.C)\n";
    const std::pair<const char*, bool> invariants[] = {{"x <= 2.5", true}, {"x < 2.5", true},
                                                       {"x <= 2.5 && y <= 10", true}, {"2.5 >= x", false},
                                                       {"2.5 > x", false}, {"x - y <= 2.5", false}};
    for (const auto& [invariant, runs] : invariants) {
        SCOPED_TRACE(invariant);
        file("m.xta", std::string("clock x, y;\nprocess P() {\n  state A { ") + invariant +
                          " }, B, C { x <= 100 };\n  init A;\n"
                          "  trans A -> B { guard x >= 3; },\n        A -> C { guard x >= 2; };\n}\nsystem P;\n");
        file("m.q", std::string(symbolic) + (runs ? random : ""));
        const RunResult r = runEnding({"-q", "-s", "-r", "1", "-E", "0.3", "m.xta", "m.q"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "m.xta:3: " + refused + "m.xta:3: " + refused + "m.xta:3: " + refused);
        for (const int line : {1, 2, 3}) {
            const std::string verifying = "Verifying formula " + std::to_string(line) + " at line " + std::to_string(line);
            EXPECT_NE(r.out.find(verifying + "\n -- Aborted.\n"), std::string::npos) << r.out;
        }
        if (runs) {
            EXPECT_EQ(estimates(r.out), (std::vector<std::pair<double, double>>{{0, 0.161098}, {0.838902, 1}}))
                << r.out;
        }
    }
    // A limit from a floating-point constant is refused for the constant, as before, whole or not.
    for (const char* value : {"2.5", "3.0"}) {
        SCOPED_TRACE(value);
        file("m.xta", std::string("clock x;\nconst double L = ") + value +
                          ";\nprocess P() { state A { x <= L }, B; init A; trans A -> B { guard x >= 2; }; }\n"
                          "system P;\n");
        file("m.q", "E<> P.B\n");
        const RunResult r = runEnding({"-q", "-s", "m.xta", "m.q"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "m.xta:3: [error] Floating-point values are supported only in SMC.\n");
    }
    const RunResult fixture = runEnding(modelArguments("nonwhole_limit.xta", std::string(symbolic) + random,
                                                   {"-r", "1", "-E", "0.3"}));
    EXPECT_EQ(fixture.err, "m.xta:5: " + refused + "m.xta:5: " + refused + "m.xta:5: " + refused);
    EXPECT_EQ(estimates(fixture.out), (std::vector<std::pair<double, double>>{{0, 0.161098}, {0.838902, 1}}));
}

// A whole number written with floating-point literals among the terms of a clock constraint of the
// model (a literal beside the clock, a sum, product or quotient of literals) is the integer it
// equals, in guards and invariants alike: each model gives what its twin written with integers
// gives, in symbolic and in statistical queries. One beyond the clock limits is refused as out of
// range at its constraint, as the integer is. The reproducers: the invariant x - 1.0 <= 2 aborted
// every symbolic query as reading the clock as a number, and the guards x - 1.0 >= 2 and
// x >= 1.0 + 2 ended the run with an exception and no position.
TEST_F(ClockBoundsRun, WholeNumbersWrittenWithFloatingPointTermsAreIntegerLimitsOfTheModel)
{
    struct Case
    {
        const char* name;
        std::string written;
        std::string twin;
    };
    // P in A under the invariant (line 3), to B by the guard (line 4).
    auto model = [](const std::string& invariant, const std::string& guard) {
        return "clock x, y;\nint h;\nprocess P() { state A { " + invariant + " }, B; init A;\n"
               "  trans A -> B { guard " + guard + "; assign h = 1; }; }\nsystem P;\n";
    };
    const Case cases[] = {
        {"invariant, a literal subtracted", model("x - 1.0 <= 4", "x >= 2"), model("x - 1 <= 4", "x >= 2")},
        {"invariant, a literal added", model("x + 1.0 <= 6", "x >= 2"), model("x + 1 <= 6", "x >= 2")},
        {"invariant, the literal first", model("1.0 + x <= 6", "x >= 2"), model("1 + x <= 6", "x >= 2")},
        {"invariant, a sum of literals", model("x <= 1.0 + 4", "x >= 2"), model("x <= 1 + 4", "x >= 2")},
        {"invariant, a product", model("x <= 2.5 * 2", "x >= 2"), model("x <= 5", "x >= 2")},
        {"invariant, a strict quotient", model("x < 12.0 / 2", "x >= 2"), model("x < 6", "x >= 2")},
        {"invariant, a difference of clocks", model("x - y <= 1.0 * 0 && x <= 5", "x >= 2"),
         model("x - y <= 0 && x <= 5", "x >= 2")},
        {"guard, a literal subtracted", model("x <= 5", "x - 1.0 >= 1"), model("x <= 5", "x - 1 >= 1")},
        {"guard, a sum of literals", model("x <= 5", "x >= 1.0 + 1"), model("x <= 5", "x >= 1 + 1")},
        {"guard, strict, a sum of non-whole literals", model("x <= 5", "x > 1.5 + 0.5"), model("x <= 5", "x > 2")},
        {"guard, reversed", model("x <= 5", "2.0 * 1 <= x"), model("x <= 5", "2 <= x")},
        {"guard, upper bound in a conjunction", model("x <= 3", "x >= 2 && x - 1.0 < 3"),
         model("x <= 3", "x >= 2 && x - 1 < 3")},
        {"guard, a difference of clocks", model("x <= 5", "x - y >= 1.0 - 1 && x >= 2"),
         model("x <= 5", "x - y >= 1 - 1 && x >= 2")},
        {"guard, equality", model("x <= 3", "x == 1.5 * 2"), model("x <= 3", "x == 3")},
        {"guard, numbers that are not whole on both sides", model("x <= 5", "x - 0.5 >= 1.5"),
         model("x <= 5", "x >= 2")},
        {"invariant, numbers that are not whole on one side", model("x + 0.25 + 0.75 <= 6", "x >= 2"),
         model("x <= 5", "x >= 2")},
        // Beyond the clock limits: refused at the constraint, the model with it.
        {"guard, the first integer past the limit", model("x <= 5", "x < 1073741823.0"),
         model("x <= 5", "x < 1073741823")},
        {"guard, just within the limit", model("x <= 5", "x < 1073741822.0"), model("x <= 5", "x < 1073741822")},
        {"invariant, beyond the integers", model("x <= 3e9", "x >= 2"), model("x <= 1073741823", "x >= 2")},
        {"guard, beyond the negative integers", model("x <= 5", "x >= -3e9"), model("x <= 5", "x >= -1073741823")},
        {"guard, a difference beyond the integers", model("x <= 5", "x - y < 5e9"),
         model("x <= 5", "x - y < 1073741823")},
    };
    const char* queries = "E<> h == 1\nA[] h == 0\nE<> P.A && x > 4\nsup{P.A}: x\nPr[<=10](<> h == 1)\n"
                          "E[<=10; 20](max: x)\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file("m.q", queries);
        file("m.xta", c.written);
        const RunResult written = runEnding({"-q", "-s", "-r", "1", "m.xta", "m.q"});
        file("m.xta", c.twin);
        const RunResult twin = runEnding({"-q", "-s", "-r", "1", "m.xta", "m.q"});
        EXPECT_EQ(written.status, twin.status) << written.err;
        EXPECT_EQ(written.out, twin.out);
        EXPECT_EQ(written.err, twin.err);
        // The twins: every query answered, or the model refused at its constraint.
        const bool beyond = twin.err.find("Out of range clock constraint.") != std::string::npos;
        EXPECT_EQ(twin.status, beyond ? 1 : 0) << twin.err;
        if (beyond) {
            EXPECT_EQ(twin.out, "");
            const std::regex outOfRange("m\\.xta:[34]: \\[error\\] Out of range clock constraint\\.\n");
            EXPECT_TRUE(std::regex_match(twin.err, outOfRange)) << twin.err;
        } else {
            EXPECT_EQ(twin.err, "");
            const auto found = estimates(twin.out);
            ASSERT_EQ(found.size(), 1u) << twin.out;
            EXPECT_GE(found[0].first, always.first) << twin.out;
        }
    }

    // The fixtures of the reproducers: x is held in A up to 3, and leaves it for B at 3.
    const char* symbolic = "E<> P.B\nA[] (P.A imply x <= 3)\nsup{P.A}: x\n";
    const RunResult twin = runEnding(modelArguments("sum_literal_twin.xta", symbolic));
    EXPECT_EQ(twin.status, 0) << twin.err;
    EXPECT_EQ(twin.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n"
                        "\nVerifying formula 2 at line 2\n -- Formula is satisfied.\n"
                        "\nVerifying formula 3 at line 3\n -- Formula is satisfied.\nsup{P.A}:\nx <= 3\n");
    for (const char* fixture : {"sum_literal_inv.xta", "sum_literal_guard.xta", "sum_literal_guard2.xta"}) {
        SCOPED_TRACE(fixture);
        const RunResult r = runEnding(modelArguments(fixture, symbolic));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, twin.out);
        EXPECT_EQ(r.err, "");
    }
}

// A clock bound of a query that is a whole number computed from floating-point literals (a sum,
// product or quotient of them, beside the clock or as the whole bound) is the integer it equals:
// each query gives what its twin written with integers gives. One beyond the clock limits is out of
// range, as the integer is, at its query's line, and that query alone is aborted. One that is not
// whole is still refused as reading the clock as a number. The reproducers: bounds such as
// x <= 5.0 * 2 were refused as reading the clock as a number, and so were x < 1073741823.0 and
// x < 3e9, where x < 1073741823 is out of range.
TEST_F(ClockBoundsRun, WholeNumbersComputedFromFloatingPointLiteralsAreIntegerBoundsOfQueries)
{
    const std::pair<const char*, const char*> cases[] = {
        {"E<> P.B && x <= 5.0 * 2", "E<> P.B && x <= 10"},
        {"E<> P.B && x < 25.0 / 1", "E<> P.B && x < 25"},
        {"E<> P.B && x < 2.5 + 2.5", "E<> P.B && x < 5"},
        {"E<> P.B && x < 50.0 / 2", "E<> P.B && x < 25"},
        {"E<> P.B && x >= 0.5 * 60", "E<> P.B && x >= 30"},
        {"E<> P.B && 12.5 * 2 > x", "E<> P.B && 25 > x"},
        {"A[] (P.A imply x <= 30.0 * 1)", "A[] (P.A imply x <= 30)"},
        {"A[] (P.A imply x - 1.0 * 2 <= 28)", "A[] (P.A imply x - 2 <= 28)"},
        {"E<> P.B && x - 1.0 < 1073741822", "E<> P.B && x - 1 < 1073741822"},
        {"E<> P.B && x < 1073741822.0", "E<> P.B && x < 1073741822"},
        {"E<> P.B && x < 5e8 + 5e8", "E<> P.B && x < 1000000000"},
        {"sup{P.A && x <= 14.0 * 2}: x", "sup{P.A && x <= 28}: x"},
        {"E<> P.B && x - 2.5 < 22.5", "E<> P.B && x < 25"},
        {"A[] (P.A imply 0.5 + x <= 30.5)", "A[] (P.A imply x <= 30)"},
        // Out of range.
        {"E<> P.B && x < 1073741823.0", "E<> P.B && x < 1073741823"},
        {"E<> P.B && x < 3e9", "E<> P.B && x < 1073741823"},
        {"E<> P.B && x > -3e9", "E<> P.B && x > -1073741823"},
        {"E<> P.B && x < 1e9 * 2", "E<> P.B && x < 1073741823"},
        {"E<> P.B && x < 1e300", "E<> P.B && x < 1073741823"},
        {"E<> P.B && x - 1.0 < 1073741823.0", "E<> P.B && x - 1 < 1073741823"},
    };
    for (const auto& [written, twin] : cases) {
        SCOPED_TRACE(written);
        // The bound on line 2, between two queries that are answered.
        const std::string around = "E<> P.B\n";
        const RunResult w = runEnding(modelArguments("double_query.xta", around + written + "\n" + around));
        const RunResult t = runEnding(modelArguments("double_query.xta", around + twin + "\n" + around));
        EXPECT_EQ(w.status, t.status) << w.err;
        EXPECT_EQ(w.out, t.out);
        EXPECT_EQ(w.err, t.err);
        EXPECT_NE(t.out.find("Verifying formula 3 at line 3\n -- Formula is satisfied.\n"), std::string::npos) << t.out;
        EXPECT_TRUE(t.err == "" || t.err == "m.q:2: [error] Out of range clock constraint.\n") << t.err;
    }
    for (const char* query : {"E<> P.B && x < 2.5 + 2.6", "E<> P.B && x <= 5.0 / 2", "E<> P.B && x < 1.5 * 2 + 0.5",
                              "E<> P.B && x - 0.1 - 0.2 < 24.7"}) {
        SCOPED_TRACE(query);
        const RunResult r = runEnding(modelArguments("double_query.xta", std::string("E<> P.B\n") + query + "\n"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "m.q:2: [error] The value of clock 'x' is read as a number, which symbolic checks do not support.\n");
    }

    // The fixtures of the reproducers. P is in B while x runs from 10 to 50: the computed bounds
    // answer as their integer twins, S S N S.
    const RunResult computed = runEnding(modelArguments("computed_bound.xta",
                                                    "E<> P.B && x <= 5.0 * 2\nE<> P.B && x < 25.0 / 1\n"
                                                    "E<> P.B && x < 2.5 + 2.5\nA<> x <= 5.0 * 2\n"
                                                    "E<> P.B && x <= 10\nE<> P.B && x < 25\nE<> P.B && x < 5\n"
                                                    "A<> x <= 10\n"));
    EXPECT_EQ(computed.status, 0) << computed.err;
    EXPECT_EQ(computed.err, "");
    const std::regex verdict(R"( -- Formula is (NOT )?satisfied\.)");
    std::string verdicts;
    for (auto m = std::sregex_iterator(computed.out.begin(), computed.out.end(), verdict); m != std::sregex_iterator();
         ++m) {
        verdicts += (*m)[1].matched ? 'N' : 'S';
    }
    EXPECT_EQ(verdicts, "SSNSSSNS") << computed.out;
    // Bounds past the clock limits, written as doubles and as the integer: each refused at its line.
    const RunResult big = runEnding(modelArguments(
        "big_bound.xta", "E<> P.B && x < 1073741823.0\nE<> P.B && x < 1073741823\nE<> P.B && x < 3e9\nE<> P.B\n"));
    EXPECT_EQ(big.status, 1);
    EXPECT_EQ(big.err, "m.q:1: [error] Out of range clock constraint.\nm.q:2: [error] Out of range clock constraint.\n"
                       "m.q:3: [error] Out of range clock constraint.\n");
    EXPECT_NE(big.out.find("Verifying formula 3 at line 3\n -- Aborted.\n\n"
                           "Verifying formula 4 at line 4\n -- Formula is satisfied.\n"),
              std::string::npos)
        << big.out;
}
