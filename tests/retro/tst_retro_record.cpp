// The archive's records, its file and its lines: the monitor line of a record (format, signs,
// colour pairs, byte order of the milliseconds), reading "retro.bin" back whatever its size,
// writing it whole or not at all, and the rows of the CSV export.
#include "retro/retro_csv.h"
#include "retro/retro_record.h"
#include "retro_rig.h"

#include <QTemporaryDir>
#include <QtTest>

#include <vector>

using namespace ztl;
using namespace ztl::test;

namespace {

// Colours as 0xRRGGBB, the packing that rgb() yields. The rows below pair white on green with ">"
// lines and yellow on navy with "<" lines.
constexpr quint32 kYellow = 0xFFFF00, kNavy = 0x000080, kWhite = 0xFFFFFF, kGreen = 0x008000;

quint32 rgb(MonitorColor c)
{
    // Red goes to bits 16 to 23 and green to bits 8 to 15, so red 0, green 0, blue 0x80 gives
    // 0x000080, which equals kNavy.
    return (quint32(c.red) << 16) | (quint32(c.green) << 8) | c.blue;
}

RetroRecord recordOf(const QByteArray &bytes)
{
    // The span views the array's own bytes and its length is fixed at 71, so the caller must pass
    // at least one whole record.
    return RetroRecord::fromBytes(
        std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), 71));
}

// Fills a line up to 256 characters with trailing spaces; the expected rows show that this padding
// must not reach the CSV fields. The line itself may not be longer than 256.
QString padded(QString line)
{
    return line + QString(256 - line.size(), QLatin1Char(' '));
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot of the same name, which then runs once for each row.
class TestRetroRecord : public QObject {
    Q_OBJECT
private slots:
    void formatRetroLine_data();
    void formatRetroLine();
    void readRetroFile_data();
    void readRetroFile();
    void writeRetroFileReplacesWhole();
    void writeRetroFileIntoMissingFolder();
    void csvRows_data();
    void csvRows();
};

void TestRetroRecord::formatRetroLine_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("line");
    QTest::addColumn<quint32>("text");
    QTest::addColumn<quint32>("background");

    // The 64 bytes are 0, 4, 8 up to 252, all different, so a byte skipped, repeated or out of
    // place in the dump changes the line.
    QByteArray counting(64, '\0');
    QString countingHex;
    for (int i = 0; i < 64; ++i) {
        counting[i] = char(i * 4);
        countingHex += QString::asprintf("%02X ", i * 4);
    }
    // The data field is full here although the length is 0: the length decides how many bytes are
    // printed, not the content.
    QTest::newRow("length 0") << retroRecord(0, 0, 23, 59, 58, 999, counting)
                              << "> 23:59:58.999   0 Байт Данные " << kWhite << kGreen;
    // The length is printed as stored, 200, while the dump stops at the 64 data bytes.
    QTest::newRow("length 200: 64 bytes follow")
        << retroRecord(1, 200, 0, 0, 0, 0, counting)
        << "< 00:00:00.000 200 Байт Данные " + countingHex << kYellow << kNavy;
    QTest::newRow("09:05:03.007") << retroRecord(0, 1, 9, 5, 3, 7, "\xAB")
                                  << "> 09:05:03.007   1 Байт Данные AB " << kWhite << kGreen;
    QTest::newRow("example") << retroRecord(1, 3, 12, 5, 7, 42, QByteArray::fromHex("010AFF"))
                             << "< 12:05:07.042   3 Байт Данные 01 0A FF " << kYellow << kNavy;
    // Any direction other than 0 must count as sent, not just 1: 0x80 gives "<" and the yellow on
    // navy pair.
    QTest::newRow("direction 0x80 is sent")
        << retroRecord(0x80, 2, 1, 2, 3, 4, QByteArray::fromHex("007F"))
        << "< 01:02:03.004   2 Байт Данные 00 7F " << kYellow << kNavy;
    // 0x0123 is 291. With its two bytes swapped it would be 0x2301, or 8961, so this row pins the
    // byte order, which a value below 256 shows less plainly.
    QTest::newRow("milliseconds past 255") << retroRecord(0, 0, 10, 0, 0, 0x0123)
                                           << "> 10:00:00.291   0 Байт Данные " << kWhite << kGreen;
}

void TestRetroRecord::formatRetroLine()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, line);
    QFETCH(quint32, text);
    QFETCH(quint32, background);
    const RetroRecord r = recordOf(record);
    // The ztl:: is needed: inside the class the plain name finds the test slot, which hides the
    // function under test.
    QCOMPARE(ztl::formatRetroLine(r), line);
    QCOMPARE(rgb(retroLineColors(r).text), text);
    QCOMPARE(rgb(retroLineColors(r).background), background);
}

void TestRetroRecord::readRetroFile_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("bufferRecords");
    QTest::addColumn<int>("records");

    // 70 bytes is one short of a record, the longest tail that must still be ignored.
    const QByteArray tail(70, '\x5A');
    QTest::newRow("no file") << false << QByteArray() << 255 << 0;
    QTest::newRow("0 bytes") << true << QByteArray() << 255 << 0;
    QTest::newRow("70 bytes") << true << tail << 255 << 0;
    QTest::newRow("71 bytes") << true << variedArchive(1) << 255 << 1;
    QTest::newRow("142 bytes") << true << variedArchive(2) << 255 << 2;
    // 150 bytes are two records of 71 and 8 bytes over; the 8 must not be counted.
    QTest::newRow("150 bytes") << true << variedArchive(2) + tail.left(8) << 255 << 2;
    QTest::newRow("25 records") << true << variedArchive(25) << 255 << 25;
    QTest::newRow("26 records and a tail, 1916 bytes")
        << true << variedArchive(26) + tail << 255 << 26;
    QTest::newRow("255 records") << true << variedArchive(255) << 255 << 255;
    // The file holds three records but the buffer two, so the buffer sets the limit.
    QTest::newRow("more than the buffer") << true << variedArchive(3) << 2 << 2;
}

void TestRetroRecord::readRetroFile()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(int, bufferRecords);
    QFETCH(int, records);
    QTemporaryDir dir;
    const QString path = dir.filePath("retro.bin");
    if (exists)
        QVERIFY(writeFileBytes(path, content));

    // The buffer lies inside a larger block whose bytes must stay as they were.
    const std::size_t size = std::size_t(bufferRecords) * 71;
    // One record's worth of 0xEE lies past the span handed over, so that a write beyond its end
    // shows up.
    std::vector<std::uint8_t> block(size + 71, 0xEE);
    QCOMPARE(ztl::readRetroFile(std::span(block).first(size), path), records);
    const QByteArray got(reinterpret_cast<const char *>(block.data()), records * 71);
    QCOMPARE(got, content.left(records * 71));
    // Runs from the last record read to the end of the block. For the 150-byte file it starts at
    // 142, so the 8 tail bytes must not have been copied either.
    for (std::size_t i = std::size_t(records) * 71; i < block.size(); ++i)
        QCOMPARE(block[i], std::uint8_t(0xEE));
}

void TestRetroRecord::writeRetroFileReplacesWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("retro.bin");
    const QByteArray old = variedArchive(5);
    QVERIFY(writeFileBytes(path, old));
    // Two records against the five in place: a file overwritten without being cut would keep 213
    // old bytes at its end.
    const QByteArray fresh = variedArchive(7).right(2 * 71);
    std::vector<std::uint8_t> buffer(fresh.begin(), fresh.end());
    buffer.resize(10 * 71, 0x11); // more room than records

    QByteArray seenBeforeCommit;
    QString error;
    // The callback runs inside the write and reads the path at that moment, which is how the state
    // before the commit is seen.
    QVERIFY(writeRetroFile(buffer, 2, path, &error, [&] { seenBeforeCommit = fileBytes(path); }));
    QCOMPARE(seenBeforeCommit, old); // the old file stands until the new one is complete
    QCOMPARE(fileBytes(path), fresh);
    // The folder must hold one file, so no temporary file may be left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"retro.bin"});
}

void TestRetroRecord::writeRetroFileIntoMissingFolder()
{
    QTemporaryDir dir;
    // The folder "gone" is never created, so the write has to fail before the callback is reached.
    const QString path = dir.filePath("gone/retro.bin");
    std::vector<std::uint8_t> buffer(71, 0x22);
    QString error;
    bool called = false;
    QVERIFY(!writeRetroFile(buffer, 1, path, &error, [&] { called = true; }));
    QVERIFY(!error.isEmpty());
    QVERIFY(!called);
    QVERIFY(!QFile::exists(path));
    // Never more records than the buffer holds.
    QVERIFY(!writeRetroFile(buffer, 2, dir.filePath("retro.bin"), &error));
    QVERIFY(!QFile::exists(dir.filePath("retro.bin")));
}

void TestRetroRecord::csvRows_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("expected");

    // A record holds the time of day but no date, so the day is passed in beside it.
    const QDate readDay(2025, 1, 15);
    QTest::newRow("archive record")
        << retroCsvRow(recordOf(retroRecord(1, 3, 12, 5, 7, 42, QByteArray::fromHex("010AFF"))),
                       readDay)
        << "15.01.2025;12:05:07.042;<;3;01 0A FF;";
    QTest::newRow("archive record of length 0")
        << retroCsvRow(recordOf(retroRecord(0, 0, 9, 5, 3, 7)), readDay)
        << "15.01.2025;09:05:03.007;>;0;;";
    // A monitor line has no date, so the row starts with an empty field.
    QTest::newRow("sent line") << monitorCsvRow(
                                      padded("< 14:03:27.512   8 Байт 3A 02 00 00 00 00 20 DE "))
                               << ";14:03:27.512;<;8;3A 02 00 00 00 00 20 DE;";
    // The length splits the text: ten hex bytes go to the data field and what follows them to the
    // result.
    QTest::newRow("received line")
        << monitorCsvRow(padded("> 14:03:27.640  10 Байт 3A 01 00 00 02 05 F6 2E 0D 0A "
                                "Данные приняты."))
        << ";14:03:27.640;>;10;3A 01 00 00 02 05 F6 2E 0D 0A;Данные приняты.";
    QTest::newRow("unanswered") << monitorCsvRow(padded("> 14:03:28.000   0 Байт Нет ответа."))
                                << ";14:03:28.000;>;0;;Нет ответа.";
    // A text that is not a monitor line goes whole into the data field. It is quoted because it
    // holds a semicolon, and its inner quotes are doubled.
    QTest::newRow("another text") << monitorCsvRow("текст; и \"кавычки\"")
                                  << ";;;;\"текст; и \"\"кавычки\"\"\";";
    QTest::newRow("header") << retroCsvHeader() << "Дата;Время;Направление;Длина;Данные;Результат";
}

void TestRetroRecord::csvRows()
{
    QFETCH(QString, row);
    QFETCH(QString, expected);
    QCOMPARE(row, expected);
}

QTEST_GUILESS_MAIN(TestRetroRecord)
#include "tst_retro_record.moc"
