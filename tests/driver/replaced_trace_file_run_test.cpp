// Trace files (-f) and XML traces (-X) written over an earlier file of the same name: a whole run
// replaces it with the very bytes it writes into an empty folder, and an interrupt while the trace
// is written leaves it as it was, with no word of a new file and no temporary file left behind.

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "program_runner.h"

namespace {

struct TraceOption
{
    const char* name;
    const char* option;
    const char* prefix;
    const char* file;  // the file the run writes
    // A query whose trace takes a while to write: its states list thousands of values.
    const char* longQuery;
};

const TraceOption traceOptions[] = {
    {"trace file", "-f", "p", "p-1.xtr", "E<> n == 400"},
    {"XML trace", "-X", "x", "x1.xml", "E<> n == 20"},
};

const std::string earlier = "an earlier file\n";

class ReplacedTraceFile : public ProgramTest
{
protected:
    std::vector<std::string> arguments(const TraceOption& t, const std::string& model, const std::string& query)
    {
        return modelArguments(model, query + "\n", {"-t0", t.option, t.prefix});
    }

    // The hidden entries of a folder: the temporary files of a run that writes there.
    static std::vector<std::string> hiddenEntries(const fs::path& folder)
    {
        std::vector<std::string> hidden;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with(".")) {
                hidden.push_back(entry.path().filename().string());
            }
        }
        return hidden;
    }

    static unsigned permissions(const fs::path& file)
    {
        struct stat info;
        return stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    // Runs the program and holds it (SIGSTOP) as soon as the temporary file of its trace shows.
    // When the file is still there once the program is held, the trace has not taken its name yet:
    // the signal is sent then, so that it comes while the trace is written, and `held` says so.
    // A program that wrote its trace before it could be held gets no signal.
    RunResult signalWhileWriting(const std::vector<std::string>& args, int signal, bool& held)
    {
        held = false;
        const pid_t pid = start(args);
        if (pid == 0) {
            return {};
        }
        bool ended = false;
        int status = 0;
        for (int waited = 0; waited < 60000 && !ended; ++waited) {
            if (!hiddenEntries(dir).empty()) {
                kill(pid, SIGSTOP);
                // Returns once the program is held, or has ended.
                ended = waitpid(pid, &status, WUNTRACED) == pid && !WIFSTOPPED(status);
                held = !ended && !hiddenEntries(dir).empty();
                if (held) {
                    kill(pid, signal);
                }
                kill(pid, SIGCONT);
                break;
            }
            ended = waitpid(pid, &status, WNOHANG) == pid;
            usleep(1000);
        }
        if (!ended) {
            return finishWithin(pid, 60000);
        }
        RunResult r;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = slurp(dir / "stdout");
        r.err = slurp(dir / "stderr");
        return r;
    }
};

} // namespace

TEST_F(ReplacedTraceFile, AWholeRunReplacesTheEarlierFileWithWhatItWritesIntoAnEmptyFolder)
{
    for (const TraceOption& t : traceOptions) {
        const std::vector<std::string> args = arguments(t, "report_long_count.xta", "E<> n == 3");
        const fs::path written = dir / t.file;
        fs::remove(written);
        const RunResult first = run(args);
        ASSERT_EQ(first.status, 0) << t.name << "\n" << first.out << first.err;
        const std::string trace = slurp(written);
        ASSERT_FALSE(trace.empty()) << t.name;

        // An earlier file keeps its permissions and takes the new text.
        file(t.file, earlier);
        fs::permissions(written, fs::perms(0640));
        const RunResult again = run(args);
        EXPECT_EQ(again.status, 0) << t.name;
        EXPECT_EQ(again.out, first.out) << t.name;
        EXPECT_EQ(again.err, first.err) << t.name;
        EXPECT_EQ(slurp(written), trace) << t.name;
        EXPECT_EQ(permissions(written), 0640u) << t.name;
        EXPECT_EQ(hiddenEntries(dir), std::vector<std::string>()) << t.name;

        // A link stays a link: the file it leads to takes the new text (the same for either
        // option, so tried with one).
        if (t.option == std::string("-f")) {
            fs::remove(written);
            fs::create_directory(dir / "kept");
            file("kept/target", earlier);
            fs::create_symlink("kept/target", written);
            const RunResult linked = run(args);
            EXPECT_EQ(linked.status, 0) << t.name;
            EXPECT_EQ(linked.out, first.out) << t.name;
            EXPECT_EQ(linked.err, first.err) << t.name;
            EXPECT_TRUE(fs::is_symlink(written)) << t.name;
            EXPECT_EQ(slurp(dir / "kept" / "target"), trace) << t.name;
            EXPECT_EQ(hiddenEntries(dir / "kept"), std::vector<std::string>()) << t.name;
            fs::remove(written);
            fs::remove_all(dir / "kept");
        }
    }
}

// The interrupt aborts the query; a run that wrote its trace before it could be held is a whole
// run and is judged as one, and the attempt is made again.
TEST_F(ReplacedTraceFile, AnInterruptWhileTheTraceIsWrittenLeavesTheEarlierFileAsItWas)
{
    for (const TraceOption& t : traceOptions) {
        const std::vector<std::string> args = arguments(t, "trace_wide_state.xta", t.longQuery);
        const fs::path written = dir / t.file;
        int interruptedRuns = 0;
        for (int attempt = 0; attempt < 5 && interruptedRuns == 0; ++attempt) {
            file(t.file, earlier);
            bool held = false;
            const RunResult r = signalWhileWriting(args, SIGINT, held);
            EXPECT_EQ(hiddenEntries(dir), std::vector<std::string>()) << t.name;
            if (r.out.ends_with("\n -- Aborted.\n")) {
                ++interruptedRuns;
                EXPECT_TRUE(held) << t.name;
                EXPECT_EQ(r.status, 1) << t.name;
                EXPECT_EQ(slurp(written), earlier) << t.name;
                // No word of a file that was not written.
                EXPECT_EQ(r.out.find("outputted"), std::string::npos) << t.name << "\n" << r.out;
                EXPECT_EQ(r.err, "") << t.name;
            } else {
                // Held too late: the trace was whole, and the interrupt came after the report.
                EXPECT_EQ(r.status, 0) << t.name << "\n" << r.out << r.err;
                const std::string text = slurp(written);
                EXPECT_TRUE(text != earlier && text.size() > 100000) << t.name;
            }
        }
        EXPECT_GT(interruptedRuns, 0) << t.name << ": no attempt was interrupted while the trace was written";
    }
}

// A signal that ends the program at once takes the temporary file with it.
TEST_F(ReplacedTraceFile, ATerminationWhileTheTraceIsWrittenLeavesNoTemporaryFile)
{
    const TraceOption& t = traceOptions[0];
    const std::vector<std::string> args = arguments(t, "trace_wide_state.xta", t.longQuery);
    bool held = false;
    for (int attempt = 0; attempt < 5 && !held; ++attempt) {
        file(t.file, earlier);
        const RunResult r = signalWhileWriting(args, SIGTERM, held);
        EXPECT_EQ(hiddenEntries(dir), std::vector<std::string>());
        if (held) {
            EXPECT_EQ(r.status, 128 + SIGTERM);
            EXPECT_EQ(slurp(dir / t.file), earlier);
        }
    }
    EXPECT_TRUE(held) << "the program was never held while its trace was written";
}
