/*
 * Passes register-level requests to the optical driver object, when there is one, and turns its
 * answers into small result codes. The drive query goes to the driver only after the
 * identification text has given type 2. That query and the capacity request both go through
 * CallOpticalDriver, which copies registers in and out, while the control block is handed to the
 * driver directly. The capacity read repeats its request while the driver is not ready, up to a
 * limit, and leaves the size in the engine's state.
 */
#include "optical/driver.h"

#include "platform/dos/optical_driver.h"
#include "platform/dos_time.h"
#include "platform/little_endian.h"
#include "state/engine_state.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string_view>

namespace optical {

namespace {

constexpr std::size_t kIdentificationLength = 20;
constexpr std::uint8_t kNotReady = 0x0B;
constexpr int kCapacityAttempts = 17000;
constexpr std::size_t kCapacityBufferSize = 520;

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

// Without a driver only ah of the reply is set and the other fields keep what the caller put
// there, so callers here pass a zeroed reply. With one, the whole reply is replaced. bx and cx are
// split into halves: 0x1234 in bx gives bh 0x12 and bl 0x34.
void CallOpticalDriver(const OpticalRequest& request, OpticalReply& reply, std::span<std::uint8_t> memory)
{
    platform::optical::EmulatedDriver* driver = platform::optical::opticalDriver();
    if (!driver) {
        reply.ah = platform::optical::kInvalidRequest;
        return;
    }
    platform::optical::DriverRegisters r;
    r.ah = request.ah;
    r.al = request.al;
    r.bh = static_cast<std::uint8_t>(request.bx >> 8);
    r.bl = static_cast<std::uint8_t>(request.bx);
    r.ch = static_cast<std::uint8_t>(request.cx >> 8);
    r.cl = static_cast<std::uint8_t>(request.cx);
    r.dh = request.dh;
    r.dl = request.dl;
    r.es = request.es;
    driver->request(r, memory);
    reply = {r.ah, r.al, r.bh, r.bl, r.ch, r.cl, r.dh, r.dl};
}

int OpticalDriverType()
{
    const platform::optical::EmulatedDriver* driver = platform::optical::opticalDriver();
    // Without a driver the entry address is zero and what lies there is no text.
    const std::string identification = driver ? driver->identification() : std::string();
    std::string_view text = identification;
    // find gives npos when there is no NUL, and min then settles on 20.
    text = text.substr(0, std::min(text.find('\0'), kIdentificationLength));
    if (sameIgnoringCase(text, "OPTIC "))
        return 1;
    if (sameIgnoringCase(text, "FILE SYSTEM DRIVER"))
        return 2;
    return 0;
}

int QueryOpticalDrive(int drive)
{
    // Must come before the call: a refused request leaves al at 0, which the return below would
    // take for an optical drive.
    if (OpticalDriverType() != 2)
        return 2;
    OpticalRequest request;
    request.dh = 0xFF;
    request.dl = static_cast<std::uint8_t>(drive);
    OpticalReply reply{};
    CallOpticalDriver(request, reply);
    return reply.al == 0 ? 0 : 1;
}

OpticalControlBlock makeOpticalControlBlock(std::uint16_t time, std::uint16_t date)
{
    // Zeroed first, so the bytes not set below, 1 and 7, go out as 0.
    OpticalControlBlock block{};
    block[0] = 2;
    platform::writeLe16(block, 2, time);
    platform::writeLe16(block, 4, date);
    block[6] = 0x17;
    platform::writeLe16(block, 8, 1);
    platform::writeLe16(block, 10, 17100);
    platform::writeLe16(block, 12, 512);
    platform::writeLe16(block, 14, 84);
    platform::writeLe16(block, 16, 6);
    std::fill(block.begin() + 18, block.begin() + 22, 1);
    platform::writeLe16(block, 22, 1);
    platform::writeLe16(block, 24, 1);
    std::fill(block.begin() + 26, block.end(), ' ');
    return block;
}

void SendOpticalControl(char letter)
{
    const platform::PackedDateTime now = platform::packedNow();
    const OpticalControlBlock block = makeOpticalControlBlock(now.time, now.date);
    if (platform::optical::EmulatedDriver* driver = platform::optical::opticalDriver())
        driver->sendControl(std::toupper(static_cast<unsigned char>(letter)) - 'A' + 1, block);
}

int requestOpticalCapacity(std::uint8_t al, std::span<std::uint8_t> buffer, std::uint16_t cx, std::uint8_t dh,
                           std::uint8_t dl)
{
    OpticalRequest request;
    request.ah = platform::optical::kCapacityRequest;
    request.al = al;
    request.cx = cx;
    request.dh = dh;
    request.dl = dl;
    OpticalReply reply{};
    CallOpticalDriver(request, reply, buffer);
    return reply.ah == kNotReady ? 4 : 0;
}

void ReadOpticalCapacity()
{
    std::array<std::uint8_t, kCapacityBufferSize> buffer{};
    for (int attempt = 1;; ++attempt) {
        // dh runs from 0 to 255 and starts over, so attempt 257 sends 0 again. The request stands
        // before the limit test, so the 17000th is still made.
        if (requestOpticalCapacity(1, buffer, 1, static_cast<std::uint8_t>((attempt - 1) % 256), 0) != 4 ||
            attempt >= kCapacityAttempts)
            break;
    }
    // Read as signed: 0xFE00 becomes -512, the product is negative and the capacity is stored as
    // 0.
    const auto sectorSize = static_cast<std::int16_t>(platform::readLe16(buffer, 12));
    const std::uint32_t sectors = platform::readLe32(buffer, 14);
    // Sizes are 64-bit here: the product of a 16-bit sector size and a
    // 32-bit count does not fit the 32 bits it once had.
    const std::int64_t capacity = std::int64_t{sectorSize} * sectors;
    engine::engineState.targetCapacity = capacity > 0 ? static_cast<std::uint64_t>(capacity) : 0;
}

}  // namespace optical
