#include "widgets/guarded_application.h"

#include <QMessageBox>

#include <exception>

namespace ztl {

GuardedApplication::GuardedApplication(int &argc, char **argv, Report report)
    : QApplication(argc, argv), report_(std::move(report))
{
    if (!report_)
        report_ = [](const QString &message) {
            QMessageBox::critical(nullptr, QString(), message);
        };
}

QString GuardedApplication::currentExceptionMessage()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QString();
    }
}

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const QString message = currentExceptionMessage();
        // The error box runs its own event loop: an exception escaping one of its events is
        // not shown again in a box of its own.
        if (!reporting_) {
            reporting_ = true;
            report_(message);
            reporting_ = false;
        }
        return false;
    }
}

} // namespace ztl
