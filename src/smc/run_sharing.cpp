#include "smc/run_sharing.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/concrete_state.h"
#include "runtime/edge.h"
#include "runtime/process.h"
#include "runtime/system.h"

namespace smc {

namespace {

// Tags of the two messages that carry a run.
constexpr int lengthTag = 32021;
constexpr int bytesTag = 32022;

template <class T>
void put(std::string& bytes, T value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The grid, then per item its count and its delay or its edges, each edge as the number of its
// process and its place among the process's edges (and the process's name, for a process of a
// dynamic template), the list ended by -1.
std::string encode(const RunRecord& record)
{
    const size_t staticCount = record.getInitial()->getSystem()->getProcessCount();
    std::string bytes;
    put(bytes, record.grid);
    for (const RunItem& item : record.items()) {
        put(bytes, item.count);
        if (item.isDelay()) {
            put(bytes, item.delay);
            continue;
        }
        for (EdgeTuple e = item.transition; *e != nullptr; ++e) {
            const Process* process = (*e)->getProcess();
            const Process::EdgeList& edges = process->getEdges();
            int32_t index = 0;
            while (static_cast<size_t>(index) < edges.size() && edges[static_cast<size_t>(index)].get() != *e) {
                ++index;
            }
            put(bytes, static_cast<int32_t>(process->getNumber()));
            put(bytes, index);
            if (static_cast<size_t>(process->getNumber()) >= staticCount) {
                // The processes of dynamic templates are numbered as each process spawned them.
                put(bytes, static_cast<uint32_t>(process->getName().size()));
                bytes += process->getName();
            }
        }
        put(bytes, int32_t{-1});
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
    bool getText(std::string& text)
    {
        uint32_t size = 0;
        if (!get(size) || bytes.size() - at < size) {
            return false;
        }
        text.assign(bytes.data() + at, size);
        at += size;
        return true;
    }
    bool atEnd() const { return at == bytes.size(); }

private:
    const std::string& bytes;
    size_t at = 0;
};

// The record the bytes describe, or null when they name an edge this process does not have.
std::unique_ptr<RunRecord> decode(const std::string& bytes, ConcreteState* initial)
{
    System* system = initial->getSystem();
    const size_t processes = system->getProcessCount() + system->getDynamicProcesses().size();
    auto record = std::make_unique<RunRecord>(initial);
    Reader in(bytes);
    if (!in.get(record->grid)) {
        return nullptr;
    }
    std::vector<Edge*> tuple;
    std::string name;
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
        tuple.clear();
        for (;;) {
            int32_t number = 0;
            if (!in.get(number)) {
                return nullptr;
            }
            if (number < 0) {
                break;
            }
            int32_t index = 0;
            if (!in.get(index) || static_cast<size_t>(number) >= processes) {
                return nullptr;
            }
            const Process* process = system->getProcess(static_cast<size_t>(number));
            if (static_cast<size_t>(number) >= system->getProcessCount() &&
                (!in.getText(name) || name != process->getName())) {
                return nullptr;
            }
            const Process::EdgeList& edges = process->getEdges();
            if (index < 0 || static_cast<size_t>(index) >= edges.size()) {
                return nullptr;
            }
            tuple.push_back(edges[static_cast<size_t>(index)].get());
        }
        tuple.push_back(nullptr);
        for (uint64_t k = 0; k < repetitions; ++k) {
            record->recordTransition(tuple.data());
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
        sendText(world, encode(*kept), 0, lengthTag, bytesTag);
    } else if (rank == 0) {
        kept = decode(receiveText(world, from, lengthTag, bytesTag), initial);
    }
}

}  // namespace smc
