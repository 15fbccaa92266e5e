// make_disc: writes an optical volume image of a given number of versions,
// for timing and sizing the mount (`qelv-disc list`) on discs of 100,000
// to millions of versions.
//
//   make_disc IMAGE VERSIONS [SEED] [MEAN_DATA_BYTES] [FORMAT_VERSION]
//
// The disc looks like one made by a first backup of a tree and later
// backups of some of its files: folders of realistic depth and names (about
// 40 files a folder, one to eight levels down, most three to five), a
// Version record for every file, then further versions of files picked at
// random until the count is reached. Each version carries 0 to twice
// MEAN_DATA_BYTES (1024 by default) of random bytes, so the mount has data
// records to skip. The same seed (1 by default) makes the same disc. It is
// written through the volume's own writer, so every record is what the
// program would write, in the format version given (that of new discs by
// default; 1 to compare with discs of the first version).
#include "platform/optical/volume.h"
#include "tree_model.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

using platform::DrivePath;
using platform::optical::Volume;
namespace format = platform::optical::format;

constexpr std::uint8_t kDirectoryAttribute = 0x10;
constexpr std::uint8_t kFileAttribute = 0x20;

// Appends versions of random sizes cut from a pool of random bytes, with
// random DOS stamps.
class VersionWriter {
public:
    VersionWriter(bench::TreeModel& model, std::uint64_t meanDataBytes) : model_(model), mean_(meanDataBytes)
    {
        pool_.resize(std::max<std::uint64_t>(1 << 20, 2 * mean_));
        for (auto& byte : pool_)
            byte = static_cast<std::uint8_t>(model_.random()());
    }

    bool write(Volume& volume, const DrivePath& path)
    {
        const std::uint64_t size = model_.below(2 * mean_ + 1);
        const std::uint64_t start = model_.below(pool_.size() - size + 1);
        const auto source = [&](std::uint64_t offset, std::span<std::uint8_t> bytes) {
            std::copy_n(pool_.begin() + static_cast<std::ptrdiff_t>(start + offset), bytes.size(), bytes.begin());
            return platform::Status::done();
        };
        const auto time = static_cast<std::uint16_t>(model_.below(24) << 11 | model_.below(60) << 5 | model_.below(30));
        const auto date = static_cast<std::uint16_t>((20 + model_.below(26)) << 9 | (1 + model_.below(12)) << 5 |
                                                     (1 + model_.below(28)));
        return volume.appendVersion(path, kFileAttribute, time, date, size, source).ok();
    }

private:
    bench::TreeModel& model_;
    std::uint64_t mean_;
    std::vector<std::uint8_t> pool_;
};

bool parseCount(const char* text, std::uint64_t& value)
{
    const std::string_view s(text);
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    return error == std::errc() && end == s.data() + s.size();
}

int fail(const char* what)
{
    std::fprintf(stderr, "make_disc: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::uint64_t versions = 0, seed = 1, mean = 1024, formatVersion = format::kFormatVersion;
    if (argc < 3 || argc > 6 || !parseCount(argv[2], versions) || versions == 0 ||
        (argc > 3 && !parseCount(argv[3], seed)) || (argc > 4 && !parseCount(argv[4], mean)) ||
        (argc > 5 && (!parseCount(argv[5], formatVersion) || formatVersion < 1 || formatVersion > 2))) {
        std::fprintf(stderr, "usage: make_disc IMAGE VERSIONS [SEED] [MEAN_DATA_BYTES] [FORMAT_VERSION]\n");
        return 2;
    }

    // Four files in five have one version; the rest take the others.
    bench::TreeModel model(seed);
    model.make(std::max<std::uint64_t>(1, versions * 4 / 5));
    const std::vector<DrivePath>& files = model.files();
    VersionWriter writer(model, mean);

    // Room for the largest version of the deepest path, for every version.
    constexpr std::uint64_t kLongestPathBytes = 4096;
    const std::uint64_t largest = 2 * mean + 2 * format::kRecordHeaderSize + kLongestPathBytes;
    const std::uint64_t capacity = (std::uint64_t{1} << 20) + model.folders().size() * 1024 + versions * largest;
    std::unique_ptr<Volume> volume;
    if (!platform::optical::makeVolumeImage(argv[1], capacity, static_cast<std::uint32_t>(formatVersion)).ok() ||
        !Volume::mount(argv[1], std::nullopt, volume).ok() || volume->readOnly() ||
        volume->end() != format::kHeaderSize)
        return fail("cannot make the image (it must not exist yet)");

    for (const DrivePath& folder : model.folders())
        if (!volume->appendRecord(format::DirectoryRecord{folder, kDirectoryAttribute, 0, 0}).ok())
            return fail("cannot write a directory record");
    for (const DrivePath& file : files)
        if (!writer.write(*volume, file))
            return fail("cannot write a version");
    for (std::uint64_t written = files.size(); written < versions; ++written)
        if (!writer.write(*volume, files[model.below(files.size())]))
            return fail("cannot write a version");
    if (!volume->flush().ok())
        return fail("cannot flush the image");

    std::printf("%llu versions of %zu files in %zu folders, %llu bytes\n", static_cast<unsigned long long>(versions),
                files.size(), model.folders().size(), static_cast<unsigned long long>(volume->end()));
    return 0;
}
