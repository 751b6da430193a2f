/*
 * Supplies the default behaviour of the builder callbacks for types, declarations, processes,
 * statements and expressions. Five methods return normally or leave the outcome to a handler; the
 * rest throw NotSupportedException with a text that begins with the method's name. A builder based
 * on this class brings its own versions of the callbacks it can handle, and a construct it cannot
 * handle ends in an exception instead of being silently dropped. errorf and warnf are the milder
 * way out: they format a message and pass it to handleError or handleWarning.
 */
#include "frontend/builder.h"

#include <cstdarg>
#include <cstdio>

namespace ZOLT {

// Replaces the stored span as a whole: nothing is merged with the earlier one, and the order of
// the two ends is not checked here. After setPosition(12, 20) the span is built from 12 and 20
// until the next call.
void AbstractBuilder::setPosition(int32_t start, int32_t end)
{
    position = span_t(start, end);
}

// Answers no whatever the name, so a builder that knows type names needs its own version. As a
// plain query it returns instead of throwing, and the caller can go on with the answer.
bool AbstractBuilder::isTypeName(const char*)
{
    return false;
}

// Returns quietly, so a builder without closing work can leave it as it is, unlike the callbacks
// further down.
void AbstractBuilder::done() {}

// Takes a printf format: the arguments must match its conversions, and text from elsewhere belongs
// behind a %s, not in the format itself. The result is cut to fit the buffer: of a 300-character
// message the first 255 characters and the terminating null remain.
void AbstractBuilder::errorf(const char* format, ...)
{
    char buffer[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    // The pointer refers to a local array, so a handler that keeps the text must copy it. Control
    // returns to the caller of errorf unless the handler throws.
    handleError(buffer);
}

// Same steps and same limit of 255 characters as errorf, but the text goes to handleWarning. The
// buffer belongs to the single call, so a handler may itself call warnf or errorf without spoiling
// the text it was given.
void AbstractBuilder::warnf(const char* format, ...)
{
    char buffer[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    handleWarning(buffer);
}

// From here on the callbacks throw. Parameters are left unnamed because no argument is read.
// Throwing instead of returning keeps a builder from going on with part of its input left out, and
// the method's name in the text tells a catch site which callback was needed.
void AbstractBuilder::exprProbaQuantitative()
{
    throw NotSupportedException("exprProbaQuantitative is not supported");
}

void AbstractBuilder::exprSimulate()
{
    throw NotSupportedException("exprSimulate is not supported");
}

void AbstractBuilder::typeDuplicate()
{
    throw NotSupportedException("typeDuplicate is not supported");
}

void AbstractBuilder::typePop()
{
    throw NotSupportedException("typePop is not supported");
}

// The type callbacks do not fall back on one another: a builder with its own typeInt still gets an
// exception from typeBoundedInt.
void AbstractBuilder::typeBool(int)
{
    throw NotSupportedException("typeBool is not supported");
}

void AbstractBuilder::typeInt(int)
{
    throw NotSupportedException("typeInt is not supported");
}

void AbstractBuilder::typeDouble(int)
{
    throw NotSupportedException("typeDouble is not supported");
}

void AbstractBuilder::typeBoundedInt(int)
{
    throw NotSupportedException("typeBoundedInt is not supported");
}

void AbstractBuilder::typeChannel(int)
{
    throw NotSupportedException("typeChannel is not supported");
}

void AbstractBuilder::typeClock(int)
{
    throw NotSupportedException("typeClock is not supported");
}

void AbstractBuilder::typeVoid()
{
    throw NotSupportedException("typeVoid is not supported");
}

// Arrays given by a size and arrays given by a type are separate callbacks, so support for one
// does not bring the other.
void AbstractBuilder::typeArrayOfSize(uint32_t)
{
    throw NotSupportedException("typeArrayOfSize is not supported");
}

void AbstractBuilder::typeArrayOfType(uint32_t)
{
    throw NotSupportedException("typeArrayOfType is not supported");
}

void AbstractBuilder::typeScalar(int)
{
    throw NotSupportedException("typeScalar is not supported");
}

void AbstractBuilder::typeName(int, const char*)
{
    throw NotSupportedException("typeName is not supported");
}

// A builder that handles structures needs both this and structField; with only one of them
// replaced, the other still throws.
void AbstractBuilder::typeStruct(int, uint32_t)
{
    throw NotSupportedException("typeStruct is not supported");
}

void AbstractBuilder::structField(const char*)
{
    throw NotSupportedException("structField is not supported");
}

void AbstractBuilder::declTypeDef(const char*)
{
    throw NotSupportedException("declTypeDef is not supported");
}

// Throws for true and false alike. A builder that can handle only one value of the flag has to
// reject the other itself once it replaces this method.
void AbstractBuilder::declVar(const char*, bool)
{
    throw NotSupportedException("declVar is not supported");
}

// The unusual spelling is part of the interface: a derived class must repeat it exactly, or it
// adds a new method and this one still throws.
void AbstractBuilder::declInitialieserList(uint32_t)
{
    throw NotSupportedException("declInitialieserList is not supported");
}

void AbstractBuilder::declFieldInit(const char*)
{
    throw NotSupportedException("declFieldInit is not supported");
}

void AbstractBuilder::declProgress(bool)
{
    throw NotSupportedException("declProgress is not supported");
}

// The six gantt callbacks throw independently. A builder that wants to skip charts needs an empty
// body for all six; with only ganttDeclStart replaced, the next gantt callback still ends in the
// exception.
void AbstractBuilder::ganttDeclStart(const char*)
{
    throw NotSupportedException("ganttDeclStart is not supported");
}

void AbstractBuilder::ganttDeclSelect(const char*)
{
    throw NotSupportedException("ganttDeclSelect is not supported");
}

void AbstractBuilder::ganttDeclEnd()
{
    throw NotSupportedException("ganttDeclEnd is not supported");
}

void AbstractBuilder::ganttStart()
{
    throw NotSupportedException("ganttStart is not supported");
}

void AbstractBuilder::ganttEntrySelect(const char*)
{
    throw NotSupportedException("ganttEntrySelect is not supported");
}

void AbstractBuilder::ganttEntryEnd()
{
    throw NotSupportedException("ganttEntryEnd is not supported");
}

void AbstractBuilder::declParameter(const char*, bool)
{
    throw NotSupportedException("declParameter is not supported");
}

// Begin and end are separate callbacks. If a builder accepts the beginning but keeps this class's
// end, the exception comes after its own work has started, and nothing here undoes that work.
void AbstractBuilder::declFuncBegin(const char*)
{
    throw NotSupportedException("declFuncBegin is not supported");
}

void AbstractBuilder::declFuncEnd()
{
    throw NotSupportedException("declFuncEnd is not supported");
}

// One of two overloads; the other takes a statement_block_t. Both throw the same text, so the
// message alone does not tell which one was called.
void AbstractBuilder::procBegin(const char*, bool, const std::string&, const std::string&)
{
    throw NotSupportedException("procBegin is not supported");
}

void AbstractBuilder::procEnd()
{
    throw NotSupportedException("procEnd is not supported");
}

// The commit, urgent and init callbacks below are not routed through this one, so a builder that
// takes states needs its own version of each that its input can reach.
void AbstractBuilder::procState(const char*, bool, bool)
{
    throw NotSupportedException("procState is not supported");
}

void AbstractBuilder::procStateCommit(const char*)
{
    throw NotSupportedException("procStateCommit is not supported");
}

void AbstractBuilder::procStateUrgent(const char*)
{
    throw NotSupportedException("procStateUrgent is not supported");
}

void AbstractBuilder::procStateInit(const char*)
{
    throw NotSupportedException("procStateInit is not supported");
}

// The parts of an edge, from selection to probability, each have their own callback. A builder
// that accepts edges but not, say, procProb fails in the middle of an edge, with the edge already
// begun on its side.
void AbstractBuilder::procEdgeBegin(const char*, const char*, bool, const char*)
{
    throw NotSupportedException("procEdgeBegin is not supported");
}

void AbstractBuilder::procEdgeEnd(const char*, const char*)
{
    throw NotSupportedException("procEdgeEnd is not supported");
}

void AbstractBuilder::procSelect(const char*)
{
    throw NotSupportedException("procSelect is not supported");
}

void AbstractBuilder::procGuard()
{
    throw NotSupportedException("procGuard is not supported");
}

void AbstractBuilder::procSync(int)
{
    throw NotSupportedException("procSync is not supported");
}

void AbstractBuilder::procUpdate()
{
    throw NotSupportedException("procUpdate is not supported");
}

void AbstractBuilder::procProb()
{
    throw NotSupportedException("procProb is not supported");
}

void AbstractBuilder::procBranchpoint(const char*)
{
    throw NotSupportedException("procBranchpoint is not supported");
}

void AbstractBuilder::procInstanceLine()
{
    throw NotSupportedException("procInstanceLine is not supported");
}

void AbstractBuilder::instanceName(const char*, bool)
{
    throw NotSupportedException("instanceName is not supported");
}

void AbstractBuilder::instanceNameBegin(const char*)
{
    throw NotSupportedException("instanceNameBegin is not supported");
}

// Spelled without the second e of instance, in the name and in the message. A search for the
// regular spelling does not find it, and a replacement must use the same letters.
void AbstractBuilder::instancNameEnd(const char*, uint32_t)
{
    throw NotSupportedException("instancNameEnd is not supported");
}

// Two overloads share this name and text. The long one takes the names and flags, the short one a
// single int, and replacing one leaves the other throwing.
void AbstractBuilder::procMessage(const char*, const char*, int, bool)
{
    throw NotSupportedException("procMessage is not supported");
}

void AbstractBuilder::procMessage(int)
{
    throw NotSupportedException("procMessage is not supported");
}

// The overload without parameters is a callback of its own and is not called from here; the same
// holds for the two forms of procLscUpdate below.
void AbstractBuilder::procCondition(const std::vector<std::string>&, int, bool, bool)
{
    throw NotSupportedException("procCondition is not supported");
}

void AbstractBuilder::procCondition()
{
    throw NotSupportedException("procCondition is not supported");
}

void AbstractBuilder::procLscUpdate(const char*, int, bool)
{
    throw NotSupportedException("procLscUpdate is not supported");
}

void AbstractBuilder::procLscUpdate()
{
    throw NotSupportedException("procLscUpdate is not supported");
}

void AbstractBuilder::hasPrechart(bool)
{
    throw NotSupportedException("hasPrechart is not supported");
}

// Chosen by its argument type over the version with names and strings. A derived class that
// declares just one procBegin hides the other for calls made through the derived type, unless it
// adds a using-declaration.
void AbstractBuilder::procBegin(statement_block_t)
{
    throw NotSupportedException("procBegin is not supported");
}

void AbstractBuilder::procEnd(statement_block_t)
{
    throw NotSupportedException("procEnd is not supported");
}

// Even a statement without effect throws, so a builder that walks function bodies needs at least
// an empty body here.
void AbstractBuilder::emptyStatement()
{
    throw NotSupportedException("emptyStatement is not supported");
}

// The four loop forms, for, iteration, while and do-while, are not mapped onto one another; each
// needs its own pair of begin and end.
void AbstractBuilder::forBegin()
{
    throw NotSupportedException("forBegin is not supported");
}

void AbstractBuilder::forEnd()
{
    throw NotSupportedException("forEnd is not supported");
}

void AbstractBuilder::iterationBegin(const char*)
{
    throw NotSupportedException("iterationBegin is not supported");
}

void AbstractBuilder::iterationEnd(const char*)
{
    throw NotSupportedException("iterationEnd is not supported");
}

void AbstractBuilder::whileBegin()
{
    throw NotSupportedException("whileBegin is not supported");
}

void AbstractBuilder::whileEnd()
{
    throw NotSupportedException("whileEnd is not supported");
}

void AbstractBuilder::doWhileBegin()
{
    throw NotSupportedException("doWhileBegin is not supported");
}

void AbstractBuilder::doWhileEnd()
{
    throw NotSupportedException("doWhileEnd is not supported");
}

// Three callbacks make up a conditional. None calls another, so a builder that replaces ifBegin
// and ifEnd but not ifElse works until the first ifElse call.
void AbstractBuilder::ifBegin()
{
    throw NotSupportedException("ifBegin is not supported");
}

void AbstractBuilder::ifElse()
{
    throw NotSupportedException("ifElse is not supported");
}

void AbstractBuilder::ifEnd(bool)
{
    throw NotSupportedException("ifEnd is not supported");
}

void AbstractBuilder::breakStatement()
{
    throw NotSupportedException("breakStatement is not supported");
}

void AbstractBuilder::continueStatement()
{
    throw NotSupportedException("continueStatement is not supported");
}

// The partner of switchEnd, although its name does not end in Begin. Cases and the default have
// their own pairs below.
void AbstractBuilder::switchStatement()
{
    throw NotSupportedException("switchStatement is not supported");
}

void AbstractBuilder::switchEnd()
{
    throw NotSupportedException("switchEnd is not supported");
}

void AbstractBuilder::caseBegin()
{
    throw NotSupportedException("caseBegin is not supported");
}

void AbstractBuilder::caseEnd()
{
    throw NotSupportedException("caseEnd is not supported");
}

void AbstractBuilder::defaultBegin()
{
    throw NotSupportedException("defaultBegin is not supported");
}

void AbstractBuilder::defaultEnd()
{
    throw NotSupportedException("defaultEnd is not supported");
}

void AbstractBuilder::exprStatement()
{
    throw NotSupportedException("exprStatement is not supported");
}

// Returns with and without a value share this callback, if the flag tells them apart in a derived
// version; here both values throw.
void AbstractBuilder::returnStatement(bool)
{
    throw NotSupportedException("returnStatement is not supported");
}

void AbstractBuilder::assertStatement()
{
    throw NotSupportedException("assertStatement is not supported");
}

// Truth values, doubles, names and exprNar go through separate callbacks; none is turned into
// another, for example true into the number 1.
void AbstractBuilder::exprFalse()
{
    throw NotSupportedException("exprFalse is not supported");
}

void AbstractBuilder::exprTrue()
{
    throw NotSupportedException("exprTrue is not supported");
}

void AbstractBuilder::exprDouble(double, const char*)
{
    throw NotSupportedException("exprDouble is not supported");
}

void AbstractBuilder::exprId(const char*)
{
    throw NotSupportedException("exprId is not supported");
}

void AbstractBuilder::exprNar(int32_t)
{
    throw NotSupportedException("exprNar is not supported");
}

void AbstractBuilder::exprCallBegin()
{
    throw NotSupportedException("exprCallBegin is not supported");
}

void AbstractBuilder::exprCallEnd(uint32_t)
{
    throw NotSupportedException("exprCallEnd is not supported");
}

void AbstractBuilder::exprArray()
{
    throw NotSupportedException("exprArray is not supported");
}

// The four increment and decrement forms are not rewritten as exprUnary or exprAssignment, so a
// builder that has only those two still throws here.
void AbstractBuilder::exprPostIncrement()
{
    throw NotSupportedException("exprPostIncrement is not supported");
}

void AbstractBuilder::exprPreIncrement()
{
    throw NotSupportedException("exprPreIncrement is not supported");
}

void AbstractBuilder::exprPostDecrement()
{
    throw NotSupportedException("exprPostDecrement is not supported");
}

void AbstractBuilder::exprPreDecrement()
{
    throw NotSupportedException("exprPreDecrement is not supported");
}

// Takes the operator as an int, like the unary, binary and n-ary callbacks after it. exprNary does
// not split its work into exprBinary calls.
void AbstractBuilder::exprAssignment(int)
{
    throw NotSupportedException("exprAssignment is not supported");
}

void AbstractBuilder::exprUnary(int)
{
    throw NotSupportedException("exprUnary is not supported");
}

void AbstractBuilder::exprBinary(int)
{
    throw NotSupportedException("exprBinary is not supported");
}

void AbstractBuilder::exprNary(int, uint32_t)
{
    throw NotSupportedException("exprNary is not supported");
}

void AbstractBuilder::exprScenario(const char*)
{
    throw NotSupportedException("exprScenario is not supported");
}

// Separate from exprInlineIf below: a builder that handles one of the two still throws on the
// other.
void AbstractBuilder::exprTernary(int, bool)
{
    throw NotSupportedException("exprTernary is not supported");
}

void AbstractBuilder::exprInlineIf()
{
    throw NotSupportedException("exprInlineIf is not supported");
}

void AbstractBuilder::exprComma()
{
    throw NotSupportedException("exprComma is not supported");
}

void AbstractBuilder::exprDot(const char*)
{
    throw NotSupportedException("exprDot is not supported");
}

void AbstractBuilder::exprDeadlock()
{
    throw NotSupportedException("exprDeadlock is not supported");
}

// The end callbacks of the quantifiers take a name as well. Nothing here compares it with the name
// given at the beginning, so a builder that relies on a match has to check it.
void AbstractBuilder::exprForAllBegin(const char*)
{
    throw NotSupportedException("exprForAllBegin is not supported");
}

void AbstractBuilder::exprForAllEnd(const char*)
{
    throw NotSupportedException("exprForAllEnd is not supported");
}

void AbstractBuilder::exprExistsBegin(const char*)
{
    throw NotSupportedException("exprExistsBegin is not supported");
}

void AbstractBuilder::exprExistsEnd(const char*)
{
    throw NotSupportedException("exprExistsEnd is not supported");
}

void AbstractBuilder::exprSumBegin(const char*)
{
    throw NotSupportedException("exprSumBegin is not supported");
}

void AbstractBuilder::exprSumEnd(const char*)
{
    throw NotSupportedException("exprSumEnd is not supported");
}

// The text is the bare method name, as in declIO below, while the neighbours add a phrase. Code
// that filters on the message must not count on that phrase; the exception type is the same for
// both.
void AbstractBuilder::exprSync(int)
{
    throw NotSupportedException("exprSync");
}

void AbstractBuilder::declIO(const char*, uint32_t, uint32_t)
{
    throw NotSupportedException("declIO");
}

void AbstractBuilder::exprSMCControl(int)
{
    throw NotSupportedException("exprSMCControl is not supported");
}

// The probability callbacks differ in their argument lists and do not share a common path, so each
// one has to be replaced on its own.
void AbstractBuilder::exprProbaQualitative(int, int, int, double)
{
    throw NotSupportedException("exprProbaQualitative is not supported");
}

void AbstractBuilder::exprProbaCompare(int, int, int, int)
{
    throw NotSupportedException("exprProbaCompare is not supported");
}

void AbstractBuilder::exprProbaExpected(int, const char*)
{
    throw NotSupportedException("exprProbaExpected is not supported");
}

// The digit is part of the name, so this and exprBuiltinFunction2 are two methods and not
// overloads; replacing one neither hides nor covers the other.
void AbstractBuilder::exprBuiltinFunction1(int)
{
    throw NotSupportedException("exprBuiltinFunction1 is not supported");
}

void AbstractBuilder::exprBuiltinFunction2(int)
{
    throw NotSupportedException("exprBuiltinFunction2 is not supported");
}

// Does not forward to the version with two bounds, and both throw the same text. exprMitlRelease
// exists only in the bounded form here.
void AbstractBuilder::exprMitlUntil()
{
    throw NotSupportedException("exprMitlUntil is not supported");
}

void AbstractBuilder::exprMitlUntil(int32_t, int32_t)
{
    throw NotSupportedException("exprMitlUntil is not supported");
}

void AbstractBuilder::exprMitlRelease(int32_t, int32_t)
{
    throw NotSupportedException("exprMitlRelease is not supported");
}

void AbstractBuilder::exprMitlDisj()
{
    throw NotSupportedException("exprMitlDisj is not supported");
}

void AbstractBuilder::exprMitlConj()
{
    throw NotSupportedException("exprMitlConj is not supported");
}

void AbstractBuilder::exprMitlNext()
{
    throw NotSupportedException("exprMitlNext is not supported");
}

void AbstractBuilder::exprMitlAtom()
{
    throw NotSupportedException("exprMitlAtom is not supported");
}

// Begin and end differ in their argument lists: the end takes one more number. Both throw before
// looking at an argument, so null pointers do no harm in these versions.
void AbstractBuilder::instantiationBegin(const char*, uint32_t, const char*)
{
    throw NotSupportedException("instantiationBegin is not supported");
}

void AbstractBuilder::instantiationEnd(const char*, uint32_t, const char*, uint32_t)
{
    throw NotSupportedException("instantiationEnd is not supported");
}

void AbstractBuilder::process(const char*)
{
    throw NotSupportedException("process is not supported");
}

void AbstractBuilder::property()
{
    throw NotSupportedException("property");
}

void AbstractBuilder::scenario(const char*)
{
    throw NotSupportedException("scenario is not supported");
}

// Needs no return statement although it has a result type, because control never reaches the end.
// A caller gets no error code from this version, only the exception.
int AbstractBuilder::parse(const char*)
{
    throw NotSupportedException("parse is not supported");
}

// From here to the end of the namespace the texts are bare method names without the phrase used
// above.
void AbstractBuilder::beforeUpdate()
{
    throw NotSupportedException("beforeUpdate");
}

void AbstractBuilder::afterUpdate()
{
    throw NotSupportedException("afterUpdate");
}

// Channel priorities arrive in steps: this call, addChanPriority with a single character, and
// defaultChanPriority. Each step throws for itself, so support means replacing all three.
void AbstractBuilder::beginChanPriority()
{
    throw NotSupportedException("beginChanPriority");
}

void AbstractBuilder::addChanPriority(char)
{
    throw NotSupportedException("addChanPriority");
}

void AbstractBuilder::defaultChanPriority()
{
    throw NotSupportedException("defaultChanPriority");
}

void AbstractBuilder::incProcPriority()
{
    throw NotSupportedException("incProcPriority");
}

void AbstractBuilder::procPriority(const char*)
{
    throw NotSupportedException("procPriority");
}

void AbstractBuilder::declDynamicTemplate(const char*)
{
    throw NotSupportedException("declDynamicTemplate");
}

void AbstractBuilder::exprSpawn(uint32_t)
{
    throw NotSupportedException("exprSpawn");
}

void AbstractBuilder::exprExit()
{
    throw NotSupportedException("exprExit");
}

void AbstractBuilder::exprNumOf()
{
    throw NotSupportedException("exprNumOf");
}

// The begin callbacks of the dynamic quantifiers take two strings and the end callbacks one. They
// are not routed to the plain forms such as exprForAllBegin, so a builder with those still throws
// here.
void AbstractBuilder::exprForAllDynamicBegin(const char*, const char*)
{
    throw NotSupportedException("exprForAllDynamicBegin");
}

void AbstractBuilder::exprForAllDynamicEnd(const char*)
{
    throw NotSupportedException("exprForAllDynamicEnd");
}

// The name contains All, unlike the plain exprExistsBegin; a replacement has to keep it.
void AbstractBuilder::exprExistsAllDynamicBegin(const char*, const char*)
{
    throw NotSupportedException("exprExistsAllDynamicBegin");
}

void AbstractBuilder::exprExistsAllDynamicEnd(const char*)
{
    throw NotSupportedException("exprExistsAllDynamicEnd");
}

void AbstractBuilder::exprSumDynamicBegin(const char*, const char*)
{
    throw NotSupportedException("exprSumDynamicBegin");
}

void AbstractBuilder::exprSumDynamicEnd(const char*)
{
    throw NotSupportedException("exprSumDynamicEnd");
}

void AbstractBuilder::exprForeachDynamicBegin(const char*, const char*)
{
    throw NotSupportedException("exprForeachDynamicBegin");
}

void AbstractBuilder::exprForeachDynamicEnd(const char*)
{
    throw NotSupportedException("exprForeachDynamicEnd");
}

// The MITL versions of the dynamic quantifiers take no arguments at all, so a derived version must
// get any name it needs from its own state.
void AbstractBuilder::exprMITLDynamicForAllBegin()
{
    throw NotSupportedException("exprMITLDynamicForAllBegin");
}

void AbstractBuilder::exprMITLDynamicForAllEnd()
{
    throw NotSupportedException("exprMITLDynamicForAllEnd");
}

void AbstractBuilder::exprMITLDynamicExistsBegin()
{
    throw NotSupportedException("exprMITLDynamicExistsBegin");
}

void AbstractBuilder::exprMITLDynamicExistsEnd()
{
    throw NotSupportedException("exprMITLDynamicExistsEnd");
}

void AbstractBuilder::exprDynamicProcessExpr()
{
    throw NotSupportedException("exprDynamicProcessExpr");
}

} // namespace ZOLT
