#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>

class QPainter;
class QRect;

namespace ztl {

// The program draws its own pictures, so it ships no image files.
namespace pictures {

// Tool button pictures, 24 x 24.
inline constexpr int toolIconSize = 24;

// The program's own icon: a module with its terminals and signal lamps, drawn at 16 to 128
// pixels.
QIcon applicationIcon();

QIcon aboutIcon();
QIcon portSettingsIcon();
// Four states: Normal/Off (released: plugs apart), Normal/On (down: plugs joined),
// Disabled (grey), Active (hovered: plugs apart, highlighted).
QIcon connectIcon();
QIcon syncClockIcon();
QIcon readConfigIcon();
QIcon writeConfigIcon();
// A configuration kept in a file: saving it, loading it.
QIcon saveConfigFileIcon();
QIcon loadConfigFileIcon();
// A sheet with a table and a tick: the commissioning report.
QIcon reportIcon();

// A round lamp of the given colour filling a size x size square.
QPixmap lampPixmap(const QColor &colour, int size);

// The seven 16 x 16 pictures of ImageListZTL, in ImageIndex order.
QList<QPixmap> imageListZtl();

} // namespace pictures

// A fixed list of equally sized pictures addressed by index, like the window's image list
// (whose indices are ImageIndex).
class ImageList {
public:
    explicit ImageList(QList<QPixmap> images = {});

    int count() const { return static_cast<int>(images_.size()); }
    // An index outside the list gives a null pixmap.
    QPixmap pixmap(int index) const;
    // Draws picture index stretched to rect; an index outside the list draws nothing.
    void draw(QPainter &painter, const QRect &rect, int index) const;

private:
    QList<QPixmap> images_;
};

} // namespace ztl
