/*
 * Runs the settings file reader and writer against real files in temporary folders and compares
 * both the values read and the exact bytes left on disk. The usual path through a test is to put
 * bytes under a path, point a SettingsFile at it, read, write, and then look at the bytes again.
 * Damaged, foreign, protected and oversized files are covered as well as good ones, and the common
 * rule is that a refused or failed write leaves the old bytes in place. The helpers build settings
 * from plain numbers, tell a rewritten file from an untouched one, and make a write fail part of
 * the way. The last tests check where the settings file is looked for.
 */
#include "link/settings_file.h"
#include "support/file_bytes.h"
#include "support/settings_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ztl;
using namespace ztl::test;

// QTest carries column values in a QVariant, so a type used with addColumn and QFETCH has to be a
// known meta type; the optional one is a column of damagedFiles.
Q_DECLARE_METATYPE(ztl::PortSettings)
Q_DECLARE_METATYPE(std::optional<ztl::PortSettings>)
using DeviceTable = std::map<std::uint16_t, QString>;

namespace {

// Replaces the whole content of the file. The checks inside return from this helper and mark the
// test as failed, but the calling test goes on to its next line.
void writeAll(const QString &path, const QByteArray &bytes)
{
    // Being local, the file is flushed and closed on return, so the caller can read the path at
    // once.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Which file is on disk under the path: a file written anew (QSaveFile) is another file.
struct FileIdentity {
    // QSaveFile renames a new file over the path, which gives another inode even when the bytes
    // are the same.
    ino_t inode = 0;
    // Catches what the inode alone would miss: a rewrite in place, or a new file that was given a
    // freed inode number again.
    timespec modified{};

    // Nanoseconds are compared too, since a test's two writes can easily fall within one second.
    bool operator==(const FileIdentity &o) const
    {
        return inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

// Takes the identity of the file now under the path. The result of stat is not checked, so the
// file has to exist; the tests call this right after writing it.
FileIdentity identity(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return {st.st_ino, st.st_mtim};
}

// Takes plain ints so that the tests need no casts. The casts wrap silently, so pass values that
// fit: an address of 256 would become 0. The order of the values is the order of the members in
// PortSettings, and a member not listed here, such as FastTransfer, keeps its default.
PortSettings make(int com, int baud, int parity, int stop, int protocol, int address)
{
    return PortSettings{static_cast<std::uint16_t>(com),     baud,
                        static_cast<std::uint8_t>(parity),   static_cast<std::uint16_t>(stop),
                        static_cast<ProtocolKind>(protocol), static_cast<std::uint8_t>(address)};
}

// The exact bytes for make(3, 115200, 2, 2, 1, 247) written to a new file. It fixes the order of
// the keys, the spelling of their names and the line end after the last key.
const char kExpectedFile[] = "[Порт]\n"
                             "COM=3\n"
                             "Скорость=115200\n"
                             "Паритет=2\n"
                             "Стоп бит=2\n"
                             "Протокол=1\n"
                             "Адрес ЗТЛ=247\n";

// Limits the size of files this process may write, for as long as it lives.
class FileSizeLimit {
public:
    // By default a write past the limit raises SIGXFSZ, which ends the process. With the signal
    // ignored the write call fails with an error instead, and that error is what the test wants
    // the writer to handle. The signal is therefore ignored before the limit is lowered.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        // Starts from the saved limits so that the hard limit stays as it was. Only the soft one
        // is lowered, since a process without privileges could not raise a lowered hard limit
        // again.
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the constructor in the reverse of its order for the same reason: the old limit is
    // back before the signal can end the process again.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// A settings file as the Windows tools and editors leave it: comments, blanks around '=',
// sections and keys of their own, Cyrillic everywhere.
const char kForeignText[] = "; Настройки модуля ЗТЛ — правьте осторожно\n"
                            "[Порт]\n"
                            "COM = 3\n"
                            "Скорость=115200\n"
                            "; скорость линии, бод\n"
                            "Паритет=2\n"
                            "Стоп бит=2\n"
                            "Протокол=1\n"
                            "Адрес ЗТЛ=247\n"
                            "Таймаут=500\n"
                            "\n"
                            "[Журнал]\n"
                            "Путь=C:\\ЗТЛ\\журнал.txt\n"
                            "\n"
                            "[Устройства]\n"
                            "; по номерам\n"
                            "COM1=/dev/ttyUSB0\n"
                            "Примечание=ёЁ№\n";
// The same after the port settings COM4, 9600 baud, 1 stop bit, address 17 and a second
// device: only the values of the keys change, the new device follows the section's last key.
const char kForeignTextChanged[] = "; Настройки модуля ЗТЛ — правьте осторожно\n"
                                   "[Порт]\n"
                                   "COM = 4\n"
                                   "Скорость=9600\n"
                                   "; скорость линии, бод\n"
                                   "Паритет=2\n"
                                   "Стоп бит=1\n"
                                   "Протокол=1\n"
                                   "Адрес ЗТЛ=17\n"
                                   "Таймаут=500\n"
                                   "\n"
                                   "[Журнал]\n"
                                   "Путь=C:\\ЗТЛ\\журнал.txt\n"
                                   "\n"
                                   "[Устройства]\n"
                                   "; по номерам\n"
                                   "COM1=/dev/ttyUSB0\n"
                                   "Примечание=ёЁ№\n"
                                   "COM2=/dev/ttyACM0\n";

} // namespace

// QTest runs each private slot as a test, except that a slot ending in _data fills the table of
// rows for the slot of the same name. Every test that writes makes its own temporary folder, so
// the tests share no files and may run in any order or alone.
class TestSettingsFile : public QObject {
    Q_OBJECT

private slots:
    // Starts without a file and asks the same object before and after the write, so its answers
    // have to follow what is on disk and not what was there when it was constructed.
    void writtenFileHasTheSectionAndKeysInOrderInUtf8()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        SettingsFile file(path);
        QVERIFY(!file.hasPortSection());
        QCOMPARE(file.readPortSettings(), std::nullopt);

        QVERIFY(file.writePortSettings(make(3, 115200, 2, 2, 1, 247)));
        QCOMPARE(fileBytes(path), QByteArray(kExpectedFile));
        QVERIFY(file.hasPortSection());
        QVERIFY(file.readPortSettings() == make(3, 115200, 2, 2, 1, 247));
    }

    // The section starts with the speed before COM and lacks four keys. The two present keys get
    // new values where they stand, and the missing ones are added after them in the writer's usual
    // order.
    void newValuesKeepKeyPlacesAndOtherSections()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        writeAll(path, "[Прочее]\nИмя=Значение\n\n[Порт]\nСкорость=4800\nCOM=2\n");
        SettingsFile file(path);
        QVERIFY(file.writePortSettings(make(5, 9600, 0, 1, 1, 17)));
        QCOMPARE(fileBytes(path), QByteArray("[Прочее]\nИмя=Значение\n\n[Порт]\nСкорость=9600\n"
                                             "COM=5\nПаритет=0\nСтоп бит=1\nПротокол=1\n"
                                             "Адрес ЗТЛ=17\n"));
    }

    // Fast transfer is kept under the port section once it has been on; a file that never had
    // it keeps its form while it stays off.
    void fastTransferKey_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("fast");
        QTest::addColumn<QByteArray>("after");
        // A port section without the fast transfer key. The other rows append that key to it, so
        // before and after differ in nothing else.
        const QByteArray six = portSection(3, 115200, 0, 1, 0, 1);
        QTest::newRow("off, never on") << six << false << six;
        QTest::newRow("turned on") << six << true << six + "Быстрая передача=1\n";
        // Turning it off writes 0 and does not remove the line, so a file that has the key keeps
        // it.
        QTest::newRow("turned off again")
            << six + "Быстрая передача=1\n" << false << six + "Быстрая передача=0\n";
        QTest::newRow("stays on") << six + "Быстрая передача=1\n" << true
                                  << six + "Быстрая передача=1\n";
    }
    void fastTransferKey()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, fast);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        writeAll(path, before);
        SettingsFile file(path);
        // The expected value is taken from the row's own text. The optional can be dereferenced
        // because every row has a port section with keys.
        QCOMPARE(file.readPortSettings()->FastTransfer, before.contains("передача=1"));
        PortSettings settings = make(3, 115200, 0, 1, 0, 1);
        settings.FastTransfer = fast;
        QVERIFY(file.writePortSettings(settings));
        QCOMPARE(fileBytes(path), after);
        QCOMPARE(file.readPortSettings()->FastTransfer, fast);
    }
    // Of the values tried, 1 alone means on. Another number, a word or an empty value reads as off
    // and does not spoil the rest of the section.
    void fastTransferKeyValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("fast");
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("2") << QByteArray("2") << false;
        QTest::newRow("text") << QByteArray("да") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void fastTransferKeyValues()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, fast);
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        writeAll(path, portSection(3, 115200, 0, 1, 0, 1) + "Быстрая передача=" + value + "\n");
        QCOMPARE(SettingsFile(path).readPortSettings()->FastTransfer, fast);
    }

    // The exchange log's keys of the section "Журнал": days kept and megabytes at most.
    void logLimits_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("megabytes");
        // The expected 30 and 100 are the fallbacks that the test itself passes in, so wherever
        // they appear the file gave no usable value.
        QTest::newRow("no file") << QByteArray() << 30 << 100;
        QTest::newRow("no section") << QByteArray("[Порт]\nCOM=1\n") << 30 << 100;
        // The two keys are independent: 7 days come from the file while the megabytes still come
        // from the fallback.
        QTest::newRow("days set") << QByteArray("[Порт]\nCOM=1\n[Журнал]\nХранить дней=7\n") << 7
                                  << 100;
        QTest::newRow("both set") << QByteArray("[Журнал]\nХранить дней=90\nХранить МБ=20\n")
                                  << 90 << 20;
        // Zero counts as no value and gives the fallback; it does not mean that nothing is kept.
        QTest::newRow("zero") << QByteArray("[Журнал]\nХранить дней=0\nХранить МБ=0\n") << 30
                              << 100;
        QTest::newRow("negative") << QByteArray("[Журнал]\nХранить МБ=-5\n") << 30 << 100;
        QTest::newRow("not a number") << QByteArray("[Журнал]\nХранить дней=много\n") << 30
                                      << 100;
        // A number that is too large is dropped and not cut down to the largest allowed one: 3651
        // days give 30, and 1048577 megabytes give 100.
        QTest::newRow("too many")
            << QByteArray("[Журнал]\nХранить дней=3651\nХранить МБ=1048577\n") << 30 << 100;
    }

    void logLimits()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, days);
        QFETCH(int, megabytes);
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        // Without this check the "no file" row would create an empty file, which is another case.
        if (!content.isEmpty())
            writeAll(path, content);
        // The two single reads come first, then the combined read is held to the same numbers, so
        // the two ways of reading cannot drift apart.
        QCOMPARE(SettingsFile(path).readLogKeepDays(30), days);
        QCOMPARE(SettingsFile(path).readLogMaxMegabytes(100), megabytes);
        const SettingsFile::LogLimits both = SettingsFile(path).readLogLimits({30, 100});
        QCOMPARE(both.keepDays, days);
        QCOMPARE(both.maxMegabytes, megabytes);
    }

    // Nearly the same text goes through several encodings and line ends. The text columns hold
    // plain "\n", and the encoding, mark and line end are applied when the test builds the bytes,
    // so one pair of texts serves all the rows.
    void filesOfOtherMakersKeepTheirForm_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("changed");
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<bool>("bom");
        QTest::addColumn<QString>("lineEnd");
        const QString text = QString::fromUtf8(kForeignText);
        const QString changed = QString::fromUtf8(kForeignTextChanged);
        QTest::newRow("UTF-8") << text << changed << QByteArray("UTF-8") << false << "\n";
        QTest::newRow("UTF-8 with BOM, CR LF")
            << text << changed << QByteArray("UTF-8") << true << "\r\n";
        QTest::newRow("Windows-1251, CR LF")
            << text << changed << QByteArray("windows-1251") << false << "\r\n";
        QTest::newRow("UTF-16 LE with BOM, CR LF")
            << text << changed << QByteArray("UTF-16LE") << true << "\r\n";
        QTest::newRow("UTF-16 BE with BOM, CR LF")
            << text << changed << QByteArray("UTF-16BE") << true << "\r\n";
        // A zero byte (as a crashed editor leaves it) in a comment before the values.
        QString zero = text;
        // The zero is added as a QChar because inside a literal it would end the string. Both
        // texts get it, so it has to survive the write as well as leave the values after it
        // readable.
        zero.replace("скорость линии", QString("скорость") + QChar(0) + "линии");
        QString zeroChanged = changed;
        zeroChanged.replace("скорость линии", QString("скорость") + QChar(0) + "линии");
        QTest::newRow("zero byte in a comment")
            << zero << zeroChanged << QByteArray("UTF-8") << false << "\n";
        // Without a line end after the last line the file still ends without one.
        QTest::newRow("Windows-1251, no line end at the end")
            << text.chopped(1) << changed.chopped(1) << QByteArray("windows-1251") << false
            << "\r\n";
    }
    void filesOfOtherMakersKeepTheirForm()
    {
        QFETCH(QString, original);
        QFETCH(QString, changed);
        QFETCH(QByteArray, encoding);
        QFETCH(bool, bom);
        QFETCH(QString, lineEnd);
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        const QByteArray before = encodedText(original, encoding.constData(), bom, lineEnd);
        writeAll(path, before);
        SettingsFile file(path);
        // An empty reason means that the file was understood; without that the writes further down
        // would be refused.
        QCOMPARE(file.unusableReason(), QString());
        QVERIFY(file.readPortSettings() == make(3, 115200, 2, 2, 1, 247));
        // The section also holds a comment and a key that is no COM number; neither may appear in
        // the table.
        QCOMPARE(file.readDeviceTable(), DeviceTable({{1, "/dev/ttyUSB0"}}));

        // The values it holds already: the file is not even written.
        const FileIdentity untouched = identity(path);
        // Writes back just what was read. A writer that saved regardless would leave the same
        // bytes here, and only the identity check after it would notice.
        QVERIFY(file.writePortSettings(*file.readPortSettings()));
        QVERIFY(file.writeDeviceTable(*file.readDeviceTable()));
        QVERIFY(identity(path) == untouched);
        QCOMPARE(fileBytes(path), before);

        // Two separate writes to one file: the second has to build on the result of the first, or
        // the new port values would be lost.
        QVERIFY(file.writePortSettings(make(4, 9600, 2, 1, 1, 17)));
        QVERIFY(file.writeDeviceTable({{1, "/dev/ttyUSB0"}, {2, "/dev/ttyACM0"}}));
        // Compares the whole file, so a lost comment, a changed blank around "=", a missing mark
        // or one wrong line end fails the row.
        QCOMPARE(fileBytes(path), encodedText(changed, encoding.constData(), bom, lineEnd));
        QVERIFY(file.readPortSettings() == make(4, 9600, 2, 1, 1, 17));
    }

    // The report's engineer and site: a section of their own, read back as written, in the
    // file's own encoding and line ends, and every other line of the file left as it was.
    void reportAuthor_data()
    {
        QTest::addColumn<QString>("before"); // "" for no file at all
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QString>("lineEnd");
        QTest::addColumn<QString>("engineer"); // what the file holds
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("newEngineer"); // what is written
        QTest::addColumn<QString>("newSite");
        QTest::addColumn<QString>("after");
        const QString port = QString::fromUtf8(portSection(3, 19200, 0, 1, 0, 1));
        const QString other = "; общий файл\n[Прочее]\nИмя=Значение\n\n";
        // Filled in through arg with the engineer first and the site second, both for what the
        // file holds and for what is expected.
        const QString section = "[Протокол пусконаладки]\nИнженер=%1\nОбъект=%2\n";
        QTest::newRow("no file") << "" << QByteArray("UTF-8") << "\n" << "" << ""
                                 << "Иванов И. И." << "ПС Северная"
                                 << section.arg("Иванов И. И.", "ПС Северная");
        // A missing section goes to the end of the file with a blank line before it, hence the
        // extra "\n" in the expected text.
        QTest::newRow("a file without them")
            << other + port << QByteArray("UTF-8") << "\n" << "" << ""
            << "Иванов И. И." << "ПС Северная"
            << other + port + "\n" + section.arg("Иванов И. И.", "ПС Северная");
        // The section stands before the port section here and has to stay there; no blank line is
        // added between the two.
        QTest::newRow("kept, changed in place")
            << other + section.arg("Петров", "ПС Южная") + port << QByteArray("UTF-8") << "\n"
            << "Петров" << "ПС Южная" << "Сидоров С. С." << "РП-10 «Заречная», яч. 5"
            << other + section.arg("Сидоров С. С.", "РП-10 «Заречная», яч. 5") + port;
        QTest::newRow("Windows-1251, CR LF")
            << other + port + section.arg("Петров", "ПС Южная") << QByteArray("windows-1251")
            << "\r\n" << "Петров" << "ПС Южная" << "Ёлкин Ё. Ё." << "ПС Щёлково"
            << other + port + section.arg("Ёлкин Ё. Ё.", "ПС Щёлково");
        // The engineer is the same before and after, so this row changes one of the two values and
        // leaves the other line alone.
        QTest::newRow("UTF-16 with BOM")
            << port + section.arg("Петров", "ПС Южная") << QByteArray("UTF-16LE") << "\r\n"
            << "Петров" << "ПС Южная" << "Петров" << "ПС Восточная"
            << port + section.arg("Петров", "ПС Восточная");
        // A line break in a value would start a key of its own; blanks around it are not kept.
        QTest::newRow("line breaks and blanks")
            << port << QByteArray("UTF-8") << "\n" << "" << ""
            << "  Иванов\nИ. И. " << "ПС\r\nСеверная"
            << port + "\n" + section.arg("Иванов И. И.", "ПС Северная");
    }
    void reportAuthor()
    {
        QFETCH(QString, before);
        QFETCH(QByteArray, encoding);
        QFETCH(QString, lineEnd);
        QFETCH(QString, engineer);
        QFETCH(QString, site);
        QFETCH(QString, newEngineer);
        QFETCH(QString, newSite);
        QFETCH(QString, after);
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        // The UTF-16 row needs the mark, since UTF-16 without one is refused as unreadable.
        const bool bom = encoding.startsWith("UTF-16");
        if (!before.isEmpty())
            writeAll(path, encodedText(before, encoding.constData(), bom, lineEnd));
        SettingsFile file(path);
        // Without a file or a section the author reads as two empty strings and not as an error.
        QCOMPARE(file.readReportAuthor(), (ReportAuthor{engineer, site}));
        // May be empty, as in the "no file" row. Comparing it again after the write shows both
        // that port values survive and that writing the author creates no port section.
        const std::optional<PortSettings> port = file.readPortSettings();

        QVERIFY2(file.writeReportAuthor({newEngineer, newSite}), qPrintable(file.errorString()));
        QCOMPARE(fileBytes(path), encodedText(after, encoding.constData(), bom, lineEnd));
        // The value comes back as simplified() gives it: ends trimmed and each inner run of white
        // space made one blank. "  Иванов\nИ. И. " is read back as "Иванов И. И.", and the "\r\n"
        // in the site also becomes a single blank.
        QCOMPARE(file.readReportAuthor(),
                 (ReportAuthor{newEngineer.simplified(), newSite.simplified()}));
        QVERIFY(file.readPortSettings() == port);
        // Written again with what it holds: the file is not even touched.
        const FileIdentity untouched = identity(path);
        QVERIFY(file.writeReportAuthor(file.readReportAuthor()));
        QVERIFY(identity(path) == untouched);
    }

    // Expected is either nothing, when there is no port section with keys, or a full set in which
    // each unusable value is replaced by its default. The defaults show in the rows: COM 1, 19200
    // baud, parity 0, 1 stop bit, protocol 0, address 1.
    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<std::optional<PortSettings>>("expected");
        const std::optional<PortSettings> none;
        // The file exists but has no bytes, as writeAll creates it even for empty content.
        QTest::newRow("missing file content") << QByteArray() << none;
        QTest::newRow("keys without section") << QByteArray("COM=3\nСкорость=9600\n") << none;
        // A section heading with no keys under it counts as no settings, so the caller does not
        // get a set made of defaults alone.
        QTest::newRow("empty section") << QByteArray("[Порт]\n\n[Устройства]\nCOM1=/x\n") << none;
        QTest::newRow("only COM") << QByteArray("[Порт]\nCOM=5\n")
                                  << std::optional(make(5, 19200, 0, 1, 0, 1));
        QTest::newRow("blanks around values") << QByteArray("[Порт]\nCOM = 7 \nСкорость =\t9600\n")
                                              << std::optional(make(7, 9600, 0, 1, 0, 1));
        QTest::newRow("garbage values")
            << QByteArray("[Порт]\nCOM=abc\nСкорость=19200abc\nПаритет=\nСтоп бит=-\n"
                          "Протокол=0x1\nАдрес ЗТЛ=1e3\n")
            << std::optional(make(1, 19200, 0, 1, 0, 1));
        // Values are checked before they are narrowed. Cast to 16 bits, 70000 would become COM
        // 4464, and 256 cast to 8 bits would become address 0; both have to give the default
        // instead.
        QTest::newRow("values the fields cannot hold")
            << QByteArray("[Порт]\nCOM=70000\nСкорость=-9600\nПаритет=3\nСтоп бит=0\n"
                          "Протокол=2\nАдрес ЗТЛ=256\n")
            << std::optional(make(1, 19200, 0, 1, 0, 1));
        QTest::newRow("more out of range")
            << QByteArray("[Порт]\nCOM=-1\nСкорость=99999999999\nПаритет=-1\nСтоп бит=3\n"
                          "Протокол=-1\nАдрес ЗТЛ=0\n")
            << std::optional(make(1, 19200, 0, 1, 0, 1));
        // Values at the edge are accepted as they are. COM 0 is valid here although address 0 in
        // the row before is not.
        QTest::newRow("limits that are kept")
            << QByteArray("[Порт]\nCOM=0\nСкорость=38400\nПаритет=2\nСтоп бит=2\n"
                          "Протокол=1\nАдрес ЗТЛ=255\n")
            << std::optional(make(0, 38400, 2, 2, 1, 255));
        // The first heading lacks its closing bracket and opens nothing usable. Lines without a
        // name or without "=" are passed over, and COM=8 is still found.
        QTest::newRow("broken lines around good ones")
            << QByteArray("[Порт\n=\n[Порт]\nno equals sign\nCOM=8\n[[]]\n==\n")
            << std::optional(make(8, 19200, 0, 1, 0, 1));
        // Zero bytes are left out when names and values are read, so a key with one before its
        // name and one after its value still gives parity 2. They are added separately because a
        // literal would end at them.
        QTest::newRow("zero bytes hide nothing")
            << QByteArray("[Порт]\nCOM=8\n") + QByteArray(1, '\0') + "Паритет=2" +
                   QByteArray(1, '\0') + "\nСтоп бит=2\n"
            << std::optional(make(8, 19200, 2, 2, 0, 1));
        // The stop bit falls back to 1 because of the bad byte in its value, while parity 1 on the
        // next line is still read.
        QTest::newRow("a broken byte spoils only its line")
            << QByteArray("[Порт]\nCOM=8\nСтоп бит=2\xFF\nПаритет=1\n")
            << std::optional(make(8, 19200, 1, 1, 0, 1));
        // Names match in any case, and both port sections are read as one. For a repeated key the
        // first wins, so COM is 6 and not 7, while the speed of 2400 comes from the second
        // section. The parity under the other section does not count and stays 0.
        QTest::newRow("names in other case, sections twice")
            << QByteArray("[порт]\ncom=6\n[Прочее]\nПаритет=1\n[ПОРТ]\nСКОРОСТЬ=2400\nCOM=7\n")
            << std::optional(make(6, 2400, 0, 1, 0, 1));
        QByteArray huge("[Порт]\nCOM=5\n");
        // Two megabytes of filler take the file over the size limit, so even the good COM=5 at its
        // start is not used.
        huge += QByteArray(2 * 1024 * 1024, ';');
        QTest::newRow("huge file reads as empty") << huge << none;
    }
    void damagedFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(std::optional<PortSettings>, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        writeAll(path, content);
        QCOMPARE(SettingsFile(path).readPortSettings(), expected);
    }

    // Feeds the reader files spoiled at random and checks that whatever it returns lies within the
    // allowed ranges. The content differs from run to run.
    void randomDamageNeverCrashes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        const QByteArray good = QByteArray(kExpectedFile) + "\n[Устройства]\nCOM1=/dev/pts/1\n";
        auto *rng = QRandomGenerator::global();
        for (int round = 0; round < 150; ++round) {
            QByteArray bad = good;
            // One to eight bytes are replaced, as bounded(8) gives 0 to 7. Two edits may hit the
            // same byte.
            const int edits = 1 + rng->bounded(8);
            for (int i = 0; i < edits; ++i)
                bad[rng->bounded(bad.size())] = static_cast<char>(rng->bounded(256));
            // Every fourth round is also cut short, possibly down to nothing.
            if (round % 4 == 0)
                bad.truncate(rng->bounded(bad.size()));
            // Rounds 0, 10, 20 and so on throw the text away for up to 4095 random bytes; the same
            // rounds go on to the write check below.
            if (round % 10 == 0) {
                bad.resize(rng->bounded(4096));
                for (char &c : bad)
                    c = static_cast<char>(rng->bounded(256));
            }
            writeAll(path, bad);
            SettingsFile file(path);
            const auto s = file.readPortSettings();
            // Having no settings is a valid answer. COM is not checked because every value of its
            // 16-bit type is allowed, and the address needs a lower bound only, since its type
            // ends at 255.
            if (s) {
                QVERIFY(s->Parity <= 2);
                QVERIFY(s->StopBits == 1 || s->StopBits == 2);
                QVERIFY(static_cast<int>(s->Protocol) <= 1);
                QVERIFY(s->Baud > 0);
                QVERIFY(s->ModuleAddress >= 1);
            }
            // An unreadable file gives no table, which is treated as an empty one. value_or
            // returns the table by value, so it lives through the loop although the optional it
            // came from is already gone.
            for (const auto &[n, devicePath] : file.readDeviceTable().value_or(DeviceTable{})) {
                QVERIFY(n >= 1);
                QVERIFY(!devicePath.isEmpty());
            }
            // Writing over a damaged file gives a file that reads back what was written; one
            // that cannot be understood is left as it is.
            if (round % 10 == 0) {
                // Asked before the write, since the write changes the file. The write has to
                // succeed exactly when the file was usable.
                const bool usable = file.unusableReason().isEmpty();
                QCOMPARE(file.writePortSettings(make(2, 9600, 1, 2, 1, 3)), usable);
                if (usable)
                    QVERIFY(file.readPortSettings() == make(2, 9600, 1, 2, 1, 3));
                else
                    QCOMPARE(fileBytes(path), bad);
            }
        }
    }

    void filesThatCannotBeUnderstoodAreLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        const QString encoding = "его текст не в кодировке UTF-8, Windows-1251 или UTF-16 с меткой "
                                 "порядка байтов";
        const QString text = QString::fromUtf8(kForeignText);
        QTest::newRow("UTF-32 LE with BOM")
            << encodedText(text, "UTF-32LE", true, "\r\n") << encoding;
        QTest::newRow("UTF-32 BE with BOM")
            << encodedText(text, "UTF-32BE", true, "\r\n") << encoding;
        QTest::newRow("UTF-16 LE without BOM")
            << encodedText(text, "UTF-16LE", false, "\r\n") << encoding;
        // Taking one byte off leaves half a UTF-16 unit at the end, which is enough to refuse the
        // whole file.
        QTest::newRow("UTF-16 BE with BOM, cut in a character")
            << encodedText(text, "UTF-16BE", true, "\r\n").chopped(1) << encoding;
        QTest::newRow("zeros") << QByteArray(4096, '\0') << encoding;
        QTest::newRow("binary") << QByteArray::fromHex("89504E470D0A1A0A0000000D4948445200000001"
                                                       "000000010802000000907753DE")
                                << encoding;
        QByteArray big("[Устройства]\nCOM1=/dev/ttyUSB0\n");
        // 2 << 20 is 2097152 bytes or 2048 KB, twice the limit named in the reason. The text
        // itself is readable, so size alone decides.
        big.append(QByteArray(2 << 20, '#'));
        QTest::newRow("too large") << big << "он больше 1024 КБ";
    }
    void filesThatCannotBeUnderstoodAreLeftAlone()
    {
        // They read as empty (defaults), and no write replaces them with only what the writer
        // holds: the user's port table and everything else would be lost.
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        writeAll(path, content);
        SettingsFile file(path);
        QCOMPARE(file.unusableReason(), reason);
        QVERIFY(!file.hasPortSection());
        QCOMPARE(file.readPortSettings(), std::nullopt);
        QCOMPARE(file.readDeviceTable(), std::nullopt);
        QVERIFY(!file.writePortSettings(make(4, 9600, 0, 1, 0, 1)));
        // Tells a refusal to touch the file from a write that was tried and failed. It is checked
        // after each of the two writers.
        QVERIFY(file.refusedUnusable());
        QVERIFY(file.errorString().contains(reason));
        QVERIFY(!file.writeDeviceTable({{2, "/dev/ttyS0"}}));
        QVERIFY(file.refusedUnusable());
        QCOMPARE(fileBytes(path), content);
        // Read once, the file says the same.
        const SettingsFile::PortSettingsRead once = file.readPortSettingsOnce();
        QCOMPARE(once.unusableReason, reason);
        // A file that cannot be understood is reported as such and not as write protected as well.
        QCOMPARE(once.readOnlyReason, QString());
        QCOMPARE(once.settings, std::nullopt);
    }

    // Pairs a file with whether it is write protected. The rows cover no file, no port section,
    // good values, bad values and a protected file.
    void oneReadingGivesWhatTheSeparateReadsGive_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("no file") << QByteArray() << false;
        QTest::newRow("no port section") << QByteArray("[Устройства]\nCOM1=/dev/ttyS0\n") << false;
        QTest::newRow("port section")
            << QByteArray("[Порт]\nCOM=12\nСкорость=115200\nПаритет=2\nСтоп бит=2\n"
                          "Протокол=1\nАдрес ЗТЛ=247\n")
            << false;
        QTest::newRow("values out of range")
            << QByteArray("[Порт]\nCOM=3\nСкорость=-5\nПаритет=7\nСтоп бит=3\nПротокол=4\n"
                          "Адрес ЗТЛ=0\n")
            << false;
        QTest::newRow("write protected")
            << QByteArray("[Порт]\nCOM=4\nСкорость=9600\n") << true;
    }
    void oneReadingGivesWhatTheSeparateReadsGive()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, readOnly);
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        if (!content.isEmpty())
            QVERIFY(writeFileBytes(path, content));
        if (readOnly)
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        // Const, so every read used here has to work on an object that cannot be changed.
        const SettingsFile file(path);
        const SettingsFile::PortSettingsRead once = file.readPortSettingsOnce();
        QCOMPARE(once.unusableReason, file.unusableReason());
        QCOMPARE(once.readOnlyReason, file.readOnlyReason());
        // A reason is expected in the protected row and in no other; a missing file does not count
        // as read-only.
        QCOMPARE(once.readOnlyReason.isEmpty(), !readOnly);
        QCOMPARE(once.settings, file.readPortSettings());
        // Settings are present exactly when there is a port section, even if all its values had to
        // be replaced by defaults.
        QCOMPARE(once.settings.has_value(), file.hasPortSection());
    }

    // A folder under the path has to be reported with its own reason, read as nothing, and still
    // be a folder after the refused write.
    void pathThatIsADirectory()
    {
        QTemporaryDir dir;
        SettingsFile file(dir.path());
        QCOMPARE(file.unusableReason(), QString("это папка, а не файл"));
        QCOMPARE(file.readPortSettings(), std::nullopt);
        QCOMPARE(file.readDeviceTable(), std::nullopt);
        QVERIFY(!file.writePortSettings(PortSettings{}));
        QVERIFY(!file.errorString().isEmpty());
        QVERIFY(QFileInfo(dir.path()).isDir());
    }

    void unreadableFileIsLeftAlone()
    {
        // Permission bits do not stop root from reading, so the case cannot be set up there.
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        writeAll(path, kExpectedFile);
        // The file may be written but not read. The refusal therefore has to come from not knowing
        // what it holds, since writing alone would be permitted.
        QFile::setPermissions(path, QFile::WriteOwner);
        SettingsFile file(path);
        QVERIFY(file.unusableReason().startsWith("его не удалось открыть"));
        QVERIFY(!file.writePortSettings(make(4, 9600, 0, 1, 0, 1)));
        QVERIFY(file.refusedUnusable());
        // Reading is allowed again first, or the comparison could not get at the bytes.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(fileBytes(path), QByteArray(kExpectedFile));
    }

    void failedWriteLeavesTheOldFileIntact()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        SettingsFile file(path);
        QVERIFY(file.writePortSettings(make(3, 115200, 2, 2, 1, 247)));
        {
            // The new content does not fit under the limit: the write fails half-way.
            FileSizeLimit limit(16);
            // The limit of 16 bytes is just too small: "[Порт]" with its line end takes 11 bytes
            // in UTF-8 and "COM=4" with its own takes 6, which makes 17. The limit holds for the
            // whole process, the test log included, so its scope covers this one write.
            QVERIFY(!file.writePortSettings(make(4, 9600, 0, 1, 0, 1)));
        }
        QVERIFY(!file.errorString().isEmpty());
        QCOMPARE(fileBytes(path), QByteArray(kExpectedFile));
        // No half-written temporary file may stay in the folder. Hidden files are listed too, as a
        // temporary name may start with a dot.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"comport.ini"});
    }

    void readOnlyFolderLeavesTheOldFileIntact()
    {
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        SettingsFile file(path);
        QVERIFY(file.writePortSettings(make(3, 115200, 2, 2, 1, 247)));
        // The old file itself stays writable; what is no longer possible is to create a new file
        // beside it and rename that over it.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        // The result is kept and checked later. A failing QVERIFY returns at once, which would
        // leave the folder protected, and QTemporaryDir could not then remove what is in it.
        const bool written = file.writePortSettings(make(4, 9600, 0, 1, 0, 1));
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!written);
        QCOMPARE(fileBytes(path), QByteArray(kExpectedFile));
    }

    void missingFolderIsCreated()
    {
        QTemporaryDir dir;
        // Both folders are missing, so creating just the last one would not be enough.
        const QString path = dir.filePath("a/b/comport.ini");
        QVERIFY(SettingsFile(path).writePortSettings(PortSettings{}));
        // A second object does the reading, so the values have to come from the disk.
        QVERIFY(SettingsFile(path).readPortSettings() == PortSettings{});
    }

    void deviceTableRoundTripKeepsPortSection()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        SettingsFile file(path);
        QVERIFY(file.writePortSettings(make(3, 115200, 2, 2, 1, 247)));
        // Listed with 12 first on purpose: the map orders by number, so the file gets COM1 before
        // COM12.
        const std::map<std::uint16_t, QString> table = {
            {12, "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0"},
            {1, "/tmp/ztl-sim/ttyZTL"},
        };
        QVERIFY(file.writeDeviceTable(table));
        // The new section follows the port section after one blank line, and the bytes before it
        // are unchanged.
        QCOMPARE(fileBytes(path), QByteArray(kExpectedFile) +
                                      "\n[Устройства]\nCOM1=/tmp/ztl-sim/ttyZTL\n"
                                      "COM12=/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0\n");
        QVERIFY(file.readDeviceTable() == table);
        QVERIFY(file.readPortSettings() == make(3, 115200, 2, 2, 1, 247));

        // Port settings written after the table leave the table where it is.
        QVERIFY(file.writePortSettings(make(1, 9600, 0, 1, 0, 1)));
        QVERIFY(file.readDeviceTable() == table);
        QVERIFY(
            fileBytes(path).endsWith("COM12=/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0\n"));

        // A smaller table replaces the section's entries.
        QVERIFY(file.writeDeviceTable({{2, "/dev/ttyUSB0"}}));
        // COM1 and COM12 are not in the new table, so their lines are gone, while the port section
        // keeps the values written just before.
        QCOMPARE(fileBytes(path), QByteArray("[Порт]\nCOM=1\nСкорость=9600\nПаритет=0\n"
                                             "Стоп бит=1\nПротокол=0\nАдрес ЗТЛ=1\n\n"
                                             "[Устройства]\nCOM2=/dev/ttyUSB0\n"));
    }

    // Entries that are passed over: number 0, no number, a leading zero, a sign, a blank inside
    // the name, a number above 65535 and an empty path. Accepted are a name in lower case, blanks
    // around the path and the highest number, 65535.
    void deviceTableSkipsUnusableEntries()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        writeAll(path, "[Устройства]\nCOM0=/dev/a\nCOMx=/dev/b\nCOM01=/dev/c\nFoo=/dev/d\n"
                       "COM70000=/dev/e\nCOM3=\nCOM-4=/dev/f\nCOM 5=/dev/g\ncom7=/dev/h\n"
                       "COM9= /dev/pts/4 \nCOM65535=/dev/i\n");
        const std::map<std::uint16_t, QString> expected = {
            {7, "/dev/h"}, {9, "/dev/pts/4"}, {65535, "/dev/i"}};
        QVERIFY(SettingsFile(path).readDeviceTable() == expected);
        QVERIFY(!SettingsFile(path).hasPortSection());

        // Writing touches the entries only: what is no entry stays as it was.
        QVERIFY(SettingsFile(path).writeDeviceTable({{7, "/dev/h"}, {9, "/dev/pts/5"}}));
        QCOMPARE(fileBytes(path),
                 QByteArray("[Устройства]\nCOM0=/dev/a\nCOMx=/dev/b\nCOM01=/dev/c\nFoo=/dev/d\n"
                            "COM70000=/dev/e\nCOM3=\nCOM-4=/dev/f\nCOM 5=/dev/g\ncom7=/dev/h\n"
                            "COM9= /dev/pts/5 \n"));
    }

    // Damaged files found by fuzzing: one of mixed encodings that a change would turn into
    // another encoding, one in UTF-16 that a shorter value would make unreadable. A write
    // either reads back as written or leaves the file as it was.
    void writtenFileReadsBackOrIsLeftAlone_data()
    {
        // The rows hold file names, and the test loads the bytes from the folder given at build
        // time.
        QTest::addColumn<QString>("name");
        QTest::newRow("mixed encodings") << "comport_ini-set-value-changes-encoding";
        QTest::newRow("UTF-16 made unreadable") << "comport_ini-written-file-reads-as-unusable";
    }

    void writtenFileReadsBackOrIsLeftAlone()
    {
        QFETCH(QString, name);
        // The macro has to be a string literal, as it is joined to the "/" before QStringLiteral
        // sees it.
        const QByteArray original = fileBytes(QStringLiteral(ZTL_FUZZ_FINDINGS "/") + name);
        // Stops here if no bytes were loaded, since checks on an empty original would say nothing
        // about the damage.
        QVERIFY(!original.isEmpty());
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        writeAll(path, original);
        SettingsFile file(path);
        PortSettings wanted;
        wanted.ComNumber = 7;
        wanted.Baud = 2400;
        wanted.Parity = 2;
        wanted.StopBits = 2;
        wanted.Protocol = ProtocolKind::ModbusRtu;
        wanted.ModuleAddress = 9;
        // Either outcome is accepted, but each has its own proof: after a success all fields read
        // back equal, and after a refusal the bytes are the old ones and there is an error text.
        if (file.writePortSettings(wanted)) {
            const auto read = file.readPortSettings();
            QVERIFY(read.has_value());
            QCOMPARE(*read, wanted);
        } else {
            QCOMPARE(fileBytes(path), original);
            QVERIFY(!file.errorString().isEmpty());
        }
    }

    void defaultLocation()
    {
        const QString exeDir = QCoreApplication::applicationDirPath();
        // The program's own folder is expected if it can be written to, otherwise the user's
        // configuration folder. The result depends on where the test is run, so the expected path
        // is worked out the same way here.
        const QString expected =
            QFileInfo(exeDir).isWritable()
                ? exeDir + "/comport.ini"
                : QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                      "/comport.ini";
        QCOMPARE(defaultSettingsPath(), expected);
    }

    void installedProgramKeepsItsSettingsInTheUsersFolder()
    {
        const QString userFile =
            QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                .filePath("comport.ini");
        QTemporaryDir installed;
        // The first argument is the program's folder and the second the installed one. The
        // temporary folder is writable, yet the user's file is expected, so being installed counts
        // before being writable.
        QCOMPARE(settingsPathFor(installed.path(), installed.path()), userFile);
        // The same folder named another way is still the installed one.
        QCOMPARE(settingsPathFor(installed.path() + "/.", installed.path()), userFile);
        // Elsewhere (a build folder, a portable copy), or without an installed folder at all.
        QTemporaryDir other;
        // The result is the default path, which depends on the running test program's folder and
        // not on the folder passed in.
        QCOMPARE(settingsPathFor(other.path(), installed.path()), defaultSettingsPath());
        QCOMPARE(settingsPathFor(other.path(), QString()), defaultSettingsPath());
    }
};

// Creates a QCoreApplication without a GUI, which applicationDirPath needs. The moc output is
// included after it because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settings_file.moc"
