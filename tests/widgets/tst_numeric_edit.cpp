// The display format ",0;(,0)" of the numeric edits, shown and typed.

#include "widgets/numeric_edit.h"

#include <QLineEdit>
#include <QTest>

using namespace ztl;

namespace {
// The group separator the edit shows is U+00A0, so an ordinary blank in an expected text would not
// compare equal.
const QString nb = QString(QChar(0x00A0));
}

// Qt Test runs each slot that has a matching _data slot once per row of that table, and the two
// slots without one just once. Every run builds its own NumericEdit, so no value, mark or palette
// carries over from row to row.
class TestNumericEdit : public QObject {
    Q_OBJECT

private slots:
    void shown_data();
    void shown();
    void typed_data();
    void typed();
    void outOfRangeIsShownRefused_data();
    void outOfRangeIsShownRefused();
    void stepsStayInTheRange();
    void settingTheHeldNumberAgainShowsIt();
};

void TestNumericEdit::shown_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "0";
    QTest::newRow("999") << 999 << "999";
    // A cell must have exactly the type of its column, so the joined text is wrapped in QString in
    // case + yields a string builder expression.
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
    // Wide enough for the whole table, from -60000 to 1234567, so that only the format is tested
    // here.
    edit.setRange(-10000000, 10000000);
    edit.setValue(value);
    QCOMPARE(edit.text(), text);
    // The edit gets no locale in this test, so its own text has to agree with the Russian format
    // asked for explicitly.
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
    // No row expects 7, so input that is ignored cannot pass by chance. Selecting it lets the
    // first key replace it instead of joining it.
    edit.setValue(7);
    edit.selectAll();
    QTest::keyClicks(&edit, typed);
    // Makes the edit read its text now, without Enter or a loss of focus.
    edit.interpretText();
    QCOMPARE(edit.value(), value);
}

void TestNumericEdit::outOfRangeIsShownRefused_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown"); // after Enter
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("refused");
    // What was typed stays, whole; a number outside the range is marked, never replaced.
    QTest::newRow("150 in 10..100") << 10 << 100 << "150"
                                    << "150" << 150 << true;
    QTest::newRow("500 in 1000..60000") << 1000 << 60000 << "500"
                                        << "500" << 500 << true;
    QTest::newRow("70000 in 1000..60000")
        << 1000 << 60000 << "70000" << QString("70" + nb + "000") << 70000 << true;
    QTest::newRow("-5 in 0..254") << 0 << 254 << "-5"
                                  << "(5)" << -5 << true;
    QTest::newRow("in range") << 1000 << 60000 << "1500" << QString("1" + nb + "500") << 1500
                              << false;
    // The missing parenthesis is supplied on Enter: "(15" is read as -15 and shown as "(15)".
    QTest::newRow("unclosed parenthesis") << -100 << 100 << "(15"
                                          << "(15)" << -15 << false;
    // Nothing typed is no number: the last one comes back.
    QTest::newRow("emptied") << 10 << 100 << ""
                             << "10" << 10 << false;
}

void TestNumericEdit::outOfRangeIsShownRefused()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, value);
    QFETCH(bool, refused);
    NumericEdit edit;
    edit.setRange(minimum, maximum);
    // The minimum is the number the "emptied" row gets back, here 10. It also lies in the range,
    // so the colour read next is the unmarked one.
    edit.setValue(minimum);
    const QColor normal = edit.palette().color(QPalette::Base);
    edit.selectAll();
    // The "emptied" row sends no keys after this, so without Delete the selected minimum would
    // simply stay in the edit.
    QTest::keyClick(&edit, Qt::Key_Delete);
    QTest::keyClicks(&edit, typed);
    QTest::keyClick(&edit, Qt::Key_Return);
    QCOMPARE(edit.text(), shown);
    QCOMPARE(edit.value(), value);
    QCOMPARE(edit.isRefused(), refused);
    // Checks both directions: the base colour differs from the normal one exactly when the row
    // expects a refusal.
    QCOMPARE(edit.palette().color(QPalette::Base) != normal, refused);
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    const QString range =
        QString("от %1 до %2")
            .arg(NumericEdit::formatValue(minimum, ru), NumericEdit::formatValue(maximum, ru));
    QVERIFY2(edit.toolTip().contains(range), qPrintable(edit.toolTip()));

    // A number inside the range takes the mark away again.
    edit.setValue(maximum);
    QVERIFY(!edit.isRefused());
    QCOMPARE(edit.palette().color(QPalette::Base), normal);
}

// A number set from outside (a configuration read) that equals the one the edit holds brings
// its text back after the user emptied the edit, and the mark follows the text.
void TestNumericEdit::settingTheHeldNumberAgainShowsIt()
{
    NumericEdit edit;
    edit.setRange(0, 254);
    edit.setValue(7);
    const QColor normal = edit.palette().color(QPalette::Base);
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Delete);
    // No Enter was sent, so the empty text is still there and is marked at once.
    QVERIFY(edit.isRefused());
    // Returning early because the number is unchanged would leave the edit empty and marked.
    edit.setValue(7);
    QCOMPARE(edit.text(), QString("7"));
    QVERIFY(!edit.isRefused());
    QCOMPARE(edit.palette().color(QPalette::Base), normal);
    QVERIFY(!edit.toolTip().contains("Недопустимое"));
}

// The arrow keys step inside the range, also from a refused number.
void TestNumericEdit::stepsStayInTheRange()
{
    NumericEdit edit;
    edit.setRange(10, 100);
    edit.setValue(100);
    QTest::keyClick(&edit, Qt::Key_Up);
    QCOMPARE(edit.value(), 100);
    // The number must be held as 5. Were it clamped to 10 here, a step of one would then give 11,
    // not 10.
    edit.setValue(5);
    QTest::keyClick(&edit, Qt::Key_Up);
    QCOMPARE(edit.value(), 10);
    QVERIFY(!edit.isRefused());
    // The same from above: Down lands on the maximum, since 149 would still be outside.
    edit.setValue(150);
    QTest::keyClick(&edit, Qt::Key_Down);
    QCOMPARE(edit.value(), 100);
}

// The class is declared in this source file, so the moc output has to be included below it.
QTEST_MAIN(TestNumericEdit)
#include "tst_numeric_edit.moc"
