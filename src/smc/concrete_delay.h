#pragma once

// The first half of a concrete simulation step: how much time passes and which process acts.
//
// The delay is a race. Every process that need not act at once proposes a delay: drawn uniformly
// between the earliest moment one of its edges becomes enabled and the latest moment its
// location's invariant allows, or, without such a limit, that earliest moment plus an
// exponentially distributed time with the location's rate. The smallest proposal wins; equal
// smallest proposals are picked among uniformly. A process that did not move keeps its proposal,
// less the time that passed, as long as no shared variable or clock could change it. While values
// change continuously (floating-point invariants or guards, clock rates that are not constant)
// steps are fine: no longer than the discretisation step, and nothing is kept. A process whose
// invariant reads clock values as numbers, false where a fine step would end, acts where it starts
// if an edge of it is enabled there.
//
// A goal made of clock constraints stops the delay at the exact moment it becomes true (the
// state's own test holding there). A goal that reads clock values as numbers is tested where each
// delay ends, before the transition that ends it; a run bounded in time then takes no delay past
// its bound.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pipeline/pipeline.h"
#include "runtime/clock_advance.h"
#include "runtime/concrete_state.h"
#include "runtime/edge.h"
#include "runtime/exact_clocks.h"
#include "runtime/expression.h"
#include "smc/concrete_successor.h"
#include "smc/simu_error.h"
#include "smc/window_decorator.h"
#include "support/random.h"
#include "support/rational.h"

class ConcreteState;
class Location;
class Process;
class RunRecord;

// A window (CSDecorator) made on first use, as std::optional would hold it, but without clearing
// the room for it where it is declared: a step declares one for each process it visits.
class LazyWindow
{
public:
    LazyWindow() {}
    LazyWindow(const LazyWindow&) = delete;
    LazyWindow& operator=(const LazyWindow&) = delete;
    ~LazyWindow() { reset(); }

    explicit operator bool() const { return engaged; }
    CSDecorator& emplace(ConcreteState* state)
    {
        reset();
        auto* made = new (room) CSDecorator(state);
        engaged = true;
        return *made;
    }
    void reset()
    {
        if (engaged) {
            // The room holds a CSDecorator itself: its destructor is called without a look-up.
            get().CSDecorator::~CSDecorator();
            engaged = false;
        }
    }
    CSDecorator& operator*() { return get(); }
    CSDecorator* operator->() { return &get(); }

private:
    CSDecorator& get() { return *std::launder(reinterpret_cast<CSDecorator*>(room)); }

    alignas(CSDecorator) unsigned char room[sizeof(CSDecorator)];
    bool engaged = false;
};

// A condition that is a disjunction of conjunctions of conditions on data, fixed clock
// constraints and bounds of clocks with constant floating-point limits, taken apart once, so that
// a step reads its delays without a window: each part's data now, its constraints' and bounds'
// stretches, the union of the parts.
struct ConditionPlan
{
    explicit ConditionPlan(Expression& condition);

    // A bound of two clocks with a floating-point limit, all of them constants; the limit is
    // value + lo (see ClockBound).
    struct Bound
    {
        uint32_t sides[2];
        bool strict;
        double value;
        double lo;
    };
    struct Part
    {
        std::vector<Expression*> data;
        std::vector<Expression*> clocks;
        std::vector<Bound> bounds;
    };
    const Expression* condition;
    std::vector<Part> parts;
    // False for a condition of any other form.
    bool usable = false;
};

class ConcreteDelay : public pipeline::AbstractFilter<ConcreteState, ConcreteSuccessor>, public SimuError
{
public:
    // With `stopAtGoal` a step ends, without a transition, at the moment the goal becomes true.
    explicit ConcreteDelay(bool stopAtGoal);
    ~ConcreteDelay() override;

    // PROPERTY_SYSTEM (sizes the kept proposals and forgets them), PROPERTY_SMCSTRATEGY (kept
    // only), PROPERTY_FEEDBACK, PROPERTY_EXPRESSION (the goal; sets stopAtGoal),
    // PROPERTY_SMCCOVER (bool*), PROPERTY_SMCSTOPCONDITION (counted Expression),
    // PROPERTY_SMCDELAYVARIABLE (double* receiving every delay) and PROPERTY_DELTATIME (double*).
    void setProperty(const char* key, void* value) override;
    // One delay. Returns the result of the stage the state went to (downstream, or the query
    // sink when the step ended on the goal or the stop condition), or false after a report.
    bool put(ConcreteState* state) override;

    // Forgets every kept proposal and any rates set by enter (before each run).
    void resetRun();
    // Sets the clock rates of a state the run has just entered (its start state, or where a
    // transition led), before anything tests it: every clock moves on its line at the rate its
    // new location gives (a clock set from another clock lies on that clock's line until then).
    // The next step of the run takes these rates rather than computing them again. Rates that
    // may draw a random number are left to that step, where they have always been drawn: a run
    // that ends in the state draws none, and nothing tested in it draws after them.
    void enter(ConcreteState* state);
    // The expression whose value is the number of the clock that bounds the run in time; null:
    // the last static clock (the global time clock).
    void setBoundClock(const ExpressionRef& clock) { boundClock = clock; }
    // Whether each successor carries a copy of the state from before the delay.
    void setKeepBefore(bool keep) { keepBefore = keep; }
    // One bit per process slot: the process's proposal is still valid. The transition step
    // clears the bits of the processes that move.
    std::vector<bool>& getKept() { return kept; }

    // Set by the owner.
    // The time bound of a run bounded in time (0: none): with a goal that reads clock values as
    // numbers, no delay passes it.
    double timeBound = 0;
    // With a time bound of at least 1, a delay that nothing limits ends just past the bound.
    bool endPastTimeBound = false;
    pipeline::Sink<ConcreteState>* querySink = nullptr;
    // Sees a step that ended on the goal or the stop condition before the query sink takes its
    // state, as the stages downstream see every other delay; no process is chosen to act in it.
    pipeline::Sink<ConcreteSuccessor>* stopObserver = nullptr;
    bool* deadlocked = nullptr;
    bool* stopConditionMet = nullptr;
    RunRecord* recorder = nullptr;

private:
    // Sets `out` to the delays within [0, horizon] at which the condition holds; whether it holds
    // now, and in `hopeless` whether some part of it holds at no delay by itself. A condition that
    // always holds (as the caller knows) and a conjunction of fixed clock constraints are read
    // without a window; anything else is evaluated through `window`, made on first use. A start
    // far beyond `reach` (or the horizon) is left as estimated: the caller reads it no closer.
    bool delaysOf(ConcreteState* state, Expression& condition, bool always, LazyWindow& window,
                  FirstStretch& out, bool& hopeless, double horizon = DelaySet::unbounded,
                  double reach = DelaySet::unbounded);
    // delaysOf for a condition that is no conjunction of clock constraints.
    bool conditionDelays(ConcreteState* state, Expression& condition, LazyWindow& window,
                         FirstStretch& out, bool& hopeless, double horizon, double reach);
    // delaysOf for a conjunction of fixed clock constraints, and for any other condition.
    bool fixedDelays(ConcreteState* state, const dbm::clock_constraint_t* constraints, size_t n, FirstStretch& out,
                     bool& hopeless, double horizon, double reach);
    bool windowDelays(ConcreteState* state, Expression& condition, LazyWindow& window,
                      FirstStretch& out, bool& hopeless, double horizon);
    // delaysOf for a condition that is not a conjunction of fixed constraints: read from its
    // bounds where they are constants, through `window` otherwise. Out of line, as most
    // conditions are fixed constraints.
    [[gnu::noinline]] bool otherDelays(ConcreteState* state, Expression& condition, LazyWindow& window,
                                       FirstStretch& out, bool& hopeless, double horizon, double reach);
    // The stretch of a fixed list of clock constraints (see DelayWindow::constraintsStretch); false
    // when it is hopeless.
    bool fixedStretch(ConcreteState* state, const dbm::clock_constraint_t* constraints, size_t n, double reach,
                      FirstStretch& out);
    // The first stretch within [0, horizon] of a planned condition; whether it holds now.
    bool plannedDelays(ConcreteState* state, ConditionPlan& plan, double horizon, FirstStretch& out);
    ConditionPlan& planOf(Expression& condition);
    // Whether one clock constraint holds now or may hold within the horizon by waiting: false
    // tells, without its stretch, that a goal of that constraint alone stops no delay.
    bool reachable(ConcreteState* state, const dbm::clock_constraint_t& c, double horizon) const;
    // When the expression becomes true through waiting, at a positive moment within the bound,
    // the bound becomes that moment and the result is true.
    bool delayUntil(ConcreteState* state, double& bound, const ExpressionRef& expression);
    void advance(ConcreteState* state, double d);
    // Lets the delay just taken go on by d, a delay that leads to a double (not one of the
    // discretisation step).
    void extendDelay(ConcreteState* state, double d);
    // What a delay d leaves besides the clocks: the time spent in each location where coverage
    // is counted, and the delay in the run's record.
    void noteDelay(ConcreteState* state, double d);
    // The first process slot whose invariant the state does not satisfy, or -1.
    int64_t violatedInvariant(ConcreteState* state);
    // What the processes of a step ask of it (gatherProposals).
    struct StepLimits
    {
        double moment = DelaySet::unbounded;    // the earliest moment proposed (at most a fine step's end)
        double bound = DelaySet::unbounded;     // the delay to it
        double minBound = DelaySet::unbounded;  // the earliest end of an invariant
        bool urgent = false;                    // some process must act at once (see mustAct)
        bool exact = true;                      // every invariant's set follows each of its parts
        bool minAtMeeting = false;              // every invariant ending at minBound meets its limit there
        bool settled = false;                   // the earliest moment is exact (ClockValuation::momentSettled)
        bool racing = false;                    // `near` holds proposals of this step
    };
    // What a proposal's moment is: a moment where bounds force the process to act, which a double
    // may only round; the same where the bounds meet their limits at a moment a double names, as
    // the doubles read them; a moment drawn at random, a double.
    enum class ProposalKind : uint8_t { Forced, AtDouble, Drawn };
    // A process that proposes to act at a moment.
    struct Racer
    {
        uint32_t process;
        ProposalKind kind;
        double moment;
    };
    // The delay the process in slot p proposes, from its invariant's set in invariantSet (its
    // guards are read through `window`, made on first use): made, none (a rate too small to draw
    // from), or a report that ends the step; it lowers limits.minBound to the end of its invariant.
    enum class Proposal { Made, None, Reported };
    // `settled`: the moment proposed is the exact moment of what happens at it (a draw, or where
    // the bounds that give it meet their limits at a moment a double names).
    Proposal propose(ConcreteState* state, uint32_t p, LazyWindow& window, bool fine,
                     StepLimits& limits, double& d, ProposalKind& kind);
    // For the process in slot p, whose invariant reads clock values as numbers, in a fine step:
    // reads the invariant's set into invariantSet (through `window` where it reads it here, as
    // delaysOf does), its numbers read where the step ends (and here as well where the step that
    // led here did not read them to hold here). It fails here, reported; or it holds, also where
    // it fails only where the step ends and the process can take no edge by itself now (it is
    // time-locked there); or it fails only there while the process can act now, which it must (it
    // joins dueNow): a fine step never ends where the invariant is false while the process can act
    // before, as a process acts where its invariant of clock constraints ends.
    enum class Reading { Holds, ActNow, Fails };
    [[gnu::noinline]] Reading readNumbersAhead(ConcreteState* state, uint32_t p, LazyWindow& window);
    // Whether an edge of the process in slot p that it takes by itself (sending or without a
    // channel) is enabled now.
    bool canActNow(ConcreteState* state, uint32_t p) const;
    // Visits every process of the state: one that must act at once joins mustAct, any other
    // proposes its delay (kept from an earlier step where it may be), the smallest proposals
    // joining winners; n is the count of process slots. False after a report that ends the step.
    bool gatherProposals(ConcreteState* state, size_t n, bool fine, StepLimits& limits);
    // The clock that bounds the run in time, and its value and rate.
    uint32_t boundClockNumber(ConcreteState* state) const;
    std::pair<double, double> boundClockCourse(ConcreteState* state) const;
    // The delay to the last moment at which that clock reads at most the time bound, as the run
    // tests its bound: infinite where it always will, negative where it no longer does, 0 where
    // no delay that moves the clock keeps it within.
    double delayToTimeBound(ConcreteState* state) const;
    // The delay `bound` as the run's time bound limits it (see endPastTimeBound).
    double boundedInTime(ConcreteState* state, double bound);
    bool step(ConcreteState* state, ConcreteSuccessor& successor);
    // Waits `bound`, or less where the goal or the stop condition becomes true before; then ends
    // the step on the condition met, reports an invariant left where the sets of the step may be
    // inexact, or passes the successor on with a winner chosen to act. `settled`: the moment the
    // delay leads to is the exact moment of what happens at it (ClockValuation::momentSettled).
    bool takeDelay(ConcreteState* state, ConcreteSuccessor& successor, double bound, bool fine, bool exact,
                   bool settled, bool racing);
    bool sendDownstream(ConcreteSuccessor& successor);
    // How far apart, at about the moment m, two proposals may lie and still be due in either order:
    // a few roundings of m (between 8 and 16 units in its last place), or of the largest value a
    // clock was set to.
    double nearWidth(double m) const { return std::max(std::fabs(m), nearScale) * 0x1p-49; }
    // The largest magnitude a clock of the run was set to, as the step's state has it
    // (ClockValuation::scale): moments read from lines that far from 0 may be one a few roundings
    // of it apart.
    double nearScale = 0.0;
    // Keeps the proposals near the new earliest moment m: those of `near` within nearWidth of it,
    // and every winner of the moment `before`.
    void keepNear(double m, double before, StepLimits& limits);
    // Forgets the processes due at the exact moment the run was put at.
    void forgetDue();
    // Where processes act where the delay ends, those of urgentSenders whose urgent send holds there
    // are due there too: an urgent guard ties with the bounds that end the delay there, as it
    // would with an invariant that ends there and makes both act at once.
    void addUrgentSenders(ConcreteState* state);
    // exactDueMoment, read again only where what gives it may have changed: while the run stands at
    // one double moment, a process's exact moment stays as long as its location and the lines of
    // the clocks its bound reads stay, where its edges and invariant read nothing but clocks and
    // constants. So the processes of a tie are each read once, not at every transition of the tie.
    // The moment is kept until the next reading of the same process.
    [[gnu::always_inline]] const std::optional<base::Rational>& dueMomentOf(ConcreteState* state, uint32_t p,
                                                                           double reach)
    {
        if (p < dueReadings.size() && dueReadings[p].holds(state->getClocks(), state->getLocation(p), reach)) {
            return dueReadings[p].moment;
        }
        return readDueMoment(state, p, reach);
    }
    // dueMomentOf where nothing is kept that still holds: reads it and keeps what it read from.
    [[gnu::noinline]] const std::optional<base::Rational>& readDueMoment(ConcreteState* state, uint32_t p,
                                                                        double reach);
    // Whether the edges and the invariant of the location read nothing but clocks and constants.
    bool readsOnlyClocks(const Process* process, const Location* location);
    // Whether the process in slot p is one of those, and the run still stands at that moment.
    bool dueHere(const ConcreteState* state, uint32_t p) const;
    // Where the run still stands at that moment: those of them still due there propose to act now.
    void addDueNow(ConcreteState* state, StepLimits& limits);
    // Whether a moment the doubles name as a meeting (ProposalKind::AtDouble) may be no double:
    // the model writes numbers its doubles only round, or a line is exact only in exact arithmetic.
    bool doublesMayRound(const ConcreteState* state) const;
    // Whether every process that proposed the moment the delay leads to drew it at random.
    bool allDrawn() const;
    // The exact moment at which each of `count` processes (racerAt(k): due within a few roundings
    // of the run's double moment) is due, into dueAt, and the earliest of them; `allSame` tells
    // whether they are all one. `fromNow`: the run stands at its exact moment, and one due before
    // it is due at it; else (at a delay's end) one due a rounding before the double moment the
    // delay led to is due then.
    template <typename RacerAt>
    const base::Rational& firstDue(ConcreteState* state, bool fromNow, size_t count, RacerAt racerAt, bool& allSame);
    // Where more than one process must act now and some of them because their invariant ends
    // where the doubles may not give that end (atLimit): keeps those of mustAct due first in exact
    // arithmetic, all of them where that is one moment.
    [[gnu::noinline]] void orderEndingNow(ConcreteState* state);
    // Where processes are due within a few roundings of the moment the delay led to, and their
    // doubles cannot tell their order: keeps those due first (firstDue). Where some of them are
    // due at another double, the run is put at their exact moment, where each of them meets its
    // bounds, until they have acted.
    void orderDueProcesses(ConcreteState* state, bool racing);
    // Whether an invariant, which the doubles say ends now and which gave the n clock constraints
    // `constraints`, may end a little later in exact arithmetic: it has limits that are not whole
    // numbers or bounds of other forms (no constraints), clocks whose lines the doubles do not
    // give, or the run stands at a moment no double names.
    static bool mayEndOffDouble(const ConcreteState* state, const dbm::clock_constraint_t* constraints, size_t n);

    base::RefPtr<base::Object> strategy;
    ExpressionRef goal;
    ExpressionRef stopCondition;
    ExpressionRef boundClock;
    bool stopAtGoal;
    bool coverage = false;
    bool hasStopCondition = false;
    bool keepBefore = false;
    std::vector<bool> kept;
    // The moment each process whose bit is kept proposed to act at, and of what kind it is.
    std::vector<double> remaining;
    std::vector<ProposalKind> proposalKinds;
    // Where a fine step read the invariant of each process, whose clock values it reads as
    // numbers, to hold (the step's end), or NaN: the next step, starting there, reads them where
    // it ends (see readNumbersAhead).
    std::vector<double> numbersHeldAt;
    // Some entry of numbersHeldAt is a moment.
    bool numbersNoted = false;
    double* delayVariable = nullptr;
    RandomGenerator* random;
    double deltaTime = 0.01;
    // The moment a delay leads to, on the discretisation step (see FineSteps), remembered for the
    // last delay asked: a fine step asks for one end where it is proposed, against the goal and
    // where it is taken.
    [[gnu::always_inline]] double endAfter(double now, double d)
    {
        if (d != deltaTime) {
            return now + d;  // only a delay of one step is snapped to the grid
        }
        if (now != endFrom || d != fineSteps.grid) {
            fineSteps.grid = d;
            endFrom = now;
            endMoment = fineSteps.after(now, d);
        }
        return endMoment;
    }
    // The chain of fine steps the run is in, which only a delay moves.
    FineSteps fineSteps;
    double endFrom = std::numeric_limits<double>::quiet_NaN();
    double endMoment = 0.0;

    // Scratch of one step, kept so that steps allocate nothing once warm.
    std::vector<double> rates;
    // The state whose rates `rates` holds since it was entered (null: none), and whether they ask
    // for fine steps.
    const ConcreteState* entered = nullptr;
    bool enteredFine = false;
    // The state whose rates were computed last while no process of it moved since (null: none):
    // its exact rates are on its clocks' lines.
    const ConcreteState* rated = nullptr;
    // The values random() drew in this step's rates, while the run is recorded.
    std::vector<double> rateDraws;
    std::vector<uint32_t> mustAct;
    // Those of mustAct whose invariant ends now, where that end may lie a little later in exact
    // arithmetic (mayEndOffDouble), in the order of mustAct.
    std::vector<uint32_t> atLimit;
    // Those that must act now unless others must already (see readNumbersAhead).
    std::vector<uint32_t> dueNow;
    // The processes of the step that may send on an urgent broadcast channel but need not act now.
    std::vector<uint32_t> urgentSenders;
    // The processes that proposed the earliest moment (their proposals' kinds in proposalKinds),
    // and the proposals within nearWidth after it, up to nearEnd (where StepLimits::racing tells
    // that it holds any of this step).
    std::vector<uint32_t> winners;
    std::vector<Racer> near;
    double nearEnd = 0.0;
    // The processes orderDueProcesses orders; the exact moment firstDue found for each, the moments
    // among those that it read from doubles, and the run's exact moment.
    std::vector<Racer> candidates;
    std::vector<const base::Rational*> dueAt;
    std::vector<base::Rational> dueMoments;
    base::Rational exactNow;
    // The exact moment a delay led to where no process is due there (orderDueProcesses), and the
    // double moment the last delay left.
    base::Rational delayEnd;
    double stepStart = 0.0;
    // Processes due at the exact moment the run was put at (orderDueProcesses) that have not acted
    // yet, by slot, while the run stays at `dueMoment` of the double `dueTime`; how many.
    std::vector<uint8_t> dueThere;
    size_t dueCount = 0;
    double dueTime = 0.0;
    base::Rational dueMoment;
    // What dueMomentOf read for each process slot, and where.
    struct DueReading
    {
        double time = std::numeric_limits<double>::quiet_NaN();
        double reach = 0.0;
        const Location* location = nullptr;
        uint32_t count = 0;
        uint32_t clocks[MetBound::roomForTerms];
        ClockLine lines[MetBound::roomForTerms];
        uint32_t generations[MetBound::roomForTerms];
        std::optional<base::Rational> moment;

        // Whether the moment read holds at the double moment of `valuation`, for a process in
        // `location`, reaching as far: the same lines, each as exact as when it was read.
        [[gnu::always_inline]] bool holds(const ClockValuation& valuation, const Location* at, double far) const
        {
            if (!(time == valuation.time && reach == far && location == at)) {
                return false;
            }
            for (uint32_t k = 0; k < count; ++k) {
                const uint32_t n = clocks[k];
                if (n >= valuation.count) {
                    return false;
                }
                // The same line bit for bit (a zero of the other sign only reads it again); a line
                // is four doubles, with no padding to compare.
                static_assert(sizeof(ClockLine) == 4 * sizeof(double));
                if (std::memcmp(&valuation.lines[n], &lines[k], sizeof(ClockLine)) != 0 ||
                    (valuation.exact != nullptr ? valuation.exact->generation(n) : 0) != generations[k]) {
                    return false;
                }
            }
            return true;
        }
    };
    std::vector<DueReading> dueReadings;
    std::unordered_map<const Location*, bool> onlyClocks;
    // The processes of the step whose invariant ends at some moment, and that moment.
    std::vector<std::pair<uint32_t, double>> dueEnds;
    // The first stretches of the delay sets of the invariant of the process being looked at, of
    // one of its guards and of the goal.
    FirstStretch invariantSet;
    FirstStretch guardSet;
    FirstStretch goalSet;
    // The plans of the goals and stop conditions read so far, and the stretches of a plan's parts.
    std::vector<ConditionPlan> plans;
    // Set by delayUntil when the condition starts to hold just past the end of the delay.
    bool closeCall = false;
    std::vector<DelayStretch> collected;
    DelaySet collectedSet;
};
