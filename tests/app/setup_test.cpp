// The drive prompts, the confirmation for every function and type, the date
// entry and the offer of another disk.
#include "app/setup.h"
#include "app_fixture.h"
#include "platform/dos/virtual_pc.h"
#include "ui/windows.h"

namespace apptest {
namespace {

// Each test queues its keys and screen checks on the console first and then runs one set-up screen
// through finish, which plays them in that order. A check therefore sees the screen as it stands
// after the keys queued before it.
class SetupTest : public AppTest {
protected:
    // Runs a set-up screen to its end; fails the test when it was still
    // waiting for a key when the script ran out.
    template <class F>
    auto finish(F screen)
    {
        // The result starts at its zero value, so a screen that never returns still leaves
        // something defined to hand back after the failure is recorded.
        decltype(screen()) result{};
        EXPECT_FALSE(testsupport::runScript([&] { result = screen(); })) << screenDump();
        // A key left over means that the screen ended earlier than the script expected. Since the
        // console keeps its queue, such a key would also run into the next screen of the same
        // test.
        EXPECT_EQ(console.keysLeft(), 0u);
        return result;
    }

    // Sets only these four fields. The list type, list file and since date keep their values, so a
    // test that depends on them sets them itself.
    void settings(std::int16_t function, std::int16_t type, const char* source, const char* dest)
    {
        app::operationSettings.function = function;
        app::operationSettings.type = type;
        app::operationSettings.source = source;
        app::operationSettings.dest = dest;
    }
};

// A drive letter is taken without Enter and stored as a capital: typing c gives "C". The box fits
// its question, so it is 45 columns wide for "from" and 43 for "to".
TEST_F(SetupTest, AskDrivesTakesOneKeystrokeEach)
{
    settings(app::kFunctionBackup, app::kTypeIncremental, "", "");
    console.check([this](const VirtualConsole&) {
        EXPECT_EQ(shownText(17, 13, 45), "╔═══════════════════════════════════════════╗") << screenDump();
        EXPECT_EQ(shownText(18, 13, 45), "║   <==Which drive do you wish to copy from?║");
        EXPECT_EQ(shownText(20, 13, 45), "╚═══════════════════════════════════════════╝");
    });
    console.type("c");
    // The first answer is still in its box, in the column just inside the left border, while the
    // second question waits.
    console.check([this](const VirtualConsole&) { EXPECT_EQ(shownText(18, 14, 1), "C"); });
    console.type("a");
    EXPECT_EQ(finish(app::askDrives), app::kGoOn);
    EXPECT_EQ(app::operationSettings.source, "C");
    EXPECT_EQ(app::operationSettings.dest, "A");

    // A list of files asks only the target, one row higher.
    settings(app::kFunctionRetrieve, app::kTypeListOfFiles, "Z", "");
    console.check([this](const VirtualConsole&) {
        EXPECT_EQ(shownText(18, 13, 43), "║   <==Which drive do you wish to copy to?║") << screenDump();
        EXPECT_EQ(shownText(19, 13, 43), "╚═════════════════════════════════════════╝");
    });
    console.type("d");
    EXPECT_EQ(finish(app::askDrives), app::kGoOn);
    EXPECT_EQ(app::operationSettings.dest, "D");
    // The source was preset to Z to show that a list of files leaves that field untouched.
    EXPECT_EQ(app::operationSettings.source, "Z");

    // Esc or Enter alone leaves.
    settings(app::kFunctionBackup, app::kTypeAllFiles, "", "");
    // Here Enter comes at the second question, so leaving works even after the first has been
    // answered; the Esc below leaves at the first.
    console.type("c").press(key::Enter);
    EXPECT_EQ(finish(app::askDrives), app::kLeave);
    console.press(key::Esc);
    EXPECT_EQ(finish(app::askDrives), app::kLeave);
}

// The type number is read together with the function: 0 is changed files for a backup but all
// files for a retrieve, and 2 is a list of files for both. Each optional line, the since date or
// the disk to insert, moves the prompt down two rows: row 13 with neither, 15 with one, 17 with
// both.
TEST_F(SetupTest, ConfirmationForEveryFunctionAndType)
{
    struct Case {
        const char* name;
        std::int16_t function, type, listType;
        const char *source, *dest, *listFile;
        std::vector<std::pair<int, std::string>> rows;  // row, text from column 12
    };
    const std::string prompt = "Type C to continue or A abort the function.";
    // One case a few lines: its settings, then the rows it shows.
    // clang-format off
    const Case cases[] = {
        {"Backup Incremental C to A", 0, 0, 0, "C", "A", "",
         {{10, "Ready to backup changed files."}, {11, "from drive C: to drive A: "},
          {13, "Insert the target disk. A:"}, {15, prompt}}},
        {"Backup All files A to D", 0, 1, 0, "A", "D", "",
         {{10, "Ready to backup all files."}, {11, "from drive A: to drive D: "},
          {13, "Insert the source disk. A:"}, {15, prompt}}},
        {"Backup List of files to A", 0, 2, 0, "A", "A", "X.LST",
         {{10, "Ready to backup files listed in:"}, {11, "X.LST to drive A:"},
          {13, "Insert the target disk. A:"}, {15, prompt}}},
        {"Backup Incremental since a date", 0, 0, 3, "C", "D", "",
         {{10, "Ready to backup changed files."}, {13, "Since: 6/01/87"}, {15, prompt}}},
        {"Retrieve All files", 1, 0, 0, "D", "C", "",
         {{10, "Ready to retrieve all files."}, {11, "from drive D: to drive C: "}, {13, prompt}}},
        {"Retrieve Updated files", 1, 1, 0, "D", "C", "",
         {{10, "Ready to retrieve updated files."}, {13, prompt}}},
        {"Retrieve List of files since a date to B", 1, 2, 3, "", "B", "L.LST",
         {{10, "Ready to retrieve files listed in:"}, {11, "L.LST to drive B:"}, {13, "Since: 6/01/87"},
          {15, "Insert the target disk. B:"}, {17, prompt}}},
        // A diskette drive is known by its kind, not its letter.
        {"Retrieve All files from an optical disc at E to a diskette at F", 1, 0, 0, "E", "F", "",
         {{10, "Ready to retrieve all files."}, {11, "from drive E: to drive F: "},
          {13, "Insert the target disk. F:"}, {15, prompt}}},
    };
    // clang-format on
    installMachine({disketteDrive('A', {disketteImage(1)}), disketteDrive('B', {disketteImage(2)}), fixedDisk('C'),
                    opticalDrive('D', 0), opticalDrive('E', 0), disketteDrive('F', {disketteImage(3)})});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases differ in height. Without a blank screen, a prompt left on row 17 by one case
        // could spoil the check below the last line of a shorter one.
        ui::shadowScreen = testsupport::blankScreen();
        settings(c.function, c.type, c.source, c.dest);
        app::operationSettings.listType = c.listType;
        app::operationSettings.listFile = c.listFile;
        // This is June 1, 1987, packed as 3584 + 192 + 1 = 3777. It is set for every case, but
        // only those with list type 3 expect a Since line.
        app::operationSettings.sinceDate = (7 << 9) | (6 << 5) | 1;
        // Capturing c by reference is sound because finish runs the check within the same pass of
        // the loop.
        console.check([&](const VirtualConsole&) {
            for (const auto& [row, text] : c.rows)
                EXPECT_EQ(shownText(row, 12, static_cast<int>(text.size())), text) << "row " << row << screenDump();
            // Nothing else in the message area below the last line.
            EXPECT_EQ(shownText(c.rows.back().first + 1, 12, 20), std::string(20, ' '));
        });
        console.type("c");
        EXPECT_EQ(finish(app::confirmOperation), app::kGoOn);
    }
}

// C and A work in either case of letter where tried here, and Esc acts like A. Other keys, Enter
// included, are read and ignored: in the second case x and Enter pass without effect and c then
// goes on.
TEST_F(SetupTest, ConfirmationKeys)
{
    settings(app::kFunctionBackup, app::kTypeIncremental, "C", "D");
    const std::pair<std::vector<std::uint16_t>, int> cases[] = {
        {{key::forChar('C')}, app::kGoOn},
        {{key::forChar('x'), key::Enter, key::forChar('c')}, app::kGoOn},
        {{key::forChar('a')}, app::kLeave},
        {{key::Esc}, app::kLeave},
    };
    for (const auto& [keys, result] : cases) {
        for (std::uint16_t k : keys)
            console.press(k);
        EXPECT_EQ(finish(app::confirmOperation), result);
    }
}

// The drives count as the same although one is written "A" and the other "A:". The list backup
// with A on both sides is accepted in the table above, because a list of files does not use the
// source field.
TEST_F(SetupTest, SameDriveIsRefused)
{
    settings(app::kFunctionBackup, app::kTypeIncremental, "A", "A:");
    console.check([this](const VirtualConsole&) {
        EXPECT_EQ(shownText(10, 12, 46), "Source and target cannot be on the same drive.") << screenDump();
        EXPECT_EQ(shownText(12, 12, 27), "Press any key to continue..");
        EXPECT_EQ(shownText(11, 12, 10), std::string(10, ' '));
    });
    // The refusal waits for one key and then leaves; there is no way to go on from it.
    console.press(key::Space);
    EXPECT_EQ(finish(app::confirmOperation), app::kLeave);
}

// Month, day and year are typed in turn, each ended by Enter, and the date is judged only after
// the third. A refused date shows a message, waits for a key and returns kLeave instead of asking
// again.
TEST_F(SetupTest, EnterDateAcceptsAndRefuses)
{
    struct Case {
        const char* month;
        const char* day;
        const char* year;
        bool valid;
    };
    const Case cases[] = {
        {"2", "30", "1988", true}, {"12", "31", "2099", true}, {"13", "1", "1988", false}, {"6", "1", "1979", false},
        {"6", "1", "88", false},   {"6", "0", "1988", false},  {"X", "1", "1988", false},  // no number: 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.month) + "/" + c.day + "/" + c.year);
        ui::shadowScreen = testsupport::blankScreen();
        console.check([this](const VirtualConsole&) { EXPECT_EQ(testsupport::cursorRow(console), 13); });
        console.type(std::string(c.month) + "\r" + c.day + "\r");
        console.check([this](const VirtualConsole&) {
            EXPECT_EQ(testsupport::cursorRow(console), 15);
            EXPECT_EQ(testsupport::cursorColumn(console), 14);
        });
        console.type(std::string(c.year) + "\r");
        // The extra key is queued only for refused dates; after a valid one it would remain unread
        // and fail the keysLeft check in finish.
        if (!c.valid) {
            console.check([this](const VirtualConsole&) {
                EXPECT_EQ(shownText(10, 13, 32), "The date entered is not correct.") << screenDump();
                EXPECT_EQ(shownText(11, 12, 27), "Press any key to continue..");
            });
            console.press(key::Space);
        }
        std::uint16_t date = 0;
        EXPECT_EQ(finish([&] { return app::enterDate(date); }), c.valid ? app::kGoOn : app::kLeave);
        if (c.valid) {
            // The expected value comes from packDate itself, so this shows that the entry passes
            // its three numbers on in the right order, not how the bits are laid out.
            std::uint16_t expected = 0;
            app::packDate(std::stoi(c.month), std::stoi(c.day), std::stoi(c.year), expected);
            EXPECT_EQ(date, expected);
        }
    }

    // Esc leaves the field as it was.
    std::uint16_t date = 1234;
    // Esc comes at the second field, after a month was already entered, so a partly typed date
    // must not reach the caller's variable.
    console.type("6\r").press(key::Esc);
    EXPECT_EQ(finish([&] { return app::enterDate(date); }), app::kLeave);
    EXPECT_EQ(date, 1234);
}

TEST_F(SetupTest, AnotherDiskAfterARetrieve)
{
    app::operationSettings.function = app::kFunctionBackup;
    // No key is queued, so finish would report a failure if a backup waited for an answer here.
    EXPECT_FALSE(finish(app::askAnotherDisk));  // asks nothing

    app::operationSettings.function = app::kFunctionRetrieve;
    console.check([this](const VirtualConsole&) {
        EXPECT_EQ(shownText(12, 12, 36), "To retrieve files from another disk,") << screenDump();
        EXPECT_EQ(shownText(13, 12, 34), "insert the new disk and press C to");
        EXPECT_EQ(shownText(14, 12, 31), "continue.  Press <Esc> to quit.");
    });
    // The x is ignored and the question stays open until c, which asks for the same retrieve
    // again; Esc below declines.
    console.type("xc");
    EXPECT_TRUE(finish(app::askAnotherDisk));
    console.press(key::Esc);
    EXPECT_FALSE(finish(app::askAnotherDisk));
}

}  // namespace
}  // namespace apptest
