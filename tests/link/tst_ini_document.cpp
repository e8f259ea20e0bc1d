/*
 * Checks how an ini text is parsed, looked up and edited. Qt Test calls each _data slot first,
 * then runs the slot of the same name once per row, and QFETCH finds the columns by name and type.
 * Each test parses its own bytes with fromBytes, so no document is shared between rows. Edits are
 * judged by the exact bytes toBytes gives back, so a stray blank or line end fails a row.
 */
#include "link/ini_document.h"

#include <QtTest>

using namespace ztl;

class TestIniDocument : public QObject {
    Q_OBJECT

private slots:
    void reading_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // "<none>" when there is no such key
        QTest::newRow("blanks around") << QByteArray(" [ S ] \n  k  =  v w  \n") << "S"
                                       << "k"
                                       << "v w";
        // Both names differ in case from the text and are Cyrillic, so folding ASCII letters alone
        // would not find the key.
        QTest::newRow("other case") << QByteArray("[порт]\nКЛЮЧ=1\n") << "Порт"
                                    << "ключ"
                                    << "1";
        QTest::newRow("equals sign in the value") << QByteArray("[S]\nk=a=b\n") << "S"
                                                  << "k"
                                                  << "a=b";
        QTest::newRow("first of two keys") << QByteArray("[S]\nk=1\nk=2\n") << "S"
                                           << "k"
                                           << "1";
        // The first [S] lacks k, so the search has to go on to the second one, passing over the
        // k=0 that belongs to [T].
        QTest::newRow("section twice") << QByteArray("[S]\na=1\n[T]\nk=0\n[S]\nk=2\n") << "S"
                                       << "k"
                                       << "2";
        QTest::newRow("commented out") << QByteArray("[S]\n;k=1\n# k=2\n") << "S"
                                       << "k"
                                       << "<none>";
        QTest::newRow("key before any section") << QByteArray("k=1\n[S]\n") << "S"
                                                << "k"
                                                << "<none>";
        // A lone CR ends a line, and the last line counts although nothing ends it.
        QTest::newRow("CR line ends") << QByteArray("[S]\rk=1\rj=2") << "S"
                                      << "j"
                                      << "2";
        // The length is given because a plain literal would be cut at its first zero byte: 4 bytes
        // of header, 17 of comment and 6 of key line make 27.
        QTest::newRow("zero bytes are blanks")
            << QByteArray("[S]\n; a comment line\n\0k=1\0\n", 27) << "S"
            << "k"
            << "1";
    }
    void reading()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const auto doc = IniDocument::fromBytes(text);
        QVERIFY(doc);
        // A key that is present but empty would give "", so it stays distinct from a missing one.
        QCOMPARE(doc->value(section, key).value_or("<none>"), value);
    }

    void editing_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // empty: remove the key
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("value in place, blanks kept") << QByteArray("[S]\n  k =  1  \n") << "k"
                                                     << "2" << QByteArray("[S]\n  k =  2  \n");
        // As for the Windows profile functions, there are no comments after a value.
        QTest::newRow("whole value replaced") << QByteArray("[S]\nk=1 ; x\n") << "k"
                                              << "2" << QByteArray("[S]\nk=2\n");
        // The new key goes right after a=1, not at the end of the section, so the comment and
        // blank line ahead of [T] stay with [T].
        QTest::newRow("added after the section's last key")
            << QByteArray("[S]\na=1\n; about T\n\n[T]\nb=2\n") << "k"
            << "3" << QByteArray("[S]\na=1\nk=3\n; about T\n\n[T]\nb=2\n");
        QTest::newRow("added to the first of two sections")
            << QByteArray("[S]\na=1\n[S]\nb=2\n") << "k"
            << "3" << QByteArray("[S]\na=1\nk=3\n[S]\nb=2\n");
        QTest::newRow("added under an empty header") << QByteArray("[S]\n[T]\n") << "k"
                                                     << "3" << QByteArray("[S]\nk=3\n[T]\n");
        // With no key to follow, the new line goes after the comment touching the header and
        // before the blank line; "; about T" stays with its own section.
        QTest::newRow("added after the comments that open a section without keys")
            << QByteArray("[S]\n; about S\n\n; about T\n[T]\n") << "k"
            << "3" << QByteArray("[S]\n; about S\nk=3\n\n; about T\n[T]\n");
        QTest::newRow("commented key is not the key") << QByteArray("[S]\n;k=1\n") << "k"
                                                      << "2" << QByteArray("[S]\n;k=1\nk=2\n");
        QTest::newRow("section added after a blank line")
            << QByteArray("[T]\nb=2\n") << "k"
            << "3" << QByteArray("[T]\nb=2\n\n[S]\nk=3\n");
        // b=2 gains the CR LF it lacked, and the new last line again has none.
        QTest::newRow("no line end at the end stays so")
            << QByteArray("[T]\r\nb=2") << "k"
            << "3" << QByteArray("[T]\r\nb=2\r\n\r\n[S]\r\nk=3");
        QTest::newRow("CR line ends") << QByteArray("[S]\ra=1\r") << "k"
                                      << "3" << QByteArray("[S]\ra=1\rk=3\r");
        // The new line takes CR LF as in the header line, while a=1 next to it keeps its bare LF.
        QTest::newRow("line ends of the file, not of the program")
            << QByteArray("[S]\r\na=1\n") << "k"
            << "3" << QByteArray("[S]\r\na=1\nk=3\r\n");
        // Only the first k goes. As a lookup gives the first of equal keys, the value read
        // afterwards would be 2.
        QTest::newRow("removed") << QByteArray("[S]\nk=1\nk=2\n") << "k"
                                 << "" << QByteArray("[S]\nk=2\n");
        // The line end before the removed line goes with it, so the text still ends without one.
        QTest::newRow("removed last line without end") << QByteArray("[S]\na=1\nk=1") << "k"
                                                       << "" << QByteArray("[S]\na=1");
    }
    void editing()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        auto doc = IniDocument::fromBytes(before);
        QVERIFY(doc);
        // Compared before the edit, so that a later difference can only come from the edit itself.
        QCOMPARE(doc->toBytes(), before);
        if (value.isEmpty())
            QVERIFY(doc->removeKey(u"S", key));
        else
            QVERIFY(doc->setValue(u"S", key, value));
        QCOMPARE(doc->toBytes(), after);
    }

    void valueTheEncodingCannotHoldChangesNothing()
    {
        // The four letter bytes are not valid UTF-8, which leaves Windows-1251 as the encoding the
        // document must report.
        const QByteArray before = QByteArray::fromHex("5B535D0D0A6B3DCFEEF0F20D0A"); // [S] k=Порт
        auto doc = IniDocument::fromBytes(before);
        QVERIFY(doc);
        QCOMPARE(doc->format().encoding, TextEncoding::Windows1251);
        // Three ways to fail: replacing a value, adding a key, and adding a section with its key.
        // The last two must not leave a bare key or an empty [T] behind, which the final byte
        // comparison would show.
        QVERIFY(!doc->setValue(u"S", u"k", u"日本"));
        QVERIFY(!doc->setValue(u"S", u"новый", u"日本"));
        QVERIFY(!doc->setValue(u"T", u"k", u"日本"));
        QCOMPARE(doc->toBytes(), before);
    }
};

QTEST_GUILESS_MAIN(TestIniDocument)
#include "tst_ini_document.moc"
