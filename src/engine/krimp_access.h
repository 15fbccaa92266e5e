// The engine's call of the KRIMP driver for one file, and the driver's file
// access and dialogs carried out by the program's own DOS and disk layers.
#pragma once

#include <string>

namespace engine {

// Compacts the source into the target (or expands a compacted source), as
// the driver decides from the source's first bytes; replaces the target and
// prints nothing unless the job fails. True when the target is whole; false
// when the target could not be created, the user gave the file up on a full
// disk, or the job failed (its message printed, the partial target left). The target path takes the name the user typed when the
// target's name could not be created.
bool runKrimpDriver(const std::string& sourcePath, std::string& targetPath);

}  // namespace engine
