// A process that gives up while another is in the middle of a long run: the one in the run must
// hear of it during the run, not after it, since a run can last as long as the model lets it (or
// until memory runs out). Rank 0's runs here never end by themselves before the guard against
// runs in which time stands still aborts them after 100000 steps, with a report of its own that
// rank 0 would then give instead of the reason of the process that gave up first.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_world.h"
#include "pipeline/keys.h"
#include "smc/expectation_checker.h"
#include "smc/proba_checker.h"
#include "smc/statistical_query.h"
#include "smc_fixture.h"

namespace {

// Time never advances: an edge that must be taken at once, for ever; the goal 1 / z == 1 never
// holds.
const char* const zenoModel = "clock x; int z = 2; process P() { state A { x <= 0 }; init A; trans A -> A { }; } system P;";
// The query's expression divides by zero in the first state.
const char* const failing = "clock x; int z = 0; process P() { state A; init A; } system P;";

// A job with the query data of expected values as well.
class StoppedQueryJob : public smctest::FakeJob, public StatisticalQuery
{
public:
    int32_t getMaximise() const override { return 1; }
    bool isValueClock() const override { return false; }
    void setValue(double v) override { value = v; }
    int32_t getSecondRunBoundKind() const override { return 0; }
    int32_t getSecondRunBound() const override { return 0; }
    int32_t getFirstPathOperator() const override { return 0; }
    int32_t getSecondPathOperator() const override { return 0; }
    ValueSeries& getValueSeries() override { return series; }
    SimulationResults& getSimulation() override { return simulation; }
    ZOLT::expression_t lastSourceExpression() const override { return formula; }

    ValueSeries series;
    SimulationResults simulation;
};

// The keys the model checker sends to every statistical checker, then the initial state.
template <class Checker>
void check(Checker& checker, smctest::Model& model, StoppedQueryJob& job, std::string& feedback)
{
    smctest::VerdictSink verdicts;
    bool silent = true;
    int32_t runs = 10;
    int32_t bars = 0;
    int32_t traceKind = 0;
    double width = 0;
    double alpha = 0.05;
    double delta = 0.01;
    checker.connect(&verdicts);
    checker.setProperty(PROPERTY_SYSTEM, model.system.get());
    checker.setProperty(PROPERTY_SILENT, &silent);
    checker.setProperty(PROPERTY_JOB, static_cast<pipeline::JobInterface*>(&job));
    ExpressionRef expression = job.getExpression(0);
    checker.setProperty(PROPERTY_EXPRESSION, expression.get());
    checker.setProperty(PROPERTY_PROBABILITY, &job.value);
    checker.setProperty(PROPERTY_DELTAMINUS, &delta);
    checker.setProperty(PROPERTY_DELTAPLUS, &delta);
    checker.setProperty(PROPERTY_NBRUNS, &runs);
    checker.setProperty(PROPERTY_ALPHA, &alpha);
    checker.setProperty(PROPERTY_BETA, &alpha);
    checker.setProperty(PROPERTY_EPSILON, &alpha);
    checker.setProperty(PROPERTY_HISTOBARS, &bars);
    checker.setProperty(PROPERTY_HISTOWIDTH, &width);
    checker.setProperty(PROPERTY_OPTIONTRACE, &traceKind);
    checker.setProperty(PROPERTY_FEEDBACK, &feedback);
    checker.begin();
    std::unique_ptr<ConcreteState> initial(model.system->buildInitialState());
    try {
        checker.put(initial.get());
    } catch (...) {
        checker.end();
        throw;
    }
    checker.end();
}

TEST(StopDuringRun, RankZeroInALongRunHearsOfAWorkersFailureAtOnce)
{
    struct Case
    {
        const char* name;
        int32_t type;       // the job's property type; 0 for an expected value
        const char* goal;   // the goal, or the value of an expected value
    };
    const Case cases[] = {
        {"estimate", 10, "1 / z == 1"},
        {"hypothesis test", 8, "1 / z == 1"},
        {"expected value", 0, "1 / z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        smctest::FakeWorld world(2);
        std::vector<std::unique_ptr<smctest::Model>> models;
        std::vector<std::unique_ptr<StoppedQueryJob>> jobs;
        std::vector<std::string> feedback(2);
        std::vector<smctest::FakeWorld::Script> scripts;
        for (const char* text : {zenoModel, failing}) {
            models.push_back(smctest::compile(text));
            auto job = std::make_unique<StoppedQueryJob>();
            job->type = c.type;
            job->value = c.type == 8 ? 0.5 : -1.0;
            job->expressions.push_back(models.back()->formula(c.goal));
            if (c.type == 10) {
                // The negated condition of the estimate (none given: true).
                job->expressions.push_back(ExpressionRef(new Constant(0)));
            }
            jobs.push_back(std::move(job));
        }
        for (size_t r = 0; r < 2; ++r) {
            scripts.push_back([&, r](smc::Communicator& comm) {
                if (c.type == 0) {
                    ProbaEChecker checker;
                    checker.setCommunicator(&comm);
                    check(checker, *models[r], *jobs[r], feedback[r]);
                } else {
                    ProbaChecker checker;
                    checker.setCommunicator(&comm);
                    check(checker, *models[r], *jobs[r], feedback[r]);
                }
            });
        }
        EXPECT_FALSE(world.run(scripts));
        // Rank 1's division by zero, raised on rank 1 and, as rank 1's reason, on rank 0, which
        // had no reason of its own: its run was cut short long before the guard could end it.
        std::vector<std::string> failures = world.failures();
        std::sort(failures.begin(), failures.end());
        ASSERT_EQ(failures.size(), 2u) << ::testing::PrintToString(failures) << feedback[0];
        EXPECT_EQ(failures[0].rfind("rank 0: ", 0), 0u) << failures[0];
        EXPECT_EQ(failures[1].rfind("rank 1: ", 0), 0u) << failures[1];
        EXPECT_EQ(failures[0].substr(8), failures[1].substr(8));
        EXPECT_EQ(feedback[0], "");
        EXPECT_EQ(world.undeliveredMessages(), 0u);
        EXPECT_EQ(world.pendingReceives(), 0u);
    }
}

}  // namespace
