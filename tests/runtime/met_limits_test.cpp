// Clocks that start new lines at the moment a bound met its limit (runtime/met_limits.h), against
// exact rational arithmetic. Generated lines: a bound on one clock (upper or lower) or on the
// difference of two, at rates above and below 1 and negative, from moments small and large (up to
// 1e9), met where a double cannot name the exact moment; beside it clocks that moved with the bound's
// clock, one on its very line, clocks at rates whose ratio to the bound's is a double and at any
// rate, a stopwatch and a clock set at that moment. The run acts at the double nearest the exact
// meeting, or at another one within the time tolerance of it (a fine step's end). The reference
// places every clock as the header says; a clock of a bound on one clock reads its limit exactly,
// and a clock at its rate with the same start moment its exact place. MIRVEK_TEST_SEED changes the
// first seed.

#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/clock_advance.h"
#include "runtime/met_limits.h"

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
    const ClockValuation& at(double m)
    {
        valuation.lines = lines.data();
        valuation.count = valuation.staticCount = valuation.capacity = lines.size();
        valuation.time = m;
        valuation.tolerance = timeTolerance(m);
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

TEST(MetLimits, ClocksStartAtTheirReadingsAtTheExactMeeting)
{
    int checked = 0;
    int tries = 0;
    for (uint32_t seed = firstSeed(); checked < 3000 && tries < 20000; ++seed, ++tries) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Dice dice(seed);
        Clocks clocks;
        // The bound: x_i - x_j <= limit, y one of its clocks, perhaps against a second clock v.
        const double yRate = dice.pick(rates);
        const double ySince = setMoment(dice);
        const ClockLine yLine{ExactSum{dice.chance(50) ? 0.0 : modelNumber(dice, 0, 5), 0.0}, ySince, yRate};
        const uint32_t y = clocks.add(yLine);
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
        if (isDouble(meeting)) {
            continue;  // the moment is named exactly: nothing to carry
        }
        // The run acts at the double nearest the meeting, or at one next to it within the time
        // tolerance (the end of a fine step).
        double m = nearestDouble(meeting);
        if (dice.chance(25)) {
            const double next = dice.chance(50) ? std::nextafter(m, INFINITY) : std::nextafter(m, -INFINITY);
            if (abs(exact(next) - meeting) <= exact(timeTolerance(next))) {
                m = next;
            }
        }
        const Rational em = exact(m);
        // Bound sides in the form the state reads them: an upper bound x_i - x_j <= limit, or the
        // lower bound as x_j - x_i <= -limit.
        const bool upper = dice.chance(50);
        const uint32_t i = upper ? y : v;
        const uint32_t j = upper ? v : y;
        const double written = upper ? limit : -limit;

        // Other clocks: on y's line, at y's rate from another moment, at a rate whose ratio to the
        // sum's is a double, at any rate, stopped, and set now.
        const uint32_t copy = clocks.add(clocks.lines[y]);
        const double otherSince = std::min(setMoment(dice), m);
        const uint32_t parallel = clocks.add(ClockLine{ExactSum{modelNumber(dice, 0, 3), 0.0}, otherSince, yRate});
        const double slopeValue = slope.convert_to<double>();
        const double ratio = dice.pick<double>({0.5, 2, -1});
        const uint32_t halved =
            clocks.add(ClockLine{ExactSum{}, ySince, exact(slopeValue) == slope ? slopeValue * ratio : 2.0});
        const uint32_t any =
            clocks.add(ClockLine{ExactSum{modelNumber(dice, 0, 9), 0.0}, otherSince, otherRate(dice, yRate)});
        const uint32_t stopped = clocks.add(ClockLine{ExactSum{modelNumber(dice, 0, 9), 0.0}, otherSince, 0.0});
        const uint32_t setNow = clocks.add(ClockLine{ExactSum{modelNumber(dice, 0, 2), 0.0}, m, 1.0});

        MetLimits met;
        met.noteIfMet(clocks.at(m), i, j, written);
        ASSERT_EQ(met.count, 1u) << "the bound is at its limit at " << m;
        const std::vector<Line> before = [&] {
            std::vector<Line> all;
            for (const ClockLine& l : clocks.lines) {
                all.push_back(exact(l));
            }
            return all;
        }();
        // A transition may set a clock of the bound before the rates change.
        const bool ySet = dice.chance(10);
        if (ySet) {
            clocks.lines[y] = ClockLine{ExactSum{1.0, 0.0}, m, yRate};
        }
        // The new rates: each clock's changes, but v keeps its rate now and then.
        std::vector<double> newRates(clocks.lines.size());
        for (size_t k = 1; k < clocks.lines.size(); ++k) {
            newRates[k] = otherRate(dice, clocks.lines[k].rate);
        }
        const bool vKeeps = difference && dice.chance(40);
        if (vKeeps) {
            newRates[v] = clocks.lines[v].rate;
        }
        const LimitCarry carry(clocks.at(m), met, newRates.data());

        auto describe = [&] {
            std::string text = (upper ? "x" : "-x") + std::to_string(i) + (j != 0 ? " - x" + std::to_string(j) : "") +
                               " <= " + std::to_string(written) + " met at " + std::to_string(m) + "; lines:";
            for (size_t k = 1; k < clocks.lines.size(); ++k) {
                const ClockLine& l = clocks.lines[k];
                char one[200];
                std::snprintf(one, sizeof one, "\n  x%zu: %.17g%+.17g from %.17g at %.17g, then %.17g", k, l.start.hi,
                              l.start.lo, l.since, l.rate, newRates[k]);
                text += one;
            }
            return text;
        };
        // The reference: where every clock that starts a new line starts.
        auto moved = [&](const ClockLine& l) { return l.rate != 0 && l.since < m; };
        const bool yStarts = !ySet && moved(yLine);
        const bool vStarts = difference && !vKeeps && moved(clocks.lines[v]);
        // The clocks of the bound that start new lines make it read its limit exactly: both at the
        // exact meeting, or the one against the other's reading (y - v = limit); against a clock a
        // transition set since, at the exact meeting.
        std::optional<Rational> yStart;
        std::optional<Rational> vStart;
        if (yStarts && vStarts) {
            yStart = before[y].at(meeting);
            vStart = before[v].at(meeting);
        } else if (yStarts) {
            yStart = before[v].at(em) + exact(limit);
        } else if (vStarts) {
            vStart = ySet ? before[v].at(meeting) : before[y].at(em) - exact(limit);
        }
        // Any other clock that moved: at its distance from a clock of the bound at its rate, or at
        // the exact meeting.
        auto reference = [&](uint32_t k) -> Rational {
            const ClockLine& line = clocks.lines[k];
            const Line l = exact(line);
            if (k == y && yStart) {
                return *yStart;
            }
            if (k == v && vStart) {
                return *vStart;
            }
            if (!moved(line)) {
                return l.at(em);
            }
            if (yStart && line.rate == yRate) {
                return *yStart + (l.at(em) - before[y].at(em));
            }
            if (vStart && line.rate == clocks.lines[v].rate) {
                return *vStart + (l.at(em) - before[v].at(em));
            }
            return l.at(meeting);
        };
        for (const uint32_t k : {y, v, copy, parallel, halved, any, stopped, setNow}) {
            if (k == 0 || (k == v && !difference) || newRates[k] == clocks.lines[k].rate) {
                continue;
            }
            SCOPED_TRACE("clock " + std::to_string(k));
            const ExactSum got = carry.startOf(k, clocks.lines[k]);
            const Rational want = reference(k);
            const Rational scale = 1 + abs(before[k].at(em)) + abs(exact(limit)) + abs(before[y].at(em)) +
                                   abs(before[v].at(em));
            EXPECT_LE(abs(exact(got) - want), scale / Rational(cpp_int(1) << 98))
                << "starts at " << exact(got).convert_to<double>() << ", not " << want.convert_to<double>() << "\n"
                << describe();
            // Where the reading is exactly a model's number, it is that number: the clock of a bound
            // on one clock reads the limit, and one at its rate from the same moment its place.
            const bool single = !difference && k == y;
            const bool alongside = !difference && yStart && (k == copy || (k == parallel && otherSince == ySince));
            if ((single || alongside) && isDouble(want)) {
                EXPECT_EQ(got.hi, want.convert_to<double>());
                EXPECT_EQ(got.lo, 0.0);
            }
        }
        ++checked;
    }
    EXPECT_EQ(checked, 3000);
}

TEST(MetLimits, OnlyABoundAtItsLimitThatMovesIsNoted)
{
    Clocks clocks;
    // x at rate 3 from 1000, at the double nearest to where it meets 2; s stands still at 5; d is 2
    // apart from x and moves with it.
    const double m = 1000.0 + 2.0 / 3.0;
    const uint32_t x = clocks.add(ClockLine{{}, 1000.0, 3.0});
    const uint32_t s = clocks.add(ClockLine{ExactSum{5.0, 0.0}, 0.0, 0.0});
    const uint32_t d = clocks.add(ClockLine{ExactSum{2.0, 0.0}, 1000.0, 3.0});
    struct Case
    {
        const char* name;
        uint32_t i, j;
        double limit;
        bool noted;
    };
    const Case cases[] = {
        {"an upper bound at its limit", x, 0, 2.0, true},
        {"a lower bound at its limit", 0, x, -2.0, true},
        {"a bound off its limit", x, 0, 2.001, false},
        {"a clock that stands still at its limit", s, 0, 5.0, false},
        {"a difference that stands still at its limit", d, x, 2.0, false},
        {"a difference with a clock that stands still", x, s, -3.0, true},
        {"a clock against itself", x, x, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MetLimits met;
        met.noteIfMet(clocks.at(m), c.i, c.j, c.limit);
        EXPECT_EQ(met.count, c.noted ? 1u : 0u);
        EXPECT_EQ(met.noted(clocks.at(m)), c.noted);
        EXPECT_FALSE(met.noted(clocks.at(std::nextafter(m, INFINITY))));
    }
    // Noted once, a bound and its opposite alike (x <= 2 and x >= 2 meet at one moment); a few at a
    // moment; those of an earlier moment are forgotten.
    MetLimits met;
    for (int k = 0; k < 2; ++k) {
        met.noteIfMet(clocks.at(m), x, 0, 2.0);
        met.noteIfMet(clocks.at(m), 0, x, -2.0);
    }
    EXPECT_EQ(met.count, 1u);
    EXPECT_EQ(met.bounds[0].i, x);
    EXPECT_EQ(met.bounds[0].limit, 2.0);
    for (int k = 0; k < 8; ++k) {
        met.noteIfMet(clocks.at(m), 0, x, -2.0 - k * 1e-15);
    }
    EXPECT_EQ(met.count, MetLimits::capacity);
    const double later = 1001.5;
    met.noteIfMet(clocks.at(later), x, 0, 4.5);
    EXPECT_EQ(met.count, 1u);
    EXPECT_TRUE(met.noted(clocks.at(later)));
}
