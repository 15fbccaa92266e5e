#include "platform/drive.h"

#include <algorithm>

namespace platform {

bool carriedName(std::string_view name)
{
    // A plain loop: find_first_of searches the set once for every byte.
    return !name.empty() && name != "." && name != ".." &&
           std::none_of(name.begin(), name.end(), [](char c) { return c == '\\' || c == '/' || c == '\0'; });
}

}  // namespace platform
