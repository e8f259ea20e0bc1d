#pragma once

#include "device/device_config.h"
#include "device/device_diagnostics.h"
#include "device/response_dispatch.h"
#include "device/ts_table.h"

#include <QObject>
#include <QString>

#include <cstdint>

namespace ztl {

class Clock;

// What is known of a module once its first diagnostics have come: what it is and what it has.
struct ModuleDescription {
    QString identityText;
    QString modelName;
    QString board1Caption; // "Плата №1 - ТС-18"
    QString board2Caption;
    std::uint32_t tsCount = 0;
    std::uint32_t tuCount = 0;
};

// What the module has told us: the records its replies fill (kept exactly as it sent them)
// and the TS table made from them. The dispatch stores each reply and tells this part; it
// works out what the reply means and says so through its signals, in the module's terms.
// Signals are emitted synchronously, in the order the replies come.
class DeviceData : public QObject, public DispatchListener {
    Q_OBJECT
public:
    explicit DeviceData(const Clock &clock, QObject *parent = nullptr);

    DeviceRecords &records() { return records_; }
    const DeviceRecords &records() const { return records_; }
    const TsTable &tsTable() const { return tsTable_; }

    // A module is known from its first diagnostics of a connection until it is forgotten.
    bool moduleKnown() const { return records_.viewsBuilt != 0; }
    // A new connection: the next diagnostics describe the module afresh.
    void awaitModule() { records_.viewsBuilt = 0; }
    // The connection is over: the TS buffers and the TS table go, moduleForgotten is emitted.
    // Returns false, and does nothing, when no module was known.
    bool forgetModule();

signals:
    // The module runs its bootloader (it has no configuration, TS or TU).
    void bootloaderIdentified(const QString &identityText);
    // The first diagnostics of a connection: the module's make-up and channel counts are
    // known and the TS table exists. Comes before that reply's diagnosticsRead.
    void moduleIdentified(const ztl::ModuleDescription &module);
    void diagnosticsRead(const ztl::DiagnosticsTexts &texts);
    // The whole 128-byte configuration block has been read.
    void configurationArrived(const ztl::DeviceConfig &config);
    void clockRead(const QString &paneText, const QString &gridText);
    // At least one TS channel changed; the TS table holds the new states.
    void tsStatesChanged();
    // The module answered the switching of TU output index (on or off), at the PC's time
    // timeText.
    void tuSwitchConfirmed(int index, const QString &timeText, bool on);
    void moduleForgotten();

private:
    // DispatchListener
    void bootloaderAnswered() override;
    void diagnosticsStored() override;
    void configurationStored() override;
    void clockStored() override;
    void tsStatesStored() override;
    void tuSwitchAnswered(std::uint16_t selectedTu, std::uint16_t tuCommand) override;

    const Clock &clock_;
    DeviceRecords records_;
    TsTable tsTable_;
};

} // namespace ztl

Q_DECLARE_METATYPE(ztl::ModuleDescription)
Q_DECLARE_METATYPE(ztl::DiagnosticsTexts)
Q_DECLARE_METATYPE(ztl::DeviceConfig)
