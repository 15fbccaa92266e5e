// make_tree: writes a tree of files for the backup benchmarks.
//
//   make_tree DIR FILES BYTES [SEED] [text]
//
// FILES files of BYTES in all (K, M or G after the number: powers of 1024)
// in a new folder DIR, over folders of realistic depth and names (about 40
// files a folder). Sizes follow a log-normal spread, as on a user's disk:
// most files small, a few large; one file takes all the bytes. The bytes are
// random (incompressible), or with `text` words in lines, which compact as
// prose does. The same seed (1 by default) makes the same tree.
#include "tree_model.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::DrivePath;

constexpr std::size_t kPoolBytes = 64 << 20;
constexpr std::size_t kChunk = 1 << 20;

// A pool of random bytes, or of text: words from a small vocabulary in
// lines of up to 72 characters.
std::vector<char> makePool(bench::TreeModel& model, bool text)
{
    static constexpr std::string_view kWords[] = {
        "the",    "of",   "and",     "backup", "file",    "disk",     "to",      "a",       "in",      "is",
        "copy",   "that", "for",     "it",     "version", "with",     "as",      "on",      "folder",  "be",
        "this",   "by",   "report",  "from",   "or",      "date",     "which",   "at",      "restore", "not",
        "all",    "were", "archive", "when",   "we",      "there",    "can",     "an",      "their",   "if",
        "has",    "will", "each",    "about",  "how",     "up",       "out",     "them",    "then",    "she",
        "many",   "some", "so",      "these",  "would",   "other",    "into",    "more",    "her",     "two",
        "like",   "him",  "see",     "time",   "could",   "no",       "make",    "than",    "first",   "been",
        "its",    "who",  "now",     "people", "my",      "made",     "over",    "did",     "down",    "only",
        "way",    "find", "use",     "may",    "water",   "long",     "little",  "very",    "after",   "words",
        "called", "just", "where",   "most",   "know",    "customer", "invoice", "meeting", "budget",
    };
    std::vector<char> pool;
    pool.reserve(kPoolBytes + 80);
    if (!text) {
        while (pool.size() < kPoolBytes) {
            const std::uint64_t r = model.random()();
            pool.insert(pool.end(), reinterpret_cast<const char*>(&r), reinterpret_cast<const char*>(&r + 1));
        }
        return pool;
    }
    std::size_t column = 0;
    while (pool.size() < kPoolBytes) {
        const std::string_view word = kWords[model.below(std::size(kWords))];
        if (column + word.size() + 1 > 72) {
            pool.push_back('\n');
            column = 0;
        } else if (column > 0) {
            pool.push_back(' ');
            ++column;
        }
        pool.insert(pool.end(), word.begin(), word.end());
        column += word.size();
    }
    return pool;
}

// Sizes that add up to total: log-normal weights scaled to it.
std::vector<std::uint64_t> fileSizes(bench::TreeModel& model, std::size_t files, std::uint64_t total)
{
    std::lognormal_distribution<double> spread(0.0, 1.5);
    std::vector<double> weights(files);
    double sum = 0;
    for (double& w : weights)
        sum += w = spread(model.random());
    std::vector<std::uint64_t> sizes(files);
    std::uint64_t given = 0;
    for (std::size_t i = 0; i < files; ++i)
        given += sizes[i] = static_cast<std::uint64_t>(std::floor(weights[i] / sum * static_cast<double>(total)));
    sizes.back() += total - std::min(total, given);
    return sizes;
}

std::string hostPath(const std::string& root, const DrivePath& path)
{
    std::string out = root;
    for (const std::string& name : path)
        out += "/" + name;
    return out;
}

// The file's bytes in chunks cut from the pool at random places.
bool writeFile(bench::TreeModel& model, const std::vector<char>& pool, const std::string& path, std::uint64_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wxe");
    if (!file)
        return false;
    bool ok = true;
    for (std::uint64_t left = size; ok && left > 0;) {
        const std::size_t n = std::min<std::uint64_t>(left, kChunk);
        ok = std::fwrite(pool.data() + model.below(pool.size() - n + 1), 1, n, file) == n;
        left -= n;
    }
    return std::fclose(file) == 0 && ok;
}

// A number, with K, M or G after it when withUnit.
bool parseNumber(std::string_view text, std::uint64_t& value, bool withUnit = false)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc())
        return false;
    const std::string_view unit(end, text.data() + text.size() - end);
    const int shift = unit.empty() ? 0 : !withUnit ? -1 : unit == "K" ? 10 : unit == "M" ? 20 : unit == "G" ? 30 : -1;
    if (shift < 0 || value > (~std::uint64_t{0} >> shift))
        return false;
    value <<= shift;
    return true;
}

int fail(const std::string& what)
{
    std::fprintf(stderr, "make_tree: %s: %s\n", what.c_str(), std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::uint64_t files = 0, bytes = 0, seed = 1;
    const bool text = argc == 6 && std::string_view(argv[5]) == "text";
    if (argc < 4 || argc > 6 || (argc == 6 && !text) || !parseNumber(argv[2], files) || files == 0 ||
        !parseNumber(argv[3], bytes, true) || (argc > 4 && !parseNumber(argv[4], seed))) {
        std::fprintf(stderr, "usage: make_tree DIR FILES BYTES [SEED] [text]\n");
        return 2;
    }
    const std::string root = argv[1];
    bench::TreeModel model(seed);
    model.make(files);
    const std::vector<char> pool = makePool(model, text);
    const std::vector<std::uint64_t> sizes = fileSizes(model, files, bytes);

    if (::mkdir(root.c_str(), 0755) != 0)
        return fail(root);
    for (const DrivePath& folder : model.folders())
        if (::mkdir(hostPath(root, folder).c_str(), 0755) != 0)
            return fail(hostPath(root, folder));
    for (std::size_t i = 0; i < files; ++i)
        if (!writeFile(model, pool, hostPath(root, model.files()[i]), sizes[i]))
            return fail(hostPath(root, model.files()[i]));
    return 0;
}
