/*
 * Turns the command line into global settings, picks the model and query files, prints the help,
 * version and settings texts, and seeds the random generators. readOptions has to come first: it
 * leaves in optind the index that readArguments starts from, and -r sets the seed that the
 * settings text and seedRandomGenerators use. Both readers write straight into globals and return
 * either continueRun or an exit status. Several numbers stored by the options later index the name
 * tables in printOptionSummary, so accepted ranges and tables must change together.
 */
#include "driver/command_line.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "driver/options.h"
#include "support/arith.h"
#include "support/globals.h"
#include "support/hash.h"
#include "support/random.h"

namespace {

// A colon after a letter tells getopt that the option needs an argument, which it hands over in
// optarg. Each letter's colon must agree with its case in readOptions: a case that reads optarg
// for a letter without a colon would have no argument to read.
constexpr const char* optionString = "AB:CD:E:F:H:NMP:R:S:TVWZa:bc:df:hi:j:k:l:n:o:p:qr:st:uvw:yYx:X:L:m";

// A double option takes a number in the open interval (0, 1); anything else, a word included
// (which reads as 0), leaves the option as it was.
void readProbability(const char* text, double& field)
{
    // Conversion stops at the first character that does not fit, so "0.05x" reads as 0.05. A NaN
    // fails both comparisons below and is dropped like 0 and 1, without a message.
    const double x = std::strtod(text, nullptr);
    if (x > 0.0 && x < 1.0) {
        field = x;
    }
}

// The integer options accept exactly one converted number in 0..limit; the comparison is
// unsigned, so negative numbers fail too.
bool readSmallInt(const char* text, unsigned limit, int& value)
{
    int x = 0;
    // Text after the number is not looked at, so "2x" reads as 2; an empty text fails because
    // sscanf returns EOF. With a limit of 4, -1 turns into 4294967295 and is refused.
    if (std::sscanf(text, "%d", &x) != 1 || static_cast<unsigned>(x) > limit) {
        return false;
    }
    // Stored only after both checks, so a refused text leaves the caller's setting untouched.
    value = x;
    return true;
}

int fail(const char* message)
{
    // The message is written as it stands, not as a format, so a percent sign in it needs no
    // doubling. The 1 returned is the exit status that readOptions passes on.
    std::fputs(message, userErrors());
    return 1;
}

int tryHelp(const char* argv0)
{
    std::fprintf(userErrors(), "Try `%s -h' for more information.\n", argv0);
    return 1;
}

std::optional<std::string> replaceLast(const std::string& name, const char* pattern)
{
    // Only the last occurrence is replaced and whatever follows it is kept: with ".xml",
    // "a.xml.bak" becomes "a.q.bak".
    const std::size_t at = name.rfind(pattern);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    std::string guess = name;
    guess.replace(at, std::strlen(pattern), ".q");
    return guess;
}

} // namespace

// Each letter is stored as soon as it is read, so a return from the middle of the loop leaves the
// settings of the earlier letters in place and skips the checks after the loop. A caller must
// therefore go on only when it gets continueRun.
int readOptions(int argc, char** argv)
{
    VerifierOptions& o = verifierOptions;
    TraceOutputSettings& t = traceOutputSettings;
    optind = 0;  // a full restart of getopt, so that a command line can be read more than once
    // getopt's own complaints about unknown letters and missing arguments, from rank 0 alone.
    opterr = talksToUser() ? 1 : 0;
    // An int, not a char: where char is unsigned, the -1 that ends the loop would never compare
    // equal.
    int c;
    while ((c = getopt(argc, argv, optionString)) != -1) {
        switch (c) {
        // The representation values index representationNames in printOptionSummary: 3 is the
        // convex hull, 0 difference bound matrices and 2 bit state hashing. -A, -C and -Z write
        // the same field, so the last one given wins.
        case 'A': o.representation = 3; break;
        case 'B': readProbability(optarg, o.beta); break;
        case 'C': o.representation = 0; break;
        case 'D': readProbability(optarg, o.discretisationStep); break;
        case 'E': readProbability(optarg, o.epsilon); break;
        case 'F': {
            const double x = std::strtod(optarg, nullptr);
            // Unlike the probabilities this has no upper bound; zero, a negative number or a text
            // without a number leaves the sampling time as it was.
            if (x > 0.0) {
                o.samplingTime = x;
            }
            break;
        }
        case 'H':
            // Only a text with no number at all is refused here; an empty one keeps the
            // previous value, which the range check below then sees.
            if (std::sscanf(optarg, "%u", &o.hashBits) == 0 || o.hashBits < 5 || o.hashBits > 32) {
                return fail("-H used with invalid argument.\n");
            }
            break;
        case 'L':
            o.smcLog = true;
            o.smcLogFile = optarg;
            break;
        case 'M': o.modestUpdates = true; break;
        case 'P': readProbability(optarg, o.deltaPlus); break;
        case 'R': {
            const long x = std::strtol(optarg, nullptr, 10);
            // The smallest accepted resolution is 256. The upper bound keeps the cast to int from
            // changing the value, and anything outside the range is ignored without a message.
            if (x > 255 && x <= INT32_MAX) {
                o.resolution = static_cast<int>(x);
            }
            break;
        }
        case 'S':
            // The limit of 3 matches the four entries of spaceNames, which printOptionSummary
            // indexes with this value.
            if (!readSmallInt(optarg, 3, o.spaceOptimisation)) {
                return fail("-S used with invalid integer argument.\n");
            }
            break;
        case 'T': o.reuse = true; break;
        case 'V': o.coverage = true; break;
        case 'W': o.warnings = false; break;
        case 'Z': o.representation = 2; break;
        case 'a': readProbability(optarg, o.alpha); break;
        // -b and -d are short forms of -o 0 and -o 1. All three write searchOrder, so the last one
        // on the command line decides.
        case 'b': o.searchOrder = 0; break;
        // Any number other than zero switches the comparison on. A word reads as 0 and switches it
        // off.
        case 'c': o.parametricComparison = std::strtol(optarg, nullptr, 10) != 0; break;
        case 'd': o.searchOrder = 1; break;
        case 'f':
            // Asking for files also turns symbolic traces on, but does not ask for a trace:
            // traceKind stays as it is, which the warning after the loop looks at.
            t.traceFilePrefix = optarg;
            t.traceToFiles = true;
            t.symbolicTraces = true;
            break;
        case 'h':
            // Only one process prints the help, but every process returns the same status, so none
            // of them goes on with the run. -v below works the same way, with status 0.
            if (talksToUser()) {
                printUsage(stdout, argv[0]);
            }
            return 1;
        // Neither threshold is checked for range, and a text without a number stores 0 instead of
        // keeping the old value.
        case 'i': o.u0 = std::strtod(optarg, nullptr); break;
        case 'j': o.u1 = std::strtod(optarg, nullptr); break;
        case 'm': o.measureMitlDepth = true; break;
        case 'n':
            if (!readSmallInt(optarg, 4, o.extrapolation)) {
                return fail("-n used with invalid argument\n");
            }
            break;
        case 'o':
            if (!readSmallInt(optarg, 4, o.searchOrder)) {
                return fail("-o used with invalid argument");
            }
            break;
        case 'p': readProbability(optarg, o.deltaMinus); break;
        case 'q': t.quiet = true; break;
        case 'r': {
            long value = 0;
            // Read into a local first, so a text without a number ends the run with the seed
            // unchanged. Negative seeds are accepted.
            if (std::sscanf(optarg, "%ld", &value) != 1) {
                return fail("-r used with invalid argument.\n");
            }
            seed = value;
            break;
        }
        case 's': showProgress = false; break;
        case 't': {
            int kind = 0;
            if (!readSmallInt(optarg, 2, kind)) {
                return fail("-t used with invalid argument.\n");
            }
            // The argument picks one column of both tables. The sum of the two values indexes
            // traceNames in printOptionSummary: -t0 gives 1 + 0 = 1 (some trace), -t1 gives 2 + 3
            // = 5 (shortest trace) and -t2 gives 2 + 1 = 3 (fastest trace).
            static constexpr int traceKinds[] = {1, 2, 2};
            static constexpr int optimisations[] = {0, 3, 1};
            o.traceKind = traceKinds[kind];
            o.traceOptimisation = optimisations[kind];
            break;
        }
        case 'u': showSummary = true; break;
        case 'v':
            if (talksToUser()) {
                printVersion(stdout);
            }
            return 0;
        case 'w': {
            const double x = std::strtod(optarg, nullptr);
            // A negative width is stored as 0, the same value that a text without a number gives.
            o.histogramBarWidth = x < 0.0 ? 0.0 : x;
            break;
        }
        case 'x':
            if (*optarg == '\0') {
                return fail("-x used with invalid argument.\n");
            }
            o.saveFileName = optarg;
            break;
        case 'X':
            xmlTracePrefix = optarg;
            xmlTraceWanted = true;
            break;
        case 'y':
            // -y and -Y both turn symbolic traces on and differ only in preStable, so the later of
            // the two decides.
            t.symbolicTraces = true;
            t.preStable = false;
            break;
        case 'Y':
            t.symbolicTraces = true;
            t.preStable = true;
            break;
        // N has no argument, but k and l do, so their argument is consumed along with the letter.
        // For an unknown letter or a missing argument getopt returns '?', and that is the
        // character shown here. The loop then goes on with the next option.
        default:
            // Unknown letters, missing arguments and the letters without a meaning (N, k, l).
            std::fprintf(userErrors(), "Unknown option: -%c.\n", c);
            break;
        }
    }

    // Worked out after the loop because -s and -u may come in any order. Either display is enough
    // to need the statistics, so -s alone does not stop them while showSummary is set.
    o.collectStatistics = showSummary || showProgress;
    if (o.traceOptimisation != 0 && o.reuse) {
        std::fputs("Cannot reuse state space when trace length optimisation is used.\n", userErrors());
    }
    // Tested on the final values, so it makes no difference whether -T or -Z came first, and a
    // later -A or -C that replaces -Z lifts the conflict.
    if (o.reuse && o.representation == 2) {
        return fail("Cannot optimize time consumption when bit-state hashing is used.");
    }
    // Trace files hold traces: without a trace option no query makes one, and the files asked
    // for would silently never appear.
    const bool traceFiles = t.traceToFiles || xmlTraceWanted;
    // Only a warning: the run goes on. Either -W or -q silences it, wherever it stands among the
    // options, since the test comes after the loop.
    if (traceFiles && o.traceKind == 0 && o.warnings && !t.quiet) {
        const char* which = t.traceToFiles && xmlTraceWanted ? "-f and -X write"
                            : t.traceToFiles                 ? "-f writes"
                                                             : "-X writes";
        std::fprintf(userErrors(), "[warning] %s trace files only with a trace option (-t0, -t1 or -t2).\n", which);
    }
    return continueRun;
}

std::optional<std::string> guessQueryFile(const std::string& modelName)
{
    // The order matters for names that hold more than one of these endings. "old.ta/model.xml"
    // becomes "old.ta/model.q"; if ".ta" were tried first, the directory part would be changed
    // instead.
    for (const char* suffix : {".xml", ".xta", ".ta"}) {
        if (auto guess = replaceLast(modelName, suffix)) {
            return guess;
        }
    }
    return std::nullopt;
}

int readArguments(int argc, char** argv, int first)
{
    // Needs the argument vector as getopt left it, with first equal to optind. A count of zero, or
    // of three or more, falls through to the error at the end.
    const int count = argc - first;
    if (count == 1) {
        modelFileName = argv[first];
        const auto guess = guessQueryFile(modelFileName);
        if (!guess) {
            std::fprintf(userErrors(), "%s: unrecognized input format, can't guess the query file\n", argv[0]);
            return tryHelp(argv[0]);
        }
        queryFileName = *guess;
        // Records that the query name is a guess rather than something the user typed; the branch
        // with two arguments sets it to true.
        queryFileGiven = false;
        return continueRun;
    }
    if (count == 2) {
        modelFileName = argv[first];
        queryFileName = argv[first + 1];
        queryFileGiven = true;
        return continueRun;
    }
    std::fprintf(userErrors(), "%s: invalid number of arguments\n", argv[0]);
    return tryHelp(argv[0]);
}

void printUsage(std::FILE* out, const char* argv0)
{
    // For "/usr/bin/tool" this leaves "tool"; a name without a slash is used whole.
    const char* slash = std::strrchr(argv0, '/');
    const char* program = slash != nullptr ? slash + 1 : argv0;
    std::fprintf(out,
                 "Usage: %s [OPTION]... MODEL QUERY\n"
                 "where MODEL is a model file and QUERY is a query file.\n"
                 "If QUERY is missing it will be guessed.\n",
                 program);
    std::fprintf(out,
                 "\nTuning options:\n"
                 "  -A  Use convex-hull approximation.\n"
                 "  -C  Disable most memory reduction techniques.\n"
                 "  -H n \n"
                 "      Set hash table size for bit state hashing to 2**n\n"
                 "      (default = %u)\n",
                 verifierOptions.hashBits);
    // The rest has no values to fill in and goes through fputs, where a percent sign is plain
    // text. In the two formatted parts above it would have to be doubled.
    std::fputs("  -n <0|1|2|3|4>\n"
               "      Select extrapolation operator.\n"
               "        0: Automatic\n"
               "        1: No extrapolation (use with care)\n"
               "        2: Difference extrapolation\n"
               "        3: Location based extrapolation\n"
               "        4: Lower/upper extrapolation\n"
               "  -o <0|1|2|3|4>\n"
               "      Select search order.\n"
               "        0: Breadth first (default, -b too)\n"
               "        1: Depth first (-d too)\n"
               "        2: Random depth first\n"
               "        3: Optimal first (requires -t1 or -t2)\n"
               "        4: Random optimal depth first (requires -t1 or -t2)\n"
               "  -S <0|1|2>\n"
               "      Optimize space consumption (0 = none, 1 = default, 2 = most)\n"
               "  -T  Reuse state space when several properties are examined.\n"
               "  -Z  Use bit-state hashing.\n"
               "\nOptions for trace generation:\n"
               "  -f prefix\n"
               "      Write symbolic traces to files 'prefix-n.xtr' rather than to stderr.\n"
               "  -t <0|1|2>\n"
               "      Generate diagnostic information on stderr.\n"
               "        0: Some trace\n"
               "        1: Shortest trace (disables reuse)\n"
               "        2: Fastest trace (disables reuse)\n"
               "  -y  Display traces symbolically (post-stable).\n"
               "  -Y  Display traces symbolically (pre- and post-stable).\n"
               "\nMiscellaneous options:\n"
               "  -h  Shows this help screen.\n"
               "  -q  Do not display the option summary.\n"
               "  -r seed\n"
               "      Set seed for random number generator (default is current time).\n"
               "  -s  Do not display the progress indicator.\n"
               "  -u  Show summary after verification (incorrect for liveness properties).\n"
               "  -v  Show version number.\n"
               "  -x filename\n"
               "      Save the (modified) system in XML format, in file 'filename'.\n"
               "      If the system has been modified, an associated query file is created.\n"
               "  -X prefix\n"
               "      Save the symbolic trace in file 'prefixPropertynumber.xml'\n"
               "  -p double\n"
               "      lower (delta) probabilistic uncertainty.\n"
               "  -P double\n"
               "      upper (delta) probabilistic uncertainty.\n"
               "  -a double\n"
               "      probability of false negatives (alpha).\n"
               "  -B double\n"
               "      probability of false positives (beta).\n"
               "  -E double\n"
               "      probability uncertainty (epsilon).\n"
               "  -i double\n"
               "      threshold u0 for comparing probabilities.\n"
               "  -j double\n"
               "      threshold u1 for comparing probabilities.\n"
               "  -w double\n"
               "      histogram bar width.\n"
               "  -c 0|1\n"
               "      activate (1) or not (0) the SMC parametric comparison.\n"
               "  -V activate SMC coverage.\n"
               "  -R simulation resolution (pixels).\n"
               "  -D discretization step size (time) for hybrid systems.\n"
               "  -M activate Modest semantics for updates.\n"
               "  -L filename\n"
               "     logs the outcomes of the simulations for probability evaluations.\n"
               "  -F double\n"
               "     outputs to a file a sampling of simulations (when simulate is used).\n"
               "\nThe ordering of options is significant.\n"
               "\nEnvironment variables:\n"
               "  MIRVEK_DUMP_STATE          output a state satisfying the property.\n"
               "  MIRVEK_DISABLE_SWEEPLINE   disable sweepline method\n"
               "  MIRVEK_DISABLE_OPTIMISER   disable peephole optimiser\n"
               "  MIRVEK_DISABLE_SYMMETRY    disable symmetry reduction\n"
               "  MIRVEK_COMPILE_ONLY        write compiled model to stdout and stop\n"
               "  MIRVEK_OLD_SYNTAX          read models in the older syntax\n"
               "\nThe value of these variables does not matter. Defining them is\n"
               "enough to activate the feature in question.\n",
               out);
}

void printVersion(std::FILE* out)
{
    std::fputs("Mirvek version 0.1\n", out);
}

void printOptionSummary(std::FILE* out)
{
    // Indexed by traceKind + traceOptimisation. The empty name at index 2 holds a place for a sum
    // that no -t argument produces; without it, the names after it would shift and -t1 and -t2
    // would print wrong ones.
    static constexpr const char* traceNames[] = {"no trace",      "some trace",     "",
                                                 "fastest trace", "slowest trace", "shortest trace"};
    static constexpr const char* orderNames[] = {"breadth first", "depth first",
                                                 "random depth first", "optimal first",
                                                 "random optimal depth first", "smallest heur first"};
    static constexpr const char* spaceNames[] = {"no", "conservative", "aggressive", "extreme"};
    static constexpr const char* representationNames[] = {
        "difference bound matrices", "minimal constraint systems", "bit state hashing",
        "convex hull approximation"};

    const VerifierOptions& o = verifierOptions;
    std::fputs("Options for the verification:\n", out);
    std::fprintf(out, "  Generating %s\n", traceNames[o.traceKind + o.traceOptimisation]);
    std::fprintf(out, "  Search order is %s\n", orderNames[o.searchOrder]);
    // As unsigned, a negative value becomes a large one, so everything outside 0..2 ends up at the
    // last name and the index stays inside the table.
    const unsigned space = static_cast<unsigned>(o.spaceOptimisation);
    std::fprintf(out, "  Using %s space optimisation\n", spaceNames[space < 3 ? space : 3]);
    if (o.reuse) {
        std::fputs("  Using reuse optimisation\n", out);
    }
    std::fprintf(out, "  Seed is %" PRId64 "\n", seed);
    if (o.representation == 2) {
        // 2^hashBits bits are 2^(hashBits - 3) bytes, shown in the largest unit that keeps
        // the figure whole.
        std::fputs("  Hash table size for bit state hashing is ", out);
        // At 12 bits the table has 2^9 = 512 bytes, and 13 bits give 2^10 bytes, shown as 1 KB.
        // Likewise 22 bits give 512 KB and 23 give 1 MB. The shift needs at least 3 bits, which
        // the lower limit of 5 on -H respects.
        if (o.hashBits <= 12) {
            std::fprintf(out, "%llu bytes\n", 1ULL << (o.hashBits - 3));
        } else if (o.hashBits <= 22) {
            std::fprintf(out, "%llu KB\n", 1ULL << (o.hashBits - 13));
        } else {
            std::fprintf(out, "%llu MB\n", 1ULL << (o.hashBits - 23));
        }
    }
    // The low four bits select the name and must stay within 0..3, the size of the table; bit 0x10
    // is a separate flag that only adds the suffix.
    std::fprintf(out, "  State space representation uses %s%s\n",
                 representationNames[o.representation & 0x0f],
                 (o.representation & 0x10) != 0 ? " with future testing" : "");
}

namespace {

// The low 32 bits of the seed, as the 32-bit generators take it.
int32_t lowSeed()
{
    // Going through unsigned types keeps the low bits of a negative or large seed: 4294967301
    // (2^32 + 5) gives 5, and -1 stays -1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(seed)));
}

} // namespace

// The parameter hides the global seed, so the result depends on the two arguments alone. Rank 0
// gets the low bits unhashed: seed 7 gives 7 there, while the other ranks get the low half of a
// 64-bit hash.
int32_t processSeed(int64_t seed, int32_t rank)
{
    const uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(seed));
    if (rank == 0) {
        return static_cast<int32_t>(low);
    }
    return static_cast<int32_t>(static_cast<uint32_t>(base::hash64(&low, sizeof low, static_cast<uint32_t>(rank))));
}

void seedRandomGenerators()
{
    const int32_t value = processSeed(seed, processRank);
    // The order of this call and the next matters: in glibc rand and random share one state, so
    // the later srandom decides what both produce. Swapped, rand and random would start from the
    // same seed on every process.
    std::srand(static_cast<unsigned>(lowSeed()));
    srandom(static_cast<unsigned>(value));
    srand48(static_cast<long>(seed));
    setRandomSeedCounter(value);
}
