// Names on a diskette: the 8.3 name of every directory entry, the long names
// kept beside it in VFAT slots, the ~N aliases made for long names, and the
// volume label. Names are bytes as the host has them (UTF-8 for long names).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fat {

// The 11 bytes of an 8.3 name as stored: base padded to 8, extension to 3.
using ShortName = std::array<std::uint8_t, 11>;
using Slot = std::array<std::uint8_t, 32>;

constexpr std::size_t kLongNameMax = 255;  // UTF-16 units
constexpr std::size_t kCharsPerSlot = 13;
constexpr std::uint8_t kLowerCaseBase = 0x08;  // entry byte 12: show the base in lower case
constexpr std::uint8_t kLowerCaseExt = 0x10;

// True for a name that a directory can hold as its 8.3 name alone: upper
// case, base of 1 to 8 and extension of up to 3 characters DOS allows.
bool isPlainShortName(std::string_view name);
ShortName packShortName(std::string_view plainName);
// "NAME.EXT" from the stored bytes, in lower case where the case flags say so.
std::string unpackShortName(const ShortName& stored, std::uint8_t caseFlags = 0);

// The name a new entry gets: trailing dots and blanks dropped (DOS reads
// "FILE." as "FILE"); nullopt when the name cannot be stored (empty, a
// character no FAT name may hold, not UTF-8, longer than 255 characters).
std::optional<std::string> normaliseLongName(std::string_view name);
// A name a diskette can hold in place of one it cannot: each character no
// FAT name may hold, and each byte that is not part of a UTF-8 character,
// becomes '_'; one too long loses its last characters. A name the diskette
// holds comes back as it is.
std::string holdableName(std::string_view name);

// The 8.3 alias of a long name: the name itself in upper case when that is
// an 8.3 name nobody has, else the basis with the first free ~N tail.
std::optional<ShortName> makeAlias(std::string_view longName, const std::function<bool(const ShortName&)>& taken);

std::uint8_t shortNameChecksum(const ShortName& name);

// The long-name slots of a name in the order they are stored (the last part
// first, marked 40h), each carrying the checksum of its 8.3 alias.
std::vector<Slot> longNameSlots(std::string_view longName, std::uint8_t checksum);
// The 13 UTF-16 units one slot carries.
std::array<char16_t, kCharsPerSlot> slotUnits(const std::uint8_t* slot);
// The long name spelt by the units of its slots (up to the first 0000h), as
// UTF-8; characters that would change the meaning of a host path are shown
// as '_'. Empty when the units spell no usable name.
std::string longNameFromUnits(std::u16string_view units);

bool sameIgnoringAsciiCase(std::string_view a, std::string_view b);

// The volume label: up to 11 characters, upper-cased, blank-padded; nullopt
// when it is empty, too long or holds a character DOS refuses in a label.
std::optional<ShortName> packVolumeLabel(std::string_view label);
std::string unpackVolumeLabel(const ShortName& stored);

}  // namespace platform::fat
