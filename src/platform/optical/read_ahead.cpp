/*
 * Runs one file read at a time on a worker thread that start() creates on first use and the
 * destructor joins. The request and its result pass through fields guarded by mutex_, and asked_
 * stays true from start() until the result is in. Callers must pair each start() with a wait()
 * before the next start(), since there is room for one request only.
 */
#include "platform/optical/read_ahead.h"

#include "platform/optical/image_io.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

namespace platform::optical {

ReadAhead::~ReadAhead()
{
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ReadAhead::start(std::uint64_t offset, std::span<std::uint8_t> into, std::function<void(std::size_t)> afterRead)
{
    {
        const std::lock_guard lock(mutex_);
        offset_ = offset;
        into_ = into;
        afterRead_ = std::move(afterRead);
        asked_ = true;
    }
    // The request is stored before the thread exists, so a new thread finds asked_ set even if it
    // misses the notification.
    if (!thread_.joinable() && !startThread()) {
        got_ = readSome(fd_, offset, into);
        if (afterRead_)
            afterRead_(got_);
        // Lets wait() return at once with the result of the read done here.
        asked_ = false;
        return;
    }
    changed_.notify_all();
}

std::size_t ReadAhead::wait()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !asked_; });
    return got_;
}

// The thread starts with every signal blocked, so that signals reach the
// program's own thread as they did before there was a second one.
bool ReadAhead::startThread()
{
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    bool started = true;
    try {
        thread_ = std::thread([this] { serve(); });
    } catch (const std::system_error&) {
        // Catching here lets the signal mask be restored below before start() falls back to
        // reading itself.
        started = false;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

void ReadAhead::serve()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return quit_ || asked_; });
        if (quit_)
            return;
        const std::uint64_t offset = offset_;
        const std::span<std::uint8_t> into = into_;
        const std::function<void(std::size_t)> afterRead = std::move(afterRead_);
        // The read and the callback run unlocked, so the destructor can set quit_ meanwhile.
        // asked_ is cleared after both, so afterRead must not call wait(), which would never
        // return.
        lock.unlock();
        const std::size_t got = readSome(fd_, offset, into);
        if (afterRead)
            afterRead(got);
        lock.lock();
        got_ = got;
        asked_ = false;
        changed_.notify_all();
    }
}

}  // namespace platform::optical
