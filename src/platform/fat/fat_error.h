// Failures inside the diskette file system. The code below the drive throws
// a MediumFailure where it cannot go on; each Drive operation catches it and
// answers its Status, so no half-done step is ever reported as done.
#pragma once

#include "platform/drive.h"

#include <new>
#include <stdexcept>

namespace platform::fat {

struct MediumFailure {
    Status status;
};

[[noreturn]] inline void failDos(DosError error)
{
    throw MediumFailure{Status::failed(error)};
}

[[noreturn]] inline void failHardware(CriticalError code)
{
    throw MediumFailure{Status::hardware(code)};
}

// A structure on the image that cannot be right: a cluster chain that leaves
// the data area, loops or ends too early, an entry with an impossible cluster.
// DOS would read garbage there; we answer a data error instead.
[[noreturn]] inline void failCorrupt()
{
    failHardware(CriticalError::DataError);
}

template <class Body>
Status guarded(Body&& body)
{
    try {
        body();
        return Status::done();
    } catch (const MediumFailure& failure) {
        return failure.status;
    } catch (const std::bad_alloc&) {
        return Status::failed(DosError::InsufficientMemory);
    } catch (const std::length_error&) {
        return Status::failed(DosError::InsufficientMemory);
    }
}

}  // namespace platform::fat
