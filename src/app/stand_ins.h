// TEMPORARY stand-ins for operations whose subsystems are not built yet.
// Each is replaced by the real operation as soon as it exists; nothing else
// belongs in this file.
#pragma once

#include <string>

namespace app::standin {

// The self-patching modes: take their file names and change nothing.
void patchColors(const std::string& programPath, const std::string& colorFile);
void translateTexts(const std::string& programPath, const std::string& translationFile);

}  // namespace app::standin
