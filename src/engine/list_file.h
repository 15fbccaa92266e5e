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

// Carries out a volume-label ("&") or new-diskette ("+") line: true, the line
// is used up. A compacted entry ("-") loses its mark and sets the KRIMP form
// for this entry: false, as for every other line.
bool applyListDirective(std::string& line);

}  // namespace engine
