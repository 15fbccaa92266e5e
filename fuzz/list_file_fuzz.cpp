// Reads arbitrary bytes as a list file, directive lines carried out on a
// virtual PC (a fixed disk C:, a diskette in A: as the target, no terminal,
// so a line that asks for a new diskette gives the operation up). With the
// first byte odd the rest is a path instead: written as a list-file line
// (plain or quoted) behind an annotation, it must read back as exactly that
// path.
#include "fuzz_support.h"

#include "engine/list_file.h"
#include "platform/dos/virtual_pc.h"
#include "platform/fat/fat_format.h"
#include "platform/headless_console.h"
#include "state/give_up.h"
#include "state/settings.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class Machine {
public:
    Machine()
    {
        platform::installConsole(&console_);
        const fuzzsupport::fs::path c = folder_.path() / "c";
        fuzzsupport::fs::create_directories(c);
        const std::string image = (folder_.path() / "a.img").string();
        if (!platform::fat::formatImage(image).ok())
            std::abort();
        platform::MachineConfig config;
        config.drives.push_back({'C', platform::DriveKind::Fixed, {c.string()}, 0});
        config.drives.push_back({'A', platform::DriveKind::Diskette, {image}, 0});
        platform::installMachine(config);
    }

private:
    fuzzsupport::ScratchFolder folder_;
    platform::HeadlessConsole console_;
};

void readAll(const std::string& text)
{
    app::operationSettings = {};
    app::operationSettings.dest = "A:";
    app::operationSettings.quiet = true;
    std::size_t at = 0;
    try {
        for (std::string entry; engine::readListEntry(text, at, entry);) {
            if (at > text.size())
                std::abort();
        }
    } catch (const app::OperationAbandoned&) {
    }
}

void roundTrip(const std::string& name)
{
    const std::string path = "C:\\" + name;
    const std::string text = engine::listFileLine(path, "", "   an annotation") + "\r\n";
    std::size_t at = 0;
    std::string entry;
    if (!engine::readListEntry(text, at, entry) || entry != path)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Machine machine;
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
        roundTrip(rest);
    else
        readAll(rest);
    return 0;
}
