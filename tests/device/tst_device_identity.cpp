/*
 * Checks how the 32 identity bytes of a module are recognised and shown. The first eight bytes
 * tell an application from a bootloader, and the identity line joins them with the version and two
 * text fields. The helpers build the bytes field by field and copy them into a DeviceIdentity; the
 * rows concentrate on where a text ends and which characters may appear in the line.
 */
#include "device/device_identity.h"

#include <QtTest>

#include <cstring>

using namespace ztl;

namespace {

DeviceIdentity identityFrom(const QByteArray &bytes)
{
    DeviceIdentity id;
    // The smaller size limits the copy: longer input is cut, and shorter input leaves the
    // remaining bytes as DeviceIdentity set them.
    std::memcpy(id.bytes.data(), bytes.constData(),
                std::min<std::size_t>(id.bytes.size(), static_cast<std::size_t>(bytes.size())));
    return id;
}

// Builds the 32 bytes field by field; fields are cut or zero-padded to their sizes.
QByteArray fields(const QByteArray &signature, int major, int minor, const QByteArray &text10,
                  const QByteArray &text22)
{
    // Cutting and padding to a given size keeps the later fields at their offsets, whatever length
    // the caller passes.
    auto fit = [](QByteArray f, int size) {
        f.resize(size, '\0');
        return f;
    };
    QByteArray b = fit(signature, 8);
    b.append(static_cast<char>(major));
    b.append(static_cast<char>(minor));
    // The numbers in text10 and text22 are offsets, not lengths: 12 bytes start at 10 and 10 bytes
    // at 22, which ends the block at 32.
    b += fit(text10, 12);
    b += fit(text22, 10);
    return b;
}

} // namespace

class TestDeviceIdentity : public QObject {
    Q_OBJECT

private slots:
    void signatures_data()
    {
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<bool>("application");
        QTest::addColumn<bool>("bootloader");
        QTest::newRow("application") << QByteArray("ApplZTL\0", 8) << true << false;
        QTest::newRow("bootloader") << QByteArray("LoadZTL\0", 8) << false << true;
        // The eighth byte takes part in the comparison and must be zero; seven right letters are
        // not enough.
        QTest::newRow("no zero byte") << QByteArray("ApplZTLX") << false << false;
        QTest::newRow("lower case") << QByteArray("applZTL\0", 8) << false << false;
        QTest::newRow("short") << QByteArray("Appl\0\0\0\0", 8) << false << false;
        QTest::newRow("zeros") << QByteArray(8, '\0') << false << false;
        QTest::newRow("other letters") << QByteArray("LoadZTM\0", 8) << false << false;
    }
    void signatures()
    {
        QFETCH(QByteArray, signature);
        QFETCH(bool, application);
        QFETCH(bool, bootloader);
        const DeviceIdentity id = identityFrom(fields(signature, 1, 2, "a", "b"));
        QCOMPARE(isApplicationSignature(id), application);
        QCOMPARE(isBootloaderSignature(id), bootloader);
    }

    void identityLine_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("line");
        // The line does not follow the order of the bytes: the text at offset 22 comes before the
        // text at offset 10.
        QTest::newRow("application")
            << fields("ApplZTL", 2, 15, "12.03.2024", "ZTL-M") << "ApplZTL v 2.15 ZTL-M 12.03.2024";
        // Empty texts keep the spaces around them, so the line begins with one space and ends with
        // two.
        QTest::newRow("all zero") << QByteArray(32, '\0') << " v 0.0  ";
        QTest::newRow("version bytes unsigned")
            << fields("LoadZTL", 255, 128, "", "") << "LoadZTL v 255.128  ";
        // Full fields have no closing zero, so reading must stop at the field's size or it would
        // run on into the next field.
        QTest::newRow("fields filled to the end")
            << fields("ApplZTLX", 1, 0, "ABCDEFGHIJKL", "0123456789")
            << "ApplZTLX v 1.0 0123456789 ABCDEFGHIJKL";
        QTest::newRow("text ends at its first zero")
            << fields("ApplZTL", 1, 1, QByteArray("ab\0cd", 5), QByteArray("x\0yz", 4))
            << "ApplZTL v 1.1 x ab";
        QTest::newRow("Windows-1251 text")
            << fields("ApplZTL", 3, 4, QByteArray::fromHex("C7D2CB2D3138"),
                      QByteArray::fromHex("E2E5F0B9"))
            << "ApplZTL v 3.4 вер№ ЗТЛ-18";
        // Carriage return, line feed, tab and 0x7F each become one question mark, which keeps the
        // identity on a single line.
        QTest::newRow("control characters")
            << fields("ApplZTL", 1, 2, "a\r\nb", QByteArray("\t\x7f", 2))
            << "ApplZTL v 1.2 ?? a??b";
    }
    void identityLine()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, line);
        // identityFrom accepts any length, so a row of the wrong size would go unnoticed without
        // this check.
        QCOMPARE(bytes.size(), 32);
        QCOMPARE(identityText(identityFrom(bytes)), line);
    }
};

QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "tst_device_identity.moc"
