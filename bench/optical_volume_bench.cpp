// Mounting an optical volume of 100,000 versions: the scan of its records
// into the index. Counters: bytes read by the mount (record headers and
// directory records only; file data is skipped), the image's size, and the
// process's peak resident set.
#include "platform/optical/volume.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using platform::optical::Volume;

constexpr int kDirectories = 100;
constexpr int kFilesPerDirectory = 200;
constexpr int kVersionsPerFile = 5;  // 100 x 200 x 5 = 100,000 versions
// At 2,000 bytes a version, the 100,000 versions carry 200,000,000 bytes of file data, well under
// the 4 GiB passed to mount when the image is made.
constexpr std::size_t kFileSize = 2000;

// The volume, made once for every run of the benchmark.
const std::string& volumeImage()
{
    // The initializer runs on the first call only; later calls, including repeated runs of the
    // benchmark function, get the same path back.
    static const std::string image = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "qelv-bench-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the string itself, so the image path can only be formed
        // after this call.
        if (!::mkdtemp(folder.data()))
            std::abort();
        const std::string path = folder + "/bench.vol";
        std::unique_ptr<Volume> volume;
        if (!Volume::mount(path, std::uint64_t{4} << 30, volume).ok())
            std::abort();
        const std::vector<std::uint8_t> data(kFileSize, 0xA5);
        // Every version has the same content, copied from one buffer held by reference; offset
        // plus the span's size must stay within kFileSize.
        const auto source = [&data](std::uint64_t offset, std::span<std::uint8_t> bytes) {
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(), bytes.begin());
            return platform::Status::done();
        };
        for (int d = 0; d < kDirectories; ++d) {
            const std::string dir = "DIR" + std::to_string(d);
            if (!volume->appendRecord(platform::optical::format::DirectoryRecord{{dir}, 0x10, 0, 0}).ok())
                std::abort();
            // Versions are the outer loop, so each pass writes all 200 files once and two versions
            // of one file lie 200 appends apart instead of side by side.
            for (int v = 0; v < kVersionsPerFile; ++v)
                for (int f = 0; f < kFilesPerDirectory; ++f)
                    if (!volume
                             ->appendVersion({dir, "FILE" + std::to_string(f) + ".DAT"}, 0x20, 0, 0, kFileSize, source)
                             .ok())
                        std::abort();
        }
        volume->flush();
        std::atexit([] { std::filesystem::remove_all(std::filesystem::path(volumeImage()).parent_path()); });
        return path;
    }();
    return image;
}

void BM_MountVolume(benchmark::State& state)
{
    const std::string& image = volumeImage();
    std::uint64_t bytesRead = 0, versions = 0;
    for (auto _ : state) {
        // Declared inside the loop, so each iteration's time also covers destroying the mounted
        // volume.
        std::unique_ptr<Volume> volume;
        if (!Volume::mount(image, std::nullopt, volume, true).ok())
            state.SkipWithError("mount failed");
        // Overwritten on each pass: the counters show the last mount, not a sum over iterations.
        bytesRead = volume->scan().bytesRead;
        versions = volume->index().versionCount();
        benchmark::DoNotOptimize(volume);
    }
    // ru_maxrss is a high-water mark for the whole process, so it also covers building the image
    // when this process made it.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["versions"] = static_cast<double>(versions);
    state.counters["bytes_read"] = static_cast<double>(bytesRead);
    state.counters["image_bytes"] = static_cast<double>(std::filesystem::file_size(image));
    state.counters["peak_rss_kb"] = static_cast<double>(usage.ru_maxrss);
}
BENCHMARK(BM_MountVolume)->Unit(benchmark::kMillisecond);

}  // namespace
