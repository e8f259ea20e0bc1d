#include "widgets/monitor_view.h"

#include "exchange/message_monitor.h"
#include "widgets/design_fonts.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>

namespace ztl {

MonitorView::MonitorView(QWidget *parent) : QPlainTextEdit(parent), background_(Qt::white)
{
    setReadOnly(true);
    // an undo history would keep every line ever written and deleted
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // appendLine keeps to the limit itself (the first line goes before the new one comes); the
    // document's own limit is only a backstop
    setMaximumBlockCount(kMaxLines);
    document()->setDocumentMargin(1);
    // The monitor's fixed-pitch font has no kerning or ligatures to apply, so its lines are laid
    // out without the shaper: the same glyphs in the same places, at a fraction of the cost.
    QFont font = monitorFont();
    font.setStyleStrategy(QFont::PreferNoShaping);
    setFont(font);
    // paintEvent fills every pixel it is asked for with the monitor's own colour first
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

QColor MonitorView::toColour(const MonitorColor &colour)
{
    return QColor(colour.red, colour.green, colour.blue);
}

void MonitorView::setMonitor(MessageMonitor *monitor)
{
    for (const QMetaObject::Connection &c : std::as_const(connections_))
        disconnect(c);
    connections_.clear();
    monitor_ = monitor;
    clearLines();
    if (!monitor)
        return;
    for (int i = 0; i < monitor->lineCount(); ++i)
        appendModelLine(monitor->line(i));
    showModelBackground(monitor->backgroundColor());
    connections_ << connect(monitor, &MessageMonitor::lineAppended, this,
                            &MonitorView::appendModelLine)
                 << connect(monitor, &MessageMonitor::firstLineRemoved, this,
                            &MonitorView::modelRemovedFirstLine)
                 << connect(monitor, &MessageMonitor::cleared, this, &MonitorView::clearLines)
                 << connect(monitor, &MessageMonitor::backgroundChanged, this,
                            &MonitorView::showModelBackground)
                 << connect(monitor, &QObject::destroyed, this, [this] {
                        connections_.clear();
                        monitor_ = nullptr;
                    });
}

void MonitorView::appendModelLine(const MonitorLine &line)
{
    appendLine(line.text, toColour(line.textColor), toColour(line.background));
}

void MonitorView::showModelBackground(const MonitorColor &colour)
{
    setBackgroundColour(toColour(colour));
}

void MonitorView::modelRemovedFirstLine()
{
    // The model drops its first line just before it appends one; both are done in one go.
    if (pendingRemovals_ < lineCount_)
        ++pendingRemovals_;
}

void MonitorView::appendLine(const QString &text, const QColor &textColour,
                             const QColor &background)
{
    int toRemove = std::max(pendingRemovals_, lineCount_ - kMaxLines + 1);
    pendingRemovals_ = 0;
    if (toRemove >= lineCount_ && lineCount_ > 0) {
        clearLines();
        toRemove = 0;
    }

    // A monitor that holds its 500 lines and shows the last one keeps both: the lines on screen
    // move up by the rows that go at the top, and the new line takes the bottom row. That move
    // is done on the pixels already painted, and the view and its scroll bars, which end up
    // with what they had, are not told of the intermediate sizes at all.
    QScrollBar *bar = verticalScrollBar();
    bool movedAsPixels = false;
    if (toRemove > 0) {
        const QPointF offset = contentOffset();
        qreal shift = 0;
        QTextBlock top = firstVisibleBlock();
        for (int i = 0; i < toRemove && top.isValid(); ++i, top = top.next())
            shift += blockBoundingRect(top).height();
        const bool atBottom = bar->value() == bar->maximum();
        for (int i = 0; i < toRemove; ++i)
            removeFirstBlockQuietly();
        const int pixels = qRound(shift);
        movedAsPixels = isVisible() && atBottom && contentOffset() == offset &&
                        qFuzzyCompare(shift, qreal(pixels)) && pixels > 0 &&
                        pixels < viewport()->height();
        if (movedAsPixels)
            viewport()->scroll(0, -pixels);
    }

    {
        const QSignalBlocker quiet(movedAsPixels ? document()->documentLayout() : nullptr);
        QTextCharFormat format;
        format.setForeground(textColour);
        format.setBackground(background);
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        cursor.setPosition(document()->characterCount() - 1);
        if (lineCount_ > 0)
            cursor.insertBlock(QTextBlockFormat(), format);
        // a line never breaks, whatever its bytes are
        QString single = text;
        single.replace(QLatin1Char('\r'), QLatin1Char(' '));
        single.replace(QLatin1Char('\n'), QLatin1Char(' '));
        single.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
        single.replace(QChar::LineSeparator, QLatin1Char(' '));
        cursor.insertText(single, format);
        cursor.endEditBlock();
        ++lineCount_;
    }

    if (movedAsPixels) {
        // the new last line and the empty area below it
        const QRect view = viewport()->rect();
        const qreal lastTop =
            blockBoundingGeometry(document()->lastBlock()).translated(contentOffset()).top();
        viewport()->update(QRect(QPoint(0, std::max(0, qFloor(lastTop))), view.bottomRight()));
    } else if (toRemove > 0) {
        viewport()->update();
    }
    scrollToLastLine();
}

void MonitorView::removeFirstBlockQuietly()
{
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    const QSignalBlocker blocker(layout);
    // Positions are set, not moved to: moving lays out the line the cursor starts from, and
    // outside an edit block the one it lands on too.
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(document()->firstBlock().next().position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    --lineCount_;
}

void MonitorView::removeFirstLine()
{
    if (lineCount() == 0)
        return;
    if (lineCount() == 1) {
        clearLines();
        return;
    }
    ++pendingRemovals_;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(document()->findBlockByNumber(pendingRemovals_).position(),
                       QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    lineCount_ -= pendingRemovals_;
    pendingRemovals_ = 0;
}

void MonitorView::clearLines()
{
    clear();
    lineCount_ = 0;
    pendingRemovals_ = 0;
}

QString MonitorView::lineText(int index) const
{
    if (index < 0 || index >= lineCount())
        return {};
    return document()->findBlockByNumber(index + pendingRemovals_).text();
}

QTextCharFormat MonitorView::lineFormat(int index) const
{
    if (index < 0 || index >= lineCount())
        return {};
    const QTextBlock block = document()->findBlockByNumber(index + pendingRemovals_);
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::NextCharacter);
    return cursor.charFormat();
}

void MonitorView::setBackgroundColour(const QColor &colour)
{
    if (colour == background_)
        return;
    background_ = colour;
    viewport()->update(emptyArea());
}

QRect MonitorView::textArea() const
{
    QTextBlock block = firstVisibleBlock();
    if (lineCount_ == 0 || !block.isValid())
        return {};
    const QRect view = viewport()->rect();
    const QPointF offset = contentOffset();
    const qreal first = blockBoundingGeometry(block).translated(offset).top();
    qreal bottom = first;
    for (; block.isValid() && bottom < view.height(); block = block.next())
        bottom += blockBoundingRect(block).height();
    const qreal left = offset.x() + document()->documentMargin();
    return QRect(QPoint(qFloor(left), qFloor(first)), QPoint(view.right(), qCeil(bottom) - 1)) &
           view;
}

QRegion MonitorView::emptyArea() const
{
    const QRect view = viewport()->rect();
    QRegion empty = QRegion(view) - textArea();
    // lines that end inside the view (scrolled to the right) show it after their end
    QTextBlock block = firstVisibleBlock();
    if (lineCount_ == 0 || !block.isValid())
        return empty;
    const QPointF offset = contentOffset();
    const qreal left = offset.x() + document()->documentMargin();
    qreal top = blockBoundingGeometry(block).translated(offset).top();
    for (; block.isValid() && top < view.height(); block = block.next()) {
        const qreal height = blockBoundingRect(block).height();
        const QTextLayout *layout = block.layout();
        qreal right = left;
        for (int i = 0; i < layout->lineCount(); ++i)
            right = std::max(right, left + layout->lineAt(i).horizontalAdvance());
        if (right < view.width())
            empty += QRect(QPoint(qFloor(right), qFloor(top)),
                           QPoint(view.right(), qCeil(top + height) - 1));
        top += height;
    }
    return empty;
}

void MonitorView::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(viewport());
        for (const QRect &rect : event->region())
            painter.fillRect(rect, background_);
    }
    // the lines themselves, where the request reaches them (QPlainTextEdit draws every line
    // that meets the bounding rectangle of what it is given)
    const QRegion text = event->region() & textArea();
    if (text.isEmpty())
        return;
    QPaintEvent lines(text);
    QPlainTextEdit::paintEvent(&lines);
}

void MonitorView::scrollToLastLine()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

} // namespace ztl
