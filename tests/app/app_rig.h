#pragma once

// Helpers of the application tests: the real main window on the simulator core in virtual
// time, the request kinds a queue or a module saw, and the program's texts, restated here
// rather than taken from the code under test.

#include "session/session_fixture.h"
#include "support/file_bytes.h"
#include "support/form_fixture.h"
#include "support/settings_text.h"
#include "support/sim_serial_port.h"

#include <QApplication>
#include <QTimer>

#include <functional>
#include <vector>

namespace ztl::test {

using Kinds = std::vector<RequestKind>;

// The main window on the simulator core, in virtual time: COM1, the simulator's protocol.
// The window is shown after the start-up, as the program does.
struct SimWindow {
    SimSerialPort sim;
    FormFixture f;

    explicit SimWindow(const SimSettings &settings, int address = 1) : sim(settings)
    {
        f.directory.addPort(1);
        f.writeSettings(portSection(1, 19200, 0, 1,
                                    settings.protocol == ProtocolKind::ModbusRtu ? 1 : 0, address));
        f.make(&sim.port());
        f.form->show();
    }
    ModuleSession &session() { return f.controller->session(); }
    TForm1 &form() { return *f.form; }
    FakeSerialPort &port() { return sim.port(); }
    void run(qint64 ms) { sim.port().advance(ms); }

    // The kinds of the requests the module was handed, in order.
    Kinds moduleKinds(std::size_t from = 0) const
    {
        Kinds kinds;
        const auto &all = sim.exchanges();
        for (std::size_t i = from; i < all.size(); ++i)
            kinds.push_back(all[i].response.kind.value_or(RequestKind::Idle));
        return kinds;
    }
};

// Runs fn on the modal dialog of type D once it is up (the caller then opens it with exec()).
template <typename D> void whenModal(std::function<void(D &)> fn, int attemptsLeft = 200)
{
    QTimer::singleShot(0, qApp, [fn = std::move(fn), attemptsLeft]() mutable {
        if (auto *dialog = qobject_cast<D *>(QApplication::activeModalWidget())) {
            fn(*dialog);
            return;
        }
        if (attemptsLeft > 0)
            whenModal<D>(std::move(fn), attemptsLeft - 1);
    });
}

// The identity line for a simulator identity, restated: "%s v %d.%d %s %s" with
// the signature, the version, the text of bytes 22..31 and the text of bytes 10..21.
inline QString expectedIdentity(const SimModule::Identity &id)
{
    auto text = [&](int from, int size) {
        QByteArray bytes(reinterpret_cast<const char *>(id.data()) + from, size);
        const qsizetype zero = bytes.indexOf('\0');
        return QString::fromLatin1(zero >= 0 ? bytes.left(zero) : bytes);
    };
    return QString("%1 v %2.%3 %4 %5")
        .arg(text(0, 8))
        .arg(id[8])
        .arg(id[9])
        .arg(text(22, 10), text(10, 12));
}

} // namespace ztl::test
