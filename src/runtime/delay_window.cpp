#include "runtime/delay_window.h"

#include <algorithm>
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

// The later of two starts, with its openness (equal starts: open if either is).
void laterStart(DelayStretch& into, double start, bool open)
{
    if (start > into.start || (start == into.start && open)) {
        into.start = start;
        into.startOpen = open;
    }
}

// The earlier of two ends, with its openness (equal ends: open if either is).
void earlierEnd(DelayStretch& into, double end, bool open)
{
    if (end < into.end || (end == into.end && open)) {
        into.end = end;
        into.endOpen = open;
    }
}

// The stretch a cut to the delays of b as well.
DelayStretch cut(DelayStretch a, const DelayStretch& b)
{
    laterStart(a, b.start, b.startOpen);
    earlierEnd(a, b.end, b.endOpen);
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
    return b.start < a.end || (b.start == a.end && !(a.endOpen && b.startOpen));
}

}  // namespace

// ---- DelaySet -----------------------------------------------------------------------------------

void DelaySet::intersect(const DelayStretch& s)
{
    size_t kept = 0;
    for (const DelayStretch& p : parts) {
        DelayStretch q = p;
        laterStart(q, s.start, s.startOpen);
        earlierEnd(q, s.end, s.endOpen);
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
            if (s->end > back.end || (s->end == back.end && !s->endOpen)) {
                back.end = s->end;
                back.endOpen = s->endOpen;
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

bool DelayWindow::constraintStretch(const dbm::clock_constraint_t& c, DelayStretch& s) const
{
    if (directClocks == nullptr) {
        throw Bug("A delay window that narrows through its state has no stretches of its own");
    }
    // The state's own test of the constraint alone.
    const double* values = directClocks->getClocks().values;
    const double d = values[c.i] - values[c.j];
    const double bound = static_cast<double>(dbm::boundValue(c.bound));
    const bool strict = dbm::isStrict(c.bound);
    const bool now = strict ? d < bound : d <= bound + ConcreteState::tolerance;
    return stretchOf(d, rateOf(c.i) - rateOf(c.j), strict, bound, now, c.i == 0 || c.j == 0, s);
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

bool DelayWindow::stretchOf(double value, double slope, bool strict, double c, bool now, bool tolerant,
                            DelayStretch& s)
{
    s = DelayStretch{0.0, infinity, false, true};
    if (slope > 0) {
        // Holds from now until the value reaches the limit, or never again.
        if (!now) {
            return false;
        }
        const double t = (c - value) / slope;
        if (!(t > 0) || (tolerant && !strict && value + ConcreteState::tolerance >= c)) {
            s.end = 0.0;  // at the limit now: no delay may pass
            s.endOpen = false;
        } else {
            s.end = t;
            s.endOpen = strict;
        }
    } else if (slope < 0) {
        // Holds from the moment the value comes down to the limit on.
        if (!now) {
            const double t = (c - value) / slope;
            if (t > 0) {
                s.start = t;
                s.startOpen = strict;
            } else {
                s.startOpen = true;  // false at the limit itself, true just after it
            }
        }
    } else if (!now) {
        return false;
    }
    return true;
}

void DelayWindow::reset(double h)
{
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

bool DelayWindow::hit() const
{
    const DelaySet& r = delays();
    return r.holdsNow() && r.stretches().front().end == 0.0;
}

double DelayWindow::holdsUntil() const
{
    const DelaySet& r = delays();
    if (!r.holdsNow()) {
        return -1.0;
    }
    const DelayStretch& s = r.stretches().front();
    return s.endOpen && s.end != infinity ? s.end - strictMargin : s.end;
}

double DelayWindow::firstHolds() const
{
    const DelaySet& r = delays();
    if (r.empty()) {
        return -1.0;
    }
    const DelayStretch& s = r.stretches().front();
    if (!s.startOpen) {
        return s.start;
    }
    // Just after an open start, and still within the stretch however short it is.
    const double after = s.start + strictMargin;
    return after < s.end ? after : s.start + (s.end - s.start) / 2;
}

double DelayWindow::nextChange() const
{
    const DelaySet& r = delays();
    if (r.empty()) {
        return -1.0;
    }
    if (!r.holdsNow()) {
        const double start = firstHolds();
        return start > 0 ? start : -1.0;
    }
    const DelayStretch& s = r.stretches().front();
    if (s.end == infinity) {
        return -1.0;
    }
    if (!s.endOpen) {
        // Holds up to its end and no longer: it changes just after it, which is just after now
        // for a set that holds at this instant only.
        return s.end > 0 ? s.end : strictMargin;
    }
    // Fails at its end: met a little before it, within the stretch however short it is.
    const double before = s.end - strictMargin;
    return before > 0 ? before : s.end / 2;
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
        reach.intersect(DelayStretch{covered, infinity, !coveredOpen, true});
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
    return covered >= 0 ? cut(s, DelayStretch{covered, infinity, !coveredOpen, true}) : s;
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
