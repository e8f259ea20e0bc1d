#pragma once

#include "seams/clock.h"
#include "exchange/exchange_log.h"
#include "link/system_port_directory.h"
#include "widgets/qt_user_dialogs.h"
#include "widgets/tform1.h"

#include <QString>

#include <memory>

namespace ztl {

class FormController;

// The program as it runs for real: the main window on the real seams (the system's serial
// ports and their numbers, the Qt serial backend, Qt's dialogs, the PC's clock), with its
// settings in the given "comport.ini" and the About box's library in dialogLibraryDir (the
// program's folder). With a log folder, every monitor line also goes to the exchange log
// there (for as many days as "comport.ini" says, 30 without a word).
class ConfiguratorWindow {
public:
    ConfiguratorWindow(const QString &settingsPath, const QString &dialogLibraryDir,
                       const QString &logFolder = QString());
    ~ConfiguratorWindow();

    // Loads the settings and opens the port (a warning about the port comes now, before the
    // window is shown), then shows the window.
    void start();

    TForm1 &form() { return form_; }
    FormController &controller() { return *controller_; }

private:
    SystemPortDirectory directory_;
    SystemClock clock_;
    TForm1 form_;
    QtUserDialogs dialogs_;
    FormController *controller_; // a child of form_
    std::unique_ptr<ExchangeLog> log_;
};

} // namespace ztl
