// Files the user names, through the real file system: regular files (and links to them) are
// read whole; pipes, folders and devices are refused without waiting on them.

#include "link/user_file.h"
#include "support/fifo_guard.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace ztl;
using ztl::test::FifoGuard;

namespace {

// WriteOnly truncates, so calling it again for the same path replaces the content. The file is
// closed, and so flushed, when f goes out of scope, before the code under test opens it.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestUserFile : public QObject {
    Q_OBJECT

private:
    // One folder serves all rows, so what a row leaves behind is visible to the next one unless
    // cleanup() removes it.
    QTemporaryDir dir_;

    // Makes what a row names under dir_ and returns its path: "file", "link to file", "pipe",
    // "link to pipe", "folder", "device", "missing", "large".
    QString make(const QString &what, std::unique_ptr<FifoGuard> &pipe)
    {
        // Written afresh for every row, whatever the row names, which is why cleanup() does not
        // list it. Its ten bytes are exactly the limit that reading() passes.
        const QString file = dir_.filePath("file.bin");
        writeAll(file, "0123456789");
        if (what == "file")
            return file;
        if (what == "large") {
            // Eleven bytes, one more than reading() allows.
            writeAll(dir_.filePath("large.bin"), QByteArray(11, 'x'));
            return dir_.filePath("large.bin");
        }
        if (what == "link to file") {
            QFile::link(file, dir_.filePath("file-link"));
            return dir_.filePath("file-link");
        }
        if (what == "pipe" || what == "link to pipe") {
            // The caller owns the guard, so it outlives this call and can be questioned after the
            // read. For rows without a pipe the pointer stays null.
            pipe = std::make_unique<FifoGuard>(dir_.filePath("pipe"));
            if (what == "pipe")
                return pipe->path();
            QFile::link(pipe->path(), dir_.filePath("pipe-link"));
            return dir_.filePath("pipe-link");
        }
        if (what == "folder")
            return dir_.path();
        if (what == "device")
            return QStringLiteral("/dev/null");
        // Nothing creates this file. Any unknown name also ends up here, so a misspelt row would
        // act as "missing".
        return dir_.filePath("missing.bin");
    }

private slots:
    // QTest calls this after every row. QFile::link does not overwrite an existing name, so a
    // leftover link would make the next one fail. Removing a link leaves its target in place, and
    // removing a name the row did not make merely returns false.
    void cleanup()
    {
        for (const char *name : {"file-link", "pipe", "pipe-link", "large.bin"})
            QFile::remove(dir_.filePath(name));
    }

    void reading_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QByteArray>("bytes"); // empty: refused
        QTest::addColumn<QString>("says");
        QTest::newRow("a regular file") << "file" << QByteArray("0123456789") << QString();
        QTest::newRow("a link to one") << "link to file" << QByteArray("0123456789") << QString();
        QTest::newRow("a named pipe")
            << "pipe" << QByteArray() << "не является обычным файлом: это именованный канал.";
        QTest::newRow("a link to a named pipe")
            << "link to pipe" << QByteArray()
            << "не является обычным файлом: это именованный канал.";
        QTest::newRow("a folder") << "folder" << QByteArray()
                                  << "не является обычным файлом: это папка.";
        QTest::newRow("a device") << "device" << QByteArray()
                                  << "не является обычным файлом: это устройство.";
        // The expected text stops at the colon, leaving the reason after it open.
        QTest::newRow("missing") << "missing" << QByteArray() << "не открывается: ";
        QTest::newRow("larger than allowed") << "large" << QByteArray() << "слишком велик";
    }
    void reading()
    {
        QFETCH(QString, what);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        std::unique_ptr<FifoGuard> pipe;
        const QString path = make(what, pipe);
        // The limit is inclusive: the ten byte file is read, the eleven byte one is refused.
        const UserFile file = readUserFile(path, 10);
        // A refusal is not enough for a pipe: the call must also not have waited for its other
        // end.
        if (pipe)
            QVERIFY(!pipe->readerWasBlocked());
        // Empty bytes stand for a refusal, so this table cannot hold a row for an empty regular
        // file.
        QCOMPARE(file.ok(), !bytes.isEmpty());
        QCOMPARE(file.bytes, bytes);
        if (file.ok()) {
            QCOMPARE(file.size, 10);
            // QFileInfo follows links, so for the link row this is the time of the target, not of
            // the link.
            QCOMPARE(file.modified, QFileInfo(path).lastModified());
            QCOMPARE(file.error, QString());
            return;
        }
        // The message must name the path as it was passed in, so a link is reported under its own
        // name. Two openings are accepted, with and without "Файл".
        QVERIFY2(file.error.startsWith(QString("«%1»").arg(path)) ||
                     file.error.startsWith(QString("Файл «%1»").arg(path)),
                 qPrintable(file.error));
        QVERIFY2(file.error.contains(says), qPrintable(file.error));
    }

    void saveTargets_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("says"); // empty: the save may go there
        QTest::newRow("a regular file") << "file" << QString();
        QTest::newRow("a link to one") << "link to file" << QString();
        // A missing file is a fine place to save to, although reading() expects it to be refused.
        QTest::newRow("nothing yet") << "missing" << QString();
        QTest::newRow("a named pipe") << "pipe"
                                      << "это именованный канал";
        QTest::newRow("a link to a named pipe") << "link to pipe"
                                                << "это именованный канал";
        QTest::newRow("a folder") << "folder"
                                  << "это папка";
        QTest::newRow("a device") << "device"
                                  << "это устройство";
    }
    void saveTargets()
    {
        QFETCH(QString, what);
        QFETCH(QString, says);
        std::unique_ptr<FifoGuard> pipe;
        const QString problem = saveTargetProblem(make(what, pipe));
        // The empty case needs its own branch, because contains() with an empty string is true for
        // any text and would let a wrong refusal pass.
        QVERIFY2(says.isEmpty() ? problem.isEmpty() : problem.contains(says), qPrintable(problem));
        // The check must leave the target as it found it: the pipe has to be there still, as a
        // pipe.
        if (pipe)
            QVERIFY(!pipe->readerWasBlocked() && pipe->stillAPipe());
    }
};

QTEST_GUILESS_MAIN(TestUserFile)
#include "tst_user_file.moc"
