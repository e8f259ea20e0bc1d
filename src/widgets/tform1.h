#pragma once

#include "widgets/monitor_view.h"
#include "widgets/numeric_edit.h"
#include "widgets/page_control.h"
#include "widgets/pictures.h"
#include "widgets/scroll_box.h"
#include "widgets/status_light.h"
#include "widgets/string_grid.h"
#include "widgets/ts_grid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>

namespace ztl {

// The main window as designed: tool bar, settings pages, state pages, the message monitor and
// the status bar. Every designed control is a public member carrying its design name, also as
// objectName; this header brings the complete types of all of them. The window holds no device
// logic: clicks come out as signals and the session wiring fills the controls directly.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 882;
    static constexpr int kClientHeight = 696;

    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // ---- tool bar -------------------------------------------------------------------------
    QFrame *Panel1 = nullptr;
    QToolButton *AboutBtn = nullptr;
    QToolButton *SetCOMPortBtn = nullptr;
    QToolButton *ConnectBtn = nullptr; // checkable: down = polling on
    QToolButton *SyncDateTimeBtn = nullptr;
    QToolButton *ReadConfigBtn = nullptr;
    QToolButton *WriteConfigBtn = nullptr;
    QToolButton *SaveConfigFileBtn = nullptr; // Ctrl+S
    QToolButton *LoadConfigFileBtn = nullptr; // Ctrl+O
    QToolButton *ReportBtn = nullptr;         // the commissioning report; once a module is known
    StatusLight *ConnectStatusLight = nullptr;

    // ---- settings -------------------------------------------------------------------------
    QGroupBox *ConfigZTLBox = nullptr;
    PageControl *PageConfigZTL = nullptr;
    QWidget *TabSheet1 = nullptr; // "RS-485"
    QWidget *TabSheet2 = nullptr; // "TC, ТУ"
    QWidget *TabSheet4 = nullptr; // "МЭК-870-5-101"
    QComboBox *BaudRateBox = nullptr;
    QComboBox *ParityBox = nullptr;
    QComboBox *StopBitBox = nullptr;
    NumericEdit *NetAddressEdit = nullptr; // with step buttons
    QComboBox *ProtokolBox = nullptr;
    NumericEdit *MaxLenMessEdit = nullptr;
    NumericEdit *MinTimeTSEdit = nullptr;
    NumericEdit *RunTimeTUEdit = nullptr;
    NumericEdit *DelayNumerTUEdit = nullptr;
    NumericEdit *RunTimeGroupTUEdit = nullptr;
    NumericEdit *DelayGroupTUEdit = nullptr;
    QComboBox *SchemeControlTUBox = nullptr;
    NumericEdit *StartAddrTSEdit = nullptr;
    QLabel *StartAddrTSHex = nullptr;
    NumericEdit *StartAddrTUEdit = nullptr;
    QLabel *StartAddrTUHex = nullptr;
    StringGrid *ParamIEC870StringGrid = nullptr;

    // ---- state and control ----------------------------------------------------------------
    QGroupBox *StateDataZTLdBox = nullptr;
    PageControl *PageStateDataZTL = nullptr;
    QWidget *TabStateModul = nullptr; // "Диагностика"
    QWidget *TabDIModul = nullptr;    // "Телесигнализация"
    QWidget *TabDOModul = nullptr;    // "Телеуправление"
    StringGrid *ValueDiagnosticsdGrid = nullptr;
    QPushButton *UpdateFWBtn = nullptr;
    QProgressBar *ProgressLoadFW = nullptr;
    QLabel *TextProgressLoadFW = nullptr;
    TsGrid *DIStringGrid = nullptr;
    QFrame *pnl1 = nullptr;
    QCheckBox *ConfirmTUBox = nullptr;
    QHeaderView *HeaderControl1 = nullptr;
    ScrollBox *DOScrollBox = nullptr; // TU rows go on DOScrollBox->content()
    QLabel *ImgLastDO = nullptr;      // child of DOScrollBox->content()

    // ---- monitor --------------------------------------------------------------------------
    QSplitter *Splitter1 = nullptr;
    QGroupBox *MonitorMessZTLBox = nullptr;
    MonitorView *MonitorMessRichEdit = nullptr;
    QGroupBox *ReadRetroBox = nullptr;
    QPushButton *ReadRetroBtn = nullptr;
    QPushButton *ViewRetroBtn = nullptr;
    QPushButton *SaveRetroButton = nullptr;
    QProgressBar *RdRetroPrBar = nullptr;

    // ---- status bar -----------------------------------------------------------------------
    QFrame *RzStatusBar1 = nullptr;
    QLabel *ComPortSettingPane = nullptr;
    QLabel *ComPorStatePane = nullptr;
    QLabel *InfoFirmwarePane = nullptr;
    QLabel *DevDateTimePane = nullptr;

    // ---- pictures -------------------------------------------------------------------------
    ImageList ImageListZTL;

    // ---- helpers for the session wiring, which sets the controls themselves ---------------
    // Shows or hides the tab of a page of PageConfigZTL or PageStateDataZTL.
    void setTabShown(QWidget *page, bool shown);
    bool isTabShown(QWidget *page) const;
    // The first settings edit, in the order a configuration write reads them, that holds a
    // refused value (a number outside its range); nullptr when there is none.
    NumericEdit *firstRefusedSetting() const;
    // Brings the settings page that holds control to the front and gives control the focus.
    void showSetting(QWidget *control);
    // The window's button-face and window colours, as the owner-drawn cells use them.
    QColor buttonFaceColour() const;

public slots:
    // Write the hex caption of the start-address edits; they also run on every change of
    // their edit.
    void StartAddrTSEditChange();
    void StartAddrTUEditChange();

signals:
    void aboutBtnClicked();
    void setComPortBtnClicked();
    // down: the state the click has put the button in.
    void connectBtnClicked(bool down);
    void syncDateTimeBtnClicked();
    void readConfigBtnClicked();
    void writeConfigBtnClicked();
    void saveConfigFileBtnClicked();
    void reportBtnClicked();
    void loadConfigFileBtnClicked();
    void updateFwBtnClicked();
    void readRetroBtnClicked();
    void viewRetroBtnClicked();
    void saveRetroButtonClicked();
    // The window is closing (the FormClose moment); emitted before it is hidden.
    void formClose();

protected:
    void closeEvent(QCloseEvent *event) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildToolBar(QWidget *parent);
    // The configuration file buttons follow the last tool button shown, without a hole.
    void placeConfigFileButtons();
    QWidget *buildMiddle(QWidget *parent);
    QWidget *buildConfigTabs(QWidget *parent);
    void buildRs485Tab();
    void buildTsTuTab();
    void buildIecTab();
    QWidget *buildStateTabs(QWidget *parent);
    void buildDiagnosticsTab();
    void buildTsTab();
    void buildTuTab();
    QWidget *buildMonitor(QWidget *parent);
    QWidget *buildStatusBar(QWidget *parent);
    QToolButton *makeToolButton(const char *name, int left, const QString &hint, const QIcon &icon);
    QLabel *makePane(const char *name, int width, const QString &hint);
};

} // namespace ztl
