/*
 * Checks crc32Ieee against the published check value of the digits 1 to 9 and against zlib over
 * 200 random buffers. The random round also cuts the buffer in two and passes the CRC of the first
 * piece as the start value for the second, so one running CRC must equal the CRC of the whole.
 */
#include "protocol/crc32.h"

#include <QRandomGenerator>
#include <QtTest>
#include <zlib.h>

using namespace ztl;

class TestCrc32 : public QObject {
    Q_OBJECT

private slots:
    void checkValue()
    {
        const QByteArray digits("123456789");
        QCOMPARE(crc32Ieee(std::span(reinterpret_cast<const std::uint8_t *>(digits.data()), 9)),
                 0xCBF43926u);
        QCOMPARE(crc32Ieee({}), 0u);
    }

    void agreesWithZlib()
    {
        auto *rng = QRandomGenerator::global();
        for (int round = 0; round < 200; ++round) {
            std::vector<std::uint8_t> buf(rng->bounded(140000));
            for (auto &b : buf)
                b = static_cast<std::uint8_t>(rng->bounded(256));
            const auto expected = static_cast<std::uint32_t>(
                ::crc32(::crc32(0L, Z_NULL, 0), buf.data(), static_cast<uInt>(buf.size())));
            QCOMPARE(crc32Ieee(buf), expected);
            // Continuing a running CRC over two pieces gives the same result.
            const std::size_t cut = buf.empty() ? 0 : rng->bounded(int(buf.size()));
            // The cut may be 0 but stays below the size, so the first piece can be empty while the
            // second is empty just when the buffer is.
            const auto first = crc32Ieee(std::span(buf.data(), cut));
            QCOMPARE(crc32Ieee(std::span(buf.data() + cut, buf.size() - cut), first), expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestCrc32)
#include "tst_crc32.moc"
