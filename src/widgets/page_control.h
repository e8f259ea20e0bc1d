#pragma once

#include <QTabWidget>

namespace ztl {

// A tab widget with rounded tabs of a fixed height whose tabs can be hidden one by one.
class PageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit PageControl(int tabHeight, QWidget *parent = nullptr);

    int tabHeight() const { return tabHeight_; }
    // Shows or hides the tab of page; does nothing for a page that is not in this control.
    void setPageVisible(QWidget *page, bool visible);
    bool isPageVisible(QWidget *page) const;

private:
    int tabHeight_;
};

} // namespace ztl
