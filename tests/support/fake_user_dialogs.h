#pragma once

#include "seams/user_dialogs.h"

#include <QString>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace ztl {

// Answers message boxes and file choices from a script and records everything asked.
// An unscripted message box is answered with its default button; an unscripted file choice
// is cancelled (empty path).
class FakeUserDialogs : public UserDialogs {
public:
    struct FileRequest {
        bool save = false; // false: open
        QString filter;

        friend bool operator==(const FileRequest &, const FileRequest &) = default;
    };

    DialogAnswer showMessage(const MessageBoxRequest &request) override;
    QString chooseFileToOpen(const QString &filter) override;
    QString chooseFileToSave(const QString &filter) override;
    // Answers with the next queued file and the next queued filter (empty when none).
    SaveFileChoice chooseFileToSaveAs(const QString &filters) override;

    // Answers with the next queued engineer and site; cancelled when none is queued.
    bool askReportAuthor(QString &engineer, QString &site) override;

    void queueAnswer(DialogAnswer answer) { answers.push_back(answer); }
    void queueReportAuthor(const QString &engineer, const QString &site)
    {
        reportAuthors.push_back({engineer, site});
    }
    void queueFile(const QString &path) { files.push_back(path); }
    void queueFilter(const QString &filter) { filters.push_back(filter); }

    std::deque<DialogAnswer> answers;
    std::deque<QString> files;
    std::deque<QString> filters;
    std::deque<std::pair<QString, QString>> reportAuthors;
    int reportAuthorQuestions = 0;
    std::vector<MessageBoxRequest> messages;
    std::vector<FileRequest> fileRequests;
    // Called after a message box has been recorded, before it is answered (for example to
    // check the state the program is in while the box is shown).
    std::function<void(const MessageBoxRequest &)> onMessage;

private:
    QString nextFile(bool save, const QString &filter);
};

} // namespace ztl
