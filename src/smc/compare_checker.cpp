/*
 * Decides whether one probability is at least another from pairs of simulated runs, without
 * estimating either. begin links the stages into a chain and has to come before put, which reads
 * the two sides and then alternates runs of them until each record, one per bound value, is
 * settled. Both sides share the same stages, so runSide points these at its side and clears the
 * run's flags first. The stages and the checker communicate through those flags, whose addresses
 * the constructor hands out; a run without an outcome ends the whole comparison undecided.
 */
#include "smc/compare_checker.h"

#include <cfloat>
#include <cmath>
#include <memory>

#include "language/node_kind.h"
#include "pipeline/keys.h"
#include "runtime/concrete_state.h"
#include "runtime/system.h"
#include "smc/concrete_delay.h"
#include "smc/concrete_trans.h"
#include "smc/statistical_job.h"
#include "smc/statistical_query.h"
#include "support/exceptions.h"

namespace {

// Whether a run's side holds when its bound is s rather than the full bound. A <> side holds when
// its goal was reached (pass) by s. A [] side fails only once its predicate broke, at t: it holds
// when the predicate never broke (pass) or broke after s.
bool holdsWithin(bool box, bool pass, double t, double s)
{
    // With a reading of t = 5, a [] side that broke still holds at s = 4 but not at s = 5, while a
    // <> side that reached its goal fails at s = 4 and holds from s = 5 on.
    return box ? pass || s < t : pass && t <= s;
}

// The value of the clock that bounds a side's runs: the clock the expression names, or the
// global time clock (the last static clock) without one.
double sideClockValue(const ExpressionRef& clock, ConcreteState* state)
{
    if (clock) {
        return state->clockValue(static_cast<uint32_t>(clock->evaluate(state)));
    }
    return state->clockValue(static_cast<uint32_t>(state->getClocks().staticCount - 1));
}

}  // namespace

ProbaCompareChecker::ProbaCompareChecker()
{
    // Created to stop at the goal: a delay then ends where the predicate starts to hold, and the
    // state goes straight to querySink without a transition.
    delayStep = addMember(new ConcreteDelay(true));
    transitionStep = addMember(new ConcreteTrans);
    queryStep = addMember(new ConcreteQuery);
    progressStep = addMember(new JobProgressFilter<ConcreteState>);
    delayStep->aborted = &aborted;
    delayStep->deadlocked = &deadlocked;
    delayStep->querySink = queryStep;
    transitionStep->aborted = &aborted;
    transitionStep->stepCount = &stepCount;
    queryStep->done = &done;
    queryStep->satisfied = &satisfied;
}

ProbaCompareChecker::~ProbaCompareChecker() = default;

ProbaCompareChecker* makeProbaCompareChecker(FilterConfiguration*)
{
    return new ProbaCompareChecker;
}

void ProbaCompareChecker::setProperty(const char* key, void* value)
{
    setCommonProperty(key, value);
    // Keys are compared by address, so callers must pass the PROPERTY constants themselves, not an
    // equal text.
    if (key == PROPERTY_JOB) {
        auto* given = static_cast<pipeline::JobInterface*>(value);
        // Two views of the same object; either is null if the object lacks that type, which put
        // refuses.
        job = dynamic_cast<StatisticalJob*>(given);
        query = dynamic_cast<StatisticalQuery*>(given);
    } else if (key == PROPERTY_DELTAMINUS) {
        deltaMinus = *static_cast<double*>(value);
    } else if (key == PROPERTY_DELTAPLUS) {
        deltaPlus = *static_cast<double*>(value);
    } else if (key == PROPERTY_ALPHA) {
        alpha = *static_cast<double*>(value);
    } else if (key == PROPERTY_BETA) {
        beta = *static_cast<double*>(value);
    } else if (key == PROPERTY_RATIO_U0) {
        u0 = *static_cast<double*>(value);
    } else if (key == PROPERTY_RATIO_U1) {
        u1 = *static_cast<double*>(value);
    } else if (key == PROPERTY_HISTOBARS) {
        histogramBars = *static_cast<uint32_t*>(value);
    } else if (key == PROPERTY_HISTOWIDTH) {
        histogramWidth = *static_cast<double*>(value);
    } else if (key == PROPERTY_CMPPARAM) {
        parametric = *static_cast<bool*>(value);
    }
    members.setProperty(key, value);
}

void ProbaCompareChecker::begin()
{
    // A silent check enters the chain at the delay stage and so passes by the progress stage.
    chainHead = silent ? static_cast<pipeline::Sink<ConcreteState>*>(delayStep) : progressStep;
    progressStep->connect(delayStep);
    delayStep->connect(transitionStep);
    transitionStep->connect(queryStep);
    // The transition stage gets the delay stage's own flags, not a copy; they tell which
    // processes' proposed moments carry over to the next step.
    transitionStep->kept = &delayStep->getKept();
    transitionStep->delayStep = delayStep;
    system->addTimeClock();
    system->resetStatistics();
    members.begin();
}

void ProbaCompareChecker::end()
{
    system->removeTimeClock();
    members.end();
}

void ProbaCompareChecker::readSides()
{
    const int32_t kinds[2] = {job->getRunBoundKind(), query->getSecondRunBoundKind()};
    const int32_t bounds[2] = {job->getRunBound(), query->getSecondRunBound()};
    const int32_t operators[2] = {query->getFirstPathOperator(), query->getSecondPathOperator()};
    // The clocks that bound the sides come last, side 1's before side 2's.
    const uint32_t n = job->expressionCount();
    // Clocks are taken from the end of the list, side 2 first. With four expressions and a clock
    // on both sides, side 2 gets number 3 and side 1 number 2; numbers 0 and 1 are the predicates,
    // which the test next > 2 protects.
    uint32_t next = n;
    for (int i = 1; i >= 0; --i) {
        Side& side = sides[i];
        // Kind 0 limits the number of steps, any other kind a clock's value; from 2 on that clock
        // is an expression of the job.
        side.timeBounded = kinds[i] != 0;
        side.bound = bounds[i];
        side.box = operators[i] == ZOLT::BOX_MARKER;
        side.predicate = job->getExpression(static_cast<uint32_t>(i));
        side.clock = nullptr;
        if (kinds[i] >= 2 && next > 2) {
            side.clock = job->getExpression(--next);
        }
    }
}

bool ProbaCompareChecker::runSide(const Side& side, ConcreteState* initial, bool& pass, double& clockValue)
{
    delayStep->setBoundClock(side.clock);
    // A time bound of 0 means none to the delay stage, which then leaves its delays uncut.
    delayStep->timeBound = side.timeBounded ? side.bound : 0;
    queryStep->setProperty(PROPERTY_EXPRESSION, side.predicate.get());
    delayStep->setProperty(PROPERTY_EXPRESSION, side.predicate.get());
    done = satisfied = false;
    deadlocked = false;
    stepCount = 0;
    // Drops the moments and readings kept from the previous run's state. It must precede enter,
    // whose note that the state's rates are already computed it would erase.
    delayStep->resetRun();
    std::unique_ptr<ConcreteState> state(start.startRun(*initial));
    delayStep->enter(state.get());
    queryStep->put(state.get());
    ZenoGuard zeno(0.3);
    bool outcome = false;
    for (;;) {
        if (done) {
            outcome = !deadlocked && satisfied;
            break;
        }
        // The delay stage reports a deadlock when its delay has no end. The goal then counts as
        // not reached, which makes a [] side hold.
        if (deadlocked) {
            outcome = false;
            break;
        }
        if (aborted) {
            return false;
        }
        if (side.timeBounded) {
            double t;
            if (!withinTimeBound(state.get(), side.clock, side.bound, t)) {
                outcome = !deadlocked && satisfied;
                break;
            }
            // A refused step aborts the whole comparison, not just this run, because put needs an
            // outcome from both sides.
            if (!zeno.beforeStep(t)) {
                reportZeno(feedback);
                aborted = true;
                return false;
            }
        } else if (stepCount >= side.bound) {
            // With a bound of 0 the run ends here before its first step, judged on the initial
            // state alone.
            outcome = satisfied;
            break;
        }
        if (start.processesChanged()) {
            transitionStep->begin();
        }
        chainHead->put(state.get());
        if (stopRequested) {
            // A run may last long: an interrupt ends it where it is, without an outcome.
            return false;
        }
    }
    // From this final reading put derives the outcome at the other bound values without further
    // runs.
    clockValue = sideClockValue(side.clock, state.get());
    if (outcome && side.timeBounded) {
        // A goal reached in the step that passed the bound does not count.
        outcome = withinTimeBound(state.get(), side.clock, side.bound);
    }
    if (aborted) {
        return false;
    }
    // For a [] side the outcome tells whether a break was found, so it is inverted: a break gives
    // false, none gives true. A <> side passes it on unchanged.
    pass = outcome != side.box;
    return true;
}

bool ProbaCompareChecker::put(ConcreteState* initial)
{
    const double a = 1 - deltaPlus;
    // Written as a negated condition so that a value that is not a number is rejected too. The
    // default deltas of 0.01 give a = 0.99 and b = 0.98.
    if (!(a > 0 && a < 1)) {
        throw RuntimeException("Invalid theta+delta = %g", a);
    }
    const double b = a - deltaMinus;
    if (!(b > 0 && b < 1)) {
        throw RuntimeException("Invalid theta-delta = %g", b);
    }
    if (!(u0 > 0)) {
        throw RuntimeException("u0 must be > 0");
    }
    if (!(u1 > 0)) {
        throw RuntimeException("u1 must be > 0");
    }
    if (!(u0 < u1)) {
        throw RuntimeException("u0 and u1 must respect u0 < u1");
    }
    if (job == nullptr || query == nullptr) {
        throw Bug("A comparison needs the query's job");
    }
    // Log-likelihood steps and limits of the agreement test. With the defaults an equal pair adds
    // about -0.0102 and an unequal one 0.693, against limits of -6.907 and 6.907: 681 equal pairs
    // in a row end it as indistinguishable, 10 unequal ones as different.
    const double l1 = std::log(b / a);
    const double l2 = std::log((1 - b) / (1 - a));
    const double l3 = std::log(beta / (1 - alpha));
    const double l4 = std::log((1 - beta) / alpha);
    // Slope of the odds ratio test's two parallel lines. The defaults give d = 0.2007 and c =
    // 0.4987, with the lines starting at -34.42 and 34.42.
    const double d = std::log(u1) - std::log(u0);
    const double c = std::log((u1 + 1) / (u0 + 1)) / d;

    readSides();
    // Sides with different bounds or units have no common scale of bound values, so they get a
    // single record at their full bounds.
    const bool parametricMode = parametric && sides[0].bound == sides[1].bound &&
                                sides[0].timeBounded == sides[1].timeBounded;
    size_t n = 1;
    double width = 0;
    if (parametricMode) {
        if (histogramWidth > 0) {
            width = histogramWidth;
            // A bound of 100 with a width of 30 gives 4 records, at 30, 60, 90 and 120; the extra
            // one makes the last value cover the full bound.
            n = static_cast<size_t>(std::floor(sides[0].bound / width)) + 1;
        } else {
            if (histogramBars == 0) {
                histogramBars = 200;
            }
            n = histogramBars;
            width = static_cast<double>(sides[0].bound) / static_cast<double>(n);
        }
    }
    std::vector<Record> records(n);
    for (Record& r : records) {
        r.lowerLine = l3 / d;
        r.upperLine = l4 / d;
    }

    start.prepare(system);
    bool verdict = false;
    bool decided = false;
    int64_t runs = 0;
    while (!stopRequested) {
        bool pass1 = false;
        bool pass2 = false;
        double t1 = 0;
        double t2 = 0;
        if (!runSide(sides[0], initial, pass1, t1) || !runSide(sides[1], initial, pass2, t2)) {
            // Aborted, or stopped: either way the tests did not decide.
            break;
        }
        runs += 2;

        bool allDecided = true;
        double s = 0;
        for (Record& r : records) {
            bool o1 = pass1;
            bool o2 = pass2;
            if (n != 1) {
                // Advanced before settled records are skipped, so that record j keeps standing for
                // (j + 1) * width.
                s += width;
                o1 = holdsWithin(sides[0].box, pass1, t1, s);
                o2 = holdsWithin(sides[1].box, pass2, t2, s);
            }
            // Status 1 is not final: it ends only the agreement test, and the odds ratio test goes
            // on.
            if (r.status >= 2) {
                continue;
            }
            const bool equal = o1 == o2;
            r.discordant += equal ? 0 : 1;
            r.concordant += equal ? 1 : 0;
            if (r.status == 0) {
                r.agreementSum += equal ? l1 : l2;
                if (r.agreementSum <= l3) {
                    r.status = 2;
                    continue;
                }
                if (r.agreementSum >= l4) {
                    r.status = 1;
                }
            }
            // An equal pair says nothing about which side is better, so the lines stay where they
            // are and the record remains open.
            if (equal) {
                allDecided = false;
                continue;
            }
            r.firstOnly += o1 && !o2 ? 1 : 0;
            r.lowerLine += c;
            r.upperLine += c;
            const double x = static_cast<double>(r.firstOnly);
            // The count rises by 1 when side 1 alone held, the lines by c at each unequal pair.
            // With the defaults, 69 such pairs all in favour of side 1 carry the count past the
            // upper line.
            if (r.lowerLine >= x) {
                r.status = 4;
            } else if (x >= r.upperLine) {
                r.status = 3;
            } else {
                allDecided = false;
            }
        }
        if (!allDecided) {
            continue;
        }
        if (parametricMode && n >= 2) {
            ValueSeries& series = query->getValueSeries();
            series.values.assign(n, 0.0);
            for (size_t j = 0; j < n; ++j) {
                switch (records[j].status) {
                case 3: series.values[j] = 1.0; break;
                case 4: series.values[j] = 0.0; break;
                case 2: series.values[j] = 0.5; break;
                default: throw Bug("Incomplete stats");
                }
            }
            series.name = sides[0].timeBounded ? "time" : "steps";
            series.low = 0.0;
            series.high = static_cast<double>(n) * width;
            series.step = width;
            series.count = static_cast<int64_t>(n);
        }
        // The last record stands for the largest bound value. Indistinguishable sides count as
        // true.
        verdict = records.back().status == 2 || records.back().status == 3;
        decided = true;
        break;
    }
    if (!decided) {
        // Cut short before the tests decided: no verdict is reported.
        aborted = true;
    } else if (feedback != nullptr) {
        *feedback = "(" + std::to_string(runs) + " runs) ";
    }
    // Also reached undecided, with a verdict of false; aborted is what tells that apart from a
    // decided one.
    emit(verdict);
    return verdict;
}
