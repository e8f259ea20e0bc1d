#include "widgets/page_control.h"

#include <QEvent>
#include <QTabBar>

#include <optional>
#include <vector>

namespace ztl {

namespace {

// Tabs of one height. A tab's size depends on its text, the font and the style only, and the
// bar asks for it many times while it lays its tabs out: each is measured once and kept until
// a tab comes or goes or the font or style changes (the texts of our tabs never change).
class FixedHeightTabBar : public QTabBar {
public:
    FixedHeightTabBar(int height, QWidget *parent) : QTabBar(parent), height_(height) {}

    // A tab shown or hidden changes its neighbours' place (first, last, alone), which a
    // style may draw, and measure, otherwise.
    void forgetSizes() { hints_.clear(); }

protected:
    QSize tabSizeHint(int index) const override
    {
        if (index < 0)
            return QTabBar::tabSizeHint(index);
        if (index >= int(hints_.size()))
            hints_.resize(std::size_t(index) + 1);
        if (!hints_[std::size_t(index)]) {
            QSize size = QTabBar::tabSizeHint(index);
            size.setHeight(height_);
            hints_[std::size_t(index)] = size;
        }
        return *hints_[std::size_t(index)];
    }
    void tabInserted(int index) override
    {
        hints_.clear();
        QTabBar::tabInserted(index);
    }
    void tabRemoved(int index) override
    {
        hints_.clear();
        QTabBar::tabRemoved(index);
    }
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            hints_.clear();
        QTabBar::changeEvent(event);
    }

private:
    int height_;
    mutable std::vector<std::optional<QSize>> hints_;
};

} // namespace

PageControl::PageControl(int tabHeight, QWidget *parent) : QTabWidget(parent), tabHeight_(tabHeight)
{
    setTabBar(new FixedHeightTabBar(tabHeight, this));
    setTabShape(QTabWidget::Rounded);
    setDocumentMode(false);
}

void PageControl::setPageVisible(QWidget *page, bool visible)
{
    const int index = indexOf(page);
    if (index < 0)
        return;
    static_cast<FixedHeightTabBar *>(tabBar())->forgetSizes();
    setTabVisible(index, visible);
}

bool PageControl::isPageVisible(QWidget *page) const
{
    const int index = indexOf(page);
    return index >= 0 && isTabVisible(index);
}

} // namespace ztl
