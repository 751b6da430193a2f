#include "smc/concrete_delay.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <compare>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>

#include "dbm/bound.h"
#include "pipeline/keys.h"
#include "runtime/channels.h"
#include "runtime/clock_expression.h"
#include "runtime/exact_clocks.h"
#include "runtime/exceptions.h"
#include "runtime/concrete_state.h"
#include "runtime/location.h"
#include "runtime/met_limits.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "smc/clock_rates.h"
#include "smc/run_record.h"
#include "smc/window_decorator.h"
#include "support/exceptions.h"

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// No moment (see ConcreteDelay::numbersHeldAt).
constexpr double notHeld = std::numeric_limits<double>::quiet_NaN();
// Exponential rates at or below this take a process out of the race.
constexpr double smallestRate = 2.220446049250313e-16;

bool isUrgentChannel(int32_t channel)
{
    const int32_t c = channel < 0 ? -channel : channel;
    return c > 0 && static_cast<size_t>(c) <= channelCount() && getChannel(c).urgent;
}

size_t slotCount(const System* system)
{
    return system->getProcessCount() + system->getDynamicProcesses().size();
}

// Whether the value of a condition may change while time passes: it applies clock constraints,
// reads clock values as numbers, or sums what changes with time.
bool changesWithTime(const Expression& condition)
{
    return !condition.trivial || condition.clockDependent || condition.timeDependent;
}

}  // namespace

ConcreteDelay::ConcreteDelay(bool stopAtGoal) : stopAtGoal(stopAtGoal), random(RandomGenerator::create()) {}

ConcreteDelay::~ConcreteDelay()
{
    RandomGenerator::destroy(random);
}

void ConcreteDelay::setProperty(const char* key, void* value)
{
    if (key == PROPERTY_SYSTEM) {
        system = static_cast<System*>(value);
        const size_t n = system != nullptr ? slotCount(system) : 0;
        kept.assign(n, false);
        remaining.assign(n, 0.0);
        proposalKinds.assign(n, ProposalKind::Forced);
        dueThere.assign(n, 0);
        dueCount = 0;
        numbersHeldAt.assign(n, notHeld);
        dueReadings.clear();
        onlyClocks.clear();
    } else if (key == PROPERTY_SMCSTRATEGY) {
        strategy = static_cast<base::Object*>(value);
    } else if (key == PROPERTY_FEEDBACK) {
        feedback = static_cast<std::string*>(value);
    } else if (key == PROPERTY_EXPRESSION) {
        goal = static_cast<Expression*>(value);
        stopAtGoal = true;
        plans.clear();
    } else if (key == PROPERTY_SMCCOVER) {
        coverage = *static_cast<bool*>(value);
    } else if (key == PROPERTY_SMCSTOPCONDITION) {
        stopCondition = static_cast<Expression*>(value);
        hasStopCondition = true;
        plans.clear();
    } else if (key == PROPERTY_SMCDELAYVARIABLE) {
        delayVariable = static_cast<double*>(value);
    } else if (key == PROPERTY_DELTATIME) {
        deltaTime = *static_cast<double*>(value);
    }
}

void ConcreteDelay::resetRun()
{
    kept.assign(kept.size(), false);
    if (dueCount != 0) [[unlikely]] {
        forgetDue();
    }
    if (numbersNoted) [[unlikely]] {
        numbersHeldAt.assign(numbersHeldAt.size(), notHeld);
        numbersNoted = false;
    }
    atLimit.clear();
    dueNow.clear();
    rated = nullptr;
    if (!dueReadings.empty()) [[unlikely]] {
        dueReadings.clear();  // the next run's state counts its generations anew
    }
    entered = nullptr;
    fineSteps.clear();
    endFrom = std::numeric_limits<double>::quiet_NaN();
}

void ConcreteDelay::enter(ConcreteState* state)
{
    entered = nullptr;
    rated = nullptr;
    if (!system->hasClockRates || system->clockRatesMayDraw) {
        // Every clock moves at rate 1 already, or the rates are computed where they are drawn.
        return;
    }
    rateDraws.clear();
    enteredFine = computeClockRates(state, rates, &rated);
    entered = state;
}

[[gnu::always_inline]] inline bool ConcreteDelay::fixedStretch(ConcreteState* state,
                                                                const dbm::clock_constraint_t* constraints, size_t n,
                                                                double reach, FirstStretch& out)
{
    out.atMeeting = false;
    if (n == 1) {
        const QuickStretch found = quickStretch(state->getClocks(), *constraints, reach, out.stretch, &out.atMeeting);
        if (found != QuickStretch::None) {
            out.empty = found == QuickStretch::Never;
            return !out.empty;
        }
    }
    return DelayWindow::constraintsStretch(state, constraints, n, out, reach, n == 1);
}

namespace {

// The stretch cut to [0, horizon], as a window with that horizon cuts it: nothing to cut for a
// stretch that ends before it.
inline void cutToHorizon(FirstStretch& out, double horizon)
{
    if (out.empty || horizon == infinity) {
        return;
    }
    const DelayStretch& s = out.stretch;
    if (s.start > horizon || (s.start == horizon && s.startOpen)) {
        out.empty = true;
    } else if (s.end > horizon || (s.end == horizon && s.endOpen)) {
        out.stretch = cutStretch(s, DelayStretch::of(0.0, horizon, false, false));
        out.empty = out.stretch.empty();
        out.atMeeting = false;
    }
}

}  // namespace

// Inline where a step asks for it: most conditions are fixed clock constraints, read without the
// registers a window takes.
[[gnu::always_inline]] inline bool ConcreteDelay::delaysOf(ConcreteState* state, Expression& condition, bool always,
                                                            LazyWindow& window, FirstStretch& out,
                                                            bool& hopeless, double horizon, double reach)
{
    if (always) {
        hopeless = false;
        out = FirstStretch{false, false, DelayStretch::of(0.0, horizon, false, horizon == infinity)};
        return true;
    }
    // A conjunction of constraints, fixed or with clocks and limits the state gives (those of a
    // spawned process), is read from the constraints it gives now.
    size_t n = 0;
    if (const dbm::clock_constraint_t* constraints = condition.constraintsNow(state, n)) {
        return fixedDelays(state, constraints, n, out, hopeless, horizon, reach);
    }
    return conditionDelays(state, condition, window, out, hopeless, horizon, reach);
}

inline bool ConcreteDelay::conditionDelays(ConcreteState* state, Expression& condition,
                                           LazyWindow& window, FirstStretch& out, bool& hopeless,
                                           double horizon, double reach)
{
    if (!condition.mayGiveBounds()) {
        return windowDelays(state, condition, window, out, hopeless, horizon);
    }
    return otherDelays(state, condition, window, out, hopeless, horizon, reach);
}

bool ConcreteDelay::otherDelays(ConcreteState* state, Expression& condition, LazyWindow& window,
                                FirstStretch& out, bool& hopeless, double horizon, double reach)
{
    // A conjunction of bounds whose clocks and limits are constants, floating-point limits among
    // them, is read from its bounds, as its evaluation through a window reads each.
    ClockBound bounds[roomForBounds];
    size_t n = 0;
    if (condition.boundsOn(state, bounds, roomForBounds, n)) {
        hopeless = !DelayWindow::boundsStretch(state, bounds, n, out, std::min(reach, horizon));
        cutToHorizon(out, horizon);
        return out.holdsNow();
    }
    return windowDelays(state, condition, window, out, hopeless, horizon);
}

bool ConcreteDelay::fixedDelays(ConcreteState* state, const dbm::clock_constraint_t* constraints, size_t n,
                                FirstStretch& out, bool& hopeless, double horizon, double reach)
{
    hopeless = !fixedStretch(state, constraints, n, std::min(reach, horizon), out);
    cutToHorizon(out, horizon);
    return out.holdsNow();
}

namespace {

// The first stretch of the condition's set through the window, as windowDelays reads it.
inline bool windowStretch(CSDecorator& window, Expression& condition, FirstStretch& out, bool& hopeless,
                          double horizon)
{
    const bool holds = window.holds(condition, horizon);
    out = window.delays().first();
    // Without a horizon, the sides of a set whose every bound met its limit at a moment a double
    // names lie at such meetings.
    out.atMeeting = horizon == infinity && window.narrowedAtMeetings();
    hopeless = window.hopeless();
    return holds;
}

// A window that reads clock values as numbers where the run's time is a later moment (where a
// fine step ends), its clock constraints from now as every window.
class ValuesAhead final : public CSDecorator
{
public:
    ValuesAhead(ConcreteState* state, double moment) : CSDecorator(state), clocks(state), moment(moment) {}

    void getClockValue(uint32_t i, double& out) const override { out = clocks->clockValueAt(i, moment); }

private:
    const ConcreteState* clocks;
    double moment;
};

}  // namespace

bool ConcreteDelay::windowDelays(ConcreteState* state, Expression& condition, LazyWindow& window,
                                 FirstStretch& out, bool& hopeless, double horizon)
{
    if (!window) {
        window.emplace(state);
    }
    return windowStretch(*window, condition, out, hopeless, horizon);
}

namespace {

// Appends the bound to the part's bounds where its clocks and limit are constants; whether it did.
bool constantBound(const DoubleClockExpr& e, ConditionPlan::Part& part)
{
    ConditionPlan::Bound bound{};
    if (!e.constantTest(bound.sides[0], bound.sides[1], bound.value)) {
        return false;
    }
    bound.strict = e.isStrict();
    bound.lo = e.getLimitLo();
    part.bounds.push_back(bound);
    return true;
}

}  // namespace

ConditionPlan::ConditionPlan(Expression& condition) : condition(&condition)
{
    // The disjuncts in the order the evaluation reads them, each the conjuncts in order.
    std::vector<Expression*> disjuncts;
    std::vector<Expression*> work{&condition};
    while (!work.empty()) {
        Expression* e = work.back();
        work.pop_back();
        if (auto* either = dynamic_cast<OrExpr*>(e)) {
            work.push_back(either->getRight().get());
            work.push_back(either->getLeft().get());
        } else {
            disjuncts.push_back(e);
        }
    }
    for (Expression* disjunct : disjuncts) {
        Part part;
        work.assign(1, disjunct);
        while (!work.empty()) {
            Expression* e = work.back();
            work.pop_back();
            size_t n = 0;
            if (auto* both = dynamic_cast<AndExpr*>(e)) {
                work.push_back(both->getRight().get());
                work.push_back(both->getLeft().get());
            } else if (e->fixedConstraints(n) != nullptr) {
                part.clocks.push_back(e);
            } else if (const auto* b = dynamic_cast<const DoubleClockExpr*>(e); b != nullptr && constantBound(*b, part)) {
                // taken as a bound
            } else if (!changesWithTime(*e)) {
                part.data.push_back(e);
            } else {
                return;  // anything else is evaluated through a window
            }
        }
        parts.push_back(std::move(part));
    }
    usable = true;
}

bool ConcreteDelay::plannedDelays(ConcreteState* state, ConditionPlan& plan, double horizon, FirstStretch& out)
{
    collected.clear();
    for (const ConditionPlan::Part& part : plan.parts) {
        bool data = true;
        for (Expression* e : part.data) {
            if (e->evaluate(state) == 0) {
                data = false;
                break;
            }
        }
        if (!data) {
            continue;
        }
        FirstStretch all{false, false, DelayStretch::of(0.0, infinity, false, true)};
        // The part's stretch: the first one taken as it is, each later one cutting it.
        bool first = true;
        auto take = [&](bool some, const DelayStretch& one) {
            if (!some || one.empty()) {
                all.empty = true;
            } else if (first) {
                all.stretch = one;
            } else {
                all.stretch = cutStretch(all.stretch, one);
                all.empty = all.stretch.empty();
            }
            first = false;
        };
        for (size_t k = 0; k < part.clocks.size() && !all.empty; ++k) {
            size_t n = 0;
            const dbm::clock_constraint_t* constraints = part.clocks[k]->fixedConstraints(n);
            FirstStretch one;
            const bool some = fixedStretch(state, constraints, n, horizon, one) && !one.empty;
            take(some, one.stretch);
        }
        for (size_t k = 0; k < part.bounds.size() && !all.empty; ++k) {
            // Each bound as a window that narrows through the state reads it.
            const ConditionPlan::Bound& b = part.bounds[k];
            DelayStretch one;
            take(DelayWindow::boundStretch(state, b.sides[0], b.sides[1], b.strict, b.value, one, b.lo), one);
        }
        cutToHorizon(all, horizon);
        if (all.empty) {
            continue;
        }
        if (all.holdsNow()) {
            // The rest of the disjunction is not read where this part holds.
            out = all;
            return true;
        }
        collected.push_back(all.stretch);
    }
    if (collected.size() <= 1) {
        out = collected.empty() ? FirstStretch{} : FirstStretch{false, false, collected.front()};
        return false;
    }
    collectedSet.assignUnion(collected.data(), collected.data() + collected.size());
    out = collectedSet.first();
    return out.holdsNow();
}

[[gnu::always_inline]] inline bool ConcreteDelay::reachable(ConcreteState* state, const dbm::clock_constraint_t& c,
                                                              double horizon) const
{
    const double limit = static_cast<double>(dbm::boundValue(c.bound));
    const ClockSum d = state->difference(c.i, c.j);
    if (meetsClockBound(d.value, dbm::isStrict(c.bound), limit, d.tolerance)) {
        return true;
    }
    if (!(d.slope < 0)) {
        return false;  // waiting never makes it hold
    }
    // The start the window would settle lies within a rounding of this estimate.
    const double t = (limit - (d.value.hi + d.value.lo)) / d.slope;
    return !(t > horizon && t - horizon > t * 0x1p-40);
}

bool ConcreteDelay::delayUntil(ConcreteState* state, double& bound, const ExpressionRef& expression)
{
    // A condition on data alone keeps its value while time passes.
    if (!changesWithTime(*expression)) {
        return false;
    }
    // Only delays up to the bound matter: parts reached later are not read. A start a rounding
    // past the bound may be met where the delay ends, where the clocks are advanced and snapped
    // to the fine step or to integers: such a start is looked at too, and the state there asked.
    const double horizon = bound < infinity ? bound + 1e-6 * (1 + bound) : bound;
    size_t n = 0;
    const dbm::clock_constraint_t* fixed = expression->fixedConstraints(n);
    if (n == 1 && !reachable(state, *fixed, horizon)) {
        return false;
    }
    ConditionPlan* plan = fixed != nullptr ? nullptr : &planOf(*expression);
    bool holds = false;
    bool planned = false;
    if (plan != nullptr && plan->usable) {
        try {
            holds = plannedDelays(state, *plan, horizon, goalSet);
            planned = true;
        } catch (const CannotEvaluateExpression&) {
            // Read as a window reads it, which leaves open a part it cannot read yet.
        }
    }
    if (!planned) {
        LazyWindow window;
        bool hopeless = false;
        holds = delaysOf(state, *expression, false, window, goalSet, hopeless, horizon);
    }
    if (holds) {
        return false;
    }
    const double start = goalSet.firstHolds();
    const double now = state->now();
    if (start > 0 && now + start <= endAfter(now, bound)) {
        bound = start;
        return true;
    }
    closeCall = closeCall || (start > bound && start <= horizon);
    return false;
}

ConditionPlan& ConcreteDelay::planOf(Expression& condition)
{
    for (ConditionPlan& plan : plans) {
        if (plan.condition == &condition) {
            return plan;
        }
    }
    plans.emplace_back(condition);
    return plans.back();
}

[[gnu::always_inline]] inline void ConcreteDelay::advance(ConcreteState* state, double d)
{
    // The clocks lie on their lines at this step's rates (computing the rates put them there):
    // the run's time is all that moves.
    const double now = state->now();
    const double end = endAfter(now, d);
    assert(!(end < now));  // a run's time never goes back
    if (d == deltaTime) {
        fineSteps.moved(now, d, end);
    }
    state->moveTo(end);
    if (delayVariable != nullptr) {
        *delayVariable = d;
    }
    if (coverage || recorder != nullptr) {
        noteDelay(state, d);
    }
}

void ConcreteDelay::extendDelay(ConcreteState* state, double d)
{
    assert(d >= 0);
    state->moveTo(state->now() + d);
    if (delayVariable != nullptr) {
        *delayVariable += d;
    }
    if (coverage || recorder != nullptr) {
        noteDelay(state, d);
    }
}

void ConcreteDelay::noteDelay(ConcreteState* state, double d)
{
    if (coverage) {
        for (const uint32_t p : state->occupiedSlots()) {
            if (Location* location = state->getLocation(p)) {
                location->timeSpent += d;
            }
        }
    }
    if (recorder != nullptr) {
        recorder->grid = deltaTime;
        recorder->recordDelay(d);
        recorder->draws.insert(recorder->draws.end(), rateDraws.begin(), rateDraws.end());
        rateDraws.clear();
    }
}

int64_t ConcreteDelay::violatedInvariant(ConcreteState* state)
{
    for (const uint32_t p : state->occupiedSlots()) {
        const Location* location = state->getLocation(p);
        if (location != nullptr && location->getInvariant()->evaluate(state) == 0) {
            return static_cast<int64_t>(p);
        }
    }
    return -1;
}

bool ConcreteDelay::put(ConcreteState* state)
{
    ConcreteSuccessor successor;
    successor.state = state;
    successor.process = 0;
    std::unique_ptr<ConcreteState> before;
    if (keepBefore) {
        before = std::make_unique<ConcreteState>(*state);
        successor.before = before.get();
    }
    return step(state, successor);
}

bool ConcreteDelay::sendDownstream(ConcreteSuccessor& successor)
{
    return next != nullptr ? next->put(&successor) : false;
}

inline bool ConcreteDelay::allDrawn() const
{
    for (const uint32_t p : winners) {
        if (proposalKinds[p] != ProposalKind::Drawn) {
            return false;
        }
    }
    return true;
}

[[gnu::always_inline]] inline bool ConcreteDelay::mayEndOffDouble(const ConcreteState* state,
                                                                   const dbm::clock_constraint_t* constraints, size_t n)
{
    const ClockValuation& clocks = state->getClocks();
    if (clocks.timeLo != 0) {
        return true;  // the run stands at a moment no double names
    }
    if (constraints == nullptr) {
        return true;  // limits that are not whole numbers, or bounds of other forms
    }
    const ExactClocks* exact = clocks.exact;
    if (exact == nullptr || exact->count() == 0) {
        return false;
    }
    for (size_t k = 0; k < n; ++k) {
        if (exact->has(constraints[k].i) || exact->has(constraints[k].j)) {
            return true;
        }
    }
    return false;
}

inline bool ConcreteDelay::doublesMayRound(const ConcreteState* state) const
{
    return system->inexactNumbers || state->exactActive();
}

ConcreteDelay::Proposal ConcreteDelay::propose(ConcreteState* state, uint32_t p, LazyWindow& window,
                                               bool fine, StepLimits& limits, double& d, ProposalKind& kind)
{
    kind = ProposalKind::Forced;
    // invariantSet holds the invariant's set.
    const Location* location = state->getLocation(p);
    double hi = invariantSet.holdsUntil();
    // Whether hi, and lo, lie where every bound that gives them meets its limit at a moment a
    // double names.
    bool hiMeets = invariantSet.atMeeting;
    bool loMeets = false;
    if (hi < limits.minBound) {
        limits.minBound = hi;
        limits.minAtMeeting = hiMeets;
    } else if (hi == limits.minBound) {
        limits.minAtMeeting = limits.minAtMeeting && hiMeets;
    }
    bool unbounded = hi > DBL_MAX;
    double lo = infinity;
    // Some edge is not enabled at any delay only because its clocks part ways while this
    // process waits: another process may act before and change that.
    bool mayOpen = false;
    const Process* process = system->getProcess(p);
    auto view = [&]() -> CSDecorator* {
        if (!window) {
            window.emplace(state);
        }
        return &*window;
    };
    for (const base::RefPtr<Edge>& edge : process->getOutgoingEdges(static_cast<size_t>(location->getIndexInProcess()))) {
        if (!edge->evaluateDataGuard(edge->hasDataGuard() ? view() : nullptr)) {
            continue;
        }
        Expression& clockGuard = *edge->getClockGuard();
        if (clockGuard.clockDependent) {
            // A general hybrid guard: no window can be computed, so it may only be used at once
            // on an urgent channel.
            if (!edge->evaluateClockGuard(state)) {
                continue;
            }
            const int32_t channel = edge->evaluateSync(view());
            if ((channel != 0 && isUrgentChannel(channel)) || dueHere(state, p)) {
                // Taken at once: on an urgent channel, or where the process is due at the exact
                // moment the run stands at (its invariant ends there).
                d = 0;
                return Proposal::Made;
            }
            reportHybridGuard(state, p);
            return Proposal::Reported;
        }
        const int32_t channel = edge->evaluateSync(edge->hasConstantSync() ? nullptr : view());
        if (channel < 0) {
            continue;  // receiving edges never start a transition by themselves
        }
        bool hopeless = false;
        // A guard that opens only after the invariant ends is not read more closely than that.
        const bool enabled =
            delaysOf(state, clockGuard, edge->clockGuardHolds(), window, guardSet, hopeless, infinity, hi);
        const double l = enabled ? 0.0 : guardSet.firstHolds();
        const bool urgent = channel > 0 && isUrgentChannel(channel);
        if (enabled) {
            lo = 0;
            if (urgent) {
                hi = 0;
                unbounded = false;
            }
            continue;
        }
        if (l < 0) {
            mayOpen = mayOpen || !hopeless;
            continue;  // waiting alone never enables it
        }
        if (l < lo) {
            lo = l;
            loMeets = guardSet.atMeeting;
        } else if (l == lo) {
            loMeets = loMeets && guardSet.atMeeting;
        }
        if (urgent) {
            if (unbounded || lo < hi) {
                hi = lo;
                hiMeets = loMeets;
                unbounded = false;
            } else if (lo == hi) {
                hiMeets = hiMeets && loMeets;
            }
        }
    }
    if (lo < infinity) {
        if (unbounded) {
            const ExpressionRef& rateExpression = location->getExponentialRate();
            if (!rateExpression) {
                throw SystemException("Location %s.%s has unbounded delay but no positive rate.",
                                      process->getName().c_str(), location->getName().c_str());
            }
            rateExpression->evaluate(state);
            const double rate = state->result;
            if (!(rate > smallestRate)) {
                return Proposal::None;
            }
            d = lo + random->exponential(rate);
            kind = ProposalKind::Drawn;
        } else if (hi == lo) {
            d = lo;
            kind = loMeets && hiMeets ? ProposalKind::AtDouble : ProposalKind::Forced;
        } else if (hi > lo) {
            d = random->uniform(lo, hi);
            kind = ProposalKind::Drawn;
        } else {
            d = infinity;
        }
        return Proposal::Made;
    }
    if (!fine && hi < infinity && !mayOpen) {
        reportTimeLock(state, p);
        return Proposal::Reported;
    }
    d = infinity;
    return Proposal::Made;
}

// Inlined into step, as is takeDelay: the step stays one function for the compiler.
[[gnu::always_inline]] inline bool ConcreteDelay::gatherProposals(ConcreteState* state, size_t n, bool fine,
                                                                   StepLimits& limits)
{
    const bool committed = state->hasCommittedLocation();
    const double now = state->now();
    mustAct.clear();
    winners.clear();
    urgentSenders.clear();
    // A proposal of the moment the step starts with (a fine step's end) is one of its winners.
    nearEnd = limits.moment;
    // Some process joined dueNow (see readNumbersAhead).
    bool actsNow = false;
    dueEnds.clear();
    for (const uint32_t p : state->occupiedSlots(std::min(n, state->getSlotCount()))) {
        const Location* location = state->getLocation(p);
        if (location == nullptr) {
            continue;
        }
        if (committed) {
            limits.urgent = true;
            if (location->isCommitted()) {
                const Process* process = system->getProcess(p);
                for (const base::RefPtr<Edge>& edge :
                     process->getOutgoingEdges(static_cast<size_t>(location->getIndexInProcess()))) {
                    if (edge->holdsOn(state)) {
                        mustAct.push_back(p);
                        break;
                    }
                }
            }
            continue;
        }
        if (location->isUrgent()) {
            mustAct.push_back(p);
            limits.urgent = true;
            continue;
        }
        if (dueCount != 0 && dueHere(state, p)) [[unlikely]] {
            // Due at the exact moment the run stands at, where its bounds meet their limits:
            // addDueNow lets it act now, where it is still due there. Its invariant is not read
            // at the double moment, which its limit's double may put a rounding away.
            const std::optional<base::Rational>& due = dueMomentOf(state, p, 2 * nearWidth(now));
            if (due && *due == dueMoment) {
                continue;
            }
            dueThere[p] = 0;
            --dueCount;
        }
        bool urgentSend = false;
        for (const base::RefPtr<Edge>& edge : location->getUrgentBroadcastEdges()) {
            if (edge->holdsOn(state)) {
                urgentSend = true;
                break;
            }
        }
        if (urgentSend) {
            mustAct.push_back(p);
            limits.urgent = true;
            continue;
        }
        if (!location->getUrgentBroadcastEdges().empty()) [[unlikely]] {
            urgentSenders.push_back(p);
        }
        LazyWindow window;
        bool hopeless = false;
        // The invariant's set, read as delaysOf reads it; most are clock constraints, whose
        // limits are whole numbers, read first.
        Expression& invariant = *location->getInvariant();
        size_t fixedCount = 0;
        const dbm::clock_constraint_t* fixed = nullptr;
        bool holds;
        if (location->invariantAlwaysHolds()) {
            holds = delaysOf(state, invariant, true, window, invariantSet, hopeless);
        } else if ((fixed = invariant.constraintsNow(state, fixedCount)) != nullptr) {
            holds = fixedDelays(state, fixed, fixedCount, invariantSet, hopeless, DelaySet::unbounded,
                                DelaySet::unbounded);
        } else if (fine && location->invariantReadsClockValues) [[unlikely]] {
            const Reading read = readNumbersAhead(state, p, window);
            if (read == Reading::Fails) {
                return false;
            }
            if (read == Reading::ActNow) {
                actsNow = true;
                continue;
            }
            holds = true;
        } else {
            holds = conditionDelays(state, invariant, window, invariantSet, hopeless, DelaySet::unbounded,
                                    DelaySet::unbounded);
        }
        if (!holds) {
            // A state that no step of the run leads to (a strict invariant's limit itself, say):
            // no edge of the process could be taken before it.
            reportTimeLock(state, p);
            return false;
        }
        // An invariant whose every part the set follows has its limit where the state's own test
        // puts it.
        limits.exact = limits.exact && (!window || !window->isInexact());
        if (invariantSet.hit()) {
            // A clock sits at an invariant limit: no time may pass.
            mustAct.push_back(p);
            if (mayEndOffDouble(state, fixed, fixedCount)) [[unlikely]] {
                atLimit.push_back(p);
            }
            limits.urgent = true;
            continue;
        }
        if (limits.urgent) {
            continue;
        }
        // The moment the process proposes to act at: processes that propose one moment tie. A
        // proposal kept from an earlier step is its moment, which the delay that reaches it from
        // now leads to (or to the first moment after it that a delay from now leads to).
        double d;
        ProposalKind kind;
        if (!system->sharedState && kept[p]) {
            d = delayReaching(now, remaining[p]);
            kind = proposalKinds[p];
        } else {
            const Proposal made = propose(state, p, window, fine, limits, d, kind);
            if (made == Proposal::Reported) {
                return false;
            }
            if (made == Proposal::None || !(d < infinity)) {
                // A process that proposes no moment but must leave where its invariant ends is
                // due then: a proposal is never later than that end.
                const double until = invariantSet.holdsUntil();
                if (until < infinity) {
                    dueEnds.emplace_back(p, now + until);
                }
                if (made == Proposal::None) {
                    continue;
                }
            }
            kept[p] = !fine;
            remaining[p] = now + d;
            proposalKinds[p] = kind;
        }
        const double m = now + d;
        if (m < limits.moment) {
            const double reach = m + nearWidth(m);
            if (!winners.empty() && limits.moment <= reach) [[unlikely]] {
                // The earlier winners lie within a few roundings of the new moment.
                keepNear(m, limits.moment, limits);
            } else {
                limits.racing = false;
            }
            limits.moment = m;
            limits.bound = d;
            limits.settled = kind != ProposalKind::Forced;
            nearEnd = reach;
            winners.clear();
            winners.push_back(p);
        } else if (m <= nearEnd) {
            if (m == limits.moment) {
                limits.settled = limits.settled && kind != ProposalKind::Forced;
                winners.push_back(p);
            } else [[unlikely]] {
                if (!limits.racing) {
                    near.clear();
                    limits.racing = true;
                }
                near.push_back(Racer{p, kind, m});
            }
        }
    }
    if (actsNow) [[unlikely]] {
        // Processes whose invariants would be false where the fine step ends act now, as
        // processes whose invariants end now do, unless others must already.
        if (!limits.urgent) {
            mustAct.swap(dueNow);
            limits.urgent = true;
        }
        dueNow.clear();
    }
    if (dueCount != 0) [[unlikely]] {
        addDueNow(state, limits);
    }
    return true;
}

bool ConcreteDelay::readsOnlyClocks(const Process* process, const Location* location)
{
    const auto [entry, added] = onlyClocks.try_emplace(location, false);
    if (!added) {
        return entry->second;
    }
    IndexSet reads = location->getInvariant()->reads;
    for (const base::RefPtr<Edge>& edge : process->getOutgoingEdges(static_cast<size_t>(location->getIndexInProcess()))) {
        // What decides whether the edge holds, and which bound it reads: not its update.
        for (const ExpressionRef* e : {&edge->getGuard(), &edge->getClockGuard(), &edge->getSync()}) {
            if (*e) {
                addAll(reads, (*e)->reads);
            }
        }
    }
    bool only = true;
    for (const uint32_t index : reads) {
        const Variable* variable = index < system->getVariableTableSize() ? system->getVariable(index) : nullptr;
        if (variable == nullptr || (typeid(*variable) != typeid(ClockVariable) && !variable->isConstant())) {
            only = false;
            break;
        }
    }
    entry->second = only;
    return only;
}

const std::optional<base::Rational>& ConcreteDelay::readDueMoment(ConcreteState* state, uint32_t p, double reach)
{
    const ClockValuation& clocks = state->getClocks();
    const Location* location = state->getLocation(p);
    if (dueReadings.size() <= p) {
        dueReadings.resize(std::max<size_t>(p + 1, slotCount(system)));
    }
    DueReading& kept = dueReadings[p];
    // The bound found is the same at the same double moment on the same lines, and so is the
    // moment it meets its limit: that of the lines, not of the run. A reading is kept only for a
    // location that reads nothing but clocks and constants.
    const ExactClocks* exact = clocks.exact;
    if (location == nullptr || !readsOnlyClocks(system->getProcess(p), location)) {
        kept.time = std::numeric_limits<double>::quiet_NaN();
        kept.moment = exactDueMoment(state, p, reach);
        return kept.moment;
    }
    MetBound used;
    used.count = 0;
    kept.moment = exactDueMoment(state, p, reach, &used);
    if (used.count == 0) {
        // No bound, or one on more clocks than a reading keeps, read from the run's own moment.
        kept.time = std::numeric_limits<double>::quiet_NaN();
        return kept.moment;
    }
    kept.time = clocks.time;
    kept.reach = reach;
    kept.location = location;
    kept.count = 0;
    for (uint32_t k = 0; k < used.count; ++k) {
        const uint32_t n = used.numbers[k];
        if (n != 0 && n < clocks.count) {
            kept.clocks[kept.count] = n;
            kept.lines[kept.count] = clocks.lines[n];
            kept.generations[kept.count] = exact != nullptr ? exact->generation(n) : 0;
            ++kept.count;
        }
    }
    return kept.moment;
}

bool ConcreteDelay::dueHere(const ConcreteState* state, uint32_t p) const
{
    return dueCount != 0 && p < dueThere.size() && dueThere[p] != 0 && state->now() == dueTime &&
           state->getClocks().testsAtMoment;
}

void ConcreteDelay::addDueNow(ConcreteState* state, StepLimits& limits)
{
    const double now = state->now();
    if (now != dueTime || !state->getClocks().testsAtMoment) {
        forgetDue();  // time moved on
        return;
    }
    // Due at the exact moment the run stands at, where its double moment may lie a rounding
    // later: it acts now, in the order of its exact moment (orderDueProcesses), for as long as it
    // is due there.
    for (uint32_t p = 0; p < dueThere.size(); ++p) {
        if (dueThere[p] == 0) {
            continue;
        }
        const std::optional<base::Rational>& due = dueMomentOf(state, p, 2 * nearWidth(now));
        if (!due || *due != dueMoment) {
            dueThere[p] = 0;
            --dueCount;
            continue;
        }
        proposalKinds[p] = ProposalKind::Forced;
        if (now < limits.moment) {
            if (!winners.empty() && limits.moment - now <= nearWidth(now)) {
                keepNear(now, limits.moment, limits);
            } else {
                limits.racing = false;
            }
            limits.moment = now;
            limits.bound = 0.0;
            limits.settled = false;
            nearEnd = now + nearWidth(now);
            winners.assign(1, p);
        } else if (std::find(winners.begin(), winners.end(), p) == winners.end()) {
            limits.settled = false;
            winners.push_back(p);
        }
    }
}

void ConcreteDelay::keepNear(double m, double before, StepLimits& limits)
{
    size_t k = 0;
    if (limits.racing) {
        for (const Racer& r : near) {
            if (r.moment - m <= nearWidth(m)) {
                near[k++] = r;
            }
        }
    }
    near.resize(k);
    limits.racing = true;
    for (const uint32_t p : winners) {
        near.push_back(Racer{p, proposalKinds[p], before});
    }
}

ConcreteDelay::Reading ConcreteDelay::readNumbersAhead(ConcreteState* state, uint32_t p,
                                                       LazyWindow& window)
{
    Expression& invariant = *state->getLocation(p)->getInvariant();
    const double now = state->now();
    const double fineEnd = endAfter(now, deltaTime);
    bool hopeless = false;
    // Whether the invariant is still to be read where the step ends.
    bool ahead = true;
    if (numbersHeldAt[p] == now) {
        // The step that led here read the invariant to hold here: its numbers are read where this
        // step ends, its clock constraints from now (byte code in it, only a window reads it).
        bool holds = false;
        try {
            ValuesAhead there(state, fineEnd);
            holds = windowStretch(there, invariant, invariantSet, hopeless, infinity);
            ahead = false;
            if (holds && there.isInexact()) {
                // The caller learns from `window` that the set is not exact.
                window.emplace(state);
                window->markInexact();
            }
        } catch (const CannotEvaluateExpression&) {
            // Read here, and there as a run reads it where it gets there.
        }
        if (holds) {
            numbersHeldAt[p] = fineEnd;
            numbersNoted = true;
            return Reading::Holds;
        }
        if (!ahead && canActNow(state, p)) {
            numbersHeldAt[p] = notHeld;
            dueNow.push_back(p);
            return Reading::ActNow;
        }
        // Otherwise it is time-locked where the step ends: read here for this step, and there by
        // the next one.
    }
    numbersHeldAt[p] = notHeld;
    if (!delaysOf(state, invariant, false, window, invariantSet, hopeless)) {
        reportTimeLock(state, p);
        return Reading::Fails;
    }
    if (!ahead || invariantSet.hit()) {
        return Reading::Holds;
    }
    // Read where the step ends too, each clock on its line there.
    ClockValuation& clocks = state->getClocks();
    const ClockValuation here = clocks;
    state->moveTo(fineEnd);
    bool read = true;
    bool holds = false;
    try {
        holds = invariant.evaluate(state) != 0;
    } catch (const CannotEvaluateExpression&) {
        // Left to the step that reaches that moment, where the run meets it.
        read = false;
    }
    clocks = here;
    if (holds) {
        numbersHeldAt[p] = fineEnd;
        numbersNoted = true;
    } else if (read && canActNow(state, p)) {
        dueNow.push_back(p);
        return Reading::ActNow;
    }
    return Reading::Holds;
}

bool ConcreteDelay::canActNow(ConcreteState* state, uint32_t p) const
{
    const Location* location = state->getLocation(p);
    const Process* process = system->getProcess(p);
    for (const base::RefPtr<Edge>& edge : process->getOutgoingEdges(static_cast<size_t>(location->getIndexInProcess()))) {
        if (edge->holdsOn(state) && edge->evaluateSync(state) >= 0) {
            return true;
        }
    }
    return false;
}

uint32_t ConcreteDelay::boundClockNumber(ConcreteState* state) const
{
    return static_cast<uint32_t>(boundClock ? static_cast<uint64_t>(boundClock->evaluate(state))
                                            : state->getClocks().staticCount - 1);
}

std::pair<double, double> ConcreteDelay::boundClockCourse(ConcreteState* state) const
{
    const uint32_t k = boundClockNumber(state);
    return {state->clockValue(k), rates[k]};
}

double ConcreteDelay::delayToTimeBound(ConcreteState* state) const
{
    const uint32_t sides[2] = {boundClockNumber(state), 0};
    const ConstraintTest test{&state->getClocks(), sides, 1, 2, false, timeBound};
    const ClockSum sum = test.sumAt(state->now());
    const bool within = meetsClockBound(sum.value, false, timeBound, sum.tolerance);
    DelayStretch s;
    if (!DelayWindow::stretchOf(sum.value, sum.slope, false, timeBound, within, s, test) || !within) {
        return -1.0;
    }
    return s.last;
}

[[gnu::always_inline]] inline double ConcreteDelay::boundedInTime(ConcreteState* state, double bound)
{
    if (timeBound <= 0) {
        return bound;
    }
    if (bound == infinity && endPastTimeBound && timeBound >= 1) {
        // Nothing limits the delay: it ends just past the bound, where the run ends.
        const auto [value, rate] = boundClockCourse(state);
        if (rate > 1e-12 || rate < -1e-12) {
            const double t = (timeBound + 0.1 - value) / rate;
            bound = t < 0 ? 1.0 : t;
        }
    }
    return bound;
}

[[gnu::always_inline]] inline bool ConcreteDelay::takeDelay(ConcreteState* state, ConcreteSuccessor& successor,
                                                             double bound, bool fine, bool exact, bool settled,
                                                             bool racing)
{
    const double asked = bound;
    bool stop = false;
    closeCall = false;
    if (stopAtGoal && goal) {
        stop = delayUntil(state, bound, goal);
    }
    const bool goalCloseCall = closeCall;
    closeCall = false;
    bool met = false;
    if (hasStopCondition && stopCondition) {
        met = delayUntil(state, bound, stopCondition) || stopCondition->evaluate(state) != 0;
        stop = stop || met;
    }
    const double before = state->now();
    stepStart = before;
    advance(state, bound);
    if (state->now() != before) {
        // A moment drawn at random, or one where the bounds that ended the delay meet their
        // limits, a double, is the exact moment of what happens at it; the latter only where the
        // model's numbers and the clocks' lines are their doubles.
        state->getClocks().momentSettled = settled && bound == asked && (!doublesMayRound(state) || allDrawn());
    }
    // A goal or a stop condition that holds where the delay ends stops it there: one whose start
    // the window put just past that end, one that reads clock values as numbers, which no window
    // follows, and any at the end of a fine step, where the run's time snaps to the step and a
    // limit on large clocks may be met a rounding before the window's estimate of it.
    auto heldAtEnd = [&](Expression& condition, bool close) {
        return (close || system->floatingPointProperty || (fine && changesWithTime(condition))) &&
               condition.evaluate(state) != 0;
    };
    if (!stop && stopAtGoal && goal && heldAtEnd(*goal, goalCloseCall)) {
        stop = true;
    }
    if (!met && hasStopCondition && stopCondition && heldAtEnd(*stopCondition, closeCall)) {
        met = true;
        stop = true;
    }
    if (hasStopCondition && stopCondition && stopConditionMet != nullptr) {
        *stopConditionMet = met;
    }
    const int64_t stuck = exact ? -1 : violatedInvariant(state);
    if (stuck >= 0) {
        // The delay ended at the limit of a strict invariant, which no process could leave
        // before.
        reportTimeLock(state, stuck);
        return false;
    }
    if (stop) {
        if (stopObserver != nullptr) {
            successor.process = -1;
            successor.forced = false;
            stopObserver->put(&successor);
        }
        return querySink != nullptr ? querySink->put(state) : false;
    }
    if (bound == infinity && deadlocked != nullptr) {
        *deadlocked = true;
    }
    if (!urgentSenders.empty() && !winners.empty()) [[unlikely]] {
        addUrgentSenders(state);
    }
    // Processes that wait for ever are due at no moment.
    if ((racing || (winners.size() > 1 && (!settled || doublesMayRound(state)) && !allDrawn())) &&
        bound < infinity) [[unlikely]] {
        orderDueProcesses(state, racing);
    }
    if (winners.empty()) {
        successor.process = -1;
    } else {
        const uint32_t k = random->randomIndex(static_cast<uint32_t>(winners.size() - 1));
        successor.process = winners[k];
    }
    successor.forced = false;
    return sendDownstream(successor);
}

void ConcreteDelay::addUrgentSenders(ConcreteState* state)
{
    // Where every process proposes afresh at each step (shared variables) and no step is fine (no
    // rates, no clock values read as numbers, no invariant limits that are not whole), a process
    // proposes the first moment one of its urgent sends opens, or an earlier one: the sets of
    // its urgent guards put that moment where their tests do, to within a tolerance, unless a
    // guard is general hybrid (no set). A send that opens far later than now, or not while the
    // step waits, is not open now, and is not tested again. (A process that proposed nothing,
    // whose `remaining` is an older moment, waits for a rate: none of its urgent sends opens
    // while the step waits.)
    const bool proposalsTell = system->sharedState && !system->hasClockRates && !system->hasFloatingPointGuards &&
                               !system->fineStepInvariants;
    const double now = state->now();
    const double far = now + std::max({std::fabs(now), nearScale, 1.0}) * 0x1p-20;
    for (const uint32_t p : urgentSenders) {
        const std::vector<base::RefPtr<Edge>>& sends = state->getLocation(p)->getUrgentBroadcastEdges();
        if (proposalsTell && remaining[p] > far &&
            std::none_of(sends.begin(), sends.end(),
                         [](const base::RefPtr<Edge>& edge) { return edge->getClockGuard()->clockDependent; })) {
            continue;
        }
        if (std::find(winners.begin(), winners.end(), p) != winners.end()) {
            continue;
        }
        for (const base::RefPtr<Edge>& edge : sends) {
            if (edge->holdsOn(state)) {
                winners.push_back(p);
                proposalKinds[p] = ProposalKind::Forced;
                break;
            }
        }
    }
}

void ConcreteDelay::forgetDue()
{
    std::fill(dueThere.begin(), dueThere.end(), 0);
    dueCount = 0;
}

template <typename RacerAt>
const base::Rational& ConcreteDelay::firstDue(ConcreteState* state, bool fromNow, size_t count, RacerAt racerAt,
                                              bool& allSame)
{
    // Each one's exact moment: a drawn moment is its double; a moment where bounds force a process
    // to act is where its bound meets its limit, in the numbers the model writes (the doubles name
    // it where the model's numbers and the clocks' lines are their doubles).
    const double now = state->now();
    const base::Rational* floor = nullptr;
    if (fromNow) {
        exactNow = exactMomentOf(state->getClocks());
        floor = &exactNow;
    }
    // Whether moments the doubles name as meetings are exact, read once where one is asked.
    int trusted = -1;
    // Room for every slot's reading before the loop: dueAt points into the readings, which must not
    // move while it runs.
    if (dueReadings.size() < slotCount(system)) {
        dueReadings.resize(slotCount(system));
    }
    // Moments read from doubles are kept here, reserved once, so that dueAt may point at them
    // beside the moments dueMomentOf keeps.
    dueMoments.clear();
    dueMoments.reserve(count);
    dueAt.resize(count);
    const base::Rational* first = nullptr;
    const double near = 2 * nearWidth(now);
    allSame = true;
    for (size_t k = 0; k < count; ++k) {
        const Racer r = racerAt(k);
        const base::Rational* m = floor;
        if (r.kind == ProposalKind::AtDouble && trusted < 0) {
            trusted = doublesMayRound(state) ? 0 : 1;
        }
        if (r.kind == ProposalKind::Drawn || (r.kind == ProposalKind::AtDouble && trusted == 1)) {
            m = &dueMoments.emplace_back(base::Rational::ofDouble(r.moment));
        } else {
            const std::optional<base::Rational>& moment =
                dueMomentOf(state, r.process, std::fabs(r.moment - now) + near);
            if (moment && (floor == nullptr || *moment > *floor)) {
                m = &*moment;
            } else if (floor == nullptr) {
                m = &dueMoments.emplace_back(base::Rational::ofDouble(r.moment));
            }
        }
        dueAt[k] = m;
        if (first == nullptr) {
            first = m;
        } else if (m != first) {
            const std::strong_ordering order = *m <=> *first;
            if (order != 0) {
                allSame = false;
                first = order < 0 ? m : first;
            }
        }
    }
    return *first;
}

void ConcreteDelay::orderEndingNow(ConcreteState* state)
{
    // Those whose invariant ends where the doubles may not give that end (atLimit) are due at its
    // exact end, never before the run's exact moment; every other one is due at that moment.
    const double now = state->now();
    bool allSame;
    const base::Rational* first = &firstDue(
        state, true, atLimit.size(), [&](size_t k) { return Racer{atLimit[k], ProposalKind::Forced, now}; },
        allSame);
    if (atLimit.size() < mustAct.size()) {
        allSame = allSame && *first == exactNow;
        first = &exactNow;
    }
    if (allSame) {
        return;
    }
    size_t kept = 0;
    for (size_t k = 0, u = 0; k < mustAct.size(); ++k) {
        const bool ends = u < atLimit.size() && atLimit[u] == mustAct[k];
        if (!ends || *dueAt[u] == *first) {
            mustAct[kept++] = mustAct[k];
        }
        u += ends ? 1 : 0;
    }
    mustAct.resize(kept);
}

void ConcreteDelay::orderDueProcesses(ConcreteState* state, bool racing)
{
    const double now = state->now();
    candidates.clear();
    for (const uint32_t p : winners) {
        candidates.push_back(Racer{p, proposalKinds[p], now});
    }
    if (racing) {
        for (const Racer& r : near) {
            const auto same = [&r](const Racer& c) { return c.process == r.process; };
            if (std::find_if(candidates.begin(), candidates.end(), same) == candidates.end()) {
                candidates.push_back(r);
            }
        }
    }
    const size_t atEnd = winners.size();
    bool allSame;
    const base::Rational* first =
        &firstDue(state, false, candidates.size(), [&](size_t k) { return candidates[k]; }, allSame);
    if (atEnd < candidates.size()) {
        // A process whose double moment lies after the delay's end acts there only where its exact
        // moment is no later than the end's: that of the processes due at the end, or the end itself
        // where none is (a fine step's end, a drawn moment, the time bound), a double. One due later
        // waits, whatever the doubles' width let it in: the run never moves back in time.
        const base::Rational* end = nullptr;
        if (atEnd == 0) {
            delayEnd = base::Rational::ofDouble(now);
            end = &delayEnd;
        }
        for (size_t k = 0; k < atEnd; ++k) {
            if (end == nullptr || *dueAt[k] < *end) {
                end = dueAt[k];
            }
        }
        first = nullptr;
        for (size_t k = 0; k < candidates.size(); ++k) {
            if (k >= atEnd && *dueAt[k] > *end) {
                dueAt[k] = nullptr;
            } else if (first == nullptr || *dueAt[k] < *first) {
                first = dueAt[k];
            }
        }
    }
    winners.clear();
    bool elsewhere = false;
    for (size_t k = 0; k < candidates.size(); ++k) {
        if (first != nullptr && dueAt[k] != nullptr && (dueAt[k] == first || *dueAt[k] == *first)) {
            winners.push_back(candidates[k].process);
            elsewhere = elsewhere || candidates[k].moment != now;
        }
    }
    if (!elsewhere) {
        return;
    }
    // Never due before the moment the delay left.
    assert(*first >= base::Rational::ofDouble(stepStart));
    // Some of them are due at another double: the run stands at their exact moment, where each of
    // them meets its bounds, and every one of them acts there before time moves on. Its double
    // moment is the double nearest to it: where that lies after the double the delay led to (the
    // double of a limit put the moment the doubles read a rounding of the limit early), the delay
    // goes on to it, so that every bound is read there, as the doubles of a run that stood there
    // read them.
    const double nearest = first->toDouble();
    if (nearest > now) {
        bool lands = false;
        const double more = delayTo(now, nearest, lands);
        if (lands) {
            extendDelay(state, more);
        }
    }
    dueMoment = *first;
    state->settleAt(dueMoment);
    ClockValuation& clocks = state->getClocks();
    clocks.testsAtMoment = true;
    clocks.momentSettled = true;
    forgetDue();
    if (dueThere.size() < slotCount(system)) {
        dueThere.resize(slotCount(system), 0);
    }
    for (const uint32_t p : winners) {
        if (p < dueThere.size() && dueThere[p] == 0) {
            dueThere[p] = 1;
            ++dueCount;
        }
    }
    dueTime = state->now();
}

bool ConcreteDelay::step(ConcreteState* state, ConcreteSuccessor& successor)
{
    // What random() draws in the rates is recorded with the delay it leads to: a step that takes
    // no delay (a process must act at once) uses none of it, and the replay computes rates only
    // for the delays it replays.
    // Rates that change with time (or guards on clock values read as numbers) make steps fine
    // and the sets of a step only approximate; a fractional limit only makes them fine. A state
    // just entered has its rates already: nothing changes a state between its entry and the
    // step from it.
    bool approximate;
    if (entered == state) {
        approximate = enteredFine;
        entered = nullptr;
    } else if (!system->hasClockRates && !system->hasFloatingPointGuards) {
        // No location gives a clock a rate or reads clocks as numbers: every rate is 1.0 from the
        // moment its clock is made, as computeClockRates leaves it.
        rateDraws.clear();
        const uint64_t count = state->getClocks().count;
        if (rates.size() < count) {
            rates.resize(count, 1.0);
        }
        approximate = false;
    } else {
        DrawJournal rateJournal;
        rateJournal.recorded = &rateDraws;
        rateDraws.clear();
        const DrawJournalScope scope(*state, recorder != nullptr ? &rateJournal : state->draws);
        approximate = computeClockRates(state, rates, &rated);
    }
    const bool fine = approximate || system->fineStepInvariants;
    successor.rates = rates.data();
    if (successor.before != nullptr) {
        // The state before the delay lies on the same lines, for the stages that look inside it.
        retimeClocks(successor.before, rates.data());
    }
    const size_t n = slotCount(system);
    if (kept.size() < n) {
        kept.resize(n, false);
        remaining.resize(n, 0.0);
        proposalKinds.resize(n, ProposalKind::Forced);
        dueThere.resize(n, 0);
        numbersHeldAt.resize(n, notHeld);
    }
    StepLimits limits;
    const double now = state->now();
    nearScale = state->getClocks().scale;
    if (fine) {
        if (!system->sharedState) {
            kept.assign(n, false);
        }
        // A fine step ends where a step of the discretisation step leads (snapped to its grid).
        limits.moment = endAfter(now, deltaTime);
        limits.bound = deltaTime;
    }
    if (!gatherProposals(state, n, fine, limits)) {
        return false;
    }
    if (limits.urgent) {
        if (mustAct.empty()) {
            reportTimeLock(state, -1);
            return false;
        }
        if (!atLimit.empty()) [[unlikely]] {
            if (mustAct.size() > 1) {
                orderEndingNow(state);
            }
            atLimit.clear();
        }
        const uint32_t k = random->randomIndex(static_cast<uint32_t>(mustAct.size() - 1));
        successor.process = mustAct[k];
        successor.forced = true;
        return sendDownstream(successor);
    }
    if (winners.empty() && !fine && limits.minBound < infinity) {
        // Only a proposal that is not a number leaves no winner under a finite limit.
        advance(state, limits.bound);
        reportTimeLock(state, -1);
        return false;
    }
    // The delay ends at the earliest of the moments proposed, the run's time bound and the end
    // of an invariant, compared as moments: a fine step's end is snapped to its grid.
    double bound = boundedInTime(state, limits.bound);
    double end = bound == limits.bound ? limits.moment : now + bound;
    bool settled = limits.settled && end == limits.moment;
    if (limits.minBound < infinity && now + limits.minBound < end) {
        bound = limits.minBound;
        end = now + bound;
        settled = limits.minAtMeeting;
    }
    // The processes that act where the delay ends are those whose moment it is: the ones that
    // proposed it, and those due there because their invariant ends there (one whose guard no
    // window follows, as it compares clock values as numbers, proposes nothing and acts only so).
    // A delay cut short by an invariant's end leaves out the proposals of the later moment, but for
    // those within a few roundings of it.
    if (end != limits.moment) {
        if (!winners.empty() && limits.moment - end <= nearWidth(end)) [[unlikely]] {
            keepNear(end, limits.moment, limits);
        } else {
            limits.racing = false;
        }
        winners.clear();
    }
    for (const auto& [p, due] : dueEnds) {
        if (due == end) {
            if (std::find(winners.begin(), winners.end(), p) == winners.end()) {
                winners.push_back(p);
                proposalKinds[p] = ProposalKind::Forced;
                settled = false;
            }
        } else if (due > end && due - end <= nearWidth(end)) [[unlikely]] {
            const auto same = [p = p](const Racer& r) { return r.process == p; };
            if (!limits.racing) {
                near.clear();
                limits.racing = true;
            }
            if (std::find_if(near.begin(), near.end(), same) == near.end()) {
                near.push_back(Racer{p, ProposalKind::Forced, due});
            }
        }
    }
    // A goal that reads clock values as numbers is tested where each delay ends: no delay of a
    // run bounded in time passes its bound, where the goal is tested last.
    if (system->floatingPointProperty && timeBound > 0) {
        const double t = delayToTimeBound(state);
        if (t > 0 && now + t < end) {
            bound = t;
            winners.clear();
            limits.racing = false;
        }
    }
    return takeDelay(state, successor, bound, fine, limits.exact && !approximate, settled, limits.racing);
}

