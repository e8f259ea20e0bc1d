#include "firmware/firmware_update.h"

#include "seams/clock.h"
#include "exchange/exchange_cycle.h"
#include "exchange/message_monitor.h"
#include "link/user_file.h"
#include "seams/user_dialogs.h"
#include "texts/messages.h"

#include <QFileInfo>

#include <algorithm>
#include <new>
#include <utility>

namespace ztl {

namespace {

const QString kTitle = QStringLiteral("Обновление ПО");
const QString kNotAnImage = msg::text(msg::kNotUpdateFile);
const QString kVerifyRefused = msg::text(msg::kChecksumError);
const QString kFinishRefused = msg::text(msg::kUpdateError);
const QString kNoReply = msg::text(msg::kUpdateNoReply);
const QString kNotAccepted = msg::text(msg::kUpdateReplyRefused);
const QString kFinishUnanswered = msg::text(msg::kUpdateFinishUnanswered);
const QString kFileChanged = msg::text(msg::kUpdateFileChanged);
const QString kNoMemory = msg::text(msg::kUpdateNoMemory);

constexpr MonitorColor kLineText = monitor_colors::navy;
constexpr MonitorColor kLineBackground = monitor_colors::white;

QString versionText(const DeviceIdentity &info)
{
    return QStringLiteral("v %1.%2").arg(info.versionMajor()).arg(info.versionMinor());
}

bool olderThan(const DeviceIdentity &a, const DeviceIdentity &b)
{
    if (a.versionMajor() != b.versionMajor())
        return a.versionMajor() < b.versionMajor();
    return a.versionMinor() < b.versionMinor();
}

} // namespace

FirmwareUpdate::FirmwareUpdate(ExchangeCycle &cycle, MessageMonitor &monitor, UserDialogs &dialogs,
                               const Clock &clock, const DeviceIdentity &identity,
                               FirmwareHost &host, QObject *parent)
    : QObject(parent), cycle_(cycle), monitor_(monitor), dialogs_(dialogs), clock_(clock),
      identity_(identity), host_(host)
{
    connect(&cycle_, &ExchangeCycle::requestCompleted, this, &FirmwareUpdate::requestCompleted);
}

bool FirmwareUpdate::updateAvailable() const
{
    return !running_ && cycle_.linkProtocol().hasRequestKind(RequestKind::WriteFirmwareBlock);
}

void FirmwareUpdate::updateFirmware(const QString &path)
{
    if (!updateAvailable() || path.isEmpty())
        return;
    const bool portOpen = host_.stopExchangeForUpdate();
    emit exchangeStoppedForUpdate();
    if (!portOpen)
        return;

    // Read without waiting: a named pipe would stop the window until a writer came. Size and
    // time are those of the file opened, taken before its bytes: a change while the
    // questions are open shows up before anything is sent.
    UserFile file;
    try {
        file = readUserFile(path, FirmwareImage::kSize);
    } catch (const std::bad_alloc &) {
        showError(kNoMemory);
        return;
    }
    if (!file.ok() && file.problem != UserFile::Problem::TooLarge) {
        showError(file.error);
        return;
    }
    const qint64 size = file.size;
    const QDateTime modified = file.modified;
    // A file too long is no image either.
    ImageCheck check;
    if (file.ok())
        check = checkFirmwareImage({reinterpret_cast<const std::uint8_t *>(file.bytes.constData()),
                                    static_cast<std::size_t>(file.bytes.size())});
    if (check.updateImageInfo)
        updateImageInfo_ = *check.updateImageInfo;
    if (!check.accepted()) {
        showError(kNotAnImage);
        return;
    }
    if (!askToLoad(updateImageInfo_))
        return;
    // While the questions were open the file may have changed.
    const QFileInfo now(path);
    if (now.size() != size || now.lastModified() != modified) {
        showError(kFileChanged);
        return;
    }
    startTransfer(path, std::move(file.bytes));
}

bool FirmwareUpdate::askToLoad(const DeviceIdentity &info)
{
    if (!host_.confirm(msg::text(msg::kUpdateQuestion)
                           .arg(info.versionMajor())
                           .arg(info.versionMinor()),
                       kTitle))
        return false;
    if (!isApplicationSignature(identity_))
        return true;
    // Only the version bytes of the info block have a meaning we can compare; the rest of it
    // (a build tag, say) is not checked against the module.
    if (!olderThan(info, identity_))
        return true;
    return host_.confirm(msg::text(msg::kOlderImageQuestion)
                             .arg(versionText(identity_), versionText(info)),
                         kTitle);
}

void FirmwareUpdate::startTransfer(const QString &path, QByteArray image)
{
    if (running_ || image.size() != qsizetype(FirmwareImage::kSize))
        return;
    path_ = path;
    image_ = std::move(image);
    running_ = true;
    outcomeUnknown_ = false;
    stepTaken_ = false;
    pendingEndLine_.clear();
    startedAt_ = clock_.now();
    moduleAtStart_ = identity_;
    verified_ = false;
    taken_ = false;
    endedAfterMs_ = -1;
    emit transferRunningChanged(true);
    firmwareBlockIndex_ = 0;
    setProgress(0);
    monitor_.appendMonitorLine(msg::text(msg::kUpdateStarted)
                                   .arg(QFileInfo(path_).fileName(), versionText(updateImageInfo_)),
                               kLineText, kLineBackground);
    sendFirmwareBlock(0);
}

void FirmwareUpdate::sendFirmwareBlock(std::uint32_t n)
{
    // From the bytes checked, never from the file again: a file rewritten meanwhile (even
    // with its size and time kept) must not reach the module.
    const qsizetype at = qsizetype(n) * qsizetype(firmwareBlock_.size());
    if (n >= FirmwareImage::kBlockCount || image_.size() < at + qsizetype(firmwareBlock_.size()))
        return;
    std::copy_n(image_.constData() + at, firmwareBlock_.size(),
                reinterpret_cast<char *>(firmwareBlock_.data()));
    cycle_.buildRequest(RequestKind::Idle);
    cycle_.buildRequest(isEmptyFirmwareBlock(firmwareBlock_) ? RequestKind::EmptyFirmwareBlock
                                                             : RequestKind::WriteFirmwareBlock,
                        blockSources());
    cycle_.armTimer(1);
}

RequestSources FirmwareUpdate::blockSources() const
{
    return RequestSources{.firmwareBlock = firmwareBlock_, .firmwareBlockIndex = firmwareBlockIndex_};
}

void FirmwareUpdate::replyArrived(RequestKind kind, const ZtlReply &reply,
                                  std::span<const std::uint8_t> data)
{
    if (!running_)
        return; // a late reply of a transfer that has ended
    inReplyStep_ = true;
    switch (kind) {
    case RequestKind::WriteFirmwareBlock:
        // Only the reply that acknowledges the block's last byte asks for the commit.
        if (reply.operation == static_cast<std::uint8_t>(ZtlOperation::ZtlFirmwareData) &&
            reply.address + reply.length == int(FirmwareImage::kBlockSize)) {
            stepTaken_ = true;
            cycle_.buildRequest(RequestKind::CommitFirmwareBlock, blockSources());
        }
        break;
    case RequestKind::CommitFirmwareBlock:
    case RequestKind::EmptyFirmwareBlock:
        // The dispatch hands over only a command reply (with or without the command
        // repeated): it says the block is in; nothing in it is used.
        stepTaken_ = true;
        blockCommitted();
        break;
    case RequestKind::VerifyFirmware:
        // The result is the second data byte; a reply that carries none cannot be judged.
        if (data.size() < 2)
            break;
        stepTaken_ = true;
        // Nonzero: the module found the image's CRC right.
        if (data[1] != 0) {
            verified_ = true;
            cycle_.buildRequest(RequestKind::FinishFirmwareUpdate);
        } else {
            end(QStringLiteral("модуль не подтвердил контрольную сумму образа."));
            showError(kVerifyRefused);
        }
        break;
    case RequestKind::FinishFirmwareUpdate:
        if (data.size() < 2)
            break;
        stepTaken_ = true;
        // Zero: the module has taken the new image.
        if (data[1] == 0) {
            restartAfterUpdate_ = true;
            taken_ = true;
            cycle_.buildRequest(RequestKind::RestartDevice);
            end(QStringLiteral("образ принят модулем, модуль перезапускается."));
        } else {
            end(QStringLiteral("модуль не завершил обновление."));
            showError(kFinishRefused);
        }
        break;
    default:
        break;
    }
    inReplyStep_ = false;
}

void FirmwareUpdate::blockCommitted()
{
    const std::uint32_t t = ++firmwareBlockIndex_;
    setProgress(t);
    if (t < FirmwareImage::kBlockCount) {
        sendFirmwareBlock(t);
        return;
    }
    cycle_.buildRequest(RequestKind::VerifyFirmware);
}

bool FirmwareUpdate::carriesTransferOn(const DeviceRequest &request) const
{
    switch (request.kind) {
    case RequestKind::WriteFirmwareBlock:
        return request.ztlAddress() + request.length == int(FirmwareImage::kBlockSize);
    case RequestKind::CommitFirmwareBlock:
    case RequestKind::EmptyFirmwareBlock:
    case RequestKind::VerifyFirmware:
    case RequestKind::FinishFirmwareUpdate:
        return true;
    default:
        return false;
    }
}

void FirmwareUpdate::requestCompleted(const DeviceRequest &request, const ReplyOutcome &outcome)
{
    const bool replied = outcome.replied();
    if (!pendingEndLine_.isEmpty()) {
        monitor_.appendMonitorLine(pendingEndLine_, kLineText, kLineBackground);
        pendingEndLine_.clear();
    }
    const bool taken = std::exchange(stepTaken_, false);
    if (!running_ || taken || !carriesTransferOn(request))
        return;
    // The image was verified and the module told to take it: without its answer nobody knows
    // whether it did.
    if (request.kind == RequestKind::FinishFirmwareUpdate && !replied) {
        stop(StopReason::FinishUnanswered);
        return;
    }
    stop(replied ? StopReason::NotAccepted : StopReason::NoReply);
}

void FirmwareUpdate::exchangeStopped()
{
    if (running_)
        end(QStringLiteral("прервано: обмен с модулем остановлен."));
}

void FirmwareUpdate::stop(StopReason reason)
{
    switch (reason) {
    case StopReason::FinishUnanswered:
        outcomeUnknown_ = true;
        end(QStringLiteral("исход неизвестен: модуль не ответил на завершение."));
        showError(kFinishUnanswered);
        break;
    case StopReason::NoReply:
        end(QStringLiteral("прервано: модуль не ответил."));
        showError(kNoReply);
        break;
    case StopReason::NotAccepted:
        end(QStringLiteral("прервано: ответ модуля не принят."));
        showError(kNotAccepted);
        break;
    }
}

void FirmwareUpdate::end(const QString &how)
{
    running_ = false;
    endedAfterMs_ = elapsedMs();
    const QString line = msg::text(msg::kUpdateEnded)
                             .arg(how)
                             .arg(firmwareBlockIndex_)
                             .arg(FirmwareImage::kBlockCount)
                             .arg(durationText(elapsedMs()));
    // Inside a reply step the reply's own monitor line is still to come; this one follows it.
    if (inReplyStep_)
        pendingEndLine_ = line;
    else
        monitor_.appendMonitorLine(line, kLineText, kLineBackground);
    emit transferRunningChanged(false);
}

void FirmwareUpdate::setProgress(std::uint32_t blocksDone)
{
    const qint64 elapsed = elapsedMs();
    if (blocksDone == 0)
        paceSamples_.clear();
    paceSamples_.emplace_back(blocksDone, elapsed);
    while (paceSamples_.size() > 2 &&
           blocksDone - paceSamples_[1].first >= kPaceBlocks)
        paceSamples_.pop_front();
    emit progressChanged(blocksDone, FirmwareImage::kBlockCount, elapsed);
}

FirmwareProgress FirmwareUpdate::progress() const
{
    FirmwareProgress p;
    if (paceSamples_.empty())
        return p;
    const auto &[firstBlocks, firstMs] = paceSamples_.front();
    const auto &[lastBlocks, lastMs] = paceSamples_.back();
    p.blocksDone = lastBlocks;
    p.elapsedMs = lastMs;
    p.recentBlocks = lastBlocks - firstBlocks;
    p.recentMs = lastMs - firstMs;
    return p;
}

void FirmwareUpdate::showError(const QString &text)
{
    MessageBoxRequest box;
    box.text = text;
    box.icon = DialogIcon::Error;
    box.buttons = DialogButtons::Ok;
    dialogs_.showMessage(box);
}

FirmwareTransfer FirmwareUpdate::lastTransfer() const
{
    return FirmwareTransfer{.module = moduleAtStart_,
                            .image = updateImageInfo_,
                            .blocksDone = firmwareBlockIndex_,
                            .blockCount = FirmwareImage::kBlockCount,
                            .verified = verified_,
                            .taken = taken_,
                            .elapsedMs = endedAfterMs_ >= 0 ? endedAfterMs_ : elapsedMs()};
}

qint64 FirmwareUpdate::elapsedMs() const
{
    return startedAt_.isValid() ? startedAt_.msecsTo(clock_.now()) : 0;
}

} // namespace ztl
