// Interrupts that come while a query's result is printed: the trajectories of a simulation, a
// trace on standard error or in a trace file, the run a probability estimate kept. The result is
// then no whole result: the query must end " -- Aborted.", no further query starts, and the run
// ends with status 1, as when the interrupt comes while the query is checked.
//
// The program's output goes to pipes (a trace file is a named pipe) that the test stops reading
// once the result has begun: the program can then write at most a pipe's worth more before it
// waits, so the interrupt always lands while the result is printed, however loaded the machine.

#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"

namespace {

using namespace std::chrono_literals;

// What one of the program's outputs said, read from a pipe.
struct Stream
{
    int fd = -1;
    std::string text;
};

// Reads what the streams hold now, at most `chunk` bytes from each (waiting a moment for something
// to come); false once all of them reached their end.
bool readAvailable(std::vector<Stream*>& streams, size_t chunk = 65536)
{
    std::vector<pollfd> polled;
    for (Stream* s : streams) {
        if (s->fd >= 0) {
            polled.push_back({s->fd, POLLIN, 0});
        }
    }
    if (polled.empty()) {
        return false;
    }
    if (poll(polled.data(), polled.size(), 100) <= 0) {
        return true;
    }
    for (const pollfd& p : polled) {
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        for (Stream* s : streams) {
            if (s->fd != p.fd) {
                continue;
            }
            char buffer[65536];
            const ssize_t n = read(s->fd, buffer, std::min(chunk, sizeof buffer));
            if (n > 0) {
                s->text.append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EAGAIN) {
                close(s->fd);
                s->fd = -1;
            }
        }
    }
    return true;
}

class InterruptedReport : public ProgramTest
{
protected:
    struct Outcome
    {
        int status = -1;
        std::string out;
        std::string err;
        std::string traceFile;  // what the program wrote to the named pipe, when there is one
    };

    // Runs the program on pipes; once `marker` shows in `watched` (1 standard output, 2 standard
    // error, 3 the named pipe `fifo` in the test's folder), the test stops reading and sends
    // SIGINT, then reads everything to the end.
    Outcome interruptOnceShown(const std::vector<std::string>& args, int watched, const std::string& marker,
                               const std::string& fifo = "")
    {
        Outcome outcome;
        Stream out;
        Stream err;
        Stream trace;
        int outPipe[2];
        int errPipe[2];
        EXPECT_EQ(pipe(outPipe), 0);
        EXPECT_EQ(pipe(errPipe), 0);
        if (!fifo.empty()) {
            EXPECT_EQ(mkfifo((dir / fifo).c_str(), 0600), 0);
            // Open before the program starts: its open for writing then finds a reader.
            trace.fd = open((dir / fifo).c_str(), O_RDONLY | O_NONBLOCK);
            EXPECT_GE(trace.fd, 0);
        }
        std::vector<std::string> words = {"mirvek"};
        words.insert(words.end(), args.begin(), args.end());
        const std::vector<char*> argv = execList(words);
        std::vector<std::string> variables = sanitizer_statuses::programEnvironment();
        const std::vector<char*> envp = execList(variables);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        posix_spawn_file_actions_addclose(&actions, outPipe[0]);
        posix_spawn_file_actions_addclose(&actions, errPipe[0]);
        if (trace.fd >= 0) {
            posix_spawn_file_actions_addclose(&actions, trace.fd);
        }
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(outPipe[1]);
        close(errPipe[1]);
        out.fd = outPipe[0];
        err.fd = errPipe[0];
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << program;
            return outcome;
        }
        Stream& shown = watched == 1 ? out : watched == 2 ? err : trace;
        std::vector<Stream*> streams = {&out, &err, &trace};
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // Small reads until the result begins: the pipes stay nearly full, so the program is still
        // writing its result, held up by the test, when the interrupt comes.
        while (shown.text.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline &&
               readAvailable(streams, 512)) {
        }
        EXPECT_NE(shown.text.find(marker), std::string::npos) << out.text << err.text;
        kill(pid, SIGINT);
        while (std::chrono::steady_clock::now() < deadline && readAvailable(streams)) {
        }
        int status = 0;
        bool ended = false;
        for (auto waited = 0ms; !ended && waited < 60s; waited += 20ms) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) {
                std::this_thread::sleep_for(20ms);
            }
        }
        if (!ended) {
            ADD_FAILURE() << "the program did not end after the interrupt";
            killWithDescendants(pid);
            waitpid(pid, &status, 0);
        }
        for (Stream* s : streams) {
            if (s->fd >= 0) {
                close(s->fd);
            }
        }
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        EXPECT_TRUE(sanitizer_statuses::noFinding(outcome.status, err.text));
        outcome.out = out.text;
        outcome.err = err.text;
        outcome.traceFile = trace.text;
        return outcome;
    }
};

TEST_F(InterruptedReport, AnInterruptWhileTheResultIsPrintedAbortsTheQuery)
{
    struct Case
    {
        const char* name;
        const char* model;
        const char* query;
        std::vector<std::string> options;
        int watched;         // where the result is printed: 1 standard output, 2 standard error, 3 a file
        const char* marker;  // a text that the result begins with
        // The report as far as the test stops reading, and a text of the result's end that a
        // report cut short lacks.
        const char* begins;
        const char* missing;
    };
    const std::string verifying = "\nVerifying formula 1 at line 1\n";
    const Case cases[] = {
        {"trajectories of a simulation", "smc_token_walk.xta", "simulate 10 [<=20000] { n }", {"-r", "1"}, 1,
         "[0]:", " -- Formula is satisfied.\nn:\n[0]: (0,0)", "[9]:"},
        {"concrete trace", "report_long_count.xta", "E<> n == 2000", {"-t0"}, 2, "State:",
         " -- Formula is satisfied.\nShowing example trace.\n", "n=2000"},
        {"symbolic trace", "report_long_count.xta", "E<> n == 2000", {"-t0", "-y"}, 2, "State",
         " -- Formula is satisfied.\nShowing example trace.\n", "n=2000"},
        {"trace file", "report_long_count.xta", "E<> n == 2000", {"-t0", "-f", "tr"}, 3, "\n",
         " -- Formula is satisfied.\n", nullptr},
        {"run kept by an estimate", "report_long_count.xta", "Pr[<=2500](<> n == 2000)",
         {"-r", "1", "-t0", "-E", "0.25"}, 1, "\nstate\n", "", "runs)"},
    };
    for (const Case& c : cases) {
        fixture(c.model, "m.xta");
        // The second query never starts.
        file("m.q", std::string(c.query) + "\nE<> true\n");
        std::vector<std::string> args = {"-q", "-s"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"m.xta", "m.q"});
        const std::string fifo = c.watched == 3 ? "tr-1.xtr" : "";
        const Outcome r = interruptOnceShown(args, c.watched, c.marker, fifo);
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err.substr(0, 2000);
        EXPECT_TRUE(r.out.starts_with(verifying + c.begins)) << c.name << "\n" << r.out.substr(0, 2000);
        EXPECT_TRUE(r.out.ends_with("\n -- Aborted.\n"))
            << c.name << "\n" << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
        EXPECT_EQ(r.out.find("Verifying formula 2"), std::string::npos) << c.name;
        if (c.missing != nullptr) {
            EXPECT_EQ((r.out + r.err).find(c.missing), std::string::npos) << c.name;
        }
        if (c.watched == 3) {
            // The trace cut short is no trace file: no note names it. A pipe holds no text that
            // it could pass for, and stays where it was.
            EXPECT_TRUE(fs::is_fifo(dir / fifo)) << c.name;
            EXPECT_EQ(r.err, "") << c.name;
            fs::remove(dir / fifo);
        }
    }
}

}  // namespace
