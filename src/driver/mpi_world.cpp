#include "driver/mpi_world.h"

#include <cstdio>
#include <cstdlib>

#include "smc/mpi_library.h"
#include "support/globals.h"

namespace {

bool started = false;

// How long a process at its end waits for the others.
constexpr double endMeetingSeconds = 5.0;

// The at-exit action of a process that leaves through std::exit.
void finishAtExit(int status, void*)
{
    if (!started) {
        return;
    }
    if (meetEveryProcessAtEnd()) {
        finishProcessWorld();
        return;
    }
    std::fflush(nullptr);
    std::_Exit(status);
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

bool meetEveryProcessAtEnd()
{
    return !started || smc::mpiLibrary().meetWithin(endMeetingSeconds);
}
