#pragma once

#include "config/config_changes.h"
#include "config/config_control_values.h"
#include "config/config_file.h"
#include "device/device_config.h"

#include <QList>
#include <QObject>

#include <optional>

namespace ztl {

class Clock;
class UserDialogs;
struct DeviceRecords;

// The block the settings controls stand for, and keeping it in files.
//
// The controls show the module's block, or a block loaded from a file until the next read or
// write; that block is their base: a write or a save takes its bytes 24..127 and the values the
// controls hold for bytes 0..23. What the controls showed right after being filled is kept
// too, so that a confirmation can tell a value the controls changed on their own from one the
// user changed.
class ConfigFiles : public QObject {
    Q_OBJECT
public:
    ConfigFiles(UserDialogs &dialogs, const Clock &clock, const DeviceRecords &records,
                QObject *parent = nullptr);

    // A block read from the module is being shown: it becomes the base, read now.
    void blockRead();
    // What the controls show now that they have been filled (or, at start, as designed).
    void controlsShow(const ConfigControlValues &values);
    // The controls' block was written to the module (it is the module's block from now on).
    void written();

    const DeviceConfig &base() const;
    // The block the controls' values make on the base.
    DeviceConfig blockFrom(const ConfigControlValues &values) const;
    // What writing next would change in the module, as the confirmation lists it.
    QList<ConfigChange> changesFor(const DeviceConfig &next) const;
    // Where the base came from, as a saved file records it.
    ConfigOrigin origin() const;

    // Asks for a file and writes the controls' block into it; says why when it cannot.
    // Returns true when the file was written.
    bool save(const ConfigControlValues &values);
    // Asks for a file and, when it holds a configuration, makes it the base and emits loaded;
    // otherwise says why and changes nothing. Nothing is sent to the module.
    bool load();

signals:
    // A file's block is to be shown in the controls: it is base() now.
    void loaded();

private:
    enum class Source { None, Module, File };

    UserDialogs &dialogs_;
    const Clock &clock_;
    const DeviceRecords &records_;
    Source source_ = Source::None;
    std::optional<DeviceConfig> fileBlock_; // loaded and not yet written
    DeviceConfig given_;                    // what the controls were last filled with
    DeviceConfig shown_;                    // and what they showed of it
    ConfigOrigin readOrigin_;
    ConfigOrigin fileOrigin_;
};

// Bytes 0..23 of base replaced by the controls' values: each field takes the low bits of its
// value; a list with nothing selected leaves its field as base holds it.
DeviceConfig configFromControls(DeviceConfig base, const ConfigControlValues &values);

} // namespace ztl
