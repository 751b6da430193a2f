// Telling rank 0 why a process gave up its share of a distributed check.

#include "smc/abort_reason.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_world.h"
#include "runtime/exceptions.h"
#include "runtime/failure.h"

namespace {

using smc::AbortReason;
using smctest::FakeWorld;

AbortReason report(const std::string& text)
{
    AbortReason reason;
    reason.kind = AbortReason::Kind::Report;
    reason.text = text;
    return reason;
}

AbortReason fatal(const std::string& text)
{
    AbortReason reason;
    reason.kind = AbortReason::Kind::Fatal;
    reason.text = text;
    return reason;
}

// Each rank offers its reason; what each one gets back.
std::vector<AbortReason> share(const std::vector<AbortReason>& own)
{
    FakeWorld world(static_cast<int>(own.size()));
    std::vector<AbortReason> got(own.size());
    std::vector<FakeWorld::Script> scripts;
    for (size_t r = 0; r < own.size(); ++r) {
        scripts.push_back([&, r](smc::Communicator& comm) { got[r] = smc::shareAbortReason(comm, own[r]); });
    }
    EXPECT_TRUE(world.run(scripts)) << ::testing::PrintToString(world.failures());
    EXPECT_EQ(world.undeliveredMessages(), 0u);
    EXPECT_EQ(world.pendingReceives(), 0u);
    return got;
}

TEST(AbortReason, RankZeroGetsTheReasonOfTheFirstProcessThatHasOne)
{
    struct Case
    {
        const char* name;
        std::vector<AbortReason> own;
        std::string atRankZero;  // empty: no reason
    };
    const Case cases[] = {
        {"nobody gave up", {{}, {}, {}}, ""},
        {"rank 0's own comes first", {report("zero"), report("one"), report("two")}, "zero"},
        {"a worker's", {{}, {}, report("two")}, "two"},
        {"the lowest worker's", {{}, report("one"), report("two")}, "one"},
        {"an empty text is still a reason", {{}, report(""), {}}, ""},
        {"one process", {report("alone")}, "alone"},
    };
    for (const Case& c : cases) {
        const std::vector<AbortReason> got = share(c.own);
        EXPECT_EQ(got[0].text, c.atRankZero) << c.name;
        // Every other process keeps its own.
        for (size_t r = 1; r < got.size(); ++r) {
            EXPECT_EQ(got[r].kind, c.own[r].kind) << c.name;
            EXPECT_EQ(got[r].text, c.own[r].text) << c.name;
        }
    }
}

TEST(AbortReason, AFailureThatEndsTheProgramComesFirstAndEveryProcessLearnsOfIt)
{
    struct Case
    {
        const char* name;
        std::vector<AbortReason> own;
        std::string atRankZero;
        int origin;
    };
    const Case cases[] = {
        {"before rank 0's own report", {report("zero"), {}, fatal("two")}, "two", 2},
        {"the lowest rank's", {{}, fatal("one"), fatal("two")}, "one", 1},
        {"rank 0's own", {fatal("zero"), fatal("one"), {}}, "zero", 0},
        {"one process", {fatal("alone")}, "alone", 0},
    };
    for (const Case& c : cases) {
        const std::vector<AbortReason> got = share(c.own);
        EXPECT_EQ(got[0].kind, AbortReason::Kind::Fatal) << c.name;
        EXPECT_EQ(got[0].text, c.atRankZero) << c.name;
        for (size_t r = 0; r < got.size(); ++r) {
            EXPECT_TRUE(got[r].endsProgram()) << c.name << ", rank " << r;
            EXPECT_EQ(got[r].origin, c.origin) << c.name << ", rank " << r;
        }
    }
}

// Raises what raiseProgramFailure raises on the rank given and returns its text ("" when nothing
// is raised); `outOfMemory` tells whether that was memory that ran out.
std::string raised(const AbortReason& shared, const std::exception_ptr& own, int rank, bool& outOfMemory)
{
    outOfMemory = false;
    try {
        smc::raiseProgramFailure(shared, own, rank);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
        return "out of memory";
    } catch (const FailedOnProcess& told) {
        // A failure of another process, which the report names.
        std::string text = "a failure";
        try {
            std::rethrow_exception(told.failure);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            text = "out of memory";
        } catch (...) {
        }
        return text + " on process " + std::to_string(told.rank);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(AbortReason, AFailureThatEndsTheProgramIsRaisedOnEveryProcessAndRankZeroRaisesTheSharedOne)
{
    AbortReason shared = fatal("$Location_A_has_no_rate");
    shared.origin = 2;
    AbortReason noMemory;
    noMemory.kind = AbortReason::Kind::OutOfMemory;
    noMemory.origin = 1;
    const auto ownFatal = std::make_exception_ptr(std::logic_error("mine"));
    const auto ownModelError = std::make_exception_ptr(CompileError("$bad", 7ULL));
    const auto ownNoMemory = std::make_exception_ptr(std::bad_alloc());
    struct Case
    {
        const char* name;
        AbortReason shared;
        std::exception_ptr own;
        int rank;
        std::string text;
        bool outOfMemory;
    };
    const Case cases[] = {
        {"rank 0 raises what another process met", shared, nullptr, 0, "$Location_A_has_no_rate", false},
        {"rank 0 raises it instead of its own model error", shared, ownModelError, 0, "$Location_A_has_no_rate",
         false},
        {"rank 0 raises its own", fatal("mine"), ownFatal, 0, "mine", false},
        {"memory that ran out elsewhere, on rank 0", noMemory, nullptr, 0, "out of memory on process 1", true},
        {"memory that ran out on rank 0", noMemory, ownNoMemory, 0, "out of memory", true},
        {"a worker raises its own", shared, ownFatal, 2, "mine", false},
        {"a worker that did not fail", shared, nullptr, 1, "The statistical check failed on process 2.", false},
        {"a worker whose memory ran out says nothing of its own", noMemory, ownNoMemory, 1,
         "The statistical check failed on process 1.", false},
        {"no failure that ends the program", report("late"), ownModelError, 0, "", false},
    };
    for (const Case& c : cases) {
        bool outOfMemory = false;
        EXPECT_EQ(raised(c.shared, c.own, c.rank, outOfMemory), c.text) << c.name;
        EXPECT_EQ(outOfMemory, c.outOfMemory) << c.name;
    }
}

TEST(AbortReason, AModelErrorReachesRankZeroWithItsPositionAndIsRaisedThere)
{
    // Texts of any length and with any bytes pass whole.
    const std::string context(5000, 'c');
    AbortReason error = smc::abortReasonOf(
        std::make_exception_ptr(CannotEvaluateExpression("$Assignment\nout", 0x0000001200000034ULL, context)), true,
        nullptr);
    ASSERT_EQ(error.kind, AbortReason::Kind::ModelError);
    const AbortReason got = share({{}, {}, error})[0];
    EXPECT_EQ(got.kind, AbortReason::Kind::ModelError);
    EXPECT_EQ(got.text, error.text);
    EXPECT_EQ(got.position, 0x0000001200000034ULL);
    EXPECT_EQ(got.context, context);

    std::string feedback;
    try {
        smc::adoptAbortReason(got, &feedback);
        ADD_FAILURE() << "a model error is raised on rank 0";
    } catch (const CannotEvaluateExpression& raised) {
        EXPECT_EQ(std::string(raised.what()), error.text);
        EXPECT_EQ(raised.getPosition(), 0x0000001200000034ULL);
        EXPECT_EQ(raised.getContext(), context);
        EXPECT_EQ(raised.getStateNumber(), -1);
    }
}

TEST(AbortReason, ModelErrorsFailuresAndReportsOfAbortedSharesAreReasons)
{
    const std::string text = "is time-locked.\n";
    struct Case
    {
        const char* name;
        std::exception_ptr failure;
        bool aborted;
        const std::string* feedback;
        AbortReason::Kind kind;
    };
    const Case cases[] = {
        {"a report", nullptr, true, &text, AbortReason::Kind::Report},
        {"a run count is no report", nullptr, false, &text, AbortReason::Kind::None},
        {"aborted without a text (stopped by another)", nullptr, true, nullptr, AbortReason::Kind::None},
        {"a compile error", std::make_exception_ptr(CompileError("$bad", 7ULL)), true, &text,
         AbortReason::Kind::ModelError},
        // Other failures end the program.
        {"an internal failure", std::make_exception_ptr(std::logic_error("broken")), true, &text,
         AbortReason::Kind::Fatal},
        {"memory that ran out", std::make_exception_ptr(std::bad_alloc()), true, &text,
         AbortReason::Kind::OutOfMemory},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(smc::abortReasonOf(c.failure, c.aborted, c.feedback).kind, c.kind) << c.name;
    }

    // A report becomes the result text of rank 0's check, unless rank 0 has a report of its own.
    std::string feedback;
    EXPECT_TRUE(smc::adoptAbortReason(report(text), &feedback));
    EXPECT_EQ(feedback, text);
    std::string own = "mine\n";
    EXPECT_TRUE(smc::adoptAbortReason(report(text), &own));
    EXPECT_EQ(own, "mine\n");
    EXPECT_FALSE(smc::adoptAbortReason(AbortReason{}, &feedback));
}

}  // namespace
