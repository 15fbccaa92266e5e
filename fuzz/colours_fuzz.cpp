// Feeds arbitrary bytes to the colour patch as its colour file. The
// sanitizers catch any read outside a buffer; the program file must end up
// with a new colour table or untouched, with no copy left.
#include "patch_fuzz.h"

#include "patch/colours.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static patchfuzz::Program program;
    program.patchWith(data, size, patch::PatchColours);
    return 0;
}
