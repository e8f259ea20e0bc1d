#pragma once

#include "seams/user_dialogs.h"

#include <QPointer>
#include <QWidget>

class QCoreApplication;
class QFileDialog;
class QMessageBox;

namespace ztl {

// The real dialogs: QMessageBox for messages, QFileDialog for file choices. Message boxes are
// modal to the parent window (or application-modal without one).
class QtUserDialogs final : public UserDialogs {
public:
    explicit QtUserDialogs(QWidget *parent = nullptr);

    void setParent(QWidget *parent) { parent_ = parent; }

    DialogAnswer showMessage(const MessageBoxRequest &request) override;
    // The open dialog starts at the file chosen last.
    QString chooseFileToOpen(const QString &filter) override;
    // The save dialog asks before it overwrites a file; no suffix is added to the name typed.
    QString chooseFileToSave(const QString &filter) override;
    // The same, telling which filter the file was chosen under.
    SaveFileChoice chooseFileToSaveAs(const QString &filters) override;
    // A small dialog with the two lines; OK only once both are filled.
    bool askReportAuthor(QString &engineer, QString &site) override;

    // Builds the box showMessage shows, without showing it (tests look at it). Details, when
    // given, show at least twelve lines without scrolling once opened.
    static QMessageBox *buildMessageBox(const MessageBoxRequest &request, QWidget *parent);
    // Qt's own file dialog in Russian throughout: its texts (installQtTranslations), file
    // types, and dates as the program writes them.
    static void prepareFileDialog(QFileDialog &dialog);

private:
    QPointer<QWidget> parent_;
    QString lastOpened_;
    QString lastSaved_;
};

// Loads Qt's own Russian texts (message box buttons, file dialogs) from the Qt translations
// folder (Debian: qt6-translations-l10n) and installs them in app, and makes Russian the
// default locale. Returns false when the translation file is missing.
bool installQtTranslations(QCoreApplication &app);

} // namespace ztl
