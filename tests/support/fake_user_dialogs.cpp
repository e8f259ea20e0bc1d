/*
 * Answers each dialog from the front of its queue and records what was asked, so a test can script
 * the replies beforehand and check the requests afterwards.
 */
#include "support/fake_user_dialogs.h"

#include <tuple>

namespace ztl {

DialogAnswer FakeUserDialogs::showMessage(const MessageBoxRequest &request)
{
    messages.push_back(request);
    // Runs before the queue is looked at, so the hook can still queue the answer to this very box.
    if (onMessage)
        onMessage(request);
    if (answers.empty())
        return request.defaultButton;
    const DialogAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

QString FakeUserDialogs::chooseFileToOpen(const QString &filter)
{
    return nextFile(false, filter);
}

QString FakeUserDialogs::chooseFileToSave(const QString &filter)
{
    return nextFile(true, filter);
}

SaveFileChoice FakeUserDialogs::chooseFileToSaveAs(const QString &filters)
{
    // File and filter come from separate queues: a queued filter is used up even when no file is
    // queued.
    SaveFileChoice choice{nextFile(true, filters), QString()};
    if (!this->filters.empty()) {
        choice.filter = this->filters.front();
        this->filters.pop_front();
    }
    return choice;
}

bool FakeUserDialogs::askReportAuthor(QString &engineer, QString &site)
{
    ++reportAuthorQuestions;
    // On cancel engineer and site keep the caller's values.
    if (reportAuthors.empty())
        return false;
    std::tie(engineer, site) = reportAuthors.front();
    reportAuthors.pop_front();
    return true;
}

QString FakeUserDialogs::nextFile(bool save, const QString &filter)
{
    // Recorded before the queue is checked, so cancelled choices are listed too.
    fileRequests.push_back({save, filter});
    if (files.empty())
        return {};
    QString path = files.front();
    files.pop_front();
    return path;
}

} // namespace ztl
