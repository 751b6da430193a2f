// Whole runs that print the random run a probability query keeps (-t0, -t1, -t2) on models that
// spawn processes. The run printed is the run that was made: each transition leaves the locations
// its processes are in, a process that exits is gone from the next state and one that is spawned
// is there, each state lists the clocks of its live processes and no others, and the last state
// is the goal's. Across the runs of a query the ended processes of a template take turns in its
// pool, so the process a spawn takes in the kept run is seldom the one the same spawn takes when
// the run is printed; under mpirun another process may have made the run, with processes that
// rank 0 numbers and names otherwise.

#include <cstdlib>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

class PrintedRunsRun : public ProgramTest
{
};

// The printed runs of the output, one per query that printed one: what lies between a query's
// header (and the outcome log, -L) and its verdict.
std::vector<std::string> printedRuns(const std::string& out)
{
    static const std::regex run(
        "Verifying formula [0-9]+ at line [0-9]+\n(?:Simulations log: [^\n]*\n)?(state\n[\\s\\S]*?) -- Formula");
    std::vector<std::string> runs;
    for (auto m = std::sregex_iterator(out.begin(), out.end(), run); m != std::sregex_iterator(); ++m) {
        runs.push_back((*m)[1]);
    }
    return runs;
}

// How many processes of each name a state lists, and in which locations ("W(2)" -> {"A"}).
using Processes = std::map<std::string, std::multiset<std::string>>;

// What is wrong with a printed run, one line per fault (nothing for a sound run).
std::string faultsOf(const std::string& run)
{
    static const std::regex stateBlock(R"(^state\n\( (.*?) ?\)(?: [^\n]*)?\n\[ ([^\]]*)\]$)");
    static const std::regex edge(R"(^(\S+)\.([^.\s]+)->\S+ \{ (.*) \}$)");
    static const std::regex spawn(R"(spawn (\w+)\(([0-9, ]*)\)(?=[,}\s]|$))");
    std::ostringstream faults;
    Processes live;
    bool seenState = false;
    // What the last transition changes: per name, the processes it adds (spawns) less those it
    // removes (exits); unknown after a spawn whose arguments are not plain numbers.
    std::map<std::string, int> change;
    bool changeKnown = true;
    for (size_t at = 0; at < run.size();) {
        const size_t end = run.find("\n\n", at);
        const std::string block = run.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? run.size() : end + 2;
        std::smatch m;
        if (std::regex_match(block, m, stateBlock)) {
            Processes now;
            std::istringstream locations(m[1]);
            for (std::string word; locations >> word;) {
                const size_t dot = word.rfind('.');
                now[word.substr(0, dot)].insert(word.substr(dot + 1));
            }
            std::istringstream clocks(m[2]);
            for (std::string word; clocks >> word;) {
                const std::string name = word.substr(0, word.find('='));
                const size_t dot = name.rfind('.');
                if (dot != std::string::npos && now.count(name.substr(0, dot)) == 0) {
                    faults << "clock " << name << " of a process that is not live in\n" << block << "\n";
                }
            }
            if (seenState && changeKnown) {
                for (const auto& [name, delta] : change) {
                    const int before = static_cast<int>(live.count(name) != 0 ? live[name].size() : 0);
                    const int after = static_cast<int>(now.count(name) != 0 ? now[name].size() : 0);
                    if (after != before + delta) {
                        faults << before << " " << name << " and " << after << " after a transition that adds "
                               << delta << ":\n" << block << "\n";
                    }
                }
            }
            live = now;
            seenState = true;
            change.clear();
            changeKnown = true;
        } else if (block.starts_with("transition\n")) {
            std::istringstream lines(block.substr(11));
            for (std::string line; std::getline(lines, line);) {
                if (!std::regex_match(line, m, edge)) {
                    faults << "not an edge: " << line << "\n";
                    continue;
                }
                const std::string process = m[1];
                const std::string source = m[2];
                const std::string rest = m[3];
                if (live.count(process) == 0 || live[process].count(source) == 0) {
                    faults << "the edge " << line << " of a process not in " << source << "\n";
                }
                if (rest.find("exit()") != std::string::npos) {
                    --change[process];
                }
                for (auto s = std::sregex_iterator(rest.begin(), rest.end(), spawn); s != std::sregex_iterator(); ++s) {
                    const std::string arguments = std::regex_replace(std::string((*s)[2]), std::regex(" "), "");
                    ++change[std::string((*s)[1]) + (arguments.empty() ? "" : "(" + arguments + ")")];
                }
                if (std::regex_search(rest, std::regex(R"(spawn \w+\([^)]*[^0-9, )])"))) {
                    changeKnown = false;
                }
            }
        } else if (!block.starts_with("delay ") && !block.empty()) {
            faults << "not a part of a run:\n" << block << "\n";
        }
    }
    return faults.str();
}

// The last state block of a printed run.
std::string lastState(const std::string& run)
{
    const size_t at = run.rfind("state\n");
    return at == std::string::npos ? std::string() : run.substr(at);
}

int verdicts(const std::string& out)
{
    static const std::regex verdict(" -- Formula (is|is NOT) satisfied\\.\n");
    return static_cast<int>(std::distance(std::sregex_iterator(out.begin(), out.end(), verdict),
                                          std::sregex_iterator()));
}

} // namespace

// Every trace option on each model, at seeds where the kept run's spawns took other processes
// than the replay's (or, without a record that names processes by what the run did, met an end
// of a process the replay did not have live). Every query is answered and prints a sound run that
// ends in its goal.
TEST_F(PrintedRunsRun, APrintedRunIsTheRunThatWasMade)
{
    struct Case
    {
        const char* model;
        std::string queries;
        std::vector<const char*> seeds;
        // Per printed run: a text its last state holds.
        std::vector<std::string> goals;
        // Texts each printed run holds, in this order.
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"dyn_print_pool_order.xta",
         "Pr[<=100](<> P.G)\n",
         {"1", "3", "4"},
         {"( P.G W(2).B )"},
         {"state\n( P.S0 )", "[ x=0 #time=0 ]\n",
          "transition\nW(1).A->W(1).B { y >= 10 && n == 1, tau, exit() }\n\nstate\n( P.S2 W(2).A ) ",
          "[ x=20 #time=20 W(2).y=5 ]\n",
          "transition\nW(2).A->W(2).B { y >= 10 && n == 2, tau, 1 }\n\nstate\n( P.S2 W(2).B ) ",
          "[ x=25 #time=25 W(2).y=10 ]\n"}},
        {"dyn_print_spawn_kinds.xta", "Pr[<=20](<> P.D)\n", {"1", "2"}, {"( P.D"}, {"[ x=0 #time=0 ]\n"}},
        // The first query holds a quantifier over W, whose cells are laid out when it is compiled,
        // before the query is prepared.
        {"dyn_print_spawn_one.xta",
         "Pr[<=5](<> exists (w : W) (w.y >= 1))\nPr[<=5](<> P.B)\n",
         {"1"},
         {"( P.B W.A )", "( P.B W.A )"},
         {"[ x=0 #time=0 ]\n", "[ x=1 #time=1 W.y=0 ]\n"}},
        // A broadcast that spawned processes receive, one of which ends; then the others end.
        {"dyn_print_broadcast.xta",
         "Pr[<=10](<> P.D && got == 16 && numOf(W) == 0 && first == 3)\n",
         {"1"},
         {"( P.D V.B ) c=3 got=16 first=3 "},
         {"P.S->P.D { x >= 1, b!, 1 }\n", "W(2).A->W(2).G { n == 2, b?, got := got + n, exit() }\n",
          "state\n( P.D W(1).B W(3).B V.B ) ",
          "W(3).B->W(3).G { y >= 1, tau, first := first == 0 ? n : first, exit() }\n"}},
        {"dyn_print_rare_spawn.xta",
         "Pr[<=5](<> hit == 1)\n",
         {"1"},
         {"hit=1 "},
         {"[ x=0 #time=0 ]\n"}},
    };
    for (const Case& c : cases) {
        for (const char* seed : c.seeds) {
            for (const char* option : {"-t0", "-t1", "-t2"}) {
                SCOPED_TRACE(std::string(c.model) + " -r " + seed + " " + option);
                const RunResult r = run(modelArguments(c.model, c.queries, {"-r", seed, option}));
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(verdicts(r.out), static_cast<int>(c.goals.size())) << r.out;
                const std::vector<std::string> runs = printedRuns(r.out);
                ASSERT_EQ(runs.size(), c.goals.size()) << r.out;
                for (size_t k = 0; k < runs.size(); ++k) {
                    EXPECT_EQ(faultsOf(runs[k]), "") << runs[k];
                    EXPECT_NE(lastState(runs[k]).find(c.goals[k]), std::string::npos) << runs[k];
                    size_t from = 0;
                    for (const std::string& text : c.texts) {
                        const size_t found = runs[k].find(text, from);
                        EXPECT_NE(found, std::string::npos) << text << " not in\n" << runs[k];
                        from = found == std::string::npos ? from : found + text.size();
                    }
                }
            }
        }
    }
}

// A value that random() drew in an update is printed as the run drew it (the printed run is not
// one that draws again), and printing a run draws nothing: the queries after it get the values
// they get without a trace option.
TEST_F(PrintedRunsRun, ValuesDrawnInUpdatesArePrintedAsTheRunDrewThem)
{
    const std::string queries = "Pr[<=2](<> P.B && n == 1)\nPr[<=2](<> P.B && n == 1)\n";
    static const std::regex kept("(Verifying formula [0-9]+ at line [0-9]+\n)state\n[\\s\\S]*?( -- Formula)");
    static const std::regex drawn(R"(\( P.B \) d=([0-9.e-]+) n=1 )");
    for (const char* seed : {"1", "2", "3", "4"}) {
        const RunResult plain = run(modelArguments("smc_print_random_update.xta", queries, {"-r", seed}));
        ASSERT_EQ(plain.status, 0) << plain.err;
        for (const char* option : {"-t0", "-t1", "-t2"}) {
            SCOPED_TRACE(std::string("-r ") + seed + " " + option);
            const RunResult r = run(modelArguments("smc_print_random_update.xta", queries, {"-r", seed, option}));
            EXPECT_EQ(r.status, 0) << r.err;
            const std::vector<std::string> runs = printedRuns(r.out);
            ASSERT_EQ(runs.size(), 2u) << r.out;
            for (const std::string& printed : runs) {
                std::smatch m;
                const std::string last = lastState(printed);
                ASSERT_TRUE(std::regex_search(last, m, drawn)) << printed;
                EXPECT_LT(std::stod(m[1]), 5.0) << printed;
            }
            EXPECT_EQ(std::regex_replace(r.out, kept, "$1$2"), plain.out);
        }
    }
}

// Under mpirun the run that rank 0 prints comes from process 1 when rank 0 made no successful run
// itself. With seed 1763 none of rank 0's 369 runs succeeds (its outcome log, -L, says so); process
// 1, whose seed the launch decides, succeeds in a run of fifty and spawns W(k) with k > 980, a
// process rank 0 never made or made under another number and name. That run is printed; a launch
// in which no process succeeded (about one in 1,600) prints none and is made again.
TEST_F(PrintedRunsRun, UnderMpirunTheRunAnotherProcessKeptIsPrintedWhateverItSpawned)
{
    if (std::system("command -v mpirun >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no mpirun";
    }
    launcher = {"mpirun", "--allow-run-as-root", "--oversubscribe", "--bind-to", "none", "-np", "2"};
    const std::vector<std::string> args =
        modelArguments("dyn_print_rare_spawn.xta", "Pr[<=5](<> hit == 1)\n", {"-r", "1763", "-t0", "-L", "log"});
    static const std::regex successes(R"(Values in \[2,2\] mean=2 [^\n]*: ([0-9]+)\n)");
    RunResult r;
    std::smatch found;
    for (int launch = 0; launch < 3; ++launch) {
        r = run(args);
        if (!std::regex_search(r.out, found, successes) || found[1] != "0") {
            break;
        }
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const size_t log = r.out.find("Simulations log: [");
    ASSERT_NE(log, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(log, 18 + 369 + 2), "Simulations log: [" + std::string(369, '0') + "]\n");
    ASSERT_TRUE(std::regex_search(r.out, found, successes)) << r.out;
    EXPECT_NE(found[1], "0");
    const std::vector<std::string> runs = printedRuns(r.out);
    ASSERT_EQ(runs.size(), 1u) << r.out;
    EXPECT_EQ(faultsOf(runs[0]), "") << runs[0];
    EXPECT_TRUE(std::regex_search(runs[0], std::regex(R"(spawn W\((98[1-9]|99[0-9]|1000)\) \})"))) << runs[0];
    EXPECT_NE(lastState(runs[0]).find("( P.B ) hit=1 \n[ x=2 #time=2 ]\n"), std::string::npos) << runs[0];
}
