#include "support/requested_file.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "support/globals.h"

RequestedFile::RequestedFile(std::string name, std::string named)
    : fileName(std::move(name)), what(named.empty() ? fileName : std::move(named)), replacement(fileName)
{
}

RequestedFile::~RequestedFile()
{
    finish(false);
}

std::FILE* RequestedFile::open()
{
    if (const int standard = replacement.standardStream(); standard >= 0) {
        file = standard == STDOUT_FILENO ? stdout : stderr;
        failedBefore = std::ferror(file) != 0;
        return file;
    }
    const int fd = replacement.open();
    file = fd < 0 ? nullptr : fdopen(fd, "w");
    if (file == nullptr) {
        const int reason = errno;
        if (fd >= 0) {
            close(fd);
        }
        requestedOutputFailed = true;
        errno = reason;
    }
    return file;
}

void RequestedFile::writeFailed(int reason)
{
    if (!failed || error == 0) {
        error = reason;
    }
    failed = true;
}

size_t RequestedFile::write(const void* text, size_t length)
{
    const size_t written = std::fwrite(text, 1, length, file);
    if (written != length) {
        // The reason is taken as the write fails, before anything else can change errno.
        writeFailed(errno);
    }
    return written;
}

bool RequestedFile::finish(bool complete)
{
    switch (end(complete)) {
    case Ending::Taken:
        return true;
    case Ending::GivenUp:
        return false;
    case Ending::Failed:
        break;
    }
    report();
    afterFailure();
    return false;
}

int RequestedFile::finishUnreported()
{
    switch (end(true)) {
    case Ending::Taken:
        return 0;
    case Ending::GivenUp:
        return EBADF;
    case Ending::Failed:
        break;
    }
    const int reason = error != 0 ? error : EIO;
    afterFailure();
    return reason;
}

RequestedFile::Ending RequestedFile::end(bool complete)
{
    if (finished || file == nullptr) {
        finished = true;
        return Ending::GivenUp;
    }
    finished = true;
    failed = failed || (std::ferror(file) != 0 && !failedBefore);
    // A write that failed left its text in the buffer: the close tries it again and says why it
    // fails. A standard stream is not closed, only flushed, so that what it holds goes out before
    // the program prints more.
    errno = 0;
    const bool closed = (replacement.standardStream() >= 0 ? std::fflush(file) : std::fclose(file)) == 0;
    file = nullptr;
    if (error == 0) {
        error = errno;
    }
    if (!complete) {
        giveUp();
        return Ending::GivenUp;
    }
    if (closed && !failed) {
        error = replacement.commit();
        if (error == 0) {
            return Ending::Taken;
        }
    }
    return Ending::Failed;
}

void RequestedFile::afterFailure()
{
    if (replacement.leftCutShort()) {
        std::fprintf(stderr, "%s is incomplete: it was cut short\n", fileName.c_str());
    }
    // Nothing left to give up after a commit that failed.
    giveUp();
}

void RequestedFile::report()
{
    // Allocates nothing: an exception for want of memory may be passing.
    std::fprintf(stderr, "Error writing %s%s%s\n", what.c_str(), error != 0 ? ": " : "",
                 error != 0 ? std::strerror(error) : "");
    requestedOutputFailed = true;
}

void RequestedFile::giveUp()
{
    if (const int reason = replacement.discard(); reason != 0) {
        // Written in place, cut short, and it stays: it must not pass for a whole file.
        std::fprintf(stderr, "%s is incomplete: it was cut short and could not be removed: %s\n", fileName.c_str(),
                     std::strerror(reason));
        requestedOutputFailed = true;
    }
}

CFileOutput::Buffer::int_type CFileOutput::Buffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const char text = traits_type::to_char_type(c);
    return xsputn(&text, 1) == 1 ? c : traits_type::eof();
}

std::streamsize CFileOutput::Buffer::xsputn(const char* text, std::streamsize count)
{
    return static_cast<std::streamsize>(file.write(text, static_cast<size_t>(count)));
}

int CFileOutput::Buffer::sync()
{
    if (std::fflush(file.stream()) != 0) {
        file.writeFailed(errno);
        return -1;
    }
    return 0;
}
