// Helpers shared by the dialogs of the disk services: rows counted from the
// message origin, texts written so that they show in quiet mode too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace disk {

// The cell of dialog row k: k rows below the message origin.
int dialogRow(int k);

// Writes a text at dialog row k with putTextAlways in the normal attribute.
void putRow(int k, std::string_view text);

// snprintf into a std::string.
[[gnu::format(printf, 1, 2)]] std::string formatText(const char* format, ...);

// The MessageTable text n as a std::string (for formatText's %s).
std::string text(int n);

// In quiet mode puts back the screen kept when the dialog opened.
void restoreQuietScreen();

// True for the Esc key.
bool isEscape(std::uint16_t key);

// ---- The full-target dialogs (a diskette, a fixed disk, an optical disc) ----

// The host path as the screen shows it, shortened, on the log line: with
// putTextAlways when `always`, else with putText.
void showPathOnLogLine(const std::string& hostPath, bool always);

// Writes "filesize N bytes" (the engine's current file) over the footer's
// filesize caption; answers its length for clearFileSize.
int showFileSize();
// Blanks the `length` cells that showFileSize wrote.
void clearFileSize(int length);

// "Bytes left on disk:" and the free bytes of the drive of the letter on
// dialog row k.
void showBytesLeft(int row, char driveLetter);

// Marks the file on the log line as put aside (a right-pointing triangle
// over the first character of its path) and refreshes the screen.
void markPutAside();

}  // namespace disk
