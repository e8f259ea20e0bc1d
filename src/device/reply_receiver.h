#pragma once

#include "protocol/device_request.h"
#include "protocol/ztl_codec.h"

#include <cstdint>
#include <span>

namespace ztl {

// A part that carries on a conversation of its own with the module (the archive read, the
// firmware update) and takes the valid ZTL-USB replies to its requests.
class ReplyReceiver {
public:
    virtual ~ReplyReceiver() = default;
    virtual void replyArrived(RequestKind kind, const ZtlReply &reply,
                              std::span<const std::uint8_t> data) = 0;
};

} // namespace ztl
