// Renders the main window, connected to a module on the given port, into a PNG file; with
// --about, the About box that the About button opens instead (no module needed); with
// --port-dialog, the port settings dialog; with --f1, the guide's window that F1 opens.
// Used by scripts/screenshot.sh and scripts/guide_pictures.sh with the simulator; runs on the
// offscreen platform.

#include "link/settings_file.h"
#include "widgets/configurator_window.h"
#include "widgets/design_fonts.h"
#include "widgets/help_window.h"
#include "widgets/page_control.h"
#include "widgets/pictures.h"
#include "widgets/qt_user_dialogs.h"
#include "widgets/scroll_box.h"
#include "widgets/tform1.h"

#include <QToolButton>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QCommandLineParser>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

// Prepares a throwaway settings file from the command line, builds the main window on it and saves
// a picture of the window, a dialog or the guide. The About box is taken straight away, and the
// function returns without entering the main event loop. Otherwise the timers are armed first and
// then run inside the event loop: an optional output switch half way through the wait, then one
// last callback that sets the pages and focus, takes the picture and quits. The callbacks hold
// references to the locals here and report failure through the shared exit code.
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
    parser.addOption({"about", "Render the About box instead of the window."});
    parser.addOption({"no-connect", "Leave polling off: the window before a module is known."});
    parser.addOption({"switch-tu", "Switch this TU output on (1 = the first) before the picture.",
                      "number"});
    parser.addOption({"config-tab", "Settings tab to show: 0 RS-485, 1 TC/TU, 2 IEC 870-5-101.",
                      "index"});
    parser.addOption({"port-dialog", "Render the port settings dialog instead of the window."});
    parser.addOption({"focus", "Give this control (by object name) the focus before the picture.",
                      "name"});
    parser.addOption({"f1", "Press F1 and render the guide's window it opens instead."});
    parser.addOption({"dialog-library-dir", "Folder of the About box's library.", "path",
                      QStringLiteral(ZTL_UIBOXLIB_DIR)});
    parser.process(app);
    const bool about = parser.isSet("about");
    // Only the About box can do without a link; the other modes need one, even with polling left
    // off. A usage error returns 2, while a failed picture returns 1.
    if ((!about && !parser.isSet("link")) || !parser.isSet("out")) {
        std::fprintf(stderr, "ztl-screenshot: --out and --link (or --about) are required\n");
        return 2;
    }
    QApplication::setWindowIcon(ztl::pictures::applicationIcon());
    ztl::installQtTranslations(app);
    ztl::installDesignFonts();

    // Declared before the window, so it is destroyed after it: the settings file stays on disk for
    // as long as the window exists.
    QTemporaryDir dir;
    const QString settingsPath = dir.filePath("comport.ini");
    ztl::SettingsFile file(settingsPath);
    ztl::PortSettings settings;
    settings.Protocol = static_cast<ztl::ProtocolKind>(parser.value("protocol").toInt());
    // The settings and the device table are written before the window is constructed with their
    // path.
    file.writePortSettings(settings);
    if (!about)
        file.writeDeviceTable({{1, parser.value("link")}});

    ztl::ConfiguratorWindow window(settingsPath, parser.value("dialog-library-dir"));
    ztl::TForm1 &form = window.form();

    int code = 0;
    if (about) {
        // Without a port, so that no warning about it stands in the way.
        form.show();
        // The box is modal: it is taken while the click that opened it waits.
        bool shown = false;
        // Armed before the click, because the click returns only once the modal box is closed. If
        // no modal dialog is up when it fires, the flag stays false.
        QTimer::singleShot(300, &app, [&] {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // A message box is a dialog too, so it would pass the cast above. Its text goes to
            // stderr and no picture is taken, which leads to exit code 1.
            if (auto *message = qobject_cast<QMessageBox *>(box)) {
                std::fprintf(stderr, "ztl-screenshot: %s\n", qPrintable(message->text()));
                box->reject();
                return;
            }
            shown = true;
            if (!box->grab().save(parser.value("out"))) {
                std::fprintf(stderr, "ztl-screenshot: cannot write %s\n",
                             qPrintable(parser.value("out")));
                code = 1;
            }
            // Closes the box even after a failed save; otherwise the click would never return.
            box->accept();
        });
        form.AboutBtn->click();
        if (!shown) {
            std::fprintf(stderr, "ztl-screenshot: the About box did not open\n");
            code = 1;
        }
        form.close();
        return code;
    }

    window.start();
    if (!parser.isSet("no-connect"))
        form.ConnectBtn->click();
    if (parser.isSet("switch-tu")) {
        // Half way through the wait, without the confirmation box, as a click on its "Вкл.".
        QTimer::singleShot(parser.value("wait-ms").toInt() / 2, &app, [&] {
            // The option counts outputs from 1 and the button tags from 0, so a value of 3 clicks
            // the button whose tag is 2.
            const int tu = parser.value("switch-tu").toInt();
            form.ConfirmTUBox->setChecked(false);
            const auto buttons = form.DOScrollBox->findChildren<QPushButton *>();
            for (QPushButton *button : buttons) {
                if (button->text() == QStringLiteral("Вкл.") &&
                    button->property("tag").toInt() == tu - 1)
                    button->click();
            }
        });
    }
    QTimer::singleShot(parser.value("wait-ms").toInt(), &app, [&] {
        const int tab = parser.value("tab").toInt();
        // The order follows the numbers of the tab option: 2 picks the TU page. A number outside 0
        // to 2 leaves the current page as it is.
        QWidget *pages[] = {form.TabStateModul, form.TabDIModul, form.TabDOModul};
        if (tab >= 0 && tab < 3)
            form.PageStateDataZTL->setCurrentWidget(pages[tab]);
        if (parser.isSet("config-tab"))
            form.PageConfigZTL->setCurrentIndex(parser.value("config-tab").toInt());
        if (parser.isSet("focus")) {
            auto *control = form.findChild<QWidget *>(parser.value("focus"));
            if (!control) {
                std::fprintf(stderr, "ztl-screenshot: no control %s\n",
                             qPrintable(parser.value("focus")));
                // The picture is still taken, but the run ends with code 1.
                code = 1;
            } else {
                form.activateWindow();
                control->setFocus(Qt::TabFocusReason); // as the user moves it
            }
        }
        // Lets the page and focus changes take effect before anything is grabbed.
        QCoreApplication::processEvents();
        QWidget *shown = &form;
        if (parser.isSet("f1")) {
            // The key goes to the focused control, as a real key press would, or to the form when
            // nothing has the focus.
            QWidget *receiver = QApplication::focusWidget() ? QApplication::focusWidget() : &form;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
            QApplication::sendEvent(receiver, &press);
            // Cleared so that a missing guide is reported below instead of the main window being
            // saved in its place.
            shown = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (qobject_cast<ztl::HelpWindow *>(w) && w->isVisible())
                    shown = w;
            }
            // Gives the newly opened guide several rounds of events to lay itself out and paint.
            for (int i = 0; i < 10; ++i)
                QCoreApplication::processEvents();
        }
        // Starts true so that the check at the end passes when no port dialog was asked for.
        bool dialogShown = true;
        if (parser.isSet("port-dialog")) {
            // The dialog is modal: it is taken while the click that opened it waits.
            dialogShown = false;
            QTimer::singleShot(300, &app, [&] {
                auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                dialogShown = true;
                if (!dialog->grab().save(parser.value("out"))) {
                    std::fprintf(stderr, "ztl-screenshot: cannot write %s\n",
                                 qPrintable(parser.value("out")));
                    code = 1;
                }
                dialog->reject();
            });
            // Blocks until the callback above rejects the dialog. That callback saves the picture
            // itself, so the grab of the window or guide is skipped.
            form.SetCOMPortBtn->click();
        } else if (!shown) {
            std::fprintf(stderr, "ztl-screenshot: F1 opened no guide window\n");
            code = 1;
        } else if (!shown->grab().save(parser.value("out"))) {
            std::fprintf(stderr, "ztl-screenshot: cannot write %s\n",
                         qPrintable(parser.value("out")));
            code = 1;
        }
        if (!dialogShown) {
            std::fprintf(stderr, "ztl-screenshot: the port dialog did not open\n");
            code = 1;
        }
        form.close();
        app.quit();
    });
    app.exec();
    return code;
}
