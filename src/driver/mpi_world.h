#pragma once

// The world of processes a run takes part in. A run that an MPI launcher started
// (mpirun, mpiexec, srun with PMI) initialises MPI and is one process of the launcher's
// world; any other run is the only process of a world of one, and never calls MPI at
// all: a singleton MPI start costs about a second, which every plain run would pay.

// True when the environment shows that an MPI launcher started this process.
bool startedByMpiLauncher();

// Initialises MPI when a launcher started the process (MPI may take its own arguments
// out of argc and argv), and sets processRank and processCount from the world communicator.
// Otherwise leaves them 0 and 1.
void startProcessWorld(int* argc, char*** argv);

// Finalises MPI when it was started and not yet finalised; nothing otherwise. The program calls
// it at its end, when every process of the world is there, before the at-exit actions and the
// destructors of its static objects run.
//
// A process that leaves through std::exit instead (an internal error found deep inside, or a
// failure met alike by every process) finalises MPI among its at-exit actions, once every process
// of the world has come to its end (see meetEveryProcessAtEnd); when they do not, it ends at once
// with its status through std::_Exit, without MPI, which makes the launcher end the others. So does
// a process that cannot expect the others at its end (see endAfterFailure).
void finishProcessWorld();

// True when MPI was initialised by startProcessWorld.
bool mpiStarted();

// A barrier over all processes of the world; nothing in a world of one process
// without MPI.
void worldBarrier();

// Waits a few seconds at most for every process of the world to come here as well, apart from
// every other exchange of the processes; true when they all came (at once in a world of one).
// Processes that end together get here within moments of one another. A process that got false
// must end without finalising MPI.
bool meetEveryProcessAtEnd();
