/*
 * Turns an exception into a message and writes it on the right stream. describeException
 * classifies the exception, lets describe choose text and stream by kind, and marks a failure that
 * came from another process. printException adds the rank of the calling process and writes the
 * result, falling back on constant lines when memory runs out; reportException wraps it for the
 * end of a run.
 */
#include "driver/exception_report.h"

#include <new>

#include "driver/message_key.h"
#include "support/progress_line.h"

namespace {

// There is no support page to send users to; the options that make a search need less memory are
// the useful pointer.
constexpr const char* outOfMemoryLines[] = {
    "Out of memory. See ",
    "  the memory-saving options -S, -A and -Z in the help screen (-h)",
    "for more information.",
};

// The second value of each report is onStandardOutput. Unknown breaks out to the return after the
// switch, so every path yields a report.
ExceptionReport describe(const Failure& failure)
{
    switch (failure.kind) {
    case Failure::Kind::InitialStateUndefined: return {"The initial state is undefined.\n", true};
    case Failure::Kind::OutOfMemory: {
        ExceptionReport report{"", true};
        for (const char* line : outOfMemoryLines) {
            report.text += line;
            report.text += '\n';
        }
        return report;
    }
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

// "a\nb" with the prefix "P: " becomes "P: a\nP: b\n". Empty lines get the prefix too, but an
// empty text stays empty.
std::string prefixLines(const std::string& prefix, const std::string& text)
{
    std::string prefixed;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            // The last line has no newline, so it runs to the end of the text; at then passes the
            // size and the loop stops.
            end = text.size();
        }
        prefixed += prefix;
        prefixed.append(text, at, end - at);
        prefixed += '\n';
        at = end + 1;
    }
    return prefixed;
}

void printOutOfMemory(std::FILE* stream, int rank)
{
    for (const char* line : outOfMemoryLines) {
        if (rank > 0) {
            std::fprintf(stream, "Process %d: ", rank);
        }
        std::fputs(line, stream);
        std::fputc('\n', stream);
    }
}

void printException(std::exception_ptr error, int rank, std::FILE* out, std::FILE* err)
{
    try {
        const ExceptionReport report = describeException(error);
        // The whole text is built before anything is written, so running out of memory here cannot
        // leave half a report in front of the out-of-memory lines.
        const std::string text = rank > 0 ? prefixLines("Process " + std::to_string(rank) + ": ", report.text)
                                          : report.text;
        std::fputs(text.c_str(), report.onStandardOutput ? out : err);
    } catch (const std::bad_alloc&) {
        // No memory is left to say what failed: that is what is said.
        printOutOfMemory(out, rank);
    }
}

int reportException(std::exception_ptr error, std::FILE* out, std::FILE* err)
{
    // The report ends the run: it must not be written over a progress line.
    eraseProgressLine();
    // A rank of -1 is not positive, so no process prefix is added.
    printException(error, -1, out, err);
    return 1;
}
