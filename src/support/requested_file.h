#pragma once

// An output file the user asked for (a trace file, an XML trace, the outcome log of a statistical
// query, sampling.log, simulation_tail.log), written through a C stream. The text goes where a
// FileReplacement puts it and takes the file's name only once it is whole; a text given up (an
// interrupt, a query that did not make its runs, an exception passing) leaves an earlier file as
// it was. A write that fails is reported as "Error writing WHAT" with its reason, once, as the
// text is finished, and makes the run end with status 1 (requestedOutputFailed).
//
// A name that leads to the process's standard output or error is written through stdout or
// stderr, after what the program printed there and before what it prints next: never truncated
// nor replaced, never closed, and a text given up stays there as far as it was written.

#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>

#include "support/file_replacement.h"

class RequestedFile
{
public:
    // `what` names the file in the report of a failed write ("the simulation log file out.log",
    // say); the name itself when empty.
    explicit RequestedFile(std::string name, std::string what = {});
    // Gives up a text that was not finished.
    ~RequestedFile();
    RequestedFile(const RequestedFile&) = delete;
    RequestedFile& operator=(const RequestedFile&) = delete;

    const std::string& name() const { return fileName; }

    // Whether the text is written beside the file and takes its name once finished, so that
    // opening leaves an earlier file as it is. Otherwise the text goes straight to the name (a
    // file in a folder where no file can be made beside it, a pipe, a device, a standard stream),
    // and opening empties a regular file there.
    bool writtenAside() const { return replacement.writtenAside(); }

    // Opens the stream the text goes to. Null when the file cannot be made: errno then says why,
    // the caller reports it in its own words, and the run will end with status 1.
    std::FILE* open();
    // The open stream, null before open or once finished.
    std::FILE* stream() const { return file; }

    // Writes the bytes to the open stream; a write that fails is noted with its reason. The count
    // of bytes written.
    size_t write(const void* text, size_t length);

    // Notes a failed write that the stream does not show (made by a library over it, say): its
    // errno, 0 when the reason is not known.
    void writeFailed(int error);

    // Ends the text. A complete text is closed and takes the name: true when it did; when a write
    // failed it is reported and takes no file's place. A text that is not complete is given up
    // without a word. Does nothing more after the first call.
    bool finish(bool complete);
    // Ends a complete text as finish(true) does, but leaves the report of a failure to the caller,
    // who says it in its own words and ends the run with status 1: 0 when the text took the name,
    // else the errno of what failed (EIO where the reason is not known, EBADF where the file was
    // never opened or is finished already).
    int finishUnreported();

private:
    enum class Ending { Taken, GivenUp, Failed };

    // Closes the stream and gives the name to a complete text that was written whole; a text that
    // is not complete is given up. A failure is left to the caller to report.
    Ending end(bool complete);
    // Reports the failed write with its reason, when it is known.
    void report();
    // What follows a failure once it is reported: a note of a file left cut short, and the text
    // given up.
    void afterFailure();
    void giveUp();

    std::string fileName;
    std::string what;
    FileReplacement replacement;
    std::FILE* file = nullptr;
    bool failedBefore = false;  // a standard stream that had failed before the text began
    bool failed = false;
    int error = 0;
    bool finished = false;
};

// A std::ostream over the stream of an open RequestedFile, so that text printed through
// std::ostream can go to it. A write that fails sets the stream's badbit and is noted in the file
// with its reason.
class CFileOutput : public std::ostream
{
public:
    explicit CFileOutput(RequestedFile& file) : std::ostream(nullptr), buffer(file) { rdbuf(&buffer); }

private:
    class Buffer : public std::streambuf
    {
    public:
        explicit Buffer(RequestedFile& file) : file(file) {}

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override;

    private:
        RequestedFile& file;
    };
    Buffer buffer;
};
