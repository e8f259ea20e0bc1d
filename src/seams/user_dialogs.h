#pragma once

#include <QString>

namespace ztl {

enum class DialogIcon { None, Information, Warning, Error };
enum class DialogButtons { Ok, YesNo };
enum class DialogAnswer { Ok, Yes, No };

// One message box, described completely so that tests can check what was asked.
struct MessageBoxRequest {
    QString text;
    QString title;
    DialogIcon icon = DialogIcon::None;
    DialogButtons buttons = DialogButtons::Ok;
    DialogAnswer defaultButton = DialogAnswer::Ok;
    bool onTop = false;
    QString details; // extra text behind a "details" button; empty for none

    friend bool operator==(const MessageBoxRequest &, const MessageBoxRequest &) = default;
};

// Every message box and file choice of the core goes through this seam. The widgets layer
// shows real dialogs; tests answer from a script.
class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    virtual DialogAnswer showMessage(const MessageBoxRequest &request) = 0;
    // Returns the chosen file, or an empty string when the user cancelled.
    // filter is given in Qt's form, for example "бинарный (*.bin)".
    virtual QString chooseFileToOpen(const QString &filter) = 0;
    virtual QString chooseFileToSave(const QString &filter) = 0;

    // A save dialog that offers several filters (";;" between them): the file chosen, and the
    // filter it was chosen under (empty when the dialog cannot tell).
    struct SaveFileChoice {
        QString path;
        QString filter;
    };
    virtual SaveFileChoice chooseFileToSaveAs(const QString &filters)
    {
        return {chooseFileToSave(filters), QString()};
    }

    // Asks who makes the commissioning report and where, starting from the texts given; false
    // when the user cancelled (or there is nobody to ask).
    virtual bool askReportAuthor(QString &engineer, QString &site)
    {
        (void)engineer;
        (void)site;
        return false;
    }
};

using SaveFileChoice = UserDialogs::SaveFileChoice;

} // namespace ztl
