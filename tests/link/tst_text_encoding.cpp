#include "link/text_encoding.h"

#include <QtTest>

using namespace ztl;

class TestTextEncoding : public QObject {
    Q_OBJECT

private slots:
    void windows1251_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("COM=3") << "COM=3";
        QTest::newRow("upper and lower") << QByteArray::fromHex("C0DFE0FF") << "АЯая";
        QTest::newRow("yo") << QByteArray::fromHex("A8B8") << "Ёё";
        QTest::newRow("numero sign") << QByteArray::fromHex("B9") << "№";
        QTest::newRow("quotes and dashes") << QByteArray::fromHex("AB9697BB") << "«–—»";
        QTest::newRow("Ukrainian and Serbian letters")
            << QByteArray::fromHex("AABAAFBFA5B48A9A") << "ЄєЇїҐґЉљ";
        QTest::newRow("euro and trade mark") << QByteArray::fromHex("8899") << "€™";
        QTest::newRow("unassigned byte") << QByteArray::fromHex("98") << QString(QChar(0xFFFD));
        QTest::newRow("zero byte kept") << QByteArray("a\0b", 3) << QString("a") + QChar(0) + "b";
    }
    void windows1251()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(decodeWindows1251(bytes), text);
    }

    void settingsTextDetection_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("utf-8") << QByteArray("[Порт]") << "[Порт]";
        QTest::newRow("utf-8 with BOM") << QByteArray("\xEF\xBB\xBF[Порт]") << "[Порт]";
        QTest::newRow("windows-1251") << QByteArray::fromHex("5BCFEEF0F25D") << "[Порт]";
        QTest::newRow("utf-8 cut in a letter") << QByteArray("Порт").chopped(1) << "РџРѕСЂС";
        QTest::newRow("overlong zero") << QByteArray("\xC0\x80") << "АЂ";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void settingsTextDetection()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(decodeSettingsText(bytes), text);
    }
};

QTEST_GUILESS_MAIN(TestTextEncoding)
#include "tst_text_encoding.moc"
