/*
 * Checks how the driver turns command-line words into its global settings, and how it reports them
 * as usage text, a summary and seeds for random numbers. Option cases mostly go through parse,
 * which runs readOptions on a getopt-style argv with both output streams captured; the assertions
 * then read globals such as verifierOptions and traceOutputSettings. A status of continueRun lets
 * the run go on, while 0 (version) and 1 (help or an error) end it. Because the settings outlive a
 * test, the fixture resets them around each one, and the loops over argument lists reset them per
 * case. Positional arguments are read by readArguments after the options, from the index getopt
 * leaves in optind.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver/options.h"
#include "support/globals.h"
#include "support/random.h"

namespace {

// A mutable argv for getopt, which may reorder it.
class Argv
{
public:
    explicit Argv(std::vector<std::string> words) : words(std::move(words))
    {
        // The parameter has the same name as the member and has been moved from, so this-> is
        // needed to reach the stored strings. The pointers refer into those strings, so words must
        // not be changed or resized afterwards.
        for (std::string& w : this->words) {
            pointers.push_back(w.data());
        }
        // An argv ends with a null pointer that argc does not count; argc() therefore uses words,
        // not pointers.
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words.size()); }
    char** argv() { return pointers.data(); }

private:
    std::vector<std::string> words;
    std::vector<char*> pointers;
};

struct Outcome
{
    int status;
    std::string out;
    std::string err;
};

// Runs readOptions on the given words and returns its status with all it printed. Settings are not
// reset here, so what an earlier parse set in the same test stays unless the caller resets it.
// Call it only while no other capture is active, as GoogleTest allows one capture per stream at a
// time.
Outcome parse(std::vector<std::string> words)
{
    // getopt starts scanning at index 1, so index 0 has to hold a program name.
    words.insert(words.begin(), "mirvek");
    // Kept until the next parse: -L keeps a pointer into argv, as the program's argv lives on.
    static std::unique_ptr<Argv> args;
    // The new Argv is built before the old one is destroyed. From here on, a log file name kept
    // from an earlier parse is dangling and must not be read.
    args = std::make_unique<Argv>(std::move(words));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = readOptions(args->argc(), args->argv());
    std::fflush(stdout);
    std::fflush(stderr);
    Outcome o{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return o;
}

// Returns the summary for the settings as they stand, so tests can set the globals directly
// without parsing options.
std::string summary()
{
    testing::internal::CaptureStdout();
    printOptionSummary(stdout);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

class CommandLineTest : public ::testing::Test
{
protected:
    void SetUp() override { resetDriverSettings(); }
    void TearDown() override { resetDriverSettings(); }
};

} // namespace

TEST_F(CommandLineTest, OptionsSetTheirFieldsOrFailWithTheirMessage)
{
    // References to the globals themselves, so the lambdas below see the values current when they
    // are called, after the parse, not those at the time the table is built.
    const VerifierOptions& o = verifierOptions;
    const TraceOutputSettings& t = traceOutputSettings;
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* err;  // exact text on standard error
        // Null where only the status and the error text matter, as for options that are refused.
        std::function<bool()> check;
    };
    // Rows with an option given twice show which value survives: -H 20 followed by an empty -H
    // keeps 20, while -w 5 followed by -w -3 ends at 0. Some bad values are refused with status 1
    // (-H 33), others are ignored without a message (-R 255 leaves 4000). In the version row, -v
    // ends the scan with status 0 before the invalid -o 9 can be reported.
    const std::vector<Case> cases = {
        {"representations, last wins", {"-A", "-Z", "-C"}, continueRun, "", [&] { return o.representation == 0; }},
        {"convex hull", {"-A"}, continueRun, "", [&] { return o.representation == 3; }},
        {"search order -o 7 has no newline", {"-o", "7"}, 1, "-o used with invalid argument", nullptr},
        {"search order -o -1 fails", {"-o", "-1"}, 1, "-o used with invalid argument", nullptr},
        {"search order 4", {"-o4"}, continueRun, "", [&] { return o.searchOrder == 4; }},
        {"depth then breadth", {"-d", "-b"}, continueRun, "", [&] { return o.searchOrder == 0; }},
        {"extrapolation -n 7", {"-n", "7"}, 1, "-n used with invalid argument\n", nullptr},
        {"extrapolation -n x", {"-n", "x"}, 1, "-n used with invalid argument\n", nullptr},
        {"extrapolation 4", {"-n", "4"}, continueRun, "", [&] { return o.extrapolation == 4; }},
        {"hash bits 4 refused", {"-H", "4"}, 1, "-H used with invalid argument.\n", nullptr},
        {"hash bits 33 refused", {"-H", "33"}, 1, "-H used with invalid argument.\n", nullptr},
        {"hash bits -5 refused", {"-H", "-5"}, 1, "-H used with invalid argument.\n", nullptr},
        {"hash bits word refused", {"-H", "ab"}, 1, "-H used with invalid argument.\n", nullptr},
        {"hash bits 5", {"-H", "5"}, continueRun, "", [&] { return o.hashBits == 5; }},
        {"hash bits 32", {"-H", "32"}, continueRun, "", [&] { return o.hashBits == 32; }},
        {"hash bits empty keeps value", {"-H", "20", "-H", ""}, continueRun, "", [&] { return o.hashBits == 20; }},
        {"space 3 accepted", {"-S", "3"}, continueRun, "", [&] { return o.spaceOptimisation == 3; }},
        {"space 4 refused", {"-S", "4"}, 1, "-S used with invalid integer argument.\n", nullptr},
        {"trace 0", {"-t0"}, continueRun, "", [&] { return o.traceKind == 1 && o.traceOptimisation == 0; }},
        {"trace 1 shortest", {"-t1"}, continueRun, "", [&] { return o.traceKind == 2 && o.traceOptimisation == 3; }},
        {"trace 2 fastest", {"-t2"}, continueRun, "", [&] { return o.traceKind == 2 && o.traceOptimisation == 1; }},
        {"trace 3 refused", {"-t3"}, 1, "-t used with invalid argument.\n", nullptr},
        {"seed", {"-r", "-12345678901"}, continueRun, "", [&] { return seed == -12345678901LL; }},
        {"seed word refused", {"-r", "now"}, 1, "-r used with invalid argument.\n", nullptr},
        {"empty save file refused", {"-x", ""}, 1, "-x used with invalid argument.\n", nullptr},
        {"save file", {"-x", "out.xml"}, continueRun, "", [&] { return o.saveFileName == "out.xml"; }},
        {"lower delta 1, 0 and a word ignored", {"-p", "1", "-p", "0", "-p", "abc"}, continueRun, "",
         [&] { return o.deltaMinus == 0.01; }},
        {"lower delta 0.2", {"-p", "0.2"}, continueRun, "", [&] { return o.deltaMinus == 0.2; }},
        {"probabilities in range", {"-P", "0.3", "-a", "0.1", "-B", "0.2", "-E", "0.4", "-D", "0.5"}, continueRun, "",
         [&] {
             // The five values differ from each other, so an option stored in another option's
             // field would fail here. Exact comparison works because the text and the literal give
             // the same double.
             return o.deltaPlus == 0.3 && o.alpha == 0.1 && o.beta == 0.2 && o.epsilon == 0.4 &&
                    o.discretisationStep == 0.5;
         }},
        {"resolution 255 ignored", {"-R", "255"}, continueRun, "", [&] { return o.resolution == 4000; }},
        {"resolution 256", {"-R", "256"}, continueRun, "", [&] { return o.resolution == 256; }},
        {"bar width -3 becomes 0", {"-w", "5", "-w", "-3"}, continueRun, "",
         [&] { return o.histogramBarWidth == 0.0; }},
        {"sampling time must be positive", {"-F", "-1"}, continueRun, "", [&] { return o.samplingTime == 0.0; }},
        {"ratio thresholds take any value", {"-i", "-2", "-j", "7.5"}, continueRun, "",
         [&] { return o.u0 == -2.0 && o.u1 == 7.5; }},
        {"xml prefix like a number", {"-X", "0.5"}, continueRun, "[warning] -X writes trace files only with a trace option (-t0, -t1 or -t2).\n",
         [&] { return xmlTraceWanted && xmlTracePrefix == "0.5" && o.discretisationStep == 0.01; }},
        {"log file", {"-L", "runs.log"}, continueRun, "",
         [&] { return o.smcLog && std::strcmp(o.smcLogFile, "runs.log") == 0; }},
        {"parametric comparison", {"-c", "1"}, continueRun, "", [&] { return o.parametricComparison; }},
        {"switches", {"-M", "-V", "-W", "-m", "-q", "-T"}, continueRun, "",
         [&] { return o.modestUpdates && o.coverage && !o.warnings && o.measureMitlDepth && t.quiet && o.reuse; }},
        {"pre-stable traces", {"-y", "-Y"}, continueRun, "", [&] { return t.symbolicTraces && t.preStable; }},
        {"post-stable traces", {"-Y", "-y"}, continueRun, "", [&] { return t.symbolicTraces && !t.preStable; }},
        {"trace files", {"-f", "run"}, continueRun, "[warning] -f writes trace files only with a trace option (-t0, -t1 or -t2).\n",
         [&] { return t.traceToFiles && t.symbolicTraces && t.traceFilePrefix == "run"; }},
        {"long trace prefix is kept whole", {"-t0", "-f", std::string(300, 'p')}, continueRun, "",
         [&] { return t.traceFilePrefix == std::string(300, 'p'); }},
        // Trace files hold traces: asked for without a trace option, they get one warning, which
        // -q and -W silence like every warning.
        {"trace and xml files without a trace", {"-X", "x", "-f", "run"}, continueRun,
         "[warning] -f and -X write trace files only with a trace option (-t0, -t1 or -t2).\n", nullptr},
        {"trace files with a trace", {"-f", "run", "-t1"}, continueRun, "", nullptr},
        {"xml files with a trace", {"-t2", "-X", "x"}, continueRun, "", nullptr},
        {"trace files quiet", {"-f", "run", "-q"}, continueRun, "", nullptr},
        {"trace files without warnings", {"-W", "-X", "x"}, continueRun, "", nullptr},
        {"statistics follow progress", {"-s"}, continueRun, "", [&] { return !o.collectStatistics; }},
        {"statistics with summary", {"-s", "-u"}, continueRun, "", [&] { return o.collectStatistics; }},
        {"unknown letters go on", {"-N", "-k", "x", "-l", "y", "-d"}, continueRun,
         "Unknown option: -N.\nUnknown option: -k.\nUnknown option: -l.\n", [&] { return o.searchOrder == 1; }},
        {"reuse with bit-state hashing", {"-T", "-Z"}, 1,
         "Cannot optimize time consumption when bit-state hashing is used.", nullptr},
        {"reuse with shortest trace warns", {"-T", "-t1"}, continueRun,
         "Cannot reuse state space when trace length optimisation is used.\n",
         [&] { return o.reuse && o.traceOptimisation == 3; }},
        {"version", {"-v", "-o", "9"}, 0, "", nullptr},
    };
    for (const Case& c : cases) {
        // Without this, a value set by one row would carry over, and a row that expects a default,
        // such as resolution 4000, would depend on its place in the table.
        resetDriverSettings();
        const Outcome r = parse(c.args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        if (c.check) {
            EXPECT_TRUE(c.check()) << c.name;
        }
    }
}

TEST_F(CommandLineTest, GetoptComplaintsComeBeforeTheDriversOwn)
{
    // For an unknown letter getopt prints its own message and returns '?', which the driver then
    // reports as option -?. The scan goes on, so the -d after it still sets the search order to 1.
    const Outcome unknown = parse({"-z", "-d"});
    EXPECT_EQ(unknown.status, continueRun);
    EXPECT_NE(unknown.err.find("'z'"), std::string::npos) << unknown.err;
    // Only the end is compared, since the wording before it comes from the C library.
    EXPECT_TRUE(unknown.err.ends_with("\nUnknown option: -?.\n")) << unknown.err;
    EXPECT_EQ(verifierOptions.searchOrder, 1);

    // A required argument missing at the end of the line also makes getopt return '?', so it gets
    // the same driver message as an unknown letter and the run goes on.
    const Outcome missing = parse({"-o"});
    EXPECT_EQ(missing.status, continueRun);
    EXPECT_TRUE(missing.err.ends_with("\nUnknown option: -?.\n")) << missing.err;
}

TEST_F(CommandLineTest, OptionsAndArgumentsMayMix)
{
    // Built here rather than through parse, because readArguments must see the same array that
    // getopt has reordered. Moving -d ahead of the two file names leaves them at indexes 2 and 3,
    // with optind at 2.
    Argv args({"mirvek", "model.xta", "-d", "queries.q"});
    testing::internal::CaptureStderr();
    EXPECT_EQ(readOptions(args.argc(), args.argv()), continueRun);
    EXPECT_EQ(readArguments(args.argc(), args.argv(), optind), continueRun);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(verifierOptions.searchOrder, 1);
    EXPECT_EQ(modelFileName, "model.xta");
    EXPECT_EQ(queryFileName, "queries.q");
    EXPECT_TRUE(queryFileGiven);
}

TEST_F(CommandLineTest, HelpShowsTheCurrentHashBitsAndFails)
{
    // The default shown is the current setting, so -H has to come before -h for 20 to appear.
    const Outcome r = parse({"-H", "20", "-h"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.starts_with("Usage: mirvek [OPTION]... MODEL QUERY\n"
                                  "where MODEL is a model file and QUERY is a query file.\n"
                                  "If QUERY is missing it will be guessed.\n\nTuning options:\n"));
    EXPECT_NE(r.out.find("2**n\n      (default = 20)\n  -n <0|1|2|3|4>\n"), std::string::npos);
    EXPECT_TRUE(r.out.ends_with("enough to activate the feature in question.\n"));
    // The switches -m and -W are accepted by readOptions but must stay out of the usage text.
    EXPECT_EQ(r.out.find("-m "), std::string::npos);
    EXPECT_EQ(r.out.find("-W"), std::string::npos);

    testing::internal::CaptureStdout();
    // The usage text names the program by the last part of its path; the argument errors of
    // readArguments keep the path as it was typed.
    printUsage(stdout, "/usr/local/bin/mirvek-2");
    std::fflush(stdout);
    EXPECT_TRUE(testing::internal::GetCapturedStdout().starts_with("Usage: mirvek-2 [OPTION]"));
}

TEST_F(CommandLineTest, QueryFileIsGuessedFromTheLastKnownExtension)
{
    struct Case
    {
        const char* model;
        const char* guess;  // null: cannot be guessed
    };
    // The extensions are tried in the order .xml, .xta, .ta, and the last occurrence of the first
    // one found is replaced, even in the middle of the name. In dir.xml/train.xml.bak the
    // directory keeps its .xml and the file name becomes train.q.bak. Matching is case-sensitive,
    // so TRAIN.XML gives no guess.
    const Case cases[] = {
        {"train.xml", "train.q"},
        {"train.xta", "train.q"},
        {"train.ta", "train.q"},
        {"dir.xml/train.xml.bak", "dir.xml/train.q.bak"},
        {"a.xml.xta", "a.q.xta"},  // .xml wins over .xta wherever it is
        {"gate.xta.ta", "gate.q.ta"},
        {"TRAIN.XML", nullptr},
        {"train.txt", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto guess = guessQueryFile(c.model);
        if (c.guess == nullptr) {
            EXPECT_FALSE(guess.has_value()) << c.model;
        } else {
            // The fallback text turns a missing guess into an ordinary mismatch instead of an
            // access to an empty optional.
            EXPECT_EQ(guess.value_or("<none>"), c.guess) << c.model;
        }
    }
}

TEST_F(CommandLineTest, ArgumentCountAndFailedGuessAreReported)
{
    struct Case
    {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    // The words include the program name, so the accepted counts are two and three. The successful
    // row must stay last, because the checks after the loop read the names it leaves behind.
    const Case cases[] = {
        {{"./bin/mirvek"}, 1,
         "./bin/mirvek: invalid number of arguments\nTry `./bin/mirvek -h' for more information.\n"},
        {{"./bin/mirvek", "a.xta", "a.q", "b.q"}, 1,
         "./bin/mirvek: invalid number of arguments\nTry `./bin/mirvek -h' for more information.\n"},
        {{"./bin/mirvek", "MODEL.XML"}, 1,
         "./bin/mirvek: unrecognized input format, can't guess the query file\n"
         "Try `./bin/mirvek -h' for more information.\n"},
        {{"./bin/mirvek", "model.xml"}, continueRun, ""},
    };
    for (const Case& c : cases) {
        resetDriverSettings();
        Argv args(c.args);
        testing::internal::CaptureStderr();
        EXPECT_EQ(readArguments(args.argc(), args.argv(), 1), c.status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    }
    EXPECT_EQ(queryFileName, "model.q");
    EXPECT_FALSE(queryFileGiven);
}

TEST_F(CommandLineTest, SummaryNamesTheSettings)
{
    seed = 1234567890123LL;
    // The whole text is compared, so this also shows that no hash table line appears when
    // bit-state hashing is not in use.
    EXPECT_EQ(summary(), "Options for the verification:\n"
                         "  Generating no trace\n"
                         "  Search order is breadth first\n"
                         "  Using conservative space optimisation\n"
                         "  Seed is 1234567890123\n"
                         "  State space representation uses minimal constraint systems\n");

    VerifierOptions& o = verifierOptions;
    o.traceKind = 2;
    o.traceOptimisation = 3;
    o.searchOrder = 4;
    o.spaceOptimisation = 3;
    o.reuse = true;
    // The low digit 3 is the value -A sets for the convex hull; the added 0x10 brings "with future
    // testing" into the last line.
    o.representation = 0x13;
    seed = -7;
    EXPECT_EQ(summary(), "Options for the verification:\n"
                         "  Generating shortest trace\n"
                         "  Search order is random optimal depth first\n"
                         "  Using extreme space optimisation\n"
                         "  Using reuse optimisation\n"
                         "  Seed is -7\n"
                         "  State space representation uses convex hull approximation with future testing\n");
}

TEST_F(CommandLineTest, SummaryGivesTheBitStateTableInBytesKilobytesOrMegabytes)
{
    struct Case
    {
        unsigned bits;
        const char* line;
    };
    // The table has 2**bits bits, so its size is 2**(bits - 3) bytes: 5 gives 32 bits or 4 bytes,
    // 13 gives 1024 bytes or 1 KB, and 23 gives 1 MB. The pairs 12 and 13, and 22 and 23, stand on
    // either side of a change of unit.
    const Case cases[] = {
        {5, "is 4 bytes\n"},   {12, "is 512 bytes\n"}, {13, "is 1 KB\n"}, {20, "is 128 KB\n"},
        {22, "is 512 KB\n"},   {23, "is 1 MB\n"},      {27, "is 16 MB\n"}, {32, "is 512 MB\n"},
    };
    // The value 2 selects bit-state hashing, the representation for which the summary prints the
    // table size.
    verifierOptions.representation = 2;
    for (const Case& c : cases) {
        verifierOptions.hashBits = c.bits;
        const std::string text = summary();
        EXPECT_NE(text.find(std::string("  Hash table size for bit state hashing ") + c.line), std::string::npos)
            << c.bits << "\n" << text;
        EXPECT_TRUE(text.ends_with("uses bit state hashing\n")) << text;
    }
}

TEST_F(CommandLineTest, EachProcessSeedsFromTheSeedAndItsRank)
{
    // Rank 0 (a single process) takes the low 32 bits of the seed; every process seeds the
    // library's generators and the simulation generators' counter once the options are read.
    struct Case
    {
        int64_t seed;
        int32_t rank;
    };
    const Case cases[] = {{42, 0}, {0x100000003LL, 0}, {-5, 0}, {42, 1}, {0, 3}, {-2, 1}};
    for (const Case& c : cases) {
        seed = c.seed;
        processRank = c.rank;
        seedRandomGenerators();
        const int32_t counter = processSeed(c.seed, c.rank);
        if (c.rank == 0) {
            // The conversion to uint32_t keeps the value modulo 2**32: 0x100000003 gives 3, and -5
            // gives 0xfffffffb, which is -5 again as an int32_t.
            EXPECT_EQ(counter, static_cast<int32_t>(static_cast<uint32_t>(c.seed))) << c.seed;
        }
        EXPECT_EQ(getRandomSeedCounter(), counter) << c.seed << " rank " << c.rank;
        // Both numbers must be drawn before the generators are seeded again below, or the
        // sequences under test would be lost. Seeding by hand and drawing once more then shows
        // which seed each generator had been given.
        const long drawn = random();
        const long drawn48 = lrand48();
        srandom(static_cast<unsigned>(counter));
        EXPECT_EQ(drawn, random()) << c.seed << " rank " << c.rank;
        // Unlike random(), lrand48() is expected to start from the run's seed itself, whatever the
        // rank.
        srand48(c.seed);
        EXPECT_EQ(drawn48, lrand48()) << c.seed << " rank " << c.rank;
    }
    // The rank is a global, so it goes back to that of a single process for the tests that follow.
    processRank = 0;
}

TEST_F(CommandLineTest, TheSeedsOfTheProcessesOfARunLieFarApart)
{
    // A process's simulation generators take consecutive seeds from its own: those of two
    // processes must not meet, whatever the run's seed, small and negative ones included.
    constexpr int ranks = 8;
    // The distance between two processes has to exceed 65536, so each can use that many
    // consecutive seeds before reaching another's.
    constexpr int64_t apart = 1 << 16;
    // The ends of the int32_t range, a value whose low 32 bits are all zero, and a large ordinary
    // one; the loop adds the 81 seeds from -40 to 40.
    std::vector<int64_t> seeds = {0x7fffffffLL, -0x80000000LL, 0x100000000LL, 1700000000LL};
    for (int64_t s = -40; s <= 40; ++s) {
        seeds.push_back(s);
    }
    for (int64_t s : seeds) {
        for (int a = 0; a < ranks; ++a) {
            EXPECT_EQ(processSeed(s, a), processSeed(s + (int64_t{1} << 32), a)) << "only the low 32 bits count";
            for (int b = a + 1; b < ranks; ++b) {
                // Seeds wrap around at 2**32, so the distance is taken in unsigned arithmetic and
                // the shorter way round counts. Seeds 5 and -5 give 10 one way and 2**32 - 10 the
                // other, hence 10.
                const uint32_t distance =
                    static_cast<uint32_t>(processSeed(s, a)) - static_cast<uint32_t>(processSeed(s, b));
                EXPECT_GT(std::min(distance, 0u - distance), apart) << "seed " << s << ", ranks " << a << ", " << b;
            }
        }
    }
}
