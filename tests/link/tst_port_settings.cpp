/*
 * Checks the functions around PortSettings: the texts shown for a port, the repair of unusable
 * values, and the conversion of dialog entries into settings. Each test builds its settings from
 * its row alone, so the order of tests and rows does not matter. Most columns are plain int and
 * are cast to the narrower field types just before use. Repair and dialog treat bad values
 * differently: normalizedPortSettings replaces them one by one, while portSettingsFrom refuses the
 * whole set.
 */
#include "link/port_settings.h"

#include <QtTest>

using namespace ztl;

// The columns of normalizing_data and the QFETCH calls in normalizing pass PortSettings through
// Qt's metatype system. The macro has to stand outside any namespace and ahead of those uses.
Q_DECLARE_METATYPE(ztl::PortSettings)

class TestPortSettings : public QObject {
    Q_OBJECT

private slots:
    // Speed, parity, stop bits and address here are also the values the normalizing rows expect in
    // place of unusable ones, so a changed default should be checked against those rows.
    void defaults()
    {
        const PortSettings s;
        QCOMPARE(s.ComNumber, 1);
        QCOMPARE(s.Baud, 19200);
        QCOMPARE(s.Parity, 0);
        QCOMPARE(s.StopBits, 1);
        QCOMPARE(s.Protocol, ProtocolKind::ZtlUsb);
        QCOMPARE(s.ModuleAddress, 1);
    }

    void portNames_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("name");
        QTest::newRow("3") << 3 << "COM3";
        QTest::newRow("12") << 12 << "COM12";
        // Zero still gets a name, although the dialog conversion refuses "COM0"; portName only
        // formats the number.
        QTest::newRow("0") << 0 << "COM0";
        // The largest number a 16-bit ComNumber can hold.
        QTest::newRow("65535") << 65535 << "COM65535";
    }
    void portNames()
    {
        QFETCH(int, n);
        QFETCH(QString, name);
        QCOMPARE(portName(static_cast<std::uint16_t>(n)), name);
    }

    void settingsPane_data()
    {
        QTest::addColumn<int>("com");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fast");
        QTest::addColumn<QString>("hint");
        const QString hint = QStringLiteral("Параметры COM порта");
        // The blank before the comma after 8 is part of the expected text, and the comparison is
        // exact.
        QTest::newRow("defaults on COM3") << 3 << 19200 << 0 << 1 << "COM3: 19200, 8 ,Нет, 1" << false << hint;
        QTest::newRow("115200 even 2") << 3 << 115200 << 2 << 2 << "COM3: 115200, 8 ,Чет, 2" << false << hint;
        QTest::newRow("odd on COM12") << 12 << 2400 << 1 << 1 << "COM12: 2400, 8 ,Нечет, 1" << false << hint;
        // Parity 0, 1 and 2 have names; 7 shows as "?", so the text can be made from settings that
        // were not normalized.
        QTest::newRow("parity without a name") << 1 << 9600 << 7 << 1 << "COM1: 9600, 8 ,?, 1" << false << hint;
        QTest::newRow("negative baud as read") << 1 << -5 << 0 << 2 << "COM1: -5, 8 ,Нет, 2" << false << hint;
        // Fast transfer changes both strings: the text gains " »" and the hint a second phrase.
        QTest::newRow("fast transfer") << 3 << 115200 << 0 << 1 << "COM3: 115200, 8 ,Нет, 1 »" << true
                                       << QStringLiteral("Параметры COM порта, быстрая передача");
    }
    void settingsPane()
    {
        QFETCH(int, com);
        QFETCH(int, baud);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(QString, text);
        QFETCH(bool, fast);
        QFETCH(QString, hint);
        PortSettings s;
        s.ComNumber = static_cast<std::uint16_t>(com);
        s.Baud = baud;
        s.Parity = static_cast<std::uint8_t>(parity);
        s.StopBits = static_cast<std::uint16_t>(stopBits);
        s.FastTransfer = fast;
        QCOMPARE(settingsText(s), text);
        QCOMPARE(settingsHint(s), hint);
    }

    void statePane_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("text");
        // The address is padded with blanks to three places: 1 gets two, 42 gets one and 247 none,
        // which keeps the text of one protocol at the same length.
        QTest::newRow("ztl 1") << 0 << 1 << "Открыт, ZTL_USB, №  1";
        QTest::newRow("modbus 247") << 1 << 247 << "Открыт, Modbus_RTU, №247";
        QTest::newRow("modbus 42") << 1 << 42 << "Открыт, Modbus_RTU, № 42";
        QTest::newRow("address 0") << 0 << 0 << "Открыт, ZTL_USB, №  0";
        QTest::newRow("unknown protocol") << 9 << 255 << "Открыт, ?, №255";
    }
    void statePane()
    {
        QFETCH(int, protocol);
        QFETCH(int, address);
        QFETCH(QString, text);
        QCOMPARE(stateText(static_cast<ProtocolKind>(protocol), static_cast<std::uint8_t>(address)),
                 text);
    }

    void normalizing_data()
    {
        QTest::addColumn<PortSettings>("in");
        QTest::addColumn<PortSettings>("out");
        // The values fill the members in declaration order, and a member not listed keeps its
        // default. The casts are needed because braces do not allow narrowing from int.
        auto make = [](int com, int baud, int parity, int stop, int protocol, int address) {
            return PortSettings{
                static_cast<std::uint16_t>(com),     baud,
                static_cast<std::uint8_t>(parity),   static_cast<std::uint16_t>(stop),
                static_cast<ProtocolKind>(protocol), static_cast<std::uint8_t>(address)};
        };
        QTest::newRow("usable values stay")
            << make(12, 115200, 2, 2, 1, 247) << make(12, 115200, 2, 2, 1, 247);
        // Speed is not held to a list of known rates; in these rows only 0 and -1 are replaced.
        QTest::newRow("baud outside the list stays")
            << make(3, 38400, 1, 1, 0, 5) << make(3, 38400, 1, 1, 0, 5);
        QTest::newRow("parity 3") << make(3, 9600, 3, 1, 0, 5) << make(3, 9600, 0, 1, 0, 5);
        QTest::newRow("stop bits 0") << make(3, 9600, 1, 0, 0, 5) << make(3, 9600, 1, 1, 0, 5);
        QTest::newRow("stop bits 3") << make(3, 9600, 1, 3, 1, 5) << make(3, 9600, 1, 1, 1, 5);
        // Only the protocol falls back to 0. The 2 stop bits stay, so one bad field does not reset
        // its neighbours.
        QTest::newRow("protocol 2") << make(3, 9600, 1, 2, 2, 5) << make(3, 9600, 1, 2, 0, 5);
        QTest::newRow("baud 0 and address 0")
            << make(3, 0, 0, 1, 1, 0) << make(3, 19200, 0, 1, 1, 1);
        // COM number 0 passes through unchanged, while the speed of -1 becomes 19200.
        QTest::newRow("negative baud") << make(0, -1, 0, 1, 1, 9) << make(0, 19200, 0, 1, 1, 9);
    }
    void normalizing()
    {
        QFETCH(PortSettings, in);
        QFETCH(PortSettings, out);
        QVERIFY(normalizedPortSettings(in) == out);
    }

    // The dialog's texts and positions: what gives settings and what leaves them as they were.
    void fromDialog_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("all chosen") << "COM7"
                                    << "115200" << 2 << "2" << 1 << true;
        QTest::newRow("port above 9") << "COM12"
                                      << "9600" << 0 << "1" << 0 << true;
        QTest::newRow("no port") << ""
                                 << "9600" << 0 << "1" << 0 << false;
        // Refused here, although normalizing lets number 0 stay.
        QTest::newRow("COM0") << "COM0"
                              << "9600" << 0 << "1" << 0 << false;
        QTest::newRow("not COM") << "TTY3"
                                 << "9600" << 0 << "1" << 0 << false;
        // 65536 is one past the 16-bit range and would wrap to 0 if it were narrowed without a
        // check.
        QTest::newRow("port beyond 16 bits") << "COM65536"
                                             << "9600" << 0 << "1" << 0 << false;
        QTest::newRow("no speed") << "COM1"
                                  << "" << 0 << "1" << 0 << false;
        // The dialog refuses speed 0 instead of putting 19200 in its place as normalizing does.
        QTest::newRow("speed 0") << "COM1"
                                 << "0" << 0 << "1" << 0 << false;
        QTest::newRow("no stop bits") << "COM1"
                                      << "9600" << 0 << "" << 0 << false;
        QTest::newRow("stop bits 3") << "COM1"
                                     << "9600" << 0 << "3" << 0 << false;
        // Position -1 means that no entry of the list is selected; it must be refused before it is
        // narrowed to an unsigned field, where it would become 255.
        QTest::newRow("no parity") << "COM1"
                                   << "9600" << -1 << "1" << 0 << false;
        QTest::newRow("parity 3") << "COM1"
                                  << "9600" << 3 << "1" << 0 << false;
        QTest::newRow("typed protocol") << "COM1"
                                        << "9600" << 0 << "1" << -1 << false;
        // Protocol positions 0 and 1 are accepted in the rows above, so 2 is the first one past
        // the end.
        QTest::newRow("protocol 2") << "COM1"
                                    << "9600" << 0 << "1" << 2 << false;
    }
    void fromDialog()
    {
        QFETCH(QString, port);
        QFETCH(QString, baud);
        QFETCH(int, parity);
        QFETCH(QString, stop);
        QFETCH(int, protocol);
        QFETCH(bool, accepted);
        // The module address is the same 200 in every row; it lies above 127, so passing it
        // through a signed byte would show in the last comparison.
        const std::optional<PortSettings> settings =
            portSettingsFrom(PortDialogValues{port, baud, parity, stop, protocol, 200});
        // Checked first, since a refused row has no settings to read below.
        QCOMPARE(settings.has_value(), accepted);
        if (!accepted)
            return;
        // The fields are turned back into the dialog's own texts, so "COM12" must become 12 and
        // then "COM12" again.
        QCOMPARE(portName(settings->ComNumber), port);
        QCOMPARE(QString::number(settings->Baud), baud);
        QCOMPARE(int(settings->Parity), parity);
        QCOMPARE(QString::number(settings->StopBits), stop);
        QCOMPARE(int(settings->Protocol), protocol);
        QCOMPARE(int(settings->ModuleAddress), 200);
    }
};

QTEST_GUILESS_MAIN(TestPortSettings)
#include "tst_port_settings.moc"
