#include "driver/mpi_world.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "smc/mpi_library.h"
#include "support/globals.h"

namespace {

bool started = false;

// How long a process that failed waits for the others to meet it before it takes its failure for
// its own.
constexpr double failureMeetingSeconds = 5.0;

// The at-exit action of a process that leaves through std::exit.
void finishAtExit(int status, void*)
{
    if (status != 0) {
        meetEveryProcessOrLeave(status, false);
    }
    finishProcessWorld();
}

} // namespace

bool startedByMpiLauncher()
{
    // Open MPI (its own launcher and PMIx), and the PMI launchers of MPICH, Intel MPI
    // and Slurm, describe the job to each process they start in these variables.
    static const char* const variables[] = {"OMPI_COMM_WORLD_SIZE", "OMPI_COMM_WORLD_RANK", "PMIX_RANK",
                                            "PMI_RANK", "PMI_SIZE"};
    for (const char* name : variables) {
        if (std::getenv(name) != nullptr) {
            return true;
        }
    }
    return false;
}

void startProcessWorld(int* argc, char*** argv)
{
    processRank = 0;
    processCount = 1;
    if (!startedByMpiLauncher()) {
        return;
    }
    smc::mpiLibrary().init(argc, argv);
    started = true;
    on_exit(finishAtExit, nullptr);
    processCount = smc::mpiLibrary().world().size();
    processRank = smc::mpiLibrary().world().rank();
}

void finishProcessWorld()
{
    if (started) {
        started = false;
        smc::mpiLibrary().finalize();
    }
}

bool mpiStarted()
{
    return started;
}

void worldBarrier()
{
    if (started) {
        smc::mpiLibrary().barrier();
    }
}

void meetEveryProcessOrLeave(int status, bool alone, const std::function<void()>& sayAlone)
{
    if (!started || (!alone && smc::mpiLibrary().meetWithin(failureMeetingSeconds))) {
        return;
    }
    if (sayAlone) {
        sayAlone();
    }
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}
