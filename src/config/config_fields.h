#pragma once

#include "device/device_config.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ztl {

// One item of a settings list: the text the list shows and the code the block holds for it.
struct ConfigListItem {
    const char *text;
    std::uint32_t code;
};

// One of the fourteen named fields of the configuration block, as the settings tabs show it:
// a list (the block's code shown as an item) or a number inside the range its edit accepts.
struct ConfigField {
    const char *name; // the label beside its control, "Сетевой адрес"
    std::size_t offset;
    std::size_t size;                      // 1, 2 or 4 bytes, low byte first
    std::span<const ConfigListItem> items; // empty for a number
    std::int64_t minimum = 0;              // numbers only
    std::int64_t maximum = 0;

    bool isList() const { return !items.empty(); }
    QString displayName() const { return QString::fromUtf8(name); }

    std::uint32_t value(const DeviceConfig &config) const;
    void setValue(DeviceConfig &config, std::uint32_t value) const;
    // The list position of the block's code, -1 when the list has no item for it.
    int itemOf(std::uint32_t code) const;
    // Whether the settings tabs take value: a number inside the range, a code with an item.
    bool accepts(std::uint32_t value) const;
    // What the user sees for value: the item's text, or the number as the edits group it
    // ("60 000"). A code without an item shows as its number and "(нет в списке)".
    QString displayText(std::uint32_t value) const;
    // "Допустимые значения: от 1 000 до 60 000" or "Допустимые значения: Нет, Нечет, Чет".
    QString allowedText() const;
    QStringList itemTexts() const;
};

// The fields in the order of the settings tabs: "RS-485", then "TC, ТУ".
const std::array<ConfigField, 14> &configFields();

// The field of that name, nullptr for none.
const ConfigField *findConfigField(const QString &name);

// The first field, in the tabs' order, whose value in block the settings tabs do not take;
// nullptr when every one is taken.
const ConfigField *firstRefusedField(const DeviceConfig &block);

} // namespace ztl
