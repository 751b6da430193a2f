// Trace files (-f), XML traces (-X), the logs of statistical queries (-L, sampling.log,
// simulation_tail.log) and the model saved with -x and its query file, written over an earlier file
// of the same name: a whole run replaces it with the very bytes it writes into an empty folder, and
// an interrupt while the file is written, or a write that fails, leaves it as it was, with no word
// of a new file and no temporary file left behind.

#include <algorithm>
#include <climits>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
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

// A trace file of the longest name a file may have: its hidden name must be shortened to fit.
const std::string longestPrefix(NAME_MAX - 6, 'p');
const std::string longestName = longestPrefix + "-1.xtr";

const TraceOption traceOptions[] = {
    {"trace file", "-f", "p", "p-1.xtr", "E<> n == 400"},
    {"XML trace", "-X", "x", "x1.xml", "E<> n == 20"},
    {"trace file of the longest name", "-f", longestPrefix.c_str(), longestName.c_str(), "E<> n == 400"},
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

    // Runs the program and holds it (SIGSTOP) as soon as the temporary files of its output show
    // (`files` of them). When they are still there once the program is held, the output has not
    // taken its name yet: the signal is sent then, so that it comes while the output is written,
    // and `held` says so. A program that wrote its output before it could be held gets no signal.
    // The files are waited for, and then the program's end, up to the limit each.
    RunResult signalWhileWriting(const std::vector<std::string>& args, int signal, bool& held,
                                 const std::vector<std::string>& env = {}, size_t files = 1,
                                 int limitMilliseconds = 60000)
    {
        return signalWhile([&] { return hiddenEntries(dir).size() >= files; }, args, signal, held, env,
                           limitMilliseconds);
    }

    // The same, for an output that shows in another way (`writing` says when it is written).
    RunResult signalWhile(const std::function<bool()>& writing, const std::vector<std::string>& args, int signal,
                          bool& held, const std::vector<std::string>& env = {}, int limitMilliseconds = 60000)
    {
        held = false;
        const pid_t pid = start(args, env);
        if (pid == 0) {
            return {};
        }
        bool ended = false;
        int status = 0;
        for (int waited = 0; waited < limitMilliseconds && !ended; ++waited) {
            if (writing()) {
                kill(pid, SIGSTOP);
                // Returns once the program is held, or has ended.
                ended = waitpid(pid, &status, WUNTRACED) == pid && !WIFSTOPPED(status);
                held = !ended && writing();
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
            return finishWithin(pid, limitMilliseconds);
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
        if (&t == &traceOptions[0]) {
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

            // A link that leads nowhere stays too, and the file it names is made with the trace.
            fs::remove(dir / "kept" / "target");
            const RunResult dangling = run(args);
            EXPECT_EQ(dangling.status, 0) << t.name;
            EXPECT_EQ(dangling.out, first.out) << t.name;
            EXPECT_EQ(dangling.err, first.err) << t.name;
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

// A trace file whose name is a link that leads nowhere: an interrupt, or a signal that ends the
// program, while the trace is written leaves the link as it was and no file, whole or cut short,
// where it points.
TEST_F(ReplacedTraceFile, ALinkThatLeadsNowhereIsLeftAsItWasByAnInterruptOrASignal)
{
    const TraceOption& t = traceOptions[0];
    const std::vector<std::string> args = arguments(t, "trace_wide_state.xta", t.longQuery);
    const fs::path link = dir / t.file;
    const fs::path target = dir / "real.xtr";
    // Written from when its temporary file shows, or the file the link names grows, until the note
    // that it is written.
    auto writing = [&] {
        std::error_code e;
        const auto size = fs::file_size(target, e);
        return (!hiddenEntries(dir).empty() || (!e && size > 0)) && slurp(dir / "stderr").empty();
    };
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        bool held = false;
        for (int attempt = 0; attempt < 5 && !held; ++attempt) {
            fs::remove(link);
            fs::remove(target);
            fs::create_symlink("real.xtr", link);
            const RunResult r = signalWhile(writing, args, signal, held);
            EXPECT_EQ(hiddenEntries(dir), std::vector<std::string>()) << signal;
            if (!held) {
                continue;
            }
            if (signal == SIGINT) {
                EXPECT_EQ(r.status, 1);
                EXPECT_TRUE(r.out.ends_with("\n -- Aborted.\n")) << r.out;
            } else {
                EXPECT_EQ(r.status, 128 + signal);
            }
            EXPECT_EQ(r.err, "") << signal;
            ASSERT_TRUE(fs::is_symlink(link)) << signal;
            EXPECT_EQ(fs::read_symlink(link), "real.xtr") << signal;
            EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << signal;
        }
        EXPECT_TRUE(held) << "the program was never held while its trace was written, signal " << signal;
    }
}

// A trace file with a second name, or of another user (tried as root), keeps its names, owner and
// permissions: a whole run writes the trace into it, so that every name shows it; an interrupt
// while the trace is written leaves the earlier text under every name.
TEST_F(ReplacedTraceFile, ATraceFileKeepsItsOtherNamesAndItsOwner)
{
    const TraceOption& t = traceOptions[0];
    const fs::path written = dir / t.file;
    const std::vector<std::string> args = arguments(t, "report_long_count.xta", "E<> n == 3");
    const RunResult reference = run(args);
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string trace = slurp(written);
    fs::remove(written);

    const uid_t owner = geteuid() == 0 ? 65534 : geteuid();
    const gid_t group = geteuid() == 0 ? 65534 : getegid();
    auto earlierFile = [&] {
        file(t.file, earlier);
        ASSERT_EQ(chown(written.c_str(), owner, group), 0);
        fs::permissions(written, fs::perms(0640));
        fs::remove(dir / "second");
        fs::create_hard_link(written, dir / "second");
    };
    earlierFile();
    struct stat before;
    ASSERT_EQ(stat(written.c_str(), &before), 0);
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, reference.out);
    EXPECT_EQ(r.err, reference.err);
    EXPECT_EQ(slurp(written), trace);
    EXPECT_EQ(slurp(dir / "second"), trace);
    struct stat after;
    ASSERT_EQ(stat(written.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, owner);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(hiddenEntries(dir), std::vector<std::string>());

    const std::vector<std::string> longArgs = arguments(t, "trace_wide_state.xta", t.longQuery);
    bool held = false;
    for (int attempt = 0; attempt < 5 && !held; ++attempt) {
        earlierFile();
        const RunResult interrupted = signalWhileWriting(longArgs, SIGINT, held);
        if (held) {
            EXPECT_EQ(interrupted.status, 1);
            EXPECT_EQ(slurp(written), earlier);
            EXPECT_EQ(slurp(dir / "second"), earlier);
        }
        EXPECT_EQ(hiddenEntries(dir), std::vector<std::string>());
    }
    EXPECT_TRUE(held) << "the program was never held while its trace was written";
}

// A trace file in a folder the user cannot write, which the user may write, is written in place:
// a whole run leaves the whole trace there. An interrupt or a termination while it is written
// leaves it cut short, as it cannot be removed, and names it on standard error as incomplete.
TEST_F(ReplacedTraceFile, AFileCutShortThatCannotBeRemovedIsNamedAsIncomplete)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: the runs are made as another user";
    }
    const TraceOption& t = traceOptions[0];
    const std::vector<std::string> plainArgs = arguments(t, "trace_wide_state.xta", t.longQuery);
    const RunResult reference = run(plainArgs);
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string trace = slurp(dir / t.file);
    ASSERT_GT(trace.size(), 100000u);

    // A folder of root's, which the other user can read; the trace file in it is anyone's to write.
    fs::permissions(dir, fs::perms(0755));
    fs::create_directory(dir / "ro");
    const fs::path written = dir / "ro" / t.file;
    auto earlierFile = [&] {
        file("ro/" + std::string(t.file), earlier);
        fs::permissions(written, fs::perms(0666));
    };
    std::vector<std::string> args = plainArgs;
    args[std::find(args.begin(), args.end(), "p") - args.begin()] = "ro/p";
    launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

    earlierFile();
    const RunResult whole = run(args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err, "Writing example trace to ro/p-1.xtr\n");
    EXPECT_TRUE(slurp(written) == trace) << "the trace written in place differs";

    // Written in place until the note that it is written.
    auto writing = [&] {
        std::error_code e;
        return fs::file_size(written, e) != earlier.size() && slurp(dir / "stderr").empty();
    };
    for (const int signal : {SIGINT, SIGTERM}) {
        bool held = false;
        for (int attempt = 0; attempt < 5 && !held; ++attempt) {
            earlierFile();
            const RunResult r = signalWhile(writing, args, signal, held);
            if (!held) {
                continue;
            }
            const std::string cutShort = "ro/p-1.xtr is incomplete: it was cut short and could not be removed";
            if (signal == SIGINT) {
                EXPECT_EQ(r.status, 1);
                EXPECT_TRUE(r.out.ends_with("\n -- Aborted.\n")) << r.out;
                EXPECT_EQ(r.err, cutShort + ": Permission denied\n");
            } else {
                EXPECT_EQ(r.status, 128 + SIGTERM);
                EXPECT_EQ(r.err, cutShort + "\n");
            }
            const std::string left = slurp(written);
            EXPECT_LT(left.size(), trace.size()) << signal;
            EXPECT_TRUE(trace.starts_with(left)) << signal;
        }
        EXPECT_TRUE(held) << "the program was never held while its trace was written, signal " << signal;
    }
    EXPECT_EQ(hiddenEntries(dir / "ro"), std::vector<std::string>());
}

namespace {

// The logs of statistical queries. A whole run makes a few runs; the interrupted one would make
// so many that the interrupt always comes while its log is written.
struct LogFile
{
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> env;
    const char* query;
    const char* endlessQuery;
    std::vector<const char*> files;  // the files the run writes
};

const LogFile logFiles[] = {
    // A test decides after a few runs; the estimate, with so small an -E, makes billions.
    {"outcome log", {"-r", "1", "-E", "0.00001", "-L", "lg"}, {}, "Pr[<=10](<> P.B) >= 0.5", "Pr[<=10](<> P.B)",
     {"lg"}},
    // A simulation writes its two files side by side.
    {"sampling log and last values", {"-r", "1", "-F", "1"}, {"MIRVEK_DUMP_STATE=1"}, "simulate 3 [<=4] { n, x }",
     "simulate 2000000000 [<=4] { n, x }", {"sampling.log", "simulation_tail.log"}},
};

} // namespace

TEST_F(ReplacedTraceFile, AWholeStatisticalQueryReplacesEachEarlierLogWithWhatItWritesIntoAnEmptyFolder)
{
    for (const LogFile& l : logFiles) {
        const std::vector<std::string> args = modelArguments("smc_forced.xta", std::string(l.query) + "\n", l.options);
        for (const char* name : l.files) {
            fs::remove(dir / name);
        }
        const RunResult first = run(args, l.env);
        ASSERT_EQ(first.status, 0) << l.name << "\n" << first.out << first.err;
        std::vector<std::string> written;
        for (const char* name : l.files) {
            written.push_back(slurp(dir / name));
            ASSERT_FALSE(written.back().empty()) << l.name << ": " << name;
            file(name, earlier);
            fs::permissions(dir / name, fs::perms(0640));
        }
        const RunResult again = run(args, l.env);
        EXPECT_EQ(again.status, 0) << l.name;
        EXPECT_EQ(again.out, first.out) << l.name;
        EXPECT_EQ(again.err, first.err) << l.name;
        for (size_t i = 0; i < l.files.size(); ++i) {
            EXPECT_EQ(slurp(dir / l.files[i]), written[i]) << l.name << ": " << l.files[i];
            EXPECT_EQ(permissions(dir / l.files[i]), 0640u) << l.name << ": " << l.files[i];
        }
        EXPECT_EQ(hiddenEntries(dir), std::vector<std::string>()) << l.name;
    }
}

// The interrupt stops the runs and aborts the query: a log that holds only the runs made so far
// takes no file's place. A signal that ends the program at once takes every temporary file with
// it.
TEST_F(ReplacedTraceFile, AnInterruptWhileTheRunsAreMadeLeavesEachEarlierLogAsItWas)
{
    for (const LogFile& l : logFiles) {
        const std::vector<std::string> args =
            modelArguments("smc_forced.xta", std::string(l.endlessQuery) + "\n", l.options);
        for (const int signal : {SIGINT, SIGTERM}) {
            const std::string what = std::string(l.name) + (signal == SIGINT ? ", interrupt" : ", termination");
            for (const char* name : l.files) {
                file(name, earlier);
            }
            bool held = false;
            const RunResult r = signalWhileWriting(args, signal, held, l.env, l.files.size(), 10000);
            // A query that never ends: the signal always comes while its logs are written.
            ASSERT_TRUE(held) << what << ": the temporary files never showed";
            if (signal == SIGINT) {
                EXPECT_EQ(r.status, 1) << what;
                EXPECT_TRUE(r.out.ends_with("\n -- Aborted.\n")) << what << "\n" << r.out;
                EXPECT_EQ(r.err, "") << what;
            } else {
                EXPECT_EQ(r.status, 128 + SIGTERM) << what;
            }
            for (const char* name : l.files) {
                EXPECT_EQ(slurp(dir / name), earlier) << what << ": " << name;
            }
            EXPECT_EQ(hiddenEntries(dir), std::vector<std::string>()) << what;
        }
    }
}

// A name that leads to the program's own standard output or error, as a device name or as another
// name of the same file, is written through that stream: after what the program printed there and
// before what it prints next, with nothing truncated or replaced, also when the stream appends to
// a file that held a line.
TEST_F(ReplacedTraceFile, ANameOfTheStandardOutputOrErrorIsWrittenThroughThatStream)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        const char* file;  // the file the run writes, as it names it
        // What the name is made first: a symbolic link to this, or with "=stdout" a second name of
        // the file that standard output writes; nothing when empty.
        const char* link;
        bool toError;   // the name leads to standard error
        bool appended;  // standard output appends to a file that held a line
    };
    const std::vector<std::string> log = {"-r", "1", "-L"};
    auto with = [](std::vector<std::string> options, const std::string& name) {
        options.push_back(name);
        return options;
    };
    const Case cases[] = {
        {"-L /dev/stdout", with(log, "/dev/stdout"), "/dev/stdout", "", false, false},
        {"-L /dev/stdout appending", with(log, "/dev/stdout"), "/dev/stdout", "", false, true},
        {"-L /proc/self/fd/1", with(log, "/proc/self/fd/1"), "/proc/self/fd/1", "", false, false},
        {"-L naming the file of standard output", with(log, "stdout"), "stdout", "", false, true},
        {"-L /dev/stderr", with(log, "/dev/stderr"), "/dev/stderr", "", true, false},
        {"-L /dev/fd/2", with(log, "/dev/fd/2"), "/dev/fd/2", "", true, false},
        {"-f, a second name of standard output's file", {"-t0", "-f", "p"}, "p-1.xtr", "=stdout", false, true},
        {"-X, a link to /dev/stderr", {"-t0", "-X", "x"}, "x1.xml", "/dev/stderr", true, false},
    };
    for (const Case& c : cases) {
        const bool isLog = c.options.front() == "-r";
        const std::string query = isLog ? "Pr[<=10](<> P.B) >= 0.5" : "E<> P.B";
        // The same run into a plain file: what the stream must hold around the file's text.
        std::vector<std::string> plainOptions = c.options;
        const std::string plain = isLog ? "plain.log" : c.file;
        if (isLog) {
            plainOptions.back() = plain;
        }
        launcher.clear();
        const RunResult reference = run(modelArguments("smc_forced.xta", query + "\n", plainOptions));
        ASSERT_EQ(reference.status, 0) << c.name << "\n" << reference.out << reference.err;
        const std::string text = slurp(dir / plain);
        ASSERT_FALSE(text.empty()) << c.name;
        fs::remove(dir / plain);

        file("stdout");
        if (c.link == std::string("=stdout")) {
            fs::create_hard_link(dir / "stdout", dir / c.file);
        } else if (*c.link != '\0') {
            fs::create_symlink(c.link, dir / c.file);
        }
        std::string before;
        if (c.appended) {
            before = "an earlier line\n";
            launcher = {"sh", "-c", "printf 'an earlier line\\n' >stdout; exec \"$@\" >>stdout", "sh"};
        }
        const RunResult r = run(modelArguments("smc_forced.xta", query + "\n", c.options));
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        std::string stream = c.toError ? r.err : r.out;
        const size_t at = stream.find(text);
        ASSERT_NE(at, std::string::npos) << c.name << "\n" << stream;
        stream.erase(at, text.size());
        EXPECT_EQ(stream, before + (c.toError ? reference.err : reference.out)) << c.name;
        EXPECT_EQ(c.toError ? r.out : r.err, c.toError ? reference.out : reference.err) << c.name;
        EXPECT_EQ(hiddenEntries(dir), std::vector<std::string>()) << c.name;
        if (*c.link != '\0') {
            fs::remove(dir / c.file);
        }
    }
}

// A statistical query aborted by a time-lock, in its first run or after thousands of runs, has not
// made its runs: each earlier log keeps its text, and no temporary file is left.
TEST_F(ReplacedTraceFile, AnAbortedQueryLeavesEachEarlierLogAsItWas)
{
    struct Case
    {
        const char* name;
        const char* model;
        const char* query;
        std::vector<std::string> options;
        const char* file;
        size_t runsBefore;  // how many runs the query made at least before it was aborted
        // The log's name is a link to this missing file instead of an earlier file (when given).
        const char* linkTo = nullptr;
    };
    const Case cases[] = {
        {"outcome log, first run", "smc_timelock.xta", "Pr[<=10](<> false)", {"-r", "1", "-L", "lg"}, "lg", 0},
        {"outcome log, after many runs", "smc_rare_timelock.xta", "Pr[<=20000](<> T.c)",
         {"-r", "1", "-E", "0.002", "-L", "lg"}, "lg", 1000},
        {"sampling log", "smc_timelock.xta", "simulate 3 [<=10] { n }", {"-r", "1", "-F", "1"}, "sampling.log", 0},
        {"outcome log through a link that leads nowhere", "smc_timelock.xta", "Pr[<=10](<> false)",
         {"-r", "1", "-L", "lg"}, "lg", 0, "real.log"},
    };
    for (const Case& c : cases) {
        fs::remove(dir / c.file);
        if (c.linkTo != nullptr) {
            fs::create_symlink(c.linkTo, dir / c.file);
        } else {
            file(c.file, earlier);
        }
        const RunResult r = run(modelArguments(c.model, std::string(c.query) + "\n", c.options));
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
        EXPECT_NE(r.out.find("\n -- Aborted.\n"), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find("is time-locked."), std::string::npos) << c.name << "\n" << r.out;
        if (c.runsBefore != 0) {
            const size_t from = r.out.find("Simulations log: [");
            const size_t to = r.out.find(']', from);
            ASSERT_NE(to, std::string::npos) << c.name;
            EXPECT_GT(to - from, c.runsBefore) << c.name << ": aborted too soon";
        }
        if (c.linkTo != nullptr) {
            ASSERT_TRUE(fs::is_symlink(dir / c.file)) << c.name;
            EXPECT_EQ(fs::read_symlink(dir / c.file), c.linkTo) << c.name;
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / c.linkTo))) << c.name << ": a log of no runs";
        } else {
            EXPECT_EQ(slurp(dir / c.file), earlier) << c.name;
        }
        EXPECT_EQ(hiddenEntries(dir), std::vector<std::string>()) << c.name;
    }
}

// A simulation asked for neither log (no -F, no MIRVEK_DUMP_STATE) makes no file for them, not even
// a temporary one: while it runs the folder holds nothing it did not hold before, and a signal that
// ends the program at once leaves nothing behind.
TEST_F(ReplacedTraceFile, ASimulationMakesNoFileForALogNotAskedFor)
{
    const std::vector<std::string> args =
        modelArguments("smc_forced.xta", "simulate 2000000000 [<=4] { n, x }\n", {"-r", "1"});
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = {"m.q", "m.xta", "stderr", "stdout"};
    const pid_t pid = start(args);
    ASSERT_NE(pid, 0);
    // The runs never end: whatever the simulation prepares for its logs is there within this time.
    std::vector<std::string> seen = before;
    for (int waited = 0; waited < 500 && seen == before; ++waited) {
        seen = entries();
        usleep(1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(seen, before) << "while the simulation runs";
    EXPECT_EQ(entries(), before) << "after it is killed";
}

namespace {

// The scenario model of the fixture with `constants` more declarations: -x saves it, and its
// query file, once the chart is checked; with many, the document takes a while to write.
std::string chartModel(int constants)
{
    std::ifstream in(fs::path(MIRVEK_TEST_MODELS) / "lsc_answered.xml");
    std::string model{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string declarations = "chan c, d; clock x;";
    for (int k = 0; k < constants; ++k) {
        declarations += "\nconst int c" + std::to_string(k) + " = " + std::to_string(k) + ";";
    }
    const std::string plain = "<declaration>chan c, d; clock x;</declaration>";
    const size_t at = model.find(plain);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) {
        model.replace(at, plain.size(), "<declaration>" + declarations + "</declaration>");
    }
    return model;
}

const std::string earlierModel = "an earlier model\n";
const std::string earlierQueries = "an earlier query file\n";

} // namespace

// -x over earlier files replaces both with what it writes into an empty folder. Where the model
// cannot be written whole (a file size limit; SIGXFSZ is ignored, so that the write fails as on a
// full disk) the run says so naming the file and ends with status 1, and both earlier files stay.
TEST_F(ReplacedTraceFile, ASavedModelIsWrittenWholeOrLeavesTheEarlierFiles)
{
    file("s.xml", chartModel(2000));
    const std::vector<std::string> args = {"-q", "-s", "-x", "saved.xml", "s.xml"};
    const RunResult first = run(args);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string model = slurp(dir / "saved.xml");
    const std::string queries = slurp(dir / "saved.q");
    ASSERT_GT(model.size(), 32768u);
    ASSERT_FALSE(queries.empty());

    file("saved.xml", earlierModel);
    file("saved.q", earlierQueries);
    const RunResult again = run(args);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, first.out);
    EXPECT_EQ(slurp(dir / "saved.xml"), model);
    EXPECT_EQ(slurp(dir / "saved.q"), queries);
    EXPECT_EQ(hiddenEntries(dir), std::vector<std::string>());

    file("saved.xml", earlierModel);
    file("saved.q", earlierQueries);
    program = "/bin/sh";
    std::vector<std::string> limited = {"-c", "ulimit -f 16 && trap '' XFSZ && exec \"$0\" \"$@\"", MIRVEK_PROGRAM};
    limited.insert(limited.end(), args.begin(), args.end());
    const RunResult failed = run(limited);
    program = MIRVEK_PROGRAM;
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, first.out);
    EXPECT_EQ(failed.err, "EXCEPTION: Cannot write the model to saved.xml: File too large.\n");
    EXPECT_EQ(slurp(dir / "saved.xml"), earlierModel);
    EXPECT_EQ(slurp(dir / "saved.q"), earlierQueries);
    EXPECT_EQ(hiddenEntries(dir), std::vector<std::string>());
}

// A signal that ends the program while -x writes the model (its query file is written by then)
// leaves both earlier files as they were and no temporary file.
TEST_F(ReplacedTraceFile, ASignalWhileTheModelIsSavedLeavesTheEarlierFiles)
{
    file("s.xml", chartModel(60000));
    const std::vector<std::string> args = {"-q", "-s", "-x", "saved.xml", "s.xml"};
    for (const int signal : {SIGTERM, SIGHUP}) {
        bool held = false;
        for (int attempt = 0; attempt < 5 && !held; ++attempt) {
            file("saved.xml", earlierModel);
            file("saved.q", earlierQueries);
            // The temporary files of the query file and of the model.
            const RunResult r = signalWhileWriting(args, signal, held, {}, 2);
            EXPECT_EQ(hiddenEntries(dir), std::vector<std::string>()) << signal;
            if (held) {
                EXPECT_EQ(r.status, 128 + signal);
                EXPECT_EQ(r.err, "") << signal;
                EXPECT_EQ(slurp(dir / "saved.xml"), earlierModel) << signal;
                EXPECT_EQ(slurp(dir / "saved.q"), earlierQueries) << signal;
            }
        }
        EXPECT_TRUE(held) << "the program was never held while it saved the model, signal " << signal;
    }
}

// -x into a folder the user cannot write, holding an earlier model and query file that the user
// may write: no file can be made beside them, so both are written in place, the query file only
// once the model is saved. A model that cannot be written whole (a file size limit, SIGXFSZ at
// its default action) is cut short and named so, and one that cannot be made is named with the
// reason: either way the query file keeps its earlier text. A query file that cannot be opened is
// named once the model is saved; a signal that ends the program while the model is written names
// the model alone as cut short. (As root the runs are made as another user, whom the folder does
// not let write.)
TEST_F(ReplacedTraceFile, ASavedModelWrittenInPlaceLeavesNoNewQueryFileBesideAModelNotSaved)
{
    file("s.xml", chartModel(2000));
    const RunResult reference = run({"-q", "-s", "-x", "saved.xml", "s.xml"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string model = slurp(dir / "saved.xml");
    const std::string queries = slurp(dir / "saved.q");
    ASSERT_GT(model.size(), 32768u);

    fs::permissions(dir, fs::perms(0755));
    fs::create_directory(dir / "ro");
    // The folder takes its permissions back before it is removed.
    struct Writable
    {
        fs::path folder;
        ~Writable() { fs::permissions(folder, fs::perms(0755)); }
    } writable{dir / "ro"};
    std::vector<std::string> asUser;
    if (geteuid() == 0) {
        asUser = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        // The other user may not reach the built program's folder (a clone in a private folder),
        // and the program loads its XML module from beside itself: both are copied into the test's
        // folder, which anyone may read.
        const fs::path built = fs::path(MIRVEK_PROGRAM).parent_path();
        fs::create_directory(dir / "bin");
        for (const char* name : {"mirvek", "mirvek-xml.so"}) {
            fs::copy_file(built / name, dir / "bin" / name);
        }
        program = (dir / "bin" / "mirvek").string();
    }
    const std::vector<std::string> args = {"-q", "-s", "-x", "ro/saved.xml", "s.xml"};
    auto earlierFiles = [&](unsigned queryPermissions, bool withModel) {
        fs::permissions(dir / "ro", fs::perms(0755));
        fs::remove(dir / "ro" / "saved.xml");
        fs::remove(dir / "ro" / "saved.q");
        if (withModel) {
            file("ro/saved.xml", earlierModel);
            fs::permissions(dir / "ro" / "saved.xml", fs::perms(0666));
        }
        file("ro/saved.q", earlierQueries);
        fs::permissions(dir / "ro" / "saved.q", fs::perms(queryPermissions));
        fs::permissions(dir / "ro", fs::perms(0555));
    };
    const std::string cutShort = "ro/saved.xml is incomplete: it was cut short and could not be removed";

    enum class Model { whole, cutShort, none };
    struct Case
    {
        const char* name;
        bool sizeLimit;
        unsigned queryPermissions;
        int status;
        std::string err;
        Model model;
        bool newQueries;
    };
    const Case cases[] = {
        {"whole", false, 0666, 0, "", Model::whole, true},
        {"model too large", true, 0666, 1,
         cutShort + ": Permission denied\nEXCEPTION: Cannot write the model to ro/saved.xml: File too large.\n",
         Model::cutShort, false},
        {"model that cannot be made", false, 0666, 1,
         "EXCEPTION: Cannot write the model to ro/saved.xml: Permission denied.\n", Model::none, false},
        {"query file not writable", false, 0444, 1, "EXCEPTION: Error opening ro/saved.q: Permission denied.\n",
         Model::whole, false},
    };
    for (const Case& c : cases) {
        earlierFiles(c.queryPermissions, c.model != Model::none);
        launcher = {"sh", "-c", c.sizeLimit ? "ulimit -f 16 && exec \"$@\"" : "exec \"$@\"", "sh"};
        launcher.insert(launcher.end(), asUser.begin(), asUser.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, reference.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        const std::string saved = slurp(dir / "ro" / "saved.xml");
        if (c.model == Model::whole) {
            EXPECT_TRUE(saved == model) << c.name << ": the model written in place differs";
        } else if (c.model == Model::none) {
            EXPECT_FALSE(fs::exists(dir / "ro" / "saved.xml")) << c.name;
        } else {
            EXPECT_LT(saved.size(), model.size()) << c.name;
            EXPECT_TRUE(model.starts_with(saved)) << c.name;
        }
        EXPECT_EQ(slurp(dir / "ro" / "saved.q"), c.newQueries ? queries : earlierQueries) << c.name;
        EXPECT_EQ(hiddenEntries(dir / "ro"), std::vector<std::string>()) << c.name;
    }

    // A model that takes a while to write, in place from when the file starts to change.
    file("s.xml", chartModel(60000));
    launcher = asUser;
    auto writing = [&] {
        std::error_code e;
        return fs::file_size(dir / "ro" / "saved.xml", e) != earlierModel.size();
    };
    // SIGHUP ends the program through the same handler.
    bool held = false;
    for (int attempt = 0; attempt < 5 && !held; ++attempt) {
        earlierFiles(0666, true);
        const RunResult r = signalWhile(writing, args, SIGTERM, held);
        if (!held) {
            continue;
        }
        EXPECT_EQ(r.status, 128 + SIGTERM);
        EXPECT_EQ(r.err, cutShort + "\n");
        EXPECT_NE(slurp(dir / "ro" / "saved.xml"), earlierModel);
        EXPECT_EQ(slurp(dir / "ro" / "saved.q"), earlierQueries);
    }
    EXPECT_TRUE(held) << "the program was never held while it saved the model";
}
