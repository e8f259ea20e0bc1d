// The configuration as a file in the real main window: saved from the controls, loaded into
// them, written to the (simulated) module, and the write confirmation's list of changes.
#include "widgets/views_rig.h"

#include "config/config_fields.h"
#include "config/config_file.h"
#include "support/config_bytes.h"
#include "support/file_bytes.h"
#include "widgets/design_fonts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace ztl;
using namespace ztl::test;

namespace {

using Block = SimModule::Config;

// Every named field inside its control's range, and a pattern in bytes 24..127.
Block patternedBlock(int seed)
{
    Block b{};
    b[0] = 0x00; // 57600
    b[1] = 0xE1;
    b[4] = 1;     // odd
    b[5] = 2;     // stop bits
    b[6] = 17;    // network address
    b[7] = 1;     // IEC 60870-5-101
    b[8] = 200;   // max message length
    b[9] = 55;    // TS filter
    b[11] = 0x39; // TU duration 12345
    b[12] = 0x30;
    b[13] = 2;    // two-relay with confirmation
    b[14] = 0x2C; // TU delay 300
    b[15] = 0x01;
    b[18] = 0x34; // TS start 0x1234
    b[19] = 0x12;
    b[22] = 7; // group duration
    for (int i = 24; i < 128; ++i)
        b[i] = std::uint8_t(i * seed + 3);
    return b;
}

QByteArray bytesOf(const Block &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

DeviceConfig configOf(const Block &b)
{
    DeviceConfig c;
    std::copy(b.begin(), b.end(), c.bytes.begin());
    return c;
}

SimSettings simSettings(ProtocolKind protocol)
{
    SimSettings s;
    s.protocol = protocol;
    s.tsChangeIntervalMs = 0;
    return s;
}

// Every settings control's text, to tell whether anything changed in them.
QStringList controlTexts(TForm1 &f)
{
    return {f.BaudRateBox->currentText(), f.ParityBox->currentText(),
            f.StopBitBox->currentText(),  f.NetAddressEdit->text(),
            f.ProtokolBox->currentText(), f.MaxLenMessEdit->text(),
            f.MinTimeTSEdit->text(),      f.RunTimeTUEdit->text(),
            f.DelayNumerTUEdit->text(),   f.RunTimeGroupTUEdit->text(),
            f.DelayGroupTUEdit->text(),   f.SchemeControlTUBox->currentText(),
            f.StartAddrTSEdit->text(),    f.StartAddrTUEdit->text()};
}

QStringList detailLines(const MessageBoxRequest &box)
{
    return QString(box.details).replace(QChar(0x00A0), QChar(' ')).split('\n');
}

const QString kHeader = QStringLiteral("Изменения (в модуле → будет записано):");
const QString kNoChange = QStringLiteral("Изменений нет: модуль уже хранит эти значения.");
const QString kByControls = QStringLiteral("  [изменено программой, не вами]");

} // namespace

class TestConfigFileWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installDesignFonts(); }

    // A block read from the module, saved, loaded in a fresh window and written back gives the
    // module the same 128 bytes.
    void roundTripThroughAFile_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("ZTL-USB") << 0;
        QTest::newRow("Modbus-RTU") << 1;
    }
    void roundTripThroughAFile()
    {
        QFETCH(int, protocol);
        QTemporaryDir dir;
        const QString path = dir.filePath("module-17.json");
        const Block block = patternedBlock(7);
        {
            SimForm rig(simSettings(ProtocolKind(protocol)));
            rig.sim.module().setConfig(block);
            rig.f.clock.setNow(QDateTime(QDate(2026, 3, 9), QTime(14, 5, 30)));
            rig.form().ReadConfigBtn->click();
            rig.runUntilIdle();
            QCOMPARE(bytesOf(rig.session().records().config), bytesOf(block));
            rig.f.dialogs.queueFile(path);
            rig.form().SaveConfigFileBtn->click();
            QCOMPARE(rig.f.dialogs.fileRequests.size(), std::size_t(1));
            QVERIFY(rig.f.dialogs.fileRequests[0].save);
            QCOMPARE(rig.f.dialogs.fileRequests[0].filter, QString("конфигурация ЗТЛ (*.json)"));
            QVERIFY(rig.f.dialogs.messages.empty());
        }
        const ConfigFileLoad saved = readConfigFile(path);
        QVERIFY2(saved.file, qPrintable(saved.error));
        QCOMPARE(bytesOf(saved.file->block), bytesOf(block));
        QCOMPARE(saved.file->origin.readAt, QDateTime(QDate(2026, 3, 9), QTime(14, 5, 30)));

        // A fresh window on a module that holds something else.
        const Block other = patternedBlock(3);
        SimForm rig(simSettings(ProtocolKind(protocol)));
        rig.sim.module().setConfig(other);
        rig.form().ReadConfigBtn->click();
        rig.runUntilIdle();
        rig.f.dialogs.queueFile(path);
        rig.form().LoadConfigFileBtn->click();
        QVERIFY(rig.f.dialogs.messages.empty());
        TForm1 &f = rig.form();
        QCOMPARE(f.NetAddressEdit->value(), 17);
        QCOMPARE(f.BaudRateBox->currentText(), QString("57600"));
        QCOMPARE(f.StartAddrTSHex->text(), QString("1234(Hex)"));
        // Loading sends nothing.
        QVERIFY(queuedKinds(rig.session()).empty());
        QCOMPARE(bytesOf(rig.sim.module().config()), bytesOf(other));

        rig.f.dialogs.queueAnswer(DialogAnswer::Yes);
        f.WriteConfigBtn->click();
        QCOMPARE(rig.f.dialogs.messages.size(), std::size_t(1));
        const MessageBoxRequest &box = rig.f.dialogs.messages[0];
        QCOMPARE(box.text, QString("Записать конфигурацию.\nВы уверены?"));
        // Only the unnamed bytes differ between the two modules' blocks, and they are listed.
        const QStringList lines = detailLines(box);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], kHeader);
        QVERIFY2(lines[1].startsWith("Байты 24–127: [24] "), qPrintable(lines[1]));
        rig.runUntilIdle();
        QCOMPARE(bytesOf(rig.sim.module().config()), bytesOf(block));
    }

    // The write confirmation lists what the write changes in the module.
    void confirmationListsTheChanges_data()
    {
        QTest::addColumn<QString>("step"); // what happens between the read and the write
        QTest::addColumn<QStringList>("details");
        QTest::newRow("no change") << "" << QStringList{kNoChange};
        QTest::newRow("one field edited")
            << "edit" << QStringList{kHeader, "Сетевой адрес: 17 → 5"};
        QTest::newRow("a loaded file") << "load"
                                       << QStringList{kHeader, "Паритет: Нечет → Чет",
                                                      "Длительность ТУ, мсек.: 12 345 → 60 000"};
        // A speed the list does not offer shows no item; the write keeps it, so it is no change.
        QTest::newRow("a speed without an item") << "baud 12345" << QStringList{kNoChange};
        // The read never answered: the controls' designed values would replace what the block
        // holds, without the user touching them.
        QTest::newRow("values the controls changed")
            << "no read"
            << QStringList{kHeader,
                           "Скорость, бод: 0 (нет в списке) → 19200" + kByControls,
                           "Стоп бит: 0 (нет в списке) → 1" + kByControls,
                           "Сетевой адрес: 0 → 1" + kByControls,
                           "Макс. длина посылки: 0 → 255" + kByControls,
                           "Фильтрация ТС, мсек.: 0 → 10" + kByControls,
                           "Длительность ТУ, мсек.: 0 → 2 000" + kByControls,
                           "Схема управления ТУ: Дискретный выход → Двухрелейная" + kByControls};
    }
    void confirmationListsTheChanges()
    {
        QFETCH(QString, step);
        QFETCH(QStringList, details);
        QTemporaryDir dir;
        SimForm rig(simSettings(ProtocolKind::ZtlUsb));
        Block block = patternedBlock(7);
        if (step == "baud 12345") {
            block[0] = 0x39;
            block[1] = 0x30;
        }
        rig.sim.module().setConfig(block);
        TForm1 &f = rig.form();
        if (step != "no read") {
            f.ReadConfigBtn->click();
            rig.runUntilIdle();
        }
        if (step == "edit")
            f.NetAddressEdit->setValue(5);
        if (step == "load") {
            DeviceConfig edited = configOf(block);
            edited.setParity(2);
            edited.setTuDuration(60000);
            QVERIFY(writeFileBytes(dir.filePath("edited.json"),
                                   configFileBytes(ConfigFile{edited, {}})));
            rig.f.dialogs.queueFile(dir.filePath("edited.json"));
            f.LoadConfigFileBtn->click();
        }
        rig.f.dialogs.queueAnswer(DialogAnswer::No);
        f.WriteConfigBtn->click();
        QCOMPARE(rig.f.dialogs.messages.size(), std::size_t(1));
        QCOMPARE(detailLines(rig.f.dialogs.messages[0]), details);
        QVERIFY(queuedKinds(rig.session()).empty());
    }

    // A file that cannot be loaded is refused with its reason; nothing in the window changes.
    void badFilesChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const DeviceConfig good = configOf(patternedBlock(5));
        QJsonObject root = QJsonDocument::fromJson(configFileBytes(ConfigFile{good, {}})).object();
        const auto with = [&root](const QString &key, const QJsonValue &value) {
            QJsonObject changed = root;
            changed.insert(key, value);
            return QJsonDocument(changed).toJson();
        };
        const auto withField = [&](const QString &name, const QJsonValue &value) {
            QJsonObject fields = root.value("fields").toObject();
            fields.insert(name, value);
            return with("fields", fields);
        };
        QTest::newRow("not JSON") << QByteArray("baud=19200") << "не в формате JSON";
        QTest::newRow("wrong format name") << with("format", "other") << "формат «other»";
        QTest::newRow("newer version") << with("version", 7) << "версии формата 7";
        QTest::newRow("field out of range")
            << withField("Сетевой адрес", 255)
            << "Поле «Сетевой адрес»: значение 255 вне допустимых.\n"
               "Допустимые значения: от 0 до 254.";
        QTest::newRow("unknown field") << withField("Адрес", 3) << "Неизвестное поле «Адрес»";
        QTest::newRow("block of 127 bytes") << with("block", configBlockHex(good).left(127 * 3 - 1))
                                            << "должен содержать 128 байт, в файле 127";
        QTest::newRow("empty file") << QByteArray() << "Файл пуст.";
    }
    void badFilesChangeNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(writeFileBytes(dir.filePath("bad.json"), bytes));
        SimForm rig(simSettings(ProtocolKind::ModbusRtu));
        rig.sim.module().setConfig(patternedBlock(7));
        TForm1 &f = rig.form();
        f.ReadConfigBtn->click();
        rig.runUntilIdle();
        f.NetAddressEdit->setValue(9); // an edit of the user's, which must survive
        const QStringList before = controlTexts(f);

        rig.f.dialogs.queueFile(dir.filePath("bad.json"));
        f.LoadConfigFileBtn->click();
        QCOMPARE(rig.f.dialogs.messages.size(), std::size_t(1));
        const MessageBoxRequest &box = rig.f.dialogs.messages[0];
        QCOMPARE(box.title, QString("Загрузка конфигурации"));
        QCOMPARE(box.icon, DialogIcon::Warning);
        QVERIFY(box.text.startsWith("Конфигурация не загружена из файла «bad.json»."));
        QVERIFY2(box.text.contains(reason), qPrintable(box.text));
        QCOMPARE(controlTexts(f), before);
        QVERIFY(queuedKinds(rig.session()).empty());

        // The write still starts from the module's block: only the user's edit is listed.
        rig.f.dialogs.queueAnswer(DialogAnswer::No);
        f.WriteConfigBtn->click();
        QCOMPARE(detailLines(rig.f.dialogs.messages[1]),
                 (QStringList{kHeader, "Сетевой адрес: 17 → 9"}));
    }

    // No port, no module: a file is loaded into the controls, shown, and saved again whole.
    void filesWithoutAModule()
    {
        QTemporaryDir dir;
        const DeviceConfig block = configOf(patternedBlock(11));
        QVERIFY(writeFileBytes(dir.filePath("in.json"), configFileBytes(ConfigFile{block, {}})));
        FormFixture fx; // no port at all
        fx.make();
        fx.dialogs.messages.clear(); // the port warning
        TForm1 &f = *fx.form;
        QVERIFY(f.PageConfigZTL->isHidden());
        fx.dialogs.queueFile(dir.filePath("in.json"));
        f.LoadConfigFileBtn->click();
        QVERIFY(fx.dialogs.messages.empty());
        QVERIFY(!f.PageConfigZTL->isHidden());
        QCOMPARE(f.ProtokolBox->currentText(), QString("МЭК-870-5-101"));

        fx.dialogs.queueFile(dir.filePath("out")); // typed without the extension
        f.SaveConfigFileBtn->click();
        QVERIFY(fx.dialogs.messages.empty());
        const ConfigFileLoad saved = readConfigFile(dir.filePath("out.json"));
        QVERIFY2(saved.file, qPrintable(saved.error));
        QCOMPARE(bytesOf(saved.file->block), bytesOf(block));
        QVERIFY(saved.file->origin.isEmpty());
    }

    // A number outside its range is not saved: the message names the field and the range,
    // and no file is asked for.
    void outOfRangeValueIsNotSaved()
    {
        SimForm rig(simSettings(ProtocolKind::ZtlUsb));
        Block block = patternedBlock(7);
        block[8] = 31; // max message length under 32
        rig.sim.module().setConfig(block);
        rig.form().ReadConfigBtn->click();
        rig.runUntilIdle();
        rig.form().SaveConfigFileBtn->click();
        QVERIFY(rig.f.dialogs.fileRequests.empty());
        QCOMPARE(rig.f.dialogs.messages.size(), std::size_t(1));
        const MessageBoxRequest &box = rig.f.dialogs.messages[0];
        QCOMPARE(box.title, QString("Сохранение конфигурации"));
        QCOMPARE(QString(box.text).replace(QChar(0x00A0), QChar(' ')),
                 QString("Недопустимое значение в поле «Макс. длина посылки».\n"
                         "Допустимые значения: от 32 до 255.\nКонфигурация не сохранена."));
    }

    void keyboardShortcuts()
    {
        CraftedForm rig;
        TForm1 &f = rig.form();
        f.show();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        // wherever the keyboard focus is in the window
        f.MonitorMessRichEdit->setFocus();
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus && f.isAncestorOf(focus));
        QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(focus, Qt::Key_O, Qt::ControlModifier);
        // a button's shortcut clicks it as an animated click, a moment later
        const auto &asked = rig.f.dialogs.fileRequests;
        QTRY_COMPARE(asked.size(), std::size_t(2));
        QVERIFY(asked[0].save);
        QVERIFY(!asked[1].save);
    }

    // The file's ranges are the settings edits' ranges.
    void rangesMatchTheEdits()
    {
        CraftedForm rig;
        TForm1 &f = rig.form();
        for (NumericEdit *edit : {f.NetAddressEdit, f.MaxLenMessEdit, f.MinTimeTSEdit,
                                  f.RunTimeTUEdit, f.DelayNumerTUEdit, f.RunTimeGroupTUEdit,
                                  f.DelayGroupTUEdit, f.StartAddrTSEdit, f.StartAddrTUEdit}) {
            const ConfigField *field = findConfigField(edit->accessibleName());
            QVERIFY2(field, qPrintable(edit->accessibleName()));
            QCOMPARE(int(field->minimum), edit->minimum());
            QCOMPARE(int(field->maximum), edit->maximum());
        }
        for (QComboBox *box :
             {f.BaudRateBox, f.ParityBox, f.StopBitBox, f.ProtokolBox, f.SchemeControlTUBox}) {
            const ConfigField *field = findConfigField(box->accessibleName());
            QVERIFY2(field, qPrintable(box->accessibleName()));
            QStringList items;
            for (int i = 0; i < box->count(); ++i)
                items << box->itemText(i);
            QCOMPARE(field->itemTexts(), items);
        }
    }
};

QTEST_MAIN(TestConfigFileWindow)
#include "tst_config_file_window.moc"
