// What the two patch fuzz targets share: a small program file holding the
// program's tables between filler bytes (one marker cut by a 2048-byte
// window's edge), patched in a temporary folder with each input, and the
// check that the file is then either fully patched or untouched.
#pragma once

#include "state/give_up.h"
#include "ui/color_table.h"
#include "ui/message_table.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace patchfuzz {

namespace fs = std::filesystem;

struct Area {
    std::size_t start;  // first byte the patch may change
    std::size_t size;
};

class Program {
public:
    Program()
    {
        // The patch's messages would drown the fuzzer's own output.
        if (!std::freopen("/dev/null", "w", stdout))
            std::abort();
        std::string pattern = (fs::temp_directory_path() / "qelv-patch-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        folder_ = pattern;
        path_ = folder_ / "qelvoran";
        input_ = folder_ / "input";
        // Each table, its marker and the bytes a patch writes behind it.
        place(2048 - 10, ui::menusSectionBytes(), 24);
        place(5500, ui::indexLettersBytes(), 32);
        place(6000, ui::helpSectionBytes(), 27);
        place(10000, ui::messagesSectionBytes(), 24);
        place(18000, ui::answerLettersBytes(), 46);
        place(19000, ui::colorTableBytes(), 12);
        fill(bytes_.size() + 1000);
    }
    ~Program() { fs::remove_all(folder_); }

    // Runs the patch on a fresh copy of the program with data as its input
    // file, then aborts unless the file is untouched or, after a patch that
    // returned, changed only inside the tables.
    void patchWith(const std::uint8_t* data, std::size_t size,
                   const std::function<void(const std::string&, const std::string&)>& patch)
    {
        write(path_, bytes_);
        write(input_, std::string(reinterpret_cast<const char*>(data), size));
        bool returned = true;
        try {
            patch(path_.string(), input_.string());
        } catch (const app::ProgramExit& exit) {
            returned = exit.code == 0;
        }
        const std::string after = read(path_);
        if (std::distance(fs::directory_iterator(folder_), fs::directory_iterator()) != 2)
            std::abort();  // a copy was left behind
        if (!returned && after != bytes_)
            std::abort();
        if (after.size() != bytes_.size())
            std::abort();
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (after[i] != bytes_[i] && !insideAnArea(i))
                std::abort();
        }
    }

private:
    void fill(std::size_t size)
    {
        while (bytes_.size() < size)
            bytes_ += static_cast<char>(bytes_.size() % 7 == 0 ? 0 : 'a' + bytes_.size() % 23);
    }

    void place(std::size_t offset, std::string_view table, std::size_t markerBytes)
    {
        fill(offset);
        areas_.push_back({bytes_.size() + markerBytes, table.size() - markerBytes});
        bytes_ += table;
    }

    bool insideAnArea(std::size_t i) const
    {
        for (const Area& area : areas_) {
            if (i >= area.start && i < area.start + area.size)
                return true;
        }
        return false;
    }

    static void write(const fs::path& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    static std::string read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path folder_;
    fs::path path_;
    fs::path input_;
    std::string bytes_;
    std::vector<Area> areas_;
};

}  // namespace patchfuzz
