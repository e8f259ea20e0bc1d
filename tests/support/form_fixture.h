#pragma once

// A real main window on fakes: the window and its controller, a fake port (or the simulator
// core on a fake port, in virtual time), fake port directory, dialogs and clock, and a settings
// file in a temporary folder. Header-only, because the support library does not link widgets.

#include "support/fake_clock.h"
#include "support/fake_port_directory.h"
#include "support/fake_serial_port.h"
#include "support/fake_user_dialogs.h"
#include "support/settings_text.h"
#include "widgets/form_controller.h"
#include "widgets/tform1.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace ztl::test {

struct FormFixture {
    QTemporaryDir dir;
    FakePortDirectory directory;
    FakeUserDialogs dialogs;
    FakeClock clock;
    std::unique_ptr<FakeSerialPort> ownPort;
    FakeSerialPort *port = nullptr;
    std::unique_ptr<TForm1> form;
    FormController *controller = nullptr; // owned by the form

    QString settingsPath() const { return dir.filePath("comport.ini"); }

    void writeSettings(const QByteArray &content)
    {
        QFile f(settingsPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // Port 1 exists and the file names it with the given protocol (0 ZTL-USB, 1 Modbus-RTU).
    void useComOne(int protocol)
    {
        directory.addPort(1);
        writeSettings(portSection(1, 19200, 0, 1, protocol, 1));
    }

    // Builds the window on a fake port of its own, or on the given port (for example the
    // simulator adapter's), and runs the start-up.
    FormController &make(FakeSerialPort *external = nullptr)
    {
        form = std::make_unique<TForm1>();
        if (external) {
            port = external;
        } else {
            ownPort = std::make_unique<FakeSerialPort>();
            port = ownPort.get();
        }
        controller = new FormController(*form, *port, directory, dialogs, clock, settingsPath());
        controller->start();
        return *controller;
    }

    ~FormFixture()
    {
        form.reset(); // the window (and the session) go before the port
    }
};

} // namespace ztl::test
