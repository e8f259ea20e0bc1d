#pragma once

#include <QColor>
#include <QWidget>

namespace ztl {

// A two-state lamp: lit shows the lit colour (green), unlit the unlit colour (red).
class StatusLight : public QWidget {
    Q_OBJECT
public:
    explicit StatusLight(QWidget *parent = nullptr);

    bool isLit() const { return lit_; }
    void setLit(bool lit);
    // Lit or not, with the hint as the tool tip.
    void setState(bool lit, const QString &hint);
    QColor litColour() const { return litColour_; }
    QColor unlitColour() const { return unlitColour_; }
    void setLitColour(const QColor &colour);
    void setUnlitColour(const QColor &colour);
    // The colour shown now.
    QColor currentColour() const { return lit_ ? litColour_ : unlitColour_; }

    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool lit_ = false;
    QColor litColour_{0, 192, 0};
    QColor unlitColour_{224, 0, 0};
};

} // namespace ztl
