/*
 * Puts questions to the user through modal Qt dialogs and turns the click or choice into plain
 * values. A message request goes through buildMessageBox, which only builds the box, and
 * showMessage, which runs it and maps the button to an answer. Both file choosers make a fresh
 * dialog per call, pass it through prepareFileDialog and remember the last accepted path,
 * separately for opening and saving. A cancelled file dialog gives an empty result and leaves the
 * remembered path as it was. installQtTranslations stands apart: it loads the Russian texts these
 * dialogs show into the application.
 */
#include "widgets/qt_user_dialogs.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTextEdit>
#include <QTranslator>
#include <QtMath>

namespace ztl {

namespace {

// The file dialog's date column in the program's own form ("dd.MM.yyyy hh:mm"): the file
// system model writes it in the system's locale, which need not be Russian.
class RussianDates final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Only the text shown in the date column is replaced; other roles and columns pass through, so
    // anything that reads them sees the source model's values.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole && index.column() == kDateColumn) {
            // Null when the source is some other kind of model; the text then stays as that model
            // gives it.
            if (const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel())) {
                // The index belongs to the proxy, and the file system model understands only its
                // own indexes, hence the mapping.
                const QDateTime modified = files->lastModified(mapToSource(index));
                if (modified.isValid())
                    return modified.toString(QStringLiteral("dd.MM.yyyy hh:mm"));
            }
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    // QFileSystemModel orders its columns name, size, type, date, counted from 0.
    static constexpr int kDateColumn = 3;
};

// Lines of a message box's details shown without scrolling.
constexpr int kDetailLines = 12;

} // namespace

void QtUserDialogs::prepareFileDialog(QFileDialog &dialog)
{
    dialog.setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    // Qt's own dialog (not the desktop's), so that it speaks the program's language.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Has to follow DontUseNativeDialog: a native dialog has no Qt view for the proxy to feed. The
    // dialog, as parent, deletes the proxy.
    dialog.setProxyModel(new RussianDates(&dialog));
}

// parent_ is a QPointer, so it turns null when the window is destroyed, and later dialogs open
// without a parent.
QtUserDialogs::QtUserDialogs(QWidget *parent) : parent_(parent) {}

// The caller owns the box and deletes it, as showMessage does; with a parent it would otherwise
// stay until that parent goes.
QMessageBox *QtUserDialogs::buildMessageBox(const MessageBoxRequest &request, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setText(request.text);
    box->setWindowTitle(request.title);
    // Without this Qt guesses the format, and a text that looks like HTML would be shown as
    // markup.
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
        // A default other than Yes, even Ok, becomes No, so Enter confirms only when the request
        // asks for that.
        box->setDefaultButton(request.defaultButton == DialogAnswer::Yes ? QMessageBox::Yes
                                                                         : QMessageBox::No);
        // Escape and the window's close button count as No.
        box->setEscapeButton(QMessageBox::No);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
    }
    if (!request.details.isEmpty()) {
        // This call creates the text edit that findChild looks for below, so it has to come first.
        box->setDetailedText(request.details);
        // The list of a write's changes is read whole, not through a slit of a few lines.
        if (auto *details = box->findChild<QTextEdit *>()) {
            // The minimum height covers the lines plus the frame and margin above and below them.
            // With a line spacing of 16, a frame of 1 and a margin of 4 it is 12 * 16 + 2 + 8 =
            // 202 pixels. The margin is fractional and is rounded up so that the last line is not
            // cut.
            const int frame = 2 * details->frameWidth();
            const int margins = qCeil(2 * details->document()->documentMargin());
            details->setMinimumHeight(kDetailLines * details->fontMetrics().lineSpacing() +
                                      frame + margins);
        }
    }
    // Done before the box is shown, since changing a window flag hides a visible window.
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
    // A box with only an OK button gives Ok however it was closed.
    return DialogAnswer::Ok;
}

QString QtUserDialogs::chooseFileToOpen(const QString &filter)
{
    QFileDialog dialog(parent_);
    prepareFileDialog(dialog);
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

// Shares the dialog and the remembered folder with chooseFileToSaveAs and drops the filter.
QString QtUserDialogs::chooseFileToSave(const QString &filter)
{
    return chooseFileToSaveAs(filter).path;
}

SaveFileChoice QtUserDialogs::chooseFileToSaveAs(const QString &filters)
{
    QFileDialog dialog(parent_);
    prepareFileDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filters);
    dialog.setDefaultSuffix(QString());
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    // Only the folder is restored, not the name: after saving /data/a.cfg the next dialog starts
    // in /data without proposing a.cfg.
    if (!lastSaved_.isEmpty())
        dialog.setDirectory(QFileInfo(lastSaved_).absolutePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    lastSaved_ = dialog.selectedFiles().constFirst();
    return {lastSaved_, dialog.selectedNameFilter()};
}

// Both arguments carry the initial text in and the result out; they are written only after OK, so
// cancelling leaves them unchanged.
bool QtUserDialogs::askReportAuthor(QString &engineer, QString &site)
{
    QDialog dialog(parent_);
    dialog.setObjectName(QStringLiteral("ReportAuthorDlg"));
    dialog.setWindowTitle(QStringLiteral("Протокол пусконаладки модуля"));
    auto *form = new QFormLayout(&dialog);
    auto *engineerEdit = new QLineEdit(engineer, &dialog);
    engineerEdit->setObjectName(QStringLiteral("EngineerEdit"));
    auto *siteEdit = new QLineEdit(site, &dialog);
    siteEdit->setObjectName(QStringLiteral("SiteEdit"));
    engineerEdit->setMinimumWidth(260);
    form->addRow(QStringLiteral("Инженер:"), engineerEdit);
    form->addRow(QStringLiteral("Объект:"), siteEdit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    form->addRow(buttons);
    // Text made only of spaces counts as empty, which keeps OK disabled.
    const auto filled = [&] {
        buttons->button(QDialogButtonBox::Ok)
            ->setEnabled(!engineerEdit->text().trimmed().isEmpty() &&
                         !siteEdit->text().trimmed().isEmpty());
    };
    QObject::connect(engineerEdit, &QLineEdit::textChanged, &dialog, filled);
    QObject::connect(siteEdit, &QLineEdit::textChanged, &dialog, filled);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // textChanged fires only on later edits, so the first state is set by hand: two prefilled
    // lines enable OK at once, an empty one disables it.
    filled();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Trims the ends and reduces inner runs of whitespace to one space: "Цех  2 " becomes "Цех 2".
    engineer = engineerEdit->text().simplified();
    site = siteEdit->text().simplified();
    return true;
}

bool installQtTranslations(QCoreApplication &app)
{
    // installTranslator does not take ownership; app as parent keeps the translator alive as long
    // as it is in use.
    auto *translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                          QStringLiteral("_"), folder)) {
        delete translator;
        return false;
    }
    // Reached only after a successful load, so a failure leaves both the application's texts and
    // the default locale as they were.
    app.installTranslator(translator);
    // Names Qt takes from the locale (file types in the file dialogs) in Russian too.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    return true;
}

} // namespace ztl
