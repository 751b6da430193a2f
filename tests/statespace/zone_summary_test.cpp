#include "statespace/zone_summary.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbm/dbm.h"

using namespace storage;

namespace {

using Matrix = std::vector<dbm::bound_t>;

uint32_t summaryTestSeed()
{
    const char* env = std::getenv("MIRVEK_TEST_SEED");
    return env ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10)) : 20261211u;
}

// A random closed zone of many clocks: clocks bounded above and below and a few differences
// bounded, with constants up to 40, so that most pairs of zones are unrelated and some include
// one another.
Matrix randomSummaryZone(std::mt19937& rng, uint32_t dim, int32_t scale = 1)
{
    Matrix m(dim * dim);
    dbm::init(m.data(), dim);
    std::uniform_int_distribution<uint32_t> clock(0, dim - 1);
    std::uniform_int_distribution<int32_t> value(0, 40 * scale);
    const int steps = static_cast<int>(dim / 2 + rng() % dim);
    for (int s = 0; s < steps; ++s) {
        Matrix next = m;
        const uint32_t i = clock(rng), j = clock(rng);
        if (i == j) continue;
        const int32_t v = i == 0 ? -value(rng) / 4 : value(rng);
        if (dbm::constrain(next.data(), dim, i, j, rng() % 3 == 0 ? dbm::boundLT(v) : dbm::boundLE(v))) {
            m = next;
        }
    }
    return m;
}

bool summaryIncludes(const Matrix& outer, const Matrix& inner, uint32_t dim)
{
    const dbm::relation_t r = dbm::relation(inner.data(), dim, outer.data());
    return r == dbm::SUBSET || r == dbm::EQUAL;
}

// A few zones derived from `zones` that lie inside them: each constrained once more.
std::vector<Matrix> withInnerZones(std::mt19937& rng, std::vector<Matrix> zones, uint32_t dim)
{
    const size_t n = zones.size();
    for (size_t k = 0; k < n; k += 3) {
        Matrix inner = zones[k];
        const uint32_t i = 1 + static_cast<uint32_t>(rng() % (dim - 1));
        if (dbm::constrain(inner.data(), dim, i, 0, dbm::boundLE(static_cast<int32_t>(rng() % 30)))) {
            zones.push_back(inner);
        }
        zones.push_back(zones[k]);  // an equal zone: equal words
    }
    return zones;
}

}  // namespace

// The words of the chosen tests never tell apart a zone and a zone that includes it, whatever
// the sample they were chosen from; and with many clocks they tell apart most unrelated zones,
// where the fixed order bits would not.
TEST(ZoneSummary, ChosenTestsKeepInclusionsAndSplitUnrelatedZones)
{
    const uint32_t seed = summaryTestSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (uint32_t dim : {2u, 4u, 9u, 20u, 39u}) {
        SCOPED_TRACE("dimension " + std::to_string(dim));
        std::vector<Matrix> zones;
        for (int i = 0; i < 60; ++i) {
            zones.push_back(randomSummaryZone(rng, dim));
        }
        zones = withInnerZones(rng, zones, dim);
        for (uint32_t sampleSize : {2u, 8u, 40u}) {
            std::vector<const dbm::bound_t*> sample;
            for (uint32_t k = 0; k < sampleSize && k < zones.size(); ++k) {
                sample.push_back(zones[(k * 7) % zones.size()].data());
            }
            BoundTest tests[summaryTests];
            const uint32_t count = chooseTests(sample, dim, tests);
            ASSERT_LE(count, summaryTests);
            BoundTest again[summaryTests];
            ASSERT_EQ(chooseTests(sample, dim, again), count) << "the same sample, the same tests";
            for (uint32_t k = 0; k < count; ++k) {
                EXPECT_EQ(tests[k].entry, again[k].entry);
                EXPECT_EQ(tests[k].threshold, again[k].threshold);
                EXPECT_NE(tests[k].entry / dim, tests[k].entry % dim) << "never a diagonal bound";
            }
            size_t unrelated = 0, toldApart = 0, inclusions = 0;
            for (const Matrix& a : zones) {
                const uint32_t wa = testBits(a.data(), tests, count);
                for (const Matrix& b : zones) {
                    const uint32_t wb = testBits(b.data(), tests, count);
                    if (summaryIncludes(b, a, dim)) {
                        ++inclusions;
                        // a inside b: a's word has every bit of b's.
                        ASSERT_NE(wordRelations(wb, wa) & 1u, 0u);
                        ASSERT_NE(wordRelations(wa, wb) & 2u, 0u);
                    } else if (!summaryIncludes(a, b, dim)) {
                        ++unrelated;
                        toldApart += wordRelations(wb, wa) == 0 ? 1 : 0;
                    }
                }
            }
            EXPECT_GT(inclusions, zones.size());
            if (dim >= 20 && sampleSize >= 8) {
                // The more zones the tests were chosen from, the more they split.
                EXPECT_GT(toldApart, sampleSize > 8 ? unrelated * 3 / 4 : unrelated / 3) << "sample of " << sampleSize;
            }
        }
    }
}

// Tests are kept in 16 bits: bounds far beyond them still give words that keep every inclusion,
// and a matrix whose only varying bounds lie past its first 65,536 entries gives no test.
TEST(ZoneSummary, TestsOfLargeBoundsAndLargeMatrices)
{
    std::mt19937 rng(summaryTestSeed());
    const uint32_t dim = 9;
    std::vector<Matrix> zones;
    for (int i = 0; i < 40; ++i) {
        zones.push_back(randomSummaryZone(rng, dim, 3000));  // constants up to 120,000
    }
    zones = withInnerZones(rng, zones, dim);
    std::vector<const dbm::bound_t*> sample;
    for (const Matrix& z : zones) {
        sample.push_back(z.data());
    }
    BoundTest tests[summaryTests];
    const uint32_t count = chooseTests(sample, dim, tests);
    EXPECT_GT(count, 0u);
    for (const Matrix& a : zones) {
        for (const Matrix& b : zones) {
            if (summaryIncludes(b, a, dim)) {
                const uint32_t wa = testBits(a.data(), tests, count), wb = testBits(b.data(), tests, count);
                ASSERT_EQ(wb & ~wa, 0u) << "a zone inside another passes every test the other passes";
            }
        }
    }

    // 258 clocks: the upper bounds of the last clock (row 257) lie past entry 65,536.
    const uint32_t wide = 258;
    std::vector<Matrix> far;
    for (int32_t c : {3, 5, 9}) {
        Matrix m(size_t{wide} * wide);
        dbm::init(m.data(), wide);
        ASSERT_TRUE(dbm::constrain(m.data(), wide, wide - 1, 0, dbm::boundLE(c)));
        far.push_back(std::move(m));
    }
    EXPECT_EQ(chooseTests({far[0].data(), far[1].data(), far[2].data()}, wide, tests), 0u);
}

// A sample whose zones are all alike, or of one zone, gives no test: every word is 0 and every
// pair of zones stays a candidate.
TEST(ZoneSummary, AlikeZonesGiveNoTest)
{
    const uint32_t dim = 5;
    Matrix m(dim * dim);
    dbm::init(m.data(), dim);
    BoundTest tests[summaryTests];
    EXPECT_EQ(chooseTests({m.data(), m.data(), m.data()}, dim, tests), 0u);
    EXPECT_EQ(chooseTests({m.data()}, dim, tests), 0u);
    EXPECT_EQ(testBits(m.data(), tests, 0), 0u);
    EXPECT_EQ(wordRelations(0, 0), 3u);
}

// Every kernel the machine runs finds the same candidates as a plain loop, for every end of the
// scan: words that tie with the probe, words above and below it, unrelated words, and runs long
// and short enough to leave the vector loops a remainder.
TEST(ZoneSummary, ScanKernelsAgreeWithAPlainLoop)
{
    const uint32_t seed = summaryTestSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const ScanKernel initial = activeScanKernel();
    EXPECT_TRUE(scanKernelSupported(ScanKernel::Scalar));
#if defined(__x86_64__)
    EXPECT_TRUE(scanKernelSupported(ScanKernel::Sse2));
    EXPECT_NE(initial, ScanKernel::Scalar);
#endif
    int ran = 0;
    for (ScanKernel kernel : {ScanKernel::Scalar, ScanKernel::Sse2, ScanKernel::Avx2, ScanKernel::Avx512}) {
        if (!selectScanKernel(kernel)) {
            continue;
        }
        ++ran;
        SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)));
        EXPECT_EQ(activeScanKernel(), kernel);
        for (uint32_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 65u, 100u}) {
            for (int round = 0; round < 20; ++round) {
                const uint32_t probe = static_cast<uint32_t>(rng());
                std::vector<uint32_t> words(length);
                for (uint32_t& w : words) {
                    switch (rng() % 5) {
                    case 0: w = probe; break;                                      // equal
                    case 1: w = probe & static_cast<uint32_t>(rng()); break;       // around it
                    case 2: w = probe | static_cast<uint32_t>(rng()); break;       // inside it
                    default: w = static_cast<uint32_t>(rng()); break;              // mostly unrelated
                    }
                    if (round % 4 == 0 && rng() % 8 != 0) {
                        w = (probe ^ 0x1u) | 0x2u;  // long runs of unrelated words
                    }
                }
                for (uint32_t end = 0; end <= length; ++end) {
                    uint32_t expected = 0;
                    for (uint32_t i = end; i > 0; --i) {
                        if (wordRelations(words[i - 1], probe) != 0) {
                            expected = i;
                            break;
                        }
                    }
                    ASSERT_EQ(previousCandidate(words.data(), end, probe), expected)
                        << "length " << length << " end " << end;
                }
            }
        }
    }
    EXPECT_GE(ran, 1);
    EXPECT_TRUE(selectScanKernel(initial));
}

namespace {

// The zone with clocks 1..dim-1 renamed by a random permutation.
Matrix permuted(std::mt19937& rng, const Matrix& m, uint32_t dim)
{
    std::vector<uint32_t> to(dim);
    for (uint32_t i = 0; i < dim; ++i) {
        to[i] = i;
    }
    std::shuffle(to.begin() + 1, to.end(), rng);
    Matrix p(dim * dim);
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            p[to[i] * dim + to[j]] = m[i * dim + j];
        }
    }
    return p;
}

}  // namespace

// Packed sums never exclude an inclusion, whatever zones the scale was chosen from (zones beyond
// its range saturate); and they tell apart most zones that differ by a permutation of clocks,
// which words with the same tests mostly do not.
TEST(ZoneSummary, PackedSumsKeepInclusionsAndSplitPermutedZones)
{
    const uint32_t seed = summaryTestSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (uint32_t dim : {2u, 6u, 10u, summedClocks + 1}) {
        SCOPED_TRACE("dimension " + std::to_string(dim));
        std::vector<Matrix> zones;
        for (int i = 0; i < 40; ++i) {
            zones.push_back(randomSummaryZone(rng, dim));
            zones.push_back(permuted(rng, zones.back(), dim));
        }
        zones = withInnerZones(rng, zones, dim);
        Matrix wide(dim * dim);  // far beyond the sample: bounds of 10^6
        dbm::init(wide.data(), dim);
        for (uint32_t i = 1; i < dim; ++i) {
            dbm::constrain(wide.data(), dim, i, 0, dbm::boundLE(1000000));
        }
        zones.push_back(wide);
        for (uint32_t sampleSize : {1u, 5u, 32u}) {
            std::vector<const dbm::bound_t*> sample;
            for (uint32_t k = 0; k < sampleSize; ++k) {
                sample.push_back(zones[(k * 5) % 40].data());
            }
            const SumScale scale = chooseSumScale(sample, dim);
            EXPECT_EQ(packedSums(nullptr, dim, scale), 0u) << "the empty zone has the least sums";
            size_t permutedPairs = 0, toldApart = 0;
            for (size_t a = 0; a < zones.size(); ++a) {
                const uint32_t sa = packedSums(zones[a].data(), dim, scale);
                for (size_t b = 0; b < zones.size(); ++b) {
                    const uint32_t sb = packedSums(zones[b].data(), dim, scale);
                    if (summaryIncludes(zones[b], zones[a], dim)) {
                        ASSERT_TRUE(sumsAtMost(sa, sb)) << "zone " << a << " lies in zone " << b;
                    }
                }
                if (a < 80 && a % 2 == 1 && dim > 2 && zones[a] != zones[a - 1] && sampleSize > 1) {
                    ++permutedPairs;
                    const uint32_t sb = packedSums(zones[a - 1].data(), dim, scale);
                    toldApart += sumsAtMost(sa, sb) && sumsAtMost(sb, sa) ? 0 : 1;
                }
            }
            EXPECT_GE(toldApart * 10, permutedPairs * 8) << "sample of " << sampleSize;
        }
    }
}

// Packed sums compare field by field: every sum of the first at most the same sum of the second,
// at the ends of the field's range too.
TEST(ZoneSummary, PackedSumsCompareFieldByField)
{
    std::mt19937 rng(summaryTestSeed());
    const uint32_t edges[] = {0u, 1u, sumMax - 1, sumMax};
    auto field = [&]() { return rng() % 2 ? edges[rng() % 4] : rng() & sumMax; };
    for (int round = 0; round < 20000; ++round) {
        uint32_t a = 0, b = 0;
        bool expected = true;
        for (uint32_t k = 0; k < summarySums; ++k) {
            const uint32_t x = field();
            const uint32_t y = rng() % 4 == 0 ? x : field();
            a |= x << (sumBits * k);
            b |= y << (sumBits * k);
            expected &= x <= y;
        }
        ASSERT_EQ(sumsAtMost(a, b), expected) << std::hex << a << " " << b;
    }
}

// Beyond summedClocks clocks the sums are not used: every zone packs to the same value.
TEST(ZoneSummary, SumsAreNotUsedWithManyClocks)
{
    std::mt19937 rng(summaryTestSeed());
    const uint32_t dim = summedClocks + 2;
    const Matrix a = randomSummaryZone(rng, dim), b = randomSummaryZone(rng, dim);
    const SumScale scale = chooseSumScale({a.data(), b.data()}, dim);
    EXPECT_FALSE(scale.used);
    EXPECT_EQ(packedSums(a.data(), dim, scale), 0u);
    EXPECT_EQ(packedSums(b.data(), dim, scale), 0u);
}

// Every kernel sums alike, on dimensions that leave the vector loop a remainder or take more than
// one block, with bounds at and beyond the clamping limit and infinity.
TEST(ZoneSummary, SumKernelsAgree)
{
    const uint32_t seed = summaryTestSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const ScanKernel initial = activeScanKernel();
    std::vector<std::vector<BoundSums>> results;
    std::vector<std::pair<Matrix, uint32_t>> inputs;
    for (uint32_t dim : {1u, 3u, 9u, 65u, 70u}) {
        Matrix m(dim * dim);
        for (dbm::bound_t& b : m) {
            switch (rng() % 4) {
            case 0: b = dbm::BOUND_INFINITY; break;
            case 1: b = static_cast<dbm::bound_t>(rng() % 200000) - 100000; break;
            default: b = static_cast<dbm::bound_t>(rng() % 80) - 40; break;
            }
        }
        inputs.emplace_back(m, dim);
    }
    for (ScanKernel kernel : {ScanKernel::Scalar, ScanKernel::Sse2, ScanKernel::Avx2, ScanKernel::Avx512}) {
        if (!selectScanKernel(kernel)) {
            continue;
        }
        std::vector<BoundSums> sums;
        for (const auto& [m, dim] : inputs) {
            for (int32_t limit : {1, 50, 1 << 15}) {
                sums.push_back(boundSums(m.data(), dim, limit));
            }
        }
        results.push_back(sums);
    }
    ASSERT_GE(results.size(), 1u);
    for (size_t r = 1; r < results.size(); ++r) {
        for (size_t i = 0; i < results[0].size(); ++i) {
            for (uint32_t k = 0; k < summarySums; ++k) {
                EXPECT_EQ(results[r][i].value[k], results[0][i].value[k]) << "kernel set " << r << " input " << i;
            }
        }
    }
    EXPECT_TRUE(selectScanKernel(initial));
}
