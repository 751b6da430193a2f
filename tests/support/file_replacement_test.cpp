#include "support/file_replacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "scratch_folder.h"

namespace fs = std::filesystem;

namespace {

class FileReplacementTest : public ScratchFolderTest
{
protected:
    // Makes a folder in the test's folder whose path is `length` bytes long.
    fs::path deepFolder(size_t length) const
    {
        fs::path deep = dir;
        while (length - deep.string().size() > 256) {
            deep /= std::string(200, 'd');
        }
        deep /= std::string(length - deep.string().size() - 1, 'd');
        EXPECT_TRUE(fs::create_directories(deep));
        EXPECT_EQ(deep.string().size(), length);
        return deep;
    }

    // Every entry of the folder but the ones named.
    std::vector<std::string> othersThan(const std::vector<std::string>& names) const
    {
        std::vector<std::string> others;
        for (const std::string& name : entries()) {
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                others.push_back(name);
            }
        }
        return others;
    }
};

} // namespace

// A regular file, or a name not yet taken, is written beside: the earlier text stays until the new
// one is whole, and a text given up or dropped with the replacement leaves it as it was.
TEST_F(FileReplacementTest, ARegularFileKeepsItsEarlierTextUntilTheNewOneIsCommitted)
{
    enum class End { commit, discard, drop };
    struct Case
    {
        const char* name;
        bool earlierFile;
        End end;
    };
    const Case cases[] = {
        {"new file committed", false, End::commit},
        {"new file discarded", false, End::discard},
        {"earlier file replaced", true, End::commit},
        {"earlier file kept on discard", true, End::discard},
        {"earlier file kept when nothing is committed", true, End::drop},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / "t.xtr";
        fs::remove(file);
        if (c.earlierFile) {
            write(file, "earlier\n");
            fs::permissions(file, fs::perms(0640));
        }
        {
            FileReplacement replacement(file.string());
            ASSERT_NE(replacement.path(), file.string()) << c.name;
            EXPECT_EQ(fs::path(replacement.path()).parent_path(), dir) << c.name;
            write(replacement.path(), "new\n");
            if (c.earlierFile) {
                EXPECT_EQ(read(file), "earlier\n") << c.name;
            } else {
                EXPECT_FALSE(fs::exists(file)) << c.name;
            }
            if (c.end == End::commit) {
                EXPECT_EQ(replacement.commit(), 0) << c.name;
                replacement.discard();  // nothing after commit
            } else if (c.end == End::discard) {
                replacement.discard();
            }
        }
        const bool replaced = c.end == End::commit;
        EXPECT_EQ(fs::exists(file), replaced || c.earlierFile) << c.name;
        if (fs::exists(file)) {
            EXPECT_EQ(read(file), replaced ? "new\n" : "earlier\n") << c.name;
        }
        if (c.earlierFile) {
            EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640)) << c.name;
        }
        EXPECT_EQ(othersThan({"t.xtr"}), std::vector<std::string>()) << c.name;
    }
}

// A name of any length a file may have is written beside: the hidden name is shortened to fit
// the folder's names (a character of several bytes is not cut), and the earlier file keeps its
// text until the new one is committed.
TEST_F(FileReplacementTest, ANameOfAnyLengthIsWrittenBeside)
{
    const std::string twoBytes = "\xC3\xA9";  // one character
    const std::string names[] = {
        std::string(NAME_MAX - 8, 'n'),             // the longest whose hidden name needs no cut
        std::string(NAME_MAX - 7, 'n'),             // one byte too long
        std::string(NAME_MAX, 'n'),                 // the longest a file may have
        std::string(NAME_MAX - 9, 'n') + twoBytes,  // cut inside the character
    };
    for (const std::string& name : names) {
        const fs::path file = dir / name;
        write(file, "earlier\n");
        {
            FileReplacement replacement(file.string());
            const fs::path temporary = replacement.path();
            ASSERT_NE(temporary, file) << name.size();
            EXPECT_EQ(temporary.parent_path(), dir) << name.size();
            const std::string hidden = temporary.filename().string();
            EXPECT_LE(hidden.size(), size_t{NAME_MAX}) << name.size();
            EXPECT_TRUE(hidden.starts_with(".n")) << hidden;
            EXPECT_EQ(hidden.find('\xC3'), std::string::npos) << "a character cut in " << hidden;
            write(temporary, "new\n");
            EXPECT_EQ(read(file), "earlier\n") << name.size();
            EXPECT_EQ(replacement.commit(), 0) << name.size();
        }
        EXPECT_EQ(read(file), "new\n") << name.size();
        EXPECT_EQ(othersThan({name}), std::vector<std::string>()) << name.size();
        fs::remove(file);
    }

    // So long a folder that only a short hidden name fits in a path.
    const fs::path deep = deepFolder(PATH_MAX - 100);
    const std::string last(PATH_MAX - 2 - deep.string().size(), 'n');
    write(deep / last, "earlier\n");
    {
        FileReplacement replacement((deep / last).string());
        ASSERT_NE(replacement.path(), (deep / last).string());
        EXPECT_LT(replacement.path().size(), size_t{PATH_MAX});
        write(replacement.path(), "new\n");
        EXPECT_EQ(read(deep / last), "earlier\n");
        EXPECT_EQ(replacement.commit(), 0);
    }
    EXPECT_EQ(read(deep / last), "new\n");
}

// A link that leads nowhere stays as it is: the file it names, read relative to the link's folder
// and through further links, is made beside itself as a new file is. It shows only once the text
// is committed; a text given up, or left as a signal ends the process, leaves no file there.
TEST_F(FileReplacementTest, ALinkThatLeadsNowhereStaysAndTheFileItNamesIsMadeBeside)
{
    struct Case
    {
        const char* name;
        const char* link;  // in the test's folder
        std::vector<std::pair<std::string, std::string>> links;  // each link and the text it holds
        const char* made;  // the file the text goes to
    };
    fs::create_directory(dir / "sub");
    const Case cases[] = {
        {"beside the link", "t.xtr", {{"t.xtr", "real.xtr"}}, "real.xtr"},
        {"in another folder", "t.xtr", {{"t.xtr", "sub/real.xtr"}}, "sub/real.xtr"},
        {"relative to the link's own folder", "sub/t.xtr", {{"sub/t.xtr", "../real.xtr"}}, "real.xtr"},
        {"absolute", "t.xtr", {{"t.xtr", (dir / "sub" / "real.xtr").string()}}, "sub/real.xtr"},
        {"through a second link that leads nowhere", "t.xtr", {{"t.xtr", "sub/next"}, {"sub/next", "real.xtr"}},
         "sub/real.xtr"},
    };
    enum class End { commit, discard, signal };
    const std::pair<End, const char*> ends[] = {
        {End::commit, "committed"}, {End::discard, "given up"}, {End::signal, "ended by a signal"}};
    for (const Case& c : cases) {
        for (const auto& [end, ending] : ends) {
            const std::string what = std::string(c.name) + ", " + ending;
            for (const auto& [link, text] : c.links) {
                fs::create_symlink(text, dir / link);
            }
            const fs::path made = dir / c.made;
            {
                FileReplacement replacement((dir / c.link).string());
                const fs::path temporary = replacement.path();
                ASSERT_NE(temporary, dir / c.link) << what;
                EXPECT_TRUE(fs::equivalent(temporary.parent_path(), made.parent_path())) << what;
                EXPECT_TRUE(temporary.filename().string().starts_with(".real.xtr.")) << what;
                const int fd = replacement.open();
                ASSERT_GE(fd, 0) << what;
                ASSERT_EQ(::write(fd, "new\n", 4), 4);
                close(fd);
                EXPECT_FALSE(fs::exists(fs::symlink_status(made))) << what;
                if (end == End::commit) {
                    EXPECT_EQ(replacement.commit(), 0) << what;
                } else if (end == End::discard) {
                    EXPECT_EQ(replacement.discard(), 0) << what;
                } else {
                    removeUnfinishedFilesFromSignal();
                }
            }
            for (const auto& [link, text] : c.links) {
                EXPECT_TRUE(fs::is_symlink(dir / link)) << what << ": " << link;
                EXPECT_EQ(fs::read_symlink(dir / link), text) << what << ": " << link;
            }
            EXPECT_EQ(read(dir / c.link), end == End::commit ? "new\n" : "") << what;
            EXPECT_EQ(fs::exists(fs::symlink_status(made)), end == End::commit) << what;
            for (const auto& [link, text] : c.links) {
                fs::remove(dir / link);
            }
            fs::remove(made);
            EXPECT_EQ(othersThan({"sub"}), std::vector<std::string>()) << what;
            EXPECT_TRUE(fs::is_empty(dir / "sub")) << what;
        }
    }
}

// A file with a second name, or of another user, takes the new text into itself once it is whole,
// and keeps its names, owner, group and permissions; one whose group a new file can have is
// replaced by a new file with that group. Until then, or when the text is given up, every name
// shows the earlier text.
TEST_F(FileReplacementTest, AFileKeepsItsOtherNamesAndItsOwner)
{
    struct Case
    {
        const char* name;
        bool secondName;
        uid_t owner;
        gid_t group;
        bool sameFile;  // the earlier file takes the text (else a new file takes its name)
    };
    const uid_t user = geteuid();
    const gid_t group = getegid();
    const Case cases[] = {
        {"a file with a second name", true, user, group, true},
        {"a file of another user", false, 65534, 65534, true},
        {"a file of this user with another group", false, user, 65534, false},
    };
    for (const Case& c : cases) {
        if ((c.owner != user || c.group != group) && user != 0) {
            continue;  // only root gives a file away
        }
        for (const bool committed : {true, false}) {
            const std::string what = std::string(c.name) + (committed ? ", committed" : ", given up");
            const fs::path file = dir / "t.xtr";
            write(file, "earlier\n");
            ASSERT_EQ(chown(file.c_str(), c.owner, c.group), 0);
            ASSERT_EQ(chmod(file.c_str(), 0640), 0);
            if (c.secondName) {
                fs::create_hard_link(file, dir / "second");
            }
            struct stat before;
            ASSERT_EQ(stat(file.c_str(), &before), 0);
            {
                FileReplacement replacement(file.string());
                ASSERT_NE(replacement.path(), file.string()) << what;
                const int fd = replacement.open();
                ASSERT_GE(fd, 0) << what;
                ASSERT_EQ(::write(fd, "new\n", 4), 4);
                close(fd);
                EXPECT_EQ(read(file), "earlier\n") << what;
                if (committed) {
                    EXPECT_EQ(replacement.commit(), 0) << what;
                    EXPECT_FALSE(replacement.leftCutShort()) << what;
                } else {
                    EXPECT_EQ(replacement.discard(), 0) << what;
                }
            }
            struct stat after;
            ASSERT_EQ(stat(file.c_str(), &after), 0);
            EXPECT_EQ(read(file), committed ? "new\n" : "earlier\n") << what;
            EXPECT_EQ(after.st_ino == before.st_ino, c.sameFile || !committed) << what;
            EXPECT_EQ(after.st_nlink, before.st_nlink) << what;
            EXPECT_EQ(after.st_uid, c.owner) << what;
            EXPECT_EQ(after.st_gid, c.group) << what;
            EXPECT_EQ(after.st_mode & 07777, 0640u) << what;
            if (c.secondName) {
                EXPECT_EQ(read(dir / "second"), read(file)) << what;
                fs::remove(dir / "second");
            }
            EXPECT_EQ(othersThan({"t.xtr"}), std::vector<std::string>()) << what;
        }
    }
}

// Where the name is no regular file, or no file can be made beside it, the text goes straight to
// it: given up, or left as a signal ends the process, a regular file cut short is removed; a pipe
// stays.
TEST_F(FileReplacementTest, ANameThatCannotBeReplacedIsWrittenStraight)
{
    // A path so long that not even the shortest hidden name fits beside it.
    const fs::path file = deepFolder(PATH_MAX - 6) / "t";
    enum class End { commit, discard, signal };
    // Writes "new" through the replacement of `path` and ends it as `end` says.
    const auto writeAndEnd = [](const fs::path& path, End end, const fs::path& emptied) {
        FileReplacement replacement(path.string());
        ASSERT_EQ(replacement.path(), path.string());
        const int fd = replacement.open();
        ASSERT_GE(fd, 0);
        if (!emptied.empty()) {
            EXPECT_EQ(read(emptied), "") << "emptied as it is opened";
        }
        ASSERT_EQ(::write(fd, "new\n", 4), 4);
        close(fd);
        if (end == End::commit) {
            EXPECT_EQ(replacement.commit(), 0);
        } else if (end == End::discard) {
            EXPECT_EQ(replacement.discard(), 0);
        }
        removeUnfinishedFilesFromSignal();
    };
    for (const End end : {End::commit, End::discard, End::signal}) {
        write(file, "earlier\n");
        writeAndEnd(file, end, file);
        EXPECT_EQ(read(file), end == End::commit ? "new\n" : "") << static_cast<int>(end);
        EXPECT_EQ(fs::exists(file), end == End::commit) << static_cast<int>(end);
    }

    // A link that leads nowhere, to a file that has to be written straight: the file is made through
    // the link, and given up it is removed, never the link.
    const fs::path link = dir / "link";
    fs::create_symlink(file, link);
    for (const End end : {End::commit, End::discard, End::signal}) {
        fs::remove(file);
        writeAndEnd(link, end, fs::path());
        EXPECT_TRUE(fs::is_symlink(link)) << static_cast<int>(end);
        EXPECT_EQ(fs::exists(file), end == End::commit) << static_cast<int>(end);
        EXPECT_EQ(read(link), end == End::commit ? "new\n" : "") << static_cast<int>(end);
    }

    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    {
        FileReplacement replacement((dir / "pipe").string());
        EXPECT_EQ(replacement.path(), (dir / "pipe").string());
        replacement.discard();
    }
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));

    // A missing folder: opening the name tells why.
    FileReplacement absent((dir / "absent" / "t.xtr").string());
    EXPECT_EQ(absent.path(), (dir / "absent" / "t.xtr").string());
    EXPECT_EQ(absent.commit(), 0);
    // The same through a link that leads into that missing folder: the link stays.
    fs::create_symlink("absent/t.xtr", dir / "into-absent");
    {
        FileReplacement linked((dir / "into-absent").string());
        EXPECT_EQ(linked.path(), (dir / "into-absent").string());
        errno = 0;
        EXPECT_LT(linked.open(), 0);
        EXPECT_EQ(errno, ENOENT);
        EXPECT_EQ(linked.discard(), 0);
    }
    EXPECT_TRUE(fs::is_symlink(dir / "into-absent"));
    EXPECT_EQ(othersThan({"pipe", "link", "into-absent", std::string(200, 'd')}), std::vector<std::string>());
}

// A signal that ends the process takes the temporary file with it, and only while it is one.
TEST_F(FileReplacementTest, TheTemporaryFileIsRemovedFromASignalHandlerUntilCommitted)
{
    const fs::path file = dir / "t.xtr";
    {
        FileReplacement replacement(file.string());
        const std::string temporary = replacement.path();
        EXPECT_TRUE(fs::exists(temporary));
        removeUnfinishedFilesFromSignal();
        EXPECT_FALSE(fs::exists(temporary));
    }
    {
        FileReplacement replacement(file.string());
        write(replacement.path(), "new\n");
        EXPECT_EQ(replacement.commit(), 0);
        removeUnfinishedFilesFromSignal();
        EXPECT_EQ(read(file), "new\n");
    }
    EXPECT_EQ(othersThan({"t.xtr"}), std::vector<std::string>());
}

// Files written side by side each have a temporary file, all of which a signal takes; one begun
// while every place is taken goes straight to its name, and a place given back serves again.
TEST_F(FileReplacementTest, FilesWrittenAtOnceAreAllRemovedFromASignalHandler)
{
    constexpr int count = FileReplacement::maxWrittenAtOnce;
    std::vector<std::unique_ptr<FileReplacement>> replacements;
    std::vector<std::string> temporaries;
    for (int i = 0; i < count; ++i) {
        const fs::path file = dir / ("f" + std::to_string(i));
        replacements.push_back(std::make_unique<FileReplacement>(file.string()));
        ASSERT_NE(replacements.back()->path(), file.string()) << i;
        temporaries.push_back(replacements.back()->path());
    }
    {
        FileReplacement straight((dir / "beyond").string());
        EXPECT_EQ(straight.path(), (dir / "beyond").string());
    }
    // The first gives its place back as it takes its name; the next file takes that place.
    write(temporaries[0], "new\n");
    EXPECT_EQ(replacements[0]->commit(), 0);
    replacements.push_back(std::make_unique<FileReplacement>((dir / "next").string()));
    ASSERT_NE(replacements.back()->path(), (dir / "next").string());
    temporaries[0] = replacements.back()->path();
    for (const std::string& temporary : temporaries) {
        EXPECT_TRUE(fs::exists(temporary)) << temporary;
    }
    removeUnfinishedFilesFromSignal();
    for (const std::string& temporary : temporaries) {
        EXPECT_FALSE(fs::exists(temporary)) << temporary;
    }
    replacements.clear();
    EXPECT_EQ(read(dir / "f0"), "new\n");
    EXPECT_EQ(othersThan({"f0"}), std::vector<std::string>());
    // Every place is free again.
    for (int i = 0; i < count; ++i) {
        replacements.push_back(std::make_unique<FileReplacement>((dir / "again").string()));
        EXPECT_NE(replacements.back()->path(), (dir / "again").string()) << i;
    }
}
