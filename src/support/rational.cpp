#include "support/rational.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include <boost/multiprecision/cpp_int.hpp>

#include "support/exceptions.h"

namespace base {

using BigRational = boost::multiprecision::cpp_rational;
using BigInteger = boost::multiprecision::cpp_int;

struct Rational::Big
{
    BigRational value;
};

namespace {

using u128 = unsigned __int128;

// Values held in place stay below this in magnitude, so that a sum of two of them never leaves
// the 128-bit integers.
constexpr __int128 inPlaceLimit = static_cast<__int128>(1) << 126;

u128 magnitude(__int128 v)
{
    return v < 0 ? -static_cast<u128>(v) : static_cast<u128>(v);
}

int trailingZeros(u128 v)
{
    const auto low = static_cast<uint64_t>(v);
    return low != 0 ? std::countr_zero(low) : 64 + std::countr_zero(static_cast<uint64_t>(v >> 64));
}

// Whether v lies within the 64-bit integers.
bool fitsWord(__int128 v)
{
    return v == static_cast<int64_t>(v);
}

// v / g for a divisor g of v, on machine words where both fit in them.
__int128 dividedBy(__int128 v, u128 g)
{
    if (fitsWord(v) && (g >> 63) == 0) {
        return static_cast<int64_t>(v) / static_cast<int64_t>(g);
    }
    return v / static_cast<__int128>(g);
}

bool isPowerOfTwo(__int128 v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

// The greatest common divisor of a and b, not both 0 (binary: shifts and subtractions only).
u128 greatestCommonDivisor(u128 a, u128 b)
{
    if (a == 0) {
        return b;
    }
    if (b == 0) {
        return a;
    }
    if (((a | b) >> 64) == 0) {
        // Both within 64 bits, as most are: the same steps on machine words.
        auto x = static_cast<uint64_t>(a);
        auto y = static_cast<uint64_t>(b);
        const int twos = std::countr_zero(x | y);
        x >>= std::countr_zero(x);
        do {
            y >>= std::countr_zero(y);
            if (x > y) {
                std::swap(x, y);
            }
            y -= x;
        } while (y != 0);
        return static_cast<u128>(x << twos);
    }
    const int shift = trailingZeros(a | b);
    a >>= trailingZeros(a);
    do {
        b >>= trailingZeros(b);
        if (a > b) {
            std::swap(a, b);
        }
        b -= a;
    } while (b != 0);
    return a << shift;
}

// num / den in lowest terms; whether it is then held in place.
[[gnu::always_inline]] inline bool reducedInPlace(__int128& num, __int128& den)
{
    const u128 g = greatestCommonDivisor(magnitude(num), magnitude(den));
    if (g > 1) {
        num = dividedBy(num, g);
        den = dividedBy(den, g);
    }
    return magnitude(num) < static_cast<u128>(inPlaceLimit) && den < inPlaceLimit;
}

BigInteger bigOf(__int128 v)
{
    const u128 m = magnitude(v);
    BigInteger r = static_cast<uint64_t>(m >> 64);
    r <<= 64;
    r += static_cast<uint64_t>(m);
    return v < 0 ? BigInteger(-r) : r;
}

// The integer as a signed 128-bit value, where it lies below the limit for values held in place.
bool smallOf(const BigInteger& v, __int128& out)
{
    if (v == 0) {
        out = 0;
        return true;
    }
    if (boost::multiprecision::msb(boost::multiprecision::abs(v)) >= 125) {
        return false;
    }
    const BigInteger m = boost::multiprecision::abs(v);
    const auto high = static_cast<uint64_t>(m >> 64);
    const auto low = static_cast<uint64_t>(m & std::numeric_limits<uint64_t>::max());
    const u128 u = (static_cast<u128>(high) << 64) | low;
    out = v < 0 ? -static_cast<__int128>(u) : static_cast<__int128>(u);
    return true;
}

// hi + lo, with lo no larger than half a unit in the last place of hi.
struct Pair
{
    double hi;
    double lo;
};

Pair quickSum(double a, double b)
{
    const double s = a + b;
    return {s, b - (s - a)};
}

Pair sumOf(double a, double b)
{
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// A 128-bit integer as a pair of doubles: exact but for its bits beyond the 106th.
Pair pairOf(__int128 v)
{
    if (v > -(static_cast<__int128>(1) << 53) && v < (static_cast<__int128>(1) << 53)) {
        return {static_cast<double>(static_cast<int64_t>(v)), 0.0};  // a double holds it exactly
    }
    const double hi = static_cast<double>(v);
    if (!std::isfinite(hi)) {
        return {hi, 0.0};
    }
    // |v - hi| is below 2^74 and a double holds its leading 53 bits.
    const auto rest = static_cast<double>(v - static_cast<__int128>(hi));
    return quickSum(hi, rest);
}

// a / b for pairs, to about 2^-104 of the quotient.
Pair quotient(Pair a, Pair b)
{
    const double q1 = a.hi / b.hi;
    // a - q1 * b, its leading part exactly.
    const double p = q1 * b.hi;
    const double e = std::fma(q1, b.hi, -p);
    const Pair r = sumOf(a.hi, -p);
    const double rest = ((r.lo - e) + a.lo) - q1 * b.lo;
    const double q2 = (r.hi + rest) / b.hi;
    return quickSum(q1, q2);
}

}  // namespace

Rational Rational::ofBig(std::shared_ptr<const Big> value)
{
    Rational r;
    __int128 n;
    __int128 d;
    if (smallOf(boost::multiprecision::numerator(value->value), n) &&
        smallOf(boost::multiprecision::denominator(value->value), d)) {
        r.num = n;
        r.den = d;
        return r;
    }
    r.big = std::move(value);
    return r;
}

std::shared_ptr<const Rational::Big> Rational::asBig() const
{
    if (big) {
        return big;
    }
    return std::make_shared<const Big>(Big{BigRational(bigOf(num), bigOf(den))});
}

Rational Rational::fraction(int64_t numerator, int64_t denominator)
{
    if (denominator == 0) {
        throw Bug("A fraction with the denominator 0");
    }
    Rational r;
    r.num = numerator;
    r.den = denominator;
    if (r.den < 0) {
        r.num = -r.num;
        r.den = -r.den;
    }
    const u128 g = greatestCommonDivisor(magnitude(r.num), magnitude(r.den));
    if (g > 1) {
        r.num /= static_cast<__int128>(g);
        r.den /= static_cast<__int128>(g);
    }
    return r;
}

Rational Rational::ofDouble(double value)
{
    if (!std::isfinite(value) || value == 0) {
        return Rational();
    }
    // value = mantissa * 2^exponent, read from its bits: the mantissa a whole number of at most
    // 53 bits, odd once its trailing zeros are taken off.
    const auto bits = std::bit_cast<uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    int64_t mantissa = static_cast<int64_t>(bits & 0x000fffffffffffffull);
    int exponent;
    if (biased == 0) {
        exponent = -1074;  // subnormal
    } else {
        mantissa |= static_cast<int64_t>(1) << 52;
        exponent = biased - 1075;
    }
    const int zeros = std::countr_zero(static_cast<uint64_t>(mantissa));
    mantissa >>= zeros;
    exponent += zeros;
    if (value < 0) {
        mantissa = -mantissa;
    }
    Rational r;
    if (exponent >= 0 && exponent <= 125 - 53) {
        r.num = static_cast<__int128>(mantissa) << exponent;
        return r;
    }
    if (exponent < 0 && exponent > -126) {
        r.num = mantissa;
        r.den = static_cast<__int128>(1) << -exponent;
        return r;
    }
    BigRational v = BigRational(mantissa);
    if (exponent >= 0) {
        v *= BigRational(BigInteger(1) << exponent);
    } else {
        v /= BigRational(BigInteger(1) << -exponent);
    }
    return ofBig(std::make_shared<const Big>(Big{std::move(v)}));
}

std::optional<Rational> Rational::ofDecimal(std::string_view text)
{
    size_t k = 0;
    bool negative = false;
    if (k < text.size() && (text[k] == '-' || text[k] == '+')) {
        negative = text[k] == '-';
        ++k;
    }
    std::string digits;
    int64_t scale = 0;  // the value is digits * 10^scale
    bool any = false;
    bool point = false;
    for (; k < text.size(); ++k) {
        const char c = text[k];
        if (c >= '0' && c <= '9') {
            any = true;
            if (!digits.empty() || c != '0') {
                digits.push_back(c);
            }
            if (point) {
                --scale;
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any) {
        return std::nullopt;
    }
    if (k < text.size()) {
        if (text[k] != 'e' && text[k] != 'E') {
            return std::nullopt;
        }
        ++k;
        bool below = false;
        if (k < text.size() && (text[k] == '-' || text[k] == '+')) {
            below = text[k] == '-';
            ++k;
        }
        if (k == text.size()) {
            return std::nullopt;
        }
        int64_t power = 0;
        for (; k < text.size(); ++k) {
            if (text[k] < '0' || text[k] > '9') {
                return std::nullopt;
            }
            // Far beyond any exponent a double reaches: the value is 0 or no double at all.
            power = std::min<int64_t>(power * 10 + (text[k] - '0'), 100000);
        }
        scale += below ? -power : power;
    }
    if (digits.empty()) {
        return Rational();
    }
    BigRational v{BigInteger(digits)};
    if (scale > 0) {
        v *= BigRational(boost::multiprecision::pow(BigInteger(10), static_cast<unsigned>(scale)));
    } else if (scale < 0) {
        v /= BigRational(boost::multiprecision::pow(BigInteger(10), static_cast<unsigned>(-scale)));
    }
    if (negative) {
        v = -v;
    }
    return ofBig(std::make_shared<const Big>(Big{std::move(v)}));
}

std::optional<Rational> Rational::ofText(std::string_view text)
{
    const size_t slash = text.find('/');
    const auto integer = [](std::string_view digits) -> std::optional<BigInteger> {
        const std::string_view magnitude = !digits.empty() && digits[0] == '-' ? digits.substr(1) : digits;
        if (magnitude.empty() || magnitude.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        return BigInteger(std::string(digits));
    };
    const std::optional<BigInteger> n = integer(text.substr(0, slash));
    const std::optional<BigInteger> d =
        slash == std::string_view::npos ? std::optional<BigInteger>(1) : integer(text.substr(slash + 1));
    if (!n || !d || *d == 0) {
        return std::nullopt;
    }
    return ofBig(std::make_shared<const Big>(Big{BigRational(*n, *d)}));
}

Rational Rational::operator-() const
{
    if (big) {
        return ofBig(std::make_shared<const Big>(Big{-big->value}));
    }
    Rational r = *this;
    r.num = -r.num;
    return r;
}

int Rational::sign() const
{
    if (big) {
        return big->value.sign();
    }
    return num < 0 ? -1 : num > 0 ? 1 : 0;
}

Rational Rational::plus(const Rational& b, bool subtract) const
{
    if (!big && !b.big) {
        const __int128 other = subtract ? -b.num : b.num;
        Rational r;
        if (den == b.den) {
            // Decimals of one number of places, whole numbers: no product and no division.
            r.num = num + other;
            r.den = den;
            if (magnitude(r.num) < static_cast<u128>(inPlaceLimit)) {
                return r;
            }
        } else if (den == 1 || b.den == 1 || (isPowerOfTwo(den) && isPowerOfTwo(b.den))) {
            // One denominator a multiple of the other (a whole number and a fraction, two dyadic
            // fractions, as doubles are): the larger one holds the sum, without a division.
            const bool mine = den > b.den;
            const __int128 larger = mine ? den : b.den;
            const __int128 smaller = mine ? b.den : den;
            const __int128 scale = larger >> trailingZeros(static_cast<u128>(smaller));
            __int128 left;
            if (!__builtin_mul_overflow(mine ? other : num, scale, &left) &&
                !__builtin_add_overflow(left, mine ? num : other, &r.num) &&
                magnitude(r.num) < static_cast<u128>(inPlaceLimit)) {
                r.den = larger;
                return r;
            }
        } else if (isPowerOfTwo(den) || isPowerOfTwo(b.den)) {
            // A dyadic fraction (a double) and another one: the other's denominator, times the
            // powers of two it lacks, holds the sum; only twos can cancel (both are in lowest
            // terms, and the odd part of the denominator divides the other's alone).
            const bool mine = isPowerOfTwo(b.den);  // this one's denominator is the other kind
            const __int128 odd = mine ? den : b.den;
            const __int128 twos = mine ? b.den : den;
            const int oddTwos = trailingZeros(static_cast<u128>(odd));
            const int extra = std::max(0, trailingZeros(static_cast<u128>(twos)) - oddTwos);
            __int128 d;
            __int128 left;
            __int128 right;
            if (extra < 126 && !__builtin_mul_overflow(odd, static_cast<__int128>(1) << extra, &d) &&
                !__builtin_mul_overflow(mine ? num : other, static_cast<__int128>(1) << extra, &left) &&
                !__builtin_mul_overflow(mine ? other : num, d >> trailingZeros(static_cast<u128>(twos)), &right) &&
                !__builtin_add_overflow(left, right, &r.num)) {
                const int common = r.num == 0 ? 0 : std::min(trailingZeros(magnitude(r.num)), trailingZeros(d));
                r.num >>= common;
                r.den = d >> common;
                if (r.num == 0) {
                    r.den = 1;
                }
                if (magnitude(r.num) < static_cast<u128>(inPlaceLimit) && r.den < inPlaceLimit) {
                    return r;
                }
            }
        } else if (fitsWord(num) && fitsWord(den) && fitsWord(other) && fitsWord(b.den)) {
            // Products of 64-bit values, and their sum, stay well within 128 bits.
            r.num = num * b.den + other * den;
            r.den = den * b.den;
            if (reducedInPlace(r.num, r.den)) {
                return r;
            }
        } else {
            __int128 left;
            __int128 right;
            if (!__builtin_mul_overflow(num, b.den, &left) && !__builtin_mul_overflow(other, den, &right) &&
                !__builtin_mul_overflow(den, b.den, &r.den) && !__builtin_add_overflow(left, right, &r.num) &&
                reducedInPlace(r.num, r.den)) {
                return r;
            }
        }
    }
    const std::shared_ptr<const Big> x = asBig();
    const std::shared_ptr<const Big> y = b.asBig();
    return ofBig(std::make_shared<const Big>(Big{subtract ? BigRational(x->value - y->value)
                                                          : BigRational(x->value + y->value)}));
}

Rational Rational::times(const Rational& b, bool divide) const
{
    if (divide && b.isZero()) {
        throw Bug("A division of a rational number by 0");
    }
    if (!big && !b.big) {
        __int128 n1 = num;
        __int128 d1 = den;
        __int128 n2 = divide ? b.den : b.num;
        __int128 d2 = divide ? b.num : b.den;
        if (d2 < 0) {
            n2 = -n2;
            d2 = -d2;
        }
        if (n2 == d2) {
            return *this;  // times 1
        }
        // Cross reduction keeps the products small.
        const u128 g1 = greatestCommonDivisor(magnitude(n1), static_cast<u128>(d2));
        const u128 g2 = greatestCommonDivisor(magnitude(n2), static_cast<u128>(d1));
        if (g1 > 1) {
            n1 = dividedBy(n1, g1);
            d2 = dividedBy(d2, g1);
        }
        if (g2 > 1) {
            n2 = dividedBy(n2, g2);
            d1 = dividedBy(d1, g2);
        }
        Rational r;
        if (!__builtin_mul_overflow(n1, n2, &r.num) && !__builtin_mul_overflow(d1, d2, &r.den) &&
            magnitude(r.num) < static_cast<u128>(inPlaceLimit) && r.den < inPlaceLimit) {
            if (r.num == 0) {
                r.den = 1;
            }
            return r;
        }
    }
    const std::shared_ptr<const Big> x = asBig();
    const std::shared_ptr<const Big> y = b.asBig();
    return ofBig(std::make_shared<const Big>(Big{divide ? BigRational(x->value / y->value)
                                                        : BigRational(x->value * y->value)}));
}

int Rational::compare(const Rational& a, const Rational& b)
{
    if (!a.big && !b.big) {
        if (a.den == b.den) {
            return a.num < b.num ? -1 : a.num > b.num ? 1 : 0;
        }
        const int sa = a.sign();
        const int sb = b.sign();
        if (sa != sb) {
            return sa < sb ? -1 : 1;
        }
        __int128 left;
        __int128 right;
        if (fitsWord(a.num) && fitsWord(a.den) && fitsWord(b.num) && fitsWord(b.den)) {
            left = a.num * b.den;
            right = b.num * a.den;
            return left < right ? -1 : left > right ? 1 : 0;
        }
        if (!__builtin_mul_overflow(a.num, b.den, &left) && !__builtin_mul_overflow(b.num, a.den, &right)) {
            return left < right ? -1 : left > right ? 1 : 0;
        }
    }
    const int c = a.asBig()->value.compare(b.asBig()->value);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool Rational::isDouble(double v) const
{
    if (!std::isfinite(v)) {
        return false;
    }
    if (!big && den == 1 && std::fabs(v) < 0x1p100) {
        return v == std::trunc(v) && num == static_cast<__int128>(v);
    }
    return *this == ofDouble(v);
}

bool Rational::toNearestPair(double& hi, double& lo) const
{
    // A numerator and an odd part of the denominator that doubles hold exactly, as the moments
    // of a run mostly have: one division, rounded once, and its exact remainder, scaled by the
    // denominator's power of two (where the quotient stays a normal double).
    constexpr __int128 exactInDouble = static_cast<__int128>(1) << 53;
    if (big || magnitude(num) >= static_cast<u128>(exactInDouble)) {
        return false;
    }
    const int twos = trailingZeros(static_cast<u128>(den));
    const __int128 odd = den >> twos;
    if (odd >= exactInDouble || twos >= 960) {
        return false;
    }
    const auto n = static_cast<double>(static_cast<int64_t>(num));
    const auto d = static_cast<double>(static_cast<int64_t>(odd));
    const double q = n / d;
    const double scale = std::bit_cast<double>(static_cast<uint64_t>(1023 - twos) << 52);
    if (q != 0 && !(std::fabs(q * scale) >= 0x1p-960)) {
        return false;
    }
    hi = q * scale;
    lo = (std::fma(-q, d, n) / d) * scale;
    return true;
}

void Rational::toPair(double& hi, double& lo) const
{
    if (toNearestPair(hi, lo)) {
        return;
    }
    Pair p;
    if (!big) {
        p = den == 1 ? pairOf(num) : quotient(pairOf(num), pairOf(den));
    } else {
        // Scaled so that numerator and denominator each keep their leading 120 bits.
        const BigInteger& n = boost::multiprecision::numerator(big->value);
        const BigInteger& d = boost::multiprecision::denominator(big->value);
        const auto bitsOf = [](const BigInteger& v) {
            return v == 0 ? 0L : static_cast<long>(boost::multiprecision::msb(boost::multiprecision::abs(v))) + 1;
        };
        const long shiftN = std::max(0L, bitsOf(n) - 120);
        const long shiftD = std::max(0L, bitsOf(d) - 120);
        __int128 sn = 0;
        __int128 sd = 1;
        smallOf(n >> shiftN, sn);
        smallOf(d >> shiftD, sd);
        p = quotient(pairOf(sn), pairOf(sd));
        const int scale = static_cast<int>(std::clamp(shiftN - shiftD, -100000L, 100000L));
        p = {std::ldexp(p.hi, scale), std::ldexp(p.lo, scale)};
    }
    hi = p.hi;
    lo = p.lo;
}

double Rational::toDouble() const
{
    double hi;
    double lo;
    toPair(hi, lo);
    if (!std::isfinite(hi) || hi == 0) {
        return hi;
    }
    // The pair may round the wrong way by a unit where the value lies near half way between two
    // doubles: settled exactly.
    const double up = std::nextafter(hi, std::numeric_limits<double>::infinity());
    const double down = std::nextafter(hi, -std::numeric_limits<double>::infinity());
    const double candidates[3] = {down, hi, up};
    double best = hi;
    Rational bestDistance;
    bool first = true;
    for (const double c : candidates) {
        if (!std::isfinite(c)) {
            continue;
        }
        Rational distance = *this - ofDouble(c);
        if (distance.sign() < 0) {
            distance = -distance;
        }
        const bool even = (std::bit_cast<uint64_t>(c) & 1) == 0;
        if (first || distance < bestDistance || (distance == bestDistance && even)) {
            best = c;
            bestDistance = distance;
            first = false;
        }
    }
    return best;
}

std::string Rational::str() const
{
    const std::shared_ptr<const Big> b = asBig();
    const BigInteger& n = boost::multiprecision::numerator(b->value);
    const BigInteger& d = boost::multiprecision::denominator(b->value);
    return d == 1 ? n.str() : n.str() + "/" + d.str();
}

}  // namespace base
