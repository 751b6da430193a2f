#include "support/globals.h"

#include <gtest/gtest.h>

#include <cstdio>

TEST(ProcessGlobals, StartAsSingleProcessWithoutTauClock)
{
    EXPECT_EQ(processRank, 0);
    EXPECT_EQ(processCount, 1);
    EXPECT_EQ(tauClockNumber, -1);
}

TEST(ProcessGlobals, UserErrorsReachTheScreenFromRankZeroAloneAndAreKeptUntilTaken)
{
    testing::internal::CaptureStderr();
    std::fputs("said by rank 0\n", userErrors());
    processRank = 1;
    std::fprintf(userErrors(), "said by rank %d\n", 1);
    processRank = 0;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "said by rank 0\n");
    // Every process keeps what it would say while the run starts, to compare it with the others.
    EXPECT_EQ(takeKeptUserErrors(), "said by rank 0\nsaid by rank 1\n");
    testing::internal::CaptureStderr();
    std::fputs("later\n", userErrors());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "later\n");
    EXPECT_EQ(takeKeptUserErrors(), "");
}
