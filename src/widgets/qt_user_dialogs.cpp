#include "widgets/qt_user_dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

namespace ztl {

QtUserDialogs::QtUserDialogs(QWidget *parent) : parent_(parent) {}

QMessageBox *QtUserDialogs::buildMessageBox(const MessageBoxRequest &request, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setText(request.text);
    box->setWindowTitle(request.title);
    box->setTextFormat(Qt::PlainText);
    switch (request.icon) {
    case DialogIcon::None:
        box->setIcon(QMessageBox::NoIcon);
        break;
    case DialogIcon::Information:
        box->setIcon(QMessageBox::Information);
        break;
    case DialogIcon::Warning:
        box->setIcon(QMessageBox::Warning);
        break;
    case DialogIcon::Error:
        box->setIcon(QMessageBox::Critical);
        break;
    }
    if (request.buttons == DialogButtons::YesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(request.defaultButton == DialogAnswer::Yes ? QMessageBox::Yes
                                                                         : QMessageBox::No);
        box->setEscapeButton(QMessageBox::No);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
    }
    if (!request.details.isEmpty())
        box->setDetailedText(request.details);
    if (request.onTop)
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return box;
}

DialogAnswer QtUserDialogs::showMessage(const MessageBoxRequest &request)
{
    QMessageBox *box = buildMessageBox(request, parent_);
    const int result = box->exec();
    delete box;
    if (request.buttons == DialogButtons::YesNo)
        return result == QMessageBox::Yes ? DialogAnswer::Yes : DialogAnswer::No;
    return DialogAnswer::Ok;
}

QString QtUserDialogs::chooseFileToOpen(const QString &filter)
{
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(filter);
    if (!lastOpened_.isEmpty())
        dialog.selectFile(lastOpened_);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    lastOpened_ = dialog.selectedFiles().constFirst();
    return lastOpened_;
}

QString QtUserDialogs::chooseFileToSave(const QString &filter)
{
    return chooseFileToSaveAs(filter).path;
}

SaveFileChoice QtUserDialogs::chooseFileToSaveAs(const QString &filters)
{
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filters);
    dialog.setDefaultSuffix(QString());
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (!lastSaved_.isEmpty())
        dialog.setDirectory(QFileInfo(lastSaved_).absolutePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    lastSaved_ = dialog.selectedFiles().constFirst();
    return {lastSaved_, dialog.selectedNameFilter()};
}

bool installQtTranslations(QCoreApplication &app)
{
    auto *translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                          QStringLiteral("_"), folder)) {
        delete translator;
        return false;
    }
    app.installTranslator(translator);
    return true;
}

} // namespace ztl
