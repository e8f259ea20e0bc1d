/*
 * Turns a commissioning report, or a configuration block alone, into JSON that puts raw values
 * beside the Russian texts shown to people. reportJson builds the whole object and hands the
 * diagnostics, the configuration and the times to the smaller functions; the texts come from the
 * same helpers as those of the HTML page. Single values that the report lacks become null, except
 * the model and the channel counts, whose keys are then absent. The channel, switching and message
 * lists are arrays even when they are empty.
 */
#include "report_render/report_json.h"

#include "config/config_fields.h"
#include "device/channel_counts.h"
#include "device/device_clock.h"
#include "exchange/reply_text.h"
#include "link/port_settings.h"
#include "protocol/crc32.h"
#include "protocol/reply_outcome.h"
#include "protocol/request_kinds.h"

#include <QJsonArray>

namespace ztl {

namespace {

// An empty name from replyStatusName becomes "Unknown", so a script finds a word here for such a
// status too.
QString statusName(ReplyStatus status)
{
    const char *name = replyStatusName(status);
    return *name ? QString::fromLatin1(name) : QStringLiteral("Unknown");
}

// A default QJsonValue is JSON null, which keeps a missing text apart from an empty one.
QJsonValue orNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue();
}

// The number and the code must belong to the same board: the code gives the name and caption,
// while the state is looked up in the diagnostics by number.
QJsonObject boardJson(int number, std::uint8_t code, const DeviceDiagnostics &d)
{
    return {{"code", int(code)},
            {"name", orNull(boardName(code))},
            {"caption", boardRowCaption(number, code)},
            {"state", boardStateText(d, number)}};
}

QJsonObject diagnosticsJson(const DeviceDiagnostics &d)
{
    const DiagnosticsTexts t = diagnosticsTexts(d);
    // The flags and reset causes go in as integers beside their texts, so a script can test bits
    // without parsing Russian wording.
    return {{"statusFlags", int(d.statusFlags())},
            {"resetCauseBits", int(d.resetCauses())},
            {"resetCauses", orNull(t.resetCauses)},
            {"configuration", t.configuration},
            {"clockSync", t.clockSync},
            {"battery", t.battery},
            {"batteryCode", int(d.batteryCode())},
            {"batteryVolts", batteryVoltage(d.batteryCode())},
            {"board1", boardJson(1, d.board1Code(), d)},
            {"board2", boardJson(2, d.board2Code(), d)}};
}

} // namespace

QJsonObject configJson(const DeviceConfig &config)
{
    QJsonArray fields;
    for (const ConfigField &field : configFields()) {
        // A value that the field does not accept is still written as it stands in the block, with
        // "allowed" false beside it.
        const std::uint32_t value = field.value(config);
        fields.append(QJsonObject{{"field", field.displayName()},
                                  {"value", qint64(value)},
                                  {"text", field.displayText(value)},
                                  {"allowed", field.accepts(value)}});
    }
    const std::uint32_t crc = crc32Ieee(config.bytes);
    // The two hex texts differ in style: the block is lower-case without separators, two digits a
    // byte, and the CRC is upper-case, padded to eight digits.
    return {
        {"fields", fields},
        {"hex", QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(config.bytes.data()),
                                               qsizetype(config.bytes.size()))
                                        .toHex())},
        {"crc32", qint64(crc)},
        {"crc32Hex", QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0')).toUpper()}};
}

QJsonValue pcTimeJson(const QDateTime &time)
{
    if (!time.isValid())
        return QJsonValue();
    // Qt writes a local time in ISO form without an offset. Converting it to a fixed offset first,
    // the one valid at that moment, keeps the instant and makes toString add the offset.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QJsonValue moduleTimeJson(const QDateTime &time)
{
    if (!time.isValid())
        return QJsonValue();
    // The pattern has no zone part, so no offset is written whatever time specification the value
    // carries.
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QJsonObject reportJson(const CommissioningReport &r)
{
    QJsonObject json{
        {"engineer", r.author.engineer},
        {"site", r.author.site},
        {"made", pcTimeJson(r.made)},
        {"programVersion", r.programVersion},
        {"protocol",
         QString::fromUtf8(protocolNames[std::min<std::size_t>(std::size_t(r.protocol), 1)])},
        {"moduleAddress", int(r.moduleAddress)},
        {"identified", r.identified},
        {"bootloader", r.bootloader},
        {"identity", r.identified ? QJsonValue(identityText(r.identity)) : QJsonValue()},
        {"versionMajor", r.identified ? QJsonValue(r.identity.versionMajor()) : QJsonValue()},
        {"versionMinor", r.identified ? QJsonValue(r.identity.versionMinor()) : QJsonValue()},
    };
    // These three keys exist only when the diagnostics were read, so a reader must test for their
    // presence; "diagnostics" and "config" are there in either case and may be null.
    if (r.diagnostics) {
        json["model"] = modelName(r.diagnostics->board1Code(), r.diagnostics->board2Code());
        json["tsCount"] = qint64(r.tsCount);
        json["tuCount"] = qint64(r.tuCount);
    }
    json["diagnostics"] =
        r.diagnostics ? QJsonValue(diagnosticsJson(*r.diagnostics)) : QJsonValue();
    json["config"] = r.config ? QJsonValue(configJson(*r.config)) : QJsonValue();
    if (r.moduleClock) {
        // The module's clock may have been read without a difference being available; then only
        // "differenceMs" is null and the other values stay.
        const std::optional<qint64> difference = r.clockDifferenceMs();
        json["clock"] = QJsonObject{
            {"module", moduleTimeJson(r.moduleClockTime())},
            {"moduleText", clockGridText(*r.moduleClock)},
            {"pcAtRead", pcTimeJson(r.clockReadAt)},
            {"differenceMs", difference ? QJsonValue(qint64(*difference)) : QJsonValue()}};
    } else {
        json["clock"] = QJsonValue();
    }
    QJsonArray ts;
    for (std::size_t i = 0; i < r.ts.size(); ++i) {
        const TsChannel &c = r.ts[i];
        // An unknown state gives null for "on", distinct from false, and a negative buffer number
        // gives null as well. Channels are numbered from 1, as in the HTML table.
        ts.append(QJsonObject{{"channel", qint64(i + 1)},
                              {"on", c.on ? QJsonValue(*c.on) : QJsonValue()},
                              {"state", c.stateText},
                              {"buffer", c.buffer >= 0 ? QJsonValue(c.buffer) : QJsonValue()},
                              {"changed", moduleTimeJson(c.changeTime)},
                              {"changedText", TsTable::changeTimeText(c.changeTime).trimmed()}});
    }
    json["ts"] = ts;
    QJsonArray tu;
    // Without an outcome "answered" and "accepted" are both false and "result" is null. A reply
    // that was not accepted gives true, false and its text.
    for (const TuSwitchEntry &e : r.tuSwitches)
        tu.append(
            QJsonObject{{"tu", e.index + 1},
                        {"on", e.on},
                        {"queued", pcTimeJson(e.queued)},
                        {"answered", e.outcome.has_value() && e.outcome->replied()},
                        {"accepted", e.outcome.has_value() && e.outcome->accepted()},
                        {"result", e.outcome ? QJsonValue(resultText(*e.outcome)) : QJsonValue()},
                        {"completed", pcTimeJson(e.completed)}});
    json["tu"] = tu;
    json["archivePackets"] = r.archivePackets ? QJsonValue(*r.archivePackets) : QJsonValue();
    QJsonArray messages;
    // "request" holds the kind's name, for scripts to match on, and "requestText" the description
    // that the HTML table shows.
    for (const OutcomeCount &f : r.failures)
        messages.append(
            QJsonObject{{"request", QString::fromUtf8(requestKind(f.kind).name)},
                        {"requestText", QString::fromUtf8(requestKind(f.kind).description)},
                        {"status", statusName(f.outcome.status)},
                        {"message", resultText(f.outcome)},
                        {"count", f.count}});
    json["messages"] = messages;
    return json;
}

} // namespace ztl
