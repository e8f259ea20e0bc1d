#pragma once

// ztl-sim run as its own process on a pty, reached through a link in a test's folder (or in a
// folder of its own). The including target defines ZTL_SIM_PATH, the simulator's path.

#include "support/exchange_pty.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace ztl::test {

class SimProcess {
public:
    explicit SimProcess(const QTemporaryDir &dir) : link_(dir.filePath("ztl-port")) { listen(); }
    SimProcess() : ownDir_(std::make_unique<QTemporaryDir>())
    {
        link_ = ownDir_->filePath("ztl-port");
        listen();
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
    // The module unplugged: its port goes with it. Asked to end first, killed if it does not;
    // true when it was running and ended cleanly at the request (exit code 0, its link gone).
    bool stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return false;
        process_.terminate();
        const bool ended = process_.waitForFinished(10000);
        if (!ended) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        output_ += QString::fromUtf8(process_.readAllStandardOutput());
        return ended && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0 &&
               !QFileInfo(link_).isSymLink();
    }
    // Waits until its output holds text, with or without an event loop running; false when it
    // did not within ms or the simulator ended first.
    bool waitForOutput(const QString &text, int ms = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!output_.contains(text)) {
            if (timer.elapsed() > ms || process_.state() == QProcess::NotRunning)
                return output_.contains(text);
            process_.waitForReadyRead(50);
        }
        return true;
    }
    QString link() const { return link_; }
    // What it printed so far (its --verbose log among it).
    const QString &output() const { return output_; }
    QProcess &process() { return process_; }

private:
    void listen()
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_, [this] {
            output_ += QString::fromUtf8(process_.readAllStandardOutput());
        });
    }

    std::unique_ptr<QTemporaryDir> ownDir_;
    QString link_;
    QProcess process_;
    QString output_;
};

} // namespace ztl::test
