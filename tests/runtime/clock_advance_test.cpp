// The exact product that the readings of clocks at a rate rest on (runtime/clock_advance.h),
// against rational arithmetic: the rounded product and its error add up to the product of the
// factors, at every magnitude whose product and error the doubles hold, the largest rates
// included, and for mantissas whose halves round up into the next power of two. MIRVEK_TEST_SEED
// changes the seed.

#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>

#include "runtime/clock_advance.h"

namespace {

using Rational = boost::multiprecision::cpp_rational;

uint32_t productSeed()
{
    const char* env = std::getenv("MIRVEK_TEST_SEED");
    return env != nullptr ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10)) : 20261216u;
}

// A double of the exponent with a mantissa of one of the shapes that splitting meets: any bits,
// the upper half all ones (rounded up into the next power of two), a half exactly (a tie), or a
// short one (2.5, 3).
double factor(std::mt19937_64& engine, int exponent)
{
    uint64_t mantissa = engine() & 0x000fffffffffffffull;
    switch (engine() % 4) {
    case 0: mantissa |= 0x000ffffff8000000ull; break;
    case 1: mantissa = (mantissa & ~0x7ffffffull) | 0x4000000ull; break;
    case 2: mantissa &= 0x000f000000000000ull; break;
    default: break;
    }
    const double magnitude = std::ldexp(1.0 + std::ldexp(static_cast<double>(mantissa), -52), exponent);
    return engine() % 2 == 0 ? magnitude : -magnitude;
}

}  // namespace

TEST(ExactProducts, TheErrorOfEveryProductIsExact)
{
    const uint32_t seed = productSeed();
    std::mt19937_64 engine(seed);
    for (int k = 0; k < 200000; ++k) {
        // Products from 2^-960 (their error above the subnormal numbers) to the largest double;
        // one factor beyond 2^996 in a fourth of them, as a rate of 3e300 is, up to the top of the
        // doubles, where rounding the leading bits of a factor would overflow.
        const int sum = -960 + static_cast<int>(engine() % 1982);
        int first = -1000 + static_cast<int>(engine() % 2022);
        if (k % 4 == 0) {
            first = 996 + static_cast<int>(engine() % 28);
        }
        const int second = sum - first;
        if (second < -1022 || second > 1022) {
            continue;
        }
        const double a = factor(engine, first);
        const double b = factor(engine, second);
        const ExactSum p = twoProduct(a, b);
        ASSERT_EQ(p.hi, a * b) << "seed " << seed << ": " << a << " * " << b;
        ASSERT_EQ(Rational(p.hi) + Rational(p.lo), Rational(a) * Rational(b))
            << "seed " << seed << ": " << a << " * " << b << " gives " << p.hi << " + " << p.lo;
    }
}

// A clock at the rate 3e300 reads that rate times the time since it was set, finite where the
// product is.
TEST(ExactProducts, ClocksAtTheLargestRatesReadTheirValues)
{
    const ClockLine line{{}, 0.0, 3e300};
    EXPECT_EQ(exactReading(line, 1.0).hi, 3e300);
    EXPECT_EQ(exactReading(line, 0.5).hi, 1.5e300);
    // Rates whose leading bits round up past the largest double: the value is still read.
    for (const double rate : {1.797693130e308, std::numeric_limits<double>::max(), -1.7976931348e308}) {
        const ExactSum v = exactReading(ClockLine{{}, 0.0, rate}, 1.0);
        EXPECT_EQ(v.hi, rate);
        EXPECT_EQ(v.lo, 0.0);
        const ExactSum half = exactReading(ClockLine{{}, 0.0, rate}, 0.75);
        EXPECT_EQ(Rational(half.hi) + Rational(half.lo), Rational(rate) * Rational(0.75)) << rate;
    }
    // Set to 2e300 at 4, running backwards: 5e299 at 5.5, to twice the precision of a double.
    const ClockLine set{{2e300, 0.0}, 4.0, -1e300};
    const ExactSum v = exactReading(set, 5.5);
    const Rational exact = Rational(2e300) - Rational(1e300) * Rational(1.5);
    EXPECT_LT(abs(Rational(v.hi) + Rational(v.lo) - exact), exact * Rational(1e-30));
}
