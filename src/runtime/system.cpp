/*
 * Keeps the tables that lay out a model: variables, clocks, processes, and the slot positions
 * their values take in a state. The adders give a variable an index across the main and extra
 * tables, and a state-held one also a position from a running counter. Adders that change what a
 * state holds first empty the free-state pool, whose states were built for the earlier layout.
 * Growth can be undone with markLayout and cutBack. The lookups, printers, statistics and
 * channel-priority matrix work on the finished tables, while acquireState and releaseState pass
 * symbolic states in and out of the pool.
 */
#include "runtime/system.h"

#include <limits>
#include <new>
#include <ostream>
#include <type_traits>
#include <typeinfo>

#include <boost/format.hpp>

#include "runtime/channels.h"
#include "runtime/discrete_state.h"
#include "runtime/symbolic_state.h"
#include "support/exceptions.h"
#include "support/printed_number.h"

System::System() = default;

System::~System()
{
    // The pool holds raw pointers, so its states are deleted here, while the tables of the System
    // they were built for still exist.
    flushStatePool();
}

void System::accept(ModelVisitor& visitor)
{
    // Static processes are visited before the system itself, so visitSystem can build on what the
    // visitor gathered from them. Entries of dynamicProcesses are not visited from here.
    for (const base::RefPtr<Process>& process : processes) {
        process->accept(visitor);
    }
    visitor.visitSystem(this);
}

// ---- Adders -------------------------------------------------------------------------------------

Variable* System::addVariable(Variable* variable, bool extra)
{
    // The index has to be taken before the push, because it is the number of the place the
    // variable is about to fill.
    const uint64_t index = nextVariableIndex();
    variable->setIndex(index);
    // A variable counts as reading itself, so the set of variables an expression depends on can
    // start from the sets of its leaves.
    variable->reads.insert(static_cast<uint32_t>(index));
    variable->setExtra(extra);
    (placedExtra(extra) ? extraVariables : variables).push_back(base::RefPtr<Variable>(variable));
    // The table keeps a counted reference; the plain pointer returned is for the caller's use
    // while the variable stays in the table.
    return variable;
}

ConstantVariable* System::addConstant(int32_t value, bool extra)
{
    return static_cast<ConstantVariable*>(addVariable(new ConstantVariable(value, !extra), extra));
}

SpawnConstant* System::addSpawnConstant(int32_t value)
{
    return static_cast<SpawnConstant*>(addVariable(new SpawnConstant(value), true));
}

SpawnFPConstant* System::addSpawnFPConstant(double value)
{
    return static_cast<SpawnFPConstant*>(addVariable(new SpawnFPConstant(value), true));
}

ConstantFPVariable* System::addConstantFP(bool extra, double value)
{
    return static_cast<ConstantFPVariable*>(addVariable(new ConstantFPVariable(value), extra));
}

LocationVariable* System::addLocationVariable(int32_t processNumber, Location* location, bool extra)
{
    return static_cast<LocationVariable*>(
        addVariable(new LocationVariable(location->getName(), processNumber, location), extra));
}

SystemMetaFPVariable* System::addSystemMetaFPVariable(const std::string& name, bool extra, double initialValue)
{
    return static_cast<SystemMetaFPVariable*>(addVariable(new SystemMetaFPVariable(name, initialValue), extra));
}

SystemMetaVariable* System::addSystemMetaVariable(const std::string& name, int32_t lower, int32_t upper,
                                                  int32_t initialValue, bool extra)
{
    auto* variable = static_cast<SystemMetaVariable*>(
        addVariable(new SystemMetaVariable(name, lower, upper, initialValue), extra));
    // Recorded after addVariable has set the index. This kind of variable gets no position in a
    // state, which is why the pool is not flushed.
    systemMetaVariables.push_back(variable->getIndex());
    return variable;
}

StateMetaVariable* System::addStateMetaVariable(const std::string& name, int32_t lower, int32_t upper,
                                                int32_t initialValue)
{
    // Pooled states have room for the old number of meta values, so they must go before the count
    // grows.
    flushStatePool();
    // This must equal the index addVariable assigns below, so no other variable may be added
    // between the two calls.
    const uint64_t index = nextVariableIndex();
    stateMetaVariables.push_back(index);
    printableVariables.push_back(index);
    const uint64_t position = metaVariableCount++;
    return static_cast<StateMetaVariable*>(
        addVariable(new StateMetaVariable(name, lower, upper, initialValue, position), false));
}

// Enters the coming variable in the index lists and returns its position among the integer values
// of a state. The caller must add the variable right after, or the listed index will name
// something else.
uint64_t System::nextStateSlot(bool extra)
{
    const uint64_t index = nextVariableIndex();
    (extra ? extraStateVariables : stateVariables).push_back(index);
    (extra ? extraPrintableVariables : printableVariables).push_back(index);
    // The extra positions follow the main ones: with 5 main and 2 extra slots, the next extra
    // position is 7. The main count must therefore stay fixed once an extra position has been
    // handed out, or two variables would share a slot. The lists above go by the flag, the
    // position by placedExtra.
    return placedExtra(extra) ? stateVariableCount + extraStateVariableCount++ : stateVariableCount++;
}

StateVariable* System::addStateVariable(const std::string& name, int32_t lower, int32_t upper, int32_t initialValue,
                                        bool extra)
{
    flushStatePool();
    const uint64_t position = nextStateSlot(extra);
    return static_cast<StateVariable*>(
        addVariable(new StateVariable(name, lower, upper, initialValue, position), extra));
}

// A working variable takes an ordinary state slot and is listed with the state variables, but its
// own class lets exact type tests such as the one in collectStateVariables leave it out.
StateVariable* System::addWorkingVariable(const std::string& name, int32_t lower, int32_t upper, int32_t initialValue)
{
    flushStatePool();
    const uint64_t position = nextStateSlot(false);
    return static_cast<StateVariable*>(
        addVariable(new WorkingVariable(name, lower, upper, initialValue, position), false));
}

FPVariable* System::addFPVariable(const std::string& name, bool extra, double initialValue)
{
    flushStatePool();
    const uint64_t index = nextVariableIndex();
    (extra ? extraFPVariables : fpVariables).push_back(index);
    (extra ? extraPrintableVariables : printableVariables).push_back(index);
    // Floating-point values have their own counters, so a position here is unrelated to the
    // positions of integer variables.
    const uint64_t position = placedExtra(extra) ? fpVariableCount + extraFPVariableCount++ : fpVariableCount++;
    return static_cast<FPVariable*>(addVariable(new FPVariable(name, position, initialValue), extra));
}

// Numbers clocks separately from variables: static clocks come first, then those of spawned
// processes. With 3 static clocks and 1 extra one, the next extra clock is number 4. The clock
// lists map such a number back to a variable index.
ClockVariable* System::addClock(const std::string& name, bool extra, double initialValue)
{
    flushStatePool();
    int32_t number;
    if (extra) {
        number = static_cast<int32_t>(clocks.size() + extraClocks.size());
        extraClocks.push_back(nextVariableIndex());
    } else {
        // A new static clock would take the number already held by the first extra clock, so
        // static clocks must be complete before any extra one is added.
        if (!extraClocks.empty()) {
            throw Bug("Add: static clock " + name + " after the clocks of spawned processes");
        }
        number = static_cast<int32_t>(clocks.size());
        clocks.push_back(nextVariableIndex());
    }
    return static_cast<ClockVariable*>(addVariable(new ClockVariable(name, number, initialValue), extra));
}

// Numbers the process before storing it, dynamic ones continuing after the static ones, and
// returns a constant variable holding that number.
ConstantVariable* System::addProcess(const base::RefPtr<Process>& process, bool dynamic)
{
    if (dynamic) {
        process->setNumber(static_cast<int32_t>(processes.size() + dynamicProcesses.size()));
        dynamicProcesses.push_back(process);
    } else {
        process->setNumber(static_cast<int32_t>(processes.size()));
        processes.push_back(process);
    }
    return addConstant(process->getNumber(), dynamic);
}

// Adds nothing and returns null, so a caller has to cope with there being no cost variable.
Variable* System::addCost()
{
    return nullptr;
}

void System::addPreUpdate(const ExpressionRef& expression)
{
    // The earlier expression becomes the left operand, so updates run in the order they were
    // added: a, b, c is built as ((a, b), c).
    preUpdate = preUpdate ? ExpressionRef(new CommaExpression(preUpdate, expression)) : expression;
}

void System::addPostUpdate(const ExpressionRef& expression)
{
    postUpdate = postUpdate ? ExpressionRef(new CommaExpression(postUpdate, expression)) : expression;
}

// Drops the variables from a combined index onwards. With 10 main and 4 extra variables, index 12
// leaves 2 extra ones; an index at or past the end changes nothing. Only the variable tables
// shrink: the index lists and slot counters keep their entries, unlike with cutBack.
void System::truncateVariables(uint64_t index)
{
    // Extra variables are numbered from the end of the main table, so shortening that table would
    // shift their indices.
    if (index < variables.size() && !extraVariables.empty()) {
        throw Bug("Truncate: the extra table follows the main table");
    }
    if (index < variables.size()) {
        variables.erase(variables.begin() + static_cast<std::ptrdiff_t>(index), variables.end());
    } else if (index - variables.size() < extraVariables.size()) {
        extraVariables.erase(extraVariables.begin() + static_cast<std::ptrdiff_t>(index - variables.size()),
                             extraVariables.end());
    }
}

template <class Self, class Part>
void System::forEachGrowingPart(Self& self, Part&& part)
{
    // The order of these calls is the format of a LayoutMark: sizes and flags are stored in
    // visiting order and read back the same way. A new table, counter or flag that grows with
    // spawned processes belongs in this list, or cutBack will leave it grown. Static processes,
    // timeClock and the update expressions are not covered.
    part(self.dynamicProcesses);
    part(self.variables);
    part(self.extraVariables);
    part(self.stateVariables);
    part(self.extraStateVariables);
    part(self.stateMetaVariables);
    part(self.systemMetaVariables);
    part(self.printableVariables);
    part(self.extraPrintableVariables);
    part(self.fpVariables);
    part(self.extraFPVariables);
    part(self.clocks);
    part(self.extraClocks);
    part(self.stateVariableCount);
    part(self.extraStateVariableCount);
    part(self.metaVariableCount);
    part(self.fpVariableCount);
    part(self.extraFPVariableCount);
    part(self.locationTable);
    part(self.floatingPoint);
    part(self.floatingPointClocks);
    part(self.floatingPointInvariants);
    part(self.fineStepInvariants);
    part(self.hasClockCopies);
}

namespace {

template <class T>
uint64_t sizeOf(const std::vector<T>& table)
{
    return table.size();
}

uint64_t sizeOf(uint64_t counter)
{
    return counter;
}

uint64_t sizeOf(const LocationTable& table)
{
    return table.count();
}

template <class T>
void cutTo(std::vector<T>& table, uint64_t size)
{
    // A table can only be cut, not filled up again, so a mark larger than the table means that
    // entries were removed after the mark was taken.
    if (size > table.size()) {
        throw Bug("cutBack: a table is shorter than its mark");
    }
    // Erasing the tail, unlike resize, asks for no default constructor of the element type.
    table.erase(table.begin() + static_cast<std::ptrdiff_t>(size), table.end());
}

void cutTo(uint64_t& counter, uint64_t value)
{
    counter = value;
}

void cutTo(LocationTable& table, uint64_t count)
{
    table.cutBack(count);
}

}  // namespace

// Records how far the growing parts reach now, for a later cutBack. Entries are not copied, so
// changes made inside the older entries are not undone.
System::LayoutMark System::markLayout() const
{
    LayoutMark mark;
    forEachGrowingPart(*this, [&](const auto& part) {
        // Flags are saved by value in a list of their own; a bool could not bind to the counter
        // reference that cutTo takes.
        if constexpr (std::is_same_v<std::decay_t<decltype(part)>, bool>) {
            mark.flags.push_back(part);
        } else {
            mark.sizes.push_back(sizeOf(part));
        }
    });
    return mark;
}

void System::cutBack(const LayoutMark& mark)
{
    // Pooled states were built for the larger layout and would not fit the one being restored.
    flushStatePool();
    size_t size = 0;
    size_t flag = 0;
    forEachGrowingPart(*this, [&](auto& part) {
        if constexpr (std::is_same_v<std::decay_t<decltype(part)>, bool>) {
            // The two cursors advance independently, one over flags and one over sizes. The
            // checked access throws if the mark has fewer entries than the list of parts.
            part = mark.flags.at(flag++);
        } else {
            cutTo(part, mark.sizes.at(size++));
        }
    });
}

namespace {
std::string elementName(const std::string& name, int32_t index)
{
    return (boost::format("%1%[%2%]") % name % index).str();
}
}  // namespace

// Packs a boolean array into 32-bit state slots while giving each element a variable of its own.
// 40 elements take 2 slots; with firstIndex 5, element 33 is named name[38] and is bit 1 of the
// second slot. An empty array takes no slot.
std::vector<StateBitVariable*> System::addBitArray(const std::string& name, int32_t firstIndex,
                                                   const std::vector<bool>& bits, bool extra)
{
    flushStatePool();
    std::vector<StateBitVariable*> result;
    uint64_t position = 0;
    const bool inExtraRegion = placedExtra(extra);
    for (size_t e = 0; e < bits.size(); ++e) {
        const int32_t bit = static_cast<int32_t>(e % 32);
        const uint64_t index = nextVariableIndex();
        (extra ? extraStateVariables : stateVariables).push_back(index);
        (extra ? extraPrintableVariables : printableVariables).push_back(index);
        // A fresh slot starts at elements 0, 32, 64 and so on; the elements between them reuse the
        // position and differ only in their bit.
        if (bit == 0) {
            position = inExtraRegion ? stateVariableCount + extraStateVariableCount++ : stateVariableCount++;
        }
        const std::string element = elementName(name, firstIndex + static_cast<int32_t>(e));
        result.push_back(static_cast<StateBitVariable*>(
            addVariable(new StateBitVariable(element, bit, bits[e] ? 1 : 0, position), extra)));
    }
    return result;
}

// Nothing is packed here: an element becomes a whole variable with range 0 to 1, since these
// variables have no slots in a state to save.
std::vector<SystemMetaVariable*> System::addSystemMetaBitArray(const std::string& name, int32_t firstIndex,
                                                               const std::vector<bool>& bits)
{
    std::vector<SystemMetaVariable*> result;
    for (size_t e = 0; e < bits.size(); ++e) {
        result.push_back(addSystemMetaVariable(elementName(name, firstIndex + static_cast<int32_t>(e)), 0, 1,
                                               bits[e] ? 1 : 0, false));
    }
    return result;
}

std::vector<StateMetaBitVariable*> System::addStateMetaBitArray(const std::string& name, int32_t firstIndex,
                                                                const std::vector<bool>& bits)
{
    flushStatePool();
    std::vector<StateMetaBitVariable*> result;
    uint64_t position = 0;
    for (size_t e = 0; e < bits.size(); ++e) {
        const int32_t bit = static_cast<int32_t>(e % 32);
        if (bit == 0) {
            // Packed like addBitArray, but the slots come from the meta counter, so they are
            // numbered apart from the integer state variables.
            position = metaVariableCount++;
        }
        const uint64_t index = nextVariableIndex();
        stateMetaVariables.push_back(index);
        printableVariables.push_back(index);
        const std::string element = elementName(name, firstIndex + static_cast<int32_t>(e));
        result.push_back(static_cast<StateMetaBitVariable*>(
            addVariable(new StateMetaBitVariable(element, bit, bits[e] ? 1 : 0, position), false)));
    }
    return result;
}

// ---- Special clocks and variables ---------------------------------------------------------------

void System::addTimeClock()
{
    flushStatePool();
    // The clock is created once; -1 means there is none, and later calls only check the one that
    // exists.
    if (timeClock == -1) {
        timeClock = addClock("#time", false, 0.0)->getClockNumber();
        return;
    }
    // Variables of spawned processes may follow "#time"; it stays where it is.
    if (!extraVariables.empty()) {
        return;
    }
    // When "#time" is the last static clock, its variable must also end the main table, because
    // removeTimeClock pops the two together.
    if (static_cast<size_t>(timeClock) + 1 == clocks.size()) {
        if (variables.empty() || variables.back()->getName() != "#time") {
            throw Bug("Add: #time is not the last variable!");
        }
    }
}

void System::removeTimeClock()
{
    flushStatePool();
    // With extra variables present the clock is kept, since removing its variable would shift
    // their indices. timeClock then stays set, so a later addTimeClock finds it again.
    if (timeClock == -1 || !extraVariables.empty()) {
        return;
    }
    if (static_cast<size_t>(timeClock) + 1 != clocks.size() || variables.empty() ||
        variables.back()->getName() != "#time") {
        throw Bug("Remove: #time is not the last variable!");
    }
    // The clock list holds the index of this variable, so both entries must go in the same step.
    variables.pop_back();
    clocks.pop_back();
    timeClock = -1;
}

// Undoes the addition of a clock named "#tau". It must be the last static clock, with no extra
// clocks after it, and its variable the last one overall; otherwise a Bug is thrown before
// anything is removed.
void System::removeTauClock(int32_t clockNumber)
{
    flushStatePool();
    const Variable* last = lastVariable();
    if (clockNumber < 0 || static_cast<size_t>(clockNumber) + 1 != clocks.size() || !extraClocks.empty() ||
        last == nullptr || last->getName() != "#tau") {
        throw Bug("Remove: #tau is not the last variable!");
    }
    popLastVariable();
    clocks.pop_back();
}

Variable* System::lastVariable() const
{
    if (!extraVariables.empty()) {
        return extraVariables.back().get();
    }
    return variables.empty() ? nullptr : variables.back().get();
}

// Takes from the same table that lastVariable looks at. At least one variable must exist;
// removeTauClock has made sure of that before calling.
void System::popLastVariable()
{
    (extraVariables.empty() ? variables : extraVariables).pop_back();
}

Variable* System::addDepthVariable()
{
    // Returning the existing variable also keeps the increment below from being chained into the
    // post-update twice, which would count each step double.
    if (Variable* existing = findVariable("#depth")) {
        return existing;
    }
    StateMetaVariable* depth = addStateMetaVariable("#depth", 0, std::numeric_limits<int32_t>::max(), 0);
    addPostUpdate(ExpressionRef(new IncrementVariable(base::RefPtr<Variable>(depth))));
    return depth;
}

Variable* System::addDistVariable()
{
    if (Variable* existing = findVariable("#dist")) {
        return existing;
    }
    // Unlike "#depth", this variable gets no update expression here, so its value has to be
    // written by whoever uses it.
    return addStateMetaVariable("#dist", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                                0);
}

// ---- Lookups ------------------------------------------------------------------------------------

Variable* System::findVariable(const std::string& name) const
{
    // The main table is searched first, so on equal names the static variable wins over an extra
    // one.
    for (const auto* table : {&variables, &extraVariables}) {
        for (const base::RefPtr<Variable>& variable : *table) {
            if (variable->getName() == name) {
                return variable.get();
            }
        }
    }
    return nullptr;
}

Process* System::findProcess(const std::string& name) const
{
    for (const base::RefPtr<Process>& process : processes) {
        if (process->getName() == name) {
            return process.get();
        }
    }
    return nullptr;
}

ClockVariable* System::getClockVariable(uint32_t clockNumber) const
{
    uint64_t index;
    if (clockNumber < clocks.size()) {
        index = clocks[clockNumber];
    } else if (clockNumber - clocks.size() < extraClocks.size()) {
        // The subtraction cannot wrap, as smaller numbers were handled above. With 3 static
        // clocks, number 4 is extraClocks[1].
        index = extraClocks[clockNumber - clocks.size()];
    } else {
        return nullptr;
    }
    // truncateVariables leaves the clock lists alone, so a listed index may lie past the end of
    // the variable tables; such a clock yields null.
    if (index >= variables.size() + extraVariables.size()) {
        return nullptr;
    }
    return dynamic_cast<ClockVariable*>(getVariable(index));
}

// Translates variable indices into clock numbers, skipping other kinds of variable and indices
// past the end of the tables.
IndexSet System::collectClocks(const IndexSet& variableIndices) const
{
    IndexSet result;
    for (uint32_t index : variableIndices) {
        if (index >= variables.size() + extraVariables.size()) {
            continue;
        }
        Variable* variable = getVariable(index);
        if (typeid(*variable) == typeid(ClockVariable)) {
            result.insert(static_cast<uint32_t>(static_cast<ClockVariable*>(variable)->getClockNumber()));
        }
    }
    return result;
}

IndexSet System::collectStateVariables(const IndexSet& variableIndices) const
{
    IndexSet result;
    for (uint32_t index : variableIndices) {
        if (index >= variables.size() + extraVariables.size()) {
            continue;
        }
        Variable* variable = getVariable(index);
        // The exact type is compared, so working variables and packed bits are left out. What goes
        // into the result is the slot position, not the variable index.
        if (typeid(*variable) == typeid(StateVariable)) {
            result.insert(static_cast<uint32_t>(static_cast<StateVariable*>(variable)->getPosition()));
        }
    }
    return result;
}

// ---- Analyses -----------------------------------------------------------------------------------

void System::propagateLocationBounds()
{
    for (const base::RefPtr<Process>& process : processes) {
        process->propagateLocationBounds(this, hasClockCopies, false);
    }
}

void System::checkHybridClocks()
{
    for (const base::RefPtr<Process>& process : processes) {
        process->checkHybridClocks(this);
    }
}

void System::checkNoStopWatches() const
{
    if (clocksStopped) {
        throw RuntimeException("GOXA does not support stop-watches");
    }
}

void System::applyInitialiser(PublicState* state)
{
    if (initialiser) {
        initialiser->evaluate(state);
    }
}

// ---- Printing -----------------------------------------------------------------------------------

void System::printLocations(PublicState* state, std::ostream& os, const uint8_t* mask) const
{
    os << "( ";
    // Slots follow the state, not the System: the static processes come first, then as many
    // dynamic slots as this state has. A mask, when given, needs one byte for each of them.
    const size_t slots = processes.size() + state->getDynamicProcessCount();
    for (size_t p = 0; p < slots; ++p) {
        if (mask != nullptr && mask[p] == 0) {
            continue;
        }
        const Location* location = state->getLocation(static_cast<uint32_t>(p));
        if (location == nullptr) {
            continue;
        }
        // The state may have more dynamic slots than the System has dynamic processes; such a
        // location is printed with an empty process name.
        const Process* process = p < processes.size() + dynamicProcesses.size() ? getProcess(p) : nullptr;
        os << (process != nullptr ? process->getName() : std::string()) << "." << location->getName() << " ";
    }
    os << ")";
}

void System::printVariables(PublicState* state, std::ostream& os) const
{
    // A symbolic state holds no floating-point values (its double cells are not kept up to date
    // by symbolic exploration), so it shows none; elsewhere a floating-point variable shows its
    // fraction.
    const bool symbolic = state->getSymbolicState() != nullptr;
    // Variables added with the extra flag are in a separate list and do not appear in this output.
    for (uint64_t index : printableVariables) {
        Variable* variable = getVariable(index);
        if (dynamic_cast<FPVariable*>(variable) != nullptr) {
            if (!symbolic) {
                os << variable->getName() << "=" << printedNumber(variable->getDoubleValue(state)) << " ";
            }
            continue;
        }
        os << variable->getName() << "=" << variable->getValue(state) << " ";
    }
}

void System::printState(PublicState* state, std::ostream& os, const uint8_t* mask) const
{
    printLocations(state, os, mask);
    os << " ";
    printVariables(state, os);
    os << "\n";
}

void System::printLayout(std::ostream& os) const
{
    for (const base::RefPtr<Variable>& variable : variables) {
        variable->print(os);
        os << std::endl;
    }
}

void System::print(std::ostream& os) const
{
    os << "The system has " << processes.size() << " processes.\n\n";
    for (const base::RefPtr<Process>& process : processes) {
        process->print(os);
    }
}

// ---- Statistics ---------------------------------------------------------------------------------

void System::resetStatistics()
{
    // Location counters are reset through the shared location table, edge counters through the
    // static processes, matching what printStatistics reads.
    for (size_t k = 0; k < locationTable.size(); ++k) {
        Location* location = locationTable.get(k);
        location->timesEntered = 0;
        location->timeSpent = 0.0;
    }
    for (const base::RefPtr<Process>& process : processes) {
        for (const base::RefPtr<Edge>& edge : process->getEdges()) {
            edge->visits = 0;
        }
    }
}

void System::printStatistics(std::ostream& os) const
{
    auto processName = [this](const Location* location) {
        // A negative process number turns into a huge value in this cast, so it fails the range
        // test and gives an empty name as well.
        const size_t p = static_cast<size_t>(location->getProcessNumber());
        return p < processes.size() + dynamicProcesses.size() ? getProcess(p)->getName() : std::string();
    };
    os << "\nEntered locations:\n";
    for (size_t k = 0; k < locationTable.size(); ++k) {
        const Location* location = locationTable.get(k);
        os << processName(location) << "." << location->getName() << " => " << location->timesEntered << "\n";
    }
    os << "\nTime spent in locations:\n";
    for (size_t k = 0; k < locationTable.size(); ++k) {
        const Location* location = locationTable.get(k);
        os << processName(location) << "." << location->getName() << " => " << location->timeSpent << "\n";
    }
    os << "\nVisited edges: \n";
    for (const base::RefPtr<Process>& process : processes) {
        for (const base::RefPtr<Edge>& edge : process->getEdges()) {
            edge->print(os, 0);
            os << " => " << edge->visits << "\n";
        }
    }
}

// ---- Channel priorities -------------------------------------------------------------------------

void System::resizePriorityMatrix(size_t channels)
{
    // Row and column 0 stand for the default priority, and channels count from 1. 9 channels give
    // a 10 by 10 matrix, so 100 bits in 2 words. Bit positions depend on the dimension and old
    // words are kept, so the size must be settled before bits are set.
    priorityDimension = channels + 1;
    const size_t bits = priorityDimension * priorityDimension;
    priorityMatrix.resize((bits + 63) / 64, 0);
}

void System::setPriorityBit(size_t a, size_t b)
{
    // Rows are laid end to end: with dimension 10, the pair (7, 3) is bit 73, which is bit 9 of
    // word 1. priorityBit must use the same mapping.
    const size_t k = a * priorityDimension + b;
    priorityMatrix[k / 64] |= uint64_t{1} << (k % 64);
}

bool System::priorityBit(size_t a, size_t b) const
{
    const size_t k = a * priorityDimension + b;
    return ((priorityMatrix[k / 64] >> (k % 64)) & 1u) != 0;
}

// Numbers outside the matrix count as unordered and give false instead of reading past its end.
bool System::isHigherPriority(uint32_t x, uint32_t y) const
{
    return x < priorityDimension && y < priorityDimension && priorityBit(x, y);
}

void System::addChannelPriorities(const std::vector<int32_t>& higher, const std::vector<int32_t>& lower)
{
    for (int32_t h : higher) {
        for (int32_t l : lower) {
            if (h < 0 || l < 0 || static_cast<size_t>(h) >= priorityDimension ||
                static_cast<size_t>(l) >= priorityDimension) {
                throw Bug("Channel priority outside the priority matrix");
            }
            setPriorityBit(static_cast<size_t>(h), static_cast<size_t>(l));
        }
    }
}

// Gives channels that no priority declaration mentions the place of entry 0. With 3 channels of
// which only 1 is mentioned and 1 above 0, channel 1 is put above 2 and 3. Indirect orderings,
// such as a above b above 0, are left for the closure in checkChannelPriorities.
void System::applyDefaultPriority(const std::vector<bool>& mentioned)
{
    const size_t n = priorityDimension;
    auto in = [&mentioned](size_t c) { return c < mentioned.size() && mentioned[c]; };
    for (size_t i = 1; i < n; ++i) {
        if (!in(i)) {
            continue;
        }
        for (size_t j = 1; j < n; ++j) {
            if (in(j)) {
                continue;
            }
            if (priorityBit(i, 0)) {
                setPriorityBit(i, j);
            }
            if (priorityBit(0, i)) {
                setPriorityBit(j, i);
            }
        }
    }
}

// Completes the ordering, rejects contradictions and finds out whether it ranks the entries in
// clear levels. False comes with a message naming the two matrix indices; true alone does not mean
// that the order is total.
bool System::checkChannelPriorities(std::string& message)
{
    const size_t n = priorityDimension;
    // Transitive closure in a single sweep: 1 above 2 and 2 above 3 give 1 above 3. This works
    // only with the middle entry i in the outermost loop.
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            for (size_t k = 0; k < n; ++k) {
                if (priorityBit(i, k) && priorityBit(j, i)) {
                    setPriorityBit(j, k);
                }
            }
        }
    }
    // Two entries ordered both ways also put each above itself after the closure; the pair of
    // distinct entries is the one to report, so the diagonal is only looked at when there is none.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t a = 0; a < n; ++a) {
            for (size_t b = 0; b < n; ++b) {
                if ((pass == 0) == (a != b) && priorityBit(a, b) && priorityBit(b, a)) {
                    message = (boost::format("$Inconsistent_priorities_for_channels %1% $and %2%") % a % b).str();
                    return false;
                }
            }
        }
    }
    // Splits the entries into levels: those ordered against entry k-1 leave its level for level k,
    // and unordered ones stay. If 0 and 1 are both above 2 but unordered between themselves, the
    // levels are 0, 0, 1. Entries that end on the same level are never ordered against each other.
    std::vector<size_t> level(n, 0);
    for (size_t k = 1; k < n; ++k) {
        for (size_t l = k; l < n; ++l) {
            if (level[l] == level[k - 1] && (priorityBit(k - 1, l) || priorityBit(l, k - 1))) {
                level[l] = k;
            }
        }
    }
    for (size_t l = 0; l < n; ++l) {
        for (size_t m = 0; m < n; ++m) {
            // An unordered pair on different levels means the levels do not describe the whole
            // order. The priorities are still consistent, so the result is true, but
            // priorityOrderTotal is not set.
            if (level[l] != level[m] && !priorityBit(l, m) && !priorityBit(m, l)) {
                return true;
            }
        }
    }
    priorityOrderTotal = true;
    return true;
}

// ---- Free-state pool ----------------------------------------------------------------------------

SymbolicState* System::acquireState()
{
    SymbolicState* state;
    if (!statePool.empty()) {
        state = statePool.back();
        statePool.pop_back();
    } else {
        state = new SymbolicState(this);
        ++poolCounters.created;
    }
    ++poolCounters.taken;
    return state;
}

void System::releaseState(SymbolicState* state) noexcept
{
    // Counted even when the state ends up being deleted below, so this is the number of states
    // given back, not the number kept.
    ++poolCounters.returned;
    // Called from destructors, also while an exception (memory that ran out, say) unwinds: a
    // state the pool has no room for is freed rather than kept.
    try {
        statePool.push_back(state);
    } catch (const std::bad_alloc&) {
        // A push_back that fails leaves the pool unchanged, so no pointer to the deleted state
        // stays behind.
        delete state;
    }
}

// Deletes only the states lying in the pool. Those still handed out keep the old layout, and
// releaseState does not check for that, so they should be returned before the layout changes.
void System::flushStatePool()
{
    for (SymbolicState* state : statePool) {
        delete state;
    }
    statePool.clear();
}
