// Whole runs that verify queries: verdicts, results, summaries, traces and the errors of queries.

#include <algorithm>
#include <climits>
#include <csignal>
#include <regex>

#include "program_runner.h"

namespace {

class VerificationRun : public ProgramTest
{};

// The three queries of vc_gate: b is reached, x passes 5 in b, c is never reached.
const std::string gateVerdicts = "\nVerifying formula 1 at line 1\n"
                                 " -- Formula is satisfied.\n"
                                 "\nVerifying formula 2 at line 2\n"
                                 " -- Formula is NOT satisfied.\n"
                                 "\nVerifying formula 3 at line 3\n"
                                 " -- Formula is NOT satisfied.\n";

} // namespace

TEST_F(VerificationRun, SymbolicQueriesGetTheirVerdicts)
{
    fixture("vc_gate.xta", "m.xta");
    fixture("vc_gate.q", "q.q");
    RunResult r = run({"-q", "-s", "m.xta", "q.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, gateVerdicts);
    EXPECT_EQ(r.err, "");

    // The queries stored in an XML model are announced by their text.
    fixture("vc_gate.xml", "m.xml");
    r = run({"-q", "-s", "m.xml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nVerifying formula 1: E<> P.b\n"
                     " -- Formula is satisfied.\n"
                     "\nVerifying formula 2: A[] x<=5\n"
                     " -- Formula is NOT satisfied.\n"
                     "\nVerifying formula 3: E<> P.c\n"
                     " -- Formula is NOT satisfied.\n");
    EXPECT_EQ(r.err, "");

    // With the progress indicator on, every status line first erases the progress line.
    r = run({"-q", "m.xta", "q.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::regex_replace(gateVerdicts, std::regex("(\nVerifying| -- Formula)"), "\r\33[2K$1"));
}

TEST_F(VerificationRun, ApproximationsQualifyTheirVerdicts)
{
    fixture("vc_gate.xta", "m.xta");
    fixture("vc_gate.q", "q.q");
    file("holds.q", "A[] P.a imply x <= 5\n");
    struct Case
    {
        std::vector<std::string> args;
        std::vector<std::string> verdicts;
    };
    const Case cases[] = {
        // Bit-state hashing may miss states: what it does not find may exist.
        {{"-Z", "m.xta", "q.q"}, {"is satisfied", "is NOT satisfied", "MAY NOT be satisfied"}},
        {{"-Z", "m.xta", "holds.q"}, {"MAY be satisfied"}},
        // The convex hull may add states: what it finds may not exist, unless a trace confirms it.
        {{"-A", "m.xta", "q.q"}, {"MAY be satisfied", "MAY NOT be satisfied", "is NOT satisfied"}},
        {{"-A", "m.xta", "holds.q"}, {"is satisfied"}},
        // The other representations and search orders agree with the default.
        {{"-C", "m.xta", "q.q"}, {"is satisfied", "is NOT satisfied", "is NOT satisfied"}},
        {{"-d", "m.xta", "q.q"}, {"is satisfied", "is NOT satisfied", "is NOT satisfied"}},
        {{"-o", "2", "m.xta", "q.q"}, {"is satisfied", "is NOT satisfied", "is NOT satisfied"}},
        {{"-S", "0", "m.xta", "q.q"}, {"is satisfied", "is NOT satisfied", "is NOT satisfied"}},
        {{"-S", "2", "m.xta", "q.q"}, {"is satisfied", "is NOT satisfied", "is NOT satisfied"}},
        {{"-n", "1", "m.xta", "q.q"}, {"is satisfied", "is NOT satisfied", "is NOT satisfied"}},
        {{"-n", "2", "m.xta", "q.q"}, {"is satisfied", "is NOT satisfied", "is NOT satisfied"}},
        {{"-n", "3", "m.xta", "q.q"}, {"is satisfied", "is NOT satisfied", "is NOT satisfied"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-q", "-s"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        std::string expected;
        for (size_t i = 0; i < c.verdicts.size(); ++i) {
            expected += "\nVerifying formula " + std::to_string(i + 1) + " at line " + std::to_string(i + 1) +
                        "\n -- Formula " + c.verdicts[i] + ".\n";
        }
        EXPECT_EQ(r.status, 0) << c.args[0] << " " << c.args.back() << ": " << r.err;
        EXPECT_EQ(r.out, expected) << c.args[0] << " " << c.args.back();
    }
}

TEST_F(VerificationRun, SupremaAndInfimaAreReportedAsBounds)
{
    fixture("vc_gate.xta", "m.xta");
    file("n.xta", "int[0,3] n;\n"
                  "process P() { state a; init a; trans a -> a { guard n < 3; assign n = n + 1; }; }\n"
                  "system P;\n");
    file("x.q", "sup: x\n"
                "sup{P.a}: x\n"
                "inf{P.b}: x\n"
                "inf: x\n");
    RunResult r = run({"-q", "-s", "m.xta", "x.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\nsup{true}:\nx < inf\n"
                     "\nVerifying formula 2 at line 2\n -- Formula is satisfied.\nsup{P.a}:\nx <= 5\n"
                     "\nVerifying formula 3 at line 3\n -- Formula is satisfied.\ninf{P.b}:\nx >= 3\n"
                     "\nVerifying formula 4 at line 4\n -- Formula is satisfied.\ninf{true}:\nx >= 0\n");

    // Integer expressions: the largest and smallest values reached, several at once.
    file("n.q", "sup{n < 3}: n, 2 * n\n"
                "inf{n > 1}: n\n");
    r = run({"-q", "-s", "n.xta", "n.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\nsup{n < 3}:\nn <= 2\n2 * n <= 4\n"
                     "\nVerifying formula 2 at line 2\n -- Formula is satisfied.\ninf{n > 1}:\nn >= 2\n");
}

// A clock that no constraint compares keeps its exact values; in a loop that never resets it every
// round makes a new zone. The infimum is known at once where it is the least a clock can have, so
// that search ends; the supremum's never does (the run is stopped after a second here).
TEST_F(VerificationRun, AnInfimumOfAClockThatGrowsForEverEndsWhereItCanGoNoLower)
{
    fixture("clock_grows_in_loop.xta", "m.xta");
    file("inf.q", "inf: x\n");
    bool finished = false;
    RunResult r = runWithin({"-q", "-s", "m.xta", "inf.q"}, {}, finished, 20000);
    ASSERT_TRUE(finished);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\ninf{true}:\nx >= 0\n");
    for (const char* query : {"sup: x\n", "inf{y >= 1}: x\n"}) {
        file("open.q", query);
        runWithin({"-q", "-s", "m.xta", "open.q"}, {}, finished, 1000);
        EXPECT_FALSE(finished) << query;
    }
}

TEST_F(VerificationRun, SummaryReportsStatesTimeAndMemory)
{
    fixture("vc_gate.xta", "m.xta");
    file("q.q", "E<> P.c\n");
    const RunResult r = run({"-q", "-s", "-u", "m.xta", "q.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::regex summary("\nVerifying formula 1 at line 1\n"
                             " -- Formula is NOT satisfied.\n"
                             " -- States stored : 2 states\n"
                             " -- States explored : 2 states\n"
                             " -- CPU user time used : [0-9.e+]+ ms\n"
                             " -- Virtual memory used : [1-9][0-9]* KiB\n"
                             " -- Resident memory used : [1-9][0-9]* KiB\n");
    EXPECT_TRUE(std::regex_match(r.out, summary)) << r.out;
}

// Interchangeable processes are searched once per arrangement, unless a trace is wanted (its
// states must be the model's own) or the reduction is switched off.
TEST_F(VerificationRun, SymmetryReducesTheSearchOnlyWithoutTraces)
{
    fixture("successor_symmetry.xta", "m.xta");
    file("q.q", "A[] not deadlock\n");
    const std::regex stored(" -- States stored : ([0-9]+) states");
    auto storedCount = [&](const RunResult& r) {
        std::smatch m;
        EXPECT_TRUE(std::regex_search(r.out, m, stored)) << r.out;
        return m.size() > 1 ? std::stoi(m[1]) : -1;
    };
    const int reduced = storedCount(run({"-q", "-s", "-u", "m.xta", "q.q"}));
    const int full = storedCount(run({"-q", "-s", "-u", "m.xta", "q.q"}, {"MIRVEK_DISABLE_SYMMETRY=1"}));
    EXPECT_LT(reduced, full);
    EXPECT_EQ(storedCount(run({"-q", "-s", "-u", "-t0", "m.xta", "q.q"})), full);
}

// With -T a second query on the same options answers from the states the first one stored.
TEST_F(VerificationRun, ReuseAnswersFromTheStoredStateSpace)
{
    fixture("vc_gate.xta", "m.xta");
    file("q.q", "E<> P.b\nE<> P.b\n");
    const std::regex explored(" -- States explored : ([0-9]+) states");
    auto exploredCounts = [&](const std::string& out) {
        std::vector<std::string> counts;
        for (std::sregex_iterator it(out.begin(), out.end(), explored), end; it != end; ++it) {
            counts.push_back((*it)[1]);
        }
        return counts;
    };
    RunResult r = run({"-q", "-s", "-u", "-T", "m.xta", "q.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(exploredCounts(r.out), (std::vector<std::string>{"1", "0"})) << r.out;
    r = run({"-q", "-s", "-u", "m.xta", "q.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(exploredCounts(r.out), (std::vector<std::string>{"1", "1"})) << r.out;
}

TEST_F(VerificationRun, QueryErrorsArePrintedAgainstTheQueryFile)
{
    fixture("vc_gate.xta", "m.xta");
    fixture("vc_channels.xta", "c.xta");
    fixture("vc_priorities.xta", "p.xta");
    struct Case
    {
        const char* model;
        const char* queries;
        const char* err;
    };
    const Case cases[] = {
        {"c.xta", "E<> R.got\nPr[<=10](<> R.got) >= 0.5\n", "q.q:2: [error] All channels must be broadcast.\n"},
        {"p.xta", "Pr[<=10](<> S.sent) >= 0.5\n", "q.q:1: [error] Priorities are not supported.\n"},
        {"m.xta", "E<> P.b\nPmax P.b\n", "q.q:2: [error] Invalid property type.\n"},
        {"m.xta", "deadlock --> P.b\n", "q.q:1: [error] Cannot handle this deadlock predicate.\n"},
        {"p.xta", "E<>* S.sent\n",
         "q.q:1: [error] Cannot handle this formula for models with priorities or guarded broadcast receivers.\n"},
        {"m.xta", "E<> P.d\n", "q.q:1: [error] P has no member named d.\nq.q:1: [error] Type error.\n"},
    };
    for (const Case& c : cases) {
        file("q.q", c.queries);
        const RunResult r = run({"-q", "-s", c.model, "q.q"});
        EXPECT_EQ(r.status, 1) << c.queries;
        // No query runs once one has an error.
        EXPECT_EQ(r.out, "") << c.queries;
        EXPECT_EQ(r.err, c.err) << c.queries;
    }
}

TEST_F(VerificationRun, PreparationErrorsEndTheRun)
{
    fixture("vc_gate.xta", "m.xta");
    file("q.q", "E<> P.b\nPr[<=0](<> P.b) >= 0.5\n");
    RunResult r = run({"-q", "-s", "m.xta", "q.q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n");
    EXPECT_EQ(r.err, "EXCEPTION: Invalid bound value.\n");

    // An optimal search order needs a criterion, and the model is prepared before any query.
    r = run({"-q", "-s", "-o", "3", "m.xta", "q.q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "EXCEPTION: Cannot use search order based on an optimality criterion without an optimality criterion.\n");

    // A model that the symbolic checks cannot handle still answers statistical queries.
    fixture("vc_urgent_guard.xta", "u.xta");
    file("u.q", "Pr[<=10](<> P.b) >= 0.5\nE<> P.b\nE<> P.a\n");
    r = run({"-q", "-s", "-r", "1", "u.xta", "u.q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.starts_with("\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n")) << r.out;
    EXPECT_EQ(r.out.find("formula 2"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "EXCEPTION: Clock guards are not allowed on urgent edges.\n");
}

// A query whose check fails to evaluate the model is aborted; the later ones still run, and the
// run ends with the error and status 1.
TEST_F(VerificationRun, EvaluationErrorsAbortOnlyTheirQuery)
{
    fixture("vc_overflow.xta", "n.xta");
    file("q.q", "E<> n == 3\nA[] n <= 3\nE<> P.a\n");
    const RunResult r = run({"-q", "-s", "n.xta", "q.q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n"
                     "\nVerifying formula 2 at line 2\n -- Aborted.\n"
                     "\nVerifying formula 3 at line 3\n -- Formula is satisfied.\n");
    EXPECT_EQ(r.err, "n.xta:7: [error] Assignment of value '4' to variable 'n' is out of range.\n");

    // An error in a query's own expression is shown in the query file; with -T too, and the
    // reports keep the order of the queries.
    fixture("vc_gate.xta", "m.xta");
    file("q.q", "E<> P.b\nPr[<=10/0](<> P.b) >= 0.5\nE<> P.c\n");
    for (const char* reuse : {"-s", "-T"}) {
        const RunResult each = run({"-q", "-s", reuse, "m.xta", "q.q"});
        EXPECT_EQ(each.status, 1) << reuse;
        EXPECT_EQ(each.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n"
                         "\nVerifying formula 2 at line 2\n -- Aborted.\n"
                         "\nVerifying formula 3 at line 3\n -- Formula is NOT satisfied.\n")
            << reuse;
        EXPECT_EQ(each.err, "q.q:2: [error] Division by zero.\n") << reuse;
    }
}

// An operation on floating-point constants that the compiler folds and that fails (a division by
// zero, the logarithm of 0) is reported where it is written: at its query's line, or at its line
// of the model, never at the first line of the model. The reproducer: 1.0 / 0.0 in the first query
// was reported at line 1 of the model, where 1.0 / 0 in the second was reported at its query.
TEST_F(VerificationRun, FailedFoldsOfFloatingPointConstantsAreReportedWhereTheyAreWritten)
{
    fixture("vc_double_div_zero.xta", "m.xta");
    file("q.q", "E<> x < 1.0 / 0.0\nE<> x < 1.0 / 0\n");
    RunResult r = run({"-q", "-s", "m.xta", "q.q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Aborted.\n\nVerifying formula 2 at line 2\n -- Aborted.\n");
    EXPECT_EQ(r.err, "q.q:1: [error] Division by zero.\nq.q:2: [error] Division by zero.\n");

    // Each query on line 2, between two that are answered. A logarithm's message is matched by its
    // subject, whichever wording it takes.
    const char* const logarithm = "(ln|[Ll]og) of non-positive[^\n]*";
    const std::pair<const char*, const char*> queries[] = {
        {"E<> x < 1.0 / 0.0", "Division by zero\\."},
        {"E<> x < ln(0.0)", logarithm},
        {"Pr[<=10](<> x < 1.0 / 0.0)", "Division by zero\\."},
        {"Pr[<=10](<> x < 2.0 / (1.0 - 1.0))", "Division by zero\\."},
        {"Pr[<=10](<> x < 1.0 / 0.0 + 1)", "Division by zero\\."},
        {"Pr[<=10](<> x < ln(0.0) + 1)", logarithm},
        {"Pr[<=10](<> x < log(0.0))", logarithm},
        {"E[<=10; 10](max: 1.0 / 0.0)", "Division by zero\\."},
    };
    for (const auto& [query, message] : queries) {
        SCOPED_TRACE(query);
        file("q.q", std::string("E<> P.B\n") + query + "\nE<> P.B\n");
        r = run({"-q", "-s", "-r", "1", "m.xta", "q.q"});
        EXPECT_EQ(r.status, 1);
        const std::regex error(std::string("q\\.q:2: \\[error\\] ") + message + "\n");
        EXPECT_TRUE(std::regex_match(r.err, error)) << r.err;
        EXPECT_NE(r.out.find("Verifying formula 2 at line 2\n -- Aborted.\n\n"
                             "Verifying formula 3 at line 3\n -- Formula is satisfied.\n"),
                  std::string::npos)
            << r.out;
    }

    // In the model: a declaration, a constant, an update and an invariant on line 4.
    const std::pair<const char*, const char*> declarations[] = {
        {"double d = 1.0 / 0.0;", "Division by zero\\."},
        {"const double d = 1.0 / 0.0;", "Division by zero\\."},
        {"double d = 2.0 / (1.0 - 1.0);", "Division by zero\\."},
        {"double d = ln(0.0);", logarithm},
        {"double d; process Q() { state A; init A; trans A -> A { guard d < 2.0; assign d = 1.0 / 0.0; }; }",
         "Division by zero\\."},
        {"process Q() { clock c; state A { c * 1.0 <= ln(0.0) }; init A; }", logarithm},
    };
    for (const auto& [declaration, message] : declarations) {
        SCOPED_TRACE(declaration);
        const std::string system = std::string(declaration).find("Q()") != std::string::npos ? "P, Q" : "P";
        file("d.xta", std::string("clock x;\nint i;\n\n") + declaration +
                          "\nprocess P() { state A { x <= 5 }, B; init A; trans A -> B { guard x >= 1; }; }\n"
                          "system " + system + ";\n");
        file("q.q", "Pr[<=10](<> P.B)\n");
        r = run({"-q", "-s", "-r", "1", "d.xta", "q.q"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        const std::regex error(std::string("d\\.xta:4: \\[error\\] ") + message + "\n");
        EXPECT_TRUE(std::regex_match(r.err, error)) << r.err;
    }
}

// Statistical properties run among symbolic ones: every property type has its checker.
TEST_F(VerificationRun, StatisticalPropertiesRunAmongSymbolicOnes)
{
    fixture("vc_gate.xta", "m.xta");
    file("q.q", "E<> P.b\nE[<=10; 10](max: 7)\nE<> P.c\n");
    const RunResult r = run({"-q", "-s", "m.xta", "q.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n"
                     "\nVerifying formula 2 at line 2\n -- Formula is satisfied.\n"
                     "(10 runs) E(max) = 7\nValues in [7,7] mean=7 steps=1: 10\n"
                     "\nVerifying formula 3 at line 3\n -- Formula is NOT satisfied.\n");
}

// Liveness, leads-to and robust properties; a liveness counterexample is shown symbolically.
TEST_F(VerificationRun, LivenessLeadsToAndRobustProperties)
{
    fixture("vc_gate.xta", "m.xta");
    file("q.q", "A<> P.b\nE[] P.a\nP.a --> P.b\nP.a --> P.c\nE<>* P.b\nA[]* x <= 5\n");
    RunResult r = run({"-q", "-s", "m.xta", "q.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n"
                     "\nVerifying formula 2 at line 2\n -- Formula is NOT satisfied.\n"
                     "\nVerifying formula 3 at line 3\n -- Formula is satisfied.\n"
                     "\nVerifying formula 4 at line 4\n -- Formula is NOT satisfied.\n"
                     "\nVerifying formula 5 at line 5\n -- Formula is satisfied.\n"
                     "\nVerifying formula 6 at line 6\n -- Formula is NOT satisfied.\n");

    file("c.q", "A<> P.c\n");
    r = run({"-q", "-s", "-t0", "m.xta", "c.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is NOT satisfied.\nShowing counter example.\n");
    EXPECT_EQ(r.err, "\nState\n\n( P.a )\nx<=5 \n"
                     "\nTransitions:\n  P.a->P.b { x >= 3, tau, 1 }\n"
                     "\nState\n\n( P.b )\nx>=3 \n");
}

TEST_F(VerificationRun, CompileOnlyWithTheMachineDebugSwitchEndsCleanly)
{
    fixture("vc_gate.xta", "m.xta");
    fixture("vc_gate.q", "m.q");
    const RunResult r = run({"-q", "-s", "m.xta"}, {"MIRVEK_COMPILE_ONLY=1", "MIRVEK_DEBUG_VM=1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Verifying"), std::string::npos) << r.out;
}

// A plain run starts no MPI at all; under a launcher only the first process prints.
TEST_F(VerificationRun, UnderAnMpiLauncherTheVerdictsArePrintedOnce)
{
    if (std::system("command -v mpirun >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no mpirun";
    }
    fixture("vc_gate.xta", "m.xta");
    fixture("vc_gate.q", "q.q");
    launcher = {"mpirun", "--allow-run-as-root", "--oversubscribe", "-np", "2"};
    const RunResult r = run({"-q", "-s", "m.xta", "q.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, gateVerdicts);
}

TEST_F(VerificationRun, TracesAreShownOrWritten)
{
    fixture("vc_gate.xta", "m.xta");
    fixture("vc_gate.q", "q.q");
    file("b.q", "E<> P.b\n");
    // A concrete run: the delays and the clock values after each of them and each transition.
    RunResult r = run({"-q", "-s", "-t0", "m.xta", "b.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\nShowing example trace.\n");
    EXPECT_EQ(r.err, "\nState:\n( P.a )\nx=0 \n"
                     "\nDelay: 3\n"
                     "\nState:\n( P.a )\nx=3 \n"
                     "\nTransitions:\n  P.a->P.b { x >= 3, tau, 1 }\n"
                     "\nState:\n( P.b )\nx=3 \n");

    // Symbolically: the zones of the states.
    r = run({"-q", "-s", "-t0", "-y", "m.xta", "b.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "\nState\n\n( P.a )\nx<=5 \n"
                     "\nTransitions:\n  P.a->P.b { x >= 3, tau, 1 }\n"
                     "\nState\n\n( P.b )\nx>=3 \n");

    // An invariance query that fails shows a counterexample; an unreachable goal has no trace.
    r = run({"-q", "-s", "-t0", "m.xta", "q.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\nShowing example trace.\n"
                     "\nVerifying formula 2 at line 2\n -- Formula is NOT satisfied.\nShowing counter example.\n"
                     "\nVerifying formula 3 at line 3\n -- Formula is NOT satisfied.\n");
    EXPECT_TRUE(r.err.ends_with("\nDelay: 3\n\nState:\n( P.b )\nx=6 \n")) << r.err;

    // A convex hull whose goal a trace confirms is sure of it.
    r = run({"-q", "-s", "-A", "-t0", "m.xta", "b.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n")) << r.out;

    // Trace files, one per query with a trace.
    r = run({"-q", "-s", "-t0", "-f", "pre", "m.xta", "q.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Writing example trace to pre-1.xtr\nWriting counter example to pre-2.xtr\n");
    EXPECT_TRUE(fs::exists(dir / "pre-1.xtr"));
    EXPECT_TRUE(fs::exists(dir / "pre-2.xtr"));
    EXPECT_FALSE(fs::exists(dir / "pre-3.xtr"));
    EXPECT_TRUE(slurp(dir / "pre-1.xtr").ends_with(".\n.\n")) << slurp(dir / "pre-1.xtr");

    // A prefix of 255 characters (here in folders of 50) still gets its whole suffix: the trace
    // goes to the file the message names.
    std::string longPrefix;
    while (longPrefix.size() + 51 <= 255) {
        longPrefix += std::string(50, 'd') + "/";
        fs::create_directory(dir / longPrefix);
    }
    longPrefix += std::string(255 - longPrefix.size(), 'p');
    r = run({"-q", "-s", "-t0", "-f", longPrefix, "m.xta", "q.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Writing example trace to " + longPrefix + "-1.xtr\nWriting counter example to " + longPrefix +
                         "-2.xtr\n");
    EXPECT_TRUE(slurp(dir / (longPrefix + "-2.xtr")).ends_with(".\n.\n"));

    // A longer prefix is not cut either (here in a folder of 200 characters): the files take the
    // very names asked for, or, where the file system cannot take such a name, nothing is written
    // and the run says why and fails.
    struct LongPrefix
    {
        const char* name;
        size_t length;  // of the name in the folder
        bool written;
    };
    const LongPrefix longPrefixes[] = {
        {"a name of 99", 99, true},
        {"the longest name a file may have with its suffix", NAME_MAX - 6, true},
        {"a name one character too long", NAME_MAX - 5, false},
    };
    const std::string deep(200, 'f');
    for (const LongPrefix& c : longPrefixes) {
        fs::remove_all(dir / deep);
        fs::create_directory(dir / deep);
        const std::string name(c.length, 'e');
        const std::string prefix = deep + "/" + name;
        r = run({"-q", "-s", "-t0", "-f", prefix, "m.xta", "q.q"});
        const std::string first = prefix + "-1.xtr";
        const std::string second = prefix + "-2.xtr";
        std::vector<std::string> made;
        for (const auto& entry : fs::directory_iterator(dir / deep)) {
            made.push_back(entry.path().filename().string());
        }
        std::sort(made.begin(), made.end());
        if (c.written) {
            EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
            EXPECT_EQ(r.err, "Writing example trace to " + first + "\nWriting counter example to " + second + "\n")
                << c.name;
            EXPECT_EQ(made, std::vector<std::string>({name + "-1.xtr", name + "-2.xtr"})) << c.name;
            EXPECT_TRUE(slurp(dir / second).ends_with(".\n.\n")) << c.name;
        } else {
            EXPECT_EQ(r.status, 1) << c.name;
            EXPECT_EQ(r.err, "Writing example trace to " + first + "\nError opening " + first +
                                 ": File name too long\nWriting counter example to " + second + "\nError opening " +
                                 second + ": File name too long\n")
                << c.name;
            EXPECT_EQ(made, std::vector<std::string>()) << c.name << ": a file of another name";
        }
    }
    fs::remove_all(dir / deep);

    // A trace file that cannot be created is reported, not passed over in silence.
    r = run({"-q", "-s", "-t0", "-f", "absent/pre", "m.xta", "q.q"});
    EXPECT_EQ(r.err, "Writing example trace to absent/pre-1.xtr\n"
                     "Error opening absent/pre-1.xtr: No such file or directory\n"
                     "Writing counter example to absent/pre-2.xtr\n"
                     "Error opening absent/pre-2.xtr: No such file or directory\n");
    // Every query is answered all the same, and then the run ends with status 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n"
                     "\nVerifying formula 2 at line 2\n -- Formula is NOT satisfied.\n"
                     "\nVerifying formula 3 at line 3\n -- Formula is NOT satisfied.\n");

    // Suprema and infima have no trace form.
    file("s.q", "sup: x\n");
    r = run({"-q", "-s", "-t0", "m.xta", "s.q"});
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\nsup{true}:\nx < inf\n"
                     "Cannot generate trace.\n");

    // The shortest and the fastest trace search for their goal with a cost.
    for (const char* option : {"-t1", "-t2"}) {
        r = run({"-q", "-s", option, "-o", "3", "m.xta", "b.q"});
        EXPECT_EQ(r.status, 0) << option << ": " << r.err;
        EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\nShowing example trace.\n")
            << option;
    }
}

// The deadlock predicate in reachability and invariance queries, and the concrete run to a
// deadlock.
TEST_F(VerificationRun, DeadlocksAreFoundAndShown)
{
    fixture("vc_deadlock.xta", "d.xta");
    file("q.q", "A[] not deadlock\nE<> deadlock and n == 2\nA[] deadlock imply n > 0\nE<> P.a and deadlock\n");
    RunResult r = run({"-q", "-s", "-t0", "d.xta", "q.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is NOT satisfied.\nShowing counter example.\n"
                     "\nVerifying formula 2 at line 2\n -- Formula is satisfied.\nShowing example trace.\n"
                     "\nVerifying formula 3 at line 3\n -- Formula is satisfied.\n"
                     "\nVerifying formula 4 at line 4\n -- Formula is NOT satisfied.\n");
    const std::string toC = "\nState:\n( P.a )\nx=0 n=0 \n"
                            "\nDelay: 2\n"
                            "\nState:\n( P.a )\nx=2 n=0 \n"
                            "\nTransitions:\n  P.a->P.c { x >= 2, tau, n := 2 }\n"
                            "\nState:\n( P.c )\nx=2 n=2 \n";
    EXPECT_EQ(r.err, toC + toC);

    // A deadlock in the initial state: the clock is shown as 0 (not as a negative zero).
    fixture("reach_deadlock.xta", "i.xta");
    file("i.q", "A[] not deadlock\n");
    r = run({"-q", "-s", "-t0", "i.xta", "i.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "\nState:\n( P.idle )\nx=0 i=0 a[0]=0 a[1]=0 \n");
}

// The shortest trace takes the fewest transitions, the fastest the least time, whatever route the
// search meets first.
TEST_F(VerificationRun, OptimalTracesTakeTheShortestOrFastestRoute)
{
    fixture("vc_two_routes.xta", "m.xta");
    file("q.q", "E<> P.g\n");
    const std::string oneStep = "\nState:\n( P.a )\nx=0 #depth=0 \n"
                                "\nDelay: 10\n"
                                "\nState:\n( P.a )\nx=10 #depth=0 \n"
                                "\nTransitions:\n  P.a->P.g { x >= 10, tau, 1 }\n"
                                "\nState:\n( P.g )\nx=10 #depth=1 \n";
    const std::string threeSteps = "\nState:\n( P.a )\nx=0 #tau=0 \n"
                                   "\nTransitions:\n  P.a->P.m { 1, tau, 1 }\n"
                                   "\nState:\n( P.m )\nx=0 #tau=0 \n"
                                   "\nTransitions:\n  P.m->P.n { 1, tau, 1 }\n"
                                   "\nState:\n( P.n )\nx=0 #tau=0 \n"
                                   "\nDelay: 1\n"
                                   "\nState:\n( P.n )\nx=1 #tau=1 \n"
                                   "\nTransitions:\n  P.n->P.g { x >= 1, tau, 1 }\n"
                                   "\nState:\n( P.g )\nx=1 #tau=1 \n";
    struct Case
    {
        std::vector<std::string> options;
        std::string trace;
    };
    const Case cases[] = {
        {{"-t1"}, oneStep},
        {{"-t1", "-o", "3"}, oneStep},
        {{"-t2"}, threeSteps},
        {{"-t2", "-o", "3"}, threeSteps},
        {{"-t2", "-o", "4"}, threeSteps},
        {{"-t2", "-d"}, threeSteps},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-q", "-s"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"m.xta", "q.q"});
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << c.options[0] << ": " << r.err;
        EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\nShowing example trace.\n")
            << c.options[0];
        EXPECT_EQ(r.err, c.trace) << c.options[0] << " " << c.options.back();
    }
}

// A scenario property is checked on the model with its observer, and -x saves that model with the
// observer's query; the saved pair gives the same verdict.
TEST_F(VerificationRun, ScenarioPropertiesAreCheckedAndSavedWithTheirObserver)
{
    fixture("lsc_single_message.xml", "s.xml");
    RunResult r = run({"-q", "-s", "-x", "saved.xml", "s.xml"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The sender may idle for ever, so the chart's message need not come.
    EXPECT_EQ(r.out, "\nVerifying formula 1: sat: Ping\n -- Formula is NOT satisfied.\n");
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(fs::exists(dir / "saved.xml"));
    EXPECT_EQ(slurp(dir / "saved.q"), "/*\nThe observer TA is satisfied.\n"
                                      "This is equivalent to \"The LSC scenario is satisfied\".\n*/\n"
                                      "obsTA.lmin --> obsTA.lmax\n");
    r = run({"-q", "-s", "saved.xml", "saved.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 5\n -- Formula is NOT satisfied.\n");
}

// Statistical queries: the verdict and the result text of tests and estimates; a check that its
// checker gives up is aborted with the checker's report and no verdict text.
TEST_F(VerificationRun, StatisticalQueriesReportTheirResults)
{
    fixture("vc_gate.xta", "m.xta");
    file("q.q", "Pr[<=10](<> P.b) >= 0.5\nPr[<=10]([] P.a) >= 0.5\nPr[<=2](<> P.b)\n");
    RunResult r = run({"-q", "-s", "-r", "1", "m.xta", "q.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::regex results("\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n"
                             "\\([0-9]+ runs\\) H0: Pr\\(<> \\.\\.\\.\\) >= 0\\.51\nwith confidence 0\\.95\\.\n"
                             "\nVerifying formula 2 at line 2\n -- Formula is NOT satisfied.\n"
                             "\\([0-9]+ runs\\) H1: Pr\\(\\[\\] \\.\\.\\.\\) <= 0\\.49\nwith confidence 0\\.95\\.\n"
                             "\nVerifying formula 3 at line 3\n -- Formula is satisfied.\n"
                             "\\([0-9]+ runs\\) Pr\\(<> \\.\\.\\.\\) in \\[0,0\\.[0-9]+\\]\nwith confidence 0\\.95\\.\n");
    EXPECT_TRUE(std::regex_match(r.out, results)) << r.out;

    fixture("vc_zeno.xta", "z.xta");
    file("z.q", "Pr[<=10](<> x > 20) >= 0.5\nE<> P.a\n");
    r = run({"-q", "-s", "-r", "1", "z.xta", "z.q"});
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Aborted.\n"
                     "Run exceeds 100000 steps: probably Zeno behavior.\n"
                     "\nVerifying formula 2 at line 2\n -- Formula is satisfied.\n");
}

// An interrupt ends the running query without a verdict from what it explored so far, and no
// further query starts.
TEST_F(VerificationRun, AnInterruptAbortsTheRunningQuery)
{
    // A counter that takes two thousand million steps to explore.
    file("long.xta", "int[0,2000000000] n;\n"
                     "process P() { state a; init a; trans a -> a { guard n < 2000000000; assign n = n + 1; }; }\n"
                     "system P;\n");
    file("q.q", "A[] n >= 0\nE<> P.a\n");
    auto waitForStart = [&] {
        // The first query is announced once the model is loaded and the search is on its way.
        for (int i = 0; i < 200 && slurp(dir / "stdout").find("Verifying formula 1") == std::string::npos; ++i) {
            usleep(50000);
        }
        usleep(200000);
    };
    pid_t pid = start({"-q", "-s", "long.xta", "q.q"});
    ASSERT_NE(pid, 0);
    waitForStart();
    kill(pid, SIGINT);
    RunResult r = finish(pid);
    // A run that did not answer its queries failed.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Aborted.\n");
}

// Both stores, the compact one (minimal constraint systems, the default) and the plain one (-C),
// keep the same states in every search order and with -S 2 (explored states forgotten): the
// zones of one discrete state are many here, most told apart by the order of their clocks.
TEST_F(VerificationRun, CompactAndPlainStoresKeepTheSameStates)
{
    struct Case
    {
        const char* model;
        std::vector<std::string> options;
        const char* counts;  // stored, explored
    };
    const Case cases[] = {
        {"store_dining", {}, "721 721"},
        {"store_dining", {"-o", "1"}, "721 1881"},
        {"store_dining", {"-S", "2"}, "487 2168"},
        {"store_csma", {}, "1832 1937"},
        {"store_csma", {"-o", "1"}, "1832 3644"},
        {"store_fischer", {}, "3631 5931"},
        {"store_fischer", {"-o", "1"}, "3631 3739"},
        {"store_fischer", {"-S", "2"}, "871 6006"},
    };
    const std::regex summary(" -- Formula is satisfied.\n -- States stored : ([0-9]+) states\n"
                             " -- States explored : ([0-9]+) states\n");
    for (const Case& c : cases) {
        fixture(std::string(c.model) + ".xta", "m.xta");
        fixture(std::string(c.model) + ".q", "q.q");
        for (bool plain : {false, true}) {
            std::vector<std::string> args = {"-q", "-s", "-u"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            if (plain) {
                args.push_back("-C");
            }
            args.insert(args.end(), {"m.xta", "q.q"});
            SCOPED_TRACE(std::string(c.model) + (plain ? " -C" : "") + " " +
                         (c.options.empty() ? "" : c.options[0] + " " + c.options[1]));
            const RunResult r = run(args);
            EXPECT_EQ(r.status, 0) << r.err;
            std::smatch m;
            ASSERT_TRUE(std::regex_search(r.out, m, summary)) << r.out;
            EXPECT_EQ(m[1].str() + " " + m[2].str(), c.counts);
        }
    }
}

// A query ended by an error, after its search has begun or while it runs, leaves nothing behind:
// the sanitized build reports any state it forgets. The next query runs as after any abort; with
// -T it searches afresh, as the abort left the shared state space half explored.
TEST_F(VerificationRun, AQueryEndedByAnErrorLeavesNothingBehind)
{
    fixture("vc_diagonal_refusal.xta", "refusal.xta");
    fixture("vc_reuse_error.xta", "error.xta");
    const std::string refused = "EXCEPTION: Local extrapolation is used with diagonal constraints.\n";
    struct Case
    {
        std::vector<std::string> args;
        std::string query;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        // Refused as the search begins, in each kind of search that takes the initial state.
        {{"-n", "4"}, "A<> Q.b", 1, "\nVerifying formula 1 at line 1\n", refused},
        {{"-n", "4"}, "E[] Q.a", 1, "\nVerifying formula 1 at line 1\n", refused},
        {{"-n", "4"}, "Q.a --> Q.b", 1, "\nVerifying formula 1 at line 1\n", refused},
        {{"-n", "3"}, "E<> Q.b", 1, "\nVerifying formula 1 at line 1\n", refused},
        // An update out of range during the search, with and without a shared state space.
        {{"-T"}, "E<> P.s2\nE<> P.s1", 1,
         "\nVerifying formula 1 at line 1\n -- Aborted.\n\nVerifying formula 2 at line 2\n -- Formula is satisfied.\n",
         "error.xta:8: [error] Assignment of value '5' to variable 'v' is out of range.\n"},
        {{}, "E<> P.s2\nE<> P.s1", 1,
         "\nVerifying formula 1 at line 1\n -- Aborted.\n\nVerifying formula 2 at line 2\n -- Formula is satisfied.\n",
         "error.xta:8: [error] Assignment of value '5' to variable 'v' is out of range.\n"},
    };
    for (const Case& c : cases) {
        const std::string model = c.err == refused ? "refusal.xta" : "error.xta";
        file("q.q", c.query + "\n");
        std::vector<std::string> args = {"-q", "-s"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {model, "q.q"});
        const RunResult r = run(args);
        EXPECT_EQ(r.status, c.status) << c.query;
        EXPECT_EQ(r.out, c.out) << c.query;
        EXPECT_EQ(r.err, c.err) << c.query;
    }
}

// What a run prints is output the user asked for: when a standard stream cannot take it (a full
// disk), the run fails, though every query was answered; a failed standard output says so.
TEST_F(VerificationRun, OutputThatCannotBeWrittenFailsTheRun)
{
    fixture("vc_gate.xta", "m.xta");
    fixture("vc_gate.q", "q.q");
    file("s.q", "simulate 20 [<=100] { x }\n");
    const std::string toFullOut = "exec \"$0\" \"$@\" >/dev/full";
    const std::string outFailed = "Error writing the standard output.\n";
    struct Case
    {
        const char* name;
        std::string shell;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string err;   // the error output, where it can be seen
    };
    const std::vector<Case> cases = {
        {"verdicts", toFullOut, {"-q", "-s", "m.xta", "q.q"}, {}, outFailed},
        {"trajectories", toFullOut, {"-q", "-s", "m.xta", "s.q"}, {}, outFailed},
        {"version", toFullOut, {"-v"}, {}, outFailed},
        {"compiled-model dump", toFullOut, {"m.xta"}, {"MIRVEK_COMPILE_ONLY=1"}, outFailed},
        // The trace goes to standard error, where no message can tell of it.
        {"trace", "exec \"$0\" \"$@\" 2>/dev/full", {"-q", "-s", "-t0", "m.xta", "q.q"}, {}, ""},
    };
    program = "/bin/sh";
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-c", c.shell, MIRVEK_PROGRAM};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args, c.env);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
    // The same runs with room for their output succeed.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" 2>/dev/null", MIRVEK_PROGRAM};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(run(args, c.env).status, 0) << c.name;
    }
}

// The trajectories of a simulation are written as they are printed, not first built as one text
// in memory: under a memory limit that holds the trajectories but not their text twice over, every
// trajectory is written. Where memory does run out, the run says so and fails; it never ends with
// part of the output as a success.
TEST_F(VerificationRun, TrajectoriesAreWrittenWholeOrTheRunFails)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#else
    // 1,000 runs of a token that walks for 1,000 time units: 29 MB of text, two series.
    fixture("vc_simulate_long.xta", "m.xta");
    file("q.q", "simulate 1000 [<=1000] { n, x }\n");
    const std::string outOfMemory = "Out of memory. See \n"
                                    "  the memory-saving options -S, -A and -Z in the help screen (-h)\n"
                                    "for more information.\n";
    struct Case
    {
        const char* limitKiB;
        bool whole;   // enough for every trajectory
    };
    const Case cases[] = {{"80000", true}, {"20000", false}};
    program = "/bin/sh";
    for (const Case& c : cases) {
        const RunResult r = run({"-c", std::string("ulimit -v ") + c.limitKiB + " && exec \"$0\" \"$@\"",
                                 MIRVEK_PROGRAM, "-q", "-s", "-r", "1", "m.xta", "q.q"});
        size_t lines = 0;
        for (size_t at = r.out.find("\n["); at != std::string::npos; at = r.out.find("\n[", at + 1)) {
            ++lines;
        }
        if (c.whole) {
            EXPECT_EQ(r.status, 0) << c.limitKiB << ": " << r.err;
            EXPECT_EQ(lines, 2000u) << c.limitKiB;
            EXPECT_NE(r.out.find("\nx:\n[0]: (0,0) "), std::string::npos) << c.limitKiB;
            EXPECT_NE(r.out.find("\n[999]: (0,0) "), std::string::npos) << c.limitKiB;
            EXPECT_TRUE(r.out.ends_with(")\n")) << c.limitKiB;
        } else {
            EXPECT_EQ(r.status, 1) << c.limitKiB;
            EXPECT_TRUE(r.out.ends_with(outOfMemory)) << c.limitKiB << ": " << r.out.substr(0, 200);
            EXPECT_EQ(lines, 0u) << c.limitKiB;
        }
    }
#endif
}
