/*
 * Checks how the six bytes of a diagnostics record become fields and then display texts. Two flag
 * bytes are tested bit by bit, one for the status rows and one for the reset causes; two bytes
 * hold the board codes, and the last two form the battery reading. Most tests build a record with
 * the helper below and pass it to one text function, and the name tables are sampled because their
 * indexes are the codes and row numbers themselves.
 */
#include "device/device_diagnostics.h"

#include <QtTest>

using namespace ztl;

namespace {

// Splits the battery reading into low and high byte, as the record holds it: 1365 is 0x0555 and
// becomes 0x55, 0x05. The other arguments are cut to 8 bits.
DeviceDiagnostics record(int flags, int causes, int board1, int board2, int battery)
{
    DeviceDiagnostics d;
    d.bytes = {static_cast<std::uint8_t>(flags),          static_cast<std::uint8_t>(causes),
               static_cast<std::uint8_t>(board1),         static_cast<std::uint8_t>(board2),
               static_cast<std::uint8_t>(battery & 0xFF), static_cast<std::uint8_t>(battery >> 8)};
    return d;
}

} // namespace

class TestDeviceDiagnostics : public QObject {
    Q_OBJECT

private slots:
    void fieldsFromBytes()
    {
        DeviceDiagnostics d;
        // Five different byte values make a mix-up of two fields visible; 0x34, 0x12 must be read
        // low byte first as 0x1234.
        d.bytes = {0x0D, 0x7F, 0x01, 0xFF, 0x34, 0x12};
        QCOMPARE(d.statusFlags(), 0x0D);
        QCOMPARE(d.resetCauses(), 0x7F);
        QCOMPARE(d.board1Code(), 0x01);
        QCOMPARE(d.board2Code(), 0xFF);
        QCOMPARE(d.batteryCode(), 0x1234);
    }

    void resetCauses_data()
    {
        QTest::addColumn<int>("causes");
        QTest::addColumn<QString>("text"); // empty: the cell is left alone
        QTest::newRow("none") << 0x00 << "";
        // Bit 7 has no name, so a byte with nothing else set counts as having no cause at all.
        QTest::newRow("only bit 7") << 0x80 << "";
        // 0x06 has bits 1 and 2 set. The names are joined in bit order from the lowest, separated
        // by a comma and a space.
        QTest::newRow("NRST and power") << 0x06 << "Вывод NRST, Включение питания";
        QTest::newRow("power") << 0x04 << "Включение питания";
        QTest::newRow("all seven")
            << 0x7F
            << "Флаги OBL, Вывод NRST, Включение питания, Программый сброс, Сторожевой таймер, "
               "Оконный таймер, Контроллер пониженного напряжения";
        // 0xC1 is bits 7, 6 and 0: bit 0 gives the first name, bit 6 the last, and bit 7 adds
        // neither a name nor a stray comma.
        QTest::newRow("bit 7 ignored") << 0xC1 << "Флаги OBL, Контроллер пониженного напряжения";
        QTest::newRow("software and window") << 0x28 << "Программый сброс, Оконный таймер";
    }
    void resetCauses()
    {
        QFETCH(int, causes);
        QFETCH(QString, text);
        const auto shown = resetCausesText(record(0, causes, 0, 0, 0));
        // Without a cause the function must return no value, which differs from returning an empty
        // string: the caller can then tell that there is nothing to write.
        if (text.isEmpty())
            QCOMPARE(shown, std::nullopt);
        else
            QCOMPARE(shown, std::optional<QString>(text));
    }

    // Each of the low four bits drives one row: bit 0 the configuration, bit 1 the clock, bit 2
    // board 1 and bit 3 board 2. 0x0D is bits 0, 2 and 3, hence factory settings, no
    // synchronisation and an error on both boards.
    void statusRows_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("configuration");
        QTest::addColumn<QString>("clock");
        QTest::addColumn<QString>("board1");
        QTest::addColumn<QString>("board2");
        const QString factory = "Заводские установки (нет конфигурации).";
        const QString user = "Установки пользователя (конфигурация считана).";
        const QString synced = "Синхронизация времени - да.";
        const QString notSynced = "Синхронизация времени - нет.";
        const QString error = "Ошибка.";
        const QString fine = "Нет ошибок.";
        QTest::newRow("0x00") << 0x00 << user << notSynced << fine << fine;
        QTest::newRow("0x0D") << 0x0D << factory << notSynced << error << error;
        QTest::newRow("0x02") << 0x02 << user << synced << fine << fine;
        QTest::newRow("0x04") << 0x04 << user << notSynced << error << fine;
        QTest::newRow("0x08") << 0x08 << user << notSynced << fine << error;
        // Bits 4 to 7 have no row and must not change one; the texts equal those for 0x00.
        QTest::newRow("high bits only") << 0xF0 << user << notSynced << fine << fine;
        QTest::newRow("0xFF") << 0xFF << factory << synced << error << error;
    }
    void statusRows()
    {
        QFETCH(int, flags);
        QFETCH(QString, configuration);
        QFETCH(QString, clock);
        QFETCH(QString, board1);
        QFETCH(QString, board2);
        // Only the flags vary. The reset cause 0x04 and the reading 1365 stay the same, so their
        // texts must be the same in each row.
        const DiagnosticsTexts t = diagnosticsTexts(record(flags, 0x04, 1, 2, 1365));
        QCOMPARE(t.configuration, configuration);
        QCOMPARE(t.clockSync, clock);
        QCOMPARE(t.board1State, board1);
        QCOMPARE(t.board2State, board2);
        QCOMPARE(t.resetCauses, std::optional<QString>("Включение питания"));
        QCOMPARE(t.battery, "3.30");
    }

    void battery_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // The voltage is the reading times 9.9 / 4095, with two decimals: 1365 is a third of full
        // scale and gives 3.30, and 2048 gives 4.951, shown as 4.95.
        QTest::newRow("full scale") << 4095 << "9.90";
        QTest::newRow("third") << 1365 << "3.30";
        QTest::newRow("zero") << 0 << "0.00";
        QTest::newRow("one step") << 1 << "0.00";
        QTest::newRow("rounds") << 2048 << "4.95";
        // A reading above 4095 is scaled like the others and not held at 9.90: 65535 * 9.9 / 4095
        // = 158.436, shown as 158.44.
        QTest::newRow("above full scale") << 65535 << "158.44";
    }
    void battery()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(batteryText(record(0, 0, 0, 0, code)), text);
    }

    void nameTables()
    {
        QCOMPARE(QString(diagnosticsRowNames[0]), QString());
        QCOMPARE(QString(diagnosticsRowNames[6]), "Время/Дата");
        QCOMPARE(QString(diagnosticsRowNames[7]), "Напряжение батареи, В");
        // Code 7 means that no board is fitted. It is a known code with a name of its own, unlike
        // the codes shown as question marks.
        QCOMPARE(QString(boardNames[7]), "Нет");
        QCOMPARE(QString(resetCauseNames[3]), "Программый сброс");
    }

    void boardRows_data()
    {
        QTest::addColumn<int>("board");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("caption");
        QTest::newRow("1 TS-18") << 1 << 1 << "Плата №1 - ТС-18";
        QTest::newRow("2 TU-18") << 2 << 2 << "Плата №2 - ТУ-18";
        QTest::newRow("1 TU-32") << 1 << 0 << "Плата №1 - ТУ-32";
        QTest::newRow("2 none") << 2 << 7 << "Плата №2 - Нет";
        QTest::newRow("2 TU-4") << 2 << 3 << "Плата №2 - ТУ-4";
        // A code without a name gives question marks whether it lies below 7, like 5, or far above
        // it, like 254, so a byte from the module must not index the name table unchecked.
        QTest::newRow("1 code 5") << 1 << 5 << "Плата №1 - ???";
        QTest::newRow("1 code 8") << 1 << 8 << "Плата №1 - ???";
        QTest::newRow("1 code 0xFF") << 1 << 0xFF << "Плата №1 - ???";
        QTest::newRow("2 code 254") << 2 << 254 << "Плата №2 - ???";
    }
    void boardRows()
    {
        QFETCH(int, board);
        QFETCH(int, code);
        QFETCH(QString, caption);
        QCOMPARE(boardRowCaption(board, static_cast<std::uint8_t>(code)), caption);
    }
};

QTEST_GUILESS_MAIN(TestDeviceDiagnostics)
#include "tst_device_diagnostics.moc"
