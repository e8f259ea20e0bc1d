#include "sim/sim_server.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>

namespace ztl {

namespace {

// Modbus-RTU ends a frame after 3.5 character times of silence; on a pty there is no baud
// rate, so the 19200 baud figure rounded up to whole milliseconds serves.
constexpr int kModbusSilenceMs = 3;
// A ZTL-USB request left incomplete this long is given up.
constexpr int kZtlSilenceMs = 100;
// Between the last byte of a request and the first of its reply.
constexpr int kTurnaroundMs = 1;

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

SimServer::SimServer(const Options &options, const SimSettings &settings, QObject *parent)
    : QObject(parent), options_(options), module_(settings), framer_(settings.protocol),
      link_(options.linkPath), out_(stdout)
{
    silenceTimer_.setSingleShot(true);
    silenceTimer_.setTimerType(Qt::PreciseTimer);
    silenceTimer_.setInterval(settings.protocol == ProtocolKind::ModbusRtu ? kModbusSilenceMs
                                                                           : kZtlSilenceMs);
    connect(&silenceTimer_, &QTimer::timeout, this, &SimServer::onSilence);
    sendTimer_.setSingleShot(true);
    sendTimer_.setTimerType(Qt::PreciseTimer);
    connect(&sendTimer_, &QTimer::timeout, this, &SimServer::sendDue);
    comeBackTimer_.setSingleShot(true);
    connect(&comeBackTimer_, &QTimer::timeout, this, &SimServer::comeBack);
    connect(&link_, &PtyLink::received, this, &SimServer::onReceived);
    clock_.start();
}

bool SimServer::start(QString *error)
{
    if (!link_.open(error))
        return false;
    log(QStringLiteral("listening on %1").arg(describeLink()));
    return true;
}

void SimServer::stop()
{
    comeBackTimer_.stop();
    sendTimer_.stop();
    silenceTimer_.stop();
    outgoing_.clear();
    link_.close();
}

QString SimServer::describeLink() const
{
    const SimSettings &s = module_.settings();
    const QString protocol = s.protocol == ProtocolKind::ModbusRtu
                                 ? QStringLiteral("Modbus-RTU, station %1").arg(s.stationAddress)
                                 : QStringLiteral("ZTL-USB");
    return QStringLiteral("%1 -> %2 (%3, %4 TS, %5 TU%6)")
        .arg(link_.linkPath(), link_.ptyPath(), protocol)
        .arg(module_.tsCount())
        .arg(module_.tuCount())
        .arg(module_.isBootloader() ? QStringLiteral(", bootloader") : QString());
}

void SimServer::log(const QString &line)
{
    out_ << QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz")) << ' ' << line
         << '\n';
    out_.flush();
}

void SimServer::onReceived(const QByteArray &bytes)
{
    // A new request: whatever the client left unread of earlier replies is stale now (a client
    // that gave up on a late reply and went away, say) and would only confuse the next reader.
    if (framer_.isEmpty() && outgoing_.empty())
        link_.discardUnread();
    framer_.append(bytes);
    while (const auto frame = framer_.takeFrame())
        handleFrame(*frame);
    const QByteArray dropped = framer_.takeDropped();
    if (options_.verbose && !dropped.isEmpty())
        log(QStringLiteral("< %1 (dropped: not a request)").arg(hex(dropped)));
    if (!framer_.isEmpty())
        silenceTimer_.start();
}

void SimServer::onSilence()
{
    if (const auto frame = framer_.takeOnSilence())
        handleFrame(*frame);
    const QByteArray dropped = framer_.takeDropped();
    if (options_.verbose && !dropped.isEmpty())
        log(QStringLiteral("< %1 (dropped: incomplete request)").arg(hex(dropped)));
}

void SimServer::handleFrame(const QByteArray &frame)
{
    const SimResponse response = module_.handleRequest(frame);
    if (options_.verbose) {
        const QString kind = response.kind
                                 ? QLatin1String(requestKindName(*response.kind)) + QLatin1Char(' ')
                                 : QString();
        log(QStringLiteral("< %1 | %2%3").arg(hex(frame), kind, response.note));
    }
    // A pty hands the request over at once, but on a real line its last byte arrives one
    // wire time after the sender let go of it, and the reply's last byte one more wire time
    // after the module starts answering. Each piece goes out when its last byte would have
    // arrived, so replies never overtake the configurator's "request sent" moment.
    qint64 due = std::max(clock_.elapsed() + wireMs(frame.size()) + kTurnaroundMs, lastDueMs_);
    for (const SimReplyPiece &piece : response.pieces) {
        due += piece.delayMs + wireMs(piece.bytes.size());
        outgoing_.push_back({due, piece.bytes, false});
    }
    if (response.restart) {
        if (options_.usbRestart)
            outgoing_.push_back({due, QByteArray(), true});
        else if (options_.verbose)
            log(QStringLiteral("restarting"));
    }
    lastDueMs_ = due;
    scheduleNext();
}

qint64 SimServer::wireMs(qsizetype bytes) const
{
    if (options_.baud <= 0)
        return 0;
    return (qint64(bytes) * 10 * 1000 + options_.baud - 1) / options_.baud;
}

void SimServer::scheduleNext()
{
    if (outgoing_.empty())
        return;
    const qint64 wait = std::max<qint64>(0, outgoing_.front().dueMs - clock_.elapsed());
    sendTimer_.start(static_cast<int>(wait));
}

void SimServer::sendDue()
{
    while (!outgoing_.empty() && outgoing_.front().dueMs <= clock_.elapsed()) {
        const Outgoing next = outgoing_.front();
        outgoing_.pop_front();
        if (next.vanishAfter) {
            vanish();
            return;
        }
        link_.write(next.bytes);
        if (options_.verbose)
            log(QStringLiteral("> %1").arg(hex(next.bytes)));
    }
    scheduleNext();
}

void SimServer::vanish()
{
    outgoing_.clear();
    silenceTimer_.stop();
    framer_.clear();
    link_.close();
    const int away = std::max(module_.settings().restartMs, 0);
    log(QStringLiteral("restarting: %1 removed for %2 ms").arg(link_.linkPath()).arg(away));
    comeBackTimer_.start(away);
}

void SimServer::comeBack()
{
    // Timers may fire a little early; the port returns with a module that is ready.
    if (module_.isRestarting()) {
        comeBackTimer_.start(10);
        return;
    }
    QString error;
    if (!link_.open(&error)) {
        log(QStringLiteral("cannot come back: %1").arg(error));
        comeBackTimer_.start(500);
        return;
    }
    log(QStringLiteral("back on %1").arg(describeLink()));
}

} // namespace ztl
