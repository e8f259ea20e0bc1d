// An exception escaping an event handler is shown and the program goes on with its next event.
#include "widgets/guarded_application.h"

#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace ztl;

namespace {

QStringList reported;

class Thrower : public QObject {
public:
    int handled = 0;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++handled;
        if (handled == 1)
            throw std::runtime_error("Ошибка чтения");
        if (handled == 2)
            throw 42;
        return true;
    }
};

} // namespace

class TestGuardedApplication : public QObject {
    Q_OBJECT
private slots:
    void escapedExceptionsAreShownAndTheLoopGoesOn()
    {
        reported.clear();
        Thrower thrower;
        for (int i = 0; i < 3; ++i)
            QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        // A slot connected to a timer throws too: the same guard takes it.
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [] { throw std::logic_error("в слоте"); });
        timer.start(0);
        QTRY_COMPARE(thrower.handled, 3);
        QTRY_COMPARE(reported.size(), 3);
        QVERIFY(reported.contains(QStringLiteral("Ошибка чтения")));
        QVERIFY(reported.contains(QString())); // not a std::exception: an empty message
        QVERIFY(reported.contains(QStringLiteral("в слоте")));
    }
};

int main(int argc, char *argv[])
{
    GuardedApplication app(argc, argv, [](const QString &message) { reported << message; });
    TestGuardedApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_guarded_application.moc"
