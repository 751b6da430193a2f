#pragma once

// Writing a file that may replace an earlier one of the same name. The new text goes to a
// temporary file in the same folder, which takes the name by a rename only once it is complete:
// a write that is interrupted or fails removes the temporary file and leaves the earlier file as
// it was. The new file gets the permissions of the one it replaces (those a new file gets when
// there is none), and a name that is a link to a regular file replaces the file it points at.
//
// A name that leads to the process's own standard output or error (/dev/stdout, /dev/fd/2, or any
// name of the same file, pipe or terminal) is that stream: the text is written through it where
// it stands, and nothing here touches the file.
//
// A name that is no regular file (a pipe, a device such as /dev/full, a folder, a link that leads
// nowhere), a regular file that cannot be opened for writing, and a name beside which no file can
// be made are written straight, as before: opening the name then meets the reason it cannot be
// written, and reports it.
//
// A few files may be written at once (a simulation writes its sampling log and the last values of
// its runs side by side): while each is, its temporary file is known to
// removeTemporaryFileFromSignal, so that a signal that ends the process leaves none behind. A file
// begun while maxWrittenAtOnce others are written is written straight.

#include <string>

struct stat;

// Removes the temporary files of the FileReplacements being written, if there are any. Safe inside
// a signal handler that ends the process.
void removeTemporaryFileFromSignal();

class FileReplacement
{
public:
    // How many files can be written at once with a temporary file each.
    static constexpr int maxWrittenAtOnce = 4;

    // Finds where the text for `name` goes and makes the temporary file, when there is to be one.
    explicit FileReplacement(std::string name);
    // Removes a temporary file that did not take the name.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // STDOUT_FILENO or STDERR_FILENO when the name leads to that stream, else -1.
    int standardStream() const { return standard; }
    // Where the text is written: the temporary file, or the name itself.
    const std::string& path() const { return temporary.empty() ? name : temporary; }

    // Gives the written file the name. 0, or the errno of a failed rename; the temporary file is
    // then removed.
    int commit();
    // Gives up the text, which must not pass for a whole file: the temporary file is removed and
    // an earlier file keeps its text. A regular file written in place is removed; a pipe or a
    // device stays. Does nothing after commit.
    void discard();

private:
    // Makes the temporary file beside the target, with the permissions of `keep` when given.
    void makeTemporary(const struct stat* keep);
    void removeTemporary();

    std::string name;       // the file the user asked for, as named in messages
    std::string target;     // the file the temporary one replaces (where a link leads)
    std::string temporary;  // empty when the text goes straight to the name
    int note = -1;          // where removeTemporaryFileFromSignal finds the temporary file
    int standard = -1;      // the standard stream the name leads to
    bool committed = false;
};
