#include "session/module_session.h"

#include "device/channel_counts.h"
#include "device/device_clock.h"
#include "session/about_build_info.h"
#include "seams/clock.h"
#include "exchange/serial_port.h"
#include "link/port_directory.h"
#include "texts/messages.h"

#include <QDir>
#include <QMetaObject>

namespace ztl {

namespace {

const QString kPortUnavailable =
    msg::text(msg::kPortUnavailable);

// Why port n cannot be used, for the details of the port warning.
QString unavailableReason(const PortDirectory &directory, std::uint16_t n)
{
    const QString reason = directory.openFailureReason(n);
    if (!reason.isEmpty())
        return reason;
    const QString path = directory.devicePath(n);
    return path.isEmpty() ? msg::text(msg::kPortHasNoDevice).arg(portName(n))
                          : msg::text(msg::kDeviceAbsent).arg(path);
}

} // namespace

ModuleSession::ModuleSession(std::unique_ptr<SerialPort> port, PortDirectory &directory,
                             UserDialogs &dialogs, const Clock &clock, QString settingsPath,
                             QString dialogLibraryDir, QObject *parent)
    : ModuleSession(*port, directory, dialogs, clock, std::move(settingsPath),
                    std::move(dialogLibraryDir), parent)
{
    ownedPort_ = std::move(port);
}

ModuleSession::ModuleSession(SerialPort &port, PortDirectory &directory, UserDialogs &dialogs,
                             const Clock &clock, QString settingsPath, QString dialogLibraryDir,
                             QObject *parent)
    : QObject(parent), port_(&port), directory_(directory), dialogs_(dialogs), clock_(clock),
      settingsFile_(std::move(settingsPath)),
      aboutBox_(libraryLoader_, dialogs, std::move(dialogLibraryDir)), monitor_(clock),
      cycle_(port, monitor_), device_(clock), records_(device_.records()),
      dispatch_(records_, cycle_, device_),
      firmware_(cycle_, monitor_, dialogs_, clock_, records_.identity, *this),
      retro_(port, cycle_, monitor_, dialogs, clock), configFiles_(dialogs, clock, records_)
{
    dispatch_.setReceivers(&retro_, &firmware_);
    cycle_.setDispatcher(&dispatch_);
    cycle_.setPollingQuery([this] { return polling_; });
    connect(&cycle_, &ExchangeCycle::connectionLightChanged, this,
            &ModuleSession::connectionLightChanged);
    connect(port_, &SerialPort::portOpened, this, &ModuleSession::portOpened);
    // The block the controls stand for is the one read, before the window shows it.
    connect(&device_, &DeviceData::configurationArrived, &configFiles_, &ConfigFiles::blockRead);
    // Polling reads the TS channels of the boards found.
    connect(&device_, &DeviceData::moduleIdentified, this,
            [this](const ModuleDescription &module) { cycle_.setPolledTsCount(module.tsCount); });
    connectSessionLog();
}

void ModuleSession::connectSessionLog()
{
    connect(&cycle_, &ExchangeCycle::requestCompleted, this,
            [this](const DeviceRequest &request, const ReplyOutcome &outcome) {
                log_.requestCompleted(request, outcome, clock_.now());
                if (request.kind == RequestKind::ReadRetroCount && outcome.accepted())
                    log_.archiveCounted(retro_.retroCount());
            });
    connect(this, &ModuleSession::tuSwitchQueued, this, [this](int index, TuAction action) {
        log_.tuQueued(index, action == TuAction::SwitchOn, clock_.now());
    });
    connect(&device_, &DeviceData::bootloaderIdentified, this,
            [this] { log_.moduleIdentified(true); });
    connect(&device_, &DeviceData::moduleIdentified, this,
            [this] { log_.moduleIdentified(false); });
    connect(&device_, &DeviceData::diagnosticsRead, this, [this] { log_.diagnosticsRead(); });
    connect(&device_, &DeviceData::configurationArrived, this,
            [this] { log_.configurationRead(); });
    connect(&device_, &DeviceData::clockRead, this, [this] { log_.clockRead(clock_.now()); });
    connect(&device_, &DeviceData::moduleForgotten, this, [this] { log_.clear(); });
}

CommissioningReport ModuleSession::commissioningReport(const ReportAuthor &author) const
{
    return ztl::commissioningReport(device_, log_, author, clock_.now(), settings_.Protocol,
                                    settings_.ModuleAddress,
                                    QString::fromUtf8(build::programVersion));
}

ReportAuthor ModuleSession::reportAuthor() const
{
    return settingsFile_.path().isEmpty() ? ReportAuthor{} : settingsFile_.readReportAuthor();
}

bool ModuleSession::keepReportAuthor(const ReportAuthor &author)
{
    if (settingsFile_.path().isEmpty())
        return false;
    return settingsFile_.writeReportAuthor(author);
}

ModuleSession::~ModuleSession()
{
    cycle_.clearQueue();
    cycle_.requestQueue().release();
}

void ModuleSession::installPortErrorHook()
{
    // The port may report its loss from another thread: only hand it over to ours.
    port_->setErrorHook([this] {
        QMetaObject::invokeMethod(this, &ModuleSession::portErrorHook, Qt::QueuedConnection);
    });
}

void ModuleSession::start()
{
    installPortErrorHook();
    loadPortSettings();
    monitor_.clear();
}

void ModuleSession::open(const PortSettings &settings)
{
    installPortErrorHook();
    settings_ = normalizedPortSettings(settings);
    firmware_.clearRestartAfterUpdate();
    // Newly plugged devices get their numbers before anything is looked up.
    directory_.refresh();
    openPort();
    monitor_.clear();
}

bool ModuleSession::portOpen() const
{
    return port_->isOpen();
}

void ModuleSession::applySettingsToPort()
{
    // The port number is resolved here and only here, at every opening: a USB module that
    // restarts may come back as another device under the same number.
    port_->setDevicePath(directory_.devicePath(settings_.ComNumber));
    port_->setBaud(settings_.Baud);
    port_->setParity(settings_.Parity);
    port_->setStopBits(settings_.StopBits);
    cycle_.setModuleAddress(settings_.ModuleAddress);
    cycle_.setFastTransfer(settings_.FastTransfer);
    cycle_.setLinkProtocol(ztl::linkProtocol(settings_.Protocol));
    dispatch_.setLinkProtocol(cycle_.linkProtocol());
}

void ModuleSession::reportLinkSettings()
{
    emit linkSettingsChanged(settings_);
}

void ModuleSession::setPolling(PollingState state)
{
    polling_ = state == PollingState::On;
    // The light shows the link only while polling; whatever ends polling puts it out.
    if (!polling_)
        cycle_.resetLight();
    emit pollingChanged(state);
}

void ModuleSession::reportPortMissing()
{
    polling_ = false;
    cycle_.resetLight();
    emit portMissing();
}

void ModuleSession::warnPortUnavailable(const QString &details)
{
    MessageBoxRequest box;
    box.text = kPortUnavailable;
    box.icon = DialogIcon::Warning;
    box.details = details;
    dialogs_.showMessage(box);
}

void ModuleSession::loadPortSettings()
{
    settings_ = PortSettings{};
    firmware_.clearRestartAfterUpdate();

    // A settings file that cannot be used reads as empty (defaults) and is left alone; a link
    // or a file without write permission is read and left alone. The file is read once here.
    const SettingsFile::PortSettingsRead stored = settingsFile_.readPortSettingsOnce();
    reportUnusableSettingsFile(stored.unusableReason, stored.readOnlyReason);
    if (!stored.settings) {
        // Newly plugged devices get their numbers before the ports are searched. The stored
        // port below is only looked up: the directory finds new devices itself when the
        // number is not known or its device is gone.
        directory_.refresh();
        if (const std::uint16_t found = firstAvailablePort(directory_)) {
            settings_.ComNumber = found;
            openPort();
            if (!settingsFile_.path().isEmpty())
                settingsFile_.writePortSettings(settings_);
            return;
        }
    } else {
        settings_.ComNumber = stored.settings->ComNumber;
        if (directory_.portAvailable(settings_.ComNumber)) {
            settings_ = *stored.settings;
            openPort();
            return;
        }
    }

    // No usable port: the user picks one in the settings dialog. A stored port that is
    // missing is named in the details.
    applySettingsToPort();
    warnPortUnavailable(stored.settings ? unavailableReason(directory_, settings_.ComNumber)
                                        : QString());
    reportPortMissing();
}

void ModuleSession::savePortSettings()
{
    if (settingsFile_.path().isEmpty() || settingsFile_.writePortSettings(settings_))
        return;
    if (settingsFile_.refusedUnusable()) {
        reportUnusableSettingsFile(settingsFile_.unusableReason(), settingsFile_.readOnlyReason());
        return;
    }
    MessageBoxRequest box;
    box.text =
        msg::text(msg::kSettingsNotSaved).arg(settingsFile_.path());
    box.icon = DialogIcon::Warning;
    box.details = settingsFile_.errorString();
    dialogs_.showMessage(box);
}

void ModuleSession::reportUnusableSettingsFile(const QString &reason, const QString &readOnlyReason)
{
    // A file that is read but never written (a link, a file without write permission) is
    // told of in the same way, once.
    const QString readOnly = reason.isEmpty() ? readOnlyReason : QString();
    if ((reason.isEmpty() && readOnly.isEmpty()) || settingsFileReported_)
        return;
    settingsFileReported_ = true;
    MessageBoxRequest box;
    const QString path = QDir::toNativeSeparators(settingsFile_.path());
    if (!readOnly.isEmpty()) {
        box.text = msg::text(msg::kSettingsFileReadOnly)
                       .arg(path, readOnly);
    } else {
        box.text = msg::text(msg::kSettingsFileUnreadable)
                       .arg(path, reason);
    }
    box.icon = DialogIcon::Warning;
    dialogs_.showMessage(box);
}

void ModuleSession::openPort()
{
    applySettingsToPort();
    if (!directory_.portAvailable(settings_.ComNumber)) {
        port_->setOpen(false);
        reportPortMissing();
        warnPortUnavailable(unavailableReason(directory_, settings_.ComNumber));
        return;
    }
    emit portSettingsInUse(settings_);
    if (port_->isOpen())
        return;
    if (port_->devicePath().isEmpty()) {
        MessageBoxRequest box;
        box.text = msg::text(msg::kPortNumberNotFound).arg(settings_.ComNumber);
        dialogs_.showMessage(box);
    } else if (port_->setOpen(true)) {
        // New handles for this opening; those of the last one go, or every connection would
        // leave a timer behind in the port.
        cycle_.removeTriggers();
        cycle_.createTriggers();
    } else {
        MessageBoxRequest box;
        box.text = port_->openErrorText();
        dialogs_.showMessage(box);
    }
    reportLinkSettings();
}

void ModuleSession::applyPortSettings(const PortSettings &chosen)
{
    const ProtocolKind oldProtocol = settings_.Protocol;
    settings_ = chosen;
    // An open port takes the new line settings at once; a new port number reopens it.
    const bool wasOpen = port_->isOpen();
    const QString oldDevice = port_->devicePath();
    applySettingsToPort();
    const bool reopened = wasOpen && port_->devicePath() != oldDevice;
    // An update goes on only over the port and the protocol it started on: its requests
    // must not go to another device, nor wait on a port that is closed.
    if (firmware_.transferRunning() &&
        (reopened || !port_->isOpen() || settings_.Protocol != oldProtocol)) {
        cycle_.stopTimer();
        cycle_.clearQueue();
        firmware_.exchangeStopped();
        MessageBoxRequest box;
        box.text = msg::text(msg::kUpdatePortChanged);
        box.icon = DialogIcon::Error;
        dialogs_.showMessage(box);
    }
    if (wasOpen && !port_->isOpen()) {
        MessageBoxRequest box;
        box.text = port_->openErrorText();
        dialogs_.showMessage(box);
    } else if (reopened && !cycle_.requestQueue().isEmpty()) {
        // Reopening dropped whatever was armed: the request in flight ends one tick from now
        // and the exchange goes on from there. New line settings on the same port leave the
        // request in flight alone.
        cycle_.armTimer(1);
    }
    savePortSettings();
    emit portSettingsInUse(settings_);
    reportLinkSettings();
    if (!polling_)
        cycle_.resetLight();
}

void ModuleSession::startPolling()
{
    // An update in progress ends here: its requests must not mix with the identification.
    if (firmware_.transferRunning()) {
        cycle_.stopTimer();
        cycle_.clearQueue();
    }
    setPolling(PollingState::On);
    device_.awaitModule();
    log_.clear();
    port_->setOpen(false);
    openPort();
    if (!port_->isOpen()) {
        firmware_.exchangeStopped();
        return;
    }
    // Requests left from a connection that ended without a switching off (the port went
    // while polling) would go out first, and the one that was in flight would take
    // whatever its last reply left behind: the new connection starts from nothing.
    cycle_.clearQueue();
    monitor_.clear();
    firmware_.exchangeStopped(); // its end line opens the new monitor
    cycle_.buildRequest(RequestKind::Idle);
    cycle_.buildRequest(RequestKind::ReadIdentity);
    // Where the identity does not tell which program runs, the rest is asked at once.
    if (!cycle_.linkProtocol().identityTellsProgram()) {
        cycle_.buildRequest(RequestKind::ReadConfig);
        cycle_.buildRequest(RequestKind::ReadDiagnostics);
        cycle_.buildRequest(RequestKind::ReadClock);
    }
    cycle_.armTimer(1);
}

void ModuleSession::stopPolling()
{
    setPolling(PollingState::Off);
    if (directory_.portAvailable(settings_.ComNumber)) {
        cycle_.stopTimer();
        port_->setOpen(false);
    }
    if (!cycle_.requestQueue().isEmpty())
        cycle_.clearQueue();
    firmware_.exchangeStopped();
    releaseModule();
}

void ModuleSession::releaseModule()
{
    if (!device_.forgetModule())
        return;
    setPolling(PollingState::ModuleReleased);
}

void ModuleSession::readConfiguration()
{
    if (!port_->isOpen())
        return;
    // A request in flight keeps its reply wait: cutting it to one tick would give up on a
    // module that takes longer to begin its answer, and hand that answer to the next request.
    const bool exchangeIdle = cycle_.requestQueue().isEmpty();
    cycle_.buildRequest(RequestKind::Idle);
    cycle_.buildRequest(RequestKind::ReadConfig);
    if (exchangeIdle)
        cycle_.armTimer(1);
}

bool ModuleSession::writeConfiguration(const DeviceConfig &next)
{
    // The confirmation lists every field the write changes in the module, and marks the
    // values the controls changed without the user.
    MessageBoxRequest box;
    box.text = msg::text(msg::kWriteConfigQuestion);
    box.title = QStringLiteral("Запись конфигурации");
    box.icon = DialogIcon::Warning;
    box.buttons = DialogButtons::YesNo;
    box.defaultButton = DialogAnswer::No;
    box.onTop = true;
    box.details = configChangesText(configFiles_.changesFor(next));
    if (dialogs_.showMessage(box) != DialogAnswer::Yes)
        return false;
    records_.config = next;
    configFiles_.written();

    if (!port_->isOpen())
        return true;
    cycle_.queueLeadIn();
    cycle_.buildRequest(RequestKind::WriteConfig, RequestSources{.config = records_.config.bytes});
    // A module that can be restarted takes its new block at the restart.
    if (cycle_.linkProtocol().hasRequestKind(RequestKind::RestartDevice))
        cycle_.buildRequest(RequestKind::RestartDevice);
    return true;
}

bool ModuleSession::confirm(const QString &text, const QString &title)
{
    // Yes and No, the warning icon, No as the default, kept on top: No cancels.
    MessageBoxRequest box;
    box.text = text;
    box.title = title;
    box.icon = DialogIcon::Warning;
    box.buttons = DialogButtons::YesNo;
    box.defaultButton = DialogAnswer::No;
    box.onTop = true;
    return dialogs_.showMessage(box) == DialogAnswer::Yes;
}

bool ModuleSession::switchTu(int index, TuAction action, Confirmation confirmation)
{
    const bool on = action == TuAction::SwitchOn;
    if (confirmation == Confirmation::Ask &&
        !confirm(on ? msg::text(msg::kTuOnQuestion) : msg::text(msg::kTuOffQuestion),
                 QStringLiteral("Включить/Отключить ТУ")))
        return false;
    if (!port_->isOpen())
        return false;
    cycle_.queueLeadIn();
    // Over Modbus-RTU the coil is counted from the TU start address in the block in hand.
    cycle_.buildRequest(RequestKind::SetTu,
                        RequestSources{.config = records_.config.bytes,
                                       .selectedTu = static_cast<std::uint16_t>(index),
                                       .tuCommand = on ? kTuOn : kTuOff});
    emit tuSwitchQueued(index, action);
    return true;
}

DeviceTime ModuleSession::syncClock()
{
    const DeviceTime::Bytes clock = clockToWriteFrom(clock_.now()).toBytes();
    openPort();
    if (port_->isOpen()) {
        cycle_.queueLeadIn();
        cycle_.buildRequest(RequestKind::WriteClock, RequestSources{.clockToWrite = clock});
    }
    return DeviceTime::fromBytes(clock.data());
}

void ModuleSession::close()
{
    if (directory_.portAvailable(settings_.ComNumber) && port_->isOpen()) {
        cycle_.removeTriggers();
        port_->setOpen(false);
    }
    cycle_.clearQueue();
    releaseModule();
    retro_.removeRetroFile();
}

bool ModuleSession::stopExchangeForUpdate()
{
    cycle_.stopTimer();
    port_->setOpen(false);
    openPort();
    if (!cycle_.requestQueue().isEmpty())
        cycle_.clearQueue();
    releaseModule();
    // A module in its bootloader has no views to take down, but polling must not go on
    // between the update's requests either.
    if (polling_)
        setPolling(PollingState::ModuleReleased);
    return port_->isOpen();
}

void ModuleSession::portErrorHook()
{
    if (errorTimerEnabled_)
        return;
    errorTimerEnabled_ = true;
    clock_.callLater(100, this, [this] { ErrorCOMPortTimerTimer(); });
}

void ModuleSession::ErrorCOMPortTimerTimer()
{
    errorTimerEnabled_ = false;
    // Only a port that can be opened right now counts as back.
    directory_.setAcceptPortsInUse(false);
    portLossCheck();
    directory_.setAcceptPortsInUse(true);
}

void ModuleSession::portLossCheck()
{
    cycle_.stopTimer();
    firmware_.exchangeStopped();
    releaseModule();

    bool back = false;
    for (int attempt = 0; attempt < 10 && !back; ++attempt) {
        clock_.sleepMs(100);
        back = directory_.portAvailable(settings_.ComNumber);
    }

    MessageBoxRequest box;
    box.buttons = DialogButtons::Ok;
    if (back) {
        cycle_.clearQueue();
        box.text = msg::text(msg::kModuleRestarting);
        box.title = QStringLiteral("Предупреждение");
        box.icon = DialogIcon::Warning;
        box.onTop = true;
        dialogs_.showMessage(box);
        return;
    }
    const RequestQueue &queue = cycle_.requestQueue();
    const bool restartInFlight =
        !queue.isEmpty() && queue.head().kind == RequestKind::RestartDevice;
    // A module that answered the restart we asked for and then went away is restarting too,
    // as long as nothing has been answered since.
    const bool restartAnswered = cycle_.lastAnsweredKind() == RequestKind::RestartDevice;
    if (restartInFlight && firmware_.restartAfterUpdate()) {
        firmware_.clearRestartAfterUpdate();
        box.text = msg::text(msg::kUpdateFinished);
        box.title = QStringLiteral("Предупреждение");
        box.icon = DialogIcon::Warning;
        box.onTop = true;
    } else if ((restartInFlight || restartAnswered) && !firmware_.restartAfterUpdate()) {
        // The restart that follows a configuration write: expected, not a failure.
        box.text = msg::text(msg::kModuleRestarting);
        box.title = QStringLiteral("Предупреждение");
        box.icon = DialogIcon::Warning;
        box.onTop = true;
    } else {
        box.text = msg::text(msg::kComNotAvailable).arg(settings_.ComNumber);
        box.icon = DialogIcon::Error;
    }
    dialogs_.showMessage(box);
    cycle_.clearQueue();
}

} // namespace ztl
