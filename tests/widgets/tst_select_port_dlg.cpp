// The port settings dialog: its controls, its port list and reading its values back.

#include "support/fake_port_directory.h"
#include "support/fake_user_dialogs.h"
#include "support/widget_probes.h"
#include "widgets/numeric_edit.h"
#include "widgets/tselect_port_dlg.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace ztl;
using namespace ztl::test;

// Drives a real TSelectPortDlg against a fake port directory and fake message boxes, so neither
// hardware nor a user is needed. The usual path is to add ports to the fake, construct the dialog,
// hand it a PortSettings with preset, show it, act on its controls, and turn values() back into
// settings with portSettingsFrom, which gives nothing when a choice is missing. Tests that press
// keys or turn the wheel first wait until the window is active, because the keyboard focus depends
// on it. Each test has its own fakes and dialog.
class TestSelectPortDlg : public QObject {
    Q_OBJECT

private slots:
    void controlsAsDesigned();
    void portList_data();
    void portList();
    void noPortWarns();
    void shownTwiceListsEachPortOnce();
    void itemsTellTheDeviceBehindThem();
    void presetSelectsByText_data();
    void presetSelectsByText();
    void valuesReadBack();
    void fastTransferBox_data();
    void fastTransferBox();
    void missingChoiceGivesNoValues_data();
    void missingChoiceGivesNoValues();
    void enterInAListMovesOn_data();
    void enterInAListMovesOn();
    void enterOnOkConfirms();
    void refusedAddressKeepsTheDialogOpen();
    void wheelChangesAListOnlyWithFocus_data();
    void wheelChangesAListOnlyWithFocus();
    void renderForReview();
};

void TestSelectPortDlg::controlsAsDesigned()
{
    // The fakes are declared before the dialog in each test, so they are destroyed after it and
    // outlive its use of them.
    FakePortDirectory ports;
    FakeUserDialogs dialogs;
    TSelectPortDlg dlg(ports, dialogs);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Параметры COM порта"));
    QCOMPARE(dlg.size(), QSize(304, 291));
    QVERIFY(!dlg.FastTransferBox->isChecked());
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
    QCOMPARE(itemsOf(dlg.BaudRateBox),
             (QStringList{"2400", "4800", "9600", "19200", "57600", "115200"}));
    QCOMPARE(dlg.BaudRateBox->currentText(), QStringLiteral("9600"));
    QCOMPARE(itemsOf(dlg.ParityBox), (QStringList{"Нет", "Нечет", "Чет"}));
    QCOMPARE(dlg.ParityBox->currentText(), QStringLiteral("Нет"));
    QCOMPARE(itemsOf(dlg.StopBitBox), (QStringList{"1", "2"}));
    QCOMPARE(dlg.StopBitBox->currentText(), QStringLiteral("1"));
    QCOMPARE(itemsOf(dlg.ProtokolBox), (QStringList{"ZTL-USB", "Modbus-RTU"}));
    QCOMPARE(dlg.ProtokolBox->currentText(), QStringLiteral("ZTL-USB"));
    // The protocol list is the one that takes typing, so its text can be something that is not in
    // the list.
    QVERIFY(dlg.ProtokolBox->isEditable());
    QVERIFY(!dlg.ComPortBox->isEditable());
    QVERIFY(!dlg.BaudRateBox->isEditable());
    // The port directory is empty and the dialog has not been shown, so there is nothing to list
    // and no warning yet.
    QCOMPARE(dlg.ComPortBox->count(), 0);
    QCOMPARE(dlg.NetAddresEdit->minimum(), 1);
    QCOMPARE(dlg.NetAddresEdit->maximum(), 255);
    QCOMPARE(dlg.NetAddresEdit->value(), 1);
    QVERIFY(dlg.NetAddresEdit->alignment() & Qt::AlignLeft);
    QCOMPARE(dlg.OKBtn->text(), QStringLiteral("OK"));
    QVERIFY(dlg.OKBtn->isDefault());
    QCOMPARE(dlg.CancelBtn->text(), QStringLiteral("Отмена"));
    // The object names matter: other tests here find the controls by them.
    QCOMPARE(dlg.findChild<QComboBox *>(QStringLiteral("ComPortBox")), dlg.ComPortBox);
    QCOMPARE(dlg.findChild<NumericEdit *>(QStringLiteral("NetAddresEdit")), dlg.NetAddresEdit);
}

void TestSelectPortDlg::portList_data()
{
    QTest::addColumn<QList<int>>("available");
    QTest::addColumn<int>("current");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("selected");
    // The rows fix these rules: numbers 1 to 9 are listed, and a listed current port is selected.
    QTest::newRow("current listed")
        << QList<int>{1, 4} << 4 << QStringList{"COM1", "COM4"} << "COM4";
    // A current port from 1 to 9 that is no longer there gives way to the first in the list: 2 is
    // gone, so COM5 is selected.
    QTest::newRow("current gone") << QList<int>{5, 7} << 2 << QStringList{"COM5", "COM7"} << "COM5";
    // Unlike a vanished port, a current number above nine leaves the list without a selection,
    // even though COM3 could be chosen.
    QTest::newRow("current above nine") << QList<int>{3, 12} << 12 << QStringList{"COM3"} << "";
    // Ports 10 and 11 exist but are not listed, so the list is empty and the test expects the
    // warning.
    QTest::newRow("only ten and up") << QList<int>{10, 11} << 10 << QStringList{} << "";
    QTest::newRow("first and last")
        << QList<int>{1, 9} << 1 << QStringList{"COM1", "COM9"} << "COM1";
    // Number 0 matches no port and is treated like a vanished one: the first entry is selected.
    QTest::newRow("current zero") << QList<int>{2, 3} << 0 << QStringList{"COM2", "COM3"} << "COM2";
}

void TestSelectPortDlg::portList()
{
    QFETCH(QList<int>, available);
    QFETCH(int, current);
    QFETCH(QStringList, items);
    QFETCH(QString, selected);
    FakePortDirectory ports;
    for (int n : available)
        ports.addPort(static_cast<std::uint16_t>(n));
    FakeUserDialogs dialogs;
    TSelectPortDlg dlg(ports, dialogs);
    PortSettings preset;
    preset.ComNumber = static_cast<std::uint16_t>(current);
    // The settings are handed over before the dialog is shown, as in the other tests here that do
    // both.
    dlg.preset(preset);
    dlg.show();
    QCOMPARE(itemsOf(dlg.ComPortBox), items);
    QCOMPARE(dlg.comPortText(), selected);
    // No selection must mean index -1, not an entry with an empty text.
    QCOMPARE(dlg.ComPortBox->currentIndex() >= 0, !selected.isEmpty());
    // The warning depends on an empty list, not on a missing selection: the row with current port
    // 12 lists COM3, selects nothing and expects no message.
    QCOMPARE(dialogs.messages.size(), std::size_t(items.isEmpty() ? 1 : 0));
    // the list was checked with ports in use counted as available
    for (const auto &check : ports.checks)
        QVERIFY(check.acceptPortsInUse);
    // At least one refresh is required; further ones are allowed.
    QVERIFY(ports.refreshCount >= 1);
}

void TestSelectPortDlg::noPortWarns()
{
    FakePortDirectory ports;
    FakeUserDialogs dialogs;
    TSelectPortDlg dlg(ports, dialogs);
    PortSettings preset;
    preset.ComNumber = 3;
    dlg.preset(preset);
    dlg.show();
    QCOMPARE(dialogs.messages.size(), std::size_t(1));
    // The request is compared as a whole, so a changed icon, title or button set fails as well as
    // a changed text.
    MessageBoxRequest expected;
    expected.text = QStringLiteral("Нет доступных COM портов.");
    expected.title = QString();
    expected.icon = DialogIcon::Warning;
    expected.buttons = DialogButtons::Ok;
    expected.defaultButton = DialogAnswer::Ok;
    expected.onTop = false;
    QCOMPARE(dialogs.messages.front(), expected);
    // The warning does not close the dialog; it stays open with an empty list.
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.ComPortBox->count(), 0);
    QCOMPARE(dlg.ComPortBox->currentIndex(), -1);
    // Without a selected port the values do not form settings, so the result is empty rather than
    // holding port 0 or the preset 3.
    QVERIFY(!portSettingsFrom(dlg.values()).has_value());
}

void TestSelectPortDlg::shownTwiceListsEachPortOnce()
{
    FakePortDirectory ports;
    ports.addPort(2);
    ports.addPort(6);
    FakeUserDialogs dialogs;
    PortSettings preset;
    preset.ComNumber = 6;
    // First two dialogs one after the other, which would show entries carried over between
    // objects; the single dialog below would show entries added twice.
    for (int use = 0; use < 2; ++use) {
        TSelectPortDlg dlg(ports, dialogs);
        dlg.preset(preset);
        dlg.show();
        QCOMPARE(itemsOf(dlg.ComPortBox), (QStringList{"COM2", "COM6"}));
        QCOMPARE(dlg.comPortText(), QStringLiteral("COM6"));
    }
    // one object shown again also lists each port once
    TSelectPortDlg dlg(ports, dialogs);
    dlg.show();
    dlg.hide();
    dlg.show();
    QCOMPARE(itemsOf(dlg.ComPortBox), (QStringList{"COM2", "COM6"}));
    // Ports were available each time, so none of the three dialogs may have warned.
    QVERIFY(dialogs.messages.empty());
}

void TestSelectPortDlg::itemsTellTheDeviceBehindThem()
{
    FakePortDirectory ports;
    ports.addPort(1).path = QStringLiteral("/dev/serial/by-id/usb-ZTL_module-if00");
    // The fake keeps its ports by number, so this is COM1 again and not the second port added.
    ports.ports[1].description = QStringLiteral("ZTL module");
    ports.addPort(3).description = QString();
    FakeUserDialogs dialogs;
    TSelectPortDlg dlg(ports, dialogs);
    dlg.show();
    QCOMPARE(dlg.ComPortBox->itemText(0), QStringLiteral("COM1"));
    // The visible text is just the COM name; the device path and the description are stored with
    // the entry under roles of their own.
    QCOMPARE(dlg.ComPortBox->itemData(0, TSelectPortDlg::DevicePathRole).toString(),
             QStringLiteral("/dev/serial/by-id/usb-ZTL_module-if00"));
    QCOMPARE(dlg.ComPortBox->itemData(0, TSelectPortDlg::DescriptionRole).toString(),
             QStringLiteral("ZTL module"));
    const QString tip = dlg.ComPortBox->itemData(0, Qt::ToolTipRole).toString();
    // Looks for the two parts without fixing their order or the words around them.
    QVERIFY(tip.contains(QStringLiteral("/dev/serial/by-id/usb-ZTL_module-if00")));
    QVERIFY(tip.contains(QStringLiteral("ZTL module")));
    QCOMPARE(dlg.ComPortBox->itemText(1), QStringLiteral("COM3"));
    // With an empty description the tooltip is exactly the path, with no separator or blank line
    // left over.
    QCOMPARE(dlg.ComPortBox->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("/dev/fake3"));
}

void TestSelectPortDlg::fastTransferBox_data()
{
    QTest::addColumn<bool>("preset");
    QTest::addColumn<bool>("clicked");
    // The rows cover both starting states, each with and without a click.
    QTest::newRow("off, left") << false << false;
    QTest::newRow("off, clicked on") << false << true;
    QTest::newRow("on, left") << true << false;
    QTest::newRow("on, clicked off") << true << true;
}

void TestSelectPortDlg::fastTransferBox()
{
    QFETCH(bool, preset);
    QFETCH(bool, clicked);
    FakePortDirectory ports;
    ports.addPort(3);
    FakeUserDialogs dialogs;
    TSelectPortDlg dlg(ports, dialogs);
    PortSettings settings;
    settings.ComNumber = 3;
    settings.FastTransfer = preset;
    dlg.preset(settings);
    dlg.show();
    QCOMPARE(dlg.FastTransferBox->isChecked(), preset);
    // The click goes near the left edge at half height, where the check mark is. The middle of a
    // wide check box can lie outside the part that reacts to the mouse.
    if (clicked)
        QTest::mouseClick(dlg.FastTransferBox, Qt::LeftButton, {},
                          QPoint(6, dlg.FastTransferBox->height() / 2));
    const std::optional<PortSettings> values = portSettingsFrom(dlg.values());
    QVERIFY(values.has_value());
    // Unequal flags mean checked: on and clicked gives off, off and clicked gives on.
    QCOMPARE(values->FastTransfer, preset != clicked);
    settings.FastTransfer = preset != clicked;
    // Comparing the whole settings shows that the click changed no other field.
    QCOMPARE(*values, settings);
}

void TestSelectPortDlg::presetSelectsByText_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("baudText");
    QTest::addColumn<QString>("parityText");
    QTest::addColumn<QString>("stopText");
    QTest::addColumn<QString>("protocolText");
    // The speed differs from the 9600 a new dialog starts with, so the row passes only if preset
    // really changed the selection.
    QTest::newRow("defaults") << 19200 << 0 << 1 << 0 << 1 << "19200"
                              << "Нет"
                              << "1"
                              << "ZTL-USB";
    QTest::newRow("all changed") << 115200 << 2 << 2 << 1 << 247 << "115200"
                                 << "Чет"
                                 << "2"
                                 << "Modbus-RTU";
    // 38400 is not offered, so the speed is left without a choice instead of keeping 9600 or
    // taking a near value. The address is at its upper limit.
    QTest::newRow("odd speed") << 38400 << 1 << 1 << 0 << 255 << ""
                               << "Нечет"
                               << "1"
                               << "ZTL-USB";
    // Three stop bits are not offered either, and the list is left empty in the same way.
    QTest::newRow("odd stop bits") << 2400 << 0 << 3 << 0 << 1 << "2400"
                                   << "Нет"
                                   << ""
                                   << "ZTL-USB";
}

void TestSelectPortDlg::presetSelectsByText()
{
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(int, protocol);
    QFETCH(int, address);
    QFETCH(QString, baudText);
    QFETCH(QString, parityText);
    QFETCH(QString, stopText);
    QFETCH(QString, protocolText);
    FakePortDirectory ports;
    FakeUserDialogs dialogs;
    TSelectPortDlg dlg(ports, dialogs);
    PortSettings preset;
    preset.Baud = baud;
    // The table columns are int, so the values are cast to the narrower types of the settings.
    preset.Parity = static_cast<std::uint8_t>(parity);
    preset.StopBits = static_cast<std::uint16_t>(stopBits);
    preset.Protocol = static_cast<ProtocolKind>(protocol);
    preset.ModuleAddress = static_cast<std::uint8_t>(address);
    // The dialog is not shown in this test: preset must fill these controls by itself.
    dlg.preset(preset);
    QCOMPARE(dlg.baudRateText(), baudText);
    QCOMPARE(dlg.ParityBox->currentText(), parityText);
    // Parity and protocol are stored as the position in their list: parity 2 is the third entry,
    // "Чет". Speed and stop bits go by their text.
    QCOMPARE(dlg.parityIndex(), parity);
    QCOMPARE(dlg.stopBitText(), stopText);
    QCOMPARE(dlg.ProtokolBox->currentText(), protocolText);
    QCOMPARE(dlg.protocolIndex(), protocol);
    QCOMPARE(dlg.netAddress(), address);
}

void TestSelectPortDlg::valuesReadBack()
{
    FakePortDirectory ports;
    ports.addPort(3);
    ports.addPort(7);
    FakeUserDialogs dialogs;
    TSelectPortDlg dlg(ports, dialogs);
    PortSettings preset;
    preset.ComNumber = 3;
    dlg.preset(preset);
    dlg.show();
    // The list holds COM3 and COM7, so index 1 must come back as port 7; the number is taken from
    // the entry, not from its position.
    dlg.ComPortBox->setCurrentIndex(1);
    // Index 5 is the last speed, 115200.
    dlg.BaudRateBox->setCurrentIndex(5);
    dlg.ParityBox->setCurrentIndex(2);
    // Index 1 is the text "2", so the settings hold 2 stop bits and not 1.
    dlg.StopBitBox->setCurrentIndex(1);
    dlg.ProtokolBox->setCurrentIndex(1);
    dlg.NetAddresEdit->setValue(200);
    const std::optional<PortSettings> values = portSettingsFrom(dlg.values());
    QVERIFY(values.has_value());
    // Fields not set here keep their defaults, so the comparison also catches a value that changed
    // unasked.
    PortSettings expected;
    expected.ComNumber = 7;
    expected.Baud = 115200;
    expected.Parity = 2;
    expected.StopBits = 2;
    expected.Protocol = ProtocolKind::ModbusRtu;
    expected.ModuleAddress = 200;
    QCOMPARE(*values, expected);
    QCOMPARE(dlg.comPortText(), QStringLiteral("COM7"));
}

void TestSelectPortDlg::missingChoiceGivesNoValues_data()
{
    QTest::addColumn<QString>("missing");
    QTest::newRow("port") << "port";
    QTest::newRow("baud") << "baud";
    QTest::newRow("stop bits") << "stop";
    // The typed text is "RTU". It is the end of "Modbus-RTU" but equals no entry, so a partial
    // match must not count as a choice.
    QTest::newRow("typed protocol") << "protocol";
}

void TestSelectPortDlg::missingChoiceGivesNoValues()
{
    QFETCH(QString, missing);
    FakePortDirectory ports;
    ports.addPort(1);
    FakeUserDialogs dialogs;
    TSelectPortDlg dlg(ports, dialogs);
    dlg.show();
    // The untouched dialog must give complete settings first; then the empty result at the end can
    // come only from the one choice taken away.
    QVERIFY(portSettingsFrom(dlg.values()).has_value());
    if (missing == "port")
        dlg.ComPortBox->setCurrentIndex(-1);
    else if (missing == "baud")
        dlg.BaudRateBox->setCurrentIndex(-1);
    else if (missing == "stop")
        dlg.StopBitBox->setCurrentIndex(-1);
    else
        dlg.ProtokolBox->setEditText(QStringLiteral("RTU"));
    QVERIFY(!portSettingsFrom(dlg.values()).has_value());
}

void TestSelectPortDlg::enterInAListMovesOn_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("typed"); // into the protocol list, which takes typing
    QTest::addColumn<QString>("next");
    // Taken together, the rows follow the chain from the port list down to the address field.
    QTest::newRow("port") << "ComPortBox"
                          << ""
                          << "BaudRateBox";
    QTest::newRow("baud rate") << "BaudRateBox"
                               << ""
                               << "ParityBox";
    QTest::newRow("parity") << "ParityBox"
                            << ""
                            << "StopBitBox";
    QTest::newRow("stop bits") << "StopBitBox"
                               << ""
                               << "ProtokolBox";
    QTest::newRow("protocol") << "ProtokolBox"
                              << ""
                              << "NetAddresEdit";
    // Typing the full name of an entry must select it as well as move on.
    QTest::newRow("protocol typed") << "ProtokolBox"
                                    << "Modbus-RTU"
                                    << "NetAddresEdit";
}

// Enter pressed where the keyboard focus is (as the user presses it) in one of the lists moves
// on to the next control and leaves the dialog open.
void TestSelectPortDlg::enterInAListMovesOn()
{
    QFETCH(QString, list);
    QFETCH(QString, typed);
    QFETCH(QString, next);
    FakePortDirectory ports;
    ports.addPort(1);
    FakeUserDialogs dialogs;
    TSelectPortDlg dlg(ports, dialogs);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.activateWindow();
    // A widget gets the keyboard focus only in an active window, so without this wait the focus
    // check below could fail.
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto *box = dlg.findChild<QComboBox *>(list);
    QVERIFY(box);
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    if (!typed.isEmpty()) {
        // Selects the present text so that the typed one replaces it instead of being added to it.
        box->lineEdit()->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), typed);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(dlg.isVisible()); // Enter did not press OK
    // 0 is the result a dialog has before it is closed, so nothing has accepted it.
    QCOMPARE(dlg.result(), 0);
    QCOMPARE(QApplication::focusWidget(), dlg.findChild<QWidget *>(next));
    // The typed "Modbus-RTU" was recognised as the second entry of the list.
    if (!typed.isEmpty())
        QCOMPARE(dlg.protocolIndex(), 1);
}

void TestSelectPortDlg::enterOnOkConfirms()
{
    FakePortDirectory ports;
    ports.addPort(1);
    FakeUserDialogs dialogs;
    TSelectPortDlg dlg(ports, dialogs);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // Here the focus is on the button itself, so Enter must close the dialog, in contrast to Enter
    // in one of the lists.
    dlg.OKBtn->setFocus();
    QTRY_VERIFY(dlg.OKBtn->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
}

// OK with an address outside 1 to 255 keeps the dialog open and says why: the address is
// neither cut to a byte nor replaced.
void TestSelectPortDlg::refusedAddressKeepsTheDialogOpen()
{
    FakePortDirectory ports;
    ports.addPort(1);
    FakeUserDialogs dialogs;
    TSelectPortDlg dlg(ports, dialogs);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.NetAddresEdit->setFocus();
    QTRY_VERIFY(dlg.NetAddresEdit->hasFocus());
    dlg.NetAddresEdit->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), "300");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // Enter in the address: OK
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.result(), 0);
    // The text stays as typed. Cut to a byte, 300 would have become 44, a valid address of some
    // other module.
    QCOMPARE(dlg.NetAddresEdit->text(), QStringLiteral("300"));
    QVERIFY(dlg.NetAddresEdit->isRefused());
    QCOMPARE(dialogs.messages.size(), std::size_t(1));
    // The message must name the field and its range, so that the user knows what to correct.
    QVERIFY(dialogs.messages[0].text.contains(QStringLiteral("Адрес ЗТЛ")));
    QVERIFY(dialogs.messages[0].text.contains(QStringLiteral("от 1 до 255")));
    QCOMPARE(dialogs.messages[0].icon, DialogIcon::Warning);

    // The second half shows that a refusal does not last: a valid number in the same dialog is
    // accepted.
    dlg.NetAddresEdit->selectAll();
    QTest::keyClicks(dlg.NetAddresEdit, "247");
    dlg.OKBtn->click();
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.netAddress(), 247);
}

void TestSelectPortDlg::wheelChangesAListOnlyWithFocus_data()
{
    QTest::addColumn<QString>("name");
    // The name serves both as the title of the row and as the object name to look up. The last one
    // is a number field, not a list.
    for (const char *name :
         {"ComPortBox", "BaudRateBox", "ParityBox", "StopBitBox", "ProtokolBox", "NetAddresEdit"})
        QTest::newRow(name) << name;
}

void TestSelectPortDlg::wheelChangesAListOnlyWithFocus()
{
    QFETCH(QString, name);
    FakePortDirectory ports;
    ports.addPort(1);
    // Two ports are needed so that the port list has another entry to move to.
    ports.addPort(2);
    FakeUserDialogs dialogs;
    TSelectPortDlg dlg(ports, dialogs);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QWidget *control = dlg.findChild<QWidget *>(name);
    QVERIFY(control);
    // The focus is parked on a button, away from the control under test.
    dlg.CancelBtn->setFocus();
    QTRY_VERIFY(dlg.CancelBtn->hasFocus());
    // Gives one comparable number for both kinds of control: the index of a list or the value of
    // the address field.
    const auto valueOf = [control] {
        if (auto *box = qobject_cast<QComboBox *>(control))
            return box->currentIndex();
        return qobject_cast<NumericEdit *>(control)->value();
    };
    // Lists start at the first entry and the address at 100, so that turning the wheel has
    // somewhere to go.
    if (auto *box = qobject_cast<QComboBox *>(control))
        box->setCurrentIndex(0);
    else
        dlg.NetAddresEdit->setValue(100);
    const int before = valueOf();
    // 120 is one notch of an ordinary wheel in Qt's units, and the minus sign turns it down, which
    // moves a list from index 0 to 1.
    turnWheel(control, -120);
    QCOMPARE(valueOf(), before);
    // The wheel must not pull the focus to the control either; otherwise a second notch would
    // change the value.
    QVERIFY(dlg.CancelBtn->hasFocus());

    control->setFocus();
    QTRY_VERIFY(control->hasFocus());
    turnWheel(control, -120);
    // Just a change is required, not a certain step or direction.
    QVERIFY(valueOf() != before);
}

// Set ZTL_GRAB_DIR to a folder to get a picture of the dialog for a look by eye.
void TestSelectPortDlg::renderForReview()
{
    const QString dir = qEnvironmentVariable("ZTL_GRAB_DIR");
    // Without the variable the test is skipped and writes no files.
    if (dir.isEmpty())
        QSKIP("ZTL_GRAB_DIR not set");
    FakePortDirectory ports;
    ports.addPort(1).path = QStringLiteral("/dev/serial/by-id/usb-ZTL_module-if00");
    ports.addPort(4).path = QStringLiteral("/dev/ttyS0");
    FakeUserDialogs dialogs;
    TSelectPortDlg dlg(ports, dialogs);
    PortSettings preset;
    preset.ComNumber = 4;
    dlg.preset(preset);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Saving does not create folders, so a folder that does not exist makes the test fail here.
    QVERIFY(dlg.grab().save(dir + QStringLiteral("/select-port.png")));
    dlg.ComPortBox->showPopup();
    // Lets the opened list be laid out and painted before it is grabbed.
    QCoreApplication::processEvents();
    // The opened list is a window of its own and is not part of a grab of the dialog, so it is
    // saved as a second picture.
    QWidget *popup = dlg.ComPortBox->view()->window();
    QVERIFY(popup->grab().save(dir + QStringLiteral("/select-port-list.png")));
}

// Creates the QApplication that the dialogs need, then runs the private slots in the order of
// their declaration.
QTEST_MAIN(TestSelectPortDlg)
#include "tst_select_port_dlg.moc"
