// User functions: their static frames and the byte code of their statements.

#include <limits>

#include "compiler/compiler.h"
#include "runtime/exceptions.h"
#include "runtime/system.h"
#include "support/arith.h"
#include "typecheck/relations.h"

using namespace ZOLT;
namespace op = bytecode;

namespace {

// Default-constructed position, given to `emit` for instructions that belong to no source
// expression, such as the `RETURN` that closes a body.
const span_t noPosition;

} // namespace

// The body is emitted last, once the return slot and the variables have their places, because its
// statements refer to both. The first child is stepped over in the layout loop: `Symbol::declare`
// puts the "return value" node there, even for a void function.
void Compiler::compileFunction(Symbol* function, bool extra)
{
    // Read before the body is emitted, so the constant holds the address of the function's first
    // instruction.
    const uint32_t start = program->mark();
    system->addConstant(static_cast<int32_t>(start), extra);
    // The slot is the index the next variable will get, so it has to be read right before the
    // "return" variable is added. That variable spans the full int32_t range, so it does not
    // narrow an integer result.
    function->returnSlot = static_cast<int32_t>(nextVariableIndex(extra));
    system->addSystemMetaVariable("return", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                                  0, extra);
    Symbol* first = function->firstChild.get();
    for (Symbol* child = first != nullptr ? first->next.get() : nullptr; child != nullptr; child = child->next.get()) {
        // Having no variable record is what marks a parameter. Loop variables are declared with a
        // null record as well and so get the same flag.
        if (child->data == nullptr) {
            child->isParameter = true;
        }
        layoutFunctionVariable("", child, extra);
    }

    auto* record = static_cast<function_t*>(function->data);
    if (record == nullptr || record->body == nullptr) {
        throw Bug("Function without body");
    }
    // Look-ups and `return` statements in the body start from `currentSymbol`. It is put back on
    // both ways out, so an exception from the body does not leave later code resolving names
    // inside this function.
    Symbol* saved = currentSymbol;
    setCurrentSymbol(function);
    try {
        record->body->accept(this);
    } catch (...) {
        setCurrentSymbol(saved);
        throw;
    }
    setCurrentSymbol(saved);

    // The end of a body that can be reached returns to the caller; it never runs on into
    // whatever code follows the function.
    const bool isVoid = function->type.getChild(0).isKind(VOID_TYPE);
    if (isVoid || !record->body->alwaysReturns()) {
        emit(noPosition, op::RETURN);
    }
}

// Flattens nested lists depth first, so the cells are pushed in storage order: {{1.0, 2.0}, {3.0,
// 4.0}} pushes 1.0, 2.0, 3.0, 4.0. The caller then stores them with one instruction for the whole
// variable.
void Compiler::compileDoubleCells(const expression_t& initialiser)
{
    if (initialiser.getKind() == LIST) {
        for (size_t i = 0; i < initialiser.getSize(); ++i) {
            compileDoubleCells(initialiser[i]);
        }
    } else if (!initialiser.getType().isKind(ARRAY)) {
        compileDouble(initialiser, true);
    } else if (Symbol* layout = compileExpression(initialiser)) {
        // A whole array of doubles.
        emit(initialiser.getPosition(), op::DOUBLE_LOAD_N, static_cast<int32_t>(layout->size));
    }
}

// Stack order matters here: the target address goes first, the values follow, and the store finds
// the address beneath them. The final `POP` drops the entry the store leaves, so a declaration has
// no net effect on the stack.
void Compiler::initialiseLocal(Symbol* node, const expression_t& initialiser)
{
    const span_t position = initialiser.getPosition();
    emit(position, op::PUSH, static_cast<int32_t>(node->getOffset()));
    if (node->type.unwrapArrays().isKind(DOUBLE)) {
        // A double or an array of doubles: every cell's value goes to the double stack.
        compileDoubleCells(initialiser);
        emit(position, op::DOUBLE_STORE_N, static_cast<int32_t>(node->size));
    } else {
        compileValue(initialiser);
        // Two negations turn a number into a truth value: 5 becomes 0 and then 1, while 0 becomes
        // 1 and then 0. A value that is already boolean needs neither.
        if (node->type.isKind(BOOL) && !initialiser.getType().isKind(BOOL)) {
            emit(position, op::NOT);
            emit(position, op::NOT);
        }
        emit(position, op::STORE_N, static_cast<int32_t>(node->size));
    }
    emit(position, op::POP);
}

int32_t Compiler::visitEmptyStatement(EmptyStatement*)
{
    return 0;
}

int32_t Compiler::visitExprStatement(ExprStatement* stat)
{
    // The layout returned by `compileExpression` goes on to `discardValue`, which clears the
    // unused result so that statements do not pile up values.
    discardValue(stat->expr, compileExpression(stat->expr));
    return 0;
}

int32_t Compiler::visitAssertStatement(AssertStatement* stat)
{
    compileValue(stat->expr);
    emit(stat->expr.getPosition(), op::ASSERT);
    return 0;
}

// Emitted order is init, test, body, step, jump back to the test. Without a condition there is no
// exit jump to patch, and the loop ends just through a `return` in its body.
int32_t Compiler::visitForStatement(ForStatement* stat)
{
    if (!stat->init.empty()) {
        discardValue(stat->init, compileExpression(stat->init));
    }
    // Marked after the initialiser, which therefore runs once and not on every pass.
    const int32_t loop = static_cast<int32_t>(program->mark());
    uint32_t exit = 0;
    const bool tested = !stat->cond.empty();
    if (tested) {
        compileValue(stat->cond);
        exit = emitJump(stat->cond.getPosition(), op::JMPZ);
    }
    if (stat->body != nullptr) {
        stat->body->accept(this);
    }
    if (!stat->step.empty()) {
        discardValue(stat->step, compileExpression(stat->step));
    }
    emit(stat->step.empty() ? noPosition : stat->step.getPosition(), op::JMP, loop);
    if (tested) {
        patchJump(exit);
    }
    return 0;
}

int32_t Compiler::visitWhileStatement(WhileStatement* stat)
{
    const int32_t loop = static_cast<int32_t>(program->mark());
    compileValue(stat->cond);
    // The exit lies ahead and its address is unknown until the body is emitted, so the jump is
    // patched after the backward `JMP`.
    const uint32_t exit = emitJump(stat->cond.getPosition(), op::JMPZ);
    if (stat->body != nullptr) {
        stat->body->accept(this);
    }
    emit(stat->cond.getPosition(), op::JMP, loop);
    patchJump(exit);
    return 0;
}

int32_t Compiler::visitDoWhileStatement(DoWhileStatement* stat)
{
    const int32_t loop = static_cast<int32_t>(program->mark());
    if (stat->body != nullptr) {
        stat->body->accept(this);
    }
    compileValue(stat->cond);
    // `JMPZ` jumps on zero, but this loop must repeat on a true condition, hence the negation: 1
    // becomes 0 and jumps back, 0 becomes 1 and falls through. The target is already known, so
    // nothing is patched.
    emit(stat->cond.getPosition(), op::NOT);
    emit(stat->cond.getPosition(), op::JMPZ, loop);
    return 0;
}

// Locals live in a static frame, so their initialisers are emitted as code that runs on every
// entry to the block, in declaration order and ahead of its statements. Without this a variable
// would still hold what the previous call or pass left there.
int32_t Compiler::visitBlockStatement(BlockStatement* stat)
{
    const scope_t& frame = stat->blockFrame;
    const size_t count = frame.empty() ? 0 : frame.getSize();
    for (size_t i = 0; i < count; ++i) {
        Symbol* node = currentSymbol->find(frame[i]);
        if (node == nullptr || !node->hasValue) {
            continue;
        }
        initialiseLocal(node, node->value.empty() ? defaultInitialiser(node) : node->value);
    }
    for (Statement* statement : stat->statements) {
        statement->accept(this);
    }
    return 0;
}

// The bounds are worked out at compile time, and an empty range emits no code. The address left by
// the first `STORE`, or later by `INCREMENT`, stays on the stack during the body for the `LOAD`
// that follows, so the body must leave the stack as it found it.
int32_t Compiler::visitIterationStatement(IterationStatement* stat)
{
    auto [lower, upper] = evaluateRange(stat->symbol.getType());
    if (upper < lower) {
        return 0;
    }
    Symbol* node = currentSymbol->find(stat->symbol);
    if (node == nullptr) {
        throw Bug("No layout for the loop variable " + stat->symbol.getName());
    }
    const int32_t x = static_cast<int32_t>(node->getOffset());
    emit(noPosition, op::PUSH, x);
    emit(noPosition, op::PUSH, lower);
    emit(noPosition, op::STORE);
    const int32_t loop = static_cast<int32_t>(program->mark());
    if (stat->body != nullptr) {
        stat->body->accept(this);
    }
    emit(noPosition, op::LOAD);
    // The end test adds the negated upper bound: for 0 to 3 the sums are -3, -2, -1 and 0, and the
    // zero leaves the loop. Testing before the increment keeps the variable from passing its upper
    // bound.
    emit(noPosition, op::PUSH, base::negWrap(upper));
    emit(noPosition, op::PLUS);
    const uint32_t exit = emitJump(noPosition, op::JMPZ);
    emit(noPosition, op::PUSH, x);
    emit(noPosition, op::PUSH, 1);
    emit(noPosition, op::INCREMENT);
    emit(noPosition, op::JMP, loop);
    patchJump(exit);
    return 0;
}

int32_t Compiler::visitIfStatement(IfStatement* stat)
{
    const span_t position = stat->cond.getPosition();
    compileValue(stat->cond);
    const uint32_t toElse = emitJump(position, op::JMPZ);
    if (stat->trueCase != nullptr) {
        stat->trueCase->accept(this);
    }
    if (stat->falseCase == nullptr) {
        patchJump(toElse);
        return 0;
    }
    // This jump must be emitted before `toElse` is patched, so that the else branch starts behind
    // it and a finished true branch skips over it.
    const uint32_t toEnd = emitJump(position, op::JMP);
    patchJump(toElse);
    stat->falseCase->accept(this);
    patchJump(toEnd);
    return 0;
}

int32_t Compiler::visitReturnStatement(ReturnStatement* stat)
{
    if (stat->value.empty()) {
        emit(noPosition, op::RETURN);
        return 0;
    }
    const expression_t& value = stat->value;
    const span_t position = value.getPosition();
    // The slot's address is pushed ahead of the value because the stores below expect it
    // underneath. `returnSlot` was set by `compileFunction`, which also made the function the
    // current symbol.
    emit(position, op::LID, currentSymbol->returnSlot);
    if (designatesClock(value) && currentSymbol->type.getChild(0).isKind(DOUBLE)) {
        // A clock's value, as a number: the clock's own cell holds its number among the clocks.
        compileValue(value);
        emit(position, op::CLOCK_LOAD);
        emit(position, op::DOUBLE_STORE);
        emit(noPosition, op::RETURN);
        return 0;
    }
    Symbol* layout = compileExpression(value);
    const bool isDouble = isDoubleValued(value);
    // A layout means the value spans several cells, and its size says how many to copy; with no
    // layout a single value is stored.
    if (layout != nullptr) {
        emit(position, isDouble ? op::DOUBLE_ASSIGN_N : op::ASSIGN_N, static_cast<int32_t>(layout->size));
    } else {
        emit(position, isDouble ? op::DOUBLE_STORE : op::STORE);
    }
    emit(noPosition, op::RETURN);
    return 0;
}

int32_t Compiler::visitSwitchStatement(SwitchStatement*)
{
    throw Bug("Not implemented");
}

int32_t Compiler::visitCaseStatement(CaseStatement*)
{
    throw Bug("Not implemented");
}

int32_t Compiler::visitDefaultStatement(DefaultStatement*)
{
    throw Bug("Not implemented");
}

int32_t Compiler::visitBreakStatement(BreakStatement*)
{
    throw Bug("Not implemented");
}

int32_t Compiler::visitContinueStatement(ContinueStatement*)
{
    throw Bug("Not implemented");
}
