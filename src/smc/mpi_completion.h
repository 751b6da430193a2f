#pragma once

// How the module mirvek-mpi.so completes what it starts: a request is tested until it completes,
// asleep between the tests (see smc/polled_wait.h). Every operation that waits goes through here,
// blocking ones included: they are started nonblocking and completed so, because a blocking MPI
// call spins for as long as it waits. Only the module's own sources include this header.

#include <chrono>
#include <vector>

#include <mpi.h>

#include "smc/polled_wait.h"

namespace smc {

inline void completeRequest(MPI_Request& request)
{
    waitPolling([&] {
        int done = 0;
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
        return done != 0;
    });
}

inline void completeRequests(std::vector<MPI_Request>& requests)
{
    waitPolling([&] {
        int done = 0;
        MPI_Testall(static_cast<int>(requests.size()), requests.data(), &done, MPI_STATUSES_IGNORE);
        return done != 0;
    });
}

// Completes the request unless `limit` passes first: true when it completed.
inline bool completeRequestWithin(MPI_Request& request, std::chrono::steady_clock::duration limit)
{
    return waitPollingFor(
        [&] {
            int done = 0;
            MPI_Test(&request, &done, MPI_STATUS_IGNORE);
            return done != 0;
        },
        limit);
}

}  // namespace smc
