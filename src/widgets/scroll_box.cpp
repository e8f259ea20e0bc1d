/*
 * Scrolls a content widget whose size follows its children. The event filter notices children that
 * come, go, move or change visibility, and scheduleFit folds a burst of such events into one
 * queued fitContent, which runs from the event loop. Wheel turns gather in wheelRemainder_ and
 * reach the vertical scroll bar as whole pixels.
 */
#include "widgets/scroll_box.h"

#include <QChildEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace ztl {

ScrollBox::ScrollBox(QWidget *parent) : QScrollArea(parent)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("content"));
    content->resize(0, 0);
    content->installEventFilter(this);
    setWidget(content);
    // Otherwise the scroll area would resize the content itself and undo fitContent.
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void ScrollBox::scrollToOrigin()
{
    wheelRemainder_ = 0;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

void ScrollBox::fitContent()
{
    fitPending_ = false;
    QRect bounds(0, 0, 0, 0);
    for (QObject *child : content()->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        // isHidden, not !isVisible: until the box itself is shown, its children are not visible
        // either and would be left out.
        if (w && !w->isHidden())
            bounds |= w->geometry();
    }
    // QRect's right() is left + width - 1, hence the + 1. A child at (10, 20) sized 100 x 30 gives
    // 110 x 50; no children give 0 x 0.
    content()->resize(qMax(0, bounds.right() + 1), qMax(0, bounds.bottom() + 1));
}

void ScrollBox::scheduleFit()
{
    if (fitPending_)
        return;
    fitPending_ = true;
    QMetaObject::invokeMethod(this, &ScrollBox::fitContent, Qt::QueuedConnection);
}

bool ScrollBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == content()) {
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (event->type() == QEvent::ChildAdded && child->isWidgetType())
                child->installEventFilter(this);
            scheduleFit();
        }
    } else if (watched->isWidgetType() && watched->parent() == content()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            scheduleFit();
            break;
        default:
            break;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void ScrollBox::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    // A turn the other way starts afresh instead of first paying back the rest of the last one.
    if ((delta > 0 && wheelRemainder_ < 0) || (delta < 0 && wheelRemainder_ > 0))
        wheelRemainder_ = 0;
    // With a step of 20, a delta of 8 adds 160: one pixel is scrolled and 40 stays for the next
    // event.
    wheelRemainder_ += delta * wheelStep_;
    const int pixels = wheelRemainder_ / 120;
    wheelRemainder_ -= pixels * 120;
    if (pixels != 0) {
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(bar->value() - pixels);
    }
    event->accept();
}

void ScrollBox::enterEvent(QEnterEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    QScrollArea::enterEvent(event);
}

} // namespace ztl
