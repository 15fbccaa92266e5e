// The dialog for a file that does not fit on an optical target.
#include "optical/driver.h"

#include "app/frame.h"
#include "app/settings.h"
#include "disk/dialog.h"
#include "disk/disk.h"
#include "disk/texts.h"
#include "engine/engine.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

#include <cctype>

namespace optical {

namespace {

// The right-pointing triangle that marks a file put aside in the log.
constexpr char kDeferredMark = 0x10;

}  // namespace

int ConfirmOpticalTargetFull(const std::string& path)
{
    const std::uint8_t normal = app::screenState.normalAttr;
    const char targetLetter = static_cast<char>(std::toupper(static_cast<unsigned char>(path.at(0))));
    std::string sourcePath = path;
    if (const char source = app::driveLetter(app::operationSettings.source); source != '\0')
        sourcePath[0] = source;

    if (engine::deferFile(sourcePath, engine::engineState.fileSize)) {
        ui::putText(kDeferredMark, 1, normal, ui::kSecondMessageOrigin);
        ui::refreshScreen();
        return 0;
    }

    ui::playTune(ui::attentionTune);
    ui::drawMainScreenAlways();
    ui::shortenPath(sourcePath);
    ui::putLine(sourcePath, normal, ui::kSecondMessageOrigin);
    // Over the footer's filesize caption.
    const int sizeCell = ui::barLabels[1].cell + 1116;
    const std::string size =
        disk::formatText("%s %llu %s", disk::text(disk::msg::kFilesize).c_str(),
                         static_cast<unsigned long long>(engine::engineState.fileSize), disk::text(disk::msg::kBytes).c_str());
    ui::putLineAlways(size, normal, sizeCell);
    disk::putRow(0, disk::text(disk::msg::kTargetTooFull));
    std::uint64_t freeBytes = 0;
    disk::diskFree(targetLetter - 'A' + 1, freeBytes);
    disk::putRow(1, disk::formatText("%s %llu", disk::text(disk::msg::kBytesLeft).c_str(),
                                     static_cast<unsigned long long>(freeBytes)));
    disk::putRow(3, disk::text(disk::msg::kTypeYAfterInserting));
    ui::refreshScreen();

    const std::uint8_t yes = ui::answerLetter(ui::Answer::Yes);
    const std::uint8_t key = ui::waitForKeys(ui::kEsc, yes, ui::kEsc, ui::kEsc);
    ui::putTextAlways(' ', -static_cast<int>(size.size()), normal, sizeCell);
    ui::refreshScreen();
    if (key != yes)
        app::abandonOperation();
    disk::restoreQuietScreen();
    return 1;
}

}  // namespace optical
