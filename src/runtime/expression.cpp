#include "runtime/expression.h"

#include <cmath>
#include <typeinfo>

#include "language/system.h"
#include "runtime/concrete_state.h"
#include "runtime/delay_window.h"
#include "runtime/exact_clocks.h"
#include "runtime/exceptions.h"
#include "runtime/variable.h"
#include "support/arith.h"
#include "support/exceptions.h"

namespace {
const char* const notForeach = "Should not be called on normal expressions";
}  // namespace

int32_t Expression::evaluateIn(PublicState* state, DelayWindow& window)
{
    if (trivial && (clockDependent || timeDependent)) {
        // Its value changes while time passes in ways no set follows.
        window.markInexact();
    }
    if (window.current().holdsNow()) {
        // Reached now: read as the plain evaluation reads it, errors included.
        const int32_t value = evaluate(state);
        if (trivial && value == 0) {
            // A condition on data, or on clock values read as numbers, that fails now: as in a
            // plain evaluation, waiting is not taken to change it.
            window.current().clear();
            window.markHopeless();
        }
        return window.current().holdsNow() ? 1 : 0;
    }
    if (trivial && (clockDependent || timeDependent)) {
        // Reached only later, when the value it reads will not be the present one: left open.
        return 0;
    }
    // Reached only later: a condition on data keeps its present value while time passes, but
    // one that cannot be computed yet (an index that a transition brings into range before it
    // is reached, say) leaves the part open instead of failing a run that never reads it.
    const size_t depth = window.depth();
    DelaySet& narrowed = window.push();
    int32_t value;
    try {
        value = evaluate(state);
    } catch (const CannotEvaluateExpression&) {
        window.popTo(depth);
        window.markInexact();
        return 0;
    }
    const bool hopeless = window.currentHopeless() || (trivial && value == 0);
    window.popTo(depth);
    window.current().assign(narrowed);
    if (trivial && value == 0) {
        window.current().clear();
    }
    if (hopeless) {
        window.markHopeless();
    }
    return 0;
}

void Expression::addDisjuncts(DisjunctUnion& parts)
{
    parts.addPart(*this);
}

void Expression::setVal(int32_t)
{
    throw Bug(notForeach);
}

Variable* Expression::getVariable() const
{
    throw Bug(notForeach);
}

int32_t Expression::getTemplateIndex() const
{
    throw Bug(notForeach);
}

std::string Expression::getName() const
{
    throw Bug(notForeach);
}

TrivialExpression::TrivialExpression()
{
    trivial = true;
    convex = true;
}

ExpressionRef TrivialExpression::negate()
{
    return ExpressionRef(new NotExpression(ExpressionRef(this)));
}

Constant::Constant(int32_t value) : value(value) {}

void Constant::accept(ExpressionVisitor& visitor)
{
    visitor.visitConstant(this);
}

int32_t Constant::evaluate(PublicState*)
{
    return value;
}

bool Constant::boundsOn(PublicState*, ClockBound*, size_t, size_t& n)
{
    n = 0;
    return value != 0;
}

bool Expression::hasBoundsForm()
{
    size_t count = 0;
    return fixedConstraints(count) != nullptr;
}

bool Expression::boundsOn(PublicState*, ClockBound* room, size_t capacity, size_t& n)
{
    size_t count = 0;
    const dbm::clock_constraint_t* fixed = fixedConstraints(count);
    if (fixed == nullptr || count > capacity) {
        return false;
    }
    for (size_t k = 0; k < count; ++k) {
        room[k] = ClockBound{fixed[k].i, fixed[k].j, dbm::isStrict(fixed[k].bound),
                             static_cast<double>(dbm::boundValue(fixed[k].bound)), nullptr, 0.0};
    }
    n = count;
    return true;
}

const Constant* asConstant(const Expression* expression)
{
    return expression != nullptr && typeid(*expression) == typeid(Constant) ? static_cast<const Constant*>(expression)
                                                                             : nullptr;
}

bool isTrueConstant(const Expression* expression)
{
    const Constant* constant = asConstant(expression);
    return constant != nullptr && constant->getValue() != 0;
}

DoubleConstant::DoubleConstant(double value) : value(value) {}

DoubleConstant::DoubleConstant(double value, const base::Rational& exact) : value(value)
{
    if (!exact.isDouble(value)) {
        this->exact = std::make_shared<const base::Rational>(exact);
    }
}

void DoubleConstant::accept(ExpressionVisitor&) {}

int32_t DoubleConstant::evaluate(PublicState* state)
{
    if (state != nullptr) {
        state->result = value;
    }
    return 0;
}

DoubleCell::DoubleCell(double value) : value(value) {}

void DoubleCell::accept(ExpressionVisitor&) {}

int32_t DoubleCell::evaluate(PublicState* state)
{
    if (state != nullptr) {
        state->result = value;
    }
    return 0;
}

ComputedDoubleConstant::ComputedDoubleConstant(double value, const ExpressionRef& code)
    : DoubleConstant(value), code(code)
{
    reads = code->reads;
}

ComputedDoubleConstant::ComputedDoubleConstant(double value, const base::Rational& exact, const ExpressionRef& code)
    : DoubleConstant(value, exact), code(code)
{
    reads = code->reads;
}

int32_t ComputedDoubleConstant::evaluate(PublicState* state)
{
    if (state != nullptr && state->getConcreteState() == nullptr) {
        return code->evaluate(state);
    }
    return DoubleConstant::evaluate(state);
}

NotExpression::NotExpression(const ExpressionRef& operand) : operand(operand)
{
    if (!operand->trivial) {
        throw Bug("NotExpression used with non-trivial expression.");
    }
    reads = operand->reads;
    writes = operand->writes;
    // The negation of a value that changes while time passes changes with it.
    clockDependent = operand->clockDependent;
    timeDependent = operand->timeDependent;
}

void NotExpression::accept(ExpressionVisitor& visitor)
{
    operand->accept(visitor);
    visitor.visitNot(this);
}

ExpressionRef NotExpression::negate()
{
    return operand;
}

int32_t NotExpression::evaluate(PublicState* state)
{
    return operand->evaluate(state) == 0 ? 1 : 0;
}

CommaExpression::CommaExpression(const ExpressionRef& first, const ExpressionRef& second)
    : first(first), second(second)
{
    if (!first->trivial || !second->trivial) {
        throw Bug("CommaExpression used with non-trivial expressions.");
    }
    reads = first->reads;
    addAll(reads, second->reads);
    writes = first->writes;
    addAll(writes, second->writes);
}

void CommaExpression::accept(ExpressionVisitor& visitor)
{
    first->accept(visitor);
    second->accept(visitor);
    visitor.visitComma(this);
}

int32_t CommaExpression::evaluate(PublicState* state)
{
    first->evaluate(state);
    return second->evaluate(state);
}

Product::Product(const ExpressionRef& first, const ExpressionRef& second) : first(first), second(second)
{
    if (!first->trivial || !second->trivial) {
        throw Bug("Product used with non-trivial expressions.");
    }
    reads = first->reads;
    addAll(reads, second->reads);
    writes = first->writes;
    addAll(writes, second->writes);
}

void Product::accept(ExpressionVisitor& visitor)
{
    first->accept(visitor);
    second->accept(visitor);
    visitor.visitProduct(this);
}

int32_t Product::evaluate(PublicState* state)
{
    const int32_t a = first->evaluate(state);
    const int32_t b = second->evaluate(state);
    return base::mulWrap(a, b);
}

ForeachExpr::ForeachExpr(const std::string& name, Variable* variable, int32_t templateIndex,
                         const ExpressionRef& body)
    : name(name), variable(variable), templateIndex(templateIndex), body(body)
{}

void ForeachExpr::accept(ExpressionVisitor&) {}

ExpressionRef ForeachExpr::negate()
{
    return ExpressionRef(this);
}

int32_t ForeachExpr::evaluate(PublicState* state)
{
    if (currentValue < 0) {
        throw Bug("Evaluate called before setVal");
    }
    variable->setValue(state, currentValue);
    // The value is forgotten before the body runs, so an evaluation that reaches this expression
    // again (from its own body, or without a new setVal) is refused.
    currentValue = -1;
    body->evaluate(state);
    return 1;
}

void ForeachExpr::setVal(int32_t value)
{
    currentValue = value;
}

Variable* ForeachExpr::getVariable() const
{
    return variable;
}

int32_t ForeachExpr::getTemplateIndex() const
{
    return templateIndex;
}

std::string ForeachExpr::getName() const
{
    return name;
}

const IndexSet& ForeachExpr::getReads() const
{
    throw Bug("getReads should not be called on ForeachExpressions");
}

DynamicSumExpression::DynamicSumExpression(const ZOLT::template_t* dynamicTemplate, const ExpressionRef& term,
                                           Variable* variable)
    : dynamicTemplate(dynamicTemplate), term(term), variable(variable)
{
    // A number: its terms are read for their values, and it constrains no clock.
    trivial = true;
}

void DynamicSumExpression::accept(ExpressionVisitor&) {}

ExpressionRef DynamicSumExpression::negate()
{
    // A sum used as a condition holds where it is not 0, its negation where it is.
    return ExpressionRef(new NotExpression(ExpressionRef(this)));
}

int32_t DynamicSumExpression::evaluate(PublicState* state)
{
    ConcreteState* concrete = state != nullptr ? state->getConcreteState() : nullptr;
    if (concrete == nullptr) {
        throw CannotEvaluateExpression("A sum over dynamic processes can only be evaluated on a concrete state",
                                       NO_POSITION);
    }
    double sum = 0.0;
    const SpawnTable* table = concrete->spawnTable;
    const size_t index = static_cast<size_t>(dynamicTemplate->dynamicIndex);
    if (table != nullptr && index < table->size()) {
        const SpawnRecord& record = (*table)[index];
        for (int64_t k = 0; k < record.liveCount && static_cast<size_t>(k) < record.liveNumbers.size(); ++k) {
            variable->setValue(state, record.liveNumbers[static_cast<size_t>(k)]);
            state->result = 0.0;
            state->beginEvaluation();
            term->evaluate(state);
            state->endEvaluation();
            sum += state->result;
        }
    }
    state->result = sum;
    return doubleToInt32(sum);
}
