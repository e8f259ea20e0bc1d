#pragma once

#include <QStringList>

class QIcon;
class QWidget;

namespace ztl::uibox {

// The lines of an About text as the box shows them: without the tabs and spaces the text
// carries for layout, and without the empty lines at its end.
QStringList aboutLines(const QString &text);

// Shows the About box, modal, over owner (none: over no window) and returns when the user has
// closed it. The first line is the program's name; lines with a web or e-mail address show it
// as a link. name becomes the box's object name.
void showAboutDialog(QWidget *owner, const QIcon &icon, const QString &name,
                     const QStringList &lines);

} // namespace ztl::uibox
