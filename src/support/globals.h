#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Process-wide values owned by the command-line driver and the model checker.
// They start with the values of a single, unlaunched process without a "#tau" clock.

// Rank of this process in the MPI world communicator (0 before MPI starts).
extern int32_t processRank;

// Every process of a run reads the same command line, files and model and comes to the same
// conclusions; only the process of rank 0 talks to the user, so that each message appears once
// under a launcher. This is the one test of who prints: what goes to standard output is printed
// where it holds, the errors and warnings go through userErrors().
inline bool talksToUser()
{
    return processRank == 0;
}

// The stream of the errors and warnings this process has for the user: what is written there
// reaches standard error on the process that talks to the user, and nowhere on the others. While
// the run starts, every process also keeps what it writes there (see takeKeptUserErrors), so that
// the processes can tell whether they met the same errors, and rank 0 can show what another
// process met alone. Unbuffered, as standard error is. Made at its first use; main makes it as the
// program starts, so that a message is not lost for want of memory to make it later.
std::FILE* userErrors();

// Returns what was written to userErrors() since the program started or since the last call, and
// keeps nothing from then on; std::bad_alloc when memory ran out while a text was kept.
std::string takeKeptUserErrors();

// Flushes what this process wrote to standard output and standard error and tells whether all of
// it got there: a write that failed (a full disk or a closed pipe under a redirection) is output
// lost, which must not pass for a finished run. A failure of standard output is reported on
// standard error. Notes and what goes through userErrors() are not output the user asked for and
// are not counted.
bool standardStreamsWritten();

// Writes a note (which file a trace went to, say) on the stream. A stream that cannot take it
// fails no run, as a progress line does not; what failed on it before still counts.
void printNote(std::FILE* stream, const std::string& text);

// Number of processes in the MPI world communicator (1 before MPI starts).
extern int32_t processCount;

// An output file the user asked for (a trace file, an XML trace, a simulation or sampling log, a
// distance map) could not be written. The failure is reported where it happens and the run goes
// on, but it ends with status 1: a script must not take the missing file for a success.
extern bool requestedOutputFailed;

// Clock number of the "#tau" clock the model checker adds for some queries, -1 when absent.
extern int32_t tauClockNumber;
