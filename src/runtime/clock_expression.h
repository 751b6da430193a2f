#pragma once

// Clock constraints as run-time expressions. On a symbolic state they shrink the zone through
// PublicState::constrain, on a concrete state they test the clock values. Negation follows De
// Morgan's laws down to single constraints, whose negation is exact, so a negated guard or
// invariant is again a disjunction of conjunctions of clock constraints.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "dbm/bound.h"
#include "runtime/exceptions.h"
#include "runtime/expression.h"
#include "support/rational.h"

// One bound x_first - x_second < bound (strict) or <= bound whose parts are computed at run time:
// the two clock expressions evaluate to clock numbers, the bound expression to an int32. Also
// records what the parts can take (for the extrapolation bounds) and what they read.
class Constraint
{
public:
    Constraint(const ExpressionRef& first, const ExpressionRef& second, const ExpressionRef& bound, bool strict,
               const IndexSet& firstClocks, const IndexSet& secondClocks, std::pair<int32_t, int32_t> boundRange,
               const IndexSet& reads);

    // The exact negation: x_second - x_first with the negated bound (a Product of -1 and the
    // bound) and the opposite strictness.
    Constraint negated() const;

    const ExpressionRef& getFirst() const { return first; }
    const ExpressionRef& getSecond() const { return second; }
    const ExpressionRef& getBound() const { return bound; }
    bool isStrict() const { return strict; }
    // Clock numbers the first and the second clock expression can take (empty: the reference clock).
    const IndexSet& getFirstClocks() const { return firstClocks; }
    const IndexSet& getSecondClocks() const { return secondClocks; }
    // Lowest and highest value the bound can take.
    int32_t getLowestBound() const { return lowest; }
    int32_t getHighestBound() const { return highest; }
    // Variables the three expressions read.
    const IndexSet& getReads() const { return reads; }
    // Where a symbolic check refuses the constraint, and the code of its limit as written: its
    // bound was taken from a floating-point value (a named constant), which a zone does not read.
    // NO_POSITION for every other constraint. Random runs test it as the integer bound it holds.
    packed_span_t getZoneRefusal() const { return zoneRefusal; }
    const ExpressionRef& getZoneCode() const { return zoneCode; }
    void setZoneRefusal(packed_span_t at, const ExpressionRef& code)
    {
        zoneRefusal = at;
        zoneCode = code;
    }

private:
    ExpressionRef first;
    ExpressionRef second;
    ExpressionRef bound;
    bool strict;
    IndexSet firstClocks;
    IndexSet secondClocks;
    int32_t lowest;
    int32_t highest;
    IndexSet reads;
    packed_span_t zoneRefusal = NO_POSITION;
    ExpressionRef zoneCode;
};

class ProgramExpression;
class System;
struct MemberScope;

// The whole limit of a clock bound of a spawned process that the arguments of its spawn give: a
// spawn that reuses the process for other arguments sets it anew. A conjunction of constraints
// reads a cell that holds a limit as a constant, and reads its constraints again once any such
// limit has changed.
class LimitCell : public TrivialExpression
{
public:
    explicit LimitCell(int32_t value);
    // A limit that `code` computes from the numbers of a spawned process, on no state: `value`, or
    // none where the computation fails for the process's arguments (it leaves the clock limits,
    // or divides by zero).
    LimitCell(std::optional<int32_t> value, const ExpressionRef& code);

    int32_t getValue() const { return value; }
    void setValue(int32_t v);
    // Whether the cell holds a limit. One that holds none is evaluated by its code, and so raises
    // what the computation raises, where the constraint that reads it is evaluated.
    bool holdsLimit() const { return holds; }
    // The code that computes the limit; null where a reading of the process's names gives it.
    const ExpressionRef& getCode() const { return code; }

    void accept(::ExpressionVisitor& visitor) override;
    int32_t evaluate(PublicState* state) override;

private:
    int32_t value;
    bool holds = true;
    ExpressionRef code;
};

// The whole limit `code` computes on no state (see LimitCell); none where the computation fails.
std::optional<int32_t> wholeLimitOf(Expression& code);

// How many times a limit cell has changed its value.
uint64_t limitCellChanges();

// An integer part of a clock constraint (a clock number or a bound) as the constraint reads it
// at every evaluation: a constant's value or a clock's number at once, a member of a spawned
// process directly on a concrete state (see ProgramExpression::readMember), anything else by its
// own evaluation. The expression is not owned: the constraint that holds it outlives the operand.
class ClockOperand
{
public:
    explicit ClockOperand(Expression* expression);

    // The value on the state; members are read directly in `scope`, which is null unless the
    // state is or wraps a concrete state.
    int32_t read(PublicState* state, MemberScope* scope) const;
    bool readsMember() const { return member != nullptr; }
    // Whether the operand is a constant, a clock or a member of the process `holder` holds.
    bool fixedOrMemberOf(const Variable* holder) const;
    // After a read of it for the process at `place` among the dynamic processes: whether it keeps
    // its value while that process serves its spawn.
    bool keptFor(size_t place) const;

private:
    Expression* expression;
    ProgramExpression* member = nullptr;
    bool fixed = false;
    int32_t value = 0;
};

// The integer bound of a clock constraint that the compiler cannot show to stay within the limits
// of the zone encoding (it reads the arguments of a spawn or the members of spawned processes):
// each value is checked as it is computed, and one beyond the limits is an error of the model at
// the constraint, never a bound that overflows. The bound's own arithmetic (its sums, products,
// quotients, shifts and the like) is done step by step in 64 bits over the operands that the
// machine computes; a step whose value leaves the 32-bit range, where the machine's 32-bit
// arithmetic would wrap around, makes the bound out of range too.
class CheckedClockBound : public TrivialExpression
{
public:
    // One step of the computation: an operand, or an operator over the values of earlier steps
    // (their places in the list). Every operator computes both operands, as the machine does.
    struct Step
    {
        enum class Kind : uint8_t {
            Operand,
            Add,
            Subtract,
            Multiply,
            Divide,
            Modulo,
            ShiftLeft,
            ShiftRight,
            BitAnd,
            BitOr,
            BitXor,
            Minimum,
            Maximum,
            Negate,
        };
        Kind kind = Kind::Operand;
        uint32_t left = 0;
        uint32_t right = 0;
        ExpressionRef operand;
        // Where a division by zero or a negative shift count is reported.
        packed_span_t position = NO_POSITION;
    };

    // The steps in the order they are computed; the last one gives the bound.
    CheckedClockBound(std::vector<Step> steps, int32_t limit, packed_span_t position);

    // Visits the operands in order.
    void accept(::ExpressionVisitor& visitor) override;
    // The bound's value; CannotEvaluateExpression "$Out_of_range_clock_constraint" at the
    // constraint when a step leaves the 32-bit range or the value lies outside [-limit, limit],
    // and the machine's message for a division by zero or a negative shift count.
    int32_t evaluate(PublicState* state) override;
    // The same, with members read in the scope of the caller (see ClockOperand::read).
    int32_t compute(PublicState* state, MemberScope* scope);
    // Whether an operand reads a member of a spawned process.
    bool readsMember() const { return membersRead; }
    // ClockOperand's questions, of every operand.
    bool fixedOrMemberOf(const Variable* holder) const;
    bool keptFor(size_t place) const;

private:
    std::vector<Step> steps;
    // One per step, read for the operand steps.
    std::vector<ClockOperand> operands;
    bool membersRead = false;
    // The values of the steps in the current evaluation, kept so that evaluations allocate
    // nothing.
    std::vector<int64_t> values;
    int32_t limit;
    packed_span_t position;
};

// A conjunction of constraints, applied to the state in one call of constrain. When every part
// of every constraint is a Constant or a clock (whose number never changes), the encoded
// constraints are computed once, on the first evaluation, and reused; otherwise each evaluation
// reads the parts through ClockOperand, each constraint's clocks and then its bound, in the order
// of the constraints.
class ClockExpr : public Expression
{
public:
    explicit ClockExpr(const Constraint& constraint);
    // A conjunction of the constraints of a followed by those of b (see makeConjunction).
    ClockExpr(const ClockExpr& a, const ClockExpr& b);

    const std::vector<Constraint>& getConstraints() const { return constraints; }
    // Appends the other's constraints and reads; the next evaluation examines them anew.
    void appendConstraints(const ClockExpr& other);

    void accept(::ExpressionVisitor& visitor) override;
    // not(c1 and ... and cn) = not c1 or ... or not cn, nested to the left.
    ExpressionRef negate() override;
    int32_t evaluate(PublicState* state) override;
    // A part is added as its constraints (see DisjunctUnion::addConstraints), computed where the
    // union reaches it.
    void addDisjuncts(DisjunctUnion& parts) override;

    // For the body of a quantifier whose variable is `holder`: whether every part of every
    // constraint is a constant, a clock or a member of the process the variable holds, so that
    // the constraints of one process may be kept (see keepFor).
    bool readsOnlyMembersOf(const Variable* holder);
    // Computes the constraints on the state, whose holder holds the process at `place` among the
    // dynamic processes, into `array` (one per constraint, as getConstraints lists them); whether
    // they stay what they are while that process serves its spawn. Errors as evaluate raises them.
    bool keepFor(PublicState* state, size_t place, dbm::clock_constraint_t* array);
    const dbm::clock_constraint_t* constraintsOn(PublicState* state, size_t& n) override;

protected:
    const dbm::clock_constraint_t* findFixedConstraints(size_t& n) override;

private:
    enum class Routine { Specialise, Constant, Read };

    // Chooses the routine on the first evaluation: the encoded constraints when every part is
    // fixed (a limit cell counts as fixed), else the parts as evaluations read them.
    void specialise();
    // Chooses the routine again where a limit cell the encoded constraints hold has changed.
    void followCells()
    {
        if (cellsRead && cellChanges != limitCellChanges()) {
            routine = Routine::Specialise;
        }
    }
    // On a symbolic state, throws for the first constraint a zone refuses (see
    // Constraint::getZoneRefusal) what its limit's code throws there, else what a clock read as
    // a number throws: what the constraint with its limit as written throws.
    void refuseOnZone(PublicState* state);
    // Brings the parts up to date before a reading: the refusal on zones, the cells followed, the
    // specialised routine.
    void prepareFor(PublicState* state);

    // The parts of one constraint as evaluations read them; a bound computed by checked steps
    // is computed without the virtual call.
    struct Parts
    {
        ClockOperand first;
        ClockOperand second;
        ClockOperand bound;
        CheckedClockBound* checked;
        bool strict;
    };

    // The constraints as an evaluation reads them, in order, into `array` (one per constraint).
    void encodeParts(PublicState* state, dbm::clock_constraint_t* array);
    int32_t evaluateParts(PublicState* state);

    // Room for the encoded constraints of one evaluation: guards have few constraints, so the
    // array is on the stack unless the conjunction is long.
    class Encoded
    {
    public:
        explicit Encoded(size_t n);
        Encoded(const Encoded&) = delete;
        Encoded& operator=(const Encoded&) = delete;
        dbm::clock_constraint_t* data() { return array; }

    private:
        static constexpr size_t local = 16;
        dbm::clock_constraint_t onStack[local];
        std::vector<dbm::clock_constraint_t> onHeap;
        dbm::clock_constraint_t* array;
    };

    std::vector<Constraint> constraints;
    std::vector<dbm::clock_constraint_t> cached;
    std::vector<Parts> parts;
    // Where constraintsOn writes the constraints the parts give now: one per part.
    std::vector<dbm::clock_constraint_t> given;
    // Some part reads a member of a spawned process: evaluations ask once whether the state
    // is concrete.
    bool membersRead = false;
    // Some constraint is one a zone refuses.
    bool zoneRefused = false;
    // The encoded constraints hold the values of limit cells, as they were after that many
    // changes.
    bool cellsRead = false;
    uint64_t cellChanges = 0;
    // An evaluation has more to do than to take the constraints: zoneRefused or cellsRead.
    bool watched = false;
    Routine routine = Routine::Specialise;
};

// One encoded constraint x_i - x_j ~ bound; made by negating another one.
class SimpleConstraintExpr : public Expression
{
public:
    explicit SimpleConstraintExpr(const dbm::clock_constraint_t& constraint);

    const dbm::clock_constraint_t& getConstraint() const { return constraint; }

    void accept(::ExpressionVisitor& visitor) override;
    // x_j - x_i with the opposite strictness and the negated value.
    ExpressionRef negate() override;
    int32_t evaluate(PublicState* state) override;
    void addDisjuncts(DisjunctUnion& parts) override;

private:
    dbm::clock_constraint_t constraint;
};

// x_first - x_second < bound or <= bound with a double bound (a value expression that leaves its
// value in the state's result cell): a test on a concrete state. A zone holds integer bounds only,
// so on a symbolic state the constraint cannot be decided: its evaluation there fails at the
// comparison's position, as a clock read as a number does, and the symbolic check that meets it
// is refused rather than answered without it. A bound that reads declared values
// (`boundReadsValues`: a floating-point constant, say) is computed first there, so that one a
// symbolic state cannot compute is refused for itself. A bound that is no finite number (an
// overflow to infinity) bounds nothing: its evaluation fails with "$Out_of_range_clock_constraint"
// at the comparison, as an integer bound beyond the clock limits is refused.
class DoubleClockExpr : public Expression
{
public:
    DoubleClockExpr(const ExpressionRef& first, const ExpressionRef& second, const ExpressionRef& bound, bool strict,
                    bool negated, packed_span_t position, bool boundReadsValues);

    const ExpressionRef& getFirst() const { return first; }
    const ExpressionRef& getSecond() const { return second; }
    const ExpressionRef& getBound() const { return bound; }
    bool isStrict() const { return strict; }
    bool isNegated() const { return negated; }
    // Where the clocks and the bound are constants: the clock numbers and the bound the test
    // applies on every state (x_i - x_j < bound, or <= bound).
    bool constantTest(uint32_t& i, uint32_t& j, double& value) const;
    // The exact value of the bound the test applies where it is a constant that its double only
    // rounds (a decimal as written); null otherwise.
    const base::Rational* getExactLimit() const { return exactLimit.get(); }
    // What the double of such a limit leaves of its exact value (the double nearest to the
    // difference; 0 for any other bound): the test reads the limit as the double plus this.
    double getLimitLo() const { return limitLo; }

    void accept(::ExpressionVisitor& visitor) override;
    // The clocks exchanged, strict and negated both inverted.
    ExpressionRef negate() override;
    int32_t evaluate(PublicState* state) override;
    // The test as one bound, its clocks and its limit read as the evaluation reads them.
    bool boundsOn(PublicState* state, ClockBound* room, size_t capacity, size_t& n) override;

protected:
    bool hasBoundsForm() override;

public:

private:
    ExpressionRef first;
    ExpressionRef second;
    ExpressionRef bound;
    bool strict;
    bool negated;
    // Whether the clocks and the limit are constants (the limit finite): not asked yet (-1), no
    // (0), yes (1). Constants are read without an evaluation.
    int8_t constant = -1;
    packed_span_t position;
    bool boundReadsValues;
    std::shared_ptr<const base::Rational> exactLimit;
    double limitLo = 0.0;
};

// A quantifier over the live instances of a dynamic template whose body is a state formula: for
// all is the conjunction of the body over the instances, exists their disjunction, evaluated in
// instance order as AndExpr and OrExpr evaluate their operands. The body reads the instance
// through the variable, set before each evaluation of it and back to -1 afterwards. So the clock
// constraints of the body reach the state as any other constraint does: through a delay window,
// for all intersects the delay sets of the instances as a conjunction does, and exists unites
// them as a disjunction does, whatever their order.
class DynamicQuantifierExpr : public Expression
{
public:
    DynamicQuantifierExpr(bool forAll, Variable* variable, int32_t templateIndex, const ExpressionRef& body);

    bool isForAll() const { return forAll; }
    const ExpressionRef& getBody() const { return body; }

    // Calls nothing, as the other expressions over spawned processes: the clocks of the body
    // are not known before the instances live.
    void accept(::ExpressionVisitor& visitor) override;
    // The other quantifier over the negated body.
    ExpressionRef negate() override;
    // CannotEvaluateExpression on a state that is not (and does not wrap) a concrete state.
    int32_t evaluate(PublicState* state) override;
    // For all narrows the set by each instance in turn, exists unites the instances' sets.
    int32_t evaluateIn(PublicState* state, DelayWindow& window) override;
    // Exists adds the body of each instance.
    void addDisjuncts(DisjunctUnion& parts) override;

private:
    // The system whose processes' constraints are kept, when the body's may be and a process
    // lives; null otherwise (the state is then read as usual).
    const System* keeping(PublicState* state, size_t count);
    // The constraints of a body that is a conjunction of clock constraints on constants, clocks
    // and members of the process, kept for each process (by its place among the dynamic
    // processes) while it serves the spawn they were computed for; null when the process's
    // constraints cannot be kept (the body fails for it, or reads a member that may change).
    const dbm::clock_constraint_t* keptConstraints(PublicState* state, const System& system, int32_t number);
    // The same for a process whose constraints are not kept for its present spawn: computes them,
    // at `place` among the dynamic processes.
    const dbm::clock_constraint_t* keepConstraints(PublicState* state, const System& system, size_t place,
                                                   int32_t number);

    bool forAll;
    Variable* variable;
    int32_t templateIndex;
    ExpressionRef body;

    // The body as a ClockExpr whose constraints may be kept, once the first evaluation has
    // looked (null when they may not be). An evaluation that takes a process's kept constraints
    // applies them to the state as the body's evaluation would, without reading the body.
    ClockExpr* keptBody = nullptr;
    bool bodyExamined = false;
    size_t keptCount = 0;
    struct Kept
    {
        uint64_t stamp = 0;
        bool usable = false;
    };
    std::vector<Kept> kept;
    std::vector<dbm::clock_constraint_t> keptArrays;
};

// One side of a bound on a sum of clocks: a single clock (the expression gives its number; null
// for the reference clock), or, with a variable, the sum over the live instances of a dynamic
// template of one clock of each (the expression gives its number once the variable holds the
// instance).
struct ClockSumTerm
{
    ExpressionRef clock;
    Variable* variable = nullptr;
    int32_t templateIndex = -1;
};

// added - subtracted < bound (strict) or <= bound where the terms (single clocks and sums of
// clocks over dynamic processes, each as often as it is written) are more than one clock or one
// difference of two (c + d, x - y - y), or include a sum over dynamic processes: tested as one sum
// of clocks on a concrete state through PublicState::satisfiesSum, which a delay window narrows by
// as by a single clock. The bound is a value expression that leaves its value in the result cell.
class ClockSumBoundExpr : public Expression
{
public:
    ClockSumBoundExpr(std::vector<ClockSumTerm> added, std::vector<ClockSumTerm> subtracted, const ExpressionRef& bound,
                      bool strict, bool negated, packed_span_t position);

    // Calls nothing, as the quantifiers.
    void accept(::ExpressionVisitor& visitor) override;
    // The sides exchanged, strict and the sign of the bound both inverted.
    ExpressionRef negate() override;
    // CannotEvaluateExpression on a state that is not (and does not wrap) a concrete state, and
    // "$Out_of_range_clock_constraint" at the comparison for a bound that is no finite number.
    int32_t evaluate(PublicState* state) override;

private:
    // Appends the clock numbers of a term to `clocks`.
    void collect(PublicState* state, const ClockSumTerm& term);

    std::vector<ClockSumTerm> added;
    std::vector<ClockSumTerm> subtracted;
    ExpressionRef bound;
    bool strict;
    bool negated;
    packed_span_t position;
    // Clock numbers of the current evaluation, kept so that evaluations allocate nothing once
    // the number of instances has been seen.
    std::vector<uint32_t> clocks;
};

// A condition on data that bounds sums of clocks of the model (c + d <= 6, v == 1 || c + d <= 6),
// where a symbolic state may read it: a concrete state and its delay windows read `onRuns`, whose
// bounds are read as sums of clocks (ClockSumBoundExpr); a symbolic state reads `onZone`, the byte
// code of the whole condition, which reads the clocks as numbers and fails at the first one, since
// no zone holds a sum of clocks. Trivial as that byte code is, so that a symbolic check reads the
// conditions around it in the order it reads byte code; its value changes while time passes.
class ClockSumCondition : public Expression
{
public:
    ClockSumCondition(const ExpressionRef& onRuns, const ExpressionRef& onZone);

    // The byte code's: no visitor looks into byte code.
    void accept(::ExpressionVisitor& visitor) override;
    // Both forms negated.
    ExpressionRef negate() override;
    int32_t evaluate(PublicState* state) override;
    int32_t evaluateIn(PublicState* state, DelayWindow& window) override;
    void addDisjuncts(DisjunctUnion& parts) override;

private:
    ExpressionRef onRuns;
    ExpressionRef onZone;
};

// Conjunction: the right operand is evaluated only when the left one holds.
class AndExpr : public Expression
{
public:
    AndExpr(const ExpressionRef& left, const ExpressionRef& right);

    const ExpressionRef& getLeft() const { return left; }
    const ExpressionRef& getRight() const { return right; }

    void accept(::ExpressionVisitor& visitor) override;
    // OrExpr of the negated operands.
    ExpressionRef negate() override;
    int32_t evaluate(PublicState* state) override;
    // The left side's set, narrowed by the right side's where the left side holds.
    int32_t evaluateIn(PublicState* state, DelayWindow& window) override;
    // The bounds of the left side, then those of the right side.
    bool boundsOn(PublicState* state, ClockBound* room, size_t capacity, size_t& n) override;

protected:
    bool hasBoundsForm() override;

private:
    ExpressionRef left;
    ExpressionRef right;
};

// Disjunction. A trivial side is tested first; when both sides constrain the zone of a symbolic
// state, the zone becomes the union of the parts where either side holds; through a delay window
// the delay set becomes the union of the sides' sets.
class OrExpr : public Expression
{
public:
    OrExpr(const ExpressionRef& left, const ExpressionRef& right);

    const ExpressionRef& getLeft() const { return left; }
    const ExpressionRef& getRight() const { return right; }

    void accept(::ExpressionVisitor& visitor) override;
    // makeConjunction of the negated operands.
    ExpressionRef negate() override;
    int32_t evaluate(PublicState* state) override;
    // The union of both sides' sets.
    int32_t evaluateIn(PublicState* state, DelayWindow& window) override;
    // The parts of both sides, a trivial side first as evaluate reads it.
    void addDisjuncts(DisjunctUnion& parts) override;

private:
    ExpressionRef left;
    ExpressionRef right;
};

// A sum of terms in 32-bit wrap-around arithmetic, evaluated in list order (the most recently
// added term first).
class SumExpr : public Expression
{
public:
    SumExpr();

    // Puts the term at the front of the list and merges its flags and sets.
    void addTerm(const ExpressionRef& term);
    const std::vector<ExpressionRef>& getTerms() const { return terms; }

    void accept(::ExpressionVisitor& visitor) override;
    // Bug "SumExpr cannot be negated.".
    ExpressionRef negate() override;
    int32_t evaluate(PublicState* state) override;

private:
    // Kept in evaluation order: the front of the list is the first element.
    std::vector<ExpressionRef> terms;
};

// The supremum of a clock over the zone as an encoded bound (the smallest int32 for an empty
// zone), or x <= ceil(v) on a concrete state with the clock at v.
class ClockSupExpr : public Expression
{
public:
    ClockSupExpr(const ExpressionRef& clock, const IndexSet& clocks);

    const ExpressionRef& getClock() const { return clock; }
    // Clock numbers the index expression can take.
    const IndexSet& getClocks() const { return clocks; }

    void accept(::ExpressionVisitor& visitor) override;
    // Bug "ClockSupExpr cannot be negated.".
    ExpressionRef negate() override;
    int32_t evaluate(PublicState* state) override;

protected:
    ExpressionRef clock;
    IndexSet clocks;
};

// The infimum of a clock over the zone as an encoded bound (the smallest int32 for an empty zone,
// as for the supremum), or x >= floor(v) as a non-strict bound on a concrete state.
class ClockInfExpr : public ClockSupExpr
{
public:
    ClockInfExpr(const ExpressionRef& clock, const IndexSet& clocks);

    int32_t evaluate(PublicState* state) override;
};

// The conjunction of two expressions, either of which may be null (the other is then the
// result). Two ClockExpr objects merge into one new ClockExpr; anything else gives an AndExpr.
ExpressionRef makeConjunction(const ExpressionRef& a, const ExpressionRef& b);

// Joins operands (at least one), in their order, with the binary `join` as a balanced tree
// rather than a chain nested as deep as the list is long: the binary nodes evaluate, visit,
// negate and free themselves recursively. Conjunction and disjunction are associative and
// their operands are evaluated left to right in either shape.
template <typename Join>
ExpressionRef joinBalanced(std::vector<ExpressionRef> operands, Join join)
{
    while (operands.size() > 1) {
        std::vector<ExpressionRef> joined;
        joined.reserve((operands.size() + 1) / 2);
        for (size_t i = 0; i + 1 < operands.size(); i += 2) {
            joined.push_back(join(operands[i], operands[i + 1]));
        }
        if (operands.size() % 2 != 0) {
            joined.push_back(std::move(operands.back()));
        }
        operands = std::move(joined);
    }
    return operands.front();
}

// The disjunction of the operands (at least one), in their order, as OrExpr nodes joined by
// joinBalanced.
ExpressionRef makeDisjunction(std::vector<ExpressionRef> operands);
