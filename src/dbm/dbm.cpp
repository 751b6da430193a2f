/*
 * Operates on zones held as dim * dim bound matrices stored row by row, where entry [i][j] bounds
 * x_i - x_j and clock 0 is the constant zero. Most operations expect a closed, non-empty matrix
 * and leave it closed, either by writing entries that are already tightest or by re-closing after
 * a change. Tightening code lowers entries, tests each against its opposite entry, notes the
 * clocks involved in a bit set, and then closes through one entry or through the marked clocks.
 * When no point is left, such code returns false, usually after writing EMPTY_MARK into [0][0];
 * the other entries are then unusable. The heaviest loops run through the table returned by
 * kernels::active().
 */
#include "dbm/dbm.h"

#include "dbm/kernel_table.h"
#include "support/hash.h"

#include <algorithm>
#include <alloca.h>
#include <cstring>

namespace dbm {

namespace {

// Clock bit sets built inside an operation live in a buffer of this many words
// on the stack; only the first bitWords(dim) words are cleared and used.
constexpr uint32_t MAX_BIT_WORDS = bitWords(MAX_DIM);

using base::setBit;
using base::testBit;

inline bound_t& at(bound_t* dbm, uint32_t dim, uint32_t i, uint32_t j) { return dbm[i * dim + j]; }
inline bound_t at(const bound_t* dbm, uint32_t dim, uint32_t i, uint32_t j) { return dbm[i * dim + j]; }

// Touches only [0][0], so the remaining entries stay half updated. The constant false lets a
// caller mark and report emptiness in one return statement.
inline bool markEmpty(bound_t* dbm)
{
    dbm[0] = EMPTY_MARK;
    return false;
}

// rowI[j] := min(rowI[j], ik + rowK[j]) over every finite rowK[j]: the relaxation
// of one row through one pivot. The rows are distinct and ik is finite.
inline void relaxThrough(bound_t* rowI, const bound_t* rowK, bound_t ik, uint32_t dim)
{
    kernels::active().relaxRow(rowI, rowK, ik, dim);
}

// Relaxes every row through pivot k; false at the first row whose diagonal
// entry drops below (<= 0).
inline bool closeThroughPivot(bound_t* dbm, uint32_t dim, uint32_t k)
{
    const bound_t* rowK = dbm + k * dim;
    for (uint32_t i = 0; i < dim; ++i) {
        // Row k cannot improve through itself while [k][k] is (<= 0).
        if (i == k) continue;
        bound_t* rowI = dbm + i * dim;
        const bound_t ik = rowI[k];
        if (isFinite(ik)) relaxThrough(rowI, rowK, ik, dim);
        // The diagonal now holds the cycle i -> k -> i. With [i][k] = (<= 2) = 5 and [k][i] = (<=
        // -3) = -5 the sum is 5 - 5 - 1 = -1, that is (<= -1), so no point can satisfy both.
        if (rowI[i] <= BOUND_LT_ZERO) return false;
    }
    return true;
}

// Closure after `count` tightened entries whose clocks are marked in `bits`;
// `lastI`, `lastJ` is the tightened entry when there was exactly one.
inline bool closeAfterChanges(bound_t* dbm, uint32_t dim, const uint32_t* bits, uint32_t count, uint32_t lastI,
                              uint32_t lastJ)
{
    // The callers have already compared the entry with its opposite. In a matrix that was closed
    // before, that is the only way one tightened entry can empty the zone, so this branch has no
    // failure to report. A count of zero needs no work, since nothing changed.
    if (count == 1) {
        closeEntryIfNeeded(dbm, dim, lastI, lastJ);
        return true;
    }
    if (count > 1 && !closeMarked(dbm, dim, bits)) return markEmpty(dbm);
    return true;
}

}  // namespace

const char* relationName(uint32_t code)
{
    switch (code) {
    case DIFFERENT: return "Different";
    case SUPERSET: return "Superset";
    case SUBSET: return "Subset";
    case EQUAL: return "Equal";
    default: return "Error";
    }
}

// ---- Construction and tests of form ------------------------------------

void init(bound_t* dbm, uint32_t dim)
{
    const kernels::KernelTable& k = kernels::active();
    // Row 0 becomes (<= 0) throughout, which gives every clock the lower bound zero and sets
    // [0][0]. The rows below are filled with infinity and then get their diagonal back. For dim 3
    // the zero bounds end up at words 0, 1, 2, 4 and 8.
    k.fill(dbm, BOUND_LE_ZERO, dim);
    if (dim < 2) return;
    k.fill(dbm + dim, BOUND_INFINITY, dim * (dim - 1));
    for (uint32_t i = 1; i < dim; ++i) dbm[i * dim + i] = BOUND_LE_ZERO;
}

bool isInit(const bound_t* dbm, uint32_t dim)
{
    for (uint32_t j = 0; j < dim; ++j)
        if (dbm[j] != BOUND_LE_ZERO) return false;
    for (uint32_t i = 1; i < dim; ++i) {
        const bound_t* row = dbm + i * dim;
        for (uint32_t j = 0; j < dim; ++j)
            if (row[j] != (i == j ? BOUND_LE_ZERO : BOUND_INFINITY)) return false;
    }
    return true;
}

// Tests the triangle inequality for every triple, at cubic cost. An infinite [i][j] also fails
// when both legs through k are finite, because every finite word is below BOUND_INFINITY.
bool isClosed(const bound_t* dbm, uint32_t dim)
{
    for (uint32_t k = 0; k < dim; ++k)
        for (uint32_t i = 0; i < dim; ++i) {
            const bound_t ik = at(dbm, dim, i, k);
            if (isInfinite(ik)) continue;
            for (uint32_t j = 0; j < dim; ++j) {
                const bound_t kj = at(dbm, dim, k, j);
                if (isFinite(kj) && addFinite(ik, kj) < at(dbm, dim, i, j)) return false;
            }
        }
    return true;
}

// Reads the diagonal only and derives nothing, so a contradiction shows up here only after closure
// or a marking operation has recorded it. The whole diagonal is scanned because a failed closure
// may leave its trace at a clock other than 0.
bool isEmpty(const bound_t* dbm, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i)
        if (at(dbm, dim, i, i) < BOUND_LE_ZERO) return true;
    return false;
}

bool isDiagonalAtMostZero(const bound_t* dbm, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i)
        if (at(dbm, dim, i, i) > BOUND_LE_ZERO) return false;
    return true;
}

bool isValid(const bound_t* dbm, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i)
        if (at(dbm, dim, i, i) < BOUND_LE_ZERO) return false;
    // Row 0 holds the negated lower bounds, so an entry above (<= 0) would admit negative clock
    // values. The cubic closure test is left until last.
    for (uint32_t j = 1; j < dim; ++j)
        if (dbm[j] > BOUND_LE_ZERO) return false;
    return isClosed(dbm, dim);
}

// ---- Closure ------------------------------------------------------------

bool close(bound_t* dbm, uint32_t dim)
{
    return kernels::active().closePivots(dbm, dim, nullptr, true) || markEmpty(dbm);
}

// Restores closure in quadratic time after [b][c] alone was tightened. The rest must have been
// closed and the zone must still be non-empty, so a shortest path uses the new bound at most once.
// For example, [b][c] = (<= 3) = 7 and [c][j] = (<= 4) = 9 give [b][j] at most 7 + 9 - 1 = 15,
// which is (<= 7).
void closeEntry(bound_t* dbm, uint32_t dim, uint32_t b, uint32_t c)
{
    const bound_t d = at(dbm, dim, b, c);
    const bound_t* rowC = dbm + c * dim;
    // Paths that start with the new bound: row b.
    relaxThrough(dbm + b * dim, rowC, d, dim);
    // Paths i -> b -> c -> j.
    for (uint32_t i = 0; i < dim; ++i) {
        if (i == c) continue;  // [c][b] + d is never below [c][c] in a non-empty zone
        bound_t* rowI = dbm + i * dim;
        const bound_t ib = rowI[b];
        if (isInfinite(ib)) continue;
        // If e does not improve [i][c], the rest of the row cannot improve either: [i][j] is
        // already at most [i][c] + [c][j]. Row b drops out the same way, as its e equals d.
        const bound_t e = addFinite(ib, d);
        // The relaxation writes e into [i][c] too ([c][c] is (<= 0)); storing it first would make
        // the row's vector load wait for that store.
        if (e < rowI[c]) relaxThrough(rowI, rowC, e, dim);
    }
}

void closeEntryIfNeeded(bound_t* dbm, uint32_t dim, uint32_t i, uint32_t j)
{
    // With two clocks there is no third one for a path to run through, so the tightened entry is
    // already final.
    if (dim > 2) closeEntry(dbm, dim, i, j);
}

// Enough after several changes if both clocks of every tightened entry are marked, since a path
// using new bounds can be split at those clocks. EMPTY_MARK is not written here on failure;
// closeAfterChanges and makeBoundsStrict do that themselves.
bool closeMarked(bound_t* dbm, uint32_t dim, const uint32_t* clockBits)
{
    return kernels::active().closePivots(dbm, dim, clockBits, true);
}

bool closeThroughClock(bound_t* dbm, uint32_t dim, uint32_t k)
{
    return closeThroughPivot(dbm, dim, k) || markEmpty(dbm);
}

// Uses as pivots only the clocks with a constant in at least one of the two tables; a clock with
// MINUS_INF_VALUE in both is left out. The result of the closure is dropped, so a caller learns
// nothing about emptiness from this call.
void closeThroughActive(bound_t* dbm, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    // The fixed buffer makes dim <= MAX_DIM a precondition of every operation that builds a bit
    // set this way.
    uint32_t bits[MAX_BIT_WORDS];
    std::memset(bits, 0, bitWords(dim) * sizeof(uint32_t));
    for (uint32_t k = 0; k < dim; ++k)
        if (lower[k] != MINUS_INF_VALUE || upper[k] != MINUS_INF_VALUE) setBit(bits, k);
    kernels::active().closePivots(dbm, dim, bits, false);
}

// ---- Constraining and intersecting ---------------------------------------

bool constrain(bound_t* dbm, uint32_t dim, uint32_t i, uint32_t j, bound_t b)
{
    bound_t& ij = at(dbm, dim, i, j);
    if (b >= ij) return true;
    ij = b;
    // The reverse of the new bound must stay below the opposite entry. For b = (<= 2) = 5 the
    // reverse is 1 - 5 = -4: against [j][i] = (<= -3) = -5 the zone is empty, against (<= -2) = -3
    // it keeps the points with difference exactly 2. A diagonal entry lowered below (<= 0) fails
    // the same test, being its own opposite.
    if (negateBound(b) >= at(dbm, dim, j, i)) return markEmpty(dbm);
    closeEntryIfNeeded(dbm, dim, i, j);
    return true;
}

namespace {

// Applies all constraints first and closes once at the end. Mapped indices must be below dim. A
// contradiction returns at once and leaves the earlier constraints applied without closure.
template <typename MapIndex>
bool constrainAllImpl(bound_t* dbm, uint32_t dim, const clock_constraint_t* constraints, size_t n, MapIndex map)
{
    uint32_t bits[MAX_BIT_WORDS];
    std::memset(bits, 0, bitWords(dim) * sizeof(uint32_t));
    uint32_t count = 0, lastI = 0, lastJ = 0;
    for (size_t c = 0; c < n; ++c) {
        const uint32_t i = map(constraints[c].i), j = map(constraints[c].j);
        const bound_t b = constraints[c].bound;
        bound_t& ij = at(dbm, dim, i, j);
        if (b >= ij) continue;
        ij = b;
        // Catches only contradictions between two opposite entries. Longer negative cycles, such
        // as one through three clocks, are found by the closure at the end.
        if (negateBound(b) >= at(dbm, dim, j, i)) return markEmpty(dbm);
        setBit(bits, i);
        setBit(bits, j);
        // Counts tightenings, not distinct entries. Two successive tightenings of one entry
        // therefore go through closeMarked, which costs more but gives the same zone.
        ++count;
        lastI = i;
        lastJ = j;
    }
    return closeAfterChanges(dbm, dim, bits, count, lastI, lastJ);
}

}  // namespace

bool constrainAll(bound_t* dbm, uint32_t dim, const clock_constraint_t* constraints, size_t n)
{
    return constrainAllImpl(dbm, dim, constraints, n, [](uint32_t k) { return k; });
}

bool constrainAllMapped(bound_t* dbm, uint32_t dim, const uint32_t* table, const clock_constraint_t* constraints,
                        size_t n)
{
    // Both indices of every constraint go through the table, including clock 0, so the table needs
    // a valid entry for it too.
    return constrainAllImpl(dbm, dim, constraints, n, [table](uint32_t k) { return table[k]; });
}

// Defers closure so that several constraints can share one pass. The bits are added to what
// clockBits already holds, and the caller must run closeMarked with them before using the matrix
// as closed. A false result means a contradiction, and no EMPTY_MARK is written.
bool constrainMarked(bound_t* dbm, uint32_t dim, uint32_t i, uint32_t j, bound_t b, uint32_t* clockBits)
{
    bound_t& ij = at(dbm, dim, i, j);
    if (b >= ij) return true;
    ij = b;
    setBit(clockBits, i);
    setBit(clockBits, j);
    return negateBound(b) < at(dbm, dim, j, i);
}

// Restricts the zone to x == v by intersecting with (<= v) on [x][0] and (<= -v) on [0][x]. For v
// = 3 these words are 7 and -5. The second bound is tested against the first one as just updated.
bool constrainClock(bound_t* dbm, uint32_t dim, uint32_t x, int32_t v)
{
    const bound_t upper = boundLE(v);
    const bound_t lower = boundLE(base::negWrap(v));
    bound_t& x0 = at(dbm, dim, x, 0);
    bound_t& zx = at(dbm, dim, 0, x);
    bool contradiction = false;
    if (upper < x0) {
        x0 = upper;
        contradiction = negateBound(upper) >= zx;
    }
    if (!contradiction && lower < zx) {
        zx = lower;
        contradiction = negateBound(lower) >= x0;
    }
    if (contradiction) {
        dbm[0] = EMPTY_MARK;
        at(dbm, dim, x, x) = EMPTY_MARK;
        return false;
    }
    // Every entry tightened above joins clocks 0 and x, so these two pivots suffice. The second
    // pass runs only if the first finds the zone non-empty.
    return closeThroughClock(dbm, dim, 0) && closeThroughClock(dbm, dim, x);
}

// Takes the entrywise minimum into first and then restores closure; second is only read. For dim
// of at least 2, an EMPTY_MARK in second's [0][0] is lower than (<= 0) and makes the result empty
// at the first entry.
bool intersect(bound_t* first, uint32_t dim, const bound_t* second)
{
    if (dim <= 1) return true;
    uint32_t bits[MAX_BIT_WORDS];
    std::memset(bits, 0, bitWords(dim) * sizeof(uint32_t));
    uint32_t count = 0, lastI = 0, lastJ = 0;
    for (uint32_t i = 0; i < dim; ++i)
        for (uint32_t j = 0; j < dim; ++j) {
            const bound_t b = at(second, dim, i, j);
            bound_t& ij = at(first, dim, i, j);
            if (b >= ij) continue;
            ij = b;
            // first[j][i] may not have been lowered by second yet. If it is lowered later, the
            // test is repeated from that side with both entries at their minimum.
            if (negateBound(b) >= at(first, dim, j, i)) return markEmpty(first);
            setBit(bits, i);
            setBit(bits, j);
            ++count;
            lastI = i;
            lastJ = j;
        }
    return closeAfterChanges(first, dim, bits, count, lastI, lastJ);
}

// Intersects the two zones after making all their finite bounds non-strict, so zones that merely
// touch still meet. With x < 3 in a and x >= 3 in b, the upper bound 6 is weakened to 7, which is
// not at or below negateBound(-5) = 6, and the point 3 survives.
bool intersectWeak(bound_t* destination, uint32_t dim, const bound_t* a, const bound_t* b)
{
    uint32_t bits[MAX_BIT_WORDS];
    std::memset(bits, 0, bitWords(dim) * sizeof(uint32_t));
    uint32_t count = 0, lastI = 0, lastJ = 0;
    // Setting the low bit of BOUND_INFINITY would give 0x7fffffff, a different word, and break
    // exact comparisons with infinity.
    const auto weak = [](bound_t x) { return isFinite(x) ? weakenBound(x) : x; };
    for (uint32_t i = 0; i < dim; ++i)
        for (uint32_t j = 0; j < dim; ++j) {
            bound_t& d = at(destination, dim, i, j);
            d = weak(at(a, dim, i, j));
            const bound_t bij = weak(at(b, dim, i, j));
            if (bij >= d) continue;
            d = bij;
            // Reads the opposite bound from a and not from the destination, whose [j][i] is still
            // unwritten when j > i.
            if (weak(at(a, dim, j, i)) <= negateBound(bij)) return markEmpty(destination);
            setBit(bits, i);
            setBit(bits, j);
            ++count;
            lastI = i;
            lastJ = j;
        }
    return closeAfterChanges(destination, dim, bits, count, lastI, lastJ);
}

// A false result proves the zones disjoint. A true result only means that no pair of opposite
// bounds conflicts, which intersectsExactly settles by a real intersection. The diagonal is not
// read, so an EMPTY_MARK goes unnoticed and both zones must be known to be non-empty.
bool intersects(const bound_t* first, uint32_t dim, const bound_t* second)
{
    for (uint32_t i = 1; i < dim; ++i)
        for (uint32_t j = 0; j < i; ++j) {
            const bound_t f = at(first, dim, i, j), s = at(second, dim, i, j);
            if (isFinite(f) && negateBound(f) >= at(second, dim, j, i)) return false;
            if (isFinite(s) && negateBound(s) >= at(first, dim, j, i)) return false;
        }
    return true;
}

bool intersectsExactly(const bound_t* first, uint32_t dim, const bound_t* second)
{
    if (!intersects(first, dim, second)) return false;
    // Up to two clocks a pair of opposite bounds is all a contradiction can involve.
    if (dim <= 3) return true;
    // Works on a stack copy because intersect overwrites its first argument. The size grows with
    // the square of dim: 100 clocks take 40,000 bytes.
    bound_t* scratch = static_cast<bound_t*>(alloca(sizeof(bound_t) * dim * dim));
    std::memcpy(scratch, first, sizeof(bound_t) * dim * dim);
    return intersect(scratch, dim, second);
}

// ---- Comparison ---------------------------------------------------------

relation_t relation(const bound_t* first, uint32_t dim, const bound_t* second)
{
    if (dim < 2 || first == second) return EQUAL;
    // The first and the last diagonal entries are always (<= 0) and are skipped.
    return kernels::active().relation(first + 1, second + 1, dim * dim - 2);
}

// Entrywise comparison decides inclusion only if the first matrix is closed, as a loose bound
// could exceed one in second without any point lying outside. [0][0] is not compared, so an empty
// mark there is not seen.
bool isSubsetEq(const bound_t* first, uint32_t dim, const bound_t* second)
{
    if (dim < 2 || first == second) return true;
    return kernels::active().isLessEqual(first + 1, second + 1, dim * dim - 2);
}

// The entrywise maximum of two closed matrices is closed again, so no closure follows. The result
// is the smallest single zone holding both and may contain points of neither: x in [1, 2] and x in
// [4, 5] give [1, 5].
void convexUnion(bound_t* first, uint32_t dim, const bound_t* second)
{
    if (dim < 2) return;
    kernels::active().maxInto(first + 1, second + 1, dim * dim - 2);
}

// ---- Delay and past -----------------------------------------------------

bool hasZero(const bound_t* dbm, uint32_t dim)
{
    // Row 0 is enough in a valid matrix. If all lower bounds are (<= 0), closure forces every
    // other entry to be at least (<= 0), so the origin satisfies them all.
    for (uint32_t j = 1; j < dim; ++j)
        if (dbm[j] <= BOUND_LT_ZERO) return false;
    return true;
}

bool isUnbounded(const bound_t* dbm, uint32_t dim)
{
    for (uint32_t i = 1; i < dim; ++i)
        if (at(dbm, dim, i, 0) != BOUND_INFINITY) return false;
    return true;
}

// Drops upper bounds but keeps the differences between clocks, as all clocks advance together. The
// result stays closed, since each path into column 0 from another clock now ends in an infinite
// bound.
void up(bound_t* dbm, uint32_t dim)
{
    for (uint32_t i = 1; i < dim; ++i) at(dbm, dim, i, 0) = BOUND_INFINITY;
}

void upStopped(bound_t* dbm, uint32_t dim, const uint32_t* stoppedBits)
{
    for (uint32_t i = 1; i < dim; ++i) {
        if (!testBit(stoppedBits, i)) {
            at(dbm, dim, i, 0) = BOUND_INFINITY;
            continue;
        }
        // A running clock k can move arbitrarily far ahead of stopped clock i, so the bound on x_k
        // - x_i goes. The bound on x_i - x_k stays, because that difference can only shrink.
        for (uint32_t k = 1; k < dim; ++k)
            if (k != i && !testBit(stoppedBits, k)) at(dbm, dim, k, i) = BOUND_INFINITY;
    }
}

void down(bound_t* dbm, uint32_t dim, uint32_t firstClock)
{
    for (uint32_t i = firstClock; i < dim; ++i) {
        bound_t& lower = dbm[i];
        if (lower > BOUND_LT_ZERO) continue;  // already (<= 0): nothing to relax
        lower = BOUND_LE_ZERO;
        // Going back in time stops when some clock reaches zero, so x_j - x_i bounded by ji leaves
        // -x_i bounded by ji. With x_1 - x_2 <= -3, clock 2 can go down no further than 3,
        // whatever its former lower bound was.
        for (uint32_t j = 1; j < dim; ++j) {
            const bound_t ji = at(dbm, dim, j, i);
            if (ji < lower && isFinite(dbm[j])) lower = ji;
        }
    }
}

void downStopped(bound_t* dbm, uint32_t dim, const uint32_t* stoppedBits)
{
    // All running lower bounds must be relaxed before the next loop, which adds them up as the
    // starts of paths.
    for (uint32_t i = 1; i < dim; ++i)
        if (!testBit(stoppedBits, i) && dbm[i] <= BOUND_LT_ZERO) dbm[i] = BOUND_LE_ZERO;
    for (uint32_t j = 1; j < dim; ++j) {
        if (testBit(stoppedBits, j)) continue;
        bound_t& lower = dbm[j];
        for (uint32_t k = 1; k < dim; ++k) {
            // Differences between running clocks survive the passage of time and may still bound
            // x_j from below. Those to stopped clocks do not, so they take no part here.
            if (testBit(stoppedBits, k)) continue;
            lower = std::min(lower, addBounds(dbm[k], at(dbm, dim, k, j)));
        }
        for (uint32_t l = 1; l < dim; ++l) {
            if (!testBit(stoppedBits, l)) continue;
            // As x_j goes down, the difference x_l - x_j grows, so its old bound no longer holds.
            // It is rebuilt from the upper bound of x_l and the new lower bound of x_j.
            at(dbm, dim, l, j) = addBounds(at(dbm, dim, l, 0), lower);
        }
    }
}

// ---- Updates ------------------------------------------------------------

void updateValue(bound_t* dbm, uint32_t dim, uint32_t x, int32_t v)
{
    const bound_t x0 = boundLE(v);
    const bound_t zx = negateBound(boundLT(v));  // (<= -v)
    at(dbm, dim, x, 0) = x0;
    dbm[x] = zx;
    bound_t* rowX = dbm + x * dim;
    for (uint32_t j = 1; j < dim; ++j) {
        // Both bounds against clock 0 are set before this loop because it reads them at j == x.
        // For v = 3 that gives 7 - 5 - 1 = 1, so the diagonal comes out as (<= 0) by itself. All
        // entries are exact sums through clock 0, and no closure is needed.
        rowX[j] = addBounds(x0, dbm[j]);
        at(dbm, dim, j, x) = addBounds(at(dbm, dim, j, 0), zx);
    }
}

void updateClock(bound_t* dbm, uint32_t dim, uint32_t x, uint32_t y)
{
    if (x == y) return;
    // Makes x an exact copy of y. At i == y the diagonal of y is copied into [x][y] and [y][x],
    // which fixes the difference at zero.
    for (uint32_t i = 0; i < dim; ++i) {
        if (i == x) continue;
        at(dbm, dim, x, i) = at(dbm, dim, y, i);
        at(dbm, dim, i, x) = at(dbm, dim, i, y);
    }
}

void updateIncrement(bound_t* dbm, uint32_t dim, uint32_t x, int32_t v)
{
    if (v == 0) return;
    const int32_t minusV = base::negWrap(v);
    // At i == x the same word is shifted by v and then by -v, which leaves the diagonal unchanged.
    // Lower bounds are not clamped at zero, so a negative v is the caller's responsibility.
    for (uint32_t i = 0; i < dim; ++i) {
        bound_t& xi = at(dbm, dim, x, i);
        if (isFinite(xi)) xi = shiftBound(xi, v);
        bound_t& ix = at(dbm, dim, i, x);
        if (isFinite(ix)) ix = shiftBound(ix, minusV);
    }
}

void updateClockPlus(bound_t* dbm, uint32_t dim, uint32_t x, uint32_t y, int32_t v)
{
    if (x == y) return updateIncrement(dbm, dim, x, v);
    if (v == 0) return updateClock(dbm, dim, x, y);
    const int32_t minusV = base::negWrap(v);
    for (uint32_t j = 0; j < dim; ++j) {
        const bound_t yj = at(dbm, dim, y, j);
        at(dbm, dim, x, j) = isFinite(yj) ? shiftBound(yj, v) : BOUND_INFINITY;
        const bound_t jy = at(dbm, dim, j, y);
        at(dbm, dim, j, x) = isFinite(jy) ? shiftBound(jy, minusV) : BOUND_INFINITY;
    }
    // At j == x the loop may have shifted an old difference between x and y into the diagonal, so
    // it has to be restored.
    at(dbm, dim, x, x) = BOUND_LE_ZERO;
}

// ---- Freeing ------------------------------------------------------------

void freeClock(bound_t* dbm, uint32_t dim, uint32_t x)
{
    for (uint32_t j = 0; j < dim; ++j) {
        if (j == x) continue;
        at(dbm, dim, x, j) = BOUND_INFINITY;
        // Since x may be as low as zero, x_j - x is bounded only by the upper bound of x_j. At j
        // == 0 this copies [0][0] and gives x the lower bound (<= 0). The matrix stays closed.
        at(dbm, dim, j, x) = at(dbm, dim, j, 0);
    }
}

// Removes the upper bound of x and its bounds relative to other clocks from above. Column x is
// kept, so whatever bounds x from below still holds.
void freeUp(bound_t* dbm, uint32_t dim, uint32_t x)
{
    bound_t* row = dbm + x * dim;
    for (uint32_t j = 0; j < dim; ++j)
        if (j != x) row[j] = BOUND_INFINITY;
}

void freeAllUp(bound_t* dbm, uint32_t dim)
{
    for (uint32_t i = 1; i < dim; ++i) {
        bound_t* row = dbm + i * dim;
        std::fill(row, row + dim, BOUND_INFINITY);
        row[i] = BOUND_LE_ZERO;
    }
}

// Apart from [0][0], row 0 is not examined: lower bounds may have any value, as freeAllUp leaves
// them alone.
bool isFreeAllUp(const bound_t* dbm, uint32_t dim)
{
    if (dbm[0] != BOUND_LE_ZERO) return false;
    for (uint32_t i = 1; i < dim; ++i) {
        const bound_t* row = dbm + i * dim;
        for (uint32_t j = 0; j < dim; ++j)
            if (row[j] != (i == j ? BOUND_LE_ZERO : BOUND_INFINITY)) return false;
    }
    return true;
}

void freeDown(bound_t* dbm, uint32_t dim, uint32_t x)
{
    for (uint32_t i = 0; i < dim; ++i)
        if (i != x) at(dbm, dim, i, x) = at(dbm, dim, i, 0);
}

void freeAllDown(bound_t* dbm, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i) {
        bound_t* row = dbm + i * dim;
        for (uint32_t j = 1; j < dim; ++j)
            if (j != i) row[j] = row[0];
    }
}

uint32_t findNotFreeAllDown(const bound_t* dbm, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i) {
        const bound_t* row = dbm + i * dim;
        // The pair is packed as i + j * 65536, so i = 2 and j = 3 give 196610. As j starts at 1,
        // the result 0 can only mean that no such entry exists.
        for (uint32_t j = 1; j < dim; ++j)
            if (j != i && row[j] != row[0]) return i + (j << 16);
    }
    return 0;
}

// ---- Strictness ---------------------------------------------------------

void relaxAll(bound_t* dbm, uint32_t dim)
{
    const uint32_t end = dim * dim;
    for (uint32_t p = 1; p < end; ++p)
        if (isFinite(dbm[p])) dbm[p] = weakenBound(dbm[p]);
}

void relaxRow(bound_t* dbm, uint32_t dim, uint32_t k)
{
    bound_t* rowK = dbm + k * dim;
    for (uint32_t j = 0; j < dim; ++j) {
        if (isInfinite(rowK[j]) || isWeak(rowK[j])) continue;
        const bound_t w = weakenBound(rowK[j]);
        // Must be stored before the loop: at i == k the loop reads this entry back. With the old
        // (< 3) = 6 still there, the sum with the diagonal would be 6, below w = 7, and strictness
        // would always be kept.
        rowK[j] = w;
        // Keep the strictness where another path still forces it.
        for (uint32_t i = 0; i < dim; ++i) {
            const bound_t ij = at(dbm, dim, i, j), ki = rowK[i];
            if (isInfinite(ij) || isInfinite(ki)) continue;
            const bound_t s = addFinite(ij, weakenBound(ki));
            // In a closed matrix s lies between the old strict bound and w, which are neighbouring
            // words, so the first hit restores the old bound and the search can stop.
            if (s < w) {
                rowK[j] = s;
                break;
            }
        }
    }
}

void relaxColumn(bound_t* dbm, uint32_t dim, uint32_t k)
{
    for (uint32_t i = 0; i < dim; ++i) {
        bound_t& ik = at(dbm, dim, i, k);
        if (isInfinite(ik) || isWeak(ik)) continue;
        const bound_t w = weakenBound(ik);
        ik = w;
        const bound_t* rowI = dbm + i * dim;
        // Mirrors relaxRow: paths i -> j -> k are tried with their last leg in column k weakened,
        // and [i][k] is already weakened for the case j == k.
        for (uint32_t j = 0; j < dim; ++j) {
            const bound_t ij = rowI[j], jk = at(dbm, dim, j, k);
            if (isInfinite(ij) || isInfinite(jk)) continue;
            const bound_t s = addFinite(ij, weakenBound(jk));
            if (s < w) {
                ik = s;
                break;
            }
        }
    }
}

namespace {

// Makes the non-strict bounds of row 0 (Lower) or column 0 (upper) strict.
template <bool Lower>
bool makeBoundsStrict(bound_t* dbm, uint32_t dim)
{
    uint32_t bits[MAX_BIT_WORDS];
    std::memset(bits, 0, bitWords(dim) * sizeof(uint32_t));
    uint32_t count = 0, last = 0;
    for (uint32_t j = 1; j < dim; ++j) {
        bound_t& b = Lower ? at(dbm, dim, 0, j) : at(dbm, dim, j, 0);
        if (isStrict(b)) continue;  // the infinite bound is strict too
        b = strengthenBound(b);
        const bound_t opposite = Lower ? at(dbm, dim, j, 0) : at(dbm, dim, 0, j);
        // A clock with a single possible value ends here: (<= 3) becomes (< 3) = 6, whose reverse
        // -5 meets the opposite (<= -3) = -5.
        if (negateBound(b) >= opposite) return markEmpty(dbm);
        setBit(bits, j);
        ++count;
        last = j;
    }
    if (count > 1) {
        // Clock 0 is an end of every tightened entry, so it is marked once here and not in the
        // loop.
        setBit(bits, 0);
        if (!closeMarked(dbm, dim, bits)) return markEmpty(dbm);
    } else if (count == 1 && dim != 2) {
        if (Lower)
            closeEntry(dbm, dim, 0, last);
        else
            closeEntry(dbm, dim, last, 0);
    }
    return true;
}

}  // namespace

bool makeLowerBoundsStrict(bound_t* dbm, uint32_t dim) { return makeBoundsStrict<true>(dbm, dim); }
bool makeUpperBoundsStrict(bound_t* dbm, uint32_t dim) { return makeBoundsStrict<false>(dbm, dim); }

// ---- Points -------------------------------------------------------------

bool isPointIncluded(const bound_t* dbm, uint32_t dim, const int32_t* point)
{
    for (uint32_t i = 0; i < dim; ++i)
        for (uint32_t j = 0; j < dim; ++j) {
            // Computed in 64 bits: the difference of two values may not fit in 32.
            const int64_t needed = 2 * (int64_t{point[i]} - int64_t{point[j]}) + 1;
            if (int64_t{at(dbm, dim, i, j)} < needed) return false;
        }
    return true;
}

bool isRealPointIncluded(const bound_t* dbm, uint32_t dim, const double* point)
{
    // Rounding slack that works in opposite directions: a non-strict bound may be exceeded by less
    // than this, while a strict one must be kept by more than this.
    constexpr double tolerance = 1e-14;
    for (uint32_t i = 0; i < dim; ++i)
        for (uint32_t j = 0; j < dim; ++j) {
            const bound_t b = at(dbm, dim, i, j);
            if (isInfinite(b)) continue;
            const double c = boundValue(b);
            // Written as "inside" tests so that a NaN clock value is never inside.
            const bool inside = isStrict(b) ? (point[j] + c) - point[i] > tolerance
                                            : point[i] - (point[j] + c) < tolerance;
            if (!inside) return false;
        }
    return true;
}

// ---- Changing the clock set ---------------------------------------------

void swapClocks(bound_t* dbm, uint32_t dim, uint32_t x, uint32_t y)
{
    if (x == y) return;
    // Swapping the columns and then the rows also carries the two diagonal entries to their new
    // places. The row ranges cannot overlap, as x and y differ.
    for (uint32_t i = 0; i < dim; ++i) std::swap(at(dbm, dim, i, x), at(dbm, dim, i, y));
    std::swap_ranges(dbm + x * dim, dbm + x * dim + dim, dbm + y * dim);
}

// Numbers the set bits of each set in ascending order. Old clocks {0, 1, 3} and new clocks {0, 3,
// 4} give newToOld = {0, 2, -1} and positions 0, 1 and 2 for clocks 0, 3 and 4. Table positions of
// clocks outside the new set are not written.
uint32_t mapClocks(const uint32_t* oldBits, const uint32_t* newBits, uint32_t nWords, uint32_t* positionTable,
                   int32_t* newToOld)
{
    uint32_t oldRank = 0, newIndex = 0;
    for (uint32_t p = 0; p < nWords * 32; ++p) {
        const bool inOld = testBit(oldBits, p);
        if (testBit(newBits, p)) {
            positionTable[p] = newIndex;
            newToOld[newIndex] = inOld ? static_cast<int32_t>(oldRank) : -1;
            ++newIndex;
        }
        if (inOld) ++oldRank;
    }
    return newIndex;
}

void copyMapped(bound_t* destination, uint32_t newDim, const bound_t* source, uint32_t oldDim,
                const int32_t* newToOld)
{
    // Each entry of newToOld is read before the destination entry at the same
    // column of the row being written, and the row's own clock before the row,
    // so the table may live in the last row of the destination.
    if (newDim == 0) return;
    destination[0] = BOUND_LE_ZERO;
    // Index 0 is taken to be clock 0 on both sides, and newToOld[0] is never read. A clock without
    // an old index enters unconstrained, with the lower bound zero, as after freeClock.
    for (uint32_t i = 1; i < newDim; ++i) {
        const int32_t c = newToOld[i];
        destination[i] = c >= 0 ? source[c] : BOUND_LE_ZERO;
    }
    for (uint32_t i = 1; i < newDim; ++i) {
        const int32_t c = newToOld[i];
        bound_t* row = destination + i * newDim;
        if (c < 0) {
            std::fill(row, row + newDim, BOUND_INFINITY);
        } else {
            const bound_t* oldRow = source + static_cast<uint32_t>(c) * oldDim;
            // May overwrite newToOld[0] when the table shares this row, which is harmless because
            // the loop starts at 1.
            row[0] = oldRow[0];
            for (uint32_t j = 1; j < newDim; ++j) {
                const int32_t cj = newToOld[j];
                row[j] = cj >= 0 ? oldRow[cj] : oldRow[0];
            }
        }
        row[i] = BOUND_LE_ZERO;
    }
}

// The destination must hold the square of the number of bits in newBits and must not overlap the
// source. For three new clocks the temporary table takes words 6 to 8. A result of 0 means that
// nothing was written.
uint32_t changeClocks(const bound_t* source, uint32_t dim, bound_t* destination, const uint32_t* oldBits,
                      const uint32_t* newBits, uint32_t nWords, uint32_t* positionTable)
{
    uint32_t newDim = 0;
    for (uint32_t w = 0; w < nWords; ++w) newDim += static_cast<uint32_t>(__builtin_popcount(newBits[w]));
    if (newDim == 0) return 0;
    // The new-to-old table is kept in the last row of the destination, which
    // copyMapped overwrites only after it has read each entry.
    int32_t* newToOld = destination + (newDim - 1) * newDim;
    mapClocks(oldBits, newBits, nWords, positionTable, newToOld);
    copyMapped(destination, newDim, source, dim, newToOld);
    return newDim;
}

}  // namespace dbm
