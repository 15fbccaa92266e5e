// The engine's scrolling log: the message area from the message origin down
// over ten rows, moved up one row before each new line on the log line
// (row 20, column 15). Progress lines show only outside quiet mode; the
// lines of a dialog always show.
#pragma once

#include <string>

namespace engine {

// Scrolls and writes a progress line (nothing in quiet mode).
void logProgress(const std::string& text);
// Scrolls and writes a dialog line, also in quiet mode.
void logAlways(const std::string& text);

// A selected file the operation could not copy (a damaged compacted file,
// versions beyond a damaged part of a disc): the log says so outside quiet
// mode, and the end of the operation reports every such file, so that the
// run does not end as if it had copied them.
void reportNotCopied(const std::string& path, const std::string& reason);

}  // namespace engine
