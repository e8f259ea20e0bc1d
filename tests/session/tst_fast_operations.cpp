// The bulk operations with fast transfer on and off, through the session against the simulator
// core on a fake port in virtual time (a module on USB answering at once, and one on a serial
// line at 115 200 Bd): a whole firmware update, an archive read and a configuration read and
// write send the same requests at either pace, only sooner when fast; faulty replies turn the
// rest of the operation back to the tick pace, and the update still ends as it would.
#include "firmware/firmware_images.h"
#include "session/module_session.h"
#include "support/fake_clock.h"
#include "support/fake_port_directory.h"
#include "support/fake_user_dialogs.h"
#include "support/sim_serial_port.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace ztl;
using namespace ztl::test;

namespace {

const QString kBackedOff =
    QStringLiteral("Быстрая передача: ответ модуля не пришёл целым кадром, до конца операции "
                   "обмен идёт в обычном темпе.");
const QString kNotAccepted = QStringLiteral("Обновление ПО прервано: ответ модуля не принят.");

enum class Link { Usb, Serial };
enum class Operation { Firmware, Archive, ConfigRead, ConfigWrite };

struct Rig {
    Rig(Link link, bool fast, ProtocolKind protocol = ProtocolKind::ZtlUsb)
        : sim(settingsFor(protocol))
    {
        if (link == Link::Usb)
            sim.setUsbTiming(0);
        directory.addPort(1);
        session = std::make_unique<ModuleSession>(sim.port(), directory, dialogs, clock, QString());
        PortSettings s;
        s.ComNumber = 1;
        s.Baud = 115200;
        s.Protocol = protocol;
        s.FastTransfer = fast;
        session->open(s);
        QObject::connect(&session->monitor(), &MessageMonitor::lineAppended,
                         [this](const MonitorLine &line) {
                             const QString text = line.text.trimmed();
                             backOffLines += text == kBackedOff ? 1 : 0;
                         });
    }
    static SimSettings settingsFor(ProtocolKind protocol)
    {
        SimSettings s;
        s.protocol = protocol;
        s.retroCount = 255;
        s.tsChangeIntervalMs = 0;
        return s;
    }

    bool runUntil(const std::function<bool()> &done, qint64 limitMs = 2'000'000)
    {
        const qint64 end = sim.port().now() + limitMs;
        while (!done()) {
            if (sim.port().now() >= end)
                return false;
            sim.port().advance(5);
        }
        return true;
    }
    bool exchangeIdle() { return session->cycle().requestQueue().isEmpty(); }

    // Runs the operation to its end; returns the virtual ms it took.
    qint64 run(Operation operation, const QByteArray &image = {})
    {
        const qint64 start = sim.port().now();
        switch (operation) {
        case Operation::Firmware: {
            const QString path = dir.filePath("fw.bin");
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size())
                return -1;
            f.close();
            dialogs.queueAnswer(DialogAnswer::Yes);
            session->updateFirmware(path);
            if (!session->firmware().transferRunning())
                return -1;
            if (!runUntil([this] { return !session->firmware().transferRunning(); }))
                return -1;
            break;
        }
        case Operation::Archive:
            session->readArchive();
            if (!runUntil([this] { return exchangeIdle(); }))
                return -1;
            break;
        case Operation::ConfigRead:
            session->readConfiguration();
            if (!runUntil([this] { return exchangeIdle(); }))
                return -1;
            break;
        case Operation::ConfigWrite: {
            DeviceConfig block = session->records().config;
            block.bytes[10] = std::uint8_t(block.bytes[10] ^ 1);
            dialogs.queueAnswer(DialogAnswer::Yes);
            if (!session->writeConfiguration(block))
                return -1;
            if (!runUntil([this] { return exchangeIdle(); }))
                return -1;
            break;
        }
        }
        return sim.port().now() - start;
    }

    QList<QByteArray> requests(std::size_t from = 0) const
    {
        QList<QByteArray> out;
        for (std::size_t i = from; i < sim.exchanges().size(); ++i)
            out.append(sim.exchanges()[i].request);
        return out;
    }
    QStringList messageTexts() const
    {
        QStringList texts;
        for (const auto &m : dialogs.messages)
            texts << m.text;
        return texts;
    }

    QTemporaryDir dir;
    SimSerialPort sim;
    FakePortDirectory directory;
    FakeUserDialogs dialogs;
    FakeClock clock;
    std::unique_ptr<ModuleSession> session;
    int backOffLines = 0;
};

QByteArray fourBlockImage()
{
    ImageRecipe recipe;
    recipe.dataBlocks = {0, 1, 2, 63};
    return makeImage(recipe);
}

} // namespace

Q_DECLARE_METATYPE(Link)
Q_DECLARE_METATYPE(Operation)

class TestFastOperations : public QObject {
    Q_OBJECT
private slots:
    void sameRequestsSooner_data();
    void sameRequestsSooner();
    void faultsFallBack_data();
    void faultsFallBack();
    void modbusConfiguration_data();
    void modbusConfiguration();
};

void TestFastOperations::sameRequestsSooner_data()
{
    QTest::addColumn<Link>("link");
    QTest::addColumn<Operation>("operation");
    for (Link link : {Link::Usb, Link::Serial}) {
        const char *l = link == Link::Usb ? "USB" : "115200 Bd";
        QTest::addRow("%s firmware", l) << link << Operation::Firmware;
        QTest::addRow("%s archive", l) << link << Operation::Archive;
        QTest::addRow("%s configuration read", l) << link << Operation::ConfigRead;
        QTest::addRow("%s configuration write", l) << link << Operation::ConfigWrite;
    }
}

void TestFastOperations::sameRequestsSooner()
{
    QFETCH(Link, link);
    QFETCH(Operation, operation);
    const QByteArray image = fourBlockImage();
    Rig slow(link, false);
    Rig fast(link, true);
    // The configuration is read first, so that a write has a block to change.
    if (operation == Operation::ConfigWrite) {
        QVERIFY(slow.run(Operation::ConfigRead) >= 0);
        QVERIFY(fast.run(Operation::ConfigRead) >= 0);
    }
    const std::size_t slowFrom = slow.sim.exchanges().size();
    const std::size_t fastFrom = fast.sim.exchanges().size();
    const qint64 slowMs = slow.run(operation, image);
    const qint64 fastMs = fast.run(operation, image);
    QVERIFY(slowMs >= 0);
    QVERIFY(fastMs >= 0);

    const QList<QByteArray> requests = fast.requests(fastFrom);
    QVERIFY(!requests.isEmpty());
    QCOMPARE(requests, slow.requests(slowFrom));
    QCOMPARE(fast.backOffLines, 0);
    QCOMPARE(fast.messageTexts(), slow.messageTexts());
    // At least a tick saved on every exchange but the last.
    QVERIFY2(fastMs + (requests.size() - 1) * 50 <= slowMs,
             qPrintable(QStringLiteral("%1 requests: %2 ms fast, %3 ms at the tick pace")
                            .arg(requests.size())
                            .arg(fastMs)
                            .arg(slowMs)));
    switch (operation) {
    case Operation::Firmware:
        QVERIFY(fast.session->firmware().restartAfterUpdate());
        QVERIFY(slow.session->firmware().restartAfterUpdate());
        break;
    case Operation::Archive:
        QCOMPARE(fast.session->retro().retroBuffer(), slow.session->retro().retroBuffer());
        break;
    case Operation::ConfigRead:
    case Operation::ConfigWrite:
        QCOMPARE(fast.session->records().config.bytes, slow.session->records().config.bytes);
        QCOMPARE(fast.sim.module().config(), slow.sim.module().config());
        break;
    }
}

void TestFastOperations::faultsFallBack_data()
{
    QTest::addColumn<Link>("link");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message"); // empty: the update ends verified
    for (Link link : {Link::Usb, Link::Serial}) {
        const char *l = link == Link::Usb ? "USB" : "115200 Bd";
        QTest::addRow("%s split chunk reply", l)
            << link << "split,kinds=WriteFirmwareBlock,every=40,times=1,ms=200" << QString();
        QTest::addRow("%s corrupt chunk reply", l)
            << link << "corrupt,kinds=WriteFirmwareBlock,every=40,times=1" << QString();
        QTest::addRow("%s unanswered chunk", l)
            << link << "drop,kinds=WriteFirmwareBlock,every=40,times=1" << QString();
        QTest::addRow("%s short chunk reply", l)
            << link << "short,kinds=WriteFirmwareBlock,every=40,times=1,bytes=4" << QString();
        QTest::addRow("%s corrupt commit", l)
            << link << "corrupt,kinds=CommitFirmwareBlock,every=2,times=1" << kNotAccepted;
    }
}

void TestFastOperations::faultsFallBack()
{
    QFETCH(Link, link);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    const QByteArray image = fourBlockImage();
    QString error;
    const std::optional<SimFaultRule> rule = SimFaultRule::parse(fault, &error);
    QVERIFY2(rule, qPrintable(error));
    Rig slow(link, false);
    Rig fast(link, true);
    slow.sim.module().faults().addRule(*rule);
    fast.sim.module().faults().addRule(*rule);
    const qint64 slowMs = slow.run(Operation::Firmware, image);
    const qint64 fastMs = fast.run(Operation::Firmware, image);
    QVERIFY(slowMs >= 0);
    QVERIFY(fastMs >= 0);

    // The same requests and the same end; said once that the pace went back.
    QCOMPARE(fast.requests(), slow.requests());
    QCOMPARE(fast.messageTexts(), slow.messageTexts());
    QCOMPARE(fast.backOffLines, 1);
    QCOMPARE(slow.backOffLines, 0);
    if (message.isEmpty()) {
        QVERIFY(fast.session->firmware().restartAfterUpdate());
    } else {
        QVERIFY(!fast.session->firmware().restartAfterUpdate());
        QVERIFY(fast.messageTexts().contains(message));
    }
    QVERIFY(fastMs < slowMs);
}

void TestFastOperations::modbusConfiguration_data()
{
    QTest::addColumn<Link>("link");
    QTest::newRow("USB") << Link::Usb;
    QTest::newRow("115200 Bd") << Link::Serial;
}

void TestFastOperations::modbusConfiguration()
{
    QFETCH(Link, link);
    Rig slow(link, false, ProtocolKind::ModbusRtu);
    Rig fast(link, true, ProtocolKind::ModbusRtu);
    for (Operation op : {Operation::ConfigRead, Operation::ConfigWrite}) {
        const std::size_t slowFrom = slow.sim.exchanges().size();
        const std::size_t fastFrom = fast.sim.exchanges().size();
        const qint64 slowMs = slow.run(op);
        const qint64 fastMs = fast.run(op);
        QVERIFY(slowMs >= 0 && fastMs >= 0);
        QCOMPARE(fast.requests(fastFrom), slow.requests(slowFrom));
        QVERIFY(fastMs < slowMs);
    }
    QCOMPARE(fast.backOffLines, 0);
    QCOMPARE(fast.session->records().config.bytes, slow.session->records().config.bytes);
}

QTEST_GUILESS_MAIN(TestFastOperations)
#include "tst_fast_operations.moc"
