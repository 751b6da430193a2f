#include "support/file_replacement.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The files being written that a signal must not leave behind, null where none is: read inside
// signal handlers, so each is held where a signal sees it whole.
std::atomic<const UnfinishedFile*> unfinishedFiles[FileReplacement::maxWrittenAtOnce];
static_assert(std::atomic<const UnfinishedFile*>::is_always_lock_free);

// Where the file is noted, -1 when every place is taken.
int noteUnfinished(const UnfinishedFile* file)
{
    for (int i = 0; i < FileReplacement::maxWrittenAtOnce; ++i) {
        if (unfinishedFiles[i].load() == nullptr) {
            unfinishedFiles[i].store(file);
            return i;
        }
    }
    return -1;
}

// Holds every signal while it lives: none may come between a change of a file and its note.
class SignalsHeld
{
public:
    SignalsHeld()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before;
};

// The hidden name of a temporary file beside `target` without its six random characters: "." and
// the target's name and ".". The name is shortened where the whole would not fit in a file name of
// the folder, or the path would not fit in a path, so that every name that can be written can be
// written beside; a character of several bytes is not cut. Empty when not even an empty stem fits.
std::string temporaryStem(const std::filesystem::path& target)
{
    constexpr size_t added = 8;  // ".", "." and six characters
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
    size_t room = nameMax > 0 ? static_cast<size_t>(nameMax) : NAME_MAX;
    const size_t folderLength = target.string().size() - target.filename().string().size();
    constexpr size_t pathMax = PATH_MAX;
    room = std::min(room, pathMax - 1 > folderLength ? pathMax - 1 - folderLength : 0);
    if (room < added) {
        return {};
    }
    std::string name = target.filename().string();
    if (name.size() > room - added) {
        size_t cut = room - added;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        name.resize(cut);
    }
    return "." + name + ".";
}

// Makes a new empty file beside `target`, named after it and hidden, and returns its name: with
// the group and permissions of `keep` when it is given, else with those a new file gets. A file
// whose text is to be copied into the target (`copyBack`, also set here when the group cannot be
// kept) is the user's alone. Empty when none can be made.
std::string makeTemporaryBeside(const std::string& target, const struct stat* keep, bool& copyBack)
{
    const std::filesystem::path path(target);
    const std::string stem = temporaryStem(path);
    if (stem.empty()) {
        return {};
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static unsigned counter = 0;
    uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<uint64_t>(getpid()) << 32);
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull + ++counter;
        std::string name = stem;
        for (int k = 0; k < 6; ++k) {
            name += letters[(seed >> (16 + 7 * k)) % (sizeof letters - 1)];
        }
        const std::string candidate = (path.parent_path() / name).string();
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, copyBack ? 0600 : 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return {};
        }
        bool ready = true;
        if (keep != nullptr && !copyBack) {
            struct stat made;
            const bool otherGroup = fstat(fd, &made) == 0 && made.st_gid != keep->st_gid;
            if (otherGroup && fchown(fd, static_cast<uid_t>(-1), keep->st_gid) != 0) {
                // A group this user's file cannot have is kept by the earlier file itself.
                copyBack = true;
                ready = fchmod(fd, 0600) == 0;
            } else {
                ready = fchmod(fd, keep->st_mode & 07777) == 0;
            }
        }
        close(fd);
        if (!ready) {
            unlink(candidate.c_str());
            return {};
        }
        return candidate;
    }
    return {};
}

// The file a link that leads nowhere names: its text read, relative to the link's folder, and
// followed through further links, up to the number of links the system follows in one name.
// Empty where a link cannot be read, or the chain ends at something that is there after all.
std::string missingFileOfLink(const std::string& link)
{
    constexpr int linksFollowed = 40;  // as many as Linux follows in one name
    std::filesystem::path at = link;
    for (int links = 0; links < linksFollowed; ++links) {
        std::error_code error;
        const std::filesystem::path leadsTo = std::filesystem::read_symlink(at, error);
        if (error) {
            return {};
        }
        at = leadsTo.is_absolute() ? leadsTo : at.parent_path() / leadsTo;
        struct stat info;
        if (lstat(at.c_str(), &info) != 0) {
            // Its folder may be missing too: no file is made beside it then, and opening the
            // name says why.
            return errno == ENOENT ? at.string() : std::string();
        }
        if (!S_ISLNK(info.st_mode)) {
            return {};
        }
    }
    return {};
}

} // namespace

void removeUnfinishedFilesFromSignal()
{
    const int saved = errno;
    for (std::atomic<const UnfinishedFile*>& note : unfinishedFiles) {
        const UnfinishedFile* file = note.load();
        if (file != nullptr && unlink(file->path) != 0 && errno != ENOENT && file->incomplete != nullptr) {
            // Nothing to do about a failed write: the process is ending.
            [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, file->incomplete, file->incompleteLength);
        }
    }
    errno = saved;
}

FileReplacement::FileReplacement(std::string fileName) : name(std::move(fileName))
{
    struct stat info;
    if (stat(name.c_str(), &info) == 0) {
        for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
            struct stat written;
            if (fstat(stream, &written) == 0 && written.st_dev == info.st_dev && written.st_ino == info.st_ino) {
                standard = stream;
                return;
            }
        }
    }
    if (lstat(name.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            return;
        }
        // A new file.
        target = name;
        makeTemporary(nullptr);
        return;
    }
    if (S_ISLNK(info.st_mode)) {
        // The file a link leads to is replaced, and the link stays.
        char* resolved = realpath(name.c_str(), nullptr);
        if (resolved == nullptr) {
            if (errno == ENOENT) {
                // A link that leads nowhere stays too: the file it names is made as a new file is,
                // so that a text given up leaves neither that file nor a broken link.
                target = missingFileOfLink(name);
                const std::string file = std::filesystem::path(target).filename().string();
                if (!file.empty() && file != "." && file != "..") {
                    makeTemporary(nullptr);
                }
            }
            return;
        }
        target = resolved;
        std::free(resolved);
        if (stat(target.c_str(), &info) != 0) {
            return;
        }
    } else {
        target = name;
    }
    if (!S_ISREG(info.st_mode)) {
        return;
    }
    // A file that could not be written in place is not replaced either: opening the name then
    // reports why.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    close(fd);
    // A file with other names, or of another owner, keeps them: it takes the new text by a copy.
    copyBack = info.st_nlink > 1 || info.st_uid != geteuid();
    makeTemporary(&info);
}

void FileReplacement::makeTemporary(const struct stat* keep)
{
    SignalsHeld held;
    temporary = makeTemporaryBeside(target, keep, copyBack);
    if (!temporary.empty()) {
        unfinished.path = temporary.c_str();
        note = noteUnfinished(&unfinished);
        if (note < 0) {
            // No signal would find it: the text goes straight to the name.
            unlink(temporary.c_str());
            temporary.clear();
        }
    }
}

FileReplacement::~FileReplacement()
{
    removeTemporary();
    forgetUnfinished();
}

int FileReplacement::open()
{
    // A file emptied in place is noted before a signal can end the process.
    SignalsHeld held;
    const int fd = ::open(path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    struct stat info;
    if (fd >= 0 && temporary.empty() && note < 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // Removed as the file it is, not as a link that leads to it.
        inPlace = target.empty() ? name : target;
        incompleteLine = name + " is incomplete: it was cut short and could not be removed\n";
        unfinished = {inPlace.c_str(), incompleteLine.c_str(), incompleteLine.size()};
        note = noteUnfinished(&unfinished);
    }
    return fd;
}

int FileReplacement::commit()
{
    committed = true;
    if (temporary.empty()) {
        forgetUnfinished();
        return 0;
    }
    if (copyBack) {
        const int error = copyIntoTarget();
        removeTemporary();
        return error;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        removeTemporary();
        return error;
    }
    forgetUnfinished();
    temporary.clear();
    return 0;
}

int FileReplacement::copyIntoTarget()
{
    // No signal may leave the target half old, half new.
    SignalsHeld held;
    const int from = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        return errno;
    }
    const int to = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    struct stat info;
    int error = 0;
    if (to < 0 || fstat(from, &info) != 0) {
        error = errno;
    } else if (info.st_size > 0 && fallocate(to, FALLOC_FL_KEEP_SIZE, 0, info.st_size) != 0 && errno != EOPNOTSUPP &&
               errno != ENOSYS) {
        // No room for the new text: the earlier one stays whole.
        error = errno;
    } else {
        cutShort = true;
        off_t copied = 0;
        char buffer[1 << 16];
        while (error == 0) {
            const ssize_t got = read(from, buffer, sizeof buffer);
            if (got <= 0) {
                error = got < 0 ? errno : 0;
                break;
            }
            for (ssize_t done = 0; done < got && error == 0;) {
                const ssize_t put = pwrite(to, buffer + done, static_cast<size_t>(got - done), copied);
                if (put < 0) {
                    error = errno;
                } else {
                    done += put;
                    copied += put;
                }
            }
        }
        if (ftruncate(to, copied) != 0 && error == 0) {
            error = errno;
        }
        cutShort = error != 0;
    }
    if (to >= 0 && close(to) != 0 && error == 0) {
        error = errno;
        cutShort = true;
    }
    close(from);
    return error;
}

int FileReplacement::discard()
{
    if (committed) {
        return 0;
    }
    int error = 0;
    if (!inPlace.empty() && unlink(inPlace.c_str()) != 0 && errno != ENOENT) {
        error = errno;
    }
    removeTemporary();
    forgetUnfinished();
    return error;
}

void FileReplacement::removeTemporary()
{
    if (!temporary.empty()) {
        // Removed before its note goes: a signal in between removes a file that is gone.
        unlink(temporary.c_str());
        forgetUnfinished();
        temporary.clear();
    }
}

void FileReplacement::forgetUnfinished()
{
    if (note >= 0) {
        unfinishedFiles[note].store(nullptr);
        note = -1;
    }
    inPlace.clear();
}
