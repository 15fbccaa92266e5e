// The handlers' platform side, wildcard matching, the country format and
// child programs.
#include "platform_fixture.h"

#include "platform/machine/machine.h"
#include "platform/signals.h"

#include <csignal>

using namespace platform;
namespace dos = platform::dos;

namespace {

// Volatile sig_atomic_t is the type the language lets a signal handler write while ordinary code
// reads it.
volatile std::sig_atomic_t breaks = 0;
void countBreak()
{
    // Increment operators on a volatile are deprecated since C++20, so the read and the write are
    // spelled out.
    breaks = breaks + 1;
}

TEST(BreakHandler, SigintCallsItAndRemovingRestoresThePreviousDisposition)
{
    struct sigaction ignore {
    }, previous{}, after{};
    ignore.sa_handler = SIG_IGN;
    // SIG_IGN differs from the default, so the check after removal tells a real restore from a
    // reset to SIG_DFL. It also keeps the last raise from ending the test process.
    ASSERT_EQ(::sigaction(SIGINT, &ignore, &previous), 0);
    breaks = 0;
    installBreakHandler(countBreak);
    std::raise(SIGINT);
    // A second signal shows that the handler stays in place after the first delivery. raise
    // returns only once the handler has run, so the count can be read without waiting.
    std::raise(SIGINT);
    EXPECT_EQ(breaks, 2);
    removeBreakHandler();
    // With a null new action, sigaction only reports the current disposition.
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    std::raise(SIGINT);  // ignored again
    EXPECT_EQ(breaks, 2);
    ::sigaction(SIGINT, &previous, nullptr);
}

// Namespace scope lets the two lambdas below record their calls without capturing anything.
std::vector<int> firstCalls, secondCalls;

using CriticalErrorHandler = test::PlatformTest;

TEST_F(CriticalErrorHandler, RemovingPutsThePreviousOneBack)
{
    dos::installCriticalErrorHandler([](int drive, int) { firstCalls.push_back(drive); });
    dos::installCriticalErrorHandler([](int drive, int) { secondCalls.push_back(drive); });
    dos::removeCriticalErrorHandler();
    // Injection counts drives from 0 and diskFree from 1, so 2 here and 3 below are both C:. The
    // count of 1 is used up by that single call.
    injectFailure(2, CriticalError::DriveNotReady, 1);
    DiskSpace space;
    EXPECT_EQ(dos::diskFree(3, space), DosError::AccessDenied);
    EXPECT_EQ(firstCalls, std::vector<int>{2});
    EXPECT_TRUE(secondCalls.empty());
    EXPECT_TRUE(test::criticalCalls.empty());
}

// One rule for every name, long or 8.3: "*" is any run, dots included.
TEST(Wildcards, OneRuleForShortAndLongNames)
{
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    // Letter case is ignored, "?" takes exactly one character, and the pattern must cover the
    // whole name. A closing ".*" also accepts a name with no dot, but "*.DOC" still needs its dot.
    // In "R*E.TXT" against README.TXT the star must grow to "EADM"; stopping at the first E would
    // leave "ADME.TXT" against ".TXT" and fail.
    const Case cases[] = {
        {"README.TXT", "*.*", true},
        {"README", "*.*", true},
        {"readme.txt", "README.TXT", true},
        {"README.TXT", "*", true},
        {"README.gz", "*", true},
        {"acct.h", "*", true},
        {"README", "*", true},
        {"README.TXT", "R*", true},
        {"acct.h", "R*", false},
        {"README.TXT", "R*.T*", true},
        {"README.TXT", "R*E.TXT", true},
        {"README.TXT", "README.T?", false},
        {"README.TXT", "README.??X", false},
        {"README.TXT", "README.?X?", true},
        {"AB", "AB?", false},
        {"ABC", "A?", false},
        {"FILE.TXT", "F??E.*", true},
        {"LETTER.DOC", "*.DOC", true},
        {"letter.doc", "*.DOC", true},
        {"LETTER.DOCX", "*.DOC", false},
        {"DOC", "*.DOC", false},
        {"Quarterly report.docx", "*.docx", true},
        {"Quarterly report.docx", "*report*", true},
        {"Quarterly report.docx", "*.*", true},
        {"Quarterly report.docx", "*.txt", false},
        {"archive.tar.gz", "*.gz", true},
        {"archive.tar.gz", "archive.*", true},
        {"archive.tar.gz", "*.tar", false},
        {"Makefile.in", "makefile.*", true},
        {"LongFileName", "LongFileName.*", true},
        {"LongFileName", "Long?ileName", true},
        {".profile", "*", true},
        {".profile", "*.*", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dos::matchesPattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

TEST(Country, DateOrderSeparatorAndClockFromTheLocaleFormats)
{
    // The order is 0 for month first, 1 for day first and 2 for year first.
    struct Case {
        const char* date;
        const char* time;
        int order;
        char dateSeparator;
        char timeSeparator;
        bool clock24;
    };
    const Case cases[] = {
        {"%m/%d/%y", "%H:%M:%S", 0, '/', ':', true},  // C
        {"%m/%d/%Y", "%r", 0, '/', ':', false},  // en_US
        {"%d.%m.%Y", "%T", 1, '.', ':', true},  // de_DE
        {"%d/%m/%y", "%H:%M:%S", 1, '/', ':', true},  // en_GB
        {"%Y-%m-%d", "%H.%M.%S", 2, '-', '.', true},  // sv_SE, fi_FI time
        {"%F", "%I:%M:%S %p", 2, '-', ':', false},   {"%D", "%R", 0, '/', ':', true},
    };
    for (const Case& c : cases) {
        const dos::CountryInfo info = dos::countryFromFormats(c.date, c.time);
        EXPECT_EQ(info.dateOrder, c.order) << c.date;
        EXPECT_EQ(info.dateSeparator, c.dateSeparator) << c.date;
        EXPECT_EQ(info.timeSeparator, c.timeSeparator) << c.time;
        EXPECT_EQ(info.clock24, c.clock24) << c.time;
    }
    // LC_ALL overrides LANG and the other LC_ variables, so the host's own settings can't change
    // the expected C formats.
    setenv("LC_ALL", "C", 1);
    const dos::CountryInfo host = dos::countryInfo();
    EXPECT_EQ(host.dateOrder, 0);
    EXPECT_EQ(host.dateSeparator, '/');
    unsetenv("LC_ALL");
}

using ChildProgram = test::PlatformTest;

TEST_F(ChildProgram, RunsAHostProgramOnTheUsersTerminal)
{
    // The script writes its first argument beside itself, so ran.txt proves both that it ran and
    // what it was given. The host names are lower case while the DOS path is upper case, so the
    // lookup must ignore case.
    test::writeHostFile(c / "tools" / "mark.sh", "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/ran.txt\"\n");
    fs::permissions(c / "tools" / "mark.sh", fs::perms::owner_exec, fs::perm_options::add);
    ASSERT_EQ(dos::runProgram("C:\\TOOLS\\MARK.SH", "A:"), DosError::None);
    EXPECT_EQ(test::readHostFile(c / "tools" / "ran.txt"), "A:\n");
    // The console is given up once and taken back once around the child. This is checked before
    // the failing runs below, so it speaks only for the successful one.
    EXPECT_EQ(console.suspendCount, 1);
    EXPECT_EQ(console.resumeCount, 1);

    test::writeHostFile(c / "plain.txt", "not a program");
    // Executable, but with neither a "#!" line nor a program header. PLAIN.TXT covers the other
    // case, a file without the execute bit, and both give BadFormat.
    test::writeHostFile(c / "junk.com", "\x01\x02\x03");
    fs::permissions(c / "junk.com", fs::perms::owner_exec, fs::perm_options::add);
    EXPECT_EQ(dos::runProgram("C:\\NOWHERE.COM", "A:"), DosError::FileNotFound);
    // A missing folder gives the same error as a missing file.
    EXPECT_EQ(dos::runProgram("C:\\NODIR\\X.COM", "A:"), DosError::FileNotFound);
    EXPECT_EQ(dos::runProgram("C:\\PLAIN.TXT", "A:"), DosError::BadFormat);
    EXPECT_EQ(dos::runProgram("C:\\JUNK.COM", "A:"), DosError::BadFormat);
}

TEST_F(ChildProgram, FormatComIsTheFormatterOnPathWhenNoneIsBesideTheProgram)
{
    // An installed program finds the formatter installed with it on PATH;
    // the test program has none beside it.
    const fs::path bin = root() / "bin";
    test::writeHostFile(bin / "qelv-format", "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/ran.txt\"\n");
    fs::permissions(bin / "qelv-format", fs::perms::owner_exec, fs::perm_options::add);
    // Copied into a string because setenv may invalidate the pointer getenv returned. An unset
    // PATH becomes empty, as a string can't be built from null.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The test folder goes first so that its script wins over an installed formatter; the rest
    // stays because the script needs dirname.
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    const DosError result = dos::runProgram("FORMAT.COM", "A:");
    // PATH is put back before the assertion, since a failed ASSERT leaves the function at once.
    setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(result, DosError::None);
    EXPECT_EQ(test::readHostFile(bin / "ran.txt"), "A:\n");
}

}  // namespace
