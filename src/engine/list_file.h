// List files: the list-driven run of the engine, which copies the files a
// list file names (entries, wildcard patterns, versions) and carries out its
// directive lines (volume label, new diskette, compacted entry).
#pragma once

#include <cstddef>
#include <string>

namespace engine {

// True for a List of files operation. Abandons the operation when the list
// file lies on the target drive.
bool checkListFileDrive();

// Reads the list file and offers every entry it names; `entry` is the
// buffer the queue is drained into as well.
void walkListFile(std::string& entry);

// The next entry of the list file's bytes from `at` on, directive lines
// carried out on the way; false at the end of the text.
bool readListEntry(const std::string& text, std::size_t& at, std::string& entry);

// Whether the file is one this program reads as a list file: every line it
// does not skip is an entry (a drive, a colon and a backslash, or the quoted
// form) or a directive. A file that cannot be read is not.
bool isListFile(const std::string& name);

// Carries out a volume-label ("&") or new-diskette ("+") line: true, the line
// is used up. A compacted entry ("-") loses its mark and sets the KRIMP form
// for this entry: false, as for every other line.
bool applyListDirective(std::string& line);

// A list-file line naming `path` (with `tag`, a version tag such as "[3]",
// or nothing) and followed by `rest` (blanks and an annotation, which the
// reader ignores), without its line end. A path the plain form cannot carry
// (a blank, a control byte, a byte from 80h up, or a line longer than one
// piece) is written in the quoted form: '"', the path with '"', '%' and
// control bytes as %XX, '"', then the tag. No valid list file of the plain
// form holds a line that starts with '"' (it would name no drive).
std::string listFileLine(const std::string& path, const std::string& tag, const std::string& rest);

}  // namespace engine
