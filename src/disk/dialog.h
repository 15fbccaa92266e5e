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

}  // namespace disk
