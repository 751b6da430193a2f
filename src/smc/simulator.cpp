/*
 * Simulates runs of the system for a query and records how its expressions develop. put() makes
 * the runs one after the other from a single initial state: each pass of its inner loop observes
 * the state, then sends it down a chain of delay, observation and transition steps. The steps
 * report back through flags and a step counter that the constructor shares with them, and put()
 * reads these between passes. The series list, `records` and `previousValues` are matched by
 * position, so they have to grow together. begin() must link the chain before put() is called, and
 * end() takes back the time clock that begin() added.
 */
#include "smc/simulator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include "pipeline/keys.h"
#include "runtime/concrete_state.h"
#include "runtime/system.h"
#include "smc/concrete_delay.h"
#include "smc/concrete_trans.h"
#include "smc/post_delay.h"
#include "smc/statistical_job.h"
#include "smc/statistical_query.h"
#include "support/exceptions.h"
#include "support/globals.h"
#include "support/printed_number.h"
#include "support/requested_file.h"

namespace {

// A file the simulation writes while it runs, through the simulator's stream `stream`, which
// points at it while it is open. Nothing is made for it, not even a temporary file, until it is
// asked for and opened.
struct SimulationFile
{
    std::FILE*& stream;
    const char* fileName;
    // Empty until open() is called, which is how finish() knows that there is nothing to complete.
    std::optional<RequestedFile> file;

    SimulationFile(std::FILE*& stream, const char* name) : stream(stream), fileName(name) {}
    // The stream is closed as the file goes (its text given up unless finished before), also
    // when an exception leaves the simulation.
    ~SimulationFile() { stream = nullptr; }

    // A file that cannot be written is reported; the simulation goes on without it, and the run
    // ends with status 1.
    void open()
    {
        file.emplace(fileName);
        stream = file->open();
        if (stream == nullptr) {
            std::cerr << "Cannot open " << file->name() << ": " << std::strerror(errno) << "\n";
        }
    }

    // The stream is cleared before the file is finished, so later writers that test it for null
    // skip it. `complete` tells the file whether its text is to be kept.
    void finish(bool complete)
    {
        stream = nullptr;
        if (file) {
            file->finish(complete);
        }
    }
};

}  // namespace

// The steps get the addresses of this object's flags and counter, not copies: put() resets them
// once per run and every step sees the new values.
ProbaSimulator::ProbaSimulator()
{
    delayStep = addMember(new ConcreteDelay(false));
    prePostStep = addMember(new PrePostDelay);
    lastDelayStep = addMember(new PrePostDelay);
    postStep = addMember(new PostDelay);
    transitionStep = addMember(new ConcreteTrans);
    progressStep = addMember(new JobProgressFilter<ConcreteState>);
    dummyStep = addMember(new SMCDummySink);
    queryStep = addMember(new ConcreteQuery);
    delayStep->aborted = &aborted;
    delayStep->deadlocked = &deadlocked;
    transitionStep->aborted = &aborted;
    transitionStep->stepCount = &stepCount;
    prePostStep->stepCount = &stepCount;
    lastDelayStep->stepCount = &stepCount;
    postStep->stepCount = &stepCount;
}

ProbaSimulator::~ProbaSimulator() = default;

ProbaSimulator* makeProbaSimulator(FilterConfiguration*)
{
    return new ProbaSimulator;
}

// The job is where the run bound, the results and the accepting predicate come from, so it has to
// be set before begin(), which reads them. Each property is also passed on to the member steps.
void ProbaSimulator::setProperty(const char* key, void* value)
{
    setCommonProperty(key, value);
    if (key == PROPERTY_JOB) {
        // The void pointer must have been made from a JobInterface pointer. The casts after it
        // give null for a job of another kind, and without results put() throws.
        auto* given = static_cast<pipeline::JobInterface*>(value);
        job = dynamic_cast<StatisticalJob*>(given);
        auto* query = dynamic_cast<StatisticalQuery*>(given);
        results = query != nullptr ? &query->getSimulation() : nullptr;
        if (job != nullptr) {
            runBound = job->getRunBound();
            timeBounded = job->getRunBoundKind() != 0;
            // Kind 0 bounds the run in steps and the others in time; from 2 on the time is
            // measured by an expression of the job, which the delay step needs as well.
            if (job->getRunBoundKind() >= 2) {
                boundClockExpression = job->lastExpression();
                delayStep->setBoundClock(boundClockExpression);
            }
        }
        if (results != nullptr) {
            hasAcceptingPredicate = results->hasAcceptingPredicate;
            acceptingPredicate = results->acceptingPredicate;
        }
    } else if (key == PROPERTY_SMCRESOLUTION) {
        resolution = *static_cast<int32_t*>(value);
    } else if (key == PROPERTY_STATISTICS) {
        statistics = static_cast<StatisticsCollector*>(value);
    } else if (key == PROPERTY_SMCSAMPLINGTIME) {
        samplingTime = *static_cast<double*>(value);
    }
    members.setProperty(key, value);
}

// Links the chain: progress filter (left out when silent), delay, observation before the
// transition, post-delay, transition, and last the predicate check or a dummy sink. The members
// begin at the end, when their links and settings are in place.
void ProbaSimulator::begin()
{
    chainHead = silent ? static_cast<pipeline::Sink<ConcreteState>*>(delayStep) : progressStep;
    pipeline::Sink<ConcreteState>* last = hasAcceptingPredicate ? static_cast<pipeline::Sink<ConcreteState>*>(queryStep)
                                                                : dummyStep;
    progressStep->connect(delayStep);
    // A delay that never ends (nothing can happen any more in a run bounded in steps) ends the
    // run with the state before it: the clocks are infinite at its end, and nothing is observed
    // there.
    delayStep->connect([this](ConcreteSuccessor* successor) {
        return deadlocked ? transitionStep->put(successor) : prePostStep->put(successor);
    });
    prePostStep->connect(postStep);
    postStep->connect(transitionStep);
    transitionStep->connect(last);
    system->addTimeClock();
    system->resetStatistics();
    // The predicate step writes its outcome straight into the two flags that put() clears at the
    // start of each run.
    queryStep->done = &decided;
    queryStep->satisfied = &accepted;
    if (hasAcceptingPredicate) {
        queryStep->setProperty(PROPERTY_EXPRESSION, acceptingPredicate.get());
        delayStep->setProperty(PROPERTY_EXPRESSION, acceptingPredicate.get());
        // The delay step gets the predicate and its sink too, so that the predicate can be decided
        // during a delay and not just after a transition.
        delayStep->querySink = queryStep;
        delayStep->stopObserver = lastDelayStep;
    }
    if (timeBounded) {
        delayStep->timeBound = runBound;
        delayStep->endPastTimeBound = true;
    }
    transitionStep->kept = &delayStep->getKept();
    transitionStep->delayStep = delayStep;
    members.begin();
}

void ProbaSimulator::end()
{
    if (statistics != nullptr) {
        statistics->removeProvider(this);
    }
    system->removeTimeClock();
    members.end();
}

// Id 3 is the number under which put() registers its statistic: the runs still to be made. Other
// ids give 0.
int ProbaSimulator::value(int id)
{
    return id == 3 ? static_cast<int32_t>(runsRequested - runsTried) : 0;
}

// While the point is added, the record must still hold the previous observation: if that one was
// held back, addTrajectoryPoint writes it before the new point. Updating time and value any
// earlier would lose it.
void ProbaSimulator::addPoint(SimulationSeries& series, ObservationRecord& record, double t, double value)
{
    Trajectory& trajectory = series.trajectories[static_cast<size_t>(results->keptRuns)];
    record.stored = addTrajectoryPoint(t, value, step, trajectory, record, series.name);
    record.time = t;
    record.value = value;
}

// Works in three passes: find processes that appeared since the last observation, sample the
// series that already exist, then create series for the new processes. These are added last, so
// the second pass does not sample them again.
void ProbaSimulator::observe(ConcreteState* state, double time, bool firstOfRun)
{
    const size_t existing = results->series.size();
    const size_t slots = static_cast<size_t>(results->keptRuns) + 1;

    // New instances of the series that range over a dynamic template's processes.
    bool ranging = false;
    // Holds pointers to series across the later push_back calls; this is sound because the series
    // are in a std::list, whose elements stay where they are.
    std::vector<std::pair<SimulationSeries*, int32_t>>& created = pending;
    created.clear();
    for (SimulationSeries& series : results->series) {
        // An instance shares the expression of its ranging series, so the process number is what
        // keeps it from ranging over the processes again.
        if (!series.expression->isForeach() || series.instanceProcess != -1) {
            continue;
        }
        ranging = true;
        const int32_t t = series.expression->getTemplateIndex();
        if (state->spawnTable == nullptr || t < 0 || static_cast<size_t>(t) >= state->spawnTable->size()) {
            continue;
        }
        const SpawnRecord& record = (*state->spawnTable)[static_cast<size_t>(t)];
        for (int64_t k = 0; k < record.liveCount && static_cast<size_t>(k) < record.liveNumbers.size(); ++k) {
            const int32_t number = record.liveNumbers[static_cast<size_t>(k)];
            // `present` is the sorted list from the observation before, as the binary search
            // requires; a number not found in it belongs to a new process.
            if (!std::binary_search(present.begin(), present.end(), number)) {
                created.emplace_back(&series, number);
            }
            seen.push_back(number);
        }
    }
    // The list is replaced after the loop, not during it, so that two series ranging over the same
    // template both find a new process missing and both get an instance.
    if (ranging) {
        std::sort(seen.begin(), seen.end());
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        present.swap(seen);
        seen.clear();
    }

    // The series that existed before this observation.
    size_t i = 0;
    for (SimulationSeries& series : results->series) {
        if (i == existing) {
            break;
        }
        ObservationRecord& record = records[i++];
        if (series.instanceProcess != -1 && !series.instanceEnded &&
            !std::binary_search(present.begin(), present.end(), series.instanceProcess)) {
            series.instanceEnded = true;
        }
        double value = 0;
        if (sampleSeries(series, state, value)) {
            addPoint(series, record, time, value);
        }
    }

    // The series of the new instances start with this observation.
    for (const auto& [ranger, number] : created) {
        SimulationSeries series;
        series.name = ranger->expression->getName();
        series.expression = ranger->expression;
        series.instanceProcess = number;
        // The earlier slots stay empty: the process had no series in those runs, but slot numbers
        // must mean the same run in every series.
        series.trajectories.resize(slots);
        double value = 0;
        sampleSeries(series, state, value);
        // Marked as stored, because with false addTrajectoryPoint would write the record's own
        // point first and the trajectory would start with it twice.
        ObservationRecord record{true, time, value};
        record.stored = addTrajectoryPoint(time, value, step, series.trajectories[slots - 1], record, series.name);
        results->series.push_back(std::move(series));
        records.push_back(record);
        previousValues.push_back(value);
    }

    resample(time, existing, firstOfRun);
}

// Writes a row at each multiple of the sampling time, interpolating linearly between the last two
// observations. With a sampling time of 0.5, a value of 4 at time 1.2 and 6 at time 2.2 give rows
// 1.5 (share 0.3, value 4.6) and 2 (share 0.8, value 5.6); the next sample is then 2.5.
void ProbaSimulator::resample(double time, size_t seriesBefore, bool firstOfRun)
{
    if (samplingFile == nullptr) {
        return;
    }
    // Observations at time 0 just replace the starting values, so after several transitions there
    // the last values count.
    if (time == 0 || firstOfRun) {
        for (size_t i = 0; i < records.size(); ++i) {
            previousValues[i] = records[i].value;
        }
        nextSample = samplingTime;
        return;
    }
    // The first row of a run shows the starting values as they stood before time moved on; put()
    // lowers the flag for each run.
    if (!sampleLineWritten) {
        std::fprintf(samplingFile, "%g", printedNumber(previousTime));
        for (size_t i = 0; i < seriesBefore; ++i) {
            std::fprintf(samplingFile, " %g", printedNumber(previousValues[i]));
        }
        std::fputc('\n', samplingFile);
        sampleLineWritten = true;
    }
    // Earlier rows leave nextSample beyond previousTime, so a further observation at the same time
    // does not enter the loop and the share is not divided by zero.
    while (nextSample <= time) {
        std::fprintf(samplingFile, "%g", printedNumber(nextSample));
        const double share = (nextSample - previousTime) / (time - previousTime);
        for (size_t i = 0; i < seriesBefore; ++i) {
            std::fprintf(samplingFile, " %g",
                         printedNumber(previousValues[i] + (records[i].value - previousValues[i]) * share));
        }
        std::fputc('\n', samplingFile);
        nextSample += samplingTime;
    }
    for (size_t i = 0; i < records.size(); ++i) {
        previousValues[i] = records[i].value;
    }
}

// Makes all the runs in one call and returns whether any was kept in a simulation that was neither
// aborted nor interrupted.
bool ProbaSimulator::put(ConcreteState* initial)
{
    if (statistics != nullptr) {
        setCollector(statistics);
        addStatistic(3, "SMC", "Load", "runs");
    }
    if (results == nullptr) {
        throw Bug("A simulation needs the job's simulation results");
    }

    records.assign(results->series.size(), ObservationRecord{});
    // The shortest time or step distance worth showing: a bound of 1000 at resolution 500 gives 2,
    // and wiggles within 2 are merged. Both sides are converted first, as an integer division
    // would cut the fraction.
    step = static_cast<double>(runBound) / static_cast<double>(resolution);
    TrajectoryStage* const stages[] = {prePostStep, lastDelayStep, postStep};
    for (TrajectoryStage* stage : stages) {
        stage->records = &records;
        stage->step = step;
    }
    runsTried = 0;
    // A request for no runs (or fewer) makes none.
    runsRequested = std::max<int64_t>(results->runs, 0);
    results->keptRuns = 0;
    present.clear();

    SimulationFile sampling(samplingFile, "sampling.log");
    SimulationFile tail(tailFile, "simulation_tail.log");
    previousValues.assign(records.size(), 0.0);
    if (samplingTime != 0) {
        sampling.open();
    }
    if (std::getenv("MIRVEK_DUMP_STATE") != nullptr) {
        tail.open();
    }
    for (SimulationSeries& series : results->series) {
        series.trajectories.clear();
        series.instanceProcess = -1;
    }
    // Only values that change during a delay need the state from before it.
    bool anyTimeDependent = false;
    for (const SimulationSeries& series : results->series) {
        anyTimeDependent = anyTimeDependent || series.expression->timeDependent;
    }
    delayStep->setKeepBefore(anyTimeDependent);
    start.prepare(system);

    while (!stopRequested && runsTried < runsRequested) {
        // A run writes into the slot after the kept ones. A rejected run does not raise keptRuns,
        // so the next run uses its slot again.
        const size_t slots = static_cast<size_t>(results->keptRuns) + 1;
        for (SimulationSeries& series : results->series) {
            if (series.trajectories.size() < slots) {
                series.trajectories.resize(slots);
            }
        }
        // Nothing is held back yet in this run; a false left from the run before would put that
        // run's last point at the head of this trajectory.
        for (ObservationRecord& record : records) {
            record.stored = true;
        }
        prePostStep->slot = results->keptRuns;
        lastDelayStep->slot = results->keptRuns;
        postStep->slot = results->keptRuns;
        deadlocked = false;
        stepCount = 0;
        delayStep->resetRun();
        std::unique_ptr<ConcreteState> state(start.startRun(*initial));
        delayStep->enter(state.get());
        // Cleared before the predicate is tried on the initial state, which may raise both again.
        accepted = decided = false;
        if (hasAcceptingPredicate) {
            // A predicate that holds at the start accepts the run there.
            queryStep->put(state.get());
        }
        ZenoGuard zeno(0.3);
        sampleLineWritten = false;
        bool first = true;
        double time = 0;

        for (;;) {
            if (aborted) {
                break;
            }
            bool more = true;
            // The state reached at the bound is still observed, then the run ends: with a bound of
            // 3 the observation at step count 3 is the last.
            if (!timeBounded) {
                time = static_cast<double>(stepCount);
                more = stepCount < runBound;
            } else {
                // A state beyond the bound is not observed. Raising `deadlocked` also means that a
                // run which needs an accepting predicate is not kept.
                if (!withinBound(state.get(), runBound, time)) {
                    deadlocked = true;
                    break;
                }
            }
            observe(state.get(), time, first);
            first = false;
            if (!more) {
                break;
            }
            // Just time-bounded runs need this: they could take steps for ever without time
            // reaching the bound, while a bound in steps is reached anyway.
            if (timeBounded && !zeno.beforeStep(time)) {
                reportZeno(feedback);
                aborted = true;
                break;
            }
            // Tested after the observation, so the accepting state is part of the trajectory.
            if (hasAcceptingPredicate && accepted) {
                break;
            }
            if (start.processesChanged()) {
                transitionStep->begin();
            }
            chainHead->put(state.get());
            // Set after the pass, so that at the next observation resample() finds the time at
            // which the interval began.
            previousTime = time;
            if (deadlocked || stopRequested) {
                // A run may last long: an interrupt ends it where it is.
                break;
            }
        }
        if (aborted || stopRequested) {
            // The run in progress stays in its slot as far as it got (a stopped check shows none).
            break;
        }

        const size_t slot = static_cast<size_t>(results->keptRuns);
        size_t i = 0;
        for (SimulationSeries& series : results->series) {
            ObservationRecord& record = records[i++];
            // A last point that the thinning held back is written now; without it the trajectory
            // would end before the run did.
            if (!record.stored && slot < series.trajectories.size()) {
                series.trajectories[slot].emplace_back(record.time, record.value);
            }
            if (tailFile != nullptr) {
                std::fprintf(tailFile, " %g %g", printedNumber(record.time), printedNumber(record.value));
            }
        }
        if (tailFile != nullptr) {
            std::fputc('\n', tailFile);
        }
        // Without a predicate every finished run is kept. Otherwise the slot is emptied, ready for
        // the next try.
        if (!hasAcceptingPredicate || (accepted && !deadlocked)) {
            ++results->keptRuns;
        } else {
            for (SimulationSeries& series : results->series) {
                if (slot < series.trajectories.size()) {
                    series.trajectories[slot].clear();
                }
            }
        }
        ++runsTried;
        if (results->acceptingRuns != 0 && results->keptRuns == results->acceptingRuns) {
            break;
        }
    }
    // A stop request that arrives when the runs are already made does not discard them.
    const bool complete = runsTried == runsRequested ||
                          (results->acceptingRuns != 0 && results->keptRuns == results->acceptingRuns);
    if (stopRequested && !aborted && !complete) {
        // Stopped before it made its runs: the trajectories made so far are no result, and the
        // report shows none of them.
        interrupted = true;
        results->series.clear();
    } else if (!aborted) {
        // The listing shows the retained runs.
        for (SimulationSeries& series : results->series) {
            // Drops the slot of a rejected last run: with 3 runs kept and a fourth rejected, 4
            // slots become 3. Series with fewer slots are filled up with empty trajectories.
            series.trajectories.resize(static_cast<size_t>(results->keptRuns));
        }
    }

    const bool verdict = results->keptRuns != 0 && !aborted && !interrupted;
    results->triedRuns = runsTried;
    emit(verdict);
    if (hasAcceptingPredicate && feedback != nullptr && !interrupted) {
        *feedback = "Tried " + std::to_string(runsTried) + " runs in total and found " +
                    std::to_string(results->keptRuns) + " accepting runs.\n";
    }
    // The files take their names once the simulation has made its runs: runs the user stopped,
    // or a simulation aborted (a time-lock, say), leave earlier files as they were.
    const bool made = !aborted && (complete || !stopRequested);
    tail.finish(made);
    sampling.finish(made);
    return verdict;
}
