// The `krimp` command on real files in a temporary folder: its exit status,
// its messages, and the stamps it gives its outputs.
#include "krimp/command.h"
#include "krimp/file_host.h"
#include "krimp_support.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace krimp::test {
namespace {

namespace fs = std::filesystem;

class KrimpCommand : public testing::Test {
protected:
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    void write(const std::string& name, const Bytes& bytes) const { testsupport::writeHostFile(path(name), bytes); }

    Bytes read(const std::string& name) const { return testsupport::readHostBytes(path(name)); }

    std::int64_t modified(const std::string& name) const
    {
        struct stat status { };
        ::stat(path(name).c_str(), &status);
        return status.st_mtime;
    }

    int run(std::vector<std::string> words)
    {
        words.insert(words.begin(), "krimp");
        errors_.str("");
        return runKrimpCommand(words, errors_);
    }

    std::string errors() const { return errors_.str(); }

    const testsupport::TempFolder dir_;
    std::ostringstream errors_;
};

TEST_F(KrimpCommand, CompactsAndExpandsWithTheirStamps)
{
    const Bytes plain = machineData(300 * 1024);
    write("plain", plain);
    const std::int64_t odd = 1'600'000'001;  // an odd second: DOS keeps two-second steps
    const struct utimbuf times {
        odd, odd
    };
    ::utime(path("plain").c_str(), &times);

    EXPECT_EQ(run({"--", path("plain"), path("packed")}), 0);
    EXPECT_EQ(errors(), "Compressing . . . .\n");
    EXPECT_EQ(modified("packed"), odd - 1);
    const Bytes packed = read("packed");
    ASSERT_GE(packed.size(), 6u);
    EXPECT_EQ(FileStamp({static_cast<std::uint16_t>(packed[2] | packed[3] << 8),
                         static_cast<std::uint16_t>(packed[4] | packed[5] << 8)}),
              stampOfTime(odd));

    EXPECT_EQ(run({"/d", "--", path("packed"), path("back")}), 0);
    EXPECT_EQ(errors(), "Decompressing . . .\n");
    EXPECT_TRUE(read("back") == plain);
    EXPECT_EQ(modified("back"), odd - 1);
}

TEST_F(KrimpCommand, ExitStatusTellsWhatHappened)
{
    write("plain", bytesOf("plain text"));
    write("junk", {0x06, 0xFF, 0, 0, 0, 0, 0xFF, 0xF0, 0x00});
    write("kept", bytesOf("keep me"));
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string errors;
    };
    const std::vector<Case> cases = {
        {{"/q", path("plain"), path("x")}, 2, "ILLEGAL flag /q\n\n"},
        {{path("plain")}, 2, "INVALID arguement list two files not given\n\n"},
        {{"/c", path("plain"), path("kept")}, 2, "Output file exists, specify /r (for replace)\n"},
        {{"/c", path("missing"), path("x")},
         1,
         "krimp: cannot open " + path("missing") + ": No such file or directory\n"},
        {{"/c", path("plain"), path("no/such/dir")},
         1,
         "krimp: cannot create " + path("no/such/dir") + ": No such file or directory\n"},
        {{"/c", path("junk"), path("x")}, 1, "I/O error 204 occured during processing\n"},
    };
    // Absolute names begin with "/" and need no "--": only "/" and one
    // letter is a flag.
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.words), c.status) << c.errors;
        EXPECT_EQ(errors(), c.errors);
    }
    EXPECT_EQ(read("kept"), bytesOf("keep me"));
    EXPECT_EQ(run({"/c", "/r", path("plain"), path("kept")}), 0);
    EXPECT_EQ(run({"/c", "/d", path("kept"), path("back")}), 0);
    EXPECT_EQ(read("back"), bytesOf("plain text"));
}

// The output is never written through a symbolic link, and a read-only
// file is never replaced, /r or not.
TEST_F(KrimpCommand, TheOutputIsNeverALinkOrAReadOnlyFile)
{
    write("plain", bytesOf("plain text"));
    write("elsewhere", bytesOf("not to be touched"));
    write("locked", bytesOf("read-only"));
    ::chmod(path("locked").c_str(), 0444);
    fs::create_symlink(path("elsewhere"), path("link"));
    fs::create_symlink(path("nowhere"), path("dangling"));

    EXPECT_EQ(run({"/c", path("plain"), path("link")}), 2);
    EXPECT_EQ(run({"/c", path("plain"), path("dangling")}), 2);
    EXPECT_EQ(run({"/c", "/r", path("plain"), path("link")}), 1);
    EXPECT_EQ(run({"/c", "/r", path("plain"), path("dangling")}), 1);
    EXPECT_EQ(run({"/c", "/r", path("plain"), path("locked")}), 1);
    EXPECT_EQ(errors(), "krimp: cannot create " + path("locked") + ": Permission denied\n");
    EXPECT_EQ(read("elsewhere"), bytesOf("not to be touched"));
    EXPECT_FALSE(fs::exists(path("nowhere")));
    EXPECT_EQ(read("locked"), bytesOf("read-only"));
}

// Only regular files are read and written: a FIFO would block the open, a
// device would be read without end. Nothing is made for a refused one.
TEST_F(KrimpCommand, AFifoOrADeviceIsRefused)
{
    write("plain", bytesOf("plain text"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> words;
        std::string errors;
    };
    const std::vector<Case> cases = {
        {{"/c", path("fifo"), path("x")}, "krimp: cannot open " + path("fifo") + ": not a regular file (a FIFO)\n"},
        {{"/c", "/d", "/dev/zero", path("x")}, "krimp: cannot open /dev/zero: not a regular file (a device)\n"},
        {{"/c", "/dev/urandom", path("x")}, "krimp: cannot open /dev/urandom: not a regular file (a device)\n"},
        {{"/c", "/r", path("plain"), path("fifo")},
         "krimp: cannot create " + path("fifo") + ": not a regular file (a FIFO)\n"},
        {{"/c", "/r", path("plain"), "/dev/null"}, "krimp: cannot create /dev/null: not a regular file (a device)\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.words), 1) << c.errors;
        EXPECT_EQ(errors(), c.errors);
    }
    EXPECT_FALSE(fs::exists(path("x")));
}

// The output takes its name only when it is whole: a failed run leaves no
// partial or empty file, an existing one as it was, and no temporary name.
TEST_F(KrimpCommand, AFailedRunLeavesNoOutputAndTheOldOneAsItWas)
{
    write("junk", {0x06, 0xFF, 0, 0, 0, 0, 0xFF, 0xF0, 0x00});
    write("short", {0x06, 0xFF});
    write("kept", bytesOf("keep me"));
    ::chmod(path("kept").c_str(), 0640);
    for (const char* input : {"junk", "short"}) {
        EXPECT_EQ(run({"/c", "/d", path(input), path("x")}), 1) << input;
        EXPECT_EQ(run({"/c", "/d", "/r", path(input), path("kept")}), 1) << input;
    }
    EXPECT_FALSE(fs::exists(path("x")));
    EXPECT_EQ(read("kept"), bytesOf("keep me"));

    write("plain", bytesOf("plain text"));
    EXPECT_EQ(run({"/c", "/r", path("plain"), path("kept")}), 0);
    EXPECT_EQ(run({"/c", "/d", path("kept"), path("back")}), 0);
    EXPECT_EQ(read("back"), bytesOf("plain text"));
    struct stat status { };
    ASSERT_EQ(::stat(path("kept").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);  // a replaced file passes its mode on
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"back", "junk", "kept", "plain", "short"}));
}

// A command killed while it writes its output (a child process, ended by
// each end signal with part of the output written) leaves nothing beside
// OUT, and ends as that signal ends a process.
TEST_F(KrimpCommand, AnEndSignalLeavesNoUnfinishedOutput)
{
    for (const int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const struct rlimit noCore {
                0, 0
            };  // SIGQUIT would dump one
            ::setrlimit(RLIMIT_CORE, &noCore);
            removeUnfinishedOutputOnEndSignals();
            std::ostringstream ignored;
            FileHost host(ignored);
            std::string output = path("x");
            const std::unique_ptr<HostFile> file = host.createTarget(output);
            const Bytes part = bytesOf("part of the output");
            if (file && file->write(part) == static_cast<std::int64_t>(part.size()))
                ::raise(signal);
            ::_exit(99);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal << ", status " << status;
        EXPECT_TRUE(fs::is_empty(dir_.path())) << "signal " << signal;
    }
}

TEST(KrimpStamps, HostTimesBecomeDosStampsWithinTheirRange)
{
    const FileStamp earliest{0, 1 << 5 | 1};
    const FileStamp latest{23 << 11 | 59 << 5 | 29, 127 << 9 | 12 << 5 | 31};
    EXPECT_EQ(stampOfTime(0), earliest);
    EXPECT_EQ(stampOfTime(std::int64_t{1} << 33), latest);  // the year 2242
    const FileStamp stamp{13 << 11 | 14 << 5 | 15, 44 << 9 | 7 << 5 | 9};  // 2024-07-09 13:14:30
    EXPECT_EQ(stampOfTime(timeOfStamp(stamp)), stamp);
    EXPECT_EQ(timeOfStamp(stampOfTime(timeOfStamp(stamp) + 1)), timeOfStamp(stamp));
}

}  // namespace
}  // namespace krimp::test
