// The platform's store of flags, archive stamps and the volume label of a
// fixed disk: what it keeps in memory, what it saves and what it loads back.
#include "platform_fixture.h"

#include "platform/host/attribute_store.h"

#include <map>
#include <random>

using namespace platform;

namespace {

// The store in a folder that does not exist yet, as before the first save.
class AttributeStoreTest : public ::testing::Test {
protected:
    testsupport::TempFolder folder;
    const std::string file = (folder / "store" / "drive.attr").string();
};

StoredAttributes stamped(std::uint64_t size, std::uint8_t flags = 0)
{
    return {flags, true, {size, -1'000'000'007 * static_cast<std::int64_t>(size), size * 7}};
}

bool same(const StoredAttributes& a, const StoredAttributes& b)
{
    return a.flags == b.flags && a.stamped == b.stamped && (!a.stamped || a.stamp == b.stamp);
}

// A store as the program wrote it before, in the line form it keeps: every
// record, the label, and names with escaped and unusual bytes load, and go
// out again in the same form.
TEST_F(AttributeStoreTest, AStoreWrittenBeforeLoadsAndSavesInTheSameForm)
{
    const std::string lines =
        "qelvoran-attributes 1\n"
        "label BACKUP%0A2\n"
        "0 1 12 1700000000123456789 4242 docs/report.txt\n"
        "2 0 0 0 0 docs\n"
        "6 1 0 -5 1 caf\xc3\xa9 %25 name/line%0Aend\n"
        "0 1 99 1 2 a//b\n"
        "0 1 5000000000 -9223372036854775808 18446744073709551615 big\n"
        "not a record\n";
    test::writeHostFile(file, lines);
    {
        AttributeStore store(file);
        EXPECT_EQ(store.label(), "BACKUP\n2");
        EXPECT_TRUE(same(store.find("docs/report.txt"), {0, true, {12, 1700000000123456789, 4242}}));
        EXPECT_TRUE(same(store.find("docs"), {2, false, {}}));
        EXPECT_TRUE(same(store.find("caf\xc3\xa9 % name/line\nend"), {6, true, {0, -5, 1}}));
        EXPECT_TRUE(same(store.find("a//b"), {0, true, {99, 1, 2}}));
        EXPECT_TRUE(same(store.find("big"), {0, true, {5000000000, INT64_MIN, UINT64_MAX}}));
        EXPECT_TRUE(same(store.find("docs/REPORT.TXT"), {}));
        EXPECT_TRUE(same(store.find("docs/report"), {}));
        store.setFlags("docs/report.txt", 0);  // unchanged: nothing to write
        EXPECT_TRUE(store.save());
        EXPECT_EQ(test::readHostFile(file), lines);
        store.setLabel("BACKUP\n2");
    }
    std::string saved = test::readHostFile(file);
    for (const char* line : {"label BACKUP%0A2\n", "0 1 12 1700000000123456789 4242 docs/report.txt\n",
                             "2 0 0 0 0 docs\n", "6 1 0 -5 1 caf\xc3\xa9 %25 name/line%0Aend\n", "0 1 99 1 2 a//b\n",
                             "0 1 5000000000 -9223372036854775808 18446744073709551615 big\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line;
    EXPECT_EQ(saved.find("not a record"), std::string::npos);
}

// The store against a plain map of full paths, through a long run of
// changes over a small tree of names (so that folders are shared, emptied,
// moved and made again, and most records die and the store is laid out
// afresh), then saved and loaded.
TEST_F(AttributeStoreTest, KeepsWhatAMapOfFullPathsKeepsThroughEveryChange)
{
    const std::vector<std::string> names = {"a", "b", "bc", "long name with blanks", "x.txt", "%", ""};
    std::mt19937 random(16);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const auto somePath = [&] {
        std::string path = names[pick(names.size() - 1)];
        for (std::size_t depth = pick(4); depth > 0; --depth)
            path += "/" + names[pick(names.size())];
        return path;
    };
    const auto below = [](const std::string& path, const std::string& folder) {
        return path == folder ||
               (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
    };

    std::map<std::string, StoredAttributes> model;
    std::vector<std::string> seen;
    AttributeStore store(file);
    for (int step = 0; step < 60000; ++step) {
        const std::string path = somePath();
        seen.push_back(path);
        switch (pick(10)) {
        case 0:
        case 1:
        case 2: {
            auto stamp = stamped(static_cast<std::uint64_t>(step)).stamp;
            if (step % 4 == 0) {  // now and then a size and an inode beyond 32 bits
                stamp.size += std::uint64_t{1} << 32;
                stamp.inode += static_cast<std::uint64_t>(step) << 40;
            }
            store.setStamp(path, stamp);
            model[path].stamped = true;
            model[path].stamp = stamp;
            break;
        }
        case 3:
        case 4:
        case 5:
            store.clearStamp(path);
            model[path].stamped = false;
            break;
        case 6:
        case 7: {
            const auto flags = static_cast<std::uint8_t>(pick(3) * 2);
            store.setFlags(path, flags);
            model[path].flags = flags;
            break;
        }
        case 8:
            store.forget(path);
            std::erase_if(model, [&](const auto& record) { return below(record.first, path); });
            break;
        default: {
            const std::string to = somePath();
            if (below(to, path) || below(path, to))
                break;  // the host refuses to move a folder into itself
            store.move(path, to);
            std::map<std::string, StoredAttributes> moved;
            std::erase_if(model, [&](const auto& record) {
                if (!below(record.first, path))
                    return false;
                moved[to + record.first.substr(path.size())] = record.second;
                return true;
            });
            std::erase_if(model, [&](const auto& record) { return below(record.first, to); });
            model.merge(moved);
            break;
        }
        }
        if (step % 997 == 0) {
            for (const std::string& p : seen)
                ASSERT_TRUE(same(store.find(p), model.count(p) ? model[p] : StoredAttributes{})) << step << " " << p;
            seen.clear();
        }
    }
    ASSERT_TRUE(store.save());
    AttributeStore loaded(file);
    std::size_t records = 0;
    for (const auto& [path, attributes] : model) {
        EXPECT_TRUE(same(loaded.find(path), attributes)) << path;
        records += attributes.flags != 0 || attributes.stamped;
    }
    const std::string saved = test::readHostFile(file);
    EXPECT_EQ(static_cast<std::size_t>(std::count(saved.begin(), saved.end(), '\n')), records + 1);
}

// Enough names for the table of names to grow through many sizes, names
// dropped (a dropped name's neighbours in the table move back into its
// place), then more names and more growth: every name still found, each
// dropped one gone, and all of it again after a save and a load.
TEST_F(AttributeStoreTest, NamesStayFoundAsTheTableGrowsAndNamesAreDropped)
{
    const auto pathOf = [](int i) { return "folder " + std::to_string(i % 97) + "/file " + std::to_string(i); };
    const auto stampOf = [](int i) { return stamped(static_cast<std::uint64_t>(i)); };
    const auto check = [&](AttributeStore& s, int made) {
        for (int i = 0; i < made; ++i)
            ASSERT_TRUE(same(s.find(pathOf(i)), i % 3 != 0 || i >= 30000 ? stampOf(i) : StoredAttributes{})) << i;
    };
    AttributeStore store(file);
    for (int i = 0; i < 30000; ++i)
        store.setStamp(pathOf(i), stampOf(i).stamp);
    for (int i = 0; i < 30000; i += 3) {
        if (i % 2)
            store.clearStamp(pathOf(i));
        else
            store.forget(pathOf(i));
    }
    check(store, 30000);
    for (int i = 30000; i < 40000; ++i)
        store.setStamp(pathOf(i), stampOf(i).stamp);
    check(store, 40000);
    ASSERT_TRUE(store.save());
    AttributeStore loaded(file);
    check(loaded, 40000);
}

// Sizes, flags and inodes on both sides of what a node holds in itself (a
// size below 128 MiB, the hidden and system flags, a 32-bit inode) and at
// their ends, every one changed into another (so a record goes to the wide
// form and back), carried through a move of their folder and a compaction
// after most records are forgotten, then saved and loaded: each reads back
// exactly as set.
TEST_F(AttributeStoreTest, EveryValueOfAStampAndOfTheFlagsReadsBackExactly)
{
    const std::uint64_t sizes[] = {0, (1u << 27) - 1, 1u << 27, std::uint64_t{1} << 32, UINT64_MAX};
    const std::uint8_t flags[] = {0, 2, 4, 6, 1, 0x20, 0xFF};
    const std::uint64_t inodes[] = {0, 0xFFFFFFFF, std::uint64_t{1} << 32, UINT64_MAX};
    const std::int64_t times[] = {INT64_MIN, -1, 0, INT64_MAX};
    std::vector<StoredAttributes> cases;
    for (std::size_t i = 0; i < 5 * 7 * 4; ++i)
        cases.push_back({flags[i % 7], i % 3 != 0, {sizes[i % 5], times[i % 4], inodes[i / 7 % 4]}});
    const auto pathOf = [](std::string_view folder, std::size_t i) {
        return std::string(folder) + "/" + std::to_string(i);
    };
    const auto check = [&](AttributeStore& s, std::string_view folder, std::size_t shift) {
        for (std::size_t i = 0; i < cases.size(); ++i)
            ASSERT_TRUE(same(s.find(pathOf(folder, i)), cases[(i + shift) % cases.size()])) << folder << " " << i;
    };
    const auto put = [&](AttributeStore& s, std::size_t i, const StoredAttributes& attributes) {
        s.setFlags(pathOf("old", i), attributes.flags);
        if (attributes.stamped)
            s.setStamp(pathOf("old", i), attributes.stamp);
        else
            s.clearStamp(pathOf("old", i));
    };

    AttributeStore store(file);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        put(store, i, {0, true, cases[i].stamp});
        put(store, i, cases[i]);
    }
    check(store, "old", 0);
    for (std::size_t i = 0; i < cases.size(); ++i)
        put(store, i, cases[(i + 1) % cases.size()]);
    check(store, "old", 1);
    store.move("old", "new");
    check(store, "new", 1);
    EXPECT_TRUE(same(store.find(pathOf("old", 1)), {}));
    for (int i = 0; i < 10000; ++i)
        store.setStamp("many/" + std::to_string(i), stamped(static_cast<std::uint64_t>(i)).stamp);
    store.forget("many");  // most nodes now dead: the store is laid out afresh
    check(store, "new", 1);
    ASSERT_TRUE(store.save());
    AttributeStore loaded(file);
    check(loaded, "new", 1);
}

}  // namespace
