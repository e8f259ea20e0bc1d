/*
 * Keeps track of which configuration block the controls stand for and where it came from.
 * blockRead() starts from the module's records and load() from a file; while a file block is held,
 * base() returns it instead of the records' block. Control values are always laid over base(), so
 * settings without a control survive. given_ is the block handed to the controls and shown_ the
 * block they give back; changesFor() passes both on with the records' block and the next one.
 */
#include "session/config_files.h"

#include "device/channel_counts.h"
#include "device/device_identity.h"
#include "device/response_dispatch.h"
#include "seams/clock.h"
#include "config/config_control_values.h"
#include "seams/user_dialogs.h"
#include "texts/messages.h"

#include <QFileInfo>

namespace ztl {

// Works on its own copy of the block, so the caller's block stays as it is.
DeviceConfig configFromControls(DeviceConfig c, const ConfigControlValues &v)
{
    // A list with nothing selected (a code the module holds that the list does not offer)
    // keeps the block's value instead of writing garbage.
    bool ok = false;
    const uint baud = v.baudText.toUInt(&ok);
    if (ok)
        c.setBaudRate(baud);
    // No selection is index -1, which the cast would turn into 255.
    if (v.parityIndex >= 0)
        c.setParity(static_cast<std::uint8_t>(v.parityIndex));
    const uint stopBits = v.stopBitsText.toUInt(&ok);
    if (ok)
        c.setStopBits(static_cast<std::uint8_t>(stopBits));
    // The casts keep only the low 8 or 16 bits (300 would become 44 here), so the values must
    // already be in range.
    c.setNetAddress(static_cast<std::uint8_t>(v.netAddress));
    if (v.protocolIndex >= 0)
        c.setLineProtocol(static_cast<std::uint8_t>(v.protocolIndex));
    c.setMaxMessageLength(static_cast<std::uint8_t>(v.maxMessageLength));
    c.setTsFilterTime(static_cast<std::uint16_t>(v.tsFilterTime));
    c.setTuDuration(static_cast<std::uint16_t>(v.tuDuration));
    c.setTuGroupDuration(static_cast<std::uint16_t>(v.tuGroupDuration));
    c.setTuDelay(static_cast<std::uint16_t>(v.tuDelay));
    c.setTuGroupDelay(static_cast<std::uint16_t>(v.tuGroupDelay));
    if (const auto scheme = itemToScheme(v.schemeItem))
        c.setTuScheme(*scheme);
    c.setTsStartAddress(static_cast<std::uint16_t>(v.tsStartAddress));
    c.setTuStartAddress(static_cast<std::uint16_t>(v.tuStartAddress));
    return c;
}

ConfigFiles::ConfigFiles(UserDialogs &dialogs, const Clock &clock, const DeviceRecords &records,
                         QObject *parent)
    : QObject(parent), dialogs_(dialogs), clock_(clock), records_(records)
{
}

void ConfigFiles::blockRead()
{
    source_ = Source::Module;
    fileBlock_.reset();
    // given_ and shown_ start out equal; controlsShow() replaces shown_ and therefore has to come
    // after this, as it does after load() and written().
    given_ = records_.config;
    shown_ = given_;
    const DeviceIdentity &id = records_.identity;
    readOrigin_ = ConfigOrigin{};
    readOrigin_.identity = identityText(id);
    // The first text lies behind the second in the identity: bytes 22..31, then bytes 10..21.
    readOrigin_.texts = {moduleText(id.bytes.data() + 22, 10),
                         moduleText(id.bytes.data() + 10, 12)};
    readOrigin_.readAt = clock_.now();
}

void ConfigFiles::controlsShow(const ConfigControlValues &values)
{
    shown_ = blockFrom(values);
}

// Drops the file block and takes records_.config as the new starting point, so the records must be
// up to date before the call. source_ stays, so after a load origin() still names the file.
void ConfigFiles::written()
{
    fileBlock_.reset();
    given_ = records_.config;
    shown_ = given_;
}

const DeviceConfig &ConfigFiles::base() const
{
    return fileBlock_ ? *fileBlock_ : records_.config;
}

DeviceConfig ConfigFiles::blockFrom(const ConfigControlValues &values) const
{
    return configFromControls(base(), values);
}

QList<ConfigChange> ConfigFiles::changesFor(const DeviceConfig &next) const
{
    return configChanges(records_.config, next, given_, shown_);
}

ConfigOrigin ConfigFiles::origin() const
{
    switch (source_) {
    case Source::None:
        return {};
    case Source::File:
        return fileOrigin_;
    case Source::Module:
        break;
    }
    // The board codes go into a copy at the moment of asking, so codes that arrive after
    // blockRead() are still included.
    ConfigOrigin o = readOrigin_;
    // The board codes come with the diagnostics, which follow the configuration read of a
    // connection; they are known once the views have been built for the module.
    if (records_.viewsBuilt != 0) {
        const std::uint8_t b1 = records_.diagnostics.board1Code();
        const std::uint8_t b2 = records_.diagnostics.board2Code();
        o.board1Code = b1;
        o.board2Code = b2;
        o.model = modelName(b1, b2);
    }
    return o;
}

bool ConfigFiles::save(const ConfigControlValues &values)
{
    // "plant" becomes "plant.json", but stays "plant" if "plant.json" exists, because the user was
    // asked about the typed name only and another file must not be overwritten unasked.
    QString path = dialogs_.chooseFileToSave(ConfigFile::dialogFilter());
    if (path.isEmpty())
        return false;
    // A name typed without an extension gets the one the open dialog looks for.
    if (QFileInfo(path).suffix().isEmpty() && !QFileInfo::exists(path + QStringLiteral(".json")))
        path += QStringLiteral(".json");
    // An empty text means success. The caller gets false both for a cancelled dialog and for a
    // failed write; only the failure shows a message.
    const QString error = writeConfigFile(path, ConfigFile{blockFrom(values), origin()});
    if (error.isEmpty())
        return true;
    MessageBoxRequest box;
    box.text = msg::text(msg::kConfigNotSaved)
                   .arg(QFileInfo(path).fileName(), error);
    box.title = QStringLiteral("Сохранение конфигурации");
    box.icon = DialogIcon::Warning;
    dialogs_.showMessage(box);
    return false;
}

bool ConfigFiles::load()
{
    const QString path = dialogs_.chooseFileToOpen(ConfigFile::dialogFilter());
    if (path.isEmpty())
        return false;
    // Nothing is changed until the file has been read successfully, so a cancelled or failed load
    // leaves the current block and origin in place.
    const ConfigFileLoad result = readConfigFile(path);
    if (!result.file) {
        MessageBoxRequest box;
        box.text = msg::text(msg::kConfigNotLoaded)
                       .arg(QFileInfo(path).fileName(), result.error);
        box.title = QStringLiteral("Загрузка конфигурации");
        box.icon = DialogIcon::Warning;
        dialogs_.showMessage(box);
        return false;
    }
    // All fields are set before loaded() is emitted, so a directly connected slot already finds
    // the file's block in base() and its origin in origin().
    source_ = Source::File;
    fileBlock_ = result.file->block;
    given_ = *fileBlock_;
    shown_ = given_;
    fileOrigin_ = result.file->origin;
    emit loaded();
    return true;
}

} // namespace ztl
