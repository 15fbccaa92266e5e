// The pool of names the archive stamps and the indexes of discs share.
#include "platform_fixture.h"

#include "platform/host/attribute_store.h"
#include "platform/name_pool.h"
#include "platform/optical/volume_index.h"

#include <string>
#include <vector>

using namespace platform;

namespace {

// Names of every length class (empty, one byte of length, two, three, the
// longest), enough of them to fill the first block and the second to their
// ends, added before the pool shares and after: each reads back as added;
// once shared, a name added again while finding is the one already there,
// whether it came before or after sharing, and the table grows through
// many sizes; outside a finding, the name added just before is found.
TEST(NamePoolTest, NamesReadBackAndAreKeptOnceWhenShared)
{
    NamePool pool;
    std::vector<std::string> added;
    std::vector<std::uint32_t> numbers;
    const auto add = [&](const std::string& name) {
        added.push_back(name);
        numbers.push_back(pool.add(name));
        ASSERT_NE(numbers.back(), NamePool::kFull);
    };
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{127}, std::size_t{128},
                                     std::size_t{16383}, std::size_t{16384}, NamePool::kLongest})
        add(std::string(length, 'a'));
    for (int i = 0; i < 20'000; ++i)
        add("name " + std::to_string(i) + std::string(i % 200, 'x'));
    EXPECT_EQ(pool.add(std::string(NamePool::kLongest + 1, 'a')), NamePool::kFull);

    const auto readBack = [&] {
        for (std::size_t i = 0; i < added.size(); ++i)
            ASSERT_EQ(pool.name(numbers[i]), added[i]) << i;
    };
    readBack();
    EXPECT_NE(pool.add("name 7xxxxxxx"), numbers[7 + 7]);  // not shared yet: kept again
    pool.share();
    {
        const NamePool::Finding finding(pool);
        for (std::size_t i = 0; i < added.size(); i += 97)
            EXPECT_EQ(pool.add(added[i]), numbers[i]) << i;
        for (int i = 20'000; i < 40'000; ++i)
            add("name " + std::to_string(i) + std::string(i % 200, 'x'));
        for (std::size_t i = 0; i < added.size(); i += 13)
            EXPECT_EQ(pool.add(added[i]), numbers[i]) << i;
    }
    for (int i = 40'000; i < 41'000; ++i) {
        add("name " + std::to_string(i));
        EXPECT_EQ(pool.add(added.back()), numbers.back());
    }
    readBack();
}

// A store of archive stamps and the index of a disc hold the same names
// (as after a backup); a move, a rename or a forget on either side leaves
// the other's names as they were.
TEST(NamePoolTest, AStoreAndAnIndexHoldingTheSameNamesChangeOnlyTheirOwn)
{
    namespace optical = platform::optical;
    const testsupport::TempFolder folder;
    AttributeStore store((folder / "drive.attr").string());
    optical::VolumeIndex index;
    std::uint64_t offset = 1000;
    const auto apply = [&](const optical::format::MetaRecord& record) { return index.apply(record, offset += 100); };
    const FileStamp stamp{12, 34, 56};
    ASSERT_TRUE(apply(optical::format::DirectoryRecord{{"docs"}, 0x10, 0, 0}));
    for (const char* name : {"report.txt", "notes.txt"}) {
        ASSERT_TRUE(apply(optical::format::VersionRecord{{"docs", name}, 1, 0x20, 0, 0, 0, 0}));
        store.setStamp(std::string("docs/") + name, stamp);
    }

    store.move("docs", "papers");
    store.forget("papers/notes.txt");
    ASSERT_TRUE(apply(optical::format::RenameRecord{{"docs", "report.txt"}, {"docs", "final.txt"}}));
    std::vector<std::string> names;
    for (const optical::Node* node : index.entries(*index.find({"docs"})))
        names.emplace_back(index.name(*node));
    EXPECT_EQ(names, (std::vector<std::string>{"report.txt", "notes.txt", "final.txt"}));
    EXPECT_NE(index.find({"docs", "notes.txt"}), nullptr);
    EXPECT_EQ(store.find("papers/report.txt").stamp, stamp);
    EXPECT_FALSE(store.find("papers/notes.txt").stamped);
    EXPECT_FALSE(store.find("docs/report.txt").stamped);
}

}  // namespace
