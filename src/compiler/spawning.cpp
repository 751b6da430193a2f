// Processes of dynamic templates, started while a simulation runs. A process is compiled when
// its template has no ended process of the layout the spawn's arguments give; one that has ended
// waits in its template's pool and is reused by a later spawn of its layout, with what its
// compilation computed from the arguments computed again and its cells set up again.

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/depth_guard.h"
#include "runtime/channels.h"
#include "runtime/clock_expression.h"
#include "runtime/concrete_state.h"
#include "runtime/exceptions.h"
#include "runtime/location.h"
#include "runtime/system.h"

using namespace ZOLT;

namespace {

// Restores the compiler's dynamic-instantiation state however the instantiation ends.
class DynamicInstantiation
{
public:
    DynamicInstantiation(bool& flag, Process*& current) : flag(flag), current(current) { flag = true; }
    DynamicInstantiation(const DynamicInstantiation&) = delete;
    DynamicInstantiation& operator=(const DynamicInstantiation&) = delete;
    ~DynamicInstantiation()
    {
        current = nullptr;
        flag = false;
    }

private:
    bool& flag;
    Process*& current;
};

// Sets a flag for as long as it lives.
class KeepingCode
{
public:
    explicit KeepingCode(bool& flag) : flag(flag) { flag = true; }
    KeepingCode(const KeepingCode&) = delete;
    KeepingCode& operator=(const KeepingCode&) = delete;
    ~KeepingCode() { flag = false; }

private:
    bool& flag;
};

} // namespace

void Compiler::spawnProcess(int32_t templateNumber, const std::vector<int32_t>& arguments, PublicState* seen)
{
    ConcreteState* state = seen != nullptr ? seen->getConcreteState() : nullptr;
    if (state == nullptr) {
        throw Bug("Spawning needs a concrete state");
    }
    System* owner = state->getSystem();
    if (owner != system.get()) {
        throw Bug("Spawning in a state of another system");
    }
    if (templateNumber < 0 || static_cast<size_t>(templateNumber) >= owner->dynamicTemplates.size()) {
        throw Bug("No dynamic template " + std::to_string(templateNumber));
    }
    template_t& dynamicTemplate = *owner->dynamicTemplates[static_cast<size_t>(templateNumber)];
    const auto index = static_cast<size_t>(dynamicTemplate.dynamicIndex);
    if (state->spawnTable == nullptr || index >= state->spawnTable->size()) {
        throw Bug("Spawning without the run's table of spawned processes");
    }
    SpawnRecord& record = (*state->spawnTable)[index];
    // Checked before a process is made or a pooled one reset: the reuse of a pooled process would
    // otherwise store the value unchecked, and a new process would be left half made.
    checkSpawnArguments(dynamicTemplate, arguments);

    // The live processes are the first liveCount entries of the pool, the ended ones follow.
    const size_t slot = static_cast<size_t>(record.liveCount);
    size_t found = record.processes.size();
    if (Process* reused = reusableProcess(record, dynamicTemplate.dynamicIndex, arguments)) {
        found = static_cast<size_t>(reused->poolSlot);
        if (found < slot || found >= record.processes.size() || record.processes[found].get() != reused) {
            throw Bug("An ended process out of its place in the pool");
        }
    } else {
        base::RefPtr<Process> made = instantiateDynamicProcess(dynamicTemplate, arguments);
        fileLayout(*made, spawnedProcesses.at(made.get()));
        record.processes.push_back(made);
    }
    if (found != slot) {
        std::swap(record.processes[found], record.processes[slot]);
        record.processes[found]->poolSlot = static_cast<int32_t>(found);
    }
    const base::RefPtr<Process> process = record.processes[slot];
    process->poolSlot = static_cast<int32_t>(slot);
    process->setArguments(arguments);
    owner->stampSpawn(static_cast<size_t>(process->getNumber()) - owner->getProcessCount());
    layoutTrees[static_cast<size_t>(dynamicTemplate.dynamicIndex)].holders[arguments] = process.get();
    try {
        compileMissingDynamicEvaluations();
        state->coverLayout();
    } catch (...) {
        // The process stays among the ended ones, for a later spawn to take.
        record.addEnded(process.get());
        throw;
    }
    record.liveNumbers.push_back(process->getNumber());
    ++record.liveCount;

    // The cells of the process, as a new process starts. A spawn among the updates of a
    // transition whose integer writes are kept aside until its end (-M) sets them in the state,
    // where the transition's reads see them, and in what the transition writes back at its end,
    // which would otherwise restore the cells of the ended process that this one reuses.
    auto start = [&](Variable& variable, int32_t value) {
        variable.assign(state, value);
        if (seen != state) {
            variable.assign(seen, value);
        }
    };
    for (const base::RefPtr<Variable>& variable : process->integerVariables) {
        start(*variable, variable->getInitialValue());
    }
    const size_t bound = std::min(process->parameters.size(), arguments.size());
    for (size_t i = 0; i < bound; ++i) {
        start(*process->parameters[i], arguments[i]);
    }
    for (const base::RefPtr<Variable>& variable : process->clocks) {
        if (auto* clock = dynamic_cast<ClockVariable*>(variable.get())) {
            clock->assignDouble(state, clock->getInitialDouble());
        }
    }
    for (const base::RefPtr<Variable>& variable : process->fpVariables) {
        if (auto* value = dynamic_cast<FPVariable*>(variable.get())) {
            value->assignDouble(state, value->getInitialDouble());
        } else if (auto* meta = dynamic_cast<SystemMetaFPVariable*>(variable.get())) {
            meta->assignDouble(state, meta->getInitialDouble());
        }
    }
    state->setLocation(static_cast<uint32_t>(process->getNumber()), process->initialLocation);
}

void Compiler::fileLayout(Process& process, const SpawnedProcess& spawned)
{
    const auto t = static_cast<size_t>(process.dynamicTemplateIndex);
    if (t >= layoutTrees.size()) {
        layoutTrees.resize(t + 1);
    }
    LayoutTree& tree = layoutTrees[t];
    process.layoutPath.assign(1, 0);
    int32_t node = 0;
    for (const int32_t value : spawned.layout) {
        auto [child, added] = tree.nodes[static_cast<size_t>(node)].children.emplace(value, 0);
        if (added) {
            child->second = static_cast<int32_t>(tree.nodes.size());
            tree.nodes.emplace_back();
        }
        node = child->second;
        process.layoutPath.push_back(node);
    }
    int32_t& layout = tree.nodes[static_cast<size_t>(node)].layout;
    if (layout < 0) {
        layout = tree.layouts++;
    }
    process.layoutNumber = layout;
}

Process* Compiler::reusableProcess(SpawnRecord& record, int32_t templateIndex, const std::vector<int32_t>& arguments)
{
    if (templateIndex < 0 || static_cast<size_t>(templateIndex) >= layoutTrees.size()) {
        return nullptr;
    }
    const LayoutTree& tree = layoutTrees[static_cast<size_t>(templateIndex)];
    auto compiled = [&](Process* process) -> SpawnedProcess& {
        auto spawned = spawnedProcesses.find(process);
        if (spawned == spawnedProcesses.end()) {
            throw Bug("A spawned process without its compilation record");
        }
        return spawned->second;
    };
    auto holds = [&](Process* process) {
        return compiled(process).current && process->getArguments() == arguments;
    };
    // A process that holds the arguments shows their layout: its lowest-numbered ended process
    // is the one, if it has any.
    const auto holder = tree.holders.find(arguments);
    if (holder != tree.holders.end() && holds(holder->second)) {
        Process* lowest = record.takeEnded(holder->second->layoutNumber);
        if (lowest == nullptr || holds(lowest) || recompute(*lowest, compiled(lowest), arguments).alike) {
            return lowest;
        }
        // Processes of one layout compute alike; should this one not, a new compilation is the
        // sound answer.
        record.addEnded(lowest);
        return nullptr;
    }
    // Else going down the tree from the root: every layout below `node` agrees with the arguments
    // on its first `depth` values. A process below it is the lowest-numbered of its layout.
    int32_t node = 0;
    size_t depth = 0;
    for (;;) {
        Process* candidate = record.endedBelow(node);
        if (candidate == nullptr) {
            return nullptr;
        }
        if (holds(candidate)) {
            return record.takeEnded(candidate->layoutNumber);
        }
        const Recomputed outcome = recompute(*candidate, compiled(candidate), arguments);
        if (outcome.alike) {
            return record.takeEnded(candidate->layoutNumber);
        }
        // A step that fails fails alike for a new compilation, which reports it.
        if (outcome.differsAt < 0) {
            return nullptr;
        }
        // A value before `depth` cannot differ for a process below the node; should it, a new
        // compilation is the sound answer.
        const auto at = static_cast<size_t>(outcome.differsAt);
        if (at < depth || at >= candidate->layoutPath.size()) {
            return nullptr;
        }
        const auto& children = tree.nodes[static_cast<size_t>(candidate->layoutPath[at])].children;
        const auto child = children.find(outcome.value);
        if (child == children.end()) {
            return nullptr;
        }
        node = child->second;
        depth = at + 1;
    }
}

Compiler::Recomputed Compiler::recompute(Process& process, SpawnedProcess& spawned,
                                         const std::vector<int32_t>& arguments)
{
    spawned.current = false;
    const auto t = static_cast<size_t>(process.dynamicTemplateIndex);
    if (t < layoutTrees.size()) {
        auto& holders = layoutTrees[t].holders;
        const auto held = holders.find(process.getArguments());
        if (held != holders.end() && held->second == &process) {
            holders.erase(held);
        }
    }
    for (size_t i = 0; i < process.parameters.size() && i < arguments.size(); ++i) {
        if (auto* constant = dynamic_cast<SpawnConstant*>(process.parameters[i].get())) {
            constant->assign(nullptr, arguments[i]);
        }
    }
    Symbol* saved = currentSymbol;
    DynamicInstantiation guard(dynamicInstantiation, currentDynamicProcess);
    // The steps compute the same things at every reuse of the process: their code is kept.
    KeepingCode keeping(keepingCode);
    Recomputed outcome;
    bool alike = true;
    int64_t layoutValues = 0;
    try {
        for (SpawnStep& step : spawned.steps) {
            setCurrentSymbol(step.scope);
            switch (step.kind) {
            case SpawnStep::Kind::Layout: {
                const int32_t value = evaluateConstant(step.expression);
                alike = value == step.value;
                if (!alike) {
                    outcome.differsAt = layoutValues;
                    outcome.value = value;
                }
                ++layoutValues;
                break;
            }
            case SpawnStep::Kind::Member: {
                redeclareMember(step.node, step.variable);
                break;
            }
            case SpawnStep::Kind::LocalRange: {
                const auto [lower, upper] = localRange(step.node);
                system->getVariable(step.variable)->setDeclared(lower, lower, upper);
                break;
            }
            case SpawnStep::Kind::Number: {
                // Folded into the code as the two halves of its bits, compared half by half.
                const double value = evaluateNumber(step.expression, &keptNumberCode);
                uint64_t now = 0;
                uint64_t then = 0;
                std::memcpy(&now, &value, sizeof now);
                std::memcpy(&then, &step.number, sizeof then);
                for (const int shift : {32, 0}) {
                    const auto half = static_cast<int32_t>(static_cast<uint32_t>(now >> shift));
                    if (alike && half != static_cast<int32_t>(static_cast<uint32_t>(then >> shift))) {
                        alike = false;
                        outcome.differsAt = layoutValues;
                        outcome.value = half;
                    }
                    ++layoutValues;
                }
                break;
            }
            case SpawnStep::Kind::NumberKind: {
                // The code reads the value or is given it here: only its kind must be alike.
                const double value = evaluateNumber(step.expression, &keptNumberCode);
                const int32_t kind = numberKind(value);
                alike = kind == step.value;
                if (!alike) {
                    outcome.differsAt = layoutValues;
                    outcome.value = kind;
                } else if (step.location != nullptr) {
                    step.location->setKnownClockRate(step.rateIndex, value);
                } else if (step.numberCell != nullptr) {
                    step.numberCell->setValue(value);
                }
                ++layoutValues;
                break;
            }
            case SpawnStep::Kind::Limit: {
                // What the reading writes for these arguments: a whole limit, which the cell takes,
                // or nothing, where the code reads the process's names themselves.
                std::optional<int32_t> limit;
                const int32_t kind = readOwnLimit(step, limit);
                alike = kind == step.value;
                if (!alike) {
                    outcome.differsAt = layoutValues;
                    outcome.value = kind;
                } else if (step.cell != nullptr) {
                    step.cell->assign(nullptr, step.negated ? -*limit : *limit);
                } else if (step.wholeCell != nullptr) {
                    step.wholeCell->setValue(step.negated ? -*limit : *limit);
                }
                ++layoutValues;
                break;
            }
            case SpawnStep::Kind::WholeLimit: {
                // The limit these arguments give, computed as the constraint would compute it.
                const std::optional<int32_t> limit = wholeLimitOf(*step.wholeCell->getCode());
                alike = (limit ? 1 : 0) == step.value;
                if (!alike) {
                    outcome.differsAt = layoutValues;
                    outcome.value = limit ? 1 : 0;
                } else if (limit) {
                    step.wholeCell->setValue(*limit);
                }
                ++layoutValues;
                break;
            }
            }
            if (!alike) {
                break;
            }
        }
    } catch (const CompileError&) {
        // A new compilation meets the same error, which the spawn then reports.
        alike = false;
        outcome.differsAt = -1;
    } catch (const CannotEvaluateExpression&) {
        alike = false;
        outcome.differsAt = -1;
    }
    setCurrentSymbol(saved);
    spawned.current = alike;
    outcome.alike = alike;
    return outcome;
}

void Compiler::checkDynamicTemplateInitialisers()
{
    for (template_t* dynamicTemplate : model->getDynamicTemplates()) {
        for (const variable_t& member : dynamicTemplate->declarations.variables) {
            checkKnownListCounts(member.initialiser);
        }
        for (const function_t& function : dynamicTemplate->declarations.functions) {
            for (const variable_t& local : function.localVariables) {
                checkKnownListCounts(local.initialiser);
            }
        }
    }
}

void Compiler::checkKnownListCounts(const expression_t& e)
{
    if (e.empty() || e.getKind() != LIST) {
        return;
    }
    DepthGuard guard(depth, e);
    if (e.getType().isKind(ARRAY)) {
        // Bounds that name only what the global scope declares are known before any process.
        const auto [lower, upper] = e.getType().getIndexType().getRangeBounds();
        if (!readsOwnNames(lower) && !readsOwnNames(upper)) {
            checkListCount(e);
        }
    }
    for (size_t i = 0; i < e.getSize(); ++i) {
        checkKnownListCounts(e[i]);
    }
}

void Compiler::checkSpawnArguments(const template_t& dynamicTemplate, const std::vector<int32_t>& arguments)
{
    const scope_t& parameters = dynamicTemplate.parameters;
    const size_t count = parameters.empty() ? 0 : parameters.getSize();
    auto known = spawnParameterRanges.find(&dynamicTemplate);
    if (known == spawnParameterRanges.end()) {
        // The bounds are constants of the model, evaluated once from the root scope.
        std::vector<std::pair<int32_t, int32_t>> ranges;
        for (size_t i = 0; i < count; ++i) {
            const type_t type = parameters[i].getType();
            if (type.isKind(RANGE) && !type.getRangeBounds().first.empty()) {
                ranges.push_back(evaluateRange(type));
            } else {
                ranges.emplace_back(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
            }
        }
        known = spawnParameterRanges.emplace(&dynamicTemplate, std::move(ranges)).first;
    }
    const std::vector<std::pair<int32_t, int32_t>>& ranges = known->second;
    for (size_t i = 0; i < ranges.size() && i < arguments.size(); ++i) {
        if (arguments[i] < ranges[i].first || arguments[i] > ranges[i].second) {
            throw CompileError("$Initial_value_out_of_range", parameters[i].getType().getPosition());
        }
    }
}

base::RefPtr<Process> Compiler::instantiateDynamicProcess(template_t& dynamicTemplate,
                                                          const std::vector<int32_t>& arguments)
{
    DynamicInstantiation guard(dynamicInstantiation, currentDynamicProcess);
    Symbol* root = rootSymbol.get();
    // A process whose compilation fails (an initial value out of its range, say) is taken out
    // again with everything made for it, so that no half-made process is ever spawned and a
    // later spawn of the template compiles afresh.
    const Checkpoint mark = checkpoint();
    Symbol* node = root->declareTemplate(dynamicTemplate);
    setCurrentSymbol(node);
    SpawnedProcess compiled;
    compiled.node = node;
    noting = &compiled;
    base::RefPtr<Process> process;
    try {
        std::string name = dynamicTemplate.symbol.getName();
        std::vector<int32_t> values = arguments;
        process = instantiateProcess(name, node, values, true);
        if (!process) {
            throw Bug("A dynamic template without its process");
        }
        SpawnedProcess& entry = spawnedProcesses[process.get()];
        entry = std::move(compiled);
        noting = &entry;
        compileDynamicEvaluations(*process, dynamicTemplate);
        process->propagateLocationBounds(system.get(), system->hasClockCopies, true);
    } catch (...) {
        noting = nullptr;
        initialValueFromArguments = false;
        process.release();
        rollBack(mark);
        throw;
    }
    noting = nullptr;
    setCurrentSymbol(node->parent != nullptr ? node->parent : root);
    process->setArguments(arguments);
    // The variables named after the process are named after its latest arguments.
    const std::string prefix = process->getName() + ".";
    for (uint64_t i = mark.variables; i < system->nextVariableIndex(); ++i) {
        Variable* variable = system->getVariable(i);
        if (variable->getName().starts_with(prefix)) {
            variable->setOwner(process.get(), prefix.size() - 1);
        }
    }
    return process;
}

Compiler::Checkpoint Compiler::checkpoint() const
{
    Checkpoint mark;
    mark.layout = system->markLayout();
    mark.variables = system->nextVariableIndex();
    mark.code = program->size();
    mark.spawned = system->getDynamicProcesses().size();
    mark.rootLastChild = rootSymbol->getLastChild();
    mark.processVariables = processVariables;
    mark.processVariableTemplates = processVariableTemplates;
    for (const template_t* t : system->dynamicTemplates) {
        mark.memberReads.push_back(t->dynamicEvaluations.size());
    }
    mark.scalarsets = scalarsetInfo.mark();
    mark.channels = channelCount();
    return mark;
}

void Compiler::rollBack(const Checkpoint& mark)
{
    const auto& spawned = system->getDynamicProcesses();
    for (size_t i = mark.spawned; i < spawned.size(); ++i) {
        spawnedProcesses.erase(spawned[i].get());
    }
    ownLimitList.clear();
    ownLimits.clear();
    processVariables = mark.processVariables;
    processVariableTemplates = mark.processVariableTemplates;
    for (size_t t = 0; t < mark.memberReads.size(); ++t) {
        std::vector<expression_t>& reads = system->dynamicTemplates[t]->dynamicEvaluations;
        reads.resize(std::min(reads.size(), mark.memberReads[t]));
    }
    setCurrentSymbol(rootSymbol.get());
    currentLocation = nullptr;
    while (rootSymbol->getLastChild() != mark.rootLastChild && rootSymbol->getLastChild() != nullptr) {
        rootSymbol->removeLastChild();
    }
    scalarsetInfo.restore(mark.scalarsets);
    cutChannels(mark.channels);
    program->truncate(mark.code);
    system->cutBack(mark.layout);
}

void Compiler::compileMissingDynamicEvaluations()
{
    // Code compiled since a process was made (a later query, the edges of a process just made
    // for another template) may read members of its template that it has no entry for yet; a
    // live process of any template may be read by the new code before the next spawn. The entry
    // lists only grow, so their total size tells whether anything is missing.
    auto total = [this] {
        size_t count = 0;
        for (const template_t* t : system->dynamicTemplates) {
            count += t->dynamicEvaluations.size();
        }
        return count;
    };
    // Compiling an entry may add entries in turn: the passes go on until nothing is missing.
    for (size_t now = total(); now != dynamicEvaluationsCompiled; now = total()) {
        const auto& processes = system->getDynamicProcesses();
        for (size_t i = 0; i < processes.size(); ++i) {
            Process& process = *processes[i];
            for (template_t* t : system->dynamicTemplates) {
                if (t->dynamicIndex == process.dynamicTemplateIndex) {
                    compileDynamicEvaluations(process, *t);
                    break;
                }
            }
        }
        // Counted only once the pass is through, so that a pass an error cut short is run again.
        dynamicEvaluationsCompiled = now;
    }
}

void Compiler::compileDynamicEvaluations(Process& process, template_t& dynamicTemplate)
{
    // The member expressions that other processes read through a bound process variable,
    // compiled in this process's scope; the machine evaluates entry k for access k. The list is
    // read by index, as compiling an entry may add to it.
    std::vector<ExpressionRef>& compiled = process.dynamicEvaluations;
    if (compiled.size() >= dynamicTemplate.dynamicEvaluations.size()) {
        return;
    }
    auto spawned = spawnedProcesses.find(&process);
    if (spawned == spawnedProcesses.end()) {
        throw Bug("A spawned process without its symbol node");
    }
    Symbol* saved = currentSymbol;
    SpawnedProcess* savedNoting = noting;
    setCurrentSymbol(spawned->second.node);
    // What these expressions compute from the arguments is noted as the process's own
    // compilation's is.
    noting = &spawned->second;
    try {
        for (size_t k = compiled.size(); k < dynamicTemplate.dynamicEvaluations.size(); ++k) {
            const expression_t member = dynamicTemplate.dynamicEvaluations[k];
            compiled.push_back(makeProgramExpression(member));
        }
    } catch (...) {
        noting = savedNoting;
        setCurrentSymbol(saved);
        throw;
    }
    noting = savedNoting;
    setCurrentSymbol(saved);
}
