#pragma once

#include <QPalette>
#include <QSpinBox>

namespace ztl {

// A numeric edit without buttons that shows its value in the display format ",0;(,0)":
// digits grouped in thousands with the locale's group separator, negative values in
// parentheses. The edit uses the Russian locale (group separator: no-break space), like the
// rest of the interface, so 60000 reads "60 000". Typing accepts the separator, plain blanks,
// parentheses and a minus sign.
//
// The range is checked, never enforced by changing the number: a number outside it, typed or
// set, stays as it is and the edit shows it refused (a red background, and the allowed range in
// its tool tip), so that whoever reads the value can refuse to use it (isRefused). An empty
// text also counts as refused while it lasts; leaving the edit empty brings the last number
// back. The mouse wheel steps the value only while the edit has the keyboard focus.
class NumericEdit : public QSpinBox {
    Q_OBJECT
public:
    // The widest number the edit holds: nine digits either way.
    static constexpr int widest = 999999999;

    explicit NumericEdit(QWidget *parent = nullptr);

    // The allowed range. These hide QSpinBox's own range, which stays at +-widest so that the
    // spin box never pulls a number into the allowed range by itself.
    void setRange(int minimum, int maximum);
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }

    // Hides QSpinBox::setValue: the same number set again rewrites the text (after the user
    // emptied the edit, say) without a valueChanged, and the mark must follow that text too.
    void setValue(int value);

    // The text is not a whole number inside the allowed range.
    bool isRefused() const;
    // "Допустимые значения: от 1 000 до 60 000"
    QString rangeText() const;

    static QString formatValue(int value, const QLocale &locale);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void refusedChanged(bool refused);

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString &text) const override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
    // Steps (arrow keys, buttons, the wheel) stay inside the allowed range.
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;

private:
    // Parses a displayed or typed text; ok is false when it is not a whole number.
    qlonglong parse(const QString &text, bool *ok) const;
    QSize hintFor(int lineHeight) const;
    // Shows whether the text is refused. The spin box rewrites its text with the line edit's
    // signals blocked, so this follows the value and the end of editing as well as the typing.
    void updateRefused();

    int minimum_ = 0;
    int maximum_ = 99;
    bool refusedShown_ = false;
    QPalette acceptedPalette_;
};

} // namespace ztl
