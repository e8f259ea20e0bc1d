/*
 * Gives the tabs a fixed height through a tab bar of its own and shows or hides them by page
 * instead of by index.
 */
#include "widgets/page_control.h"

#include <QTabBar>

namespace ztl {

namespace {

class FixedHeightTabBar : public QTabBar {
public:
    FixedHeightTabBar(int height, QWidget *parent) : QTabBar(parent), height_(height) {}

protected:
    QSize tabSizeHint(int index) const override
    {
        // The width stays as the style works it out.
        QSize size = QTabBar::tabSizeHint(index);
        size.setHeight(height_);
        return size;
    }

private:
    int height_;
};

} // namespace

PageControl::PageControl(int tabHeight, QWidget *parent) : QTabWidget(parent), tabHeight_(tabHeight)
{
    // QTabWidget needs its tab bar replaced before the first page is added.
    setTabBar(new FixedHeightTabBar(tabHeight, this));
    setTabShape(QTabWidget::Rounded);
    setDocumentMode(false);
}

void PageControl::setPageVisible(QWidget *page, bool visible)
{
    const int index = indexOf(page);
    if (index >= 0)
        setTabVisible(index, visible);
}

bool PageControl::isPageVisible(QWidget *page) const
{
    const int index = indexOf(page);
    // A page not held here counts as hidden.
    return index >= 0 && isTabVisible(index);
}

} // namespace ztl
