#pragma once

#include "seams/user_dialogs.h"

#include <QString>
#include <QStringList>

namespace ztl::cli {

// The session's message boxes on a terminal. A question is answered Yes by --yes; otherwise it
// is asked on the terminal, and without a terminal the answer is No. Messages go to stderr,
// except while they are being held (the caller then reports them itself). No file is ever
// chosen: the command line names the files, and the session's operations take them.
class TerminalDialogs final : public UserDialogs {
public:
    TerminalDialogs(bool yes, bool interactive) : yes_(yes), interactive_(interactive) {}

    DialogAnswer showMessage(const MessageBoxRequest &request) override;
    QString chooseFileToOpen(const QString &filter) override;
    QString chooseFileToSave(const QString &filter) override;
    SaveFileChoice chooseFileToSaveAs(const QString &filters) override;

    // While holding, messages are kept instead of printed.
    void setHolding(bool on) { holding_ = on; }
    // The messages (not the questions) kept or printed so far, each as its text and details on
    // one line.
    const QStringList &messages() const { return messages_; }
    // For each message, its details when it has any (the why), otherwise its text.
    const QStringList &reasons() const { return reasons_; }
    void clearMessages()
    {
        messages_.clear();
        reasons_.clear();
    }
    // A question was answered "no" (by the user, or for want of a terminal to ask on).
    bool declined() const { return declined_; }

private:
    bool yes_;
    bool interactive_;
    bool holding_ = false;
    bool declined_ = false;
    QStringList messages_;
    QStringList reasons_;
};

// A message's text and details on one line.
QString oneLine(const MessageBoxRequest &request);

} // namespace ztl::cli
