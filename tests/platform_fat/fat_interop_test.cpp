// Images written through the diskette drive must satisfy independent tools
// (fsck.fat, mtools), and images those tools (mtools, mkfs.fat) made must read
// correctly.
#include "fat_fixture.h"

#include "platform/fat/fat_drive.h"
#include "platform/fat/fat_format.h"

#include <algorithm>
#include <set>
#include <sstream>

using namespace fat_test;
using platform::DirEntry;
using platform::DiskSpace;
using platform::DrivePath;
using platform::fat::FatDrive;

namespace {

// Compares the FAT drive with mtools, mkfs.fat and fsck.fat in both directions: files written
// through the drive are listed and copied out by the tools, and images the tools made are read and
// extended through the drive. The helpers bring both sides to one form, so that a directory seen
// by mdir and the same directory seen by FatDrive::list become equal vectors of text rows.
// Contents come from pattern() with a seed, so a check can regenerate the expected bytes instead
// of keeping them.
std::string dosPath(const DrivePath& path)
{
    std::string text;
    for (const auto& name : path)
        text += "/" + name;
    return text;
}

// Collects all paths of the image from a recursive, bare mdir listing. Directories keep their
// trailing slash, so "::/SUB/" becomes "/SUB/" and cannot be mistaken for a file. The set makes
// the comparison independent of mdir's order.
std::set<std::string> mtoolsPaths(const std::string& image)
{
    CommandResult listing = run("mdir -/ -b -i " + shellQuoted(image) + " ::/");
    EXPECT_EQ(listing.exitCode, 0) << listing.output;
    std::set<std::string> paths;
    std::istringstream lines(listing.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("::", 0) == 0)
            paths.insert(line.substr(2));
    }
    return paths;
}

// One directory as mdir shows it and as the drive lists it: name (the long
// one where there is one), size and "YYYY-MM-DD HH:MM".
using Listing = std::vector<std::string>;

// Cuts mdir's fixed columns into rows of the form driveListing makes. Rows stay in directory
// order, so comparing the two vectors checks the order too.
Listing mtoolsListing(const std::string& image, const std::string& directory)
{
    CommandResult r = run("mdir -a -i " + shellQuoted(image) + " " + shellQuoted("::" + directory));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Listing rows;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        // The shortest row, such as "DATA     BIN         0 1991-01-03   1:05", is exactly 40
        // characters long. Headers and totals are shorter or start with a space, and a leading dot
        // marks the "." and ".." entries. A file like .profile is not lost here, because its row
        // starts with the 8.3 alias.
        if (line.size() < 40 || line[0] == ' ' || line[0] == '.' || line.rfind("Directory for", 0) == 0)
            continue;
        std::string base = line.substr(0, 8), ext = line.substr(9, 3);
        base.erase(base.find_last_not_of(' ') + 1);
        // For a blank extension find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // field is erased.
        ext.erase(ext.find_last_not_of(' ') + 1);
        std::istringstream fields(line.substr(12));
        std::string size, date, time;
        fields >> size >> date >> time;
        std::string longName;
        std::getline(fields, longName);
        longName.erase(0, longName.find_first_not_of(' '));
        std::string name = !longName.empty() ? longName : ext.empty() ? base : base + "." + ext;
        // mdir pads the hour with a space, which the stream extraction drops: "1:05" has to become
        // "01:05" to match the drive's row.
        if (time.size() == 4)
            time = "0" + time;
        // mdir prints <DIR> in place of a size, while the drive's entry is expected to carry 0.
        rows.push_back(name + " " + (size == "<DIR>" ? "0" : size) + " " + date + " " + time);
    }
    return rows;
}

// Unpacks the DOS stamps to the text mdir shows. Seconds are left out because mdir does not print
// them.
Listing driveListing(FatDrive& drive, const DrivePath& directory)
{
    std::vector<DirEntry> entries;
    EXPECT_TRUE(drive.list(directory, entries).ok());
    Listing rows;
    for (const DirEntry& e : entries) {
        char stamp[32];
        // The date holds the years since 1980 above bit 9, the month in bits 5 to 8 and the day in
        // bits 0 to 4: 5667 gives 11, 1 and 3, which is 1991-01-03.
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d", 1980 + (e.date >> 9), (e.date >> 5) & 15,
                      e.date & 31, e.time >> 11, (e.time >> 5) & 63);
        rows.push_back(e.name + " " + std::to_string(e.size) + " " + stamp);
    }
    return rows;
}

// The sizes lie around the 512-byte cluster: 0 needs no cluster, 512 one, 513 two. Content and
// stamp are not stored but follow from the position in the table, so a row put in the middle
// changes the seeds of those after it, and the checks below rely on DATA.BIN being first and on
// index 8.
struct Sample {
    DrivePath path;
    std::size_t size;
};

// Names around the 8.3 limits and the 13-character long-name slots.
const Sample kSamples[] = {
    {{"DATA.BIN"}, 0},
    {{"readme.txt"}, 1},
    {{"A long name with spaces.document"}, 5000},
    {{"exactly13char"}, 513},
    {{"abcdefghijklmn"}, 512},
    {{"twenty-six-characters-long"}, 70000},
    {{".profile"}, 10},
    {{"a+b=c;d.tx"}, 44},
    {{"\xC3\x9C"
      "ber stra\xC3\x9F"
      "e.txt"},
     77},  // beyond ASCII
    {{"SUB", "PLAIN.TXT"}, 3000},
    {{"SUB", "Nested Dir", "deep file.txt"}, 1025},
};

// Writes the samples through one drive, then checks the image three ways: with fsck.fat, with
// mtools, and through a second drive that has seen none of the writes.
TEST(FatInterop, ImageWrittenByDriveMatchesIndependentTools)
{
    TempFolder dir;
    std::string image = dir / "a.img";
    ASSERT_TRUE(platform::fat::formatImage(image, {.bytes = 0, .label = "", .serial = 0x1234ABCD}).ok());
    FatDrive drive(image);
    // Directories are made before the files, parent before child, since the samples in SUB need
    // their folders to exist.
    ASSERT_TRUE(drive.makeDirectory({"SUB"}).ok());
    ASSERT_TRUE(drive.makeDirectory({"SUB", "Nested Dir"}).ok());
    unsigned seed = 1;
    for (const Sample& s : kSamples) {
        std::unique_ptr<platform::OpenFile> file;
        ASSERT_TRUE(drive.create(s.path, 0, file).ok());
        std::size_t moved = 0;
        ASSERT_TRUE(file->write(pattern(s.size, seed), moved).ok());
        // The stamp comes from the seed: DATA.BIN has seed 1 and gets 1991-01-03 1:05, the very
        // text looked for in mdir's output below.
        ASSERT_TRUE(file->setTime(packedTime(seed, 5 * seed, 6), packedDate(1990 + seed, seed, 3 * seed)).ok());
        ASSERT_TRUE(file->close().ok());
        ++seed;
    }

    expectFsckClean(image);
    std::set<std::string> expected = {"/SUB/", "/SUB/Nested Dir/"};
    for (const Sample& s : kSamples)
        expected.insert(dosPath(s.path));
    EXPECT_EQ(mtoolsPaths(image), expected);
    // Starting again from 1 and walking the table in the same order regenerates the bytes each
    // file was written with.
    seed = 1;
    for (const Sample& s : kSamples)
        EXPECT_EQ(mcopyOut(image, dosPath(s.path), dir / "out"), pattern(s.size, seed++)) << dosPath(s.path);

    CommandResult root = run("mdir -i " + shellQuoted(image) + " ::/");
    EXPECT_NE(root.output.find("DATA     BIN         0 1991-01-03   1:05"), std::string::npos) << root.output;
    EXPECT_NE(root.output.find("Volume Serial Number is 1234-ABCD"), std::string::npos) << root.output;

    // A drive mounted afresh reads back what was written, as mdir shows it.
    FatDrive again(image);
    for (const std::string directory : {"/", "/SUB", "/SUB/Nested Dir"}) {
        DrivePath path;
        std::istringstream parts(directory.substr(1));
        // The root "/" leaves an empty string, which yields no parts and so the empty path;
        // "/SUB/Nested Dir" yields two parts.
        for (std::string part; std::getline(parts, part, '/');)
            path.push_back(part);
        Listing shown = mtoolsListing(image, directory);
        // Without this, rows that the parser failed to recognise would leave an empty listing, and
        // two empty listings would compare equal.
        EXPECT_FALSE(shown.empty()) << directory;
        EXPECT_EQ(driveListing(again, path), shown) << directory;
    }
    std::vector<DirEntry> entries;
    ASSERT_TRUE(again.list({}, entries).ok());
    std::vector<std::string> names;
    for (const DirEntry& e : entries)
        names.push_back(e.name);
    // Entries are expected in the order of creation, SUB first; the samples inside SUB do not show
    // up in the root.
    EXPECT_EQ(names, (std::vector<std::string>{"SUB", "DATA.BIN", "readme.txt", "A long name with spaces.document",
                                               "exactly13char", "abcdefghijklmn", "twenty-six-characters-long",
                                               ".profile", "a+b=c;d.tx", kSamples[8].path[0]}));
    seed = 1;
    for (const Sample& s : kSamples)
        EXPECT_EQ(readFile(again, s.path), pattern(s.size, seed++)) << dosPath(s.path);
}

// The opposite direction: mtools builds the image, and the drive must read names, aliases, stamps,
// label and contents from it, then write to it without harm.
TEST(FatInterop, ImageMadeByMtoolsReadsThroughDrive)
{
    TempFolder dir;
    std::string image = dir / "m.img";
    Bytes report = pattern(20000, 7);
    Bytes big = pattern(200000, 8);
    Bytes small = pattern(3, 9);
    writeHostFile(dir / "Report for 2024.txt", report);
    writeHostFile(dir / "BIG.DAT", big);
    writeHostFile(dir / "readme.txt", small);
    // The host file's time is fixed here and carried into the image by mcopy -m, so that stat can
    // be checked against known values.
    ASSERT_EQ(run("touch -d '2010-06-07 08:09:10' " + shellQuoted(dir / "Report for 2024.txt")).exitCode, 0);
    std::string img = " -i " + shellQuoted(image) + " ";
    // The order matters: mformat creates the image, and a folder must exist before anything goes
    // into it. A failing step ends the test, as later ones build on it.
    for (const std::string& step :
         {"mformat -C -f 1440 -v MTLABEL" + img + "::", "mmd" + img + "::/Docs",
          "mmd" + img + shellQuoted("::/Docs/Deeper Level"),
          "mcopy -m" + img + shellQuoted(dir / "Report for 2024.txt") + " " + shellQuoted("::/Docs/Deeper Level/"),
          "mcopy" + img + shellQuoted(dir / "BIG.DAT") + " ::/Docs/",
          "mcopy" + img + shellQuoted(dir / "readme.txt") + " ::/"}) {
        CommandResult r = run(step);
        ASSERT_EQ(r.exitCode, 0) << step << "\n" << r.output;
    }

    FatDrive drive(image);
    EXPECT_EQ(driveListing(drive, {}), mtoolsListing(image, "/"));
    EXPECT_EQ(driveListing(drive, {"Docs"}), mtoolsListing(image, "/Docs"));
    EXPECT_EQ(driveListing(drive, {"Docs", "Deeper Level"}), mtoolsListing(image, "/Docs/Deeper Level"));
    std::vector<DirEntry> root;
    ASSERT_TRUE(drive.list({}, root).ok());
    // The volume label is also stored as a root directory entry, but it must not be listed beside
    // the two real ones.
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(root[0].name, "Docs");
    EXPECT_EQ(root[0].attribute & platform::attr::kDirectory, platform::attr::kDirectory);
    EXPECT_EQ(root[1].name, "readme.txt");
    EXPECT_EQ(root[1].shortName, "README.TXT");

    EXPECT_EQ(readFile(drive, {"Docs", "BIG.DAT"}), big);
    EXPECT_EQ(readFile(drive, {"readme.txt"}), small);
    EXPECT_EQ(readFile(drive, {"Docs", "Deeper Level", "Report for 2024.txt"}), report);
    // Regardless of case, and through the 8.3 alias.
    EXPECT_EQ(readFile(drive, {"DOCS", "DEEPER LEVEL", "REPORT FOR 2024.TXT"}), report);
    // The aliases keep six characters of the name without its spaces and add ~1.
    EXPECT_EQ(readFile(drive, {"docs", "DEEPER~1", "REPORT~1.TXT"}), report);

    DirEntry entry;
    ASSERT_TRUE(drive.stat({"Docs", "Deeper Level", "Report for 2024.txt"}, entry).ok());
    EXPECT_EQ(entry.size, report.size());
    EXPECT_EQ(entry.date, packedDate(2010, 6, 7));
    // DOS times count in steps of two seconds, so the even 10 survives the trip unchanged.
    EXPECT_EQ(entry.time, packedTime(8, 9, 10));
    std::string label;
    ASSERT_TRUE(drive.volumeLabel(label).ok());
    EXPECT_EQ(label, "MTLABEL");

    // Writing into the tools' image keeps it sound for them.
    writeFile(drive, {"Docs", "Deeper Level", "Another long name.bin"}, pattern(9000, 10));
    // Clusters of the removed file that stayed marked as used would be reported by fsck.fat.
    ASSERT_TRUE(drive.remove({"Docs", "BIG.DAT"}).ok());
    expectFsckClean(image);
    EXPECT_EQ(mcopyOut(image, "/Docs/Deeper Level/Another long name.bin", dir / "out"), pattern(9000, 10));
}

// mkfs.fat makes its own choices where a diskette's layout leaves one: the
// drive finds its diskette empty with every cluster free, and what the drive
// writes there reads back through the 8.3 alias and keeps the image sound for
// fsck.fat and mtools.
TEST(FatInterop, ImageMadeByMkfsFatTakesFiles)
{
    const std::string mkfs = findProgram("mkfs.fat");
    ASSERT_FALSE(mkfs.empty()) << "mkfs.fat is not installed (bash scripts/install-deps tests)";
    // mkfs.fat -C takes the size in units of 1024 bytes, so 360 makes an image of 368640 bytes.
    for (const int kilobytes : {360, 1440}) {
        SCOPED_TRACE(kilobytes);
        TempFolder dir;
        const std::string image = dir / "k.img";
        const CommandResult made =
            run(shellQuoted(mkfs) + " -C " + shellQuoted(image) + " " + std::to_string(kilobytes));
        ASSERT_EQ(made.exitCode, 0) << made.output;

        FatDrive drive(image);
        std::vector<DirEntry> root;
        ASSERT_TRUE(drive.list({}, root).ok());
        EXPECT_TRUE(root.empty());
        DiskSpace space;
        ASSERT_TRUE(drive.diskSpace(space).ok());
        // The counts are compared with each other and not with fixed numbers, since the cluster
        // size is left to mkfs.fat.
        EXPECT_EQ(space.freeClusters, space.totalClusters);

        const Bytes content = pattern(100000, 11);
        writeFile(drive, {"Long File Name.bin"}, content);
        EXPECT_EQ(readFile(drive, {"LONGFI~1.BIN"}), content);
        expectFsckClean(image);
        EXPECT_EQ(mcopyOut(image, "/Long File Name.bin", dir / "out"), content);
    }
}

}  // namespace
