/*
 * Turns a volume image into a new ISO file: the words are parsed, the source is mounted, the
 * exporter plans the image in build and then streams it out in write. The steps run in that order,
 * and one that fails ends the command before the next begins, so a bad date or an existing output
 * costs no mounting. One ExportReport, filled by build, supplies the notes, the totals and part of
 * the exit code. Messages and progress share the error stream, while the closing summary goes to
 * standard output.
 */
#include "export.h"

#include "export/iso_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using iso_export::ExportOptions;
using iso_export::ExportReport;

// "YYYY-MM-DD" as a DOS packed date (1980 to 2107), or nothing.
std::optional<std::uint16_t> parseDay(const std::string& text)
{
    unsigned year = 0, month = 0, day = 0;
    char rest = 0;
    // The fourth conversion has to fail: "2024-3-150" is ten characters long, but its last 0 lands
    // in rest, sscanf returns 4 and the text is refused.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4u-%2u-%2u%c", &year, &month, &day, &rest) != 3 ||
        year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    // Seven bits of year, four of month, five of day: 2024-03-15 gives 44 << 9 | 3 << 5 | 15 =
    // 22639. The range check above keeps each part within its bits.
    return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}

// The image's progress on one line of the terminal: bytes written of the
// total, percent, time left; a few times a second, and only on a terminal.
class WriteProgress {
public:
    WriteProgress() : shown_(::isatty(STDERR_FILENO) == 1) { }
    ~WriteProgress()
    {
        // Blanks the line and returns to its start, so the next message does not run into leftover
        // progress.
        if (drawn_ != 0)
            std::fprintf(stderr, "\r%*s\r", drawn_, "");
    }

    void at(std::uint64_t written, std::uint64_t total)
    {
        const auto now = std::chrono::steady_clock::now();
        // A total of zero would divide by zero below.
        if (!shown_ || now < next_ || total == 0)
            return;
        next_ = now + std::chrono::milliseconds(200);
        const double done = static_cast<double>(written) / static_cast<double>(total);
        const double spent = std::chrono::duration<double>(now - start_).count();
        // Assumes the average speed so far holds: a quarter written after 10 seconds gives 10 /
        // 0.25 - 10 = 30 seconds left. During the first second -1 suppresses the estimate.
        const long long left = done > 0 && spent >= 1 ? static_cast<long long>(spent / done - spent) : -1;
        char line[160];
        int n = std::snprintf(line, sizeof line, "\r%s of %s written, %d %%", bytesFigure(written).c_str(),
                              bytesFigure(total).c_str(), static_cast<int>(done * 100));
        if (left >= 0)
            n += std::snprintf(line + n, sizeof line - n, ", %lld:%02lld left", left / 60, left % 60);
        // The width never shrinks, so a shorter line is padded over the tail of a longer one.
        drawn_ = std::max(drawn_, n);
        std::fprintf(stderr, "%-*s", drawn_, line);
        std::fflush(stderr);
    }

private:
    bool shown_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    // Initialised from start_, which therefore has to be declared first; the first call can draw
    // at once.
    std::chrono::steady_clock::time_point next_ = start_;
    int drawn_ = 0;
};

// The volume image at the path, mounted read-only.
std::unique_ptr<iso_export::Volume> mountVolume(const std::string& image)
{
    if (!isImageFile(image))
        return nullptr;
    std::unique_ptr<iso_export::Volume> volume;
    if (!iso_export::Volume::mount(image, std::nullopt, volume, true).ok()) {
        std::fprintf(stderr, "qelv-disc: %s: not a readable optical volume\n", printable(image).c_str());
        return nullptr;
    }
    return volume;
}

// The image goes to a hidden file beside the output and takes its name
// once whole, so that a failed export leaves no image that looks whole.
bool writeImage(iso_export::IsoExport& exporter, const std::string& out)
{
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0: the folder part is empty and the
    // file goes to the current directory. Sharing the output's directory matters because a hard
    // link cannot cross file systems.
    const std::size_t slash = out.rfind('/');
    std::string temporary = out.substr(0, slash + 1) + ".qelv-export-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        std::fprintf(stderr, "qelv-disc: %s: %s\n", printable(out).c_str(), std::strerror(errno));
        return false;
    }
    std::string error;
    bool whole;
    {
        // The inner block ends the progress line before any error is printed.
        WriteProgress progress;
        whole = exporter.write(
            fd, [&progress](std::uint64_t written, std::uint64_t total) { progress.at(written, total); }, error);
    }
    // Flushed before the link, so the output name appears only after the data has been synced.
    if (whole && ::fsync(fd) != 0) {
        error = std::string("the image could not be written: ") + std::strerror(errno);
        whole = false;
    }
    // The mask can only be read by setting it, so it is put back at once. mkstemp creates the file
    // as 0600; a mask of 022 makes it 0644.
    const mode_t mask = ::umask(0);  // a new file's mode, as the user's mask leaves it
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    // The output is never replaced: link fails on a name that is there.
    if (whole && ::link(temporary.c_str(), out.c_str()) != 0) {
        // Taken before unlink, which could change errno.
        error = std::strerror(errno);
        whole = false;
    }
    ::unlink(temporary.c_str());
    if (!whole)
        std::fprintf(stderr, "qelv-disc: %s: %s; no image written\n", printable(out).c_str(), error.c_str());
    return whole;
}

}  // namespace

int exportDisc(int argc, char** argv)
{
    ExportOptions options;
    std::vector<std::string> names;
    for (int i = 0; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--versions") {
            options.versions = true;
        } else if (word == "--as-of" && i + 1 < argc) {
            options.asOf = parseDay(argv[++i]);
            if (!options.asOf) {
                std::fprintf(stderr, "qelv-disc: --as-of %s: not a day from 1980-01-01 to 2107-12-31 (YYYY-MM-DD)\n",
                             printable(argv[i]).c_str());
                return 2;
            }
        } else {
            // An unknown option, or --as-of without a day after it, also lands here and is counted
            // as a name.
            names.push_back(word);
        }
    }
    // No message here: the caller answers 2 with the usage text.
    if (names.size() != 2)
        return 2;
    const std::string& image = names[0];
    const std::string& out = names[1];
    // lstat also finds a symbolic link whose target is missing. This check only spares the work
    // early; the link call in writeImage decides if the name appears meanwhile.
    if (struct stat st{}; ::lstat(out.c_str(), &st) == 0) {
        std::fprintf(stderr, "qelv-disc: %s: exists; the export writes a new file only\n", printable(out).c_str());
        return 1;
    }
    const std::unique_ptr<iso_export::Volume> volume = mountVolume(image);
    if (!volume)
        return 1;
    if (options.asOf)
        std::fprintf(stderr,
                     "qelv-disc: as of the day by the versions' own dates: the disc keeps no session records\n");

    iso_export::IsoExport exporter(*volume, options);
    ExportReport report;
    std::string error;
    if (!exporter.build(report, error)) {
        std::fprintf(stderr, "qelv-disc: %s: %s; no image written\n", printable(out).c_str(), printable(error).c_str());
        return 1;
    }
    for (const iso_export::PathNote& note : report.mapped)
        std::fprintf(stderr, "qelv-disc: %s: %s\n", printable(note.path).c_str(), note.what.c_str());
    // The result is held back so that the versions left out are named even when writing failed.
    const bool written = writeImage(exporter, out);
    for (const iso_export::PathNote& note : report.leftOut)
        std::fprintf(stderr, "qelv-disc: %s: left out of the image: %s\n", printable(note.path).c_str(),
                     note.what.c_str());
    if (!written)
        return 1;
    std::printf("%s: %llu files, %s exported\n", printable(out).c_str(), static_cast<unsigned long long>(report.files),
                bytesFigure(report.bytes).c_str());
    const std::string damage = platform::optical::damageDescription(volume->scan());
    if (!damage.empty())
        std::fprintf(stderr, "qelv-disc: %s: %s\n", printable(image).c_str(), damage.c_str());
    if (!report.leftOut.empty())
        std::fprintf(stderr, "qelv-disc: %s: %zu damaged versions left out\n", printable(out).c_str(),
                     report.leftOut.size());
    // An image may exist although the code is 1: damage on the source disc counts even when no
    // version was left out.
    return report.leftOut.empty() && damage.empty() ? 0 : 1;
}
