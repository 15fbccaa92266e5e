// Batch mode: a command line of keywords and values that fills the
// operation settings, so an operation runs without menus.
#pragma once

#include <string>
#include <vector>

namespace app {

// Parses the (already upper-cased) command line, the program's name first,
// into operationSettings. True when accepted; a refused command prints
// "Invalid batch command." on standard output.
bool parseBatchCommand(const std::vector<std::string>& words);

// True when the settings are incomplete and cannot run.
bool validateBatchSettings();

}  // namespace app
