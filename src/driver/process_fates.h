#pragma once

// How the processes of a run under a launcher come to the same end. Every process reads the
// command line, the model and the queries itself, and every one of them must go through the same
// exchanges in the same order: one that ends where the others go on leaves them waiting for it.
//
// The start: each process reads its options and files, then all of them compare how that went
// (agreeOnStart). They go on together only when every process started and read the same options,
// model and queries; otherwise all of them end, and rank 0 says why, naming the processes that
// met what it did not.
//
// A failure later on (endAfterFailure): what every process meets alike, because it does the same
// work from the same inputs, ends all of them together, and rank 0 alone reports it. What a
// process meets alone (memory that ran out, a failure in the work rank 0 does while the others
// wait for it) ends that process at once, with its report, and the launcher then ends the others.

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "driver/command_line.h"
#include "runtime/failure.h"
#include "smc/communicator.h"

// How the start went on one process.
struct StartReport
{
    // continueRun, or the status with which the process is to end.
    int status = continueRun;
    // Digests of the option words, the model and the queries the process read (0 for what it did
    // not read).
    uint64_t options = 0;
    uint64_t model = 0;
    uint64_t queries = 0;
    // What the process wrote to userErrors() while it started.
    std::string errors;
};

// Collective: every process of the world calls it once, with its own report, when its start is
// over, whether it succeeded or not. Returns continueRun when every process started and read the
// same options, model and queries; otherwise the status every process then ends with: the status
// of them all when they all ended their start alike (the same status, the same errors), else 1.
// Rank 0 has printed its own errors as it met them; it then prints, once for each, the errors of
// the other processes that it did not meet itself, and which processes read other options, another
// model or other queries than it did, every line starting with "Process N: " ("Processes N, M: "
// for several).
int agreeOnStart(smc::Communicator& world, const StartReport& mine);

// Runs fn, work that rank 0 does alone while the others wait for it (a query that is not shared
// out, writing the modified model): whatever it throws is this process's own failure, and
// endAfterFailure ends the process at once.
template <class F>
void onThisProcessAlone(F fn)
{
    try {
        fn();
    } catch (...) {
        throw FailedAlone(std::current_exception());
    }
}

// Ends the run after the failure, and returns the exit status (1) when the process is to end
// normally. The one place that decides whether the processes met a failure alike: each failure is
// taken to be met by every process at the same point, unless it is memory that ran out or comes
// from onThisProcessAlone (memory that ran out on another process, which rank 0 learnt of in a
// distributed check, is met by every process there). Rank 0 reports it (with the errors the model
// recorded so far). Under a launcher the processes then meet (meetEveryProcessOrLeave); when they
// all come, every one returns 1 and ends normally. A process that met its failure alone, or that
// the others do not join within a few seconds, prints its report itself, starting with
// "Process N: " when it is not rank 0, and ends at once with status 1.
int endAfterFailure(std::exception_ptr failure);
