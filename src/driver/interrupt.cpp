#include "driver/interrupt.h"

#include <unistd.h>

#include "support/file_replacement.h"
#include "support/progress_line.h"

volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t loadingRun = 0;
void (*stopRunningCheck)() = nullptr;

namespace {

// Whether standard error is a terminal, found when the handlers are installed (a handler may
// only make calls that are safe inside it).
bool errorsOnTerminal = false;

void writeError(const char* text, size_t length)
{
    // Nothing to do about a failed write: the process is ending.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, length);
}

} // namespace

void onInterrupt(int)
{
    if (loadingRun != 0) {
        // On a terminal the line starts at its first column, over the echoed "^C".
        static const char message[] = "\rInterrupted while loading the model and its queries.\n";
        if (errorsOnTerminal) {
            writeError(message, sizeof message - 1);
        } else {
            writeError(message + 1, sizeof message - 2);
        }
        _exit(1);
    }
    if (interrupted != 0) {
        eraseProgressLineFromSignal();
        removeUnfinishedFilesFromSignal();
        _exit(1);
    }
    interrupted = 1;
    if (stopRunningCheck != nullptr) {
        stopRunningCheck();
    }
}

void onTermination(int signal)
{
    eraseProgressLineFromSignal();
    removeUnfinishedFilesFromSignal();
    // The default action, once this handler returns: the parent sees the process ended by the
    // signal, as it would have without the handler.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

void installInterruptHandler()
{
    errorsOnTerminal = isatty(STDERR_FILENO) != 0;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = onTermination;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}
