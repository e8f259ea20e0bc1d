/*
 * Compares two configuration blocks and words the differences for the user. Named fields are
 * compared by value through the field table, the remaining bytes one by one and gathered into a
 * single entry. The resulting list is then turned into text, with a remark on changes the controls
 * made themselves.
 */
#include "config/config_changes.h"

#include "config/config_fields.h"
#include "texts/messages.h"

#include <QStringList>

namespace ztl {

namespace {

// The unnamed bytes that differ, as "[30] 00, [31] 7F", the first few of them.
QString tailBytes(const DeviceConfig &block, const QList<std::size_t> &offsets)
{
    constexpr qsizetype kShown = 8;
    QStringList parts;
    for (qsizetype i = 0; i < offsets.size() && i < kShown; ++i)
        parts << QStringLiteral("[%1] %2")
                     .arg(offsets[i])
                     .arg(block.bytes[offsets[i]], 2, 16, QLatin1Char('0'))
                     .toUpper();
    QString text = parts.join(QStringLiteral(", "));
    // With ten differing bytes, eight are listed and the total of 10 follows.
    if (offsets.size() > kShown)
        text += QStringLiteral(" … (всего %1 байт)").arg(offsets.size());
    return text;
}

} // namespace

QList<ConfigChange> configChanges(const DeviceConfig &module, const DeviceConfig &next,
                                  const DeviceConfig &given, const DeviceConfig &shown)
{
    QList<ConfigChange> changes;
    for (const ConfigField &field : configFields()) {
        const std::uint32_t before = field.value(module);
        const std::uint32_t after = field.value(next);
        if (before == after)
            continue;
        // Example: a field given as 20 and shown as 32 is marked if next holds 32. If the user
        // then entered 64, after no longer equals the shown value and the change counts as the
        // user's.
        const bool byControls =
            field.value(given) != field.value(shown) && after == field.value(shown);
        changes.append(ConfigChange{field.displayName(), field.displayText(before),
                                    field.displayText(after), byControls});
    }
    QList<std::size_t> tail;
    // Starts where the named fields end, so no byte is reported twice. No control shows these
    // bytes, hence the false below.
    for (std::size_t i = DeviceConfig::kFieldsSize; i < DeviceConfig::kSize; ++i)
        if (module.bytes[i] != next.bytes[i])
            tail.append(i);
    if (!tail.isEmpty())
        changes.append(ConfigChange{QStringLiteral("Байты 24–127"), tailBytes(module, tail),
                                    tailBytes(next, tail), false});
    return changes;
}

QString configChangesText(const QList<ConfigChange> &changes)
{
    if (changes.isEmpty())
        return msg::text(msg::kNoChanges);
    QStringList lines;
    lines << msg::text(msg::kChangesHeader);
    for (const ConfigChange &c : changes) {
        QString line = QStringLiteral("%1: %2 → %3").arg(c.name, c.moduleValue, c.newValue);
        if (c.byControls)
            line += QStringLiteral("  ") + msg::text(msg::kChangedByProgram);
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace ztl
