#pragma once

#include "protocol/device_request.h"
#include "protocol/reply_outcome.h"
#include "protocol/request_kinds.h"
#include "protocol/ztl_codec.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace ztl {

class RequestQueue;
struct RequestSources;

// Where a read request's data land inside the records of its kind (the configuration block,
// the TS or archive records): byte offset and count.
struct ReadSpan {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t end() const { return offset + length; }
};

// The work that differs between the protocols in more than a few facts (storing a reply's
// data, explaining a frame) is done by one method a protocol; the protocol in use calls its own.
class ProtocolVisitor {
public:
    virtual ~ProtocolVisitor() = default;
    virtual void ztlUsb() = 0;
    virtual void modbusRtu() = 0;
};

// Everything that differs between ZTL-USB and Modbus-RTU, one implementation each; the session
// picks one with linkProtocol() when the port settings change and hands it to those that need
// it. Nothing else asks which protocol is in use.
class LinkProtocol {
public:
    virtual ~LinkProtocol() = default;

    virtual ProtocolKind kind() const = 0;
    // "ZTL-USB", "Modbus-RTU".
    virtual const char *name() const = 0;
    // The request kinds this protocol has, as the request-kind table says.
    bool hasRequestKind(RequestKind kind) const;

    // Whether the identity's reply tells which program runs (application or bootloader), so
    // that the reads of configuration, diagnostics and clock follow it (ZTL-USB); otherwise
    // they are queued together with the identity (Modbus-RTU).
    virtual bool identityTellsProgram() const = 0;
    // Whether requests name the module they are for (Modbus-RTU's station), so that a search
    // tries every address; otherwise the one module on the link answers whatever its address.
    virtual bool addressesModules() const = 0;

    // Appends the request, or its chunks, of the given kind. A kind this protocol does not
    // have appends nothing; Idle is appended whatever the protocol.
    void buildRequest(RequestQueue &queue, RequestKind kind, const RequestSources &sources) const;
    // Frames a request for the module at station; 0 when it cannot be framed (not sent).
    virtual std::size_t encode(const DeviceRequest &request, std::uint8_t station,
                               FrameBuffer &out) const = 0;

    // The echo rule. A reply that may be a byte-for-byte copy of its request (Modbus-RTU
    // functions 5 and 6): a lone copy is then the reply, unless the line is known to echo.
    virtual bool replyMayEqualRequest(const DeviceRequest &request) const = 0;
    // Received bytes that begin with the request frame sent are its echo, unless they are
    // the reply itself (a ZTL-USB command reply repeats the request and adds its end mark).
    virtual bool copyIsReply(std::span<const std::uint8_t> rx,
                             std::span<const std::uint8_t> tx) const = 0;

    // The bytes are exactly one whole frame that can answer the request: its length taken from
    // its own header (ZTL-USB) or from its function and byte count (Modbus-RTU), its checksum
    // or CRC right, nothing after it, and not the request's own echo.
    virtual bool isWholeFrame(std::span<const std::uint8_t> bytes,
                              const DeviceRequest &request) const = 0;

    // The silence the line needs between the end of one frame and the start of the next, in
    // microseconds, at baud with characters of bitsPerCharacter bits (start, data, parity,
    // stop): what a module that answers at once leaves between its reply and our next request.
    virtual std::uint32_t interFrameSilenceUs(std::int32_t baud,
                                              unsigned bitsPerCharacter) const = 0;

    // Judges a reply to the request from the module at station, without storing anything.
    virtual ReplyOutcome decodeReply(std::span<const std::uint8_t> bytes,
                                     const DeviceRequest &request, std::uint8_t station) const = 0;

    // Where a read request's data land in the records of its kind.
    virtual ReadSpan readSpan(const DeviceRequest &request) const = 0;

    // Calls the visitor's method for this protocol (none for a protocol the program lacks).
    virtual void visit(ProtocolVisitor &visitor) const = 0;

protected:
    virtual void buildKind(RequestQueue &queue, RequestKind kind,
                           const RequestSources &sources) const = 0;
    virtual bool hasRow(const RequestKindRow &row) const = 0;
};

// The implementation for a protocol. A value that names no protocol gets one that has no
// request kinds and frames nothing, so its requests are reported as not sent.
const LinkProtocol &linkProtocol(ProtocolKind kind);

} // namespace ztl
