/*
 * Maps each code page 437 byte through a table and appends it as UTF-8.
 */
#include "platform/cp437.h"

namespace platform {

std::string cp437ToUtf8(std::string_view cp437)
{
    std::string out;
    for (const char byte : cp437)
        out += encodeUtf8(kCp437ToUnicode[static_cast<unsigned char>(byte)]);
    return out;
}

}  // namespace platform
