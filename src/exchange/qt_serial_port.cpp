#include "exchange/qt_serial_port.h"
#include "texts/messages.h"


#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace ztl {

namespace {

constexpr int kHangUpCheckMs = 250;
// A drain that has not ended this long after twice the frame's wire time is given up on.
constexpr qint64 kDrainGiveUpMs = 1000;
// Failed calls in a row, with nothing read in between, after which the device counts as gone.
constexpr int kTransientErrorLimit = 8;

} // namespace

QtSerialPort::QtSerialPort(QObject *parent) : SerialPort(parent)
{
    monotonic_.start();
    hangUpTimer_.setInterval(kHangUpCheckMs);
    hangUpTimer_.setTimerType(Qt::CoarseTimer);
    drainWatchdog_.setSingleShot(true);
    outSentCheck_.setSingleShot(true);
    wireTimer_.setSingleShot(true);
    wireTimer_.setTimerType(Qt::PreciseTimer);

    connect(&port_, &QSerialPort::readyRead, this, &QtSerialPort::onReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialPort::onErrorOccurred);
    connect(&port_, &QSerialPort::bytesWritten, this, [this] {
        if (drainPending_ && !drainStarted_ && port_.bytesToWrite() == 0)
            driverHasAll();
    });
    connect(&hangUpTimer_, &QTimer::timeout, this, &QtSerialPort::checkHangUp);
    connect(&drainWatchdog_, &QTimer::timeout, this, [this] {
        if (!drainPending_)
            return;
        drainPending_ = false;
        outputDrained();
    });
    connect(&outSentCheck_, &QTimer::timeout, this, [this] {
        if (!drainPending_ && !wirePending_)
            outputDrained();
    });
    connect(&wireTimer_, &QTimer::timeout, this, [this] {
        if (!wirePending_)
            return;
        wirePending_ = false;
        reportOutputSent();
    });

    drainThread_ = std::thread([this] { drainWorker(); });
}

QtSerialPort::~QtSerialPort()
{
    {
        std::lock_guard lock(drainMutex_);
        drainStop_ = true;
    }
    drainWake_.notify_all();
    drainThread_.join();
    if (drainFd_ >= 0)
        ::close(drainFd_);
    disarmAll();
    hangUpTimer_.stop();
    if (port_.isOpen())
        port_.close();
}

bool QtSerialPort::isOpen() const
{
    return port_.isOpen() && !lost_;
}

bool QtSerialPort::setOpen(bool open)
{
    if (!open) {
        if (port_.isOpen()) {
            closeHandle();
            emit portClosed();
        }
        return false;
    }
    if (isOpen())
        return true;
    if (port_.isOpen()) // lost, its queued close not run yet
        closeHandle();
    ++openings_;

    openErrorText_.clear();
    if (devicePath_.isEmpty()) {
        openErrorText_ = msg::text(msg::kPortNotChosen);
        return false;
    }
    const QString &path = devicePath_;
    port_.setPortName(path);
    configuring_ = true;
    applyLineSettings();
    const bool opened = port_.open(QIODevice::ReadWrite);
    configuring_ = false;
    if (!opened) {
        const QByteArray native = QFile::encodeName(path);
        switch (port_.error()) {
        case QSerialPort::DeviceNotFoundError:
            openErrorText_ = msg::text(msg::kOpenDeviceNotFound).arg(path);
            break;
        case QSerialPort::PermissionError:
            if (QFileInfo::exists(path) && ::access(native.constData(), R_OK | W_OK) == 0) {
                openErrorText_ = msg::text(msg::kOpenPortBusy).arg(path);
            } else {
                openErrorText_ =
                    msg::text(msg::kOpenNoPermission)
                        .arg(path);
            }
            break;
        default:
            if (!QFileInfo::exists(path))
                openErrorText_ = msg::text(msg::kOpenDeviceNotFound).arg(path);
            else
                openErrorText_ =
                    msg::text(msg::kOpenPortFailed).arg(path, port_.errorString());
            break;
        }
        port_.clearError();
        return false;
    }
    lost_ = false;
    transientErrors_ = 0;
    drainPending_ = false;
    wirePending_ = false;
    lineFreeNs_ = 0;
    hangUpTimer_.start();
    emit portOpened();
    return true;
}

void QtSerialPort::applyLineSettings()
{
    port_.setBaudRate(baud_);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(parity_ == 1   ? QSerialPort::OddParity
                    : parity_ == 2 ? QSerialPort::EvenParity
                                   : QSerialPort::NoParity);
    port_.setStopBits(stopBits_ == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
}

void QtSerialPort::setDevicePath(const QString &path)
{
    if (path == devicePath_)
        return;
    devicePath_ = path;
    if (isOpen()) {
        setOpen(false);
        setOpen(true);
    }
}

void QtSerialPort::setBaud(std::int32_t baud)
{
    baud_ = baud;
    if (isOpen()) {
        configuring_ = true;
        port_.setBaudRate(baud_);
        configuring_ = false;
    }
}

void QtSerialPort::setParity(std::uint8_t parity)
{
    parity_ = parity;
    if (isOpen()) {
        configuring_ = true;
        applyLineSettings();
        configuring_ = false;
    }
}

void QtSerialPort::setStopBits(std::uint16_t stopBits)
{
    stopBits_ = stopBits;
    if (isOpen()) {
        configuring_ = true;
        applyLineSettings();
        configuring_ = false;
    }
}

int QtSerialPort::ticksToMs(std::uint32_t ticks)
{
    return static_cast<int>(ticks) * kTickMs + 1;
}

qint64 QtSerialPort::wireTimeNs(std::size_t count, std::int32_t baud, std::uint8_t parity,
                                std::uint16_t stopBits)
{
    if (baud <= 0)
        return 0;
    const qint64 bitsPerChar = 1 + 8 + (parity != 0 ? 1 : 0) + (stopBits == 2 ? 2 : 1);
    return static_cast<qint64>(count) * bitsPerChar * 1'000'000'000LL / baud;
}

void QtSerialPort::putBlock(const std::uint8_t *bytes, std::size_t count)
{
    if (!isOpen() || count == 0)
        return;
    // What Qt already holds came before this hand-over.
    takeReceived();
    lastPutNs_ = monotonic_.nsecsElapsed();
    ++putSequence_;
    drainPending_ = true;
    drainStarted_ = false;
    wirePending_ = false;
    wireTimer_.stop();
    const qint64 wireNs = wireTimeNs(count, baud_, parity_, stopBits_);
    // Characters handed over behind earlier ones start when those have crossed the line.
    lineFreeNs_ = std::max(lastPutNs_, lineFreeNs_) + wireNs;
    lastFrame_.resize(static_cast<qsizetype>(std::min<std::size_t>(count, INT32_MAX)));
    std::copy_n(bytes, lastFrame_.size(), lastFrame_.data());
    const qint64 wireMs = wireNs / 1'000'000;
    drainWatchdog_.start(
        static_cast<int>(std::min<qint64>(2 * wireMs + kDrainGiveUpMs, INT32_MAX)));
    // Straight to the driver when Qt holds nothing unwritten: handing the bytes to Qt's write
    // buffer would switch its write notifier on and off again, two wake-ups of the event loop
    // for every request. Whatever the driver does not take at once (a full queue, an error)
    // goes to Qt after it, which writes the rest when the port is writable and reports errors.
    std::size_t direct = 0;
    if (port_.bytesToWrite() == 0) {
        const ssize_t n = ::write(static_cast<int>(port_.handle()), bytes, count);
        if (n > 0)
            direct = static_cast<std::size_t>(n);
    }
    if (direct < count) {
        port_.write(reinterpret_cast<const char *>(bytes + direct),
                    static_cast<qint64>(count - direct));
        port_.flush();
    }
    if (drainPending_ && port_.bytesToWrite() == 0)
        driverHasAll();
    // Otherwise bytesWritten starts the drain once Qt has handed everything to the driver.
}

std::size_t QtSerialPort::getBlock(std::uint8_t *buffer, std::size_t count)
{
    const std::size_t n = std::min(count, rxBytes_.size());
    if (n == 0)
        return 0;
    std::copy_n(rxBytes_.begin(), n, buffer);
    rxBytes_.erase(rxBytes_.begin(), rxBytes_.begin() + static_cast<std::ptrdiff_t>(n));
    std::size_t left = n;
    while (left > 0 && !rxRuns_.empty()) {
        ReceivedRun &run = rxRuns_.front();
        const std::size_t used = std::min(left, run.count);
        run.count -= used;
        left -= used;
        if (run.count == 0)
            rxRuns_.pop_front();
    }
    return n;
}

void QtSerialPort::takeReceived()
{
    if (!port_.isOpen())
        return;
    const qint64 available = port_.bytesAvailable();
    if (available <= 0)
        return;
    const QByteArray bytes = port_.read(available);
    if (bytes.isEmpty())
        return;
    transientErrors_ = 0;
    rxBytes_.insert(rxBytes_.end(), bytes.begin(), bytes.end());
    rxRuns_.push_back({monotonic_.nsecsElapsed(), static_cast<std::size_t>(bytes.size())});
}

void QtSerialPort::announceReceived()
{
    if (!rxBytes_.empty())
        emit triggerAvail(static_cast<int>(std::min<std::size_t>(rxBytes_.size(), INT32_MAX)));
}

void QtSerialPort::onReadyRead()
{
    if (!isOpen())
        return;
    takeReceived();
    // While a hand-over is draining, the bytes wait for its "output sent".
    if (drainPending_)
        return;
    if (wirePending_) {
        // The module is heard before the request's line time is over: it has the request.
        if (!heardSinceHandOver())
            return;
        wirePending_ = false;
        wireTimer_.stop();
        reportOutputSent();
        return;
    }
    announceReceived();
}

SerialPort::TriggerHandle QtSerialPort::addTimerTrigger()
{
    const TriggerHandle handle = nextHandle_++;
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer.get(), &QTimer::timeout, this, [this, handle] { emit triggerTimer(handle); });
    timers_.emplace(handle, std::move(timer));
    return handle;
}

void QtSerialPort::setTimerTrigger(TriggerHandle handle, std::uint32_t ticks, bool activate)
{
    const auto it = timers_.find(handle);
    if (it == timers_.end())
        return;
    if (activate && isOpen())
        it->second->start(ticksToMs(ticks));
    else
        it->second->stop();
}

void QtSerialPort::setTimerTriggerMs(TriggerHandle handle, std::uint32_t ms)
{
    const auto it = timers_.find(handle);
    if (it == timers_.end())
        return;
    if (isOpen())
        it->second->start(static_cast<int>(ms));
    else
        it->second->stop();
}

SerialPort::TriggerHandle QtSerialPort::addStatusTrigger(int kind)
{
    if (kind != kOutputSentStatus)
        return 0;
    if (statusHandle_ == 0)
        statusHandle_ = nextHandle_++;
    return statusHandle_;
}

void QtSerialPort::setStatusTrigger(TriggerHandle handle, std::uint32_t value, bool activate)
{
    if (handle == 0 || handle != statusHandle_)
        return;
    if (!activate || value != 0 || !isOpen()) {
        statusArmed_ = false;
        outSentCheck_.stop();
        return;
    }
    statusArmed_ = true;
    // With nothing being drained it fires on the next turn of the loop; a hand-over the caller
    // makes right after arming is waited for.
    outSentCheck_.start(0);
}

void QtSerialPort::removeTrigger(TriggerHandle handle)
{
    if (handle != 0 && handle == statusHandle_) {
        statusHandle_ = 0;
        statusArmed_ = false;
        outSentCheck_.stop();
        return;
    }
    timers_.erase(handle);
}

void QtSerialPort::driverHasAll()
{
    drainStarted_ = true;
    // A driver whose output queue is already empty (a pty; a USB adapter that has passed the
    // bytes on) has nothing to drain: the helper thread is not woken, and the request's line
    // time is waited for at once. The report still comes from the event loop, never from
    // inside putBlock.
    int queued = -1;
    if (::ioctl(static_cast<int>(port_.handle()), TIOCOUTQ, &queued) == 0 && queued == 0) {
        drainPending_ = false;
        outputDrained(false);
        return;
    }
    startDrain();
}

void QtSerialPort::startDrain()
{
    drainStarted_ = true;
    const int fd = ::dup(static_cast<int>(port_.handle()));
    if (fd < 0) {
        // Nothing to wait on: the bytes are with the driver.
        drainPending_ = false;
        outputDrained();
        return;
    }
    {
        std::lock_guard lock(drainMutex_);
        if (drainFd_ >= 0)
            ::close(drainFd_); // an older request the helper has not picked up yet
        drainFd_ = fd;
        drainSequence_ = putSequence_;
    }
    drainWake_.notify_one();
}

void QtSerialPort::drainWorker()
{
    std::unique_lock lock(drainMutex_);
    for (;;) {
        drainWake_.wait(lock, [this] { return drainStop_ || drainFd_ >= 0; });
        if (drainStop_)
            return;
        const int fd = drainFd_;
        const std::uint64_t sequence = drainSequence_;
        drainFd_ = -1;
        lock.unlock();
        ::tcdrain(fd);
        ::close(fd);
        QMetaObject::invokeMethod(
            this, [this, sequence] { onDrained(sequence); }, Qt::QueuedConnection);
        lock.lock();
    }
}

void QtSerialPort::onDrained(std::uint64_t sequence)
{
    if (sequence != putSequence_ || !drainPending_)
        return;
    drainPending_ = false;
    outputDrained();
}

void QtSerialPort::outputDrained(bool reportNow)
{
    drainWatchdog_.stop();
    outSentCheck_.stop();
    if (!isOpen())
        return;
    takeReceived();
    const qint64 lineLeftNs = lineFreeNs_ - monotonic_.nsecsElapsed();
    const bool lineBusy = lineLeftNs > 0 && !heardSinceHandOver();
    if (lineBusy || !reportNow) {
        // Until "output sent" is reported, arrivals are held back (onReadyRead); a report
        // due now but not to be made from here comes on the next turn of the loop.
        wirePending_ = true;
        wireTimer_.start(lineBusy ? static_cast<int>(std::min<qint64>(
                                        (lineLeftNs + 999'999) / 1'000'000, INT32_MAX))
                                  : 0);
        return;
    }
    reportOutputSent();
}

bool QtSerialPort::heardSinceHandOver() const
{
    // The bytes taken in after the hand-over, unless they are only (the start of) its echo.
    std::size_t before = 0;
    for (const ReceivedRun &run : rxRuns_) {
        if (run.takenNs >= lastPutNs_)
            break;
        before += run.count;
    }
    const std::size_t after = rxBytes_.size() - std::min(before, rxBytes_.size());
    if (after == 0)
        return false;
    if (after > static_cast<std::size_t>(lastFrame_.size()))
        return true;
    for (std::size_t i = 0; i < after; ++i) {
        if (rxBytes_[before + i] !=
            static_cast<std::uint8_t>(lastFrame_[static_cast<qsizetype>(i)]))
            return true;
    }
    return false;
}

void QtSerialPort::reportOutputSent()
{
    outSentCheck_.stop();
    if (!isOpen())
        return;
    takeReceived();
    // Bytes taken in before the hand-over are announced first, so "output sent" discards them.
    std::size_t stale = 0;
    for (const ReceivedRun &run : rxRuns_) {
        if (run.takenNs >= lastPutNs_)
            break;
        stale += run.count;
    }
    if (stale > 0)
        emit triggerAvail(static_cast<int>(std::min<std::size_t>(stale, INT32_MAX)));
    if (statusArmed_ && isOpen()) {
        statusArmed_ = false;
        emit triggerOutSent();
    }
    if (isOpen() && !drainPending_)
        announceReceived();
}

void QtSerialPort::disarmAll()
{
    for (auto &entry : timers_)
        entry.second->stop();
    statusArmed_ = false;
    outSentCheck_.stop();
    drainWatchdog_.stop();
    drainPending_ = false;
    wirePending_ = false;
    wireTimer_.stop();
    ++putSequence_; // drains still under way belong to the old opening
}

void QtSerialPort::closeHandle()
{
    hangUpTimer_.stop();
    disarmAll();
    configuring_ = true; // restoring settings on a vanished device fails; that is no news
    port_.close();
    configuring_ = false;
    port_.clearError();
    rxBytes_.clear();
    rxRuns_.clear();
}

void QtSerialPort::onErrorOccurred(QSerialPort::SerialPortError error)
{
    if (configuring_ || lost_ || !port_.isOpen())
        return;
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::UnknownError:
        // Qt reports a read that found nothing after all (EAGAIN, when the input was flushed
        // between its poll and its read), an interrupted call and a passing I/O error the same
        // way as a device that is gone. Only a device that has really failed is lost; so is
        // one whose calls keep failing with nothing read in between.
        if (deviceFailed() || ++transientErrors_ > kTransientErrorLimit) {
            portLost();
            break;
        }
        port_.clearError();
        // After a resource error Qt stops watching the port for input, and nothing would read
        // the replies still to come. Listen again once Qt is out of its notifier.
        QMetaObject::invokeMethod(
            this, [this, opening = openings_] { resumeReading(opening); },
            Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

void QtSerialPort::resumeReading(std::uint64_t opening)
{
    if (opening != openings_ || lost_ || !port_.isOpen())
        return;
    // Setting the read buffer's size (to what it is) makes Qt watch for input again.
    port_.setReadBufferSize(port_.readBufferSize());
    // Bytes that came in meanwhile are taken now rather than at the next arrival.
    onReadyRead();
}

bool QtSerialPort::deviceFailed() const
{
    const int fd = static_cast<int>(port_.handle());
    termios attributes{};
    if (::tcgetattr(fd, &attributes) != 0 &&
        (errno == EIO || errno == ENXIO || errno == ENODEV || errno == EBADF))
        return true;
    // A pty whose other side has closed keeps its attributes but reports a hang-up.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

void QtSerialPort::checkHangUp()
{
    if (!port_.isOpen() || lost_)
        return;
    if (deviceFailed())
        portLost();
}

void QtSerialPort::portLost()
{
    // Qt 6.4 keeps signalling the error from inside its read notifier; closing there would pull
    // the notifier from under it. Stop listening now and close on the next turn of the loop.
    lost_ = true;
    hangUpTimer_.stop();
    disarmAll();
    // The close belongs to this opening: a reopen that runs first (a click already waiting in
    // the queue) must not be closed by it.
    const std::uint64_t opening = openings_;
    QMetaObject::invokeMethod(
        this,
        [this, opening] {
            if (opening != openings_)
                return;
            if (port_.isOpen()) {
                closeHandle();
                emit portClosed();
            }
            reportError();
        },
        Qt::QueuedConnection);
}

} // namespace ztl
