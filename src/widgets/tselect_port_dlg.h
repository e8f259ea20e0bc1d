#pragma once

#include "link/port_settings.h"

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QFrame;
class QKeyEvent;
class QPushButton;
class QShowEvent;

namespace ztl {

class NumericEdit;
class PortDirectory;
class UserDialogs;

// "Параметры COM порта": the modal dialog that chooses the serial port, its line settings, the
// link protocol, the module address and fast transfer. Create one for every use. Its port list is filled
// when it is shown (FormShow): "COM1" to "COM9", those the port directory reports available;
// each item carries the device path behind it (ItemDataRole DevicePathRole) and a tool tip with
// the path and the device's description.
class TSelectPortDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int DevicePathRole = Qt::UserRole + 1;
    static constexpr int DescriptionRole = Qt::UserRole + 2;

    TSelectPortDlg(PortDirectory &ports, UserDialogs &dialogs, QWidget *parent = nullptr);

    QComboBox *ComPortBox = nullptr;
    QComboBox *BaudRateBox = nullptr;
    QComboBox *ParityBox = nullptr;
    QComboBox *StopBitBox = nullptr;
    QComboBox *ProtokolBox = nullptr; // editable
    NumericEdit *NetAddresEdit = nullptr;
    QCheckBox *FastTransferBox = nullptr; // under the fields, unchecked unless preset
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;

    // Presets the controls: the baud rate and stop bits select the item with that text (none
    // when no item has it), parity and protocol their positions, the address its value, the
    // check box fast transfer. The
    // current port is the one FormShow selects when it is available.
    void preset(const PortSettings &values);
    std::uint16_t currentComNumber() const { return currentComNumber_; }

    // Fills the port list (after asking the directory to look for new devices); runs each
    // time the dialog is shown.
    void FormShow();

    // Read-back, as the settings flow reads the controls.
    QString comPortText() const;
    QString baudRateText() const;
    int parityIndex() const;
    QString stopBitText() const;
    // The item whose text the protocol list shows, -1 for a typed text matching no item.
    int protocolIndex() const;
    int netAddress() const;
    // The controls' texts and positions as read above, for portSettingsFrom.
    PortDialogValues values() const;

public slots:
    // OK: a refused address (outside 1 to 255) keeps the dialog open, says why and puts the
    // focus on the address.
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;
    // Enter in a list (the protocol list included, which also takes typing) moves on to the
    // next control; elsewhere, on OK above all, it confirms the dialog.
    void keyPressEvent(QKeyEvent *event) override;

private:
    PortDirectory &ports_;
    UserDialogs &dialogs_;
    std::uint16_t currentComNumber_ = 0;
};

} // namespace ztl
