/*
 * Stores zones in encoded form in a hash table, so that equal zones share one reference-counted
 * node, and compares or merges zones with the stored ones. packZone looks a zone up, links a new
 * node if none matches and returns a handle; the other operations take that handle, and release
 * gives the reference back. A small cache of decoded matrices, indexed by handle, spares repeated
 * decoding. Handle 0 stands for the zone of dimension 1, which has no node. The minimal-graph
 * variant changes only how zones are packed.
 */
#include "statespace/zone_storage.h"

#include <algorithm>
#include <cstddef>

#include "dbm/block.h"
#include "dbm/dbm.h"
#include "dbm/encoded.h"
#include "dbm/fed.h"
#include "support/hash.h"

namespace storage {

using dbm::bound_t;
using dbm::relation_t;

namespace {

// A node's info word holds the upper half of the hash above a 16-bit reference count. A count that
// reaches 0xffff stays there, so it can never carry into the hash bits.
constexpr uint32_t zoneHashBits = 0xffff0000u;
constexpr uint32_t countBits = 0xffffu;
constexpr uint32_t saturated = 0xffffu;
constexpr uint32_t largestZoneMask = 0x3ffffff;

std::size_t squared(uint32_t dim)
{
    return static_cast<std::size_t>(dim) * dim;
}

// Makes the zone a private matrix of dimension dim whose contents are about to be overwritten:
// a shared or wrong-sized matrix is replaced by a new one, an interned one taken out of the table.
bound_t* writableFor(dbm::zone_t& zone, uint32_t dim)
{
    // Writing into a matrix with other holders would change their zones as well, hence the test of
    // the count.
    if (zone.isEmpty() || zone.getDimension() != dim || zone.getBlock()->count > 1) {
        zone = dbm::zone_t(dim);
        return zone.makeWritableOrNew();
    }
    return zone.makeWritable();
}

}  // namespace

// ---- Base and table ------------------------------------------------------------------------------

void ZoneStorage::setProperty(const char*, const void*) {}

// The trailing parentheses set the mask + 1 buckets to null, which is what ends the chain of an
// empty bucket.
AbstractZoneStorage::AbstractZoneStorage(base::DataAllocator* allocator, uint32_t shift)
    : allocator(allocator), shift(shift), buckets(new Node*[static_cast<std::size_t>(mask) + 1]())
{}

// Only the bucket array is freed; the nodes came from the allocator and are not given back one by
// one.
AbstractZoneStorage::~AbstractZoneStorage()
{
    delete[] buckets;
}

// A handle is the address of the encoded words inside a node, so stepping back by their offset
// finds the node. Handle 0 has no node and must be dealt with before.
AbstractZoneStorage::Node* AbstractZoneStorage::nodeOf(zone_handle_t handle)
{
    return reinterpret_cast<Node*>(handle - offsetof(Node, encoded));
}

// Turns freshly written memory into a node at the head of its chain, holding one reference. A hash
// of 0x12345678 gives the info word 0x12340001. The back link points at whichever pointer leads to
// the node, so it can be unlinked without walking the chain.
zone_handle_t AbstractZoneStorage::link(uint32_t* memory, uint32_t hash)
{
    Node** head = &buckets[hash & mask];
    Node* node = reinterpret_cast<Node*>(memory);
    node->next = *head;
    node->backLink = head;
    node->info = (hash & zoneHashBits) | 1u;
    if (*head != nullptr) {
        (*head)->backLink = &node->next;
    }
    *head = node;
    ++zoneCount;
    // The shift sets the load at which the table grows: with mask 0xffff and shift 1, the 32768th
    // zone triggers it. Growth stops for good once the mask reaches its limit.
    if ((mask >> shift) < zoneCount && growthAllowed) {
        dbm::growDBMHashTable(buckets, mask);
        growthAllowed = mask < largestZoneMask;
    }
    return reinterpret_cast<zone_handle_t>(&node->encoded);
}

// ---- Full-matrix storage -------------------------------------------------------------------------

DBMStorage::DBMStorage(base::DataAllocator* allocator, uint32_t shift, bool use16Bits)
    : AbstractZoneStorage(allocator, shift), use16Bits(use16Bits),
      scratch(new bound_t[squared(scratchCapacity)])
{}

// Picks the largest slot count whose matrices fit the budget: entries of up to 511 bytes get 4099
// slots, up to 1028 bytes 2039, up to 2054 bytes 1021. Larger ones get 373 whatever they take. The
// counts are prime, which spreads handles that are aligned addresses.
uint32_t DBMStorage::cacheSlotsFor(uint32_t dim)
{
    constexpr uint64_t budget = uint64_t{2} << 20;  // bytes of cached matrices
    const uint64_t entryBytes = squared(dim) * sizeof(bound_t) + sizeof(CacheEntry);
    for (const uint32_t slots : {4099u, 2039u, 1021u}) {
        if (slots * entryBytes <= budget) {
            return slots;
        }
    }
    return 373;
}

DBMStorage::~DBMStorage() = default;

void DBMStorage::setProperty(const char* key, const void* value)
{
    // The flag is copied, so the caller's bool need not outlive the call.
    if (key == base::EXACT_RELATION && value != nullptr) {
        exactRelation = *static_cast<const bool*>(value);
    }
}

// A result of 65535 means that many or more, since the count stops there.
uint32_t DBMStorage::storedReferences(zone_handle_t handle)
{
    return handle == 0 ? 0 : nodeOf(handle)->info & countBits;
}

// Each handle has exactly one possible slot. The handle must not be 0, because 0 marks a slot that
// holds no zone. The returned matrix lasts only until another zone is cached in that slot.
const bound_t* DBMStorage::cached(zone_handle_t handle) const
{
    if (cacheSlots == 0) {
        return nullptr;
    }
    const CacheEntry& entry = cacheEntries[handle % cacheSlots];
    return entry.handle == handle ? entry.bounds.get() : nullptr;
}

void DBMStorage::cache(zone_handle_t handle, const bound_t* matrix, uint32_t dim)
{
    // The slot count is fixed by the dimension of the first zone cached and is not revised for
    // later ones.
    if (cacheSlots == 0) {
        cacheSlots = cacheSlotsFor(dim);
        cacheEntries.reset(new CacheEntry[cacheSlots]);
    }
    CacheEntry& entry = cacheEntries[handle % cacheSlots];
    // The encoding behind a handle does not change while it is stored, so the cached matrix is
    // still right.
    if (entry.handle == handle) {
        return;
    }
    // A slot keeps its buffer when its zone goes, and only a different dimension forces a new
    // allocation.
    if (entry.bounds == nullptr || entry.dim != dim) {
        entry.bounds.reset(new bound_t[squared(dim)]);
        entry.dim = dim;
    }
    entry.handle = handle;
    dbm::copyMatrix(entry.bounds.get(), matrix, dim);
}

// Growing discards the old contents and invalidates pointers handed out earlier, so a caller may
// hold only one scratch matrix at a time.
bound_t* DBMStorage::scratchFor(uint32_t dim)
{
    if (dim > scratchCapacity) {
        scratchCapacity = dim + 2;
        scratch.reset(new bound_t[squared(scratchCapacity)]);
    }
    return scratch.get();
}

// On a miss the result is the scratch matrix, which the next decoding overwrites; on a hit it is
// the cache's own copy. Either way it must be used or copied before another zone is decoded.
const bound_t* DBMStorage::decoded(zone_handle_t handle, uint32_t dim)
{
    if (const bound_t* m = cached(handle)) {
        return m;
    }
    bound_t* m = scratchFor(dim);
    dbm::readEncoded(m, encodedOf(handle));
    cache(handle, m, dim);
    return m;
}

// Returns a matching node's handle with one more reference taken, or 0. The upper hash bits are
// compared first, so that the costly matrix comparison runs only on likely matches.
template <class Equal>
zone_handle_t DBMStorage::find(uint32_t hash, const Equal& equal)
{
    for (Node* node = buckets[hash & mask]; node != nullptr; node = node->next) {
        if ((node->info & zoneHashBits) == (hash & zoneHashBits) && equal(&node->encoded)) {
            if ((node->info & countBits) != saturated) {
                ++node->info;
            }
            return reinterpret_cast<zone_handle_t>(&node->encoded);
        }
    }
    return 0;
}

// Every call that returns a handle other than 0 hands the caller one reference, to be given back
// through release, whether the zone was new or already stored.
zone_handle_t DBMStorage::packZone(const dbm::zone_t& zone, uint32_t hash)
{
    const uint32_t dim = zone.getDimension();
    if (dim <= 1) {
        return 0;
    }
    const bound_t* m = zone.getMatrix();
    zone_handle_t handle =
        find(hash, [&](const uint32_t* encoded) { return dbm::equalToEncoded(m, dim, encoded); });
    if (handle == 0) {
        // The encoding is written behind nodeFrontWords free words, which link then fills in as
        // the node's header.
        uint32_t* memory = dbm::writeEncoded(m, dim, false, use16Bits, nodeFrontWords, allocator.get(),
                                             &base::DataAllocator::allocateCallback);
        handle = link(memory, hash);
    }
    cache(handle, m, dim);
    return handle;
}

// Overwrites the zone with the stored one and returns its dimension; the reference behind the
// handle stays as it was.
uint32_t DBMStorage::unpackZone(dbm::zone_t& zone, zone_handle_t handle)
{
    if (handle == 0) {
        bound_t* m = writableFor(zone, 1);
        m[0] = dbm::BOUND_LE_ZERO;
        return 1;
    }
    const uint32_t* encoded = encodedOf(handle);
    const uint32_t dim = dbm::encodedDimension(encoded);
    bound_t* m = writableFor(zone, dim);
    if (const bound_t* c = cached(handle)) {
        dbm::copyMatrix(m, c, dim);
    } else {
        // Decoding straight into the zone's matrix does without the scratch matrix.
        dbm::readEncoded(m, encoded);
        cache(handle, m, dim);
    }
    return dim;
}

bool DBMStorage::storedHasZero(zone_handle_t handle)
{
    return handle == 0 || dbm::encodedHasZero(encodedOf(handle));
}

// Drops one reference and, with the last one, unlinks the node and frees it; the handle is invalid
// from then on.
void DBMStorage::release(zone_handle_t handle)
{
    if (handle == 0) {
        return;
    }
    Node* node = nodeOf(handle);
    const uint32_t count = node->info & countBits;
    // The true number of references is no longer known, so the node stays until the table is
    // cleared.
    if (count == saturated) {
        return;
    }
    if (count > 1) {
        --node->info;
        return;
    }
    *node->backLink = node->next;
    if (node->next != nullptr) {
        node->next->backLink = node->backLink;
    }
    --zoneCount;
    // The allocator may hand the same address to another zone. Its handle would then match this
    // slot and yield the old matrix, so the slot is emptied before the memory goes.
    if (cacheSlots != 0) {
        CacheEntry& entry = cacheEntries[handle % cacheSlots];
        if (entry.handle == handle) {
            entry.handle = 0;
        }
    }
    // The size is read from the encoding itself, so it has to be worked out before the node is
    // freed.
    const uint32_t words = nodeFrontWords + dbm::encodedSize(encodedOf(handle));
    allocator->deallocate(reinterpret_cast<uint32_t*>(node), words);
}

// Forgets the stored zones without returning their memory to the allocator, and makes all handles
// given out so far invalid. The table and the cache keep their slot counts.
void DBMStorage::clear()
{
    std::fill_n(buckets, static_cast<std::size_t>(mask) + 1, nullptr);
    zoneCount = 0;
    for (uint32_t i = 0; i < cacheSlots; ++i) {
        cacheEntries[i].handle = 0;
        cacheEntries[i].dim = 0;
        cacheEntries[i].bounds.reset();
    }
}

// Tells how the zone lies relative to the stored one; both must have the same dimension. Without
// exactRelation a zone equal to a cached one is reported as SUBSET, so callers must not wait for
// EQUAL in that mode.
relation_t DBMStorage::relationWithZone(const dbm::zone_t& zone, zone_handle_t handle)
{
    const uint32_t dim = zone.getDimension();
    const bound_t* m = zone.getMatrix();
    if (!exactRelation) {
        // Inclusion only.
        if (handle == 0) {
            return dbm::SUBSET;
        }
        if (const bound_t* c = cached(handle)) {
            return dbm::isSubsetEq(m, dim, c) ? dbm::SUBSET : dbm::DIFFERENT;
        }
        return dbm::relationToEncoded(m, dim, encodedOf(handle), nullptr);
    }
    if (handle == 0) {
        return dbm::EQUAL;
    }
    if (const bound_t* c = cached(handle)) {
        return dbm::relation(m, dim, c);
    }
    bound_t* s = scratchFor(dim);
    // A decoded matrix has (<= 0) on its diagonal: finding it there tells that the encoding alone
    // could not decide and the stored zone now lies in the scratch matrix.
    s[0] = dbm::EMPTY_MARK;
    const relation_t r = dbm::relationToEncoded(m, dim, encodedOf(handle), s);
    // A stored zone inside the zone is mostly about to be removed: caching it would only evict
    // zones that stay.
    if (s[0] == dbm::BOUND_LE_ZERO && r != dbm::SUPERSET) {
        cache(handle, s, dim);
    }
    return r;
}

// True when the zone lies inside the stored one, not the other way round. A miss compares against
// the encoding and leaves the cache alone.
bool DBMStorage::includesZone(const dbm::zone_t& zone, zone_handle_t handle)
{
    if (handle == 0) {
        return true;
    }
    const uint32_t dim = zone.getDimension();
    const bound_t* m = zone.getMatrix();
    if (const bound_t* c = cached(handle)) {
        return dbm::isSubsetEq(m, dim, c);
    }
    return dbm::relationToEncoded(m, dim, encodedOf(handle), nullptr) == dbm::SUBSET;
}

relation_t DBMStorage::relationBetweenStored(zone_handle_t first, zone_handle_t second)
{
    if (first == second) {
        return dbm::EQUAL;
    }
    const uint32_t dim = storedDimension(first);
    // A handle of 0 goes no further than this: its dimension is 1 while zones with a node have at
    // least 2, so decoded is never called with it.
    if (dim != storedDimension(second)) {
        return dbm::DIFFERENT;
    }
    // Both may not fit in the cache at once (their slots may be the same): copy the first aside.
    std::vector<bound_t> a(squared(dim));
    dbm::copyMatrix(a.data(), decoded(first, dim), dim);
    return dbm::relation(a.data(), dim, decoded(second, dim));
}

// Replaces the zone by its union with the stored zone if that union is itself a zone; otherwise
// the zone stays unchanged. For one clock, [0,5] and [3,8] have the hull [0,8], which adds (5,8];
// that lies in [3,8], so they merge. For two clocks, the squares [0,2] and [1,3] on both axes do
// not: their hull contains (2.5, 0.5), which is in neither.
bool DBMStorage::mergeIfConvex(dbm::zone_t& zone, zone_handle_t handle)
{
    const uint32_t dim = zone.getDimension();
    if (handle == 0 || dim <= 1) {
        return true;  // both are the only zone of dimension 1
    }
    const bound_t* stored = decoded(handle, dim);
    if (!dbm::intersects(zone.getMatrix(), dim, stored)) {
        return false;
    }
    dbm::zone_t hull = zone;
    hull.convexUnionMatrix(stored);
    // The union is convex when what the hull adds to the zone lies inside the stored zone.
    dbm::fed_t added(hull);
    added.subtractMatrix(zone.getMatrix());
    if (!added.isSubsetEqMatrix(decoded(handle, dim))) {
        return false;
    }
    zone = hull;
    return true;
}

// Takes the convex hull without testing it, so unlike mergeIfConvex the zone may gain valuations
// that neither zone had.
void DBMStorage::widenByStored(dbm::zone_t& zone, zone_handle_t handle)
{
    if (handle == 0) {
        return;
    }
    const uint32_t dim = zone.getDimension();
    // Other holders of the same matrix must not see the widening.
    bound_t* m = zone.makeWritable();
    if (const bound_t* c = cached(handle)) {
        dbm::convexUnion(m, dim, c);
    } else {
        dbm::convexUnionEncoded(m, dim, encodedOf(handle), scratchFor(dim));
    }
}

uint32_t DBMStorage::storedDimension(zone_handle_t handle)
{
    return handle == 0 ? 1 : dbm::encodedDimension(encodedOf(handle));
}

// The caller provides room for the square of storedDimension(handle) bounds.
void DBMStorage::readZone(bound_t* out, zone_handle_t handle)
{
    if (handle == 0) {
        out[0] = dbm::BOUND_LE_ZERO;
        return;
    }
    const uint32_t dim = dbm::encodedDimension(encodedOf(handle));
    if (const bound_t* c = cached(handle)) {
        dbm::copyMatrix(out, c, dim);
    } else {
        dbm::readEncoded(out, encodedOf(handle));
    }
}

// ---- Minimal-graph storage -----------------------------------------------------------------------

MinDBMStorage::MinDBMStorage(base::DataAllocator* allocator, uint32_t shift, bool use16Bits)
    : DBMStorage(allocator, shift, use16Bits)
{}

zone_handle_t MinDBMStorage::packZone(const dbm::zone_t& zone, uint32_t hash)
{
    const uint32_t dim = zone.getDimension();
    if (dim <= 1) {
        return 0;
    }
    const bound_t* m = zone.getMatrix();
    // Most zones packed are already stored, and the stored copy was read or packed lately: its
    // decoded matrix in the cache tells equality without the minimal graph of the zone, which
    // is found only when it is needed (an uncached stored zone, or a new zone to store).
    const size_t words = dbm::bitMatrixWords(dim);
    // The buffer only grows and is kept between calls; words left from an earlier, larger zone lie
    // beyond the part used.
    if (graph.size() < words) {
        graph.resize(words);
    }
    bool graphTaken = false;
    uint32_t count = 0;
    // Runs the analysis at most once per call, however many candidates are compared, and leaves
    // graph and count ready for writing.
    auto takeGraph = [&] {
        if (!graphTaken) {
            count = dbm::analyzeMinimalGraph(m, dim, graph.data());
            graphTaken = true;
        }
    };
    zone_handle_t handle = find(hash, [&](const uint32_t* encoded) {
        if (const bound_t* c = cached(reinterpret_cast<zone_handle_t>(encoded))) {
            // The dimension is checked first because a cached matrix of a smaller zone would be
            // read past its end.
            return dbm::encodedDimension(encoded) == dim &&
                   std::equal(m, m + squared(dim), c);
        }
        takeGraph();
        return dbm::equalToEncodedGraph(m, dim, graph.data(), &count, encoded);
    });
    if (handle == 0) {
        // The search may have ended without the graph, when no hash matched or the cache settled
        // each comparison.
        takeGraph();
        uint32_t* memory = dbm::writeEncodedFromGraph(m, dim, graph.data(), count, use16Bits, nodeFrontWords,
                                                      allocator.get(), &base::DataAllocator::allocateCallback,
                                                      &base::DataAllocator::releaseCallback);
        handle = link(memory, hash);
    }
    cache(handle, m, dim);
    return handle;
}

// ---- Factory -------------------------------------------------------------------------------------

base::RefPtr<ZoneStorage> makeZoneStorage(base::DataAllocator* allocator, uint32_t shift, int kind)
{
    // Kinds 2 and 3 select the minimal graph and the rest full matrices; a kind not listed, 1
    // included, gets the 16-bit full matrix.
    switch (kind) {
    case 0:
        return base::RefPtr<ZoneStorage>(new DBMStorage(allocator, shift, false));
    case 2:
        return base::RefPtr<ZoneStorage>(new MinDBMStorage(allocator, shift, false));
    case 3:
        return base::RefPtr<ZoneStorage>(new MinDBMStorage(allocator, shift, true));
    default:
        return base::RefPtr<ZoneStorage>(new DBMStorage(allocator, shift, true));
    }
}

const char* zoneStorageName(int kind)
{
    // The cases have to stay in step with makeZoneStorage, or the name would describe another
    // storage than the one built.
    switch (kind) {
    case 0:
        return "DBM copy without diagonal";
    case 2:
        return "DBM minimal graph reduction";
    case 3:
        return "DBM minimal graph reduction on int16";
    default:
        return "DBM copy on int16 without diagonal";
    }
}

}  // namespace storage
