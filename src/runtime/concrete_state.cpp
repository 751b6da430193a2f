#include "runtime/concrete_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <ostream>

#include "runtime/location.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "support/exceptions.h"
#include "support/printed_number.h"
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

namespace {

// Lines live in raw storage: every line is written before it is read, so none is made twice.
void releaseLines(ClockLine* lines)
{
    ::operator delete[](lines);
}

// Copies n lines one by one: a copy of many lines is the cost of most state copies, and a loop
// of wide moves does it in a few instructions a line.
[[gnu::optimize("no-tree-loop-distribute-patterns")]] void copyLines(ClockLine* to, const ClockLine* from, uint64_t n)
{
    for (uint64_t k = 0; k < n; ++k) {
        to[k].start = from[k].start;
        to[k].since = from[k].since;
        to[k].rate = from[k].rate;
    }
}

// a * b without rounding, where the product and its error stay within the normal doubles.
bool productInDoubles(double a, double b, ExactSum& product)
{
    product = twoProduct(a, b);
    return std::isfinite(product.hi) && (product.hi == 0 ? a == 0 || b == 0 : std::fabs(product.hi) > 0x1p-960);
}

// The sum of the terms without rounding, where two doubles hold it: most lines that start at a
// moment two doubles hold (time + timeLo) do, so that they need no exact line of their own.
bool sumInDoubles(std::initializer_list<double> terms, ExactSum& sum)
{
    // A nonoverlapping expansion of the terms added so far, smallest part first, zeros dropped.
    double parts[16];
    size_t count = 0;
    for (const double term : terms) {
        double carry = term;
        size_t kept = 0;
        for (size_t k = 0; k < count; ++k) {
            const ExactSum s = twoSum(carry, parts[k]);
            if (s.lo != 0) {
                parts[kept++] = s.lo;
            }
            carry = s.hi;
        }
        if (carry != 0) {
            parts[kept++] = carry;
        }
        count = kept;
    }
    if (count > 2) {
        return false;
    }
    sum = count == 0 ? ExactSum{} : count == 1 ? ExactSum{parts[0], 0.0} : twoSum(parts[1], parts[0]);
    return std::isfinite(sum.hi);
}

// The start, written from the run's double moment `time`, of a line at `rate` that reads what
// `line` reads at the moment time + lo: exactly, where two doubles hold it.
bool startInDoubles(const ClockLine& line, double time, double lo, double rate, ExactSum& start)
{
    ExactSum turn;
    if (!productInDoubles(rate, lo, turn)) {
        return false;
    }
    if (line.rate == 0) {
        return sumInDoubles({line.start.hi, line.start.lo, -turn.hi, -turn.lo}, start);
    }
    const ExactSum moved = twoSum(time, -line.since);
    ExactSum a;
    ExactSum b;
    ExactSum c;
    if (!productInDoubles(line.rate, moved.hi, a) || !productInDoubles(line.rate, moved.lo, b) ||
        !productInDoubles(line.rate, lo, c)) {
        return false;
    }
    return sumInDoubles({line.start.hi, line.start.lo, a.hi, a.lo, b.hi, b.lo, c.hi, c.lo, -turn.hi, -turn.lo}, start);
}

}  // namespace

ConcreteState::ConcreteState(System* system) : DiscreteState(system)
{
    clocks.staticCount = system->getClockCount();
    clocks.spawnedCount = system->getExtraClockCount();
    const uint64_t count = clocks.staticCount + clocks.spawnedCount;
    if (!allocateClocks(count, nullptr, 0, count)) {
        throw std::bad_alloc();
    }
}

ConcreteState::ConcreteState(const ConcreteState& other) : DiscreteState(other), spawnTable(other.spawnTable)
{
    clocks.staticCount = system->getClockCount();
    clocks.spawnedCount = system->getExtraClockCount();
    clocks.time = other.clocks.time;
    clocks.tolerance = other.clocks.tolerance;
    clocks.timeLo = other.clocks.timeLo;
    clocks.momentSettled = other.clocks.momentSettled;
    clocks.scale = other.clocks.scale;
    // The source may have grown its valuation itself (spawning extends it before the System's
    // table is read again): the copy holds at least as many clocks as the source.
    uint64_t count = clocks.staticCount + clocks.spawnedCount;
    if (other.clocks.count > count) {
        clocks.spawnedCount = other.clocks.count - clocks.staticCount;
        count = other.clocks.count;
    }
    if (!allocateClocks(count, &other.clocks, other.clocks.count, count)) {
        throw std::bad_alloc();
    }
    // Exact lines and an exact moment, where the source keeps any (an empty record is not copied).
    if (other.exactLines && (other.exactLines->count() != 0 || (clocks.timeLo != 0 && other.exactLines->moment))) {
        exactLines = std::make_unique<ExactClocks>(*other.exactLines);
        clocks.exact = exactLines.get();
    }
}

ConcreteState::~ConcreteState()
{
    releaseLines(clocks.lines);
    if (ownsSpawnTable) {
        delete spawnTable;
    }
}

// ---- Clocks -------------------------------------------------------------------------------------

bool ConcreteState::allocateClocks(uint64_t count, const ClockValuation* from, uint64_t kept, uint64_t room)
{
    room = std::max<uint64_t>({room, count, 1});
    auto* lines = static_cast<ClockLine*>(::operator new[](room * sizeof(ClockLine), std::nothrow));
    if (lines == nullptr) {
        return false;
    }
    if (from != nullptr) {
        copyLines(lines, from->lines, kept);
    } else {
        kept = 0;
    }
    const ClockLine fresh{lineStartAt({}, 1.0, clocks.timeLo), clocks.time, 1.0};
    for (uint64_t k = kept; k < room; ++k) {
        lines[k] = k == 0 ? ClockLine{{}, clocks.time, 0.0} : fresh;
    }
    releaseLines(clocks.lines);
    clocks.lines = lines;
    clocks.count = count;
    clocks.capacity = room;
    if (clocks.exact != nullptr) [[unlikely]] {
        startExactLines(kept, room, count);
    }
    return true;
}

void ConcreteState::startExactLines(uint64_t from, uint64_t to, uint64_t live)
{
    for (uint64_t k = from; k < to; ++k) {
        clocks.exact->clear(k);
        if (k != 0 && k < live && clocks.timeLo != 0 && clocks.exact->moment) {
            keepExactLine(static_cast<uint32_t>(k), base::Rational(), base::Rational(1));
        }
    }
}

ExactClocks& ConcreteState::exactClocks()
{
    if (!exactLines) {
        exactLines = std::make_unique<ExactClocks>();
        clocks.exact = exactLines.get();
    }
    return *exactLines;
}

void ConcreteState::settleAt(const base::Rational& m)
{
    ExactClocks& exact = exactClocks();
    double nearest;
    double rest;
    if (m.toNearestPair(nearest, rest) && nearest == clocks.time && rest != 0) {
        // The run stands at the double nearest to m, which lies the rest off it.
        clocks.timeLo = rest;
        exact.moment = m;
        return;
    }
    const base::Rational offset = m - base::Rational::ofDouble(clocks.time);
    double lo = 0.0;
    offset.toPair(clocks.timeLo, lo);
    if (offset.isZero() || !m.isInPlace()) {
        // A moment that outgrows the in-place rationals is read as the two doubles nearest it.
        exact.moment.reset();
    } else {
        exact.moment = m;
    }
}

void ConcreteState::keepExactLine(uint32_t k, const base::Rational& start, const base::Rational& rate)
{
    ExactClocks& exact = exactClocks();
    const ClockLine& line = clocks.lines[k];
    if (clocks.timeLo == 0 && rate.isDouble(line.rate) && start.isDouble(line.start.hi) &&
        line.start.lo == 0) {
        exact.clear(k);  // its doubles give it
        return;
    }
    exact.set(k, ExactLine{start, exactMomentOf(clocks), rate});
}

bool ConcreteState::startLineInDoubles(uint32_t k, const ClockLine& from, double rate)
{
    // A line whose doubles give it, at a moment two doubles hold: the new one is exact in doubles
    // where two of them hold its start.
    if (hasExactLine(clocks, k) || (clocks.exact != nullptr && clocks.exact->moment)) {
        return false;
    }
    ExactSum start;
    if (!startInDoubles(from, clocks.time, clocks.timeLo, rate, start)) {
        return false;
    }
    clocks.lines[k] = ClockLine{start, clocks.time, rate};
    if (clocks.exact != nullptr) {
        clocks.exact->clear(k);
    }
    return true;
}

void ConcreteState::setClockOffDouble(uint32_t i, double value, double rate, const base::Rational* exact)
{
    noteScale(value);
    if (exact == nullptr && startLineInDoubles(i, ClockLine{ExactSum{value, 0.0}, clocks.time, 0.0}, rate)) {
        return;
    }
    ExactSum start{value, 0.0};
    if (exact != nullptr) {
        exact->toPair(start.hi, start.lo);
    }
    clocks.lines[i] = ClockLine{lineStartAt(start, rate, clocks.timeLo), clocks.time, rate};
    if (exact != nullptr || exactActive() || clocks.timeLo != 0) {
        const base::Rational exactRate =
            hasExactLine(clocks, i) ? clocks.exact->line(i).rate : base::Rational::ofDouble(rate);
        keepExactLine(i, exact != nullptr ? *exact : base::Rational::ofDouble(value), exactRate);
    }
}

void ConcreteState::retimeOffDouble(uint32_t k, double rate, const base::Rational* exactRate)
{
    if (exactRate == nullptr && startLineInDoubles(k, clocks.lines[k], rate)) {
        return;
    }
    const bool exactBefore = exactActive() || clocks.timeLo != 0;
    const base::Rational start = exactBefore ? exactLineOf(clocks, k).at(exactMomentOf(clocks)) : base::Rational();
    ClockLine& line = clocks.lines[k];
    line = ClockLine{lineStartAt(exactReadingAt(line, clocks.time, clocks.timeLo), rate, clocks.timeLo), clocks.time,
                     rate};
    if (exactBefore) {
        keepExactLine(k, start, exactRate != nullptr ? *exactRate : base::Rational::ofDouble(rate));
    } else if (exactRate != nullptr) {
        // From a line its doubles give, at the double moment: its reading there is the start.
        keepExactLine(k, exactLineOf(clocks, k).start, *exactRate);
    }
    if (exactRate != nullptr) {
        clocks.exact->setRateSource(k, exactRate);
    }
}

bool ConcreteState::constrain(const dbm::clock_constraint_t* constraints, size_t n)
{
    // Most conditions are one constraint: it is tested without the loop's registers.
    if (n != 1 || clocks.testsAtMoment) [[unlikely]] {
        return constrainAll(constraints, n);
    }
    const dbm::clock_constraint_t& c = constraints[0];
    return meets(c.i, c.j, dbm::isStrict(c.bound), dbm::boundValue(c.bound));
}

bool ConcreteState::constrainAll(const dbm::clock_constraint_t* constraints, size_t n) const
{
    if (clocks.testsAtMoment) [[unlikely]] {
        for (size_t k = 0; k < n; ++k) {
            const dbm::clock_constraint_t& c = constraints[k];
            if (!meetsAtMoment(c.i, c.j, dbm::isStrict(c.bound), dbm::boundValue(c.bound))) {
                return false;
            }
        }
        return true;
    }
    for (size_t k = 0; k < n; ++k) {
        const dbm::clock_constraint_t& c = constraints[k];
        if (!meets<false>(c.i, c.j, dbm::isStrict(c.bound), dbm::boundValue(c.bound))) {
            return false;
        }
    }
    return true;
}

ClockSum ConcreteState::pairDifference(uint32_t i, uint32_t j) const
{
    const uint32_t pair[2] = {i, j};
    return clockSumAt(clocks, pair, 1, 2, clocks.time);
}

double ConcreteState::exactClockValue(uint32_t k) const
{
    if (!(clocks.time < clockInfinity)) {
        return clockReadingNow(k).hi;
    }
    return clocks.exact->line(k).at(exactMomentOf(clocks)).toDouble();
}

bool ConcreteState::meetsAtMoment(uint32_t i, uint32_t j, bool strict, double bound, const base::Rational* exact,
                                  double lo) const
{
    const uint32_t pair[2] = {i, j};
    const ClockSum d = clockSumAt(clocks, pair, 1, 2, clocks.time, clocks.timeLo);
    if (clocks.exact == nullptr || !(clocks.time < clockInfinity)) {
        return meetsClockBound(d.value, strict, bound, d.tolerance);
    }
    // The run stands at an exact moment, where a bound met there must hold whatever the doubles
    // of its clocks' lines read: the difference is read on the exact lines, and one whose nearest
    // double is the limit's meets it.
    const base::Rational m = exactMomentOf(clocks);
    base::Rational v;
    if (i != 0 && i < clocks.count) {
        v = exactLineOf(clocks, i).at(m);
    }
    if (j != 0 && j < clocks.count) {
        v = v - exactLineOf(clocks, j).at(m);
    }
    // A limit whose double only rounds it is read exactly; a double one, where v's nearest double
    // is the limit.
    base::Rational limit;
    if (exact != nullptr) {
        limit = *exact;
    } else {
        limit = base::Rational::ofDouble(bound);
        if (lo != 0) {
            limit += base::Rational::ofDouble(lo);
        }
    }
    if (exact != nullptr || lo != 0 ? v == limit : v.toDouble() == bound) {
        return !strict;
    }
    const double beyond = (v - limit).toDouble();
    return strict ? beyond < -d.tolerance : beyond <= d.tolerance;
}

bool ConcreteState::meetsPair(uint32_t i, uint32_t j, bool strict, double bound) const
{
    const ClockSum d = pairDifference(i, j);
    return meetsClockBound(d.value, strict, bound, d.tolerance);
}

bool ConcreteState::satisfies(uint32_t i, uint32_t j, bool strict, double bound)
{
    if (clocks.testsAtMoment) [[unlikely]] {
        return meetsAtMoment(i, j, strict, bound);
    }
    return meets(i, j, strict, bound);
}

bool ConcreteState::satisfiesLimit(uint32_t i, uint32_t j, bool strict, double bound, double lo,
                                   const base::Rational* exact)
{
    if (clocks.testsAtMoment) [[unlikely]] {
        return meetsAtMoment(i, j, strict, bound, exact, lo);
    }
    if ((i == 0) != (j == 0)) {
        // A clock at rate 1 against the reference clock, most bounds: mostly decided in plain
        // doubles.
        const ClockLine& line = clocks.lines[i | j];
        bool holds;
        if (line.rate == 1 && clocks.time < clockInfinity &&
            unitRateLimit(line, clocks.time, clocks.tolerance, i == 0, strict, bound, lo, holds)) [[likely]] {
            return holds;
        }
    }
    return meetsClockLimit(difference(i, j), strict, bound, lo);
}

bool ConcreteState::satisfies(uint32_t i, uint32_t j, dbm::bound_t bound)
{
    if (clocks.testsAtMoment) [[unlikely]] {
        return meetsAtMoment(i, j, dbm::isStrict(bound), static_cast<double>(dbm::boundValue(bound)));
    }
    return meets(i, j, dbm::isStrict(bound), static_cast<double>(dbm::boundValue(bound)));
}

bool ConcreteState::satisfiesSum(const uint32_t* numbers, size_t plus, size_t count, bool strict, double bound)
{
    const ClockSum sum =
        clockSumAt(clocks, numbers, plus, count, clocks.time, clocks.testsAtMoment ? clocks.timeLo : 0.0);
    return meetsClockBound(sum.value, strict, bound, sum.tolerance);
}

void ConcreteState::resetClock(uint32_t i, int32_t value)
{
    if (clocks.timeLo != 0 || exactActive()) [[unlikely]] {
        setClockOffDouble(i, value, clocks.lines[i].rate);
        return;
    }
    ClockLine& line = clocks.lines[i];
    line.start = ExactSum{static_cast<double>(value), 0.0};
    line.since = clocks.time;
    if (value != 0) [[unlikely]] {
        noteScale(value);  // most clocks are reset to 0, which changes no scale
    }
}

void ConcreteState::copyClock(uint32_t i, uint32_t j)
{
    // The copy lies on the line of its source: the two stay equal for as long as they move together.
    clocks.lines[i] = clocks.lines[j];
    if (clocks.exact != nullptr) [[unlikely]] {
        if (clocks.exact->has(j)) {
            const ExactLine line = clocks.exact->line(j);
            clocks.exact->set(i, line);
        } else {
            clocks.exact->clear(i);
        }
    }
}

void ConcreteState::setClockValue(uint32_t i, double value)
{
    setClock(i, value, clocks.lines[i].rate);
}

void ConcreteState::setClockFrom(uint32_t i, double value, uint32_t j, double addend, const base::Rational* exact)
{
    if (j >= clocks.count) {
        if (exact != nullptr) [[unlikely]] {
            setClockOffDouble(i, value, clocks.lines[i].rate, exact);
            return;
        }
        setClockValue(i, value);
        return;
    }
    // i lies on j's line shifted by the number the computation added to j's value, and keeps what
    // j's reading holds below its value. That number is `exact` where the model writes it so (the
    // computation added it, whatever its doubles rounded), else `addend` where adding it to the
    // value read gives the value computed (a NaN, passed where the computation did more than add
    // a number, never does); otherwise the shift is the value computed less the value read,
    // exactly.
    const double read = clockValue(j);
    ExactSum shift = read + addend == value ? ExactSum{addend, 0.0} : twoSum(value, -read);
    if (exact != nullptr) [[unlikely]] {
        exact->toPair(shift.hi, shift.lo);
    }
    if (!std::isfinite(read) || !std::isfinite(shift.hi)) {
        setClockValue(i, value);
        return;
    }
    ClockLine line = clocks.lines[j];
    line.start = line.start + shift;
    clocks.lines[i] = line;
    noteScale(line.start.hi);
    if (exact != nullptr || clocks.exact != nullptr) [[unlikely]] {
        if (exact != nullptr || clocks.exact->has(j)) {
            ExactLine course = exactLineOf(clocks, j);
            course.start = course.start + (exact != nullptr ? *exact
                                                            : base::Rational::ofDouble(shift.hi) +
                                                                  base::Rational::ofDouble(shift.lo));
            exactClocks().set(i, course);
        } else {
            clocks.exact->clear(i);
        }
    }
}

void ConcreteState::getClockValue(uint32_t i, double& out) const
{
    out = clockValue(i);
}

bool ConcreteState::growClocks(uint64_t n)
{
    if (n == 0) {
        return true;
    }
    if (clocks.count + n <= clocks.capacity) {
        // Room made earlier: the new clocks start at 0 now.
        const ClockLine fresh{lineStartAt({}, 1.0, clocks.timeLo), clocks.time, 1.0};
        for (uint64_t k = clocks.count; k < clocks.count + n; ++k) {
            clocks.lines[k] = fresh;
        }
        if (clocks.exact != nullptr) [[unlikely]] {
            startExactLines(clocks.count, clocks.count + n, clocks.count + n);
        }
        clocks.count += n;
        clocks.spawnedCount += n;
        return true;
    }
    const uint64_t count = clocks.count + n;
    if (!allocateClocks(count, &clocks, clocks.count, std::max(count, clocks.capacity + clocks.capacity / 2))) {
        return false;
    }
    clocks.spawnedCount += n;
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
            os << (k > 0 ? " " : "") << names.getClockName(shown[k]) << "=" << printedNumber(clockValue(shown[k]));
        }
    }
    return os << "\n";
}

ConcreteState* buildInitialState(System* system)
{
    return system->buildInitialState();
}
