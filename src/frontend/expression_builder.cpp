/*
 * Turns a sequence of calls in postfix order into expression and type trees. Operands are pushed
 * on an expression stack or a type stack, and an operator call copies its operands from the top,
 * removes them and pushes the node that joins them. A stack of scopes decides what names mean: a
 * Begin call pushes a scope holding the bound variable, and the matching End call needs that scope
 * on top to read the variable back. User errors are recorded or thrown as TypeException, whereas
 * too few operands raise a Bug. MITL formulas share the expression stack with ordinary
 * expressions, so operators check which of the two they were given.
 */
#include "frontend/expression_builder.h"

#include "language/nesting.h"

#include <boost/format.hpp>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "support/exceptions.h"

namespace ZOLT {

namespace {

// Type of the untyped default int range, and its bounds.
constexpr int32_t defaultIntLower = -32767;
// The bounds are symmetric, so -32768 lies outside the range although it fits in 16 bits.
constexpr int32_t defaultIntUpper = 32767;

// Reported when an operator other than and, or (and imply, which arrives as not and
// or) is applied to an MITL formula: MITL has no other connectives, and a formula
// hidden inside a state predicate could not be monitored.
const char* const mitlOperatorMessage = "$MITL_formulas_can_only_be_combined_with_and,_or_and_imply";

std::string unknownIdentifier(const std::string& name)
{
    return (boost::format("$Unknown_identifier: %1%") % name).str();
}

// The text of an expression for a message; empty when the expression has no text.
std::string textOf(const expression_t& e)
{
    // A std::runtime_error from toString must not escape here: exprDot asks for the text while it
    // is reporting an error, and that report should still be made, with nothing in front of the
    // message.
    try {
        return e.toString(true);
    } catch (const std::runtime_error&) {
        return std::string();
    }
}

// A symbol that denotes a variable: it has a record and its element type is one that
// variables are declared with.
bool isVariableSymbol(const binding_t& symbol)
{
    // Bound variables of quantifiers are added to their scopes with a null record, so the pointer
    // has to be tested as well as the symbol. addReadClosure dereferences the record once this
    // function has returned true.
    if (symbol.empty() || symbol.getData() == nullptr) {
        return false;
    }
    // Arrays are judged by their element type, so an array of clocks counts as a variable just as
    // a single clock does.
    type_t t = symbol.getType().unwrapArrays();
    // Other kinds of symbol keep other records behind getData: a process set, for instance,
    // carries an instance_t. Adding a kind here is only right if its symbols carry a variable_t,
    // because addReadClosure casts to that type.
    return t.isKind(INT) || t.isKind(DOUBLE) || t.isKind(BOOL) || t.isKind(CLOCK) || t.isKind(CHANNEL) ||
           t.isKind(SCALAR) || t.getKind() == RECORD;
}

// True when some node strictly below the root is an MITL formula.
bool containsMitl(const expression_t& e)
{
    if (e.empty()) {
        return false;
    }
    // The root is left out because the callers have already tested it with isMitlFormula. For a
    // negation of formula f the root is no formula but its child is, so the result is true.
    for (size_t i = 0; i < e.getSize(); ++i) {
        if (anySubexpression(e[i], [](const expression_t& x) { return ExpressionBuilder::isMitlFormula(x); })) {
            return true;
        }
    }
    return false;
}

} // namespace

ExpressionBuilder::ExpressionBuilder(TimedAutomataSystem* system) : system(system)
{
    // With the global frame in place from the start, frames.back() is valid in every method, and
    // popFrame keeps it so.
    frames.push_back(system->getGlobals().frame);
}

ExpressionBuilder::~ExpressionBuilder() = default;

// --- Helpers ---------------------------------------------------------------------

bool ExpressionBuilder::resolve(const std::string& name, binding_t& symbol)
{
    // Only the top frame is asked. A name of an outer scope is visible as far as that frame itself
    // leads to its parent, which is why nested scopes are made with createSubScope from the
    // current top.
    return frames.back().resolve(name, symbol);
}

void ExpressionBuilder::pushFrame(const scope_t& frame) { frames.push_back(frame); }

void ExpressionBuilder::popFrame()
{
    // The global frame stays at the bottom whatever a producer does.
    if (frames.size() <= 1) {
        throw Bug("Scope stack underflow");
    }
    frames.pop_back();
}

expression_t ExpressionBuilder::makeConstant(int32_t value)
{
    // The node carries the current position, so a later message about it can point into the
    // source. Selector values such as bound kinds are made with createConstant directly and carry
    // none.
    return expression_t::createConstant(value, position);
}

void ExpressionBuilder::popExpressionFragments(size_t n)
{
    // The test has to come before the subtraction: with one fragment and n = 2 the unsigned
    // difference would wrap to a huge size and resize would try to grow the stack.
    if (n > fragments.size()) {
        throw Bug("Expression stack underflow");
    }
    fragments.resize(fragments.size() - n);
}

// Depth counts from the top: with three fragments, depth 0 is index 2 and depth 2 is index 0. The
// result is a reference into the stack, so operands must be copied before they are popped or
// anything is pushed.
expression_t& ExpressionBuilder::fragment(size_t depth)
{
    if (depth >= fragments.size()) {
        throw Bug("Expression stack underflow");
    }
    return fragments[fragments.size() - 1 - depth];
}

type_t& ExpressionBuilder::typeFragment(size_t depth)
{
    if (depth >= typeFragments.size()) {
        throw Bug("Type stack underflow");
    }
    return typeFragments[typeFragments.size() - 1 - depth];
}

type_t ExpressionBuilder::popType()
{
    // A copy, not a reference, because the next line destroys the stack entry.
    type_t t = typeFragment(0);
    typeFragments.pop_back();
    return t;
}

expression_t ExpressionBuilder::popFragment()
{
    expression_t e = fragment(0);
    fragments.pop_back();
    return e;
}

type_t ExpressionBuilder::popConstantType()
{
    type_t type = popType();
    // A type that is const already is left alone, so the prefix is not applied twice. The
    // quantifiers use this to make their bound variable constant.
    if (!type.isKind(CONST)) {
        type = type_t::createPrefix(type, CONST);
    }
    return type;
}

// The prefix numbers work as flags, of which 2 and 4 may occur together: 6 puts urgent directly on
// the type and broadcast around it. A number without a case, 0 among them, returns the type
// unwrapped.
type_t ExpressionBuilder::applyPrefix(int prefix, const type_t& type)
{
    switch (prefix) {
    case 1:
        return type_t::createPrefix(type, CONST, position);
    case 2:
        return type_t::createPrefix(type, URGENT, position);
    case 4:
        return type_t::createPrefix(type, BROADCAST, position);
    case 6:
        return type_t::createPrefix(type_t::createPrefix(type, URGENT, position), BROADCAST, position);
    case 8:
        return type_t::createPrefix(type, META, position);
    case 16:
        return type_t::createPrefix(type, HYBRID, position);
    default:
        return type;
    }
}

// Adds the symbols the expression reads and, through the initialisers of variables, the symbols
// those depend on. If a is initialised with b + 1 and b with c, an expression that reads a adds a,
// b and c. A work list replaces recursion, so long chains of initialisers cost no call depth.
void ExpressionBuilder::addReadClosure(std::set<binding_t>& symbols, const expression_t& expression)
{
    std::set<binding_t> reads;
    expression.collectReadSymbols(reads);
    std::vector<binding_t> work(reads.begin(), reads.end());
    while (!work.empty()) {
        binding_t symbol = work.back();
        work.pop_back();
        // A symbol that is already in the set is not expanded again. This ends the loop when
        // initialisers refer to each other, and it relies on symbols present from an earlier call
        // having been expanded then.
        if (!symbols.insert(symbol).second) {
            continue;
        }
        if (isVariableSymbol(symbol)) {
            // The cast depends on isVariableSymbol having just accepted the symbol, which also
            // guarantees that the record is not null.
            const expression_t& init = static_cast<variable_t*>(symbol.getData())->initialiser;
            if (!init.empty()) {
                std::set<binding_t> more;
                init.collectReadSymbols(more);
                work.insert(work.end(), more.begin(), more.end());
            }
        }
    }
}

// Collects what a type depends on. The bounds of a range are expressions that getRangeBounds hands
// out, so they are taken separately and with their closure: int[0, N] adds N and whatever the
// initialiser of N reads. Other types are searched child by child, which reaches ranges inside
// arrays and records.
void ExpressionBuilder::addTypeReadClosure(std::set<binding_t>& symbols, const type_t& type)
{
    if (type.getKind() == RANGE) {
        auto [lower, upper] = type.getRangeBounds();
        if (!lower.empty()) {
            addReadClosure(symbols, lower);
        }
        if (!upper.empty()) {
            addReadClosure(symbols, upper);
        }
        addTypeReadClosure(symbols, type.getChild(0));
        return;
    }
    for (size_t i = 0; i < type.getSize(); ++i) {
        addTypeReadClosure(symbols, type.getChild(i));
    }
}

bool ExpressionBuilder::isMitlFormula(const expression_t& expression)
{
    if (expression.empty()) {
        return false;
    }
    // The test relies on the order of the enumeration: the MITL kinds must stay contiguous, with
    // MITL_FORMULA first and MITL_FORALL_DYNAMIC last. A new MITL kind has to be placed between
    // them, and an ordinary kind must not be.
    node_kind_t kind = expression.getKind();
    return kind >= MITL_FORMULA && kind <= MITL_FORALL_DYNAMIC;
}

expression_t ExpressionBuilder::makeMitlAtom(const expression_t& expression)
{
    return expression_t::createUnary(MITL_ATOM, expression);
}

// Gives an operand the form that an MITL node needs. A formula is returned unchanged, while a
// state predicate such as x > 3 is wrapped in an atom. The result is an MITL formula or an atom in
// each case, the error case included, so callers can build their node without checking.
expression_t ExpressionBuilder::atomise(const expression_t& expression)
{
    if (isMitlFormula(expression)) {
        return expression;
    }
    if (containsMitl(expression)) {
        // A formula under another operator (a negation, say) would be evaluated as a
        // state predicate; refuse it and go on with a harmless atom.
        handleError(mitlOperatorMessage);
        return makeMitlAtom(expression_t::createConstant(0));
    }
    return makeMitlAtom(expression);
}

// Peels prefixes, labels and references off the type until a range appears, then looks that range
// up among those typeInt made. An array or a record stops the search with false, so the elements
// of an array are not considered.
bool ExpressionBuilder::hasDefaultIntRange(const type_t& type) const
{
    type_t t = type;
    while (t.getKind() != RANGE) {
        // A wrapper without children ends the search as well; getChild(0) would have nothing to
        // return.
        if (!(t.isPrefix() || t.getKind() == LABEL || t.getKind() == REF) || t.getSize() == 0) {
            return false;
        }
        t = t.getChild(0);
    }
    return defaultIntRanges.count(t) != 0;
}

// --- Infrastructure ----------------------------------------------------------------

void ExpressionBuilder::addPosition(uint32_t position, int32_t offset, int32_t line, const std::string& path)
{
    system->addPosition(position, offset, line, path);
}

// Recording an error does not interrupt the call. A method that reports this way must still leave
// the stacks as its callers expect them, usually by pushing a constant 0.
void ExpressionBuilder::handleError(const std::string& message)
{
    system->recordError(position, message, "");
}

void ExpressionBuilder::handleWarning(const std::string& message) { system->recordWarning(position, message); }

bool ExpressionBuilder::isTypeName(const char* name)
{
    binding_t symbol;
    return resolve(name, symbol) && symbol.getType().getKind() == TYPEDEF;
}

// The top fragment and the top type are the only trees a call can have deepened; one
// grown past the limit is replaced by a leaf (the constant 0, the type int), which keeps
// the stacks balanced and every later walk over the construct short.
void ExpressionBuilder::limitNesting()
{
    // The flag is cleared only when a call finds the stack empty, so one construct gives one
    // message. A long chain of additions may be cut to 0, grow past the limit again and be cut a
    // second time without a second report.
    if (fragments.empty()) {
        deepExpressionReported = false;
    } else if (exceedsNestingDepth(fragments.back())) {
        if (!deepExpressionReported) {
            handleError(expressionTooDeepMessage);
            deepExpressionReported = true;
        }
        fragments.back() = makeConstant(0);
    }
    // Types have a flag of their own, so a deep type is still reported while a deep expression is
    // being dealt with, and the other way round.
    if (typeFragments.empty()) {
        deepTypeReported = false;
    } else if (exceedsNestingDepth(typeFragments.back())) {
        if (!deepTypeReported) {
            handleError(typeTooDeepMessage);
            deepTypeReported = true;
        }
        typeFragments.back() = type_t::createPrimitive(INT, position);
    }
}

// --- Types -------------------------------------------------------------------------

void ExpressionBuilder::typeDuplicate() { typeFragments.push_back(typeFragment(0)); }

void ExpressionBuilder::typePop() { popType(); }

void ExpressionBuilder::typeBool(int prefix)
{
    typeFragments.push_back(applyPrefix(prefix, type_t::createPrimitive(BOOL, position)));
}

void ExpressionBuilder::typeInt(int prefix)
{
    type_t type = type_t::createPrimitive(INT, position);
    // Prefix 1 is const, and a constant int stays without a range. With prefix 0 the result is a
    // range from -32767 to 32767, and with prefix 8 that same range inside a meta prefix.
    if (prefix != 1) {
        type = type_t::createRange(type, makeConstant(defaultIntLower), makeConstant(defaultIntUpper), position);
        // The bare range is remembered before applyPrefix wraps it, because hasDefaultIntRange
        // removes the wrappers before it looks the type up.
        defaultIntRanges.insert(type);
    }
    typeFragments.push_back(applyPrefix(prefix, type));
}

void ExpressionBuilder::typeDouble(int prefix)
{
    typeFragments.push_back(applyPrefix(prefix, type_t::createPrimitive(DOUBLE, position)));
}

void ExpressionBuilder::typeBoundedInt(int prefix)
{
    // The lower bound was pushed first, so the upper one is on top.
    expression_t upper = fragment(0);
    expression_t lower = fragment(1);
    popExpressionFragments(2);
    type_t range = type_t::createRange(type_t::createPrimitive(INT, position), lower, upper, position);
    typeFragments.push_back(applyPrefix(prefix, range));
}

void ExpressionBuilder::typeChannel(int prefix)
{
    typeFragments.push_back(applyPrefix(prefix, type_t::createPrimitive(CHANNEL, position)));
}

void ExpressionBuilder::typeClock(int prefix)
{
    typeFragments.push_back(applyPrefix(prefix, type_t::createPrimitive(CLOCK, position)));
}

void ExpressionBuilder::typeVoid() { typeFragments.push_back(type_t::createPrimitive(VOID_TYPE, position)); }

void ExpressionBuilder::typeScalar(int prefix)
{
    // The size becomes the upper bound size - 1 of a range from 0.
    exprNar(1);
    // The caller has left the size on the expression stack, and the 1 pushed just before completes
    // the operands. The bound is built as an expression so that the size need not be a literal: 3
    // gives 3 - 1, and a parameter N gives N - 1.
    exprBinary(SUBTRACT);
    expression_t upper = popFragment();
    expression_t lower = makeConstant(0);

    type_t type = type_t::createRange(type_t::createPrimitive(SCALAR, position), lower, upper, position);
    type = applyPrefix(prefix, type);
    // The counter gives each declaration its own label, so two scalar sets of equal size remain
    // different types: the first is labelled #scalarset0 and the next #scalarset1.
    type = type_t::createLabel(type, "#scalarset" + std::to_string(scalarCount), position);
    ++scalarCount;
    // Inside a template T the type gets a further, outer label T::. exprDot later replaces it with
    // the name of the process through which the member is reached, so this spelling and the one
    // there must agree.
    if (currentTemplate != nullptr) {
        // Symmetry reduction must not permute processes whose parameters size the set.
        type = type_t::createLabel(type, currentTemplate->symbol.getName() + "::", position);
        // The closure is needed because the size may depend on a parameter indirectly: if it is a
        // constant whose initialiser reads parameter p, p is restricted too.
        addReadClosure(currentTemplate->restrictedParameters, upper);
    }
    typeFragments.push_back(type);
}

void ExpressionBuilder::typeName(int prefix, const char* name)
{
    binding_t symbol;
    if (!resolve(name, symbol) || symbol.getType().getKind() != TYPEDEF) {
        // A void type is pushed before the throw, so that a caller which catches the exception and
        // goes on finds the one type it expects on the stack.
        typeFragments.push_back(type_t::createPrimitive(VOID_TYPE));
        throw TypeException("$Identifier_is_undeclared_or_not_a_type_name");
    }
    // The label goes around the type that the typedef names, and the prefix around the label. This
    // keeps the typedef's name visible in the type, and code that needs the bare type has to look
    // through both.
    type_t label = type_t::createLabel(symbol.getType().getChild(0), symbol.getName(), position);
    typeFragments.push_back(applyPrefix(prefix, label));
}

// --- Literals and identifiers --------------------------------------------------------

void ExpressionBuilder::exprFalse()
{
    expression_t e = makeConstant(0);
    // The node is an ordinary constant 0; only this type marks it as a truth value and not as a
    // number.
    e.setType(type_t::createPrimitive(BOOL));
    fragments.push_back(e);
}

void ExpressionBuilder::exprTrue()
{
    expression_t e = makeConstant(1);
    e.setType(type_t::createPrimitive(BOOL));
    fragments.push_back(e);
}

// A double constant takes the current position like every other node, so that an
// error about it (a double where an integer is expected) names the place it was written.
void ExpressionBuilder::exprDouble(double value, const char* written)
{
    // The written form is kept as a rational where it can be read as one, because a double is
    // often only near it: 0.1 has no exact binary value, but 1/10 is exact as a fraction. Without
    // a text, or with one that ofDecimal does not accept, the node holds the double alone.
    const std::optional<base::Rational> exact =
        written != nullptr ? base::Rational::ofDecimal(written) : std::optional<base::Rational>();
    fragments.push_back(exact ? expression_t::createDouble(value, *exact, position)
                              : expression_t::createDouble(value, position));
}

void ExpressionBuilder::exprId(const char* name)
{
    binding_t symbol;
    if (resolve(name, symbol)) {
        fragments.push_back(expression_t::createIdentifier(symbol, position));
        return;
    }
    // The placeholder is pushed before the throw for the same reason as in typeName: the stack
    // then has its one new entry whether or not the name is known.
    exprFalse();
    throw TypeException(unknownIdentifier(name));
}

void ExpressionBuilder::exprNar(int32_t value) { fragments.push_back(makeConstant(value)); }

// --- Integer quantifiers -------------------------------------------------------------

void ExpressionBuilder::exprForAllBegin(const char* name)
{
    type_t type = popConstantType();
    // The variable is the first symbol of a new scope, and quantifierEnd depends on that when it
    // takes symbol 0. Opening the scope here, before the body is built, lets the body refer to the
    // variable.
    pushFrame(scope_t::createSubScope(frames.back()));
    frames.back().addSymbol(name, type, nullptr);
    // The check follows the declaration and only records an error, so the body and the End call
    // still find their scope after a wrong type.
    if (!type.isKind(INT) && !type.isKind(SCALAR)) {
        handleError("$Quantifier_must_range_over_integer_or_scalar_set");
    }
}

// The beginning is the same for each integer quantifier; the kind of node is chosen in the End
// call.
void ExpressionBuilder::exprExistsBegin(const char* name) { exprForAllBegin(name); }

void ExpressionBuilder::exprSumBegin(const char* name) { exprForAllBegin(name); }

void ExpressionBuilder::quantifierEnd(node_kind_t kind)
{
    // The variable is fetched from the scope and not by name, which is why the End calls ignore
    // their argument. It must be read before popFrame drops the scope. The body on top of the
    // stack is replaced in place by a node of variable and body.
    binding_t variable = frames.back()[0];
    expression_t& top = fragment(0);
    top = expression_t::createBinary(kind, expression_t::createIdentifier(variable, position), top, position);
    popFrame();
}

void ExpressionBuilder::exprForAllEnd(const char*) { quantifierEnd(FOR_ALL); }

void ExpressionBuilder::exprExistsEnd(const char*) { quantifierEnd(EXISTS); }

void ExpressionBuilder::exprSumEnd(const char*) { quantifierEnd(SUM); }

// --- Operators and accesses ----------------------------------------------------------

void ExpressionBuilder::exprUnary(int kind)
{
    if (kind == ADD) {
        return;   // unary plus
    }
    expression_t& top = fragment(0);
    // The caller passes the kind of the binary minus for a sign as well, so it is translated here.
    // Other kinds are used as they are.
    node_kind_t k = kind == SUBTRACT ? UNARY_MINUS : static_cast<node_kind_t>(kind);
    top = expression_t::createUnary(k, top, position);
}

void ExpressionBuilder::exprPostIncrement()
{
    expression_t& top = fragment(0);
    top = expression_t::createUnary(POST_INCREMENT, top, position);
}

void ExpressionBuilder::exprPreIncrement()
{
    expression_t& top = fragment(0);
    // The prefix forms hand the operand's type on to the node, while the postfix forms pass no
    // type.
    top = expression_t::createUnary(PRE_INCREMENT, top, position, top.getType());
}

void ExpressionBuilder::exprPostDecrement()
{
    expression_t& top = fragment(0);
    top = expression_t::createUnary(POST_DECREMENT, top, position);
}

void ExpressionBuilder::exprPreDecrement()
{
    expression_t& top = fragment(0);
    top = expression_t::createUnary(PRE_DECREMENT, top, position, top.getType());
}

void ExpressionBuilder::exprBinary(int kind)
{
    expression_t left = fragment(1);
    expression_t right = fragment(0);
    popExpressionFragments(2);
    // Only the roots are examined here. If a formula sits below another operator on both sides, an
    // ordinary node is built and the mistake is reported once that node is used in an MITL
    // formula, by atomise or exprMitlAtom.
    bool leftMitl = isMitlFormula(left);
    bool rightMitl = isMitlFormula(right);
    if (!leftMitl && !rightMitl) {
        fragments.push_back(expression_t::createBinary(static_cast<node_kind_t>(kind), left, right, position));
        return;
    }
    if (kind != LOGICAL_AND && kind != LOGICAL_OR) {
        // Only conjunction and disjunction combine MITL formulas.
        handleError(mitlOperatorMessage);
        // Both operands are already gone, so a constant takes the place of the result and later
        // operators still find their operand.
        fragments.push_back(makeConstant(0));
        return;
    }
    // One formula is enough to make the whole node MITL. With f a formula, f && x > 3 becomes
    // MITL_AND of f and an atom of x > 3, whereas two plain predicates have been joined by an
    // ordinary LOGICAL_AND above.
    node_kind_t mitlKind = kind == LOGICAL_AND ? MITL_AND : MITL_OR;
    fragments.push_back(expression_t::createBinary(mitlKind, atomise(left), atomise(right), position));
}

void ExpressionBuilder::exprAssignment(int kind)
{
    expression_t left = fragment(1);
    expression_t right = fragment(0);
    popExpressionFragments(2);
    // The value of an assignment has the type of its target, so the left operand's type is passed
    // on.
    fragments.push_back(
        expression_t::createBinary(static_cast<node_kind_t>(kind), left, right, position, left.getType()));
}

void ExpressionBuilder::exprNary(int kind, uint32_t count)
{
    // This has to be checked before the iterator arithmetic below, which would otherwise start
    // before the beginning of the stack. The children keep the order in which they were pushed,
    // and a count of 0 gives a node without children.
    if (count > fragments.size()) {
        throw Bug("Expression stack underflow");
    }
    std::vector<expression_t> children(fragments.end() - count, fragments.end());
    popExpressionFragments(count);
    fragments.push_back(expression_t::createNary(static_cast<node_kind_t>(kind), children, position));
}

void ExpressionBuilder::exprTernary(int kind, bool firstIsTrue)
{
    node_kind_t k = static_cast<node_kind_t>(kind);
    // In this form the caller has pushed only two operands, and the constant 1 fills the place of
    // the first. Taking three here would remove a fragment that belongs to an enclosing
    // expression.
    if (firstIsTrue) {
        expression_t second = fragment(1);
        expression_t third = fragment(0);
        popExpressionFragments(2);
        fragments.push_back(expression_t::createTernary(k, makeConstant(1), second, third, position));
        return;
    }
    expression_t first = fragment(2);
    expression_t second = fragment(1);
    expression_t third = fragment(0);
    popExpressionFragments(3);
    fragments.push_back(expression_t::createTernary(k, first, second, third, position));
}

void ExpressionBuilder::exprInlineIf()
{
    expression_t condition = fragment(2);
    expression_t thenValue = fragment(1);
    expression_t elseValue = fragment(0);
    popExpressionFragments(3);
    fragments.push_back(
        expression_t::createTernary(INLINE_IF, condition, thenValue, elseValue, position, thenValue.getType()));
}

void ExpressionBuilder::exprComma()
{
    expression_t left = fragment(1);
    expression_t right = fragment(0);
    popExpressionFragments(2);
    fragments.push_back(expression_t::createBinary(COMMA, left, right, position, right.getType()));
}

void ExpressionBuilder::exprArray()
{
    expression_t array = fragment(1);
    expression_t index = fragment(0);
    popExpressionFragments(2);
    // A subscript of something that is not an array still gives a node, with an empty type and
    // without a message from here.
    type_t arrayType = array.empty() ? type_t() : array.getType();
    type_t element = arrayType.isKind(ARRAY) ? arrayType.getQualifiedChild() : type_t();
    fragments.push_back(expression_t::createBinary(ARRAY, array, index, position, element));
}

void ExpressionBuilder::exprCallEnd(uint32_t argumentCount)
{
    // The callee lies below its arguments and is popped with them, so equality is already too few:
    // two arguments need three fragments. The list then holds the callee at index 0 and the
    // arguments from index 1.
    if (argumentCount >= fragments.size()) {
        throw Bug("Expression stack underflow");
    }
    std::vector<expression_t> list(fragments.end() - argumentCount - 1, fragments.end());
    popExpressionFragments(argumentCount + 1);
    expression_t callee = list[0];
    type_t type = callee.empty() ? type_t() : callee.getType();

    if (type.getKind() == PROCESS_SET) {
        binding_t symbol = callee.getSymbol();
        auto* instance = symbol.empty() ? nullptr : static_cast<instance_t*>(symbol.getData());
        if (instance != nullptr && instance->definingTemplate != nullptr) {
            // The list counts the callee too, hence the 1 added to the size of the process set.
            if (list.size() != type.getSize() + 1) {
                handleError("$Wrong_number_of_arguments");
            }
            // One array dimension per free parameter, the first parameter outermost.
            type_t selected = type_t::createProcess(instance->definingTemplate->declarations.frame);
            // The smaller of the two numbers bounds the loop, so it cannot index past the
            // parameters.
            size_t freeCount = std::min<size_t>(instance->freeCount, instance->parameters.getSize());
            // The dimensions are wrapped from the last parameter to the first. For free parameters
            // p and q the template's process type becomes an array over q, and that an array over
            // p. With no free parameter the loop does not run and the type stays a plain process.
            for (size_t i = freeCount; i-- > 0;) {
                selected = type_t::createArray(selected, instance->parameters[i].getType());
            }
            // The new type is set on a copy, since the callee's own node keeps the type of the
            // process set.
            expression_t result = callee.shallowCopy();
            result.setType(selected);
            // The call turns into nested subscripts, each taking one dimension off the type: P(1,
            // 2) becomes P[1] subscripted by 2, and with two free parameters its type is then a
            // single process.
            for (size_t i = 1; i < list.size(); ++i) {
                // Arguments past the last dimension (already reported) select nothing
                // typed, as a subscript of a non-array does.
                selected = selected.isKind(ARRAY) ? selected.getQualifiedChild() : type_t();
                result = expression_t::createBinary(ARRAY, result, list[i], position, selected);
            }
            fragments.push_back(result);
            return;
        }
    } else if (type.getKind() == FUNCTION) {
        // Child 0 of a function type is the result type, which balances the callee in the list: a
        // function of two parameters has size 3, and so has the list. After a mismatch the call
        // node is still built with the arguments given.
        if (list.size() != type.getSize()) {
            handleError("$Wrong_number_of_arguments");
        }
        fragments.push_back(expression_t::createNary(FUNCTION_CALL, list, position, type.getChild(0)));
        return;
    }
    // Control also gets here for a process set that has no instance or no defining template. The
    // constant replaces callee and arguments together, so one fragment remains as after a valid
    // call.
    handleError("$Function_expected");
    fragments.push_back(makeConstant(0));
}

void ExpressionBuilder::exprDot(const char* name)
{
    expression_t& top = fragment(0);
    // The copy is needed because top is a reference to the stack entry that the branches below
    // overwrite.
    expression_t e = top;
    type_t type = e.empty() ? type_t() : e.getType();

    if (type.isKind(RECORD)) {
        int32_t field = type.findField(name);
        // After this error the expression before the dot stays on the stack unchanged and serves
        // as the result.
        if (field == -1) {
            errorf("%s $has_no_member_named %s", textOf(e).c_str(), name);
            return;
        }
        top = expression_t::createDot(e, field, position, type.getQualifiedChild(field));
        return;
    }

    if (type.isKind(PROCESS)) {
        int32_t field = type.findField(name);
        if (field == -1) {
            errorf("%s $has_no_member_named %s", textOf(e).c_str(), name);
            return;
        }
        type_t fieldType = type.getQualifiedChild(field);
        // A location named through its process is a condition, namely whether the process is
        // there, so the node is given the type BOOL and not the type of the member.
        if (fieldType.isKind(LOCATION)) {
            top = expression_t::createDot(e, field, position, type_t::createPrimitive(BOOL));
            return;
        }
        binding_t symbol = e.getSymbol();
        auto* instance = symbol.empty() ? nullptr : static_cast<instance_t*>(symbol.getData());
        if (instance != nullptr) {
            // Members of one process are told apart from the same members of another:
            // scalar sets local to the template are named after the process, and the
            // parameters in bounds become the process's arguments.
            if (instance->definingTemplate != nullptr) {
                // A scalar set declared in template T carries the label T::. Reached through
                // process P1 it becomes P1::, and through P2 it becomes P2::, so the two are
                // different types.
                fieldType = fieldType.renameLabel(instance->definingTemplate->symbol.getName() + "::",
                                                  symbol.getName() + "::");
            }
            // A member declared as int[0, N] in a template whose parameter N is bound to 3 gets
            // the type int[0, 3] here.
            for (const auto& [parameter, argument] : instance->bindings) {
                fieldType = fieldType.substitute(parameter, argument);
            }
        }
        top = expression_t::createDot(e, field, position, fieldType);
        return;
    }

    if (type.isKind(PROCESS_VARIABLE)) {
        std::string variable = e.getSymbol().empty() ? std::string() : e.getSymbol().getName();
        // The entry exists only between dynamicBegin and dynamicEnd for this variable, which is
        // how the members of its template are known while the body is built.
        auto it = dynamicFrames.find(variable);
        if (it == dynamicFrames.end()) {
            throw TypeException(unknownIdentifier(variable));
        }
        binding_t member;
        // The template's scope is on top just for this one lookup. It is popped before the result
        // is examined, so the throw for an unknown member leaves the scope stack as it was.
        pushFrame(it->second);
        bool found = resolve(name, member);
        popFrame();
        if (!found) {
            throw TypeException(unknownIdentifier(name));
        }
        type_t memberType = member.getType().isKind(LOCATION) ? type_t::createPrimitive(BOOL, position)
                                                               : member.getType();
        // The member comes first and the process expression second, the reverse of the order in
        // which they are written.
        top = expression_t::createBinary(DYNAMIC_MEMBER, expression_t::createIdentifier(member, position), e,
                                         position, memberType);
        return;
    }

    errorf("%s $is_not_a_structure", textOf(e).c_str());
}

void ExpressionBuilder::exprDeadlock() { fragments.push_back(expression_t::createDeadlock(position)); }

void ExpressionBuilder::exprBuiltinFunction1(int kind)
{
    expression_t& top = fragment(0);
    top = expression_t::createUnary(static_cast<node_kind_t>(kind), top, position);
}

void ExpressionBuilder::exprBuiltinFunction2(int kind)
{
    expression_t first = fragment(1);
    expression_t second = fragment(0);
    // Only one fragment is removed, and the other is overwritten with the result. Both operands
    // were copied above, so neither step disturbs them.
    popExpressionFragments(1);
    fragment(0) =
        expression_t::createBinary(static_cast<node_kind_t>(kind), first, second, position, first.getType());
}

void ExpressionBuilder::exprScenario(const char* name)
{
    binding_t symbol;
    resolve(name, symbol);
    fragments.push_back(expression_t::createUnary(SCENARIO, expression_t::createIdentifier(symbol), position));
}

// --- Statistical queries -------------------------------------------------------------

expression_t ExpressionBuilder::boundSymbol(int boundKind, size_t depth)
{
    // With bound kind 2 the caller has pushed an expression that says what is bounded, and it is
    // found at the given depth. For the other kinds nothing was pushed, and the number itself is
    // stored as a constant. The callers therefore pop one fragment more for kind 2.
    return boundKind == 2 ? fragment(depth) : expression_t::createConstant(boundKind);
}

std::array<expression_t, 3> ExpressionBuilder::popBoundedFormula(int boundKind)
{
    // The order on the stack is symbol if there is one, then bound, then formula. Kind 2 takes
    // three fragments and the others two. The parts are collected before the pop because fragment
    // looks into the stack.
    size_t extra = boundKind == 2 ? 1 : 0;
    std::array<expression_t, 3> parts = {boundSymbol(boundKind, 2), fragment(1), fragment(0)};
    popExpressionFragments(2 + extra);
    return parts;
}

void ExpressionBuilder::exprSMCControl(int boundKind)
{
    auto [symbol, bound, formula] = popBoundedFormula(boundKind);
    fragments.push_back(expression_t::createTernary(BOUNDED_CONTROL, symbol, bound, formula, position));
}

void ExpressionBuilder::exprProbaQualitative(int boundKind, int pathKind, int comparison, double probability)
{
    auto [symbol, bound, formula] = popBoundedFormula(boundKind);
    node_kind_t kind;
    if (comparison == LESS_EQUAL) {
        // Pr(<> f) <= p is Pr([] not f) >= 1 - p, and the other way round.
        formula = expression_t::createUnary(LOGICAL_NOT, formula, position);
        // Pr(<> f) <= 0.1 thus becomes a box query on not f with probability at least 0.9.
        // Formula, probability and kind must change together; any other comparison takes the
        // second branch and is stored as at least.
        probability = 1 - probability;
        kind = pathKind == BOX_MARKER ? PROBABILITY_DIAMOND_AT_LEAST : PROBABILITY_BOX_AT_LEAST;
    } else {
        kind = pathKind == BOX_MARKER ? PROBABILITY_BOX_AT_LEAST : PROBABILITY_DIAMOND_AT_LEAST;
    }
    fragments.push_back(expression_t::createNary(
        kind, {symbol, bound, formula, expression_t::createDouble(probability, position)}, position));
}

void ExpressionBuilder::exprProbaEstimate(int boundKind, int pathKind, bool isUntil)
{
    size_t extra = boundKind == 2 ? 1 : 0;
    node_kind_t kind = pathKind == BOX_MARKER ? PROBABILITY_BOX_ESTIMATE : PROBABILITY_DIAMOND_ESTIMATE;
    std::vector<expression_t> children;
    if (isUntil) {
        // The caller pushes bound, left side and right side, but the node wants the left side
        // ahead of the bound, hence depth 1 before depth 2.
        children = {boundSymbol(boundKind, 3), fragment(1), fragment(2), fragment(0)};
        popExpressionFragments(3 + extra);
    } else {
        // A query without until gets the same four children, with true as the left side: true
        // until f says the same as eventually f. Code that reads the node need not tell the two
        // forms apart.
        expression_t always = makeConstant(1);
        always.setType(type_t::createPrimitive(BOOL));
        children = {boundSymbol(boundKind, 2), always, fragment(1), fragment(0)};
        popExpressionFragments(2 + extra);
    }
    fragments.push_back(expression_t::createNary(kind, children, position));
}

void ExpressionBuilder::exprProbaCompare(int boundKind, int pathKind, int secondBoundKind, int secondPathKind)
{
    // The queries may use different bound kinds, so each part is measured by itself. With kinds 2
    // and 0 the parts have 3 and 2 fragments; if the stack holds just these 5, the first part
    // starts at index 0 and the second at index 3.
    size_t firstSize = boundKind == 2 ? 3 : 2;
    size_t secondSize = secondBoundKind == 2 ? 3 : 2;
    size_t total = firstSize + secondSize;
    if (total > fragments.size()) {
        throw Bug("Expression stack underflow");
    }
    // From the deepest: the first query's part, then the second's.
    size_t first = fragments.size() - total;
    size_t second = first + firstSize;
    auto part = [&](size_t base, size_t size, int bk, int pk) {
        expression_t symbol = bk == 2 ? fragments[base] : expression_t::createConstant(bk);
        // Bound and formula are counted from the end of the part, so their places do not depend on
        // whether a symbol comes before them. Each part yields four children: symbol, bound, path
        // kind and formula, which makes eight for the node.
        return std::vector<expression_t>{symbol, fragments[base + size - 2], expression_t::createConstant(pk),
                                         fragments[base + size - 1]};
    };
    std::vector<expression_t> children = part(first, firstSize, boundKind, pathKind);
    std::vector<expression_t> more = part(second, secondSize, secondBoundKind, secondPathKind);
    children.insert(children.end(), more.begin(), more.end());
    popExpressionFragments(total);
    fragments.push_back(expression_t::createNary(PROBABILITY_COMPARE, children, position));
}

void ExpressionBuilder::exprProbaExpected(int boundKind, const char* aggregate)
{
    int32_t which;
    if (std::string(aggregate) == "min") {
        which = 0;
    } else if (std::string(aggregate) == "max") {
        which = 1;
    } else {
        // This is thrown before anything is popped, so the operands are still on the stack when
        // the caller catches it.
        throw TypeException("min or max expected");
    }
    size_t extra = boundKind == 2 ? 1 : 0;
    // The aggregate is stored as the last child, 0 for min and 1 for max, after the fragments in
    // the order they were pushed.
    std::vector<expression_t> children = {boundSymbol(boundKind, 3), fragment(2), fragment(1), fragment(0),
                                          expression_t::createConstant(which)};
    popExpressionFragments(3 + extra);
    fragments.push_back(expression_t::createNary(EXPECTED_VALUE, children, position));
}

void ExpressionBuilder::exprSimulation(int32_t runs, int boundKind, uint32_t count, bool hasPredicate,
                                       int32_t predicateCount)
{
    // Counts the expressions, the bound, the symbol of kind 2 and the predicate: two expressions
    // with kind 2 and a predicate make 2 + 1 + 1 + 1 = 5. The count is widened first, so that
    // adding to a large 32-bit value cannot wrap to a small total and pass the check below.
    size_t total = size_t(count) + 1 + (boundKind == 2 ? 1 : 0) + (hasPredicate ? 1 : 0);
    if (total > fragments.size()) {
        throw Bug("Expression stack underflow");
    }
    size_t base = fragments.size() - total;
    std::vector<expression_t> children;
    children.push_back(expression_t::createConstant(runs));
    if (boundKind == 2) {
        // Moving base past the symbol leaves the bound, the expressions and the predicate for the
        // loop, which copies them in the order they were pushed.
        children.push_back(fragments[base++]);
    } else {
        children.push_back(expression_t::createConstant(boundKind));
    }
    for (; base < fragments.size(); ++base) {
        children.push_back(fragments[base]);
    }
    if (hasPredicate) {
        // The predicate itself was the last fragment copied, so its count follows it directly as
        // the final child.
        children.push_back(expression_t::createConstant(predicateCount));
    }
    popExpressionFragments(total);
    fragments.push_back(
        expression_t::createNary(hasPredicate ? SIMULATE_ACCEPTING : SIMULATE, children, position));
}

// --- MITL formulas --------------------------------------------------------------------

void ExpressionBuilder::exprMitlUntil()
{
    // This overload takes no interval and builds no until node. It puts the finished formula under
    // a single MITL_FORMULA root, turning a plain predicate into an atom first.
    expression_t& top = fragment(0);
    top = expression_t::createUnary(MITL_FORMULA, atomise(top), position);
}

void ExpressionBuilder::mitlBinaryInterval(node_kind_t kind, int32_t low, int32_t high)
{
    // Both operands are converted before the pop, since atomise works on references into the
    // stack. The children are left, low, high and right, with the interval between the operands.
    expression_t left = atomise(fragment(1));
    expression_t right = atomise(fragment(0));
    popExpressionFragments(2);
    fragments.push_back(expression_t::createNary(
        kind, {left, expression_t::createConstant(low), expression_t::createConstant(high), right}, position));
}

void ExpressionBuilder::mitlUnaryInterval(node_kind_t kind, int32_t left, int32_t low, int32_t high)
{
    expression_t& top = fragment(0);
    // The layout is the same as in mitlBinaryInterval, so the shorthand forms need no node kinds
    // of their own. Eventually f within 0 to 5 becomes MITL_UNTIL with an atom of 1, then 0, 5 and
    // f.
    top = expression_t::createNary(kind,
                                   {makeMitlAtom(expression_t::createConstant(left)), expression_t::createConstant(low),
                                    expression_t::createConstant(high), atomise(top)},
                                   position);
}

void ExpressionBuilder::exprMitlUntil(int32_t low, int32_t high) { mitlBinaryInterval(MITL_UNTIL, low, high); }

void ExpressionBuilder::exprMitlRelease(int32_t low, int32_t high) { mitlBinaryInterval(MITL_RELEASE, low, high); }

// Eventually f is true until f; always f is false released by f.
void ExpressionBuilder::exprMitlEventually(int32_t low, int32_t high) { mitlUnaryInterval(MITL_UNTIL, 1, low, high); }

void ExpressionBuilder::exprMitlAlways(int32_t low, int32_t high) { mitlUnaryInterval(MITL_RELEASE, 0, low, high); }

void ExpressionBuilder::exprMitlNext()
{
    expression_t& top = fragment(0);
    top = expression_t::createUnary(MITL_NEXT, atomise(top), position);
}

void ExpressionBuilder::exprMitlAtom()
{
    expression_t& top = fragment(0);
    // A formula is left as it is, so calling this on an operand that has already been converted
    // changes nothing. The outcomes match those of atomise, but the node is replaced in place and
    // carries the current position.
    if (isMitlFormula(top)) {
        return;
    }
    if (containsMitl(top)) {
        handleError(mitlOperatorMessage);
        top = expression_t::createUnary(MITL_ATOM, makeConstant(0), position);
        return;
    }
    top = expression_t::createUnary(MITL_ATOM, top, position);
}

void ExpressionBuilder::mitlConnective(node_kind_t kind)
{
    // Unlike exprBinary, this does not convert or check its operands. Both must already be atoms
    // or formulas, which a call to exprMitlAtom after each operand ensures.
    expression_t left = fragment(1);
    expression_t right = fragment(0);
    popExpressionFragments(2);
    fragments.push_back(expression_t::createBinary(kind, left, right, position));
}

void ExpressionBuilder::exprMitlConj() { mitlConnective(MITL_AND); }

void ExpressionBuilder::exprMitlDisj() { mitlConnective(MITL_OR); }

// --- Dynamic templates and scenarios ---------------------------------------------------

void ExpressionBuilder::exprSpawn(uint32_t argumentCount)
{
    // The spawned template lies below its arguments and is popped with them, so the count must be
    // smaller than the stack. The node takes its type from that template expression.
    if (argumentCount >= fragments.size()) {
        throw Bug("Expression stack underflow");
    }
    std::vector<expression_t> children(fragments.end() - argumentCount - 1, fragments.end());
    popExpressionFragments(argumentCount + 1);
    type_t type = children[0].empty() ? type_t() : children[0].getType();
    fragments.push_back(expression_t::createNary(SPAWN, children, position, type));
}

void ExpressionBuilder::exprExit() { fragments.push_back(expression_t::createExit(position)); }

void ExpressionBuilder::exprNumOf()
{
    expression_t& top = fragment(0);
    top = expression_t::createUnary(NUMOF, top, position, type_t::createPrimitive(INT, position));
}

scope_t ExpressionBuilder::addDynamicFrame(template_t* dynamicTemplate, const std::string& name)
{
    // Checked before the map is touched, because the subscript below would create an entry for the
    // name even if this then threw.
    if (!dynamicTemplate->isDefined) {
        throw TypeException("Template referenced before used");
    }
    scope_t& frame = dynamicFrames[name];
    frame = dynamicTemplate->declarations.frame;
    return frame;
}

void ExpressionBuilder::removeDynamicFrame(const std::string& name) { dynamicFrames.erase(name); }

void ExpressionBuilder::dynamicBegin(const char* name, const char* templateName, const char* usedIn)
{
    // Scope and variable are set up before the template is looked up, which may throw; a caller
    // that carries on to the End call still finds the variable as symbol 0. Nothing is pushed on
    // the expression stack here, but dynamicEnd expects a template expression there, below the
    // body.
    pushFrame(scope_t::createSubScope(frames.back()));
    frames.back().addSymbol(name, type_t::createPrimitive(PROCESS_VARIABLE, position), nullptr);
    template_t* dynamicTemplate = system->findDynamicTemplate(templateName);
    if (dynamicTemplate == nullptr) {
        throw TypeException(std::string("Unknown dynamic template ") + templateName + usedIn);
    }
    addDynamicFrame(dynamicTemplate, name);
}

// typing: 0 BOOL, 1 the body's type, 2 INT.
void ExpressionBuilder::dynamicEnd(const char* name, node_kind_t kind, node_kind_t mitlKind, int typing)
{
    expression_t body = fragment(0);
    expression_t templ = fragment(1);
    binding_t variable = frames.back()[0];
    expression_t bound = expression_t::createIdentifier(variable, position);
    popExpressionFragments(2);

    if (mitlKind != kind) {
        // The atom is taken off so that a body that is only a state predicate gives the ordinary
        // quantifier. Over an atom of p.x > 3 the result is FORALL_DYNAMIC with p.x > 3 itself,
        // while a body with an until at its root gives MITL_FORALL_DYNAMIC. Sum and foreach pass
        // the same kind twice and skip this step.
        if (!body.empty() && body.getKind() == MITL_ATOM) {
            body = body[0].shallowCopy();
        }
        if (isMitlFormula(body)) {
            kind = mitlKind;
        }
    }
    type_t type;
    switch (typing) {
    case 0:
        type = type_t::createPrimitive(BOOL, position);
        break;
    case 1:
        // The type is read from the body after its atom has been removed, and an empty body gives
        // an empty type.
        type = body.empty() ? type_t() : body.getType();
        break;
    default:
        type = type_t::createPrimitive(INT, position);
        break;
    }
    fragments.push_back(expression_t::createTernary(kind, bound, templ, body, position, type));
    popFrame();
    // Scope and member frame end together: after this, a dot on the variable's name no longer
    // finds the members of the template.
    removeDynamicFrame(name);
}

void ExpressionBuilder::exprForAllDynamicBegin(const char* name, const char* templateName)
{
    dynamicBegin(name, templateName, " used in for all");
}

void ExpressionBuilder::exprForAllDynamicEnd(const char* name)
{
    dynamicEnd(name, FORALL_DYNAMIC, MITL_FORALL_DYNAMIC, 0);
}

void ExpressionBuilder::exprExistsAllDynamicBegin(const char* name, const char* templateName)
{
    dynamicBegin(name, templateName, " used in  exists");
}

void ExpressionBuilder::exprExistsAllDynamicEnd(const char* name)
{
    dynamicEnd(name, EXISTS_DYNAMIC, MITL_EXISTS_DYNAMIC, 0);
}

void ExpressionBuilder::exprSumDynamicBegin(const char* name, const char* templateName)
{
    dynamicBegin(name, templateName, " used in sum");
}

void ExpressionBuilder::exprSumDynamicEnd(const char* name) { dynamicEnd(name, SUM_DYNAMIC, SUM_DYNAMIC, 1); }

void ExpressionBuilder::exprForeachDynamicBegin(const char* name, const char* templateName)
{
    dynamicBegin(name, templateName, " used in foreach");
}

void ExpressionBuilder::exprForeachDynamicEnd(const char* name)
{
    dynamicEnd(name, FOREACH_DYNAMIC, FOREACH_DYNAMIC, 2);
}

// --- Queries of the model checker -------------------------------------------------------

bool ExpressionBuilder::isQueryBuilder() { return false; }

expression_t ExpressionBuilder::makeObserverProperty()
{
    binding_t observer;
    // The observer is looked up from the current scope under the name stored in the system. If it
    // is unknown the method throws, and the stacks are untouched in either case because the
    // property is returned and not pushed.
    if (!resolve(system->observerName, observer)) {
        throw TypeException(unknownIdentifier(system->observerName));
    }
    type_t type = observer.getType();
    // Both fields are read as truth values, whatever their declared type. The observer's type is
    // expected to have members named lmin and lmax, since their indices go straight into the
    // nodes.
    expression_t lmin = expression_t::createDot(expression_t::createIdentifier(observer), type.findField("lmin"),
                                                position, type_t::createPrimitive(BOOL));
    expression_t lmax = expression_t::createDot(expression_t::createIdentifier(observer), type.findField("lmax"),
                                                position, type_t::createPrimitive(BOOL));
    return expression_t::createBinary(OBSERVER_LEADS_TO, lmin, lmax, position);
}

} // namespace ZOLT
