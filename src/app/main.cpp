#include "link/settings_file.h"
#include "widgets/configurator_window.h"
#include "widgets/design_fonts.h"
#include "widgets/pictures.h"
#include "widgets/qt_user_dialogs.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ztl-configurator"));
    QApplication::setOrganizationName(QStringLiteral("ztl"));
    QApplication::setWindowIcon(ztl::pictures::applicationIcon());
    ztl::installQtTranslations(app);
    ztl::installDesignFonts();

    try {
        // The About box's library is taken from the program's own folder, and only from there.
        ztl::ConfiguratorWindow window(ztl::defaultSettingsPath(),
                                       QCoreApplication::applicationDirPath());
        window.start();
        return app.exec();
    } catch (const std::exception &e) {
        QMessageBox::critical(nullptr, QString(), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QString(), QString());
    }
    return 1;
}
