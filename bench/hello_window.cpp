// The yardstick of bench/startup_bench: the least a Qt program does to show a window, a label
// in a top-level widget, ending as soon as it has been painted once (as the configurator does
// with --quit-after-first-paint).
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
    label.resize(320, 120);
    QuitAfterFirstPaint quit;
    label.installEventFilter(&quit);
    label.show();
    return app.exec();
}
