// New diskettes: blank images (an unformatted diskette) and a fresh FAT12
// file system laid on an image, as a FORMAT program makes one.
#pragma once

#include "platform/drive.h"
#include "platform/fat/fat_boot.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform::fat {

constexpr std::uint64_t kDefaultImageBytes = 1474560;

// The standard diskette of a size: 360K, 720K, 1.2M, 1.44M or 2.88M.
std::optional<FatGeometry> standardGeometry(std::uint64_t imageBytes);

struct FormatOptions {
    std::uint64_t bytes = 0;  // 0: the image's own size, or 1.44M for a missing or empty image
    std::string label;  // empty: no volume label
    std::uint32_t serial = 0;  // 0: made from the time of now
};

// Lays a fresh file system on the image (made when missing): boot sector,
// both FATs, an empty root (with the label when one is given), the data
// area zeroed so nothing of an earlier diskette stays readable. A size that
// is no standard diskette: invalid function; an invalid label: access
// denied; an image the user may not write: write-protected.
Status formatImage(const std::string& path, const FormatOptions& options = {});

// A new image of zeros, an unformatted diskette. An existing file is left
// alone (file exists).
Status makeBlankImage(const std::string& path, std::uint64_t bytes = kDefaultImageBytes);

}  // namespace platform::fat
