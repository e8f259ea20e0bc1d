#include "widgets/numeric_edit.h"

#include <QLineEdit>

namespace ztl {

NumericEdit::NumericEdit(QWidget *parent) : QSpinBox(parent)
{
    setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setGroupSeparatorShown(true);
}

QString NumericEdit::formatValue(int value, const QLocale &locale)
{
    const qlonglong magnitude = value < 0 ? -qlonglong(value) : qlonglong(value);
    const QString digits = QString::number(magnitude);
    QString grouped;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            grouped += locale.groupSeparator();
        grouped += digits.at(i);
    }
    return value < 0 ? QLatin1Char('(') + grouped + QLatin1Char(')') : grouped;
}

QString NumericEdit::textFromValue(int value) const
{
    return formatValue(value, locale());
}

qlonglong NumericEdit::parse(const QString &text, bool *ok) const
{
    QString s = text.trimmed();
    bool negative = false;
    if (s.startsWith(QLatin1Char('(')) && s.endsWith(QLatin1Char(')')) && s.size() >= 2) {
        negative = true;
        s = s.mid(1, s.size() - 2);
    } else if (s.startsWith(QLatin1Char('-'))) {
        negative = true;
        s = s.mid(1);
    }
    s.remove(locale().groupSeparator());
    s.remove(QChar(0x00A0));
    s.remove(QChar(0x202F));
    s.remove(QLatin1Char(' '));
    bool good = !s.isEmpty() && s.size() <= 12;
    for (const QChar c : s)
        good = good && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const qlonglong v = good ? s.toLongLong(&good) : 0;
    *ok = good;
    return negative ? -v : v;
}

int NumericEdit::valueFromText(const QString &text) const
{
    bool ok = false;
    const qlonglong v = parse(text, &ok);
    if (!ok)
        return value();
    return int(qBound(qlonglong(minimum()), v, qlonglong(maximum())));
}

QValidator::State NumericEdit::validate(QString &input, int &) const
{
    const QString s = input.trimmed();
    if (s.isEmpty() || s == QLatin1String("(") || s == QLatin1String("-"))
        return QValidator::Intermediate;
    bool ok = false;
    QString probe = s;
    // an opening parenthesis still waiting for its closing one
    if (probe.startsWith(QLatin1Char('(')) && !probe.endsWith(QLatin1Char(')')))
        probe += QLatin1Char(')');
    const qlonglong v = parse(probe, &ok);
    if (!ok)
        return QValidator::Invalid;
    if (probe != s)
        return QValidator::Intermediate;
    if (v < 0 && minimum() >= 0)
        return QValidator::Invalid;
    if (v >= minimum() && v <= maximum())
        return QValidator::Acceptable;
    // a number that may still grow into the range while being typed
    return v >= 0 && v > maximum() ? QValidator::Invalid : QValidator::Intermediate;
}

} // namespace ztl
