/*
 * Implements a state whose clocks are a set of valuations, a zone, next to the discrete part
 * inherited from DiscreteState. Clock operations go straight to the zone, and those that need one
 * exact clock value throw. Copies are drawn from the system with acquireState and go back through
 * release. Comparison looks at the discrete part first, then at the zones, and lets an optional
 * cost function shared by all states refine the answer. The rest lets time pass and writes the
 * state as text.
 */
#include "runtime/symbolic_state.h"

#include <ostream>
#include <vector>

#include "dbm/encoded.h"
#include "runtime/exceptions.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "support/exceptions.h"
#include "support/globals.h"

namespace {
// Holds the one cost function of the whole program in a function-local static and returns it by
// reference, so that setCostFunction can assign through it.
SymbolicState::CostFunction& costFunction()
{
    static SymbolicState::CostFunction function = nullptr;
    return function;
}

// Falls back to the number, such as #5 for clock 5, when there is no system or the clock has no
// variable.
std::string clockName(const System* system, uint32_t clock)
{
    const ClockVariable* variable = system != nullptr ? system->getClockVariable(clock) : nullptr;
    return variable != nullptr ? variable->getName() : "#" + std::to_string(clock);
}
}  // namespace

// The zone gets at least dimension 1, even for a system without clocks, so the matrix has its
// reference clock.
SymbolicState::SymbolicState(System* system)
    : DiscreteState(system), zone(static_cast<uint32_t>(system->getClockCount() > 0 ? system->getClockCount() : 1))
{}

SymbolicState::~SymbolicState() = default;

// ---- Clocks -------------------------------------------------------------------------------------

bool SymbolicState::constrain(const dbm::clock_constraint_t* constraints, size_t n)
{
    return zone.constrain(constraints, n);
}

bool SymbolicState::satisfies(uint32_t, uint32_t, bool, double)
{
    // The zone is not consulted, so true says nothing about the clocks here. The overload with an
    // encoded bound does ask the zone.
    return true;
}

bool SymbolicState::satisfies(uint32_t i, uint32_t j, dbm::bound_t bound)
{
    return zone.satisfies(i, j, bound);
}

void SymbolicState::resetClock(uint32_t i, int32_t value)
{
    zone.updateValue(i, value);
}

void SymbolicState::copyClock(uint32_t i, uint32_t j)
{
    zone.updateClock(i, j);
}

// A zone holds a range of values for a clock, not a single double, so this throws with the clock's
// name and leaves the zone unchanged.
void SymbolicState::setClockValue(uint32_t i, double)
{
    const std::string name = clockName(system, i);
    throw CannotEvaluateExpression("SymbolicState: clock: " + name + " <- double", NO_POSITION, name, -1);
}

// Throws before writing the output argument. PublicState's own satisfiesSum reads clocks through
// this call and so ends in the same exception on a zone.
void SymbolicState::getClockValue(uint32_t i, double&) const
{
    const std::string name = clockName(system, i);
    throw CannotEvaluateExpression("SymbolicState: clock: " + name + " -> double", NO_POSITION, name, -1);
}

// ---- Pool and copies ----------------------------------------------------------------------------

void SymbolicState::release() noexcept
{
    // Hands the object back to the system it was acquired from; the caller must not use the
    // pointer afterwards.
    system->releaseState(this);
}

// Leaves the other state's zone alone. Both states must have the same number of static slots, as
// this state's count decides how many locations are written.
void SymbolicState::copyDiscreteTo(SymbolicState* other) const
{
    std::copy(locations, locations + staticSlots, other->locations);
    other->integers.assign(integers);
    other->meta.assign(meta);
    other->storeMark = storeMark;
    other->traceIndex = traceIndex;
}

SymbolicState* SymbolicState::cloneDiscrete() const
{
    // The zone of the copy is whatever acquireState delivered, so a caller has to set it before
    // relying on it; duplicate does so.
    SymbolicState* copy = system->acquireState();
    copyDiscreteTo(copy);
    return copy;
}

SymbolicState* SymbolicState::duplicate() const
{
    SymbolicState* copy = cloneDiscrete();
    copy->zone = zone;
    return copy;
}

void SymbolicState::assign(const SymbolicState* other)
{
    zone = other->zone;
    integers.assign(other->integers);
    meta.assign(other->meta);
    storeMark = other->storeMark;
    traceIndex = other->traceIndex;
    std::copy(other->locations, other->locations + other->staticSlots, locations);
}

SymbolicState* SymbolicState::clone() const
{
    SymbolicState* copy = system->acquireState();
    copy->assign(this);
    return copy;
}

// ---- Comparison ---------------------------------------------------------------------------------

bool SymbolicState::equalDiscrete(const SymbolicState* other) const
{
    // Locations are compared as pointers. Meta variables are left out, so two states that differ
    // only in them count as equal.
    return std::equal(locations, locations + staticSlots, other->locations) && integers == other->integers;
}

// Tells how this state relates to the other: SUPERSET means this one covers it. With a cost
// function, covering also requires a cost that is no higher, so a larger zone at cost 5 against a
// smaller one at cost 3 gives DIFFERENT.
int SymbolicState::relation(const SymbolicState* other) const
{
    if (!equalDiscrete(other)) {
        return dbm::DIFFERENT;
    }
    const int r = zone.relation(other->zone);
    // The switch below takes whatever is left over as equal zones, so an unexpected value has to
    // be stopped here.
    if (r < 0 || r > 3) {
        throw Bug("Strange result from relation");
    }
    CostFunction function = costFunction();
    if (function == nullptr) {
        return r;
    }
    const int32_t mine = function(this);
    const int32_t theirs = function(other);
    switch (r) {
    case dbm::DIFFERENT:
        return dbm::DIFFERENT;
    case dbm::SUPERSET:
        return mine <= theirs ? dbm::SUPERSET : dbm::DIFFERENT;
    case dbm::SUBSET:
        return mine >= theirs ? dbm::SUBSET : dbm::DIFFERENT;
    default:
        // With equal zones the cost decides: 5 against 3 makes this state the SUBSET, covered by
        // the cheaper one.
        return mine > theirs ? dbm::SUBSET : mine < theirs ? dbm::SUPERSET : dbm::EQUAL;
    }
}

// Takes effect for the states of every system at once; null switches the cost comparison off.
void SymbolicState::setCostFunction(CostFunction function)
{
    costFunction() = function;
}

SymbolicState::CostFunction SymbolicState::getCostFunction()
{
    return costFunction();
}

int32_t SymbolicState::getCost() const
{
    CostFunction function = costFunction();
    return function != nullptr ? function(this) : 0;
}

// ---- Time ---------------------------------------------------------------------------------------

void SymbolicState::delay()
{
    // Without stopwatches no clock can stand still, so the rates need no evaluation.
    if (!system->hasStopWatches) {
        zone.up();
        return;
    }
    // One bit per clock, rounded up to whole words: 40 clocks take 2 words and a buffer of 4. Up
    // to 8 words, or 256 clocks, the stack buffer serves and nothing is allocated. That buffer is
    // not cleared, so evaluateClockRates must write whatever upWithStopped reads.
    const size_t words = (system->getClockCount() + 31) / 32;
    constexpr size_t local = 8;
    uint32_t onStack[2 * local];
    std::vector<uint32_t> onHeap;
    uint32_t* bits = onStack;
    if (words > local) {
        onHeap.resize(2 * words);
        bits = onHeap.data();
    }
    if (system->evaluateClockRates(this, bits)) {
        // Stays set on the system once a delay has met a stopped clock; nothing here resets it.
        system->clocksStopped = true;
        zone.upWithStopped(bits);
    } else {
        zone.up();
    }
}

bool SymbolicState::avoidsLoopEntries(EdgeTuple transition) const
{
    // A missing or empty transition gives false, so true means there was at least one edge and no
    // process with an edge in it now stands at a loop entry.
    if (transition == nullptr || transition[0] == nullptr) {
        return false;
    }
    // The edges end with a null pointer. Locations are those of this state, not the edges' own, so
    // the answer depends on whether the caller asks before or after the step.
    for (EdgeTuple edge = transition; *edge != nullptr; ++edge) {
        const Process* process = (*edge)->getProcess();
        const Location* now = process != nullptr ? getLocation(static_cast<uint32_t>(process->getNumber())) : nullptr;
        if (now != nullptr && now->isLoopEntry()) {
            return false;
        }
    }
    return true;
}

// ---- Text ---------------------------------------------------------------------------------------

std::ostream& SymbolicState::print(std::ostream& os)
{
    DiscreteState::print(os);
    if (system != nullptr) {
        base::RefPtr<SystemClockAccessor> accessor(new SystemClockAccessor(system, this));
        os << zone.toString(*accessor, false) << "\n";
    }
    return os;
}

void SymbolicState::printZone(std::ostream& os) const
{
    if (zone.isEmpty()) {
        return;
    }
    // Parentheses are needed only when several zones are joined by "or".
    const bool several = zone.size() > 1;
    bool firstZone = true;
    for (const dbm::zone_t& z : zone) {
        if (!firstZone) {
            os << " or ";
        }
        firstZone = false;
        if (several) {
            os << "(";
        }
        const uint32_t n = z.getDimension();
        const dbm::bound_t* m = z.getMatrix();
        bool firstConstraint = true;
        auto separate = [&]() {
            if (!firstConstraint) {
                os << ", ";
            }
            firstConstraint = false;
        };
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t j = 0; j < n; ++j) {
                const dbm::bound_t b = m[i * n + j];
                // Infinite entries and the diagonal say nothing about the clocks and are skipped.
                if (b >= dbm::BOUND_INFINITY || i == j) {
                    continue;
                }
                if (i > 0) {
                    separate();
                    os << clockName(system, i);
                    if (j > 0) {
                        os << "-" << clockName(system, j);
                    }
                    // Entry (i, j) bounds x_i - x_j from above. Row 0 bounds 0 - x_j, so it is
                    // turned into a lower bound: at most -3 there prints as x>=3. The entry "<= 0"
                    // only says x>=0 and is dropped, while the strict x>0 is printed.
                    os << (dbm::isWeak(b) ? "<=" : "<") << dbm::boundValue(b);
                } else if (b != dbm::BOUND_LE_ZERO) {
                    separate();
                    os << clockName(system, j) << (dbm::isWeak(b) ? ">=" : ">") << -dbm::boundValue(b);
                }
            }
        }
        if (several) {
            os << ")";
        }
    }
}

void SymbolicState::describe(std::ostream& os, const uint8_t* mask)
{
    os << "\n";
    printLocations(os, mask);
    os << "\n";
    printZone(os);
    os << " ";
    printVariables(os);
    os << "\n";
}

void SymbolicState::printNumeric(std::ostream& os, bool minimal) const
{
    for (size_t p = 0; p < staticSlots; ++p) {
        const Location* location = locations[p];
        // An empty slot is written as -1 converted to unsigned, 4294967295.
        os << static_cast<uint32_t>(location != nullptr ? location->getIndexInProcess() : -1) << " ";
    }
    os << "\n.\n";
    if (zone.isEmpty()) {
        throw Bug("SymbolicState::printNumeric: the state has no zone");
    }
    // Signed and wider than the clock indices, so a negative number, meaning no such clock,
    // matches none of them in the comparisons below.
    const int64_t tau = tauClockNumber;
    // A copy, because freeClock changes it. Only the first zone of the state is written.
    dbm::zone_t first = *zone.begin();
    const uint32_t n = first.getDimension();
    auto write = [&os](uint32_t i, uint32_t j, dbm::bound_t b) {
        // Writes the encoded bound with its lowest bit flipped, so 11 comes out as 10 and 10 as
        // 11; a reader has to flip it back.
        os << i << " " << j << " " << static_cast<int32_t>(static_cast<uint32_t>(b) ^ 1u) << "\n.\n";
    };
    if (minimal) {
        // Freed before the analysis: otherwise a bound between two other clocks could be left out
        // as implied through this clock, whose own entries are skipped, and would be lost.
        if (tau >= 0 && tau < n) {
            first.freeClock(static_cast<uint32_t>(tau));
        }
        const dbm::bound_t* m = first.getMatrix();
        std::vector<uint32_t> marks(dbm::bitMatrixWords(n), 0);
        dbm::analyzeMinimalGraph(m, n, marks.data());
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t j = 0; j < n; ++j) {
                const uint32_t k = i * n + j;
                // One mark bit per matrix entry: with n = 6, entry (5, 4) is k = 34, found in word
                // 1 at bit 2.
                if (i == tau || j == tau || ((marks[k >> 5] >> (k & 31)) & 1u) == 0) {
                    continue;
                }
                write(i, j, m[k]);
            }
        }
    } else {
        const dbm::bound_t* m = first.getMatrix();
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t j = 0; j < n; ++j) {
                // Unlike printZone, this keeps the diagonal entries.
                if (i == tau || j == tau || m[i * n + j] >= dbm::BOUND_INFINITY) {
                    continue;
                }
                write(i, j, m[i * n + j]);
            }
        }
    }
    os << ".\n";
    // Reading a variable never changes the state.
    SymbolicState* self = const_cast<SymbolicState*>(this);
    for (uint64_t index : system->getStateVariables()) {
        os << system->getVariable(index)->getValue(self) << " ";
    }
    for (uint64_t index : system->getStateMetaVariables()) {
        Variable* variable = system->getVariable(index);
        const std::string name = variable->getName();
        // Meta variables whose name starts with # are left out; the state variables above have no
        // such filter.
        if (!name.empty() && name[0] == '#') {
            continue;
        }
        os << variable->getValue(self) << " ";
    }
    os << "\n.\n";
}

// ---- Clock names --------------------------------------------------------------------------------

SystemClockAccessor::SystemClockAccessor(System* system, PublicState* state)
    : system(system), size(system->getClockCount() + system->getExtraClockCount())
{
    // At least one cell, even without clocks. The table is filled once, so it shows the clock
    // numbers as they were in the state at construction.
    table.reset(new int32_t[size > 0 ? size : 1]);
    for (size_t c = 0; c < size; ++c) {
        ClockVariable* clock = system->getClockVariable(static_cast<uint32_t>(c));
        // The value of a clock variable serves as a clock number here, which getClockName turns
        // into a name: if entry 4 holds 2, index 4 gets the name of clock 2. A clock without a
        // variable stands for itself.
        table[c] = clock != nullptr ? clock->getValue(state) : static_cast<int32_t>(c);
    }
}

std::string SystemClockAccessor::getClockName(uint32_t k) const
{
    // An index beyond the table is taken as the clock number itself.
    const uint32_t clock = k < size ? static_cast<uint32_t>(table[k]) : k;
    return clockName(system, clock);
}
