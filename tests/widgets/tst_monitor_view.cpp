// The monitor control mirrors the message monitor line by line.

#include "seams/clock.h"
#include "widgets/frame_decoder.h"
#include "exchange/message_monitor.h"
#include "widgets/monitor_view.h"

#include <QClipboard>
#include <QDir>
#include <QHelpEvent>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <QToolTip>

#include <array>
#include <memory>
#include <vector>

using namespace ztl;

namespace {

class FixedClock : public Clock {
public:
    QDateTime now() const override { return {QDate(2025, 2, 3), QTime(14, 3, 27, 512)}; }
};

const QColor navy(0, 0, 128);
const QColor yellow(255, 255, 0);
const QColor green(0, 128, 0);
const QColor white(255, 255, 255);

} // namespace

class TestMonitorView : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void linesCarryTextAndColours();
    void holdsAtMost500Lines();
    void attachingShowsWhatTheModelHolds();
    void clearingEmptiesTheView();
    void backgroundFollowsTheExchangeLines();
    void fullMonitorShowsItsBackgroundBelowTheLastLine();
    void screenMatchesAFreshDrawingWhileLinesStream_data();
    void screenMatchesAFreshDrawingWhileLinesStream();
    void keepsTheLastLineInView();
    void aLineNeverBreaks();
    void longLinesStayWhole();
    void aDestroyedModelDetaches();
    void detachedViewIsDrivenDirectly();
    void followsOnlyAtTheEnd_data();
    void followsOnlyAtTheEnd();
    void pausedViewNeverMovesByItself();
    void explainsTheLineUnderTheMouse();
    void contextMenu();
    void framedViewShowsWhatALineByLineViewShows_data();
    void framedViewShowsWhatALineByLineViewShows();
    void linesOfOneFrameArePaintedOnce();
    void readersTakeInWaitingLines();

private:
    // One line as the exchange and the archive view write them: a sent frame, its reply, and
    // now and then an archive line (which leaves the monitor's own colour alone).
    void writeLine(int i);
    // The viewport as it is on screen (the window's backing store) and as drawn afresh.
    QImage viewportOnScreen() const;
    QImage viewportDrawn() const;

    FixedClock clock;
    MessageMonitor *model = nullptr;
    MonitorView *view = nullptr;
};

void TestMonitorView::init()
{
    model = new MessageMonitor(clock);
    view = new MonitorView;
    view->resize(800, 150);
    view->setMonitor(model);
}

void TestMonitorView::cleanup()
{
    delete view;
    delete model;
}

void TestMonitorView::linesCarryTextAndColours()
{
    const std::array<std::uint8_t, 8> frame = {0x3A, 0x02, 0x00, 0x00, 0x00, 0x00, 0x20, 0xDE};
    model->writeSentLine(frame);
    model->writeReceivedLine(model->startReceivedLine({}), QStringLiteral("Нет ответа."));
    QCOMPARE(view->lineCount(), 2);
    QCOMPARE(view->document()->blockCount(), 2);
    QCOMPARE(view->lineText(0), model->line(0).text);
    QCOMPARE(view->lineText(1), model->line(1).text);
    QCOMPARE(view->lineText(0).size(), 256);
    QVERIFY(view->lineText(0).startsWith(
        QStringLiteral("< 14:03:27.512   8 Байт 3A 02 00 00 00 00 20 DE ")));
    QVERIFY(view->lineText(1).startsWith(QStringLiteral("> 14:03:27.512   0 Байт Нет ответа.")));
    QCOMPARE(view->lineFormat(0).foreground().color(), yellow);
    QCOMPARE(view->lineFormat(0).background().color(), navy);
    QCOMPARE(view->lineFormat(1).foreground().color(), white);
    QCOMPARE(view->lineFormat(1).background().color(), green);
    // the padding blanks carry the band's colour too
    QTextCursor end(view->document()->findBlockByNumber(0));
    end.movePosition(QTextCursor::EndOfBlock);
    QCOMPARE(end.charFormat().background().color(), navy);
    QCOMPARE(view->toPlainText(), model->lines().join(QLatin1Char('\n')));
}

void TestMonitorView::holdsAtMost500Lines()
{
    for (int i = 0; i < 501; ++i)
        model->appendMonitorLine(QStringLiteral("line %1").arg(i),
                                 i % 2 ? monitor_colors::white : monitor_colors::yellow,
                                 i % 2 ? monitor_colors::green : monitor_colors::navy);
    QCOMPARE(model->lineCount(), 500);
    QCOMPARE(view->lineCount(), 500);
    QCOMPARE(view->document()->blockCount(), 500);
    QVERIFY(view->lineText(0).startsWith(QStringLiteral("line 1 ")));
    QVERIFY(view->lineText(499).startsWith(QStringLiteral("line 500 ")));
    // colours stay with their lines after the shift
    QCOMPARE(view->lineFormat(0).background().color(), green);
    QCOMPARE(view->lineFormat(499).background().color(), navy);
    for (int i = 0; i < 600; ++i)
        model->appendMonitorLine(QStringLiteral("more %1").arg(i), monitor_colors::yellow,
                                 monitor_colors::navy);
    QCOMPARE(view->lineCount(), 500);
    QCOMPARE(view->toPlainText(), model->lines().join(QLatin1Char('\n')));
    // nothing keeps the lines that went: no undo history
    QCOMPARE(view->document()->availableUndoSteps(), 0);
    QVERIFY(!view->document()->isUndoRedoEnabled());
}

void TestMonitorView::attachingShowsWhatTheModelHolds()
{
    view->setMonitor(nullptr);
    model->appendMonitorLine(QStringLiteral("a"), monitor_colors::yellow, monitor_colors::navy);
    model->writeReceivedLine(QStringLiteral("> b "), QStringLiteral("Данные приняты."));
    QCOMPARE(view->lineCount(), 0);
    MonitorView other;
    other.appendLine(QStringLiteral("stale"), Qt::black, Qt::white);
    other.setMonitor(model);
    QCOMPARE(other.lineCount(), 2);
    QCOMPARE(other.lineText(0), model->line(0).text);
    QCOMPARE(other.lineFormat(1).background().color(), green);
    QCOMPARE(other.backgroundColour(), green);
}

void TestMonitorView::clearingEmptiesTheView()
{
    model->appendMonitorLine(QStringLiteral("a"), monitor_colors::yellow, monitor_colors::navy);
    model->appendMonitorLine(QStringLiteral("b"), monitor_colors::yellow, monitor_colors::navy);
    model->clear();
    QCOMPARE(view->lineCount(), 0);
    QVERIFY(view->toPlainText().isEmpty());
    model->appendMonitorLine(QStringLiteral("c"), monitor_colors::white, monitor_colors::green);
    QCOMPARE(view->lineCount(), 1);
    QCOMPARE(view->document()->blockCount(), 1);
    QVERIFY(view->lineText(0).startsWith(QLatin1Char('c')));
    QCOMPARE(view->lineFormat(0).background().color(), green);
}

void TestMonitorView::backgroundFollowsTheExchangeLines()
{
    QCOMPARE(view->backgroundColour(), white);
    const std::array<std::uint8_t, 1> byte = {0x0A};
    model->writeSentLine(byte);
    QCOMPARE(view->backgroundColour(), navy);
    model->writeReceivedLine(model->startReceivedLine(byte), QStringLiteral("Данные приняты."));
    QCOMPARE(view->backgroundColour(), green);
    // lines written by others leave it alone
    model->appendMonitorLine(QStringLiteral("retro"), monitor_colors::yellow, monitor_colors::navy);
    QCOMPARE(view->backgroundColour(), green);
    // the empty area below the lines shows it
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    const QImage shot = view->viewport()->grab().toImage();
    QCOMPARE(shot.pixelColor(shot.width() / 2, shot.height() - 3), green);
}

void TestMonitorView::writeLine(int i)
{
    std::vector<std::uint8_t> frame(i % 29 == 4 ? 245 : 6 + i % 9);
    for (std::size_t k = 0; k < frame.size(); ++k)
        frame[k] = static_cast<std::uint8_t>(k * 7 + static_cast<std::size_t>(i));
    if (i % 7 == 6)
        model->appendMonitorLine(QStringLiteral("retro ") + MessageMonitor::hexBytes(frame),
                                 monitor_colors::yellow, monitor_colors::navy);
    else if (i % 2 == 0)
        model->writeSentLine(frame);
    else
        model->writeReceivedLine(model->startReceivedLine(frame),
                                 QStringLiteral("Данные приняты."));
}

QImage TestMonitorView::viewportOnScreen() const
{
    const QRect area(view->viewport()->mapTo(view, QPoint(0, 0)), view->viewport()->size());
    return view->screen()
        ->grabWindow(view->winId())
        .toImage()
        .copy(area)
        .convertToFormat(QImage::Format_RGB32);
}

QImage TestMonitorView::viewportDrawn() const
{
    return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void TestMonitorView::fullMonitorShowsItsBackgroundBelowTheLastLine()
{
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    for (int i = 0; i < 510; ++i) {
        model->appendMonitorLine(QStringLiteral("line %1").arg(i), monitor_colors::white,
                                 monitor_colors::green);
        QCoreApplication::processEvents();
    }
    const std::array<std::uint8_t, 3> frame = {0x3A, 0x01, 0x02};
    const QPoint below(view->viewport()->width() / 2, view->viewport()->height() - 1);
    const QPoint margin(0, view->viewport()->height() / 2);
    model->writeSentLine(frame);
    QCoreApplication::processEvents();
    QImage shot = viewportOnScreen();
    QCOMPARE(shot.pixelColor(below), navy);
    QCOMPARE(shot.pixelColor(margin), navy);
    model->writeReceivedLine(model->startReceivedLine(frame), QStringLiteral("Данные приняты."));
    QCoreApplication::processEvents();
    shot = viewportOnScreen();
    QCOMPARE(shot.pixelColor(below), green);
    QCOMPARE(shot.pixelColor(margin), green);
    model->appendMonitorLine(QStringLiteral("retro"), monitor_colors::yellow, monitor_colors::navy);
    QCoreApplication::processEvents();
    shot = viewportOnScreen();
    QCOMPARE(shot.pixelColor(below), green);
    QCOMPARE(shot.pixelColor(margin), green);
    // the retro line itself is a navy band in the last row
    QCOMPARE(view->lineFormat(499).background().color(), navy);
}

void TestMonitorView::screenMatchesAFreshDrawingWhileLinesStream_data()
{
    QTest::addColumn<double>("horizontal"); // where the horizontal scroll bar is put, 0 to 1
    QTest::addColumn<bool>("scrollUp");     // the user scrolls to the first line meanwhile
    QTest::addColumn<int>("linesPerPaint"); // lines written before the window is painted

    QTest::newRow("at the left, one line a paint") << 0.0 << false << 1;
    QTest::newRow("at the left, three lines a paint") << 0.0 << false << 3;
    QTest::newRow("scrolled to the right end") << 1.0 << false << 1;
    QTest::newRow("scrolled a third to the right") << 0.33 << false << 1;
    QTest::newRow("scrolled up to the first line") << 0.0 << true << 1;
}

void TestMonitorView::screenMatchesAFreshDrawingWhileLinesStream()
{
    QFETCH(double, horizontal);
    QFETCH(bool, scrollUp);
    QFETCH(int, linesPerPaint);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    int i = 0;
    for (; i < 495; ++i) {
        writeLine(i);
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    QScrollBar *across = view->horizontalScrollBar();
    across->setValue(int(across->maximum() * horizontal));
    if (scrollUp)
        view->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    // through the 500 lines and on: every line now pushes out the first one
    for (; i < 560; ++i) {
        writeLine(i);
        if (i % linesPerPaint == 0) {
            QCoreApplication::processEvents();
            const QImage screen = viewportOnScreen();
            const QImage drawn = viewportDrawn();
            if (screen != drawn) {
                screen.save(QDir::temp().filePath(QStringLiteral("monitor-on-screen.png")));
                drawn.save(QDir::temp().filePath(QStringLiteral("monitor-drawn.png")));
                QFAIL(qPrintable(QStringLiteral("line %1: the screen differs from a fresh drawing "
                                                "(see monitor-*.png in the temporary folder)")
                                     .arg(i)));
            }
        }
    }
    // scrolled up, the view is paused with the lines it had; otherwise it follows the last line
    QCOMPARE(view->lineCount(), scrollUp ? 495 : 500);
    QCOMPARE(view->verticalScrollBar()->value(),
             scrollUp ? 0 : view->verticalScrollBar()->maximum());
}

void TestMonitorView::keepsTheLastLineInView()
{
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    for (int i = 0; i < 100; ++i)
        model->appendMonitorLine(QStringLiteral("line %1").arg(i), monitor_colors::yellow,
                                 monitor_colors::navy);
    QScrollBar *bar = view->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(view->horizontalScrollBar()->value(), 0);
    // the line at the bottom of the view is the last one
    const int bottom = view->viewport()->height() - 2;
    QCOMPARE(view->cursorForPosition(QPoint(2, bottom)).blockNumber(), 99);
    // and the caret is at the end of the text, with nothing selected, also once the first
    // lines go
    for (int i = 100; i < 520; ++i)
        model->appendMonitorLine(QStringLiteral("line %1").arg(i), monitor_colors::white,
                                 monitor_colors::green);
    QVERIFY(view->textCursor().atEnd());
    QVERIFY(!view->textCursor().hasSelection());
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(view->cursorForPosition(QPoint(2, bottom)).blockNumber(), 499);
}

void TestMonitorView::aLineNeverBreaks()
{
    view->appendLine(QStringLiteral("a\nb\r\nc"), yellow, navy);
    QCOMPARE(view->lineCount(), 1);
    QCOMPARE(view->document()->blockCount(), 1);
}

void TestMonitorView::longLinesStayWhole()
{
    std::array<std::uint8_t, 245> reply{};
    model->writeReceivedLine(model->startReceivedLine(reply), QStringLiteral("Данные приняты."));
    QVERIFY(model->line(0).text.size() > 256);
    QCOMPARE(view->lineText(0), model->line(0).text);
}

void TestMonitorView::aDestroyedModelDetaches()
{
    model->appendMonitorLine(QStringLiteral("a"), monitor_colors::yellow, monitor_colors::navy);
    delete model;
    model = nullptr;
    QCOMPARE(view->monitor(), nullptr);
    QCOMPARE(view->lineCount(), 1);
    view->setMonitor(nullptr);
    QCOMPARE(view->lineCount(), 0);
}

void TestMonitorView::detachedViewIsDrivenDirectly()
{
    view->setMonitor(nullptr);
    for (int i = 0; i < 502; ++i)
        view->appendLine(QString::number(i), yellow, navy);
    QCOMPARE(view->lineCount(), 500);
    QCOMPARE(view->lineText(0), QStringLiteral("2"));
    view->removeFirstLine();
    QCOMPARE(view->lineText(0), QStringLiteral("3"));
    QCOMPARE(view->lineCount(), 499);
    view->setBackgroundColour(green);
    QCOMPARE(view->backgroundColour(), green);
}

void TestMonitorView::followsOnlyAtTheEnd_data()
{
    QTest::addColumn<int>("held"); // lines in the monitor before the user scrolls up
    QTest::newRow("room for more lines") << 200;
    QTest::newRow("full: every line drops the first") << 500;
}

void TestMonitorView::followsOnlyAtTheEnd()
{
    QFETCH(int, held);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    for (int i = 0; i < held; ++i)
        writeLine(i);
    QCoreApplication::processEvents();
    QScrollBar *bar = view->verticalScrollBar();
    QVERIFY(view->following());
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(!view->toEndButton()->isVisible());

    // at the end, a new line scrolls the view
    const int before = bar->value();
    writeLine(held);
    QCOMPARE(bar->value(), bar->maximum());
    if (held < 500)
        QCOMPARE(bar->value(), before + 1);

    // scrolled up: 100 new lines leave the first visible line where it was, and the
    // selection the user made stays
    bar->setValue(bar->maximum() - 60);
    QVERIFY(!view->following());
    QVERIFY(view->toEndButton()->isVisible());
    const QPoint topLeft(4, 4);
    const QString topLine = view->cursorForPosition(topLeft).block().text();
    QTextCursor selection(view->document()->findBlockByNumber(bar->value() + 2));
    selection.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor);
    view->setTextCursor(selection);
    const QString selected = view->selectedLinesText();
    for (int i = 1; i <= 100; ++i) {
        writeLine(held + i);
        if (i % 10 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    QCOMPARE(view->cursorForPosition(topLeft).block().text(), topLine);
    QVERIFY(!view->following());
    QVERIFY(bar->value() < bar->maximum());
    QCOMPARE(view->selectedLinesText(), selected);
    QCOMPARE(view->lineCount(), std::min(held + 1, 500)); // paused: nothing taken in meanwhile
    QVERIFY(view->toEndButton()->toolTip().contains(QStringLiteral("Новых строк: 100")));

    // back at the end, following resumes with what the monitor holds now
    bar->setValue(bar->maximum());
    QVERIFY(view->following());
    QVERIFY(!view->toEndButton()->isVisible());
    QCOMPARE(view->lineCount(), std::min(held + 101, 500));
    QCOMPARE(view->lineText(view->lineCount() - 1), model->line(model->lineCount() - 1).text);
    writeLine(held + 101);
    QCOMPARE(bar->value(), bar->maximum());
    const int bottom = view->viewport()->height() - 4;
    QCOMPARE(view->cursorForPosition(QPoint(4, bottom)).blockNumber(), view->lineCount() - 1);

    // and the button brings it there too
    bar->setValue(0);
    QVERIFY(view->toEndButton()->isVisible());
    view->toEndButton()->click();
    QVERIFY(view->following());
    writeLine(held + 102);
    QCOMPARE(bar->value(), bar->maximum());
}

// A full monitor scrolled to its top: polling deletes the very lines on screen, yet the view
// does not move; it says that they are gone, and a gone line explains nothing but that.
void TestMonitorView::pausedViewNeverMovesByItself()
{
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    auto sendLine = [this](int i) {
        const std::uint8_t frame[] = {0x3A, 0x02, 0x01, 0x00, 0x00, 0x00, 0x09, std::uint8_t(i)};
        model->writeSentLine(frame, {ProtocolKind::ZtlUsb, RequestKind::ReadClock, 1, 0, 0, 0});
    };
    for (int i = 0; i < 500; ++i)
        sendLine(i);
    QCoreApplication::processEvents();
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(0);
    QVERIFY(!view->following());
    const QPoint topLeft(4, 4);
    const QString topLine = view->cursorForPosition(topLeft).block().text();
    const QString shownExplained = view->explanationAt(topLeft);
    QCOMPARE(shownExplained, explanationText(explainMonitorLine(model->line(0))));

    // A few lines: the top one is deleted from the monitor, the view stays.
    for (int i = 0; i < 3; ++i)
        sendLine(500 + i);
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), 0);
    QCOMPARE(view->cursorForPosition(topLeft).block().text(), topLine);
    QCOMPARE(view->explanationAt(topLeft), QStringLiteral("Эта строка уже удалена из монитора."));
    QVERIFY(view->toEndButton()->toolTip().contains(
        QStringLiteral("Из показанных строк уже удалено из монитора: 3")));
    // A line still held by the monitor is explained by its own frame.
    QPoint lower = topLeft;
    while (view->cursorForPosition(lower).blockNumber() < 4)
        lower.ry() += 1;
    QCOMPARE(view->explanationAt(lower), explanationText(explainMonitorLine(model->line(1))));

    // Many more: still put.
    for (int i = 0; i < 700; ++i)
        sendLine(503 + i);
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), 0);
    QCOMPARE(view->cursorForPosition(topLeft).block().text(), topLine);
    QVERIFY(!view->following());

    view->toEndButton()->click();
    QVERIFY(view->following());
    QCOMPARE(view->lineCount(), 500);
    QCOMPARE(view->lineText(0), model->line(0).text);
    QCOMPARE(view->lineText(499), model->line(499).text);
    QCOMPARE(bar->value(), bar->maximum());
}

void TestMonitorView::explainsTheLineUnderTheMouse()
{
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    // past the limit, so that the view's lines are the model's last 500
    for (int i = 0; i < 520; ++i) {
        const std::uint8_t frame[] = {0x3A, 0x02, 0x01, 0x00, 0x00, 0x00, 0x09, std::uint8_t(i)};
        model->writeSentLine(frame, {ProtocolKind::ZtlUsb, RequestKind::ReadClock, 1, 0, 0, 0});
    }
    model->appendMonitorLine(QStringLiteral("retro"), monitor_colors::yellow, monitor_colors::navy);
    QCoreApplication::processEvents();
    const int bottom = view->viewport()->height() - 4;
    const QTextBlock last = view->cursorForPosition(QPoint(4, bottom)).block();
    QCOMPARE(last.blockNumber(), 499);
    QVERIFY(view->explanationAt(QPoint(4, bottom)).isEmpty()); // the archive line

    QPoint above(4, bottom);
    while (above.y() > 0 && view->cursorForPosition(above).blockNumber() == 499)
        above.ry() -= 1;
    above.ry() -= 2;
    QCOMPARE(view->cursorForPosition(above).blockNumber(), 498);
    const QString text = view->explanationAt(above);
    QCOMPARE(text, explanationText(explainMonitorLine(model->line(498))));
    QVERIFY(text.contains(QStringLiteral("Запрос: чтение часов")));
    QVERIFY(text.contains(QStringLiteral("Адрес: 0x0100 (часы)")));

    // the tool tip event shows it
    QHelpEvent help(QEvent::ToolTip, above, view->viewport()->mapToGlobal(above));
    QCoreApplication::sendEvent(view->viewport(), &help);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), text);
    QToolTip::hideText();
}

void TestMonitorView::contextMenu()
{
    for (int i = 0; i < 3; ++i)
        model->appendMonitorLine(QStringLiteral("line %1").arg(i), monitor_colors::white,
                                 monitor_colors::green);
    QUrl opened;
    view->setUrlOpener([&opened](const QUrl &url) {
        opened = url;
        return true;
    });
    auto action = [](QMenu *menu, const char *name) {
        return menu->findChild<QAction *>(QString::fromLatin1(name));
    };

    // nothing selected, no log folder
    std::unique_ptr<QMenu> menu(view->createMonitorMenu());
    QVERIFY(!action(menu.get(), "CopyLinesAction")->isEnabled());
    QVERIFY(!action(menu.get(), "OpenLogFolderAction")->isEnabled());
    action(menu.get(), "CopyAllAction")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("line 0\nline 1\nline 2"));

    // a selection from the middle of one line into the next copies both lines whole
    QTextCursor selection(view->document()->findBlockByNumber(1));
    selection.setPosition(selection.position() + 3);
    selection.setPosition(view->document()->findBlockByNumber(2).position() + 2,
                          QTextCursor::KeepAnchor);
    view->setTextCursor(selection);
    QTemporaryDir logs;
    view->setLogFolder(logs.filePath(QStringLiteral("logs")));
    menu.reset(view->createMonitorMenu());
    action(menu.get(), "CopyLinesAction")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("line 1\nline 2"));

    QSignalSpy save(view, &MonitorView::saveAsTextRequested);
    action(menu.get(), "SaveAsTextAction")->trigger();
    QCOMPARE(save.size(), 1);

    action(menu.get(), "OpenLogFolderAction")->trigger();
    QCOMPARE(opened, QUrl::fromLocalFile(logs.filePath(QStringLiteral("logs"))));
    QVERIFY(QDir(logs.filePath(QStringLiteral("logs"))).exists());

    action(menu.get(), "ClearAction")->trigger();
    QCOMPARE(model->lineCount(), 0);
    QCOMPARE(view->lineCount(), 0);
}

void TestMonitorView::framedViewShowsWhatALineByLineViewShows_data()
{
    QTest::addColumn<int>("held");  // lines in the monitor before the frame
    QTest::addColumn<int>("lines"); // lines that come in one frame
    QTest::newRow("a reply and the next request") << 40 << 2;
    QTest::newRow("a frame that fills the monitor") << 450 << 120;
    QTest::newRow("more lines in a frame than the monitor holds") << 30 << 640;
    QTest::newRow("a full monitor, a few lines") << 500 << 7;
}

// The lines of a frame go in together, and the view ends up with what a view that takes every
// line as it comes shows: the same lines, colours and monitor colour, in the same place.
void TestMonitorView::framedViewShowsWhatALineByLineViewShows()
{
    QFETCH(int, held);
    QFETCH(int, lines);
    MonitorView framed;
    framed.resize(view->size());
    framed.setFrameInterval(60000); // the frame ends when the test says
    framed.setMonitor(model);
    view->show();
    framed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&framed));
    int i = 0;
    for (; i < held; ++i)
        writeLine(i);
    framed.takeInWaitingLines();
    QCoreApplication::processEvents();
    for (; i < held + lines; ++i) {
        writeLine(i);
        QCoreApplication::processEvents();
    }
    QCOMPARE(framed.waitingLines(), std::min(lines, 500 + lines - std::min(500, held + lines)));
    framed.takeInWaitingLines();
    QCOMPARE(framed.waitingLines(), 0);
    QCOMPARE(framed.document()->blockCount(), view->document()->blockCount());
    QCOMPARE(framed.toPlainText(), view->toPlainText());
    QCOMPARE(framed.toPlainText(), model->lines().join(QLatin1Char('\n')));
    for (int k = 0; k < view->lineCount(); ++k) {
        QCOMPARE(framed.lineFormat(k).foreground().color(),
                 view->lineFormat(k).foreground().color());
        QCOMPARE(framed.lineFormat(k).background().color(),
                 view->lineFormat(k).background().color());
    }
    QCOMPARE(framed.backgroundColour(), view->backgroundColour());
    QVERIFY(framed.following());
    QScrollBar *bar = framed.verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(bar->maximum(), view->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    QCOMPARE(framed.viewport()->grab().toImage(), view->viewport()->grab().toImage());
}

namespace {

class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget *watched) { watched->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

// Lines that come in turns of the event loop within one frame cost one edit of the text, one
// layout and one paint, at the end of the frame; before it, nothing of them is painted.
void TestMonitorView::linesOfOneFrameArePaintedOnce()
{
    view->setFrameInterval(60000);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    for (int i = 0; i < 520; ++i)
        writeLine(i);
    view->takeInWaitingLines();
    QCoreApplication::processEvents();
    const QImage before = viewportOnScreen();
    PaintCount count(view->viewport());
    QSignalSpy edits(view->document(), &QTextDocument::contentsChange);
    for (int i = 520; i < 526; ++i) {
        writeLine(i);
        QCoreApplication::processEvents();
    }
    QCOMPARE(count.paints, 0);
    QCOMPARE(viewportOnScreen(), before);
    QCOMPARE(view->waitingLines(), 6);
    view->setFrameInterval(1); // the frame ends now
    QCOMPARE(view->waitingLines(), 0);
    // the first six lines out, six lines in
    QCOMPARE(edits.size(), 2);
    QTRY_COMPARE(count.paints, 1);
    QCoreApplication::processEvents();
    QCOMPARE(count.paints, 1);
    QCOMPARE(viewportOnScreen(), viewportDrawn());
    QCOMPARE(view->lineText(499), model->line(499).text);

    // and the frame ends by itself
    writeLine(526);
    QCOMPARE(view->waitingLines(), 1);
    QTRY_COMPARE(view->waitingLines(), 0);
    QTRY_VERIFY(count.paints > 1);
    QCOMPARE(viewportOnScreen(), viewportDrawn());
}

// Whatever reads the view's lines sees every line the monitor has written.
void TestMonitorView::readersTakeInWaitingLines()
{
    view->setFrameInterval(60000);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    for (int i = 0; i < 30; ++i) {
        const std::uint8_t frame[] = {0x3A, 0x02, 0x01, 0x00, 0x00, 0x00, 0x09, std::uint8_t(i)};
        model->writeSentLine(frame, {ProtocolKind::ZtlUsb, RequestKind::ReadClock, 1, 0, 0, 0});
    }
    QCOMPARE(view->waitingLines(), 30);
    QCOMPARE(view->lineCount(), 30);
    QCOMPARE(view->waitingLines(), 0);

    model->appendMonitorLine(QStringLiteral("retro"), monitor_colors::white, monitor_colors::green);
    QCOMPARE(view->lineText(30), model->line(30).text);
    model->appendMonitorLine(QStringLiteral("more"), monitor_colors::white, monitor_colors::green);
    QCOMPARE(view->lineFormat(31).background().color(), green);
    model->appendMonitorLine(QStringLiteral("last"), monitor_colors::white, monitor_colors::green);
    QCOMPARE(view->allLinesText().split(QLatin1Char('\n')).last(), QStringLiteral("last"));
    model->writeReceivedLine(model->startReceivedLine({}), QStringLiteral("Нет ответа."));
    QCOMPARE(view->backgroundColour(), green);

    // the tool tip of the last line on screen is that of the monitor's last line
    const std::uint8_t frame[] = {0x3A, 0x02, 0x01, 0x00, 0x00, 0x00, 0x09, 0x77};
    model->writeSentLine(frame, {ProtocolKind::ZtlUsb, RequestKind::ReadClock, 1, 0, 0, 0});
    QCOMPARE(view->waitingLines(), 1);
    QCoreApplication::processEvents();
    // out of step with the monitor, a line would explain nothing
    QCOMPARE(view->explanationAt(QPoint(4, 4)).isEmpty(), false);
    QCOMPARE(view->waitingLines(), 0);
    const QPoint last =
        view->cursorRect(QTextCursor(view->document()->lastBlock())).center() + QPoint(4, 0);
    QCOMPARE(view->cursorForPosition(last).blockNumber(), model->lineCount() - 1);
    QCOMPARE(view->explanationAt(last),
             explanationText(explainMonitorLine(model->line(model->lineCount() - 1))));

    // the user scrolls up while lines wait: they go in below, and the view stays put
    writeLine(1);
    writeLine(2);
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(0);
    QCOMPARE(view->waitingLines(), 0);
    QVERIFY(!view->following());
    QCOMPARE(bar->value(), 0);
    QCOMPARE(view->lineCount(), model->lineCount());
    writeLine(3);
    QCOMPARE(view->waitingLines(), 0); // paused: held back as before
    QCOMPARE(view->lineCount(), model->lineCount() - 1);

    // clearing drops what waits
    view->toEndButton()->click();
    writeLine(4);
    model->clear();
    QCOMPARE(view->waitingLines(), 0);
    QCOMPARE(view->lineCount(), 0);
}

QTEST_MAIN(TestMonitorView)
#include "tst_monitor_view.moc"
