// Host folders and files of the tests: a temporary folder of one test's own,
// and whole host files read and written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

// A new folder under the system's temporary folder, named after the running
// test and made unique by mkdtemp, so that tests run side by side (ctest
// runs each in a process of its own) never share one. The destructor
// removes it with everything in it, folders a test made unwritable or
// unreadable included.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& name) const { return path_ / name; }

private:
    fs::path path_;
};

// The whole content of a host file; empty when it cannot be read.
std::string readHostFile(const fs::path& path);
std::vector<std::uint8_t> readHostBytes(const fs::path& path);
// Writes a whole host file in place of any before, making the folders above it.
void writeHostFile(const fs::path& path, std::string_view content);
void writeHostFile(const fs::path& path, std::span<const std::uint8_t> content);

}  // namespace testsupport
