// Loads arbitrary bytes as a fixed disk's store of attributes and archive
// stamps, asks for a few paths, changes one and saves. Loading what was
// saved and saving it again must give the same bytes: nothing a store reads
// is lost or changed by the next save.
#include "fuzz_support.h"

#include "platform/host/attribute_store.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loads the store, touches it and saves it; answers what was saved.
std::string loadAndSave(const std::string& file)
{
    {
        platform::AttributeStore store(file);
        store.find("a");
        store.find("a/b");
        store.setStamp("fuzz/new file", {12, 34, 56});
        store.label();
        if (!store.save())
            std::abort();
    }
    return contentOf(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzzsupport::ScratchFolder folder;
    const std::string file = folder.put("stamps", data, size);
    const std::string first = loadAndSave(file);
    if (loadAndSave(file) != first)
        std::abort();
    return 0;
}
