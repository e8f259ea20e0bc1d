#pragma once

#include "session/module_session.h"
#include "support/fake_clock.h"
#include "support/fake_port_directory.h"
#include "support/fake_serial_port.h"
#include "support/fake_user_dialogs.h"
#include "support/settings_text.h"
#include "support/wire_bytes.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace ztl::test {

// The kinds of the requests waiting in the session's queue, in order.
inline std::vector<RequestKind> queuedKinds(ModuleSession &s)
{
    std::vector<RequestKind> kinds;
    const RequestQueue &q = s.cycle().requestQueue();
    for (std::size_t i = 0; i < q.count(); ++i)
        kinds.push_back(q.at(i).kind);
    return kinds;
}

// A session on a fake port, fake dialogs, a fake clock and a settings file in a temporary
// folder. The session is created by make(), after the test has described the ports and the file.
struct SessionFixture {
    QTemporaryDir dir;
    FakePortDirectory directory;
    FakeUserDialogs dialogs;
    FakeClock clock;
    FakeSerialPort *port = nullptr; // owned by the session
    std::unique_ptr<ModuleSession> session;

    QString settingsPath() const { return dir.filePath("comport.ini"); }

    void writeSettings(const QByteArray &content)
    {
        QFile f(settingsPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // What the session last reported of its port: the settings in use (or none, when it
    // reported the port missing) and the link's settings, as the status bar's texts.
    QString settingsPane;
    QString statePane;
    int portMissingCount = 0;
    std::vector<PollingState> pollingStates;

    ModuleSession &make()
    {
        auto fake = std::make_unique<FakeSerialPort>();
        port = fake.get();
        session = std::make_unique<ModuleSession>(std::move(fake), directory, dialogs, clock,
                                                  settingsPath());
        QObject::connect(session.get(), &ModuleSession::portSettingsInUse,
                         [this](const PortSettings &s) { settingsPane = settingsText(s); });
        QObject::connect(session.get(), &ModuleSession::portMissing, [this] {
            settingsPane = QStringLiteral("COM ?");
            ++portMissingCount;
        });
        QObject::connect(session.get(), &ModuleSession::linkSettingsChanged,
                         [this](const PortSettings &s) {
                             statePane = stateText(s.Protocol, s.ModuleAddress);
                         });
        QObject::connect(session.get(), &ModuleSession::pollingChanged,
                         [this](PollingState state) { pollingStates.push_back(state); });
        return *session;
    }

    std::optional<PortSettings> storedSettings() const
    {
        return SettingsFile(settingsPath()).readPortSettings();
    }

    std::vector<RequestKind> queuedKinds() const { return test::queuedKinds(*session); }
};

// A ZTL-USB reply frame: ':' N address op data checksum '.' CR LF.
inline QByteArray ztlReply(std::uint8_t op, std::uint16_t address, const QByteArray &data)
{
    QByteArray f;
    f.append(char(0x3A));
    f.append(char(data.size()));
    f.append(char(address >> 8));
    f.append(char(address & 0xFF));
    f.append(char(op));
    f.append(data);
    std::uint8_t sum = 0;
    for (qsizetype i = 1; i < f.size(); ++i)
        sum = static_cast<std::uint8_t>(sum + std::uint8_t(f[i]));
    f.append(char(std::uint8_t(0x100 - sum)));
    f.append(".\r\n");
    return f;
}

inline QByteArray modbusReadReply(std::uint8_t station, const QByteArray &data)
{
    QByteArray body;
    body.append(char(station));
    body.append(char(3));
    body.append(char(data.size()));
    body.append(data);
    return modbusFrame(body);
}

inline QByteArray identityBytes(const char *signature, int major = 1, int minor = 3)
{
    QByteArray id(32, '\0');
    for (int i = 0; i < 8 && signature[i]; ++i)
        id[i] = signature[i];
    id[8] = char(major);
    id[9] = char(minor);
    const QByteArray text1("ZTL-18/18");
    const QByteArray text2("2025-01");
    id.replace(10, text1.size(), text1);
    id.replace(22, text2.size(), text2);
    return id;
}

} // namespace ztl::test
