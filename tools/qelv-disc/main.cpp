// qelv-disc: lists and checks an optical volume image.
//
//   qelv-disc list VOLUME     one line per version (a withdrawn one marked
//                             so), then capacity and free space; exits 1
//                             saying where a disc damaged in the middle is
//                             damaged
//   qelv-disc check VOLUME    reads every record and every version's data to
//                             the end; names each damaged version and range
//                             and exits 1 when there is one
//   qelv-disc salvage VOLUME  lists as list does, searching a version 1 disc
//                             past its damage for further records (a best
//                             effort)
//   qelv-disc mount VOLUME FOLDER, qelv-disc unmount FOLDER: mount.h
//   qelv-disc export [--versions] [--as-of DATE] VOLUME OUT.iso: export.h
#include "export.h"
#include "mount.h"
#include "platform/optical/volume.h"
#include "platform/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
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
                 "usage: qelv-disc list VOLUME\n       qelv-disc check VOLUME\n       qelv-disc salvage VOLUME\n"
                 "       qelv-disc mount VOLUME FOLDER\n       qelv-disc unmount FOLDER\n"
                 "       qelv-disc export [--versions] [--as-of YYYY-MM-DD] VOLUME OUT.iso\n");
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

}  // namespace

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

namespace {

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

// Calls visit with the path and each version of every file below the
// directory, withdrawn ones too, oldest first. The path grows and shrinks
// with the walk.
template <class Visit>
void forEachVersion(const VolumeIndex& index, const Node& directory, std::string& path, std::vector<Version>& versions,
                    const Visit& visit)
{
    for (const Node* node : index.entries(directory)) {
        const std::size_t parentLength = path.size();
        path += '\\';
        appendPrintable(path, index.name(*node));
        if (node->directory) {
            forEachVersion(index, *node, path, versions, visit);
        } else {
            index.versions(*node, versions);
            for (const Version& v : versions)
                visit(path, v);
        }
        path.resize(parentLength);
    }
}

// Withdrawn versions are listed too, marked: their bytes are still on the
// disc. A name whose every version is withdrawn, or a deleted directory,
// shows only such lines. The lines go out in large writes.
void listVersions(const VolumeIndex& index)
{
    if (!index.label().empty())
        std::printf("label %s\n", printable(index.label()).c_str());
    std::string path;
    std::string out;
    out.reserve(2 * kOutputBlock);  // made once: each step of its growth would be fresh pages
    std::vector<Version> versions;
    forEachVersion(index, index.root(), path, versions, [&out](const std::string& at, const Version& v) {
        appendVersionLine(out, at, v);
        if (out.size() >= kOutputBlock) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    });
    std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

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

namespace {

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
    listVersions(volume->index());
    std::printf("capacity %llu bytes\nfree %llu bytes\n", static_cast<unsigned long long>(volume->capacity()),
                static_cast<unsigned long long>(volume->freeBytes()));
    const std::string damage = damageDescription(volume->scan());
    if (damage.empty())
        return 0;
    std::fprintf(stderr, "qelv-disc: %s: %s\n", printable(image).c_str(), damage.c_str());
    return 1;
}

// An image opened for a scan of its own: its header read.
struct OpenImage {
    platform::UniqueFd fd;
    std::uint64_t size = 0;
    std::uint64_t capacity = 0;
    format::DiscFormat disc;
};

bool openImage(const std::string& image, OpenImage& opened)
{
    if (!isImageFile(image))
        return false;
    opened.fd.reset(::open(image.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st { };
    format::Header header{};
    if (!opened.fd.valid() || ::fstat(opened.fd.get(), &st) != 0 ||
        ::pread(opened.fd.get(), header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()) ||
        !format::decodeHeader(header, opened.capacity, opened.disc)) {
        std::fprintf(stderr, "qelv-disc: %s: no valid volume header\n", printable(image).c_str());
        return false;
    }
    opened.size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

// Scans the image's records into the index.
ScanResult scanInto(const OpenImage& opened, VolumeIndex& index, const ScanOptions& options)
{
    return scanRecords(opened.fd.get(), opened.size, opened.capacity, opened.disc, options,
                       [&index](std::uint64_t offset, const format::RecordHeader&, const format::MetaRecord* meta,
                                bool pastDamage) { return !meta || index.apply(*meta, offset, pastDamage); });
}

int salvage(const std::string& image)
{
    OpenImage opened;
    if (!openImage(image, opened))
        return 1;
    VolumeIndex index(opened.disc.recordHeaderSize());
    ScanOptions options;
    options.salvage = true;
    const ScanResult scan = scanInto(opened, index, options);
    listVersions(index);
    const std::string damage = damageDescription(scan);
    if (damage.empty())
        return 0;
    std::fprintf(stderr, "qelv-disc: %s: %s\n", printable(image).c_str(), damage.c_str());
    if (opened.disc.version == 1)
        std::fprintf(stderr,
                     "qelv-disc: %s: a best effort: on a version 1 disc the data of a file may hold what passes "
                     "for a record, so what is listed after the damage may not all be the disc's own\n",
                     printable(image).c_str());
    return 1;
}

}  // namespace

// A count of bytes as "3.2 GB" (units of 1000), "512 bytes" below a kB.
std::string bytesFigure(std::uint64_t bytes)
{
    if (bytes < 1000)
        return std::to_string(bytes) + " bytes";
    const char* const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double figure = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    while (figure >= 1000 && unit + 1 < std::size(units)) {
        figure /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", figure, units[unit]);
    return text;
}

namespace {

// The check's progress on one line of the terminal: bytes read of the
// total, percent, time left. Drawn at most a few times a second; nothing
// when the error stream is not a terminal.
class Progress {
public:
    explicit Progress(std::uint64_t total) : total_(total), shown_(::isatty(STDERR_FILENO) == 1) { }
    ~Progress() { clear(); }

    void at(std::uint64_t offset)
    {
        if (!shown_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now < next_)
            return;
        next_ = now + std::chrono::milliseconds(200);
        const double done = total_ == 0 ? 1 : static_cast<double>(std::min(offset, total_)) / total_;
        const double spent = std::chrono::duration<double>(now - start_).count();
        std::string line = "\r" + bytesFigure(offset) + " of " + bytesFigure(total_) + " read, " +
                           std::to_string(static_cast<int>(done * 100)) + " %";
        if (done > 0 && spent >= 1) {
            const auto left = static_cast<long long>(spent / done - spent);
            char text[48];
            std::snprintf(text, sizeof text, ", %lld:%02lld left", left / 60, left % 60);
            line += text;
        }
        drawn_ = std::max(drawn_, line.size());
        line.resize(drawn_, ' ');
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }

    void clear()
    {
        if (drawn_ == 0)
            return;
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawn_), "");
        drawn_ = 0;
    }

private:
    std::uint64_t total_;
    bool shown_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point next_ = start_;
    std::size_t drawn_ = 0;
};

// True when the offset lies in one of the ranges (in image order).
bool inDamage(const std::vector<DamagedRange>& damage, std::uint64_t offset)
{
    const auto after = std::upper_bound(damage.begin(), damage.end(), offset,
                                        [](std::uint64_t at, const DamagedRange& range) { return at < range.from; });
    return after != damage.begin() && offset < std::prev(after)->to;
}

int check(const std::string& image)
{
    OpenImage opened;
    if (!openImage(image, opened))
        return 1;
    VolumeIndex index(opened.disc.recordHeaderSize());
    Progress progress(opened.size);
    ScanOptions options;
    options.verifyData = true;
    options.progress = [&progress](std::uint64_t offset) { progress.at(offset); };
    const ScanResult scan = scanInto(opened, index, options);
    progress.clear();

    const std::string name = printable(image);
    std::uint64_t damagedVersions = 0;
    std::string path;
    std::vector<Version> versions;
    forEachVersion(index, index.root(), path, versions, [&](const std::string& at, const Version& v) {
        if (v.size == 0 || !inDamage(scan.damage, v.dataOffset))
            return;
        ++damagedVersions;
        std::fprintf(stderr, "qelv-disc: %s: %s[%u]: data damaged at byte %llu\n", name.c_str(), at.c_str(), v.number,
                     static_cast<unsigned long long>(v.dataOffset));
    });
    for (const DamagedRange& range : scan.damage)
        std::fprintf(stderr, "qelv-disc: %s: damaged at bytes %llu to %llu (%s)%s\n", name.c_str(),
                     static_cast<unsigned long long>(range.from), static_cast<unsigned long long>(range.to),
                     range.problem.c_str(),
                     range.to == opened.size && opened.disc.version == 1
                         ? ": what was written after it cannot be read (qelv-disc salvage searches further)"
                         : "");
    const bool sound = scan.end == ScanEnd::Clean || (scan.end == ScanEnd::Torn && scan.zeroTail);
    if (scan.end == ScanEnd::Torn && !scan.zeroTail)
        std::fprintf(stderr, "qelv-disc: %s: a torn tail at byte %llu (%s): the next write overwrites it\n",
                     name.c_str(), static_cast<unsigned long long>(scan.validEnd), scan.problem.c_str());
    std::printf("%s: %llu versions, %llu damaged, %s read\n", name.c_str(),
                static_cast<unsigned long long>(index.versionCount()), static_cast<unsigned long long>(damagedVersions),
                bytesFigure(scan.bytesRead + format::kHeaderSize).c_str());
    return sound ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::string(argv[1]) == "export") {
        const int code = exportDisc(argc - 2, argv + 2);
        return code == 2 ? usage() : code;
    }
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
    if (command == "salvage")
        return salvage(argv[2]);
    return usage();
}
