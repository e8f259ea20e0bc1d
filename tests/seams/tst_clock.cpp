// The PC's time zone named once at the start: the TZ value taken from /etc/localtime, and local
// times that come out as they did with TZ unset.
#include "seams/clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <ctime>

using namespace ztl;

namespace {

const QString kZoneFolder = QStringLiteral("/usr/share/zoneinfo");

// Restores TZ as it was when the test began.
class TzGuard {
public:
    TzGuard()
    {
        const char *tz = std::getenv("TZ");
        had_ = tz != nullptr;
        if (had_)
            value_ = tz;
    }
    ~TzGuard()
    {
        if (had_)
            ::setenv("TZ", value_.constData(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool had_ = false;
    QByteArray value_;
};

// The local wall time of some instants, winter and summer included.
QList<QDateTime> localTimes()
{
    QList<QDateTime> out;
    for (const qint64 utc : {qint64(1767268800) /* 2026-01-01 12:00 UTC */,
                             qint64(1782907200) /* 2026-07-01 12:00 UTC */,
                             QDateTime::currentSecsSinceEpoch()}) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(utc).toLocalTime();
        out << QDateTime(local.date(), local.time(), Qt::UTC);
    }
    return out;
}

} // namespace

class TstClock : public QObject {
    Q_OBJECT
private slots:
    void zoneSetting_data();
    void zoneSetting();
    void zoneSettingGivesTheZonesLocalTimes();
    void keepsTheLocalTimesWhenTzIsUnset();
    void leavesTzThatIsSet();
};

void TstClock::zoneSetting_data()
{
    QTest::addColumn<QString>("target"); // what the file links to; empty: a file of its own
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("expected"); // "@" stands for the real path of the file

    QTest::newRow("link into the zone folder")
        << kZoneFolder + "/Europe/Berlin" << true << QByteArray(":Europe/Berlin");
    QTest::newRow("link to a zone of two names")
        << kZoneFolder + "/Etc/UTC" << true << QByteArray(":Etc/UTC");
    // not where the C library looks for zones by name
    QTest::newRow("link into a zoneinfo folder elsewhere")
        << QStringLiteral("zoneinfo/Asia/Tokyo") << true << QByteArray("@");
    QTest::newRow("a file of its own") << QString() << true << QByteArray("@");
    QTest::newRow("link to a file outside a zone folder")
        << QStringLiteral("zone.bin") << true << QByteArray("@");
    QTest::newRow("no file") << QString() << false << QByteArray();
    QTest::newRow("dangling link") << QStringLiteral("zoneinfo/Nowhere/None") << false
                                   << QByteArray();
}

void TstClock::zoneSetting()
{
    QFETCH(QString, target);
    QFETCH(bool, exists);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString localtime = dir.filePath("localtime");
    if (!target.isEmpty() && !target.startsWith('/')) {
        // a target inside the test's folder
        const QString file = dir.filePath(target);
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        if (exists) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("TZif");
        }
        QVERIFY(QFile::link(file, localtime));
    } else if (!target.isEmpty()) {
        if (!QFileInfo::exists(target))
            QSKIP("no time zone data on this machine");
        QVERIFY(QFile::link(target, localtime));
    } else if (exists) {
        QFile f(localtime);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("TZif");
    }
    if (expected == "@")
        expected = ':' + QFile::encodeName(QFileInfo(localtime).canonicalFilePath());
    QCOMPARE(localTimeZoneSetting(localtime), expected);
}

void TstClock::zoneSettingGivesTheZonesLocalTimes()
{
    if (!QFileInfo::exists(kZoneFolder + "/Europe/Berlin"))
        QSKIP("no time zone data on this machine");
    QTemporaryDir dir;
    const QString localtime = dir.filePath("localtime");
    QVERIFY(QFile::link(kZoneFolder + "/Europe/Berlin", localtime));
    const TzGuard guard;
    ::setenv("TZ", localTimeZoneSetting(localtime).constData(), 1);
    ::tzset();
    // winter UTC+1, summer UTC+2
    const QList<QDateTime> times = localTimes();
    QCOMPARE(times[0].time(), QTime(13, 0));
    QCOMPARE(times[1].time(), QTime(14, 0));
}

void TstClock::keepsTheLocalTimesWhenTzIsUnset()
{
    if (!QFileInfo::exists(QStringLiteral("/etc/localtime")))
        QSKIP("this machine has no /etc/localtime");
    const TzGuard guard;
    ::unsetenv("TZ");
    ::tzset();
    const QList<QDateTime> before = localTimes();
    keepLocalTimeZone();
    // TZ names the zone, so the C library no longer checks /etc/localtime on every call
    QVERIFY(std::getenv("TZ") != nullptr);
    QCOMPARE(QByteArray(std::getenv("TZ")), localTimeZoneSetting(QStringLiteral("/etc/localtime")));
    const QList<QDateTime> after = localTimes();
    QCOMPARE(after[0], before[0]);
    QCOMPARE(after[1], before[1]);
    // the current time, read twice, a few seconds apart at the most
    QVERIFY(qAbs(after[2].secsTo(before[2])) < 5);
}

void TstClock::leavesTzThatIsSet()
{
    const TzGuard guard;
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    keepLocalTimeZone();
    QCOMPARE(QByteArray(std::getenv("TZ")), QByteArray("UTC0"));
    QCOMPARE(localTimes()[1].time(), QTime(12, 0));
}

QTEST_GUILESS_MAIN(TstClock)
#include "tst_clock.moc"
