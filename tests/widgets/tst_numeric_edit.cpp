// The display format ",0;(,0)" of the numeric edits, shown and typed.

#include "widgets/numeric_edit.h"

#include <QLineEdit>
#include <QTest>

using namespace ztl;

namespace {
const QString nb = QString(QChar(0x00A0));
}

class TestNumericEdit : public QObject {
    Q_OBJECT

private slots:
    void shown_data();
    void shown();
    void typed_data();
    void typed();
    void outOfRangeTypingIsRefused();
};

void TestNumericEdit::shown_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "0";
    QTest::newRow("999") << 999 << "999";
    QTest::newRow("1000") << 1000 << QString("1" + nb + "000");
    QTest::newRow("60000") << 60000 << QString("60" + nb + "000");
    QTest::newRow("65280") << 65280 << QString("65" + nb + "280");
    QTest::newRow("1234567") << 1234567 << QString("1" + nb + "234" + nb + "567");
    QTest::newRow("-5") << -5 << "(5)";
    QTest::newRow("-60000") << -60000 << QString("(60" + nb + "000)");
}

void TestNumericEdit::shown()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    NumericEdit edit;
    edit.setRange(-10000000, 10000000);
    edit.setValue(value);
    QCOMPARE(edit.text(), text);
    QCOMPARE(NumericEdit::formatValue(value, QLocale(QLocale::Russian, QLocale::Russia)), text);
}

void TestNumericEdit::typed_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "60000" << 60000;
    QTest::newRow("blank grouped") << "60 000" << 60000;
    QTest::newRow("nbsp grouped") << QString("12" + nb + "345") << 12345;
    QTest::newRow("parentheses") << "(1 500)" << -1500;
    QTest::newRow("minus") << "-42" << -42;
}

void TestNumericEdit::typed()
{
    QFETCH(QString, typed);
    QFETCH(int, value);
    NumericEdit edit;
    edit.setRange(-100000, 100000);
    edit.setValue(7);
    edit.selectAll();
    QTest::keyClicks(&edit, typed);
    edit.interpretText();
    QCOMPARE(edit.value(), value);
}

void TestNumericEdit::outOfRangeTypingIsRefused()
{
    NumericEdit edit;
    edit.setRange(1000, 60000);
    edit.setValue(2000);
    edit.selectAll();
    QTest::keyClicks(&edit, "70000");
    edit.interpretText();
    QCOMPARE(edit.value(), 7000);
    edit.selectAll();
    QTest::keyClicks(&edit, "5");
    QTest::keyClick(&edit, Qt::Key_Return);
    // "5" is below the range: the edit keeps its previous value
    QCOMPARE(edit.value(), 7000);
    QCOMPARE(edit.text(), QString("7" + nb + "000"));
}

QTEST_MAIN(TestNumericEdit)
#include "tst_numeric_edit.moc"
