#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

namespace ztl {

// Colours of the window's design.
inline const QColor navyColour{0, 0, 128};
inline const QColor onColour{255, 0, 0};
inline const QColor offColour{0, 128, 0};

// The window is designed in "Tahoma" and its monitor in "Courier New". On Linux, Debian's
// fonts-wine carries a Tahoma (with Cyrillic) that fontconfig does not list, so it is registered
// with Qt here; "Courier New" is resolved by fontconfig to the metric-compatible Liberation Mono
// of fonts-liberation. Safe to call more than once; returns the files it registered.
QStringList installDesignFonts();

// "Tahoma" at the given pixel size.
QFont tahomaFont(int pixelSize, bool bold = false);
// The monitor's font: "Courier New", bold, 13 pixels, fixed pitch.
QFont monitorFont();

} // namespace ztl
