#include "support/rational.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <utility>

#include <boost/multiprecision/cpp_int.hpp>

#include "support/exceptions.h"

namespace base {

using BigInteger = boost::multiprecision::cpp_int;

struct Rational::Big
{
    // In lowest terms, with den > 0.
    BigInteger num;
    BigInteger den;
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

// The greatest common divisor of a and b, not both 0, by the library. Its binary method takes a
// bit or two off the longer operand at a time, each step over its whole length, which is slow
// where one operand is much longer than the other (10^99999 and 2): one division by the shorter
// first, gcd(a, b) = gcd(b, a mod b), brings both to the shorter one's length.
BigInteger gcdOf(const BigInteger& a, const BigInteger& b)
{
    if (a != 0 && b != 0) {
        const auto la = static_cast<long>(boost::multiprecision::msb(boost::multiprecision::abs(a)));
        const auto lb = static_cast<long>(boost::multiprecision::msb(boost::multiprecision::abs(b)));
        if (la > lb + 64) {
            return boost::multiprecision::gcd(b, BigInteger(a % b));
        }
        if (lb > la + 64) {
            return boost::multiprecision::gcd(a, BigInteger(b % a));
        }
    }
    return boost::multiprecision::gcd(a, b);
}

// num / den in lowest terms with den > 0; den must not be 0.
void reduce(BigInteger& num, BigInteger& den)
{
    if (den < 0) {
        num = -num;
        den = -den;
    }
    if (num == 0) {
        den = 1;
        return;
    }
    const BigInteger g = gcdOf(num, den);
    if (g != 1) {
        num /= g;
        den /= g;
    }
}

// Integers of 256 bits, for the values held in place whose denominators pass 125 bits.
using Wide = boost::multiprecision::uint256_t;

Wide wide(u128 v)
{
    Wide r = static_cast<uint64_t>(v >> 64);
    r <<= 64;
    r |= static_cast<uint64_t>(v);
    return r;
}

// The number of bits of v, up to its highest one set (0 for 0).
long bitLength(u128 v)
{
    const auto high = static_cast<uint64_t>(v >> 64);
    return high != 0 ? 128 - std::countl_zero(high) : 64 - std::countl_zero(static_cast<uint64_t>(v));
}

template <class Int>
long bitLength(const Int& v)
{
    return v == 0 ? 0 : static_cast<long>(boost::multiprecision::msb(v)) + 1;
}

// q = n / d and r = n % d.
void divide(u128 n, u128 d, u128& q, u128& r)
{
    q = n / d;
    r = n - q * d;
}

template <class Int>
void divide(const Int& n, const Int& d, Int& q, Int& r)
{
    boost::multiprecision::divide_qr(n, d, q, r);
}

// q = floor(n * 2^s / d) and r the remainder, for a quotient below 2^57 and d below 2^126, where
// n * 2^s may pass 128 bits (then d passes 2^71).
void divideShifted(u128 n, long s, u128 d, u128& q, u128& r)
{
    if (bitLength(n) + s <= 128) {
        divide(n << s, d, q, r);
        return;
    }
    // The quotient of the leading 119 bits or fewer of n * 2^s by d's leading 64 bits plus one
    // falls short of q by 1 at most (the error is below q * 2^-63 + 1). The remainder, below 2 d
    // and so within 128 bits, is then the difference modulo 2^128.
    const long j = bitLength(d) - 64;
    const u128 top = (d >> j) + 1;
    q = (s >= j ? n << (s - j) : n >> (j - s)) / top;
    r = (s < 128 ? n << s : 0) - q * d;
    while (r >= d) {
        r -= d;
        ++q;
    }
}

template <class Int>
void divideShifted(const Int& n, long s, const Int& d, Int& q, Int& r)
{
    divide(Int(n << static_cast<unsigned>(s)), d, q, r);
}

// 2^k as a double, for -1074 <= k <= 1023.
double powerOfTwo(long k)
{
    return k >= -1022 ? std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52)
                      : std::bit_cast<double>(uint64_t{1} << (k + 1074));
}

// The double nearest to n / d * 2^scale, for n and d > 0, ties to even: an infinity from
// 2^1024 - 2^970 (the largest double and half a unit in its last place) on, 0 up to 2^-1075 (half
// the least double). Where `rest` is given, it receives the double nearest to what the rounding
// left out (0 where the result is an infinity). Int must hold n and 5 d, and a multiprecision Int
// n times 2^(55 + d's bit length - n's) too.
template <class Int>
double nearestDouble(const Int& n, const Int& d, long scale, double* rest)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    if (rest != nullptr) {
        *rest = 0;
    }
    const long lengths = bitLength(n) - bitLength(d);
    // The value lies strictly between 2^(lengths + scale - 1) and 2^(lengths + scale + 1).
    if (lengths + scale > 1024) {
        return infinity;
    }
    if (lengths + scale < -1075) {
        return 0;
    }
    // The value is n' / d' * 2^(scale - s), n' = n * 2^s and d' = d for s >= 0, n' = n and
    // d' = d * 2^-s otherwise. q = floor(n' / d') lies in [2^54, 2^56): the 53 bits a double keeps,
    // a rounding bit and one or two more; r != 0 tells whether any of the value lies beyond them.
    const long s = 55 - lengths;
    Int q;
    Int r;
    Int shifted;
    const Int* divisor = &d;
    if (s >= 0) {
        divideShifted(n, s, d, q, r);
    } else {
        shifted = d << static_cast<unsigned>(-s);
        divisor = &shifted;
        divide(n, shifted, q, r);
    }
    const auto quotient = static_cast<uint64_t>(q);
    const long exponent = 63 - std::countl_zero(quotient) + scale - s;  // of the value's highest bit
    if (exponent > 1023) {
        return infinity;
    }
    // The unit in the last place of the result: 2^-1074 for the subnormals. `drop` low bits of q
    // lie below it, 2 or 3 for a normal result and at most 57 (from the bounds above) otherwise.
    const long unit = std::max(exponent - 52, -1074L);
    const long drop = unit - (scale - s);
    const uint64_t kept = quotient >> drop;
    const uint64_t below = quotient & ((uint64_t{1} << drop) - 1);
    const uint64_t half = uint64_t{1} << (drop - 1);
    const bool up = below > half || (below == half && (r != 0 || (kept & 1) != 0));
    // At most 2^53 times a power of two: exact, or an infinity past the largest double.
    const double result = static_cast<double>(kept + (up ? 1 : 0)) * powerOfTwo(unit);
    // Where the unit is the least double, what is left out is at most half of it and rounds to 0.
    if (rest != nullptr && unit > -1074 && result != infinity) {
        // |value - result| = R / d' * 2^(scale - s), with R = |q - (kept + up) 2^drop| d' -+ r,
        // below 5 d' (the difference is 4 at most).
        const Int left = up ? Int(Int(2 * half - below) * *divisor - r) : Int(Int(below) * *divisor + r);
        if (left != 0) {
            double quick = 0;
            if constexpr (std::is_same_v<Int, u128>) {
                constexpr u128 exactInDouble = u128{1} << 53;
                if (left < exactInDouble && *divisor < exactInDouble) {
                    // Both doubles exactly: their quotient is rounded once, and the power of two
                    // scales it exactly where it stays a normal double.
                    quick = static_cast<double>(static_cast<uint64_t>(left)) /
                            static_cast<double>(static_cast<uint64_t>(*divisor)) * powerOfTwo(scale - s);
                }
            }
            const double v =
                quick >= std::numeric_limits<double>::min() ? quick : nearestDouble(left, *divisor, scale - s, nullptr);
            *rest = up ? -v : v;
        }
    }
    return result;
}

// The double nearest to a value of the given sign from the one nearest to its magnitude, and so
// the rest (rounding to nearest is symmetric); a rest of 0 stays +0.
double withSign(bool negative, double magnitude, double* rest)
{
    if (!negative) {
        return magnitude;
    }
    if (rest != nullptr && *rest != 0) {
        *rest = -*rest;
    }
    return -magnitude;
}

// nearestDouble of num / den held in place.
double nearestOf(__int128 num, __int128 den, double* rest)
{
    const u128 n = magnitude(num);
    const auto d = static_cast<u128>(den);
    if (n == 0) {
        if (rest != nullptr) {
            *rest = 0;
        }
        return 0;
    }
    // 128 bits hold 5 d below 2^125.
    const double v = bitLength(d) <= 125 ? nearestDouble(n, d, 0, rest) : nearestDouble(wide(n), wide(d), 0, rest);
    return withSign(num < 0, v, rest);
}

// nearestDouble of a multiprecision num / den, den > 0.
double nearestOf(const BigInteger& num, const BigInteger& den, double* rest)
{
    if (num == 0) {
        if (rest != nullptr) {
            *rest = 0;
        }
        return 0;
    }
    const double v = nearestDouble(BigInteger(boost::multiprecision::abs(num)), den, 0, rest);
    return withSign(num < 0, v, rest);
}

}  // namespace

Rational Rational::ofBig(Big value)
{
    Rational r;
    __int128 n;
    __int128 d;
    if (smallOf(value.num, n) && smallOf(value.den, d)) {
        r.num = n;
        r.den = d;
        return r;
    }
    r.big = std::make_shared<const Big>(std::move(value));
    return r;
}

std::shared_ptr<const Rational::Big> Rational::asBig() const
{
    if (big) {
        return big;
    }
    // A value held in place need not be in lowest terms (a sum over a shared denominator is not
    // reduced).
    const u128 g = greatestCommonDivisor(magnitude(num), magnitude(den));
    return std::make_shared<const Big>(Big{bigOf(dividedBy(num, g)), bigOf(dividedBy(den, g))});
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
    // An odd mantissa: the fraction is in lowest terms.
    if (exponent >= 0) {
        return ofBig(Big{BigInteger(mantissa) << exponent, 1});
    }
    return ofBig(Big{mantissa, BigInteger(1) << -exponent});
}

namespace {

// A decimal as the model's lexer writes one, taken apart: its value is digits * 10^scale, the
// digits without the zeros that begin or end them (none for the value 0). `scale` is exact however
// many digits the exponent has, unless it lies far beyond every bound a reading allows: then
// `beyond` is set.
struct DecimalParts
{
    std::string digits;
    int64_t scale = 0;
    bool beyond = false;
};

std::optional<DecimalParts> decimalParts(std::string_view text)
{
    DecimalParts parts;
    size_t k = 0;
    if (k < text.size() && (text[k] == '-' || text[k] == '+')) {
        ++k;
    }
    std::string& digits = parts.digits;
    int64_t& scale = parts.scale;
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
        // The exponent is read exactly up to 10^15, which no text of digits below the point
        // brings back within a reading's bound; past that it is only noted as beyond.
        constexpr int64_t far = 1'000'000'000'000'000;
        int64_t power = 0;
        for (; k < text.size(); ++k) {
            if (text[k] < '0' || text[k] > '9') {
                return std::nullopt;
            }
            power = power * 10 + (text[k] - '0');
            if (power > far) {
                parts.beyond = true;
                power = far;
            }
        }
        scale += below ? -power : power;
    }
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++scale;
    }
    if (digits.empty()) {
        parts.beyond = false;  // 0, whatever its exponent
        scale = 0;
    } else if (scale > Rational::maxDecimalScale || scale < -Rational::maxDecimalScale) {
        parts.beyond = true;
    }
    return parts;
}

}  // namespace

bool Rational::decimalWithinBounds(std::string_view text)
{
    // Most literals: fewer places than the bound, and an exponent of at most five digits.
    if (text.size() < 100000) {
        const size_t e = text.find_first_of("eE");
        if (e == std::string_view::npos || text.size() - e <= 7) {
            return true;
        }
    }
    const std::optional<DecimalParts> parts = decimalParts(text);
    return parts && !parts->beyond;
}

namespace {

// base^k for k from 0 to 18: for 10 and 5, the powers a word holds.
constexpr std::array<int64_t, 19> powersOf(int64_t base)
{
    std::array<int64_t, 19> powers{1};
    for (size_t k = 1; k < powers.size(); ++k) {
        powers[k] = powers[k - 1] * base;
    }
    return powers;
}

constexpr auto powersOfTen = powersOf(10);
constexpr auto powersOfFive = powersOf(5);

}  // namespace

std::optional<Rational> Rational::ofDecimal(std::string_view text)
{
    // Most literals: digits with a point among them or not, 18 digits at most, read within a word.
    if (text.size() <= 18) {
        int64_t n = 0;
        int64_t places = 0;
        bool point = false;
        bool any = false;
        bool plain = true;
        for (const char c : text) {
            if (c == '.') {
                if (point) {
                    return std::nullopt;
                }
                point = true;
                continue;
            }
            if (c < '0' || c > '9') {
                plain = false;  // a sign or an exponent: read below
                break;
            }
            n = n * 10 + (c - '0');
            places += point ? 1 : 0;
            any = true;
        }
        if (plain) {
            if (!any) {
                return std::nullopt;
            }
            if (places == 0 || n == 0) {
                return Rational(n);
            }
            // n / 10^places in lowest terms: the only factors the two may share are twos and
            // fives, taken off without a greatest common divisor.
            const int twos = std::min(std::countr_zero(static_cast<uint64_t>(n)), static_cast<int>(places));
            n >>= twos;
            int64_t fives = 0;
            while (fives < places && n % 5 == 0) {
                n /= 5;
                ++fives;
            }
            Rational r;
            r.num = n;
            r.den = powersOfFive[places - fives] << (places - twos);
            return r;
        }
    }
    std::optional<DecimalParts> parts = decimalParts(text);
    if (!parts || parts->beyond) {
        return std::nullopt;
    }
    const bool negative = !text.empty() && text[0] == '-';
    const std::string& digits = parts->digits;
    const int64_t scale = parts->scale;
    if (digits.empty()) {
        return Rational();
    }
    // Most literals: at most 18 digits, and a power of ten that leaves them within a word.
    if (digits.size() <= 18 && scale >= -18 && scale + static_cast<int64_t>(digits.size()) <= 18) {
        int64_t n = 0;
        for (const char c : digits) {
            n = n * 10 + (c - '0');
        }
        if (negative) {
            n = -n;
        }
        return scale >= 0 ? Rational(n * powersOfTen[scale]) : fraction(n, powersOfTen[-scale]);
    }
    // 10^k is 5^k * 2^k, the power of 5 made by squaring and the power of 2 by a shift. Digits
    // without trailing zeros are not a multiple of 10: below the point only twos or only fives
    // cancel, so the fraction is reduced without a greatest common divisor.
    BigInteger n(digits);
    BigInteger d = 1;
    if (scale > 0) {
        n *= boost::multiprecision::pow(BigInteger(5), static_cast<unsigned>(scale));
        n <<= static_cast<unsigned>(scale);
    } else if (scale < 0) {
        const auto places = static_cast<unsigned>(-scale);
        const unsigned twos = std::min(static_cast<unsigned>(boost::multiprecision::lsb(n)), places);
        n >>= twos;
        unsigned fives = 0;
        // Fives are taken off 27 at a time (5^27 is the largest power of 5 in a word), then one
        // at a time.
        constexpr uint64_t fivesInWord = 7450580596923828125ull;
        while (fives + 27 <= places && boost::multiprecision::integer_modulus(n, fivesInWord) == 0) {
            n /= fivesInWord;
            fives += 27;
        }
        while (fives < places && boost::multiprecision::integer_modulus(n, 5u) == 0) {
            n /= 5u;
            ++fives;
        }
        d = boost::multiprecision::pow(BigInteger(5), places - fives);
        d <<= places - twos;
    }
    if (negative) {
        n = -n;
    }
    return ofBig(Big{std::move(n), std::move(d)});
}

std::optional<Rational> Rational::ofText(std::string_view text)
{
    // Decimal digits with a minus sign in front or not. The library would read digits after a
    // leading 0 as octal: they are read from the first other digit.
    const auto integer = [](std::string_view part) -> std::optional<BigInteger> {
        const bool negative = !part.empty() && part[0] == '-';
        const std::string_view digits = negative ? part.substr(1) : part;
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        const size_t first = digits.find_first_not_of('0');
        if (first == std::string_view::npos) {
            return BigInteger(0);
        }
        BigInteger v(std::string(digits.substr(first)));
        if (negative) {
            v = -v;
        }
        return v;
    };
    const size_t slash = text.find('/');
    std::optional<BigInteger> n = integer(text.substr(0, slash));
    std::optional<BigInteger> d =
        slash == std::string_view::npos ? std::optional<BigInteger>(1) : integer(text.substr(slash + 1));
    if (!n || !d || *d == 0) {
        return std::nullopt;
    }
    // A sign of the denominator moves to the numerator: "3/-4" is -3/4.
    reduce(*n, *d);
    return ofBig(Big{std::move(*n), std::move(*d)});
}

Rational Rational::operator-() const
{
    if (big) {
        return ofBig(Big{-big->num, big->den});
    }
    Rational r = *this;
    r.num = -r.num;
    return r;
}

int Rational::sign() const
{
    if (big) {
        return big->num.sign();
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
    BigInteger n;
    BigInteger d;
    if (x->den == y->den) {
        // Decimals of one number of places: the numerators' sum, reduced once.
        n = subtract ? BigInteger(x->num - y->num) : BigInteger(x->num + y->num);
        d = x->den;
        reduce(n, d);
    } else {
        // With g the greatest common divisor of the denominators, x/(a g) + y/(b g) is
        // (x b + y a) / (a b g), where x b + y a shares no factor with a b: only a divisor of g
        // cancels.
        const BigInteger g = gcdOf(x->den, y->den);
        const BigInteger a = x->den / g;
        n = x->num * (y->den / g);
        if (subtract) {
            n -= y->num * a;
        } else {
            n += y->num * a;
        }
        if (n == 0) {
            return Rational();
        }
        const BigInteger cancelled = gcdOf(n, g);
        n /= cancelled;
        d = a * (y->den / cancelled);
    }
    return ofBig(Big{std::move(n), std::move(d)});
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
    if (isZero() || b.isZero()) {
        return Rational();
    }
    const std::shared_ptr<const Big> x = asBig();
    const std::shared_ptr<const Big> y = b.asBig();
    const BigInteger& yn = divide ? y->den : y->num;
    const BigInteger& yd = divide ? y->num : y->den;
    // Cross reduction: both operands are in lowest terms, so only these factors cancel.
    const BigInteger g1 = gcdOf(x->num, yd);
    const BigInteger g2 = gcdOf(yn, x->den);
    BigInteger n = (x->num / g1) * (yn / g2);
    BigInteger d = (x->den / g2) * (yd / g1);
    if (d < 0) {
        n = -n;
        d = -d;
    }
    return ofBig(Big{std::move(n), std::move(d)});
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
    const int sa = a.sign();
    const int sb = b.sign();
    if (sa != sb) {
        return sa < sb ? -1 : 1;
    }
    const std::shared_ptr<const Big> x = a.asBig();
    const std::shared_ptr<const Big> y = b.asBig();
    const int c = x->den == y->den ? x->num.compare(y->num) : BigInteger(x->num * y->den).compare(y->num * x->den);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool Rational::isWhole() const
{
    return big ? big->den == 1 : num % den == 0;
}

size_t Rational::bitLength() const
{
    // The free functions of that name, which the member's name hides, are qualified.
    if (!big) {
        return static_cast<size_t>(base::bitLength(magnitude(num)) + base::bitLength(static_cast<u128>(den)));
    }
    return static_cast<size_t>(base::bitLength(BigInteger(boost::multiprecision::abs(big->num))) +
                               base::bitLength(big->den));
}

bool Rational::isDouble(double v) const
{
    if (!std::isfinite(v)) {
        return false;
    }
    if (!big && den == 1 && std::fabs(v) < 0x1p100) {
        return v == std::trunc(v) && num == static_cast<__int128>(v);
    }
    if (!big && (den & (den - 1)) != 0) {
        return false;  // a double is a whole number over a power of two (0.1, 3/7)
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
    hi = big ? nearestOf(big->num, big->den, &lo) : nearestOf(num, den, &lo);
}

double Rational::toDouble() const
{
    double hi;
    double lo;
    if (toNearestPair(hi, lo)) {
        return hi;
    }
    return big ? nearestOf(big->num, big->den, nullptr) : nearestOf(num, den, nullptr);
}

std::string Rational::str() const
{
    const std::shared_ptr<const Big> b = asBig();
    return b->den == 1 ? b->num.str() : b->num.str() + "/" + b->den.str();
}

}  // namespace base
