/*
 * Turns the exchange cycle's requestCompleted signal into running totals per request kind, so a
 * command can note a count, start its request and wait for the count to move. The totals are never
 * reset. Configuration and TS reads go on to a second tally, which decides whether their pieces
 * added up to an unbroken read.
 */
#include "cli/exchange_watch.h"

#include "exchange/exchange_cycle.h"
#include "exchange/reply_text.h"
#include "session/module_session.h"

namespace ztl::cli {

ExchangeWatch::ExchangeWatch(ModuleSession &session, QObject *parent)
    : QObject(parent), session_(session)
{
    connect(&session.cycle(), &ExchangeCycle::requestCompleted, this,
            &ExchangeWatch::requestCompleted);
}

void ExchangeWatch::requestCompleted(const DeviceRequest &request, const ReplyOutcome &outcome)
{
    Completion &c = completed_[request.kind];
    ++c.count;
    c.replied = outcome.replied();
    anyReply_ = anyReply_ || c.replied;
    c.outcome = outcome;
    // A request that could not even be sent has, for the commands, no reply either.
    c.result = resultText(c.replied ? outcome : ReplyOutcome::of(ReplyStatus::NotAnswered));
    c.accepted = outcome.accepted();
    if (!c.accepted)
        ++c.failed;

    if (request.kind != RequestKind::ReadConfig && request.kind != RequestKind::ReadTsStates)
        return;
    // Where the piece lies in its record, and the record's whole size.
    const ReadSpan piece = session_.cycle().linkProtocol().readSpan(request);
    const RequestKindRow &row = requestKind(request.kind);
    const std::uint32_t total = request.kind == RequestKind::ReadConfig
                                    ? row.recordSize
                                    : session_.records().counts.tsCount * row.recordSize;
    PieceRead &read = reads_[request.kind];
    // Offset 0 opens a new read and forgets an earlier failure. After a failed piece ok stays
    // false until then, so an accepted last piece cannot make the read whole.
    if (piece.offset == 0)
        read.ok = true;
    if (!c.accepted) {
        read.ok = false;
        ++read.failedPieces;
        read.lastFailure = c.result;
    }
    if (piece.end() >= total && read.ok)
        ++read.whole;
}

} // namespace ztl::cli
