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
// destructors of its static objects run. A process that leaves earlier through std::exit still
// finalises MPI among its at-exit actions. A process that cannot expect the others at its end
// leaves through std::_Exit instead, without it, which makes the launcher end the others.
void finishProcessWorld();

// True when MPI was initialised by startProcessWorld.
bool mpiStarted();

// A barrier over all processes of the world; nothing in a world of one process
// without MPI.
void worldBarrier();

// Waits at most `seconds` for every process of the world to come here as well, apart from every
// other exchange of the processes; true when they all came (at once in a world of one). A process
// that got false must end without finalising MPI.
bool meetEveryProcessWithin(double seconds);
