// qelv-disc: lists and checks an optical volume image.
//
//   qelv-disc list VOLUME    one line per version (a withdrawn one marked so),
//                            then capacity and free space; exits 1 saying
//                            where a disc damaged in the middle is damaged
//   qelv-disc check VOLUME   verifies every record's checksum; exits 1 naming
//                            the first bad record
//   qelv-disc mount VOLUME FOLDER, qelv-disc unmount FOLDER: mount.h
#include "mount.h"
#include "platform/optical/volume.h"
#include "platform/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace platform::optical;

constexpr std::size_t kOutputBlock = 1 << 16;

int usage()
{
    std::fprintf(stderr,
                 "usage: qelv-disc list VOLUME\n       qelv-disc check VOLUME\n"
                 "       qelv-disc mount VOLUME FOLDER\n       qelv-disc unmount FOLDER\n");
    return 2;
}

// "RHSA" with a dash for each attribute not set, written at p.
char* putFlags(char* p, std::uint8_t attribute)
{
    const char letters[] = {'R', 'H', 'S', 'A'};
    const std::uint8_t bits[] = {platform::attr::kReadOnly, platform::attr::kHidden, platform::attr::kSystem,
                                 platform::attr::kArchive};
    for (int i = 0; i < 4; ++i)
        *p++ = (attribute & bits[i]) ? letters[i] : '-';
    return p;
}

// A name as a terminal may show it, appended to the text: control
// characters (C0, DEL, C1) and bytes that are not UTF-8 as \xHH, so that a
// crafted disc cannot send escape sequences to the terminal.
void appendPrintable(std::string& out, std::string_view name)
{
    const auto plain = [](char c) { return c >= 0x20 && c < 0x7F; };  // plain ASCII, most names
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t run = i;
        while (i < name.size() && plain(name[i]))
            ++i;
        out.append(name, run, i - run);  // appended as one run
        if (i == name.size())
            break;
        const std::size_t start = i;
        const std::optional<char32_t> c = platform::decodeStrictUtf8(name, i);
        if (c && *c >= 0x20 && !(*c >= 0x7F && *c < 0xA0)) {
            out.append(name, start, i - start);
            continue;
        }
        for (std::size_t k = start; k < i; ++k) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(name[k]));
            out += hex;
        }
    }
}

std::string printable(std::string_view name)
{
    std::string out;
    appendPrintable(out, name);
    return out;
}

// The number in decimal, written at p.
char* putNumber(char* p, std::uint64_t value)
{
    char digits[20];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::copy(digits, end, p);
}

// A number below 100 in two digits, written at p.
char* putTwoDigits(char* p, unsigned value)
{
    *p++ = static_cast<char>('0' + value / 10);
    *p++ = static_cast<char>('0' + value % 10);
    return p;
}

// "PATH [n] SIZE YYYY-MM-DD HH:MM:SS RHSA", " withdrawn" after one taken back.
// The line after the path is written into a buffer of its own: this runs
// once for every version on the disc.
void appendVersionLine(std::string& out, const std::string& path, const Version& v)
{
    char line[80];  // two numbers of at most 20 digits and 39 bytes more
    char* p = line;
    *p++ = ' ';
    *p++ = '[';
    p = putNumber(p, v.number);
    *p++ = ']';
    *p++ = ' ';
    p = putNumber(p, v.size);
    *p++ = ' ';
    const unsigned year = 1980 + (v.date >> 9);  // 1980 to 2107
    p = putTwoDigits(p, year / 100);
    p = putTwoDigits(p, year % 100);
    *p++ = '-';
    p = putTwoDigits(p, (v.date >> 5) & 0x0F);
    *p++ = '-';
    p = putTwoDigits(p, v.date & 0x1F);
    *p++ = ' ';
    p = putTwoDigits(p, v.time >> 11);
    *p++ = ':';
    p = putTwoDigits(p, (v.time >> 5) & 0x3F);
    *p++ = ':';
    p = putTwoDigits(p, (v.time & 0x1F) * 2);
    *p++ = ' ';
    p = putFlags(p, v.attribute);
    out += path;
    out.append(line, p);
    if (v.withdrawn)
        out += " withdrawn";
    out += '\n';
}

// Withdrawn versions are listed too, marked: their bytes are still on the
// disc. A name whose every version is withdrawn, or a deleted directory,
// shows only such lines. The path grows and shrinks with the walk; the
// lines go out in large writes.
void listDirectory(const VolumeIndex& index, const Node& directory, std::string& path, std::string& out,
                   std::vector<Version>& versions)
{
    for (const Node* node : index.entries(directory)) {
        const std::size_t parentLength = path.size();
        path += '\\';
        appendPrintable(path, index.name(*node));
        if (node->directory) {
            listDirectory(index, *node, path, out, versions);
        } else {
            index.versions(*node, versions);
            for (const Version& v : versions)
                appendVersionLine(out, path, v);
            if (out.size() >= kOutputBlock) {
                std::fwrite(out.data(), 1, out.size(), stdout);
                out.clear();
            }
        }
        path.resize(parentLength);
    }
}

// Only a regular file is a volume image: a missing one is named so, and a
// pipe or device is never opened (a pipe would wait for a writer).
bool isImageFile(const std::string& image)
{
    struct stat st { };
    if (::stat(image.c_str(), &st) != 0) {
        std::fprintf(stderr, "qelv-disc: %s: %s\n", printable(image).c_str(),
                     errno == ENOENT ? "no such file" : std::strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "qelv-disc: %s: not a regular file\n", printable(image).c_str());
        return false;
    }
    return true;
}

int list(const std::string& image)
{
    if (!isImageFile(image))
        return 1;
    std::unique_ptr<Volume> volume;
    const platform::Status s = Volume::mount(image, std::nullopt, volume, true);
    if (!s.ok()) {
        std::fprintf(stderr, "qelv-disc: %s: not a readable optical volume\n", printable(image).c_str());
        return 1;
    }
    if (!volume->index().label().empty())
        std::printf("label %s\n", printable(volume->index().label()).c_str());
    std::string path;
    std::string out;
    out.reserve(2 * kOutputBlock);  // made once: each step of its growth would be fresh pages
    std::vector<Version> versions;
    listDirectory(volume->index(), volume->index().root(), path, out, versions);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::printf("capacity %llu bytes\nfree %llu bytes\n", static_cast<unsigned long long>(volume->capacity()),
                static_cast<unsigned long long>(volume->freeBytes()));
    const std::string damage = damageDescription(volume->scan());
    if (damage.empty())
        return 0;
    std::fprintf(stderr, "qelv-disc: %s: %s\n", image.c_str(), damage.c_str());
    return 1;
}

int check(const std::string& image)
{
    if (!isImageFile(image))
        return 1;
    platform::UniqueFd fd(::open(image.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st { };
    format::Header header{};
    std::uint64_t capacity = 0;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 ||
        ::pread(fd.get(), header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()) ||
        !format::decodeHeader(header, capacity)) {
        std::fprintf(stderr, "qelv-disc: %s: no valid volume header\n", printable(image).c_str());
        return 1;
    }
    VolumeIndex index;
    const ScanResult scan =
        scanRecords(fd.get(), static_cast<std::uint64_t>(st.st_size), capacity, true,
                    [&index](std::uint64_t offset, const format::RecordHeader&, const format::MetaRecord* meta) {
                        return !meta || index.apply(*meta, offset);
                    });
    if (scan.end != ScanEnd::Clean) {
        std::fprintf(stderr, "qelv-disc: %s: record %llu at offset %llu: %s%s\n", printable(image).c_str(),
                     static_cast<unsigned long long>(scan.records + 1), static_cast<unsigned long long>(scan.validEnd),
                     scan.problem.c_str(),
                     scan.end == ScanEnd::Torn
                         ? " (a torn tail: the next write overwrites it)"
                         : " (the disc is damaged there: what was written after it cannot be read)");
        return 1;
    }
    std::printf("%s: %llu records, %llu versions, all checksums good\n", printable(image).c_str(),
                static_cast<unsigned long long>(scan.records), static_cast<unsigned long long>(index.versionCount()));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "mount")
        return isImageFile(argv[2]) ? mountDisc(argv[2], argv[3]) : 1;
    if (argc != 3)
        return usage();
    const std::string command = argv[1];
    if (command == "unmount")
        return unmountDisc(argv[2]);
    if (command == "list")
        return list(argv[2]);
    if (command == "check")
        return check(argv[2]);
    return usage();
}
