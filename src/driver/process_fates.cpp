#include "driver/process_fates.h"

#include <climits>
#include <cstdio>
#include <new>
#include <vector>

#include "driver/exception_report.h"
#include "driver/loading.h"
#include "driver/mpi_world.h"
#include "support/globals.h"

namespace {

// Tags of the start's error texts, apart from the tags of the checks' own messages.
constexpr int errorsLengthTag = 32011;
constexpr int errorsBytesTag = 32012;

std::vector<int64_t> gatheredOnRankZero(smc::Communicator& world, int64_t value)
{
    std::vector<int64_t> values(static_cast<size_t>(world.size()), 0);
    world.gather(value, values.data(), 0);
    return values;
}

// "Process 3: " or "Processes 1, 2: ".
std::string processesPrefix(const std::vector<int>& ranks)
{
    std::string prefix = ranks.size() == 1 ? "Process " : "Processes ";
    for (size_t k = 0; k < ranks.size(); ++k) {
        prefix += (k == 0 ? "" : ", ") + std::to_string(ranks[k]);
    }
    return prefix + ": ";
}

// Writes the text with the prefix before each of its lines.
void printPrefixed(std::FILE* stream, const std::string& prefix, const std::string& text)
{
    std::fputs(prefixLines(prefix, text).c_str(), stream);
}

// What of a process's inputs differs from rank 0's ("its model and queries differ from process
// 0's"), empty when nothing does. What either of them did not read is not compared.
std::string inputDifference(int64_t options0, int64_t model0, int64_t queries0, int64_t options, int64_t model,
                            int64_t queries)
{
    std::vector<const char*> parts;
    const auto differs = [](int64_t a, int64_t b) { return a != 0 && b != 0 && a != b; };
    if (differs(options0, options)) {
        parts.push_back("options");
    }
    if (differs(model0, model)) {
        parts.push_back("model");
    }
    if (differs(queries0, queries)) {
        parts.push_back("queries");
    }
    if (parts.empty()) {
        return "";
    }
    std::string text = "its ";
    for (size_t k = 0; k < parts.size(); ++k) {
        text += (k == 0 ? "" : k + 1 == parts.size() ? " and " : ", ") + std::string(parts[k]);
    }
    const bool single = parts.size() == 1 && parts[0] == std::string("model");
    return text + (single ? " differs" : " differ") +
           " from process 0's; every process of a run must read the same options, model and queries.\n";
}

// A text that processes met, and the processes that met it, in the order of the first of them.
struct Finding
{
    std::string text;
    std::vector<int> ranks;
};

void addFinding(std::vector<Finding>& findings, const std::string& text, int rank)
{
    for (Finding& f : findings) {
        if (f.text == text) {
            f.ranks.push_back(rank);
            return;
        }
    }
    findings.push_back({text, {rank}});
}

// Rank 0: what the other processes met that it did not, printed once; returns whether every
// process started as it did.
bool reportOtherStarts(smc::Communicator& world, const StartReport& mine, const std::vector<int64_t>& statuses,
                       const std::vector<int64_t>& options, const std::vector<int64_t>& models,
                       const std::vector<int64_t>& queries, const std::vector<int64_t>& lengths)
{
    bool alike = true;
    std::vector<Finding> findings;
    for (int rank = 1; rank < world.size(); ++rank) {
        const size_t r = static_cast<size_t>(rank);
        const std::string errors =
            lengths[r] > 0 ? smc::receiveText(world, rank, errorsLengthTag, errorsBytesTag) : std::string();
        const bool failed = statuses[r] != continueRun;
        if (statuses[r] != mine.status || (failed && errors != mine.errors)) {
            alike = false;
        }
        if (failed && errors != mine.errors && !errors.empty()) {
            addFinding(findings, errors, rank);
        }
        const std::string difference = inputDifference(options[0], models[0], queries[0], options[r], models[r],
                                                       queries[r]);
        if (!difference.empty()) {
            alike = false;
            addFinding(findings, difference, rank);
        } else if (failed && errors.empty() && statuses[r] != mine.status) {
            addFinding(findings, "ended before its first query.\n", rank);
        }
    }
    for (const Finding& f : findings) {
        printPrefixed(stderr, processesPrefix(f.ranks), f.text);
    }
    std::fflush(stderr);
    return alike;
}

} // namespace

int agreeOnStart(smc::Communicator& world, const StartReport& mine)
{
    if (world.size() <= 1) {
        return mine.status;
    }
    const bool failed = mine.status != continueRun;
    const std::vector<int64_t> statuses = gatheredOnRankZero(world, mine.status);
    const std::vector<int64_t> options = gatheredOnRankZero(world, static_cast<int64_t>(mine.options));
    const std::vector<int64_t> models = gatheredOnRankZero(world, static_cast<int64_t>(mine.model));
    const std::vector<int64_t> queries = gatheredOnRankZero(world, static_cast<int64_t>(mine.queries));
    // Only the errors of a start that failed are sent.
    const int64_t length = failed ? static_cast<int64_t>(mine.errors.size()) : 0;
    const std::vector<int64_t> lengths = gatheredOnRankZero(world, length);
    int decision = INT_MIN;
    if (world.rank() == 0) {
        const bool alike = reportOtherStarts(world, mine, statuses, options, models, queries, lengths);
        decision = alike ? mine.status : 1;
    } else if (length > 0) {
        smc::sendText(world, mine.errors, 0, errorsLengthTag, errorsBytesTag);
    }
    // Rank 0 decides for all.
    return world.agreeMax(decision);
}

int endAfterFailure(std::exception_ptr error)
{
    Failure failure;
    try {
        failure = classifyFailure(error);
    } catch (const std::bad_alloc&) {
        // Too little memory is left to copy the failure's message: memory ran out here.
        failure.kind = Failure::Kind::OutOfMemory;
    }
    // Memory runs out on one process alone; when another process ran out, rank 0 learnt of it
    // where every process did.
    const bool alone = failure.alone || (failure.kind == Failure::Kind::OutOfMemory && failure.origin < 0);
    if (talksToUser()) {
        // What earlier queries recorded is not lost with the run.
        printRecordedErrors();
        reportException(error);
    }
    if (processCount <= 1) {
        return 1;
    }
    // The others may be waiting for this process in an exchange it will never join, and it for
    // them in MPI's finalisation. Rank 0 alone would not be heard otherwise.
    meetEveryProcessOrLeave(1, alone, [&error] {
        if (!talksToUser()) {
            printException(error, processRank, stdout, stderr);
        }
    });
    // Every process ends here: they finalise MPI together, and rank 0 has reported.
    return 1;
}
