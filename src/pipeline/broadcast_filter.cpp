/*
 * Splits the zone of a broadcast by which receivers' clock guards hold, and delays the resulting
 * successors until the source state's transitions have all arrived. put sends other items straight
 * through and turns each broadcast with receivers into a group of regions, which takes over the
 * item's state. The null item triggers the reduction of regions against other groups, the
 * committed-location test and the handing on, in that order. Region records are owned by one list
 * and circulate between the groups and a spare list, so groups hold plain pointers.
 */
#include "pipeline/broadcast_filter.h"

#include <algorithm>

#include "pipeline/keys.h"
#include "pipeline/successor_chain.h"
#include "runtime/channels.h"
#include "runtime/clock_expression.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "support/exceptions.h"

SuccessorFilterBroadcast::~SuccessorFilterBroadcast()
{
    // States still deferred (a chain that never sent the null item) go back to their pool.
    for (size_t g = 0; g < groupCount; ++g) {
        if (groups[g].source != nullptr) {
            groups[g].source->release();
            groups[g].source = nullptr;
        }
    }
}

void SuccessorFilterBroadcast::setProperty(const char* key, void* value)
{
    SuccessorFilter::setProperty(key, value);
    if (key == PROPERTY_SYSTEM) {
        system = static_cast<System*>(value);
        edgeCapacity = system != nullptr ? system->getProcessCount() + 1 : 0;
        // Both tables are keyed by edge addresses, which mean nothing once another System is set.
        negatedGuards.clear();
        conditions.clear();
    }
}

const ExpressionRef& SuccessorFilterBroadcast::conditionOf(const BroadcastHelper& region)
{
    key.clear();
    key.push_back(region.arrived.get());
    key.insert(key.end(), region.leftOut.begin(), region.leftOut.end());
    auto found = conditions.find(key);
    if (found != conditions.end()) {
        return found->second.second;
    }
    // Conditions that arrive from elsewhere than a stage that keeps them could fill the table
    // without end; it starts afresh beyond a size no model reaches by its own transitions.
    if (conditions.size() >= 65536) {
        conditions.clear();
    }
    // With receivers A and B left out this yields arrived and not A and not B. The key keeps their
    // order, so B before A would make an entry of its own.
    ExpressionRef condition = region.arrived;
    for (const Edge* receiver : region.leftOut) {
        condition = makeConjunction(condition, negatedGuard(receiver));
    }
    return conditions.emplace(key, std::make_pair(region.arrived, condition)).first->second.second;
}

const ExpressionRef& SuccessorFilterBroadcast::negatedGuard(const Edge* edge)
{
    ExpressionRef& negated = negatedGuards[edge];
    if (!negated) {
        negated = edge->getClockGuard()->negate();
    }
    return negated;
}

BroadcastHelper* SuccessorFilterBroadcast::newRegion()
{
    BroadcastHelper* region;
    if (!spare.empty()) {
        region = spare.back();
        spare.pop_back();
    } else {
        owned.push_back(std::make_unique<BroadcastHelper>());
        region = owned.back().get();
    }
    if (region->edges.size() < edgeCapacity) {
        region->edges.assign(edgeCapacity, nullptr);
    }
    region->edgeCount = 0;
    region->edges[0] = nullptr;
    region->leftOut.reserve(edgeCapacity);
    return region;
}

void SuccessorFilterBroadcast::recycle(BroadcastHelper* region)
{
    region->zone.setEmpty();
    region->condition = nullptr;
    region->arrived = nullptr;
    region->leftOut.clear();
    region->edgeCount = 0;
    spare.push_back(region);
}

SuccessorFilterBroadcast::Group& SuccessorFilterBroadcast::newGroup()
{
    // Growing the vector can move the groups, so a reference returned earlier does not outlive the
    // next call; region records stay put because they are allocated singly.
    if (groupCount == groups.size()) {
        groups.emplace_back();
    }
    Group& group = groups[groupCount++];
    group.regions.clear();
    group.source = nullptr;
    return group;
}

void SuccessorFilterBroadcast::clearGroups()
{
    for (size_t g = 0; g < groupCount; ++g) {
        for (BroadcastHelper* region : groups[g].regions) {
            recycle(region);
        }
        groups[g].regions.clear();
        groups[g].source = nullptr;
    }
    groupCount = 0;
}

bool SuccessorFilterBroadcast::put(Successor* item)
{
    if (item == nullptr) {
        return flush();
    }
    if (item->transition == nullptr || isEmptyTransition(item->transition)) {
        if (item->transition == nullptr) {
            item->transition = emptyEdgeTuple();
        }
        return complete(item);
    }

    SymbolicState* state = item->state;
    Edge* sender = item->transition[0];
    int32_t channel;
    try {
        channel = sender->evaluateSync(state);
    } catch (...) {
        pipeline::dropItem(item);
        throw;
    }
    if (channel < 1 || !getChannel(channel).broadcast) {
        return applyClockGuards(item) && complete(item);
    }

    // A broadcast send: its own guard and the condition it arrived with first.
    try {
        // Evaluating the guard narrows the state's zone to where the sender can fire, so the
        // arrived condition and the later split see only that part.
        if (!sender->evaluateClockGuard(state) ||
            (item->handle && static_cast<Expression*>(item->handle.get())->evaluate(state) == 0)) {
            pipeline::dropItem(item);
            return false;
        }
    } catch (...) {
        pipeline::dropItem(item);
        throw;
    }
    if (item->transition[1] == nullptr) {
        return complete(item);
    }
    return defer(item, channel);
}

bool SuccessorFilterBroadcast::defer(Successor* item, int32_t channel)
{
    if (edgeCapacity == 0) {
        throw Bug("The broadcast successor stage needs the System before the first broadcast");
    }
    SymbolicState* state = item->state;
    Group& group = newGroup();
    group.channel = channel;
    group.sender = item->transition[0];
    group.source = state;
    // The group now owns the state. The item no longer leads to it, so the handler below has to
    // release it itself.
    item->state = nullptr;

    try {
        BroadcastHelper* whole = newRegion();
        whole->zone = state->zone;
        state->zone.setEmpty();
        whole->edges[0] = item->transition[0];
        whole->edges[1] = nullptr;
        whole->edgeCount = 1;
        whole->condition = static_cast<Expression*>(item->handle.get());
        whole->arrived = whole->condition;
        group.regions.push_back(whole);

        // Each receiver splits every region into the part where it can take part and the rest.
        for (EdgeTuple receiver = item->transition + 1; *receiver != nullptr; ++receiver) {
            // Take x in [0;10], receiver A with x>=4 and B with x<=6: A leaves {S} on [0;4) and
            // adds {S,A} on [4;10]; B then joins the first everywhere and splits the second. The
            // outcome is {S,B} on [0;4), {S,A} on (6;10] and {S,A,B} on [4;6].
            for (size_t k = 0; k < group.regions.size(); ++k) {
                BroadcastHelper* region = group.regions[k];
                // The guard is evaluated on the state's zone and narrows it, so each region is
                // loaded afresh, and afterwards the state holds the part where the receiver can
                // take part.
                state->zone = region->zone;
                if (!(*receiver)->evaluateClockGuard(state)) {
                    continue;  // it can take part nowhere here
                }
                dbm::fed_t rest = region->zone;
                rest.subtract(state->zone);
                if (rest.isEmpty()) {
                    // Everywhere: it joins the region.
                    region->edges[region->edgeCount++] = *receiver;
                    region->edges[region->edgeCount] = nullptr;
                    continue;
                }
                BroadcastHelper* with = newRegion();
                with->zone = state->zone;
                std::copy(region->edges.begin(), region->edges.begin() + static_cast<long>(region->edgeCount),
                          with->edges.begin());
                with->edgeCount = region->edgeCount;
                with->edges[with->edgeCount++] = *receiver;
                with->edges[with->edgeCount] = nullptr;
                with->condition = region->condition;
                with->arrived = region->arrived;
                // Copied before the receiver is added to the region's own list, because the new
                // region does not leave it out.
                with->leftOut = region->leftOut;
                rest.mergeReduce();
                region->zone = rest;
                region->leftOut.push_back(*receiver);
                region->condition = conditionOf(*region);
                group.regions.insert(group.regions.begin() + static_cast<long>(k) + 1, with);
                // Skips the region just inserted, which has had this receiver already; visiting it
                // again would append the same edge twice.
                ++k;
            }
        }
        state->zone.setEmpty();
    } catch (...) {
        // The group goes with the exception; its source back to the pool.
        for (BroadcastHelper* region : group.regions) {
            recycle(region);
        }
        group.regions.clear();
        group.source = nullptr;
        --groupCount;
        state->release();
        throw;
    }
    return true;
}

void SuccessorFilterBroadcast::reduceRegions()
{
    for (size_t i = 0; i < groupCount; ++i) {
        Group& own = groups[i];
        // Suppose one process may receive by A1 with x<=3 or by A2 with x>=5, on [0;10]. The first
        // group's {S} on (3;10] loses [5;10] and, as (3;5) lies in the second group's {S} on
        // [0;5), is dropped; the latter then loses [0;3] and stays as (3;5).
        for (size_t k = 0; k < own.regions.size();) {
            BroadcastHelper* region = own.regions[k];
            sources.clear();
            for (size_t e = 0; e < region->edgeCount; ++e) {
                // The source location stands for the process: edges of one process in this state
                // leave its current location, so an alternative edge of the same process does not
                // count as a further one.
                sources.push_back(region->edges[e]->source);
            }
            bool removed = false;
            // Where another combination of the same sender lets a process take part that this
            // region leaves out, that process must take part: the region loses that part.
            for (size_t j = 0; j < groupCount && !removed; ++j) {
                const Group& other = groups[j];
                if (j == i || other.channel != own.channel || other.sender != own.sender) {
                    continue;
                }
                for (const BroadcastHelper* cover : other.regions) {
                    bool leavesOut = false;
                    for (size_t e = 0; e < cover->edgeCount && !leavesOut; ++e) {
                        leavesOut = std::find(sources.begin(), sources.end(), cover->edges[e]->source) ==
                                    sources.end();
                    }
                    if (!leavesOut) {
                        continue;
                    }
                    region->zone.subtract(cover->zone);
                    if (region->zone.isEmpty()) {
                        removed = true;
                        break;
                    }
                    region->zone.mergeReduce();
                }
            }
            // The same edges already cover it in another combination.
            for (size_t j = 0; j < groupCount && !removed; ++j) {
                const Group& other = groups[j];
                if (j == i || other.channel != own.channel || other.sender != own.sender) {
                    continue;
                }
                for (const BroadcastHelper* twin : other.regions) {
                    if (edgeTupleEquals(twin->edges.data(), region->edges.data()) &&
                        region->zone.isSubsetEq(twin->zone)) {
                        removed = true;
                        break;
                    }
                }
            }
            // Removal takes effect at once, so of two equal regions in different groups the later
            // one no longer finds its twin and survives.
            if (removed) {
                recycle(region);
                own.regions.erase(own.regions.begin() + static_cast<long>(k));
            } else {
                ++k;
            }
        }
    }
}

void SuccessorFilterBroadcast::dropUncommittedRegions()
{
    for (size_t g = 0; g < groupCount; ++g) {
        Group& group = groups[g];
        // A combination whose only committed edge belongs to a receiver loses it in regions that
        // leave that receiver out, so the test is made per region. It comes after the reduction,
        // in which uncommitted regions still count as cover.
        if (group.regions.empty() || !group.source->hasCommittedLocation(-1)) {
            continue;
        }
        for (size_t k = 0; k < group.regions.size();) {
            BroadcastHelper* region = group.regions[k];
            bool moves = false;
            for (size_t e = 0; e < region->edgeCount && !moves; ++e) {
                moves = region->edges[e]->source->isCommitted();
            }
            if (moves) {
                ++k;
            } else {
                recycle(region);
                group.regions.erase(group.regions.begin() + static_cast<long>(k));
            }
        }
    }
}

void SuccessorFilterBroadcast::handOnRegions()
{
    size_t g = 0;
    try {
        for (; g < groupCount; ++g) {
            Group& group = groups[g];
            SymbolicState* source = group.source;
            // All regions may have been removed; the source then has no taker and is released
            // here, and the subtraction below cannot wrap round.
            if (group.regions.empty()) {
                group.source = nullptr;
                source->release();
                continue;
            }
            const size_t last = group.regions.size() - 1;
            for (size_t k = 0; k <= last; ++k) {
                BroadcastHelper* region = group.regions[k];
                Successor successor;
                // Earlier regions get clones and the last takes the source itself, so three
                // regions need two clones. The group's pointer is cleared before complete, as the
                // state then leaves with the successor.
                if (k < last) {
                    successor.state = source->cloneDiscrete();
                } else {
                    successor.state = source;
                    group.source = nullptr;
                }
                successor.state->zone = region->zone;
                // The region's array is refilled for later states, so the successor gets an
                // interned tuple instead of a pointer into it.
                successor.transition = internEdgeTuple(region->edges.data());
                successor.handle = region->condition;
                // The answer is ignored, so a successor turned down does not keep the remaining
                // ones from being handed on.
                complete(&successor);
            }
        }
    } catch (...) {
        // The sources not yet handed on go back to the pool with the remaining groups.
        for (; g < groupCount; ++g) {
            if (groups[g].source != nullptr) {
                groups[g].source->release();
                groups[g].source = nullptr;
            }
        }
        clearGroups();
        throw;
    }
}

bool SuccessorFilterBroadcast::flush()
{
    if (groupCount >= 2) {
        reduceRegions();
    }
    dropUncommittedRegions();
    handOnRegions();
    // clearGroups only forgets sources; handOnRegions has by now passed on or released each of
    // them.
    clearGroups();
    return false;
}

pipeline::Connectable* makeSuccessorFilterBroadcast(FilterConfiguration*)
{
    return new SuccessorFilterBroadcast;
}
