#pragma once

// Why a process's share of a distributed statistical check ended early, told to the process of
// rank 0, which alone reports to the user: a report of the checker (a time-locked state, a run
// that seems Zeno) or an error of the model found while evaluating it. Whatever process met it,
// the user reads it once, as a run of a single process prints it.

#include <cstdint>
#include <exception>
#include <string>

#include "smc/communicator.h"

namespace smc {

struct AbortReason
{
    enum class Kind : int32_t { None = 0, Report = 1, ModelError = 2 };
    Kind kind = Kind::None;
    // The checker's report, or the message of the model error.
    std::string text;
    // Where the model error lies (a packed span) and the text it arose in.
    uint64_t position = 0;
    std::string context;

    bool present() const { return kind != Kind::None; }
};

// Collective: every process of the world calls it with its own reason (None when its share ended
// normally). On rank 0 it returns rank 0's own reason when there is one, else the reason of the
// lowest rank that has one, else None; every other process gets its own reason back.
AbortReason shareAbortReason(Communicator& world, const AbortReason& own);

// The reason of one process: the model error that `failure` holds (an evaluation or a compile
// error; any other failure ends the run by itself), else, when the share was aborted, the
// checker's report left in `feedback`.
AbortReason abortReasonOf(const std::exception_ptr& failure, bool aborted, const std::string* feedback);

// On rank 0, after its own failure (if any) was raised: takes up the reason another process met,
// so that rank 0 reports it as its own. A model error is raised as the evaluation error it was
// (the job runner records it at its position); a report becomes the check's result text.
// Returns whether the check is to be reported aborted.
bool adoptAbortReason(const AbortReason& reason, std::string* feedback);

}  // namespace smc
