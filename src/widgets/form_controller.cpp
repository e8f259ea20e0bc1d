/*
 * Joins the main window to a ModuleSession: clicks on the form become session calls, and signals
 * from the session, its device data, configuration files and firmware update come back to the show
 * methods, which fill the controls. A click handler mostly leaves the views alone; they follow
 * once a signal reports the new state. A few members carry state from one signal to the next, such
 * as the connect button's look and the two conditions of the update button. The constructors make
 * the connections, so whatever start() sets off already has its receivers.
 */
#include "widgets/form_controller.h"

#include "device/device_config.h"
#include "exchange/serial_port.h"
#include "firmware/firmware_image.h"
#include "link/port_directory.h"
#include "protocol/link_protocol.h"
#include "report_render/report_document.h"
#include "widgets/controls.h"
#include "widgets/design_fonts.h"
#include "widgets/monitor_view.h"
#include "widgets/numeric_edit.h"
#include "widgets/page_control.h"
#include "widgets/scroll_box.h"
#include "widgets/status_light.h"
#include "widgets/string_grid.h"
#include "widgets/tform1.h"
#include "widgets/ts_grid.h"
#include "widgets/tselect_port_dlg.h"
#include "texts/messages.h"

#include <QFileInfo>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace ztl {

namespace {

// Both the height of a row and the step between rows, so rows touch: row 2 starts at 50 and row 3
// at 75.
constexpr int kTuRowHeight = 25;
const QString kNoPortPane = msg::text(msg::kNoPortPane);

// Changes only the weight in a copy of the widget's font, so family and size stay as they were.
void setBold(QWidget *w, bool bold)
{
    QFont font = w->font();
    font.setBold(bold);
    w->setFont(font);
}

} // namespace

// This constructor hands the port over to the session; the one below takes a reference, and the
// port stays the caller's. Otherwise the two must do the same steps.
FormController::FormController(TForm1 &form, std::unique_ptr<SerialPort> port,
                               PortDirectory &directory, UserDialogs &dialogs, const Clock &clock,
                               QString settingsPath, QString dialogLibraryDir)
    : QObject(&form), form_(form), directory_(directory), dialogs_(dialogs),
      session_(std::make_unique<ModuleSession>(std::move(port), directory, dialogs, clock,
                                               std::move(settingsPath),
                                               std::move(dialogLibraryDir)))
{
    // Kept apart from form_ because the destructor needs the view at a time when the form itself
    // may no longer be used; there it is tested for null first.
    monitorView_ = form_.MonitorMessRichEdit;
    form_.MonitorMessRichEdit->setMonitor(&session_->monitor());
    connectSession();
}

FormController::FormController(TForm1 &form, SerialPort &port, PortDirectory &directory,
                               UserDialogs &dialogs, const Clock &clock, QString settingsPath,
                               QString dialogLibraryDir)
    : QObject(&form), form_(form), directory_(directory), dialogs_(dialogs),
      session_(std::make_unique<ModuleSession>(
          port, directory, dialogs, clock, std::move(settingsPath), std::move(dialogLibraryDir)))
{
    monitorView_ = form_.MonitorMessRichEdit;
    form_.MonitorMessRichEdit->setMonitor(&session_->monitor());
    connectSession();
}

// The view was given a pointer to the session's monitor. It is taken back in the body because
// session_, a member, is destroyed right after the body ends.
FormController::~FormController()
{
    // The controller is a child of the window: when the window goes, ~TForm1 has already run
    // and the monitor view is gone before this runs, so the form is not touched here.
    if (monitorView_)
        monitorView_->setMonitor(nullptr);
}

// Runs once, from either constructor: a second run would double the connections, and one click
// would then act twice. It needs session_ to exist already, since it connects to the session's own
// parts (archive, device data, configuration files, firmware update).
void FormController::connectSession()
{
    ModuleSession *s = session_.get();
    TForm1 *f = &form_;

    connect(f, &TForm1::connectBtnClicked, this, &FormController::ConnectBtnClick);
    connect(f, &TForm1::setComPortBtnClicked, this, &FormController::SetCOMPortBtnClick);
    connect(f, &TForm1::readConfigBtnClicked, this, &FormController::ReadConfigBtnClick);
    connect(f, &TForm1::readRetroBtnClicked, this, &FormController::ReadRetroBtnClick);
    connect(f, &TForm1::viewRetroBtnClicked, this, &FormController::ViewRetroBtnClick);
    connect(f, &TForm1::saveRetroButtonClicked, this, &FormController::SaveRetroButtonClick);
    // the monitor's "save as text" is the same save
    connect(f->MonitorMessRichEdit, &MonitorView::saveAsTextRequested, this,
            &FormController::SaveRetroButtonClick);
    connect(f->MonitorMessRichEdit, &MonitorView::logFolderNotOpened, this,
            [this](const QString &folder) {
                MessageBoxRequest box;
                box.text = msg::text(msg::kNoFileManager)
                               .arg(QDir::toNativeSeparators(folder));
                box.icon = DialogIcon::Information;
                dialogs_.showMessage(box);
            });
    connect(f, &TForm1::writeConfigBtnClicked, this, &FormController::WriteConfigBtnClick);
    connect(f, &TForm1::saveConfigFileBtnClicked, this, &FormController::SaveConfigFileBtnClick);
    connect(f, &TForm1::reportBtnClicked, this, &FormController::ReportBtnClick);
    connect(f, &TForm1::loadConfigFileBtnClicked, this, &FormController::LoadConfigFileBtnClick);
    connect(f, &TForm1::syncDateTimeBtnClicked, this, &FormController::SyncDateTimeBtnClick);
    connect(f, &TForm1::updateFwBtnClicked, this, &FormController::UpdateFWBtnClick);
    connect(f, &TForm1::aboutBtnClicked, this, &FormController::AboutBtnClick);
    connect(f, &TForm1::formClose, this, &FormController::FormClose);
    // Both pointers are set before the filter is installed, because eventFilter compares against
    // them and fitTsGrid works through them.
    tsTab_ = f->TabDIModul;
    tsGrid_ = f->DIStringGrid;
    tsTab_->installEventFilter(this);

    // With this as the context object the connection ends with the controller, so the lambda's
    // plain pointer to the form isn't used after that.
    connect(s, &ModuleSession::portSettingsInUse, this, [f](const PortSettings &settings) {
        f->ComPortSettingPane->setText(settingsText(settings));
        f->ComPortSettingPane->setToolTip(settingsHint(settings));
    });
    connect(s, &ModuleSession::portMissing, this, &FormController::showPortMissing);
    connect(s, &ModuleSession::linkSettingsChanged, this, &FormController::showLinkSettings);
    connect(s, &ModuleSession::pollingChanged, this, &FormController::showPolling);
    connect(s, &ModuleSession::connectionLightChanged, f->ConnectStatusLight,
            &StatusLight::setState);
    // The bar is the receiver here as well as the captured pointer, so the connection goes when
    // the bar does.
    connect(&s->retro(), &RetroArchive::progressChanged, f->RdRetroPrBar,
            [bar = f->RdRetroPrBar](int percent) { bar->setValue(percent); });
    const DeviceData *device = &s->device();
    connect(device, &DeviceData::moduleIdentified, this, &FormController::showModule);
    connect(device, &DeviceData::bootloaderIdentified, this, &FormController::showBootloader);
    connect(device, &DeviceData::diagnosticsRead, this, &FormController::showDiagnostics);
    connect(device, &DeviceData::configurationArrived, this, &FormController::showConfiguration);
    connect(device, &DeviceData::clockRead, this, &FormController::showClock);
    connect(device, &DeviceData::tsStatesChanged, this, &FormController::showTsStates);
    connect(device, &DeviceData::tuSwitchConfirmed, this, &FormController::showTuSwitched);
    connect(device, &DeviceData::moduleForgotten, this, &FormController::hideModuleViews);
    connect(s, &ModuleSession::tuSwitchQueued, this, &FormController::showTuSwitchQueued);
    // A loaded file fills the controls, and shows them even with no module attached.
    connect(&s->configFiles(), &ConfigFiles::loaded, this, [this] {
        showConfiguration(session_->configFiles().base());
        form_.PageConfigZTL->setVisible(true);
    });
    const FirmwareUpdate *fw = &s->firmware();
    // The module's state is in front while its firmware is updated.
    connect(fw, &FirmwareUpdate::exchangeStoppedForUpdate, this, &FormController::showStateTab);
    // The signal's own numbers are ignored; the view asks for the whole progress record, which the
    // tooltip needs too.
    connect(fw, &FirmwareUpdate::progressChanged, this,
            [this, fw](std::uint32_t, std::uint32_t, qint64) {
                showFirmwareProgress(fw->progress());
            });
    // Only one of the button's two conditions changes here. The other, archiveAndUpdate_, comes
    // from the protocol, so the button is worked out again from both.
    connect(fw, &FirmwareUpdate::transferRunningChanged, this, [this](bool running) {
        updateIdle_ = !running;
        showUpdateButton();
    });
}

// Putting the button down or up here emits no click.
void FormController::showConnectButton()
{
    // The three members hold the look the button should have. A caller changes only the ones it
    // means to and then calls this, so the rest keep their last values: showPortMissing, for one,
    // leaves the hint alone.
    form_.ConnectBtn->setChecked(connectDown_);
    form_.ConnectBtn->setToolTip(connectHint_);
    form_.ConnectBtn->setVisible(connectVisible_);
}

// Sets the button, the light and the archive's box from the session's state, whether the change
// came from a click or from the session itself.
void FormController::showPolling(PollingState state)
{
    TForm1 &f = form_;
    switch (state) {
    case PollingState::On:
        // Down with "Отключить опрос", the light and the archive's box shown.
        connectVisible_ = true;
        connectDown_ = true;
        connectHint_ = msg::text(msg::kPollingOffHint);
        showConnectButton();
        f.ConnectStatusLight->setVisible(true);
        f.ReadRetroBox->setVisible(true);
        break;
    case PollingState::Off:
        // connectVisible_ is left alone here and on release: a button hidden for want of a port
        // must stay hidden when polling ends.
        connectDown_ = false;
        connectHint_ = msg::text(msg::kPollingOnHint);
        showConnectButton();
        f.ConnectStatusLight->setVisible(false);
        f.ReadRetroBox->setVisible(false);
        break;
    case PollingState::ModuleReleased:
        // The views are taken down: the next connection starts afresh.
        connectDown_ = false;
        connectHint_ = msg::text(msg::kConnectCaption);
        showConnectButton();
        // Unlike in the Off case, the light is not hidden here and stays as it was.
        f.ReadRetroBox->setVisible(false);
        break;
    }
}

void FormController::showPortMissing()
{
    // No usable port: the button hidden and up, its hint kept, until a port is picked.
    form_.ComPortSettingPane->setText(kNoPortPane);
    connectVisible_ = false;
    connectDown_ = false;
    showConnectButton();
}

// Address and protocol go to the state pane; the protocol also decides which buttons can be used.
void FormController::showLinkSettings(const PortSettings &settings)
{
    form_.ComPorStatePane->setText(stateText(settings.Protocol, settings.ModuleAddress));
    showLinkProtocol(settings.Protocol);
}

void FormController::showLinkProtocol(ProtocolKind protocol)
{
    // One question answers for both features: a protocol that has a request for writing firmware
    // blocks is taken to offer the archive as well. The answer is kept, because showUpdateButton
    // needs it again when an update starts or ends.
    archiveAndUpdate_ = linkProtocol(protocol).hasRequestKind(RequestKind::WriteFirmwareBlock);
    const QString onlyZtl = archiveAndUpdate_ ? QString() : msg::text(msg::kZtlUsbOnly);
    form_.ReadRetroBtn->setEnabled(archiveAndUpdate_);
    form_.ReadRetroBtn->setToolTip(onlyZtl);
    form_.UpdateFWBtn->setToolTip(onlyZtl);
    showUpdateButton();
}

// Both conditions have to hold, whichever changed last. A protocol change during a transfer
// therefore can't enable the button, and the end of a transfer doesn't enable it under a protocol
// without firmware blocks.
void FormController::showUpdateButton()
{
    form_.UpdateFWBtn->setEnabled(archiveAndUpdate_ && updateIdle_);
}

void FormController::start()
{
    session_->start();
    // Comes after the session's start, so the light ends up hidden whatever signals the start has
    // sent.
    form_.ConnectStatusLight->setVisible(false);
    // The controls' designed values stand for no block until one is read or loaded.
    session_->configFiles().controlsShow(configControlValues());
}

// Clicks --------------------------------------------------------------------------------------

void FormController::ConnectBtnClick(bool down)
{
    // down is the state the click has put the button in. Its final look, with the hint, is set by
    // showPolling when the session reports its state.
    if (down)
        session_->startPolling();
    else
        session_->stopPolling();
}

void FormController::SetCOMPortBtnClick()
{
    // The settings in use are filled in before the dialog opens, and a cancelled dialog changes
    // neither the session nor the pane.
    TSelectPortDlg dialog(directory_, dialogs_, &form_);
    dialog.preset(session_->portSettings());
    if (dialog.exec() != QDialog::Accepted)
        return;
    applyPortDialog(dialog.values());
}

// Returns true when the values made valid settings and were handed to the session. Otherwise the
// user gets a warning, and the port, the pane and the button stay as they are.
bool FormController::applyPortDialog(const PortDialogValues &values)
{
    const std::optional<PortSettings> chosen = portSettingsFrom(values);
    if (!chosen) {
        MessageBoxRequest box;
        box.text = msg::text(msg::kPortSettingsUnchanged);
        box.icon = DialogIcon::Warning;
        dialogs_.showMessage(box);
        return false;
    }
    // The session goes first: its portSettingsInUse signal writes the same pane, and the text set
    // below is meant to be the one that stays.
    session_->applyPortSettings(*chosen);
    // The pane shows the settings as the dialog named them.
    form_.ComPortSettingPane->setText(msg::text(msg::kPortPane)
                                          .arg(values.portText, values.baudText,
                                               QString::fromUtf8(parityNames[chosen->Parity]),
                                               values.stopBitsText));
    // Undoes what showPortMissing did, now that a port has been picked. connectDown_ is not
    // touched, so the button shows the last polling state known.
    connectVisible_ = true;
    showConnectButton();
    return true;
}

void FormController::ReadConfigBtnClick()
{
    session_->readConfiguration();
}

void FormController::ReadRetroBtnClick()
{
    session_->readArchive();
}

void FormController::ViewRetroBtnClick()
{
    session_->showArchive();
}

void FormController::SaveRetroButtonClick()
{
    // Serves both the form's save button and the monitor's own command. An empty path means that
    // the user cancelled; otherwise the path and the chosen filter together decide the format.
    const UserDialogs::SaveFileChoice choice =
        dialogs_.chooseFileToSaveAs(RetroArchive::kSaveFilters);
    if (choice.path.isEmpty())
        return;
    session_->saveMonitor(choice.path, RetroArchive::saveFormatFor(choice.path, choice.filter));
}

// Takes a snapshot of the controls without checking it. The write and save handlers call
// showRefusedSetting first; start and showConfiguration use the snapshot as it is, to tell the
// configuration files what the controls show.
ConfigControlValues FormController::configControlValues() const
{
    const TForm1 &f = form_;
    ConfigControlValues v;
    // A list with nothing selected gives an empty text rather than whatever the box might display.
    // showConfiguration leaves a list in that state when the block's value is not among its items.
    v.baudText = f.BaudRateBox->currentIndex() >= 0 ? f.BaudRateBox->currentText() : QString();
    v.parityIndex = f.ParityBox->currentIndex();
    v.stopBitsText = f.StopBitBox->currentIndex() >= 0 ? f.StopBitBox->currentText() : QString();
    v.netAddress = f.NetAddressEdit->value();
    v.protocolIndex = f.ProtokolBox->currentIndex();
    v.maxMessageLength = f.MaxLenMessEdit->value();
    v.tsFilterTime = f.MinTimeTSEdit->value();
    v.tuDuration = f.RunTimeTUEdit->value();
    v.tuGroupDuration = f.RunTimeGroupTUEdit->value();
    v.tuDelay = f.DelayNumerTUEdit->value();
    v.tuGroupDelay = f.DelayGroupTUEdit->value();
    v.schemeItem = f.SchemeControlTUBox->currentIndex();
    v.tsStartAddress = f.StartAddrTSEdit->value();
    v.tuStartAddress = f.StartAddrTUEdit->value();
    return v;
}

// True means that a field was refused and the caller must stop. Only the first such field is
// named, with its range, and brought into view; with two wrong fields the second is reported on
// the next attempt.
bool FormController::showRefusedSetting(const char *text, const QString &title)
{
    NumericEdit *refused = form_.firstRefusedSetting();
    if (!refused)
        return false;
    MessageBoxRequest box;
    box.text = msg::text(text).arg(refused->accessibleName(), refused->rangeText());
    box.title = title;
    box.icon = DialogIcon::Warning;
    dialogs_.showMessage(box);
    form_.showSetting(refused);
    return true;
}

void FormController::WriteConfigBtnClick()
{
    // A number outside its field's range is never written, nor cut down to fit: the write
    // stops before the confirmation and says which field and which range.
    if (showRefusedSetting(msg::kFieldRefusedNotWritten,
                           QStringLiteral("Запись конфигурации")))
        return;
    session_->writeConfiguration(session_->configFiles().blockFrom(configControlValues()));
}

void FormController::SaveConfigFileBtnClick()
{
    // A file holds only what a write could send: a number outside its range stops the save.
    if (showRefusedSetting(msg::kFieldRefusedNotSaved,
                           QStringLiteral("Сохранение конфигурации")))
        return;
    session_->configFiles().save(configControlValues());
}

void FormController::LoadConfigFileBtnClick()
{
    // Nothing is shown from here: a successful load comes back through the loaded signal, whose
    // handler fills the controls and opens the configuration pages.
    session_->configFiles().load();
}

void FormController::ReportBtnClick()
{
    // Who and where are asked once, then kept in comport.ini.
    ReportAuthor author = session_->reportAuthor();
    if (!author.complete()) {
        // The dialog is given the author's two fields to fill in. They are checked again after it
        // is accepted, so confirming with something left out also ends the report.
        if (!dialogs_.askReportAuthor(author.engineer, author.site) || !author.complete())
            return;
        // Kept before the file is chosen, so cancelling the next dialog doesn't make the user type
        // them again.
        session_->keepReportAuthor(author);
    }
    const SaveFileChoice choice = dialogs_.chooseFileToSaveAs(
        QStringLiteral("PDF (*.pdf);;HTML (*.html *.htm)"));
    if (choice.path.isEmpty())
        return;
    QString path = choice.path;
    // A name typed without its suffix gets the one of the type chosen.
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Only the three known suffixes count. With the HTML filter "act.v2" has the suffix "v2" and
    // becomes "act.v2.html", while "act.PDF" is compared in lower case and keeps its name.
    if (suffix != QStringLiteral("pdf") && suffix != QStringLiteral("html") &&
        suffix != QStringLiteral("htm"))
        path += choice.filter.startsWith(QStringLiteral("HTML")) ? QStringLiteral(".html")
                                                                 : QStringLiteral(".pdf");
    // The format is read from the completed path, so the suffix has to be settled before this
    // call. An empty result means success; anything else is the reason shown to the user.
    const QString error =
        writeReport(path, session_->commissioningReport(author), reportFormatOf(path));
    if (error.isEmpty())
        return;
    MessageBoxRequest box;
    box.text = msg::text(msg::kReportNotSaved).arg(error);
    box.title = QStringLiteral("Протокол пусконаладки модуля");
    box.icon = DialogIcon::Warning;
    box.buttons = DialogButtons::Ok;
    box.defaultButton = DialogAnswer::Ok;
    dialogs_.showMessage(box);
}

void FormController::SyncDateTimeBtnClick()
{
    session_->syncClock();
}

void FormController::UpdateFWBtnClick()
{
    // Asked before the file dialog, so the user doesn't pick a file for an update that can't be
    // started.
    if (!session_->firmwareUpdateAvailable())
        return;
    const QString path = dialogs_.chooseFileToOpen(FirmwareUpdate::kFileFilter);
    if (path.isEmpty())
        return;
    session_->updateFirmware(path);
}

void FormController::AboutBtnClick()
{
    // A local passed by address: the pointer is good only until showAbout returns.
    const QIcon icon = form_.windowIcon();
    session_->showAbout(form_.winId(), &icon);
}

void FormController::FormClose()
{
    session_->close();
}

void FormController::switchTu(int index, TuAction action)
{
    // index counts from 0, so the row captioned "ТУ - 1" sends 0. The check box is read at each
    // click, so ticking it takes effect at once, without rebuilding the panel.
    session_->switchTu(index, action,
                       form_.ConfirmTUBox->isChecked() ? Confirmation::Ask : Confirmation::DontAsk);
}

// Views ---------------------------------------------------------------------------------------

void FormController::fillDiagnosticsHeader()
{
    StringGrid *grid = form_.ValueDiagnosticsdGrid;
    // setCell takes the column first and then the row, here and in the other grids.
    grid->selectNoCell();
    grid->setCell(0, 0, QStringLiteral("Наименование"));
    grid->setCell(1, 0, QStringLiteral("Значение"));
}

// Sets the window up for an identified module: captions, identity, and as many TS and TU rows as
// it reports. The values come later through showDiagnostics, showClock and showConfiguration,
// which write into the rows laid out here.
void FormController::showModule(const ModuleDescription &module)
{
    TForm1 &f = form_;
    f.ReportBtn->setEnabled(true);
    f.ReadConfigBtn->setVisible(true);
    f.WriteConfigBtn->setVisible(true);
    f.SyncDateTimeBtn->setVisible(true);

    f.PageConfigZTL->setVisible(true);
    f.PageConfigZTL->setCurrentWidget(f.TabSheet1);
    StringGrid *iec = f.ParamIEC870StringGrid;
    iec->selectNoCell();
    // The literals are UTF-8 bytes, hence fromUtf8 below. The loops' 5 and 2 must match the
    // array's bounds.
    const char *iecRows[5][2] = {{"Наименование", "Значение"},
                                 {"Длина адреса канального уровня", "1"},
                                 {"Длина адреса ASDU", "1"},
                                 {"Длина причины передачи", "1"},
                                 {"Длина адреса объекта информации", "2"}};
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 2; ++col)
            iec->setCell(col, row, QString::fromUtf8(iecRows[row][col]));

    showStateTab();

    fillDiagnosticsHeader();
    StringGrid *grid = f.ValueDiagnosticsdGrid;
    // Row 0 is the header, so the names start at index 1 of the table. Rows 8 and 9 get their
    // captions from the module description instead.
    for (int row = 1; row <= 7; ++row)
        grid->setCell(0, row, QString::fromUtf8(diagnosticsRowNames[std::size_t(row)]));
    f.InfoFirmwarePane->setText(module.identityText);
    grid->setCell(1, 2, module.identityText);
    grid->setCell(1, 1, module.modelName);
    grid->setCell(0, 8, module.board1Caption);
    grid->setCell(0, 9, module.board2Caption);

    showTsTable(module.tsCount);
    showTuPanel(module.tuCount);
}

// Leaves only the state tab with the bootloader's name and identity: the configuration pages and
// both channel tabs, which an earlier showModule may have opened, are taken away.
void FormController::showBootloader(const QString &identityText)
{
    TForm1 &f = form_;
    f.ReportBtn->setEnabled(true);
    f.InfoFirmwarePane->setText(identityText);
    f.PageConfigZTL->setVisible(false);
    showStateTab();
    f.setTabShown(f.TabDIModul, false);
    f.setTabShown(f.TabDOModul, false);
    f.DIStringGrid->setVisible(false);
    f.ConfirmTUBox->setVisible(false);
    fillDiagnosticsHeader();
    StringGrid *grid = f.ValueDiagnosticsdGrid;
    grid->setCell(0, 1, QString::fromUtf8(diagnosticsRowNames[1]));
    grid->setCell(0, 2, QString::fromUtf8(diagnosticsRowNames[2]));
    grid->setCell(1, 1, QStringLiteral("Загрузчик ПО модуля ЗТЛ"));
    grid->setCell(1, 2, identityText);
}

void FormController::showDiagnostics(const DiagnosticsTexts &t)
{
    StringGrid *grid = form_.ValueDiagnosticsdGrid;
    // The reset causes are optional. When they are absent the row keeps its last text, while the
    // rows below are rewritten each time.
    if (t.resetCauses)
        grid->setCell(1, ResetCauseRow, *t.resetCauses);
    grid->setCell(1, ConfigurationRow, t.configuration);
    grid->setCell(1, ClockSyncRow, t.clockSync);
    grid->setCell(1, BatteryRow, t.battery);
    grid->setCell(1, Board1Row, t.board1State);
    grid->setCell(1, Board2Row, t.board2State);
}

// Fills the controls from a block, whether it came from the module or from a loaded file.
void FormController::showConfiguration(const DeviceConfig &c)
{
    TForm1 &f = form_;
    // findText gives -1 for a speed that is not in the list, which leaves nothing selected instead
    // of a wrong speed.
    f.BaudRateBox->setCurrentIndex(f.BaudRateBox->findText(QString::number(c.baudRate())));
    // The block holds a plain number, so it is checked against the list's length first: with 3
    // items, 0 to 2 are selected and 3 gives -1.
    f.ParityBox->setCurrentIndex(c.parity() < f.ParityBox->count() ? c.parity() : -1);
    f.StopBitBox->setCurrentIndex(f.StopBitBox->findText(QString::number(c.stopBits())));
    f.NetAddressEdit->setValue(c.netAddress());
    f.ProtokolBox->setCurrentIndex(c.lineProtocol() < f.ProtokolBox->count() ? c.lineProtocol()
                                                                             : -1);
    f.MaxLenMessEdit->setValue(c.maxMessageLength());
    f.MinTimeTSEdit->setValue(c.tsFilterTime());
    f.RunTimeTUEdit->setValue(c.tuDuration());
    f.RunTimeGroupTUEdit->setValue(c.tuGroupDuration());
    f.DelayNumerTUEdit->setValue(c.tuDelay());
    f.DelayGroupTUEdit->setValue(c.tuGroupDelay());
    f.SchemeControlTUBox->setCurrentIndex(schemeToItem(c.tuScheme()));
    f.StartAddrTSEdit->setValue(c.tsStartAddress());
    f.StartAddrTSEditChange();
    f.StartAddrTUEdit->setValue(c.tuStartAddress());
    f.StartAddrTUEditChange();
    // Comes last and reads the controls back instead of passing the block on, so the configuration
    // files learn what is really shown, empty selections included.
    session_->configFiles().controlsShow(configControlValues());
}

// Shared by the module view, the bootloader view and the start of a firmware update, so it makes
// the pages visible as well as choosing the tab.
void FormController::showStateTab()
{
    TForm1 &f = form_;
    f.PageStateDataZTL->setVisible(true);
    f.PageStateDataZTL->setCurrentWidget(f.TabStateModul);
    f.setTabShown(f.TabStateModul, true);
}

void FormController::showFirmwareProgress(const FirmwareProgress &progress)
{
    // The bar and its text use the same position and so can't disagree; the tooltip is made from
    // the full record.
    const int position = firmwareProgressPosition(progress.blocksDone);
    form_.ProgressLoadFW->setValue(position);
    form_.TextProgressLoadFW->setText(firmwareProgressText(position));
    form_.ProgressLoadFW->setToolTip(firmwareProgressToolTip(progress));
}

void FormController::showClock(const QString &paneText, const QString &gridText)
{
    form_.DevDateTimePane->setText(paneText);
    form_.ValueDiagnosticsdGrid->setCell(1, DateTimeRow, gridText);
}

// Takes down what showModule and showBootloader put up. It only hides, clears and disables, so
// running it with nothing shown does no harm.
void FormController::hideModuleViews()
{
    TForm1 &f = form_;
    f.ReportBtn->setEnabled(false);
    f.ReadRetroBox->setVisible(false);
    f.ReadConfigBtn->setVisible(false);
    f.WriteConfigBtn->setVisible(false);
    f.SyncDateTimeBtn->setVisible(false);
    f.PageConfigZTL->setVisible(false);
    f.PageStateDataZTL->setVisible(false);
    f.setTabShown(f.TabDIModul, false);
    f.DIStringGrid->setVisible(false);
    f.ConfirmTUBox->setVisible(false);
    f.setTabShown(f.TabDOModul, false);
    // The channel states are dropped too, so the next module doesn't start with the rows of this
    // one.
    f.DIStringGrid->setRows({});
    // With the rows gone the list is empty, and a switch confirmation that still arrives fails the
    // index check in showTuSwitched.
    removeTuPanel();
}

void FormController::showTsTable(std::uint32_t count)
{
    TForm1 &f = form_;
    if (count == 0) {
        f.setTabShown(f.TabDIModul, false);
        return;
    }
    f.setTabShown(f.TabDIModul, true);
    TsGrid *grid = f.DIStringGrid;
    grid->setVisible(true);
    fitTsGrid();
    // One row more than there are channels, for the header: 16 channels make 17 rows, with channel
    // r in row r.
    grid->setGridRowCount(1 + int(count));
    // The first and last columns get the row height as their width, which makes their cells
    // square.
    grid->setGridColumnWidth(0, grid->defaultRowHeight());
    grid->setGridColumnWidth(5, grid->defaultRowHeight());
    grid->setCell(1, 0, QStringLiteral("Параметр"));
    grid->setCell(2, 0, QStringLiteral("Состояние"));
    grid->setCell(3, 0, QStringLiteral("Буфер"));
    grid->setCell(4, 0, QStringLiteral("Время / Дата"));
    for (std::uint32_t r = 1; r <= count; ++r) {
        grid->clearRow(int(r));
        grid->setCell(1, int(r), QStringLiteral("ТС - %1").arg(r));
        grid->setCell(2, int(r), QStringLiteral("???"));
        grid->setCell(3, int(r), QStringLiteral("???"));
        grid->setCell(4, int(r), QStringLiteral("???"));
    }
    showTsStates();
}

// The grid takes its tab's size less 20 pixels both ways. A tab that is not in front has no
// size of its own yet (a stacked page is laid out when it comes to the front), so the grid
// follows every resize of its tab, not only the size at the moment the table is built.
// (The filter keeps its own guarded pointers: it may see events while the window is being
// taken apart.)
void FormController::fitTsGrid()
{
    // A tab of 620 by 400 gives a grid of 600 by 380.
    if (tsTab_ && tsGrid_)
        tsGrid_->resize(tsTab_->width() - 20, tsTab_->height() - 20);
}

bool FormController::eventFilter(QObject *watched, QEvent *event)
{
    // isHidden is true only for a grid that was hidden on purpose. One on a tab that isn't in
    // front is not visible either, yet still has to be resized, so isVisible would be the wrong
    // test.
    if (watched == tsTab_ && event->type() == QEvent::Resize && tsGrid_ && !tsGrid_->isHidden())
        fitTsGrid();
    return QObject::eventFilter(watched, event);
}

// Copies the device's channels into a new list for the grid, so the rows handed over don't change
// when the table does.
void FormController::showTsStates()
{
    const std::vector<TsChannel> &channels = session_->device().tsTable().channels();
    form_.DIStringGrid->setRows(QList<TsChannel>(channels.begin(), channels.end()));
}

void FormController::showTuPanel(std::uint32_t count)
{
    TForm1 &f = form_;
    if (count == 0) {
        f.setTabShown(f.TabDOModul, false);
        return;
    }
    f.setTabShown(f.TabDOModul, true);
    f.ConfirmTUBox->setVisible(true);
    f.DOScrollBox->scrollToOrigin();
    QWidget *box = f.DOScrollBox->content();
    // Must come before the loop: rows are appended, so leftovers would lie under the new widgets
    // and tuChannels_[i] would no longer be channel i.
    removeTuPanel();
    for (int i = 0; i < int(count); ++i) {
        const int top = kTuRowHeight * i;
        TuRow row;
        row.labelPanel = new QLabel(QStringLiteral("ТУ - %1").arg(i + 1), box);
        row.labelPanel->setGeometry(35, top, 60, kTuRowHeight);
        row.labelPanel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

        row.onButton = new QPushButton(QStringLiteral("Вкл."), box);
        // Each x follows from the widths to its left, with gaps of 20. The label takes 35 to 95,
        // "Вкл." starts at 60 + 55 = 115, "Откл." at 60 + 60 + 75 = 195, and the time at 195 + 60
        // + 20 = 275.
        row.onButton->setGeometry(row.labelPanel->width() + 55, top, 60, kTuRowHeight);
        row.onButton->setProperty("tag", i);
        setTextColour(row.onButton, onColour);
        // The index is captured by value, so each button keeps its own number after the loop has
        // moved on.
        connect(row.onButton, &QPushButton::clicked, this,
                [this, i] { switchTu(i, TuAction::SwitchOn); });

        row.offButton = new QPushButton(QStringLiteral("Откл."), box);
        row.offButton->setGeometry(row.labelPanel->width() + row.onButton->width() + 75, top, 60,
                                   kTuRowHeight);
        row.offButton->setProperty("tag", i);
        setTextColour(row.offButton, offColour);
        connect(row.offButton, &QPushButton::clicked, this,
                [this, i] { switchTu(i, TuAction::SwitchOff); });

        row.timePanel = new QLabel(QStringLiteral("???"), box);
        row.timePanel->setGeometry(row.offButton->x() + row.offButton->width() + 20, top, 220,
                                   kTuRowHeight);
        row.timePanel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        QFont mono = row.timePanel->font();
        mono.setFamily(QStringLiteral("Courier New"));
        row.timePanel->setFont(mono);

        // Qt doesn't show a child that is added to a parent already on the screen, so each widget
        // is shown explicitly.
        for (QWidget *w :
             {static_cast<QWidget *>(row.labelPanel), static_cast<QWidget *>(row.onButton),
              static_cast<QWidget *>(row.offButton), static_cast<QWidget *>(row.timePanel)})
            w->show();
        tuChannels_.append(row);
    }
    f.ImgLastDO->move(5, 7);
    // The marker stays hidden until a switch is queued, as no row of the new panel has been used
    // yet.
    f.ImgLastDO->setVisible(false);
}

// Deleting a widget also takes it out of its parent and ends its connections. The list is cleared
// afterwards so that no row with dead pointers remains.
void FormController::removeTuPanel()
{
    for (const TuRow &row : tuChannels_) {
        delete row.labelPanel;
        delete row.onButton;
        delete row.offButton;
        delete row.timePanel;
    }
    tuChannels_.clear();
}

void FormController::showTuSwitchQueued(int index, TuAction action)
{
    if (index < 0 || index >= tuChannels_.size())
        return;
    // All rows are reset first, so only the button used last is bold.
    for (const TuRow &row : tuChannels_) {
        setBold(row.onButton, false);
        setBold(row.offButton, false);
    }
    QPushButton *clicked =
        action == TuAction::SwitchOn ? tuChannels_[index].onButton : tuChannels_[index].offButton;
    setBold(clicked, true);
    // The marker is moved level with the button, 7 pixels below its top: for index 2 the button is
    // at 50 and the marker at 57.
    form_.ImgLastDO->move(5, clicked->y() + 7);
    form_.ImgLastDO->setVisible(true);
    form_.ImgLastDO->raise();
}

// An index outside the current panel is ignored. Both prefixes are six characters long, counting
// their spaces, so in the label's Courier New the times line up from row to row.
void FormController::showTuSwitched(int index, const QString &timeText, bool on)
{
    if (index < 0 || index >= tuChannels_.size())
        return;
    // What was done, then when: the bold button alone is hard to pick out.
    tuChannels_[index].timePanel->setText((on ? QStringLiteral(" Вкл. ") : QStringLiteral(" Откл."))
                                          + QLatin1Char(' ') + timeText);
}

} // namespace ztl
