/*
 * Prepares what the inline evaluators of an edge consult, and keeps the one shared copy of each
 * edge tuple. The setters note which guard and synchronisation parts are constants, so that
 * evaluation can skip the expression; texts, clock mask and flags are built only when asked for.
 * Tuples live in one process-wide hash table, whose nodes own the arrays handed out. Clearing that
 * table therefore ends the life of every interned pointer, including the remembered empty tuple,
 * which is reset together with it.
 */
#include "runtime/edge.h"

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <utility>

#include "runtime/clock_expression.h"
#include "runtime/intrusive_hash_table.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "support/exceptions.h"
#include "support/hash.h"

Edge::Edge() = default;

Edge::~Edge() = default;

void Edge::accept(ModelVisitor& visitor)
{
    visitor.visitEdge(this);
}

void Edge::setGuard(const ExpressionRef& g, const ExpressionRef& cg)
{
    guard = g;
    clockGuard = cg;
    guardAlways = isTrueConstant(g.get());
    clockGuardAlways = isTrueConstant(cg.get());
}

void Edge::setSync(const ExpressionRef& s, const std::set<int32_t>& c)
{
    sync = s;
    const Constant* constant = asConstant(s.get());
    syncConstant = constant != nullptr;
    // For a synchronisation that is no constant, the 0 is a mere filler: evaluateSync looks at
    // syncValue only when syncConstant is set.
    syncValue = constant != nullptr ? constant->getValue() : 0;
    channels = c;
}

void Edge::setUpdate(const ExpressionRef& u)
{
    update = u;
}

void Edge::setProbability(const ExpressionRef& p)
{
    probability = p;
}

void Edge::setWriting(const base::RefPtr<Writing>& w)
{
    writing = w;
    // Dropping the cached texts makes the next read go through the new writing.
    written.reset();
}

void Edge::setTexts(Texts texts)
{
    writing = nullptr;
    written = std::make_unique<Texts>(std::move(texts));
}

const Edge::Texts& Edge::texts() const
{
    if (!written) {
        written = std::make_unique<Texts>(writing ? writing->write(*this) : Texts());
    }
    return *written;
}

void Edge::addSelectRecord(int32_t number, const std::vector<int32_t>& values)
{
    // Records go to the front, so writeTraceEntries puts out the one added last first.
    selectRecords.push_front(SelectRecord{number, values});
}

IndexSet Edge::getWrites() const
{
    return update ? update->writes : IndexSet();
}

IndexSet Edge::getReads() const
{
    IndexSet reads;
    for (const ExpressionRef* e : {&clockGuard, &guard, &sync, &update}) {
        if (*e) {
            reads.insert((*e)->reads.begin(), (*e)->reads.end());
        }
    }
    return reads;
}

void Edge::computeClockMask(System* system)
{
    const size_t words = (system->getClockCount() + 31) / 32;
    // The word count is rounded up, so 33 clocks take (33 + 31) / 32 = 2 words. Without clocks one
    // zero word is still allocated, and the trailing parentheses clear all bits.
    clockMask.reset(new uint32_t[words > 0 ? words : 1]());
    IndexSet touched = getReads();
    const IndexSet written = getWrites();
    touched.insert(written.begin(), written.end());
    for (uint32_t clock : system->collectClocks(touched)) {
        if (clock < system->getClockCount()) {
            // Clock 37 sets bit 5 of word 1: 37 >> 5 is 1 and 37 & 31 is 5.
            clockMask[clock >> 5] |= 1u << (clock & 31);
        }
    }
}

void Edge::print(std::ostream& os, int tabs) const
{
    const std::string indent(tabs > 0 ? static_cast<size_t>(tabs) : 0, '\t');
    const std::string processName = process != nullptr ? process->getName() : std::string();
    const Texts& text = texts();
    os << indent << processName << "." << (source != nullptr ? source->getName() : std::string()) << "->"
       << processName << "." << (target != nullptr ? target->getName() : std::string()) << " { " << indent
       << text.guard << ", " << text.sync << ", " << text.update << " }";
}

void Edge::writeTraceEntries(std::ostream& os) const
{
    const int32_t number = process != nullptr ? process->getNumber() : -1;
    for (const SelectRecord& record : selectRecords) {
        os << number << " " << record.number << " ";
        for (int32_t value : record.values) {
            os << value << " ";
        }
        os << ";" << " ";
    }
}

void Edge::setDataGuardAlways()
{
    dataGuardAlways = true;
    size_t n = 0;
    // Reads what setGuard and setClockGuardApart stored, so both must come before this call; a
    // later change does not recompute the flag. holdsOn then applies the constraints directly in
    // place of both guards, which is why a clock guard set apart rules it out.
    fixedClockGuard = !guardAlways && !clockGuardApart && clockGuard && clockGuard->fixedConstraints(n) != nullptr;
}

// Only the first call fixes the size: later values of n are ignored, and i is checked against the
// first one.
void Edge::markFlag(size_t i, size_t n)
{
    if (!flags) {
        flags.reset(new uint8_t[n]());
        flagCount = n;
    }
    if (i >= flagCount) {
        throw Bug("Edge::markFlag: flag index out of range");
    }
    flags[i] = 1;
}

uint8_t Edge::getFlag(size_t i) const
{
    // Unlike markFlag, an index out of range is no error here and reads as 0, as does every flag
    // before the first mark.
    return flags && i < flagCount ? flags[i] : 0;
}

// ---- Edge tuples --------------------------------------------------------------------------------

namespace {
// An interned tuple lives in one block: the table's node (link and hash), then the array with
// its null.
using Node = IntrusiveHashTable::Node;
constexpr size_t tupleOffset = sizeof(Node);
// The pointer array starts directly behind the node, so the node's size must keep it aligned.
static_assert(tupleOffset % alignof(Edge*) == 0);

Edge** arrayOf(Node* node)
{
    return reinterpret_cast<Edge**>(reinterpret_cast<char*>(node) + tupleOffset);
}

// The interned empty tuple, null until first asked for and after clearEdgeTuples.
EdgeTuple& emptyTuple()
{
    static EdgeTuple tuple = nullptr;
    return tuple;
}

// Frees every node of the table, bucket by bucket, leaving it empty.
void freeTuples(IntrusiveHashTable& table)
{
    for (size_t i = 0; i < table.getBucketCount(); ++i) {
        Node* node = table.takeBucket(i);
        while (node != nullptr) {
            // The link is read before the node that holds it is freed.
            Node* next = node->next;
            std::free(node);
            node = next;
        }
    }
}

// The table owns its nodes: tuples still interned when the process ends are freed with it.
struct TupleTable
{
    IntrusiveHashTable table{12};

    TupleTable() = default;
    TupleTable(const TupleTable&) = delete;
    TupleTable& operator=(const TupleTable&) = delete;
    ~TupleTable()
    {
        emptyTuple() = nullptr;
        freeTuples(table);
    }
};

IntrusiveHashTable& tupleTable()
{
    static TupleTable tuples;
    return tuples.table;
}
}  // namespace

bool edgeTupleEquals(Edge* const* a, Edge* const* b)
{
    if (a == b) {
        return true;
    }
    // Comparing before testing for the null keeps both reads in bounds: for {a, null} and {a, b,
    // null} the second step finds null against b and stops.
    for (;; ++a, ++b) {
        if (*a != *b) {
            return false;
        }
        if (*a == nullptr) {
            return true;
        }
    }
}

size_t edgeTupleSize(Edge* const* tuple)
{
    size_t n = 0;
    while (tuple[n] != nullptr) {
        ++n;
    }
    return n + 1;
}

Edge* const* internEdgeTuple(Edge* const* tuple)
{
    // The length is in bytes and includes the null. The hash runs over the pointers themselves, so
    // the order of the edges counts.
    const size_t length = edgeTupleSize(tuple) * sizeof(Edge*);
    const uint32_t hash = static_cast<uint32_t>(base::hash64(tuple, length, 0));
    IntrusiveHashTable& table = tupleTable();
    for (IntrusiveHashTable::Node* node = table.bucketOf(hash); node != nullptr; node = node->next) {
        if (node->hash == hash) {
            Edge* const* stored = arrayOf(node);
            // Different tuples can share a 32-bit hash, so a match is confirmed entry by entry.
            if (edgeTupleEquals(stored, tuple)) {
                return stored;
            }
        }
    }
    // Must stay malloc, as freeTuples releases the block with std::free.
    void* memory = std::malloc(tupleOffset + length);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    Node* node = static_cast<Node*>(memory);
    node->next = nullptr;
    node->hash = hash;
    std::memcpy(arrayOf(node), tuple, length);
    table.insert(node);
    return arrayOf(node);
}

bool isControllableTuple(Edge* const* tuple)
{
    for (; *tuple != nullptr; ++tuple) {
        if (!(*tuple)->controllable) {
            return false;
        }
    }
    return true;
}

void printEdgeTuple(std::ostream& os, Edge* const* tuple)
{
    for (; *tuple != nullptr; ++tuple) {
        (*tuple)->print(os, 0);
        os << "\n";
    }
}

EdgeTuple emptyEdgeTuple()
{
    EdgeTuple& tuple = emptyTuple();
    if (tuple == nullptr) {
        Edge* const terminator[1] = {nullptr};
        tuple = internEdgeTuple(terminator);
    }
    return tuple;
}

void clearEdgeTuples()
{
    emptyTuple() = nullptr;
    freeTuples(tupleTable());
}

size_t edgeTupleCount()
{
    return tupleTable().size();
}

Edge** copyEdgeTuple(Edge** destination, Edge* const* tuple)
{
    // The test comes after the copy, so the null is copied too: for {a, b, null} the result is
    // destination + 3, where another tuple can follow.
    do {
        *destination++ = *tuple;
    } while (*tuple++ != nullptr);
    return destination;
}
