// The dialog for a file that does not fit on an optical target.
#include "optical/driver.h"

#include "app/frame.h"
#include "disk/dialog.h"
#include "disk/texts.h"
#include "engine/engine.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

#include <cctype>

namespace optical {

int ConfirmOpticalTargetFull(const std::string& path)
{
    // Only the drive letter of path is used; the file shown and put aside is the engine's file in
    // hand. An empty path makes at() throw.
    const char targetLetter = static_cast<char>(std::toupper(static_cast<unsigned char>(path.at(0))));
    const std::string& sourcePath = engine::engineState.fileInHand;

    // Putting the file aside is tried first, so the tune and the dialog come only when that fails.
    if (engine::deferFile(sourcePath, engine::engineState.fileSize)) {
        disk::markPutAside();
        return 0;
    }

    ui::playTune(ui::attentionTune);
    ui::drawMainScreenAlways();
    disk::showPathOnLogLine(sourcePath, false);
    // The length is kept because clearFileSize needs it to remove the size again after the answer.
    const int sizeLength = disk::showFileSize();
    disk::putRow(0, disk::text(disk::msg::kTargetTooFull));
    disk::showBytesLeft(1, targetLetter);
    disk::putRow(3, disk::text(disk::msg::kTypeYAfterInserting));
    ui::refreshScreen();

    const std::uint8_t yes = ui::answerLetter(ui::Answer::Yes);
    // Esc is repeated to fill the remaining key arguments.
    const std::uint8_t key = ui::waitForKeys(ui::kEsc, yes, ui::kEsc, ui::kEsc);
    disk::clearFileSize(sizeLength);
    ui::refreshScreen();
    if (key != yes)
        app::abandonOperation();
    disk::restoreQuietScreen();
    return 1;
}

}  // namespace optical
