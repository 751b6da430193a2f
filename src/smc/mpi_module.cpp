// The entry of the module mirvek-mpi.so: the table of the MPI operations the program uses. It is
// built into the module only, never into the program (see smc/mpi_library.h).

#include <chrono>

#include <mpi.h>

#include "smc/mpi_completion.h"
#include "smc/mpi_library.h"

namespace {

// The processes meet here only after a failure: no exchange of a check or of the job runner can
// be mistaken for this meeting, nor this meeting for one of theirs.
MPI_Comm meeting = MPI_COMM_NULL;

void init(int* argc, char*** argv)
{
    MPI_Init(argc, argv);
    MPI_Comm_dup(MPI_COMM_WORLD, &meeting);
}

void finalize()
{
    MPI_Finalize();
}

void barrier()
{
    MPI_Request request;
    MPI_Ibarrier(MPI_COMM_WORLD, &request);
    smc::completeRequest(request);
}

bool meetWithin(double seconds)
{
    MPI_Request request;
    MPI_Ibarrier(meeting, &request);
    return smc::completeRequestWithin(request, std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double>(seconds)));
}

const smc::MpiLibrary table{{static_cast<uint32_t>(sizeof(smc::MpiLibrary)), smc::MpiLibrary::version},
                            init,
                            finalize,
                            barrier,
                            meetWithin,
                            smc::mpiWorldCommunicator};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ModuleTableHeader* mirvekMpiLibrary()
{
    return &table.header;
}
