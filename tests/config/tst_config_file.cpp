/*
 * Checks the JSON file that holds a module's 128-byte configuration block, and the list of
 * differences between two such blocks. The starting point is one fixed block. Small helpers turn
 * it into file text through configFileBytes, change one part of that text and pass it on to
 * parseConfigFile. The outcome is either a loaded file, whose block is compared as a whole with
 * the expected one, or no file and a Russian message. Further tests go through real paths on disk,
 * and the last ones compare configChanges and configChangesText with lines written out in full.
 * The tests share no state, so each can run alone.
 */
#include "config/config_changes.h"
#include "config/config_file.h"
#include "support/fifo_guard.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Lets a DeviceConfig travel through QTest::addColumn and QFETCH, which store values by metatype.
// The macro specialises a Qt template, so it has to stand outside the ztl namespace and before the
// first use of the type as a column.
Q_DECLARE_METATYPE(ztl::DeviceConfig)

using namespace ztl;

namespace {

// A block as a module might hold it: 115200 baud, even parity, 2 stop bits, address 17,
// IEC 60870-5-101, 200 bytes, filter 20 ms, TU 1500 ms, scheme 2 ("Двухрелейная (подтв.)"),
// delay 300, group delay 400, TS at 0x0100, TU at 0xFF00, group 5000 ms; bytes 24..127 hold
// a pattern of their own.
DeviceConfig moduleBlock()
{
    // Numbers wider than a byte are stored low byte first: 00 C2 01 00 is 0x0001C200, or 115200,
    // and DC 05 is 0x05DC, or 1500. Expected bytes and offsets in the tests below count on this
    // layout, so changing a value here means changing them too.
    const unsigned char head[24] = {0x00, 0xC2, 0x01, 0x00, 2,    2,    17,   1,
                                    200,  20,   0,    0xDC, 0x05, 2,    0x2C, 0x01,
                                    0x90, 0x01, 0x00, 0x01, 0x00, 0xFF, 0x88, 0x13};
    DeviceConfig c;
    std::copy(std::begin(head), std::end(head), c.bytes.begin());
    // The product is cut to its low byte: byte 24 becomes 171 (0xAB), and byte 127 becomes 892 -
    // 768 = 124 (0x7C). Varied values make a lost or shifted tail visible, which a run of zeros
    // would hide.
    for (std::size_t i = 24; i < c.bytes.size(); ++i)
        c.bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return c;
}

QJsonObject fileObject(const DeviceConfig &block)
{
    // Goes through the real writer, with an empty origin, so the helpers built on this object
    // start from what the program itself would save.
    return QJsonDocument::fromJson(configFileBytes(ConfigFile{block, {}})).object();
}

QByteArray withField(const DeviceConfig &block, const QString &name, const QJsonValue &value)
{
    QJsonObject root = fileObject(block);
    QJsonObject fields = root.value(QStringLiteral("fields")).toObject();
    // QJsonObject::insert replaces the value of a name already present and adds an unknown one.
    // The same helper therefore makes both an edited field and a field the reader does not know.
    // The hex block keeps its old value, so the two parts of the file then disagree on purpose.
    fields.insert(name, value);
    // value() and toObject() gave a copy, so the changed fields must be put back into the root or
    // the edit would be lost.
    root.insert(QStringLiteral("fields"), fields);
    return QJsonDocument(root).toJson();
}

// The file of block with a field left out, or null: the block alone gives that field.
QByteArray withoutField(const DeviceConfig &block, const QString &name, bool null)
{
    QJsonObject root = fileObject(block);
    QJsonObject fields = root.value(QStringLiteral("fields")).toObject();
    // JSON tells a null member from a missing one, and the reader has to treat both as "take it
    // from the block". Null is also what the writer itself puts for a value that its field cannot
    // show.
    if (null)
        fields.insert(name, QJsonValue());
    else
        fields.remove(name);
    root.insert(QStringLiteral("fields"), fields);
    return QJsonDocument(root).toJson();
}

// The file of block with a piece of its text replaced.
QByteArray edited(const DeviceConfig &block, const char *from, const char *to)
{
    // Works on the text because a QJsonObject holds one value per name and so cannot express a
    // repeated key. The searched piece must match the writer's output exactly, including the space
    // after a colon, and should occur once, since replace changes each occurrence.
    const QByteArray text = configFileBytes(ConfigFile{block, {}});
    Q_ASSERT(text.contains(from));
    return QByteArray(text).replace(from, to);
}

// Sets a key at the top level of the file, beside "fields" and "block". As with the fields, a
// known key is replaced and an unknown one is added.
QByteArray withKey(const DeviceConfig &block, const QString &key, const QJsonValue &value)
{
    QJsonObject root = fileObject(block);
    root.insert(key, value);
    return QJsonDocument(root).toJson();
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them by name. A slot ending in
// _data only fills a table; its namesake then runs once per row and reads the row with QFETCH, so
// column names and types must match in the pair.
class TestConfigFile : public QObject {
    Q_OBJECT

private slots:
    void fieldsShowTheSettingsTabsNamesAndValues()
    {
        const QJsonObject root = fileObject(moduleBlock());
        QCOMPARE(root.value("format").toString(), QStringLiteral("ztl-module-config"));
        QCOMPARE(root.value("version").toInt(), 1);
        const QJsonObject f = root.value("fields").toObject();
        // The 14 named fields cover bytes 0 to 23 of the block. The other 104 bytes have no name
        // and travel only in the hex text.
        QCOMPARE(f.size(), 14);
        // A setting chosen from a list is written as the text of its item, even when that text is
        // a number, while a free number such as the address is written as a JSON number.
        QCOMPARE(f.value("Скорость, бод").toString(), QStringLiteral("115200"));
        QCOMPARE(f.value("Паритет").toString(), QStringLiteral("Чет"));
        QCOMPARE(f.value("Стоп бит").toString(), QStringLiteral("2"));
        QCOMPARE(f.value("Сетевой адрес").toInt(), 17);
        QCOMPARE(f.value("Протокол").toString(), QStringLiteral("МЭК-870-5-101"));
        QCOMPARE(f.value("Макс. длина посылки").toInt(), 200);
        QCOMPARE(f.value("Фильтрация ТС, мсек.").toInt(), 20);
        QCOMPARE(f.value("Длительность ТУ, мсек.").toInt(), 1500);
        QCOMPARE(f.value("Схема управления ТУ").toString(),
                 QStringLiteral("Двухрелейная (подтв.)"));
        QCOMPARE(f.value("Задержка ТУ, мсек.").toInt(), 300);
        QCOMPARE(f.value("Задержка группы ТУ, мсек.").toInt(), 400);
        QCOMPARE(f.value("Начальный адрес ТС").toInt(), 256);
        QCOMPARE(f.value("Начальный адрес ТУ").toInt(), 65280);
        QCOMPARE(f.value("Длительность группы ТУ, мсек.").toInt(), 5000);
        const QString hex = root.value("block").toString();
        // The bytes appear in block order as upper-case pairs with one space between them: 11 is
        // address 17, C8 is length 200, and DC 05 is 1500 with its low byte first.
        QVERIFY(hex.startsWith(QStringLiteral("00 C2 01 00 02 02 11 01 C8 14 00 DC 05 02")));
        QCOMPARE(hex.split(' ').size(), 128);
    }

    void blockAndOriginSurviveTheRoundTrip()
    {
        ConfigFile file{moduleBlock(), {}};
        file.origin.identity = QStringLiteral("ApplZTL v 2.7 ЗТЛ-М 0042");
        file.origin.texts = {QStringLiteral("ЗТЛ-М"), QStringLiteral("0042")};
        file.origin.model = QStringLiteral("ЗТЛ-18/18-24");
        file.origin.board1Code = 1;
        file.origin.board2Code = 2;
        file.origin.readAt = QDateTime(QDate(2026, 3, 9), QTime(14, 5, 30));
        const ConfigFileLoad load = parseConfigFile(configFileBytes(file));
        // QVERIFY2 leaves the test on failure, so load.file is not dereferenced when the parser
        // returned only an error. The same guard comes first wherever a loaded block is compared.
        QVERIFY2(load.file, qPrintable(load.error));
        QCOMPARE(load.file->block, file.block);
        QCOMPARE(load.file->origin, file.origin);
    }

    // A code that its list cannot show, or a number outside its field's range, travels as
    // null: such a file is refused until its field is given a value the field allows.
    void valuesOutOfRangeNeedTheirField()
    {
        DeviceConfig c = moduleBlock();
        c.setBaudRate(12345);
        c.setTuScheme(7);
        // 31 and 60001 each miss their range by one, the ranges being 32 to 255 and 1000 to 60000.
        // The setters store such values as given, which is how a module's odd block can be
        // imitated.
        c.setMaxMessageLength(31);
        c.setTuDuration(60001);
        QJsonObject root = fileObject(c);
        QJsonObject f = root.value("fields").toObject();
        QVERIFY(f.value("Скорость, бод").isNull());
        QVERIFY(f.value("Схема управления ТУ").isNull());
        QVERIFY(f.value("Макс. длина посылки").isNull());
        QVERIFY(f.value("Длительность ТУ, мсек.").isNull());
        // Only the fields that cannot show their value become null; one that is in range keeps its
        // number in the same file.
        QCOMPARE(f.value("Сетевой адрес").toInt(), int(c.netAddress()));
        const ConfigFileLoad refused = parseConfigFile(configFileBytes(ConfigFile{c, {}}));
        QVERIFY(!refused.file);
        // Four fields are at fault here, and the message opens with the speed, the first of them
        // in block order.
        QVERIFY2(refused.error.startsWith("Поле «Скорость, бод»"), qPrintable(refused.error));

        // A list field also accepts a plain number when it equals an item, so 9600 works like
        // "9600". The values 32 and 60000 below are the limits themselves and must be accepted.
        f.insert("Скорость, бод", 9600);
        f.insert("Схема управления ТУ", "Двухрелейная");
        f.insert("Макс. длина посылки", 32);
        f.insert("Длительность ТУ, мсек.", 60000);
        root.insert("fields", f);
        const ConfigFileLoad load = parseConfigFile(QJsonDocument(root).toJson());
        QVERIFY2(load.file, qPrintable(load.error));
        // The block in the file still holds the four bad values. The expected result is that block
        // with only those four replaced, which shows that the fields are applied before the ranges
        // are judged.
        DeviceConfig expected = c;
        expected.setBaudRate(9600);
        expected.setTuScheme(TwoRelayScheme);
        expected.setMaxMessageLength(32);
        expected.setTuDuration(60000);
        QCOMPARE(load.file->block, expected);
    }

    // A key may repeat in another object, and braces and keys inside a text are only text.
    void keysOfOtherObjectsAndTextsAreNotRepeats()
    {
        // The added origin member repeats the top-level name "format", and its text contains an
        // escaped "block" twice. Searching for names without following nesting and quotes would
        // report a repeat here. The load also shows that an extra key inside the origin is
        // tolerated, unlike one at the top level.
        const ConfigFileLoad load = parseConfigFile(
            edited(moduleBlock(), "\"origin\": {",
                   "\"origin\": {\"format\": \"{\\\"block\\\": 1, \\\"block\\\": 2}\", "));
        QVERIFY2(load.file, qPrintable(load.error));
        QCOMPARE(load.file->block, moduleBlock());
    }

    // The named fields are applied on top of the block, so an edited field wins.
    void editedFieldsWinOverTheBlock_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QJsonValue>("value");
        // The expected bytes are written by hand together with their place in the block, so the
        // check does not lean on the DeviceConfig setters.
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("address") << "Сетевой адрес" << QJsonValue(254) << 6 << QByteArray("\xFE");
        // 9600 is 0x2580, stored as 80 25 00 00. The length is passed explicitly because a
        // QByteArray made from a plain C string would stop at the first zero byte.
        QTest::newRow("speed as a number")
            << "Скорость, бод" << QJsonValue(9600) << 0 << QByteArray("\x80\x25\x00\x00", 4);
        QTest::newRow("scheme item to code")
            << "Схема управления ТУ" << QJsonValue("Дискретный выход") << 13
            << QByteArray("\x00", 1);
        QTest::newRow("parity") << "Паритет" << QJsonValue("Нечет") << 4 << QByteArray("\x01");
        // 60000 is 0xEA60, so byte 11 receives 60 and byte 12 receives EA.
        QTest::newRow("two bytes, low first")
            << "Длительность ТУ, мсек." << QJsonValue(60000) << 11 << QByteArray("\x60\xEA");
        QTest::newRow("start address beyond the designed 65280")
            << "Начальный адрес ТУ" << QJsonValue(65535) << 20 << QByteArray("\xFF\xFF");
    }
    void editedFieldsWinOverTheBlock()
    {
        QFETCH(QString, name);
        QFETCH(QJsonValue, value);
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        const DeviceConfig base = moduleBlock();
        const ConfigFileLoad load = parseConfigFile(withField(base, name, value));
        QVERIFY2(load.file, qPrintable(load.error));
        DeviceConfig expected = base;
        // Only the listed bytes are overwritten in the copy. Comparing whole blocks afterwards
        // also proves that the edit touched no neighbouring byte.
        for (int i = 0; i < bytes.size(); ++i)
            expected.bytes[std::size_t(offset + i)] = static_cast<std::uint8_t>(bytes[i]);
        QCOMPARE(load.file->block, expected);
    }

    void badFilesAreRefusedWhole_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("message"); // parts the message must hold
        const DeviceConfig b = moduleBlock();
        // Each byte takes three characters with its space, and the last needs no space after it:
        // 127 * 3 - 1 = 380 characters leave 127 whole pairs.
        QByteArray shortBlock =
            withKey(b, "block", configBlockHex(b).left(127 * 3 - 1)); // 127 pairs with their spaces
        QTest::newRow("empty") << QByteArray("  \n") << QStringList{"Файл пуст"};
        QTest::newRow("not JSON") << QByteArray("[ztl]\nbaud=19200\n")
                                  << QStringList{"не в формате JSON", "недопустимое число"};
        QTest::newRow("JSON, not an object")
            << QByteArray("[1, 2]") << QStringList{"не является файлом конфигурации"};
        QTest::newRow("wrong format name")
            << withKey(b, "format", "ztl-retro") << QStringList{"«ztl-retro»", "ztl-module-config"};
        QTest::newRow("newer version")
            << withKey(b, "version", 2) << QStringList{"версии формата 2", "до версии 1"};
        QTest::newRow("no version")
            << withKey(b, "version", "один") << QStringList{"номера версии"};
        QTest::newRow("address out of range")
            << withField(b, "Сетевой адрес", 255)
            << QStringList{"«Сетевой адрес»", "255", "от 0 до 254"};
        QTest::newRow("length under 32")
            << withField(b, "Макс. длина посылки", 31)
            << QStringList{"«Макс. длина посылки»", "31", "от 32 до 255"};
        QTest::newRow("TU duration over 60000")
            << withField(b, "Длительность ТУ, мсек.", 60001)
            << QStringList{"«Длительность ТУ, мсек.»", "от 1 000 до 60 000"};
        QTest::newRow("not a whole number") << withField(b, "Фильтрация ТС, мсек.", 12.5)
                                            << QStringList{"«Фильтрация ТС, мсек.»", "12.5"};
        QTest::newRow("number as text")
            << withField(b, "Сетевой адрес", "5") << QStringList{"«Сетевой адрес»", "целым числом"};
        // A number is an allowed form for the speed, but 38400 is not an item of the list, so the
        // message has to name the choices.
        QTest::newRow("item not in the list")
            << withField(b, "Скорость, бод", 38400)
            << QStringList{"«Скорость, бод»", "38400", "2400, 4800, 9600, 19200, 57600, 115200"};
        QTest::newRow("unknown field")
            << withField(b, "Скорость", 19200) << QStringList{"Неизвестное поле «Скорость»"};
        QTest::newRow("unknown section") << withKey(b, "comment", "x") << QStringList{"«comment»"};
        QTest::newRow("block of 127 bytes") << shortBlock << QStringList{"128 байт", "127"};
        QTest::newRow("block of 129 bytes")
            << withKey(b, "block", configBlockHex(b) + " 00") << QStringList{"128 байт", "129"};
        // One more digit makes 257, and the message counts two digits to a byte, giving 128,5 with
        // a decimal comma.
        QTest::newRow("odd digit")
            << withKey(b, "block", configBlockHex(b) + "0") << QStringList{"128 байт", "128,5"};
        QTest::newRow("not hex") << withKey(b, "block", configBlockHex(b).replace(0, 2, "ZZ"))
                                 << QStringList{"шестнадцатеричными"};
        QTest::newRow("no block") << withKey(b, "block", QJsonValue())
                                  << QStringList{"нет блока конфигурации"};
        // Leaving a field out does not get round its range: the value then comes from the block,
        // and 255 is refused just as if it had been written in the field.
        DeviceConfig address = b;
        address.setNetAddress(255);
        QTest::newRow("address 255 in the block, field absent")
            << withoutField(address, "Сетевой адрес", false)
            << QStringList{"«Сетевой адрес»", "255", "от 0 до 254"};
        DeviceConfig baud = b;
        baud.setBaudRate(12345);
        QTest::newRow("baud 12345 in the block, field null")
            << withoutField(baud, "Скорость, бод", true)
            << QStringList{"«Скорость, бод»", "12345", "2400, 4800, 9600, 19200, 57600, 115200"};
        DeviceConfig length = b;
        length.setMaxMessageLength(5);
        QTest::newRow("length 5 in the block, field absent")
            << withoutField(length, "Макс. длина посылки", false)
            << QStringList{"«Макс. длина посылки»", "5", "от 32 до 255"};
        // The repeat is put before the original member. A parsed object would keep only one of 255
        // and 17 without a word, so the reader must refuse the file instead of choosing.
        QTest::newRow("a field twice")
            << edited(b, "\"fields\": {", "\"fields\": {\"Сетевой адрес\": 255, ")
            << QStringList{"«Сетевой адрес»", "дважды"};
        QTest::newRow("a field twice, once escaped")
            << edited(b, "\"fields\": {", "\"fields\": {\"\\u0421етевой адрес\": 255, ")
            << QStringList{"«Сетевой адрес»", "дважды"};
        QTest::newRow("a section twice")
            << edited(b, "\"format\": \"ztl-module-config\",",
                      "\"format\": \"ztl-module-config\", \"format\": \"ztl-retro\",")
            << QStringList{"«format»", "дважды"};
        QTest::newRow("a key of the origin twice")
            << edited(b, "\"origin\": {", "\"origin\": {\"model\": \"ЗТЛ\", ")
            << QStringList{"«model»", "дважды"};
        // Qt's parser says why in English; the file's reason says it in Russian.
        QTest::newRow("cut short")
            << QByteArray("{\"format\": 1") << QStringList{"не в формате JSON", "оборван"};
        // 5000 open brackets exceed the depth that Qt's JSON parser accepts, so the reason is the
        // nesting and not the missing closing brackets.
        QTest::newRow("nested too deeply")
            << QByteArray(5000, '[') << QStringList{"не в формате JSON", "вложенность"};
        QTest::newRow("text after the end")
            << QByteArray("{} {}") << QStringList{"не в формате JSON", "лишний текст"};
    }
    void badFilesAreRefusedWhole()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, message);
        const ConfigFileLoad load = parseConfigFile(bytes);
        QVERIFY(!load.file);
        // digit groups are separated by no-break spaces, as in the numeric edits
        const QString error = QString(load.error).replace(QChar(0x00A0), QChar(' '));
        // Each part is looked for on its own, so a message may change its wording or order as long
        // as it still names the field, the value and the limits. The pattern after the loop
        // rejects two Latin words in a row; single names such as ztl-module-config pass.
        for (const QString &part : message)
            QVERIFY2(error.contains(part), qPrintable(error));
        // Russian throughout, the JSON parser's reasons too.
        QVERIFY2(!error.contains(QRegularExpression("[A-Za-z]{2,} [A-Za-z]{2,}")),
                 qPrintable(error));
    }

    void filesAreWrittenWholeOrNotAtAll()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("module.json");
        ConfigFile file{moduleBlock(), {}};
        // An empty string means success, and anything else is the reason for the failure.
        QCOMPARE(writeConfigFile(path, file), QString());
        const ConfigFileLoad back = readConfigFile(path);
        QVERIFY2(back.file, qPrintable(back.error));
        QCOMPARE(back.file->block, file.block);

        // A file where a folder is cannot be written; nothing is left behind, and the file
        // already there is untouched.
        QVERIFY(!writeConfigFile(dir.path(), file).isEmpty());
        // The parent folder does not exist. The write must fail without creating it, which the
        // next line checks, and the listing after that shows no partial file beside module.json.
        QVERIFY(!writeConfigFile(dir.filePath("missing/module.json"), file).isEmpty());
        QVERIFY(!QFileInfo::exists(dir.filePath("missing")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"module.json"});

        QVERIFY(!readConfigFile(dir.filePath("none.json")).file);
        QVERIFY(!readConfigFile(dir.filePath("none.json")).error.isEmpty());
    }

    // A named pipe (or a link to one) is neither read, which would wait for a writer, nor
    // saved to, which would put a file in its place.
    void pipesAreNeitherReadNorWritten_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("a named pipe") << false;
        QTest::newRow("a link to a named pipe") << true;
    }
    void pipesAreNeitherReadNorWritten()
    {
        QFETCH(bool, link);
        QTemporaryDir dir;
        // Declared after dir, so it is destroyed first, while the temporary folder still exists.
        ztl::test::FifoGuard pipe(dir.filePath("pipe.json"));
        QVERIFY(pipe.created());
        const QString path = link ? dir.filePath("link.json") : pipe.path();
        if (link)
            QVERIFY(QFile::link(pipe.path(), path));
        const ConfigFileLoad load = readConfigFile(path);
        QVERIFY(!load.file);
        // The message must hold the path that was asked for; in the link row that is the link, not
        // the pipe it points to.
        QVERIFY2(load.error.contains(path) && load.error.contains("не является обычным файлом"),
                 qPrintable(load.error));
        const QString error = writeConfigFile(path, ConfigFile{moduleBlock(), {}});
        QVERIFY2(error.contains(path) && error.contains("не является обычным файлом"),
                 qPrintable(error));
        // Checked after both calls: a save that replaced its target would have left an ordinary
        // file at this path, and a read that opened the pipe could have hung.
        QVERIFY(pipe.stillAPipe());
        QVERIFY(!pipe.readerWasBlocked());
    }

    void changesBetweenTwoBlocks_data()
    {
        QTest::addColumn<DeviceConfig>("next");
        QTest::addColumn<DeviceConfig>("shown"); // what the controls made of the module's block
        QTest::addColumn<QStringList>("lines");  // name: module → new, "!" when not the user's
        const DeviceConfig m = moduleBlock();

        QTest::newRow("no change") << m << m << QStringList{};
        DeviceConfig address = m;
        address.setNetAddress(5);
        QTest::newRow("one field") << address << m << QStringList{"Сетевой адрес: 17 → 5"};
        DeviceConfig several = m;
        several.setTuScheme(DiscreteOutputScheme);
        // 12345 is not an item of the speed list, so the line shows the bare number with a note,
        // and without the digit grouping that 60 000 gets.
        several.setBaudRate(12345);
        several.setTuDuration(60000);
        // XOR guarantees a byte that differs from the module's: byte 30 goes from D5 to 2A, and
        // byte 127 from 7C to 7D.
        several.bytes[30] ^= 0xFF;
        several.bytes[127] ^= 0x01;
        const auto hex = [](std::uint8_t v) {
            return QStringLiteral("%1").arg(v, 2, 16, QChar('0')).toUpper();
        };
        // The lines follow block order, not the order of the setters above, and the unnamed bytes
        // share one last line that lists only those that changed.
        QTest::newRow("lists, grouped numbers and the unnamed bytes")
            << several << m
            << QStringList{"Скорость, бод: 115200 → 12345 (нет в списке)",
                           "Длительность ТУ, мсек.: 1 500 → 60 000",
                           "Схема управления ТУ: Двухрелейная (подтв.) → Дискретный выход",
                           QStringLiteral("Байты 24–127: [30] %1, [127] %2 → [30] %3, [127] %4")
                               .arg(hex(m.bytes[30]), hex(m.bytes[127]), hex(several.bytes[30]),
                                    hex(several.bytes[127]))};
        // The controls showed a length of 32 and no parity for the module's 200 and even
        // parity; the user then chose odd parity and address 9. The length, left as the
        // controls made it, is marked; the fields the user changed are not.
        DeviceConfig shown = m;
        shown.setMaxMessageLength(32);
        shown.setParity(0);
        // Starting from what the controls showed leaves the length equal in both blocks. A listed
        // field is marked when the new value equals the shown one but not the module's: length
        // 200, 32, 32 is marked, while parity 2, 0, 1 is not.
        DeviceConfig written = shown;
        written.setParity(1);
        written.setNetAddress(9);
        QTest::newRow("changed by the controls")
            << written << shown
            << QStringList{"Паритет: Чет → Нечет", "Сетевой адрес: 17 → 9",
                           "!Макс. длина посылки: 200 → 32"};
    }
    void changesBetweenTwoBlocks()
    {
        QFETCH(DeviceConfig, next);
        QFETCH(DeviceConfig, shown);
        QFETCH(QStringList, lines);
        // The module's block is passed both first and third; only the new block and the shown one
        // vary between rows.
        const QList<ConfigChange> changes =
            configChanges(moduleBlock(), next, moduleBlock(), shown);
        QStringList got;
        for (const ConfigChange &c : changes)
            got << QStringLiteral("%1%2: %3 → %4")
                       .arg(c.byControls ? "!" : "", c.name, c.moduleValue, c.newValue)
                       .replace(QChar(0x00A0), QChar(' '));
        QCOMPARE(got, lines);
    }

    void changeListText()
    {
        // An empty list yields a sentence of its own rather than a heading with nothing under it.
        QCOMPARE(configChangesText({}),
                 QStringLiteral("Изменений нет: модуль уже хранит эти значения."));
        const QString text =
            configChangesText({ConfigChange{"Сетевой адрес", "17", "5", false},
                               ConfigChange{"Макс. длина посылки", "200", "32", true}});
        // Splitting on the line break also proves that the text does not end with one, since that
        // would add an empty last item.
        QCOMPARE(text.split('\n'),
                 QStringList({"Изменения (в модуле → будет записано):", "Сетевой адрес: 17 → 5",
                              "Макс. длина посылки: 200 → 32  [изменено программой, не вами]"}));
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestConfigFile)
#include "tst_config_file.moc"
