#include "runtime/concrete_state.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <ostream>

#include "runtime/location.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "support/exceptions.h"
#include "support/random.h"

double DrawJournal::draw(RandomGenerator& generator)
{
    if (replayed != nullptr) {
        if (next >= replayed->size()) {
            throw Bug("The replay of a run draws more random values than the run did");
        }
        return (*replayed)[next++];
    }
    const double value = generator.uniform01();
    if (recorded != nullptr) {
        recorded->push_back(value);
    }
    return value;
}

ConcreteState::ConcreteState(System* system) : DiscreteState(system)
{
    clocks.staticCount = system->getClockCount();
    clocks.spawnedCount = system->getExtraClockCount();
    clocks.count = clocks.staticCount + clocks.spawnedCount;
    clocks.values = new double[clocks.count > 0 ? clocks.count : 1]();
}

ConcreteState::ConcreteState(const ConcreteState& other) : DiscreteState(other), spawnTable(other.spawnTable)
{
    clocks.staticCount = system->getClockCount();
    clocks.spawnedCount = system->getExtraClockCount();
    clocks.count = clocks.staticCount + clocks.spawnedCount;
    // The source may have grown its valuation itself (spawning extends it before the System's
    // table is read again): the copy holds at least as many clocks as the source.
    if (other.clocks.count > clocks.count) {
        clocks.spawnedCount = other.clocks.count - clocks.staticCount;
        clocks.count = other.clocks.count;
    }
    clocks.values = new double[clocks.count > 0 ? clocks.count : 1]();
    std::copy(other.clocks.values, other.clocks.values + other.clocks.count, clocks.values);
}

ConcreteState::~ConcreteState()
{
    delete[] clocks.values;
    if (ownsSpawnTable) {
        delete spawnTable;
    }
}

// ---- Clocks -------------------------------------------------------------------------------------

double ConcreteState::differenceOfTwo(uint32_t i, uint32_t j, double bound) const
{
    const double* v = clocks.values;
    return system->hasClockRates ? v[i] - v[j] : keptDifference(v[i], v[j], bound);
}

bool ConcreteState::constrain(const dbm::clock_constraint_t* constraints, size_t n)
{
    for (size_t k = 0; k < n; ++k) {
        const dbm::clock_constraint_t& c = constraints[k];
        const double bound = dbm::boundValue(c.bound);
        if (!meetsClockBound(difference(c.i, c.j, bound), dbm::isStrict(c.bound), bound)) {
            return false;
        }
    }
    return true;
}

bool ConcreteState::satisfies(uint32_t i, uint32_t j, bool strict, double bound)
{
    return meetsClockBound(difference(i, j, bound), strict, bound);
}

bool ConcreteState::satisfies(uint32_t i, uint32_t j, dbm::bound_t bound)
{
    const auto b = static_cast<double>(dbm::boundValue(bound));
    return meetsClockBound(difference(i, j, b), dbm::isStrict(bound), b);
}

void ConcreteState::resetClock(uint32_t i, int32_t value)
{
    clocks.values[i] = value;
}

void ConcreteState::copyClock(uint32_t i, uint32_t j)
{
    clocks.values[i] = clocks.values[j];
}

void ConcreteState::setClockValue(uint32_t i, double value)
{
    clocks.values[i] = value;
}

void ConcreteState::getClockValue(uint32_t i, double& out) const
{
    out = clocks.values[i];
}

bool ConcreteState::growClocks(uint64_t n)
{
    if (n == 0) {
        return true;
    }
    double* grown = new (std::nothrow) double[clocks.count + n]();
    if (grown == nullptr) {
        return false;
    }
    std::copy(clocks.values, clocks.values + clocks.count, grown);
    delete[] clocks.values;
    clocks.values = grown;
    clocks.spawnedCount += n;
    clocks.count += n;
    return true;
}

// ---- Processes ----------------------------------------------------------------------------------

bool ConcreteState::hasCommittedLocation() const
{
    if (!system->hasCommittedLocations) {
        return false;
    }
    for (const uint32_t p : occupiedSlots()) {
        if (locations[p] != nullptr && locations[p]->isCommitted()) {
            return true;
        }
    }
    return false;
}

void ConcreteState::coverLayout()
{
    // An array that cannot grow is memory that ran out, reported as such.
    const auto integers = static_cast<int64_t>(system->getStateVariableCount() + system->getExtraStateVariableCount());
    const int64_t integerShort = integers - getIntegerArray().size();
    const auto doubles = static_cast<int64_t>(system->getFPVariableCount() + system->getExtraFPVariableCount());
    const int64_t doubleShort = doubles - getDoubleArray().size();
    const uint64_t clockCount = system->getClockCount() + system->getExtraClockCount();
    const size_t slots = system->getProcessCount() + system->getDynamicProcesses().size();
    if ((integerShort > 0 && !getIntegerArray().grow(static_cast<int32_t>(integerShort))) ||
        (doubleShort > 0 && !getDoubleArray().grow(static_cast<int32_t>(doubleShort))) ||
        (clockCount > clocks.count && !growClocks(clockCount - clocks.count)) ||
        (slots > getSlotCount() && !growLocationVector(slots - getSlotCount()))) {
        throw std::bad_alloc();
    }
}

void ConcreteState::countEnteredLocations()
{
    for (size_t p = 0; p < staticSlots; ++p) {
        if (locations[p] != nullptr) {
            ++locations[p]->timesEntered;
        }
    }
}

void ConcreteState::removeSpawnedProcess(int32_t processNumber)
{
    const size_t number = static_cast<size_t>(processNumber);
    if (processNumber < 0 || number >= system->getProcessCount() + system->getDynamicProcesses().size()) {
        throw Bug("removeSpawnedProcess: no process with number " + std::to_string(processNumber));
    }
    Process* process = system->getProcess(number);
    const int32_t templateIndex = process->dynamicTemplateIndex;
    if (spawnTable == nullptr || templateIndex < 0 || static_cast<size_t>(templateIndex) >= spawnTable->size()) {
        throw Bug("removeSpawnedProcess: process " + process->getName() + " is not a spawned process of this run");
    }
    SpawnRecord& record = (*spawnTable)[static_cast<size_t>(templateIndex)];
    const int64_t k = process->poolSlot;
    const int64_t last = record.liveCount - 1;
    if (k < 0 || k > last || static_cast<size_t>(last) >= record.processes.size() ||
        static_cast<size_t>(last) >= record.liveNumbers.size()) {
        throw Bug("removeSpawnedProcess: process " + process->getName() + " is not live");
    }
    if (number < staticSlots + dynamicSlots) {
        setLocation(static_cast<uint32_t>(number), nullptr);
    }
    if (k != last) {
        std::swap(record.processes[static_cast<size_t>(k)], record.processes[static_cast<size_t>(last)]);
        record.processes[static_cast<size_t>(k)]->poolSlot = static_cast<int32_t>(k);
        record.processes[static_cast<size_t>(last)]->poolSlot = static_cast<int32_t>(last);
        record.liveNumbers[static_cast<size_t>(k)] = record.liveNumbers[static_cast<size_t>(last)];
    }
    record.liveNumbers.pop_back();
    record.liveCount = last;
    record.addEnded(process);
}

// ---- Ended processes by layout ------------------------------------------------------------------

namespace {
// The heap order: the lowest process number on top.
bool higherNumber(const Process* a, const Process* b)
{
    return a->getNumber() > b->getNumber();
}
}  // namespace

void SpawnRecord::addEnded(Process* process)
{
    // A process that the compiler gave no layout stands for no other spawn.
    if (process->layoutNumber < 0) {
        return;
    }
    const auto layout = static_cast<size_t>(process->layoutNumber);
    if (layout >= endedByLayout.size()) {
        endedByLayout.resize(layout + 1);
    }
    EndedLayout& ended = endedByLayout[layout];
    ended.heap.push_back(process);
    std::push_heap(ended.heap.begin(), ended.heap.end(), higherNumber);
    if (ended.heap.size() > 1) {
        return;
    }
    const std::vector<int32_t>& path = process->layoutPath;
    ended.positions.resize(path.size());
    for (size_t depth = 0; depth < path.size(); ++depth) {
        const auto node = static_cast<size_t>(path[depth]);
        if (node >= layoutsBelow.size()) {
            layoutsBelow.resize(node + 1);
        }
        ended.positions[depth] = layoutsBelow[node].size();
        layoutsBelow[node].push_back(process->layoutNumber);
    }
}

Process* SpawnRecord::takeEnded(int32_t layout)
{
    if (layout < 0 || static_cast<size_t>(layout) >= endedByLayout.size()) {
        return nullptr;
    }
    EndedLayout& ended = endedByLayout[static_cast<size_t>(layout)];
    if (ended.heap.empty()) {
        return nullptr;
    }
    std::pop_heap(ended.heap.begin(), ended.heap.end(), higherNumber);
    Process* process = ended.heap.back();
    ended.heap.pop_back();
    if (ended.heap.empty()) {
        // The layout leaves the list of every node on its path; the last of each list takes its
        // place there (a layout below a node of depth d has that node at depth d of its path).
        const std::vector<int32_t>& path = process->layoutPath;
        for (size_t depth = 0; depth < path.size(); ++depth) {
            std::vector<int32_t>& below = layoutsBelow[static_cast<size_t>(path[depth])];
            const size_t position = ended.positions[depth];
            const int32_t moved = below.back();
            below[position] = moved;
            below.pop_back();
            if (moved != layout) {
                endedByLayout[static_cast<size_t>(moved)].positions[depth] = position;
            }
        }
    }
    return process;
}

Process* SpawnRecord::endedBelow(int32_t node) const
{
    if (node < 0 || static_cast<size_t>(node) >= layoutsBelow.size() || layoutsBelow[static_cast<size_t>(node)].empty()) {
        return nullptr;
    }
    return endedByLayout[static_cast<size_t>(layoutsBelow[static_cast<size_t>(node)].front())].heap.front();
}

void SpawnRecord::endAll()
{
    liveCount = 0;
    liveNumbers.clear();
    for (EndedLayout& ended : endedByLayout) {
        ended.heap.clear();
    }
    for (std::vector<int32_t>& below : layoutsBelow) {
        below.clear();
    }
    for (const base::RefPtr<Process>& process : processes) {
        addEnded(process.get());
    }
}

// ---- Text ---------------------------------------------------------------------------------------

void ConcreteState::shownClocks(std::vector<uint32_t>& numbers) const
{
    numbers.clear();
    const auto staticCount = static_cast<uint32_t>(std::min(clocks.staticCount, clocks.count));
    for (uint32_t c = 1; c < staticCount; ++c) {
        numbers.push_back(c);
    }
    const size_t first = system->getProcessCount();
    const std::vector<base::RefPtr<Process>>& spawnable = system->getDynamicProcesses();
    for (size_t k = 0; k < spawnable.size() && first + k < getSlotCount(); ++k) {
        if (locations[first + k] == nullptr) {
            continue;
        }
        for (const base::RefPtr<Variable>& variable : spawnable[k]->clocks) {
            const auto* clock = dynamic_cast<const ClockVariable*>(variable.get());
            if (clock != nullptr && clock->getClockNumber() >= static_cast<int32_t>(staticCount) &&
                static_cast<uint64_t>(clock->getClockNumber()) < clocks.count) {
                numbers.push_back(static_cast<uint32_t>(clock->getClockNumber()));
            }
        }
    }
    std::sort(numbers.begin() + (staticCount > 0 ? staticCount - 1 : 0), numbers.end());
}

std::ostream& ConcreteState::print(std::ostream& os)
{
    DiscreteState::print(os);
    if (system != nullptr) {
        SystemClockAccessor names(system, this);
        std::vector<uint32_t> shown;
        shownClocks(shown);
        for (size_t k = 0; k < shown.size(); ++k) {
            os << (k > 0 ? " " : "") << names.getClockName(shown[k]) << "=" << clocks.values[shown[k]];
        }
    }
    return os << "\n";
}

ConcreteState* buildInitialState(System* system)
{
    return system->buildInitialState();
}
