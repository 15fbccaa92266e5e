// Names through whole operations: wildcards, version tags, case, and names
// the DOS view cannot carry.
#include "engine_fixture.h"
#include "platform/dos/virtual_pc.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "engine/copy.h"
#include "engine/engine.h"
#include "platform/unique_fd.h"
#include "state/settings.h"

namespace enginetest {
namespace {

namespace key = platform::key;
namespace dos = platform::dos;

class NamesTest : public OperationTestBase {
protected:
    // A walk of C: to a diskette in A:, without the operation around it.
    Outcome backupToDiskette()
    {
        app::operationSettings.dest = "A:";
        engine::engineState.sourceIsOptical = false;
        engine::engineState.targetKind = engine::TargetKind::Ordinary;
        return run([] { engine::walkTree("C:"); });
    }

    // A retrieve of every file of D: to E:, ended with Enter at the summary.
    Outcome retrieveAll()
    {
        app::operationSettings.function = app::kFunctionRetrieve;
        app::operationSettings.type = app::kTypeRetrieveAll;
        app::operationSettings.source = "D:";
        app::operationSettings.dest = "E:";
        console.press(key::Enter);
        return operation();
    }

    // A backup of the entries of a list file on C:, ended with Enter at the
    // summary.
    Outcome backupList(const std::string& lines) { return runList(app::kFunctionBackup, lines); }
    Outcome retrieveList(const std::string& lines) { return runList(app::kFunctionRetrieve, lines); }

    Outcome runList(std::int16_t function, const std::string& lines)
    {
        makeFile('C', "RUN.LST", lines);
        app::operationSettings.function = function;
        app::operationSettings.dest = function == app::kFunctionBackup ? "D:" : "E:";
        app::operationSettings.type = app::kTypeListOfFiles;
        app::operationSettings.listFile = "C:\\RUN.LST";
        app::operationSettings.source.clear();
        console.press(key::Enter);
        return operation();
    }
};

TEST_F(NamesTest, AStarTakesEveryNameOfTheFolderAndAPrefixTakesItsOwn)
{
    for (const char* name : {"README.gz", "acct.h", "Long File Name.text", "NOEXT"})
        makeFile('C', std::string("D/") + name, name);
    ASSERT_EQ(backupList("C:\\D\\*\r\nC:\\D\\R*\r\n"), Outcome::Returned);
    for (const char* name : {"README.gz", "acct.h", "Long File Name.text", "NOEXT"})
        EXPECT_EQ(readDosFile(std::string("D:\\D\\") + name), name) << name;
    // "R*" took README.gz a second time, and nothing else.
    EXPECT_TRUE(readDosFile("D:\\D\\README.gz[2]"));
    EXPECT_FALSE(readDosFile("D:\\D\\acct.h[2]"));
}

// A file whose own name ends in "[n]" is a file of its own on the disc, and
// "NAME[n]" always names version n.
TEST_F(NamesTest, AFileNamedLikeAVersionComesBackUnderItsOwnName)
{
    makeFile('C', "tag/weird", "plain");
    makeFile('C', "tag/weird[1]", "bracketed");
    makeFile('C', "tag/weird[1][0]", "marked");
    makeFile('C', "odd[2]/inside.txt", "in a bracketed folder");
    console.press(key::Enter);
    ASSERT_EQ(operation(), Outcome::Returned);
    EXPECT_EQ(readDosFile("D:\\tag\\weird[1]"), "plain");  // version 1 of weird
    EXPECT_EQ(readDosFile("D:\\tag\\weird[1][0]"), "bracketed");
    EXPECT_EQ(readDosFile("D:\\tag\\weird[1][0][0]"), "marked");

    ASSERT_EQ(retrieveAll(), Outcome::Returned);
    EXPECT_EQ(readDosFile("E:\\tag\\weird"), "plain");
    EXPECT_EQ(readDosFile("E:\\tag\\weird[1]"), "bracketed");
    EXPECT_EQ(readDosFile("E:\\tag\\weird[1][0]"), "marked");
    EXPECT_EQ(readDosFile("E:\\odd[2]\\inside.txt"), "in a bracketed folder");
}

TEST_F(NamesTest, AListEntryWithAVersionTagRetrievesThatVersion)
{
    ASSERT_EQ(dos::makeDirectory("D:\\tag"), platform::DosError::None);
    for (const char* content : {"one", "two", "three"})
        writeDosFile("D:\\tag\\report.txt", content);
    makeFile('C', "tag/report.txt[2]", "a file of that name");
    ASSERT_EQ(backupList("C:\\tag\\report.txt[2]\r\n"), Outcome::Returned);

    ASSERT_EQ(retrieveList("D:\\tag\\report.txt[2]\r\n"), Outcome::Returned);
    EXPECT_EQ(readDosFile("E:\\tag\\report.txt"), "two");
    EXPECT_FALSE(readDosFile("E:\\tag\\report.txt[2]"));
}

TEST_F(NamesTest, AVersionPutAsideForTheNextDisketteKeepsItsTag)
{
    ASSERT_EQ(dos::makeDirectory("D:\\X"), platform::DosError::None);
    writeDosFile("D:\\X\\BIG.DAT", std::string(30 * 1024, '1'));
    writeDosFile("D:\\X\\BIG.DAT", std::string(30 * 1024, '2'));
    writeDosFile("A:\\FILLER", std::string(340 * 1024, 'f'));
    app::operationSettings.function = app::kFunctionRetrieve;
    app::operationSettings.type = app::kTypeListOfFiles;
    app::operationSettings.source = "D:";
    app::operationSettings.dest = "A:";
    engine::engineState.sourceIsOptical = true;
    engine::engineState.targetKind = engine::TargetKind::Ordinary;

    ASSERT_EQ(run([] { engine::copyFile("D:\\X\\BIG.DAT[1]"); }), Outcome::Returned);
    ASSERT_EQ(engine::deferredQueue.count, 1);
    EXPECT_EQ(engine::deferredQueue.slots[0].path, "D:\\X\\BIG.DAT[1]");

    platform::nextMedium(0);
    std::string path;
    ASSERT_EQ(run([&] { engine::runFinalPass(path); }), Outcome::Returned);
    EXPECT_EQ(readDosFile("A:\\X\\BIG.DAT"), std::string(30 * 1024, '1'));
}

// On a diskette two names that differ only in case are one entry: the
// second is refused as a name in use is, and the user names it anew.
TEST_F(NamesTest, ADisketteNeverMergesNamesThatDifferOnlyInCase)
{
    makeFile('C', "xt_CONNMARK.h", "upper");
    makeFile('C', "xt_connmark.h", "lower");
    console
        .check([&](const testsupport::VirtualConsole&) { EXPECT_TRUE(screenHas("Enter another name for the file.")); })
        .type("OTHER.H")
        .press(key::Enter);
    ASSERT_EQ(backupToDiskette(), Outcome::Returned);
    EXPECT_EQ(readDosFile("A:\\xt_CONNMARK.h"), "upper");
    EXPECT_EQ(readDosFile("A:\\OTHER.H"), "lower");
}

TEST_F(NamesTest, RetrieveUpdatedRestoresANameBesideOneThatDiffersInCase)
{
    ASSERT_EQ(dos::makeDirectory("D:\\tag"), platform::DosError::None);
    writeDosFile("D:\\tag\\README.txt", "upper", 0, packedDate(2000, 1, 1));
    writeDosFile("D:\\tag\\readme.txt", "lower", 0, packedDate(2000, 1, 1));
    makeFile('E', "tag/README.txt", "newer on the target");
    app::operationSettings.function = app::kFunctionRetrieve;
    app::operationSettings.type = app::kTypeRetrieveUpdated;
    app::operationSettings.source = "D:";
    app::operationSettings.dest = "E:";
    console.press(key::Enter);
    ASSERT_EQ(operation(), Outcome::Returned);
    EXPECT_EQ(readDosFile("E:\\tag\\README.txt"), "newer on the target");
    EXPECT_EQ(readDosFile("E:\\tag\\readme.txt"), "lower");
}

// A diskette whose only files lie in a folder starting with a dot holds
// files: one that does not fit is put aside for the next diskette, not
// called too large.
TEST_F(NamesTest, FilesInADotFolderMakeADisketteHoldFiles)
{
    ASSERT_EQ(dos::makeDirectory("A:\\.cache"), platform::DosError::None);
    writeDosFile("A:\\.cache\\FILLER", std::string(340 * 1024, 'f'));
    makeFile('C', "BIG.DAT", 30 * 1024);
    ASSERT_EQ(backupToDiskette(), Outcome::Returned);
    ASSERT_EQ(engine::deferredQueue.count, 1);
    EXPECT_EQ(engine::deferredQueue.slots[0].path, "C:\\BIG.DAT");
}

// A full root directory is a full diskette: the file is put aside.
TEST_F(NamesTest, AFullRootDirectoryPutsTheFileAside)
{
    for (int i = 0;; ++i) {
        platform::dos::Handle handle = -1;
        if (dos::create("A:\\F" + std::to_string(i), 0, handle) != platform::DosError::None)
            break;
        dos::close(handle);
        ASSERT_LT(i, 1000);
    }
    makeFile('C', "X.TXT", "x");
    makeFile('C', "SUB/Y.TXT", "y");
    ASSERT_EQ(backupToDiskette(), Outcome::Returned);
    ASSERT_EQ(engine::deferredQueue.count, 2);
    EXPECT_EQ(engine::deferredQueue.slots[0].path, "C:\\X.TXT");
    EXPECT_EQ(engine::deferredQueue.slots[1].path, "C:\\SUB\\Y.TXT");
}

// Names DOS cannot carry are never offered, and what cannot be read is
// skipped; each is reported, and the walk goes on to the files after it.
TEST_F(NamesTest, WhatCannotBeOfferedOrReadIsReportedAndTheWalkGoesOn)
{
    makeFile('C', "a/b", "the file a/b");
    makeFile('C', "a\\b", "a name with a backslash");
    makeFile('C', "x\\../inside", "in a folder named x\\..");
    makeFile('C', "z/last.txt", "after them");
    std::vector<std::string> expected = {"C:\\a\\b: a name DOS cannot carry", "C:\\x\\..: a name DOS cannot carry"};
    // Links the jail does not follow are named, never followed.
    fs::create_symlink("z", hostFolder('C') / "to folder");
    fs::create_symlink("/", hostFolder('C') / "out");
    fs::create_symlink("nothing", hostFolder('C') / "dangling");
    for (const char* link : {"C:\\to folder", "C:\\out", "C:\\dangling"})
        expected.push_back(std::string(link) + ": a symbolic link that is not followed (links are not kept)");
    // No medium keeps a FIFO or a socket: each is named with what it is.
    ASSERT_EQ(::mkfifo((hostFolder('C') / "pipe").c_str(), 0600), 0);
    expected.push_back("C:\\pipe: a FIFO (named pipe)");
    const std::string socketPath = (hostFolder('C') / "socket").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const platform::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM, 0));
    if (socketPath.size() < sizeof address.sun_path) {
        socketPath.copy(address.sun_path, socketPath.size());
        ASSERT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        expected.push_back("C:\\socket: a socket");
    } else {
        std::printf("no socket: the test's folder has too long a path for one\n");
    }
    const bool root = ::geteuid() == 0;  // root reads everything
    if (!root) {
        makeFile('C', "secret.txt", "unreadable");
        makeFile('C', "locked/in.txt", "in an unreadable folder");
        fs::permissions(hostFolder('C') / "secret.txt", fs::perms::none);
        fs::permissions(hostFolder('C') / "locked", fs::perms::owner_exec);
        expected.push_back("C:\\secret.txt: cannot be read (access denied)");
        expected.push_back("C:\\locked: cannot be read (access denied)");
    }
    console.press(key::Enter);
    const Outcome outcome = operation();
    if (!root)
        fs::permissions(hostFolder('C') / "locked", fs::perms::owner_all);
    ASSERT_EQ(outcome, Outcome::Returned);
    std::vector<std::string> reported = engine::engineState.notCopied;
    std::sort(reported.begin(), reported.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(readDosFile("D:\\a\\b"), "the file a/b");
    EXPECT_EQ(readDosFile("D:\\z\\last.txt"), "after them");
    EXPECT_FALSE(readDosFile("D:\\x\\inside"));
    EXPECT_FALSE(readDosFile("D:\\secret.txt"));
    EXPECT_FALSE(readDosFile("D:\\pipe"));
}

// A name a diskette cannot hold ends nothing: the file is stored under one
// it can (each refused character or stray byte as '_'), beside a file of
// that name rather than over it, the folders on its path too; each change
// is named, and the walk goes on.
TEST_F(NamesTest, ANameTheDisketteCannotHoldIsStoredUnderOneItCan)
{
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a?b.txt", "question"},           {"a:b.txt", "colon"},   {"a\tb", "tab"}, {"bad\xFF.txt", "not UTF-8"},
        {"in<side>/x.txt", "in a folder"}, {"z.txt", "after them"}};
    for (const auto& [name, content] : files)
        makeFile('C', name, content);
    writeDosFile("A:\\a_b.txt", "the user's own");
    ASSERT_EQ(backupToDiskette(), Outcome::Returned);

    EXPECT_EQ(readDosFile("A:\\a_b.txt"), "the user's own");
    std::set<std::string> tails = {*readDosFile("A:\\a_b~1.txt"), *readDosFile("A:\\a_b~2.txt")};
    EXPECT_EQ(tails, (std::set<std::string>{"question", "colon"}));
    EXPECT_EQ(readDosFile("A:\\a_b"), "tab");
    EXPECT_EQ(readDosFile("A:\\bad_.txt"), "not UTF-8");
    EXPECT_EQ(readDosFile("A:\\in_side_\\x.txt"), "in a folder");
    EXPECT_EQ(readDosFile("A:\\z.txt"), "after them");
    EXPECT_TRUE(engine::engineState.notCopied.empty());
    const std::vector<std::string>& renamed = engine::engineState.renamed;
    EXPECT_EQ(renamed.size(), 5u);
    EXPECT_NE(std::find(renamed.begin(), renamed.end(), "A:\\bad\xFF.txt: stored as A:\\bad_.txt"), renamed.end());
}

}  // namespace
}  // namespace enginetest
