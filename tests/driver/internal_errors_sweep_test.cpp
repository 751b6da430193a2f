// A small sweep over every model fixture and example: each is checked with its own queries and
// with queries made from its compiled layout (clocks compared with truth values among them),
// under the default options and one search or representation option; no run may end with an
// internal-error text. A run that takes longer than a few seconds is not judged.
// tools/sweep-exceptions makes the full sweep: every option, every trace kind, more queries and
// the benchmark models.
//
// The sweep is split into shards, each a test of its own, so that a parallel ctest run spreads it
// over the cores. In the sanitizer tree it runs a share of its cases (below), with the sanitized
// program: a sanitizer's finding fails the case as any run of the tests' helper does.

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

// The refusals the verifier documents: a model, query or option it does not handle.
const std::regex refusal("Property cannot be checked on this system\\.|"
                         "Clock guards are not allowed on urgent edges\\.|"
                         "Cannot use search order based on an optimality criterion without an optimality "
                         "criterion\\.|"
                         "Cannot find slowest or fastest trace for models with difference constraints\\.|"
                         "Local extrapolation is used with diagonal constraints\\.|"
                         "Invalid bound value\\.|Invalid run value\\.|"
                         "Location \\S+ has unbounded delay but no positive rate\\.|"
                         "\\[.*\\] Clock rate\\(-?[0-9]+\\) must be 0 or 1\\.|"
                         "\\[.*\\] Conflicting \\S+'==1\\.?|"
                         "Hybrid clock \\S+ should not be active in .*");

struct Layout
{
    std::vector<std::string> locations;
    std::vector<std::string> clocks;
    std::vector<std::string> variables;
};

// The processes' locations, the clocks and the integer variables of a compiled-model dump.
Layout readLayout(const std::string& dump)
{
    std::vector<std::vector<std::string>> layout;
    std::vector<std::vector<std::string>> processes;
    std::vector<std::vector<std::string>> locations;
    std::vector<std::vector<std::string>>* section = nullptr;
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "layout") {
            section = &layout;
        } else if (line == "processes") {
            section = &processes;
        } else if (line == "locations") {
            section = &locations;
        } else if (line.empty() || line == "instructions" || line == "edges" || line == "expressions") {
            section = line.empty() ? section : nullptr;
        } else if (section != nullptr && line[0] != '#') {
            std::vector<std::string> fields;
            std::istringstream words(line);
            std::string field;
            while (std::getline(words, field, ':')) {
                fields.push_back(field);
            }
            section->push_back(fields);
        }
    }
    auto find = [](const std::vector<std::vector<std::string>>& rows, const std::string& index) -> const
        std::vector<std::string>* {
        for (const auto& row : rows) {
            if (!row.empty() && row[0] == index) {
                return &row;
            }
        }
        return nullptr;
    };
    const std::regex name("[A-Za-z_][A-Za-z_0-9.()\\[\\]]*");
    Layout result;
    for (const auto& row : layout) {
        if (row.size() < 3 || !std::regex_match(row.back(), name)) {
            continue;
        }
        if (row[1] == "clock" && row[2] != "0") {
            result.clocks.push_back(row.back());
        } else if (row[1] == "var") {
            result.variables.push_back(row.back());
        } else if (row[1] == "location") {
            const auto* location = find(locations, row[0]);
            const auto* process = location != nullptr && location->size() > 1 ? find(processes, (*location)[1]) : nullptr;
            if (process != nullptr && std::regex_match(process->back(), name)) {
                result.locations.push_back(process->back() + "." + row.back());
            }
        }
    }
    return result;
}

// Queries that mostly end early: a goal found soon or a safety property broken in the initial
// state. The full sweep adds the ones that explore everything (deadlock, sup and inf).
std::string madeQueries(const Layout& layout)
{
    std::string q = "E<> true\n";
    if (!layout.locations.empty()) {
        q += "E<> " + layout.locations.back() + "\n";
    }
    if (!layout.clocks.empty()) {
        const std::string& c = layout.clocks.front();
        q += "E<> " + c + " == true\nA[] " + c + " < false\nE<> " + c + " > 1 && " + c + " != (1 > 2)\n";
        if (layout.clocks.size() > 1) {
            q += "E<> " + c + " - " + layout.clocks[1] + " == true\n";
        }
        if (!layout.variables.empty()) {
            q += "E<> " + c + " <= " + layout.variables.front() + "\n";
        }
    }
    if (!layout.variables.empty()) {
        q += "E<> " + layout.variables.front() + " == true\n";
    }
    return q;
}

constexpr int sweepShards = 8;

// A case of the sweep is one run of a model: with its own queries (those of its query file, or
// those an XML model holds), with the made queries under the default options, or with the made
// queries under one other option. The release tree runs every case. The sanitized program runs
// many times slower: the sanitizer tree runs one case in `sweptEvery` (about 70 of nearly 800),
// which keeps the sweep there within two minutes on two cores, and leaves each run more time.
// `sweptEvery` shares no factor with the shards times the kinds of case (24), so that every shard
// and every kind of case gets its share.
constexpr size_t kindsOfCase = 3;
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t sweptEvery = 11;
constexpr int runLimitMilliseconds = 5000;
#else
constexpr size_t sweptEvery = 1;
constexpr int runLimitMilliseconds = 3000;
#endif

// Whether the sweep runs the case of the given kind (0 own queries, 1 made ones, 2 made ones under
// another option) of the model at the given place of the sorted list.
bool swept(size_t model, size_t kind)
{
    return (model * kindsOfCase + kind) % sweptEvery == 0;
}

class InternalErrorsSweep : public ProgramTest, public ::testing::WithParamInterface<int>
{
};

} // namespace

// Each shard takes the models whose place in the sorted list is its number modulo the shards.
TEST_P(InternalErrorsSweep, NoModelOrOptionEndsWithAnInternalErrorText)
{
    std::vector<fs::path> models;
    for (const fs::path& folder : {fs::path(MIRVEK_TEST_MODELS), fs::path(MIRVEK_EXAMPLES)}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string suffix = entry.path().extension().string();
            if (suffix == ".xta" || suffix == ".ta" || suffix == ".xml") {
                models.push_back(entry.path());
            }
        }
    }
    std::sort(models.begin(), models.end());
    ASSERT_GT(models.size(), 20u);

    const std::vector<std::vector<std::string>> options = {{"-o", "1"}, {"-A"}, {"-C"}, {"-Z", "-H", "16"},
                                                           {"-S", "0"}, {"-S", "2"}, {"-o", "2"}};
    size_t started = 0;
    size_t ended = 0;
    for (size_t m = static_cast<size_t>(GetParam()); m < models.size(); m += sweepShards) {
        const bool runOwn = swept(m, 0);
        const bool runMade = swept(m, 1);
        const bool runMadeWithOption = swept(m, 2);
        if (!runOwn && !runMade && !runMadeWithOption) {
            continue;
        }
        const fs::path& model = models[m];
        const std::string name = "m" + model.extension().string();
        fs::copy_file(model, dir / name, fs::copy_options::overwrite_existing);
        std::vector<std::string> env;
        if (model.extension() == ".ta") {
            env.push_back("MIRVEK_OLD_SYNTAX=1");
        }
        // The query file of each case (empty for the queries an XML model holds), and its options.
        std::vector<std::pair<std::string, std::vector<std::string>>> cases;
        fs::path own = model;
        own.replace_extension(".q");
        if (runOwn && fs::exists(own)) {
            fs::copy_file(own, dir / "own.q", fs::copy_options::overwrite_existing);
            cases.push_back({"own.q", {}});
        } else if (runOwn && model.extension() == ".xml") {
            cases.push_back({"", {}});
        }
        if (runMade || runMadeWithOption) {
            std::vector<std::string> compileOnly = env;
            compileOnly.push_back("MIRVEK_COMPILE_ONLY=1");
            const RunResult dump = run({"-q", "-s", name}, compileOnly);
            if (dump.status == 0) {
                file("made.q", madeQueries(readLayout(dump.out)));
                if (runMade) {
                    cases.push_back({"made.q", {}});
                }
                // A different option from model to model.
                if (runMadeWithOption) {
                    cases.push_back({"made.q", options[m % options.size()]});
                }
            }
        }
        for (const auto& [queries, option] : cases) {
            std::vector<std::string> args = {"-q", "-s", "-r", "1"};
            args.insert(args.end(), option.begin(), option.end());
            args.push_back(name);
            if (!queries.empty()) {
                args.push_back(queries);
            }
            ++started;
            bool finished = false;
            const RunResult r = runWithin(args, env, finished, runLimitMilliseconds);
            if (!finished) {
                continue;
            }
            ++ended;
            std::string command;
            for (const std::string& a : args) {
                command += " " + a;
            }
            SCOPED_TRACE(model.filename().string() + ":" + command +
                         (queries == "made.q" ? "\n" + slurp(dir / "made.q") : ""));
            EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.out << r.err;
            const std::string output = r.out + r.err;
            EXPECT_EQ(output.find("UNKNOWN EXCEPTION"), std::string::npos) << output;
            std::istringstream lines(output);
            std::string line;
            while (std::getline(lines, line)) {
                if (line.starts_with("EXCEPTION: ")) {
                    EXPECT_TRUE(std::regex_match(line.substr(11), refusal)) << line;
                }
            }
        }
    }
    // Most runs end within the limit.
    EXPECT_GT(2 * ended, started);
}

INSTANTIATE_TEST_SUITE_P(Shards, InternalErrorsSweep, ::testing::Range(0, sweepShards));
