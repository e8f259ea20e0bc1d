#pragma once

#include <QApplication>
#include <QString>

#include <functional>

namespace ztl {

// The application object. An exception that escapes an event handler is shown in the
// standard error box and the program carries on with its next event, instead of the whole
// program going down with whatever the user had on the screen.
class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    // What is shown for an escaped exception: its message (empty for an exception that is not
    // a std::exception). The default is the critical message box.
    using Report = std::function<void(const QString &message)>;

    GuardedApplication(int &argc, char **argv, Report report = {});

    bool notify(QObject *receiver, QEvent *event) override;

    // The message for the exception being handled (call inside a catch block).
    static QString currentExceptionMessage();

private:
    Report report_;
    bool reporting_ = false;
};

} // namespace ztl
