#include "smc/run_sharing.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace smc {

namespace {

// Tags of the two messages that carry a run.
constexpr int runLengthTag = 32021;
constexpr int runBytesTag = 32022;

template <class T>
void put(std::string& bytes, T value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The grid, the number of random draws and the draws, the number of settled moments and each (its
// transition and offset), then per item its count and its delay, or the number of its parts and
// each part (its process, place and edge as the record names them: a spawned process by its
// template and place, which mean the same on every process).
std::string encode(const RunRecord& record)
{
    std::string bytes;
    put(bytes, record.grid);
    put(bytes, static_cast<uint64_t>(record.draws.size()));
    for (double value : record.draws) {
        put(bytes, value);
    }
    put(bytes, static_cast<uint64_t>(record.meetings.size()));
    for (const RunRecord::Meeting& meeting : record.meetings) {
        put(bytes, meeting.transition);
        put(bytes, meeting.offset);
    }
    for (const RunItem& item : record.items()) {
        put(bytes, item.count);
        if (item.isDelay()) {
            put(bytes, item.delay);
            continue;
        }
        put(bytes, item.edgeCount);
        const RecordedEdge* parts = record.edgesOf(item);
        for (uint32_t i = 0; i < item.edgeCount; ++i) {
            put(bytes, parts[i].process);
            put(bytes, parts[i].slot);
            put(bytes, parts[i].edge);
        }
    }
    return bytes;
}

class Reader
{
public:
    explicit Reader(const std::string& bytes) : bytes(bytes) {}

    template <class T>
    bool get(T& value)
    {
        if (bytes.size() - at < sizeof value) {
            return false;
        }
        std::memcpy(&value, bytes.data() + at, sizeof value);
        at += sizeof value;
        return true;
    }
    size_t left() const { return bytes.size() - at; }
    bool atEnd() const { return at == bytes.size(); }

private:
    const std::string& bytes;
    size_t at = 0;
};

// The record the bytes describe, or null when they are cut short. The replay checks that every
// edge it names is there.
std::unique_ptr<RunRecord> decode(const std::string& bytes, ConcreteState* initial)
{
    auto record = std::make_unique<RunRecord>(initial);
    Reader in(bytes);
    uint64_t draws = 0;
    if (!in.get(record->grid) || !in.get(draws) || draws > in.left() / sizeof(double)) {
        return nullptr;
    }
    record->draws.resize(draws);
    for (double& value : record->draws) {
        in.get(value);
    }
    uint64_t meetings = 0;
    if (!in.get(meetings) || meetings > in.left() / (sizeof(int64_t) + sizeof(double))) {
        return nullptr;
    }
    record->meetings.resize(meetings);
    for (RunRecord::Meeting& meeting : record->meetings) {
        in.get(meeting.transition);
        in.get(meeting.offset);
    }
    std::vector<RecordedEdge> parts;
    while (!in.atEnd()) {
        uint64_t count = 0;
        if (!in.get(count)) {
            return nullptr;
        }
        const uint64_t repetitions = count & RunItem::maxRepetitions;
        if ((count & RunItem::delayBit) != 0) {
            double delay = 0;
            if (!in.get(delay)) {
                return nullptr;
            }
            for (uint64_t k = 0; k < repetitions; ++k) {
                record->recordDelay(delay);
            }
            continue;
        }
        uint32_t edgeCount = 0;
        if (!in.get(edgeCount) || edgeCount > in.left() / (3 * sizeof(int32_t))) {
            return nullptr;
        }
        parts.resize(edgeCount);
        for (RecordedEdge& part : parts) {
            if (!in.get(part.process) || !in.get(part.slot) || !in.get(part.edge)) {
                return nullptr;
            }
        }
        for (uint64_t k = 0; k < repetitions; ++k) {
            record->recordTransition(parts.data(), edgeCount);
        }
    }
    return record;
}

}  // namespace

void shareKeptRun(Communicator& world, bool wanted, std::unique_ptr<RunRecord>& kept, ConcreteState* initial)
{
    const int processes = world.size();
    if (processes <= 1 || world.agreeMax(world.rank() == 0 && wanted ? 1 : 0) == 0) {
        return;
    }
    const int rank = world.rank();
    // The largest value names the lowest rank above 0 that kept a run.
    const int best = world.agreeMax(rank != 0 && kept != nullptr ? processes - rank : 0);
    if (best == 0) {
        return;
    }
    const int from = processes - best;
    if (rank == from) {
        sendText(world, encode(*kept), 0, runLengthTag, runBytesTag);
    } else if (rank == 0) {
        kept = decode(receiveText(world, from, runLengthTag, runBytesTag), initial);
    }
}

}  // namespace smc
