// Absolute sector transfers. They do not pass through the critical-error
// handler: their failures are counted here, and a disk that stays unreadable
// or unwritable ends the program.
#include "disk/disk.h"

#include "disk/texts.h"

#include "platform/console.h"
#include "platform/machine/machine.h"
#include "state/give_up.h"
#include "ui/message_table.h"

#include <cstdio>
#include <string>

namespace disk {

namespace {

constexpr int kPasses = 3;
constexpr int kAttemptsPerPass = 5;

// Up to three passes of five attempts, the drive reset after each pass.
template <class Transfer>
bool transferWithRetries(int drive, Transfer transfer)
{
    for (int pass = 0; pass < kPasses; ++pass) {
        for (int attempt = 0; attempt < kAttemptsPerPass; ++attempt) {
            if (transfer().ok())
                return true;
        }
        platform::resetDrive(drive);
    }
    return false;
}

// The message is printed once the terminal is the user's again, so it
// stays on the screen after the program has ended.
[[noreturn]] void endProgram(std::string_view text)
{
    platform::printAfterScreen(stdout, text);
    app::exitProgram(255);
}

}  // namespace

void readSectors(int drive, std::uint32_t count, std::uint64_t first, std::span<std::uint8_t> buffer)
{
    if (!transferWithRetries(drive, [&] { return platform::dos::readSectors(drive, first, count, buffer); }))
        endProgram(std::string(ui::message(msg::kDiskUnreadable)) + "\n");
}

void writeSectors(int drive, std::uint32_t count, std::uint64_t first, std::span<const std::uint8_t> buffer)
{
    if (!transferWithRetries(drive, [&] { return platform::dos::writeSectors(drive, first, count, buffer); }))
        endProgram(ui::message(msg::kCriticalWriteError));
}

}  // namespace disk
