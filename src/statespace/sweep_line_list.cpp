/*
 * Stores symbolic states in a list of layers by progress vector and hands them out layer by layer.
 * storeInLayer computes the vector, finds or makes the layer, settles the new zones against those
 * stored there and queues what is left. get then takes an entry from the current layer, load
 * copies its state out and finish lets go of it. Color 0 marks a node as removed, yet one that is
 * still queued or taken stays in memory until its entry comes back. get moves current along, and
 * storing judges by it whether a state lies behind the sweep line.
 */
#include "statespace/sweep_line_list.h"

#include <algorithm>
#include <climits>

#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "support/exceptions.h"

namespace {

// v[i] >= w[i] for every i.
bool dominates(const std::vector<int32_t>& v, const std::vector<int32_t>& w)
{
    // This is a partial order: of (1,0) and (0,1) neither dominates the other. Empty vectors
    // dominate each other, so without measures the first layer takes every state.
    for (size_t i = 0; i < v.size() && i < w.size(); ++i) {
        if (v[i] < w[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// ---- ProgressExpression --------------------------------------------------------------------------

ProgressExpression::ProgressExpression(const ExpressionRef& guard, const ExpressionRef& measure)
    : guard(guard), measure(measure)
{
    reads = guard->reads;
    reads.insert(measure->reads.begin(), measure->reads.end());
}

void ProgressExpression::accept(ExpressionVisitor& visitor)
{
    guard->accept(visitor);
    measure->accept(visitor);
}

int32_t ProgressExpression::evaluate(PublicState* state)
{
    if (guard->evaluate(state) == 0) {
        return minusInfinity;
    }
    return measure->evaluate(state);
}

// ---- Layers --------------------------------------------------------------------------------------

CSSSweepLinePassedWaitingList::~CSSSweepLinePassedWaitingList()
{
    // Dropping the layers recolors nodes in the store, so the store has to go last.
    dropLayers();
    delete prototype;
    measures.clear();
    store.release();
}

CSSSweepLinePassedWaitingList::Layer CSSSweepLinePassedWaitingList::makeLayer(const std::vector<int32_t>& vector)
{
    Layer layer;
    layer.vector = vector;
    layer.order = prototype->create();
    // create returns an order without configuration, and a priority order throws on its first put
    // when it has no function.
    if (hasPriorityFunction) {
        layer.order->setProperty(PROPERTY_PRIORITYFUNCTION, priorityFunction);
    }
    layer.order->begin();
    layer.ordinary = store->newColor();
    layer.persistent = store->newColor();
    layer.colors.insert(layer.ordinary);
    layer.colors.insert(layer.persistent);
    layer.ordinaryColor.insert(layer.ordinary);
    return layer;
}

void CSSSweepLinePassedWaitingList::letGo(CSS::Node* node)
{
    // A node removed while an entry still pointed to it had to outlive its removal; now that the
    // entry is back, it can go.
    if (node->color() == 0) {
        store->freeNode(node);
    } else {
        node->setHeld(false);
    }
}

void CSSSweepLinePassedWaitingList::dropLayer(Layer& layer)
{
    // Draining comes first: nodes already removed are freed, and the rest lose their hold before
    // the recoloring removes them.
    key_t* entry = nullptr;
    while (layer.order != nullptr && layer.order->get(entry)) {
        letGo(CSS::nodeOfPayload(entry));
    }
    if (store != nullptr) {
        store->recolorAll(layer.colors, 0);
    }
    delete layer.order;
    layer.order = nullptr;
}

void CSSSweepLinePassedWaitingList::dropLayers()
{
    for (Layer& layer : layers) {
        dropLayer(layer);
    }
    layers.clear();
    current = layers.end();
    currentKey = nullptr;
}

void CSSSweepLinePassedWaitingList::clear()
{
    dropLayers();
    // A bound set by PROPERTY_MINCOST lasts until the next clear, so begin and end undo it too.
    costBound = noBound;
    // The first layer's vector is the lowest possible, so each computed vector dominates it.
    // Without a store or an order the list is left with no layers, and current equals
    // layers.end().
    if (store != nullptr && prototype != nullptr) {
        layers.push_back(makeLayer(std::vector<int32_t>(measures.size(), minusInfinity)));
    }
    current = layers.begin();
}

CSS& CSSSweepLinePassedWaitingList::requireStore()
{
    if (layers.empty()) {
        clear();
    }
    if (store == nullptr || prototype == nullptr || layers.empty()) {
        throw Bug("Passed-waiting list used without a store or an order");
    }
    return *store;
}

std::vector<std::vector<int32_t>> CSSSweepLinePassedWaitingList::layerVectors() const
{
    std::vector<std::vector<int32_t>> vectors;
    for (const Layer& layer : layers) {
        vectors.push_back(layer.vector);
    }
    return vectors;
}

const std::vector<int32_t>& CSSSweepLinePassedWaitingList::currentVector() const
{
    if (current == layers.end()) {
        throw Bug("The sweep line has no current layer");
    }
    return current->vector;
}

// ---- Configuration -------------------------------------------------------------------------------

void CSSSweepLinePassedWaitingList::setProperty(const char* key, void* value)
{
    // The orders see the key before it is handled below, so a prototype made by this very call
    // does not receive it.
    if (prototype != nullptr) {
        prototype->setProperty(key, value);
    }
    for (Layer& layer : layers) {
        layer.order->setProperty(key, value);
    }

    if (key == PROPERTY_SYSTEM) {
        measures.clear();
        if (auto* system = static_cast<System*>(value)) {
            for (const System::ExpressionPair& measure : system->progressMeasures) {
                measures.push_back(measure.first ? ExpressionRef(new ProgressExpression(measure.first, measure.second))
                                                 : measure.second);
            }
        }
        progress.assign(measures.size(), 0);
        // Layers made for another number of measures cannot be compared with the new vectors.
        if (!layers.empty() && layers.front().vector.size() != measures.size()) {
            dropLayers();
        }
    } else if (key == PROPERTY_COLOR_STATE_SET) {
        // The layers' colors belong to the store they were made in.
        dropLayers();
        store = static_cast<CSS*>(value);
    } else if (key == PROPERTY_STATE_ORDER) {
        delete prototype;
        prototype = value != nullptr ? newStateOrder<key_t*>(*static_cast<const int*>(value)) : nullptr;
    } else if (key == PROPERTY_STATISTICS) {
        setCollector(static_cast<StatisticsCollector*>(value));
        addStatistic(1, category, "Size", "states");
        addStatistic(2, category, "Load", "states");
    } else if (key == PROPERTY_MINCOST) {
        if (value != nullptr) {
            costBound = *static_cast<const int*>(value);
        }
    } else if (key == PROPERTY_PRUNING) {
        pruning = pipeline::toStateFunction(value);
    } else if (key == PROPERTY_PRIORITYFUNCTION) {
        priorityFunction = value;
        hasPriorityFunction = true;
    }
}

void CSSSweepLinePassedWaitingList::begin()
{
    clear();
    storedZones = 0;
    for (Layer& layer : layers) {
        layer.order->begin();
    }
}

void CSSSweepLinePassedWaitingList::end()
{
    // storedZones keeps its value, so the Size figure can still be read after the search.
    clear();
    for (Layer& layer : layers) {
        layer.order->end();
    }
}

// ---- Storing -------------------------------------------------------------------------------------

bool CSSSweepLinePassedWaitingList::pruned(const SymbolicState* state) const
{
    // A cost equal to the bound is pruned: with a bound of 20, a state at 20 goes and one at 19
    // stays. Without a bound the function is not called.
    return pruning != nullptr && costBound < noBound && pruning(state) >= costBound;
}

void CSSSweepLinePassedWaitingList::computeProgress(SymbolicState* state)
{
    for (size_t i = 0; i < measures.size(); ++i) {
        // Nothing lies below the first layer: a value beyond minus infinity counts as it.
        progress[i] = std::max(measures[i]->evaluate(state), minusInfinity);
    }
}

CSSSweepLinePassedWaitingList::LayerList::iterator CSSSweepLinePassedWaitingList::findLayer()
{
    LayerList::iterator layer;
    LayerList::iterator end;
    // Take one measure and layers at minus infinity, 2 and 5. If 2 is current, a state at 3 starts
    // the scan at 2, stops at 5 as the first layer that dominates it, and gets a new layer in
    // between. If 5 is current, a state at 1 starts at 2 and gets its layer before that one, where
    // it waits for the next sweep.
    if (current == layers.begin() || dominates(progress, current->vector)) {
        layer = current;
        end = layers.end();
    } else {
        // Behind the sweep line: between the first layer and the current one.
        layer = std::next(layers.begin());
        end = current;
    }
    while (layer != end && !dominates(layer->vector, progress)) {
        ++layer;
    }
    if (layer != end && layer->vector == progress) {
        return layer;
    }
    // List iterators survive an insertion, so current still points to its layer. When no layer in
    // the range dominates the vector, the new one goes to the end of the range, which behind the
    // sweep line is just before current.
    return layers.insert(layer, makeLayer(progress));
}

bool CSSSweepLinePassedWaitingList::storeZones(Layer& layer, SymbolicState* state, int32_t color)
{
    CSS& css = *store;
    const CSS::StateKey key = css.makeKey(state);
    // The order ranks each entry by a state with exactly its zone: the state itself when it has
    // one zone, else a pooled copy of its discrete part.
    const bool single = state->zone.size() == 1;
    bool stored = false;
    for (const dbm::zone_t& zone : state->zone) {
        CSS::Node* node = css.addNode(key, zone, color, true, true);
        ++storedZones;
        auto* payload = static_cast<key_t*>(node->payload());
        payload->traceIndex = state->traceIndex;
        payload->storeMark = state->storeMark;
        if (single) {
            layer.order->put(state, payload);
        } else {
            SymbolicState* rank = state->cloneDiscrete();
            rank->zone.assignZone(zone);
            layer.order->put(rank, payload);
            rank->release();
        }
        stored = true;
    }
    return stored;
}

bool CSSSweepLinePassedWaitingList::put(Successor* successor)
{
    return storeInLayer(successor, false);
}

bool CHSweepLinePassedWaitingList::putHull(Successor* successor)
{
    return storeInLayer(successor, true);
}

bool CSSSweepLinePassedWaitingList::storeInLayer(Successor* successor, bool hull)
{
    SymbolicState* state = successor->state;
    if (pruned(state)) {
        return drop(successor);
    }
    CSS& css = requireStore();
    if (hull) {
        state->zone.convexHull();
    }
    computeProgress(state);
    const LayerList::iterator layer = findLayer();
    // With the current layer at 5, a state at 3 is persistent and one at 5 or 7 is ordinary. The
    // comparison is with the current layer, whether or not the state's own layer existed before.
    bool persistent = !dominates(progress, current->vector);

    const CSS::StateKey key = css.makeKey(state);
    const int32_t cost = state->getCost();
    CSS::Iterator it = css.firstSameDiscrete(key, layer->colors);
    for (CSS::Node* node = it.node; node != nullptr;) {
        CSS::Node* stored = node;
        node = css.nextSameDiscrete(it);  // before stored may be removed
        switch (css.relateAndEliminate(state->zone, cost, stored)) {
        case 2:
            return drop(successor);
        case 0:
            if (!hull) {
                break;
            }
            // Neither covers the other: the hull of both replaces the stored zone.
            css.widenByNode(state->zone, stored);
            [[fallthrough]];
        default:
            // The new zone includes the stored one and takes over its persistence.
            persistent = persistent || stored->color() == layer->persistent;
            // If the node is still queued, its entry stays in the order, and get frees the node on
            // reaching it.
            css.recolor(stored, 0);
            --storedZones;
            break;
        }
    }
    if (!storeZones(*layer, state, persistent ? layer->persistent : layer->ordinary)) {
        return drop(successor);
    }
    return forward(successor);
}

// ---- The sweep -----------------------------------------------------------------------------------

bool CSSSweepLinePassedWaitingList::get(SymbolicStateReference** reference)
{
    if (layers.empty()) {
        return false;
    }
    // Two passes are enough: the first runs from the current layer to the last, the second covers
    // the whole list, and nothing is put in between.
    for (int sweep = 0; sweep < 2; ++sweep) {
        while (current != layers.end()) {
            key_t* entry = nullptr;
            while (current->order->get(entry)) {
                CSS::Node* node = CSS::nodeOfPayload(entry);
                if (node->color() == 0) {
                    store->freeNode(node);
                    continue;
                }
                currentKey = entry;
                *reference = this;
                return true;
            }
            // The layer has nothing left to explore: its ordinary states go.
            if (store->colorCount(current->ordinary) != 0) {
                store->recolorAll(current->ordinaryColor, 0);
            }
            // The first layer stays even when empty, as the next sweep and findLayer count on it.
            // Another layer stays while it has persistent states, explored or not, so that later
            // arrivals can still be compared with them.
            if (current == layers.begin() || store->colorCount(current->persistent) != 0) {
                ++current;
            } else {
                delete current->order;
                current = layers.erase(current);
            }
        }
        // A new sweep from the first layer explores the persistent states left behind.
        current = layers.begin();
    }
    return false;
}

void CSSSweepLinePassedWaitingList::load(SymbolicState* state)
{
    if (currentKey == nullptr) {
        throw Bug("No waiting state was taken");
    }
    store->loadNode(CSS::nodeOfPayload(currentKey), state);
    state->traceIndex = currentKey->traceIndex;
    state->storeMark = currentKey->storeMark;
}

void CSSSweepLinePassedWaitingList::finish(bool drop)
{
    if (currentKey == nullptr) {
        return;
    }
    CSS::Node* node = CSS::nodeOfPayload(currentKey);
    currentKey = nullptr;
    // The color test spares persistent nodes and those removed meanwhile, which storedZones no
    // longer counts. Recoloring has to precede letGo, which then sees color 0 and frees the node.
    if (drop && current != layers.end() && node->color() != 0 && node->color() == current->ordinary) {
        store->recolor(node, 0);
        --storedZones;
    }
    letGo(node);
}

// ---- Figures -------------------------------------------------------------------------------------

uint64_t CSSSweepLinePassedWaitingList::waitingSize()
{
    uint64_t waiting = 0;
    for (const Layer& layer : layers) {
        // Entries whose nodes were removed while queued still count here until get meets them.
        waiting += layer.order->size();
    }
    return waiting;
}

int CSSSweepLinePassedWaitingList::value(int id)
{
    switch (id) {
    case 1:
        // Clamped, since the count has 64 bits and the figure is an int.
        return static_cast<int>(std::min<int64_t>(storedZones, INT32_MAX));
    case 2:
        return static_cast<int>(waitingSize());
    default:
        throw Bug("Unknown statistics ID");
    }
}
