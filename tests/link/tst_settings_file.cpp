#include "link/settings_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace ztl;

Q_DECLARE_METATYPE(ztl::PortSettings)
Q_DECLARE_METATYPE(std::optional<ztl::PortSettings>)

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

PortSettings make(int com, int baud, int parity, int stop, int protocol, int address)
{
    return PortSettings{static_cast<std::uint16_t>(com),     baud,
                        static_cast<std::uint8_t>(parity),   static_cast<std::uint16_t>(stop),
                        static_cast<ProtocolKind>(protocol), static_cast<std::uint8_t>(address)};
}

// Windows-1251 spellings of the names, written out byte by byte.
QByteArray cp(const char *hex)
{
    return QByteArray::fromHex(hex);
}
const QByteArray kPort1251 = cp("CFEEF0F2");
const QByteArray kBaud1251 = cp("D1EAEEF0EEF1F2FC");
const QByteArray kParity1251 = cp("CFE0F0E8F2E5F2");
const QByteArray kStop1251 = cp("D1F2EEEF20E1E8F2");
const QByteArray kProtocol1251 = cp("CFF0EEF2EEEAEEEB");
const QByteArray kAddress1251 = cp("C0E4F0E5F120C7D2CB");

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
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

} // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT

private slots:
    void writtenFileHasTheSectionAndKeysInOrderInUtf8()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        SettingsFile file(path);
        QVERIFY(!file.hasPortSection());
        QCOMPARE(file.readPortSettings(), std::nullopt);

        QVERIFY(file.writePortSettings(make(3, 115200, 2, 2, 1, 247)));
        QCOMPARE(readAll(path), QByteArray(kExpectedFile));
        QVERIFY(file.hasPortSection());
        QVERIFY(file.readPortSettings() == make(3, 115200, 2, 2, 1, 247));
    }

    void writingWhatWasReadLeavesTheFileUnchanged()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        const QByteArray original = QByteArray("; written by hand\n\n\n[Порт]\nАдрес ЗТЛ=9\n"
                                               "COM=12\nСкорость=4800\nПаритет=1\n"
                                               "Стоп бит=1\nПротокол=0\n\n\n"
                                               "[Прочее]\nИмя=Значение\n");
        writeAll(path, original);
        SettingsFile file(path);
        const auto read = file.readPortSettings();
        QVERIFY(read == make(12, 4800, 1, 1, 0, 9));
        QVERIFY(file.writePortSettings(*read));
        QCOMPARE(readAll(path), original);
    }

    void newValuesKeepKeyPlacesAndOtherSections()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        writeAll(path, "[Прочее]\nИмя=Значение\n\n[Порт]\nСкорость=4800\nCOM=2\n");
        SettingsFile file(path);
        QVERIFY(file.writePortSettings(make(5, 9600, 0, 1, 1, 17)));
        QCOMPARE(readAll(path), QByteArray("[Прочее]\nИмя=Значение\n\n\n[Порт]\nСкорость=9600\n"
                                           "COM=5\nПаритет=0\nСтоп бит=1\nПротокол=1\n"
                                           "Адрес ЗТЛ=17\n"));
    }

    void windows1251FileReads()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        const QByteArray crlf("\r\n");
        const QByteArray text = "[" + kPort1251 + "]" + crlf + "COM=4" + crlf + kBaud1251 +
                                "=57600" + crlf + kParity1251 + "=1" + crlf + kStop1251 + "=2" +
                                crlf + kProtocol1251 + "=1" + crlf + kAddress1251 + "=33" + crlf +
                                "[" + cp("CFF0EEF7E5E5") + "]" + crlf + cp("C8ECFF") + "=" +
                                cp("C7EDE0F7E5EDE8E5") + crlf;
        writeAll(path, text);
        SettingsFile file(path);
        QVERIFY(file.hasPortSection());
        QVERIFY(file.readPortSettings() == make(4, 57600, 1, 2, 1, 33));

        // Rewriting turns the whole file, the foreign section included, into UTF-8.
        QVERIFY(file.writePortSettings(make(4, 57600, 1, 2, 1, 34)));
        QCOMPARE(readAll(path), QByteArray("[Порт]\nCOM=4\nСкорость=57600\nПаритет=1\n"
                                           "Стоп бит=2\nПротокол=1\nАдрес ЗТЛ=34\n\n\n"
                                           "[Прочее]\nИмя=Значение\n"));
    }

    void utf8WithByteOrderMarkReads()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        writeAll(path, QByteArray("\xEF\xBB\xBF") + "[Порт]\r\nCOM=6\r\nСтоп бит=2\r\n");
        QVERIFY(SettingsFile(path).readPortSettings() == make(6, 19200, 0, 2, 0, 1));
    }

    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<std::optional<PortSettings>>("expected");
        const std::optional<PortSettings> none;
        QTest::newRow("missing file content") << QByteArray() << none;
        QTest::newRow("keys without section") << QByteArray("COM=3\nСкорость=9600\n") << none;
        QTest::newRow("empty section") << QByteArray("[Порт]\n\n[Устройства]\nCOM1=/x\n") << none;
        QTest::newRow("only COM") << QByteArray("[Порт]\nCOM=5\n")
                                  << std::optional(make(5, 19200, 0, 1, 0, 1));
        QTest::newRow("blanks around values") << QByteArray("[Порт]\nCOM = 7 \nСкорость =\t9600\n")
                                              << std::optional(make(7, 9600, 0, 1, 0, 1));
        QTest::newRow("garbage values")
            << QByteArray("[Порт]\nCOM=abc\nСкорость=19200abc\nПаритет=\nСтоп бит=-\n"
                          "Протокол=0x1\nАдрес ЗТЛ=1e3\n")
            << std::optional(make(1, 19200, 0, 1, 0, 1));
        QTest::newRow("values the fields cannot hold")
            << QByteArray("[Порт]\nCOM=70000\nСкорость=-9600\nПаритет=3\nСтоп бит=0\n"
                          "Протокол=2\nАдрес ЗТЛ=256\n")
            << std::optional(make(1, 19200, 0, 1, 0, 1));
        QTest::newRow("more out of range")
            << QByteArray("[Порт]\nCOM=-1\nСкорость=99999999999\nПаритет=-1\nСтоп бит=3\n"
                          "Протокол=-1\nАдрес ЗТЛ=0\n")
            << std::optional(make(1, 19200, 0, 1, 0, 1));
        QTest::newRow("limits that are kept")
            << QByteArray("[Порт]\nCOM=0\nСкорость=38400\nПаритет=2\nСтоп бит=2\n"
                          "Протокол=1\nАдрес ЗТЛ=255\n")
            << std::optional(make(0, 38400, 2, 2, 1, 255));
        QTest::newRow("broken lines around good ones")
            << QByteArray("[Порт\n=\n[Порт]\nno equals sign\nCOM=8\n[[]]\n==\n")
            << std::optional(make(8, 19200, 0, 1, 0, 1));
        QTest::newRow("zero byte ends what is seen")
            << QByteArray("[Порт]\nCOM=8\n") + QByteArray(1, '\0') + "Паритет=2\n"
            << std::optional(make(8, 19200, 0, 1, 0, 1));
        QByteArray huge("[Порт]\nCOM=5\n");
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

    void randomDamageNeverCrashes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        const QByteArray good = QByteArray(kExpectedFile) + "\n[Устройства]\nCOM1=/dev/pts/1\n";
        auto *rng = QRandomGenerator::global();
        for (int round = 0; round < 150; ++round) {
            QByteArray bad = good;
            const int edits = 1 + rng->bounded(8);
            for (int i = 0; i < edits; ++i)
                bad[rng->bounded(bad.size())] = static_cast<char>(rng->bounded(256));
            if (round % 4 == 0)
                bad.truncate(rng->bounded(bad.size()));
            if (round % 10 == 0) {
                bad.resize(rng->bounded(4096));
                for (char &c : bad)
                    c = static_cast<char>(rng->bounded(256));
            }
            writeAll(path, bad);
            SettingsFile file(path);
            const auto s = file.readPortSettings();
            if (s) {
                QVERIFY(s->Parity <= 2);
                QVERIFY(s->StopBits == 1 || s->StopBits == 2);
                QVERIFY(static_cast<int>(s->Protocol) <= 1);
                QVERIFY(s->Baud > 0);
                QVERIFY(s->ModuleAddress >= 1);
            }
            for (const auto &[n, devicePath] : file.readDeviceTable()) {
                QVERIFY(n >= 1);
                QVERIFY(!devicePath.isEmpty());
            }
            // Writing over a damaged file gives a file that reads back what was written.
            if (round % 20 == 0) {
                QVERIFY(file.writePortSettings(make(2, 9600, 1, 2, 1, 3)));
                QVERIFY(file.readPortSettings() == make(2, 9600, 1, 2, 1, 3));
            }
        }
    }

    void pathThatIsADirectory()
    {
        QTemporaryDir dir;
        SettingsFile file(dir.path());
        QCOMPARE(file.readPortSettings(), std::nullopt);
        QVERIFY(file.readDeviceTable().empty());
        QVERIFY(!file.writePortSettings(PortSettings{}));
        QVERIFY(!file.errorString().isEmpty());
        QVERIFY(QFileInfo(dir.path()).isDir());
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
            QVERIFY(!file.writePortSettings(make(4, 9600, 0, 1, 0, 1)));
        }
        QVERIFY(!file.errorString().isEmpty());
        QCOMPARE(readAll(path), QByteArray(kExpectedFile));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"comport.ini"});
    }

    void fileThatCannotBeTakenInIsNotReplaced()
    {
        // Too large to be read: it reads as defaults, and no write replaces it with only the
        // section the writer holds (its port table would be lost).
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        QByteArray big("[Устройства]\nCOM1=/dev/ttyUSB0\n");
        big.append(QByteArray(2 << 20, '#'));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(big);
        }
        SettingsFile file(path);
        QVERIFY(!file.readPortSettings().has_value());
        QVERIFY(!file.writePortSettings(make(4, 9600, 0, 1, 0, 1)));
        QVERIFY(!file.writeDeviceTable({{2, "/dev/ttyS0"}}));
        QVERIFY(!file.errorString().isEmpty());
        QCOMPARE(readAll(path), big);
    }

    void readOnlyFolderLeavesTheOldFileIntact()
    {
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        SettingsFile file(path);
        QVERIFY(file.writePortSettings(make(3, 115200, 2, 2, 1, 247)));
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        const bool written = file.writePortSettings(make(4, 9600, 0, 1, 0, 1));
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!written);
        QCOMPARE(readAll(path), QByteArray(kExpectedFile));
    }

    void missingFolderIsCreated()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("a/b/comport.ini");
        QVERIFY(SettingsFile(path).writePortSettings(PortSettings{}));
        QVERIFY(SettingsFile(path).readPortSettings() == PortSettings{});
    }

    void deviceTableRoundTripKeepsPortSection()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("comport.ini");
        SettingsFile file(path);
        QVERIFY(file.writePortSettings(make(3, 115200, 2, 2, 1, 247)));
        const std::map<std::uint16_t, QString> table = {
            {12, "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0"},
            {1, "/tmp/ztl-sim/ttyZTL"},
        };
        QVERIFY(file.writeDeviceTable(table));
        QCOMPARE(readAll(path), QByteArray(kExpectedFile) +
                                    "\n\n[Устройства]\nCOM1=/tmp/ztl-sim/ttyZTL\n"
                                    "COM12=/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0\n");
        QVERIFY(file.readDeviceTable() == table);
        QVERIFY(file.readPortSettings() == make(3, 115200, 2, 2, 1, 247));

        // Port settings written after the table leave the table where it is.
        QVERIFY(file.writePortSettings(make(1, 9600, 0, 1, 0, 1)));
        QVERIFY(file.readDeviceTable() == table);
        QVERIFY(readAll(path).endsWith("COM12=/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0\n"));

        // A smaller table replaces the section's keys in place.
        QVERIFY(file.writeDeviceTable({{2, "/dev/ttyUSB0"}}));
        QCOMPARE(readAll(path), QByteArray("[Порт]\nCOM=1\nСкорость=9600\nПаритет=0\n"
                                           "Стоп бит=1\nПротокол=0\nАдрес ЗТЛ=1\n\n\n"
                                           "[Устройства]\nCOM2=/dev/ttyUSB0\n"));
    }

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
    }

    void defaultLocation()
    {
        const QString exeDir = QCoreApplication::applicationDirPath();
        const QString expected =
            QFileInfo(exeDir).isWritable()
                ? exeDir + "/comport.ini"
                : QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                      "/comport.ini";
        QCOMPARE(defaultSettingsPath(), expected);
    }
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settings_file.moc"
