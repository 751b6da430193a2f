#pragma once

#include <cstdio>
#include <exception>
#include <string>

#include "runtime/failure.h"

// What is said about an exception that ends the run, and on which stream. Out of memory is
// reported on standard output with a pointer to the memory-saving options, and so is an initial
// state that is undefined; a RunEndingError by its formatted message on standard error; every
// other standard exception as "EXCEPTION: " and its formatted message on standard error; anything
// else as "UNKNOWN EXCEPTION" on standard error. A failure that another process met is said as
// that process met it, each line led by "Process N: ".
struct ExceptionReport
{
    std::string text;
    bool onStandardOutput = false;
};

ExceptionReport describeException(std::exception_ptr error);

// Writes what describeException says, each line led by "Process <rank>: " when the rank is
// positive. Where memory is too short to make the text, the out-of-memory report is written on
// `out` instead (printOutOfMemory): it allocates nothing.
void printException(std::exception_ptr error, int rank, std::FILE* out, std::FILE* err);
void printOutOfMemory(std::FILE* stream, int rank);

// Reports an exception that ended the run and returns the exit status for it (always 1). A
// progress line that shows is erased first. `out` and `err` stand for standard output and
// standard error.
int reportException(std::exception_ptr error, std::FILE* out = stdout, std::FILE* err = stderr);

// The text with the prefix before each of its lines; a text that does not end its last line gets a
// newline.
std::string prefixLines(const std::string& prefix, const std::string& text);
