#pragma once

// Summaries of closed zones that tell most unrelated zones apart without reading them, and the
// vector scan over the summaries of a group of stored zones.
//
// A zone A inside a zone B has every bound of A at most B's (both closed). So a test "bound [i][j]
// is at most t" that holds in B holds in A: a word of such tests, one bit each, has every bit of
// B's word set in A's. Zones whose words are not ordered either way by inclusion are not ordered
// by inclusion either, and a stored zone whose word allows neither is Different without being read.
//
// The order bits of a zone (CSS::orderBits) are such a word with fixed tests: x_i - x_j <= 0 for
// every pair of clocks, folded into 32 bits. With many clocks every bit folds dozens of pairs and
// is set in nearly every zone. A group of stored zones therefore chooses its own 32 tests from its
// zones (`chooseTests`): bounds that differ among them, each with a threshold that splits them,
// chosen so that the zones that no other includes are told apart. A group chooses again when it
// has grown well past the zones it chose from, or when its tests let too many unrelated zones
// through. Tests on single bounds seldom tell apart zones that differ by a permutation of clocks
// (the zones of dining philosophers, for one); weighted sums of all bounds, kept next to the word,
// do.

#include <cstdint>
#include <vector>

#include "dbm/bound.h"

namespace storage {

inline constexpr uint32_t summaryTests = 32;

// One test: bound `entry` (i * dim + j) is at most `threshold`. A group keeps 32 of them, so they
// are kept in 16 bits each: any threshold keeps the words sound (a zone inside another passes
// every test the other passes), so a threshold beyond 16 bits is cut to the nearest end, and only
// the first 65,536 entries of a matrix are tested.
struct BoundTest
{
    uint16_t entry;
    int16_t threshold;
};
inline constexpr uint32_t testedEntries = 1u << 16;

// The word of the tests for a closed matrix: bit k set when test k holds.
uint32_t testBits(const dbm::bound_t* matrix, const BoundTest* tests, uint32_t count);

// Weighted sums of the bounds of a closed matrix, each bound clamped to [-limit, limit] (limit
// below 2^15; infinity becomes the upper end). A zone inside another has every bound at most the
// other's, so each of its sums is at most the other's. The weights differ from entry to entry and
// from sum to sum, so that zones whose clocks are permuted, which share their words more often
// than not, seldom share their sums.
inline constexpr uint32_t summarySums = 4;
// Bits of one packed sum.
inline constexpr uint32_t sumBits = 32 / summarySums;
inline constexpr uint32_t sumMax = (1u << sumBits) - 1;
struct BoundSums
{
    int64_t value[summarySums];
};
BoundSums boundSums(const dbm::bound_t* matrix, uint32_t dim, int32_t limit);

// How a group packs the sums of its zones into sumBits bits each: the clamping limit, and for each
// sum the value packed as 0 and the bits shifted out. Packing keeps the order of sums (values beyond
// the range saturate), so packed sums still tell zones that cannot lie in one another.
struct SumScale
{
    bool used = false;  // false: every zone packs to 0, and the sums tell nothing
    int32_t limit = (1 << 15) - 1;
    int64_t base[summarySums] = {};
    uint32_t shift[summarySums] = {};
};

// A scale for zones like the sample's: the range of their sums fits with room on both sides. The
// sums cost a pass over every bound of a zone, where the words read 32: beyond summedClocks they
// are not used (with that many clocks the tests on single bounds already split the zones).
inline constexpr uint32_t summedClocks = 32;
SumScale chooseSumScale(const std::vector<const dbm::bound_t*>& sample, uint32_t dim);

// The packed sums of a matrix (null: the empty zone, with the least sums).
uint32_t packedSums(const dbm::bound_t* matrix, uint32_t dim, const SumScale& scale);

// Whether every packed sum of `a` is at most the same sum of `b`: false when a's zone cannot lie
// in b's.
inline bool sumsAtMost(uint32_t a, uint32_t b)
{
    static_assert(summarySums == 4, "four sums of 8 bits");
    // Each sum gets a 16-bit lane: 256 + b - a keeps bit 8 exactly when a <= b, and never borrows
    // from the next lane.
    auto spread = [](uint32_t v) {
        return (v & 0x00ff00ffu) | (static_cast<uint64_t>((v >> 8) & 0x00ff00ffu) << 32);
    };
    constexpr uint64_t bit8 = 0x0100010001000100u;
    return (((spread(b) | bit8) - spread(a)) & bit8) == bit8;
}

// Chooses up to summaryTests tests for zones like the sample's (closed, non-empty matrices of
// dimension dim) into `tests`; returns how many. The same sample gives the same tests.
uint32_t chooseTests(const std::vector<const dbm::bound_t*>& sample, uint32_t dim, BoundTest* tests);

// Whether stored words may be related to a probe word: the probe's zone inside the stored one
// (bit 0) or the stored zone inside the probe's (bit 1); 0 says Different.
inline uint32_t wordRelations(uint32_t stored, uint32_t probe)
{
    return ((stored & ~probe) == 0 ? 1u : 0u) | ((probe & ~stored) == 0 ? 2u : 0u);
}

// The implementations of the scan and of boundSums (Sse2 sums as Scalar does, Avx512 as Avx2);
// every machine has Scalar and (on x86-64) Sse2.
enum class ScanKernel { Scalar, Sse2, Avx2, Avx512 };

// 1 + the largest index below `end` whose word may be related to the probe either way, or 0 when
// there is none.
uint32_t previousCandidate(const uint32_t* words, uint32_t end, uint32_t probe);

// The kernel previousCandidate uses: the best the machine runs, chosen on first use.
ScanKernel activeScanKernel();
bool scanKernelSupported(ScanKernel kernel);
// Makes previousCandidate and boundSums use the kernel (for tests); false, and no change, when the
// machine lacks it.
bool selectScanKernel(ScanKernel kernel);

}  // namespace storage
