// Hand-picked cases of the four extrapolations: what each keeps, drops and raises.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbm/bound.h"
#include "dbm/dbm.h"
#include "dbm/extrapolation.h"

#include "raw_bounds.h"

namespace {

using namespace dbm;
using Matrix = std::vector<bound_t>;

using dbm_test::INF;
using dbm_test::LE;
using dbm_test::LT;
constexpr int32_t NEVER = MINUS_INF_VALUE;  // a clock the model never compares
constexpr int32_t ALWAYS = INF_VALUE;       // a clock all of whose bounds matter

Matrix zone(uint32_t dim, std::vector<clock_constraint_t> cs)
{
    Matrix m(dim * dim);
    init(m.data(), dim);
    // A non-fatal check, because the ASSERT macros of GoogleTest return without a value and cannot
    // be used in a function that returns a matrix.
    EXPECT_TRUE(constrainAll(m.data(), dim, cs.data(), cs.size()));
    return m;
}

// The enumerators index variantNames below, so both lists must keep the same order.
enum Variant { MAX, MAX_DIAGONAL, LU, LU_DIAGONAL };
const char* const variantNames[] = {"extrapolateMaxBounds", "extrapolateMaxBoundsDiagonal", "extrapolateLUBounds",
                                    "extrapolateLUBoundsDiagonal"};

// Max-bounds variants take `lower` as M.
Matrix run(Variant v, Matrix m, uint32_t dim, const std::vector<int32_t>& lower, const std::vector<int32_t>& upper)
{
    // The matrix comes in by value, so each variant works on its own copy and the shared inputs of
    // the table stay as they were for the next one.
    switch (v) {
    case MAX: extrapolateMaxBounds(m.data(), dim, lower.data()); break;
    case MAX_DIAGONAL: extrapolateMaxBoundsDiagonal(m.data(), dim, lower.data()); break;
    case LU: extrapolateLUBounds(m.data(), dim, lower.data(), upper.data()); break;
    case LU_DIAGONAL: extrapolateLUBoundsDiagonal(m.data(), dim, lower.data(), upper.data()); break;
    }
    return m;
}

TEST(RawExtrapolation, KeepsDropsAndRaises)
{
    // One clock with 7 <= x <= 9.
    const Matrix x79 = zone(2, {{1, 0, LE(9)}, {0, 1, LE(-7)}});
    // One clock with 3 <= x <= 7.
    const Matrix x37 = zone(2, {{1, 0, LE(7)}, {0, 1, LE(-3)}});
    // x >= 6, y >= 5, x - y <= 3, no upper bounds.
    const Matrix pair = zone(3, {{0, 1, LE(-6)}, {0, 2, LE(-5)}, {1, 2, LE(3)}});
    // 2 <= x <= 3, 1 <= y <= 4, x - y <= 1.
    const Matrix xy = zone(3, {{1, 0, LE(3)}, {0, 1, LE(-2)}, {2, 0, LE(4)}, {0, 2, LE(-1)}, {1, 2, LE(1)}});
    Matrix xyFreed = xy;
    // The expected result is built with freeClock: extrapolation must drop just what freeing x
    // drops, and leave y alone because its bounds 1 and 4 are within its constant 10.
    freeClock(xyFreed.data(), 3, 1);

    // From 7 <= x <= 9 with constant 5, the upper bound 9 exceeds 5 and becomes infinite, and the
    // lower bound 7 is replaced by the looser x > 5, raw -10 instead of -13.
    const Matrix above5{LE(0), LT(-5), INF, LE(0)};  // x > 5
    struct Case {
        const char* name;
        std::vector<Variant> variants;
        const Matrix& in;
        uint32_t dim;
        // Indexed by clock, with slot 0 for the reference. An upper bound is measured against
        // lower and a lower bound against upper: for 3 <= x <= 7, constants 2 and 8 drop the 7 and
        // keep the 3, while 8 and 2 keep the 7 and turn the 3 into x > 2. A constant of -1 would
        // suggest x > -1, but row 0 is capped at <= 0.
        std::vector<int32_t> lower, upper;
        Matrix want;
    } cases[] = {
        {"a clock above its constant keeps only x > M", {MAX, MAX_DIAGONAL, LU, LU_DIAGONAL}, x79, 2, {0, 5}, {0, 5},
         above5},
        {"constants above every bound change nothing", {MAX, MAX_DIAGONAL, LU, LU_DIAGONAL}, x79, 2, {0, 10}, {0, 10},
         x79},
        {"infinite constants change nothing", {MAX, MAX_DIAGONAL, LU, LU_DIAGONAL}, xy, 3, {0, ALWAYS, ALWAYS},
         {0, ALWAYS, ALWAYS}, xy},
        {"a never-compared clock is freed", {MAX, MAX_DIAGONAL, LU, LU_DIAGONAL}, xy, 3, {0, NEVER, 10},
         {0, NEVER, 10}, xyFreed},
        {"an upper bound above L goes", {LU, LU_DIAGONAL}, x37, 2, {0, 2}, {0, 8}, zone(2, {{0, 1, LE(-3)}})},
        {"a lower bound above U is raised", {LU, LU_DIAGONAL}, x37, 2, {0, 8}, {0, 2},
         Matrix{LE(0), LT(-2), LE(7), LE(0)}},
        {"the plain variant keeps a difference within the constants", {MAX, LU}, pair, 3, {0, 4, 4}, {0, 4, 4},
         Matrix{LE(0), LT(-4), LT(-4), INF, LE(0), LE(3), INF, INF, LE(0)}},
        {"the diagonal variant drops a difference of clocks above their constants", {MAX_DIAGONAL, LU_DIAGONAL},
         pair, 3, {0, 4, 4}, {0, 4, 4}, Matrix{LE(0), LT(-4), LT(-4), INF, LE(0), INF, INF, INF, LE(0)}},
        {"a negative constant keeps x >= 0", {MAX, MAX_DIAGONAL, LU, LU_DIAGONAL}, x79, 2, {0, -1}, {0, -1},
         Matrix{LE(0), LE(0), INF, LE(0)}},
    };
    for (const auto& c : cases)
        for (Variant v : c.variants) {
            // Rows shared by all four variants give both vectors the same numbers, because the
            // max-bounds pair reads only the first.
            const Matrix got = run(v, c.in, c.dim, c.lower, c.upper);
            EXPECT_EQ(got, c.want) << c.name << " (" << variantNames[v] << ")";
        }
}

TEST(RawExtrapolation, NothingBelowDimensionTwo)
{
    const std::vector<int32_t> constants{NEVER};
    for (Variant v : {MAX, MAX_DIAGONAL, LU, LU_DIAGONAL}) {
        // With the reference clock alone there is nothing to extrapolate, and even the constant
        // NEVER in slot 0 must not touch the diagonal entry.
        const Matrix one{LE(0)};
        EXPECT_EQ(run(v, one, 1, constants, constants), one) << variantNames[v];
    }
}

}  // namespace
