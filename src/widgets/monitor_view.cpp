#include "widgets/monitor_view.h"

#include "exchange/message_monitor.h"
#include "widgets/design_fonts.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace ztl {

MonitorView::MonitorView(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setMaximumBlockCount(kMaxLines);
    document()->setDocumentMargin(1);
    setFont(monitorFont());
    setBackgroundColour(Qt::white);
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
                            &MonitorView::removeFirstLine)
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

void MonitorView::appendLine(const QString &text, const QColor &textColour,
                             const QColor &background)
{
    if (lineCount_ >= kMaxLines)
        removeFirstLine();
    QTextCharFormat format;
    format.setForeground(textColour);
    format.setBackground(background);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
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
    scrollToLastLine();
}

void MonitorView::removeFirstLine()
{
    if (lineCount_ == 0)
        return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::Start);
    if (lineCount_ == 1) {
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    } else {
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
    if (lineCount_ == 1)
        cursor.setBlockCharFormat(QTextCharFormat());
    --lineCount_;
}

void MonitorView::clearLines()
{
    clear();
    lineCount_ = 0;
}

QString MonitorView::lineText(int index) const
{
    if (index < 0 || index >= lineCount_)
        return {};
    return document()->findBlockByNumber(index).text();
}

QTextCharFormat MonitorView::lineFormat(int index) const
{
    if (index < 0 || index >= lineCount_)
        return {};
    const QTextBlock block = document()->findBlockByNumber(index);
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::NextCharacter);
    return cursor.charFormat();
}

void MonitorView::setBackgroundColour(const QColor &colour)
{
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, colour);
    pal.setColor(QPalette::Window, colour);
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);
    // QPlainTextEdit paints its background from its own palette
    QPalette own = palette();
    own.setColor(QPalette::Base, colour);
    setPalette(own);
}

QColor MonitorView::backgroundColour() const
{
    return viewport()->palette().color(QPalette::Base);
}

void MonitorView::scrollToLastLine()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

} // namespace ztl
