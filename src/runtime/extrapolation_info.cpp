/*
 * Collects, per clock, the largest constants that clock constraints compare it with from below and
 * from above, together with the set of constraints on differences of two clocks. Visiting a
 * location or an edge sends this object through its invariant, guard or update, whose visit
 * callbacks feed the constants in. Bounds only ever grow and differences are only added, so the
 * merges can be repeated until they report no change. One constructor carries the information back
 * over an assignment, from the clocks written to the clocks read.
 */
#include "runtime/extrapolation_info.h"

#include <algorithm>
#include <ostream>

#include "dbm/print.h"
#include "runtime/clock_expression.h"
#include "runtime/edge.h"
#include "runtime/location.h"
#include "support/arith.h"

namespace {
// Stands for a clock that has no entry. Since raise asks for a strictly larger value, a value this
// low never creates one.
constexpr int32_t minusInfiniteBound = -0x3fffffff;
constexpr int32_t infiniteBound = 0x3fffffff;

bool raise(ExtrapolationInfo::BoundMap& map, uint32_t clock, int32_t value)
{
    auto it = map.find(clock);
    const int32_t current = it == map.end() ? minusInfiniteBound : it->second;
    if (value <= current) {
        return false;
    }
    map[clock] = value;
    return true;
}

// Takes 64 bits so that callers can count past or negate a 32-bit limit without overflow; the
// value itself must fit 32 bits again here.
dbm::bound_t encode(int64_t value, bool strict)
{
    return dbm::boundFromValue(static_cast<int32_t>(value), strict ? dbm::STRICT : dbm::WEAK);
}
}  // namespace

// Clock 0 is the reference clock, whose value is 0, so it starts with an entry in both maps.
ExtrapolationInfo::ExtrapolationInfo()
{
    lower[0] = 0;
    upper[0] = 0;
}

// For an update such as x := y, with x written and y read, a bound 5 on x in the source becomes a
// bound 5 on y. Bounds of clocks that are not written are left out, and with nothing read no
// constant is passed on.
ExtrapolationInfo::ExtrapolationInfo(const ExtrapolationInfo& source, const IndexSet& written, const IndexSet& read)
    : ExtrapolationInfo()
{
    if (read.empty()) {
        return;
    }
    for (const auto& [clock, value] : source.lower) {
        if (written.count(clock) != 0) {
            for (uint32_t r : read) {
                setLowerBound(r, value);
            }
        }
    }
    for (const auto& [clock, value] : source.upper) {
        if (written.count(clock) != 0) {
            for (uint32_t r : read) {
                setUpperBound(r, value);
            }
        }
    }
    for (const dbm::clock_constraint_t& c : source.differences) {
        const bool iWritten = written.count(c.i) != 0;
        const bool jWritten = written.count(c.j) != 0;
        // The written side is replaced by each clock read: with x written and y read, z - x < 3
        // gives z - y < 3. A pair of equal clocks is skipped, as it would compare a clock with
        // itself.
        if (jWritten && !iWritten) {
            for (uint32_t r : read) {
                if (r != c.i) {
                    differences.insert({c.i, r, c.bound});
                }
            }
        } else if (iWritten && jWritten) {
            for (uint32_t r1 : read) {
                for (uint32_t r2 : read) {
                    if (r1 != r2) {
                        differences.insert({r1, r2, c.bound});
                    }
                }
            }
        } else if (iWritten) {
            for (uint32_t r : read) {
                if (r != c.j) {
                    differences.insert({r, c.j, c.bound});
                }
            }
        }
    }
}

bool ExtrapolationInfo::setLowerBound(uint32_t clock, int32_t value)
{
    return raise(lower, clock, value);
}

bool ExtrapolationInfo::setUpperBound(uint32_t clock, int32_t value)
{
    return raise(upper, clock, value);
}

bool ExtrapolationInfo::merge(const ExtrapolationInfo& other)
{
    return merge(other, IndexSet());
}

// Returns whether anything grew. The exclusion filters the bounds only.
bool ExtrapolationInfo::merge(const ExtrapolationInfo& other, const IndexSet& excluded)
{
    // Merging with itself adds nothing, and inserting a set's own range into itself is not
    // allowed.
    if (&other == this) {
        return false;
    }
    bool changed = false;
    for (const auto& [clock, value] : other.lower) {
        if (excluded.count(clock) == 0) {
            // The call must run even when changed is already true; a short-circuiting || would
            // drop later bounds.
            changed |= setLowerBound(clock, value);
        }
    }
    for (const auto& [clock, value] : other.upper) {
        if (excluded.count(clock) == 0) {
            changed |= setUpperBound(clock, value);
        }
    }
    // std::includes needs both sets in sorted order, which their iteration gives.
    if (!std::includes(differences.begin(), differences.end(), other.differences.begin(),
                       other.differences.end())) {
        differences.insert(other.differences.begin(), other.differences.end());
        changed = true;
    }
    return changed;
}

// A clock with no entry differs from one entered with 0.
bool ExtrapolationInfo::operator==(const ExtrapolationInfo& other) const
{
    return lower == other.lower && upper == other.upper && differences == other.differences;
}

void ExtrapolationInfo::visitLocation(Location* location)
{
    if (location->getInvariant()) {
        location->getInvariant()->accept(*this);
    }
}

void ExtrapolationInfo::visitEdge(Edge* edge)
{
    if (edge->getClockGuard()) {
        edge->getClockGuard()->accept(*this);
    }
    if (edge->getUpdate()) {
        edge->getUpdate()->accept(*this);
    }
}

void ExtrapolationInfo::addDifference(const dbm::clock_constraint_t& constraint)
{
    differences.insert(constraint);
}

void ExtrapolationInfo::visitSimpleConstraint(SimpleConstraintExpr* expression)
{
    const dbm::clock_constraint_t& c = expression->getConstraint();
    const int32_t v = dbm::boundValue(c.bound);
    if (c.i == 0) {
        // A lower bound on x_j; x_j >= 0 says nothing.
        if (c.bound <= 0) {
            // For x_0 - x_j <= -5, v is -5 and x_j gets the lower bound 5. The encoded bound is
            // tested, not v, because v is 0 for both x_j > 0 and x_j >= 0.
            setLowerBound(c.j, -v);
        }
    } else if (c.j == 0) {
        // Clocks are never negative, so a negative upper limit gives no constant to keep.
        if (v >= 0) {
            setUpperBound(c.i, v);
        }
    } else if (c.i != c.j) {
        // The constant goes to the clock that must be ahead: x_i - x_j <= -3 means x_j >= x_i + 3,
        // so x_j gets 3, while x_i - x_j <= 4 gives 4 to x_i.
        if (v < 0) {
            setLowerBound(c.j, -v);
            setUpperBound(c.j, -v);
        } else if (v > 0) {
            setLowerBound(c.i, v);
            setUpperBound(c.i, v);
        } else {
            setLowerBound(c.i, 0);
            setUpperBound(c.i, 0);
            setLowerBound(c.j, 0);
            setUpperBound(c.j, 0);
        }
        addDifference(c);
    }
}

void ExtrapolationInfo::visitClockExpr(ClockExpr* expression)
{
    for (const Constraint& c : expression->getConstraints()) {
        const IndexSet& a = c.getFirstClocks();
        const IndexSet& b = c.getSecondClocks();
        const int32_t lo = c.getLowestBound();
        const int32_t hi = c.getHighestBound();
        // The extremes are ordered here, but the loops below run from lo to hi and add no
        // difference when lo exceeds hi.
        const int32_t mn = std::min(lo, hi);
        const int32_t mx = std::max(lo, hi);
        const bool strict = c.isStrict();
        if (!a.empty() && !b.empty()) {
            if (mx >= 0) {
                for (uint32_t x : a) {
                    setLowerBound(x, mx);
                    setUpperBound(x, mx);
                }
                for (uint32_t x : a) {
                    for (uint32_t y : b) {
                        if (x != y) {
                            // Each limit in the range gets its own difference: lo 1 and hi 3 add
                            // three per pair. The 64-bit counter can step past the largest 32-bit
                            // hi.
                            for (int64_t w = lo; w <= hi; ++w) {
                                addDifference({x, y, encode(w, strict)});
                            }
                        }
                    }
                }
            }
            if (mn < 1) {
                if (mn < 0 || strict) {
                    for (uint32_t y : b) {
                        setLowerBound(y, base::negWrap(mn));
                        setUpperBound(y, base::negWrap(mn));
                    }
                }
                for (uint32_t x : a) {
                    for (uint32_t y : b) {
                        if (x != y) {
                            for (int64_t w = lo; w <= hi; ++w) {
                                // The negated constraint, seen from the other clock: the opposite
                                // of x - y < -2 is y - x <= 2, hence the flipped sign and
                                // strictness.
                                addDifference({y, x, encode(-w, !strict)});
                            }
                        }
                    }
                }
            }
        } else if (!a.empty()) {
            for (uint32_t x : a) {
                setUpperBound(x, mx);
            }
        } else if (!b.empty()) {
            // With limits from -4 to -2 on 0 - y, the lower bound is 4, the largest y is compared
            // with. A weak limit of 0 only says y >= 0 and is skipped.
            if (mn < 0 || strict) {
                for (uint32_t y : b) {
                    setLowerBound(y, base::negWrap(mn));
                }
            }
        }
    }
}

void ExtrapolationInfo::visitClockSup(ClockSupExpr* expression)
{
    for (uint32_t clock : expression->getClocks()) {
        if (lower.find(clock) == lower.end()) {
            // Entered directly; raise then ignores smaller constants met later, so the bound stays
            // infinite.
            lower[clock] = infiniteBound;
        }
        if (upper.find(clock) == upper.end()) {
            upper[clock] = infiniteBound;
        }
    }
}

// Clock 0 is printed too, so a fresh object shows (0,0) in both bound lists.
std::ostream& operator<<(std::ostream& os, const ExtrapolationInfo& info)
{
    os << "Maximum lower bounds: ";
    for (const auto& [clock, value] : info.getLowerBounds()) {
        os << "(" << clock << "," << value << ") ";
    }
    os << std::endl << "Maximum upper bounds: ";
    for (const auto& [clock, value] : info.getUpperBounds()) {
        os << "(" << clock << "," << value << ") ";
    }
    os << std::endl << "Difference constraints: ";
    for (const dbm::clock_constraint_t& c : info.getDifferenceConstraints()) {
        dbm::printConstraint(os, c);
        os << " ";
    }
    return os << std::endl;
}
