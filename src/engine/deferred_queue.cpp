// The drains of the DeferredQueue: files that did not fit on the diskette
// in the drive are offered again, on the next diskette or in the final pass.
#include "engine/copy.h"
#include "engine/engine.h"
#include "engine/selection.h"

namespace engine {

void drainDeferred(std::string& path)
{
    while (takeDeferred(path)) {
        if (isEligible(path))
            copyFile(path);
    }
}

void runFinalPass(std::string& path)
{
    deferredQueue.next = 0;
    while (takeDeferred(path)) {
        engineState.finalPass = true;
        if (isEligible(path))
            copyFile(path);
    }
}

}  // namespace engine
