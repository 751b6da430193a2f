/*
 * Keeps a model's discrete state: a heap table of location pointers, static slots first and
 * dynamic ones after, beside arrays of variable values. A null entry means the slot holds no
 * process, and a sorted list of filled dynamic slots lets walks skip the empty ones. That list
 * stays right only while location changes go through setLocation, which reports each dynamic slot
 * that fills or empties. Printing is handed to the System, and the urgency tests read the table,
 * stopping at the first hit.
 */
#include "runtime/discrete_state.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <vector>

#include "runtime/channels.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "support/arith.h"
#include "support/exceptions.h"

namespace {
Location** allocateSlots(size_t n)
{
    // A request for zero slots still asks for one, since calloc(0) may return null and would pass
    // for a failed allocation. The block comes from the malloc family because growLocationVector
    // resizes it with realloc.
    void* block = std::calloc(n > 0 ? n : 1, sizeof(Location*));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<Location**>(block);
}
}  // namespace

DiscreteState::DiscreteState(System* system)
    : system(system),
      locations(nullptr),
      staticSlots(system->getProcessCount()),
      dynamicSlots(system->getDynamicProcesses().size()),
      integers(static_cast<int32_t>(system->getStateVariableCount()),
               static_cast<int32_t>(system->getExtraStateVariableCount())),
      meta(static_cast<int32_t>(system->getMetaVariableCount()), 0),
      doubles(static_cast<int32_t>(system->getFPVariableCount()),
              static_cast<int32_t>(system->getExtraFPVariableCount()))
{
    // All slots start null, which agrees with the empty occupiedDynamic list.
    locations = allocateSlots(staticSlots + dynamicSlots);
}

DiscreteState::DiscreteState(const DiscreteState& other)
    : PublicState(other),
      system(other.system),
      locations(nullptr),
      staticSlots(other.staticSlots),
      dynamicSlots(other.dynamicSlots),
      occupiedDynamic(other.occupiedDynamic),
      integers(static_cast<int32_t>(system->getStateVariableCount()), 0),
      meta(static_cast<int32_t>(system->getMetaVariableCount()), 0),
      doubles(static_cast<int32_t>(system->getFPVariableCount()), 0)
{
    integers.assign(other.integers);
    meta.assign(other.meta);
    doubles.assign(other.doubles);
    // Allocated after the array assignments: if one of those throws, the destructor does not run,
    // and no table exists yet to leak.
    locations = allocateSlots(staticSlots + dynamicSlots);
    // Copies pointers only, so both states refer to the same Location objects.
    std::memcpy(locations, other.locations, (staticSlots + dynamicSlots) * sizeof(Location*));
}

DiscreteState::~DiscreteState()
{
    // Releases the table alone; the locations it points to are not owned here.
    std::free(locations);
}

std::ostream& DiscreteState::print(std::ostream& os)
{
    return print(os, nullptr);
}

std::ostream& DiscreteState::print(std::ostream& os, const uint8_t* mask)
{
    if (system != nullptr) {
        system->printState(this, os, mask);
    }
    return os;
}

std::ostream& DiscreteState::printVariables(std::ostream& os)
{
    system->printVariables(this, os);
    return os;
}

std::ostream& DiscreteState::printLocations(std::ostream& os, const uint8_t* mask)
{
    system->printLocations(this, os, mask);
    return os;
}

void DiscreteState::assignDiscrete(const DiscreteState& other)
{
    // The smaller static count bounds the copy, keeping it inside both tables. Dynamic slots stay
    // as they are, so occupiedDynamic remains correct without an update.
    std::memcpy(locations, other.locations, std::min(staticSlots, other.staticSlots) * sizeof(Location*));
    integers.assign(other.integers);
    meta.assign(other.meta);
}

// Called by setLocation only when a dynamic slot changes between empty and filled, so an insert
// cannot create a duplicate. With {4, 9}, filling slot 7 gives {4, 7, 9}.
void DiscreteState::noteDynamicSlot(uint32_t p, bool occupied)
{
    const auto at = std::lower_bound(occupiedDynamic.begin(), occupiedDynamic.end(), p);
    if (occupied) {
        occupiedDynamic.insert(at, p);
    } else if (at != occupiedDynamic.end() && *at == p) {
        occupiedDynamic.erase(at);
    }
}

DiscreteState::SlotWalk DiscreteState::occupiedSlotsBelow(size_t limit) const
{
    // With 3 static slots, occupied dynamic slots {4, 7, 9} and limit 8, two entries lie below the
    // limit and the walk yields 0, 1, 2, 4, 7. With limit 2 it yields 0, 1. The result points into
    // occupiedDynamic, so filling or emptying a dynamic slot during a walk invalidates it.
    const auto below = std::lower_bound(occupiedDynamic.begin(), occupiedDynamic.end(), limit);
    return {std::min(staticSlots, limit), occupiedDynamic.data(), static_cast<size_t>(below - occupiedDynamic.begin())};
}

bool DiscreteState::growLocationVector(size_t n)
{
    if (n == 0) {
        return true;
    }
    const size_t slots = staticSlots + dynamicSlots;
    // On failure realloc leaves the old block intact, so the state is still usable. On success the
    // table may have moved, and pointers obtained earlier from getLocations must be fetched again.
    void* block = std::realloc(locations, (slots + n) * sizeof(Location*));
    if (block == nullptr) {
        return false;
    }
    locations = static_cast<Location**>(block);
    // The added slots must read as null; being empty, they need no entry in occupiedDynamic.
    std::memset(locations + slots, 0, n * sizeof(Location*));
    dynamicSlots += n;
    return true;
}

// ---- Urgency tests ------------------------------------------------------------------------------

namespace {
// The caller must have ruled out a null location.
bool urgentOrCommitted(const Location* location)
{
    return location->isUrgent() || location->isCommitted();
}
}  // namespace

bool DiscreteState::hasUrgentOrCommittedLocation(int32_t group)
{
    for (size_t p = 0; p < staticSlots; ++p) {
        if (group >= 0 && system->getProcesses()[p]->group != group) {
            continue;
        }
        if (locations[p] != nullptr && urgentOrCommitted(locations[p])) {
            return true;
        }
    }
    return false;
}

bool DiscreteState::hasUrgentOrCommittedLocation(const uint8_t* mask)
{
    if (mask != nullptr) {
        for (size_t p = 0; p < staticSlots; ++p) {
            if (mask[p] != 0 && locations[p] != nullptr && urgentOrCommitted(locations[p])) {
                return true;
            }
        }
        return false;
    }
    for (size_t p = 0; p < staticSlots + dynamicSlots; ++p) {
        if (locations[p] != nullptr && urgentOrCommitted(locations[p])) {
            return true;
        }
    }
    return false;
}

bool DiscreteState::hasCommittedLocation(int32_t group)
{
    for (size_t p = 0; p < staticSlots; ++p) {
        if (group >= 0 && system->getProcesses()[p]->group != group) {
            continue;
        }
        if (locations[p] != nullptr && locations[p]->isCommitted()) {
            return true;
        }
    }
    return false;
}

bool DiscreteState::hasEnabledUrgentSync(int32_t group, const uint8_t* mask)
{
    if (urgentChannelCount() == 0) {
        return false;
    }
    // Candidate slots: on the stack for models of ordinary size.
    constexpr size_t local = 64;
    uint32_t onStack[local];
    std::vector<uint32_t> onHeap;
    uint32_t* candidates = onStack;
    // At most one candidate is stored per static slot, so 64 slots fit on the stack and 65 move to
    // the heap.
    if (staticSlots > local) {
        onHeap.resize(staticSlots);
        candidates = onHeap.data();
    }
    size_t count = 0;
    for (size_t p = 0; p < staticSlots; ++p) {
        // A non-null mask decides alone, and the group is then ignored.
        const bool selected = mask != nullptr ? mask[p] != 0
                                              : (group < 0 || system->getProcesses()[p]->group == group);
        if (!selected) {
            continue;
        }
        const Location* location = getLocation(static_cast<uint32_t>(p));
        if (location == nullptr) {
            continue;
        }
        // A broadcast edge needs no partner here, so its guard alone settles the answer before any
        // pairing.
        for (const base::RefPtr<Edge>& edge : location->getUrgentBroadcastEdges()) {
            if (edge->evaluateGuard(this)) {
                return true;
            }
        }
        if (location->getUrgentChannels().any()) {
            candidates[count++] = static_cast<uint32_t>(p);
        }
    }
    for (size_t a = 0; a < count; ++a) {
        const Location* k = getLocation(candidates[a]);
        // Starting at a + 1 visits each pair once and never pairs a slot with itself. One order is
        // enough because the match below is symmetric.
        for (size_t b = a + 1; b < count; ++b) {
            const Location* l = getLocation(candidates[b]);
            // Compares the channel sets first, sparing incompatible pairs the nested edge loops.
            if (!k->getUrgentChannels().canSynchroniseWith(l->getUrgentChannels())) {
                continue;
            }
            for (const base::RefPtr<Edge>& e : k->getUrgentEdges()) {
                const int32_t c = e->evaluateSync(this);
                if (!e->evaluateGuard(this)) {
                    continue;
                }
                for (const base::RefPtr<Edge>& f : l->getUrgentEdges()) {
                    // Two edges match when their sync values are negatives of each other, such as
                    // 5 and -5.
                    if (f->evaluateSync(this) == base::negWrap(c) && f->evaluateGuard(this)) {
                        return true;
                    }
                }
            }
        }
    }
    return false;
}
