/*
 * Builds the configurator window in code: a tool bar on top, a splitter with settings and state
 * above the message monitor, and a status bar at the bottom. The constructor runs the builders
 * once; they keep the widgets in members that later calls rely on, so a parent such as Panel1,
 * PageConfigZTL or RzStatusBar1 must exist before its children are made. Button clicks are routed
 * to slots of the form. After construction, small methods show or hide pages, find a refused
 * number, bring a setting into view and keep the hex address labels and the file buttons in step.
 * Both page controls, three tool buttons, the status light and the retrospective row start hidden.
 */
#include "widgets/tform1.h"

#include "device/device_config.h"
#include "widgets/controls.h"
#include "widgets/design_fonts.h"
#include "widgets/monitor_view.h"
#include "widgets/numeric_edit.h"
#include "widgets/page_control.h"
#include "widgets/scroll_box.h"
#include "widgets/status_light.h"
#include "widgets/string_grid.h"
#include "widgets/ts_grid.h"
#include "texts/messages.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace ztl {

namespace {

constexpr int kToolBarHeight = 36;
constexpr int kSettingsWidth = 313;
constexpr int kSplitterWidth = 4;
// Lower limit for both parts of the splitter. The monitor's starting height is the same 180, so
// the user can enlarge the monitor from its first position but not shrink it.
constexpr int kSplitterMinSize = 180;
constexpr int kMonitorHeight = 180;
constexpr int kStatusBarHeight = 19;
constexpr int kTabHeight = 22;
constexpr int kControlWidth = 120;
constexpr int kNumberWidth = 70;

// Returns the pointer it was given with its type kept, so creating, naming and assigning to a
// member fit in one expression. The name is read as Latin-1, so it has to stay free of Cyrillic
// letters.
template <typename W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QFrame *separatorLine(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A settings list: as wide as the other settings controls.
QComboBox *settingsList(QWidget *parent, const char *name, const QStringList &items, int initial)
{
    QComboBox *box = pickList(parent, name, items, initial);
    box->setFixedWidth(kControlWidth);
    return box;
}

// Shared set-up of the number fields. The limits are inclusive, and initial has to lie between
// them.
NumericEdit *numericEdit(QWidget *parent, const char *name, int minimum, int maximum, int initial,
                         int width)
{
    auto *edit = named(new NumericEdit(parent), name);
    // The range is set before the value so that the value meets its own limits: 2000 for
    // RunTimeTUEdit fits 1000 to 60000, but need not fit whatever range the edit had before.
    edit->setRange(minimum, maximum);
    edit->setValue(initial);
    edit->setFixedWidth(width);
    return edit;
}

QLabel *label(QWidget *parent, const QString &text)
{
    return new QLabel(text, parent);
}

// The label of a settings control; its text also names the control in messages (as its
// accessible name).
QLabel *caption(QWidget *parent, const QString &text, QWidget *control)
{
    // The caption is created on the same parent as the control, and the caller still has to put
    // both into a layout.
    QLabel *l = label(parent, text);
    l->setBuddy(control);
    control->setAccessibleName(text);
    return l;
}

// The controls of a page go on the returned body, which scrolls inside the page when the
// splitter leaves the page less room than they need, instead of squeezing them.
QWidget *scrollingBody(QWidget *page)
{
    // The names of the area and the body derive from the page's, so the page must be named first:
    // TabSheet1 gives TabSheet1Scroll and TabSheet1Body.
    auto *area = new QScrollArea(page);
    area->setObjectName(page->objectName() + QStringLiteral("Scroll"));
    area->setFrameShape(QFrame::NoFrame);
    // The body grows with the viewport but is not made smaller than its minimum size; below that
    // the scroll bars appear. A body with a layout gets this minimum from the layout, one with
    // fixed positions from keepRoomForChildren.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns and deletes it.
    auto *body = new QWidget;
    body->setObjectName(page->objectName() + QStringLiteral("Body"));
    area->setWidget(body);
    // setWidget switches the body's background filling on, so both calls have to follow it; made
    // earlier, the one for the body would be undone and the body would paint over the page's
    // background.
    area->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    // This becomes the page's layout. A page can have just one, so callers must lay out the
    // returned body and not the page itself.
    auto *fill = new QVBoxLayout(page);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(area);
    return body;
}

// A body whose children are placed at fixed positions keeps room for all of them, and for a
// margin below them.
void keepRoomForChildren(QWidget *body, int margin)
{
    // Starts as a null rectangle, which a union ignores, so the first child sets the bounds. Call
    // this after every child has its final geometry; later moves are not noticed.
    QRect bounds;
    for (const QWidget *child : body->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        bounds |= child->geometry();
    // right() and bottom() name the last pixel inside the rectangle, hence the + 1: a child at x
    // 401 with width 140 has right() 540 and needs a body 541 wide. The margin is added to the
    // height alone.
    body->setMinimumSize(bounds.right() + 1, bounds.bottom() + 1 + margin);
}

// The grid has no parent yet; the outer layout that receives it through addLayout takes ownership.
// Its own margins are zero because that outer layout supplies the 10 pixels around the page.
QGridLayout *formGrid()
{
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(8);
    return grid;
}

} // namespace

// Sets the window's look first, then builds its parts from top to bottom, and fixes sizes and
// position last, when all parts exist. ImageListZTL is filled in the initialiser list because the
// builders called from the body already take pictures from it.
TForm1::TForm1(QWidget *parent) : QMainWindow(parent), ImageListZTL(pictures::imageListZtl())
{
    installDesignFonts();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Конфигуратор модуля дискретных сигналов ЗТЛ"));
    // CustomizeWindowHint turns the default title bar buttons off, and the flags after it name the
    // ones to keep. Maximise is left out, in line with the fixed size set below.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    // Child widgets inherit this palette and font, so both are set before the children are built.
    // setColor without a group changes the active, inactive and disabled colours together, so
    // disabled controls keep navy text too.
    QPalette pal = palette();
    const QColor face = QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
    pal.setColor(QPalette::Window, face);
    pal.setColor(QPalette::WindowText, navyColour);
    pal.setColor(QPalette::Text, navyColour);
    pal.setColor(QPalette::ButtonText, navyColour);
    setPalette(pal);
    setFont(tahomaFont(13));

    auto *client = named(new QWidget(this), "client");
    auto *column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildToolBar(client));

    Splitter1 = named(new QSplitter(Qt::Vertical, client), "Splitter1");
    Splitter1->setHandleWidth(kSplitterWidth);
    // Keeps a part from being dragged down to nothing, so the minimum heights set below really
    // hold.
    Splitter1->setChildrenCollapsible(false);
    Splitter1->setOpaqueResize(true);
    QWidget *middle = buildMiddle(Splitter1);
    middle->setMinimumHeight(kSplitterMinSize);
    Splitter1->addWidget(middle);
    QWidget *monitor = buildMonitor(Splitter1);
    monitor->setMinimumHeight(kSplitterMinSize);
    Splitter1->addWidget(monitor);
    // Extra height goes to the upper part; the monitor keeps its own height when the splitter is
    // resized.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    column->addWidget(Splitter1, 1);
    column->addWidget(buildStatusBar(client));
    setCentralWidget(client);

    setFixedSize(kClientWidth, kClientHeight);
    client->resize(kClientWidth, kClientHeight);
    // The window is not shown yet, so no layout has run. Resizing the client and activating its
    // layout gives the splitter its real height; setSizes below would otherwise spread the two
    // sizes over a provisional one.
    column->activate();
    // What remains for the upper part once the fixed heights are taken off: kClientHeight - 36 -
    // 19 - 4 - 180, that is kClientHeight - 239. A change to the tool bar, the status bar or the
    // handle follows through here.
    const int splitterHeight =
        kClientHeight - kToolBarHeight - kStatusBarHeight - kSplitterWidth - kMonitorHeight;
    Splitter1->setSizes({splitterHeight, kMonitorHeight});

    // Centres the window in the part of the primary screen not taken by a task bar. Without a
    // screen the position is left to the window system.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }
}

TForm1::~TForm1() = default;

// ---- tool bar ------------------------------------------------------------------------------

QToolButton *TForm1::makeToolButton(const char *name, int left, const QString &hint,
                                    const QIcon &icon)
{
    // Panel1 has no layout, so each button is placed by its left edge. The buttons are 35 wide and
    // 37 apart: 5, 42, 79, 116 and so on up to 301.
    auto *button = named(new QToolButton(Panel1), name);
    button->setGeometry(left, 1, 35, 34);
    button->setToolTip(hint);
    button->setIcon(icon);
    button->setIconSize(QSize(pictures::toolIconSize, pictures::toolIconSize));
    // Clicking a tool button leaves the keyboard focus where it was, so a number being typed in a
    // settings field does not lose focus through the click.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Moves the save, load and report buttons up behind the last tool button that is shown. With the
// three module buttons hidden, ConnectBtn ends at 113 and the trio goes to 116, 153 and 190; with
// WriteConfigBtn shown, which ends at 224, it goes to 227, 264 and 301.
void TForm1::placeConfigFileButtons()
{
    int left = AboutBtn->x();
    // The list runs from left to right and each shown button overwrites left, so the rightmost one
    // decides. A hidden button between two shown ones keeps its gap, since these six are not
    // moved.
    for (QWidget *button :
         {AboutBtn, SetCOMPortBtn, ConnectBtn, SyncDateTimeBtn, ReadConfigBtn, WriteConfigBtn}) {
        // isHidden asks about the button's own state. isVisible would be false for all of them
        // while the window itself is not yet shown, as during construction.
        if (!button->isHidden())
            left = button->geometry().right() + 3;
    }
    SaveConfigFileBtn->move(left, SaveConfigFileBtn->y());
    LoadConfigFileBtn->move(SaveConfigFileBtn->geometry().right() + 3, LoadConfigFileBtn->y());
    ReportBtn->move(LoadConfigFileBtn->geometry().right() + 3, ReportBtn->y());
}

// Follows the buttons that come and go, so code that shows or hides one need not call
// placeConfigFileButtons itself.
bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // The ToParent events are sent on an explicit show or hide even while the window is not on
    // screen. Plain Show and Hide events also come when the whole window appears or is minimised,
    // and would miss a change made before that.
    if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) &&
        watched->parent() == Panel1)
        placeConfigFileButtons();
    // The event is passed on, so the buttons still handle it themselves.
    return QMainWindow::eventFilter(watched, event);
}

QWidget *TForm1::buildToolBar(QWidget *parent)
{
    Panel1 = named(new QFrame(parent), "Panel1");
    Panel1->setFixedHeight(kToolBarHeight);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);

    AboutBtn = makeToolButton("AboutBtn", 5, QStringLiteral("О программе"), pictures::aboutIcon());
    SetCOMPortBtn =
        makeToolButton("SetCOMPortBtn", 42, QStringLiteral("Установка параметров COM порта"),
                       pictures::portSettingsIcon());
    ConnectBtn =
        makeToolButton("ConnectBtn", 79, msg::text(msg::kPollingOnHint), pictures::connectIcon());
    ConnectBtn->setCheckable(true);
    SyncDateTimeBtn =
        makeToolButton("SyncDateTimeBtn", 116, QStringLiteral("Синхронизация  даты/времени"),
                       pictures::syncClockIcon());
    ReadConfigBtn = makeToolButton("ReadConfigBtn", 153, QStringLiteral("Чтение конфигурации"),
                                   pictures::readConfigIcon());
    WriteConfigBtn = makeToolButton("WriteConfigBtn", 190, QStringLiteral("Запись конфигурации"),
                                    pictures::writeConfigIcon());
    // Hidden before the filter is installed: at this point the file buttons do not exist yet, and
    // an event reaching placeConfigFileButtons would use unset pointers.
    SyncDateTimeBtn->hide();
    ReadConfigBtn->hide();
    WriteConfigBtn->hide();
    // A configuration kept in a file needs no module: these two are always there.
    SaveConfigFileBtn =
        makeToolButton("SaveConfigFileBtn", 227, QStringLiteral("Сохранить конфигурацию в файл"),
                       pictures::saveConfigFileIcon());
    SaveConfigFileBtn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    LoadConfigFileBtn =
        makeToolButton("LoadConfigFileBtn", 264, QStringLiteral("Загрузить конфигурацию из файла"),
                       pictures::loadConfigFileIcon());
    LoadConfigFileBtn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    ReportBtn = makeToolButton("ReportBtn", 301, QStringLiteral("Протокол пусконаладки модуля"),
                               pictures::reportIcon());
    ReportBtn->setEnabled(false);
    // AboutBtn and SetCOMPortBtn are not watched; code that hides either of them would have to
    // call placeConfigFileButtons itself or add it here.
    for (QWidget *button : {ConnectBtn, SyncDateTimeBtn, ReadConfigBtn, WriteConfigBtn})
        button->installEventFilter(this);
    // The hide calls above went unseen by the filter, so the starting positions are set by hand.
    placeConfigFileButtons();

    ConnectStatusLight = named(new StatusLight(Panel1), "ConnectStatusLight");
    ConnectStatusLight->setGeometry(842, 2, 32, 32);
    ConnectStatusLight->setToolTip(msg::text(msg::kLinkStateHint));
    ConnectStatusLight->setLit(false);
    ConnectStatusLight->hide();

    // The light shows the state of polling only while polling is on. Whatever puts ConnectBtn
    // up (the click, a take-down of the views, the port-loss check, a port that would not
    // open) hides it; the exchange puts it out at the same moment.
    connect(ConnectBtn, &QToolButton::toggled, this, [this](bool down) {
        if (!down)
            ConnectStatusLight->hide();
    });

    connect(AboutBtn, &QToolButton::clicked, this, &TForm1::aboutBtnClicked);
    connect(SetCOMPortBtn, &QToolButton::clicked, this, &TForm1::setComPortBtnClicked);
    // On a click Qt changes the checked state and emits toggled before clicked, so the slot finds
    // ConnectBtn already in its new state and, when it has gone up, the light already hidden.
    connect(ConnectBtn, &QToolButton::clicked, this, &TForm1::connectBtnClicked);
    connect(SyncDateTimeBtn, &QToolButton::clicked, this, &TForm1::syncDateTimeBtnClicked);
    connect(ReadConfigBtn, &QToolButton::clicked, this, &TForm1::readConfigBtnClicked);
    connect(WriteConfigBtn, &QToolButton::clicked, this, &TForm1::writeConfigBtnClicked);
    connect(SaveConfigFileBtn, &QToolButton::clicked, this, &TForm1::saveConfigFileBtnClicked);
    connect(LoadConfigFileBtn, &QToolButton::clicked, this, &TForm1::loadConfigFileBtnClicked);
    connect(ReportBtn, &QToolButton::clicked, this, &TForm1::reportBtnClicked);
    return Panel1;
}

// ---- middle: settings and state ------------------------------------------------------------

QWidget *TForm1::buildMiddle(QWidget *parent)
{
    // The settings box has a fixed width of 313; the state box has the stretch and takes the rest
    // of the row.
    auto *middle = named(new QWidget(parent), "middle");
    auto *row = new QHBoxLayout(middle);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    ConfigZTLBox = named(new QGroupBox(QStringLiteral("Настройки"), middle), "ConfigZTLBox");
    ConfigZTLBox->setFixedWidth(kSettingsWidth);
    auto *configLayout = new QVBoxLayout(ConfigZTLBox);
    configLayout->setContentsMargins(2, 2, 2, 2);
    configLayout->addWidget(buildConfigTabs(ConfigZTLBox));
    row->addWidget(ConfigZTLBox);

    StateDataZTLdBox =
        named(new QGroupBox(QStringLiteral("Состояние/Управление"), middle), "StateDataZTLdBox");
    auto *stateLayout = new QVBoxLayout(StateDataZTLdBox);
    stateLayout->setContentsMargins(0, 0, 0, 3);
    stateLayout->addWidget(buildStateTabs(StateDataZTLdBox));
    row->addWidget(StateDataZTLdBox, 1);
    return middle;
}

QWidget *TForm1::buildConfigTabs(QWidget *parent)
{
    // The pages are created and named before their builders run, because the builders find them
    // through the members and scrollingBody takes its names from them.
    PageConfigZTL = named(new PageControl(kTabHeight, parent), "PageConfigZTL");
    TabSheet1 = named(new QWidget(PageConfigZTL), "TabSheet1");
    TabSheet2 = named(new QWidget(PageConfigZTL), "TabSheet2");
    TabSheet4 = named(new QWidget(PageConfigZTL), "TabSheet4");
    PageConfigZTL->addTab(TabSheet1, QStringLiteral("RS-485"));
    // "TC" in Latin letters, as designed
    PageConfigZTL->addTab(TabSheet2, QStringLiteral("TC, ТУ"));
    PageConfigZTL->addTab(TabSheet4, QStringLiteral("МЭК-870-5-101"));
    buildRs485Tab();
    buildTsTuTab();
    buildIecTab();
    // The page to start on is chosen while the control is still hidden, so it is in place when the
    // control is first shown.
    PageConfigZTL->setCurrentWidget(TabSheet1);
    PageConfigZTL->hide();
    return PageConfigZTL;
}

void TForm1::buildRs485Tab()
{
    QWidget *tab = scrollingBody(TabSheet1);
    BaudRateBox = settingsList(tab, "BaudRateBox", baudRateItems(), 3);
    ParityBox = settingsList(tab, "ParityBox", parityItems(), 0);
    StopBitBox = settingsList(tab, "StopBitBox", stopBitItems(), 0);
    // a spin edit: the numeric edit with its step buttons
    NetAddressEdit = numericEdit(tab, "NetAddressEdit", 0, 254, 1, kControlWidth);
    NetAddressEdit->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    ProtokolBox = settingsList(tab, "ProtokolBox",
                               {QStringLiteral("Modbus-RTU"), QStringLiteral("МЭК-870-5-101")}, 0);
    MaxLenMessEdit = numericEdit(tab, "MaxLenMessEdit", 32, 255, 255, kControlWidth);

    auto *grid = formGrid();
    // r is the next free row, captured by reference: addRow puts the caption and the control on
    // the same row and then moves on. Rows 0 to 2 hold the line settings, 3 the separator, 4 to 6
    // the rest.
    int r = 0;
    const auto addRow = [&](const QString &text, QWidget *control) {
        grid->addWidget(caption(tab, text, control), r, 0);
        grid->addWidget(control, r++, 1);
    };
    addRow(QStringLiteral("Скорость, бод"), BaudRateBox);
    addRow(QStringLiteral("Паритет"), ParityBox);
    addRow(QStringLiteral("Стоп бит"), StopBitBox);
    grid->addWidget(separatorLine(tab), r++, 0, 1, 2);
    addRow(QStringLiteral("Сетевой адрес"), NetAddressEdit);
    addRow(QStringLiteral("Протокол"), ProtokolBox);
    addRow(QStringLiteral("Макс. длина посылки"), MaxLenMessEdit);
    // r is now 7, an empty row below the last control. It takes the spare height, so the rows stay
    // together at the top.
    grid->setRowStretch(r, 1);
    grid->setColumnStretch(0, 1);

    auto *outer = new QVBoxLayout(tab);
    outer->setContentsMargins(10, 10, 10, 10);
    outer->addLayout(grid);
}

void TForm1::buildTsTuTab()
{
    QWidget *tab = scrollingBody(TabSheet2);
    MinTimeTSEdit = numericEdit(tab, "MinTimeTSEdit", 10, 100, 10, kNumberWidth);
    RunTimeTUEdit = numericEdit(tab, "RunTimeTUEdit", 1000, 60000, 2000, kNumberWidth);
    DelayNumerTUEdit = numericEdit(tab, "DelayNumerTUEdit", 0, 60000, 0, kNumberWidth);
    RunTimeGroupTUEdit = numericEdit(tab, "RunTimeGroupTUEdit", 0, 60000, 0, kNumberWidth);
    DelayGroupTUEdit = numericEdit(tab, "DelayGroupTUEdit", 0, 60000, 0, kNumberWidth);
    SchemeControlTUBox = settingsList(tab, "SchemeControlTUBox", itemTexts(schemeItemNames), 0);
    // Replaces the common width of 120 that settingsList has just set. The box is too wide to
    // share a row with its long caption, so below the caption takes row 5 and the box row 6, each
    // across both columns.
    SchemeControlTUBox->setFixedWidth(150);
    // The designed range 0 to 65280 is not enforced; the edits take any value of their
    // 16-bit field, so a block read from the module shows unchanged.
    StartAddrTSEdit = numericEdit(tab, "StartAddrTSEdit", 0, 65535, 0, kNumberWidth);
    StartAddrTUEdit = numericEdit(tab, "StartAddrTUEdit", 0, 65535, 0, kNumberWidth);
    StartAddrTSHex = named(label(tab, QStringLiteral("0")), "StartAddrTSHex");
    StartAddrTUHex = named(label(tab, QStringLiteral("0")), "StartAddrTUHex");

    auto *grid = formGrid();
    int r = 0;
    const auto addRow = [&](const QString &text, QWidget *control) {
        grid->addWidget(caption(tab, text, control), r, 0);
        grid->addWidget(control, r++, 1, Qt::AlignRight);
    };
    addRow(QStringLiteral("Фильтрация ТС, мсек."), MinTimeTSEdit);
    addRow(QStringLiteral("Длительность ТУ, мсек."), RunTimeTUEdit);
    addRow(QStringLiteral("Задержка ТУ, мсек."), DelayNumerTUEdit);
    addRow(QStringLiteral("Длительность группы ТУ, мсек."), RunTimeGroupTUEdit);
    addRow(QStringLiteral("Задержка группы ТУ, мсек."), DelayGroupTUEdit);
    grid->addWidget(caption(tab, QStringLiteral("Схема управления ТУ"), SchemeControlTUBox), r++, 0,
                    1, 2);
    grid->addWidget(SchemeControlTUBox, r++, 0, 1, 2, Qt::AlignRight);
    grid->setColumnStretch(0, 1);

    auto *addresses = formGrid();
    addresses->addWidget(caption(tab, QStringLiteral("Начальный адрес ТС"), StartAddrTSEdit), 0, 0);
    addresses->addWidget(StartAddrTSEdit, 0, 1);
    addresses->addWidget(StartAddrTSHex, 0, 2);
    addresses->addWidget(caption(tab, QStringLiteral("Начальный адрес ТУ"), StartAddrTUEdit), 1, 0);
    addresses->addWidget(StartAddrTUEdit, 1, 1);
    addresses->addWidget(StartAddrTUHex, 1, 2);
    // Reserves room for the hex label, so the edits beside it do not shift as its text changes
    // length, up to 64 pixels.
    addresses->setColumnMinimumWidth(2, 64);
    addresses->setColumnStretch(0, 1);

    auto *outer = new QVBoxLayout(tab);
    outer->setContentsMargins(10, 10, 10, 10);
    outer->setSpacing(8);
    outer->addLayout(grid);
    outer->addWidget(separatorLine(tab));
    outer->addLayout(addresses);
    outer->addStretch(1);

    // Connected after both labels exist, since the slots write to them. The signal comes with a
    // change of value, so until the first change the labels keep the text 0 they were created
    // with.
    connect(StartAddrTSEdit, &NumericEdit::valueChanged, this, &TForm1::StartAddrTSEditChange);
    connect(StartAddrTUEdit, &NumericEdit::valueChanged, this, &TForm1::StartAddrTUEditChange);
}

void TForm1::buildIecTab()
{
    QWidget *body = scrollingBody(TabSheet4);
    ParamIEC870StringGrid = named(new StringGrid(2, 5, body), "ParamIEC870StringGrid");
    // Widths come before fullSize below, which measures the grid from them. With its own scroll
    // bars off, the grid has to be given that full size, and the body around it does the
    // scrolling.
    ParamIEC870StringGrid->setColumnWidths({220, 72});
    ParamIEC870StringGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ParamIEC870StringGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ParamIEC870StringGrid->setFrameShape(QFrame::NoFrame);
    QPalette pal = ParamIEC870StringGrid->palette();
    // Covers every colour group, so the base colour also applies while the grid is disabled, as it
    // is from the next lines on.
    pal.setColor(QPalette::Base, buttonFaceColour());
    ParamIEC870StringGrid->setPalette(pal);
    ParamIEC870StringGrid->setEnabled(false);
    ParamIEC870StringGrid->setGeometry(QRect(QPoint(4, 8), ParamIEC870StringGrid->fullSize()));
    // Called last because it reads the grid's final geometry.
    keepRoomForChildren(body, 4);
}

// Built in the same way as buildConfigTabs: pages first, then their content, then the starting
// page, and hidden at the end.
QWidget *TForm1::buildStateTabs(QWidget *parent)
{
    PageStateDataZTL = named(new PageControl(kTabHeight, parent), "PageStateDataZTL");
    TabStateModul = named(new QWidget(PageStateDataZTL), "TabStateModul");
    TabDIModul = named(new QWidget(PageStateDataZTL), "TabDIModul");
    TabDOModul = named(new QWidget(PageStateDataZTL), "TabDOModul");
    PageStateDataZTL->addTab(TabStateModul, QStringLiteral("Диагностика"));
    PageStateDataZTL->addTab(TabDIModul, QStringLiteral("Телесигнализация"));
    PageStateDataZTL->addTab(TabDOModul, QStringLiteral("Телеуправление"));
    buildDiagnosticsTab();
    buildTsTab();
    buildTuTab();
    PageStateDataZTL->setCurrentWidget(TabStateModul);
    PageStateDataZTL->hide();
    return PageStateDataZTL;
}

void TForm1::buildDiagnosticsTab()
{
    QWidget *tab = scrollingBody(TabStateModul);
    ValueDiagnosticsdGrid = named(new StringGrid(2, 11, tab), "ValueDiagnosticsdGrid");
    ValueDiagnosticsdGrid->setColumnWidths({157, 371});
    // The row height counts in fullSize as well and has to be set before it is read; otherwise the
    // controls placed below would overlap the grid or stand too far from it.
    ValueDiagnosticsdGrid->setDefaultRowHeight(24);
    ValueDiagnosticsdGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ValueDiagnosticsdGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ValueDiagnosticsdGrid->setEnabled(false);
    const QSize gridSize = ValueDiagnosticsdGrid->fullSize();
    ValueDiagnosticsdGrid->setGeometry(QRect(QPoint(11, 10), gridSize));

    // Top of the row under the grid: the grid's top margin of 10, its height and a gap of 14. For
    // a grid of height h the button starts at h + 24 and ends at h + 51, and with the margin of 10
    // the body becomes h + 61 high.
    const int below = 10 + gridSize.height() + 14;
    UpdateFWBtn = named(new QPushButton(QStringLiteral("Обновить ПО"), tab), "UpdateFWBtn");
    UpdateFWBtn->setGeometry(11, below, 110, 27);
    ProgressLoadFW = named(new QProgressBar(tab), "ProgressLoadFW");
    ProgressLoadFW->setRange(0, 100);
    ProgressLoadFW->setValue(0);
    ProgressLoadFW->setTextVisible(false);
    ProgressLoadFW->setToolTip(QStringLiteral("Индикатор загрузки ПО"));
    ProgressLoadFW->setGeometry(131, below + 4, 260, 19);
    TextProgressLoadFW =
        named(new QLabel(QStringLiteral("Обновление ... %"), tab), "TextProgressLoadFW");
    TextProgressLoadFW->setGeometry(401, below + 4, 140, 19);
    keepRoomForChildren(tab, 10);

    connect(UpdateFWBtn, &QPushButton::clicked, this, &TForm1::updateFwBtnClicked);
}

void TForm1::buildTsTab()
{
    // The grid is given the address of the form's own image list, not a separate one.
    DIStringGrid = named(new TsGrid(&ImageListZTL, TabDIModul), "DIStringGrid");
    DIStringGrid->setColumnWidths({18, 76, 77, 52, 172, 16});
    DIStringGrid->setDefaultRowHeight(24);
    QPalette pal = DIStringGrid->palette();
    pal.setColor(QPalette::Base, buttonFaceColour());
    DIStringGrid->setPalette(pal);
    // The grid lies on the page itself at a fixed place, without a scrolling body or a layout, so
    // its rectangle does not follow the splitter.
    DIStringGrid->setGeometry(11, 10, 510, 196);
}

void TForm1::buildTuTab()
{
    // The heading panel and the scroll box are separate children of the page, so the column titles
    // stay in place while the rows scroll vertically.
    QWidget *tab = TabDOModul;
    pnl1 = named(new QFrame(tab), "pnl1");
    pnl1->setFrameShape(QFrame::NoFrame);
    pnl1->setFixedHeight(50);
    // The check box and the header inherit the bold font from this panel; the scroll box is not
    // its child and gets the normal weight and black text further down.
    pnl1->setFont(tahomaFont(13, true));
    setTextColour(pnl1, navyColour);

    ConfirmTUBox =
        named(new QCheckBox(QStringLiteral("Подтверждение выполнения ТУ"), pnl1), "ConfirmTUBox");
    ConfirmTUBox->setLayoutDirection(Qt::RightToLeft); // the text left of the box
    ConfirmTUBox->setGeometry(150, 5, 242, 17);
    ConfirmTUBox->setChecked(true);

    HeaderControl1 = named(new QHeaderView(Qt::Horizontal, pnl1), "HeaderControl1");
    // A header view takes its titles from a model, so it gets one with no rows and five columns.
    // setModel does not take ownership; the header is the model's parent and deletes it.
    auto *sections = new QStandardItemModel(0, 5, HeaderControl1);
    sections->setHorizontalHeaderLabels({QString(), QStringLiteral("Параметр"),
                                         QStringLiteral("Вкл."), QStringLiteral("Откл."),
                                         QStringLiteral("Время")});
    HeaderControl1->setModel(sections);
    HeaderControl1->setSectionResizeMode(QHeaderView::Fixed);
    HeaderControl1->setSectionsClickable(false);
    HeaderControl1->setHighlightSections(false);
    HeaderControl1->setStretchLastSection(false);
    HeaderControl1->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // resizeSection raises a width to the minimum section size, which by default depends on the
    // style; zero lets the first column really be 25 wide.
    HeaderControl1->setMinimumSectionSize(0);
    // The widths add up to 465 of the header's 555 pixels. As the last section does not stretch,
    // the remaining 90 stay empty. The titles start 0, 25, 105, 185 and 265 pixels from the
    // header's left edge, which matters for anything lined up under them.
    const int widths[] = {25, 80, 80, 80, 200};
    for (int i = 0; i < 5; ++i)
        HeaderControl1->resizeSection(i, widths[i]);
    HeaderControl1->setGeometry(3, 23, 555, 24);

    DOScrollBox = named(new ScrollBox(tab), "DOScrollBox");
    DOScrollBox->setFont(tahomaFont(13));
    setTextColour(DOScrollBox, Qt::black);
    DOScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    DOScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // A child of the scrolled content and not of the box, so the arrow moves along with the rows.
    ImgLastDO = named(new QLabel(DOScrollBox->content()), "ImgLastDO");
    ImgLastDO->setGeometry(5, 7, 13, 13);
    ImgLastDO->setAlignment(Qt::AlignCenter);
    ImgLastDO->setPixmap(ImageListZTL.pixmap(ImageArrowRight)
                             .scaled(13, 13, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ImgLastDO->hide();

    auto *column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(pnl1);
    column->addWidget(DOScrollBox, 1);
}

// ---- monitor -------------------------------------------------------------------------------

QWidget *TForm1::buildMonitor(QWidget *parent)
{
    MonitorMessZTLBox =
        named(new QGroupBox(QStringLiteral("Монитор сообщений"), parent), "MonitorMessZTLBox");
    auto *column = new QVBoxLayout(MonitorMessZTLBox);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(0);

    MonitorMessRichEdit = named(new MonitorView(MonitorMessZTLBox), "MonitorMessRichEdit");
    // fed by the exchange, up to a thousand lines a second in a fast transfer: shown once a frame
    MonitorMessRichEdit->setFrameInterval(MonitorView::kFrameMs);
    column->addWidget(MonitorMessRichEdit, 1);

    ReadRetroBox = named(new QGroupBox(MonitorMessZTLBox), "ReadRetroBox");
    ReadRetroBox->setFixedHeight(45);
    auto *row = new QHBoxLayout(ReadRetroBox);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    ReadRetroBtn = named(new QPushButton(QStringLiteral("Чтение ретроспективы"), ReadRetroBox),
                         "ReadRetroBtn");
    ViewRetroBtn = named(new QPushButton(QStringLiteral("Просмотр ретроспективы"), ReadRetroBox),
                         "ViewRetroBtn");
    SaveRetroButton =
        named(new QPushButton(QStringLiteral("Сохранение ретроспективы в файл"), ReadRetroBox),
              "SaveRetroButton");
    RdRetroPrBar = named(new QProgressBar(ReadRetroBox), "RdRetroPrBar");
    RdRetroPrBar->setRange(0, 100);
    RdRetroPrBar->setValue(0);
    RdRetroPrBar->setTextVisible(false);
    RdRetroPrBar->setToolTip(QStringLiteral("Индикатор загрузки ретроспективы"));
    row->addWidget(ReadRetroBtn);
    row->addWidget(ViewRetroBtn);
    row->addWidget(SaveRetroButton);
    // The buttons keep their natural width and the progress bar takes the rest of the row.
    row->addWidget(RdRetroPrBar, 1);
    column->addWidget(ReadRetroBox);
    // While hidden, the row takes no space and the monitor view fills the box; once shown, its 45
    // pixels come off the view.
    ReadRetroBox->hide();

    connect(ReadRetroBtn, &QPushButton::clicked, this, &TForm1::readRetroBtnClicked);
    connect(ViewRetroBtn, &QPushButton::clicked, this, &TForm1::viewRetroBtnClicked);
    connect(SaveRetroButton, &QPushButton::clicked, this, &TForm1::saveRetroButtonClicked);
    return MonitorMessZTLBox;
}

// ---- status bar ----------------------------------------------------------------------------

QLabel *TForm1::makePane(const char *name, int width, const QString &hint)
{
    // RzStatusBar1 is the parent, so buildStatusBar has to create it before the first pane.
    auto *pane = named(new QLabel(RzStatusBar1), name);
    // Fixed in both directions, as the status bar lays it out: a new text (the module's clock
    // every second) then repaints the pane and lays out nothing else of the window.
    pane->setFixedSize(width, kStatusBarHeight);
    pane->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    pane->setFont(tahomaFont(11));
    pane->setToolTip(hint);
    // By default a label guesses whether its text is rich text; plain text shows characters such
    // as < as they are.
    pane->setTextFormat(Qt::PlainText);
    setTextColour(pane, navyColour);
    return pane;
}

QWidget *TForm1::buildStatusBar(QWidget *parent)
{
    RzStatusBar1 = named(new QFrame(parent), "RzStatusBar1");
    RzStatusBar1->setFixedHeight(kStatusBarHeight);
    auto *row = new QHBoxLayout(RzStatusBar1);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    ComPortSettingPane = makePane("ComPortSettingPane", 145, QStringLiteral("Параметры COM порта"));
    ComPorStatePane = makePane("ComPorStatePane", 163,
                               QStringLiteral("Состояние COM порта, протокол, адрес ЗТЛ"));
    InfoFirmwarePane = makePane("InfoFirmwarePane", 214, QStringLiteral("Версия ПО"));
    DevDateTimePane = makePane("DevDateTimePane", 263, QStringLiteral("Дата/Время ЗТЛ"));
    row->addWidget(ComPortSettingPane);
    row->addWidget(ComPorStatePane);
    row->addWidget(InfoFirmwarePane);
    row->addWidget(DevDateTimePane);
    // The panes take 145 + 163 + 214 + 263 = 785 pixels; the stretch holds them at the left and
    // fills the rest.
    row->addStretch(1);
    return RzStatusBar1;
}

// ---- setters -------------------------------------------------------------------------------

void TForm1::setTabShown(QWidget *page, bool shown)
{
    // The TabSheet pages belong to PageConfigZTL and the Tab...Modul pages to PageStateDataZTL.
    // Both controls are told, so the caller need not know which one holds the page, and one of
    // them is always given a page it does not hold.
    PageConfigZTL->setPageVisible(page, shown);
    PageStateDataZTL->setPageVisible(page, shown);
}

bool TForm1::isTabShown(QWidget *page) const
{
    // True as soon as one of the controls reports the page visible. This is about the page within
    // its control; the control itself may still be hidden.
    return PageConfigZTL->isPageVisible(page) || PageStateDataZTL->isPageVisible(page);
}

// Returns the first numeric edit that reports itself refused, or null when none does. The list
// order decides when there are several: NetAddressEdit comes before MinTimeTSEdit. A new numeric
// setting has to be added here by hand or it is never checked.
NumericEdit *TForm1::firstRefusedSetting() const
{
    for (NumericEdit *edit :
         {NetAddressEdit, MaxLenMessEdit, MinTimeTSEdit, RunTimeTUEdit, RunTimeGroupTUEdit,
          DelayNumerTUEdit, DelayGroupTUEdit, StartAddrTSEdit, StartAddrTUEdit})
        if (edit->isRefused())
            return edit;
    return nullptr;
}

// Brings a setting to the user, for example the one found by firstRefusedSetting. A control
// outside the three settings pages changes no page but is still scrolled to, if it lies in a
// scroll area, and given the focus.
void TForm1::showSetting(QWidget *control)
{
    // The page comes first, because a control on a page that is not shown cannot take the focus at
    // once.
    for (QWidget *page : {TabSheet1, TabSheet2, TabSheet4})
        if (page->isAncestorOf(control))
            PageConfigZTL->setCurrentWidget(page);
    // Climbs to the nearest scroll area, the one made by scrollingBody, and stops there; a control
    // without one is not scrolled.
    for (QWidget *w = control->parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            area->ensureWidgetVisible(control);
            break;
        }
    control->setFocus(Qt::OtherFocusReason);
}

QColor TForm1::buttonFaceColour() const
{
    // Read from the application's palette, not the window's, and from the active group, so the
    // result does not depend on whether the window is active or enabled.
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
}

void TForm1::StartAddrTSEditChange()
{
    StartAddrTSHex->setText(hexAddressLabel(StartAddrTSEdit->value()));
}

void TForm1::StartAddrTUEditChange()
{
    StartAddrTUHex->setText(hexAddressLabel(StartAddrTUEdit->value()));
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // Directly connected receivers run to their end here, before the close is accepted. The signal
    // carries no event, so they can finish their work but cannot refuse the close.
    emit formClose();
    event->accept();
}

} // namespace ztl
