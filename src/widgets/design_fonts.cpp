/*
 * Settles once per run which family stands for Tahoma, and builds the window's fonts by name. The
 * substitution goes into Qt's font table, so tahomaFont can keep asking for "Tahoma".
 */
#include "widgets/design_fonts.h"

#include <QFontDatabase>

namespace ztl {

QString installDesignFonts()
{
    // A static local: the search runs on the first call, and later calls return the stored name
    // without adding another substitution.
    static const QString family = [] {
        const QString tahoma = QStringLiteral("Tahoma");
        const QStringList installed = QFontDatabase::families();
        if (installed.contains(tahoma, Qt::CaseInsensitive))
            return tahoma;
        for (const QString &substitute : {QStringLiteral("Liberation Sans"),
                                         QStringLiteral("DejaVu Sans")}) {
            if (installed.contains(substitute, Qt::CaseInsensitive)) {
                QFont::insertSubstitution(tahoma, substitute);
                return substitute;
            }
        }
        return tahoma; // whatever the system draws for it
    }();
    return family;
}

QFont tahomaFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    // Pixels, not points, so the size doesn't follow the screen's DPI.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QFont monitorFont()
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    font.setBold(true);
    return font;
}

} // namespace ztl
