// The report of a job: the announcement of a query, its verdict, the result text of statistical,
// supremum and infimum queries, the summary of explored and stored states, time and memory, and the
// diagnostic trace.

#include <cstdio>
#include <iostream>

#include "driver/interrupt.h"
#include "driver/job.h"
#include "driver/model_checker.h"
#include "driver/options.h"
#include "language/query_list.h"
#include "smc/simulation_results.h"
#include "support/globals.h"
#include "support/printed_number.h"
#include "support/progress_line.h"

namespace {

const char* const verdicts[] = {
    nullptr,
    nullptr,
    " -- Formula is satisfied.\n",
    " -- Formula is NOT satisfied.\n",
    " -- Formula MAY be satisfied.\n",
    " -- Formula MAY NOT be satisfied.\n",
    " -- Aborted.\n",
};

// Gives the standard output its default number format while it lives (a trace printed before
// may have left another there) and puts the one it found back.
class DefaultNumberFormat
{
public:
    DefaultNumberFormat() : flags(std::cout.flags()), precision(std::cout.precision())
    {
        std::cout.flags(std::ios_base::dec | std::ios_base::skipws);
        std::cout.precision(6);
    }
    ~DefaultNumberFormat()
    {
        std::cout.flags(flags);
        std::cout.precision(precision);
    }
    DefaultNumberFormat(const DefaultNumberFormat&) = delete;
    DefaultNumberFormat& operator=(const DefaultNumberFormat&) = delete;

private:
    std::ios_base::fmtflags flags;
    std::streamsize precision;
};

} // namespace

void Job::printStatus(int32_t value)
{
    if (!talksToUser()) {
        return;
    }
    if (showProgress) {
        // From the first column: a "^C" the terminal echoed after the progress line moved the
        // cursor on. The line counts as gone only once the erase reached the terminal: a second
        // interrupt that ends the process before then still erases it.
        std::fputs("\r\33[2K", stdout);
        std::fflush(stdout);
        progressLineErased();
    }
    if (value == STATUS_VERIFYING) {
        std::fputs("\n", stdout);
        std::fflush(stdout);
        if (queriesFromFile) {
            std::printf("Verifying formula %d at line %d\n", number + 1, line);
        } else {
            std::printf("Verifying formula %d: %s\n", number + 1, ZOLT::getQueryFormula(number).c_str());
        }
        std::fflush(stdout);
        readMemoryInfo(memory);
        readProcessStats(process);
        cpuAtStart = static_cast<float>(process.userMs);
        return;
    }
    if (value < STATUS_VERIFYING || value > STATUS_ABORTED) {
        return;
    }
    interruptibleReport = interrupted == 0;
    std::fputs(verdicts[value], stdout);
    readMemoryInfo(memory);
    readProcessStats(process);
    cpuAtEnd = static_cast<float>(process.userMs);

    if (modelChecker()) {
        // A checker's own report (a model fault, say) may end without a line break; the report
        // always ends its lines.
        const std::string text = modelChecker()->resultText();
        std::fputs(text.c_str(), stdout);
        if (!text.empty() && text.back() != '\n') {
            std::fputc('\n', stdout);
        }
    }
    std::fflush(stdout);
    {
        // The histogram and the trajectories go straight to the standard output, which shares its
        // buffer with the stream: text built in memory first could be cut short without a word
        // when memory runs out (a string stream swallows the failure), and the trajectories of a
        // long simulation need not be held twice.
        const DefaultNumberFormat format;
        histogram.print(std::cout);
        if (!valueSeries.values.empty()) {
            std::printf("Values in [%g,%g] (in steps of %g):", printedNumber(valueSeries.low),
                        printedNumber(valueSeries.high), printedNumber(valueSeries.step));
            for (int64_t i = 0; i < valueSeries.count && static_cast<size_t>(i) < valueSeries.values.size(); ++i) {
                std::printf(" %g", printedNumber(valueSeries.values[static_cast<size_t>(i)]));
            }
            std::fputs("\n", stdout);
        }
        std::fflush(stdout);
        printSimulationValues(simulation, std::cout, [this] { return printingInterrupted(); });
        std::cout.flush();
    }
    if (printingInterrupted()) {
        endInterruptedReport();
        return;
    }
    if (showSummary) {
        for (const StatisticsEntry& entry : *statistics) {
            if (entry.name == "Size") {
                std::printf(" -- States stored : %d %s\n", entry.provider->value(entry.id), entry.unit.c_str());
            }
        }
        std::printf(" -- States explored : %d states\n", explored);
        std::printf(" -- CPU user time used : %g ms\n", static_cast<double>(cpuAtEnd - cpuAtStart));
        std::printf(" -- Virtual memory used : %llu KiB\n", static_cast<unsigned long long>(process.virtualKB));
        std::printf(" -- Resident memory used : %llu KiB\n", static_cast<unsigned long long>(process.residentKB));
    }
    std::fflush(stdout);
    if (trace) {
        printTrace();
        if (printingInterrupted()) {
            endInterruptedReport();
        }
    }
}

bool Job::printingInterrupted() const
{
    return interruptibleReport && interrupted != 0;
}

bool Job::finishInterruptibleReport()
{
    if (printingInterrupted()) {
        return false;
    }
    interruptibleReport = false;
    return true;
}

void Job::endInterruptedReport()
{
    if (status != STATUS_ABORTED) {
        status = STATUS_ABORTED;
        std::fputs(verdicts[STATUS_ABORTED], stdout);
    }
    std::fflush(stdout);
}
