/*
 * Converts names between host text and the bytes a FAT directory stores. A new long name is
 * checked by normaliseLongName, gets an 8.3 alias from makeAlias, and is cut into slots that carry
 * the alias's checksum, which ties them to their entry. Reading goes the other way: slotUnits
 * yields the units of each slot and longNameFromUnits joins them into UTF-8. Names read back have
 * control characters and path separators replaced before they can reach a host path. The functions
 * share no state, only the character tables below.
 */
#include "platform/fat/fat_names.h"

#include <algorithm>
#include <string_view>

#include "platform/little_endian.h"
#include "platform/utf8.h"

namespace platform::fat {

namespace {

constexpr std::string_view kShortSpecials = "!#$%&'()-@^_`{}~";
// Characters such as '+', ',' and '[' are missing here on purpose of the format: a long name may
// hold them, while its alias gets '_' instead.
constexpr std::string_view kLongForbidden = "\"*/:<>?\\|";
constexpr std::string_view kLabelForbidden = "*?/\\|.,;:+=<>[]\"";

// Lower case, blanks, dots and bytes beyond ASCII all fail, so callers that accept lower case must
// convert it first.
bool isShortNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kShortSpecials.find(c) != std::string_view::npos;
}

char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Bytes of a stored name that must not reach a host path: NUL and the other
// control characters, and the two path separators.
char safeNameChar(char c)
{
    return (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\') ? '_' : c;
}

// Strict UTF-8 to UTF-16; nullopt for malformed input.
std::optional<std::u16string> utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::optional<char32_t> decoded = decodeStrictUtf8(text, i);
        if (!decoded)
            return std::nullopt;
        char32_t cp = *decoded;
        // Characters beyond FFFFh take two units: U+1F600 leaves F600h after the subtraction and
        // becomes D83Dh, DE00h.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// One part of an alias basis: upper case, characters an 8.3 name cannot hold
// (any beyond ASCII among them) become one '_' each, blanks and dots are dropped. `lossy` tells whether anything
// was changed beyond the case.
std::string aliasPart(std::string_view part, bool& lossy)
{
    // For example, "my file+" gives "MYFILE_" and sets lossy, while "readme" gives "README" and
    // leaves it alone. lossy is never cleared here, so one flag can gather the result of both
    // parts.
    std::string out;
    for (char c : part) {
        if (c == ' ' || c == '.') {
            lossy = true;
            continue;
        }
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80)
            continue;  // a UTF-8 continuation byte: its character is already '_'
        char u = upperAscii(c);
        if (isShortNameChar(u)) {
            out.push_back(u);
        } else {
            out.push_back('_');
            lossy = true;
        }
    }
    return out;
}

// Longer parts are cut to 8 and 3 bytes without notice, so callers check or shorten them where
// that matters.
ShortName padShortName(std::string_view base, std::string_view ext)
{
    ShortName name;
    name.fill(' ');
    std::copy_n(base.begin(), std::min<std::size_t>(base.size(), 8), name.begin());
    std::copy_n(ext.begin(), std::min<std::size_t>(ext.size(), 3), name.begin() + 8);
    if (name[0] == 0xE5)  // E5h marks a deleted entry; DOS stores the character as 05h
        name[0] = 0x05;
    return name;
}

}  // namespace

// The split is at the first dot. A second dot falls into the extension and is refused there, as
// are "A." and ".A" for their empty part.
bool isPlainShortName(std::string_view name)
{
    std::size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || (dot != std::string_view::npos && ext.empty()))
        return false;
    return std::all_of(base.begin(), base.end(), isShortNameChar) &&
           std::all_of(ext.begin(), ext.end(), isShortNameChar);
}

// Expects a name that isPlainShortName accepts; anything longer would be cut and lower case would
// be stored as it is.
ShortName packShortName(std::string_view plainName)
{
    std::size_t dot = plainName.find('.');
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : plainName.substr(dot + 1);
    return padShortName(plainName.substr(0, dot), ext);
}

std::string unpackShortName(const ShortName& stored, std::uint8_t caseFlags)
{
    auto part = [&](std::size_t from, std::size_t length, bool lower) {
        std::string text(stored.begin() + from, stored.begin() + from + length);
        // For an all-blank part the search gives npos, and adding 1 wraps to 0, so the whole text
        // is erased.
        text.erase(text.find_last_not_of(' ') + 1);
        for (char& c : text)
            c = safeNameChar(lower ? lowerAscii(c) : c);
        return text;
    };
    std::string base = part(0, 8, caseFlags & kLowerCaseBase);
    // Undoes the 05h that padShortName stores for E5h. The stored byte is tested because
    // safeNameChar has already made the 05h in the text a '_'.
    if (!base.empty() && static_cast<unsigned char>(stored[0]) == 0x05)
        base[0] = static_cast<char>(0xE5);
    std::string ext = part(8, 3, caseFlags & kLowerCaseExt);
    return ext.empty() ? base : base + "." + ext;
}

std::optional<std::string> normaliseLongName(std::string_view name)
{
    // "FILE. ." becomes "FILE", and a name of only dots and blanks becomes empty and is refused.
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.remove_suffix(1);
    if (name.empty())
        return std::nullopt;
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || kLongForbidden.find(c) != std::string_view::npos)
            return std::nullopt;
    }
    // The limit counts UTF-16 units, so a character beyond FFFFh uses up two of the 255.
    auto units = utf8ToUtf16(name);
    if (!units || units->size() > kLongNameMax)
        return std::nullopt;
    return std::string(name);
}

std::string holdableName(std::string_view name)
{
    if (normaliseLongName(name))
        return std::string(name);
    std::string held;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t start = i;
        // The loop relies on the decoder moving i forward for malformed bytes as well; the bytes
        // from start to i are then copied or replaced as one.
        const std::optional<char32_t> c = decodeStrictUtf8(name, i);
        // The test against 80h must come before the cast to char: U+012A would otherwise shrink to
        // 2Ah and be taken for '*'.
        const bool refused =
            !c || *c < 0x20 || (*c < 0x80 && kLongForbidden.find(static_cast<char>(*c)) != std::string_view::npos);
        if (refused)
            held += '_';
        else
            held.append(name.substr(start, i - start));
    }
    // What can still be refused now is a name that is too long or only dots and blanks. Whole
    // characters are dropped from the end, continuation bytes with their lead byte, so the text
    // stays valid UTF-8.
    while (!held.empty() && !normaliseLongName(held)) {
        std::size_t last = held.size() - 1;
        while (last > 0 && (static_cast<unsigned char>(held[last]) & 0xC0) == 0x80)
            --last;
        held.resize(last);
    }
    return held.empty() ? "_" : held;
}

std::optional<ShortName> makeAlias(std::string_view longName, const std::function<bool(const ShortName&)>& taken)
{
    // The extension follows the last dot, unless only dots and blanks stand
    // before it (".profile" has no extension).
    std::size_t dot = longName.rfind('.');
    if (dot != std::string_view::npos && longName.find_first_not_of(". ") >= dot)
        dot = std::string_view::npos;
    bool lossy = false;
    std::string base = aliasPart(longName.substr(0, dot), lossy);
    std::string ext = dot == std::string_view::npos ? std::string{} : aliasPart(longName.substr(dot + 1), lossy);
    if (base.empty()) {
        base = "_";
        lossy = true;
    }
    if (ext.size() > 3) {
        ext.resize(3);
        lossy = true;
    }
    // A change of case alone is not lossy, so "readme.txt" gets README.TXT if that is free.
    // ".profile" lost its dot and goes on to the tails below as PROFIL~1.
    if (!lossy && base.size() <= 8) {
        ShortName plain = padShortName(base, ext);
        if (!taken(plain))
            return plain;
    }
    for (unsigned n = 1; n <= 999999; ++n) {
        std::string tail = "~" + std::to_string(n);
        // The stem shrinks as the number grows, to keep stem and tail within 8: "Long file
        // name.text" gives LONGFI~1.TEX, and ~10 leaves 5 characters. Even ~999999 leaves room for
        // one.
        std::string stem = base.substr(0, std::min(base.size(), 8 - tail.size()));
        ShortName alias = padShortName(stem + tail, ext);
        if (!taken(alias))
            return alias;
    }
    return std::nullopt;
}

std::uint8_t shortNameChecksum(const ShortName& name)
{
    std::uint8_t sum = 0;
    // The sum is rotated right by one bit before each byte is added, modulo 256: 'A' gives 41h,
    // and a blank after it gives A0h + 20h = C0h.
    for (std::uint8_t c : name)
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + c);
    return sum;
}

namespace {
// Byte offsets in a slot of its 13 UTF-16 units.
constexpr std::array<std::uint8_t, kCharsPerSlot> kUnitOffsets = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
}  // namespace

std::vector<Slot> longNameSlots(std::string_view longName, std::uint8_t checksum)
{
    // A malformed name gives no units and so no slots; callers pass names that normaliseLongName
    // has accepted.
    std::u16string units = utf8ToUtf16(longName).value_or(std::u16string{});
    std::size_t count = (units.size() + kCharsPerSlot - 1) / kCharsPerSlot;
    // A name of 13 units fills its slot and has no terminator; one of 14 takes two slots, the
    // second holding one unit, the 0 and eleven FFFFh.
    if (units.size() % kCharsPerSlot != 0)
        units.push_back(0);  // terminator, then FFFFh padding up to the slot's end
    units.resize(count * kCharsPerSlot, 0xFFFF);
    std::vector<Slot> slots;
    for (std::size_t k = count; k-- > 0;) {
        Slot slot{};
        // Parts are numbered from 1, and the last part, stored first, also carries 40h: two slots
        // are marked 42h and 01h.
        slot[0] = static_cast<std::uint8_t>((k + 1) | (k + 1 == count ? 0x40 : 0));
        slot[11] = 0x0F;
        slot[13] = checksum;
        for (std::size_t u = 0; u < kCharsPerSlot; ++u)
            putLe16(&slot[kUnitOffsets[u]], units[k * kCharsPerSlot + u]);
        slots.push_back(slot);
    }
    return slots;
}

// The pointer must have a full 32-byte slot behind it, as the last unit is read from bytes 30 and
// 31.
std::array<char16_t, kCharsPerSlot> slotUnits(const std::uint8_t* slot)
{
    std::array<char16_t, kCharsPerSlot> units{};
    for (std::size_t u = 0; u < kCharsPerSlot; ++u)
        units[u] = static_cast<char16_t>(getLe16(slot + kUnitOffsets[u]));
    return units;
}

std::string longNameFromUnits(std::u16string_view units)
{
    units = units.substr(0, units.find(u'\0'));
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        // A high surrogate with its low one is joined into one character and both units are
        // consumed. A surrogate left alone has no UTF-8 form and becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80)
            out.push_back(safeNameChar(static_cast<char>(cp)));
        else
            out += encodeUtf8(cp);
    }
    // As part of a host path these would name a directory itself or its parent, so they count as
    // no usable name.
    if (out == "." || out == "..")
        return {};
    return out;
}

// Only A to Z are folded; accented letters must match byte for byte. The sizes are compared first
// because std::equal reads as many bytes of b as a has.
bool sameIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upperAscii(x) == upperAscii(y); });
}

std::optional<ShortName> packVolumeLabel(std::string_view label)
{
    // The length is counted in bytes, so a UTF-8 character beyond ASCII uses up more than one of
    // the 11.
    if (label.empty() || label.size() > 11)
        return std::nullopt;
    ShortName stored;
    stored.fill(' ');
    for (std::size_t i = 0; i < label.size(); ++i) {
        char c = label[i];
        if (static_cast<unsigned char>(c) < 0x20 || kLabelForbidden.find(c) != std::string_view::npos)
            return std::nullopt;
        stored[i] = static_cast<std::uint8_t>(upperAscii(c));
    }
    // Blanks inside a label are kept, but one at the start is refused: "my disk" is stored as "MY
    // DISK" and four blanks.
    if (stored[0] == ' ')
        return std::nullopt;
    return stored;
}

std::string unpackVolumeLabel(const ShortName& stored)
{
    std::string label(stored.begin(), stored.end());
    label.erase(label.find_last_not_of(' ') + 1);
    for (char& c : label)
        c = safeNameChar(c);
    return label;
}

}  // namespace platform::fat
