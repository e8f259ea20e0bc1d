#pragma once

#include "session/module_session.h"
#include "texts/messages.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class QLabel;
class QPushButton;

namespace ztl {

class Clock;
class PortDirectory;
class SerialPort;
class MonitorView;
class TForm1;
class TsGrid;
class UserDialogs;

// Binds the main window to the module session: the window's ...Click handlers are here and
// call the session's operations, and every change the session reports is shown in the
// window's controls. The window's own state lives here too: ConnectBtn (down, hint, shown),
// the status bar's panes, which tab comes to the front, the settings controls' values and the
// file choices. It is a child of the window, so the window owns it and, through it, the
// session.
class FormController : public QObject {
    Q_OBJECT
public:
    // dialogLibraryDir: the folder of the About box's library, the program's own (none: the
    // About box says the library cannot be loaded).
    FormController(TForm1 &form, std::unique_ptr<SerialPort> port, PortDirectory &directory,
                   UserDialogs &dialogs, const Clock &clock, QString settingsPath,
                   QString dialogLibraryDir = QString());
    // The same on a port the caller keeps (it must outlive the window).
    FormController(TForm1 &form, SerialPort &port, PortDirectory &directory, UserDialogs &dialogs,
                   const Clock &clock, QString settingsPath, QString dialogLibraryDir = QString());
    ~FormController() override;

    ModuleSession &session() { return *session_; }
    TForm1 &form() { return form_; }

    // The construction steps after the widgets exist: loads the settings and opens the port
    // (warnings are shown now, before the window is), clears the monitor.
    void start();

    // The TU rows of the current connection.
    struct TuRow {
        QLabel *labelPanel = nullptr;
        QPushButton *onButton = nullptr;
        QPushButton *offButton = nullptr;
        QLabel *timePanel = nullptr;
    };
    const QList<TuRow> &tuChannels() const { return tuChannels_; }

    // The settings dialog's values, as confirmed: the session takes the settings they give.
    // False when they give no port, speed, stop bits or protocol (said, nothing changed).
    bool applyPortDialog(const PortDialogValues &values);

public slots:
    void ConnectBtnClick(bool down);
    void SetCOMPortBtnClick();
    void ReadConfigBtnClick();
    void ReadRetroBtnClick();
    void ViewRetroBtnClick();
    void SaveRetroButtonClick();
    void WriteConfigBtnClick();
    void SaveConfigFileBtnClick();
    void LoadConfigFileBtnClick();
    void ReportBtnClick();
    void SyncDateTimeBtnClick();
    void UpdateFWBtnClick();
    void AboutBtnClick();
    void FormClose();
    void switchTu(int index, ztl::TuAction action);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void connectSession();
    void fitTsGrid();
    void showModule(const ModuleDescription &module);
    void showBootloader(const QString &identityText);
    void showDiagnostics(const DiagnosticsTexts &texts);
    void showConfiguration(const DeviceConfig &config);
    void showClock(const QString &paneText, const QString &gridText);
    void hideModuleViews();
    void showTsTable(std::uint32_t count);
    void showTsStates();
    void showTuPanel(std::uint32_t count);
    void removeTuPanel();
    void showTuSwitchQueued(int index, TuAction action);
    void showTuSwitched(int index, const QString &timeText, bool on);
    void showStateTab();
    void showFirmwareProgress(const FirmwareProgress &progress);
    void showPolling(PollingState state);
    void showPortMissing();
    void showLinkSettings(const PortSettings &settings);
    // ConnectBtn as the window holds it.
    void showConnectButton();
    // The firmware update and the archive read exist only over ZTL-USB: over Modbus-RTU their
    // buttons look unavailable and say why.
    void showLinkProtocol(ProtocolKind protocol);
    void showUpdateButton();
    void fillDiagnosticsHeader();
    ConfigControlValues configControlValues() const;
    // A settings edit holds a number outside its range: says which and what did not happen
    // (outcome), under title, and shows the edit. False when every edit is in range.
    bool showRefusedSetting(const char *text, const QString &title);

    TForm1 &form_;
    PortDirectory &directory_;
    UserDialogs &dialogs_;
    std::unique_ptr<ModuleSession> session_;
    QList<TuRow> tuChannels_;
    QPointer<MonitorView> monitorView_;
    QPointer<QWidget> tsTab_;
    QPointer<TsGrid> tsGrid_;
    bool connectVisible_ = true;
    bool connectDown_ = false;
    QString connectHint_ = msg::text(msg::kPollingOnHint);
    bool archiveAndUpdate_ = true;
    bool updateIdle_ = true; // no firmware update is running
};

} // namespace ztl
