#include "driver/exception_report.h"

#include "driver/message_key.h"
#include "support/progress_line.h"

namespace {

ExceptionReport describe(const Failure& failure)
{
    switch (failure.kind) {
    case Failure::Kind::InitialStateUndefined: return {"The initial state is undefined.\n", true};
    case Failure::Kind::OutOfMemory:
        // There is no support page to send users to; the options that make a search need less
        // memory are the useful pointer.
        return {"Out of memory. See \n"
                "  the memory-saving options -S, -A and -Z in the help screen (-h)\n"
                "for more information.\n",
                true};
    case Failure::Kind::RunEnding: return {formatMessageKey(failure.message) + "\n", false};
    case Failure::Kind::ModelError:
    case Failure::Kind::Other: return {"EXCEPTION: " + formatMessageKey(failure.message) + "\n", false};
    case Failure::Kind::Unknown: break;
    }
    return {"UNKNOWN EXCEPTION", false};
}

} // namespace

ExceptionReport describeException(std::exception_ptr error)
{
    const Failure failure = classifyFailure(error);
    ExceptionReport report = describe(failure);
    if (failure.origin > 0) {
        report.text = prefixLines("Process " + std::to_string(failure.origin) + ": ", report.text);
    }
    return report;
}

std::string prefixLines(const std::string& prefix, const std::string& text)
{
    std::string prefixed;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        prefixed += prefix;
        prefixed.append(text, at, end - at);
        prefixed += '\n';
        at = end + 1;
    }
    return prefixed;
}

int reportException(std::exception_ptr error, std::FILE* out, std::FILE* err)
{
    // The report ends the run: it must not be written over a progress line.
    eraseProgressLine();
    const ExceptionReport report = describeException(error);
    std::fputs(report.text.c_str(), report.onStandardOutput ? out : err);
    return 1;
}
