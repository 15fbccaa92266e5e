/*
 * Collects test data by walking system folders recursively and appending a piece of each regular
 * file to one shared buffer. The goals are totals for that buffer, not shares per folder, so a
 * folder that falls short leaves more for the next. The result can still end up smaller than
 * requested.
 */
#include "krimp_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace krimp::test {

namespace {

// Appends bytes of the regular files under `directory`, walked in name
// order, at most `piece` from each, until `out` holds `goal` bytes.
void gather(const std::filesystem::path& directory, std::size_t goal, std::size_t piece, Bytes& out)
{
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        if (out.size() >= goal) {
            return;
        }
        // Links are skipped before the directory test, which follows them and could lead the walk
        // round in a circle.
        if (entry.is_symlink(error)) {
            continue;
        }
        if (entry.is_directory(error)) {
            gather(entry.path(), goal, piece, out);
        } else if (entry.is_regular_file(error)) {
            std::ifstream file(entry.path(), std::ios::binary);
            Bytes chunk(std::min(piece, goal - out.size()));
            file.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
            // A file that is short or cannot be opened adds only the bytes really read, possibly
            // none.
            chunk.resize(static_cast<std::size_t>(file.gcount()));
            out.insert(out.end(), chunk.begin(), chunk.end());
        }
    }
}

}  // namespace

Bytes machineData(std::size_t size)
{
    Bytes data;
    gather("/usr/share", size / 3, 64 * 1024, data);
    gather("/usr/lib", 2 * size / 3, 256 * 1024, data);
    gather("/usr/bin", size, 256 * 1024, data);
    return data;
}

}  // namespace krimp::test
