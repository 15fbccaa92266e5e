// A seeded model of a user's tree for the benchmark generators: folders at
// realistic depths with realistic names, files spread over them with names
// unique within each folder. The same seed makes the same tree.
#pragma once

#include "platform/drive.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace bench {

using platform::DrivePath;

class TreeModel {
public:
    // About this many files a folder.
    static constexpr std::size_t kFilesPerFolder = 40;

    explicit TreeModel(std::uint64_t seed) : random_(seed) { }

    std::mt19937_64& random() { return random_; }
    // A number from 0 to n - 1.
    std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random_); }

    // Makes the folders for the files, then the files. Folders come out
    // sorted, so that each follows its parent; files folder by folder in
    // that order, sorted by name within each.
    void make(std::size_t files)
    {
        do
            addFolder();
        while (folders_.size() * kFilesPerFolder < files);
        std::sort(folders_.begin(), folders_.end());
        addFiles(files);
    }

    const std::vector<DrivePath>& folders() const { return folders_; }
    const std::vector<DrivePath>& files() const { return files_; }

private:
    // How many folders in a hundred lie at depth 1, 2, ... below the root.
    static constexpr std::array<double, 8> kDepthShare = {3, 12, 25, 25, 18, 10, 5, 2};

    static constexpr std::array<std::string_view, 32> kFolderWords = {
        "Documents", "src",     "include", "lib",       "tests",   "Photos", "invoices", "archive",
        "projects",  "drafts",  "Music",   "reports",   "old",     "config", "data",     "notes",
        "letters",   "clients", "scans",   "contracts", "build",   "assets", "images",   "shared",
        "work",      "misc",    "Travel",  "budget",    "minutes", "site",   "vendor",   "docs",
    };
    static constexpr std::array<std::string_view, 24> kFileWords = {
        "report", "invoice", "letter",           "notes",     "IMG",     "scan",  "main",  "util",  "parser",  "index",
        "README", "budget",  "minutes",          "draft",     "summary", "table", "chart", "photo", "diagram", "memo",
        "setup",  "backup",  "Quarterly review", "statement",
    };
    static constexpr std::array<std::string_view, 16> kExtensions = {
        ".txt", ".doc", ".pdf", ".jpg", ".c",   ".h",   ".cpp", ".xls",
        ".csv", ".md",  ".log", ".png", ".dat", ".zip", ".odt", "",
    };

    template <typename Words>
    std::string_view pick(const Words& words)
    {
        return words[below(words.size())];
    }

    std::string folderName()
    {
        std::string name(pick(kFolderWords));
        switch (below(4)) {
        case 0: name += " " + std::to_string(2000 + below(26)); break;
        case 1: name += "_" + std::to_string(below(100)); break;
        default: break;
        }
        return name;
    }

    std::string fileName()
    {
        std::string name(pick(kFileWords));
        switch (below(3)) {
        case 0: name += "_" + std::to_string(below(10000)); break;
        case 1: name += "-" + std::to_string(2000 + below(26)) + "-" + std::to_string(1 + below(12)); break;
        default: break;
        }
        return name + std::string(pick(kExtensions));
    }

    // A new folder goes at a depth drawn from kDepthShare, below a folder
    // one level up picked at random (or higher up while that level is empty).
    void addFolder()
    {
        std::size_t depth = std::discrete_distribution<std::size_t>(kDepthShare.begin(), kDepthShare.end())(random_);
        while (depth > 0 && byDepth_[depth - 1].empty())
            --depth;
        DrivePath path = depth > 0 ? folders_[byDepth_[depth - 1][below(byDepth_[depth - 1].size())]] : DrivePath{};
        path.push_back(folderName());
        if (!taken_.insert(path).second) {
            path.back() += " (" + std::to_string(folders_.size()) + ")";
            taken_.insert(path);
        }
        byDepth_[depth].push_back(folders_.size());
        folders_.push_back(std::move(path));
    }

    // Files spread over the folders at random, with names unique within each
    // folder and apart from its subfolders' names; listed folder by folder,
    // as a walk finds them.
    void addFiles(std::size_t count)
    {
        std::vector<std::unordered_set<std::string>> names(folders_.size());
        for (const DrivePath& folder : folders_)
            if (folder.size() > 1) {
                const DrivePath parent(folder.begin(), folder.end() - 1);
                names[std::lower_bound(folders_.begin(), folders_.end(), parent) - folders_.begin()].insert(
                    folder.back());
            }
        std::vector<std::vector<std::string>> files(folders_.size());
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t folder = below(folders_.size());
            std::string name = fileName();
            while (!names[folder].insert(name).second)
                name = fileName();
            files[folder].push_back(std::move(name));
        }
        files_.reserve(count);
        for (std::size_t folder = 0; folder < folders_.size(); ++folder) {
            std::sort(files[folder].begin(), files[folder].end());
            for (std::string& name : files[folder]) {
                DrivePath path = folders_[folder];
                path.push_back(std::move(name));
                files_.push_back(std::move(path));
            }
        }
    }

    std::mt19937_64 random_;
    std::vector<DrivePath> folders_;
    std::vector<DrivePath> files_;
    std::set<DrivePath> taken_;  // the folders' paths, kept unique
    std::array<std::vector<std::size_t>, kDepthShare.size()> byDepth_;  // indexes into folders_
};

}  // namespace bench
