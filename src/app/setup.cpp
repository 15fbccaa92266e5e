/*
 * Prepares an operation before it runs, working mostly on the shared operationSettings. askDrives
 * stores the drive letters, and confirmOperation sums up the choice from them and waits for a yes.
 * checkMachineDrives abandons an operation that names a drive the machine lacks, while
 * askAnotherDisk offers a repeat after a retrieve. askDrives, confirmOperation and enterDate
 * answer kGoOn or kLeave and leave it to the caller to act on that.
 */
#include "app/setup.h"
#include "ui/dates.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "disk/dialog.h"
#include "disk/disk.h"
#include "platform/console.h"
#include "platform/dos/dos.h"
#include "platform/machine/machine.h"
#include "state/give_up.h"
#include "state/settings.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"
#include "ui/screen_names.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

namespace app {

namespace {

constexpr int kRow = platform::kScreenColumns;
// Where the drive fields and the date fields are typed: the first cells
// after the left border of their boxes.
constexpr int kFieldColumn = ui::kMainBoxColumn + 4;
constexpr int kFirstFieldRow = ui::kMainBoxRow + 11;
constexpr int kFirstDateRow = ui::kMainBoxRow + 6;
constexpr int kDateFieldMax = 5;

void putMessageLine(const std::string& text, int cell)
{
    ui::putLine(text, screenState.normalAttr, cell);
}

std::string messageText(int n)
{
    return std::string(ui::message(n));
}

// "%s %c:" of a message and a drive letter.
std::string messageAndDrive(int n, char drive)
{
    char line[160];
    std::snprintf(line, sizeof line, "%s %c:", messageText(n).c_str(), drive);
    return line;
}

// One keystroke into a drive field; false when the user gave up.
bool askDrive(std::string& drive, int row)
{
    std::string typed;
    if (ui::editLine(typed, 1, row, kFieldColumn, screenState.normalAttr, 0, true) < 0)
        return false;
    // Stored only after a completed entry, so giving up leaves the earlier drive in place. The
    // text is one character, without a colon.
    drive = typed;
    return true;
}

// The headline of the confirmation by function and type.
int headlineMessage(const OperationSettings& s)
{
    static constexpr int kBackupHeadlines[] = {7, 8, 9};
    static constexpr int kRetrieveHeadlines[] = {10, 11, 12};
    // An out-of-range type falls back to 0 to stay inside the three-entry tables. Retrieve with
    // type 1, for example, picks message 11.
    const int type = s.type >= 0 && s.type <= kTypeListOfFiles ? s.type : 0;
    return s.function == kFunctionBackup ? kBackupHeadlines[type] : kRetrieveHeadlines[type];
}

// The letters the chosen operation names, each once.
std::string operationDriveLetters(const OperationSettings& s)
{
    std::string letters;
    const auto add = [&letters](char letter) {
        if (letter != '\0' && letters.find(letter) == std::string::npos)
            letters += letter;
    };
    if (s.type == kTypeListOfFiles) {
        // A list file counts only when its name starts with a drive: "C:FILES.LST" adds C,
        // "FILES.LST" adds nothing. The source is not looked at, since a list of files is run
        // without asking for one.
        if (s.listFile.size() >= 2 && s.listFile[1] == ':')
            add(driveLetter(s.listFile));
    } else {
        add(driveLetter(s.source));
    }
    add(driveLetter(s.dest));
    return letters;
}

// Where the machine's drives are described, for the user to add one.
std::string machineDescription()
{
    const std::string path = platform::machineConfigPath();
    std::error_code error;
    // The error_code overload keeps exists from throwing; a path that cannot be examined counts as
    // absent.
    if (std::filesystem::exists(path, error))
        return path;
    return "the default machine (there is no " + path + ")";
}

}  // namespace

void checkMachineDrives()
{
    for (const char letter : operationDriveLetters(operationSettings)) {
        if (platform::driveExists(letter - 'A'))
            continue;
        const std::string drive = std::string{letter} + ":";
        platform::printAfterScreen(stderr, "qelvoran: drive " + drive + " is not in " + machineDescription() + "\n");
        ui::showMainScreenForMessage();
        disk::putRow(0, "Drive " + drive + " is not in machine.conf.");
        disk::putRow(1, ui::message(0));
        ui::refreshScreen();
        ui::readKey();
        disk::restoreQuietScreen();
        // Does not return, so the saved screen has to be put back first, and just the first absent
        // letter is reported.
        abandonOperation();
    }
}

void readCountryFormat()
{
    const platform::dos::CountryInfo info = platform::dos::countryInfo();
    // A plain cast, so the platform's date order numbers must match those of ui::DateOrder.
    ui::countryFormat.dateOrder = static_cast<ui::DateOrder>(info.dateOrder);
    ui::countryFormat.dateSeparator = info.dateSeparator;
    ui::countryFormat.timeSeparator = info.timeSeparator;
    ui::countryFormat.clock24 = info.clock24;
}

int askDrives()
{
    OperationSettings& s = operationSettings;
    if (s.type != kTypeListOfFiles) {
        ui::drawMenuBox(ui::driveBox);
        // The target is asked for only once the source is given. If the user gives up at the
        // target, the new source is already stored.
        if (!askDrive(s.source, kFirstFieldRow) || !askDrive(s.dest, kFirstFieldRow + 1))
            return kLeave;
        return kGoOn;
    }
    ui::drawMenuBox(ui::targetDriveBox);
    return askDrive(s.dest, kFirstFieldRow) ? kGoOn : kLeave;
}

int confirmOperation()
{
    const OperationSettings& s = operationSettings;
    const bool sourceAsked = s.type != kTypeListOfFiles;
    const char source = driveLetter(s.source);
    const char target = driveLetter(s.dest);
    ui::drawMainScreen();
    // A list of files skips this test because its source drive was not asked for.
    if (sourceAsked && source == target) {
        putMessageLine(messageText(4), ui::kMessageOrigin);
        putMessageLine(messageText(0), ui::kMessageOrigin + 2 * kRow);
        ui::refreshScreen();
        ui::readKey();
        return kLeave;
    }

    char second[256];
    if (sourceAsked)
        std::snprintf(second, sizeof second, "%s %c: %s %c: ", messageText(5).c_str(), source, messageText(6).c_str(),
                      target);
    else
        std::snprintf(second, sizeof second, "%s %s %c:", ui::nameForScreen(s.listFile).c_str(), messageText(6).c_str(),
                      target);
    putMessageLine(messageText(headlineMessage(s)), ui::kMessageOrigin);
    putMessageLine(second, ui::kMessageOrigin + kRow);

    // y is the next free line, and each optional note moves it down two rows. With a since-date
    // and a diskette target, the notes stand on rows 3 and 5 and the closing prompt on row 7.
    int y = ui::kMessageOrigin + 3 * kRow;
    if (s.listType == kListSinceDate) {
        putMessageLine(messageText(93) + ui::formatDate(s.sinceDate), y);
        y += 2 * kRow;
    }
    if (sourceAsked && disk::isDisketteDrive(source)) {
        putMessageLine(messageAndDrive(13, source), y);
        y += 2 * kRow;
    }
    if (disk::isDisketteDrive(target)) {
        putMessageLine(messageAndDrive(14, target), y);
        y += 2 * kRow;
    }
    putMessageLine(messageText(57), y);
    ui::refreshScreen();

    const std::uint8_t proceed = ui::answerLetter(ui::Answer::Continue);
    const std::uint8_t abort = ui::answerLetter(ui::Answer::Abort);
    // waitForKeys takes four keys, so Esc also fills the spare place. Whatever is not the continue
    // letter counts as leaving.
    return ui::waitForKeys(proceed, abort, ui::kEsc, ui::kEsc) == proceed ? kGoOn : kLeave;
}

bool askAnotherDisk()
{
    if (operationSettings.function == kFunctionBackup)
        return false;
    for (int line = 0; line < 3; ++line)
        putMessageLine(messageText(69 + line), ui::kMessageOrigin + (2 + line) * kRow);
    ui::refreshScreen();
    const std::uint8_t proceed = ui::answerLetter(ui::Answer::Continue);
    if (ui::waitForKeys(proceed, ui::kEsc, ui::kEsc, ui::kEsc) != proceed)
        return false;
    ui::drawMainScreen();
    return true;
}

int enterDate(std::uint16_t& field)
{
    int values[3] = {0, 0, 0};  // month, day, year
    for (int i = 0; i < 3; ++i) {
        std::string typed;
        if (ui::editLine(typed, kDateFieldMax, kFirstDateRow + i, kFieldColumn, screenState.normalAttr, 0, true) < 0)
            return kLeave;
        // Text without a number becomes 0, which packDate rejects as a month, a day or a year.
        values[i] = parseDecimal(typed).value_or(0);
    }
    // packDate writes the field even for an invalid date, so after kLeave the caller cannot count
    // on finding the old value there.
    if (packDate(values[0], values[1], values[2], field))
        return kGoOn;
    putMessageLine(messageText(89), ui::kMessageOrigin + 1);
    putMessageLine(messageText(0), ui::kMessageOrigin + kRow);
    ui::refreshScreen();
    ui::readKey();
    return kLeave;
}

}  // namespace app
