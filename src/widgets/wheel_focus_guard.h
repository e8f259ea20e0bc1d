#pragma once

#include <QObject>

class QWidget;

namespace ztl {

// Lets a value control (list, spin box, numeric edit) take the mouse wheel only while it has
// the keyboard focus. Without focus the wheel goes on to the page under the control, which
// scrolls as usual, instead of changing a value the user never looked at on the way past.
//
// The control also stops taking the focus from the wheel (StrongFocus instead of WheelFocus):
// Qt hands a WheelFocus control the focus just before it delivers the wheel to it, so it would
// always seem to have the focus when asked.
class WheelFocusGuard : public QObject {
    Q_OBJECT
public:
    // Guards control; the guard is a child of the control.
    static void install(QWidget *control);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WheelFocusGuard(QWidget *control);
};

} // namespace ztl
