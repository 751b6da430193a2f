// A run of the program that a sanitizer stops fails the test whatever status the test expects,
// and the failure shows the sanitizer's report: a small program of the sanitizer tree makes each
// kind of finding.

#ifdef MIRVEK_SANITIZER_FINDING

#include <gtest/gtest-spi.h>

#include <string>

#include "program_runner.h"

namespace {

class SanitizerFinding : public ProgramTest
{
};

} // namespace

TEST_F(SanitizerFinding, EachKindFailsTheRunAndShowsTheReport)
{
    program = MIRVEK_SANITIZER_FINDING;
    struct Case
    {
        const char* kind;
        const char* report;  // in the failure, or nothing where the run fails nothing
    };
    const Case cases[] = {
        {"heap-overflow", "AddressSanitizer: heap-buffer-overflow"},
        {"signed-overflow", "runtime error: signed integer overflow"},
        {"leak", "LeakSanitizer: detected memory leaks"},
        {"refuse", nullptr},
    };
    for (const Case& c : cases) {
        testing::TestPartResultArray failures;
        RunResult r;
        {
            const testing::ScopedFakeTestPartResultReporter reporter(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            r = run({c.kind});
        }
        if (c.report == nullptr) {
            EXPECT_EQ(r.status, 1) << c.kind;
            EXPECT_EQ(failures.size(), 0) << c.kind;
            continue;
        }
        EXPECT_NE(r.status, 1) << c.kind;
        ASSERT_EQ(failures.size(), 1) << c.kind;
        const std::string message = failures.GetTestPartResult(0).message();
        EXPECT_NE(message.find(c.report), std::string::npos) << c.kind << ": " << message;
    }
}

#endif
