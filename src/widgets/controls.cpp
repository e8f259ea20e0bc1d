/*
 * Free functions without state of their own: the lists are built afresh on each call, and a combo
 * box belongs to the parent widget it was made with.
 */
#include "widgets/controls.h"

#include "link/port_settings.h"
#include "widgets/wheel_focus_guard.h"

#include <QComboBox>
#include <QPalette>

namespace ztl {

QComboBox *pickList(QWidget *parent, const char *name, const QStringList &items, int initial)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->addItems(items);
    // Filling an empty combo box selects its first item, so the index is set after the items.
    box->setCurrentIndex(initial);
    WheelFocusGuard::install(box);
    return box;
}

QStringList baudRateItems()
{
    QStringList items;
    for (const std::int32_t baud : baudRates)
        items.append(QString::number(baud));
    return items;
}

QStringList parityItems()
{
    return itemTexts(parityNames);
}

QStringList stopBitItems()
{
    return {QStringLiteral("1"), QStringLiteral("2")};
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    // A changed copy of the palette, so the other colour roles stay.
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::Text, colour);
    pal.setColor(QPalette::ButtonText, colour);
    widget->setPalette(pal);
}

} // namespace ztl
