// Whole runs that combine search options: the convex hull with and without traces, the reuse of
// the state space, the space optimisation levels, concrete traces and the summaries of sweep-line
// searches and of every trace option. Each option may change how much is explored, never what is
// answered.

#include <algorithm>
#include <regex>
#include <sstream>

#include "concrete_replay.h"
#include "program_runner.h"
#include "random_models.h"

namespace {

class SearchOptionsRun : public ProgramTest
{
protected:
    // The verdicts of a run in query order ("satisfied", "NOT satisfied", "MAY be satisfied",
    // "MAY NOT be satisfied", "Aborted"), and the run itself for the messages. With a limit, a run
    // that takes longer is stopped and fails the test at once, instead of when the test runner's
    // own timeout strikes.
    std::vector<std::string> verdicts(const std::vector<std::string>& args, RunResult* result = nullptr,
                                      int limitMilliseconds = 0)
    {
        std::vector<std::string> words = {"-q", "-s"};
        words.insert(words.end(), args.begin(), args.end());
        RunResult r;
        if (limitMilliseconds > 0) {
            bool finished = false;
            r = runWithin(words, {}, finished, limitMilliseconds);
            EXPECT_TRUE(finished) << "a run did not end within " << limitMilliseconds << " ms";
        } else {
            r = run(words);
        }
        static const std::regex verdict(" -- (?:Formula (is )?)?(satisfied|NOT satisfied|MAY be satisfied|"
                                        "MAY NOT be satisfied|Aborted)\\.\n");
        std::vector<std::string> found;
        for (std::sregex_iterator it(r.out.begin(), r.out.end(), verdict), end; it != end; ++it) {
            found.push_back((*it)[2]);
        }
        if (result != nullptr) {
            *result = std::move(r);
        }
        return found;
    }

    static std::string lines(const std::vector<std::string>& queries)
    {
        std::string text;
        for (const std::string& q : queries) {
            text += q + "\n";
        }
        return text;
    }
};

bool definite(const std::string& verdict)
{
    return verdict == "satisfied" || verdict == "NOT satisfied";
}

std::string joinedVerdicts(const std::vector<std::string>& verdicts)
{
    std::string text;
    for (const std::string& v : verdicts) {
        text += "[" + v + "] ";
    }
    return text;
}

} // namespace

// Without a trace the convex hull can only say "may" of what it finds. With a trace its goals are
// replayed on the model, and where no run confirms them the search is made exact, so the answer
// is the exact search's.
TEST_F(SearchOptionsRun, ConvexHullWithATraceAnswersAsTheExactSearch)
{
    fixture("vc_hull_gap.xta", "gap.xta");
    fixture("vc_hull_spurious.xta", "a.xta");
    fixture("vc_hull_spurious_b.xta", "b.xta");
    // The hull of `mid` enables the edge to `goal`, which no run takes; the third goal is real.
    file("gap.q", "E<> P.goal\nA[] not P.goal\nE<> P.mid && x == 2 && y == 0\n");
    file("a.q", "A[] !(P0.l2 && P4.l1 && P2.l0)\n");
    file("b.q", "A[] !((P0.l3 || P0.l2) && P1.l2)\n");
    struct Case
    {
        std::vector<std::string> options;
        std::vector<std::string> gap;
        std::string a;
        std::string b;
    };
    const Case cases[] = {
        {{}, {"NOT satisfied", "satisfied", "satisfied"}, "NOT satisfied", "NOT satisfied"},
        {{"-A"}, {"MAY be satisfied", "MAY NOT be satisfied", "MAY be satisfied"}, "MAY NOT be satisfied",
         "MAY NOT be satisfied"},
        {{"-A", "-t0"}, {"NOT satisfied", "satisfied", "satisfied"}, "NOT satisfied", "NOT satisfied"},
        {{"-A", "-t1"}, {"NOT satisfied", "satisfied", "satisfied"}, "NOT satisfied", "NOT satisfied"},
        {{"-A", "-t2"}, {"NOT satisfied", "satisfied", "satisfied"}, "NOT satisfied", "NOT satisfied"},
        {{"-A", "-t0", "-o", "1"}, {"NOT satisfied", "satisfied", "satisfied"}, "NOT satisfied", "NOT satisfied"},
        {{"-A", "-t2", "-o", "2"}, {"NOT satisfied", "satisfied", "satisfied"}, "NOT satisfied", "NOT satisfied"},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& o : c.options) {
            name += o + " ";
        }
        for (const auto& [model, expected] : {std::make_pair(std::string("gap"), c.gap),
                                              std::make_pair(std::string("a"), std::vector<std::string>{c.a}),
                                              std::make_pair(std::string("b"), std::vector<std::string>{c.b})}) {
            std::vector<std::string> args = c.options;
            args.push_back(model + ".xta");
            args.push_back(model + ".q");
            RunResult r;
            EXPECT_EQ(verdicts(args, &r), expected) << name << model;
            EXPECT_EQ(r.status, 0) << name << model << ": " << r.err;
            EXPECT_EQ(r.err.find("EXCEPTION"), std::string::npos) << name << model << ": " << r.err;
        }
    }

    // The real goal comes with its trace.
    RunResult r;
    verdicts({"-A", "-t0", "gap.xta", "gap.q"}, &r);
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is NOT satisfied.\n"
                     "\nVerifying formula 2 at line 2\n -- Formula is satisfied.\n"
                     "\nVerifying formula 3 at line 3\n -- Formula is satisfied.\nShowing example trace.\n");

    // Without a trace, the values of an infimum come from every state the hull stored and the
    // loops of liveness checks are loops of the hull. With one, the checks whose finds no replay
    // confirms store their states exactly, and answer as the exact search does.
    file("other.q", "A<> P.goal\nE[] not P.goal\nP.mid --> P.goal\ninf{P.goal}: x\nsup{P.mid}: x\n"
                    "E<>* P.goal\nA[] not deadlock\n");
    EXPECT_EQ(verdicts({"-A", "gap.xta", "other.q"}, &r),
              (std::vector<std::string>{"MAY NOT be satisfied", "MAY be satisfied", "MAY NOT be satisfied",
                                        "MAY be satisfied", "MAY be satisfied", "MAY be satisfied",
                                        "MAY NOT be satisfied"}));
    EXPECT_NE(r.out.find("inf{P.goal}:\nx >= 1\n"), std::string::npos) << r.out;
    for (const char* trace : {"-t0", "-t1", "-t2"}) {
        RunResult exact;
        verdicts({trace, "gap.xta", "other.q"}, &exact);
        EXPECT_EQ(verdicts({"-A", trace, "gap.xta", "other.q"}, &r),
                  (std::vector<std::string>{"NOT satisfied", "satisfied", "NOT satisfied", "satisfied", "satisfied",
                                            "NOT satisfied", "NOT satisfied"}))
            << trace;
        EXPECT_EQ(r.out, exact.out) << trace;
        EXPECT_EQ(r.status, 0) << trace << r.err;
        EXPECT_EQ(r.err.find("EXCEPTION"), std::string::npos) << r.err;
    }
}

// A goal that the convex hull reaches at first only by way of its over-approximation, but that a
// run of the model reaches too: with any trace option and in every search order the answer is
// "satisfied", and the concrete trace is a run of the model to the goal. A goal that only the
// hull reaches is "NOT satisfied" (its invariance dual "satisfied"), as in the exact search.
TEST_F(SearchOptionsRun, ConvexHullGoalsAreSettledByTheirRuns)
{
    fixture("hull_refined_goal.xta", "real.xta");
    fixture("hull_refined_goal.q", "real.q");
    fixture("hull_spurious_goal.xta", "spurious.xta");
    fixture("hull_spurious_goal.q", "spurious.q");
    // The same models with a progress measure are searched along a sweep line.
    file("real_sweep.xta", slurp(dir / "real.xta") + "progress { P2.l1 : 1; }\n");
    file("spurious_sweep.xta", slurp(dir / "spurious.xta") + "progress { v0; }\n");
    ConcreteReplay replay(dir / "real.xta");
    const std::vector<std::vector<std::string>> traceOptions = {
        {"-t0"}, {"-t0", "-y"}, {"-t1"}, {"-t2"}, {"-t0", "-S", "0"}, {"-t2", "-C"},
        {"-t0", "-o", "1"}, {"-t1", "-o", "2"}, {"-t1", "-o", "3"}, {"-t2", "-o", "4"}};
    for (const std::string sweep : {"", "_sweep"}) {
        for (const std::vector<std::string>& options : traceOptions) {
            const std::string name = joinedVerdicts(options) + sweep;
            std::vector<std::string> args = {"-A"};
            args.insert(args.end(), options.begin(), options.end());
            RunResult r;
            std::vector<std::string> real = args;
            real.insert(real.end(), {"real" + sweep + ".xta", "real.q"});
            EXPECT_EQ(verdicts(real, &r), std::vector<std::string>{"satisfied"}) << name;
            EXPECT_EQ(r.status, 0) << name << r.err;
            EXPECT_NE(r.out.find("Showing example trace."), std::string::npos) << name << r.out;
            if (std::find(options.begin(), options.end(), "-y") == options.end()) {
                EXPECT_EQ(replay.check(r.err, "E<> P2.l2"), "") << name << "\n" << r.err;
            }

            std::vector<std::string> spurious = args;
            spurious.insert(spurious.end(), {"spurious" + sweep + ".xta", "spurious.q"});
            EXPECT_EQ(verdicts(spurious, &r), (std::vector<std::string>{"NOT satisfied", "satisfied"})) << name;
            EXPECT_EQ(r.status, 0) << name << r.err;
        }
    }
    // Without a trace the hull stays an over-approximation.
    EXPECT_EQ(verdicts({"-A", "real.xta", "real.q"}), std::vector<std::string>{"MAY be satisfied"});
    EXPECT_EQ(verdicts({"-A", "spurious.xta", "spurious.q"}),
              (std::vector<std::string>{"MAY be satisfied", "MAY NOT be satisfied"}));
}

// Over random small models: the hull never gives a definite verdict that the exact search
// contradicts, never fails to print a trace, and with a trace option always gives a definite one.
TEST_F(SearchOptionsRun, ConvexHullNeverContradictsTheExactSearch)
{
    const std::vector<std::vector<std::string>> hullOptions = {{"-A"}, {"-A", "-t0"}, {"-A", "-t1"}, {"-A", "-t2"}};
    int compared = 0;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        randommodels::Generator generator(seed);
        const randommodels::Model model = generator.make({}, 8);
        file("m.xta", model.text);
        file("m.q", lines(model.queries));
        RunResult r;
        const std::vector<std::string> exact = verdicts({"m.xta", "m.q"}, &r);
        ASSERT_EQ(r.status, 0) << "seed " << seed << ": " << r.err << "\n" << model.text;
        ASSERT_EQ(exact.size(), model.queries.size()) << "seed " << seed << "\n" << r.out;
        for (const std::vector<std::string>& options : hullOptions) {
            std::vector<std::string> args = options;
            args.push_back("m.xta");
            args.push_back("m.q");
            const std::vector<std::string> hull = verdicts(args, &r);
            const std::string name = "seed " + std::to_string(seed) + " " + joinedVerdicts(options);
            EXPECT_EQ(r.status, 0) << name << ": " << r.err;
            EXPECT_EQ(r.err.find("EXCEPTION"), std::string::npos) << name << ": " << r.err;
            ASSERT_EQ(hull.size(), exact.size()) << name << "\n" << r.out;
            for (size_t q = 0; q < exact.size(); ++q) {
                if (options.size() > 1) {
                    EXPECT_TRUE(definite(hull[q])) << name << ", " << model.queries[q] << "\n" << model.text;
                }
                if (definite(hull[q])) {
                    EXPECT_EQ(hull[q], exact[q]) << name << ", " << model.queries[q] << "\n" << model.text;
                    ++compared;
                }
            }
        }
    }
    // The hull decides most of these queries by itself.
    EXPECT_GT(compared, 100);
}

namespace {

// The output of a run (-u) without the lines of time and memory used, which vary from run to run.
std::string withoutUsage(const std::string& out)
{
    std::istringstream lines(out);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" used : ") == std::string::npos) {
            kept += line + "\n";
        }
    }
    return kept;
}

// The states explored by the run's queries (-u), together.
long explored(const std::string& out)
{
    static const std::regex figure(" -- States explored : ([0-9]+) states");
    long total = 0;
    for (std::sregex_iterator it(out.begin(), out.end(), figure), end; it != end; ++it) {
        total += std::stol((*it)[1]);
    }
    return total;
}

} // namespace

// Two zones of G merge into a hull that meets the goal at x == 2, where no run does. A fastest or
// shortest trace asked for with -A is the one asked for without it: the hull's cost does not prune
// the goal H, reached at x == 5, for the run to G at x == 10.
TEST_F(SearchOptionsRun, ConvexHullWithAnOptimalTraceGivesTheOptimalTrace)
{
    fixture("hull_fastest_goal.xta", "m.xta");
    fixture("hull_fastest_goal.q", "m.q");
    const std::vector<std::vector<std::string>> traceOptions = {{"-t2"}, {"-t2", "-o", "1"}, {"-t2", "-o", "2"},
                                                                {"-t1"}, {"-t1", "-o", "1"}, {"-t1", "-o", "2"}};
    for (const std::vector<std::string>& options : traceOptions) {
        const std::string name = joinedVerdicts(options);
        std::vector<std::string> args = {"-q", "-s"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"m.xta", "m.q"});
        const RunResult exact = run(args);
        args.insert(args.begin(), "-A");
        const RunResult hull = run(args);
        EXPECT_EQ(hull.status, 0) << name << hull.err;
        EXPECT_EQ(hull.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\nShowing example trace.\n") << name;
        EXPECT_EQ(hull.err, exact.err) << name;
        // The fastest run ends at 5 in H; the shortest takes one transition, to G.
        const std::string end = options[0] == "-t2" ? "( P.H )\nx=5 y=5 #tau=5 \n" : "( P.G )\nx=10 y=0 #depth=1 \n";
        EXPECT_TRUE(hull.err.ends_with(end)) << name << "\n" << hull.err;
    }
}

// What -A with a trace costs, told by the states explored (-u), never by the time taken, on two
// models where it once cost far more than the search without -A: "depth" explored over a million
// states for a shortest trace depth first, "random" never ended in a random depth-first order.
// Random orders get seeds under which the search without -A ends soon.
class HullCostRun : public SearchOptionsRun
{
protected:
    void SetUp() override
    {
        SearchOptionsRun::SetUp();
        fixture("hull_shortest_trace_depth_first.xta", "depth.xta");
        fixture("hull_shortest_trace_depth_first.q", "depth.q");
        fixture("hull_shortest_trace_random_order.xta", "random.xta");
        fixture("hull_shortest_trace_random_order.q", "random.q");
    }

    // The runs of the model's query without -A and with it, both with -u and the options; both
    // must find the goal.
    std::pair<RunResult, RunResult> withoutAndWithHull(const std::string& model, std::vector<std::string> options)
    {
        options.insert(options.begin(), "-u");
        options.insert(options.end(), {model + ".xta", model + ".q"});
        std::pair<RunResult, RunResult> runs;
        const std::string name = model + " " + joinedVerdicts(options);
        // Each run takes well under a second in the optimised build; a search that blows up again
        // is stopped long before the test runner's timeout.
        constexpr int limit = 120000;
        EXPECT_EQ(verdicts(options, &runs.first, limit), std::vector<std::string>{"satisfied"})
            << name << runs.first.err;
        options.insert(options.begin(), "-A");
        EXPECT_EQ(verdicts(options, &runs.second, limit), std::vector<std::string>{"satisfied"})
            << name << runs.second.err;
        EXPECT_EQ(runs.second.status, 0) << name << runs.second.err;
        return runs;
    }

    struct Case
    {
        std::string model;
        std::vector<std::string> options;
    };
};

// With -t1 or -t2 the states are stored exactly from the start: the run is the run without -A,
// trace and figures included.
TEST_F(HullCostRun, AnOptimalTraceIsSearchedAsWithoutTheHull)
{
    const Case cases[] = {
        {"depth", {"-t1", "-o", "0"}},
        {"depth", {"-t1", "-o", "1"}},
        {"random", {"-t1", "-o", "2", "-r", "1300004"}},
        {"depth", {"-t1", "-o", "3"}},
        {"depth", {"-t1", "-o", "4", "-r", "2"}},
        {"random", {"-t2", "-o", "0"}},
        {"random", {"-t2", "-o", "4", "-r", "5"}},
    };
    for (const Case& c : cases) {
        const std::string name = c.model + " " + joinedVerdicts(c.options);
        const auto [without, with] = withoutAndWithHull(c.model, c.options);
        EXPECT_EQ(withoutUsage(with.out), withoutUsage(without.out)) << name;
        EXPECT_EQ(with.err, without.err) << name;
    }
}

// With -t0 the hull search comes first and stops at the first goal no run reaches; the exact
// search then follows as it goes without -A, a random order drawn alike. So the states explored
// are at most those of the hull search without a trace and those of the search without -A.
TEST_F(HullCostRun, AnyTraceCostsTheHullSearchThenTheSearchWithoutIt)
{
    fixture("hull_spurious_goal.xta", "spurious.xta");
    file("spurious.q", "E<> P2.l2\n");
    const Case cases[] = {
        {"random", {"-t0", "-o", "0"}},
        {"random", {"-t0", "-o", "1"}},
        {"random", {"-t0", "-o", "2", "-r", "1300004"}},
        // The hull meets goals that no run reaches, then the exact search runs.
        {"depth", {"-t0", "-o", "2", "-r", "2"}},
        {"spurious", {"-t0"}},
        {"spurious", {"-t0", "-o", "1"}},
    };
    for (const Case& c : cases) {
        const std::string name = c.model + " " + joinedVerdicts(c.options);
        std::vector<std::string> args = {"-u"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {c.model + ".xta", c.model + ".q"});
        RunResult without;
        const std::vector<std::string> verdict = verdicts(args, &without);
        args.insert(args.begin(), "-A");
        RunResult with;
        EXPECT_EQ(verdicts(args, &with), verdict) << name;
        EXPECT_EQ(with.status, 0) << name << with.err;
        // The hull search alone, without a trace.
        args.erase(std::find(args.begin(), args.end(), "-t0"));
        RunResult hull;
        verdicts(args, &hull);
        EXPECT_LE(explored(with.out), explored(hull.out) + explored(without.out)) << name;
    }
}

// Where every state is stored exactly anyway (-t1, -t2), -A stores them in the store used without
// it, not in the plain matrices of -C, which take several times the memory here.
TEST_F(HullCostRun, AnOptimalTraceTakesTheMemoryOfTheSearchWithoutTheHull)
{
    fixture("fddi_ring_10.xta", "ring.xta");
    fixture("fddi_ring_10.q", "ring.q");
    static const std::regex figure(" -- Resident memory used : ([0-9]+) KiB");
    auto resident = [&](std::vector<std::string> options) {
        options.insert(options.begin(), "-u");
        options.insert(options.end(), {"ring.xta", "ring.q"});
        const RunResult r = run(options);
        std::smatch m;
        EXPECT_TRUE(std::regex_search(r.out, m, figure)) << joinedVerdicts(options) << r.out;
        return m.empty() ? 0L : std::stol(m[1]);
    };
    for (const char* trace : {"-t1", "-t2"}) {
        const long without = resident({trace});
        EXPECT_LE(resident({"-A", trace}), without + without / 4) << trace;
        if (std::string(trace) == "-t1") {
            // Here the plain matrices take more than twice as much: the check tells them apart.
            EXPECT_GT(resident({"-C", trace}), without + 10000);
        }
    }
}

// A reused state space answers as a fresh search does: the states the space optimisation did
// not store are found again from the stored ones, broadcasts to clock-guarded receivers,
// priorities and committed locations included.
TEST_F(SearchOptionsRun, ReuseAnswersAsAFreshSearch)
{
    struct Case
    {
        const char* model;
        const char* queries;
    };
    const Case cases[] = {
        {"vc_reuse_broadcast.xta", "E<> v == 7\nE<> S.s1 && R.r1\nE<> S.s1 && R.r0\nE<> S.s1\nE<> S.s2 && R.r1 && x < 2\n"},
        {"successor_broadcast_gate.xta", "E<> S.t && R.r\nE<> S.t && R.r2\nE<> Gate.b\nA[] not (S.t && R.r)\n"},
        {"successor_committed_receiver.xta", "E<> S.t && R.r\nE<> S.t && R.a\nE<> R.r\nE<> S.t\n"},
        {"successor_priority_gate.xta", "E<> Lo.t && Hi.s\nE<> Lo.t && Hi.t\nE<> Lo.s\nA[] Lo.t imply Hi.t\n"},
        {"successor_priority_window.xta",
         "E<> Lo.t && x > 1 && x < 2\nE<> Lo.t && x < 1\nE<> Lo.t && x > 2\nE<> Hi.t\n"},
        {"successor_channel_priorities.xta", "E<> A.t && x > 2\nE<> B.t\nE<> T.t && x < 1\nE<> RA.t && RB.t\n"},
        {"vc_priorities.xta", "E<> S.sent\nA[] S.idle\n"},
        {"successor_fischer.xta", "E<> P(1).cs && P(2).cs\nE<> P(1).cs\nA[] id <= 3\nE<> P(3).wait && id == 1\n"},
        {"vc_gate.xta", "E<> P.b\nA[] x <= 5\nE<> P.c\n"},
    };
    for (const Case& c : cases) {
        fixture(c.model, "m.xta");
        file("m.q", c.queries);
        for (const char* space : {"1", "2"}) {
            const std::string name = std::string(c.model) + " -S " + space;
            RunResult r;
            const std::vector<std::string> fresh = verdicts({"-S", space, "m.xta", "m.q"}, &r);
            ASSERT_EQ(r.status, 0) << name << ": " << r.err;
            const std::vector<std::string> reused = verdicts({"-T", "-S", space, "m.xta", "m.q"}, &r);
            EXPECT_EQ(r.status, 0) << name << ": " << r.err;
            EXPECT_EQ(reused, fresh) << name;
        }
    }
    // The verdicts of the broadcast fixture, which the reuse once lost.
    fixture("vc_reuse_broadcast.xta", "m.xta");
    file("m.q", "E<> v == 7\nE<> S.s1 && R.r1\nE<> S.s1 && R.r0\nE<> S.s1\n");
    EXPECT_EQ(verdicts({"-T", "m.xta", "m.q"}),
              (std::vector<std::string>{"NOT satisfied", "satisfied", "satisfied", "satisfied"}));
}

// The same over random models with committed locations, broadcasts to clock-guarded receivers
// and priorities.
TEST_F(SearchOptionsRun, ReuseAnswersAsAFreshSearchOnRandomModels)
{
    int compared = 0;
    for (uint32_t seed = 17; seed <= 32; ++seed) {
        randommodels::Generator generator(seed);
        randommodels::Features features;
        features.committed = true;
        features.broadcast = true;
        features.priorities = seed % 3 == 0;
        randommodels::Model model = generator.make(features, 2);
        // A first query that explores everything, then where each process can be: the reused
        // space must show the states it did not store.
        model.queries.insert(model.queries.begin(), "A[] true");
        for (const std::string& location : model.locations) {
            model.queries.push_back("E<> " + location);
        }
        file("m.xta", model.text);
        file("m.q", lines(model.queries));
        const std::string name = "seed " + std::to_string(seed);
        RunResult r;
        const std::vector<std::string> fresh = verdicts({"m.xta", "m.q"}, &r);
        if (r.status != 0) {
            // A combination the symbolic checks refuse (a priority on a broadcast with clock
            // guards, say): both runs must refuse it alike.
            const RunResult refused = r;
            verdicts({"-T", "m.xta", "m.q"}, &r);
            EXPECT_EQ(r.status, refused.status) << name;
            EXPECT_EQ(r.err, refused.err) << name;
            continue;
        }
        // Conservative and aggressive space optimisation in turn: both leave states unstored.
        const char* space = seed % 2 == 0 ? "2" : "1";
        const std::vector<std::string> reused = verdicts({"-T", "-S", space, "m.xta", "m.q"}, &r);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(reused, fresh) << name << " -S " << space << "\n" << model.text << lines(model.queries);
        ++compared;
    }
    EXPECT_GT(compared, 10);
}

// Every space optimisation level the command line accepts ends on a finite state space, and
// answers as the others do.
TEST_F(SearchOptionsRun, EverySpaceOptimisationLevelEnds)
{
    fixture("vc_cycle.xta", "m.xta");
    file("m.q", "E<> P.i && P.a\nE<> P.b\nA[] not P.i or not P.a\n");
    for (const char* space : {"0", "1", "2", "3"}) {
        RunResult r;
        EXPECT_EQ(verdicts({"-S", space, "m.xta", "m.q"}, &r),
                  (std::vector<std::string>{"NOT satisfied", "satisfied", "satisfied"}))
            << "-S " << space;
        EXPECT_EQ(r.status, 0) << "-S " << space << ": " << r.err;
    }

    // The usage text offers 0, 1 and 2; 3 is still accepted and keeps and explores the states
    // that 2 does.
    auto counts = [&](const char* space) {
        const RunResult r = run({"-q", "-s", "-u", "-S", space, "m.xta", "m.q"});
        EXPECT_EQ(r.status, 0) << "-S " << space << ": " << r.err;
        std::string figures;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with(" -- States ")) {
                figures += line + "\n";
            }
        }
        return figures;
    };
    const std::string aggressive = counts("2");
    EXPECT_NE(aggressive, "");
    EXPECT_EQ(counts("3"), aggressive);
    EXPECT_NE(counts("0"), aggressive);
}

// A concrete trace shows the values of the run: each transition's updates are applied once, to
// the values before it.
TEST_F(SearchOptionsRun, ConcreteTracesShowTheValuesOfTheRun)
{
    fixture("vc_trace_counter.xta", "n.xta");
    file("n.q", "E<> P.b\nE<> v == 2\n");
    RunResult r;
    EXPECT_EQ(verdicts({"-t0", "n.xta", "n.q"}, &r), (std::vector<std::string>{"satisfied", "satisfied"}));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string run = "\nState:\n( P.a )\nv=0 \n"
                            "\nTransitions:\n  P.a->P.b { 1, tau, v := v + 2 }\n"
                            "\nState:\n( P.b )\nv=2 \n";
    EXPECT_EQ(r.err, run + run);

    // The clock takes the value v has after the step's first update, as the run computes it.
    fixture("vc_trace_clock.xta", "c.xta");
    file("c.q", "E<> P.c\n");
    EXPECT_EQ(verdicts({"-t0", "c.xta", "c.q"}, &r), (std::vector<std::string>{"satisfied"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "\nState:\n( P.a )\nx=0 v=0 \n"
                     "\nTransitions:\n  P.a->P.b { 1, tau, v := v + 1, x := v }\n"
                     "\nState:\n( P.b )\nx=1 v=1 \n"
                     "\nTransitions:\n  P.b->P.c { x == 1, tau, 1 }\n"
                     "\nState:\n( P.c )\nx=1 v=1 \n");
}

// A sweep-line search forgets the states behind it; its summary still counts those it stored.
TEST_F(SearchOptionsRun, SweepLineSummariesCountTheStoredStates)
{
    fixture("reach_progress.xta", "m.xta");
    file("m.q", "E<> false\n");
    const std::regex stored(" -- States stored : ([0-9]+) states\n");
    auto storedCount = [&](const std::vector<std::string>& env) {
        const RunResult r = run({"-q", "-s", "-u", "m.xta", "m.q"}, env);
        std::smatch m;
        EXPECT_TRUE(std::regex_search(r.out, m, stored)) << r.out;
        return m.size() > 1 ? std::stoi(m[1]) : -1;
    };
    // p = 0, 1, 2 before and after the step back: as many as the search without a sweep line.
    EXPECT_EQ(storedCount({}), 6);
    EXPECT_EQ(storedCount({"MIRVEK_DISABLE_SWEEPLINE=1"}), 6);
}

// The summary counts the states a search stored, whatever the trace option, the order and the
// store: a search for a shortest or fastest trace goes on past its first goal and forgets the
// states that cannot lead to a cheaper one, but it stored them all the same. Each case gives the
// stored and explored counts of every query ("-" where a bit-state search keeps no count). The
// first query of store_counters needs time after its last step, the second does not.
TEST_F(SearchOptionsRun, SummariesCountTheStatesEverySearchStored)
{
    struct Case
    {
        const char* model;
        std::vector<std::string> options;
        const char* counts;
    };
    const Case cases[] = {
        // Breadth first, the search ends at the first state of 20 steps, whose successors are the
        // goal and three more: every state of at most 20 steps and those four are stored.
        {"store_counters", {}, "9310 8016, 9310 8016"},
        {"store_counters", {"-t0"}, "9310 8016, 9310 8016"},
        {"store_counters", {"-A"}, "9310 8016, 9310 8016"},
        {"store_counters", {"-T"}, "9310 8016, 9310 0"},
        {"store_counters", {"-o1"}, "77 21, 77 21"},
        {"store_counters", {"-Z"}, "- 8016, - 8016"},
        // The shortest trace has 21 steps: every state of at most 20 steps is stored and explored,
        // and the goal is stored before the bound it sets prunes it with the states of 21 steps.
        {"store_counters", {"-t1"}, "9307 9306, 9307 9306"},
        {"store_counters", {"-t1", "-o1"}, "9307 9307, 9307 9307"},
        {"store_counters", {"-t1", "-o3"}, "9307 9306, 9307 9306"},
        {"store_counters", {"-t1", "-A"}, "9307 9306, 9307 9306"},
        {"store_counters", {"-t1", "-T"}, "9307 9306, 9307 9306"},
        {"store_counters", {"-t1", "-Z"}, "- 9307, - 9307"},
        // A goal with x > 1 takes more than one time unit and every other state none, so its
        // bound prunes nothing: every state in s and the 1291 goals are stored. The goal without
        // it takes no time, and its bound prunes every stored state: they are counted still.
        {"store_counters", {"-t2"}, "29852 29852, 9307 9016"},
        {"store_counters", {"-t2", "-o3"}, "29852 29852, 74 74"},
        {"store_counters", {"-t2", "-A"}, "29852 29852, 9307 9016"},
        {"store_shortest_trailing_delay", {}, "2612 2522"},
        {"store_shortest_trailing_delay", {"-t0"}, "2612 2522"},
        {"store_shortest_trailing_delay", {"-t1"}, "3522 3522"},
        {"store_shortest_trailing_delay", {"-t1", "-o3"}, "3277 3207"},
        {"store_shortest_trailing_delay", {"-t1", "-A"}, "3522 3522"},
        {"store_shortest_trailing_delay", {"-t2"}, "6660 7890"},
    };
    const std::regex summary(" -- (?:States stored : ([0-9]+) states\n -- )?States explored : ([0-9]+) states\n");
    for (const Case& c : cases) {
        fixture(std::string(c.model) + ".xta", "m.xta");
        fixture(std::string(c.model) + ".q", "m.q");
        std::vector<std::string> args = {"-q", "-s", "-u"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"m.xta", "m.q"});
        SCOPED_TRACE(std::string(c.model) + " " + joinedVerdicts(c.options));
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string counts;
        for (std::sregex_iterator it(r.out.begin(), r.out.end(), summary), end; it != end; ++it) {
            const std::smatch& m = *it;
            counts += (counts.empty() ? "" : ", ") + (m[1].matched ? m[1].str() : "-") + " " + m[2].str();
        }
        EXPECT_EQ(counts, c.counts) << r.out;
    }
}
