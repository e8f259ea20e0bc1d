#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace ztl::cli {

// What the command line asks for. Link options left out come from the settings file.
struct CliOptions {
    QStringList command; // "identify", "config read", "tu 3 on", ... as words
    QString port;        // "COM3" or a device path; empty: the settings file's
    std::optional<std::int32_t> baud;
    std::optional<std::uint8_t> parity;
    std::optional<std::uint16_t> stopBits;
    std::optional<int> protocol; // 0 ZTL-USB, 1 Modbus-RTU
    std::optional<std::uint8_t> address;
    QString settingsPath; // empty: the program's comport.ini
    QString out;
    // report: who makes it and where; empty: as kept in the settings file.
    QString engineer;
    QString site;
    // scan: the station addresses and the speeds to try.
    int scanFrom = 1;
    int scanTo = 247;
    QList<std::int32_t> scanBauds;
    bool json = false;
    bool yes = false;
    bool sync = false;
    bool fast = false; // fast transfer on, whatever the settings file says
    bool help = false;
    int timeoutMs = 5000;
};

// Either the options or why the command line is wrong (one line, in Russian).
struct ParsedOptions {
    CliOptions options;
    QString error;
};
ParsedOptions parseOptions(const QStringList &arguments);

// The text of --help.
QString helpText();

} // namespace ztl::cli
