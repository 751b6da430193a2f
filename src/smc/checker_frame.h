#pragma once

// What the statistical checkers have in common: the run bound on a clock, the last stages of
// their inner chains (predicate, value, nothing), the progress stage, the guard against runs in
// which time does not advance, and the fields and key handling of the checker itself. The progress
// stage is the exploration library's JobProgressFilter over concrete states.
//
// A checker is one pipeline stage: it takes the initial concrete state, makes as many random runs
// as its method needs through its inner chain (progress, delay step, transition step, last stage),
// and emits one verdict.

#include <bit>
#include <cstdint>
#include <string>

#include "pipeline/job.h"
#include "pipeline/pipeline.h"
#include "runtime/concrete_state.h"
#include "runtime/exceptions.h"
#include "runtime/expression.h"

class System;

// withinTimeBound on any clock, read from its line.
bool withinClockBound(ConcreteState* state, const ExpressionRef& clock, double bound, double& value);

// Whether the clock the expression names (the global time clock without one) reads at most
// `bound`, tested as every clock constraint of a run is; its value in `value`. The global time
// clock, never set since the run began, reads the run's time: most runs are bound on it.
inline bool withinTimeBound(ConcreteState* state, const ExpressionRef& clock, double bound, double& value)
{
    if (!clock) {
        const ClockValuation& clocks = state->getClocks();
        const ClockLine& line = clocks.lines[clocks.staticCount - 1];
        // Set to 0 at 0 and moving at rate 1 (+0.0 only: any other line is read below).
        if (std::bit_cast<uint64_t>(line.rate) == std::bit_cast<uint64_t>(1.0) &&
            (std::bit_cast<uint64_t>(line.since) | std::bit_cast<uint64_t>(line.start.hi) |
             std::bit_cast<uint64_t>(line.start.lo)) == 0) {
            value = clocks.time;
            return clocks.time - bound <= clocks.tolerance;
        }
    }
    return withinClockBound(state, clock, bound, value);
}
inline bool withinTimeBound(ConcreteState* state, const ExpressionRef& clock, double bound)
{
    double value;
    return withinTimeBound(state, clock, bound, value);
}

// The clock that bounds a run in time: an expression giving its clock number, or none for the
// global time clock, the last static clock.
class BoundClock
{
public:
    double boundClockValue(ConcreteState* state) const;
    // Whether the clock that bounds the run still reads at most `bound`, tested as every clock
    // constraint of the run is (a time bound is a constraint on that clock); its value in `value`.
    bool withinBound(ConcreteState* state, double bound, double& value) const
    {
        return withinTimeBound(state, boundClockExpression, bound, value);
    }
    bool withinBound(ConcreteState* state, double bound) const
    {
        double value;
        return withinBound(state, bound, value);
    }

protected:
    ExpressionRef boundClockExpression;
};

// The predicate at the end of a run's chain: when it holds, the run is done and satisfied.
class ConcreteQuery : public pipeline::Sink<ConcreteState>
{
public:
    // PROPERTY_EXPRESSION: the predicate (counted).
    void setProperty(const char* key, void* value) override;
    // Sets both flags when the predicate holds (never clears them); returns whether it holds.
    bool put(ConcreteState* state) override;

    bool* done = nullptr;
    bool* satisfied = nullptr;

private:
    ExpressionRef predicate;
};

// The value at the end of a run's chain, written into the owner's cell.
class ConcreteValue : public pipeline::Sink<ConcreteState>
{
public:
    explicit ConcreteValue(double* cell) : cell(cell) {}
    // PROPERTY_EXPRESSION: the value (counted).
    void setProperty(const char* key, void* value) override;
    // The cell := the clock the expression names (clock-valued) or the double the evaluation
    // left in the state. True. A clock whose value is no finite number is an error at `position`.
    bool put(ConcreteState* state) override;

    bool clockValued = false;
    // Where the clock-valued expression is written.
    packed_span_t position = NO_POSITION;

private:
    ExpressionRef expression;
    double* cell;
};

// A last stage that does nothing.
class SMCDummySink : public pipeline::Sink<ConcreteState>
{
public:
    bool put(ConcreteState*) override { return true; }
};

// Replaces the text (when there is one) with the message of a run in which time stands still.
void reportZeno(std::string* feedback);

// Counts the steps of a time-bounded run: after more than 100000 steps since the last look, the
// bound clock must have advanced by more than `advance`, else the run is taken for Zeno behaviour.
class ZenoGuard
{
public:
    static constexpr int64_t stepLimit = 100000;

    explicit ZenoGuard(double advance) : advance(advance) {}
    void reset()
    {
        steps = 0;
        last = 0.0;
    }
    // Called before each step with the bound clock's value; false when the run is Zeno.
    bool beforeStep(double t)
    {
        if (++steps <= stepLimit) {
            return true;
        }
        if (t > last + advance) {
            last = t;
            steps = 0;
            return true;
        }
        return false;
    }

private:
    double advance;
    int64_t steps = 0;
    double last = 0.0;
};

// The fields and keys that every statistical checker shares.
class StatisticalChecker : public pipeline::CompoundFilter<ConcreteState, bool>
{
public:
    // The check gave up (a simulation error, a Zeno run) or was stopped before it could decide,
    // so it has no verdict to report.
    bool isAborted() const { return aborted || interrupted; }

protected:
    // PROPERTY_SYSTEM, PROPERTY_SILENT, PROPERTY_STOP and PROPERTY_FEEDBACK; the caller then
    // forwards every key to the stages.
    void setCommonProperty(const char* key, void* value);
    // Hands the verdict to the connected sink.
    void emit(bool verdict);

    System* system = nullptr;
    bool silent = true;
    bool timeBounded = true;
    bool stopRequested = false;
    bool aborted = false;
    // A stop request ended the check before it reached its verdict.
    bool interrupted = false;
    bool deadlocked = false;
    int32_t runBound = 0;
    int64_t stepCount = 0;
    std::string* feedback = nullptr;
    pipeline::Sink<ConcreteState>* chainHead = nullptr;
};
