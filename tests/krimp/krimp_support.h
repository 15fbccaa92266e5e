// Helpers of the compaction tests.
#pragma once

#include "krimp/driver.h"
#include "krimp/memory_host.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace krimp::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

struct Outcome {
    int processed;
    int job;
};

// KrimpFile with these words after the unused first one.
inline Outcome krimp(MemoryHost& host, Workspace& space, std::vector<std::string> words)
{
    words.insert(words.begin(), "");
    Outcome run{0, -1};
    run.processed = KrimpFile(host, space, words, &run.job);
    return run;
}

// About `size` bytes of this machine's own files (texts, libraries and
// programs under /usr), cut into pieces so that many kinds of data follow
// each other.
Bytes machineData(std::size_t size);

}  // namespace krimp::test
