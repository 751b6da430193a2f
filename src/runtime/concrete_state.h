#pragma once

// Concrete states: a discrete state together with one clock valuation (every clock a double).
// The state of the statistical simulator, and the only kind of state that holds processes
// spawned at run time. Clock constraints are tested rather than applied, a non-strict bound with
// a small tolerance (see runtime/clock_advance.h).

#include <cmath>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "runtime/clock_advance.h"
#include "runtime/exact_clocks.h"
#include "runtime/discrete_state.h"
#include "runtime/process.h"
#include "support/object.h"

class RandomGenerator;

// The processes of one dynamic template in a run: positions 0 .. liveCount - 1 of `processes`
// hold the live ones, the positions after them processes that ended, ready for reuse;
// `liveNumbers` holds the process number of each live position.
//
// The ended processes are also kept by layout, so that a spawn finds the one it takes without
// looking at the others: per layout a heap with the lowest process number on top, and per node
// of the template's tree of layouts the layouts below it that have ended processes.
struct SpawnRecord
{
    int64_t liveCount = 0;
    std::vector<base::RefPtr<Process>> processes;
    std::vector<int32_t> liveNumbers;

    // Files the process, which has just ended, with the ended ones of its layout.
    void addEnded(Process* process);
    // Takes the ended process of the layout with the lowest number out of the layout's heap
    // (its position in `processes` stays as it is); null when the layout has none.
    Process* takeEnded(int32_t layout);
    // The ended process with the lowest number of some layout below the node of the layout
    // tree; null when there is none.
    Process* endedBelow(int32_t node) const;
    // Every process becomes ended (a new run starts with none live).
    void endAll();

private:
    struct EndedLayout
    {
        std::vector<Process*> heap;
        // The position of the layout in the list of each node on its path.
        std::vector<size_t> positions;
    };
    std::vector<EndedLayout> endedByLayout;
    std::vector<std::vector<int32_t>> layoutsBelow;
};

// One record per dynamic template, in template order.
using SpawnTable = std::vector<SpawnRecord>;
using SpawnedProcessTable = SpawnTable;

// The values that the model's random() draws while the updates of a run's transitions run and
// while the clock rates of its delays are computed: kept as the run is recorded, and given back in
// the same order when it is replayed, so that the replay assigns what the run assigned and lets
// clocks run at the rates the run drew (and draws nothing from the generator).
struct DrawJournal
{
    // Set while recording: each draw comes from the generator and is appended.
    std::vector<double>* recorded = nullptr;
    // Set while replaying: the draws are these values, in order from `next` on.
    const std::vector<double>* replayed = nullptr;
    size_t next = 0;

    // Bug when a replay draws more values than the run did.
    double draw(RandomGenerator& generator);
};

class ConcreteState final : public DiscreteState
{
public:
    // The discrete part for the System and every clock at 0.0; no spawn table.
    explicit ConcreteState(System* system);
    // The discrete part and the clock values of the source; clocks added to the System since
    // the source was made start at 0.0. The spawn table is shared, never owned.
    ConcreteState(const ConcreteState& other);
    ConcreteState& operator=(const ConcreteState&) = delete;
    // Frees the clock values and, when owned, the spawn table.
    ~ConcreteState() override;

    // How far beyond a non-strict bound a constraint on clocks that stand still holds.
    static constexpr double tolerance = clockTolerance;

    // ---- PublicState ----------------------------------------------------------------------------
    // Tests the constraints on the clocks' readings now (false at the first that fails), each with
    // the one rule of meetsClockBound.
    bool constrain(const dbm::clock_constraint_t* constraints, size_t n) override;
    bool satisfies(uint32_t i, uint32_t j, bool strict, double bound) override;
    bool satisfies(uint32_t i, uint32_t j, dbm::bound_t bound) override;
    // The limit bound + lo tested as satisfies tests a limit; at the run's exact moment
    // (ClockValuation::testsAtMoment), the exact limit.
    bool satisfiesLimit(uint32_t i, uint32_t j, bool strict, double bound, double lo,
                        const base::Rational* exact) override;
    void resetClock(uint32_t i, int32_t value) override;
    void copyClock(uint32_t i, uint32_t j) override;
    void setClockValue(uint32_t i, double value) override;
    // Clock i goes on the line of clock j, shifted by `exact` where that is given, else by
    // `addend` where j's value now (the value a computation read of j) plus `addend` rounds to
    // `value`, else by value minus j's value: a clock set from another clock plus a number differs
    // from it by exactly that number for as long as the two move together, also where the sum is
    // no double. Where j is no clock, clock i starts at `exact`, or else at `value`.
    void setClockFrom(uint32_t i, double value, uint32_t j, double addend, const base::Rational* exact) override;
    void getClockValue(uint32_t i, double& out) const override;
    // A bound on a signed sum of clocks, read as one sum (clockSumAt).
    bool satisfiesSum(const uint32_t* clocks, size_t plus, size_t count, bool strict, double bound) override;
    ConcreteState* getConcreteState() override { return this; }
    size_t getDynamicProcessCount() const override { return dynamicSlots; }

    // x_i - x_j as the state tests it now, with its slope and the tolerance of a non-strict bound
    // on it (clockSumAt). Constraints are tested at the double moment: where the run's exact
    // moment lies off it (ClockValuation::timeLo), by less than the time tolerance, every line
    // is still read at one moment, so sums that stand still read the same.
    [[gnu::always_inline]] ClockSum difference(uint32_t i, uint32_t j) const
    {
        if ((i == 0) != (j == 0)) {
            // A clock against the reference clock: most constraints.
            const ClockLine& line = clocks.lines[i | j];
            ClockSum d;
            if (setToZeroAtRateOne(line) && clocks.time < clockInfinity) {
                // Most clocks.
                d = ClockSum{twoSum(clocks.time, -line.since), 1.0, clocks.tolerance, 0.0};
            } else {
                d = ClockSum{exactReading(line, clocks.time), line.rate, boundToleranceNow(clocks, line.rate), 0.0};
            }
            d.scale = std::fabs(d.value.hi);
            if (i == 0) {
                d.value = -d.value;
                d.slope = -d.slope;
            }
            return d;
        }
        return pairDifference(i, j);
    }
    // Whether x_i - x_j meets the bound now: meetsClockBound on difference(i, j), the test every
    // guard, invariant and compiled comparison makes. `plainRates`: a clock at a rate other than 1
    // is read in plain doubles where they decide (plainLineTest); a loop over many constraints
    // leaves that out, as its registers would cost the clocks at rate 1 their share.
    template <bool plainRates = true>
    [[gnu::always_inline]] bool meets(uint32_t i, uint32_t j, bool strict, double bound) const
    {
        if ((i == 0) == (j == 0)) {
            return meetsPair(i, j, strict, bound);
        }
        if constexpr (plainRates) {
            const ClockLine& line = clocks.lines[i | j];
            if (std::bit_cast<uint64_t>(line.rate) == std::bit_cast<uint64_t>(1.0)) {
                if (std::bit_cast<uint64_t>(line.start.hi) == 0 && clocks.time < clockInfinity) {
                    // Most clocks, read as difference() reads them.
                    const ExactSum value = twoSum(clocks.time, -line.since);
                    return meetsClockBound(i == 0 ? -value : value, strict, bound, clocks.tolerance);
                }
            } else if (clocks.time < clockInfinity) {
                // A clock at another rate: its reading in plain doubles decides most tests.
                bool holds;
                if (plainLineTest(line, clocks.time, boundToleranceNow(clocks, line.rate), i == 0, strict, bound,
                                  holds)) [[likely]] {
                    return holds;
                }
            }
        }
        const ClockSum d = difference(i, j);
        return meetsClockBound(d.value, strict, bound, d.tolerance);
    }
    // The reading of clock k now (at the run's exact moment), exact to twice the precision of a
    // double.
    ExactSum clockReadingNow(uint32_t k) const { return clockReading(clocks.lines[k], clocks.time, clocks.timeLo); }
    // The value of clock k now: its reading rounded (its exact reading, where its doubles only
    // approximate its line).
    double clockValue(uint32_t k) const
    {
        if (clocks.exact != nullptr && clocks.exact->has(k)) [[unlikely]] {
            return exactClockValue(k);
        }
        return clockReadingNow(k).hi;
    }
    // The value of clock k where the run's time is the moment m (a double), on its line.
    double clockValueAt(uint32_t k, double m) const { return clockReading(clocks.lines[k], m).hi; }
    // The same for a caller that refuses a value that is no finite number (a clock whose line has
    // left the doubles): false for one read at a moment the run reaches, where a run that waits
    // for ever reads every moving clock as an infinity. A clock set to 0 at rate 1 reads the time
    // since, always a number.
    [[gnu::always_inline]] bool readableClockValue(uint32_t k, double& value) const
    {
        const ClockLine& line = clocks.lines[k];
        if (clocks.exact != nullptr && clocks.exact->has(k)) [[unlikely]] {
            value = exactClockValue(k);
            return std::isfinite(value) || !(clocks.time < clockInfinity);
        }
        if (setToZeroAtRateOne(line) && clocks.time < clockInfinity) {
            value = clocks.time - line.since;
            return true;
        }
        value = exactReading(line, clocks.time).hi;
        return std::isfinite(value) || !(clocks.time < clockInfinity);
    }
    // The run's moment.
    double now() const { return clocks.time; }

    ClockValuation& getClocks() { return clocks; }
    const ClockValuation& getClocks() const { return clocks; }
    // Starts clock k on a new line from its exact reading now (at the run's exact moment), at
    // `rate`, whose exact value is `exactRate` where that is given (the rate itself otherwise):
    // the clock's rate changed (or it stopped).
    void retime(uint32_t k, double rate, const base::Rational* exactRate = nullptr)
    {
        if (clocks.timeLo != 0 || exactActive() || exactRate != nullptr) [[unlikely]] {
            retimeOffDouble(k, rate, exactRate);
            return;
        }
        retimeAtDouble(k, rate);
    }
    // retime() where the run's exact moment is its double moment (ClockValuation::timeLo is 0).
    void retimeAtDouble(uint32_t k, double rate)
    {
        ClockLine& line = clocks.lines[k];
        line = ClockLine{exactReading(line, clocks.time), clocks.time, rate};
    }
    // Moves the run's time to the moment m (no earlier than now): the clocks move along their
    // lines. A new moment is the double m until a transition taken there settles it
    // (ClockValuation::timeLo); a delay of nothing keeps the moment as it is.
    void moveTo(double m)
    {
        if (m == clocks.time) {
            return;
        }
        clocks.time = m;
        clocks.tolerance = timeTolerance(m);
        clocks.timeLo = 0.0;
        clocks.momentSettled = false;
        clocks.testsAtMoment = false;
    }
    // Puts the run at the exact moment m, which lies within a few roundings of its double moment
    // (a transition taken there, or processes due there, meet their bounds at m): lines started
    // from now on start at m.
    void settleAt(const base::Rational& m);
    // Puts the run at the exact moment now + lo, two doubles holding it exactly.
    void settleAt(double lo)
    {
        clocks.timeLo = lo;
        if (clocks.exact != nullptr) {
            clocks.exact->moment.reset();
        }
    }
    // The exact lines of the clocks, made at the first need.
    ExactClocks& exactClocks();
    // Whether some clock lies on an exact line of its own, or the run's exact moment is no double.
    bool exactActive() const
    {
        return clocks.exact != nullptr && (clocks.exact->count() != 0 || (clocks.timeLo != 0 && clocks.exact->moment));
    }

    // Adds n clocks of a spawned process (0.0) at the end of the valuation; false when the
    // memory cannot be had.
    bool growClocks(uint64_t n);
    // Makes the state hold every cell, clock and process slot that the System has laid out (new
    // ones zero, slots empty); the arrays only grow. A state copied before processes were
    // compiled (the start state of a later run, say) lacks the cells of those processes and of
    // the quantifiers compiled with them. std::bad_alloc when an array cannot grow.
    void coverLayout();

    // The numbers of the clocks that a printed state shows, in clock order: those of the static
    // model and those of the spawned processes live in this state. The valuation also holds the
    // clocks of every process of a dynamic template that is not live (never spawned in this run,
    // or ended), which are no part of the state.
    void shownClocks(std::vector<uint32_t>& numbers) const;

    // Some static or dynamic slot is in a committed location (empty slots skipped).
    bool hasCommittedLocation() const;
    using DiscreteState::hasCommittedLocation;
    // Counts one entry into the current location of every static process.
    void countEnteredLocations();
    // Ends the spawned process with that number: its slot becomes empty, the last live process
    // of its template takes its position, and it moves behind the live ones for reuse.
    void removeSpawnedProcess(int32_t processNumber);

    // The discrete part, then "x=1.5 y=0" for the clocks 1.. and a newline.
    std::ostream& print(std::ostream& os) override;
    using DiscreteState::print;

    // The spawned-process table, shared by every copy of a run's state; null until a checker
    // attaches one. The state deletes it only when ownsSpawnTable is set.
    SpawnTable* spawnTable = nullptr;
    bool ownsSpawnTable = false;
    // Where random() takes its values from while a recorded or replayed transition's updates, or
    // the rates of a recorded or replayed delay, are computed; null otherwise (and in a copy),
    // when it draws from the generator.
    DrawJournal* draws = nullptr;

private:
    // retime() where the run's exact moment is no double, or some line or the rate is none: out of
    // line, as few steps come here.
    void retimeOffDouble(uint32_t k, double rate, const base::Rational* exactRate);
    // Keeps the exact line of clock k where its doubles do not give it (see exact_clocks.h): it
    // starts now at `start` and moves at `rate`.
    void keepExactLine(uint32_t k, const base::Rational& start, const base::Rational& rate);
    // Clocks [from, to) start anew at 0, where the state keeps exact lines: their exact lines go,
    // and those below `live` start at the run's exact moment where that is no double.
    void startExactLines(uint64_t from, uint64_t to, uint64_t live);
    // constrain() for n constraints, in a loop.
    bool constrainAll(const dbm::clock_constraint_t* constraints, size_t n) const;
    // difference() for two clocks, or none: out of line, as meetsPair.
    ClockSum pairDifference(uint32_t i, uint32_t j) const;
    // The tests of constrain, satisfies and satisfiesSum read at the run's exact moment
    // (ClockValuation::testsAtMoment): out of line, as few steps come here.
    // `exact`: the limit's exact value, where the double `bound` only rounds it; else bound + lo.
    [[gnu::cold, gnu::noinline]] bool meetsAtMoment(uint32_t i, uint32_t j, bool strict, double bound,
                                                    const base::Rational* exact = nullptr, double lo = 0.0) const;
    // The value of clock k on its exact line at the run's exact moment, rounded: out of line.
    double exactClockValue(uint32_t k) const;
    // meets() for a bound on two clocks, or on none: out of line, so that the single clock most
    // bounds read takes no registers for it.
    bool meetsPair(uint32_t i, uint32_t j, bool strict, double bound) const;
    // Sets clock i to `value` from now on (from the run's exact moment), at `rate`.
    void setClock(uint32_t i, double value, double rate)
    {
        if (clocks.timeLo != 0 || exactActive()) [[unlikely]] {
            setClockOffDouble(i, value, rate);
            return;
        }
        clocks.lines[i] = ClockLine{ExactSum{value, 0.0}, clocks.time, rate};
        noteScale(value);
    }
    // Notes that a clock was set to `value` (ClockValuation::scale).
    void noteScale(double value)
    {
        if (std::fabs(value) > clocks.scale) [[unlikely]] {
            clocks.scale = std::fabs(value);
        }
    }
    // setClock() where the run's exact moment is no double, or the value is `exact` (null where it
    // is `value`), a number that no double is: out of line, as few steps come here.
    void setClockOffDouble(uint32_t i, double value, double rate, const base::Rational* exact = nullptr);
    // Puts clock k on a line at `rate` that reads what `from` reads at the run's exact moment,
    // where two doubles hold its start and neither the clock nor the moment needs an exact line:
    // false, changing nothing, where they do not.
    bool startLineInDoubles(uint32_t k, const ClockLine& from, double rate);
    // Makes room for `count` clocks (each new one set to 0 now, at rate 1; the reference clock at
    // rest), keeping the first `kept` of `from`; false when the memory cannot be had. Room is
    // made for more clocks than asked where the valuation grows, so that a run that spawns many
    // processes copies its lines a few times only.
    bool allocateClocks(uint64_t count, const ClockValuation* from, uint64_t kept, uint64_t room);

    ClockValuation clocks;
    std::unique_ptr<ExactClocks> exactLines;
};

// System::buildInitialState.
ConcreteState* buildInitialState(System* system);
