#pragma once

#include <QScrollArea>

namespace ztl {

// A scroll box whose children are placed at absolute positions on its content widget
// (content()); the scrolled range follows the children. The mouse wheel moves the content by
// wheelStep pixels per notch (120 eighths of a degree) and is not passed on; a touchpad or a
// fine-grained wheel reports parts of a notch, which add up from one event to the next, so
// they scroll as far as whole notches would. Entering the box takes the keyboard focus so that
// the wheel scrolls it at once.
class ScrollBox : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollBox(QWidget *parent = nullptr);

    QWidget *content() const { return widget(); }
    int wheelStep() const { return wheelStep_; }
    void setWheelStep(int pixels) { wheelStep_ = pixels; }
    // Sets both scroll positions to 0.
    void scrollToOrigin();
    // Resizes the content to the bounding rectangle of its visible children. Runs by itself
    // after children are added, moved, resized, shown or hidden.
    void fitContent();

protected:
    void wheelEvent(QWheelEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleFit();

    int wheelStep_ = 20;
    // What the wheel turned but has not scrolled yet, in 1/120 pixel.
    int wheelRemainder_ = 0;
    bool fitPending_ = false;
};

} // namespace ztl
