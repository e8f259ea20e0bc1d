/*
 * Describes the named part of the configuration block as a table of offsets, sizes and allowed
 * values, so that one set of methods can read, write, check and show any field from its row.
 * value() and setValue() convert between the block's bytes and a number, accepts() judges the
 * number and the text methods word it. setValue() does not consult accepts(): a caller that needs
 * a valid block has to check it, for instance with firstRefusedField().
 */
#include "config/config_fields.h"
#include "texts/messages.h"

#include <QLocale>

namespace ztl {

namespace {

constexpr ConfigListItem kBaudItems[] = {{"2400", 2400},   {"4800", 4800},   {"9600", 9600},
                                         {"19200", 19200}, {"57600", 57600}, {"115200", 115200}};
constexpr ConfigListItem kParityItems[] = {{"Нет", 0}, {"Нечет", 1}, {"Чет", 2}};
constexpr ConfigListItem kStopBitItems[] = {{"1", 1}, {"2", 2}};
constexpr ConfigListItem kProtocolItems[] = {{"Modbus-RTU", 0}, {"МЭК-870-5-101", 1}};
// The list's order is not the codes' order: item 0 is code 1, item 1 code 2, item 2 code 0.
constexpr ConfigListItem kSchemeItems[] = {{"Двухрелейная", TwoRelayScheme},
                                           {"Двухрелейная (подтв.)", TwoRelayConfirmedScheme},
                                           {"Дискретный выход", DiscreteOutputScheme}};

// The items are held as a span, not copied, so the array passed in must outlive the field; the
// tables above are static.
ConfigField list(const char *name, std::size_t offset, std::size_t size,
                 std::span<const ConfigListItem> items)
{
    return ConfigField{name, offset, size, items};
}

ConfigField number(const char *name, std::size_t offset, std::size_t size, std::int64_t minimum,
                   std::int64_t maximum)
{
    return ConfigField{name, offset, size, {}, minimum, maximum};
}

// Numbers read as the numeric edits show them: Russian digit groups.
QString grouped(std::int64_t value)
{
    // The locale is fixed, so the grouping does not follow the PC's settings.
    return QLocale(QLocale::Russian, QLocale::Russia).toString(static_cast<qlonglong>(value));
}

} // namespace

// Rows stand in display order, not by offset: the group duration at 22 comes before the group
// delay at 16. Together they cover bytes 0 to 23 without gap or overlap, which a changed offset or
// size must preserve.
const std::array<ConfigField, 14> &configFields()
{
    // The start addresses are designed as 0 to 65280 without enforcement: their edits take any
    // value of the 16-bit field, and so does the file.
    static const std::array<ConfigField, 14> fields = {
        list("Скорость, бод", 0, 4, kBaudItems),
        list("Паритет", 4, 1, kParityItems),
        list("Стоп бит", 5, 1, kStopBitItems),
        number("Сетевой адрес", 6, 1, 0, 254),
        list("Протокол", 7, 1, kProtocolItems),
        number("Макс. длина посылки", 8, 1, 32, 255),
        number("Фильтрация ТС, мсек.", 9, 2, 10, 100),
        number("Длительность ТУ, мсек.", 11, 2, 1000, 60000),
        number("Задержка ТУ, мсек.", 14, 2, 0, 60000),
        number("Длительность группы ТУ, мсек.", 22, 2, 0, 60000),
        number("Задержка группы ТУ, мсек.", 16, 2, 0, 60000),
        list("Схема управления ТУ", 13, 1, kSchemeItems),
        number("Начальный адрес ТС", 18, 2, 0, 65535),
        number("Начальный адрес ТУ", 20, 2, 0, 65535),
    };
    return fields;
}

const ConfigField *findConfigField(const QString &name)
{
    // The pointer returned leads into the static table and stays valid; the name must match
    // exactly.
    for (const ConfigField &field : configFields())
        if (field.displayName() == name)
            return &field;
    return nullptr;
}

const ConfigField *firstRefusedField(const DeviceConfig &block)
{
    for (const ConfigField &field : configFields())
        if (!field.accepts(field.value(block)))
            return &field;
    return nullptr;
}

std::uint32_t ConfigField::value(const DeviceConfig &config) const
{
    // Low byte first: 115200 is stored as 00 C2 01 00.
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < size; ++i)
        v |= static_cast<std::uint32_t>(config.bytes[offset + i]) << (8 * i);
    return v;
}

void ConfigField::setValue(DeviceConfig &config, std::uint32_t v) const
{
    // Bits beyond the field's size are dropped: 300 written to a one-byte field becomes 44.
    for (std::size_t i = 0; i < size; ++i)
        config.bytes[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

int ConfigField::itemOf(std::uint32_t code) const
{
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].code == code)
            return static_cast<int>(i);
    return -1;
}

bool ConfigField::accepts(std::uint32_t v) const
{
    if (isList())
        return itemOf(v) >= 0;
    // Compared as 64-bit signed numbers, so a large unsigned value cannot turn negative and pass.
    // Both limits are allowed.
    return std::int64_t(v) >= minimum && std::int64_t(v) <= maximum;
}

QString ConfigField::displayText(std::uint32_t v) const
{
    if (!isList())
        return grouped(v);
    const int item = itemOf(v);
    if (item >= 0)
        return QString::fromUtf8(items[static_cast<std::size_t>(item)].text);
    // A code outside the list is still shown by its number, so parity 3 reads "3 (нет в списке)".
    return QStringLiteral("%1 (нет в списке)").arg(v);
}

QString ConfigField::allowedText() const
{
    if (isList())
        return QStringLiteral("Допустимые значения: %1")
            .arg(itemTexts().join(QStringLiteral(", ")));
    return msg::text(msg::kAllowedRange)
        .arg(grouped(minimum), grouped(maximum));
}

QStringList ConfigField::itemTexts() const
{
    QStringList texts;
    for (const ConfigListItem &item : items)
        texts << QString::fromUtf8(item.text);
    return texts;
}

} // namespace ztl
