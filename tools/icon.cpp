// Writes the program's icon, as the window shows it, into PNG files for the desktop's icon
// theme: <folder>/<n>x<n>/apps/ztl-configurator.png for every size the icon is drawn in.
// Runs at build time on the offscreen platform.

#include "widgets/pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: ztl-icon <folder>\n");
        return 2;
    }
    const QDir root(args.at(1));
    const QIcon icon = ztl::pictures::applicationIcon();
    const QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty()) {
        std::fprintf(stderr, "ztl-icon: the icon has no pictures\n");
        return 1;
    }
    for (const QSize &size : sizes) {
        const QString folder = QStringLiteral("%1x%2/apps").arg(size.width()).arg(size.height());
        const QString file = root.filePath(folder + QStringLiteral("/ztl-configurator.png"));
        const QPixmap picture = icon.pixmap(size);
        if (!root.mkpath(folder) || picture.size() != size || !picture.save(file, "PNG")) {
            std::fprintf(stderr, "ztl-icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
