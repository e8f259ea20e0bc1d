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

// The window is designed in "Tahoma" and its monitor in "Courier New". Where no Tahoma is
// installed (Linux), "Tahoma" stands for Liberation Sans of fonts-liberation, which has a
// real bold face and every sign the window writes ("№" among them); DejaVu Sans where that is
// missing too. Wine's Tahoma is not used: its bold is regular letters spread apart and its "№"
// an "N'". "Courier New" is resolved by fontconfig to the metric-compatible Liberation Mono.
// Safe to call more than once; returns the family that "Tahoma" is drawn with.
QString installDesignFonts();

// "Tahoma" at the given pixel size.
QFont tahomaFont(int pixelSize, bool bold = false);
// The monitor's font: "Courier New", bold, 13 pixels, fixed pitch.
QFont monitorFont();

} // namespace ztl
