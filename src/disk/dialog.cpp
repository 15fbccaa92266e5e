/*
 * Gives the disk dialogs their common building blocks: placing text on a numbered row, formatting
 * it, and showing the path and size of the file in hand. restoreQuietScreen needs savedScreen to
 * have been filled when the dialog opened. The length that showFileSize answers belongs in
 * clearFileSize, so that the same cells are blanked.
 */
#include "disk/dialog.h"

#include "disk/disk.h"
#include "disk/texts.h"
#include "state/engine_state.h"
#include "state/give_up.h"
#include "state/settings.h"
#include "ui/message_table.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace disk {

namespace {

// The right-pointing triangle that marks a file put aside in the log.
constexpr char kDeferredMark = 0x10;

// Over the footer's "filesize" caption (row 22, column 30 as shipped).
int filesizeCell()
{
    // Counted from the second bar label, so the bar must be laid out before this is used.
    return ui::barLabels[1].cell + 1116;
}

}  // namespace

int dialogRow(int k)
{
    return ui::kMessageOrigin + k * platform::kScreenColumns;
}

void putRow(int k, std::string_view text)
{
    ui::putLineAlways(text, app::screenState.normalAttr, dialogRow(k));
}

std::string formatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf only measures and uses up its list, so the second pass needs one of its
    // own.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // One byte more for the closing zero; a failed measurement ends as an empty string.
    std::vector<char> buffer(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    return std::string(buffer.data(), buffer.size() - 1);
}

std::string text(int n)
{
    return std::string(ui::message(n));
}

void restoreQuietScreen()
{
    if (app::operationSettings.quiet)
        ui::restoreVideo(app::screenState.savedScreen);
}

bool isEscape(std::uint16_t key)
{
    // The low byte alone holds the character, so 0x011B counts as Esc whatever its high byte.
    return (key & 0xFF) == 0x1B;
}

void showPathOnLogLine(const std::string& hostPath, bool always)
{
    const std::string path = ui::shortened(hostPath);
    if (always)
        ui::putLineAlways(path, app::screenState.normalAttr, ui::kSecondMessageOrigin);
    else
        ui::putLine(path, app::screenState.normalAttr, ui::kSecondMessageOrigin);
}

int showFileSize()
{
    const std::string size =
        formatText("%s %llu %s", text(msg::kFilesize).c_str(),
                   static_cast<unsigned long long>(engine::engineState.fileSize), text(msg::kBytes).c_str());
    ui::putLineAlways(size, app::screenState.normalAttr, filesizeCell());
    return static_cast<int>(size.size());
}

void clearFileSize(int length)
{
    ui::putTextAlways(' ', -length, app::screenState.normalAttr, filesizeCell());
}

void showBytesLeft(int row, char driveLetter)
{
    std::uint64_t freeBytes = 0;
    // diskFree counts drives from 1, so 'C' gives 3. For a drive the machine lacks, freeBytes
    // stays 0 and 0 is shown.
    diskFree(driveLetter - 'A' + 1, freeBytes);
    putRow(row, formatText("%s %llu", text(msg::kBytesLeft).c_str(), static_cast<unsigned long long>(freeBytes)));
}

void markPutAside()
{
    ui::putText(kDeferredMark, 1, app::screenState.normalAttr, ui::kSecondMessageOrigin);
    ui::refreshScreen();
}

}  // namespace disk
