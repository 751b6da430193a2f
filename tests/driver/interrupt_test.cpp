#include "driver/interrupt.h"

#include <gtest/gtest.h>

#include <list>
#include <vector>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "driver/job.h"
#include "driver/job_runner.h"
#include "support/globals.h"

namespace {

int stopRequests = 0;

void countStop()
{
    ++stopRequests;
}

void atExitMarker()
{
    std::fputs("at-exit action ran\n", stderr);
}

} // namespace

TEST(Interrupt, FirstAsksTheRunningCheckToStop)
{
    interrupted = 0;
    stopRequests = 0;
    stopRunningCheck = countStop;
    onInterrupt(SIGINT);
    EXPECT_EQ(interrupted, 1);
    EXPECT_EQ(stopRequests, 1);
    stopRunningCheck = nullptr;
    interrupted = 0;

    // Without a check to stop, only the flag is set.
    onInterrupt(SIGINT);
    EXPECT_EQ(interrupted, 1);
    interrupted = 0;
}

TEST(InterruptDeathTest, SecondEndsTheProcessWithoutAtExitActions)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The handler runs asynchronously: the at-exit actions must not run inside it.
    EXPECT_EXIT(
        {
            interrupted = 0;
            std::atexit(atExitMarker);
            installInterruptHandler();
            std::raise(SIGINT);
            std::fputs("first interrupt survived\n", stderr);
            std::raise(SIGINT);
            std::fputs("second interrupt survived\n", stderr);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "^first interrupt survived\n$");
}

// A run fails when a query lost its verdict, whatever the cause: an abort, or a query that an
// interrupt kept from starting.
TEST(Interrupt, RunFailsWhenAQueryLostItsVerdict)
{
    struct Case
    {
        const char* name;
        std::vector<int32_t> statuses;
        bool answered;
    };
    const Case cases[] = {
        {"every verdict",
         {STATUS_SATISFIED, STATUS_NOT_SATISFIED, STATUS_MAYBE_SATISFIED, STATUS_MAYBE_NOT_SATISFIED}, true},
        {"no query at all", {}, true},
        {"aborted query", {STATUS_SATISFIED, STATUS_ABORTED, STATUS_SATISFIED}, false},
        {"query never started", {STATUS_SATISFIED, 0}, false},
        {"query still verifying", {STATUS_VERIFYING}, false},
    };
    for (const Case& c : cases) {
        std::list<base::RefPtr<Job>> jobs;
        for (int32_t status : c.statuses) {
            jobs.push_back(base::RefPtr<Job>(new Job(PropertyRecord{})));
            jobs.back()->AbstractJob::setStatus(status);
        }
        EXPECT_EQ(everyJobAnswered(jobs), c.answered) << c.name;
        // The other processes of an MPI run hold no verdicts: rank 0 answers for them.
        processRank = 1;
        EXPECT_TRUE(everyJobAnswered(jobs)) << c.name;
        processRank = 0;
    }
}
