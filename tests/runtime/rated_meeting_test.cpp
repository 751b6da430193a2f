// What ratedMeeting concludes of a clock on a line at a positive rate and a limit, against rational
// arithmetic: a clock it reports as having passed its limit long ago did, and a clock that passed
// its limit by far more than any rounding is never reported as still to meet it, for lines started
// at doubles and between them, rates of every kind and limits near the reading and far from it.
// MIRVEK_TEST_SEED changes the seed.

#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "runtime/clock_advance.h"
#include "runtime/delay_window.h"

namespace {

using Exact = boost::multiprecision::cpp_rational;

uint32_t meetingSeed()
{
    const char* env = std::getenv("MIRVEK_TEST_SEED");
    return env != nullptr ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10)) : 20261217u;
}

Exact exact(double v) { return Exact(v); }

// A clock's start: 0, whole, a power of two (to 2^59, or to 2^74 where `huge`), between two
// doubles near 0 or near a decimal, or (where `huge`) a decimal near 1e22 with a low part.
ExactSum drawStart(std::mt19937_64& engine, std::uniform_real_distribution<double>& unit, bool huge)
{
    switch (engine() % (huge ? 6 : 5)) {
    case 0: return ExactSum{0.0, 0.0};
    case 1: return ExactSum{std::floor(unit(engine) * 1e6), 0.0};
    case 2: return ExactSum{std::ldexp(1.0, static_cast<int>(engine() % (huge ? 75 : 60))), 0.0};
    case 3: return twoSum(0.0, std::ldexp(unit(engine) - 0.5, -60));
    case 4:
        if (huge) {
            return twoSum(unit(engine) * 1e22, unit(engine) * 1e5);
        }
        [[fallthrough]];
    default: return twoSum(unit(engine) * 1e3, std::ldexp(unit(engine) - 0.5, -62));
    }
}

TEST(RatedMeeting, PassedOnlyWhereTheClockPassedItsLimitLongAgo)
{
    std::mt19937_64 engine(meetingSeed());
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double rates[] = {1.0, 2.0, 0.5, 3.0, 2.0 / 3, 3.0 / 7, 0.1, 1e-3, 1e3};
    int passed = 0;
    int ahead = 0;
    for (int k = 0; k < 20000; ++k) {
        ClockValuation clocks;
        const double scale = std::ldexp(1.0, static_cast<int>(engine() % 40) - 10);
        const double since = std::floor(unit(engine) * scale * 64) / 64 + (engine() % 2 == 0 ? 0.0 : unit(engine));
        clocks.time = since + unit(engine) * scale;
        clocks.tolerance = timeTolerance(clocks.time);
        ClockLine line;
        line.rate = engine() % 3 == 0 ? 0.25 + unit(engine) * 4 : rates[engine() % std::size(rates)];
        line.since = since;
        line.start.hi = engine() % 2 == 0 ? 0.0 : -unit(engine) * 1e-9;
        // A line started between two doubles carries the rest in its low part.
        line.start.lo = engine() % 4 == 0 ? std::ldexp(unit(engine), -80) : 0.0;
        line.start = twoSum(line.start.hi, line.start.lo);
        const Exact reading = exact(line.start.hi) + exact(line.start.lo) +
                              exact(line.rate) * (exact(clocks.time) - exact(line.since));
        // Limits near the reading (a few roundings, either side) and far from it.
        const double near = static_cast<double>(reading);
        double limit;
        switch (engine() % 4) {
        case 0: limit = near + (unit(engine) - 0.5) * 1e-9 * (1 + std::fabs(near)); break;
        case 1: limit = near * (1 + (unit(engine) - 0.5) * 1e-15); break;
        case 2: limit = near - unit(engine) * scale; break;
        default: limit = near + unit(engine) * scale; break;
        }
        Meeting m;
        const MeetingKind kind = ratedMeeting(clocks, line, limit, engine() % 2 == 0, engine() % 2 == 0,
                                              DelayStretch::infinity, m);
        // The delay to the meeting, and how far past it a clock that passed it long ago lies.
        const Exact figure = (exact(limit) - reading) / exact(line.rate);
        const Exact longAgo = exact(clocks.time) * exact(0x1p-40) + exact(1e-12);
        if (kind == MeetingKind::Passed) {
            ++passed;
            EXPECT_LT(figure, -longAgo * Exact(1, 2)) << "rate " << line.rate << " limit " << limit;
        } else {
            ++ahead;
            EXPECT_GT(figure, -longAgo * 2) << "rate " << line.rate << " limit " << limit << " kind "
                                           << static_cast<int>(kind);
        }
    }
    EXPECT_GT(passed, 1000);
    EXPECT_GT(ahead, 1000);
}

// Where readingsAgree says the readings of a clock at rate 1 must confirm the last moment within
// the tolerance of its meeting with a limit (a double and its low part), they do: the clock's
// readings hold at that moment and fail at the next (or the reverse, for a lower bound), for
// lines from 0, from whole and decimal starts, from starts between two doubles, and limits whose
// splitting moment lies from a step to 2^-60 of one from a moment a double names.
TEST(RatedMeeting, ReadingsConfirmTheLastMomentWhereTheyMustAgree)
{
    std::mt19937_64 engine(meetingSeed());
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const Exact tolerance = exact(clockTolerance) + exact(0.5 * unitInLastPlace(clockTolerance));
    int agreed = 0;
    int nearSplit = 0;
    for (int k = 0; k < 40000; ++k) {
        ClockLine line;
        line.rate = 1.0;
        line.since = engine() % 3 == 0 ? 0.0 : std::floor(unit(engine) * 64 * 1024) / 1024 + unit(engine) * 1e-3;
        switch (engine() % 4) {
        case 0: line.start = ExactSum{0.0, 0.0}; break;
        case 1: line.start = ExactSum{std::floor(unit(engine) * 1e6), 0.0}; break;
        case 2: line.start = ExactSum{std::ldexp(1.0, static_cast<int>(engine() % 50)), 0.0}; break;
        default: line.start = twoSum(unit(engine) * 1e3, std::ldexp(unit(engine) - 0.5, -70)); break;
        }
        const bool below = engine() % 2 == 0;
        const bool strict = engine() % 2 == 0;
        const bool within = below != strict;
        // A moment near which the readings split, the split placed a little off it.
        const double moment = std::ldexp(0.5 + unit(engine), static_cast<int>(engine() % 14) - 7);
        const Exact offset = exact(std::ldexp(unit(engine) - 0.5, -static_cast<int>(engine() % 60))) *
                             exact(unitInLastPlace(moment));
        const Exact meeting = exact(moment) + offset + (within ? -tolerance : tolerance);
        // The limit the clock reads at that meeting, as a double and its low part.
        const Exact value = exact(line.start.hi) + exact(line.start.lo) + meeting - exact(line.since);
        const double high = static_cast<double>(value);
        const double low = static_cast<double>(value - exact(high));
        const double limit = below ? high : -high;
        const double lo = low;  // the test's low part; the meeting's carries its sign
        ExactSum found;
        if (!(meeting > 0) || !meetingOf(line, high, found, low) || !(found.hi < 126)) {
            continue;
        }
        double last;
        if (!readingsAgree(found, below, strict, line, high, last)) {
            continue;
        }
        ++agreed;
        if (std::ldexp(1.0, -40) * exact(unitInLastPlace(moment)) > abs(offset)) {
            ++nearSplit;
        }
        ClockValuation clocks;
        clocks.time = last;
        const OneClockTest test{&clocks, &line, !below, strict, limit, below ? lo : -lo};
        EXPECT_EQ(test.holdsAt(last), below) << "moment " << moment << " start " << line.start.hi;
        EXPECT_NE(test.holdsAt(stepUp(last)), below) << "moment " << moment << " start " << line.start.hi;
    }
    EXPECT_GT(agreed, 15000);
    EXPECT_GT(nearSplit, 150);
}

// Where unitRateLimit decides a bound on a clock at rate 1 in plain doubles, meetsClockLimit on the
// clock's reading to twice the precision decides it the same way: for lines from 0, from whole,
// decimal and large starts, starts between two doubles, limits with and without a low part, and
// readings from far off the edge of the tolerance to within 2^-60 of it, either side.
TEST(RatedMeeting, APlainReadingOfABoundDecidesAsTheReadingToTwiceThePrecision)
{
    std::mt19937_64 engine(meetingSeed());
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int decided = 0;
    int nearEdge = 0;
    for (int k = 0; k < 200000; ++k) {
        ClockLine line;
        line.rate = 1.0;
        line.since = std::floor(unit(engine) * 1024) / 64 + (engine() % 2 == 0 ? 0.0 : unit(engine));
        line.start = drawStart(engine, unit, false);
        const double time = line.since + unit(engine) * 100;
        const double tolerance = timeTolerance(time);
        const bool negated = engine() % 2 == 0;
        const bool strict = engine() % 2 == 0;
        const ExactSum reading = exactReading(line, time);
        const ExactSum signedReading = negated ? -reading : reading;
        // A limit (and its low part) whose edge lies from 2^-60 of the tolerance to far from the
        // reading, either side.
        const double edge = strict ? -tolerance : tolerance;
        const double distance = std::ldexp(unit(engine) - 0.5, -static_cast<int>(engine() % 60)) *
                                (engine() % 2 == 0 ? tolerance : 1.0 + std::fabs(signedReading.hi));
        const ExactSum limit = twoSum(signedReading.hi - edge + distance, signedReading.lo);
        const double bound = limit.hi;
        const double lo = engine() % 3 == 0 ? 0.0 : limit.lo + std::ldexp(unit(engine) - 0.5, -70);
        bool holds;
        if (!unitRateLimit(line, time, tolerance, negated, strict, bound, lo, holds)) {
            continue;
        }
        ++decided;
        if (std::fabs(distance) < 1e3 * tolerance) {
            ++nearEdge;
        }
        const ClockSum d{signedReading, negated ? -1.0 : 1.0, tolerance, std::fabs(reading.hi)};
        EXPECT_EQ(holds, meetsClockLimit(d, strict, bound, lo))
            << "since " << line.since << " start " << line.start.hi << " + " << line.start.lo << " time " << time
            << " bound " << bound << " + " << lo << (strict ? " strict" : "") << (negated ? " negated" : "");
    }
    EXPECT_GT(decided, 50000);
    EXPECT_GT(nearEdge, 3000);
}

// Where plainLineTest decides a bound on a clock at any other rate in plain doubles, the test on the
// clock's reading to twice the precision decides it the same way: rates from 1e-300 to 1e300
// (steep ones and powers of two among them), lines from 0, from whole, decimal and large starts
// (to 1e22) and starts between two doubles, moments to 1e6, and limits from far off the edge of
// the tolerance to within 2^-60 of it, either side.
TEST(RatedMeeting, APlainReadingAtAnyRateDecidesAsTheReadingToTwiceThePrecision)
{
    std::mt19937_64 engine(meetingSeed());
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double rates[] = {1.5, 2.0, 0.5, 3.0, 2.0 / 3, 3.0 / 7, 0.7, 0.1, 1e-3, 1e3, 1e6, 1e7, 0x1p24, 1e-300, 1e100,
                            1e300, -1.0, -0.7, 0.0};
    int decided = 0;
    int nearEdge = 0;
    for (int k = 0; k < 200000; ++k) {
        ClockLine line;
        line.rate = engine() % 3 == 0 ? std::ldexp(0.5 + unit(engine), static_cast<int>(engine() % 40) - 20)
                                      : rates[engine() % std::size(rates)];
        line.since = std::floor(unit(engine) * 1024) / 64 + (engine() % 2 == 0 ? 0.0 : unit(engine));
        line.start = drawStart(engine, unit, true);
        ClockValuation clocks;
        clocks.time = line.since + unit(engine) * (engine() % 2 == 0 ? 100 : 1e6);
        clocks.tolerance = timeTolerance(clocks.time);
        const double tolerance = boundToleranceNow(clocks, line.rate);
        const bool negated = engine() % 2 == 0;
        const bool strict = engine() % 2 == 0;
        const ExactSum reading = exactReading(line, clocks.time);
        const ExactSum signedReading = negated ? -reading : reading;
        const double edge = strict ? -tolerance : tolerance;
        const double distance = std::ldexp(unit(engine) - 0.5, -static_cast<int>(engine() % 60)) *
                                (engine() % 2 == 0 ? tolerance : 1.0 + std::fabs(signedReading.hi));
        const double bound = (signedReading.hi - edge) + distance;
        bool holds;
        if (!plainLineTest(line, clocks.time, tolerance, negated, strict, bound, holds)) {
            continue;
        }
        ++decided;
        if (std::fabs(distance) < 1e3 * tolerance) {
            ++nearEdge;
        }
        EXPECT_EQ(holds, meetsClockBound(signedReading, strict, bound, tolerance))
            << "rate " << line.rate << " since " << line.since << " start " << line.start.hi << " + "
            << line.start.lo << " time " << clocks.time << " bound " << bound << (strict ? " strict" : "")
            << (negated ? " negated" : "");
    }
    EXPECT_GT(decided, 50000);
    EXPECT_GT(nearEdge, 3000);
}

}  // namespace
