/*
 * Collects the transitions of one source state until an item with an empty transition arrives,
 * then decides which of them may fire from the state that item carries. Each kept transition first
 * gets a channel and a level; after that either all pairs are compared or the list is sorted into
 * classes, depending on a flag of the system. With clocks, blocking is expressed through negated
 * guards, cached per transition and per list of transitions. The system must be set before
 * transitions are compared.
 */
#include "pipeline/priority_filter.h"

#include <algorithm>
#include <cstdlib>

#include "pipeline/keys.h"
#include "pipeline/successor_chain.h"
#include "runtime/channels.h"
#include "runtime/clock_expression.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

PriorityFilter::~PriorityFilter() = default;

void PriorityFilter::setProperty(const char* key, void* value)
{
    if (key == PROPERTY_SYSTEM) {
        system = static_cast<System*>(value);
        pairwise = system != nullptr && !system->priorityOrderTotal;
        // Both caches hold conditions built from the guards of the previous system's transitions,
        // so they must not outlive it.
        blockingConditions.clear();
        conjunctions.clear();
    }
}

bool PriorityFilter::higher(const Pending& a, const Pending& b) const
{
    if (a.transition == b.transition) {
        return false;
    }
    // The channel order decides first, in either direction; levels count only where it ranks
    // neither channel above the other. There level 3 beats level 1, and equal levels leave neither
    // higher.
    if (system->isHigherPriority(a.channel, b.channel)) {
        return true;
    }
    if (system->isHigherPriority(b.channel, a.channel)) {
        return false;
    }
    return a.level > b.level;
}

const ExpressionRef& PriorityFilter::notEnabled(const Pending& t)
{
    ExpressionRef& condition = blockingConditions[t.transition];
    if (!condition) {
        const bool broadcast = t.channel > 0 && getChannel(static_cast<int32_t>(t.channel)).broadcast;
        ExpressionRef result = t.transition[0]->getClockGuard()->negate();
        if (!broadcast) {
            for (EdgeTuple edge = t.transition + 1; *edge != nullptr; ++edge) {
                result = ExpressionRef(new OrExpr(result, (*edge)->getClockGuard()->negate()));
            }
        }
        // Stored only when complete, so a throw while building leaves the entry null and the next
        // call starts over. Guards x<=5 and y>2 give a condition that holds where x>5 or y<=2.
        condition = result;
    }
    return condition;
}

const ExpressionRef& PriorityFilter::allNotEnabled()
{
    key.clear();
    for (uint32_t b : blockers) {
        key.push_back(pending[b].transition);
    }
    // The order of the list is part of the key, so the same transitions in another order get their
    // own entry.
    auto found = conjunctions.find(key);
    if (found != conjunctions.end()) {
        return found->second;
    }
    ExpressionRef condition;
    for (uint32_t b : blockers) {
        condition = makeConjunction(condition, notEnabled(pending[b]));
    }
    return conjunctions.emplace(key, condition).first->second;
}

void PriorityFilter::handOn(SymbolicState* state, EdgeTuple transition, const ExpressionRef& condition)
{
    Successor item;
    item.state = state;
    item.transition = transition;
    item.handle = condition;
    if (next == nullptr) {
        pipeline::dropItem(&item);
        return;
    }
    // The item lives only for this call, and the state is the receiver's from here on: callers do
    // not release it, even after a throw.
    next->put(&item);
}

bool PriorityFilter::put(Successor* item)
{
    if (item == nullptr) {
        return true;
    }
    if (!isEmptyTransition(item->transition)) {
        // Channel and level stay 0 until resolve computes them on the source state.
        pending.push_back(Pending{internEdgeTuple(item->transition), 0, 0});
        return true;
    }
    try {
        resolve(item->state);
    } catch (...) {
        pending.clear();
        throw;
    }
    pending.clear();
    if (next != nullptr) {
        next->put(nullptr);
    }
    return true;
}

void PriorityFilter::resolve(SymbolicState* state)
{
    if (pending.empty()) {
        state->release();
        return;
    }
    // The channel and level of every transition, evaluated once on the source state.
    try {
        for (Pending& t : pending) {
            const Edge* first = t.transition[0];
            const int32_t sync = first->evaluateSync(state);
            // The sign is dropped, so 3 and -3 both give channel 3; widening to 64 bits keeps the
            // absolute value of the smallest int32_t defined.
            t.channel = static_cast<uint32_t>(std::abs(static_cast<int64_t>(sync)));
            if (t.channel > 0 && getChannel(static_cast<int32_t>(t.channel)).broadcast) {
                // A broadcast is as urgent as its sender, whatever its receivers' levels.
                t.level = first->getProcess()->priority;
            } else {
                t.level = first->getProcess()->priority;
                for (EdgeTuple edge = t.transition + 1; *edge != nullptr; ++edge) {
                    t.level = std::max(t.level, (*edge)->getProcess()->priority);
                }
            }
        }
    } catch (...) {
        state->release();
        throw;
    }
    if (pairwise) {
        resolvePairwise(state);
    } else {
        resolveFullOrder(state);
    }
}

void PriorityFilter::resolvePairwise(SymbolicState* state)
{
    const size_t n = pending.size();
    if (state->zone.getDimension() < 2) {
        // Without clocks a transition is blocked by any higher one.
        unblocked.clear();
        for (size_t p = 0; p < n; ++p) {
            bool blocked = false;
            for (size_t q = 0; q < n && !blocked; ++q) {
                blocked = higher(pending[q], pending[p]);
            }
            if (!blocked) {
                unblocked.push_back(static_cast<uint32_t>(p));
            }
        }
        // Possible when channels and levels disagree: a (level 1) beats b (level 3) by channel, b
        // beats c (level 2) by level, and c beats a by level, so all three are blocked.
        if (unblocked.empty()) {
            state->release();
            return;
        }
        const size_t last = unblocked.size() - 1;
        try {
            for (size_t k = 0; k < last; ++k) {
                handOn(state->clone(), pending[unblocked[k]].transition, nullptr);
            }
        } catch (...) {
            state->release();
            throw;
        }
        // The last transition takes the original, so three unblocked ones cost two clones. This
        // call stands outside the try because a throw must not release a state already handed on.
        handOn(state, pending[unblocked[last]].transition, nullptr);
        return;
    }

    // With clocks a transition may fire where none of the higher ones is enabled.
    try {
        for (size_t p = 0; p < n; ++p) {
            blockers.clear();
            for (size_t q = 0; q < n; ++q) {
                if (higher(pending[q], pending[p])) {
                    blockers.push_back(static_cast<uint32_t>(q));
                }
            }
            const ExpressionRef& condition = allNotEnabled();
            // The condition narrows the zone, so it is evaluated on a clone and the source stays
            // whole for the next transition. If the only higher transition has guard x<=5, this
            // copy keeps x>5; a result of 0 means nothing is left.
            SymbolicState* copy = state->clone();
            if (condition) {
                int32_t left;
                try {
                    left = condition->evaluate(copy);
                } catch (...) {
                    copy->release();
                    throw;
                }
                if (left == 0) {
                    copy->release();
                    continue;
                }
            }
            handOn(copy, pending[p].transition, condition);
        }
    } catch (...) {
        state->release();
        throw;
    }
    state->release();
}

void PriorityFilter::resolveFullOrder(SymbolicState* state)
{
    // Highest first. An insertion sort: the comparison need not be a strict weak order, and the
    // lists are short.
    const size_t n = pending.size();
    for (size_t i = 1; i < n; ++i) {
        const Pending t = pending[i];
        size_t j = i;
        while (j > 0 && higher(t, pending[j - 1])) {
            pending[j] = pending[j - 1];
            --j;
        }
        pending[j] = t;
    }

    try {
        if (state->zone.getDimension() < 2) {
            // Only the top class fires.
            for (size_t k = 0; k < n && !higher(pending[0], pending[k]); ++k) {
                handOn(state->clone(), pending[k].transition, nullptr);
            }
            state->release();
            return;
        }

        // Class by class: each class fires where no transition of a higher class is enabled.
        // `blocked` describes where some transition of the classes before is enabled.
        ExpressionRef blocked;
        size_t k = 0;
        while (k < n) {
            const size_t first = k;
            // A transition is not higher than itself, so each round takes at least one and the
            // outer loop ends.
            for (; k < n && !higher(pending[first], pending[k]); ++k) {
                handOn(state->clone(), pending[k].transition, blocked);
            }
            if (k < n) {
                blockers.clear();
                for (size_t c = first; c < k; ++c) {
                    blockers.push_back(static_cast<uint32_t>(c));
                }
                const ExpressionRef classCondition = allNotEnabled();
                blockers.clear();
                for (size_t c = 0; c < k; ++c) {
                    blockers.push_back(static_cast<uint32_t>(c));
                }
                blocked = allNotEnabled();
                // Narrows the source itself, so clones for later classes are already cut and only
                // the newest class needs evaluating. With classes A, then B and C, then D, this
                // round evaluates the condition of B and C, while D's item carries the conjunction
                // over A, B and C. At 0 no lower class can fire.
                if (classCondition->evaluate(state) == 0) {
                    break;
                }
            }
        }
    } catch (...) {
        state->release();
        throw;
    }
    state->release();
}

pipeline::Connectable* makePriorityFilter(FilterConfiguration*)
{
    return new PriorityFilter;
}
