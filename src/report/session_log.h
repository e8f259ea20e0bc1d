#pragma once

#include "protocol/device_request.h"
#include "protocol/reply_outcome.h"

#include <QDateTime>

#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace ztl {

// One TU switching of the session: when it was queued, what was asked, and how the module
// answered (nullopt while no answer, nor the want of one, has come).
struct TuSwitchEntry {
    int index = 0; // 0-based output
    bool on = false;
    QDateTime queued;
    std::optional<ReplyOutcome> outcome;
    QDateTime completed;

    friend bool operator==(const TuSwitchEntry &, const TuSwitchEntry &) = default;
};

// How often requests of one kind ended one way other than accepted.
struct OutcomeCount {
    RequestKind kind = RequestKind::Idle;
    ReplyOutcome outcome;
    int count = 0;

    friend bool operator==(const OutcomeCount &, const OutcomeCount &) = default;
};

// What happened during the conversation with one module, beside the records its replies
// filled: the TU switchings with their answers, the failed requests per kind and outcome, and
// when the parts of the module were last read (at the PC's time).
class SessionLog {
public:
    void clear() { *this = SessionLog(); }

    void tuQueued(int index, bool on, const QDateTime &at);
    // Every completed request. A TU switching's answer goes to the oldest switching still
    // waiting of the output and the action the request carried: a switching whose request
    // never completed (the queue emptied under it) keeps waiting instead of taking the
    // answer of another.
    void requestCompleted(const DeviceRequest &request, const ReplyOutcome &outcome,
                          const QDateTime &at);
    // The module said what it is: a module running its program, or its bootloader.
    void moduleIdentified(bool bootloader)
    {
        identified_ = true;
        bootloader_ = bootloader;
    }
    void diagnosticsRead() { diagnosticsRead_ = true; }
    void configurationRead() { configurationRead_ = true; }
    void clockRead(const QDateTime &at) { clockReadAt_ = at; }
    void archiveCounted(int packets) { archivePackets_ = packets; }

    const std::vector<TuSwitchEntry> &tuSwitches() const { return tuSwitches_; }
    // Failed requests in the order of kind, then status and exception code.
    std::vector<OutcomeCount> failures() const;
    bool identified() const { return identified_; }
    bool bootloader() const { return bootloader_; }
    bool diagnosticsWereRead() const { return diagnosticsRead_; }
    bool configurationWasRead() const { return configurationRead_; }
    // The PC's time at the last clock reply; invalid when none came.
    const QDateTime &clockReadAt() const { return clockReadAt_; }
    std::optional<int> archivePackets() const { return archivePackets_; }

private:
    std::vector<TuSwitchEntry> tuSwitches_;
    std::map<std::tuple<int, int, int>, int> failures_;
    bool identified_ = false;
    bool bootloader_ = false;
    bool diagnosticsRead_ = false;
    bool configurationRead_ = false;
    QDateTime clockReadAt_;
    std::optional<int> archivePackets_;
};

} // namespace ztl
