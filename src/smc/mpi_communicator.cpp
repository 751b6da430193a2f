/*
 * Carries the Communicator interface over MPI, with all traffic on MPI_COMM_WORLD, so MPI must be
 * initialised before a call. Callers hold plain Request records, which are turned into MPI
 * requests for each call and written back afterwards. The blocking and collective operations start
 * a non-blocking MPI call and finish it through the completion helpers.
 */
#include <cstring>
#include <vector>

#include <mpi.h>

#include "smc/communicator.h"
#include "smc/mpi_completion.h"

namespace smc {

namespace {

// The handle is copied bytewise, since MPI libraries define MPI_Request differently, as an integer
// or as a pointer.
static_assert(sizeof(MPI_Request) <= sizeof(uintptr_t), "an MPI request fits a request handle");

MPI_Datatype mpiType(DataType type)
{
    switch (type) {
    case DataType::Int:
        return MPI_INT;
    case DataType::Byte:
        return MPI_BYTE;
    case DataType::Long:
        return MPI_LONG;
    case DataType::Double:
        return MPI_DOUBLE;
    }
    return MPI_BYTE;
}

// An inactive request becomes the null request, which MPI_Test reports as complete.
MPI_Request toMpi(const Request& request)
{
    if (!request.active) {
        return MPI_REQUEST_NULL;
    }
    MPI_Request r;
    std::memcpy(&r, &request.handle, sizeof r);
    return r;
}

void fromMpi(MPI_Request r, Request& request)
{
    request.active = r != MPI_REQUEST_NULL;
    // Cleared first because an MPI_Request may be narrower than the handle and would leave old
    // bytes beside it.
    request.handle = 0;
    if (request.active) {
        std::memcpy(&request.handle, &r, sizeof r);
    }
}

// reduceSum() and gather() pass int64_t arrays as MPI_LONG, which would misread them where long
// has 32 bits.
static_assert(sizeof(long) == sizeof(int64_t), "MPI_LONG carries 64-bit integers");


class MpiCommunicator : public Communicator
{
public:
    int rank() const override
    {
        int r = 0;
        MPI_Comm_rank(MPI_COMM_WORLD, &r);
        return r;
    }

    int size() const override
    {
        int s = 1;
        MPI_Comm_size(MPI_COMM_WORLD, &s);
        return s;
    }

    // The buffer must stay unchanged until the request completes. Any earlier handle in `request`
    // is overwritten.
    void isend(const void* buffer, int count, DataType type, int destination, int tag, Request& request) override
    {
        MPI_Request r;
        MPI_Isend(buffer, count, mpiType(type), destination, tag, MPI_COMM_WORLD, &r);
        fromMpi(r, request);
    }

    void irecv(void* buffer, int count, DataType type, int source, int tag, Request& request) override
    {
        MPI_Request r;
        MPI_Irecv(buffer, count, mpiType(type), source == anySource ? MPI_ANY_SOURCE : source, tag, MPI_COMM_WORLD,
                  &r);
        fromMpi(r, request);
    }

    void send(const void* buffer, int count, DataType type, int destination, int tag) override
    {
        MPI_Request r;
        MPI_Isend(buffer, count, mpiType(type), destination, tag, MPI_COMM_WORLD, &r);
        completeRequest(r);
    }

    void recv(void* buffer, int count, DataType type, int source, int tag) override
    {
        MPI_Request r;
        MPI_Irecv(buffer, count, mpiType(type), source == anySource ? MPI_ANY_SOURCE : source, tag, MPI_COMM_WORLD,
                  &r);
        completeRequest(r);
    }

    bool test(Request& request) override
    {
        MPI_Request r = toMpi(request);
        int flag = 0;
        MPI_Test(&r, &flag, MPI_STATUS_IGNORE);
        // MPI nulls a completed request, so the record turns inactive here.
        fromMpi(r, request);
        return flag != 0;
    }

    void wait(Request& request) override
    {
        MPI_Request r = toMpi(request);
        completeRequest(r);
        fromMpi(r, request);
    }

    void waitAll(Request* requests, int n) override
    {
        std::vector<MPI_Request> all(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            all[static_cast<size_t>(k)] = toMpi(requests[k]);
        }
        // Inactive entries take part as null requests, so the positions in both arrays still
        // match.
        completeRequests(all);
        for (int k = 0; k < n; ++k) {
            fromMpi(all[static_cast<size_t>(k)], requests[k]);
        }
    }

    void cancel(Request& request) override
    {
        MPI_Request r = toMpi(request);
        if (r != MPI_REQUEST_NULL) {
            MPI_Cancel(&r);
            // MPI_Cancel only asks for cancellation; the request must still be completed, and the
            // message may have gone through.
            completeRequest(r);
        }
        fromMpi(r, request);
    }

    // Every rank must call this with the same n and root; `totals` is filled only at the root. {1,
    // 2} and {3, 4} give {4, 6}.
    void reduceSum(const int64_t* values, int64_t* totals, int n, int root) override
    {
        MPI_Request r;
        MPI_Ireduce(values, totals, n, MPI_LONG, MPI_SUM, root, MPI_COMM_WORLD, &r);
        completeRequest(r);
    }

    // At the root, `values` needs size() entries and is filled in rank order.
    void gather(int64_t value, int64_t* values, int root) override
    {
        long mine = static_cast<long>(value);
        MPI_Request r;
        MPI_Igather(&mine, 1, MPI_LONG, values, 1, MPI_LONG, root, MPI_COMM_WORLD, &r);
        completeRequest(r);
    }

    // Collective as well, but every rank gets the maximum: 0, 2 and 1 give 2 everywhere.
    int agreeMax(int value) override
    {
        int result = value;
        MPI_Request r;
        MPI_Iallreduce(&value, &result, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD, &r);
        completeRequest(r);
        return result;
    }
};

}  // namespace

Communicator& mpiWorldCommunicator()
{
    static MpiCommunicator world;
    return world;
}

}  // namespace smc
