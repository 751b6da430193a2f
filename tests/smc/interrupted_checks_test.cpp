// Estimates cut short by a stop request: an expected value or an MITL probability made from part
// of the runs (or none) is no result, so the check ends aborted and leaves the job's value alone.

#include <gtest/gtest.h>

#include <climits>

#include "mitl/formula.h"
#include "pipeline/keys.h"
#include "smc/expectation_checker.h"
#include "smc/mitl_checker.h"
#include "smc/statistical_query.h"
#include "fake_world.h"
#include "smc_fixture.h"
#include "typecheck/checked_reading.h"

namespace {

// One location and no edges: n keeps its value 3 throughout, so the outcome of a complete estimate
// is known beforehand.
const char* const idle = "clock x; int n = 3; process P() { state A; init A; } system P;";

// A job with the query data of expected values as well.
class QueryJob : public smctest::FakeJob, public StatisticalQuery
{
public:
    int32_t getMaximise() const override { return 1; }
    bool isValueClock() const override { return false; }
    // Writes the field that the tests read, so a checker that stored an estimate would show in
    // job.value.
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

// Sends the keys the model checker sends, a stop request, and the initial state.
template <class Checker>
bool runStopped(Checker& checker, smctest::Model& model, QueryJob& job, std::string& feedback, double alpha = 0.05,
                bool stop = true)
{
    smctest::VerdictSink verdicts;
    bool silent = true;
    int32_t runs = 10;
    int32_t bars = 0;
    double width = 0;
    checker.connect(&verdicts);
    checker.setProperty(PROPERTY_SYSTEM, model.system.get());
    checker.setProperty(PROPERTY_SILENT, &silent);
    // QueryJob has two bases, so the cast picks out the JobInterface part, whose address may
    // differ from that of the whole object.
    checker.setProperty(PROPERTY_JOB, static_cast<pipeline::JobInterface*>(&job));
    // Held in a local until the function returns, as the checker is given only the raw pointer.
    ExpressionRef expression = job.getExpression(0);
    checker.setProperty(PROPERTY_EXPRESSION, expression.get());
    checker.setProperty(PROPERTY_NBRUNS, &runs);
    checker.setProperty(PROPERTY_ALPHA, &alpha);
    checker.setProperty(PROPERTY_EPSILON, &alpha);
    checker.setProperty(PROPERTY_HISTOBARS, &bars);
    checker.setProperty(PROPERTY_HISTOWIDTH, &width);
    checker.setProperty(PROPERTY_FEEDBACK, &feedback);
    if (stop) {
        // Sent before begin and before the initial state, so the request is already there when the
        // first run could start.
        checker.setProperty(PROPERTY_STOP, nullptr);
    }
    checker.begin();
    std::unique_ptr<ConcreteState> initial(model.system->buildInitialState());
    const bool verdict = checker.put(initial.get());
    checker.end();
    // Comparing whole vectors checks that exactly one verdict was sent on and that it is the one
    // put returned.
    EXPECT_EQ(verdicts.verdicts, std::vector<bool>{verdict});
    return verdict;
}

TEST(InterruptedCheck, AnExpectedValueCutShortIsAborted)
{
    auto model = smctest::compile(idle);
    QueryJob job;
    job.runBoundKind = 1;
    job.runBound = 10;
    job.expressions.push_back(model->formula("n"));
    // A marker text: any feedback the checker wrote would replace or extend it.
    std::string feedback = "untouched";
    ProbaEChecker checker;
    EXPECT_FALSE(runStopped(checker, *model, job, feedback));
    EXPECT_TRUE(checker.isAborted());
    // A finished estimate of n would be 3, so -1 shows that nothing was stored.
    EXPECT_EQ(job.value, -1);
    EXPECT_FALSE(job.histogram.isFilled());
    EXPECT_EQ(feedback, "untouched");
}

TEST(InterruptedCheck, AnMitlEstimateCutShortIsAborted)
{
    auto model = smctest::compile(idle);
    QueryJob job;
    job.type = 15;
    const ZOLT::expression_t text = ZOLT::readCheckedExpressionText("n == 3", model->parsed.get(), true);
    // The atom takes both the compiled formula and the expression it was compiled from.
    job.expressions.push_back(MitlRef(new MitlAtom(model->compiler->compileStateFormula(text, nullptr), text)));
    std::string feedback = "untouched";
    ProbaMitl checker;
    EXPECT_FALSE(runStopped(checker, *model, job, feedback));
    EXPECT_TRUE(checker.isAborted());
    EXPECT_EQ(job.value, -1);
    EXPECT_FALSE(job.histogram.isFilled());
    EXPECT_EQ(feedback, "untouched");
    // All 738 runs are still to do.
    EXPECT_EQ(checker.value(3), 738);

    // Trillions of runs: the progress figure is held at the int's limit.
    ProbaMitl huge;
    // The same formula with 1e-6 for both gives about 7.25e12 runs, far above INT_MAX.
    runStopped(huge, *model, job, feedback, 1e-6);
    EXPECT_EQ(huge.value(3), INT_MAX);
}

TEST(InterruptedCheck, RankZeroStoppedStopsTheProcessesThatShareAnExpectedValue)
{
    // Three processes share ten runs; rank 0 alone hears the stop request, or none does.
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped);
        smctest::FakeWorld world(3);
        std::vector<std::unique_ptr<smctest::Model>> models;
        std::vector<std::unique_ptr<QueryJob>> jobs;
        std::vector<std::string> feedback(3, "untouched");
        // vector<bool> packs the ranks' flags into shared storage, so writing them from three
        // threads relies on the world letting one rank run at a time.
        std::vector<bool> aborted(3);
        std::vector<smctest::FakeWorld::Script> scripts;
        for (int r = 0; r < 3; ++r) {
            // Each rank gets a model and a job of its own, as separate processes would; the
            // checkers meet only through the communicator.
            models.push_back(smctest::compile(idle));
            jobs.push_back(std::make_unique<QueryJob>());
            jobs.back()->runBoundKind = 1;
            jobs.back()->runBound = 10;
            jobs.back()->expressions.push_back(models.back()->formula("n"));
            // r is captured by value because the loop changes it. The vectors are captured by
            // reference and indexed only when the script runs, so their growth in later rounds
            // does no harm.
            scripts.push_back([&, r](smc::Communicator& comm) {
                ProbaEChecker checker;
                checker.setCommunicator(&comm);
                // Ranks 1 and 2 get no stop request in either pass, so they can learn of it only
                // through rank 0's messages.
                runStopped(checker, *models[static_cast<size_t>(r)], *jobs[static_cast<size_t>(r)],
                           feedback[static_cast<size_t>(r)], 0.05, stopped && r == 0);
                aborted[static_cast<size_t>(r)] = checker.isAborted();
            });
        }
        // If a rank went on waiting for the stopped rank 0, the world would report a deadlock and
        // the failures would name the ranks that were stuck.
        ASSERT_TRUE(world.run(scripts)) << ::testing::PrintToString(world.failures());
        // Nothing may be left over in either pass: a stopped checker too must have its messages
        // received and its open receives completed or cancelled.
        EXPECT_EQ(world.undeliveredMessages(), 0u);
        EXPECT_EQ(world.pendingReceives(), 0u);
        EXPECT_EQ(aborted[0], stopped);
        // Each process makes ceil(10 / 3) runs unless it is stopped.
        EXPECT_EQ(feedback[0], stopped ? "untouched" : "(12 runs) ");
        // Only rank 0's job is checked, the rank whose feedback and abort flag are checked above.
        if (stopped) {
            EXPECT_EQ(jobs[0]->value, -1);
        }
    }
}

}  // namespace
