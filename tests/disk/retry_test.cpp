// The retry protocol: each hardware error shows its prompt and the answer
// repeats the failed call or abandons the operation.
#include "disk_fixture.h"

#include "disk/disk.h"
#include "engine/engine.h"
#include "platform/dos/dos.h"
#include "platform/machine/machine.h"
#include "state/settings.h"
#include "ui/keyboard.h"

#include <vector>

namespace disktest {
namespace {

using platform::CriticalError;
namespace key = platform::key;

// Makes drives fail and follows each failure from the error record through the prompt to the
// answer. For the errors with a prompt of their own, any key but Esc makes the call again, while
// Esc abandons the run; an unusual code abandons on any key. The failure, the screen check and the
// key are set up before the call, since all three are used up inside it. Injected failures and the
// error record count drives from 0 but diskFree from 1, hence kDriveC + 1.
constexpr int kDriveC = 2;

// Takes the expected notes from the program's own tune, so a new melody needs no change here. A
// duration of 0 ends the table. The second field stays 0 because only the frequencies are
// compared.
std::vector<testsupport::VirtualConsole::Note> attentionNotes()
{
    std::vector<testsupport::VirtualConsole::Note> notes;
    for (const ui::Note& note : ui::attentionTune) {
        if (note.duration == 0)
            break;
        notes.push_back({note.frequency, 0});
    }
    return notes;
}

using RetryTest = DiskTest;

TEST_F(RetryTest, NothingPendingAnswersZeroAndShowsNothing)
{
    EXPECT_EQ(disk::checkCriticalError(), 0);
    EXPECT_EQ(console.showCount, 0);
    EXPECT_FALSE(engine::engineState.diskChanged);
}

TEST_F(RetryTest, EachPromptRetriesOnAKeyAndAbandonsOnEsc)
{
    struct Case {
        CriticalError code;
        const char* row0;
        const char* row1;
    };
    const Case cases[] = {
        {CriticalError::WriteProtected, "The disk is write-protected.", "Insert a new diskette. [C:]"},
        {CriticalError::DriveNotReady, "The disk drive door is open.", "Please close the door. [C:]"},
        {CriticalError::DataError, "", "The disk may be defective.  Use another. [C:]"},
        {CriticalError::SectorNotFound, "", "The disk may be defective.  Use another. [C:]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row1);
        for (const bool escape : {false, true}) {
            // Only one failure is injected, so the repeated call meets a working drive and can
            // fill in the free bytes.
            platform::injectFailure(kDriveC, c.code, 1);
            // The flag and the notes are reset in each round; otherwise the values of the round
            // before would hide a prompt that sets no flag or plays no tune.
            engine::engineState.diskChanged = false;
            console.notes.clear();
            console
                .check([&](const testsupport::VirtualConsole&) {
                    EXPECT_EQ(dialogRow(0), c.row0);
                    EXPECT_EQ(dialogRow(1), c.row1);
                    EXPECT_EQ(dialogRow(2), "");
                    EXPECT_EQ(dialogRow(3), "Press any key to continue..");
                })
                .press(escape ? key::Esc : key::forChar('x'));

            std::uint64_t bytes = 0;
            // The inner check is reached only if diskFree returns. After Esc the run leaves it
            // early, and bytes is not looked at.
            EXPECT_EQ(run([&] { EXPECT_EQ(disk::diskFree(kDriveC + 1, bytes), 0); }),
                      escape ? Outcome::Abandoned : Outcome::Returned);
            if (!escape) {
                EXPECT_GT(bytes, 0u) << "the call was made again and succeeded";
            }
            EXPECT_EQ(disk::criticalErrorRecord.pending, 0);
            EXPECT_TRUE(engine::engineState.diskChanged);
            // The sizes must agree before the loop, which uses the same index for both lists.
            ASSERT_EQ(console.notes.size(), attentionNotes().size());
            for (std::size_t i = 0; i < console.notes.size(); ++i)
                EXPECT_EQ(console.notes[i].frequencyHz, attentionNotes()[i].frequencyHz);
        }
    }
}

TEST_F(RetryTest, InQuietModeThePromptShowsAndTheScreenComesBackAfterTheAnswer)
{
    app::operationSettings.quiet = true;
    platform::Cells user = testsupport::blankScreen();
    const std::string words = "user's own screen";
    // A cell holds the colour in its high byte and the character in its low byte, so 'u' (0x75)
    // becomes 0x0775. The cast keeps a character above 127 from spilling into the colour.
    for (std::size_t i = 0; i < words.size(); ++i)
        user[i] = static_cast<std::uint16_t>(0x0700 | static_cast<unsigned char>(words[i]));
    console.setShown(user);

    platform::injectFailure(kDriveC, CriticalError::DriveNotReady, 1);
    console.check([&](const testsupport::VirtualConsole&) { EXPECT_EQ(dialogRow(0), "The disk drive door is open."); })
        .type("x");
    std::uint64_t bytes = 0;
    EXPECT_EQ(run([&] { disk::diskFree(kDriveC + 1, bytes); }), Outcome::Returned);
    // Compares the whole screen, colours included, so no rest of the dialog may remain.
    EXPECT_EQ(console.shown(), user);
}

TEST_F(RetryTest, AnUnusualCodeAbandonsAfterAnyKey)
{
    // WriteFault has the code 10, as row 0 shows. The x that repeats the call for other errors
    // ends the run here.
    platform::injectFailure(kDriveC, CriticalError::WriteFault, 1);
    console
        .check([&](const testsupport::VirtualConsole&) {
            EXPECT_EQ(dialogRow(0), "Critical error 10 encountered [C:]");
            EXPECT_EQ(dialogRow(1), "Press any key to continue..");
        })
        .type("x");
    std::uint64_t bytes = 0;
    EXPECT_EQ(run([&] { disk::diskFree(kDriveC + 1, bytes); }), Outcome::Abandoned);
}

TEST_F(RetryTest, AFailureLeftPendingIsShownByTheNextCheck)
{
    // The fields are pending, code and drive. As no call has failed here, checkCriticalError
    // repeats nothing itself and answers 1 to tell its caller to try again.
    disk::criticalErrorRecord = {1, 2, 1};  // drive not ready on B:
    console.check([&](const testsupport::VirtualConsole&) { EXPECT_EQ(dialogRow(1), "Please close the door. [B:]"); })
        .type("x");
    EXPECT_EQ(run([] { EXPECT_EQ(disk::checkCriticalError(), 1); }), Outcome::Returned);
}

TEST_F(RetryTest, AWriteToAWriteProtectedImageAsksForAnotherDisketteAndIsMadeAgain)
{
    formatDiskette();
    // A host file without write permission plays the diskette with its tab closed. The permission
    // comes back while the prompt is showing, so the second try finds a writable image.
    std::filesystem::permissions(disketteImage(1), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    platform::resetDrive(0);

    console
        .check([&](const testsupport::VirtualConsole&) {
            EXPECT_EQ(dialogRow(0), "The disk is write-protected.");
            EXPECT_EQ(dialogRow(1), "Insert a new diskette. [A:]");
            // The user moves the tab before answering.
            std::filesystem::permissions(disketteImage(1), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add);
        })
        .type("x");

    platform::dos::Handle handle = -1;
    const auto create = [&] { return platform::dos::create("A:\\NEW.TXT", 0, handle); };
    // retried calls the lambda again after the x. Both tries write to the same handle, so the
    // close below gets the one from the try that succeeded.
    ASSERT_EQ(run([&] { EXPECT_EQ(disk::retried(create), platform::DosError::None); }), Outcome::Returned);
    // No key is left over, so the prompt did appear and took the x.
    EXPECT_EQ(console.keysLeft(), 0u);
    EXPECT_EQ(platform::dos::close(handle), platform::DosError::None);
    platform::dos::SearchRecord record;
    EXPECT_EQ(platform::dos::findFirst("A:\\NEW.TXT", 0, record), platform::DosError::None);
}

TEST_F(RetryTest, AMissingImageIsAnOpenDoorAndEscReturnsToTheMenu)
{
    // This test never formats the diskette, so the image does not exist and the drive counts as
    // open without an injected failure.
    console
        .check([&](const testsupport::VirtualConsole&) {
            EXPECT_EQ(dialogRow(0), "The disk drive door is open.");
            EXPECT_EQ(dialogRow(1), "Please close the door. [A:]");
        })
        .press(key::Esc);
    platform::dos::SearchRecord record;
    const auto search = [&] { return platform::dos::findFirst("A:\\*.*", 0x17, record); };
    EXPECT_EQ(run([&] { disk::retried(search); }), Outcome::Abandoned);
}

}  // namespace
}  // namespace disktest
