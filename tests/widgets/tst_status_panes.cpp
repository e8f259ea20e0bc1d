// The status bar's panes take new texts (the module's clock every second while polling)
// without laying out the window again: only the pane is painted.
#include "widgets/tform1.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

using namespace ztl;

namespace {

// Shows a real TForm1, notes where a pane lies, then counts the LayoutRequest events that reach
// the window and the pane's parent while the pane gets a new text. The test passes when the count
// stays zero and the pane's geometry is the same as before.
class LayoutCounter final : public QObject {
public:
    int requests = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++requests;
        // Passes the event on, so a requested layout would still run and could move the pane.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class TstStatusPanes : public QObject {
    Q_OBJECT
private slots:
    void aNewTextLaysOutNothing_data();
    void aNewTextLaysOutNothing();
};

void TstStatusPanes::aNewTextLaysOutNothing_data()
{
    QTest::addColumn<QString>("pane");
    QTest::addColumn<QString>("text");
    QTest::newRow("clock") << "DevDateTimePane" << "05.02.2025 10:00:01";
    QTest::newRow("clock, a longer text") << "DevDateTimePane"
                                          << "05.02.2025 10:00:01 (нет связи с модулем ЗТЛ)";
    QTest::newRow("port state") << "ComPorStatePane" << "Открыт, ЗТЛ-USB, адрес 1";
    QTest::newRow("firmware") << "InfoFirmwarePane" << "ЗТЛ v2.1";
    QTest::newRow("port settings") << "ComPortSettingPane" << "COM1: 19200, 8 ,N, 1";
}

void TstStatusPanes::aNewTextLaysOutNothing()
{
    QFETCH(QString, pane);
    QFETCH(QString, text);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // what showing the window set going has ended
    QTest::qWait(100);
    auto *label = form.findChild<QLabel *>(pane);
    QVERIFY(label);
    const QRect before = label->geometry();

    // Starts counting after the wait, so that requests from the first show stay out.
    LayoutCounter counter;
    form.installEventFilter(&counter);
    label->parentWidget()->installEventFilter(&counter);
    label->setText(text);
    // Layout requests are posted, not sent: without this call the count would be zero whatever
    // setText had caused.
    QApplication::processEvents();
    QCOMPARE(counter.requests, 0);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->geometry(), before);
}

QTEST_MAIN(TstStatusPanes)
#include "tst_status_panes.moc"
