// qelv-disc mount and unmount: a disc as a read-only folder, through the
// kernel's FUSE interface (libfuse3); the folder's view is mount/disc_view.h.
#pragma once

#include <string>

// Mounts the volume image read-only at the folder and serves it in the
// background until the folder is unmounted; 1 when it cannot be mounted.
int mountDisc(const std::string& image, const std::string& folder);
// Unmounts a folder mounted so (fusermount3 -u does the same).
int unmountDisc(const std::string& folder);
