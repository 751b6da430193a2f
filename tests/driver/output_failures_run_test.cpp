// Whole runs whose output meets a closed standard error or a full disk: a note that has nowhere to
// go fails no run, an output file that cannot be written fails it and says why.

#include "program_runner.h"

namespace {

class OutputFailureRun : public ProgramTest
{
protected:
    // Runs the program through the shell, with the redirections of `redirect` ("2>&-", say), after
    // the shell commands of `before` ("ulimit -f 1", say).
    RunResult runRedirected(const std::string& redirect, const std::vector<std::string>& args,
                            const std::string& before = "true", const std::vector<std::string>& env = {})
    {
        program = "/bin/sh";
        std::vector<std::string> words = {"-c", before + " && exec \"$0\" \"$@\" " + redirect, MIRVEK_PROGRAM};
        words.insert(words.end(), args.begin(), args.end());
        const RunResult result = run(words, env);
        program = MIRVEK_PROGRAM;
        return result;
    }

    // The hidden entries of the test's folder: temporary files left behind.
    std::vector<std::string> hiddenEntries() const
    {
        std::vector<std::string> hidden;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().filename().string().starts_with(".")) {
                hidden.push_back(entry.path().filename().string());
            }
        }
        return hidden;
    }
};


} // namespace

// Notes (which file a trace went to) and warnings are not output the user asked for: with standard
// error closed the run still ends with status 0 once its files are written. A trace printed on
// standard error is output, and is lost there.
TEST_F(OutputFailureRun, ANoteWithNowhereToGoFailsNoRun)
{
    fixture("output_note_model.xta", "m.xta");
    file("q.q", "E<> P.B\n");
    file("c.q", "A[] !P.B\n");
    file("w.q", "Pr[<=10](<> P.B)\n");
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* written;   // the file the run writes, or none
    };
    const Case cases[] = {
        {"trace file", {"-q", "-s", "-t0", "-f", "p", "m.xta", "q.q"}, 0, "p-1.xtr"},
        {"counter example file", {"-q", "-s", "-t0", "-f", "p", "m.xta", "c.q"}, 0, "p-1.xtr"},
        {"XML trace", {"-q", "-s", "-t0", "-X", "x", "m.xta", "q.q"}, 0, "x1.xml"},
        {"warning", {"-s", "-r", "1", "-f", "p", "m.xta", "q.q"}, 0, nullptr},
        {"random run kept on standard output", {"-q", "-s", "-r", "1", "-t0", "m.xta", "w.q"}, 0, nullptr},
        {"trace on standard error", {"-q", "-s", "-t0", "m.xta", "q.q"}, 1, nullptr},
    };
    for (const Case& c : cases) {
        fs::remove(dir / "p-1.xtr");
        fs::remove(dir / "x1.xml");
        const RunResult open = run(c.args);
        ASSERT_EQ(open.status, 0) << c.name << ": " << open.err;
        const std::string expected = c.written != nullptr ? slurp(dir / c.written) : "";
        fs::remove(dir / "p-1.xtr");
        fs::remove(dir / "x1.xml");
        const RunResult closed = runRedirected("2>&-", c.args);
        EXPECT_EQ(closed.status, c.status) << c.name;
        EXPECT_EQ(closed.out, open.out) << c.name;
        if (c.written != nullptr) {
            EXPECT_EQ(slurp(dir / c.written), expected) << c.name;
        }
    }
}

// Every output file that cannot be written is named with the reason.
TEST_F(OutputFailureRun, AFileThatCannotBeWrittenIsReportedWithItsReason)
{
    fixture("output_note_model.xta", "m.xta");
    file("q.q", "E<> P.B\n");
    file("s.q", "simulate 1 [<=3] {n}\n");
    file("p.q", "Pr[<=10](<> P.B)\n");
    const std::string full = ": No space left on device\n";
    struct Case
    {
        const char* name;
        const char* onFullDisk;   // the file written, put on a full disk
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {"trace file", "p-1.xtr", {"-t0", "-f", "p", "m.xta", "q.q"},
         "Writing example trace to p-1.xtr\nError writing p-1.xtr" + full},
        {"XML trace", "x1.xml", {"-t0", "-X", "x", "m.xta", "q.q"}, "Error writing x1.xml" + full},
        {"sampling log", "sampling.log", {"-r", "1", "-F", "1", "m.xta", "s.q"}, "Error writing sampling.log" + full},
        {"outcome log", "lg", {"-r", "1", "-L", "lg", "m.xta", "p.q"},
         "Error writing the simulation log file lg" + full},
        {"trace file in a folder that is not there", nullptr, {"-t0", "-f", "absent/p", "m.xta", "q.q"},
         "Writing example trace to absent/p-1.xtr\n"
         "Error opening absent/p-1.xtr: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        if (c.onFullDisk != nullptr) {
            fs::remove(dir / c.onFullDisk);
            fs::create_symlink("/dev/full", dir / c.onFullDisk);
        }
        std::vector<std::string> args = {"-q", "-s"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_TRUE(r.out.starts_with("\nVerifying formula 1 at line 1\n")) << c.name << ": " << r.out;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

// A file size limit (a plain `ulimit -f`, SIGXFSZ at its default action) ends no run by the signal:
// the write that meets it fails as on a full disk. The file is named with the reason and the run
// ends with status 1; an earlier file of the name keeps its text, and no temporary file is left.
// Each output is larger than the limit, which the shell sets in blocks of 512 or 1024 bytes;
// standard output goes where no limit reaches it, but in its own case.
TEST_F(OutputFailureRun, AFileSizeLimitIsAFailedWriteThatNamesTheFile)
{
    fixture("output_note_model.xta", "m.xta");
    fixture("trace_wide_state.xta", "w.xta");
    fixture("lsc_answered.xml", "c.xml");
    file("q.q", "E<> P.B\n");
    file("w.q", "E<> n == 1\n");
    file("p.q", "Pr[<=10](<> P.B)\n");
    file("s.q", "simulate 300 [<=3] {n}\n");
    const std::string tooLarge = ": File too large\n";
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::vector<const char*> files;  // the files the run writes, each over an earlier one
        std::string err;
    };
    const Case cases[] = {
        {"trace file", {"-t0", "-f", "p", "w.xta", "w.q"}, {}, {"p-1.xtr"},
         "Writing example trace to p-1.xtr\nError writing p-1.xtr" + tooLarge},
        {"XML trace", {"-t0", "-X", "x", "m.xta", "q.q"}, {}, {"x1.xml"}, "Error writing x1.xml" + tooLarge},
        {"outcome log", {"-r", "1", "-E", "0.03", "-L", "lg", "m.xta", "p.q"}, {}, {"lg"},
         "Error writing the simulation log file lg" + tooLarge},
        {"sampling log", {"-r", "1", "-F", "1", "m.xta", "s.q"}, {}, {"sampling.log"},
         "Error writing sampling.log" + tooLarge},
        {"last values of a simulation", {"-r", "1", "m.xta", "s.q"}, {"MIRVEK_DUMP_STATE=1"},
         {"simulation_tail.log"}, "Error writing simulation_tail.log" + tooLarge},
        {"saved model and its query file", {"-x", "saved.xml", "c.xml"}, {}, {"saved.xml", "saved.q"},
         "EXCEPTION: Cannot write the model to saved.xml: File too large.\n"},
        {"standard output", {"-r", "1", "m.xta", "s.q"}, {}, {}, "Error writing the standard output.\n"},
    };
    const std::string earlier = "an earlier file\n";
    for (const Case& c : cases) {
        for (const char* name : c.files) {
            file(name, earlier);
        }
        std::vector<std::string> args = {"-q", "-s"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = runRedirected(c.files.empty() ? "" : ">/dev/null", args, "ulimit -f 1", c.env);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        for (const char* name : c.files) {
            EXPECT_EQ(slurp(dir / name), earlier) << c.name << ": " << name;
        }
        EXPECT_EQ(hiddenEntries(), std::vector<std::string>()) << c.name;
    }
}
