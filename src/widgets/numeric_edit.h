#pragma once

#include <QSpinBox>

namespace ztl {

// A numeric edit without buttons that shows its value in the display format ",0;(,0)":
// digits grouped in thousands with the locale's group separator, negative values in
// parentheses. The edit uses the Russian locale (group separator: no-break space), like the
// rest of the interface, so 60000 reads "60 000". Typing accepts the separator, plain blanks,
// parentheses and a minus sign.
class NumericEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit NumericEdit(QWidget *parent = nullptr);

    static QString formatValue(int value, const QLocale &locale);

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString &text) const override;
    QValidator::State validate(QString &input, int &pos) const override;

private:
    // Parses a displayed or typed text; ok is false when it is not a whole number.
    qlonglong parse(const QString &text, bool *ok) const;
};

} // namespace ztl
