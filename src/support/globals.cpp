#include "support/globals.h"

#include <iostream>

#include <sys/types.h>

int32_t processRank = 0;
int32_t processCount = 1;
int32_t tauClockNumber = -1;
bool requestedOutputFailed = false;

namespace {

struct KeptErrors
{
    bool keeping = true;
    std::string text;
};

KeptErrors& keptErrors()
{
    static KeptErrors kept;
    return kept;
}

ssize_t writeUserErrors(void*, const char* data, size_t size)
{
    KeptErrors& kept = keptErrors();
    if (kept.keeping) {
        kept.text.append(data, size);
    }
    if (talksToUser()) {
        std::fwrite(data, 1, size, stderr);
    }
    return static_cast<ssize_t>(size);
}

} // namespace

std::FILE* userErrors()
{
    static std::FILE* const stream = [] {
        cookie_io_functions_t functions{};
        functions.write = writeUserErrors;
        std::FILE* opened = fopencookie(nullptr, "w", functions);
        std::setvbuf(opened, nullptr, _IONBF, 0);
        return opened;
    }();
    return stream;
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
    std::string text;
    text.swap(kept.text);
    return text;
}
