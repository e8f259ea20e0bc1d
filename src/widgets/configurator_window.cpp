#include "widgets/configurator_window.h"

#include "exchange/qt_serial_port.h"
#include "link/settings_file.h"
#include "widgets/form_controller.h"

#include <memory>

namespace ztl {

ConfiguratorWindow::ConfiguratorWindow(const QString &settingsPath, const QString &dialogLibraryDir)
    : directory_(SettingsFile(settingsPath)), dialogs_(&form_),
      controller_(new FormController(form_, std::make_unique<QtSerialPort>(&directory_), directory_,
                                     dialogs_, clock_, settingsPath, dialogLibraryDir))
{
}

ConfiguratorWindow::~ConfiguratorWindow()
{
    // The session and its port go before the directory and the clock they use.
    delete controller_;
}

void ConfiguratorWindow::start()
{
    controller_->start();
    form_.show();
}

} // namespace ztl
