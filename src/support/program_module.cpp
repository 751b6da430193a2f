#include "support/program_module.h"

#include <climits>
#include <dlfcn.h>
#include <new>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

std::string programDirectory()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) {
        return {};
    }
    std::string directory(path, static_cast<size_t>(length));
    const size_t slash = directory.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    directory.resize(slash + 1);
    return directory;
}

namespace {

// Whether a failure of the dynamic loader came from memory that ran out. Its text does not say so
// for sure: the loader keeps no error number when it cannot map a library's segments, which may
// also be refused for other reasons (a folder mounted without execution). A failure of a kind
// that lack of memory causes counts when memory is short now, as a mapping of a moderate size
// tells; larger libraries than that are seldom loaded.
bool loadFailedForMemory(const std::string& reason)
{
    static const char* const kinds[] = {"failed to map segment", "cannot map zero-fill pages",
                                        "Cannot allocate memory", "cannot allocate", "out of memory"};
    bool possible = false;
    for (const char* kind : kinds) {
        possible = possible || reason.find(kind) != std::string::npos;
    }
    if (!possible) {
        return false;
    }
    constexpr size_t probe = size_t{64} << 20;
    void* room = mmap(nullptr, probe, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED) {
        return true;
    }
    munmap(room, probe);
    return false;
}

}  // namespace

const ModuleTableHeader* loadProgramModule(const char* fileName, const char* entry, const ModuleTableHeader& expected,
                                           const char* purpose, bool global)
{
    const std::string path = programDirectory() + fileName;
    auto fail = [&](const std::string& reason) -> const ModuleTableHeader* {
        throw std::runtime_error("Cannot load the module " + path + " for " + purpose + ": " + reason);
    };
    if (path.front() != '/') {
        return fail("the folder of the program is unknown");
    }
    // Resolving every symbol now turns a module that does not fit the libraries found at run
    // time into this error, instead of a crash at some later call.
    void* module = dlopen(path.c_str(), RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
    if (module == nullptr) {
        const char* text = dlerror();
        std::string reason = text != nullptr ? text : "unknown reason";
        if (loadFailedForMemory(reason)) {
            throw std::bad_alloc();
        }
        // The loader's text begins with the path, which the message already names.
        if (reason.starts_with(path + ": ")) {
            reason.erase(0, path.size() + 2);
        }
        return fail(reason);
    }
    using Entry = const ModuleTableHeader* (*)();
    auto function = reinterpret_cast<Entry>(dlsym(module, entry));
    if (function == nullptr) {
        return fail(std::string("it has no function ") + entry);
    }
    const ModuleTableHeader* table = function();
    if (table == nullptr || table->size != expected.size || table->version != expected.version) {
        return fail("it belongs to another build of the program");
    }
    return table;
}
