#pragma once

// Recording of concrete runs and their replay as a printed trace.
//
// While a run is recorded, the delay step appends every delay and the transition step every
// transition. Equal consecutive delays (a discretised flow advancing by the same step) and equal
// consecutive transitions are stored as one item with a repetition count. The replay starts again
// from the run's initial state and reproduces the run exactly, with the same rates and the same
// rounding of clock values (to integers and to the discretisation step) as the delay step, and
// with a table of spawned processes of its own, so that processes spawn and end as they did.
//
// Which process a spawn takes depends on the history of its template's pool, which the replay
// does not share (nor does another process of a distributed check, which may not even have
// compiled the same processes). So a record names the edge of a spawned process by its template
// and the place of the process among that template's live processes when the transition was
// taken: the places follow from the spawns and ends of the run alone, and the replay finds at
// each place the process its own spawn gave.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/concrete_state.h"
#include "runtime/edge.h"
#include "support/rational.h"

struct DrawJournal;

// One process's part in a recorded transition.
struct RecordedEdge
{
    // A static process: its number. A spawned process: -1 - the number of its dynamic template.
    int32_t process;
    // A spawned process: its place among the live processes of its template; 0 for a static one.
    int32_t slot;
    // The edge's place among the edges of its process.
    int32_t edge;

    bool operator==(const RecordedEdge&) const = default;
};

// One item of a record: `count` repetitions of the same delay or of the same transition. A delay
// has the sign bit of `count` set, the repetitions in the other 63 bits. A transition is the
// `edgeCount` entries of the record's edges from `firstEdge` on.
struct RunItem
{
    static constexpr uint64_t delayBit = uint64_t(1) << 63;
    static constexpr uint64_t maxRepetitions = delayBit - 1;

    uint64_t count;
    union {
        double delay;
        uint64_t firstEdge;
    };
    uint32_t edgeCount = 0;

    bool isDelay() const { return (count & delayBit) != 0; }
    uint64_t repetitions() const { return count & maxRepetitions; }
};

class RunRecord
{
public:
    // The run starts from `initial`, which the record does not own and which must outlive it.
    explicit RunRecord(ConcreteState* initial);
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;
    ~RunRecord();

    // Every delay taken, zero and infinite ones included.
    void recordDelay(double d);
    // A transition of the run, before its updates (they may end a process and move another into
    // its place, or spawn one).
    void recordTransition(EdgeTuple transition);
    // A transition given by its parts.
    void recordTransition(const RecordedEdge* edges, uint32_t count);
    // Keeps a copy of the run's last state (replacing an earlier copy).
    void setFinalState(const ConcreteState& state);
    // Makes the record empty for another run from the same initial state, keeping its room.
    void clear();

    ConcreteState* getInitial() const { return initial; }
    ConcreteState* finalState() const { return last.get(); }
    int64_t transitionCount() const { return transitions; }
    const std::vector<RunItem>& items() const { return list; }
    // The parts of a transition item.
    const RecordedEdge* edgesOf(const RunItem& item) const { return edges.data() + item.firstEdge; }

    // The discretisation step that clock values were snapped to (set by the delay step), so that
    // the replay advances clocks exactly as the run did.
    double grid = 0.0;
    // The values random() drew in the run, in order (see DrawJournal): in the rates of each delay
    // taken, recorded with the delay, and in the updates of each transition.
    std::vector<double> draws;
    // Where a transition was taken at a moment that is no double (settleMeeting, or the delay step
    // that put the run at the exact moment of processes due there): the transition's number (the
    // first is 1), the offset of the moment from its double and the exact moment where a double
    // pair does not name it, in order. Every other transition is taken at its double moment.
    struct Meeting
    {
        int64_t transition;
        double offset;
        std::shared_ptr<const base::Rational> exact;
    };
    std::vector<Meeting> meetings;
    // The run's exact moment at the last transition recorded.
    void recordMeeting(double offset, const std::optional<base::Rational>& exact)
    {
        meetings.push_back(
            {transitions, offset, exact ? std::make_shared<const base::Rational>(*exact) : nullptr});
    }

private:
    ConcreteState* initial;
    int64_t transitions = 0;
    std::unique_ptr<ConcreteState> last;
    std::vector<RunItem> list;
    std::vector<RecordedEdge> edges;
    // The parts of the transition being recorded.
    std::vector<RecordedEdge> scratch;
};

// Makes random() in the state take its values from the journal while the scope lasts (none: from
// the generator).
class DrawJournalScope
{
public:
    // Inline: every transition of a run opens one.
    DrawJournalScope(ConcreteState& state, DrawJournal* journal) : state(state), previous(state.draws)
    {
        state.draws = journal;
    }
    DrawJournalScope(const DrawJournalScope&) = delete;
    DrawJournalScope& operator=(const DrawJournalScope&) = delete;
    ~DrawJournalScope() { state.draws = previous; }

private:
    ConcreteState& state;
    DrawJournal* previous;
};

// Writes the parts of a concrete trace.
class ConcreteTraceSerializer
{
public:
    virtual ~ConcreteTraceSerializer() = default;
    virtual void writeState(std::ostream& os, ConcreteState* state) = 0;
    virtual void writeDelay(std::ostream& os, double delay) = 0;
    virtual void writeTransition(std::ostream& os, EdgeTuple transition) = 0;
};

// The console form: "state" blocks, "delay d" lines and "transition" blocks, each followed by an
// empty line.
class ConsoleSerializer : public ConcreteTraceSerializer
{
public:
    static ConsoleSerializer* create() { return new ConsoleSerializer; }

    // "state", the locations and variables, the clock valuation (the clocks of the live
    // processes), an empty line.
    void writeState(std::ostream& os, ConcreteState* state) override;
    // Leaves the stream's precision at 32 digits.
    void writeDelay(std::ostream& os, double delay) override;
    void writeTransition(std::ostream& os, EdgeTuple transition) override;
};

// Replays the record from its initial state: the first state, then per item its delays or
// transitions (each repetition written) and the state after the item. Bug when the record names
// an edge the replay does not have where it is (a record of another model, or a replay that
// departed from the run).
void printConcreteTrace(const RunRecord& record, std::ostream& os, ConcreteTraceSerializer& serializer);
