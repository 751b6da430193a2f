#pragma once

// What kind of failure an exception is, decided in one place for everything that handles a failure
// by its kind: the report that ends a run, a process's end under a launcher, and what the processes
// of a distributed check tell one another.

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

// An error that ends the run and is reported by its formatted message alone (a message key).
class RunEndingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A failure of work that one process does alone while the others wait for it (see
// onThisProcessAlone in driver/process_fates.h).
class FailedAlone : public std::exception
{
public:
    explicit FailedAlone(std::exception_ptr failure) : failure(std::move(failure)) {}
    const char* what() const noexcept override { return "a failure of one process"; }
    const std::exception_ptr failure;
};

// A failure that another process of the run met and told this one about: its report names that
// process.
class FailedOnProcess : public std::exception
{
public:
    FailedOnProcess(int rank, std::exception_ptr failure) : rank(rank), failure(std::move(failure)) {}
    const char* what() const noexcept override { return "a failure of another process"; }
    const int rank;
    const std::exception_ptr failure;
};

struct Failure
{
    enum class Kind {
        ModelError,             // an evaluation or a compile error of the model: message, position
        OutOfMemory,            // std::bad_alloc
        InitialStateUndefined,  // the invariants of the initial state do not hold
        RunEnding,              // a RunEndingError: the message alone
        Other,                  // any other standard exception: its message
        Unknown,                // not a standard exception
    };
    Kind kind = Kind::Unknown;
    // The exception's message (empty for Unknown and OutOfMemory).
    std::string message;
    // Where a model error lies (a packed span) and the text it arose in.
    uint64_t position = 0;
    std::string context;
    // The failure came marked by onThisProcessAlone.
    bool alone = false;
    // The process that met it, when another process told this one (-1: this process).
    int origin = -1;
};

Failure classifyFailure(std::exception_ptr failure);
