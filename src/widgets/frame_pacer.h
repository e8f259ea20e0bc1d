#pragma once

#include <QObject>
#include <QTimer>

class QWidget;

namespace ztl {

// Paints a window at most once a frame. A repaint the window's widgets ask for waits until the
// frame ends, so that what changes within one frame is painted together: while the module is
// polled, a reply's views and its monitor line and, a millisecond later, the next request's
// line are one paint (and one round trip to the display) instead of two. What the display
// asks for (the window shown, uncovered or resized) is painted at once, as ever.
class FramePacer : public QObject {
    Q_OBJECT
public:
    // Paces window (a top-level widget), which must outlive the pacer or own it.
    FramePacer(QWidget *window, int frameMs);

    int frameInterval() const { return frameMs_; }

signals:
    // The window is about to be painted: what waits to be shown may go in now.
    void aboutToPaint();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window_;
    int frameMs_;
    QTimer frame_;
    bool releasing_ = false;
};

} // namespace ztl
