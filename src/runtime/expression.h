#pragma once

// Run-time expressions: the one interface through which the compiled model's guards, invariants,
// updates, clock constraints, query formulas and values are evaluated on a state, and its
// simplest implementations. Byte-code expressions (program_expression.h), variables
// (variable.h) and clock constraints (clock_expression.h) are the others.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "runtime/public_state.h"
#include "runtime/visitors.h"
#include "support/object.h"
#include "support/rational.h"

namespace ZOLT {
struct template_t;
}

class Variable;
class Expression;
class DelayWindow;
class DisjunctUnion;

using ExpressionRef = base::RefPtr<Expression>;

// Ordered set of global variable indices (read and write sets) or of clock numbers.
using IndexSet = std::set<uint32_t>;

// Adds every index of `from` to `into`.
inline void addAll(IndexSet& into, const IndexSet& from) { into.insert(from.begin(), from.end()); }

// A bound x_i - x_j < value (strict) or <= value on two clocks, with any finite limit; `exact` the
// exact value of the limit where the double only rounds it (null otherwise), and `lo` the double
// nearest to what the double leaves of it: the limit is read as value + lo, to twice the precision
// of a double. An aggregate initialisation that leaves them out leaves them null and 0; an array of
// bounds is not initialised (a step reads one on the stack at every delay).
struct ClockBound
{
    uint32_t i;
    uint32_t j;
    bool strict;
    double value;
    const base::Rational* exact;
    double lo;
};

// The longest conjunction of clock bounds a random run reads through boundsOn, on the stack.
inline constexpr size_t roomForBounds = 8;

class Expression : public base::Object
{
public:
    Expression() = default;
    ~Expression() override = default;

    // Evaluation yields a value without restricting the state's zone. Negation, sequencing and
    // products accept only such operands.
    bool trivial = false;
    // The expression describes a convex set of clock valuations (set by trivial expressions and
    // simple clock constraints, derived by the compound clock expressions); checkers choose
    // their method by it.
    bool convex = false;
    // The expression reads clock values as doubles: a compiled value expression whose source
    // uses a clock, or a floating-point clock guard (the "reads clocks" or "general hybrid"
    // flag). Set by the compiler, read by the concrete simulator.
    bool clockDependent = false;
    // The value may change while time passes without a transition (dynamic sums, sums of
    // guards or invariants over processes, wrapped formulas of simulation queries; the
    // "constraint" flag of the simulator's delay step).
    bool timeDependent = false;

private:
    // mayGiveBounds' answer: not asked yet (-1), no (0), perhaps (1). Beside the flags above, in
    // the room their alignment leaves.
    int8_t boundsForm = -1;

public:

    // Variables the expression may read and write (global indices).
    IndexSet reads;
    IndexSet writes;

    virtual void accept(::ExpressionVisitor& visitor) = 0;
    virtual ExpressionRef negate() = 0;
    // The value on the state (a truth value is 0 or 1). A floating-point value is left in the
    // state's result cell. CannotEvaluateExpression is the only exception that may escape.
    virtual int32_t evaluate(PublicState* state) = 0;
    // Evaluates the expression through a delay window (see runtime/delay_window.h) as a part of
    // a conjunction: narrows the window's current set, the delays at which the evaluation
    // reaches this part, to those at which the part holds too. By default the expression is
    // evaluated as it is on any state, its clock constraints narrowing the set as they are met;
    // a part on data that fails holds at no delay. Connectives evaluate their parts each where
    // the plain evaluation would reach it. Whether the set holds now.
    virtual int32_t evaluateIn(PublicState* state, DelayWindow& window);
    // Adds the expression to the union of the parts of a disjunction: by default one part.
    // Disjunctions add their own parts, so that nested ones make one flat union.
    virtual void addDisjuncts(DisjunctUnion& parts);
    virtual bool isConstant() const { return false; }
    virtual bool isForeach() const { return false; }
    // For a conjunction of clock constraints whose every part is a constant or a clock: the
    // constraints its evaluation applies to the state, the same on every state (n of them);
    // null for any other expression. Known without a call once it has been asked.
    const dbm::clock_constraint_t* fixedConstraints(size_t& n)
    {
        if (fixedList != nullptr) {
            n = fixedCount;
            return fixedList;
        }
        return findFixedConstraints(n);
    }

    // For a conjunction of clock constraints whose parts the state gives (the clocks of a spawned
    // process, a limit it reads): the constraints its evaluation applies to this state (n of
    // them), however many, or the fixed ones; null for any other expression. They stay valid until
    // the expression is read again. Raises what evaluate raises.
    virtual const dbm::clock_constraint_t* constraintsOn(PublicState* state, size_t& n)
    {
        (void)state;
        n = 0;
        return nullptr;
    }
    // The constraints a conjunction of clock constraints applies to this state: its fixed ones,
    // or those whose parts the state gives; null for any other expression.
    const dbm::clock_constraint_t* constraintsNow(PublicState* state, size_t& n)
    {
        if (const dbm::clock_constraint_t* fixed = fixedConstraints(n)) {
            return fixed;
        }
        return constraintsOn(state, n);
    }

    // For a conjunction of clock bounds (fixed clock constraints, bounds with floating-point
    // limits whose clocks and limits are constants or read from the state, the constant true):
    // the bounds its evaluation tests on this state, in the order it tests them, written into
    // `room` (n of them); false for any other expression, for a conjunction of more than
    // `capacity`, and where a clock or a limit cannot be read (the evaluation then says why).
    virtual bool boundsOn(PublicState* state, ClockBound* room, size_t capacity, size_t& n);
    // Whether boundsOn may give bounds on some state: false for an expression of a form that
    // never does (a bound on a sum over spawned processes, a condition on data beside clock
    // constraints), known without a call once it has been asked.
    bool mayGiveBounds()
    {
        if (boundsForm < 0) {
            boundsForm = hasBoundsForm() ? 1 : 0;
        }
        return boundsForm != 0;
    }

protected:
    // Whether the expression is of a form boundsOn may read (see mayGiveBounds): by default a
    // conjunction of fixed clock constraints.
    virtual bool hasBoundsForm();

public:
    // Operations of quantifiers over spawned processes (ForeachExpr); every other expression
    // raises Bug "Should not be called on normal expressions".
    virtual void setVal(int32_t value);
    virtual Variable* getVariable() const;
    virtual int32_t getTemplateIndex() const;
    virtual std::string getName() const;

protected:
    // fixedConstraints for an expression that has not told yet: null by default.
    virtual const dbm::clock_constraint_t* findFixedConstraints(size_t& n)
    {
        n = 0;
        return nullptr;
    }
    // What fixedConstraints answers without a call (null: ask findFixedConstraints).
    const dbm::clock_constraint_t* fixedList = nullptr;
    size_t fixedCount = 0;
};

// Base of expressions whose evaluation does not restrict the zone: sets trivial and convex.
class TrivialExpression : public Expression
{
public:
    TrivialExpression();

    // A new NotExpression around this expression.
    ExpressionRef negate() override;
};

class Constant : public TrivialExpression
{
public:
    explicit Constant(int32_t value);

    int32_t getValue() const { return value; }

    void accept(::ExpressionVisitor& visitor) override;
    int32_t evaluate(PublicState* state) override;
    bool isConstant() const override { return true; }
    // True, with no bound, for a constant other than 0.
    bool boundsOn(PublicState* state, ClockBound* room, size_t capacity, size_t& n) override;

protected:
    bool hasBoundsForm() override { return true; }

public:

private:
    int32_t value;
};

// The expression as a Constant when it is one (not a kind derived from it), else null.
const Constant* asConstant(const Expression* expression);
// An expression that is a Constant other than 0: it holds on every state, and the hot paths skip
// evaluating it.
bool isTrueConstant(const Expression* expression);

// Writes its value into the result cell and evaluates to 0.
class DoubleConstant : public TrivialExpression
{
public:
    explicit DoubleConstant(double value);
    // The number `value` standing for `exact` (a decimal as the model writes it, a fold of such
    // numbers), which the double may only round; `exact` is kept, however long, where the double
    // is not it.
    DoubleConstant(double value, const base::Rational& exact);

    double getValue() const { return value; }
    // The exact value where the double only rounds it; null where it is the double.
    const base::Rational* getExact() const { return exact.get(); }

    void accept(::ExpressionVisitor& visitor) override;
    int32_t evaluate(PublicState* state) override;
    bool isConstant() const override { return true; }

private:
    double value;
    std::shared_ptr<const base::Rational> exact;
};

// A floating-point number that the code of a spawned process holds where the arguments of its
// spawn give it: a spawn that reuses the process sets it to what its own arguments give. It writes
// its value into the result cell and evaluates to 0, as a DoubleConstant does, but it is no
// constant: nothing may read it once for every state.
class DoubleCell : public TrivialExpression
{
public:
    explicit DoubleCell(double value);

    double getValue() const { return value; }
    void setValue(double v) { value = v; }

    void accept(::ExpressionVisitor& visitor) override;
    int32_t evaluate(PublicState* state) override;

private:
    double value;
};

// A floating-point value that the compiler computed from numbers and constants, with the code that
// computes it. Where the machine computes with floating-point values (on a concrete state, or on
// none) the code would leave the value itself: the value is left without running it. On any other
// state (a symbolic one) the code runs, so that it fails there as it always did: a symbolic check
// that meets a bound reading a floating-point constant is refused for that constant.
class ComputedDoubleConstant : public DoubleConstant
{
public:
    ComputedDoubleConstant(double value, const ExpressionRef& code);
    ComputedDoubleConstant(double value, const base::Rational& exact, const ExpressionRef& code);

    int32_t evaluate(PublicState* state) override;

private:
    ExpressionRef code;
};

// Logical negation of a trivial expression. Made by TrivialExpression::negate; negating it again
// gives back the operand.
class NotExpression : public TrivialExpression
{
public:
    // Bug "NotExpression used with non-trivial expression." unless the operand is trivial.
    explicit NotExpression(const ExpressionRef& operand);

    const ExpressionRef& getOperand() const { return operand; }

    void accept(::ExpressionVisitor& visitor) override;
    ExpressionRef negate() override;
    int32_t evaluate(PublicState* state) override;

private:
    ExpressionRef operand;
};

// Evaluates the first, then gives the value of the second. Both must be trivial.
class CommaExpression : public TrivialExpression
{
public:
    // Bug "CommaExpression used with non-trivial expressions." unless both are trivial.
    CommaExpression(const ExpressionRef& first, const ExpressionRef& second);

    const ExpressionRef& getFirst() const { return first; }
    const ExpressionRef& getSecond() const { return second; }

    void accept(::ExpressionVisitor& visitor) override;
    int32_t evaluate(PublicState* state) override;

private:
    ExpressionRef first;
    ExpressionRef second;
};

// The product of two trivial expressions in 32-bit wrap-around arithmetic (first evaluated first).
class Product : public TrivialExpression
{
public:
    // Bug "Product used with non-trivial expressions." unless both are trivial.
    Product(const ExpressionRef& first, const ExpressionRef& second);

    const ExpressionRef& getFirst() const { return first; }
    const ExpressionRef& getSecond() const { return second; }

    void accept(::ExpressionVisitor& visitor) override;
    int32_t evaluate(PublicState* state) override;

private:
    ExpressionRef first;
    ExpressionRef second;
};

// A quantifier over the instances of a dynamic template: the caller sets the instance's process
// number with setVal before each evaluation; the evaluation binds the variable to it, runs the
// body and forgets the value again.
class ForeachExpr : public Expression
{
public:
    ForeachExpr(const std::string& name, Variable* variable, int32_t templateIndex, const ExpressionRef& body);

    const ExpressionRef& getBody() const { return body; }

    void accept(::ExpressionVisitor& visitor) override;
    // The expression itself.
    ExpressionRef negate() override;
    // Bug "Evaluate called before setVal" when no value is set; else 1.
    int32_t evaluate(PublicState* state) override;
    bool isForeach() const override { return true; }
    void setVal(int32_t value) override;
    Variable* getVariable() const override;
    int32_t getTemplateIndex() const override;
    std::string getName() const override;
    // Bug "getReads should not be called on ForeachExpressions".
    const IndexSet& getReads() const;

private:
    std::string name;
    int32_t currentValue = -1;
    Variable* variable;
    int32_t templateIndex;
    ExpressionRef body;
};

// The sum over the live instances of a dynamic template of the double value of a term, on a
// concrete state. The sum is left in the result cell and returned truncated toward zero. It is a
// number (trivial): used as a condition, it holds where it is not 0, and a term that is a clock
// constraint is read for its value without narrowing the delay window of the formula around it.
class DynamicSumExpression : public Expression
{
public:
    DynamicSumExpression(const ZOLT::template_t* dynamicTemplate, const ExpressionRef& term, Variable* variable);

    const ExpressionRef& getTerm() const { return term; }

    void accept(::ExpressionVisitor& visitor) override;
    // The sum used as a condition, negated: a NotExpression around it.
    ExpressionRef negate() override;
    // CannotEvaluateExpression on a state that is not (and does not wrap) a concrete state.
    int32_t evaluate(PublicState* state) override;

private:
    const ZOLT::template_t* dynamicTemplate;
    ExpressionRef term;
    Variable* variable;
};
