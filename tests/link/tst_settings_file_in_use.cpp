// comport.ini through a whole run of the program: start-up (where a new device is numbered),
// the settings dialog and closing, on the real port directory and session with a fake port.

#include "link/system_port_directory.h"
#include "session/module_session.h"
#include "support/fake_clock.h"
#include "support/fake_serial_port.h"
#include "support/fake_user_dialogs.h"
#include "support/fifo_guard.h"
#include "support/file_bytes.h"

#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace ztl;
using namespace ztl::test;

namespace {

// A file as the Windows tools and editors leave it. %A and %B stand for the device paths.
const char kOriginal[] = "; Настройки модуля ЗТЛ — правьте осторожно\n"
                         "[Порт]\n"
                         "COM = 1\n"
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
                         "COM1=%A\n"
                         "Примечание=ёЁ№\n";
// After start-up has numbered device B and the dialog has chosen COM2, 9600 baud, 1 stop bit,
// address 17 (parity and protocol as they were).
const char kChanged[] = "; Настройки модуля ЗТЛ — правьте осторожно\n"
                        "[Порт]\n"
                        "COM = 2\n"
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
                        "COM1=%A\n"
                        "Примечание=ёЁ№\n"
                        "COM2=%B\n";

// What the settings dialog's values {"COM2", "9600", 2, "1", 1, 17} give.
const PortSettings kChosen{2, 9600, 2, 1, ProtocolKind::ModbusRtu, 17};

// Which file is on disk under the path: a file written anew (QSaveFile) is another file.
std::pair<ino_t, qint64> identity(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return {st.st_ino, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// One run of the program: the port directory (which numbers new devices at once), then the
// session on it, started as the main window starts it.
struct Run {
    SystemPortDirectory directory;
    FakeUserDialogs dialogs;
    FakeClock clock;
    FakeSerialPort *port = nullptr;
    std::unique_ptr<ModuleSession> session;

    Run(const QString &settingsPath, std::vector<SerialDeviceInfo> devices)
        : directory(SettingsFile(settingsPath), [devices] { return devices; })
    {
        auto fake = std::make_unique<FakeSerialPort>();
        port = fake.get();
        session = std::make_unique<ModuleSession>(std::move(fake), directory, dialogs, clock,
                                                  settingsPath);
        session->start();
    }
};

} // namespace

class TestSettingsFileInUse : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString settingsPath() const { return dir_.filePath("comport.ini"); }
    QString deviceA() const { return dir_.filePath("ttyUSB0"); }
    QString deviceB() const { return dir_.filePath("ttyUSB1"); }
    std::vector<SerialDeviceInfo> bothDevices() const
    {
        return {{deviceA(), "", ""}, {deviceB(), "", ""}};
    }
    QString withDevices(QString text) const
    {
        return text.replace("%A", deviceA()).replace("%B", deviceB());
    }
    void writeSettings(const QByteArray &bytes)
    {
        QFile f(settingsPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }

private slots:
    void init()
    {
        QFile::remove(settingsPath());
        for (const QString &device : {deviceA(), deviceB()}) {
            QFile f(device);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }

    void onlyTheChangedKeysChange_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("changed");
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<bool>("bom");
        QTest::addColumn<QString>("lineEnd");
        const QString original = withDevices(QString::fromUtf8(kOriginal));
        const QString changed = withDevices(QString::fromUtf8(kChanged));
        QTest::newRow("UTF-16 LE with BOM, CR LF")
            << original << changed << QByteArray("UTF-16LE") << true << "\r\n";
        QTest::newRow("UTF-16 BE with BOM, CR LF")
            << original << changed << QByteArray("UTF-16BE") << true << "\r\n";
        QTest::newRow("UTF-8 with BOM, CR LF")
            << original << changed << QByteArray("UTF-8") << true << "\r\n";
        QTest::newRow("Windows-1251, CR LF")
            << original << changed << QByteArray("windows-1251") << false << "\r\n";
        const QString zero = QString("скорость") + QChar(0) + "линии";
        QTest::newRow("UTF-8, a zero byte in a comment")
            << QString(original).replace("скорость линии", zero)
            << QString(changed).replace("скорость линии", zero) << QByteArray("UTF-8") << false
            << "\n";
    }
    void onlyTheChangedKeysChange()
    {
        QFETCH(QString, original);
        QFETCH(QString, changed);
        QFETCH(QByteArray, encoding);
        QFETCH(bool, bom);
        QFETCH(QString, lineEnd);
        writeSettings(encodedText(original, encoding.constData(), bom, lineEnd));
        {
            Run run(settingsPath(), bothDevices());
            // The user's port with the user's settings, without a word.
            QVERIFY(run.dialogs.messages.empty());
            QVERIFY(run.port->isOpen());
            QCOMPARE(run.session->portSettings(),
                     (PortSettings{1, 115200, 2, 2, ProtocolKind::ModbusRtu, 247}));
            QCOMPARE(run.port->baud(), 115200);
            run.session->applyPortSettings(kChosen);
            QVERIFY(run.dialogs.messages.empty());
            run.session->close();
        }
        QCOMPARE(fileBytes(settingsPath()),
                 encodedText(changed, encoding.constData(), bom, lineEnd));

        // The next start finds nothing new: the file is not written at all.
        const auto before = identity(settingsPath());
        {
            Run run(settingsPath(), bothDevices());
            QCOMPARE(run.session->portSettings(),
                     (PortSettings{2, 9600, 2, 1, ProtocolKind::ModbusRtu, 17}));
            run.session->close();
        }
        QVERIFY(identity(settingsPath()) == before);
    }

    void filesThatCannotBeUnderstoodAreKept_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        const QString encoding = "его текст не в кодировке UTF-8, Windows-1251 или UTF-16 с "
                                 "меткой порядка байтов";
        const QString original = withDevices(QString::fromUtf8(kOriginal));
        QTest::newRow("UTF-32 LE with BOM")
            << encodedText(original, "UTF-32LE", true, "\r\n") << encoding;
        QTest::newRow("UTF-16 LE without BOM")
            << encodedText(original, "UTF-16LE", false, "\r\n") << encoding;
        QTest::newRow("zeros") << QByteArray(512, '\0') << encoding;
        QTest::newRow("too large")
            << encodedText(original, "UTF-8", false, "\n") + QByteArray(1 << 20, ';')
            << "он больше 1024 КБ";
    }
    void filesThatCannotBeUnderstoodAreKept()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        writeSettings(content);
        const QString told =
            QString("Файл настроек %1 не удалось прочитать: %2.\nПрограмма работает с "
                    "настройками по умолчанию и не изменяет этот файл: до её закрытия настройки "
                    "хранятся только в памяти. Чтобы они снова сохранялись, исправьте или "
                    "удалите файл.")
                .arg(settingsPath(), reason);
        {
            Run run(settingsPath(), bothDevices());
            QCOMPARE(run.dialogs.messages.size(), std::size_t(1));
            QCOMPARE(run.dialogs.messages[0].text, told);
            QCOMPARE(run.dialogs.messages[0].icon, DialogIcon::Warning);
            // Defaults: the first port, numbered in memory.
            QVERIFY(run.port->isOpen());
            QCOMPARE(run.session->portSettings(), PortSettings{});
            QCOMPARE(run.directory.devicePath(2), deviceB());

            // The dialog's values hold for this run; the user has been told already.
            run.session->applyPortSettings(kChosen);
            QCOMPARE(run.session->portSettings(),
                     (PortSettings{2, 9600, 2, 1, ProtocolKind::ModbusRtu, 17}));
            QCOMPARE(run.dialogs.messages.size(), std::size_t(1));
            run.session->close();
        }
        QCOMPARE(fileBytes(settingsPath()), content);
    }

    void fileThatCannotBeOpenedIsKept()
    {
        // A link to a file on a drive that is not there: the settings cannot be opened, and
        // writing them would put a file where the link points.
        const QString target = dir_.filePath("absent/comport.ini");
        QVERIFY(QFile::link(target, settingsPath()));
        {
            Run run(settingsPath(), bothDevices());
            QCOMPARE(run.dialogs.messages.size(), std::size_t(1));
            QVERIFY(run.dialogs.messages[0].text.startsWith(
                QString("Файл настроек %1 не удалось прочитать: его не удалось открыть (")
                    .arg(settingsPath())));
            run.session->applyPortSettings(kChosen);
            QCOMPARE(run.dialogs.messages.size(), std::size_t(1));
            run.session->close();
        }
        QCOMPARE(QFileInfo(settingsPath()).symLinkTarget(), target);
        QVERIFY(!QFileInfo::exists(target));
    }

    // A settings path that is no regular file of its own is never written: a link's target
    // may be any file of the system (run as root, /etc/passwd got the port section), a pipe
    // would stop the program until a writer came, a read-only file must stay so even for
    // root. A regular file behind it is read; the dialog's values hold for the run; the user
    // is told once.
    void settingsThatAreNotWritten_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("read"); // the file's settings, or the defaults
        const QString target = dir_.filePath("elsewhere.ini");
        QTest::newRow("a link to a file")
            << "link" << QString("это символическая ссылка на «%1»").arg(target) << true;
        QTest::newRow("read-only (0444)") << "read-only"
                                          << "он защищён от записи (права доступа 0444)" << true;
        QTest::newRow("a named pipe") << "pipe"
                                      << "это не обычный файл, а именованный канал" << false;
        QTest::newRow("a link to a named pipe")
            << "link to pipe"
            << "это не обычный файл, а именованный канал" << false;
    }
    void settingsThatAreNotWritten()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QFETCH(bool, read);
        const QByteArray original = withDevices(QString::fromUtf8(kOriginal)).toUtf8();
        // What is under the name, and what must be left there as it was.
        QString kept = settingsPath();
        std::unique_ptr<ztl::test::FifoGuard> pipe;
        if (kind == "link") {
            kept = dir_.filePath("elsewhere.ini");
            QFile::remove(kept);
            QFile f(kept);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(original) == original.size());
            f.close();
            QVERIFY(QFile::link(kept, settingsPath()));
        } else if (kind == "read-only") {
            writeSettings(original);
            QVERIFY(::chmod(QFile::encodeName(kept).constData(), 0444) == 0);
        } else {
            kept = kind == "pipe" ? settingsPath() : dir_.filePath("pipe");
            QFile::remove(kept);
            pipe = std::make_unique<ztl::test::FifoGuard>(kept);
            QVERIFY(pipe->created());
            if (kind == "link to pipe")
                QVERIFY(QFile::link(kept, settingsPath()));
        }
        const auto before = identity(kept);
        const QString told =
            read ? QString("Файл настроек %1 программа не изменяет: %2.\nНастройки прочитаны из "
                           "него, но их изменения до закрытия программы хранятся только в "
                           "памяти. Чтобы они сохранялись, замените его обычным файлом, "
                           "доступным для записи.")
                       .arg(settingsPath(), reason)
                 : QString("Файл настроек %1 не удалось прочитать: %2.\nПрограмма работает с "
                           "настройками по умолчанию и не изменяет этот файл: до её закрытия "
                           "настройки хранятся только в памяти. Чтобы они снова сохранялись, "
                           "исправьте или удалите файл.")
                       .arg(settingsPath(), reason);
        {
            Run run(settingsPath(), bothDevices());
            QCOMPARE(run.dialogs.messages.size(), std::size_t(1));
            QCOMPARE(run.dialogs.messages[0].text, told);
            QCOMPARE(run.dialogs.messages[0].icon, DialogIcon::Warning);
            QVERIFY(run.port->isOpen());
            const PortSettings inFile{1, 115200, 2, 2, ProtocolKind::ModbusRtu, 247};
            QCOMPARE(run.session->portSettings(), read ? inFile : PortSettings{});
            // The new device is numbered in memory.
            QCOMPARE(run.directory.devicePath(2), deviceB());
            if (kind != "read-only" && kind != "pipe")
                QVERIFY(QFileInfo(settingsPath()).isSymLink());
            QCOMPARE(identity(kept), before);
            if (!pipe)
                QCOMPARE(fileBytes(kept), original);

            run.session->applyPortSettings(kChosen);
            QCOMPARE(run.session->portSettings(),
                     (PortSettings{2, 9600, 2, 1, ProtocolKind::ModbusRtu, 17}));
            QCOMPARE(run.dialogs.messages.size(), std::size_t(1));
            run.session->close();
        }
        QCOMPARE(identity(kept), before);
        if (pipe) {
            QVERIFY(pipe->stillAPipe());
            QVERIFY(!pipe->readerWasBlocked());
        } else {
            QCOMPARE(fileBytes(kept), original);
        }
        struct stat st {};
        QVERIFY(::lstat(QFile::encodeName(kept).constData(), &st) == 0);
        if (kind == "read-only")
            QCOMPARE(st.st_mode & 07777, mode_t(0444));
    }
};

QTEST_GUILESS_MAIN(TestSettingsFileInUse)
#include "tst_settings_file_in_use.moc"
