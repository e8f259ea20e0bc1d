#pragma once

#include "exchange/message_monitor.h"

#include <QColor>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCharFormat>
#include <QTimer>
#include <QUrl>

#include <functional>

class QMenu;
class QToolButton;

namespace ztl {

// The message monitor control: a read-only plain-text view in a fixed-pitch font, one text
// block per monitor line, each line drawn in its own text and background colour (so every
// line shows as a coloured band), at most 500 lines, kept scrolled to the last line. The area
// outside the bands shows the monitor's own background colour.
//
// It mirrors a MessageMonitor (setMonitor) line by line through the model's signals; the
// same operations are public so that the view can be driven without a model.
//
// New lines are followed only while the view shows its last line. Scrolled up, the view is
// paused: it keeps the lines it shows exactly where they are and takes in none of the
// monitor's changes (the monitor goes on meanwhile), and a button "к концу" in its corner says
// so, with how many lines have come since and how many of those shown the monitor has
// deleted (their explanation is gone with them). The button, or scrolling back to the end,
// resumes: the view shows what the monitor then holds. The user's selection stays while
// paused.
//
// The line under the mouse explains itself in a tool tip (frame_decoder.h). The context menu
// copies the selected lines or all of them (without the padding blanks), saves the monitor as
// text (saveAsTextRequested: the owner runs the one save of the program), clears it and opens
// the exchange log's folder (through an opener the owner may replace, so tests open nothing).
//
// While the module is polled a line comes every few dozen milliseconds and the monitor's own
// colour changes with nearly every one, so a line costs only what it changes on screen: the
// view paints its own background (no palette is built or propagated to the scroll bars), the
// first line goes without the view or its scroll bars hearing of a size change, and the
// lines already on screen move up by one line as pixels instead of being laid out and drawn
// again; only the new last line and the empty area below it are painted.
//
// With a frame interval (setFrameInterval), the monitor's lines are taken in once a frame: the
// lines and the colour that come between two frames wait, and go into the view together, with
// one scroll and one paint (a reply's line and the next request's, a millisecond apart, are
// painted once; a fast transfer's thousand lines a second do not ask for a thousand paints).
// Whatever reads the view's lines (the line count, a line's text or format, the tool tip, the
// menu, copying) takes in what waits first, so nothing sees a line late.
class MonitorView : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = MessageMonitor::kMaxLines;

    explicit MonitorView(QWidget *parent = nullptr);

    // Shows monitor's content and follows its changes; nullptr detaches. The monitor must
    // outlive the view or be detached first (a destroyed monitor detaches by itself).
    void setMonitor(MessageMonitor *monitor);
    MessageMonitor *monitor() const { return monitor_; }

    // How long the monitor's lines may wait to be shown together, in milliseconds; 0 (as built):
    // each line is shown as it comes.
    void setFrameInterval(int ms);
    int frameInterval() const { return frameMs_; }
    // The frame the main window's monitor uses: 25 frames a second.
    static constexpr int kFrameMs = 40;
    // Lines of the monitor not taken in yet.
    int waitingLines() const { return static_cast<int>(waiting_.size()); }
    // Takes in the lines that wait (done by itself at the end of the frame).
    void takeInWaitingLines();

    int lineCount() const;
    QString lineText(int index) const;
    // The character format of a line (its text and background colour).
    QTextCharFormat lineFormat(int index) const;
    QColor backgroundColour() const;

    static QColor toColour(const MonitorColor &colour);

    // True while new lines scroll the view (it shows its last line).
    bool following() const { return following_; }
    // The button that shows that following is paused, and resumes it.
    QToolButton *toEndButton() const { return toEndButton_; }

    // The line under a point of the viewport explained, as its tool tip says; empty when there
    // is no exchange line there.
    QString explanationAt(const QPoint &viewportPos) const;

    // The exchange log's folder, for "open the log folder"; empty: the action is disabled.
    void setLogFolder(const QString &folder) { logFolder_ = folder; }
    QString logFolder() const { return logFolder_; }
    // Opens a URL on the desktop; QDesktopServices::openUrl unless replaced.
    void setUrlOpener(std::function<bool(const QUrl &)> opener) { urlOpener_ = std::move(opener); }

    // The context menu as it is shown at a point of the viewport; the caller owns it.
    QMenu *createMonitorMenu();
    // The selected lines (every line the selection touches), or all, one text line each, the
    // padding blanks removed; what the menu's copy actions put on the clipboard.
    QString selectedLinesText() const;
    QString allLinesText() const;
    void copySelectedLines();
    void copyAllLines();
    void openLogFolder();

signals:
    // "Сохранить как текст…" from the context menu.
    void saveAsTextRequested();
    // "Открыть папку журнала" found nothing to open the folder with (no file manager).
    void logFolderNotOpened(const QString &folder);

public slots:
    void appendLine(const QString &text, const QColor &textColour, const QColor &background);
    void removeFirstLine();
    void clearLines();
    void setBackgroundColour(const QColor &colour);
    void scrollToLastLine();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct ShownLine {
        QString text;
        QColor textColour;
        QColor background;
    };
    // Lines in the order they come, after first lines dropped as the limit asks (or as
    // pendingRemovals_ say); one scroll and one paint for all.
    void appendLines(const QList<ShownLine> &lines);
    // The const readers take in what waits.
    void takeInWaiting() const { const_cast<MonitorView *>(this)->takeInWaitingLines(); }
    void appendModelLine(const MonitorLine &line);
    void showModelBackground(const MonitorColor &colour);
    void modelRemovedFirstLine();
    // Deletes the first blocks; quietly: without the document layout telling the view (its size
    // is about to be restored by an append), and the caller repaints what moved.
    void removeFirstBlocks(int count, bool quietly);
    // What the model holds, at once (attaching, catching up).
    void showModelLines();
    void paintBackground(const QColor &colour);
    // The lines' rows on the viewport: x from the left end of the text, y over all the rows
    // shown. Outside it there is nothing but the monitor's own background.
    QRect textArea() const;
    // The part of the viewport that shows the monitor's own background (or a little more).
    QRegion emptyArea() const;
    void updateFollowing();
    // Paused with changes held back: show what the monitor holds now, at its last line.
    void catchUp();
    void showToEndTip();
    // The text of a block without the padding blanks.
    QString trimmedLine(int index) const;

    QPointer<MessageMonitor> monitor_;
    QList<QMetaObject::Connection> connections_;
    QColor background_;
    int lineCount_ = 0; // text blocks that hold a line
    // First lines the model has dropped that are still in the document: the append that
    // always follows takes them out together with its own change.
    int pendingRemovals_ = 0;
    bool following_ = true;
    bool adjusting_ = false; // the view itself moves the scroll bar
    // While paused: the monitor's changes not taken in. Its first linesDropped_ lines the view
    // shows are gone from the monitor.
    bool heldBack_ = false;
    int linesDropped_ = 0;
    int linesCome_ = 0;
    // Lines come while following, waiting for the end of the frame, and the first lines the
    // model dropped meanwhile.
    int frameMs_ = 0;
    QTimer frame_;
    QList<ShownLine> waiting_;
    int waitingDrops_ = 0;
    bool backgroundWaits_ = false;
    QColor waitingBackground_;
    QToolButton *toEndButton_ = nullptr;
    QString logFolder_;
    std::function<bool(const QUrl &)> urlOpener_;
};

} // namespace ztl
