// ztl-cli: the module's operations from the command line, for scripts and batch commissioning.
#include "seams/clock.h"
#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "link/settings_file.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

#include <cstring>
#include <memory>

int main(int argc, char *argv[])
{
    ztl::keepLocalTimeZone();
    // The report's PDF is laid out with Qt's fonts, which need a GUI application; it needs no
    // display.
    bool report = false;
    for (int i = 1; i < argc; ++i)
        report = report || std::strcmp(argv[i], "report") == 0;
    if (report && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app =
        report ? std::make_unique<QGuiApplication>(argc, argv)
               : std::make_unique<QCoreApplication>(argc, argv);
    // The configurator's name: both programs share one settings file.
    QCoreApplication::setApplicationName(QStringLiteral("ztl-configurator"));
    QCoreApplication::setOrganizationName(QStringLiteral("ztl"));

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const ztl::cli::ParsedOptions parsed = ztl::cli::parseOptions(arguments);
    if (parsed.options.help) {
        QTextStream(stdout) << ztl::cli::helpText() << Qt::flush;
        return ztl::cli::ExitDone;
    }
    if (!parsed.error.isEmpty())
        return ztl::cli::reportFailure(ztl::cli::ExitUsage, parsed.error, parsed.options.json);
    ztl::cli::CliRun::installInterruptHandlers();
    ztl::cli::CliRun run(parsed.options,
                         ztl::settingsPathFor(QCoreApplication::applicationDirPath(),
                                              QStringLiteral(ZTL_INSTALLED_BIN_DIR)));
    return run.run();
}
