#include "runtime/delay_window.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <deque>
#include <memory>

#include "runtime/concrete_state.h"
#include "runtime/exceptions.h"
#include "runtime/expression.h"

namespace {

constexpr double infinity = DelayStretch::infinity;

// Room made up front, so that the lists seldom grow once evaluations run: a level, the
// stretches of the unions being collected.
constexpr size_t levelRoom = 16;
constexpr size_t collectedRoom = 256;

// The later of two starts, with its openness, figure and slack (equal starts: open if either is;
// the later figure and the smaller slack of two alike). The slack of the later start reaches
// no further back than the earlier start's own.
inline void laterStart(DelayStretch& into, const DelayStretch& other)
{
    if (other.start > into.start || (other.start == into.start && other.startOpen && !into.startOpen)) {
        const double room = other.start - into.start + into.startSlack;
        into.start = other.start;
        into.startOpen = other.startOpen;
        into.first = other.first;
        into.startSlack = static_cast<float>(std::min<double>(other.startSlack, room));
    } else if (other.start == into.start && other.startOpen == into.startOpen) {
        into.first = std::max(into.first, other.first);
        into.startSlack = std::min(into.startSlack, other.startSlack);
    } else {
        into.startSlack =
            static_cast<float>(std::min<double>(into.startSlack, into.start - other.start + other.startSlack));
    }
}

// The earlier of two ends, the same way.
inline void earlierEnd(DelayStretch& into, const DelayStretch& other)
{
    if (other.end < into.end || (other.end == into.end && other.endOpen && !into.endOpen)) {
        const double room = into.end - other.end + into.endSlack;
        into.end = other.end;
        into.endOpen = other.endOpen;
        into.last = other.last;
        into.endSlack = static_cast<float>(std::min<double>(other.endSlack, room));
    } else if (other.end == into.end && other.endOpen == into.endOpen) {
        into.last = std::min(into.last, other.last);
        into.endSlack = std::min(into.endSlack, other.endSlack);
    } else {
        into.endSlack = static_cast<float>(std::min<double>(into.endSlack, other.end - into.end + other.endSlack));
    }
}

// The stretch a cut to the delays of b as well.
DelayStretch cut(DelayStretch a, const DelayStretch& b)
{
    laterStart(a, b);
    earlierEnd(a, b);
    return a;
}

// Orders stretches by their start, a closed start before an open one at the same delay.
bool startsBefore(const DelayStretch& a, const DelayStretch& b)
{
    return a.start < b.start || (a.start == b.start && !a.startOpen && b.startOpen);
}

// The delays at which the constraints all hold, each cut by the window in turn while `meets`
// says they still hold somewhere the part is reached (the state reads no further constraint once
// the set is empty); whether one of those read never holds.
template <typename Meets>
bool cutByConstraints(const DelayWindow& window, const dbm::clock_constraint_t* constraints, size_t n, Meets meets,
                      DelayStretch& holds)
{
    bool hopeless = !window.constraintStretch(constraints[0], holds);
    for (size_t k = 1; k < n && !hopeless && meets(holds); ++k) {
        DelayStretch s;
        hopeless = !window.constraintStretch(constraints[k], s);
        holds = cut(holds, s);
    }
    return hopeless;
}

// The stretch b, which starts no earlier than a, starts within a or right where a ends: together
// they hold without a gap. A closed end and a closed start leave none where no delay lies between
// them, nor one that leads to a moment (from `now`, when it is known) between theirs; and two
// parts whose sums meet their limits within the tolerance of sums that stand still join, where
// the numbers of the model leave a gap of rounding between them (0.5 + 7 * 0.05 against 7 * 0.1).
bool joins(const DelayStretch& a, const DelayStretch& b, double now)
{
    if (b.start < a.end || (b.start == a.end && !(a.endOpen && b.startOpen))) {
        return true;
    }
    if ((b.startSlack > 0 && b.start - b.startSlack <= a.end) || (a.endSlack > 0 && a.end + a.endSlack >= b.start)) {
        return true;
    }
    if (a.endOpen || b.startOpen || !(a.end < DelayStretch::infinity)) {
        return false;
    }
    if (b.start <= stepUp(a.end)) {
        return true;
    }
    // A delay past a's end leads to the moment after the one its end leads to, or later.
    return now >= 0 && now + b.start <= stepUp(now + a.end);
}

}  // namespace

DelayStretch cutStretch(const DelayStretch& a, const DelayStretch& b)
{
    return cut(a, b);
}

// ---- DelaySet -----------------------------------------------------------------------------------

void DelaySet::intersect(const DelayStretch& s)
{
    size_t kept = 0;
    for (const DelayStretch& p : parts) {
        DelayStretch q = p;
        laterStart(q, s);
        earlierEnd(q, s);
        if (!q.empty()) {
            parts[kept++] = q;
        }
    }
    parts.resize(kept);
}

void DelaySet::assignUnion(DelayStretch* first, DelayStretch* last, double now)
{
    parts.clear();
    // The parts of a union often come in the order of their stretches or in the reverse order
    // (processes spawned one after the other): such a range is put in order in one pass. Where
    // stretches start alike, their order does not change the union.
    if (!std::is_sorted(first, last, startsBefore)) {
        auto descending = [](const DelayStretch& a, const DelayStretch& b) { return startsBefore(b, a); };
        if (std::is_sorted(first, last, descending)) {
            std::reverse(first, last);
        } else {
            std::sort(first, last, startsBefore);
        }
    }
    for (DelayStretch* s = first; s != last; ++s) {
        if (s->empty()) {
            continue;
        }
        if (!parts.empty() && joins(parts.back(), *s, now)) {
            DelayStretch& back = parts.back();
            if (s->end > back.end || (s->end == back.end && !s->endOpen && back.endOpen)) {
                back.end = s->end;
                back.endOpen = s->endOpen;
                back.last = s->last;
                back.endSlack = s->endSlack;
            } else if (s->end == back.end && s->endOpen == back.endOpen) {
                back.last = std::max(back.last, s->last);
                back.endSlack = std::max(back.endSlack, s->endSlack);
            }
            continue;
        }
        parts.push_back(*s);
    }
}

std::string DelaySet::toString() const
{
    if (parts.empty()) {
        return "{}";
    }
    // Each end as the shortest text that reads back to it: an end a moment past a limit shows as
    // such ("2.0000000000000004").
    auto number = [](double d) {
        char text[32];
        const auto [end, error] = std::to_chars(text, text + sizeof text, d);
        return error == std::errc() ? std::string(text, end) : std::string("?");
    };
    std::string out;
    for (const DelayStretch& s : parts) {
        out += out.empty() ? "" : " ";
        out += s.startOpen ? "(" : "[";
        out += number(s.start) + ",";
        out += s.end == infinity ? std::string("inf") : number(s.end);
        out += s.endOpen ? ")" : "]";
    }
    return out;
}

// ---- DelayScratch -------------------------------------------------------------------------------

DelayScratch& DelayScratch::get()
{
    static DelayScratch s = [] {
        DelayScratch made;
        made.collected.reserve(collectedRoom);
        return made;
    }();
    return s;
}

void DelayScratch::grow(size_t k)
{
    // The sets are never freed: the scratch lives as long as the process.
    static std::deque<DelaySet> store;
    while (levels.size() <= k) {
        store.emplace_back().reserve(levelRoom);
        levels.push_back(&store.back());
        hopeless.push_back(0);
    }
}

// ---- DelayWindow --------------------------------------------------------------------------------

DelayWindow::DelayWindow() : scratch(DelayScratch::get()), base(scratch.top)
{
    scratch.reach(base);
    scratch.levels[base]->assignAll(infinity);
    scratch.hopeless[base] = 0;
    scratch.top = base + 1;
}

DelayWindow::~DelayWindow()
{
    scratch.top = base;
}

namespace {

// The doubles from 0 up are ordered as their bit patterns: a search steps through them so.
const uint64_t infinityBits = std::bit_cast<uint64_t>(infinity);

// Where a test that changes once as time passes changes: `at` is what it says at the moment
// `now`, and it says the opposite from some later moment on for ever (at the latest at an
// infinite one). Returns the last moment at which it still says `at`, searched from the moment
// `estimate`, at which it says `atEstimate`: one moment at a time near it, then in growing steps,
// then halving the stretch left, so that a change next to the estimate costs a test or two. The
// doubles from 0 up are ordered as their bit patterns.
template <typename Says>
double lastSaying(double now, double estimate, bool atEstimate, bool at, Says says)
{
    const uint64_t from = std::bit_cast<uint64_t>(now);
    const uint64_t e = std::min(std::bit_cast<uint64_t>(estimate), infinityBits);
    uint64_t low;
    uint64_t high;
    if (e == from || atEstimate == at) {
        low = e;
        uint64_t step = 1;
        for (;;) {
            high = low + step < infinityBits ? low + step : infinityBits;
            if (high == low || says(std::bit_cast<double>(high)) != at) {
                break;
            }
            low = high;
            step *= 2;
        }
        if (high == low) {
            return std::bit_cast<double>(low);
        }
    } else {
        high = e;
        uint64_t step = 1;
        for (;;) {
            low = high - from > step ? high - step : from;
            if (low == from || says(std::bit_cast<double>(low)) == at) {
                break;
            }
            high = low;
            step *= 2;
        }
    }
    while (high - low > 1) {
        const uint64_t middle = low + (high - low) / 2;
        (says(std::bit_cast<double>(middle)) == at ? low : high) = middle;
    }
    return std::bit_cast<double>(low);
}

// The moment that a delay estimated as t (negative, infinite or not a number: none) leads to,
// no earlier than now.
double estimatedMoment(double now, double t)
{
    if (t > 0) {
        return now + t;
    }
    return t <= 0 ? now : infinity;
}

// The last figure of a strict end: 1e-9 before where the bound is crossed (estimated delay t),
// within [0, end].
double strictLast(double t, double end)
{
    const double before = t - DelayStretch::margin;
    return before > 0 ? std::min(end, before) : 0.0;
}

// The first figure of a strict start: 1e-9 past where the bound is crossed, and no earlier than
// the start.
double strictFirst(double t, double start)
{
    const double after = t + DelayStretch::margin;
    return after > start && after < infinity ? after : start;
}

// How far the clock on the line reads below `limit` at the moment `now`, as a search reads it
// (stretchCore).
[[gnu::always_inline]] inline double distanceBelow(const ClockLine& line, double now, double limit)
{
    const ExactSum reading = exactReading(line, now);
    return (limit - reading.hi) - reading.lo;
}

// The last moment within the time tolerance of the moment `meet` at which a sum of clocks meets a
// limit (m - meet <= timeTolerance(m)), and the last further than that before it (m - meet <
// -timeTolerance(m)): a non-strict upper bound holds up to the first, a strict one up to the
// second, whatever the rate. Where they do not follow from `meet` alone (knownLastWithin,
// knownLastBefore), the moments near `meet` are stepped through.
double lastWithin(double meet)
{
    double m;
    if (knownLastWithin(meet, m)) {
        return m;
    }
    m = meet + timeTolerance(meet);
    while (m - meet > timeTolerance(m)) {
        m = stepDown(m);
    }
    while (stepUp(m) - meet <= timeTolerance(stepUp(m))) {
        m = stepUp(m);
    }
    return m;
}

double lastBefore(double meet)
{
    double m;
    if (knownLastBefore(meet, m)) {
        return m;
    }
    m = meet - timeTolerance(meet);
    while (!(m - meet < -timeTolerance(m))) {
        m = stepDown(m);
    }
    while (stepUp(m) - meet < -timeTolerance(stepUp(m))) {
        m = stepUp(m);
    }
    return m;
}

// The moment nearest to where the sum the test reads meets c, from an estimate of it: the sum moves
// at one rate, so its distance from c is least there, and the estimate lies a few moments off at
// most (a quotient and a sum rounded).
template <typename Test>
double nearestMeeting(const Test& test, double estimate, double c)
{
    if (!(estimate < infinity)) {
        return estimate;
    }
    const auto off = [&](double m) {
        const ClockSum sum = test.sumAt(m);
        return std::fabs((sum.value.hi - c) + sum.value.lo);
    };
    double best = estimate;
    double least = off(best);
    for (const bool up : {true, false}) {
        for (int k = 0; k < 64 && least > 0; ++k) {
            const double next = up ? stepUp(best) : stepDown(best);
            const double there = off(next);
            if (!(there < least)) {
                break;
            }
            best = next;
            least = there;
        }
    }
    return best;
}

// `lo`: the limit is c + lo, in the orientation of the test's sum.
bool lineMeeting(const ClockLine& line, bool negated, double now, double estimate, double c, double& hat,
                 double lo = 0.0);

// The moment nearest to where one clock meets the limit of the test, from the clock's line,
// without reading the clock there: what nearestMeeting finds from `estimate` (a moment after
// now), where it finds it within a few moments of the estimate and the meeting does not lie
// halfway between two moments. False, with `hat` untouched, for any other test (a difference, a
// sum of several clocks) or meeting.
bool oneClockMeeting(const ConstraintTest& test, double estimate, double c, double& hat)
{
    if (test.count != 2 || test.plus != 1 || (test.numbers[0] == 0) == (test.numbers[1] == 0)) {
        return false;
    }
    const bool negated = test.numbers[0] == 0;
    return lineMeeting(test.clocks->lines[test.numbers[negated ? 1 : 0]], negated, test.clocks->time, estimate, c, hat,
                       test.lo);
}

bool oneClockMeeting(const OneClockTest& test, double estimate, double c, double& hat)
{
    return lineMeeting(*test.line, test.negated, test.clocks->time, estimate, c, hat, test.lo);
}

// The moment a double names at which a clock on the line (a positive rate, a start that is a
// double) reads `limit` exactly: since + (limit - start) / rate, where each step of that is exact
// (a whole limit from a whole start, a rate that divides the way). False where there is none.
[[gnu::always_inline]] inline bool doubleMeeting(const ClockLine& line, double limit, double& meet)
{
    const double rate = line.rate;
    const ExactSum ahead = twoSum(limit, -line.start.hi);
    if (!(rate > 0) || line.start.lo != 0 || ahead.lo != 0) {
        return false;
    }
    double span = ahead.hi;
    if (rate != 1) {
        span = ahead.hi / rate;
        // A power of two divides exactly, but for a quotient too small for a double to hold.
        if (!isPowerOfTwo(rate) || !(std::fabs(span) > 0x1p-1000)) {
            const ExactSum back = twoProduct(rate, span);
            if (back.hi != ahead.hi || back.lo != 0) {
                return false;
            }
        }
    }
    const ExactSum at = twoSum(line.since, span);
    meet = at.hi;
    return at.lo == 0 && meet < infinity;
}

bool meetingNear(const ClockLine& line, const ExactSum& meeting, double now, double estimate, double& hat);

bool lineMeeting(const ClockLine& line, bool negated, double now, double estimate, double c, double& hat, double lo)
{
    ExactSum meeting;
    return meetingOf(line, negated ? -c : c, meeting, negated ? -lo : lo) &&
           meetingNear(line, meeting, now, estimate, hat);
}

// lineMeeting for the meeting of the line with its limit.
bool meetingNear(const ClockLine& line, const ExactSum& meeting, double now, double estimate, double& hat)
{
    if (!(estimate > now && estimate < infinity)) {
        return false;
    }
    const double step = unitInLastPlace(meeting.hi);
    if (!(step > 0)) {
        return false;
    }
    const uint64_t from = std::bit_cast<uint64_t>(estimate);
    const uint64_t to = std::bit_cast<uint64_t>(meeting.hi);
    if ((from > to ? from - to : to - from) > 32) {
        return false;
    }
    if (std::fabs(std::fabs(meeting.lo) - 0.5 * step) > step * 0x1p-20) {
        hat = meeting.hi;
        return true;
    }
    // Halfway between two moments, which a clock set to 0 at rate 1, or at a rate that is a power
    // of two, reads exactly as far from the limit: the search stops at the first of them it meets
    // from the estimate.
    const bool exactReadings =
        setToZeroAtRateOne(line) || (line.start.hi == 0 && line.start.lo == 0 && isPowerOfTwo(line.rate));
    if (!exactReadings || std::fabs(meeting.lo) != 0.5 * step) {
        return false;
    }
    const double other = meeting.lo > 0 ? stepUp(meeting.hi) : stepDown(meeting.hi);
    const double low = std::min(meeting.hi, other);
    const double high = std::max(meeting.hi, other);
    hat = estimate <= low ? low : estimate >= high ? high : estimate;
    return true;
}

// Where a search for the last moment within the tolerance past the meeting (`within`), or the
// last further than that before it, starts: that moment as the sum's distance `off` from its limit
// at `hat` (the moment nearest the meeting) and its slope place the meeting, so that the search
// mostly only confirms it. `hat` itself where the moment predicted lies in another binade or next
// to the end of one, where the tolerance changes.
double searchStart(double moment, double hat, double off, double slope, bool within)
{
    const ExactSum meeting = twoSum(hat, -off / slope);
    const double tolerance = timeToleranceAt(slope, hat);
    const ExactSum end = twoSum(meeting.hi, meeting.lo + (within ? tolerance : -tolerance));
    const double start = (within ? end.lo >= 0 : end.lo > 0) ? end.hi : stepDown(end.hi);
    const uint64_t binade = 0x7ff0000000000000ull;
    if (!(start > moment && start < infinity) ||
        (std::bit_cast<uint64_t>(start) & binade) != (std::bit_cast<uint64_t>(hat) & binade) || endsBinade(start) ||
        endsBinade(hat)) {
        return hat;
    }
    return start;
}

// DelayWindow::stretchOf, inlined into the loops that take every invariant and guard of a run.
// The ends are the first and the last delay after which the test holds: the test holds up to a
// moment or from a moment on, the moment a delay leads to grows with the delay, and the delays
// that lead to a moment are found from it.
template <typename Test>
[[gnu::always_inline]] inline bool stretchCore(ExactSum reading, double slope, bool strict, double c, bool now,
                                               DelayStretch& s, const Test& test, double horizon,
                                               bool* atMeeting = nullptr)
{
    s = DelayStretch{0.0, infinity, false, true, 0.0, infinity, 0.0f, 0.0f};
    // A strict bound, and a sum that stands still, name no moment at which they meet a limit (no
    // transition reads one as met: see runtime/met_limits.h); a non-strict bound names the moment
    // it meets its limit where that is a double the stretch leads to.
    if (atMeeting != nullptr) {
        *atMeeting = strict || slope == 0;
    }
    if (slope == 0) {
        return now;  // keeps its value while time passes
    }
    const double moment = test.clocks->time;
    // How far the reading lies below the limit, taken from the reading itself: its value alone
    // may lie further off than a delay's rounding at large magnitudes.
    const double below = (c - reading.hi) - reading.lo;
    const double t = below / slope;
    if (slope < 0 && !now && beyondHorizon(t, horizon)) {
        // A start far beyond the horizon is read no more closely than that.
        s.start = t;
        s.first = t;
        return true;
    }
    if (slope > 0 ? !now : now) {
        // Holds from now until the sum passes the limit, or never again; or holds from now on,
        // meeting no limit again where it passed it long ago.
        if (atMeeting != nullptr && now) {
            *atMeeting = *atMeeting || passedLongAgo(t, moment);
        }
        return now;
    }
    auto holds = [&test](double m) { return test.holdsAt(m); };
    // Where the sum meets the limit exactly at the estimated moment, the moments around it are
    // known without a search (see lastWithin). That needs readings exact to well within a step:
    // a sum of large clocks read over a step of tiny moments is searched.
    const double estimate = estimatedMoment(moment, t);
    double hat;
    if (!oneClockMeeting(test, estimate, c, hat)) {
        hat = nearestMeeting(test, estimate, c);
    }
    double beyond = 1.0;
    bool atHat = false;
    // Where a search for the end of the stretch starts, and what the test says there.
    double from = hat;
    bool atFrom = false;
    if (hat < infinity) {
        const ClockSum sum = test.sumAt(hat);
        beyond = (sum.value.hi - c) + sum.value.lo;
        atHat = meetsClockBound(sum.value, strict, c, sum.tolerance);
        atFrom = atHat;
        if (beyond == 0 && !(sum.scale * 0x1p-100 < std::fabs(slope) * unitInLastPlace(hat) * 0.25)) {
            beyond = 1.0;
        } else if (beyond != 0) {
            // The last moment at which the test holds (slope > 0), or fails (slope < 0).
            from = searchStart(moment, hat, beyond, slope, (slope > 0) != strict);
            atFrom = from == hat ? atHat : holds(from);
        }
    }
    // The moments around the meeting follow from it at the time tolerance of a sum that is not steep.
    const bool exact = beyond == 0 && hat > moment && std::fabs(slope) <= steepSlope;
    if (slope > 0) {
        // Holds up to the last moment at which the test holds.
        double last;
        if (exact) {
            last = strict ? lastBefore(hat) : lastWithin(hat);
        } else {
            last = lastSaying(moment, from, atFrom, true, holds);
        }
        if (!(last < infinity)) {
            return true;  // holds at every moment a double can name
        }
        s.end = delayUpTo(moment, last);
        s.endOpen = false;
        if (strict) {
            s.last = strictLast(t, s.end);
        } else {
            // A run bound by it waits up to the moment nearest to where the sum meets the limit.
            s.last = hat > moment ? std::min(s.end, delayUpTo(moment, hat)) : 0.0;
            s.endSlack = DelayWindow::slackOf(slope);
        }
        // A wait that moves no clock the test reads is no wait; a sum within the tolerance below
        // its limit is at it, and must leave now.
        if (last == moment || (!strict && below <= boundTolerance(slope, moment)) ||
            (s.last < DelayWindow::settledWait && test.sumAt(moment + s.last).value == test.sumAt(moment).value)) {
            s.last = 0.0;
        }
        if (atMeeting != nullptr && !strict) {
            // The wait ends where the sum meets the limit exactly, at a moment a double names.
            *atMeeting = exact && moment + s.last == hat;
        }
    } else {
        // Holds from the first moment after the last one at which the test fails.
        double lastFailing;
        if (exact) {
            lastFailing = strict ? lastWithin(hat) : lastBefore(hat);
        } else {
            lastFailing = lastSaying(moment, from, atFrom, false, holds);
        }
        if (!(lastFailing < infinity)) {
            return false;  // at no moment a double can name
        }
        s.start = delayPast(moment, lastFailing);
        if (!(s.start < infinity)) {
            return false;
        }
        if (strict) {
            s.first = strictFirst(t, s.start);
        } else {
            // Met at the moment nearest to where the sum meets the limit.
            s.first = hat < infinity ? std::max(s.start, delayReaching(moment, hat)) : s.start;
            s.startSlack = DelayWindow::slackOf(slope);
        }
        if (atMeeting != nullptr && !strict) {
            *atMeeting = exact && moment + s.first == hat;
        }
    }
    return true;
}

// The stretch of a bound on one clock that moves at a positive rate from a start that is a double,
// where the clock meets the limit at a moment a double names (x := 0 at a moment, a whole limit,
// a rate that divides the way to it): the test around that moment follows from it alone, as
// stretchCore finds it where the sum meets its limit exactly, without a search for the meeting.
// False (nothing set) for any other constraint. Where the constraint holds at no delay, `s` is
// left empty (its end before its start).
[[gnu::always_inline]] inline bool exactCrossing(const ClockValuation& clocks, const ClockLine& line, bool below,
                                                 bool strict, double bound, DelayStretch& s, double horizon)
{
    // x <= bound (x < bound) for the clock on `line` against the reference clock where `below`;
    // x >= -bound (x > -bound) otherwise.
    const double rate = line.rate;
    const double limit = below ? bound : -bound;
    // The clock reads the limit exactly at the moment `meet`, where a run bound by it acts. The
    // moments around a meeting of a steep clock are searched (see steepSlope).
    double meet;
    if (!(std::fabs(rate) <= steepSlope) || !doubleMeeting(line, limit, meet) || !(meet > 0)) {
        return false;
    }
    const double now = clocks.time;
    double t = meet - now;
    // Within the time tolerance of the meeting, a non-strict bound holds from either side and a
    // strict one from neither.
    bool atLimit = !(t > clocks.tolerance);
    float slack = unitRateSlack;
    if (rate != 1) {
        // At another rate the delay to the meeting and the distance to the limit are read from
        // the clock's reading, as a search reads them (stretchCore); a sum read at a tiny step of
        // a large reading is searched.
        if (readsCoarsely(std::fabs(limit), rate, meet)) {
            return false;
        }
        const double distance = distanceBelow(line, now, limit);
        t = distance / rate;
        atLimit = distance <= boundTolerance(rate, now);
        slack = DelayWindow::slackOf(rate);
    }
    s = DelayStretch{0.0, infinity, false, true, 0.0, infinity, 0.0f, 0.0f};
    if (below) {
        const double last = strict ? lastBefore(meet) : lastWithin(meet);
        if (now > last) {
            s.end = -1.0;  // never again
            return true;
        }
        s.end = delayUpTo(now, last);
        s.endOpen = false;
        if (strict) {
            s.last = strictLast(t, s.end);
        } else {
            s.last = last == meet ? s.end : meet > now ? std::min(s.end, delayUpTo(now, meet)) : 0.0;
            s.endSlack = slack;
        }
        // A wait that does not move the run's time is no wait; a clock at its limit must leave now.
        if ((!strict && atLimit) || now + s.last == now) {
            s.last = 0.0;
        }
        return true;
    }
    const double lastFailing = strict ? lastWithin(meet) : lastBefore(meet);
    if (now > lastFailing) {
        return true;  // holds now and for ever
    }
    if (beyondHorizon(t, horizon)) {
        // A start far beyond the horizon is read no more closely than that.
        s.start = t;
        s.first = t;
        return true;
    }
    s.start = delayPast(now, lastFailing);
    if (strict) {
        s.first = strictFirst(t, s.start);
    } else {
        s.first = stepUp(lastFailing) == meet ? s.start : std::max(s.start, delayReaching(now, meet));
        s.startSlack = slack;
    }
    return true;
}

// What inexactStretch finds of a bound on a line whatever the run's moment: where the clock meets
// the limit, the last moment within the tolerance past it (or further than it before it), and
// whether the clock's readings there confirm that moment. A step reads every bound of every
// process again, where only the lines of the processes that acted changed: the last finding for
// each line and limit is kept, keyed by every figure it is computed from.
struct MeetingFinding
{
    ClockLine line;
    double limit;
    double lo;
    bool strict;
    bool below;
    bool filled = false;
    // Found: the meeting lies where the tolerance is the same around it (see inexactStretch).
    bool found;
    bool confirmed;
    // The meeting lies well away from the middle of two moments: the moment a run takes for it is
    // its double (see meetingNear).
    bool namedMoment;
    ExactSum meeting;
    double last;
};

[[gnu::always_inline]] inline bool sameBits(double a, double b)
{
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// Works out the finding for a bound on a line into f: the meeting, and where there is one, the
// last moment within the tolerance (settleFinding).
MeetingFinding& fillFinding(MeetingFinding& f, const ClockValuation& clocks, const ClockLine& line, double limit,
                                  bool strict, bool below, double lo);
void settleFinding(MeetingFinding& f, const ClockValuation& clocks);

// Systems of more clocks than this (the reference clock included) keep their findings.
constexpr uint64_t keptFindingsFrom = 4;

MeetingFinding& findMeeting(const ClockValuation& clocks, const ClockLine& line, double limit, bool strict,
                                  bool below, double lo)
{
    // Direct-mapped: a bound whose line changed replaces what was kept for it, mostly. Made on
    // first use, so that a run that keeps no findings (and every thread but those of runs) takes
    // no room for them.
    static thread_local std::unique_ptr<MeetingFinding[]> kept;
    constexpr int keptBits = 11;  // 2,048 findings
    if (kept == nullptr) [[unlikely]] {
        kept = std::make_unique<MeetingFinding[]>(size_t{1} << keptBits);
    }
    MeetingFinding* const findings = kept.get();
    uint64_t key = (std::bit_cast<uint64_t>(limit) + (below ? 1 : 0) + (strict ? 2 : 0)) * 0x9E3779B97F4A7C15ull;
    key = (key ^ (key >> 32) ^ std::bit_cast<uint64_t>(line.since)) * 0xC2B2AE3D27D4EB4Full;
    key = (key ^ (key >> 29) ^ std::bit_cast<uint64_t>(line.start.hi)) * 0x165667B19E3779F9ull;
    MeetingFinding& f = findings[(key ^ (key >> 31)) >> (64 - keptBits)];
    if (f.filled && sameBits(f.limit, limit) && sameBits(f.line.since, line.since) &&
        sameBits(f.line.start.hi, line.start.hi) && sameBits(f.line.start.lo, line.start.lo) &&
        sameBits(f.line.rate, line.rate) && sameBits(f.lo, lo) && f.strict == strict && f.below == below) {
        return f;
    }
    return fillFinding(f, clocks, line, limit, strict, below, lo);
}

MeetingFinding& fillFinding(MeetingFinding& f, const ClockValuation& clocks, const ClockLine& line, double limit,
                                  bool strict, bool below, double lo)
{
    f.line = line;
    f.limit = limit;
    f.lo = lo;
    f.strict = strict;
    f.below = below;
    f.filled = true;
    f.confirmed = false;
    f.last = 0.0;
    // The clock meets the limit at `meeting`: below 126, where the tolerance is 1e-14 at every
    // moment, or from 128 on, where it is half a step of the moment, the same at the moments
    // around the meeting but next to the end of a binade.
    f.found = meetingOf(line, limit, f.meeting, below ? lo : -lo) &&
              (f.meeting.hi < 126 || (f.meeting.hi >= 0x1p7 && f.meeting.hi < 0x1p1000));
    if (f.found) {
        const double step = unitInLastPlace(f.meeting.hi);
        f.namedMoment = step > 0 && std::fabs(std::fabs(f.meeting.lo) - 0.5 * step) > step * 0x1p-20;
        settleFinding(f, clocks);
    }
    return f;
}

// The last moment at which a bound on a clock that meets its limit at `meeting` holds (an upper
// bound), or still fails (a lower bound).
[[gnu::always_inline]] inline double lastWithin(const ExactSum& meeting, bool below, bool strict)
{
    // At rate 1 from 0 the distance v = m - meeting of the clock past its limit is read rounded
    // once: a bound holds at m where the rounded v is at most the tolerance T (`within`: a
    // non-strict upper bound, or a strict lower bound failing), or less than -T (a strict upper
    // bound, or a non-strict lower bound failing). So the last such moment is the last below
    // meeting + T + step(T) / 2, or below meeting - T - step(T) / 2, at it where the rounding of
    // that tie keeps it. At other rates and from other starts the reading rounds a little more,
    // far less than a step of the moment.
    const bool within = below != strict;
    return meeting.hi < 126 ? lastWithinTolerance(meeting, within, clockTolerance)
                            : lastWithinTolerance(meeting, within, 0.5 * unitInLastPlace(meeting.hi));
}

void settleFinding(MeetingFinding& f, const ClockValuation& clocks)
{
    // The reading confirms it, or the moments are searched.
    if (readingsAgree(f.meeting, f.below, f.strict, f.line, f.limit, f.last)) {
        f.confirmed = true;
        return;
    }
    f.last = lastWithin(f.meeting, f.below, f.strict);
    const OneClockTest test{&clocks, &f.line, !f.below, f.strict, f.below ? f.limit : -f.limit, f.lo};
    f.confirmed = test.holdsAt(f.last) == f.below && test.holdsAt(stepUp(f.last)) != f.below;
}

} // namespace

namespace {

// inexactStretch with the findings kept from step to step, or worked out where they are needed.
// `unitRate`: the line is at rate 1 (and the findings are worked out), where the readings of a
// bound mostly must confirm the last moment within its tolerance (readingsAgree).
template <bool kept, bool unitRate = false>
[[gnu::always_inline]] inline QuickStretch inexactStretchOf(const ClockValuation& clocks, const ClockLine& line,
                                                            double limit, bool strict, bool below, double horizon,
                                                            DelayStretch& s, double lo)
{
    ExactSum meeting;
    const MeetingFinding* found = nullptr;
    if constexpr (kept) {
        found = &findMeeting(clocks, line, limit, strict, below, lo);
        if (!found->found) {
            return QuickStretch::None;
        }
        meeting = found->meeting;
        if (below && !strict && found->confirmed && found->namedMoment) {
            // Most bounds a step reads are met well after the moment the run stands at: there the
            // clock's reading holds the bound, the delay it estimates leads to the meeting's
            // double, and the bound is no tie, as the reading would tell, but for an error far
            // below that distance (less than 2^-90 of the figures the reading and the meeting
            // add, in time).
            const double now = clocks.time;
            const double gap = (meeting.hi - now) + meeting.lo;
            const double error =
                0x1p-90 * ((std::fabs(line.start.hi) + std::fabs(limit)) / line.rate + std::fabs(line.since) + now);
            if (gap > 0x1p-30 * std::max(now, 1.0) + 2 * error && error <= 4 * unitInLastPlace(meeting.hi)) {
                const double last = found->last;
                s = DelayStretch{0.0, delayUpTo(now, last), false, false, 0.0, 0.0, 0.0f,
                                 line.rate == 1 ? unitRateSlack : DelayWindow::slackOf(line.rate)};
                s.last = std::min(s.end, delayUpTo(now, meeting.hi));
                if (last == now || (s.last < DelayWindow::settledWait && now + s.last == now)) {
                    s.last = 0.0;
                }
                return QuickStretch::Found;
            }
        }
    } else {
        // The clock meets the limit at `meeting`: below 126, where the tolerance is 1e-14 at
        // every moment, or from 128 on, where it is half a step of the moment, the same at the
        // moments around the meeting but next to the end of a binade.
        if (!meetingOf(line, limit, meeting, below ? lo : -lo) ||
            !(meeting.hi < 126 || (meeting.hi >= 0x1p7 && meeting.hi < 0x1p1000))) {
            return QuickStretch::None;
        }
    }
    const double now = clocks.time;
    const double c = below ? limit : -limit;
    const double slope = below ? line.rate : -line.rate;
    const OneClockTest test{&clocks, &line, !below, strict, c, lo};
    const ClockSum d = test.sumAt(now);
    const bool holds = meetsClockBound(d.value, strict, c, d.tolerance);
    // As stretchCore finds it, up to the last moment at which the test holds (an upper bound) or
    // fails (a lower bound).
    const double ahead = (c - d.value.hi) - d.value.lo;
    const double t = unitRate ? (below ? ahead : -ahead) : ahead / slope;
    s = DelayStretch{0.0, infinity, false, true, 0.0, infinity, 0.0f, 0.0f};
    if (!below && !holds && t > horizon && t - horizon > t * 0x1p-40) {
        s.start = t;
        s.first = t;
        return QuickStretch::Found;
    }
    if (below ? !holds : holds) {
        return holds ? QuickStretch::Found : QuickStretch::Never;
    }
    // A bound met at the moment the run stands at, or within a rounding of it (limits closer than
    // a step of the moment, tied there): the meeting is read from the next moment on.
    const double estimate = t > 0 || !(t <= 0) ? estimatedMoment(now, t) : std::max(meeting.hi, stepUp(now));
    double hat;
    if (!meetingNear(line, meeting, now, estimate, hat)) {
        return QuickStretch::None;
    }
    // The last moment within the tolerance, confirmed by the reading, or the moments are searched.
    double last;
    if constexpr (kept) {
        last = found->last;
        if (!(last >= now) || !found->confirmed) {
            return QuickStretch::None;
        }
    } else if (unitRate && readingsAgree(meeting, below, strict, line, limit, last)) {
        if (!(last >= now)) {
            return QuickStretch::None;
        }
    } else {
        last = lastWithin(meeting, below, strict);
        if (!(last >= now) || test.holdsAt(last) != below || test.holdsAt(stepUp(last)) == below) {
            return QuickStretch::None;
        }
    }
    const float slack = unitRate || line.rate == 1 ? unitRateSlack : DelayWindow::slackOf(slope);
    if (below) {
        s.end = delayUpTo(now, last);
        s.endOpen = false;
        if (strict) {
            s.last = strictLast(t, s.end);
        } else {
            s.last = hat > now ? std::min(s.end, delayUpTo(now, hat)) : 0.0;
            s.endSlack = slack;
        }
        // A wait that moves no clock is no wait (the clock reads another value at every moment).
        if (last == now || (!strict && ahead <= boundTolerance(slope, now)) ||
            (s.last < DelayWindow::settledWait && now + s.last == now)) {
            s.last = 0.0;
        }
        return QuickStretch::Found;
    }
    s.start = delayPast(now, last);
    if (!(s.start < infinity)) {
        return QuickStretch::Never;
    }
    if (strict) {
        s.first = strictFirst(t, s.start);
    } else {
        s.first = std::max(s.start, delayReaching(now, hat));
        s.startSlack = slack;
    }
    return QuickStretch::Found;
}

}  // namespace

QuickStretch inexactStretch(const ClockValuation& clocks, const ClockLine& line, double limit, bool strict, bool below,
                            double horizon, DelayStretch& s, double lo)
{
    if (!(std::fabs(line.rate) <= steepSlope)) {
        return QuickStretch::None;
    }
    // A step starts new lines for the processes that acted: where the system has a few clocks,
    // most of its lines are new at every step, and a finding is worked out without being kept (at
    // rate 1 mostly without reading the clock: readingsAgree), but for a line started at a moment
    // no double names (or from a value), which each step reads several times.
    if (line.start.hi != 0 || line.start.lo != 0 || clocks.count > keptFindingsFrom) {
        return inexactStretchOf<true>(clocks, line, limit, strict, below, horizon, s, lo);
    }
    return line.rate == 1 ? inexactStretchOf<false, true>(clocks, line, limit, strict, below, horizon, s, lo)
                          : inexactStretchOf<false>(clocks, line, limit, strict, below, horizon, s, lo);
}

namespace {

// How far the reading of a clock on `line` lies below `limit` at the moment `now`, in plain doubles,
// and a bound on how far that is off: it tells most clocks from those that passed their limit long
// ago without the exact reading.
struct RoughDistance
{
    double value;
    double margin;
};

[[gnu::always_inline]] inline RoughDistance roughDistance(const ClockLine& line, double now, double limit)
{
    const double moved = line.rate * (now - line.since);
    return {(limit - line.start.hi) - moved,
            (std::fabs(limit) + std::fabs(line.start.hi) + std::fabs(moved)) * 0x1p-48 + std::fabs(line.start.lo)};
}

}  // namespace

MeetingKind ratedMeeting(const ClockValuation& clocks, const ClockLine& line, double limit, bool strict, bool below,
                         double horizon, Meeting& m)
{
    const double rate = line.rate;
    if (!(rate > 0) || !(rate <= steepSlope)) [[unlikely]] {
        // A steep clock (see steepSlope) holds a bound within half a step of the moment at its
        // slope where that is more than steepSlope * 1e-14, as every clock does from 128 on: there
        // the moments around a meeting are those of any other clock. Elsewhere they are searched.
        if (!(rate > 0) || !(clocks.time >= 0x1p7)) {
            return MeetingKind::None;
        }
    }
    const double now = clocks.time;
    // How far the clock's reading lies below the limit, and the delay that takes it there (as a
    // search reads them: stretchCore), read where they may decide anything.
    double distance = 0.0;
    auto read = [&]() {
        distance = distanceBelow(line, now, limit);
        m.figure = distance / rate;
    };
    if (line.start.lo != 0) {
        // A line started at a moment no double names (or read against a limit its double only
        // rounds) meets no limit at a moment a double names that its start tells, but one it
        // passed long ago it passed; one still before it meets it between two moments.
        const RoughDistance rough = roughDistance(line, now, limit);
        // How far past its limit a clock that passed it long ago reads (passedLongAgo).
        const double longAgo = rate * (now * 0x1p-40 + 1e-12);
        if (rough.value - rough.margin >= -0.5 * longAgo) {
            return MeetingKind::Between;
        }
        if (rough.value + rough.margin < -2 * longAgo) {
            return MeetingKind::Passed;
        }
        read();
        return passedLongAgo(m.figure, now) ? MeetingKind::Passed : MeetingKind::None;
    }
    if (!doubleMeeting(line, limit, m.meet)) {
        // A clock still below its limit has not passed it.
        if (const RoughDistance rough = roughDistance(line, now, limit); rough.value - rough.margin >= 0) {
            return MeetingKind::Between;
        }
        read();
        return passedLongAgo(m.figure, now) ? MeetingKind::Passed : MeetingKind::Between;
    }
    m.t = m.meet - now;
    if (passedLongAgo(m.t, now)) {
        return MeetingKind::Passed;
    }
    if (!(m.t > 0) || now + m.t != m.meet) {
        return MeetingKind::None;
    }
    m.figure = m.t;
    if (rate == 1) {
        m.atLimit = !(m.t > clocks.tolerance);
        m.slack = unitRateSlack;
        return MeetingKind::Ahead;
    }
    // A sum read at a tiny step of a large reading is searched (see stretchCore).
    if (readsCoarsely(std::fabs(limit), rate, m.meet)) {
        return MeetingKind::None;
    }
    m.slack = static_cast<float>(0.5 * clockTolerance / rate);
    // The figures of strict bounds, a start that may lie beyond the horizon and a clock that may
    // be within the tolerance of its limit are read; elsewhere the delay to the meeting decides as
    // they would.
    const bool nearLimit = below && !strict && !(m.t > 2 * clocks.tolerance);
    const bool nearHorizon = !below && !(m.t < horizon * (1 - 0x1p-20));
    if (strict || nearLimit || nearHorizon) {
        read();
    }
    m.atLimit = nearLimit && distance <= boundToleranceNow(clocks, rate);
    return MeetingKind::Ahead;
}

namespace {

// DelayWindow::constraintStretch, inlined as stretchCore is. The limit is bound + lo (see
// ClockBound): a limit whose double only rounds it is read exactly.
[[gnu::always_inline]] inline bool oneBound(const ConcreteState* clocks, const dbm::clock_constraint_t& c, bool strict,
                                            double bound, DelayStretch& s, double horizon, bool quick,
                                            bool* atMeeting = nullptr, double lo = 0.0)
{
    if (clocks == nullptr) {
        throw Bug("A delay window that narrows through its state has no stretches of its own");
    }
    const ClockValuation& valuation = clocks->getClocks();
    if (quick) {
        const QuickStretch found = quickBound(valuation, c.i, c.j, strict, bound, horizon, s, atMeeting, lo);
        if (found == QuickStretch::Found) {
            return true;
        }
        if (found == QuickStretch::Never) {
            // Left as a search that finds no stretch leaves it.
            s = DelayStretch{0.0, infinity, false, true, 0.0, infinity, 0.0f, 0.0f};
            return false;
        }
    }
    if ((c.i == 0) != (c.j == 0)) {
        const ClockLine& line = valuation.lines[c.i | c.j];
        if (lo == 0 && exactCrossing(valuation, line, c.j == 0, strict, bound, s, horizon)) {
            return s.end >= s.start;
        }
        // The state's own test of the constraint alone: one clock read off its line inline.
        const OneClockTest test{&valuation, &line, c.i == 0, strict, bound, lo};
        const ClockSum d = test.sumAt(valuation.time);
        const bool now = meetsClockBound(d.value, strict, bound, d.tolerance);
        return stretchCore(d.value, d.slope, strict, bound, now, s, test, horizon);
    }
    // A difference, read as any sum.
    const uint32_t sides[2] = {c.i, c.j};
    const ConstraintTest test{&valuation, sides, 1, 2, strict, bound, lo};
    const ClockSum d = lo == 0 ? clocks->difference(c.i, c.j) : test.sumAt(valuation.time);
    const bool now = meetsClockBound(d.value, strict, bound, d.tolerance);
    return stretchCore(d.value, d.slope, strict, bound, now, s, test, horizon);
}

[[gnu::always_inline]] inline bool oneConstraint(const ConcreteState* clocks, const dbm::clock_constraint_t& c,
                                                 DelayStretch& s, double horizon, bool quick = true,
                                                 bool* atMeeting = nullptr)
{
    return oneBound(clocks, c, dbm::isStrict(c.bound), static_cast<double>(dbm::boundValue(c.bound)), s, horizon,
                    quick, atMeeting);
}

}  // namespace

bool DelayWindow::boundStretch(const ConcreteState* clocks, uint32_t i, uint32_t j, bool strict, double bound,
                               DelayStretch& s, double lo)
{
    return oneBound(clocks, dbm::clock_constraint_t{i, j, 0}, strict, bound, s, infinity, true, nullptr, lo);
}

bool DelayWindow::testStretch(const ConstraintTest& test, DelayStretch& s, bool& now, bool* atMeeting)
{
    const ClockSum sum = test.sumAt(test.clocks->time);
    now = meetsClockBound(sum.value, test.strict, test.bound, sum.tolerance);
    return stretchCore(sum.value, sum.slope, test.strict, test.bound, now, s, test, infinity, atMeeting);
}

bool DelayWindow::constraintStretch(const dbm::clock_constraint_t& constraint, DelayStretch& stretch,
                                    bool& atMeeting) const
{
    atMeeting = false;
    return oneConstraint(directClocks, constraint, stretch, infinity, true, &atMeeting);
}

bool DelayWindow::constraintStretch(const ConcreteState* clocks, const dbm::clock_constraint_t& c,
                                    DelayStretch& s, double horizon)
{
    return oneConstraint(clocks, c, s, horizon);
}

namespace {

// The stretch of a part of a conjunction, and whether its side lies where its bound meets its
// limit at a moment a double names (see FirstStretch::atMeeting).
[[gnu::always_inline]] inline bool partStretch(const ConcreteState* clocks, const dbm::clock_constraint_t& c,
                                               DelayStretch& s, double horizon, bool quick, bool& meets)
{
    return oneConstraint(clocks, c, s, horizon, quick, &meets);
}

[[gnu::always_inline]] inline bool partStretch(const ConcreteState* clocks, const ClockBound& b, DelayStretch& s,
                                               double horizon, bool quick, bool& meets)
{
    return oneBound(clocks, dbm::clock_constraint_t{b.i, b.j, 0}, b.strict, b.value, s, horizon, quick, &meets, b.lo);
}

// DelayWindow::constraintsStretch and boundsStretch: the stretch of the first part, cut by each
// later one while it is not empty. Its sides lie at exact moments where every part's do: a part
// that gives neither of them seldom meets no limit at a double where the others do.
template <typename Part>
[[gnu::always_inline]] inline bool conjunctionStretch(const ConcreteState* clocks, const Part* parts, size_t n,
                                                      FirstStretch& into, double horizon, bool quickTried)
{
    DelayStretch& all = into.stretch;
    into.empty = true;
    into.atMeeting = false;
    bool meets = false;
    if (!partStretch(clocks, parts[0], all, horizon, !quickTried, meets)) {
        return false;
    }
    for (size_t k = 1; k < n && !all.empty(); ++k) {
        DelayStretch s;
        bool one = false;
        if (!partStretch(clocks, parts[k], s, horizon, true, one)) {
            return false;
        }
        meets = meets && one;
        all = cut(all, s);
    }
    into.empty = all.empty();
    into.atMeeting = meets;
    return true;
}

}  // namespace

bool DelayWindow::constraintsStretch(const ConcreteState* clocks, const dbm::clock_constraint_t* constraints,
                                     size_t n, FirstStretch& into, double horizon, bool quickTried)
{
    return conjunctionStretch(clocks, constraints, n, into, horizon, quickTried);
}

bool DelayWindow::boundsStretch(const ConcreteState* clocks, const ClockBound* bounds, size_t n, FirstStretch& into,
                                double horizon)
{
    if (n == 0) {
        // The constant true: every delay.
        into = FirstStretch{false, false, DelayStretch{0.0, infinity, false, true, 0.0, infinity, 0.0f, 0.0f}};
        return true;
    }
    return conjunctionStretch(clocks, bounds, n, into, horizon, false);
}

// Every invariant and guard of a random run's processes comes here at every step: the stretches
// and the intersections are inlined into it.
[[gnu::flatten]] bool DelayWindow::constrainDirectly(const dbm::clock_constraint_t* constraints, size_t n)
{
    bool all = true;
    for (size_t k = 0; k < n && !current().empty(); ++k) {
        DelayStretch s;
        bool meets = false;
        if (!constraintStretch(constraints[k], s, meets)) {
            current().clear();
            markHopeless();
            all = false;
            continue;
        }
        atMeetings = atMeetings && meets;
        // Holds now: the stretch begins at 0, closed (see stretchOf).
        all = s.start == 0.0 && !s.startOpen && all;
        current().intersect(s);
    }
    return all && !current().empty();
}

float DelayWindow::slackOf(double slope)
{
    // Half the delay over which a sum at that slope moves by the tolerance of sums that stand
    // still.
    return static_cast<float>(0.5 * clockTolerance / std::fabs(slope));
}

bool DelayWindow::stretchOf(ExactSum reading, double slope, bool strict, double c, bool now, DelayStretch& s,
                            const ConstraintTest& test, double horizon)
{
    return stretchCore(reading, slope, strict, c, now, s, test, horizon);
}

void DelayWindow::reset(double h)
{
    inexact = false;
    atMeetings = true;
    scratch.top = base + 1;
    scratch.levels[base]->assignAll(h);
    scratch.hopeless[base] = 0;
}

bool DelayWindow::evaluate(Expression& formula, PublicState* state, double h)
{
    reset(h);
    evaluateConjunct(formula, state, *this);
    return delays().holdsNow();
}

DelaySet& DelayWindow::push()
{
    scratch.reach(scratch.top);
    DelaySet& inner = *scratch.levels[scratch.top];
    inner.assign(*scratch.levels[scratch.top - 1]);
    scratch.hopeless[scratch.top] = 0;
    ++scratch.top;
    return inner;
}

void DelayWindow::markHopeless()
{
    scratch.hopeless[scratch.top - 1] = 1;
}

bool DelayWindow::currentHopeless() const
{
    return scratch.hopeless[scratch.top - 1] != 0;
}

bool DelayWindow::hopeless() const
{
    return scratch.hopeless[base] != 0;
}

double FirstStretch::nextChange() const
{
    if (empty) {
        return -1.0;
    }
    if (!holdsNow()) {
        const double start = firstHolds();
        return start > 0 ? start : -1.0;
    }
    const DelayStretch& s = stretch;
    if (s.end == infinity) {
        return -1.0;
    }
    if (!s.endOpen) {
        // Holds up to its end and no longer: it changes just after it, which is just after now
        // for a set that holds at this instant only.
        return s.end > 0 ? s.end : DelayStretch::margin;
    }
    // Fails at its end: met a little before it, within the stretch however short it is.
    return s.last > 0 ? s.last : s.end / 2;
}

// ---- DisjunctUnion ------------------------------------------------------------------------------

DisjunctUnion::DisjunctUnion(DelayWindow& window, PublicState* state)
    : window(window), context(window.current()), state(state), first(window.collected().size())
{
    outerAtMeetings = window.narrowedAtMeetings();
    done = context.empty();
}

DisjunctUnion::~DisjunctUnion()
{
    window.collected().resize(first);
}

void DisjunctUnion::addPart(Expression& part)
{
    if (done) {
        return;
    }
    const size_t outer = window.depth();
    DelaySet& reach = window.push();
    if (covered >= 0) {
        reach.intersect(DelayStretch::of(covered, infinity, !coveredOpen, true));
    }
    if (reach.empty()) {
        window.popTo(outer);
        done = true;
        return;
    }
    const DelayStretch from = reach.stretches().front();
    window.setNarrowedAtMeetings(true);
    try {
        evaluateConjunct(part, state, window);
    } catch (...) {
        window.popTo(outer);
        throw;
    }
    const DelaySet& got = window.current();
    allHopeless = allHopeless && window.currentHopeless();
    if (!got.empty()) {
        partsAtMeetings = partsAtMeetings && window.narrowedAtMeetings();
        extendCovered(from, got.stretches().front());
        std::vector<DelayStretch>& all = window.collected();
        all.insert(all.end(), got.stretches().begin(), got.stretches().end());
    }
    window.popTo(outer);
}

bool DisjunctUnion::takesConstraints(const Expression& part) const
{
    return !part.trivial && window.narrowsDirectly(state);
}

DelayStretch DisjunctUnion::reachedPart(const DelayStretch& s) const
{
    return covered >= 0 ? cut(s, DelayStretch::of(covered, infinity, !coveredOpen, true)) : s;
}

bool DisjunctUnion::firstReached(size_t& f, DelayStretch& first) const
{
    const std::vector<DelayStretch>& stretches = context.stretches();
    for (size_t p = 0; p < stretches.size(); ++p) {
        const DelayStretch q = reachedPart(stretches[p]);
        if (!q.empty()) {
            f = p;
            first = q;
            return true;
        }
    }
    return false;
}

DisjunctUnion::Reach DisjunctUnion::reach()
{
    if (done) {
        return Reach::None;
    }
    size_t f;
    DelayStretch first;
    if (!firstReached(f, first)) {
        done = true;
        return Reach::None;
    }
    return first.contains(0.0) ? Reach::Now : Reach::Later;
}

void DisjunctUnion::addOpen()
{
    size_t f;
    DelayStretch first;
    if (done || !firstReached(f, first)) {
        done = true;
        return;
    }
    // As an evaluation in a level of its own leaves it: the part holds wherever it is reached.
    allHopeless = false;
    window.markInexact();
    partsAtMeetings = false;
    const std::vector<DelayStretch>& stretches = context.stretches();
    std::vector<DelayStretch>& all = window.collected();
    all.push_back(first);
    for (size_t p = f + 1; p < stretches.size(); ++p) {
        const DelayStretch q = reachedPart(stretches[p]);
        if (!q.empty()) {
            all.push_back(q);
        }
    }
    extendCovered(first, first);
}

void DisjunctUnion::addConstraints(Expression& part, const dbm::clock_constraint_t* constraints, size_t n)
{
    if (n == 0 || !takesConstraints(part)) {
        addPart(part);
        return;
    }
    addTakenConstraints(constraints, n);
}

void DisjunctUnion::addTakenConstraints(const dbm::clock_constraint_t* constraints, size_t n)
{
    if (done) {
        return;
    }
    // The same set as addPart leaves, without a level of its own: the part is reached at the
    // current set less what the parts before it cover, and the state narrows that by each
    // constraint in turn until it is empty.
    if (context.stretches().size() == 1) {
        addConstraintsToOne(constraints, n);
    } else {
        addConstraintsToMany(constraints, n);
    }
}

// A union over the live processes of a quantifier calls this once per process at every step of a
// random run: the stretches, cuts and the push are inlined into it.
[[gnu::flatten]] void DisjunctUnion::addConstraintsToOne(const dbm::clock_constraint_t* constraints, size_t n)
{
    const DelayStretch first = reachedPart(context.stretches().front());
    if (first.empty()) {
        done = true;
        return;
    }
    DelayStretch q = first;
    bool meet = true;
    for (size_t k = 0; k < n && !q.empty(); ++k) {
        DelayStretch s{};
        bool one = false;
        if (!window.constraintStretch(constraints[k], s, one)) {
            return;  // holds at no delay on its own: the other parts decide whether the union does
        }
        meet = meet && one;
        q = cut(q, s);
    }
    allHopeless = false;
    if (!q.empty()) {
        partsAtMeetings = partsAtMeetings && meet;
        window.collected().push_back(q);
        extendCovered(first, q);
    }
}

void DisjunctUnion::addConstraintsToMany(const dbm::clock_constraint_t* constraints, size_t n)
{
    // Intersections of stretches do not depend on their order, so the constraints' stretches are
    // cut together first, then with each stretch of the set the part is reached at.
    const std::vector<DelayStretch>& stretches = context.stretches();
    size_t f;
    DelayStretch first;
    if (!firstReached(f, first)) {
        done = true;
        return;
    }
    auto meets = [&](const DelayStretch& holds) {
        bool some = !cut(first, holds).empty();
        for (size_t p = f + 1; p < stretches.size() && !some; ++p) {
            some = !cut(reachedPart(stretches[p]), holds).empty();
        }
        return some;
    };
    DelayStretch holds;
    const bool hopeless = cutByConstraints(window, constraints, n, meets, holds);
    allHopeless = allHopeless && hopeless;
    // The sides of the constraints' stretches are not followed to their bounds here.
    partsAtMeetings = false;
    if (!hopeless) {
        std::vector<DelayStretch>& all = window.collected();
        const size_t before = all.size();
        for (size_t p = f; p < stretches.size(); ++p) {
            const DelayStretch q = cut(p == f ? first : reachedPart(stretches[p]), holds);
            if (!q.empty()) {
                all.push_back(q);
            }
        }
        if (all.size() > before) {
            extendCovered(first, all[before]);
        }
    }
}

void DisjunctUnion::extendCovered(const DelayStretch& from, const DelayStretch& head)
{
    if (head.start == from.start && head.startOpen == from.startOpen) {
        // Every delay the union could reach up to the end of this stretch now holds: decided
        // once that reaches past the current set.
        covered = head.end;
        coveredOpen = head.endOpen;
        const DelayStretch& last = context.stretches().back();
        done = covered > last.end || (covered == last.end && (!coveredOpen || last.endOpen));
    }
}

bool DisjunctUnion::finish()
{
    window.setNarrowedAtMeetings(outerAtMeetings && partsAtMeetings);
    std::vector<DelayStretch>& all = window.collected();
    ConcreteState* concrete = state != nullptr ? state->getConcreteState() : nullptr;
    context.assignUnion(all.data() + first, all.data() + all.size(), concrete != nullptr ? concrete->now() : -1.0);
    all.resize(first);
    if (context.empty() && allHopeless) {
        window.markHopeless();
    }
    return context.holdsNow();
}

// ---- Parts --------------------------------------------------------------------------------------

int32_t evaluateConjunct(Expression& part, PublicState* state, DelayWindow& window)
{
    if (window.current().empty()) {
        return 0;
    }
    return part.evaluateIn(state, window);
}
