// The image check as a function over a file's bytes, and the figures the progress shows.
#include "firmware_images.h"

#include "firmware/firmware_image.h"
#include "support/wire_bytes.h"

#include <QTest>

using namespace ztl;
using namespace ztl::test;

// Lets the enum be stored in a QVariant, which is how test columns carry it from the data function
// to QFETCH.
Q_DECLARE_METATYPE(ztl::ImageCheckFailure)

class TestFirmwareImage : public QObject {
    Q_OBJECT
private slots:
    void check_data();
    void check();
    void emptyBlock();
    void progress_data();
    void progress();
    void toolTip_data();
    void toolTip();
};

void TestFirmwareImage::check_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<ImageCheckFailure>("failure");
    QTest::addColumn<bool>("infoKept"); // the info block is handed back (the CRC matched)

    const QByteArray good = makeImage({});
    QByteArray badCrc = good;
    // Flips a bit in the stored CRC only (its top byte, as putLe32 writes the low byte first); the
    // content stays intact.
    badCrc[kImageSize - 1] = char(badCrc[kImageSize - 1] ^ 0x01);
    QByteArray changedByte = good;
    // Byte 5000 lies in block 2, all 0xFF in the default recipe, so it becomes 0x7F while the
    // stored CRC still describes the old content.
    changedByte[5000] = char(changedByte[5000] ^ 0x80);
    ImageRecipe boot;
    boot.signature = "LoadZTL";
    ImageRecipe noZero; // "ApplZTL" must be followed by a zero byte
    // Eight characters fill bytes 0 to 7 of the info block, so the x takes the place of the zero
    // at byte 7; the version at bytes 8 and 9 is untouched.
    noZero.signature = "ApplZTLx";

    QTest::newRow("131071 bytes") << good.left(kImageSize - 1) << ImageCheckFailure::Size << false;
    // The first 131072 bytes are still a valid image, so only the length can get this file
    // refused.
    QTest::newRow("131073 bytes") << good + QByteArray(1, '\xFF') << ImageCheckFailure::Size
                                  << false;
    QTest::newRow("empty file") << QByteArray() << ImageCheckFailure::Size << false;
    QTest::newRow("stored CRC wrong") << badCrc << ImageCheckFailure::Crc << false;
    QTest::newRow("a byte changed") << changedByte << ImageCheckFailure::Crc << false;
    // makeImage computes the CRC after the info block is written, so both signature rows pass the
    // CRC and fail on the signature alone.
    QTest::newRow("bootloader's signature")
        << makeImage(boot) << ImageCheckFailure::Signature << true;
    QTest::newRow("signature without its zero")
        << makeImage(noZero) << ImageCheckFailure::Signature << true;
    QTest::newRow("application image") << good << ImageCheckFailure::None << true;
}

void TestFirmwareImage::check()
{
    QFETCH(QByteArray, file);
    QFETCH(ImageCheckFailure, failure);
    QFETCH(bool, infoKept);

    const ImageCheck c = checkFirmwareImage(bytesOf(file));
    QCOMPARE(c.failure, failure);
    QCOMPARE(c.accepted(), failure == ImageCheckFailure::None);
    QCOMPARE(c.updateImageInfo.has_value(), infoKept);
    if (infoKept) {
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(c.updateImageInfo->bytes.data()), 32),
                 file.mid(0x100, 32));
        // Holds for each row that keeps the info block, because none of their recipes changes the
        // default version 2.5.
        QCOMPARE(c.updateImageInfo->versionMajor(), std::uint8_t(2));
        QCOMPARE(c.updateImageInfo->versionMinor(), std::uint8_t(5));
        QCOMPARE(c.storedCrc, zlibCrc(file, kImageSize - 4));
    }
}

void TestFirmwareImage::emptyBlock()
{
    QByteArray block(kBlockSize, '\xFF');
    QVERIFY(isEmptyFirmwareBlock(bytesOf(block)));
    // The first, an inner and the last byte, one at a time on a fresh copy: a scan that stops
    // short at either end would miss one.
    for (int at : {0, 1000, kBlockSize - 1}) {
        QByteArray one = block;
        one[at] = '\xFE';
        QVERIFY2(!isEmptyFirmwareBlock(bytesOf(one)), qPrintable(QString::number(at)));
    }
}

void TestFirmwareImage::progress_data()
{
    // Positions are 100 t / 64 rounded down: 33 blocks give 51.56, shown as 51, and 63 give 98.4,
    // so 100 appears only with the last block.
    QTest::addColumn<int>("blocks");
    QTest::addColumn<int>("position");
    QTest::newRow("start") << 0 << 0;
    QTest::newRow("t = 1") << 1 << 1;
    QTest::newRow("t = 32") << 32 << 50;
    QTest::newRow("t = 33") << 33 << 51;
    QTest::newRow("t = 63") << 63 << 98;
    QTest::newRow("t = 64") << 64 << 100;
}

void TestFirmwareImage::progress()
{
    QFETCH(int, blocks);
    QFETCH(int, position);
    QCOMPARE(firmwareProgressPosition(std::uint32_t(blocks)), position);
    QCOMPARE(firmwareProgressText(position), QString("Обновление %1 %").arg(position));
}

void TestFirmwareImage::toolTip_data()
{
    QTest::addColumn<int>("blocks");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("tip");
    QTest::newRow("nothing yet") << 0 << qint64(0)
                                 << "Индикатор загрузки ПО\nБлоков: 0 из 64\nСкорость: —\n"
                                    "Прошло: 0:00\nОсталось: —";
    // 16 blocks of 2048 bytes in 32.768 s: 1000 bytes/s; three times as long to go.
    QTest::newRow("a quarter") << 16 << qint64(32768)
                               << "Индикатор загрузки ПО\nБлоков: 16 из 64\nСкорость: 1000 байт/с\n"
                                  "Прошло: 0:32\nОсталось: ~1:38";
    // 131072 bytes in 3723 s are 35.2 bytes/s, cut to 35; from an hour on, the elapsed time gains
    // an hours field.
    QTest::newRow("all, over an hour")
        << 64 << qint64(3723000)
        << "Индикатор загрузки ПО\nБлоков: 64 из 64\nСкорость: 35 байт/с\n"
           "Прошло: 1:02:03\nОсталось: ~0:00";
}

void TestFirmwareImage::toolTip()
{
    QFETCH(int, blocks);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, tip);
    // Times are cut to whole seconds: in the quarter row 32.768 s reads 0:32 and the 98.304 s left
    // read ~1:38.
    QCOMPARE(firmwareProgressToolTip(std::uint32_t(blocks), elapsedMs), tip);
}

QTEST_GUILESS_MAIN(TestFirmwareImage)
#include "tst_firmware_image.moc"
