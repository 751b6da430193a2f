// What a comparison of clocks bounds: its terms, where it stands, and the limit exact arithmetic
// gives its numbers.

#include "typecheck/clock_bounds.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "language/nesting.h"
#include "support/rational.h"
#include "typecheck/relations.h"

namespace ZOLT {

std::optional<base::Rational> foldExactly(node_kind_t kind, const base::Rational& a, const base::Rational& b)
{
    base::Rational result;
    switch (kind) {
    case ADD: result = a + b; break;
    case SUBTRACT: result = a - b; break;
    case MULTIPLY: result = a * b; break;
    case DIVIDE:
        if (b.isZero()) {
            return std::nullopt;
        }
        result = a / b;
        break;
    default: return std::nullopt;
    }
    return result;
}

namespace {

void addBoundTerm(ClockTerms& terms, const expression_t& e, bool positive, bool floating)
{
    // A bound that has met a floating-point term stays floating point.
    const bool isDouble = floating || (!terms.bound.empty() && terms.bound.getType().isKind(DOUBLE));
    const type_t type = type_t::createPrimitive(isDouble ? DOUBLE : INT);
    // The nodes made here take the term's place, so that an error of the code computing the
    // bound is reported where the term is written.
    if (terms.bound.empty()) {
        terms.bound = positive ? expression_t::createUnary(UNARY_MINUS, e, e.getPosition(),
                                                           type_t::createPrimitive(floating ? DOUBLE : INT))
                               : e;
    } else {
        terms.bound = expression_t::createBinary(positive ? SUBTRACT : ADD, terms.bound, e, e.getPosition(), type);
    }
}

bool isDynamicClockSum(const expression_t& e)
{
    return !e.empty() && e.getKind() == SUM_DYNAMIC && !e[2].empty() && designatesClock(e[2]);
}

bool isClockOrDynamicClockSum(const expression_t& e)
{
    return e.empty() || designatesClock(e) || isDynamicClockSum(e);
}

using Exact = base::Rational;

constexpr int32_t intMax = 2147483647;

bool fitsIntegers(const Exact& value) { return value >= Exact(-intMax) && value <= Exact(intMax); }

// The value with the sign of `sign` (1 or -1).
Exact withSign(int sign, const Exact& value)
{
    return sign < 0 ? -value : value;
}

// What is known of a term of a limit: its exact value, whether a name gave it (a number `known`
// knew), and whether it is known to be no finite number.
struct TermValue
{
    std::optional<Exact> value;
    bool named = false;
    bool endless = false;
    // The value of the numbers as the model writes them (0.1 is 1/10 where `value` reads its
    // double), where that is not `value`: not what makes a limit whole, but the limit a random
    // run meets.
    std::optional<Exact> written = std::nullopt;
};

// The exact value of a number written with literals (2.0, -1e6, 1.0 + 2, 5.0 * 2, 25.0 / 1,
// 2.5 + 2.5), or with floating-point parts that `known` knows (L, L + 0.5 for a named constant L).
// Integer parts are taken as the program computes them: nothing where their arithmetic leaves
// the integers (it wraps around there) or divides. Nothing for an expression that reads anything
// else, or for a literal that is no finite number.
TermValue exactValue(const expression_t& e, const KnownNumbers* known)
{
    if (e.empty()) {
        return {};
    }
    const node_kind_t kind = e.getKind();
    const bool integral = e.getType().isIntegral();
    if (kind == CONSTANT) {
        if (integral) {
            return {Exact(e.getValue())};
        }
        const double value = e.getDoubleValue();
        if (!e.getType().isKind(DOUBLE) || !std::isfinite(value)) {
            return {};
        }
        // The number as the program reads it, and as written where that differs: 0.1 is 1/10.
        TermValue number{Exact::ofDouble(value)};
        if (e.isInexactNumber()) {
            number.written = e.getExactValue();
        }
        return number;
    }
    if (!integral && !e.getType().isKind(DOUBLE)) {
        return {};
    }
    TermValue result;
    if (kind == UNARY_MINUS) {
        result = exactValue(e.getChild(0), known);
        if (result.value) {
            result.value = -*result.value;
        }
        if (result.written) {
            result.written = -*result.written;
        }
    } else if (kind == ADD || kind == SUBTRACT || kind == MULTIPLY || (kind == DIVIDE && !integral)) {
        const TermValue a = exactValue(e.getChild(0), known);
        const TermValue b = exactValue(e.getChild(1), known);
        if (a.endless || b.endless) {
            return {std::nullopt, true, true};
        }
        if (a.value && b.value && !(kind == DIVIDE && b.value->isZero())) {
            result.named = a.named || b.named;
            switch (kind) {
            case ADD: result.value = *a.value + *b.value; break;
            case SUBTRACT: result.value = *a.value - *b.value; break;
            case MULTIPLY: result.value = *a.value * *b.value; break;
            default: result.value = *a.value / *b.value; break;
            }
            if (a.written || b.written) {
                result.written =
                    foldExactly(kind, a.written ? *a.written : *a.value, b.written ? *b.written : *b.value);
            }
        }
    }
    if (result.endless) {
        return result;
    }
    if (result.value && integral && !fitsIntegers(*result.value)) {
        return {};  // wraps around in the program
    }
    if (!result.value || integral) {
        result.written.reset();
    }
    if (!result.value && known != nullptr && !integral && !e.usesClock()) {
        // A part that the literals do not give: the value the reader knows, as the program
        // computes it.
        if (const std::optional<double> value = known->valueOf(e)) {
            if (!std::isfinite(*value)) {
                return {std::nullopt, true, true};
            }
            TermValue part{Exact::ofDouble(*value), true};
            if (std::optional<Exact> written = known->exactOf(e); written && *written != *part.value) {
                part.written = std::move(written);
            }
            return part;
        }
        return {};
    }
    return result;
}

bool isWhole(const Exact& value) { return value.isWhole(); }

// Where a node of the linear expression is written: its parent and its place there. The
// comparison itself has no parent.
struct Place
{
    expression_t parent;
    size_t index = 0;
};

// A literal term of the linear expression a comparison bounds: where it is written, where its
// parent is written, its exact value, its sign in left - right, whether it is a floating-point
// number, whether a name gave its value, and the side of the comparison it stands on.
struct LiteralTerm
{
    expression_t parent;
    size_t index;
    Place parentPlace;
    Exact value;
    int sign;
    bool floating;
    bool named;
    size_t side;
    // The value as the model writes it where that is not `value` (TermValue::written).
    std::optional<Exact> written = std::nullopt;
};

// What a comparison's changes were written at, and what was there: put `written` back at
// `parent[index]` to undo one.
struct WrittenTerm
{
    expression_t parent;
    size_t index;
    expression_t written;
};

// Writes `with` at a place, and what was there to `changes`.
void write(const expression_t& parent, size_t index, const expression_t& with, std::vector<WrittenTerm>& changes)
{
    changes.push_back({parent, index, parent.getChild(index)});
    expression_t p = parent;
    p[index] = with;
}

} // namespace

void collectClockTerms(ClockTerms& terms, const expression_t& expression, bool positive, bool split)
{
    // Depth first, left operand first, without recursion: long sums keep their order.
    std::vector<std::pair<expression_t, bool>> work{{expression, positive}};
    while (!work.empty()) {
        auto [e, sign] = std::move(work.back());
        work.pop_back();
        const type_t type = e.getType();
        const node_kind_t kind = e.getKind();
        const bool apart = split && (kind == ADD || kind == SUBTRACT || kind == UNARY_MINUS) && e.usesClock();
        if (type.isIntegral()) {
            addBoundTerm(terms, e, sign, false);
        } else if (type.isKind(DOUBLE) && !apart && !(split && e.getKind() == SUM_DYNAMIC)) {
            addBoundTerm(terms, e, sign, true);
        } else if (e.getKind() == ADD) {
            work.emplace_back(e[1], sign);
            work.emplace_back(e[0], sign);
        } else if (e.getKind() == SUBTRACT) {
            work.emplace_back(e[1], !sign);
            work.emplace_back(e[0], sign);
        } else if (e.getKind() == UNARY_MINUS) {
            work.emplace_back(e[0], !sign);
        } else if (sign) {
            terms.first = e;
            terms.added.push_back(e);
        } else {
            terms.second = e;
            terms.subtracted.push_back(e);
        }
    }
}

bool boundsClockSum(const expression_t& comparison, bool overSpawned)
{
    if (comparison.getKind() < LESS || comparison.getKind() > GREATER) {
        return false;
    }
    // This is asked of every comparison a model compiles, spawned processes' included. A side that
    // neither adds, subtracts, negates nor sums over processes is one term: with two such sides
    // there is one clock on each side at most.
    auto oneTerm = [](const expression_t& side) {
        const node_kind_t kind = side.getKind();
        return kind != ADD && kind != SUBTRACT && kind != UNARY_MINUS && kind != SUM_DYNAMIC;
    };
    if (oneTerm(comparison[0]) && oneTerm(comparison[1])) {
        return false;
    }
    // The terms as collectClockTerms takes them apart with `split`, counted without building the
    // bound.
    size_t added = 0;
    size_t subtracted = 0;
    bool spawned = false;
    std::vector<std::pair<expression_t, bool>> work{{comparison[1], false}, {comparison[0], true}};
    while (!work.empty()) {
        auto [e, sign] = std::move(work.back());
        work.pop_back();
        const type_t type = e.getType();
        const node_kind_t kind = e.getKind();
        const bool apart = (kind == ADD || kind == SUBTRACT || kind == UNARY_MINUS) && e.usesClock();
        if (type.isIntegral() || (type.isKind(DOUBLE) && !apart && kind != SUM_DYNAMIC)) {
            if (e.usesClock()) {
                return false;  // a number computed from clocks otherwise (a product, say)
            }
        } else if (kind == ADD) {
            work.emplace_back(e[1], sign);
            work.emplace_back(e[0], sign);
        } else if (kind == SUBTRACT) {
            work.emplace_back(e[1], !sign);
            work.emplace_back(e[0], sign);
        } else if (kind == UNARY_MINUS) {
            work.emplace_back(e[0], !sign);
        } else if (!isClockOrDynamicClockSum(e)) {
            return false;
        } else {
            spawned = spawned || isDynamicClockSum(e);
            ++(sign ? added : subtracted);
        }
    }
    return spawned || (!overSpawned && (added > 1 || subtracted > 1));
}

expression_t sameClockValue(const expression_t& e)
{
    if (e.empty() || !e.usesClock()) {
        return {};
    }
    auto one = [](const expression_t& x) {
        if (x.getKind() != CONSTANT || x.usesClock()) {
            return false;
        }
        const std::optional<base::Rational> exact = x.getExactValue();
        return exact && *exact == base::Rational(1);
    };
    switch (e.getKind()) {
    case MULTIPLY:
        if (one(e[1]) && e[0].usesClock()) {
            return e[0];
        }
        if (one(e[0]) && e[1].usesClock()) {
            return e[1];
        }
        return {};
    case FABS: {
        expression_t operand = e[0];
        while (!operand.empty() && !designatesClock(operand)) {
            operand = sameClockValue(operand);
        }
        return operand.empty() ? expression_t() : e[0];
    }
    default:
        return {};
    }
}

bool comparesClockWithNumber(const expression_t& comparison)
{
    const node_kind_t kind = comparison.getKind();
    if (kind < LESS || kind > GREATER) {
        return false;
    }
    auto clocks = [](const expression_t& side) {
        return designatesClock(side) || ((side.getKind() == SUBTRACT || side.getKind() == DIFF) &&
                                         designatesClock(side[0]) && designatesClock(side[1]));
    };
    auto number = [](const expression_t& side) {
        const type_t type = side.getType();
        return (type.isIntegral() || type.isKind(DOUBLE)) && !side.usesClock();
    };
    return (clocks(comparison[0]) && number(comparison[1])) || (number(comparison[0]) && clocks(comparison[1]));
}

namespace {

// What takeWholeTerms met besides what it wrote.
struct TermsMet
{
    // The first term whose value only a name gave, as it was written; empty when none.
    expression_t named;
    // A term known to be no finite number: nothing was written.
    bool endless = false;
};

// Writes the terms of one comparison as readClockBounds describes, and appends what it changed,
// and to `nodes` the nodes below the comparison that may have changed, each before those below it:
// typed again from the last to the first, each is typed after its operands. True where it wrote a
// floating-point sum of terms past the integers, which keeps the comparison's type and must stay,
// for the comparison as written would round its terms.
bool takeWholeTerms(const expression_t& comparison, std::vector<WrittenTerm>& changes,
                    std::vector<expression_t>& nodes, const KnownNumbers* known, TermsMet& met)
{
    std::vector<LiteralTerm> literals;
    // Whether a term is neither a literal nor a clock term: a value the bound adds at run time.
    bool others = false;
    // Whether a side reads a clock.
    bool clocks[2] = {false, false};
    struct Pending
    {
        expression_t node;
        int sign;
        Place place;
        size_t side;
    };
    std::vector<Pending> parents{{comparison, 1, {}, 0}};
    while (!parents.empty()) {
        auto [parent, sign, place, parentSide] = parents.back();
        parents.pop_back();
        if (!place.parent.empty()) {
            nodes.push_back(parent);
        }
        const node_kind_t parentKind = parent.getKind();
        const bool isComparison = parentKind >= LESS && parentKind <= GREATER;
        for (size_t i = 0; i < parent.getSize(); ++i) {
            const expression_t term = parent.getChild(i);
            if (term.empty()) {
                continue;
            }
            // The sign of the term in left - right.
            const bool flips = isComparison || parentKind == SUBTRACT || parentKind == UNARY_MINUS;
            const int termSign = flips && (i == 1 || parentKind == UNARY_MINUS) ? -sign : sign;
            const size_t side = isComparison ? i : parentSide;
            TermValue value = exactValue(term, known);
            if (value.endless) {
                met.endless = true;
                return false;
            }
            if (value.value) {
                if (value.named && met.named.empty()) {
                    met.named = term;
                }
                literals.push_back({parent, i, place, *value.value, termSign, !term.getType().isIntegral(),
                                    value.named, side, value.written});
                continue;
            }
            const node_kind_t kind = term.getKind();
            if (kind == ADD || kind == SUBTRACT || kind == UNARY_MINUS) {
                parents.push_back({term, termSign, {parent, i}, side});
            } else if (term.usesClock()) {
                clocks[side] = true;
            } else {
                others = true;
            }
        }
    }

    // A whole value as that integer, clamped to the integers (where it is exactly its double).
    auto integer = [](const Exact& value, const LiteralTerm& at) {
        const Exact clamped = std::clamp(value, Exact(-intMax), Exact(intMax));
        return expression_t::createConstant(static_cast<int32_t>(clamped.toDouble()),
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
    // Writes `sum` at `first` and 0 at the other terms. The terms left 0 are then dropped from
    // the sums and differences that hold them, deepest first, so that the expression reads as its
    // integer twin (x + 3e9 >= 3e9 + 25 as x >= 25); a 0 that stands alone on a side, or is
    // subtracted from, stays.
    auto gather = [&](const std::vector<const LiteralTerm*>& terms, const LiteralTerm& first, const expression_t& sum,
                      bool sumIsZero) {
        for (const LiteralTerm* t : terms) {
            write(t->parent, t->index, t == &first ? sum : integer(Exact(), *t), changes);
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
    Exact total;
    for (const LiteralTerm* t : apart) {
        total += withSign(t->sign, t->value);
    }
    if (isWhole(total) && fitsIntegers(total)) {
        // Their sum in the first of them; the whole ones each as its integer.
        takeWholeOnes();
        gather(apart, *apart.front(), integer(withSign(apart.front()->sign, total), *apart.front()), total.isZero());
        return false;
    }
    // Otherwise every literal term goes into one sum, written at the limit: the side that reads
    // no clock (x - 2.5 <= 0 is x <= 2.5, x - 0.5 <= n is x <= n + 0.5). Within the integers, a
    // comparison whose clocks stand on both sides, or whose numbers stand on its limit already,
    // is read as written.
    const bool rightIsLimit = !clocks[1];
    const bool hasLimit = rightIsLimit || !clocks[0];
    const size_t limitSide = rightIsLimit ? 1 : 0;
    const bool onClockSide = std::any_of(literals.begin(), literals.end(),
                                         [&](const LiteralTerm& t) { return t.side != limitSide; });
    if (!beyond && (!hasLimit || !onClockSide)) {
        takeWholeOnes();
        return false;
    }
    Exact all;
    // The sum as written, where some term is written otherwise than its double.
    std::optional<Exact> allWritten;
    std::vector<const LiteralTerm*> every;
    const LiteralTerm* first = nullptr;
    for (const LiteralTerm& t : literals) {
        const Exact before = all;
        all += withSign(t.sign, t.value);
        if (t.written && !allWritten) {
            allWritten = before;
        }
        if (allWritten) {
            *allWritten += withSign(t.sign, t.written ? *t.written : t.value);
        }
        every.push_back(&t);
        if (first == nullptr && hasLimit && t.side == limitSide) {
            first = &t;
        }
    }
    // A limit without a number of its own takes one: 0 added to it, which the sum replaces.
    std::optional<LiteralTerm> added;
    if (first == nullptr && hasLimit) {
        const expression_t limit = comparison[limitSide];
        const expression_t sum =
            expression_t::createBinary(ADD, limit, expression_t::createConstant(0, limit.getPosition()),
                                       limit.getPosition());
        write(comparison, limitSide, sum, changes);
        nodes.push_back(sum);
        added = LiteralTerm{sum,   1,     {comparison, limitSide}, Exact(), rightIsLimit ? -1 : 1, false,
                            false, limitSide, std::nullopt};
        every.push_back(&*added);
        first = &*added;
    }
    if (first == nullptr) {
        first = apart.front();
    }
    const Exact carried = withSign(first->sign, all);
    // Beyond the integers, an integer beyond every clock limit: the constraint is refused as out of
    // range. Whether the limit is whole is decided on the numbers' doubles, as symbolic checks read
    // it. A floating-point number where other values are added at run time or it is not whole: the
    // double nearest to the sum as written, which stands beside it where the double only rounds it
    // (x - 0.1 >= 0.2 is x >= 0.3, as 3/10).
    const bool whole = isWhole(carried) && (fitsIntegers(carried) || !others);
    const Exact limit = allWritten ? withSign(first->sign, *allWritten) : carried;
    gather(every, *first,
           whole ? integer(carried, *first)
                 : expression_t::createDouble(limit.toDouble(), limit,
                                              first->parent.getChild(first->index).getPosition()),
           whole && carried.isZero());
    return beyond && !whole;
}

// Whether a term of the linear expression the comparison bounds is known to be no finite number.
bool hasEndlessTerm(const expression_t& comparison, const KnownNumbers& known)
{
    std::vector<expression_t> parents{comparison};
    while (!parents.empty()) {
        const expression_t parent = std::move(parents.back());
        parents.pop_back();
        for (size_t i = 0; i < parent.getSize(); ++i) {
            const expression_t term = parent.getChild(i);
            if (term.empty()) {
                continue;
            }
            const TermValue value = exactValue(term, &known);
            if (value.endless) {
                return true;
            }
            const node_kind_t kind = term.getKind();
            if (!value.value && (kind == ADD || kind == SUBTRACT || kind == UNARY_MINUS)) {
                parents.push_back(term);
            }
        }
    }
    return false;
}

} // namespace

bool readsMoreThanLiterals(const expression_t& condition)
{
    auto literalOrArithmetic = [](node_kind_t kind) {
        return kind == CONSTANT || kind == ADD || kind == SUBTRACT || kind == MULTIPLY || kind == DIVIDE ||
               kind == UNARY_MINUS;
    };
    // Each node with whether it lies in a floating-point part that reads no clock.
    std::vector<std::pair<expression_t, bool>> work{{condition, false}};
    while (!work.empty()) {
        const auto [e, inPart] = std::move(work.back());
        work.pop_back();
        if (e.empty()) {
            continue;
        }
        const bool part = inPart || (e.getType().isKind(DOUBLE) && !e.usesClock());
        const node_kind_t kind = e.getKind();
        if (part && !literalOrArithmetic(kind)) {
            return true;
        }
        const bool comparison = kind >= LESS && kind <= GREATER;
        for (size_t i = 0; i < e.getSize(); ++i) {
            const expression_t child = e.getChild(i);
            const bool alone = comparison && !child.empty() && !literalOrArithmetic(child.getKind()) &&
                               child.getType().isKind(DOUBLE) && !child.usesClock();
            if (!alone) {
                work.emplace_back(child, part);
            }
        }
    }
    return false;
}

expression_t findEndlessClockLimit(const expression_t& condition, BoundPlace place, const KnownNumbers& known)
{
    expression_t found;
    forEachBoundComparison(condition, place, [&](const expression_t& e) {
        if (found.empty() && hasEndlessTerm(e, known)) {
            found = e;
        }
    });
    return found;
}

namespace {

node_kind_t negatedComparison(node_kind_t kind)
{
    switch (kind) {
    case LESS: return GREATER_EQUAL;
    case LESS_EQUAL: return GREATER;
    case GREATER_EQUAL: return LESS;
    default: return LESS_EQUAL;  // GREATER
    }
}

// Whether the comparison is an ordering of numbers (typed as a truth value, not as a clock
// constraint) that reads a clock beside a floating-point number: one the type checker leaves to
// the clock values of the moment while its form is not that of a clock constraint.
bool ordersClockNumbers(const expression_t& e)
{
    const node_kind_t kind = e.getKind();
    return (kind == LESS || kind == LESS_EQUAL || kind == GREATER_EQUAL || kind == GREATER) &&
           e.getType().isIntegral() && e.usesClock() && e.usesFloatingPoint();
}

} // namespace

bool orientBounds(const expression_t& condition, BoundPlace place, BoundTyping& typing)
{
    std::vector<expression_t> connectives;
    forEachBoundComparison(condition, place, [](const expression_t&) {}, &connectives);
    bool changed = false;
    // A negation of such an ordering is the opposite ordering (!(x > 5.13) is x <= 5.13); inner
    // negations first, so that !!(x > 5.13) is x > 5.13. Negations of clock constraints stay: their
    // type says what they may bound.
    for (size_t i = connectives.size(); i-- > 0;) {
        expression_t e = connectives[i];
        if (e.getKind() != LOGICAL_NOT || e[0].empty() || !ordersClockNumbers(e[0])) {
            continue;
        }
        const expression_t inner = e[0];
        e.becomeCopyOf(expression_t::createBinary(negatedComparison(inner.getKind()), inner[0], inner[1],
                                                  e.getPosition(), inner.getType()));
        typing.annotateNode(e);
        changed = true;
    }
    // An upper or lower bound whose clocks stand on the right and whose limit on the left (5.13 >= x,
    // 5.23 >= x + 0.1) is written with the clocks on the left (x <= 5.13), the form a constraint of
    // a floating-point limit is typed in.
    forEachBoundComparison(condition, place, [&](const expression_t& e) {
        const node_kind_t kind = e.getKind();
        if ((kind != GREATER && kind != GREATER_EQUAL) || !ordersClockNumbers(e) || e[0].usesClock()) {
            return;
        }
        expression_t written = e;
        written.becomeCopyOf(expression_t::createBinary(kind == GREATER ? LESS : LESS_EQUAL, e[1], e[0],
                                                        e.getPosition(), e.getType()));
        typing.annotateNode(written);
        changed = true;
    });
    if (changed) {
        for (size_t i = connectives.size(); i-- > 0;) {
            if (connectives[i].getKind() != LESS && connectives[i].getKind() != LESS_EQUAL &&
                connectives[i].getKind() != GREATER && connectives[i].getKind() != GREATER_EQUAL) {
                typing.annotateNode(connectives[i]);
            }
        }
    }
    return changed;
}

namespace clock_bounds_detail {

bool passesConditions(node_kind_t kind, BoundPlace place)
{
    switch (kind) {
    case LOGICAL_AND:
    case LOGICAL_OR:
    case LOGICAL_NOT:
    case FOR_ALL:
    case EXISTS:
    case FORALL_DYNAMIC:
    case EXISTS_DYNAMIC:
        return true;
    default:
        break;
    }
    if (place != BoundPlace::Query) {
        return false;
    }
    // In a query, every node but those that compute a value: the temporal operators, the
    // queries of random runs and what they observe, lists of formulas.
    if (kind <= MAXIMUM || kind == RATE || kind == FRACTION || (kind >= LESS && kind <= GREATER) || kind == SUM ||
        (kind >= COS && kind <= SHIFT_RIGHT_ASSIGN)) {
        return false;  // arithmetic, comparisons, sums, mathematical functions, assignments
    }
    switch (kind) {
    case IDENTIFIER:
    case CONSTANT:
    case ARRAY:
    case POST_INCREMENT:
    case PRE_INCREMENT:
    case POST_DECREMENT:
    case PRE_DECREMENT:
    case UNARY_MINUS:
    case DOT:
    case INLINE_IF:
    case COMMA:
    case SYNC:
    case FUNCTION_CALL:
    case SPAWN:
    case EXIT:
    case NUMOF:
    case SUM_DYNAMIC:
    case FOREACH_DYNAMIC:
    case DYNAMIC_MEMBER:
    case GUARD_SUM:
        return false;
    default:
        return true;
    }
}

size_t firstConditionChild(const expression_t& node)
{
    switch (node.getKind()) {
    case FOR_ALL:
    case EXISTS:
    case FORALL_DYNAMIC:
    case EXISTS_DYNAMIC:
        return node.getSize() == 0 ? 0 : node.getSize() - 1;  // the body
    default:
        return 0;
    }
}

} // namespace clock_bounds_detail

BoundReading readClockBounds(const expression_t& condition, BoundPlace place, const KnownNumbers* known,
                             BoundTyping& typing)
{
    BoundReading reading;
    std::vector<expression_t> connectives;
    std::vector<expression_t> comparisons;
    forEachBoundComparison(
        condition, place,
        [&](const expression_t& e) {
            // A clock's rate (x' == 2.0) is no bound: its number is read where the rate is.
            if (!hasTypeKind(e[0], RATE) && !hasTypeKind(e[1], RATE)) {
                comparisons.push_back(e);
            }
        },
        &connectives);
    std::vector<WrittenTerm> changes;
    std::vector<expression_t> nodes;
    // Only the nodes a reading wrote at, and those above them, are typed again: the rest keeps
    // the types the first typing gave, so that nothing it reported is reported again and a name
    // replaced by its value where the name's type is required (an expanded scalarset subscript)
    // stays valid.
    auto typeAgain = [&](const std::vector<expression_t>& outerFirst) {
        for (size_t i = outerFirst.size(); i-- > 0;) {
            typing.annotateNode(outerFirst[i]);
        }
    };
    for (const expression_t& e : comparisons) {
        changes.clear();
        nodes.clear();
        const std::string written = e.getType().toString();
        TermsMet met;
        const bool summed = takeWholeTerms(e, changes, nodes, known, met);
        if (met.endless) {
            if (reading.endless.empty()) {
                reading.endless = e;
            }
            continue;
        }
        if (changes.empty()) {
            continue;
        }
        typeAgain(nodes);
        typing.annotateNode(e);
        if (place != BoundPlace::Query) {
            // A comparison of numbers computed from clocks (x * 1.0 <= 3.0) is no clock
            // constraint, x != 2 no guard, x == 2 no invariant: such a comparison stays as
            // written, unless its terms past the integers were summed exactly.
            const type_t type = e.getType();
            const bool fits = place == BoundPlace::Invariant ? type.isInvariant() : type.isGuard();
            const bool constraint = (!type.isIntegral() && fits) || boundsClockSum(e);
            // A comparison of numbers whose clock side is now one clock or a difference of two
            // is a bound on them (x >= 0.3), with its number at the limit, by any operator.
            const bool bound = type.isIntegral() && comparesClockWithNumber(e);
            if (!constraint && !bound && !(summed && type.toString() == written)) {
                for (size_t i = changes.size(); i-- > 0;) {
                    changes[i].parent[changes[i].index] = changes[i].written;
                }
                typeAgain(nodes);
                typing.annotateNode(e);
                continue;
            }
        }
        reading.changed = true;
        if (!met.named.empty()) {
            reading.named.push_back({e, met.named});
        }
    }
    if (reading.changed) {
        // Inner connectives first: each is typed from its operands' new types.
        typeAgain(connectives);
    }
    // A bound is one bound whichever side its limit stands on and whether it is negated: the
    // orderings of numbers that still bound clocks once their numbers are read (5.13 >= x,
    // !(x > 5.13)) take the form of a clock constraint, so that every place reads the bound they
    // write. A whole limit has made its comparison one already (5.0 >= x is 5 >= x), as written.
    if (orientBounds(condition, place, typing)) {
        reading.changed = true;
    }
    return reading;
}

} // namespace ZOLT
