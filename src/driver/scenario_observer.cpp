// The observer automaton: one location per cut of the chart (the regions that have happened), a
// progress edge per region that may happen next, listening loops for communications that do not
// concern the chart, and the edges back to the start and into the error location.

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "driver/scenario_translator.h"

using namespace ZOLT;

namespace {

// Regions are copied between lists and cuts, so the number, not the address, identifies one.
bool sameNumber(const lsc_region_t& a, const lsc_region_t& b) { return a.number == b.number; }

bool contains(const std::vector<lsc_region_t>& list, const lsc_region_t& region)
{
    return std::any_of(list.begin(), list.end(), [&](const lsc_region_t& r) { return sameNumber(r, region); });
}

bool isCommitted(const location_t& location) { return location.symbol.getType().isKind(COMMITTED); }

bool isTrueConstant(const expression_t& e) { return e.getKind() == CONSTANT && e.getValue() == 1; }

lsc_cut_t cutOf(const Translator::CutEntry& entry)
{
    lsc_cut_t cut;
    cut.regions = entry.regions;
    return cut;
}

} // namespace

// An empty expression passes through, so callers need not test for a missing guard or update.
expression_t Translator::rebind(const expression_t& e) const
{
    return e.empty() ? e : e.cloneRebound(currentTemplate->declarations.frame, scope_t());
}

// Computes which regions may happen next after the given cut. The list is empty for a complete
// cut. The two filters at the end make the result uniform: all prechart regions or none, and all
// with a message or none. exploreCut, inPrechartPhase and others rely on this when they look at
// the first entry only.
std::vector<lsc_region_t> Translator::enabledRegions(const lsc_cut_t& cut) const
{
    std::vector<lsc_region_t> remaining;
    for (const lsc_region_t& region : regions) {
        if (!cut.contains(region)) {
            remaining.push_back(region);
        }
    }
    std::vector<std::vector<lsc_region_t>> lines;
    for (const instance_line_t& line : chart().instanceLines) {
        lines.push_back(lscRegionsOfInstanceLine(line, remaining));
    }
    std::vector<lsc_region_t> candidates;
    // The first remaining region of each instance line is a candidate; one that spans several
    // lines is taken once.
    for (const auto& list : lines) {
        if (!list.empty() && !contains(candidates, list.front())) {
            candidates.push_back(list.front());
        }
    }
    // A region is enabled only when it comes first on every line it belongs to.
    auto blocked = [&](const lsc_region_t& candidate) {
        // Take a message m from line A to line B, with a condition c before it on B only. On A the
        // first region is m, on B it is c, and B still contains m further on, so m is blocked and
        // only c stays.
        return std::any_of(lines.begin(), lines.end(), [&](const std::vector<lsc_region_t>& list) {
            return !list.empty() && !sameNumber(list.front(), candidate) && contains(list, candidate);
        });
    };
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(), blocked), candidates.end());
    // The prechart comes first; then conditions and updates go before messages.
    if (std::any_of(candidates.begin(), candidates.end(), isRegionInPrechart)) {
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                        [](const lsc_region_t& r) { return !isRegionInPrechart(r); }),
                         candidates.end());
    }
    if (std::any_of(candidates.begin(), candidates.end(), [](const lsc_region_t& r) { return !r.hasMessage(); })) {
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                        [](const lsc_region_t& r) { return r.hasMessage(); }),
                         candidates.end());
    }
    return candidates;
}

// Gives back the name under which newLocationName or its callers created the location, so edges
// can be attached by number. Location 0 is tested first because minLocation and maxLocation are 0
// until they are assigned; without a prechart the start itself is `lmin`.
std::string Translator::locationName(int32_t number) const
{
    if (number == 0) {
        return hasPrechart() ? "lpmin" : "lmin";
    }
    if (number == minLocation) {
        return "lmin";
    }
    if (number == maxLocation) {
        return "lmax";
    }
    if (number == errorLocation) {
        return "Err";
    }
    return "id" + std::to_string(number);
}

// The number is the current count of locations, that is, the position of the next one to be added.
// The caller must therefore create the location right after this call, before any other. With
// three locations present and neither flag set, the name is `id3`.
std::string Translator::newLocationName(bool isMin, bool isMax, int32_t& number)
{
    number = static_cast<int32_t>(currentTemplate->locations.size());
    if (isMax) {
        maxLocation = number;
        return "lmax";
    }
    if (isMin) {
        minLocation = number;
        return "lmin";
    }
    return "id" + std::to_string(number);
}

// Builds the locations and progress edges of the observer. The start is registered as the empty
// cut under key 0 before the search begins, because exploreCut looks its own source up in the
// table.
void Translator::buildCutAutomaton()
{
    minLocation = 0;
    maxLocation = 0;
    const std::string initialName = locationName(0);
    procState(initialName.c_str(), false, false);
    procStateInit(initialName.c_str());
    cuts[0] = CutEntry{{}, 0};
    lsc_cut_t cut;
    exploreCut(cut);
    // From the complete cut back to the start.
    procEdgeBegin("lmax", initialName.c_str(), false, "SKIP");
    procEdgeEnd("", "");
    // The complete cut is left without delay, so the observer is back at the start before time
    // passes.
    procStateCommit("lmax");
}

// Depth-first search over the cuts. The cut is shared by all levels: each level appends one
// region, recurses and removes it again, so the caller finds its cut unchanged. With two
// independent regions 1 and 2 the cuts are {}, {1}, {1,2} and {2}; from {2} the complete cut is
// found in the table, so both orders end in the same location.
void Translator::exploreCut(lsc_cut_t& cut)
{
    if (cut.regions.size() == regions.size()) {
        return;
    }
    const std::vector<lsc_region_t> enabled = enabledRegions(cut);
    // Searches for the cut as it stands at the moment of the call, so the same lambda finds the
    // source here and, after a region is appended, the target.
    auto find = [&]() {
        return std::find_if(cuts.begin(), cuts.end(), [&](const auto& entry) { return cutOf(entry.second) == cut; });
    };
    auto source = find();
    if (source == cuts.end()) {
        throw std::runtime_error("Source not found");
    }
    // The name is taken now, because the cut no longer stands for the source inside the loop.
    const std::string sourceName = locationName(source->second.location);
    // A location whose next steps are conditions and updates only is left at once, whether the
    // cuts they lead to are new or were reached before along another order of the same steps.
    if (!enabled.empty() && !enabled.front().hasMessage()) {
        procStateCommit(sourceName.c_str());
    }

    for (const lsc_region_t& region : enabled) {
        cut.regions.push_back(region);
        std::string targetName;
        if (auto known = find(); known != cuts.end()) {
            targetName = locationName(known->second.location);
        } else {
            const bool complete = cut.regions.size() == regions.size();
            bool isMin = false;
            if (!complete) {
                // The cut at which the prechart is complete and the main chart begins.
                const std::vector<lsc_region_t> next = enabledRegions(cut);
                // For this cut the next region is outside the prechart while all regions so far
                // are inside it, so its location is the one named `lmin`.
                if (!next.empty() && !isRegionInPrechart(next.front())) {
                    isMin = cut.allInPrechart();
                }
            }
            int32_t number = 0;
            targetName = newLocationName(isMin, complete, number);
            procState(targetName.c_str(), false, false);
            const auto key = static_cast<int32_t>(cuts.size());
            // The cut must be in the table before the recursion, which would otherwise throw
            // "Source not found" for it.
            cuts[key] = CutEntry{cut.regions, number};
            exploreCut(cut);
        }
        // The edge is added for known and new targets alike. For a new one it comes after the
        // recursion, so the edges further down the chart precede it in the template.
        procEdgeBegin(sourceName.c_str(), targetName.c_str(), false, "SKIP");
        labelProgressEdge(region);
        procEdgeEnd("", "");
        cut.eraseRegion(region.number);
    }
}

// Labels the edge opened last with all that happens in the region. A region may combine the three
// parts: the guard is then the condition joined with the message's sender and receiver test, and
// the update is the chart's own update followed by the reset of the ids.
void Translator::labelProgressEdge(const lsc_region_t& region)
{
    if (currentEdge == nullptr) {
        return;
    }
    // Conditions and updates are rebound to the observer's own copies of the chart's
    // declarations (its functions in particular).
    if (region.hasCondition()) {
        currentEdge->guard = rebind(region.condition->label);
    }
    if (region.hasUpdate()) {
        currentEdge->update = rebind(region.update->label);
    }
    if (region.hasMessage()) {
        const message_t& message = *region.message;
        currentEdge->guard = rebind(conjoin(currentEdge->guard, makeMessageGuard(message)));
        currentEdge->sync = rebind(message.label);
        currentEdge->update = rebind(appendUpdate(currentEdge->update, makeIdReset()));
    }
}

// A message numbered -1 stands for none and leaves the edge as it is. The reset takes effect only
// together with the guard; with withGuard false just the sync is set.
void Translator::labelMessageEdge(const message_t& message, bool withGuard, bool withReset)
{
    if (message.number == -1 || currentEdge == nullptr) {
        return;
    }
    if (withGuard) {
        currentEdge->guard = makeMessageGuard(message);
        if (withReset) {
            currentEdge->update = makeIdReset();
        }
    }
    currentEdge->sync = message.label;
}

// The elements a channel expression may designate: each index of an array element that has a
// range type is replaced by every value of that range within the array's bounds, in every
// dimension; an index whose values are not known here is kept as it is.
std::vector<expression_t> Translator::channelElements(const expression_t& channel) const
{
    // Recursion ends at a channel that is not an array element. For `c[i][j]` the inner call
    // expands `c[i]` first, and each result is then combined with the values of j: with both in
    // `int[0,1]` the elements are c[0][0], c[0][1], c[1][0], c[1][1].
    if (channel.getKind() != ARRAY) {
        return {channel};
    }
    const expression_t& index = channel[1];
    std::optional<interval_t> range;
    // An index of type `int[0,5]` into an array over `int[0,2]` is cut down to 0..2, so no element
    // outside the array is made. If the index range cannot be computed, range stays unset and the
    // index is kept; if only the array's bounds cannot be, the range is used unclipped.
    if (index.getType().isKind(RANGE)) {
        try {
            range = facts.getRange(index);
        } catch (const std::runtime_error&) {
        }
        try {
            auto [lower, upper] = channel[0].getType().getIndexType().getRangeBounds();
            if (range && !lower.empty() && !upper.empty()) {
                range = range->intersect(interval_t(facts.evaluateConstant(lower), facts.evaluateConstant(upper)));
            }
        } catch (const std::runtime_error&) {
        }
    }
    std::vector<expression_t> result;
    for (const expression_t& operand : channelElements(channel[0])) {
        if (!range) {
            result.push_back(expression_t::createBinary(ARRAY, operand, index, channel.getPosition(), channel.getType()));
            continue;
        }
        // The 64-bit counter lets the loop end even when the upper bound is the largest int32_t.
        for (int64_t i = range->lower; i <= range->upper; ++i) {
            expression_t value = expression_t::createConstant(static_cast<int32_t>(i));
            result.push_back(expression_t::createBinary(ARRAY, operand, value, channel.getPosition(), channel.getType()));
        }
    }
    return result;
}

// Lists the channels on which the processes synchronise, one sync per channel. Channels are
// compared by their text without the direction, so `a!` and `a?` give one entry, the one met
// first.
std::vector<expression_t> Translator::collectProcessSyncs()
{
    std::vector<expression_t> result;
    std::vector<std::string> texts;
    auto add = [&](const expression_t& sync) {
        std::string text = sync[0].toString(false);
        if (std::find(texts.begin(), texts.end(), text) == texts.end()) {
            texts.push_back(text);
            result.push_back(sync);
        }
    };
    for (const instance_t& process : system->getProcesses()) {
        if (process.definingTemplate == nullptr) {
            continue;
        }
        for (const edge_t& edge : process.definingTemplate->edges) {
            if (edge.sync.empty()) {
                continue;
            }
            // The sync is instantiated before its elements are listed, because the values an index
            // can take may depend on the process.
            expression_t sync = instantiateExpression(edge.sync, process);
            for (const expression_t& channel : channelElements(sync[0])) {
                add(expression_t::createSync(channel, sync.getSync(), sync.getPosition()));
            }
        }
    }
    return result;
}

// An array counts as a whole: if the chart uses `c[1]`, then `c[2]` is a message channel as well.
// Other channels must match the text of a label. Both isChartSync and addListeningLoops rest on
// this test, so the channels that are reported and those that are listened to are chosen alike.
bool Translator::isMessageChannel(const expression_t& channel) const
{
    const binding_t symbol = channel.getSymbol();
    const bool isArray = !symbol.empty() && symbol.getType().isKind(ARRAY);
    const std::string text = channel.toString(false);
    for (const message_t& message : chart().messages) {
        if (message.label.empty()) {
            continue;
        }
        const binding_t labelSymbol = message.label.getSymbol();
        if (isArray && !labelSymbol.empty() && labelSymbol.getName() == symbol.getName()) {
            return true;
        }
        if (message.label[0].toString(false) == text) {
            return true;
        }
    }
    return false;
}

// Several messages may join the same two instances on one channel; one guard per pair is enough.
bool Translator::isNewSenderReceiverPair(const message_t& message, const std::vector<const message_t*>& list)
{
    const int32_t from = processId(message.source);
    const int32_t to = processId(message.target);
    return std::none_of(list.begin(), list.end(), [&](const message_t* other) {
        return processId(other->source) == from && processId(other->target) == to;
    });
}

// Lets the observer take communications on chart channels that are none of the chart's messages.
// The reports travel on plain channels, which need a receiver, so without a loop a process could
// be held in its committed middle location by a report nobody accepts.
void Translator::addListeningLoops()
{
    for (const expression_t& sync : collectProcessSyncs()) {
        const expression_t& channel = sync[0];
        if (!isMessageChannel(channel)) {
            continue;
        }
        // The sender and receiver pairs of the chart's messages on this channel.
        std::vector<const message_t*> pairs;
        const std::string text = channel.toString(false);
        for (const message_t& message : chart().messages) {
            // The label is instantiated for the scenario, since the channels collected from the
            // processes are in instantiated form too and the two are compared as text.
            if (!message.label.empty() && instantiateExpression(message.label[0], scenario).toString(false) == text &&
                isNewSenderReceiverPair(message, pairs)) {
                pairs.push_back(&message);
            }
        }
        const size_t count = currentTemplate->locations.size();
        // The loop adds edges only, so the count of locations taken before it stays right.
        for (size_t i = 0; i < count; ++i) {
            const location_t& location = currentTemplate->locations[i];
            // Committed locations are left at once by their own edges and need no loop.
            if (isCommitted(location)) {
                continue;
            }
            const std::string name = locationName(location.number);
            procEdgeBegin(name.c_str(), name.c_str(), false, "SKIP");
            if (currentEdge != nullptr) {
                currentEdge->sync = expression_t::createSync(channel, 0);
                // With messages from A to B and from A to C on this channel, the loop's guard
                // excludes both pairs, so a communication from D to B takes it and resets the ids.
                // When no chart message names this very element, such as another index of a chart
                // array, the loop stays unrestricted.
                if (!pairs.empty()) {
                    expression_t guard = currentEdge->guard;
                    for (const message_t* message : pairs) {
                        guard = conjoin(guard, expression_t::createUnary(LOGICAL_NOT, makeMessageGuard(*message)));
                    }
                    currentEdge->guard = guard;
                    currentEdge->update = makeIdReset();
                }
            }
            procEdgeEnd("", "");
        }
    }
}

// A comparison flipped to its negation, keeping its operands.
static expression_t flipped(const expression_t& e)
{
    node_kind_t kind;
    switch (e.getKind()) {
    case LESS:
        kind = GREATER_EQUAL;
        break;
    case LESS_EQUAL:
        kind = GREATER;
        break;
    case EQUAL:
        kind = NOT_EQUAL;
        break;
    case NOT_EQUAL:
        kind = EQUAL;
        break;
    case GREATER_EQUAL:
        kind = LESS;
        break;
    case GREATER:
        kind = LESS_EQUAL;
        break;
    // The empty expression tells the caller that this kind has no negation here; a plain variable
    // is one such case.
    default:
        return expression_t();
    }
    return expression_t::createBinary(kind, e[0], e[1], span_t(), e.getType());
}

// Applies De Morgan's rule down to the comparisons: `a < 3 && b == 1` becomes `a >= 3 || b != 1`.
// If either side has no negation the whole result is empty, since half a negation would be wrong.
expression_t Translator::negated(const expression_t& condition)
{
    const node_kind_t kind = condition.getKind();
    if (kind == LOGICAL_AND || kind == LOGICAL_OR) {
        expression_t left = negated(condition[0]);
        expression_t right = negated(condition[1]);
        if (left.empty() || right.empty()) {
            return expression_t();
        }
        return expression_t::createBinary(kind == LOGICAL_AND ? LOGICAL_OR : LOGICAL_AND, left, right, position,
                                          condition.getType());
    }
    return flipped(condition);
}

// A condition on clocks is a guard of the observer: a conjunction of clock bounds and data
// conditions, where a disjunction joins a data condition to a clock part. Its negation is kept
// such a guard by taking it apart into disjuncts: the negation of a conjunction is the disjuncts
// of its parts' negations, that of a disjunction each pair of them joined, and that of an equality
// of clocks its two strict sides (`t == 2` fails where `t < 2` or `t > 2`), since no zone holds
// `t != 2` and no two clock bounds may be joined by a disjunction in a guard. A part that reads no
// clock, and a comparison other than an equality of clocks, is negated whole. False when some part
// has no negation here.
bool Translator::negatedDisjuncts(const expression_t& condition, std::vector<expression_t>& disjuncts)
{
    const type_t type = condition.getType();
    const node_kind_t kind = condition.getKind();
    // An integral type means that no clock is read, so the part may be negated whole even if that
    // yields a disjunction or `!=`.
    if (type.isIntegral() || (kind != LOGICAL_AND && kind != LOGICAL_OR && kind != EQUAL)) {
        expression_t negation = negated(condition);
        if (negation.empty()) {
            return false;
        }
        disjuncts.push_back(negation);
        return true;
    }
    if (kind == EQUAL) {
        disjuncts.push_back(expression_t::createBinary(LESS, condition[0], condition[1], span_t(), type));
        disjuncts.push_back(expression_t::createBinary(GREATER, condition[0], condition[1], span_t(), type));
        return true;
    }
    std::vector<expression_t> left;
    std::vector<expression_t> right;
    // Each side collects into its own list, so on failure the caller's list has not been changed.
    if (!negatedDisjuncts(condition[0], left) || !negatedDisjuncts(condition[1], right)) {
        return false;
    }
    if (kind == LOGICAL_AND) {
        disjuncts.insert(disjuncts.end(), left.begin(), left.end());
        disjuncts.insert(disjuncts.end(), right.begin(), right.end());
        return true;
    }
    // For `x == 1 || t == 2` with a clock t, the left side gives `x != 1` and the right side `t <
    // 2` and `t > 2`. Joined pairwise they are `x != 1 && t < 2` and `x != 1 && t > 2`, which
    // become two separate edges.
    for (const expression_t& a : left) {
        for (const expression_t& b : right) {
            disjuncts.push_back(expression_t::createBinary(LOGICAL_AND, a, b, position, type));
        }
    }
    return true;
}

// One disjunct per way the condition fails: each conjunct of a top-level conjunction fails on its
// own. A part without a negation here (a plain boolean variable, say) adds none, and nor does a
// disjunction or conjunction with such a part.
std::vector<expression_t> Translator::negationDisjuncts(const expression_t& condition)
{
    std::vector<expression_t> disjuncts;
    if (condition.empty()) {
        return disjuncts;
    }
    // Nested conjunctions are flattened here, not in negatedDisjuncts, so that a conjunct without
    // a negation drops out alone: for `b && x < 3` with a plain boolean b the result is just `x >=
    // 3`.
    std::vector<expression_t> work{condition};
    while (!work.empty()) {
        const expression_t part = std::move(work.back());
        work.pop_back();
        if (part.getKind() == LOGICAL_AND) {
            // The right part is pushed first, so the conjuncts come off the stack from left to
            // right.
            work.push_back(part[1]);
            work.push_back(part[0]);
            continue;
        }
        std::vector<expression_t> own;
        if (negatedDisjuncts(part, own)) {
            disjuncts.insert(disjuncts.end(), own.begin(), own.end());
        }
    }
    return disjuncts;
}

// A cold condition that fails abandons the chart: from every cut where it is next, one edge per
// disjunct leads back to the start. The edges are alternatives, so together they cover the ways of
// failing for which a negation exists.
void Translator::addColdFailureEdges()
{
    const std::string initialName = locationName(0);
    for (const auto& [key, entry] : cuts) {
        for (const lsc_region_t& region : enabledRegions(cutOf(entry))) {
            if (!region.hasCondition() || region.condition->isHot) {
                continue;
            }
            for (const expression_t& disjunct : negationDisjuncts(region.condition->label)) {
                procEdgeBegin(locationName(entry.location).c_str(), initialName.c_str(), false, "SKIP");
                if (currentEdge != nullptr) {
                    expression_t guard = disjunct;
                    // A condition tied to a message is judged only when that message occurs
                    // between its own sender and receiver, so the edge also takes the message's
                    // guard and sync.
                    if (region.hasMessage()) {
                        guard = conjoin(guard, makeMessageGuard(*region.message));
                        currentEdge->update = makeIdReset();
                        currentEdge->sync = region.message->label;
                    }
                    currentEdge->guard = rebind(guard);
                }
                procEdgeEnd("", "");
            }
        }
    }
}

bool Translator::hasPrechart() const
{
    return std::any_of(regions.begin(), regions.end(), isRegionInPrechart);
}

// True while the prechart is still running: all regions so far belong to it and so does the next
// one. The cut at which it is just complete gives false, as does a complete cut, where nothing is
// enabled.
bool Translator::inPrechartPhase(const lsc_cut_t& cut) const
{
    if (!cut.allInPrechart()) {
        return false;
    }
    const std::vector<lsc_region_t> enabled = enabledRegions(cut);
    return !enabled.empty() && cut.allInPrechartWith(enabled.front());
}

// While the prechart is under way, a chart message that is not next sends the observer back to the
// start. The edges may name `lpmin` outright, because a cut in this phase implies that the chart
// has a prechart.
void Translator::addPrechartAbortEdges()
{
    for (const auto& [key, entry] : cuts) {
        const lsc_cut_t cut = cutOf(entry);
        // At the empty cut nothing has begun, so there is nothing to abort.
        if (cut.regions.empty() || !inPrechartPhase(cut)) {
            continue;
        }
        const std::vector<lsc_region_t> enabled = enabledRegions(cut);
        for (const message_t& message : chart().messages) {
            const bool next = std::any_of(enabled.begin(), enabled.end(), [&](const lsc_region_t& r) {
                return r.message->number == message.number;
            });
            if (next) {
                continue;
            }
            procEdgeBegin(locationName(entry.location).c_str(), "lpmin", false, "SKIP");
            labelMessageEdge(message, true, true);
            procEdgeEnd("", "");
        }
    }
}

// With an empty sync any edge between the two locations counts; otherwise the sync must be equal
// and the guard the literal 1. Both names must exist, or the lookup throws. Edges to or from a
// branchpoint are passed over.
bool Translator::hasEdge(const std::string& from, const std::string& to, const expression_t& sync)
{
    const binding_t source = resolveOrThrow(from);
    const binding_t target = resolveOrThrow(to);
    return std::any_of(currentTemplate->edges.begin(), currentTemplate->edges.end(), [&](const edge_t& edge) {
        if (edge.sourceLocation == nullptr || edge.targetLocation == nullptr ||
            edge.sourceLocation->symbol != source || edge.targetLocation->symbol != target) {
            return false;
        }
        return sync.empty() || (edge.sync.equal(sync) && isTrueConstant(edge.guard));
    });
}

// Removes those edges between the two locations that have this sync and a guard other than the
// literal 1. An unguarded edge with the same sync covers every case in which they could fire.
void Translator::removeGuardedLoops(const std::string& from, const std::string& to, const expression_t& sync)
{
    const binding_t source = resolveOrThrow(from);
    const binding_t target = resolveOrThrow(to);
    auto& edges = currentTemplate->edges;
    edges.erase(std::remove_if(edges.begin(), edges.end(),
                               [&](const edge_t& edge) {
                                   return edge.sourceLocation != nullptr && edge.targetLocation != nullptr &&
                                          edge.sourceLocation->symbol == source &&
                                          edge.targetLocation->symbol == target && edge.sync.equal(sync) &&
                                          !isTrueConstant(edge.guard);
                               }),
                edges.end());
}

// Gives the start an unguarded loop for each message, so the observer is free either to begin the
// chart at an occurrence or to let it pass and begin at a later one. It needs a chart with a
// prechart, since `lpmin` must resolve, and has to follow addListeningLoops, whose guarded loops
// it replaces.
void Translator::addInvariantModeLoops()
{
    for (const lsc_region_t& region : regions) {
        if (!region.hasMessage()) {
            continue;
        }
        const message_t& message = *region.message;
        // Two regions may carry the same label; the loop of the first then serves the second.
        if (hasEdge("lpmin", "lpmin", message.label)) {
            continue;
        }
        procEdgeBegin("lpmin", "lpmin", false, "SKIP");
        labelMessageEdge(message, false, true);
        procEdgeEnd("", "");
        // The listening loops were made from instantiated channels, so the label is instantiated
        // before it is compared with theirs.
        removeGuardedLoops("lpmin", "lpmin", instantiateExpression(message.label, scenario));
    }
}

// Adds the location for violations of the main chart. The cut table must be complete by now, since
// the edges start from its entries.
void Translator::addErrorLocation()
{
    procState("Err", false, false);
    // The location just added is the last one; its number is stored so that locationName can
    // answer `Err` for it.
    errorLocation = static_cast<int32_t>(currentTemplate->locations.size()) - 1;
    procStateCommit("Err");
    for (const auto& [key, entry] : cuts) {
        const lsc_cut_t cut = cutOf(entry);
        // Two kinds of cut have no way into the error location: the complete one, which only
        // returns to the start, and those still in the prechart, where a wrong message ends the
        // attempt without being a violation.
        if (entry.location == maxLocation || inPrechartPhase(cut)) {
            continue;
        }
        const std::vector<lsc_region_t> enabled = enabledRegions(cut);
        const std::string source = locationName(entry.location);
        // A chart message that is not next, one that has happened included, is an error.
        for (const lsc_region_t& region : regions) {
            if (!region.hasMessage() || contains(enabled, region)) {
                continue;
            }
            procEdgeBegin(source.c_str(), "Err", false, "SKIP");
            // The ids are not reset here, so the sender and receiver of the offending message can
            // still be read in the error location.
            labelMessageEdge(*region.message, true, false);
            procEdgeEnd("", "");
        }
        // So is a violated hot condition.
        for (const lsc_region_t& region : enabled) {
            if (!region.hasCondition() || !region.condition->isHot) {
                continue;
            }
            for (const expression_t& disjunct : negationDisjuncts(region.condition->label)) {
                procEdgeBegin(source.c_str(), "Err", false, "SKIP");
                if (currentEdge != nullptr) {
                    // As with cold conditions, one tied to a message fails only when that message
                    // arrives; without a message the edge has no sync and can be taken as soon as
                    // the disjunct holds.
                    if (region.hasMessage()) {
                        currentEdge->guard = rebind(conjoin(disjunct, makeMessageGuard(*region.message)));
                        currentEdge->sync = region.message->label;
                    } else {
                        currentEdge->guard = rebind(disjunct);
                    }
                }
                procEdgeEnd("", "");
            }
        }
    }
}
