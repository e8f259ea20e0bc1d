// The application at the level of its main window (start-up, port settings and dialog,
// polling, replies, identification, diagnostics, clock): the real TForm1 and its controller on a
// fake port directory, fake dialogs and a fake clock; a module, where one is needed, is the
// simulator core on a fake port in virtual time. Everything is driven by clicks on the window's own
// controls and checked on its controls.
#include "app_rig.h"

#include "widgets/design_fonts.h"
#include "widgets/monitor_view.h"
#include "widgets/tselect_port_dlg.h"

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <utility>

using namespace ztl;
using namespace ztl::test;

using K = RequestKind;
// QTest::addColumn and QFETCH carry values through the meta-type system, so a list of request
// kinds needs this declaration before it can be a table column. It has to stand at global scope,
// outside any namespace.
Q_DECLARE_METATYPE(ztl::test::Kinds)

namespace {

// Compared as a whole, line break included. Both the warning at start-up and the one on switching
// on with the port gone carry exactly this text; the particular reason goes into the box's details
// instead.
const QString kPortWarning = QStringLiteral("COM порт недоступен.\nВыберите доступный COM порт.");

// Searches Panel1 at any depth. isVisible() is true only when the parents are shown too, so the
// form must have been shown before the call. The names come back sorted, so expected lists are
// written in alphabetical order and say nothing about positions.
QStringList visibleToolButtons(TForm1 &form)
{
    QStringList names;
    for (QToolButton *b : form.Panel1->findChildren<QToolButton *>())
        if (b->isVisible())
            names << b->objectName();
    names.sort();
    return names;
}

// Reads rows 0 to rows - 1, header row included. The grid takes the column first and the row
// second, so grid->cell(1, 4) is the value column of the fifth row.
QStringList gridColumn(const StringGrid *grid, int column, int rows)
{
    QStringList texts;
    for (int r = 0; r < rows; ++r)
        texts << grid->cell(column, r);
    return texts;
}

// Counts the controller's TU channels, not the widgets on the panel, so a test can tell rows left
// over from an earlier connection by the number alone.
int tuRows(SimWindow &rig)
{
    return int(rig.f.controller->tuChannels().size());
}

// A failed QVERIFY returns from this helper only: the test is marked as failed, but the calling
// test goes on with its next line. The visibility check keeps a test from driving a button the
// user could not reach.
void click(QAbstractButton *button)
{
    QVERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
}

// Channels a board adds, by board code, with scheme 0 (the simulator's block): {TS, TU}.
std::pair<int, int> boardChannels(int code)
{
    switch (code) {
    case 0:
        return {0, 32};
    case 1:
        return {18, 0};
    case 2:
        return {0, 18};
    case 3:
        return {0, 4};
    // Codes without a case, such as 5, 7 and 255 in the tables below, add no channels. Boards 1
    // and 2 together give 18 TS and 18 TU, boards 3 and 1 give 18 TS and 4 TU.
    default:
        return {0, 0};
    }
}

// Rows 0 to 7 of the grid's name column, the header being row 0. The order matters: the tests
// address the value column by these row numbers, for example 3 for the reset cause and 7 for the
// battery voltage. The two board captions follow in rows 8 and 9.
const QStringList kDiagnosticsNames = {"Наименование", "Модификация",
                                       "Версия ПО",    "Причина сброса",
                                       "Конфигурация", "Часы реального времени",
                                       "Время/Дата",   "Напряжение батареи, В"};

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table
// for the test of the same name. Each test builds its own fixture, so no window, port or settings
// file passes from one test to the next.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, so the fonts are in place before any form is built.
    void initTestCase() { installDesignFonts(); }

    // Start-up.
    void startUpLook();
    void startWithoutUsablePort_data();
    void startWithoutUsablePort();
    void statusPanesAtStart_data();
    void statusPanesAtStart();
    void startUpWarningSaysWhy_data();
    void startUpWarningSaysWhy();
    void settingsReadBackAtTheNextStart();

    // Polling on and off through ConnectBtn.
    void switchingOnQueuesIdentification_data();
    void switchingOnQueuesIdentification();
    void switchingOffStopsTheExchange_data();
    void switchingOffStopsTheExchange();
    void conversationOrder_data();
    void conversationOrder();
    void switchingOnWithThePortGone();
    void reconnectingReplacesTheTriggers();
    void silentModuleKeepsPolling();

    // The views of a connection.
    void viewsBuiltOncePerConnection_data();
    void viewsBuiltOncePerConnection();
    void viewsRebuiltAtTheNextConnection();
    void diagnosticsTexts();
    void clockAndItsSynchronisation();
    void bootloaderView();

    // Take-down.
    void takeDown_data();
    void takeDown();
    void switchingOffBeforeTheViews();
    void portLossPutsTheLightOut();
    void theLightShowsTheLinkAfterReconnecting_data();
    void theLightShowsTheLinkAfterReconnecting();
    void closingTheWindow();
    void logFolderWithoutAFileManager();

    // The settings dialog through SetCOMPortBtn.
    void portDialogConfirmed();
    void portDialogCancelled();
    void portDialogWithoutPortChangesNothing();
    void portDialogAfterAStartWithoutPort();
    void portDialogWithoutAnyPort();
};

// ---- start-up ------------------------------------------------------------------------------

void TestMainWindow::startUpLook()
{
    // A stored, existing COM1 is the plain case: make() must open the port without a message and
    // without starting to poll. The form is shown before the checks because nothing in a hidden
    // window counts as visible.
    FormFixture f;
    f.useComOne(0);
    f.make();
    f.form->show();
    TForm1 &w = *f.form;

    QVERIFY(f.dialogs.messages.empty());
    QCOMPARE(visibleToolButtons(w), (QStringList{"AboutBtn", "ConnectBtn", "LoadConfigFileBtn",
                                                 "ReportBtn", "SaveConfigFileBtn", "SetCOMPortBtn"}));
    // QRect::right() is x + width - 1, so right() + 3 leaves two free pixels between the buttons.
    // The module's hidden buttons must not keep their places in between.
    QCOMPARE(w.SaveConfigFileBtn->x(), w.ConnectBtn->geometry().right() + 3); // no hole
    QVERIFY(!w.ReportBtn->isEnabled()); // no module yet
    QVERIFY(!w.ConnectBtn->isChecked());
    QCOMPARE(w.ConnectBtn->toolTip(), QString("Включить опрос"));
    QVERIFY(!w.PageConfigZTL->isVisible());
    QVERIFY(!w.PageStateDataZTL->isVisible());
    QVERIFY(w.ConfigZTLBox->isVisible());
    QVERIFY(w.StateDataZTLdBox->isVisible());
    // Being visible and being lit are separate states of the light, so both are checked: a light
    // that is hidden but still lit would show a stale link when it next appears.
    QVERIFY(!w.ConnectStatusLight->isVisible());
    QVERIFY(!w.ConnectStatusLight->isLit());
    QVERIFY(!w.ReadRetroBox->isVisible());
    QCOMPARE(w.MonitorMessRichEdit->lineCount(), 0);
    QVERIFY(w.MonitorMessRichEdit->toPlainText().isEmpty());
    QCOMPARE(w.ComPortSettingPane->text(), QString("COM1: 19200, 8 ,Нет, 1"));
    // The address is padded to three characters, hence the two spaces before 1; 17 gets one space
    // and 247 none.
    QCOMPARE(w.ComPorStatePane->text(), QString("Открыт, ZTL_USB, №  1"));
    QCOMPARE(w.InfoFirmwarePane->text(), QString());
    QCOMPARE(w.DevDateTimePane->text(), QString());
    // The port is open, nothing is queued and nothing was sent.
    QVERIFY(f.port->isOpen());
    QVERIFY(f.controller->session().cycle().requestQueue().isEmpty());
    // A window that polls sends its first request within 200 ms, so 2000 ms of virtual time
    // without a frame shows that opening the port alone starts no exchange.
    f.port->advance(2000);
    QVERIFY(f.port->sentFrames().isEmpty());
}

void TestMainWindow::startWithoutUsablePort_data()
{
    QTest::addColumn<QByteArray>("file");  // empty: no file
    QTest::addColumn<int>("existingPort"); // 0: none
    QTest::newRow("no file, no port") << QByteArray() << 0;
    // Without a settings file COM10 is not picked by itself, although a stored COM12 is accepted
    // in the table of status panes. The limit concerns the automatic choice, not the stored
    // number.
    QTest::newRow("no file, only COM10") << QByteArray() << 10;
    // portSection takes port number, speed, parity, stop bits, protocol and address, in that
    // order. COM1 exists here, yet it must not stand in for the stored COM3.
    QTest::newRow("stored COM3 missing") << portSection(3, 115200, 2, 2, 1, 7) << 1;
}

void TestMainWindow::startWithoutUsablePort()
{
    QFETCH(QByteArray, file);
    QFETCH(int, existingPort);
    FormFixture f;
    // An empty array stands for no file at all, so nothing is written then; the last check of the
    // test relies on that difference.
    if (!file.isEmpty())
        f.writeSettings(file);
    if (existingPort)
        f.directory.addPort(std::uint16_t(existingPort));
    std::vector<bool> windowShownAtWarning;
    // The hook has to be in place before make(), which is where the warning comes up. It can
    // therefore run before the form exists, so the pointer is tested first.
    f.dialogs.onMessage = [&](const MessageBoxRequest &) {
        windowShownAtWarning.push_back(f.form && f.form->isVisible());
    };
    f.make();
    f.form->show(); // as the program does once the start-up is through

    QCOMPARE(f.dialogs.messages.size(), std::size_t(1));
    // Exactly one entry, and it is false: the box came up while the window was not yet on the
    // screen. A second warning or a window shown too early would both change this list.
    QCOMPARE(windowShownAtWarning, std::vector<bool>{false});
    const MessageBoxRequest &box = f.dialogs.messages[0];
    QCOMPARE(box.text, kPortWarning);
    QCOMPARE(box.title, QString());
    QCOMPARE(box.icon, DialogIcon::Warning);
    QCOMPARE(box.buttons, DialogButtons::Ok);
    QCOMPARE(box.defaultButton, DialogAnswer::Ok);

    TForm1 &w = *f.form;
    QVERIFY(w.isVisible());
    // isHidden() tells that the button itself was hidden, whereas a false isVisible() could also
    // come from a parent that is not shown.
    QVERIFY(w.ConnectBtn->isHidden());
    QVERIFY(!w.ConnectBtn->isChecked());
    QCOMPARE(visibleToolButtons(w),
             (QStringList{"AboutBtn", "LoadConfigFileBtn", "ReportBtn", "SaveConfigFileBtn",
                          "SetCOMPortBtn"}));
    QCOMPARE(w.ComPortSettingPane->text(), QString("COM ?"));
    QCOMPARE(w.ComPorStatePane->text(), QString());
    QVERIFY(!f.port->isOpen());
    // A missing file and an empty one both compare equal to an empty array here, so the next line
    // checks separately that no file was created.
    QCOMPARE(fileBytes(f.settingsPath()), file); // not written, not created
    QCOMPARE(QFile::exists(f.settingsPath()), !file.isEmpty());
}

void TestMainWindow::statusPanesAtStart_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("ports");
    QTest::addColumn<QString>("settingsPane");
    QTest::addColumn<QString>("statePane");

    // The pane texts follow from the stored codes: parity 0, 1 and 2 read Нет, Нечет and Чет,
    // protocol 0 and 1 read ZTL_USB and Modbus_RTU. The figure 8 is the same in each row with a
    // usable port.
    QTest::newRow("COM1 19200 none 1, ZTL-USB 1")
        << portSection(1, 19200, 0, 1, 0, 1) << QList<int>{1} << "COM1: 19200, 8 ,Нет, 1"
        << "Открыт, ZTL_USB, №  1";
    QTest::newRow("COM3 115200 even 2, Modbus-RTU 247")
        << portSection(3, 115200, 2, 2, 1, 247) << QList<int>{1, 3} << "COM3: 115200, 8 ,Чет, 2"
        << "Открыт, Modbus_RTU, №247";
    QTest::newRow("COM12 2400 odd 1, Modbus-RTU 17")
        << portSection(12, 2400, 1, 1, 1, 17) << QList<int>{12} << "COM12: 2400, 8 ,Нечет, 1"
        << "Открыт, Modbus_RTU, № 17";
    // With no file the first of COM4, COM6 and COM10 is taken, together with the default speed,
    // parity, stop bits, protocol and address.
    QTest::newRow("first run takes COM4")
        << QByteArray() << QList<int>{4, 6, 10} << "COM4: 19200, 8 ,Нет, 1"
        << "Открыт, ZTL_USB, №  1";
    QTest::newRow("keys missing: defaults")
        << QByteArray("[Порт]\nCOM=2\n") << QList<int>{2} << "COM2: 19200, 8 ,Нет, 1"
        << "Открыт, ZTL_USB, №  1";
    QTest::newRow("garbage values: defaults")
        << QByteArray("[Порт]\nCOM=x1\nСкорость=fast\nПаритет=?\nСтоп бит=\nПротокол=zz\n"
                      "Адрес ЗТЛ=-\n")
        << QList<int>{1} << "COM1: 19200, 8 ,Нет, 1"
        << "Открыт, ZTL_USB, №  1";
    // Values the program cannot use are taken as the defaults.
    QTest::newRow("values out of range: defaults")
        << portSection(1, -5, 5, 3, 4, 0) << QList<int>{1} << "COM1: 19200, 8 ,Нет, 1"
        << "Открыт, ZTL_USB, №  1";
    // "[Порт]" and the keys in Windows-1251, as the Windows tools write them.
    QTest::newRow("Windows-1251 file")
        << QByteArray(
               "[\xCF\xEE\xF0\xF2]\r\nCOM=5\r\n\xD1\xEA\xEE\xF0\xEE\xF1\xF2\xFC=57600\r\n"
               "\xCF\xE0\xF0\xE8\xF2\xE5\xF2=1\r\n\xD1\xF2\xEE\xEF \xE1\xE8\xF2=2\r\n"
               "\xCF\xF0\xEE\xF2\xEE\xEA\xEE\xEB=1\r\n\xC0\xE4\xF0\xE5\xF1 \xC7\xD2\xCB=3\r\n")
        << QList<int>{5} << "COM5: 57600, 8 ,Нечет, 2"
        << "Открыт, Modbus_RTU, №  3";
    QTest::newRow("stored port missing")
        << portSection(3, 9600, 0, 1, 0, 1) << QList<int>{1} << "COM ?"
        << "";
    QTest::newRow("no port at all") << QByteArray() << QList<int>{} << "COM ?"
                                    << "";
}

void TestMainWindow::statusPanesAtStart()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, ports);
    QFETCH(QString, settingsPane);
    QFETCH(QString, statePane);
    FormFixture f;
    if (!file.isEmpty())
        f.writeSettings(file);
    // The ports must be in the directory before make(), because the start-up decides there and
    // then whether the stored port can be used.
    for (int n : ports)
        f.directory.addPort(std::uint16_t(n));
    f.make();
    QCOMPARE(f.form->ComPortSettingPane->text(), settingsPane);
    QCOMPARE(f.form->ComPorStatePane->text(), statePane);
    QCOMPARE(f.form->ComPortSettingPane->toolTip(), QString("Параметры COM порта"));
    QCOMPARE(f.form->ComPorStatePane->toolTip(),
             QString("Состояние COM порта, протокол, адрес ЗТЛ"));
    // The port must be open exactly when a port is named in the pane: "COM ?" goes with a closed
    // port in both failing rows.
    QCOMPARE(f.port->isOpen(), settingsPane != "COM ?");
}

void TestMainWindow::startUpWarningSaysWhy_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("deviceKnown");
    QTest::addColumn<QString>("details");
    // Both rows store the same COM3 and differ only in what the directory knows: nothing at all
    // about the port, or a device path that is not there at the moment.
    QTest::newRow("stored port without a device")
        << portSection(3, 19200, 0, 1, 0, 1) << false << "Порту COM3 не сопоставлено устройство.";
    QTest::newRow("stored port's device unplugged")
        << portSection(3, 19200, 0, 1, 0, 1) << true
        << "Устройство /dev/serial/by-id/usb-ZTL не найдено (не подключено?).";
}

void TestMainWindow::startUpWarningSaysWhy()
{
    // The stored port cannot be used: the warning keeps its designed text and its details say
    // why, as they do when the port cannot be opened later.
    QFETCH(QByteArray, file);
    QFETCH(bool, deviceKnown);
    QFETCH(QString, details);
    FormFixture f;
    f.writeSettings(file);
    // Registering the port with exists set to false models an unplugged device. Its failureReason
    // must reach the box's details word for word; without an entry the details name the port
    // number instead.
    if (deviceKnown) {
        FakePortDirectory::Port port;
        port.path = "/dev/serial/by-id/usb-ZTL";
        port.exists = false;
        port.failureReason = "Устройство /dev/serial/by-id/usb-ZTL не найдено (не подключено?).";
        f.directory.setPort(3, port);
    }
    f.make();
    QCOMPARE(f.dialogs.messages.size(), std::size_t(1));
    QCOMPARE(f.dialogs.messages[0].text, kPortWarning);
    QCOMPARE(f.dialogs.messages[0].details, details);
    QVERIFY(f.form->ConnectBtn->isHidden());
}

void TestMainWindow::settingsReadBackAtTheNextStart()
{
    // A first start writes the file; the next start reads it back unchanged, leaves it as it
    // is and comes up the same.
    QByteArray written;
    QString settingsPane, statePane;
    {
        // The inner block destroys the first form, controller and port before the second start.
        // Only the file's bytes and the two pane texts are carried over, so whatever the second
        // window shows comes from the file.
        FormFixture f;
        f.directory.addPort(4);
        f.make();
        written = fileBytes(f.settingsPath());
        settingsPane = f.form->ComPortSettingPane->text();
        statePane = f.form->ComPorStatePane->text();
    }
    QVERIFY(!written.isEmpty());
    FormFixture f;
    f.writeSettings(written);
    f.directory.addPort(4);
    f.make();
    QVERIFY(f.dialogs.messages.empty());
    QCOMPARE(f.form->ComPortSettingPane->text(), settingsPane);
    QCOMPARE(f.form->ComPorStatePane->text(), statePane);
    // Compared byte for byte: a start that merely rewrote the same settings in another layout or
    // encoding would fail here.
    QCOMPARE(fileBytes(f.settingsPath()), written);
    QVERIFY(f.port->isOpen());
    // An open port alone would not prove much; the device path shows that the stored number 4 was
    // resolved through the directory again.
    QCOMPARE(f.port->devicePath(), QString("/dev/fake4"));
}

// ---- polling on and off --------------------------------------------------------------------

void TestMainWindow::switchingOnQueuesIdentification_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<Kinds>("kinds");
    QTest::addColumn<QString>("firstLineBytes");
    // Over ZTL-USB only the identity is queued at first, and the other reads follow its reply. The
    // Modbus-RTU row has all four reads queued from the start. The leading Idle entry is the
    // lead-in that delays the first frame.
    QTest::newRow("ZTL-USB") << 0 << Kinds{K::Idle, K::ReadIdentity}
                             << QString("3A 02 00 00 00 00 20 DE");
    // station 1, function 3, register 0x0100, 16 registers, CRC low byte first
    QTest::newRow("Modbus-RTU")
        << 1 << Kinds{K::Idle, K::ReadIdentity, K::ReadConfig, K::ReadDiagnostics, K::ReadClock}
        << QString::fromLatin1(
               modbusFrame(QByteArray::fromHex("010301000010")).toHex(' ').toUpper());
}

void TestMainWindow::switchingOnQueuesIdentification()
{
    QFETCH(int, protocol);
    QFETCH(Kinds, kinds);
    QFETCH(QString, firstLineBytes);
    FormFixture f;
    f.useComOne(protocol);
    f.make();
    f.form->show();
    TForm1 &w = *f.form;
    ModuleSession &s = f.controller->session();
    // Lines of an earlier connection go when polling is switched on.
    s.monitor().appendMonitorLine("old line", monitor_colors::white, monitor_colors::green);
    QCOMPARE(w.MonitorMessRichEdit->lineCount(), 1);

    click(w.ConnectBtn);
    QVERIFY(w.ConnectBtn->isChecked());
    QCOMPARE(w.ConnectBtn->toolTip(), QString("Отключить опрос"));
    QVERIFY(w.ConnectStatusLight->isVisible());
    QVERIFY(w.ReadRetroBox->isVisible());
    // Looked at before any virtual time passes, so the queue still holds everything the click put
    // in, Idle included.
    QCOMPARE(queuedKinds(s), kinds);
    // Without an armed timer the queue would never be worked off: the trigger's deadline is the
    // sign that the exchange will start by itself once time moves on.
    QVERIFY(f.port->timerDeadline(s.cycle().timerTrigger()).has_value());
    QCOMPARE(w.MonitorMessRichEdit->lineCount(), 0);
    QVERIFY(f.port->sentFrames().isEmpty());

    // One tick later the lead-in is gone and the identification leaves: the first line.
    f.port->advance(200);
    QCOMPARE(f.port->sentFrames().size(), 1);
    QVERIFY(w.MonitorMessRichEdit->lineCount() >= 1);
    const QString first = w.MonitorMessRichEdit->lineText(0);
    // Lines starting with "< " are requests and lines starting with "> " are replies. The byte
    // count and the bytes are looked for further along in the line, so whatever stands between is
    // left open.
    QVERIFY2(first.startsWith("< "), qPrintable(first));
    QVERIFY2(first.contains("   8 Байт " + firstLineBytes + " "), qPrintable(first));
}

void TestMainWindow::switchingOffStopsTheExchange_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("ZTL-USB") << 0;
    QTest::newRow("Modbus-RTU") << 1;
}

void TestMainWindow::switchingOffStopsTheExchange()
{
    QFETCH(int, protocol);
    FormFixture f;
    f.useComOne(protocol);
    f.make();
    f.form->show();
    TForm1 &w = *f.form;
    ModuleSession &s = f.controller->session();
    click(w.ConnectBtn);
    f.port->advance(300); // the identification is on its way, unanswered
    // The number sent so far is the baseline. Later checks ask that it does not grow, which works
    // for both protocols whatever has gone out in 300 ms.
    const int sent = f.port->sentFrames().size();
    QVERIFY(sent >= 1);

    click(w.ConnectBtn);
    QVERIFY(!w.ConnectBtn->isChecked());
    QCOMPARE(w.ConnectBtn->toolTip(), QString("Включить опрос")); // no views to take down
    QVERIFY(!w.ConnectStatusLight->isVisible());
    QVERIFY(!w.ReadRetroBox->isVisible());
    QVERIFY(w.ConnectBtn->isVisible());
    // Switching off closes the port as well as stopping the queue, in contrast to the state after
    // start-up, where the port is open while polling is off.
    QVERIFY(!f.port->isOpen());
    QVERIFY(queuedKinds(s).empty());
    const int lines = w.MonitorMessRichEdit->lineCount();
    // Long enough for a request left waiting to be given up or repeated. Neither a frame nor a
    // monitor line may come of the one that was cut off.
    f.port->advance(5000);
    QCOMPARE(f.port->sentFrames().size(), sent);
    QCOMPARE(w.MonitorMessRichEdit->lineCount(), lines);

    // And on again: the identification afresh.
    click(w.ConnectBtn);
    QVERIFY(f.port->isOpen());
    // Only the first two entries are compared, because they are the same for both protocols, while
    // the rest of the queue differs.
    QCOMPARE(queuedKinds(s).front(), K::Idle);
    QCOMPARE(queuedKinds(s).at(1), K::ReadIdentity);
}

void TestMainWindow::conversationOrder_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("answerMs"); // -1: on a serial line; else on USB, answering after so long
    QTest::addColumn<Kinds>("connection");
    QTest::addColumn<Kinds>("batch");
    // 18 TS channels: 270 bytes, six reads of 45 over ZTL-USB, 240 + 30 bytes over Modbus-RTU.
    const Kinds ztlConnection{K::ReadIdentity, K::ReadConfig,      K::ReadConfig,
                              K::ReadConfig,   K::ReadDiagnostics, K::ReadClock};
    // 270 bytes for 18 channels is 15 bytes a channel, so no read cuts a channel in two: 45 bytes
    // hold three channels, 240 hold sixteen and 30 hold two.
    const Kinds ztlBatch{K::ReadDiagnostics, K::ReadClock,    K::ReadTsStates, K::ReadTsStates,
                         K::ReadTsStates,    K::ReadTsStates, K::ReadTsStates, K::ReadTsStates};
    const Kinds modbusConnection{K::ReadIdentity, K::ReadConfig, K::ReadDiagnostics, K::ReadClock};
    const Kinds modbusBatch{K::ReadDiagnostics, K::ReadClock, K::ReadTsStates, K::ReadTsStates};
    // std::pair deduces const char * for each name, so the three entries have one common type
    // despite names of different length. Three links times two protocols make six rows, and the
    // order of requests must not depend on the link.
    for (const auto &[link, answerMs] :
         {std::pair{"serial line", -1}, std::pair{"USB at once", 0}, std::pair{"USB 1 ms", 1}}) {
        QTest::addRow("ZTL-USB, %s", link) << 0 << answerMs << ztlConnection << ztlBatch;
        QTest::addRow("Modbus-RTU, %s", link) << 1 << answerMs << modbusConnection << modbusBatch;
    }
}

void TestMainWindow::conversationOrder()
{
    QFETCH(int, protocol);
    QFETCH(int, answerMs);
    QFETCH(Kinds, connection);
    QFETCH(Kinds, batch);
    SimSettings settings;
    settings.protocol = protocol ? ProtocolKind::ModbusRtu : ProtocolKind::ZtlUsb;
    SimWindow rig(settings);
    // A negative value leaves the simulator on its serial line; 0 or more switches it to USB with
    // that answering time in milliseconds.
    if (answerMs >= 0)
        rig.sim.setUsbTiming(answerMs);
    click(rig.form().ConnectBtn);
    rig.run(8000);

    const Kinds seen = rig.moduleKinds();
    // The run must cover the connection and more than three whole batches, or the loop below could
    // pass on hardly any data: more than 6 + 3 * 8 = 30 requests over ZTL-USB and more than 4 + 3
    // * 4 = 16 over Modbus-RTU.
    QVERIFY(seen.size() > connection.size() + 3 * batch.size());
    QCOMPARE(Kinds(seen.begin(), seen.begin() + qsizetype(connection.size())), connection);
    // After the connection's own requests, nothing but polling batches.
    for (std::size_t i = connection.size(); i < seen.size(); ++i)
        QCOMPARE(seen[i], batch[(i - connection.size()) % batch.size()]);
    // Every request was answered.
    for (int i = 0; i < rig.form().MonitorMessRichEdit->lineCount(); ++i) {
        const QString line = rig.form().MonitorMessRichEdit->lineText(i);
        QVERIFY2(!line.contains("Нет ответа."), qPrintable(line));
    }
    QVERIFY(rig.form().ConnectStatusLight->isLit());
    QCOMPARE(rig.form().ConnectStatusLight->toolTip(), QString("Соединение установлено"));
}

void TestMainWindow::switchingOnWithThePortGone()
{
    FormFixture f;
    f.useComOne(0);
    f.make();
    f.form->show();
    TForm1 &w = *f.form;
    // Removed only after make(), so the start-up succeeded and opened the port. The click must
    // notice by itself that the port is no longer there.
    f.directory.removePort(1);
    click(w.ConnectBtn);

    QCOMPARE(f.dialogs.messages.size(), std::size_t(1));
    QCOMPARE(f.dialogs.messages[0].text, kPortWarning);
    QCOMPARE(f.dialogs.messages[0].icon, DialogIcon::Warning);
    QVERIFY(w.ConnectBtn->isHidden());
    // The click had checked the button; it must be unchecked again by the failure, so that it does
    // not claim polling is on.
    QVERIFY(!w.ConnectBtn->isChecked());
    QCOMPARE(w.ComPortSettingPane->text(), QString("COM ?"));
    QVERIFY(!f.port->isOpen());
    QVERIFY(queuedKinds(f.controller->session()).empty());
    // Polling is off again: the light goes out of sight (it shows nothing while polling is
    // off); the archive box stays until the next switching off or take-down.
    QVERIFY(!w.ConnectStatusLight->isVisible());
    QVERIFY(!w.ConnectStatusLight->isLit());
    QVERIFY(w.ReadRetroBox->isVisible());
    f.port->advance(2000);
    QVERIFY(f.port->sentFrames().isEmpty());
}

void TestMainWindow::reconnectingReplacesTheTriggers()
{
    // Every switching on opens the port afresh with new trigger handles;
    // those of the connection before are removed, not left to pile up connection after
    // connection.
    FormFixture f;
    f.useComOne(0);
    f.make();
    f.form->show();
    ModuleSession &s = f.controller->session();
    click(f.form->ConnectBtn);
    const auto oldTimer = s.cycle().timerTrigger();
    QVERIFY(oldTimer != 0);
    // The first click switches polling off and the second switches it on again, which gives the
    // port a new timer trigger.
    click(f.form->ConnectBtn);
    click(f.form->ConnectBtn);
    const auto newTimer = s.cycle().timerTrigger();
    QVERIFY(newTimer != 0);
    QVERIFY(f.port->timerDeadline(newTimer).has_value());
    // The port may hand out the same number again, and then there is no old trigger to look for.
    // Otherwise the old handle is armed on purpose: if it had not been removed, it would now have
    // a deadline.
    if (newTimer != oldTimer) {
        f.port->setTimerTrigger(oldTimer, 1, true);
        QVERIFY2(!f.port->timerDeadline(oldTimer).has_value(),
                 "the trigger of the previous connection is still there");
    }
    f.port->advance(300);
    // A leftover trigger firing next to the new one could send the identification a second time,
    // so the count must be exactly one.
    QCOMPARE(f.port->sentFrames().size(), 1); // the identification, once
}

void TestMainWindow::silentModuleKeepsPolling()
{
    FormFixture f;
    f.useComOne(0);
    f.make();
    f.form->show();
    TForm1 &w = *f.form;
    click(w.ConnectBtn);
    f.port->advance(10000);

    // Identification, then batches of diagnostics and clock, each given up after 9 ticks and
    // followed by a reply wait of quiet line (a late reply is never taken for the next one's).
    QVERIFY(f.port->sentFrames().size() >= 7);
    QVERIFY(w.ConnectStatusLight->isVisible());
    QVERIFY(!w.ConnectStatusLight->isLit());
    QCOMPARE(w.ConnectStatusLight->toolTip(), QString("Нет соединения"));
    int unanswered = 0;
    for (int i = 0; i < w.MonitorMessRichEdit->lineCount(); ++i) {
        const QString line = w.MonitorMessRichEdit->lineText(i);
        // Only reply lines are counted. Each of them must report zero bytes, because nothing on
        // this fake port ever answers.
        if (line.startsWith("> ")) {
            QVERIFY2(line.contains("   0 Байт Нет ответа."), qPrintable(line));
            ++unanswered;
        }
    }
    // One fewer than the seven frames asked for above, because the last request may still be
    // waiting for its reply when time stops.
    QVERIFY(unanswered >= 6);
    QVERIFY(!w.PageStateDataZTL->isVisible());
    QVERIFY(w.ReadConfigBtn->isHidden());
    QCOMPARE(w.InfoFirmwarePane->text(), QString());
}

// ---- the views of a connection -------------------------------------------------------------

void TestMainWindow::viewsBuiltOncePerConnection_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("board1");
    QTest::addColumn<int>("board2");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("board1Caption");
    QTest::addColumn<QString>("board2Caption");

    QTest::newRow("ZTL-USB 1/2") << 0 << 1 << 2 << "ЗТЛ-18/18-24"
                                 << "Плата №1 - ТС-18"
                                 << "Плата №2 - ТУ-18";
    QTest::newRow("Modbus-RTU 1/2") << 1 << 1 << 2 << "ЗТЛ-18/18-24"
                                    << "Плата №1 - ТС-18"
                                    << "Плата №2 - ТУ-18";
    QTest::newRow("ZTL-USB 0/7") << 0 << 0 << 7 << "ЗТЛ-0/16-24"
                                 << "Плата №1 - ТУ-32"
                                 << "Плата №2 - Нет";
    QTest::newRow("Modbus-RTU 1/1") << 1 << 1 << 1 << "ЗТЛ-36/0-24"
                                    << "Плата №1 - ТС-18"
                                    << "Плата №2 - ТС-18";
    QTest::newRow("Modbus-RTU 3/1") << 1 << 3 << 1 << "ЗТЛ-18/4R-220"
                                    << "Плата №1 - ТУ-4"
                                    << "Плата №2 - ТС-18";
    QTest::newRow("ZTL-USB 2/2") << 0 << 2 << 2 << "ЗТЛ-0/36-24"
                                 << "Плата №1 - ТУ-18"
                                 << "Плата №2 - ТУ-18";
    QTest::newRow("ZTL-USB 255/2") << 0 << 255 << 2 << "ЗТЛ-???"
                                   << "Плата №1 - ???"
                                   << "Плата №2 - ТУ-18";
    // Neither code adds channels, so both channel tabs must stay hidden and the diagnostics tab is
    // the only one checked in front.
    QTest::newRow("Modbus-RTU 5/7") << 1 << 5 << 7 << "ЗТЛ-???"
                                    << "Плата №1 - ???"
                                    << "Плата №2 - Нет";
}

void TestMainWindow::viewsBuiltOncePerConnection()
{
    QFETCH(int, protocol);
    QFETCH(int, board1);
    QFETCH(int, board2);
    QFETCH(QString, model);
    QFETCH(QString, board1Caption);
    QFETCH(QString, board2Caption);
    SimSettings settings;
    settings.protocol = protocol ? ProtocolKind::ModbusRtu : ProtocolKind::ZtlUsb;
    settings.board1Code = std::uint8_t(board1);
    settings.board2Code = std::uint8_t(board2);
    SimWindow rig(settings);
    TForm1 &w = rig.form();
    // Both spies are attached before the click, so no signal of the connection can be missed.
    QSignalSpy built(&rig.session().device(), &DeviceData::moduleIdentified);
    QSignalSpy diagnostics(&rig.session().device(), &DeviceData::diagnosticsRead);
    click(w.ConnectBtn);
    rig.run(4000);
    QCOMPARE(built.count(), 1);

    // The buttons that need a module, the settings pages on their first tab.
    QCOMPARE(
        visibleToolButtons(w),
        (QStringList{"AboutBtn", "ConnectBtn", "LoadConfigFileBtn", "ReadConfigBtn", "ReportBtn",
                     "SaveConfigFileBtn", "SetCOMPortBtn", "SyncDateTimeBtn", "WriteConfigBtn"}));
    // The three buttons stand 37 pixels apart, at 227, 264 and 301. At start-up, without a module,
    // the first of them sits directly behind ConnectBtn instead.
    QCOMPARE(w.SaveConfigFileBtn->x(), 227); // behind the module's three
    QCOMPARE(w.LoadConfigFileBtn->x(), 264);
    QCOMPARE(w.ReportBtn->x(), 301);
    QVERIFY(w.ReportBtn->isEnabled()); // a module is known: its report can be made
    QVERIFY(w.PageConfigZTL->isVisible());
    QCOMPARE(w.PageConfigZTL->currentWidget(), w.TabSheet1);
    QCOMPARE(gridColumn(w.ParamIEC870StringGrid, 0, 5),
             (QStringList{"Наименование", "Длина адреса канального уровня", "Длина адреса ASDU",
                          "Длина причины передачи", "Длина адреса объекта информации"}));
    QCOMPARE(gridColumn(w.ParamIEC870StringGrid, 1, 5),
             (QStringList{"Значение", "1", "1", "1", "2"}));

    // The state pages on the diagnostics tab, its grid named and filled.
    QVERIFY(w.PageStateDataZTL->isVisible());
    QCOMPARE(w.PageStateDataZTL->currentWidget(), w.TabStateModul);
    QVERIFY(w.isTabShown(w.TabStateModul));
    const StringGrid *grid = w.ValueDiagnosticsdGrid;
    // Eleven rows: the eight fixed names, the two board captions and one row that must stay empty.
    QCOMPARE(gridColumn(grid, 0, 11),
             (kDiagnosticsNames + QStringList{board1Caption, board2Caption, QString()}));
    // The expected text is built from the simulator's own identity, and the next line pins it to a
    // literal. If the helper and the window went wrong in the same way, that literal would still
    // catch it.
    const QString identity = expectedIdentity(rig.sim.module().identity());
    QCOMPARE(identity, QString("ApplZTL v 1.4 ztl-sim 15.01.2025"));
    QCOMPARE(grid->cell(1, 0), QString("Значение"));
    QCOMPARE(grid->cell(1, 1), model);
    QCOMPARE(grid->cell(1, 2), identity);
    QCOMPARE(w.InfoFirmwarePane->text(), identity);
    QVERIFY(!grid->cell(1, 4).isEmpty());
    QVERIFY(!grid->cell(1, 7).isEmpty());
    QCOMPARE(grid->cell(1, 10), QString());

    // TS table and TU panel only where the boards have channels.
    const int ts = boardChannels(board1).first + boardChannels(board2).first;
    const int tu = boardChannels(board1).second + boardChannels(board2).second;
    QCOMPARE(w.isTabShown(w.TabDIModul), ts != 0);
    QCOMPARE(w.isTabShown(w.TabDOModul), tu != 0);
    QCOMPARE(int(rig.session().records().counts.tsCount), ts);
    QCOMPARE(int(rig.session().records().counts.tuCount), tu);
    QCOMPARE(tuRows(rig), tu);
    // One row more than there are channels, for the header.
    if (ts)
        QCOMPARE(w.DIStringGrid->gridRowCount(), ts + 1);

    // Later diagnostics replies only refresh the grid: what the user changed stays.
    w.PageStateDataZTL->setCurrentWidget(tu ? w.TabDOModul : w.TabStateModul);
    QWidget *front = w.PageStateDataZTL->currentWidget();
    const int refreshes = diagnostics.count();
    rig.run(5000);
    // Proves that enough replies came in to make the following checks mean something; without them
    // an unchanged window would be no surprise.
    QVERIFY(diagnostics.count() >= refreshes + 3);
    QCOMPARE(built.count(), 1);
    QCOMPARE(w.PageStateDataZTL->currentWidget(), front);
    QCOMPARE(tuRows(rig), tu);
}

void TestMainWindow::viewsRebuiltAtTheNextConnection()
{
    SimWindow rig(SimSettings{});
    TForm1 &w = rig.form();
    QSignalSpy built(&rig.session().device(), &DeviceData::moduleIdentified);
    click(w.ConnectBtn);
    rig.run(3000);
    QCOMPARE(built.count(), 1);
    click(w.ConnectBtn);
    QVERIFY(!w.PageStateDataZTL->isVisible());
    // Marks the end of the first connection in the simulator's list, so that moduleKinds(before)
    // returns only what the module heard after it.
    const std::size_t before = rig.sim.exchanges().size();

    click(w.ConnectBtn);
    QCOMPARE(w.MonitorMessRichEdit->lineCount(), 0);
    rig.run(3000);
    QCOMPARE(built.count(), 2);
    // The module is identified anew: identity, the block, diagnostics, clock, then polling.
    const Kinds again = rig.moduleKinds(before);
    QVERIFY(again.size() > 6);
    QCOMPARE(Kinds(again.begin(), again.begin() + 6),
             (Kinds{K::ReadIdentity, K::ReadConfig, K::ReadConfig, K::ReadConfig,
                    K::ReadDiagnostics, K::ReadClock}));
    QVERIFY(w.PageStateDataZTL->isVisible());
    QVERIFY(w.isTabShown(w.TabDIModul));
    QVERIFY(w.isTabShown(w.TabDOModul));
    // Rows added without removing the earlier ones would give 36 here.
    QCOMPARE(tuRows(rig), 18); // the rows of the first connection are gone
    QCOMPARE(w.ConnectBtn->toolTip(), QString("Отключить опрос"));
}

void TestMainWindow::diagnosticsTexts()
{
    SimSettings settings;
    settings.protocol = ProtocolKind::ModbusRtu;
    SimWindow rig(settings);
    // 0x0D and the later 0x02 are opposites in their four low bits, 1101 against 0010. The texts
    // for configuration, clock synchronisation and both boards must therefore all change between
    // the two steps.
    rig.sim.module().setStatusFlags(0x0D);
    // The texts are listed from the lowest bit up. 0x06 has bits 1 and 2 set, which gives the
    // second and third of the seven names that 0x7F produces further down.
    rig.sim.module().setResetCauses(0x06);
    // The voltage follows code * 9.9 / 4095, shown with two decimals: 4095 gives 9.90, 1365 is a
    // third of that and gives 3.30, and 0 gives 0.00.
    rig.sim.module().setBatteryCode(4095);
    TForm1 &w = rig.form();
    click(w.ConnectBtn);
    rig.run(3000);
    const StringGrid *grid = w.ValueDiagnosticsdGrid;
    QCOMPARE(grid->cell(1, 3), QString("Вывод NRST, Включение питания"));
    QCOMPARE(grid->cell(1, 4), QString("Заводские установки (нет конфигурации)."));
    QCOMPARE(grid->cell(1, 5), QString("Синхронизация времени - нет."));
    QCOMPARE(grid->cell(1, 7), QString("9.90"));
    QCOMPARE(grid->cell(1, 8), QString("Ошибка."));
    QCOMPARE(grid->cell(1, 9), QString("Ошибка."));

    // The module changes: the next batches show it; no reset cause keeps the last text.
    rig.sim.module().setStatusFlags(0x02);
    rig.sim.module().setResetCauses(0x00);
    rig.sim.module().setBatteryCode(1365);
    // The values are changed in the running module without reconnecting, so the new texts can only
    // come from the diagnostics reads of ordinary polling.
    rig.run(3000);
    QCOMPARE(grid->cell(1, 3), QString("Вывод NRST, Включение питания"));
    QCOMPARE(grid->cell(1, 4), QString("Установки пользователя (конфигурация считана)."));
    QCOMPARE(grid->cell(1, 5), QString("Синхронизация времени - да."));
    QCOMPARE(grid->cell(1, 7), QString("3.30"));
    QCOMPARE(grid->cell(1, 8), QString("Нет ошибок."));
    QCOMPARE(grid->cell(1, 9), QString("Нет ошибок."));

    rig.sim.module().setResetCauses(0x7F);
    rig.sim.module().setBatteryCode(0);
    rig.run(3000);
    QCOMPARE(grid->cell(1, 3),
             QString("Флаги OBL, Вывод NRST, Включение питания, Программый сброс, "
                     "Сторожевой таймер, Оконный таймер, Контроллер пониженного напряжения"));
    QCOMPARE(grid->cell(1, 7), QString("0.00"));
}

void TestMainWindow::clockAndItsSynchronisation()
{
    SimWindow rig(SimSettings{}); // the module's clock: 15.01.2025 10:00 plus virtual time
    TForm1 &w = rig.form();
    click(w.ConnectBtn);
    rig.run(3000);
    const QString pane = w.DevDateTimePane->text();
    // The last digit of the seconds is left open, because it depends on when the latest clock read
    // fell within the three seconds of virtual time.
    QVERIFY2(QRegularExpression("^Время/Дата: 10:00:0\\d / 15\\.01\\.2025$").match(pane).hasMatch(),
             qPrintable(pane));
    // mid(12) cuts off "Время/Дата: ", which is twelve characters, and leaves the time and date
    // that the grid shows without that prefix.
    QCOMPARE(w.ValueDiagnosticsdGrid->cell(1, 6), pane.mid(12));
    QCOMPARE(w.ValueDiagnosticsdGrid->cell(1, 5), QString("Синхронизация времени - нет."));

    // Set from the PC's clock, a Saturday: the write goes behind the batch in progress, the
    // module's new time shows with a later read.
    rig.f.clock.setNow(QDateTime(QDate(2025, 3, 1), QTime(9, 5, 7, 600)));
    const std::size_t before = rig.sim.exchanges().size();
    click(w.SyncDateTimeBtn);
    // Looked at straight after the click, while the write is still queued. It stands last, so
    // requests already waiting go out before it.
    QCOMPARE(queuedKinds(rig.session()).back(), K::WriteClock);
    rig.run(3000);
    const Kinds after = rig.moduleKinds(before);
    // Exactly one write, so the click is neither lost nor repeated by later batches. It also
    // guarantees that the search below finds an element before its iterator is used.
    QCOMPARE(std::count(after.begin(), after.end(), K::WriteClock), 1);
    const auto written =
        std::find_if(rig.sim.exchanges().begin() + qsizetype(before), rig.sim.exchanges().end(),
                     [](const auto &e) { return e.response.kind == K::WriteClock; });
    // ':' N addr(0x0100) op(1) then the nine bytes: 01.03.25, Saturday (7), 09:05:07, ms 0
    QCOMPARE(written->request.mid(5, 9).toHex(' '), QByteArray("01 03 19 07 09 05 07 00 00"));
    const QString synced = w.DevDateTimePane->text();
    // The module's clock runs on after the write, so any second from 07 to 19 is accepted; the
    // hour, minute and date must match exactly.
    QVERIFY2(QRegularExpression("^Время/Дата: 09:05:(0[7-9]|1\\d) / 01\\.03\\.2025$")
                 .match(synced)
                 .hasMatch(),
             qPrintable(synced));
    QCOMPARE(w.ValueDiagnosticsdGrid->cell(1, 6), synced.mid(12));
    QCOMPARE(w.ValueDiagnosticsdGrid->cell(1, 5), QString("Синхронизация времени - да."));

    // Switching off leaves the last time shown.
    click(w.ConnectBtn);
    QCOMPARE(w.DevDateTimePane->text(), synced);
}

void TestMainWindow::bootloaderView()
{
    SimSettings settings;
    settings.bootloader = true;
    SimWindow rig(settings);
    TForm1 &w = rig.form();
    click(w.ConnectBtn);
    rig.run(4000);

    const QString identity = expectedIdentity(rig.sim.module().identity());
    QCOMPARE(identity, QString("LoadZTL v 1.4 ztl-sim boot"));
    QCOMPARE(w.InfoFirmwarePane->text(), identity);
    QVERIFY(!w.PageConfigZTL->isVisible());
    // The state pages are shown for the diagnostics grid alone, although the record of built views
    // stays at zero. A test for a visible page is therefore not a test for built views.
    QVERIFY(w.PageStateDataZTL->isVisible());
    QCOMPARE(w.PageStateDataZTL->currentWidget(), w.TabStateModul);
    QVERIFY(w.isTabShown(w.TabStateModul));
    QVERIFY(!w.isTabShown(w.TabDIModul));
    QVERIFY(!w.isTabShown(w.TabDOModul));
    QVERIFY(w.DIStringGrid->isHidden());
    QVERIFY(w.ConfirmTUBox->isHidden());
    const StringGrid *grid = w.ValueDiagnosticsdGrid;
    QCOMPARE(gridColumn(grid, 0, 3), (QStringList{"Наименование", "Модификация", "Версия ПО"}));
    QCOMPARE(gridColumn(grid, 1, 3),
             (QStringList{"Значение", "Загрузчик ПО модуля ЗТЛ", identity}));
    // The buttons stay as they were, no views are built; the firmware button is reachable.
    QCOMPARE(visibleToolButtons(w), (QStringList{"AboutBtn", "ConnectBtn", "LoadConfigFileBtn",
                                                 "ReportBtn", "SaveConfigFileBtn", "SetCOMPortBtn"}));
    QCOMPARE(rig.session().records().viewsBuilt, std::uint8_t(0));
    QVERIFY(w.UpdateFWBtn->isVisible());
    // No follow-ups after the identity (no read of the block at 0x0300): polling batches
    // only, diagnostics at 0x0200 and clock at 0x0100, which the bootloader refuses.
    QStringList addresses;
    // In a ZTL-USB frame the address follows the start character and the length byte, so it is two
    // bytes from index 2, high byte first.
    for (const auto &frame : rig.port().sentFrames())
        addresses << QString::fromLatin1(frame.bytes.mid(2, 2).toHex());
    QCOMPARE(addresses.front(), QString("0000"));
    QVERIFY(addresses.size() >= 7);
    // Index 0 is the identity read. From there odd positions are diagnostics and even ones the
    // clock: 1 gives 0200, 2 gives 0100, 3 gives 0200 again.
    for (int i = 1; i < addresses.size(); ++i)
        QCOMPARE(addresses[i], QString(i % 2 ? "0200" : "0100"));
}

// ---- take-down -----------------------------------------------------------------------------

void TestMainWindow::takeDown_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("ZTL-USB") << 0;
    QTest::newRow("Modbus-RTU") << 1;
}

void TestMainWindow::takeDown()
{
    QFETCH(int, protocol);
    SimSettings settings;
    settings.protocol = protocol ? ProtocolKind::ModbusRtu : ProtocolKind::ZtlUsb;
    SimWindow rig(settings);
    TForm1 &w = rig.form();
    QSignalSpy reset(&rig.session().device(), &DeviceData::moduleForgotten);
    click(w.ConnectBtn);
    rig.run(3000);
    QVERIFY(w.PageStateDataZTL->isVisible());
    // Texts are noted while the module is connected, to be compared after the take-down with what
    // has to stay on the screen.
    const QString identity = w.InfoFirmwarePane->text();
    const QString clock = w.DevDateTimePane->text();
    const QString settingsPane = w.ComPortSettingPane->text();
    const QString statePane = w.ComPorStatePane->text();
    const QString model = w.ValueDiagnosticsdGrid->cell(1, 1);

    click(w.ConnectBtn);
    // Counted after the click, since it serves as the baseline for the silence afterwards and not
    // as a check of the take-down itself.
    const int lines = w.MonitorMessRichEdit->lineCount();
    QCOMPARE(reset.count(), 1);
    QVERIFY(!w.ConnectBtn->isChecked());
    // Once views have been taken down the tip reads "Подключить". If polling is switched off
    // before a module was identified, it goes back to "Включить опрос".
    QCOMPARE(w.ConnectBtn->toolTip(), QString("Подключить"));
    QCOMPARE(visibleToolButtons(w), (QStringList{"AboutBtn", "ConnectBtn", "LoadConfigFileBtn",
                                                 "ReportBtn", "SaveConfigFileBtn", "SetCOMPortBtn"}));
    QVERIFY(!w.PageConfigZTL->isVisible());
    QVERIFY(!w.PageStateDataZTL->isVisible());
    QVERIFY(!w.isTabShown(w.TabDIModul));
    QVERIFY(!w.isTabShown(w.TabDOModul));
    QVERIFY(w.DIStringGrid->isHidden());
    QVERIFY(w.ConfirmTUBox->isHidden());
    QVERIFY(!w.ReadRetroBox->isVisible());
    QVERIFY(!w.ConnectStatusLight->isVisible());
    QVERIFY(w.DOScrollBox->content()->findChildren<QPushButton *>().isEmpty());
    QVERIFY(tuRows(rig) == 0);
    // Clearing this record matters for the next connection: the views are built again only from a
    // state in which none are marked as built.
    QCOMPARE(rig.session().records().viewsBuilt, std::uint8_t(0));
    QVERIFY(rig.session().records().counts.tsRecords.empty());
    QVERIFY(!rig.port().isOpen());
    QVERIFY(queuedKinds(rig.session()).empty());
    // What stays: the monitor, the panes, the last identity line; the grid is not cleared.
    QVERIFY(lines > 0);
    QCOMPARE(w.InfoFirmwarePane->text(), identity);
    QCOMPARE(w.DevDateTimePane->text(), clock);
    QCOMPARE(w.ComPortSettingPane->text(), settingsPane);
    QCOMPARE(w.ComPorStatePane->text(), statePane);
    QCOMPARE(w.ValueDiagnosticsdGrid->cell(1, 1), model);
    // And the module hears nothing more.
    const std::size_t heard = rig.sim.exchanges().size();
    rig.run(5000);
    QCOMPARE(rig.sim.exchanges().size(), heard);
    QCOMPARE(w.MonitorMessRichEdit->lineCount(), lines);
}

void TestMainWindow::switchingOffBeforeTheViews()
{
    SimWindow rig(SimSettings{});
    TForm1 &w = rig.form();
    QSignalSpy reset(&rig.session().device(), &DeviceData::moduleForgotten);
    click(w.ConnectBtn);
    rig.run(150); // the identity is on its way
    click(w.ConnectBtn);
    // No module was identified yet, so there is none to forget and the signal must not be sent.
    // After a full connection the same click sends it once.
    QCOMPARE(reset.count(), 0);
    QCOMPARE(w.ConnectBtn->toolTip(), QString("Включить опрос"));
    QVERIFY(!rig.port().isOpen());
    QVERIFY(queuedKinds(rig.session()).empty());
    const int lines = w.MonitorMessRichEdit->lineCount();
    rig.run(3000); // the reply that was on its way is never dispatched
    QCOMPARE(w.MonitorMessRichEdit->lineCount(), lines);
    QCOMPARE(w.InfoFirmwarePane->text(), QString());
    QVERIFY(!w.PageStateDataZTL->isVisible());
}

// The port vanishes while the module is polled (views built, light green): the port-loss check
// takes the views down and polling goes off without a click; the light goes out with it.
void TestMainWindow::portLossPutsTheLightOut()
{
    SimWindow rig(SimSettings{});
    TForm1 &w = rig.form();
    click(w.ConnectBtn);
    rig.run(3000);
    QVERIFY(w.PageStateDataZTL->isVisible());
    QVERIFY(w.ConnectStatusLight->isVisible());
    QVERIFY(w.ConnectStatusLight->isLit());

    // The entry goes before the loss is reported, because the check that follows looks the port up
    // again and must find it missing.
    rig.f.directory.ports[1].exists = false;
    rig.port().simulateLoss();
    QCoreApplication::processEvents(); // the hook hands over through the event loop
    // The hook only schedules the check on the fake clock, so nothing has happened to the window
    // until runPending() runs it. The result 1 means that a single loss leads to a single check.
    QCOMPARE(rig.f.clock.runPending(), 1);
    QCOMPARE(rig.f.dialogs.messages.size(), std::size_t(1)); // "COM 1 не доступен"
    QVERIFY(!w.ConnectBtn->isChecked());
    QVERIFY(!w.PageStateDataZTL->isVisible());
    QVERIFY(!w.ConnectStatusLight->isVisible());
    QVERIFY(!w.ConnectStatusLight->isLit());
}

void TestMainWindow::theLightShowsTheLinkAfterReconnecting_data()
{
    QTest::addColumn<bool>("portLost");
    QTest::newRow("polling switched off and on") << false;
    QTest::newRow("port lost, then switched on again") << true;
}

// However polling ended, the first reply after switching on again lights the light.
void TestMainWindow::theLightShowsTheLinkAfterReconnecting()
{
    QFETCH(bool, portLost);
    SimWindow rig(SimSettings{});
    TForm1 &w = rig.form();
    click(w.ConnectBtn);
    rig.run(3000);
    QVERIFY(w.ConnectStatusLight->isLit());

    if (portLost) {
        // The same steps as in the port-loss test: mark the port as gone, report the loss, let the
        // event loop deliver it, then run the scheduled check.
        rig.f.directory.ports[1].exists = false;
        rig.port().simulateLoss();
        QCoreApplication::processEvents();
        QCOMPARE(rig.f.clock.runPending(), 1);
        QVERIFY(!w.ConnectBtn->isChecked());
        // The port has to be back before the next click, otherwise switching on would end in the
        // warning and hide the button.
        rig.f.directory.ports[1].exists = true;
    } else {
        click(w.ConnectBtn);
        QVERIFY(!w.ConnectBtn->isChecked());
    }
    // Both ways of ending must leave the light off, so that the lit light found later can only
    // come from a reply in the new connection.
    QVERIFY(!w.ConnectStatusLight->isLit());
    click(w.ConnectBtn);
    QVERIFY(w.ConnectBtn->isChecked());
    rig.run(3000);
    QVERIFY(w.PageStateDataZTL->isVisible());
    QVERIFY(w.ConnectStatusLight->isVisible());
    QVERIFY(w.ConnectStatusLight->isLit());
    QCOMPARE(w.ConnectStatusLight->toolTip(), QString("Соединение установлено"));
}

// With nothing to open a folder with, "Открыть папку журнала" says where the folder is.
void TestMainWindow::logFolderWithoutAFileManager()
{
    FormFixture f;
    f.useComOne(0);
    f.make();
    MonitorView *view = f.form->MonitorMessRichEdit;
    const QString folder = f.dir.filePath("logs");
    view->setLogFolder(folder);
    // The opener's result tells whether something took the folder: false leads to the message, and
    // true, further down, must not add another one.
    view->setUrlOpener([](const QUrl &) { return false; });
    view->openLogFolder();
    QCOMPARE(f.dialogs.messages.size(), std::size_t(1));
    // The message shows the path in the platform's own notation, so the expected path is converted
    // in the same way before comparing.
    QVERIFY2(f.dialogs.messages[0].text.contains(QDir::toNativeSeparators(folder)),
             qPrintable(f.dialogs.messages[0].text));
    QCOMPARE(f.dialogs.messages[0].icon, DialogIcon::Information);

    view->setUrlOpener([](const QUrl &) { return true; });
    view->openLogFolder();
    QCOMPARE(f.dialogs.messages.size(), std::size_t(1));
}

void TestMainWindow::closingTheWindow()
{
    SimWindow rig(SimSettings{});
    TForm1 &w = rig.form();
    click(w.ConnectBtn);
    rig.run(3000);
    QVERIFY(w.PageStateDataZTL->isVisible());
    // close() returns true only if the window accepted it. Closing during polling must do the same
    // work as switching off: close the port, empty the queue and forget the module.
    QVERIFY(w.close());
    QVERIFY(!rig.port().isOpen());
    QVERIFY(queuedKinds(rig.session()).empty());
    QVERIFY(!rig.session().device().moduleKnown());
    // In a closed window isVisible() is false for everything inside, so isHidden() is used to show
    // that the pages and the button were themselves taken down.
    QVERIFY(w.PageStateDataZTL->isHidden());
    QVERIFY(w.ReadConfigBtn->isHidden());
    const std::size_t heard = rig.sim.exchanges().size();
    rig.run(3000);
    QCOMPARE(rig.sim.exchanges().size(), heard);
}

// ---- the settings dialog -------------------------------------------------------------------

void TestMainWindow::portDialogConfirmed()
{
    FormFixture f;
    f.useComOne(0);
    f.directory.addPort(3);
    f.make();
    f.form->show();
    TForm1 &w = *f.form;

    QStringList listed;
    QString presetPort, presetBaud, presetStop;
    // -2 is a value no combo box reports, as its index is -1 when nothing is selected. If the
    // dialog never opened, the comparisons below fail instead of passing by chance.
    int presetParity = -2, presetProtocol = -2, presetAddress = -2;
    // The handler has to be registered before the click, since the click does not return until the
    // modal dialog is closed. For the same reason the captured local variables are still alive
    // when it runs.
    whenModal<TSelectPortDlg>([&](TSelectPortDlg &d) {
        for (int i = 0; i < d.ComPortBox->count(); ++i)
            listed << d.ComPortBox->itemText(i);
        // The presets are read before anything is changed, so they show what the program put into
        // the dialog from the current settings.
        presetPort = d.ComPortBox->currentText();
        presetBaud = d.BaudRateBox->currentText();
        presetParity = d.ParityBox->currentIndex();
        presetStop = d.StopBitBox->currentText();
        presetProtocol = d.ProtokolBox->currentIndex();
        presetAddress = d.NetAddresEdit->value();
        d.ComPortBox->setCurrentIndex(d.ComPortBox->findText("COM3"));
        d.BaudRateBox->setCurrentIndex(d.BaudRateBox->findText("115200"));
        d.ParityBox->setCurrentIndex(2);
        d.StopBitBox->setCurrentIndex(d.StopBitBox->findText("2"));
        d.ProtokolBox->setCurrentIndex(1);
        d.NetAddresEdit->setValue(247);
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    });
    click(w.SetCOMPortBtn);
    QVERIFY(!QApplication::activeModalWidget());

    QCOMPARE(listed, (QStringList{"COM1", "COM3"}));
    QCOMPARE(presetPort, QString("COM1"));
    QCOMPARE(presetBaud, QString("19200"));
    QCOMPARE(presetParity, 0);
    QCOMPARE(presetStop, QString("1"));
    QCOMPARE(presetProtocol, 0);
    QCOMPARE(presetAddress, 1);

    QVERIFY(f.dialogs.messages.empty());
    QCOMPARE(w.ComPortSettingPane->text(), QString("COM3: 115200, 8 ,Чет, 2"));
    QCOMPARE(w.ComPorStatePane->text(), QString("Открыт, Modbus_RTU, №247"));
    QVERIFY(w.ConnectBtn->isVisible());
    // The open port took the new values at once.
    QCOMPARE(f.port->devicePath(), QString("/dev/fake3"));
    QCOMPARE(f.port->baud(), 115200);
    QCOMPARE(f.port->parity(), std::uint8_t(2));
    QCOMPARE(f.port->stopBits(), std::uint16_t(2));
    // The file: section "Порт", the six keys in their designed order, in UTF-8.
    const QString text = QString::fromUtf8(fileBytes(f.settingsPath()));
    // The pattern accepts only the six known keys at the start of a line and allows spaces around
    // the equals sign. Matches come in file order, so comparing the list checks the order as well
    // as the values.
    const QRegularExpression keys(
        "^(COM|Скорость|Паритет|Стоп бит|Протокол|Адрес ЗТЛ)\\s*=\\s*(\\S*)",
        QRegularExpression::MultilineOption);
    QStringList found;
    for (auto it = keys.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        found << m.captured(1) + "=" + m.captured(2);
    }
    QCOMPARE(found, (QStringList{"COM=3", "Скорость=115200", "Паритет=2", "Стоп бит=2",
                                 "Протокол=1", "Адрес ЗТЛ=247"}));
    QVERIFY(text.contains("[Порт]"));

    // The next connection speaks Modbus-RTU to station 247.
    click(w.ConnectBtn);
    QCOMPARE(queuedKinds(f.controller->session()),
             (Kinds{K::Idle, K::ReadIdentity, K::ReadConfig, K::ReadDiagnostics, K::ReadClock}));
    f.port->advance(200);
    // The first byte of a Modbus-RTU frame is the station address. Without the cast, 247 (F7 hex)
    // would come out negative where char is signed.
    QCOMPARE(std::uint8_t(f.port->lastFrame().at(0)), std::uint8_t(247));

    // A new dialog each time: the list holds each port once, the current one selected.
    click(w.ConnectBtn);
    QStringList listedAgain;
    QString selectedAgain;
    whenModal<TSelectPortDlg>([&](TSelectPortDlg &d) {
        for (int i = 0; i < d.ComPortBox->count(); ++i)
            listedAgain << d.ComPortBox->itemText(i);
        selectedAgain = d.ComPortBox->currentText();
        d.reject();
    });
    click(w.SetCOMPortBtn);
    QCOMPARE(listedAgain, (QStringList{"COM1", "COM3"}));
    QCOMPARE(selectedAgain, QString("COM3"));
}

void TestMainWindow::portDialogCancelled()
{
    FormFixture f;
    f.useComOne(0);
    f.directory.addPort(3);
    f.make();
    f.form->show();
    TForm1 &w = *f.form;
    const QByteArray file = fileBytes(f.settingsPath());
    // Everything checked below is "unchanged", which would also hold if no dialog had appeared.
    // The flag rules that out.
    bool shown = false;
    whenModal<TSelectPortDlg>([&](TSelectPortDlg &d) {
        shown = true;
        // Real changes are made before cancelling, so the test would notice values that are taken
        // over as soon as they are selected.
        d.ComPortBox->setCurrentIndex(d.ComPortBox->findText("COM3"));
        d.BaudRateBox->setCurrentIndex(0);
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    click(w.SetCOMPortBtn);
    QVERIFY(shown);
    QCOMPARE(fileBytes(f.settingsPath()), file);
    QCOMPARE(w.ComPortSettingPane->text(), QString("COM1: 19200, 8 ,Нет, 1"));
    QCOMPARE(w.ComPorStatePane->text(), QString("Открыт, ZTL_USB, №  1"));
    QCOMPARE(f.port->devicePath(), QString("/dev/fake1"));
    QCOMPARE(f.port->baud(), 19200);
}

void TestMainWindow::portDialogWithoutPortChangesNothing()
{
    FormFixture f;
    f.directory.addPort(1);
    FormController &c = f.make();
    const PortSettings before = c.session().portSettings();
    const QByteArray fileBefore = fileBytes(f.settingsPath());
    const std::size_t messagesBefore = f.dialogs.messages.size();
    // The fields are port, speed, parity, stop bits, protocol and address. The three calls lack in
    // turn the port, the speed and the protocol, where -1 means no selection. Each must be refused
    // as a whole, with one message.
    QVERIFY(!c.applyPortDialog(PortDialogValues{"", "", 0, "1", 0, 1}));
    QVERIFY(!c.applyPortDialog(PortDialogValues{"COM2", "", 0, "1", 0, 1}));
    QVERIFY(!c.applyPortDialog(PortDialogValues{"COM2", "9600", 0, "1", -1, 1}));
    // The settings in memory and the file are compared separately, so a refusal that had already
    // changed one of them would be caught.
    QCOMPARE(c.session().portSettings(), before);
    QCOMPARE(fileBytes(f.settingsPath()), fileBefore);
    QCOMPARE(f.dialogs.messages.size(), messagesBefore + 3);
    QCOMPARE(f.dialogs.messages.back().text,
             QString("Параметры не изменены: не выбран порт, скорость, стоп биты или протокол."));
}

void TestMainWindow::portDialogAfterAStartWithoutPort()
{
    FormFixture f;
    f.make();
    f.form->show();
    TForm1 &w = *f.form;
    QVERIFY(w.ConnectBtn->isHidden());
    QCOMPARE(f.dialogs.messages.size(), std::size_t(1));

    // A device is plugged in; the user picks it.
    f.directory.addPort(2);
    QString selected;
    whenModal<TSelectPortDlg>([&](TSelectPortDlg &d) {
        selected = d.ComPortBox->currentText();
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    });
    click(w.SetCOMPortBtn);
    QCOMPARE(selected, QString("COM2")); // the stored port is not there: the first one
    // Still only the warning from the start: the choice is accepted without a further box.
    QCOMPARE(f.dialogs.messages.size(), std::size_t(1));
    QVERIFY(w.ConnectBtn->isVisible());
    QCOMPARE(w.ComPortSettingPane->text(), QString("COM2: 19200, 8 ,Нет, 1"));
    // "Открыт" although the dialog flow does not open the port.
    QCOMPARE(w.ComPorStatePane->text(), QString("Открыт, ZTL_USB, №  1"));
    QVERIFY(!f.port->isOpen());
    QVERIFY(QFile::exists(f.settingsPath()));
    // Read through a new SettingsFile object, so the number comes from the disk and not from
    // values the controller still holds.
    const auto stored = SettingsFile(f.settingsPath()).readPortSettings();
    QVERIFY(stored.has_value());
    QCOMPARE(stored->ComNumber, std::uint16_t(2));

    // Polling opens it.
    click(w.ConnectBtn);
    QVERIFY(f.port->isOpen());
    QCOMPARE(f.port->devicePath(), QString("/dev/fake2"));
    QCOMPARE(queuedKinds(f.controller->session()), (Kinds{K::Idle, K::ReadIdentity}));
}

void TestMainWindow::portDialogWithoutAnyPort()
{
    // No port at start and none now: the dialog says so; confirming it anyway changes nothing.
    FormFixture f;
    f.make();
    f.form->show();
    TForm1 &w = *f.form;
    // Starts at -1, so that the 0 expected below proves the dialog opened and its list was really
    // empty.
    int listed = -1;
    whenModal<TSelectPortDlg>([&](TSelectPortDlg &d) {
        listed = d.ComPortBox->count();
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    });
    click(w.SetCOMPortBtn);
    QCOMPARE(listed, 0);
    // Three boxes in this order: the warning at start-up, the note that there are no ports when
    // the dialog is requested, and one more after confirming without a port.
    QCOMPARE(f.dialogs.messages.size(), std::size_t(3));
    QCOMPARE(f.dialogs.messages[1].text, QString("Нет доступных COM портов."));
    QCOMPARE(f.dialogs.messages[1].title, QString());
    QCOMPARE(f.dialogs.messages[1].icon, DialogIcon::Warning);
    QCOMPARE(f.dialogs.messages[1].buttons, DialogButtons::Ok);
    QVERIFY(w.ConnectBtn->isHidden());
    QCOMPARE(w.ComPortSettingPane->text(), QString("COM ?"));
    QCOMPARE(w.ComPorStatePane->text(), QString());
    // Neither the start nor the confirmed empty dialog may leave a settings file behind, or the
    // next start would no longer count as the first.
    QVERIFY(!QFile::exists(f.settingsPath()));
}

// Supplies main() with an application object for the widgets. The class with Q_OBJECT is defined
// in a source file, so the generated moc code has to be included after it.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
