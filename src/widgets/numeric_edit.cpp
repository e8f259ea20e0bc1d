/*
 * Shows and reads whole numbers in a grouped format and marks those outside an allowed range. Two
 * ranges are at work: the spin box's own, +-widest, limits what can be held, and minimum_ to
 * maximum_ governs stepping, the width hint and the mark. Typed text goes through validate,
 * through fixup if it is unfinished when editing ends, and through valueFromText; parse does the
 * reading, and textFromValue writes the number back. Signals for text, value and the end of
 * editing lead to updateRefused, which judges the text on show.
 */
#include "widgets/numeric_edit.h"

#include "widgets/wheel_focus_guard.h"
#include "texts/messages.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

namespace ztl {

namespace {

const QColor refusedBase(255, 200, 200);

} // namespace

NumericEdit::NumericEdit(QWidget *parent) : QSpinBox(parent)
{
    setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setGroupSeparatorShown(true);
    // Widened before any number is set: the spin box's default range of 0 to 99 would cut a later
    // 60000 down to 99.
    QSpinBox::setRange(-widest, widest);
    WheelFocusGuard::install(this);
    connect(lineEdit(), &QLineEdit::textChanged, this, &NumericEdit::updateRefused);
    connect(this, &QSpinBox::valueChanged, this, &NumericEdit::updateRefused);
    connect(this, &QAbstractSpinBox::editingFinished, this, &NumericEdit::updateRefused);
    setValue(0); // writes the text, which is empty until the first value
    setRange(minimum_, maximum_);
}

void NumericEdit::setRange(int minimum, int maximum)
{
    minimum_ = qBound(-widest, minimum, widest);
    // An inverted pair collapses to its lower end: setRange(10, 5) gives 10 to 10.
    maximum_ = qBound(minimum_, maximum, widest);
    updateGeometry();
    updateRefused();
}

QString NumericEdit::rangeText() const
{
    return msg::text(msg::kAllowedRange)
        .arg(formatValue(minimum_, locale()), formatValue(maximum_, locale()));
}

QString NumericEdit::formatValue(int value, const QLocale &locale)
{
    // Widened before negating, since the lowest int has no positive counterpart in 32 bits.
    const qlonglong magnitude = value < 0 ? -qlonglong(value) : qlonglong(value);
    const QString digits = QString::number(magnitude);
    QString grouped;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A separator goes in where the digits left are a multiple of three: 1234567 gets one
        // before i = 1 and i = 4, 100 gets none.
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
    // Twelve digits fit in 64 bits, so a number that is too wide still comes out exact and
    // validate can compare it with widest. The text "()" is empty by now and is not ok.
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
    // Unreadable text leaves the current number in force.
    if (!ok)
        return value();
    return int(qBound(qlonglong(-widest), v, qlonglong(widest)));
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
    // Typing a tenth digit, as in 1000000000, is refused here, while "(12" is probed as "(12)" and
    // ends up Intermediate.
    if (!ok || v < -widest || v > widest)
        return QValidator::Invalid;
    // Any whole number is taken as typed, inside the range or not; one outside is refused
    // (updateRefused), not cut short or replaced.
    return probe == s ? QValidator::Acceptable : QValidator::Intermediate;
}

// Closes a parenthesis left open when editing ends: "(12" becomes "(12)", read as -12. A lone "("
// is left, and the correction mode brings back the previous number.
void NumericEdit::fixup(QString &input) const
{
    const QString s = input.trimmed();
    if (s.size() > 1 && s.startsWith(QLatin1Char('(')) && !s.endsWith(QLatin1Char(')')))
        input = s + QLatin1Char(')');
}

void NumericEdit::stepBy(int steps)
{
    interpretText(); // a number being typed is the one to step from
    // Worked out in 64 bits so that a large step cannot overflow. With a single step of 1 and a
    // maximum of 60000, a refused 70000 goes to 60000 on a step either way.
    const qlonglong target =
        qBound(qlonglong(minimum_), qlonglong(value()) + qlonglong(steps) * singleStep(),
               qlonglong(maximum_));
    setValue(int(target));
    selectAll();
}

QAbstractSpinBox::StepEnabled NumericEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    StepEnabled enabled = StepNone;
    if (value() < maximum_)
        enabled |= StepUpEnabled;
    if (value() > minimum_)
        enabled |= StepDownEnabled;
    return enabled;
}

// The width the allowed range needs, as QAbstractSpinBox works it out from its own range
// (which here is far wider than anything the edit is meant to show).
QSize NumericEdit::hintFor(int lineHeight) const
{
    ensurePolished();
    const QFontMetrics fm(fontMetrics());
    int width = 0;
    // Both ends are measured, since a short negative number with its parentheses may be wider than
    // the maximum.
    for (const int v : {minimum_, maximum_})
        width = qMax(width, fm.horizontalAdvance(textFromValue(v) + QLatin1Char(' ')));
    width += 2; // room for the cursor
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, QSize(width, lineHeight), this);
}

QSize NumericEdit::sizeHint() const
{
    return hintFor(lineEdit()->sizeHint().height());
}

QSize NumericEdit::minimumSizeHint() const
{
    return hintFor(lineEdit()->minimumSizeHint().height());
}

bool NumericEdit::isRefused() const
{
    bool ok = false;
    const qlonglong v = parse(lineEdit()->text(), &ok);
    return !ok || v < minimum_ || v > maximum_;
}

void NumericEdit::setValue(int value)
{
    QSpinBox::setValue(value);
    updateRefused();
}

void NumericEdit::updateRefused()
{
    const bool refused = isRefused();
    setToolTip(refused ? msg::text(msg::kValueRefused).arg(rangeText()) : rangeText());
    if (refused == refusedShown_)
        return;
    refusedShown_ = refused;
    if (refused) {
        // Saved only on the change to refused; the early return above keeps the red palette from
        // being saved as the normal one.
        acceptedPalette_ = palette();
        QPalette marked = acceptedPalette_;
        marked.setColor(QPalette::Base, refusedBase);
        setPalette(marked);
    } else {
        setPalette(acceptedPalette_);
    }
    emit refusedChanged(refused);
}

} // namespace ztl
