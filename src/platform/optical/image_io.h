// Reads and writes of whole spans at an offset of a host file (an image or
// a scratch file), going on where the host moves fewer bytes than asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace platform::optical {

// The number of bytes read: fewer than asked when the file ends first or on
// an error (errno tells).
std::size_t readSome(int fd, std::uint64_t offset, std::span<std::uint8_t> bytes);

// False on an error (errno tells) or when the file ends first.
bool readFully(int fd, std::uint64_t offset, std::span<std::uint8_t> bytes);
// Reads the pieces one after the other from the offset, in one system call
// unless the host reads short.
bool readFully(int fd, std::uint64_t offset, std::initializer_list<std::span<std::uint8_t>> pieces);

// Writes the pieces one after the other from the offset, in one system call
// unless the host writes short. False on an error (errno tells).
bool writeFully(int fd, std::uint64_t offset, std::initializer_list<std::span<const std::uint8_t>> pieces);

}  // namespace platform::optical
