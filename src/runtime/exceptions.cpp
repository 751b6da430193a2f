/*
 * Each exception hands its message to std::runtime_error, which keeps its own copy, so what() does
 * not depend on the caller's string. The two message functions only build text and leave throwing
 * to their caller.
 */
#include "runtime/exceptions.h"

CannotEvaluateExpression::CannotEvaluateExpression(const std::string& message, packed_span_t span,
                                                   const std::string& context, int32_t stateNumber)
    : std::runtime_error(message), span(span), stateNumber(stateNumber), context(context)
{}

CompileError::CompileError(const std::string& message, packed_span_t span) : std::runtime_error(message), span(span)
{}

RuntimeError::RuntimeError(const std::string& message) : std::runtime_error(message) {}

InitialStateUndefinedException::InitialStateUndefinedException()
    : std::runtime_error("The initial state is undefined")
{}

std::string clockReadAsNumberMessage(const std::string& clockName)
{
    return "The value of clock '" + clockName + "' is read as a number, which symbolic checks do not support";
}

// The name is inserted as given: x yields "Value of clock 'x' is out of range".
std::string clockValueOutOfRangeMessage(const std::string& clockName)
{
    return "Value of clock '" + clockName + "' is out of range";
}
