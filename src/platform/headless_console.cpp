/*
 * Fills the starting screen with one blank cell value and answers reads without waiting.
 */
#include "platform/headless_console.h"

#include "platform/bios_keys.h"

namespace platform {

std::uint16_t HeadlessConsole::readKey()
{
    return key::Esc;
}

Cells HeadlessConsole::blankCells()
{
    Cells cells;
    cells.fill(0x0720);
    return cells;
}

}  // namespace platform
