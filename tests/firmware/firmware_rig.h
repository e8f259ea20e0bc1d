#pragma once

// The main window on the simulator core in virtual time, and the update's frames as the fake
// port saw them.

#include "firmware_images.h"
#include "support/fake_clock.h"
#include "support/fake_port_directory.h"
#include "support/fake_serial_port.h"
#include "support/fake_user_dialogs.h"
#include "support/form_fixture.h"
#include "support/sim_serial_port.h"

#include <QFile>
#include <QList>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace ztl::test {

// The update requests among the frames sent from index `from` on.
inline QList<UpdateFrame> sentUpdateFrames(const FakeSerialPort &port, int from = 0)
{
    QList<UpdateFrame> frames;
    const auto &sent = port.sentFrames();
    for (int i = from; i < sent.size(); ++i) {
        const UpdateFrame f = readUpdateFrame(sent[i].bytes, sent[i].atMs);
        if (f.kind != UpdateFrame::Other)
            frames.append(f);
    }
    return frames;
}

// The main window on the simulator core in virtual time: a module on USB answering at once,
// as COM1 at 115200 baud, whose port vanishes while it restarts.
struct FirmwareWindow {
    SimSerialPort sim;
    FormFixture f;

    explicit FirmwareWindow(const SimSettings &settings = {}) : sim(settings)
    {
        sim.setUsbTiming(0);
        sim.setUsbRestart(true);
        f.directory.addPort(1);
        f.writeSettings(
            portSection(1, 115200, 0, 1, settings.protocol == ProtocolKind::ModbusRtu ? 1 : 0, 1));
        f.make(&sim.port());
        f.form->show();
    }
    ModuleSession &session() { return f.controller->session(); }
    TForm1 &form() { return *f.form; }
    FakeSerialPort &port() { return sim.port(); }
    FakeUserDialogs &dialogs() { return f.dialogs; }

    QString imagePath(const QString &name = QStringLiteral("fw.bin")) const
    {
        return f.dir.filePath(name);
    }
    QString writeImage(const QByteArray &bytes, const QString &name = QStringLiteral("fw.bin"))
    {
        const QString path = imagePath(name);
        if (!writeFileBytes(path, bytes))
            return {};
        return path;
    }

    // UpdateFWBtn clicked, the file chosen and the questions answered in turn.
    void clickUpdate(const QString &path, QList<DialogAnswer> answers = {DialogAnswer::Yes})
    {
        f.dialogs.queueFile(path);
        for (DialogAnswer a : answers)
            f.dialogs.queueAnswer(a);
        QTest::mouseClick(f.form->UpdateFWBtn, Qt::LeftButton);
    }

    // Runs virtual time in steps until done holds; false when it did not within limitMs.
    bool runUntil(const std::function<bool()> &done, qint64 limitMs = 1'000'000)
    {
        const qint64 end = port().now() + limitMs;
        while (!done()) {
            if (port().now() >= end)
                return false;
            port().advance(50);
        }
        return true;
    }

    // Connects and waits until the module is identified and its views built.
    bool connectModule()
    {
        QTest::mouseClick(f.form->ConnectBtn, Qt::LeftButton);
        return runUntil([this] { return session().records().viewsBuilt != 0; }, 10'000);
    }

    // The port vanished under the program (the module restarting): the device is gone from
    // the directory, the hook hands over through the event loop and the check runs.
    void runPortLossCheck()
    {
        f.directory.ports[1].exists = false;
        QCoreApplication::processEvents();
        f.clock.runPending();
    }

    QStringList messageTexts() const
    {
        QStringList texts;
        for (const auto &m : f.dialogs.messages)
            texts << m.text;
        return texts;
    }
};

} // namespace ztl::test
