// F5 in the file list: the versions the optical disc keeps of the cursor
// file, inserted below it as version entries.
#pragma once

namespace listbuilder {

void showVersions();

}  // namespace listbuilder
