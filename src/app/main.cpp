#include "seams/clock.h"
#include "link/settings_file.h"
#include "widgets/configurator_window.h"
#include "widgets/design_fonts.h"
#include "widgets/guarded_application.h"
#include "widgets/pictures.h"
#include "widgets/qt_user_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>

namespace {

// For the start-up benchmark (bench/startup_bench): with this option the program ends as soon
// as its window has been painted once. No user needs it, so it is shown nowhere.
const QString kQuitAfterFirstPaint = QStringLiteral("--quit-after-first-paint");

class QuitAfterFirstPaint final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !quitting_) {
            quitting_ = true;
            // after this paint has reached the screen
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool quitting_ = false;
};

} // namespace

int main(int argc, char *argv[])
{
    ztl::keepLocalTimeZone();
    // An exception escaping an event handler is shown and the program goes on.
    ztl::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ztl-configurator"));
    QApplication::setOrganizationName(QStringLiteral("ztl"));
    // The menu entry's name, so that the desktop shows the entry's icon for the window.
    QGuiApplication::setDesktopFileName(QStringLiteral("ztl-configurator"));
    QApplication::setWindowIcon(ztl::pictures::applicationIcon());
    ztl::installQtTranslations(app);
    ztl::installDesignFonts();

    try {
        // The About box's library is taken from the program's own folder, and only from there.
        // The exchange log: the user's data folder, "logs" (~/.local/share/ztl/ztl-configurator).
        const QString logFolder =
            QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                .filePath(QStringLiteral("logs"));
#ifdef ZTL_INSTALLED_PROGRAM_DIR
        const QString installedDir = QStringLiteral(ZTL_INSTALLED_PROGRAM_DIR);
#else
        const QString installedDir;
#endif
        const QString programDir = QCoreApplication::applicationDirPath();
        ztl::ConfiguratorWindow window(ztl::settingsPathFor(programDir, installedDir), programDir,
                                       logFolder);
        QuitAfterFirstPaint quitAfterFirstPaint;
        if (QCoreApplication::arguments().contains(kQuitAfterFirstPaint))
            window.form().installEventFilter(&quitAfterFirstPaint);
        window.start();
        return app.exec();
    } catch (...) {
        // Escaped from building the window: shown, and the program ends.
        QMessageBox::critical(nullptr, QString(),
                              ztl::GuardedApplication::currentExceptionMessage());
    }
    return 1;
}
