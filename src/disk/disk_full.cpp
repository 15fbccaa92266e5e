// The dialogs for a file that does not fit on the target. A file is never
// split across diskettes: it is put aside, tried again on another diskette,
// or skipped; one that does not fit on an empty diskette can only be skipped.
// On an optical disc it is put aside, or another disc is asked for.
#include "disk/dialog.h"
#include "disk/disk.h"
#include "disk/format.h"
#include "disk/texts.h"

#include "state/engine_state.h"
#include "state/give_up.h"
#include "state/settings.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

#include <cctype>

namespace disk {

namespace {

constexpr std::uint8_t kArchive = platform::attr::kArchive;

std::uint8_t answer(ui::Answer a)
{
    return ui::answerLetter(a);
}

// A fixed disk cannot be changed: the operation stops.
[[noreturn]] void stopOnFullFixedDisk(const std::string& sourcePath)
{
    ui::playTune(ui::attentionTune);
    ui::drawMainScreenAlways();
    showPathOnLogLine(sourcePath, true);
    showFileSize();
    putRow(0, text(msg::kDiskFull));
    putRow(3, text(msg::kTypeAnyKeyToStop));
    ui::refreshScreen();
    ui::readKey();
    app::abandonOperation();
}

// The file does not fit even on an empty diskette: skip it or stop.
int offerSkipOfTooLargeFile(const std::string& sourcePath, char targetLetter)
{
    ui::playTune(ui::attentionTune);
    ui::drawMainScreenAlways();

    // Keep the file selected for the next incremental backup. A source on
    // the optical disc is left alone: its attributes are part of the backup.
    if (!engine::engineState.sourceIsOptical) {
        if (const auto attribute = getAttributes(sourcePath))
            setAttributes(sourcePath, static_cast<std::uint8_t>(*attribute | kArchive));
    }

    showPathOnLogLine(sourcePath, false);
    showFileSize();
    putRow(0, text(msg::kFileTooLarge));
    showBytesLeft(1, targetLetter);
    putRow(3, text(msg::kTypeSToSkip));
    putRow(4, text(msg::kContinueWithNext));
    putRow(5, text(msg::kTypeAToAbort));
    ui::refreshScreen();

    if (ui::waitForKeys(answer(ui::Answer::Skip), answer(ui::Answer::Abort), ui::kEsc, ui::kEsc) !=
        answer(ui::Answer::Skip))
        app::abandonOperation();
    restoreQuietScreen();
    return 0;
}

// The head of the dialogs for a target too full for a file that cannot be
// put aside: the tune, the file on the log line (with putTextAlways when
// `pathAlways`), its size over the footer and the offer to insert another
// medium. Answers the size's length for clearFileSize.
int showTargetTooFull(const std::string& sourcePath, char targetLetter, bool pathAlways)
{
    ui::playTune(ui::attentionTune);
    ui::drawMainScreenAlways();
    showPathOnLogLine(sourcePath, pathAlways);
    const int sizeLength = showFileSize();
    putRow(0, text(msg::kTargetTooFull));
    showBytesLeft(1, targetLetter);
    putRow(3, text(msg::kTypeYAfterInserting));
    return sizeLength;
}

// The queue cannot take the file: another diskette (zapped first if the user
// wants), or stop.
int askForAnotherDiskette(const std::string& sourcePath, char targetLetter)
{
    const int sizeLength = showTargetTooFull(sourcePath, targetLetter, true);
    putRow(4, text(msg::kTypeZToZap));
    ui::refreshScreen();

    constexpr std::uint8_t kZap = 'Z';
    const std::uint8_t key = ui::waitForKeys(answer(ui::Answer::Yes), kZap, ui::kEsc, ui::kEsc);
    clearFileSize(sizeLength);
    ui::refreshScreen();

    if (key == answer(ui::Answer::Yes)) {
        restoreQuietScreen();
        return 1;
    }
    if (key != kZap)
        app::abandonOperation();

    ui::drawMainScreenAlways();
    putRow(3, text(msg::kDiskWillBeErased));
    putRow(4, text(msg::kContinueOrAbort));
    ui::refreshScreen();
    if (ui::waitForKeys(answer(ui::Answer::Continue), answer(ui::Answer::Abort), ui::kEsc, ui::kEsc) ==
        answer(ui::Answer::Continue))
        ZapDiskette(targetLetter - 'A');
    restoreQuietScreen();
    return 1;
}

}  // namespace

int ConfirmOpticalTargetFull(const std::string& path)
{
    const char targetLetter = static_cast<char>(std::toupper(static_cast<unsigned char>(path.at(0))));
    const std::string& sourcePath = engine::engineState.fileInHand;

    if (engine::deferFile(sourcePath, engine::engineState.fileSize)) {
        markPutAside();
        return 0;
    }

    const int sizeLength = showTargetTooFull(sourcePath, targetLetter, false);
    ui::refreshScreen();

    const std::uint8_t yes = ui::answerLetter(ui::Answer::Yes);
    const std::uint8_t key = ui::waitForKeys(ui::kEsc, yes, ui::kEsc, ui::kEsc);
    clearFileSize(sizeLength);
    ui::refreshScreen();
    if (key != yes)
        app::abandonOperation();
    restoreQuietScreen();
    return 1;
}

int handleDiskFull(const std::string& path)
{
    engine::engineState.diskChanged = true;
    if (app::operationSettings.quiet)
        ui::saveVideo(app::screenState.savedScreen);

    const std::string& sourcePath = engine::engineState.fileInHand;
    const char targetLetter = static_cast<char>(std::toupper(static_cast<unsigned char>(path.at(0))));

    if (engine::engineState.targetKind == engine::TargetKind::Optical)
        return ConfirmOpticalTargetFull(path);
    if (!isDisketteDrive(targetLetter))
        stopOnFullFixedDisk(sourcePath);

    if (treeHasFiles(std::string(1, targetLetter) + ":") == 0)
        return offerSkipOfTooLargeFile(sourcePath, targetLetter);

    if (engine::deferFile(sourcePath, engine::engineState.fileSize)) {
        markPutAside();
        restoreQuietScreen();
        return 0;
    }
    return askForAnotherDiskette(sourcePath, targetLetter);
}

}  // namespace disk
