#include "statespace/reachability_filter.h"

#include <cstdlib>
#include <iostream>
#include <memory>

#include "pipeline/distance_filter.h"
#include "pipeline/filter_configuration.h"
#include "pipeline/keys.h"
#include "pipeline/sorting_filter.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/value_array.h"
#include "statespace/passed_waiting_list.h"
#include "statespace/path.h"
#include "statespace/trace.h"
#include "support/exceptions.h"
#include "support/progress_line.h"

namespace {

bool dumpingStates()
{
    return std::getenv("MIRVEK_DUMP_STATE") != nullptr;
}

}  // namespace

// ---- Supremum and infimum ------------------------------------------------------------------------

void ReachabilitySup::setProperty(const char* key, void* value)
{
    if (key == PROPERTY_SUP_FEEDBACK) {
        results = static_cast<Record*>(value);
    } else if (key == PROPERTY_JOB) {
        job = static_cast<pipeline::JobInterface*>(value);
        takeExpressions();
    }
}

void ReachabilitySup::begin()
{
    takeExpressions();
}

void ReachabilitySup::takeExpressions()
{
    expressions.clear();
    if (job != nullptr) {
        const uint32_t count = job->expressionCount();
        for (uint32_t i = 0; i < count; ++i) {
            expressions.push_back(job->getExpression(i));
        }
    }
}

void ReachabilitySup::record(Record& r, int32_t value) const
{
    if (value >= r.upper) {
        r.upper = value;
        r.seen = true;
    }
}

void ReachabilityInf::record(Record& r, int32_t value) const
{
    if (value <= r.lower) {
        r.lower = value;
        r.seen = true;
    }
}

bool ReachabilitySup::put(Successor* item)
{
    if (item == nullptr) {
        return true;
    }
    SymbolicState* state = item->state;
    bool settled = true;
    try {
        if (!expressions.empty() && expressions[0]->evaluate(state) == 0) {
            pipeline::dropItem(item);
            return false;
        }
        for (size_t i = 1; i < expressions.size(); ++i) {
            const int32_t value = expressions[i]->evaluate(state);
            if (results != nullptr) {
                Record& r = results[i - 1];
                record(r, value);
                settled = settled && r.upper == r.lower;
            }
        }
    } catch (...) {
        pipeline::dropItem(item);
        throw;
    }
    if (!settled || next == nullptr) {
        pipeline::dropItem(item);
        return false;
    }
    return next->put(item);
}

// ---- ReachabilityFilter --------------------------------------------------------------------------

ReachabilityFilter::ReachabilityFilter(FilterConfiguration* registry) : registry(registry)
{
    using Stage = pipeline::Filter<Successor, Successor>;
    canonizeStage = addMember(registry->getAs<Stage>(FILTER_CANONIZE));
    extrapolationStage = addMember(registry->getAs<Stage>(FILTER_EXTRAPOLATION));
    expansionStage = addMember(registry->getAs<pipeline::Filter<SymbolicState, Successor>>(FILTER_EXPANSION));
    delayStage = addMember(registry->getAs<Stage>(FILTER_DELAY));
    queryStage = addMember(registry->getAs<Stage>(FILTER_QUERY));
    successorStage = addMember(registry->getAs<Stage>(FILTER_SUCCESSOR));
    transitionStage = addMember(registry->getAs<pipeline::Filter<SymbolicState, Successor>>(FILTER_TRANSITION));
    progressStage = addMember(registry->getAs<pipeline::Filter<SymbolicState, SymbolicState>>(FILTER_PROGRESS));
    traceStage = addMember(registry->getAs<Stage>(FILTER_TRACESTORE));
    sortingStage = addMember(registry->getAs<SortingFilter>(FILTER_SORTING));
    copyStage = addMember(registry->getAs<Stage>(FILTER_COPY));
    symmetryStage = addMember(registry->getAs<Stage>(FILTER_SYMMETRY));
    list = addMember(registry->getAs<PassedWaitingList>(FILTER_PASSED_WAITING_LIST));
    distanceStage = addMember(registry->getAs<Stage>(FILTER_DISTANCE));
    supStage = addMember(new ReachabilitySup);
    infStage = addMember(new ReachabilityInf);
    observableStage = addMember(new pipeline::ObservableFilter<SymbolicState>(sortingStage));
}

ReachabilityFilter::~ReachabilityFilter()
{
    releaseCandidates();
    expression.release();
    system.release();
}

void ReachabilityFilter::setProperty(const char* key, void* value)
{
    if (key == PROPERTY_STOP) {
        stop = true;
    } else if (key == PROPERTY_EXPRESSION) {
        expression = static_cast<Expression*>(value);
    } else if (key == PROPERTY_REACHEDSTATE) {
        reached = static_cast<SymbolicState*>(value);
        if (reached != nullptr && dumpingStates()) {
            eraseProgressLine();
            std::cerr << "Reached:" << std::endl;
            reached->print(std::cerr, nullptr);
            System* owner = reached->getSystem();
            SystemClockAccessor clocks(owner, reached);
            std::cerr << reached->zone.toString(clocks) << std::endl;
        }
    } else if (key == PROPERTY_MINCOST) {
        cheapestGoal = true;
        if (value != nullptr && dumpingStates()) {
            eraseProgressLine();
            std::cerr << "cost=" << *static_cast<const int*>(value) << std::endl;
        }
    } else if (key == PROPERTY_SILENT) {
        if (value != nullptr) {
            silent = *static_cast<const bool*>(value);
        }
    } else if (key == PROPERTY_SYSTEM) {
        system = static_cast<System*>(value);
    } else if (key == PROPERTY_CHECKTRACE) {
        checkTraces = true;
    } else if (key == PROPERTY_TRACESTORE) {
        traceStore = static_cast<TraceStore*>(value);
        trace = traceStore != nullptr;
    } else if (key == PROPERTY_TARGET_ORDER) {
        targetOrder = true;
    } else if (key == PROPERTY_JOB) {
        job = static_cast<pipeline::JobInterface*>(value);
        const int32_t type = job != nullptr ? job->getPropertyType() : 0;
        supremum = type == 43;
        infimum = type == 44;
    }
    members.setProperty(key, value);
}

void ReachabilityFilter::begin()
{
    using Stage = pipeline::Filter<Successor, Successor>;
    reached = nullptr;
    // A stop is forgotten when a search begins, not when its first state arrives: an interrupt
    // that comes between the two still ends the search.
    stop = false;

    // The head, and the stages in front of the transition stage.
    if (sortingStage != nullptr) {
        head = observableStage;
    } else if (silent || progressStage == nullptr) {
        head = transitionStage;
    } else {
        head = progressStage;
    }
    pipeline::Generator<SymbolicState>* beforeTransitions = observableStage;
    if (!silent && progressStage != nullptr) {
        observableStage->connect(progressStage);
        beforeTransitions = progressStage;
    }
    beforeTransitions->connect(transitionStage);

    // From the transitions to the passed-waiting list, skipping absent stages.
    Stage* chain[] = {copyStage,
                                successorStage,
                                targetOrder ? distanceStage : nullptr,
                                sortingStage,
                                trace ? traceStage : nullptr,
                                delayStage,
                                canonizeStage,
                                symmetryStage,
                                extrapolationStage};
    pipeline::Sink<Successor>* listSink = list;
    pipeline::Generator<Successor>* last = transitionStage;
    for (Stage* stage : chain) {
        if (stage == nullptr) {
            continue;
        }
        if (last != nullptr) {
            last->connect(stage);
        }
        last = stage;
    }
    if (last != nullptr) {
        last->connect(listSink);
    }

    // The goal stage between the list and the terminal sink; the expansion stage hands the
    // states of a reused list (and those its space optimisation left out) to it as well.
    // While traces are checked, a goal waits for its check before it reaches the terminal sink.
    // Suprema and infima take their values from every state stored, which no single trace
    // confirms: their goals are not held.
    Stage* goal = supremum ? supStage : infimum ? static_cast<Stage*>(infStage) : queryStage;
    pipeline::Sink<Successor>* output = checkTraces && !supremum && !infimum ? &candidateSink : next;
    pipeline::Sink<Successor>* afterList = goal != nullptr ? static_cast<pipeline::Sink<Successor>*>(goal) : output;
    if (list != nullptr) {
        list->connect(afterList);
    }
    if (goal != nullptr) {
        goal->connect(output);
    }
    if (expansionStage != nullptr) {
        expansionStage->connect(afterList);
    }

    releaseCandidates();
    phase = Phase::hull;
    members.begin();
}

void ReachabilityFilter::end()
{
    cheapestGoal = false;
    members.end();
}

bool ReachabilityFilter::put(Successor* item)
{
    if (list == nullptr || delayStage == nullptr || head == nullptr) {
        pipeline::dropItem(item);
        throw Bug("The reachability search needs a passed-waiting list, a delay stage and a transition stage");
    }
    System* owner = item->state->getSystem();
    SymbolicStateReference* reference = nullptr;
    // A cheapest goal is searched on exact states from the start, before a reused list could
    // hand over states of the over-approximation; a list that cannot store so stays as it is.
    if (checkTraces && cheapestGoal && list->storeAllExactly()) {
        enter(Phase::exact);
    }

    // States a reused list already holds: the goal stage sees each again.
    std::unique_ptr<pipeline::Source<SymbolicStateReference*>> enumeration(list->enumerate());
    if (enumeration != nullptr && expansionStage != nullptr) {
        while (!stop && enumeration->get(&reference)) {
            SymbolicState* state = owner->acquireState();
            reference->load(state);
            reference->finish(false);
            expansionStage->put(state);
            checkCandidates();
        }
        if (stop) {
            pipeline::dropItem(item);
            stop = false;
            return true;
        }
    }

    // The initial state is stored like any successor, and tested there.
    const int32_t root = item->state->traceIndex;
    item->state->storeMark = 1;
    delayStage->put(item);
    checkCandidates();
    explore(owner);

    // Goals met only in the over-approximation leave the answer open: an exact search settles
    // it. A stop here is an interrupt or a confirmed goal: either ends the search as it is.
    if (metUnconfirmedGoal() && !stop && searchExactly(root)) {
        explore(owner);
    }
    // The stop ended this search; a later one from the same stage runs.
    stop = false;
    return true;
}

void ReachabilityFilter::explore(System* owner)
{
    SymbolicStateReference* reference = nullptr;
    while (!stop && phase != Phase::givenUp && list->get(&reference)) {
        SymbolicState* state = owner->acquireState();
        reference->load(state);
        reference->finish(state->storeMark == 0);
        head->put(state);
        checkCandidates();
    }
}

bool ReachabilityFilter::searchExactly(int32_t root)
{
    if (!system || !list->storeAllExactly()) {
        return false;
    }
    enter(Phase::exact);
    if (sortingStage != nullptr) {
        // A random order draws again what the search of the over-approximation drew: the exact
        // search goes the way the search without it goes.
        sortingStage->rewind();
    }
    Successor initial;
    initial.state = system->makeInitialState();
    initial.state->traceIndex = root;
    initial.state->storeMark = 1;
    initial.transition = emptyEdgeTuple();
    delayStage->put(&initial);
    checkCandidates();
    return true;
}

bool ReachabilityFilter::CandidateSink::put(Successor* item)
{
    if (item == nullptr || item->state == nullptr) {
        return false;
    }
    // The goals of an exact search need no check: they reach the terminal sink at once, as
    // without checks, so that a cheapest-goal sink bounds the costs as early.
    if (owner.phase == Phase::exact) {
        if (owner.next == nullptr) {
            pipeline::dropItem(item);
            return false;
        }
        return owner.next->put(item);
    }
    owner.candidates.push_back(item->state);
    item->state = nullptr;
    return true;
}

void ReachabilityFilter::releaseCandidates()
{
    for (SymbolicState* state : candidates) {
        state->release();
    }
    candidates.clear();
}

void ReachabilityFilter::checkCandidates()
{
    if (candidates.empty()) {
        return;
    }
    // Taken out first: a check may not add to the list it walks.
    std::vector<SymbolicState*> waiting;
    waiting.swap(candidates);
    bool handedOn = false;
    for (size_t i = 0; i < waiting.size(); ++i) {
        SymbolicState* state = waiting[i];
        waiting[i] = nullptr;
        bool confirmed = false;
        try {
            // Once a confirmed goal has stopped the search the others are not needed.
            confirmed = !(handedOn && stop) && confirm(state);
        } catch (...) {
            state->release();
            for (SymbolicState* rest : waiting) {
                if (rest != nullptr) {
                    rest->release();
                }
            }
            throw;
        }
        if (!confirmed || next == nullptr) {
            state->release();
            continue;
        }
        Successor goal;
        goal.state = state;
        goal.transition = emptyEdgeTuple();
        handedOn = true;
        next->put(&goal);
    }
}

bool ReachabilityFilter::confirm(SymbolicState* state)
{
    if (traceStore == nullptr || !system) {
        enter(Phase::givenUp);
        return false;
    }
    SymbolicState* initial = system->makeInitialState();
    PathList lastGeneration;
    PathList relaxedEnds;
    PathRef path;
    try {
        // The lists keep a replay that gets stuck from failing: it ends without a path.
        base::RefPtr<Trace> trace = traceStore->createTrace(state->traceIndex);
        path = makePath(registry, initial, trace, expression, &lastGeneration, &relaxedEnds);
    } catch (...) {
        initial->release();
        throw;
    }
    const bool confirmed = static_cast<bool>(path);
    if (!confirmed) {
        // The goal may lie in the over-approximation only. Searching on along the hull could
        // explore more than the exact search would in all: the exact search settles it instead.
        enter(Phase::givenUp);
    }
    lastGeneration.clear();
    relaxedEnds.clear();
    path.release();
    initial->release();
    return confirmed;
}

pipeline::Connectable* makeReachabilityFilter(FilterConfiguration* registry)
{
    return new ReachabilityFilter(registry);
}

void registerReachabilityFilters()
{
    registerBuiltinFilter(FILTER_REACHABILITY, makeReachabilityFilter);
    registerBuiltinFilter(FILTER_DISTANCE, makeDistanceFilter);
}
