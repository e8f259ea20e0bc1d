// The real message boxes built from a request, and Qt's own texts in Russian.

#include "widgets/qt_user_dialogs.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <memory>

using namespace ztl;

// Builds real QMessageBox and QFileDialog objects through QtUserDialogs and reads their
// properties, button texts and model data back. Table rows carry the request's enums as metatypes,
// and the tests fill a MessageBoxRequest from them. Some boxes are only built and inspected, while
// others are shown, which needs a working event loop. The two translation tests install Qt's
// Russian texts on the shared application object, and skip themselves when the translation file is
// absent.
Q_DECLARE_METATYPE(ztl::DialogIcon)
Q_DECLARE_METATYPE(ztl::DialogButtons)
Q_DECLARE_METATYPE(ztl::DialogAnswer)

class TestQtUserDialogs : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot ending in _data with the slot of the same name and runs that one once
    // for each row.
    void messageBox_data();
    void messageBox();
    void detailsGoBehindTheButton();
    void showMessageAnswers_data();
    void showMessageAnswers();
    void qtTextsInRussian();
    void detailsShowTwelveLinesWithoutScrolling();
    void fileDialogInRussian();
};

void TestQtUserDialogs::messageBox_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<DialogIcon>("icon");
    QTest::addColumn<DialogButtons>("buttons");
    QTest::addColumn<DialogAnswer>("defaultButton");
    QTest::addColumn<bool>("onTop");
    // Qt's own enum values and flag sets travel as int, so the test casts what it reads from the
    // box the same way.
    QTest::addColumn<int>("expectedIcon");
    QTest::addColumn<int>("expectedButtons");
    QTest::addColumn<int>("expectedDefault");
    // The one row with onTop set; the others check that the flag stays off when it is not asked
    // for.
    QTest::newRow("write config") << "Записать конфигурацию.\nВы уверены?"
                                  << "Запись конфигурации" << DialogIcon::Warning
                                  << DialogButtons::YesNo << DialogAnswer::No << true
                                  << int(QMessageBox::Warning)
                                  << int(QMessageBox::Yes | QMessageBox::No)
                                  << int(QMessageBox::No);
    QTest::newRow("port warning") << "COM порт недоступен.\nВыберите доступный COM порт."
                                  << "" << DialogIcon::Warning << DialogButtons::Ok
                                  << DialogAnswer::Ok << false << int(QMessageBox::Warning)
                                  << int(QMessageBox::Ok) << int(QMessageBox::Ok);
    QTest::newRow("crc error") << "Ошибка контрольной суммы."
                               << "" << DialogIcon::Error << DialogButtons::Ok << DialogAnswer::Ok
                               << false << int(QMessageBox::Critical) << int(QMessageBox::Ok)
                               << int(QMessageBox::Ok);
    QTest::newRow("plain") << "text"
                           << "" << DialogIcon::None << DialogButtons::Ok << DialogAnswer::Ok
                           << false << int(QMessageBox::NoIcon) << int(QMessageBox::Ok)
                           << int(QMessageBox::Ok);
    // Counterpart of the first row: the same two buttons but Yes as default, so a default fixed to
    // either button would fail one of the two rows.
    QTest::newRow("info yes default")
        << "?"
        << "t" << DialogIcon::Information << DialogButtons::YesNo << DialogAnswer::Yes << false
        << int(QMessageBox::Information) << int(QMessageBox::Yes | QMessageBox::No)
        << int(QMessageBox::Yes);
}

void TestQtUserDialogs::messageBox()
{
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(DialogIcon, icon);
    QFETCH(DialogButtons, buttons);
    QFETCH(DialogAnswer, defaultButton);
    QFETCH(bool, onTop);
    QFETCH(int, expectedIcon);
    QFETCH(int, expectedButtons);
    QFETCH(int, expectedDefault);
    MessageBoxRequest request;
    request.text = text;
    request.title = title;
    request.icon = icon;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    request.onTop = onTop;
    // The box is built without a parent, so nothing else would delete it; the unique_ptr owns it.
    std::unique_ptr<QMessageBox> box(QtUserDialogs::buildMessageBox(request, nullptr));
    QCOMPARE(box->text(), text);
    QCOMPARE(box->windowTitle(), title);
    QCOMPARE(int(box->icon()), expectedIcon);
    QCOMPARE(int(box->standardButtons()), expectedButtons);
    // Checked first because the next line maps this pointer back to its standard button.
    QVERIFY(box->defaultButton());
    QCOMPARE(int(box->standardButton(box->defaultButton())), expectedDefault);
    QCOMPARE(bool(box->windowFlags() & Qt::WindowStaysOnTopHint), onTop);
    // The request's details were left unset, and then the box must have no details text.
    QVERIFY(box->detailedText().isEmpty());
}

void TestQtUserDialogs::detailsGoBehindTheButton()
{
    MessageBoxRequest request;
    request.text = QStringLiteral("COM порт недоступен.\nВыберите доступный COM порт.");
    request.icon = DialogIcon::Warning;
    request.details = QStringLiteral("Permission denied");
    std::unique_ptr<QMessageBox> box(QtUserDialogs::buildMessageBox(request, nullptr));
    // The details must not leak into the main text, which stays exactly as requested.
    QCOMPARE(box->text(), request.text);
    QCOMPARE(box->detailedText(), QStringLiteral("Permission denied"));
}

void TestQtUserDialogs::showMessageAnswers_data()
{
    QTest::addColumn<DialogButtons>("buttons");
    QTest::addColumn<DialogAnswer>("defaultButton");
    QTest::addColumn<DialogAnswer>("answer");
    // In each row the expected answer is the default button, since that is the one the test
    // clicks.
    QTest::newRow("yes/no, default no")
        << DialogButtons::YesNo << DialogAnswer::No << DialogAnswer::No;
    QTest::newRow("yes/no, default yes")
        << DialogButtons::YesNo << DialogAnswer::Yes << DialogAnswer::Yes;
    QTest::newRow("ok") << DialogButtons::Ok << DialogAnswer::Ok << DialogAnswer::Ok;
}

// Enter presses the default button of the box shown.
void TestQtUserDialogs::showMessageAnswers()
{
    QFETCH(DialogButtons, buttons);
    QFETCH(DialogAnswer, defaultButton);
    QFETCH(DialogAnswer, answer);
    MessageBoxRequest request;
    request.text = QStringLiteral("?");
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    QtUserDialogs dialogs;
    bool pressed = false;
    // Declared before it is assigned because the lambda captures the variable itself, to schedule
    // another try.
    std::function<void()> pressDefault;
    pressDefault = [&] {
        // There is no active modal widget until showMessage has put its box on the screen; until
        // then the lambda comes back every 10 ms.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, pressDefault);
            return;
        }
        pressed = true;
        // The button is clicked directly, with no key event sent. The click closes the box and
        // lets showMessage return.
        box->defaultButton()->click();
    };
    // Must be queued before showMessage, which blocks until the box is answered; the timer fires
    // inside the box's own event loop.
    QTimer::singleShot(0, pressDefault);
    QCOMPARE(dialogs.showMessage(request), answer);
    // Proves that the answer came from a box that was really shown and clicked.
    QVERIFY(pressed);
}

void TestQtUserDialogs::qtTextsInRussian()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(folder + QStringLiteral("/qtbase_ru.qm")))
        QSKIP("qtbase_ru.qm not installed (qt6-translations-l10n)");
    // Installed before the box is made, so that its button texts are looked up with the
    // translation in place.
    QVERIFY(installQtTranslations(*QCoreApplication::instance()));
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // The ampersand marks the shortcut letter and is removed before comparing: "&Да" becomes "Да".
    QCOMPARE(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Да"));
    QCOMPARE(box.button(QMessageBox::No)->text().remove(QLatin1Char('&')), QStringLiteral("Нет"));
}

// The confirmation of a configuration write lists what it changes: opened, the list is read
// without scrolling up to twelve lines.
void TestQtUserDialogs::detailsShowTwelveLinesWithoutScrolling()
{
    MessageBoxRequest request;
    request.text = QStringLiteral("Записать конфигурацию.\nВы уверены?");
    request.buttons = DialogButtons::YesNo;
    QStringList lines;
    // Gives twelve lines, from "Поле 1: 1 → 2" to "Поле 12: 1 → 13".
    for (int i = 1; i <= 12; ++i)
        lines << QStringLiteral("Поле %1: 1 → %2").arg(i).arg(i + 1);
    request.details = lines.join('\n');
    std::unique_ptr<QMessageBox> box(QtUserDialogs::buildMessageBox(request, nullptr));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // Yes and No have roles of their own; the button that unfolds the details has the action role,
    // so the loop clicks that one whatever its text is.
    for (QAbstractButton *button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::ActionRole)
            button->click();
    }
    // Lets the box finish its new layout before the scroll bar is read.
    QCoreApplication::processEvents();
    auto *details = box->findChild<QTextEdit *>();
    QVERIFY(details);
    // The scroll range of a hidden text field would prove nothing, so the field must be open
    // first.
    QVERIFY(details->isVisible());
    // A maximum of 0 means the whole text fits into the visible area.
    QCOMPARE(details->verticalScrollBar()->maximum(), 0);
}

// Qt's own file dialog, in Russian: the type column and the dates too, whatever the system's
// locale (the test runs under C.UTF-8).
void TestQtUserDialogs::fileDialogInRussian()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(folder + QStringLiteral("/qtbase_ru.qm")))
        QSKIP("qtbase_ru.qm not installed (qt6-translations-l10n)");
    // Installed here again, so the test does not depend on qtTextsInRussian having run before.
    QVERIFY(installQtTranslations(*QCoreApplication::instance()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("firmware.bin"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        // The byte must reach the file before its time is set; a later write on closing would
        // replace the time with the current one.
        file.flush();
        QVERIFY(file.setFileTime(QDateTime(QDate(2025, 3, 4), QTime(9, 7, 30)),
                                 QFileDevice::FileModificationTime));
    }
    QFileDialog dialog;
    QtUserDialogs::prepareFileDialog(dialog);
    dialog.setDirectory(dir.path());
    auto *files = dialog.findChild<QFileSystemModel *>();
    QVERIFY(files);
    QAbstractProxyModel *shown = dialog.proxyModel();
    QVERIFY(shown);
    // QFileSystemModel reads folders in the background, so the test waits until the one file has
    // appeared.
    QTRY_VERIFY(files->index(path).isValid() && files->rowCount(files->index(dir.path())) == 1);
    const QModelIndex file = files->index(path);
    // Column 2 is the type and column 3 the modification date. The source index is mapped to the
    // proxy model so that the text read is the one the dialog shows.
    const QString type = shown->mapFromSource(file.sibling(file.row(), 2)).data().toString();
    const QString date = shown->mapFromSource(file.sibling(file.row(), 3)).data().toString();
    QVERIFY2(type.contains(QRegularExpression(QStringLiteral("[А-Яа-я]"))), qPrintable(type));
    // Day first, 24-hour time and no seconds: 4 March 2025, 09:07:30 becomes 04.03.2025 09:07.
    QCOMPARE(date, QStringLiteral("04.03.2025 09:07"));
    QCOMPARE(files->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Тип"));
}

// Message boxes and file dialogs need a QApplication, which this macro creates before the tests.
QTEST_MAIN(TestQtUserDialogs)
#include "tst_qt_user_dialogs.moc"
