// The clocks of a run put at the exact moment a bound meets its limit (runtime/met_limits.h), as
// they read and start lines there (runtime/clock_advance.h), against exact rational arithmetic.
// Generated lines: a bound on one clock or on the difference of two, at rates above and below 1
// and negative, from moments small and large (up to 1e9), met where a double cannot name the
// exact moment; beside it clocks that moved with the bound's clock, one on its very line, clocks
// at rates whose ratio to the bound's is a double and at any rate, a stopwatch and a clock set at
// that moment. The run acts at the double nearest the exact meeting, or at another one within the
// time tolerance of it (a fine step's end), and is put at the meeting by the double nearest its
// offset from there. Every clock reads its exact value there, a clock of a bound on one clock its
// limit, and every line started there (a rate changed, a clock set) is the exact line through it.
// MIRVEK_TEST_SEED changes the first seed.

#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "runtime/clock_advance.h"

namespace {

using Rational = boost::multiprecision::cpp_rational;
using boost::multiprecision::cpp_int;

Rational exact(double d)
{
    if (d == 0) {
        return 0;
    }
    int e = 0;
    const double fraction = std::frexp(d, &e);
    const auto mantissa = static_cast<int64_t>(std::ldexp(fraction, 53));
    const Rational scale = e >= 53 ? Rational(cpp_int(1) << (e - 53)) : Rational(1) / Rational(cpp_int(1) << (53 - e));
    return Rational(mantissa) * scale;
}

Rational exact(const ExactSum& s)
{
    return exact(s.hi) + exact(s.lo);
}

struct Line
{
    Rational start, since, rate;
    Rational at(const Rational& m) const { return start + rate * (m - since); }
};

Line exact(const ClockLine& l)
{
    return {exact(l.start), exact(l.since), exact(l.rate)};
}

// The double nearest to q.
double nearestDouble(const Rational& q)
{
    double d = q.convert_to<double>();
    for (bool moved = true; moved;) {
        moved = false;
        for (const double next : {std::nextafter(d, INFINITY), std::nextafter(d, -INFINITY)}) {
            if (abs(exact(next) - q) < abs(exact(d) - q)) {
                d = next;
                moved = true;
            }
        }
    }
    return d;
}

bool isDouble(const Rational& q)
{
    return exact(nearestDouble(q)) == q;
}

uint32_t firstSeed()
{
    const char* env = std::getenv("MIRVEK_TEST_SEED");
    return env != nullptr ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10)) : 20260415u;
}

class Dice
{
public:
    explicit Dice(uint32_t seed) : engine(seed) {}
    int range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine); }
    bool chance(int percent) { return range(1, 100) <= percent; }
    template <typename T>
    T pick(const std::vector<T>& v)
    {
        return v[static_cast<size_t>(range(0, static_cast<int>(v.size()) - 1))];
    }

private:
    std::mt19937 engine;
};

// The clocks of a valuation, clock 0 the reference clock.
struct Clocks
{
    std::vector<ClockLine> lines{ClockLine{{}, 0.0, 0.0}};
    ClockValuation valuation;

    uint32_t add(const ClockLine& line)
    {
        lines.push_back(line);
        return static_cast<uint32_t>(lines.size() - 1);
    }
    const ClockValuation& at(double m, double lo = 0.0)
    {
        valuation.lines = lines.data();
        valuation.count = valuation.staticCount = valuation.capacity = lines.size();
        valuation.time = m;
        valuation.tolerance = timeTolerance(m);
        valuation.timeLo = lo;
        return valuation;
    }
};

// A model's number: whole, or with one or two decimals.
double modelNumber(Dice& dice, int lo, int hi)
{
    const int places = dice.range(0, 2);
    const int unit = places == 0 ? 1 : places == 1 ? 10 : 100;
    const int64_t k = static_cast<int64_t>(dice.range(lo, hi)) * unit + (places == 0 ? 0 : dice.range(0, unit - 1));
    return std::strtod((std::to_string(k / unit) + "." + std::to_string(k % unit + unit).substr(1)).c_str(), nullptr);
}

// A moment a clock was set at: small, whole around a magnitude, or with digits below a unit.
double setMoment(Dice& dice)
{
    const double bases[] = {0.0, 3.0, 1000.0, 1048576.0, 1e6, 268435456.0, 1e9};
    const double base = bases[dice.range(0, 6)] + dice.range(0, 50);
    return dice.chance(30) ? base + dice.range(1, 99) / 100.0 : base;
}

const std::vector<double> rates = {3, 7, 1, 2.5, 0.3, 1.5, -3, -0.7, 0.5, 10, 6};

double otherRate(Dice& dice, double not1, double not2 = NAN)
{
    double r;
    do {
        r = dice.pick(rates);
    } while (r == not1 || r == not2);
    return r;
}

}  // namespace

TEST(MetLimits, EveryClockReadsAndStartsAtTheExactMeeting)
{
    int checked = 0;
    int tries = 0;
    for (uint32_t seed = firstSeed(); checked < 3000 && tries < 20000; ++seed, ++tries) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Dice dice(seed);
        Clocks clocks;
        // The bound: y - v reaches limit, y a clock, v perhaps a second one (else the reference clock).
        const double yRate = dice.pick(rates);
        const double ySince = setMoment(dice);
        const uint32_t y =
            clocks.add(ClockLine{ExactSum{dice.chance(50) ? 0.0 : modelNumber(dice, 0, 5), 0.0}, ySince, yRate});
        const bool difference = dice.chance(35);
        uint32_t v = 0;
        if (difference) {
            const double vRate = dice.chance(30) ? 0.0 : otherRate(dice, yRate);
            v = clocks.add(ClockLine{ExactSum{modelNumber(dice, 0, 5), 0.0}, setMoment(dice), vRate});
        }
        const Line ey = exact(clocks.lines[y]);
        const Line ev = exact(clocks.lines[v]);
        const Rational slope = ey.rate - ev.rate;
        // The sum now, at the later of the moments the clocks were set, and where it meets a limit
        // a model may write, ahead of it in the way it moves.
        const Rational from = std::max(ey.since, ev.since);
        const Rational sumFrom = ey.at(from) - ev.at(from);
        const Rational way = exact(modelNumber(dice, 0, 4)) + Rational(1, 100);
        const double limit = nearestDouble(sumFrom + (slope > 0 ? way : -way));
        const Rational meeting = from + (exact(limit) - sumFrom) / slope;
        // The run acts at the double nearest the meeting, or at one next to it within the time
        // tolerance (the end of a fine step).
        double m = nearestDouble(meeting);
        if (dice.chance(25)) {
            const double next = dice.chance(50) ? std::nextafter(m, INFINITY) : std::nextafter(m, -INFINITY);
            if (abs(exact(next) - meeting) <= exact(timeTolerance(next))) {
                m = next;
            }
        }
        // Other clocks: on y's line, at y's rate from another moment, at a rate whose ratio to the
        // sum's is a double, at any rate, stopped.
        clocks.add(clocks.lines[y]);
        const double otherSince = std::min(setMoment(dice), m);
        clocks.add(ClockLine{ExactSum{modelNumber(dice, 0, 3), 0.0}, otherSince, yRate});
        const double slopeValue = slope.convert_to<double>();
        const double ratio = dice.pick<double>({0.5, 2, -1});
        clocks.add(ClockLine{ExactSum{}, ySince, exact(slopeValue) == slope ? slopeValue * ratio : 2.0});
        clocks.add(ClockLine{ExactSum{modelNumber(dice, 0, 9), 0.0}, otherSince, otherRate(dice, yRate)});
        clocks.add(ClockLine{ExactSum{modelNumber(dice, 0, 9), 0.0}, otherSince, 0.0});

        // The run is put at the meeting: its double moment and the double nearest the rest.
        const double offset = nearestDouble(meeting - exact(m));
        const ClockValuation& now = clocks.at(m, offset);
        // Exact to about twice the precision of a double: of the readings, and of the moment (the
        // offset from its double is itself a double).
        const Rational scale = 1 + abs(ey.at(meeting)) + abs(ev.at(meeting)) + abs(exact(limit)) + abs(meeting);
        const Rational close = scale / Rational(cpp_int(1) << 98);
        auto describe = [&] {
            char text[200];
            std::snprintf(text, sizeof text, "x%u - x%u reaches %.17g at %.17g%+.17g", y, v, limit, m, offset);
            return std::string(text);
        };
        // Read at the settled moment, every clock reads its exact value at the meeting; a clock of a
        // bound on one clock reads the limit itself, where the limit is the reading the line gives.
        for (uint32_t k = 1; k < clocks.lines.size(); ++k) {
            SCOPED_TRACE("clock " + std::to_string(k));
            const Line l = exact(clocks.lines[k]);
            const ExactSum got = exactReadingAt(clocks.lines[k], now.time, now.timeLo);
            EXPECT_LE(abs(exact(got) - l.at(meeting)), close * (1 + abs(l.rate))) << describe();
            // A line started there at a new rate, and a clock set there, lie on the exact lines
            // through the meeting: they read their starts there and move on from it.
            const double rate = otherRate(dice, clocks.lines[k].rate);
            const ExactSum start = lineStartAt(got, rate, now.timeLo);
            const Line next{exact(start), exact(now.time), exact(rate)};
            EXPECT_LE(abs(next.at(meeting) - exact(got)), close * (1 + abs(next.rate))) << describe();
            const ExactSum set = lineStartAt(ExactSum{1.5, 0.0}, rate, now.timeLo);
            EXPECT_LE(abs(Line{exact(set), exact(now.time), exact(rate)}.at(meeting) - Rational(3, 2)),
                      close * (1 + abs(next.rate)))
                << describe();
            EXPECT_EQ(exactReadingAt(ClockLine{set, now.time, rate}, now.time, now.timeLo).hi, 1.5) << describe();
        }
        if (!difference && isDouble(ey.at(meeting))) {
            EXPECT_EQ(exactReadingAt(clocks.lines[y], now.time, now.timeLo).hi, limit) << describe();
        }
        ++checked;
    }
    EXPECT_EQ(checked, 3000);
}
