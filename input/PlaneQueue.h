#pragma once
// A few luma planes handed from the decoding thread to the reader's caller. The decoder fills
// free planes ahead while the caller works on the one it was given; that plane stays untouched
// until the caller gives it back or asks for the next one. The decoder starts with one plane:
// the others join once the caller holds a plane into its next call (it works on its frames in
// place), so that decoding still runs ahead meanwhile. Planes are made once, zeroed; their
// memory is backed only as the decoder first fills them.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gpu/PlaneMemory.h"

class PlaneQueue {
public:
    PlaneQueue(size_t planeCount, size_t planeSamples);

    uint16_t* plane(size_t index) { return static_cast<uint16_t*>(planes_[index].data()); }

    // Producer: a free plane to fill; none once stop() was called.
    std::optional<size_t> acquire();
    void pushFrame(size_t plane);
    // Ends the sequence; the plane acquired for it goes back to the free ones.
    void pushEnd(size_t plane);
    void pushFailure(size_t plane, std::string message);
    // Ends the sequence as a failure when the producer holds no plane, or may have lost track.
    void pushFailure(std::string message);

    struct Item {
        enum class Kind { Frame, End, Failure } kind = Kind::End;
        size_t plane = 0;
        std::string failure;
    };
    // Consumer: gives back the plane of the previous call, then waits for the next item. The
    // end and a failure stay at the head, so every later call sees them too.
    Item next();
    // Consumer: gives back the plane of the last call before the next one, once nothing reads
    // it any more, so that the producer can fill it meanwhile.
    void release();

    // Wakes and refuses the producer; the consumer gets nothing more.
    void stop();

private:
    void releaseHeld();  // with the mutex held

    std::vector<gpu::PlaneMemory> planes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<size_t> free_;
    std::deque<Item> ready_;
    std::optional<size_t> held_;
    size_t spare_ = 0;  // the last planes, not yet given to the producer
    bool stopped_ = false;
};
