#include "support/rational.h"

#include <boost/multiprecision/cpp_int.hpp>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

using base::Rational;
using Reference = boost::multiprecision::cpp_rational;
using ReferenceInteger = boost::multiprecision::cpp_int;

std::string textOf(const Reference& r)
{
    const ReferenceInteger n = boost::multiprecision::numerator(r);
    const ReferenceInteger d = boost::multiprecision::denominator(r);
    return d == 1 ? n.str() : n.str() + "/" + d.str();
}

TEST(Rational, DecimalsAreTheirExactValues)
{
    struct Case
    {
        const char* text;
        const char* exact;
    };
    const Case cases[] = {
        {"0.1", "1/10"},
        {"1000.1", "10001/10"},
        {"0.623000000000034106", "311500000000017053/500000000000000000"},
        {"665.1428571428571488", "207857142857142859/312500000000000"},
        {"2.", "2"},
        {".5", "1/2"},
        {"1e-3", "1/1000"},
        {"1.5E+2", "150"},
        {"-0.25", "-1/4"},
        {"0.000", "0"},
        {"12345678901234567890123456789.5e3", "12345678901234567890123456789500"},
        {"1e40", "10000000000000000000000000000000000000000"},
    };
    for (const Case& c : cases) {
        const std::optional<Rational> r = Rational::ofDecimal(c.text);
        ASSERT_TRUE(r.has_value()) << c.text;
        EXPECT_EQ(r->str(), c.exact) << c.text;
    }
    for (const char* bad : {"", ".", "e3", "1e", "1x", "--1"}) {
        EXPECT_FALSE(Rational::ofDecimal(bad).has_value()) << bad;
    }
}

TEST(Rational, SumsOfDecimalsAreExact)
{
    const Rational a = *Rational::ofDecimal("0.1");
    const Rational b = *Rational::ofDecimal("0.2");
    const Rational c = *Rational::ofDecimal("0.3");
    EXPECT_EQ(a + b, c);
    EXPECT_NE(Rational::ofDouble(0.1) + Rational::ofDouble(0.2), Rational::ofDouble(0.3));
    EXPECT_EQ(*Rational::ofDecimal("1606") / Rational(7), *Rational::ofDecimal("1606.0") / Rational(7));
    EXPECT_LT(*Rational::ofDecimal("0.3333333333333333"), Rational::fraction(1, 3));
    EXPECT_EQ(Rational::fraction(6, -4).str(), "-3/2");
}

// Each operation against the multiprecision rationals of the library, over generated operands of
// every size: small fractions, decimals, doubles of every magnitude and values past 128 bits.
TEST(Rational, AgreesWithTheLibraryOverGeneratedOperands)
{
    const unsigned seed = 20261217;
    std::mt19937_64 random(seed);
    auto operand = [&](Reference& reference) -> Rational {
        switch (random() % 4) {
        case 0: {
            const auto n = static_cast<int64_t>(random() % 2000001) - 1000000;
            const auto d = static_cast<int64_t>(random() % 10000) + 1;
            reference = Reference(n, d);
            return Rational::fraction(n, d);
        }
        case 1: {
            const double v = std::ldexp(static_cast<double>(random() >> 11) - 0x1p52,
                                        static_cast<int>(random() % 240) - 150);
            reference = Reference(v);
            return Rational::ofDouble(v);
        }
        case 2: {
            std::string text = std::to_string(random() % 100000) + "." + std::to_string(random());
            const ReferenceInteger digits(std::to_string(random() % 100000) + std::to_string(random()));
            text = digits.str() + "e-" + std::to_string(random() % 40);
            const unsigned places = static_cast<unsigned>(std::stoi(text.substr(text.find('-') + 1)));
            reference = Reference(digits, boost::multiprecision::pow(ReferenceInteger(10), places));
            return *Rational::ofDecimal(text);
        }
        default: {
            // Past 128 bits: a product of three large fractions.
            Rational r(1);
            reference = 1;
            for (int k = 0; k < 3; ++k) {
                const auto n = static_cast<int64_t>(random() >> 2) + 1;
                const auto d = static_cast<int64_t>(random() >> 3) + 1;
                r = r * Rational::fraction(n, d);
                reference *= Reference(n, d);
            }
            return r;
        }
        }
    };
    for (int k = 0; k < 20000; ++k) {
        Reference ra;
        Reference rb;
        const Rational a = operand(ra);
        const Rational b = operand(rb);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", case " + std::to_string(k) + ": " + a.str() + " and " +
                     b.str());
        ASSERT_EQ((a + b).str(), textOf(ra + rb));
        ASSERT_EQ((a - b).str(), textOf(ra - rb));
        ASSERT_EQ((a * b).str(), textOf(ra * rb));
        if (rb != 0) {
            ASSERT_EQ((a / b).str(), textOf(ra / rb));
        }
        ASSERT_EQ(a < b, ra < rb);
        ASSERT_EQ(a == b, ra == rb);
        ASSERT_EQ(a.sign(), ra.sign());
        // The nearest double, ties to even: the library's conversion rounds to nearest too.
        ASSERT_EQ(a.toDouble(), ra.convert_to<double>());
        double hi;
        double lo;
        if (a.toNearestPair(hi, lo)) {
            // Both parts the nearest doubles, where the quick reading takes them.
            ASSERT_EQ(hi, ra.convert_to<double>());
            ASSERT_EQ(lo, Reference(ra - Reference(hi)).convert_to<double>());
        }
        a.toPair(hi, lo);
        if (std::isfinite(hi) && hi != 0 && std::fabs(hi) > 0x1p-900) {
            const Reference rest = ra - Reference(hi) - Reference(lo);
            ASSERT_LE(boost::multiprecision::abs(rest), boost::multiprecision::abs(ra) * Reference(1, 1) / Reference(ReferenceInteger(1) << 100));
        }
    }
}

TEST(Rational, HalfWayValuesRoundToEven)
{
    // 0.1 + 0.2 as doubles lies exactly half way between two doubles.
    const Rational sum = Rational::ofDouble(0.1) + Rational::ofDouble(0.2);
    EXPECT_EQ(sum.toDouble(), 0.1 + 0.2);
    EXPECT_TRUE(Rational::ofDouble(0.5).isDouble(0.5));
    EXPECT_FALSE(Rational::ofDecimal("0.1")->isDouble(0.1));
    EXPECT_TRUE(Rational(3).isDouble(3.0));
}

}  // namespace

TEST(Rational, ReadsEveryKindOfDoubleExactly)
{
    const double cases[] = {1.0, -1.0, 0.1, -0.3, 0x1p-1074, -0x1p-1074, 0x1.8p-1030, 0x1p-126, 0x1.fffffffffffffp1023,
                            -0x1.fffffffffffffp1023, 0x1p72, 0x1p73, 3.0 * 0x1p71, 1e-300, 123456789.125};
    for (const double v : cases) {
        SCOPED_TRACE(v);
        const Rational r = Rational::ofDouble(v);
        EXPECT_EQ(r.str(), textOf(Reference(v)));
        EXPECT_EQ(r.toDouble(), v);
        EXPECT_TRUE(r.isDouble(v));
    }
    EXPECT_TRUE(Rational::ofDouble(-0.0).isZero());
}
