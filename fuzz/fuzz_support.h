// What the fuzz targets of the media and the platform's files share: a
// scratch folder of the process's own where each input becomes a file, and
// a walk that lists every directory of a drive and reads every file.
#pragma once

#include "platform/drive.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzsupport {

namespace fs = std::filesystem;

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "qelv-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        path_ = pattern;
    }
    ~ScratchFolder() { fs::remove_all(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return path_; }

    // Writes the bytes as the file `name` in the folder, replacing what was there.
    std::string put(const std::string& name, const std::uint8_t* data, std::size_t size) const
    {
        const fs::path file = path_ / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return file.string();
    }

private:
    fs::path path_;
};

// Reads the open file to its end, at most `budget` bytes in all.
inline void readToEnd(platform::OpenFile& file, std::uint64_t& budget)
{
    std::vector<std::uint8_t> buffer(4096);
    for (std::size_t moved = 0; budget > 0; budget -= moved) {
        if (!file.read(buffer, moved).ok() || moved == 0)
            return;
        moved = std::min<std::uint64_t>(moved, budget);
    }
}

// Lists the directory and everything below it, reads each file, and calls
// visit(path, entry) for every entry. A walk goes at most `depth` levels
// down and reads at most `budget` bytes in all, so that a crafted tree
// cannot make one input run for long.
template <class Visit>
void walk(platform::Drive& drive, const platform::DrivePath& directory, int depth, std::uint64_t& budget, Visit&& visit)
{
    std::vector<platform::DirEntry> entries;
    if (depth == 0 || !drive.list(directory, entries).ok())
        return;
    for (const platform::DirEntry& entry : entries) {
        platform::DrivePath path = directory;
        path.push_back(entry.name);
        visit(path, entry);
        if (entry.attribute & platform::attr::kDirectory) {
            walk(drive, path, depth - 1, budget, visit);
            continue;
        }
        std::unique_ptr<platform::OpenFile> file;
        if (drive.open(path, platform::OpenMode::Read, file).ok()) {
            readToEnd(*file, budget);
            file->close();
        }
    }
}

}  // namespace fuzzsupport
