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

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>

using namespace ztl;
using namespace ztl::test;

namespace {

// Compared as a whole with each trimmed monitor line, so a change of the wording in the program
// makes the count of fall-backs stay at 0.
const QString kBackedOff =
    QStringLiteral("Быстрая передача: ответ модуля не пришёл целым кадром, до конца операции "
                   "обмен идёт в обычном темпе.");
const QString kNotAccepted = QStringLiteral("Обновление ПО прервано: ответ модуля не принят.");

enum class Link { Usb, Serial };
enum class Operation { Firmware, Archive, ConfigRead, ConfigWrite };

// One session with its own simulated module and its own virtual time. The tests build a slow and a
// fast rig, run the same operation on each in turn and compare requests, messages and duration;
// neither rig affects the other.
struct Rig {
    Rig(Link link, bool fast, ProtocolKind protocol = ProtocolKind::ZtlUsb)
        : sim(settingsFor(protocol))
    {
        // A serial rig keeps the simulator's own timing, so this call is the one difference
        // between the two kinds of link.
        if (link == Link::Usb)
            sim.setUsbTiming(0);
        // Port 1 has to be listed before open() is called with ComNumber 1.
        directory.addPort(1);
        session = std::make_unique<ModuleSession>(sim.port(), directory, dialogs, clock, QString());
        PortSettings s;
        s.ComNumber = 1;
        s.Baud = 115200;
        s.Protocol = protocol;
        s.FastTransfer = fast;
        session->open(s);
        // Connected after open(), so lines written while the port was opening are not counted.
        QObject::connect(&session->monitor(), &MessageMonitor::lineAppended,
                         [this](const MonitorLine &line) {
                             const QString text = line.text.trimmed();
                             backOffLines += text == kBackedOff ? 1 : 0;
                         });
    }
    // Static, because the constructor calls it to initialise sim, before the other members that
    // follow it exist.
    static SimSettings settingsFor(ProtocolKind protocol)
    {
        SimSettings s;
        s.protocol = protocol;
        s.retroCount = 255;
        s.tsChangeIntervalMs = 0;
        return s;
    }

    // Advances virtual time in steps of 5 ms until done() holds, and returns false once limitMs
    // has passed. The condition is tested before the limit, so one that already holds returns true
    // with no time spent, and one met by the very last step still counts.
    bool runUntil(const std::function<bool()> &done, qint64 limitMs = 2'000'000)
    {
        const qint64 end = sim.port().now() + limitMs;
        while (!done()) {
            if (sim.port().now() >= end)
                return false;
            // Moves the port's time alone. The rig's clock stands still here, so a test that
            // depends on it has to advance both, as timeLeftFollowsFallBack() does.
            sim.port().advance(5);
        }
        return true;
    }
    // The sign that an archive or configuration operation has ended. It also holds before anything
    // is queued, so it has to be asked after the operation was started.
    bool exchangeIdle() { return session->cycle().requestQueue().isEmpty(); }

    // Runs the operation to its end; returns the virtual ms it took.
    qint64 run(Operation operation, const QByteArray &image = {})
    {
        // Durations are differences of the port's time and so never negative, which leaves -1 free
        // to mean that the operation did not start or did not end in time.
        const qint64 start = sim.port().now();
        switch (operation) {
        case Operation::Firmware: {
            const QString path = dir.filePath("fw.bin");
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size())
                return -1;
            f.close();
            // The answer must be waiting before the update is started, since the question comes up
            // within the call.
            dialogs.queueAnswer(DialogAnswer::Yes);
            session->updateFirmware(path);
            // Without this check an update that was refused would look finished at once and return
            // a duration of 0.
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
            // Starts from the configuration the session holds, so a ConfigRead must have been run
            // on this rig before.
            DeviceConfig block = session->records().config;
            // Flips the lowest bit of one byte, 0x04 to 0x05 for example, so that the block to
            // write differs from the one read. Both rigs make the same change, which keeps their
            // requests comparable.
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

    // The requests from the given exchange onwards, in the order sent. The simulator's list grows
    // over the whole life of the rig, so a test notes its size before an operation and passes that
    // here.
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

    // The session is declared after the port, directory, dialogs and clock it was given, and so is
    // destroyed before them. Keep that order when adding members.
    QTemporaryDir dir;
    SimSerialPort sim;
    FakePortDirectory directory;
    FakeUserDialogs dialogs;
    FakeClock clock;
    std::unique_ptr<ModuleSession> session;
    // Counts over all operations run on the rig; nothing sets it back to 0.
    int backOffLines = 0;
};

// Blocks 0, 1, 2 and 63 hold data, with a wide gap before the last, so the image is short to send
// and yet reaches the end of the 64 blocks.
QByteArray fourBlockImage()
{
    ImageRecipe recipe;
    recipe.dataBlocks = {0, 1, 2, 63};
    return makeImage(recipe);
}

} // namespace

// Lets the enums be stored in a QVariant, as test columns need. The macro has to stand outside any
// namespace and after the enums.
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
    void timeLeftFollowsFallBack();
};

void TestFastOperations::sameRequestsSooner_data()
{
    QTest::addColumn<Link>("link");
    QTest::addColumn<Operation>("operation");
    // Two links and four operations give eight rows, named like "USB firmware".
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
        // The reading is preparation, not part of the measurement: the marks taken next leave its
        // exchanges out.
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
    // Two empty lists would compare as equal. The bound on the time needs it too: with no requests
    // it would allow the fast run to be up to 50 ms slower. With 10 requests it asks for at least
    // 450 ms saved.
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
    // Equal requests do not prove an equal result, so the outcome of each operation is compared as
    // well.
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
        // First the copy the session holds, then the one in the simulated module, so a write must
        // have arrived and not just changed the program's own data.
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
        // With 36 chunks to a block, the 40th chunk is the fourth of the second block. The fault
        // therefore strikes early, and most of the transfer runs after it.
        QTest::addRow("%s split chunk reply", l)
            << link << "split,kinds=WriteFirmwareBlock,every=40,times=1,ms=200" << QString();
        QTest::addRow("%s corrupt chunk reply", l)
            << link << "corrupt,kinds=WriteFirmwareBlock,every=40,times=1" << QString();
        QTest::addRow("%s unanswered chunk", l)
            << link << "drop,kinds=WriteFirmwareBlock,every=40,times=1" << QString();
        QTest::addRow("%s short chunk reply", l)
            << link << "short,kinds=WriteFirmwareBlock,every=40,times=1,bytes=4" << QString();
        // A chunk reply that goes wrong still lets the update end verified, but a commit reply
        // that is not accepted breaks it off. The second commit is hit, so one block has gone
        // through by then.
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
    // Must come before the rule is dereferenced below; on a rule that cannot be parsed it fails
    // with the parser's message.
    QVERIFY2(rule, qPrintable(error));
    Rig slow(link, false);
    Rig fast(link, true);
    // Both modules get the same rule, so the same request is hit in both rigs and the lists of
    // requests can be compared from the first exchange on.
    slow.sim.module().faults().addRule(*rule);
    fast.sim.module().faults().addRule(*rule);
    const qint64 slowMs = slow.run(Operation::Firmware, image);
    const qint64 fastMs = fast.run(Operation::Firmware, image);
    QVERIFY(slowMs >= 0);
    QVERIFY(fastMs >= 0);

    // The same requests and the same end; said once that the pace went back.
    QCOMPARE(fast.requests(), slow.requests());
    QCOMPARE(fast.messageTexts(), slow.messageTexts());
    // Exactly one: the fall-back is reported once and lasts to the end of the operation. The slow
    // rig has no faster pace to leave, so it reports none.
    QCOMPARE(fast.backOffLines, 1);
    QCOMPARE(slow.backOffLines, 0);
    if (message.isEmpty()) {
        QVERIFY(fast.session->firmware().restartAfterUpdate());
    } else {
        QVERIFY(!fast.session->firmware().restartAfterUpdate());
        QVERIFY(fast.messageTexts().contains(message));
    }
    // The stretch before the fault was sent at the fast pace, so the run is still shorter as a
    // whole. How much shorter depends on where the fault fell, hence no fixed margin.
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
    // The order matters: both passes use the same rigs, and the write changes the configuration
    // that the read has fetched.
    for (Operation op : {Operation::ConfigRead, Operation::ConfigWrite}) {
        // Taken anew in each pass, or the requests of the read would be compared again with those
        // of the write.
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

// An update that falls back to the tick pace a fifth of the way in: a dozen blocks later, the
// time left is reckoned from the tick pace, not from the average of the fast start and the slow
// rest, and comes out near the time the rest then takes.
void TestFastOperations::timeLeftFollowsFallBack()
{
    Rig rig(Link::Usb, true);
    QString error;
    // Each block is 36 chunks; the 430th goes unanswered, in block 11.
    const std::optional<SimFaultRule> rule =
        SimFaultRule::parse("drop,kinds=WriteFirmwareBlock,every=430,times=1", &error);
    QVERIFY2(rule, qPrintable(error));
    rig.sim.module().faults().addRule(*rule);
    ImageRecipe recipe;
    for (int b = 0; b < 64; ++b)
        recipe.dataBlocks.append(b);
    const QString path = rig.dir.filePath("fw.bin");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(makeImage(recipe));
    f.close();

    const FirmwareUpdate &update = rig.session->firmware();
    // Once 24 blocks are done, blocks 12 to 23 have gone wholly at the tick pace.
    constexpr std::uint32_t kLookAt = 24;
    qint64 lookedAtMs = -1;
    qint64 allInMs = -1;
    FirmwareProgress atLook;
    QObject::connect(&update, &FirmwareUpdate::progressChanged, &update,
                     [&](std::uint32_t blocksDone, std::uint32_t, qint64) {
                         // The -1 marks a moment not yet seen, so a repeated report of the same
                         // count does not move it. Time and progress are taken in the same call
                         // and so describe the same instant.
                         if (blocksDone == kLookAt && lookedAtMs < 0) {
                             lookedAtMs = rig.sim.port().now();
                             atLook = update.progress();
                         }
                         // The time is taken when the last block is in, not when the transfer
                         // stops running, so whatever comes after the blocks is not part of the
                         // time left.
                         if (blocksDone == 64 && allInMs < 0)
                             allInMs = rig.sim.port().now();
                     });
    rig.dialogs.queueAnswer(DialogAnswer::Yes);
    rig.session->updateFirmware(path);
    QVERIFY(update.transferRunning());
    // The session's clock goes with the port's virtual time.
    const qint64 limit = rig.sim.port().now() + 2'000'000;
    // Port and clock move by the same 5 ms, so the elapsed time that the progress reports is on
    // the same scale as the times noted from the port. Rig::run() would leave the clock behind.
    while (update.transferRunning() && rig.sim.port().now() < limit) {
        rig.sim.port().advance(5);
        rig.clock.advanceMs(5);
    }
    QVERIFY(!update.transferRunning());
    QVERIFY(update.restartAfterUpdate());
    QCOMPARE(rig.backOffLines, 1);
    // Both moments must have been seen; with a -1 left in either, the difference below would mean
    // nothing.
    QVERIFY(lookedAtMs >= 0 && allInMs > lookedAtMs);

    const double actualLeft = double(allInMs - lookedAtMs);
    QCOMPARE(atLook.blocksDone, kLookAt);
    // The window of recent blocks must be full by now, so that the estimate rests on the recent
    // pace.
    QCOMPARE(atLook.recentBlocks, FirmwareUpdate::kPaceBlocks);
    const double estimated = double(firmwareTimeLeftMs(atLook));
    // Within a tenth either way: if the rest took 100 000 ms, an estimate from 90 000 to 110 000
    // passes.
    QVERIFY2(std::abs(estimated - actualLeft) <= 0.1 * actualLeft,
             qPrintable(QStringLiteral("estimated %1 ms, took %2 ms").arg(estimated).arg(actualLeft)));
    // The average since the start would have promised about half of it.
    const double average =
        double(firmwareTimeLeftMs(FirmwareProgress{atLook.blocksDone, atLook.elapsedMs, 0, 0}));
    // With the two last fields at 0 the estimate has just the overall average to go by. That it
    // falls short by over 30 percent shows that the run tells the two ways of reckoning apart;
    // otherwise the check above would prove little.
    QVERIFY2(average < 0.7 * actualLeft, qPrintable(QString::number(average)));
    // The tool tip says the same.
    QVERIFY(firmwareProgressDetails(atLook).last().endsWith(
        durationText(qint64(estimated))));
}

QTEST_GUILESS_MAIN(TestFastOperations)
#include "tst_fast_operations.moc"
