#include "smc/abort_reason.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "runtime/exceptions.h"
#include "runtime/failure.h"
#include "support/exceptions.h"

namespace smc {

namespace {

// Tags of the two messages that carry a reason; no other message of a check is in flight when
// the reason is told, but distinct tags keep them apart from any that were.
constexpr int lengthTag = 32001;
constexpr int bytesTag = 32002;

void put(std::string& bytes, const void* data, size_t size)
{
    bytes.append(static_cast<const char*>(data), size);
}

void putText(std::string& bytes, const std::string& text)
{
    const uint64_t size = text.size();
    put(bytes, &size, sizeof size);
    put(bytes, text.data(), text.size());
}

std::string encode(const AbortReason& reason)
{
    std::string bytes;
    const int32_t kind = static_cast<int32_t>(reason.kind);
    put(bytes, &kind, sizeof kind);
    put(bytes, &reason.position, sizeof reason.position);
    putText(bytes, reason.text);
    putText(bytes, reason.context);
    return bytes;
}

// Reads the fields back in the order encode wrote them; a short or malformed message (which no
// process of this program sends) gives no reason.
class Decoder
{
public:
    explicit Decoder(const std::string& bytes) : bytes(bytes) {}

    bool get(void* data, size_t size)
    {
        if (bytes.size() - at < size) {
            return false;
        }
        std::memcpy(data, bytes.data() + at, size);
        at += size;
        return true;
    }

    bool getText(std::string& text)
    {
        uint64_t size = 0;
        if (!get(&size, sizeof size) || bytes.size() - at < size) {
            return false;
        }
        text.assign(bytes.data() + at, static_cast<size_t>(size));
        at += static_cast<size_t>(size);
        return true;
    }

private:
    const std::string& bytes;
    size_t at = 0;
};

AbortReason decode(const std::string& bytes)
{
    Decoder in(bytes);
    AbortReason reason;
    int32_t kind = 0;
    if (!in.get(&kind, sizeof kind) || !in.get(&reason.position, sizeof reason.position) ||
        !in.getText(reason.text) || !in.getText(reason.context) || kind < 0 ||
        kind > static_cast<int32_t>(AbortReason::Kind::OutOfMemory)) {
        return AbortReason{};
    }
    reason.kind = static_cast<AbortReason::Kind>(kind);
    return reason;
}

}  // namespace

AbortReason shareAbortReason(Communicator& world, const AbortReason& own)
{
    const int processes = world.size();
    if (processes <= 1) {
        AbortReason reason = own;
        if (reason.endsProgram()) {
            reason.origin = 0;
        }
        return reason;
    }
    const int rank = world.rank();
    // The largest value names the lowest rank with a reason: rank 0's own comes first, except that
    // a failure that ends the program comes before any other reason.
    const int mine = own.endsProgram() ? 2 * processes - rank : own.present() ? processes - rank : 0;
    const int best = world.agreeMax(mine);
    const bool programFails = best > processes;
    const int from = programFails ? 2 * processes - best : processes - best;
    AbortReason reason = own;
    if (best != 0 && from != 0) {
        if (rank == from) {
            sendText(world, encode(own), 0, lengthTag, bytesTag);
        } else if (rank == 0) {
            reason = decode(receiveText(world, from, lengthTag, bytesTag));
        }
    }
    if (programFails) {
        if (!reason.endsProgram()) {
            // A process that did not meet the failure learns that the program ends all the same.
            reason = AbortReason{};
            reason.kind = AbortReason::Kind::Fatal;
        }
        reason.origin = from;
    }
    return reason;
}

AbortReason abortReasonOf(const std::exception_ptr& failure, bool aborted, const std::string* feedback)
{
    AbortReason reason;
    if (failure) {
        const Failure f = classifyFailure(failure);
        switch (f.kind) {
        case Failure::Kind::ModelError:
            reason.kind = AbortReason::Kind::ModelError;
            reason.position = f.position;
            reason.context = f.context;
            break;
        case Failure::Kind::OutOfMemory: reason.kind = AbortReason::Kind::OutOfMemory; break;
        default: reason.kind = AbortReason::Kind::Fatal; break;
        }
        reason.text = f.message;
        return reason;
    }
    if (aborted && feedback != nullptr && !feedback->empty()) {
        reason.kind = AbortReason::Kind::Report;
        reason.text = *feedback;
    }
    return reason;
}

bool adoptAbortReason(const AbortReason& reason, std::string* feedback)
{
    switch (reason.kind) {
    case AbortReason::Kind::ModelError:
        throw CannotEvaluateExpression(reason.text, static_cast<packed_span_t>(reason.position), reason.context);
    case AbortReason::Kind::Report:
        if (feedback != nullptr && feedback->empty()) {
            *feedback = reason.text;
        }
        return true;
    case AbortReason::Kind::Fatal:
    case AbortReason::Kind::OutOfMemory:
        raiseProgramFailure(reason, nullptr, 0);
        break;
    case AbortReason::Kind::None:
        break;
    }
    return false;
}

void raiseProgramFailure(const AbortReason& shared, const std::exception_ptr& own, int rank)
{
    if (!shared.endsProgram()) {
        return;
    }
    // Every process ends here alike: they all end together, and only rank 0 speaks.
    const AbortReason::Kind ownKind = own ? abortReasonOf(own, true, nullptr).kind : AbortReason::Kind::None;
    // On rank 0 its own failure is the one the reason names: the lowest rank's comes first. A
    // worker keeps its own, except memory that ran out, which a process reports by itself.
    if (ownKind == AbortReason::Kind::Fatal || (ownKind == AbortReason::Kind::OutOfMemory && rank == 0)) {
        std::rethrow_exception(own);
    }
    if (rank == 0) {
        if (shared.kind == AbortReason::Kind::OutOfMemory) {
            // Memory ran out on another process: the report names it.
            throw FailedOnProcess(shared.origin, std::make_exception_ptr(std::bad_alloc()));
        }
        throw std::runtime_error(shared.text);
    }
    throw RuntimeException("The statistical check failed on process %d.", shared.origin);
}

}  // namespace smc
