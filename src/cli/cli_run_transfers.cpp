// The commands that run for a while: the archive read, the monitor, the firmware update and
// the search for modules.
#include "cli/cli_run.h"

#include "device/device_identity.h"
#include "firmware/firmware_image.h"
#include "link/port_settings.h"
#include "protocol/link_protocol.h"
#include "protocol/request_kinds.h"
#include "report_render/report_json.h"
#include "retro/retro_archive.h"
#include "texts/messages.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>

namespace ztl::cli {

namespace {

QString rightTrimmed(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    return text.left(end);
}

// A monitor line for a script: its text, the PC's time, and for an exchange line the
// direction, the request it belongs to (its name in the request-kind table), the length and
// the bytes; null where the line is no exchange line. A received line also says how its reply
// was judged (the status's name, and the module's exception code), null where nobody judged.
QJsonObject monitorLineJson(const MonitorLine &l)
{
    const bool exchange = l.frame.direction != FrameDirection::None;
    const auto orNull = [exchange](const QJsonValue &v) { return exchange ? v : QJsonValue(); };
    return {{"line", rightTrimmed(l.text)},
            {"time", pcTimeJson(l.time)},
            {"direction", l.frame.direction == FrameDirection::Sent       ? QJsonValue("sent")
                          : l.frame.direction == FrameDirection::Received ? QJsonValue("received")
                                                                          : QJsonValue()},
            {"request", orNull(QString::fromUtf8(requestKind(l.frame.context.kind).name))},
            {"length", orNull(qint64(l.frame.bytes.size()))},
            {"bytes", orNull(QString::fromLatin1(l.frame.bytes.toHex(' ').toUpper()))},
            {"outcome", l.frame.outcome ? QJsonValue(replyStatusName(l.frame.outcome->status))
                                        : QJsonValue()},
            {"exceptionCode", l.frame.outcome && l.frame.outcome->status == ReplyStatus::Exception
                                  ? QJsonValue(int(l.frame.outcome->exceptionCode))
                                  : QJsonValue()}};
}

// A version as numbers, and the identity line it comes from.
QJsonObject versionJson(const DeviceIdentity &identity)
{
    return {{"identity", identityText(identity)},
            {"versionMajor", int(identity.versionMajor())},
            {"versionMinor", int(identity.versionMinor())}};
}

} // namespace

int CliRun::archive()
{
    ModuleSession &session = *session_;
    const RetroArchive &retro = session.retro();
    const qsizetype before = dialogs_.messages().size();
    const int counts = watch_->completion(RequestKind::ReadRetroCount).count;
    const int pieces = watch_->completion(RequestKind::ReadRetroRecords).count;
    // A request of the read lost or refused ends the read (the archive says so; its file is kept
    // as it was).
    const auto failed = [&](RequestKind kind, int before) {
        const ExchangeWatch::Completion &c = watch_->completion(kind);
        return c.count > before && !c.accepted ? c.result : QString();
    };
    const auto lost = [&] {
        const QString count = failed(RequestKind::ReadRetroCount, counts);
        return count.isEmpty() ? failed(RequestKind::ReadRetroRecords, pieces) : count;
    };
    session.readArchive();
    // The read ends with a message: the records accepted, none there, or why they were not kept.
    // An archive of 255 packets takes far longer than a reply: the timeout is for each piece.
    const auto pieceTaken = [&] {
        return watch_->accepted(RequestKind::ReadRetroCount) +
               watch_->accepted(RequestKind::ReadRetroRecords);
    };
    if (!waitFor([&] { return dialogs_.messages().size() > before || !lost().isEmpty(); },
                 o_.timeoutMs, pieceTaken) ||
        dialogs_.messages().size() == before || !lost().isEmpty())
        return fail(ExitModule,
                    lost().isEmpty()
                        ? msg::text(msg::kCliArchiveMissing)
                        : msg::text(msg::kCliArchiveMissingWhy).arg(lost()));
    if (retro.retroCount() == 0 && retro.progress() == 0) {
        print(QStringLiteral("Архив ретро посылок пуст."), QJsonObject{{"records", 0}});
        return ExitDone;
    }
    if (retro.progress() != 100)
        return fail(ExitModule, dialogs_.reasons().value(before));
    session.stopPolling();
    session.showArchive();
    const int count = retro.retroCount();
    if (!o_.out.isEmpty()) {
        const QString &target = o_.out;
        const qsizetype saving = dialogs_.messages().size();
        session.saveMonitor(target, RetroArchive::SaveFormat::Csv);
        if (dialogs_.messages().size() > saving || !QFileInfo::exists(target))
            return fail(ExitUsage, msg::text(msg::kCliFileNotWritten)
                                       .arg(target, dialogs_.reasons().value(saving).simplified()));
        print(QStringLiteral("Архив ретро посылок (%1) сохранён в файл %2").arg(count).arg(target),
              QJsonObject{{"records", count}, {"saved", target}});
        return ExitDone;
    }
    const QString text = QString::fromUtf8(retro.csvBytes());
    QJsonArray lines;
    for (const QString &line :
         text.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts))
        lines.append(line);
    // The packets as values: the module keeps only the time of day (no date, no zone).
    QJsonArray packets;
    for (int i = 0; i < count; ++i) {
        const RetroRecord r = RetroRecord::fromBytes(
            std::span<const std::uint8_t>(retro.retroBuffer()).subspan(std::size_t(i) *
                                                                       RetroRecord::kSize));
        const QByteArray bytes(reinterpret_cast<const char *>(r.packet().data()),
                               qsizetype(r.packet().size()));
        packets.append(QJsonObject{
            {"time", QStringLiteral("%1:%2:%3.%4")
                         .arg(r.hour(), 2, 10, QLatin1Char('0'))
                         .arg(r.minute(), 2, 10, QLatin1Char('0'))
                         .arg(r.second(), 2, 10, QLatin1Char('0'))
                         .arg(r.milliseconds(), 3, 10, QLatin1Char('0'))},
            {"direction", r.markedSent() ? QStringLiteral("sent") : QStringLiteral("received")},
            {"length", int(r.length())},
            {"bytes", QString::fromLatin1(bytes.toHex(' ').toUpper())}});
    }
    print(text, QJsonObject{{"records", count}, {"csv", lines}, {"packets", packets}});
    return ExitDone;
}

int CliRun::monitor()
{
    ModuleSession &session = *session_;
    // One line of text, or one JSON object per line, as the monitor shows them.
    connect(&session.monitor(), &MessageMonitor::lineAppended, this, [this](const MonitorLine &l) {
        QTextStream out(stdout);
        if (o_.json)
            out << QJsonDocument(monitorLineJson(l)).toJson(QJsonDocument::Compact)
                << '\n';
        else
            out << rightTrimmed(l.text) << '\n';
        out.flush();
    });
    if (const int code = switchPollingOn(); code != ExitDone)
        return code;
    // Until Ctrl+C, or until the session stops polling because the port went (a module that
    // restarts, a cable pulled): what it says about that ends the command, once.
    dialogs_.clearMessages();
    dialogs_.setHolding(true);
    waitFor([&] { return !dialogs_.messages().isEmpty(); }, -1);
    dialogs_.setHolding(false);
    if (!dialogs_.messages().isEmpty())
        return fail(ExitModule, msg::text(msg::kCliPollingStopped)
                                    .arg(dialogs_.reasons().join(QStringLiteral("; "))));
    session.stopPolling();
    return ExitDone;
}

void CliRun::progress(int percent, const QString &details)
{
    QTextStream err(stderr);
    if (progressTerminal_) {
        constexpr int kWidth = 30;
        const int filled = std::clamp(percent, 0, 100) * kWidth / 100;
        err << "\r[" << QString(filled, QLatin1Char('#')) << QString(kWidth - filled, '-') << "] "
            << percent << "%  " << details << "\x1b[K" << Qt::flush;
    } else {
        err << percent << "%  " << details << Qt::endl;
    }
    progressShown_ = true;
}

void CliRun::endProgress()
{
    if (progressTerminal_ && progressShown_)
        QTextStream(stderr) << "\n" << Qt::flush;
    progressShown_ = false;
}

int CliRun::firmware()
{
    ModuleSession &session = *session_;
    const FirmwareUpdate &update = session.firmware();
    int lastPosition = -1;
    // The blocks, the rate, the time spent and the time left, as the window's bar has them.
    const auto shown = connect(
        &update, &FirmwareUpdate::progressChanged, this,
        [&](std::uint32_t blocksDone, std::uint32_t, qint64) {
            const int position = firmwareProgressPosition(blocksDone);
            if (position != lastPosition || progressTerminal_)
                progress(position, firmwareProgressDetails(update.progress())
                                       .join(QStringLiteral(", ")));
            lastPosition = position;
        });
    const qsizetype before = dialogs_.messages().size();
    // Why the update stops, if it does, is said once, by the line that ends the command.
    dialogs_.setHolding(true);
    session.updateFirmware(o_.command[1]);
    if (!update.transferRunning()) {
        dialogs_.setHolding(false);
        disconnect(shown);
        const QStringList said = dialogs_.reasons().mid(before);
        if (!session.portOpen())
            return fail(ExitPort, msg::text(msg::kCliPortNotOpen)
                                      .arg(portLabel_, said.join(QStringLiteral("; "))));
        if (!said.isEmpty())
            return fail(ExitUsage, msg::text(msg::kCliFileRefused)
                                       .arg(o_.command[1], said.join(QStringLiteral("; "))));
        return notConfirmed(msg::text(msg::kCliUpdateNotDone));
    }
    const qsizetype sending = dialogs_.messages().size();
    waitFor([&] { return !update.transferRunning(); }, -1);
    dialogs_.setHolding(false);
    endProgress();
    disconnect(shown);
    if (update.transferRunning())
        return fail(ExitModule, msg::text(msg::kCliUpdateInterrupted));
    // The module may have taken the image: it would run it after its next restart.
    if (update.outcomeUnknown())
        return fail(ExitUnknown, msg::text(msg::kCliUpdateFinishUnanswered));
    if (!update.restartAfterUpdate()) {
        const QStringList said = dialogs_.reasons().mid(sending);
        return fail(ExitModule, said.isEmpty() ? msg::text(msg::kCliUpdateUnfinished)
                                               : said.join(QStringLiteral("; ")));
    }
    // The module restarts into the new image: its port may vanish for a while (told once).
    const int restarts = watch_->completion(RequestKind::RestartDevice).count;
    const qsizetype told = dialogs_.messages().size();
    waitFor(
        [&] {
            return watch_->completion(RequestKind::RestartDevice).count > restarts ||
                   dialogs_.messages().size() > told;
        },
        o_.timeoutMs);
    const DeviceIdentity &image = update.updateImageInfo();
    const QString version =
        QStringLiteral("%1.%2").arg(image.versionMajor()).arg(image.versionMinor());
    const FirmwareTransfer done = update.lastTransfer();
    print(QStringLiteral("ПО обновлено до версии v %1; модуль перезапускается.").arg(version),
          QJsonObject{{"updated", true},
                      {"version", version},
                      {"before", isApplicationSignature(done.module)
                                     ? QJsonValue(versionJson(done.module))
                                     : QJsonValue()},
                      {"bootloaderBefore", isBootloaderSignature(done.module)},
                      {"after", versionJson(done.image)},
                      {"blocks", qint64(done.blocksDone)},
                      {"blockCount", qint64(done.blockCount)},
                      {"verified", done.verified},
                      {"elapsedMs", done.elapsedMs}});
    return ExitDone;
}

int CliRun::scan()
{
    ModuleSession &session = *session_;
    const PortSettings base = session.portSettings();
    const bool byAddress = linkProtocol(base.Protocol).addressesModules();
    QList<std::int32_t> bauds = o_.scanBauds;
    if (bauds.isEmpty())
        bauds = QList<std::int32_t>(baudRates.begin(), baudRates.end());
    // Over ZTL-USB the module's address is not asked for: only the speed is tried.
    const int from = byAddress ? o_.scanFrom : base.ModuleAddress;
    const int to = byAddress ? o_.scanTo : base.ModuleAddress;
    const int total = int(bauds.size()) * (to - from + 1);
    const QString protocolName = QString::fromUtf8(
        protocolNames[std::min<std::size_t>(std::size_t(base.Protocol), 1)]);
    int done = 0;
    QStringList lines;
    QJsonArray found;
    for (const std::int32_t baud : bauds) {
        for (int address = from; address <= to; ++address) {
            PortSettings tried = base;
            tried.Baud = baud;
            tried.ModuleAddress = std::uint8_t(address);
            dialogs_.setHolding(true);
            session.applyPortSettings(tried);
            session.startPolling();
            dialogs_.setHolding(false);
            if (!session.portOpen())
                return fail(ExitPort, msg::text(msg::kCliPortNotOpen)
                                          .arg(portLabel_, dialogs_.reasons().join("; ")));
            const bool answered = waitRequest(RequestKind::ReadIdentity, o_.timeoutMs);
            session.stopPolling();
            if (interrupted()) {
                endProgress();
                return fail(ExitModule, msg::text(msg::kCliScanInterrupted));
            }
            if (answered) {
                const QString identity = identityText(session.records().identity);
                lines << (byAddress ? QStringLiteral("Адрес %1, %2 бод: %3").arg(address)
                                 : QStringLiteral("%2 бод: %3"))
                             .arg(baud)
                             .arg(identity);
                const DeviceIdentity &answer = session.records().identity;
                QJsonObject entry{{"baud", baud},
                                  {"protocol", protocolName},
                                  {"identity", identity},
                                  {"versionMajor", int(answer.versionMajor())},
                                  {"versionMinor", int(answer.versionMinor())},
                                  {"bootloader", isBootloaderSignature(answer)}};
                if (byAddress)
                    entry.insert("address", address);
                found.append(entry);
            }
            ++done;
            progress(done * 100 / total,
                     QStringLiteral("%1 бод, адрес %2; проверено %3 из %4, найдено %5")
                         .arg(baud)
                         .arg(address)
                         .arg(done)
                         .arg(total)
                         .arg(found.size()));
        }
    }
    endProgress();
    QJsonArray tried;
    for (const std::int32_t baud : bauds)
        tried.append(baud);
    QJsonObject json{{"found", found}, {"bauds", tried}};
    if (byAddress)
        json.insert("addresses", QJsonArray{from, to});
    print(found.isEmpty() ? msg::text(msg::kCliNoModules) : lines.join('\n'), json);
    return found.isEmpty() ? ExitModule : ExitDone;
}

} // namespace ztl::cli
