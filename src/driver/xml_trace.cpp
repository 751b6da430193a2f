/*
 * Turns a chain of Path steps and a compiled System into linked trace objects. The build declares
 * processes, variables and clocks first, because later steps resolve process and clock numbers
 * through the maps filled there, and then makes one transition from each pair of neighbouring
 * steps. A transition pulls in its two states and its edges; a state pulls in its location vector,
 * variable vector and DBMs, each found by key and content or made on first sight. The system, its
 * processes and the keyed stores own the shared objects, and the links between them are plain
 * pointers into those owners.
 */
#include "driver/xml_trace.h"

#include <algorithm>
#include <cstdio>

#include "runtime/edge.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/value_array.h"
#include "runtime/variable.h"
#include "statespace/path.h"
#include "support/exceptions.h"
#include "support/hash.h"

// ---- Objects -----------------------------------------------------------------------------------

XMLProcess::~XMLProcess() = default;

// The process keeps ownership and the caller gets a plain pointer. It stays valid when the vector
// grows, because only the unique_ptr moves and not the variable.
XMLVariable* XMLProcess::addVariable(const std::string& localName)
{
    variables.push_back(std::make_unique<XMLVariable>(localName, this));
    return variables.back().get();
}

XMLClock* XMLProcess::addClock(const std::string& localName, uint64_t clockNumber)
{
    // XMLClock is an aggregate without a constructor, so it is built with braces here and then
    // moved into the heap object.
    clocks.push_back(std::make_unique<XMLClock>(XMLClock{localName, this, clockNumber}));
    return clocks.back().get();
}

XMLLocation* XMLProcess::addLocation(const std::string& locationName, const std::string& invariant, bool urgent,
                                     bool committed)
{
    locations.push_back(std::make_unique<XMLLocation>(locationName, urgent, committed, invariant, this));
    return locations.back().get();
}

XMLEdge* XMLProcess::addEdge(const std::string& guard, const std::string& sync, const std::string& update,
                             XMLLocation* source, XMLLocation* target)
{
    // Counted up before use, so the first edge of a process gets number 1 and the id
    // "<process>.Edge1".
    ++edgeCounter;
    edges.push_back(
        std::make_unique<XMLEdge>(std::to_string(edgeCounter), guard, update, sync, source, target, this));
    return edges.back().get();
}

XMLSystem::XMLSystem() = default;
XMLSystem::~XMLSystem() = default;

XMLProcess* XMLSystem::addProcess(const std::string& name)
{
    processes.push_back(std::make_unique<XMLProcess>(name));
    return processes.back().get();
}

XMLVariable* XMLSystem::addVariable(const std::string& name)
{
    // The system is the owner here, so a global variable x gets the id "sys.x", while one added to
    // process P gets "P.x".
    variables.push_back(std::make_unique<XMLVariable>(name, this));
    return variables.back().get();
}

XMLClock* XMLSystem::addClock(const std::string& name, uint64_t clockNumber)
{
    clocks.push_back(std::make_unique<XMLClock>(XMLClock{name, this, clockNumber}));
    return clocks.back().get();
}

namespace {

// The ids of the objects, each followed by one blank.
template <class T>
std::string joinIds(const std::vector<const T*>& objects)
{
    // Two objects P.a and Q.b give "P.a Q.b " with the blank at the end kept; an empty list gives
    // an empty string.
    std::string text;
    for (const T* object : objects) {
        text += object->id();
        text += ' ';
    }
    return text;
}

uint32_t low32(uint64_t hash)
{
    // Drops the upper half of the hash: 0x100000005 becomes 5. Different hashes can therefore end
    // in the same key, which is why the stores compare contents as well.
    return static_cast<uint32_t>(hash);
}

}  // namespace

std::string XMLLocVec::getLocationsText() const
{
    return joinIds(locations);
}

XMLVariableVector::~XMLVariableVector() = default;

void XMLVariableVector::add(const XMLVariable* variable, const std::string& value)
{
    // Values are matched to variables by the pointer stored with each entry, and entries keep the
    // order of the calls.
    entries.push_back(std::make_unique<XMLVarState>(value, variable));
}

std::string XMLState::getDBMsText() const
{
    return joinIds(dbms);
}

std::string XMLTransition::getEdgesText() const
{
    return joinIds(edges);
}

// ---- Keys --------------------------------------------------------------------------------------

namespace xmltrace {

namespace {

// Seeds the keys of location vectors, variable vectors and DBMs; a state's key starts from its
// zone hash instead. Another value would change those keys and so the order in which KeyedObjects
// walks them.
constexpr uint32_t keySeed = 2000;

// The hash of the global numbers of the state's locations (-1 for an empty slot): neither the keys
// nor, through them, the order of the document depend on where the objects lie in memory.
uint64_t locationHash(const SymbolicState* state, uint32_t seed)
{
    std::vector<int32_t> numbers(state->getSlotCount());
    for (size_t slot = 0; slot < numbers.size(); ++slot) {
        const Location* location = state->getLocations()[slot];
        // An empty slot still takes its place, so the position of each location counts: location
        // 4, an empty slot and location 7 are hashed as 4, -1, 7.
        numbers[slot] = location != nullptr ? location->getGlobalIndex() : -1;
    }
    return base::hash64(numbers.data(), numbers.size() * sizeof(int32_t), seed);
}

uint64_t valueBytes(const ValueArray& values)
{
    // A negative count is raised to 0 before the cast, since it would otherwise become a huge
    // unsigned length. A count of 3 gives 12 bytes.
    return static_cast<uint64_t>(std::max(values.count, 0)) * sizeof(int32_t);
}

}  // namespace

uint32_t locationVectorKey(const SymbolicState* state)
{
    return low32(locationHash(state, keySeed));
}

uint32_t variableVectorKey(const ValueArray& values)
{
    return low32(base::hash64(values.values, valueBytes(values), keySeed));
}

uint32_t stateKey(const SymbolicState* state)
{
    // Each hash seeds the next one: zone, then locations, then values. The final key thus depends
    // on all three parts, and changing the order of the chain would change the keys.
    const uint32_t zoneSeed = low32(state->zone.hash(0));
    const uint32_t locationSeed = low32(locationHash(state, zoneSeed));
    const ValueArray& values = state->getIntegerArray();
    return low32(base::hash64(values.values, valueBytes(values), locationSeed));
}

uint32_t dbmKey(const dbm::zone_t& zone)
{
    // An empty zone is keyed by its handle word and returns before the matrix is asked for.
    if (zone.isEmpty()) {
        return static_cast<uint32_t>(zone.getWord());
    }
    const uint64_t dim = zone.getDimension();
    // The matrix is square and hashed as one block, so dimension 3 covers 9 bounds.
    return low32(base::hash64(zone.getMatrix(), dim * dim * sizeof(dbm::bound_t), keySeed));
}

std::string edgeKey(const Edge* edge)
{
    const Process* process = edge->getProcess();
    if (process == nullptr) {
        return "";
    }
    const Process::EdgeList& list = process->getEdges();
    for (size_t i = 0; i < list.size(); ++i) {
        // Edges are recognised by address, but the key holds only the process name and the
        // position from 0. The third edge of P gives "P.2", whatever number addEdge later gives it
        // in the trace.
        if (list[i].get() == edge) {
            return process->getName() + "." + std::to_string(i);
        }
    }
    // Edges that are not in their process's list share the empty key with edges that have no
    // process; getEdge tells them apart by pointer.
    return "";
}

std::string processPrefix(const std::string& name)
{
    const size_t dot = name.find('.');
    // Only the first dot counts: "P.r.f" gives "P". A name starting with a dot gives an empty
    // prefix, just like a name without a dot.
    return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

bool StateContent::operator==(const StateContent& other) const
{
    // Equal zone sizes are required here, so the matching below needs to run in one direction
    // only.
    if (locations != other.locations || values != other.values || zone.size() != other.zone.size() ||
        zone.getDimension() != other.zone.getDimension()) {
        return false;
    }
    // Every DBM of this zone matches a DBM of the other one not matched before.
    std::vector<bool> matched(other.zone.size(), false);
    for (const dbm::zone_t& z : zone) {
        size_t k = 0;
        bool found = false;
        for (const dbm::zone_t& candidate : other.zone) {
            // A candidate can be used once. Without the flag, a zone holding A twice would equal
            // one holding A and B, as both copies would match the same A.
            if (!matched[k] && z.equals(candidate)) {
                matched[k] = true;
                found = true;
                break;
            }
            ++k;
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

}  // namespace xmltrace

// ---- Builder -----------------------------------------------------------------------------------

XMLTraceBuilder::XMLTraceBuilder() = default;
XMLTraceBuilder::~XMLTraceBuilder() = default;

void XMLTraceBuilder::build(Path* first, Path* last, System* compiled)
{
    addSystem(compiled);
    // The last step is only the target of a transition: steps s1, s2, s3 with s3 as last give two
    // transitions. When first is the last step, or is null, the loop does not run.
    for (Path* step = first; step != last && step != nullptr; step = step->next) {
        // Must come before makeTransition, which reads the following step without a check of its
        // own.
        if (step->next == nullptr) {
            throw Bug("XML trace: the steps of the trace are not linked up to its last step");
        }
        transitions.push_back(std::unique_ptr<XMLTransition>(makeTransition(step)));
    }
}

void XMLTraceBuilder::addSystem(System* compiled)
{
    system = std::make_unique<XMLSystem>();
    // Processes come first because addVariable and addClock look up their owner by process name.
    // Declared later, the process would not be found and its variables and clocks would land in
    // the system.
    for (const base::RefPtr<Process>& process : compiled->getProcesses()) {
        addProcess(*process);
    }
    for (uint64_t index : compiled->getStateVariables()) {
        addVariable(compiled->getVariable(index));
    }
    for (uint32_t i = 0; i < compiled->getClockCount(); ++i) {
        // The position in the clock list becomes the clock number, and getDBM uses that same
        // number as row and column of a zone's matrix.
        addClock(compiled->getVariable(compiled->getClocks()[i]), i);
    }
}

void XMLTraceBuilder::addProcess(const Process& process)
{
    // The first process of a name stays; a later one of the same name is not entered, and neither
    // is its number.
    if (processesByName.count(process.getName()) != 0) {
        return;
    }
    XMLProcess* made = system->addProcess(process.getName());
    processesByName[process.getName()] = made;
    processesByNumber[static_cast<uint32_t>(process.getNumber())] = made;
}

namespace {

// The process a compiled name belongs to, with the name within it; the system and the full name
// when the text before the first "." names no process (a field of a global record is named
// "<record>.<field>").
XMLProcess* ownerOf(const std::map<std::string, XMLProcess*>& processes, const std::string& name,
                    std::string& localName)
{
    const std::string prefix = xmltrace::processPrefix(name);
    if (!prefix.empty()) {
        auto found = processes.find(prefix);
        if (found != processes.end()) {
            // Skips the prefix and its dot: with a process P, "P.r.f" belongs to P under the local
            // name "r.f".
            localName = name.substr(prefix.size() + 1);
            return found->second;
        }
    }
    localName = name;
    return nullptr;
}

}  // namespace

void XMLTraceBuilder::addClock(Variable* variable, uint32_t clockNumber)
{
    std::string localName;
    XMLProcess* process = ownerOf(processesByName, variable->getName(), localName);
    XMLClock* clock =
        process != nullptr ? process->addClock(localName, clockNumber) : system->addClock(localName, clockNumber);
    clocksByNumber[clockNumber] = clock;
}

void XMLTraceBuilder::addVariable(Variable* variable)
{
    std::string localName;
    XMLProcess* process = ownerOf(processesByName, variable->getName(), localName);
    XMLVariable* made = process != nullptr ? process->addVariable(localName) : system->addVariable(localName);
    // Filed by index and also listed below. The list fixes the order of the entries in each
    // variable vector, and the map gives the trace object for each listed variable.
    variablesByIndex[static_cast<uint32_t>(variable->getIndex())] = made;
    stateVariables.push_back(variable);
}

XMLTransition* XMLTraceBuilder::makeTransition(Path* step)
{
    std::fflush(stdout);
    // The source is fetched before the target, so in a fresh builder the first state made, which
    // becomes initialState, is the source of the first transition.
    XMLState* from = getState(step->state);
    XMLState* to = getState(step->next->state);
    auto transition = std::make_unique<XMLTransition>(from, to);
    // The edges are stored with the step they lead to, as an array ended by a null pointer. A null
    // array gives a transition without edges.
    for (EdgeTuple e = step->next->transition; e != nullptr && *e != nullptr; ++e) {
        transition->addEdge(getEdge(*e));
    }
    // Ownership passes to the caller; build wraps the pointer in a unique_ptr straight away.
    return transition.release();
}

XMLState* XMLTraceBuilder::getState(SymbolicState* state)
{
    const uint32_t key = xmltrace::stateKey(state);
    const ValueArray& values = state->getIntegerArray();
    // Locations and values are copied out of the state, so the stored record can be compared with
    // later states on its own.
    xmltrace::StateContent content{
        std::vector<const Location*>(state->getLocations(), state->getLocations() + state->getSlotCount()),
        std::vector<int32_t>(values.values, values.values + std::max(values.count, 0)), state->zone};
    if (XMLState* found = states.find(key, content)) {
        return found;
    }
    // The counter moves only when a state is really made, so states are numbered from 1 without
    // gaps.
    auto made = std::make_unique<XMLState>(++stateCounter);
    made->setLocationVector(getLocationVector(state));
    made->setVariableVector(getVariableVector(values, state));
    // The federation is held by the content record while its DBMs are walked.
    for (const dbm::zone_t& zone : content.zone) {
        made->addDBM(getDBM(zone));
    }
    // The content may be moved only now, since the loop above still reads its zone.
    XMLState* result = states.add(key, std::move(content), std::move(made));
    if (initialState == nullptr) {
        initialState = result;
    }
    return result;
}

XMLLocVec* XMLTraceBuilder::getLocationVector(SymbolicState* state)
{
    const uint32_t key = xmltrace::locationVectorKey(state);
    std::vector<const Location*> content(state->getLocations(), state->getLocations() + state->getSlotCount());
    if (XMLLocVec* found = locationVectors.find(key, content)) {
        return found;
    }
    auto made = std::make_unique<XMLLocVec>(++locationVectorCounter);
    for (const Location* location : content) {
        // An empty slot raises a Bug in getLocation, so a stored location vector has one location
        // for each slot.
        made->addLocation(getLocation(location));
    }
    return locationVectors.add(key, std::move(content), std::move(made));
}

XMLVariableVector* XMLTraceBuilder::getVariableVector(const ValueArray& values, SymbolicState* state)
{
    const uint32_t key = xmltrace::variableVectorKey(values);
    std::vector<int32_t> content(values.values, values.values + std::max(values.count, 0));
    // Compares the raw integer array and not the text entries, so a hit saves reading the
    // variables again.
    if (XMLVariableVector* found = variableVectors.find(key, content)) {
        return found;
    }
    auto made = std::make_unique<XMLVariableVector>(++variableVectorCounter);
    for (Variable* variable : stateVariables) {
        made->add(variablesByIndex.at(static_cast<uint32_t>(variable->getIndex())),
                  std::to_string(variable->getValue(state)));
    }
    return variableVectors.add(key, std::move(content), std::move(made));
}

XMLDBM* XMLTraceBuilder::getDBM(const dbm::zone_t& zone)
{
    const uint32_t key = xmltrace::dbmKey(zone);
    // Every lookup uses up a number, found or not.
    const std::string id = "DBM" + std::to_string(++dbmCounter);
    xmltrace::DBMContent content{zone};
    if (XMLDBM* found = dbms.find(key, content)) {
        return found;
    }
    auto made = std::make_unique<XMLDBM>(id);
    // An empty zone still becomes an object, but one without bounds.
    if (!zone.isEmpty()) {
        const uint32_t dim = zone.getDimension();
        const dbm::bound_t* matrix = zone.getMatrix();
        for (uint32_t i = 0; i < dim; ++i) {
            for (uint32_t j = 0; j < dim; ++j) {
                // Rows lie one after another: with dimension 3, row 1 and column 2 are at index 5.
                // All entries are taken over, the diagonal and the infinite ones included.
                const dbm::bound_t raw = matrix[i * dim + j];
                XMLClockBound bound;
                bound.clock1 = clockOfNumber(i);
                bound.clock2 = clockOfNumber(j);
                if (raw > dbm::MAX_FINITE_BOUND) {
                    // The number stays 0 for an infinite entry, so a reader has to look at this
                    // flag before using bound.
                    bound.infinite = true;
                    bound.comp = "<";
                } else {
                    // The lowest bit holds the strictness and the rest the number: raw 10 reads as
                    // "< 5" and raw 11 as "<= 5".
                    bound.bound = raw >> 1;
                    bound.comp = (raw & 1) != 0 ? "<=" : "<";
                }
                made->addBound(bound);
            }
        }
    }
    return dbms.add(key, std::move(content), std::move(made));
}

XMLProcess* XMLTraceBuilder::processOfNumber(int32_t number) const
{
    // The cast matches the one in addProcess, so a number is looked up in the same form in which
    // it was filed.
    auto found = processesByNumber.find(static_cast<uint32_t>(number));
    if (found == processesByNumber.end()) {
        throw Bug("XML trace: process " + std::to_string(number) + " is not a process of the system");
    }
    return found->second;
}

const XMLClock* XMLTraceBuilder::clockOfNumber(uint32_t number) const
{
    auto found = clocksByNumber.find(number);
    if (found == clocksByNumber.end()) {
        throw Bug("XML trace: a zone has clock " + std::to_string(number) + ", which the system does not have");
    }
    return found->second;
}

XMLLocation* XMLTraceBuilder::getLocation(const Location* location)
{
    if (location == nullptr) {
        throw Bug("XML trace: a process of a state has no location");
    }
    const uint32_t index = static_cast<uint32_t>(location->getGlobalIndex());
    // Filed by global index, so a location met in states and as the end of an edge is the same
    // object, added to its process once.
    auto found = locations.find(index);
    if (found != locations.end()) {
        return found->second;
    }
    XMLLocation* made = processOfNumber(location->getProcessNumber())
                            ->addLocation(location->getName(), location->getInvariantText(), location->isUrgent(),
                                          location->isCommitted());
    locations[index] = made;
    return made;
}

XMLEdge* XMLTraceBuilder::getEdge(const Edge* edge)
{
    // The reference stays good during the calls below, because getLocation does not touch this
    // map.
    std::vector<std::pair<const Edge*, XMLEdge*>>& filed = edges[xmltrace::edgeKey(edge)];
    for (const auto& [known, object] : filed) {
        // Sharing a key is not enough to be the same edge; the address decides.
        if (known == edge) {
            return object;
        }
    }
    // Both ends are fetched before the edge is made, as it stores pointers to them. A loop edge
    // gets the same object twice.
    XMLLocation* source = getLocation(edge->source);
    XMLLocation* target = getLocation(edge->target);
    if (edge->getProcess() == nullptr) {
        throw Bug("XML trace: an edge of the trace belongs to no process");
    }
    XMLEdge* made = processOfNumber(edge->getProcess()->getNumber())
                        ->addEdge(edge->getGuardText(), edge->getSyncText(), edge->getUpdateText(), source, target);
    filed.emplace_back(edge, made);
    return made;
}
