#include "support/globals.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>

#include <sys/types.h>

int32_t processRank = 0;
int32_t processCount = 1;
int32_t tauClockNumber = -1;
bool requestedOutputFailed = false;

namespace {

struct KeptErrors
{
    bool keeping = true;
    // Memory ran out while a text was kept: what was kept is incomplete and has been dropped.
    bool lost = false;
    std::string text;
};

KeptErrors& keptErrors()
{
    static KeptErrors kept;
    return kept;
}

// Writes text that is no output the user asked for: a stream that cannot take it keeps no mark
// of that failure, but keeps one of an earlier failure.
void writeUncounted(std::FILE* stream, const char* data, size_t size)
{
    std::fflush(stream);
    const bool failedBefore = std::ferror(stream) != 0;
    std::fwrite(data, 1, size, stream);
    std::fflush(stream);
    if (!failedBefore) {
        std::clearerr(stream);
    }
}

// Called by the C stream: it must not throw. Errors and warnings are not counted as output: an
// error fails the run by itself.
ssize_t writeUserErrors(void*, const char* data, size_t size)
{
    if (talksToUser()) {
        writeUncounted(stderr, data, size);
    }
    KeptErrors& kept = keptErrors();
    if (kept.keeping) {
        try {
            kept.text.append(data, size);
        } catch (const std::bad_alloc&) {
            kept.keeping = false;
            kept.lost = true;
            std::string().swap(kept.text);
        }
    }
    return static_cast<ssize_t>(size);
}

std::FILE* openUserErrors()
{
    cookie_io_functions_t functions{};
    functions.write = writeUserErrors;
    std::FILE* opened = fopencookie(nullptr, "w", functions);
    if (opened != nullptr) {
        std::setvbuf(opened, nullptr, _IONBF, 0);
    }
    return opened;
}

} // namespace

std::FILE* userErrors()
{
    static std::FILE* stream = nullptr;
    if (stream == nullptr) {
        stream = openUserErrors();
    }
    // With no memory left to make the stream, the text goes straight to standard error, unkept.
    return stream != nullptr ? stream : stderr;
}

void printNote(std::FILE* stream, const std::string& text)
{
    writeUncounted(stream, text.data(), text.size());
}

bool standardStreamsWritten()
{
    // The standard streams write through the C streams' buffers, but keep their own record of a
    // write that failed.
    std::cout.flush();
    std::cerr.flush();
    const bool out = std::fflush(stdout) == 0 && std::ferror(stdout) == 0 && !std::cout.fail();
    const bool err = std::fflush(stderr) == 0 && std::ferror(stderr) == 0 && !std::cerr.fail();
    if (!out) {
        std::fputs("Error writing the standard output.\n", stderr);
    }
    return out && err;
}

std::string takeKeptUserErrors()
{
    KeptErrors& kept = keptErrors();
    kept.keeping = false;
    if (kept.lost) {
        // The start's errors cannot be told in full: the run ends for lack of memory.
        kept.lost = false;
        throw std::bad_alloc();
    }
    std::string text;
    text.swap(kept.text);
    return text;
}
