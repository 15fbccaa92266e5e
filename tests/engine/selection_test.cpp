// The selection rules, row by row of the table of operations, and Retrieve
// Updated files against the target's copy.
#include "engine_fixture.h"

#include "engine/engine.h"
#include "engine/selection.h"
#include "state/settings.h"

namespace enginetest {
namespace {

using platform::attr::kArchive;
using platform::attr::kHidden;
using platform::attr::kSystem;

// This day serves as both the files' date and the since-date limit, so the date rows test the
// boundary itself: a file dated exactly kSince passes, and OLD, one day earlier, does not.
constexpr std::uint16_t kSince = packedDate(2001, 6, 1);

// Builds five files on C: whose attributes and dates are chosen so that a changed digit in a row
// points to the rule that moved. Tests set the function, type and list type themselves; the
// destination and since date come from here.
class SelectionTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // name, attribute after the write, date.
        addFile("C:\\PLAIN", kArchive, kSince);
        // Without the archive bit but dated a day after kSince, this file fails the incremental
        // rule even where its date would pass.
        addFile("C:\\CLEAN", 0, packedDate(2001, 6, 2));
        // The archive bit is set here and on SYSTEM too, so an incremental row that drops them
        // does so for the hidden or system bit.
        addFile("C:\\HIDDEN", kHidden | kArchive, kSince);
        addFile("C:\\SYSTEM", kSystem | kArchive, kSince);
        addFile("C:\\OLD", kArchive, packedDate(2001, 5, 31));
        app::operationSettings.dest = "E:";
        app::operationSettings.sinceDate = kSince;
    }

    // ASSERT_EQ returns only from this helper, so SetUp carries on after a failure here, though
    // the test is still marked failed.
    void addFile(const std::string& path, std::uint8_t attribute, std::uint16_t date)
    {
        writeDosFile(path, "x", 0, date, packedTime(12, 0, 0));
        ASSERT_EQ(platform::dos::setAttributes(path, attribute), platform::DosError::None);
    }

    // "1" or "0" for each file in the order they were added.
    std::string decisions()
    {
        std::string result;
        for (const char* path : {"C:\\PLAIN", "C:\\CLEAN", "C:\\HIDDEN", "C:\\SYSTEM", "C:\\OLD"}) {
            // Reset for each path, so a call that does not return normally counts as "0" and
            // cannot inherit the previous file's answer.
            bool eligible = false;
            EXPECT_EQ(run([&] { eligible = engine::isEligible(path); }), Outcome::Returned) << path;
            result += eligible ? '1' : '0';
        }
        return result;
    }
};

TEST_F(SelectionTest, EveryRowOfTheTable)
{
    struct Row {
        std::int16_t function, type, listType;
        const char* expected;  // PLAIN CLEAN HIDDEN SYSTEM OLD
    };
    // Backup of a list since a date gives "11000": PLAIN is on the day and CLEAN after it, HIDDEN
    // and SYSTEM fall to their attributes, OLD to its date. Retrieve with the same list type gives
    // "11110", as hidden and system files are then accepted. The since date is set in every row,
    // yet OLD passes wherever the list type does not ask for it.
    const Row rows[] = {
        {app::kFunctionBackup, app::kTypeIncremental, app::kListPlain, "10001"},
        {app::kFunctionBackup, app::kTypeIncremental, app::kListSinceDate, "10000"},
        {app::kFunctionBackup, app::kTypeAllFiles, app::kListPlain, "11001"},
        {app::kFunctionBackup, app::kTypeListOfFiles, app::kListPlain, "11001"},
        {app::kFunctionBackup, app::kTypeListOfFiles, app::kListIncremental, "10001"},
        {app::kFunctionBackup, app::kTypeListOfFiles, app::kListSinceDate, "11000"},
        {app::kFunctionRetrieve, app::kTypeRetrieveAll, app::kListPlain, "11001"},
        // No target copies on E: yet, so Updated files takes everything.
        {app::kFunctionRetrieve, app::kTypeRetrieveUpdated, app::kListPlain, "11111"},
        {app::kFunctionRetrieve, app::kTypeListOfFiles, app::kListPlain, "11111"},
        {app::kFunctionRetrieve, app::kTypeListOfFiles, app::kListIncremental, "10001"},
        {app::kFunctionRetrieve, app::kTypeListOfFiles, app::kListSinceDate, "11110"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "function " << row.function << " type " << row.type << " listType "
                                        << row.listType);
        app::operationSettings.function = row.function;
        app::operationSettings.type = row.type;
        app::operationSettings.listType = row.listType;
        EXPECT_EQ(decisions(), row.expected);
    }
}

TEST_F(SelectionTest, AttributeFromTheDirectoryEntryAndTheAttributeGivenToTheTarget)
{
    app::operationSettings.function = app::kFunctionBackup;
    app::operationSettings.type = app::kTypeAllFiles;
    // A walk hands over the entry's attribute; the file's own is not read.
    engine::engineState.attributeKnown = true;
    // PLAIN's own attribute would pass under All files, so a refusal can only come from this
    // value.
    engine::engineState.currentAttribute = kHidden;
    EXPECT_FALSE(engine::isEligible("C:\\PLAIN"));

    // Retrieve Updated files creates every copy with attribute 0.
    engine::engineState.attributeKnown = false;
    app::operationSettings.function = app::kFunctionRetrieve;
    app::operationSettings.type = app::kTypeRetrieveUpdated;
    EXPECT_TRUE(engine::isEligible("C:\\HIDDEN"));
    // The field still held kHidden from the first half and the file itself is hidden, so 0 shows
    // that the call replaced it.
    EXPECT_EQ(engine::engineState.currentAttribute, 0);
}

TEST_F(SelectionTest, RetrieveUpdatedFilesTakesOnlyWhatIsNewerThanTheTarget)
{
    app::operationSettings.function = app::kFunctionRetrieve;
    app::operationSettings.type = app::kTypeRetrieveUpdated;
    struct Case {
        const char* what;
        std::optional<std::pair<std::uint16_t, std::uint16_t>> target;  // date, time
        bool copied;
    };
    // The source is dated kSince at 12:00:00. Dates are compared first and times only when they
    // are equal: a target of the day before at 23:00 is still older. DOS times count in steps of
    // two seconds, so 11:59:58 and 12:00:02 are the closest neighbours.
    const Case cases[] = {
        {"missing", std::nullopt, true},
        {"same date and time", std::pair{kSince, packedTime(12, 0, 0)}, false},
        {"older time, same date", std::pair{kSince, packedTime(11, 59, 58)}, true},
        {"older date, later time", std::pair{packedDate(2001, 5, 31), packedTime(23, 0, 0)}, true},
        {"newer date, earlier time", std::pair{packedDate(2001, 6, 2), packedTime(1, 0, 0)}, false},
        {"newer time, same date", std::pair{kSince, packedTime(12, 0, 2)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the copy left by the previous case. The result is ignored because there may be
        // none, as in the first case.
        platform::dos::remove("E:\\PLAIN");
        if (c.target)
            writeDosFile("E:\\PLAIN", "old", 0, c.target->first, c.target->second);
        EXPECT_EQ(engine::isEligible("C:\\PLAIN"), c.copied);
    }
}

TEST_F(SelectionTest, AMissingFileGoesOnToTheCopierWhichReportsIt)
{
    app::operationSettings.function = app::kFunctionBackup;
    app::operationSettings.type = app::kTypeListOfFiles;
    EXPECT_TRUE(engine::isEligible("C:\\NOSUCH.TXT"));
    // With a date rule the file must be opened, and the open reports it.
    app::operationSettings.listType = app::kListSinceDate;
    // The check and the key press are set up before the call, since it is the call that brings up
    // the message they answer.
    console
        .check([&](const testsupport::VirtualConsole&) {
            EXPECT_TRUE(screenHas("Invalid file name: Check name and path."));
        })
        .press(platform::key::Enter);
    EXPECT_EQ(run([] { engine::isEligible("C:\\NOSUCH.TXT"); }), Outcome::Abandoned);
}

}  // namespace
}  // namespace enginetest
