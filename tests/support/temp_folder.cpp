#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <stdlib.h>

namespace testsupport {

namespace {

// "qelv-SUITE.NAME-XXXXXX" for the running test, for mkdtemp. A
// parameterised test's name holds '/': every character but letters, digits
// and dots becomes '-'.
std::string folderPattern()
{
    std::string label;
    if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info())
        label = std::string(test->test_suite_name()) + "." + test->name() + "-";
    for (char& c : label) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.')
            c = '-';
    }
    return (fs::temp_directory_path() / ("qelv-" + label.substr(0, 120) + "XXXXXX")).string();
}

// Gives the owner every right on the folder and each folder below it, so
// that remove_all can enter and empty them all. Links are not followed.
void makeRemovable(const fs::path& folder)
{
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (fs::directory_iterator it(folder, ignored), end; it != end; it.increment(ignored)) {
        if (!it->is_symlink(ignored) && it->is_directory(ignored))
            makeRemovable(it->path());
    }
}

}  // namespace

TempFolder::TempFolder()
{
    std::string pattern = folderPattern();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder " + pattern);
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    makeRemovable(path_);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string readHostFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> readHostBytes(const fs::path& path)
{
    const std::string content = readHostFile(path);
    return {content.begin(), content.end()};
}

void writeHostFile(const fs::path& path, std::string_view content)
{
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
}

void writeHostFile(const fs::path& path, std::span<const std::uint8_t> content)
{
    writeHostFile(path, {reinterpret_cast<const char*>(content.data()), content.size()});
}

}  // namespace testsupport
