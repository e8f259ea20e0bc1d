/*
 * Records TU switchings as they are queued, fills in their answers as requests complete, and
 * counts the outcomes that were not accepted. tuQueued has to run before the matching
 * requestCompleted, or the answer finds no entry.
 */
#include "report/session_log.h"

#include "protocol/request_builder.h"

#include <algorithm>

namespace ztl {

void SessionLog::tuQueued(int index, bool on, const QDateTime &at)
{
    tuSwitches_.push_back({index, on, at, std::nullopt, QDateTime()});
}

void SessionLog::requestCompleted(const DeviceRequest &request, const ReplyOutcome &outcome,
                                  const QDateTime &at)
{
    const RequestKind kind = request.kind;
    if (kind == RequestKind::SetTu) {
        const bool on = request.tuCommand == kTuOn;
        // If output 3 was queued on and then off, an answer to the off request skips the first
        // entry and fills the second.
        const auto waiting =
            std::find_if(tuSwitches_.begin(), tuSwitches_.end(), [&](const TuSwitchEntry &e) {
                return !e.outcome && e.index == int(request.tuIndex) && e.on == on;
            });
        if (waiting != tuSwitches_.end()) {
            waiting->outcome = outcome;
            waiting->completed = at;
        }
    }
    if (!outcome.accepted())
        ++failures_[{int(kind), int(outcome.status), int(outcome.exceptionCode)}];
}

std::vector<OutcomeCount> SessionLog::failures() const
{
    std::vector<OutcomeCount> list;
    for (const auto &[key, count] : failures_) {
        const auto &[kind, status, code] = key;
        // The map key holds only status and exception code, so the outcome is rebuilt from those
        // two.
        ReplyOutcome outcome = ReplyOutcome::of(ReplyStatus(status));
        outcome.exceptionCode = std::uint8_t(code);
        list.push_back({RequestKind(kind), outcome, count});
    }
    return list;
}

} // namespace ztl
