#pragma once

// ztl-sim run as its own process on a pty, reached through a link in a test's folder. The
// including test target defines ZTL_SIM_PATH, the simulator's path.

#include "exchange/exchange_pty.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace ztl::test {

class SimProcess {
public:
    explicit SimProcess(const QTemporaryDir &dir) : link_(dir.filePath("ztl-port"))
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_, [this] {
            output_ += QString::fromUtf8(process_.readAllStandardOutput());
        });
    }
    ~SimProcess() { stop(); }
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts it with these options; true once it listens on its link.
    bool start(const QStringList &args)
    {
        process_.start(QStringLiteral(ZTL_SIM_PATH), QStringList{"--link", link_} + args);
        return process_.waitForStarted(5000) &&
               runEventLoop(10000, [this] { return output_.contains("listening on"); });
    }
    // The module unplugged: its port goes with it.
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    QString link() const { return link_; }
    const QString &output() const { return output_; }

private:
    QString link_;
    QProcess process_;
    QString output_;
};

} // namespace ztl::test
