/*
 * Checks that a disc image, mounted read-only, reads like an ordinary folder tree, with older file
 * versions reachable through tags in their names. A test first appends files, folders, withdrawals
 * and deletions through the writer volume. mountView then closes the writer and opens the same
 * image again for the view, which answers the listing, stat, open and read calls. The records
 * therefore have to be complete before mountView, and the writer is null afterwards. Failures come
 * back as negative errno values, which the tests compare directly.
 */
#include "mount/disc_view.h"

#include "krimp/driver.h"
#include "krimp/memory_host.h"
#include "platform/dos_time.h"
#include "platform/optical/volume_format.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using mount::DiscView;
using platform::DrivePath;
using platform::optical::Volume;
using testsupport::readHostFile;
using testsupport::writeHostFile;
namespace format = platform::optical::format;

using Bytes = std::vector<std::uint8_t>;

// DOS packed time: the hour from bit 11, the minutes from bit 5 and the halved seconds below.
// Shifts bind tighter than |, so no parentheses are needed.
constexpr std::uint16_t kTime = 10 << 11 | 15 << 5;  // 10:15:00
// The year is counted from 1980, so 47 stands for 2027; the month starts at bit 5 and the day
// fills the low bits.
constexpr std::uint16_t kDate = 47 << 9 | 1 << 5 | 3;  // 2027-01-03

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// The bytes compacted by the KRIMP driver, as a Backup in KRIMP form stores them.
Bytes compacted(const Bytes& plain)
{
    krimp::MemoryHost host;
    krimp::Workspace space;
    host.files["in"].bytes = plain;
    std::vector<std::string> words{"", "/e", "/c", "/r", "in", "out"};
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns Bytes.
    EXPECT_EQ(krimp::KrimpFile(host, space, words), 1);
    return host.files["out"].bytes;
}

// Text that compacts well and whose every offset can be told apart.
Bytes numberedLines(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "line " + std::to_string(i) + " of the report\n";
    return bytesOf(text);
}

class DiscViewTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Volume::mount(image(), 64 << 20, writer).ok()); }

    std::string image() const { return (folder / "disc.vol").string(); }

    // Adding the same path again makes the next version, numbered from 1. A failing ASSERT leaves
    // just this helper, and the test itself goes on.
    void add(const DrivePath& path, const Bytes& bytes, std::uint8_t attribute = platform::attr::kArchive)
    {
        ASSERT_TRUE(writer->appendVersion(path, attribute, kTime, kDate, bytes).ok());
    }
    void folderOf(const DrivePath& path)
    {
        ASSERT_TRUE(writer->appendRecord(format::DirectoryRecord{path, platform::attr::kDirectory, kTime, kDate}).ok());
    }
    // Gives the newest version's offset, so it has to be asked right after that version is added
    // and before the writer is released. The path must be on the disc, because the result of find
    // is dereferenced unchecked.
    std::uint64_t dataOffset(const DrivePath& path)
    {
        return writer->index().newest(*writer->index().find(path))->dataOffset;
    }

    // The disc as the mount sees it: mounted read-only from its image.
    void mountView()
    {
        // What was appended has to reach the image, and the writer has to let go of it, before the
        // second mount reads it. The capacity is given when the image is made; this mount passes
        // none.
        ASSERT_TRUE(writer->flush().ok());
        writer.reset();
        std::unique_ptr<Volume> volume;
        ASSERT_TRUE(Volume::mount(image(), std::nullopt, volume, true).ok());
        view = std::make_unique<DiscView>(std::move(volume));
    }

    // A set hides the order and any repeated name, so a test that cares about either has to
    // collect the names itself.
    std::set<std::string> names(const std::string& path)
    {
        std::set<std::string> found;
        EXPECT_EQ(view->readdir(path, [&](const std::string& name, mode_t,
                                          const struct stat*) { return found.insert(name).second; }),
                  0)
            << path;
        return found;
    }

    // The whole file read in pieces of the size.
    std::string readAll(const std::string& path, std::size_t piece = 4096)
    {
        // Errors are returned as text in angle brackets, so one string comparison covers both the
        // content and the error code.
        if (const int error = view->open(path, O_RDONLY); error != 0)
            return "<open " + std::to_string(error) + ">";
        std::string content;
        Bytes buffer(piece);
        for (;;) {
            // The offset is the amount read so far, so short reads are followed up correctly, and
            // a read of zero bytes ends the file.
            const long n = view->read(path, content.size(), buffer);
            if (n < 0)
                return "<read " + std::to_string(n) + ">";
            if (n == 0)
                break;
            content.append(buffer.begin(), buffer.begin() + n);
        }
        return content;
    }

    struct stat statOf(const std::string& path)
    {
        struct stat st { };
        EXPECT_EQ(view->getattr(path, st), 0) << path;
        return st;
    }

    // Declared before both volumes and so destroyed after them: the image's folder outlives
    // whatever has the image open.
    testsupport::TempFolder folder;
    std::unique_ptr<Volume> writer;
    std::unique_ptr<DiscView> view;
};

// The folder shows what the program shows: newest versions at their names,
// older ones by tag only, withdrawn versions and deleted names nowhere; the
// versions folder lists each version with its tag before the extension.
TEST_F(DiscViewTest, NamesShowTheNewestVersionsAndTagsReachEveryOther)
{
    folderOf({"DOCS"});
    for (const char* text : {"first", "second", "third", "withdrawn fourth"})
        add({"DOCS", "report.txt"}, bytesOf(text));
    // Version 4 is withdrawn, so version 3 becomes the one shown under the plain name.
    ASSERT_TRUE(writer->appendRecord(format::WithdrawRecord{{"DOCS", "report.txt"}, 4}).ok());
    add({"DOCS", "gone.txt"}, bytesOf("deleted"));
    ASSERT_TRUE(writer->appendRecord(format::DeleteRecord{{"DOCS", "gone.txt"}}).ok());
    // This name already ends like a version tag. It is shown with [0] added, which keeps it apart
    // from version 1 of a file called weird.
    add({"DOCS", "weird[1]"}, bytesOf("a name of its own"));
    add({"README"}, bytesOf("top"), platform::attr::kReadOnly);
    // At the top the versions folder takes this name, so the disc's own file can be reached just
    // as /.versions/.versions[1].
    add({".versions"}, bytesOf("a name of the disc's own"));
    mountView();

    // Collected in a vector, since names() would hide .versions being listed twice.
    std::vector<std::string> top;
    view->readdir("/", [&](const std::string& name, mode_t, const struct stat*) {
        top.push_back(name);
        return true;
    });
    EXPECT_EQ(top, (std::vector<std::string>{".", "..", ".versions", "DOCS", "README"}));  // once each
    EXPECT_EQ(names("/DOCS"), (std::set<std::string>{".", "..", "report.txt", "weird[1][0]"}));
    EXPECT_EQ(names("/.versions"), (std::set<std::string>{".", "..", "DOCS", "README[1]", ".versions[1]"}));
    EXPECT_EQ(names("/.versions/DOCS"),
              (std::set<std::string>{".", "..", "report[1].txt", "report[2].txt", "report[3].txt", "weird[1][0][1]"}));

    const std::map<std::string, std::string> contents{
        {"/DOCS/report.txt", "third"},
        {"/DOCS/report.txt[1]", "first"},
        {"/DOCS/report.txt[2]", "second"},
        {"/.versions/DOCS/report[2].txt", "second"},
        {"/DOCS/weird[1][0]", "a name of its own"},
        {"/.versions/DOCS/weird[1][0][1]", "a name of its own"},
        {"/README", "top"},
        {"/.versions/.versions[1]", "a name of the disc's own"},
    };
    for (const auto& [path, content] : contents)
        EXPECT_EQ(readAll(path), content) << path;

    const std::map<std::string, int> missing{
        {"/DOCS/report.txt[4]", -ENOENT},  // withdrawn
        {"/DOCS/report.txt[9]", -ENOENT},
        {"/DOCS/gone.txt", -ENOENT},
        {"/DOCS/gone.txt[1]", -ENOENT},
        {"/DOCS/weird", -ENOENT},  // "weird[1]" is version 1 of "weird", which is not there
        {"/DOCS/report.txt/x", -ENOTDIR},
        {"/DOCS[1]", -ENOENT},  // a folder has no versions
        {"/docs", -ENOENT},  // names match exactly, as the host's do
        {"/.versions/DOCS/report.txt", -ENOENT},  // files there carry a tag
        {"/.versions/DOCS/report[4].txt", -ENOENT},
        {"/" + std::string(256, 'x'), -ENAMETOOLONG},
    };
    struct stat st { };
    for (const auto& [path, error] : missing)
        EXPECT_EQ(view->getattr(path, st), error) << path;

    const struct stat readOnly = statOf("/README");
    // The read-only attribute becomes mode 0444, while an ordinary file shows 0644 although the
    // mount refuses writing.
    EXPECT_EQ(readOnly.st_mode, S_IFREG | 0444);
    EXPECT_EQ(readOnly.st_size, 3);
    EXPECT_EQ(readOnly.st_mtime, platform::unpackDateTime(kTime, kDate));
    EXPECT_EQ(statOf("/DOCS/report.txt").st_mode, S_IFREG | 0644);
    // A tagged name is measured by its own version: "first" has 5 bytes, whatever the newest one
    // holds.
    EXPECT_EQ(statOf("/DOCS/report.txt[1]").st_size, 5);
    EXPECT_TRUE(S_ISDIR(statOf("/DOCS").st_mode));
    EXPECT_TRUE(S_ISDIR(statOf("/.versions/DOCS").st_mode));
}

TEST(VersionedNameTest, TheTagGoesBeforeTheLastExtensionAndComesBack)
{
    // The tag goes before the last dot, but a dot at the very start begins no extension, as
    // .profile shows. A name that already has brackets gets a further pair, and the way back
    // removes just that one: v[7][3].txt gives v[7].txt and 3.
    const std::map<std::string, std::string> cases{
        {"report.txt", "report[3].txt"},
        {"archive.tar.gz", "archive.tar[3].gz"},
        {"README", "README[3]"},
        {".profile", ".profile[3]"},
        {"x.", "x[3]."},
        {"weird[1][0]", "weird[1][0][3]"},
        {"a.b[2][0]", "a[3].b[2][0]"},
        {"v[7].txt", "v[7][3].txt"},
    };
    for (const auto& [shown, versioned] : cases) {
        EXPECT_EQ(mount::versionedName(shown, 3), versioned);
        const auto back = mount::splitVersionedName(versioned);
        ASSERT_TRUE(back) << versioned;
        EXPECT_EQ(back->first, shown);
        EXPECT_EQ(back->second, 3u);
    }
    // Not tags: a missing, zero, empty, non-numeric or negative number, and a tag with no name
    // before it.
    for (const char* untagged : {"report.txt", "a[0].txt", "a[].txt", "a[x]", "[3]", "a[-1]"})
        EXPECT_FALSE(mount::splitVersionedName(untagged)) << untagged;
}

// A compacted version reads expanded, with its expanded size, in any
// pieces, from any offset, also going back; a stream cut short is an error,
// never a short file.
TEST_F(DiscViewTest, CompactedVersionsReadExpanded)
{
    const Bytes plain = numberedLines(40000);  // about a MiB expanded
    const Bytes packed = compacted(plain);
    // Makes sure that the packed form really differs in size, so the size checks below can tell
    // stored from expanded.
    ASSERT_LT(packed.size(), plain.size() / 2);
    add({"BIG.TXT"}, packed);
    add({"CUT.TXT"}, Bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2)));
    add({"SHORT.TXT"}, Bytes{krimp::kSignature0, krimp::kSignature1, 1});  // too short to be expanded
    mountView();

    // A listing hands over the attributes it knows without expanding anything.
    const auto listedSizes = [&] {
        std::map<std::string, off_t> sizes;
        view->readdir("/", [&](const std::string& name, mode_t, const struct stat* st) {
            // A null stat means that the listing does not know the size; -1 records that.
            sizes[name] = st ? st->st_size : -1;
            return true;
        });
        return sizes;
    };
    // Has to come before the first stat of BIG.TXT: once getattr has found the expanded size, the
    // next listing reports it too.
    EXPECT_EQ(listedSizes()["BIG.TXT"], -1);
    EXPECT_EQ(listedSizes()["SHORT.TXT"], 3);

    const std::string expected(plain.begin(), plain.end());
    EXPECT_EQ(statOf("/BIG.TXT").st_size, static_cast<off_t>(plain.size()));
    EXPECT_EQ(listedSizes()["BIG.TXT"], static_cast<off_t>(plain.size()));
    // The text has 988,890 bytes, so the last piece size asks for more than the whole file in one
    // read.
    for (const std::size_t piece : {4096, 131072, 1000000})
        EXPECT_EQ(readAll("/BIG.TXT", piece), expected) << piece;

    // The order matters: 500010 lies inside the range just read, 7 goes far back, and 900000 is
    // asked twice.
    for (const std::uint64_t offset : {500000u, 500010u, 7u, 900000u, 900000u, 0u}) {
        Bytes buffer(100);
        ASSERT_EQ(view->read("/BIG.TXT", offset, buffer), 100) << offset;
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), expected.substr(offset, 100)) << offset;
    }
    Bytes tail(100);
    EXPECT_EQ(view->read("/BIG.TXT", plain.size() - 10, tail), 10);
    EXPECT_EQ(view->read("/BIG.TXT", plain.size() + 10, tail), 0);

    // Half a stream yields no expanded size, so the stored size is reported. Reading it gives
    // -EIO, which is -5, and not the part that could be expanded.
    EXPECT_EQ(statOf("/CUT.TXT").st_size, static_cast<off_t>(packed.size() / 2));
    EXPECT_EQ(readAll("/CUT.TXT"), "<read -5>");
    EXPECT_EQ(readAll("/SHORT.TXT"), std::string("\x06\xFF\x01", 3));
}

// Bytes that fail their checksum are never served, compacted or not, and
// the rest of the disc reads on.
TEST_F(DiscViewTest, DamagedVersionsAnswerEioAndTheOthersReadOn)
{
    add({"A.TXT"}, bytesOf("first, good"));
    add({"A.TXT"}, bytesOf("second, flipped later"));
    const std::uint64_t plain = dataOffset({"A.TXT"});
    add({"Z.TXT"}, compacted(numberedLines(100)));
    const std::uint64_t packed = dataOffset({"Z.TXT"});
    add({"B.TXT"}, bytesOf("untouched"));
    ASSERT_TRUE(writer->flush().ok());
    writer.reset();
    std::string bytes = readHostFile(image());
    // The data follows the record header, so this flips one bit inside the file's own bytes and
    // leaves the header as it was.
    bytes[plain + format::kRecordHeaderSize + 5] ^= 0x01;
    bytes[packed + format::kRecordHeaderSize + 40] ^= 0x01;
    writeHostFile(image(), bytes);
    // mountView flushes through the writer, so the changed image has to be mounted there again
    // first.
    ASSERT_TRUE(Volume::mount(image(), std::nullopt, writer).ok());
    mountView();

    for (const char* damaged : {"/A.TXT", "/Z.TXT"}) {
        EXPECT_EQ(statOf(damaged).st_nlink, 1u) << damaged;  // still listed and stat'ed
        // The second round makes sure that a failed read leaves nothing behind that a later one
        // would serve.
        for (int again = 0; again < 2; ++again)
            EXPECT_EQ(readAll(damaged), "<read -5>") << damaged;
    }
    EXPECT_EQ(readAll("/A.TXT[1]"), "first, good");
    EXPECT_EQ(readAll("/B.TXT"), "untouched");
}

TEST_F(DiscViewTest, EveryChangeIsRefused)
{
    folderOf({"DOCS"});
    add({"DOCS", "a.txt"}, bytesOf("a"));
    mountView();
    // O_TRUNC is refused even with read access, because truncating would change the file.
    for (const int flags : {O_WRONLY, O_RDWR, O_RDONLY | O_TRUNC})
        EXPECT_EQ(view->open("/DOCS/a.txt", flags), -EROFS) << flags;
    EXPECT_EQ(view->open("/DOCS", O_RDONLY), -EISDIR);
    EXPECT_EQ(DiscView::refuse(), -EROFS);
    Bytes buffer(4);
    EXPECT_EQ(view->read("/DOCS", 0, buffer), -EISDIR);
    EXPECT_EQ(view->read("/DOCS/b.txt", 0, buffer), -ENOENT);
    struct statvfs fs { };
    ASSERT_EQ(view->statfs(fs), 0);
    EXPECT_TRUE(fs.f_flag & ST_RDONLY);
    // The count is of files: the DOCS folder is not included.
    EXPECT_EQ(fs.f_files, 1u);
}

}  // namespace
