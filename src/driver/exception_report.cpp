#include "driver/exception_report.h"

#include <new>

#include "driver/message_key.h"
#include "runtime/exceptions.h"
#include "support/progress_line.h"

ExceptionReport describeException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const InitialStateUndefinedException&) {
        return {"The initial state is undefined.\n", true};
    } catch (const std::bad_alloc&) {
        // There is no support page to send users to; the options that make a search need less
        // memory are the useful pointer.
        return {"Out of memory. See \n"
                "  the memory-saving options -S, -A and -Z in the help screen (-h)\n"
                "for more information.\n",
                true};
    } catch (const RunEndingError& e) {
        return {formatMessageKey(e.what()) + "\n", false};
    } catch (const std::exception& e) {
        return {"EXCEPTION: " + formatMessageKey(e.what()) + "\n", false};
    } catch (...) {
        return {"UNKNOWN EXCEPTION", false};
    }
}

int reportException(std::exception_ptr error, std::FILE* out, std::FILE* err)
{
    // The report ends the run: it must not be written over a progress line.
    eraseProgressLine();
    const ExceptionReport report = describeException(error);
    std::fputs(report.text.c_str(), report.onStandardOutput ? out : err);
    return 1;
}
