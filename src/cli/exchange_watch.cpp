#include "cli/exchange_watch.h"

#include "exchange/exchange_cycle.h"
#include "exchange/message_monitor.h"
#include "session/module_session.h"

#include <array>

namespace ztl::cli {

namespace {

const QString kAccepted = QStringLiteral("Данные приняты.");

// The result texts a received line can end with; the longer of two that share an ending first.
QString resultOf(const QString &line)
{
    static const std::array<QString, 8> texts = {kAccepted,
                                                 QStringLiteral("Ошибка контрольной суммы."),
                                                 QStringLiteral("Ошибка данных."),
                                                 QStringLiteral("Неизвестная ошибка."),
                                                 QStringLiteral("Ошибка функции."),
                                                 QStringLiteral("Ошибка адреса данных."),
                                                 QStringLiteral("Ошибка адреса."),
                                                 QStringLiteral("Нет ответа.")};
    const QString text = line.trimmed();
    for (const QString &t : texts)
        if (text.endsWith(t))
            return t;
    return text.section(QLatin1Char(' '), -2);
}

struct Piece {
    std::uint32_t offset = 0;
    std::uint32_t end = 0;
};

// Where a piece of a configuration or TS read lies in its record.
Piece pieceOf(const DeviceRequest &r, ProtocolKind protocol)
{
    const bool config = r.kind == RequestKind::ReadConfig;
    if (protocol == ProtocolKind::ModbusRtu) {
        const std::uint32_t first = config ? 0x0200 : 0x0800;
        const std::uint32_t offset = (r.startRegister - first) * 2u;
        return {offset, offset + r.quantity * 2u};
    }
    const std::uint32_t offset = r.ztlAddress() - (config ? 0x0300u : 0x0400u);
    return {offset, offset + std::uint32_t((r.payload[0] << 8) | r.payload[1])};
}

} // namespace

ExchangeWatch::ExchangeWatch(ModuleSession &session, QObject *parent)
    : QObject(parent), session_(session)
{
    connect(&session.monitor(), &MessageMonitor::lineAppended, this, &ExchangeWatch::lineAppended);
    connect(&session.cycle(), &ExchangeCycle::requestCompleted, this,
            &ExchangeWatch::requestCompleted);
}

void ExchangeWatch::lineAppended(const MonitorLine &line)
{
    // The received line of a request is written just before the request is reported complete.
    if (line.frame.direction == FrameDirection::Received)
        lastResult_ = resultOf(line.text);
}

void ExchangeWatch::requestCompleted(const DeviceRequest &request, bool replied)
{
    Completion &c = completed_[request.kind];
    ++c.count;
    c.replied = replied;
    anyReply_ = anyReply_ || replied;
    c.result = replied ? lastResult_ : QStringLiteral("Нет ответа.");
    c.accepted = replied && c.result == kAccepted;
    if (!c.accepted)
        ++c.failed;
    lastResult_.clear();

    if (request.kind != RequestKind::ReadConfig && request.kind != RequestKind::ReadTsStates)
        return;
    const Piece piece = pieceOf(request, session_.portSettings().Protocol);
    const std::uint32_t total =
        request.kind == RequestKind::ReadConfig ? 128u : session_.records().counts.tsCount * 15u;
    PieceRead &read = reads_[request.kind];
    if (piece.offset == 0)
        read.ok = true;
    if (!c.accepted) {
        read.ok = false;
        ++read.failedPieces;
        read.lastFailure = c.result;
    }
    if (piece.end >= total && read.ok)
        ++read.whole;
}

} // namespace ztl::cli
