// Reading a host file ahead of its caller on a thread of its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

namespace platform::optical {

// One read at a time on a thread of its own, so that the next bytes of the
// image come from the page cache while the caller works on the ones before.
class ReadAhead {
public:
    explicit ReadAhead(int fd) : fd_(fd) { }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Waits for a read under way, then ends the thread.
    ~ReadAhead();

    // Starts reading the bytes at the offset into the span, which must stay
    // until wait() has answered; then, when given, calls afterRead with the
    // number of bytes read, on the same thread. The thread starts with the
    // first read; where none can be started the read is done here.
    void start(std::uint64_t offset, std::span<std::uint8_t> into, std::function<void(std::size_t)> afterRead = {});

    // The number of bytes the read started last brought (fewer at the
    // image's end or on an error).
    std::size_t wait();

private:
    bool startThread();
    void serve();

    int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t offset_ = 0;
    std::span<std::uint8_t> into_;
    std::function<void(std::size_t)> afterRead_;
    bool asked_ = false;  // a read is asked for or under way
    bool quit_ = false;
    std::size_t got_ = 0;
    std::thread thread_;
};

}  // namespace platform::optical
