// Feeds arbitrary bytes to the translation as its translation file. The
// sanitizers catch any read outside a buffer; the program file must end up
// fully translated or untouched, never half-written, with no copy left.
#include "patch_fuzz.h"

#include "patch/translate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static patchfuzz::Program program;
    program.patchWith(data, size, patch::TranslateProgramTexts);
    return 0;
}
