#pragma once

// Exact rational numbers: the value a number of the model stands for (the decimal 0.1 is 1/10, the
// fold 3.0 / 7 is 3/7) and what exact arithmetic on such numbers gives, where a random run must
// decide the order of two moments that doubles cannot tell apart.
//
// A value whose numerator and denominator lie below 2^126 in magnitude is held in place and
// computed with 128-bit integers, without a call or an allocation where the operands share a
// denominator (the sum of two decimals of the same number of places); a larger one is held as a
// numerator and a denominator of the multiprecision integers of the Boost library, shared by the
// copies of the value.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace base {

class Rational
{
public:
    // 0.
    Rational() = default;
    explicit Rational(int64_t value) : num(value) {}
    // numerator / denominator; the denominator must not be 0.
    static Rational fraction(int64_t numerator, int64_t denominator);
    // The exact value of a finite double; 0 for an infinity or NaN.
    static Rational ofDouble(double value);
    // The exact value of a decimal as the model's lexer reads one ("0.1", "2.", "1e-3", "1.5E+2"),
    // with a sign in front or not; none for any other text, and none for one whose value, its
    // digits without the zeros that begin and end them times 10^e, has |e| past maxDecimalScale
    // (its exponent is read exactly however long: 0.001e3 is 1).
    static std::optional<Rational> ofDecimal(std::string_view text);
    // The bound on the power of ten of a decimal read: 10^-200000 takes some 660,000 bits, and
    // each operation on it costs accordingly. Past it a decimal is too far from the doubles' range
    // to be written exactly (a decimal above the doubles is refused as no double).
    static constexpr int64_t maxDecimalScale = 200000;
    // Whether a decimal as the model's lexer reads one lies within that bound (the value 0 does
    // whatever its exponent); false for any other text. Its time is linear in the text.
    static bool decimalWithinBounds(std::string_view text);
    // The value of "n" or "n/d" (as str() writes it), each of n and d decimal digits with a minus
    // sign in front or not ("3/-4" is -3/4); none for any other text.
    static std::optional<Rational> ofText(std::string_view text);

    Rational operator-() const;
    friend Rational operator+(const Rational& a, const Rational& b) { return a.plus(b, false); }
    friend Rational operator-(const Rational& a, const Rational& b) { return a.plus(b, true); }
    friend Rational operator*(const Rational& a, const Rational& b) { return a.times(b, false); }
    // The divisor must not be 0.
    friend Rational operator/(const Rational& a, const Rational& b) { return a.times(b, true); }
    Rational& operator+=(const Rational& b) { return *this = plus(b, false); }

    friend bool operator==(const Rational& a, const Rational& b)
    {
        if (!a.big && !b.big && a.den == b.den) {
            return a.num == b.num;  // most comparisons of moments: no call
        }
        return compare(a, b) == 0;
    }
    friend std::strong_ordering operator<=>(const Rational& a, const Rational& b)
    {
        if (!a.big && !b.big && a.den == b.den) {
            return a.num <=> b.num;
        }
        return compare(a, b) <=> 0;
    }

    // -1, 0 or 1.
    int sign() const;
    bool isZero() const { return sign() == 0; }
    bool isOne() const { return !big && num == den; }
    // Whether the value is an integer.
    bool isWhole() const;
    // The bits of the numerator and the denominator together: what arithmetic on the value costs
    // grows with it.
    size_t bitLength() const;
    // Whether the value is held in place (numerator and denominator below 2^126): arithmetic on
    // such values costs a bounded number of word operations.
    bool isInPlace() const { return !big; }
    // Whether the value is the double v exactly.
    bool isDouble(double v) const;
    // The double nearest to the value, ties to even, with the value's sign (an infinity from the
    // largest double and half a unit in its last place on, a zero up to half the least double).
    double toDouble() const;
    // The value as hi + lo: hi the double nearest to it, lo the double nearest to the rest (0 where
    // hi is an infinity).
    void toPair(double& hi, double& lo) const;
    // toPair where it takes one division of doubles (a numerator and an odd part of the
    // denominator within 53 bits): false, the pair unset, for any other value.
    bool toNearestPair(double& hi, double& lo) const;
    // "n/d" in lowest terms, or "n" for a whole number: for tests and messages.
    std::string str() const;

private:
    struct Big;
    // Three-way comparison: negative, 0 or positive.
    static int compare(const Rational& a, const Rational& b);
    Rational plus(const Rational& b, bool subtract) const;
    Rational times(const Rational& b, bool divide) const;
    // The multiprecision form of this value (made where it is held in place).
    std::shared_ptr<const Big> asBig() const;
    // The value in place where it fits there; `value` in lowest terms.
    static Rational ofBig(Big value);

    // The value in place, when `big` is null: num / den with den > 0, both below 2^126, not
    // always in lowest terms.
    __int128 num = 0;
    __int128 den = 1;
    std::shared_ptr<const Big> big;
};

}  // namespace base
