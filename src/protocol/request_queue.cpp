#include "protocol/request_queue.h"

#include <cassert>

namespace ztl {

void RequestQueue::append(const DeviceRequest &request)
{
    // Reclaim the consumed front when it dominates, so a queue that never quite runs dry
    // (polling with requests appended behind each batch) does not grow without bound.
    if (head_ > 64 && head_ * 2 > entries_.size()) {
        entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    entries_.push_back(request);
}

const DeviceRequest &RequestQueue::head() const
{
    assert(!isEmpty());
    return entries_[head_];
}

void RequestQueue::removeHead()
{
    if (isEmpty())
        return;
    ++head_;
    if (head_ == entries_.size())
        clear();
}

void RequestQueue::clear()
{
    entries_.clear();
    head_ = 0;
}

void RequestQueue::release()
{
    clear();
    entries_.shrink_to_fit();
}

} // namespace ztl
