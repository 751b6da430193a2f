#include "statespace/zone_summary.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MIRVEK_SCAN_X86 1
#endif

namespace storage {

uint32_t testBits(const dbm::bound_t* m, const BoundTest* tests, uint32_t count)
{
    uint32_t bits = 0;
    for (uint32_t k = 0; k < count; ++k) {
        bits |= static_cast<uint32_t>(m[tests[k].entry] <= tests[k].threshold) << k;
    }
    return bits;
}

namespace {

// The bits set in a word, without relying on an instruction that not every x86-64 has.
inline uint32_t bitCount(uint32_t v)
{
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return (((v + (v >> 4)) & 0x0f0f0f0fu) * 0x01010101u) >> 24;
}

struct Candidate
{
    BoundTest test;
    uint32_t holds;    // the sample's zones in which the test holds
    uint32_t balance;  // the zones on the smaller side of the split
};

}  // namespace

uint32_t chooseTests(const std::vector<const dbm::bound_t*>& sample, uint32_t dim, BoundTest* tests)
{
    // The sample's zones, at most 32, as the bits of a mask. A test is the set of zones in which
    // it holds. Zones a and b are told apart once some chosen test holds in a and not in b and
    // another in b and not in a; `pending[a]` holds the b for which a test of the first kind is
    // still missing. The candidate tests of a bound: the threshold that splits the sample most
    // evenly, and for a difference of clocks 0 as well. Each round takes the candidate that settles the most pending (a, b), the more
    // even split on a tie, then the lower bound index; once no candidate settles any, the rest
    // go by their splits alone.
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(sample.size()), 32);
    if (n < 2 || dim < 2) {
        return 0;
    }
    const uint32_t all = n == 32 ? ~0u : (1u << n) - 1;
    thread_local std::vector<Candidate> candidates;
    candidates.clear();
    dbm::bound_t values[32];
    dbm::bound_t sorted[32];
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            if (i == j) {
                continue;
            }
            const uint32_t entry = i * dim + j;
            if (entry >= testedEntries) {
                break;
            }
            dbm::bound_t low = sample[0][entry];
            dbm::bound_t high = low;
            for (uint32_t z = 0; z < n; ++z) {
                values[z] = sample[z][entry];
                low = std::min(low, values[z]);
                high = std::max(high, values[z]);
            }
            if (low == high) {
                continue;  // the same in every zone: it tells nothing
            }
            std::copy(values, values + n, sorted);
            std::sort(sorted, sorted + n);
            // The threshold below which about half of the zones lie, and never the largest value.
            dbm::bound_t threshold = sorted[(n - 1) / 2];
            if (threshold == high) {
                threshold = *(std::lower_bound(sorted, sorted + n, threshold) - 1);
            }
            auto add = [&](dbm::bound_t t) {
                t = std::clamp<dbm::bound_t>(t, INT16_MIN, INT16_MAX);
                uint32_t holds = 0;
                for (uint32_t z = 0; z < n; ++z) {
                    holds |= static_cast<uint32_t>(values[z] <= t) << z;
                }
                const uint32_t inside = bitCount(holds);
                candidates.push_back(
                    {{static_cast<uint16_t>(entry), static_cast<int16_t>(t)}, holds, std::min(inside, n - inside)});
            };
            add(threshold);
            // Between clocks, also whether the zone orders them (x_i - x_j <= 0), when that splits
            // the sample otherwise: zones that clocks reset in different orders leave behind.
            if (i != 0 && j != 0 && threshold != dbm::BOUND_LE_ZERO && low <= dbm::BOUND_LE_ZERO &&
                high > dbm::BOUND_LE_ZERO) {
                add(dbm::BOUND_LE_ZERO);
            }
        }
    }
    uint32_t pending[32];
    for (uint32_t a = 0; a < n; ++a) {
        pending[a] = all & ~(1u << a);
    }
    uint32_t count = 0;
    size_t left = candidates.size();
    while (count < summaryTests && left > 0) {
        size_t best = 0;
        uint32_t bestScore = 0;
        uint32_t bestBalance = 0;
        for (size_t c = 0; c < left; ++c) {
            uint32_t score = 0;
            const uint32_t holds = candidates[c].holds;
            for (uint32_t rest = holds; rest != 0; rest &= rest - 1) {
                score += bitCount(pending[std::countr_zero(rest)] & ~holds);
            }
            if (c == 0 || score > bestScore || (score == bestScore && candidates[c].balance > bestBalance)) {
                best = c;
                bestScore = score;
                bestBalance = candidates[c].balance;
            }
        }
        if (bestScore == 0) {
            break;
        }
        const Candidate taken = candidates[best];
        // The candidates stay in bound order: the taken one leaves its place.
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(best));
        --left;
        tests[count++] = taken.test;
        for (uint32_t rest = taken.holds; rest != 0; rest &= rest - 1) {
            pending[std::countr_zero(rest)] &= taken.holds;
        }
    }
    // Nothing left to settle in the sample: the most even splits, for the zones still to come.
    std::stable_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(left),
                     [](const Candidate& a, const Candidate& b) { return a.balance > b.balance; });
    for (size_t c = 0; c < left && count < summaryTests; ++c) {
        tests[count++] = candidates[c].test;
    }
    return count;
}

namespace {

uint32_t previousScalar(const uint32_t* words, uint32_t end, uint32_t probe)
{
    for (uint32_t i = end; i > 0; --i) {
        if (wordRelations(words[i - 1], probe) != 0) {
            return i;
        }
    }
    return 0;
}

#ifdef MIRVEK_SCAN_X86

uint32_t previousSse2(const uint32_t* words, uint32_t end, uint32_t probe)
{
    const __m128i p = _mm_set1_epi32(static_cast<int32_t>(probe));
    const __m128i zero = _mm_setzero_si128();
    uint32_t i = end;
    for (; i >= 8; i -= 8) {
        const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i - 8));
        const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i - 4));
        // (stored & ~probe) == 0 or (probe & ~stored) == 0, four words at a time.
        const __m128i r0 = _mm_or_si128(_mm_cmpeq_epi32(_mm_andnot_si128(p, s0), zero),
                                        _mm_cmpeq_epi32(_mm_andnot_si128(s0, p), zero));
        const __m128i r1 = _mm_or_si128(_mm_cmpeq_epi32(_mm_andnot_si128(p, s1), zero),
                                        _mm_cmpeq_epi32(_mm_andnot_si128(s1, p), zero));
        const auto mask = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(r0))) |
                          static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(r1))) << 4;
        if (mask != 0) {
            return i - 8 + static_cast<uint32_t>(std::bit_width(mask));
        }
    }
    return previousScalar(words, i, probe);
}

__attribute__((target("avx2"))) uint32_t previousAvx2(const uint32_t* words, uint32_t end, uint32_t probe)
{
    const __m256i p = _mm256_set1_epi32(static_cast<int32_t>(probe));
    const __m256i zero = _mm256_setzero_si256();
    uint32_t i = end;
    for (; i >= 16; i -= 16) {
        const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i - 16));
        const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i - 8));
        const __m256i r0 = _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_andnot_si256(p, s0), zero),
                                           _mm256_cmpeq_epi32(_mm256_andnot_si256(s0, p), zero));
        const __m256i r1 = _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_andnot_si256(p, s1), zero),
                                           _mm256_cmpeq_epi32(_mm256_andnot_si256(s1, p), zero));
        const auto mask = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(r0))) |
                          static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(r1))) << 8;
        if (mask != 0) {
            return i - 16 + static_cast<uint32_t>(std::bit_width(mask));
        }
    }
    return previousSse2(words, i, probe);
}

// Thirty-two words a step, the two tests of a word straight into mask registers.
__attribute__((target("avx512f,avx2"))) uint32_t previousAvx512(const uint32_t* words, uint32_t end, uint32_t probe)
{
    const __m512i p = _mm512_set1_epi32(static_cast<int32_t>(probe));
    const __m512i notP = _mm512_set1_epi32(static_cast<int32_t>(~probe));
    uint32_t i = end;
    for (; i >= 32; i -= 32) {
        const __m512i s0 = _mm512_loadu_si512(words + i - 32);
        const __m512i s1 = _mm512_loadu_si512(words + i - 16);
        // (stored & ~probe) == 0 or (probe & ~stored) == 0.
        const __mmask16 m0 = _mm512_testn_epi32_mask(s0, notP) | _mm512_testn_epi32_mask(_mm512_maskz_andnot_epi32(0xffff, s0, p), p);
        const __mmask16 m1 = _mm512_testn_epi32_mask(s1, notP) | _mm512_testn_epi32_mask(_mm512_maskz_andnot_epi32(0xffff, s1, p), p);
        const uint32_t mask = static_cast<uint32_t>(m0) | static_cast<uint32_t>(m1) << 16;
        if (mask != 0) {
            return i - 32 + static_cast<uint32_t>(std::bit_width(mask));
        }
    }
    return previousAvx2(words, i, probe);
}

#endif

// Bound sums. Each bound is clamped to [-limit, limit] and weighed by 1 to 16, a weight drawn from
// its entry's index and the sum's factor. Blocks of 2^12 entries are summed in 32 bits, which
// they cannot overflow for a limit below 2^15, and the blocks in 64 bits.
constexpr int32_t sumLimit = (1 << 15) - 1;
constexpr uint32_t sumBlock = 1 << 12;
constexpr uint32_t weightFactors[summarySums] = {0x9e3779b1u, 0x85ebca77u, 0xc2b2ae3du, 0x27d4eb2fu};

inline int32_t sumWeight(uint32_t e, uint32_t k)
{
    return 1 + static_cast<int32_t>((e * weightFactors[k]) >> 28);
}

// Adds the weighted entries from..n-1 to the sums.
void addBounds(const dbm::bound_t* m, uint32_t from, uint32_t n, int32_t limit, BoundSums& sums)
{
    for (uint32_t e = from; e < n; ++e) {
        const int64_t b = std::clamp(m[e], -limit, limit);
        for (uint32_t k = 0; k < summarySums; ++k) {
            sums.value[k] += sumWeight(e, k) * b;
        }
    }
}

BoundSums boundSumsScalar(const dbm::bound_t* m, uint32_t n, int32_t limit)
{
    BoundSums sums = {};
    addBounds(m, 0, n, limit, sums);
    return sums;
}

#ifdef MIRVEK_SCAN_X86

// The weights of the entries of a matrix of n entries for the vector kernel, 16 entries at a time
// and each sum in turn, in the order in which _mm256_packs_epi32 leaves 16 bounds: the first four
// of each half of 8 from the first half, then the first four from the second, and so on.
const int16_t* packedWeights(uint32_t n)
{
    thread_local std::vector<int16_t> table;
    thread_local uint32_t tableEntries = 0;
    if (tableEntries != n) {
        const uint32_t blocks = n / 16;
        table.assign(static_cast<size_t>(blocks) * summarySums * 16, 0);
        for (uint32_t block = 0; block < blocks; ++block) {
            for (uint32_t k = 0; k < summarySums; ++k) {
                for (uint32_t p = 0; p < 16; ++p) {
                    const uint32_t e = 16 * block + (p & 3) + ((p >> 2) & 1) * 8 + (p >> 3) * 4;
                    table[(static_cast<size_t>(block) * summarySums + k) * 16 + p] =
                        static_cast<int16_t>(sumWeight(e, k));
                }
            }
        }
        tableEntries = n;
    }
    return table.data();
}

__attribute__((target("avx2"))) BoundSums boundSumsAvx2(const dbm::bound_t* m, uint32_t n, int32_t limit)
{
    // The clamped bounds fit 16 bits: pairs of them times their weights are summed by one
    // multiply-add into 32-bit lanes.
    const __m256i low = _mm256_set1_epi32(-limit), high = _mm256_set1_epi32(limit);
    const int16_t* weights = packedWeights(n);
    BoundSums sums = {};
    uint32_t e = 0;
    while (e + 16 <= n) {
        const uint32_t blockEnd = std::min(n, e + sumBlock);
        __m256i acc[summarySums];
        for (uint32_t k = 0; k < summarySums; ++k) {
            acc[k] = _mm256_setzero_si256();
        }
        for (; e + 16 <= blockEnd; e += 16) {
            const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + e));
            const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + e + 8));
            const __m256i packed = _mm256_packs_epi32(_mm256_min_epi32(_mm256_max_epi32(b0, low), high),
                                                      _mm256_min_epi32(_mm256_max_epi32(b1, low), high));
            const int16_t* w = weights + static_cast<size_t>(e / 16) * summarySums * 16;
            for (uint32_t k = 0; k < summarySums; ++k) {
                const __m256i weight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 16 * k));
                acc[k] = _mm256_add_epi32(acc[k], _mm256_madd_epi16(packed, weight));
            }
        }
        for (uint32_t k = 0; k < summarySums; ++k) {
            alignas(32) int32_t lanes[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc[k]);
            for (const int32_t lane : lanes) {
                sums.value[k] += lane;
            }
        }
    }
    addBounds(m, e, n, limit, sums);
    return sums;
}

#endif

using sum_t = BoundSums (*)(const dbm::bound_t*, uint32_t, int32_t);

sum_t sumFunction(ScanKernel kernel)
{
#ifdef MIRVEK_SCAN_X86
    if (kernel == ScanKernel::Avx2 || kernel == ScanKernel::Avx512) {
        return &boundSumsAvx2;
    }
#endif
    (void)kernel;
    return &boundSumsScalar;
}

using scan_t = uint32_t (*)(const uint32_t*, uint32_t, uint32_t);

scan_t kernelFunction(ScanKernel kernel)
{
    switch (kernel) {
#ifdef MIRVEK_SCAN_X86
    case ScanKernel::Avx512:
        return &previousAvx512;
    case ScanKernel::Avx2:
        return &previousAvx2;
    case ScanKernel::Sse2:
        return &previousSse2;
#endif
    default:
        return &previousScalar;
    }
}

ScanKernel bestKernel()
{
#ifdef MIRVEK_SCAN_X86
    return __builtin_cpu_supports("avx512f") ? ScanKernel::Avx512
           : __builtin_cpu_supports("avx2")  ? ScanKernel::Avx2
                                             : ScanKernel::Sse2;
#else
    return ScanKernel::Scalar;
#endif
}

struct Dispatch
{
    std::atomic<scan_t> scan;
    std::atomic<sum_t> sum;
    std::atomic<ScanKernel> kernel;
    Dispatch() : scan(kernelFunction(bestKernel())), sum(sumFunction(bestKernel())), kernel(bestKernel()) {}
};

Dispatch& dispatch()
{
    static Dispatch d;
    return d;
}

}  // namespace

uint32_t previousCandidate(const uint32_t* words, uint32_t end, uint32_t probe)
{
    return dispatch().scan.load(std::memory_order_relaxed)(words, end, probe);
}

BoundSums boundSums(const dbm::bound_t* matrix, uint32_t dim, int32_t limit)
{
    return dispatch().sum.load(std::memory_order_relaxed)(matrix, dim * dim, std::clamp(limit, 1, sumLimit));
}

SumScale chooseSumScale(const std::vector<const dbm::bound_t*>& sample, uint32_t dim)
{
    SumScale scale;
    if (sample.empty() || dim > summedClocks + 1) {
        return scale;
    }
    scale.used = true;
    // Clamping at twice the largest finite bound of the sample keeps the finite bounds of zones
    // like it apart from infinity, and their sums small.
    int64_t largest = 0;
    for (const dbm::bound_t* m : sample) {
        for (uint32_t e = 0; e < dim * dim; ++e) {
            if (dbm::isFinite(m[e])) {
                largest = std::max<int64_t>(largest, m[e] < 0 ? -static_cast<int64_t>(m[e]) : m[e]);
            }
        }
    }
    scale.limit = static_cast<int32_t>(std::min<int64_t>(2 * largest + 2, sumLimit));
    int64_t lo[summarySums], hi[summarySums];
    std::fill_n(lo, summarySums, INT64_MAX);
    std::fill_n(hi, summarySums, INT64_MIN);
    for (const dbm::bound_t* m : sample) {
        const BoundSums sums = boundSums(m, dim, scale.limit);
        for (uint32_t k = 0; k < summarySums; ++k) {
            lo[k] = std::min(lo[k], sums.value[k]);
            hi[k] = std::max(hi[k], sums.value[k]);
        }
    }
    // The sample's range takes the middle third of the packed range, or its middle when it is a
    // point.
    for (uint32_t k = 0; k < summarySums; ++k) {
        const int64_t span = hi[k] - lo[k];
        if (span == 0) {
            scale.base[k] = lo[k] - sumMax / 2;
            continue;
        }
        while ((3 * span) >> scale.shift[k] > sumMax) {
            ++scale.shift[k];
        }
        scale.base[k] = lo[k] - span;
    }
    return scale;
}

uint32_t packedSums(const dbm::bound_t* matrix, uint32_t dim, const SumScale& scale)
{
    if (matrix == nullptr || !scale.used) {
        return 0;
    }
    const BoundSums sums = boundSums(matrix, dim, scale.limit);
    uint32_t packed = 0;
    for (uint32_t k = 0; k < summarySums; ++k) {
        const int64_t v = std::clamp<int64_t>((sums.value[k] - scale.base[k]) >> scale.shift[k], 0, sumMax);
        packed |= static_cast<uint32_t>(v) << (sumBits * k);
    }
    return packed;
}

ScanKernel activeScanKernel()
{
    return dispatch().kernel.load(std::memory_order_relaxed);
}

bool scanKernelSupported(ScanKernel kernel)
{
    switch (kernel) {
    case ScanKernel::Scalar:
        return true;
#ifdef MIRVEK_SCAN_X86
    case ScanKernel::Sse2:
        return true;
    case ScanKernel::Avx2:
        return __builtin_cpu_supports("avx2");
    case ScanKernel::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2");
#endif
    default:
        return false;
    }
}

bool selectScanKernel(ScanKernel kernel)
{
    if (!scanKernelSupported(kernel)) {
        return false;
    }
    dispatch().scan.store(kernelFunction(kernel), std::memory_order_relaxed);
    dispatch().sum.store(sumFunction(kernel), std::memory_order_relaxed);
    dispatch().kernel.store(kernel, std::memory_order_relaxed);
    return true;
}

}  // namespace storage
