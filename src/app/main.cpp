#include "exchange/clock.h"
#include "exchange/qt_serial_port.h"
#include "link/settings_file.h"
#include "link/system_port_directory.h"
#include "widgets/design_fonts.h"
#include "widgets/form_controller.h"
#include "widgets/qt_user_dialogs.h"
#include "widgets/tform1.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>
#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ztl-configurator"));
    QApplication::setOrganizationName(QStringLiteral("ztl"));
    ztl::installQtTranslations(app);
    ztl::installDesignFonts();

    try {
        const QString settingsPath = ztl::defaultSettingsPath();
        ztl::SystemPortDirectory directory{ztl::SettingsFile(settingsPath)};
        ztl::SystemClock clock;

        ztl::TForm1 form;
        ztl::QtUserDialogs dialogs(&form);
        auto *controller = new ztl::FormController(
            form, std::make_unique<ztl::QtSerialPort>(&directory), directory, dialogs, clock,
            settingsPath);
        // Loads the settings and opens the port; a warning about the port comes before the
        // window shows.
        controller->start();
        form.show();
        const int code = app.exec();
        delete controller; // the session and its port go before the directory they use
        return code;
    } catch (const std::exception &e) {
        QMessageBox::critical(nullptr, QString(), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QString(), QString());
    }
    return 1;
}
