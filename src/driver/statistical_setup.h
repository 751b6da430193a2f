#pragma once

#include <exception>

// The statistical half of the job runner's set-up: the checker factories of the statistical
// property types, and the world of processes the statistical checkers talk to.

// Installs the statistical checkers in the model checker's factory table and, when a launcher
// started the program, the MPI world as the statistical checkers' communicator.
void installStatisticalCheckers();

// Whether the failure that ends the program was raised by every process alike (smc::failureShared),
// so that they all end together and rank 0 alone reports it. Memory that ran out is one process's
// own failure, even where the others would fail alike, unless a check has passed it on to rank 0.
bool failureMetAlike(std::exception_ptr failure);

// Called when an exception ends the program: when the failure was not raised by every process
// alike (an error in a check that only rank 0 runs, say), the other processes would wait for this
// one for ever in their next query, and this one for them in MPI's finalisation. The process then
// ends at once, after flushing its output and without finalising MPI, which makes the launcher end
// the others. Returns otherwise.
void stopWorldAfterFailure(int status, bool metAlike);
