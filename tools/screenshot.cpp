// Renders the main window, connected to a module on the given port, into a PNG file.
// Used by scripts/screenshot.sh with the simulator; runs on the offscreen platform.

#include "link/settings_file.h"
#include "widgets/configurator_window.h"
#include "widgets/design_fonts.h"
#include "widgets/page_control.h"
#include "widgets/qt_user_dialogs.h"
#include "widgets/tform1.h"

#include <QToolButton>

#include <QApplication>
#include <QCommandLineParser>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Renders the connected main window into a PNG file.");
    parser.addHelpOption();
    parser.addOption({"link", "Serial device or pty link of the module.", "path"});
    parser.addOption({"protocol", "0 for ZTL-USB, 1 for Modbus-RTU.", "code", "0"});
    parser.addOption({"out", "PNG file to write.", "file"});
    parser.addOption({"wait-ms", "How long to poll before the picture is taken.", "ms", "4000"});
    parser.addOption({"tab", "State tab to show: 0 diagnostics, 1 TS, 2 TU.", "index", "0"});
    parser.process(app);
    if (!parser.isSet("link") || !parser.isSet("out")) {
        std::fprintf(stderr, "ztl-screenshot: --link and --out are required\n");
        return 2;
    }
    ztl::installQtTranslations(app);
    ztl::installDesignFonts();

    QTemporaryDir dir;
    const QString settingsPath = dir.filePath("comport.ini");
    ztl::SettingsFile file(settingsPath);
    ztl::PortSettings settings;
    settings.Protocol = static_cast<ztl::ProtocolKind>(parser.value("protocol").toInt());
    file.writePortSettings(settings);
    file.writeDeviceTable({{1, parser.value("link")}});

    ztl::ConfiguratorWindow window(settingsPath);
    ztl::TForm1 &form = window.form();
    window.start();
    form.ConnectBtn->click();

    int code = 0;
    QTimer::singleShot(parser.value("wait-ms").toInt(), &app, [&] {
        const int tab = parser.value("tab").toInt();
        QWidget *pages[] = {form.TabStateModul, form.TabDIModul, form.TabDOModul};
        if (tab >= 0 && tab < 3)
            form.PageStateDataZTL->setCurrentWidget(pages[tab]);
        QCoreApplication::processEvents();
        if (!form.grab().save(parser.value("out"))) {
            std::fprintf(stderr, "ztl-screenshot: cannot write %s\n",
                         qPrintable(parser.value("out")));
            code = 1;
        }
        form.close();
        app.quit();
    });
    app.exec();
    return code;
}
