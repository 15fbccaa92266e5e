#include "platform/console.h"

#include <cassert>

namespace platform {

namespace {
Console* installed = nullptr;
}

Console& console()
{
    assert(installed != nullptr && "no console installed");
    return *installed;
}

void installConsole(Console* console)
{
    installed = console;
}

}  // namespace platform
