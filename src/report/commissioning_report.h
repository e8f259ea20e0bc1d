#pragma once

#include "device/device_config.h"
#include "device/device_diagnostics.h"
#include "device/device_identity.h"
#include "device/ts_table.h"
#include "link/settings_file.h"
#include "protocol/device_request.h"
#include "protocol/device_time.h"
#include "report/session_log.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace ztl {

class DeviceData;

// The record of a module as read in one session, for the customer: values only, the texts are
// made by whoever shows it (the report's HTML and PDF, ztl-cli's JSON). A part the session
// never read is nullopt (or empty), not zeros.
struct CommissioningReport {
    ReportAuthor author;
    QDateTime made; // the PC's time
    QString programVersion;
    ProtocolKind protocol = ProtocolKind::ZtlUsb;
    std::uint8_t moduleAddress = 1;

    bool identified = false;
    bool bootloader = false;
    DeviceIdentity identity;
    std::optional<DeviceDiagnostics> diagnostics; // identity of a module that is no bootloader
    std::uint32_t tsCount = 0;
    std::uint32_t tuCount = 0;
    std::optional<DeviceConfig> config;
    std::optional<DeviceTime> moduleClock;
    QDateTime clockReadAt;     // the PC's time when the module's clock came
    std::vector<TsChannel> ts; // empty while the TS were never read
    std::vector<TuSwitchEntry> tuSwitches;
    std::optional<int> archivePackets;
    std::vector<OutcomeCount> failures;

    // The module's clock minus the PC's at the moment it was read, in milliseconds; nullopt
    // without a clock reading or when the module's clock holds no valid time.
    std::optional<qint64> clockDifferenceMs() const;
    // The module's clock as a date and time (its own, no time zone); invalid when it holds none.
    QDateTime moduleClockTime() const;
};

// The report of what device and log hold, made at now by author with the program version.
CommissioningReport commissioningReport(const DeviceData &device, const SessionLog &log,
                                        const ReportAuthor &author, const QDateTime &now,
                                        ProtocolKind protocol, std::uint8_t moduleAddress,
                                        const QString &programVersion);

} // namespace ztl
