#pragma once

#include "exchange/message_monitor.h"

#include <QColor>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCharFormat>

namespace ztl {

// The message monitor control: a read-only plain-text view in a fixed-pitch font, one text
// block per monitor line, each line drawn in its own text and background colour (so every
// line shows as a coloured band), at most 500 lines, kept scrolled to the last line. The area
// outside the bands shows the monitor's own background colour.
//
// It mirrors a MessageMonitor (setMonitor) line by line through the model's signals; the
// same operations are public so that the view can be driven without a model.
//
// While the module is polled a line comes every few dozen milliseconds and the monitor's own
// colour changes with nearly every one, so a line costs only what it changes on screen: the
// view paints its own background (no palette is built or propagated to the scroll bars), the
// first line goes without the view or its scroll bars hearing of a size change, and the
// lines already on screen move up by one line as pixels instead of being laid out and drawn
// again; only the new last line and the empty area below it are painted.
class MonitorView : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = MessageMonitor::kMaxLines;

    explicit MonitorView(QWidget *parent = nullptr);

    // Shows monitor's content and follows its changes; nullptr detaches. The monitor must
    // outlive the view or be detached first (a destroyed monitor detaches by itself).
    void setMonitor(MessageMonitor *monitor);
    MessageMonitor *monitor() const { return monitor_; }

    int lineCount() const { return lineCount_ - pendingRemovals_; }
    QString lineText(int index) const;
    // The character format of a line (its text and background colour).
    QTextCharFormat lineFormat(int index) const;
    QColor backgroundColour() const { return background_; }

    static QColor toColour(const MonitorColor &colour);

public slots:
    void appendLine(const QString &text, const QColor &textColour, const QColor &background);
    void removeFirstLine();
    void clearLines();
    void setBackgroundColour(const QColor &colour);
    void scrollToLastLine();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void appendModelLine(const MonitorLine &line);
    void showModelBackground(const MonitorColor &colour);
    void modelRemovedFirstLine();
    // Deletes the first block without the document layout telling the view (its size is about
    // to be restored by an append); the caller repaints what moved.
    void removeFirstBlockQuietly();
    // The lines' rows on the viewport: x from the left end of the text, y over all the rows
    // shown. Outside it there is nothing but the monitor's own background.
    QRect textArea() const;
    // The part of the viewport that shows the monitor's own background (or a little more).
    QRegion emptyArea() const;

    QPointer<MessageMonitor> monitor_;
    QList<QMetaObject::Connection> connections_;
    QColor background_;
    int lineCount_ = 0; // text blocks that hold a line
    // First lines the model has dropped that are still in the document: the append that
    // always follows takes them out together with its own change.
    int pendingRemovals_ = 0;
};

} // namespace ztl
