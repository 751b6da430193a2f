// Processes of dynamic templates, started while a simulation runs. A process is compiled the
// first time its template needs one more than it has; one that has ended waits in its
// template's pool and is reused by the next spawn, with its cells set up again.

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/depth_guard.h"
#include "runtime/channels.h"
#include "runtime/concrete_state.h"
#include "runtime/exceptions.h"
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

// Whether the pooled process can stand for a new spawn with these arguments: every parameter
// whose value its compiled form holds has that value. The others are read through their cells,
// which the spawn sets.
bool compiledAlike(const Process& process, const std::vector<int32_t>& arguments)
{
    for (size_t i = 0; i < process.fixedParameters.size(); ++i) {
        if (process.fixedParameters[i] &&
            (i >= arguments.size() || i >= process.arguments.size() || process.arguments[i] != arguments[i])) {
            return false;
        }
    }
    return true;
}

// Gives a reused process the name of its new arguments, and its variables the names that
// follow from it ("W(3).k" for "W(1).k"), as traces and errors print them.
void renameInstance(Process& process, std::string name)
{
    const size_t old = process.getName().size();
    for (Variable* variable : process.namedVariables) {
        variable->replaceNamePrefix(old, name);
    }
    process.setName(std::move(name));
}

// Stops watching the parameters of the process and notes those whose values were read while
// its code was compiled.
void noteFixedParameters(Process& process)
{
    process.fixedParameters.resize(process.parameters.size(), false);
    for (size_t i = 0; i < process.parameters.size(); ++i) {
        if (auto* parameter = dynamic_cast<ParameterConstant*>(process.parameters[i].get())) {
            if (parameter->endWatch()) {
                process.fixedParameters[i] = true;
            }
        }
    }
}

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

    // The live processes are the first liveCount entries of the pool, the ended ones follow. The
    // first ended process that was compiled alike takes the place of the new one; where none
    // was, a new one is compiled.
    const size_t slot = static_cast<size_t>(record.liveCount);
    size_t found = slot;
    while (found < record.processes.size() && !compiledAlike(*record.processes[found], arguments)) {
        ++found;
    }
    if (found == record.processes.size()) {
        record.processes.push_back(instantiateDynamicProcess(dynamicTemplate, arguments));
    }
    if (found != slot) {
        std::swap(record.processes[found], record.processes[slot]);
        record.processes[found]->poolSlot = static_cast<int32_t>(found);
    }
    const base::RefPtr<Process> process = record.processes[slot];
    if (process->arguments != arguments) {
        renameInstance(*process, instanceName(dynamicTemplate.symbol.getName(), arguments));
        process->arguments = arguments;
        // A constant parameter holds its value itself: it has the new one before any code
        // (the member reads compiled below) is compiled for the process again.
        for (size_t i = 0; i < process->parameters.size() && i < arguments.size(); ++i) {
            if (auto* parameter = dynamic_cast<ParameterConstant*>(process->parameters[i].get())) {
                parameter->assign(nullptr, arguments[i]);
            }
        }
    }
    compileMissingDynamicEvaluations();
    state->coverLayout();
    process->poolSlot = static_cast<int32_t>(slot);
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
            clock->assign(state, doubleToInt32(clock->getInitialDouble()));
        }
    }
    for (const base::RefPtr<Variable>& variable : process->fpVariables) {
        if (auto* value = dynamic_cast<FPVariable*>(variable.get())) {
            value->assignDouble(state, value->getInitialDouble());
        }
    }
    state->setLocation(static_cast<uint32_t>(process->getNumber()), process->initialLocation);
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
        auto local = [&](const expression_t& x) {
            return x.getKind() == IDENTIFIER && rootSymbol->find(x.getSymbol()) == nullptr;
        };
        if (!anySubexpression(lower, local) && !anySubexpression(upper, local)) {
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
    base::RefPtr<Process> process;
    try {
        std::string name = dynamicTemplate.symbol.getName();
        std::vector<int32_t> values = arguments;
        process = instantiateProcess(name, node, values, true);
        if (!process) {
            throw Bug("A dynamic template without its process");
        }
        spawnedNodes[process.get()] = node;
        compileDynamicEvaluations(*process, dynamicTemplate);
        process->propagateLocationBounds(system.get(), system->hasClockCopies, true);
    } catch (...) {
        process.release();
        rollBack(mark);
        throw;
    }
    setCurrentSymbol(node->parent != nullptr ? node->parent : root);
    process->arguments = arguments;
    const std::string prefix = process->getName() + ".";
    for (uint64_t i = mark.variables; i < system->nextVariableIndex(); ++i) {
        Variable* variable = system->getVariable(i);
        if (variable->getName().starts_with(prefix)) {
            process->namedVariables.push_back(variable);
        }
    }
    noteFixedParameters(*process);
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
        spawnedNodes.erase(spawned[i].get());
    }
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
    auto node = spawnedNodes.find(&process);
    if (node == spawnedNodes.end()) {
        throw Bug("A spawned process without its symbol node");
    }
    Symbol* saved = currentSymbol;
    setCurrentSymbol(node->second);
    // What these expressions read of the parameters at compile time is fixed in them as well.
    for (const base::RefPtr<Variable>& parameter : process.parameters) {
        if (auto* watched = dynamic_cast<ParameterConstant*>(parameter.get())) {
            watched->watch();
        }
    }
    try {
        for (size_t k = compiled.size(); k < dynamicTemplate.dynamicEvaluations.size(); ++k) {
            const expression_t member = dynamicTemplate.dynamicEvaluations[k];
            compiled.push_back(makeProgramExpression(member));
        }
    } catch (...) {
        noteFixedParameters(process);
        setCurrentSymbol(saved);
        throw;
    }
    noteFixedParameters(process);
    setCurrentSymbol(saved);
}
