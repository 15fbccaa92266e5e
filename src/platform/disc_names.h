// The names of an optical disc: a version of a file is named by a tag after
// its name, and a stored name that would read as such a tag is shown marked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace platform {

// "NAME.EXT[n]" -> "NAME.EXT" and n (1 or more, decimal): the name of version
// n of a file on an optical disc. Any other use of brackets is part of a name.
std::optional<std::pair<std::string, std::uint32_t>> splitVersionTag(const std::string& name);

// On an optical disc "NAME[n]" always names version n. A file or folder
// whose own name ends in "[n]" is shown with "[0]" after it ("weird[1]" as
// "weird[1][0]"; there is no version 0), so that it is never mistaken for a
// version of another file. The shown name of a stored one, and back; names
// that need no mark are the same in both.
std::string shownDiscName(const std::string& stored);
std::string storedDiscName(const std::string& shown);

}  // namespace platform
