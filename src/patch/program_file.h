// The program's own executable file as the patch modes rewrite it. A running
// executable cannot be opened for writing, and a half-written one is a
// broken program: the patch goes into a copy beside the file (same mode and
// owner), which is flushed, checked and renamed over the file only when it
// is whole. Every failure before the rename leaves the file as it was.
#pragma once

#include "platform/unique_fd.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace patch {

// Says on the standard output why the patch stops, then ends the program
// with exit code 255.
[[noreturn]] void failPatch(std::string_view text);

// The end signals (SIGTERM, SIGQUIT, SIGHUP, and Ctrl-C's SIGINT) only
// record a request: a patch run honours it at its steps and at the latest
// just before its copy replaces the program's file, so the file stays as it
// was. Says so on the error stream and ends the program with exit code
// 128 + the signal's number; returns when no end was asked.
void endPatchIfRequested(const std::string& programPath);

// 1 + the index of the first occurrence of pattern in buffer[0, count), or 0.
std::size_t SearchBytes(std::string_view pattern, const char* buffer, std::size_t count);

// The window FindMarker reads the file through.
using SearchBuffer = std::array<char, 2048>;

// The markers of the patchable tables, taken from the tables themselves
// (so that each exists once in the executable): the search texts of the
// three text sections, the two letter strings and the ColorTable.
std::string_view menusMarker();
std::string_view indexLettersMarker();
std::string_view helpMarker();
std::string_view messagesMarker();
std::string_view answerLettersMarker();
std::string_view colourMarker();

// The program's file, open for reading. Fails with "Program File
// QELVORAN.EXE not found" when it cannot be opened.
struct ProgramFile {
    std::string path;  // without symbolic links: the rename replaces the file itself
    platform::UniqueFd fd;
    struct stat status { };
};
ProgramFile OpenProgramFile(const std::string& programPath);

// The copy beside the program's file that receives the patch.
class ProgramCopy {
public:
    // Copies the program's file byte for byte; a folder the user cannot
    // write to, a full disk or any other failure ends the program.
    explicit ProgramCopy(const ProgramFile& program);

    // Positions and transfers on the copy; a failure ends the program.
    [[nodiscard]] bool seek(std::size_t offset);
    std::size_t read(char* buffer, std::size_t size);
    void write(const char* data, std::size_t size);

    // Flushes the copy, checks that every marker is still there once and
    // at its old place, and renames the copy over the program's file.
    void replaceProgram();

private:
    // Says what failed and why (errno), then ends the program.
    [[noreturn]] void fail(const std::string& what) const;

    // The copy's name, removed when it goes unless the copy has replaced
    // the program's file; a member, so that a failure in the middle of the
    // constructor removes it too.
    struct CopyName {
        std::string path;
        CopyName() = default;
        CopyName(const CopyName&) = delete;
        CopyName& operator=(const CopyName&) = delete;
        ~CopyName();
    };

    std::string programPath_;
    CopyName copyName_;
    platform::UniqueFd fd_;
    std::vector<std::size_t> markerPlaces_;  // in the program's file, by marker
};

// Positions the copy one byte after the first occurrence of pattern (after
// a marker's NUL or its final '>'). The file is read in windows of 2048
// bytes, each starting the pattern's length before the end of the last, so
// that a marker cut by a window's edge is found whole. A missing marker
// ends the program.
void FindMarker(SearchBuffer& buffer, std::string_view pattern, ProgramCopy& file);

}  // namespace patch
