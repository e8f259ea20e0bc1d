#pragma once

#include "link/port_directory.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace ztl {

// A port directory whose ports the test describes. Records every availability check with the
// mode it ran in, and lets a test change the ports between checks (beforeCheck).
class FakePortDirectory : public PortDirectory {
public:
    struct Port {
        QString path;
        QString description;
        bool exists = true;
        bool openable = true; // false: held by someone or refused by the system
        QString failureReason;
    };

    struct Check {
        std::uint16_t comNumber = 0;
        bool acceptPortsInUse = true;
        bool result = false;
    };

    // Adds or replaces port n: existing and openable, path "/dev/fake<n>".
    Port &addPort(std::uint16_t comNumber);
    void setPort(std::uint16_t comNumber, Port port) { ports[comNumber] = std::move(port); }
    void removePort(std::uint16_t comNumber) { ports.erase(comNumber); }

    QString devicePath(std::uint16_t comNumber) const override;
    QString description(std::uint16_t comNumber) const override;
    bool portAvailable(std::uint16_t comNumber) const override;
    void refresh() override { ++refreshCount; }
    QString openFailureReason(std::uint16_t comNumber) const override;

    std::map<std::uint16_t, Port> ports;
    // Called with the port number before each availability check is answered.
    std::function<void(std::uint16_t comNumber)> beforeCheck;
    mutable std::vector<Check> checks;
    int refreshCount = 0;
};

} // namespace ztl
