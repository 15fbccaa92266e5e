#include "state/engine_state.h"

#include <algorithm>

namespace engine {

EngineState engineState;
DeferredQueue deferredQueue;

void resetEngine()
{
    DeferredQueue& q = deferredQueue;
    q.count = 0;
    q.next = 0;
    q.taken = false;
    engineState.finalPass = false;
    engineState.filesCopied = 0;
    engineState.bytesCopied = 0;
    engineState.fileInHand.clear();
}

bool deferFile(const std::string& path, std::uint64_t size)
{
    DeferredQueue& q = deferredQueue;
    if (engineState.finalPass)
        return false;
    if (q.taken) {
        // A file offered from the queue that still does not fit keeps its slot.
        q.taken = false;
        return true;
    }
    if (q.count == kDeferredSlots) {
        // The queue is full: the disk-full dialog asks for a new diskette, and
        // from the next drain on every queued file is offered on it.
        q.taken = false;
        q.next = 0;
        return false;
    }
    // `next` moves past the new slot, so the drains that follow do not offer
    // it again on the same diskette.
    ++q.next;
    q.slots[q.count].path = path;
    q.slots[q.count].size = size;
    ++q.count;
    return true;
}

bool takeDeferred(std::string& path)
{
    DeferredQueue& q = deferredQueue;
    engineState.finalPass = false;
    q.taken = false;
    if (q.next >= q.count)
        return false;
    path = q.slots[q.next].path;
    ++q.next;
    q.taken = true;
    return true;
}

void dropTaken()
{
    DeferredQueue& q = deferredQueue;
    if (!q.taken)
        return;
    // The removed slot goes to the end, the ones after it move down.
    auto first = q.slots.begin() + (q.next - 1);
    std::rotate(first, first + 1, q.slots.begin() + q.count);
    --q.next;
    --q.count;
}

}  // namespace engine
