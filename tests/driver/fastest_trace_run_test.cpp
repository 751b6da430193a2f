// Whole runs with fastest traces (-t2): the goal kept is one reached at the least elapsed time, a
// time reached before one only approached, and the concrete run printed ends at that time (close
// to it where it is only approached), with no time passing after its last transition unless the
// goal itself asks for it. Over the model fixtures, every concrete trace of every kind is
// replayed on the model, also for goals that need time to pass after the last transition.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "concrete_replay.h"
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
// transition only where the goal's own clock constraint asks for it, and the run is one of the
// model.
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
        // Clocks that the goal bounds from below and that reach the bound only after the last
        // transition: one held below it by an invariant until then, one reset by it.
        {"a clock held below the goal's bound", "trace_trailing_delay_goal.xta", "E<> Q.d && y >= 1", 1, false, true},
        {"a clock reset by the last transition", "trace_trailing_delay_fastest.xta", "E<> P1.l1 && x4 > 9", 10, false,
         true},
    };
    for (const Case& c : cases) {
        if (c.fixture != nullptr) {
            fixture(c.fixture, "m.xta");
        } else {
            file("m.xta", late);
        }
        file("m.q", std::string(c.query) + "\n");
        ConcreteReplay replay(dir / "m.xta");
        for (const char* order : {"0", "1", "2", "3", "4"}) {
            SCOPED_TRACE(std::string(c.name) + ", -o " + order);
            const RunResult r = check({"-o", order}, "m.xta", "m.q");
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\nShowing example trace.\n");
            EXPECT_EQ(replay.check(r.err, c.query), "") << r.err;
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

namespace {

// The traces a run printed on the error stream, in order: a state that follows another state
// (no transition or delay between them) begins the next trace.
std::vector<std::string> splitTraces(const std::string& err)
{
    std::vector<std::string> traces;
    std::istringstream in(err);
    std::string line;
    bool afterState = true;
    while (std::getline(in, line)) {
        if (line == "State:" || line == "State") {
            if (afterState) {
                traces.emplace_back();
            }
            afterState = true;
        } else if (line == "Transitions:" || line.starts_with("Delay: ")) {
            afterState = false;
        }
        if (!traces.empty()) {
            traces.back() += line + "\n";
        }
    }
    return traces;
}

// What a run said of one query: its text, its verdict, and the trace it printed (-1 for none).
struct Answer
{
    std::string query;
    bool satisfied = false;
    bool example = false;
    int trace = -1;
};

// The answers of a run; a query named by its line is read from the query file.
std::vector<Answer> readAnswers(const std::string& out, const fs::path& queries)
{
    std::vector<std::string> lines;
    if (!queries.empty()) {
        std::ifstream in(queries);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
    }
    static const std::regex atLine("Verifying formula [0-9]+ at line ([0-9]+)");
    static const std::regex withText("Verifying formula [0-9]+: (.*)");
    std::vector<Answer> answers;
    int traces = 0;
    std::istringstream in(out);
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_match(line, m, atLine)) {
            const size_t at = std::stoul(m[1]);
            answers.push_back({at >= 1 && at <= lines.size() ? lines[at - 1] : ""});
        } else if (std::regex_match(line, m, withText)) {
            answers.push_back({m[1]});
        } else if (answers.empty()) {
            continue;
        } else if (line == " -- Formula is satisfied.") {
            answers.back().satisfied = true;
        } else if (line == "Showing example trace." || line == "Showing counter example.") {
            answers.back().example = line == "Showing example trace.";
            answers.back().trace = traces++;
        }
    }
    return answers;
}

// The names of the clocks that the zones of a symbolic trace constrain.
std::vector<std::string> clocksOf(const std::string& symbolic)
{
    static const std::regex constraint("([A-Za-z_#][A-Za-z_0-9.#()\\[\\]]*)(?:-([A-Za-z_#][A-Za-z_0-9.#()\\[\\]]*))?"
                                       "(?:<=|<|>=|>|==)-?[0-9]");
    std::vector<std::string> clocks;
    std::istringstream in(symbolic);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("  ")) {
            continue;  // a transition
        }
        for (std::sregex_iterator it(line.begin(), line.end(), constraint), end; it != end; ++it) {
            for (int k : {1, 2}) {
                if ((*it)[k].matched && std::find(clocks.begin(), clocks.end(), (*it)[k]) == clocks.end()) {
                    clocks.push_back((*it)[k]);
                }
            }
        }
    }
    return clocks;
}

// Whether the query names one of the clocks (other than #tau).
bool mentionsClock(const std::string& query, const std::vector<std::string>& clocks)
{
    auto part = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '.'; };
    for (const std::string& clock : clocks) {
        if (clock == "#tau") {
            continue;
        }
        for (size_t at = query.find(clock); at != std::string::npos; at = query.find(clock, at + 1)) {
            const size_t after = at + clock.size();
            if ((at == 0 || !part(query[at - 1])) && (after == query.size() || !part(query[after]))) {
                return true;
            }
        }
    }
    return false;
}

// The least lower bound of #tau in the last state of a symbolic trace: its constant and whether
// it is strict (no bound is #tau >= 0).
std::pair<int, bool> leastTime(const std::string& symbolic)
{
    const std::string last = symbolic.substr(symbolic.rfind("State\n"));
    static const std::regex bound("(?:^|[\\s,])#tau(>=|>|==)([0-9]+)");
    std::smatch m;
    if (!std::regex_search(last, m, bound)) {
        return {0, false};
    }
    return {std::stoi(m[2]), m[1] == ">"};
}

// The goal of a reachability query's text ("E<> goal"); empty for any other query, and for one
// with a comment, which a clause added after it would fall into.
std::string reachabilityGoal(const std::string& query)
{
    if (!query.starts_with("E<>") || query.find("//") != std::string::npos || query.find("/*") != std::string::npos) {
        return "";
    }
    const size_t start = query.find_first_not_of(' ', 3);
    return start == std::string::npos ? "" : query.substr(start);
}

// The value of a clock in the last state of a concrete run; -1 when it is not shown.
double lastValue(const std::string& trace, const std::string& clock)
{
    const size_t state = trace.rfind("State:\n");
    if (state == std::string::npos) {
        return -1;
    }
    const std::string values = " " + trace.substr(trace.find('\n', trace.find('\n', state) + 1) + 1);
    const size_t at = values.find(" " + clock + "=");
    return at == std::string::npos ? -1 : std::stod(values.substr(at + clock.size() + 2));
}

} // namespace

// Every satisfied reachability query of the model fixtures and examples with a fastest trace:
// the concrete run ends at the least time the symbolic trace's last state allows (within the
// next time unit where it is only approached), with no time passing after its last transition.
// A goal with a clock constraint of its own may need a later time and a delay. Every concrete
// trace replays as a run of the model that ends where its goal holds, with each kind of trace,
// also for each goal with a clock constraint added that the fastest run does not meet (a clock at
// least one unit beyond its value there), which most runs meet only by letting time pass after
// their last transition. The model made to run for minutes (for the tests of interrupts) is left
// out; every other one must end.
TEST_F(FastestTraceRun, ConcreteRunsReplayAndEndAtTheLeastTimeOfTheSymbolicTraces)
{
    // The models with reachability queries: in a query file beside them or stored in them.
    std::vector<fs::path> models;
    for (const fs::path& folder : {fs::path(MIRVEK_TEST_MODELS), fs::path(MIRVEK_EXAMPLES)}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            fs::path queries = entry.path();
            queries.replace_extension(".q");
            const std::string suffix = entry.path().extension().string();
            const std::string text = fs::exists(queries) ? slurp(queries) : suffix == ".xml" ? slurp(entry.path()) : "";
            if ((suffix == ".xml" || suffix == ".xta") &&
                (text.find("E<>") != std::string::npos || text.find("E&lt;&gt;") != std::string::npos)) {
                models.push_back(entry.path());
            }
        }
    }
    std::sort(models.begin(), models.end());
    int checked = 0;
    int clockGoals = 0;
    int replayed = 0;
    int replayedWithDelay = 0;
    for (const fs::path& model : models) {
        const std::string name = model.filename().string();
        if (name == "usage_long_fischer.xta") {
            continue;
        }
        fs::copy_file(model, dir / name, fs::copy_options::overwrite_existing);
        fs::path queries = model;
        queries.replace_extension(".q");
        std::vector<std::string> args = {"-q", "-s", "-t2", "-r", "1", name};
        if (fs::exists(queries)) {
            fs::copy_file(queries, dir / queries.filename(), fs::copy_options::overwrite_existing);
            args.push_back(queries.filename().string());
        }
        bool finished = false;
        std::vector<std::string> symbolicArgs = args;
        symbolicArgs.insert(symbolicArgs.begin() + 2, "-y");
        // Only a guard against a run that never ends: ten minutes leave room for a sanitized build
        // on a machine that runs many tests at once, where a run of a few seconds may take minutes.
        constexpr int limit = 600000;
        const RunResult symbolic = runWithin(symbolicArgs, {}, finished, limit);
        if (!finished) {
            ADD_FAILURE() << name << ": the symbolic run did not end within ten minutes";
            continue;
        }
        const std::vector<Answer> answers = readAnswers(symbolic.out, fs::exists(queries) ? dir / queries.filename() : "");
        if (std::none_of(answers.begin(), answers.end(), [](const Answer& a) { return a.satisfied && a.example; })) {
            continue;
        }
        const RunResult concrete = runWithin(args, {}, finished, limit);
        if (!finished) {
            ADD_FAILURE() << name << ": the concrete run did not end within ten minutes";
            continue;
        }
        SCOPED_TRACE(name);
        if (concrete.err.find("Can only generate symbolic") != std::string::npos) {
            continue;  // a model whose traces are only shown symbolically
        }
        ASSERT_EQ(concrete.out, symbolic.out);
        const std::vector<std::string> symbolicTraces = splitTraces(symbolic.err);
        const std::vector<std::string> concreteTraces = splitTraces(concrete.err);
        const int shown = std::count_if(answers.begin(), answers.end(), [](const Answer& a) { return a.trace >= 0; });
        ASSERT_EQ(symbolicTraces.size(), static_cast<size_t>(shown)) << symbolic.out << symbolic.err;
        ASSERT_EQ(concreteTraces.size(), static_cast<size_t>(shown)) << concrete.out << concrete.err;
        ConcreteReplay replay(dir / name);
        ASSERT_EQ(replay.error, "");
        // The satisfied reachability goals, and the same with a clock constraint that their
        // fastest run does not meet.
        std::string replayQueries;
        for (const Answer& answer : answers) {
            if (!answer.satisfied || !answer.example) {
                continue;
            }
            const std::string& trace = concreteTraces[static_cast<size_t>(answer.trace)];
            const std::string& symbolicTrace = symbolicTraces[static_cast<size_t>(answer.trace)];
            if (trace.find("State:\n") == std::string::npos) {
                continue;  // a query whose traces are always symbolic
            }
            SCOPED_TRACE(answer.query + "\n" + symbolicTrace + "\n" + trace);
            const std::string goal = reachabilityGoal(answer.query);
            if (!goal.empty()) {
                // Replayed below, in a run of reachability queries alone: a chart query before it
                // here has added an observer to the model, which the replay does not.
                replayQueries += answer.query + "\n";
                for (const std::string& clock : replay.clockNames()) {
                    const double value = lastValue(trace, clock);
                    if (value >= 0) {
                        replayQueries += "E<> (" + goal + ") && " + clock + " >= " +
                                         std::to_string(static_cast<int>(std::floor(value)) + 1) + "\n";
                    }
                }
            }
            const auto [least, strict] = leastTime(symbolicTrace);
            const double tau = lastTau(trace);
            ++checked;
            if (mentionsClock(answer.query, clocksOf(symbolicTrace))) {
                ++clockGoals;
                EXPECT_TRUE(strict ? tau > least : tau >= least) << tau;
                continue;
            }
            if (strict) {
                EXPECT_GT(tau, least);
                EXPECT_LT(tau, least + 1);
            } else {
                EXPECT_EQ(tau, least);
            }
            EXPECT_FALSE(delayAfterLastTransition(trace));
        }
        if (replayQueries.empty()) {
            continue;
        }
        file("replay.q", replayQueries);
        for (const char* kind : {"-t0", "-t1", "-t2"}) {
            const RunResult r = runWithin({"-q", "-s", kind, "-r", "1", name, "replay.q"}, {}, finished, 60000);
            if (!finished) {
                ADD_FAILURE() << name << " " << kind << ": the run did not end within a minute";
                continue;
            }
            EXPECT_EQ(r.status, 0) << r.err;
            // A satisfied goal is reached by a run, so a run is found for it.
            EXPECT_EQ(r.out.find("Cannot generate trace."), std::string::npos) << kind << "\n" << r.out;
            const std::vector<Answer> replayAnswers = readAnswers(r.out, dir / "replay.q");
            const std::vector<std::string> traces = splitTraces(r.err);
            for (const Answer& answer : replayAnswers) {
                if (!answer.satisfied) {
                    continue;
                }
                SCOPED_TRACE(std::string(kind) + " " + answer.query);
                ASSERT_TRUE(answer.example && static_cast<size_t>(answer.trace) < traces.size()) << r.out << r.err;
                const std::string& trace = traces[static_cast<size_t>(answer.trace)];
                EXPECT_EQ(replay.check(trace, answer.query), "") << trace;
                ++replayed;
                replayedWithDelay += delayAfterLastTransition(trace) ? 1 : 0;
            }
        }
    }
    // The fixtures of fastest traces and a few others are among them.
    EXPECT_GE(checked, 8) << clockGoals << " of them with clock constraints";
    EXPECT_GE(replayed, 100);
    EXPECT_GE(replayedWithDelay, 50);
}
