// The tables behind the settings tabs: where each field of the configuration block lives and in
// which byte order, and the TU scheme codes against the items of the scheme list, both ways and
// through the real window.
#include "views_rig.h"

#include "device/device_config.h"
#include "widgets/design_fonts.h"

#include <QTest>

using namespace ztl;
using namespace ztl::test;

// QtTest runs the private slots as tests. A slot ending in _data fills the rows first, and its
// namesake then runs once per row.
class TestViewTables : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, so the fonts are in place before a window is built.
    void initTestCase() { installDesignFonts(); }
    void fieldLayout_data();
    void fieldLayout();
    void schemeItems_data();
    void schemeItems();
    void itemsWithoutScheme();
};

namespace {

using Getter = std::uint32_t (*)(const DeviceConfig &);
using Setter = void (*)(DeviceConfig &, std::uint32_t);

// One row of the layout table. Getter and setter are plain function pointers, with values widened
// to 32 bits so that fields of 1, 2 and 4 bytes share one test body.
struct Field {
    const char *name;
    int offset;
    int size;
    Getter get;
    Setter set;
};

// name gives both the row's label and the getter, Name the setter after "set". The lambdas capture
// nothing, which lets them convert to function pointers. T narrows the 32-bit value to the field's
// width before the setter gets it.
#define ZTL_FIELD(name, Name, offset, size, T)                                                     \
    Field                                                                                          \
    {                                                                                              \
#name, offset, size,                                                                       \
            [](const DeviceConfig &                                                                \
                   c) { return std::uint32_t(c.name()); },                                         \
                                                        [](DeviceConfig & c,                       \
                                                           std::uint32_t v) { c.set##Name(T(v)); } \
    }

// The rows run without gaps or overlaps from byte 0 to byte 23. Offsets are written out by hand,
// so a field is tested only if it has a row here.
const Field fields[] = {
    ZTL_FIELD(baudRate, BaudRate, 0, 4, std::uint32_t),
    ZTL_FIELD(parity, Parity, 4, 1, std::uint8_t),
    ZTL_FIELD(stopBits, StopBits, 5, 1, std::uint8_t),
    ZTL_FIELD(netAddress, NetAddress, 6, 1, std::uint8_t),
    ZTL_FIELD(lineProtocol, LineProtocol, 7, 1, std::uint8_t),
    ZTL_FIELD(maxMessageLength, MaxMessageLength, 8, 1, std::uint8_t),
    ZTL_FIELD(tsFilterTime, TsFilterTime, 9, 2, std::uint16_t),
    ZTL_FIELD(tuDuration, TuDuration, 11, 2, std::uint16_t),
    ZTL_FIELD(tuScheme, TuScheme, 13, 1, std::uint8_t),
    ZTL_FIELD(tuDelay, TuDelay, 14, 2, std::uint16_t),
    ZTL_FIELD(tuGroupDelay, TuGroupDelay, 16, 2, std::uint16_t),
    ZTL_FIELD(tsStartAddress, TsStartAddress, 18, 2, std::uint16_t),
    ZTL_FIELD(tuStartAddress, TuStartAddress, 20, 2, std::uint16_t),
    ZTL_FIELD(tuGroupDuration, TuGroupDuration, 22, 2, std::uint16_t),
};

#undef ZTL_FIELD

} // namespace

void TestViewTables::fieldLayout_data()
{
    QTest::addColumn<int>("field");
    // The row carries only an index into fields, so Field needs no registration as a meta-type.
    for (int i = 0; i < int(std::size(fields)); ++i)
        QTest::newRow(fields[i].name) << i;
}

// Each field reads its bytes low byte first and writes only them.
void TestViewTables::fieldLayout()
{
    QFETCH(int, field);
    const Field &fd = fields[field];
    DeviceConfig c;
    // XOR with the index gives all 128 bytes different values, so a read from a wrong offset can't
    // match by chance.
    for (int i = 0; i < 128; ++i)
        c.bytes[std::size_t(i)] = std::uint8_t(0xA0 ^ i);
    std::uint32_t expected = 0;
    // Built from the highest byte down: for offset 9, size 2, the bytes are A9 and AA, giving
    // 0xAAA9.
    for (int i = fd.size - 1; i >= 0; --i)
        expected = (expected << 8) | std::uint8_t(0xA0 ^ (fd.offset + i));
    QCOMPARE(fd.get(c), expected);

    // Each value fits its field, and the wider ones change if their bytes are reversed. Every byte
    // also differs from the pattern it replaces.
    const std::uint32_t value = fd.size == 4   ? 0x00012C00u /* 76800 */
                                : fd.size == 2 ? 0xBEEFu
                                               : 0xC3u;
    DeviceConfig before = c;
    fd.set(c, value);
    for (int i = 0; i < 128; ++i) {
        // Position inside the field, negative for bytes ahead of it. With 0xBEEF at offset 9, byte
        // 9 must become EF and byte 10 BE; the others must equal the copy in before.
        const int k = i - fd.offset;
        const std::uint8_t want =
            k >= 0 && k < fd.size ? std::uint8_t(value >> (8 * k)) : before.bytes[std::size_t(i)];
        QCOMPARE(c.bytes[std::size_t(i)], want);
    }
    QCOMPARE(fd.get(c), value);
    // The loops above cover 128 bytes, so this ensures that nothing in the struct escapes them.
    QCOMPARE(sizeof(DeviceConfig), std::size_t(128));
}

void TestViewTables::schemeItems_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("text");
    // Codes and list positions differ: codes 0, 1, 2 sit at items 2, 0, 1.
    QTest::newRow("0 discrete output") << 0 << 2 << "Дискретный выход";
    QTest::newRow("1 two-relay") << 1 << 0 << "Двухрелейная";
    QTest::newRow("2 two-relay confirmed") << 2 << 1 << "Двухрелейная (подтв.)";
}

void TestViewTables::schemeItems()
{
    QFETCH(int, code);
    QFETCH(int, item);
    QFETCH(QString, text);
    QCOMPARE(schemeToItem(std::uint8_t(code)), item);
    QCOMPARE(itemToScheme(item), std::optional<std::uint8_t>(std::uint8_t(code)));

    // Block -> list, through a completed read in the window.
    SimSettings settings;
    settings.tsChangeIntervalMs = 0;
    SimForm rig(settings);
    SimModule::Config block = rig.sim.module().config();
    // Byte 13 is tuScheme in the layout table above.
    block[13] = std::uint8_t(code);
    rig.sim.module().setConfig(block);
    rig.form().ReadConfigBtn->click();
    rig.runUntilIdle();
    QCOMPARE(rig.form().SchemeControlTUBox->currentText(), text);
    QCOMPARE(rig.form().SchemeControlTUBox->itemText(item), text);

    // List -> block: choose the item starting from another one, write.
    rig.form().SchemeControlTUBox->setCurrentIndex((item + 1) % 3);
    // The read has already selected this item, and QComboBox signals no change when given its
    // current index. Moving away first makes this a real selection.
    rig.form().SchemeControlTUBox->setCurrentIndex(item);
    // Queued before the click because writing asks for confirmation.
    rig.f.dialogs.queueAnswer(DialogAnswer::Yes);
    rig.form().WriteConfigBtn->click();
    // Checked straight after the click, without running the rig: the session's record must already
    // hold the new code.
    QCOMPARE(rig.session().records().config.tuScheme(), std::uint8_t(code));
}

void TestViewTables::itemsWithoutScheme()
{
    // 3 is the first code past the known ones and 255 the largest a byte holds. An index of -1
    // means no selection in a QComboBox.
    for (int code : {3, 4, 127, 255})
        QCOMPARE(schemeToItem(std::uint8_t(code)), -1);
    // The empty optional keeps "no scheme" apart from code 0, which is a real scheme.
    for (int item : {-1, 3, 100})
        QCOMPARE(itemToScheme(item), std::nullopt);
}

QTEST_MAIN(TestViewTables)
#include "tst_view_tables.moc"
