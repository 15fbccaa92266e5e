// The volume index on its own: names in small directories and in large
// ones (which find their names through a table) behave the same.
#include "platform/optical/volume_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace optical_test {
namespace {

using platform::DrivePath;
using platform::NameMatch;
using platform::optical::Node;
using platform::optical::VolumeIndex;
namespace format = platform::optical::format;

class IndexTest : public ::testing::TestWithParam<int> {
protected:
    // A file version of no data: its offset only has to go up.
    bool version(const DrivePath& path, std::uint32_t number)
    {
        offset_ += 100;
        return index.apply(format::VersionRecord{path, number, 0x20, 0, 0, 0, 0}, offset_);
    }
    bool apply(const format::MetaRecord& record) { return index.apply(record, offset_ += 100); }

    std::string foundName(const DrivePath& path, NameMatch match = NameMatch::AnyCase)
    {
        const Node* node = index.find(path, match);
        return node ? std::string(index.name(*node)) : "<none>";
    }

    std::vector<std::uint32_t> numbers(const DrivePath& path)
    {
        std::vector<std::uint32_t> found;
        for (const auto& v : index.versions(*index.find(path, NameMatch::Exact)))
            found.push_back(v.number);
        return found;
    }

    // The names of the directory with the filler names left out.
    std::vector<std::string> names(const DrivePath& directory)
    {
        std::vector<std::string> found;
        for (const Node* node : index.entries(*index.find(directory)))
            if (index.name(*node).substr(0, 6) != "filler")
                found.emplace_back(index.name(*node));
        return found;
    }

    VolumeIndex index;
    std::uint64_t offset_ = 1000;
};

// The parameter is how many other names the directory holds before and
// between the names under test.
TEST_P(IndexTest, NamesMatchExactlyFirstThenTheFirstToAppearInAnyCase)
{
    const int filler = GetParam();
    ASSERT_TRUE(apply(format::DirectoryRecord{{"docs"}, 0x10, 0, 0}));
    for (int i = 0; i < filler; ++i)
        ASSERT_TRUE(version({"docs", "filler" + std::to_string(i)}, 1));
    ASSERT_TRUE(version({"docs", "Index.html"}, 1));
    for (int i = filler; i < 2 * filler; ++i)
        ASSERT_TRUE(version({"docs", "filler" + std::to_string(i)}, 1));
    ASSERT_TRUE(version({"docs", "index.html"}, 1));
    ASSERT_TRUE(version({"docs", "INDEX.HTML"}, 1));

    EXPECT_EQ(foundName({"DOCS", "index.html"}), "index.html");
    EXPECT_EQ(foundName({"docs", "INDEX.HTML"}), "INDEX.HTML");
    EXPECT_EQ(foundName({"docs", "index.HTML"}), "Index.html");
    EXPECT_EQ(foundName({"docs", "index.HTML"}, NameMatch::Exact), "<none>");
    if (filler > 0) {
        EXPECT_EQ(foundName({"docs", "FILLER" + std::to_string(filler)}), "filler" + std::to_string(filler));
    }
    EXPECT_EQ(foundName({"docs", "missing.txt"}), "<none>");

    // A deleted name is dead but keeps its numbers; any case then finds
    // the next to appear.
    ASSERT_TRUE(version({"docs", "Index.html"}, 2));
    ASSERT_TRUE(apply(format::DeleteRecord{{"docs", "Index.html"}}));
    EXPECT_EQ(foundName({"docs", "index.HTML"}), "index.html");
    EXPECT_FALSE(version({"docs", "Index.html"}, 2));
    ASSERT_TRUE(version({"docs", "Index.html"}, 3));
    EXPECT_EQ(numbers({"docs", "Index.html"}), std::vector<std::uint32_t>{3});

    // A rename makes a name where it first appears, after every other.
    ASSERT_TRUE(apply(format::RenameRecord{{"docs", "INDEX.HTML"}, {"docs", "moved.html"}}));
    EXPECT_EQ(foundName({"docs", "MOVED.HTML"}), "moved.html");
    EXPECT_EQ(names({"docs"}), (std::vector<std::string>{"Index.html", "index.html", "INDEX.HTML", "moved.html"}));
    EXPECT_EQ(index.versionCount(), static_cast<std::uint64_t>(2 * filler + 3));
}

INSTANTIATE_TEST_SUITE_P(SmallAndLargeDirectories, IndexTest, ::testing::Values(0, 5, 300));

TEST(VolumeIndexTest, VersionsChainOldestFirstAndWithdrawalsUncoverTheOneBefore)
{
    VolumeIndex index;
    std::uint64_t offset = 1000;
    for (std::uint32_t n = 1; n <= 3; ++n)
        ASSERT_TRUE(index.apply(format::VersionRecord{{"F"}, n, 0x20, 0, 0, 0, 0}, offset += 100));
    ASSERT_TRUE(index.apply(format::WithdrawRecord{{"F"}, 3}, offset += 100));
    EXPECT_FALSE(index.apply(format::WithdrawRecord{{"F"}, 3}, offset += 100));
    const Node& file = *index.find({"F"});
    EXPECT_EQ(index.newest(file)->number, 2u);
    std::vector<std::uint32_t> all;
    for (const auto& v : index.versions(file))
        all.push_back(v.number * 10 + v.withdrawn);
    EXPECT_EQ(all, (std::vector<std::uint32_t>{10, 20, 31}));
    EXPECT_EQ(index.liveVersions(file).size(), 2u);
    ASSERT_TRUE(index.apply(format::WithdrawRecord{{"F"}, 2}, offset += 100));
    ASSERT_TRUE(index.apply(format::WithdrawRecord{{"F"}, 1}, offset += 100));
    EXPECT_EQ(index.find({"F"}), nullptr);
    EXPECT_EQ(index.versionCount(), 0u);
    ASSERT_TRUE(index.apply(format::VersionRecord{{"F"}, 4, 0x20, 0, 0, 0, 0}, offset += 100));
    EXPECT_EQ(index.newest(*index.find({"F"}))->number, 4u);
}

// Names fill the arena's first part to its last byte and go on in the next.
TEST(VolumeIndexTest, NamesAcrossTheArenaPartsReadBack)
{
    VolumeIndex index;
    std::uint64_t offset = 1000;
    const auto nameOf = [](int i) { return std::to_string(i + 10000) + std::string(123, 'x'); };  // 128 bytes
    for (int i = 0; i < 8200; ++i)  // 8192 names fill 1 MiB
        ASSERT_TRUE(index.apply(format::VersionRecord{{nameOf(i)}, 1, 0x20, 0, 0, 0, 0}, offset += 100));
    for (int i : {0, 8191, 8192, 8199})
        ASSERT_NE(index.find({nameOf(i)}, NameMatch::Exact), nullptr) << i;
    EXPECT_EQ(index.entries(index.root()).size(), 8200u);
}

// A folder deleted between two records of the same folder is gone for the
// second: a version in it does not fit the index.
TEST(VolumeIndexTest, ARecordInAFolderDeletedJustBeforeDoesNotFit)
{
    VolumeIndex index;
    std::uint64_t offset = 1000;
    ASSERT_TRUE(index.apply(format::DirectoryRecord{{"D"}, 0x10, 0, 0}, offset += 100));
    ASSERT_TRUE(index.apply(format::VersionRecord{{"D", "F"}, 1, 0x20, 0, 0, 0, 0}, offset += 100));
    ASSERT_TRUE(index.apply(format::WithdrawRecord{{"D", "F"}, 1}, offset += 100));
    ASSERT_TRUE(index.apply(format::DeleteRecord{{"D"}}, offset += 100));
    EXPECT_FALSE(index.apply(format::VersionRecord{{"D", "F"}, 2, 0x20, 0, 0, 0, 0}, offset += 100));
    ASSERT_TRUE(index.apply(format::DirectoryRecord{{"D"}, 0x10, 0, 0}, offset += 100));
    ASSERT_TRUE(index.apply(format::VersionRecord{{"D", "F"}, 2, 0x20, 0, 0, 0, 0}, offset += 100));
}

}  // namespace
}  // namespace optical_test
