// The settings tabs of the real main window: a block read from the (simulated) module is shown
// in the controls and written back, the confirmation, the requests queued, the hex labels and
// the IEC grid.
#include "views_rig.h"

#include "device/device_config.h"
#include "widgets/design_fonts.h"
#include "widgets/numeric_edit.h"

#include <QTest>

#include <utility>

using namespace ztl;
using namespace ztl::test;

namespace {

using Block = SimModule::Config;

// A block whose fields all lie in the controls' ranges, with a pattern in bytes 24..127.
Block inRangeBlock()
{
    // Value-initialised, so a byte not set below is 0; the fields sit at fixed offsets in bytes
    // 0..23.
    Block b{};
    // Stores a 16-bit field low byte first: 12345 is 0x3039, so le16(11, 12345) puts 0x39 in byte
    // 11 and 0x30 in byte 12. Values must lie in 0..65535, since only two bytes are kept.
    const auto le16 = [&b](int at, int v) {
        b[at] = std::uint8_t(v & 0xFF);
        b[at + 1] = std::uint8_t(v >> 8);
    };
    b[0] = 0x00; // 57600 = 0x0000E100
    b[1] = 0xE1;
    b[2] = 0x00;
    b[3] = 0x00;
    b[4] = 1;   // odd
    b[5] = 2;   // stop bits
    b[6] = 17;  // network address
    b[7] = 1;   // IEC 60870-5-101
    b[8] = 200; // max message length
    le16(9, 55);
    le16(11, 12345);
    b[13] = 2; // two-relay with confirmation
    le16(14, 300);
    le16(16, 60000);
    // 4660 is 0x1234 and 65280 is 0xFF00; blockComesBackUnchanged relies on both for the hex
    // labels it expects.
    le16(18, 4660);
    le16(20, 65280);
    le16(22, 7);
    // No control shows these bytes, so a write can only return them by keeping what was read. The
    // cast keeps the low 8 bits: byte 24 gets 171, byte 127 gets 892 - 768 = 124. Because the step
    // of 7 is odd, no value repeats within the 104 bytes, and a shifted or swapped byte shows up.
    for (int i = 24; i < 128; ++i)
        b[i] = std::uint8_t(i * 7 + 3);
    return b;
}

// Copies the block into a QByteArray, so that blocks of the simulator and records of the session
// compare as the same type.
QByteArray toBytes(const Block &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

QByteArray toBytes(const DeviceConfig &c)
{
    return QByteArray(reinterpret_cast<const char *>(c.bytes.data()), qsizetype(c.bytes.size()));
}

// The bytes that the queued WriteConfig request(s) carry, put together by their addresses.
QByteArray queuedWriteBlock(ModuleSession &s, ProtocolKind protocol)
{
    // Starts as zeros, which alone could pass for real data; the second array marks the bytes that
    // some request really carried, so a gap is told apart from a written 0.
    QByteArray block(128, '\0');
    QByteArray covered(128, '\0');
    const RequestQueue &q = s.cycle().requestQueue();
    for (std::size_t i = 0; i < q.count(); ++i) {
        const DeviceRequest &r = q.at(i);
        // The queue also holds other kinds around the writes, such as Idle and RestartDevice.
        if (r.kind != RequestKind::WriteConfig)
            continue;
        if (protocol == ProtocolKind::ZtlUsb) {
            // A ZTL-USB address counts bytes from 0x0300: a request at 0x033A puts its payload at
            // byte 58 of the block.
            const int at = r.ztlAddress() - 0x0300;
            for (int k = 0; k < r.length; ++k) {
                block[at + k] = char(r.payload[k]);
                covered[at + k] = 1;
            }
        } else {
            for (int k = 0; k < r.byteCount; ++k) {
                // A Modbus address counts registers of two bytes from 0x0200, hence the doubling:
                // register 0x0201 starts at byte 2.
                block[(r.startRegister - 0x0200) * 2 + k] = char(r.payload[k]);
                covered[(r.startRegister - 0x0200) * 2 + k] = 1;
            }
        }
    }
    // One byte left out makes the result empty, which can't equal a 128-byte block, so callers
    // that compare with the expected block fail on an incomplete write.
    if (covered != QByteArray(128, '\1'))
        return {};
    return block;
}

// Settings for a rig on the given protocol; the other fields keep their defaults.
SimSettings simSettings(ProtocolKind protocol)
{
    SimSettings s;
    s.protocol = protocol;
    s.tsChangeIntervalMs = 0;
    return s;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table first, and the
// slot of the same name without that ending then runs once for each row of it.
class TestConfigTabs : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test, so the design fonts are in place before a
    // form is built.
    void initTestCase() { installDesignFonts(); }
    void blockComesBackUnchanged_data();
    void blockComesBackUnchanged();
    void valueOutOfRange_data();
    void valueOutOfRange();
    void refusedWriteTouchesNothing_data();
    void refusedWriteTouchesNothing();
    void fieldOutOfRangeStopsTheWrite_data();
    void fieldOutOfRangeStopsTheWrite();
    void writeWithPortClosedKeepsValues();
    void editsReachTheBlock();
    void hexLabels_data();
    void hexLabels();
    void iecGridAsBuilt();
};

void TestConfigTabs::blockComesBackUnchanged_data()
{
    // The protocol travels as a plain number and is cast back to ProtocolKind in the test; 0 goes
    // with the ZTL-USB rows and 1 with the Modbus-RTU rows.
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("answerMs"); // -1: on a serial line; else on USB, answering after so long
    QTest::addColumn<QList<int>>("kinds");
    using K = RequestKind;
    // Over ZTL-USB the 128 bytes need three write requests, and the module is restarted after
    // them. The order matters: the test compares the whole list, so a restart ahead of a write
    // would fail.
    const QList<int> ztlKinds{int(K::Idle), int(K::WriteConfig), int(K::WriteConfig),
                              int(K::WriteConfig), int(K::RestartDevice)};
    // Over Modbus-RTU a single request carries the whole block and no restart follows.
    const QList<int> modbusKinds{int(K::Idle), int(K::WriteConfig)};
    // Three links times two protocols give six rows; what must be queued depends on the protocol
    // alone, never on how fast the link answers.
    for (const auto &[link, answerMs] :
         {std::pair{"serial line", -1}, std::pair{"USB at once", 0}, std::pair{"USB 1 ms", 1}}) {
        QTest::addRow("ZTL-USB, %s", link) << 0 << answerMs << ztlKinds;
        QTest::addRow("Modbus-RTU, %s", link) << 1 << answerMs << modbusKinds;
    }
}

// A completed read shows the block; a write without edits queues exactly the same 128 bytes.
void TestConfigTabs::blockComesBackUnchanged()
{
    QFETCH(int, protocol);
    QFETCH(int, answerMs);
    QFETCH(QList<int>, kinds);
    const auto kind = ProtocolKind(protocol);
    SimForm rig(simSettings(kind));
    // With -1 the rig's own link timing stays as it is.
    if (answerMs >= 0)
        rig.sim.setUsbTiming(answerMs);
    const Block block = inRangeBlock();
    rig.sim.module().setConfig(block);

    // The click only starts the read; the controls and the record are looked at after the
    // simulated exchange has run down.
    rig.form().ReadConfigBtn->click();
    rig.runUntilIdle();
    QCOMPARE(toBytes(rig.session().records().config), toBytes(block));
    TForm1 &f = rig.form();
    QCOMPARE(f.BaudRateBox->currentText(), QString("57600"));
    QCOMPARE(f.ParityBox->currentText(), QString("Нечет"));
    QCOMPARE(f.StopBitBox->currentText(), QString("2"));
    QCOMPARE(f.NetAddressEdit->value(), 17);
    QCOMPARE(f.ProtokolBox->currentText(), QString("МЭК-870-5-101"));
    QCOMPARE(f.MaxLenMessEdit->value(), 200);
    QCOMPARE(f.MinTimeTSEdit->value(), 55);
    QCOMPARE(f.RunTimeTUEdit->value(), 12345);
    // The edit displays thousands apart with a no-break space, so its text differs from the plain
    // digits of its value.
    QCOMPARE(f.RunTimeTUEdit->text(), QString("12\u00A0345"));
    // Scheme code 2 in byte 13 has to select this entry; the list's order is not the order of the
    // codes, as editsReachTheBlock shows.
    QCOMPARE(f.SchemeControlTUBox->currentText(), QString("Двухрелейная (подтв.)"));
    QCOMPARE(f.DelayNumerTUEdit->value(), 300);
    QCOMPARE(f.DelayGroupTUEdit->value(), 60000);
    QCOMPARE(f.RunTimeGroupTUEdit->value(), 7);
    QCOMPARE(f.StartAddrTSHex->text(), QString("1234(Hex)"));
    QCOMPARE(f.StartAddrTUHex->text(), QString("FF00(Hex)"));

    // The answer has to be waiting before the click, because the confirmation is asked and
    // answered while the click is handled: the message and the queue are checked right after it.
    rig.f.dialogs.queueAnswer(DialogAnswer::Yes);
    f.WriteConfigBtn->click();
    QCOMPARE(rig.f.dialogs.messages.size(), std::size_t(1));
    const MessageBoxRequest &box = rig.f.dialogs.messages.front();
    QCOMPARE(box.text, QString("Записать конфигурацию.\nВы уверены?"));
    QCOMPARE(box.title, QString("Запись конфигурации"));
    QCOMPARE(box.icon, DialogIcon::Warning);
    QCOMPARE(box.buttons, DialogButtons::YesNo);
    // No is the default button, so pressing Enter without reading doesn't start a write.
    QCOMPARE(box.defaultButton, DialogAnswer::No);
    QVERIFY(box.onTop);

    // The kinds are turned into int to match the table's column. Nothing has run since the click,
    // so the list still holds the complete set of requests in sending order.
    QList<int> queued;
    for (RequestKind k : queuedKinds(rig.session()))
        queued.append(int(k));
    QCOMPARE(queued, kinds);
    // Checks the payloads themselves, including bytes 24..127 that no control shows: they have to
    // come from the block that was read.
    QCOMPARE(queuedWriteBlock(rig.session(), kind), toBytes(block));
    QCOMPARE(toBytes(rig.session().records().config), toBytes(block));

    // And the module ends up with it.
    rig.sim.module().setConfig(Block{});
    // The module's block has just been cleared, so the match below can only be the work of the
    // queued writes, not a leftover of the first setConfig.
    rig.runUntilIdle();
    QCOMPARE(toBytes(rig.sim.module().config()), toBytes(block));
    // The restart belongs to the ZTL-USB write alone, and it happens once although there are three
    // write requests.
    QCOMPARE(rig.sim.module().restartCount(), kind == ProtocolKind::ZtlUsb ? 1 : 0);
}

void TestConfigTabs::valueOutOfRange_data()
{
    // The first three columns say where a value is planted: size bytes from offset on, low byte
    // first, over a block that is otherwise in range.
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("controlName");
    QTest::addColumn<QString>("shown"); // the list's text, or the edit's value
    QTest::addColumn<int>("written");   // -1: the write is refused
    QTest::addColumn<QString>("field"); // the field a refused write names
    // Lists: nothing selected, and the block's value is kept when writing.
    QTest::newRow("baud 1234") << 0 << 4 << 1234 << "BaudRateBox"
                               << "" << 1234 << "";
    // Zero is no special case: it isn't in the list, so nothing is selected and 0 is written back.
    QTest::newRow("baud 0") << 0 << 4 << 0 << "BaudRateBox"
                            << "" << 0 << "";
    // The first code past the list: editsReachTheBlock stores 2 for the entry at index 2.
    QTest::newRow("parity 3") << 4 << 1 << 3 << "ParityBox"
                              << "" << 3 << "";
    QTest::newRow("stop bits 0") << 5 << 1 << 0 << "StopBitBox"
                                 << "" << 0 << "";
    QTest::newRow("stop bits 3") << 5 << 1 << 3 << "StopBitBox"
                                 << "" << 3 << "";
    QTest::newRow("protocol 2") << 7 << 1 << 2 << "ProtokolBox"
                                << "" << 2 << "";
    // Codes 0 and 2 have entries in the list, while 3 and 255 must leave it without a selection.
    QTest::newRow("scheme 3") << 13 << 1 << 3 << "SchemeControlTUBox"
                              << "" << 3 << "";
    QTest::newRow("scheme 255") << 13 << 1 << 255 << "SchemeControlTUBox"
                                << "" << 255 << "";
    // Edits: the module's value shows as it is, marked refused, and is neither pulled into
    // the range nor written: the write stops and names the field.
    QTest::newRow("net address 255") << 6 << 1 << 255 << "NetAddressEdit"
                                     << "255" << -1 << "Сетевой адрес";
    // The range is 32 to 255, so in a one-byte field only values below it can be out of range.
    QTest::newRow("max length 31") << 8 << 1 << 31 << "MaxLenMessEdit"
                                   << "31" << -1 << "Макс. длина посылки";
    QTest::newRow("max length 0") << 8 << 1 << 0 << "MaxLenMessEdit"
                                  << "0" << -1 << "Макс. длина посылки";
    // 9 and 101 lie one step outside each end of 10 to 100, which pins both limits.
    QTest::newRow("filter 9") << 9 << 2 << 9 << "MinTimeTSEdit"
                              << "9" << -1 << "Фильтрация ТС, мсек.";
    QTest::newRow("filter 101") << 9 << 2 << 101 << "MinTimeTSEdit"
                                << "101" << -1 << "Фильтрация ТС, мсек.";
    // 999 and 60001 do the same for 1000 to 60000.
    QTest::newRow("duration 999") << 11 << 2 << 999 << "RunTimeTUEdit"
                                  << "999" << -1 << "Длительность ТУ, мсек.";
    QTest::newRow("duration 60001") << 11 << 2 << 60001 << "RunTimeTUEdit"
                                    << "60001" << -1 << "Длительность ТУ, мсек.";
    // 65535 is the largest number the two bytes can hold, so it must arrive as that and not as -1.
    QTest::newRow("delay 65535") << 14 << 2 << 65535 << "DelayNumerTUEdit"
                                 << "65535" << -1 << "Задержка ТУ, мсек.";
    QTest::newRow("group delay 60001") << 16 << 2 << 60001 << "DelayGroupTUEdit"
                                       << "60001" << -1 << "Задержка группы ТУ, мсек.";
    QTest::newRow("group duration 65535") << 22 << 2 << 65535 << "RunTimeGroupTUEdit"
                                          << "65535" << -1 << "Длительность группы ТУ, мсек.";
    // The start addresses' designed range is not enforced: the whole 16-bit field shows.
    QTest::newRow("TS start 65535") << 18 << 2 << 65535 << "StartAddrTSEdit"
                                    << "65535" << 65535 << "";
    // 65281 is 0xFF01. Being accepted, it is both shown and written, so the written column repeats
    // the value.
    QTest::newRow("TU start 65281") << 20 << 2 << 65281 << "StartAddrTUEdit"
                                    << "65281" << 65281 << "";
}

void TestConfigTabs::valueOutOfRange()
{
    QFETCH(int, offset);
    QFETCH(int, size);
    QFETCH(int, value);
    QFETCH(QString, controlName);
    QFETCH(QString, shown);
    QFETCH(int, written);
    QFETCH(QString, field);
    SimForm rig(simSettings(ProtocolKind::ModbusRtu));
    Block block = inRangeBlock();
    // Takes the value apart low byte first: 1234 is 0x04D2, so a size of 4 stores D2 04 00 00 from
    // the offset on.
    for (int i = 0; i < size; ++i)
        block[offset + i] = std::uint8_t((unsigned(value) >> (8 * i)) & 0xFF);
    rig.sim.module().setConfig(block);
    rig.form().ReadConfigBtn->click();
    rig.runUntilIdle();
    // Reading must not correct anything: the record keeps the value outside the range byte for
    // byte.
    QCOMPARE(toBytes(rig.session().records().config), toBytes(block));

    // The table names controls by their object name, so renaming one in the form makes this lookup
    // return null and the row fail.
    QWidget *control = rig.form().findChild<QWidget *>(controlName);
    QVERIFY(control);
    // The kind of control decides the check: a list shows an unknown value as no selection, an
    // edit shows the number itself.
    if (auto *box = qobject_cast<QComboBox *>(control)) {
        // An index of -1 means nothing is selected and is turned into the empty string that the
        // table uses for this.
        QCOMPARE(box->currentIndex() < 0 ? QString() : box->currentText(), shown);
    } else {
        auto *edit = qobject_cast<NumericEdit *>(control);
        QVERIFY(edit);
        // The value is compared and not the text, since the text may hold a separator between
        // thousands.
        QCOMPARE(QString::number(edit->value()), shown);
        QCOMPARE(edit->isRefused(), written < 0);
    }

    rig.f.dialogs.queueAnswer(DialogAnswer::Yes);
    rig.form().WriteConfigBtn->click();
    // A refused write shows one box only, the warning, with the field's name in guillemets. The
    // record stays as read and the queue stays empty.
    if (written < 0) {
        QCOMPARE(rig.f.dialogs.messages.size(), std::size_t(1));
        QVERIFY2(rig.f.dialogs.messages[0].text.contains(QString("«%1»").arg(field)),
                 qPrintable(rig.f.dialogs.messages[0].text));
        QCOMPARE(toBytes(rig.session().records().config), toBytes(block));
        QVERIFY(queuedKinds(rig.session()).empty());
        return;
    }
    // For the lists the written value equals the planted one, so this expects the unknown code to
    // survive a write although the list has nothing selected.
    Block expected = block;
    for (int i = 0; i < size; ++i)
        expected[offset + i] = std::uint8_t((unsigned(written) >> (8 * i)) & 0xFF);
    QCOMPARE(queuedWriteBlock(rig.session(), ProtocolKind::ModbusRtu), toBytes(expected));
}

void TestConfigTabs::refusedWriteTouchesNothing_data()
{
    // The second row checks that a refusal also leaves requests alone that were waiting before it.
    QTest::addColumn<bool>("queueBusy");
    QTest::newRow("queue empty") << false;
    QTest::newRow("queue holding a read") << true;
}

void TestConfigTabs::refusedWriteTouchesNothing()
{
    QFETCH(bool, queueBusy);
    SimForm rig(simSettings(ProtocolKind::ZtlUsb));
    rig.sim.module().setConfig(inRangeBlock());
    rig.form().ReadConfigBtn->click();
    rig.runUntilIdle();
    const DeviceConfig before = rig.session().records().config;
    // Clicked without running the rig afterwards, so the read's requests are still queued when the
    // write is refused.
    if (queueBusy)
        rig.form().ReadConfigBtn->click();
    const auto queuedBefore = queuedKinds(rig.session());
    // Counts the frames already sent, so that one sent straight past the queue would be noticed as
    // well.
    const std::size_t framesBefore = rig.sim.port().sentFrames().size();

    // Edits that a confirmed write would store.
    rig.form().NetAddressEdit->setValue(99);
    rig.form().BaudRateBox->setCurrentIndex(0);
    rig.f.dialogs.queueAnswer(DialogAnswer::No);
    rig.form().WriteConfigBtn->click();
    QCOMPARE(rig.f.dialogs.messages.size(), std::size_t(1));
    // The edits above stay in the controls; they may reach the record only after a Yes.
    QCOMPARE(toBytes(rig.session().records().config), toBytes(before));
    QCOMPARE(queuedKinds(rig.session()), queuedBefore);
    QCOMPARE(rig.sim.port().sentFrames().size(), framesBefore);
}

void TestConfigTabs::fieldOutOfRangeStopsTheWrite_data()
{
    // The columns are the edit's object name, the keys typed into it, and the full text of the
    // warning.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::newRow("filter 150") << "MinTimeTSEdit"
                                << "150"
                                << "Недопустимое значение в поле «Фильтрация ТС, мсек.».\n"
                                   "Допустимые значения: от 10 до 100.\n"
                                   "Конфигурация не записана.";
    // 500 is below the minimum. The limits in the message are grouped with a no-break space, like
    // the numbers in the edits.
    QTest::newRow("duration 500") << "RunTimeTUEdit"
                                  << "500"
                                  << "Недопустимое значение в поле «Длительность ТУ, мсек.».\n"
                                     "Допустимые значения: от 1\u00A0000 до 60\u00A0000.\n"
                                     "Конфигурация не записана.";
    QTest::newRow("max length 300") << "MaxLenMessEdit"
                                    << "300"
                                    << "Недопустимое значение в поле «Макс. длина посылки».\n"
                                       "Допустимые значения: от 32 до 255.\n"
                                       "Конфигурация не записана.";
    // An empty string types nothing, so the field stays as the Delete key left it.
    QTest::newRow("net address emptied") << "NetAddressEdit"
                                         << ""
                                         << "Недопустимое значение в поле «Сетевой адрес».\n"
                                            "Допустимые значения: от 0 до 254.\n"
                                            "Конфигурация не записана.";
}

// "Запись конфигурации" while a field holds a number outside its range (typed, still being
// typed, or nothing at all): no confirmation, nothing stored, nothing queued; a warning names
// the field and its range, and the field comes to the front with the focus. Once the number is
// put right, the write goes ahead with exactly that number.
void TestConfigTabs::fieldOutOfRangeStopsTheWrite()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    CraftedForm rig;
    rig.connectModule(1, 7);
    TForm1 &f = rig.form();
    // Keyboard focus needs a visible, active window; without this wait the focus checks below
    // could fail at random.
    f.show();
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    auto *edit = f.findChild<NumericEdit *>(name);
    QVERIFY(edit);
    // Brings the setting's page to the front first, since a control on a hidden page can't take
    // the focus.
    f.showSetting(edit);
    QTRY_VERIFY(edit->hasFocus());
    // Clears the old number, so the typed digits don't join those already there.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, typed);
    if (!typed.isEmpty()) {
        // A number stays as typed when the user moves on (an empty field, left, would get its
        // last number back; so that one is still being edited when the write is clicked).
        QTest::keyClick(edit, Qt::Key_Tab);
        QCOMPARE(edit->text(), typed);
        // Puts TabSheet4 in front, so that the later check on the current page shows the refused
        // write bringing the field's page forward.
        f.PageConfigZTL->setCurrentWidget(f.TabSheet4);
    }
    const DeviceConfig before = rig.session().records().config;

    f.WriteConfigBtn->click();
    QCOMPARE(rig.f.dialogs.messages.size(), std::size_t(1));
    const MessageBoxRequest &box = rig.f.dialogs.messages[0];
    QCOMPARE(box.text, text);
    QCOMPARE(box.title, QString("Запись конфигурации"));
    QCOMPARE(box.icon, DialogIcon::Warning);
    QCOMPARE(box.buttons, DialogButtons::Ok);
    // The other controls were not stored either: the check comes before anything goes into the
    // record.
    QCOMPARE(toBytes(rig.session().records().config), toBytes(before));
    QVERIFY(queuedKinds(rig.session()).empty());
    // The page in front must be the one that contains the field; the focus may follow a little
    // later, hence the retrying check.
    QVERIFY(f.PageConfigZTL->currentWidget()->isAncestorOf(edit));
    QTRY_VERIFY(edit->hasFocus());

    // The selection is replaced by the largest allowed number, for example 100 for the filter or
    // 60000 for the duration. It counts at once, without leaving the field.
    edit->selectAll();
    QTest::keyClicks(edit, QString::number(edit->maximum()));
    QVERIFY(!edit->isRefused());
    rig.f.dialogs.queueAnswer(DialogAnswer::Yes);
    f.WriteConfigBtn->click();
    // The list of messages keeps growing: entry 0 is the earlier warning, entry 1 the
    // confirmation.
    QCOMPARE(rig.f.dialogs.messages.size(), std::size_t(2));
    QCOMPARE(rig.f.dialogs.messages[1].title, QString("Запись конфигурации"));
    QCOMPARE(rig.f.dialogs.messages[1].buttons, DialogButtons::YesNo);
    // Only the presence of a write is asked for, because other kinds may be queued beside it.
    const auto queued = queuedKinds(rig.session());
    QVERIFY(std::find(queued.begin(), queued.end(), RequestKind::WriteConfig) != queued.end());
    const DeviceConfig &c = rig.session().records().config;
    // Picks the getter that belongs to the edited field; the last branch serves NetAddressEdit,
    // the remaining name in the table.
    const int stored = name == "MinTimeTSEdit"    ? c.tsFilterTime()
                       : name == "RunTimeTUEdit"  ? c.tuDuration()
                       : name == "MaxLenMessEdit" ? c.maxMessageLength()
                                                  : c.netAddress();
    QCOMPARE(stored, edit->maximum());
}

// With the port closed the confirmed values go into the block; nothing is queued.
void TestConfigTabs::writeWithPortClosedKeepsValues()
{
    CraftedForm rig;
    // Closed before the click, so the write finds no open port; the confirmation is asked all the
    // same and has to be answered.
    rig.f.port->setOpen(false);
    rig.form().NetAddressEdit->setValue(42);
    rig.form().StartAddrTUEdit->setValue(0x1234);
    rig.f.dialogs.queueAnswer(DialogAnswer::Yes);
    rig.form().WriteConfigBtn->click();
    QCOMPARE(rig.session().records().config.netAddress(), std::uint8_t(42));
    QCOMPARE(rig.session().records().config.tuStartAddress(), std::uint16_t(0x1234));
    QVERIFY(queuedKinds(rig.session()).empty());
}

// Every control's edit lands in its own field, with the scheme list mapped to its codes.
void TestConfigTabs::editsReachTheBlock()
{
    // No block is read here, so the record starts out as zeros and each nonzero byte in the result
    // stems from a control.
    CraftedForm rig;
    TForm1 &f = rig.form();
    f.BaudRateBox->setCurrentText("115200");
    f.ParityBox->setCurrentIndex(2);
    f.StopBitBox->setCurrentText("2");
    f.NetAddressEdit->setValue(254);
    f.ProtokolBox->setCurrentIndex(1);
    f.MaxLenMessEdit->setValue(32);
    f.MinTimeTSEdit->setValue(100);
    f.RunTimeTUEdit->setValue(60000);
    // 1, 2 and 3 differ on purpose: they land at offsets 14, 22 and 16, so two mixed-up fields
    // would change the result.
    f.DelayNumerTUEdit->setValue(1);
    f.RunTimeGroupTUEdit->setValue(2);
    f.DelayGroupTUEdit->setValue(3);
    // List index 2 is stored as code 0, whereas code 2 stands for the two-relay scheme with
    // confirmation. Storing the index itself would set the wrong scheme.
    f.SchemeControlTUBox->setCurrentIndex(2); // "Дискретный выход"
    f.StartAddrTSEdit->setValue(0x0102);
    f.StartAddrTUEdit->setValue(0xFF00);
    rig.f.dialogs.queueAnswer(DialogAnswer::Yes);
    f.WriteConfigBtn->click();
    // Grouped by field in block order, numbers low byte first: 115200 is 0x0001C200 and becomes 00
    // c2 01 00, 60000 is 0xEA60 and becomes 60 ea, the address 0x0102 becomes 02 01.
    const QByteArray expected = QByteArray::fromHex("00c20100"
                                                    "02"
                                                    "02"
                                                    "fe"
                                                    "01"
                                                    "20"
                                                    "6400"
                                                    "60ea"
                                                    "00"
                                                    "0100"
                                                    "0300"
                                                    "0201"
                                                    "00ff"
                                                    "0200");
    QCOMPARE(toBytes(rig.session().records().config).left(24).toHex(), expected.toHex());
    // The 104 bytes without a control stay zero: the write doesn't invent values for them.
    QCOMPARE(toBytes(rig.session().records().config).mid(24), QByteArray(104, '\0'));
}

void TestConfigTabs::hexLabels_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("label");
    // The label is padded to four digits and in capitals, so 10 reads 000A.
    QTest::newRow("0") << 0 << "0000(Hex)";
    QTest::newRow("10") << 10 << "000A(Hex)";
    QTest::newRow("256") << 256 << "0100(Hex)";
    QTest::newRow("4660") << 4660 << "1234(Hex)";
    QTest::newRow("43981") << 43981 << "ABCD(Hex)";
    QTest::newRow("65280") << 65280 << "FF00(Hex)";
    QTest::newRow("65535") << 65535 << "FFFF(Hex)";
}

// The labels follow an applied block and a typed value; before either, the designed "0".
void TestConfigTabs::hexLabels()
{
    QFETCH(int, value);
    QFETCH(QString, label);
    // The function is checked by itself first, which separates a wrong format from a label that
    // isn't updated.
    QCOMPARE(hexAddressLabel(value), label);

    SimForm rig(simSettings(ProtocolKind::ZtlUsb));
    TForm1 &f = rig.form();
    // A fresh form shows a bare "0", not "0000(Hex)": the format comes in only with the first
    // value.
    QCOMPARE(f.StartAddrTSHex->text(), QString("0"));
    QCOMPARE(f.StartAddrTUHex->text(), QString("0"));
    Block block = inRangeBlock();
    // Bytes 18 and 19 hold the TS address, 20 and 21 the TU address; both get the same value so
    // that one expected label serves for the two.
    block[18] = std::uint8_t(value & 0xFF);
    block[19] = std::uint8_t(value >> 8);
    block[20] = std::uint8_t(value & 0xFF);
    block[21] = std::uint8_t(value >> 8);
    rig.sim.module().setConfig(block);
    f.ReadConfigBtn->click();
    rig.runUntilIdle();
    QCOMPARE(f.StartAddrTSHex->text(), label);
    QCOMPARE(f.StartAddrTUHex->text(), label);

    // Typing into the edit.
    f.StartAddrTSEdit->setValue(value == 1 ? 2 : 1);
    // The edit has just been given another number, so typing is a real change; otherwise the label
    // would already be right from the read.
    f.StartAddrTSEdit->selectAll();
    QTest::keyClicks(f.StartAddrTSEdit, QString::number(value));
    QCOMPARE(f.StartAddrTSEdit->value(), value);
    QCOMPARE(f.StartAddrTSHex->text(), label);
}

void TestConfigTabs::iecGridAsBuilt()
{
    CraftedForm rig;
    rig.connectModule(1, 2, 2);
    StringGrid *grid = rig.form().ParamIEC870StringGrid;
    QCOMPARE(grid->gridColumnCount(), 2);
    QCOMPARE(grid->gridRowCount(), 5);
    QCOMPARE(grid->gridColumnWidth(0), 220);
    QCOMPARE(grid->gridColumnWidth(1), 72);
    QVERIFY(!grid->isEnabled());
    QVERIFY(grid->selectedItems().isEmpty());
    // Laid out row by row, two cells to a row, so cell (col, row) is found at row * 2 + col: the
    // value in row 4 is entry 9.
    const QStringList texts = {"Наименование",
                               "Значение",
                               "Длина адреса канального уровня",
                               "1",
                               "Длина адреса ASDU",
                               "1",
                               "Длина причины передачи",
                               "1",
                               "Длина адреса объекта информации",
                               "2"};
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 2; ++col)
            QCOMPARE(grid->cell(col, row), texts[row * 2 + col]);
    QVERIFY(rig.form().PageConfigZTL->isVisibleTo(&rig.form()));
    QCOMPARE(rig.form().PageConfigZTL->currentWidget(), rig.form().TabSheet1);

    // Drawing: value cells (column 1 below the header) on the window colour, the rest on the
    // button face; text in navy; the header bold.
    const QColor face = rig.form().buttonFaceColour();
    const QColor window = QGuiApplication::palette().color(QPalette::Active, QPalette::Base);
    // If the two colours were equal, the background checks below would pass whatever was drawn.
    QVERIFY(face != window);
    const QColor navy(0, 0, 128);
    // A cell by column and row, with the background colour it must have.
    struct Cell {
        int col, row;
        QColor brush;
    };
    // Samples both columns in the header and the last row, and also the first value row, where the
    // background of column 1 changes.
    for (const Cell &c : {Cell{0, 0, face}, Cell{1, 0, face}, Cell{0, 1, face}, Cell{1, 1, window},
                          Cell{0, 4, face}, Cell{1, 4, window}}) {
        const QImage image = drawnCell(*grid, c.col, c.row);
        // The bottom left pixel is taken as background, away from the text.
        QCOMPARE(QColor(image.pixel(0, image.height() - 1)), c.brush);
        QVERIFY2(hasPixel(image, navy), qPrintable(QString("%1,%2").arg(c.col).arg(c.row)));
    }
    // The bold header: the same text drawn in the header row covers more pixels.
    grid->setCell(1, 3, grid->cell(1, 0));
    // Counts the pixels that differ from the cell's own bottom left corner. Row 0 lies on the
    // button face and row 3 on the window colour, so a fixed background colour wouldn't do for
    // both.
    const auto ink = [&](int row) {
        const QImage image = drawnCell(*grid, 1, row);
        const QColor bg(image.pixel(0, image.height() - 1));
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += QColor(image.pixel(x, y)) != bg;
        return n;
    };
    // Column 1 of row 3 now holds the header's text, so the length of the text can't explain the
    // difference; only the weight of the font is left.
    QVERIFY(ink(0) > ink(3));
}

// Supplies main() with an application object for widgets. The generated moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestConfigTabs)
#include "tst_config_tabs.moc"
