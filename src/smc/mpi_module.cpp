// The entry of the module mirvek-mpi.so: the table of the MPI operations the program uses. It is
// built into the module only, never into the program (see smc/mpi_library.h).

#include <mpi.h>
#include <unistd.h>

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
    MPI_Barrier(MPI_COMM_WORLD);
}

bool meetWithin(double seconds)
{
    MPI_Request request;
    MPI_Ibarrier(meeting, &request);
    const double end = MPI_Wtime() + seconds;
    for (;;) {
        int met = 0;
        MPI_Test(&request, &met, MPI_STATUS_IGNORE);
        if (met != 0) {
            return true;
        }
        if (MPI_Wtime() > end) {
            return false;
        }
        usleep(1000);
    }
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
