/*
 * Checks the conversion between bytes and QString, and the guess of which encoding a file's bytes
 * are in. Slots ending in _data fill a table, and QTest runs the slot of the same name once per
 * row, which fetches the columns by name. Single texts are checked through the windows-1251
 * functions directly and through decodeText and encodeText, where encoding must give back the
 * exact input bytes. Detection is checked apart from decoding: it yields an encoding and a byte
 * order mark flag, or nullopt for bytes to be left alone.
 */
#include "link/text_encoding.h"

#include <QtTest>

using namespace ztl;

Q_DECLARE_METATYPE(std::optional<ztl::TextFormat>)

namespace QTest {
// Failures name the format instead of a bare "Compared values are not the same".
template <> inline char *toString(const std::optional<ztl::TextFormat> &f)
{
    // QTest frees the returned string with delete[], so both branches must return a qstrdup copy.
    if (!f)
        return qstrdup("foreign");
    return qstrdup(
        QByteArray::number(int(f->encoding)).append(f->byteOrderMark ? " bom" : "").constData());
}
} // namespace QTest

class TestTextEncoding : public QObject {
    Q_OBJECT

private slots:
    void windows1251_data()
    {
        // The column type must match what each row streams in and what QFETCH names, or QTest
        // stops the run.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("COM=3") << "COM=3";
        // C0 to DF are А to Я and E0 to FF are а to я, so these four bytes are the ends of both
        // runs.
        QTest::newRow("upper and lower") << QByteArray::fromHex("C0DFE0FF") << "АЯая";
        // Ё and ё lie outside the runs that hold the rest of the Russian alphabet, so an offset
        // from C0 would miss them.
        QTest::newRow("yo") << QByteArray::fromHex("A8B8") << "Ёё";
        QTest::newRow("numero sign") << QByteArray::fromHex("B9") << "№";
        QTest::newRow("quotes and dashes") << QByteArray::fromHex("AB9697BB") << "«–—»";
        QTest::newRow("Ukrainian and Serbian letters")
            << QByteArray::fromHex("AABAAFBFA5B48A9A") << "ЄєЇїҐґЉљ";
        QTest::newRow("euro and trade mark") << QByteArray::fromHex("8899") << "€™";
        QTest::newRow("unassigned byte") << QByteArray::fromHex("98") << QString(QChar(0xFFFD));
        // The explicit length is needed: without it QByteArray would stop at the zero and hold
        // only "a".
        QTest::newRow("zero byte kept") << QByteArray("a\0b", 3) << QString("a") + QChar(0) + "b";
    }
    void windows1251()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(decodeWindows1251(bytes), text);
    }

    void windows1251RoundTrip()
    {
        // The loop covers every assigned byte, so two bytes decoding to the same character would
        // fail here even if no row above lists them.
        for (int b = 0; b < 256; ++b) {
            if (b == 0x98)
                continue; // unassigned
            const QByteArray one(1, char(b));
            QCOMPARE(encodeWindows1251(decodeWindows1251(one)), std::optional(one));
        }
        QCOMPARE(encodeWindows1251(u"Порт №1"),
                 std::optional(QByteArray::fromHex("CFEEF0F220B931")));
        // One character without a windows-1251 byte makes the whole result nullopt; no substitute
        // such as "?" is written.
        QCOMPARE(encodeWindows1251(u"日"), std::nullopt);
        // Byte 98 decodes to U+FFFD, but U+FFFD does not encode back to 98, so that loss shows up
        // as a failure.
        QCOMPARE(encodeWindows1251(QString(QChar(0xFFFD))), std::nullopt);
    }

    void formatDetection_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<TextFormat>>("format");
        const std::optional<TextFormat> foreign;
        const auto format = [](TextEncoding e, bool bom) {
            return std::optional(TextFormat{e, bom});
        };
        // The bytes spell "[Порт]", a line feed, "COM=3" and a line feed in windows-1251.
        const QByteArray port1251 = QByteArray::fromHex("5BCFEEF0F25D0A434F4D3D330A");
        QTest::newRow("empty") << QByteArray() << format(TextEncoding::Utf8, false);
        // ASCII bytes are the same in UTF-8 and windows-1251, so the content cannot decide; UTF-8
        // is the expected answer, as for empty input.
        QTest::newRow("ascii") << QByteArray("[x]\nCOM=3\n") << format(TextEncoding::Utf8, false);
        QTest::newRow("utf-8") << QByteArray("[Порт]\n") << format(TextEncoding::Utf8, false);
        QTest::newRow("utf-8 with BOM")
            << QByteArray("\xEF\xBB\xBF[Порт]\r\n") << format(TextEncoding::Utf8, true);
        QTest::newRow("windows-1251") << port1251 << format(TextEncoding::Windows1251, false);
        // "ВЁ" is C2 A8, a valid UTF-8 pair; the other letters are not.
        QTest::newRow("windows-1251 with one UTF-8 lookalike")
            << QByteArray::fromHex("C2A8") + port1251 << format(TextEncoding::Windows1251, false);
        // Twelve valid letter pairs outweigh one stray FF. Together with the lookalike row above,
        // this means neither a single bad byte nor a single good pair may settle the choice.
        QTest::newRow("utf-8 with a damaged byte")
            << QByteArray("[Порт]\nСкорость=9600\xFF\n") << format(TextEncoding::Utf8, false);
        QTest::newRow("overlong zero is no UTF-8")
            << QByteArray("\xC0\x80") << format(TextEncoding::Windows1251, false);
        // ED A0 80 would unpack to U+D800, which UTF-8 does not allow.
        QTest::newRow("encoded surrogate is no UTF-8")
            << QByteArray("\xED\xA0\x80") << format(TextEncoding::Windows1251, false);
        QTest::newRow("a zero byte in a comment")
            << QByteArray("[Порт]\n; a\0b\nCOM=3\n", 23) << format(TextEncoding::Utf8, false);
        QTest::newRow("utf-16 LE")
            << QByteArray("\xFF\xFE[\0\x1F\x04]\0", 8) << format(TextEncoding::Utf16LE, true);
        QTest::newRow("utf-16 BE")
            << QByteArray("\xFE\xFF\0[\x04\x1F\0]", 8) << format(TextEncoding::Utf16BE, true);
        // Two mark bytes and three more: the last unit has only its low byte.
        QTest::newRow("utf-16 cut in a unit") << QByteArray("\xFF\xFE[\0]", 5) << foreign;
        // Here every second byte is zero, unlike the single zero in the comment row, which is
        // tolerated.
        QTest::newRow("utf-16 without BOM") << QByteArray("[\0x\0]\0\r\0\n\0", 10) << foreign;
        // The first two bytes equal the UTF-16 LE mark; only the two zeros after them tell the
        // formats apart.
        QTest::newRow("utf-32 LE") << QByteArray("\xFF\xFE\0\0[\0\0\0]\0\0\0", 12) << foreign;
        QTest::newRow("utf-32 BE") << QByteArray("\0\0\xFE\xFF\0\0\0[\0\0\0]", 12) << foreign;
        QTest::newRow("binary") << QByteArray("\x01\x02\x03\x04 text", 9) << foreign;
    }
    void formatDetection()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<TextFormat>, format);
        QCOMPARE(detectTextFormat(bytes), format);
    }

    void textRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QString>("text");
        // П is U+041F and о is U+043E, whose low byte 3E is the ">" in the literal. The bytes
        // carry no mark, and encodeText must not add one.
        QTest::newRow("utf-16 LE")
            << QByteArray("\x1F\x04>\x04", 4) << int(TextEncoding::Utf16LE) << "По";
        QTest::newRow("utf-16 BE")
            << QByteArray("\x04\x1F\x04>", 4) << int(TextEncoding::Utf16BE) << "По";
        // An unpaired surrogate is kept as it is, so that the line comes back unchanged.
        QTest::newRow("utf-16 LE lone surrogate")
            << QByteArray("\x00\xD8x\0", 4) << int(TextEncoding::Utf16LE)
            << QString(QChar(0xD800)) + "x";
        QTest::newRow("windows-1251") << QByteArray::fromHex("C0E4F0E5F120C7D2CB")
                                      << int(TextEncoding::Windows1251) << "Адрес ЗТЛ";
        QTest::newRow("utf-8") << QByteArray("Адрес ЗТЛ") << int(TextEncoding::Utf8) << "Адрес ЗТЛ";
    }
    void textRoundTrip()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, encoding);
        QFETCH(QString, text);
        const auto e = static_cast<TextEncoding>(encoding);
        QCOMPARE(decodeText(bytes, e), text);
        QCOMPARE(encodeText(text, e), std::optional(bytes));
    }
};

QTEST_GUILESS_MAIN(TestTextEncoding)
#include "tst_text_encoding.moc"
