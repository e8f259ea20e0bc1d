// The settings file "comport.ini" on any bytes: read as a document (an unchanged document
// gives back its bytes exactly; a document with a value set still reads back that value) and
// through the settings file as the program reads it at start-up (port settings, device table).
#include "link/ini_document.h"
#include "link/settings_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_comport_ini";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;

    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    if (auto doc = ztl::IniDocument::fromBytes(bytes)) {
        if (doc->toBytes() != bytes)
            std::abort(); // what is not changed goes back byte for byte
        (void)doc->value(u"Порт", u"COM");
        (void)doc->entries(u"Устройства");
        // A value set is the value read back. (A text whose share of control characters
        // grows past the reader's limit when a value gets shorter no longer reads as text at
        // all: findings/comport_ini-written-file-reads-as-unusable. That is the settings
        // file's to refuse, so it is not checked here. Not mended yet either: a text of
        // Windows-1251 and UTF-8 mixed that reads as UTF-8 once a value is set,
        // findings/comport_ini-set-value-changes-encoding; the fixed seed of the short run
        // does not reach it, a long run does.)
        if (doc->setValue(u"Порт", u"Скорость", u"19200")) {
            auto again = ztl::IniDocument::fromBytes(doc->toBytes());
            if (again && again->value(u"Порт", u"Скорость") != QStringLiteral("19200"))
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
    return 0;
}
