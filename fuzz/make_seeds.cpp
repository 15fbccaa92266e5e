// Writes the seed corpus of each fuzz target into FOLDER/<target>/: small
// valid inputs made by the program's own writers (a disc with versions,
// folders, a rename and a label; a diskette with long and short names in
// the root and a folder; a store of stamps and flags) and a few texts of
// each form the readers take, so that the fuzzers start from inputs that
// reach deep into each reader.
#include "platform/fat/fat_drive.h"
#include "platform/fat/fat_format.h"
#include "platform/host/attribute_store.h"
#include "platform/optical/volume.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace format = platform::optical::format;

using Bytes = std::vector<std::uint8_t>;

// Ends the process with status 1. std::exit does not unwind the stack, so objects local to the
// callers are not destroyed and the scratch folder stays behind; the next run clears it.
void fail(const std::string& what)
{
    std::fprintf(stderr, "make_seeds: %s\n", what.c_str());
    std::exit(1);
}

// Since a failed status ends the run here, callers can use what the checked call produced, such as
// an opened file, without testing it again.
void check(const platform::Status& status, const char* what)
{
    if (!status.ok())
        fail(what);
}

Bytes bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

// A file that cannot be opened yields an empty result, not an error.
Bytes contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A seed: the mode byte some targets read first, then the bytes.
void put(const fs::path& folder, const std::string& name, const Bytes& bytes, std::optional<std::uint8_t> mode = {})
{
    // The first seed of a target makes its folder; for later seeds the folder already exists,
    // which is no error.
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    // Mode 0 is still written, as one zero byte; only an absent mode leaves the seed without a
    // prefix.
    if (mode)
        out.put(static_cast<char>(*mode));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state too, so this one test also covers it.
    if (!out)
        fail("cannot write " + (folder / name).string());
}

void writeDisc(const fs::path& out, const fs::path& scratch)
{
    const std::string image = (scratch / "seed.vol").string();
    std::unique_ptr<platform::optical::Volume> volume;
    check(platform::optical::Volume::mount(image, 64 << 10, volume), "cannot make a disc");
    check(volume->appendRecord(format::DirectoryRecord{{"DOCS"}, platform::attr::kDirectory, 0x6000, 0x5821}),
          "cannot make a folder on the disc");
    // Both rounds append to the same path, which gives README.TXT two versions for the withdrawal
    // below to work on.
    for (const char* text : {"first version", "second version, longer than the first"})
        check(volume->appendVersion({"DOCS", "README.TXT"}, 0x20, 0x6000, 0x5821, bytesOf(text)),
              "cannot write a version");
    // The "[2]" in this name has the same form as the tag the optical target adds to ask for a
    // version.
    check(volume->appendVersion({"Long name [2].txt"}, 0x20, 0, 0x5821, bytesOf("a name with a tag of its own")),
          "cannot write a version");
    check(volume->appendVersion({"EMPTY"}, 0x20, 0, 0x5821, {}), "cannot write a version");
    // The rename needs both earlier records: EMPTY as its source and DOCS as the folder it moves
    // into.
    check(volume->appendRecord(format::RenameRecord{{"EMPTY"}, {"DOCS", "EMPTY.OLD"}}), "cannot rename");
    check(volume->appendRecord(format::WithdrawRecord{{"DOCS", "README.TXT"}, 2}), "cannot withdraw");
    check(volume->appendRecord(format::LabelRecord{0, 0x5821, "BACKUP 1"}), "cannot label the disc");
    check(volume->flush(), "cannot flush the disc");
    // Lets go of the volume before its image is read back as a plain file.
    volume.reset();
    const Bytes disc = contentOf(image);
    // The same image serves both modes: the target mounts it as it is after an even first byte,
    // and recomputes the checksums first after an odd one.
    put(out / "optical_volume", "raw", disc, 0);
    put(out / "optical_volume", "sealed", disc, 1);
}

void writeFile(platform::Drive& drive, const platform::DrivePath& path, std::string_view text)
{
    std::unique_ptr<platform::OpenFile> file;
    check(drive.create(path, platform::attr::kArchive, file), "cannot make a file on the diskette");
    std::size_t moved = 0;
    check(file->write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), moved),
          "cannot write on the diskette");
    check(file->close(), "cannot close a file on the diskette");
}

// A 360K diskette cut after its first clusters: the boot sector, both
// tables, the root and the files' data, and nothing of the empty rest.
void writeDiskette(const fs::path& out, const fs::path& scratch)
{
    const std::string image = (scratch / "seed.img").string();
    // 368640 bytes are 360 * 1024, or 720 sectors of 512 bytes.
    check(platform::fat::formatImage(image, {368640, "SEED", 0x12345678}), "cannot format a diskette");
    {
        platform::fat::FatDrive drive(image);
        writeFile(drive, {"README.TXT"}, "a short name");
        // The name does not fit the 8.3 form, and 1500 bytes take up three 512-byte sectors, so
        // the seed has a long name and a file larger than one sector.
        writeFile(drive, {"A long file name.text"}, std::string(1500, 'l'));
        check(drive.makeDirectory({"SUB"}), "cannot make a folder on the diskette");
        writeFile(drive, {"SUB", "inner.txt"}, "in a folder");
        check(drive.flush(), "cannot flush the diskette");
    }
    Bytes bytes = contentOf(image);
    // Keeps 16384 of the 368640 bytes, so the seed stays small for the fuzzer to mutate.
    bytes.resize(16 << 10);
    put(out / "fat_image", "360k", bytes);
}

void writeStamps(const fs::path& out, const fs::path& scratch)
{
    const std::string file = (scratch / "stamps").string();
    {
        // The inner block destroys the store before its file is read back below. The paths are
        // only keys here; no such files are created.
        platform::AttributeStore store(file);
        store.setLabel("WORK DISK");
        store.setFlags("docs/hidden.txt", platform::attr::kHidden);
        store.setStamp("docs/readme.txt", {1234, 1700000000123456789, 42});
        // The values include a negative one and 1 << 40, which does not fit in 32 bits, next to a
        // name with characters a text format may have to escape.
        store.setStamp("a name with blanks and %", {5, -1, 1ULL << 40});
        store.setStamp("big", {1ULL << 40, 0, 7});
        if (!store.save())
            fail("cannot save a store");
    }
    put(out / "attribute_store", "store", contentOf(file));
}

void writeTexts(const fs::path& out)
{
    put(out / "machine_config", "drives",
        bytesOf("# the drives\n"
                "C: fixed    ~/work   exclude=*.tmp exclude-larger=10M\n"
                "E: fixed    \"/srv/a folder\"\n"
                "D: optical  discs/backup.vol          capacity=650M\n"
                "A: diskette ~/floppies/disk{n}.img      size=1440K\n"
                "B: diskette one.img two.img\n"));
    // The text after \x1A is a separate literal because a hex escape takes in every hex digit that
    // follows: joined up, the C of "C:" would become part of it. The line endings are mixed, CR LF
    // and a bare LF.
    put(out / "list_file", "entries",
        bytesOf("C:\\A.TXT\r\n"
                "C:\\DOCS\\B.TXT       an annotation\r\n"
                "-C:\\DATA\\BIG.DB\r\n"
                "\"C:\\a name%09with a tab\"[2]   quoted\r\n"
                "&BACKUP 1\r\n"
                "C:\\DOCS\\*.TXT\r\n"
                "C:\\LAST.TXT\x1A"
                "C:\\AFTER.TXT\n"),
        0);
    put(out / "list_file", "new-diskette", bytesOf("C:\\A.TXT\n+Put in the second diskette\nC:\\B.TXT\n"), 0);
    // Mode 1 selects the round trip, which puts "C:\" in front, so the seed carries no drive. It
    // holds blanks, quotes, a percent sign and a two-byte UTF-8 letter.
    put(out / "list_file", "path", bytesOf("a folder\\caf\xc3\xa9 \"quoted\" 100%.txt"), 1);
    // Each is a single string because the target splits words at blanks itself. The LIST command
    // needs no /SOURCE, only /LISTFILE and /DEST, and 29 February 1996 is a real date because 1996
    // is a leap year.
    const char* const commands[] = {
        "/BACKUP /TYPE ALL /SOURCE C: /DEST D: /QUIET",
        "/RETRIEVE /TYPE LIST /LISTFILE C:\\LISTS\\DAY.LST /DEST C: /FORM COMPRESS",
        "/BACKUP /TYPE INCREMENTAL /LISTTYPE DATE /MONTH 2 /DAY 29 /YEAR 1996 /SOURCE C /DEST D",
    };
    int n = 0;
    for (const char* command : commands)
        put(out / "batch_command", "command" + std::to_string(++n), bytesOf(command));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        fail("usage: make_seeds FOLDER");
    const fs::path out = argv[1];
    const fs::path scratch = out / "scratch";
    // Clears what an earlier run left if it stopped in fail, so that the writers start without old
    // images or stamps.
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    writeDisc(out, scratch);
    writeDiskette(out, scratch);
    writeStamps(out, scratch);
    writeTexts(out);
    // The scratch folder lies inside the output folder, so it would otherwise remain beside the
    // targets' seed folders.
    fs::remove_all(scratch);
    return 0;
}
