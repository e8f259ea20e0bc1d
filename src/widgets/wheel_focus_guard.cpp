#include "widgets/wheel_focus_guard.h"

#include <QEvent>
#include <QWidget>

namespace ztl {

WheelFocusGuard::WheelFocusGuard(QWidget *control) : QObject(control) {}

void WheelFocusGuard::install(QWidget *control)
{
    if (control->focusPolicy() == Qt::WheelFocus)
        control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(new WheelFocusGuard(control));
}

bool WheelFocusGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && !static_cast<QWidget *>(watched)->hasFocus()) {
        // Kept from the control, and ignored, so that the application passes it on to the
        // parent.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ztl
