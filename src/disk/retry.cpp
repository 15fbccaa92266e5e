// The retry protocol's questions: what checkCriticalError shows for each
// recorded hardware error, and what the answer does.
#include "disk/dialog.h"
#include "disk/disk.h"
#include "disk/format.h"
#include "disk/texts.h"
#include "state/critical.h"

#include "platform/machine/machine.h"
#include "state/engine_state.h"
#include "state/give_up.h"
#include "state/settings.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

namespace disk {

namespace {

// The drive whose data errors may skip the file in hand (SkipDamagedFile),
// or -1.
int skippingDrive = -1;

// Why the file in hand is left out after a data error on its drive.
std::string damageReason()
{
    const std::string damage = platform::readDamage(criticalErrorRecord.drive);
    return damage.empty() ? "a data error on the disk" : damage;
}

// True when the error leaves the file in hand out, or may (SkipDamagedFile).
bool skipsFile(platform::CriticalError code)
{
    using platform::CriticalError;
    return (code == CriticalError::DataError || code == CriticalError::SectorNotFound) &&
           criticalErrorRecord.drive == skippingDrive;
}

// The prompts the user can answer by putting the disk right: any key but
// Esc makes the call again. With offerSkip the Skip answer letter leaves
// the file in hand out instead.
int askToRetry(int firstLine, int secondLine, char drive, bool offerSkip = false)
{
    if (firstLine >= 0)
        putRow(0, text(firstLine));
    putRow(1, formatText("%s [%c:]", text(secondLine).c_str(), drive));
    putRow(3, text(msg::kPressAnyKey));
    if (offerSkip) {
        putRow(4, text(msg::kTypeSToSkip));
        putRow(5, text(msg::kContinueWithNext));
    }
    ui::refreshScreen();
    const std::uint16_t key = ui::readKey();
    restoreQuietScreen();
    if (isEscape(key))
        app::abandonOperation();
    if (offerSkip && ui::upperCase(static_cast<std::uint8_t>(key & 0xFF)) == ui::answerLetter(ui::Answer::Skip))
        app::skipFile(damageReason());
    return 1;
}

}  // namespace

SkipDamagedFile::SkipDamagedFile(int drive)
{
    skippingDrive = drive;
}

SkipDamagedFile::~SkipDamagedFile()
{
    skippingDrive = -1;
}

int checkCriticalError()
{
    if (criticalErrorRecord.pending == 0)
        return 0;
    engine::engineState.diskChanged = true;
    criticalErrorRecord.pending = 0;
    using platform::CriticalError;
    const auto code = static_cast<CriticalError>(criticalErrorRecord.code);
    // A batch run has no one to ask and the file's bytes are lost: it goes on
    // with the next file.
    if (skipsFile(code) && app::operationSettings.batch)
        app::skipFile(damageReason());
    ui::playTune(ui::attentionTune);
    ui::showMainScreenForMessage();

    const char drive = static_cast<char>('A' + criticalErrorRecord.drive);
    switch (code) {
    case CriticalError::WriteProtected: return askToRetry(msg::kWriteProtected, msg::kInsertNewDiskette, drive);
    case CriticalError::DriveNotReady: return askToRetry(msg::kDoorOpen, msg::kCloseDoor, drive);
    case CriticalError::DataError:
    case CriticalError::SectorNotFound: return askToRetry(-1, msg::kDiskDefective, drive, skipsFile(code));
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
    // Made once, without retried; whatever the DOS error, the user sees the same message.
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
