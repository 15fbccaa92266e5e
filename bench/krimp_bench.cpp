// Compaction throughput and size on 50 MB of this machine's own files
// (texts, programs and libraries, files that are already compressed),
// beside Debian's `compress` with 12-bit and 16-bit codes on the same data.
//
// The data is gathered once into a file (KRIMP_BENCH_CORPUS, default
// /tmp/krimp-bench-corpus) that bench/krimp_vs_compress.sh reuses.
// Our coder runs through the driver on files in memory; `compress` runs as
// a child process on files in the page cache, so its figures include its
// start and its file reads and writes (some 50 ms of system time on 50 MB):
// bench/krimp_vs_compress.sh times both commands on files alike. All rates
// are per second of CPU time (for `compress`, the children's user and
// system time), so that other work on the machine does not tilt the
// comparison.
#include "krimp/driver.h"
#include "krimp/memory_host.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kCorpusSize = 50u << 20;

bool looksCompressed(const fs::path& path)
{
    static const std::vector<std::string> kinds = {".gz", ".xz", ".bz2", ".zst", ".png", ".jpg", ".jar", ".zip"};
    return std::find(kinds.begin(), kinds.end(), path.extension().string()) != kinds.end();
}

enum class Kind { Text, Binary, Compressed };

bool isKind(const fs::path& path, Kind kind)
{
    if (kind == Kind::Compressed) {
        return looksCompressed(path);
    }
    return !looksCompressed(path);
}

// Appends up to `piece` bytes of each regular file of the kind under
// `directory`, walked in name order, until `out` holds `goal` bytes.
void gather(const fs::path& directory, Kind kind, std::size_t goal, std::size_t piece, Bytes& out)
{
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        if (out.size() >= goal) {
            return;
        }
        if (entry.is_symlink(error)) {
            continue;
        }
        if (entry.is_directory(error)) {
            gather(entry.path(), kind, goal, piece, out);
        } else if (entry.is_regular_file(error) && isKind(entry.path(), kind)) {
            std::ifstream file(entry.path(), std::ios::binary);
            Bytes chunk(std::min(piece, goal - out.size()));
            file.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
            chunk.resize(static_cast<std::size_t>(file.gcount()));
            out.insert(out.end(), chunk.begin(), chunk.end());
        }
    }
}

std::string corpusPath()
{
    const char* path = std::getenv("KRIMP_BENCH_CORPUS");
    return path != nullptr ? path : "/tmp/krimp-bench-corpus";
}

const Bytes& corpus()
{
    static const Bytes data = [] {
        const std::string path = corpusPath();
        std::error_code error;
        if (fs::file_size(path, error) == kCorpusSize) {
            std::ifstream file(path, std::ios::binary);
            return Bytes(std::istreambuf_iterator<char>(file), {});
        }
        Bytes bytes;
        gather("/usr/include", Kind::Text, kCorpusSize * 2 / 5, 1u << 20, bytes);
        gather("/usr/share/doc", Kind::Text, kCorpusSize * 2 / 5, 1u << 20, bytes);
        gather("/usr/bin", Kind::Binary, kCorpusSize * 6 / 10, 2u << 20, bytes);
        gather("/usr/lib", Kind::Binary, kCorpusSize * 7 / 10, 2u << 20, bytes);
        gather("/usr/share", Kind::Compressed, kCorpusSize, 2u << 20, bytes);
        gather("/usr/lib", Kind::Compressed, kCorpusSize, 2u << 20, bytes);
        gather("/usr/lib", Kind::Binary, kCorpusSize, 4u << 20, bytes);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }();
    return data;
}

void runKrimp(krimp::MemoryHost& host, krimp::Workspace& space, std::vector<std::string> words)
{
    int job = 0;
    if (krimp::KrimpFile(host, space, words, &job) != 1 || job != 0) {
        std::abort();
    }
}

// An output file whose memory is already touched: the coder's writes then
// land in mapped pages, as they land in the page cache for the command, and
// the timing does not count the kernel's first-touch faults.
krimp::MemoryHost::File preparedOutput(std::size_t capacity)
{
    krimp::MemoryHost::File file;
    file.bytes.resize(capacity);
    file.bytes.clear();
    return file;
}

void KrimpEncode(benchmark::State& state)
{
    krimp::MemoryHost host;
    krimp::Workspace space;
    host.files["plain"] = {corpus(), {}};
    host.files["packed"] = preparedOutput(corpus().size() * 2);
    for (auto _ : state) {
        runKrimp(host, space, {"", "/c", "/r", "/e", "plain", "packed"});
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
    state.counters["compacted"] = static_cast<double>(host.files["packed"].bytes.size());
    state.counters["ratio%"] = 100.0 * host.files["packed"].bytes.size() / corpus().size();
}

void KrimpDecode(benchmark::State& state)
{
    krimp::MemoryHost host;
    krimp::Workspace space;
    host.files["plain"] = {corpus(), {}};
    runKrimp(host, space, {"", "/c", "/e", "plain", "packed"});
    host.files["back"] = preparedOutput(corpus().size());
    for (auto _ : state) {
        runKrimp(host, space, {"", "/c", "/r", "/d", "packed", "back"});
    }
    if (host.files["back"].bytes != corpus()) {
        state.SkipWithError("the decoded data differs");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

double childCpuSeconds()
{
    struct rusage usage { };
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs a shell command and reports the CPU time it took as the iteration's.
bool timeChild(benchmark::State& state, const std::string& command)
{
    const double before = childCpuSeconds();
    if (std::system(command.c_str()) != 0) {
        return false;
    }
    state.SetIterationTime(childCpuSeconds() - before);
    return true;
}

std::string compressedPath(int bits)
{
    return corpusPath() + ".b" + std::to_string(bits) + ".Z";
}

void CompressEncode(benchmark::State& state)
{
    const int bits = static_cast<int>(state.range(0));
    corpus();
    const std::string command =
        "compress -b" + std::to_string(bits) + " -c < " + corpusPath() + " > " + compressedPath(bits);
    for (auto _ : state) {
        if (!timeChild(state, command)) {
            state.SkipWithError("compress failed (is ncompress installed?)");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
    state.counters["compacted"] = static_cast<double>(fs::file_size(compressedPath(bits)));
    state.counters["ratio%"] = 100.0 * fs::file_size(compressedPath(bits)) / corpus().size();
}

void CompressDecode(benchmark::State& state)
{
    const int bits = static_cast<int>(state.range(0));
    corpus();
    const std::string make =
        "compress -b" + std::to_string(bits) + " -c < " + corpusPath() + " > " + compressedPath(bits);
    const std::string command = "compress -d -c < " + compressedPath(bits) + " > /dev/null";
    if (std::system(make.c_str()) != 0) {
        state.SkipWithError("compress failed (is ncompress installed?)");
        return;
    }
    for (auto _ : state) {
        if (!timeChild(state, command)) {
            state.SkipWithError("compress -d failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

BENCHMARK(KrimpEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(CompressEncode)->Arg(12)->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(KrimpDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(CompressDecode)->Arg(12)->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
