// Locations, edges and the instantiation of processes.

#include "compiler/compiler.h"
#include "compiler/depth_guard.h"
#include "compiler/rewriting.h"
#include "language/nesting.h"
#include "runtime/exceptions.h"
#include "runtime/system.h"

using namespace ZOLT;

namespace {

std::vector<int32_t> valuesOf(const edge_t& edge)
{
    return std::vector<int32_t>(edge.markers.begin(), edge.markers.end());
}

// An expression of a template edge with the edge's select variables replaced by the values chosen
// for them: what the edge compiled for those values reads.
expression_t withSelectValues(expression_t expression, const scope_t& select, const std::vector<int32_t>& values)
{
    for (size_t j = 0; j < values.size(); ++j) {
        expression = substituteConstant(expression, select[j], values[j]);
    }
    return expression;
}

// The update of an edge through a branch point: the update of the edge to the branch point, then
// the branch's.
expression_t updateThroughBranch(const expression_t& first, const expression_t& branch)
{
    if (branch.empty()) {
        return first;
    }
    return first.empty() ? branch : expression_t::createBinary(COMMA, first, branch);
}

// Writes the texts of the edges compiled from one template edge, or from one template edge and one
// branch of the branch point it leads to: the template's expressions with an edge's select values
// put in, as the edge was compiled from them. All these edges share one writing, so that none keeps
// expressions of its own for texts that most runs never print, and a spawn prints none of them.
class TemplateEdgeWriting final : public Edge::Writing
{
public:
    explicit TemplateEdgeWriting(const edge_t& first) : first(first) {}
    TemplateEdgeWriting(const edge_t& first, const edge_t& branch)
        : first(first), branch(branch), throughBranch(true)
    {}

    Edge::Texts write(const Edge& edge) const override
    {
        // The select records as instantiateProcess adds them: the branch's in front of the first
        // edge's.
        auto record = edge.getSelectRecords().begin();
        const std::vector<int32_t>* branchValues = nullptr;
        if (throughBranch) {
            branchValues = &record->values;
            ++record;
        }
        const std::vector<int32_t>& values = record->values;
        const expression_t sync = withSelectValues(first.sync, first.select, values);
        expression_t update = withSelectValues(first.update, first.select, values);
        expression_t probability;
        if (throughBranch) {
            update = updateThroughBranch(update, withSelectValues(branch.update, branch.select, *branchValues));
            probability = withSelectValues(branch.probability, branch.select, *branchValues);
        } else {
            probability = withSelectValues(first.probability, first.select, values);
        }
        return Edge::Texts{withSelectValues(first.guard, first.select, values).toString(true),
                           sync.empty() ? "tau" : sync.toString(true), update.toString(true),
                           probability.toString(true)};
    }

private:
    // What the texts are written from: the select variables of a template edge and the
    // expressions they are put in.
    struct Written
    {
        Written() = default;
        explicit Written(const edge_t& edge)
            : select(edge.select), guard(edge.guard), sync(edge.sync), update(edge.update),
              probability(edge.probability)
        {}
        scope_t select;
        expression_t guard;
        expression_t sync;
        expression_t update;
        expression_t probability;
    };

    Written first;
    Written branch;
    bool throughBranch = false;
};

} // namespace

// ---------------------------------------------------------------- locations

void Compiler::declareLocation(Symbol* node, bool dynamic, Process* process)
{
    Process* owner = process;
    int32_t number;
    if (dynamic) {
        number = process->getNumber();
    } else {
        const auto& processes = system->getProcesses();
        if (processes.empty()) {
            throw Bug("A location outside of a process");
        }
        owner = processes.back().get();
        number = static_cast<int32_t>(processes.size()) - 1;
    }
    auto* record = static_cast<location_t*>(node->data);
    if (record == nullptr) {
        throw Bug("A location without its record");
    }
    const bool urgent = node->type.isKind(URGENT);
    const bool committed = node->type.isKind(COMMITTED);
    Location* location =
        system->getLocationTable().add(number, record->number, node->name, committed, urgent, dynamic);
    system->hasCommittedLocations = system->hasCommittedLocations || committed;
    currentLocation = location;

    // The invariant as runs read it: limits known now are numbers. Symbolic checks refuse the
    // bounds whose limits came from names, as they refuse a floating-point limit.
    const KnownBounds known = readKnownClockBounds(
        record->invariant.empty() ? expression_t::createConstant(1) : record->invariant, BoundPlace::Invariant);
    const expression_t& invariant = known.condition;
    zoneRefusedBounds.clear();
    for (const BoundReading::Named& named : known.named) {
        zoneRefusedBounds.emplace(named.comparison.getPosition().packed(), named.term);
    }
    location->setInvariant(compileStateFormula(invariant, ExpressionRef()));
    location->setWritten(record->invariant, record->exponentialRate);
    const FineSteps fine = needsFineSteps(invariant);
    system->floatingPointInvariants = system->floatingPointInvariants || fine.asTyped;
    system->fineStepInvariants = system->fineStepInvariants || fine.asRead;
    if (!record->exponentialRate.empty()) {
        location->setExponentialRate(compileValueExpression(record->exponentialRate, true));
    }
    location->setCostRate(record->costRate.empty() ? makeConstantExpression(0)
                                                   : compileValueExpression(record->costRate, false));
    Variable* variable = system->addLocationVariable(number, location, dynamic);
    owner->setLocation(static_cast<size_t>(record->number), location);

    if (compilerSwitches().compileOnly) {
        const uint32_t mark = program->mark();
        compileStateFormula(invariant, ExpressionRef());
        compilerDumpBuffers().locations << variable->getIndex() << ":" << number << ":" << mark << "\n";
    }
    finishOwnLimits();
    zoneRefusedBounds.clear();
    currentLocation = nullptr;
}

// ---------------------------------------------------------------- edges

bool Compiler::callReadsClock(const expression_t& expression)
{
    return anySubexpression(expression, [this](const expression_t& x) {
        if (x.getKind() != FUNCTION_CALL) {
            return false;
        }
        IndexSet reads;
        analyser->collectReads(x, reads);
        return !system->collectClocks(reads).empty();
    });
}

base::RefPtr<Edge> Compiler::compileEdge(Process* process, const edge_t& record)
{
    base::RefPtr<Edge> edge(new Edge());
    if (record.sourceLocation == nullptr || record.targetLocation == nullptr) {
        throw Bug("An edge between branch points");
    }
    edge->source = process->getLocation(static_cast<size_t>(record.sourceLocation->number));
    edge->target = process->getLocation(static_cast<size_t>(record.targetLocation->number));
    edge->controllable = record.controllable != 0;

    edge->setProbability(compileValueExpression(record.probability, false));

    // The guard as runs read it: limits known now are numbers, so that `x > L` with
    // `const double L = 3.0` is the clock constraint `x > 3`. Symbolic checks refuse a model
    // with such a guard, as they refuse one with a floating-point guard.
    const KnownBounds known = readKnownClockBounds(record.guard, BoundPlace::Guard);
    const expression_t& guard = known.condition;
    if (!known.named.empty()) {
        system->floatingPointClocks = true;
    }
    uint32_t guardMark;
    // Byte code decides a bound on a sum of clocks on the clock values of the moment: the discrete
    // guard leaves such bounds to the clock guard. Their terms are numbers to the type checker (a
    // sum of clocks), which makes no guard on numbers of them.
    const expression_t data = withoutClockSums(guard);
    const bool floatingPoint = data.usesFloatingPoint();
    // Symbolic checks refuse a model with a floating-point guard, a bound on a sum of clocks of
    // the model included, since no zone holds one (they never meet a sum over spawned processes).
    if (floatingPoint || (data != guard && withoutClockSums(guard, true).usesFloatingPoint())) {
        system->floatingPointClocks = true;
    }
    if (floatingPoint || callReadsClock(guard)) {
        // A guard that computes with numbers, or reads clock values as numbers through a function
        // (bool late() { return y > 2.5; }): no clock constraint of the zone, it is decided on the
        // clock values of the moment. Symbolic checks of a model with floating-point guards are
        // refused; one that reads a clock as a number meets that where it reads it, as before.
        guardMark = program->mark();
        // A bound on a sum of clocks stays a bound on clocks, read by the rule of every clock
        // bound, beside the numbers: the discrete guard leaves it to the clock guard, as without
        // numbers.
        ExpressionRef expression = compileValueExpression(data, false);
        // Clocks read as numbers, in the guard or through the functions it calls.
        if (data.usesClock() || !system->collectClocks(expression->reads).empty()) {
            expression->clockDependent = true;
        }
        if (data != guard) {
            edge->setGuard(expression, compileStateFormula(extractClockGuard(guard), ExpressionRef()));
            edge->setClockGuardApart();
        } else {
            edge->setGuard(expression, expression);
        }
        edge->source->floatingPointGuard = true;
        system->hasFloatingPointGuards = true;
    } else {
        expression_t clockPart = extractClockGuard(guard);
        if (clockPart.empty()) {
            clockPart = expression_t::createConstant(1);
        }
        guardMark = program->mark();
        ExpressionRef discrete = compileValueExpression(data, false);
        ExpressionRef clocks = compileStateFormula(clockPart, ExpressionRef());
        edge->setGuard(discrete, clocks);
        if (data != guard) {
            edge->setClockGuardApart();
        }
        if (!guard.empty() && isClockComparisonsOnly(guard)) {
            edge->setDataGuardAlways();
        }
    }
    finishOwnLimits();

    const uint32_t updateMark = program->mark();
    edge->setUpdate(makeProgramExpression(record.update));

    uint32_t syncMark;
    const expression_t& sync = record.sync;
    if (sync.empty()) {
        syncMark = program->mark();
        edge->setSync(compileValueExpression(expression_t::createConstant(0), false), std::set<int32_t>());
    } else {
        ExpressionAnalyser::CellSet cells;
        analyser->collectPossibleIndex(sync[0], cells);
        IndexSet indices;
        for (const ExpressionAnalyser::Cell& cell : cells) {
            indices.insert(boost::get<1>(cell));
        }
        IndexSet numbers;
        collectVariableValues(indices, numbers);
        std::set<int32_t> channels;
        const int32_t direction = sync.getSync();
        if (direction == 0 || direction == 1 || direction == 2) {
            for (uint32_t number : numbers) {
                const int32_t channel = static_cast<int32_t>(number);
                channels.insert(direction == 0 ? -channel : channel);
            }
        }
        syncMark = program->mark();
        edge->setSync(compileValueExpression(sync, false), channels);
    }

    if (compilerSwitches().compileOnly) {
        Symbol* source = currentSymbol->find(record.sourceLocation->symbol);
        Symbol* target = currentSymbol->find(record.targetLocation->symbol);
        compilerDumpBuffers().edges << system->getProcesses().size() - 1 << ":"
                                    << (source != nullptr ? source->getOffset() : 0) << ":"
                                    << (target != nullptr ? target->getOffset() : 0) << ":" << guardMark << ":"
                                    << syncMark << ":" << updateMark << "\n";
    }
    return edge;
}

base::RefPtr<Edge> Compiler::compileBranchEdge(Process* process, const edge_t& first, const edge_t& branch)
{
    edge_t copy = first;
    copy.targetLocation = branch.targetLocation;
    copy.targetBranchpoint = nullptr;
    copy.probability = branch.probability;
    copy.update = updateThroughBranch(first.update, branch.update);
    return compileEdge(process, copy);
}

// ---------------------------------------------------------------- select

std::vector<edge_t> Compiler::expandSelect(const edge_t& edge)
{
    const size_t k = edge.select.empty() ? 0 : edge.select.getSize();
    if (k == 0) {
        return {edge};
    }
    std::vector<int32_t> lower;
    std::vector<int32_t> upper;
    for (size_t j = 0; j < k; ++j) {
        auto [l, u] = evaluateRange(edge.select[j].getType());
        lower.push_back(l);
        upper.push_back(u);
    }
    std::vector<edge_t> result;
    for (size_t j = 0; j < k; ++j) {
        if (upper[j] < lower[j]) {
            // An empty range leaves nothing to choose: no edge.
            return result;
        }
    }
    std::vector<int32_t> current = lower;
    for (;;) {
        edge_t copy = edge;
        copy.markers.insert(copy.markers.end(), current.begin(), current.end());
        copy.guard = withSelectValues(edge.guard, edge.select, current);
        copy.update = withSelectValues(edge.update, edge.select, current);
        copy.sync = withSelectValues(edge.sync, edge.select, current);
        copy.probability = withSelectValues(edge.probability, edge.select, current);
        result.push_back(std::move(copy));
        size_t j = 0;
        for (; j < k; ++j) {
            if (current[j] < upper[j]) {
                ++current[j];
                break;
            }
            current[j] = lower[j];
        }
        if (j == k) {
            return result;
        }
    }
}

// ---------------------------------------------------------------- processes

base::RefPtr<Process> Compiler::instantiateProcess(std::string& name, Symbol* node, std::vector<int32_t>& arguments,
                                                   bool dynamic)
{
    auto* instance = static_cast<instance_t*>(node->data);
    if (instance == nullptr || instance->definingTemplate == nullptr) {
        throw Bug("A process without its template");
    }
    template_t& templ = *instance->definingTemplate;
    node->setOffset(static_cast<uint32_t>(system->getVariables().size()));

    if (!dynamic && arguments.size() < instance->freeCount) {
        if (node->upper < node->lower) {
            throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", node->type.getPosition());
        }
        Symbol* saved = currentSymbol;
        scalarsetInfo.beginRange(instance->parameters[arguments.size()].getType());
        for (int64_t v = node->lower; v <= node->upper; ++v) {
            arguments.push_back(static_cast<int32_t>(v));
            scalarsetInfo.pushIndex(static_cast<uint64_t>(v));
            std::string copy = name;
            instantiateProcess(copy, node->firstChild.get(), arguments, false);
            scalarsetInfo.popIndex();
            arguments.pop_back();
        }
        scalarsetInfo.endRange();
        currentDynamicProcess = nullptr;
        setCurrentSymbol(saved);
        node->size = static_cast<uint32_t>(system->getVariables().size()) - node->getOffset();
        return nullptr;
    }

    setCurrentSymbol(node);
    const std::string plainName = name;
    name = instanceName(name, arguments);
    base::RefPtr<Process> process(new Process(templ.locations.size(), name));
    process->templateName = templ.symbol.getName();
    if (dynamic) {
        process->dynamicTemplateIndex = templ.dynamicIndex;
        currentDynamicProcess = process.get();
    }
    system->addProcess(process, dynamic);
    process->priority = dynamic ? -1 : model->getProcPriority(plainName);

    for (size_t i = 0; i < arguments.size() && i < instance->parameters.getSize(); ++i) {
        if (Symbol* parameter = node->find(instance->parameters[i])) {
            parameter->value = expression_t::createConstant(arguments[i]);
        }
    }

    std::vector<std::pair<std::string, std::string>> bindings;
    for (Symbol* child = node->firstChild.get(); child != nullptr; child = child->next.get()) {
        computeSize(child);
        if (child->isParameter) {
            bindings.emplace_back(child->name, child->value.toString(false));
        }
        if (dynamic && !child->isParameter && !child->type.isKind(FUNCTION) && !child->type.isKind(LOCATION)) {
            // The initial values and ranges of a member of a spawned process are one step, which
            // a spawn with other arguments computes again.
            const uint64_t reads = spawnConstantReads();
            {
                Nesting nested(stepDepth);
                computeInitialValues(child, dynamic);
                initialValueFromArguments = spawnConstantReads() != reads;
                declareVariable(process.get(), name + ".", child, dynamic);
                initialValueFromArguments = false;
            }
            if (stepDepth == 0) {
                noteSpawnStep(reads, SpawnStep{SpawnStep::Kind::Member, node, {}, 0, child, child->getOffset()});
            }
            continue;
        }
        computeInitialValues(child, dynamic);
        declareVariable(process.get(), name + ".", child, dynamic);
        if (dynamic && child->isParameter) {
            // The rest of the process reads the parameter through its cell, and its range is
            // the declared one: nothing is compiled for this one value that a spawn of the
            // process with another value would not get alike.
            child->value = expression_t();
        }
    }
    process->instanceDeclarations = bindings;

    Process::EdgeList edges;
    for (const edge_t& edge : templ.edges) {
        const std::vector<edge_t> expanded = expandSelect(edge);
        if (edge.sourceBranchpoint != nullptr) {
            continue;
        }
        if (edge.targetLocation != nullptr) {
            const base::RefPtr<Edge::Writing> writing(new TemplateEdgeWriting(edge));
            for (const edge_t& x : expanded) {
                base::RefPtr<Edge> compiled = compileEdge(process.get(), x);
                compiled->addSelectRecord(x.number, valuesOf(x));
                compiled->setWriting(writing);
                compiled->branchGroup = 0;
                edges.push_back(compiled);
            }
            continue;
        }
        for (const edge_t& branch : templ.edges) {
            if (branch.sourceBranchpoint != edge.targetBranchpoint) {
                continue;
            }
            const std::vector<edge_t> branches = expandSelect(branch);
            const base::RefPtr<Edge::Writing> writing(new TemplateEdgeWriting(edge, branch));
            for (const edge_t& x : expanded) {
                for (const edge_t& y : branches) {
                    base::RefPtr<Edge> compiled = compileBranchEdge(process.get(), x, y);
                    compiled->addSelectRecord(x.number, valuesOf(x));
                    compiled->addSelectRecord(y.number, valuesOf(y));
                    compiled->setWriting(writing);
                    compiled->branchGroup = edge.number + 1;
                    edges.push_back(compiled);
                }
            }
        }
    }
    process->setEdges(edges);

    if (!templ.initialLocation.empty()) {
        if (auto* initial = static_cast<location_t*>(templ.initialLocation.getData())) {
            process->initialLocation = process->getLocation(static_cast<size_t>(initial->number));
        }
        if (compilerSwitches().compileOnly && !dynamic) {
            Symbol* initial = currentSymbol->find(templ.initialLocation);
            compilerDumpBuffers().initialLocations.push_back(
                initial != nullptr ? static_cast<int32_t>(initial->getOffset()) : -1);
        }
    }

    setCurrentSymbol(node->parent);
    scalarsetInfo.addProcess(static_cast<int32_t>(system->getProcesses().size()) - 1);
    currentDynamicProcess = nullptr;
    node->size = static_cast<uint32_t>(system->getVariables().size()) - node->getOffset();
    return process;
}
