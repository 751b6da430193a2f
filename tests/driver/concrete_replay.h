#pragma once

// Replays a concrete trace as the program printed it on the model itself, compiled in the test's
// own process: the run starts in the initial state with every clock at 0, time passes only where
// the model lets it and advances the clocks that run, every transition is one the model offers
// (its edges leave the current locations, their guards hold, their synchronisation matches), its
// updates give the values shown next, every invariant holds in every state shown, and the goal
// holds at the end. The clock values are judged as the trace shows them; a value computed from
// the previous one and the delay need only agree with the one shown up to its printed digits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/job.h"
#include "driver/model_checker.h"
#include "driver/options.h"
#include "driver/property_builder.h"
#include "language/query_list.h"
#include "language/system.h"
#include "runtime/concrete_state.h"
#include "runtime/edge.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "typecheck/checked_reading.h"

namespace {

// One part of a printed concrete trace.
struct PrintedStep
{
    enum Kind { State, Delay, Transition } kind = State;
    std::string locations;                     // State: "( P.a Q.c )"
    std::map<std::string, std::string> values; // State: every "name=value" shown
    double delay = 0;                          // Delay
    std::string edges;                         // Transition: the edge lines, each "  text\n"
};

// The parts of a printed trace (its states, delays and transitions, in order).
std::vector<PrintedStep> readConcreteTrace(const std::string& trace)
{
    std::vector<PrintedStep> steps;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "State:") {
            PrintedStep step;
            std::getline(in, step.locations);
            std::string values;
            std::getline(in, values);
            std::istringstream words(values);
            for (std::string word; words >> word;) {
                const size_t eq = word.find('=');
                step.values[word.substr(0, eq)] = eq == std::string::npos ? "" : word.substr(eq + 1);
            }
            steps.push_back(step);
        } else if (line.starts_with("Delay: ")) {
            PrintedStep step;
            step.kind = PrintedStep::Delay;
            step.delay = std::stod(line.substr(7));
            steps.push_back(step);
        } else if (line == "Transitions:") {
            PrintedStep step;
            step.kind = PrintedStep::Transition;
            while (in.peek() == ' ' && std::getline(in, line)) {
                step.edges += line + "\n";
            }
            steps.push_back(step);
        }
    }
    return steps;
}

// A query's job, enough to have its expressions compiled.
class ReplayJob : public AbstractJob
{
public:
    using AbstractJob::AbstractJob;
    void reset() override {}
    void progress() override {}
    void fatal(const char* message) override { throw std::runtime_error(message); }
};

class ConcreteReplay
{
public:
    // Reads and compiles the model file (XML by its suffix, else text); `error` tells why not.
    explicit ConcreteReplay(const std::filesystem::path& file)
    {
        if (file.extension() == ".xml") {
            ZOLT::QueryList stored;
            if (ZOLT::readCheckedXmlModelFile(file.c_str(), &model, true, &stored) != 0) {
                error = "cannot read " + file.string();
                return;
            }
        } else {
            std::FILE* in = std::fopen(file.c_str(), "r");
            if (in == nullptr) {
                error = "cannot open " + file.string();
                return;
            }
            ZOLT::readCheckedTextModelFile(in, &model, true);
            std::fclose(in);
        }
        if (model.errorsPresent()) {
            error = "errors in " + file.string();
            return;
        }
        checker = new ModelChecker(&model, VerifierOptions());
        checker->compileSystem();
        system = checker->system.get();
        for (size_t p = 0; p < system->getProcessCount(); ++p) {
            for (const auto& edge : system->getProcess(p)->getEdges()) {
                std::ostringstream text;
                edge->print(text, 0);
                edgesByText.emplace_back("  " + text.str() + "\n", edge.get());
            }
        }
    }

    ~ConcreteReplay()
    {
        jobs.clear();
        checker.release();
    }

    // Empty when the printed trace is a run of the model that ends where the reachability query
    // (its text, "E<> ...") holds; otherwise what breaks, and where.
    std::string check(const std::string& trace, const std::string& query)
    {
        if (!error.empty()) {
            return error;
        }
        ExpressionRef goal = compileGoal(query);
        if (!goal) {
            return "cannot compile the query " + query;
        }
        const std::vector<PrintedStep> steps = readConcreteTrace(trace);
        if (steps.empty() || steps.front().kind != PrintedStep::State || steps.back().kind != PrintedStep::State) {
            return "a trace neither starting nor ending with a state";
        }
        std::unique_ptr<ConcreteState> state(system->buildInitialState());
        for (size_t k = 0; k < steps.size(); ++k) {
            const PrintedStep& step = steps[k];
            const std::string at = "step " + std::to_string(k) + ": ";
            std::string broken;
            if (step.kind == PrintedStep::State) {
                broken = agree(*state, step);
                if (broken.empty()) {
                    takeShownClocks(*state, step);
                    if (!system->checkInvariants(state.get())) {
                        broken = "an invariant is broken";
                    }
                }
            } else if (step.kind == PrintedStep::Delay) {
                broken = delay(*state, step.delay);
            } else if (k + 1 < steps.size()) {
                broken = take(state, step.edges, steps[k + 1]);
            }
            if (!broken.empty()) {
                return at + broken;
            }
        }
        if (goal->evaluate(state.get()) == 0) {
            return "the goal does not hold at the end";
        }
        return "";
    }

    // The model's clocks, by name.
    std::vector<std::string> clockNames() const
    {
        std::vector<std::string> names;
        for (uint32_t c = 1; system != nullptr && c < system->getClockCount(); ++c) {
            names.push_back(system->getClockVariable(c)->getName());
        }
        return names;
    }

    std::string error;

private:
    ExpressionRef compileGoal(const std::string& query)
    {
        base::RefPtr<PropertyBuilder> builder = checker->newPropertyBuilder();
        if (builder->parse(query.c_str()) != 0 || model.errorsPresent() || builder->getProperties().empty()) {
            return ExpressionRef();
        }
        jobs.push_back(base::RefPtr<ReplayJob>(new ReplayJob(builder->getProperties().front())));
        checker->prepareProperty(jobs.back().get());
        return jobs.back()->getExpression(0);
    }

    // Whether a value computed agrees with one shown with six significant digits.
    static bool close(double computed, double shown)
    {
        return std::fabs(computed - shown) <= 1e-5 * std::max(1.0, std::fabs(computed));
    }

    // The state shown is the state reached: locations, clocks (up to the digits shown) and
    // variables. Values of the program's own clock and variables (named "#...") are not judged.
    std::string agree(ConcreteState& state, const PrintedStep& shown)
    {
        std::ostringstream locations;
        state.printLocations(locations, nullptr);
        if (locations.str() != shown.locations) {
            return "locations " + shown.locations + " shown, " + locations.str() + " reached";
        }
        size_t known = 0;
        for (uint32_t c = 1; c < system->getClockCount(); ++c) {
            const std::string name = system->getClockVariable(c)->getName();
            const auto it = shown.values.find(name);
            if (it == shown.values.end()) {
                return "clock " + name + " not shown";
            }
            ++known;
            if (!close(state.clockValue(c), std::stod(it->second))) {
                return "clock " + name + "=" + it->second + " shown, " + std::to_string(state.clockValue(c)) +
                       " reached";
            }
        }
        std::ostringstream variables;
        state.printVariables(variables);
        std::istringstream words(variables.str());
        for (std::string word; words >> word;) {
            const size_t eq = word.find('=');
            const auto it = shown.values.find(word.substr(0, eq));
            if (it == shown.values.end()) {
                continue;  // a floating-point variable, which a trace does not show
            }
            ++known;
            if (eq == std::string::npos || it->second != word.substr(eq + 1)) {
                return word.substr(0, eq) + "=" + it->second + " shown, " + word + " reached";
            }
        }
        for (const auto& [name, value] : shown.values) {
            if (name.starts_with("#")) {
                ++known;
            }
        }
        if (known != shown.values.size()) {
            return "values shown that the model does not have";
        }
        return "";
    }

    void takeShownClocks(ConcreteState& state, const PrintedStep& shown)
    {
        for (uint32_t c = 1; c < system->getClockCount(); ++c) {
            state.setClockValue(c, std::stod(shown.values.at(system->getClockVariable(c)->getName())));
        }
    }

    std::string delay(ConcreteState& state, double d)
    {
        if (!(d >= 0)) {
            return "a negative delay";
        }
        if (d == 0) {
            return "";
        }
        if (state.hasUrgentOrCommittedLocation(-1) || state.hasEnabledUrgentSync(-1, nullptr)) {
            return "time passes where it cannot";
        }
        std::vector<uint32_t> stopped(2 * ((system->getClockCount() + 31) / 32), 0u);
        const bool someStopped = system->hasStopWatches && system->evaluateClockRates(&state, stopped.data());
        for (uint32_t c = 1; c < system->getClockCount(); ++c) {
            if (!someStopped || (stopped[c / 32] & (1u << (c % 32))) == 0) {
                state.setClockValue(c, state.clockValue(c) + d);
            }
        }
        return "";
    }

    // Takes the transition shown: some choice of edges whose printed text it is, that the state
    // offers and that leads to the state shown next.
    std::string take(std::unique_ptr<ConcreteState>& state, const std::string& text, const PrintedStep& next)
    {
        std::vector<Edge*> chosen;
        std::string why = "no edges of the model print as\n" + text;
        std::function<bool(size_t)> match = [&](size_t at) {
            if (at == text.size()) {
                std::string broken = offered(*state, chosen);
                if (broken.empty()) {
                    std::unique_ptr<ConcreteState> after(new ConcreteState(*state));
                    chosen.push_back(nullptr);
                    for (Edge* const* e = chosen.data(); *e != nullptr; ++e) {
                        after->setLocation(static_cast<uint32_t>((*e)->getProcess()->getNumber()), (*e)->target);
                    }
                    system->applyUpdates(after.get(), chosen.data());
                    chosen.pop_back();
                    broken = agree(*after, next);
                    if (broken.empty()) {
                        state = std::move(after);
                        return true;
                    }
                }
                why = broken;
                return false;
            }
            for (const auto& [edgeText, edge] : edgesByText) {
                if (text.compare(at, edgeText.size(), edgeText) == 0) {
                    chosen.push_back(edge);
                    if (match(at + edgeText.size())) {
                        return true;
                    }
                    chosen.pop_back();
                }
            }
            return false;
        };
        return match(0) ? "" : why;
    }

    // Whether the state offers the edges together: each leaves the current location of its own
    // process with its guards holding, edges that synchronise do so on one channel with one of
    // them sending (a broadcast may go out alone), and a committed location is left when there
    // is one.
    std::string offered(ConcreteState& state, const std::vector<Edge*>& edges)
    {
        bool committed = false;
        bool fromCommitted = false;
        int senders = 0;
        int32_t channel = 0;
        std::vector<int32_t> processes;
        for (Edge* edge : edges) {
            const int32_t p = edge->getProcess()->getNumber();
            if (std::find(processes.begin(), processes.end(), p) != processes.end()) {
                return "two edges of one process";
            }
            processes.push_back(p);
            if (state.getLocation(static_cast<uint32_t>(p)) != edge->source) {
                return "an edge that does not leave the current location";
            }
            if (!edge->evaluateGuard(&state) || !edge->evaluateClockGuard(&state)) {
                return "a guard that does not hold";
            }
            fromCommitted = fromCommitted || edge->source->isCommitted();
            const int32_t sync = edge->evaluateSync(&state);
            senders += sync > 0 ? 1 : 0;
            if (edges.size() > 1 && (sync == 0 || (channel != 0 && std::abs(sync) != channel))) {
                return "edges that do not synchronise";
            }
            channel = std::abs(sync);
        }
        if (channel != 0 && senders != 1) {
            return "a synchronisation without exactly one sender";
        }
        for (size_t p = 0; p < system->getProcessCount(); ++p) {
            const Location* location = state.getLocation(static_cast<uint32_t>(p));
            committed = committed || (location != nullptr && location->isCommitted());
        }
        if (committed && !fromCommitted) {
            return "a transition that leaves no committed location while one is current";
        }
        return "";
    }

    ZOLT::TimedAutomataSystem model;
    base::RefPtr<ModelChecker> checker;
    System* system = nullptr;
    std::vector<std::pair<std::string, Edge*>> edgesByText;
    std::vector<base::RefPtr<ReplayJob>> jobs;
};

} // namespace
