#pragma once

#include "config/config_control_values.h"
#include "device/device_data.h"
#include "device/response_dispatch.h"
#include "exchange/exchange_cycle.h"
#include "exchange/message_monitor.h"
#include "firmware/firmware_update.h"
#include "link/port_settings.h"
#include "link/settings_file.h"
#include "retro/retro_archive.h"
#include "session/about_box.h"
#include "session/config_files.h"
#include "seams/system_library_loader.h"
#include "seams/user_dialogs.h"

#include <QObject>
#include <QString>

#include <memory>

namespace ztl {

class Clock;
class PortDirectory;
class SerialPort;

// The core's composition root: owns the port settings, the serial port, the exchange, every
// device record and the module's conversation. The main window forwards the user's clicks here
// and follows the signals, which are emitted synchronously in the order things happen.
// What ConnectBtn shows: down with "Отключить опрос" while polling, up with "Включить опрос"
// once polling is switched off, up with "Подключить" once the views are taken down.
enum class ConnectButtonState { Polling, SwitchedOff, TakenDown };

enum class TuAction { SwitchOn, SwitchOff };
enum class Confirmation { Ask, DontAsk };

class ModuleSession : public QObject, private FirmwareHost {
    Q_OBJECT
public:
    // dialogLibraryDir: the folder of the About box's dialog library, the program's own.
    // Without one there is no library, and the About box says it cannot be loaded.
    ModuleSession(std::unique_ptr<SerialPort> port, PortDirectory &directory, UserDialogs &dialogs,
                  const Clock &clock, QString settingsPath, QString dialogLibraryDir = QString(),
                  QObject *parent = nullptr);
    // The same on a port the caller keeps (it must outlive the session).
    ModuleSession(SerialPort &port, PortDirectory &directory, UserDialogs &dialogs,
                  const Clock &clock, QString settingsPath, QString dialogLibraryDir = QString(),
                  QObject *parent = nullptr);
    ~ModuleSession() override;

    // The main window's construction steps after its widgets exist: install the port-loss
    // hook, load the settings and open the port, clear the monitor, hide the light.
    void start();

    // Port settings and opening.
    void loadPortSettings();
    void openPort();
    // The settings dialog was confirmed. Returns false (and changes nothing) when the values
    // give no port, speed, stop bits or protocol.
    bool applyPortDialog(const PortDialogValues &values);
    const PortSettings &portSettings() const { return settings_; }

    // Polling on (down) or off.
    void ConnectBtnClick(bool down);
    bool connectDown() const { return connectDown_; }
    // The connection's module is let go: what it told us is forgotten (the device data says
    // so), and ConnectBtn offers "Подключить". Nothing happens while no module is known.
    void releaseModule();

    void ReadConfigBtnClick();
    // Asks for confirmation, fills bytes 0..23 of the block from the controls and queues the
    // write (and, over ZTL-USB, the restart). Returns false when the user said no.
    bool WriteConfigBtnClick(const ConfigControlValues &values);
    // Switches TU output index on or off. Returns false when nothing was queued (the user said
    // no, or the port is closed).
    bool switchTu(int index, TuAction action, Confirmation confirmation);
    void SyncDateTimeBtnClick();
    // The firmware update: its button's handler, the transfer and its reply steps.
    void UpdateFWBtnClick() { firmware_.UpdateFWBtnClick(); }
    FirmwareUpdate &firmware() { return firmware_; }
    // The main window is closing: stop the exchange, close the port, reset the views.
    void FormClose();

    SerialPort &port() { return *port_; }
    ExchangeCycle &cycle() { return cycle_; }
    MessageMonitor &monitor() { return monitor_; }
    // What the module has told us, and its signals saying so.
    DeviceData &device() { return device_; }
    const DeviceData &device() const { return device_; }
    const DeviceRecords &records() const { return device_.records(); }
    DeviceRecords &records() { return device_.records(); }
    ResponseDispatch &dispatch() { return dispatch_; }
    PortDirectory &directory() { return directory_; }
    UserDialogs &dialogs() { return dialogs_; }
    SettingsFile &settingsFile() { return settingsFile_; }
    // The retro archive: its buttons' handlers and its reply steps.
    RetroArchive &retro() { return retro_; }
    AboutBox &aboutBox() { return aboutBox_; }
    // The block the settings controls stand for, and its files.
    ConfigFiles &configFiles() { return configFiles_; }

    QString portSettingsPaneText() const { return settingsPane_; }
    QString portStatePaneText() const { return statePane_; }
    bool restartAfterUpdate() const { return firmware_.restartAfterUpdate(); }

signals:
    void portSettingsPaneChanged(const QString &text);
    void portStatePaneChanged(const QString &text);
    // The link protocol the port now speaks (after loading or changing the port settings).
    void linkProtocolChanged(ztl::ProtocolKind protocol);
    void connectButtonChanged(bool visible, bool down, const QString &hint);
    void connectionLightVisibleChanged(bool visible);
    void retroBoxVisibleChanged(bool visible);
    // A switching was queued: the row and the button used.
    void tuSwitchQueued(int index, ztl::TuAction action);

private:
    RequestSources requestSources() const;
    void applySettingsToPort();
    void setSettingsPane(const QString &text);
    void setStatePane(const QString &text);
    // Polling shows the button; the other states keep it as shown or hidden.
    void setConnectButton(ConnectButtonState state);
    // No usable port: the button hidden and up, its hint kept.
    void hideConnectButton();
    void showConnectButton();
    void emitConnectButton();
    void warnPortUnavailable(const QString &details);
    // Writes the settings; tells the user when that fails.
    void savePortSettings();
    // Tells the user, once per run, that the settings file cannot be used and why.
    void reportUnusableSettingsFile(const QString &reason);
    // FirmwareHost
    ProtocolKind linkProtocol() const override { return settings_.Protocol; }
    bool stopExchangeForUpdate() override;
    bool confirm(const QString &text, const QString &title) override;
    // The port failed under us (a USB module restarting, a cable pulled): a moment later,
    // stop the exchange and tell the user whether the module came back.
    void portErrorHook();
    void ErrorCOMPortTimerTimer();
    void portLossCheck();

    std::unique_ptr<SerialPort> ownedPort_;
    SerialPort *port_;
    PortDirectory &directory_;
    UserDialogs &dialogs_;
    const Clock &clock_;
    SettingsFile settingsFile_;
    PortSettings settings_;
    SystemLibraryLoader libraryLoader_;
    AboutBox aboutBox_;

    MessageMonitor monitor_;
    ExchangeCycle cycle_;
    DeviceData device_;
    DeviceRecords &records_;
    ResponseDispatch dispatch_;
    FirmwareUpdate firmware_;
    RetroArchive retro_;
    ConfigFiles configFiles_;

    bool connectVisible_ = true;
    bool connectDown_ = false;
    QString connectHint_ = QStringLiteral("Включить опрос");
    QString settingsPane_;
    QString statePane_;
    bool errorTimerEnabled_ = false;
    bool settingsFileReported_ = false;
};

} // namespace ztl
