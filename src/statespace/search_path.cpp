/*
 * Keeps a stack of entries linked downwards through below, and beside it a hash table from which
 * push takes an older entry of the same hash and to which popTop returns it. Popped entries go to
 * the spares, which push draws on before it allocates. clear is built on popTop, and the
 * destructor on clear.
 */
#include "statespace/search_path.h"

#include <new>

#include "runtime/location.h"
#include "runtime/symbolic_state.h"
#include "support/hash.h"

SearchPath::~SearchPath()
{
    // Moves the entries into spare, so that the loop below frees them along with the older spares.
    clear();
    for (Entry* entry : spare) {
        delete entry;
    }
}

uint32_t SearchPath::hashOf(const SymbolicState* state)
{
    // The low 32 bits of this hash seed the second one. Zones do not enter, and different discrete
    // parts may collide, so a match still needs comparing.
    const uint64_t locations =
        base::hash64(state->getLocations(), sizeof(Location*) * state->getStaticSlotCount(), 0);
    const ValueArray& integers = state->getIntegerArray();
    return static_cast<uint32_t>(base::hash64(integers.values,
                                              sizeof(int32_t) * static_cast<size_t>(integers.size()),
                                              static_cast<uint32_t>(locations)));
}

void SearchPath::push(uint32_t hash, SymbolicState* state, EdgeTuple transition,
                      const base::RefPtr<base::Object>& handle)
{
    Entry* entry;
    if (spare.empty()) {
        entry = new Entry;
    } else {
        entry = spare.back();
        spare.pop_back();
    }
    entry->next = nullptr;
    entry->hash = hash;
    entry->state = state;
    entry->transition = transition;
    entry->handle = handle;
    entry->below = topEntry;
    entry->depth = topEntry == nullptr ? 1 : topEntry->depth + 1;
    entry->olderWithHash = newestWithHash(hash);
    // The older entry leaves the table but stays reachable through olderWithHash, until popTop
    // puts it back.
    if (entry->olderWithHash != nullptr) {
        table.remove(entry->olderWithHash);
    }
    topEntry = entry;
    table.insert(entry);
}

SearchPath::Entry* SearchPath::newestWithHash(uint32_t hash)
{
    for (IntrusiveHashTable::Node* node = table.bucketOf(hash); node != nullptr; node = node->next) {
        if (node->hash == hash) {
            return static_cast<Entry*>(node);
        }
    }
    return nullptr;
}

SymbolicState* SearchPath::popTop()
{
    Entry* entry = topEntry;
    if (entry == nullptr) {
        return nullptr;
    }
    topEntry = entry->below;
    table.remove(entry);
    if (entry->olderWithHash != nullptr) {
        table.insert(entry->olderWithHash);
        entry->olderWithHash = nullptr;
    }
    SymbolicState* state = entry->state;
    entry->state = nullptr;
    entry->handle.release();
    // Also called from destructors: an entry the spares have no room for is freed.
    try {
        spare.push_back(entry);
    } catch (const std::bad_alloc&) {
        delete entry;
    }
    return state;
}

void SearchPath::clear()
{
    while (topEntry != nullptr) {
        SymbolicState* state = popTop();
        if (state != nullptr) {
            state->release();
        }
    }
}

bool SearchPath::disown(SymbolicState* state)
{
    // The entry stays on the path with a null state, so depths and links still hold; popTop later
    // returns null for it.
    for (Entry* entry = topEntry; entry != nullptr; entry = entry->below) {
        if (entry->state == state) {
            entry->state = nullptr;
            return true;
        }
    }
    return false;
}
