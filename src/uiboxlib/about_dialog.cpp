#include "about_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

// The library is unloaded right after the box closes, so no text of it may outlive the call in
// a cache of Qt's: every string here is made at run time (QString::fromUtf8), none is a
// QStringLiteral, whose characters would stay in this file's image.

namespace ztl::uibox {

namespace {

constexpr int kIconSide = 64;

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Where a word of a line points to, or an empty string when it is no address: a web address
// (with or without its scheme, a bare "host.domain/page" included) or an e-mail address.
QString linkTarget(const QString &word)
{
    if (word.startsWith(text("http://")) || word.startsWith(text("https://")))
        return word;
    const qsizetype at = word.indexOf(u'@');
    if (at > 0 && word.indexOf(u'.', at) > at + 1 && !word.contains(u'/'))
        return text("mailto:") + word;
    if (word.startsWith(text("www.")) && word.size() > 4)
        return text("https://") + word;
    const qsizetype slash = word.indexOf(u'/');
    const qsizetype dot = word.indexOf(u'.');
    if (slash > 0 && dot > 0 && dot < slash - 1 && at < 0)
        return text("https://") + word;
    return QString();
}

// One line as rich text: escaped, its addresses as links. Returns whether it held a link.
bool lineHtml(const QString &line, QString &html)
{
    bool linked = false;
    const QStringList words = line.split(u' ');
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i > 0)
            html += u' ';
        const QString &word = words.at(i);
        const QString target = linkTarget(word);
        if (target.isEmpty()) {
            html += word.toHtmlEscaped();
        } else {
            html += text("<a href=\"") + target.toHtmlEscaped() + text("\">") +
                    word.toHtmlEscaped() + text("</a>");
            linked = true;
        }
    }
    return linked;
}

// The lines after the name, one paragraph each; the addresses start a block of their own.
QString bodyHtml(const QStringList &lines)
{
    QString html;
    bool contactsStarted = false;
    for (const QString &line : lines) {
        QString paragraph;
        const bool linked = lineHtml(line, paragraph);
        const int gap = linked && !contactsStarted && !html.isEmpty() ? 10 : 0;
        contactsStarted = contactsStarted || linked;
        html += text("<p style=\"margin-top:%1px; margin-bottom:0px\">").arg(gap) +
                (paragraph.isEmpty() ? text("&nbsp;") : paragraph) + text("</p>");
    }
    return html;
}

} // namespace

QStringList aboutLines(const QString &text)
{
    QStringList lines = text.split(u'\n');
    for (QString &line : lines)
        line = line.trimmed();
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

void showAboutDialog(QWidget *owner, const QIcon &icon, const QString &name,
                     const QStringList &lines)
{
    QDialog dialog(owner);
    dialog.setObjectName(name);
    dialog.setWindowTitle(text("О программе"));

    auto *picture = new QLabel(&dialog);
    picture->setObjectName(text("AboutIcon"));
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    picture->setPixmap(icon.isNull()
                           ? dialog.style()
                                 ->standardIcon(QStyle::SP_MessageBoxInformation)
                                 .pixmap(QSize(kIconSide, kIconSide), dialog.devicePixelRatioF())
                           : icon.pixmap(QSize(kIconSide, kIconSide), dialog.devicePixelRatioF()));

    auto *title = new QLabel(&dialog);
    title->setObjectName(text("AboutTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setText(lines.value(0));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    title->setFont(titleFont);

    auto *body = new QLabel(&dialog);
    body->setObjectName(text("AboutText"));
    body->setTextFormat(Qt::RichText);
    body->setText(bodyHtml(lines.mid(1)));
    body->setTextInteractionFlags(Qt::TextBrowserInteraction);
    body->setOpenExternalLinks(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);

    auto *layout = new QGridLayout(&dialog);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setHorizontalSpacing(18);
    layout->setVerticalSpacing(8);
    layout->setContentsMargins(18, 18, 18, 12);
    layout->addWidget(picture, 0, 0, 2, 1);
    layout->addWidget(title, 0, 1);
    layout->addWidget(body, 1, 1);
    layout->addWidget(buttons, 2, 0, 1, 2);

    buttons->button(QDialogButtonBox::Ok)->setFocus();
    dialog.exec();
}

} // namespace ztl::uibox
