// Federations: the handle, its sharing discipline, the operations that apply a
// single-zone operation to every DBM, tests, bound queries, text, hash and valuation.

#include "dbm/fed.h"

#include <algorithm>
#include <stdexcept>

#include "dbm/extrapolation.h"
#include "dbm/print.h"
#include "support/hash.h"

namespace dbm
{
    using namespace fed_detail;

    namespace
    {
        // Gives up one handle's share of the header. The handle that takes the count to zero frees
        // the header, so h must not be used after this call unless another share is known to be
        // held.
        void releaseHeader(FederationHeader* h)
        {
            if (--h->count == 0) {
                freeFederationHeader(h);
            }
        }

    }

    void fed_detail::clearScratchSpares()
    {
        // Swapping with a temporary hands the spare buffers to that temporary, which frees them at
        // the end of the statement. A plain clear() would keep the outer vector's capacity.
        std::vector<std::vector<uint32_t>>().swap(scratchSpares<uint32_t>());
        std::vector<std::vector<bound_t>>().swap(scratchSpares<bound_t>());
        std::vector<std::vector<clock_constraint_t>>().swap(scratchSpares<clock_constraint_t>());
    }

    // ---- handle ---------------------------------------------------------------------

    fed_t::fed_t(uint32_t dim): h(newFederationHeader(dim, 0, nullptr)) {}

    fed_t::fed_t(const zone_t& z): h(newFederationHeader(zDim(z), 0, nullptr))
    {
        // An empty zone gets no node: the federation then has size 0 and only takes over the
        // zone's dimension.
        if (!zEmpty(z)) {
            h->first = nodeNew(nullptr);
            h->first->zone = z;
            h->size = 1;
        }
    }

    // Copying costs one increment and duplicates no zone. The list is duplicated later, by
    // makeUnique, when one of the sharing handles is about to change it.
    fed_t::fed_t(const fed_t& other) noexcept: h(other.h) { ++h->count; }

    // A moved-from federation stays a valid handle: moving shares the header like a copy.
    fed_t::fed_t(fed_t&& other) noexcept: h(other.h) { ++h->count; }

    fed_t& fed_t::operator=(const fed_t& other) noexcept
    {
        // The new share is taken before the old one is dropped. On self-assignment with a count of
        // 1 the count goes 1, 2, 1; in the other order it would reach 0 and free the header still
        // in use.
        ++other.h->count;
        releaseHeader(h);
        h = other.h;
        return *this;
    }

    fed_t& fed_t::operator=(fed_t&& other) noexcept
    {
        // The old header moves into other and is released when that handle is destroyed or
        // reassigned, so both handles stay usable and no count changes.
        std::swap(h, other.h);
        return *this;
    }

    fed_t::~fed_t() { releaseHeader(h); }

    void fed_t::makeUnique()
    {
        // Every operation that edits nodes or header fields in place must come through here first,
        // or the edit would show in all handles sharing the header. With a count of 3, the old
        // header keeps 2 and this handle gets a new one with a count of 1. As h may change, node
        // pointers must be read after the call, not before.
        if (h->count != 1) {
            --h->count;
            h = newFederationHeader(h->dim, h->size, copyFederationList(h->first, nullptr));
        }
    }

    const bound_t* fed_t::const_iterator::matrix() const { return zMatrix(node->zone); }

    const bound_t* fed_t::mutable_iterator::matrix() const { return zMatrix((*link)->zone); }

    void fed_t::mutable_iterator::remove()
    {
        // Writing the successor into the link leaves the iterator standing on the next DBM, so a
        // loop that removes must not advance as well or it would skip one. The iterator must not
        // be at the end, since n is dereferenced.
        FederationNode* n = *link;
        *link = n->next;
        nodeFree(n);
        --hdr->size;
    }

    fed_t::mutable_iterator fed_t::beginMutable()
    {
        // The iterator keeps the header and edits it directly, with no later check for sharing.
        // The header must therefore be unshared before the iterator is made, and this handle
        // should not be copied while removals are still to come.
        makeUnique();
        return mutable_iterator(h);
    }

    // ---- construction and assignment ----------------------------------------------------

    void fed_t::setDimension(uint32_t dim)
    {
        // The list is dropped even when dim equals the current dimension, which setEmpty relies
        // on. A sole owner recycles its header; otherwise the other handles keep the old one, and
        // decrementing cannot reach zero because the count was at least 2.
        if (h->count == 1) {
            freeFederationNodes(h->first);
            h->first = nullptr;
            h->size = 0;
            h->dim = dim;
        } else {
            --h->count;
            h = newFederationHeader(dim, 0, nullptr);
        }
    }

    void fed_t::setEmpty()
    {
        // An already empty federation is left alone, so its header may still be shared afterwards.
        // Code that goes on to write to it has to call makeUnique itself, as attachNodes does.
        if (h->size != 0) {
            setDimension(h->dim);
        }
    }

    void fed_t::assignZone(const zone_t& z)
    {
        if (zEmpty(z)) {
            setDimension(zDim(z));
        } else if (h->count == 1) {
            h->dim = zDim(z);
            // z may be a zone of the very list being replaced. The new node is therefore filled
            // while the old list still exists, and only then are the old nodes freed and the new
            // node cut off from them.
            FederationNode* n = nodeNew(h->first);
            n->zone = z;
            freeFederationNodes(h->first);
            n->next = nullptr;
            h->first = n;
            h->size = 1;
        } else {
            // The old list lives on under its other handles, so z can still be read from it after
            // this share is given up.
            --h->count;
            FederationNode* n = nodeNew(nullptr);
            n->zone = z;
            h = newFederationHeader(zDim(z), 1, n);
        }
    }

    void fed_t::assignMatrix(const bound_t* m)
    {
        // A bare matrix does not carry its size: m is read as dim * dim bounds of this
        // federation's current dimension.
        const uint32_t dim = h->dim;
        // Copied first: m may be the matrix of a DBM that the old list releases.
        zone_t z = zCopyOf(m, dim);
        if (h->count != 1) {
            --h->count;
            FederationNode* n = nodeNew(nullptr);
            n->zone.swap(z);
            h = newFederationHeader(dim, 1, n);
        } else if (h->size == 1) {
            // Swapping reuses the existing node; the previous zone ends up in the local z and is
            // released on return.
            h->first->zone.swap(z);
        } else {
            freeFederationNodes(h->first);
            h->first = nodeNew(nullptr);
            h->first->zone.swap(z);
            h->size = 1;
        }
    }

    void fed_t::setZero()
    {
        const uint32_t dim = h->dim;
        // If the only DBM already has (<=, 0) in every entry, nothing is written and a shared
        // header stays shared. For dimension 3 that is a comparison of at most 9 entries, stopping
        // at the first that differs.
        if (h->size == 1) {
            const bound_t* m = zMatrix(h->first->zone);
            const size_t nn = size_t(dim) * dim;
            bool same = true;
            for (size_t k = 0; k < nn && same; ++k) {
                same = m[k] == BOUND_LE_ZERO;
            }
            if (same) {
                return;
            }
        }
        zone_t z(dim);
        z.setZero();
        assignZone(z);
    }

    void fed_t::setInit()
    {
        const uint32_t dim = h->dim;
        if (h->size == 1 && isInit(zMatrix(h->first->zone), dim)) {
            return;
        }
        zone_t z(dim);
        z.setInit();
        assignZone(z);
    }

    void fed_t::zoneAboveBounds(zone_t& out, const int32_t* m) const
    {
        const uint32_t n = h->dim;
        out.initAboveBounds(m, n);
        if (n < 2 || h->size == 0) {
            return;
        }
        // Entry i of row 0 is the lower bound of clock i, stored negated, so the smallest entry is
        // the strongest bound. With (<=, -3) in one DBM and (<=, -5) in another, the minimum is
        // (<=, -5), that is x_i >= 5. The bound set by initAboveBounds takes part in the minimum
        // too.
        bound_t* z = zWritable(out);
        for (uint32_t i = 1; i < n; ++i) {
            bound_t best = z[i];
            for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
                best = std::min(best, zMatrix(p->zone)[i]);
            }
            z[i] = best;
        }
    }

    void fed_t::convexHull()
    {
        // With zero or one DBM there is nothing to merge, and the header is not unshared. Callers
        // that then write to the remaining zone need their own makeUnique.
        if (h->size < 2) {
            return;
        }
        makeUnique();
        FederationNode* first = h->first;
        // The second DBM is folded into the first, unlinked and freed until the first stands
        // alone. The hull may contain points that were in none of the DBMs: [0,1] and [3,4] on one
        // clock give [0,4].
        while (first->next != nullptr) {
            FederationNode* second = first->next;
            first->zone.convexUnionWith(second->zone);
            first->next = second->next;
            nodeFree(second);
            --h->size;
        }
    }

    // ---- per-DBM transformations ----------------------------------------------------------

    void fed_t::up()
    {
        // The pattern of the per-DBM transformations: unshare, then change each zone in place. The
        // DBMs are not compared with each other afterwards, so zones that have become equal or
        // nested all stay in the list and size does not change.
        makeUnique();
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            p->zone.up();
        }
    }

    void fed_t::upWithStopped(const uint32_t* stopped)
    {
        // A null set of stopped clocks selects the plain operation.
        if (stopped == nullptr) {
            up();
            return;
        }
        makeUnique();
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            p->zone.upWithStopped(stopped);
        }
    }

    void fed_t::down()
    {
        makeUnique();
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            p->zone.down();
        }
    }

    void fed_t::downWithStopped(const uint32_t* stopped)
    {
        if (stopped == nullptr) {
            down();
            return;
        }
        makeUnique();
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            p->zone.downWithStopped(stopped);
        }
    }

    void fed_t::freeClock(uint32_t k)
    {
        makeUnique();
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            p->zone.freeClock(k);
        }
    }

    void fed_t::updateValue(uint32_t k, int32_t v)
    {
        makeUnique();
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            p->zone.updateValue(k, v);
        }
    }

    void fed_t::updateClock(uint32_t i, uint32_t j)
    {
        // Assigning a clock to itself changes nothing, so it returns before makeUnique could copy
        // a shared list.
        if (i == j) {
            return;
        }
        makeUnique();
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            p->zone.updateClock(i, j);
        }
    }

    void fed_t::swapClocks(uint32_t i, uint32_t j)
    {
        makeUnique();
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            p->zone.swapClocks(i, j);
        }
    }

    void fed_t::extrapolateMaxBoundsDiagonal(const int32_t* max)
    {
        makeUnique();
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            // The dbm:: prefix is needed: inside the class the unqualified name finds this member
            // function and hides the free one. The free function expects a closed, non-empty
            // matrix, so DBMs reported by hasEmptyDBM have to be removed beforehand.
            dbm::extrapolateMaxBoundsDiagonal(zWritable(p->zone), h->dim, max);
        }
    }

    void fed_t::extrapolateLUBoundsDiagonal(const int32_t* lower, const int32_t* upper)
    {
        makeUnique();
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            dbm::extrapolateLUBoundsDiagonal(zWritable(p->zone), h->dim, lower, upper);
        }
    }

    void fed_t::extrapolateMaxBounds(const int32_t* max)
    {
        makeUnique();
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            dbm::extrapolateMaxBounds(zWritable(p->zone), h->dim, max);
        }
    }

    void fed_t::extrapolateLUBounds(const int32_t* lower, const int32_t* upper)
    {
        makeUnique();
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            dbm::extrapolateLUBounds(zWritable(p->zone), h->dim, lower, upper);
        }
    }

    // ---- constraining -------------------------------------------------------------------------

    // Applies op to every DBM; DBMs it empties (op returns false) are unlinked and their nodes
    // returned. True when the federation is not empty afterwards.
    template <typename Op>
    static bool constrainEach(FederationHeader* h, Op op)
    {
        // link points at the pointer that leads to the current node, so the head needs no special
        // case. After a removal it stays put, because it already leads to the successor: with A,
        // B, C and op failing on B, A's next becomes C and C is tested next. The caller must have
        // unshared the header.
        FederationNode** link = &h->first;
        while (*link != nullptr) {
            FederationNode* n = *link;
            if (op(n->zone)) {
                link = &n->next;
            } else {
                *link = n->next;
                nodeFree(n);
                --h->size;
            }
        }
        return h->size != 0;
    }

    bool fed_t::constrainClock(uint32_t k, int32_t v)
    {
        makeUnique();
        return constrainEach(h, [&](zone_t& z) { return z.constrainClock(k, v); });
    }

    bool fed_t::constrain(uint32_t i, uint32_t j, bound_t b)
    {
        makeUnique();
        return constrainEach(h, [&](zone_t& z) { return z.constrain(i, j, b); });
    }

    bool fed_t::constrain(const clock_constraint_t* cs, size_t count)
    {
        // A single constraint takes the route for one bound; any other count, zero included, goes
        // to constrainAll.
        if (count == 1) {
            return constrain(cs[0].i, cs[0].j, cs[0].bound);
        }
        makeUnique();
        return constrainEach(h, [&](zone_t& z) { return z.constrainAll(cs, count); });
    }

    bool fed_t::constrainIndexed(const uint32_t* table, const clock_constraint_t* cs, size_t count)
    {
        makeUnique();
        return constrainEach(h, [&](zone_t& z) { return z.constrainAllIndexed(table, cs, count); });
    }

    bool fed_t::tightenDown()
    {
        makeUnique();
        return constrainEach(h, [&](zone_t& z) { return z.tightenDown(); });
    }

    bool fed_t::tightenUp()
    {
        makeUnique();
        return constrainEach(h, [&](zone_t& z) { return z.tightenUp(); });
    }

    // ---- tests and bound queries -----------------------------------------------------------

    bool fed_t::satisfies(uint32_t i, uint32_t j, bound_t b) const
    {
        const uint32_t n = h->dim;
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            const bound_t* m = zMatrix(p->zone);
            // Asks whether some point of this DBM satisfies x_i - x_j against b. If b is no
            // tighter than entry [i][j], all points do, which also settles an infinite b before it
            // would be negated. Otherwise the opposite bound must be tighter than [j][i]. For b =
            // (<=, 5) it is (<, -5): an entry (<=, -3), a difference of at least 3, passes, while
            // (<=, -6) fails.
            if (b >= m[i * n + j] || negateBound(b) < m[j * n + i]) {
                return true;
            }
        }
        return false;
    }

    bool fed_t::isUnbounded() const
    {
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            if (dbm::isUnbounded(zMatrix(p->zone), h->dim)) {
                return true;
            }
        }
        return false;
    }

    bool fed_t::intersects(const fed_t& other) const
    {
        // Two handles on one header hold the same list, so the pairwise search is replaced by a
        // test for emptiness.
        if (h == other.h) {
            return h->size != 0;
        }
        if (other.h->size == 0) {
            return false;
        }
        // The dimension is taken from this federation and used to read the other's matrices as
        // well, so both must have the same one. The search tries pairs of DBMs and stops at the
        // first that meets.
        const uint32_t n = h->dim;
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            const bound_t* a = zMatrix(p->zone);
            for (const FederationNode* q = other.h->first; q != nullptr; q = q->next) {
                if (dbm::intersects(a, n, zMatrix(q->zone))) {
                    return true;
                }
            }
        }
        return false;
    }

    bool fed_t::intersectsExactly(const fed_t& other) const
    {
        if (h == other.h) {
            return h->size != 0;
        }
        const uint32_t n = h->dim;
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            const bound_t* a = zMatrix(p->zone);
            for (const FederationNode* q = other.h->first; q != nullptr; q = q->next) {
                if (dbm::intersectsExactly(a, n, zMatrix(q->zone))) {
                    return true;
                }
            }
        }
        return false;
    }

    bool fed_t::isSubsetEqMatrix(const bound_t* m) const
    {
        // A union lies within one zone exactly when each of its parts does, so testing DBM by DBM
        // loses nothing. An empty federation is included in any matrix.
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            if (!dbm::isSubsetEq(zMatrix(p->zone), h->dim, m)) {
                return false;
            }
        }
        return true;
    }

    bound_t fed_t::getUpperBound(uint32_t k) const
    {
        // The starting value is the smallest 32-bit word, so the first DBM's bound replaces it. An
        // empty federation returns this word unchanged, and callers have to rule that case out
        // before reading it as a bound.
        bound_t best = static_cast<bound_t>(0x80000000u);
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            best = std::max(best, zMatrix(p->zone)[k * h->dim]);
        }
        return best;
    }

    bound_t fed_t::getLowerBound(uint32_t k) const
    {
        bound_t best = static_cast<bound_t>(0x80000000u);
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            // The maximum picks the weakest lower bound, the one valid for the whole union: from
            // (<=, -2) and (<=, -7) it returns (<=, -2), so x_k >= 2. zoneAboveBounds takes the
            // minimum of the same entries for the opposite purpose.
            best = std::max(best, zMatrix(p->zone)[k]);
        }
        return best;
    }

    // ---- text, hash and valuation --------------------------------------------------------------

    std::string fed_t::toString(const ClockAccessor& a, bool allBounds) const
    {
        if (h->size == 0) {
            return "false";
        }
        std::string text;
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            if (p != h->first) {
                text += " || ";
            }
            text += p->zone.toString(a, allBounds);
        }
        return text;
    }

    uint64_t fed_t::hash(uint32_t seed) const
    {
        const uint32_t n = h->dim;
        // Widened before multiplying, so that the byte count is not cut to 32 bits.
        const uint64_t bytes = uint64_t(n) * n * 4;
        Scratch<uint32_t, 64> words(h->size);
        size_t k = 0;
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            words[k++] = static_cast<uint32_t>(base::hash64(zMatrix(p->zone), bytes, n * n));
        }
        // Sorting the per-DBM hashes makes the result independent of list order: A, B and B, A
        // hash alike. It still depends on how the set is split into DBMs, so two federations
        // covering the same points with different zones can hash differently. The seed enters only
        // in the final step.
        base::sortWords(words.get(), k);
        return base::hash64(words.get(), uint64_t(k) * 4, seed);
    }

    valuation_t& fed_t::getValuation(valuation_t& v, uint8_t* free) const
    {
        // The valuation is drawn from the first DBM alone, so an empty list, which has no first
        // node, is refused here.
        if (h->size == 0) {
            throw std::out_of_range("No clock valuation for empty federations");
        }
        return h->first->zone.getValuation(v, free);
    }

    // ---- further per-DBM operations ----------------------------------------------------------

    void fed_t::freeUp(uint32_t k)
    {
        makeUnique();
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            p->zone.freeUp(k);
        }
    }

    void fed_t::freeDown(uint32_t k)
    {
        makeUnique();
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            p->zone.freeDown(k);
        }
    }

    void fed_t::freeAllUp()
    {
        makeUnique();
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            p->zone.freeAllUp();
        }
    }

    void fed_t::freeAllDown()
    {
        makeUnique();
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            p->zone.freeAllDown();
        }
    }

    void fed_t::shiftClock(uint32_t k, int32_t v)
    {
        // A shift by zero returns before a shared list would be copied.
        if (v == 0) {
            return;
        }
        makeUnique();
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            dbm::updateIncrement(zWritable(p->zone), h->dim, k, v);
        }
    }

    void fed_t::update(uint32_t i, uint32_t j, int32_t v)
    {
        // Sets clock i to clock j plus v, choosing the simplest operation. update(1, 2, 0) is a
        // plain copy, update(2, 2, 3) a shift of clock 2 by 3, and update(1, 1, 0) ends in
        // updateClock without touching the list.
        if (v == 0) {
            updateClock(i, j);
        } else if (i == j) {
            shiftClock(i, v);
        } else {
            makeUnique();
            for (FederationNode* p = h->first; p != nullptr; p = p->next) {
                p->zone.updateIncrement(i, j, v);
            }
        }
    }

    void fed_t::relaxUpClock(uint32_t k)
    {
        makeUnique();
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            p->zone.relaxUpClock(k);
        }
    }

    void fed_t::relaxDownClock(uint32_t k)
    {
        makeUnique();
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            p->zone.relaxDownClock(k);
        }
    }

    void fed_t::relaxAll()
    {
        makeUnique();
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            p->zone.relaxAll();
        }
    }

    void fed_t::raiseUpperBounds()
    {
        makeUnique();
        const uint32_t n = h->dim;
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            bound_t* m = zWritable(p->zone);
            for (uint32_t i = 1; i < n; ++i) {
                bound_t& b = m[i * n];
                if (isFinite(b)) {
                    // The low bit is set for <= and the value sits above it, so both (<=, v) and
                    // (<, v) become (<, v+1): (<=, 5) is 11 and (<, 5) is 10, and each turns into
                    // 12, which is (<, 6). The sum is made unsigned to avoid signed overflow, and
                    // infinite bounds are skipped.
                    b = static_cast<bound_t>(static_cast<uint32_t>(b | 1) + 1u);
                }
            }
            dbm::close(m, n);
        }
    }

    void fed_t::addRelaxedNonStrict()
    {
        // The copy shares the header until makeUnique gives this handle its own list, so before
        // keeps the unrelaxed zones. Relaxing and then joining the two lists doubles the number of
        // DBMs: 2 become 4, with no check for duplicates.
        fed_t before(*this);
        makeUnique();
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            p->zone.relaxNonStrict();
        }
        appendListBalanced(before);
    }

    void fed_t::convexHullWith(const fed_t& other)
    {
        // This federation is reduced to its own hull even when other turns out to be empty.
        convexHull();
        if (other.h->size == 0) {
            return;
        }
        // The DBMs of other are gathered into one zone first, which leaves other unmodified and
        // needs a single merge into this federation.
        zone_t hull(other.h->dim);
        for (const FederationNode* q = other.h->first; q != nullptr; q = q->next) {
            hull.convexUnionWith(q->zone);
        }
        convexHullWithZone(hull);
    }

    void fed_t::convexHullWithZone(const zone_t& operand)
    {
        // Held: it may be a DBM of this list, which the hull releases.
        const zone_t z = operand;
        convexHull();
        if (zEmpty(z)) {
            return;
        }
        if (h->size == 0) {
            assignZone(z);
            return;
        }
        // convexHull returns early for a single DBM without unsharing, so the header may still be
        // shared at this point.
        makeUnique();
        h->first->zone.convexUnionWith(z);
    }

    void fed_t::convexHullWithMatrix(const bound_t* m)
    {
        // m may be the matrix of a DBM that the hull releases: hold that block meanwhile.
        zone_t holder(h->dim);
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            // Addresses are compared, not contents: only a matrix stored in this very list can
            // disappear during the hull. An equal matrix held elsewhere is not affected.
            if (zMatrix(p->zone) == m) {
                holder = p->zone;
                break;
            }
        }
        convexHull();
        if (h->size == 0) {
            assignMatrix(m);
            return;
        }
        makeUnique();
        h->first->zone.convexUnionMatrix(m);
    }

    void fed_t::intern()
    {
        // There is no makeUnique here, so all handles sharing this header get the interned zones.
        // That is acceptable only as long as internZone keeps the contents of a zone the same.
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            internZone(p->zone);
        }
    }

    // ---- further tests ------------------------------------------------------------------------

    bool fed_t::hasLooserBound(uint32_t i, uint32_t j, bound_t b) const
    {
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            // Bounds compare as plain integers, a larger word being a weaker bound; an entry equal
            // to b does not count as looser.
            if (zMatrix(p->zone)[i * h->dim + j] > b) {
                return true;
            }
        }
        return false;
    }

    bool fed_t::hasZero() const
    {
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            if (p->zone.hasZero()) {
                return true;
            }
        }
        return false;
    }

    bool fed_t::hasNoFixedClock() const
    {
        // One DBM with the property is enough; the others may have fixed clocks.
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            if (p->zone.hasNoFixedClock()) {
                return true;
            }
        }
        return false;
    }

    int32_t fed_t::maxBoundGap(uint32_t k) const
    {
        int32_t best = INF_VALUE;
        bool found = false;
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            const int32_t g = p->zone.maxBoundGap(k);
            // Infinite gaps are left out of the maximum. The found flag is needed because best
            // starts at INF_VALUE, which would win against any finite gap. Gaps of 3, INF_VALUE
            // and 7 give 7; INF_VALUE comes back if no DBM has a finite gap or the list is empty.
            if (g == INF_VALUE || g == MINUS_INF_VALUE) {
                continue;
            }
            best = found ? std::max(best, g) : g;
            found = true;
        }
        return best;
    }

    int32_t fed_t::zeroOtherClocks(uint32_t k)
    {
        makeUnique();
        // This changes the federation: DBMs for which the zone operation returns false are
        // removed, and the bound of clock k is then read from those that remain.
        constrainEach(h, [&](zone_t& z) { return z.zeroOtherClocks(k); });
        int32_t best = 0;
        bool found = false;
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            // The shift drops the strictness bit, so (<, 5) and (<=, 5) both count as 5. A result
            // of 0 can also mean that no DBM is left, which the caller can tell apart only by
            // testing for emptiness.
            const int32_t c = zMatrix(p->zone)[k * h->dim] >> 1;
            best = found ? std::max(best, c) : c;
            found = true;
        }
        return best;
    }

    bool fed_t::containsZone(const zone_t& z) const
    {
        // An empty zone counts as contained whenever the dimensions agree, whatever the list
        // holds.
        if (zEmpty(z)) {
            return zDim(z) == h->dim;
        }
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            // Looks for one DBM equal to z, not for inclusion in the union: with [0,1] and [1,2]
            // in the list, [0,2] is not found although the two cover it.
            if (p->zone.equals(z)) {
                return true;
            }
        }
        return false;
    }

    bool fed_t::containsMatrix(const bound_t* m) const
    {
        const size_t nn = size_t(h->dim) * h->dim;
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            if (base::equalWords(zMatrix(p->zone), m, nn)) {
                return true;
            }
        }
        return false;
    }

    bool fed_t::containsHandle(const zone_t& z) const
    {
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            // Compares the handle words, not the matrices, so an equal zone stored in a different
            // block is not found.
            if (p->zone.getWord() == z.getWord()) {
                return true;
            }
        }
        return false;
    }

    bool fed_t::intersectsMatrix(const bound_t* m, uint32_t dim) const
    {
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            if (dbm::intersects(zMatrix(p->zone), dim, m)) {
                return true;
            }
        }
        return false;
    }

    bool fed_t::intersectsZone(const zone_t& z) const
    {
        // The emptiness test comes first so that no matrix is requested from an empty zone. The
        // dimension of z must be that of the federation, whose matrices are read with it.
        return !zEmpty(z) && intersectsMatrix(zMatrix(z), zDim(z));
    }

    bool fed_t::intersectsMatrixExactly(const bound_t* m, uint32_t dim) const
    {
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            if (dbm::intersectsExactly(zMatrix(p->zone), dim, m)) {
                return true;
            }
        }
        return false;
    }

    bool fed_t::intersectsZoneExactly(const zone_t& z) const
    {
        return !zEmpty(z) && intersectsMatrixExactly(zMatrix(z), zDim(z));
    }

    bool fed_t::containsIntPoint(const int32_t* v) const
    {
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            if (dbm::isPointIncluded(zMatrix(p->zone), h->dim, v)) {
                return true;
            }
        }
        return false;
    }

    bool fed_t::containsPoint(const double* v) const
    {
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            if (dbm::isRealPointIncluded(zMatrix(p->zone), h->dim, v)) {
                return true;
            }
        }
        return false;
    }

    bool fed_t::hasLooserUpperBounds(const bound_t* m) const
    {
        const uint32_t n = h->dim;
        // Without clocks the condition holds trivially, and it is answered before the list is
        // looked at, so an empty federation gives true here too.
        if (n < 2) {
            return true;
        }
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            const bound_t* d = zMatrix(p->zone);
            // A single DBM has to exceed m for every clock. One DBM looser on clock 1 and another
            // on clock 2 do not add up to true, and neither do equal bounds, two infinite ones
            // included.
            bool all = true;
            for (uint32_t i = 1; i < n && all; ++i) {
                all = d[i * n] > m[i * n];
            }
            if (all) {
                return true;
            }
        }
        return false;
    }

    bool fed_t::hasEmptyDBM() const
    {
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            if (zEmpty(p->zone)) {
                return true;
            }
        }
        return false;
    }

    void fed_t::removeEmpty()
    {
        // Testing first avoids copying a shared list when there is nothing to remove. Since size
        // counts empty DBMs as well, a non-zero size proves that points exist only once they are
        // gone.
        if (!hasEmptyDBM()) {
            return;
        }
        makeUnique();
        constrainEach(h, [](zone_t& z) { return !zEmpty(z); });
    }

    void fed_t::getMatrices(const bound_t** out) const
    {
        // out needs room for one pointer per DBM. The matrices still belong to the zones, so the
        // pointers must not be used after the federation has been changed or released.
        for (const FederationNode* p = h->first; p != nullptr; p = p->next) {
            *out++ = zMatrix(p->zone);
        }
    }

    // ---- list surgery ---------------------------------------------------------------------------

    size_t fed_t::detachNodes(FederationNode** out)
    {
        // Ownership of the nodes passes to the caller, who must free or reattach them; out needs
        // room for size entries. Their next pointers still hold the old order and should not be
        // relied on once the nodes are rearranged.
        makeUnique();
        size_t k = 0;
        for (FederationNode* p = h->first; p != nullptr; p = p->next) {
            out[k++] = p;
        }
        h->first = nullptr;
        h->size = 0;
        return k;
    }

    void fed_t::attachNodes(FederationNode* const* nodes, size_t count)
    {
        setEmpty();
        // Needed even after setEmpty, which leaves an already empty but shared header as it is.
        makeUnique();
        // The nodes are relinked in array order and their old next pointers overwritten. The
        // closing null matters because the last node may still point at a former neighbour. The
        // federation takes ownership, so no node may appear twice or belong to another list.
        FederationNode** link = &h->first;
        for (size_t k = 0; k < count; ++k) {
            *link = nodes[k];
            link = &nodes[k]->next;
        }
        *link = nullptr;
        h->size = count;
    }

    bool fed_t::removeHandle(const zone_t& z)
    {
        // Looking before unsharing means a miss never copies the list. The second search is
        // required because makeUnique may have replaced the nodes; it relies on the copied nodes
        // carrying the same handle words.
        if (!containsHandle(z)) {
            return false;
        }
        makeUnique();
        for (FederationNode** link = &h->first; *link != nullptr; link = &(*link)->next) {
            FederationNode* n = *link;
            if (n->zone.getWord() == z.getWord()) {
                *link = n->next;
                // z may be the zone inside this node, so it is not read again after the node is
                // freed. Only the first match is removed.
                nodeFree(n);
                --h->size;
                return true;
            }
        }
        return false;
    }

    void fed_t::pushNode(FederationNode* n)
    {
        // The node becomes the federation's property and goes to the front without being compared
        // with the DBMs already there. Its zone must have the federation's dimension.
        makeUnique();
        n->next = h->first;
        h->first = n;
        ++h->size;
    }

    void fed_t::prependList(fed_t& other)
    {
        // Joining a list to itself would link its tail back to its head and make it endless.
        if (&other == this) {
            return;
        }
        // Both sides are unshared because both headers are changed. Two different handles on one
        // header are separated by the first call, so the lists joined below have no node in
        // common.
        makeUnique();
        other.makeUnique();
        if (other.h->size == 0) {
            return;
        }
        *tailLink(&other.h->first) = h->first;
        // The old head was hooked behind other's last node just before; overwriting h->first any
        // earlier would lose this list. other is then emptied so that its handle does not free the
        // moved nodes.
        h->first = other.h->first;
        h->size += other.h->size;
        other.h->first = nullptr;
        other.h->size = 0;
    }

    void fed_t::appendList(fed_t& other)
    {
        if (&other == this) {
            return;
        }
        makeUnique();
        other.makeUnique();
        *tailLink(&h->first) = other.h->first;
        h->size += other.h->size;
        other.h->first = nullptr;
        other.h->size = 0;
    }

    void fed_t::appendListBalanced(fed_t& other)
    {
        // Finding the tail means walking a list, so the shorter one is walked: with 5 DBMs here
        // and 2 in other, prepending passes over 2 nodes. The resulting order depends on the
        // sizes, so callers cannot count on it.
        if (other.h->size < h->size) {
            prependList(other);
        } else {
            appendList(other);
        }
    }

    fed_t fed_t::fromUnboundedPart(const fed_t& other)
    {
        fed_t f(other.h->dim);
        for (const FederationNode* p = other.h->first; p != nullptr; p = p->next) {
            // The test is made per DBM, so each zone goes whole to either this part or the one
            // built by fromBoundedPart, and other keeps its list.
            if (dbm::isUnbounded(zMatrix(p->zone), other.h->dim)) {
                f.unionWithZone(p->zone);
            }
        }
        return f;
    }

    fed_t fed_t::fromBoundedPart(const fed_t& other)
    {
        fed_t f(other.h->dim);
        for (const FederationNode* p = other.h->first; p != nullptr; p = p->next) {
            if (!dbm::isUnbounded(zMatrix(p->zone), other.h->dim)) {
                f.unionWithZone(p->zone);
            }
        }
        return f;
    }

    // ---- clock sets ----------------------------------------------------------------------

    void fed_t::resize(const uint32_t* srcBits, const uint32_t* dstBits, size_t nWords, uint32_t* table)
    {
        // With identical clock sets the function returns without writing to table, so the caller
        // cannot expect an index mapping in that case.
        if (base::equalWords(srcBits, dstBits, nWords)) {
            return;
        }
        // The new dimension is the number of set bits in the target set: the words 0x7 and 0x1
        // give 3 + 1 = 4.
        uint32_t dim = 0;
        for (size_t w = 0; w < nWords; ++w) {
            dim += static_cast<uint32_t>(__builtin_popcount(dstBits[w]));
        }
        if (h->size == 0) {
            // There is no zone whose resize could fill the table, so the indices are produced here
            // from the target set directly.
            base::indexSetBits(dstBits, nWords, table);
            setDimension(dim);
        } else if (dim < 2) {
            // With fewer than two clocks left, a non-empty federation collapses to the single zone
            // zeroDBM(), however many DBMs it had. Only entry 0 of the table is written.
            table[0] = 0;
            assignZone(zeroDBM());
        } else {
            makeUnique();
            for (FederationNode* p = h->first; p != nullptr; p = p->next) {
                p->zone.resize(srcBits, dstBits, nWords, table);
            }
            // Set only after the loop has converted all zones; the header's dimension and that of
            // each zone must agree, as matrix indexing elsewhere depends on it.
            h->dim = dim;
        }
    }

    void fed_t::resizeByTable(const int32_t* table, uint32_t dim)
    {
        // An empty federation only changes its dimension; table is not read, nor is it when dim is
        // below 2.
        if (h->size == 0) {
            setDimension(dim);
        } else if (dim < 2) {
            assignZone(zeroDBM());
        } else {
            makeUnique();
            for (FederationNode* p = h->first; p != nullptr; p = p->next) {
                p->zone.resizeByTable(table, dim);
            }
            h->dim = dim;
        }
    }
}
