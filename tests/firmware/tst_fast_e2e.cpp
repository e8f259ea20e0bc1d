// End to end with fast transfer on: a firmware update by a session on the Qt serial backend and
// the system's port directory, against ztl-sim as a process on its pty, answering at once (a
// module on USB) or paced at 115 200 Bd like an RS-485 line, with and without lost replies. The
// update verifies and finishes; after its restart the module identifies with the image's
// version. A lost reply turns the rest of the update back to the tick pace, said once in the
// monitor. Only message boxes are faked; time is the real time.
#include "firmware_images.h"

#include "link/system_port_directory.h"
#include "exchange/qt_serial_port.h"
#include "seams/clock.h"
#include "session/module_session.h"
#include "support/fake_user_dialogs.h"
#include "support/link_settings.h"
#include "support/sim_process.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace ztl;
using namespace ztl::test;

namespace {

const QString kBackedOffStart = QStringLiteral("Быстрая передача:");

} // namespace

class TestFastE2e : public QObject {
    Q_OBJECT
private slots:
    void updateVerifies_data();
    void updateVerifies();
};

void TestFastE2e::updateVerifies_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<int>("backOffs");
    QTest::newRow("USB, at once") << QStringList{} << 0;
    QTest::newRow("paced 115200") << QStringList{"--paced"} << 0;
    QTest::newRow("paced 115200, a reply lost")
        << QStringList{"--paced", "--fault", "drop,kinds=WriteFirmwareBlock,every=200,times=1"}
        << 1;
    QTest::newRow("USB, a reply lost")
        << QStringList{"--fault", "drop,kinds=WriteFirmwareBlock,every=200,times=1"} << 1;
}

void TestFastE2e::updateVerifies()
{
    QFETCH(QStringList, simArgs);
    QFETCH(int, backOffs);
    QTemporaryDir dir;
    SimProcess sim(dir);
    QVERIFY(sim.start(QStringList{"--verbose", "--baud", "115200", "--restart-ms", "800"} +
                      simArgs));

    const QString settingsPath = dir.filePath("comport.ini");
    PortSettings settings;
    settings.Baud = 115200;
    settings.FastTransfer = true;
    QVERIFY(writeLinkSettings(settingsPath, sim.link(), settings));
    SystemPortDirectory directory{SettingsFile(settingsPath)};
    FakeUserDialogs dialogs;
    SystemClock clock;
    ModuleSession session(std::make_unique<QtSerialPort>(), directory, dialogs, clock,
                          settingsPath);
    int backOffLines = 0;
    connect(&session.monitor(), &MessageMonitor::lineAppended, this, [&](const MonitorLine &l) {
        backOffLines += l.text.startsWith(kBackedOffStart) ? 1 : 0;
    });
    session.start();
    QVERIFY(session.portOpen());
    QVERIFY(session.portSettings().FastTransfer);

    ImageRecipe recipe;
    recipe.dataBlocks = {0, 1, 2, 3, 4, 5, 6, 7};
    const QString path = dir.filePath("ztl-2.5.bin");
    QVERIFY(writeFileBytes(path, makeImage(recipe)));
    dialogs.queueAnswer(DialogAnswer::Yes);
    session.updateFirmware(path);
    QVERIFY(session.firmware().transferRunning());
    QVERIFY2(runEventLoop(120000, [&] { return !session.firmware().transferRunning(); }),
             qPrintable(sim.output().right(3000)));
    QVERIFY2(session.firmware().restartAfterUpdate(), qPrintable(sim.output().right(3000)));
    QCOMPARE(dialogs.messages.size(), std::size_t(1)); // the question, nothing else
    QCOMPARE(backOffLines, backOffs);

    // Restarted with the new image, the module says so.
    QTest::qWait(1200);
    session.startPolling();
    QVERIFY2(runEventLoop(15000,
                          [&] {
                              const DeviceIdentity &id = session.records().identity;
                              return session.records().viewsBuilt != 0 &&
                                     id.versionMajor() == 2 && id.versionMinor() == 5;
                          }),
             qPrintable(sim.output().right(3000)));
    session.stopPolling();
}

QTEST_GUILESS_MAIN(TestFastE2e)
#include "tst_fast_e2e.moc"
