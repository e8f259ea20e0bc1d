// The TS table and the TU panel of the real main window, fed with replies made here byte by
// byte and passed through the session's dispatch, as the exchange cycle passes them.
#include "views_rig.h"

#include "widgets/design_fonts.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <ctime>

using namespace ztl;
using namespace ztl::test;

namespace {

const QColor navy(0, 0, 128);
// Red text stands for a state that is on and green for one that is off; navy is used for the
// buffer value and for a state not yet known.
const QColor red(255, 0, 0);
const QColor green(0, 128, 0);

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *w) { w->installEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        // Returning false lets the widget handle the event, so counting does not suppress the
        // painting.
        return false;
    }
};

void settle()
{
    // Handling one event can post others, such as a layout that leads to a resize and then a
    // paint, so a single round may not be enough.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Shows the window with the TS tab in front, so that repaints reach the grid.
void showTsTab(CraftedForm &rig)
{
    rig.form().show();
    rig.form().PageStateDataZTL->setCurrentWidget(rig.form().TabDIModul);
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form()));
    settle();
}

bool sameImage(const QImage &a, const QImage &b)
{
    // Images with the same pixels can be stored in different formats and would then compare as
    // unequal, so both are brought to one format first.
    return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

// The picture i of the window's list as the grid would draw it into a cell of this size on
// the button face.
QImage pictureCell(TForm1 &f, int index, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is cleared before anything is painted on it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(image.rect(), f.buttonFaceColour());
    f.ImageListZTL.draw(p, image.rect(), index);
    p.end();
    return image;
}

} // namespace

class TestTsTuViews : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests, which check a font family, a pixel size and whether a text fits
    // its panel.
    void initTestCase() { installDesignFonts(); }

    void tsTableBeforeTheFirstRead();
    void tsGridFitsItsTab_data();
    void tsGridFitsItsTab();
    void flagBitsToPicturesAndTexts_data();
    void flagBitsToPicturesAndTexts();
    void changeAndArrowRules_data();
    void changeAndArrowRules();
    void moduleWithoutTsOrTu();
    void unknownStampShowsAsUnknown();
    void stampInsideADaylightSavingGap();

    void tuRowsAsBuilt_data();
    void tuRowsAsBuilt();
    void tuClick_data();
    void tuClick();
    void tuReplyStampsTheRow();
    void wheelScrollsTheRows();
    void rebuildAndTakeDown();
};

void TestTsTuViews::tsTableBeforeTheFirstRead()
{
    CraftedForm rig;
    // The clock must be set before the module is connected, because the rows take their first time
    // from it when they are built.
    rig.f.clock.setNow(QDateTime(QDate(2025, 3, 5), QTime(7, 8, 9, 123)));
    rig.connectModule(1, 1); // 36 TS
    TForm1 &f = rig.form();
    TsGrid *grid = f.DIStringGrid;
    QVERIFY(f.isTabShown(f.TabDIModul));
    QVERIFY(!f.isTabShown(f.TabDOModul));
    QVERIFY(grid->isVisibleTo(f.TabDIModul));
    // One header row plus 36 channels.
    QCOMPARE(grid->gridRowCount(), 37);
    QCOMPARE(grid->gridColumnCount(), 6);
    // The two outer columns hold pictures only and are square, as wide as a default row is high.
    QCOMPARE(grid->gridColumnWidth(0), grid->defaultRowHeight());
    QCOMPARE(grid->gridColumnWidth(5), grid->defaultRowHeight());
    const int widths[] = {76, 77, 52, 172};
    for (int c = 1; c <= 4; ++c)
        QCOMPARE(grid->gridColumnWidth(c), widths[c - 1]);
    const QStringList header = {"", "Параметр", "Состояние", "Буфер", "Время / Дата", ""};
    for (int c = 0; c < 6; ++c)
        QCOMPARE(grid->cell(c, 0), header[c]);
    QCOMPARE(grid->rows().size(), 36);
    for (int r = 1; r <= 36; ++r) {
        // Grid row r belongs to channel r - 1, and the caption counts from 1: row 36 reads "ТС -
        // 36" and shows rows()[35].
        QCOMPARE(grid->cell(1, r), QString("ТС - %1").arg(r));
        const TsChannel &row = grid->rows()[r - 1];
        // Pictures 6 and 4 are the ones a read channel shows with bits 7 and 1 set, so a row
        // nobody has read yet looks flagged rather than normal.
        QCOMPARE(row.markImage, 6);
        QCOMPARE(row.flagImage, 4);
        QCOMPARE(row.stateText, QString("???"));
        QCOMPARE(row.bufferText, QString("???"));
        QCOMPARE(row.changeTime, rig.f.clock.now());
    }
    // As drawn: red cross, "???" in navy, the build time, question mark.
    const QRect cell0 = grid->cellRect(0, 1);
    QVERIFY(sameImage(drawnCell(*grid, 0, 1), pictureCell(f, 6, cell0.size())));
    QVERIFY(sameImage(drawnCell(*grid, 5, 1), pictureCell(f, 4, grid->cellRect(5, 1).size())));
    const QImage state = drawnCell(*grid, 2, 1);
    QVERIFY(hasPixel(state, navy));
    // Neither of the state colours may appear, or an unread channel could be taken for one that is
    // on or off.
    QVERIFY(!hasPixel(state, red) && !hasPixel(state, green));
    QCOMPARE(grid->displayText(4, 1), QString(" 07:08:09.123 / 05.03.2025"));
    // Two grids of the same data draw the same picture for column 4; a different time does not.
    const QImage time1 = drawnCell(*grid, 4, 1);
    // Rows 1 and 36 were built at the same clock time, so their time cells have to match pixel for
    // pixel.
    QVERIFY(sameImage(time1, drawnCell(*grid, 4, 36)));
    QList<TsChannel> other = grid->rows();
    // Index 35 is grid row 36. Moving its time by one second must alter the picture, which shows
    // that the comparison above can tell two times apart.
    other[35].changeTime = other[35].changeTime.addSecs(1);
    grid->setRows(other);
    QVERIFY(!sameImage(time1, drawnCell(*grid, 4, 36)));
}

void TestTsTuViews::tsGridFitsItsTab_data()
{
    QTest::addColumn<bool>("shownFirst");
    QTest::addColumn<QSize>("windowSize");
    // A default QSize is invalid, which the test reads as "do not resize".
    QTest::newRow("window shown, designed size") << true << QSize();
    QTest::newRow("window shown, then enlarged") << true << QSize(1200, 900);
    QTest::newRow("views built before the window is shown") << false << QSize();
}

// The grid is its tab's size minus 20 both ways, whatever size the tab has when it is seen.
void TestTsTuViews::tsGridFitsItsTab()
{
    QFETCH(bool, shownFirst);
    QFETCH(QSize, windowSize);
    CraftedForm rig;
    TForm1 &f = rig.form();
    if (shownFirst) {
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        settle();
    }
    // Connecting builds the views, so its place before or after show() decides whether the grid is
    // sized in a visible window or in one not laid out yet.
    rig.connectModule(1, 2, 2);
    if (!shownFirst) {
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
    }
    if (windowSize.isValid())
        f.resize(windowSize);
    // The tab is brought to the front only after the resize, so the grid has to follow a size its
    // tab took while another page may have been in front.
    f.PageStateDataZTL->setCurrentWidget(f.TabDIModul);
    settle();
    // Guards the size check below: a tab that was never laid out could meet it with a meaningless
    // size.
    QVERIFY(f.TabDIModul->width() > 200);
    QCOMPARE(f.DIStringGrid->pos(), QPoint(11, 10));
    // With the left edge at 11 and the width reduced by 20, 9 pixels stay free on the right; above
    // and below it is 10 each. A tab of 600 x 400 would give a grid of 580 x 380.
    QCOMPARE(f.DIStringGrid->size(), f.TabDIModul->size() - QSize(20, 20));
}

void TestTsTuViews::flagBitsToPicturesAndTexts_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("buffer");
    QTest::addColumn<int>("markImage");
    QTest::addColumn<int>("flagImage");
    QTest::addColumn<QString>("stateText");
    QTest::addColumn<QColor>("stateColour");
    // Three bits count. Bit 0 selects the state text and its colour, bit 1 picture 4 instead of 5
    // in the last column, bit 7 picture 6 instead of 5 in the first.
    QTest::newRow("none") << 0x00 << 0 << 5 << 5 << "Отключено" << green;
    QTest::newRow("bit 0") << 0x01 << 7 << 5 << 5 << "Включено" << red;
    QTest::newRow("bit 1") << 0x02 << 255 << 5 << 4 << "Отключено" << green;
    QTest::newRow("bit 7") << 0x80 << 12 << 6 << 5 << "Отключено" << green;
    // 0x83 is 0x80 + 0x02 + 0x01, so all three effects appear together and must not disturb each
    // other.
    QTest::newRow("bits 0 1 7") << 0x83 << 100 << 6 << 4 << "Включено" << red;
    // 0x7C sets bits 2 to 6 and leaves the other three clear; the row has to look just like the
    // one for no flags.
    QTest::newRow("bits 2 to 6 only") << 0x7C << 1 << 5 << 5 << "Отключено" << green;
    QTest::newRow("all") << 0xFF << 9 << 6 << 4 << "Включено" << red;
}

// Channel 0 carries the flags; channel 1 the newest stamp, so channel 0 shows its own marker.
void TestTsTuViews::flagBitsToPicturesAndTexts()
{
    QFETCH(int, flags);
    QFETCH(int, buffer);
    QFETCH(int, markImage);
    QFETCH(int, flagImage);
    QFETCH(QString, stateText);
    QFETCH(QColor, stateColour);
    CraftedForm rig;
    rig.connectModule(1, 7); // 18 TS
    QByteArray records;
    // The stamp runs day, month, two-digit year, hour, minute, second, millisecond: this one is
    // shown as 10:00:00.001 / 05.02.2025.
    records += tsRecord(std::uint8_t(flags), std::uint8_t(buffer), {5, 2, 25, 10, 0, 0, 1});
    // One millisecond newer than channel 0, which is enough to draw the arrow, picture 2, to this
    // channel. Without it channel 0 would get the arrow and hide the picture that bit 7 selects.
    records += tsRecord(0, 0, {5, 2, 25, 10, 0, 0, 2});
    // The other channels are a day older, so they cannot compete for the arrow.
    for (int i = 2; i < 18; ++i)
        records += tsRecord(0, 0, {4, 2, 25, 10, 0, 0, 0});
    rig.deliverTs(records);

    TsGrid *grid = rig.form().DIStringGrid;
    const TsChannel &row = grid->rows()[0];
    QCOMPARE(row.markImage, markImage);
    QCOMPARE(row.flagImage, flagImage);
    QCOMPARE(row.stateText, stateText);
    QCOMPARE(row.bufferText, QString::number(buffer));
    QCOMPARE(grid->displayText(4, 1), QString(" 10:00:00.001 / 05.02.2025"));
    QCOMPARE(grid->rows()[1].markImage, 2);

    TForm1 &f = rig.form();
    QVERIFY(
        sameImage(drawnCell(*grid, 0, 1), pictureCell(f, markImage, grid->cellRect(0, 1).size())));
    QVERIFY(
        sameImage(drawnCell(*grid, 5, 1), pictureCell(f, flagImage, grid->cellRect(5, 1).size())));
    QVERIFY(sameImage(drawnCell(*grid, 0, 2), pictureCell(f, 2, grid->cellRect(0, 2).size())));
    const QImage state = drawnCell(*grid, 2, 1);
    QVERIFY(hasPixel(state, stateColour));
    // The opposite colour must be missing as well, otherwise a cell drawn in both would pass.
    QVERIFY(!hasPixel(state, stateColour == red ? green : red));
    const QImage counter = drawnCell(*grid, 3, 1);
    QVERIFY(hasPixel(counter, navy));
    // Value cells on the window colour.
    const QColor window = QGuiApplication::palette().color(QPalette::Active, QPalette::Base);
    // The bottom left corner is used because the text leaves it free, so the pixel there is pure
    // background.
    QCOMPARE(QColor(state.pixel(0, state.height() - 1)), window);
    QCOMPARE(QColor(counter.pixel(0, counter.height() - 1)), window);
    // Unlike the state and buffer cells, the time cell lies on the button face colour.
    QCOMPARE(QColor(drawnCell(*grid, 4, 1).pixel(0, 0)), f.buttonFaceColour());
}

// Three channels (of 18), two reads. Stamps are seconds of 05.02.2025 10:00 (-1: month 0, not
// a date), flags the state bit and bit 7.
void TestTsTuViews::changeAndArrowRules_data()
{
    QTest::addColumn<QList<int>>("firstSeconds");
    QTest::addColumn<QList<int>>("firstFlags");
    QTest::addColumn<QList<int>>("secondSeconds");
    QTest::addColumn<QList<int>>("secondFlags");
    QTest::addColumn<int>("firstArrow"); // -1: nowhere
    QTest::addColumn<bool>("repainted"); // by the second read
    QTest::addColumn<int>("secondArrow");
    QTest::addColumn<QList<int>>("marks"); // after the second read, channels 0..2
    QTest::addColumn<QStringList>("states");

    // A new stamp is what makes a change. Here the flags go from 0 to 0x81 with the stamps kept,
    // so states, marks and arrow all stay and nothing is painted.
    QTest::newRow("nothing changed, flags did")
        << QList<int>{1, 3, 2} << QList<int>{0, 0, 0} << QList<int>{1, 3, 2}
        << QList<int>{0x81, 0x81, 0x81} << 1 << false << 1 << QList<int>{5, 2, 5}
        << QStringList{"Отключено", "Отключено", "Отключено"};
    // Channel 2 moves from second 2 to 4 and takes the arrow. Channels 0 and 1 keep their old
    // state text although bit 0 is now set, but their marks do follow bit 7 and become 6.
    QTest::newRow("one changed, others' marks follow their bit 7")
        << QList<int>{1, 3, 2} << QList<int>{0, 0, 0} << QList<int>{1, 3, 4}
        << QList<int>{0x81, 0x81, 0x01} << 1 << true << 2 << QList<int>{6, 6, 2}
        << QStringList{"Отключено", "Отключено", "Включено"};
    // Seconds 9 and 8 are both new, and 9 wins the arrow for channel 0. Channel 2 is changed too
    // but falls back to its bit 7, hence mark 6.
    QTest::newRow("two changed, the newer one is first")
        << QList<int>{1, 3, 2} << QList<int>{0, 0, 0} << QList<int>{9, 3, 8}
        << QList<int>{0x01, 0, 0x81} << 1 << true << 0 << QList<int>{2, 5, 6}
        << QStringList{"Включено", "Отключено", "Включено"};
    // Only changed channels compete for the arrow. Channel 0 goes back from second 1 to 0 and
    // still takes it from channel 1, whose unchanged stamp at second 5 is newer.
    QTest::newRow("a change older than the last arrow takes it")
        << QList<int>{1, 5, 2} << QList<int>{0, 0, 0} << QList<int>{0, 5, 2}
        << QList<int>{0x01, 0, 0} << 1 << true << 0 << QList<int>{2, 5, 5}
        << QStringList{"Включено", "Отключено", "Отключено"};
    // Channel 0 changes to an invalid stamp, so its state is updated, but channel 2 with a valid
    // time goes first for the arrow.
    QTest::newRow("invalid stamp shows the state, a valid change gets the arrow")
        << QList<int>{1, 3, 2} << QList<int>{0, 0, 0} << QList<int>{-1, 3, 4}
        << QList<int>{0x81, 0, 0x01} << 1 << true << 2 << QList<int>{6, 5, 2}
        << QStringList{"Включено", "Отключено", "Включено"};
    // With no valid stamp among the changed channels, the arrow goes to the one that changed, even
    // though its time is unknown.
    QTest::newRow("the only change has an invalid stamp")
        << QList<int>{1, 3, 2} << QList<int>{0, 0, 0} << QList<int>{-1, 3, 2}
        << QList<int>{0x01, 0, 0} << 1 << true << 0 << QList<int>{2, 5, 5}
        << QStringList{"Включено", "Отключено", "Отключено"};
    // Going from invalid to invalid is no change, so channel 0 keeps what the first read gave it.
    // Channel 2 becomes valid and gets the arrow, which takes precedence over its bit 7: mark 2,
    // not 6.
    QTest::newRow("invalid stamps on the first read are older than any valid one")
        << QList<int>{-1, 3, -1} << QList<int>{0x01, 0, 0x80} << QList<int>{-1, 3, 4}
        << QList<int>{0x01, 0, 0x80} << 1 << true << 2 << QList<int>{5, 5, 2}
        << QStringList{"Включено", "Отключено", "Отключено"};
}

void TestTsTuViews::changeAndArrowRules()
{
    QFETCH(QList<int>, firstSeconds);
    QFETCH(QList<int>, firstFlags);
    QFETCH(QList<int>, secondSeconds);
    QFETCH(QList<int>, secondFlags);
    QFETCH(int, firstArrow);
    QFETCH(bool, repainted);
    QFETCH(int, secondArrow);
    QFETCH(QList<int>, marks);
    QFETCH(QStringList, states);

    CraftedForm rig;
    rig.connectModule(1, 7);
    showTsTab(rig);
    // Attached only after the tab has been shown and has settled, so that the first count comes
    // from the read and not from the window appearing.
    PaintCounter paints(rig.form().DIStringGrid->viewport());
    // Channels 3..17 keep one old stamp throughout.
    const auto read = [&](const QList<int> &seconds, const QList<int> &flags, int buffer) {
        QByteArray records;
        for (int i = 0; i < 18; ++i) {
            TsStamp t{5, 2, 25, 10, 0, 0, 0};
            if (i < 3 && seconds[i] < 0)
                t.month = 0;
            else if (i < 3)
                t.second = seconds[i];
            else
                t.day = 1;
            records += tsRecord(i < 3 ? std::uint8_t(flags[i]) : 0, std::uint8_t(buffer), t);
        }
        rig.deliverTs(records);
    };
    read(firstSeconds, firstFlags, 1);
    settle();
    QVERIFY(paints.count > 0);
    QCOMPARE(rig.form().DIStringGrid->rows()[firstArrow].markImage, 2);
    const QList<TsChannel> afterFirst = rig.form().DIStringGrid->rows();

    // The paints of the first read are dropped, so the count below belongs to the second read
    // alone.
    paints.count = 0;
    read(secondSeconds, secondFlags, 2);
    settle();
    QCOMPARE(paints.count > 0, repainted);
    const QList<TsChannel> rows = rig.form().DIStringGrid->rows();
    if (!repainted) {
        // The second reply did carry other flags and another buffer byte, yet the rows must be
        // identical. The marks and states columns are not looked at in this case.
        QCOMPARE(rows, afterFirst);
        return;
    }
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rows[i].markImage, marks[i]);
        QCOMPARE(rows[i].stateText, states[i]);
        // Two invalid stamps, -1 and -1, count as equal. A changed channel must show buffer 2 from
        // the second read, an unchanged one still 1.
        const bool changed =
            secondSeconds[i] != firstSeconds[i] || (secondSeconds[i] < 0) != (firstSeconds[i] < 0);
        QCOMPARE(rows[i].bufferText, QString::number(changed ? 2 : 1));
        if (secondSeconds[i] < 0)
            QVERIFY(!rows[i].changeTime.isValid());
    }
    QCOMPARE(rows[secondArrow].markImage, 2);
    // The 15 channels that never changed after the first read keep everything.
    for (int i = 3; i < 18; ++i) {
        // Their flags are 0 and they never hold the newest stamp, so the plain picture 5 stays.
        QCOMPARE(rows[i].markImage, 5);
        QCOMPARE(rows[i].bufferText, QString("1"));
    }
}

void TestTsTuViews::moduleWithoutTsOrTu()
{
    CraftedForm rig;
    rig.connectModule(0, 7); // 32 TU, no TS
    QVERIFY(!rig.form().isTabShown(rig.form().TabDIModul));
    QVERIFY(rig.form().isTabShown(rig.form().TabDOModul));
    QCOMPARE(rig.f.controller->tuChannels().size(), 32);
    // TS replies without TS channels change nothing.
    rig.deliverTs(tsRecord(1, 1, {}));
    // The reply held one record with its state bit set; it must not create a row where the module
    // has no channels.
    QVERIFY(rig.form().DIStringGrid->rows().isEmpty());
}

// A stamp that is no valid date and time (day and month 0, a 13th month) still shows the
// channel's state; its time reads as unknown, in the width of a time, not as an empty cell.
void TestTsTuViews::unknownStampShowsAsUnknown()
{
    CraftedForm rig;
    rig.connectModule(1, 7); // 18 TS
    QByteArray records;
    // Day and month are 0 here, and the next record has month 13. Both have flags and a buffer
    // value of their own, so what is shown besides the time can be checked.
    records += tsRecord(0x01, 4, {0, 0, 0, 0, 0, 0, 0});
    records += tsRecord(0x00, 5, {1, 13, 25, 10, 0, 0, 0});
    records += tsRecord(0x00, 6, {5, 2, 25, 10, 0, 0, 7});
    for (int i = 3; i < 18; ++i)
        records += tsRecord(0, 0, {4, 2, 25, 10, 0, 0, 0});
    rig.deliverTs(records);

    TsGrid *grid = rig.form().DIStringGrid;
    const QString unknown(" --:--:--.--- / --.--.----");
    QCOMPARE(grid->displayText(2, 1), QString("Включено"));
    QCOMPARE(grid->displayText(3, 1), QString("4"));
    QCOMPARE(grid->displayText(4, 1), unknown);
    QCOMPARE(grid->displayText(4, 2), unknown);
    QCOMPARE(grid->displayText(4, 3), QString(" 10:00:00.007 / 05.02.2025"));
    // Both texts are 26 characters long, so a known time and an unknown one take the same room in
    // a fixed-width font.
    QCOMPARE(unknown.size(), grid->displayText(4, 3).size());
    // The newest known time gets the arrow.
    QCOMPARE(grid->rows()[2].markImage, 2);
}

// The module's clock knows no daylight-saving time: 02:30 on the day the PC's clock skips from
// 02:00 to 03:00 is a time like any other, shown as it is and newer than 01:59.
void TestTsTuViews::stampInsideADaylightSavingGap()
{
    if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Berlin")))
        QSKIP("no time zone with daylight-saving time installed");
    // TZ belongs to the whole process, so its old value, or the fact that it was not set, is kept
    // for putting it back.
    const QByteArray oldTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Europe/Berlin");
    // The C library has to be told to read TZ again after it was changed.
    tzset();
    // Runs on every way out of the function, including the return inside a failed QVERIFY, so the
    // tests after this one get their own zone back.
    const auto restore = qScopeGuard([&] {
        if (hadTz)
            qputenv("TZ", oldTz);
        else
            qunsetenv("TZ");
        tzset();
    });
    // The premise of the test: if this local time were valid here, the checks below would prove
    // nothing about the gap.
    QVERIFY(!QDateTime(QDate(2025, 3, 30), QTime(2, 30)).isValid()); // the PC's gap

    CraftedForm rig;
    rig.connectModule(1, 7); // 18 TS
    QByteArray records;
    // 02:30 does not exist on the local clock that day. Read as local time it would come out
    // invalid or shifted, and the text or the arrow would be wrong.
    records += tsRecord(0x01, 4, {30, 3, 25, 2, 30, 0, 0});
    records += tsRecord(0x00, 5, {30, 3, 25, 1, 59, 59, 999});
    for (int i = 2; i < 18; ++i)
        records += tsRecord(0, 0, {1, 1, 25, 10, 0, 0, 0});
    rig.deliverTs(records);

    TsGrid *grid = rig.form().DIStringGrid;
    QCOMPARE(grid->displayText(4, 1), QString(" 02:30:00.000 / 30.03.2025"));
    QCOMPARE(grid->displayText(4, 2), QString(" 01:59:59.999 / 30.03.2025"));
    // 02:30:00.000 is newer than 01:59:59.999, so channel 0 has the arrow and channel 1 the plain
    // mark.
    QCOMPARE(grid->rows()[0].markImage, 2);
    QCOMPARE(grid->rows()[1].markImage, 5);
}

void TestTsTuViews::tuRowsAsBuilt_data()
{
    QTest::addColumn<int>("index");
    // The first and last rows and some between them, with 63 as the highest index of a module with
    // 64 TU.
    for (int i : {0, 1, 3, 31, 32, 63})
        QTest::newRow(qPrintable(QString("row %1").arg(i))) << i;
}

void TestTsTuViews::tuRowsAsBuilt()
{
    QFETCH(int, index);
    CraftedForm rig;
    rig.connectModule(0, 0); // 64 TU
    const auto &rows = rig.f.controller->tuChannels();
    QCOMPARE(rows.size(), 64);
    const auto &row = rows[index];
    // Rows are 25 pixels high and follow each other without a gap: index 3 starts at 75, and index
    // 63 at 1575, ending at 1600.
    const int top = 25 * index;
    QWidget *content = rig.form().DOScrollBox->content();
    // All four widgets must be direct children of the scrolled content; the geometry below is
    // relative to it, and they move with it.
    for (QWidget *w :
         {static_cast<QWidget *>(row.labelPanel), static_cast<QWidget *>(row.onButton),
          static_cast<QWidget *>(row.offButton), static_cast<QWidget *>(row.timePanel)})
        QCOMPARE(w->parentWidget(), content);
    QCOMPARE(row.labelPanel->geometry(), QRect(35, top, 60, 25));
    // Each column starts 20 pixels after the one before ends: 35 + 60 + 20 = 115, then 195, then
    // 275.
    QCOMPARE(row.onButton->geometry(), QRect(115, top, 60, 25));
    QCOMPARE(row.offButton->geometry(), QRect(195, top, 60, 25));
    QCOMPARE(row.timePanel->geometry(), QRect(275, top, 220, 25));
    QCOMPARE(row.labelPanel->text(), QString("ТУ - %1").arg(index + 1));
    QVERIFY(row.labelPanel->alignment() & Qt::AlignLeft);
    QCOMPARE(row.onButton->text(), QString("Вкл."));
    QCOMPARE(row.offButton->text(), QString("Откл."));
    QCOMPARE(row.timePanel->text(), QString("???"));
    QVERIFY(row.timePanel->alignment() & Qt::AlignLeft);
    // The tag holds the index counted from 0, one less than the number in the caption.
    QCOMPARE(row.onButton->property("tag").toInt(), index);
    QCOMPARE(row.offButton->property("tag").toInt(), index);
    QCOMPARE(row.onButton->palette().color(QPalette::ButtonText), red);
    QCOMPARE(row.offButton->palette().color(QPalette::ButtonText), green);
    QCOMPARE(row.timePanel->font().family(), QString("Courier New"));
    QCOMPARE(row.labelPanel->font().pixelSize(), 13);
    QVERIFY(!row.onButton->font().bold() && !row.offButton->font().bold());
    QVERIFY(rig.form().ImgLastDO->isHidden());
    // Still hidden, the arrow waits at the place for row 0: 25 * 0 + 7.
    QCOMPARE(rig.form().ImgLastDO->pos(), QPoint(5, 7));
}

void TestTsTuViews::tuClick_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("answer"); // DialogAnswer, when asked
    QTest::addColumn<bool>("queueBusy");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("queued");
    const int yes = int(DialogAnswer::Yes), no = int(DialogAnswer::No);
    QTest::newRow("confirmed on, queue empty") << true << yes << false << 3 << true << true;
    QTest::newRow("confirmed off, queue busy") << true << yes << true << 0 << false << true;
    QTest::newRow("refused on") << true << no << false << 5 << true << false;
    QTest::newRow("refused off, queue busy") << true << no << true << 5 << false << false;
    // The answer No is listed but never handed to the dialogs, since nothing is asked; the command
    // is queued all the same.
    QTest::newRow("no confirmation, queue empty") << false << no << false << 17 << false << true;
    QTest::newRow("no confirmation, queue busy") << false << no << true << 17 << true << true;
}

void TestTsTuViews::tuClick()
{
    QFETCH(bool, confirm);
    QFETCH(int, answer);
    QFETCH(bool, queueBusy);
    QFETCH(int, index);
    QFETCH(bool, on);
    QFETCH(bool, queued);
    CraftedForm rig;
    rig.connectModule(1, 2, 0); // 18 TS, 18 TU
    TForm1 &f = rig.form();
    ModuleSession &s = rig.session();
    QCOMPARE(rig.f.controller->tuChannels().size(), 18);
    QVERIFY(f.ConfirmTUBox->isChecked()); // ticked at start
    f.ConfirmTUBox->setChecked(confirm);
    // An earlier switching of another row is marked.
    rig.f.controller->tuChannels()[9].onButton->setFont([&] {
        QFont b = f.font();
        b.setBold(true);
        return b;
    }());
    if (queueBusy)
        f.ReadConfigBtn->click();
    const auto before = queuedKinds(s);
    // The answer has to be ready before the click, because the question is asked and answered
    // while mouseClick runs.
    if (confirm)
        rig.f.dialogs.queueAnswer(DialogAnswer(answer));

    const auto &row = rig.f.controller->tuChannels()[index];
    QTest::mouseClick(on ? row.onButton : row.offButton, Qt::LeftButton);

    QCOMPARE(rig.f.dialogs.messages.size(), std::size_t(confirm ? 1 : 0));
    if (confirm) {
        const MessageBoxRequest &box = rig.f.dialogs.messages.front();
        QCOMPARE(box.text, on ? QString("Включить ТУ ?") : QString("Отключить ТУ ?"));
        QCOMPARE(box.title, QString("Включить/Отключить ТУ"));
        QCOMPARE(box.icon, DialogIcon::Warning);
        QCOMPARE(box.buttons, DialogButtons::YesNo);
        // No is the default, so confirming the box without choosing does not switch anything.
        QCOMPARE(box.defaultButton, DialogAnswer::No);
        QVERIFY(box.onTop);
    }
    auto expected = before;
    if (queued) {
        // Into an empty queue goes an Idle request first, then SetTu; a busy queue gets only SetTu
        // at its end. The command is therefore the last entry in both cases.
        if (expected.empty())
            expected.push_back(RequestKind::Idle);
        expected.push_back(RequestKind::SetTu);
    }
    QCOMPARE(queuedKinds(s), expected);
    if (!queued) {
        QVERIFY(f.ImgLastDO->isHidden());
        QVERIFY(rig.f.controller->tuChannels()[9].onButton->font().bold());
        return;
    }
    // Queuing the command must also leave the cycle's timer armed.
    QVERIFY(rig.f.port->timerDeadline(s.cycle().timerTrigger()).has_value());
    const DeviceRequest &setTu = s.cycle().requestQueue().at(expected.size() - 1);
    QCOMPARE(setTu.tuIndex, std::uint16_t(index));
    // Switching index 17 off gives command 0 and payload 0, 17, 0; switching index 3 on gives
    // 0xFF00 and 0, 3, 1.
    QCOMPARE(setTu.tuCommand, std::uint16_t(on ? 0xFF00 : 0));
    QCOMPARE(setTu.payload[0], std::uint8_t(0));
    QCOMPARE(setTu.payload[1], std::uint8_t(index));
    QCOMPARE(setTu.payload[2], std::uint8_t(on ? 1 : 0));
    // Only the clicked button is bold; the arrow sits at its row.
    const auto &rows = rig.f.controller->tuChannels();
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].onButton->font().bold(), i == index && on);
        QCOMPARE(rows[i].offButton->font().bold(), i == index && !on);
    }
    QVERIFY(!f.ImgLastDO->isHidden());
    // Index 3 puts the arrow at 25 * 3 + 7 = 82; 13 pixels high, it ends at 95, within the row
    // from 75 to 100.
    QCOMPARE(f.ImgLastDO->pos(), QPoint(5, 25 * index + 7));
    QCOMPARE(f.ImgLastDO->size(), QSize(13, 13));
    // The same picture 2 that marks the newest channel in the TS table, scaled down to the arrow's
    // size.
    QVERIFY(f.ImgLastDO->pixmap().toImage() ==
            f.ImageListZTL.pixmap(2)
                .scaled(13, 13, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .toImage());
}

void TestTsTuViews::tuReplyStampsTheRow()
{
    CraftedForm rig;
    rig.connectModule(0, 7); // 32 TU
    rig.form().ConfirmTUBox->setChecked(false);
    QTest::mouseClick(rig.f.controller->tuChannels()[3].offButton, Qt::LeftButton);
    // Set after the click, so the time expected below can only be the one when the reply is
    // handled.
    rig.f.clock.setNow(QDateTime(QDate(2025, 2, 3), QTime(9, 5, 7)));
    // A failed reply leaves the time as it was; the marking stays.
    QCOMPARE(rig.dispatch("X\r\n", RequestKind::SetTu), QString("Ошибка контрольной суммы."));
    QCOMPARE(rig.f.controller->tuChannels()[3].timePanel->text(), QString("???"));
    QVERIFY(rig.f.controller->tuChannels()[3].offButton->font().bold());
    QCOMPARE(rig.dispatch(ztlReply(2, 0, QByteArray()), RequestKind::SetTu),
             QString("Данные приняты."));
    const QLabel *panel = rig.f.controller->tuChannels()[3].timePanel;
    // The reply is made with the same arguments for off and on, so the row and the word in front
    // of the time must come from the click that preceded it.
    QCOMPARE(panel->text(), QString(" Откл. 09:05:07 / 03.02.2025"));
    QVERIFY(QFontMetrics(panel->font()).horizontalAdvance(panel->text()) <= panel->width());
    // and switched on again
    QTest::mouseClick(rig.f.controller->tuChannels()[3].onButton, Qt::LeftButton);
    QCOMPARE(rig.dispatch(ztlReply(2, 0, QByteArray()), RequestKind::SetTu),
             QString("Данные приняты."));
    // Two spaces follow the shorter word, so that the time starts at the same character as after
    // "Откл.".
    QCOMPARE(panel->text(), QString(" Вкл.  09:05:07 / 03.02.2025"));
    for (int i = 0; i < 32; ++i)
        if (i != 3)
            QCOMPARE(rig.f.controller->tuChannels()[i].timePanel->text(), QString("???"));
}

void TestTsTuViews::wheelScrollsTheRows()
{
    CraftedForm rig;
    rig.connectModule(0, 0); // 64 rows, 1600 pixels
    TForm1 &f = rig.form();
    f.show();
    f.PageStateDataZTL->setCurrentWidget(f.TabDOModul);
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    settle();
    ScrollBox *box = f.DOScrollBox;
    // 64 rows of 25 pixels make 1600, and the content must be at least that high for the last row
    // to be reachable.
    QVERIFY(box->content()->height() >= 64 * 25);
    QScrollBar *bar = box->verticalScrollBar();
    // The steps below go as far as 60, so a larger range makes sure that the end of the bar does
    // not cut them short.
    QVERIFY(bar->maximum() > 100);
    QCOMPARE(bar->value(), 0);
    QPushButton *button = rig.f.controller->tuChannels()[2].onButton;
    const int y0 = button->mapTo(box->viewport(), QPoint(0, 0)).y();

    // Sends the event straight to the widget, at its centre, without a real mouse. The pixel delta
    // is left empty, so only the angle counts, where 120 is one notch and a negative angle scrolls
    // down.
    const auto wheel = [&](QWidget *target, int angle) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
        return e.isAccepted();
    };
    QVERIFY(wheel(box->viewport(), -120)); // one notch down
    QCOMPARE(bar->value(), 20);
    // The button has to move up by the same 20 pixels, which shows that the content follows the
    // bar.
    QCOMPARE(button->mapTo(box->viewport(), QPoint(0, 0)).y(), y0 - 20);
    QVERIFY(wheel(box->viewport(), -240)); // two notches
    QCOMPARE(bar->value(), 60);
    QVERIFY(wheel(box->viewport(), 120));
    QCOMPARE(bar->value(), 40);
    // Three notches up from 40 would lead to -20, so the bar must stop at 0.
    QVERIFY(wheel(box->viewport(), 360));
    QCOMPARE(bar->value(), 0);
    QCOMPARE(box->horizontalScrollBar()->value(), 0);

    // Entering the box gives it the keyboard focus.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), box->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(box, &enter);
    QCOMPARE(f.focusWidget(), box);
}

void TestTsTuViews::rebuildAndTakeDown()
{
    CraftedForm rig;
    rig.connectModule(1, 0); // 18 TS, 32 TU
    TForm1 &f = rig.form();
    f.ConfirmTUBox->setChecked(false);
    QTest::mouseClick(rig.f.controller->tuChannels()[31].onButton, Qt::LeftButton);
    QVERIFY(!f.ImgLastDO->isHidden());
    QCOMPARE(f.ImgLastDO->pos(), QPoint(5, 25 * 31 + 7));
    // A QPointer turns null when its object is destroyed, which makes the deletion of the button
    // visible below.
    QPointer<QPushButton> old = rig.f.controller->tuChannels()[31].onButton;

    rig.session().releaseModule();
    // Widgets given to deleteLater live on until their DeferredDelete event is delivered.
    // Delivering those events here lets the checks see the final state.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(old.isNull());
    QVERIFY(rig.f.controller->tuChannels().isEmpty());
    // Only the arrow picture stays in the scroll box.
    QCOMPARE(f.DOScrollBox->content()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly),
             QList<QWidget *>{f.ImgLastDO});
    QVERIFY(!f.isTabShown(f.TabDOModul));
    QVERIFY(!f.isTabShown(f.TabDIModul));
    QVERIFY(f.DIStringGrid->isHidden());
    QVERIFY(f.ConfirmTUBox->isHidden());
    QVERIFY(f.DIStringGrid->rows().isEmpty());
    // The device's own TS table has to be emptied along with the view, or old channels could show
    // up after the next connection.
    QVERIFY(rig.session().device().tsTable().channels().empty());

    // The next connection: 4 rows (board ТУ-4, discrete outputs), nothing marked.
    rig.connectModule(3, 7, 0);
    QCOMPARE(rig.f.controller->tuChannels().size(), 4);
    // The arrow stood at row 31 before, a row that a module with 4 TU does not have, so it must be
    // hidden again after the rebuild.
    QVERIFY(f.ImgLastDO->isHidden());
    for (const auto &row : rig.f.controller->tuChannels()) {
        QVERIFY(!row.onButton->font().bold());
        QVERIFY(!row.offButton->font().bold());
    }
    // The last of the 4 rows starts at 25 * 3 = 75: the rows are counted from the top again and
    // not placed after the removed ones.
    QCOMPARE(rig.f.controller->tuChannels()[3].labelPanel->geometry(), QRect(35, 75, 60, 25));
    QVERIFY(!f.ConfirmTUBox->isHidden());
    QVERIFY(f.isTabShown(f.TabDOModul));
    QVERIFY(!f.isTabShown(f.TabDIModul));
}

QTEST_MAIN(TestTsTuViews)
#include "tst_ts_tu_views.moc"
