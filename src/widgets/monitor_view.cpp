#include "widgets/monitor_view.h"

#include "widgets/frame_decoder.h"
#include "exchange/message_monitor.h"
#include "widgets/design_fonts.h"
#include "texts/messages.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QToolTip>
#include <QtMath>

#include <algorithm>

namespace ztl {

namespace {
const QString kToEndTip = msg::text(msg::kToEndTip);
} // namespace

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

    // In the corner between the scroll bars, so that it never covers a line.
    toEndButton_ = new QToolButton(this);
    toEndButton_->setObjectName(QStringLiteral("MonitorToEndButton"));
    toEndButton_->setArrowType(Qt::DownArrow);
    toEndButton_->setAutoRaise(false);
    toEndButton_->setToolTip(kToEndTip);
    toEndButton_->setFocusPolicy(Qt::NoFocus);
    setCornerWidget(toEndButton_);
    toEndButton_->hide();
    connect(toEndButton_, &QToolButton::clicked, this, &MonitorView::scrollToLastLine);
    frame_.setSingleShot(true);
    connect(&frame_, &QTimer::timeout, this, &MonitorView::takeInWaitingLines);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MonitorView::updateFollowing);
    urlOpener_ = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

void MonitorView::updateFollowing()
{
    if (adjusting_)
        return;
    const QScrollBar *bar = verticalScrollBar();
    following_ = bar->value() >= bar->maximum();
    // the lines that came while following go in below the place the user scrolled to
    if (!following_)
        takeInWaitingLines();
    if (following_ && heldBack_) {
        catchUp();
        return;
    }
    toEndButton_->setVisible(!following_);
    if (!following_)
        showToEndTip();
}

void MonitorView::showToEndTip()
{
    QString tip = kToEndTip;
    if (linesCome_ > 0)
        tip += QStringLiteral("\nНовых строк: %1").arg(linesCome_);
    if (linesDropped_ > 0)
        tip += QStringLiteral("\nИз показанных строк уже удалено из монитора: %1")
                   .arg(std::min(linesDropped_, lineCount()));
    toEndButton_->setToolTip(tip);
}

void MonitorView::catchUp()
{
    heldBack_ = false;
    linesDropped_ = 0;
    linesCome_ = 0;
    if (monitor_) {
        clearLines();
        showModelLines();
    }
    scrollToLastLine();
}

void MonitorView::showModelLines()
{
    QList<ShownLine> lines;
    lines.reserve(monitor_->lineCount());
    for (int i = 0; i < monitor_->lineCount(); ++i) {
        const MonitorLine &line = monitor_->line(i);
        lines.append({line.text, toColour(line.textColor), toColour(line.background)});
    }
    appendLines(lines);
    paintBackground(toColour(monitor_->backgroundColor()));
}

void MonitorView::setFrameInterval(int ms)
{
    takeInWaitingLines();
    frameMs_ = std::max(0, ms);
}

void MonitorView::takeInWaitingLines()
{
    frame_.stop();
    if (waiting_.isEmpty() && waitingDrops_ == 0 && !backgroundWaits_)
        return;
    QList<ShownLine> lines = std::move(waiting_);
    waiting_.clear();
    // The model's first lines it dropped meanwhile: those the view shows, then those that wait.
    const int drops = waitingDrops_;
    waitingDrops_ = 0;
    const int shownDrops = std::min(drops, lineCount_ - pendingRemovals_);
    pendingRemovals_ += shownDrops;
    lines.erase(lines.begin(),
                lines.begin() + std::min<qsizetype>(drops - shownDrops, lines.size()));
    if (!lines.isEmpty())
        appendLines(lines);
    if (backgroundWaits_) {
        backgroundWaits_ = false;
        paintBackground(waitingBackground_);
    }
}

int MonitorView::lineCount() const
{
    takeInWaiting();
    return lineCount_ - pendingRemovals_;
}

QColor MonitorView::backgroundColour() const
{
    takeInWaiting();
    return background_;
}

void MonitorView::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // a view that grows or shrinks while following still shows its last line
    if (following_)
        scrollToLastLine();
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
    showModelLines();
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
    // Paused: the lines on screen stay as they are.
    if (!following_ && lineCount_ - pendingRemovals_ > 0) {
        heldBack_ = true;
        ++linesCome_;
        showToEndTip();
        return;
    }
    ShownLine shown{line.text, toColour(line.textColor), toColour(line.background)};
    if (frameMs_ > 0) {
        waiting_.append(std::move(shown));
        if (!frame_.isActive())
            frame_.start(frameMs_);
        return;
    }
    appendLines({std::move(shown)});
}

void MonitorView::showModelBackground(const MonitorColor &colour)
{
    if (frameMs_ > 0 && following_) {
        // it goes with the line that comes with it
        backgroundWaits_ = true;
        waitingBackground_ = toColour(colour);
        if (!frame_.isActive())
            frame_.start(frameMs_);
        return;
    }
    setBackgroundColour(toColour(colour));
}

void MonitorView::modelRemovedFirstLine()
{
    if (!following_ && lineCount_ - pendingRemovals_ > 0) {
        heldBack_ = true;
        ++linesDropped_;
        showToEndTip();
        return;
    }
    if (frameMs_ > 0) {
        ++waitingDrops_;
        return;
    }
    // The model drops its first line just before it appends one; both are done in one go.
    if (pendingRemovals_ < lineCount_)
        ++pendingRemovals_;
}

void MonitorView::appendLine(const QString &text, const QColor &textColour,
                             const QColor &background)
{
    takeInWaitingLines();
    appendLines({{text, textColour, background}});
}

void MonitorView::appendLines(const QList<ShownLine> &lines)
{
    // of a batch longer than the limit only its last lines stay
    const qsizetype skipped = std::max<qsizetype>(0, lines.size() - kMaxLines);
    const int count = static_cast<int>(lines.size() - skipped);
    if (count == 0)
        return;
    int toRemove = std::max(pendingRemovals_, lineCount_ + count - kMaxLines);
    pendingRemovals_ = 0;
    if (toRemove >= lineCount_ && lineCount_ > 0) {
        clearLines();
        toRemove = 0;
    }

    // A monitor that holds its 500 lines and shows the last one keeps both: the lines on screen
    // move up by the rows that go at the top, and the new lines take the bottom rows. That move
    // is done on the pixels already painted, and the view and its scroll bars, which end up
    // with what they had, are not told of the intermediate sizes at all.
    QScrollBar *bar = verticalScrollBar();
    const bool follow = following_;
    const int firstShown = bar->value();
    const QScopedValueRollback<bool> adjusting(adjusting_, true);
    bool movedAsPixels = false;
    if (toRemove > 0) {
        const QPointF offset = contentOffset();
        qreal shift = 0;
        int rows = 0;
        QTextBlock top = firstVisibleBlock();
        for (; rows < toRemove && top.isValid(); ++rows, top = top.next())
            shift += blockBoundingRect(top).height();
        const bool atBottom = follow && bar->value() == bar->maximum();
        const int pixels = qRound(shift);
        // as many lines in as out: the view keeps its size and its first block number
        const bool canMove = isVisible() && atBottom && toRemove == count && rows == toRemove &&
                             qFuzzyCompare(shift, qreal(pixels)) && pixels > 0 &&
                             pixels < viewport()->height();
        // rows that do not move as pixels are laid out and painted afresh, with the view told
        removeFirstBlocks(toRemove, canMove);
        movedAsPixels = canMove && contentOffset() == offset;
        if (movedAsPixels)
            viewport()->scroll(0, -pixels);
        else if (canMove)
            viewport()->update();
    }

    const int firstNew = lineCount_;
    {
        const QSignalBlocker quiet(movedAsPixels ? document()->documentLayout() : nullptr);
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        cursor.setPosition(document()->characterCount() - 1);
        for (qsizetype i = skipped; i < lines.size(); ++i) {
            const ShownLine &line = lines[i];
            QTextCharFormat format;
            format.setForeground(line.textColour);
            format.setBackground(line.background);
            if (lineCount_ > 0)
                cursor.insertBlock(QTextBlockFormat(), format);
            // a line never breaks, whatever its bytes are
            QString single = line.text;
            single.replace(QLatin1Char('\r'), QLatin1Char(' '));
            single.replace(QLatin1Char('\n'), QLatin1Char(' '));
            single.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
            single.replace(QChar::LineSeparator, QLatin1Char(' '));
            cursor.insertText(single, format);
            ++lineCount_;
        }
        cursor.endEditBlock();
    }

    if (movedAsPixels) {
        // the new lines and the empty area below them
        const QRect view = viewport()->rect();
        const qreal newTop = blockBoundingGeometry(document()->findBlockByNumber(firstNew))
                                 .translated(contentOffset())
                                 .top();
        viewport()->update(QRect(QPoint(0, std::max(0, qFloor(newTop))), view.bottomRight()));
    } else if (toRemove > 0) {
        viewport()->update();
    }
    if (follow) {
        bar->setValue(bar->maximum());
    } else {
        // the lines the user reads stay where they are while the first lines go
        bar->setValue(std::max(0, firstShown - toRemove));
    }
}

void MonitorView::removeFirstBlocks(int count, bool quietly)
{
    const QSignalBlocker blocker(quietly ? document()->documentLayout() : nullptr);
    // Positions are set, not moved to: moving lays out the line the cursor starts from, and
    // outside an edit block the one it lands on too.
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(document()->findBlockByNumber(count).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    lineCount_ -= count;
}

void MonitorView::removeFirstLine()
{
    takeInWaitingLines();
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
    {
        const QScopedValueRollback<bool> adjusting(adjusting_, true);
        clear();
        lineCount_ = 0;
        pendingRemovals_ = 0;
    }
    // lines that waited go with the others; a colour that waited is the monitor's now
    frame_.stop();
    waiting_.clear();
    waitingDrops_ = 0;
    if (backgroundWaits_) {
        backgroundWaits_ = false;
        paintBackground(waitingBackground_);
    }
    // nothing left to read: new lines are followed again
    following_ = true;
    heldBack_ = false;
    linesDropped_ = 0;
    linesCome_ = 0;
    toEndButton_->setVisible(false);
    toEndButton_->setToolTip(kToEndTip);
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
    takeInWaitingLines();
    paintBackground(colour);
}

void MonitorView::paintBackground(const QColor &colour)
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
    if (heldBack_) {
        catchUp();
        return;
    }
    takeInWaitingLines();
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
    following_ = true;
    toEndButton_->setVisible(false);
}

QString MonitorView::explanationAt(const QPoint &viewportPos) const
{
    if (!monitor_ || lineCount() == 0)
        return {};
    const QTextBlock block = cursorForPosition(viewportPos).block();
    if (!block.isValid())
        return {};
    const QRectF rect = blockBoundingGeometry(block).translated(contentOffset());
    if (viewportPos.y() < rect.top() || viewportPos.y() >= rect.bottom())
        return {};
    const int shown = block.blockNumber() - pendingRemovals_;
    // Paused, the view's lines are the monitor's of the moment it paused, less those the
    // monitor has deleted since.
    const int index = shown - (heldBack_ ? linesDropped_ : 0);
    if (heldBack_ && shown >= 0 && index < 0)
        return msg::text(msg::kLineGone);
    // otherwise the view mirrors the model line for line; a view that does not is not explained
    const int mirrored = lineCount() - (heldBack_ ? linesDropped_ - linesCome_ : 0);
    if (index < 0 || index >= monitor_->lineCount() || mirrored != monitor_->lineCount())
        return {};
    return explanationText(explainMonitorLine(monitor_->line(index)));
}

bool MonitorView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString text = explanationAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QPlainTextEdit::viewportEvent(event);
}

QString MonitorView::trimmedLine(int index) const
{
    QString text = lineText(index);
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    text.truncate(end);
    return text;
}

QString MonitorView::selectedLinesText() const
{
    takeInWaiting();
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection() || lineCount() == 0)
        return {};
    const int first = document()->findBlock(cursor.selectionStart()).blockNumber();
    const int last = document()->findBlock(cursor.selectionEnd()).blockNumber();
    QStringList out;
    for (int b = first; b <= last; ++b) {
        const int index = b - pendingRemovals_;
        if (index >= 0 && index < lineCount())
            out << trimmedLine(index);
    }
    return out.join(QLatin1Char('\n'));
}

QString MonitorView::allLinesText() const
{
    QStringList out;
    out.reserve(lineCount());
    for (int i = 0; i < lineCount(); ++i)
        out << trimmedLine(i);
    return out.join(QLatin1Char('\n'));
}

void MonitorView::copySelectedLines()
{
    const QString text = selectedLinesText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void MonitorView::copyAllLines()
{
    QGuiApplication::clipboard()->setText(allLinesText());
}

void MonitorView::openLogFolder()
{
    if (logFolder_.isEmpty() || !urlOpener_)
        return;
    QDir().mkpath(logFolder_);
    if (!urlOpener_(QUrl::fromLocalFile(logFolder_)))
        emit logFolderNotOpened(logFolder_);
}

QMenu *MonitorView::createMonitorMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("MonitorMenu"));
    auto add = [menu](const QString &name, const QString &text, auto slot) {
        QAction *action = menu->addAction(text);
        action->setObjectName(name);
        connect(action, &QAction::triggered, menu, slot);
        return action;
    };
    add(QStringLiteral("CopyLinesAction"), QStringLiteral("Копировать строки"), [this] {
        copySelectedLines();
    })->setEnabled(textCursor().hasSelection());
    add(QStringLiteral("CopyAllAction"), QStringLiteral("Копировать всё"), [this] {
        copyAllLines();
    })->setEnabled(lineCount() > 0);
    add(QStringLiteral("SaveAsTextAction"), QStringLiteral("Сохранить как текст…"),
        [this] { emit saveAsTextRequested(); });
    menu->addSeparator();
    add(QStringLiteral("ClearAction"), QStringLiteral("Очистить"), [this] {
        if (monitor_)
            monitor_->clear();
        else
            clearLines();
    });
    menu->addSeparator();
    add(QStringLiteral("OpenLogFolderAction"), QStringLiteral("Открыть папку журнала"), [this] {
        openLogFolder();
    })->setEnabled(!logFolder_.isEmpty());
    return menu;
}

void MonitorView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createMonitorMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace ztl
