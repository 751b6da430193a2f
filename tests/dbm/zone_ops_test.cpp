// Every mutation of a zone handle checked against the raw matrix operation it
// stands for, on random closed zones, in the two situations that matter: a
// block shared with another handle and a block held alone.
//
// Shared: the other handle never sees a change; the result equals the raw
// operation's; a shared block that the operation leaves unchanged stays shared
// (no copy); an emptied zone is the empty marker of the same dimension.
// Alone: the result is written into the same block.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include "dbm/dbm.h"
#include "dbm/zone.h"

namespace {

using namespace dbm;
using Matrix = std::vector<bound_t>;

// Draws random closed zones and arguments from a seed, runs each table entry on a zone handle and
// on a plain matrix, and compares the two. The matrix result is the reference: it decides whether
// the zone must be empty, equal to the start, or changed, and from that follows whether blocks
// must be shared or separate. One set of parameters serves every operation, so each entry picks
// the fields it needs. A second test replays the same seeds on the matrices alone and counts
// outcomes, which only means something while both tests make their draws in the same order.
struct Params {
    uint32_t n;
    uint32_t i, j;        // distinct clocks, either may be 0
    uint32_t k, l;        // clocks from 1, possibly equal
    int32_t v;            // small non-negative value
    bound_t b;            // a bound
    std::vector<clock_constraint_t> constraints;
    std::vector<uint32_t> table;  // a permutation of the clocks fixing 0
    uint32_t stopped[1];  // clock bit set
    Matrix other;         // another closed zone of dimension n
};

// Pairs a handle operation with its reference. Both functions take the same Params and return
// false exactly when the result is empty; onRaw works in place on an n by n matrix.
struct Op {
    const char* name;
    bool alwaysCopies;  // a shared block may be copied even when nothing changes
    std::function<bool(zone_t&, const Params&)> onZone;
    std::function<bool(bound_t*, const Params&)> onRaw;
};

// Draws the value from lo to hi inclusive, then uses one more draw to choose between <= and <.
// Needs lo <= hi.
bound_t randomBound(std::mt19937& rng, int lo, int hi)
{
    int32_t value = std::uniform_int_distribution<int>(lo, hi)(rng);
    return (rng() & 1) ? boundLE(value) : boundLT(value);
}

// Needs n >= 2, because the clock choices below take a remainder by n - 1. The result is never
// empty: it starts from init and keeps only constraints that leave something.
Matrix randomOpsZone(std::mt19937& rng, uint32_t n)
{
    Matrix m(size_t(n) * n);
    dbm::init(m.data(), n);
    const int constraints = std::uniform_int_distribution<int>(0, 2 * int(n))(rng);
    for (int c = 0; c < constraints; ++c) {
        uint32_t i = rng() % n, j = rng() % n;
        if (i == j) continue;
        // The constraint is tried on a copy because a failed constrain means the zone became
        // empty. Dropping the copy then leaves m as the last non-empty zone.
        Matrix tried = m;
        if (dbm::constrain(tried.data(), n, i, j, randomBound(rng, -6, 6))) m = tried;
    }
    // These steps give shapes that constraints alone seldom reach: a clock fixed to a value from 0
    // to 6, a zone extended by delay, and a clock with no constraint of its own. The order
    // matters, since a delay after the update lets the fixed clock grow again.
    if (rng() % 3 == 0) dbm::updateValue(m.data(), n, 1 + rng() % (n - 1), rng() % 7);
    if (rng() % 4 == 0) dbm::up(m.data(), n);
    if (rng() % 6 == 0) dbm::freeClock(m.data(), n, 1 + rng() % (n - 1));
    return m;
}

// Draws arguments that are valid for every entry of the table. It needs n >= 2, or the search for
// a j different from i would not end, and it reads start to aim v at a value the zone already has.
Params randomParams(std::mt19937& rng, const Matrix& start, uint32_t n)
{
    Params p;
    p.n = n;
    p.i = rng() % n;
    do p.j = rng() % n; while (p.j == p.i);
    p.k = 1 + rng() % (n - 1);
    p.l = 1 + rng() % (n - 1);
    p.v = std::uniform_int_distribution<int>(0, 6)(rng);
    // Row k, column 0 holds the upper bound of x_k; row 0, column k holds its lower bound in
    // negated form, as a bound on -x_k.
    const bound_t upper = start[size_t(p.k) * n], lower = start[p.k];
    // With <= c stored as 2c + 1, a clock fixed at 3 has upper 7 and lower -5, and 7 == 2 - (-5).
    // Half of these cases take that value as v, so that updateValue and constrainClock also meet
    // zones they leave unchanged. Here v may exceed 6.
    if (isWeak(upper) && upper == 2 - lower && rng() % 2 == 0) p.v = boundValue(upper);  // the value x_k has
    p.b = randomBound(rng, -6, 7);
    // From 0 to 3 constraints; an empty list must leave the zone as it is.
    const int count = rng() % 4;
    for (int c = 0; c < count; ++c) {
        uint32_t i = rng() % n, j;
        do j = rng() % n; while (j == i);
        // Both signs matter when i is 0: a bound of <= -3 on x_0 - x_j demands x_j >= 3, while <=
        // 3 is already implied by x_j >= 0.
        p.constraints.push_back({i, j, randomBound(rng, -6, 7)});
    }
    p.table.resize(n);
    for (uint32_t c = 0; c < n; ++c) p.table[c] = c;
    // Starting at the second entry keeps clock 0 mapped to itself. As the table stays a
    // permutation, two distinct clocks of a constraint are still distinct after mapping.
    std::shuffle(p.table.begin() + 1, p.table.end(), rng);
    // Keeps bits 1 to n - 1 and clears the bit of clock 0. For n = 4 the mask is binary 1110. One
    // word is enough because the tests use n up to 5.
    p.stopped[0] = uint32_t(rng()) & ~1u & ((1u << n) - 1);
    p.other = randomOpsZone(rng, n);
    return p;
}

// Adapts a matrix operation that returns nothing to the onRaw signature. It reports true
// unconditionally, so it suits only operations that cannot empty a zone.
template <class F>
std::function<bool(bound_t*, const Params&)> rawVoid(F f)
{
    // Captures f by value because the returned function outlives this call.
    return [f](bound_t* m, const Params& p) {
        f(m, p);
        return true;
    };
}

// Adapts a handle operation whose own result is not used: success is read from the zone
// afterwards, so an operation that can empty it, such as intersectWithMatrix, fits too.
template <class F>
std::function<bool(zone_t&, const Params&)> zoneVoid(F f)
{
    return [f](zone_t& z, const Params& p) {
        f(z, p);
        return !z.isEmpty();
    };
}

const std::vector<Op>& operations()
{
    // Built on first use and then shared by both tests. Increments are taken as v % 3, giving 0 to
    // 2; an increment of 0 with k equal to l is an identity, which supplies unchanged cases.
    static const std::vector<Op> ops = {
        {"constrain", false, [](zone_t& z, const Params& p) { return z.constrain(p.i, p.j, p.b); },
         [](bound_t* m, const Params& p) { return dbm::constrain(m, p.n, p.i, p.j, p.b); }},
        {"constrainClock", false, [](zone_t& z, const Params& p) { return z.constrainClock(p.k, p.v); },
         [](bound_t* m, const Params& p) { return dbm::constrainClock(m, p.n, p.k, p.v); }},
        {"constrainAll", false,
         [](zone_t& z, const Params& p) { return z.constrainAll(p.constraints.data(), p.constraints.size()); },
         [](bound_t* m, const Params& p) {
             return dbm::constrainAll(m, p.n, p.constraints.data(), p.constraints.size());
         }},
        {"constrainAllIndexed", false,
         [](zone_t& z, const Params& p) {
             // The constraints name clocks by position in the table, so a constraint on (1, 2)
             // with table 0, 2, 1 applies to clocks 2 and 1.
             return z.constrainAllIndexed(p.table.data(), p.constraints.data(), p.constraints.size());
         },
         [](bound_t* m, const Params& p) {
             return dbm::constrainAllMapped(m, p.n, p.table.data(), p.constraints.data(), p.constraints.size());
         }},
        {"intersectWithMatrix", false, zoneVoid([](zone_t& z, const Params& p) { z.intersectWithMatrix(p.other.data()); }),
         [](bound_t* m, const Params& p) { return dbm::intersect(m, p.n, p.other.data()); }},
        {"convexUnionStep", false, zoneVoid([](zone_t& z, const Params& p) { z.convexUnionStep(p.other.data(), p.n); }),
         rawVoid([](bound_t* m, const Params& p) { dbm::convexUnion(m, p.n, p.other.data()); })},
        {"up", false, zoneVoid([](zone_t& z, const Params&) { z.up(); }),
         rawVoid([](bound_t* m, const Params& p) { dbm::up(m, p.n); })},
        {"down", false, zoneVoid([](zone_t& z, const Params&) { z.down(); }),
         rawVoid([](bound_t* m, const Params& p) { dbm::down(m, p.n); })},
        {"upWithStopped", true, zoneVoid([](zone_t& z, const Params& p) { z.upWithStopped(p.stopped); }),
         rawVoid([](bound_t* m, const Params& p) { dbm::upStopped(m, p.n, p.stopped); })},
        {"downWithStopped", true, zoneVoid([](zone_t& z, const Params& p) { z.downWithStopped(p.stopped); }),
         rawVoid([](bound_t* m, const Params& p) { dbm::downStopped(m, p.n, p.stopped); })},
        {"freeClock", false, zoneVoid([](zone_t& z, const Params& p) { z.freeClock(p.k); }),
         rawVoid([](bound_t* m, const Params& p) { dbm::freeClock(m, p.n, p.k); })},
        {"updateValue", false, zoneVoid([](zone_t& z, const Params& p) { z.updateValue(p.k, p.v); }),
         rawVoid([](bound_t* m, const Params& p) { dbm::updateValue(m, p.n, p.k, p.v); })},
        {"updateClock", false, zoneVoid([](zone_t& z, const Params& p) { z.updateClock(p.k, p.l); }),
         rawVoid([](bound_t* m, const Params& p) { dbm::updateClock(m, p.n, p.k, p.l); })},
        {"updateIncrement", false, zoneVoid([](zone_t& z, const Params& p) { z.updateIncrement(p.k, p.l, p.v % 3); }),
         rawVoid([](bound_t* m, const Params& p) { dbm::updateClockPlus(m, p.n, p.k, p.l, p.v % 3); })},
        {"update", false, zoneVoid([](zone_t& z, const Params& p) { z.update(p.k, p.l, p.v % 3); }),
         rawVoid([](bound_t* m, const Params& p) { dbm::updateClockPlus(m, p.n, p.k, p.l, p.v % 3); })},
        {"swapClocks", true, zoneVoid([](zone_t& z, const Params& p) { z.swapClocks(p.k, p.l); }),
         rawVoid([](bound_t* m, const Params& p) { dbm::swapClocks(m, p.n, p.k, p.l); })},
        {"freeDown", false, zoneVoid([](zone_t& z, const Params& p) { z.freeDown(p.k); }),
         rawVoid([](bound_t* m, const Params& p) { dbm::freeDown(m, p.n, p.k); })},
        {"freeUp", false, zoneVoid([](zone_t& z, const Params& p) { z.freeUp(p.k); }),
         rawVoid([](bound_t* m, const Params& p) { dbm::freeUp(m, p.n, p.k); })},
        {"freeAllUp", false, zoneVoid([](zone_t& z, const Params&) { z.freeAllUp(); }),
         rawVoid([](bound_t* m, const Params& p) { dbm::freeAllUp(m, p.n); })},
        {"freeAllDown", false, zoneVoid([](zone_t& z, const Params&) { z.freeAllDown(); }),
         rawVoid([](bound_t* m, const Params& p) { dbm::freeAllDown(m, p.n); })},
        {"relaxAll", false, zoneVoid([](zone_t& z, const Params&) { z.relaxAll(); }),
         rawVoid([](bound_t* m, const Params& p) { dbm::relaxAll(m, p.n); })},
        {"relaxUpClock", false, zoneVoid([](zone_t& z, const Params& p) { z.relaxUpClock(p.k); }),
         rawVoid([](bound_t* m, const Params& p) { dbm::relaxRow(m, p.n, p.k); })},
        {"relaxDownClock", false, zoneVoid([](zone_t& z, const Params& p) { z.relaxDownClock(p.k); }),
         rawVoid([](bound_t* m, const Params& p) { dbm::relaxColumn(m, p.n, p.k); })},
        {"tightenDown", true, [](zone_t& z, const Params&) { return z.tightenDown(); },
         [](bound_t* m, const Params& p) { return dbm::makeLowerBoundsStrict(m, p.n); }},
        {"tightenUp", true, [](zone_t& z, const Params&) { return z.tightenUp(); },
         [](bound_t* m, const Params& p) { return dbm::makeUpperBoundsStrict(m, p.n); }},
        {"setInit", false, zoneVoid([](zone_t& z, const Params&) { z.setInit(); }),
         rawVoid([](bound_t* m, const Params& p) { dbm::init(m, p.n); })},
    };
    return ops;
}

// Prints one matrix row per line, with bounds in their stored form rather than as value and
// strictness.
std::string describe(const Matrix& m, uint32_t n)
{
    std::ostringstream out;
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) out << m[size_t(i) * n + j] << (j + 1 < n ? " " : "\n");
    }
    return out.str();
}

// Computes the reference first, then repeats the operation on handles built from the same start.
// Its fatal assertions leave only this function, so the caller has to check for them.
void checkOperation(const Op& op, const Matrix& start, const Params& p)
{
    const uint32_t n = p.n;
    Matrix expected = start;
    const bool nonEmpty = op.onRaw(expected.data(), p);
    // Equality counts only for a non-empty result; after a failed operation the matrix content is
    // not compared.
    const bool unchanged = nonEmpty && expected == start;
    SCOPED_TRACE(::testing::Message() << op.name << " on\n" << describe(start, n));

    {  // block shared with another handle
        zone_t owner(n);
        owner.assignMatrix(start.data(), n);
        zone_t z = owner;
        // The copy must share the block, otherwise the later checks on counts and words would
        // prove nothing.
        ASSERT_EQ(owner.getBlock()->count, 2u);
        const bool result = op.onZone(z, p);
        EXPECT_TRUE(owner.equalsMatrix(start.data())) << "the other handle saw the change";
        if (!nonEmpty) {
            EXPECT_FALSE(result);
            EXPECT_TRUE(z.isEmpty());
            EXPECT_EQ(z.getDimension(), n);
            // The emptied handle must have given up its reference, leaving owner as the sole
            // holder.
            EXPECT_EQ(owner.getBlock()->count, 1u);
            return;
        }
        EXPECT_TRUE(result);
        ASSERT_FALSE(z.isEmpty());
        EXPECT_TRUE(z.equalsMatrix(expected.data())) << "expected\n" << describe(expected, n);
        // For entries marked alwaysCopies, an unchanged result is checked by content alone, as
        // both sharing and copying are accepted.
        if (unchanged && !op.alwaysCopies) {
            EXPECT_EQ(z.getWord(), owner.getWord()) << "an unchanged shared block was copied";
            EXPECT_EQ(owner.getBlock()->count, 2u);
        } else if (!unchanged) {
            // A change must move z to a block of its own, so the count of 2 splits into 1 and 1.
            EXPECT_NE(z.getWord(), owner.getWord());
            EXPECT_EQ(owner.getBlock()->count, 1u);
            EXPECT_EQ(z.getBlock()->count, 1u);
        }
    }
    {  // block held alone: written in place
        zone_t z(n);
        z.assignMatrix(start.data(), n);
        // Remembered before the operation so that the address can be compared afterwards. This
        // check ignores alwaysCopies: with a single holder, those entries must write in place too.
        DBMBlock* block = z.getBlock();
        const bool result = op.onZone(z, p);
        EXPECT_EQ(result, nonEmpty);
        if (!nonEmpty) {
            EXPECT_TRUE(z.isEmpty());
            EXPECT_EQ(z.getDimension(), n);
            return;
        }
        EXPECT_EQ(z.getBlock(), block);
        EXPECT_TRUE(z.equalsMatrix(expected.data())) << "expected\n" << describe(expected, n);
    }
}

TEST(ZoneOperations, AgreeWithRawOperationsAndKeepUnchangedBlocksShared)
{
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        // Dimensions 2 to 5, counting the reference clock 0.
        const uint32_t n = 2 + rng() % 4;
        const Matrix start = randomOpsZone(rng, n);
        const Params p = randomParams(rng, start, n);
        for (const Op& op : operations()) {
            checkOperation(op, start, p);
            // Stops at the first fatal failure instead of repeating it for the remaining
            // operations and seeds.
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// The random zones must reach both outcomes of every operation often enough
// for the test above to mean something: some calls change a shared block and
// some leave it alone.
TEST(ZoneOperations, RandomCasesCoverChangedAndUnchangedOutcomes)
{
    for (const Op& op : operations()) {
        int changed = 0, unchanged = 0;
        for (uint32_t seed = 1; seed <= 400; ++seed) {
            std::mt19937 rng(seed);
            const uint32_t n = 2 + rng() % 4;
            const Matrix start = randomOpsZone(rng, n);
            const Params p = randomParams(rng, start, n);
            Matrix m = start;
            // An operation that empties the zone counts as changed, since onRaw then returns
            // false.
            if (op.onRaw(m.data(), p) && m == start) {
                ++unchanged;
            } else {
                ++changed;
            }
        }
        // At least 6 of the 400 seeds must fall on each required side. Unchanged cases are not
        // required for alwaysCopies entries, whose sharing is not checked.
        EXPECT_GT(changed, 5) << op.name;
        if (!op.alwaysCopies) {
            EXPECT_GT(unchanged, 5) << op.name;
        }
    }
}

}  // namespace
