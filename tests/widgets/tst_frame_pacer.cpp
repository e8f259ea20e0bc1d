// The window paints at most once a frame: what changes within a frame is painted together.

#include "widgets/frame_pacer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QWidget>

using namespace ztl;

namespace {

// A widget that writes down when it is painted, in the order of the window's events.
class Recorder : public QObject {
public:
    QStringList events;
};

class Part : public QWidget {
public:
    Part(Recorder &recorder, QWidget *parent) : QWidget(parent), recorder_(recorder) {}

protected:
    void paintEvent(QPaintEvent *) override { recorder_.events << QStringLiteral("paint"); }

private:
    Recorder &recorder_;
};

} // namespace

class TestFramePacer : public QObject {
    Q_OBJECT

private slots:
    void changesOfOneFrameArePaintedOnce_data();
    void changesOfOneFrameArePaintedOnce();
};

void TestFramePacer::changesOfOneFrameArePaintedOnce_data()
{
    QTest::addColumn<int>("changes"); // turns of the event loop with a change, within a frame
    QTest::newRow("one change") << 1;
    QTest::newRow("a reply and the next request") << 2;
    QTest::newRow("many") << 12;
}

void TestFramePacer::changesOfOneFrameArePaintedOnce()
{
    QFETCH(int, changes);
    constexpr int kFrameMs = 400;
    QWidget window;
    window.resize(200, 100);
    Recorder recorder;
    auto *first = new Part(recorder, &window);
    first->setGeometry(0, 0, 100, 100);
    auto *second = new Part(recorder, &window);
    second->setGeometry(100, 0, 100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    FramePacer pacer(&window, kFrameMs);
    connect(&pacer, &FramePacer::aboutToPaint, &recorder,
            [&recorder] { recorder.events << QStringLiteral("about to paint"); });
    QCoreApplication::processEvents();
    recorder.events.clear();

    QElapsedTimer frame;
    frame.start();
    for (int i = 0; i < changes; ++i) {
        (i % 2 ? second : first)->update();
        QCoreApplication::processEvents();
    }
    // nothing painted before the frame ends (unless the machine took the frame's time itself)
    if (frame.elapsed() < kFrameMs / 2)
        QVERIFY(recorder.events.isEmpty());
    QTRY_VERIFY(!recorder.events.isEmpty());
    QTest::qWait(kFrameMs / 4);
    QStringList expected{QStringLiteral("about to paint"), QStringLiteral("paint")};
    if (changes > 1)
        expected << QStringLiteral("paint"); // each part once
    QCOMPARE(recorder.events, expected);
    QVERIFY(frame.elapsed() >= kFrameMs - 20);

    // after that, nothing more until something changes
    recorder.events.clear();
    QTest::qWait(kFrameMs + kFrameMs / 2);
    QVERIFY(recorder.events.isEmpty());
    first->update();
    QTRY_COMPARE(recorder.events,
                 QStringList({QStringLiteral("about to paint"), QStringLiteral("paint")}));
}

QTEST_MAIN(TestFramePacer)
#include "tst_frame_pacer.moc"
