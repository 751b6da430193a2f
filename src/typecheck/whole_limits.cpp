// The numbers of clock comparisons written with floating-point literals, brought to the bound
// exact arithmetic gives.

#include "typecheck/whole_limits.h"

#include <algorithm>
#include <optional>

#include <boost/multiprecision/cpp_int.hpp>

namespace ZOLT {

namespace {

using Exact = boost::multiprecision::cpp_rational;

constexpr int32_t intMax = 2147483647;

// The exact value of a number written with literals alone (2.0, -1e6, 1.0 + 2, 5.0 * 2, 25.0 / 1,
// 2.5 + 2.5). Integer parts are taken as the program computes them: nothing where their arithmetic
// leaves the integers (it wraps around there) or divides. Nothing for an expression that reads
// anything else, or for a literal that is no finite number.
std::optional<Exact> exactValue(const expression_t& e)
{
    if (e.empty()) {
        return std::nullopt;
    }
    const node_kind_t kind = e.getKind();
    const bool integral = e.getType().isIntegral();
    if (kind == CONSTANT) {
        if (integral) {
            return Exact(e.getValue());
        }
        const double value = e.getDoubleValue();
        if (!e.getType().isKind(DOUBLE) || !std::isfinite(value)) {
            return std::nullopt;
        }
        return Exact(value);
    }
    if (!integral && !e.getType().isKind(DOUBLE)) {
        return std::nullopt;
    }
    std::optional<Exact> value;
    if (kind == UNARY_MINUS) {
        if (const std::optional<Exact> a = exactValue(e.getChild(0))) {
            value = -*a;
        }
    } else if (kind == ADD || kind == SUBTRACT || kind == MULTIPLY || (kind == DIVIDE && !integral)) {
        const std::optional<Exact> a = exactValue(e.getChild(0));
        const std::optional<Exact> b = a ? exactValue(e.getChild(1)) : std::nullopt;
        if (!b || (kind == DIVIDE && *b == 0)) {
            return std::nullopt;
        }
        switch (kind) {
        case ADD: value = *a + *b; break;
        case SUBTRACT: value = *a - *b; break;
        case MULTIPLY: value = *a * *b; break;
        default: value = *a / *b; break;
        }
    }
    if (value && integral && abs(*value) > intMax) {
        return std::nullopt;  // wraps around in the program
    }
    return value;
}

bool isWhole(const Exact& value) { return denominator(value) == 1; }

bool fitsIntegers(const Exact& value) { return abs(value) <= intMax; }

// Where a node of the linear expression is written: its parent and its place there. The
// comparison itself has no parent.
struct Place
{
    expression_t parent;
    size_t index = 0;
};

// A literal term of the linear expression a comparison bounds: where it is written, where its
// parent is written, its exact value, its sign in left - right, and whether it is written with
// floating-point literals.
struct LiteralTerm
{
    expression_t parent;
    size_t index;
    Place parentPlace;
    Exact value;
    int sign;
    bool floating;
};

// Writes `with` at a place, and what was there to `changes`.
void write(const expression_t& parent, size_t index, const expression_t& with, std::vector<WrittenTerm>& changes)
{
    changes.push_back({parent, index, parent.getChild(index)});
    expression_t p = parent;
    p[index] = with;
}

} // namespace

bool takeWholeTerms(const expression_t& comparison, std::vector<WrittenTerm>& changes)
{
    std::vector<LiteralTerm> literals;
    // Whether a term is neither a literal nor a clock term: a value the bound adds at run time.
    bool others = false;
    struct Pending
    {
        expression_t node;
        int sign;
        Place place;
    };
    std::vector<Pending> parents{{comparison, 1, {}}};
    while (!parents.empty()) {
        auto [parent, sign, place] = parents.back();
        parents.pop_back();
        const node_kind_t parentKind = parent.getKind();
        for (size_t i = 0; i < parent.getSize(); ++i) {
            const expression_t term = parent.getChild(i);
            if (term.empty()) {
                continue;
            }
            // The sign of the term in left - right.
            const bool flips = (parentKind >= LESS && parentKind <= GREATER) || parentKind == SUBTRACT ||
                               parentKind == UNARY_MINUS;
            const int termSign = flips && (i == 1 || parentKind == UNARY_MINUS) ? -sign : sign;
            if (std::optional<Exact> value = exactValue(term)) {
                literals.push_back({parent, i, place, std::move(*value), termSign, !term.getType().isIntegral()});
                continue;
            }
            const node_kind_t kind = term.getKind();
            if (kind == ADD || kind == SUBTRACT || kind == UNARY_MINUS) {
                parents.push_back({term, termSign, {parent, i}});
            } else if (!term.usesClock()) {
                others = true;
            }
        }
    }

    auto integer = [](const Exact& value, const LiteralTerm& at) {
        const Exact clamped = std::clamp(value, Exact(-intMax), Exact(intMax));
        return expression_t::createConstant(numerator(clamped).convert_to<int32_t>(),
                                            at.parent.getChild(at.index).getPosition());
    };
    // Each whole floating-point term that fits the integers, as that integer.
    auto takeWholeOnes = [&] {
        for (const LiteralTerm& t : literals) {
            if (t.floating && isWhole(t.value) && fitsIntegers(t.value)) {
                write(t.parent, t.index, integer(t.value, t), changes);
            }
        }
    };
    // The terms that need their sum: floating-point ones that are not whole or lie beyond the
    // integers.
    std::vector<const LiteralTerm*> apart;
    bool beyond = false;
    for (const LiteralTerm& t : literals) {
        if (t.floating && (!isWhole(t.value) || !fitsIntegers(t.value))) {
            apart.push_back(&t);
            beyond = beyond || !fitsIntegers(t.value);
        }
    }
    if (apart.empty()) {
        takeWholeOnes();
        return false;
    }
    const LiteralTerm& first = *apart.front();
    // Writes `sum` at the first of the terms and 0 at the others. The terms left 0 are then
    // dropped from the sums and differences that hold them, deepest first, so that the expression
    // reads as its integer twin (x + 3e9 >= 3e9 + 25 as x >= 25); a 0 that stands alone on a side,
    // or is subtracted from, stays.
    auto gather = [&](const std::vector<const LiteralTerm*>& terms, const expression_t& sum, bool sumIsZero) {
        for (const LiteralTerm* t : terms) {
            write(t->parent, t->index, t == &first ? sum : integer(Exact(0), *t), changes);
        }
        for (size_t k = terms.size(); k-- > 0;) {
            const LiteralTerm& t = *terms[k];
            const node_kind_t kind = t.parent.getKind();
            if ((&t != &first || sumIsZero) && !t.parentPlace.parent.empty() &&
                (kind == ADD || (kind == SUBTRACT && t.index == 1))) {
                write(t.parentPlace.parent, t.parentPlace.index, t.parent.getChild(1 - t.index), changes);
            }
        }
    };
    Exact total = 0;
    for (const LiteralTerm* t : apart) {
        total += t->sign * t->value;
    }
    if (isWhole(total) && fitsIntegers(total)) {
        // Their sum in the first of them; the whole ones each as its integer.
        takeWholeOnes();
        gather(apart, integer(total * first.sign, first), total == 0);
        return false;
    }
    if (!beyond && !isWhole(total)) {
        // Within the integers, a sum that is not whole is a limit read as a number, as written.
        takeWholeOnes();
        return false;
    }
    // Every literal term in one sum, written in the first of those apart.
    Exact all = 0;
    std::vector<const LiteralTerm*> every;
    for (const LiteralTerm& t : literals) {
        all += t.sign * t.value;
        every.push_back(&t);
    }
    const Exact carried = all * first.sign;
    // Beyond the integers, an integer beyond every clock limit: the constraint is refused as out of
    // range. A floating-point number where other values are added at run time or it is not whole.
    const bool whole = isWhole(carried) && (fitsIntegers(carried) || !others);
    gather(every,
           whole ? integer(carried, first)
                 : expression_t::createDouble(carried.convert_to<double>(),
                                              first.parent.getChild(first.index).getPosition()),
           whole && carried == 0);
    return !whole;
}

} // namespace ZOLT
