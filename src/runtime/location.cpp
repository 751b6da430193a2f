/*
 * Keeps what is known of each model location and owns the storage of all of them. The setters
 * store compiled expressions and derive shortcuts from them, such as an invariant that needs no
 * evaluation or a clock rate readable as a number, while printable texts are produced on demand.
 * Active variables only accumulate; active clocks are computed from the extrapolation bounds,
 * which must be filled by then. The table numbers stored locations first and separate ones after
 * them, so a global index leads to its location without a search.
 */
#include "runtime/location.h"

#include <algorithm>
#include <new>
#include <ostream>
#include <utility>

#include "runtime/channels.h"
#include "runtime/exceptions.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "support/exceptions.h"

// ---- ChannelBits --------------------------------------------------------------------------------

ChannelBits::ChannelBits(size_t n) : receive((n + 31) / 32, 0u), send((n + 31) / 32, 0u) {}

namespace {
// Channel bit 37 is bit 5 of word 1. Setting a bit beyond the sized words throws, since dropping
// it would lose a possible synchronisation.
void setIn(std::vector<uint32_t>& words, uint32_t k)
{
    if (k / 32 >= words.size()) {
        throw Bug("ChannelBits: channel out of range");
    }
    words[k / 32] |= 1u << (k % 32);
}

// A bit beyond the words was never set, so there is nothing to clear and no error.
void clearIn(std::vector<uint32_t>& words, uint32_t k)
{
    if (k / 32 < words.size()) {
        words[k / 32] &= ~(1u << (k % 32));
    }
}

bool shareBit(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    // Vectors may differ in length: a channel beyond the shorter one is unset there and cannot be
    // shared.
    const size_t n = std::min(a.size(), b.size());
    for (size_t w = 0; w < n; ++w) {
        if ((a[w] & b[w]) != 0) {
            return true;
        }
    }
    return false;
}
}  // namespace

void ChannelBits::setReceive(uint32_t k)
{
    setIn(receive, k);
}

void ChannelBits::setSend(uint32_t k)
{
    setIn(send, k);
}

void ChannelBits::clearReceive(uint32_t k)
{
    clearIn(receive, k);
}

void ChannelBits::clearSend(uint32_t k)
{
    clearIn(send, k);
}

bool ChannelBits::canSynchroniseWith(const ChannelBits& other) const
{
    return shareBit(receive, other.send) || shareBit(send, other.receive);
}

bool ChannelBits::any() const
{
    for (uint32_t w : receive) {
        if (w != 0) {
            return true;
        }
    }
    for (uint32_t w : send) {
        if (w != 0) {
            return true;
        }
    }
    return false;
}

// The caller's array carries no length and must have at least as many words as the send vector.
bool ChannelBits::sendsAnyOf(const uint32_t* words) const
{
    for (size_t w = 0; w < send.size(); ++w) {
        if ((send[w] & words[w]) != 0) {
            return true;
        }
    }
    return false;
}

// ---- Location -----------------------------------------------------------------------------------

Location::Location(int32_t globalIndex, int32_t processNumber, int32_t indexInProcess, const std::string& name,
                   bool committed, bool urgent)
    : globalIndex(globalIndex),
      indexInProcess(indexInProcess),
      committed(committed),
      urgent(urgent),
      name(name),
      processNumber(processNumber)
{}

Location::~Location() = default;

void Location::accept(ModelVisitor& visitor)
{
    visitor.visitLocation(this);
}

void Location::setInvariant(const ExpressionRef& expression)
{
    invariant = expression;
    // A null expression means no invariant and counts as one that holds.
    invariantAlways = !expression || isTrueConstant(expression.get());
    if (expression) {
        for (uint32_t v : expression->reads) {
            // Reads are only added: replacing an invariant leaves the variables of the earlier one
            // active.
            activeVariables.insert(static_cast<int32_t>(v));
        }
    }
}

void Location::setExponentialRate(const ExpressionRef& rate)
{
    exponentialRate = rate;
}

void Location::setWritten(const ZOLT::expression_t& invariant, const ZOLT::expression_t& exponentialRate)
{
    writtenInvariant = invariant;
    writtenRate = exponentialRate;
    // Drops texts already produced, so that the next read writes them from the new expressions.
    written.reset();
}

void Location::setTexts(std::string invariant, std::string exponentialRate)
{
    writtenInvariant = ZOLT::expression_t();
    writtenRate = ZOLT::expression_t();
    written = std::make_unique<Texts>(Texts{std::move(invariant), std::move(exponentialRate)});
}

const Location::Texts& Location::texts() const
{
    // Filled once and kept; texts given through setTexts are found here already and the empty
    // expressions are not consulted.
    if (!written) {
        written = std::make_unique<Texts>(Texts{writtenInvariant.toString(true), writtenRate.toString(false)});
    }
    return *written;
}

void Location::setCostRate(const ExpressionRef& rate)
{
    costRate = rate;
}

void Location::addClockRate(const ExpressionRef& clock, const ExpressionRef& rate, bool notConstant,
                            packed_span_t position)
{
    ClockRate entry{clock, rate, notConstant};
    entry.position = position;
    const auto* number = dynamic_cast<const Constant*>(clock.get());
    const auto* value = dynamic_cast<const DoubleConstant*>(rate.get());
    // Both parts must be constants for the shortcut: fixedClock stays -1 otherwise, which tells
    // readers that fixedRate holds no value.
    if (number != nullptr && value != nullptr && number->getValue() >= 0) {
        entry.fixedClock = number->getValue();
        entry.fixedRate = value->getValue();
    }
    // Depends on the rate alone, so the exact value is kept even where the clock has to be
    // evaluated.
    if (value != nullptr) {
        entry.exact = value->getExact();
    }
    clockRates.push_back(entry);
}

void Location::setKnownClockRate(size_t index, double rate)
{
    if (index >= clockRates.size() || dynamic_cast<const DoubleConstant*>(clockRates[index].rate.get()) == nullptr) {
        throw Bug("No known clock rate to set");
    }
    ClockRate& entry = clockRates[index];
    // A new constant replaces the old one instead of changing it, so any other holder of the old
    // expression keeps its number.
    entry.rate = new DoubleConstant(rate);
    // The exact value belonged to the previous number and would contradict the new rate.
    entry.exact = nullptr;
    if (entry.fixedClock >= 0) {
        entry.fixedRate = rate;
    }
}

// Has to run before bits are set: a default ChannelBits has no words, and setting a bit in it
// throws.
void Location::initChannelBits()
{
    channels = ChannelBits(channelCount());
    urgentChannels = ChannelBits(channelCount());
}

void Location::addUrgentEdge(const base::RefPtr<Edge>& edge)
{
    urgentEdges.push_back(edge);
}

void Location::addUrgentBroadcastEdge(const base::RefPtr<Edge>& edge)
{
    urgentBroadcastEdges.push_back(edge);
}

void Location::printInvariant(std::ostream& os) const
{
    os << "{ " << texts().invariant << "}" << std::endl;
}

bool Location::addActiveVariables(const IndexSet& variables)
{
    // The set answers whether an index is new: no table as wide as all the variables of the
    // system is cleared for each location, which made preparing a model of many processes
    // take time quadratic in their number.
    bool added = false;
    for (uint32_t v : variables) {
        // The insertion stands left of the || so that it runs for each index; the other way round,
        // the first new index would stop further insertions.
        added = activeVariables.insert(static_cast<int32_t>(v)).second || added;
    }
    return added;
}

bool Location::propagateActiveVariables(const IndexSet& successorActive, const IndexSet& written)
{
    // set_difference needs both ranges sorted alike. With successor set {2, 5, 7} and written {5},
    // the variables 2 and 7 are added here: the edge overwrites 5, so its value before the edge
    // does not matter.
    IndexSet kept;
    std::set_difference(successorActive.begin(), successorActive.end(), written.begin(), written.end(),
                        std::inserter(kept, kept.end()));
    return addActiveVariables(kept);
}

void Location::checkHybridClocks(System* system)
{
    const size_t clockCount = system->getClockCount();
    // One word more than the whole words of the count, so a remainder fits: 40 clocks take 2
    // words. All bits start clear, and a repeated call starts afresh.
    activeClocks.reset(new uint32_t[clockCount / 32 + 1]());
    // The value ExtrapolationInfo gives a clock without an entry, so a missing bound loses against
    // a real one in the maximum below.
    constexpr int32_t absent = -1073741823;
    const ExtrapolationInfo::BoundMap& lower = extrapolationInfo.getLowerBounds();
    const ExtrapolationInfo::BoundMap& upper = extrapolationInfo.getUpperBounds();
    for (uint32_t c = 0; c < clockCount; ++c) {
        const auto l = lower.find(c);
        const auto u = upper.find(c);
        // One bound is enough: a lower bound of 5 and no upper bound gives 5, and the clock is
        // active. Without either, the result is the absent value and the clock is skipped.
        const int32_t bound = std::max(l == lower.end() ? absent : l->second, u == upper.end() ? absent : u->second);
        if (bound < -1073741822) {
            continue;
        }
        ClockVariable* clock = system->getClockVariable(c);
        if (clock != nullptr && clock->isHybrid()) {
            const Process* process = system->getProcess(static_cast<size_t>(processNumber));
            throw RuntimeException("Hybrid clock %s should not be active in %s", clock->getName().c_str(),
                                   process != nullptr ? process->getName().c_str() : "");
        }
        // Clock 37 sets bit 5 of word 1.
        activeClocks[c >> 5] |= 1u << (c & 31);
    }
}

// ---- LocationTable ------------------------------------------------------------------------------

LocationTable::~LocationTable()
{
    for (Location* location : separate) {
        delete location;
    }
    for (Block& block : blocks) {
        // Only the first `used` slots hold built locations. They were constructed in raw storage,
        // so each destructor is called by hand and the block is then released as raw memory.
        for (size_t k = 0; k < block.used; ++k) {
            block.locations[k].~Location();
        }
        ::operator delete(static_cast<void*>(block.locations));
    }
}

void LocationTable::reserve(uint64_t n)
{
    if (n > MAX_LOCATIONS) {
        throw RuntimeError("Cannot handle systems with more than 16777216 locations");
    }
    // Only recorded: the block for the announced locations is allocated by the first add, so
    // that one block holds them all.
    reservedStored = n;
    reservedSeparate = 10 * n;
}

Location* LocationTable::add(int32_t processNumber, int32_t indexInProcess, const std::string& name, bool committed,
                             bool urgent, bool separateLocation)
{
    // The limit covers both kinds together, and is checked before anything is changed.
    if (stored.size() + separate.size() >= MAX_LOCATIONS) {
        throw RuntimeError("Cannot handle systems with more than 16777216 locations");
    }
    if (separateLocation) {
        const int32_t index = static_cast<int32_t>(stored.size() + separate.size());
        // The slot comes first: if the vector cannot grow, no location exists yet that could leak.
        // The index was taken before this push, as the slot already counts.
        separate.push_back(nullptr);
        Location* location = new Location(index, processNumber, indexInProcess, name, committed, urgent);
        separate.back() = location;
        return location;
    }
    if (!separate.empty()) {
        // A stored location after separate ones would take an index a separate location holds.
        throw Bug("LocationTable::add: stored locations must be added before separate ones");
    }
    if (blocks.empty() || blocks.back().used == blocks.back().capacity) {
        // Without a reservation blocks hold 64, 128, 256 and so on. With 1000 announced, the first
        // block holds 1000; with 50 announced, it still holds 64. A full block is never enlarged,
        // because that would move its locations.
        size_t capacity = blocks.empty() ? 64 : 2 * blocks.back().capacity;
        if (reservedStored > stored.size() && reservedStored - stored.size() > capacity) {
            capacity = static_cast<size_t>(reservedStored - stored.size());
        }
        blocks.push_back(Block{static_cast<Location*>(::operator new(capacity * sizeof(Location))), capacity, 0});
    }
    Block& block = blocks.back();
    const int32_t index = static_cast<int32_t>(stored.size());
    stored.push_back(nullptr);
    Location* location =
        new (block.locations + block.used) Location(index, processNumber, indexInProcess, name, committed, urgent);
    // Raised only once the constructor has returned, so the table's destructor never destroys a
    // slot that was not built.
    ++block.used;
    stored.back() = location;
    return location;
}

void LocationTable::cutBack(size_t total)
{
    if (total < stored.size() || total > count()) {
        throw Bug("LocationTable::cutBack: only separate locations can be taken back");
    }
    // The argument counts both kinds: with 10 stored and 5 separate, a total of 12 keeps two
    // separate ones and deletes the last three. Pointers to the deleted ones dangle, so no state
    // may still refer to them.
    for (size_t k = total - stored.size(); k < separate.size(); ++k) {
        delete separate[k];
    }
    separate.resize(total - stored.size());
}

Location* LocationTable::get(size_t globalIndex) const
{
    // With 10 stored, index 12 is separate[2]. This holds because add refuses a stored location
    // once a separate one exists. The index is not checked and must be below count().
    return globalIndex < stored.size() ? stored[globalIndex] : separate[globalIndex - stored.size()];
}
