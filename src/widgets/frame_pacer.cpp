#include "widgets/frame_pacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace ztl {

FramePacer::FramePacer(QWidget *window, int frameMs)
    : QObject(window), window_(window), frameMs_(frameMs)
{
    frame_.setSingleShot(true);
    connect(&frame_, &QTimer::timeout, this, [this] {
        releasing_ = true;
        QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest),
                                    Qt::LowEventPriority);
    });
    window->installEventFilter(this);
}

bool FramePacer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window_ || event->type() != QEvent::UpdateRequest)
        return false;
    if (releasing_) {
        releasing_ = false;
        emit aboutToPaint();
        return false;
    }
    // Held back: the window's repaint manager asks no more until this one is served, and
    // gathers what else changes meanwhile.
    if (!frame_.isActive())
        frame_.start(frameMs_);
    return true;
}

} // namespace ztl
