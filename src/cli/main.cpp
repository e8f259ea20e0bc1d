// ztl-cli: the module's operations from the command line, for scripts and batch commissioning.
#include "seams/clock.h"
#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "link/settings_file.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    ztl::keepLocalTimeZone();
    QCoreApplication app(argc, argv);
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
