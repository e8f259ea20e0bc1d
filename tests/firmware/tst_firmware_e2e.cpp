// End to end: a firmware update through the real main window, the Qt serial backend and the
// system's port directory, against ztl-sim as a process on its pty (a module on USB at
// 115 200 baud, answering at once), entered as COM1 in the settings file's device table.
// The module is identified, the image loaded, verified by the simulator and finished; the
// module restarts and its port goes. Whether the port stays away for more than the second the
// program waits, comes back within it, or goes only after the module answered the restart
// decides the one message the user gets. Afterwards the user reconnects and the module
// identifies with the image's version, also when it started in its bootloader. Only message
// boxes and the file choice are faked; time is the real time.
#include "firmware_images.h"

#include "support/link_window.h"
#include "support/sim_process.h"
#include "widgets/design_fonts.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace ztl;
using namespace ztl::test;

namespace {

const QString kQuestion = QStringLiteral("Новая версия ПО v 2.5. Обновить? Вы уверены?");
const QString kCompleted = QStringLiteral("Завершение обновления ПО. \nПерезагрузка модуля ЗТЛ.");
const QString kNewIdentity = QStringLiteral("ApplZTL v 2.5 ztl-sim 20.03.2025");

} // namespace

class TestFirmwareE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installDesignFonts(); }
    void cleanup();

    void updateAndRestart_data();
    void updateAndRestart();

private:
    bool startSim(const QStringList &args);
    void makeWindow();
    QString simTail() const { return sim_->output().right(3000); }

    QTemporaryDir dir_;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<LinkWindow> window_;
};

void TestFirmwareE2e::cleanup()
{
    window_.reset();
    sim_.reset();
}

bool TestFirmwareE2e::startSim(const QStringList &args)
{
    sim_ = std::make_unique<SimProcess>(dir_);
    return sim_->start(QStringList{"--verbose"} + args);
}

void TestFirmwareE2e::makeWindow()
{
    window_ = std::make_unique<LinkWindow>();
    window_->make(sim_->link(), ProtocolKind::ZtlUsb);
    window_->form->show();
}

void TestFirmwareE2e::updateAndRestart_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QList<int>>("dataBlocks");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("flagAfter"); // restartAfterUpdate after the port-loss check

    QTest::newRow("port away for 2.5 s")
        << QStringList{"--usb-restart", "--restart-ms", "2500"}
        << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << kCompleted << false;
    QTest::newRow("restart answered, port away after it")
        << QStringList{"--usb-restart",    "--restart-ms", "2500",
                       "--answer-restart", "--detach-ms",  "400"}
        << QList<int>{0} << "COM 1 не доступен" << true;
    QTest::newRow("port back within the second")
        << QStringList{"--usb-restart", "--restart-ms", "400"} << QList<int>{0}
        << "Перезагрузка модуля ЗТЛ." << true;
    QTest::newRow("from the bootloader")
        << QStringList{"--usb-restart", "--restart-ms", "2500", "--bootloader"} << QList<int>{0}
        << kCompleted << false;
}

void TestFirmwareE2e::updateAndRestart()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QList<int>, dataBlocks);
    QFETCH(QString, outcome);
    QFETCH(bool, flagAfter);
    const bool bootloader = simArgs.contains("--bootloader");

    QVERIFY(startSim(simArgs));
    makeWindow();
    TForm1 &w = *window_->form;
    ModuleSession &s = window_->session();
    QVERIFY(s.portOpen());
    QVERIFY(window_->dialogs.messages.empty());
    QStringList unanswered;
    connect(&s.monitor(), &MessageMonitor::lineAppended, this, [&](const MonitorLine &line) {
        if (line.text.contains("Нет ответа."))
            unanswered << line.text.trimmed();
    });

    // The module is identified: its application, or its bootloader.
    QTest::mouseClick(w.ConnectBtn, Qt::LeftButton);
    QVERIFY2(runEventLoop(15000,
                          [&] {
                              return bootloader ? w.InfoFirmwarePane->text().startsWith("LoadZTL")
                                                : s.records().viewsBuilt != 0;
                          }),
             qPrintable(simTail()));

    ImageRecipe recipe;
    recipe.dataBlocks = dataBlocks;
    const QByteArray image = makeImage(recipe);
    const QString path = dir_.filePath("ztl-2.5.bin");
    QVERIFY(writeFileBytes(path, image));
    window_->dialogs.queueFile(path);
    window_->dialogs.queueAnswer(DialogAnswer::Yes);
    QTest::mouseClick(w.UpdateFWBtn, Qt::LeftButton);
    QCOMPARE(window_->dialogs.messages.size(), std::size_t(1));
    QCOMPARE(window_->dialogs.messages[0].text, kQuestion);
    QVERIFY(!w.UpdateFWBtn->isEnabled());
    QVERIFY(!w.ConnectBtn->isChecked());
    QVERIFY(w.PageStateDataZTL->isVisible());
    QCOMPARE(w.PageStateDataZTL->currentWidget(), w.TabStateModul);

    // The whole image, the verification, the finish; then the restart and the port's loss.
    const int blocksWithData = int(dataBlocks.size()) + (dataBlocks.contains(63) ? 0 : 1);
    const int exchanges = blocksWithData * 37 + (64 - blocksWithData) + 64 + 3;
    QVERIFY2(runEventLoop(exchanges * 150 + 10000,
                          [&] { return window_->dialogs.messages.size() == 2; }),
             qPrintable(simTail()));
    QCOMPARE(window_->dialogs.messages[1].text, outcome);
    QVERIFY(sim_->output().contains("verify: CRC good"));
    QVERIFY(sim_->output().contains("finish: done"));
    QVERIFY(sim_->output().contains("restart"));
    QCOMPARE(s.firmware().restartAfterUpdate(), flagAfter);
    QVERIFY(s.cycle().requestQueue().isEmpty());
    QVERIFY(!w.ConnectBtn->isChecked());
    QVERIFY(w.UpdateFWBtn->isEnabled());
    QCOMPARE(w.ProgressLoadFW->value(), 100);
    QCOMPARE(w.TextProgressLoadFW->text(), QString("Обновление 100 %"));
    const QString tip = w.ProgressLoadFW->toolTip();
    const auto speed = QRegularExpression("Скорость: (\\d+) байт/с").match(tip);
    QVERIFY2(tip.contains("Блоков: 64 из 64") && speed.hasMatch() && speed.captured(1).toInt() > 0,
             qPrintable(tip));
    QCOMPARE(unanswered, QStringList());

    // Nothing more is said; the exchange stays stopped until the user reconnects.
    runEventLoop(1500);
    QCOMPARE(window_->dialogs.messages.size(), std::size_t(2));
    QVERIFY2(runEventLoop(10000, [&] { return sim_->output().contains("back on"); }),
             qPrintable(simTail()));
    QTest::mouseClick(w.ConnectBtn, Qt::LeftButton);
    QVERIFY2(runEventLoop(15000, [&] { return s.records().viewsBuilt != 0; }),
             qPrintable(simTail()));
    QCOMPARE(w.InfoFirmwarePane->text(), kNewIdentity);
    QCOMPARE(unanswered, QStringList());
    QCOMPARE(window_->dialogs.messages.size(), std::size_t(2));
}

QTEST_MAIN(TestFirmwareE2e)
#include "tst_firmware_e2e.moc"
