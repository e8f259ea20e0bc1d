#pragma once

#include "protocol/device_request.h"

#include <cstddef>
#include <vector>

namespace ztl {

// First-in first-out queue of requests, stored by value. Its head is the request in flight.
// Storage grows as needed and stays allocated when the queue is cleared or runs dry, so a
// polling exchange allocates nothing once it has warmed up.
class RequestQueue {
public:
    void append(const DeviceRequest &request);
    // The head; only valid while the queue is not empty.
    const DeviceRequest &head() const;
    void removeHead();
    std::size_t count() const { return entries_.size() - head_; }
    bool isEmpty() const { return count() == 0; }
    void clear();
    // Releases the storage too (used when the owner goes away).
    void release();

    const DeviceRequest &at(std::size_t index) const { return entries_[head_ + index]; }
    std::size_t capacity() const { return entries_.capacity(); }

private:
    std::vector<DeviceRequest> entries_;
    std::size_t head_ = 0;
};

} // namespace ztl
