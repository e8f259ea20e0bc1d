// End to end: the real main window, the Qt serial backend and the system's port directory
// against ztl-sim as a process on its pty, entered as COM1 in the settings file's device table
// (section "Устройства"), as the run command does. For each protocol, with the module on USB
// (answering at once or after 1 ms, whatever the baud rate) and on an RS-485 line (the
// simulator paced at the port's speed):
// - connect through ConnectBtn, the identity line and the model appear, the diagnostics grid
//   and the clock pane fill, polling goes on batch after batch, and switching off closes the
//   port, after which the simulator hears nothing more;
// - the configuration read at the connection is changed in one control, written and read
//   back; over ZTL-USB the module restarts after the write: on USB its port goes away and
//   comes back, and the user reconnects; on RS-485 it is silent for a while.
// Every request is answered (on RS-485, all but the restart and what came during it). Only
// message boxes are faked; time is the real time, and the event loop runs as in the program
// (no sleeping waits on the pty).
#include "link/system_port_directory.h"
#include "support/config_bytes.h"
#include "support/link_window.h"
#include "support/sim_process.h"
#include "widgets/design_fonts.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

#include <unistd.h>

using namespace ztl;
using namespace ztl::test;

namespace {

bool heldByUs(const QString &path)
{
    const qint64 self = ::getpid();
    for (const PortHolder &h : portHolders(path))
        if (h.pid == self)
            return true;
    return false;
}

} // namespace

class TestAppE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installDesignFonts(); }
    void cleanup();

    void connectPollAndSwitchOff_data();
    void connectPollAndSwitchOff();
    void configurationRoundTrip_data();
    void configurationRoundTrip();
    void reportButton_data();
    void reportButton();

private:
    bool startSim(const QStringList &args);
    // Requests the simulator has logged so far (its --verbose lines "hh:mm:ss.zzz < ...").
    int requestsHeard() const;
    void makeWindow(ProtocolKind protocol, int address, int baud = 115200);
    // The monitor's lines that report a request without reply.
    QStringList unansweredLines() const;

    QTemporaryDir dir_;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<LinkWindow> window_;
};

void TestAppE2e::cleanup()
{
    window_.reset();
    sim_.reset();
}

bool TestAppE2e::startSim(const QStringList &args)
{
    sim_ = std::make_unique<SimProcess>(dir_);
    return sim_->start(args);
}

int TestAppE2e::requestsHeard() const
{
    static const QRegularExpression request("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} < ",
                                            QRegularExpression::MultilineOption);
    int n = 0;
    for (auto it = request.globalMatch(sim_->output()); it.hasNext(); it.next())
        ++n;
    return n;
}

void TestAppE2e::makeWindow(ProtocolKind protocol, int address, int baud)
{
    window_ = std::make_unique<LinkWindow>();
    window_->make(sim_->link(), protocol, baud, address);
    window_->form->show();
}

QStringList TestAppE2e::unansweredLines() const
{
    QStringList lines;
    const MonitorView *monitor = window_->form->MonitorMessRichEdit;
    for (int i = 0; i < monitor->lineCount(); ++i)
        if (monitor->lineText(i).contains("Нет ответа."))
            lines << monitor->lineText(i);
    return lines;
}

void TestAppE2e::connectPollAndSwitchOff_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("statePane");
    QTest::addColumn<QStringList>("timing"); // the simulator's; the port is set to 115200 baud
    const std::pair<const char *, QStringList> timings[] = {
        {"USB at once", {}},
        {"USB 1 ms", {"--answer-ms", "1"}},
        {"RS-485", {"--paced", "--baud", "115200"}}};
    for (const auto &[link, timing] : timings) {
        QTest::addRow("ZTL-USB, %s", link) << "ztl" << 1 << "Открыт, ZTL_USB, №  1" << timing;
        QTest::addRow("Modbus-RTU, %s", link)
            << "modbus" << 7 << "Открыт, Modbus_RTU, №  7" << timing;
    }
}

void TestAppE2e::connectPollAndSwitchOff()
{
    QFETCH(QString, protocol);
    QFETCH(int, address);
    QFETCH(QString, statePane);
    QFETCH(QStringList, timing);
    QVERIFY(startSim(
        QStringList{"--protocol", protocol, "--address", QString::number(address), "--verbose"} +
        timing));
    makeWindow(protocol == "modbus" ? ProtocolKind::ModbusRtu : ProtocolKind::ZtlUsb, address);
    TForm1 &w = *window_->form;
    ModuleSession &s = window_->session();

    // Start-up: the stored port is the simulator's link, opened; nothing asked of the user.
    QVERIFY2(window_->dialogs.messages.empty(),
             qPrintable(window_->dialogs.messages.empty() ? QString()
                                                          : window_->dialogs.messages[0].text));
    QVERIFY(s.portOpen());
    QVERIFY(heldByUs(sim_->link()));
    QCOMPARE(w.ComPortSettingPane->text(), QString("COM1: 115200, 8 ,Нет, 1"));
    QCOMPARE(w.ComPorStatePane->text(), statePane);

    // Connect.
    QSignalSpy diagnostics(&s.device(), &DeviceData::diagnosticsRead);
    QSignalSpy clocks(&s.device(), &DeviceData::clockRead);
    QSignalSpy built(&s.device(), &DeviceData::moduleIdentified);
    QTest::mouseClick(w.ConnectBtn, Qt::LeftButton);
    QVERIFY(w.ConnectBtn->isChecked());
    QVERIFY(runEventLoop(15000, [&] {
        return !w.InfoFirmwarePane->text().isEmpty() && w.PageStateDataZTL->isVisible() &&
               !w.DevDateTimePane->text().isEmpty();
    }));

    // The identity line and the model.
    const QString identity("ApplZTL v 1.4 ztl-sim 15.01.2025");
    QCOMPARE(w.InfoFirmwarePane->text(), identity);
    const StringGrid *grid = w.ValueDiagnosticsdGrid;
    QCOMPARE(grid->cell(1, 1), QString("ЗТЛ-18/18-24"));
    QCOMPARE(grid->cell(1, 2), identity);
    QCOMPARE(grid->cell(0, 8), QString("Плата №1 - ТС-18"));
    QCOMPARE(grid->cell(0, 9), QString("Плата №2 - ТУ-18"));
    // The diagnostics of the simulator's module: power-on reset, factory settings, clock not
    // synchronised, battery code 1365, no board errors.
    QCOMPARE(grid->cell(1, 3), QString("Включение питания"));
    QCOMPARE(grid->cell(1, 4), QString("Заводские установки (нет конфигурации)."));
    QCOMPARE(grid->cell(1, 5), QString("Синхронизация времени - нет."));
    QCOMPARE(grid->cell(1, 7), QString("3.30"));
    QCOMPARE(grid->cell(1, 8), QString("Нет ошибок."));
    QCOMPARE(grid->cell(1, 9), QString("Нет ошибок."));
    QVERIFY(w.ReadConfigBtn->isVisible());
    QVERIFY(w.WriteConfigBtn->isVisible());
    QVERIFY(w.SyncDateTimeBtn->isVisible());
    // The clock pane: the module keeps the PC's local time.
    const QString pane = w.DevDateTimePane->text();
    const auto m =
        QRegularExpression("^Время/Дата: (\\d\\d:\\d\\d:\\d\\d) / (\\d\\d\\.\\d\\d\\.\\d{4})$")
            .match(pane);
    QVERIFY2(m.hasMatch(), qPrintable(pane));
    const QDateTime shown =
        QDateTime::fromString(m.captured(2) + " " + m.captured(1), "dd.MM.yyyy hh:mm:ss");
    QVERIFY2(qAbs(shown.secsTo(QDateTime::currentDateTime())) < 30, qPrintable(pane));
    QCOMPARE(grid->cell(1, 6), pane.mid(12));

    // Polling goes on: batch after batch, every request answered, the clock moving.
    const int firstDiagnostics = diagnostics.count();
    QVERIFY(runEventLoop(20000, [&] { return diagnostics.count() >= firstDiagnostics + 5; }));
    QVERIFY(runEventLoop(5000, [&] { return w.DevDateTimePane->text() != pane; }));
    QCOMPARE(built.count(), 1);
    QVERIFY(clocks.count() >= 5);
    QVERIFY(w.ConnectStatusLight->isVisible());
    QVERIFY(w.ConnectStatusLight->isLit());
    QCOMPARE(w.ConnectStatusLight->toolTip(), QString("Соединение установлено"));
    QVERIFY(w.MonitorMessRichEdit->lineCount() > 20);
    for (int i = 0; i < w.MonitorMessRichEdit->lineCount(); ++i) {
        const QString line = w.MonitorMessRichEdit->lineText(i);
        QVERIFY2(line.startsWith("< ") || line.contains("Данные приняты."), qPrintable(line));
    }
    QVERIFY(window_->dialogs.messages.empty());

    // Switching off: the port is closed and the simulator hears nothing more.
    QVERIFY(heldByUs(sim_->link()));
    QTest::mouseClick(w.ConnectBtn, Qt::LeftButton);
    QVERIFY(!w.ConnectBtn->isChecked());
    QCOMPARE(w.ConnectBtn->toolTip(), QString("Подключить"));
    QVERIFY(!s.portOpen());
    QVERIFY(!heldByUs(sim_->link()));
    QVERIFY(!w.PageStateDataZTL->isVisible());
    const int lines = w.MonitorMessRichEdit->lineCount();
    runEventLoop(300); // the simulator's log of what was already on its way
    const int heard = requestsHeard();
    QVERIFY(heard > 20);
    runEventLoop(2000);
    QCOMPARE(requestsHeard(), heard);
    QCOMPARE(w.MonitorMessRichEdit->lineCount(), lines);

    // On again: the module is identified anew and the views rebuilt from its diagnostics.
    QTest::mouseClick(w.ConnectBtn, Qt::LeftButton);
    QVERIFY(s.portOpen());
    QVERIFY(runEventLoop(15000, [&] { return built.count() == 2 && clocks.count() > 0; }));
    QVERIFY(w.PageStateDataZTL->isVisible());
    QCOMPARE(w.InfoFirmwarePane->text(), identity);
    QCOMPARE(w.ConnectBtn->toolTip(), QString("Отключить опрос"));

    // Closing the window (FormClose) stops it all the same way.
    QVERIFY(w.close());
    QVERIFY(!s.portOpen());
    QVERIFY(!heldByUs(sim_->link()));
    runEventLoop(300);
    const int heardAtClose = requestsHeard();
    runEventLoop(1500);
    QCOMPARE(requestsHeard(), heardAtClose);
    QVERIFY(window_->dialogs.messages.empty());
}

void TestAppE2e::configurationRoundTrip_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<bool>("usb"); // else an RS-485 line, the simulator paced at 19200 baud
    QTest::newRow("ZTL-USB, USB") << "ztl" << true;
    QTest::newRow("ZTL-USB, RS-485") << "ztl" << false;
    QTest::newRow("Modbus-RTU, USB") << "modbus" << true;
    QTest::newRow("Modbus-RTU, RS-485") << "modbus" << false;
}

void TestAppE2e::configurationRoundTrip()
{
    QFETCH(QString, protocol);
    QFETCH(bool, usb);
    const bool ztl = protocol == "ztl";
    // On USB the module's port goes away while it restarts, and is back well within the second
    // the program waits for it; on RS-485 the module is silent for a while, on a line that
    // stays.
    const QStringList timing =
        usb ? QStringList{"--usb-restart", "--restart-ms", "400"}
            : QStringList{"--paced", "--baud", "19200", "--restart-ms", "600"};
    QVERIFY(startSim(QStringList{"--protocol", protocol, "--verbose"} + timing));
    makeWindow(ztl ? ProtocolKind::ZtlUsb : ProtocolKind::ModbusRtu, 1, 19200);
    TForm1 &w = *window_->form;
    ModuleSession &s = window_->session();
    QSignalSpy configs(&s.device(), &DeviceData::configurationArrived);
    QSignalSpy built(&s.device(), &DeviceData::moduleIdentified);
    QSignalSpy diagnostics(&s.device(), &DeviceData::diagnosticsRead);
    const QString identity("ApplZTL v 1.4 ztl-sim 15.01.2025");

    // Connect: the identification and its follow-ups (the block, diagnostics, clock) complete,
    // the views are built.
    QTest::mouseClick(w.ConnectBtn, Qt::LeftButton);
    QVERIFY2(runEventLoop(15000,
                          [&] {
                              return configs.count() == 1 && built.count() == 1 &&
                                     !w.DevDateTimePane->text().isEmpty();
                          }),
             qPrintable(sim_->output().right(2000)));
    QCOMPARE(w.InfoFirmwarePane->text(), identity);
    QVERIFY(w.PageConfigZTL->isVisible());
    QVERIFY(w.WriteConfigBtn->isVisible());
    const DeviceConfig original = s.records().config;
    QCOMPARE(w.MinTimeTSEdit->value(), int(original.tsFilterTime()));

    // One control changed, the block written.
    const int filter = original.tsFilterTime() == 40 ? 41 : 40;
    w.MinTimeTSEdit->setValue(filter);
    window_->dialogs.queueAnswer(DialogAnswer::Yes);
    QTest::mouseClick(w.WriteConfigBtn, Qt::LeftButton);
    QCOMPARE(window_->dialogs.messages.size(), std::size_t(1));
    QCOMPARE(window_->dialogs.messages[0].text, QString("Записать конфигурацию.\nВы уверены?"));
    const QByteArray written = bytesOf(s.records().config);
    QByteArray expected = bytesOf(original);
    expected[9] = char(filter);
    expected[10] = 0;
    QCOMPARE(written.toHex(), expected.toHex());
    QVERIFY2(runEventLoop(10000, [&] { return sim_->output().contains("configuration written"); }),
             qPrintable(sim_->output().right(2000)));

    if (ztl && usb) {
        // The restart takes the port away: the program stops the exchange, takes the views
        // down and, the port being back within its second, says the module restarts.
        QVERIFY2(runEventLoop(10000, [&] { return window_->dialogs.messages.size() == 2; }),
                 qPrintable(sim_->output().right(2000)));
        QCOMPARE(window_->dialogs.messages[1].text, QString("Перезагрузка модуля ЗТЛ."));
        QVERIFY(!w.ConnectBtn->isChecked());
        QVERIFY(!w.PageConfigZTL->isVisible());
        QCOMPARE(unansweredLines(), QStringList());
        // Reconnecting identifies the restarted module and reads its block.
        QVERIFY(runEventLoop(5000, [&] { return sim_->output().contains("back on"); }));
        QTest::mouseClick(w.ConnectBtn, Qt::LeftButton);
        QVERIFY2(runEventLoop(15000,
                              [&] {
                                  return configs.count() == 2 && built.count() == 2 &&
                                         diagnostics.count() >= 1;
                              }),
                 qPrintable(sim_->output().right(2000)));
    } else {
        if (ztl) {
            // The restart goes unanswered; the module answers again once it is up.
            QVERIFY(runEventLoop(10000, [&] { return !unansweredLines().isEmpty(); }));
            const qsizetype seen = diagnostics.count();
            QVERIFY(runEventLoop(10000, [&] { return diagnostics.count() >= seen + 2; }));
        }
        // The block read back on request.
        w.MinTimeTSEdit->setValue(10);
        QTest::mouseClick(w.ReadConfigBtn, Qt::LeftButton);
        QVERIFY2(runEventLoop(10000, [&] { return configs.count() == 2; }),
                 qPrintable(sim_->output().right(2000)));
    }
    QCOMPARE(bytesOf(s.records().config).toHex(), written.toHex());
    QCOMPARE(w.MinTimeTSEdit->value(), filter);
    QCOMPARE(w.InfoFirmwarePane->text(), identity);
    QCOMPARE(window_->dialogs.messages.size(), std::size_t(ztl && usb ? 2 : 1));

    // Every request was answered, but for the restart over RS-485 and the requests sent while
    // the module was restarting: one run of lines right after the restart request.
    const MonitorView *monitor = w.MonitorMessRichEdit;
    if (ztl && !usb) {
        const QString restartFrame("3A 01 00 00 02 03 FA");
        int restartAt = -1;
        for (int i = 0; i < monitor->lineCount(); ++i)
            if (monitor->lineText(i).startsWith("< ") &&
                monitor->lineText(i).contains(restartFrame))
                restartAt = i;
        QVERIFY(restartAt >= 0);
        int i = restartAt + 1;
        int unanswered = 0;
        for (; i < monitor->lineCount(); ++i) {
            const QString line = monitor->lineText(i);
            if (line.startsWith("> ") && !line.contains("Нет ответа."))
                break;
            unanswered += line.contains("Нет ответа.") ? 1 : 0;
        }
        QVERIFY(unanswered >= 1);
        QCOMPARE(unansweredLines().size(), unanswered);
    } else {
        QCOMPARE(unansweredLines(), QStringList());
    }
    for (int i = 0; i < monitor->lineCount(); ++i) {
        const QString line = monitor->lineText(i);
        QVERIFY2(line.startsWith("< ") || line.contains("Данные приняты.") ||
                     line.contains("Нет ответа."),
                 qPrintable(line));
    }
}

QTEST_MAIN(TestAppE2e)
#include "tst_app_e2e.moc"

void TestAppE2e::reportButton_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("link");
    QTest::newRow("ZTL-USB") << "ztl" << "ZTL_USB, адрес 1";
    QTest::newRow("Modbus-RTU") << "modbus" << "Modbus_RTU, адрес 1";
}

// ReportBtn: enabled once a module is identified; the engineer and the site are asked the
// first time only and kept in comport.ini; the report goes to the file chosen, as PDF or HTML.
void TestAppE2e::reportButton()
{
    QFETCH(QString, protocol);
    QFETCH(QString, link);
    QVERIFY(startSim({"--protocol", protocol}));
    makeWindow(protocol == "modbus" ? ProtocolKind::ModbusRtu : ProtocolKind::ZtlUsb, 1);
    TForm1 &w = *window_->form;
    ModuleSession &s = window_->session();
    QCOMPARE(w.ReportBtn->toolTip(), QString("Протокол пусконаладки модуля"));
    QVERIFY(!w.ReportBtn->isEnabled());

    QTest::mouseClick(w.ConnectBtn, Qt::LeftButton);
    const auto tsRead = [&] {
        const auto &channels = s.device().tsTable().channels();
        return !channels.empty() &&
               std::all_of(channels.begin(), channels.end(),
                           [](const TsChannel &c) { return c.stamp.has_value(); });
    };
    QVERIFY(runEventLoop(15000, [&] {
        return w.ReportBtn->isEnabled() && tsRead() && !w.DevDateTimePane->text().isEmpty();
    }));

    // Cancelled at the question: nothing chosen, nothing written.
    QTest::mouseClick(w.ReportBtn, Qt::LeftButton);
    QCOMPARE(window_->dialogs.reportAuthorQuestions, 1);
    QVERIFY(window_->dialogs.fileRequests.empty());

    const QString pdf = dir_.filePath("report-" + protocol);
    window_->dialogs.queueReportAuthor("Сидоров С. С.", "РП-3");
    window_->dialogs.queueFile(pdf);
    window_->dialogs.queueFilter("PDF (*.pdf)");
    QTest::mouseClick(w.ReportBtn, Qt::LeftButton);
    QCOMPARE(window_->dialogs.reportAuthorQuestions, 2);
    QVERIFY2(window_->dialogs.messages.empty(),
             qPrintable(window_->dialogs.messages.empty() ? QString()
                                                          : window_->dialogs.messages[0].text));
    QCOMPARE(window_->dialogs.fileRequests.back().filter,
             QString("PDF (*.pdf);;HTML (*.html *.htm)"));
    QVERIFY(QFile::exists(pdf + ".pdf"));
    QProcess text;
    text.start("pdftotext", {"-layout", pdf + ".pdf", "-"});
    QVERIFY(text.waitForFinished(60000));
    const QString pdfText = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    for (const QString &expected :
         {QString("Сидоров С. С."), QString("РП-3"), link, QString("ЗТЛ-18/18-24"),
          QString("ApplZTL v 1.4 ztl-sim 15.01.2025"), QString("Скорость, бод"),
          QString("Часы модуля")})
        QVERIFY2(pdfText.contains(expected), qPrintable(expected + "\n" + pdfText));

    QFile ini(window_->settingsPath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QString iniText = QString::fromUtf8(ini.readAll());
    QVERIFY2(iniText.contains("[Протокол пусконаладки]\nИнженер=Сидоров С. С.\nОбъект=РП-3"),
             qPrintable(iniText));

    // The second time nobody is asked; HTML by its name.
    const QString html = dir_.filePath("report-" + protocol + ".html");
    window_->dialogs.queueFile(html);
    QTest::mouseClick(w.ReportBtn, Qt::LeftButton);
    QCOMPARE(window_->dialogs.reportAuthorQuestions, 2);
    QFile page(html);
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString htmlText = QString::fromUtf8(page.readAll());
    QVERIFY(htmlText.startsWith("<!DOCTYPE html>"));
    QVERIFY(htmlText.contains("<td>Инженер</td><td>Сидоров С. С.</td>"));

    // Switched off, the module is let go: no report of it.
    QTest::mouseClick(w.ConnectBtn, Qt::LeftButton);
    QVERIFY(!w.ReportBtn->isEnabled());
}
