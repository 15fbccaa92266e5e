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

// Names fill the arena's first block (64 KiB) and its second (2 MiB) to
// their last bytes and go on in the next; a name that does not fit the
// rest of a block starts the next one.
TEST(VolumeIndexTest, NamesAcrossTheArenaBlocksReadBack)
{
    VolumeIndex index;
    std::uint64_t offset = 1000;
    const auto nameOf = [](int i) {
        return std::to_string(i + 10000) + std::string(i == 520 ? 200 : 123, 'x');  // 128 bytes, one of 205
    };
    for (int i = 0; i < 17'000; ++i)  // 512 names fill the first block, 16,384 the second
        ASSERT_TRUE(index.apply(format::VersionRecord{{nameOf(i)}, 1, 0x20, 0, 0, 0, 0}, offset += 100));
    for (int i : {0, 511, 512, 520, 16'894, 16'895, 16'896, 16'999}) {
        const Node* node = index.find({nameOf(i)}, NameMatch::Exact);
        ASSERT_NE(node, nullptr) << i;
        EXPECT_EQ(index.name(*node), nameOf(i)) << i;
    }
    EXPECT_EQ(index.entries(index.root()).size(), 17'000u);
}

// A name that was a directory, then a file, then a directory again keeps
// what it had as each: the stamp of the directory, the names within, and
// the version numbers of the file.
TEST(VolumeIndexTest, ANameTurnsFromDirectoryToFileAndBackKeepingWhatEachHad)
{
    VolumeIndex index;
    std::uint64_t offset = 1000;
    const auto apply = [&](const format::MetaRecord& record) { return index.apply(record, offset += 100); };
    ASSERT_TRUE(apply(format::VersionRecord{{"N"}, 1, 0x20, 0x1111, 0x2222, 0, 0}));
    ASSERT_TRUE(apply(format::WithdrawRecord{{"N"}, 1}));
    ASSERT_TRUE(apply(format::DirectoryRecord{{"N"}, 0x10, 0x3333, 0x4444}));
    ASSERT_TRUE(apply(format::VersionRecord{{"N", "inner"}, 1, 0x20, 0, 0, 0, 0}));
    const Node* node = index.find({"N"});
    EXPECT_EQ(index.stamp(*node).time, 0x3333);
    EXPECT_EQ(index.stamp(*node).date, 0x4444);
    EXPECT_EQ(index.versions(*node).size(), 1u);  // the withdrawn one, kept for its number

    ASSERT_TRUE(apply(format::WithdrawRecord{{"N", "inner"}, 1}));
    ASSERT_TRUE(apply(format::DeleteRecord{{"N"}}));
    EXPECT_FALSE(apply(format::VersionRecord{{"N"}, 1, 0x20, 0, 0, 0, 0}));
    ASSERT_TRUE(apply(format::VersionRecord{{"N"}, 2, 0x21, 0x5555, 0x6666, 0, 0}));
    node = index.find({"N"});
    ASSERT_FALSE(node->directory);
    EXPECT_EQ(index.newest(*node)->number, 2u);
    EXPECT_EQ(index.newest(*node)->time, 0x5555);
    ASSERT_TRUE(apply(format::AmendRecord{{"N"}, 0x01, 0x7777, 0x6666}));
    EXPECT_EQ(index.newest(*node)->attribute, 0x01);
    EXPECT_EQ(index.newest(*node)->time, 0x7777);

    ASSERT_TRUE(apply(format::WithdrawRecord{{"N"}, 2}));
    ASSERT_TRUE(apply(format::DirectoryRecord{{"N"}, 0x10, 0x1234, 0x5678}));
    EXPECT_EQ(index.stamp(*node).time, 0x1234);
    EXPECT_EQ(index.lastNumber(*index.exact(*node, "inner")), 1u);  // the name within, dead, keeps its number
    EXPECT_FALSE(apply(format::VersionRecord{{"N", "inner"}, 1, 0x20, 0, 0, 0, 0}));
    EXPECT_TRUE(apply(format::VersionRecord{{"N", "inner"}, 2, 0x20, 0, 0, 0, 0}));
}

// A deleted name and a renamed one keep their last numbers, and a rename
// onto a dead name with higher numbers keeps the higher: numbers are never
// given again.
TEST(VolumeIndexTest, DeletesAndRenamesKeepTheLastNumbersOfBothNames)
{
    VolumeIndex index;
    std::uint64_t offset = 1000;
    const auto apply = [&](const format::MetaRecord& record) { return index.apply(record, offset += 100); };
    const auto version = [&](const std::string& name, std::uint32_t number) {
        return apply(format::VersionRecord{{name}, number, 0x20, 0, 0, 0, 0});
    };
    for (std::uint32_t n = 1; n <= 5; ++n)
        ASSERT_TRUE(version("HIGH", n));
    ASSERT_TRUE(apply(format::DeleteRecord{{"HIGH"}}));
    EXPECT_EQ(index.lastNumber(*index.exact(index.root(), "HIGH")), 5u);
    EXPECT_TRUE(index.versions(*index.exact(index.root(), "HIGH")).empty());
    ASSERT_TRUE(version("LOW", 1));
    ASSERT_TRUE(version("LOW", 2));

    ASSERT_TRUE(apply(format::RenameRecord{{"LOW"}, {"HIGH"}}));
    const Node& high = *index.find({"HIGH"});
    EXPECT_EQ(index.lastNumber(high), 5u);
    std::vector<std::uint32_t> numbers;
    for (const auto& v : index.versions(high))
        numbers.push_back(v.number);
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(index.newest(high)->number, 2u);
    EXPECT_EQ(index.lastNumber(*index.exact(index.root(), "LOW")), 2u);
    EXPECT_TRUE(index.versions(*index.exact(index.root(), "LOW")).empty());
    EXPECT_EQ(index.versionCount(), 2u);

    EXPECT_FALSE(version("HIGH", 5));
    EXPECT_FALSE(version("LOW", 2));
    ASSERT_TRUE(version("LOW", 3));
    ASSERT_TRUE(version("HIGH", 6));
    ASSERT_TRUE(apply(format::WithdrawRecord{{"HIGH"}, 6}));
    EXPECT_EQ(index.newest(*index.find({"HIGH"}))->number, 2u);
    EXPECT_EQ(index.versions(*index.find({"HIGH"})).size(), 3u);
}

// A crafted disc cannot offer a name the DOS view cannot carry: a record
// that names one anywhere in its paths does not fit.
TEST(VolumeIndexTest, RecordsNamingANameTheDosViewCannotCarryDoNotFit)
{
    VolumeIndex index;
    std::uint64_t offset = 1000;
    const auto apply = [&](const format::MetaRecord& record) { return index.apply(record, offset += 100); };
    ASSERT_TRUE(apply(format::DirectoryRecord{{"D"}, 0x10, 0, 0}));
    ASSERT_TRUE(apply(format::VersionRecord{{"D", "F"}, 1, 0x20, 0, 0, 0, 0}));
    for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("a\\b"),
                                   std::string("a/b"), std::string("a\0b", 3)}) {
        EXPECT_FALSE(apply(format::DirectoryRecord{{bad}, 0x10, 0, 0})) << bad;
        EXPECT_FALSE(apply(format::VersionRecord{{bad}, 1, 0x20, 0, 0, 0, 0})) << bad;
        EXPECT_FALSE(apply(format::VersionRecord{{"D", bad}, 1, 0x20, 0, 0, 0, 0})) << bad;
        EXPECT_FALSE(apply(format::VersionRecord{{bad, "F"}, 1, 0x20, 0, 0, 0, 0})) << bad;
        EXPECT_FALSE(apply(format::RenameRecord{{"D", "F"}, {"D", bad}})) << bad;
        EXPECT_FALSE(apply(format::DeleteRecord{{"D", bad}})) << bad;
    }
    EXPECT_EQ(index.entries(index.root()).size(), 1u);
    EXPECT_EQ(index.entries(*index.find({"D"})).size(), 1u);
    EXPECT_EQ(index.versionCount(), 1u);
}

// Version numbers read back exactly whether they follow each other (the
// writer's way, kept as a count from the version before), skip (a disc
// written otherwise), or run long (a count is cut every so often), through
// withdrawals, a delete and a rename in between.
TEST(VolumeIndexTest, VersionNumbersReadBackAsTheRecordsGaveThem)
{
    VolumeIndex index;
    std::uint64_t offset = 1000;
    const auto apply = [&](const format::MetaRecord& record) { return index.apply(record, offset += 100); };
    const auto numbers = [&](const std::string& name) {
        std::vector<std::uint32_t> found;
        for (const auto& v : index.versions(*index.exact(index.root(), name)))
            found.push_back(v.number);
        return found;
    };
    const struct {
        const char* name;
        std::vector<std::uint32_t> given;
    } cases[] = {
        {"ONE", {1}},
        {"SKIPS", {5, 9, 10, 11, 40, 41}},
        {"LONG", {}},
        {"HIGHEST", {4294967294u, 4294967295u}},
    };
    std::vector<std::uint32_t> longRun;
    for (std::uint32_t n = 1; n <= 300; ++n)
        longRun.push_back(n == 150 ? 1000 : n < 150 ? n : n + 850);
    for (const auto& c : cases) {
        const auto& given = c.given.empty() ? longRun : c.given;
        for (const std::uint32_t n : given)
            ASSERT_TRUE(apply(format::VersionRecord{{c.name}, n, 0x20, 0, 0, 0, 0})) << c.name << " " << n;
        EXPECT_EQ(numbers(c.name), given) << c.name;
        EXPECT_EQ(index.lastNumber(*index.find({c.name})), given.back()) << c.name;
        EXPECT_FALSE(apply(format::VersionRecord{{c.name}, given.back(), 0x20, 0, 0, 0, 0})) << c.name;
    }

    ASSERT_TRUE(apply(format::WithdrawRecord{{"LONG"}, 1150}));
    EXPECT_FALSE(apply(format::WithdrawRecord{{"LONG"}, 1150}));
    ASSERT_TRUE(apply(format::WithdrawRecord{{"LONG"}, 1149}));
    EXPECT_EQ(index.newest(*index.find({"LONG"}))->number, 1148u);
    ASSERT_TRUE(apply(format::VersionRecord{{"LONG"}, 1151, 0x20, 0, 0, 0, 0}));
    ASSERT_TRUE(apply(format::DeleteRecord{{"LONG"}}));
    ASSERT_TRUE(apply(format::VersionRecord{{"LONG"}, 1152, 0x20, 0, 0, 0, 0}));
    ASSERT_TRUE(apply(format::VersionRecord{{"LONG"}, 1153, 0x20, 0, 0, 0, 0}));
    EXPECT_EQ(numbers("LONG"), (std::vector<std::uint32_t>{1152, 1153}));
    ASSERT_TRUE(apply(format::RenameRecord{{"SKIPS"}, {"ONE2"}}));
    ASSERT_TRUE(apply(format::VersionRecord{{"ONE2"}, 42, 0x20, 0, 0, 0, 0}));
    EXPECT_EQ(numbers("ONE2"), (std::vector<std::uint32_t>{5, 9, 10, 11, 40, 41, 42}));
    EXPECT_EQ(index.lastNumber(*index.exact(index.root(), "SKIPS")), 41u);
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
