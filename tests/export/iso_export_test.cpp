// qelv-disc export, judged by tools that know nothing of the program:
// xorriso checks the MD5 recorded for every file, osirrox extracts the
// image, and the extracted tree is compared with what the disc holds.
#include "krimp/driver.h"
#include "krimp/memory_host.h"
#include "platform/dos_time.h"
#include "platform/little_endian.h"
#include "platform/optical/volume.h"
#include "support/host_commands.h"
#include "support/temp_folder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

using platform::DrivePath;
using platform::optical::Volume;
using testsupport::CommandResult;
using testsupport::readHostFile;
using testsupport::runCommand;
using testsupport::shellQuoted;
using testsupport::writeHostFile;
namespace format = platform::optical::format;
namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;
// The files of a tree: path from its top to bytes.
using Tree = std::map<std::string, std::string>;

constexpr std::uint16_t kTime = 10 << 11 | 15 << 5;  // 10:15:00
constexpr std::uint16_t dosDate(unsigned year, unsigned month, unsigned day)
{
    return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// The bytes compacted by the KRIMP driver, as a Backup in KRIMP form stores them.
Bytes compacted(const std::string& plain)
{
    krimp::MemoryHost host;
    krimp::Workspace space;
    host.files["in"].bytes = bytesOf(plain);
    std::vector<std::string> words{"", "/e", "/c", "/r", "in", "out"};
    EXPECT_EQ(krimp::KrimpFile(host, space, words), 1);
    return host.files["out"].bytes;
}

std::string numberedLines(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "line " + std::to_string(i) + " of the report\n";
    return text;
}

class IsoExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"xorriso", "osirrox"})
            if (testsupport::findProgram(tool).empty())
                GTEST_FAIL() << tool << " is missing: bash scripts/install-deps tests";
        ASSERT_TRUE(Volume::mount(image(), 64 << 20, writer).ok());
    }

    std::string image() const { return (folder / "disc.vol").string(); }
    std::string iso() const { return (folder / "out.iso").string(); }

    void add(const DrivePath& path, const Bytes& bytes, std::uint16_t date = dosDate(2026, 5, 1),
             std::uint8_t attribute = platform::attr::kArchive)
    {
        ASSERT_TRUE(writer->appendVersion(path, attribute, kTime, date, bytes).ok());
    }
    void add(const DrivePath& path, std::string_view text, std::uint16_t date = dosDate(2026, 5, 1))
    {
        add(path, bytesOf(text), date);
    }
    void folderOf(const DrivePath& path)
    {
        ASSERT_TRUE(
            writer->appendRecord(format::DirectoryRecord{path, platform::attr::kDirectory, kTime, dosDate(2026, 1, 1)})
                .ok());
    }
    // Flips a byte of the newest version's data in the image.
    void damage(const DrivePath& path)
    {
        const std::uint64_t at = writer->index().newest(*writer->index().find(path))->dataOffset;
        ASSERT_TRUE(writer->flush().ok());
        writer.reset();
        std::string bytes = readHostFile(image());
        bytes[at + format::kRecordHeaderSize + 3] ^= 0x01;
        writeHostFile(image(), bytes);
        ASSERT_TRUE(Volume::mount(image(), std::nullopt, writer).ok());
    }

    CommandResult exportDisc(const std::string& options = "")
    {
        if (writer) {
            EXPECT_TRUE(writer->flush().ok());
            writer.reset();
        }
        return runCommand(std::string(QELV_BINARY_DIR) + "/tools/qelv-disc export " + options + " " +
                          shellQuoted(image()) + " " + shellQuoted(iso()));
    }

    // The image's files as osirrox extracts them, after xorriso has checked
    // the MD5 of every one. Each extraction has a folder of its own: osirrox
    // gives the folders the image's modes, which may not let the user empty
    // them (the temporary folder's removal does, at the end).
    Tree extracted()
    {
        const CommandResult check = runCommand("xorriso -abort_on FAILURE -md5 on -indev " + shellQuoted(iso()) +
                                               " -check_md5_r FAILURE / 2>&1");
        EXPECT_EQ(check.exitCode, 0) << check.output;
        EXPECT_NE(check.output.find("File contents and their MD5 checksums match."), std::string::npos) << check.output;
        const fs::path out = lastExtraction = folder / ("extracted-" + std::to_string(++extractions));
        const CommandResult r =
            runCommand("osirrox -indev " + shellQuoted(iso()) + " -extract / " + shellQuoted(out.string()) + " 2>&1");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        Tree tree;
        for (const auto& entry : fs::recursive_directory_iterator(out))
            if (entry.is_regular_file())
                tree[fs::relative(entry.path(), out).string()] = readHostFile(entry.path().string());
        return tree;
    }

    testsupport::TempFolder folder;
    fs::path lastExtraction;
    int extractions = 0;
    std::unique_ptr<Volume> writer;
};

// The plain export: each name at its newest version, compacted files
// expanded, UTF-8 names as they are, a read-only file without write bits
// and the DOS stamp as its time; nothing damaged, so it ends 0.
TEST_F(IsoExportTest, ThePlainExportHoldsEachNameAtItsNewestVersion)
{
    folderOf({"DOCS"});
    add({"DOCS", "report.txt"}, "first");
    add({"DOCS", "report.txt"}, "second, newest");
    add({"README"}, bytesOf("read me"), dosDate(2026, 5, 1), platform::attr::kReadOnly);
    const std::string plain = numberedLines(500);
    add({"Z.TXT"}, compacted(plain));
    add({"\xC3\x9C"
         "ber.txt"},
        "utf-8 name");
    add({"EMPTY"}, "");
    const CommandResult r = exportDisc();
    ASSERT_EQ(r.exitCode, 0) << r.output;

    EXPECT_EQ(extracted(), (Tree{{"DOCS/report.txt", "second, newest"},
                                 {"README", "read me"},
                                 {"Z.TXT", plain},
                                 {"\xC3\x9C"
                                  "ber.txt",
                                  "utf-8 name"},
                                 {"EMPTY", ""}}));
    struct stat st { };
    ASSERT_EQ(::stat((lastExtraction / "README").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(st.st_mtime, platform::unpackDateTime(kTime, dosDate(2026, 5, 1)));
    const CommandResult joliet = runCommand("xorriso -indev " + shellQuoted(iso()) + " -rockridge off -ls / 2>&1");
    EXPECT_NE(joliet.output.find("README"), std::string::npos) << "Joliet names: " << joliet.output;

    // The MD5 recorded is each file's own: a byte changed in the image is found.
    std::string bytes = readHostFile(iso());
    const std::size_t at = bytes.find("second, newest");
    ASSERT_NE(at, std::string::npos);
    bytes[at] ^= 0x01;
    writeHostFile(iso(), bytes);
    const CommandResult check =
        runCommand("xorriso -abort_on FAILURE -md5 on -indev " + shellQuoted(iso()) + " -check_md5_r FAILURE / 2>&1");
    EXPECT_NE(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find("Mismatch detected between file contents and MD5 checksums."), std::string::npos)
        << check.output;
}

// --versions adds every version in the mount's layout; --as-of shows each
// name at its newest version of that day or before, saying by what.
TEST_F(IsoExportTest, VersionsAndAsOf)
{
    folderOf({"DOCS"});
    add({"DOCS", "report.txt"}, "one", dosDate(2026, 3, 1));
    add({"DOCS", "report.txt"}, "two", dosDate(2026, 4, 1));
    add({"DOCS", "report.txt"}, "three", dosDate(2026, 5, 1));
    add({"README"}, "r", dosDate(2026, 5, 2));
    add({".profile"}, "p", dosDate(2026, 3, 1));
    ASSERT_TRUE(writer->flush().ok());

    CommandResult r = exportDisc("--versions");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(extracted(), (Tree{{"DOCS/report.txt", "three"},
                                 {"README", "r"},
                                 {".profile", "p"},
                                 {".versions/DOCS/report[1].txt", "one"},
                                 {".versions/DOCS/report[2].txt", "two"},
                                 {".versions/DOCS/report[3].txt", "three"},
                                 {".versions/README[1]", "r"},
                                 {".versions/.profile[1]", "p"}}));

    fs::remove(iso());
    r = exportDisc("--as-of 2026-04-30");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("by the versions' own dates"), std::string::npos) << r.output;
    EXPECT_EQ(extracted(), (Tree{{"DOCS/report.txt", "two"}, {".profile", "p"}}));
}

// A damaged version is left out and named, the rest goes in whole, and the
// export ends non-zero; so does one whose compacted data fails.
TEST_F(IsoExportTest, DamagedVersionsAreLeftOutAndNamed)
{
    add({"A.TXT"}, "good first");
    add({"A.TXT"}, "second, flipped later");
    damage({"A.TXT"});
    add({"Z.TXT"}, compacted(numberedLines(200)));
    damage({"Z.TXT"});
    add({"B.TXT"}, "untouched");
    const CommandResult r = exportDisc("--versions");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    for (const char* named : {"A.TXT: left out", ".versions/A[2].TXT: left out", "Z.TXT: left out",
                              ".versions/Z[1].TXT: left out", "4 damaged versions left out"})
        EXPECT_NE(r.output.find(named), std::string::npos) << named << " in " << r.output;
    EXPECT_EQ(
        extracted(),
        (Tree{{"B.TXT", "untouched"}, {".versions/A[1].TXT", "good first"}, {".versions/B[1].TXT", "untouched"}}));
}

// Names the image carries otherwise are named: bytes that are not UTF-8,
// a name too long for Joliet (Rock Ridge keeps it whole).
TEST_F(IsoExportTest, MappedNamesAreNamed)
{
    const std::string longName(150, 'n');
    add({"caf\xE9.txt"}, "latin-1 name");
    add({longName}, "long");
    const CommandResult r = exportDisc();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("caf%E9.txt: its name is not UTF-8"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(longName + ": its Joliet name is cut"), std::string::npos) << r.output;
    EXPECT_EQ(extracted(), (Tree{{"caf%E9.txt", "latin-1 name"}, {longName, "long"}}));
}

// What the command refuses: an output that is there (never replaced), a
// day that is not one, a missing disc.
TEST_F(IsoExportTest, RefusesWhatItCannotDo)
{
    add({"A.TXT"}, "a");
    writeHostFile(iso(), "mine");
    CommandResult r = exportDisc();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("exists"), std::string::npos) << r.output;
    EXPECT_EQ(readHostFile(iso()), "mine");
    fs::remove(iso());
    r = exportDisc("--as-of 2026-13-01");
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_FALSE(fs::exists(iso()));
    r = runCommand(std::string(QELV_BINARY_DIR) + "/tools/qelv-disc export /nonexistent.vol " + shellQuoted(iso()));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_FALSE(fs::exists(iso()));
}

}  // namespace

namespace {

// A file over 4 GiB goes in whole (ISO level 3 gives it several extents):
// its size as a reader sees it, its MD5 checked, and its bytes where they
// cross 4 GiB as written.
TEST_F(IsoExportTest, AFileOver4GiBGoesInWhole)
{
    constexpr std::uint64_t kSize = (std::uint64_t{5} << 30) + 3;
    if (fs::space(folder.path()).available < 4 * kSize)
        GTEST_SKIP() << "needs " << 4 * kSize / (1 << 30) << " GiB free in the temporary folder";
    writer.reset();
    fs::remove(image());
    ASSERT_TRUE(Volume::mount(image(), kSize + (1 << 20), writer).ok());
    // Each 8-byte word holds its own offset: a misplaced piece shows.
    const auto word = [](std::uint64_t offset) { return offset / 8; };
    ASSERT_TRUE(writer
                    ->appendVersion({"BIG.DAT"}, platform::attr::kArchive, kTime, dosDate(2026, 5, 1), kSize,
                                    [&](std::uint64_t offset, std::span<std::uint8_t> bytes) {
                                        for (std::size_t i = 0; i < bytes.size();) {
                                            const std::uint64_t at = offset + i;
                                            if (at % 8 == 0 && bytes.size() - i >= 8) {
                                                platform::putLe64(&bytes[i], word(at));
                                                i += 8;
                                            } else {
                                                bytes[i++] = static_cast<std::uint8_t>(word(at) >> (8 * (at % 8)));
                                            }
                                        }
                                        return platform::Status::done();
                                    })
                    .ok());
    const CommandResult r = exportDisc();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    fs::remove(image());

    const CommandResult check =
        runCommand("xorriso -abort_on FAILURE -md5 on -indev " + shellQuoted(iso()) + " -check_md5_r FAILURE / 2>&1");
    EXPECT_NE(check.output.find("File contents and their MD5 checksums match."), std::string::npos) << check.output;
    const fs::path out = folder / "BIG.DAT";
    const CommandResult x = runCommand("osirrox -indev " + shellQuoted(iso()) + " -extract /BIG.DAT " +
                                       shellQuoted(out.string()) + " 2>&1");
    ASSERT_EQ(x.exitCode, 0) << x.output;
    fs::remove(iso());
    ASSERT_EQ(fs::file_size(out), kSize);
    std::ifstream in(out, std::ios::binary);
    for (const std::uint64_t at : {std::uint64_t{0}, (std::uint64_t{4} << 30) - 5, kSize - 16}) {
        char bytes[16];
        in.seekg(static_cast<std::streamoff>(at));
        ASSERT_TRUE(in.read(bytes, sizeof bytes)) << at;
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            EXPECT_EQ(static_cast<std::uint8_t>(bytes[i]),
                      static_cast<std::uint8_t>(word(at + i) >> (8 * ((at + i) % 8))))
                << "byte " << at + i;
    }
}

}  // namespace
