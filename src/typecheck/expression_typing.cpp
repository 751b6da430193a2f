// Typing of expressions: every node receives a type computed from the types of its
// children, bottom-up; an error is reported once, at the deepest node where it arises.

#include "typecheck/relations.h"
#include "typecheck/type_checker.h"
#include "language/nesting.h"

namespace ZOLT {

namespace {

type_t primitive(node_kind_t kind) { return type_t::createPrimitive(kind); }

// Tests the type that the operand already carries, not the kind of its node, so an operand must be
// typed before any helper built on this one is asked about it.
bool is(const expression_t& e, node_kind_t kind) { return hasTypeKind(e, kind); }

// The operands (a, b) match the kinds (p, q) in this order.
bool pair(const expression_t& a, const expression_t& b, node_kind_t p, node_kind_t q)
{
    // One order only. Where the operands may stand either way round, the caller asks for both
    // orders or goes through eitherClockAndWhole.
    return is(a, p) && is(b, q);
}

// A clock or a clock difference beside a whole number (an integer or a truth value, which is
// 0 or 1): what a clock constraint compares and what shifting a clock by a constant gives.
bool clockAndWhole(const expression_t& clock, const expression_t& whole, node_kind_t clockKind)
{
    return is(clock, clockKind) && isIntOrBoolTyped(whole);
}

bool eitherClockAndWhole(const expression_t& a, const expression_t& b, node_kind_t clockKind)
{
    // Suits operators for which the order does not matter to the type: x + 3 and 3 + x, or x < 3
    // and 3 > x. Subtraction of a whole number from a clock needs the one-sided clockAndWhole
    // instead.
    return clockAndWhole(a, b, clockKind) || clockAndWhole(b, a, clockKind);
}

// An array of clocks: its cells hold clock numbers, so comparing two such arrays cell by cell
// would compare which clocks they are, not their values.
bool isClockArray(const expression_t& e)
{
    // unwrapArrays looks through every dimension, so an array of arrays of clocks counts too, not
    // just a one-dimensional one.
    const type_t type = typeOf(e);
    return type.isKind(ARRAY) && type.unwrapArrays().isKind(CLOCK);
}

// A whole number or a floating-point value: the bounds an upper clock limit takes.
bool isWholeOrDouble(const expression_t& e) { return isIntOrBoolTyped(e) || is(e, DOUBLE); }

bool isMathFunction(node_kind_t kind)
{
    // POW is kept out because it takes two operands; annotateNode names it beside this test and
    // checks its second operand separately.
    return (kind >= COS && kind <= FLOOR) && kind != POW;
}

// An int constant or a clock: what a run's bound limits. A clock shifted by a number is no
// clock whose value a run could be bounded by.
bool isBoundSymbol(const expression_t& e) { return isIntConstant(e) || designatesClock(e); }

} // namespace

// Walks the tree in post-order: the children get their types first, then annotateNode derives the
// type of the node from them. Returns false when any part failed, and a node above a failed one is
// left untyped, so one mistake does not raise follow-up errors on the way up.
bool TypeChecker::annotateExpressionType(expression_t e)
{
    // An absent operand counts as typed, so it does not make the node above it fail.
    if (e.empty()) {
        return true;
    }
    if (exceedsNestingDepth(e)) {
        // The front end never builds a tree this deep; one made elsewhere is refused
        // rather than walked (language/nesting.h).
        reportError(e, expressionTooDeepMessage);
        return false;
    }
    // Children first, each child whatever became of the ones before it; a node is typed
    // when all its children were. A list is typed along its spine from the innermost
    // node out, as the nested calls would.
    const std::vector<expression_t> spine = listSpine(e);
    // The spine runs from e itself down to the innermost node. When it holds a single node,
    // innermost is e, the loop over the spine below does not run, and this is the plain recursive
    // case.
    const expression_t& innermost = spine.back();
    bool ok = true;
    for (size_t i = 0; i < innermost.getSize(); ++i) {
        // The recursive call stands before `&& ok` so that it is made even after an earlier child
        // failed. With the operands swapped, the short circuit would skip the later children and
        // their errors would go unreported.
        ok = annotateExpressionType(innermost.getChild(i)) && ok;
    }
    // The short circuit is wanted at this point: annotateNode reads the types of the children, so
    // it must not run when one of them has none.
    ok = ok && annotateNode(innermost);
    // Goes outwards from the last but one spine node to e. With three spine nodes k takes the
    // values 1 and 0; with one node the condition is false at once. Child 0 of each node is the
    // spine node handled just before, so only child 1 is left to type.
    for (size_t k = spine.size() - 1; k-- > 0;) {
        const bool rightOk = annotateExpressionType(spine[k].getChild(1));
        ok = rightOk && ok && annotateNode(spine[k]);
    }
    return ok;
}

// Types one node whose children are typed already and stores the result in it. The kind picks a
// helper, which returns the type or an empty one. Helpers that take `ok` clear it once a specific
// error is out; an empty type with `ok` still true gets the general error below. With `again`, for
// a node being typed a second time, the quantifier checks that do not affect the type are skipped.
// On failure the node keeps the type it had.
bool TypeChecker::annotateNode(expression_t e, bool again)
{
    const node_kind_t kind = e.getKind();
    bool ok = true;
    type_t result;

    // This and the other range tests rely on the order of the enumerators in node_kind_t. A kind
    // added or moved there can land in a different branch, so check these ranges whenever that
    // enumeration changes.
    if (kind <= MAXIMUM && kind != LOGICAL_AND && kind != LOGICAL_OR && kind != LOGICAL_XOR) {
        result = typeArithmetic(e);
    } else if (kind == UNARY_MINUS) {
        result = typeArithmetic(e);
    } else if (kind == LOGICAL_AND || kind == LOGICAL_OR || kind == LOGICAL_XOR || kind == LOGICAL_NOT ||
               kind == RATE || kind == FRACTION) {
        result = typeConnective(e);
    } else if (kind >= LESS && kind <= GREATER) {
        result = typeComparison(e);
    } else if ((kind >= SIMULATION_LESS_EQUAL && kind <= BACKSLASH) || kind == PLUS_LIST ||
               (kind >= CONSISTENCY && kind <= SPECIFICATION)) {
        result = typeComposition(e, ok);
    } else if (kind == FOR_ALL || kind == EXISTS || kind == SUM) {
        result = typeQuantifier(e, again);
    } else if (isMathFunction(kind) || kind == POW) {
        // The exponent is tested before the base, so when both are wrong only the exponent is
        // reported.
        if (kind == POW && !isNumeric(e.getChild(1))) {
            reportError(e.getChild(1), "$Number_expected");
            return false;
        }
        if (!isNumeric(e.getChild(0))) {
            reportError(e.getChild(0), "$Number_expected");
            return false;
        }
        // The result is a DOUBLE even for whole operands or for FLOOR. Such a value therefore
        // cannot stand where an integral operand is needed, for example on either side of MODULO.
        result = primitive(DOUBLE);
    } else if ((kind >= ASSIGN && kind <= SHIFT_RIGHT_ASSIGN) ||
               (kind >= POST_INCREMENT && kind <= PRE_DECREMENT)) {
        result = typeAssignment(e, ok);
    } else if ((kind >= EXISTS_EVENTUALLY && kind <= SIMULATE_ACCEPTING) ||
               (kind >= CONTROL && kind <= BOUNDED_CONTROL) || kind == SUPREMUM || kind == INFIMUM ||
               kind == SCENARIO || kind == OBSERVER_LEADS_TO || (kind >= MITL_FORMULA && kind <= MITL_ATOM)) {
        result = typeQuery(e, ok);
    } else if (kind == SPAWN || kind == EXIT || kind == NUMOF || kind == SUM_DYNAMIC) {
        result = typeDynamic(e, ok);
    } else if (kind == INLINE_IF) {
        // A clock constraint is no integral value, so it cannot choose between the branches.
        if (!isIntegralTyped(e.getChild(0))) {
            reportError(e, "$First_argument_of_inline_if_must_be_an_integer");
            return false;
        }
        if (!branchTypesMatch(typeOf(e.getChild(1)), typeOf(e.getChild(2)))) {
            reportError(e, "$Incompatible_arguments_to_inline_if");
            return false;
        }
        // The branches match, so the first one speaks for both; the type of the second is not
        // passed on.
        result = typeOf(e.getChild(1));
    } else if (kind == COMMA) {
        // Void is accepted on both sides because a call that returns nothing may stand in a comma
        // expression, and then as its last operand it makes the whole expression void.
        for (size_t i = 0; i < 2; ++i) {
            expression_t operand = e.getChild(i);
            if (!isValueType(typeOf(operand)) && !isVoidTyped(operand)) {
                reportError(operand, "$Incompatible_type_for_comma_expression");
                return false;
            }
        }
        // Only the left operand is examined, since its value is dropped while the right one's
        // value is the result. The warning does not affect typing.
        warnIfWithoutEffect(e.getChild(0));
        result = typeOf(e.getChild(1));
    } else if (kind == ARRAY) {
        type_t arrayType = typeOf(e.getChild(0));
        if (!arrayType.isKind(ARRAY)) {
            reportError(e.getChild(0), "$Array_expected");
            return false;
        }
        // Taken before the subscript is looked at, which is what lets the last branch below report
        // an error and still give the node a type. Each subscript peels off one dimension: for
        // a[i][j] the inner node gets the type of a row, and the outer node the type of a cell.
        result = arrayType.getQualifiedChild(0);
        type_t index = arrayType.getIndexType();
        expression_t subscript = e.getChild(1);
        if (index.isKind(INT) && isIntegralTyped(subscript)) {
            // accepted
        } else if (index.isKind(SCALAR) && is(subscript, SCALAR)) {
            // Two scalar types are not enough: the subscript must come from the very scalarset
            // that indexes the array. Unlike a subscript of the wrong kind, a mismatch here ends
            // the typing of the node.
            if (!sameScalarset(index, typeOf(subscript))) {
                reportError(subscript, "$Incompatible_type");
                return false;
            }
        } else {
            // A subscript of the wrong kind is reported, but the element type stands.
            reportError(subscript, "$Incompatible_type");
        }
    } else if (kind == FUNCTION_CALL) {
        // The call keeps the return type its builder gave it.
        type_t function = e.getSize() > 0 ? typeOf(e.getChild(0)) : type_t();
        // Child 0 of the call is the function, so argument i is matched with child i of the
        // function type. verifyArgument stands first in the conjunction so that later arguments
        // are still checked after one has failed. The branch returns directly because there is no
        // new type to store.
        bool matched = true;
        if (function.getKind() == FUNCTION) {
            for (size_t i = 1; i < function.getSize() && i < e.getSize(); ++i) {
                matched = verifyArgument(function.getChild(i), e.getChild(i)) && matched;
            }
        }
        return matched;
    } else {
        // Identifiers, constants, lists, members and the other kinds keep the type
        // their builder gave them.
        return true;
    }

    // The helper has already reported what is wrong, so the general error below would only repeat
    // it.
    if (!ok) {
        return false;
    }
    if (result == type_t()) {
        reportError(e, "$Type_error");
        return false;
    }
    e.setType(result);
    return true;
}

// Returns an empty type when the operands do not fit and leaves the report to annotateNode. The
// order of the tests matters: a clock also passes as a number, so the clock forms must be tried
// before the fallback to DOUBLE. Otherwise x + 3 would become a plain number, and x + 3 <= 5 would
// no longer be a comparison of a clock.
type_t TypeChecker::typeArithmetic(const expression_t& e)
{
    const node_kind_t kind = e.getKind();
    const expression_t a = e.getChild(0);
    if (kind == UNARY_MINUS) {
        if (isIntegralTyped(a)) {
            return primitive(INT);
        }
        // The negation of a clock is no clock, only a number computed from one, so -x is a DOUBLE.
        return isNumeric(a) ? primitive(DOUBLE) : type_t();
    }
    const expression_t b = e.getChild(1);
    const bool integral = isIntegralTyped(a) && isIntegralTyped(b);
    const bool numeric = isNumeric(a) && isNumeric(b);
    switch (kind) {
    case ADD:
        if (integral) {
            return primitive(INT);
        }
        // x + 3 is a shifted clock and (x - y) + 3 a shifted difference. A sum of two clocks, or x
        // + 0.5, matches neither form and falls through to DOUBLE.
        if (eitherClockAndWhole(a, b, CLOCK)) {
            return primitive(CLOCK);
        }
        if (eitherClockAndWhole(a, b, DIFF)) {
            return primitive(DIFF);
        }
        return numeric ? primitive(DOUBLE) : type_t();
    case SUBTRACT:
        if (integral) {
            return primitive(INT);
        }
        // One-sided on purpose: x - 3 is a clock shifted down, but 3 - x runs against the clock
        // and is typed DOUBLE by the last test.
        if (clockAndWhole(a, b, CLOCK)) {
            return primitive(CLOCK);
        }
        // For a difference both orders are fine, because 3 - (x - y) equals (y - x) + 3, which is
        // a shifted difference again. Two clocks subtracted give the DIFF to begin with.
        if (eitherClockAndWhole(a, b, DIFF) || pair(a, b, CLOCK, CLOCK)) {
            return primitive(DIFF);
        }
        return numeric ? primitive(DOUBLE) : type_t();
    // No clock form survives these operators, so x * 2 is a DOUBLE, and so is x * 1 although its
    // value is that of x. Two integral operands stay INT, division included.
    case MULTIPLY:
    case DIVIDE:
    case MINIMUM:
    case MAXIMUM:
        if (integral) {
            return primitive(INT);
        }
        return numeric ? primitive(DOUBLE) : type_t();
    default: // MODULO, the bit operations and the shifts
        // There is no fallback to DOUBLE: with a floating-point or clock operand these operators
        // have no type.
        return integral ? primitive(INT) : type_t();
    }
}

// The type of a comparison records how strong a condition it is. Orderings of clocks give
// INVARIANT, equality gives GUARD and inequality gives CONSTRAINT, while comparisons of plain
// values give BOOL. typeConnective and typeQuantifier combine these kinds, so a change here alters
// which conditions are accepted further up.
type_t TypeChecker::typeComparison(const expression_t& e)
{
    const node_kind_t kind = e.getKind();
    const expression_t a = e.getChild(0);
    const expression_t b = e.getChild(1);
    const bool integral = isIntegralTyped(a) && isIntegralTyped(b);
    const bool numeric = isNumeric(a) && isNumeric(b);
    // The clock pairs shared by the kinds that only compare with whole numbers. A truth value
    // is the number 0 or 1 here as everywhere else: x == true is the constraint x == 1.
    const bool clockPairsInt = pair(a, b, CLOCK, CLOCK) || eitherClockAndWhole(a, b, CLOCK) ||
                               eitherClockAndWhole(a, b, DIFF);
    switch (kind) {
    case LESS:
    case LESS_EQUAL: {
        if (integral) {
            return primitive(BOOL);
        }
        // Upper limits take a floating-point bound as well as a whole one, so x <= 2.5 and 2.5 > y
        // differ in type: the first is an INVARIANT, the second is handled by the greater-than
        // case and is a BOOL.
        const bool boundA = isWholeOrDouble(a);
        const bool boundB = isWholeOrDouble(b);
        if (pair(a, b, CLOCK, CLOCK) || (is(a, CLOCK) && boundB) || (boundA && is(b, CLOCK)) ||
            (is(a, DIFF) && boundB) || (boundA && is(b, DIFF))) {
            return primitive(INVARIANT);
        }
        return numeric ? primitive(BOOL) : type_t();
    }
    case GREATER_EQUAL:
    case GREATER:
        if (integral) {
            return primitive(BOOL);
        }
        // Whole numbers only: x >= 3 is an INVARIANT, while x >= 2.5 fails this test and becomes a
        // BOOL through the numeric one. orientBounds, declared in clock_bounds.h, deals with
        // orderings that are typed as truth values although they bound a clock.
        if (clockPairsInt) {
            return primitive(INVARIANT);
        }
        return numeric ? primitive(BOOL) : type_t();
    case EQUAL:
        // Tried before the general equality test so that x == 3 becomes a GUARD and not a BOOL. x
        // == 2.5 is no such pair and ends as a BOOL.
        if (clockPairsInt) {
            return primitive(GUARD);
        }
        // Checking a alone for a clock array relies on comparableForEquality having accepted the
        // two types together first.
        if (comparableForEquality(typeOf(a), typeOf(b)) && !isClockArray(a)) {
            return primitive(BOOL);
        }
        // The rate may stand on either side, with an integral or floating-point value on the
        // other. This is the one comparison that yields RATE_INVARIANT; NOT_EQUAL has no
        // counterpart.
        if ((is(a, RATE) && (isIntegralTyped(b) || isDoubleLike(b))) ||
            ((isIntegralTyped(a) || isDoubleLike(a)) && is(b, RATE))) {
            return primitive(RATE_INVARIANT);
        }
        return numeric ? primitive(BOOL) : type_t();
    default: // NOT_EQUAL
        // The same pairs that make a GUARD under EQUAL make only a CONSTRAINT here, since x != 3
        // leaves two separate ranges of values, below and above 3.
        if (clockPairsInt) {
            return primitive(CONSTRAINT);
        }
        if (comparableForEquality(typeOf(a), typeOf(b)) && !isClockArray(a)) {
            return primitive(BOOL);
        }
        return numeric ? primitive(BOOL) : type_t();
    }
}

// Combines the kinds that typeComparison hands out. The tests go from the narrowest kind to the
// widest and the first that fits wins, so reordering them would give conditions a weaker type than
// they deserve.
type_t TypeChecker::typeConnective(const expression_t& e)
{
    const node_kind_t kind = e.getKind();
    const expression_t a = e.getChild(0);
    if (kind == LOGICAL_NOT) {
        if (isIntegralTyped(a)) {
            return primitive(BOOL);
        }
        // Negation does not keep the narrower kinds: !(x <= 5) is a CONSTRAINT although x <= 5 is
        // an INVARIANT.
        return isConstraintTyped(a) ? primitive(CONSTRAINT) : type_t();
    }
    if (kind == RATE) {
        return isCostTyped(a) || isClockTyped(a) ? primitive(RATE) : type_t();
    }
    const expression_t b = e.getChild(1);
    const bool integral = isIntegralTyped(a) && isIntegralTyped(b);
    switch (kind) {
    case FRACTION:
        return integral ? primitive(FRACTION) : type_t();
    case LOGICAL_AND:
        if (integral) {
            return primitive(BOOL);
        }
        // A conjunction keeps a kind when both sides have it: x <= 5 && y <= 3 bounds each clock
        // on its own and remains an INVARIANT.
        if (isInvariantTyped(a) && isInvariantTyped(b)) {
            return primitive(INVARIANT);
        }
        if (isRateInvariantTyped(a) && isRateInvariantTyped(b)) {
            return primitive(RATE_INVARIANT);
        }
        if (isGuardTyped(a) && isGuardTyped(b)) {
            return primitive(GUARD);
        }
        if (isConstraintTyped(a) && isConstraintTyped(b)) {
            return primitive(CONSTRAINT);
        }
        return isFormulaTyped(a) && isFormulaTyped(b) ? primitive(FORMULA) : type_t();
    case LOGICAL_OR: {
        if (integral) {
            return primitive(BOOL);
        }
        // A disjunction keeps a narrow kind only if one side is integral. In i > 0 || x <= 5 the
        // integral side settles, state by state, whether the clock bound applies at all, so
        // INVARIANT stands. In x <= 5 || y <= 3 both sides bound clocks, and the result is only a
        // CONSTRAINT.
        auto oneIntegralOther = [&](bool (*test)(const expression_t&)) {
            return (isIntegralTyped(a) && test(b)) || (test(a) && isIntegralTyped(b));
        };
        if (oneIntegralOther(isInvariantTyped)) {
            return primitive(INVARIANT);
        }
        if (oneIntegralOther(isRateInvariantTyped)) {
            return primitive(RATE_INVARIANT);
        }
        if (oneIntegralOther(isGuardTyped)) {
            return primitive(GUARD);
        }
        return isConstraintTyped(a) && isConstraintTyped(b) ? primitive(CONSTRAINT) : type_t();
    }
    default: // LOGICAL_XOR
        return integral ? primitive(BOOL) : type_t();
    }
}

// Gives an assignment the type of its target, so that it can be used as a value. Except for
// compound addition, a failure reports one error, clears `ok` and returns at once.
type_t TypeChecker::typeAssignment(const expression_t& e, bool& ok)
{
    const node_kind_t kind = e.getKind();
    const expression_t target = e.getChild(0);
    // Increments and decrements are settled before child 1 is read, because they have a single
    // operand.
    if (kind >= POST_INCREMENT && kind <= PRE_DECREMENT) {
        if (!isWritableLvalue(target)) {
            reportError(target, "$Left_hand_side_value_expected");
            ok = false;
            return type_t();
        }
        if (!isIntTyped(target)) {
            reportError(e, "$Integer_expected");
            ok = false;
            return type_t();
        }
        return primitive(INT);
    }
    const expression_t source = e.getChild(1);
    // Plain assignment is the one form open to types other than integers and costs; the compound
    // operators, addition aside, need integral operands on both sides.
    if (kind == ASSIGN) {
        if (!acceptsAssignment(typeOf(target), typeOf(source), false)) {
            reportError(e, "$Incompatible_types");
            ok = false;
            return type_t();
        }
    } else if (kind == ADD_ASSIGN) {
        // Neither error of a compound addition ends typing.
        if ((isIntTyped(target) || isCostTyped(target)) && isIntegralTyped(source)) {
            // Asked only when the types fit, so a compound addition reports at most one error. Its
            // early return also passes by the shared test of the target below, which would report
            // the same thing again.
            if (!isWritableLvalue(target)) {
                reportError(target, "$Left_hand_side_value_expected");
            }
        } else {
            reportError(e, "$Increment_operator_can_only_be_used_for_integers_and_cost_variables");
        }
        return typeOf(target);
    } else if (!isIntegralTyped(target) || !isIntegralTyped(source)) {
        reportError(e, "$Non-integer_types_must_use_regular_assignment_operator");
        ok = false;
        return type_t();
    }
    // Reached by plain assignment and the compound operators other than addition, once their types
    // are accepted. A type mismatch therefore hides this error.
    if (!isWritableLvalue(target)) {
        reportError(target, "$Left_hand_side_value_expected");
        ok = false;
        return type_t();
    }
    return typeOf(target);
}

// Derives the type from the body, child 1; child 0 names the bound variable. With `again`, the
// declared type of the variable and the side effects of the body are not examined, as both checks
// would repeat reports without changing the result.
type_t TypeChecker::typeQuantifier(const expression_t& e, bool again)
{
    const node_kind_t kind = e.getKind();
    expression_t bound = e.getChild(0);
    if (!again && !bound.empty() && bound.getKind() == IDENTIFIER && !bound.getSymbol().empty()) {
        validateDeclaredType(bound.getSymbol().getType(), false, false);
    }
    const expression_t body = e.getChild(1);
    type_t result;
    // A universal quantifier is a conjunction over the values of its variable, so the kind of the
    // body carries over: for i from 0 to 1, x[i] <= 5 means x[0] <= 5 && x[1] <= 5, still an
    // INVARIANT.
    if (kind == FOR_ALL) {
        if (isIntegralTyped(body)) {
            result = primitive(BOOL);
        } else if (isInvariantTyped(body)) {
            result = primitive(INVARIANT);
        } else if (isRateInvariantTyped(body)) {
            result = primitive(RATE_INVARIANT);
        } else if (isGuardTyped(body)) {
            result = primitive(GUARD);
        } else if (isConstraintTyped(body)) {
            result = primitive(CONSTRAINT);
        } else {
            reportError(body, "$Boolean_expected");
        }
    } else if (kind == EXISTS) {
        if (isIntegralTyped(body)) {
            result = primitive(BOOL);
        } else if (isConstraintTyped(body)) {
            // An existential quantifier acts as a disjunction of clock conditions, so even an
            // INVARIANT body gives just a CONSTRAINT, in line with LOGICAL_OR over two such sides.
            result = primitive(CONSTRAINT);
        } else {
            reportError(body, "$Boolean_expected");
        }
    } else { // SUM
        if (isIntegralTyped(body)) {
            result = primitive(INT);
        } else if (isNumeric(body)) {
            result = primitive(DOUBLE);
        } else {
            reportError(body, "$Number_expected");
        }
    }
    if (!again && !body.empty() && body.hasSideEffects()) {
        reportError(body, "$Expression_must_be_side-effect_free");
    }
    return result;
}

// Types the operations on dynamic templates. Templates are looked up by name in the system, so the
// symbol in the expression serves only to supply that name.
type_t TypeChecker::typeDynamic(const expression_t& e, bool& ok)
{
    auto fail = [&](const std::string& message) {
        reportError(e, message);
        ok = false;
        return type_t();
    };
    // Null when the expression is no identifier, has no symbol, or names no dynamic template.
    // Callers treat all three alike.
    auto templateNamed = [&](const expression_t& name) -> template_t* {
        if (name.empty() || name.getKind() != IDENTIFIER || name.getSymbol().empty()) {
            return nullptr;
        }
        return system->findDynamicTemplate(name.getSymbol().getName());
    };
    switch (e.getKind()) {
    case SPAWN: {
        template_t* t = e.getSize() > 0 ? templateNamed(e.getChild(0)) : nullptr;
        if (t == nullptr) {
            return fail("It appears your trying to spawn a non-dynamic template");
        }
        size_t parameters = t->parameters.empty() ? 0 : t->parameters.getSize();
        // Child 0 is the template, hence one less. A template found means there is a child 0, so
        // the subtraction cannot wrap around.
        if (parameters != e.getSize() - 1) {
            return fail("Wrong number of arguments");
        }
        for (size_t i = 0; i < parameters; ++i) {
            if (!verifyArgument(t->parameters[i].getType(), e.getChild(i + 1))) {
                ok = false;
                return type_t();
            }
        }
        // Comes last, so a wrong number of arguments or a bad argument is reported in preference
        // to the missing definition.
        if (!t->isDefined) {
            return fail("Template is only declared - not defined");
        }
        return primitive(INT);
    }
    case EXIT:
        // Outside every template there is no dynamic template to leave either.
        if (currentTemplate == nullptr || !currentTemplate->isDynamic) {
            return fail("Exit can only be used in templates declared as dynamic");
        }
        return primitive(INT);
    case NUMOF:
        if (templateNamed(e.getChild(0)) == nullptr) {
            return fail("Not a dynamic template");
        }
        return primitive(INT);
    default: { // SUM_DYNAMIC
        const expression_t body = e.getChild(2);
        // A sum over numbers has the type of its body. A sum over conditions becomes GUARD_SUM, a
        // kind of its own, which typeQuery accepts among the values a simulation records.
        if (isIntegralTyped(body) || isDoubleLike(body)) {
            return typeOf(body);
        }
        if (isInvariantTyped(body) || isGuardTyped(body)) {
            return primitive(GUARD_SUM);
        }
        return fail("A sum can only  be made over integer, double, invariant or guard expressions.");
    }
    }
}

// Ends in one of three ways: FORMULA; an empty type with `ok` cleared, after a specific error; or
// an empty type with `ok` untouched, for a malformed query, where annotateNode reports the general
// error at the whole query. Operands are read by position, and each case has its own layout.
type_t TypeChecker::typeQuery(const expression_t& e, bool& ok)
{
    const node_kind_t kind = e.getKind();
    const size_t size = e.getSize();
    // Errors that let the later steps of the same query report theirs.
    bool failed = false;
    // Records the failure and carries on, so a query with a bad bound and a bad condition shows
    // both errors in one pass. A case that uses this must end through finish or test `failed`
    // itself, or the query would be typed in spite of the error.
    auto goesOn = [&](const expression_t& at, const char* message) {
        reportError(at, message);
        failed = true;
    };
    // For an error after which the case stops; the result is meant to be returned directly.
    auto ends = [&](const expression_t& at, const char* message) {
        reportError(at, message);
        ok = false;
        return type_t();
    };
    auto finish = [&]() {
        if (failed) {
            ok = false;
            return type_t();
        }
        return primitive(FORMULA);
    };
    auto child = [&](size_t i) { return e.getChild(i); };

    switch (kind) {
    case EXISTS_EVENTUALLY:
    case EXISTS_GLOBALLY:
    case ALWAYS_EVENTUALLY:
    case ALWAYS_GLOBALLY:
    case ROBUST_ALWAYS_GLOBALLY:
    case ROBUST_EXISTS_EVENTUALLY:
    case SMC_UNARY_QUERY:
    case CONTROL:
    case EXISTS_EVENTUALLY_CONTROL:
    case CONTROL_T_STAR_2:
    case CONTROL_T_STAR_1:
    case CONTROL_T_STAR_0:
        return isFormulaTyped(child(0)) ? primitive(FORMULA) : type_t();
    case LEADS_TO:
    case ALWAYS_UNTIL:
    case ALWAYS_WEAK_UNTIL:
    case ALWAYS_GLOBALLY_AND_EVENTUALLY:
    case OBSERVER_LEADS_TO:
        return isFormulaTyped(child(0)) && isFormulaTyped(child(1)) ? primitive(FORMULA) : type_t();
    case SET_CONTROL: {
        // Child 0 is a list of state formulas, each of which must hold up on its own; child 1 is
        // the formula to be controlled. An empty list passes.
        expression_t states = child(0);
        for (size_t i = 0; i < states.getSize(); ++i) {
            if (!isFormulaTyped(states.getChild(i))) {
                return type_t();
            }
        }
        return isFormulaTyped(child(1)) ? primitive(FORMULA) : type_t();
    }
    // Nothing is left to check: the operands were typed before this node, and a MITL_ATOM that is
    // no condition has already failed and kept typing from getting this far.
    case SCENARIO:
    case MITL_FORMULA:
    case MITL_RELEASE:
    case MITL_UNTIL:
    case MITL_AND:
    case MITL_OR:
    case MITL_NEXT:
        return primitive(FORMULA);
    case MITL_ATOM:
        // An atom holds or not in a state: a condition, never a clock or a number read from
        // one.
        if (size != 1 || !isConstraintTyped(child(0))) {
            return ends(size == 1 ? child(0) : e, "$Boolean_expected");
        }
        return primitive(FORMULA);
    case PROBABILITY_BOX_AT_LEAST:
    case PROBABILITY_DIAMOND_AT_LEAST:
        // The size test guards the positional reads below it. The same holds for the other cases
        // that begin with one.
        if (size != 4) {
            return type_t();
        }
        if (!isBoundSymbol(child(0))) {
            goesOn(child(0), "$Clock_expected");
        }
        if (!computableAtCompileTime(child(1))) {
            goesOn(child(1), "$Must_be_computable_at_compile_time");
        }
        if (!isConstraintTyped(child(2))) {
            return ends(child(2), "$Boolean_expected");
        }
        return finish();
    case PROBABILITY_BOX_ESTIMATE:
    case PROBABILITY_DIAMOND_ESTIMATE:
        if (size != 4) {
            return type_t();
        }
        if (!isBoundSymbol(child(0))) {
            goesOn(child(0), "$Clock_expected");
        }
        // Child 1 is a condition only in the diamond form, so the box form is not tested for it.
        if (kind == PROBABILITY_DIAMOND_ESTIMATE && !isConstraintTyped(child(1))) {
            goesOn(child(1), "$Boolean_expected");
        }
        if (!computableAtCompileTime(child(2))) {
            goesOn(child(2), "$Must_be_computable_at_compile_time");
        }
        if (!isConstraintTyped(child(3))) {
            return ends(child(3), "$Boolean_expected");
        }
        return finish();
    // Compares two probabilities, each described by four children: 0 to 3 and, in the same layout,
    // 4 to 7. Every test on the first half has its twin four positions further on.
    case PROBABILITY_COMPARE:
        if (size != 8) {
            return type_t();
        }
        if (!isBoundSymbol(child(0))) {
            goesOn(child(0), "$Clock_expected");
        }
        if (!isBoundSymbol(child(4))) {
            goesOn(child(4), "$Clock_expected");
        }
        if (!computableAtCompileTime(child(1))) {
            goesOn(child(1), "$Must_be_computable_at_compile_time");
        }
        if (!isConstraintTyped(child(3))) {
            goesOn(child(3), "$Boolean_expected");
        }
        if (!computableAtCompileTime(child(5))) {
            goesOn(child(5), "$Must_be_computable_at_compile_time");
        }
        if (!isConstraintTyped(child(7))) {
            return ends(child(7), "$Boolean_expected");
        }
        return finish();
    case EXPECTED_VALUE:
        if (size != 5) {
            return type_t();
        }
        if (!isBoundSymbol(child(0))) {
            goesOn(child(0), "$Clock_expected");
        }
        if (!computableAtCompileTime(child(1))) {
            goesOn(child(1), "$Must_be_computable_at_compile_time");
        }
        if (!computableAtCompileTime(child(2))) {
            goesOn(child(2), "$Must_be_computable_at_compile_time");
        }
        // The value observed must be a number, unlike in the probability queries, whose operand is
        // a condition.
        if (!isNumeric(child(3))) {
            return ends(child(3), "$Number_expected");
        }
        return finish();
    case SIMULATE:
    case SIMULATE_ACCEPTING: {
        // Children 0 to 2 are the number of runs, what limits a run, and the limit; the recorded
        // expressions follow. The accepting form adds a predicate and an integer at the very end.
        // Its minimum of 5 keeps the index size - 2 at 3 or more, so the predicate is never
        // mistaken for one of the first three.
        const size_t minimum = kind == SIMULATE ? 3 : 5;
        if (size < minimum) {
            return type_t();
        }
        if (!isIntConstant(child(0))) {
            return ends(child(0), "$Integer_expected");
        }
        if (!isBoundSymbol(child(1))) {
            return ends(child(1), "$Clock_expected");
        }
        if (!computableAtCompileTime(child(2))) {
            return ends(child(2), "$Must_be_computable_at_compile_time");
        }
        // A floating-point bound counts as the integer it equals when the query is prepared.
        if (!isIntegralTyped(child(2)) && !is(child(2), DOUBLE)) {
            return ends(child(2), "$Integer_expected");
        }
        size_t end = size;
        if (kind == SIMULATE_ACCEPTING) {
            if (!isIntConstant(child(size - 1))) {
                return ends(child(size - 1), "$Integer_expected");
            }
            expression_t predicate = child(size - 2);
            if (!isConstraintTyped(predicate)) {
                goesOn(predicate, "$Boolean_expected");
            }
            if (predicate.hasSideEffects()) {
                goesOn(predicate, "$Property_must_be_side-effect_free");
            }
            // Only the two predicate tests can have set this. Both get their say, then typing
            // stops before the recorded expressions.
            if (failed) {
                ok = false;
                return type_t();
            }
            // Leaves the predicate and the final integer out of the loop over recorded
            // expressions. With 7 children, the loop visits 3 and 4.
            end = size - 2;
        }
        for (size_t i = 3; i < end; ++i) {
            expression_t recorded = child(i);
            // Wider than in other queries: integers, clocks, floating-point values, sums over
            // dynamic processes and conditions can all be recorded.
            if (!isIntegralTyped(recorded) && !isClockTyped(recorded) && !isDoubleLike(recorded) &&
                !is(recorded, GUARD_SUM) && !isConstraintTyped(recorded)) {
                return ends(recorded, "$Integer_or_clock_expected");
            }
            if (recorded.hasSideEffects()) {
                return ends(recorded, "$Property_must_be_side-effect_free");
            }
        }
        return primitive(FORMULA);
    }
    case BOUNDED_CONTROL:
        if (!isBoundSymbol(child(0))) {
            goesOn(child(0), "$Clock_expected");
        }
        if (!computableAtCompileTime(child(1))) {
            return ends(child(1), "$Must_be_computable_at_compile_time");
        }
        // A bad bound symbol stops the query here, once the limit has been checked too, so the
        // formula is not looked at.
        if (failed) {
            ok = false;
            return type_t();
        }
        return isFormulaTyped(child(2)) ? primitive(FORMULA) : type_t();
    default: { // SUPREMUM, INFIMUM
        if (!isConstraintTyped(child(0))) {
            return ends(child(0), "$Boolean_expected");
        }
        // Child 1 lists the expressions whose bound is sought. Each must be integral or a clock; a
        // floating-point expression is refused.
        expression_t list = child(1);
        if (list.empty() || list.getKind() != LIST) {
            return type_t();
        }
        for (size_t i = 0; i < list.getSize(); ++i) {
            expression_t element = list.getChild(i);
            if (isIntegralTyped(element)) {
                if (element.hasSideEffects()) {
                    return ends(element, "$Expression_must_be_side-effect_free");
                }
            } else if (!isClockTyped(element)) {
                return ends(element, "$Type_error");
            }
        }
        return primitive(FORMULA);
    }
    }
}

// Types relations and compositions of processes. Composing operators yield TIGRAPH and can be
// nested as operands of others; relations between systems yield FORMULA and end the nesting. All
// operands of a node are checked before it fails, so each bad one gets its own report.
type_t TypeChecker::typeComposition(const expression_t& e, bool& ok)
{
    bool failed = false;
    auto check = [&](const expression_t& operand, bool accepted, const char* message) {
        if (!accepted) {
            reportError(operand, message);
            failed = true;
        }
    };
    // A nested composition is recognised by the type it received earlier, a plain process by the
    // test the caller passes in.
    auto tigraphOr = [](const expression_t& operand, bool accepted) {
        return accepted || hasTypeKind(operand, TIGRAPH);
    };
    auto isIdentifier = [](const expression_t& operand) {
        return !operand.empty() && operand.getKind() == IDENTIFIER;
    };
    // Some kinds have a single operand, so an absent one is replaced by an empty expression. The
    // tests that look at the node kind must therefore check for empty first.
    const expression_t a = e.getSize() > 0 ? e.getChild(0) : expression_t();
    const expression_t b = e.getSize() > 1 ? e.getChild(1) : expression_t();
    node_kind_t result = FORMULA;
    switch (e.getKind()) {
    case SIMULATION_LESS_EQUAL:
        check(a, !a.empty() && a.getKind() == BRACED_PAIR, "$Composition_of_processes_expected");
        check(b, isProcessList(b), "$Composition_of_processes_expected");
        break;
    // The mirror image of the case above: the braced pair now stands on the right and the process
    // list on the left.
    case SIMULATION_GREATER_EQUAL:
        check(b, !b.empty() && b.getKind() == BRACED_PAIR, "$Composition_of_processes_expected");
        check(a, isProcessList(a), "$Composition_of_processes_expected");
        break;
    case REFINEMENT_LESS_EQUAL:
    case REFINEMENT_GREATER_EQUAL:
        // Any identifier will do for a refinement, whereas BACKSLASH, CONSISTENCY and the
        // single-operand kinds ask for one that names a process.
        check(a, tigraphOr(a, isIdentifier(a)), "$Process_expression_expected");
        check(b, tigraphOr(b, isIdentifier(b)), "$Process_expression_expected");
        break;
    case OR_LIST:
    case AND_LIST:
    case PLUS_LIST:
        for (size_t i = 0; i < e.getSize(); ++i) {
            expression_t operand = e.getChild(i);
            check(operand, tigraphOr(operand, isIdentifier(operand)), "$Process_expression_expected");
        }
        result = TIGRAPH;
        break;
    case BACKSLASH:
        check(a, tigraphOr(a, isProcessIdentifier(a)), "$Process_expression_expected");
        check(b, tigraphOr(b, isProcessIdentifier(b)), "$Process_expression_expected");
        result = TIGRAPH;
        break;
    case CONSISTENCY:
        check(a, tigraphOr(a, isProcessIdentifier(a)), "$Process_expression_expected");
        // The one composing operator whose second operand is a property and not a process; the
        // result is still a TIGRAPH, so it can be composed further.
        check(b, isFormulaTyped(b), "$Property_must_be_a_valid_formula");
        result = TIGRAPH;
        break;
    case BRACED_PAIR:
        check(a, isProcessList(a), "$Composition_of_processes_expected");
        check(b, isProcessList(b), "$List_of_channels_expected");
        break;
    default: // IMPLEMENTATION, SPECIFICATION
        check(a, tigraphOr(a, isProcessIdentifier(a)), "$Process_expression_expected");
        break;
    }
    // The errors are out already, so `ok` is cleared to keep annotateNode from adding the general
    // one.
    if (failed) {
        ok = false;
        return type_t();
    }
    return primitive(result);
}

} // namespace ZOLT
