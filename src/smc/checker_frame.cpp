#include "smc/checker_frame.h"

#include "pipeline/keys.h"
#include "runtime/concrete_state.h"
#include "runtime/exceptions.h"
#include "runtime/system.h"
#include "runtime/variable.h"

namespace {

// The number of the clock that bounds a run: the clock the expression names, or the global time
// clock (the last static clock) without one.
uint32_t boundClockNumber(const ExpressionRef& expression, ConcreteState* state)
{
    if (expression) {
        return static_cast<uint32_t>(expression->evaluate(state));
    }
    return static_cast<uint32_t>(state->getClocks().staticCount - 1);
}

// The error of a clock whose value is no finite number, out of the way of the reading that meets it.
[[noreturn, gnu::noinline, gnu::cold]] void clockOutOfRange(ConcreteState* state, uint32_t clock,
                                                           packed_span_t position)
{
    const ClockVariable* variable = state->getSystem()->getClockVariable(clock);
    throw CannotEvaluateExpression(clockValueOutOfRangeMessage(variable != nullptr ? variable->getName() : ""),
                                   position, "", -1);
}

// The value of the clock a query observes; one that is no finite number is an error at `position`.
// Out of line, so that a value that is no clock costs what it did.
[[gnu::noinline]] double observedClockValue(ConcreteState* state, uint32_t clock, packed_span_t position)
{
    double value;
    if (!state->readableClockValue(clock, value)) [[unlikely]] {
        clockOutOfRange(state, clock, position);
    }
    return value;
}

}  // namespace

double BoundClock::boundClockValue(ConcreteState* state) const
{
    return state->clockValue(boundClockNumber(boundClockExpression, state));
}

bool withinClockBound(ConcreteState* state, const ExpressionRef& clock, double bound, double& value)
{
    const ClockSum reading = state->difference(boundClockNumber(clock, state), 0);
    value = reading.value.hi;
    return meetsClockBound(reading.value, false, bound, reading.tolerance);
}

void ConcreteQuery::setProperty(const char* key, void* value)
{
    if (key == PROPERTY_EXPRESSION) {
        predicate = static_cast<Expression*>(value);
    }
}

bool ConcreteQuery::put(ConcreteState* state)
{
    if (predicate->evaluate(state) == 0) {
        return false;
    }
    *done = true;
    *satisfied = true;
    return true;
}

void ConcreteValue::setProperty(const char* key, void* value)
{
    if (key == PROPERTY_EXPRESSION) {
        expression = static_cast<Expression*>(value);
    }
}

bool ConcreteValue::put(ConcreteState* state)
{
    const int32_t i = expression->evaluate(state);
    if (!clockValued) {
        *cell = state->result;
        return true;
    }
    *cell = observedClockValue(state, static_cast<uint32_t>(i), position);
    return true;
}

void reportZeno(std::string* feedback)
{
    if (feedback != nullptr) {
        *feedback = "Run exceeds " + std::to_string(ZenoGuard::stepLimit) + " steps: probably Zeno behavior.\n";
    }
}

void StatisticalChecker::setCommonProperty(const char* key, void* value)
{
    if (key == PROPERTY_SYSTEM) {
        system = static_cast<System*>(value);
    } else if (key == PROPERTY_SILENT) {
        silent = *static_cast<bool*>(value);
    } else if (key == PROPERTY_STOP) {
        stopRequested = true;
    } else if (key == PROPERTY_FEEDBACK) {
        feedback = static_cast<std::string*>(value);
    }
}

void StatisticalChecker::emit(bool verdict)
{
    if (next != nullptr) {
        next->put(&verdict);
    }
}
