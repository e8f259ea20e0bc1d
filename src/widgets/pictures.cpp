/*
 * Draws the program's icons and small pictures in code, with no image files. Each drawing function
 * starts from a transparent pixmap made by blank, turns on smoothing with antialiased and paints
 * its shapes back to front, so the order of the drawing calls decides what covers what. The tool
 * pictures then pass through iconWithGreyed or connectIcon, which add the disabled look, while the
 * list pictures are gathered in a fixed order and reached by index through ImageList. As QPixmap
 * is used throughout, the application object must exist before anything here is called.
 */
#include "widgets/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace ztl {

namespace {

QPixmap blank(int size)
{
    QPixmap pm(size, size);
    // A new pixmap's content is undefined until it is filled; the transparent ground lets the
    // button show around the shape.
    pm.fill(Qt::transparent);
    return pm;
}

void antialiased(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
}

// Greys a picture out for the disabled state of a button.
QPixmap greyed(const QPixmap &source)
{
    // In this format colour and alpha are stored independently, so the grey can be written without
    // scaling it by the alpha.
    QImage img = source.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = img.pixel(x, y);
            // One part of the pixel's own grey to two parts of 192 flattens the contrast: black
            // becomes 128 and white 213. Alpha drops by a third, 255 to 170, and clear pixels stay
            // clear.
            const int g = (qGray(px) + 2 * 192) / 3;
            img.setPixel(x, y, qRgba(g, g, g, qAlpha(px) * 2 / 3));
        }
    }
    return QPixmap::fromImage(img);
}

// The disabled picture is supplied here, so the look does not depend on what the style would
// generate for a disabled button.
QIcon iconWithGreyed(const QPixmap &normal)
{
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal, QIcon::Off);
    icon.addPixmap(greyed(normal), QIcon::Disabled, QIcon::Off);
    return icon;
}

// A sheet of paper with a folded corner, used by the two configuration pictures.
void drawSheet(QPainter &p)
{
    QPainterPath sheet;
    sheet.moveTo(4, 2);
    sheet.lineTo(14, 2);
    sheet.lineTo(19, 7);
    sheet.lineTo(19, 22);
    sheet.lineTo(4, 22);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(70, 70, 90), 1));
    p.setBrush(QColor(255, 255, 250));
    p.drawPath(sheet);
    p.setBrush(QColor(210, 210, 220));
    // The fold's long side is the slanted edge of the sheet, from (14, 2) to (19, 7).
    p.drawPolygon(QPolygonF({QPointF(14, 2), QPointF(14, 7), QPointF(19, 7)}));
    p.setPen(QPen(QColor(120, 120, 160), 1));
    // Four lines, at 10, 13, 16 and 19. They stop at x = 13, where the head of the arrow that
    // configPixmap puts at x = 18 begins.
    for (int y = 10; y <= 19; y += 3)
        p.drawLine(QPointF(7, y), QPointF(13, y));
}

// A thick arrow along the vertical axis; up = true points up.
void drawVerticalArrow(QPainter &p, qreal cx, qreal top, qreal bottom, bool up, const QColor &c)
{
    // Serves as both the height and the half width of the head, so its edges slope at 45 degrees;
    // the shaft is 4 wide. In both directions top must be the smaller y, and the arrow has to be
    // longer than the head. For cx = 18 and top = 9 pointing up, the tip is (18, 9) and the barbs
    // are (13, 14) and (23, 14).
    const qreal head = 5;
    QPolygonF arrow;
    if (up) {
        arrow << QPointF(cx, top) << QPointF(cx + head, top + head) << QPointF(cx + 2, top + head)
              << QPointF(cx + 2, bottom) << QPointF(cx - 2, bottom) << QPointF(cx - 2, top + head)
              << QPointF(cx - head, top + head);
    } else {
        arrow << QPointF(cx, bottom) << QPointF(cx + head, bottom - head)
              << QPointF(cx + 2, bottom - head) << QPointF(cx + 2, top) << QPointF(cx - 2, top)
              << QPointF(cx - 2, bottom - head) << QPointF(cx - head, bottom - head);
    }
    p.setPen(QPen(c.darker(160), 1));
    p.setBrush(c);
    p.drawPolygon(arrow);
}

// A white letter i on a blue ball. Like the other tool pictures it uses fixed coordinates on a
// grid about 24 wide, so a different toolIconSize would change the canvas but not the drawing.
QPixmap aboutPixmap()
{
    QPixmap pm = blank(pictures::toolIconSize);
    QPainter p(&pm);
    antialiased(p);
    // The gradient's centre lies up and to the left of the ball's centre (12, 12), which makes the
    // light seem to fall from there.
    QRadialGradient g(QPointF(9, 8), 14);
    g.setColorAt(0, QColor(120, 170, 255));
    g.setColorAt(1, QColor(20, 60, 170));
    p.setPen(QPen(QColor(10, 30, 100), 1));
    p.setBrush(g);
    // Half coordinates put the edges of the one-pixel outline on whole pixels, 1 to 2 on the left,
    // so it stays crisp where it runs straight.
    p.drawEllipse(QRectF(1.5, 1.5, 21, 21));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(10.5, 5, 3, 3));
    p.drawRoundedRect(QRectF(10.5, 9.5, 3, 9), 1, 1);
    p.drawRect(QRectF(9, 17, 6, 1.5));
    return pm;
}

// The program's icon on a 64 x 64 grid, scaled to size: a DIN-rail module with rows of
// terminal screws above and below and a column of signal lamps on its front.
QPixmap applicationPixmap(int size)
{
    QPixmap pm = blank(size);
    QPainter p(&pm);
    antialiased(p);
    // Pen widths are scaled along with the shapes: at size 16 the factor is 0.25 and the housing's
    // outline of 2 becomes half a pixel.
    p.scale(size / 64.0, size / 64.0);

    // The housing.
    QLinearGradient housing(QPointF(0, 0), QPointF(64, 0));
    housing.setColorAt(0, QColor(236, 238, 242));
    housing.setColorAt(1, QColor(190, 196, 206));
    p.setPen(QPen(QColor(70, 76, 90), 2));
    p.setBrush(housing);
    p.drawRoundedRect(QRectF(8, 3, 48, 58), 5, 5);

    // Terminal screws, three above and three below.
    p.setPen(QPen(QColor(60, 60, 70), 1.2));
    p.setBrush(QColor(160, 166, 176));
    for (int i = 0; i < 3; ++i) {
        for (const qreal y : {11.0, 53.0}) {
            // The screws stand at x = 20, 32 and 44, symmetric about the middle of the grid.
            const QPointF centre(20 + 12 * i, y);
            p.drawEllipse(centre, 4.2, 4.2);
            p.drawLine(centre - QPointF(2.6, 0), centre + QPointF(2.6, 0));
        }
    }

    // The front panel in the window's navy, with its lamps: on (red), off (green).
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 128));
    p.drawRoundedRect(QRectF(14, 19, 36, 26), 3, 3);
    const QColor lamps[] = {QColor(255, 40, 40), QColor(40, 210, 70), QColor(40, 210, 70),
                            QColor(255, 40, 40)};
    for (int i = 0; i < 4; ++i) {
        // The lamps' centres run from 21 to 42.9, inside the panel's 14 to 50.
        const QPointF centre(21 + 7.3 * i, 27);
        QRadialGradient glow(centre - QPointF(1, 1), 4);
        glow.setColorAt(0, lamps[i].lighter(170));
        glow.setColorAt(1, lamps[i]);
        p.setBrush(glow);
        p.drawEllipse(centre, 2.8, 2.8);
    }
    p.setBrush(QColor(200, 210, 255));
    // Three bars like lines of text, 26, 20 and 14 wide, the last ending at 42.9, above the
    // panel's lower edge at 45.
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(19, 35.5 + 3 * i, 26 - 6 * i, 1.4));
    return pm;
}

// A nine-pin D connector and a small gear: the port's line settings.
QPixmap portSettingsPixmap()
{
    QPixmap pm = blank(pictures::toolIconSize);
    QPainter p(&pm);
    antialiased(p);
    QPolygonF shell({QPointF(1, 5), QPointF(21, 5), QPointF(18, 15), QPointF(4, 15)});
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(180, 180, 190));
    p.drawPolygon(shell);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPointF(4.5 + i * 3.3, 8.5), 1.1, 1.1);
    // The lower row starts 1.7 further right, about half the spacing of 3.3, so its pins sit
    // between those of the upper row.
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(6.2 + i * 3.3, 12), 1.1, 1.1);

    // the gear
    const QPointF c(17, 18);
    p.setBrush(QColor(230, 160, 20));
    p.setPen(QPen(QColor(120, 70, 0), 1));
    QPainterPath gear;
    for (int i = 0; i < 8; ++i) {
        const qreal a = i * std::numbers::pi / 4;
        const QPointF d(std::cos(a), std::sin(a));
        // Each tooth is a small upright square centred 4.6 from the middle, just outside the hub's
        // radius of 4.5, so about half of it sticks out.
        gear.addRect(QRectF(c + d * 4.6 - QPointF(1.2, 1.2), QSizeF(2.4, 2.4)));
    }
    gear.addEllipse(c, 4.5, 4.5);
    // simplified() merges teeth and hub into one outline. Without it the odd-even fill would leave
    // holes where they overlap, and the pen would trace the hidden edges.
    p.drawPath(gear.simplified());
    p.setBrush(Qt::white);
    p.drawEllipse(c, 1.6, 1.6);
    return pm;
}

// Two plug halves; joined = the link is switched on.
QPixmap plugPixmap(bool joined, bool highlighted)
{
    QPixmap pm = blank(pictures::toolIconSize);
    QPainter p(&pm);
    antialiased(p);
    // Apart, the left half ends at 9.5, its pins at 12.5 and the socket begins at 14.5, leaving a
    // visible gap. Joined, the pins reach 14 and the socket begins at 13.
    const qreal gap = joined ? 0 : 3;
    const QColor body = joined ? QColor(30, 150, 40) : QColor(200, 40, 30);
    const QColor lightBody = highlighted ? body.lighter(140) : body;

    // cable ends
    p.setPen(QPen(QColor(50, 50, 50), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(1, 12), QPointF(5, 12));
    p.drawLine(QPointF(19, 12), QPointF(23, 12));

    p.setPen(QPen(lightBody.darker(170), 1));
    p.setBrush(lightBody);
    // left half with the pins
    p.drawRoundedRect(QRectF(5, 7, 6 - gap / 2, 10), 1.5, 1.5);
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(11 - gap / 2, 9, 3, 1.5));
    p.drawRect(QRectF(11 - gap / 2, 13.5, 3, 1.5));
    // right half, the socket
    p.setBrush(lightBody);
    // Painted after the pins, so that in the joined picture it covers their ends and they seem to
    // go in.
    p.drawRoundedRect(QRectF(13 + gap / 2, 6, 6 - gap / 2, 12), 1.5, 1.5);
    if (!joined) {
        p.setPen(QPen(QColor(255, 220, 0), 1.5));
        p.drawLine(QPointF(12, 2), QPointF(11, 5));
        p.drawLine(QPointF(12, 22), QPointF(13, 19));
    }
    return pm;
}

QPixmap clockPixmap()
{
    QPixmap pm = blank(pictures::toolIconSize);
    QPainter p(&pm);
    antialiased(p);
    const QPointF c(12, 12);
    p.setPen(QPen(QColor(40, 40, 60), 1.2));
    p.setBrush(QColor(255, 255, 240));
    p.drawEllipse(c, 8, 8);
    for (int i = 0; i < 12; ++i) {
        const qreal a = i * std::numbers::pi / 6;
        // Angles count clockwise from twelve o'clock, with y growing downwards: i = 3 gives (1,
        // 0), the three o'clock mark.
        const QPointF d(std::sin(a), -std::cos(a));
        p.drawLine(c + d * 6.5, c + d * 7.5);
    }
    p.setPen(QPen(QColor(20, 20, 20), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, c + QPointF(0, -5.5));
    p.drawLine(c, c + QPointF(3.5, 2));
    // the two turning arrows of a synchronisation
    p.setPen(QPen(QColor(0, 130, 0), 1.6));
    p.setBrush(Qt::NoBrush);
    // Arc angles are in sixteenths of a degree, counter-clockwise from three o'clock: this one
    // covers 100 to 170 degrees at the upper left, the next the same span half a turn on.
    p.drawArc(QRectF(1, 1, 22, 22), 100 * 16, 70 * 16);
    p.drawArc(QRectF(1, 1, 22, 22), 280 * 16, 70 * 16);
    p.setBrush(QColor(0, 130, 0));
    p.setPen(Qt::NoPen);
    // The heads sit at the 170 and 350 degree ends of the arcs and are each other's half-turn
    // about (12, 12), so moving one means moving the other to match.
    p.drawPolygon(QPolygonF({QPointF(0, 9), QPointF(5, 9), QPointF(2, 13)}));
    p.drawPolygon(QPolygonF({QPointF(24, 15), QPointF(19, 15), QPointF(22, 11)}));
    return pm;
}

QPixmap configPixmap(bool write)
{
    QPixmap pm = blank(pictures::toolIconSize);
    QPainter p(&pm);
    antialiased(p);
    // The sheet goes first because the arrow's shaft, from x = 16 to 20, lies over its right edge.
    drawSheet(p);
    if (write)
        drawVerticalArrow(p, 18, 9, 23, true, QColor(220, 50, 30));
    else
        drawVerticalArrow(p, 18, 9, 23, false, QColor(30, 90, 220));
    return pm;
}

// A configuration kept in a file: a diskette for saving, an opened folder with the sheet coming
// out for loading.
QPixmap configFilePixmap(bool save)
{
    QPixmap pm = blank(pictures::toolIconSize);
    QPainter p(&pm);
    antialiased(p);
    if (save) {
        QPainterPath disk;
        disk.moveTo(2, 3);
        disk.lineTo(18, 3);
        disk.lineTo(22, 7);
        disk.lineTo(22, 22);
        disk.lineTo(2, 22);
        disk.closeSubpath();
        p.setPen(QPen(QColor(30, 40, 90), 1));
        p.setBrush(QColor(60, 90, 170));
        p.drawPath(disk);
        p.setBrush(QColor(200, 205, 215)); // shutter
        p.drawRect(QRectF(6, 3.5, 10, 6));
        // The body's colour again, so that this rectangle looks like an opening in the shutter.
        p.setBrush(QColor(60, 90, 170));
        p.drawRect(QRectF(12, 4.5, 2.5, 4));
        p.setBrush(QColor(255, 255, 250)); // label
        p.drawRect(QRectF(5, 13, 14, 8.5));
        p.setPen(QPen(QColor(120, 120, 160), 1));
        for (int y = 15; y <= 19; y += 2)
            p.drawLine(QPointF(7, y), QPointF(17, y));
        return pm;
    }
    // the folder's back, the sheet standing in it, then the folder's open front
    p.setPen(QPen(QColor(120, 90, 20), 1));
    p.setBrush(QColor(225, 180, 60));
    QPainterPath back;
    back.moveTo(1.5, 8);
    back.lineTo(1.5, 22);
    back.lineTo(20, 22);
    back.lineTo(20, 10);
    back.lineTo(10, 10);
    back.lineTo(8, 8);
    back.closeSubpath();
    p.drawPath(back);
    p.setPen(QPen(QColor(70, 70, 90), 1));
    p.setBrush(QColor(255, 255, 250));
    p.drawRect(QRectF(6, 6, 10, 12));
    p.setPen(QPen(QColor(120, 120, 160), 1));
    // The lines end at y = 13 because the folder's front, painted afterwards, covers the sheet
    // from 14 down.
    for (int y = 9; y <= 13; y += 2)
        p.drawLine(QPointF(8, y), QPointF(14, y));
    p.setPen(QPen(QColor(120, 90, 20), 1));
    p.setBrush(QColor(245, 205, 90));
    p.drawPolygon(QPolygonF({QPointF(1.5, 22), QPointF(5, 14), QPointF(23, 14), QPointF(20, 22)}));
    drawVerticalArrow(p, 18, 1, 11, true, QColor(30, 150, 60));
    return pm;
}

// ImageListZTL pictures, 16 x 16.
QPixmap listArrow(int direction) // 0 down, 1 left, 2 right, 3 up
{
    QPixmap pm = blank(16);
    QPainter p(&pm);
    antialiased(p);
    // drawn pointing right, then turned
    p.translate(8, 8);
    // Indexed by direction, which must be 0 to 3. With y pointing down a positive angle turns
    // clockwise, so 90 takes the right-pointing arrow to down and 270 to up. The origin was moved
    // to (8, 8) first so that the turn is about the picture's centre.
    static constexpr qreal angles[] = {90, 180, 0, 270};
    p.rotate(angles[direction]);
    QPolygonF arrow({QPointF(6, 0), QPointF(0, -5.5), QPointF(0, -2.5), QPointF(-6, -2.5),
                     QPointF(-6, 2.5), QPointF(0, 2.5), QPointF(0, 5.5)});
    const QColor colour = direction == 2 ? QColor(0, 128, 128) : QColor(0, 0, 160);
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(colour);
    p.drawPolygon(arrow);
    return pm;
}

QPixmap listQuestion()
{
    QPixmap pm = blank(16);
    QPainter p(&pm);
    antialiased(p);
    p.setPen(QPen(QColor(150, 120, 0), 1));
    p.setBrush(QColor(255, 220, 0));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    // The question mark is drawn, not written: a font of its own would be looked up and
    // loaded at start for this one glyph.
    QPainterPath mark;
    mark.moveTo(5.4, 6.1);
    mark.cubicTo(5.4, 2.9, 10.6, 2.9, 10.6, 6.0);
    mark.cubicTo(10.6, 7.9, 8.0, 8.0, 8.0, 10.0);
    // The curve is open, and a brush would fill the area between it and the line joining its ends.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(60, 40, 0), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(mark);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 40, 0));
    p.drawEllipse(QPointF(8.0, 12.4), 1.2, 1.2);
    return pm;
}

QPixmap listBlueDot()
{
    QPixmap pm = blank(16);
    QPainter p(&pm);
    antialiased(p);
    // Centred one unit up and left of the dot for a lit look, like the lamps.
    QRadialGradient g(QPointF(7, 7), 4);
    g.setColorAt(0, QColor(110, 160, 255));
    g.setColorAt(1, QColor(0, 40, 200));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QPointF(8, 8), 3.5, 3.5);
    return pm;
}

QPixmap listRedCross()
{
    QPixmap pm = blank(16);
    QPainter p(&pm);
    antialiased(p);
    p.setPen(QPen(QColor(130, 0, 0), 1));
    p.setBrush(QColor(220, 20, 20));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 5), QPointF(11, 11));
    p.drawLine(QPointF(11, 5), QPointF(5, 11));
    return pm;
}

} // namespace

namespace pictures {

QIcon applicationIcon()
{
    QIcon icon;
    // Each size is drawn afresh from the 64-unit grid instead of being scaled from one bitmap,
    // which keeps the small icons smoother.
    for (const int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(applicationPixmap(size));
    return icon;
}

QIcon aboutIcon()
{
    return iconWithGreyed(aboutPixmap());
}
QIcon portSettingsIcon()
{
    return iconWithGreyed(portSettingsPixmap());
}
QIcon syncClockIcon()
{
    return iconWithGreyed(clockPixmap());
}
QIcon readConfigIcon()
{
    return iconWithGreyed(configPixmap(false));
}
QIcon writeConfigIcon()
{
    return iconWithGreyed(configPixmap(true));
}
QIcon saveConfigFileIcon()
{
    return iconWithGreyed(configFilePixmap(true));
}
QIcon loadConfigFileIcon()
{
    return iconWithGreyed(configFilePixmap(false));
}

QIcon reportIcon()
{
    QPixmap pm = blank(pictures::toolIconSize);
    QPainter p(&pm);
    antialiased(p);
    p.setPen(QPen(QColor(70, 70, 90), 1));
    p.setBrush(QColor(255, 255, 250));
    QPainterPath sheet;
    sheet.moveTo(4.5, 1.5);
    sheet.lineTo(15, 1.5);
    sheet.lineTo(19.5, 6);
    sheet.lineTo(19.5, 22.5);
    sheet.lineTo(4.5, 22.5);
    sheet.closeSubpath();
    p.drawPath(sheet);
    p.setPen(QPen(QColor(120, 120, 160), 1));
    for (int y = 8; y <= 17; y += 3)
        p.drawLine(QPointF(7, y), QPointF(17, y));
    // An upright line across the rows turns them into a two-column table.
    p.drawLine(QPointF(11, 6.5), QPointF(11, 17));
    p.setPen(QPen(QColor(20, 140, 40), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF{QPointF(12, 19), QPointF(15, 22), QPointF(22, 13)});
    // Painting must finish here, because iconWithGreyed copies and reads the pixmap while the
    // painter is still in scope.
    p.end();
    return iconWithGreyed(pm);
}

// Off shows the halves apart and On shows them joined, so a checkable button changes picture with
// its state. The Active pair, with lighter bodies, is for a button under the mouse.
QIcon connectIcon()
{
    QIcon icon;
    const QPixmap apart = plugPixmap(false, false);
    const QPixmap joined = plugPixmap(true, false);
    icon.addPixmap(apart, QIcon::Normal, QIcon::Off);
    icon.addPixmap(joined, QIcon::Normal, QIcon::On);
    icon.addPixmap(greyed(apart), QIcon::Disabled, QIcon::Off);
    icon.addPixmap(greyed(joined), QIcon::Disabled, QIcon::On);
    icon.addPixmap(plugPixmap(false, true), QIcon::Active, QIcon::Off);
    icon.addPixmap(plugPixmap(true, true), QIcon::Active, QIcon::On);
    return icon;
}

QPixmap lampPixmap(const QColor &colour, int size)
{
    QPixmap pm = blank(size);
    QPainter p(&pm);
    antialiased(p);
    // Leaves a margin of 2 for the outline, so size must be above 4. At size 16 the radius is 6,
    // the centre (8, 8) and the bright spot (6, 6).
    const qreal r = size / 2.0 - 2;
    const QPointF c(size / 2.0, size / 2.0);
    QRadialGradient g(c - QPointF(r / 3, r / 3), r * 1.3);
    g.setColorAt(0, colour.lighter(180));
    g.setColorAt(0.5, colour);
    g.setColorAt(1, colour.darker(170));
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    return pm;
}

QList<QPixmap> imageListZtl()
{
    // The position in this list is the index ImageList takes: arrows at 0 to 3 in listArrow's own
    // order, then the question mark at 4, the dot at 5 and the cross at 6. New pictures belong at
    // the end, or the existing indices shift. Every call draws the whole set again.
    return {listArrow(0),   listArrow(1),  listArrow(2),  listArrow(3),
            listQuestion(), listBlueDot(), listRedCross()};
}

} // namespace pictures

ImageList::ImageList(QList<QPixmap> images) : images_(std::move(images)) {}

QPixmap ImageList::pixmap(int index) const
{
    // An index outside the list, such as -1, gives a null pixmap; draw paints nothing for it.
    if (index < 0 || index >= count())
        return {};
    return images_.at(index);
}

void ImageList::draw(QPainter &painter, const QRect &rect, int index) const
{
    if (index < 0 || index >= count())
        return;
    // The picture is stretched to fill rect, so a rect that is not square distorts the 16 x 16
    // pictures.
    painter.drawPixmap(rect, images_.at(index));
}

} // namespace ztl
