#pragma once

// Runs the built program as a user starts it, in a folder of its own, and collects its status
// and output: the fixture of the tests of whole runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <csignal>
#include <sstream>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "testkit/sanitizer_statuses.h"

namespace fs = std::filesystem;

namespace {

struct RunResult
{
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The direct children of a process.
std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (command) state ppid ...: the command may hold blanks, so read after its ')'.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) {
            children.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return children;
}

// The words as a null-terminated list for exec: pointers into the words, which must outlive it.
std::vector<char*> execList(std::vector<std::string>& words)
{
    std::vector<char*> list;
    for (std::string& w : words) {
        list.push_back(w.data());
    }
    list.push_back(nullptr);
    return list;
}

// The MPI rank a launcher gave a process, from its environment; -1 when it has none.
[[maybe_unused]] int rankOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string variable;
    while (std::getline(in, variable, '\0')) {
        if (variable.starts_with("OMPI_COMM_WORLD_RANK=")) {
            return std::stoi(variable.substr(21));
        }
    }
    return -1;
}

// What the expectation query of a run printed: its value and the lowest and highest run value.
struct Expectation
{
    bool found = false;
    double value = 0, lowest = 0, highest = 0;
};

[[maybe_unused]] Expectation expectation(const std::string& out)
{
    static const std::regex pattern(R"(E\((?:max|min)\) = ([^\n]+)\nValues in \[([^,]+),([^\]]+)\])");
    std::smatch m;
    Expectation e;
    if (std::regex_search(out, m, pattern)) {
        e = {true, std::stod(m[1]), std::stod(m[2]), std::stod(m[3])};
    }
    return e;
}

// Kills a process and every process it started, the latter first (a launcher puts each process
// it starts in a process group of its own, so killing its group would leave them running).
void killWithDescendants(pid_t pid)
{
    for (pid_t child : childrenOf(pid)) {
        killWithDescendants(child);
    }
    kill(pid, SIGKILL);
}

// A text as the content of an XML element (a label) writes it.
inline std::string xmlEscaped(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    }
    return escaped;
}

// The intervals of the probability estimates of a run's output, in order.
inline std::vector<std::pair<double, double>> estimates(const std::string& out)
{
    static const std::regex interval(R"(Pr\((?:<>|\[\]) \.\.\.\) in \[([-0-9.e+]+),([-0-9.e+]+)\])");
    std::vector<std::pair<double, double>> found;
    for (auto m = std::sregex_iterator(out.begin(), out.end(), interval); m != std::sregex_iterator(); ++m) {
        found.emplace_back(std::stod((*m)[1]), std::stod((*m)[2]));
    }
    return found;
}

// The values of the expectation queries of a run's output, in order.
inline std::vector<double> expectedMaxima(const std::string& out)
{
    static const std::regex value(R"(E\(max\) = ([-0-9.e+]+))");
    std::vector<double> found;
    for (auto m = std::sregex_iterator(out.begin(), out.end(), value); m != std::sregex_iterator(); ++m) {
        found.push_back(std::stod((*m)[1]));
    }
    return found;
}

class ProgramTest : public ::testing::Test
{
protected:
    fs::path dir;

    void SetUp() override
    {
        char pattern[] = "/tmp/mirvek-program-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // Open MPI refuses to start as root without these.
        setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
        setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
    }

    void TearDown() override { fs::remove_all(dir); }

    std::string file(const std::string& name, const std::string& text = "")
    {
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }

    // Copies the model fixture `name` into the test's folder as `as` (the same name by default),
    // so that no query file lies beside it unless the test puts one there.
    std::string fixture(const std::string& name, std::string as = "")
    {
        if (as.empty()) {
            as = name;
        }
        fs::copy_file(fs::path(MIRVEK_TEST_MODELS) / name, dir / as, fs::copy_options::overwrite_existing);
        return as;
    }

    // Copies the model fixture as m.xta and writes the queries to m.q: the arguments of a quiet run
    // over them ("-q -s", the options, the two files).
    std::vector<std::string> modelArguments(const std::string& model, const std::string& queries,
                                            const std::vector<std::string>& options = {})
    {
        fixture(model, "m.xta");
        file("m.q", queries);
        std::vector<std::string> args = {"-q", "-s"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("m.xta");
        args.push_back("m.q");
        return args;
    }

    // A launcher that runs the program (its command words, found on the path), or none.
    std::vector<std::string> launcher;
    // The program file to run: the built one unless a test puts a copy elsewhere.
    std::string program = MIRVEK_PROGRAM;

    // Runs the program with argv[0] "mirvek" in the test's folder, or under the launcher. The
    // program's own environment variables are left out of the inherited environment; `env` adds
    // some ("NAME=value"). A run that ends with a sanitizer's finding fails the test.
    RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
    {
        const pid_t pid = start(args, env);
        return pid == 0 ? RunResult() : finish(pid);
    }

    // Starts the program as run does and returns its process id (0 when it cannot be started).
    pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
    {
        std::vector<std::string> words = launcher;
        words.push_back(launcher.empty() ? "mirvek" : program);
        words.insert(words.end(), args.begin(), args.end());
        const std::vector<char*> argv = execList(words);
        std::vector<std::string> variables = sanitizer_statuses::programEnvironment(env);
        const std::vector<char*> envp = execList(variables);

        const std::string outPath = (dir / "stdout").string();
        const std::string errPath = (dir / "stderr").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        pid_t pid = 0;
        const int rc = launcher.empty()
                           ? posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data())
                           : posix_spawnp(&pid, launcher[0].c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << program;
            return 0;
        }
        return pid;
    }

    // Runs the program as run does; a run that takes longer than the limit is stopped, with every
    // process it started, and not judged (the flag tells).
    RunResult runWithin(const std::vector<std::string>& args, const std::vector<std::string>& env, bool& finished,
                        int limitMilliseconds = 3000)
    {
        const pid_t pid = start(args, env);
        finished = false;
        if (pid == 0) {
            return RunResult();
        }
        RunResult result;
        finished = endsWithin(pid, limitMilliseconds, result);
        if (!finished) {
            killWithDescendants(pid);
            waitpid(pid, nullptr, 0);
        }
        return result;
    }

    // Runs the program as run does; a run that does not end within the limit (a minute by default)
    // is stopped, with every process it started, and fails the test.
    RunResult runEnding(const std::vector<std::string>& args, int limitMilliseconds = 60000)
    {
        bool finished = false;
        const RunResult r = runWithin(args, {}, finished, limitMilliseconds);
        EXPECT_TRUE(finished) << "the run does not end";
        return r;
    }

    // Waits for a started program to end within the limit and collects its status and output; a
    // program still running then is killed and the test fails.
    RunResult finishWithin(pid_t pid, int limitMilliseconds)
    {
        RunResult result;
        if (!endsWithin(pid, limitMilliseconds, result)) {
            ADD_FAILURE() << "the program did not end within " << limitMilliseconds << " ms";
            killWithDescendants(pid);
            return finish(pid);
        }
        return result;
    }

    // Whether the started program ends within the limit; if so, its status and output are in
    // `result`.
    bool endsWithin(pid_t pid, int limitMilliseconds, RunResult& result)
    {
        for (int waited = 0; waited < limitMilliseconds; waited += 10) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                result = ended(status);
                return true;
            }
            usleep(10000);
        }
        return false;
    }

    // Waits for a started program to end and collects its status and output.
    RunResult finish(pid_t pid)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        return ended(status);
    }

    // The status (a signal's as 128 + its number) and output of a program that ended with the
    // wait status `status`; a sanitizer's finding fails the test.
    RunResult ended(int status)
    {
        RunResult result;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = slurp(dir / "stdout");
        result.err = slurp(dir / "stderr");
        EXPECT_TRUE(sanitizer_statuses::noFinding(result.status, result.err));
        return result;
    }
};

} // namespace
