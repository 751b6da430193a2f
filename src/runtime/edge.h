#pragma once

// Edges of the compiled model and transitions. A transition of the network (one edge, a sender
// and a receiver, or a sender and all receivers of a broadcast) is a null-terminated array of
// Edge pointers, the edge tuple; every tuple the exploration produces is interned, so equal
// combinations share one array for the whole run and compare by pointer.

#include <cstdint>
#include <forward_list>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/expression.h"
#include "runtime/visitors.h"
#include "support/object.h"

class Location;
class Process;
class System;

class Edge : public base::Object, public ModelElement
{
public:
    // Which template edge and which select values an edge was built from; written into traces.
    struct SelectRecord
    {
        int32_t number;
        std::vector<int32_t> values;
    };

    // The guard, the synchronisation ("tau" for an edge without one), the update and the
    // probability as the model writes them, for traces and dumps.
    struct Texts
    {
        std::string guard;
        std::string sync;
        std::string update;
        std::string probability;
    };

    // Writes the texts of an edge when they are first read: most runs print none, so an edge
    // keeps only a handle on its writing, which the edges compiled from one template edge share.
    class Writing : public base::Object
    {
    public:
        virtual Texts write(const Edge& edge) const = 0;
    };

    Edge();
    ~Edge() override;

    void accept(ModelVisitor& visitor) override;

    // Setters of the compiler. Both guard parts are always set (a missing part is the constant
    // true).
    void setGuard(const ExpressionRef& guard, const ExpressionRef& clockGuard);
    // channels: the signed channel numbers the edge may synchronise on (+c sends, -c receives).
    void setSync(const ExpressionRef& sync, const std::set<int32_t>& channels);
    void setUpdate(const ExpressionRef& update);
    void setProbability(const ExpressionRef& probability);
    // The texts, written by `writing` when first read.
    void setWriting(const base::RefPtr<Writing>& writing);
    // The texts as they are (a model built without the compiler).
    void setTexts(Texts texts);
    // Prepends a select record.
    void addSelectRecord(int32_t number, const std::vector<int32_t>& values);

    // The discrete guard holds on the state.
    bool evaluateGuard(PublicState* state) const { return guardAlways || guard->evaluate(state) != 0; }
    // The clock guard holds; on a symbolic state it constrains the zone.
    bool evaluateClockGuard(PublicState* state) const
    {
        return clockGuardAlways || clockGuard->evaluate(state) != 0;
    }
    // The whole guard holds on a concrete state: the discrete guard and, where the discrete
    // guard leaves parts of the clock guard out, the clock guard too.
    bool holdsOn(PublicState* state) const
    {
        if (fixedClockGuard) {
            // A guard of fixed clock constraints only: the state applies them as the byte code's
            // comparisons would, without the machine.
            size_t n = 0;
            const dbm::clock_constraint_t* constraints = clockGuard->fixedConstraints(n);
            return state->constrain(constraints, n);
        }
        return evaluateGuard(state) && (!clockGuardApart || evaluateClockGuard(state));
    }
    // Set by the compiler when the discrete guard leaves out bounds on sums of clocks that the
    // clock guard holds: byte code would decide them on the clock values of the moment, where
    // the delay window must take them as the clock guard allows them.
    void setClockGuardApart() { clockGuardApart = true; }
    // Set by the compiler when the guard is nothing but clock comparisons: evaluated on a state
    // that accepts clock comparisons unseen (a delay window), the discrete guard holds.
    void setDataGuardAlways();
    // Whether the discrete guard asks anything of a state that accepts every clock comparison
    // unseen.
    bool hasDataGuard() const { return !guardAlways && !dataGuardAlways; }
    // The discrete guard holds on such a state (which may be null when hasDataGuard says no).
    bool evaluateDataGuard(PublicState* blind) const { return !hasDataGuard() || guard->evaluate(blind) != 0; }
    // Whether the clock guard is the constant true.
    bool clockGuardHolds() const { return clockGuardAlways; }
    // Whether the synchronisation is known without a state (evaluateSync may then be given null).
    bool hasConstantSync() const { return syncConstant; }
    // The signed channel number of the synchronisation (0: none).
    int32_t evaluateSync(PublicState* state) const { return syncConstant ? syncValue : sync->evaluate(state); }

    // A copy of the update's write set.
    IndexSet getWrites() const;
    // The union of the read sets of the clock guard, the guard, the synchronisation and the update.
    IndexSet getReads() const;
    // One bit per static clock: the clocks the edge reads or its update writes.
    void computeClockMask(System* system);
    const uint32_t* getClockMask() const { return clockMask.get(); }

    // "<process>.<source>-><process>.<target> { guard, sync, update }" after `tabs` tabs (and the
    // same tabs again before the guard); no end of line.
    void print(std::ostream& os, int tabs) const;
    // Per select record: "<process number> <number> <values...> ; " (each value followed by a blank).
    void writeTraceEntries(std::ostream& os) const;
    // Scratch flags: markFlag allocates n zero bytes on first use and sets byte i.
    void markFlag(size_t i, size_t n);
    uint8_t getFlag(size_t i) const;

    // Set by Process::propagateLocationBounds: the process and the edge's place among its edges.
    void setProcess(Process* p, int32_t index)
    {
        process = p;
        indexInProcess = index;
    }
    Process* getProcess() const { return process; }
    int32_t getIndexInProcess() const { return indexInProcess; }

    const ExpressionRef& getGuard() const { return guard; }
    const ExpressionRef& getClockGuard() const { return clockGuard; }
    // Its value on a state: 0 without synchronisation, +c for a send and -c for a receive on c.
    const ExpressionRef& getSync() const { return sync; }
    const ExpressionRef& getUpdate() const { return update; }
    const ExpressionRef& getProbability() const { return probability; }
    const std::set<int32_t>& getChannels() const { return channels; }
    const std::string& getGuardText() const { return texts().guard; }
    const std::string& getSyncText() const { return texts().sync; }
    const std::string& getUpdateText() const { return texts().update; }
    const std::string& getProbabilityText() const { return texts().probability; }
    const std::forward_list<SelectRecord>& getSelectRecords() const { return selectRecords; }

    // Written by the compiler.
    Location* source = nullptr;
    Location* target = nullptr;
    // The edge belongs to the controller of a timed game.
    bool controllable = false;
    // Scratch of the distance guidance (-2 at construction).
    int32_t distance = -2;
    // Edges leaving the same probabilistic branch point share one non-zero number; 0 otherwise.
    int32_t branchGroup = 0;
    // Times the statistical simulator took the edge.
    uint64_t visits = 0;

private:
    // The texts, written on first read (empty ones where neither writing nor texts were given).
    const Texts& texts() const;

    base::RefPtr<Writing> writing;
    mutable std::unique_ptr<Texts> written;
    Process* process = nullptr;
    int32_t indexInProcess = -1;
    std::forward_list<SelectRecord> selectRecords;
    ExpressionRef sync;
    ExpressionRef clockGuard;
    ExpressionRef guard;
    // Most edges have no guard of one kind or the other, and a fixed channel: those parts are
    // known without a call.
    bool guardAlways = false;
    bool clockGuardAlways = false;
    bool clockGuardApart = false;
    bool dataGuardAlways = false;
    // The guard is nothing but clock comparisons, which its clock guard holds as fixed
    // constraints (the same on every state).
    bool fixedClockGuard = false;
    bool syncConstant = false;
    int32_t syncValue = 0;
    ExpressionRef update;
    ExpressionRef probability;
    std::set<int32_t> channels;
    std::unique_ptr<uint32_t[]> clockMask;
    std::unique_ptr<uint8_t[]> flags;
    size_t flagCount = 0;
};

// Edge tuples: null-terminated arrays of Edge pointers.
using EdgeTuple = Edge* const*;

// The interned copy of the tuple: equal tuples (the same pointers in the same order) give the
// same array. The caller keeps the array it passed. Tuples still interned when the process ends
// are freed with the table.
Edge* const* internEdgeTuple(Edge* const* tuple);
// The same pointers in the same order up to and including the null.
bool edgeTupleEquals(Edge* const* a, Edge* const* b);
// Number of entries including the null.
size_t edgeTupleSize(Edge* const* tuple);
// Every edge is controllable (true for the empty tuple).
bool isControllableTuple(Edge* const* tuple);
// Every edge by Edge::print without tabs, each followed by an end of line.
void printEdgeTuple(std::ostream& os, Edge* const* tuple);
// The interned empty tuple (only the null): the transition of the initial state and the end
// marker of transition enumeration. Valid until clearEdgeTuples.
EdgeTuple emptyEdgeTuple();
// Frees every interned tuple; tuples handed out before become invalid.
void clearEdgeTuples();
// Number of interned tuples.
size_t edgeTupleCount();
// Copies the entries including the null; returns the position after the null.
Edge** copyEdgeTuple(Edge** destination, Edge* const* tuple);
