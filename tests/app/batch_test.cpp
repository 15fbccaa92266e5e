// The batch command line: what it accepts, what each keyword sets, and what
// it refuses with "Invalid batch command.".
#include <sstream>

#include "app/batch.h"
#include "state/settings.h"
#include "support/virtual_pc.h"

namespace {

using app::operationSettings;

// Splits the line at white space only, so no value in a test command can hold a blank. The program
// name goes in front because parseBatchCommand takes the whole argument list; an empty line
// therefore gives a list of that one word, which is how the empty command is tested.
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
    // Parses and answers what was printed on standard output; what went to
    // the error stream is kept in `said`.
    std::string parse(const std::string& line, bool& accepted)
    {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        accepted = app::parseBatchCommand(words(line));
        said = ::testing::internal::GetCapturedStderr();
        return ::testing::internal::GetCapturedStdout();
    }
    std::string said;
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
        // Retrieve has no All files of number 1: ALL means All files (0);
        // UPDATED is Retrieve Updated files (1), whichever word comes first.
        {"/RETRIEVE /TYPE ALL /SOURCE A: /DEST C:", 1, 0, 0, 0, 0, "A:", "C:", "", false},
        {"/TYPE UPDATED /RETRIEVE /SOURCE A: /DEST C:", 1, 1, 0, 0, 0, "A:", "C:", "", false},
        {"/RETRIEVE /TYPE ALL /TYPE UPDATED /SOURCE A: /DEST C:", 1, 1, 0, 0, 0, "A:", "C:", "", false},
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
        EXPECT_EQ(said, "");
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

TEST_F(BatchTest, RefusedCommandsSaySoAndNameTheWord)
{
    const std::string longName(101, 'X');
    const struct {
        std::string line;
        const char* word;  // the line on the error stream, after "qelvoran: "
    } cases[] = {
        {"/BACKUP /TYPE LIST /LISTTYPE DATE /LISTFILE X.LST /DEST A: /MONTH 6 /DAY 1 /YEAR 87",
         "/MONTH 6 /DAY 1 /YEAR 87: not a date from 1980 to 2099"},
        {"/BACKUP /TYPE LIST /LISTTYPE DATE /LISTFILE X.LST /DEST A: /MONTH 13 /DAY 1 /YEAR 1987",
         "/MONTH 13 /DAY 1 /YEAR 1987: not a date from 1980 to 2099"},
        {"/LISTTYPE DATE /SOURCE C: /DEST A:", "/MONTH 0 /DAY 0 /YEAR 0: not a date from 1980 to 2099"},
        {"/SOURCE C: /DEST A: /TYPE", "/TYPE: no value after it"},
        {"/TYPE FULL /SOURCE C: /DEST A:", "/TYPE FULL: not INCREMENTAL, ALL, UPDATED or LIST"},
        {"/FORM PACKED /SOURCE C: /DEST A:", "/FORM PACKED: not NORMAL or COMPRESS"},
        {"/LISTTYPE ALL /SOURCE C: /DEST A:", "/LISTTYPE ALL: not INCREMENTAL or DATE"},
        {"/HELP", "/HELP: not a batch word"},
        {"/SOURCE C: /DEST A: EXTRA", "EXTRA: not a batch word"},
        {"/TYPE LIST /DEST A:", "no /LISTFILE"},
        {"/TYPE LIST /LISTFILE X.LST", "no /DEST"},
        {"/TYPE ALL /DEST A:", "no /SOURCE"},
        {"/SOURCE C:", "no /DEST"},
        {"", "no /SOURCE"},
        // Backup has no Updated files: its type 1 is All files.
        {"/BACKUP /TYPE UPDATED /SOURCE C: /DEST A:", "/TYPE UPDATED: only with /RETRIEVE"},
        // Values too long for their fields are refused, not cut.
        {"/SOURCE C:\\DATA /DEST A:", "/SOURCE C:\\DATA: not a drive (a letter and a colon)"},
        {"/TYPE LIST /LISTFILE " + longName + " /DEST A:", "/LISTFILE: longer than 100 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        bool accepted = true;
        EXPECT_EQ(parse(c.line, accepted), "Invalid batch command.\n");
        EXPECT_EQ(said, "qelvoran: " + std::string(c.word) + "\n");
        EXPECT_FALSE(accepted);
    }
}

// Retrieve All files replaces what the user changed since the backup: the
// word that reads like "only the changed ones" is taken as before, with a
// warning that names the word for that.
TEST_F(BatchTest, RetrieveIncrementalIsRetrieveAllWithAWarning)
{
    bool accepted = false;
    EXPECT_EQ(parse("/RETRIEVE /TYPE INCREMENTAL /SOURCE D: /DEST C:", accepted), "");
    ASSERT_TRUE(accepted);
    EXPECT_EQ(operationSettings.type, app::kTypeRetrieveAll);
    EXPECT_NE(said.find("qelvoran: warning: /RETRIEVE /TYPE INCREMENTAL retrieves all files"), std::string::npos);
    EXPECT_NE(said.find("/TYPE UPDATED"), std::string::npos);
    parse("/BACKUP /TYPE INCREMENTAL /SOURCE C: /DEST D:", accepted);
    EXPECT_EQ(said, "");
}

TEST_F(BatchTest, ClearsEverythingButQuiet)
{
    // These values differ from the defaults and the command below names none of them. A default
    // found afterwards was therefore set by the parser's clearing, not by a keyword.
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
