/*
 * Turns conditions on clocks into encoded difference constraints and applies them to a symbolic
 * zone, a concrete state or a delay window. A ClockExpr sorts its constraints on first use: fixed
 * ones are encoded once and cached, others are read through ClockOperand and CheckedClockBound at
 * each evaluation. Under a delay window, or and exists hand their alternatives to a DisjunctUnion,
 * while and and for all narrow the window in turn. Negation builds new expressions by swapping the
 * clock sides and flipping strictness. Evaluating on a zone narrows it in place, so the order in
 * which operands are evaluated matters.
 */
#include "runtime/clock_expression.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <typeinfo>

#include "runtime/concrete_state.h"
#include "runtime/delay_window.h"
#include "runtime/exceptions.h"
#include "runtime/program_expression.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "support/arith.h"
#include "support/exceptions.h"

namespace {
// Encoded bound of "< value" (strict) or "<= value"; wraps like every bound computation.
dbm::bound_t encode(int32_t value, bool strict)
{
    return dbm::boundFromValue(value, strict ? dbm::STRICT : dbm::WEAK);
}

// The encoded bound "x <= v" for an integral double v, saturated to the int32 range.
int32_t nonStrictBoundOf(double v)
{
    // The doubling is done in floating point, where it cannot overflow an integer. The added 1
    // marks the bound as non-strict: v = 3 gives 7.
    const double b = 2.0 * v + 1.0;
    // The range tests come before the cast because converting a NaN or an out-of-range double to
    // an integer is undefined. NaN ends up as the largest bound.
    if (std::isnan(b) || b >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (b <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(b);
}

// The live instances of a dynamic template on the concrete state the state is or wraps.
const SpawnRecord* liveInstances(PublicState* state, int32_t templateIndex, const char* what)
{
    // A null state is accepted here and refused with the same error as a purely symbolic one.
    ConcreteState* concrete = state != nullptr ? state->getConcreteState() : nullptr;
    if (concrete == nullptr) {
        throw CannotEvaluateExpression(
            std::string(what) + " over dynamic processes can only be evaluated on a concrete state", NO_POSITION);
    }
    const SpawnTable* table = concrete->spawnTable;
    const auto index = static_cast<size_t>(templateIndex);
    // A missing table or an index past its end means that no instance was recorded, which
    // liveCount turns into zero. A negative template index becomes a huge size_t and takes the
    // same way out.
    return table != nullptr && index < table->size() ? &(*table)[index] : nullptr;
}

// The count is capped by the length of liveNumbers, so callers may index that list with every k
// below the result. A null record counts as empty.
size_t liveCount(const SpawnRecord* record)
{
    if (record == nullptr || record->liveCount <= 0) {
        return 0;
    }
    return std::min(static_cast<size_t>(record->liveCount), record->liveNumbers.size());
}
}  // namespace

// ---- Constraint ---------------------------------------------------------------------------------

Constraint::Constraint(const ExpressionRef& first, const ExpressionRef& second, const ExpressionRef& bound,
                       bool strict, const IndexSet& firstClocks, const IndexSet& secondClocks,
                       std::pair<int32_t, int32_t> boundRange, const IndexSet& reads)
    : first(first),
      second(second),
      bound(bound),
      strict(strict),
      firstClocks(firstClocks),
      secondClocks(secondClocks),
      lowest(boundRange.first),
      highest(boundRange.second),
      reads(reads)
{}

// Uses that "a - b <= c" fails exactly where "b - a < -c" holds: the sides swap, the bound changes
// sign and strictness flips. The range swaps its ends as well, so [2, 7] becomes [-7, -2].
Constraint Constraint::negated() const
{
    ExpressionRef negatedBound(new Product(ExpressionRef(new Constant(-1)), bound));
    Constraint negation(second, first, negatedBound, !strict, secondClocks, firstClocks,
                        {base::negWrap(highest), base::negWrap(lowest)}, reads);
    // The constructor takes no zone refusal, so it is carried over by hand. Without this a negated
    // constraint would be accepted on a zone where the plain one is refused.
    negation.zoneRefusal = zoneRefusal;
    negation.zoneCode = zoneCode;
    return negation;
}

// ---- ClockOperand -------------------------------------------------------------------------------

namespace {
// The value of a part that every evaluation gives alike: a constant's, or a clock's number (a
// clock of the model or of a process keeps its number); nothing for any other part.
std::optional<int32_t> fixedValue(const Expression* expression)
{
    if (const Constant* constant = asConstant(expression)) {
        return constant->getValue();
    }
    // The exact type is compared, not a cast tried, so a class derived from ClockVariable is not
    // assumed to keep one number.
    if (expression != nullptr && typeid(*expression) == typeid(ClockVariable)) {
        return static_cast<const ClockVariable*>(expression)->getClockNumber();
    }
    return std::nullopt;
}
}  // namespace

// Sorts the expression once, so that read needs only cheap tests later. A null expression is
// accepted, since the arithmetic steps of a CheckedClockBound have no operand; such a ClockOperand
// must never be read.
ClockOperand::ClockOperand(Expression* expression) : expression(expression)
{
    if (const std::optional<int32_t> known = fixedValue(expression)) {
        fixed = true;
        value = *known;
    } else if (auto* program = dynamic_cast<ProgramExpression*>(expression)) {
        member = program->readsMember() ? program : nullptr;
    }
}

// Tries the cheapest source first. Without a scope even a member is read through the ordinary
// evaluate, which is how states that are not concrete are served.
inline int32_t ClockOperand::read(PublicState* state, MemberScope* scope) const
{
    if (fixed) {
        return value;
    }
    if (member != nullptr && scope != nullptr) {
        return member->readMember(state, *scope);
    }
    return expression->evaluate(state);
}

// True when the value can differ between evaluations only through a member of the process that
// holder names. This is what lets a quantifier keep values for each process.
bool ClockOperand::fixedOrMemberOf(const Variable* holder) const
{
    return fixed || (member != nullptr && member->getHolder() == holder);
}

// To be asked only after the member has been read for the process at this place, because the
// answer depends on what that reading found.
bool ClockOperand::keptFor(size_t place) const
{
    return fixed || (member != nullptr && member->foundConstant(place));
}

namespace {
bool isConcrete(PublicState* state)
{
    return state != nullptr && state->getConcreteState() != nullptr;
}
}  // namespace

// ---- CheckedClockBound --------------------------------------------------------------------------

CheckedClockBound::CheckedClockBound(std::vector<Step> steps, int32_t limit, packed_span_t position)
    : steps(std::move(steps)), values(this->steps.size(), 0), limit(limit), position(position)
{
    // compute returns the value of the last step, so there must be at least one.
    if (this->steps.empty()) {
        throw Bug("A clock bound without steps");
    }
    // One entry is made for every step, arithmetic ones included, so that index i means the same
    // step in steps, operands and values.
    operands.reserve(this->steps.size());
    for (size_t i = 0; i < this->steps.size(); ++i) {
        const Step& step = this->steps[i];
        operands.emplace_back(step.operand.get());
        if (step.kind == Step::Kind::Operand) {
            if (!step.operand) {
                throw Bug("A clock bound step without its operand");
            }
            addAll(reads, step.operand->reads);
            membersRead = membersRead || operands.back().readsMember();
        } else if (step.left >= i || (step.kind != Step::Kind::Negate && step.right >= i)) {
            // Steps may refer only to earlier steps, so one forward pass finds every input ready.
            // Negate uses its left input alone, and its right index is therefore not checked.
            throw Bug("A clock bound step before its operands");
        }
    }
}

void CheckedClockBound::accept(ExpressionVisitor& visitor)
{
    for (const Step& step : steps) {
        if (step.kind == Step::Kind::Operand) {
            step.operand->accept(visitor);
        }
    }
}

// Arithmetic steps add no outside input, so only the operand steps have to be asked.
bool CheckedClockBound::fixedOrMemberOf(const Variable* holder) const
{
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].kind == Step::Kind::Operand && !operands[i].fixedOrMemberOf(holder)) {
            return false;
        }
    }
    return true;
}

bool CheckedClockBound::keptFor(size_t place) const
{
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].kind == Step::Kind::Operand && !operands[i].keptFor(place)) {
            return false;
        }
    }
    return true;
}

// A scope is passed only when some operand reads a member and the state is concrete; otherwise a
// null pointer sends every operand to its plain evaluation.
int32_t CheckedClockBound::evaluate(PublicState* state)
{
    MemberScope scope;
    return compute(state, membersRead && isConcrete(state) ? &scope : nullptr);
}

// Runs the steps in order, leaving the result of step i in values[i]. For n * 3 - 1 with n = 4 the
// steps are n, 3, Multiply(0, 1), 1, Subtract(2, 3), and values becomes 4, 3, 12, 1, 11. The
// values array belongs to the object and is overwritten by each call.
int32_t CheckedClockBound::compute(PublicState* state, MemberScope* scope)
{
    using Kind = Step::Kind;
    constexpr int64_t lowest = std::numeric_limits<int32_t>::min();
    constexpr int64_t highest = std::numeric_limits<int32_t>::max();
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (step.kind == Kind::Operand) {
            values[i] = operands[i].read(state, scope);
            continue;
        }
        // Every value so far fits in 32 bits, so sums, differences and products of two are exact.
        const int64_t a = values[step.left];
        // Negate must not touch values[step.right], as the constructor never checked that index.
        const int64_t b = step.kind == Kind::Negate ? 0 : values[step.right];
        int64_t v = 0;
        switch (step.kind) {
        case Kind::Add: v = a + b; break;
        case Kind::Subtract: v = a - b; break;
        case Kind::Multiply: v = a * b; break;
        case Kind::Negate: v = -a; break;
        case Kind::Divide:
        case Kind::Modulo:
            // Tested before the division, which is undefined for a zero divisor. Otherwise the
            // quotient is cut towards zero: -7 / 2 gives -3 and -7 % 2 gives -1.
            if (b == 0) {
                throw CannotEvaluateExpression("Division by zero", step.position, "", -1);
            }
            // The smallest integer divided by -1 is 2^31, which the check below refuses.
            v = step.kind == Kind::Divide ? a / b : a % b;
            break;
        case Kind::ShiftLeft:
        case Kind::ShiftRight:
            // Negative counts have to be refused before the masking below, which would turn -1
            // into a shift by 31. A count of 33 is accepted and shifts by 1, so 5 becomes 10.
            if (b < 0) {
                throw CannotEvaluateExpression(
                    step.kind == Kind::ShiftLeft ? "Left shift count is negative" : "Right shift count is negative",
                    step.position, "", -1);
            }
            // The count is taken modulo 32, as the machine takes it; a left shift is exact in
            // 64 bits.
            v = step.kind == Kind::ShiftLeft ? a * (int64_t(1) << (b & 31))
                                             : base::shrWrap(static_cast<int32_t>(a), static_cast<int32_t>(b));
            break;
        case Kind::BitAnd: v = a & b; break;
        case Kind::BitOr: v = a | b; break;
        case Kind::BitXor: v = a ^ b; break;
        case Kind::Minimum: v = std::min(a, b); break;
        case Kind::Maximum: v = std::max(a, b); break;
        case Kind::Operand: break;
        }
        // Each intermediate value has to fit in 32 bits, which keeps the next step exact in 64. So
        // 2147483647 + 1 - 1 is refused at the addition, although the final value would fit.
        if (v < lowest || v > highest) {
            throw CannotEvaluateExpression("$Out_of_range_clock_constraint", position);
        }
        values[i] = v;
    }
    const int64_t value = values.back();
    // The narrower limit applies to the final value alone. With a limit of 1000, a step may reach
    // 1500 as long as a later one brings the result back to between -1000 and 1000.
    if (value < -limit || value > limit) {
        throw CannotEvaluateExpression("$Out_of_range_clock_constraint", position);
    }
    return static_cast<int32_t>(value);
}

// ---- LimitCell ----------------------------------------------------------------------------------

namespace {
// One count is shared by all cells. It does not tell which cell changed, so a change to one cell
// can make expressions that hold others read theirs again.
uint64_t& changesOfLimitCells()
{
    static uint64_t count = 0;
    return count;
}
}  // namespace

// A ClockExpr notes this count when it caches limits taken from cells; a different count later
// means that the cached bounds may be out of date.
uint64_t limitCellChanges()
{
    return changesOfLimitCells();
}

LimitCell::LimitCell(int32_t value) : value(value) {}

// Without a value the cell stores 0 but marks it as not held, and evaluate then goes to the code.
// The code must therefore be given whenever the value is missing.
LimitCell::LimitCell(std::optional<int32_t> value, const ExpressionRef& code)
    : value(value.value_or(0)), holds(value.has_value()), code(code)
{}

// Evaluates without a state, so only code that needs none yields a limit. Code that cannot be
// evaluated gives an empty result, which the LimitCell constructor takes as a limit to be read
// later; other exceptions pass through.
std::optional<int32_t> wholeLimitOf(Expression& code)
{
    try {
        return code.evaluate(nullptr);
    } catch (const CannotEvaluateExpression&) {
        return std::nullopt;
    }
}

void LimitCell::setValue(int32_t v)
{
    // The count moves only on a real change, so setting the same limit again does not make
    // expressions rebuild their cached constraints.
    if (v != value) {
        value = v;
        ++changesOfLimitCells();
    }
}

void LimitCell::accept(ExpressionVisitor&) {}

int32_t LimitCell::evaluate(PublicState* state)
{
    return holds ? value : code->evaluate(state);
}

// ---- ClockExpr ----------------------------------------------------------------------------------

ClockExpr::ClockExpr(const Constraint& constraint) : constraints{constraint}
{
    convex = true;
    reads = constraint.getReads();
    zoneRefused = constraint.getZoneRefusal() != NO_POSITION;
    watched = zoneRefused;
}

// Joins two conjunctions into one flat list, with the constraints of a before those of b. A
// refusal on either side makes the whole expression refused on a zone.
ClockExpr::ClockExpr(const ClockExpr& a, const ClockExpr& b) : constraints(a.constraints)
{
    trivial = a.trivial;
    convex = a.convex;
    clockDependent = a.clockDependent;
    timeDependent = a.timeDependent;
    reads = a.reads;
    writes = a.writes;
    addAll(reads, b.reads);
    constraints.insert(constraints.end(), b.constraints.begin(), b.constraints.end());
    zoneRefused = a.zoneRefused || b.zoneRefused;
    watched = zoneRefused;
}

// Everything derived from the old list is dropped, and the next use sorts the longer list afresh.
// Pointers into the cached constraints that were handed out earlier must not be used after this
// call.
void ClockExpr::appendConstraints(const ClockExpr& other)
{
    fixedList = nullptr;
    fixedCount = 0;
    cached.clear();
    parts.clear();
    routine = Routine::Specialise;
    // Copied first: other may be this expression.
    const std::vector<Constraint> added = other.constraints;
    constraints.insert(constraints.end(), added.begin(), added.end());
    addAll(reads, other.reads);
    zoneRefused = zoneRefused || other.zoneRefused;
    cellsRead = false;
    watched = zoneRefused;
}

void ClockExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitClockExpr(this);
}

// A conjunction fails where at least one of its constraints fails, so each is negated on its own
// and the results are joined by or. "x <= 5 and y < 3" becomes "x > 5 or y >= 3".
ExpressionRef ClockExpr::negate()
{
    std::vector<ExpressionRef> negated;
    negated.reserve(constraints.size());
    for (const Constraint& c : constraints) {
        negated.push_back(ExpressionRef(new ClockExpr(c.negated())));
    }
    return makeDisjunction(std::move(negated));
}

// Must run before the routine or the cached list is used. The refusal comes first, then the limit
// cells, and only then is the routine tested, so that a changed limit is seen before cached bounds
// are applied. The usual path costs two tests.
[[gnu::always_inline]] inline void ClockExpr::prepareFor(PublicState* state)
{
    if (watched) [[unlikely]] {
        if (zoneRefused) {
            refuseOnZone(state);
        }
        followCells();
    }
    if (routine == Routine::Specialise) {
        specialise();
    }
}

int32_t ClockExpr::evaluate(PublicState* state)
{
    prepareFor(state);
    return routine == Routine::Constant ? (state->constrain(cached.data(), cached.size()) ? 1 : 0)
                                        : evaluateParts(state);
}

// Applies only to a state that is symbolic and not also concrete; on other states the constraints
// are evaluated as usual. The first refused constraint in the list determines the message and its
// position.
void ClockExpr::refuseOnZone(PublicState* state)
{
    if (state->getConcreteState() != nullptr || state->getSymbolicState() == nullptr) {
        return;
    }
    for (const Constraint& c : constraints) {
        if (c.getZoneRefusal() != NO_POSITION) {
            // Both clock sides are evaluated before the refusal is raised, so an error in one of
            // them is reported instead.
            const int32_t i = c.getFirst()->evaluate(state);
            const int32_t j = c.getSecond()->evaluate(state);
            // The value is dropped: the code runs only so that an error of its own comes before
            // the refusal.
            if (c.getZoneCode()) {
                c.getZoneCode()->evaluate(state);
            }
            // Clock 0 is the reference clock, so the message names the other one: with i = 0 and j
            // = 3 it names clock 3.
            const ClockVariable* clock =
                state->getSystem()->getClockVariable(static_cast<uint32_t>(i != 0 ? i : j));
            throw CannotEvaluateExpression(
                clockReadAsNumberMessage(clock != nullptr ? clock->getName() : std::string()), c.getZoneRefusal());
        }
    }
}

const dbm::clock_constraint_t* ClockExpr::findFixedConstraints(size_t& n)
{
    followCells();
    if (routine == Routine::Specialise) {
        specialise();
    }
    // Zero and a null pointer tell the caller that the constraints are not fixed and that the
    // expression has to be evaluated instead.
    n = routine == Routine::Constant ? cached.size() : 0;
    // Constraints that hold limit cells are asked for each time, to be read again where one has
    // changed.
    if (n > 0 && !cellsRead) {
        fixedList = cached.data();
        fixedCount = n;
    }
    return n > 0 ? cached.data() : nullptr;
}

// The result points into storage of this expression. When the constraints are not constant, the
// next call overwrites it, so it has to be used before then.
const dbm::clock_constraint_t* ClockExpr::constraintsOn(PublicState* state, size_t& n)
{
    // As evaluate reads them.
    prepareFor(state);
    if (routine == Routine::Constant) {
        n = cached.size();
        return cached.data();
    }
    encodeParts(state, given.data());
    n = given.size();
    return given.data();
}

// Cached constraints go to the union directly. Others are computed for its state, or the whole
// expression is handed over as a part when the union does not take its constraints.
void ClockExpr::addDisjuncts(DisjunctUnion& disjuncts)
{
    followCells();
    if (routine == Routine::Specialise) {
        specialise();
    }
    if (routine == Routine::Constant) {
        disjuncts.addConstraints(*this, cached.data(), cached.size());
        return;
    }
    if (!disjuncts.takesConstraints(*this)) {
        disjuncts.addPart(*this);
        return;
    }
    // The constraints are computed only where the union reaches the part, and taken as its
    // evaluation in a level of its own would take them.
    const DisjunctUnion::Reach reach = disjuncts.reach();
    // Nothing is computed for a part the union never reaches, so no error in its operands is
    // raised either.
    if (reach == DisjunctUnion::Reach::None) {
        return;
    }
    Encoded encoded(parts.size());
    // At a part reached now, a failing operand is an error of the whole evaluation and is allowed
    // to propagate. For a part reached only later it is caught below and recorded as open.
    if (reach == DisjunctUnion::Reach::Now) {
        encodeParts(disjuncts.getState(), encoded.data());
    } else {
        try {
            encodeParts(disjuncts.getState(), encoded.data());
        } catch (const CannotEvaluateExpression&) {
            disjuncts.addOpen();
            return;
        }
    }
    disjuncts.addConstraints(*this, encoded.data(), parts.size());
}

// Chooses between two routines. If every clock and bound is known, the encoded constraints are
// cached for all later evaluations; if even one is not, all of them are read through parts each
// time.
void ClockExpr::specialise()
{
    auto cell = [](const ExpressionRef& e) {
        return typeid(*e.get()) == typeid(LimitCell) ? static_cast<const LimitCell*>(e.get()) : nullptr;
    };
    auto isConstant = [](const ExpressionRef& e) { return fixedValue(e.get()).has_value(); };
    // A cell that holds no limit is read where the constraint is evaluated.
    auto heldLimit = [&](const ExpressionRef& e) {
        const LimitCell* limit = cell(e);
        return limit != nullptr && limit->holdsLimit();
    };
    const bool constant = std::all_of(constraints.begin(), constraints.end(), [&](const Constraint& c) {
        return isConstant(c.getFirst()) && isConstant(c.getSecond()) &&
               (isConstant(c.getBound()) || heldLimit(c.getBound()));
    });
    cellsRead = false;
    watched = zoneRefused;
    if (!constant) {
        parts.clear();
        parts.reserve(constraints.size());
        // Recomputed from the parts, so that encodeParts sets up a scope only when at least one of
        // them reads a member.
        membersRead = false;
        for (const Constraint& c : constraints) {
            Expression* bound = c.getBound().get();
            // Once the exact type is known, encodeParts can call compute directly and share its
            // scope with the bound. Going through evaluate would open a new scope for each bound.
            CheckedClockBound* checked =
                typeid(*bound) == typeid(CheckedClockBound) ? static_cast<CheckedClockBound*>(bound) : nullptr;
            parts.push_back(Parts{ClockOperand(c.getFirst().get()), ClockOperand(c.getSecond().get()),
                                  ClockOperand(bound), checked, c.isStrict()});
            const Parts& p = parts.back();
            membersRead = membersRead || p.first.readsMember() || p.second.readsMember() || p.bound.readsMember() ||
                          (checked != nullptr && checked->readsMember());
        }
        // Sized here once, because constraintsOn writes into it by index and reports its size as
        // the number of constraints.
        given.resize(parts.size());
        routine = Routine::Read;
        return;
    }
    cached.clear();
    cached.reserve(constraints.size());
    for (const Constraint& c : constraints) {
        const auto value = [](const ExpressionRef& e) { return *fixedValue(e.get()); };
        const LimitCell* limit = cell(c.getBound());
        cellsRead = cellsRead || limit != nullptr;
        // The clock numbers become row and column indices and the bound is encoded: clock 2 minus
        // clock 0 with "<= 10" is stored as 2, 0 and 21.
        cached.push_back(dbm::clock_constraint_t{static_cast<uint32_t>(value(c.getFirst())),
                                                 static_cast<uint32_t>(value(c.getSecond())),
                                                 encode(limit != nullptr ? limit->getValue() : value(c.getBound()),
                                                        c.isStrict())});
    }
    // Notes the state of the cells the cached bounds were taken from; a later change of the count
    // shows that they have to be read again.
    cellChanges = limitCellChanges();
    // Expressions with neither a refusal nor a cell leave this off and skip the slow branch of
    // prepareFor.
    watched = zoneRefused || cellsRead;
    routine = Routine::Constant;
}

// Tells a quantifier whether the constraints can be kept for each process. Constant ones answer
// false, as they are already cached and gain nothing from it.
bool ClockExpr::readsOnlyMembersOf(const Variable* holder)
{
    if (routine == Routine::Specialise) {
        specialise();
    }
    if (routine != Routine::Read) {
        return false;
    }
    return std::all_of(parts.begin(), parts.end(), [holder](const Parts& p) {
        // A checked bound is asked about its separate operands, since as a whole it is neither a
        // fixed value nor a member.
        return p.first.fixedOrMemberOf(holder) && p.second.fixedOrMemberOf(holder) &&
               (p.checked != nullptr ? p.checked->fixedOrMemberOf(holder) : p.bound.fixedOrMemberOf(holder));
    });
}

// To be called only after readsOnlyMembersOf has returned true, with the quantifier's variable set
// to the process and room for one entry per constraint. The array is filled even when the answer
// is false, but its values are then good for this evaluation only.
bool ClockExpr::keepFor(PublicState* state, size_t place, dbm::clock_constraint_t* array)
{
    encodeParts(state, array);
    // Each member has been read for the process, so its variable has been found.
    return std::all_of(parts.begin(), parts.end(), [place](const Parts& p) {
        return p.first.keptFor(place) && p.second.keptFor(place) &&
               (p.checked != nullptr ? p.checked->keptFor(place) : p.bound.keptFor(place));
    });
}

// Short lists use the array inside the object; longer ones take memory from the heap. The pointer
// refers to the object's own storage, so it is valid only while the object lives.
ClockExpr::Encoded::Encoded(size_t n) : array(onStack)
{
    if (n > local) {
        onHeap.resize(n);
        array = onHeap.data();
    }
}

// Reads the first clock, the second clock and the bound of each part in that order, so the first
// failing operand in list order determines the error. The array needs room for parts.size()
// entries.
void ClockExpr::encodeParts(PublicState* state, dbm::clock_constraint_t* array)
{
    MemberScope members;
    // One scope serves all parts of the pass, checked bounds included, and it ends with the call.
    MemberScope* scope = membersRead && isConcrete(state) ? &members : nullptr;
    for (size_t k = 0; k < parts.size(); ++k) {
        const Parts& p = parts[k];
        const int32_t i = p.first.read(state, scope);
        const int32_t j = p.second.read(state, scope);
        const int32_t b = p.checked != nullptr ? p.checked->compute(state, scope) : p.bound.read(state, scope);
        array[k] = dbm::clock_constraint_t{static_cast<uint32_t>(i), static_cast<uint32_t>(j), encode(b, p.strict)};
    }
}

int32_t ClockExpr::evaluateParts(PublicState* state)
{
    Encoded encoded(parts.size());
    encodeParts(state, encoded.data());
    return state->constrain(encoded.data(), parts.size()) ? 1 : 0;
}

// ---- SimpleConstraintExpr -----------------------------------------------------------------------

SimpleConstraintExpr::SimpleConstraintExpr(const dbm::clock_constraint_t& constraint) : constraint(constraint)
{
    convex = true;
}

void SimpleConstraintExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitSimpleConstraint(this);
}

// The complement of a single difference constraint is again a single one, so no disjunction is
// needed: "i - j <= 5" becomes "j - i < -5".
ExpressionRef SimpleConstraintExpr::negate()
{
    return ExpressionRef(
        new SimpleConstraintExpr(dbm::clock_constraint_t{constraint.j, constraint.i, dbm::negateBound(constraint.bound)}));
}

int32_t SimpleConstraintExpr::evaluate(PublicState* state)
{
    return state->constrain(&constraint, 1) ? 1 : 0;
}

void SimpleConstraintExpr::addDisjuncts(DisjunctUnion& parts)
{
    parts.addConstraints(*this, &constraint, 1);
}

// ---- DoubleClockExpr ----------------------------------------------------------------------------

DoubleClockExpr::DoubleClockExpr(const ExpressionRef& first, const ExpressionRef& second, const ExpressionRef& bound,
                                 bool strict, bool negated, packed_span_t position, bool boundReadsValues)
    : first(first), second(second), bound(bound), strict(strict), negated(negated), position(position),
      boundReadsValues(boundReadsValues)
{
    convex = true;
    // The exact value is kept beside the double, already with the sign this expression uses,
    // because the double may be a rounded form of it.
    if (const auto* c = dynamic_cast<const DoubleConstant*>(bound.get()); c != nullptr && c->getExact() != nullptr) {
        exactLimit = std::make_shared<const base::Rational>(negated ? -*c->getExact() : *c->getExact());
        const double value = negated ? -c->getValue() : c->getValue();
        if (std::isfinite(value)) {
            // What rounding lost: the exact limit minus its double. For an exact 1/10 this is
            // about -5.55e-18, as the nearest double lies slightly above 0.1. An infinite value
            // has no such difference and is skipped.
            limitLo = (*exactLimit - base::Rational::ofDouble(value)).toDouble();
        }
    }
}

void DoubleClockExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitDoubleClock(this);
}

// The bound expression itself is shared unchanged and only the sign flag flips, so negating twice
// gives back the original test. "x - y < 2.5" becomes "y - x <= -2.5".
ExpressionRef DoubleClockExpr::negate()
{
    return ExpressionRef(new DoubleClockExpr(second, first, bound, !strict, !negated, position, boundReadsValues));
}

// Succeeds only for constant clock numbers and a constant limit. Negative numbers are turned down
// because they would become huge unsigned indices. The outputs are set only on success.
bool DoubleClockExpr::constantTest(uint32_t& i, uint32_t& j, double& value) const
{
    const auto* a = dynamic_cast<const Constant*>(first.get());
    const auto* b = dynamic_cast<const Constant*>(second.get());
    const auto* c = dynamic_cast<const DoubleConstant*>(bound.get());
    if (a == nullptr || b == nullptr || c == nullptr || a->getValue() < 0 || b->getValue() < 0) {
        return false;
    }
    i = static_cast<uint32_t>(a->getValue());
    j = static_cast<uint32_t>(b->getValue());
    value = negated ? -c->getValue() : c->getValue();
    return true;
}

bool DoubleClockExpr::hasBoundsForm()
{
    return true;
}

// Writes at most one bound into room. A false result leaves n untouched and means that the caller
// has to evaluate the expression, which then raises any error itself.
bool DoubleClockExpr::boundsOn(PublicState* state, ClockBound* room, size_t capacity, size_t& n)
{
    if (capacity == 0) {
        return false;
    }
    // Below zero means not yet examined. The operands do not change afterwards, so the answer, 1
    // or 0, is worked out once and kept.
    if (constant < 0) {
        uint32_t i;
        uint32_t j;
        double value;
        constant = constantTest(i, j, value) && std::isfinite(value) ? 1 : 0;
    }
    if (constant != 0) {
        // The static casts here and below rest on constantTest, which has already checked all
        // three types.
        const double value = static_cast<const DoubleConstant*>(bound.get())->getValue();
        // The exact limit is passed as a plain pointer and stays owned by this expression, which
        // has to outlive any use of it.
        room[0] = ClockBound{static_cast<uint32_t>(static_cast<const Constant*>(first.get())->getValue()),
                             static_cast<uint32_t>(static_cast<const Constant*>(second.get())->getValue()), strict,
                             negated ? -value : value, exactLimit.get(), limitLo};
        n = 1;
        return true;
    }
    // Clocks and a limit of a spawned process, read as evaluate reads them; anything it would
    // refuse is left to it.
    if (state->getConcreteState() == nullptr || boundReadsValues) {
        return false;
    }
    try {
        const int32_t i = first->evaluate(state);
        const int32_t j = second->evaluate(state);
        bound->evaluate(state);
        // A double bound leaves its value in state->result, so it is read at once, before another
        // evaluation can overwrite it.
        const double value = negated ? -state->result : state->result;
        if (i < 0 || j < 0 || !std::isfinite(value)) {
            return false;
        }
        room[0] = ClockBound{static_cast<uint32_t>(i), static_cast<uint32_t>(j), strict, value, exactLimit.get(), limitLo};
    } catch (const CannotEvaluateExpression&) {
        return false;
    }
    n = 1;
    return true;
}

int32_t DoubleClockExpr::evaluate(PublicState* state)
{
    const int32_t i = first->evaluate(state);
    const int32_t j = second->evaluate(state);
    if (state->getConcreteState() == nullptr && state->getSymbolicState() != nullptr) {
        // On a zone the test is refused in any case; the bound is evaluated first only so that an
        // error in the values it reads is the one reported.
        if (boundReadsValues) {
            bound->evaluate(state);
        }
        const ClockVariable* clock = state->getSystem()->getClockVariable(static_cast<uint32_t>(i != 0 ? i : j));
        throw CannotEvaluateExpression(clockReadAsNumberMessage(clock != nullptr ? clock->getName() : std::string()),
                                       position);
    }
    bound->evaluate(state);
    // Taken straight after evaluating the bound, before anything else can replace the result.
    double v = state->result;
    if (negated) {
        v = -v;
    }
    if (!std::isfinite(v)) {
        throw CannotEvaluateExpression("$Out_of_range_clock_constraint", position);
    }
    if (exactLimit) [[unlikely]] {
        // v may be rounded, so the rounding rest and the exact fraction go along with it for clock
        // values too close to the limit for the double to decide.
        return state->satisfiesLimit(static_cast<uint32_t>(i), static_cast<uint32_t>(j), strict, v, limitLo,
                                     exactLimit.get())
                   ? 1
                   : 0;
    }
    return state->satisfies(static_cast<uint32_t>(i), static_cast<uint32_t>(j), strict, v) ? 1 : 0;
}

// ---- Quantifiers and sums of clocks over dynamic processes ---------------------------------------

DynamicQuantifierExpr::DynamicQuantifierExpr(bool forAll, Variable* variable, int32_t templateIndex,
                                             const ExpressionRef& body)
    : forAll(forAll), variable(variable), templateIndex(templateIndex), body(body)
{
    // An intersection of convex sets is convex, while a union in general is not, so exists is
    // never marked convex.
    convex = forAll && body->convex;
    reads = body->reads;
}

void DynamicQuantifierExpr::accept(ExpressionVisitor&) {}

// Not all instances meet the body exactly where some instance fails it, so the quantifier switches
// and the negation moves inwards.
ExpressionRef DynamicQuantifierExpr::negate()
{
    return ExpressionRef(new DynamicQuantifierExpr(!forAll, variable, templateIndex, body->negate()));
}

// Returns the constraints kept for one process, computing them on first need. Null means that the
// body has to be evaluated with the variable set, as it would be without keeping.
inline const dbm::clock_constraint_t* DynamicQuantifierExpr::keptConstraints(PublicState* state, const System& system,
                                                                             int32_t number)
{
    // Kept entries are numbered from the first process after the fixed ones, so number must not be
    // below the process count. With 3 fixed processes, number 5 has place 2, and with 2
    // constraints each its array starts at index 4.
    const size_t place = static_cast<size_t>(number) - system.getProcessCount();
    if (place < kept.size()) {
        const Kept& entry = kept[place];
        // An equal stamp shows that the entry was made for the same spawn. When the place has been
        // given to another process the stamps differ and the entry is computed anew. Zero marks an
        // entry never filled.
        if (entry.stamp != 0 && entry.stamp == system.spawnStamp(place)) {
            return entry.usable ? keptArrays.data() + place * keptCount : nullptr;
        }
    }
    return keepConstraints(state, system, place, number);
}

// Visits the live instances in list order and stops at the first that decides the result. With no
// instances, for all gives 1 and exists gives 0.
int32_t DynamicQuantifierExpr::evaluate(PublicState* state)
{
    if (DelayWindow* window = state->getDelayWindow()) {
        return evaluateIn(state, *window);
    }
    const SpawnRecord* record = liveInstances(state, templateIndex, forAll ? "A for all" : "An exists");
    const size_t count = liveCount(record);
    const System* system = keeping(state, count);
    // For all holds until an instance fails it, exists fails until an instance meets it.
    int32_t result = forAll ? 1 : 0;
    for (size_t k = 0; k < count && result == (forAll ? 1 : 0); ++k) {
        const int32_t number = record->liveNumbers[k];
        if (system != nullptr) {
            if (const dbm::clock_constraint_t* constraints = keptConstraints(state, *system, number)) {
                result = state->constrain(constraints, keptCount) ? 1 : 0;
                continue;
            }
        }
        variable->setValue(state, number);
        result = body->evaluate(state) != 0 ? 1 : 0;
    }
    // Unbinds the variable, so that no later reading takes the last visited instance for a current
    // one.
    variable->setValue(state, -1);
    return result;
}

// For all narrows the window by one instance after another; exists collects its instances as
// alternatives in a union.
int32_t DynamicQuantifierExpr::evaluateIn(PublicState* state, DelayWindow& window)
{
    if (!forAll) {
        DisjunctUnion parts(window, state);
        addDisjuncts(parts);
        return parts.finish() ? 1 : 0;
    }
    // Each instance where the instances before it hold.
    const SpawnRecord* record = liveInstances(state, templateIndex, "A for all");
    const size_t count = liveCount(record);
    const System* system = keeping(state, count);
    // Once the window is empty no further instance can make the condition hold again, so the rest
    // are not evaluated.
    for (size_t k = 0; k < count && !window.current().empty(); ++k) {
        const int32_t number = record->liveNumbers[k];
        if (system != nullptr) {
            if (const dbm::clock_constraint_t* constraints = keptConstraints(state, *system, number)) {
                // What the body's evaluation applies; it cannot fail, so it is not evaluated in a
                // level of its own when reached only later.
                state->constrain(constraints, keptCount);
                continue;
            }
        }
        variable->setValue(state, number);
        evaluateConjunct(*body, state, window);
    }
    variable->setValue(state, -1);
    return window.current().holdsNow() ? 1 : 0;
}

void DynamicQuantifierExpr::addDisjuncts(DisjunctUnion& parts)
{
    // For all is a conjunction and cannot be split into alternatives, so it joins the surrounding
    // union as one part.
    if (forAll) {
        parts.addPart(*this);
        return;
    }
    PublicState* state = parts.getState();
    const SpawnRecord* record = liveInstances(state, templateIndex, "An exists");
    const size_t count = liveCount(record);
    // A process's constraints, kept from an earlier evaluation, are taken as they were computed:
    // the body reads nothing else, and it is read only where the union reaches it.
    const System* system = keeping(state, count);
    // The kept arrays are used only when the body has constraints and the union accepts them;
    // otherwise each instance goes through the body's own addDisjuncts.
    if (system != nullptr && (keptCount == 0 || !parts.takesConstraints(*keptBody))) {
        system = nullptr;
    }
    // Instances after the point where the union is decided are neither read nor added, so errors
    // in them do not arise.
    for (size_t k = 0; k < count && !parts.decided(); ++k) {
        const int32_t number = record->liveNumbers[k];
        if (system != nullptr) {
            if (const dbm::clock_constraint_t* constraints = keptConstraints(state, *system, number)) {
                parts.addTakenConstraints(constraints, keptCount);
                continue;
            }
        }
        variable->setValue(state, number);
        body->addDisjuncts(parts);
    }
    variable->setValue(state, -1);
}

// Examines the body once and remembers the answer. Only a plain ClockExpr whose values are fixed
// or members of the quantified process qualifies; for that the system is returned, and null
// otherwise.
const System* DynamicQuantifierExpr::keeping(PublicState* state, size_t count)
{
    if (!bodyExamined) {
        bodyExamined = true;
        auto* clocks = typeid(*body) == typeid(ClockExpr) ? static_cast<ClockExpr*>(body.get()) : nullptr;
        if (clocks != nullptr && clocks->readsOnlyMembersOf(variable)) {
            keptBody = clocks;
            keptCount = clocks->getConstraints().size();
        }
    }
    // A count above zero comes from a record that liveInstances found on a concrete state, so that
    // state can be used here without a null test.
    return keptBody != nullptr && count > 0 ? state->getConcreteState()->getSystem() : nullptr;
}

// Computes and stores the constraints of one process, and returns null where they cannot be kept.
// The caller then evaluates the body itself, and a computation error appears there in its usual
// place.
const dbm::clock_constraint_t* DynamicQuantifierExpr::keepConstraints(PublicState* state, const System& system,
                                                                      size_t place, int32_t number)
{
    const uint64_t stamp = system.spawnStamp(place);
    if (stamp == 0) {
        return nullptr;
    }
    // Both tables grow together, one entry and keptCount constraints for each place. Growing may
    // move the storage, so pointers are taken only afterwards and callers use the result before
    // asking for another process.
    if (place >= kept.size()) {
        kept.resize(place + 1);
        keptArrays.resize((place + 1) * keptCount);
    }
    // Computed afresh for this spawn: a process whose body cannot be computed, or that reads a
    // member that may change, is evaluated as any other body is.
    Kept& entry = kept[place];
    dbm::clock_constraint_t* array = keptArrays.data() + place * keptCount;
    // The entry is marked as tried and unusable before computing. If keepFor throws, that mark
    // remains and the attempt is not repeated for the same spawn.
    entry.stamp = stamp;
    entry.usable = false;
    variable->setValue(state, number);
    try {
        entry.usable = keptBody->keepFor(state, place, array);
    } catch (const CannotEvaluateExpression&) {
    }
    variable->setValue(state, -1);
    return entry.usable ? array : nullptr;
}

ClockSumBoundExpr::ClockSumBoundExpr(std::vector<ClockSumTerm> added, std::vector<ClockSumTerm> subtracted,
                                     const ExpressionRef& bound, bool strict, bool negated, packed_span_t position)
    : added(std::move(added)), subtracted(std::move(subtracted)), bound(bound), strict(strict), negated(negated),
      position(position)
{
    convex = true;
}

void ClockSumBoundExpr::accept(ExpressionVisitor&) {}

// Moves each term to the other list instead of changing its sign: "x + y - z <= 4" becomes "z - x
// - y < -4".
ExpressionRef ClockSumBoundExpr::negate()
{
    return ExpressionRef(new ClockSumBoundExpr(subtracted, added, bound, !strict, !negated, position));
}

// Appends the clock numbers of one term. A term without a variable stands for its one clock, or
// for nothing when it has none; a term with a variable adds one clock for every live instance,
// possibly none.
void ClockSumBoundExpr::collect(PublicState* state, const ClockSumTerm& term)
{
    if (term.variable == nullptr) {
        if (term.clock) {
            clocks.push_back(static_cast<uint32_t>(term.clock->evaluate(state)));
        }
        return;
    }
    const SpawnRecord* record = liveInstances(state, term.templateIndex, "A sum");
    const size_t count = liveCount(record);
    for (size_t k = 0; k < count; ++k) {
        term.variable->setValue(state, record->liveNumbers[k]);
        clocks.push_back(static_cast<uint32_t>(term.clock->evaluate(state)));
    }
    term.variable->setValue(state, -1);
}

// Collects all clocks into one reused list, added ones first, and passes the sum to the state
// together with the point where the subtracted ones start.
int32_t ClockSumBoundExpr::evaluate(PublicState* state)
{
    clocks.clear();
    for (const ClockSumTerm& term : added) {
        collect(state, term);
    }
    // Marks the split, so it has to be taken between the two loops. Added clocks 2 and 5 with
    // subtracted clock 3 give the list 2, 5, 3 and a split of 2.
    const size_t plus = clocks.size();
    for (const ClockSumTerm& term : subtracted) {
        collect(state, term);
    }
    bound->evaluate(state);
    // Reads the double left by the bound's evaluation on the line above and applies the sign
    // there, as the bound expression itself is shared with the negated form.
    const double b = negated ? -state->result : state->result;
    if (!std::isfinite(b)) {
        throw CannotEvaluateExpression("$Out_of_range_clock_constraint", position);
    }
    return state->satisfiesSum(clocks.data(), plus, clocks.size(), strict, b) ? 1 : 0;
}

ClockSumCondition::ClockSumCondition(const ExpressionRef& onRuns, const ExpressionRef& onZone)
    : onRuns(onRuns), onZone(onZone)
{
    // Makes an enclosing OrExpr evaluate this side first and leave out the saving and restoring of
    // the zone that two narrowing sides need.
    trivial = true;
    convex = onZone->convex;
    timeDependent = true;
    // What the byte code reads: the variables active where the condition stands.
    reads = onZone->reads;
}

// Visitors see only the form for zones, in line with reads, which is also taken from it.
void ClockSumCondition::accept(ExpressionVisitor& visitor)
{
    onZone->accept(visitor);
}

ExpressionRef ClockSumCondition::negate()
{
    return ExpressionRef(new ClockSumCondition(onRuns->negate(), onZone->negate()));
}

int32_t ClockSumCondition::evaluate(PublicState* state)
{
    const bool concrete = state != nullptr && state->getConcreteState() != nullptr;
    return concrete ? onRuns->evaluate(state) : onZone->evaluate(state);
}

// A delay window always goes to the form for runs, without looking at the state as evaluate does.
int32_t ClockSumCondition::evaluateIn(PublicState* state, DelayWindow& window)
{
    return onRuns->evaluateIn(state, window);
}

void ClockSumCondition::addDisjuncts(DisjunctUnion& parts)
{
    onRuns->addDisjuncts(parts);
}

// ---- AndExpr, OrExpr ----------------------------------------------------------------------------

AndExpr::AndExpr(const ExpressionRef& left, const ExpressionRef& right) : left(left), right(right)
{
    trivial = left->trivial && right->trivial;
    // Two convex parts have a convex intersection, so the conjunction is convex when both sides
    // are.
    convex = left->convex && right->convex;
    reads = left->reads;
    addAll(reads, right->reads);
}

void AndExpr::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitAnd(this);
}

ExpressionRef AndExpr::negate()
{
    ExpressionRef l = left->negate();
    ExpressionRef r = right->negate();
    return ExpressionRef(new OrExpr(l, r));
}

// The right side is evaluated only where the left holds, and on a state the left may already have
// narrowed. Swapping the sides could change which errors arise, for instance when the left guards
// a division in the right.
int32_t AndExpr::evaluate(PublicState* state)
{
    if (DelayWindow* window = state->getDelayWindow()) {
        return evaluateIn(state, *window);
    }
    if (left->evaluate(state) == 0) {
        return 0;
    }
    return right->evaluate(state) != 0 ? 1 : 0;
}

int32_t AndExpr::evaluateIn(PublicState* state, DelayWindow& window)
{
    evaluateConjunct(*left, state, window);
    evaluateConjunct(*right, state, window);
    return window.current().holdsNow() ? 1 : 0;
}

bool AndExpr::hasBoundsForm()
{
    return left->mayGiveBounds() && right->mayGiveBounds();
}

// The right side writes directly behind the bounds of the left: with a capacity of 4 and one bound
// from the left, it starts at room + 1 with 3 places. If either side fails, n stays unset and room
// may be partly written.
bool AndExpr::boundsOn(PublicState* state, ClockBound* room, size_t capacity, size_t& n)
{
    size_t l = 0;
    size_t r = 0;
    if (!left->boundsOn(state, room, capacity, l) || !right->boundsOn(state, room + l, capacity - l, r)) {
        return false;
    }
    n = l + r;
    return true;
}

OrExpr::OrExpr(const ExpressionRef& left, const ExpressionRef& right) : left(left), right(right)
{
    trivial = left->trivial && right->trivial;
    // A left side on data alone either holds, leaving the whole zone, or fails, leaving just what
    // the right side allows. Both results are convex if the right side is.
    convex = left->trivial && right->convex;
    reads = left->reads;
    addAll(reads, right->reads);
}

void OrExpr::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitOr(this);
}

// The negated sides go through makeConjunction, so two plain clock conditions end up in one flat
// ClockExpr instead of an AndExpr.
ExpressionRef OrExpr::negate()
{
    ExpressionRef r = right->negate();
    ExpressionRef l = left->negate();
    return makeConjunction(l, r);
}

int32_t OrExpr::evaluate(PublicState* state)
{
    if (DelayWindow* window = state->getDelayWindow()) {
        return evaluateIn(state, *window);
    }
    // A side on data alone does not narrow the zone, so it goes first: if it holds, the zone is
    // kept whole and the other side is not evaluated.
    if (left->trivial) {
        return (left->evaluate(state) != 0 || right->evaluate(state) != 0) ? 1 : 0;
    }
    if (right->trivial) {
        return (right->evaluate(state) != 0 || left->evaluate(state) != 0) ? 1 : 0;
    }
    SymbolicState* symbolic = state->getSymbolicState();
    if (symbolic == nullptr) {
        return (left->evaluate(state) != 0 || right->evaluate(state) != 0) ? 1 : 0;
    }
    // Both sides constrain the zone: the result is the union of the parts where either holds.
    const dbm::fed_t before = symbolic->zone;
    if (left->evaluate(symbolic) != 0) {
        // Saved before the zone is put back: the right side must be tested on the original zone
        // and not on what the left side left over. For x from 0 to 10, "x < 3 or x > 7" then keeps
        // both ends.
        dbm::fed_t leftPart = symbolic->zone;
        symbolic->zone = before;
        if (right->evaluate(symbolic) != 0) {
            symbolic->zone.unionWith(leftPart);
        } else {
            // The failed right side may have narrowed the zone, so what is left of it is replaced
            // by the left part.
            symbolic->zone = std::move(leftPart);
        }
        return 1;
    }
    // Even a left side that fails may have narrowed the zone before failing, so it is restored for
    // the right side.
    symbolic->zone = before;
    return right->evaluate(symbolic);
}

int32_t OrExpr::evaluateIn(PublicState* state, DelayWindow& window)
{
    DisjunctUnion parts(window, state);
    addDisjuncts(parts);
    return parts.finish() ? 1 : 0;
}

void OrExpr::addDisjuncts(DisjunctUnion& parts)
{
    // In the order evaluate reads them: a side on data alone first.
    const bool rightFirst = right->trivial && !left->trivial;
    (rightFirst ? right : left)->addDisjuncts(parts);
    (rightFirst ? left : right)->addDisjuncts(parts);
}

// ---- SumExpr ------------------------------------------------------------------------------------

SumExpr::SumExpr()
{
    trivial = true;
    convex = true;
}

void SumExpr::addTerm(const ExpressionRef& term)
{
    // Has to come before trivial is updated, as it needs to know whether all earlier terms were
    // trivial. After the first term that is not, every further term makes the sum non-convex.
    convex = trivial ? term->convex : false;
    trivial = trivial && term->trivial;
    addAll(reads, term->reads);
    addAll(writes, term->writes);
    // Each new term goes to the front, so terms added as a, b, c are visited and evaluated as c,
    // b, a.
    terms.insert(terms.begin(), term);
}

void SumExpr::accept(ExpressionVisitor& visitor)
{
    for (const ExpressionRef& term : terms) {
        term->accept(visitor);
    }
    visitor.visitSum(this);
}

ExpressionRef SumExpr::negate()
{
    throw Bug("SumExpr cannot be negated.");
}

int32_t SumExpr::evaluate(PublicState* state)
{
    int32_t sum = 0;
    for (const ExpressionRef& term : terms) {
        // The sum wraps around in 32 bits, since plain signed overflow would be undefined.
        sum = base::addWrap(sum, term->evaluate(state));
    }
    return sum;
}

// ---- Suprema and infima -------------------------------------------------------------------------

ClockSupExpr::ClockSupExpr(const ExpressionRef& clock, const IndexSet& clocks) : clock(clock), clocks(clocks)
{
    convex = true;
    reads = clock->reads;
}

void ClockSupExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitClockSup(this);
}

ExpressionRef ClockSupExpr::negate()
{
    throw Bug("ClockSupExpr cannot be negated.");
}

// Returns an encoded bound, not a plain number. A zone gives its upper bound for the clock; on a
// concrete state the value is rounded up first, so 3.2 becomes 4 and is returned as 9.
int32_t ClockSupExpr::evaluate(PublicState* state)
{
    const uint32_t c = static_cast<uint32_t>(clock->evaluate(state));
    if (SymbolicState* symbolic = state->getSymbolicState()) {
        return symbolic->zone.getUpperBound(c);
    }
    if (state->getConcreteState() != nullptr) {
        double v;
        state->getClockValue(c, v);
        return nonStrictBoundOf(std::ceil(v));
    }
    throw Bug("ClockIndexExp cannot be evaluated");
}

ClockInfExpr::ClockInfExpr(const ExpressionRef& clock, const IndexSet& clocks) : ClockSupExpr(clock, clocks) {}

// The counterpart for the lower end: a concrete value is rounded down, so 3.2 becomes 3 and is
// returned as 7.
int32_t ClockInfExpr::evaluate(PublicState* state)
{
    const uint32_t c = static_cast<uint32_t>(clock->evaluate(state));
    if (SymbolicState* symbolic = state->getSymbolicState()) {
        if (symbolic->zone.isEmpty()) {
            // No point: the same answer as the supremum gives.
            return std::numeric_limits<int32_t>::min();
        }
        const dbm::bound_t b = symbolic->zone.getLowerBound(c);
        // The lower bound is that of the negated clock, so its value part changes sign while the
        // strictness bit is kept. "x >= 3" arrives as -5: clearing the low bit gives -6, negating
        // gives 6, and putting the bit back gives 7.
        return base::negWrap(b & ~1) | (b & 1);
    }
    if (state->getConcreteState() != nullptr) {
        double v;
        state->getClockValue(c, v);
        return nonStrictBoundOf(std::floor(v));
    }
    throw Bug("ClockIndexExp cannot be evaluated");
}

// ---- Conjunction --------------------------------------------------------------------------------

ExpressionRef makeDisjunction(std::vector<ExpressionRef> operands)
{
    return joinBalanced(std::move(operands), [](const ExpressionRef& left, const ExpressionRef& right) {
        return ExpressionRef(new OrExpr(left, right));
    });
}

// A null operand stands for no condition, so the other one is returned unchanged; two null
// operands give null.
ExpressionRef makeConjunction(const ExpressionRef& a, const ExpressionRef& b)
{
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    const ClockExpr* ca = dynamic_cast<const ClockExpr*>(a.get());
    const ClockExpr* cb = dynamic_cast<const ClockExpr*>(b.get());
    if (ca != nullptr && cb != nullptr) {
        // Merging two constraint lists lets one evaluation apply them together and lets them be
        // cached as a whole. Any other pair is evaluated one side after the other.
        return ExpressionRef(new ClockExpr(*ca, *cb));
    }
    return ExpressionRef(new AndExpr(a, b));
}
