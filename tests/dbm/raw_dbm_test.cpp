// Hand-picked cases of the raw matrix operations: bound arithmetic, emptiness,
// the boundary cases of the operations and the exact entries they write.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dbm/bound.h"
#include "dbm/dbm.h"

#include "raw_bounds.h"

namespace {

using namespace dbm;
using Matrix = std::vector<bound_t>;

using dbm_test::INF;
using dbm_test::LE;
using dbm_test::LT;

// Starts from the unconstrained zone: row 0 holds <= 0, so that each clock is at least 0, the
// diagonal holds <= 0 and the rest is infinite. That matrix is closed already, so a test can hand
// it straight to the constraining operations.
Matrix initMatrix(uint32_t dim)
{
    Matrix m(dim * dim);
    init(m.data(), dim);
    return m;
}

// The zone of one clock with lo <= x <= hi.
Matrix rawInterval(int32_t lo, int32_t hi) { return {LE(0), LE(-lo), LE(hi), LE(0)}; }

TEST(RawBound, EncodingAndArithmetic)
{
    struct Case {
        const char* name;
        // The rows mix two kinds of number in these fields: encoded bounds, such as -5 for <= -3,
        // and decoded values, such as the -3 that boundValue gives back for the same bound.
        bound_t got, want;
    } cases[] = {
        {"<=3 is 7", LE(3), 7},
        {"<2 is 4", LT(2), 4},
        {"<=-3 is -5", LE(-3), -5},
        {"value of <=-3", boundValue(LE(-3)), -3},
        {"value of <-3", boundValue(LT(-3)), -3},
        {"<=3 plus <2 is <5", addFinite(LE(3), LT(2)), LT(5)},
        {"<=3 plus <=-3 is <=0", addFinite(LE(3), LE(-3)), LE(0)},
        {"<3 plus <-3 is <0", addFinite(LT(3), LT(-3)), LT(0)},
        {"infinity absorbs a sum", addBounds(INF, LE(-5)), INF},
        {"sum into infinity from the right", addBounds(LT(-2), INF), INF},
        {"negation of <=0 is <0", negateBound(LE(0)), LT(0)},
        {"negation of <=4 is <-4", negateBound(LE(4)), LT(-4)},
        {"negation of <4 is <=-4", negateBound(LT(4)), LE(-4)},
        {"weakening <5", weakenBound(LT(5)), LE(5)},
        {"strengthening <=5", strengthenBound(LE(5)), LT(5)},
        {"infinite value", boundValue(INF), INF_VALUE},
        {"minus-infinity bit pattern", MINUS_INF_VALUE, static_cast<int32_t>(0xc0000001u)},
    };
    // A weak bound v is encoded as 2v + 1 and a strict one as 2v, so a sum drops 1 when at least
    // one operand is weak: 7 + 4 - 1 = 10 is < 5, and 7 - 5 - 1 = 1 is <= 0.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
    EXPECT_TRUE(isStrict(INF));
    EXPECT_TRUE(isFinite(MAX_FINITE_BOUND));
    EXPECT_FALSE(isFinite(INF));
    EXPECT_LT(LT(3), LE(3)) << "a strict bound is tighter at the same value";

    // Operands far outside what a model produces wrap around in 32 bits instead of being undefined
    // (the sanitizer build checks the "instead").
    EXPECT_EQ(addFinite(MAX_FINITE_BOUND, MAX_FINITE_BOUND), -7);
    // Negation is 1 minus the bound, so INT32_MIN gives 2^31 + 1, which wraps to INT32_MIN + 1.
    // Below, doubling INT32_MIN wraps to 0 and leaves the 1 of a weak bound, and 1 + 2 * INT32_MAX
    // is 2^32 - 1, read back as -1.
    EXPECT_EQ(negateBound(INT32_MIN), INT32_MIN + 1);
    EXPECT_EQ(boundLE(INT32_MIN), 1);
    EXPECT_EQ(shiftBound(LE(0), INT32_MAX), -1);
}

TEST(RawBound, RelationNames)
{
    // Codes 1 and 2 combine like flags: superset and subset together make 3, equal. The first
    // value past the range and the largest one both have to fall through to the error text.
    const std::vector<std::pair<uint32_t, std::string>> cases = {
        {0, "Different"}, {1, "Superset"}, {2, "Subset"}, {3, "Equal"}, {4, "Error"}, {0xffffffffu, "Error"}};
    for (const auto& [code, text] : cases) EXPECT_EQ(relationName(code), text) << code;
}

// Sets of difference constraints are ordered by clock i, then clock j (both unsigned), then the raw
// bound as a signed value.
TEST(RawBound, ConstraintOrder)
{
    // Each neighbour pair isolates one rule. The loose bound 9 comes first because clock 0 decides
    // before it; < -3 precedes <= -3 as raw -6 before -5; < -7 comes late because its clock j is
    // 2; and 0x80000000 would sort first if clocks were compared as signed.
    const std::vector<clock_constraint_t> ascending = {
        {0, 5, LE(9)}, {1, 0, LT(-3)}, {1, 0, LE(-3)}, {1, 0, LE(2)}, {1, 2, LT(-7)}, {0x80000000u, 0, LE(0)}};
    // Both orders of each pair are compared, and each element with itself, so the order must also
    // be irreflexive.
    for (size_t a = 0; a < ascending.size(); ++a)
        for (size_t b = 0; b < ascending.size(); ++b)
            EXPECT_EQ(ascending[a] < ascending[b], a < b) << a << " against " << b;
}

TEST(RawDbm, InitAndFormTests)
{
    const Matrix m = initMatrix(3);
    EXPECT_EQ(m, (Matrix{LE(0), LE(0), LE(0), INF, LE(0), INF, INF, INF, LE(0)}));
    EXPECT_TRUE(isInit(m.data(), 3));
    EXPECT_TRUE(isClosed(m.data(), 3));
    EXPECT_TRUE(isValid(m.data(), 3));
    EXPECT_TRUE(isUnbounded(m.data(), 3));
    EXPECT_TRUE(hasZero(m.data(), 3));
    EXPECT_TRUE(isFreeAllUp(m.data(), 3));
    // Zero means that no entry would change. A position is otherwise packed with the row in the
    // low 16 bits and the column from bit 16 up.
    EXPECT_EQ(findNotFreeAllDown(m.data(), 3), 0u);

    const Matrix x5 = rawInterval(5, 5);
    EXPECT_FALSE(isInit(x5.data(), 2));
    EXPECT_FALSE(hasZero(x5.data(), 2));
    EXPECT_FALSE(isUnbounded(x5.data(), 2));
    EXPECT_FALSE(isFreeAllUp(x5.data(), 2));
    // The first entry freeAllDown would change is [0][1] (-11 against [0][0] = 1).
    EXPECT_EQ(findNotFreeAllDown(x5.data(), 2), 0u + (1u << 16));

    // dim 1, the matrix of no clock.
    Matrix one{LE(0)};
    EXPECT_TRUE(hasZero(one.data(), 1));
    EXPECT_TRUE(isUnbounded(one.data(), 1));
    EXPECT_TRUE(close(one.data(), 1));
}

TEST(RawDbm, ConstrainBoundaryCases)
{
    // The zero zone: every entry (<= 0).
    Matrix zero(4, LE(0));
    // x < 0 against 0 - x <= 0 sums to 0 + 1 - 1 = 0, which is < 0 around a cycle, so no point is
    // left. Failure is recorded in entry [0][0], which is why the tests look there after a false
    // result.
    EXPECT_FALSE(constrain(zero.data(), 2, 1, 0, LT(0)));
    EXPECT_EQ(zero[0], EMPTY_MARK);
    EXPECT_TRUE(isEmpty(zero.data(), 2));

    // A bound equal to (or looser than) the entry changes nothing.
    const Matrix x = rawInterval(2, 7);
    // <= 7 is raw 15 and < 8 is raw 16, the very next integer, so the loop covers the equal bound,
    // the closest looser one and infinity.
    for (bound_t b : {LE(7), LT(8), INF}) {
        Matrix m = x;
        EXPECT_TRUE(constrain(m.data(), 2, 1, 0, b));
        EXPECT_EQ(m, x) << b;
    }

    // A constraint that leaves exactly one point, and one just past it.
    Matrix touch = x;
    // Lower bounds live in row 0 with the sign turned: 0 - x <= -7 means x >= 7. With x <= 7 the
    // cycle sums to 15 - 13 - 1 = 1, still <= 0, while the strict form below gives 15 - 14 - 1 = 0
    // and empties the zone.
    EXPECT_TRUE(constrain(touch.data(), 2, 0, 1, LE(-7)));
    EXPECT_EQ(touch, rawInterval(7, 7));
    Matrix past = x;
    EXPECT_FALSE(constrain(past.data(), 2, 0, 1, LT(-7)));
    EXPECT_EQ(past[0], EMPTY_MARK);
}

TEST(RawDbm, ConstrainAllClosesOnlyThroughTheConstrainedClocks)
{
    // Three clocks, all in [0, 10]. Entry [2][3] is left looser than the path
    // through clock 1 would make it: that is not closed, on purpose, so that a
    // closure through clocks 0 and 1 only is told apart from a full closure.
    const uint32_t dim = 4;
    Matrix m(dim * dim);
    for (uint32_t i = 0; i < dim; ++i)
        for (uint32_t j = 0; j < dim; ++j)
            m[i * dim + j] = i == j ? LE(0) : j == 0 ? LE(10) : i == 0 ? LE(0) : LE(10);
    m[2 * dim + 3] = LE(10);
    // A constraint {i, j, b} bounds clock i minus clock j, so these two say x1 <= 4 and x1 >= 2.
    const clock_constraint_t cs[] = {{1, 0, LE(4)}, {0, 1, LE(-2)}};
    ASSERT_TRUE(constrainAll(m.data(), dim, cs, 2));
    EXPECT_EQ(m[1 * dim + 0], LE(4));
    EXPECT_EQ(m[0 * dim + 1], LE(-2));
    EXPECT_EQ(m[2 * dim + 1], LE(8)) << "x2 - x1 <= 10 - 2 through clock 0";
    EXPECT_EQ(m[1 * dim + 2], LE(4)) << "x1 - x2 <= 4 - 0 through clock 0";
    EXPECT_EQ(m[2 * dim + 3], LE(10)) << "the entry between unconstrained clocks is not revisited";

    // One constraint that tightens and one that does not: the incremental path.
    Matrix n = initMatrix(3);
    // The infinite bound cannot tighten anything, so x1 - x2 < 3 is the one entry that changes. No
    // upper bound on x1 follows from it, since x2 has none either.
    const clock_constraint_t one[] = {{1, 2, LT(3)}, {1, 0, INF}};
    ASSERT_TRUE(constrainAll(n.data(), 3, one, 2));
    EXPECT_EQ(n[1 * 3 + 2], LT(3));
    EXPECT_TRUE(isClosed(n.data(), 3));

    // A contradiction in the second constraint.
    Matrix e = initMatrix(3);
    // Each constraint alone leaves points; only x1 <= 2 together with x1 > 2 is contradictory, so
    // the emptiness has to be noticed after both have been taken in.
    const clock_constraint_t bad[] = {{1, 0, LE(2)}, {0, 1, LT(-2)}};
    EXPECT_FALSE(constrainAll(e.data(), 3, bad, 2));
    EXPECT_EQ(e[0], EMPTY_MARK);

    // Mapped indices: constraint clock 5 is matrix clock 2.
    Matrix mapped = initMatrix(3);
    // The table is indexed by the constraint's clock and yields the matrix clock. The 9s lie
    // outside a matrix of dimension 3 and fill slots that no constraint below names.
    const uint32_t table[] = {0, 1, 9, 9, 9, 2};
    const clock_constraint_t viaTable[] = {{5, 0, LE(3)}, {0, 1, LE(-4)}};
    ASSERT_TRUE(constrainAllMapped(mapped.data(), 3, table, viaTable, 2));
    EXPECT_EQ(mapped[2 * 3 + 0], LE(3));
    // With x2 <= 3 and x1 >= 4, closing through the reference clock gives x2 - x1 <= 3 - 4 = -1,
    // so both mapped constraints must have landed on the right clocks.
    EXPECT_EQ(mapped[2 * 3 + 1], LE(-1));
}

TEST(RawDbm, ConstrainClockToAValue)
{
    Matrix m = initMatrix(3);
    // This intersects the zone with x1 = 4 rather than assigning the value: both unary bounds of
    // the clock are tightened and the rest follows by closure. x2 has no upper bound, so x2 - x1
    // stays infinite.
    ASSERT_TRUE(constrainClock(m.data(), 3, 1, 4));
    EXPECT_EQ(m[1 * 3 + 0], LE(4));
    EXPECT_EQ(m[0 * 3 + 1], LE(-4));
    EXPECT_EQ(m[2 * 3 + 1], INF);
    EXPECT_EQ(m[0 * 3 + 2], LE(0));
    EXPECT_EQ(m[1 * 3 + 2], LE(4)) << "x1 - x2 <= 4 since x2 >= 0";
    EXPECT_TRUE(isClosed(m.data(), 3));

    Matrix out = rawInterval(2, 3);
    // The value 5 lies outside [2, 3], so nothing is left. Here the mark is expected on both
    // diagonal entries, out[0] and out[3], not just on the first.
    EXPECT_FALSE(constrainClock(out.data(), 2, 1, 5));
    EXPECT_EQ(out[0], EMPTY_MARK);
    EXPECT_EQ(out[3], EMPTY_MARK);
}

TEST(RawDbm, RelationCodes)
{
    const Matrix zero{LE(0), LE(0), LE(0), LE(0)};
    const Matrix all = initMatrix(2);
    const Matrix low = rawInterval(0, 3), high = rawInterval(2, 6);
    const Matrix one{LE(0)}, otherOne{LE(0)};
    struct Case {
        const char* name;
        const Matrix& a;
        // One row binds this reference to the temporary Matrix(high). Brace initialization of an
        // aggregate keeps that temporary alive as long as the table; a constructor added to Case
        // would end its life before the loop runs.
        const Matrix& b;
        uint32_t dim;
        relation_t want;
    } cases[] = {
        {"itself", low, low, 2, EQUAL},
        {"an equal copy", high, Matrix(high), 2, EQUAL},
        {"dimension 1", one, otherOne, 1, EQUAL},
        {"zero zone in unconstrained", zero, all, 2, SUBSET},
        {"unconstrained over zero zone", all, zero, 2, SUPERSET},
        {"overlapping intervals", low, high, 2, DIFFERENT},
    };
    // The row "itself" passes one pointer twice while "an equal copy" has its own storage, so
    // equality must hold by content as well as by address. Inclusion has to agree with the code:
    // true for equal and subset, false for the other two.
    for (const auto& c : cases) {
        EXPECT_EQ(relation(c.a.data(), c.dim, c.b.data()), c.want) << c.name;
        EXPECT_EQ(isSubsetEq(c.a.data(), c.dim, c.b.data()), c.want == EQUAL || c.want == SUBSET) << c.name;
    }
    Matrix hull = low;
    // The hull takes the looser bound at each entry: the upper bounds 7 and 13 give 13, and the
    // lower bounds 1 and -3 give 1, which is 0 <= x <= 6.
    convexUnion(hull.data(), 2, high.data());
    EXPECT_EQ(hull, rawInterval(0, 6));
}

TEST(RawDbm, IntersectionOfDisjointAndTouchingZones)
{
    const Matrix low = rawInterval(0, 3);
    Matrix highStrict{LE(0), LT(-3), LE(6), LE(0)};  // 3 < x <= 6
    // x <= 3 and x > 3 sum to 7 - 6 - 1 = 0, which is < 0, so the zones miss each other by the
    // strictness alone. With x >= 3 further down the sum is 7 - 5 - 1 = 1 and the point 3 remains.
    EXPECT_FALSE(intersects(low.data(), 2, highStrict.data()));
    Matrix m = low;
    EXPECT_FALSE(intersect(m.data(), 2, highStrict.data()));
    EXPECT_EQ(m[0], EMPTY_MARK);
    // The weak intersection closes the gap at 3.
    Matrix w(4);
    // The result goes to a matrix of its own, and low and highStrict are read as they are. With x
    // > 3 weakened to x >= 3 the two zones share the point 3.
    ASSERT_TRUE(intersectWeak(w.data(), 2, low.data(), highStrict.data()));
    EXPECT_EQ(w, rawInterval(3, 3));

    const Matrix high = rawInterval(3, 6);
    EXPECT_TRUE(intersects(low.data(), 2, high.data()));
    Matrix t = low;
    ASSERT_TRUE(intersect(t.data(), 2, high.data()));
    EXPECT_EQ(t, rawInterval(3, 3));
}

TEST(RawDbm, DelayAndPastOfAPoint)
{
    Matrix d = rawInterval(5, 5);
    // Going back in time lowers only the lower bound, and no further than 0, so the point 5
    // becomes [0, 5]. Delay does the opposite: the upper bound goes to infinity and x >= 5 stays.
    down(d.data(), 2);
    EXPECT_EQ(d, rawInterval(0, 5));
    Matrix u = rawInterval(5, 5);
    up(u.data(), 2);
    EXPECT_EQ(u, (Matrix{LE(0), LE(-5), INF, LE(0)}));

    // Two clocks, x stopped at 2, y = 3: delay moves y only.
    Matrix s = initMatrix(3);
    ASSERT_TRUE(constrainClock(s.data(), 3, 1, 2));
    ASSERT_TRUE(constrainClock(s.data(), 3, 2, 3));
    // Bit k of the mask stops matrix clock k, so bit 1 stands for x.
    const uint32_t stopped = 1u << 1;
    Matrix su = s;
    upStopped(su.data(), 3, &stopped);
    EXPECT_EQ(su[1 * 3 + 0], LE(2));
    EXPECT_EQ(su[2 * 3 + 0], INF);
    EXPECT_EQ(su[1 * 3 + 2], LE(-1)) << "x - y <= -1 stays: y only grows";
    EXPECT_EQ(su[2 * 3 + 1], INF);
    Matrix sd = s;
    // Before the step y - x was exactly 1. As y falls and x stands still, y's lower bound drops to
    // 0 without dragging x along.
    downStopped(sd.data(), 3, &stopped);
    EXPECT_EQ(sd[0 * 3 + 2], LE(0)) << "y goes back to 0";
    EXPECT_EQ(sd[0 * 3 + 1], LE(-2)) << "x stays at 2";
    EXPECT_EQ(sd[1 * 3 + 0], LE(2));
}

TEST(RawDbm, UpdatesWriteTheExpectedBounds)
{
    // 1 <= x <= 4, 0 <= y <= 2, x - y <= 3 (closed).
    Matrix base = initMatrix(3);
    const clock_constraint_t cs[] = {{1, 0, LE(4)}, {0, 1, LE(-1)}, {2, 0, LE(2)}, {1, 2, LE(3)}};
    ASSERT_TRUE(constrainAll(base.data(), 3, cs, 4));

    Matrix v = base;
    // x := 3 forgets the old range of x, so unlike constrainClock it cannot empty the zone. The
    // first two expectations are raw numbers, 7 for <= 3 and -5 for <= -3, which checks the
    // written entries without going through the encoding helpers.
    updateValue(v.data(), 3, 1, 3);
    EXPECT_EQ(v[1 * 3 + 0], 7);
    EXPECT_EQ(v[0 * 3 + 1], -5);
    EXPECT_EQ(v[1 * 3 + 1], LE(0));
    // The old x - y <= 3 plays no part here although the number is the same: the entry is rebuilt
    // from the new value 3 and y >= 0.
    EXPECT_EQ(v[1 * 3 + 2], LE(3)) << "x - y <= 3 - 0";
    EXPECT_EQ(v[2 * 3 + 1], LE(-1)) << "y - x <= 2 - 3";

    Matrix c = base;
    // x takes over the bounds of y, so x <= 2 replaces x <= 4, and the difference is pinned to 0
    // from both sides.
    updateClock(c.data(), 3, 1, 2);
    EXPECT_EQ(c[1 * 3 + 0], LE(2));
    EXPECT_EQ(c[1 * 3 + 2], LE(0));
    EXPECT_EQ(c[2 * 3 + 1], LE(0));
    Matrix same = base;
    updateClock(same.data(), 3, 2, 2);
    EXPECT_EQ(same, base);

    Matrix inc = base;
    // Adding 2 raises the row of x by 2 and lowers its column by 2: 4 becomes 6, the lower bound 1
    // becomes 3, and x - y <= 3 becomes <= 5. The diagonal entry lies in both the row and the
    // column, so it has to stay <= 0.
    updateIncrement(inc.data(), 3, 1, 2);
    EXPECT_EQ(inc[1 * 3 + 0], LE(6));
    EXPECT_EQ(inc[0 * 3 + 1], LE(-3));
    EXPECT_EQ(inc[1 * 3 + 1], LE(0));
    EXPECT_EQ(inc[1 * 3 + 2], LE(5));

    Matrix plus = base;
    // The target clock comes before the source, then the offset. With 1 <= x <= 4 the new y runs
    // from 2 to 5, and both difference entries pin y - x to 1, whatever y was before.
    updateClockPlus(plus.data(), 3, 2, 1, 1);  // y := x + 1
    EXPECT_EQ(plus[2 * 3 + 0], LE(5));
    EXPECT_EQ(plus[0 * 3 + 2], LE(-2));
    EXPECT_EQ(plus[2 * 3 + 1], LE(1));
    EXPECT_EQ(plus[1 * 3 + 2], LE(-1));
    EXPECT_EQ(plus[2 * 3 + 2], LE(0));
    EXPECT_TRUE(isClosed(plus.data(), 3));
}

TEST(RawDbm, Freeing)
{
    Matrix base = initMatrix(3);
    const clock_constraint_t cs[] = {{1, 0, LE(4)}, {0, 1, LE(-1)}, {2, 0, LE(2)}, {1, 2, LE(3)}};
    ASSERT_TRUE(constrainAll(base.data(), 3, cs, 4));

    Matrix f = base;
    // The row of x becomes infinite, and its column is copied from column 0, because x may now be
    // as low as 0: y - x is at most y's own bound 2.
    freeClock(f.data(), 3, 1);
    EXPECT_EQ(f, (Matrix{LE(0), LE(0), LE(0), INF, LE(0), INF, LE(2), LE(2), LE(0)}));

    Matrix up1 = base;
    freeUp(up1.data(), 3, 1);
    EXPECT_EQ(up1[1 * 3 + 0], INF);
    EXPECT_EQ(up1[1 * 3 + 2], INF);
    EXPECT_EQ(up1[0 * 3 + 1], LE(-1));

    Matrix all = base;
    freeAllUp(all.data(), 3);
    EXPECT_TRUE(isFreeAllUp(all.data(), 3));
    EXPECT_EQ(all[1], LE(-1));

    Matrix dn = base;
    // Closure had y - x <= 2 - 1 = 1 here. Once x may fall to 0, that entry must loosen to y's
    // upper bound 2 as well, or the old lower bound of x would survive inside it.
    freeDown(dn.data(), 3, 1);
    EXPECT_EQ(dn[0 * 3 + 1], LE(0));
    EXPECT_EQ(dn[2 * 3 + 1], LE(2));

    Matrix alld = base;
    // Makes sure the zone really has something to free, so that the zero expected after
    // freeAllDown shows a change.
    ASSERT_NE(findNotFreeAllDown(alld.data(), 3), 0u);
    freeAllDown(alld.data(), 3);
    EXPECT_EQ(findNotFreeAllDown(alld.data(), 3), 0u);
    EXPECT_TRUE(hasZero(alld.data(), 3));
    EXPECT_TRUE(isClosed(alld.data(), 3));
}

TEST(RawDbm, StrictnessOperations)
{
    Matrix low = rawInterval(2, 5);
    ASSERT_TRUE(makeLowerBoundsStrict(low.data(), 2));
    EXPECT_EQ(low, (Matrix{LE(0), LT(-2), LE(5), LE(0)}));
    Matrix point = rawInterval(2, 2);
    // 2 < x <= 2 holds no point: 5 - 4 - 1 = 0 is < 0. Tightening to strict can therefore empty a
    // zone, and the result must be checked before the matrix is used.
    EXPECT_FALSE(makeLowerBoundsStrict(point.data(), 2));
    EXPECT_EQ(point[0], EMPTY_MARK);
    Matrix unbounded = initMatrix(3);
    ASSERT_TRUE(makeUpperBoundsStrict(unbounded.data(), 3));
    EXPECT_TRUE(isInit(unbounded.data(), 3)) << "infinite upper bounds are strict already";

    // x <= y, y <= 4: both upper bounds become strict, x < 4 follows.
    Matrix two = initMatrix(3);
    const clock_constraint_t cs[] = {{1, 2, LE(0)}, {2, 0, LE(4)}, {1, 0, LE(4)}};
    ASSERT_TRUE(constrainAll(two.data(), 3, cs, 3));
    ASSERT_TRUE(makeUpperBoundsStrict(two.data(), 3));
    EXPECT_EQ(two[1 * 3 + 0], LT(4));
    EXPECT_EQ(two[2 * 3 + 0], LT(4));
    EXPECT_TRUE(isClosed(two.data(), 3));

    Matrix open{LE(0), LT(-1), LT(3), LE(0)};
    relaxAll(open.data(), 2);
    EXPECT_EQ(open, rawInterval(1, 3));

    // x < y, y < 3: relaxing row x keeps x < 3 (forced by x < y < 3) and makes x <= y.
    Matrix chain = initMatrix(3);
    const clock_constraint_t strict[] = {{1, 2, LT(0)}, {2, 0, LT(3)}};
    ASSERT_TRUE(constrainAll(chain.data(), 3, strict, 2));
    Matrix row = chain;
    // Weakening x - y to <= 0 still leaves x < 3: the path through y gives 1 + 6 - 1 = 6, which is
    // < 3. Writing x <= 3 instead would leave the matrix unclosed.
    relaxRow(row.data(), 3, 1);
    EXPECT_EQ(row[1 * 3 + 0], LT(3));
    EXPECT_EQ(row[1 * 3 + 2], LE(0));
    EXPECT_TRUE(isClosed(row.data(), 3));
    // Relaxing column y: the lower side of y (y > x, y > 0) becomes non-strict; y < 3 stays.
    Matrix column = chain;
    // Both entries of the column must loosen together. If x < y stayed strict, the path from the
    // reference through x would give 1 + 0 - 1 = 0 and force y > 0 again.
    relaxColumn(column.data(), 3, 2);
    EXPECT_EQ(column[1 * 3 + 2], LE(0));
    EXPECT_EQ(column[0 * 3 + 2], LE(0));
    EXPECT_EQ(column[2 * 3 + 0], LT(3));
    EXPECT_TRUE(isClosed(column.data(), 3));
}

TEST(RawDbm, PointInclusionAndTolerance)
{
    const Matrix weak = rawInterval(0, 5);
    const Matrix strict{LE(0), LE(0), LT(5), LE(0)};  // 0 <= x < 5
    struct Case {
        const char* name;
        const Matrix& m;
        double x;
        // The tolerance lies between 1e-15 and 1e-13 and works both ways: a weak bound accepts a
        // value just past it, while a strict bound already rejects a value just short of it. NaN
        // needs its own row because each ordered comparison with it is false, so a test that only
        // looks for violated bounds would let it in.
        bool want;
    } cases[] = {
        {"x <= 5 accepts 5 + 1e-15", weak, 5 + 1e-15, true},
        {"x <= 5 accepts 5", weak, 5.0, true},
        {"x <= 5 rejects 5 + 1e-13", weak, 5 + 1e-13, false},
        {"x < 5 rejects 5 - 1e-15", strict, 5 - 1e-15, false},
        {"x < 5 rejects 5", strict, 5.0, false},
        {"x < 5 accepts 5 - 1e-13", strict, 5 - 1e-13, true},
        {"x >= 0 accepts -1e-15", weak, -1e-15, true},
        {"x >= 0 rejects -1e-13", weak, -1e-13, false},
        {"NaN is in no zone", weak, std::nan(""), false},
    };
    for (const auto& c : cases) {
        // Entry 0 of a point is the reference clock and has to be given too, since unary bounds
        // are differences against it.
        const double p[] = {0.0, c.x};
        EXPECT_EQ(isRealPointIncluded(c.m.data(), 2, p), c.want) << c.name;
    }

    const struct {
        int32_t x;
        bool weak, strict;
    } ints[] = {{0, true, true}, {4, true, true}, {5, true, false}, {6, false, false}, {-1, false, false}};
    for (const auto& c : ints) {
        const int32_t p[] = {0, c.x};
        EXPECT_EQ(isPointIncluded(weak.data(), 2, p), c.weak) << c.x;
        EXPECT_EQ(isPointIncluded(strict.data(), 2, p), c.strict) << c.x;
    }
    // Extreme valuations do not overflow the test.
    const int32_t far[] = {0, INT32_MAX};
    // Encoding INT32_MAX as a weak bound in 32 bits would wrap to -1, which looks tighter than 11,
    // the raw <= 5, and the point would seem to be inside.
    EXPECT_FALSE(isPointIncluded(weak.data(), 2, far));
    const int32_t farNeg[] = {INT32_MIN, INT32_MAX};
    // The difference here is 2^32 - 1, which would wrap to -1 in 32 bits. The point has to be
    // rejected even though the matrix sets no finite upper bound.
    EXPECT_FALSE(isPointIncluded(initMatrix(2).data(), 2, farNeg));
}

TEST(RawDbm, ChangeClocksKeepsDropsAndAdds)
{
    // Old clocks {0, 1, 2}: 1 <= x1 <= 2, 3 <= x2 <= 4, x2 - x1 <= 2 (closed).
    Matrix old = initMatrix(3);
    const clock_constraint_t cs[] = {{1, 0, LE(2)}, {0, 1, LE(-1)}, {2, 0, LE(4)}, {0, 2, LE(-3)}, {2, 1, LE(2)}};
    ASSERT_TRUE(constrainAll(old.data(), 3, cs, 5));

    const uint32_t oldBits = 0b0111, newBits = 0b1101;  // {0, 1, 2} -> {0, 2, 3}
    uint32_t positions[32];
    std::fill(std::begin(positions), std::end(positions), 77u);
    Matrix next(9, 12345);
    // New indices count the set bits below a position: position 2 becomes clock 1 and position 3
    // becomes clock 2. The fillers 77 and 12345 are none of the expected values, so they show
    // which slots were written.
    ASSERT_EQ(changeClocks(old.data(), 3, next.data(), &oldBits, &newBits, 1, positions), 3u);
    EXPECT_EQ(positions[0], 0u);
    EXPECT_EQ(positions[1], 77u) << "a dropped position is not written";
    EXPECT_EQ(positions[2], 1u);
    EXPECT_EQ(positions[3], 2u);
    // New clock 1 is old clock 2; new clock 2 is fresh: row (< infinity), column from column 0.
    EXPECT_EQ(next, (Matrix{LE(0), LE(-3), LE(0), LE(4), LE(0), LE(4), INF, INF, LE(0)}));
    EXPECT_TRUE(isClosed(next.data(), 3));

    int32_t newToOld[3];
    uint32_t table[32];
    ASSERT_EQ(mapClocks(&oldBits, &newBits, 1, table, newToOld), 3u);
    EXPECT_EQ(newToOld[0], 0);
    EXPECT_EQ(newToOld[1], 2);
    // A fresh clock has no old index and is marked -1, which keeps it apart from the reference
    // clock at 0.
    EXPECT_EQ(newToOld[2], -1);

    // Growing across a word boundary: keep clock 1, add position 33.
    const uint32_t oldWide[2] = {0b011, 0}, newWide[2] = {0b011, 0b10};
    // The table is indexed by bit position, so two mask words need 64 slots. Position 33 is bit 1
    // of the second word.
    uint32_t wideTable[64];
    Matrix grown(9);
    const Matrix small = rawInterval(1, 2);
    ASSERT_EQ(changeClocks(small.data(), 2, grown.data(), oldWide, newWide, 2, wideTable), 3u);
    EXPECT_EQ(wideTable[33], 2u);
    EXPECT_EQ(grown, (Matrix{LE(0), LE(-1), LE(0), LE(2), LE(0), LE(2), INF, INF, LE(0)}));

    // Down to the reference clock alone.
    const uint32_t only0 = 1;
    // The filler 5 differs from the expected raw 1, so the single entry must really be written.
    Matrix none(1, 5);
    ASSERT_EQ(changeClocks(old.data(), 3, none.data(), &oldBits, &only0, 1, positions), 1u);
    EXPECT_EQ(none[0], LE(0));
}

TEST(RawDbm, SwapClocks)
{
    Matrix m = initMatrix(3);
    const clock_constraint_t cs[] = {{1, 0, LE(2)}, {0, 2, LE(-3)}};
    ASSERT_TRUE(constrainAll(m.data(), 3, cs, 2));
    Matrix s = m;
    swapClocks(s.data(), 3, 1, 2);
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = 0; j < 3; ++j) {
            // Row and column indices are both exchanged, so the entry for (1, 2) must turn up at
            // (2, 1). The constraints x1 <= 2 and x2 >= 3 treat the clocks differently, so a swap
            // that moved only rows or only columns would show.
            const uint32_t si = i == 1 ? 2 : i == 2 ? 1 : i, sj = j == 1 ? 2 : j == 2 ? 1 : j;
            EXPECT_EQ(s[si * 3 + sj], m[i * 3 + j]) << i << "," << j;
        }
}

}  // namespace
