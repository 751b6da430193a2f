/*
 * Builds the declarations, functions and statements of the language on top of the expression and
 * type stacks. Operations take their finished parts from those stacks or from the innermost open
 * block and put the result back, so calls must come in bottom-up order. Parameters and struct
 * fields wait in lists of their own until the function or record that needs them is made. Open
 * blocks form a stack with the function body at the bottom, and each has a frame on the scope
 * stack that must go along with it. The abandoning operations bring both stacks back in step after
 * a syntax error.
 */
#include "frontend/statement_builder.h"

#include <algorithm>

#include <boost/format.hpp>

#include "support/exceptions.h"

namespace ZOLT {

namespace {

std::string duplicateDefinition(const std::string& name)
{
    return (boost::format("$Duplicate_definition_of %1%") % name).str();
}

} // namespace

StatementBuilder::StatementBuilder(TimedAutomataSystem* system)
    : ExpressionBuilder(system), params(scope_t::create())
{
    currentTemplate = nullptr;
}

StatementBuilder::~StatementBuilder()
{
    // Blocks still open (a parse that stopped inside a body) belong to nobody, except
    // the body of an open function, which its record owns.
    size_t owned = currentFunction != nullptr && !blocks.empty() && currentFunction->body == blocks[0] ? 1 : 0;
    // An open block is not yet in its parent's statement list, so deleting each one separately
    // frees nothing twice. With three blocks open in a function, blocks 2 and 1 are deleted and
    // block 0 is left to the record.
    for (size_t i = blocks.size(); i-- > owned;) {
        delete blocks[i];
    }
}

// --- Type tests ------------------------------------------------------------------------

bool StatementBuilder::hasConstantPart(const type_t& type)
{
    if (type.getKind() == CONST) {
        return true;
    }
    if (type.getKind() == RECORD) {
        for (size_t i = 0; i < type.getSize(); ++i) {
            if (hasConstantPart(type.getChild(i))) {
                return true;
            }
        }
        return false;
    }
    // Only the first child is followed: for an array that is the element type, so the index type
    // has no say in the answer.
    return type.getSize() > 0 && hasConstantPart(type.getChild(0));
}

// Mode 0 asks for integral leaves, mode 1 for clocks and any other mode for doubles. An array
// indexed by a scalar set fails in every mode, and a record without fields passes in every mode.
bool StatementBuilder::hasUniformLeaves(const type_t& type, int mode)
{
    type_t t = type.unwrap();
    if (t.getKind() == ARRAY) {
        if (t.getChild(1).isKind(SCALAR)) {
            return false;
        }
        return hasUniformLeaves(t.getChild(0), mode);
    }
    if (t.getKind() == RECORD) {
        for (size_t i = 0; i < t.getSize(); ++i) {
            if (!hasUniformLeaves(t.getChild(i), mode)) {
                return false;
            }
        }
        return true;
    }
    switch (mode) {
    case 0:
        return t.isIntegral();
    case 1:
        return t.isKind(CLOCK);
    default:
        return t.isKind(DOUBLE);
    }
}

bool StatementBuilder::isInitialisableType(const type_t& type)
{
    // The modes are tried one after another over the whole type, so leaves may not be mixed: a
    // struct of an int and a double fails mode 0 on the double and mode 2 on the int.
    return hasUniformLeaves(type, 0) || hasUniformLeaves(type, 1) || hasUniformLeaves(type, 2);
}

// --- Blocks ----------------------------------------------------------------------------

BlockStatement* StatementBuilder::innermostBlock()
{
    if (blocks.empty()) {
        throw Bug("Statement outside of a block");
    }
    return blocks.back();
}

// Takes ownership of the statement, even when it throws: the caller has no pointer left to free it
// with.
void StatementBuilder::pushStatement(Statement* statement)
{
    if (blocks.empty()) {
        delete statement;
        throw Bug("Statement outside of a block");
    }
    blocks.back()->push(statement);
}

// The caller owns the result, which is never null.
Statement* StatementBuilder::popStatement()
{
    Statement* statement = innermostBlock()->pop();
    // A body lost to a syntax error leaves nothing to take back; an empty statement
    // keeps the compound whole.
    return statement != nullptr ? statement : new EmptyStatement();
}

// --- Types -----------------------------------------------------------------------------

void StatementBuilder::typeArrayOfSize(uint32_t count)
{
    // The index type is the range from 0 to size - 1.
    expression_t size = popFragment();
    // The size was popped first so that the bounds can be laid out in order. For size 5 the stack
    // receives 0, 5 and 1, the subtraction leaves 0 and 5 - 1, and typeBoundedInt makes the range
    // from these two.
    exprNar(0);
    fragments.push_back(size);
    exprNar(1);
    exprBinary(SUBTRACT);
    typeBoundedInt(0);
    // The new index type now lies on top of the stack, so the element type is one entry deeper
    // than the caller counted.
    typeArrayOfType(count + 1);
}

void StatementBuilder::typeArrayOfType(uint32_t count)
{
    type_t index = popType();
    if (count == 0) {
        throw Bug("Array type without element type");
    }
    // With the index type gone, the element lies count - 1 entries down. It is replaced in place,
    // so the types above it, if any, keep their order.
    type_t& element = typeFragment(count - 1);
    element = type_t::createArray(element, index, position);
    // Inside a template, whatever the index bounds read, directly or through initialisers, is
    // entered among its restricted parameters.
    if (currentTemplate != nullptr) {
        addTypeReadClosure(currentTemplate->restrictedParameters, index);
    }
    // Checked after the array is built, so the type stack holds a complete type even when the
    // error is reported.
    if (!(index.isKind(RANGE) && (index.isKind(INT) || index.isKind(SCALAR)))) {
        handleError("$Array_must_be_defined_over_an_integer_range_or_a_scalar_set");
    }
}

void StatementBuilder::structField(const char* name)
{
    type_t type = popType();
    if (type.isKind(CONST)) {
        handleError("$Constant_fields_not_allowed_in_struct");
    }
    // The field is kept despite an error, because typeStruct will count it.
    fieldTypes.push_back(type);
    fieldNames.push_back(name);
    type_t leaf = type.unwrapArrays();
    if (!(leaf.isKind(RECORD) || leaf.isKind(SCALAR) || leaf.isIntegral())) {
        handleError("$Invalid_type_in_structure");
    }
}

void StatementBuilder::typeStruct(int prefix, uint32_t count)
{
    if (count > fieldTypes.size()) {
        throw Bug("Record with more fields than collected");
    }
    // Only the last count fields belong to this record. If an outer struct has collected a and an
    // inner one then x and y, a count of 2 takes x and y and leaves a for the outer one.
    std::vector<type_t> types(fieldTypes.end() - count, fieldTypes.end());
    std::vector<std::string> names(fieldNames.end() - count, fieldNames.end());
    fieldTypes.resize(fieldTypes.size() - count);
    fieldNames.resize(fieldNames.size() - count);
    typeFragments.push_back(applyPrefix(prefix, type_t::createRecord(types, names, position)));
}

// --- Declarations ------------------------------------------------------------------------

void StatementBuilder::declTypeDef(const char* name)
{
    // The type is popped before the duplicate test, so the stack stays balanced when that test
    // throws.
    type_t type = popType();
    type_t definition = type_t::createTypeDef(name, type, position);
    if (frames.back().indexOfName(name) != -1) {
        throw TypeException(duplicateDefinition(name));
    }
    frames.back().addSymbol(name, definition, nullptr);
}

// The initialiser and the type are popped first, and the variable is added even after an error, so
// later uses of the name still find it.
void StatementBuilder::declVar(const char* name, bool hasInitialiser)
{
    expression_t initialiser;
    if (hasInitialiser) {
        initialiser = popFragment();
    }
    type_t type = popType();
    if (hasInitialiser) {
        if (!isInitialisableType(type)) {
            handleError("$Cannot_have_initialiser");
        }
    } else if (hasConstantPart(type)) {
        handleError("$Constants_must_have_an_initialiser");
    }
    if (currentFunction != nullptr && !isInitialisableType(type)) {
        handleError("$Type_is_not_allowed_in_functions");
    }
    addVariable(type, name, initialiser);
}

// Marks the top expression as the value of a named field by wrapping its type in a label.
// declInitialieserList reads the name from that label and takes the wrapping off again.
void StatementBuilder::declFieldInit(const char* name)
{
    expression_t& top = fragment(0);
    type_t label = type_t::createLabel(top.getType(), name, position);
    // A fresh top node, so that a node shared with other trees keeps its type.
    top = top.shallowCopy();
    top.setType(label);
}

void StatementBuilder::declInitialieserList(uint32_t count)
{
    // Must come before the iterators below are formed, which would otherwise point before the
    // start of the vector.
    if (count > fragments.size()) {
        throw Bug("Expression stack underflow");
    }
    std::vector<expression_t> elements(fragments.end() - count, fragments.end());
    popExpressionFragments(count);
    std::vector<type_t> types;
    std::vector<std::string> names;
    for (expression_t& element : elements) {
        type_t type = element.getType();
        // For the list {a: 1, 2} the names become "a" and an empty string, and the types are those
        // of the two values without the label.
        if (type.getKind() == LABEL) {
            types.push_back(type.getChild(0));
            names.push_back(type.getLabel(0));
            element = element.shallowCopy();
            element.setType(types.back());
        } else {
            types.push_back(type);
            names.emplace_back();
        }
    }
    type_t record = type_t::createRecord(types, names, position);
    fragments.push_back(expression_t::createNary(LIST, elements, position, record));
}

void StatementBuilder::declParameter(const char* name, bool isReference)
{
    type_t type = popType();
    if (isReference) {
        type = type_t::createPrefix(type, REF);
    }
    params.addSymbol(name, type, nullptr);
}

// Closes a function without checking its body. Inner blocks are deleted, the frames down to and
// including the body's are popped, and the body remains with the record. Does nothing when no
// function is open.
void StatementBuilder::abandonFunction()
{
    if (currentFunction == nullptr || blocks.empty()) {
        return;
    }
    BlockStatement* body = blocks.front();
    while (blocks.size() > 1) {
        delete blocks.back();
        blocks.pop_back();
    }
    blocks.pop_back();   // the body stays with the function record
    while (frames.size() > 1 && frames.back() != body->blockFrame) {
        popFrame();
    }
    // If the search above ran down to the global frame, the body's frame was already gone and
    // nothing more may be popped.
    if (frames.size() > 1) {
        popFrame();
    }
    currentFunction = nullptr;
}

void StatementBuilder::declFuncBegin(const char* name)
{
    // A function that an earlier text left unfinished must not enclose this one.
    abandonFunction();
    type_t result = popType();
    std::vector<type_t> types;
    std::vector<std::string> names;
    for (size_t i = 0; i < params.getSize(); ++i) {
        types.push_back(params[i].getType());
        names.push_back(params[i].getName());
    }
    type_t type = type_t::createFunction(result, types, names, position);
    // A duplicate name is only reported: the function still gets a record, so that its body has
    // somewhere to go.
    if (!addFunction(type, name)) {
        handleError(duplicateDefinition(name));
    }
    if (currentFunction == nullptr) {
        throw Bug("addFunction made no function record");
    }
    pushFrame(scope_t::createSubScope(frames.back()));
    // This comes after the function type was built from params, and it puts the parameters into
    // the scope of the body itself.
    params.moveAllTo(frames.back());
    auto* body = new BlockStatement(frames.back());
    delete currentFunction->body;
    // From here on the record owns the body, and the blocks stack only refers to it.
    currentFunction->body = body;
    blocks.push_back(body);
}

void StatementBuilder::declFuncEnd()
{
    if (currentFunction == nullptr || blocks.empty()) {
        throw Bug("End of a function that was not begun");
    }
    // Blocks left open by a broken body are dropped together with their scopes.
    while (blocks.size() > 1) {
        BlockStatement* open = blocks.back();
        blocks.pop_back();
        if (frames.size() > 1 && frames.back() == open->blockFrame) {
            popFrame();
        }
        delete open;
    }
    BlockStatement* body = blocks.back();
    type_t returnType = currentFunction->symbol.getType().getChild(0);
    if (!returnType.isKind(VOID_TYPE) && !body->alwaysReturns()) {
        handleError("$Return_statement_expected");
    }
    blocks.pop_back();
    // Frames can still lie above the body's, such as that of an iteration that was never ended.
    // They go first, then the body's own.
    while (frames.size() > 1 && frames.back() != body->blockFrame) {
        popFrame();
    }
    popFrame();
    currentFunction = nullptr;
}

// --- Statements --------------------------------------------------------------------------

void StatementBuilder::procBegin(statement_block_t)
{
    // The block shares this new frame, which procEnd pops again. The block joins its parent only
    // at procEnd, so until then it can be dropped without touching the parent.
    pushFrame(scope_t::createSubScope(frames.back()));
    blocks.push_back(new BlockStatement(frames.back()));
}

void StatementBuilder::procEnd(statement_block_t)
{
    // The bottom block is a function body, which has no parent block and is closed by declFuncEnd.
    if (blocks.size() < 2) {
        throw Bug("End of a block that was not begun");
    }
    BlockStatement* block = blocks.back();
    blocks.pop_back();
    blocks.back()->push(block);
    popFrame();
}

void StatementBuilder::emptyStatement() { pushStatement(new EmptyStatement()); }

// Nothing to open here: this loop has no frame of its own, and forEnd builds it whole from the
// stacks.
void StatementBuilder::forBegin() {}

void StatementBuilder::forEnd()
{
    // The three parts were pushed in the order written, so the step is on top and the
    // initialisation lies deepest.
    expression_t init = fragment(2);
    expression_t cond = fragment(1);
    expression_t step = fragment(0);
    Statement* body = popStatement();
    popExpressionFragments(3);
    pushStatement(new ForStatement(init, cond, step, body));
}

void StatementBuilder::iterationBegin(const char* name)
{
    type_t type = popConstantType();
    pushFrame(scope_t::createSubScope(frames.back()));
    variable_t* variable = addVariable(type, name, expression_t());
    // The loop enters the block before its body is read. The missing body marks it as open, which
    // is how iterationAbandoned finds it.
    pushStatement(new IterationStatement(variable->symbol, frames.back(), nullptr));
}

void StatementBuilder::iterationEnd(const char*)
{
    Statement* body = popStatement();
    // Once the body is popped, the loop that iterationBegin pushed is the last statement of the
    // block.
    auto* loop = dynamic_cast<IterationStatement*>(innermostBlock()->back());
    if (loop == nullptr) {
        delete body;
        throw Bug("Iteration statement expected");
    }
    delete loop->body;
    loop->body = body;
    popFrame();
}

void StatementBuilder::blockAbandoned()
{
    // The function body is closed by the function's own end, never here.
    if (blocks.size() < 2) {
        return;
    }
    BlockStatement* block = blocks.back();
    blocks.pop_back();
    // Must precede the delete, since the frame is read from the block.
    popFramesThrough(block->blockFrame);
    delete block;
}

void StatementBuilder::iterationAbandoned()
{
    if (blocks.empty()) {
        return;
    }
    // The loop still open is the last one without a body in the innermost block (blocks opened
    // inside it were dropped before it). What follows it there are pieces of its unfinished
    // body; they go with it.
    std::vector<Statement*>& statements = blocks.back()->statements;
    // The search runs backwards and passes over finished loops, which have a body. For statements
    // s0, open loop, s2, it stops at index 1, deletes the loop and s2, and leaves s0.
    for (size_t i = statements.size(); i-- > 0;) {
        auto* loop = dynamic_cast<IterationStatement*>(statements[i]);
        if (loop != nullptr && loop->body == nullptr) {
            popFramesThrough(loop->frame);
            for (size_t j = i; j < statements.size(); ++j) {
                delete statements[j];
            }
            statements.resize(i);
            return;
        }
    }
}

void StatementBuilder::statementAbandoned()
{
    // A finished statement is the last one of the innermost block: blocks and loops opened
    // after it were dropped before it.
    if (!blocks.empty()) {
        delete blocks.back()->pop();
    }
}

// Pops every frame down to and including the given one. With frames G, F, B and L, popping through
// B leaves G and F. A frame that is not on the stack changes nothing, and the bottom frame is not
// searched, so the global scope survives.
void StatementBuilder::popFramesThrough(const scope_t& frame)
{
    if (frames.size() < 2 || std::find(frames.begin() + 1, frames.end(), frame) == frames.end()) {
        return;
    }
    while (frames.back() != frame) {
        popFrame();
    }
    popFrame();
}

void StatementBuilder::whileBegin() {}

void StatementBuilder::whileEnd()
{
    expression_t cond = fragment(0);
    Statement* body = popStatement();
    popExpressionFragments(1);
    pushStatement(new WhileStatement(cond, body));
}

void StatementBuilder::doWhileBegin() {}

void StatementBuilder::doWhileEnd()
{
    expression_t cond = fragment(0);
    Statement* body = popStatement();
    popExpressionFragments(1);
    pushStatement(new DoWhileStatement(body, cond));
}

void StatementBuilder::ifBegin() {}

void StatementBuilder::ifElse() {}

void StatementBuilder::ifEnd(bool hasElse)
{
    expression_t cond = fragment(0);
    // The else branch was pushed last and so comes off first. Without one the statement gets a
    // null else case.
    Statement* elseCase = hasElse ? popStatement() : nullptr;
    Statement* thenCase = popStatement();
    popExpressionFragments(1);
    pushStatement(new IfStatement(cond, thenCase, elseCase));
}

void StatementBuilder::exprStatement()
{
    expression_t e = fragment(0);
    popExpressionFragments(1);
    pushStatement(new ExprStatement(e));
}

void StatementBuilder::assertStatement()
{
    expression_t e = fragment(0);
    popExpressionFragments(1);
    pushStatement(new AssertStatement(e));
}

void StatementBuilder::returnStatement(bool hasValue)
{
    if (currentFunction == nullptr) {
        handleError("$Cannot_return_outside_of_function_declaration");
        if (hasValue) {
            popExpressionFragments(1);   // keep the stack balanced
        }
        return;
    }
    // Child 0 of a function type is its return type, as declFuncBegin passed it. After a mismatch
    // is reported the return statement is still added.
    bool isVoid = currentFunction->symbol.getType().getChild(0).isKind(VOID_TYPE);
    if (hasValue) {
        if (isVoid) {
            handleError("$return_with_a_value_in_function_returning_void");
        }
        expression_t value = fragment(0);
        popExpressionFragments(1);
        pushStatement(new ReturnStatement(value));
        return;
    }
    if (!isVoid) {
        handleError("$return_with_no_value_in_function_returning_non-void");
    }
    pushStatement(new ReturnStatement());
}

void StatementBuilder::exprCallBegin()
{
    // The called function is the top fragment. An empty one has no symbol to compare and is passed
    // over.
    if (currentFunction == nullptr || fragments.empty() || fragments.back().empty()) {
        return;
    }
    // Catches a function calling itself directly. The error is only recorded, so the call is still
    // built.
    if (fragments.back().getSymbol() == currentFunction->symbol) {
        handleError("$Recursion_is_not_allowed");
    }
}

} // namespace ZOLT
