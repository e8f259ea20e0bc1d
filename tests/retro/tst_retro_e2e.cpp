// End to end: the real main window, the Qt serial backend and the system's port directory
// against "ztl-sim --retro 30" as a process on its pty (COM1 in the settings file's device
// table). With polling on, the archive is read through ReadRetroBtn; then shown with
// ViewRetroBtn (30 coloured lines) and saved through SaveRetroButton as text and as CSV, the
// files checked line by line against the archive the program received, which in turn shows
// the simulator's pattern of directions and lengths. Closing the window removes the program's
// archive file and leaves a "retro.bin" in the folder the program was started from alone.
#include "retro_rig.h"
#include "support/link_window.h"
#include "support/sim_process.h"
#include "widgets/design_fonts.h"
#include "widgets/monitor_view.h"

#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace ztl;
using namespace ztl::test;

namespace {

// The line of one archived record, restated: mark, time, length in three columns, the words,
// then at most 64 bytes in hex, each followed by a blank.
QString expectedLine(const QByteArray &r)
{
    const auto byte = [&](int at) { return int(quint8(r[at])); };
    QString line = QString::asprintf("%c %02d:%02d:%02d.%03d %3d ", byte(0) ? '<' : '>', byte(2),
                                     byte(3), byte(4), byte(5) | (byte(6) << 8), byte(1)) +
                   QString::fromUtf8("Байт Данные ");
    for (int b = 0; b < std::min(byte(1), 64); ++b)
        line += QString::asprintf("%02X ", byte(7 + b));
    return line;
}

QString expectedCsvRow(const QByteArray &r, const QString &date)
{
    const auto byte = [&](int at) { return int(quint8(r[at])); };
    QStringList hex;
    for (int b = 0; b < std::min(byte(1), 64); ++b)
        hex.append(QString::asprintf("%02X", byte(7 + b)));
    return QString::asprintf("%s;%02d:%02d:%02d.%03d;%c;%d;", qPrintable(date), byte(2), byte(3),
                             byte(4), byte(5) | (byte(6) << 8), byte(0) ? '<' : '>', byte(1)) +
           hex.join(' ') + ';';
}

} // namespace

class TestRetroE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installDesignFonts(); }
    void readViewSaveAndClose();
};

void TestRetroE2e::readViewSaveAndClose()
{
    // The program starts in a folder that holds a "retro.bin" of the user's own.
    QTemporaryDir startDir;
    const QString userFile = startDir.filePath("retro.bin");
    const QByteArray userBytes = variedArchive(2);
    QVERIFY(writeFileBytes(userFile, userBytes));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(startDir.path()));
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

    SimProcess sim;
    QVERIFY(sim.start({"--retro", "30", "--ts-interval", "0"}));

    LinkWindow window;
    window.make(sim.link(), ProtocolKind::ZtlUsb);
    const QTemporaryDir &dir = window.dir;
    FakeUserDialogs &dialogs = window.dialogs;
    std::unique_ptr<TForm1> &form = window.form;
    form->show();
    TForm1 &f = *form;
    ModuleSession &s = window.session();
    QVERIFY(s.portOpen());

    // Polling on: the archive box appears once the module is identified.
    f.ConnectBtn->click();
    QVERIFY(runEventLoop(15000, [&] { return s.records().viewsBuilt != 0; }));
    QVERIFY(f.ReadRetroBox->isVisible());

    const QDate dayBefore = QDate::currentDate();
    f.ReadRetroBtn->click();
    QVERIFY(runEventLoop(30000, [&] { return !dialogs.messages.empty(); }));
    const QDate dayAfter = QDate::currentDate();
    QCOMPARE(dialogs.messages.size(), std::size_t(1));
    QCOMPARE(dialogs.messages[0].text, QString("Ретро посылки приняты."));
    QCOMPARE(f.RdRetroPrBar->value(), 100);

    // The archive as received: the simulator's directions 1, 0, 0x80, 0 and lengths 3, 0, 64,
    // 200 and one more, over and over.
    const QString archivePath = s.retro().filePath();
    QVERIFY(QFileInfo(archivePath).absolutePath() != startDir.path());
    const QByteArray archive = fileBytes(archivePath);
    QCOMPARE(archive.size(), qsizetype(30 * 71));
    const int directions[] = {1, 0, 0x80, 0};
    const int lengths[] = {3, 0, 64, 200};
    for (int i = 0; i < 30; ++i) {
        QCOMPARE(int(quint8(archive[i * 71])), directions[i % 4]);
        if (i % 5 < 4)
            QCOMPARE(int(quint8(archive[i * 71 + 1])), lengths[i % 5]);
    }

    // Polling off, so that the monitor then holds only the archive.
    f.ConnectBtn->click();
    QVERIFY(!s.polling());
    f.ViewRetroBtn->click();
    MonitorView *view = f.MonitorMessRichEdit;
    QCOMPARE(view->lineCount(), 30);
    for (int i = 0; i < 30; ++i) {
        const QByteArray r = archive.mid(i * 71, 71);
        const QString line = view->lineText(i);
        QVERIFY2(line.startsWith(expectedLine(r)), qPrintable(line));
        QCOMPARE(line.mid(expectedLine(r).size()).trimmed(), QString());
        const bool sent = r[0] != 0;
        const QTextCharFormat format = view->lineFormat(i);
        QCOMPARE(format.foreground().color(), sent ? QColor(255, 255, 0) : QColor(255, 255, 255));
        QCOMPARE(format.background().color(), sent ? QColor(0, 0, 128) : QColor(0, 128, 0));
    }

    // As text: the monitor's lines, each ended by CR LF.
    const QString textPath = dir.filePath("archive.txt");
    dialogs.queueFile(textPath);
    f.SaveRetroButton->click();
    const QStringList textLines = QString::fromUtf8(fileBytes(textPath)).split("\r\n");
    QCOMPARE(textLines.size(), 31);
    QCOMPARE(textLines.last(), QString());
    for (int i = 0; i < 30; ++i) {
        const QString expected = expectedLine(archive.mid(i * 71, 71));
        QVERIFY2(textLines[i].startsWith(expected), qPrintable(textLines[i]));
        QCOMPARE(textLines[i].size(), std::max(qsizetype(256), expected.size()));
    }

    // The monitor's context menu saves through the same operation.
    const QString menuPath = dir.filePath("from-menu.txt");
    dialogs.queueFile(menuPath);
    {
        const std::unique_ptr<QMenu> menu(view->createMonitorMenu());
        menu->findChild<QAction *>(QStringLiteral("SaveAsTextAction"))->trigger();
    }
    QCOMPARE(fileBytes(menuPath), fileBytes(textPath));

    // As CSV, chosen by the filter (no suffix is added to the name typed).
    const QString csvPath = dir.filePath("archive");
    dialogs.queueFile(csvPath);
    dialogs.queueFilter("CSV (*.csv)");
    f.SaveRetroButton->click();
    const QByteArray csv = fileBytes(csvPath);
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    const QStringList rows = QString::fromUtf8(csv.mid(3)).split("\r\n");
    QCOMPARE(rows.size(), 32);
    QCOMPARE(rows[0], QString("Дата;Время;Направление;Длина;Данные;Результат"));
    const QString date = rows[1].section(';', 0, 0);
    QVERIFY(date == dayBefore.toString("dd.MM.yyyy") || date == dayAfter.toString("dd.MM.yyyy"));
    for (int i = 0; i < 30; ++i)
        QCOMPARE(rows[i + 1], expectedCsvRow(archive.mid(i * 71, 71), date));
    QCOMPARE(dialogs.messages.size(), std::size_t(1)); // both saves went without a word

    // Closing: the program's archive goes, the user's file stays.
    form->close();
    QVERIFY(!QFile::exists(archivePath));
    QCOMPARE(fileBytes(userFile), userBytes);
    form.reset();
}

QTEST_MAIN(TestRetroE2e)
#include "tst_retro_e2e.moc"
