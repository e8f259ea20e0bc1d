#pragma once

#include "device/device_data.h"
#include "device/response_dispatch.h"
#include "exchange/exchange_cycle.h"
#include "exchange/message_monitor.h"
#include "firmware/firmware_update.h"
#include "link/port_settings.h"
#include "link/settings_file.h"
#include "report/commissioning_report.h"
#include "report/session_log.h"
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

// Polling and what ConnectBtn-like controls follow: polling on; switched off; or, once the views
// are taken down, the module released (a new connection starts from nothing).
enum class PollingState { On, Off, ModuleReleased };

enum class TuAction { SwitchOn, SwitchOff };
enum class Confirmation { Ask, DontAsk };

// The core's composition root: owns the port settings, the serial port, the exchange, every
// device record and the module's conversation. Its operations are the module's (open a port,
// poll, read and write the configuration, switch a TU, set the clock, update the firmware,
// read the archive); what happens is reported through signals carrying values, emitted
// synchronously in the order things happen. It holds no state of a window.
class ModuleSession : public QObject, private FirmwareHost {
    Q_OBJECT
public:
    // settingsPath: the settings file the port settings are loaded from (start) and kept in;
    // empty: none, the settings are given (open) and kept in memory only.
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

    // Loads the port settings from the settings file (once) and opens the port, then clears
    // the monitor. Without a stored port the first available of COM1..COM9 is taken and
    // stored; without a usable port the user is warned and portMissing is reported.
    void start();
    // The same with settings given by the caller instead of the file's: nothing is stored.
    void open(const PortSettings &settings);

    // New port settings: the port takes them at once (a new port number reopens it), an
    // update that can no longer go on is stopped, and the settings are stored.
    void applyPortSettings(const PortSettings &settings);
    const PortSettings &portSettings() const { return settings_; }
    bool portOpen() const;

    // Polling: the port opened afresh, the module identified and polled until stopPolling.
    void startPolling();
    void stopPolling();
    bool polling() const { return polling_; }
    // The connection's module is let go: what it told us is forgotten (the device data says
    // so), and the polling state becomes ModuleReleased. Nothing happens while no module is
    // known.
    void releaseModule();

    void readConfiguration();
    // Asks for confirmation (listing what the write changes in the module), then queues the
    // write of block (and, over ZTL-USB, the restart). Returns false when the user said no.
    bool writeConfiguration(const DeviceConfig &block);
    // Switches TU output index on or off. Returns false when nothing was queued (the user said
    // no, or the port is closed).
    bool switchTu(int index, TuAction action, Confirmation confirmation);
    // Sets the module's clock to the PC's (opening the port if it is closed); returns the time
    // sent, or that would have been sent had the port opened.
    DeviceTime syncClock();
    // An update can start now (none running, over ZTL-USB).
    bool firmwareUpdateAvailable() const { return firmware_.updateAvailable(); }
    void updateFirmware(const QString &path) { firmware_.updateFirmware(path); }
    const FirmwareUpdate &firmware() const { return firmware_; }
    FirmwareUpdate &firmware() { return firmware_; }
    void readArchive() { retro_.readArchive(); }
    void showArchive() { retro_.showArchive(); }
    void saveMonitor(const QString &path, RetroArchive::SaveFormat format)
    {
        retro_.saveMonitor(path, format);
    }
    const RetroArchive &retro() const { return retro_; }
    RetroArchive &retro() { return retro_; }
    // ownerWindow: the native handle of the window; icon: the address of the program's QIcon.
    void showAbout(std::uintptr_t ownerWindow, const void *icon)
    {
        aboutBox_.show(ownerWindow, icon);
    }
    // The session ends: stop the exchange, close the port, forget the module and the archive
    // file.
    void close();

    // The commissioning report of the module as read so far in this connection, made now by
    // author; and what the session did beside reading records (TU switchings, failed requests).
    CommissioningReport commissioningReport(const ReportAuthor &author) const;
    const SessionLog &sessionLog() const { return log_; }
    // Who makes the reports and where, as kept in the settings file (empty texts without one).
    ReportAuthor reportAuthor() const;
    // Keeps them in the settings file; false when there is none or it was not written.
    bool keepReportAuthor(const ReportAuthor &author);

    // The exchange and its reply dispatch, for tests and benchmarks that watch or feed them.
    ExchangeCycle &cycle() { return cycle_; }
    ResponseDispatch &dispatch() { return dispatch_; }
    MessageMonitor &monitor() { return monitor_; }
    // What the module has told us, and its signals saying so.
    DeviceData &device() { return device_; }
    const DeviceData &device() const { return device_; }
    const DeviceRecords &records() const { return device_.records(); }
    // The block the settings controls stand for, and its files.
    ConfigFiles &configFiles() { return configFiles_; }

signals:
    // The port to use is available, with these settings.
    void portSettingsInUse(const ztl::PortSettings &settings);
    // No usable port: polling is off and the user is to pick a port.
    void portMissing();
    // The port was opened (or an opening tried) or took new settings: the link's protocol and
    // the module's address.
    void linkSettingsChanged(const ztl::PortSettings &settings);
    void portOpened();
    void pollingChanged(ztl::PollingState state);
    // The exchange's light, while polling.
    void connectionLightChanged(bool lit, const QString &hint);
    // A switching was queued: the row and the button used.
    void tuSwitchQueued(int index, ztl::TuAction action);

private:
    void connectSessionLog();
    void installPortErrorHook();
    void loadPortSettings();
    void applySettingsToPort();
    void openPort();
    void reportLinkSettings();
    void setPolling(PollingState state);
    // No usable port: polling off, portMissing reported.
    void reportPortMissing();
    void warnPortUnavailable(const QString &details);
    // Writes the settings; tells the user when that fails.
    void savePortSettings();
    // Tells the user, once per run, that the settings file cannot be used (reason) or is
    // never written (readOnlyReason), and why.
    void reportUnusableSettingsFile(const QString &reason, const QString &readOnlyReason);
    // FirmwareHost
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
    SessionLog log_;

    bool polling_ = false;
    bool errorTimerEnabled_ = false;
    bool settingsFileReported_ = false;
};

} // namespace ztl
