#pragma once

#include <csignal>

// Set by the first interrupt.
extern volatile std::sig_atomic_t interrupted;

// While a check can be stopped, the model checker points this at its stop operation, which only
// sets flags (it runs inside the signal handler). Null when there is nothing to stop.
extern void (*stopRunningCheck)();

// Set while the model and its queries are read, before the first query starts. Nothing of the
// run can be stopped then but the whole run, and reading a large model takes a while.
extern volatile std::sig_atomic_t loadingRun;

// The SIGINT handler. While the run is loading, an interrupt ends it at once: it says so on
// standard error and ends the process with status 1. Later, the first interrupt sets
// `interrupted` and asks the running check to stop, so the current query ends and no further one
// starts. Any later interrupt erases a progress line that shows and ends the process at once with
// status 1 through _exit: the at-exit actions (MPI finalisation, closing files) are not safe to run
// inside a signal handler, which may have interrupted any of them. A trace or log being written is
// given up first (removeUnfinishedFilesFromSignal).
void onInterrupt(int signal);

// The SIGTERM and SIGHUP handler: erases a progress line that shows, so that what the shell or
// the launcher writes next starts on a clean line, gives up a trace or log being written, and
// ends the process as the signal would have.
void onTermination(int signal);

// Installs onInterrupt for SIGINT and onTermination for SIGTERM and SIGHUP.
void installInterruptHandler();
