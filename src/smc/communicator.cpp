/*
 * Lets code written for several processes run in one, where collective operations become plain
 * copies and point-to-point messages have no partner. A posted receive only marks its request
 * active, and it stays so until cancel clears it; in between, test returns false and wait throws.
 * The world in use is a single shared pointer that worldCommunicator reads at each call, falling
 * back to the lone process while it is null.
 */
#include "smc/communicator.h"

#include "support/exceptions.h"

namespace smc {

void SingleProcessCommunicator::isend(const void*, int, DataType, int, int, Request&)
{
    throw Bug("A process alone has no one to send to");
}

void SingleProcessCommunicator::irecv(void*, int, DataType, int, int, Request& request)
{
    request.active = true;
}

void SingleProcessCommunicator::send(const void*, int, DataType, int, int)
{
    throw Bug("A process alone has no one to send to");
}

void SingleProcessCommunicator::recv(void*, int, DataType, int, int)
{
    throw Bug("A process alone would wait for ever for a message");
}

bool SingleProcessCommunicator::test(Request& request)
{
    return !request.active;
}

void SingleProcessCommunicator::wait(Request& request)
{
    if (request.active) {
        throw Bug("A process alone would wait for ever for a message");
    }
}

void SingleProcessCommunicator::waitAll(Request* requests, int n)
{
    for (int k = 0; k < n; ++k) {
        wait(requests[k]);
    }
}

void SingleProcessCommunicator::cancel(Request& request)
{
    request.active = false;
}

void SingleProcessCommunicator::reduceSum(const int64_t* values, int64_t* totals, int n, int)
{
    for (int k = 0; k < n; ++k) {
        totals[k] = values[k];
    }
}

void SingleProcessCommunicator::gather(int64_t value, int64_t* values, int)
{
    values[0] = value;
}

namespace {

Communicator*& installed()
{
    // A static inside the function is initialised no later than the first call, so the pointer can
    // be asked for even during static initialisation.
    static Communicator* world = nullptr;
    return world;
}

}  // namespace

Communicator& worldCommunicator()
{
    static SingleProcessCommunicator alone;
    Communicator* world = installed();
    return world != nullptr ? *world : alone;
}

void setWorldCommunicator(Communicator* communicator)
{
    installed() = communicator;
}

void sendText(Communicator& world, const std::string& text, int destination, int lengthTag, int bytesTag)
{
    const int64_t length = static_cast<int64_t>(text.size());
    // The length goes first because the receiver sizes its buffer from it. An empty text still
    // sends the second message, with a count of 0, which receiveText waits for.
    world.send(&length, 1, DataType::Long, destination, lengthTag);
    world.send(text.data(), static_cast<int>(length), DataType::Byte, destination, bytesTag);
}

std::string receiveText(Communicator& world, int source, int lengthTag, int bytesTag)
{
    int64_t length = 0;
    world.recv(&length, 1, DataType::Long, source, lengthTag);
    std::string text(static_cast<size_t>(length), '\0');
    world.recv(text.data(), static_cast<int>(length), DataType::Byte, source, bytesTag);
    return text;
}

}  // namespace smc
