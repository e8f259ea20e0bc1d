/*
 * Exercises ModuleSession from opening a port to losing it, with a fake serial port, port
 * directory, clock and dialogs standing in for the hardware and the user. Most tests create a
 * SessionFixture, register ports, call make and then start, since start is where the port is
 * chosen and opened. Results are read back from the fixture's recorded panes, message boxes and
 * polling states, from the request queue and monitor of the session, and from signal spies. Tests
 * that need time to pass advance the fake port, which lets deadlines and queue contents be
 * compared without real waiting. Replies come either through a responder on the port or straight
 * into the dispatcher when the exchange itself is not under test.
 */
#include "session/session_fixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ztl;
using namespace ztl::test;

using K = RequestKind;
// Test columns travel through QVariant, so the vector has to be a declared metatype. The macro
// must stand at global scope, which is why the type is written with its full namespace.
Q_DECLARE_METATYPE(std::vector<ztl::RequestKind>)

class TestModuleSession : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order of declaration. A slot ending in _data only fills the
    // table of rows for the slot of the same name.
    void startWithoutAnyPort();
    void firstStartTakesFirstAvailablePort();
    void storedPortMissingKeepsDefaults();
    void storedPortAboveNineIsUsed();
    void openFailureShowsTheReason();
    void firstAvailablePortOfOneToNine_data();
    void firstAvailablePortOfOneToNine();
    void openTakesTheGivenSettingsAndStoresNothing();
    void connectQueuesIdentification_data();
    void connectQueuesIdentification();
    void connectClearsMonitorBeforeSending();
    void connectLeavesNothingOfTheLastConnection();
    void disconnectAfterViewsTakesThemDown();
    void disconnectWhileReceivingDropsTheReply();
    void dialogValuesApplyAndPersist();
    void dialogLeavesRequestInFlight_data();
    void dialogLeavesRequestInFlight();
    void syncClockQueuesBehindPolling();
    void eachTuSwitchIsConfirmedForItsOwnOutput_data();
    void eachTuSwitchIsConfirmedForItsOwnOutput();
    void pollingRunsAgainstAnsweringModule();
    void readConfigWhilePollingLeavesRequestInFlight_data();
    void readConfigWhilePollingLeavesRequestInFlight();
    void portLoss_data();
    void portLoss();
};

// The directory stays empty, so start can neither find a stored port nor pick one. The user gets a
// single warning, and the pane shows a question mark in place of a number.
void TestModuleSession::startWithoutAnyPort()
{
    SessionFixture f;
    auto &s = f.make();
    s.start();
    QCOMPARE(f.dialogs.messages.size(), std::size_t(1));
    const MessageBoxRequest &box = f.dialogs.messages[0];
    QCOMPARE(box.text, QString("COM порт недоступен.\nВыберите доступный COM порт."));
    QCOMPARE(box.title, QString());
    QCOMPARE(box.icon, DialogIcon::Warning);
    QCOMPARE(box.buttons, DialogButtons::Ok);
    QCOMPARE(f.settingsPane, QString("COM ?"));
    QCOMPARE(f.portMissingCount, 1); // polling cannot be switched on
    // A failed first start must not leave a settings file behind; only a port that was really
    // chosen gets stored, as the next test shows.
    QVERIFY(!QFile::exists(f.settingsPath()));
    QVERIFY(!f.port->isOpen());
}

// No settings file exists here, so the lowest listed port is taken: 4 out of 4 and 6. The choice
// is written to the file together with the default speed and stop bits.
void TestModuleSession::firstStartTakesFirstAvailablePort()
{
    SessionFixture f;
    f.directory.addPort(4);
    f.directory.addPort(6);
    auto &s = f.make();
    s.start();
    QVERIFY(f.dialogs.messages.empty());
    QVERIFY(f.port->isOpen());
    QCOMPARE(f.port->devicePath(), QString("/dev/fake4"));
    QCOMPARE(f.port->baud(), 19200);
    QCOMPARE(f.settingsPane, QString("COM4: 19200, 8 ,Нет, 1"));
    QCOMPARE(f.statePane, QString("Открыт, ZTL_USB, №  1"));
    const auto stored = f.storedSettings();
    QVERIFY(stored.has_value());
    QCOMPARE(stored->ComNumber, std::uint16_t(4));
    QCOMPARE(stored->Baud, 19200);
    QCOMPARE(stored->StopBits, std::uint16_t(1));
}

// When the stored port is absent, only its number survives from the file. Speed 115200, protocol 1
// and address 7 are all ignored in favour of 19200, ZTL-USB and address 1. COM1 is present but is
// not taken as a substitute.
void TestModuleSession::storedPortMissingKeepsDefaults()
{
    SessionFixture f;
    f.writeSettings("[Порт]\nCOM=3\nСкорость=115200\nПаритет=2\nСтоп бит=2\nПротокол=1\n"
                    "Адрес ЗТЛ=7\n");
    f.directory.addPort(1);
    auto &s = f.make();
    s.start();
    QCOMPARE(f.dialogs.messages.size(), std::size_t(1));
    QCOMPARE(f.settingsPane, QString("COM ?"));
    QCOMPARE(s.portSettings().ComNumber, std::uint16_t(3));
    QCOMPARE(s.portSettings().Baud, 19200);
    QCOMPARE(s.portSettings().Protocol, ProtocolKind::ZtlUsb);
    QCOMPARE(s.portSettings().ModuleAddress, std::uint8_t(1));
}

// The limit of nine applies to the automatic choice, not to a number read from the file. Here
// every stored value is used, and the address 247 fills the three places that a 1 shares with two
// blanks.
void TestModuleSession::storedPortAboveNineIsUsed()
{
    SessionFixture f;
    f.writeSettings("[Порт]\nCOM=12\nСкорость=115200\nПаритет=2\nСтоп бит=2\nПротокол=1\n"
                    "Адрес ЗТЛ=247\n");
    f.directory.addPort(12);
    auto &s = f.make();
    s.start();
    QVERIFY(f.dialogs.messages.empty());
    QVERIFY(f.port->isOpen());
    QCOMPARE(f.settingsPane, QString("COM12: 115200, 8 ,Чет, 2"));
    QCOMPARE(f.statePane, QString("Открыт, Modbus_RTU, №247"));
}

void TestModuleSession::openFailureShowsTheReason()
{
    SessionFixture f;
    f.directory.addPort(2);
    auto &s = f.make();
    // The failure has to be set before start, because start already tries to open the port. The
    // port is listed, so the message comes from the opening and not from the search.
    f.port->setOpenFailure("Порт занят другой программой.");
    s.start();
    QCOMPARE(f.dialogs.messages.size(), std::size_t(1));
    QVERIFY(f.dialogs.messages[0].text.contains("занят"));
    QVERIFY(!f.port->isOpen());
    // The state pane is set all the same; the connect button stays.
    QCOMPARE(f.statePane, QString("Открыт, ZTL_USB, №  1"));
}

void TestModuleSession::firstAvailablePortOfOneToNine_data()
{
    QTest::addColumn<QList<int>>("ports");
    QTest::addColumn<QList<int>>("gone"); // listed, but absent now
    // The expected number, with 0 meaning that no port from 1 to 9 can be used.
    QTest::addColumn<int>("first");
    QTest::newRow("none") << QList<int>{} << QList<int>{} << 0;
    QTest::newRow("only above nine") << QList<int>{10, 12} << QList<int>{} << 0;
    QTest::newRow("the lowest") << QList<int>{9, 4, 6} << QList<int>{} << 4;
    // Port 2 is the lower one but is absent, so the search must go on to 5 instead of stopping at
    // the first listed entry.
    QTest::newRow("one absent") << QList<int>{2, 5} << QList<int>{2} << 5;
    QTest::newRow("nine") << QList<int>{9, 11} << QList<int>{} << 9;
}

void TestModuleSession::firstAvailablePortOfOneToNine()
{
    QFETCH(QList<int>, ports);
    QFETCH(QList<int>, gone);
    QFETCH(int, first);
    FakePortDirectory directory;
    // addPort hands back the new entry, so a port can be listed and marked absent in one step.
    for (int n : ports)
        directory.addPort(std::uint16_t(n)).exists = !gone.contains(n);
    QCOMPARE(int(firstAvailablePort(directory)), first);
}

void TestModuleSession::openTakesTheGivenSettingsAndStoresNothing()
{
    // Without a settings file the session takes the settings it is given and keeps them in
    // memory only, as the command line uses it.
    SessionFixture f;
    f.writeSettings("[Порт]\nCOM=1\nСкорость=19200\nПаритет=0\nСтоп бит=1\nПротокол=0\n"
                    "Адрес ЗТЛ=1\n");
    // The bytes are taken before the session exists, so that the comparison at the end also covers
    // its construction.
    const QByteArray fileBefore = [&] {
        QFile file(f.settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    f.directory.addPort(1);
    f.directory.addPort(2);
    // The session takes ownership of the port, so a reference is kept from before the move. It is
    // valid only as long as the session lives.
    auto fake = std::make_unique<FakeSerialPort>();
    FakeSerialPort &port = *fake;
    ModuleSession s(std::move(fake), f.directory, f.dialogs, f.clock, QString());
    // Both spies must be in place before open, or the signals it emits would be missed. Each is
    // expected once, carrying the settings exactly as given.
    QSignalSpy inUse(&s, &ModuleSession::portSettingsInUse);
    QSignalSpy link(&s, &ModuleSession::linkSettingsChanged);
    const PortSettings given{2, 57600, 1, 2, ProtocolKind::ModbusRtu, 17};
    s.open(given);
    QVERIFY(f.dialogs.messages.empty());
    QVERIFY(port.isOpen());
    QCOMPARE(port.devicePath(), QString("/dev/fake2"));
    QCOMPARE(port.baud(), 57600);
    QCOMPARE(s.portSettings(), given);
    QCOMPARE(inUse.size(), 1);
    QCOMPARE(inUse[0].at(0).value<PortSettings>(), given);
    QCOMPARE(link.size(), 1);
    QCOMPARE(link[0].at(0).value<PortSettings>(), given);

    // New settings are taken at once, and no file is written: not the user's, nor any other.
    PortSettings next = given;
    next.Baud = 9600;
    next.ModuleAddress = 3;
    s.applyPortSettings(next);
    QCOMPARE(port.baud(), 9600);
    QCOMPARE(s.portSettings(), next);
    QVERIFY(f.dialogs.messages.empty());
    QFile file(f.settingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), fileBefore);
    // Comparing the old file alone would miss a file written under another name, so the whole
    // directory is listed as well.
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
             QStringList{"comport.ini"});
}

void TestModuleSession::connectQueuesIdentification_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<std::vector<RequestKind>>("kinds");
    QTest::newRow("ZTL-USB") << 0 << std::vector<K>{K::Idle, K::ReadIdentity};
    // Over Modbus the configuration, diagnostics and clock reads are queued behind the identity
    // from the start; over ZTL-USB only the identity is. In both cases Idle comes first as the
    // lead-in.
    QTest::newRow("Modbus-RTU") << 1
                                << std::vector<K>{K::Idle, K::ReadIdentity, K::ReadConfig,
                                                  K::ReadDiagnostics, K::ReadClock};
}

void TestModuleSession::connectQueuesIdentification()
{
    QFETCH(int, protocol);
    QFETCH(std::vector<RequestKind>, kinds);
    SessionFixture f;
    // The protocol reaches the session through the settings file, so the stored value is parsed on
    // the way and not set directly.
    f.writeSettings(portSection(1, 19200, 0, 1, protocol, 1));
    f.directory.addPort(1);
    auto &s = f.make();
    s.start();
    s.startPolling();
    QVERIFY(s.polling());
    QCOMPARE(f.queuedKinds(), kinds);
    // A filled queue does nothing by itself. The armed timer is what lets the cycle take the first
    // request from it.
    QVERIFY(f.port->timerDeadline(s.cycle().timerTrigger()).has_value());
}

void TestModuleSession::connectClearsMonitorBeforeSending()
{
    SessionFixture f;
    f.directory.addPort(1);
    auto &s = f.make();
    s.start();
    // A line is planted after start, so that the empty monitor below can only be the work of
    // startPolling.
    s.monitor().appendMonitorLine("old", monitor_colors::white, monitor_colors::green);
    s.startPolling();
    // Checked before any time passes: clearing belongs to the connect itself. Done later, it could
    // wipe the line of the first request.
    QCOMPARE(s.monitor().lineCount(), 0);
    f.port->advance(200); // lead-in, then the identity request leaves the port
    QVERIFY(s.monitor().lineCount() >= 1);
    QVERIFY(s.monitor().line(0).text.startsWith("< "));
    // After the start byte 3A, bytes 2 and 3 hold address 0, byte 4 operation 0 and bytes 5 and 6
    // the length 0x0020, or 32 bytes. The last byte brings the sum after 3A to zero modulo 256: 02
    // + 20 + DE = 0x100.
    QVERIFY(s.monitor().line(0).text.contains("3A 02 00 00 00 00 20 DE"));
}

void TestModuleSession::connectLeavesNothingOfTheLastConnection()
{
    // Polling ends without a switching off: the clock is synchronised while the port has
    // gone, which closes it and releases the button with the identity request still queued.
    SessionFixture f;
    f.directory.addPort(1);
    auto &s = f.make();
    s.start();
    s.startPolling();
    f.port->advance(200); // the identity request is out, and no answer comes
    f.directory.removePort(1);
    s.syncClock();
    QVERIFY(!s.polling());
    QVERIFY(!f.port->isOpen());
    // Makes sure the precondition holds: a request of the old connection really is left over. With
    // an empty queue the rest of the test would prove nothing.
    QVERIFY(!s.cycle().requestQueue().isEmpty());

    f.directory.addPort(1);
    s.startPolling();
    // The exact contents matter. Appending to the old queue would leave a second identity request,
    // or an old one ahead of the Idle lead-in.
    QCOMPARE(f.queuedKinds(), (std::vector<K>{K::Idle, K::ReadIdentity}));
    // The first connection has sent the same identity frame, so the record is emptied to count
    // only what the new one sends.
    f.port->clearSentFrames();
    f.port->advance(2000);
    // The new connection asks for the identity once, then polls.
    const QByteArray identity = QByteArray::fromHex("3A020000000020DE");
    const auto frames = f.port->sentFrames();
    QVERIFY(frames.size() >= 2);
    QCOMPARE(frames.first().bytes, identity);
    // At least two frames went out, and just one of them may be the identity. A leftover request
    // would raise this count to two.
    QCOMPARE(std::count_if(frames.begin(), frames.end(),
                           [&](const auto &frame) { return frame.bytes == identity; }),
             1);
}

void TestModuleSession::disconnectAfterViewsTakesThemDown()
{
    SessionFixture f;
    f.directory.addPort(1);
    auto &s = f.make();
    s.start();
    s.startPolling();
    // The reply goes straight to the dispatcher together with the request it answers, so the views
    // get built without running the exchange on the port.
    s.dispatch().dispatchResponse(bytesOf(ztlReply(0, 0x0200, QByteArray::fromHex("000001010000"))),
                                  DeviceRequest{RequestKind::ReadDiagnostics});
    QCOMPARE(s.records().viewsBuilt, std::uint8_t(255));
    QSignalSpy reset(&s.device(), &DeviceData::moduleForgotten);
    // Emptied so that the state read below has to come from stopPolling.
    f.pollingStates.clear();
    s.stopPolling();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(s.records().viewsBuilt, std::uint8_t(0));
    // The records go while the count of 36 stays, so code that runs after a disconnect must not
    // take tsCount for the size of tsRecords.
    QVERIFY(s.records().counts.tsRecords.empty());
    QCOMPARE(s.records().counts.tsCount, 36u); // the counts keep their values
    QCOMPARE(f.pollingStates.back(), PollingState::ModuleReleased); // "Подключить"
    QVERIFY(!f.port->isOpen());
    QVERIFY(s.cycle().requestQueue().isEmpty());

    // Switching off before any diagnostics: nothing to take down.
    s.startPolling();
    s.stopPolling();
    // The count is still 1, because moduleForgotten is tied to views that were built. The end
    // state differs for the same reason: Off here, ModuleReleased above.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(f.pollingStates.back(), PollingState::Off); // "Включить опрос"
}

void TestModuleSession::disconnectWhileReceivingDropsTheReply()
{
    SessionFixture f;
    f.directory.addPort(1);
    auto &s = f.make();
    s.start();
    s.startPolling();
    f.port->setResponder([&](const QByteArray &frame) {
        // The colon is the byte 3A that opens a ZTL-USB frame. Only the first ten bytes of the
        // reply are delivered, so the session is left waiting for the rest.
        if (frame.startsWith(":"))
            f.port->deliverAfter(10, ztlReply(0, 0, identityBytes("ApplZTL")).left(10));
    });
    f.port->advance(150); // the identity is sent and half of its reply arrives
    // Counted in the middle of the reception. After the stop, neither the partial reply nor an
    // expired wait may add a line, however long the port runs on.
    const int lines = s.monitor().lineCount();
    s.stopPolling();
    f.port->advance(2000);
    QCOMPARE(s.monitor().lineCount(), lines);
    QVERIFY(s.cycle().requestQueue().isEmpty());
}

void TestModuleSession::dialogValuesApplyAndPersist()
{
    SessionFixture f;
    f.directory.addPort(1);
    f.directory.addPort(3);
    auto &s = f.make();
    s.start();
    // The dialog delivers texts and list indexes, and the conversion may refuse them, hence the
    // optional. Here "COM3" becomes 3, parity index 2 shows as "Чет" and protocol index 1 is
    // Modbus-RTU.
    const std::optional<PortSettings> chosen =
        portSettingsFrom(PortDialogValues{"COM3", "115200", 2, "2", 1, 17});
    QVERIFY(chosen);
    s.applyPortSettings(*chosen);
    QCOMPARE(f.settingsPane, QString("COM3: 115200, 8 ,Чет, 2"));
    QCOMPARE(f.statePane, QString("Открыт, Modbus_RTU, № 17"));
    QCOMPARE(f.port->baud(), 115200); // an open port takes the settings at once
    // The stored values are checked as well as the panes, because the next start depends on the
    // file and not on what the session holds in memory.
    const auto stored = f.storedSettings();
    QCOMPARE(stored->ComNumber, std::uint16_t(3));
    QCOMPARE(stored->Protocol, ProtocolKind::ModbusRtu);
    QCOMPARE(stored->ModuleAddress, std::uint8_t(17));
}

void TestModuleSession::eachTuSwitchIsConfirmedForItsOwnOutput_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("ZTL-USB") << int(ProtocolKind::ZtlUsb);
    QTest::newRow("Modbus-RTU") << int(ProtocolKind::ModbusRtu);
}

void TestModuleSession::eachTuSwitchIsConfirmedForItsOwnOutput()
{
    // Two outputs switched before the module has answered the first: each answer confirms
    // the output its own request switched, not the one asked for last.
    QFETCH(int, protocol);
    SessionFixture f;
    f.directory.addPort(1);
    auto &s = f.make();
    // Default settings with only the protocol replaced. They go in through open, so no stored file
    // decides the protocol and no polling requests are started by the test.
    PortSettings settings;
    settings.Protocol = ProtocolKind(protocol);
    s.open(settings);
    QVERIFY(s.portOpen());
    // DontAsk leaves out the question to the user, so both requests are queued at once, before
    // either has been answered.
    QVERIFY(s.switchTu(3, TuAction::SwitchOn, Confirmation::DontAsk));
    QVERIFY(s.switchTu(7, TuAction::SwitchOff, Confirmation::DontAsk));

    QSignalSpy confirmed(&s.device(), &DeviceData::tuSwitchConfirmed);
    std::vector<DeviceRequest> switchings;
    const RequestQueue &queue = s.cycle().requestQueue();
    // Other kinds of request may share the queue, so only the switching ones are collected. Their
    // queue order is the order of the two calls, which the checks at the end rely on.
    for (std::size_t i = 0; i < queue.count(); ++i)
        if (queue.at(i).kind == RequestKind::SetTu)
            switchings.push_back(queue.at(i));
    QCOMPARE(switchings.size(), std::size_t(2));
    for (const DeviceRequest &r : switchings) {
        QByteArray reply;
        if (settings.Protocol == ProtocolKind::ZtlUsb) {
            // The reply bytes are the same for both outputs, so they cannot tell which one was
            // switched. The output has to come from the request handed over with the reply.
            reply = ztlReply(2, 0, QByteArray::fromHex("000000"));
        } else {
            FrameBuffer frame{};
            // For Modbus the encoded request itself serves as the reply, so each of the two
            // answers carries the data of its own request.
            const std::size_t n = s.cycle().linkProtocol().encode(r, 1, frame);
            reply = QByteArray(reinterpret_cast<const char *>(frame.data()), qsizetype(n));
        }
        QVERIFY(s.dispatch().dispatchResponse(bytesOf(reply), r).accepted());
    }
    QCOMPARE(confirmed.size(), 2);
    // Argument 0 is the output and argument 2 its new state. A session that remembered only the
    // last switch would report output 7 twice.
    QCOMPARE(confirmed[0].at(0).toInt(), 3);
    QCOMPARE(confirmed[0].at(2).toBool(), true);
    QCOMPARE(confirmed[1].at(0).toInt(), 7);
    QCOMPARE(confirmed[1].at(2).toBool(), false);
}

void TestModuleSession::syncClockQueuesBehindPolling()
{
    SessionFixture f;
    f.directory.addPort(1);
    f.clock.setNow(QDateTime(QDate(2025, 3, 1), QTime(9, 5, 7, 500))); // a Saturday
    auto &s = f.make();
    s.start();
    s.startPolling();
    const DeviceTime sent = s.syncClock();
    using V = std::vector<K>;
    // The clock write goes behind the pending identity request and does not replace it, so the
    // connection being set up is not disturbed.
    QCOMPARE(f.queuedKinds(), (V{K::Idle, K::ReadIdentity, K::WriteClock}));
    const auto &clock = s.cycle().requestQueue().at(2).payload;
    // Day 1, month 3, year 0x19 = 25 for 2025, weekday 7 for Saturday, then 09:05:07. Values are
    // plain binary, not BCD. The 500 ms of the fake clock are not sent; the last two bytes stay
    // zero.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(clock.data()), 9).toHex(' '),
             QByteArray("01 03 19 07 09 05 07 00 00"));
    QCOMPARE(sent.toBytes(), (DeviceTime::Bytes{1, 3, 0x19, 7, 9, 5, 7, 0, 0}));

    // With the port gone: the warning, and nothing queued.
    s.stopPolling();
    // Polling is stopped first, which empties the queue. Whatever is found there afterwards could
    // only have been added by syncClock.
    f.directory.removePort(1);
    s.syncClock();
    QVERIFY(s.cycle().requestQueue().isEmpty());
    QCOMPARE(f.dialogs.messages.back().text,
             QString("COM порт недоступен.\nВыберите доступный COM порт."));
}

void TestModuleSession::pollingRunsAgainstAnsweringModule()
{
    // A tiny scripted module: answers every ZTL-USB read with the right amount of data.
    SessionFixture f;
    f.directory.addPort(1);
    auto &s = f.make();
    s.start();
    f.port->setResponder([&](const QByteArray &frame) {
        // The request holds the address in bytes 2 and 3, the operation in byte 4 and the length
        // in bytes 5 and 6, high byte first. Only operation 0 is a read, so other requests get a
        // reply without data.
        const auto op = std::uint8_t(frame[4]);
        const auto address = std::uint16_t((std::uint8_t(frame[2]) << 8) | std::uint8_t(frame[3]));
        QByteArray data;
        if (op == 0) {
            const int n = (std::uint8_t(frame[5]) << 8) | std::uint8_t(frame[6]);
            if (address == 0)
                data = identityBytes("ApplZTL");
            else if (address == 0x0200)
                data = QByteArray::fromHex("02040102FF0F");
            else if (address == 0x0100)
                data = QByteArray::fromHex("05031904070809E803");
            else
                data = QByteArray(n, '\0');
        }
        // The delay covers the time the request itself spends on the wire plus 5 ms, so the answer
        // does not overtake the question.
        f.port->deliverAfter(f.port->wireTimeMs(frame.size()) + 5, ztlReply(op, address, data));
    });
    QSignalSpy built(&s.device(), &DeviceData::moduleIdentified);
    QSignalSpy clock(&s.device(), &DeviceData::clockRead);
    QSignalSpy ts(&s.device(), &DeviceData::tsStatesChanged);
    QSignalSpy light(&s.cycle(), &ExchangeCycle::connectionLightChanged);
    s.startPolling();
    f.port->advance(10000);
    // The identity belongs to the connecting, not to the polling round, so ten seconds of polling
    // still give one signal, while the clock is read again and again.
    QCOMPARE(built.count(), 1);
    QVERIFY(clock.count() >= 5);
    // 18 TS channels polled again and again; their stamps never move, so the table is
    // repainted once, for the first complete read.
    QCOMPARE(ts.count(), 1);
    QVERIFY(f.port->sentFrames().size() > 30);
    QVERIFY(!light.isEmpty());
    QCOMPARE(light.last().at(0).toBool(), true);
    QCOMPARE(light.last().at(1).toString(), QString("Соединение установлено"));
    QVERIFY(s.monitor().lineCount() > 20);
    // One missed or rejected reply would leave this text in the monitor, so the loop covers the
    // whole run and not just the final state of the light.
    for (int i = 0; i < s.monitor().lineCount(); ++i)
        QVERIFY(!s.monitor().line(i).text.contains("Нет ответа."));
}

void TestModuleSession::readConfigWhilePollingLeavesRequestInFlight_data()
{
    QTest::addColumn<int>("thinkMs");
    QTest::newRow("USB, at once") << 0;
    QTest::newRow("RS-485, 150 ms to answer") << 150;
}

void TestModuleSession::readConfigWhilePollingLeavesRequestInFlight()
{
    // A module that answers every read in full, thinkMs after the request has left the port.
    QFETCH(int, thinkMs);
    SessionFixture f;
    f.directory.addPort(1);
    auto &s = f.make();
    s.start();
    // The operation byte is not looked at: every frame is answered as a read. This holds only
    // while the scenario sends nothing but reads.
    f.port->setResponder([&](const QByteArray &frame) {
        const auto address = std::uint16_t((std::uint8_t(frame[2]) << 8) | std::uint8_t(frame[3]));
        const int n = (std::uint8_t(frame[5]) << 8) | std::uint8_t(frame[6]);
        QByteArray data(n, '\0');
        if (address == 0)
            data = identityBytes("ApplZTL");
        else if (address == 0x0200)
            data = QByteArray::fromHex("0204010000FF");
        f.port->deliverAfter(f.port->wireTimeMs(frame.size()) + thinkMs,
                             ztlReply(0, address, data));
    });
    s.startPolling();
    f.port->advance(5000);
    // The first round must be complete before the click, otherwise reading the configuration would
    // mix with the building of the views.
    QCOMPARE(s.records().viewsBuilt, std::uint8_t(255));

    // The click comes once a polling request has left the port, before its reply is in.
    auto lastLine = [&s] { return s.monitor().line(s.monitor().lineCount() - 1).text; };
    // Sent lines start with "<" and received ones with ">". Stepping event by event stops right
    // after a request has gone out, the moment at which the click could disturb the exchange.
    while (!lastLine().startsWith("<"))
        QVERIFY(f.port->advanceToNextEvent());
    QSignalSpy config(&s.device(), &DeviceData::configurationArrived);
    const int linesBefore = s.monitor().lineCount();
    s.readConfiguration();
    f.port->advance(5000);
    // The configuration arrives once, although polling and the requested read share one queue.
    QCOMPARE(config.count(), 1);
    QVERIFY(s.monitor().lineCount() > linesBefore + 10);
    for (int i = 0; i < s.monitor().lineCount(); ++i) {
        const QString line = s.monitor().line(i).text;
        // Each received line must be an accepted one. If the click dropped the request in flight,
        // its late reply would be matched with the wrong request and fail this check.
        QVERIFY2(!line.startsWith(">") || line.contains("Данные приняты."), qPrintable(line));
    }
}

void TestModuleSession::dialogLeavesRequestInFlight_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<QString>("stopBits");
    // True if applying the settings is expected to start a new, short wait. Only a change of port
    // does that; speed, parity and stop bits leave the running wait alone.
    QTest::addColumn<bool>("rearmed");
    QTest::newRow("unchanged") << "COM1"
                               << "19200" << 0 << "1" << false;
    QTest::newRow("new speed") << "COM1"
                               << "115200" << 0 << "1" << false;
    QTest::newRow("new parity") << "COM1"
                                << "19200" << 2 << "1" << false;
    QTest::newRow("new stop bits") << "COM1"
                                   << "19200" << 0 << "2" << false;
    QTest::newRow("new port") << "COM3"
                              << "19200" << 0 << "1" << true;
}

void TestModuleSession::dialogLeavesRequestInFlight()
{
    QFETCH(QString, port);
    QFETCH(QString, baud);
    QFETCH(int, parity);
    QFETCH(QString, stopBits);
    QFETCH(bool, rearmed);

    SessionFixture f;
    f.directory.addPort(1);
    f.directory.addPort(3);
    auto &s = f.make();
    s.start();
    // The rows are written as differences from COM1 at 19200, so "unchanged" means what it says
    // only if the session starts there.
    QCOMPARE(s.portSettings().ComNumber, std::uint16_t(1));
    QCOMPARE(s.portSettings().Baud, 19200);
    s.startPolling();
    f.port->advanceToNextEvent(); // Idle: the identification goes out
    f.port->advanceToNextEvent(); // output sent: the reply wait runs
    const auto waitEnds = f.port->timerDeadline(s.cycle().timerTrigger());
    QVERIFY(waitEnds.has_value());
    // The wait has to be at least 495 ms. After the 100 ms below, 395 ms or more remain, so a
    // deadline within 110 ms cannot be mistaken for the old one.
    QVERIFY(*waitEnds - f.port->now() >= 9 * 55);
    f.port->advance(100);

    const std::optional<PortSettings> chosen =
        portSettingsFrom(PortDialogValues{port, baud, parity, stopBits, 0, 1});
    QVERIFY(chosen);
    s.applyPortSettings(*chosen);
    const auto deadline = f.port->timerDeadline(s.cycle().timerTrigger());
    QVERIFY(deadline.has_value());
    // A new port gets a fresh deadline close to now. Otherwise the absolute deadline has to be the
    // same, since restarting the wait would move it by the 100 ms already passed.
    if (rearmed)
        QVERIFY(*deadline - f.port->now() <= 110);
    else
        QCOMPARE(*deadline, *waitEnds);
    // In either case the identity request keeps its place at the head and is neither dropped nor
    // overtaken.
    QCOMPARE(s.cycle().requestQueue().head().kind, RequestKind::ReadIdentity);
}

void TestModuleSession::portLoss_data()
{
    QTest::addColumn<int>("backAfterMs"); // -1: never
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("restart"); // 0: none asked, 1: the restart in flight, 2: answered

    // Without an expected restart, a port that does not return within the wait is an error. In the
    // rows where it returns, the loss is reported as a module restart, with a warning.
    QTest::newRow("stays away") << -1 << "COM 3 не доступен"
                                << "" << int(DialogIcon::Error) << 0;
    QTest::newRow("back after 300 ms") << 300 << "Перезагрузка модуля ЗТЛ."
                                       << "Предупреждение" << int(DialogIcon::Warning) << 0;
    QTest::newRow("back on the last try") << 1000 << "Перезагрузка модуля ЗТЛ."
                                          << "Предупреждение" << int(DialogIcon::Warning) << 0;
    // The restart that follows a configuration write is expected, not a failure.
    QTest::newRow("asked restart in flight, stays away")
        << -1 << "Перезагрузка модуля ЗТЛ."
        << "Предупреждение" << int(DialogIcon::Warning) << 1;
    QTest::newRow("asked restart answered, stays away")
        << -1 << "Перезагрузка модуля ЗТЛ."
        << "Предупреждение" << int(DialogIcon::Warning) << 2;
}

void TestModuleSession::portLoss()
{
    QFETCH(int, backAfterMs);
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(int, icon);
    QFETCH(int, restart);

    SessionFixture f;
    f.directory.addPort(3);
    auto &s = f.make();
    s.start();
    s.startPolling();
    // A diagnostics reply builds the views. Without them the loss would have nothing to take down
    // and moduleForgotten would not be emitted.
    s.dispatch().dispatchResponse(bytesOf(ztlReply(0, 0x0200, QByteArray::fromHex("000001010000"))),
                                  DeviceRequest{RequestKind::ReadDiagnostics});
    if (restart != 0) {
        // The polling requests are cleared so that the restart is the first to go out after the
        // lead-in.
        s.cycle().clearQueue();
        s.cycle().queueLeadIn();
        s.cycle().buildRequest(RequestKind::RestartDevice);
        f.port->advanceToNextEvent(); // Idle: the restart goes out
        if (restart == 2) {
            f.port->setResponder([&](const QByteArray &) {
                f.port->deliverAfter(5, ztlReply(2, 0, QByteArray(1, '\0')));
            });
            // Runs until the answer has been taken in. In the other restart case this is skipped,
            // and the port is lost with the request still open.
            while (s.cycle().lastAnsweredKind() != RequestKind::RestartDevice)
                QVERIFY(f.port->advanceToNextEvent());
            f.port->setResponder({});
        }
    }
    QSignalSpy reset(&s.device(), &DeviceData::moduleForgotten);

    // The device goes away; it may come back while the check waits.
    f.directory.ports[3].exists = false;
    int waited = 0;
    // The check waits through the clock, so this hook both adds up the waiting time and brings the
    // port back once enough of it has passed.
    f.clock.onSleep = [&](int ms) {
        waited += ms;
        if (backAfterMs >= 0 && waited >= backAfterMs)
            f.directory.ports[3].exists = true;
    };
    f.port->simulateLoss();
    f.port->simulateLoss();            // a second report before the check runs changes nothing
    QCoreApplication::processEvents(); // the hook hands over through the event loop
    // Two reports lead to one pending check, and no message appears before it runs. The loss is
    // only noted at first; the waiting happens later, outside the port's own report.
    QCOMPARE(f.clock.pendingCount(), std::size_t(1));
    QVERIFY(f.dialogs.messages.empty());
    // Emptied so that the loop below judges only the lookups made by the check itself.
    f.directory.checks.clear();
    QCOMPARE(f.clock.runPending(), 1);

    QCOMPARE(f.dialogs.messages.size(), std::size_t(1));
    QCOMPARE(f.dialogs.messages[0].text, text);
    QCOMPARE(f.dialogs.messages[0].title, title);
    QCOMPARE(int(f.dialogs.messages[0].icon), icon);
    QCOMPARE(f.dialogs.messages[0].onTop, icon == int(DialogIcon::Warning));
    QVERIFY(s.cycle().requestQueue().isEmpty());
    QCOMPARE(reset.count(), 1);
    QVERIFY(!s.polling());
    // The wait ends as soon as the port is back, after 300 ms in that row. A port that stays away
    // costs the full 1000 ms, the same as one that returns on the last try.
    QCOMPARE(waited, backAfterMs < 0 ? 1000 : backAfterMs + (backAfterMs % 100 ? 100 : 0));
    // An empty list would let the loop pass without having checked anything.
    QVERIFY(!f.directory.checks.empty());
    for (const auto &check : f.directory.checks)
        QVERIFY(!check.acceptPortsInUse); // only a port that opens now counts as back
    // The strict lookup is temporary; afterwards the directory must accept ports in use again.
    QVERIFY(f.directory.acceptPortsInUse());
}

// An application object without a GUI is enough, since message boxes are only recorded. The moc
// include that follows is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestModuleSession)
#include "tst_module_session.moc"
