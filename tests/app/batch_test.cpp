// The batch command line: what it accepts, what each keyword sets, and what
// it refuses with "Invalid batch command.".
#include <sstream>

#include "app/batch.h"
#include "state/settings.h"
#include "support/virtual_pc.h"

namespace {

using app::operationSettings;

std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> result{"QELVORAN.EXE"};
    std::istringstream in(line);
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}

class BatchTest : public testsupport::VirtualPc {
protected:
    // Parses and answers what was printed.
    std::string parse(const std::string& line, bool& accepted)
    {
        ::testing::internal::CaptureStdout();
        accepted = app::parseBatchCommand(words(line));
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(BatchTest, AcceptedCommandsFillTheSettings)
{
    struct Case {
        const char* line;
        std::int16_t function, type, listType, form;
        std::uint16_t sinceDate;
        const char *source, *dest, *listFile;
        bool quiet;
    };
    const std::uint16_t june1st1987 = (7 << 9) | (6 << 5) | 1;
    const Case cases[] = {
        {"/SOURCE C: /DEST A:", 0, 0, 0, 0, 0, "C:", "A:", "", false},
        {"/BACKUP /TYPE ALL /FORM COMPRESS /SOURCE C: /DEST A: /QUIET", 0, 1, 0, 1, 0, "C:", "A:", "", true},
        {"/RETRIEVE /TYPE LIST /LISTFILE C:\\LISTS\\A.LST /DEST C:", 1, 2, 0, 0, 0, "", "C:", "C:\\LISTS\\A.LST",
         false},
        // Retrieve has no All files of number 1: ALL means All files (0).
        {"/RETRIEVE /TYPE ALL /SOURCE A: /DEST C:", 1, 0, 0, 0, 0, "A:", "C:", "", false},
        {"/BACKUP /TYPE LIST /LISTTYPE DATE /LISTFILE X.LST /DEST A: /MONTH 6 /DAY 1 /YEAR 1987", 0, 2, 3, 0,
         june1st1987, "", "A:", "X.LST", false},
        {"/TYPE LIST /LISTTYPE INCREMENTAL /LISTFILE X.LST /DEST A", 0, 2, 2, 0, 0, "", "A", "X.LST", false},
        // A date without /LISTTYPE DATE has no effect.
        {"/MONTH 6 /SOURCE C: /DEST A:", 0, 0, 0, 0, 0, "C:", "A:", "", false},
        // The last of a repeated keyword counts; a value without a number
        // keeps the number before it.
        {"/SOURCE C: /SOURCE D: /DEST A: /LISTTYPE DATE /MONTH 6 /MONTH X /DAY 1 /YEAR 1987", 0, 0, 3, 0, june1st1987,
         "D:", "A:", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        operationSettings = app::OperationSettings{};
        bool accepted = false;
        EXPECT_EQ(parse(c.line, accepted), "");
        ASSERT_TRUE(accepted);
        EXPECT_EQ(operationSettings.function, c.function);
        EXPECT_EQ(operationSettings.type, c.type);
        EXPECT_EQ(operationSettings.listType, c.listType);
        EXPECT_EQ(operationSettings.form, c.form);
        EXPECT_EQ(operationSettings.sinceDate, c.sinceDate);
        EXPECT_EQ(operationSettings.source, c.source);
        EXPECT_EQ(operationSettings.dest, c.dest);
        EXPECT_EQ(operationSettings.listFile, c.listFile);
        EXPECT_EQ(operationSettings.quiet, c.quiet);
    }
}

TEST_F(BatchTest, RefusedCommandsSaySo)
{
    const std::string longName(101, 'X');
    const std::string lines[] = {
        "/BACKUP /TYPE LIST /LISTTYPE DATE /LISTFILE X.LST /DEST A: /MONTH 6 /DAY 1 /YEAR 87",
        "/BACKUP /TYPE LIST /LISTTYPE DATE /LISTFILE X.LST /DEST A: /MONTH 13 /DAY 1 /YEAR 1987",
        "/LISTTYPE DATE /SOURCE C: /DEST A:",  // no date at all
        "/SOURCE C: /DEST A: /TYPE",
        "/TYPE FULL /SOURCE C: /DEST A:",
        "/FORM PACKED /SOURCE C: /DEST A:",
        "/LISTTYPE ALL /SOURCE C: /DEST A:",
        "/HELP",
        "/SOURCE C: /DEST A: EXTRA",
        "/TYPE LIST /DEST A:",
        "/TYPE LIST /LISTFILE X.LST",
        "/TYPE ALL /DEST A:",
        "/SOURCE C:",
        "",
        // Values too long for their fields are refused, not cut.
        "/SOURCE C:\\DATA /DEST A:",
        "/TYPE LIST /LISTFILE " + longName + " /DEST A:",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        bool accepted = true;
        EXPECT_EQ(parse(line, accepted), "Invalid batch command.\n");
        EXPECT_FALSE(accepted);
    }
}

TEST_F(BatchTest, ClearsEverythingButQuiet)
{
    operationSettings.quiet = true;
    operationSettings.form = app::kFormKrimp;
    operationSettings.listFile = "OLD.LST";
    operationSettings.sinceDate = 1234;
    bool accepted = false;
    parse("/SOURCE C: /DEST A:", accepted);
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(operationSettings.quiet);
    EXPECT_EQ(operationSettings.form, app::kFormNormal);
    EXPECT_EQ(operationSettings.listFile, "");
    EXPECT_EQ(operationSettings.sinceDate, 0);
}

}  // namespace
