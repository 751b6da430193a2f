// The vector kernels of x86-64 processors: one region compiled for AVX2, one for AVX-512. Only the
// functions inside a region use its instructions, and they run only after kernelSetSupported has
// found the instructions on the processor; the rest of the program stays plain x86-64. GCC takes
// a region's instruction sets from its target pragma, clang from the target attribute the region
// gives each of its functions.
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "dbm/bound.h"
#include "dbm/kernel_table.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

// ---- AVX2 ------------------------------------------------------------------------------------

#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#endif

namespace dbm::kernels::avx2 {
namespace {

// Eight lanes; the last chunk of a run overlaps the one before it.
struct Ops8 {
    using V = __m256i;
    using Mask = __m256i;   // all ones in the lanes where a comparison holds
    using Guard = __m256i;  // INT32_MIN in the lanes of finite pivot bounds, INT32_MAX elsewhere
    // W is the chunk length the width checks further down guard: a run must hold at least W bounds
    // before this type may be used. Ops4 and Ops16 offer the same names with the same meaning, so
    // the shared kernel body compiles against any of them; an operation added to one has to be
    // added to all three if the body uses it.
    static constexpr uint32_t W = 8;

    // Unaligned access is needed because row i starts at dbm + i * dim, which is a multiple of the
    // vector size only for some dimensions, and an overlapping last chunk starts anywhere.
    static V load(const bound_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(bound_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static V set1(int32_t x) { return _mm256_set1_epi32(x); }
    static V add(V a, V b) { return _mm256_add_epi32(a, b); }
    static V band(V a, V b) { return _mm256_and_si256(a, b); }
    static V max(V a, V b) { return _mm256_max_epi32(a, b); }
    static Guard finite(V kj)
    {
        // A finite lane compares to all ones, and all ones xor INT32_MAX is INT32_MIN; an infinite
        // lane compares to 0, and 0 xor INT32_MAX is INT32_MAX. One xor thus gives the floor that
        // relax needs.
        const V isFinite = _mm256_cmpgt_epi32(_mm256_set1_epi32(BOUND_INFINITY), kj);
        return _mm256_xor_si256(isFinite, _mm256_set1_epi32(INT32_MAX));
    }
    // Where the pivot bound is infinite the sum is raised to INT32_MAX and changes nothing.
    static V relax(V r, V s, Guard g) { return _mm256_min_epi32(r, _mm256_max_epi32(s, g)); }
    // An empty mask is a zero vector here but the integer 0 in Ops16, so shared code has to start
    // from none() and not from a literal.
    static Mask none() { return _mm256_setzero_si256(); }
    static Mask either(Mask a, Mask b) { return _mm256_or_si256(a, b); }
    static Mask greater(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
    // testz answers 1 when the and of its operands is all zero, hence the negation.
    static bool any(Mask m) { return !_mm256_testz_si256(m, m); }
    // Bit i of the result is the sign bit of lane i. All ones in a lane gives 1, so lane order and
    // bit order agree, as they do in the mask registers of Ops16.
    static uint32_t bits(Mask m) { return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(m))); }
    static uint32_t guardBits(Guard g) { return bits(g); }  // the sign bit marks a finite bound
    static V sub(V a, V b) { return _mm256_sub_epi32(a, b); }
    // The shift is arithmetic, so it rounds towards minus infinity and loses the lowest bit: 7
    // becomes 3 and -3 becomes -2. A division by 2 would give -1 for -3.
    static V halve(V a) { return _mm256_srai_epi32(a, 1); }
    static Mask both(Mask a, Mask b) { return _mm256_and_si256(a, b); }
    // andnot inverts its first operand, so the arguments are swapped to get a and not b.
    static Mask except(Mask a, Mask b) { return _mm256_andnot_si256(b, a); }
    // Every lane number is compared with the wanted one, so a lane of 8 or more gives an empty
    // mask. Callers can pass an offset that lies outside the current chunk.
    static Mask laneIs(uint32_t lane)
    {
        return _mm256_cmpeq_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(static_cast<int32_t>(lane)));
    }
    // A guard is not itself a mask: INT32_MAX has most of its bits set. Spreading the sign bit
    // over the lane turns INT32_MIN into all ones and INT32_MAX into zero, which the bitwise mask
    // operations and where() can use.
    static Mask guardMask(Guard g) { return _mm256_srai_epi32(g, 31); }
    // The blend chooses byte by byte from the top bit of each mask byte, so m must be all ones or
    // zero across a whole lane. A raw Guard would mix bytes of both values; pass it through
    // guardMask first. The operand order is no, then yes.
    static V where(Mask m, V yes, V no) { return _mm256_blendv_epi8(no, yes, m); }
    static Mask all() { return _mm256_set1_epi32(-1); }
    static V bor(V a, V b) { return _mm256_or_si256(a, b); }
    static V bxor(V a, V b) { return _mm256_xor_si256(a, b); }
    static V signs(V a) { return _mm256_srai_epi32(a, 31); }
    static V iota() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    static V mul(V a, V b) { return _mm256_mullo_epi32(a, b); }
    static Mask equal(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
    // Indices count bounds, not bytes: the scale of 4 is the size of one. They are read as signed
    // 32-bit numbers and nothing checks them against the matrix.
    static V gather(const bound_t* base, V index) { return _mm256_i32gather_epi32(base, index, 4); }
    static uint32_t orLanes(V a)
    {
        // The upper four lanes are folded onto the lower four, and the rest of the fold is shared
        // with Ops4.
        const __m128i x = _mm_or_si128(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
        return Ops4OrLanes(x);
    }
    // The comparison is signed so that k = 0 works: the limit becomes -1 and every lane passes.
    // With k = 5 the limit is 4 and lanes 5, 6 and 7 pass; from k = 8 on none do.
    static Mask lanesFrom(uint32_t k) { return _mm256_cmpgt_epi32(iota(), _mm256_set1_epi32(static_cast<int32_t>(k) - 1)); }
    static V load16(const int16_t* p)
    {
        // Reads exactly 16 bytes and extends the sign, so negative bounds keep their value.
        return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    // The low halves of the eight bounds, in order.
    static void store16(int16_t* p, V v)
    {
        // The byte shuffle works within each 128-bit half, so it leaves four packed values at the
        // bottom of each half, with the rest zeroed. The high 16 bits of each bound are dropped
        // without a check: 70000 would be stored as 4464, so only values from -32768 to 32767 come
        // back unchanged through load16.
        const __m256i halves = _mm256_shuffle_epi8(
            v, _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4, 5, 8, 9, 12, 13, -1,
                                -1, -1, -1, -1, -1, -1, -1));
        // The selector 0x08 puts quarters 0 and 2 next to each other, which joins the two packed
        // groups in lane order. Only the low 16 bytes are then written.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(_mm256_permute4x64_epi64(halves, 0x08)));
    }
    static uint32_t Ops4OrLanes(__m128i x)
    {
        // 0x4e swaps the two 64-bit halves and 0xb1 swaps neighbouring lanes. After the first or,
        // lanes 0 and 1 cover all four inputs between them; after the second, lane 0 alone does.
        x = _mm_or_si128(x, _mm_shuffle_epi32(x, 0x4e));
        x = _mm_or_si128(x, _mm_shuffle_epi32(x, 0xb1));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(x));
    }
};

// Four lanes, for matrices of 4 to 7 clocks.
struct Ops4 {
    using V = __m128i;
    using Mask = __m128i;
    using Guard = __m128i;
    static constexpr uint32_t W = 4;

    static V load(const bound_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(bound_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static V set1(int32_t x) { return _mm_set1_epi32(x); }
    static V add(V a, V b) { return _mm_add_epi32(a, b); }
    static V band(V a, V b) { return _mm_and_si128(a, b); }
    static V max(V a, V b) { return _mm_max_epi32(a, b); }
    static Guard finite(V kj)
    {
        // The same xor as in Ops8: INT32_MIN for a finite bound, INT32_MAX for an infinite one, so
        // max(s, g) in relax is either the sum itself or too large to win the min.
        const V isFinite = _mm_cmpgt_epi32(_mm_set1_epi32(BOUND_INFINITY), kj);
        return _mm_xor_si128(isFinite, _mm_set1_epi32(INT32_MAX));
    }
    static V relax(V r, V s, Guard g) { return _mm_min_epi32(r, _mm_max_epi32(s, g)); }
    static Mask none() { return _mm_setzero_si128(); }
    static Mask either(Mask a, Mask b) { return _mm_or_si128(a, b); }
    static Mask greater(V a, V b) { return _mm_cmpgt_epi32(a, b); }
    static bool any(Mask m) { return !_mm_testz_si128(m, m); }
    static uint32_t bits(Mask m) { return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(m))); }
    static uint32_t guardBits(Guard g) { return bits(g); }
    static V sub(V a, V b) { return _mm_sub_epi32(a, b); }
    static V halve(V a) { return _mm_srai_epi32(a, 1); }
    static Mask both(Mask a, Mask b) { return _mm_and_si128(a, b); }
    static Mask except(Mask a, Mask b) { return _mm_andnot_si128(b, a); }
    static Mask laneIs(uint32_t lane)
    {
        return _mm_cmpeq_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(static_cast<int32_t>(lane)));
    }
    // As in Ops8, the guard's sign is spread over the lane before it can serve as a mask.
    static Mask guardMask(Guard g) { return _mm_srai_epi32(g, 31); }
    // The mask must be uniform within each lane, since the choice is made per byte.
    static V where(Mask m, V yes, V no) { return _mm_blendv_epi8(no, yes, m); }
    static Mask all() { return _mm_set1_epi32(-1); }
    static V bor(V a, V b) { return _mm_or_si128(a, b); }
    static V bxor(V a, V b) { return _mm_xor_si128(a, b); }
    static V signs(V a) { return _mm_srai_epi32(a, 31); }
    static V iota() { return _mm_setr_epi32(0, 1, 2, 3); }
    static V mul(V a, V b) { return _mm_mullo_epi32(a, b); }
    static Mask equal(V a, V b) { return _mm_cmpeq_epi32(a, b); }
    static V gather(const bound_t* base, V index) { return _mm_i32gather_epi32(base, index, 4); }
    static uint32_t orLanes(V x) { return Ops8::Ops4OrLanes(x); }
    // Signed as in Ops8: k = 0 selects all four lanes and k = 4 or more selects none.
    static Mask lanesFrom(uint32_t k) { return _mm_cmpgt_epi32(iota(), _mm_set1_epi32(static_cast<int32_t>(k) - 1)); }
    static V load16(const int16_t* p)
    {
        // Loads only the 8 bytes that hold four 16-bit bounds, so a run that ends there is not
        // overread.
        return _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    static void store16(int16_t* p, V v)
    {
        const __m128i halves = _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1));
        // Writes 8 bytes, the four packed halves, and leaves what follows in the output alone. As
        // in Ops8, the high halves are cut off unchecked.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), halves);
    }
};

#include "dbm/kernels_vector_body.h"

// The width is chosen by the length of a row, here and in the functions below, because an
// overlapping last chunk needs at least one full chunk to step back into. A run of 11 is covered
// by lanes 0 to 7 and then 3 to 10, but a run of 6 has no room for eight lanes and takes Ops4.
// Below 4 the generic kernel does the work.
bool closePivots(bound_t* dbm, uint32_t dim, const uint32_t* pivots, bool testDiagonal)
{
    if (dim >= 8) return closePivotsAny<Ops8>(dbm, dim, pivots, testDiagonal);
    if (dim >= 4) return closePivotsAny<Ops4>(dbm, dim, pivots, testDiagonal);
    return genericKernels.closePivots(dbm, dim, pivots, testDiagonal);
}

void relaxRow(bound_t* rowI, const bound_t* rowK, bound_t ik, uint32_t n)
{
    if (n >= 8) return relaxRowAny<Ops8>(rowI, rowK, ik, n);
    if (n >= 4) return relaxRowAny<Ops4>(rowI, rowK, ik, n);
    genericKernels.relaxRow(rowI, rowK, ik, n);
}

relation_t relation(const bound_t* a, const bound_t* b, uint32_t n)
{
    if (n >= 8) return relationAny<Ops8>(a, b, n);
    if (n >= 4) return relationAny<Ops4>(a, b, n);
    return genericKernels.relation(a, b, n);
}

bool isLessEqual(const bound_t* a, const bound_t* b, uint32_t n)
{
    if (n >= 8) return isLessEqualAny<Ops8>(a, b, n);
    if (n >= 4) return isLessEqualAny<Ops4>(a, b, n);
    return genericKernels.isLessEqual(a, b, n);
}

// Lanes covered twice by the overlap do no harm, since taking the maximum with the same b again
// changes nothing.
void maxInto(bound_t* a, const bound_t* b, uint32_t n)
{
    if (n >= 8) return maxIntoAny<Ops8>(a, b, n);
    if (n >= 4) return maxIntoAny<Ops4>(a, b, n);
    genericKernels.maxInto(a, b, n);
}

uint32_t graphBetweenLeaders(const bound_t* dbm, uint32_t n, const uint32_t* leaders, uint32_t leaderCount,
                             const uint32_t* leaderBits, uint32_t* bitMatrix)
{
    // Each instantiation has the same parameters, so the lambda passes them on and the switch only
    // has to name the instantiation.
    const auto held = [&](auto run) { return run(dbm, n, leaders, leaderCount, leaderBits, bitMatrix); };
    if (n >= 8) {
        // The number of vectors per row is a template argument, so the run-time size has to be
        // mapped to a constant. Rounding up gives 1 for n = 8, 2 for n = 9 to 16, and 8 for n = 57
        // to 64. Larger matrices leave the switch and reach the generic kernel at the end.
        switch ((n + 7) / 8) {
        case 1: return held(graphBetweenLeadersHeld<Ops8, 1>);
        case 2: return held(graphBetweenLeadersHeld<Ops8, 2>);
        case 3: return held(graphBetweenLeadersHeld<Ops8, 3>);
        case 4: return held(graphBetweenLeadersHeld<Ops8, 4>);
        case 5: return held(graphBetweenLeadersHeld<Ops8, 5>);
        case 6: return held(graphBetweenLeadersHeld<Ops8, 6>);
        case 7: return held(graphBetweenLeadersHeld<Ops8, 7>);
        case 8: return held(graphBetweenLeadersHeld<Ops8, 8>);
        default: break;
        }
    } else if (n >= 4) {
        // Here n is 4 to 7: exactly one vector for 4, two for the others.
        return n == 4 ? held(graphBetweenLeadersHeld<Ops4, 1>) : held(graphBetweenLeadersHeld<Ops4, 2>);
    }
    return genericKernels.graphBetweenLeaders(dbm, n, leaders, leaderCount, leaderBits, bitMatrix);
}

uint32_t compareGraph(const bound_t* dbm, const GraphView& g, bool wantLooser)
{
    // This table needs an entry for every kernel, and the AVX2 one is the generic loop; the
    // AVX-512 region has a vector version of its own.
    return genericKernels.compareGraph(dbm, g, wantLooser);
}

bool dropAboveLU(bound_t* dbm, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    if (dim >= 8) return dropAboveLUAny<Ops8>(dbm, dim, lower, upper);
    if (dim >= 4) return dropAboveLUAny<Ops4>(dbm, dim, lower, upper);
    return genericKernels.dropAboveLU(dbm, dim, lower, upper);
}

uint32_t magnitudeBits(const bound_t* p, uint32_t n)
{
    if (n >= 8) return magnitudeBitsAny<Ops8>(p, n);
    if (n >= 4) return magnitudeBitsAny<Ops4>(p, n);
    return genericKernels.magnitudeBits(p, n);
}

void fixedDifferences(const bound_t* dbm, uint32_t n, uint32_t c, uint32_t* bits)
{
    // The width depends on what is left of a row after index c, not on n. With n = 12 and c = 5
    // six entries remain, so Ops4 runs although the row is longer than eight. c must be below n:
    // the subtraction is unsigned, and c = n would wrap to a huge count and choose Ops8.
    if (n - c - 1 >= 8) return fixedDifferencesAny<Ops8>(dbm, n, c, bits);
    if (n - c - 1 >= 4) return fixedDifferencesAny<Ops4>(dbm, n, c, bits);
    genericKernels.fixedDifferences(dbm, n, c, bits);
}

// The full forms need a dimension of at least a chunk.
uint32_t compareFull(const bound_t* dbm, const FullView& f, uint32_t stop)
{
    // The dimension comes from the view, so f.n must be the dimension of dbm as well.
    if (f.n >= 8) return compareFullAny<Ops8>(dbm, f, stop);
    if (f.n >= 4) return compareFullAny<Ops4>(dbm, f, stop);
    return genericKernels.compareFull(dbm, f, stop);
}

void writeFull(const bound_t* dbm, uint32_t n, bool is16, uint32_t* out)
{
    if (n >= 8) return writeFullAny<Ops8>(dbm, n, is16, out);
    if (n >= 4) return writeFullAny<Ops4>(dbm, n, is16, out);
    genericKernels.writeFull(dbm, n, is16, out);
}

void readFull(bound_t* dbm, const FullView& f)
{
    if (f.n >= 8) return readFullAny<Ops8>(dbm, f);
    if (f.n >= 4) return readFullAny<Ops4>(dbm, f);
    genericKernels.readFull(dbm, f);
}

void fill(bound_t* p, bound_t v, uint32_t n)
{
    // The overlap writes some entries twice with the same v, which is harmless.
    if (n >= 8) return fillAny<Ops8>(p, v, n);
    if (n >= 4) return fillAny<Ops4>(p, v, n);
    genericKernels.fill(p, v, n);
}

void freeClocks(const bound_t* dbm, uint32_t n, uint32_t* bits)
{
    if (n >= 8) return freeClocksAny<Ops8>(dbm, n, bits);
    if (n >= 4) return freeClocksAny<Ops4>(dbm, n, bits);
    genericKernels.freeClocks(dbm, n, bits);
}

}  // namespace

// The initialisers are positional, so their order has to follow the fields of KernelTable. Two
// kernels with the same signature, such as relation's neighbours in type, could be swapped without
// a compile error. The AVX-512 functions call through this table for short runs.
const KernelTable table = {
    closePivots,   relaxRow, relation,      isLessEqual,     maxInto, graphBetweenLeaders, compareGraph,
    fill,          dropAboveLU, magnitudeBits, fixedDifferences, compareFull, writeFull, readFull,
    freeClocks,
};

}  // namespace dbm::kernels::avx2

#ifdef __clang__
#pragma clang attribute pop
#endif
#pragma GCC pop_options

// ---- AVX-512 ---------------------------------------------------------------------------------

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512dq,avx2,bmi,bmi2,popcnt")
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx2,bmi,bmi2,popcnt"))), \
                             apply_to = function)
#endif

namespace dbm::kernels::avx512 {
namespace {

// Sixteen lanes, comparisons into mask registers. Stores are plain: a masked store would make the
// loads of the next row or pivot wait for it. (Where an instruction has a masked form, that one is
// used with every lane: GCC 12 warns about the undefined source vector of the unmasked forms.)
struct Ops16 {
    using V = __m512i;
    using Mask = __mmask16;
    using Guard = __mmask16;
    // Sixteen bounds fill one 512-bit vector, and a mask has one bit per lane. The operations mean
    // the same as in Ops8, but masks and guards are plain integers here.
    static constexpr uint32_t W = 16;

    static V load(const bound_t* p) { return _mm512_loadu_si512(p); }
    static void store(bound_t* p, V v) { _mm512_storeu_si512(p, v); }
    static V set1(int32_t x) { return _mm512_set1_epi32(x); }
    static V add(V a, V b) { return _mm512_add_epi32(a, b); }
    static V band(V a, V b) { return _mm512_and_si512(a, b); }
    static V max(V a, V b) { return _mm512_mask_max_epi32(a, 0xffff, a, b); }
    static Guard finite(V kj) { return _mm512_cmplt_epi32_mask(kj, _mm512_set1_epi32(BOUND_INFINITY)); }
    // Lanes outside g keep r, so a sum made from an infinite pivot bound is computed but never
    // used. No floor value is needed as in Ops8.
    static V relax(V r, V s, Guard g) { return _mm512_mask_min_epi32(r, g, r, s); }
    static Mask none() { return 0; }
    static Mask either(Mask a, Mask b) { return static_cast<Mask>(a | b); }
    static Mask greater(V a, V b) { return _mm512_cmpgt_epi32_mask(a, b); }
    static bool any(Mask m) { return m != 0; }
    static uint32_t bits(Mask m) { return m; }
    static uint32_t guardBits(Guard g) { return g; }
    static V sub(V a, V b) { return _mm512_sub_epi32(a, b); }
    static V halve(V a) { return _mm512_maskz_srai_epi32(0xffff, a, 1); }
    static Mask both(Mask a, Mask b) { return static_cast<Mask>(a & b); }
    static Mask except(Mask a, Mask b) { return static_cast<Mask>(a & ~b); }
    // The test keeps the shift defined: shifting a 32-bit value by 32 or more is not. A lane past
    // the vector gives an empty mask, as in the narrower types.
    static Mask laneIs(uint32_t lane) { return static_cast<Mask>(lane < 16 ? 1u << lane : 0u); }
    static Mask guardMask(Guard g) { return g; }
    static V where(Mask m, V yes, V no) { return _mm512_mask_mov_epi32(no, m, yes); }
    static Mask all() { return 0xffff; }
    static V bor(V a, V b) { return _mm512_or_si512(a, b); }
    static V bxor(V a, V b) { return _mm512_xor_si512(a, b); }
    static V signs(V a) { return _mm512_maskz_srai_epi32(0xffff, a, 31); }
    static V iota() { return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
    static V mul(V a, V b) { return _mm512_mullo_epi32(a, b); }
    static Mask equal(V a, V b) { return _mm512_cmpeq_epi32_mask(a, b); }
    static V gather(const bound_t* base, V index)
    {
        // This intrinsic takes the index before the base, the reverse of the AVX2 one.
        return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xffff, index, base, 4);
    }
    // For k = 5 this is 0xffe0, lanes 5 to 15. The outer and cuts off the bits shifted past lane
    // 15, and the test on k avoids a shift by 32 or more.
    static Mask lanesFrom(uint32_t k) { return static_cast<Mask>(k < 16 ? (0xffffu << k) & 0xffffu : 0u); }
    static V load16(const int16_t* p)
    {
        return _mm512_maskz_cvtepi16_epi32(0xffff, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    // Truncates as the narrower versions do: the low 16 bits are kept and nothing is saturated.
    static void store16(int16_t* p, V v) { _mm512_mask_cvtepi32_storeu_epi16(p, 0xffff, v); }
    static uint32_t orLanes(V a)
    {
        // The fold halves the width each time, 16 lanes to 8, to 4, to 2, to 1, and the result is
        // read from lane 0.
        const __m256i x = _mm256_or_si256(_mm512_maskz_extracti32x8_epi32(0xff, a, 0), _mm512_maskz_extracti32x8_epi32(0xff, a, 1));
        __m128i y = _mm_or_si128(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
        y = _mm_or_si128(y, _mm_shuffle_epi32(y, 0x4e));
        y = _mm_or_si128(y, _mm_shuffle_epi32(y, 0xb1));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(y));
    }
};

#include "dbm/kernels_vector_body.h"

// The closure of a matrix of D <= 16 rows held in registers, one row each: every row is read once
// and written once, and a pivot takes a few operations per row whatever its bounds. Lanes from D
// on are zero and never stored. The result and the bounds are those of the generic kernel, which
// relaxes every row but the pivot's own with a finite bound to the pivot, skips a pivot row of
// (< infinity) on a diagonal of at least (<= 0), and with testDiagonal returns false as soon as a
// diagonal entry of a row other than the pivot's is below (<= 0).
template <uint32_t D, bool testDiagonal>
bool closeHeld(bound_t* dbm, const uint32_t* pivots)
{
    static_assert(D >= 2 && D <= 16, "a row in one vector");
    constexpr uint32_t lanes = (1u << D) - 1;
    // A null pivots means every row is a pivot. Otherwise one word is enough, since D is at most
    // 16, and bits from D on are ignored.
    const uint32_t chosen = pivots != nullptr ? pivots[0] & lanes : lanes;
    if constexpr (testDiagonal) {
        // Diagonal entries below (<= 0) from the start: any pivot but that row's own finds them.
        uint32_t negative = 0;
        // Works on memory before any row is loaded, so the early return below leaves the matrix as
        // it was.
        for (uint32_t i = 0; i < D; ++i)
            if (dbm[i * D + i] < BOUND_LE_ZERO) negative |= 1u << i;
        // The exception is a single chosen pivot that is also the only negative row, because a
        // pivot does not test its own diagonal. With negative = 0b0100, chosen = 0b0110 returns
        // false here, while chosen = 0b0100 goes on to the loop. The test chosen & (chosen - 1) is
        // zero when just one bit is set.
        if (negative != 0 && chosen != 0 && !(chosen == negative && (chosen & (chosen - 1)) == 0)) return false;
    }
    const __m512i infinity = _mm512_set1_epi32(BOUND_INFINITY);
    const __m512i zero = _mm512_set1_epi32(BOUND_LE_ZERO);
    const __m512i even = _mm512_set1_epi32(~1);
    __m512i row[D];
    #pragma GCC unroll 16
    // The masked load neither reads past the last row nor brings the start of the next row into
    // the unused lanes.
    for (uint32_t i = 0; i < D; ++i) row[i] = _mm512_maskz_loadu_epi32(lanes, dbm + i * D);
    for (uint32_t k = 0; k < D; ++k) {
        if ((chosen & (1u << k)) == 0) continue;
        // Row k, picked among the registers without a jump: row[k] with k known only at run time
        // would send the array to memory.
        __m512i kj = row[0];
        #pragma GCC unroll 16
        // The loop unrolls into masked moves, of which the one with i == k replaces the value. kj
        // is a copy, and row k is not changed while it is the pivot.
        for (uint32_t i = 1; i < D; ++i) kj = _mm512_mask_mov_epi32(kj, i == k ? 0xffff : 0, row[i]);
        // Limited to the D real lanes: the zeros beyond them would otherwise count as finite
        // bounds.
        const __mmask16 finite = _mm512_mask_cmplt_epi32_mask(lanes, kj, infinity);
        const __mmask16 self = static_cast<__mmask16>(1u << k);
        // With only the diagonal finite, the pivot could change nothing but column k, by adding kk
        // to ik. If kk is at least (<= 0) that sum is never below ik, so the pivot is skipped. A
        // smaller kk does tighten the column and must be processed.
        if ((finite & ~self) == 0 && _mm512_mask_cmplt_epi32_mask(self, kj, zero) == 0) continue;
        const __m512i lane = _mm512_set1_epi32(static_cast<int32_t>(k));
        __mmask16 negative = 0;
        #pragma GCC unroll 16
        for (uint32_t i = 0; i < D; ++i) {
            // An empty mask leaves the pivot's own row untouched while the loop body stays the
            // same for every i, without a jump.
            const __mmask16 others = i == k ? 0 : finite;
            // ik broadcast; with a finite ik the sum is addFinite's: (ik & ~1) + (kj & (ik | ~1)).
            const __m512i ik = _mm512_maskz_permutexvar_epi32(0xffff, lane, row[i]);
            // ik is the same in every lane, so the result is either all of others or nothing: an
            // infinite ik switches off the whole row.
            const __mmask16 both = _mm512_mask_cmplt_epi32_mask(others, ik, infinity);
            // The low bit of the sum survives only if both operands have it. For ik = 7 and kj = 5
            // this is 6 + 5 = 11; for ik = 6 and kj = 5 it is 6 + 4 = 10. The constant 0xe0 is the
            // truth table of kj & (ik | even). Lanes with an infinite operand hold a meaningless
            // sum, which the mask of the next step discards.
            const __m512i sum =
                _mm512_add_epi32(_mm512_and_si512(ik, even), _mm512_ternarylogic_epi32(kj, ik, even, 0xe0));
            // Lanes outside both keep their old value, which also keeps the lanes from D on at
            // zero.
            row[i] = _mm512_mask_min_epi32(row[i], both, row[i], sum);
            if constexpr (testDiagonal)
                negative |= _mm512_mask_cmplt_epi32_mask(i == k ? 0 : static_cast<__mmask16>(1u << i), row[i], zero);
        }
        if constexpr (testDiagonal) {
            // The diagonals are gathered over all rows and tested once per pivot, which keeps
            // jumps out of the row loop. On false the matrix in memory holds the state after this
            // pivot, not a finished closure.
            if (negative != 0) {
                #pragma GCC unroll 16
                for (uint32_t i = 0; i < D; ++i) _mm512_mask_storeu_epi32(dbm + i * D, lanes, row[i]);
                return false;
            }
        }
    }
    #pragma GCC unroll 16
    // Sixteen lanes stored unmasked would overwrite the start of the next row, and for the last
    // row memory past the matrix.
    for (uint32_t i = 0; i < D; ++i) _mm512_mask_storeu_epi32(dbm + i * D, lanes, row[i]);
    return true;
}

// closeHeld for every dimension from 3 to 16, indexed by dim - 3.
template <bool testDiagonal, uint32_t... D>
constexpr auto closeHeldTable(std::integer_sequence<uint32_t, D...>)
{
    // The sequence counts from 0, so the 3 added here and the 3 taken from dim in the lookup have
    // to stay the same.
    return std::array<bool (*)(bound_t*, const uint32_t*), sizeof...(D)>{&closeHeld<D + 3, testDiagonal>...};
}

template <bool testDiagonal>
bool closeHeldAny(bound_t* dbm, uint32_t dim, const uint32_t* pivots)
{
    // Fourteen entries stand for D = 3 to 16. Changing the range means changing this count, the
    // offset and the limits in closePivots together.
    static constexpr auto held = closeHeldTable<testDiagonal>(std::make_integer_sequence<uint32_t, 14>{});
    // There is no range check: dim must be 3 to 16, which closePivots ensures before it calls.
    return held[dim - 3](dbm, pivots);
}

// From 3 to 16 bounds a row, the matrix held in registers; from 17 on the sixteen lanes run over
// rows in memory; below 3, the AVX2 kernels (a processor with these instructions has those too).
bool closePivots(bound_t* dbm, uint32_t dim, const uint32_t* pivots, bool testDiagonal)
{
    // The anonymous functions of the AVX2 region are reached through its table. The run-time
    // testDiagonal becomes a template argument on the next line, so the closure without the test
    // carries no code for it.
    if (dim < 3) return avx2::table.closePivots(dbm, dim, pivots, testDiagonal);
    if (dim <= 16) return testDiagonal ? closeHeldAny<true>(dbm, dim, pivots) : closeHeldAny<false>(dbm, dim, pivots);
    return closePivotsAny<Ops16>(dbm, dim, pivots, testDiagonal);
}

void relaxRow(bound_t* rowI, const bound_t* rowK, bound_t ik, uint32_t n)
{
    // Fewer than sixteen bounds leave no full chunk for an overlapping tail, so the AVX2 kernel
    // takes over and itself chooses eight lanes, four or the generic loop. The functions below
    // divide the work in the same way.
    if (n < 16) return avx2::table.relaxRow(rowI, rowK, ik, n);
    relaxRowAny<Ops16>(rowI, rowK, ik, n);
}

relation_t relation(const bound_t* a, const bound_t* b, uint32_t n)
{
    if (n < 16) return avx2::table.relation(a, b, n);
    return relationAny<Ops16>(a, b, n);
}

bool isLessEqual(const bound_t* a, const bound_t* b, uint32_t n)
{
    if (n < 16) return avx2::table.isLessEqual(a, b, n);
    return isLessEqualAny<Ops16>(a, b, n);
}

void maxInto(bound_t* a, const bound_t* b, uint32_t n)
{
    if (n < 16) return avx2::table.maxInto(a, b, n);
    maxIntoAny<Ops16>(a, b, n);
}

// graphBetweenLeadersHeld for 9 to 15 clocks, a row in one masked vector (the matrix is only read).
uint32_t graphBetweenLeadersMasked(const bound_t* dbm, uint32_t n, const uint32_t* leaders, uint32_t leaderCount,
                                   const uint32_t* leaderBits, uint32_t* bitMatrix)
{
    // Masks stand in for the overlap here: a row is shorter than the vector, and an unmasked load
    // of the last one would read past the matrix.
    const __mmask16 lanes = static_cast<__mmask16>((1u << n) - 1);
    const __m512i infinity = _mm512_set1_epi32(BOUND_INFINITY);
    // One word of leaderBits covers all clocks, since n is below 16. It has to describe the same
    // set as the leaders array.
    const uint32_t leaderLanes = leaderBits[0] & lanes;
    for (uint32_t a = 0; a < leaderCount; ++a) {
        const uint32_t r = leaders[a];
        const bound_t* rowR = dbm + r * n;
        const __m512i rs = _mm512_maskz_loadu_epi32(lanes, rowR);
        // The candidates for edges from r: other leaders with a finite bound. The edge from r to
        // itself is left out.
        uint32_t open = leaderLanes & _mm512_mask_cmplt_epi32_mask(lanes, rs, infinity) & ~(1u << r);
        // through is a copy of the first candidates, so a leader k still serves as a middle point
        // after its own edge from r has been dropped. The walk ends early once no edge is left to
        // drop.
        for (uint32_t through = open; through != 0 && open != 0; through &= through - 1) {
            const uint32_t k = static_cast<uint32_t>(__builtin_ctz(through));
            const bound_t rk = rowR[k];
            const __m512i ks = _mm512_maskz_loadu_epi32(lanes, dbm + k * n);
            // rk is finite because k came from the candidates, so only ks needs a test for
            // infinity. The sum is formed as in closeHeld, with the low bit kept only if both
            // bounds have it.
            const __m512i sum =
                _mm512_add_epi32(_mm512_set1_epi32(rk & ~1), _mm512_and_si512(ks, _mm512_set1_epi32(rk | ~1)));
            const uint32_t notImplied = _mm512_cmpgt_epi32_mask(sum, rs);
            // An edge from r to j is dropped when the path through k is at least as tight. With rk
            // = 7 and ks[j] = 5 the sum is 11, so a bound rs[j] of 11 is implied and one of 10 is
            // not. Bit k is excluded because a diagonal of (<= 0) would make the edge to k imply
            // itself.
            const uint32_t implied = _mm512_mask_cmplt_epi32_mask(lanes, ks, infinity) & ~notImplied & ~(1u << k);
            open &= ~implied;
        }
        if (open != 0) orBits(bitMatrix, r * n, open);
    }
    uint32_t count = 0;
    // Rounds up to whole words: n = 9 has 81 bits in 3 words. The count takes in all the bits of
    // these words, so a bit set before the call would be counted as an edge too.
    const uint32_t words = (n * n + 31) / 32;
    for (uint32_t w = 0; w < words; ++w) count += static_cast<uint32_t>(__builtin_popcount(bitMatrix[w]));
    return count;
}

uint32_t graphBetweenLeaders(const bound_t* dbm, uint32_t n, const uint32_t* leaders, uint32_t leaderCount,
                             const uint32_t* leaderBits, uint32_t* bitMatrix)
{
    const auto held = [&](auto run) { return run(dbm, n, leaders, leaderCount, leaderBits, bitMatrix); };
    // Up to 8 clocks a row fits an AVX2 vector, so the wider registers would gain no lanes that
    // hold bounds.
    if (n < 9) return avx2::table.graphBetweenLeaders(dbm, n, leaders, leaderCount, leaderBits, bitMatrix);
    if (n < 16) return graphBetweenLeadersMasked(dbm, n, leaders, leaderCount, leaderBits, bitMatrix);
    // Here n is at least 16, so case 1 is n = 16 alone and case 4 ends at 64. Beyond that the
    // generic kernel is used.
    switch ((n + 15) / 16) {
    case 1: return held(graphBetweenLeadersHeld<Ops16, 1>);
    case 2: return held(graphBetweenLeadersHeld<Ops16, 2>);
    case 3: return held(graphBetweenLeadersHeld<Ops16, 3>);
    case 4: return held(graphBetweenLeadersHeld<Ops16, 4>);
    default: return genericKernels.graphBetweenLeaders(dbm, n, leaders, leaderCount, leaderBits, bitMatrix);
    }
}

// The first `left` lanes, all sixteen when left is 16 or more.
__mmask16 firstLanes(uint32_t left) { return static_cast<__mmask16>(left >= 16 ? 0xffffu : (1u << left) - 1); }

// The stored bounds of a graph against the matrix, sixteen at a time. Index pairs: the pairs are
// widened to entry numbers and the matrix's entries gathered. Bit matrix: sixteen entries of the
// matrix at a time, with the stored bounds of their set bits expanded into the lanes of those bits.
uint32_t compareGraph(const bound_t* dbm, const GraphView& g, bool wantLooser)
{
    uint32_t found = 0;
    // Once nothing more can be learnt the walk stops: both flags are set, or the tighter one is
    // and the caller does not ask for the other. Without wantLooser, GRAPH_LOOSER may therefore be
    // set or missing depending on where the walk stopped.
    const auto done = [&] { return (found & GRAPH_TIGHTER) && ((found & GRAPH_LOOSER) || !wantLooser); };
    const auto compare = [&](__mmask16 lanes, __m512i stored, __m512i entries) {
        // Tighter and looser describe the stored bound against the matrix entry: smaller is
        // tighter. Equal bounds set neither flag.
        if (_mm512_mask_cmplt_epi32_mask(lanes, stored, entries) != 0) found |= GRAPH_TIGHTER;
        if (_mm512_mask_cmpgt_epi32_mask(lanes, stored, entries) != 0) found |= GRAPH_LOOSER;
    };
    const auto boundsFrom = [&](uint32_t k, __mmask16 lanes) {
        // The bounds are packed in 16 or 32 bits, and k counts bounds in either case. The mask
        // keeps the last load within the array.
        return g.is16 ? _mm512_maskz_cvtepi16_epi32(lanes, _mm256_maskz_loadu_epi16(lanes, reinterpret_cast<const int16_t*>(g.bounds) + k))
                      : _mm512_maskz_loadu_epi32(lanes, g.bounds + k);
    };
    if (g.indexBits != 0) {
        const __m512i n = _mm512_set1_epi32(static_cast<int32_t>(g.n));
        // A pair holds i in its low indexBits bits and j in the next indexBits. With indexBits = 4
        // and n = 10 the byte 0x52 gives i = 2 and j = 5, which is entry 25 of the matrix.
        const __m512i indexMask = _mm512_set1_epi32(static_cast<int32_t>((1u << g.indexBits) - 1));
        const __m128i shift = _mm_cvtsi32_si128(static_cast<int32_t>(g.indexBits));
        for (uint32_t k = 0; k < g.count; k += 16) {
            // The loop condition keeps g.count - k at least 1, so the unsigned difference cannot
            // wrap. The last round has a partial mask.
            const __mmask16 lanes = firstLanes(g.count - k);
            __m512i pairs;
            if (g.indexBits == 4)
                pairs = _mm512_maskz_cvtepu8_epi32(lanes, _mm_maskz_loadu_epi8(lanes, reinterpret_cast<const uint8_t*>(g.positions) + k));
            else if (g.indexBits == 8)
                pairs = _mm512_maskz_cvtepu16_epi32(
                    lanes, _mm256_maskz_loadu_epi16(lanes, reinterpret_cast<const uint16_t*>(g.positions) + k));
            else
                pairs = _mm512_maskz_loadu_epi32(lanes, g.positions + k);
            const __m512i i = _mm512_and_si512(pairs, indexMask);
            const __m512i j = _mm512_and_si512(_mm512_maskz_srl_epi32(lanes, pairs, shift), indexMask);
            const __m512i e = _mm512_add_epi32(_mm512_mullo_epi32(i, n), j);
            // Lanes past the count are not fetched and stay zero; compare ignores them under the
            // same mask.
            const __m512i entries = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes, e, dbm, 4);
            compare(lanes, boundsFrom(k, lanes), entries);
            if (done()) break;
        }
        return found;
    }
    const uint32_t size = g.n * g.n;
    uint32_t k = 0;
    for (uint32_t e = 0; e < size && k < g.count; e += 16) {
        // e is a multiple of 16, so the shift is 0 or 16 and takes one half of a word. In the last
        // round firstLanes removes bits past the end of the matrix.
        uint32_t bits = (g.positions[e >> 5] >> (e & 31)) & firstLanes(size - e);
        if (bits == 0) continue;
        uint32_t taken = static_cast<uint32_t>(__builtin_popcount(bits));
        if (taken > g.count - k) {
            // Only the first bits have bounds: the walk ends with the count.
            taken = g.count - k;
            // The deposit keeps the lowest taken set bits: with bits = 0b101100 and taken = 2, the
            // mask 0b11 is spread to 0b001100.
            bits = _pdep_u32(_bzhi_u32(~0u, taken), bits);
        }
        const __mmask16 lanes = static_cast<__mmask16>(bits);
        // The bounds are stored without gaps in the order of the set bits. For bits = 0b1010,
        // bound k goes to lane 1 and bound k + 1 to lane 3, opposite the matrix entries they
        // belong to.
        const __m512i stored = _mm512_maskz_expand_epi32(lanes, boundsFrom(k, static_cast<__mmask16>(_bzhi_u32(0xffffu, taken))));
        compare(lanes, stored, _mm512_maskz_loadu_epi32(lanes, dbm + e));
        // k must advance by the bounds used, not by sixteen, or every later bound would be
        // compared with the wrong entry.
        k += taken;
        if (done()) break;
    }
    return found;
}

void fill(bound_t* p, bound_t v, uint32_t n)
{
    if (n < 16) return avx2::table.fill(p, v, n);
    fillAny<Ops16>(p, v, n);
}

bool dropAboveLU(bound_t* dbm, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    if (dim < 16) return avx2::table.dropAboveLU(dbm, dim, lower, upper);
    return dropAboveLUAny<Ops16>(dbm, dim, lower, upper);
}

uint32_t magnitudeBits(const bound_t* p, uint32_t n)
{
    if (n < 16) return avx2::table.magnitudeBits(p, n);
    return magnitudeBitsAny<Ops16>(p, n);
}

void fixedDifferences(const bound_t* dbm, uint32_t n, uint32_t c, uint32_t* bits)
{
    // As in the AVX2 version, the entries after c decide, and c must be below n.
    if (n - c - 1 < 16) return avx2::table.fixedDifferences(dbm, n, c, bits);
    fixedDifferencesAny<Ops16>(dbm, n, c, bits);
}

uint32_t compareFull(const bound_t* dbm, const FullView& f, uint32_t stop)
{
    if (f.n < 16) return avx2::table.compareFull(dbm, f, stop);
    return compareFullAny<Ops16>(dbm, f, stop);
}

void writeFull(const bound_t* dbm, uint32_t n, bool is16, uint32_t* out)
{
    if (n < 16) return avx2::table.writeFull(dbm, n, is16, out);
    writeFullAny<Ops16>(dbm, n, is16, out);
}

void readFull(bound_t* dbm, const FullView& f)
{
    if (f.n < 16) return avx2::table.readFull(dbm, f);
    readFullAny<Ops16>(dbm, f);
}

void freeClocks(const bound_t* dbm, uint32_t n, uint32_t* bits)
{
    if (n < 16) return avx2::table.freeClocks(dbm, n, bits);
    freeClocksAny<Ops16>(dbm, n, bits);
}

}  // namespace

// Positional like the AVX2 table, and to be kept in the same order.
const KernelTable table = {
    closePivots,   relaxRow, relation,      isLessEqual,     maxInto, graphBetweenLeaders, compareGraph,
    fill,          dropAboveLU, magnitudeBits, fixedDifferences, compareFull, writeFull, readFull,
    freeClocks,
};

}  // namespace dbm::kernels::avx512

#ifdef __clang__
#pragma clang attribute pop
#endif
#pragma GCC pop_options

namespace dbm::kernels {
// The address is returned whatever the processor supports, so a pointer that is not null says only
// that the kernels were compiled in. The tables have static storage and are never freed.
const KernelTable* avx2Kernels() { return &avx2::table; }
const KernelTable* avx512Kernels() { return &avx512::table; }
}  // namespace dbm::kernels

#else

namespace dbm::kernels {
// With another processor family or compiler there are no vector kernels, and null tells the caller
// so; it has to be tested before use.
const KernelTable* avx2Kernels() { return nullptr; }
const KernelTable* avx512Kernels() { return nullptr; }
}  // namespace dbm::kernels

#endif
