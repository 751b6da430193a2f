// Whole runs over models that spawn processes: quantifiers and sums over them under the deferred
// updates of -M, and spawns whose process cannot be made.

#include <regex>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

class DynamicProcessesRun : public ProgramTest
{
protected:
    // Runs the queries on a model fixture, copied as m.xta, with the options; a run that does not
    // end within the limit fails the test.
    RunResult check(const std::string& model, const std::string& queries, const std::vector<std::string>& options)
    {
        bool finished = false;
        const RunResult r = runWithin(modelArguments(model, queries, options), {}, finished, 60000);
        EXPECT_TRUE(finished) << model << " does not end";
        return r;
    }

    static std::string verifying(int line)
    {
        return "\nVerifying formula " + std::to_string(line) + " at line " + std::to_string(line) + "\n";
    }
};

// The text as a regular expression that matches it alone.
std::string quoted(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// Every run reaches the goal: the estimate's interval ends at 1 and starts near it.
const std::string certain = " -- Formula is satisfied\\.\n"
                            "\\([0-9]+ runs\\) Pr\\(<> \\.\\.\\.\\) in \\[0\\.99[0-9]*,1\\]\n"
                            "with confidence 0\\.95\\.\nValues in [^\n]*\n";

} // namespace

// -M defers the model's assignments to the end of a transition; what a sum or a quantifier over
// the live processes of a template yields stays what it is without it: 0 over no process, the
// member of the one spawned, an exists that holds. A process spawned among deferred updates
// starts with its initial values, also where it reuses the cells of one that ended.
TEST_F(DynamicProcessesRun, QuantifiersOverSpawnedProcessesDoNotDependOnDeferredUpdates)
{
    struct Case
    {
        const char* model;
        const char* queries;
        std::string output;
    };
    const std::string simulated = verifying(1) + " -- Formula is satisfied.\nh:\n[0]: ";
    const Case cases[] = {
        {"dyn_modest_sum_empty.xta", "simulate 1 [<=3] {h}\n", quoted(simulated + "(0,0) (3.1,0)\n")},
        {"dyn_modest_sum_spawned.xta", "simulate 1 [<=3] {h}\n", quoted(simulated + "(0,0) (2,0) (2,1) (3.1,1)\n")},
        {"dyn_modest_exists.xta", "Pr[<=3](<> h == 1)\n", verifying(1) + certain},
        {"dyn_modest_reused_cells.xta", "Pr[<=5](<> P.D && h == 14 && g == 14)\n", verifying(1) + certain},
    };
    for (const Case& c : cases) {
        for (const bool deferred : {false, true}) {
            SCOPED_TRACE(std::string(c.model) + (deferred ? " with -M" : ""));
            std::vector<std::string> options = {"-r", "1"};
            if (deferred) {
                options.push_back("-M");
            }
            const RunResult r = check(c.model, c.queries, options);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(std::regex_match(r.out, std::regex(c.output))) << r.out;
            EXPECT_EQ(r.err, "");
        }
    }
}

// An array initialiser of the wrong length in a dynamic template is found when the model is read,
// as a static template's is, although no process of the template is made before a spawn.
TEST_F(DynamicProcessesRun, InitialiserOfTheWrongLengthIsRefusedWhenTheModelIsRead)
{
    const std::string queries = "Pr[<=5](<> P.C)\nPr[<=5](<> P.C)\n";
    const RunResult dynamic = run(modelArguments("comp_error_dynamic_initialiser_length.xta", queries));
    EXPECT_EQ(dynamic.status, 1);
    EXPECT_EQ(dynamic.out, "");
    EXPECT_EQ(dynamic.err, "m.xta:4: [error] Wrong number of elements in array initialiser.\n");

    file("static.xta", "clock x;\nint s;\n\nprocess W() { int v[3] = {1, 2}; state A; init A; }\n"
                       "process P() { state A { x <= 1 }, B; init A; trans A -> B { guard x >= 1; }; }\n"
                       "system P, W;\n");
    const RunResult staticTemplate = run({"-q", "-s", "static.xta", "m.q"});
    EXPECT_EQ(staticTemplate.status, 1);
    EXPECT_EQ(staticTemplate.err, "static.xta:4: [error] Wrong number of elements in array initialiser.\n");
}

// A process that can be made only at its spawn, and cannot be (an initial value outside a range
// that its argument gives), aborts the query with the error at its position. Nothing of it is
// left: the next query spawns from a clean model, and a later spawn of the same kind fails alike.
TEST_F(DynamicProcessesRun, ASpawnThatFailsAbortsItsQueryAndLeavesNothingBehind)
{
    const RunResult r = check("dyn_spawn_out_of_range.xta",
                              "Pr[<=5](<> P.D)\n"
                              "Pr[<=2](<> P.B && numOf(W) == 1 && (sum (w : W) w.k) == 2)\n"
                              "Pr[<=5](<> P.D)\n",
                              {});
    EXPECT_EQ(r.status, 1);
    const std::string aborted = " -- Aborted\\.\n";
    EXPECT_TRUE(std::regex_match(r.out, std::regex(verifying(1) + aborted + verifying(2) + certain + verifying(3) +
                                                   aborted)))
        << r.out;
    EXPECT_EQ(r.err, "m.xta:6: [error] Initial value out of range.\n"
                     "m.xta:6: [error] Initial value out of range.\n");
}

namespace {

// The intervals of the probability estimates of a run's output, in order.
std::vector<std::pair<double, double>> processEstimates(const std::string& out)
{
    static const std::regex interval(R"(Pr\(<> \.\.\.\) in \[([-0-9.e+]+),([-0-9.e+]+)\])");
    std::vector<std::pair<double, double>> found;
    for (auto m = std::sregex_iterator(out.begin(), out.end(), interval); m != std::sregex_iterator(); ++m) {
        found.emplace_back(std::stod((*m)[1]), std::stod((*m)[2]));
    }
    return found;
}

} // namespace

// A process that has ended waits in its template's pool, across the runs of a query, and a later
// spawn of its layout takes it again. Whatever the new arguments, the process taken is the one a
// new spawn with them compiles: the initial values of its members, its ranges and array sizes, its
// local constants and the functions and clock bounds that read them, its select ranges, its
// clocks' start values, and the name that errors print.
TEST_F(DynamicProcessesRun, APooledProcessIsTheProcessItsSpawnAsksFor)
{
    struct Case
    {
        const char* model;
        const char* queries;
        int status;
        // Each text appears in the output, in this order.
        std::vector<std::string> shown;
        // Bounds on the estimates, in order: the interval lies within [low, high].
        std::vector<std::pair<double, double>> within;
        std::string err;
    };
    const std::string certain = " -- Formula is satisfied.";
    const std::string aborted = " -- Aborted.";
    const std::pair<double, double> none{0, 0.005};
    const std::pair<double, double> always{0.99, 1};
    const std::pair<double, double> half{0.4, 0.6};
    const std::string rangeError = "m.xta:8: [error] Assignment of value '%1%' to variable '%2%.k' is out of range.\n";
    auto outOfRange = [&](const char* value, const char* process) {
        return std::regex_replace(std::regex_replace(rangeError, std::regex("%1%"), value), std::regex("%2%"),
                                  process);
    };
    const Case cases[] = {
        // W(n) with n drawn 1 or 2 in each run; k starts at n * 10.
        {"dyn_reuse_drawn_argument.xta", "Pr[<=2](<> bad == 1)\nPr[<=2](<> k20 == 1)\n", 0, {}, {none, half}, ""},
        // W(2) takes the place of W(1): int, double and bool members start from its own n.
        {"dyn_reuse_initial_values.xta",
         "simulate 1 [<=5] {h, g, e, c}\nPr[<=5](<> P.D && h == 20 && g == 2 && c == 1)\nE[<=5; 100](max: h)\n",
         0,
         // (P and W(2) act at 4 in an order drawn among them: the point between may show either.)
         {"h:\n[0]: (0,0) (4,0) (4,", " (4,20) (5.1,20)\n", "e:\n[0]: (0,0) (4,0) (4,", " (4,1) (5.1,1)\n",
          "c:\n[0]: (0,0) (4,0) (4,", " (4,1) (5.1,1)\n", "E(max) = 20\n"},
         {always},
         ""},
        // int[0,n] k: W(3) in the place of W(1) may hold 3; W(1) in the place of W(3) may not hold 2.
        {"dyn_reuse_range_wider.xta", "simulate 1 [<=6] {h}\nPr[<=6](<> P.D)\n", 0, {"(5,3) (6.1,3)\n"}, {always},
         ""},
        {"dyn_reuse_range_narrower.xta", "simulate 1 [<=6] {h}\nPr[<=6](<> P.D)\n", 1, {aborted, aborted}, {},
         outOfRange("2", "W(1)") + outOfRange("2", "W(1)")},
        // W(3) in the place of W(1): its constant c = n * 2, f() = n + c, select i : int[0, n], and
        // the invariant y <= n are its own; the meta member starts at its initial value.
        {"dyn_reuse_constants_select_invariant.xta",
         "simulate 1 [<=8] {hm, hc, hf, hy}\nPr[<=8](<> hy == 1 && hm == 5 && hc == 6 && hf == 9)\n"
         "Pr[<=8](<> exists (w : W) (w.j == 3))\nPr[<=8](<> exists (w : W) (w.B && w.y >= 3 && w.y < 3.01))\n",
         0,
         {"hc:\n[0]: (0,0) (6,0) (6,6) (8.1,6)\n", "hf:\n[0]: (0,0) (6,0) (6,9) (8.1,9)\n"},
         {always, {0.15, 0.35}, always},
         ""},
        // clock y = n * 1.0 with y' == n: y is 2n at time 2 in every run.
        {"dyn_reuse_clock.xta",
         "Pr[<=3](<> nv >= 1 && (yv < 2 * nv - 0.001 || yv > 2 * nv + 0.001))\nPr[<=3](<> nv == 2)\n", 0, {},
         {none, half}, ""},
        // int a[n]: W(5) in the place of W(2) writes a[4].
        {"dyn_reuse_array_size.xta", "simulate 1 [<=6] {h, k}\nPr[<=6](<> k == 1 && h == 7)\n", 0,
         {"[0]: (0,0) (2,0) (2,2) (2,2) (4,2) (4,7) (4,7) (6.1,7)\n"}, {always}, ""},
        // W's code reads id through its cell only, so W(3) takes the place of W(1): the error
        // names the process after its own arguments.
        {"dyn_reuse_renamed.xta", "Pr[<=6](<> P.D)\n", 1, {aborted}, {}, outOfRange("3", "W(3)")},
        // A new id every time unit: an initial value, a constant bounding a clock, ranges and one
        // of four array sizes from it, each W taking the place of one that ended.
        {"dyn_reuse_every_id.xta", "Pr[<=40](<> bad > 0)\nPr[<=40](<> good >= 30 && next <= 41)\n", 0, {},
         {none, always}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const RunResult r = check(c.model, c.queries, {"-r", "1"});
        EXPECT_EQ(r.status, c.status) << r.err;
        size_t at = 0;
        for (const std::string& text : c.shown) {
            at = r.out.find(text, at);
            ASSERT_NE(at, std::string::npos) << text << " not in\n" << r.out;
        }
        const auto found = processEstimates(r.out);
        ASSERT_EQ(found.size(), c.within.size()) << r.out;
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_GE(found[i].first, c.within[i].first) << "estimate " << i + 1 << "\n" << r.out;
            EXPECT_LE(found[i].second, c.within[i].second) << "estimate " << i + 1 << "\n" << r.out;
        }
        EXPECT_EQ(r.err, c.err);
    }
}

// The run that a trace option prints for a probability query is replayed from the initial state;
// the cells that the first spawn lays out (a quantifier's in the dynamic template) are part of
// every state it prints, the first one included, and are read within the state.
TEST_F(DynamicProcessesRun, APrintedRunShowsEveryCellOfEachState)
{
    for (const char* option : {"-t0", "-t1", "-t2"}) {
        SCOPED_TRACE(option);
        const RunResult r = check("dyn_trace_quantifier_in_template.xta", "Pr[<=3](<> h == 2)\n", {"-r", "1", option});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // The names of the variables that each state shows: the same in every state.
        static const std::regex stateLine(R"(state\n\([^)]*\) ([^\n]*)\n)");
        std::vector<std::string> shown;
        for (auto m = std::sregex_iterator(r.out.begin(), r.out.end(), stateLine); m != std::sregex_iterator(); ++m) {
            shown.push_back(std::regex_replace(std::string((*m)[1]), std::regex("=[^ ]*"), ""));
        }
        ASSERT_GE(shown.size(), 2u) << r.out;
        for (const std::string& names : shown) {
            EXPECT_EQ(names, shown.front());
        }
    }
}
