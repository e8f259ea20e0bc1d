#pragma once

#include "protocol/device_request.h"
#include "protocol/reply_outcome.h"

#include <QObject>
#include <QString>

#include <map>

namespace ztl {
class ModuleSession;
} // namespace ztl

namespace ztl::cli {

// What became of the requests a command waits for. Bytes that arrived are not yet an answer:
// the module may have refused the request ("Ошибка данных.", a Modbus exception) or the reply
// may not have decoded, so each completion keeps the exchange's outcome. A read that comes
// in pieces (the configuration over ZTL-USB, the TS records) is whole only when every piece of
// it was accepted: the records keep zeros or older bytes where a piece was lost.
class ExchangeWatch final : public QObject {
    Q_OBJECT
public:
    struct Completion {
        int count = 0;
        int failed = 0;        // completions not accepted
        bool replied = false;  // bytes arrived
        bool accepted = false; // and the dispatch took them ("Данные приняты.")
        ReplyOutcome outcome;  // of the last completion
        QString result; // the monitor line's result text, "Нет ответа." without a reply
    };

    explicit ExchangeWatch(ModuleSession &session, QObject *parent = nullptr);

    // A reference that stays valid and follows the completions of the kind.
    const Completion &completion(RequestKind kind) { return completed_[kind]; }
    // The completions of the kind that the module answered and the program took.
    int accepted(RequestKind kind)
    {
        const Completion &c = completed_[kind];
        return c.count - c.failed;
    }
    // Reads of the configuration or of the TS records that came whole, and the pieces of
    // such reads that were lost or refused.
    int wholeReads(RequestKind kind) { return reads_[kind].whole; }
    int failedPieces(RequestKind kind) { return reads_[kind].failedPieces; }
    // The result of the last such piece that failed.
    QString lastFailure(RequestKind kind) { return reads_[kind].lastFailure; }
    // Bytes came back for some request: the module is there, whatever it said.
    bool anyReply() const { return anyReply_; }

private:
    struct PieceRead {
        bool ok = false;
        int whole = 0;
        int failedPieces = 0;
        QString lastFailure;
    };
    void requestCompleted(const DeviceRequest &request, const ReplyOutcome &outcome);

    ModuleSession &session_;
    bool anyReply_ = false;
    std::map<RequestKind, Completion> completed_;
    std::map<RequestKind, PieceRead> reads_;
};

} // namespace ztl::cli
