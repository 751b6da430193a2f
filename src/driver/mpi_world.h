#pragma once

// The world of processes a run takes part in. A run that an MPI launcher started
// (mpirun, mpiexec, srun with PMI) initialises MPI and is one process of the launcher's
// world; any other run is the only process of a world of one, and never calls MPI at
// all: a singleton MPI start costs about a second, which every plain run would pay.

#include <functional>

// True when the environment shows that an MPI launcher started this process.
bool startedByMpiLauncher();

// Initialises MPI when a launcher started the process (MPI may take its own arguments
// out of argc and argv), and sets processRank and processCount from the world communicator.
// Otherwise leaves them 0 and 1.
void startProcessWorld(int* argc, char*** argv);

// Finalises MPI when it was started and not yet finalised; nothing otherwise. The program calls
// it at its end, when every process of the world is there, before the at-exit actions and the
// destructors of its static objects run. A process that leaves through std::exit instead does so
// among its at-exit actions: with status 0 (a normal end) as here, waiting for the others however
// long they work; with another status (an internal error found deep inside) as after any failure
// (see meetEveryProcessOrLeave).
void finishProcessWorld();

// True when MPI was initialised by startProcessWorld.
bool mpiStarted();

// A barrier over all processes of the world; nothing in a world of one process
// without MPI.
void worldBarrier();

// The end of a process after a failure, under a launcher. Unless the process met its failure
// alone (`alone`: no other process will come), it waits a few seconds for every process of the
// world to come here as well, apart from every other exchange, and returns when they all came:
// processes that meet a failure alike get here within moments of one another, and end normally,
// finalising MPI together. Otherwise it calls `sayAlone` (what the process must report itself, as
// no other process will), flushes its output and ends at once with `status` through std::_Exit,
// without finalising MPI, which makes the launcher end the others. Returns at once when MPI was
// not started. Only a failure waits with a time limit: a process that ends normally waits for the
// others as long as they work.
void meetEveryProcessOrLeave(int status, bool alone, const std::function<void()>& sayAlone = {});
