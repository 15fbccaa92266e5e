// BIOS key codes: scan code x 256 + character code, as the PC keyboard
// service answers them. Extended keys (arrows, function keys) have character
// code 0. The terminal console produces these; the tests script them.
#pragma once

#include <cstdint>

namespace platform::key {

constexpr std::uint16_t Enter = 0x1C0D;
constexpr std::uint16_t Esc = 0x011B;
constexpr std::uint16_t Backspace = 0x0E08;
constexpr std::uint16_t Tab = 0x0F09;
constexpr std::uint16_t Space = 0x3920;
constexpr std::uint16_t Up = 0x4800;
constexpr std::uint16_t Down = 0x5000;
constexpr std::uint16_t Left = 0x4B00;
constexpr std::uint16_t Right = 0x4D00;
constexpr std::uint16_t Home = 0x4700;
constexpr std::uint16_t End = 0x4F00;
constexpr std::uint16_t PageUp = 0x4900;
constexpr std::uint16_t PageDown = 0x5100;
constexpr std::uint16_t Insert = 0x5200;
constexpr std::uint16_t Delete = 0x5300;
constexpr std::uint16_t CtrlLeft = 0x7300;
constexpr std::uint16_t CtrlRight = 0x7400;
constexpr std::uint16_t F1 = 0x3B00;
constexpr std::uint16_t F2 = 0x3C00;
constexpr std::uint16_t F3 = 0x3D00;
constexpr std::uint16_t F4 = 0x3E00;
constexpr std::uint16_t F5 = 0x3F00;
constexpr std::uint16_t F6 = 0x4000;
constexpr std::uint16_t F7 = 0x4100;
constexpr std::uint16_t F8 = 0x4200;
constexpr std::uint16_t F9 = 0x4300;
constexpr std::uint16_t F10 = 0x4400;
constexpr std::uint16_t F11 = 0x8500;
constexpr std::uint16_t F12 = 0x8600;
constexpr std::uint16_t ShiftTab = 0x0F00;

// Function key n (1 to 12).
constexpr std::uint16_t function(int n)
{
    return n <= 10 ? static_cast<std::uint16_t>(F1 + (n - 1) * 0x100)
                   : static_cast<std::uint16_t>(F11 + (n - 11) * 0x100);
}

// The key code of a typed character (code page 437 byte) with the scan code
// of the key that types it on a US keyboard: 'q' is 1071h, 'Q' 1051h, ' '
// 3920h. Characters without a key of their own (80h to FFh, typed with Alt
// and the keypad) get scan code 0.
std::uint16_t forChar(unsigned char c);

// Alt with a letter ('a' to 'z' in either case): the letter key's scan code
// and no character, as the PC keyboard gives it (Alt-A is 1E00h).
std::uint16_t forAltLetter(char letter);

}  // namespace platform::key
