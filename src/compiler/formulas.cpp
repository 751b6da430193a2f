// Run-time expressions: byte-code expressions, state formulas, value expressions of queries,
// sup and inf, and clock constraints.

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <typeinfo>
#include <utility>
#include <vector>

#include <boost/format.hpp>

#include "compiler/compiler.h"
#include "compiler/depth_guard.h"
#include "compiler/rewriting.h"
#include "compiler/value_clock_expr.h"
#include "language/nesting.h"
#include "runtime/clock_expression.h"
#include "runtime/exceptions.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "support/rational.h"
#include "typecheck/clock_bounds.h"
#include "typecheck/relations.h"
#include "typecheck/type_checker.h"

using namespace ZOLT;
namespace op = bytecode;

namespace {

constexpr int32_t boundLimit = 1073741822;

// Whether every value of a clock constraint's bound can be compared with a clock.
bool fitsClockLimits(const interval_t& values)
{
    return values.lower >= -boundLimit && values.upper <= boundLimit;
}

// The step that computes an integer operator of a clock bound over its operands; Operand for
// anything else (which the machine computes whole).
CheckedClockBound::Step::Kind checkedStepKind(const expression_t& e)
{
    using Kind = CheckedClockBound::Step::Kind;
    const bool integral = e.getType().isIntegral();
    if (e.getKind() == UNARY_MINUS && e.getSize() == 1 && integral && e[0].getType().isIntegral()) {
        return Kind::Negate;
    }
    if (e.getSize() != 2 || !integral || !e[0].getType().isIntegral() || !e[1].getType().isIntegral()) {
        return Kind::Operand;
    }
    switch (e.getKind()) {
    case ADD: return Kind::Add;
    case SUBTRACT: return Kind::Subtract;
    case MULTIPLY: return Kind::Multiply;
    case DIVIDE: return Kind::Divide;
    case MODULO: return Kind::Modulo;
    case SHIFT_LEFT: return Kind::ShiftLeft;
    case SHIFT_RIGHT: return Kind::ShiftRight;
    case BITWISE_AND: return Kind::BitAnd;
    case BITWISE_OR: return Kind::BitOr;
    case BITWISE_XOR: return Kind::BitXor;
    case MINIMUM: return Kind::Minimum;
    case MAXIMUM: return Kind::Maximum;
    default: return Kind::Operand;
    }
}

void writeIndices(std::ostream& out, const std::set<uint32_t>& indices)
{
    bool first = true;
    for (uint32_t index : indices) {
        if (!first) {
            out << ",";
        }
        out << index;
        first = false;
    }
}

// The conjunction of two compiled formulas. A conjunction of clock constraints that only this
// compilation holds grows in place, which is what makeConjunction would build anew, so that
// long conjunctions are not copied over and over.
ExpressionRef conjoin(const ExpressionRef& left, const ExpressionRef& right)
{
    auto* clockLeft = dynamic_cast<ClockExpr*>(left.get());
    auto* clockRight = dynamic_cast<ClockExpr*>(right.get());
    if (clockLeft != nullptr && clockRight != nullptr && left->getRefCount() == 1) {
        clockLeft->appendConstraints(*clockRight);
        return left;
    }
    return makeConjunction(left, right);
}

// The conjunction of compiled formulas (at least one), in their order. Neighbouring clock
// constraints grow one conjunction in place; what is left is joined as a balanced tree, so that
// a long alternation of clock constraints and other conditions nests no deeper than its log.
ExpressionRef conjoinAll(std::vector<ExpressionRef> operands)
{
    std::vector<ExpressionRef> runs;
    for (ExpressionRef& operand : operands) {
        if (!runs.empty() && dynamic_cast<ClockExpr*>(runs.back().get()) != nullptr &&
            dynamic_cast<ClockExpr*>(operand.get()) != nullptr) {
            runs.back() = conjoin(runs.back(), operand);
        } else {
            // Moved, so that the conjunction this starts is held once and can grow in place.
            runs.push_back(std::move(operand));
        }
    }
    // A true constant adds nothing (invariants are built on one): it is left out where what
    // remains still gives 0 or 1, a conjunction of two or more or clock constraints.
    if (runs.size() > 1) {
        std::vector<ExpressionRef> kept;
        for (ExpressionRef& run : runs) {
            if (!isTrueConstant(run.get())) {
                kept.push_back(run);
            }
        }
        if (kept.size() >= 2 || (kept.size() == 1 && dynamic_cast<ClockExpr*>(kept[0].get()) != nullptr)) {
            runs = std::move(kept);
        }
    }
    return joinBalanced(std::move(runs), makeConjunction);
}

// An empty clock (the reference clock) or an expression that designates a clock; a sum of
// clock values or a clock shifted in one branch of an inline if is a number computed from
// clocks instead.
bool isClockTerm(const expression_t& e)
{
    return e.empty() || designatesClock(e);
}

// A condition on data alone, which byte code decides: integral, and no quantifier over dynamic
// processes in it decides a clock constraint.
bool decidesDataOnly(const expression_t& e)
{
    return e.getType().isIntegral() && !holdsDynamicClockQuantifier(e) && !holdsClockSumBound(e);
}

// A comparison of a clock and a number (x >= 2.5, x < dv, y == 2.5), alone or joined by the connectives
// that state formulas are made of: byte code would read the clock as a number, where a concrete
// state can meet it as a clock constraint.
bool holdsClockComparison(const expression_t& e)
{
    switch (e.getKind()) {
    case LESS:
    case LESS_EQUAL:
    case EQUAL:
    case NOT_EQUAL:
    case GREATER_EQUAL:
    case GREATER:
        return e.usesClock();
    case LOGICAL_AND:
    case LOGICAL_OR:
        return holdsClockComparison(e[0]) || holdsClockComparison(e[1]);
    case LOGICAL_NOT:
        return holdsClockComparison(e[0]);
    case FOR_ALL:
    case EXISTS:
        return holdsClockComparison(e[1]);
    case FORALL_DYNAMIC:
    case EXISTS_DYNAMIC:
        return holdsClockComparison(e[2]);
    default:
        return false;
    }
}

// Whether some part of the expression is a floating-point value.
bool computesFloatingPoint(const expression_t& expression)
{
    return anySubexpression(expression, [](const expression_t& x) { return x.getType().isKind(DOUBLE); });
}

void addCellIndices(const ExpressionAnalyser::CellSet& cells, std::set<uint32_t>& indices)
{
    for (const ExpressionAnalyser::Cell& cell : cells) {
        indices.insert(boost::get<1>(cell));
    }
}

// A clock bound whose floating-point limit is known now and is no finite number (a literal or a
// computation that overflows to infinity) bounds nothing: refused as out of range, as an integer
// beyond the clock limits is. One computed while the model runs fails where it is evaluated.
void refuseEndlessLimit(const ExpressionRef& bound, const span_t& comparison)
{
    const auto* constant = dynamic_cast<const DoubleConstant*>(bound.get());
    if (constant != nullptr && !std::isfinite(constant->getValue())) {
        throw CompileError("$Out_of_range_clock_constraint", comparison);
    }
}

} // namespace

// ---------------------------------------------------------------- byte-code expressions

void Compiler::dumpExpression(uint32_t start, const IndexSet& reads, const IndexSet& writes,
                              const expression_t& expression)
{
    if (!compilerSwitches().compileOnly) {
        return;
    }
    std::ostringstream& out = compilerDumpBuffers().expressions;
    out << start << ":";
    writeIndices(out, reads);
    out << ":";
    writeIndices(out, writes);
    out << ":" << expression.toString(false) << "\n";
}

ExpressionRef Compiler::makeProgramExpression(const expression_t& expression)
{
    const uint32_t start = program->mark();
    compileExpression(expression);
    emit(expression.getPosition(), op::HALT);
    IndexSet reads;
    IndexSet writes;
    analyser->collectReads(expression, reads);
    analyser->collectWrites(expression, writes);
    dumpExpression(start, reads, writes, expression);
    return ExpressionRef(program->makeExpression(start, reads, writes));
}

ExpressionRef Compiler::makeConstantExpression(int32_t value)
{
    const uint32_t start = program->mark();
    emit(span_t(), op::PUSH, value);
    emit(span_t(), op::HALT);
    return ExpressionRef(program->makeExpression(start, IndexSet(), IndexSet()));
}

Variable* Compiler::getVariable(uint32_t index) const
{
    const size_t total = system->getVariables().size() + system->getExtraVariables().size();
    return index < total ? system->getVariable(index) : nullptr;
}

std::pair<Variable*, System*> Compiler::getVariableEntry(uint32_t index) const
{
    return {getVariable(index), system.get()};
}

void Compiler::collectVariableValues(const std::set<uint32_t>& indices, std::set<uint32_t>& values) const
{
    for (uint32_t index : indices) {
        if (Variable* variable = getVariable(index)) {
            values.insert(static_cast<uint32_t>(variable->evaluate(nullptr)));
        }
    }
}

// ---------------------------------------------------------------- state formulas

ExpressionRef Compiler::compileStateFormula(const expression_t& formula, const ExpressionRef& deadlock)
{
    if (decidesOnData(formula)) {
        return markClockValues(formula, compileValueExpression(formula, false, true));
    }
    DepthGuard guard(depth, formula);
    // A condition on data that bounds sums of clocks, where a symbolic state may read it (not in a
    // statistical query, nor in a model with dynamic templates, which symbolic checks refuse):
    // runs read its bounds as sums, a symbolic state the byte code of the whole condition.
    if (!concreteFormulas && !sumsOnRunsOnly && system->dynamicTemplates.empty() && formula.getType().isIntegral()) {
        ExpressionRef onZone = compileValueExpression(formula, false, true);
        sumsOnRunsOnly = true;
        ExpressionRef onRuns;
        try {
            onRuns = compileFormulaNode(formula, deadlock);
        } catch (...) {
            sumsOnRunsOnly = false;
            throw;
        }
        sumsOnRunsOnly = false;
        return ExpressionRef(new ClockSumCondition(onRuns, onZone));
    }
    return compileFormulaNode(formula, deadlock);
}

bool Compiler::decidesOnData(const expression_t& formula) const
{
    return decidesDataOnly(formula) && !(concreteFormulas && holdsClockComparison(formula));
}

ExpressionRef Compiler::markClockValues(const expression_t& formula, const ExpressionRef& compiled)
{
    // In a statistical query, a condition computed from clock values (y * 1.0 > 2.5, a function
    // that reads y) changes while time passes: it is no condition on data.
    // No delay window says when such a condition becomes true, so the delay step of the query's
    // runs tests it at each fine step within the delay it is about to take.
    if ((!concreteFormulas && currentLocation == nullptr) ||
        (!formula.usesClock() && system->collectClocks(compiled->reads).empty())) {
        return compiled;
    }
    if (concreteFormulas) {
        compiled->clockDependent = true;
        system->floatingPointProperty = true;
    } else if (currentLocation != nullptr) {
        // In the invariant being compiled: no delay window follows it either, and runs read it
        // where each fine step ends.
        currentLocation->invariantReadsClockValues = true;
    }
    return compiled;
}

ExpressionRef Compiler::compileFormulaNode(const expression_t& formula, const ExpressionRef& deadlock)
{
    const node_kind_t kind = formula.getKind();
    switch (kind) {
    case LOGICAL_AND: {
        // Right operands first, from the outside in, then the innermost left operand; the
        // results are joined from the inside out.
        const std::vector<expression_t> chain = leftChain(formula, [&](node_kind_t k) { return k == LOGICAL_AND; });
        std::vector<ExpressionRef> rights;
        size_t length = 0;
        for (const expression_t& node : chain) {
            if (node != formula && decidesOnData(node)) {
                break;
            }
            rights.push_back(compileStateFormula(node[1], deadlock));
            ++length;
        }
        std::vector<ExpressionRef> operands{compileStateFormula(chain[length - 1][0], deadlock)};
        for (size_t i = length; i-- > 0;) {
            operands.push_back(std::move(rights[i]));
        }
        return conjoinAll(std::move(operands));
    }
    case LOGICAL_OR: {
        const std::vector<expression_t> chain = leftChain(formula, [&](node_kind_t k) { return k == LOGICAL_OR; });
        size_t length = 0;
        while (length < chain.size() && (chain[length] == formula || !decidesOnData(chain[length]))) {
            ++length;
        }
        std::vector<ExpressionRef> operands{compileStateFormula(chain[length - 1][0], deadlock)};
        for (size_t i = length; i-- > 0;) {
            operands.push_back(compileStateFormula(chain[i][1], deadlock));
        }
        return makeDisjunction(std::move(operands));
    }
    case LESS:
    case LESS_EQUAL:
    case EQUAL:
    case NOT_EQUAL:
    case GREATER_EQUAL:
    case GREATER:
        return compileClockConstraint(formula);
    case LOGICAL_NOT:
        return compileStateFormula(formula[0], deadlock)->negate();
    case FOR_ALL:
    case EXISTS:
    case SUM: {
        const binding_t bound = formula[0].getSymbol();
        auto [lower, upper] = evaluateRange(bound.getType());
        if (upper < lower) {
            return makeConstantExpression(kind == FOR_ALL ? 1 : 0);
        }
        base::RefPtr<SumExpr> sum;
        if (kind == SUM) {
            sum = new SumExpr();
        }
        std::vector<ExpressionRef> instances;
        for (int64_t v = lower; v <= upper; ++v) {
            ExpressionRef instance =
                compileStateFormula(substituteConstant(formula[1], bound, static_cast<int32_t>(v)), deadlock);
            if (kind == SUM) {
                sum->addTerm(instance);
            } else {
                instances.push_back(std::move(instance));
            }
        }
        if (kind == SUM) {
            return ExpressionRef(sum);
        }
        return kind == FOR_ALL ? conjoinAll(std::move(instances)) : makeDisjunction(std::move(instances));
    }
    case FORALL_DYNAMIC:
    case EXISTS_DYNAMIC: {
        // A quantifier over dynamic processes whose body is a clock constraint: the body is a
        // state formula, so that its constraints bound delays as any other constraint.
        const bool forAll = kind == FORALL_DYNAMIC;
        auto [variable, templ] = bindProcessVariable(formula, forAll ? "FORALL" : "EXISTS");
        ExpressionRef body = compileStateFormula(formula[2], deadlock);
        return ExpressionRef(new DynamicQuantifierExpr(forAll, variable, templ->dynamicIndex, body));
    }
    case DEADLOCK:
        if (!deadlock) {
            throw CompileError("$Deadlock_cannot_be_used_here", formula.getPosition());
        }
        return deadlock;
    default:
        throw Bug((boost::format("Operation %1% not supported.") % static_cast<int>(kind)).str());
    }
}

// ---------------------------------------------------------------- value expressions

std::pair<Variable*, template_t*> Compiler::bindProcessVariable(const expression_t& e, const char* name,
                                                                int32_t initialValue)
{
    Variable* variable = system->addWorkingVariable(name, -1, maxInt, initialValue);
    template_t* templ = findDynamicTemplate(e[1], "temp should not be NULL at this time");
    const std::string bound = e[0].getSymbol().getName();
    processVariables[bound] = variable;
    processVariableTemplates[bound] = templ;
    return {variable, templ};
}

ExpressionRef Compiler::compileValueExpression(const expression_t& expression, bool asDouble)
{
    return compileValueExpression(expression, asDouble, false);
}

ExpressionRef Compiler::compileValueExpression(const expression_t& expression, bool asDouble, bool doublesOn)
{
    const uint32_t start = program->mark();
    const node_kind_t kind = expression.getKind();
    if (kind == FOREACH_DYNAMIC) {
        auto [variable, templ] = bindProcessVariable(expression, "FOREACH");
        const expression_t& body = expression[2];
        ExpressionRef compiled;
        if (body.getType().isConstraint()) {
            // A condition's value switches within a delay, for each process as for a single one.
            compiled = new ValueClockExpr(compileStateFormula(body, ExpressionRef()));
            compiled->timeDependent = true;
        } else {
            compiled = compileValueExpression(body, true);
        }
        ExpressionRef foreach(new ForeachExpr(body.toString(false), variable, templ->dynamicIndex, compiled));
        foreach->timeDependent = compiled->timeDependent;
        return foreach;
    }
    if (kind == SUM_DYNAMIC) {
        auto [variable, templ] = bindProcessVariable(expression, "SUM");
        // A condition is summed as its truth value; a clock or floating-point value is summed as
        // the double it leaves in the result cell.
        const expression_t& body = expression[2];
        ExpressionRef term = body.getType().isConstraint()
                                 ? ExpressionRef(new ValueClockExpr(compileStateFormula(body, ExpressionRef())))
                                 : compileValueExpression(body, true);
        ExpressionRef sum(new DynamicSumExpression(templ, term, variable));
        sum->timeDependent = true;
        return sum;
    }

    const span_t position = expression.getPosition();
    if (asDouble) {
        compileDouble(expression, true);
        emit(position, op::DOUBLE_RET);
    } else {
        if (doublesOn && computesFloatingPoint(expression)) {
            // On a symbolic state a run starts with the machine's floating-point instructions
            // switched off, and only some instructions switch them on: loading no clock at all
            // is one, so that the floating-point constants of a state formula compute whatever
            // comes first in it.
            emit(position, op::PUSH, 0);
            emit(position, op::CLOCK_LOAD_N, 0);
        }
        compileValue(expression);
    }
    emit(position, op::HALT);
    IndexSet reads;
    IndexSet writes;
    analyser->collectReads(expression, reads);
    analyser->collectWrites(expression, writes);
    ExpressionAnalyser::CellSet cells;
    analyser->collectPossibleIndex(expression, cells);
    addCellIndices(cells, reads);
    dumpExpression(start, reads, writes, expression);
    ExpressionRef result(program->makeExpression(start, reads, writes));
    if (expression.getType().getKind() == GUARD_SUM) {
        result->timeDependent = true;
    }
    return result;
}

ExpressionRef Compiler::compileClockBoundary(const expression_t& clock, bool infimum)
{
    ExpressionAnalyser::CellSet cells;
    analyser->collectPossibleIndex(clock, cells);
    IndexSet indices;
    addCellIndices(cells, indices);
    ExpressionRef number = compileValueExpression(clock, false);
    const IndexSet clocks = system->collectClocks(indices);
    if (infimum) {
        return ExpressionRef(new ClockInfExpr(number, clocks));
    }
    return ExpressionRef(new ClockSupExpr(number, clocks));
}

ExpressionRef Compiler::compileClockSup(const expression_t& clock)
{
    return compileClockBoundary(clock, false);
}

ExpressionRef Compiler::compileClockInf(const expression_t& clock)
{
    return compileClockBoundary(clock, true);
}

// ---------------------------------------------------------------- clock constraints

ExpressionRef Compiler::compileClockConstraint(const expression_t& comparison)
{
    const span_t position = comparison.getPosition();
    const type_t type = comparison.getType();
    switch (comparison.getKind()) {
    case LESS:
    case LESS_EQUAL:
    case GREATER_EQUAL:
    case GREATER:
        return compileClockBound(comparison);
    case EQUAL:
        if (type.isKind(RATE_INVARIANT)) {
            return compileRateEquation(comparison);
        } else {
            const expression_t rewritten = expression_t::createBinary(
                LOGICAL_AND, expression_t::createBinary(LESS_EQUAL, comparison[0], comparison[1], position, type),
                expression_t::createBinary(GREATER_EQUAL, comparison[0], comparison[1], position, type), position,
                type);
            return compileBoundHalves(comparison, rewritten);
        }
    case NOT_EQUAL: {
        const expression_t rewritten = expression_t::createBinary(
            LOGICAL_OR, expression_t::createBinary(LESS, comparison[0], comparison[1], position, type),
            expression_t::createBinary(GREATER, comparison[0], comparison[1], position, type), position, type);
        return compileBoundHalves(comparison, rewritten);
    }
    default:
        throw Bug("Cannot normalise constraint of this kind");
    }
}

ExpressionRef Compiler::compileBoundHalves(const expression_t& comparison, const expression_t& halves)
{
    // Each half has the limit of the comparison, own where the comparison's is.
    const auto found = ownLimits.find(comparison);
    if (found != ownLimits.end()) {
        ownLimits.emplace(halves[0], found->second);
        ownLimits.emplace(halves[1], found->second);
    }
    return compileStateFormula(halves, ExpressionRef());
}

ExpressionRef Compiler::compileClockBound(const expression_t& comparison)
{
    const node_kind_t kind = comparison.getKind();
    // A bound on a sum of clocks takes every clock in the comparison as a term of one sum.
    const bool sum = boundsClockSum(comparison);
    ClockTerms terms;
    collectClockTerms(terms, comparison[0], true, sum);
    collectClockTerms(terms, comparison[1], false, sum);
    if (kind == GREATER_EQUAL || kind == GREATER) {
        std::swap(terms.first, terms.second);
        std::swap(terms.added, terms.subtracted);
        if (!terms.bound.empty()) {
            terms.bound =
                expression_t::createUnary(UNARY_MINUS, terms.bound, terms.bound.getPosition(), terms.bound.getType());
        }
    }
    const bool strict = kind == LESS || kind == GREATER;
    IndexSet boundReads;
    analyser->collectReads(terms.bound, boundReads);
    const bool boundReadsClock =
        !terms.bound.empty() && (terms.bound.usesClock() || !system->collectClocks(boundReads).empty());
    if (sum) {
        // Every term counts, wherever the sum stands among them: the last clock on each side is
        // not the whole of that side.
        holdOwnLimit(comparison);
        return compileClockSumBound(terms, strict, comparison.getPosition());
    }
    if (!isClockTerm(terms.first) || !isClockTerm(terms.second) || boundReadsClock) {
        // Any other value computed from clocks (an inline if that shifts a clock in one
        // branch, say) is no clock of the zone: the comparison is decided by byte code on the
        // clock values.
        return markClockValues(comparison, compileValueExpression(comparison, false));
    }

    IndexSet reads;
    auto clockPart = [&](const expression_t& clock, IndexSet& cells) -> ExpressionRef {
        if (clock.empty()) {
            return makeConstantExpression(0);
        }
        ExpressionAnalyser::CellSet possible;
        analyser->collectPossibleIndex(clock, possible);
        addCellIndices(possible, cells);
        analyser->collectReads(clock, reads);
        reads.insert(cells.begin(), cells.end());
        return compileValueExpression(clock, false);
    };
    IndexSet firstCells;
    IndexSet secondCells;
    ExpressionRef first = clockPart(terms.first, firstCells);
    ExpressionRef second = clockPart(terms.second, secondCells);

    ExpressionRef bound;
    std::pair<int32_t, int32_t> range{0, 0};
    if (terms.bound.empty()) {
        bound = makeConstantExpression(0);
    } else if (terms.bound.getType().isKind(DOUBLE)) {
        bound = compileValueExpression(terms.bound, true);
        const bool readsValues = anySubexpression(terms.bound, [](const expression_t& x) {
            return x.getKind() != CONSTANT && x.getKind() != UNARY_MINUS && x.getKind() != ADD &&
                   x.getKind() != SUBTRACT;
        });
        foldKnownDoubleBound(terms.bound, bound, readsValues);
        refuseEndlessLimit(bound, comparison.getPosition());
        holdOwnLimit(comparison);
        return ExpressionRef(
            new DoubleClockExpr(first, second, bound, strict, false, comparison.getPosition().packed(), readsValues));
    } else {
        // A bound whose values cannot be bounded cannot be shown to fit the zone's limits.
        const std::optional<interval_t> values = clockBoundRange(terms.bound);
        const bool fits = values && fitsClockLimits(*values);
        // A bound computed from the arguments of a spawn or from the members of spawned processes
        // is known only while the model runs: it is computed with checked arithmetic then, since
        // the analyser's ranges (from declared ranges) say nothing of what its arithmetic wraps
        // on the way. Any other bound that may not fit is refused now.
        const bool spawnDependent = dynamicInstantiation || anySubexpression(terms.bound, [](const expression_t& x) {
                                        return x.getKind() == DYNAMIC_MEMBER;
                                    });
        if (!fits && !spawnDependent) {
            throw CompileError("$Out_of_range_clock_constraint", comparison.getPosition());
        }
        int32_t own = 0;
        if (SpawnStep* step = ownLimitStep(comparison, kind == GREATER_EQUAL || kind == GREATER, own)) {
            // A limit a reading took from the process's own names: the arguments of each spawn
            // set it, as they set the process's parameters.
            step->wholeCell = new LimitCell(own);
            bound = ExpressionRef(step->wholeCell);
            range = {-boundLimit, boundLimit};
        } else if (ExpressionRef known = knownProcessLimit(terms.bound, comparison.getPosition(), range)) {
            // A limit of a spawned process known when it is compiled: a number, or a cell the
            // arguments of each spawn set, as for a limit a reading took from its names.
            bound = known;
        } else {
            analyser->collectReads(terms.bound, reads);
            if (spawnDependent &&
                (!fits || checkedStepKind(terms.bound) != CheckedClockBound::Step::Kind::Operand)) {
                bound = compileCheckedClockBound(terms.bound, comparison.getPosition());
            } else {
                bound = compileValueExpression(terms.bound, false);
            }
            range = fits ? std::pair{values->lower, values->upper} : std::pair{-boundLimit, boundLimit};
        }
    }
    const IndexSet firstClocks = system->collectClocks(firstCells);
    const IndexSet secondClocks = system->collectClocks(secondCells);
    Constraint constraint(first, second, bound, strict, firstClocks, secondClocks, range, reads);
    // A spawned process runs in random runs alone: no zone reads its bounds.
    const auto refused =
        dynamicInstantiation ? zoneRefusedBounds.end() : zoneRefusedBounds.find(comparison.getPosition().packed());
    if (refused != zoneRefusedBounds.end()) {
        // Symbolic checks run the code of the term the name gave, as they run the code of a
        // floating-point limit, and fail where it reads that value.
        constraint.setZoneRefusal(comparison.getPosition().packed(), compileValueExpression(refused->second, true));
    }
    return ExpressionRef(new ClockExpr(constraint));
}

namespace {

// The exact value of numbers written with literals and named constants, arithmetic on them
// exact: what exactNumber reads.
class ExactFold
{
public:
    // `integer` gives the value of an integer part as the program computes it, or none.
    ExactFold(Symbol* scope, std::function<std::optional<int64_t>(const expression_t&)> integer)
        : scope(scope), integer(std::move(integer))
    {
    }

    std::optional<base::Rational> of(const expression_t& e, int depth = 0) const
    {
        // Far deeper than any constant's chain of names: no value rather than a long walk.
        if (e.empty() || depth > 200) {
            return std::nullopt;
        }
        if (e.getType().isIntegral() && e.getKind() != CONSTANT) {
            // Integer arithmetic wraps around and divides with a remainder: the program's value.
            const std::optional<int64_t> v = integer(e);
            return v ? std::optional<base::Rational>(base::Rational(*v)) : std::nullopt;
        }
        switch (e.getKind()) {
        case CONSTANT:
            return e.getExactValue();
        case UNARY_MINUS:
            if (const std::optional<base::Rational> a = of(e[0], depth + 1)) {
                return -*a;
            }
            return std::nullopt;
        case ADD:
        case SUBTRACT:
        case MULTIPLY:
        case DIVIDE: {
            const std::optional<base::Rational> a = of(e[0], depth + 1);
            const std::optional<base::Rational> b = a ? of(e[1], depth + 1) : std::nullopt;
            return b ? foldExactly(e.getKind(), *a, *b) : std::nullopt;
        }
        case INLINE_IF: {
            // A choice whose condition is known now is the branch it picks, with that branch's
            // exact value: (true ? 0.3 : 0.2) is 3/10, not the double 0.3 rounds to.
            const std::optional<int64_t> condition = integer(e[0]);
            return condition ? of(e[*condition != 0 ? 1 : 2], depth + 1) : std::nullopt;
        }
        case IDENTIFIER:
        case ARRAY: {
            // A named constant stands for what its initialiser writes, an element of one for
            // its element there.
            const expression_t value = constantOf(e, depth).first;
            return value.empty() || value.getKind() == LIST ? std::nullopt : of(value, depth + 1);
        }
        default:
            return std::nullopt;
        }
    }

private:
    // What the constant `e` designates is written as, and the node of its layout: the initialiser
    // of a named constant (the argument of a constant parameter of a process), or an element of
    // it at an index known now. Empty for anything else.
    std::pair<expression_t, Symbol*> constantOf(const expression_t& e, int depth) const
    {
        if (depth > 200) {
            return {};
        }
        if (e.getKind() == IDENTIFIER) {
            Symbol* symbol = scope != nullptr ? scope->find(e.getSymbol()) : nullptr;
            if (symbol == nullptr || symbol->isReference || !symbol->type.isConstant()) {
                return {};
            }
            return {symbol->value, symbol};
        }
        if (e.getKind() == ARRAY) {
            const auto [array, layout] = constantOf(e[0], depth + 1);
            if (array.empty() || array.getKind() != LIST || layout == nullptr || layout->firstChild == nullptr) {
                return {};
            }
            const std::optional<int64_t> index = integer(e[1]);
            if (!index || *index < layout->lower || *index > layout->upper ||
                static_cast<uint64_t>(*index - layout->lower) >= array.getSize()) {
                return {};
            }
            return {array[static_cast<size_t>(*index - layout->lower)], layout->firstChild.get()};
        }
        return {};
    }

    Symbol* scope;
    std::function<std::optional<int64_t>(const expression_t&)> integer;
};

}  // namespace

std::optional<base::Rational> Compiler::exactNumber(const expression_t& expression)
{
    const ExactFold fold(currentSymbol, [this](const expression_t& part) -> std::optional<int64_t> {
        try {
            const double v = evaluateNumber(part);
            if (v == std::trunc(v) && std::fabs(v) < 0x1p62) {
                return static_cast<int64_t>(v);
            }
        } catch (const std::exception&) {
            // Not computed here: the double is all there is.
        }
        return std::nullopt;
    });
    return fold.of(expression);
}

ExpressionRef Compiler::writtenLimit(double value, const std::optional<base::Rational>& exact, const ExpressionRef& code)
{
    const double nearest = exact ? exact->toDouble() : value;
    if (std::isfinite(nearest)) {
        value = nearest;
    }
    // A whole limit is that whole number, whatever the numbers written round to it.
    const bool beside = exact && !exact->isDouble(value) && value != std::trunc(value);
    if (beside) {
        noteInexactNumber();
    }
    if (code) {
        return beside ? ExpressionRef(new ComputedDoubleConstant(value, *exact, code))
                      : ExpressionRef(new ComputedDoubleConstant(value, code));
    }
    return beside ? ExpressionRef(new DoubleConstant(value, *exact)) : ExpressionRef(new DoubleConstant(value));
}

std::optional<Compiler::WrittenClockValue> Compiler::writtenClockValue(const expression_t& source)
{
    // The number the code adds to the clock's value, as the doubles compute it (the value with the
    // clock read as 0) and as it is written, term by term; none for a value of any other form.
    struct Shift
    {
        double computed;
        base::Rational written;
    };
    bool clockRead = false;
    std::function<std::optional<Shift>(const expression_t&)> shift =
        [&](const expression_t& e) -> std::optional<Shift> {
        if (!e.usesClock()) {
            // A number; in a spawned process none that reads the process's own names, whose
            // values each spawn gives anew.
            const bool own = dynamicInstantiation && readsOwnNames(e);
            const std::optional<base::Rational> written = own ? std::nullopt : exactNumber(e);
            if (!written) {
                return std::nullopt;
            }
            if (e.getKind() == CONSTANT) {
                return Shift{e.getType().isIntegral() ? e.getValue() : e.getDoubleValue(), *written};
            }
            try {
                return Shift{evaluateNumber(e), *written};
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
        if (designatesClock(e)) {
            if (clockRead) {
                return std::nullopt;
            }
            clockRead = true;
            return Shift{0.0, base::Rational()};
        }
        // A value that reads a clock and is that value itself (x * 1, 1.0 * x, fabs(x) of a clock,
        // which is never negative) adds what its operand adds: the doubles compute it unchanged.
        if (const expression_t same = sameClockValue(e); !same.empty()) {
            return shift(same);
        }
        // The code keeps a clock's value plus a number through x + c, c + x and x - c only.
        const node_kind_t kind = e.getKind();
        if ((kind != ADD && kind != SUBTRACT) || (kind == SUBTRACT && e[1].usesClock())) {
            return std::nullopt;
        }
        const std::optional<Shift> a = shift(e[0]);
        const std::optional<Shift> b = a ? shift(e[1]) : std::nullopt;
        if (!b) {
            return std::nullopt;
        }
        const std::optional<base::Rational> sum = foldExactly(kind, a->written, b->written);
        if (!sum) {
            return std::nullopt;
        }
        return Shift{kind == ADD ? a->computed + b->computed : a->computed - b->computed, *sum};
    };
    if (source.getDepth() > maxExpressionDepth) {
        return std::nullopt;  // compiled no deeper
    }
    const std::optional<Shift> found = shift(source);
    if (!found || !std::isfinite(found->computed) || found->written.isDouble(found->computed)) {
        return std::nullopt;
    }
    return WrittenClockValue{found->written, clockRead};
}

void Compiler::noteInexactNumber()
{
    // The bounds of a statistical query's formulas (its goal, say) stop runs but force no
    // process to act: they order no moments.
    if (!concreteFormulas) {
        system->inexactNumbers = true;
    }
}

void Compiler::foldKnownDoubleBound(const expression_t& bound, ExpressionRef& compiled, bool readsValues)
{
    // A number, or a negated one, is a constant already (Program::makeExpression), shared by every
    // use of its double: one the double only rounds gets a constant of its own.
    if (typeid(*compiled) == typeid(DoubleConstant)) {
        const double value = static_cast<const DoubleConstant*>(compiled.get())->getValue();
        if (const std::optional<base::Rational> exact = std::isfinite(value) ? exactNumber(bound) : std::nullopt;
            exact && !exact->isDouble(value)) {
            compiled = writtenLimit(value, exact, ExpressionRef());
        }
        return;
    }
    const std::optional<double> value = knownNumber(bound, NumberUse::Kind);
    if (!value) {
        return;
    }
    // A spawned process's own number is held in a cell of its code, which a spawn that reuses the
    // process sets to the value its arguments give. One that is no finite number is folded all
    // the same, to be refused.
    if (numberStep && std::isfinite(*value)) {
        auto* cell = new DoubleCell(*value);
        noting->steps[*numberStep].numberCell = cell;
        compiled = ExpressionRef(cell);
        return;
    }
    // A symbolic state reads the code of a bound that reads declared values (see DoubleClockExpr).
    compiled = writtenLimit(*value, std::isfinite(*value) ? exactNumber(bound) : std::nullopt,
                            readsValues ? compiled : ExpressionRef());
}

int32_t Compiler::numberKind(double value)
{
    if (!std::isfinite(value)) {
        return 0;
    }
    return value == std::trunc(value) ? 1 : 2;
}

bool Compiler::isKnownNow(const expression_t& expression)
{
    // Numbers, constants and arithmetic on them, and choices between them on conditions of them
    // (MODE == 1 ? 0.1 : 0.2): no call, no draw, nothing a state holds, no name bound by a
    // quantifier (which has no value outside of it).
    const bool computed = !anySubexpression(expression, [this](const expression_t& x) {
        switch (x.getKind()) {
        case IDENTIFIER:
            return currentSymbol == nullptr || currentSymbol->find(x.getSymbol()) == nullptr;
        case CONSTANT: case DOT: case ARRAY: case UNARY_MINUS: case ADD: case SUBTRACT:
        case MULTIPLY: case DIVIDE: case MODULO: case BITWISE_AND: case BITWISE_OR: case BITWISE_XOR:
        case SHIFT_LEFT: case SHIFT_RIGHT: case MINIMUM: case MAXIMUM: case FABS: case SQRT: case EXP:
        case LN: case LOG: case POW: case COS: case SIN: case CEIL: case FLOOR: case INLINE_IF:
        case LESS: case LESS_EQUAL: case EQUAL: case NOT_EQUAL: case GREATER_EQUAL: case GREATER:
        case LOGICAL_AND: case LOGICAL_OR: case LOGICAL_NOT:
            return false;
        default:
            return true;
        }
    });
    if (!computed) {
        return false;
    }
    // Every value read is a constant: of the model, whose value is the same for every run, or of
    // the process being compiled (its parameters, its constants), computed for its arguments. The
    // analyser lists what operators read; a name alone and the operands of a built-in function
    // (sqrt(r)) are read too, and a variable read there is no number known now: a meta variable
    // would give its initial value, whatever a run has set it to.
    IndexSet reads;
    analyser->collectReads(expression, reads);
    analyser->addCells(expression, reads);
    anySubexpression(expression, [&](const expression_t& x) {
        if (x.getKind() >= COS && x.getKind() <= FLOOR) {
            for (size_t i = 0; i < x.getSize(); ++i) {
                analyser->collectReads(x[i], reads);
                analyser->addCells(x[i], reads);
            }
        }
        return false;
    });
    for (const uint32_t index : reads) {
        const Variable* variable = getVariable(index);
        if (variable == nullptr) {
            return false;
        }
        // A constant of the spawned process being compiled (its spawn sets the ones its arguments
        // give) is its own; any other variable of a process or a query is not known.
        const std::type_info& type = typeid(*variable);
        const bool ownConstant = dynamicInstantiation && variable->isExtra() &&
                                 (type == typeid(SpawnConstant) || type == typeid(SpawnFPConstant) ||
                                  type == typeid(ConstantVariable) || type == typeid(ConstantFPVariable));
        if (!ownConstant && (variable->isExtra() || !variable->isConstant() ||
                             (type != typeid(ConstantFPVariable) && type != typeid(ConstantVariable)))) {
            return false;
        }
    }
    return true;
}

bool Compiler::readsOwnNames(const expression_t& expression) const
{
    return anySubexpression(expression, [this](const expression_t& x) {
        return x.getKind() == IDENTIFIER && rootSymbol->find(x.getSymbol()) == nullptr;
    });
}

std::optional<double> Compiler::knownNumber(const expression_t& expression, NumberUse use, bool failureIsError)
{
    numberStep.reset();
    if (!isKnownNow(expression)) {
        return std::nullopt;
    }
    // A value of a spawned process computed from the arguments of its spawn (through a parameter,
    // or a constant of its template whose initialiser reads one) is its own; one that reads no
    // argument is the same for every process of the template, as a constant of the model is. A
    // computation that fails counts as its own: other arguments may give a value.
    const uint64_t argumentReads = spawnConstantReads();
    std::optional<double> value;
    try {
        value = evaluateNumber(expression);
    } catch (const CannotEvaluateExpression&) {
        if (failureIsError) {
            throw;
        }
    }
    const bool own = noting != nullptr && (!value || spawnConstantReads() != argumentReads) &&
                     readsOwnNames(expression);
    // A reading of clock bounds notes what it writes with it, comparison by comparison.
    const bool asked = own && stepDepth == 0 && ownReading != nullptr && askOwnPart(expression, value);
    if (!value) {
        return std::nullopt;
    }
    if (own && stepDepth == 0 && !asked) {
        // A spawn with other arguments may compute another value: the process stands for it only
        // where it computes this one, or one of its kind where only the kind shaped the code.
        numberStep = noting->steps.size();
        if (use == NumberUse::Kind) {
            const int32_t kind = numberKind(*value);
            noting->steps.push_back(SpawnStep{SpawnStep::Kind::NumberKind, currentSymbol, expression, kind});
            noting->layout.push_back(kind);
        } else {
            uint64_t bits = 0;
            std::memcpy(&bits, &*value, sizeof bits);
            SpawnStep step{SpawnStep::Kind::Number, currentSymbol, expression, 0};
            step.number = *value;
            noting->steps.push_back(std::move(step));
            noting->layout.push_back(static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)));
            noting->layout.push_back(static_cast<int32_t>(static_cast<uint32_t>(bits)));
        }
    }
    return value;
}

namespace {

// Types what a reading of clock bounds changed as the type checker types the model.
class ModelTyping : public BoundTyping
{
public:
    explicit ModelTyping(TimedAutomataSystem& model) : model(model) {}
    bool annotateNode(expression_t expression) override
    {
        // Made at the first need: most readings write nothing.
        if (!checker) {
            checker.emplace(model, TypeChecker::CheckedSystem{});
        }
        return checker->annotateNodeType(expression);
    }

private:
    TimedAutomataSystem& model;
    std::optional<TypeChecker> checker;
};

// The value of an integer limit made of integer numbers alone (what a reading writes), computed as
// the program computes it; none for any other limit, or where the arithmetic leaves the integers.
std::optional<int64_t> literalInteger(const expression_t& e)
{
    if (e.empty() || !e.getType().isIntegral()) {
        return std::nullopt;
    }
    std::optional<int64_t> value;
    switch (e.getKind()) {
    case CONSTANT:
        return e.getValue();
    case UNARY_MINUS:
        if (const auto a = literalInteger(e[0])) {
            value = -*a;
        }
        break;
    case ADD:
    case SUBTRACT:
    case MULTIPLY: {
        const auto a = literalInteger(e[0]);
        const auto b = literalInteger(e[1]);
        if (a && b) {
            value = e.getKind() == ADD ? *a + *b : e.getKind() == SUBTRACT ? *a - *b : *a * *b;
        }
        break;
    }
    default:
        break;
    }
    if (value && (*value < minInt || *value > maxInt)) {
        return std::nullopt;
    }
    return value;
}

// The limit B of a comparison of clocks read as first - second against B, where B is made of
// integer numbers alone and lies within the clock limits; none for any other comparison.
std::optional<int32_t> wholeLimit(const expression_t& comparison)
{
    if (comparison.getSize() != 2 || boundsClockSum(comparison)) {
        return std::nullopt;
    }
    ClockTerms terms;
    collectClockTerms(terms, comparison[0], true);
    collectClockTerms(terms, comparison[1], false);
    if (!isClockTerm(terms.first) || !isClockTerm(terms.second)) {
        return std::nullopt;
    }
    const std::optional<int64_t> value = terms.bound.empty() ? 0 : literalInteger(terms.bound);
    if (!value || *value < -boundLimit || *value > boundLimit) {
        return std::nullopt;
    }
    return static_cast<int32_t>(*value);
}

} // namespace

BoundTyping& Compiler::boundTypingNow()
{
    if (!boundTyping) {
        boundTyping = std::make_unique<ModelTyping>(*model);
    }
    return *boundTyping;
}

bool Compiler::askOwnPart(const expression_t& part, std::optional<double> value)
{
    for (size_t k = 0; k < ownReading->comparisons.size(); ++k) {
        const expression_t& comparison = ownReading->comparisons[k];
        if (!anySubexpression(comparison, [&](const expression_t& x) { return x == part; })) {
            continue;
        }
        std::shared_ptr<OwnLimit>& limit = ownReading->limits[k];
        if (!limit) {
            // Asked before the reading writes the comparison: as it stands, it is as written.
            limit = std::make_shared<OwnLimit>();
            limit->comparison = comparison;
            limit->written = comparison.clone();
            limit->place = ownReading->place;
        }
        // Copied as it is written: the reading may write what is below a part it has no value
        // for.
        limit->parts.push_back(part.clone());
        limit->values.push_back(value);
        return true;
    }
    return false;
}

Compiler::SpawnStep* Compiler::ownLimitStep(const expression_t& comparison, bool negated, int32_t& value)
{
    const auto found = ownLimits.find(comparison);
    if (found == ownLimits.end()) {
        return nullptr;
    }
    OwnLimit& limit = *found->second;
    const std::optional<int32_t> whole = wholeLimit(comparison);
    if (!whole || noting == nullptr) {
        limit.held = true;
        return nullptr;
    }
    SpawnStep& step = noteLimitStep(limit, 1, *whole);
    step.negated = negated;
    limit.celled = true;
    value = negated ? -*whole : *whole;
    return &step;
}

Variable* Compiler::ownLimitCell(const expression_t& comparison, bool negated)
{
    int32_t value = 0;
    SpawnStep* step = ownLimitStep(comparison, negated, value);
    if (step == nullptr) {
        return nullptr;
    }
    step->cell = system->addSpawnConstant(value);
    return step->cell;
}

ExpressionRef Compiler::knownProcessLimit(const expression_t& bound, const span_t& constraint,
                                        std::pair<int32_t, int32_t>& range)
{
    if (!dynamicInstantiation) {
        return ExpressionRef();
    }
    // Numbers alone that stay within the integers on the way are their value.
    if (const std::optional<int64_t> literal = literalInteger(bound)) {
        if (*literal < -boundLimit || *literal > boundLimit) {
            return ExpressionRef();
        }
        const auto value = static_cast<int32_t>(*literal);
        range = {value, value};
        return makeConstantExpression(value);
    }
    if (!isKnownNow(bound)) {
        return ExpressionRef();
    }
    // Computed by the checked steps a reading of the limit at run time takes, once now, and again
    // at each spawn that reuses the process where the arguments reach it.
    const ExpressionRef code = compileCheckedClockBound(bound, constraint);
    const uint64_t argumentReads = spawnConstantReads();
    const std::optional<int32_t> value = wholeLimitOf(*code);
    if (value && spawnConstantReads() == argumentReads) {
        range = {*value, *value};
        return makeConstantExpression(*value);
    }
    if (noting == nullptr) {
        return ExpressionRef();
    }
    // Where the arguments give no limit (one beyond the clock limits, a division by zero), the
    // constraint raises that where it reads the limit, as it does where it computes it then.
    SpawnStep& step =
        noting->steps.emplace_back(SpawnStep{SpawnStep::Kind::WholeLimit, currentSymbol, bound, value ? 1 : 0});
    noting->layout.push_back(step.value);
    step.wholeCell = new LimitCell(value, code);
    range = {-boundLimit, boundLimit};
    return ExpressionRef(step.wholeCell);
}

Compiler::SpawnStep& Compiler::noteLimitStep(const OwnLimit& own, int32_t kind, int32_t limit)
{
    SpawnStep& step = noting->steps.emplace_back(SpawnStep{SpawnStep::Kind::Limit, currentSymbol, own.written, kind});
    noting->layout.push_back(kind);
    step.place = own.place;
    step.parts = own.parts;
    // What the reading wrote for the values it was given, where it was given one for each part.
    SpawnStep::Reading reading{{}, kind, limit};
    bool given = true;
    for (const std::optional<double>& value : own.values) {
        given = given && value.has_value();
        reading.values.push_back(given ? std::bit_cast<uint64_t>(*value) : 0);
    }
    if (given) {
        step.readings.push_back(std::move(reading));
    }
    return step;
}

void Compiler::holdOwnLimit(const expression_t& comparison)
{
    const auto found = ownLimits.find(comparison);
    if (found != ownLimits.end()) {
        found->second->held = true;
    }
}

void Compiler::finishOwnLimits()
{
    for (const std::shared_ptr<OwnLimit>& limit : ownLimitList) {
        if (noting == nullptr) {
            break;
        }
        if (limit->comparison.equal(limit->written)) {
            // The code reads the names themselves: only a reading that writes something else for
            // other arguments makes another process.
            noteLimitStep(*limit, 2, 0);
        } else if (!limit->celled || limit->held) {
            for (const expression_t& part : limit->parts) {
                knownNumber(part, NumberUse::Value);
            }
        }
    }
    ownLimitList.clear();
    ownLimits.clear();
}

// The numbers the compiler knows now, for a reading of clock bounds.
class Compiler::KnownNow : public KnownNumbers
{
public:
    explicit KnownNow(Compiler& compiler) : compiler(compiler) {}
    std::optional<double> valueOf(const expression_t& part) const override { return compiler.knownNumber(part); }
    // Not for a spawned process's own names: the spawn's arguments give them, and the reading may
    // stand for every process of its template.
    std::optional<base::Rational> exactOf(const expression_t& part) const override
    {
        return compiler.noting != nullptr && compiler.readsOwnNames(part) ? std::nullopt
                                                                           : compiler.exactNumber(part);
    }

private:
    Compiler& compiler;
};

int32_t Compiler::readOwnLimit(SpawnStep& step, std::optional<int32_t>& limit)
{
    // The reading goes the same way wherever it is given the same values (none of its other
    // numbers reads an argument): where every number it asks for has a value, what it wrote for
    // these values before is what it writes.
    limitValues.clear();
    for (const expression_t& part : step.parts) {
        try {
            limitValues.push_back(std::bit_cast<uint64_t>(evaluateNumber(part, &keptNumberCode)));
        } catch (const CannotEvaluateExpression&) {
            limitValues.clear();
            break;
        }
    }
    const bool given = limitValues.size() == step.parts.size();
    if (given) {
        for (const SpawnStep::Reading& before : step.readings) {
            if (before.values == limitValues) {
                limit = before.kind == 1 ? std::optional<int32_t>(before.limit) : std::nullopt;
                return before.kind;
            }
        }
    }
    const expression_t comparison = step.expression.clone();
    const KnownNow known(*this);
    const BoundReading reading = readClockBounds(comparison, step.place, &known, boundTypingNow());
    int32_t kind = 0;
    if (reading.endless.empty()) {
        limit = wholeLimit(comparison);
        kind = limit ? 1 : comparison.equal(step.expression) ? 2 : 0;
    }
    if (given) {
        // A few sets of values are kept: a template's processes mostly take a few limits.
        constexpr size_t kept = 4;
        if (step.readings.size() == kept) {
            step.readings.erase(step.readings.begin());
        }
        step.readings.push_back(SpawnStep::Reading{limitValues, kind, limit.value_or(0)});
    }
    return kind;
}

Compiler::KnownBounds Compiler::readKnownClockBounds(const expression_t& condition, BoundPlace place)
{
    KnownBounds result{condition, {}};
    // What an earlier compilation that failed left.
    ownLimitList.clear();
    ownLimits.clear();
    // Literal numbers the type checker has read already: only conditions with other
    // floating-point values may have more to read.
    if (condition.empty() || !condition.usesFloatingPoint() || !holdsNamedNumbers(condition)) {
        return result;
    }
    // A spawned process reads what every process of its template reads, unless the reading took a
    // number of its own.
    const bool spawned = noting != nullptr && stepDepth == 0;
    const auto key = std::make_pair(condition, static_cast<int>(place));
    if (spawned) {
        const auto kept = templateReadings.find(key);
        if (kept != templateReadings.end()) {
            return kept->second;
        }
    }
    const size_t stepsBefore = spawned ? noting->steps.size() : 0;
    // The condition is shared by every process of its template: the reading writes a copy.
    const expression_t copy = expandQuantifiedNumbers(condition.clone());
    const KnownNow known(*this);
    // In a spawned process, what the reading writes where it asks for the process's own numbers
    // is noted comparison by comparison (finishOwnLimits).
    OwnReading own{place, {}, {}};
    if (noting != nullptr && stepDepth == 0) {
        forEachBoundComparison(copy, place, [&](const expression_t& e) { own.comparisons.push_back(e); });
        own.limits.resize(own.comparisons.size());
        ownReading = &own;
    }
    BoundReading reading;
    try {
        reading = readClockBounds(copy, place, &known, boundTypingNow());
    } catch (...) {
        ownReading = nullptr;
        throw;
    }
    ownReading = nullptr;
    for (const std::shared_ptr<OwnLimit>& limit : own.limits) {
        if (limit) {
            ownLimitList.push_back(limit);
            ownLimits.emplace(limit->comparison, limit);
        }
    }
    if (!reading.endless.empty()) {
        throw CompileError("$Out_of_range_clock_constraint", reading.endless.getPosition());
    }
    // A condition that the reading makes one its place does not take (a union of two clock
    // bounds in a guard, which the type checker refuses where it sees it) stays as it was: a
    // condition that reads the clocks as numbers.
    const bool fits = place == BoundPlace::Guard       ? isGuardTyped(copy)
                      : place == BoundPlace::Invariant ? isRateInvariantTyped(copy)
                                                       : true;
    if (reading.changed && fits) {
        result.condition = copy;
        result.named = std::move(reading.named);
    }
    if (spawned && ownLimitList.empty() && noting->steps.size() == stepsBefore) {
        templateReadings.emplace(key, result);
    }
    return result;
}

bool Compiler::holdsNamedNumbers(const expression_t& condition)
{
    // Literal arithmetic (2.5, 1.0 + 2, 5.0 * 2, -1e6 / 4.0) is what the type checker reads; a
    // floating-point part of any other kind that reads no clock may be a number known now.
    auto literal = [](const expression_t& e) {
        return !anySubexpression(e, [](const expression_t& x) {
            switch (x.getKind()) {
            case CONSTANT: case UNARY_MINUS: case ADD: case SUBTRACT: case MULTIPLY:
                return false;
            case DIVIDE:
                return x.getType().isIntegral();
            default:
                return true;
            }
        });
    };
    return anySubexpression(condition, [&](const expression_t& x) {
        return x.getType().isKind(DOUBLE) && !x.usesClock() && !literal(x);
    });
}

expression_t Compiler::readKnownQueryBounds(const expression_t& formula)
{
    // The type checker has read the numbers the query writes with literals.
    if (!readsMoreThanLiterals(formula)) {
        return formula;
    }
    return readKnownClockBounds(formula, BoundPlace::Query).condition;
}

void Compiler::refuseEndlessClockLimits(const expression_t& query)
{
    if (!query.usesFloatingPoint()) {
        return;
    }
    const expression_t endless = findEndlessClockLimit(query, BoundPlace::Query, KnownNow(*this));
    if (!endless.empty()) {
        throw CompileError("$Out_of_range_clock_constraint", endless.getPosition());
    }
}

expression_t Compiler::expandQuantifiedNumbers(expression_t condition)
{
    if (condition.empty()) {
        return condition;
    }
    DepthGuard guard(depth, condition);
    const node_kind_t kind = condition.getKind();
    if (kind == LOGICAL_AND || kind == LOGICAL_OR || kind == LOGICAL_NOT) {
        for (size_t i = 0; i < condition.getSize(); ++i) {
            condition[i] = expandQuantifiedNumbers(condition[i]);
        }
        return condition;
    }
    if ((kind != FOR_ALL && kind != EXISTS) || !condition[1].usesFloatingPoint()) {
        return condition;
    }
    // The conjunction (disjunction) of the body for each value of the bound name, as the
    // compiler takes the quantifier apart anyway: a number the body computes from the name is
    // then known for each value.
    const binding_t bound = condition[0].getSymbol();
    const auto [lower, upper] = evaluateRange(bound.getType());
    if (upper < lower) {
        return condition;
    }
    const node_kind_t join = kind == FOR_ALL ? LOGICAL_AND : LOGICAL_OR;
    expression_t result;
    for (int64_t v = lower; v <= upper; ++v) {
        const expression_t body =
            expandQuantifiedNumbers(substituteConstant(condition[1], bound, static_cast<int32_t>(v)));
        result = result.empty() ? body
                                : expression_t::createBinary(join, result, body, condition.getPosition(),
                                                             condition.getType());
    }
    return result;
}

Compiler::FineSteps Compiler::needsFineSteps(const expression_t& invariant)
{
    FineSteps fine;
    // Each node with whether it stands where a condition does, as compileStateFormula reads it, and
    // whether it adds up clocks of a bound on a sum of clocks (c + d in c + d <= 6).
    struct Node
    {
        expression_t e;
        bool condition;
        bool clockSum;
    };
    std::vector<Node> work{{invariant, true, false}};
    while (!work.empty()) {
        const Node node = std::move(work.back());
        work.pop_back();
        const expression_t& e = node.e;
        if (e.empty()) {
            continue;
        }
        const node_kind_t kind = e.getKind();
        if (kind == EQUAL && e.getType().isKind(RATE_INVARIANT)) {
            const expression_t rate = e[0].getType().isKind(RATE) ? e[1] : e[0];
            if (rate.getType().isIntegral()) {
                continue;
            }
            const std::optional<double> value = knownNumber(rate, NumberUse::Kind);
            if (!value || *value != std::trunc(*value)) {
                return {true, true};
            }
            continue;
        }
        // What is left of floating-point values once the limits known now are read: a limit
        // that is not whole, a clock read as a number, a value computed while the model runs. A sum
        // of clocks is a number as typed, but runs read its bound as one sum.
        if (e.getType().isKind(DOUBLE) || (kind >= COS && kind <= FLOOR)) {
            fine.asTyped = true;
            if (!node.clockSum) {
                fine.asRead = true;
                return fine;
            }
        }
        const bool sumBound = node.condition && kind >= LESS && kind <= GREATER && boundsClockSum(e);
        const bool passes = node.condition && clock_bounds_detail::passesConditions(kind, BoundPlace::Invariant);
        const size_t from = passes ? clock_bounds_detail::firstConditionChild(e) : e.getSize();
        for (size_t i = 0; i < e.getSize(); ++i) {
            const expression_t& child = e[i];
            // Of a sum of clocks, the sums, differences and negations that read clocks, as
            // collectClockTerms takes them apart: the other terms make the limit.
            bool apart = false;
            if ((sumBound || node.clockSum) && !child.empty()) {
                const node_kind_t childKind = child.getKind();
                apart = (childKind == ADD || childKind == SUBTRACT || childKind == UNARY_MINUS) && child.usesClock();
            }
            work.push_back({child, i >= from, apart});
        }
    }
    return fine;
}

ExpressionRef Compiler::compileCheckedClockBound(const expression_t& bound, const span_t& constraint)
{
    using Step = CheckedClockBound::Step;
    // The tree is walked in post-order with a stack of its own, so that a long sum is no deeper
    // for the compiler than for the machine.
    struct Pending
    {
        expression_t e;
        bool expanded;
    };
    std::vector<Step> steps;
    std::vector<uint32_t> done;
    std::vector<Pending> work{{bound, false}};
    while (!work.empty()) {
        Pending pending = std::move(work.back());
        work.pop_back();
        const Step::Kind kind = checkedStepKind(pending.e);
        Step step;
        step.kind = kind;
        if (kind == Step::Kind::Operand) {
            step.operand = compileValueExpression(pending.e, false);
        } else if (!pending.expanded) {
            const size_t operands = pending.e.getSize();
            work.push_back({pending.e, true});
            for (size_t i = operands; i-- > 0;) {
                work.push_back({pending.e[i], false});
            }
            continue;
        } else {
            step.position = pending.e.getPosition().packed();
            if (kind == Step::Kind::Negate) {
                step.left = done.back();
                done.pop_back();
            } else {
                step.right = done.back();
                done.pop_back();
                step.left = done.back();
                done.pop_back();
            }
        }
        done.push_back(static_cast<uint32_t>(steps.size()));
        steps.push_back(std::move(step));
    }
    return ExpressionRef(new CheckedClockBound(std::move(steps), boundLimit, constraint.packed()));
}

std::optional<interval_t> Compiler::clockBoundRange(const expression_t& bound)
{
    try {
        return analyser->getRange(bound);
    } catch (const UndefinedRangeException&) {
        return std::nullopt;
    }
}

void Compiler::checkDynamicTemplateBounds()
{
    // What a bound names must be declared in the global scope: a parameter, a member or a local
    // of the template, a bound name of a quantifier or a select, and a member of a spawned process
    // are known only at a spawn.
    auto waitsForSpawn = [this](const expression_t& x) {
        switch (x.getKind()) {
        case IDENTIFIER:
            return rootSymbol->find(x.getSymbol()) == nullptr;
        case DYNAMIC_MEMBER:
        case SUM_DYNAMIC:
        case FOREACH_DYNAMIC:
        case FORALL_DYNAMIC:
        case EXISTS_DYNAMIC:
            return true;
        default:
            return false;
        }
    };
    // Refuses, as compileClockBound does, a clock constraint whose integer bound is known now and
    // may not fit.
    auto refuseUnfit = [&](const expression_t& x) {
        const node_kind_t kind = x.getKind();
        if (kind < LESS || kind > GREATER || x.getSize() != 2 || x.getType().isIntegral() ||
            x.getType().isKind(RATE_INVARIANT)) {
            return false;
        }
        ClockTerms terms;
        collectClockTerms(terms, x[0], true);
        collectClockTerms(terms, x[1], false);
        if (!isClockTerm(terms.first) || !isClockTerm(terms.second) || terms.bound.empty() ||
            terms.bound.getType().isKind(DOUBLE) || anySubexpression(terms.bound, waitsForSpawn)) {
            return false;
        }
        // A bound that cannot be bounded is left to the spawn, where it is checked as it is
        // computed.
        const std::optional<interval_t> values = clockBoundRange(terms.bound);
        if (values && !fitsClockLimits(*values)) {
            throw CompileError("$Out_of_range_clock_constraint", x.getPosition());
        }
        return false;
    };
    Symbol* saved = currentSymbol;
    setCurrentSymbol(rootSymbol.get());
    try {
        for (template_t* dynamicTemplate : model->getDynamicTemplates()) {
            for (const location_t& location : dynamicTemplate->locations) {
                anySubexpression(location.invariant, refuseUnfit);
            }
            for (const edge_t& edge : dynamicTemplate->edges) {
                anySubexpression(edge.guard, refuseUnfit);
            }
        }
    } catch (...) {
        setCurrentSymbol(saved);
        throw;
    }
    setCurrentSymbol(saved);
}

ExpressionRef Compiler::compileClockSumBound(const ClockTerms& terms, bool strict, const span_t& position)
{
    auto side = [&](const expression_t& e) {
        ClockSumTerm term;
        if (e.empty()) {
            return term;
        }
        if (e.getKind() == SUM_DYNAMIC) {
            auto [variable, templ] = bindProcessVariable(e, "SUM");
            term.variable = variable;
            term.templateIndex = templ->dynamicIndex;
            term.clock = compileValueExpression(e[2], false);
        } else {
            term.clock = compileValueExpression(e, false);
        }
        return term;
    };
    // Every term as often as it is written: the expression is one sum of clocks, whatever the
    // order of its terms.
    std::vector<ClockSumTerm> added;
    std::vector<ClockSumTerm> subtracted;
    for (const expression_t& e : terms.added) {
        added.push_back(side(e));
    }
    for (const expression_t& e : terms.subtracted) {
        subtracted.push_back(side(e));
    }
    ExpressionRef bound =
        terms.bound.empty() ? ExpressionRef(new DoubleConstant(0.0)) : compileValueExpression(terms.bound, true);
    refuseEndlessLimit(bound, position);
    return ExpressionRef(
        new ClockSumBoundExpr(std::move(added), std::move(subtracted), bound, strict, false, position.packed()));
}

ExpressionRef Compiler::compileRateEquation(const expression_t& comparison)
{
    if (comparison.getType().isKind(COST)) {
        return makeConstantExpression(1);
    }
    expression_t clock;
    expression_t rate;
    if (comparison[0].getType().isKind(RATE)) {
        clock = comparison[0][0];
        rate = comparison[1];
    } else {
        clock = comparison[1][0];
        rate = comparison[0];
    }
    if (currentLocation == nullptr) {
        throw Bug("A clock rate outside of a location invariant");
    }
    const type_t rateType = rate.getType();
    ExpressionRef rateExpression = compileValueExpression(rate, true);
    // A rate known now is that number, however it is written (2.0, a named constant, a fold); one
    // whose computation fails (sqrt(-1.0)) is refused with that failure, as a fold of it is.
    const std::optional<double> known =
        rateType.isIntegral() ? std::nullopt : knownNumber(rate, NumberUse::Kind, true);
    const std::optional<size_t> step = numberStep;
    if (known) {
        // A rate that is no finite number moves no clock to any value a run can read.
        if (!std::isfinite(*known)) {
            throw CompileError("$Out_of_range_clock_rate", rate.getPosition());
        }
        // A rate a spawn's arguments give is that double (a spawn reusing the process sets it). Any
        // other is the double nearest to its exact value, which stands beside it where the double
        // only rounds it.
        const std::optional<base::Rational> exact = step ? std::nullopt : exactNumber(rate);
        const double nearest = exact ? exact->toDouble() : *known;
        const double value = std::isfinite(nearest) ? nearest : *known;
        rateExpression = exact ? new DoubleConstant(value, *exact) : new DoubleConstant(value);
        if (static_cast<const DoubleConstant*>(rateExpression.get())->getExact() != nullptr) {
            system->inexactRates = true;
            system->inexactNumbers = true;
        }
    }
    const bool notConstant = !known && !rateType.isIntegral() && !rateType.isKind(CONSTANT);
    ExpressionRef clockExpression = compileValueExpression(clock, false);
    currentLocation->addClockRate(clockExpression, rateExpression, notConstant, rate.getPosition().packed());
    if (known && step) {
        // A spawn that reuses the process gives the rate its own arguments give.
        SpawnStep& noted = noting->steps[*step];
        noted.location = currentLocation;
        noted.rateIndex = currentLocation->getClockRates().size() - 1;
    }
    system->hasClockRates = true;
    std::set<binding_t> reads;
    rate.collectReadSymbols(reads, true);
    for (const binding_t& symbol : reads) {
        // The empty symbol stands for a random draw; a function's body is not looked into.
        if (symbol.empty() || symbol.getType().isKind(FUNCTION)) {
            system->clockRatesMayDraw = true;
        }
        if (!known && (symbol.empty() || !symbol.getType().isKind(CONSTANT))) {
            system->clockRatesReadState = true;
        }
    }
    if (dynamic_cast<const Constant*>(clockExpression.get()) == nullptr) {
        system->clockRatesReadState = true;  // which clock it is depends on the state
    }
    if (notConstant) {
        system->floatingPointInvariants = true;
    }
    return makeConstantExpression(1);
}
