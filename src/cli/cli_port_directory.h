#pragma once

#include "link/system_port_directory.h"

#include <QString>
#include <cstdint>

namespace ztl::cli {

// The system's port numbers, with one device named on the command line by its path standing
// in as port `number`.
class CliPortDirectory final : public PortDirectory {
public:
    CliPortDirectory(SystemPortDirectory &system, std::uint16_t number, QString path)
        : system_(system), number_(number), path_(std::move(path))
    {
    }

    QString devicePath(std::uint16_t comNumber) const override;
    QString description(std::uint16_t comNumber) const override;
    bool portAvailable(std::uint16_t comNumber) const override;
    void refresh() override { system_.refresh(); }
    QString openFailureReason(std::uint16_t comNumber) const override;

private:
    bool named(std::uint16_t comNumber) const { return !path_.isEmpty() && comNumber == number_; }

    SystemPortDirectory &system_;
    std::uint16_t number_;
    QString path_;
};

} // namespace ztl::cli
