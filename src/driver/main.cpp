// The command-line program: reads the options and the file names, starts MPI when a launcher
// started it, loads the model and prints the settings of the verification.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <list>
#include <unistd.h>

#include "driver/command_line.h"
#include "driver/exception_report.h"
#include "driver/interrupt.h"
#include "driver/job.h"
#include "driver/job_runner.h"
#include "driver/loading.h"
#include "driver/model_checker.h"
#include "driver/mpi_world.h"
#include "driver/options.h"
#include "driver/process_fates.h"
#include "driver/statistical_setup.h"
#include "frontend/xml_library.h"
#include "smc/communicator.h"
#include "support/globals.h"

// Sanitized builds only: the MPI libraries keep allocations to the end of the process and some of
// their stacks are only complete with the slow unwinder. Under a launcher MPI also runs an event
// thread (libevent, PMIx) whose plugins are unloaded before the leak check, so their allocations
// are known only by that thread's loop. Ignored without the sanitizers.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libmpi.so\nleak:libopen-pal.so\nleak:libopen-rte.so\n"
           "leak:libevent_core\nleak:libevent_pthreads\nleak:libpmix\n";
}

extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

namespace {

// Reads the options and the arguments, opens the model and the source of its queries: continueRun,
// or the status with which the process is to end, its message written.
int start(int argc, char** argv)
{
    int status = readOptions(argc, argv);
    if (status != continueRun) {
        return status;
    }
    status = readArguments(argc, argv, optind);
    if (status != continueRun) {
        return status;
    }
    // A run that is to write XML finds out now, not after its search, when it cannot.
    if (xmlTraceWanted || !verifierOptions.saveFileName.empty()) {
        ZOLT::xmlLibrary();
    }

    seedRandomGenerators();
    if (talksToUser()) {
        std::atexit(closeQueryFile);
        installInterruptHandler();
    }

    // Until the first query starts, an interrupt ends the run at once (see onInterrupt).
    loadingRun = 1;
    return loadModel();
}

// How the start went on this process, with the digests of what it read when other processes are
// to compare them.
StartReport startReport(int status, char** argv)
{
    StartReport report;
    report.status = status;
    if (processCount > 1) {
        // The option words; getopt has put them before the arguments.
        uint64_t options = digestOfText("", 0, 0);
        for (int k = 1; k < optind; ++k) {
            options = digestOfText(argv[k], std::strlen(argv[k]) + 1, options);
        }
        report.options = options;
        report.model = modelFileName.empty() ? 0 : digestOfFile(modelFileName);
        if (queryFile != nullptr) {
            report.queries = digestOfFile(queryFileName);
        } else if (queryText != nullptr) {
            report.queries = digestOfText(queryText, std::strlen(queryText), 0);
        }
    }
    report.errors = takeKeptUserErrors();
    return report;
}

int run(int argc, char** argv)
{
    int status = continueRun;
    try {
        status = start(argc, argv);
    } catch (...) {
        // Kept for the comparison of the starts, as every other error of the start is.
        status = reportException(std::current_exception(), talksToUser() ? stdout : userErrors(), userErrors());
    }
    // Every process gets here, whatever its start met: from here on they all read the same
    // options, model and queries, and so meet the same errors in them.
    status = agreeOnStart(smc::worldCommunicator(), startReport(status, argv));
    if (status != continueRun) {
        return status;
    }

    if (talksToUser() && !traceOutputSettings.quiet) {
        printOptionSummary(stdout);
    }

    // Under MIRVEK_COMPILE_ONLY (with MIRVEK_DEBUG_VM, which keeps the compiler from ending the
    // run) there is no query source: nothing to verify.
    bool everyQueryAnswered = true;
    if (queryFile != nullptr || queryText != nullptr) {
        base::RefPtr<PropertyBuilder> builder = modelChecker()->newPropertyBuilder();
        if (queryFile != nullptr) {
            markQueryTextStart();
            builder->parseFile(queryFile);
            markQueryTextEnd();
        } else {
            builder->parseStored(parsedModel->getQueryList());
        }
        // Query errors are printed against the query file, or the model that stores the queries;
        // any error ends the run.
        if (reportDiagnostics(queryFile != nullptr ? queryFileName : modelFileName, *parsedModel) != continueRun) {
            return 1;
        }

        std::list<base::RefPtr<Job>> jobs;
        for (const PropertyRecord& record : builder->getProperties()) {
            jobs.push_back(base::RefPtr<Job>(new Job(record)));
        }
        loadingRun = 0;
        runJobs(*modelChecker(), jobs);
        everyQueryAnswered = everyJobAnswered(jobs);
        // The checker may point at the last job; it goes first.
        modelChecker()->currentJob = nullptr;
        jobs.clear();
    }
    loadingRun = 0;

    // The processes of a run end with one status: a query aborted, an output missing or an error
    // recorded on one of them fails the run on all, so that the launcher reports the failure
    // whichever process met it.
    const int failed = !everyQueryAnswered || requestedOutputFailed || parsedModel->errorsPresent() ? 1 : 0;
    const bool runFailed = smc::worldCommunicator().agreeMax(failed) != 0;

    // Whatever the queries added to the model's diagnostics; errors end the run with status 1,
    // once the model asked for is saved.
    const bool diagnosticsPassed = reportDiagnostics(modelFileName, *parsedModel) == continueRun;

    // A scenario property adds an observer to the model; -x keeps the model so modified, also
    // where another query of the run failed. Every process modified its model alike; rank 0
    // alone writes the file, so that no two processes write it at once. A chart whose
    // translation failed may have left part of an observer: that model is not written, and the
    // user is told so.
    if (talksToUser() && !verifierOptions.saveFileName.empty() && parsedModel->isModified()) {
        if (modelChecker() && modelChecker()->scenarioTranslationFailed) {
            std::fprintf(userErrors(), "-x: the model was not saved to %s: the translation of a scenario chart failed.\n",
                         verifierOptions.saveFileName.c_str());
        } else {
            onThisProcessAlone(
                [] { saveModifiedModel(verifierOptions.saveFileName, !parsedModel->observerName.empty()); });
        }
    }
    if (!diagnosticsPassed) {
        return 1;
    }
    deleteParsedModel();
    // Status 0 only when every query got its verdict and every file asked for was written.
    return runFailed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    int status = 1;
    // A file size limit (ulimit -f) makes a write fail (EFBIG) rather than end the process: every
    // output file meets it as it meets a full disk, so the run names the file and fails, and an
    // earlier file keeps its text with no temporary file left beside it.
    std::signal(SIGXFSZ, SIG_IGN);
    // The stream of the errors is made while memory is still to be had.
    userErrors();
    try {
        // MPI only under a launcher; a plain start is a world of one process.
        startProcessWorld(&argc, &argv);
        installStatisticalCheckers();
        verifierOptions.setStatisticalDefaults();

        status = run(argc, argv);
        // What the run printed (the verdicts, results and traces, but also the version or the
        // help text) is output the user asked for: a full disk under a redirection fails the run.
        if (!standardStreamsWritten()) {
            status = 1;
        }
    } catch (...) {
        status = endAfterFailure(std::current_exception());
    }
    // Every process of the world is here: MPI ends before the at-exit actions and the
    // destructors of static objects, which must not run under it.
    finishProcessWorld();
    return status;
}
