#pragma once

#include <QStringList>

#include <array>
#include <cstddef>

class QColor;
class QComboBox;
class QWidget;

namespace ztl {

// Small helpers the window and its dialogs share to make their controls.

// A drop-down list named name (its objectName) with items, initial selected (-1: none), and
// taking the mouse wheel only while it has the focus.
QComboBox *pickList(QWidget *parent, const char *name, const QStringList &items, int initial);

// The serial line's speeds, parities and stop bits as the lists offer them.
QStringList baudRateItems();
QStringList parityItems();
QStringList stopBitItems();

// The colour of a widget's text, whatever kind of widget draws it (label, button, edit).
void setTextColour(QWidget *widget, const QColor &colour);

// The items of a list from a table of UTF-8 names.
template <std::size_t N> QStringList itemTexts(const std::array<const char *, N> &names)
{
    QStringList items;
    for (const char *name : names)
        items.append(QString::fromUtf8(name));
    return items;
}

} // namespace ztl
