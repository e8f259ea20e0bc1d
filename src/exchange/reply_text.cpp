/*
 * Maps an outcome's status to a text from the message table. A case either returns its own text or
 * breaks out to the one return after the switch, so the unknown-error text also serves a status
 * that matches no case.
 */
#include "exchange/reply_text.h"
#include "texts/messages.h"

namespace ztl {

QString resultText(const ReplyOutcome &outcome)
{
    switch (outcome.status) {
    case ReplyStatus::Accepted:
        return msg::text(msg::kReplyAccepted);
    case ReplyStatus::ChecksumError:
        return msg::text(msg::kChecksumError);
    case ReplyStatus::DataError:
        return msg::text(msg::kDataError);
    case ReplyStatus::UnknownError:
        break;
    case ReplyStatus::FunctionError:
        return msg::text(msg::kFunctionError);
    case ReplyStatus::StationError:
        return msg::text(msg::kAddressError);
    case ReplyStatus::Exception:
        // The module names the two faults it can find in a request; the others are unknown.
        if (outcome.exceptionCode == 1)
            return msg::text(msg::kFunctionError);
        // Codes are compared only under the Exception status; code 3, for example, matches neither
        // test and ends as the unknown error.
        if (outcome.exceptionCode == 2)
            return msg::text(msg::kDataAddressError);
        break;
    case ReplyStatus::NotAnswered:
        return msg::text(msg::kNoReply);
    case ReplyStatus::NotSent:
        return msg::text(msg::kNotSent);
    case ReplyStatus::LateReply:
        return msg::text(msg::kLateReply);
    }
    return msg::text(msg::kUnknownError);
}

} // namespace ztl
