#include "widgets/configurator_window.h"

#include "exchange/qt_serial_port.h"
#include "link/port_settings.h"
#include "link/settings_file.h"
#include "widgets/form_controller.h"
#include "widgets/frame_pacer.h"
#include "widgets/help_window.h"
#include "widgets/monitor_view.h"

#include <memory>

namespace ztl {

ConfiguratorWindow::ConfiguratorWindow(const QString &settingsPath, const QString &dialogLibraryDir,
                                       const QString &logFolder)
    : directory_(SettingsFile(settingsPath), listSystemSerialDevices,
                 SystemPortDirectory::Listing::WhenFirstNeeded),
      dialogs_(&form_),
      controller_(new FormController(form_, std::make_unique<QtSerialPort>(), directory_,
                                     dialogs_, clock_, settingsPath, dialogLibraryDir))
{
    attachGuide(form_); // F1
    // One paint a frame for the whole window; the monitor's waiting lines go into it.
    auto *pacer = new FramePacer(&form_, MonitorView::kFrameMs);
    QObject::connect(pacer, &FramePacer::aboutToPaint, form_.MonitorMessRichEdit,
                     &MonitorView::takeInWaitingLines);
    if (logFolder.isEmpty())
        return;
    constexpr int kDefaultMegabytes = int(ExchangeLog::kDefaultMaxTotalBytes / (1024 * 1024));
    const SettingsFile::LogLimits limits =
        SettingsFile(settingsPath).readLogLimits({ExchangeLog::kDefaultKeepDays, kDefaultMegabytes});
    log_ = std::make_unique<ExchangeLog>(controller_->session().monitor(), clock_, logFolder,
                                         limits.keepDays,
                                         qint64(limits.maxMegabytes) * 1024 * 1024);
    // Each line names its port: the one just opened, or the one just picked in the settings.
    ModuleSession &session = controller_->session();
    const auto markPort = [log = log_.get(), &session] {
        log->setPort(portName(session.portSettings().ComNumber));
    };
    QObject::connect(&session, &ModuleSession::portOpened, log_.get(), markPort);
    QObject::connect(&session, &ModuleSession::portSettingsInUse, log_.get(), markPort);
    QObject::connect(&session, &ModuleSession::portMissing, log_.get(), markPort);
    QObject::connect(&session, &ModuleSession::linkSettingsChanged, log_.get(), markPort);
    form_.MonitorMessRichEdit->setLogFolder(logFolder);
}

ConfiguratorWindow::~ConfiguratorWindow()
{
    // The log writes what it holds while the monitor is still there; the session and its port
    // go before the directory and the clock they use.
    log_.reset();
    delete controller_;
}

void ConfiguratorWindow::start()
{
    controller_->start();
    form_.show();
}

} // namespace ztl
