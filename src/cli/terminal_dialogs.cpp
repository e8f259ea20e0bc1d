/*
 * Answers the session's message boxes through stderr and stdin. Plain messages are recorded and,
 * unless held, printed. A question is printed even while holding; then --yes, the lack of a
 * terminal and one typed line are tried in that order, and the first that applies decides.
 */
#include "cli/terminal_dialogs.h"
#include "texts/messages.h"

#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

namespace ztl::cli {

QString oneLine(const MessageBoxRequest &request)
{
    QStringList parts;
    for (const QString &piece : {request.text, request.details}) {
        const QString simple = piece.simplified();
        if (!simple.isEmpty())
            parts << simple;
    }
    return parts.join(QStringLiteral(": "));
}

DialogAnswer TerminalDialogs::showMessage(const MessageBoxRequest &request)
{
    if (request.buttons == DialogButtons::Ok) {
        // Both lists grow by one together, even for an empty text, so an index taken from
        // messages().size() also finds the matching entry in reasons().
        messages_ << oneLine(request);
        reasons_
            << (request.details.trimmed().isEmpty() ? request.text : request.details).simplified();
        if (!holding_) {
            QTextStream err(stderr);
            err << oneLine(request) << Qt::endl;
        }
        return DialogAnswer::Ok;
    }
    QTextStream err(stderr);
    if (!request.title.isEmpty())
        err << request.title << Qt::endl;
    err << request.text.trimmed() << Qt::endl;
    if (!request.details.isEmpty())
        err << request.details.trimmed() << Qt::endl;
    // Tested before the terminal, so a script that has none can still confirm.
    if (yes_) {
        err << "Ответ: да (--yes)" << Qt::endl;
        return DialogAnswer::Yes;
    }
    if (!interactive_) {
        err << msg::kCliNoTerminal << Qt::endl;
        declined_ = true;
        return DialogAnswer::No;
    }
    err << msg::kCliYesNo << Qt::flush;
    std::string line;
    // End of input counts as a refusal.
    if (!std::getline(std::cin, line)) {
        declined_ = true;
        return DialogAnswer::No;
    }
    // Case and outer spaces don't matter; an empty line is a no.
    const QString answer = QString::fromLocal8Bit(line.c_str()).trimmed().toLower();
    const bool yes = answer == QStringLiteral("д") || answer == QStringLiteral("да") ||
                     answer == QStringLiteral("y") || answer == QStringLiteral("yes");
    // One refusal sticks: a later yes does not clear it.
    declined_ = declined_ || !yes;
    return yes ? DialogAnswer::Yes : DialogAnswer::No;
}

// The command line names its files and the session's operations take them: nothing is chosen
// here.
QString TerminalDialogs::chooseFileToOpen(const QString &)
{
    return {};
}

QString TerminalDialogs::chooseFileToSave(const QString &)
{
    return {};
}

UserDialogs::SaveFileChoice TerminalDialogs::chooseFileToSaveAs(const QString &)
{
    return {};
}

} // namespace ztl::cli
