// Parses arbitrary bytes as a batch command line (words split at NUL bytes
// and blanks, upper-cased as the program does). A command is refused, or
// accepted as settings that can run, with drive words that name one drive.
#include "app/batch.h"
#include "state/settings.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The refusal's message would drown the fuzzer's own output.
    static const bool quietened = std::freopen("/dev/null", "w", stdout) != nullptr;
    if (!quietened)
        std::abort();
    std::vector<std::string> words = {"QELVORAN"};
    std::string word;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 0 && data[i] != ' ') {
            word += static_cast<char>(std::toupper(data[i]));
            continue;
        }
        if (!word.empty())
            words.push_back(word);
        word.clear();
    }
    app::operationSettings = {};
    if (!app::parseBatchCommand(words))
        return 0;
    const app::OperationSettings& s = app::operationSettings;
    if (app::validateBatchSettings() || s.dest.size() > 2 || s.source.size() > 2)
        std::abort();
    return 0;
}
