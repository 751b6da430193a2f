// Whole runs with fastest traces (-t2): the goal kept is one reached at the least elapsed time, a
// time reached before one only approached, and the concrete run printed ends at that time (close
// to it where it is only approached), with no time passing after its last transition unless the
// goal itself asks for it.

#include <regex>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

class FastestTraceRun : public ProgramTest
{
protected:
    RunResult check(const std::vector<std::string>& options, const std::string& model, const std::string& queries)
    {
        std::vector<std::string> words = {"-q", "-s", "-t2", "-r", "1"};
        words.insert(words.end(), options.begin(), options.end());
        words.push_back(model);
        words.push_back(queries);
        return run(words);
    }
};

// The value of #tau in the last state of a concrete run; -1 when none is shown.
double lastTau(const std::string& trace)
{
    static const std::regex value("#tau=([-0-9.e+]+)");
    double tau = -1;
    for (std::sregex_iterator it(trace.begin(), trace.end(), value), end; it != end; ++it) {
        tau = std::stod((*it)[1]);
    }
    return tau;
}

// The part of a printed trace after its last transition (the whole trace when it has none).
std::string afterLastTransition(const std::string& trace)
{
    const size_t at = trace.rfind("\nTransitions:\n");
    return at == std::string::npos ? trace : trace.substr(at);
}

bool delayAfterLastTransition(const std::string& trace)
{
    return afterLastTransition(trace).find("\nDelay: ") != std::string::npos;
}

} // namespace

// Two edges lead to the goal, one enabled at time 0 and one only after it: in either order of
// the edges and in every search order the goal kept is the one reached at time 0, and the run
// takes that edge at once.
TEST_F(FastestTraceRun, ATieOfTheLeastTimeGoesToTheGoalThatReachesIt)
{
    for (const char* model : {"trace_fastest_strict_tie.xta", "trace_fastest_strict_tie_swapped.xta"}) {
        fixture(model, "m.xta");
        file("m.q", "E<> P.l1\n");
        for (const char* order : {"0", "1", "2", "3", "4"}) {
            SCOPED_TRACE(std::string(model) + " -o " + order);
            const RunResult concrete = check({"-o", order}, "m.xta", "m.q");
            EXPECT_EQ(concrete.status, 0) << concrete.err;
            EXPECT_EQ(concrete.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n"
                                    "Showing example trace.\n");
            EXPECT_EQ(lastTau(concrete.err), 0) << concrete.err;
            EXPECT_EQ(concrete.err.find("Delay:"), std::string::npos) << concrete.err;
            EXPECT_NE(afterLastTransition(concrete.err).find("P.l0->P.l1 { x <= 3,"), std::string::npos)
                << concrete.err;

            const RunResult symbolic = check({"-o", order, "-y"}, "m.xta", "m.q");
            EXPECT_EQ(symbolic.status, 0) << symbolic.err;
            EXPECT_TRUE(symbolic.err.ends_with("( P.l1 )\nx-#tau<=0, #tau-x<=0 \n")) << symbolic.err;
        }
    }
}

// The concrete run ends at the least time its goal allows: exactly where the goal reaches it,
// within the next time unit where the goal only approaches it. Time passes after the last
// transition only where the goal's own clock constraint asks for it.
TEST_F(FastestTraceRun, TheRunEndsAtTheLeastTimeOfItsGoal)
{
    // A model whose only edge is enabled up to time 1, and goals that hold from time 3 on.
    const std::string late = "clock x;\nprocess P() {\n  state l0, l1;\n  init l0;\n"
                             "  trans l0 -> l1 { guard x <= 1; };\n}\nsystem P;\n";
    struct Case
    {
        const char* name;
        const char* fixture;  // or null for the model `late`
        const char* query;
        double least;
        bool reached;  // the least time itself, or only times above it
        bool delayAfter;  // time passes after the last transition
    };
    const Case cases[] = {
        {"a bound reached on the goal transition", "trace_fastest_overshoot.xta", "E<> P.l2", 2, true, false},
        {"a bound only approached", "trace_fastest_strict.xta", "E<> P.l2", 1, false, false},
        {"a goal that waits until a bound", nullptr, "E<> P.l1 && x >= 3", 3, true, true},
        {"a goal that waits past a bound", nullptr, "E<> P.l1 && x > 3", 3, false, true},
    };
    for (const Case& c : cases) {
        if (c.fixture != nullptr) {
            fixture(c.fixture, "m.xta");
        } else {
            file("m.xta", late);
        }
        file("m.q", std::string(c.query) + "\n");
        for (const char* order : {"0", "1", "2", "3", "4"}) {
            SCOPED_TRACE(std::string(c.name) + ", -o " + order);
            const RunResult r = check({"-o", order}, "m.xta", "m.q");
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\nShowing example trace.\n");
            const double tau = lastTau(r.err);
            if (c.reached) {
                EXPECT_EQ(tau, c.least) << r.err;
            } else {
                EXPECT_GT(tau, c.least) << r.err;
                EXPECT_LT(tau, c.least + 1) << r.err;
            }
            EXPECT_EQ(delayAfterLastTransition(r.err), c.delayAfter) << r.err;
        }
    }
}
