// Feeds arbitrary bytes to the compaction decoder: as a bare code stream to
// the codec, as the stream of a compacted file behind a valid header, and as
// a whole file whose direction the driver decides. A fourth mode checks that
// any bytes compacted and expanded again come back unchanged. The sanitizers
// catch any read outside the tables; libFuzzer's timeout catches a hang.
#include "krimp/codec.h"
#include "krimp/driver.h"
#include "krimp/memory_host.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The codec alone, over queues of a few slots so that refills and flushes
// fall everywhere inside strings.
void decodeCodes(const std::uint8_t* data, std::size_t size)
{
    static auto tables = std::make_unique<krimp::CodecTables>();
    std::vector<std::uint16_t> codes;
    for (std::size_t i = 0; i + 2 < size; i += 3) {
        codes.push_back(static_cast<std::uint16_t>(data[i] << 4 | data[i + 1] >> 4));
        codes.push_back(static_cast<std::uint16_t>((data[i + 1] & 0x0F) << 8 | data[i + 2]));
    }
    std::uint8_t area[7];
    std::uint16_t slots[5];
    krimp::ByteQueue out{area, 6, 0, 0, false};
    krimp::CodeQueue in{slots, 4, 0, 0};
    std::size_t next = 0;
    const krimp::CodeCallback refill = [&](krimp::CodeQueue& q) {
        if (next == codes.size()) {
            return -1;
        }
        while (next < codes.size() && (q.writeIndex == q.last ? 0 : q.writeIndex + 1) != q.readIndex) {
            q.codes[q.writeIndex] = codes[next++];
            q.writeIndex = q.writeIndex == q.last ? 0 : q.writeIndex + 1;
        }
        return 0;
    };
    const krimp::ByteCallback flush = [](krimp::ByteQueue& q) {
        q.readIndex = q.writeIndex;
        return 0;
    };
    krimp::InitDecoder(tables->links, tables->state);
    krimp::Decode(refill, flush, tables->entries, tables->links, tables->state, out, in);
}

// One workspace for the whole run, as in the program: each file must work
// from whatever the last one left in the tables.
Bytes runDriver(const Bytes& input, const char* flag)
{
    static krimp::Workspace space;
    krimp::MemoryHost host;
    host.files["in"] = {input, {}};
    std::vector<std::string> words = {"", "/c", flag, "in", "out"};
    krimp::KrimpFile(host, space, words);
    return host.files["out"].bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::uint8_t mode = data[0] % 4;
    ++data;
    --size;
    switch (mode) {
    case 0: decodeCodes(data, size); break;
    case 1: {
        Bytes file = {0x06, 0xFF, 0, 0, 0, 0};
        file.insert(file.end(), data, data + size);
        runDriver(file, "/d");
        break;
    }
    case 2: runDriver(Bytes(data, data + size), "/f"); break;
    default: {
        const Bytes plain(data, data + size);
        if (runDriver(runDriver(plain, "/e"), "/d") != plain) {
            std::abort();
        }
    }
    }
    return 0;
}
