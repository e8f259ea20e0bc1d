/*
 * Carries one command from the command line to a serial module and turns its outcome into an exit
 * code plus either text or one JSON document. run() first refuses what the options alone show to
 * be wrong, then openLink() builds the port directory, the session and the watch on its exchanges,
 * and connectModule() waits for the module's identity, clock and, where needed, configuration.
 * Session signals fill module_, identityInBootloader_ and clockPane_, so a command that reads
 * these has to come after that wait. The operations that change the module are started on the
 * session and then followed by counting completions in watch_. Waiting means running a nested
 * event loop in waitFor(), because replies and signals are handled there.
 */
#include "cli/cli_run.h"

#include "cli/cli_port_directory.h"
#include "config/config_changes.h"
#include "config/config_fields.h"
#include "device/device_clock.h"
#include "device/device_identity.h"
#include "exchange/qt_serial_port.h"
#include "firmware/firmware_image.h"
#include "link/port_settings.h"
#include "link/settings_file.h"
#include "link/system_port_directory.h"
#include "link/user_file.h"
#include "protocol/link_protocol.h"
#include "protocol/request_builder.h"
#include "protocol/request_queue.h"
#include "report_render/report_document.h"
#include "report_render/report_json.h"
#include "texts/messages.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace ztl::cli {

namespace {

// A volatile sig_atomic_t is the kind of object a signal handler may portably write. The flag is
// not cleared again, so after one Ctrl+C each later wait also ends on its first tick.
volatile std::sig_atomic_t interruptRequested = 0;

// Stores the flag and does nothing else: allocating, printing or calling Qt is not allowed inside
// a signal handler. The 10 ms timer in waitFor() picks the flag up.
void onInterrupt(int)
{
    interruptRequested = 1;
}

// Each change as its texts, and for a named field its values in the module and in the file
// (null for the unnamed bytes 24 to 127).
QJsonArray changesJson(const QList<ConfigChange> &changes, const DeviceConfig &module,
                       const DeviceConfig &file)
{
    QJsonArray list;
    for (const ConfigChange &c : changes) {
        // One field descriptor reads both blocks, so the blocks passed in must be the ones the
        // change texts were made from, or numbers and texts would disagree.
        const ConfigField *field = findConfigField(c.name);
        list.append(QJsonObject{
            {"field", c.name},
            {"module", c.moduleValue},
            {"file", c.newValue},
            {"moduleValue", field ? QJsonValue(qint64(field->value(module))) : QJsonValue()},
            {"fileValue", field ? QJsonValue(qint64(field->value(file))) : QJsonValue()}});
    }
    return list;
}

// The lines are joined without a final newline, which print() adds. An empty list gives an empty
// string, for which print() writes nothing in text mode, so configDiff() puts a sentence of its
// own in that case.
QString changesLines(const QList<ConfigChange> &changes)
{
    QStringList lines;
    for (const ConfigChange &c : changes)
        lines << QStringLiteral("%1: %2 → %3").arg(c.name, c.moduleValue, c.newValue);
    return lines.join('\n');
}

} // namespace

// Members are initialised in the order the class declares them: o_ comes first because
// settingsPath_ and dialogs_ read the options from it after the parameter has been moved away. The
// second argument of dialogs_ needs both stdin and stderr to be terminals; stdout is left out of
// the test, so redirecting the result into a file does not change it.
CliRun::CliRun(CliOptions options, QString settingsPath)
    : o_(std::move(options)),
      settingsPath_(o_.settingsPath.isEmpty() ? std::move(settingsPath) : o_.settingsPath),
      dialogs_(o_.yes, isatty(0) && isatty(2)), progressTerminal_(isatty(2))
{
}

// Closes the port while the objects handed to the session (dialogs_, clock_, directory_) still
// exist, since the body of a destructor runs before its members are destroyed. session_ is null
// when run() ended before openLink() created it.
CliRun::~CliRun()
{
    if (session_)
        session_->close();
}

// Replaces the default action of both signals, which would end the process at once without running
// destructors and so without closing the session. The handlers apply to the whole process.
void CliRun::installInterruptHandlers()
{
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

bool CliRun::interrupted()
{
    return interruptRequested != 0;
}

int reportFailure(int code, const QString &text, bool json)
{
    QTextStream(stderr) << "ztl-cli: " << text << Qt::endl;
    if (json) {
        const QJsonObject doc{{"error", text}, {"exitCode", code}};
        QTextStream(stdout) << QJsonDocument(doc).toJson(QJsonDocument::Indented) << Qt::flush;
    }
    return code;
}

int CliRun::fail(int code, const QString &text)
{
    return reportFailure(code, text, o_.json);
}

// To be called right after a session operation returned false, while dialogs_ still tells about
// that operation. A declined question wraps the text in the "not confirmed" message and gives exit
// code 4; otherwise the text stands as the whole message with exit code 1.
int CliRun::notConfirmed(const QString &what)
{
    if (dialogs_.declined())
        return fail(ExitDeclined, msg::text(msg::kCliNotConfirmed).arg(what));
    return fail(ExitModule, what);
}

// The caller prepares both forms and one of them is dropped. In text mode an empty text prints
// nothing, and a newline is added just when the text lacks one, so multi-line texts may end either
// way.
void CliRun::print(const QString &text, const QJsonObject &json)
{
    QTextStream out(stdout);
    if (o_.json)
        out << QJsonDocument(json).toJson(QJsonDocument::Indented);
    else if (!text.isEmpty())
        out << text << (text.endsWith('\n') ? "" : "\n");
    out.flush();
}

// Tests the condition every 10 ms from a timer inside a local event loop, so done() and progress()
// run often and must be cheap and free of side effects. A negative ms means no time limit, leaving
// done() and Ctrl+C to end the wait.
bool CliRun::waitFor(const std::function<bool()> &done, int ms,
                     const std::function<int()> &progress)
{
    // A condition that already holds succeeds without entering the loop, even with ms = 0 or after
    // Ctrl+C.
    if (done())
        return true;
    QElapsedTimer elapsed;
    elapsed.start();
    int last = progress ? progress() : 0;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(10);
    connect(&tick, &QTimer::timeout, &loop, [&] {
        // Progress is looked at before the deadline, so a change seen on the very tick the time
        // runs out still prolongs the wait. With ms = 2000 and changes at 1.5 s and 3 s, the wait
        // gives up at about 5 s.
        if (progress && progress() != last) {
            last = progress();
            elapsed.restart();
        }
        if (done() || interrupted() || (ms >= 0 && elapsed.elapsed() >= ms))
            loop.quit();
    });
    tick.start();
    loop.exec();
    // The condition is asked once more instead of remembering why the loop ended: if it became
    // true on the same tick as the timeout or Ctrl+C, that counts as success.
    return done();
}

// Looks at the latest completion of the kind, whichever request it belonged to. After a wait that
// timed out this may be an older one, which is why callers test for an empty *why first.
bool CliRun::notAnswered(RequestKind kind)
{
    return watch_->completion(kind).outcome.status == ReplyStatus::NotAnswered;
}

bool CliRun::waitRequest(RequestKind kind, int ms, QString *why)
{
    // Completions are counted, not flagged, so an earlier request of the same kind is not taken
    // for this one: with a count of 3 here, the wait ends at 4. The baseline is taken on entry, so
    // call this straight after starting the request; one that completed before the call would not
    // be noticed.
    const int before = watch_->completion(kind).count;
    const bool completed = waitFor([&] { return watch_->completion(kind).count > before; }, ms);
    const ExchangeWatch::Completion &c = watch_->completion(kind);
    // Written on success too, so a caller's string is overwritten in each case. An empty text
    // after a failure means no completion was seen, because of the timeout or Ctrl+C.
    if (why)
        *why = completed ? c.result : QString();
    return completed && c.accepted;
}

// The checks that need no module come first and end with ExitUsage, so a wrong file or protocol is
// told without opening the port. scan, config write and config diff leave from here after
// openLink(); the two config commands call connectModule() themselves, while the rest go through
// runCommand().
int CliRun::run()
{
    // Files named on the command line are checked before the module is touched.
    ConfigFile file;
    // The first two words joined, so "config", "write", "a.cfg" gives "config write". mid() stops
    // at the end of a shorter list, and a one-word command gives just that word.
    const QString command = o_.command.mid(0, 2).join(' ');
    if (command == QStringLiteral("config write") || command == QStringLiteral("config diff")) {
        const ConfigFileLoad load = readConfigFile(o_.command[2]);
        if (!load.file)
            return fail(ExitUsage, msg::text(msg::kCliConfigFileRefused)
                                       .arg(o_.command[2], load.error.simplified()));
        // The parsed block is kept until the link is up, so what is compared or written is exactly
        // what was checked here, even if the file changes meanwhile.
        file = *load.file;
    }
    const QString name = o_.command.value(0);
    // Read without waiting: a named pipe would hold the program until some writer came.
    if (name == QStringLiteral("firmware")) {
        // Asks just whether the file can be read; the bytes are dropped at the end of this block.
        // A file longer than kSize passes this check, as the condition below lets TooLarge
        // through.
        const UserFile image = readUserFile(o_.command[1], FirmwareImage::kSize);
        if (!image.ok() && image.problem != UserFile::Problem::TooLarge) // too long: no image
            return fail(ExitUsage,
                        msg::text(msg::kCliUpdateFileRefused).arg(image.error));
    }
    // A settings file named in the options has to exist. The program's own comport.ini may be
    // absent: openLink() then starts from default settings.
    if (!o_.settingsPath.isEmpty() && !QFileInfo::exists(o_.settingsPath))
        return fail(ExitUsage, msg::text(msg::kCliSettingsNotFound).arg(o_.settingsPath));
    if (!o_.settingsPath.isEmpty()) {
        // Of the possible problems only a path that is not a regular file is refused here. The
        // others are left to openLink(), which warns about unusable settings and goes on.
        const UserFile settings = readUserFile(o_.settingsPath, SettingsFile::kMaxFileSize);
        if (settings.problem == UserFile::Problem::NotRegular)
            return fail(ExitUsage,
                        msg::text(msg::kCliSettingsRefused).arg(settings.error));
    }
    // The archive and the update are ZTL-USB conversations.
    const QString ztlOnly =
        name == QStringLiteral("archive") ? QStringLiteral("архив ретро посылок читается")
        : name == QStringLiteral("firmware") ? QStringLiteral("обновление ПО выполняется")
                                             : QString();
    // Built for each command but used just when ztlOnly is not empty, that is for archive and
    // firmware.
    const QString notOverModbus = msg::text(msg::kCliZtlUsbOnly).arg(ztlOnly);
    // Protocol option 1 is Modbus-RTU, as openLink() maps it. Without the option value_or gives
    // -1, which does not match; the protocol stored in the settings is then judged after
    // openLink(), once the settings in force are known.
    if (!ztlOnly.isEmpty() && o_.protocol.value_or(-1) == 1)
        return fail(ExitUsage, notOverModbus);

    if (const int code = openLink(); code != ExitDone)
        return code;
    // For a command other than archive this falls to the firmware request, which is harmless for
    // the remaining commands because the empty ztlOnly below is tested first.
    const RequestKind ztlOnlyKind = name == QStringLiteral("archive")
                                        ? RequestKind::ReadRetroRecords
                                        : RequestKind::WriteFirmwareBlock;
    if (!ztlOnly.isEmpty()
        && !linkProtocol(session_->portSettings().Protocol).hasRequestKind(ztlOnlyKind))
        return fail(ExitUsage, notOverModbus);
    if (name == QStringLiteral("scan"))
        return scan();
    if (command == QStringLiteral("config write"))
        return configWrite(file);
    if (command == QStringLiteral("config diff"))
        return configDiff(file);
    return runCommand();
}

// Settles the settings in layers, defaults, then the settings file, then the options, and opens
// the port with the result. Returns ExitDone with the port open; the failures it reports itself
// all give ExitPort. The session, the signal connections and watch_ must exist before open(), or
// early answers would be missed.
int CliRun::openLink()
{
    // The settings file is read once; the session is given the settings, and options given
    // here never change the user's comport.ini.
    const SettingsFile::PortSettingsRead stored = SettingsFile(settingsPath_).readPortSettingsOnce();
    // An unusable settings file is a warning, not the end of the command. It goes to stderr so
    // that a JSON document on stdout stays parseable.
    if (!stored.unusableReason.isEmpty())
        QTextStream(stderr) << "ztl-cli: "
                            << msg::text(msg::kCliSettingsUnused)
                                   .arg(settingsPath_, stored.unusableReason)
                            << Qt::endl;
    PortSettings s = stored.settings.value_or(PortSettings{});
    system_ = std::make_unique<SystemPortDirectory>(
        SettingsFile(settingsPath_), listSystemSerialDevices,
        SystemPortDirectory::Listing::WhenFirstNeeded);
    system_->refresh();

    std::uint16_t number = s.ComNumber;
    QString path;
    // Matches the whole name in any letter case, "com3" included. Five digits reach 99999 at most,
    // so toUInt() cannot overflow.
    static const QRegularExpression comPattern(QStringLiteral("^COM([0-9]{1,5})$"),
                                               QRegularExpression::CaseInsensitiveOption);
    if (!o_.port.isEmpty()) {
        const QRegularExpressionMatch m = comPattern.match(o_.port);
        const uint n = m.hasMatch() ? m.captured(1).toUInt() : 0;
        // COM numbers are kept in 16 bits, hence the upper limit. COM0 and COM70000 match the
        // pattern but not the range, and are then handled like a device path.
        if (m.hasMatch() && n >= 1 && n <= 65535) {
            number = std::uint16_t(n);
        } else {
            // A device by its path stands in as the number the table gives it, or a free one.
            path = o_.port;
            number = 0;
            for (const auto &[n2, p] : system_->table())
                if (p == path)
                    number = n2;
            // Runs just when the path has no entry in the table, and takes the lowest number not
            // in use: with 1, 2 and 4 taken, the device becomes number 3. Zero means "not found
            // yet", so numbering starts at 1.
            for (std::uint16_t n2 = 1; number == 0; ++n2)
                if (!system_->table().contains(n2))
                    number = n2;
        }
        portLabel_ = o_.port;
    } else if (!stored.settings) {
        // As the window does on its first run: the first port of COM1..COM9 that is there.
        number = firstAvailablePort(*system_);
        if (number == 0)
            return fail(ExitPort, msg::text(msg::kCliNoPort));
    }
    // Messages name the port as the user typed it, and by its number when no port was given.
    if (portLabel_.isEmpty())
        portLabel_ = portName(number);
    directory_ = std::make_unique<CliPortDirectory>(*system_, number, path);

    // From here each option replaces its own stored value and an omitted one leaves that value
    // alone. This changes the local copy s, which the session receives in open().
    s.ComNumber = number;
    if (o_.baud)
        s.Baud = *o_.baud;
    if (o_.parity)
        s.Parity = *o_.parity;
    if (o_.stopBits)
        s.StopBits = *o_.stopBits;
    if (o_.protocol)
        s.Protocol = *o_.protocol == 1 ? ProtocolKind::ModbusRtu : ProtocolKind::ZtlUsb;
    if (o_.address)
        s.ModuleAddress = *o_.address;
    // This option can switch fast transfer on but not off: without it, the stored setting holds.
    if (o_.fast)
        s.FastTransfer = true;

    // No settings file: the session keeps the settings it is given in memory.
    session_ = std::make_unique<ModuleSession>(std::make_unique<QtSerialPort>(),
                                               *directory_, dialogs_, clock_, QString());
    ModuleSession &session = *session_;
    const DeviceData *device = &session.device();
    // Connected before open(), so the first identity cannot slip past. An ordinary identity fills
    // module_, one from the bootloader fills identityInBootloader_, and connectModule() tells the
    // two cases apart by whether the latter is empty.
    connect(device, &DeviceData::moduleIdentified, this,
            [this](const ModuleDescription &module) { module_ = module; });
    connect(device, &DeviceData::bootloaderIdentified, this,
            [this](const QString &identity) { identityInBootloader_ = identity; });
    // Overwritten by each clock reading. Other methods take a non-empty clockPane_ as the sign
    // that the clock has been read at least once.
    connect(device, &DeviceData::clockRead, this,
            [this](const QString &pane, const QString &) { clockPane_ = pane; });
    watch_ = std::make_unique<ExchangeWatch>(session);

    dialogs_.setHolding(true);
    session.open(s);
    dialogs_.setHolding(false);
    // Success is judged by the state of the port after open(). The reasons for a failure are taken
    // from dialogs_; blank ones are removed so the joined text has no empty parts, and a stock
    // phrase stands in when none are left.
    if (!session.portOpen()) {
        QStringList reasons = dialogs_.reasons();
        reasons.removeAll(QString());
        return fail(ExitPort,
                    msg::text(msg::kCliPortNotOpen)
                        .arg(portLabel_, reasons.isEmpty() ? QStringLiteral("причина неизвестна")
                                                           : reasons.join(QStringLiteral("; "))));
    }
    // Messages from a successful opening are dropped, so they are not mistaken for a later
    // failure: connectModule() takes a message in dialogs_ to mean that polling has stopped.
    dialogs_.clearMessages();
    return ExitDone;
}

int CliRun::switchPollingOn()
{
    dialogs_.setHolding(true);
    session_->startPolling();
    dialogs_.setHolding(false);
    if (!session_->portOpen())
        return fail(ExitPort, msg::text(msg::kCliPortNotOpen)
                                  .arg(portLabel_, dialogs_.reasons().join(QStringLiteral("; "))));
    return ExitDone;
}

// The wait ends on success and also on the first sign that success is impossible, so a true ok
// does not by itself mean the module is ready. The checks after it therefore go in order: what the
// session said, Ctrl+C, a damaged configuration, and last plain silence.
int CliRun::connectModule(bool needConfig)
{
    ModuleSession &session = *session_;
    if (const int code = switchPollingOn(); code != ExitDone)
        return code;
    // A port lost on the way (a module restarting, a cable pulled) is told by the session;
    // that ends the wait, and what it said is the reason, given once.
    dialogs_.clearMessages();
    dialogs_.setHolding(true);
    // The configuration is read once per connection. A piece of it lost or refused leaves the
    // block with zeros or older bytes, and the channel counts are then made from that block:
    // nothing built on it is shown. Over Modbus-RTU the block is asked for right after the
    // identity, unanswered too by a station that is not there: that station did not answer.
    const auto configLost = [&] {
        return needConfig && watch_->failedPieces(RequestKind::ReadConfig) > 0 &&
               watch_->anyReply();
    };
    // The timeout is for each step: the identity, each piece of the block, the clock (which
    // polling asks for again and again, so only its first answer counts).
    const bool ok = waitFor(
        [&] {
            // A bootloader identity ends the wait without a configuration or a clock. runCommand()
            // then lets identify, firmware and report go on and refuses the other commands that
            // reach its check.
            if (!identityInBootloader_.isEmpty() || !dialogs_.messages().isEmpty() || configLost())
                return true;
            return session.device().moduleKnown() &&
                   (!needConfig || watch_->wholeReads(RequestKind::ReadConfig) > 0) &&
                   !clockPane_.isEmpty();
        },
        o_.timeoutMs,
        [&] {
            // The sum grows by one per accepted step, and each growth restarts the timeout. An
            // identity, three accepted configuration pieces and the first clock reading take it
            // from 0 to 5; further clock readings add nothing.
            return watch_->accepted(RequestKind::ReadIdentity) +
                   watch_->accepted(RequestKind::ReadConfig) + int(!clockPane_.isEmpty());
        });
    dialogs_.setHolding(false);
    if (!dialogs_.messages().isEmpty())
        return fail(ExitModule, msg::text(msg::kCliPollingStopped)
                                    .arg(dialogs_.reasons().join(QStringLiteral("; "))));
    if (interrupted())
        return fail(ExitModule, msg::text(msg::kCliInterrupted));
    // The bootloader case is left out because its commands do not need the configuration, so a
    // lost piece must not fail them.
    if (identityInBootloader_.isEmpty() && configLost())
        return fail(ExitModule, msg::text(msg::kCliConfigIncomplete)
                                    .arg(watch_->lastFailure(RequestKind::ReadConfig), linkText()));
    if (!ok)
        return fail(ExitModule, msg::text(msg::kCliNoAnswer).arg(linkText()));
    return ExitDone;
}

// Describes the settings in force in the session, options included, not those stored in the file.
// The indexes are clamped to the last name in each table, so a parity of 7 is shown as entry 2
// instead of reading past the end.
QString CliRun::linkText() const
{
    const PortSettings &s = session_->portSettings();
    return QStringLiteral("%1, %2 бод, паритет %3, стоп бит %4, %5, адрес %6")
        .arg(portLabel_)
        .arg(s.Baud)
        .arg(QString::fromUtf8(parityNames[std::min<std::size_t>(s.Parity, 2)]))
        .arg(s.StopBits)
        .arg(QString::fromUtf8(protocolNames[std::min<std::size_t>(std::size_t(s.Protocol), 1)]))
        .arg(s.ModuleAddress);
}

// monitor leaves before connectModule(), so it does not depend on that wait. By the time "config"
// is compared here it means reading, since run() has already taken write and diff.
int CliRun::runCommand()
{
    const QString name = o_.command.value(0);
    if (name == QStringLiteral("monitor"))
        return monitor();
    // The TU count comes from the configuration's TU scheme, and over Modbus-RTU the coil of an
    // output from its TU start address.
    const bool needConfig = name == QStringLiteral("config") ||
                            name == QStringLiteral("identify") || name == QStringLiteral("tu") ||
                            name == QStringLiteral("report");
    if (const int code = connectModule(needConfig); code != ExitDone)
        return code;
    if (!identityInBootloader_.isEmpty() && name != QStringLiteral("identify") &&
        name != QStringLiteral("firmware") && name != QStringLiteral("report"))
        return fail(ExitModule, msg::text(msg::kCliBootloader)
                                    .arg(identityInBootloader_, name));
    if (name == QStringLiteral("identify"))
        return identify();
    if (name == QStringLiteral("diag"))
        return diag();
    if (name == QStringLiteral("clock"))
        return clock();
    if (name == QStringLiteral("ts"))
        return ts();
    if (name == QStringLiteral("tu"))
        return tu();
    if (name == QStringLiteral("config"))
        return configRead();
    if (name == QStringLiteral("firmware"))
        return firmware();
    if (name == QStringLiteral("report"))
        return report();
    // The fallback for a name not matched above, so a new command needs its own branch before this
    // line.
    return archive();
}

// The bootloader answer has no model, boards or channel counts, because module_ is filled by a
// signal for ordinary modules. Both documents carry "bootloader" and the version numbers, which
// come from the identity record, so a script can test the same keys in either case.
int CliRun::identify()
{
    if (!identityInBootloader_.isEmpty()) {
        print(QStringLiteral("Идентификация: %1\nМодуль в режиме загрузчика.")
                  .arg(identityInBootloader_),
              QJsonObject{{"identity", identityInBootloader_},
                          {"versionMajor", session_->records().identity.versionMajor()},
                          {"versionMinor", session_->records().identity.versionMinor()},
                          {"bootloader", true}});
        return ExitDone;
    }
    const ModuleDescription &v = module_;
    print(QStringLiteral("Идентификация: %1\nМодель: %2\n%3\n%4\nТС: %5\nТУ: %6")
              .arg(v.identityText, v.modelName, v.board1Caption, v.board2Caption)
              .arg(v.tsCount)
              .arg(v.tuCount),
          QJsonObject{{"identity", v.identityText},
                      {"model", v.modelName},
                      {"board1", v.board1Caption},
                      {"board2", v.board2Caption},
                      {"tsCount", qint64(v.tsCount)},
                      {"tuCount", qint64(v.tuCount)},
                      {"versionMajor", session_->records().identity.versionMajor()},
                      {"versionMinor", session_->records().identity.versionMinor()},
                      {"bootloader", false}});
    return ExitDone;
}

int CliRun::diag()
{
    const DeviceDiagnostics &d = session_->records().diagnostics;
    const DiagnosticsTexts t = diagnosticsTexts(d);
    // Absent reset causes become an empty text in the readable output, but null in the JSON, where
    // a script can tell "not known" from an empty list of causes.
    const QString resets = t.resetCauses.value_or(QString());
    print(QStringLiteral("Причины сброса: %1\nКонфигурация: %2\nСинхронизация часов: %3\n"
                         "Батарея: %4\nПлата №1: %5\nПлата №2: %6")
              .arg(resets, t.configuration, t.clockSync, t.battery, t.board1State, t.board2State),
          QJsonObject{{"resetCauses", t.resetCauses ? QJsonValue(resets) : QJsonValue()},
                      {"configuration", t.configuration},
                      {"clockSync", t.clockSync},
                      {"battery", t.battery},
                      {"board1", t.board1State},
                      {"board2", t.board2State},
                      {"board1Code", int(d.board1Code())},
                      {"board2Code", int(d.board2Code())},
                      {"statusFlags", int(d.statusFlags())},
                      {"resetCauseBits", int(d.resetCauses())},
                      {"batteryCode", int(d.batteryCode())},
                      {"batteryVolts", batteryVoltage(d.batteryCode())}});
    return ExitDone;
}

int CliRun::clock()
{
    if (!o_.sync) {
        // Made with an empty author because just its clock values are used. A missing difference
        // is written as null, which keeps it apart from a true difference of 0 ms.
        const CommissioningReport read = session_->commissioningReport({});
        const std::optional<qint64> difference = read.clockDifferenceMs();
        print(clockPane_,
              QJsonObject{{"clock", clockPane_},
                          {"time", moduleTimeJson(read.moduleClockTime())},
                          {"pcTime", pcTimeJson(read.clockReadAt)},
                          {"differenceMs", difference ? QJsonValue(qint64(*difference))
                                                      : QJsonValue()}});
        return ExitDone;
    }
    // The time sent is kept because success prints this value; the clock is not read back
    // afterwards.
    const DeviceTime sent = session_->syncClock();
    QString why;
    // Two outcomes count as unanswered: no completion before the wait ended (why is empty), or a
    // completion whose status is NotAnswered. With another result the module did reply, and that
    // text is given as the refusal.
    if (!waitRequest(RequestKind::WriteClock, o_.timeoutMs, &why))
        return fail(ExitModule, why.isEmpty() || notAnswered(RequestKind::WriteClock)
                                    ? msg::text(msg::kCliClockUnanswered)
                                    : msg::text(msg::kCliClockRefused).arg(why));
    const QString set = clockGridText(sent);
    print(QStringLiteral("Часы модуля установлены: %1").arg(set),
          QJsonObject{{"synced", true},
                      {"clock", set},
                      {"time", moduleTimeJson(TsTable::stampToDateTime(sent))}});
    return ExitDone;
}

bool CliRun::tsFilled() const
{
    // The table is whole once a read has brought every channel's record: a read whose piece
    // was lost is still applied, and the channels of that piece then show what the program
    // held (zeros at first), not what the module has.
    const auto &channels = session_->device().tsTable().channels();
    // all_of() is true for an empty list, so the first test is what keeps a table not yet read
    // from passing as filled.
    return watch_->wholeReads(RequestKind::ReadTsStates) > 0 &&
           std::all_of(channels.begin(), channels.end(),
                       [](const TsChannel &c) { return c.stamp.has_value(); });
}

int CliRun::report()
{
    // Who and where: the options, kept for next time, or what comport.ini keeps.
    SettingsFile settings(settingsPath_);
    ReportAuthor author = settings.readReportAuthor();
    // Each half is replaced separately: a site given alone keeps the stored engineer.
    const ReportAuthor given{o_.engineer.isEmpty() ? author.engineer : o_.engineer,
                             o_.site.isEmpty() ? author.site : o_.site};
    // The settings file is written just when the author really changes. This happens before the TS
    // wait, so the names are kept even if the report then fails; a failed write is a warning and
    // the report goes on with the given names.
    if (given != author) {
        author = given;
        if (!settings.writeReportAuthor(author))
            QTextStream(stderr) << "ztl-cli: "
                                << msg::text(msg::kCliReportAuthorNotKept)
                                       .arg(settingsPath_, settings.errorString())
                                << Qt::endl;
    }
    if (!author.complete())
        return fail(ExitUsage, msg::text(msg::kCliReportNeedsAuthor));
    // A module without TS has none to wait for; one in its bootloader neither.
    if (identityInBootloader_.isEmpty() && module_.tsCount != 0 && !waitFor([this] {
            return tsFilled();
        }, o_.timeoutMs))
        return fail(ExitModule, msg::text(msg::kCliTsUnanswered));
    const CommissioningReport made = session_->commissioningReport(author);
    if (!o_.out.isEmpty()) {
        // The format follows from the output file's name. An empty string from writeReport() means
        // success.
        if (const QString error = writeReport(o_.out, made, reportFormatOf(o_.out));
            !error.isEmpty())
            return fail(ExitUsage,
                        msg::text(msg::kCliFileNotWritten).arg(o_.out, error.simplified()));
    }
    // The JSON holds the whole report even when a file was written; "saved" is added in that case
    // alone.
    QJsonObject json = reportJson(made);
    if (!o_.out.isEmpty())
        json["saved"] = o_.out;
    print(QStringLiteral("Протокол пусконаладки сохранён в файл %1").arg(o_.out), json);
    return ExitDone;
}

int CliRun::ts()
{
    if (!waitFor([this] { return tsFilled(); }, o_.timeoutMs))
        return fail(ExitModule, msg::text(msg::kCliTsUnanswered));
    QStringList lines{QStringLiteral("ТС\tСостояние\tБуфер\tВремя изменения")};
    QJsonArray rows;
    const auto &channels = session_->device().tsTable().channels();
    // Channels are stored from index 0 but shown from 1 in both outputs. In the JSON an unknown
    // state and a negative buffer count become null, so they cannot be read as "off" or as a
    // number.
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const TsChannel &c = channels[i];
        const QString time = TsTable::changeTimeText(c.changeTime);
        lines << QStringLiteral("%1\t%2\t%3\t%4").arg(i + 1).arg(c.stateText, c.bufferText, time);
        rows.append(QJsonObject{{"channel", qint64(i + 1)},
                                {"state", c.stateText},
                                {"buffer", c.bufferText},
                                {"changed", time},
                                {"on", c.on ? QJsonValue(*c.on) : QJsonValue()},
                                {"bufferCount", c.buffer >= 0 ? QJsonValue(c.buffer)
                                                              : QJsonValue()},
                                {"changedAt", moduleTimeJson(c.changeTime)}});
    }
    print(lines.join('\n'), QJsonObject{{"ts", rows}});
    return ExitDone;
}

int CliRun::tu()
{
    const int number = o_.command[1].toInt();
    const bool on = o_.command[2] == QStringLiteral("on");
    // Outputs are numbered from 1 here and from 0 in switchTu(): with tuCount = 8, number 9 is
    // refused and 8 is passed on as 7. tuCount depends on the configuration, which is why this
    // comes after connectModule().
    if (std::uint32_t(number) > module_.tuCount)
        return fail(ExitUsage,
                    msg::text(msg::kCliNoSuchTu).arg(number).arg(module_.tuCount));
    QString replyTime;
    QDateTime repliedAt;
    // Connected before the switch is requested, so the confirmation cannot arrive unheard. It
    // keeps two times: the text the signal carries and the PC clock at the moment of the reply.
    connect(&session_->device(), &DeviceData::tuSwitchConfirmed, this,
            [&](int, const QString &time) {
                replyTime = time;
                repliedAt = clock_.now();
            });
    if (!session_->switchTu(number - 1, on ? TuAction::SwitchOn : TuAction::SwitchOff,
                            Confirmation::Ask))
        return notConfirmed(msg::text(msg::kCliTuNotSwitched).arg(number));
    QString why;
    // Needs both an accepted completion and the confirmation signal with its time; an accepted
    // request without that time is still reported as a failure.
    if (!waitRequest(RequestKind::SetTu, o_.timeoutMs, &why) || replyTime.isEmpty())
        return fail(
            ExitModule,
            why.isEmpty() || notAnswered(RequestKind::SetTu)
                ? msg::text(msg::kCliTuUnanswered).arg(number)
                : msg::text(msg::kCliTuRefused).arg(number).arg(why));
    print(QStringLiteral("ТУ %1 %2. %3")
              .arg(number)
              .arg(on ? QStringLiteral("включено") : QStringLiteral("отключено"), replyTime),
          QJsonObject{{"tu", number}, {"on", on}, {"time", replyTime},
                      {"at", pcTimeJson(repliedAt)}});
    return ExitDone;
}

int CliRun::configRead()
{
    const DeviceConfig &block = session_->records().config;
    const ConfigFile file{block, session_->configFiles().origin()};
    if (o_.out.isEmpty()) {
        // The configuration file itself, with --json too: what is printed loads as a file
        // (its fields are numbers already). The values with their texts and the CRC-32 come
        // with --out, beside the file's name.
        QTextStream(stdout) << configFileBytes(file) << Qt::flush;
        return ExitDone;
    }
    // An empty string means the file was written; otherwise it is the reason, flattened to one
    // line for the message.
    if (const QString error = writeConfigFile(o_.out, file); !error.isEmpty())
        return fail(ExitUsage,
                    msg::text(msg::kCliFileNotWritten).arg(o_.out, error.simplified()));
    print(QStringLiteral("Конфигурация сохранена в файл %1").arg(o_.out),
          QJsonObject{{"saved", o_.out}, {"config", configJson(block)}});
    return ExitDone;
}

// Compares without writing to the module. Differences still end with ExitDone, so a script has to
// look at "same" in the JSON, not at the exit code.
int CliRun::configDiff(const ConfigFile &file)
{
    if (const int code = connectModule(true); code != ExitDone)
        return code;
    const DeviceConfig &module = session_->records().config;
    const QList<ConfigChange> changes = configChanges(module, file.block, file.block, file.block);
    print(changes.isEmpty() ? QStringLiteral("Конфигурация модуля совпадает с файлом.")
                            : changesLines(changes),
          QJsonObject{{"same", changes.isEmpty()},
                      {"changes", changesJson(changes, module, file.block)}});
    return ExitDone;
}

// Goes through comparison, field limits, confirmation, the pieces and, where the protocol has it,
// the restart. Equal blocks end the command before the field limits are checked, with "written"
// false and ExitDone.
int CliRun::configWrite(const ConfigFile &file)
{
    if (const int code = connectModule(true); code != ExitDone)
        return code;
    ModuleSession &session = *session_;
    const QList<ConfigChange> changes =
        configChanges(session.records().config, file.block, file.block, file.block);
    if (changes.isEmpty()) {
        print(QStringLiteral("Конфигурация модуля совпадает с файлом: записывать нечего."),
              QJsonObject{{"written", false}, {"changes", QJsonArray()}});
        return ExitDone;
    }
    // As in the window, a value the settings tabs refuse is never written, nor cut to fit.
    const DeviceConfig &next = file.block;
    // The first refused field ends the command before a question is asked or a byte sent, so a
    // file with several bad values names them one run at a time.
    if (const ConfigField *field = firstRefusedField(next)) {
        QString allowed = field->allowedText();
        allowed[0] = allowed[0].toLower();
        return fail(ExitUsage, msg::text(msg::kCliFieldRefused)
                                   .arg(field->value(next))
                                   .arg(field->displayName(), allowed));
    }
    if (!session.writeConfiguration(next))
        return notConfirmed(msg::text(msg::kCliConfigNotWritten));
    // The block goes in as many pieces as the protocol cuts it into; each must be taken.
    const LinkProtocol &protocol = linkProtocol(session.portSettings().Protocol);
    // A scratch queue that is counted and thrown away: building the request shows how many pieces
    // this protocol needs. The sources are empty because only the count is used, not the contents.
    RequestQueue cut;
    protocol.buildRequest(cut, RequestKind::WriteConfig, RequestSources{});
    const int pieces = int(cut.count());
    // Kept as a reference on purpose: the watch updates the entry while the loop runs, and a copy
    // would stay at its old values. The counts below are taken before that loop starts, so replies
    // it handles come on top of them.
    const ExchangeWatch::Completion &w = watch_->completion(RequestKind::WriteConfig);
    const int before = w.count;
    const int failedBefore = w.failed;
    // With 2 completions before and 4 pieces, the wait ends at 6, or at the first failed piece.
    // Each completed piece restarts the timeout, so a long block is given up after silence, not
    // for its length.
    waitFor([&] { return w.count >= before + pieces || w.failed > failedBefore; }, o_.timeoutMs,
            [&] { return w.count; });
    // A failed piece that did get a reply is a refusal, reported with the module's result. An
    // unanswered piece, a timeout or Ctrl+C falls to the next check, where the block may have been
    // taken in part.
    if (w.failed > failedBefore && w.outcome.status != ReplyStatus::NotAnswered)
        return fail(ExitModule, msg::text(msg::kCliConfigRefused).arg(w.result));
    if (w.count < before + pieces || w.failed > failedBefore)
        return fail(ExitModule, msg::text(msg::kCliConfigUnanswered));
    // A module that can be restarted restarts to take the new block; the restart is not
    // answered.
    if (protocol.hasRequestKind(RequestKind::RestartDevice))
        waitFor([&] { return watch_->completion(RequestKind::RestartDevice).count > 0; },
                o_.timeoutMs);
    print(QStringLiteral("Конфигурация записана.\n%1").arg(changesLines(changes)),
          QJsonObject{{"written", true},
                      {"changes", changesJson(changes, session.records().config, next)}});
    return ExitDone;
}

} // namespace ztl::cli
