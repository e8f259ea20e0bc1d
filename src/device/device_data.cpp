/*
 * Turns records already stored from replies into display texts and Qt signals. Each listener call
 * reads what the dispatch has just put into records_, and the first diagnostics after awaitModule
 * or forgetModule also derive the channel counts and build the TS table. The viewsBuilt flag
 * separates that first pass from later ones, which only refresh the diagnostics texts.
 */
#include "device/device_data.h"

#include "device/channel_counts.h"
#include "device/device_clock.h"
#include "device/device_identity.h"
#include "seams/clock.h"
#include "protocol/device_time.h"

namespace ztl {

DeviceData::DeviceData(const Clock &clock, QObject *parent) : QObject(parent), clock_(clock)
{
    // Queued connections copy signal arguments through the meta-type system, so these types are
    // registered before this object can emit them.
    qRegisterMetaType<ztl::ModuleDescription>();
    qRegisterMetaType<ztl::DiagnosticsTexts>();
    qRegisterMetaType<ztl::DeviceConfig>();
}

bool DeviceData::forgetModule()
{
    if (records_.viewsBuilt == 0)
        return false;
    records_.viewsBuilt = 0;
    if (records_.counts.tsCount != 0) {
        records_.counts.releaseTsRecords();
        tsTable_.releaseTsTable();
    }
    emit moduleForgotten();
    return true;
}

void DeviceData::bootloaderAnswered()
{
    emit bootloaderIdentified(identityText(records_.identity));
}

void DeviceData::diagnosticsStored()
{
    if (records_.viewsBuilt == 0) {
        const DeviceDiagnostics &d = records_.diagnostics;
        // The counts use the configuration as it stands in records_ now; configurationStored does
        // not recompute them. They must be ready before tsCount sizes the table below.
        computeChannelCounts(records_.counts, d.board1Code(), d.board2Code(), records_.config);
        ModuleDescription module;
        module.identityText = identityText(records_.identity);
        module.modelName = modelName(d.board1Code(), d.board2Code());
        module.board1Caption = boardRowCaption(1, d.board1Code());
        module.board2Caption = boardRowCaption(2, d.board2Code());
        module.tsCount = records_.counts.tsCount;
        module.tuCount = records_.counts.tuCount;
        if (module.tsCount != 0)
            tsTable_.buildTsTable(module.tsCount, clock_.now());
        emit moduleIdentified(module);
        // Set after the emit, so moduleKnown() is still false inside a directly connected
        // moduleIdentified slot.
        records_.viewsBuilt = 255;
    }
    emit diagnosticsRead(diagnosticsTexts(records_.diagnostics));
}

void DeviceData::configurationStored()
{
    emit configurationArrived(records_.config);
}

void DeviceData::clockStored()
{
    const DeviceTime t = DeviceTime::fromBytes(records_.deviceClock.data());
    emit clockRead(clockText(t), clockGridText(t));
}

void DeviceData::tsStatesStored()
{
    // Only a channel that changed is worth a repaint.
    if (tsTable_.applyTsStates(records_.counts.tsRecords, records_.counts.tsHeard))
        emit tsStatesChanged();
}

void DeviceData::tuSwitchAnswered(std::uint16_t selectedTu, std::uint16_t command)
{
    emit tuSwitchConfirmed(selectedTu, tuTimeText(clock_.now()), command != 0);
}

} // namespace ztl
