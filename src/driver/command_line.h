#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// Reading the command line into the options record and the driver's settings. Each step either
// lets the run go on (it returns continueRun) or says with which status the process must end,
// after it has printed its message.
constexpr int continueRun = -1;

// Reads the options of argv with getopt, in order (a later option overrides an earlier one), then
// settles the statistics switch and the combinations that exclude each other. Unknown options are
// reported and skipped. On return optind is the index of the first argument after the options.
int readOptions(int argc, char** argv);

// Takes the model and the query file from the arguments argv[first..argc-1]: one argument names
// the model and the query file is guessed from it, two name both.
int readArguments(int argc, char** argv, int first);

// The query file guessed for a model: the last ".xml" of the name replaced by ".q", else the last
// ".xta", else the last ".ta" (case-sensitive, anywhere in the name); nothing when none occurs.
std::optional<std::string> guessQueryFile(const std::string& modelName);

// The help screen; the program name is the part of argv[0] after its last "/".
void printUsage(std::FILE* out, const char* argv0);

void printVersion(std::FILE* out);

// The settings of the verification, printed before the queries run.
void printOptionSummary(std::FILE* out);

// The seed of one process of a run: the low 32 bits of the run's seed on rank 0 (a single
// process), a hash of them and the rank on the others. The simulation generators of a process take
// consecutive seeds from it, so the processes' seeds must lie far apart whatever the run's seed:
// with seeds of a few apart (every process's seed a multiple of 0, say), one process would make
// the runs that another makes in a later query.
int32_t processSeed(int64_t seed, int32_t rank);

// Seeds the system library's generators and the counter of the simulation generators with the
// process's seed, on every process once the options are read: the same -r and the same number of
// processes make the same runs.
void seedRandomGenerators();
