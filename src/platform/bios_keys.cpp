#include "platform/bios_keys.h"

#include <array>

namespace platform::key {

namespace {

// Scan codes of the US keyboard's character keys, by the character each
// key types unshifted and shifted.
struct KeyRow {
    std::uint8_t scan;
    char plain;
    char shifted;
};
constexpr KeyRow kKeys[] = {
    {0x02, '1', '!'},  {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},  {0x07, '6', '^'},
    {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'}, {0x0C, '-', '_'},  {0x0D, '=', '+'},
    {0x10, 'q', 'Q'},  {0x11, 'w', 'W'}, {0x12, 'e', 'E'}, {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'},
    {0x16, 'u', 'U'},  {0x17, 'i', 'I'}, {0x18, 'o', 'O'}, {0x19, 'p', 'P'}, {0x1A, '[', '{'},  {0x1B, ']', '}'},
    {0x1E, 'a', 'A'},  {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'}, {0x22, 'g', 'G'},  {0x23, 'h', 'H'},
    {0x24, 'j', 'J'},  {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'}, {0x29, '`', '~'},
    {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'}, {0x2F, 'v', 'V'},  {0x30, 'b', 'B'},
    {0x31, 'n', 'N'},  {0x32, 'm', 'M'}, {0x33, ',', '<'}, {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
};

constexpr std::array<std::uint8_t, 128> buildScanCodes()
{
    std::array<std::uint8_t, 128> scan{};
    for (const KeyRow& row : kKeys) {
        scan[static_cast<unsigned char>(row.plain)] = row.scan;
        scan[static_cast<unsigned char>(row.shifted)] = row.scan;
    }
    // Control characters: the keys that have one of their own, and
    // Ctrl with a letter (01h to 1Ah) on that letter's key.
    for (int c = 1; c <= 26; ++c)
        scan[c] = scan['a' + c - 1];
    scan[0x08] = 0x0E;  // Backspace
    scan[0x09] = 0x0F;  // Tab
    scan[0x0D] = 0x1C;  // Enter
    scan[0x1B] = 0x01;  // Esc
    return scan;
}
constexpr auto kScanCodes = buildScanCodes();

}  // namespace

std::uint16_t forChar(unsigned char c)
{
    const std::uint8_t scan = c < kScanCodes.size() ? kScanCodes[c] : 0;
    return static_cast<std::uint16_t>(scan << 8 | c);
}

std::uint16_t forAltLetter(char letter)
{
    const char lower = letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
    return static_cast<std::uint16_t>(kScanCodes[static_cast<unsigned char>(lower)] << 8);
}

}  // namespace platform::key
