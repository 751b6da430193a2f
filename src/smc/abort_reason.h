#pragma once

// Why a process's share of a distributed statistical check ended early, told to the process of
// rank 0, which alone reports to the user: a report of the checker (a time-locked state, a run
// that seems Zeno), an error of the model found while evaluating it, or a failure that ends the
// program (an unbounded delay without a rate, an internal error, no memory left). Whatever process
// met it, the user reads it once, as a run of a single process prints it.

#include <cstdint>
#include <exception>
#include <string>

#include "smc/communicator.h"

namespace smc {

struct AbortReason
{
    // Fatal: a failure that ends the program, its message in `text`; OutOfMemory: the same for
    // memory that ran out.
    enum class Kind : int32_t { None = 0, Report = 1, ModelError = 2, Fatal = 3, OutOfMemory = 4 };
    Kind kind = Kind::None;
    // The checker's report, or the message of the model error or of the failure.
    std::string text;
    // Where the model error lies (a packed span) and the text it arose in.
    uint64_t position = 0;
    std::string context;
    // The rank of the process that met a failure that ends the program (set by shareAbortReason).
    int32_t origin = -1;

    bool present() const { return kind != Kind::None; }
    bool endsProgram() const { return kind == Kind::Fatal || kind == Kind::OutOfMemory; }
};

// Collective: every process of the world calls it with its own reason (None when its share ended
// normally). A failure that ends the program comes before any other reason: on rank 0 it returns
// the one of the lowest rank that met such a failure, and every other process gets a reason of
// that kind (without its text unless it is its own). Otherwise rank 0 gets its own reason when
// there is one, else the reason of the lowest rank that has one, else None; every other process
// gets its own reason back.
AbortReason shareAbortReason(Communicator& world, const AbortReason& own);

// The reason of one process: the model error that `failure` holds (an evaluation or a compile
// error), any other failure as one that ends the program, else, when the share was aborted, the
// checker's report left in `feedback`.
AbortReason abortReasonOf(const std::exception_ptr& failure, bool aborted, const std::string* feedback);

// Every process, with what shareAbortReason gave it and its own failure (if any): when a process
// met a failure that ends the program, every process ends with an exception, all of them at this
// point, so that none is left waiting for another and rank 0 alone reports it. Rank 0 raises the
// failure the reason names (its own, when it met one), every other process its own failure (not
// memory that ran out, which the process would report by itself) or one that names the process
// that failed. Returns otherwise.
void raiseProgramFailure(const AbortReason& shared, const std::exception_ptr& own, int rank);

// On rank 0, after its own failure (if any) was raised: takes up the reason another process met,
// so that rank 0 reports it as its own. A model error is raised as the evaluation error it was
// (the job runner records it at its position); a report becomes the check's result text.
// Returns whether the check is to be reported aborted.
bool adoptAbortReason(const AbortReason& reason, std::string* feedback);

}  // namespace smc
