#pragma once

// Writing a file that may replace an earlier one of the same name. The new text goes to a
// temporary file in the same folder, which takes the name by a rename only once it is complete:
// a write that is interrupted or fails removes the temporary file and leaves the earlier file as
// it was. The new file gets the group and permissions of the one it replaces (those a new file
// gets when there is none), and a name that is a link to a regular file replaces the file it
// points at. A link that leads nowhere stays as it is too: the file it names (relative to the
// link's folder) is made as any new file is, beside itself, so that a text given up leaves the
// link as it was and no file where it points.
//
// An earlier file that has other names (hard links), belongs to another user, or has a group a
// new file of this user cannot have, keeps all of them: the whole text is copied into it from the
// temporary file, with no signal taken meanwhile. Until the copy starts the earlier text is whole,
// however the writing ends; room for the new text is taken before the earlier one is touched,
// where the file system allows it, so that a full disk leaves it whole too. Only a copy that fails
// on its way leaves the file cut short. (Writing such a file in place would need room for one copy
// only, but would leave it cut short whenever the writing is interrupted or fails.) Either way a
// replacement needs room for the earlier file and the new text at once.
//
// A name that leads to the process's own standard output or error (/dev/stdout, /dev/fd/2, or any
// name of the same file, pipe or terminal) is that stream: the text is written through it where
// it stands, and nothing here touches the file.
//
// A name that is no regular file (a pipe, a device such as /dev/full, a folder, a link in a loop),
// a regular file that cannot be opened for writing, and a name beside which no file can be made (a
// folder the user cannot write, or that is not there) are written straight, as before: opening the
// name then meets the reason it cannot be written, and reports it. A regular file written so and
// given up is removed (the file a link leads to, never the link); where it cannot be (the folder
// cannot be written), the text cut short stays and discard says why.
//
// A few files may be written at once (a simulation writes its sampling log and the last values of
// its runs side by side): while each is, it is known to removeUnfinishedFilesFromSignal, so that a
// signal that ends the process leaves no temporary file behind and no file cut short that passes
// for a whole one. A file begun while maxWrittenAtOnce others are written is written straight.

#include <string>

struct stat;

// Removes the temporary files of the FileReplacements being written, and the regular files being
// written in place; one of the latter that cannot be removed is named on standard error as
// incomplete. Safe inside a signal handler that ends the process.
void removeUnfinishedFilesFromSignal();

// What removeUnfinishedFilesFromSignal does about one file: removes `path`, and when it cannot,
// writes `incomplete` (unless null) on standard error.
struct UnfinishedFile
{
    const char* path = nullptr;
    const char* incomplete = nullptr;
    size_t incompleteLength = 0;
};

class FileReplacement
{
public:
    // How many files can be written at once with a temporary file each.
    static constexpr int maxWrittenAtOnce = 4;

    // Finds where the text for `name` goes and makes the temporary file, when there is to be one.
    explicit FileReplacement(std::string name);
    // Removes a temporary file that did not take the name; a file written in place stays.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // STDOUT_FILENO or STDERR_FILENO when the name leads to that stream, else -1.
    int standardStream() const { return standard; }
    // Where the text is written: the temporary file, or the name itself.
    const std::string& path() const { return temporary.empty() ? name : temporary; }
    // Whether the text goes to a temporary file, so that open leaves an earlier file as it is;
    // otherwise open empties a regular file of the name itself.
    bool writtenAside() const { return !temporary.empty(); }

    // Opens path() for writing, emptied, as fopen's "w" does: a descriptor, or -1 with errno.
    int open();

    // Gives the written file the name. 0, or the errno of a failed rename or copy; the temporary
    // file is then removed.
    int commit();
    // Whether a failed commit left the earlier file cut short (a copy that failed on its way).
    bool leftCutShort() const { return cutShort; }
    // Gives up the text, which must not pass for a whole file: the temporary file is removed and
    // an earlier file keeps its text. A regular file opened in place is removed; a pipe or a
    // device stays. 0, or the errno of the failed removal of a file cut short, which then stays.
    // Does nothing after commit.
    int discard();

private:
    // Makes the temporary file beside the target, with the group and permissions of `keep` when
    // given.
    void makeTemporary(const struct stat* keep);
    // Copies the temporary file into the target: 0, or the errno of what failed.
    int copyIntoTarget();
    void removeTemporary();
    void forgetUnfinished();

    std::string name;       // the file the user asked for, as named in messages
    std::string target;     // the file the temporary one replaces (where a link leads)
    std::string temporary;  // empty when the text goes straight to the name
    std::string inPlace;    // the regular file opened in place, if there is one
    std::string incompleteLine;
    UnfinishedFile unfinished;
    int note = -1;          // where removeUnfinishedFilesFromSignal finds the file being written
    int standard = -1;      // the standard stream the name leads to
    bool copyBack = false;  // the target takes the text by a copy, not a rename
    bool cutShort = false;
    bool committed = false;
};
