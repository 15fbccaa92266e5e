#include "disk/dialog.h"

#include "app/settings.h"
#include "ui/message_table.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace disk {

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
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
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
    return (key & 0xFF) == 0x1B;
}

}  // namespace disk
