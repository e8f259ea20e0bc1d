#pragma once

// The real main window on the Qt serial backend and the system's port directory, against a
// module on its own line (ztl-sim or another peer on a pty): the settings file enters the
// module's link as COM1 in its device table, as the run command does. Only message boxes are
// faked; the clock is the PC's. Header-only, because the support library does not link widgets.

#include "exchange/qt_serial_port.h"
#include "link/system_port_directory.h"
#include "seams/clock.h"
#include "support/fake_user_dialogs.h"
#include "support/link_settings.h"
#include "widgets/form_controller.h"
#include "widgets/tform1.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace ztl::test {

struct LinkWindow {
    QTemporaryDir dir;
    FakeUserDialogs dialogs;
    SystemClock clock;
    std::unique_ptr<SystemPortDirectory> directory;
    std::unique_ptr<TForm1> form;
    FormController *controller = nullptr; // owned by the form

    QString settingsPath() const { return dir.filePath("comport.ini"); }

    // Writes the settings file (COM1, the link, at this speed, protocol and module address),
    // builds the window and runs the start-up. The window is not shown.
    void make(const QString &link, ProtocolKind protocol, int baud = 115200, int address = 1)
    {
        PortSettings settings;
        settings.Baud = baud;
        settings.Protocol = protocol;
        settings.ModuleAddress = std::uint8_t(address);
        QVERIFY(writeLinkSettings(settingsPath(), link, settings));
        directory = std::make_unique<SystemPortDirectory>(SettingsFile(settingsPath()));
        form = std::make_unique<TForm1>();
        controller = new FormController(*form, std::make_unique<QtSerialPort>(),
                                        *directory, dialogs, clock, settingsPath());
        controller->start();
    }

    ~LinkWindow()
    {
        form.reset(); // the window, the session and the port go before the directory
    }
    ModuleSession &session() { return controller->session(); }
};

} // namespace ztl::test
