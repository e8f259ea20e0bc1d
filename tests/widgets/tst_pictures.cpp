// The pictures the program draws for itself.

#include "widgets/pictures.h"

#include <QPainter>
#include <QTest>

using namespace ztl;

namespace {

// Checks drawn pictures by measuring pixels instead of comparing them with stored images. Pictures
// come as an ImageList, icons or pixmaps, are turned into QImage, and are then judged by size,
// colour ranges, shape and difference from one another. countPixels visits the whole image and
// adds one where the predicate holds, and opaque serves as the predicate for shape and area. The
// tests build their own pictures and share no state, so their order does not matter.
int countPixels(const QImage &image, const std::function<bool(const QColor &)> &match)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += match(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

// The limit of 200 out of 255 leaves out faint edge pixels: alpha 128 does not count, alpha 255
// does.
bool opaque(const QColor &c)
{
    return c.alpha() > 200;
}

} // namespace

class TestPictures : public QObject {
    Q_OBJECT

private slots:
    void imageListHasSevenDistinct16x16();
    void imageListColours();
    void arrowsPointTheirWay();
    void imageListOutsideIndexDrawsNothing();
    void toolIconsAreDistinct();
    void connectIconHasFourStates();
    void lampTakesItsColour();
};

void TestPictures::imageListHasSevenDistinct16x16()
{
    const ImageList list(pictures::imageListZtl());
    QCOMPARE(list.count(), 7);
    for (int i = 0; i < 7; ++i) {
        QCOMPARE(list.pixmap(i).size(), QSize(16, 16));
        // A blank picture has the right size too, so a minimum of drawn pixels is asked for.
        QVERIFY(countPixels(list.pixmap(i).toImage(), opaque) > 6);
        // Comparing with earlier pictures only takes each pair once: 21 pairs for seven pictures.
        for (int j = 0; j < i; ++j)
            QVERIFY2(list.pixmap(i).toImage() != list.pixmap(j).toImage(),
                     qPrintable(QStringLiteral("%1 == %2").arg(i).arg(j)));
    }
}

void TestPictures::imageListColours()
{
    const ImageList list(pictures::imageListZtl());
    const auto has = [&](int index, const std::function<bool(const QColor &)> &m) {
        return countPixels(list.pixmap(index).toImage().convertToFormat(QImage::Format_ARGB32), m);
    };
    // 2: teal arrow
    QVERIFY(has(2, [](const QColor &c) {
                // The cap on red separates teal from white and grey: (0, 128, 128) matches, (255,
                // 255, 255) does not.
                return opaque(c) && c.green() > 90 && c.blue() > 90 && c.red() < 40;
            }) > 20);
    // 4: yellow circle
    QVERIFY(has(4, [](const QColor &c) {
                return opaque(c) && c.red() > 200 && c.green() > 180 && c.blue() < 80;
            }) > 60);
    // 5: a small blue dot: blue, and much smaller than the circles
    const int dot = has(5, opaque);
    QVERIFY(has(5, [](const QColor &c) { return opaque(c) && c.blue() > 150 && c.red() < 120; }) >
            10);
    // Integer division: if the yellow circle had 100 opaque pixels, the dot could have at most 32.
    QVERIFY(dot < has(4, opaque) / 3);
    // 6: red circle with white cross
    QVERIFY(has(6, [](const QColor &c) {
                return opaque(c) && c.red() > 180 && c.green() < 60 && c.blue() < 60;
            }) > 60);
    QVERIFY(has(6, [](const QColor &c) {
                // This range cannot overlap the red one above, which needs green and blue below
                // 60, so a pixel is counted for the circle or the cross, not both.
                return opaque(c) && c.red() > 230 && c.green() > 230 && c.blue() > 230;
            }) > 5);
}

// The widest cross-section of an arrow is the base of its head, which lies in the half the
// arrow points to.
void TestPictures::arrowsPointTheirWay()
{
    const ImageList list(pictures::imageListZtl());
    // widest row (vertical = false: widest column) of picture index
    const auto widest = [&](int index, bool rows) {
        const QImage img = list.pixmap(index).toImage();
        int best = -1;
        int bestCount = -1;
        for (int i = 0; i < 16; ++i) {
            int count = 0;
            for (int j = 0; j < 16; ++j)
                count += opaque(rows ? img.pixelColor(j, i) : img.pixelColor(i, j)) ? 1 : 0;
            if (count > bestCount) {
                bestCount = count;
                best = i;
            }
        }
        return best;
    };
    QVERIFY(widest(0, true) >= 8);  // down
    QVERIFY(widest(1, false) <= 7); // left
    QVERIFY(widest(2, false) >= 8); // right
    QVERIFY(widest(3, true) <= 7);  // up
}

void TestPictures::imageListOutsideIndexDrawsNothing()
{
    const ImageList list(pictures::imageListZtl());
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // The copy shares its pixels with image until the painter first writes, when image detaches,
    // so the white original is kept here.
    const QImage before = image;
    QPainter painter(&image);
    // The valid indexes are 0 to 6, so 7 and -1 are the nearest ones outside on either side.
    list.draw(painter, image.rect(), 7);
    list.draw(painter, image.rect(), -1);
    painter.end();
    QCOMPARE(image, before);
    QVERIFY(list.pixmap(7).isNull());
}

void TestPictures::toolIconsAreDistinct()
{
    const QList<QIcon> icons = {pictures::aboutIcon(),          pictures::portSettingsIcon(),
                                pictures::connectIcon(),        pictures::syncClockIcon(),
                                pictures::readConfigIcon(),     pictures::writeConfigIcon(),
                                pictures::saveConfigFileIcon(), pictures::loadConfigFileIcon()};
    QList<QImage> images;
    for (const QIcon &icon : icons) {
        QVERIFY(!icon.isNull());
        images << icon.pixmap(pictures::toolIconSize).toImage();
    }
    for (int i = 0; i < images.size(); ++i)
        for (int j = 0; j < i; ++j)
            QVERIFY(images.at(i) != images.at(j));
}

void TestPictures::connectIconHasFourStates()
{
    // On and Off are the pressed and released states of a checkable button, and Active is the mode
    // under the mouse.
    const QIcon icon = pictures::connectIcon();
    const int s = pictures::toolIconSize;
    const QImage up = icon.pixmap(s, QIcon::Normal, QIcon::Off).toImage();
    const QImage down = icon.pixmap(s, QIcon::Normal, QIcon::On).toImage();
    // Colour is judged below by red and green lying more than 8 apart: (120, 126, 120) passes as
    // grey, (120, 130, 120) does not.
    const QImage disabled = icon.pixmap(s, QIcon::Disabled, QIcon::Off).toImage();
    const QImage hover = icon.pixmap(s, QIcon::Active, QIcon::Off).toImage();
    const QList<QImage> states = {up, down, disabled, hover};
    for (int i = 0; i < states.size(); ++i)
        for (int j = 0; j < i; ++j)
            QVERIFY(states.at(i) != states.at(j));
    // the disabled picture has no colour
    QCOMPARE(
        countPixels(disabled,
                    [](const QColor &c) { return c.alpha() > 0 && qAbs(c.red() - c.green()) > 8; }),
        0);
}

void TestPictures::lampTakesItsColour()
{
    const QImage green = pictures::lampPixmap(QColor(0, 192, 0), 32).toImage();
    const QImage red = pictures::lampPixmap(QColor(224, 0, 0), 32).toImage();
    QCOMPARE(green.size(), QSize(32, 32));
    // The middle pixel is compared by which channel is stronger, not by exact value, so shading of
    // the lamp does not break the test.
    const QColor g = green.pixelColor(16, 16);
    const QColor r = red.pixelColor(16, 16);
    QVERIFY(g.green() > g.red());
    QVERIFY(r.red() > r.green());
}

// QPixmap needs a running GUI application, which this macro creates before the tests. The moc file
// is included because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
