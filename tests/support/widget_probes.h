#pragma once

// Looking at widgets and working them as a user does, for the widget tests. Header-only,
// because the support library does not link widgets.

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QStringList>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

namespace ztl::test {

inline QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Turns the mouse wheel over the middle of a widget as the window system does: the event goes to
// the window, which hands it to the widget under the pointer, and the application applies its
// rules on the way (a WheelFocus control takes the focus; an ignored event goes to the parent).
inline void turnWheel(QWidget *over, int angle)
{
    QWidget *window = over->window();
    const QPoint centre(over->width() / 2, over->height() / 2);
    QWheelEvent e(QPointF(over->mapTo(window, centre)), QPointF(over->mapToGlobal(centre)),
                  QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QSpontaneKeyEvent::setSpontaneous(&e);
    qApp->notify(window->windowHandle(), &e);
}

// Whether some pixel of the image is within a small distance of this colour (the red, green and
// blue differences summed): text is drawn anti-aliased, so the glyphs' cores come close to the
// pen colour without always matching it.
inline bool hasPixel(const QImage &image, const QColor &colour, int tolerance = 48)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p(image.pixel(x, y));
            if (qAbs(p.red() - colour.red()) + qAbs(p.green() - colour.green()) +
                    qAbs(p.blue() - colour.blue()) <=
                tolerance)
                return true;
        }
    return false;
}

} // namespace ztl::test
