// The program's side of the optical file system driver: finding and
// identifying it, the register-level request, the drive query, the control
// record and the capacity request.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace optical {

// The registers loaded before a driver request.
struct OpticalRequest {
    std::uint8_t ah = 0;  // the request code
    std::uint8_t al = 0;
    std::uint16_t bx = 0;
    std::uint16_t es = 0;
    std::uint16_t cx = 0;
    std::uint8_t dh = 0;
    std::uint8_t dl = 0;
};

// The registers stored after the call, each high byte first; ah is the status.
struct OpticalReply {
    std::uint8_t ah = 0, al = 0, bh = 0, bl = 0, ch = 0, cl = 0, dh = 0, dl = 0;
};

constexpr std::size_t kControlBlockSize = 37;
using OpticalControlBlock = std::array<std::uint8_t, kControlBlockSize>;

// Calls the driver with the request's registers and stores its answer in
// the reply. memory stands for what ES:BX addresses (the driver reads and
// writes it). Without a driver the reply's status says the request was
// refused.
void CallOpticalDriver(const OpticalRequest& request, OpticalReply& reply, std::span<std::uint8_t> memory = {});

// 1 for the identification text "OPTIC ", 2 for "FILE SYSTEM DRIVER" (the
// first 20 characters, compared as a whole regardless of case), else 0.
int OpticalDriverType();

// Drive number 1 = A. 0: an optical drive; 1: not an optical drive; 2: the
// file system driver is not installed.
int QueryOpticalDrive(int drive);

// The control block as sent at the given packed time and date.
OpticalControlBlock makeOpticalControlBlock(std::uint16_t time, std::uint16_t date);

// Sends the control block, stamped with the clock, to the drive of the
// letter (INT 21h 4405h). The answer is not used.
void SendOpticalControl(char letter);

// One capacity request (29h) with the given registers: 4 when the driver
// answers "not ready" (0Bh), else 0.
int requestOpticalCapacity(std::uint8_t al, std::span<std::uint8_t> buffer, std::uint16_t cx, std::uint8_t dh,
                           std::uint8_t dl);

// Asks the driver for the capacity of the optical target and keeps it as
// the engine's target capacity.
void ReadOpticalCapacity();

}  // namespace optical
