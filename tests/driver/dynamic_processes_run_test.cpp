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
