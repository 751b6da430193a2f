// Federation algebra: union, intersection, subtraction, exact and pairwise
// inclusion and relation, the merging reduction and the max-bounds
// extrapolation that respects diagonal constraints.

#include <algorithm>
#include <vector>

#include "dbm/encoded.h"
#include "dbm/extrapolation.h"
#include "dbm/fed.h"
#include "support/hash.h"

namespace dbm
{
    using namespace fed_detail;

    namespace
    {
        using Node = FederationNode;

        // A list of nodes with its length: the working form of the algebra, moved in and
        // out of a header around each operation.
        struct List
        {
            // Copying a List copies only this pointer, and there is no destructor, so nodes belong
            // to whichever copy is written back last. After handing a list on, a holder must clear
            // or abandon its own copy.
            Node* first = nullptr;
            // Must match the length of the chain: spliceBalanced chooses the chain to walk by it,
            // and mergeReduceList returns at once when it is below 2.
            uint64_t size = 0;
        };


        // Takes out the node that link refers to and leaves link on the successor, so a loop
        // continues without advancing. Any other pointer to the next field of the freed node
        // dangles afterwards and has to be moved first.
        void unlinkFree(Node** link, List& l)
        {
            Node* n = *link;
            *link = n->next;
            freeFederationNode(n);
            --l.size;
        }

        // Joins two lists: the shorter one is walked and goes first, a first on a tie.
        List spliceBalanced(List a, List b)
        {
            // tailLink of an empty list is the head pointer itself, so an empty side needs no
            // special case: the other list is simply stored in its head.
            List r;
            r.size = a.size + b.size;
            if (b.size < a.size) {
                *tailLink(&b.first) = a.first;
                r.first = b.first;
            } else {
                *tailLink(&a.first) = b.first;
                r.first = a.first;
            }
            return r;
        }

        // Drops the DBMs lying inside m and returns whether m still has to be added, which is
        // false once some DBM strictly includes it. An equal DBM is dropped and the result stays
        // true, so a caller that then pushes m ends with one copy of it, now at the front.
        bool removeSubsetsOf(List& l, const bound_t* m, uint32_t dim)
        {
            bool result = true;
            Node** link = &l.first;
            while (*link != nullptr) {
                const relation_t r = dbm::relation(zMatrix((*link)->zone), dim, m);
                if (r == SUBSET || r == EQUAL) {
                    unlinkFree(link, l);
                } else {
                    if (r == SUPERSET) {
                        // The walk goes on after this, so DBMs inside m are still removed even
                        // though m itself will not be added.
                        result = false;
                    }
                    link = &(*link)->next;
                }
            }
            return result;
        }

        // Adds z without any inclusion test; callers run removeSubsetsOf first and push only when
        // it returns true.
        void pushFront(List& l, const zone_t& z)
        {
            Node* n = newFederationNode(l.first);
            n->zone = z;
            l.first = n;
            ++l.size;
        }

        // Intersects every DBM with m in place. A shared DBM that strictly includes m
        // becomes the operand itself (z shared when given, else a copy of m), once.
        void intersectEach(List& l, const bound_t* m, uint32_t dim, const zone_t* z)
        {
            bool taken = false;
            Node** link = &l.first;
            while (*link != nullptr) {
                Node* n = *link;
                if (n->zone.intersectStep(m, dim)) {
                    // Further DBMs that would also become the operand are released instead,
                    // because they would be duplicates of the one already taken. The emptiness
                    // test below then unlinks them together with the DBMs whose intersection with
                    // m is empty.
                    if (!taken) {
                        n->zone = z != nullptr ? *z : zCopyOf(m, dim);
                        taken = true;
                    } else {
                        zRelease(n->zone);
                    }
                }
                if (zEmpty(n->zone)) {
                    unlinkFree(link, l);
                } else {
                    link = &n->next;
                }
            }
        }

        // For each x of X in order, scans Y from its first: y strictly inside x is removed
        // from Y; x inside or equal to y is removed from X.
        void removeMutualInclusions(List& x, List& y, uint32_t dim)
        {
            // With x = [0,5] and y = [1,2], y goes; with x = [1,2] and y = [0,5], x goes; with
            // equal zones x goes and y stays. So one of two equal DBMs survives, and it is the one
            // in Y.
            Node** xLink = &x.first;
            while (*xLink != nullptr) {
                Node* xn = *xLink;
                bool removed = false;
                Node** yLink = &y.first;
                while (*yLink != nullptr) {
                    Node* yn = *yLink;
                    const relation_t r = dbm::relation(zMatrix(xn->zone), dim, zMatrix(yn->zone));
                    if (r == SUPERSET) {
                        unlinkFree(yLink, y);
                    } else if (r == SUBSET || r == EQUAL) {
                        unlinkFree(xLink, x);
                        removed = true;
                        // xn is freed at this point, so the scan of Y has to stop; xLink already
                        // refers to the next node of X.
                        break;
                    } else {
                        yLink = &yn->next;
                    }
                }
                if (!removed) {
                    xLink = &xn->next;
                }
            }
        }

        // Minimal graph of m without the zero lower bounds; returns the number of bounds.
        uint32_t cuttingGraph(const bound_t* m, uint32_t dim, uint32_t* bits)
        {
            // Zero lower bounds hold in every zone of non-negative clocks, so cutting along them
            // would never yield a piece. Dropping them also makes a count of 0 mean that m
            // constrains nothing, which the callers test for.
            const uint32_t g = analyzeMinimalGraph(m, dim, bits);
            return cleanZeroLowerBounds(m, dim, bits, g);
        }

        // Replaces the list by its difference with m. A DBM that misses m is moved over as it
        // stands, and one that meets m is consumed by subtractDBM, whose pieces are checked for
        // inclusion against the result so far. The order of the DBMs is not kept. The matrix m
        // must stay alive and unchanged throughout.
        void subtractInPlace(List& list, const bound_t* m, uint32_t dim)
        {
            // With only the reference clock there is a single non-empty zone, so subtracting it
            // leaves nothing.
            if (dim < 2) {
                freeFederationNodes(list.first);
                list = List();
                return;
            }
            Scratch<uint32_t, 64> graph(bitMatrixWords(dim));
            bool graphDone = false;
            uint32_t g = 0;
            List l;
            Node* p = list.first;
            while (p != nullptr) {
                // Read before p is handed on, because both branches overwrite p->next or free p.
                Node* next = p->next;
                if (!dbm::intersects(zMatrix(p->zone), dim, m)) {
                    p->next = l.first;
                    l.first = p;
                    ++l.size;
                } else {
                    // The graph of m is computed at the first DBM that meets m and then reused, so
                    // a list that misses m entirely never pays for it.
                    if (!graphDone) {
                        g = cuttingGraph(m, dim, graph.get());
                        graphDone = true;
                        if (g == 0) {
                            // m is the unconstrained zone: nothing is left.
                            freeFederationNodes(p);
                            freeFederationNodes(l.first);
                            list = List();
                            return;
                        }
                    }
                    List pieces;
                    pieces.size = subtractDBM(p, m, dim, graph.get(), g, &pieces.first);
                    // Only l against pieces is compared: the pieces of one DBM are disjoint from
                    // each other by the way subtractDBM cuts.
                    removeMutualInclusions(l, pieces, dim);
                    l = spliceBalanced(l, pieces);
                }
                p = next;
            }
            list = l;
        }

        // PInQ also stands for equal DBMs, since it is tested before QInP. Other means that
        // neither includes the other and no gap between them was found.
        enum class PairCheck { Separated, PInQ, QInP, Other };

        // Reads two DBMs once: separation (no convex union possible), inclusion both ways,
        // and the number of rows sharing a bound pair with the other DBM.
        PairCheck checkPair(const bound_t* p, const bound_t* q, uint32_t n, uint32_t& equalRows)
        {
            bool pInQ = true;
            bool qInP = true;
            uint32_t rows = 0;
            auto separated = [](bound_t u, bound_t v) {
                // Adds an upper bound of one DBM to the opposite bound of the other, with the low
                // bit marking a non-strict bound. x < 5 and x > 5 are 10 and -10, which sum to 0:
                // the point 5 is missing, so they are separated. x <= 5 and x > 5 are 11 and -10,
                // which sum to 1: they touch and may merge. The sum is taken in 64 bits so that it
                // cannot overflow.
                return isFinite(u) && isFinite(v) && int64_t(u) + int64_t(v) - int64_t(u & v & 1) <= 0;
            };
            for (uint32_t i = 1; i < n; ++i) {
                bool rowEqual = false;
                for (uint32_t j = 0; j < i; ++j) {
                    const bound_t pij = p[i * n + j], pji = p[j * n + i];
                    const bound_t qij = q[i * n + j], qji = q[j * n + i];
                    if (separated(pij, qji) || separated(pji, qij)) {
                        // equalRows is left unset on this path, so a caller may read it only for
                        // the other results.
                        return PairCheck::Separated;
                    }
                    pInQ = pInQ && pij <= qij && pji <= qji;
                    qInP = qInP && qij <= pij && qji <= pji;
                    // One equal pair is enough for the row to count, and both directions must
                    // agree for the same j.
                    rowEqual = rowEqual || (pij == qij && pji == qji);
                }
                rows += rowEqual ? 1 : 0;
            }
            // With one clock the only row has a single pair, which would be equal only for equal
            // zones. The extra 1 lets such zones be tried all the same: [0,5] and [3,8] share no
            // bound, yet their union [0,8] is convex.
            equalRows = rows + (n <= 2 ? 1 : 0);
            if (pInQ) {
                return PairCheck::PInQ;
            }
            return qInP ? PairCheck::QInP : PairCheck::Other;
        }

        // Whether the convex hull x of p and q adds no point outside the federation, as far
        // as the level looks.
        bool hullIsCovered(const zone_t& x, const Node* p, const Node* q, const List& l, int level)
        {
            // Works on what the hull adds to p. If that lies in q, the hull is exactly the union
            // of p and q, and the answer holds at level 0. Higher levels also let the rest of the
            // list cover the remainder, so true then means that the hull stays within the whole
            // federation.
            fed_t r(x);
            r.subtractZone(p->zone);
            if (r.isSubsetEqZone(q->zone)) {
                return true;
            }
            if (level == 0) {
                return false;
            }
            r.subtractZone(q->zone);
            const uint32_t dim = zDim(x);
            for (const Node* d = l.first; d != nullptr && !r.isEmpty(); d = d->next) {
                if (d == p || d == q) {
                    continue;
                }
                // Level 1 only drops remainders that lie inside one single DBM, which costs a
                // comparison each. Higher levels really subtract, so a remainder covered by
                // several DBMs together is found too, at the price of more splitting.
                if (level == 1) {
                    r.removeSubsetsOfMatrix(zMatrix(d->zone), dim);
                } else {
                    r.subtractZone(d->zone);
                }
            }
            return r.isEmpty();
        }

        // Compares each DBM P from position start on with the nodes before it, and drops one of
        // the two when it is included, or joins both into their hull when hullIsCovered allows it.
        // Pairs that lie wholly before start are not compared with each other, so a caller passes
        // the length of an already reduced prefix to pay only for the nodes appended behind it.
        void mergeReduceList(List& l, uint32_t n, size_t start, int level)
        {
            if (l.size < 2) {
                return;
            }
            Node** pLink = &l.first;
            for (size_t k = 0; k < start; ++k) {
                if (*pLink == nullptr) {
                    return;
                }
                pLink = &(*pLink)->next;
            }
            const bool mergeSwitch = getMergeSwitch();
            while (*pLink != nullptr) {
                Node* p = *pLink;
                bool pRemoved = false;
                Node** qLink = &l.first;
                // Q runs only over the nodes in front of P, so later nodes meet P when their own
                // turn comes.
                while (*qLink != p) {
                    Node* q = *qLink;
                    uint32_t equalRows = 0;
                    const PairCheck c = checkPair(zMatrix(p->zone), zMatrix(q->zone), n, equalRows);
                    if (c == PairCheck::Separated) {
                        qLink = &q->next;
                    } else if (c == PairCheck::PInQ) {
                        unlinkFree(pLink, l);
                        pRemoved = true;
                        break;
                    } else if (c == PairCheck::QInP) {
                        // When Q sits directly before P, pLink is the next field of Q and would
                        // dangle once Q is freed. Moving it to qLink first keeps it valid, since
                        // that link refers to P after the removal.
                        if (pLink == &q->next) {
                            pLink = qLink;
                        }
                        unlinkFree(qLink, l);
                    } else {
                        // A cheap filter before the costly hull test. The strict form allows at
                        // most one of the n-1 rows to share no bound pair: with n = 4, at least 2
                        // of the 3 rows must. The loose form asks for a single such row.
                        const bool tryMerge = (level == 0 && mergeSwitch) ? equalRows + 2 >= n : equalRows != 0;
                        bool merged = false;
                        if (tryMerge) {
                            // The hull is built on a second handle, so P keeps its own zone if the
                            // test fails.
                            zone_t x = p->zone;
                            x.convexUnionWith(q->zone);
                            if (hullIsCovered(x, p, q, l, level)) {
                                p->zone = x;
                                if (pLink == &q->next) {
                                    pLink = qLink;
                                }
                                unlinkFree(qLink, l);
                                merged = true;
                            }
                        }
                        // A merged P is compared again with every node before it.
                        qLink = merged ? &l.first : &q->next;
                    }
                }
                if (!pRemoved) {
                    pLink = &p->next;
                }
            }
        }
    }

    // Splits the zone of node by the constraints of m in graph, consumes the node and returns the
    // number of pieces stored in pieces. For each constraint used, the part outside it becomes a
    // piece and D, the zone of node, keeps the part inside, so the pieces are disjoint. With D = 0
    // <= x <= 10 and m = 2 <= x <= 5, x <= 5 is used first and gives the piece x > 5; then x >= 2
    // gives x < 2, so the result is 2.
    size_t subtractDBM(FederationNode* node, const bound_t* m, uint32_t n, const uint32_t* graph, size_t g,
                       FederationNode** pieces)
    {
        *pieces = nullptr;
        // Holds flat indices i*n+j, at most g of them, so the size g is enough as long as g is the
        // number of bits set in graph.
        Scratch<uint32_t, 256> cons(g);
        size_t nc = 0;
        {
            const bound_t* d = zMatrix(node->zone);
            const size_t nn = size_t(n) * n;
            for (size_t k = 0; k < nn && nc < g; ++k) {
                // Only bounds of m tighter than those of D can cut anything; the others hold
                // throughout D already.
                if (base::testBit(graph, k) && m[k] < d[k]) {
                    cons[nc++] = static_cast<uint32_t>(k);
                }
            }
        }
        // No constraint of m cuts D, so D lies inside m and nothing is left of it.
        if (nc == 0) {
            freeFederationNode(node);
            return 0;
        }
        size_t count = 0;
        for (;;) {
            // Fetched again in each round, because the cut at the end of the round goes through
            // zWritable and tightens the zone.
            const bound_t* d = zMatrix(node->zone);
            int64_t best = 0x7fffffff;
            size_t choice = nc;
            bool chosenInfinite = false;
            // One pass over the open constraints stops early if D misses m, drops constraints that
            // already hold and picks the next one to cut along. idx is advanced only at the end of
            // the body, because a dropped entry is replaced by the last one, which must be
            // examined as well.
            for (size_t idx = 0; idx < nc;) {
                const uint32_t i = cons[idx] / n, j = cons[idx] % n;
                const bound_t mij = m[i * n + j];
                const bound_t dij = d[i * n + j];
                if (d[j * n + i] <= negateBound(mij)) {
                    // D lies entirely outside this half-space of m: D is the last piece.
                    node->next = *pieces;
                    *pieces = node;
                    return count + 1;
                }
                if (dij <= mij) {
                    // Earlier cuts made this constraint hold already.
                    cons[idx] = cons[--nc];
                    // With no constraint left open, what remains of D lies inside m, so it is
                    // freed and only the pieces cut so far count.
                    if (nc == 0) {
                        freeFederationNode(node);
                        return count;
                    }
                    continue;
                }
                // The first constraint where D is unbounded wins outright. Scanning goes on after
                // it, since a later constraint may still show that D lies outside m. Entries
                // dropped later sit behind choice, so the index stays right.
                if (!chosenInfinite) {
                    if (isInfinite(dij)) {
                        choice = idx;
                        chosenInfinite = true;
                    } else {
                        // Constraints implied through a third clock cut no deeper than others.
                        int64_t score = int64_t(mij | 1) - dij;
                        const int64_t mw = mij | 1;
                        for (uint32_t k = 0; k < n; ++k) {
                            if (k == i || k == j) {
                                continue;
                            }
                            const bound_t mkj = m[k * n + j], dik = d[i * n + k];
                            const bound_t mik = m[i * n + k], dkj = d[k * n + j];
                            // Asks whether a bound of m and a bound of D through clock k add up to
                            // less than this constraint, which would then follow once the other
                            // bound of m is applied. With mij = 21, mkj = 7 and dik = 9 the
                            // difference is 21 - 16 = 5, so the constraint is ranked last.
                            // Infinite bounds are skipped because they cannot be added.
                            if ((isFinite(mkj) && isFinite(dik) && mw - (int64_t(mkj | 1) + int64_t(dik | 1)) >= 0)
                                || (isFinite(mik) && isFinite(dkj)
                                    && mw - (int64_t(dkj | 1) + int64_t(mik | 1)) >= 0)) {
                                score = BOUND_INFINITY;
                                break;
                            }
                        }
                        if (score < best) {
                            best = score;
                            choice = idx;
                        }
                    }
                }
                ++idx;
            }
            const uint32_t i = cons[choice] / n, j = cons[choice] % n;
            // The chosen entry is removed before cutting, so nc == 0 below means that this is the
            // last constraint.
            cons[choice] = cons[--nc];
            const bound_t mij = m[i * n + j];
            if (mij < d[i * n + j]) {
                // After the last cut the inner part would lie inside m and be thrown away, so the
                // node itself becomes the outer piece and no copy is made.
                if (nc == 0) {
                    bound_t* w = zWritable(node->zone);
                    w[j * n + i] = negateBound(mij);
                    // Tightening one entry can tighten others, and the matrix must be closed again
                    // before the next comparison or intersection test reads it.
                    closeEntryIfNeeded(w, n, j, i);
                    node->next = *pieces;
                    *pieces = node;
                    return count + 1;
                }
                // The piece of D outside this constraint ...
                zone_t outside = zCopyOf(d, n);
                // The copy has to be taken before D is cut below, since both parts start from the
                // same uncut zone.
                bound_t* o = zWritable(outside);
                o[j * n + i] = negateBound(mij);
                closeEntryIfNeeded(o, n, j, i);
                Node* piece = newFederationNode(*pieces);
                piece->zone = outside;
                *pieces = piece;
                ++count;
                // ... and D keeps the part inside it.
                bound_t* w = zWritable(node->zone);
                w[i * n + j] = mij;
                closeEntryIfNeeded(w, n, i, j);
            } else if (nc == 0) {
                freeFederationNode(node);
                return count;
            }
        }
    }

    // ---- union ---------------------------------------------------------------------------

    bool fed_t::removeSubsetsOfMatrix(const bound_t* m, uint32_t dim)
    {
        // The shared list must not change under other handles, so the header is made unique before
        // its nodes are moved into the working list. The new head and size are written back at the
        // end; between the two the header is stale.
        makeUnique();
        List l{h->first, h->size};
        const bool r = removeSubsetsOf(l, m, dim);
        h->first = l.first;
        h->size = l.size;
        return r;
    }

    // Adds the DBMs of other one by one, each compared with the result so far, including those
    // added earlier in the loop. A DBM covered only by several others together is still added, as
    // the tests are pairwise.
    void fed_t::unionWith(const fed_t& other)
    {
        if (h == other.h) {
            return;
        }
        // An empty federation takes over the other handle as a whole; no node is copied here.
        if (h->size == 0) {
            *this = other;
            return;
        }
        if (other.h->size == 0) {
            return;
        }
        makeUnique();
        List l{h->first, h->size};
        for (const Node* d = other.h->first; d != nullptr; d = d->next) {
            if (removeSubsetsOf(l, zMatrix(d->zone), h->dim)) {
                pushFront(l, d->zone);
            }
        }
        h->first = l.first;
        h->size = l.size;
    }

    // Adds one zone, unless a DBM already includes it, and drops the DBMs it includes. An empty
    // operand changes nothing.
    void fed_t::unionWithZone(const zone_t& operand)
    {
        // Hold the operand: it may be a DBM of this very list, which the operation may release.
        const zone_t z = operand;
        if (h->size == 0) {
            assignZone(z);
            return;
        }
        if (zEmpty(z)) {
            return;
        }
        makeUnique();
        List l{h->first, h->size};
        if (removeSubsetsOf(l, zMatrix(z), h->dim)) {
            pushFront(l, z);
        }
        h->first = l.first;
        h->size = l.size;
    }

    // Does the same as unionWithZone for a raw matrix, but without a test for emptiness: m is
    // taken to describe a non-empty zone of the federation's dimension.
    void fed_t::unionWithMatrix(const bound_t* m)
    {
        if (h->size == 0) {
            assignMatrix(m);
            return;
        }
        makeUnique();
        // Copied first: m may be the matrix of a DBM that the union removes.
        const zone_t z = zCopyOf(m, h->dim);
        List l{h->first, h->size};
        if (removeSubsetsOf(l, zMatrix(z), h->dim)) {
            pushFront(l, z);
        }
        h->first = l.first;
        h->size = l.size;
    }

    // ---- intersection --------------------------------------------------------------------

    void fed_t::intersectEachWithZone(const zone_t& operand)
    {
        // Hold the operand: it may be a DBM of this very list, which the operation may release.
        const zone_t z = operand;
        makeUnique();
        List l{h->first, h->size};
        // Passing the zone along lets intersectEach share it when a DBM becomes the operand, where
        // the matrix variant has to copy m. Neither variant reduces the list afterwards.
        intersectEach(l, zMatrix(z), h->dim, &z);
        h->first = l.first;
        h->size = l.size;
    }

    void fed_t::intersectEachWithMatrix(const bound_t* m, uint32_t dim)
    {
        makeUnique();
        List l{h->first, h->size};
        intersectEach(l, m, dim, nullptr);
        h->first = l.first;
        h->size = l.size;
    }

    // Intersects each DBM with the zone and then merges, since DBMs that were different before may
    // now be equal, nested or joinable. An empty operand empties the federation.
    void fed_t::intersectWithZone(const zone_t& operand)
    {
        // Hold the operand: it may be a DBM of this very list, which the operation may release.
        const zone_t z = operand;
        if (zEmpty(z)) {
            setEmpty();
            return;
        }
        if (h->size == 0) {
            return;
        }
        intersectEachWithZone(z);
        mergeReduce(0, 0);
    }

    // The matrix is taken as non-empty: unlike intersectWithZone, nothing here turns an empty
    // operand into an empty result beforehand.
    void fed_t::intersectWithMatrix(const bound_t* m)
    {
        if (h->size == 0) {
            return;
        }
        intersectEachWithMatrix(m, h->dim);
        mergeReduce(0, 0);
    }

    // Builds the union of this federation intersected with each DBM of other. With 3 DBMs here and
    // 2 there, up to 6 intersections arise, and merging after each round keeps the accumulated
    // list short.
    void fed_t::intersectWith(const fed_t& other)
    {
        if (h == other.h) {
            return;
        }
        if (other.h->size == 0) {
            setEmpty();
            return;
        }
        if (h->size == 0) {
            return;
        }
        makeUnique();
        const uint32_t n = h->dim;
        // The first DBM of other is left for last, so that it can use up the original nodes. Only
        // the remaining ones need a copy of the list, and a single-DBM operand needs none.
        const Node* o1 = other.h->first;
        List acc;
        for (const Node* oi = o1->next; oi != nullptr; oi = oi->next) {
            List c{copyFederationList(h->first, nullptr), h->size};
            intersectEach(c, zMatrix(oi->zone), n, &oi->zone);
            // The nodes up to this position are already reduced among themselves, so merging
            // starts with the ones appended here.
            const uint64_t before = acc.size;
            *tailLink(&acc.first) = c.first;
            acc.size += c.size;
            mergeReduceList(acc, n, before, 0);
        }
        List own{h->first, h->size};
        intersectEach(own, zMatrix(o1->zone), n, &o1->zone);
        *tailLink(&acc.first) = own.first;
        const uint64_t start = acc.size;
        acc.size += own.size;
        mergeReduceList(acc, n, start, 0);
        h->first = acc.first;
        h->size = acc.size;
    }

    // ---- subtraction ---------------------------------------------------------------------

    void fed_t::subtractMatrixInPlace(const bound_t* m, uint32_t dim)
    {
        makeUnique();
        List l{h->first, h->size};
        subtractInPlace(l, m, dim);
        h->first = l.first;
        h->size = l.size;
    }

    // Removes one zone from the federation. Empty operands return early, so the matrix passed on
    // describes a non-empty zone.
    void fed_t::subtractZone(const zone_t& operand)
    {
        // Hold the operand: it may be a DBM of this very list, which the operation may release.
        const zone_t z = operand;
        if (h->size == 0 || zEmpty(z)) {
            return;
        }
        // In dimension 1 a non-empty operand covers the only possible point, so the result is
        // empty.
        if (h->dim == 1) {
            setEmpty();
            return;
        }
        subtractMatrixInPlace(zMatrix(z), h->dim);
    }

    // Removes a raw matrix, which is taken as non-empty and may even belong to this federation.
    void fed_t::subtractMatrix(const bound_t* m)
    {
        if (h->size == 0) {
            return;
        }
        if (h->dim == 1) {
            setEmpty();
            return;
        }
        // m may be the matrix of one of this federation's DBMs: hold that block so that
        // the subtraction neither frees nor rewrites it while reading m.
        zone_t holder(h->dim);
        for (const Node* d = h->first; d != nullptr; d = d->next) {
            if (zMatrix(d->zone) == m) {
                holder = d->zone;
                break;
            }
        }
        subtractMatrixInPlace(m, h->dim);
    }

    // Removes the DBMs of other one after another, each from what the previous ones left, and
    // stops as soon as nothing remains. Two handles on the same list give the empty federation
    // without any cutting.
    fed_t& fed_t::subtract(const fed_t& other)
    {
        if (h == other.h) {
            setEmpty();
            return *this;
        }
        // Tested before the other cases because subtractZone handles an empty federation and
        // dimension 1 itself.
        if (other.h->size == 1) {
            subtractZone(other.h->first->zone);
            return *this;
        }
        if (h->size == 0 || other.h->size == 0) {
            return *this;
        }
        if (h->dim == 1) {
            setEmpty();
            return *this;
        }
        makeUnique();
        for (const Node* d = other.h->first; d != nullptr && h->size != 0; d = d->next) {
            subtractMatrixInPlace(zMatrix(d->zone), h->dim);
        }
        return *this;
    }

    // Copies a into a zone and leaves the work to the zone variant. In dimension 1 the difference
    // is always reported as empty, so b is taken as non-empty.
    fed_t fed_t::fromDifference(const bound_t* a, const bound_t* b, uint32_t dim)
    {
        fed_t f(dim);
        if (dim < 2) {
            return f;
        }
        return fromDifference(zCopyOf(a, dim), b);
    }

    // Computes a minus b for two single DBMs without building a list first. If they do not meet,
    // the result shares a; if b has no cutting constraint, nothing is left; otherwise subtractDBM
    // consumes a fresh node holding a.
    fed_t fed_t::fromDifference(const zone_t& a, const bound_t* b)
    {
        const uint32_t dim = zDim(a);
        fed_t f(dim);
        if (zEmpty(a) || dim < 2) {
            return f;
        }
        if (!dbm::intersects(zMatrix(a), dim, b)) {
            f.assignZone(a);
            return f;
        }
        Scratch<uint32_t, 64> graph(bitMatrixWords(dim));
        const uint32_t g = cuttingGraph(b, dim, graph.get());
        if (g == 0) {
            return f;
        }
        Node* n = newFederationNode(nullptr);
        // The node holds a second handle on a, and subtractDBM changes it only through zWritable.
        n->zone = a;
        f.h->size = subtractDBM(n, b, dim, graph.get(), g, &f.h->first);
        return f;
    }

    fed_t fed_t::fromDifference(const zone_t& a, const zone_t& b)
    {
        // An empty b removes nothing and the matrix variant does not test for it, so this case is
        // settled here before b is read as a matrix.
        if (zEmpty(b) || zEmpty(a)) {
            fed_t f(zDim(a));
            f.assignZone(a);
            return f;
        }
        return fromDifference(a, zMatrix(b));
    }

    // ---- inclusion and relation ------------------------------------------------------------

    bool fed_t::isSubsetEqZone(const zone_t& z) const
    {
        // The empty federation lies in any zone, even an empty one, so this test has to come
        // before the one on z.
        if (h->size == 0) {
            return true;
        }
        if (zEmpty(z)) {
            return false;
        }
        return isSubsetEqMatrix(zMatrix(z));
    }

    // Asks for one single DBM that includes z. A zone covered only by several DBMs together gives
    // false; isSubsetEqFed answers that question exactly.
    bool fed_t::someDBMIncludesZone(const zone_t& z) const
    {
        if (zEmpty(z)) {
            return true;
        }
        return someDBMIncludesMatrix(zMatrix(z));
    }

    bool fed_t::someDBMIncludesMatrix(const bound_t* m) const
    {
        for (const Node* d = h->first; d != nullptr; d = d->next) {
            if (dbm::isSubsetEq(m, h->dim, zMatrix(d->zone))) {
                return true;
            }
        }
        return false;
    }

    // Exact for at most one DBM, otherwise pairwise for the superset side: some single DBM must
    // include m. For [0,5] and [5,10] against m = [0,10] the result is SUBSET, although the union
    // equals m; relationExactMatrix finds the equality.
    int fed_t::relationWithMatrix(const bound_t* m, uint32_t dim) const
    {
        if (dim != h->dim) {
            return DIFFERENT;
        }
        // There is no emptiness test for m here, so an empty federation counts as strictly
        // smaller.
        if (h->size == 0) {
            return SUBSET;
        }
        if (h->size == 1) {
            return dbm::relation(zMatrix(h->first->zone), dim, m);
        }
        return (isSubsetEqMatrix(m) ? SUBSET : 0) | (someDBMIncludesMatrix(m) ? SUPERSET : 0);
    }

    int fed_t::relationWithZone(const zone_t& z) const
    {
        if (zDim(z) != h->dim) {
            return DIFFERENT;
        }
        if (h->size == 0) {
            return zEmpty(z) ? EQUAL : SUBSET;
        }
        if (zEmpty(z)) {
            return SUPERSET;
        }
        return relationWithMatrix(zMatrix(z), h->dim);
    }

    // Compares two federations DBM by DBM. SUBSET means that every DBM here lies in some single
    // DBM of other, and SUPERSET the reverse, so DIFFERENT may be returned for federations that do
    // include each other. relationExact decides those cases by subtraction.
    int fed_t::relation(const fed_t& other) const
    {
        if (h == other.h) {
            return EQUAL;
        }
        if (h->dim != other.h->dim) {
            return DIFFERENT;
        }
        if (h->size == 0) {
            return other.h->size == 0 ? EQUAL : SUBSET;
        }
        if (other.h->size == 0) {
            return SUPERSET;
        }
        if (other.h->size == 1) {
            return relationWithMatrix(zMatrix(other.h->first->zone), h->dim);
        }
        const uint32_t n = h->dim;
        const size_t na = h->size, nb = other.h->size;
        // One array serves both sides: bit 2 at index a says that DBM a of this list is included
        // in some DBM of other, bit 1 at index b that DBM b of other is included here. The bits do
        // not clash, so the longer list sets the size.
        Scratch<uint32_t, 64> flags(std::max(na, nb));
        std::fill(flags.get(), flags.get() + std::max(na, nb), 0u);
        size_t a = 0;
        for (const Node* p = h->first; p != nullptr; p = p->next, ++a) {
            size_t b = 0;
            for (const Node* q = other.h->first; q != nullptr; q = q->next, ++b) {
                // Neither bit can change any more for this pair, so the comparison is saved.
                if ((flags[a] & 2) != 0 && (flags[b] & 1) != 0) {
                    continue;
                }
                const relation_t r = dbm::relation(zMatrix(p->zone), n, zMatrix(q->zone));
                // These masks rely on SUBSET being 2 and SUPERSET 1, with EQUAL setting both bits.
                flags[a] |= r & 2;
                flags[b] |= r & 1;
            }
        }
        bool sub = true, super = true;
        for (size_t k = 0; k < na && sub; ++k) {
            sub = (flags[k] & 2) != 0;
        }
        for (size_t k = 0; k < nb && super; ++k) {
            super = (flags[k] & 1) != 0;
        }
        return (sub ? SUBSET : 0) | (super ? SUPERSET : 0);
    }

    // Decides exactly whether the union covers this zone. A single including DBM settles it
    // cheaply; otherwise the federation is subtracted from the zone and nothing may remain. [0,10]
    // within [0,5] and [5,10] is found only by the second way.
    bool zone_t::isSubsetEqFed(const fed_t& f) const
    {
        const zone_t& z = *this;
        if (zEmpty(z)) {
            return true;
        }
        if (f.isEmpty()) {
            return false;
        }
        const uint32_t n = f.getDimension();
        for (auto it = f.begin(); it != f.end(); ++it) {
            if (dbm::isSubsetEq(zMatrix(z), n, it.matrix())) {
                return true;
            }
        }
        // With one DBM the loop above was already the exact answer, so no subtraction is needed.
        if (f.size() == 1) {
            return false;
        }
        fed_t rest(z);
        rest.subtract(f);
        return rest.isEmpty();
    }

    // Exact inclusion between federations, with the cheap cases first: empty or shared lists, a
    // single DBM here, and all DBMs inside the first one of other. Only what these leave open is
    // decided by subtracting other and looking for a remainder.
    bool fed_t::isSubsetEq(const fed_t& other) const
    {
        if (h->size == 0 || h == other.h) {
            return true;
        }
        if (other.h->size == 0) {
            return false;
        }
        if (h->size == 1) {
            return h->first->zone.isSubsetEqFed(other);
        }
        if (isSubsetEqMatrix(zMatrix(other.h->first->zone))) {
            return true;
        }
        if (other.h->size == 1) {
            return false;
        }
        fed_t rest(*this);
        rest.subtract(other);
        return rest.isEmpty();
    }

    // Combines two exact inclusion tests, so each direction may cost a subtraction. When both
    // hold, the two bits together give EQUAL.
    int fed_t::relationExact(const fed_t& other) const
    {
        if (h == other.h) {
            return EQUAL;
        }
        if (h->dim != other.h->dim) {
            return DIFFERENT;
        }
        return (isSubsetEq(other) ? SUBSET : 0) | (other.isSubsetEq(*this) ? SUPERSET : 0);
    }

    // The matrix counterpart of isSubsetEqFed with the roles swapped: true when the union covers
    // m. In dimension 1 any non-empty federation does.
    bool fed_t::includesMatrix(const bound_t* m, uint32_t dim) const
    {
        if (h->size == 0) {
            return false;
        }
        if (dim < 2 || someDBMIncludesMatrix(m)) {
            return true;
        }
        if (h->size == 1) {
            return false;
        }
        fed_t rest(dim);
        rest.assignMatrix(m);
        rest.subtract(*this);
        return rest.isEmpty();
    }

    // Needs no separate handling of empty operands, because both inclusion tests settle them: two
    // empty operands give EQUAL.
    int fed_t::relationExactZone(const zone_t& z) const
    {
        if (zDim(z) != h->dim) {
            return DIFFERENT;
        }
        return (isSubsetEqZone(z) ? SUBSET : 0) | (z.isSubsetEqFed(*this) ? SUPERSET : 0);
    }

    int fed_t::relationExactMatrix(const bound_t* m, uint32_t dim) const
    {
        if (dim != h->dim) {
            return DIFFERENT;
        }
        return (isSubsetEqMatrix(m) ? SUBSET : 0) | (includesMatrix(m, dim) ? SUPERSET : 0);
    }

    // ---- reduction -----------------------------------------------------------------------

    void fed_t::mergeReduce(size_t start, int level)
    {
        if (h->size < 2) {
            return;
        }
        makeUnique();
        List l{h->first, h->size};
        mergeReduceList(l, h->dim, start, level);
        h->first = l.first;
        h->size = l.size;
    }

    // Extrapolates without letting a zone grow across the given constraints. DBMs are first split
    // until each lies on one side of every constraint, the side is noted, and after the
    // extrapolation it is imposed again. Splitting can raise the number of DBMs, so a merge
    // follows.
    void fed_t::splitExtrapolateMaxBounds(const clock_constraint_t* begin, const clock_constraint_t* end,
                                          const int32_t* max)
    {
        makeUnique();
        const uint32_t n = h->dim;
        for (const clock_constraint_t* c = begin; c != end; ++c) {
            const bound_t b = c->bound;
            for (Node* p = h->first; p != nullptr;) {
                const bound_t* d = zMatrix(p->zone);
                // True only when the DBM has points on both sides. For 0 <= x <= 10 and x <= 5 the
                // bounds 11 < 21 and 1 > -10 both hold, so it is split into x <= 5 and x > 5.
                if (b < d[c->i * n + c->j] && d[c->j * n + c->i] > negateBound(b)) {
                    Node* q = newFederationNode(p->next);
                    q->zone = p->zone;
                    // The new node takes the part inside the constraint and the old one keeps the
                    // part outside. Both start from the same zone, so q has to get its handle
                    // before p is constrained.
                    q->zone.constrain(c->i, c->j, b);
                    p->zone.constrain(c->j, c->i, negateBound(b));
                    p->next = q;
                    ++h->size;
                    // Continues behind q, which already lies on one side of this constraint.
                    p = q->next;
                } else {
                    p = p->next;
                }
            }
        }
        const size_t m = static_cast<size_t>(end - begin);
        Scratch<clock_constraint_t, 32> sides(m);
        Node** link = &h->first;
        while (*link != nullptr) {
            Node* p = *link;
            const bound_t* d = zMatrix(p->zone);
            for (size_t k = 0; k < m; ++k) {
                const clock_constraint_t& c = begin[k];
                // The DBM reaches beyond the constraint and has no point inside it, so its side is
                // the negated constraint; otherwise it is the constraint itself. This must be read
                // before the extrapolation, which loosens the bounds it depends on.
                if (c.bound < d[c.i * n + c.j] && d[c.j * n + c.i] <= negateBound(c.bound)) {
                    sides[k] = clock_constraint_t{c.j, c.i, negateBound(c.bound)};
                } else {
                    sides[k] = c;
                }
            }
            dbm::extrapolateMaxBounds(zWritable(p->zone), n, max);
            bool alive = true;
            // Stops at the first constraint that leaves the zone empty; the node is then removed
            // below.
            for (size_t k = m; k-- > 0 && alive;) {
                alive = p->zone.constrain(sides[k].i, sides[k].j, sides[k].bound);
            }
            if (alive) {
                link = &p->next;
            } else {
                *link = p->next;
                freeFederationNode(p);
                --h->size;
            }
        }
        mergeReduce(0, 0);
    }

    // Removes DBMs that lie inside a single other one, visiting each pair once by looking only
    // ahead of P. Of two equal DBMs the earlier stays. If P goes after it has removed others,
    // nothing is lost, since the DBM that includes P includes them too.
    void fed_t::reduceByRelation()
    {
        if (h->size < 2) {
            return;
        }
        // Unshared first: another handle may be walking the shared list.
        makeUnique();
        const uint32_t n = h->dim;
        List l{h->first, h->size};
        Node** pLink = &l.first;
        while (*pLink != nullptr) {
            Node* p = *pLink;
            bool pRemoved = false;
            Node** qLink = &p->next;
            while (*qLink != nullptr) {
                const relation_t r = dbm::relation(zMatrix(p->zone), n, zMatrix((*qLink)->zone));
                if (r == SUPERSET || r == EQUAL) {
                    unlinkFree(qLink, l);
                } else if (r == SUBSET) {
                    unlinkFree(pLink, l);
                    pRemoved = true;
                    // P is freed, and qLink may point into it, so the inner loop has to end here.
                    break;
                } else {
                    qLink = &(*qLink)->next;
                }
            }
            if (!pRemoved) {
                pLink = &p->next;
            }
        }
        h->first = l.first;
        h->size = l.size;
    }

    // Drops the DBMs that lie inside some single DBM of other. This is not a subtraction: a DBM
    // that only overlaps other, or needs several of its DBMs to be covered, stays whole.
    void fed_t::removeIncludedIn(const fed_t& other)
    {
        if (h == other.h) {
            setEmpty();
            return;
        }
        if (other.h->size == 0 || h->size == 0) {
            return;
        }
        makeUnique();
        List l{h->first, h->size};
        Node** link = &l.first;
        while (*link != nullptr) {
            if (other.someDBMIncludesMatrix(zMatrix((*link)->zone))) {
                unlinkFree(link, l);
            } else {
                link = &(*link)->next;
            }
        }
        h->first = l.first;
        h->size = l.size;
    }

    // Removes DBMs covered by the union of the others, which pairwise tests miss. From [0,5],
    // [3,8] and [5,10] the middle one goes, although neither neighbour includes it alone.
    void fed_t::removeRedundant()
    {
        if (h->size < 2) {
            return;
        }
        // Unshared first: another handle may be walking the shared list.
        makeUnique();
        Node** link = &h->first;
        // P is taken out of the list and the size lowered before the tests, so that this
        // federation stands for the others alone. At least two DBMs are needed, otherwise nothing
        // would be left to compare with.
        while (h->size >= 2 && *link != nullptr) {
            Node* p = *link;
            *link = p->next;
            --h->size;
            // The others all lie in P, so P alone is the whole federation and the loop can stop.
            if (isSubsetEqZone(p->zone)) {
                freeFederationNodes(h->first);
                p->next = nullptr;
                h->first = p;
                h->size = 1;
                return;
            }
            if (p->zone.isSubsetEqFed(*this)) {
                freeFederationNode(p);
            } else {
                // P is still needed, so it goes back to its old place and the walk continues
                // behind it.
                p->next = *link;
                *link = p;
                ++h->size;
                link = &p->next;
            }
        }
    }

    // Moves the DBMs of other into this federation and leaves other empty. Inclusions are removed
    // only between the two lists, not within either of them.
    void fed_t::absorb(fed_t& other)
    {
        if (&other == this) {
            return;
        }
        makeUnique();
        // The nodes of other are about to be relinked, so any further handle on its list must
        // first be separated from it.
        other.makeUnique();
        List a{h->first, h->size};
        List b{other.h->first, other.h->size};
        removeMutualInclusions(a, b, h->dim);
        const List joined = spliceBalanced(a, b);
        h->first = joined.first;
        h->size = joined.size;
        // The nodes now belong to this list; without clearing, two headers would own them.
        other.h->first = nullptr;
        other.h->size = 0;
    }

    // Tries to describe the same points with fewer DBMs by taking the hull and subtracting the
    // points it adds. Both subtractions are exact, so the set does not change, and the result is
    // kept only when it is shorter.
    void fed_t::reduceByHull()
    {
        if (h->size < 2) {
            return;
        }
        fed_t hull(*this);
        hull.convexHull();
        fed_t outside(hull);
        outside.subtract(*this);
        // Size limits that give up before costly steps. With 4 DBMs the attempt ends if the hull
        // adds more than 20 pieces, or more than 4 after merging; with 4 pieces left, the second
        // subtraction is merged only below 3*4 + 3*4 = 24 DBMs.
        if (5 * h->size < outside.size()) {
            return;
        }
        outside.mergeReduce(0, 0);
        if (h->size < outside.size()) {
            return;
        }
        fed_t e(hull);
        e.subtract(outside);
        if (e.size() < 3 * outside.size() + 3 * h->size) {
            e.mergeReduce(0, 0);
            if (e.size() < h->size) {
                // After the swap e holds the former list and lets go of it at the end of the
                // scope.
                std::swap(h, e.h);
            }
        }
    }

    namespace
    {
        // Some pair of entries [i][j], [j][i] of a and b agrees in both directions (pair), or
        // some single entry agrees (single).
        void agreement(const bound_t* a, const bound_t* b, uint32_t n, bool& pair, bool& single)
        {
            pair = single = false;
            for (uint32_t i = 0; i < n; ++i) {
                for (uint32_t j = i + 1; j < n; ++j) {
                    const bool ij = a[i * n + j] == b[i * n + j];
                    const bool ji = a[j * n + i] == b[j * n + i];
                    pair = pair || (ij && ji);
                    single = single || ij || ji;
                }
            }
        }

        // The points of the hull of x and y outside both.
        bool hullIsUnion(const zone_t& x, const zone_t& y, zone_t& hull)
        {
            // hull is written even when the answer is false, so a caller may use it only after a
            // true result.
            hull = x;
            hull.convexUnionWith(y);
            fed_t extra(hull);
            extra.subtractZone(x);
            extra.subtractZone(y);
            return extra.isEmpty();
        }

        // Puts the nodes of g right after *link, in g's order.
        void reinsertAfter(Node** link, List& l, List& g)
        {
            if (g.first == nullptr) {
                return;
            }
            // The tail is joined to the successor of *link before that node's next is overwritten,
            // otherwise the rest of the list would be lost. *link must not be null.
            Node** tail = tailLink(&g.first);
            *tail = (*link)->next;
            (*link)->next = g.first;
            l.size += g.size;
            g = List();
        }
    }

    // For each DBM x, gathers later DBMs that lie in or share a bound with a growing hull, then
    // replaces x and the group by a shorter list with the same points, if one is found.
    // Replacements go to the end and are examined again. That ends, because each one lowers the
    // number of DBMs.
    void fed_t::expensiveMergeReduce()
    {
        if (h->size < 2) {
            return;
        }
        makeUnique();
        const uint32_t n = h->dim;
        List l{h->first, h->size};
        Node** xLink = &l.first;
        while (*xLink != nullptr) {
            Node* x = *xLink;
            zone_t hull = x->zone;
            List group;
            Node** groupTail = &group.first;
            bool xRemoved = false, xChanged = false;
            Node** yLink = &x->next;
            while (*yLink != nullptr) {
                Node* y = *yLink;
                uint32_t rows = 0;
                // The y side is the first argument, so PInQ means that y lies in the hull and QInP
                // that the hull lies in y.
                const PairCheck c = checkPair(zMatrix(y->zone), zMatrix(hull), n, rows);
                if (c == PairCheck::Separated) {
                    yLink = &y->next;
                    continue;
                }
                if (c == PairCheck::QInP) {
                    // The hull lies in y: x and everything gathered so far are covered by y.
                    *tailLink(&l.first) = group.first;
                    // The group goes back to the end of the list because its members were taken
                    // out earlier; y includes them too, and they are compared again later.
                    l.size += group.size;
                    group = List();
                    unlinkFree(xLink, l);
                    xRemoved = true;
                    break;
                }
                // y moves out of the list into the group when the hull covers it or grows over it.
                bool pair = false, single = false;
                agreement(zMatrix(hull), zMatrix(y->zone), n, pair, single);
                zone_t joined(n);
                // Tests x with y alone, not the hull, since the hull may already contain points of
                // no DBM. Success makes x larger, so the group is given back and x starts over
                // with a fresh hull.
                if (c != PairCheck::PInQ && pair && hullIsUnion(x->zone, y->zone, joined)) {
                    x->zone = joined;
                    unlinkFree(yLink, l);
                    xChanged = true;
                    break;
                }
                if (c == PairCheck::PInQ || pair || single) {
                    if (c != PairCheck::PInQ) {
                        hull.convexUnionWith(y->zone);
                    }
                    *yLink = y->next;
                    --l.size;
                    y->next = nullptr;
                    *groupTail = y;
                    groupTail = &y->next;
                    ++group.size;
                } else {
                    yLink = &y->next;
                }
            }
            if (xRemoved) {
                continue;
            }
            if (xChanged) {
                reinsertAfter(xLink, l, group);
                continue;  // x is examined again
            }
            if (group.size == 0) {
                xLink = &x->next;
                continue;
            }
            // The remaining DBMs inside the hull join the group.
            for (Node** d = &x->next; *d != nullptr;) {
                // The hull may have grown after a DBM was passed over, so DBMs skipped earlier can
                // lie inside it by now.
                if (dbm::isSubsetEq(zMatrix((*d)->zone), n, zMatrix(hull))) {
                    Node* moved = *d;
                    *d = moved->next;
                    --l.size;
                    moved->next = nullptr;
                    *groupTail = moved;
                    groupTail = &moved->next;
                    ++group.size;
                } else {
                    d = &(*d)->next;
                }
            }
            // The number of DBMs the replacement has to beat: x and its group before merging.
            const uint64_t replaced = 1 + group.size;
            mergeReduceList(group, n, 0, 0);
            // Ends as the points of the hull outside x and the group. If there are none, the hull
            // is their exact union.
            fed_t rest(hull);
            rest.subtractZone(x->zone);
            for (const Node* g = group.first; g != nullptr && !rest.isEmpty(); g = g->next) {
                rest.subtractZone(g->zone);
            }
            List replacement;
            if (rest.isEmpty()) {
                // The hull adds nothing: it replaces x and the group.
                replacement.first = newFederationNode(nullptr);
                replacement.first->zone = hull;
                replacement.size = 1;
                freeFederationNodes(group.first);
            } else {
                // The shorter of: the group with x, or the hull minus the points it adds.
                fed_t covered(hull);
                covered.subtract(rest);
                covered.mergeReduce(0, 0);
                // A new node is used because x is still linked in the list and is freed only once
                // the replacement is settled. The copy takes the group as its tail, so withX owns
                // those nodes from here on.
                Node* xCopy = newFederationNode(group.first);
                xCopy->zone = x->zone;
                List withX{xCopy, group.size + 1};
                mergeReduceList(withX, n, 0, 0);
                if (covered.size() < withX.size) {
                    freeFederationNodes(withX.first);
                    fed_t taken(n);
                    std::swap(taken.h, covered.h);
                    replacement = List{taken.h->first, taken.h->size};
                    // The nodes are detached from the header before taken goes out of scope, so
                    // that they belong to replacement alone.
                    taken.h->first = nullptr;
                    taken.h->size = 0;
                } else {
                    replacement = withX;
                }
            }
            group = List();
            if (replacement.size >= replaced) {
                // Nothing gained (the replacement is x's copy followed by the group, unchanged):
                // it takes x's place and the walk goes on after x.
                *tailLink(&replacement.first) = x->next;
                *xLink = replacement.first;
                freeFederationNode(x);
                // The group was already subtracted from the size, x was not. With x and a group of
                // 2, the replacement of 3 adds 3 - 1 = 2 and restores the old size.
                l.size += replacement.size - 1;
                xLink = &(*xLink)->next;
                continue;
            }
            // x and its group (already out of the list) give way to the replacement at the end.
            unlinkFree(xLink, l);
            *tailLink(&l.first) = replacement.first;
            l.size += replacement.size;
        }
        h->first = l.first;
        h->size = l.size;
    }

    // Divides the DBMs into groups that touch or overlap, reduces each group by itself and joins
    // the results. DBMs of different groups have a gap between them, so keeping them apart loses
    // no direct merge and keeps the costly reductions small.
    void fed_t::partitionReduce()
    {
        if (h->size < 2) {
            return;
        }
        if (h->size == 2) {
            expensiveMergeReduce();
            return;
        }
        makeUnique();
        const uint32_t n = h->dim;
        Scratch<bound_t, 256> scratch(size_t(n) * n);
        List remaining{h->first, h->size};
        // The header is emptied while its nodes are spread over the working lists, so it never
        // refers to nodes that have moved.
        h->first = nullptr;
        h->size = 0;
        List joined;
        while (remaining.first != nullptr) {
            // A group grows from the first remaining DBM over every DBM whose closure meets
            // the closure of one already in it.
            List group;
            Node* seed = remaining.first;
            remaining.first = seed->next;
            --remaining.size;
            seed->next = nullptr;
            group.first = seed;
            group.size = 1;
            Node** groupTail = &seed->next;
            // Nodes appended in the inner loop are visited by this same walk, so the group also
            // takes in DBMs that touch the seed only through others: [0,2], [2,4] and [4,6] form
            // one group.
            for (Node* member = group.first; member != nullptr; member = member->next) {
                for (Node** r = &remaining.first; *r != nullptr;) {
                    if (intersectWeak(scratch.get(), n, zMatrix(member->zone), zMatrix((*r)->zone))) {
                        Node* moved = *r;
                        *r = moved->next;
                        --remaining.size;
                        moved->next = nullptr;
                        *groupTail = moved;
                        groupTail = &moved->next;
                        ++group.size;
                    } else {
                        r = &(*r)->next;
                    }
                }
            }
            fed_t g(n);
            // The group is lent to a temporary federation so that the member functions can reduce
            // it.
            g.h->first = group.first;
            g.h->size = group.size;
            g.expensiveMergeReduce();
            g.reduceByHull();
            // reduceByHull may have exchanged the header, so unique ownership is ensured again
            // before the nodes are taken out.
            g.makeUnique();
            List reduced{g.h->first, g.h->size};
            // Cleared so that g releases no nodes when it goes out of scope; they move on into
            // joined.
            g.h->first = nullptr;
            g.h->size = 0;
            joined = spliceBalanced(joined, reduced);
        }
        h->first = joined.first;
        h->size = joined.size;
    }
}
