// The backup and retrieve engine: one operation from its drive checks to its
// summary. The walk of the source drive offers every file to the selection
// rules (selection.h) and hands each selected one to the copier (copy.h);
// files that do not fit on the current diskette wait in the DeferredQueue
// and are offered again later.
#pragma once

#include <string>

#include "state/engine_state.h"

namespace engine {

// One Backup or Retrieve operation as operationSettings describes it. Gives
// up through abandonOperation.
void runOperation();

// Reads the target's boot sector unless the previous target was optical.
void prepareTarget();
// Asks the optical driver about both drives, refuses an operation without an
// optical disk, and reads the target's capacity when the disk has changed.
void checkDrives();

// Walks a directory ("C:" for a root, no trailing backslash) and everything
// below it: a directory's files first, then each subdirectory in turn.
void walkTree(const std::string& directory);
// Walks the files of one directory that match a pattern ("C:\TEXT\*.DOC").
void walkPattern(const std::string& pattern);

// Offers every queued file from `next` on to the selection rules and the
// copier.
void drainDeferred(std::string& path);
// The end of an operation: every file still queued is offered once more
// from the first, and none may be put aside again.
void runFinalPass(std::string& path);

}  // namespace engine
