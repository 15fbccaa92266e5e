// The retry protocol's questions: what checkCriticalError shows for each
// recorded hardware error, and what the answer does.
#include "disk/dialog.h"
#include "disk/disk.h"
#include "disk/format.h"
#include "disk/texts.h"
#include "state/critical.h"

#include "state/engine_state.h"
#include "state/give_up.h"
#include "state/settings.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

namespace disk {

namespace {

// The prompts the user can answer by putting the disk right: any key but
// Esc makes the call again.
int askToRetry(int firstLine, int secondLine, char drive)
{
    if (firstLine >= 0)
        putRow(0, text(firstLine));
    putRow(1, formatText("%s [%c:]", text(secondLine).c_str(), drive));
    putRow(3, text(msg::kPressAnyKey));
    ui::refreshScreen();
    const std::uint16_t key = ui::readKey();
    restoreQuietScreen();
    if (isEscape(key))
        app::abandonOperation();
    return 1;
}

}  // namespace

int checkCriticalError()
{
    if (criticalErrorRecord.pending == 0)
        return 0;
    engine::engineState.diskChanged = true;
    criticalErrorRecord.pending = 0;
    ui::playTune(ui::attentionTune);
    ui::showMainScreenForMessage();

    const char drive = static_cast<char>('A' + criticalErrorRecord.drive);
    using platform::CriticalError;
    switch (static_cast<CriticalError>(criticalErrorRecord.code)) {
    case CriticalError::WriteProtected: return askToRetry(msg::kWriteProtected, msg::kInsertNewDiskette, drive);
    case CriticalError::DriveNotReady: return askToRetry(msg::kDoorOpen, msg::kCloseDoor, drive);
    case CriticalError::DataError:
    case CriticalError::SectorNotFound: return askToRetry(-1, msg::kDiskDefective, drive);
    case CriticalError::GeneralFailure:
        ui::refreshScreen();
        OfferFormat();
        return 1;
    default:
        putRow(0, formatText("%s %d %s [%c:]", text(msg::kCriticalError).c_str(), criticalErrorRecord.code,
                             text(msg::kEncountered).c_str(), drive));
        putRow(1, text(msg::kPressAnyKey));
        ui::refreshScreen();
        ui::readKey();
        app::abandonOperation();
    }
}

int changeDirectory(const std::string& path)
{
    if (platform::dos::changeDirectory(path) == platform::DosError::None)
        return 1;
    ui::playTune(ui::attentionTune);
    ui::drawMainScreen();
    const std::uint8_t attribute = app::screenState.normalAttr;
    ui::putLine(ui::message(msg::kPathDoesNotExist), attribute, dialogRow(0));
    ui::putLine(ui::message(msg::kPressAnyKeyParenthesised), attribute, dialogRow(2));
    ui::refreshScreen();
    return ui::readKey();
}

}  // namespace disk
