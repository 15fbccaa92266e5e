// The files a patch run takes its settings from (a translation, colours).
// Only a regular file is read, and no more of it than such a file can hold:
// a FIFO would block the run in its open, a device such as /dev/zero or
// /dev/urandom would be read until the memory runs out.
#pragma once

#include <cstddef>
#include <string>

namespace patch {

struct InputFile {
    std::string bytes;
    bool opened = false;  // false: the name leads to nothing that can be opened
    std::string refusal;  // why the file was not read, to follow "cannot read NAME: "; empty when it was
};

// Reads the file whole when it is a regular file of at most largest bytes.
InputFile readInputFile(const std::string& name, std::size_t largest);

}  // namespace patch
