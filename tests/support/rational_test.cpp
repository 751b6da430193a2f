#include "support/rational.h"

#include <algorithm>
#include <bit>
#include <boost/multiprecision/cpp_int.hpp>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <optional>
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

constexpr double infinity = std::numeric_limits<double>::infinity();

// The double nearest to r, ties to even, by exact integer arithmetic of the library: the exponent
// e with 2^e <= |r| < 2^(e+1), then |r| over the unit in the last place (2^(e-52), or 2^-1074
// below the normal doubles) rounded on the remainder of the integer quotient.
double nearestDouble(const Reference& r)
{
    if (r == 0) {
        return 0.0;
    }
    const ReferenceInteger n = boost::multiprecision::abs(boost::multiprecision::numerator(r));
    const ReferenceInteger d = boost::multiprecision::denominator(r);
    long e = static_cast<long>(boost::multiprecision::msb(n)) - static_cast<long>(boost::multiprecision::msb(d));
    if (e >= 0 ? n < (d << e) : (n << -e) < d) {
        --e;
    }
    double magnitude = 0.0;
    if (e >= 1024) {
        magnitude = infinity;
    } else if (e >= -1100) {
        const long unit = std::max(e - 52, -1074L);
        ReferenceInteger scaledN = n;
        ReferenceInteger scaledD = d;
        if (unit < 0) {
            scaledN <<= -unit;
        } else {
            scaledD <<= unit;
        }
        ReferenceInteger m;
        ReferenceInteger remainder;
        boost::multiprecision::divide_qr(scaledN, scaledD, m, remainder);
        const int c = ReferenceInteger(2 * remainder).compare(scaledD);
        if (c > 0 || (c == 0 && boost::multiprecision::bit_test(m, 0))) {
            ++m;
        }
        // m is at most 2^53: exact, and past the largest double it makes an infinity.
        magnitude = std::ldexp(m.convert_to<double>(), static_cast<int>(unit));
    }
    return r < 0 ? -magnitude : magnitude;
}

// For messages: a double in hexadecimal, its sign and every bit shown.
std::string hex(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

uint64_t bitsOf(double v)
{
    return std::bit_cast<uint64_t>(v);
}

// 2^k exactly, for any k.
Rational twoTo(int k)
{
    if (k > 1000) {
        return twoTo(k - 1000) * twoTo(1000);
    }
    if (k < -1000) {
        return twoTo(k + 1000) * twoTo(-1000);
    }
    return Rational::ofDouble(std::ldexp(1.0, k));
}

Reference referenceTwoTo(int k)
{
    const ReferenceInteger power = ReferenceInteger(1) << std::abs(k);
    return k >= 0 ? Reference(power) : Reference(ReferenceInteger(1), power);
}

// toDouble and toPair of a against the exact reference ra: the nearest double bit for bit, sign
// and zeros included; lo the nearest double to what hi leaves; toNearestPair the same where it
// answers.
void expectNearest(const Rational& a, const Reference& ra)
{
    const double nearest = nearestDouble(ra);
    ASSERT_EQ(bitsOf(a.toDouble()), bitsOf(nearest)) << hex(a.toDouble()) << " for " << textOf(ra)
                                                     << ", nearest " << hex(nearest);
    double hi;
    double lo;
    a.toPair(hi, lo);
    ASSERT_EQ(bitsOf(hi), bitsOf(nearest)) << "toPair: " << hex(hi) << " for " << textOf(ra);
    const double rest = std::isfinite(hi) ? nearestDouble(ra - Reference(hi)) : 0.0;
    ASSERT_EQ(lo, rest) << "toPair: " << hex(hi) << " + " << hex(lo) << " for " << textOf(ra) << ", rest "
                        << hex(rest);
    if (a.toNearestPair(hi, lo)) {
        ASSERT_EQ(bitsOf(hi), bitsOf(nearest)) << "toNearestPair: " << hex(hi) << " for " << textOf(ra);
        ASSERT_EQ(lo, rest) << "toNearestPair: " << hex(hi) << " + " << hex(lo) << " for " << textOf(ra);
    }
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

// Decimals written with digits and a point alone, of up to 18 characters (the form most literals
// take), with leading and trailing zeros and the point anywhere: each is its exact value in lowest
// terms, as the library reads it, and a text with two points is none.
TEST(Rational, ShortPlainDecimalsAreTheirExactValues)
{
    std::mt19937_64 random(20261218);
    for (int k = 0; k < 200000; ++k) {
        const size_t length = 1 + random() % 17;
        std::string digits;
        for (size_t i = 0; i < length; ++i) {
            // Zeros often, so that leading and trailing ones and values of 0 are common.
            digits += random() % 3 == 0 ? '0' : static_cast<char>('0' + random() % 10);
        }
        const size_t point = random() % (length + 1);
        const std::string text = digits.substr(0, point) + "." + digits.substr(point);
        const std::optional<Rational> r = Rational::ofDecimal(text);
        ASSERT_TRUE(r.has_value()) << text;
        const Reference exact(ReferenceInteger(std::stoull(digits)),
                              boost::multiprecision::pow(ReferenceInteger(10), static_cast<unsigned>(length - point)));
        ASSERT_EQ(r->str(), textOf(exact)) << text;
    }
    EXPECT_FALSE(Rational::ofDecimal("1.2.3").has_value());
    EXPECT_FALSE(Rational::ofDecimal("1.2.e5").has_value());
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
// every size and sign: small fractions, decimals, doubles of every magnitude, values past 128 bits,
// values held in place with long denominators, values far beyond the doubles' exponents at both
// ends, and values next to the points half way between two doubles.
TEST(Rational, AgreesWithTheLibraryOverGeneratedOperands)
{
    const unsigned seed = 20261217;
    std::mt19937_64 random(seed);
    auto operand = [&](Reference& reference) -> Rational {
        switch (random() % 7) {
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
            const ReferenceInteger digits(std::to_string(random() % 100000 + 1) + std::to_string(random()));
            text = digits.str() + "e-" + std::to_string(random() % 40);
            const unsigned places = static_cast<unsigned>(std::stoi(text.substr(text.find('-') + 1)));
            reference = Reference(digits, boost::multiprecision::pow(ReferenceInteger(10), places));
            return *Rational::ofDecimal(text);
        }
        case 3: {
            // Past 128 bits: a product of three large fractions, of either sign.
            Rational r(1);
            reference = 1;
            for (int k = 0; k < 3; ++k) {
                const auto n = (static_cast<int64_t>(random() >> 2) + 1) * (random() % 2 == 0 ? 1 : -1);
                const auto d = static_cast<int64_t>(random() >> 3) + 1;
                r = r * Rational::fraction(n, d);
                reference *= Reference(n, d);
            }
            return r;
        }
        case 4: {
            if (random() % 2 == 0) {
                // Held in place with up to 126 bits: a product of two fractions of 63 bits.
                const auto n = static_cast<int64_t>(random() >> (1 + random() % 63)) * (random() % 2 == 0 ? 1 : -1);
                const auto d1 = static_cast<int64_t>(random() >> 1) | 1;
                const auto d2 = static_cast<int64_t>(random() >> 1) | 1;
                reference = Reference(n, d1) * Reference(1, d2);
                return Rational::fraction(n, d1) * Rational::fraction(1, d2);
            }
            // Held in place or just past it: numerator and denominator of up to 126 bits.
            const auto bits = [&](unsigned length) {
                const ReferenceInteger v = (ReferenceInteger(random()) << 64) | ReferenceInteger(random());
                return ReferenceInteger((v >> (128 - length)) | 1);
            };
            ReferenceInteger n = bits(static_cast<unsigned>(random() % 126) + 1);
            const ReferenceInteger d = bits(static_cast<unsigned>(random() % 126) + 1);
            if (random() % 2 == 0) {
                n = -n;
            }
            reference = Reference(n, d);
            return *Rational::ofText(n.str() + "/" + d.str());
        }
        case 5: {
            // Beyond the doubles' exponents, on either side: a fraction times 2^k.
            const auto n = static_cast<int64_t>(random() >> 1) * (random() % 2 == 0 ? 1 : -1);
            const auto d = static_cast<int64_t>(random() >> 24) + 1;
            const int k = static_cast<int>(random() % 2400) - 1200;
            reference = Reference(n, d) * referenceTwoTo(k);
            return Rational::fraction(n, d) * twoTo(k);
        }
        default: {
            // Next to a rounding edge: a double (subnormal, about the least normal one, about 1 or
            // about the largest; the first or last of its binade now and then) plus half a unit in
            // its last place, exactly, a little more or less, or a third of a unit.
            const int exponents[] = {-1023, -1022, -1021, 0, 1, 1022, 1023};  // -1023: subnormal
            const int exponent = exponents[random() % std::size(exponents)];
            const int unit = std::max(exponent - 52, -1074);
            const uint64_t pick = random() % 4;
            const uint64_t fraction = pick == 0 ? 0 : pick == 1 ? (1ull << 52) - 1 : random() >> 12;
            const uint64_t mantissa = fraction | (exponent > -1023 ? 1ull << 52 : 0);
            const double x = std::ldexp(static_cast<double>(mantissa), unit);
            const int64_t offsets[][2] = {{1, 2}, {-1, 2}, {3, 2}, {1, 3}, {2, 3}, {-2, 3},
                                          {(1ll << 59) + 1, 1ll << 60}, {(1ll << 59) - 1, 1ll << 60},
                                          {-(1ll << 59) - 1, 1ll << 60}};
            const auto* offset = offsets[random() % std::size(offsets)];
            const double sign = random() % 2 == 0 ? 1.0 : -1.0;
            reference = (Reference(x) + referenceTwoTo(unit) * Reference(offset[0], offset[1])) * Reference(sign);
            return (Rational::ofDouble(x) + twoTo(unit) * Rational::fraction(offset[0], offset[1])) *
                   Rational::ofDouble(sign);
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
        ASSERT_NO_FATAL_FAILURE(expectNearest(a, ra));
        ASSERT_NO_FATAL_FAILURE(expectNearest(a + b, ra + rb));
        ASSERT_NO_FATAL_FAILURE(expectNearest(a * b, ra * rb));
        const std::optional<Rational> text = Rational::ofText(a.str());
        ASSERT_TRUE(text.has_value());
        ASSERT_EQ(*text, a);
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

// Values at the edges of rounding, each with the double nearest to it and to its negation: past
// 126 bits with sparse bits, about the largest double, about the least ones and the least normal
// one, and ties.
TEST(Rational, RoundsEdgeValuesToTheNearestDouble)
{
    struct Case
    {
        const char* name;
        Rational value;
        double nearest;
        // Too long for the reference, whose library reduces with a slow greatest common divisor.
        bool huge = false;
    };
    const Rational one(1);
    const Rational third = Rational::fraction(1, 3);
    const Rational largest = Rational::ofDouble(DBL_MAX);
    const Rational least = twoTo(-1074);
    const Rational minNormal = twoTo(-1022);
    const Case cases[] = {
        {"2^189 + 1", twoTo(189) + one, 0x1p189},
        {"(2^189 + 1) / 3", (twoTo(189) + one) / Rational(3), 0x1.5555555555555p187},
        {"2^200 + 2^147, a tie to even", twoTo(200) + twoTo(147), 0x1p200},
        {"2^200 + 2^147 + 1", twoTo(200) + twoTo(147) + one, 0x1.0000000000001p200},
        {"2^200 + 3 * 2^147, a tie to even", twoTo(200) + Rational(3) * twoTo(147), 0x1.0000000000002p200},
        {"the largest double", largest, DBL_MAX},
        {"the largest double + 2^969", largest + twoTo(969), DBL_MAX},
        {"the largest double + 2^970 - 1", largest + twoTo(970) - one, DBL_MAX},
        {"the largest double + 2^970 - 2^-1074", largest + twoTo(970) - least, DBL_MAX},
        {"the largest double + 2^970, a tie to even", largest + twoTo(970), infinity},
        {"the largest double + 2^970 + 1/3", largest + twoTo(970) + third, infinity},
        {"2^1024", twoTo(1024), infinity},
        {"2^1100 / 3", twoTo(1100) * third, infinity},
        {"2^-1074", least, 0x1p-1074},
        {"2^-1075, a tie to even", twoTo(-1075), 0.0},
        {"2^-1075 (1 + 2^-200)", twoTo(-1075) * (one + twoTo(-200)), 0x1p-1074},
        {"2^-1075 (1 - 2^-200)", twoTo(-1075) * (one - twoTo(-200)), 0.0},
        {"2^-1074 / 3", least * third, 0.0},
        {"2^-1074 * 2/3", least * Rational::fraction(2, 3), 0x1p-1074},
        {"3 * 2^-1075, a tie to even", Rational(3) * twoTo(-1075), 0x1p-1073},
        {"5 * 2^-1075, a tie to even", Rational(5) * twoTo(-1075), 0x1p-1073},
        {"2^-1050 / 3", twoTo(-1050) * third, 0x1.555554p-1052},
        {"2^-1022 - 2^-1075, a tie to even", minNormal - twoTo(-1075), 0x1p-1022},
        {"2^-1022 - 2^-1075 - 2^-1200", minNormal - twoTo(-1075) - twoTo(-1200), 0x0.fffffffffffffp-1022},
        {"2^-1022 * 4/3", minNormal * Rational::fraction(4, 3), 0x1.5555555555555p-1022},
        {"2^-1100", twoTo(-1100), 0.0},
        {"1 + 2^-53, a tie to even", one + twoTo(-53), 1.0},
        {"1 + 3 * 2^-53, a tie to even", one + Rational(3) * twoTo(-53), 0x1.0000000000002p0},
        {"1 + 2^-53 + 2^-1000", one + twoTo(-53) + twoTo(-1000), 0x1.0000000000001p0},
        {"1e-99999", *Rational::ofDecimal("1e-99999"), 0.0, true},
        {"1e99999", *Rational::ofDecimal("1e99999"), infinity, true},
    };
    for (const Case& c : cases) {
        for (const int sign : {1, -1}) {
            SCOPED_TRACE(std::string(sign < 0 ? "-(" : "(") + c.name + ")");
            const Rational v = sign < 0 ? -c.value : c.value;
            const double nearest = sign < 0 ? -c.nearest : c.nearest;
            EXPECT_EQ(bitsOf(v.toDouble()), bitsOf(nearest)) << hex(v.toDouble()) << ", not " << hex(nearest);
            if (!c.huge) {
                // The reference agrees with the table, and so does toPair, its rest included.
                const Reference reference(v.str());
                EXPECT_EQ(bitsOf(nearestDouble(reference)), bitsOf(nearest));
                EXPECT_NO_FATAL_FAILURE(expectNearest(v, reference));
            } else {
                double hi;
                double lo;
                v.toPair(hi, lo);
                EXPECT_EQ(bitsOf(hi), bitsOf(nearest)) << hex(hi);
                EXPECT_EQ(lo, 0.0);
            }
        }
    }
}

// "n" and "n/d" with a minus sign on either part, or on both; any other text gives none and
// throws nothing.
TEST(Rational, ReadsTextsWithSignsAndNoOthers)
{
    struct Case
    {
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        {"3/4", "3/4"},
        {"3/-4", "-3/4"},
        {"-3/4", "-3/4"},
        {"-3/-4", "3/4"},
        {"6/-8", "-3/4"},
        {"-6/-8", "3/4"},
        {"0/-7", "0"},
        {"-0", "0"},
        {"12", "12"},
        {"-12/1", "-12"},
        {"010/-0012", "-5/6"},
        {"089", "89"},
        {"-123456789012345678901234567890123456789012345678901234567890/"
         "-246913578024691357802469135780246913578024691357802469135780",
         "1/2"},
        {"170141183460469231731687303715884105727/-3", "-170141183460469231731687303715884105727/3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<Rational> r;
        EXPECT_NO_THROW(r = Rational::ofText(c.text));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->str(), c.value);
        EXPECT_EQ(*r, *Rational::ofText(c.value));
    }
    for (const char* bad : {"", "-", "/", "3/", "/4", "-/4", "3/-", "3/0", "-3/-0", "0/0", "1/2/3", "+3", "3/+4", " 3",
                            "3 ", "3/ 4", "0x10", "1.5", "1e3", "--3", "3/--4", "3-/4", "abc", "3/4x", "\xc2\xbd"}) {
        SCOPED_TRACE(bad);
        std::optional<Rational> r;
        EXPECT_NO_THROW(r = Rational::ofText(bad));
        EXPECT_FALSE(r.has_value());
    }
}

// Decimals with exponents far beyond the doubles': their exact values, read and summed without
// a computation on the scale of the powers of ten squared.
TEST(Rational, DecimalsWithHugeExponentsAreExact)
{
    const Rational tiny = *Rational::ofDecimal("1e-99999");
    const Rational third = Rational::fraction(1, 3);
    // Some 50 ms in an optimised build. Each reduction by the library's bit-by-bit greatest
    // common divisor of 10^99999 and a small number takes a fifth of a second: over ten in all.
    const auto start = std::chrono::steady_clock::now();
    Rational sum;
    for (int k = 0; k < 20; ++k) {
        sum += *Rational::ofDecimal("1e-99999");
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    EXPECT_EQ(sum, *Rational::ofDecimal("2e-99998"));
    EXPECT_EQ(sum, tiny * Rational(20));
    EXPECT_EQ(tiny * *Rational::ofDecimal("1e99999"), Rational(1));
    EXPECT_EQ(*Rational::ofDecimal("1e99999") / *Rational::ofDecimal("1e99998"), Rational(10));
    EXPECT_TRUE((*Rational::ofDecimal("-1e-99999") + tiny).isZero());
    EXPECT_EQ(tiny + third - third, tiny);
    EXPECT_EQ(tiny + *Rational::ofDecimal("1e-99998"), *Rational::ofDecimal("11e-99999"));
    EXPECT_EQ(*Rational::ofDecimal("0.5e-99999"), tiny / Rational(2));
    EXPECT_EQ(*Rational::ofDecimal("8e-99999"), tiny * Rational(8));
    EXPECT_LT(Rational(), tiny);
    EXPECT_LT(tiny, *Rational::ofDecimal("1.0000000000000000000000000000001e-99999"));
}

// Operands of more than 8,192 bits and the same length, the first the smaller or the larger,
// sharing a long factor or not: fractions read and reduced, products, quotients and sums, against
// the library's rationals.
TEST(Rational, LongOperandsOfEqualLengthAgreeWithTheLibrary)
{
    const unsigned seed = 20260311;
    std::mt19937_64 random(seed);
    // A number of exactly `length` bits (its highest bit set), odd or not.
    const auto number = [&](unsigned length) {
        ReferenceInteger v = 1;
        for (unsigned k = 1; k < length; k += 64) {
            v = (v << 64) | ReferenceInteger(random());
        }
        v >>= static_cast<unsigned>(boost::multiprecision::msb(v)) + 1 - length;
        return ReferenceInteger(v | (ReferenceInteger(1) << (length - 1)));
    };
    for (int k = 0; k < 24; ++k) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", case " + std::to_string(k));
        const unsigned length = 8193 + static_cast<unsigned>(random() % 1200);
        // A common factor of 1 to 4,000 bits, so that the operands keep one length.
        const unsigned factorLength = 1 + static_cast<unsigned>(random() % 4000);
        const ReferenceInteger factor = k % 4 == 0 ? ReferenceInteger(1) : number(factorLength);
        ReferenceInteger n = number(length) * factor;
        ReferenceInteger d = number(length) * factor;
        // One length: the shorter one shifted up to the other's.
        const unsigned ln = boost::multiprecision::msb(n);
        const unsigned ld = boost::multiprecision::msb(d);
        if (ln > ld) {
            d <<= ln - ld;
        } else {
            n <<= ld - ln;
        }
        if ((n < d) != (k % 2 == 0)) {
            n.swap(d);
        }
        if (k % 3 == 0) {
            n = -n;
        }
        const Reference ra(n, d);
        std::optional<Rational> a;
        ASSERT_NO_FATAL_FAILURE(a = Rational::ofText(n.str() + "/" + d.str()));
        ASSERT_TRUE(a.has_value());
        ASSERT_EQ(a->str(), textOf(ra));
        // A second fraction of the same length: products and quotients cross-reduce, sums meet a
        // common divisor of the denominators.
        const ReferenceInteger m = number(length) * factor;
        const ReferenceInteger e = number(length) * factor;
        const Reference rb(m, e);
        const Rational b = *Rational::ofText(m.str() + "/" + e.str());
        ASSERT_EQ(b.str(), textOf(rb));
        ASSERT_EQ((*a * b).str(), textOf(ra * rb));
        ASSERT_EQ((*a / b).str(), textOf(ra / rb));
        ASSERT_EQ((*a + b).str(), textOf(ra + rb));
        ASSERT_EQ((*a - b).str(), textOf(ra - rb));
        ASSERT_EQ(*a < b, ra < rb);
        // Whole numbers of that length: their quotient is read in lowest terms.
        const ReferenceInteger p = number(length) * factor;
        ASSERT_EQ((*Rational::ofText(p.str()) / *Rational::ofText(n.str())).str(),
                  textOf(Reference(p) / Reference(n)));
    }
}

// Decimals of some 1,300 digits below the point, read exactly and in lowest terms.
TEST(Rational, LongDecimalsAreReadExactly)
{
    const unsigned seed = 20260312;
    std::mt19937_64 random(seed);
    for (int k = 0; k < 12; ++k) {
        std::string digits;
        const size_t places = 1290 + random() % 40;
        for (size_t i = 0; i < places; ++i) {
            digits.push_back(static_cast<char>('0' + random() % 10));
        }
        digits.back() = static_cast<char>('1' + random() % 9);
        const std::string text = "0." + digits;
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + text.substr(0, 40));
        const Reference exact(ReferenceInteger(digits.substr(digits.find_first_not_of('0'))),
                              boost::multiprecision::pow(ReferenceInteger(10), static_cast<unsigned>(places)));
        ASSERT_EQ(Rational::ofDecimal(text)->str(), textOf(exact));
        ASSERT_EQ(Rational::ofText(textOf(exact))->str(), textOf(exact));
        ASSERT_EQ((*Rational::ofDecimal(text) * *Rational::ofDecimal(text)).str(), textOf(exact * exact));
    }
}

// Short decimals, read within a word, against the library: every placing of the point, leading
// and trailing zeros, and whether the value is a double (only where its denominator is a power of
// two).
TEST(Rational, ShortDecimalsAgreeWithTheLibrary)
{
    const unsigned seed = 20261218;
    std::mt19937_64 random(seed);
    for (int k = 0; k < 20000; ++k) {
        const size_t length = 1 + random() % 18;
        std::string digits;
        for (size_t i = 0; i < length; ++i) {
            digits.push_back(static_cast<char>('0' + (random() % 4 == 0 ? 0 : random() % 10)));
        }
        const size_t point = random() % (length + 1);
        std::string text = digits;
        if (point < length || random() % 2 == 0) {
            text.insert(point, ".");
        }
        if (text.size() > 18) {
            text.erase(0, 1);
        }
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + text);
        const size_t dot = text.find('.');
        const std::string whole = dot == std::string::npos ? text : text.substr(0, dot) + text.substr(dot + 1);
        const size_t places = dot == std::string::npos ? 0 : text.size() - dot - 1;
        const Reference exact(ReferenceInteger(whole.find_first_not_of('0') == std::string::npos
                                                   ? std::string("0")
                                                   : whole.substr(whole.find_first_not_of('0'))),
                              boost::multiprecision::pow(ReferenceInteger(10), static_cast<unsigned>(places)));
        const std::optional<Rational> r = Rational::ofDecimal(text);
        ASSERT_TRUE(r.has_value());
        ASSERT_EQ(r->str(), textOf(exact));
        const double nearest = std::strtod(text.c_str(), nullptr);
        ASSERT_EQ(r->isDouble(nearest), Reference(nearest) == exact);
    }
}

// Whether a value is whole, held in place (not always in lowest terms) or as large integers, and the
// bits its numerator and denominator take: a few for a decimal, a third of a million for 1e-99999.
TEST(Rational, WholeValuesAndBitLengths)
{
    struct Case
    {
        Rational value;
        bool whole;
        size_t bits;
    };
    const Case cases[] = {
        {Rational(), true, 1},
        {Rational(-7), true, 4},
        {Rational::fraction(6, 3), true, 3},
        {Rational::fraction(3, 10), false, 6},
        {Rational::fraction(-1, 2), false, 3},
        {*Rational::ofDecimal("0.1") + *Rational::ofDecimal("0.2"), false, 6},
        {*Rational::ofDecimal("0.5") + *Rational::ofDecimal("0.5"), true, 4},  // 2/2, a sum not reduced
        {*Rational::ofDecimal("1e40"), true, 134},
        {*Rational::ofDecimal("1e-40") * *Rational::ofDecimal("1e40"), true, 2},
        {*Rational::ofDecimal("1e-99999"), false, 332191},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.str().substr(0, 40));
        EXPECT_EQ(c.value.isWhole(), c.whole);
        EXPECT_EQ(c.value.bitLength(), c.bits);
    }
}

// A decimal below the point is reduced by the twos or the fives it shares with its power of ten,
// many at a time or one by one.
TEST(Rational, DecimalsAreInLowestTerms)
{
    const auto power = [](unsigned base, unsigned exponent) {
        return ReferenceInteger(boost::multiprecision::pow(ReferenceInteger(base), exponent));
    };
    struct Case
    {
        const char* text;
        std::string exact;
    };
    const Case cases[] = {
        {"2.5e-3", "1/400"},
        {"-7.5e-3", "-3/400"},
        {"3.2e-5", "1/31250"},
        {"1200e-2", "12"},
        {"0.00e5", "0"},
        {"5e-200", "1/" + ReferenceInteger(power(2, 200) * power(5, 199)).str()},
        {"8e-200", "1/" + ReferenceInteger(power(2, 197) * power(5, 200)).str()},
        {"-931322574615478515625e-40", "-1/" + ReferenceInteger(power(2, 40) * power(5, 10)).str()},
        {"931322574615478515625e-20", "9765625/1048576"},
        {"931322574615478515625e-29", "5/" + ReferenceInteger(power(2, 29)).str()},
        {"3e-150", "3/" + ReferenceInteger(power(10, 150)).str()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rational::ofDecimal(c.text)->str(), c.exact) << c.text;
    }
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
