#pragma once

#include <cstdint>

namespace ztl {

// What became of one request, as a value: the exchange reports it, the monitor line's result
// text is made from it (resultText, in exchange/), and the parts that wait for their requests
// decide from it, never from the text.
enum class ReplyStatus : std::uint8_t {
    Accepted,      // a valid reply, taken
    ChecksumError, // a faulty frame, or the module's "X" short reply
    DataError,     // the module's "D" short reply, or a valid reply that does not answer it
    UnknownError,  // a reply that is neither (an unknown short reply, a count out of its frame)
    FunctionError, // a Modbus-RTU reply for another function
    StationError,  // a Modbus-RTU reply from another station
    Exception,     // a Modbus-RTU exception reply; the code says which
    NotAnswered,   // nothing came within the reply wait
    NotSent,       // the request could not be framed
    LateReply,     // bytes that came after their request was given up (never dispatched)
};

// What a reply changed, besides its status.
enum class ReplyStored : std::uint8_t {
    Nothing,
    Record,       // a whole record replaced (identity, clock, diagnostics, configuration)
    Piece,        // part of a record or of the TS records
    Confirmation, // a command confirmed (a TU switched)
    HandedOn,     // given to the archive or the firmware update, which took it from there
};

// A status's name, as scripts and logs name it (the enumerator's).
constexpr const char *replyStatusName(ReplyStatus status)
{
    switch (status) {
    case ReplyStatus::Accepted:
        return "Accepted";
    case ReplyStatus::ChecksumError:
        return "ChecksumError";
    case ReplyStatus::DataError:
        return "DataError";
    case ReplyStatus::UnknownError:
        return "UnknownError";
    case ReplyStatus::FunctionError:
        return "FunctionError";
    case ReplyStatus::StationError:
        return "StationError";
    case ReplyStatus::Exception:
        return "Exception";
    case ReplyStatus::NotAnswered:
        return "NotAnswered";
    case ReplyStatus::NotSent:
        return "NotSent";
    case ReplyStatus::LateReply:
        return "LateReply";
    }
    return "";
}

struct ReplyOutcome {
    ReplyStatus status = ReplyStatus::NotAnswered;
    std::uint8_t exceptionCode = 0; // for Exception
    ReplyStored stored = ReplyStored::Nothing;

    bool accepted() const { return status == ReplyStatus::Accepted; }
    // Bytes came back for the request, whatever they said.
    bool replied() const
    {
        return status != ReplyStatus::NotAnswered && status != ReplyStatus::NotSent &&
               status != ReplyStatus::LateReply;
    }

    static constexpr ReplyOutcome of(ReplyStatus status)
    {
        return {status, 0, ReplyStored::Nothing};
    }

    friend bool operator==(const ReplyOutcome &, const ReplyOutcome &) = default;
};

} // namespace ztl
