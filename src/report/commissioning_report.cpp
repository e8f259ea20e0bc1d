/*
 * Gathers what the device data and the session log hold into one report of copied values, and
 * works out how far the module's clock is from the PC's. The log decides which device records
 * count as read; the others keep the report's defaults. The clock methods work later on the report
 * alone, from moduleClock and clockReadAt.
 */
#include "report/commissioning_report.h"

#include "device/device_data.h"

#include <algorithm>

namespace ztl {

QDateTime CommissioningReport::moduleClockTime() const
{
    if (!moduleClock)
        return {};
    return TsTable::stampToDateTime(*moduleClock);
}

std::optional<qint64> CommissioningReport::clockDifferenceMs() const
{
    const QDateTime module = moduleClockTime();
    if (!module.isValid() || !clockReadAt.isValid())
        return std::nullopt;
    // Both are read as wall-clock times: the module keeps no time zone.
    const QDateTime pc(clockReadAt.date(), clockReadAt.time(), Qt::UTC);
    // Giving both times the same zone keeps the PC's offset and daylight saving out of the result.
    // Module 12:00:05 against PC 12:00:00 gives +5000, so a positive value means the module is
    // ahead.
    const QDateTime moduleUtc(module.date(), module.time(), Qt::UTC);
    return pc.msecsTo(moduleUtc);
}

CommissioningReport commissioningReport(const DeviceData &device, const SessionLog &log,
                                        const ReportAuthor &author, const QDateTime &now,
                                        ProtocolKind protocol, std::uint8_t moduleAddress,
                                        const QString &programVersion)
{
    const DeviceRecords &records = device.records();
    CommissioningReport r;
    r.author = author;
    r.made = now;
    r.programVersion = programVersion;
    r.protocol = protocol;
    r.moduleAddress = moduleAddress;
    r.identified = log.identified();
    r.bootloader = log.bootloader();
    if (r.identified)
        r.identity = records.identity;
    // A bootloader gets no diagnostics, configuration or clock in the report, even if the log has
    // them marked as read.
    if (!r.bootloader && log.diagnosticsWereRead()) {
        r.diagnostics = records.diagnostics;
        r.tsCount = records.counts.tsCount;
        r.tuCount = records.counts.tuCount;
    }
    if (!r.bootloader && log.configurationWasRead())
        r.config = records.config;
    if (!r.bootloader && log.clockReadAt().isValid()) {
        r.moduleClock = DeviceTime::fromBytes(records.deviceClock.data());
        r.clockReadAt = log.clockReadAt();
    }
    const std::vector<TsChannel> &channels = device.tsTable().channels();
    // One stamped channel is enough to copy the whole list, unstamped channels included.
    if (std::any_of(channels.begin(), channels.end(),
                    [](const TsChannel &c) { return c.stamp.has_value(); }))
        r.ts = channels;
    r.tuSwitches = log.tuSwitches();
    r.archivePackets = log.archivePackets();
    r.failures = log.failures();
    return r;
}

} // namespace ztl
