// The About box: a click loads the dialog library from the folder the program was given,
// calls its two entry points with the texts as the library takes them, reports what is
// missing, and unloads the library again; the real library shows the box over the window.
// Stand-ins for the library (probe_uiboxlib.cpp) write down what happened to them. The suite
// runs with a decoy library of the same name in its current folder and on LD_LIBRARY_PATH
// (tests/uiboxlib/CMakeLists.txt), which must never be loaded.

#include "link/text_encoding.h"
#include "session/about_build_info.h"
#include "support/fake_clock.h"
#include "support/fake_port_directory.h"
#include "support/fake_serial_port.h"
#include "support/fake_user_dialogs.h"
#include "widgets/form_controller.h"
#include "widgets/pictures.h"
#include "widgets/tform1.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLibrary>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace ztl;

namespace {

const QString libraryFileName = QStringLiteral(ZTL_UIBOXLIB_FILE_NAME);

// The window on fakes, with the About box's library looked for in folder.
struct AboutRig {
    QTemporaryDir dir;
    FakePortDirectory directory;
    FakeUserDialogs dialogs;
    FakeClock clock;
    FakeSerialPort port;
    std::unique_ptr<TForm1> form;

    explicit AboutRig(const QString &folder) : form(std::make_unique<TForm1>())
    {
        new FormController(*form, port, directory, dialogs, clock, dir.filePath("comport.ini"),
                           folder);
        form->show();
    }
    ~AboutRig() { form.reset(); } // the window goes before the port

    void click() { form->AboutBtn->click(); }
};

// What the stand-ins wrote down (the file that ZTL_PROBE_LOG names).
struct ProbeLog {
    QTemporaryDir dir;
    QString path = dir.filePath("probe.log");

    ProbeLog() { qputenv("ZTL_PROBE_LOG", QFile::encodeName(path)); }
    ~ProbeLog() { qunsetenv("ZTL_PROBE_LOG"); }

    QStringList lines() const
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // "<tag> <event>" without the arguments.
    QStringList events() const
    {
        QStringList out;
        for (const QString &line : lines())
            out << line.section(u' ', 0, 1);
        return out;
    }
    void clear() const { QFile::remove(path); }
};

MessageBoxRequest plainBox(const QString &text)
{
    MessageBoxRequest box; // no title, no icon, OK only
    box.text = text;
    return box;
}

// Whether the file is mapped into this process now.
bool mapped(const QString &file)
{
    const QString canonical = QFileInfo(file).canonicalFilePath();
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (canonical.isEmpty() || !maps.open(QIODevice::ReadOnly))
        return false;
    return QString::fromLocal8Bit(maps.readAll()).contains(canonical);
}

QByteArray cp1251(const char *utf8)
{
    return encodeWindows1251(QString::fromUtf8(utf8)).value_or(QByteArray("<not in 1251>"));
}

} // namespace

class AboutBoxTest : public QObject {
    Q_OBJECT

private slots:
    void init() { log = std::make_unique<ProbeLog>(); }
    void cleanup()
    {
        const QStringList lines = log->lines();
        log.reset();
        for (const QString &line : lines)
            QVERIFY2(!line.startsWith(QStringLiteral("decoy")), qPrintable(line));
    }

    void entryPoints_data();
    void entryPoints();
    void textsAsTheLibraryTakesThem();
    void everyClickLoadsAndUnloadsAgain();
    void onlyTheGivenFolderIsLooked();
    void onlyTheGivenFolderIsLooked_data();
    void realLibraryShowsTheBox();

private:
    std::unique_ptr<ProbeLog> log;
};

void AboutBoxTest::entryPoints_data()
{
    QTest::addColumn<QString>("folder"); // under the test program's folder; "-" for an empty one
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("eventsAtMessage");

    QTest::newRow("both") << "."
                          << QStringList{"full load", "full init", "full about", "full unload"}
                          << QString() << QStringList();
    QTest::newRow("AboutDlg only")
        << "about-only" << QStringList{"about-only load", "about-only unload"}
        << "Невозможно найти функцию InitCommonDialogBoxes" << QStringList{"about-only load"};
    QTest::newRow("InitCommonDialogBoxes only")
        << "init-only" << QStringList{"init-only load", "init-only init", "init-only unload"}
        << "Невозможно найти функцию AboutDlg" << QStringList{"init-only load", "init-only init"};
    QTest::newRow("no library") << "-" << QStringList() << "Невозможно загрузить " + libraryFileName
                                << QStringList();
}

void AboutBoxTest::entryPoints()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, events);
    QFETCH(QString, message);
    QFETCH(QStringList, eventsAtMessage);

    QTemporaryDir empty;
    AboutRig rig(folder == "-" ? empty.path()
                               : QDir(QCoreApplication::applicationDirPath()).filePath(folder));
    QStringList atMessage;
    rig.dialogs.onMessage = [&](const MessageBoxRequest &) { atMessage = log->events(); };
    rig.click();

    QCOMPARE(log->events(), events);
    if (message.isEmpty()) {
        QVERIFY(rig.dialogs.messages.empty());
    } else {
        QCOMPARE(rig.dialogs.messages, std::vector<MessageBoxRequest>{plainBox(message)});
        // The message comes while the library is still loaded; it is unloaded after it.
        QCOMPARE(atMessage, eventsAtMessage);
    }
}

void AboutBoxTest::textsAsTheLibraryTakesThem()
{
    AboutRig rig(QCoreApplication::applicationDirPath());
    rig.click();

    const QStringList lines = log->lines();
    QCOMPARE(lines.size(), 4);
    const QStringList init = lines.at(1).split(u' ');
    const QStringList about = lines.at(2).split(u' ');
    QCOMPARE(init.size(), 4);
    QCOMPARE(about.size(), 4);

    QCOMPARE(init.at(2).toULongLong(nullptr, 16), quint64(rig.form->winId()));
    // 9, then "RUDavudud".
    QCOMPARE(QByteArray::fromHex(init.at(3).toLatin1()),
             QByteArray::fromHex("09525544617675647564"));

    QVERIFY(about.at(2).toULongLong(nullptr, 16) != 0); // the icon

    const QByteArray tabs(6, '\t');
    QByteArray maker = cp1251(build::makerCompany);
    if (*build::makerTown)
        maker += ", " + cp1251(build::makerTown);
    QByteArray expected =
        // "Конфигуратор ЗТЛ \n"
        QByteArray::fromHex("caeeedf4e8e3f3f0e0f2eef020c7d2cb200a") + ' ' + tabs + maker + " \n" +
        // " " six tabs "Версия 1.3 \n"
        QByteArray::fromHex("20090909090909c2e5f0f1e8ff20312e33200a") + tabs + cp1251("Сайт: ") +
        cp1251(build::makerWebSite) + " \n" + cp1251("E-mail: ") + cp1251(build::makerEmail) +
        " \n" + cp1251("Мы в соцсетях: ") + cp1251(build::makerSocialPage) + " \n" + "\n";
    QVERIFY(expected.size() <= 255);
    expected.prepend(char(expected.size())); // characters, line feeds included
    QCOMPARE(QByteArray::fromHex(about.at(3).toLatin1()), expected);
}

void AboutBoxTest::everyClickLoadsAndUnloadsAgain()
{
    AboutRig rig(QCoreApplication::applicationDirPath());
    rig.click();
    rig.click();
    rig.click();

    const QStringList once{"full load", "full init", "full about", "full unload"};
    QCOMPARE(log->events(), once + once + once);
}

void AboutBoxTest::onlyTheGivenFolderIsLooked_data()
{
    QTest::addColumn<QString>("folder"); // "-" for an empty folder of its own
    QTest::newRow("none") << QString();
    QTest::newRow("relative: the current one") << ".";
    QTest::newRow("relative") << "../decoy";
    QTest::newRow("without the library") << "-";
}

void AboutBoxTest::onlyTheGivenFolderIsLooked()
{
    QFETCH(QString, folder);

    // The decoy is what a search by name finds: along the library path and in the current
    // folder.
    QVERIFY2(QFileInfo::exists(libraryFileName), "the decoy must be in the current folder");
    QLibrary byName(QStringLiteral("uiboxlib"));
    QVERIFY2(byName.load(), "run through CTest, which puts the decoy on LD_LIBRARY_PATH");
    byName.unload();
    QCOMPARE(log->events(), (QStringList{"decoy load", "decoy unload"}));
    log->clear();

    QTemporaryDir empty;
    AboutRig rig(folder == "-" ? empty.path() : folder);
    rig.click();

    QCOMPARE(log->lines(), QStringList());
    QCOMPARE(rig.dialogs.messages,
             std::vector<MessageBoxRequest>{plainBox("Невозможно загрузить " + libraryFileName)});
}

void AboutBoxTest::realLibraryShowsTheBox()
{
    QApplication::setWindowIcon(pictures::applicationIcon());
    const QString library = QDir(QStringLiteral(ZTL_UIBOXLIB_DIR)).filePath(libraryFileName);
    AboutRig rig(QStringLiteral(ZTL_UIBOXLIB_DIR));

    QString maker = QString::fromUtf8(build::makerCompany);
    if (*build::makerTown)
        maker += ", " + QString::fromUtf8(build::makerTown);
    const QString web = QString::fromUtf8(build::makerWebSite);
    const QString email = QString::fromUtf8(build::makerEmail);
    const QString social = QString::fromUtf8(build::makerSocialPage);
    const QStringList body{maker, "Версия 1.3", "Сайт: " + web, "E-mail: " + email,
                           "Мы в соцсетях: " + social};
    const auto https = [](const QString &address) {
        return address.startsWith("http") ? address : "https://" + address;
    };
    const QStringList links{https(web), "mailto:" + email, https(social)};

    for (int click = 0; click < 3; ++click) {
        // The box is modal: it is looked at, and closed with its OK button, from inside.
        struct {
            bool shown = false;
            bool loaded = false;
            QWidget *owner = nullptr;
            QString name, windowTitle, heading, html;
            QStringList body;
            QImage icon, expectedIcon;
            bool closedByOk = false;
        } seen;
        QTimer look;
        look.setSingleShot(true);
        connect(&look, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen.shown = true;
            seen.loaded = mapped(library);
            seen.owner = box->parentWidget();
            seen.name = box->objectName();
            seen.windowTitle = box->windowTitle();
            if (auto *heading = box->findChild<QLabel *>("AboutTitle"))
                seen.heading = heading->text();
            if (auto *text = box->findChild<QLabel *>("AboutText")) {
                seen.html = text->text();
                QTextDocument doc;
                doc.setHtml(seen.html);
                seen.body = doc.toPlainText().split(u'\n');
            }
            if (auto *icon = box->findChild<QLabel *>("AboutIcon"))
                seen.icon = icon->pixmap().toImage();
            seen.expectedIcon = QApplication::windowIcon()
                                    .pixmap(QSize(64, 64), box->devicePixelRatioF())
                                    .toImage();
            if (auto *buttons = box->findChild<QDialogButtonBox *>()) {
                if (QPushButton *ok = buttons->button(QDialogButtonBox::Ok)) {
                    ok->click();
                    seen.closedByOk = box->result() == QDialog::Accepted;
                }
            }
            if (box->isVisible())
                box->reject(); // never leave the test waiting
        });
        look.start(0);
        rig.click();

        QVERIFY(rig.dialogs.messages.empty());
        QVERIFY(seen.shown);
        QVERIFY(seen.loaded);
        QCOMPARE(seen.owner, static_cast<QWidget *>(rig.form.get()));
        QCOMPARE(seen.name, "RUDavudud");
        QCOMPARE(seen.windowTitle, "О программе");
        QCOMPARE(seen.heading, "Конфигуратор ЗТЛ");
        QCOMPARE(seen.body, body);
        QStringList hrefs;
        for (const auto &m : QRegularExpression("href=\"([^\"]*)\"").globalMatch(seen.html))
            hrefs << m.captured(1);
        QCOMPARE(hrefs, links);
        QVERIFY(!seen.icon.isNull());
        QCOMPARE(seen.icon.convertToFormat(QImage::Format_ARGB32),
                 seen.expectedIcon.convertToFormat(QImage::Format_ARGB32));
        QVERIFY(seen.closedByOk);
        // Gone again after every click: nothing keeps the library loaded.
        QVERIFY(!mapped(library));
    }
}

QTEST_MAIN(AboutBoxTest)
#include "tst_about_box.moc"
