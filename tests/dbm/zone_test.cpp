// The zone handle: empty markers, sharing, the zero DBM, relations, the cases
// where an operation must not copy, and the points a zone yields.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbm/dbm.h"
#include "dbm/zone.h"
#include "support/hash.h"

namespace {

using namespace dbm;
using Matrix = std::vector<bound_t>;

// The closed matrix of dimension n under the given constraints (non-empty).
Matrix matrixOf(uint32_t n, std::initializer_list<clock_constraint_t> constraints)
{
    // The cast to size_t makes the product 64 bits wide on the usual platforms instead of wrapping
    // in uint32_t.
    Matrix m(size_t(n) * n);
    dbm::init(m.data(), n);
    for (const clock_constraint_t& c : constraints) {
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning
        // void. A contradictory fixture is reported here and the calling test still runs on.
        EXPECT_TRUE(dbm::constrain(m.data(), n, c.i, c.j, c.bound)) << "fixture is empty";
    }
    return m;
}

// Goes through a raw matrix and assignMatrix, so two calls with the same constraints give equal
// zones in separate blocks. The tests on sharing rely on this: they share a block by copying a
// handle, never by building the zone twice.
zone_t zoneWith(uint32_t n, std::initializer_list<clock_constraint_t> constraints)
{
    Matrix m = matrixOf(n, constraints);
    zone_t z(n);
    z.assignMatrix(m.data(), n);
    return z;
}

// x_i <= v, x_i < v, x_i >= v, x_i > v
clock_constraint_t le(uint32_t i, int32_t v) { return {i, 0, boundLE(v)}; }
clock_constraint_t lt(uint32_t i, int32_t v) { return {i, 0, boundLT(v)}; }
// A lower bound is written from the reference clock 0: x_i >= v becomes x_0 - x_i <= -v, so ge(1,
// 3) is {0, 1, boundLE(-3)}. This is why the sign flips while strictness stays as it is.
clock_constraint_t ge(uint32_t i, int32_t v) { return {0, i, boundLE(-v)}; }
clock_constraint_t gt(uint32_t i, int32_t v) { return {0, i, boundLT(-v)}; }

// The expected words of the empty markers follow 2 * dimension + 1: 9 for dimension 4, 7 for
// dimension 3, and 3 for the default handle, which fits dimension 1. The second half follows the
// reference count through copy, move and setEmpty.
TEST(Zone, EmptyMarkerKeepsItsDimensionAndHoldsNoBlock)
{
    zone_t none;
    EXPECT_EQ(none.getWord(), 3u);
    zone_t e(4);
    EXPECT_TRUE(e.isEmpty());
    EXPECT_EQ(e.getWord(), 9u);
    EXPECT_EQ(e.getDimension(), 4u);
    EXPECT_EQ(e.getBlock(), nullptr);

    zone_t z = zoneWith(3, {le(1, 5)});
    zone_t copy = z;
    EXPECT_EQ(copy.getWord(), z.getWord());
    EXPECT_EQ(z.getBlock()->count, 2u);
    // A move takes over the reference instead of adding one, so the count stays at 2. The source
    // is read afterwards on purpose: it must be left as the empty marker of its old dimension, 3.
    zone_t moved = std::move(copy);
    EXPECT_EQ(z.getBlock()->count, 2u);
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_EQ(copy.getDimension(), 3u);
    // setEmpty gives up the reference of this handle, which brings the count from 2 down to the
    // one held by z.
    moved.setEmpty();
    EXPECT_EQ(moved.getWord(), 7u);
    EXPECT_EQ(z.getBlock()->count, 1u);
}

TEST(Zone, Relations)
{
    const zone_t empty2(2), otherEmpty2(2), empty3(3);
    const zone_t small = zoneWith(2, {le(1, 3)}), big = zoneWith(2, {le(1, 5)}), wide3 = zoneWith(3, {});
    const zone_t smallAgain = zoneWith(2, {le(1, 3)}), apart = zoneWith(2, {ge(1, 4)});
    struct Case {
        const char* name;
        // References, so that the "same handle" row really compares one object with itself rather
        // than with a copy.
        const zone_t& a;
        const zone_t& b;
        relation_t expected;
    };
    const Case cases[] = {
        {"two empty zones of one dimension", empty2, otherEmpty2, EQUAL},
        {"empty in non-empty", empty2, small, SUBSET},
        {"non-empty over empty", small, empty2, SUPERSET},
        {"empty zones of different dimensions", empty2, empty3, DIFFERENT},
        {"non-empty zones of different dimensions", small, wide3, DIFFERENT},
        {"same handle", small, small, EQUAL},
        {"equal matrices in two blocks", small, smallAgain, EQUAL},
        {"x<=3 in x<=5", small, big, SUBSET},
        {"x<=5 over x<=3", big, small, SUPERSET},
        {"x<=3 and x>=4", small, apart, DIFFERENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.relation(c.b), c.expected) << c.name;
        // The answer of isSubsetEq is derived from the expected relation, which ties the two
        // methods together: true for SUBSET and EQUAL, false for SUPERSET and DIFFERENT, so also
        // false for empty zones of different dimensions.
        const bool subsetEq = c.expected == SUBSET || c.expected == EQUAL;
        EXPECT_EQ(c.a.isSubsetEq(c.b), subsetEq) << c.name;
    }
}

TEST(Zone, ConstrainLeavesSharedBlockAloneOrEmptiesTheHandle)
{
    const zone_t owner = zoneWith(2, {ge(1, 3), le(1, 8)});

    zone_t z = owner;
    // The zone already has x <= 8, so this bound is equal and the next one, x <= 9, is weaker.
    // Both calls report a non-empty zone, and the unchanged word shows that z still shares the
    // block of owner.
    EXPECT_TRUE(z.constrain(1, 0, boundLE(8)));  // not tighter
    EXPECT_TRUE(z.constrain(1, 0, boundLE(9)));
    EXPECT_EQ(z.getWord(), owner.getWord());

    // A contradiction turns only this handle into the empty marker of its dimension. Its reference
    // is released, so the count of owner falls back to 1 and the matrix of owner is not touched.
    EXPECT_FALSE(z.constrain(1, 0, boundLT(3)));  // x < 3 where x >= 3
    EXPECT_TRUE(z.isEmpty());
    EXPECT_EQ(z.getDimension(), 2u);
    EXPECT_EQ(owner.getBlock()->count, 1u);
}

TEST(Zone, ConstrainAllFindsAContradictionBeforeCopying)
{
    const zone_t owner = zoneWith(3, {ge(1, 3), le(2, 4)});
    // Put a block with a recognisable matrix at the head of the free list of
    // dimension 3: a copy would be taken from there and overwrite it.
    DBMBlock* spare = allocateDBMBlock(3);
    spare->info = 3;
    std::fill(spare->matrix(), spare->matrix() + 9, 12345);
    freeDBMBlock(spare);

    zone_t z = owner;
    // The order matters: y <= 2 tightens y <= 4, and x - y <= 10 tightens an unbounded difference,
    // so code that copied at the first tightening would already have taken a block. The
    // contradiction, x < 3 against x >= 3, comes last.
    const clock_constraint_t constraints[] = {le(2, 2), {1, 2, boundLE(10)}, lt(1, 3)};
    EXPECT_FALSE(z.constrainAll(constraints, 3));
    EXPECT_TRUE(z.isEmpty());
    EXPECT_EQ(z.getDimension(), 3u);
    EXPECT_EQ(owner.getBlock()->count, 1u);

    DBMBlock* head = allocateDBMBlock(3);
    // The same address alone would not prove that no copy was made, since a copy dropped on the
    // contradiction could be back at the head of the list. The pattern in the matrix tells the two
    // apart; index 4 is entry [1][1] of the 3 by 3 matrix.
    EXPECT_EQ(head, spare);
    EXPECT_EQ(head->matrix()[4], 12345) << "a block was copied before the contradiction was found";
    freeDBMBlock(head);
}

TEST(Zone, OperationsThatChangeNothingKeepTheBlockShared)
{
    struct Case {
        const char* name;
        zone_t start;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*op)(zone_t&);
    };
    Case cases[] = {
        {"constrainClock to the value x has", zoneWith(2, {ge(1, 3), le(1, 3)}),
         [](zone_t& z) { EXPECT_TRUE(z.constrainClock(1, 3)); }},
        {"constrainAll with no tightening constraint", zoneWith(3, {le(1, 3), le(2, 4)}),
         [](zone_t& z) {
             // None of these tightens x <= 3, y <= 4: the first is equal, y <= 9 is weaker, and x
             // - y is already at most 3 because y cannot go below 0.
             const clock_constraint_t c[] = {le(1, 3), le(2, 9), {1, 2, boundLE(20)}};
             EXPECT_TRUE(z.constrainAll(c, 3));
         }},
        {"up of a zone without upper bounds", zoneWith(3, {ge(1, 2)}), [](zone_t& z) { z.up(); }},
        {"freeClock of an unconstrained clock", zoneWith(3, {le(2, 4)}), [](zone_t& z) { z.freeClock(1); }},
        {"swapClocks of two equal clocks", zoneWith(3, {{1, 2, boundLE(0)}, {2, 1, boundLE(0)}, le(1, 5)}),
         [](zone_t& z) { z.swapClocks(1, 2); }},
        {"updateClock of a clock with itself", zoneWith(3, {le(1, 5)}), [](zone_t& z) { z.updateClock(2, 2); }},
        {"update by 0 of a clock with itself", zoneWith(3, {le(1, 5)}), [](zone_t& z) { z.update(1, 1, 0); }},
        {"setZero of the zero zone", zoneWith(3, {le(1, 0), le(2, 0)}), [](zone_t& z) { z.setZero(); }},
        {"setInit of the unconstrained zone", zoneWith(3, {}), [](zone_t& z) { z.setInit(); }},
        {"intersection with a larger zone", zoneWith(2, {le(1, 3)}),
         [](zone_t& z) { z.intersectWith(zoneWith(2, {le(1, 4)})); }},
        {"convex union with a smaller zone", zoneWith(2, {le(1, 4)}),
         [](zone_t& z) { z.convexUnionWith(zoneWith(2, {le(1, 3)})); }},
    };
    for (Case& c : cases) {
        // The row keeps one reference and z takes the second. An operation that copied the block
        // would give z another word and drop the count seen through c.start to 1, so the two
        // checks below catch it.
        zone_t z = c.start;
        c.op(z);
        EXPECT_EQ(z.getWord(), c.start.getWord()) << c.name;
        EXPECT_EQ(c.start.getBlock()->count, 2u) << c.name;
    }
}

// Shows that a block released by its last handle is the next one handed out for that dimension.
TEST(Zone, CopiesAreRecycledThroughTheFreeListOfTheirDimension)
{
    const zone_t owner = zoneWith(4, {le(1, 9)});
    zone_t z = owner;
    // x <= 5 tightens x <= 9 on a shared block, so z has to move to a block of its own.
    z.constrain(1, 0, boundLE(5));
    DBMBlock* copy = z.getBlock();
    // Fatal, because if z still sat in the block of owner, the comparison at the end would say
    // nothing about recycling.
    ASSERT_NE(copy, owner.getBlock());
    z = owner;  // the copy goes back to the free list of dimension 4
    // x <= 6 again tightens the shared x <= 9 and needs a copy, which must come from the block
    // just released.
    z.constrain(1, 0, boundLE(6));
    EXPECT_EQ(z.getBlock(), copy);
}

// intersectStep returns true when a shared zone strictly contains the operand, and then leaves the
// handle alone so that the caller can take over the operand itself. It returns false when the
// intersection has been carried out, including when the result is empty.
TEST(Zone, IntersectStepReportsAStrictlyIncludedOperand)
{
    const zone_t big = zoneWith(2, {le(1, 5)});
    const zone_t small = zoneWith(2, {le(1, 3)});
    zone_t z = big;
    EXPECT_TRUE(z.intersectStep(small.getMatrix(), 2));
    EXPECT_EQ(z.getWord(), big.getWord());

    z.intersectWith(small);  // the result is the other zone itself: share its block
    EXPECT_EQ(z.getWord(), small.getWord());
    // z has left the block of big for that of small, so big is again the only holder of its own.
    EXPECT_EQ(big.getBlock()->count, 1u);

    zone_t alone = zoneWith(2, {le(1, 5)});
    EXPECT_FALSE(alone.intersectStep(small.getMatrix(), 2));  // a block held alone is intersected in place
    EXPECT_TRUE(alone.equals(small));

    // x >= 7 and x <= 3 have no common point: the shared handle becomes empty while apart keeps
    // its block, now held alone.
    zone_t apart = zoneWith(2, {ge(1, 7)});
    zone_t shared = apart;
    EXPECT_FALSE(shared.intersectStep(small.getMatrix(), 2));
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_EQ(apart.getBlock()->count, 1u);
}

// The empty zone is the neutral element of the union. An empty left side takes over the block of
// the other handle, and an empty right side leaves the word as it was.
TEST(Zone, ConvexUnionWithEmptyZones)
{
    const zone_t other = zoneWith(2, {le(1, 3)});
    zone_t empty(2);
    empty.convexUnionWith(other);
    EXPECT_EQ(empty.getWord(), other.getWord());

    zone_t z = zoneWith(2, {le(1, 5)});
    const uintptr_t before = z.getWord();
    z.convexUnionWith(zone_t(2));
    EXPECT_EQ(z.getWord(), before);

    // A bare matrix has no handle whose block could be shared, so the result must equal other but
    // live in a different block.
    zone_t fromMatrix(2);
    fromMatrix.convexUnionMatrix(other.getMatrix());
    EXPECT_TRUE(fromMatrix.equals(other));
    EXPECT_NE(fromMatrix.getWord(), other.getWord());
}

TEST(Zone, DimensionOneZonesShareTheZeroDBM)
{
    const zone_t& zero = zeroDBM();
    // The zero DBM is shared beyond this test, so the counts below are compared with this starting
    // value and not with fixed numbers.
    const uint32_t count = zero.getBlock()->count;

    zone_t a(1);
    a.setZero();
    EXPECT_EQ(a.getWord(), zero.getWord());
    zone_t b(1);
    b.setInit();
    EXPECT_EQ(b.getWord(), zero.getWord());
    EXPECT_EQ(zero.getBlock()->count, count + 2);

    zone_t c = zoneWith(3, {le(1, 4)});
    // Bit i of a mask stands for clock i: 0x7 is the clocks 0, 1 and 2, and 0x1 keeps the
    // reference clock alone. The result has dimension 1, so c must end up on the shared zero
    // block.
    const uint32_t src[] = {0x7}, dst[] = {0x1};
    uint32_t table[3] = {99, 99, 99};
    c.resize(src, dst, 1, table);
    EXPECT_EQ(c.getWord(), zero.getWord());
    EXPECT_EQ(table[0], 0u);

    zone_t d = zoneWith(3, {le(1, 4)});
    const int32_t byTable[] = {0};
    d.resizeByTable(byTable, 1);
    EXPECT_EQ(d.getWord(), zero.getWord());
    // The handles a, b, c and d are all still alive here, and each holds one reference.
    EXPECT_EQ(zero.getBlock()->count, count + 4);
}

TEST(Zone, ResizeKeepsMutualBoundsAndAddsFreeClocks)
{
    // Clocks {0, 1, 2} to {0, 2, 3}: old clock 2 becomes clock 1, clock 3 is new.
    zone_t z = zoneWith(3, {le(1, 4), ge(2, 2), le(2, 6)});
    // 0xd is 1101 in binary, the clocks 0, 2 and 3. The table receives the new index of a kept or
    // added clock under its old number: 0 to 0, 2 to 1 and 3 to 2.
    const uint32_t src[] = {0x7}, dst[] = {0xd};
    uint32_t table[4] = {99, 99, 99, 99};
    z.resize(src, dst, 1, table);
    // equalsMatrix is given no dimension, so the size has to be right before the matrices are
    // compared.
    ASSERT_EQ(z.getDimension(), 3u);
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[2], 1u);
    EXPECT_EQ(table[3], 2u);
    // The bound x <= 4 goes with the removed clock 1, the range 2 to 6 moves with old clock 2 to
    // index 1, and the added clock 2 has no bound beyond being non-negative.
    EXPECT_TRUE(z.equalsMatrix(matrixOf(3, {ge(1, 2), le(1, 6)}).data()));

    zone_t same = zoneWith(3, {le(1, 4)});
    const uintptr_t before = same.getWord();
    same.resize(src, src, 1, table);  // equal clock sets: nothing
    EXPECT_EQ(same.getWord(), before);

    zone_t empty(3);
    // An empty zone has no bounds to carry over and stays an empty marker; its dimension is that
    // of the target set, which has three clocks.
    empty.resize(src, dst, 1, table);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.getDimension(), 3u);
}

TEST(Zone, InitAboveBounds)
{
    const int32_t m[] = {0, MINUS_INF_VALUE, 3, -2};
    // Starts as the default handle, so initAboveBounds has to set the dimension as well as the
    // bounds.
    zone_t z;
    z.initAboveBounds(m, 4);
    ASSERT_EQ(z.getDimension(), 4u);
    // x_1 >= 0 (never compared), x_2 > 3, x_3 > -2 is just x_3 >= 0; no upper bounds.
    EXPECT_TRUE(z.equalsMatrix(matrixOf(4, {gt(2, 3)}).data()));
}

TEST(Zone, MakeWritableOrNewGivesTheEmptyZoneAFreshBlock)
{
    zone_t z(3);
    // The returned matrix is filled with init before the handle is examined, since the test
    // assumes nothing about its contents. The new block belongs to z alone and is not interned, so
    // writing through the pointer affects no other handle.
    bound_t* m = z.makeWritableOrNew();
    dbm::init(m, 3);
    ASSERT_FALSE(z.isEmpty());
    EXPECT_EQ(z.getDimension(), 3u);
    EXPECT_EQ(z.getBlock()->count, 1u);
    EXPECT_FALSE(z.getBlock()->isInterned());
}

TEST(Zone, ZeroOtherClocks)
{
    // Clock x (1) kept, y (2) set to 0: x - y <= 1 becomes x <= 1.
    zone_t z = zoneWith(3, {le(2, 5), {1, 2, boundLE(1)}});
    EXPECT_TRUE(z.zeroOtherClocks(1));
    EXPECT_TRUE(z.equalsMatrix(matrixOf(3, {le(1, 1), le(2, 0)}).data()));

    // y >= 2 cannot become 0: the handle is left as the empty marker, not as a
    // block carrying an empty matrix.
    zone_t owner = zoneWith(3, {ge(2, 2)});
    zone_t w = owner;
    EXPECT_FALSE(w.zeroOtherClocks(1));
    EXPECT_TRUE(w.isEmpty());
    EXPECT_EQ(w.getDimension(), 3u);
    EXPECT_EQ(owner.getBlock()->count, 1u);
}

// Fixes the answers of an empty handle, which has no matrix to read. It is a strict subset of a
// non-empty zone of its dimension, but a different dimension gives DIFFERENT even here.
TEST(Zone, TestsOnEmptyZones)
{
    const zone_t e(3);
    const Matrix init = matrixOf(3, {});
    const double origin[] = {0, 0, 0};
    const int32_t intOrigin[] = {0, 0, 0};
    EXPECT_FALSE(e.containsPoint(origin));
    EXPECT_FALSE(e.containsIntPoint(intOrigin));
    EXPECT_FALSE(e.equalsMatrix(init.data()));
    EXPECT_EQ(e.relationMatrix(init.data(), 3), SUBSET);
    EXPECT_EQ(e.relationMatrix(init.data(), 2), DIFFERENT);
    EXPECT_TRUE(e.isStrictSubsetOfMatrix(init.data()));
    EXPECT_FALSE(e.isStrictSupersetOfMatrix(init.data()));
    EXPECT_FALSE(e.intersectsMatrix(init.data()));
    EXPECT_FALSE(e.hasZero());
    EXPECT_FALSE(e.hasNoFixedClock());
    // A maximum over no bounds, hence the lowest value.
    EXPECT_EQ(e.maxBoundGap(1), MINUS_INF_VALUE);
    // The sevens show how far copyTo writes: for an empty zone entry 0 becomes -1 and entry 1
    // keeps its 7.
    bound_t out[9] = {7, 7};
    e.copyTo(out);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], 7);
}

TEST(Zone, BoundQueries)
{
    const zone_t fixed = zoneWith(3, {ge(1, 2), le(1, 2), le(2, 9)});
    EXPECT_FALSE(fixed.hasNoFixedClock());
    EXPECT_TRUE(zoneWith(3, {ge(1, 2), le(1, 3)}).hasNoFixedClock());
    // The comparison is strict: the zone has y <= 9, which is looser than y <= 8 but not looser
    // than the equal bound y <= 9 tried next.
    EXPECT_TRUE(fixed.hasLooserBound(2, 0, boundLE(8)));
    EXPECT_FALSE(fixed.hasLooserBound(2, 0, boundLE(9)));
    // Gap of clock 2: max over clocks with an upper bound of (upper - [i][2]).
    // x = 2, 0 <= y <= 9: i = 1 gives 2 - (x - y <= 2) = 0; i = 2 gives 9 - 0 = 9.
    EXPECT_EQ(fixed.maxBoundGap(2), 9);
    // Without an upper bound on the clock the gap is unlimited.
    EXPECT_EQ(zoneWith(2, {}).maxBoundGap(1), INF_VALUE);
}

// In these rows the expected value is the smallest integer in the zone, such as 2 for 1 < x <= 2
// and 4 for x > 3. Only 1 < x < 2 holds no integer, and there the midpoint 1.5 is taken. All of
// these values are exact in binary, so plain equality is sound.
TEST(ZoneValuation, PicksPointsPreferringIntegers)
{
    struct Case {
        const char* name;
        zone_t zone;
        double expected;
    };
    const Case cases[] = {
        {"1 < x <= 2", zoneWith(2, {gt(1, 1), le(1, 2)}), 2.0},
        {"1 < x < 2", zoneWith(2, {gt(1, 1), lt(1, 2)}), 1.5},
        {"x >= 3", zoneWith(2, {ge(1, 3)}), 3.0},
        {"x <= 4", zoneWith(2, {le(1, 4)}), 0.0},
        {"x > 3", zoneWith(2, {gt(1, 3)}), 4.0},
    };
    for (const Case& c : cases) {
        valuation_t v;
        c.zone.getValuation(v);
        ASSERT_EQ(v.size(), 2u) << c.name;
        EXPECT_EQ(v[0], 0.0) << c.name;
        EXPECT_EQ(v[1], c.expected) << c.name;
    }
}

TEST(ZoneValuation, FixedClocksNarrowTheChoice)
{
    // y - x == 1 with x fixed by the caller at 0.5: y can only be 1.5.
    const zone_t z = zoneWith(3, {{2, 1, boundLE(1)}, {1, 2, boundLE(-1)}});
    double s[3] = {0, 0.5, 0};
    // A 1 marks a clock still to be chosen and a 0 one the caller has fixed. pickPoint must leave
    // fixed values as they are and clears the flag of a clock once it has chosen its value, as the
    // last check shows for y.
    uint8_t free[3] = {1, 0, 1};
    EXPECT_TRUE(z.pickPoint(s, free));
    EXPECT_EQ(s[1], 0.5);
    EXPECT_EQ(s[2], 1.5);
    EXPECT_EQ(free[2], 0);
}

// The two ways to ask for a point fail differently on an empty zone: getValuation throws, while
// pickPoint returns false.
TEST(ZoneValuation, EmptyZoneHasNoValuation)
{
    valuation_t v;
    try {
        zone_t(3).getValuation(v);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "No clock valuation for empty DBMs");
    }
    double s[2] = {0, 0};
    uint8_t free[2] = {1, 1};
    EXPECT_FALSE(zone_t(2).pickPoint(s, free));
}

// The zone itself is not empty; the failure comes from the value fixed by the caller. The message
// must therefore differ from the one for empty zones.
TEST(ZoneValuation, FailedPickNamesTheValuation)
{
    const zone_t z = zoneWith(3, {le(1, 5), {2, 1, boundLE(1)}, {1, 2, boundLE(-1)}});
    valuation_t v(3);
    v[1] = 7.0;  // x fixed at 7, outside x <= 5
    uint8_t free[3] = {1, 0, 1};
    try {
        z.getValuation(v, free);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Clock valuation");
    }
}

TEST(ZoneDelay, DelayToEnter)
{
    const double inf = std::numeric_limits<double>::infinity();
    // x > 2 has no smallest delay, so the delay reported lies just past 2. The expectation uses
    // the same helper and step, which allows an exact comparison, while exact carries the limit 2
    // itself and strict says that it is not attained.
    const double justAbove2 = base::strictlyAbove(2.0, 2e-6);
    // Bit 2 is set, so clock 2, y, does not advance with time.
    const uint32_t yStopped[] = {0x4};
    struct Case {
        const char* name;
        zone_t zone;
        std::vector<double> point;
        const uint32_t* stopped;
        bool found;
        double delay, exact;
        bool strict;
    };
    // With y stopped at 0, x >= 2 and y <= 1 hold after 2 units; a running y would have passed 1
    // by then. With y stopped at 3, x - y >= 1 needs x = 4. When the zone cannot be reached, the
    // result is false with both delays infinite and strict set.
    const Case cases[] = {
        {"reaches x >= 2", zoneWith(2, {ge(1, 2), le(1, 5)}), {0, 0}, nullptr, true, 2, 2, false},
        {"reaches x > 2 just inside", zoneWith(2, {gt(1, 2), le(1, 5)}), {0, 0}, nullptr, true, justAbove2, 2, true},
        {"already inside", zoneWith(2, {ge(1, 2), le(1, 5)}), {0, 3}, nullptr, true, 0, 0, false},
        {"already beyond", zoneWith(2, {le(1, 1)}), {0, 3}, nullptr, false, inf, inf, true},
        {"the later lower bound decides", zoneWith(3, {ge(1, 2), ge(2, 4)}), {0, 0, 0}, nullptr, true, 4, 4, false},
        {"a stopped clock stays", zoneWith(3, {ge(1, 2), le(2, 1)}), {0, 0, 0}, yStopped, true, 2, 2, false},
        {"a stopped clock below its bound never enters", zoneWith(3, {ge(2, 1)}), {0, 0, 0}, yStopped, false, inf, inf,
         true},
        {"x - y >= 1 with y stopped at 3", zoneWith(3, {{2, 1, boundLE(-1)}}), {0, 0, 3}, yStopped, true, 4, 4, false},
        {"empty zone", zone_t(2), {0, 0}, nullptr, false, inf, inf, true},
    };
    for (const Case& c : cases) {
        // No row expects -1, so an output that was left unwritten shows up as a mismatch.
        double delay = -1, exact = -1;
        bool strict = false;
        EXPECT_EQ(c.zone.delayToEnter(c.point.data(), uint32_t(c.point.size()), &delay, &exact, &strict, c.stopped),
                  c.found)
            << c.name;
        EXPECT_EQ(delay, c.delay) << c.name;
        EXPECT_EQ(exact, c.exact) << c.name;
        EXPECT_EQ(strict, c.strict) << c.name;
    }
}

TEST(ZoneDelay, MaxDelayAndMaxPastDelay)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        zone_t zone;
        std::vector<double> point;
        const uint32_t* stopped;
        bool ok;
        double delay;
        bool strict;
    };
    const uint32_t xStopped[] = {0x2};
    // The tightest upper bound among the running clocks decides: x from 1 to 5 leaves 4 and y from
    // 2 to 4 leaves 2, so the delay is 2. Stopping the only bounded clock removes the limit, and a
    // point outside the zone is refused.
    const Case cases[] = {
        {"x <= 5 from 2", zoneWith(2, {le(1, 5)}), {0, 2}, nullptr, true, 3, false},
        {"x < 5 from 2", zoneWith(2, {lt(1, 5)}), {0, 2}, nullptr, true, base::strictlyBelow(3.0, 2e-6), true},
        {"the nearer upper bound", zoneWith(3, {le(1, 5), le(2, 4)}), {0, 1, 2}, nullptr, true, 2, false},
        {"a stopped clock has no limit", zoneWith(2, {le(1, 5)}), {0, 2}, xStopped, true, inf, false},
        {"beyond the upper bound", zoneWith(2, {le(1, 5)}), {0, 6}, nullptr, false, -1, false},
        {"empty zone", zone_t(2), {0, 0}, nullptr, false, -1, false},
    };
    for (const Case& c : cases) {
        double delay = -1, exact = -1;
        bool strict = false;
        EXPECT_EQ(c.zone.maxDelay(c.point.data(), uint32_t(c.point.size()), &delay, &exact, &strict, c.stopped), c.ok)
            << c.name;
        // On failure the return value alone is checked.
        if (!c.ok) continue;
        EXPECT_EQ(delay, c.delay) << c.name;
        EXPECT_EQ(strict, c.strict) << c.name;
    }

    struct PastCase {
        const char* name;
        zone_t zone;
        std::vector<double> point;
        // Upper limit on the result: from x = 5 back to x >= 2 would allow 3, but a cap of 1 gives
        // 1. With no clock at all the cap itself is the answer.
        double cap;
        bool ok;
        double delay;
    };
    // Clocks cannot run back below 0, so an unconstrained clock limits the delay too: with x = 5
    // over x >= 2 and y = 1, x allows 3 but y allows 1.
    const PastCase past[] = {
        {"back to x >= 2", zoneWith(2, {ge(1, 2)}), {0, 5}, 100, true, 3},
        {"back to just inside x > 2", zoneWith(2, {gt(1, 2)}), {0, 5}, 100, true, base::strictlyBelow(3.0, 2e-6)},
        {"capped", zoneWith(2, {ge(1, 2)}), {0, 5}, 1, true, 1},
        {"the clock nearest its bound limits", zoneWith(3, {ge(1, 2)}), {0, 5, 1}, 100, true, 1},
        {"no clock", zoneWith(1, {}), {0}, 7, true, 7},
        {"on the lower bound", zoneWith(2, {ge(1, 2)}), {0, 2}, 100, false, 0},
        {"empty zone", zone_t(2), {0, 0}, 100, false, inf},
    };
    for (const PastCase& c : past) {
        double delay = -1;
        EXPECT_EQ(c.zone.maxPastDelay(c.point.data(), uint32_t(c.point.size()), &delay, c.cap), c.ok) << c.name;
        // Unlike the loop above, this one checks the delay on failure too: 0 when the point is
        // already on its lower bound, infinity when the zone is empty.
        EXPECT_EQ(delay, c.delay) << c.name;
    }
}

}  // namespace
