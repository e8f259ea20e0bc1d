/*
 * Builds the port dialog, fills it from stored settings and reads the choice back as texts and
 * list positions. The constructor creates the controls with their fixed lists, preset puts the
 * stored values in, and showing the dialog runs FormShow, which lists the available ports and
 * selects the remembered one. Call preset before showing, because FormShow uses the port number it
 * stores. accept holds the dialog open while the address is refused; after that, values collects
 * the result.
 */
#include "widgets/tselect_port_dlg.h"

#include "link/port_directory.h"
#include "seams/user_dialogs.h"
#include "widgets/controls.h"
#include "widgets/design_fonts.h"
#include "widgets/numeric_edit.h"
#include "texts/messages.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace ztl {

namespace {

constexpr int kClientWidth = 304;
constexpr int kClientHeight = 291; // a row more for the fast transfer box

// Draws a port item as its name followed, in grey, by the device behind it.
class PortItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base class draws the item as usual, then the device path is written over the free space
    // to the right of the name. An item without a path keeps the plain drawing.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QString device = index.data(TSelectPortDlg::DevicePathRole).toString();
        if (device.isEmpty())
            return;
        // The pen change must not leak into the items drawn next with the same painter.
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                                 : option.palette.color(QPalette::Disabled, QPalette::Text));
        // 60 pixels are left for the port name and 4 at the right edge: an item 300 wide gives the
        // path 236. Eliding in the middle keeps both the start and the end of a long path
        // readable.
        const QRect r = option.rect.adjusted(60, 0, -4, 0);
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(device, Qt::ElideMiddle, r.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString device = index.data(TSelectPortDlg::DevicePathRole).toString();
        // 64 is the 60 and 4 pixels that paint keeps free, so the two must change together. A path
        // 100 pixels wide asks for at least 164.
        if (!device.isEmpty())
            size.setWidth(qMax(size.width(), 64 + option.fontMetrics.horizontalAdvance(device)));
        return size;
    }
};

} // namespace

// Both references are kept for the dialog's lifetime, so the directory and the message service
// must outlive it.
TSelectPortDlg::TSelectPortDlg(PortDirectory &ports, UserDialogs &dialogs, QWidget *parent)
    : QDialog(parent), ports_(ports), dialogs_(dialogs)
{
    installDesignFonts();
    setObjectName(QStringLiteral("SelectPortDlg"));
    setWindowTitle(QStringLiteral("Параметры COM порта"));
    // CustomizeWindowHint switches off the default title bar set, leaving just the parts named
    // here.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setFont(tahomaFont(13));

    auto *bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::Panel);
    bevel->setFrameShadow(QFrame::Sunken);

    // Empty until FormShow fills it, since the available ports can differ at each showing.
    ComPortBox = pickList(bevel, "ComPortBox", {}, -1);
    ComPortBox->setItemDelegate(new PortItemDelegate(ComPortBox));
    BaudRateBox = pickList(bevel, "BaudRateBox", baudRateItems(), 2);
    ParityBox = pickList(bevel, "ParityBox", parityItems(), 0);
    StopBitBox = pickList(bevel, "StopBitBox", stopBitItems(), 0);
    // The order matters: preset uses the numeric value of the protocol as a position in this list,
    // and protocolIndex returns such a position.
    ProtokolBox = pickList(bevel, "ProtokolBox",
                           {QStringLiteral("ZTL-USB"), QStringLiteral("Modbus-RTU")}, 0);
    ProtokolBox->setEditable(true);
    // Typed text is never added as an item, so the list positions keep their meaning.
    ProtokolBox->setInsertPolicy(QComboBox::NoInsert);
    NetAddresEdit = new NumericEdit(bevel);
    NetAddresEdit->setObjectName(QStringLiteral("NetAddresEdit"));
    NetAddresEdit->setRange(1, 255);
    NetAddresEdit->setValue(1);
    NetAddresEdit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto *grid = new QGridLayout(bevel);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    int r = 0;
    // r is captured by reference and advances with each row. The separator and the check box below
    // use the same counter, so ports and line settings take rows 0 to 3, the separator 4, protocol
    // and address 5 and 6, and the check box 7.
    const auto addRow = [&](const QString &text, QWidget *control) {
        grid->addWidget(new QLabel(text, bevel), r, 0);
        grid->addWidget(control, r++, 1);
    };
    addRow(QStringLiteral("Последовательный порт"), ComPortBox);
    addRow(QStringLiteral("Скорость, бод"), BaudRateBox);
    addRow(QStringLiteral("Паритет"), ParityBox);
    addRow(QStringLiteral("Стоп бит"), StopBitBox);
    auto *separator = new QFrame(bevel);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    grid->addWidget(separator, r++, 0, 1, 2);
    addRow(QStringLiteral("Протокол"), ProtokolBox);
    addRow(QStringLiteral("Адрес ЗТЛ"), NetAddresEdit);
    FastTransferBox = new QCheckBox(QStringLiteral("Быстрая передача"), bevel);
    FastTransferBox->setObjectName(QStringLiteral("FastTransferBox"));
    FastTransferBox->setToolTip(
        QStringLiteral("Обновление ПО, чтение архива и конфигурации — в темпе модуля"));
    grid->addWidget(FastTransferBox, r++, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    OKBtn->setAutoDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Отмена"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    // Without this, Cancel would become the default button whenever it got the focus.
    CancelBtn->setAutoDefault(false);
    // accept is virtual, so the click reaches the override below with its address check.
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    column->addWidget(bevel, 1);
    column->addLayout(buttons);

    // The size is fixed, so the centring below can use the constants: the corner lies 152 left of
    // and 145 above the centre of the area free of task bars.
    setFixedSize(kClientWidth, kClientHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }
}

void TSelectPortDlg::preset(const PortSettings &values)
{
    // Only remembered here; the port list is not filled until the dialog is shown.
    currentComNumber_ = values.ComNumber;
    BaudRateBox->setCurrentIndex(BaudRateBox->findText(QString::number(values.Baud)));
    // A stored position beyond the end of the list selects nothing instead of a wrong item.
    ParityBox->setCurrentIndex(values.Parity < ParityBox->count() ? values.Parity : -1);
    StopBitBox->setCurrentIndex(StopBitBox->findText(QString::number(values.StopBits)));
    const int protocol = static_cast<int>(values.Protocol);
    ProtokolBox->setCurrentIndex(protocol < ProtokolBox->count() ? protocol : -1);
    NetAddresEdit->setValue(values.ModuleAddress);
    FastTransferBox->setChecked(values.FastTransfer);
}

void TSelectPortDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Rebuilding the list then would discard the port the user has picked.
    if (!event->spontaneous())
        FormShow();
}

void TSelectPortDlg::FormShow()
{
    // The list is built afresh, so a dialog shown again lists every port once.
    ComPortBox->clear();
    ports_.refresh();
    for (std::uint16_t n = 1; n <= 9; ++n) {
        if (!ports_.portAvailable(n))
            continue;
        const QString path = ports_.devicePath(n);
        const QString description = ports_.description(n);
        ComPortBox->addItem(QStringLiteral("COM") + QString::number(n));
        // The item just added is the last one. Its position is not the port number, because
        // unavailable ports are skipped: with COM3 and COM7 alone, they sit at 0 and 1.
        const int i = ComPortBox->count() - 1;
        ComPortBox->setItemData(i, path, DevicePathRole);
        ComPortBox->setItemData(i, description, DescriptionRole);
        QString tip = path;
        // The dash goes in only between two texts; a description without a path stands alone.
        if (!description.isEmpty())
            tip += (tip.isEmpty() ? QString() : QStringLiteral(" — ")) + description;
        ComPortBox->setItemData(i, tip, Qt::ToolTipRole);
    }
    // the open list is wide enough to show the devices
    int widest = 0;
    for (int i = 0; i < ComPortBox->count(); ++i)
        widest = qMax(widest, ComPortBox->fontMetrics().horizontalAdvance(
                                  ComPortBox->itemData(i, DevicePathRole).toString()));
    // 80 pixels are added for the port name and margins, up to 600 in total: a path of 200 gives
    // 280, one of 540 gives 600.
    ComPortBox->view()->setMinimumWidth(qMin(widest + 80, 600));
    // The dialog stays open after the warning, with no port selected, and comPortText then returns
    // an empty string.
    if (ComPortBox->count() == 0) {
        ComPortBox->setCurrentIndex(-1);
        MessageBoxRequest request;
        request.text = msg::text(msg::kNoPortsAvailable);
        request.icon = DialogIcon::Warning;
        request.buttons = DialogButtons::Ok;
        request.defaultButton = DialogAnswer::Ok;
        dialogs_.showMessage(request);
        return;
    }
    // Looked up by text because positions shift with the ports present. With COM1 and COM3 listed,
    // a current port 3 selects position 1, while an absent port 5 falls back to the first item.
    if (ports_.portAvailable(currentComNumber_))
        ComPortBox->setCurrentIndex(
            ComPortBox->findText(QStringLiteral("COM") + QString::number(currentComNumber_)));
    else
        ComPortBox->setCurrentIndex(0);
    ComPortBox->setToolTip(ComPortBox->currentData(Qt::ToolTipRole).toString());
}

// A list passes Enter on unused (the protocol list after taking the typed text), so it arrives
// here before the dialog would press its default button.
void TSelectPortDlg::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the numeric keypad carries KeypadModifier, so that one is masked out. Enter with
    // Shift, Ctrl or Alt is left to QDialog.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (enter && plain && qobject_cast<QComboBox *>(focusWidget())) {
        focusNextChild();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TSelectPortDlg::accept()
{
    // Checked before QDialog::accept, which would close the dialog. Returning early keeps every
    // entry, and selecting the whole address lets the next keystroke replace it.
    if (NetAddresEdit->isRefused()) {
        MessageBoxRequest request;
        request.text = msg::text(msg::kAddressRefused)
                           .arg(NetAddresEdit->rangeText());
        request.title = windowTitle();
        request.icon = DialogIcon::Warning;
        dialogs_.showMessage(request);
        NetAddresEdit->setFocus(Qt::OtherFocusReason);
        NetAddresEdit->selectAll();
        return;
    }
    QDialog::accept();
}

QString TSelectPortDlg::comPortText() const
{
    return ComPortBox->currentIndex() >= 0 ? ComPortBox->currentText() : QString();
}

QString TSelectPortDlg::baudRateText() const
{
    return BaudRateBox->currentIndex() >= 0 ? BaudRateBox->currentText() : QString();
}

int TSelectPortDlg::parityIndex() const
{
    return ParityBox->currentIndex();
}

QString TSelectPortDlg::stopBitText() const
{
    return StopBitBox->currentIndex() >= 0 ? StopBitBox->currentText() : QString();
}

int TSelectPortDlg::protocolIndex() const
{
    // Searches by the text shown, not currentIndex, because the user can type into this list.
    // "Modbus-RTU" gives 1, "Modbus" gives -1.
    return ProtokolBox->findText(ProtokolBox->currentText(), Qt::MatchExactly);
}

int TSelectPortDlg::netAddress() const
{
    return NetAddresEdit->value();
}

PortDialogValues TSelectPortDlg::values() const
{
    // The values are matched by position, so their order must follow the fields of
    // PortDialogValues.
    return PortDialogValues{comPortText(),   baudRateText(), parityIndex(),
                            stopBitText(),   protocolIndex(), netAddress(),
                            FastTransferBox->isChecked()};
}

} // namespace ztl
