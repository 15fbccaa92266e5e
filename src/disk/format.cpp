// The offer to format a diskette that DOS reports as failing generally, as
// an unformatted diskette does.
#include "disk/format.h"

#include "disk/dialog.h"
#include "disk/disk.h"
#include "disk/texts.h"

#include "platform/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/file.h"
#include "state/critical.h"
#include "state/give_up.h"
#include "state/settings.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

namespace disk {

namespace {

// A formatter the administrator put in C:\CAUTION wins over the system's.
constexpr const char* kCautionFormatProbe = "c:\\caution\\format.com";
constexpr const char* kCautionFormat = "c:\\caution\\FORMAT.COM";
constexpr const char* kSystemFormat = "FORMAT.COM";

bool fileExists(const std::string& path)
{
    platform::dos::File file;
    return platform::dos::open(path, platform::OpenMode::Read, file) == platform::DosError::None;
}

[[noreturn]] void refuseFixedDisk()
{
    putRow(0, text(msg::kCannotFormatFixed1));
    putRow(1, text(msg::kCannotFormatFixed2));
    putRow(2, text(msg::kCannotFormatFixed3));
    ui::refreshScreen();
    ui::readKey();
    app::abandonOperation();
}

// The message for a child program that could not be started.
std::string_view childFailure(platform::DosError error)
{
    switch (error) {
    case platform::DosError::FileNotFound:
    case platform::DosError::PathNotFound: return "File or Pathname not found for child process";
    case platform::DosError::BadEnvironment: return "Args > 128 bytes or environment info > 32K";
    case platform::DosError::BadFormat: return "Invalid executable file for child process";
    case platform::DosError::InsufficientMemory: return "Not enough memory for child process";
    default: return "unknown error executing child process";
    }
}

}  // namespace

void runProgram(const std::string& path, const std::string& argument)
{
    ui::restoreUserScreen();
    const platform::DosError error = platform::dos::runProgram(path, argument);
    if (error == platform::DosError::None) {
        ui::drawMainScreen();
        return;
    }
    // The message waits for a key: it shows in a quiet run too.
    ui::showMainScreenForMessage();
    ui::putLineAlways(childFailure(error), app::screenState.normalAttr, ui::kMessageOrigin);
    ui::putLineAlways(ui::message(0), app::screenState.normalAttr, ui::kMessageOrigin + 3 * platform::kScreenColumns);
    ui::refreshScreen();
    ui::readKey();
    app::abandonOperation();
}

void OfferFormat()
{
    const char letter = static_cast<char>('A' + criticalErrorRecord.drive);
    const std::string driveText = std::string(1, letter) + ":";
    criticalErrorRecord.pending = 0;
    ui::drawMainScreen();

    if (!isDisketteDrive(letter))
        refuseFixedDisk();

    putRow(0, driveText + text(msg::kNotFormatted));
    putRow(1, text(msg::kFormatOffer1));
    putRow(2, text(msg::kFormatOffer2));
    putRow(3, text(msg::kFormatOffer3));
    putRow(4, text(msg::kFormatOffer4));
    ui::refreshScreen();

    const std::uint8_t yes = ui::answerLetter(ui::Answer::Yes);
    const std::uint8_t key = ui::waitForKeys(yes, ui::answerLetter(ui::Answer::No), ui::kEsc, ui::kEsc);
    if (key == ui::kEsc)
        app::abandonOperation();
    if (key != yes)
        return;
    // The probe itself must not raise a question of its own: a drive C:
    // without the file, or with a hardware error, simply means the system's
    // formatter runs.
    const bool caution = fileExists(kCautionFormatProbe);
    criticalErrorRecord.pending = 0;
    runProgram(caution ? kCautionFormat : kSystemFormat, driveText);
}

}  // namespace disk
