// Whole runs around diagnostic traces: a model that fails at run time while a trace is asked
// for, the errors recorded before a later failure ends the run, bit-state hashing with traces in
// every search order, and concrete traces of long depth-first traces. A query that cannot be
// answered is aborted alone, and a trace that is printed is a run of the model.

#include <map>
#include <regex>
#include <sstream>
#include <utility>

#include "concrete_replay.h"
#include "program_runner.h"

namespace {

class TraceRun : public ProgramTest
{
protected:
    RunResult check(const std::vector<std::string>& options, const std::string& model, const std::string& queries)
    {
        std::vector<std::string> words = {"-q", "-s"};
        words.insert(words.end(), options.begin(), options.end());
        words.push_back(model);
        words.push_back(queries);
        return run(words);
    }
};

std::string joinedWords(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& w : words) {
        text += w + " ";
    }
    return text;
}

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

// The values a variable takes in a printed trace, in order ("n=3" in a concrete state, " n=3" in
// a symbolic one).
std::vector<int> valuesOf(const std::string& trace, const std::string& name)
{
    std::vector<int> values;
    const std::regex value("[\\n ]" + name + "=([0-9]+)");
    for (std::sregex_iterator it(trace.begin(), trace.end(), value), end; it != end; ++it) {
        values.push_back(std::stoi((*it)[1]));
    }
    return values;
}

std::string concreteState(const std::string& values)
{
    return "\nState:\n( P.a )\n" + values + " \n";
}

std::string counterStep(int n)
{
    return "\nTransitions:\n  P.a->P.a { 1, tau, n := n + 1 }\n" + concreteState("n=" + std::to_string(n));
}

} // namespace

// A counter that leaves its range at the fourth step aborts the first query with every trace
// option as without one: the positioned error, once, at the end of the run; the trace that leads
// to the failing state (not one step further: the formula is not evaluated there again); and
// the second query runs.
TEST_F(TraceRun, AModelErrorAbortsOnlyItsQueryWithEveryTraceOption)
{
    fixture("trace_runtime_error.xta", "m.xta");
    file("m.q", "A[] not deadlock\nE<> n == 2\n");
    const std::string error = "m.xta:6: [error] Assignment of value '4' to variable 'n' is out of range.\n";
    const std::vector<std::vector<std::string>> optionSets = {
        {}, {"-t1"}, {"-t2"}, {"-t0", "-y"}, {"-t0", "-o", "1"}, {"-t1", "-o", "3"}, {"-t0", "-Z"},
        {"-t0", "-A"}, {"-t0", "-S", "0"},
    };
    for (const std::vector<std::string>& options : optionSets) {
        SCOPED_TRACE(joinedWords(options));
        const RunResult r = check(options, "m.xta", "m.q");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.starts_with("\nVerifying formula 1 at line 1\n -- Aborted.\n")) << r.out;
        EXPECT_NE(r.out.find("\nVerifying formula 2 at line 2\n -- Formula is satisfied.\n"), std::string::npos)
            << r.out;
        EXPECT_TRUE(r.err.ends_with(error)) << r.err;
        EXPECT_EQ(count(r.err, "[error]"), 1u) << r.err;
        EXPECT_EQ(r.err.find("EXCEPTION"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Cannot generate trace"), std::string::npos) << r.out;
        const bool toFiles = options.size() > 1 && (options[1] == "-f" || options[1] == "-X");
        if (!options.empty() && !toFiles) {
            // The first trace ends where n is 3; no state shows the value that failed.
            EXPECT_EQ(count(r.out, "Showing example trace.\n"), 2u) << r.out;
            const std::vector<int> n = valuesOf(r.err, "n");
            EXPECT_EQ(n, (std::vector<int>{0, 1, 2, 3, 0, 1, 2})) << r.err;
        }
    }

    // The concrete run exactly: to the failing state, then the second query's trace.
    RunResult r = check({"-t0"}, "m.xta", "m.q");
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Aborted.\nShowing example trace.\n"
                     "\nVerifying formula 2 at line 2\n -- Formula is satisfied.\nShowing example trace.\n");
    EXPECT_EQ(r.err, concreteState("n=0") + counterStep(1) + counterStep(2) + counterStep(3) +
                         concreteState("n=0") + counterStep(1) + counterStep(2) + error);

    // Trace files and XML traces are written for both queries.
    r = check({"-t0", "-f", "pre"}, "m.xta", "m.q");
    EXPECT_EQ(r.err, "Writing example trace to pre-1.xtr\nWriting example trace to pre-2.xtr\n" + error);
    EXPECT_TRUE(fs::exists(dir / "pre-1.xtr"));
    EXPECT_TRUE(slurp(dir / "pre-1.xtr").ends_with(".\n.\n"));
    r = check({"-t0", "-X", "x"}, "m.xta", "m.q");
    EXPECT_EQ(count(r.out, "XMLTrace outputted to: "), 2u) << r.out;
    EXPECT_TRUE(fs::exists(dir / "x1.xml"));
    EXPECT_TRUE(fs::exists(dir / "x2.xml"));
}

// Every kind of run-time error, in an update, a guard, a function and the query itself: the
// query is aborted with the positioned error, the trace ends in the state where the model failed
// (the stored state the query failed on), and the next query runs.
TEST_F(TraceRun, EveryKindOfModelErrorShowsTheTraceToTheFailingState)
{
    struct Case
    {
        const char* kind;
        const char* model;
        const char* query;
        const char* error;
        const char* lastState;  // of the first trace
    };
    const Case cases[] = {
        {"index", "int v[3];\nint[0,5] i;\nprocess P() {\n    state a;\n    init a;\n"
                  "    trans a -> a { guard i < 5; assign i = i + 1, v[i] = 1; };\n}\nsystem P;\n",
         "A[] not deadlock", "m.xta:6: [error] Index value 3 is out of range. Array length = 3, Element size = 1.\n",
         "v[0]=0 v[1]=1 v[2]=1 i=2 "},
        {"division", "clock x;\nint n = 3;\nprocess P() {\n    state a { x <= 2 };\n    init a;\n"
                     "    trans a -> a { guard x >= 1 && 6 / n > 0; assign n = n - 1, x = 0; };\n}\nsystem P;\n",
         "A[] not deadlock", "m.xta:6: [error] Division by zero.\n", "x=0 n=0 "},
        {"assertion", "int n;\nvoid step() { assert(n < 2); n = n + 1; }\nprocess P() {\n    state a;\n"
                      "    init a;\n    trans a -> a { guard n < 5; assign step(); };\n}\nsystem P;\n",
         "E<> n == 4", "m.xta:2: [error] Assertion failure.\n", "n=2 "},
        {"increment", "int[0,2] n;\nprocess P() {\n    state a;\n    init a;\n    trans a -> a { assign n++; };\n}\n"
                      "system P;\n",
         "A[] n >= 0", "m.xta:5: [error] Assignment of value '3' to variable 'n' is out of range.\n", "n=2 "},
        {"query", "int v[3];\nint[0,5] i;\nprocess P() {\n    state a;\n    init a;\n"
                  "    trans a -> a { guard i < 5; assign i = i + 1; };\n}\nsystem P;\n",
         "E<> v[i] == 7", "m.q:1: [error] Index value 3 is out of range. Array length = 3, Element size = 1.\n",
         "v[0]=0 v[1]=0 v[2]=0 i=3 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        file("m.xta", c.model);
        file("m.q", std::string(c.query) + "\nE<> true\n");
        for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-t0"}}) {
            const RunResult r = check(options, "m.xta", "m.q");
            const std::string trace = options.empty() ? "" : "Showing example trace.\n";
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Aborted.\n" + trace +
                                 "\nVerifying formula 2 at line 2\n -- Formula is satisfied.\n" + trace);
            if (options.empty()) {
                EXPECT_EQ(r.err, c.error);
                continue;
            }
            // The second query's trace is the initial state alone.
            const size_t second = r.err.rfind("\nState:\n( P.a )\n");
            ASSERT_NE(second, std::string::npos) << r.err;
            EXPECT_TRUE(r.err.substr(0, second).ends_with("\nState:\n( P.a )\n" + std::string(c.lastState) + "\n"))
                << r.err;
            EXPECT_TRUE(r.err.ends_with(c.error)) << r.err;
        }
    }
}

// A query aborted by a model error and a later query refused: the refusal ends the run, and the
// reason for the first abort is printed before it.
TEST_F(TraceRun, ModelErrorsArePrintedWhenALaterQueryEndsTheRun)
{
    fixture("trace_runtime_error.xta", "m.xta");
    file("m.q", "A[] not deadlock\nPr[<=20](<> false)\n");
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-t0"}}) {
        SCOPED_TRACE(joinedWords(options));
        const RunResult r = check(options, "m.xta", "m.q");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.starts_with("\nVerifying formula 1 at line 1\n -- Aborted.\n")) << r.out;
        EXPECT_TRUE(r.out.ends_with("\nVerifying formula 2 at line 2\n")) << r.out;
        EXPECT_TRUE(r.err.ends_with("m.xta:6: [error] Assignment of value '4' to variable 'n' is out of range.\n"
                                    "EXCEPTION: Location P.a has unbounded delay but no positive rate.\n"))
            << r.err;
    }
}

// Bit-state hashing with a trace, in every search order and with every trace kind: the verdict
// and a trace that is a run of the model. A waiting state that came back from the bit-state list
// without its own trace index gave traces through transitions off the path (a counter raised
// past what the model allows) or an internal error.
TEST_F(TraceRun, BitStateTracesAreRunsOfTheModelInEverySearchOrder)
{
    fixture("trace_bitstate.xta", "b.xta");
    fixture("trace_bitstate_counter.xta", "c.xta");
    file("m.q", "E<> n == 3\n");
    // Breadth first, depth first, random, and the two optimal orders (which need the cost of a
    // shortest or fastest trace).
    const std::vector<std::pair<const char*, const char*>> searches = {
        {"-t0", "0"}, {"-t0", "1"}, {"-t2", "2"}, {"-t1", "3"}, {"-t2", "4"}};
    for (const auto& [trace, order] : searches) {
        for (const char* model : {"b.xta", "c.xta"}) {
            const std::vector<std::string> options = {trace, "-Z", "-H", "16", "-o", order};
            SCOPED_TRACE(joinedWords(options) + model);
            const RunResult r = check(options, model, "m.q");
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\nShowing example trace.\n");
            // n counts up one at a time from 0 to 3, and the flag is set once.
            const std::vector<int> n = valuesOf(r.err, "n");
            ASSERT_FALSE(n.empty()) << r.err;
            EXPECT_EQ(n.front(), 0) << r.err;
            EXPECT_EQ(n.back(), 3) << r.err;
            for (size_t i = 1; i < n.size(); ++i) {
                EXPECT_TRUE(n[i] == n[i - 1] || n[i] == n[i - 1] + 1) << r.err;
            }
            const std::vector<int> flag = valuesOf(r.err, "flag");
            for (size_t i = 1; i < flag.size(); ++i) {
                EXPECT_TRUE(flag[i] == flag[i - 1] || flag[i - 1] == 0) << r.err;
            }
        }
    }
}

namespace {

// The concrete states of a printed run of the bus model: locations and values, and the guards
// of the transitions between them.
struct BusStep
{
    std::string locations;
    std::map<std::string, double> values;
    std::string guards;  // of the transitions that led here
};

std::vector<BusStep> busRun(const std::string& err)
{
    std::vector<BusStep> steps;
    std::string guards;
    for (const PrintedStep& printed : readConcreteTrace(err)) {
        if (printed.kind == PrintedStep::State) {
            BusStep step;
            step.locations = printed.locations;
            for (const auto& [name, value] : printed.values) {
                step.values[name] = std::stod(value);
            }
            step.guards = guards;
            guards.clear();
            steps.push_back(step);
        } else if (printed.kind == PrintedStep::Transition) {
            std::istringstream edges(printed.edges);
            for (std::string line; std::getline(edges, line);) {
                const size_t open = line.find("{ ");
                guards += line.substr(open + 2, line.find(',', open) - open - 2) + " && ";
            }
        }
    }
    return steps;
}

// Whether a guard term such as "x1 < 2 * 26" or "y >= 26" holds for the values; terms on
// anything else hold.
bool termHolds(const std::string& term, const std::map<std::string, double>& values)
{
    static const std::regex comparison("^(\\w+) (<|<=|==|>=|>) ([0-9]+)(?: (\\*|\\+) ([0-9]+))?$");
    std::smatch m;
    if (!std::regex_match(term, m, comparison) || !values.contains(m[1])) {
        return true;
    }
    double bound = std::stod(m[3]);
    if (m[4].matched) {
        bound = m[4] == "*" ? bound * std::stod(m[5]) : bound + std::stod(m[5]);
    }
    const double v = values.at(m[1]);
    const std::string op = m[2];
    return op == "<" ? v < bound : op == "<=" ? v <= bound : op == "==" ? v == bound : op == ">=" ? v >= bound : v > bound;
}

} // namespace

// A long trace of a depth-first search gets a concrete run as the symbolic one (-y) is shown:
// every guard holds where its transition is taken and every invariant where a state is shown.
// Where no run exists the report says "Cannot generate trace." and the next query runs.
TEST_F(TraceRun, DepthFirstConcreteTracesAreFoundWhereTheSymbolicOnesAre)
{
    fixture("trace_concrete_dfs.xta", "m.xta");
    file("m.q", "E<> Bus.Idle && Station1.Start\nE<> Bus.Collision\n");
    const std::string verdicts = "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\nShowing example trace.\n"
                                 "\nVerifying formula 2 at line 2\n -- Formula is satisfied.\nShowing example trace.\n";
    RunResult r = check({"-t0", "-o", "1", "-y"}, "m.xta", "m.q");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, verdicts);

    for (const char* order : {"0", "1", "2"}) {
        SCOPED_TRACE(order);
        r = check({"-t0", "-o", order}, "m.xta", "m.q");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, verdicts);
        const std::vector<BusStep> steps = busRun(r.err);
        ASSERT_GE(steps.size(), 2u);
        for (const BusStep& step : steps) {
            std::string guard = step.guards;
            for (size_t at; (at = guard.find(" && ")) != std::string::npos; guard.erase(0, at + 4)) {
                const std::string term = guard.substr(0, at);
                if (term != "1") {
                    // A guard holds on the values before its transition: the previous step shown.
                    const BusStep& before = steps[static_cast<size_t>(&step - steps.data()) - 1];
                    EXPECT_TRUE(termHolds(term, before.values)) << term << " at " << step.locations;
                }
            }
            for (int k = 1; k <= 4; ++k) {
                const std::string station = "Station" + std::to_string(k) + ".";
                const std::string clock = "x" + std::to_string(k);
                if (step.locations.find(station + "Retry") != std::string::npos) {
                    EXPECT_LT(step.values.at(clock), 52) << step.locations;
                }
                if (step.locations.find(station + "Start") != std::string::npos) {
                    EXPECT_LE(step.values.at(clock), 808) << step.locations;
                }
            }
            if (step.locations.find("Bus.Collision") != std::string::npos) {
                EXPECT_LT(step.values.at("y"), 26) << step.locations;
            }
        }
        EXPECT_NE(steps.back().locations.find("Bus.Collision"), std::string::npos);
    }
}

// A goal that holds only after time passes in the last state (a clock kept below its bound until
// the last transition): in every search order, with every store and with every kind of concrete
// trace the run printed is a run of the model that ends where the goal holds, its last delay
// included. (The fastest traces of such goals, and the time they end at, are tested with the
// other fastest traces.)
TEST_F(TraceRun, AGoalThatNeedsTimeAfterTheLastTransitionEndsTheRunWithADelay)
{
    const char* const query = "E<> Q.d && y >= 1";
    fixture("trace_trailing_delay_goal.xta", "m.xta");
    file("m.q", std::string(query) + "\n");
    ConcreteReplay replay(dir / "m.xta");
    // Every trace kind in every order that takes it (the two optimal orders need the cost of a
    // shortest or fastest trace), and with each kind the stores without reduction and without
    // inclusion checks.
    std::vector<std::vector<std::string>> searches;
    for (const char* trace : {"-t0", "-t1", "-t2"}) {
        for (const char* order : {"0", "1", "2"}) {
            searches.push_back({trace, "-o", order});
        }
        searches.push_back({trace, "-C"});
        searches.push_back({trace, "-S", "0"});
    }
    for (const char* trace : {"-t1", "-t2"}) {
        for (const char* order : {"3", "4"}) {
            searches.push_back({trace, "-o", order});
        }
    }
    for (const std::vector<std::string>& options : searches) {
        SCOPED_TRACE(joinedWords(options));
        const RunResult r = check(options, "m.xta", "m.q");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\nShowing example trace.\n");
        EXPECT_EQ(replay.check(r.err, query), "") << r.err;
        const size_t lastTransition = r.err.rfind("\nTransitions:\n");
        ASSERT_NE(lastTransition, std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\nDelay: ", lastTransition), std::string::npos) << r.err;
    }
}

// A concrete trace ends where its goal first holds, however the goal is written: a goal that
// holds as its last state is entered gets no delay there, whichever of its zones the writing
// gives first (`3 != x` and `!(x == 3)` put x > 3 first, `x != 3` x < 3), and every writing of one
// goal gives one trace, with every kind of concrete trace. A goal that holds only later ends with
// the delay it needs, alike in every writing.
TEST_F(TraceRun, AConcreteTraceEndsWhereItsGoalFirstHoldsHoweverItIsWritten)
{
    struct Goals
    {
        const char* model;
        std::vector<const char*> writings;
        bool atOnce;
    };
    const Goals groups[] = {
        {"trace_ne_goal.xta",
         {"x != 3", "3 != x", "!(x == 3)", "x > 2 || 3 != x", "x > 2 || x != 3", "x > 5 || x < 3",
          "!(x >= 1 && x <= 3)"},
         true},
        {"trace_ne_goal.xta", {"x != 0", "0 != x", "!(x == 0)"}, false},
        {"trace_ne_goal_step.xta",
         {"P.B && y != 3", "P.B && 3 != y", "P.B && !(y == 3)", "P.B && (y > 1 || 3 != y)", "P.B && (x > 9 || y < 1)"},
         true},
        {"trace_ne_goal_step.xta", {"P.B && x != 2", "P.B && 2 != x", "P.B && !(x == 2)"}, true},
    };
    const std::string found = "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\nShowing example trace.\n";
    for (const Goals& group : groups) {
        fixture(group.model, "m.xta");
        ConcreteReplay replay(dir / "m.xta");
        ASSERT_EQ(replay.error, "");
        for (const char* trace : {"-t0", "-t1", "-t2"}) {
            std::string first;
            for (const char* goal : group.writings) {
                SCOPED_TRACE(std::string(group.model) + " " + trace + " E<> " + goal);
                const std::string query = std::string("E<> ") + goal;
                file("m.q", query + "\n");
                const RunResult r = check({trace}, "m.xta", "m.q");
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.out, found);
                EXPECT_EQ(replay.check(r.err, query), "") << r.err;
                // The last step: after the last transition, or the whole run where it takes none.
                const size_t lastTransition = r.err.rfind("\nTransitions:\n");
                const size_t lastStep = lastTransition == std::string::npos ? 0 : lastTransition;
                EXPECT_EQ(r.err.find("\nDelay: ", lastStep) != std::string::npos, !group.atOnce) << r.err;
                if (first.empty()) {
                    first = r.err;
                }
                EXPECT_EQ(r.err, first);
            }
        }
    }
}

namespace {

// A printed concrete state of the model of trace_trailing_delay_goal.xta.
std::string goalModelState(const char* locations, const char* values)
{
    return std::string("\nState:\n( ") + locations + " )\n" + values + " \n";
}

} // namespace

// The replay that the tests of concrete traces rely on refuses what no run of the model does:
// each case changes one thing in a run of the model that ends where its goal holds.
TEST(ConcreteReplay, RefusesWhatNoRunOfTheModelDoes)
{
    ConcreteReplay replay(fs::path(MIRVEK_TEST_MODELS) / "trace_trailing_delay_goal.xta");
    ASSERT_EQ(replay.error, "");
    const std::string reset = "\nTransitions:\n  P.a->P.b { 1, tau, y := 0 }\n";
    const std::string move = "\nTransitions:\n  Q.c->Q.d { x > 1, tau, 1 }\n";
    auto run = [&](const char* first, const char* reached, const char* second, const char* waited, const char* moved,
                   const char* last, const char* end) {
        std::string trace = goalModelState("P.a Q.c", "x=0 y=0") + "\nDelay: " + first + "\n" +
                            goalModelState("P.a Q.c", reached) + reset + goalModelState("P.b Q.c", second) +
                            "\nDelay: " + waited + "\n";
        trace += goalModelState("P.b Q.c", moved) + move + goalModelState("P.b Q.d", moved);
        if (last != nullptr) {
            trace += std::string("\nDelay: ") + last + "\n" + goalModelState("P.b Q.d", end);
        }
        return trace;
    };
    struct Case
    {
        const char* what;
        std::string trace;
        const char* query;
        std::string broken;  // the start of what the replay says, empty for a run
    };
    const Case cases[] = {
        {"a run", run("0.5", "x=0.5 y=0.5", "x=0.5 y=0", "0.75", "x=1.25 y=0.75", "0.25", "x=1.5 y=1"),
         "E<> Q.d && y >= 1", ""},
        {"the run without its last delay", run("0.5", "x=0.5 y=0.5", "x=0.5 y=0", "0.75", "x=1.25 y=0.75", nullptr, ""),
         "E<> Q.d && y >= 1", "the goal does not hold"},
        {"a goal that the run does not reach", run("0.5", "x=0.5 y=0.5", "x=0.5 y=0", "0.75", "x=1.25 y=0.75", "0.25",
                                                   "x=1.5 y=1"),
         "E<> Q.d && y > 1", "the goal does not hold"},
        {"a guard taken at its strict bound", run("0.5", "x=0.5 y=0.5", "x=0.5 y=0", "0.5", "x=1 y=0.5", "0.5",
                                                  "x=1.5 y=1"),
         "E<> Q.d && y >= 1", "step 7: a guard"},
        {"an invariant broken by a delay", run("0.5", "x=0.5 y=0.5", "x=0.5 y=0", "1", "x=1.5 y=1", "0", "x=1.5 y=1"),
         "E<> Q.d && y >= 1", "step 6: an invariant"},
        {"a reset that is not done", run("0.5", "x=0.5 y=0.5", "x=0.5 y=0.5", "0.75", "x=1.25 y=1.25", "0.25",
                                         "x=1.5 y=1.5"),
         "E<> Q.d && y >= 1", "step 3: clock y=0.5 shown"},
        {"clocks that do not advance with the delay", run("0.5", "x=0.5 y=0.5", "x=0.5 y=0", "0.75", "x=1.25 y=0.5",
                                                          "0.5", "x=1.75 y=1"),
         "E<> Q.d && y >= 1", "step 6: clock y=0.5 shown"},
        {"a run that starts late", goalModelState("P.a Q.c", "x=1 y=1"), "E<> P.a", "step 0: clock x=1 shown"},
        {"an edge the model does not have", goalModelState("P.a Q.c", "x=0 y=0") +
                                                "\nTransitions:\n  P.a->P.a { 1, tau, y := 0 }\n" +
                                                goalModelState("P.a Q.c", "x=0 y=0"),
         "E<> P.a", "step 1: no edges of the model"},
        {"an edge from another location", goalModelState("P.a Q.c", "x=0 y=0") + reset +
                                              goalModelState("P.b Q.c", "x=0 y=0") + reset +
                                              goalModelState("P.b Q.c", "x=0 y=0"),
         "E<> P.b", "step 3: an edge that does not leave"},
        {"a state that the transition does not lead to", goalModelState("P.a Q.c", "x=0 y=0") + reset +
                                                             goalModelState("P.a Q.c", "x=0 y=0"),
         "E<> P.a", "step 1: locations"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string said = replay.check(c.trace, c.query);
        if (c.broken.empty()) {
            EXPECT_EQ(said, "") << c.trace;
        } else {
            EXPECT_TRUE(said.starts_with(c.broken)) << said << "\n" << c.trace;
        }
    }

    // A synchronisation is taken by its sender and its receiver together.
    ConcreteReplay handshake(fs::path(MIRVEK_EXAMPLES) / "handshake.xta");
    ASSERT_EQ(handshake.error, "");
    const std::string start = "\nState:\n( S.idle R.ready )\nS.t=0 R.y=0 \n\nTransitions:\n";
    const std::string after = "\nState:\n( S.waiting R.busy )\nS.t=0 R.y=0 \n";
    const std::string send = "  S.idle->S.waiting { 1, ping!, t := 0 }\n";
    const std::string receive = "  R.ready->R.busy { 1, ping?, y := 0 }\n";
    EXPECT_EQ(handshake.check(start + send + receive + after, "E<> S.waiting"), "");
    EXPECT_TRUE(handshake.check(start + receive + "\nState:\n( S.idle R.busy )\nS.t=0 R.y=0 \n", "E<> R.busy")
                    .starts_with("step 1: a synchronisation without exactly one sender"));
}
