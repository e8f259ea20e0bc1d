// End to end: the real main window, the Qt serial backend and the system's port directory
// against ztl-sim as a process on its pty, entered as COM1 in the settings file's device table
// (section "Устройства"), as the run command does. For each protocol: connect through
// ConnectBtn, the identity line and the model appear, the diagnostics grid and the clock pane
// fill, polling goes on batch after batch, and switching off closes the port, after which the
// simulator hears nothing more. Only message boxes are faked; time is the real time, and the
// event loop runs as in the program (no sleeping waits on the pty).
#include "exchange/clock.h"
#include "exchange/exchange_pty.h"
#include "exchange/qt_serial_port.h"
#include "link/settings_file.h"
#include "link/system_port_directory.h"
#include "support/fake_user_dialogs.h"
#include "widgets/design_fonts.h"
#include "widgets/form_controller.h"
#include "widgets/tform1.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace ztl;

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

private:
    bool startSim(const QStringList &args);
    // Requests the simulator has logged so far (its --verbose lines "hh:mm:ss.zzz < ...").
    int requestsHeard() const;
    void makeWindow(ProtocolKind protocol, int address);

    QTemporaryDir dir_;
    QString link_;
    std::unique_ptr<QProcess> sim_;
    QString simOutput_;

    FakeUserDialogs dialogs_;
    SystemClock clock_;
    std::unique_ptr<SystemPortDirectory> directory_;
    std::unique_ptr<TForm1> form_;
    FormController *controller_ = nullptr; // owned by the form
};

void TestAppE2e::cleanup()
{
    form_.reset(); // the window, the session and the port go before the directory
    controller_ = nullptr;
    directory_.reset();
    dialogs_.messages.clear();
    if (sim_) {
        if (sim_->state() != QProcess::NotRunning) {
            sim_->kill();
            sim_->waitForFinished(5000);
        }
        sim_.reset();
    }
    simOutput_.clear();
    QFile::remove(dir_.filePath("comport.ini"));
}

bool TestAppE2e::startSim(const QStringList &args)
{
    link_ = dir_.filePath("ztl-port");
    sim_ = std::make_unique<QProcess>();
    sim_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(sim_.get(), &QProcess::readyReadStandardOutput, sim_.get(),
            [this] { simOutput_ += QString::fromUtf8(sim_->readAllStandardOutput()); });
    sim_->start(QStringLiteral(ZTL_SIM_PATH), QStringList{"--link", link_} + args);
    return sim_->waitForStarted(5000) &&
           runEventLoop(10000, [this] { return simOutput_.contains("listening on"); });
}

int TestAppE2e::requestsHeard() const
{
    static const QRegularExpression request("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} < ",
                                            QRegularExpression::MultilineOption);
    int n = 0;
    for (auto it = request.globalMatch(simOutput_); it.hasNext(); it.next())
        ++n;
    return n;
}

void TestAppE2e::makeWindow(ProtocolKind protocol, int address)
{
    const QString path = dir_.filePath("comport.ini");
    SettingsFile file(path);
    PortSettings settings;
    settings.ComNumber = 1;
    settings.Baud = 115200;
    settings.Protocol = protocol;
    settings.ModuleAddress = std::uint8_t(address);
    QVERIFY(file.writePortSettings(settings));
    QVERIFY(file.writeDeviceTable({{1, link_}}));

    directory_ = std::make_unique<SystemPortDirectory>(SettingsFile(path));
    form_ = std::make_unique<TForm1>();
    controller_ = new FormController(*form_, std::make_unique<QtSerialPort>(directory_.get()),
                                     *directory_, dialogs_, clock_, path);
    controller_->start();
    form_->show();
}

void TestAppE2e::connectPollAndSwitchOff_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("statePane");
    QTest::newRow("ZTL-USB") << "ztl" << 1 << "Открыт, ZTL_USB, №  1";
    QTest::newRow("Modbus-RTU") << "modbus" << 7 << "Открыт, Modbus_RTU, №  7";
}

void TestAppE2e::connectPollAndSwitchOff()
{
    QFETCH(QString, protocol);
    QFETCH(int, address);
    QFETCH(QString, statePane);
    QVERIFY(startSim({"--protocol", protocol, "--address", QString::number(address), "--baud",
                      "115200", "--verbose"}));
    makeWindow(protocol == "modbus" ? ProtocolKind::ModbusRtu : ProtocolKind::ZtlUsb, address);
    TForm1 &w = *form_;
    ModuleSession &s = controller_->session();

    // Start-up: the stored port is the simulator's link, opened; nothing asked of the user.
    QVERIFY2(dialogs_.messages.empty(),
             qPrintable(dialogs_.messages.empty() ? QString() : dialogs_.messages[0].text));
    QVERIFY(s.port().isOpen());
    QVERIFY(heldByUs(link_));
    QCOMPARE(w.ComPortSettingPane->text(), QString("COM1: 115200, 8 ,Нет, 1"));
    QCOMPARE(w.ComPorStatePane->text(), statePane);

    // Connect.
    QSignalSpy diagnostics(&s, &ModuleSession::diagnosticsShown);
    QSignalSpy clocks(&s, &ModuleSession::clockShown);
    QSignalSpy built(&s, &ModuleSession::deviceViewsBuilt);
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
    QVERIFY(dialogs_.messages.empty());

    // Switching off: the port is closed and the simulator hears nothing more.
    QVERIFY(heldByUs(link_));
    QTest::mouseClick(w.ConnectBtn, Qt::LeftButton);
    QVERIFY(!w.ConnectBtn->isChecked());
    QCOMPARE(w.ConnectBtn->toolTip(), QString("Подключить"));
    QVERIFY(!s.port().isOpen());
    QVERIFY(!heldByUs(link_));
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
    QVERIFY(s.port().isOpen());
    QVERIFY(runEventLoop(15000, [&] { return built.count() == 2 && clocks.count() > 0; }));
    QVERIFY(w.PageStateDataZTL->isVisible());
    QCOMPARE(w.InfoFirmwarePane->text(), identity);
    QCOMPARE(w.ConnectBtn->toolTip(), QString("Отключить опрос"));

    // Closing the window (FormClose) stops it all the same way.
    QVERIFY(w.close());
    QVERIFY(!s.port().isOpen());
    QVERIFY(!heldByUs(link_));
    runEventLoop(300);
    const int heardAtClose = requestsHeard();
    runEventLoop(1500);
    QCOMPARE(requestsHeard(), heardAtClose);
    QVERIFY(dialogs_.messages.empty());
}

QTEST_MAIN(TestAppE2e)
#include "tst_app_e2e.moc"
