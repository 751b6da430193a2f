#include "support/globals.h"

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

std::string takeKeptUserErrors()
{
    KeptErrors& kept = keptErrors();
    kept.keeping = false;
    std::string text;
    text.swap(kept.text);
    return text;
}
