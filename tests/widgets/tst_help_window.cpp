// F1 opens the user's guide in a window of its own, at the section for the page, the control
// or the dialog in front, with that section's heading at the top of the view.

#include "support/fake_port_directory.h"
#include "support/fake_user_dialogs.h"
#include "widgets/configurator_window.h"
#include "widgets/help_window.h"
#include "widgets/tform1.h"
#include "widgets/tselect_port_dlg.h"

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QMessageBox>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

using namespace ztl;

namespace {

// Drives the F1 help through real windows, from key press to the text that ends up in view. The
// usual path is to build a form, attach the guide, bring a page, control or dialog to the front,
// press F1, then compare the section the window reports with the heading read back from its
// laid-out document. That reading is only meaningful once the browser has loaded and scrolled, so
// settle() goes before headingAtTop(). The cases share the application's list of top-level
// windows, which is why cleanup() hides them between runs.
const QString kGuide = QStringLiteral(ZTL_SOURCE_DIR "/docs/guide");

// Searches the application's windows instead of asking a GuideKey, so it also serves where a test
// has no key at hand. Hidden help windows don't count, and null means that none is on screen.
HelpWindow *openHelpWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *help = qobject_cast<HelpWindow *>(w); help && help->isVisible())
            return help;
    }
    return nullptr;
}

// The heading at the top of the view: the first heading whose bottom is below the view's top;
// near the end of a page, where the view cannot scroll further, the first heading in view.
QString headingAtTop(GuideBrowser *browser)
{
    QTextDocument *doc = browser->document();
    const QScrollBar *bar = browser->verticalScrollBar();
    const int top = bar->value();
    // A page that doesn't scroll has maximum 0 and value 0; without the test for top > 0 it would
    // count as scrolled to its end.
    const bool atEnd = top > 0 && top == bar->maximum();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QRectF rect = doc->documentLayout()->blockBoundingRect(b);
        // Block rectangles and the scroll value are both measured from the top of the document, so
        // this passes over blocks wholly above the view. With top at 300, a block from 250 to 290
        // is skipped and one from 290 to 320 is the first in view.
        if (rect.bottom() <= top)
            continue;
        if (b.blockFormat().headingLevel() > 0)
            return b.text();
        // Away from the end, the first block in view has to be the heading itself, so a paragraph
        // there gives an empty string and the caller's comparison fails. At the end, paragraphs
        // are passed over until one starts at or below the bottom edge: with top 300 and a
        // viewport 400 high, at 700.
        if (!atEnd || rect.top() >= top + browser->viewport()->height())
            return QString();
    }
    return QString();
}

// Waits until the guide has laid itself out and scrolled (it does when it is shown).
void settle()
{
    // Several rounds, because handling one event may post another; the waits add up to about 50
    // ms.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
}

} // namespace

class TestHelpWindow : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, also when a check has failed
    // and returned early. The windows are hidden, not deleted, since their owners still destroy
    // them.
    void cleanup()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            w->hide();
    }

    // The rows pin the rule for anchors: letters become lower case, blanks become hyphens,
    // punctuation goes without leaving a hyphen behind, and a hyphen already in the heading stays,
    // as in "ztl-cli".
    void anchorsAsTheGuideWritesThem_data()
    {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("anchor");
        QTest::newRow("words") << "Обновление ПО" << "обновление-по";
        QTest::newRow("punctuation") << "ТС и ТУ: таблица, панель." << "тс-и-ту-таблица-панель";
        QTest::newRow("latin and digits") << "ztl-cli для пакетной работы"
                                          << "ztl-cli-для-пакетной-работы";
        QTest::newRow("COM port") << "Параметры COM порта" << "параметры-com-порта";
    }
    void anchorsAsTheGuideWritesThem()
    {
        QFETCH(QString, heading);
        QFETCH(QString, anchor);
        QCOMPARE(guideAnchor(heading), anchor);
    }

    void f1OpensTheSectionInFront_data()
    {
        // Index into the pages array of the test: 0 for TabStateModul, 1 for TabDIModul, 2 for
        // TabDOModul.
        QTest::addColumn<int>("statePage");
        QTest::addColumn<QString>("focus"); // object name, empty for none
        QTest::addColumn<bool>("click");    // clicked, or given the focus with the keyboard
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("heading");
        QTest::newRow("diagnostics page") << 0 << "" << false << "window.md" << "Диагностика";
        QTest::newRow("TS page") << 1 << "" << false << "ts-tu.md" << "Телесигнализация";
        QTest::newRow("TU page") << 2 << "" << false << "ts-tu.md" << "Телеуправление";
        // Same page as the first row but another file: the focused control takes precedence over
        // the page.
        QTest::newRow("firmware button") << 0 << "UpdateFWBtn" << false << "firmware.md"
                                         << "Обновление ПО";
        QTest::newRow("a setting") << 1 << "BaudRateBox" << false << "configuration.md"
                                   << "Конфигурация модуля";
        // The window gives the monitor the focus by itself: only a click means it.
        QTest::newRow("monitor clicked") << 2 << "MonitorMessRichEdit" << true << "monitor.md"
                                         << "Монитор сообщений и журнал обмена";
        QTest::newRow("archive") << 1 << "ReadRetroBtn" << false << "archive.md"
                                 << "Ретроспектива (архив посылок)";
    }
    void f1OpensTheSectionInFront()
    {
        QFETCH(int, statePage);
        QFETCH(QString, focus);
        QFETCH(bool, click);
        QFETCH(QString, file);
        QFETCH(QString, heading);

        TForm1 form;
        GuideKey *key = attachGuide(form, kGuide);
        form.show();
        // QApplication::focusWidget() reports a widget only in the active window, so the focus
        // steps below need the form to be active first.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QWidget *pages[] = {form.TabStateModul, form.TabDIModul, form.TabDOModul};
        form.PageStateDataZTL->setCurrentWidget(pages[statePage]);
        // Without a named control the key goes to the form itself, and the page in front decides
        // the section.
        QWidget *target = &form;
        if (!focus.isEmpty()) {
            target = form.findChild<QWidget *>(focus);
            QVERIFY(target);
            if (click) {
                auto *area = qobject_cast<QAbstractScrollArea *>(target);
                // A scroll area receives its mouse events through its viewport, so the click goes
                // there, while the focus is still expected on the area.
                QTest::mouseClick(area ? area->viewport() : target, Qt::LeftButton);
            } else {
                target->setFocus(Qt::TabFocusReason); // as the user moves it
            }
            QTRY_COMPARE(QApplication::focusWidget(), target);
        }
        // Makes sure that the window found after the key press was opened by it and isn't left
        // from an earlier row.
        QVERIFY(!openHelpWindow());

        QTest::keyClick(target, Qt::Key_F1);
        HelpWindow *help = openHelpWindow();
        QVERIFY(help);
        QCOMPARE(help, key->window());
        QCOMPARE(help->windowModality(), Qt::NonModal);
        // Two separate facts: the section the window says it is at, and the document its browser
        // has really loaded.
        QCOMPARE(help->currentSection().file, file);
        QCOMPARE(help->browser()->source().fileName(), file);
        settle();
        QCOMPARE(headingAtTop(help->browser()), heading);
    }

    // Pressed again elsewhere, the same window moves to the other section.
    void f1AgainMovesTheWindow()
    {
        TForm1 form;
        GuideKey *key = attachGuide(form, kGuide);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.PageStateDataZTL->setCurrentWidget(form.TabDIModul);
        QTest::keyClick(&form, Qt::Key_F1);
        HelpWindow *first = key->window();
        QVERIFY(first && first->isVisible());
        // Both pages have their sections in ts-tu.md, so the file name couldn't show the move;
        // only the heading at the top can.
        form.PageStateDataZTL->setCurrentWidget(form.TabDOModul);
        QTest::keyClick(&form, Qt::Key_F1);
        QCOMPARE(key->window(), first);
        settle();
        QCOMPARE(headingAtTop(first->browser()), QStringLiteral("Телеуправление"));
    }

    void f1OverThePortDialog()
    {
        TForm1 form;
        GuideKey *key = attachGuide(form, kGuide);
        form.show();
        FakePortDirectory ports;
        FakeUserDialogs dialogs;
        // Declared after the form, its parent, and after the two fakes, so it is destroyed before
        // them and the form never deletes a dialog that lives on the stack.
        TSelectPortDlg dialog(ports, dialogs, &form);
        // open() returns at once, where exec() would block here and the key press would never be
        // sent.
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(QApplication::activeModalWidget(), &dialog);

        QTest::keyClick(&dialog, Qt::Key_F1);
        HelpWindow *help = key->window();
        QVERIFY(help && help->isVisible());
        // Modal over the modal dialog, or it could not be read.
        QCOMPARE(help->windowModality(), Qt::ApplicationModal);
        // The whole section is compared, anchor included; the anchor is what guideAnchor() makes
        // of the heading checked below.
        QCOMPARE(help->currentSection(),
                 (GuideSection{QStringLiteral("connection.md"),
                               QStringLiteral("параметры-com-порта")}));
        settle();
        QCOMPARE(headingAtTop(help->browser()), QStringLiteral("Параметры COM порта"));
        // Windows are closed in the reverse order of opening: the help is modal over the dialog,
        // so it goes first.
        help->close();
        dialog.reject();
    }

    void f1OverAMessage()
    {
        TForm1 form;
        GuideKey *key = attachGuide(form, kGuide);
        form.show();
        QMessageBox box(QMessageBox::Warning, QString(), QStringLiteral("Нет ответа."),
                        QMessageBox::Ok, &form);
        box.open();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTest::keyClick(&box, Qt::Key_F1);
        HelpWindow *help = key->window();
        QVERIFY(help && help->isVisible());
        QCOMPARE(help->currentSection().file, QStringLiteral("messages.md"));
        settle();
        QCOMPARE(headingAtTop(help->browser()), QStringLiteral("Сообщения программы"));
        help->close();
        box.close();
    }

    // An empty folder stands for a guide that isn't installed. F1 then brings up a message box
    // naming the expected place, and no help window is created.
    void withoutTheGuideF1SaysWhereItBelongs()
    {
        TForm1 form;
        GuideKey key(form, QString());
        form.show();
        QString said;
        // Set before the key press because the box is modal and holds up keyClick() until it is
        // accepted; the timer fires inside that wait. If no box is up by then, the text stays
        // empty and the check below fails.
        QTimer::singleShot(50, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                said = box->text();
                box->accept();
            }
        });
        QTest::keyClick(&form, Qt::Key_F1);
        QVERIFY(said.contains(QStringLiteral("/usr/share/doc/ztl-configurator/guide")));
        QVERIFY(!key.window());
    }

    // The program's own window has F1, and run from a build it finds the guide of its sources.
    void theProgramWindowHasF1()
    {
        // Compared as directories, not strings, so a different spelling of the same path still
        // matches.
        QCOMPARE(QDir(guideFolder()), QDir(kGuide));
        QTemporaryDir dir;
        // The settings file and the folder passed in lie in a temporary directory, which is
        // declared first and so removed only after the window is gone.
        ConfiguratorWindow window(dir.filePath(QStringLiteral("comport.ini")), dir.path());
        window.form().show();
        window.form().PageStateDataZTL->setCurrentWidget(window.form().TabDOModul);
        QVERIFY(QTest::qWaitForWindowActive(&window.form()));
        QTest::keyClick(&window.form(), Qt::Key_F1);
        HelpWindow *help = openHelpWindow();
        QVERIFY(help);
        QCOMPARE(help->currentSection(),
                 (GuideSection{QStringLiteral("ts-tu.md"), QStringLiteral("телеуправление")}));
    }
};

QTEST_MAIN(TestHelpWindow)
#include "tst_help_window.moc"
