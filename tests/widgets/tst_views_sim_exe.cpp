// The main window against ztl-sim as a process: the real Qt serial backend on the simulator's
// pty, found as COM1 through the settings file's device table, with the module on USB
// (answering at once or after 1 ms) and on an RS-485 line (the simulator paced at the port's
// speed). The configuration is read, changed, written and read back; the simulator's TS
// changes reach the table; a TU switched in the window is switched in the simulator.
#include "support/config_bytes.h"
#include "support/link_window.h"
#include "support/sim_process.h"
#include "widgets/design_fonts.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <utility>

using namespace ztl;
using namespace ztl::test;

namespace {

// The window is closed at the end (FormClose) before it goes.
struct Window : LinkWindow {
    ~Window()
    {
        if (form)
            form->close();
    }
};

} // namespace

class TestViewsSimExe : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installDesignFonts(); }
    void windowAgainstSimulator_data();
    void windowAgainstSimulator();
};

void TestViewsSimExe::windowAgainstSimulator_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QStringList>("timing"); // the simulator's; the port is set to 115200 baud
    const std::pair<const char *, QStringList> timings[] = {
        {"USB at once", {}},
        {"USB 1 ms", {"--answer-ms", "1"}},
        {"RS-485", {"--paced", "--baud", "115200"}}};
    for (const auto &[link, timing] : timings) {
        QTest::addRow("ZTL-USB, %s", link) << "ztl" << timing;
        QTest::addRow("Modbus-RTU, %s", link) << "modbus" << timing;
    }
}

void TestViewsSimExe::windowAgainstSimulator()
{
    QFETCH(QString, protocol);
    QFETCH(QStringList, timing);
    const bool ztl = protocol == "ztl";
    SimProcess sim;
    QVERIFY(sim.start(QStringList{"--protocol", protocol, "--board1", "1", "--board2", "2",
                                  "--ts-interval", "250", "--restart-ms", "600", "--verbose"} +
                      timing));
    Window w;
    w.make(sim.link(), ztl ? ProtocolKind::ZtlUsb : ProtocolKind::ModbusRtu);
    QVERIFY(w.session().portOpen());
    ModuleSession &s = w.session();
    TForm1 &f = *w.form;
    QSignalSpy configs(&s.device(), &DeviceData::configurationArrived);
    QSignalSpy tsApplied(&s.device(), &DeviceData::tsStatesChanged);

    // Connect: identification, the block, the views, the first TS read.
    f.ConnectBtn->click();
    QVERIFY2(runEventLoop(15000, [&] { return s.records().viewsBuilt && tsApplied.count() > 0; }),
             qPrintable(sim.output().right(2000)));
    if (ztl)
        QVERIFY(configs.count() >= 1); // the read that follows the identification
    else {
        f.ReadConfigBtn->click();
        QVERIFY(runEventLoop(10000, [&] { return configs.count() >= 1; }));
    }
    // ТС-18 and ТУ-18; the simulator's block holds scheme 0 (discrete outputs): 18 TU.
    QCOMPARE(s.records().config.tuScheme(), std::uint8_t(0));
    QCOMPARE(w.controller->tuChannels().size(), 18);
    QCOMPARE(f.DIStringGrid->rows().size(), 18);

    // Change, write, and read back.
    const DeviceConfig original = s.records().config;
    f.NetAddressEdit->setValue(original.netAddress() == 33 ? 34 : 33);
    f.MinTimeTSEdit->setValue(original.tsFilterTime() == 40 ? 41 : 40);
    f.RunTimeTUEdit->setValue(4321);
    f.DelayGroupTUEdit->setValue(1500);
    f.StartAddrTSEdit->setValue(0x0120);
    f.ParityBox->setCurrentIndex(2);
    w.dialogs.queueAnswer(DialogAnswer::Yes);
    f.WriteConfigBtn->click();
    const DeviceConfig written = s.records().config;
    QVERIFY(bytesOf(written) != bytesOf(original));
    QCOMPARE(bytesOf(written).mid(24), bytesOf(original).mid(24));
    QVERIFY2(runEventLoop(10000, [&] { return sim.output().contains("configuration written"); }),
             qPrintable(sim.output().right(2000)));
    if (ztl) {
        // The restart is not answered; polling goes on and the module answers again.
        QVERIFY(runEventLoop(5000, [&] { return sim.output().contains("RestartDevice"); }));
        const qsizetype restartAt = sim.output().lastIndexOf("RestartDevice");
        // The line after the restart request is not a reply to it.
        QVERIFY(runEventLoop(5000, [&] { return sim.output().indexOf('\n', restartAt) > 0; }));
        const QString next = sim.output().mid(sim.output().indexOf('\n', restartAt) + 1, 40);
        QVERIFY2(!next.mid(13).startsWith("> "), qPrintable(next));
        QVERIFY(runEventLoop(10000, [&] {
            const qsizetype read = sim.output().indexOf("ReadDiagnostics", restartAt);
            return read > 0 && sim.output().indexOf("\n", read) > 0 &&
                   sim.output().indexOf(QRegularExpression("> 3A"), read) > 0;
        }));
        QVERIFY(s.polling());
    }
    // The controls back to the designed values, then read.
    f.NetAddressEdit->setValue(1);
    f.MinTimeTSEdit->setValue(10);
    f.ParityBox->setCurrentIndex(0);
    const int before = int(configs.count());
    f.ReadConfigBtn->click();
    QVERIFY(runEventLoop(10000, [&] { return configs.count() > before; }));
    QCOMPARE(bytesOf(s.records().config).toHex(), bytesOf(written).toHex());
    QCOMPARE(f.NetAddressEdit->value(), int(written.netAddress()));
    QCOMPARE(f.RunTimeTUEdit->value(), 4321);
    QCOMPARE(f.ParityBox->currentText(), QString("Чет"));
    QCOMPARE(f.StartAddrTSHex->text(), QString("0120(Hex)"));

    // TS changes made by the simulator reach the table, the newest change marked.
    const int tsBefore = int(tsApplied.count());
    QVERIFY(runEventLoop(10000, [&] { return tsApplied.count() >= tsBefore + 3; }));
    const QList<TsChannel> rows = f.DIStringGrid->rows();
    QCOMPARE(rows.size(), 18);
    int arrows = 0;
    QDateTime newest;
    int newestRow = -1;
    for (int i = 0; i < rows.size(); ++i) {
        QVERIFY(rows[i].stateText == "Включено" || rows[i].stateText == "Отключено");
        QVERIFY(rows[i].changeTime.isValid());
        if (rows[i].markImage == 2)
            ++arrows;
        if (!newest.isValid() || rows[i].changeTime > newest) {
            newest = rows[i].changeTime;
            newestRow = i;
        }
    }
    QCOMPARE(arrows, 1);
    QCOMPARE(rows[newestRow].markImage, 2);
    QVERIFY(qAbs(newest.secsTo(QDateTime::currentDateTime())) < 30);

    // A TU switched in the window, without confirmation.
    f.ConfirmTUBox->setChecked(false);
    const auto &row = w.controller->tuChannels()[4];
    QCOMPARE(row.timePanel->text(), QString("???"));
    QTest::mouseClick(row.onButton, Qt::LeftButton);
    QVERIFY(w.dialogs.messages.size() == 1); // only the write's confirmation was asked
    QVERIFY2(runEventLoop(10000, [&] { return row.timePanel->text() != "???"; }),
             qPrintable(sim.output().right(2000)));
    QVERIFY(sim.output().contains("TU 4 on"));
    // what was done, then when
    const QRegularExpression timeText(
        "^ Вкл\\.  (\\d\\d):(\\d\\d):(\\d\\d) / (\\d\\d)\\.(\\d\\d)\\.(\\d{4})$");
    const auto match = timeText.match(row.timePanel->text());
    QVERIFY2(match.hasMatch(), qPrintable(row.timePanel->text()));
    const QDateTime stamped =
        QDateTime::fromString(row.timePanel->text().mid(7), "hh:mm:ss / dd.MM.yyyy");
    QVERIFY(qAbs(stamped.secsTo(QDateTime::currentDateTime())) < 30);
    QVERIFY(row.onButton->font().bold());
    QCOMPARE(f.ImgLastDO->pos(), QPoint(5, 4 * 25 + 7));

    QTest::mouseClick(row.offButton, Qt::LeftButton);
    QVERIFY(runEventLoop(10000, [&] { return sim.output().contains("TU 4 off"); }));

    // Disconnect: the views go.
    f.ConnectBtn->click();
    QVERIFY(runEventLoop(5000, [&] { return s.records().viewsBuilt == 0; }));
    QVERIFY(w.controller->tuChannels().isEmpty());
    QVERIFY(f.DIStringGrid->rows().isEmpty());
}

QTEST_MAIN(TestViewsSimExe)
#include "tst_views_sim_exe.moc"
