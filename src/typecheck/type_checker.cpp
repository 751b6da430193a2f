// The type checker's walk over the model: declarations, instantiations, locations,
// edges, functions and statements, system-level declarations and queries.

#include "typecheck/type_checker.h"

#include <cmath>
#include <algorithm>
#include <list>
#include <optional>
#include <vector>

#include "language/nesting.h"
#include "typecheck/relations.h"
#include "typecheck/clock_bounds.h"

namespace ZOLT {

namespace {

// Glues the type's text between two message keys: with place "$cannot_be_used_as_a_guard" the
// result is "$Expression_of_type ", then the type, then that key. An empty expression is allowed,
// because typeOf gives it an empty type to print.
std::string typeMessage(const expression_t& e, const std::string& place)
{
    return "$Expression_of_type " + typeOf(e).toString() + " " + place;
}

// Looks at the node itself as well as below it. The empty test comes first because visitVariable
// asks this before it knows whether there is an initialiser.
bool hasDynamicPart(const expression_t& e)
{
    return !e.empty() && (e.isDynamic() || e.hasDynamicSubexpression());
}

// Starting a process (spawn) or ending the current one (exit) changes the system
// although no variable is written.
bool changesProcesses(const expression_t& e)
{
    return anySubexpression(e, [](const expression_t& x) { return x.getKind() == SPAWN || x.getKind() == EXIT; });
}

// Wider than hasSideEffects: a lone spawn or exit counts here too. Only the warning about
// expressions without effect uses it; the rules that demand side-effect freedom ask hasSideEffects
// alone.
bool hasEffect(const expression_t& e) { return e.hasSideEffects() || changesProcesses(e); }

} // namespace

// --- Compile-time computable symbols ------------------------------------------------

void CompileTimeComputableValues::visitVariable(variable_t& variable)
{
    // A variable enters the set by its constant type alone; its initialiser is not looked at here.
    // That initialiser has its own test in TypeChecker::visitVariable.
    if (variable.symbol.getType().isConstant()) {
        symbols.insert(variable.symbol);
    }
}

// Goes through all parameters of the instance, free and bound alike. A const int is added; a const
// int& fails the first test and a const double the last, so an expression reading either of those
// is not computable.
void CompileTimeComputableValues::visitInstance(instance_t& instance)
{
    for (size_t i = 0; i < sizeOf(instance.parameters); ++i) {
        binding_t parameter = instance.parameters[i];
        type_t type = parameter.getType();
        if (!type.isKind(REF) && type.isConstant() && !type.isKind(DOUBLE)) {
            symbols.insert(parameter);
        }
    }
}

// Decides by what the expression reads: every symbol must be a function or be in computableValues.
// An expression such as 3 + 4 reads nothing and passes. The set must therefore be filled before
// the first call, since a symbol missing from it counts as not computable.
bool TypeChecker::computableAtCompileTime(const expression_t& expr) const
{
    std::set<binding_t> reads;
    // A random draw in the expression itself shows up as the empty symbol.
    expr.collectReadSymbols(reads, true);
    for (const binding_t& symbol : reads) {
        if (symbol.empty()) {
            return false;
        }
        if (symbol.getType().isKind(FUNCTION)) {
            continue;   // its reads were collected with it
        }
        if (!computableValues.contains(symbol)) {
            return false;
        }
    }
    return true;
}

// --- Construction and reporting -----------------------------------------------------

TypeChecker::TypeChecker(TimedAutomataSystem& system, bool refinementChecking)
    : system(&system), refinementChecking(refinementChecking)
{
    // Has to come first: later checks look symbols up in computableValues, and with an empty set
    // every constant would be refused. The two updates after it belong to the system as a whole,
    // and the visit methods below do not type them.
    visitSystem(system, computableValues);
    annotateExpressionType(system.getBeforeUpdate());
    annotateExpressionType(system.getAfterUpdate());
}

// Chosen by the CheckedSystem tag. It fills computableValues, which any later check needs, but
// does not type the system's before and after updates, and it leaves the refinement warnings off.
TypeChecker::TypeChecker(TimedAutomataSystem& system, CheckedSystem) : system(&system), refinementChecking(false)
{
    visitSystem(system, computableValues);
}

TypeChecker::~TypeChecker() = default;

// An empty expression has no position to ask for, so the message is recorded with a default span.
// reportError does the same.
void TypeChecker::reportWarning(const expression_t& expr, const std::string& message)
{
    system->recordWarning(expr.empty() ? span_t() : expr.getPosition(), message);
}

void TypeChecker::reportError(const expression_t& expr, const std::string& message)
{
    system->recordError(expr.empty() ? span_t() : expr.getPosition(), message, std::string());
}

void TypeChecker::reportTypeError(const type_t& type, const std::string& message)
{
    // A prefix that a builder adds on its own (the const around the type of an
    // iteration, say) has no position; the type it wraps was written by the user.
    type_t at = type;
    // Goes down through first children until a type has a position, has no children, or has an
    // unknown first child. If no type on the way has a position, the last one reached is used.
    while (at.getPosition().isAbsent() && at.getSize() > 0 && !at.getChild(0).isUnknown()) {
        at = at.getChild(0);
    }
    system->recordError(at.getPosition(), message, std::string());
}

// The error is placed on the argument, not on the parameter. visitReturnStatement also comes here,
// with the function's result type as the parameter, so a bad return value gives the same message
// as a bad argument.
bool TypeChecker::verifyArgument(const type_t& parameter, const expression_t& argument)
{
    if (argumentMatchesParameter(parameter, argument)) {
        return true;
    }
    reportError(argument, "$Incompatible_argument");
    return false;
}

// --- Declarations and instantiations ------------------------------------------------

void TypeChecker::visitVariable(variable_t& variable)
{
    // The checks run in a fixed order and stop at the first failure, so a variable gets at most
    // one of the three initialiser errors below. The initialiser is replaced only at the end, once
    // all of them have passed.
    type_t type = variable.symbol.getType();
    validateDeclaredType(type, false, false);
    expression_t init = variable.initialiser;
    // Asked before typing, so a dynamic construct is reported as such and the initialiser is not
    // typed at all. A missing initialiser passes this test and leaves at the next one.
    if (hasDynamicPart(init)) {
        reportError(init, "Dynamic constructions cannot be used as initialisers");
        return;
    }
    if (init.empty() || !annotateExpressionType(init)) {
        return;
    }
    if (!computableAtCompileTime(init)) {
        reportError(init, "$Must_be_computable_at_compile_time");
        return;
    }
    if (init.hasSideEffects()) {
        reportError(init, "$Initialiser_must_be_side-effect_free");
        return;
    }
    storeValidatedInitialiser(variable, type, init);
}

// validateInitialiser hands back an expression whether or not it reported something, so success is
// read from the error count. If there were 4 errors before the call and 5 after it, the variable
// keeps the initialiser it had.
void TypeChecker::storeValidatedInitialiser(variable_t& variable, const type_t& type, const expression_t& init)
{
    const size_t errors = system->getErrors().size();
    expression_t validated = validateInitialiser(type, init);
    if (system->getErrors().size() == errors) {
        variable.initialiser = validated;
    }
}

bool TypeChecker::enterTemplate(template_t& templ)
{
    // Holds from here until leaveTemplate sets it back to null. There is one pointer and no stack,
    // so templates must be entered and left one at a time.
    currentTemplate = &templ;
    return true;
}

void TypeChecker::leaveTemplate(template_t&)
{
    currentTemplate = nullptr;
}

// Tells whether the expression denotes one variable that is fixed at compile time, as a
// non-constant reference parameter needs. With a constant N, a[N].f qualifies: the member leads to
// a[N], whose base is an identifier and whose index is computable. With a plain variable i, a[i]
// does not. Kinds not named here, an inline if among them, are refused.
bool TypeChecker::isUniqueReference(const expression_t& expr) const
{
    if (expr.empty()) {
        return false;
    }
    node_kind_t kind = expr.getKind();
    if (kind == IDENTIFIER) {
        return true;
    }
    // Such an expression designates its left operand, so the question passes to child 0. The range
    // test relies on the assignment kinds standing together in node_kind_t, from ASSIGN to
    // SHIFT_RIGHT_ASSIGN; a kind inserted between them would be treated as an assignment.
    if ((kind >= ASSIGN && kind <= SHIFT_RIGHT_ASSIGN) || kind == PRE_INCREMENT || kind == PRE_DECREMENT ||
        kind == DOT) {
        return isUniqueReference(expr.getChild(0));
    }
    if (kind == ARRAY) {
        return isUniqueReference(expr.getChild(0)) && computableAtCompileTime(expr.getChild(1));
    }
    if (kind == COMMA) {
        return isUniqueReference(expr.getChild(1));
    }
    return false;
}

// Checks the declared parameter types, then the arguments. The first freeCount parameters have no
// argument and are left to visitProcess: with 1 free and 2 bound, the loop covers indices 1 and 2.
// A bad argument is reported and passed over, so the others are still checked.
void TypeChecker::visitInstance(instance_t& instance)
{
    type_t type = instance.symbol.getType();
    for (size_t i = 0; i < type.getSize(); ++i) {
        validateDeclaredType(type.getChild(i), false, false);
    }
    const size_t parameters = sizeOf(instance.parameters);
    for (size_t i = instance.freeCount; i < instance.freeCount + instance.boundCount && i < parameters; ++i) {
        binding_t parameter = instance.parameters[i];
        expression_t argument = instance.bindings[parameter];
        if (!annotateExpressionType(argument)) {
            continue;
        }
        if (argument.hasSideEffects()) {
            reportError(argument, "$Argument_must_be_side-effect_free");
            continue;
        }
        type_t parameterType = parameter.getType();
        // A non-constant reference must be tied to one known variable, whose value may change. A
        // parameter passed by value or by constant reference needs a value known at compile time
        // instead.
        bool fits = parameterType.isKind(REF) && !parameterType.isConstant() ? isUniqueReference(argument)
                                                                             : computableAtCompileTime(argument);
        if (!fits) {
            reportError(argument, "$Incompatible_argument");
            continue;
        }
        verifyArgument(parameterType, argument);
    }
}

// Each free parameter must range over a small known set, as int[0,3] or a scalar does, for one
// process is made per value. The two tests are independent, so a parameter can get both errors.
void TypeChecker::visitProcess(instance_t& process)
{
    for (size_t i = 0; i < process.freeCount && i < sizeOf(process.parameters); ++i) {
        binding_t parameter = process.parameters[i];
        type_t type = parameter.getType();
        // A plain int has the builders' default range, which would make one process
        // for each of its 65,535 values: it counts as unbounded.
        if (type.isKind(REF) || !(type.isKind(SCALAR) || type.isKind(RANGE)) || isUnboundedInt(type)) {
            reportTypeError(type, "$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar");
        }
        if (process.restrictedParameters.count(parameter) != 0) {
            reportTypeError(type, "$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_"
                                  "declaration_or_select_expression");
        }
    }
}

// The type is tested first, so an expression that is not a clock gets only that error, even when
// it has side effects as well.
void TypeChecker::checkClockExpression(expression_t expression)
{
    if (!annotateExpressionType(expression)) {
        return;
    }
    if (!isClockTyped(expression)) {
        reportError(expression, "$Clock_expected");
    } else if (expression.hasSideEffects()) {
        reportError(expression, "$Index_must_be_side-effect_free");
    }
}

// --- Locations and edges ------------------------------------------------------------

void TypeChecker::visitLocation(location_t& location)
{
    expression_t invariant = location.invariant;
    if (!invariant.empty() && annotateExpressionType(invariant)) {
        // Comes after typing and before the type is tested, because reading the bounds can retype
        // nodes. The test below must see the types that result.
        readWrittenClockBounds(invariant, BoundPlace::Invariant);
        if (!isRateInvariantTyped(invariant)) {
            reportError(invariant, typeMessage(invariant, "$cannot_be_used_as_an_invariant"));
        } else if (invariant.hasSideEffects()) {
            reportError(invariant, "$Invariant_must_be_side-effect_free");
        } else {
            // The result starts as the constant 1, so each part is joined to it by a conjunction
            // and the invariant is never left empty. If x <= 5 && cost' == 3 is not itself typed
            // as an invariant, it becomes 1 && x <= 5 with 3 as the cost rate.
            InvariantParts parts;
            parts.invariant = expression_t::createConstant(1);
            splitInvariant(parts, invariant, false);
            location.invariant = parts.invariant;
            location.costRate = parts.costRate;
            // A second cost rate overwrites the first in parts.costRate, so only the count shows
            // that there were several.
            if (parts.costRateCount > 1) {
                reportError(location.invariant, "$Only_one_cost_rate_is_allowed");
            }
            if (parts.clockRate) {
                system->setStopWatches();
            }
            if (parts.strictBound) {
                system->setStrictInvariants();
            }
        }
    }
    // Checked whether or not the invariant was accepted. A rate written as a fraction is
    // recognised by its node kind, the other forms by their type.
    expression_t rate = location.exponentialRate;
    if (rate.empty() || !annotateExpressionType(rate)) {
        return;
    }
    if (!isIntegralTyped(rate) && rate.getKind() != FRACTION && !hasTypeKind(rate, DOUBLE)) {
        reportError(rate, "$Number_expected");
    }
}

// syncMode is 0 while undecided, 1 after an input or output, 2 after a CSP synchronisation, and -1
// once both have been met. Edges and IO declarations share it. If both flags are set while it is
// 0, it goes to 1 and at once to -1. The value -1 is final: each later call returns true, so each
// later synchronisation is reported too.
bool TypeChecker::advanceSyncMode(bool io, bool csp)
{
    if (syncMode == -1) {
        return true;
    }
    if (syncMode == 0) {
        if (io) {
            syncMode = 1;
        } else if (csp) {
            syncMode = 2;
        }
    }
    if ((syncMode == 1 && csp) || (syncMode == 2 && io)) {
        syncMode = -1;
        return true;
    }
    return false;
}

// The parts depend on each other in order: the guard is typed first because the checks on the
// synchronisation read its type and strictBound. The update and the probability are checked on
// their own, whatever was reported before them.
void TypeChecker::visitEdge(edge_t& edge)
{
    for (size_t i = 0; i < sizeOf(edge.select); ++i) {
        validateDeclaredType(edge.select[i].getType(), false, false);
    }

    expression_t guard = edge.guard;
    bool strictBound = false;
    if (!guard.empty() && annotateExpressionType(guard)) {
        // Must precede isGuardTyped, since it can change the types of the nodes that test looks
        // at.
        readWrittenClockBounds(guard, BoundPlace::Guard);
        if (isGuardTyped(guard)) {
            if (guard.hasSideEffects()) {
                reportError(guard, "$Guard_must_be_side-effect_free");
            }
        } else {
            reportError(guard, typeMessage(guard, "$cannot_be_used_as_a_guard"));
        }
        // A strict lower bound such as x > 3 also sets a flag on the system, but only for a
        // controllable edge. A strict upper bound such as x < 5 matters only for the warning on
        // urgent channels below.
        if (hasStrictClockLowerBound(guard)) {
            strictBound = true;
            if (edge.controllable) {
                system->setStrictLowerBoundOnControllableEdges();
            }
        }
        if (hasStrictClockUpperBound(guard)) {
            strictBound = true;
        }
    }

    expression_t sync = edge.sync;
    if (!sync.empty() && annotateExpressionType(sync)) {
        // The channel is the operand of the synchronisation node; a node without operands is taken
        // as the channel itself.
        expression_t channel = sync.getSize() > 0 ? sync.getChild(0) : sync;
        type_t channelType = typeOf(channel);
        // As the checks below use it, 0 is an input, 1 an output and 2 a CSP synchronisation.
        const int32_t direction = sync.getSync();
        if (!channelType.isKind(CHANNEL)) {
            reportError(channel, "$Channel_expected");
        } else if (sync.hasSideEffects()) {
            reportError(sync, "$Synchronisation_must_be_side-effect_free");
        } else {
            // A guard that is not integral is taken to involve clocks. So n > 0 on an integer n
            // does not count as a clock guard, while x > 0 on a clock x does.
            const bool clockGuard = !guard.empty() && !isIntegralTyped(guard);
            const bool urgent = channelType.isKind(URGENT);
            const bool broadcastReceive = channelType.isKind(BROADCAST) && direction == 0;
            if (clockGuard && urgent) {
                system->clockGuardOnUrgentEdge = true;
                reportWarning(sync, "$Clock_guards_are_not_allowed_on_urgent_edges");
            }
            // The two system flags exclude each other for one edge: a clock guard on an urgent
            // broadcast receive sets only clockGuardOnUrgentEdge. The warning further down
            // concerns a receive whose guard is plainly true while its target location has an
            // invariant that is not.
            if (broadcastReceive) {
                if (clockGuard && !urgent) {
                    system->clockGuardOnBroadcastReceive = true;
                }
                if (guard.isTrue() && edge.targetLocation != nullptr && !edge.targetLocation->invariant.isTrue()) {
                    reportWarning(sync, "$It_may_be_needed_to_add_a_guard_involving_the_target_invariant");
                }
            }
            if (urgent && strictBound) {
                reportWarning(guard, "$Strict_bounds_on_urgent_edges_may_not_make_sense");
            }
        }
        // Done even when the channel was refused above, so the mode still follows each
        // synchronisation that could be typed.
        if (advanceSyncMode(direction == 0 || direction == 1, direction == 2)) {
            reportError(sync, "$CSP_and_IO_synchronisations_cannot_be_mixed");
        }
        // For refinement checking, outputs belong to uncontrollable edges and inputs to
        // controllable ones. Departures give warnings only, so the model is not rejected for them.
        if (refinementChecking) {
            if (direction == 1) {
                if (edge.controllable) {
                    reportWarning(sync, "$Outputs_should_be_uncontrollable_for_refinement_checking");
                }
            } else if (direction == 0) {
                if (!edge.controllable) {
                    reportWarning(sync, "$Inputs_should_be_controllable_for_refinement_checking");
                }
            } else {
                reportWarning(sync, "$CSP_synchronisations_are_incompatible_with_refinement_checking");
            }
        }
    }

    checkAssignmentExpression(edge.update);

    expression_t probability = edge.probability;
    if (probability.empty() || !annotateExpressionType(probability)) {
        return;
    }
    if (typeOf(probability).isProbabilityWeight()) {
        if (probability.hasSideEffects()) {
            reportError(probability, "$Probability_must_be_side-effect_free");
        }
    } else {
        reportError(probability, typeMessage(probability, "$cannot_be_used_as_a_probability"));
    }
}

// --- Invariants, control bounds and conditions --------------------------------------

namespace {

// The type checker's own typing, for what a reading of clock bounds changed.
class CheckerTyping : public BoundTyping
{
public:
    // Lets the reading of clock bounds retype single nodes through this checker. It keeps a
    // reference, so the checker must outlive it; readWrittenClockBounds makes one on the stack for
    // the length of a single call.
    explicit CheckerTyping(TypeChecker& checker) : checker(checker) {}
    bool annotateNode(expression_t expression) override { return checker.annotateNodeType(expression); }

private:
    TypeChecker& checker;
};

} // namespace

// The callers keep to one sequence: type the expression, call this, then test the type. Testing
// earlier would judge the types as they were before the bounds were read.
void TypeChecker::readWrittenClockBounds(const expression_t& expr, BoundPlace place)
{
    CheckerTyping typing(*this);
    readClockBounds(expr, place, nullptr, typing);
}

// Takes a typed invariant apart: conjunctions are split, cost rates are moved out into
// parts.costRate, and the rest is gathered in parts.invariant. With nested set, the expression
// lies inside a quantifier or a disjunction; plain invariants and clock rates are then not added
// by themselves, because the enclosing node is added whole.
void TypeChecker::splitInvariant(InvariantParts& parts, const expression_t& expr, bool nested)
{
    // The first part stands alone; later ones are joined on the right, so the parts keep the order
    // in which they are met. kind becomes the type of the new conjunction, which has to be given
    // here because the node is built after typing.
    auto append = [&](const expression_t& part, node_kind_t kind) {
        if (parts.invariant.empty()) {
            parts.invariant = part;
        } else {
            parts.invariant = expression_t::createBinary(LOGICAL_AND, parts.invariant, part, part.getPosition(),
                                                         type_t::createPrimitive(kind));
        }
    };
    if (expr.empty()) {
        return;
    }
    // Anything typed as an invariant, even a conjunction, is kept as one part, since no rate has
    // to be taken out of it.
    if (isInvariantTyped(expr)) {
        if (expr.getKind() == LESS) {
            parts.strictBound = true;
        }
        if (!nested) {
            append(expr, INVARIANT);
        }
        return;
    }
    switch (expr.getKind()) {
    case LOGICAL_AND: {
        // Child 0 then child 1; a conjunction whose left conjunctions are split in turn
        // is gone through along its spine.
        std::vector<expression_t> rights{expr.getChild(1)};
        expression_t left = expr.getChild(0);
        // A loop in place of recursion, so a long chain of && does not deepen the call stack. For
        // ((a && b) && c) && d, rights ends up as d, c, b and left as a; reading rights backwards
        // then gives a, b, c, d. The walk stops at a left side typed as an invariant, which is
        // kept whole.
        while (!left.empty() && left.getKind() == LOGICAL_AND && !isInvariantTyped(left)) {
            rights.push_back(left.getChild(1));
            left = left.getChild(0);
        }
        splitInvariant(parts, left, nested);
        for (size_t i = rights.size(); i-- > 0;) {
            splitInvariant(parts, rights[i], nested);
        }
        return;
    }
    case EQUAL: {
        // The rate may be on either side: x' == 2 and 2 == x' give the same rate and value. When
        // the left side is not a rate, the right one is taken to be it.
        const bool rateLeft = typeOf(expr.getChild(0)).getKind() == RATE;
        const expression_t rate = rateLeft ? expr.getChild(0) : expr.getChild(1);
        const expression_t value = rateLeft ? expr.getChild(1) : expr.getChild(0);
        const expression_t rated = rate.getSize() > 0 ? rate.getChild(0) : expression_t();
        // A cost rate is recorded and not appended, so at the top level it disappears from the
        // invariant. A clock rate stays in it, and also makes visitLocation mark the system as
        // using stopwatches.
        if (isCostTyped(rated)) {
            parts.costRate = value;
            ++parts.costRateCount;
        } else {
            parts.clockRate = true;
            if (!nested) {
                append(expr, RATE_INVARIANT);
            }
        }
        return;
    }
    default:
        // Only look for flags and cost rates below: the body of a quantifier, or
        // either side of a disjunction (a rate on its left is a rate all the same).
        // Disjunctions on the left of a disjunction take this way too: they are gone
        // through along their spine, each appended after its right side.
        if (expr.getKind() == LOGICAL_OR) {
            // The sides are searched from left to right without recursion along the chain. For (a
            // || b) || c the spine holds the whole and then a || b; a is searched first, then b,
            // then c.
            std::vector<expression_t> spine{expr};
            expression_t left = expr.getChild(0);
            while (!left.empty() && left.getKind() == LOGICAL_OR && !isInvariantTyped(left)) {
                spine.push_back(left);
                left = left.getChild(0);
            }
            splitInvariant(parts, left, true);
            for (size_t i = spine.size(); i-- > 0;) {
                splitInvariant(parts, spine[i].getChild(1), true);
                append(spine[i], RATE_INVARIANT);
            }
            return;
        }
        // Of a quantifier only child 1, its body, is searched. A node with fewer than two children
        // is added without a search.
        if (expr.getSize() > 1) {
            splitInvariant(parts, expr.getChild(1), true);
        }
        append(expr, RATE_INVARIANT);
        return;
    }
}

// Goes through the whole expression, operands before the comparison that holds them, and reports
// each unsuitable clock bound. Accepted are weak lower bounds and strict upper ones, such as x >=
// 3 and x < 5, also when written as 3 <= x and 5 > x.
void TypeChecker::checkControlClockBounds(const expression_t& expr)
{
    if (expr.empty()) {
        return;
    }
    if (isListKind(expr.getKind())) {
        // No comparison itself: its operands, along its spine.
        for (const expression_t& operand : listOperands(expr)) {
            checkControlClockBounds(operand);
        }
        return;
    }
    for (size_t i = 0; i < expr.getSize(); ++i) {
        checkControlClockBounds(expr.getChild(i));
    }
    const node_kind_t kind = expr.getKind();
    // Relies on the comparison kinds standing together in node_kind_t, from LESS to GREATER.
    // Everything outside that range has no bound of its own, and its operands have been dealt with
    // above.
    if (kind < LESS || kind > GREATER) {
        return;
    }
    const expression_t l = expr.getChild(0);
    const expression_t r = expr.getChild(1);
    bool violates = false;
    // The same relation is a lower or an upper bound depending on the clock's side. x <= 5 is a
    // weak upper bound and x > 3 a strict lower one, so the clock is sought on the left; 5 >= x
    // and 3 < x are their mirror images, with the clock on the right. The kinds left over are
    // refused with the clock on either side.
    if (kind == LESS_EQUAL || kind == GREATER) {
        violates = isClockTyped(l) && isIntegralTyped(r);
    } else if (kind == LESS || kind == GREATER_EQUAL) {
        violates = isIntegralTyped(l) && isClockTyped(r);
    } else {
        violates = (isClockTyped(l) && isIntegralTyped(r)) || (isIntegralTyped(l) && isClockTyped(r));
    }
    // One comparison gets at most one of the two errors. The second covers two clocks compared
    // with each other and a clock difference compared with a number.
    if (violates) {
        reportError(expr, "$Clock_lower_bound_must_be_weak_and_upper_bound_strict");
    } else if ((isClockTyped(l) && isClockTyped(r)) || (isDiffTyped(l) && isIntOrBoolTyped(r)) ||
               (isIntOrBoolTyped(l) && isDiffTyped(r))) {
        reportError(expr, "$Clock_differences_are_not_supported");
    }
}

// An integer serves as a truth value, so a condition such as while (n) passes for an int n.
bool TypeChecker::requireBoolean(const expression_t& expr)
{
    if (isIntegralTyped(expr)) {
        return true;
    }
    reportError(expr, "$Boolean_expected");
    return false;
}

void TypeChecker::warnIfWithoutEffect(const expression_t& expr)
{
    if (expr.empty()) {
        return;
    }
    // Typing a list of operands joined by ',' asks this of each longer prefix of the
    // list in turn: the answer for a prefix is that for the one before it and for its
    // last operand, so that the whole list costs what one look at each operand does.
    bool effect;
    // For a = 1, b, c = 2 the prefix a = 1, b is asked first: it has an effect, which is
    // remembered, and b is warned about. The whole list then reuses that answer and looks only at
    // c = 2. If the remembered expression is not this list's left side, the entire tree is
    // searched.
    if (expr.getKind() == COMMA && !effectOfLastPrefix.first.empty() && expr.getChild(0) == effectOfLastPrefix.first) {
        effect = effectOfLastPrefix.second || hasEffect(expr.getChild(1));
    } else {
        effect = hasEffect(expr);
    }
    effectOfLastPrefix = {expr, effect};
    if (!effect) {
        // The whole expression is named when nothing in it has an effect. Otherwise only the last
        // operand of a list is examined, because earlier operands had their turn when the shorter
        // prefixes were asked about.
        reportWarning(expr, "$Expression_does_not_have_any_effect");
    } else if (expr.getKind() == COMMA && !hasEffect(expr.getChild(1))) {
        reportWarning(expr.getChild(1), "$Expression_does_not_have_any_effect");
    }
}

// --- Functions and statements -------------------------------------------------------

bool TypeChecker::checkAssignmentExpression(expression_t expr)
{
    // An absent expression is accepted, which lets edges without an update and for loops without
    // an initial part or step come here unguarded.
    if (expr.empty()) {
        return true;
    }
    if (!annotateExpressionType(expr)) {
        return false;
    }
    // Besides values, a void expression is allowed, so that a call to a function without a result
    // can stand as a statement.
    if (!isValueType(typeOf(expr)) && !isVoidTyped(expr)) {
        reportError(expr, "$Invalid_assignment_expression");
        return false;
    }
    if (expr.getKind() == CONSTANT && expr.getValue() == 1) {
        return true;   // the form of an absent edge update
    }
    warnIfWithoutEffect(expr);
    return true;
}

// Reports each dynamic construct in the statement, not just the first, and returns true when there
// is none.
bool TypeChecker::checkNoDynamicConstructs(Statement* statement)
{
    std::list<expression_t> found;
    CollectDynamicExpressions collector(found);
    statement->accept(&collector);
    for (const expression_t& expr : found) {
        reportError(expr, "Dynamic constructs are only allowed on edges!");
    }
    return found.empty();
}

// Checks the result type, then the body, then works out which symbols outside the function it
// reads and writes. The body is typed before the symbols are collected. A function without a body
// has only its result type checked.
void TypeChecker::visitFunction(function_t& function)
{
    type_t type = function.symbol.getType();
    // Child 0 of a function type is the result and the rest are the parameters. A function with
    // two parameters thus has a type of size 3, and the count further down gives 3 - 1 = 2.
    type_t result = type.getSize() > 0 ? type.getChild(0) : type_t();
    validateDeclaredType(result, false, false);
    if (!result.isKind(VOID_TYPE) && !isReturnableType(result)) {
        reportTypeError(result, "$Invalid_return_type");
    }
    if (function.body == nullptr) {
        return;
    }
    // Has to be set during the walk: return statements take the result type from it, and blocks
    // find the records of the function's locals through it. It is cleared afterwards so that
    // neither refers to a function already left.
    currentFunction = &function;
    function.body->accept(this);
    currentFunction = nullptr;
    checkNoDynamicConstructs(function.body);

    CollectChangesVisitor changes(function.writtenSymbols);
    function.body->accept(&changes);
    CollectDependenciesVisitor dependencies(function.readSymbols);
    function.body->accept(&dependencies);

    // Locals and parameters mean nothing to a caller, so they are removed from both sets. For a
    // body g = a + n with a global g, a parameter a and a local n, neither a nor n remains.
    for (const variable_t& local : function.localVariables) {
        function.writtenSymbols.erase(local.symbol);
        function.readSymbols.erase(local.symbol);
    }
    const size_t parameters = type.getSize() > 0 ? type.getSize() - 1 : 0;
    // The parameters are the first symbols in the frame of the body, ahead of its locals, so the
    // parameter count picks them out. The second bound keeps the index inside a shorter frame.
    const scope_t& frame = function.body->blockFrame;
    for (size_t i = 0; i < parameters && i < sizeOf(frame); ++i) {
        function.writtenSymbols.erase(frame[i]);
        function.readSymbols.erase(frame[i]);
    }
}

int32_t TypeChecker::visitEmptyStatement(EmptyStatement*) { return 0; }

int32_t TypeChecker::visitExprStatement(ExprStatement* stat)
{
    checkAssignmentExpression(stat->expr);
    return 0;
}

int32_t TypeChecker::visitAssertStatement(AssertStatement* stat)
{
    if (annotateExpressionType(stat->expr) && !stat->expr.empty() && stat->expr.hasSideEffects()) {
        reportError(stat->expr, "$Assertion_must_be_side-effect_free");
    }
    return 0;
}

int32_t TypeChecker::visitForStatement(ForStatement* stat)
{
    checkAssignmentExpression(stat->init);
    // An absent condition is allowed. requireBoolean is asked only when typing succeeded, so an
    // expression that could not be typed gets no second error here.
    if (!stat->cond.empty() && annotateExpressionType(stat->cond)) {
        requireBoolean(stat->cond);
    }
    checkAssignmentExpression(stat->step);
    if (stat->body != nullptr) {
        stat->body->accept(this);
    }
    return 0;
}

int32_t TypeChecker::visitIterationStatement(IterationStatement* stat)
{
    type_t type = stat->symbol.getType();
    validateDeclaredType(type, false, false);
    // The variable must run over a scalar set or a bounded integer. for (i : int[0,3]) passes. A
    // plain int has a range as well, the default one, so testing for RANGE alone would let it
    // through; isUnboundedInt catches it.
    if (!type.isKind(SCALAR) && !type.isKind(INT)) {
        reportTypeError(type, "$Scalar_set_or_integer_expected");
    } else if (!type.isKind(RANGE) || isUnboundedInt(type)) {
        reportTypeError(type, "$Range_expected");
    }
    if (stat->body != nullptr) {
        stat->body->accept(this);
    }
    return 0;
}

int32_t TypeChecker::visitWhileStatement(WhileStatement* stat)
{
    if (!stat->cond.empty() && annotateExpressionType(stat->cond)) {
        requireBoolean(stat->cond);
    }
    if (stat->body != nullptr) {
        stat->body->accept(this);
    }
    return 0;
}

int32_t TypeChecker::visitDoWhileStatement(DoWhileStatement* stat)
{
    if (!stat->cond.empty() && annotateExpressionType(stat->cond)) {
        requireBoolean(stat->cond);
    }
    if (stat->body != nullptr) {
        stat->body->accept(this);
    }
    return 0;
}

int32_t TypeChecker::visitBlockStatement(BlockStatement* stat)
{
    // The variable records of a block's symbols: in the block's own list, or, for a
    // function body, in the function's list of locals.
    auto recordOf = [&](const binding_t& symbol) -> variable_t* {
        for (variable_t& variable : stat->variables) {
            if (variable.symbol == symbol) {
                return &variable;
            }
        }
        // The block's own list is searched first, then the list of the function being checked. The
        // search goes by symbol and not by name, so an inner variable is not confused with an
        // outer one of the same name.
        if (currentFunction != nullptr) {
            for (variable_t& variable : currentFunction->localVariables) {
                if (variable.symbol == symbol) {
                    return &variable;
                }
            }
        }
        return nullptr;
    };
    const scope_t& frame = stat->blockFrame;
    for (size_t i = 0; i < sizeOf(frame); ++i) {
        binding_t symbol = frame[i];
        validateDeclaredType(symbol.getType(), false, false);
        variable_t* variable = recordOf(symbol);
        // A symbol without a record or without an initialiser has only its declared type checked.
        if (variable == nullptr || variable->initialiser.empty()) {
            continue;
        }
        expression_t init = variable->initialiser;
        if (!annotateExpressionType(init)) {
            continue;
        }
        // Unlike visitVariable, this does not ask for a value computable at compile time: a local
        // is initialised while the function runs, and may depend on parameters and variables.
        if (init.hasSideEffects()) {
            reportError(init, "$Initialiser_must_be_side-effect_free");
        } else {
            storeValidatedInitialiser(*variable, symbol.getType(), init);
        }
    }
    for (Statement* statement : stat->statements) {
        statement->accept(this);
    }
    return 0;
}

int32_t TypeChecker::visitIfStatement(IfStatement* stat)
{
    if (!stat->cond.empty() && annotateExpressionType(stat->cond)) {
        requireBoolean(stat->cond);
    }
    if (stat->trueCase != nullptr) {
        stat->trueCase->accept(this);
    }
    if (stat->falseCase != nullptr) {
        stat->falseCase->accept(this);
    }
    return 0;
}

int32_t TypeChecker::visitReturnStatement(ReturnStatement* stat)
{
    if (stat->value.empty()) {
        return 0;
    }
    annotateExpressionType(stat->value);
    // The value is checked as if passed to a parameter of the function's result type, so the rules
    // for arguments decide which conversions a return allows. currentFunction is null outside a
    // function body, and nothing is compared then.
    if (currentFunction != nullptr) {
        type_t type = currentFunction->symbol.getType();
        verifyArgument(type.getSize() > 0 ? type.getChild(0) : type_t(), stat->value);
    }
    return 0;
}

// --- Queries ------------------------------------------------------------------------

namespace {

// Query kinds whose operands may be more than state properties.
bool mayNestOperands(node_kind_t kind)
{
    // For a kind not listed here, validateQuery requires each operand to be a constraint on
    // states. A new kind of query with other operands, such as path formulas or lists, has to be
    // added, or its queries are refused for nesting.
    switch (kind) {
    case SIMULATION_LESS_EQUAL:
    case SIMULATION_GREATER_EQUAL:
    case REFINEMENT_LESS_EQUAL:
    case REFINEMENT_GREATER_EQUAL:
    case PROBABILITY_BOX_AT_LEAST:
    case PROBABILITY_DIAMOND_AT_LEAST:
    case PROBABILITY_BOX_ESTIMATE:
    case PROBABILITY_DIAMOND_ESTIMATE:
    case PROBABILITY_COMPARE:
    case EXPECTED_VALUE:
    case SIMULATE:
    case SIMULATE_ACCEPTING:
    case CONTROL:
    case SET_CONTROL:
    case EXISTS_EVENTUALLY_CONTROL:
    case CONTROL_T_STAR_2:
    case CONTROL_T_STAR_1:
    case CONTROL_T_STAR_0:
    case BOUNDED_CONTROL:
    case CONSISTENCY:
    case IMPLEMENTATION:
    case SPECIFICATION:
    case SUPREMUM:
    case INFIMUM:
    case SCENARIO:
    case MITL_FORMULA:
        return true;
    default:
        return false;
    }
}

} // namespace

// Once the query is typed, the checks are independent of each other, so one query may get several
// errors. The clock bounds are read before the formula test, because that can change the types it
// relies on.
void TypeChecker::validateQuery(expression_t query)
{
    if (query.empty() || !annotateExpressionType(query)) {
        return;
    }
    const node_kind_t kind = query.getKind();
    readWrittenClockBounds(query, BoundPlace::Query);
    if (query.hasSideEffects()) {
        reportError(query, "$Property_must_be_side-effect_free");
    }
    // A consistency query is the one exception to the formula rule: it is accepted when its type
    // is TIGRAPH.
    if (!(hasTypeKind(query, TIGRAPH) && kind == CONSISTENCY) && !isFormulaTyped(query)) {
        reportError(query, "$Property_must_be_a_valid_formula");
    }
    if (!mayNestOperands(kind)) {
        // Each operand is reported separately at its own position. A path formula placed directly
        // under another, as in A[] (E<> p), is refused here because the inner one is not a
        // constraint.
        for (size_t i = 0; i < query.getSize(); ++i) {
            if (!isConstraintTyped(query.getChild(i))) {
                reportError(query.getChild(i), "$Nesting_of_path_quantifiers_is_not_allowed");
            }
        }
    }
    if (kind == SET_CONTROL) {
        checkControlClockBounds(query);
    }
    if (hasDynamicMitlQuantifier(query) && kind != MITL_FORMULA) {
        reportError(query, "MITL inside forall or exists in non-MITL property");
    }
}

// --- System-level declarations ------------------------------------------------------

void TypeChecker::checkChannelExpression(const expression_t& expr)
{
    if (expr.empty() || !annotateExpressionType(expr)) {
        return;
    }
    type_t type = typeOf(expr);
    // Strips every array level, so a whole array is accepted as well as one of its elements. For
    // chan c[3][2], the expressions c, c[1] and c[1][0] all come down to a channel.
    while (type.isKind(ARRAY)) {
        type = type.getQualifiedChild(0);
    }
    if (!type.isKind(CHANNEL)) {
        reportError(expr, "$Channel_expected");
    }
    // Goes from the last index to the first: for c[i][j] it looks at j, then at i. The loop ends
    // at the first node that is not an array access.
    for (expression_t e = expr; !e.empty() && e.getKind() == ARRAY; e = e.getChild(0)) {
        expression_t index = e.getChild(1);
        if (!computableAtCompileTime(index)) {
            reportError(index, "$Must_be_computable_at_compile_time");
        } else if (expr.hasSideEffects()) {
            reportError(index, "$Index_must_be_side-effect_free");
        }
    }
}

// A priority group may have no head, which is passed over. Its entries are checked by the same
// rules as the channels of an IO declaration.
void TypeChecker::leaveSystem(TimedAutomataSystem& model)
{
    for (chan_priority_t& group : model.getChanPriorities()) {
        if (!group.head.empty()) {
            checkChannelExpression(group.head);
        }
        for (chan_priority_t::entry_t& entry : group.entries) {
            checkChannelExpression(entry.channel);
        }
    }
}

void TypeChecker::visitIODecl(iodecl_t& decl)
{
    for (expression_t& parameter : decl.parameters) {
        if (!annotateExpressionType(parameter)) {
            continue;
        }
        if (!isIntTyped(parameter)) {
            reportError(parameter, "$Integer_expected");
        } else if (!computableAtCompileTime(parameter)) {
            reportError(parameter, "$Must_be_computable_at_compile_time");
        } else if (parameter.hasSideEffects()) {
            reportError(parameter, "$Index_must_be_side-effect_free");
        }
    }
    const bool io = !decl.inputs.empty() || !decl.outputs.empty();
    const bool csp = !decl.cspChannels.empty();
    // One declaration can mix the two styles by itself, or clash with an earlier declaration or
    // edge. The error has no position, since it concerns no single expression.
    if (advanceSyncMode(io, csp)) {
        system->recordError(span_t(), "$CSP_and_IO_synchronisations_cannot_be_mixed", std::string());
    }
    // Hands over the mode reached so far, including what earlier edges or declarations made of it;
    // -1 stands for a mixture.
    system->syncMode = syncMode;
    for (expression_t& channel : decl.inputs) {
        checkChannelExpression(channel);
    }
    for (expression_t& channel : decl.outputs) {
        checkChannelExpression(channel);
    }
}

void TypeChecker::visitProgressMeasure(progress_t& progress)
{
    annotateExpressionType(progress.guard);
    annotateExpressionType(progress.measure);
    // The guard may be left out but the measure may not: an empty measure has no type, fails the
    // test below and is reported.
    if (!progress.guard.empty() && !isIntegralTyped(progress.guard)) {
        reportError(progress.guard, "$Progress_guard_must_evaluate_to_a_boolean");
    }
    if (!isIntegralTyped(progress.measure)) {
        reportError(progress.measure, "$Progress_measure_must_evaluate_to_a_value");
    }
}

void TypeChecker::visitGanttChart(gantt_t& chart)
{
    for (size_t i = 0; i < sizeOf(chart.parameters); ++i) {
        validateDeclaredType(chart.parameters[i].getType(), false, false);
    }
    for (gantt_entry_t& entry : chart.entries) {
        for (size_t i = 0; i < sizeOf(entry.select); ++i) {
            validateDeclaredType(entry.select[i].getType(), false, false);
        }
        annotateExpressionType(entry.condition);
        // The condition may compare clocks, since any constraint will do, whereas the value must
        // be integral.
        if (!isConstraintTyped(entry.condition)) {
            reportError(entry.condition, "$Boolean_expected");
        }
        annotateExpressionType(entry.value);
        if (!isIntegralTyped(entry.value)) {
            reportError(entry.value, "$Integer_expected");
        }
    }
}

void TypeChecker::visitInstanceLine(instance_line_t&) {}

void TypeChecker::visitMessage(message_t& message)
{
    expression_t label = message.label;
    if (label.empty() || !annotateExpressionType(label)) {
        return;
    }
    // The label has the same shape as an edge's synchronisation, with the channel as its operand.
    // Unlike visitEdge, this leaves syncMode alone.
    expression_t channel = label.getSize() > 0 ? label.getChild(0) : label;
    if (!typeOf(channel).isKind(CHANNEL)) {
        reportError(channel, "$Channel_expected");
    } else if (label.hasSideEffects()) {
        reportError(label, "$Message_must_be_side-effect_free");
    }
}

void TypeChecker::visitCondition(condition_t& condition)
{
    expression_t label = condition.label;
    if (label.empty() || !annotateExpressionType(label)) {
        return;
    }
    // Conditions follow the rules for edge guards, so their bounds are read as a guard's are,
    // again before the type is tested.
    readWrittenClockBounds(label, BoundPlace::Guard);
    if (isGuardTyped(label)) {
        if (label.hasSideEffects()) {
            reportError(label, "$Condition_must_be_side-effect_free");
        }
    } else {
        reportError(label, typeMessage(label, "$cannot_be_used_as_a_condition"));
    }
}

void TypeChecker::visitUpdate(update_t& update)
{
    // The label is held to the same rules as an edge update, including the warning when it has no
    // effect.
    if (!update.label.empty()) {
        checkAssignmentExpression(update.label);
    }
}

} // namespace ZOLT
