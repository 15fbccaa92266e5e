// A disc exported to a standard ISO 9660 image that any system reads without
// this program: ISO level 3 (files over 4 GiB whole), Rock Ridge names,
// modes and times, Joliet names, and the MD5 of every file recorded in the
// image for an independent check.
//
// The image holds the disc as the mount shows it (mount/disc_view.h): each
// live name at its newest version, or at the newest version dated on or
// before a day; with the versions, the mount's ".versions" folder too, in
// the mount's layout. Compacted versions go in expanded. A version whose
// data fails its checksum, or that does not expand, is left out and named:
// nothing damaged is written as data.
#pragma once

#include "platform/optical/volume.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace iso_export {

using platform::optical::Node;
using platform::optical::Version;
using platform::optical::Volume;
using platform::optical::VolumeIndex;

struct ExportOptions {
    // Every version not withdrawn under ".versions" as well.
    bool versions = false;
    // A DOS packed date: only versions dated on or before that day. The
    // disc keeps no session records, so a version's own date is what counts.
    std::optional<std::uint16_t> asOf;
};

// The version of a file the image shows at its name: the newest not
// withdrawn (and dated on or before the day, with one), or none.
std::optional<Version> shownVersion(const VolumeIndex& index, const Node& file, const ExportOptions& options);

// Something the user is told of a path of the image: a version left out, or
// a name the image carries otherwise than the disc.
struct PathNote {
    std::string path;  // as in the image, from its top, '/' between names
    std::string what;
};

struct ExportReport {
    std::uint64_t files = 0;  // versions written as files
    std::uint64_t bytes = 0;  // their bytes, as written (expanded)
    std::vector<PathNote> leftOut;  // damaged versions, not in the image
    std::vector<PathNote> mapped;  // names changed for the image
};

struct ImageTree;

class IsoExport {
public:
    IsoExport(Volume& volume, ExportOptions options);
    ~IsoExport();
    IsoExport(const IsoExport&) = delete;
    IsoExport& operator=(const IsoExport&) = delete;

    // Builds the image's tree: reads the first bytes of every version to go
    // in and expands each compacted one once for its size (which checks its
    // data). False, with the reason, when the tree cannot be made.
    bool build(ExportReport& report, std::string& error);

    // Writes the image to the descriptor (a file it may cut back and write
    // again); told of the bytes written so far and the image's size now and
    // then. A version whose data fails its checksum is left out and named
    // in the build's report. False, with the reason, when the image could
    // not be made or written whole.
    using Progress = std::function<void(std::uint64_t written, std::uint64_t total)>;
    bool write(int fd, const Progress& progress, std::string& error);

private:
    bool writeOnce(int fd, const Progress& progress, std::string& error);

    Volume& volume_;
    ExportOptions options_;
    std::unique_ptr<ImageTree> tree_;
};

}  // namespace iso_export
