#include "support/requested_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "support/globals.h"

namespace fs = std::filesystem;

namespace {

class RequestedFileTest : public ScratchFolderTest
{
protected:
    void SetUp() override
    {
        ScratchFolderTest::SetUp();
        requestedOutputFailed = false;
    }
    void TearDown() override
    {
        ScratchFolderTest::TearDown();
        requestedOutputFailed = false;
    }
};

} // namespace

// A complete text takes the name; one given up, or dropped unfinished, leaves the earlier file;
// a failed write is reported once, as the text is finished, and takes no file's place.
TEST_F(RequestedFileTest, TheTextTakesTheNameOnlyWhenCompleteAndWritten)
{
    enum class End { complete, givenUp, dropped };
    struct Case
    {
        const char* name;
        End end;
        int noted;  // a failed write noted by the writer: its errno, -1 for none
        bool replaced;
        const char* err;
    };
    const Case cases[] = {
        {"complete", End::complete, -1, true, ""},
        {"given up", End::givenUp, -1, false, ""},
        {"dropped unfinished", End::dropped, -1, false, ""},
        {"failed write with its reason", End::complete, EIO, false,
         "Error writing the log t.log: Input/output error\n"},
        {"failed write, reason unknown", End::complete, 0, false, "Error writing the log t.log\n"},
        {"failed write given up", End::givenUp, EIO, false, ""},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / "t.log";
        write(file, "earlier\n");
        requestedOutputFailed = false;
        testing::internal::CaptureStderr();
        bool taken = false;
        {
            RequestedFile out(file.string(), "the log t.log");
            std::FILE* stream = out.open();
            ASSERT_NE(stream, nullptr) << c.name;
            std::fputs("new\n", stream);
            if (c.noted >= 0) {
                out.writeFailed(c.noted);
            }
            EXPECT_EQ(read(file), "earlier\n") << c.name;
            if (c.end != End::dropped) {
                taken = out.finish(c.end == End::complete);
                EXPECT_FALSE(out.finish(true)) << c.name << ": finished twice";
            }
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.name;
        EXPECT_EQ(taken, c.replaced) << c.name;
        EXPECT_EQ(read(file), c.replaced ? "new\n" : "earlier\n") << c.name;
        EXPECT_EQ(requestedOutputFailed, std::string(c.err) != "") << c.name;
        EXPECT_EQ(entries(), std::vector<std::string>{"t.log"}) << c.name;
    }
}

// A full disk shows as the text is written or closed: the reason comes from the stream, also for
// text printed through std::ostream.
TEST_F(RequestedFileTest, AFullDiskIsReportedWithItsReason)
{
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    for (const size_t length : {size_t{10}, size_t{1} << 20}) {
        testing::internal::CaptureStderr();
        RequestedFile out("/dev/full");
        ASSERT_NE(out.open(), nullptr);
        CFileOutput text(out);
        text << std::string(length, 'x');
        EXPECT_FALSE(out.finish(true)) << length;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error writing /dev/full: No space left on device\n")
            << length;
        EXPECT_TRUE(requestedOutputFailed);
    }
}

// A name that cannot be opened gives no stream, and errno says why.
TEST_F(RequestedFileTest, AFileThatCannotBeMadeGivesNoStream)
{
    RequestedFile out((dir / "absent" / "t.log").string());
    errno = 0;
    EXPECT_EQ(out.open(), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(requestedOutputFailed);
    EXPECT_FALSE(out.finish(true));
    EXPECT_EQ(entries(), std::vector<std::string>());
}

// On a disk with room for less than the earlier file and the new text, the earlier file stays
// whole, whether a new file would take its name or it would take the text into itself (a file
// with a second name), and the failure is reported.
TEST_F(RequestedFileTest, ADiskWithoutRoomForTheNewTextKeepsTheEarlierFile)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a small file system";
    }
    // The file system is mounted in a mount namespace of this process alone, which goes with it.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        GTEST_SKIP() << "no mount namespace: " << std::strerror(errno);
    }
    const fs::path small = dir / "small";
    fs::create_directory(small);
    ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    const fs::path file = small / "t.log";
    struct Case
    {
        const char* name;
        size_t earlier;
        size_t text;
        bool secondName;
        bool replaced;
    };
    // Sizes in pages of 4 KiB; the disk holds 16.
    const Case cases[] = {
        {"room for both", 4096, 40960, false, true},
        {"room for one copy", 40960, 40960, false, false},
        {"a file with a second name, room for both", 20480, 20480, true, true},
        {"a file with a second name, room for one copy", 40960, 40960, true, false},
        {"a file with a second name, room for the new text beside it but not in it", 4096, 40960, true, false},
    };
    for (const Case& c : cases) {
        const std::string earlierText(c.earlier, 'o');
        const std::string text(c.text, 'n');
        write(file, earlierText);
        if (c.secondName) {
            fs::create_hard_link(file, small / "second");
        }
        testing::internal::CaptureStderr();
        bool taken = false;
        {
            RequestedFile out(file.string());
            ASSERT_NE(out.open(), nullptr) << c.name;
            CFileOutput(out) << text;
            taken = out.finish(true);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.replaced ? "" : "Error writing " + file.string() + ": No space left on device\n")
            << c.name;
        EXPECT_EQ(taken, c.replaced) << c.name;
        EXPECT_TRUE(read(file) == (c.replaced ? text : earlierText)) << c.name;
        if (c.secondName) {
            EXPECT_TRUE(read(small / "second") == read(file)) << c.name;
        }
        fs::remove(file);
        fs::remove(small / "second");
        EXPECT_TRUE(fs::is_empty(small)) << c.name;
    }
    EXPECT_EQ(umount2(small.c_str(), MNT_DETACH), 0);
}
