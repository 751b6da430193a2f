#pragma once

// The delays after which a formula holds, as a random run learns them.
//
// A random run evaluates invariants, guards and goals on a concrete state whose clocks move at
// known rates, and must know not only whether the formula holds now but at which delays from
// now it holds: for how long an invariant keeps holding, after which delay a guard or a goal
// starts to. Evaluated through a state that offers a DelayWindow, a formula computes that set
// exactly, as a short ordered list of stretches with their ends in or out of it:
// - each clock constraint is one stretch (x > 3 from x = 1 is (2, inf): not at 2, just after);
// - a conjunction intersects the sets of its parts, a disjunction unites them (a quantifier over
//   the live processes of a dynamic template is the conjunction or the disjunction over them);
// - a part on data alone holds at every delay or at none.
// Each part is evaluated only where the formula's own evaluation would reach it: the right side
// of `&&` where the left side holds, that of `||` where the left side fails, an instance of a
// quantifier where the instances before it leave the answer open. A part reached at no delay
// within the window's horizon is not read at all; one reached only later than now is read on
// the present state, and a value it cannot compute there (an index that a later transition
// brings into range, say) leaves it open rather than failing the run.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dbm/bound.h"
#include "runtime/clock_advance.h"

struct ClockBound;
class ConcreteState;
class Expression;
class PublicState;

// The delays from `start` to `end`, each end in the stretch or not (`end` may be infinite, and
// is then open). `first` and `last` are the delays a run takes for the ends: where it meets the
// stretch coming from before it and up to where it may wait in it. A stretch made for a clock
// constraint is the delays after which the state's own test of the constraint holds (see
// ConstraintTest): its ends are closed, at the first and the last such delay (the moment a delay
// leads to grows with the delay, and the delays lead to every moment the run can reach); `first` lies 1e-9 past where a strict bound is crossed (or at the first
// moment the test holds, where that is later), `last` 1e-9 before it (or at the start), and
// `last` is 0 when waiting within the stretch cannot change the clocks the constraint reads.
struct DelayStretch
{
    double start;
    double end;
    bool startOpen;
    bool endOpen;
    double first;
    double last;
    // How far before a closed start, and past a closed end, of a non-strict bound two parts of a
    // disjunction still join (see DelaySet::assignUnion).
    float startSlack;
    float endSlack;

    static constexpr double infinity = std::numeric_limits<double>::infinity();
    // A strict end is met this far inside its stretch by a run (an open start a little after
    // it, an open end a little before).
    static constexpr double margin = 1e-9;

    // The stretch with the figures a run takes when nothing better is known: the ends, moved in
    // by the margin where they are open.
    static DelayStretch of(double start, double end, bool startOpen, bool endOpen)
    {
        return DelayStretch{start, end, startOpen, endOpen, startOpen ? start + margin : start,
                            endOpen && end != infinity ? end - margin : end, 0.0f, 0.0f};
    }

    bool empty() const { return end < start || (end == start && (startOpen || endOpen)); }
    bool contains(double t) const
    {
        return (startOpen ? start < t : start <= t) && (endOpen ? t < end : t <= end);
    }
};

// The delays of a that are also delays of b.
DelayStretch cutStretch(const DelayStretch& a, const DelayStretch& b);

// The state's own test of a bound on a signed sum of clocks (one clock, a difference, a sum over
// processes) at a moment: the sum read and compared with the one rule of the run
// (clockSumAt, meetsClockBound).
struct ConstraintTest
{
    const ClockValuation* clocks;
    // numbers[0, plus) are added, numbers[plus, count) subtracted.
    const uint32_t* numbers;
    size_t plus;
    size_t count;
    bool strict;
    double bound;
    // The limit is bound + lo, to twice the precision of a double (see ClockBound): the sum is
    // read less lo against the double bound.
    double lo = 0.0;

    ClockSum sumAt(double m) const
    {
        ClockSum sum = clockSumAt(*clocks, numbers, plus, count, m);
        if (lo != 0) [[unlikely]] {
            sum.value = sum.value + -lo;
        }
        return sum;
    }
    [[gnu::always_inline]] bool holdsAt(double m) const
    {
        const ClockSum sum = sumAt(m);
        return meetsClockBound(sum.value, strict, bound, sum.tolerance);
    }
    // At the moment a delay d leads to.
    bool holdsAfter(double d) const { return holdsAt(clocks->time + d); }
};

// A bound on one clock against the reference clock (x <= bound, or -x <= bound where `negated`),
// read off the clock's line: the test ConstraintTest makes of it, as the state reads it
// (clockSumAt), without the loop over a sum's terms.
struct OneClockTest
{
    const ClockValuation* clocks;
    const ClockLine* line;
    bool negated;
    bool strict;
    double bound;
    // The limit is bound + lo (see ConstraintTest).
    double lo = 0.0;

    [[gnu::always_inline]] ClockSum sumAt(double m) const
    {
        const ExactSum v = clockReading(*line, m);
        const double tolerance = boundTolerance(line->rate, m);
        const double scale = std::fabs(v.hi);
        ClockSum sum = negated ? ClockSum{-v, -line->rate, tolerance, scale} : ClockSum{v, line->rate, tolerance, scale};
        if (lo != 0) [[unlikely]] {
            sum.value = sum.value + -lo;
        }
        return sum;
    }
    [[gnu::always_inline]] bool holdsAt(double m) const
    {
        const ClockSum sum = sumAt(m);
        return meetsClockBound(sum.value, strict, bound, sum.tolerance);
    }
};

// The moment a clock on the line (a positive rate) reads `limit` + limitLo at: since + (limit -
// start) / rate, to about twice the precision of a double. False where it is none.
inline bool meetingOf(const ClockLine& line, double limit, ExactSum& meeting,
                      double limitLo = 0.0)
{
    if (setToZeroAtRateOne(line)) {
        meeting = twoSum(line.since, limit);  // most clocks
        if (limitLo != 0) {
            meeting = normalized(meeting.hi, meeting.lo + limitLo);
        }
        return meeting.hi > 0 && meeting.hi < DelayStretch::infinity;
    }
    const double rate = line.rate;
    if (!(rate > 0) || !(line.since < DelayStretch::infinity)) {
        return false;
    }
    ExactSum way = twoSum(limit, -line.start.hi);
    way = normalized(way.hi, (way.lo - line.start.lo) + limitLo);
    if (rate != 1) {
        const double q = way.hi / rate;
        const ExactSum p = twoProduct(rate, q);
        way = normalized(q, (((way.hi - p.hi) - p.lo) + way.lo) / rate);
    }
    const ExactSum at = twoSum(line.since, way.hi);
    meeting = normalized(at.hi, at.lo + way.lo);
    return meeting.hi > 0 && meeting.hi < DelayStretch::infinity;
}

// The last moment below meeting + tolerance + step(tolerance) / 2 (`within`), or below meeting -
// tolerance - step(tolerance) / 2, at it where the rounding of that tie keeps it (see
// inexactStretch). Inlined, so that the constant tolerance of moments below 126 stays a constant.
// `split` (where given) is set to how far past that moment the one it is the last below lies.
[[gnu::always_inline]] inline double lastWithinTolerance(const ExactSum& meeting, bool within, double tolerance,
                                                         double* split = nullptr)
{
    const double half = 0.5 * unitInLastPlace(tolerance);
    const bool tieKept = ((std::bit_cast<uint64_t>(tolerance) & 1) == 0) == within;
    const ExactSum past = twoSum(meeting.lo, within ? tolerance : -tolerance);
    const ExactSum end = twoSum(meeting.hi, past.hi);
    const double rest = end.lo + (past.lo + (within ? half : -half));
    const double last = rest > 0 || (rest == 0 && tieKept) ? end.hi : stepDown(end.hi);
    if (split != nullptr) {
        *split = (end.hi - last) + rest;  // end.hi - last: none or one step, exact
    }
    return last;
}

// The last moment within the tolerance of a bound on a clock at rate 1 whose meeting with its
// limit lies below 126 (lastWithinTolerance, `within` where below != strict), and whether the
// readings of the clock there and at the next moment cannot but confirm it (OneClockTest::holdsAt
// holds at it where `below`, fails at the next moment). The distance of the reading from a limit
// of at least 4e-14 is read with one rounding, as lastWithinTolerance takes it, from a reading
// that is off by at most 2^-101 of the figures it adds (the start, the moment it starts from, the
// moment read, the limit), and the meeting is found as closely: where the moment that splits the
// readings lies further than 2^-97 of those figures from both moments, no rounding moves it past
// either. `last` is set only where the clock is at rate 1, the meeting below 126 and the limit at
// least 4e-14.
[[gnu::always_inline]] inline bool readingsAgree(const ExactSum& meeting, bool below, bool strict,
                                                 const ClockLine& line, double limit, double& last)
{
    if (line.rate != 1 || !(meeting.hi < 126) || !(std::fabs(limit) >= 4 * clockTolerance)) {
        return false;
    }
    double split;
    last = lastWithinTolerance(meeting, below != strict, clockTolerance, &split);
    const double off =
        0x1p-97 * (std::fabs(line.start.hi) + std::fabs(line.since) + std::fabs(limit) + 2 * std::fabs(last));
    return split > off && (stepUp(last) - last) - split > off;
}

// The first stretch of a set of delays, or none: all a run asks of a set.
struct FirstStretch
{
    bool empty = true;
    // The stretch's last delay (an upper bound's) or its first (a lower bound's) leads to a moment
    // that is exact: where its bound is non-strict, the bound meets its limit there exactly, at a
    // moment a double names; a strict bound, a sum that stands still and a limit passed long ago
    // name no meeting (no transition reads them as met). False where that is not known. Beside
    // `empty`, in the room its alignment leaves.
    bool atMeeting = false;
    DelayStretch stretch{};

    bool holdsNow() const { return !empty && stretch.contains(0.0); }
    // It holds now, and no delay that changes a clock it reads may pass with it holding (it holds
    // at this instant only, or waiting within it moves no clock).
    bool hit() const { return holdsNow() && stretch.last <= 0; }
    // For a set that holds now: the delay up to which a run may wait with it holding (the
    // stretch's `last`; infinite when it never ends); negative for a set that does not hold now.
    double holdsUntil() const { return holdsNow() ? stretch.last : -1.0; }
    // For a set that does not hold now: the first delay at which it holds (the stretch's `first`,
    // or the middle of the stretch where that lies outside it); negative when no delay makes it
    // hold.
    double firstHolds() const
    {
        if (empty) {
            return -1.0;
        }
        const DelayStretch& s = stretch;
        if (s.first >= s.start && (s.first < s.end || (s.first == s.end && !s.endOpen))) {
            return s.first;
        }
        return s.startOpen ? s.start + (s.end - s.start) / 2 : s.start;
    }
    // The first positive delay at which the set changes (from holding to not, or back), a change
    // just after a closed end or at the `last` of an open one; negative when it never changes.
    double nextChange() const;
};

// What quickStretch finds of a bound: nothing (the stretch is searched), its stretch, or that
// it never holds again.
enum class QuickStretch { None, Found, Never };

// Below 127 the time tolerance is 1e-14 at every moment near a meeting `meet`, and a moment's
// distance from it is exact: the last moment within the tolerance past it is meet + 1e-14 where
// that sum is a double, else the double below the sum; the last moment further than the tolerance
// before it is the double below meet - 1e-14, or the difference itself where it rounded down.
// For meetings from 1e-12 up to 127.
[[gnu::always_inline]] inline double lastWithinBelow127(double meet)
{
    const ExactSum e = twoSum(meet, clockTolerance);
    return e.lo >= 0 ? e.hi : nextBelowPositive(e.hi);
}

[[gnu::always_inline]] inline double lastBeforeBelow127(double meet)
{
    const ExactSum e = twoSum(meet, -clockTolerance);
    return e.lo > 0 ? e.hi : nextBelowPositive(e.hi);
}

// The moments around the moment `meet` at which a moving sum of clocks meets a limit, where they
// follow from `meet` alone. A non-strict upper bound holds up to the last moment within the time
// tolerance past the meeting (m - meet <= timeTolerance(m)), a strict one up to the last moment
// further than that before it (m - meet < -timeTolerance(m)), whatever the rate:
// - from 2^7 on the tolerance is half a step of the moment, so the moment after the meeting lies a
//   whole step off (unless it begins a larger binade), and the moment before it more than half of
//   its own step;
// - below 127, lastWithinBelow127 and lastBeforeBelow127.
// False (the moments near the meeting are then stepped through) anywhere else.
[[gnu::always_inline]] inline bool knownLastWithin(double meet, double& m)
{
    if (meet >= 0x1p7 && meet < 0x1p1000 && !endsBinade(meet)) {
        m = meet;
        return true;
    }
    if (meet >= 1e-12 && meet < 127) {
        m = lastWithinBelow127(meet);
        return true;
    }
    return false;
}

[[gnu::always_inline]] inline bool knownLastBefore(double meet, double& m)
{
    if (meet >= 0x1p7 && meet < 0x1p1000) {
        m = nextBelowPositive(meet);
        return true;
    }
    if (meet >= 1e-12 && meet < 127) {
        m = lastBeforeBelow127(meet);
        return true;
    }
    return false;
}

// The stretch of a strict upper bound on a clock at rate 1 that holds up to the moment `last`,
// the meeting t ahead: its wait ends 1e-9 before the meeting, or at once where that moves no clock.
[[gnu::always_inline]] inline DelayStretch strictUpTo(double now, double t, double last)
{
    const double end = delayJustUpTo(now, last);
    const double before = t - DelayStretch::margin;
    double wait = before > 0 ? std::min(end, before) : 0.0;
    if (now + wait == now) {
        wait = 0.0;
    }
    return DelayStretch{0.0, end, false, false, 0.0, wait, 0.0f, 0.0f};
}

// The stretch of a strict lower bound on a clock at rate 1 that fails up to the moment `last`, the
// meeting t ahead: it is met 1e-9 after the meeting, or at its start where that is later.
[[gnu::always_inline]] inline DelayStretch strictFrom(double now, double t, double last)
{
    constexpr double forEver = DelayStretch::infinity;
    const double start = delayJustPast(now, last);
    const double after = t + DelayStretch::margin;
    return DelayStretch{start, forEver, false, true, after > start && after < forEver ? after : start, forEver, 0.0f,
                        0.0f};
}

// Where a clock meets the limit of a bound, as quickStretch reads it: the moment `meet` (a double
// that a delay from now leads to), that delay t, the delay `figure` estimated from the clock's
// reading (where the figures of strict bounds lie, and what a horizon is compared with), whether
// the clock is within the tolerance of the limit now, and the slack of a non-strict end at the
// clock's rate. At rate 1 from a start of 0, the figure is t.
struct Meeting
{
    double meet = 0.0;
    double t = 0.0;
    double figure = 0.0;
    bool atLimit = false;
    float slack = 0.0f;
};

// What ratedMeeting finds of a clock and a limit: no meeting it knows, the meeting ahead, a
// limit the clock passed by far more than any rounding, or a meeting between two moments.
enum class MeetingKind { None, Ahead, Passed, Between };

// The meeting of a clock on any line but one set to 0 at rate 1 (a start that is a double, a
// positive rate) with `limit`, where it lies at a moment a double names (the rate divides the way
// to the limit exactly) that a delay from now leads to; or that it passed the limit long ago. Out
// of line: most clocks are set to 0 at rate 1.
MeetingKind ratedMeeting(const ClockValuation& clocks, const ClockLine& line, double limit, bool strict, bool below,
                         double horizon, Meeting& m);

// The stretch of a bound on a clock at a positive rate from a start that is a double, whose limit
// it meets at no moment a double names (it was set at a moment with digits below those of the
// meeting, or its rate does not divide the way), where the meeting lies below 126 and the
// tolerance is 1e-14 at every moment around it: the meeting and the moments around it from the
// clock's line, each confirmed by the clock's reading. None where they are not, or elsewhere (the
// stretch is then searched). Out of line.
// `lo`: the limit is limit + lo where `below`, limit - lo otherwise (see ClockBound).
QuickStretch inexactStretch(const ClockValuation& clocks, const ClockLine& line, double limit, bool strict, bool below,
                            double horizon, DelayStretch& s, double lo = 0.0);

// Whether the delay t to the start of a stretch lies far beyond the horizon: such a start is read
// no more closely than that.
inline bool beyondHorizon(double t, double horizon)
{
    return t > horizon && t - horizon > t * 0x1p-40;
}

// Whether a clock that meets its limit the delay t from the moment `now` (t negative: before now)
// passed it by far more than any rounding.
inline bool passedLongAgo(double t, double now)
{
    return t < 0 && -t > now * 0x1p-40 + 1e-12;
}

// Whether a sum of clocks whose terms read about `magnitude` (not a NaN), moving at `rate`, is read
// too coarsely for what it moves in a step of the moment m: a sum of large clocks read over a step
// of tiny moments is searched rather than taken as meeting its limit there.
inline bool readsCoarsely(double magnitude, double rate, double m)
{
    return magnitude * 0x1p-100 >= rate * unitInLastPlace(m) * 0.25;
}

// The slack of a non-strict end of a bound on one clock at rate 1 (DelayWindow::slackOf).
inline constexpr float unitRateSlack = static_cast<float>(0.5 * clockTolerance);

// quickBound for the difference of two clocks: where both are set to 0 at rate 1 it stands still,
// and holds for ever as it holds now.
[[gnu::always_inline]] inline QuickStretch quickDifference(const ClockLine& a, const ClockLine& b, bool strict,
                                                           double v, DelayStretch& s)
{
    if (!setToZeroAtRateOne(a) || !setToZeroAtRateOne(b)) {
        return QuickStretch::None;
    }
    if (!meetsClockBound(twoSum(b.since, -a.since), strict, v, clockTolerance)) {
        return QuickStretch::Never;
    }
    s = DelayStretch{0.0, DelayStretch::infinity, false, true, 0.0, DelayStretch::infinity, 0.0f, 0.0f};
    return QuickStretch::Found;
}

// quickBound for one clock that meets its limit ahead, at the moment m.meet a double names: the
// test around that moment follows from it where the moments around it are known. Sets
// *atMeeting (where given) where a non-strict bound's stretch ends or starts at that moment.
[[gnu::always_inline]] inline QuickStretch quickMeeting(double now, const Meeting& m, bool strict, bool below,
                                                        double horizon, DelayStretch& s, bool* atMeeting)
{
    constexpr double forEver = DelayStretch::infinity;
    const double meet = m.meet;
    const double t = m.t;
    const double figure = m.figure;
    const bool far = beyondHorizon(figure, horizon);
    if (meet >= 0x1p7 && meet < 0x1p1000 && !endsBinade(meet)) {
        // The tolerance is half a step of the moment (knownLastWithin): an upper bound holds up to
        // the meeting (a strict one up to the moment before it), a lower bound from the meeting
        // (a strict one from the moment after it), and now lies before the moment before it.
        if (below) {
            if (!strict) {
                s = DelayStretch{0.0, t, false, false, 0.0, m.atLimit ? 0.0 : t, 0.0f, m.slack};
                if (atMeeting != nullptr) {
                    *atMeeting = true;
                }
            } else {
                s = strictUpTo(now, figure, nextBelowPositive(meet));
                if (atMeeting != nullptr) {
                    *atMeeting = true;
                }
            }
            return QuickStretch::Found;
        }
        if (far) {
            // A start far beyond the horizon is read no more closely than that.
            s = DelayStretch{figure, forEver, false, true, figure, forEver, 0.0f, 0.0f};
        } else if (!strict) {
            s = DelayStretch{t, forEver, false, true, t, forEver, m.slack, 0.0f};
            if (atMeeting != nullptr) {
                *atMeeting = true;
            }
        } else {
            s = strictFrom(now, figure, meet);
            if (atMeeting != nullptr) {
                *atMeeting = true;
            }
        }
        return QuickStretch::Found;
    }
    // Below 127 the tolerance is 1e-14, many steps of the moment: the last moment an upper bound
    // holds at, or a lower bound fails at, lies that far past (or before) the meeting, and now may
    // lie within it.
    if (!(meet >= 1e-12 && meet < 127)) {
        return QuickStretch::None;
    }
    const double last = below == strict ? lastBeforeBelow127(meet) : lastWithinBelow127(meet);
    if (below) {
        if (!strict) {
            // A run waits up to the meeting itself (`last`), the tolerance past it aside.
            s = DelayStretch{0.0, delayJustUpTo(now, last), false, false, 0.0, m.atLimit ? 0.0 : t, 0.0f, m.slack};
            if (atMeeting != nullptr) {
                *atMeeting = true;
            }
            return QuickStretch::Found;
        }
        if (now > last) {
            return QuickStretch::Never;  // within the tolerance before the meeting already
        }
        s = strictUpTo(now, figure, last);
        if (atMeeting != nullptr) {
            *atMeeting = true;
        }
        return QuickStretch::Found;
    }
    if (now > last) {
        // Within the tolerance before the meeting already: holds now and for ever.
        s = DelayStretch{0.0, forEver, false, true, 0.0, forEver, 0.0f, 0.0f};
    } else if (far) {
        s = DelayStretch{figure, forEver, false, true, figure, forEver, 0.0f, 0.0f};
    } else if (!strict) {
        const double start = nextAbovePositive(last) == meet ? t : delayJustPast(now, last);
        s = DelayStretch{start, forEver, false, true, t, forEver, m.slack, 0.0f};
        if (atMeeting != nullptr) {
            *atMeeting = true;
        }
    } else {
        s = strictFrom(now, figure, last);
        if (atMeeting != nullptr) {
            *atMeeting = true;
        }
    }
    return QuickStretch::Found;
}

// quickBound for one clock on `line` against the reference clock: x <= v (x < v) where `below`,
// else x >= -v (x > -v). `atLimitNow`: a clock set to 0 at rate 1 that meets a non-strict upper
// bound now is read too (a process at its invariant's limit), for a single constraint
// (quickStretch): the loops over many bounds do not ask it, as its registers would cost every
// part its share.
[[gnu::always_inline]] inline QuickStretch quickClockBound(const ClockValuation& clocks, const ClockLine& line,
                                                           bool below, bool strict, double v, double horizon,
                                                           DelayStretch& s, bool* atMeeting, double lo,
                                                           bool atLimitNow)
{
    const double now = clocks.time;
    const double limit = below ? v : -v;
    // A limit the clock passed long ago: a lower bound holds for ever, an upper one never again.
    auto passed = [&] {
        if (below) {
            return QuickStretch::Never;
        }
        s = DelayStretch{0.0, DelayStretch::infinity, false, true, 0.0, DelayStretch::infinity, 0.0f, 0.0f};
        if (atMeeting != nullptr) {
            *atMeeting = true;  // met long ago, never again
        }
        return QuickStretch::Found;
    };
    if (setToZeroAtRateOne(line)) {
        Meeting m;
        m.meet = line.since + limit;
        m.t = m.meet - now;
        if (passedLongAgo(m.t, now)) {
            return passed();
        }
        if (lo != 0 || twoSum(line.since, limit).lo != 0) {
            return inexactStretch(clocks, line, limit, strict, below, horizon, s, lo);
        }
        // At the limit now, the moments around it are known from 1e-12 on (quickMeeting): a clock
        // bound to 0 at the run's start is left to the search at once.
        if (!(m.t > 0 || (atLimitNow && m.meet >= 1e-12 && m.t == 0 && below && !strict)) ||
            now + m.t != m.meet) {
            return QuickStretch::None;
        }
        m.figure = m.t;
        m.atLimit = !(m.t > clocks.tolerance);
        m.slack = unitRateSlack;
        return quickMeeting(now, m, strict, below, horizon, s, atMeeting);
    }
    if (lo != 0) {
        // The limit lies between two doubles, and its low part may be far more than the
        // tolerance of the times (a limit of 1000001.7): the double limit's meeting tells nothing.
        return inexactStretch(clocks, line, limit, strict, below, horizon, s, lo);
    }
    Meeting m;
    switch (ratedMeeting(clocks, line, limit, strict, below, horizon, m)) {
    case MeetingKind::None:
        return QuickStretch::None;
    case MeetingKind::Between:
        return inexactStretch(clocks, line, limit, strict, below, horizon, s, lo);
    case MeetingKind::Passed:
        return passed();
    case MeetingKind::Ahead:
        break;
    }
    return quickMeeting(now, m, strict, below, horizon, s, atMeeting);
}

// The stretch of the bound `c`, for the bounds most steps read, at any moment:
// - on one clock that reads the limit exactly at a moment `meet` a double names, later than now
//   and reached by a delay from now (or now itself, where `atLimitNow` asks it: see
//   quickClockBound), where the moments around the meeting are known
//   (knownLastWithin, knownLastBefore): the test around that moment follows from them alone. A
//   non-strict upper bound holds up to the last moment within the tolerance past the meeting, a
//   strict one up to the last moment before it; a lower bound fails up to the last moment before
//   the meeting (a strict one up to the last within it), and holds for ever where now is past it.
//   A clock set to 0 at rate 1 is read inline; one on another line (a start other than 0, a rate
//   other than 1) through ratedMeeting;
// - on one clock that has passed its limit by far more than any rounding: an upper bound never
//   holds again, a lower bound holds for ever;
// - on the difference of two clocks set to 0 at rate 1, which stands still: as it holds now, for
//   ever.
// *atMeeting (where given) is set where the stretch of a non-strict bound ends or starts at the
// moment a double names at which it meets its limit (see FirstStretch::atMeeting), left alone
// otherwise. None, with `s` untouched, for any other bound: the stretch is then searched
// (DelayWindow::constraintStretch). The bound is x_i - x_j < v (strict) or <= v, with any limit v:
// a constraint of the zone (quickStretch) or one with a floating-point limit.
[[gnu::always_inline]] inline QuickStretch quickBound(const ClockValuation& clocks, uint32_t i, uint32_t j,
                                                      bool strict, double v, double horizon, DelayStretch& s,
                                                      bool* atMeeting = nullptr, double lo = 0.0,
                                                      bool atLimitNow = false)
{
    if (i != 0 && j != 0) {
        return lo == 0 ? quickDifference(clocks.lines[i], clocks.lines[j], strict, v, s) : QuickStretch::None;
    }
    if (i == j) {
        return QuickStretch::None;
    }
    // x <= v (x < v) for clock i against the reference clock; x >= -v (x > -v) for the reference
    // clock against clock j; the limit v + lo (see ClockBound).
    return quickClockBound(clocks, clocks.lines[i | j], j == 0, strict, v, horizon, s, atMeeting, lo, atLimitNow);
}

[[gnu::always_inline]] inline QuickStretch quickStretch(const ClockValuation& clocks,
                                                        const dbm::clock_constraint_t& c, double horizon,
                                                        DelayStretch& s, bool* atMeeting = nullptr)
{
    return quickBound(clocks, c.i, c.j, dbm::isStrict(c.bound), static_cast<double>(dbm::boundValue(c.bound)),
                      horizon, s, atMeeting, 0.0, true);
}

// A set of delays: disjoint stretches in increasing order, no two of which meet (x <= 3 and
// x > 3 make one stretch). Its storage is kept between evaluations, so that a warm evaluation
// allocates nothing.
class DelaySet
{
public:
    static constexpr double unbounded = DelayStretch::infinity;

    const std::vector<DelayStretch>& stretches() const { return parts; }
    bool empty() const { return parts.empty(); }
    // Whether the set holds at delay 0.
    bool holdsNow() const { return !parts.empty() && parts.front().contains(0.0); }

    void clear() { parts.clear(); }
    void reserve(size_t n) { parts.reserve(n); }
    // Every delay in [0, horizon].
    void assignAll(double horizon)
    {
        parts.clear();
        parts.push_back(DelayStretch::of(0.0, horizon, false, horizon == DelayStretch::infinity));
    }
    void assign(const DelaySet& other) { parts.assign(other.parts.begin(), other.parts.end()); }
    // The delays of the stretch (none when it is empty).
    void assign(const DelayStretch& s)
    {
        if (s.empty()) {
            parts.clear();
        } else if (parts.size() == 1) {
            parts.front() = s;
        } else {
            parts.clear();
            parts.push_back(s);
        }
    }
    // Keeps the delays that also lie in the stretch.
    void intersect(const DelayStretch& s);
    // The union of the stretches in [first, last), which it orders (the range is reordered). Two
    // closed stretches with no moment between them join: given the moment `now` the delays lead
    // from, the end of one and the start of the next that are neighbouring moments; so do two
    // that meet within their slack.
    void assignUnion(DelayStretch* first, DelayStretch* last, double now = -1.0);

    // Its first stretch, from which a run draws its answers (see FirstStretch).
    FirstStretch first() const { return parts.empty() ? FirstStretch{} : FirstStretch{false, false, parts.front()}; }

    // The set as text, "[0,2] (5,inf)", "{}" when empty (for tests and messages).
    std::string toString() const;

private:
    std::vector<DelayStretch> parts;
};

// The levels of every window being evaluated, innermost last, and the stretches of the unions
// being collected: one process-wide scratch whose storage stays between evaluations.
struct DelayScratch
{
    // Level k is *levels[k]; the sets live at stable addresses.
    std::vector<DelaySet*> levels;
    // Per level: the set is empty because a part of it holds at no delay on its own.
    std::vector<char> hopeless;
    size_t top = 0;
    std::vector<DelayStretch> collected;

    static DelayScratch& get();
    // Makes level k if it is not there yet.
    void reach(size_t k)
    {
        if (k >= levels.size()) {
            grow(k);
        }
    }

private:
    void grow(size_t k);
};

// The evaluation of a formula's delay set. The set of the formula evaluated so far is the
// innermost level; the connectives open levels of their own for their parts (see Expression's
// evaluateIn and addDisjuncts). The levels live on a scratch stack shared by every window, so
// that windows are cheap to make and a warm evaluation allocates nothing; a window made while
// another evaluates stacks above it.
class DelayWindow
{
public:
    DelayWindow();
    DelayWindow(const DelayWindow&) = delete;
    DelayWindow& operator=(const DelayWindow&) = delete;
    virtual ~DelayWindow();

    // Starts over: the set of the formula evaluated so far is every delay in [0, horizon].
    void reset(double horizon = DelayStretch::infinity);
    // Evaluates the formula from a fresh start through `state` (which must lead to this
    // window); whether it holds now. The set it leaves is `delays`.
    bool evaluate(Expression& formula, PublicState* state, double horizon = DelayStretch::infinity);

    // The set at the innermost level: while a formula is evaluated, the delays at which its
    // evaluation reaches the part being evaluated and everything before it holds.
    DelaySet& current() { return *scratch.levels[scratch.top - 1]; }
    // The set of the formula evaluated last (the outermost level).
    const DelaySet& delays() const { return *scratch.levels[base]; }

    // The answers a run draws from the set (see the functions of the same names below).
    bool hit() const { return delays().first().hit(); }
    double holdsUntil() const { return delays().first().holdsUntil(); }
    double firstHolds() const { return delays().first().firstHolds(); }
    double nextChange() const { return delays().first().nextChange(); }

    // The set is empty because some part of it holds at no delay by itself (a constraint that
    // waiting never satisfies, a condition on data that fails; for a union, every part), not
    // only because its parts hold at different delays.
    bool hopeless() const;
    // Marks the current set so.
    void markHopeless();
    // Some part of the formula evaluated last was left open (a value it could not read yet) or
    // changes while time passes in ways no set follows (clock values read as numbers): a run
    // tests such a formula on the state where a delay ends instead of relying on the set there.
    bool isInexact() const { return inexact; }
    void markInexact()
    {
        inexact = true;
        atMeetings = false;
    }
    // Every stretch the formula evaluated last narrowed the set by starts (for a lower bound) or
    // ends (for an upper one) at the delay that leads to where its bound meets its limit, a
    // moment a double names, and no union joined parts of it: the sides of its set lie at such
    // meetings or at the horizon. False where that is not known.
    bool narrowedAtMeetings() const { return atMeetings; }
    void setNarrowedAtMeetings(bool at) { atMeetings = at; }
    bool currentHopeless() const;

    // Levels of the connectives: a new innermost level, a copy of the current set; and back to
    // the level count `depth` gave (never below the window's own level).
    DelaySet& push();
    size_t depth() const { return scratch.top; }
    void popTo(size_t depth) { scratch.top = depth > base + 1 ? depth : base + 1; }

    // Scratch of the unions being collected (see DisjunctUnion), innermost last.
    std::vector<DelayStretch>& collected() { return scratch.collected; }

    // Whether a clock constraint applied to `state` narrows this window exactly as
    // constraintStretch computes it (the state is the window's own), so that a union may take the
    // constraint's stretch without evaluating it in a level of its own.
    bool narrowsDirectly(const PublicState* state) const { return state != nullptr && state == direct; }
    // The delays at which the constraint holds, one stretch, as the state's own test of it
    // (ConcreteState::constrain) says it holds now; false when waiting never makes it hold (the
    // constraint is hopeless on its own). Only for a window that narrows directly.
    bool constraintStretch(const dbm::clock_constraint_t& constraint, DelayStretch& stretch) const
    {
        return constraintStretch(directClocks, constraint, stretch);
    }
    // The same, and in `atMeeting` whether the stretch's side lies where its bound meets its
    // limit at a moment a double names (FirstStretch::atMeeting).
    bool constraintStretch(const dbm::clock_constraint_t& constraint, DelayStretch& stretch, bool& atMeeting) const;
    // The same on the clocks of `clocks`, each moving on its line.
    static bool constraintStretch(const ConcreteState* clocks, const dbm::clock_constraint_t& constraint,
                                  DelayStretch& stretch, double horizon = DelayStretch::infinity);
    // The delays at which all the constraints hold, as a window that narrows directly leaves
    // them when they are applied to it from a fresh start (one stretch, or none); false (none)
    // when one of them never holds by waiting (the set is hopeless). `quickTried`: quickStretch
    // has already found nothing for the first constraint. The stretch is at a meeting
    // (FirstStretch::atMeeting) where each constraint's is.
    static bool constraintsStretch(const ConcreteState* clocks, const dbm::clock_constraint_t* constraints,
                                   size_t n, FirstStretch& into, double horizon = DelayStretch::infinity,
                                   bool quickTried = false);
    // The same for a conjunction of bounds with any limits, each found as boundStretch finds it.
    static bool boundsStretch(const ConcreteState* clocks, const ClockBound* bounds, size_t n, FirstStretch& into,
                              double horizon = DelayStretch::infinity);
    // The delays at which the test holds, read from the state it reads now, and in `now` whether
    // it holds now; false when waiting never makes it hold: what a window that narrows through a
    // state finds of it.
    // `atMeeting`, where given, is set as FirstStretch::atMeeting says of the stretch.
    static bool testStretch(const ConstraintTest& test, DelayStretch& s, bool& now, bool* atMeeting = nullptr);
    // The same for x_i - x_j < bound (strict) or <= bound, a bound with any limit, found as the
    // stretch of a constraint is (constraintStretch): without a search where the moment it changes
    // is known.
    // `lo`: the limit is bound + lo (see ClockBound).
    static bool boundStretch(const ConcreteState* clocks, uint32_t i, uint32_t j, bool strict, double bound,
                             DelayStretch& s, double lo = 0.0);
    // The delays at which the test holds, for a sum that reads `reading` now and moves at `slope`:
    // reading + slope * t <= c (< c when strict) as the test reads it, given whether it holds now;
    // false when waiting never makes it hold. The ends are the first and the last moment at which
    // the test holds, found from the estimate reading and slope give (see DelayStretch). A start
    // far beyond the horizon, which no caller reads more closely than that, is left as estimated.
    static bool stretchOf(ExactSum reading, double slope, bool strict, double c, bool now, DelayStretch& s,
                          const ConstraintTest& test, double horizon = DelayStretch::infinity);
    // A wait at least this long moves every clock below 2^43 that it reads; a shorter one may
    // move none, and is then no wait.
    static constexpr double settledWait = 1e-3;
    // The slack of a non-strict end of a constraint on a sum that moves at that slope.
    static float slackOf(double slope);

protected:
    // Narrows the current set by each constraint in turn (empties it, marked hopeless, at one
    // that waiting never makes hold) until it is empty; whether they all hold now. Only for a
    // window that narrows directly.
    bool constrainDirectly(const dbm::clock_constraint_t* constraints, size_t n);
    // Makes clock constraints applied to `state`, the window's own, narrow it as
    // constraintStretch computes them: on the clocks of `clocks`, each moving on its line.
    void narrowDirectly(const PublicState* state, const ConcreteState* clocks)
    {
        direct = state;
        directClocks = clocks;
    }

private:
    DelayScratch& scratch;
    size_t base;
    bool inexact = false;
    bool atMeetings = true;
    // The state whose constraints narrow the window directly and its clocks; none by default.
    const PublicState* direct = nullptr;
    const ConcreteState* directClocks = nullptr;
};

// The union of the parts of a disjunction (the operands of `||`, the instances of an `exists`,
// and so of `!` over a conjunction or a `forall`), evaluated through the window. Each part is
// evaluated where the parts before it leave the answer open: at the delays of the set current
// when the union began, less the stretch from 0 that the parts before it are known to cover.
// finish() orders the parts' stretches once and replaces the current set by their union.
class DisjunctUnion
{
public:
    DisjunctUnion(DelayWindow& window, PublicState* state);
    DisjunctUnion(const DisjunctUnion&) = delete;
    DisjunctUnion& operator=(const DisjunctUnion&) = delete;
    ~DisjunctUnion();

    // Evaluates one part and adds its set.
    void addPart(Expression& part);
    // The same for a part that is the conjunction of the n constraints, which it applies to the
    // state in one call (a clock constraint whose parts are constants): where the window narrows
    // directly, its set is the current one cut by the constraints' stretches, taken without
    // evaluating the part in a level of its own.
    void addConstraints(Expression& part, const dbm::clock_constraint_t* constraints, size_t n);
    // Whether addConstraints takes the part's constraints without evaluating it: the window
    // narrows directly and the part is no condition on data alone.
    bool takesConstraints(const Expression& part) const;
    // addConstraints for a part known to be taken so (n > 0).
    void addTakenConstraints(const dbm::clock_constraint_t* constraints, size_t n);

    // For a part whose constraints are computed as it is read (from members of processes, say),
    // before they are computed: where the part is reached. Nowhere: the union is decided and the
    // part is not read. Now: it is read as the plain evaluation reads it, errors included.
    // Only later: a part that cannot be computed on the present state is added by addOpen.
    enum class Reach { None, Now, Later };
    Reach reach();
    // Adds a part that holds wherever it is reached, as one reached only later whose value cannot
    // be computed yet is taken.
    void addOpen();
    // The parts so far hold wherever a part could still be reached: later ones add nothing and
    // are not read.
    bool decided() const { return done; }
    // Replaces the window's current set by the union; whether it holds now.
    bool finish();

    PublicState* getState() const { return state; }

private:
    // The part of a stretch of the current set that the parts so far do not cover.
    DelayStretch reachedPart(const DelayStretch& s) const;
    // The first stretch of the current set, less what the parts so far cover, that is not empty,
    // and its place in the set; false when there is none.
    bool firstReached(size_t& f, DelayStretch& first) const;
    // addTakenConstraints for a current set of one stretch (an invariant, a guard within its
    // horizon), without walks over other stretches, and for one of several.
    void addConstraintsToOne(const dbm::clock_constraint_t* constraints, size_t n);
    void addConstraintsToMany(const dbm::clock_constraint_t* constraints, size_t n);
    // A part reached from the stretch `from` on holds over `head`, the first stretch of its set.
    void extendCovered(const DelayStretch& from, const DelayStretch& head);

    DelayWindow& window;
    // The set current when the union began (the window's innermost level then, which stays
    // where it is while the parts are evaluated in levels above it), which finish replaces.
    DelaySet& context;
    PublicState* state;
    size_t first;
    // Delays from 0 up to `covered` (included unless coveredOpen) hold by the parts so far;
    // negative: none known.
    double covered = -1.0;
    bool coveredOpen = false;
    bool done = false;
    bool allHopeless = true;
    // Whether the window's stretches met their limits at moments a double names before the union
    // began, and whether those of every part that added delays to it did.
    bool outerAtMeetings;
    bool partsAtMeetings = true;
};

// Evaluates a part of a conjunction through the window: narrows the current set to the delays
// at which the part also holds. A part that the current set reaches at no delay is not read.
int32_t evaluateConjunct(Expression& part, PublicState* state, DelayWindow& window);

