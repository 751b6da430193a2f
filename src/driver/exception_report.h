#pragma once

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

// An error that ends the run and is reported by its formatted message alone (a message key).
class RunEndingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What is said about an exception that ends the run, and on which stream. Out of memory is
// reported on standard output with a pointer to the memory-saving options, and so is an initial
// state that is undefined; a RunEndingError by its formatted message on standard error; every
// other standard exception as "EXCEPTION: " and its formatted message on standard error; anything
// else as "UNKNOWN EXCEPTION" on standard error.
struct ExceptionReport
{
    std::string text;
    bool onStandardOutput = false;
};

ExceptionReport describeException(std::exception_ptr error);

// Reports an exception that ended the run and returns the exit status for it (always 1). A
// progress line that shows is erased first. `out` and `err` stand for standard output and
// standard error.
int reportException(std::exception_ptr error, std::FILE* out = stdout, std::FILE* err = stderr);
