// Reads arbitrary bytes as a machine description. A description is either
// refused with a MachineConfigError naming its file and line, or read into
// drives with a letter, a kind and absolute media paths, each letter once.
#include "platform/machine/machine_config.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::MachineConfig config;
    try {
        config = platform::parseMachineConfig(text, "machine.conf", "/base");
    } catch (const platform::MachineConfigError& error) {
        if (!std::string_view(error.what()).starts_with("machine.conf:"))
            std::abort();
        return 0;
    }
    std::set<char> letters;
    for (const platform::DriveSpec& drive : config.drives) {
        if (drive.letter < 'A' || drive.letter > 'Z' || !letters.insert(drive.letter).second || drive.media.empty())
            std::abort();
        for (const std::string& medium : drive.media) {
            if (!medium.starts_with('/'))
                std::abort();
        }
    }
    return 0;
}
