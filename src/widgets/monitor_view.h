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
class MonitorView : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 500;

    explicit MonitorView(QWidget *parent = nullptr);

    // Shows monitor's content and follows its changes; nullptr detaches. The monitor must
    // outlive the view or be detached first (a destroyed monitor detaches by itself).
    void setMonitor(MessageMonitor *monitor);
    MessageMonitor *monitor() const { return monitor_; }

    int lineCount() const { return lineCount_; }
    QString lineText(int index) const;
    // The character format of a line (its text and background colour).
    QTextCharFormat lineFormat(int index) const;
    QColor backgroundColour() const;

    static QColor toColour(const MonitorColor &colour);

public slots:
    void appendLine(const QString &text, const QColor &textColour, const QColor &background);
    void removeFirstLine();
    void clearLines();
    void setBackgroundColour(const QColor &colour);
    void scrollToLastLine();

private:
    void appendModelLine(const MonitorLine &line);
    void showModelBackground(const MonitorColor &colour);

    QPointer<MessageMonitor> monitor_;
    QList<QMetaObject::Connection> connections_;
    int lineCount_ = 0;
};

} // namespace ztl
