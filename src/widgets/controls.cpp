#include "widgets/controls.h"

#include "widgets/wheel_focus_guard.h"

#include <QComboBox>
#include <QPalette>

namespace ztl {

QComboBox *pickList(QWidget *parent, const char *name, const QStringList &items, int initial)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->addItems(items);
    box->setCurrentIndex(initial);
    WheelFocusGuard::install(box);
    return box;
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::Text, colour);
    pal.setColor(QPalette::ButtonText, colour);
    widget->setPalette(pal);
}

} // namespace ztl
