// The portable kernels and the choice of the kernel set.
#include "dbm/kernels.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbm/kernel_table.h"
#include "support/globals.h"

namespace dbm::kernels {

namespace {

// Bit k sits in word k / 32 at place k % 32: k = 37 reads bit 5 of word 1.
inline bool testBit(const uint32_t* bits, uint32_t k) { return ((bits[k >> 5] >> (k & 31)) & 1u) != 0; }

void relaxRowGeneric(bound_t* __restrict rowI, const bound_t* __restrict rowK, bound_t ik, uint32_t n)
{
    for (uint32_t j = 0; j < n; ++j) {
        const bound_t kj = rowK[j];
        // addFinite is only given finite operands. An infinite rowK[j] gives no path through k,
        // and BOUND_INFINITY then leaves rowI[j] as it is in the minimum.
        const bound_t s = isFinite(kj) ? addFinite(ik, kj) : BOUND_INFINITY;
        // With ik (<= 3), rowK[j] (< 2) and rowI[j] (<= 6), the path gives (< 5), encoded as 10,
        // which is below 13 and replaces it.
        rowI[j] = std::min(rowI[j], s);
    }
}

// True when every entry of the row but the one at `skip` is (< infinity).
bool isOpenRow(const bound_t* row, uint32_t skip, uint32_t n)
{
    for (uint32_t j = 0; j < n; ++j)
        if (j != skip && isFinite(row[j])) return false;
    return true;
}

// Shortest paths in the Floyd-Warshall manner: the pivot must be the outer loop, so that each pass
// builds on the paths found through the earlier pivots. Row k is skipped in its own pass, so it
// stays constant while the others read it, and relaxRowGeneric never gets overlapping rows.
bool closePivotsGeneric(bound_t* dbm, uint32_t dim, const uint32_t* pivots, bool testDiagonal)
{
    for (uint32_t k = 0; k < dim; ++k) {
        if (pivots != nullptr && !testBit(pivots, k)) continue;
        const bound_t* rowK = dbm + k * dim;
        // A pivot row of (< infinity) changes no row: only the diagonal is tested.
        const bool changesNothing = rowK[k] >= BOUND_LE_ZERO && isOpenRow(rowK, k, dim);
        for (uint32_t i = 0; i < dim; ++i) {
            if (i == k) continue;
            bound_t* rowI = dbm + i * dim;
            // Copied before the row is relaxed, because the relaxation also covers column k and
            // may lower rowI[k] itself when [k][k] is below (<= 0).
            const bound_t ik = rowI[k];
            if (!changesNothing && isFinite(ik)) relaxRowGeneric(rowI, rowK, ik, dim);
            // [i][i] now includes the cycle from i through k and back. With [i][k] (<= 2) and
            // [k][i] (<= -3) it falls to (<= -1), a contradiction, and the remaining work is
            // dropped with the matrix half closed.
            if (testDiagonal && rowI[i] <= BOUND_LT_ZERO) return false;
        }
    }
    return true;
}

// Skips the common prefix and lets the first difference settle which of SUPERSET and SUBSET is
// still possible; after that only a difference the other way matters. For a = {3, 7, 5} and b =
// {3, 5, 9}, position 1 suggests SUPERSET and position 2 turns it into DIFFERENT. Empty runs are
// EQUAL.
relation_t relationGeneric(const bound_t* a, const bound_t* b, uint32_t n)
{
    uint32_t p = 0;
    while (p < n && a[p] == b[p]) ++p;
    if (p == n) return EQUAL;
    if (a[p] > b[p]) {
        for (++p; p < n; ++p)
            if (a[p] < b[p]) return DIFFERENT;
        return SUPERSET;
    }
    for (++p; p < n; ++p)
        if (a[p] > b[p]) return DIFFERENT;
    return SUBSET;
}

// Stops at the first entry above its counterpart; an empty run gives true.
bool isLessEqualGeneric(const bound_t* a, const bound_t* b, uint32_t n)
{
    for (uint32_t p = 0; p < n; ++p)
        if (a[p] > b[p]) return false;
    return true;
}

void maxIntoGeneric(bound_t* a, const bound_t* b, uint32_t n)
{
    for (uint32_t p = 0; p < n; ++p) a[p] = std::max(a[p], b[p]);
}

// Tries every third leader k for each ordered pair (r, s), against the unchanged matrix and not
// against the edges kept so far, so the order of the leaders does not affect the result. The bit
// array of leaders goes unused here, since the list alone drives the loops.
uint32_t graphBetweenLeadersGeneric(const bound_t* dbm, uint32_t n, const uint32_t* leaders, uint32_t leaderCount,
                                    const uint32_t*, uint32_t* bitMatrix)
{
    uint32_t count = 0;
    for (uint32_t a = 0; a < leaderCount; ++a) {
        const uint32_t r = leaders[a];
        const bound_t* row = dbm + r * n;
        for (uint32_t b = 0; b < leaderCount; ++b) {
            const uint32_t s = leaders[b];
            if (s == r || !isFinite(row[s])) continue;
            bool implied = false;
            for (uint32_t c = 0; c < leaderCount && !implied; ++c) {
                const uint32_t k = leaders[c];
                if (k == r || k == s) continue;
                const bound_t rk = row[k], ks = dbm[k * n + s];
                // A tie counts as implied: [r][k] (<= 2) and [k][s] (<= 3) add up to (<= 5), so an
                // [r][s] of (<= 5) gets no edge.
                implied = isFinite(rk) && isFinite(ks) && addFinite(rk, ks) <= row[s];
            }
            if (!implied) {
                const uint32_t e = r * n + s;
                // For n = 6, r = 5 and s = 4, e is 34, which is bit 2 of word 1. The word is only
                // ORed into, which is why the caller has to clear the matrix first.
                bitMatrix[e >> 5] |= 1u << (e & 31);
                ++count;
            }
        }
    }
    return count;
}

// The entry number from the walk is also the position in `dbm`, so the row and column are ignored.
// The walk's own result is dropped because `found` already tells everything.
uint32_t compareGraphGeneric(const bound_t* dbm, const GraphView& g, bool wantLooser)
{
    uint32_t found = 0;
    forEachGraphBound(g, [&](uint32_t, uint32_t, uint32_t e, bound_t b) {
        const bound_t m = dbm[e];
        if (b < m) found |= GRAPH_TIGHTER;
        if (b > m) found |= GRAPH_LOOSER;
        // Returning false ends the walk. Without wantLooser, GRAPH_TIGHTER alone is enough; a
        // GRAPH_LOOSER found by itself never stops it, since a tighter bound may still follow.
        return !((found & GRAPH_TIGHTER) && ((found & GRAPH_LOOSER) || !wantLooser));
    });
    return found;
}

void fillGeneric(bound_t* p, bound_t v, uint32_t n) { std::fill(p, p + n, v); }

// The comparisons are made in 64 bits so that no constant a caller passes can overflow when negated:
// every point lies beyond `constant` when -constant > value(b).
inline bool above(int32_t constant, bound_t b) { return -int64_t{constant} > int64_t{boundValue(b)}; }

// Every decision reads row 0 as it was on entry. The rows start at 1 to keep it so: a bound
// dropped from row 0 would change the tests of the rows after it.
bool dropAboveLUGeneric(bound_t* dbm, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    bool changed = false;
    for (uint32_t i = 1; i < dim; ++i) {
        bound_t* row = dbm + i * dim;
        // With lower[i] = 5 and [0][i] (<= -8), the clock is at least 8 everywhere, and -5 > -8
        // holds.
        const bool rowAbove = above(lower[i], dbm[i]);
        for (uint32_t j = 0; j < dim; ++j) {
            if (j == i) continue;
            const bound_t b = row[j];
            if (rowAbove) {
                // `changed` stays as it is: a row that is (< infinity) off the diagonal starts no
                // path to another clock, so losing it does not break closure.
                row[j] = BOUND_INFINITY;
            } else if (boundValue(b) > lower[i] || above(upper[j], dbm[j])) {
                row[j] = BOUND_INFINITY;
                // Tests the copy taken before the store; an entry that was already (< infinity)
                // loses nothing and asks for no new closure.
                changed |= isFinite(b);
            }
        }
    }
    return changed;
}

// ORing keeps the highest bit used by any bound, which is enough to tell the width they need.
// Bounds 5 and -3 give 101 and 010 in binary, together 7: three bits and a sign hold both. The
// result is 0 when no bound is finite.
uint32_t magnitudeBitsGeneric(const bound_t* p, uint32_t n)
{
    uint32_t bits = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const bound_t b = p[k];
        // The complement of b is -b-1 and, unlike a negation, cannot overflow for the lowest
        // integer.
        if (b < BOUND_INFINITY) bits |= static_cast<uint32_t>(b >= 0 ? b : ~b);
    }
    return bits;
}

// The shift drops the strictness bit and leaves the value: (<= 3) and (<= -3) are 7 and -5, which
// shift to 3 and -3 and add up to 0. Only j above c is visited, so a pair is found from its lower
// clock.
void fixedDifferencesGeneric(const bound_t* dbm, uint32_t n, uint32_t c, uint32_t* bits)
{
    const bound_t* row = dbm + c * n;
    for (uint32_t j = c + 1; j < n; ++j)
        if ((row[j] >> 1) + (dbm[j * n + c] >> 1) == 0) bits[j >> 5] |= 1u << (j & 31);
}

// Works in two passes: the first marks clocks by their rows, the second strikes marks whose
// columns fail. The second relies on `bits` holding only marks from the first, hence the cleared
// array.
void freeClocksGeneric(const bound_t* dbm, uint32_t n, uint32_t* bits)
{
    bool any = false;
    for (uint32_t j = 1; j < n; ++j) {
        const bound_t* row = dbm + j * n;
        bool open = true;
        for (uint32_t k = 0; k < n && open; ++k)
            open = k == j || row[k] >= BOUND_INFINITY;
        if (open) {
            bits[j >> 5] |= 1u << (j & 31);
            any = true;
        }
    }
    // Row 0 holds by itself, and so does a row that is (< infinity) off the diagonal.
    for (uint32_t i = 1; i < n && any; ++i) {
        if ((bits[i >> 5] >> (i & 31)) & 1) continue;
        const bound_t* row = dbm + i * n;
        const bound_t up = row[0];
        // Counted afresh for each row, so the outer loop ends once a row leaves no mark standing.
        any = false;
        for (uint32_t j = 1; j < n; ++j) {
            if (!((bits[j >> 5] >> (j & 31)) & 1)) continue;
            // With [i][0] (<= 4) and [0][j] (<= -1), the entry must be exactly (<= 3). A tighter
            // one, such as (<= 2), is a constraint of its own between the two clocks, so j loses
            // its mark.
            if (j != i && row[j] != (up < BOUND_INFINITY ? addFinite(up, dbm[j]) : BOUND_INFINITY)) {
                bits[j >> 5] &= ~(1u << (j & 31));
            } else {
                any = true;
            }
        }
    }
}

// Calls f(matrix position, stored index) for every off-diagonal position in row order, until f
// returns false.
template <typename F>
inline void forEachOffDiagonal(uint32_t n, F&& f)
{
    // The stored index skips the diagonal while the position does not: for n = 3, positions 1, 2,
    // 3, 5, 6, 7 get indices 0 to 5. The full-form kernels below all depend on this numbering.
    uint32_t t = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t row = i * n;
        for (uint32_t j = 0; j < i; ++j)
            if (!f(row + j, t++)) return;
        for (uint32_t j = i + 1; j < n; ++j)
            if (!f(row + j, t++)) return;
    }
}

// The width is a template parameter so that the choice is made once per call and not once per
// bound.
template <bool Is16>
inline bound_t stored(const uint32_t* data, uint32_t t)
{
    if (!Is16) return static_cast<bound_t>(data[t]);
    const int32_t v = read16(data, t);
    return v == INFINITY_16 ? BOUND_INFINITY : v;
}

template <bool Is16>
uint32_t compareFullIn(const bound_t* dbm, const FullView& f, uint32_t stop)
{
    uint32_t found = 0;
    forEachOffDiagonal(f.n, [&](uint32_t p, uint32_t t) {
        const bound_t b = stored<Is16>(f.data, t), m = dbm[p];
        if (b == m) return true;
        found |= b < m ? GRAPH_TIGHTER : GRAPH_LOOSER;
        // True goes on. With stop = GRAPH_TIGHTER, a looser bound is noted and the walk continues;
        // with stop = 0, the first difference ends it.
        return !(stop == 0 || (found & stop) == stop);
    });
    return found;
}

uint32_t compareFullGeneric(const bound_t* dbm, const FullView& f, uint32_t stop)
{
    return f.is16 ? compareFullIn<true>(dbm, f, stop) : compareFullIn<false>(dbm, f, stop);
}

// The 16-bit form needs finite bounds that fit in 16 signed bits and differ from INFINITY_16,
// otherwise readFull gives back other bounds.
void writeFullGeneric(const bound_t* dbm, uint32_t n, bool is16, uint32_t* out)
{
    if (!is16) {
        forEachOffDiagonal(n, [&](uint32_t p, uint32_t t) {
            out[t] = static_cast<uint32_t>(dbm[p]);
            return true;
        });
        return;
    }
    forEachOffDiagonal(n, [&](uint32_t p, uint32_t t) {
        const bound_t b = dbm[p];
        // The mask keeps the sign bits of a negative bound out of the neighbouring half: -3
        // becomes 0xfffd.
        const uint32_t v = b == BOUND_INFINITY ? INFINITY_16 : (static_cast<uint32_t>(b) & 0xffff);
        // An even index assigns the whole word and the odd one after it fills the upper half, so
        // `out` needs no clearing but the indices must come in increasing order. Bounds 5 and -3
        // make 0xfffd0005. As n(n-1) is even, no word is left half used.
        if (t & 1)
            out[t >> 1] |= v << 16;
        else
            out[t >> 1] = v;
        return true;
    });
}

template <bool Is16>
void readFullIn(bound_t* dbm, const FullView& f)
{
    // The encoding has no diagonal, so it is put back as (<= 0) whatever the written matrix held
    // there.
    for (uint32_t i = 0; i < f.n; ++i) dbm[i * f.n + i] = BOUND_LE_ZERO;
    forEachOffDiagonal(f.n, [&](uint32_t p, uint32_t t) {
        dbm[p] = stored<Is16>(f.data, t);
        return true;
    });
}

void readFullGeneric(bound_t* dbm, const FullView& f)
{
    if (f.is16)
        readFullIn<true>(dbm, f);
    else
        readFullIn<false>(dbm, f);
}

// ---- Choice of the set ----------------------------------------------------------------------

const KernelTable* tableFor(kernel_set_t set)
{
    // The vector cases may give null, so callers need kernelSetSupported to have accepted the set.
    switch (set) {
    case kernel_set_t::AVX512: return avx512Kernels();
    case kernel_set_t::AVX2: return avx2Kernels();
    default: return &genericKernels;
    }
}

// Tries the widest vectors first; kernelSetSupported also turns down a set without a table.
kernel_set_t bestSet()
{
    for (kernel_set_t set : {kernel_set_t::AVX512, kernel_set_t::AVX2})
        if (kernelSetSupported(set)) return set;
    return kernel_set_t::GENERIC;
}

// The set named by MIRVEK_DBM_KERNELS, lowered to the best one the processor runs; the best set
// when the variable is not set. A name that is no set is reported once and ignored.
kernel_set_t initialSet()
{
    const kernel_set_t best = bestSet();
    const char* name = std::getenv("MIRVEK_DBM_KERNELS");
    if (name == nullptr || *name == '\0') return best;
    // The minimum relies on the enumerators growing with the vector width: "avx512" on a processor
    // whose best set is AVX2 gives AVX2.
    for (kernel_set_t set : {kernel_set_t::GENERIC, kernel_set_t::AVX2, kernel_set_t::AVX512})
        if (std::strcmp(name, kernelSetName(set)) == 0) return std::min(set, best);
    // Every process of a run reads the same variable: rank 0 alone says so.
    if (talksToUser()) {
        std::fprintf(stderr, "MIRVEK_DBM_KERNELS: unknown kernel set '%s' (generic, avx2, avx512); using %s\n",
                     name, kernelSetName(best));
    }
    return best;
}

// Until the first kernel runs, the table in use is this one: each of its entries makes the choice
// and runs the chosen kernel. The pointer is constant-initialised, so no static initialiser needs
// to have run before the first zone operation.
const KernelTable& choose();

// Entries are matched to the members of KernelTable by position, so a new kernel must be added at
// the same place here, in the struct and in genericKernels.
const KernelTable resolvingKernels = {
    [](bound_t* dbm, uint32_t dim, const uint32_t* pivots, bool testDiagonal) {
        return choose().closePivots(dbm, dim, pivots, testDiagonal);
    },
    [](bound_t* rowI, const bound_t* rowK, bound_t ik, uint32_t n) { choose().relaxRow(rowI, rowK, ik, n); },
    [](const bound_t* a, const bound_t* b, uint32_t n) { return choose().relation(a, b, n); },
    [](const bound_t* a, const bound_t* b, uint32_t n) { return choose().isLessEqual(a, b, n); },
    [](bound_t* a, const bound_t* b, uint32_t n) { choose().maxInto(a, b, n); },
    [](const bound_t* dbm, uint32_t n, const uint32_t* leaders, uint32_t leaderCount, const uint32_t* leaderBits,
       uint32_t* bitMatrix) {
        return choose().graphBetweenLeaders(dbm, n, leaders, leaderCount, leaderBits, bitMatrix);
    },
    [](const bound_t* dbm, const GraphView& g, bool wantLooser) { return choose().compareGraph(dbm, g, wantLooser); },
    [](bound_t* p, bound_t v, uint32_t n) { choose().fill(p, v, n); },
    [](bound_t* dbm, uint32_t dim, const int32_t* lower, const int32_t* upper) {
        return choose().dropAboveLU(dbm, dim, lower, upper);
    },
    [](const bound_t* p, uint32_t n) { return choose().magnitudeBits(p, n); },
    [](const bound_t* dbm, uint32_t n, uint32_t c, uint32_t* bits) { choose().fixedDifferences(dbm, n, c, bits); },
    [](const bound_t* dbm, const FullView& f, uint32_t stop) { return choose().compareFull(dbm, f, stop); },
    [](const bound_t* dbm, uint32_t n, bool is16, uint32_t* out) { choose().writeFull(dbm, n, is16, out); },
    [](bound_t* dbm, const FullView& f) { choose().readFull(dbm, f); },
    [](const bound_t* dbm, uint32_t n, uint32_t* bits) { choose().freeClocks(dbm, n, bits); },
};

// Means nothing until choose() has run, so kernelSet() calls that first.
constinit kernel_set_t activeSet = kernel_set_t::GENERIC;

}  // namespace

constinit const KernelTable* activeTable = &resolvingKernels;

namespace {

// Chooses only while the resolving table is still in place, so later calls keep the current table,
// including one installed by useKernelSet.
const KernelTable& choose()
{
    if (activeTable == &resolvingKernels) {
        activeSet = initialSet();
        activeTable = tableFor(activeSet);
    }
    return *activeTable;
}

}  // namespace

const KernelTable genericKernels = {
    closePivotsGeneric, relaxRowGeneric,        relationGeneric,     isLessEqualGeneric,
    maxIntoGeneric,     graphBetweenLeadersGeneric, compareGraphGeneric, fillGeneric,
    dropAboveLUGeneric, magnitudeBitsGeneric,       fixedDifferencesGeneric, compareFullGeneric,
    writeFullGeneric,   readFullGeneric,        freeClocksGeneric,
};

}  // namespace dbm::kernels

namespace dbm {

// initialSet compares the environment variable with these strings, so changing one also changes
// what users may write there.
const char* kernelSetName(kernel_set_t set)
{
    switch (set) {
    case kernel_set_t::AVX512: return "avx512";
    case kernel_set_t::AVX2: return "avx2";
    default: return "generic";
    }
}

bool kernelSetSupported(kernel_set_t set)
{
    if (kernels::tableFor(set) == nullptr) return false;
#if defined(__x86_64__) || defined(__i386__)
    // Needed before __builtin_cpu_supports when this may run ahead of the static constructors, as
    // it does if a static initialiser makes the first zone operation.
    __builtin_cpu_init();
    switch (set) {
    case kernel_set_t::AVX512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
               __builtin_cpu_supports("popcnt");
    case kernel_set_t::AVX2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
               __builtin_cpu_supports("popcnt");
    default: return true;
    }
#else
    return set == kernel_set_t::GENERIC;
#endif
}

kernel_set_t kernelSet()
{
    kernels::choose();
    return kernels::activeSet;
}

bool useKernelSet(kernel_set_t set)
{
    if (!kernelSetSupported(set)) return false;
    // The set and its table change together so that kernelSet() reports what runs. Replacing the
    // resolving table also means that the environment variable is no longer consulted.
    kernels::activeSet = set;
    kernels::activeTable = kernels::tableFor(set);
    return true;
}

}  // namespace dbm
