// 8.3 aliases and the names a diskette can hold.
#include "platform/fat/fat_directory.h"
#include "platform/fat/fat_names.h"

#include <gtest/gtest.h>

#include <set>

using namespace platform::fat;

namespace {

// Checks the pure name functions without an image: makeAlias, the conversion of long names to
// slots and back, and the tests of what may be stored. Aliases are compared in their directory
// form, 11 characters padded with spaces and without a dot, which stored turns into a string.
std::string stored(const ShortName& name)
{
    return std::string(name.begin(), name.end());
}

TEST(FatNames, AliasesOfLongNames)
{
    struct Case {
        const char* longName;
        std::set<std::string> taken;
        const char* alias;
    };
    const Case cases[] = {
        {"readme.txt", {}, "README  TXT"},  // only the case differs: no tail
        {"readme.txt", {"README  TXT"}, "README~1TXT"},
        {"Long File Name.text", {}, "LONGFI~1TEX"},
        {"Long File Name.text", {"LONGFI~1TEX", "LONGFI~2TEX"}, "LONGFI~3TEX"},
        {".profile", {}, "PROFIL~1   "},
        {"a+b.c", {}, "A_B~1   C  "},
        {"many.dots.in.name", {}, "MANYDO~1NAM"},
        {"\xC3\x9C"
         "ber.txt",
         {},
         "_BER~1  TXT"},  // one '_' for the one character
        {"abcdefgh.txt", {}, "ABCDEFGHTXT"},
    };
    for (const Case& c : cases) {
        auto alias = makeAlias(c.longName, [&](const ShortName& n) { return c.taken.count(stored(n)) > 0; });
        ASSERT_TRUE(alias) << c.longName;
        EXPECT_EQ(stored(*alias), c.alias) << c.longName;
    }
    // Past ~9 the tail takes more of the basis.
    std::set<std::string> nine;
    for (int i = 1; i <= 9; ++i)
        nine.insert("LONGFI~" + std::to_string(i) + "TEX");
    auto tenth = makeAlias("Long File Name.text", [&](const ShortName& n) { return nine.count(stored(n)) > 0; });
    EXPECT_EQ(stored(*tenth), "LONGF~10TEX");
}

TEST(FatNames, LongNamesSurviveTheirSlots)
{
    // 13 characters fill one slot exactly; a character beyond 16 bits takes two units.
    const std::vector<std::string> names = {"a", "exactly13char", "fourteen chars",
                                            "\xC3\x9C"
                                            "ber \xF0\x9F\x93\x81 x",
                                            std::string(255, 'n')};
    for (const std::string& name : names) {
        std::vector<Slot> slots = longNameSlots(name, 0x5A);
        std::u16string units;
        for (auto slot = slots.rbegin(); slot != slots.rend(); ++slot) {
            EXPECT_EQ((*slot)[13], 0x5A);
            auto part = slotUnits(slot->data());
            units.append(part.begin(), part.end());
        }
        EXPECT_EQ(slots.front()[0], 0x40 | slots.size()) << name;
        EXPECT_EQ(longNameFromUnits(units), name);
    }
}

// The slots of a long name are numbered down to 1; a slot numbered 0 that
// follows slot 1 (a damaged or crafted image) breaks the chain instead of
// being written before the name.
TEST(FatNames, ASlotNumberedZeroBreaksTheLongName)
{
    const ShortName alias = packShortName("LONGNA~1.TXT");
    std::vector<Slot> slots = longNameSlots("a long name.txt", shortNameChecksum(alias));
    Slot zero = slots.back();
    zero[0] = 0x20;  // sequence 0, not the last
    slots.push_back(zero);
    Directory directory;
    for (const Slot& slot : slots)
        directory.bytes.insert(directory.bytes.end(), slot.begin(), slot.end());
    const std::size_t shortAt = directory.bytes.size();
    directory.bytes.resize(shortAt + 2 * kEntryBytes);
    encodeEntry(stampedEntry(alias, 0), directory.bytes.data() + shortAt);
    directory.endIndex = directory.entryCount() - 1;
    const std::vector<DirRecord> records = directory.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].longName, "");
    EXPECT_EQ(records[0].name(), "LONGNA~1.TXT");
}

TEST(FatNames, NamesThatCannotBeStored)
{
    const std::vector<std::string> unstorable = {
        "",         "...",  "  ",          "a*b", "a?b", "a/b", "a\\b", "a:b", "a|b", "a\x01z", std::string(256, 'x'),
        "\xFF\xFE", "\xC3", "\xED\xA0\x80" /* a UTF-16 surrogate */};
    for (const std::string& bad : unstorable) {
        EXPECT_FALSE(normaliseLongName(bad)) << bad;
    }
    EXPECT_EQ(normaliseLongName("FILE."), "FILE");
    EXPECT_EQ(normaliseLongName("name . "), "name");
    EXPECT_EQ(normaliseLongName(std::string(255, 'x')), std::string(255, 'x'));
    EXPECT_TRUE(isPlainShortName("ABCDEFGH.TXT"));
    for (const char* notPlain : {"abc.txt", "ABCDEFGHI", "A.TEXT", "A B", "A.B.C", ".A", "A+B"})
        EXPECT_FALSE(isPlainShortName(notPlain)) << notPlain;
}

// Every name a diskette cannot hold has one it can, and each refused
// character or stray byte becomes one '_'.
TEST(FatNames, HoldableNamesOfNamesThatCannotBeStored)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain.txt", "plain.txt"},
        {"a\"*?:<>|b.txt", "a_______b.txt"},
        {"tab\there\nnew\x1B", "tab_here_new_"},
        {"caf\xC3\xA9 \xFF\xFE.doc", "caf\xC3\xA9 __.doc"},
        {"...", "_"},
        {std::string(256, 'x'), std::string(255, 'x')},
    };
    for (const auto& [name, held] : cases) {
        EXPECT_EQ(holdableName(name), held) << name;
        EXPECT_TRUE(normaliseLongName(holdableName(name))) << name;
    }
}

}  // namespace
