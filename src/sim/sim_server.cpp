#include "sim/sim_server.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>

namespace ztl {

namespace {

// Modbus-RTU ends a frame after 3.5 character times of silence; unpaced there is no line
// speed, so the 19200 baud figure rounded up to whole milliseconds serves.
constexpr int kModbusSilenceMs = 3;
// A ZTL-USB request left incomplete this long is given up.
constexpr int kZtlSilenceMs = 100;
constexpr qint64 kNsPerMs = 1000000;
// Paced, the characters in the middle of a frame are handed over in runs about this long (as a
// USB adapter's latency timer passes them on); the last one of a frame when it is due.
constexpr qint64 kRunNs = kNsPerMs;

// When to hand over more of a frame whose first character was due firstNs later than
// startNs and whose characters are characterNs apart: the next one's time, or later, up to a
// run's length from now, but never after the frame's last character.
qint64 nextHandOverNs(qint64 now, qint64 startNs, qint64 characterNs, qsizetype done,
                      qsizetype size)
{
    const qint64 next = startNs + (done + 1) * characterNs;
    const qint64 last = startNs + size * characterNs;
    return std::max(next, std::min(now + kRunNs, last));
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

SimServer::SimServer(const Options &options, const SimSettings &settings, QObject *parent)
    : QObject(parent), options_(options), module_(settings), framer_(settings.protocol),
      link_(options.linkPath), out_(stdout)
{
    if (options_.baud <= 0)
        options_.paced = false;
    options_.answerMs = std::max(options_.answerMs, 0);
    silenceTimer_.setSingleShot(true);
    silenceTimer_.setTimerType(Qt::PreciseTimer);
    connect(&silenceTimer_, &QTimer::timeout, this, &SimServer::onSilence);
    connect(&incomingTimer_, &PreciseTimer::timeout, this, &SimServer::releaseIncoming);
    connect(&sendTimer_, &PreciseTimer::timeout, this, &SimServer::sendDue);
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
    incomingTimer_.stop();
    silenceTimer_.stop();
    incoming_.clear();
    outgoing_.clear();
    link_.close();
}

QString SimServer::describeLink() const
{
    const SimSettings &s = module_.settings();
    const QString protocol = s.protocol == ProtocolKind::ModbusRtu
                                 ? QStringLiteral("Modbus-RTU, station %1").arg(s.stationAddress)
                                 : QStringLiteral("ZTL-USB");
    QString timing =
        options_.paced ? QStringLiteral("paced like an RS-485 line at %1 bit/s").arg(options_.baud)
                       : QStringLiteral("answers like a USB module");
    if (options_.answerMs > 0)
        timing += QStringLiteral(", %1 ms to answer").arg(options_.answerMs);
    return QStringLiteral("%1 -> %2 (%3, %4 TS, %5 TU%6; %7)")
        .arg(link_.linkPath(), link_.ptyPath(), protocol)
        .arg(module_.tsCount())
        .arg(module_.tuCount())
        .arg(module_.isBootloader() ? QStringLiteral(", bootloader") : QString(), timing);
}

void SimServer::log(const QString &line)
{
    out_ << QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz")) << ' ' << line
         << '\n';
    out_.flush();
}

qint64 SimServer::characterNs() const
{
    if (!options_.paced)
        return 0;
    return qint64(link_.bitsPerCharacter()) * 1000 * kNsPerMs / options_.baud;
}

int SimServer::silenceMs() const
{
    const int base =
        module_.settings().protocol == ProtocolKind::ModbusRtu ? kModbusSilenceMs : kZtlSilenceMs;
    // A slow paced line leaves its characters further apart than the unpaced figure.
    const qint64 gap = (characterNs() * 7 / 2 + kNsPerMs - 1) / kNsPerMs;
    return int(std::max<qint64>(base, gap + 1));
}

void SimServer::onReceived(const QByteArray &bytes)
{
    if (!options_.paced) {
        takeIn(bytes);
        return;
    }
    // A line read at another speed than it is sent at carries no character intact: the
    // module hears noise and stays silent, as a real one does.
    if (const int speed = link_.lineSpeed(); speed != options_.baud) {
        if (options_.verbose)
            log(QStringLiteral("< %1 (garbled: the port is at %2 bit/s, the line at %3)")
                    .arg(hex(bytes))
                    .arg(speed)
                    .arg(options_.baud));
        return;
    }
    // The far side let go of these bytes now; on the line they follow those still coming.
    const qint64 start = std::max(nowNs(), incomingFreeNs_);
    const qint64 character = characterNs();
    incoming_.push_back({start, character, bytes, 0});
    incomingFreeNs_ = start + character * bytes.size();
    releaseIncoming();
}

void SimServer::releaseIncoming()
{
    const qint64 now = nowNs();
    QByteArray arrived;
    while (!incoming_.empty()) {
        Incoming &in = incoming_.front();
        const qsizetype due =
            qsizetype(std::clamp<qint64>((now - in.startNs) / in.characterNs, 0, in.bytes.size()));
        if (due > in.taken) {
            arrived += in.bytes.mid(in.taken, due - in.taken);
            in.taken = due;
        }
        if (in.taken < in.bytes.size())
            break;
        incoming_.pop_front();
    }
    if (!arrived.isEmpty())
        takeIn(arrived);
    if (!incoming_.empty()) {
        const Incoming &in = incoming_.front();
        incomingTimer_.start(
            nextHandOverNs(now, in.startNs, in.characterNs, in.taken, in.bytes.size()) - now);
    }
}

void SimServer::takeIn(const QByteArray &bytes)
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
        silenceTimer_.start(silenceMs());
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
    // The whole request is in. The reply follows the module's answer time and, on a paced
    // line, the gap of 3.5 characters that separates frames; it never overtakes a reply
    // still on its way.
    const qint64 character = characterNs();
    qint64 at =
        std::max(nowNs() + options_.answerMs * kNsPerMs, outgoingFreeNs_) + character * 7 / 2;
    bool queued = false;
    for (const SimReplyPiece &piece : response.pieces) {
        at += piece.delayMs * kNsPerMs;
        outgoing_.push_back({at, character, piece.bytes, 0, false});
        at += character * piece.bytes.size();
        queued = true;
    }
    if (response.restart) {
        if (options_.usbRestart) {
            at += std::max(module_.settings().detachMs, 0) * kNsPerMs;
            outgoing_.push_back({at, 0, QByteArray(), 0, true});
            queued = true;
        } else if (options_.verbose) {
            log(QStringLiteral("restarting"));
        }
    }
    if (queued)
        outgoingFreeNs_ = at;
    sendDue();
}

void SimServer::sendDue()
{
    const qint64 now = nowNs();
    while (!outgoing_.empty()) {
        Outgoing &out = outgoing_.front();
        if (now < out.startNs)
            break;
        if (out.vanishAfter) {
            vanish();
            return;
        }
        // Paced, a byte is handed over when its last bit would be in at the far end.
        const qsizetype due =
            out.characterNs > 0 ? qsizetype(std::min<qint64>((now - out.startNs) / out.characterNs,
                                                             out.bytes.size()))
                                : out.bytes.size();
        if (due > out.sent) {
            link_.write(out.bytes.mid(out.sent, due - out.sent));
            out.sent = due;
        }
        if (out.sent < out.bytes.size())
            break;
        if (options_.verbose && !out.bytes.isEmpty())
            log(QStringLiteral("> %1").arg(hex(out.bytes)));
        outgoing_.pop_front();
    }
    scheduleNext();
}

void SimServer::scheduleNext()
{
    if (outgoing_.empty())
        return;
    const Outgoing &out = outgoing_.front();
    const qint64 now = nowNs();
    const qint64 next =
        out.vanishAfter ? out.startNs
                        : nextHandOverNs(now, out.startNs, out.characterNs, out.sent,
                                         out.bytes.size());
    sendTimer_.start(next - now);
}

void SimServer::vanish()
{
    outgoing_.clear();
    incoming_.clear();
    incomingTimer_.stop();
    silenceTimer_.stop();
    framer_.clear();
    incomingFreeNs_ = 0;
    outgoingFreeNs_ = 0;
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
