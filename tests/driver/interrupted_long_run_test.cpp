// An interrupt that comes in the middle of one very long run: the run ends where it is, is not
// counted, and the query ends aborted as when the interrupt comes between runs. The model's single
// run would take hours, so a query that waited for its end would never be reported in time.

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "program_runner.h"

namespace {

using namespace std::chrono_literals;

class InterruptedLongRun : public ProgramTest
{
protected:
    // Starts the program on the queries, interrupts it once the first query has run for a moment
    // and collects its output; a program still running 20 seconds after the interrupt is killed
    // and the test fails.
    RunResult interruptFirstQuery(const std::string& query, const std::vector<std::string>& options)
    {
        std::vector<std::string> args = {"-r", "1"};
        args.insert(args.end(), options.begin(), options.end());
        const pid_t pid = start(modelArguments("smc_endless_run.xta", query + "\nE<> true\n", args));
        if (pid == 0) {
            return {};
        }
        for (auto waited = 0ms; waited < 60s && slurp(dir / "stdout").find("Verifying formula 1") == std::string::npos;
             waited += 20ms) {
            std::this_thread::sleep_for(20ms);
        }
        std::this_thread::sleep_for(500ms);
        kill(pid, SIGINT);
        return finishWithin(pid, 20000);
    }
};

} // namespace

TEST_F(InterruptedLongRun, EveryKindOfStatisticalQueryEndsItsRunAtTheInterrupt)
{
    struct Case
    {
        const char* kind;
        const char* query;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"estimate", "Pr[<=100000000](<> false)", {}},
        {"hypothesis test", "Pr[<=100000000](<> false) >= 0.5", {}},
        {"comparison", "Pr[<=100000000](<> false) >= Pr[<=100000000](<> false)", {}},
        {"expected value", "E[<=100000000; 10](max: P.x)", {}},
        {"simulation", "simulate 2 [<=100000000] { P.x }", {}},
        {"simulation with a predicate", "simulate 2 [<=100000000] { P.x } : 1 : P.x > 2", {}},
        {"MITL estimate", "Pr (true U[0,100000000] false)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const RunResult r = interruptFirstQuery(c.query, c.options);
        EXPECT_EQ(r.status, 1) << r.err;
        // Aborted without a part of a result, and the next query never starts.
        EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Aborted.\n");
        EXPECT_EQ(r.err, "");
    }
}
