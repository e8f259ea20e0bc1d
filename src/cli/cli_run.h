#pragma once

#include "cli/cli_options.h"
#include "cli/exchange_watch.h"
#include "cli/terminal_dialogs.h"
#include "seams/clock.h"
#include "protocol/device_request.h"
#include "session/module_session.h"

#include <QJsonObject>
#include <QObject>

#include <functional>
#include <map>
#include <memory>

namespace ztl {
class SystemPortDirectory;
}

namespace ztl::cli {

// A script tells these apart: a question answered "no" is not the module's failure.
enum ExitCode {
    ExitDone = 0,
    ExitModule = 1,
    ExitUsage = 2,
    ExitPort = 3,
    ExitDeclined = 4,
    ExitUnknown = 5, // a firmware update whose end the module did not answer
};

// Why a command ends with code: one line on stderr and, with --json, the document
// {"error", "exitCode"} on stdout. Returns code.
int reportFailure(int code, const QString &text, bool json);

// One command of ztl-cli: the port opened with the settings of comport.ini and the options,
// the module's conversation driven through the session's operations (the same the window
// calls), the outcome printed as text or as one JSON document.
class CliRun : public QObject {
    Q_OBJECT
public:
    // settingsPath: the program's comport.ini, used unless the options name another.
    CliRun(CliOptions options, QString settingsPath);
    ~CliRun() override;

    int run();

    // Ctrl+C (or a termination request) ends the command cleanly.
    static void installInterruptHandlers();

private:
    int openLink();
    // Polling on; ExitPort (said) when the port does not open.
    int switchPollingOn();
    int connectModule(bool needConfig);
    int runCommand();
    int identify();
    int diag();
    int clock();
    int ts();
    int tu();
    int configRead();
    int configWrite(const ConfigFile &file);
    int configDiff(const ConfigFile &file);
    int archive();
    int monitor();
    int firmware();
    int scan();
    int report();
    // The TS table holds every channel's state from a whole read.
    bool tsFilled() const;
    // A progress line on stderr: redrawn in place on a terminal, one line each otherwise.
    void progress(int percent, const QString &details);
    void endProgress();

    // Runs the event loop until done() holds (true) or ms pass or Ctrl+C (false). With
    // progress, ms count from its last change: a long exchange is given up only when the
    // module has gone quiet, not when it is merely long.
    bool waitFor(const std::function<bool()> &done, int ms,
                 const std::function<int()> &progress = {});
    // Waits for the next completion of a request of this kind; true when the module answered
    // it and the answer was accepted. Otherwise *why says what happened ("Нет ответа.", the
    // refusal's result text), empty when the request did not complete in time.
    bool waitRequest(RequestKind kind, int ms, QString *why = nullptr);
    // The last request of the kind went unanswered.
    bool notAnswered(RequestKind kind);
    int fail(int code, const QString &text);
    // An operation left undone: its question was answered "no", or it did not start at all.
    int notConfirmed(const QString &what);
    // The link as the messages name it: port, line settings, protocol and address.
    QString linkText() const;
    void print(const QString &text, const QJsonObject &json);
    static bool interrupted();

    CliOptions o_;
    QString settingsPath_;
    QString portLabel_;
    TerminalDialogs dialogs_;
    SystemClock clock_;
    std::unique_ptr<SystemPortDirectory> system_;
    std::unique_ptr<PortDirectory> directory_;
    std::unique_ptr<ModuleSession> session_;

    ModuleDescription module_;
    QString identityInBootloader_;
    QString clockPane_;
    bool progressTerminal_ = false;
    bool progressShown_ = false;
    std::unique_ptr<ExchangeWatch> watch_;
};

} // namespace ztl::cli
