// The settings file "comport.ini" on any bytes: read as a document (an unchanged document
// gives back its bytes exactly; a document with a value set still reads back that value) and
// through the settings file as the program reads it at start-up (port settings, device table).
#include "link/ini_document.h"
#include "link/settings_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_comport_ini";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // The settings file is written whole (with fsync) on every input: in a folder in memory,
    // where there is one, that costs a tenth of what it does on a disk.
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/fuzz_comport_ini-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/fuzz_comport_ini-XXXXXX"));

    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    if (auto doc = ztl::IniDocument::fromBytes(bytes)) {
        if (doc->toBytes() != bytes)
            std::abort(); // what is not changed goes back byte for byte
        (void)doc->value(u"Порт", u"COM");
        (void)doc->entries(u"Устройства");
        // A value set is the value read back, when the changed text still reads as text in
        // the same way. (A document of mixed Windows-1251 and UTF-8, or of many control
        // characters, may not: findings/comport_ini-*. The settings file below refuses to
        // write such a change; the document itself is only checked where it reads back.)
        if (doc->setValue(u"Порт", u"Скорость", u"19200")) {
            auto again = ztl::IniDocument::fromBytes(doc->toBytes());
            if (again && again->format() == doc->format() &&
                again->value(u"Порт", u"Скорость") != QStringLiteral("19200"))
                std::abort();
        }
        doc->removeKey(u"Устройства", u"COM1");
    }

    const QString path = dir.filePath(QStringLiteral("comport.ini"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(bytes);
    }
    ztl::SettingsFile file(path);
    (void)file.unusableReason();
    (void)file.hasPortSection();
    (void)file.readPortSettings();
    (void)file.readDeviceTable();

    // A write either reads back as written or leaves the file byte for byte as it was.
    ztl::PortSettings wanted;
    wanted.ComNumber = 7;
    wanted.Baud = 2400;
    wanted.Parity = 2;
    wanted.StopBits = 2;
    wanted.Protocol = ztl::ProtocolKind::ModbusRtu;
    wanted.ModuleAddress = 9;
    if (file.writePortSettings(wanted)) {
        const auto read = file.readPortSettings();
        if (!read || !(*read == wanted))
            std::abort();
    } else {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || f.readAll() != bytes)
            std::abort();
    }
    return 0;
}
