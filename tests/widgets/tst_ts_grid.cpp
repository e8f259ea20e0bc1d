// The TS table paints again only the rows of the channels a TS update changed.
#include "widgets/ts_grid.h"

#include <QApplication>
#include <QPaintEvent>
#include <QTest>

using namespace ztl;

namespace {

// The regions the viewport was asked to paint.
class PaintRecorder final : public QObject {
public:
    // Regions add up over paint events, in viewport coordinates, so several partial repaints count
    // as one area.
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent *>(event)->region();
            ++paints;
        }
        // The base class returns false, so the viewport still gets the event and paints as usual.
        return QObject::eventFilter(watched, event);
    }
};

QList<TsChannel> channels(int count)
{
    QList<TsChannel> rows;
    for (int i = 0; i < count; ++i) {
        TsChannel c;
        // The same index gives the same data on each call, so a second channels(8) equals the
        // first, and only edited rows differ.
        c.stateText = QStringLiteral("Отключено");
        c.bufferText = QString::number(i);
        rows << c;
    }
    return rows;
}

} // namespace

class TstTsGrid : public QObject {
    Q_OBJECT
private slots:
    void repaintsTheChangedRows_data();
    void repaintsTheChangedRows();
};

void TstTsGrid::repaintsTheChangedRows_data()
{
    QTest::addColumn<QList<int>>("changed"); // channels whose data changes
    QTest::addColumn<int>("channelCount");   // of the update; 8 before it
    QTest::newRow("nothing changed") << QList<int>{} << 8;
    QTest::newRow("one channel") << QList<int>{3} << 8;
    QTest::newRow("the first and the last") << QList<int>{0, 7} << 8;
    QTest::newRow("other channels: all of it") << QList<int>{} << 6;
}

void TstTsGrid::repaintsTheChangedRows()
{
    QFETCH(QList<int>, changed);
    QFETCH(int, channelCount);
    TsGrid grid(nullptr);
    grid.setGridRowCount(1 + 8);
    grid.resize(600, 400);
    grid.setRows(channels(8));
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // The paints caused by showing the window must be over before the recorder is attached, or
    // they would be counted as part of the update.
    QApplication::processEvents();

    PaintRecorder recorder;
    grid.viewport()->installEventFilter(&recorder);
    QList<TsChannel> next = channels(channelCount);
    QRegion expected;
    for (const int c : changed) {
        next[c].stateText = QStringLiteral("Включено");
        // The header is not counted here: channel 0 is the view's row 0, although the grid was
        // given 1 + 8 rows.
        expected += QRect(0, grid.rowViewportPosition(c), grid.viewport()->width(),
                          grid.rowHeight(c));
    }
    // With 6 channels in place of 8 no row by row comparison is expected, and the whole viewport
    // has to be painted again.
    if (channelCount != 8)
        expected = QRegion(grid.viewport()->rect());
    grid.setRows(next);
    QApplication::processEvents();

    QCOMPARE(grid.rows(), next);
    if (expected.isEmpty()) {
        QCOMPARE(recorder.paints, 0);
        return;
    }
    QVERIFY(recorder.paints > 0);
    // every changed row is painted, and nothing outside them
    QCOMPARE(recorder.painted & expected, expected);
    // The first comparison proves that the expected area is covered, this one that nothing beyond
    // it was painted.
    QCOMPARE(recorder.painted - expected, QRegion());
}

QTEST_MAIN(TstTsGrid)
#include "tst_ts_grid.moc"
