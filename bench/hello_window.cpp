// The yardstick of bench/startup_bench: the least a Qt program does to show a window, a label
// in a top-level widget, ending as soon as it has been painted once (as the configurator does
// with --quit-after-first-paint). 320 x 120 pixels, or as wide and high as its two arguments
// say (the benchmark's second yardstick: an empty window of the configurator's size).
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>

namespace {

class QuitAfterFirstPaint final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !quitting_) {
            quitting_ = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool quitting_ = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Hello, world"));
    const QStringList args = QApplication::arguments();
    const int width = args.size() == 3 ? args.at(1).toInt() : 0;
    const int height = args.size() == 3 ? args.at(2).toInt() : 0;
    label.resize(width > 0 ? width : 320, height > 0 ? height : 120);
    QuitAfterFirstPaint quit;
    label.installEventFilter(&quit);
    label.show();
    return app.exec();
}
