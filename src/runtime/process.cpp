/*
 * Holds one process of a model as a graph of locations joined by edges, and works out facts about
 * that graph that hold before anything runs. Setup fills in the locations, variables, arguments
 * and channel sets. One linking pass then connects each edge to its two ends and, unless only
 * links are wanted, marks loop entries and carries clock bounds and active variables backwards
 * until nothing changes. Location indices address the location table and both edge lists, so all
 * three keep the same size. The channel sets let a caller combine several processes and learn of
 * an output channel that two of them share.
 */
#include "runtime/process.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/channels.h"
#include "runtime/extrapolation_info.h"
#include "runtime/location.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "support/exceptions.h"

// Every location slot starts null and stays so until setLocation fills it, which is why the loops
// over locations below test for null.
Process::Process(size_t locationCount, const std::string& name)
    : locations(locationCount, nullptr), outgoing(locationCount), incoming(locationCount), name(name)
{}

Process::~Process() = default;

// Template P with arguments 3 and -1 gives "P(3,-1)"; without arguments the name is plain "P",
// with no brackets.
std::string instanceName(const std::string& templateName, const std::vector<int32_t>& arguments)
{
    std::string name = templateName;
    if (!arguments.empty()) {
        name += "(";
        for (size_t i = 0; i < arguments.size(); ++i) {
            if (i > 0) {
                name += ",";
            }
            name += std::to_string(arguments[i]);
        }
        name += ")";
    }
    return name;
}

const std::string& Process::getName() const
{
    // The name is built on demand and kept, so repeated setArguments calls cost no string work.
    // The reference returned is to that kept string: a getName after new arguments overwrites it,
    // so a caller that needs the old name must copy it.
    if (nameOutdated) {
        name = instanceName(templateName, arguments);
        nameOutdated = false;
    }
    return name;
}

void Process::setArguments(const std::vector<int32_t>& values)
{
    if (values != arguments) {
        arguments.assign(values.begin(), values.end());
        nameOutdated = true;
    }
}

void Process::accept(ModelVisitor& visitor)
{
    for (Location* location : locations) {
        if (location != nullptr) {
            location->accept(visitor);
        }
    }
    for (const base::RefPtr<Edge>& edge : edges) {
        edge->accept(visitor);
    }
    visitor.visitProcess(this);
}

void Process::setLocation(size_t index, Location* location)
{
    if (index >= locations.size()) {
        throw Bug("Process::setLocation: location index out of range");
    }
    locations[index] = location;
}

// The index is used unchecked, so it must be below the location count given at construction.
void Process::addOutgoingEdge(size_t location, const base::RefPtr<Edge>& edge)
{
    outgoing[location].push_back(edge);
}

void Process::addIncomingEdge(size_t location, const base::RefPtr<Edge>& edge)
{
    incoming[location].push_back(edge);
}

size_t Process::channelSetWords()
{
    // Channel c takes bit c itself and numbering starts at 1, so bit 0 needs room too: n channels
    // need n + 1 bits. With 31 channels this gives 63 / 32 = 1 word, with 32 it gives 64 / 32 = 2.
    return (channelCount() + 32) / 32;
}

namespace {
void setChannel(std::vector<uint32_t>& set, int32_t channel)
{
    if (channel < 0) {
        throw Bug("Process: negative channel number");
    }
    const size_t word = static_cast<size_t>(channel) / 32;
    // The set stays empty until its first channel, so a process without such channels stores no
    // words.
    if (set.empty()) {
        set.assign(Process::channelSetWords(), 0u);
    }
    if (word >= set.size()) {
        // A channel registered after the set was made.
        set.resize(word + 1, 0u);
    }
    set[word] |= 1u << (static_cast<uint32_t>(channel) % 32);
}
}  // namespace

void Process::addInputChannel(int32_t channel)
{
    setChannel(inputChannels, channel);
}

void Process::addOutputChannel(int32_t channel)
{
    setChannel(outputChannels, channel);
}

void Process::addCspChannel(int32_t channel)
{
    setChannel(cspChannels, channel);
}

std::string Process::mergeChannelSets(uint32_t* input, uint32_t* output, bool merge) const
{
    const size_t words = channelSetWords();
    // A set may be empty or shorter than the current word count; its absent words read as zero.
    auto word = [](const std::vector<uint32_t>& set, size_t w) { return w < set.size() ? set[w] : 0u; };
    if (!merge) {
        for (size_t w = 0; w < words; ++w) {
            input[w] = word(inputChannels, w);
            output[w] = word(outputChannels, w);
        }
        return std::string();
    }
    for (size_t w = 0; w < words; ++w) {
        input[w] |= word(inputChannels, w);
    }
    for (size_t w = 0; w < words; ++w) {
        // Two processes may share an input channel but not an output one. At the first clash the
        // function returns with all of `input` and the lower words of `output` already merged. An
        // empty result means that no clash was found.
        const uint32_t shared = word(outputChannels, w) & output[w];
        if (shared != 0) {
            uint32_t bit = 0;
            while (((shared >> bit) & 1u) == 0) {
                ++bit;
            }
            // Word 1 with bit 3 as its lowest shared bit gives channel 35. A number outside
            // 1..channelCount() has no entry to take a name from, so its digits are returned
            // instead.
            const int32_t channel = static_cast<int32_t>(w * 32 + bit);
            return channel >= 1 && static_cast<size_t>(channel) <= channelCount() ? getChannel(channel).name
                                                                                  : std::to_string(channel);
        }
        output[w] |= word(outputChannels, w);
    }
    return std::string();
}

void Process::addVariable(const base::RefPtr<Variable>& variable, bool isParameter)
{
    (isParameter ? parameters : integerVariables).push_back(variable);
}

// Colour 0 is unvisited, 1 is on the current path, 2 is finished. An edge to a location of colour
// 1 closes a cycle, so its target is marked: with A to B, B to C and C to B, only B is. An edge to
// a finished location closes none.
void Process::markLoopEntries(size_t l, std::vector<uint8_t>& colours)
{
    // Depth first from l, on a stack of our own (a template may chain thousands of
    // locations): each entry is a location on the current path and its next outgoing edge.
    std::vector<std::pair<size_t, size_t>> path{{l, 0}};
    colours[l] = 1;
    while (!path.empty()) {
        auto& [location, next] = path.back();
        if (next == outgoing[location].size()) {
            colours[location] = 2;
            path.pop_back();
            continue;
        }
        // The edge position moves on before anything is pushed, since emplace_back may reallocate
        // the stack and leave `location` and `next` dangling.
        const base::RefPtr<Edge>& edge = outgoing[location][next++];
        const size_t t = static_cast<size_t>(edge->target->getIndexInProcess());
        if (colours[t] == 0) {
            colours[t] = 1;
            path.emplace_back(t, 0);
        } else if (colours[t] == 1) {
            edge->target->setLoopEntry(true);
        }
    }
}

namespace {
// Passes over the edges until a whole pass changes nothing: `step` carries what the edge's
// target knows back to its source and says whether the source changed. An edge is taken again
// only when its target changed in this pass or the one before (in the first pass every edge).
template <class Step>
void propagateBackwards(const std::vector<base::RefPtr<Edge>>& edges, size_t locationCount, Step step)
{
    // The nonzero start makes the first pass take every edge. With edges A to B, then B to C, pass
    // 1 may change B too late for A; pass 2 takes A to B again because B changed; pass 3 finds B
    // and C unchanged and ends. It terminates only if `step` stops reporting changes, so steps
    // must only add to a finite or bounded state.
    std::vector<uint8_t> changed(locationCount, 0xff);
    std::vector<uint8_t> changedNow(locationCount, 0);
    for (;;) {
        std::fill(changedNow.begin(), changedNow.end(), 0);
        bool done = true;
        for (const base::RefPtr<Edge>& edge : edges) {
            const size_t s = static_cast<size_t>(edge->source->getIndexInProcess());
            const size_t t = static_cast<size_t>(edge->target->getIndexInProcess());
            if (changedNow[t] == 0 && changed[t] == 0) {
                continue;
            }
            const bool m = step(static_cast<const Edge&>(*edge));
            changedNow[s] |= m ? 1 : 0;
            done = done && !m;
        }
        if (done) {
            return;
        }
        changed = changedNow;
    }
}
}  // namespace

// Edges are appended to the outgoing and incoming lists without clearing them, so a second call,
// or an edge also added by hand, would be listed twice.
void Process::propagateLocationBounds(System* system, bool clockCopies, bool linkOnly)
{
    // Phase 1: links, channel bits and urgent edge lists.
    for (Location* location : locations) {
        if (location != nullptr) {
            location->initChannelBits();
        }
    }
    for (size_t i = 0; i < edges.size(); ++i) {
        const base::RefPtr<Edge>& edge = edges[i];
        edge->setProcess(this, static_cast<int32_t>(i));
        Location* source = edge->source;
        outgoing[static_cast<size_t>(source->getIndexInProcess())].push_back(edge);
        incoming[static_cast<size_t>(edge->target->getIndexInProcess())].push_back(edge);
        bool anyUrgent = false;
        bool anyBroadcast = false;
        for (int32_t f : edge->getChannels()) {
            // A negative number receives on the channel and a positive one sends on it.
            const int32_t c = f < 0 ? -f : f;
            const ChannelInfo& info = getChannel(c);
            anyUrgent |= info.urgent;
            anyBroadcast |= info.broadcast;
            if (!info.broadcast) {
                // Location bits count from 0, so channel 1 is bit 0 here, whereas the process's
                // own channel sets put it at bit 1.
                const uint32_t bit = static_cast<uint32_t>(c - 1);
                if (info.urgent) {
                    if (f < 0) {
                        source->getUrgentChannels().setReceive(bit);
                    } else {
                        source->getUrgentChannels().setSend(bit);
                    }
                }
                if (f < 0) {
                    source->getChannels().setReceive(bit);
                } else {
                    source->getChannels().setSend(bit);
                }
            }
        }
        const std::set<int32_t>& channels = edge->getChannels();
        // The set is ordered, so a positive first element means that the edge only sends. Edges
        // that receive on an urgent broadcast channel therefore enter neither urgent list.
        if (anyBroadcast && anyUrgent && !channels.empty() && *channels.begin() > 0) {
            source->addUrgentBroadcastEdge(edge);
        } else if (!anyBroadcast && anyUrgent) {
            source->addUrgentEdge(edge);
        }
    }
    if (linkOnly) {
        return;
    }

    const size_t n = locations.size();

    // Phase 2: loop entries.
    if (initialLocation != nullptr) {
        // Locations that cannot be reached from the initial one are not visited and get no mark
        // here.
        std::vector<uint8_t> colours(n, 0);
        markLoopEntries(static_cast<size_t>(initialLocation->getIndexInProcess()), colours);
    }

    // Phase 3: the bounds of each location's invariant and outgoing guards.
    for (size_t l = 0; l < n; ++l) {
        Location* location = locations[l];
        if (location == nullptr) {
            continue;
        }
        ExtrapolationInfo local;
        location->accept(local);
        for (const base::RefPtr<Edge>& edge : outgoing[l]) {
            edge->accept(local);
        }
        location->getExtrapolationInfo().merge(local);
    }

    // Phase 4: clock bounds flow backwards along the edges, except through clocks the edge writes.
    propagateBackwards(edges, n, [&](const Edge& edge) {
        // A clock the edge writes has a new value at the target, so the target's bounds on it say
        // nothing about its value at the source. If the target compares x with 5 and the edge
        // resets x, that 5 does not flow back for x.
        const IndexSet written = system->collectClocks(edge.getWrites());
        ExtrapolationInfo& sourceInfo = edge.source->getExtrapolationInfo();
        const ExtrapolationInfo& targetInfo = edge.target->getExtrapolationInfo();
        bool m = sourceInfo.merge(targetInfo, written);
        // Where an edge copies a clock, as in y := x, the target's bounds on y matter for x at the
        // source, which the merge above leaves out because y is written.
        if (clockCopies) {
            const IndexSet read = system->collectClocks(edge.getReads());
            if (!read.empty()) {
                m |= sourceInfo.merge(ExtrapolationInfo(targetInfo, written, read));
            }
        }
        return m;
    });

    // Phase 5: active variables.
    for (size_t l = 0; l < n; ++l) {
        Location* location = locations[l];
        if (location == nullptr) {
            continue;
        }
        // The reads of outgoing edges are the starting sets; the backward pass below extends them
        // to earlier locations.
        for (const base::RefPtr<Edge>& edge : outgoing[l]) {
            location->addActiveVariables(edge->getReads());
        }
    }
    propagateBackwards(edges, n, [&](const Edge& edge) {
        // The target's set is copied before the source is changed, which keeps the iteration valid
        // on an edge from a location to itself.
        IndexSet successor;
        for (int32_t v : edge.target->getActiveVariableSet()) {
            successor.insert(static_cast<uint32_t>(v));
        }
        return edge.source->propagateActiveVariables(successor, edge.getWrites());
    });
}

void Process::checkHybridClocks(System* system)
{
    for (Location* location : locations) {
        if (location != nullptr) {
            location->checkHybridClocks(system);
        }
    }
    for (const base::RefPtr<Edge>& edge : edges) {
        edge->computeClockMask(system);
    }
}

void Process::print(std::ostream& os) const
{
    os << "Process: " << name << "\n";
    os << "  Process with " << locations.size() << " states.\n";
    os << "States:\n";
    for (Location* location : locations) {
        if (location == nullptr) {
            continue;
        }
        // A loop entry is printed between plus signs, as "+L+".
        if (location->isLoopEntry()) {
            os << "  +" << location->getName() << "+ ";
        } else {
            os << "  " << location->getName() << " ";
        }
        location->printInvariant(os);
        os << "\n";
    }
    os << "Edges: \n";
    for (const base::RefPtr<Edge>& edge : edges) {
        os << "  ";
        edge->print(os, 0);
        os << "\n";
    }
    os << "\n";
}
