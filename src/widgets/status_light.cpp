/*
 * Paints a round lamp, as large as the shorter side allows, in the colour of its current state.
 * The setters store a value and call update(), so the repaint comes later from the event loop.
 */
#include "widgets/status_light.h"

#include "widgets/pictures.h"

#include <QPainter>

namespace ztl {

StatusLight::StatusLight(QWidget *parent) : QWidget(parent) {}

void StatusLight::setLit(bool lit)
{
    if (lit_ == lit)
        return;
    lit_ = lit;
    update();
}

void StatusLight::setLitColour(const QColor &colour)
{
    litColour_ = colour;
    update();
}

void StatusLight::setUnlitColour(const QColor &colour)
{
    unlitColour_ = colour;
    update();
}

void StatusLight::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A 50 x 32 widget gets a 32 pixel lamp at x = 9, y = 0.
    const int side = qMin(width(), height());
    const QPixmap lamp = pictures::lampPixmap(currentColour(), side);
    painter.drawPixmap((width() - side) / 2, (height() - side) / 2, lamp);
}

void StatusLight::setState(bool lit, const QString &hint)
{
    setLit(lit);
    setToolTip(hint);
}

} // namespace ztl
