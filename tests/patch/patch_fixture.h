// Patches of a small program file in a folder of its own on the virtual PC:
// the tables of this test executable (the same bytes the program carries)
// laid out between filler bytes, so each test places the markers where it
// needs them. The build's own binaries are never patched.
#pragma once

#include "support/virtual_pc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace patchtest {

namespace fs = std::filesystem;

// How a patch mode ended: its exit code (0 when it returned) and what it
// printed on the standard output and on the error stream.
struct Ending {
    int code;
    std::string output;
    std::string errors;
};

// The tables as the program file holds them, marker included.
enum class Table { Menus, IndexLetters, Help, Messages, AnswerLetters, Colours };
std::string_view tableBytes(Table table);

using testsupport::readHostFile;
using testsupport::writeHostFile;

// The lines of the shipped English translation, each with its CR LF.
std::vector<std::string> englishLines();
std::string joinLines(const std::vector<std::string>& lines);

class PatchTest : public testsupport::VirtualPc {
protected:
    void SetUp() override;

    // Filler bytes, then each table with its offset from the file's start
    // (in increasing order), then some filler. Tables not named are absent.
    static std::string programBytes(const std::vector<std::pair<Table, std::size_t>>& layout);
    // Every table, a few kilobytes apart.
    static std::string fullProgram();

    // Writes the program file (mode 0751) and returns its path.
    fs::path writeProgram(std::string_view bytes);
    fs::path writeTranslation(const std::vector<std::string>& lines);

    Ending run(const std::function<void()>& patch);
    Ending translate(const fs::path& translation);

    // The names in the folder besides the program file and the inputs.
    std::vector<std::string> folderNames() const;

    const fs::path folder_ = root() / "program";
    const fs::path program_ = folder_ / "qelvoran";
};

// The NUL-terminated texts of count slots of the given width that follow
// the table's marker in file.
std::vector<std::string> slotTexts(std::string_view file, Table table, std::size_t width, int count,
                                   std::size_t firstSlotOffset = 0);

}  // namespace patchtest
