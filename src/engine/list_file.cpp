// The list-driven run: the list file read line by line, its directives
// carried out, each entry offered to the selection rules and the copier.
#include "engine/list_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <optional>

#include "disk/dialog.h"
#include "disk/disk.h"
#include "disk/format.h"
#include "engine/copy.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/selection.h"
#include "platform/dos/file.h"
#include "state/give_up.h"
#include "state/settings.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

namespace engine {

namespace {

using platform::DosError;
namespace dos = platform::dos;

// A line is read in pieces of at most this many bytes; every further piece
// of a longer line counts as a line of its own.
constexpr std::size_t kLinePiece = 99;
constexpr char kEndOfText = 0x1A;  // Ctrl-Z ends a DOS text file
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The bytes an entry is made of. Any other byte (a blank, a control
// character, a byte from 80h up) ends an entry, and a line that starts with
// one is skipped.
bool isEntryByte(unsigned char c)
{
    return c > 0x20 && c < 0x80;
}

constexpr char kQuote = '"';
constexpr char kEscape = '%';

// The bytes the quoted form writes as %XX.
bool needsEscape(unsigned char c)
{
    return c < 0x20 || c == 0x7F || c == kQuote || c == kEscape;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The entry of a quoted line: the name between the quotes with its escapes
// undone, and the entry bytes right after the closing quote (a version
// tag). Nothing for a line that is not well formed.
std::optional<std::string> quotedEntry(const std::string& line)
{
    std::string entry;
    std::size_t i = 1;
    for (; i < line.size() && line[i] != kQuote; ++i) {
        if (line[i] != kEscape) {
            entry += line[i];
            continue;
        }
        const int high = i + 2 < line.size() ? hexValue(line[i + 1]) : -1;
        const int low = high < 0 ? -1 : hexValue(line[i + 2]);
        if (low < 0)
            return std::nullopt;
        entry += static_cast<char>(high << 4 | low);
        i += 2;
    }
    if (i >= line.size() || entry.empty())
        return std::nullopt;
    for (++i; i < line.size() && isEntryByte(static_cast<unsigned char>(line[i])); ++i)
        entry += line[i];
    return entry;
}

bool startsQuoted(const std::string& line)
{
    return line.starts_with(kQuote) || line.starts_with("-\"");
}

char upperLetter(char c)
{
    return static_cast<char>(ui::upperCase(static_cast<std::uint8_t>(c)));
}

void waitForAnyKey()
{
    ui::readKey();
    disk::restoreQuietScreen();
}

// The bytes of the list file. A file that cannot be opened or read abandons
// the operation.
std::string readListText(const std::string& name)
{
    dos::File file;
    const DosError error = disk::retried([&] { return dos::open(name, platform::OpenMode::Read, file); });
    std::string bytes;
    bool readable = error == DosError::None;
    if (readable) {
        std::array<std::uint8_t, 4096> piece;
        for (;;) {
            const std::int64_t n = disk::retried([&] { return disk::dosRead(file.handle(), piece); });
            if (n <= 0) {
                readable = n == 0;
                break;
            }
            bytes.append(piece.begin(), piece.begin() + n);
        }
        file.close();
    }
    if (!readable) {
        ui::showMainScreenForMessage();
        disk::putRow(0, ui::message(16));
        disk::putRow(2, ui::message(0));
        ui::refreshScreen();
        waitForAnyKey();
        app::abandonOperation();
    }
    return bytes;
}

// The next piece of a line as a DOS text stream reads it: up to 99 bytes,
// ending after a line feed; CR LF reads as LF and Ctrl-Z ends the text.
bool readPiece(const std::string& text, std::size_t& at, std::string& line)
{
    line.clear();
    while (at < text.size() && line.size() < kLinePiece) {
        const char c = text[at];
        if (c == kEndOfText) {
            at = text.size();
            break;
        }
        ++at;
        if (c == '\r' && at < text.size() && text[at] == '\n')
            continue;
        line += c;
        if (c == '\n')
            break;
    }
    return !line.empty();
}

// Where the text's first line begins: after an editor's UTF-8 byte-order
// mark, which is no part of the first entry.
std::size_t textStart(const std::string& text)
{
    return text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

// The extended file control block that deletes the volume label `label` of
// drive letter X.
std::array<std::uint8_t, 28> labelControlBlock(char letter, std::string label)
{
    std::array<std::uint8_t, 28> fcb{};
    fcb[0] = 0xFF;
    fcb[6] = platform::attr::kVolumeLabel;
    fcb[7] = static_cast<std::uint8_t>(letter - 'A' + 1);
    if (label.size() > 8 && label[8] == '.')
        label.erase(8, 1);
    label.resize(11, ' ');
    for (std::size_t i = 0; i < 20; ++i)
        fcb[8 + i] = i < label.size() ? static_cast<std::uint8_t>(label[i]) : ' ';
    return fcb;
}

// "&LABEL": the target disk's volume label becomes the rest of the line.
void setTargetLabel(const std::string& label)
{
    const char letter = app::driveLetter(app::operationSettings.dest);
    const std::string root = std::string{letter} + ":\\";
    dos::SearchRecord search;
    disk::setTransferArea(search);
    if (disk::retried([&] { return disk::findFirst(root + "*.*", platform::attr::kVolumeLabel); }) == 0) {
        // Deleting through a control block works in the drive's current
        // directory: the root for the moment.
        std::string current;
        disk::currentDirectory(current, letter - 'A' + 1);
        dos::changeDirectory(root);
        dos::deleteWithFcb(labelControlBlock(letter, search.name));
        dos::changeDirectory(root + current);
    }
    dos::File handle;
    if (disk::retried([&] { return dos::create(root + label, platform::attr::kVolumeLabel, handle); }) ==
        DosError::None)
        handle.close();
}

// "+TEXT": the line is shown and the user puts in another diskette (and may
// zap it first).
void askNewDiskette(const std::string& line)
{
    ui::drawMainScreen();
    ui::playTune(ui::attentionTune);
    disk::putRow(2, ui::shortened(line));
    disk::putRow(3, ui::message(58));
    disk::putRow(4, ui::message(94));
    ui::refreshScreen();
    const std::uint8_t key =
        ui::waitForKeys(ui::answerLetter(ui::Answer::Skip), ui::answerLetter(ui::Answer::Yes), ui::kEsc, 'Z');
    if (key == ui::kEsc)
        app::abandonOperation();
    if (key == 'Z') {
        disk::ZapDiskette(app::driveLetter(app::operationSettings.dest) - 'A');
        disk::restoreQuietScreen();
    }
}

// An entry on the target drive: C goes on without it, A or Esc abandons.
void refuseSameDrive(const std::string& entry)
{
    ui::showMainScreenForMessage();
    logAlways(ui::shortened(entry));
    logAlways(disk::formatText("%s %c", disk::text(20).c_str(), app::driveLetter(app::operationSettings.dest)));
    logAlways(disk::text(57));
    ui::refreshScreen();
    const std::uint8_t key = ui::waitForKeys(ui::answerLetter(ui::Answer::Continue),
                                             ui::answerLetter(ui::Answer::Abort), ui::kEsc, ui::kEsc);
    disk::restoreQuietScreen();
    if (key != ui::answerLetter(ui::Answer::Continue))
        app::abandonOperation();
}

// An entry that does not start with a drive, a colon and a backslash, or a
// quoted one that is not well formed: named with its line among the files
// not copied, and on the screen.
void reportInvalidEntry(const std::string& entry, std::size_t line)
{
    const std::string where = "line " + std::to_string(line) + " of " + app::operationSettings.listFile + ": ";
    reportNotCopied(entry, where + (entry.starts_with(kQuote) ? "a quoted entry that is not well formed"
                                                              : "an entry without its drive (X:\\)"));
    ui::showMainScreenForMessage();
    logAlways(ui::shortened(entry));
    logAlways(disk::text(16));
    logAlways(disk::text(0));
    ui::refreshScreen();
    waitForAnyKey();
}

void offerEntry(std::string& entry, std::size_t line)
{
    EngineState& e = engineState;
    const bool hasDrive = entry.size() >= 3 && entry[1] == ':' && entry[2] == '\\';
    const char drive = hasDrive ? upperLetter(entry[0]) : '\0';
    if (drive < 'A' || drive > 'Z') {
        reportInvalidEntry(entry, line);
        return;
    }
    std::string& source = app::operationSettings.source;
    if (source.empty())
        source = std::string{drive} + ':';
    else
        source[0] = drive;
    if (drive == upperLetter(app::driveLetter(app::operationSettings.dest))) {
        refuseSameDrive(entry);
        return;
    }
    checkDrives();
    // A name typed in another case than the stored one is the stored file:
    // its copy takes the stored spelling, so one file never becomes two.
    std::string stored;
    if (disk::retried([&] { return dos::trueName(entry, stored); }) == DosError::None)
        entry = stored;
    if (entry.find('*') != std::string::npos) {
        walkPattern(entry);
    } else if (isEligible(entry)) {
        ++e.filesProcessed;
        copyFile(entry);
    }
    drainDeferred(entry);
}

}  // namespace

bool applyListDirective(std::string& line)
{
    const char kind = line.empty() ? '\0' : line[0];
    if (app::operationSettings.quiet && (kind == '&' || kind == '+'))
        ui::saveVideo(app::screenState.savedScreen);
    switch (kind) {
    case '&': setTargetLabel(line.substr(1)); return true;
    case '+': askNewDiskette(line); return true;
    case '-':
        line.erase(0, 1);
        app::operationSettings.form = app::kFormKrimp;
        return false;
    default: return false;
    }
}

bool isListFile(const std::string& name)
{
    dos::File file;
    if (dos::open(name, platform::OpenMode::Read, file) != DosError::None)
        return false;
    std::string text;
    std::array<std::uint8_t, 4096> piece;
    for (std::size_t moved = 0;; text.append(piece.begin(), piece.begin() + moved)) {
        if (dos::read(file.handle(), piece, moved) != DosError::None)
            return false;
        if (moved == 0)
            break;
    }
    const auto namesAFile = [](std::string_view line) {
        if (!line.empty() && line[0] == '-')
            line.remove_prefix(1);
        return line.starts_with(kQuote) || (line.size() >= 3 && std::isalpha(static_cast<unsigned char>(line[0])) &&
                                            line[1] == ':' && line[2] == '\\');
    };
    std::size_t at = textStart(text);
    for (std::string line; readPiece(text, at, line);) {
        // A quoted line is read whole, however long, as readListEntry does.
        for (std::string piece; startsQuoted(line) && line.back() != '\n' && readPiece(text, at, piece);)
            line += piece;
        if (!isEntryByte(static_cast<unsigned char>(line[0])) || line[0] == '&' || line[0] == '+')
            continue;
        if (!namesAFile(line))
            return false;
    }
    return true;
}

bool readListEntry(const std::string& text, std::size_t& at, std::string& entry)
{
    if (at == 0)
        at = textStart(text);
    std::string line;
    while (readPiece(text, at, line)) {
        // A quoted line is read whole, however long.
        for (std::string piece; startsQuoted(line) && line.back() != '\n' && readPiece(text, at, piece);)
            line += piece;
        const unsigned char last = static_cast<unsigned char>(line.back());
        if (last < 0x20 || last >= 0x80)
            line.pop_back();
        if (line.empty() || !isEntryByte(static_cast<unsigned char>(line[0])))
            continue;
        if (applyListDirective(line))
            continue;
        if (line[0] == kQuote) {
            if (std::optional<std::string> quoted = quotedEntry(line)) {
                entry = std::move(*quoted);
                return true;
            }
        }
        std::size_t length = 0;
        while (length < line.size() && isEntryByte(static_cast<unsigned char>(line[length])))
            ++length;
        entry = line.substr(0, length);
        return true;
    }
    return false;
}

std::string listFileLine(const std::string& path, const std::string& tag, const std::string& rest)
{
    const std::string named = path + tag;
    const bool plain = named.size() + rest.size() <= kLinePiece &&
                       std::all_of(named.begin(), named.end(), [](char c) { return isEntryByte(c); });
    if (plain)
        return named + rest;
    std::string line(1, kQuote);
    for (const char c : path) {
        if (needsEscape(static_cast<unsigned char>(c))) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            line += escaped;
        } else {
            line += c;
        }
    }
    return line + kQuote + tag + rest;
}

bool checkListFileDrive()
{
    const app::OperationSettings& s = app::operationSettings;
    if (s.type != app::kTypeListOfFiles)
        return false;
    const char listDrive =
        s.listFile.size() >= 2 && s.listFile[1] == ':' ? s.listFile[0] : static_cast<char>('A' + disk::currentDrive());
    if (upperLetter(listDrive) == upperLetter(app::driveLetter(s.dest))) {
        ui::showMainScreenForMessage();
        logAlways(ui::shortened(s.listFile));
        logAlways(disk::text(19) + ' ');
        logAlways(disk::text(15));
        ui::refreshScreen();
        waitForAnyKey();
        app::abandonOperation();
    }
    return true;
}

void walkListFile(std::string& entry)
{
    const std::string text = readListText(app::operationSettings.listFile);
    const std::int16_t form = app::operationSettings.form;
    std::size_t at = 0;
    std::size_t counted = 0;  // the line breaks before `counted`
    std::size_t breaks = 0;
    while (readListEntry(text, at, entry)) {
        breaks += static_cast<std::size_t>(std::count(text.begin() + counted, text.begin() + at, '\n'));
        counted = at;
        // The entry's line ends at `at`, with its line break or without.
        offerEntry(entry, at > 0 && text[at - 1] == '\n' ? breaks : breaks + 1);
        app::operationSettings.form = form;
    }
}

}  // namespace engine
