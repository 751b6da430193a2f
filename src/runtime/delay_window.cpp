#include "runtime/delay_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <sstream>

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
// they hold without a gap.
bool joins(const DelayStretch& a, const DelayStretch& b)
{
    return b.start < a.end || (b.start == a.end && !(a.endOpen && b.startOpen)) ||
           (b.startSlack > 0 && b.start - b.startSlack <= a.end) || (a.endSlack > 0 && a.end + a.endSlack >= b.start);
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

void DelaySet::assignUnion(DelayStretch* first, DelayStretch* last)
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
        if (!parts.empty() && joins(parts.back(), *s)) {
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
    std::ostringstream out;
    bool first = true;
    for (const DelayStretch& s : parts) {
        out << (first ? "" : " ") << (s.startOpen ? "(" : "[") << s.start << ",";
        if (s.end == infinity) {
            out << "inf";
        } else {
            out << s.end;
        }
        out << (s.endOpen ? ")" : "]");
        first = false;
    }
    return out.str();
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

// Whether the state's test of a non-strict bound on one clock certainly holds where the clock,
// advanced from `value` by the computed delay, meets the limit c: with both below 8, the
// rounding of the delay and of the value stays below a few units in the last place of 8, well
// within the tolerance of the test, and the pull of whole numbers only moves the clock onto a
// whole limit.
inline bool surelyHolds(double value, double c, bool tolerant, const ConstraintTest& test)
{
    if (!(tolerant && test.count == 2 && std::fabs(value) < 8 && std::fabs(c) < 8)) {
        return false;
    }
    // A limit that is not whole must lie clear of the band in which a clock snaps to a whole
    // number, which would move the clock off it.
    const double fromWhole = std::fabs(c - std::rint(c));
    return fromWhole == 0 || fromWhole > 1e-9;
}

// DelayWindow::stretchOf, inlined into the loops that take every invariant and guard of a run.
[[gnu::always_inline]] inline bool stretchCore(ExactSum reading, double slope, bool strict, double c, bool now,
                                               bool tolerant, DelayStretch& s, const ConstraintTest* test,
                                               double horizon)
{
    s = DelayStretch{0.0, infinity, false, true, 0.0, infinity, 0.0f, 0.0f};
    // How far the reading lies below the limit, taken from the reading itself: its value alone
    // may lie further off than a delay's rounding at large magnitudes.
    const double below = (c - reading.hi) - reading.lo;
    const double value = reading.hi + reading.lo;
    if (slope > 0) {
        // Holds from now until the value reaches the limit, or never again.
        if (!now) {
            return false;
        }
        const double t = below / slope;
        if (!(t > 0) || (tolerant && !strict && below <= ConcreteState::tolerance)) {
            s.end = 0.0;  // at the limit now: no delay may pass
            s.endOpen = false;
            s.last = 0.0;
            return true;
        }
        s.end = t;
        s.endOpen = strict;
        if (strict) {
            s.last = t - DelayStretch::margin;
        } else {
            s.last = t;
            s.endSlack = DelayWindow::slackOf(slope);
        }
        // A closed end where the state's test holds, far enough that waiting moves the clocks,
        // stays as it is.
        if (test != nullptr && (strict || t < DelayWindow::settledWait || !(surelyHolds(value, c, tolerant, *test) || test->holdsAfter(t)))) {
            DelayWindow::settleOn(s, *test);
        }
    } else if (slope < 0) {
        // Holds from the moment the value comes down to the limit on.
        if (now) {
            return true;
        }
        const double t = below / slope;
        if (t > 0) {
            s.start = t;
            s.startOpen = strict;
        } else {
            s.startOpen = true;  // false at the limit itself, true just after it
        }
        if (s.startOpen) {
            s.first = s.start + DelayStretch::margin;
        } else {
            s.first = s.start;
            s.startSlack = DelayWindow::slackOf(slope);
        }
        // Settling moves a start by no more than the rounding of its estimate.
        const bool beyond = s.start > horizon && s.start - horizon > s.start * 0x1p-40;
        if (test != nullptr && !beyond &&
            (s.startOpen || !(surelyHolds(value, c, tolerant, *test) || test->holdsAfter(s.start)))) {
            DelayWindow::settleOn(s, *test);
        }
    } else {
        return now;
    }
    return true;
}

// DelayWindow::constraintStretch, inlined as stretchCore is.
[[gnu::always_inline]] inline bool oneConstraint(const ConcreteState* clocks, const dbm::clock_constraint_t& c,
                                                 DelayStretch& s, double horizon)
{
    if (clocks == nullptr) {
        throw Bug("A delay window that narrows through its state has no stretches of its own");
    }
    // The state's own test of the constraint alone.
    const double bound = static_cast<double>(dbm::boundValue(c.bound));
    const ClockSum d = clocks->difference(c.i, c.j);
    const bool strict = dbm::isStrict(c.bound);
    const bool now = meetsClockBound(d.value, strict, bound, d.tolerance);
    const uint32_t sides[2] = {c.i, c.j};
    const ConstraintTest test{&clocks->getClocks(), sides, 1, 2, strict, bound};
    return stretchCore(d.value, d.slope, strict, bound, now, c.i == 0 || c.j == 0, s, &test, horizon);
}

}  // namespace

bool DelayWindow::constraintStretch(const ConcreteState* clocks, const dbm::clock_constraint_t& c,
                                    DelayStretch& s, double horizon)
{
    return oneConstraint(clocks, c, s, horizon);
}

bool DelayWindow::constraintsStretch(const ConcreteState* clocks, const dbm::clock_constraint_t* constraints,
                                     size_t n, FirstStretch& into, double horizon)
{
    DelayStretch& all = into.stretch;
    into.empty = true;
    if (!oneConstraint(clocks, constraints[0], all, horizon)) {
        return false;
    }
    for (size_t k = 1; k < n && !all.empty(); ++k) {
        DelayStretch s;
        if (!oneConstraint(clocks, constraints[k], s, horizon)) {
            return false;
        }
        all = cut(all, s);
    }
    into.empty = all.empty();
    return true;
}

// Every invariant and guard of a random run's processes comes here at every step: the stretches
// and the intersections are inlined into it.
[[gnu::flatten]] bool DelayWindow::constrainDirectly(const dbm::clock_constraint_t* constraints, size_t n)
{
    bool all = true;
    for (size_t k = 0; k < n && !current().empty(); ++k) {
        DelayStretch s;
        if (!constraintStretch(constraints[k], s)) {
            current().clear();
            markHopeless();
            all = false;
            continue;
        }
        // Holds now: the stretch begins at 0, closed (see stretchOf).
        all = s.start == 0.0 && !s.startOpen && all;
        current().intersect(s);
    }
    return all && !current().empty();
}

bool DelayWindow::stretchOf(ExactSum reading, double slope, bool strict, double c, bool now, bool tolerant,
                            DelayStretch& s, const ConstraintTest* test, double horizon)
{
    return stretchCore(reading, slope, strict, c, now, tolerant, s, test, horizon);
}

float DelayWindow::slackOf(double slope)
{
    // Half the delay over which the state's tolerance of a non-strict bound accepts it.
    return static_cast<float>(0.5 * ConcreteState::tolerance / std::fabs(slope));
}

namespace {

// The doubles from 0 up are ordered as their bit patterns: a search steps through them so.
uint64_t bitsOf(double d)
{
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

double fromBits(uint64_t b)
{
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// Where a test that changes once between two delays changes: given that it says `at` at `from`
// and the opposite at `to` (from < to, both finite and not negative), the last delay from `from`
// at which it still says `at`. One delay at a time near `from`, then in growing steps, then
// halving the stretch left, so that a change next to the estimate costs a test or two.
template <typename Says>
double lastSaying(double from, double to, bool at, Says says)
{
    uint64_t low = bitsOf(from);
    uint64_t high = bitsOf(to);
    uint64_t step = 1;
    while (low + step < high && says(fromBits(low + step)) == at) {
        low += step;
        step *= 2;
    }
    if (low + step < high) {
        high = low + step;
    }
    while (high - low > 1) {
        const uint64_t middle = low + (high - low) / 2;
        (says(fromBits(middle)) == at ? low : high) = middle;
    }
    return fromBits(low);
}

// The same searched from the other side: given that it says `at` at `to` and the opposite at
// `from` (from < to), the first delay up to `to` at which it says `at`.
template <typename Says>
double firstSaying(double from, double to, bool at, Says says)
{
    uint64_t low = bitsOf(from);
    uint64_t high = bitsOf(to);
    uint64_t step = 1;
    while (high - step > low && says(fromBits(high - step)) == at) {
        high -= step;
        step *= 2;
    }
    if (high - step > low) {
        low = high - step;
    }
    while (high - low > 1) {
        const uint64_t middle = low + (high - low) / 2;
        (says(fromBits(middle)) == at ? high : low) = middle;
    }
    return fromBits(high);
}

// A delay past `from` at which the test says `at`, for a test that comes to say it for ever as
// the delay grows; `from` itself when none is found among the finite doubles.
template <typename Says>
double someLaterSaying(double from, bool at, Says says)
{
    double step = std::max(std::fabs(from), 1.0) * 0x1p-52;
    for (int k = 0; k < 1100; ++k) {
        const double later = from + step;
        if (!(later < infinity)) {
            break;
        }
        if (later > from && says(later) == at) {
            return later;
        }
        step *= 2;
    }
    return from;
}

}  // namespace

void DelayWindow::settleOn(DelayStretch& s, const ConstraintTest& test)
{
    auto holds = [&test](double d) { return test.holdsAfter(d); };
    // A delay past `from` at which the test holds, and the first such.
    auto firstHoldingAfter = [&](double from) {
        const double later = someLaterSaying(from, true, holds);
        return later > from ? firstSaying(from, later, true, holds) : from;
    };
    if (s.start > 0 || s.startOpen) {
        // Does not hold now; holds from its start on (just after it when it is open).
        if (!s.startOpen) {
            if (!holds(s.start)) {
                s.start = firstHoldingAfter(s.start);
            }
            s.first = s.start;
            return;
        }
        if (s.start > 0 && holds(s.start)) {
            s.start = lastSaying(0.0, s.start, false, holds);
            s.first = s.start + DelayStretch::margin;
        }
        if (!holds(s.first)) {
            s.first = firstHoldingAfter(s.first);
        }
        return;
    }
    if (s.end == infinity || s.end <= 0) {
        return;
    }
    // Holds now and up to its end.
    if (!s.endOpen) {
        if (!holds(s.end)) {
            s.end = lastSaying(0.0, s.end, true, holds);
        }
        s.last = s.end;
    } else {
        if (holds(s.end)) {
            const double later = someLaterSaying(s.end, false, holds);
            if (later > s.end) {
                s.end = firstSaying(s.end, later, false, holds);
            }
            s.last = s.end - DelayStretch::margin;
        }
        if (!(s.last > 0)) {
            s.last = 0.0;
        } else if (!holds(s.last)) {
            s.last = lastSaying(0.0, s.last, true, holds);
        }
    }
    // A wait that moves no clock the test reads is no wait: the run is at the limit now. Only a
    // short wait can be one.
    if (s.last > 0 && s.last < settledWait && test.sumAfter(s.last).value == test.sumAfter(0.0).value) {
        s.last = 0.0;
    }
}

void DelayWindow::reset(double h)
{
    inexact = false;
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
    try {
        evaluateConjunct(part, state, window);
    } catch (...) {
        window.popTo(outer);
        throw;
    }
    const DelaySet& got = window.current();
    allHopeless = allHopeless && window.currentHopeless();
    if (!got.empty()) {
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
    for (size_t k = 0; k < n && !q.empty(); ++k) {
        DelayStretch s;
        if (!window.constraintStretch(constraints[k], s)) {
            return;  // holds at no delay on its own: the other parts decide whether the union does
        }
        q = cut(q, s);
    }
    allHopeless = false;
    if (!q.empty()) {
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
    std::vector<DelayStretch>& all = window.collected();
    context.assignUnion(all.data() + first, all.data() + all.size());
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
