/*
 * Keeps the states of a search that still wait for exploration, drops successors that stored
 * states cover, and hands waiting states out in a chosen order. The zones lie as colored nodes in
 * a constraint-system store, while the order holds entries that lead back to the nodes. put stores
 * and queues a state; get then takes an entry, load copies it into a state, and finish closes it
 * before the next get, since a list has room for one taken entry. Nodes are held while queued, so
 * one removed early keeps its memory until its entry comes out. Explored states live on as
 * recolored nodes or, in the bit-state list, as bits.
 */
#include "statespace/passed_waiting_list.h"

#include <algorithm>

#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "statespace/passed_list.h"
#include "support/exceptions.h"
#include "support/hash.h"

namespace {

// Every color: the filter of whole-store walks.
const ColorSet& everyColor()
{
    static const ColorSet colors;
    return colors;
}

}  // namespace

// ---- Common --------------------------------------------------------------------------------------

bool PassedWaitingList::forward(Successor* successor)
{
    if (next == nullptr) {
        return drop(successor);
    }
    next->put(successor);
    return true;
}

bool PassedWaitingList::drop(Successor* successor)
{
    pipeline::dropItem(successor);
    return false;
}

// ---- Constraint-system list ----------------------------------------------------------------------

CSSPassedWaitingList::~CSSPassedWaitingList()
{
    // The store can outlive the list, so queued nodes must be let go and the list's colors given
    // up. The qualified name makes plain that no override in a derived class runs from a
    // destructor.
    CSSPassedWaitingList::clear();
}

CSS& CSSPassedWaitingList::requireStore() const
{
    // put needs both: a node without an order entry would not be handed out, and an entry needs a
    // node to point to.
    if (store == nullptr || order == nullptr) {
        throw Bug("Passed-waiting list used without a store or an order");
    }
    return *store;
}

void CSSPassedWaitingList::setProperty(const char* key, void* value)
{
    if (key == PROPERTY_COLOR_STATE_SET) {
        if (store != nullptr && order != nullptr) {
            // The entries in the order point into the old store, so they are let go before the
            // store changes. With either part unset, put cannot have stored anything. Clearing
            // also resets the cost bound, so a bound meant for the new store has to be set
            // afterwards.
            clear();
        }
        store = static_cast<CSS*>(value);
        colors.clear();
        passedColor = waitingColor = 0;
        if (store != nullptr) {
            passedColor = store->newColor();
            waitingColor = store->newColor();
            colors.insert(passedColor);
            colors.insert(waitingColor);
        }
    } else if (key == PROPERTY_STATE_ORDER && value != nullptr) {
        if (store != nullptr && order != nullptr) {
            // The old order still has entries whose nodes are held. They must be drained through
            // it before it is replaced, or nothing would let those nodes go.
            clear();
        }
        order = newStateOrder<key_t*>(*static_cast<const int*>(value));
        members.add(order);
    } else if (key == PROPERTY_MINCOST && value != nullptr) {
        costBound = *static_cast<const int*>(value);
        // A finite bound arms one sweep of the store, which get runs once the countdown is used
        // up. A new bound starts the countdown afresh.
        if (costBound <= noBound - 1) {
            repruneCountdown = reprunePeriod;
        }
    } else if (key == PROPERTY_PRUNING) {
        pruning = pipeline::toStateFunction(value);
    } else if (key == PROPERTY_SYSTEM) {
        system = static_cast<System*>(value);
    } else if (key == PROPERTY_STATISTICS) {
        setCollector(static_cast<StatisticsCollector*>(value));
        addStatistic(1, category, "Size", "states");
        addStatistic(2, category, "Load", "states");
    }
    CompoundPassedWaitingList::setProperty(key, value);
}

bool CSSPassedWaitingList::pruned(const SymbolicState* state) const
{
    // A state that merely equals the bound goes too: with a bound of 10, a value of 10 is pruned
    // and 9 is kept. Without a pruning function or a finite bound nothing is pruned.
    return pruning != nullptr && costBound < noBound && pruning(state) >= costBound;
}

// The entry put into the order is the node's own payload, so the node must have been added with
// one and must keep its memory until the entry is taken out. The rank state just tells the order
// where the entry belongs.
void CSSPassedWaitingList::enqueue(CSS::Node* node, const SymbolicState* rank, int32_t traceIndex, int32_t storeMark)
{
    auto* payload = static_cast<key_t*>(node->payload());
    payload->traceIndex = traceIndex;
    payload->storeMark = storeMark;
    order->put(rank, payload);
}

// Uses the store and the order unchecked, so requireStore must have passed before. Returns false
// when the state has no zone left.
bool CSSPassedWaitingList::storeWaiting(SymbolicState* state)
{
    CSS& css = *store;
    const CSS::StateKey key = css.makeKey(state);
    // The order ranks each entry by a state with exactly its zone: the state itself when it has
    // one zone, else a pooled copy of its discrete part.
    const bool single = state->zone.size() == 1;
    bool stored = false;
    for (const dbm::zone_t& zone : state->zone) {
        // The node is added with a payload for the order entry and is held. A later state that
        // dominates it can then take its color while the entry still points to it.
        CSS::Node* node = css.addNode(key, zone, waitingColor, true, true);
        if (single) {
            enqueue(node, state, state->traceIndex, state->storeMark);
        } else {
            SymbolicState* rank = state->cloneDiscrete();
            rank->zone.assignZone(zone);
            enqueue(node, rank, state->traceIndex, state->storeMark);
            rank->release();
        }
        stored = true;
    }
    return stored;
}

bool CSSPassedWaitingList::put(Successor* successor)
{
    SymbolicState* state = successor->state;
    if (pruned(state)) {
        return drop(successor);
    }
    CSS& css = requireStore();
    const CSS::StateKey key = css.makeKey(state);
    // Both colors take part, so a state is compared with explored and waiting ones alike, and
    // nodes of either kind that it dominates are removed. A waiting one among them keeps its order
    // entry, which get later skips.
    if (css.checkAndEliminate(key, state->zone, colors, colors, colors)) {
        return drop(successor);
    }
    if (!storeWaiting(state)) {
        return drop(successor);
    }
    return forward(successor);
}

// Ends the order's hold on a node and may be called only once its entry is out of the order. Color
// 0 means the node was removed while held, so just its memory is left to free; any other node
// stays in the store, no longer held.
void CSSPassedWaitingList::letGo(CSS::Node* node)
{
    if (node->color() == 0) {
        store->freeNode(node);
    } else {
        node->setHeld(false);
    }
}

bool CSSPassedWaitingList::get(SymbolicStateReference** reference)
{
    // Runs before an entry is chosen, so states the sweep prunes are skipped in this same call.
    // With a countdown of 2, two calls bring it to 0, and the third sweeps and leaves -1, which
    // switches the sweep off until a new bound arrives.
    if (repruneCountdown >= 0) {
        if (repruneCountdown == 0) {
            reprune();
        }
        --repruneCountdown;
    }
    key_t* entry = nullptr;
    while (order != nullptr && order->get(entry)) {
        CSS::Node* node = CSS::nodeOfPayload(entry);
        // An entry can be out of date, its node having been dominated or pruned since it was
        // queued. The test against 0 is needed because waitingColor is itself 0 while no store is
        // set, and a removed node would then match.
        if (node->color() != 0 && node->color() == waitingColor) {
            current = entry;
            *reference = this;
            return true;
        }
        letGo(node);
    }
    return false;
}

void CSSPassedWaitingList::load(SymbolicState* state)
{
    if (current == nullptr) {
        throw Bug("No waiting state was taken");
    }
    // The entry stays current, so the node remains held and finish still has to follow. Trace
    // index and store mark come from the payload, where enqueue put them.
    store->loadNode(CSS::nodeOfPayload(current), state);
    state->traceIndex = current->traceIndex;
    state->storeMark = current->storeMark;
}

void CSSPassedWaitingList::finish(bool drop)
{
    if (current == nullptr) {
        return;
    }
    CSS::Node* node = CSS::nodeOfPayload(current);
    // Reset first, so a second finish does nothing. The node was looked up before, because it is
    // found through the entry.
    current = nullptr;
    // A successor of the state may have removed its node meanwhile (its zone included the node's):
    // then there is nothing left to recolor, only the memory to free.
    if (node->color() != 0) {
        if (drop) {
            // Color 0 takes the node out of the store, and letGo below then sees that color and
            // frees the memory.
            store->recolor(node, 0);
        } else {
            store->dropMeta(node);
            store->recolor(node, passedColor);
        }
    }
    letGo(node);
}

// Removes stored states that the present bound rules out, explored and waiting alike. The walk
// takes every color, so it also reaches nodes that other users of the store added. One pooled
// state is reloaded for each node and released at the end.
void CSSPassedWaitingList::reprune()
{
    if (pruning == nullptr || costBound >= noBound || store == nullptr || system == nullptr) {
        return;
    }
    SymbolicState* probe = system->acquireState();
    CSS::Iterator it = store->firstNode(everyColor());
    for (CSS::Node* node = it.node; node != nullptr;) {
        CSS::Node* visited = node;
        node = store->nextNode(it);  // before visited may be removed
        store->loadNode(visited, probe);
        if (pruning(probe) >= costBound) {
            store->recolor(visited, 0);
            // Counted so that the Size statistic does not fall when the sweep removes states.
            ++prunedCount;
        }
    }
    probe->release();
}

pipeline::Source<SymbolicStateReference*>* CSSPassedWaitingList::enumerate()
{
    // The walk is a new heap object that the caller receives. It reads the list's store and colors
    // through a pointer, so the list must outlive it.
    return new Enum(this);
}

void CSSPassedWaitingList::clear()
{
    key_t* entry = nullptr;
    // Entries exist only where a store was set, so letGo can use it unchecked. Nodes already at
    // color 0 are freed here, and the others lose their color just below.
    while (order != nullptr && order->get(entry)) {
        letGo(CSS::nodeOfPayload(entry));
    }
    if (store != nullptr) {
        store->recolorAll(colors, 0);
    }
    current = nullptr;
    costBound = noBound;
    repruneCountdown = -1;
    prunedCount = 0;
}

uint64_t CSSPassedWaitingList::size()
{
    return store == nullptr ? 0 : store->colorCount(passedColor) + store->colorCount(waitingColor);
}

uint64_t CSSPassedWaitingList::waitingSize()
{
    // A state that get has taken still counts as waiting, because its color changes only in
    // finish.
    return store == nullptr ? 0 : store->colorCount(waitingColor);
}

int CSSPassedWaitingList::value(int id)
{
    switch (id) {
    case 1:
        // The removed states are added back: 90 stored and 10 pruned report 100. The sum is capped
        // because a statistic is an int.
        return static_cast<int>(std::min<uint64_t>(size() + prunedCount, INT32_MAX));
    case 2:
        return static_cast<int>(waitingSize());
    default:
        throw Bug("Unknown statistics ID");
    }
}

// ---- Enumeration ---------------------------------------------------------------------------------

CSSPassedWaitingList::Enum::Enum(CSSPassedWaitingList* list) : list(list) {}

bool CSSPassedWaitingList::Enum::get(SymbolicStateReference** reference)
{
    if (list->store == nullptr) {
        return false;
    }
    // The walk starts with the first get rather than on construction, so it uses the colors the
    // list has at that moment.
    if (!started) {
        iterator = list->store->firstNode(list->colors);
        started = true;
    }
    // The walk stays one node ahead, so the node handed out may go from the store meanwhile.
    current = iterator.node;
    if (current == nullptr) {
        return false;
    }
    list->store->nextNode(iterator);
    *reference = this;
    return true;
}

void CSSPassedWaitingList::Enum::load(SymbolicState* state)
{
    if (current == nullptr) {
        throw Bug("No stored state was taken");
    }
    list->store->loadNode(current, state);
    // A node may have no payload left once its state is explored. The trace index and store mark
    // of the passed state then keep the values they had.
    if (current->payloadWords() != 0) {
        const auto* payload = static_cast<const key_t*>(current->payload());
        state->traceIndex = payload->traceIndex;
        state->storeMark = payload->storeMark;
    }
}

// Nothing to close: the walk takes no entry out of the order and changes no color.
void CSSPassedWaitingList::Enum::finish(bool) {}

// ---- Convex-hull list ----------------------------------------------------------------------------

bool CHPassedWaitingList::putHull(Successor* successor)
{
    SymbolicState* state = successor->state;
    CSS& css = requireStore();
    const CSS::StateKey key = css.makeKey(state);
    CSS::Node* node = css.findNode(key, colors);
    // With the zone reduced to its hull, the state itself can serve as the rank for the entry
    // below, and no copies are needed.
    state->zone.convexHull();
    if (node != nullptr) {
        switch (css.relateAndEliminate(state->zone, state->getCost(), node)) {
        case 2:
            return drop(successor);
        case 0:
            // Widen first, since the node is gone afterwards. If x in [0,2] is stored and [5,7]
            // arrives, the hull [0,7] replaces the node and is queued as a new waiting state, even
            // if [0,2] was already explored.
            css.widenByNode(state->zone, node);
            css.removeNode(node);
            break;
        default:
            css.removeNode(node);
            break;
        }
    }
    bool stored = false;
    for (const dbm::zone_t& zone : state->zone) {
        enqueue(css.addNode(key, zone, waitingColor, true, true), state, state->traceIndex, state->storeMark);
        stored = true;
    }
    return stored ? forward(successor) : drop(successor);
}

// ---- Bit-state list ------------------------------------------------------------------------------

CSSBitStateHashingPassedWaitingList::~CSSBitStateHashingPassedWaitingList()
{
    CSSBitStateHashingPassedWaitingList::clear();
}

CSS& CSSBitStateHashingPassedWaitingList::requireStore() const
{
    if (store == nullptr || order == nullptr) {
        throw Bug("Passed-waiting list used without a store or an order");
    }
    return *store;
}

void CSSBitStateHashingPassedWaitingList::begin()
{
    CompoundPassedWaitingList::begin();
    // Made once and kept by later calls, so bits from earlier exploration stay until clear or a
    // change of size.
    if (table == nullptr) {
        table.reset(new uint32_t[size_t{1} << (bits - 5)]());
    }
}

void CSSBitStateHashingPassedWaitingList::setProperty(const char* key, void* value)
{
    CompoundPassedWaitingList::setProperty(key, value);
    if (key == PROPERTY_COLOR_STATE_SET) {
        if (store != nullptr && order != nullptr) {
            clear();
        }
        store = static_cast<CSS*>(value);
        colors.clear();
        color = 0;
        if (store != nullptr) {
            color = store->newColor();
            colors.insert(color);
        }
    } else if (key == PROPERTY_STATE_ORDER && value != nullptr) {
        if (store != nullptr && order != nullptr) {
            clear();
        }
        order = newStateOrder<Element>(*static_cast<const int*>(value));
        members.add(order);
    } else if (key == PROPERTY_PASSEDSIZE && value != nullptr) {
        const int32_t requested = *static_cast<const int*>(value);
        if (requested != bits) {
            table.reset();
            bits = std::clamp(requested, BitStatePassedList::minimumBits, BitStatePassedList::maximumBits);
        }
    } else if (key == PROPERTY_STATISTICS) {
        setCollector(static_cast<StatisticsCollector*>(value));
        addStatistic(1, category, "Load", "states");
    } else if (key == PROPERTY_MINCOST && value != nullptr) {
        costBound = *static_cast<const int*>(value);
    } else if (key == PROPERTY_PRUNING) {
        pruning = pipeline::toStateFunction(value);
    }
}

bool CSSBitStateHashingPassedWaitingList::testBit(uint32_t index) const
{
    return table != nullptr && base::testBit(table.get(), index);
}

bool CSSBitStateHashingPassedWaitingList::put(Successor* successor)
{
    SymbolicState* state = successor->state;
    if (pruning != nullptr && costBound < CSSPassedWaitingList::noBound && pruning(state) >= costBound) {
        return drop(successor);
    }
    CSS& css = requireStore();
    const CSS::StateKey key = css.makeKey(state);
    // colors holds just the one color of waiting states, so explored ones are not looked for here.
    // They are known by their bits, which get tests.
    if (css.checkAndEliminate(key, state->zone, colors, colors, colors)) {
        return drop(successor);
    }
    const StateBitHash h = stateBitHash(state, buffer);
    const bool single = state->zone.size() == 1;
    bool stored = false;
    for (const dbm::zone_t& zone : state->zone) {
        CSS::Node* node = css.addNode(key, zone, color, false, true);
        const uint32_t hz = zoneBitHash(zone, h.h2);
        // The node is added without a payload, so the element carries the trace data and the node
        // pointer itself. The bit index is worked out now, while the discrete hash is at hand:
        // with bits = 27 it is the top 27 bits of the zone hash.
        const Element element{bits >= 32 ? hz : hz >> (32 - bits), state->storeMark, state->traceIndex, node};
        if (single) {
            order->put(state, element);
        } else {
            SymbolicState* rank = state->cloneDiscrete();
            rank->zone.assignZone(zone);
            order->put(rank, element);
            rank->release();
        }
        stored = true;
    }
    return stored ? forward(successor) : drop(successor);
}

void CSSBitStateHashingPassedWaitingList::letGo(CSS::Node* node)
{
    if (node->color() == 0) {
        store->freeNode(node);
    } else {
        node->setHeld(false);
    }
}

bool CSSBitStateHashingPassedWaitingList::get(SymbolicStateReference** reference)
{
    Element element{};
    while (order != nullptr && order->get(element)) {
        // Testing the bit here rather than in put also catches bits set after the element was
        // queued. If two waiting zones share a bit, exploring the first sets it and the second is
        // skipped.
        if (element.node->color() != 0 && element.node->color() == color && !testBit(element.bit)) {
            current = element;
            *reference = this;
            return true;
        }
        letGo(element.node);
    }
    return false;
}

void CSSBitStateHashingPassedWaitingList::load(SymbolicState* state)
{
    if (current.node == nullptr) {
        throw Bug("No waiting state was taken");
    }
    store->loadNode(current.node, state);
    state->storeMark = current.storeMark;
    // The successors of the state record it as their parent in a trace store.
    state->traceIndex = current.traceIndex;
}

void CSSBitStateHashingPassedWaitingList::finish(bool drop)
{
    CSS::Node* node = current.node;
    if (node == nullptr) {
        return;
    }
    const uint32_t bit = current.bit;
    current = Element{};
    // A dropped state leaves no bit, so the same zone can be stored and explored again later.
    if (!drop) {
        // The table can be missing here when the size was changed after begin.
        if (table == nullptr) {
            table.reset(new uint32_t[size_t{1} << (bits - 5)]());
        }
        base::setBit(table.get(), bit);
    }
    // The explored state lives on as its bit only. Its node may already have been removed by a
    // successor that included its zone; then only the memory is left to free.
    if (node->color() != 0) {
        // The hold has to end before the removal, because removing a held node leaves its memory
        // to whoever holds it.
        node->setHeld(false);
        store->removeNode(node);
    } else {
        store->freeNode(node);
    }
}

void CSSBitStateHashingPassedWaitingList::clear()
{
    Element element{};
    while (order != nullptr && order->get(element)) {
        letGo(element.node);
    }
    if (store != nullptr) {
        store->recolorAll(colors, 0);
    }
    if (table != nullptr) {
        // Zeroing the bits forgets the explored states, while the table keeps its size and memory.
        std::fill_n(table.get(), size_t{1} << (bits - 5), 0u);
    }
    current = Element{};
    costBound = CSSPassedWaitingList::noBound;
}

uint64_t CSSBitStateHashingPassedWaitingList::waitingSize()
{
    // finish removes the node of an explored state, so this count covers waiting states and the
    // one being explored.
    return store == nullptr ? 0 : store->colorCount(color);
}

int CSSBitStateHashingPassedWaitingList::value(int id)
{
    // Load has the ID 1 in this list, not 2 as in the list with two colors. The number must match
    // the one given to addStatistic.
    if (id == 1) {
        return static_cast<int>(waitingSize());
    }
    throw Bug("Unknown statistics ID");
}
