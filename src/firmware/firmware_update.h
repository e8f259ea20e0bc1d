#pragma once

#include "device/device_identity.h"
#include "device/reply_receiver.h"
#include "firmware/firmware_image.h"
#include "protocol/device_request.h"
#include "protocol/reply_outcome.h"
#include "protocol/request_builder.h"
#include "protocol/ztl_codec.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <utility>

namespace ztl {

class Clock;
class ExchangeCycle;
class MessageMonitor;
class UserDialogs;

// What the update needs of the session that owns it.
class FirmwareHost {
public:
    virtual ~FirmwareHost() = default;
    // The exchange is stopped for an update: the exchange timer stopped, the port closed and
    // opened afresh, the queue emptied, the views taken down and polling switched off. Returns
    // whether the port is open afterwards.
    virtual bool stopExchangeForUpdate() = 0;
    // A Yes/No question (warning icon, No the default, kept on top); true for Yes.
    virtual bool confirm(const QString &text, const QString &title) = 0;
};

// How the last transfer went, in numbers: what a record of the update keeps.
struct FirmwareTransfer {
    DeviceIdentity module; // the module's last identification when the transfer started
    DeviceIdentity image;  // the image's info block
    std::uint32_t blocksDone = 0;
    std::uint32_t blockCount = FirmwareImage::kBlockCount;
    bool verified = false; // the module found the image's CRC right
    bool taken = false;    // and answered "finish" with the image taken
    qint64 elapsedMs = 0;  // from the start to the end (or to now while it runs)
};

// Loading a new firmware image into the module: the file is checked and confirmed, then sent
// block by block through the request queue (an Idle, then 36 data chunks and a commit, or one
// empty-block command), verified by the module, finished, and the module restarted. The port's
// loss during that restart is the session's port-loss check, which reads restartAfterUpdate().
//
// Choices of this implementation:
// - A transfer never stalls. When the request that should carry it
//   on (a block's last chunk, a commit or empty-block command, the verification, the finish)
//   ends without a reply, it stops with "Обновление ПО прервано: модуль не ответил."; when a
//   reply came but could not be taken (a faulty frame, a chunk the module did not take whole,
//   a result byte missing), with "Обновление ПО прервано: ответ модуля не принят.". Lost
//   replies to the other chunks need nothing: the module's verification finds a missing chunk.
//   The one exception is "finish": the module may have taken the verified image without its
//   answer arriving, so a lost answer ends the update with an unknown outcome
//   (outcomeUnknown()) and a message telling the user to reconnect and check the version.
// - The file is read once. The bytes checked are held for the whole transfer and the blocks
//   are sent from them: a file rewritten meanwhile (even keeping its size and time) changes
//   nothing that reaches the module. A file whose size or modification time changed while
//   the questions were open is refused with
//   "Обновление ПО прервано: файл обновления изменился." before anything is sent.
// - Every stop is reported with the error icon and ends the transfer. When the session
//   stops the exchange under a transfer (the port lost, polling switched off) the transfer
//   ends without a message box of its own: the session says what happened.
// - A port that cannot be opened (the session has warned) starts no transfer.
// - When the module was identified as running its application, a second question warns before
//   loading an older version than the module's; No stops as the first No does. Nothing else of
//   the info block is compared with the module: only its version bytes have a defined meaning.
// - The monitor gets a line when an update starts (the file, the image's version) and when it
//   ends (how, the blocks sent, the time it took).
// - Progress is reported as the blocks done and the time elapsed; the window's bar and tool tip
//   and the command line's progress line are made from them.
class FirmwareUpdate : public QObject, public ReplyReceiver {
    Q_OBJECT
public:
    static inline const QString kFileFilter = QStringLiteral("бинарный (*.bin)");

    // Everything given must outlive the update; identity is the module's last identification.
    FirmwareUpdate(ExchangeCycle &cycle, MessageMonitor &monitor, UserDialogs &dialogs,
                   const Clock &clock, const DeviceIdentity &identity, FirmwareHost &host,
                   QObject *parent = nullptr);

    // An update can start now: none is running and the link speaks ZTL-USB.
    bool updateAvailable() const;
    // Checks the file at path, asks for confirmation and starts sending it; nothing happens
    // while no update is available.
    void updateFirmware(const QString &path);
    // Sends image, the FirmwareImage::kSize bytes read from the file at path (which names it
    // in the monitor): an image of another size starts nothing.
    void startTransfer(const QString &path, QByteArray image);
    // Queues the requests of block n of the image.
    void sendFirmwareBlock(std::uint32_t n);
    // The reply steps, for valid ZTL-USB replies to the firmware requests.
    void replyArrived(RequestKind kind, const ZtlReply &reply,
                      std::span<const std::uint8_t> data) override;
    // The session stopped the exchange and emptied the queue: a transfer in progress ends.
    void exchangeStopped();

    bool transferRunning() const { return running_; }
    bool restartAfterUpdate() const { return restartAfterUpdate_; }
    // The last update ended without the module's answer to "finish": it may or may not have
    // taken the image (it would run it after its next restart).
    bool outcomeUnknown() const { return outcomeUnknown_; }
    void clearRestartAfterUpdate() { restartAfterUpdate_ = false; }

    // Where the transfer stands (the last one, once it has ended): its blocks done, the time
    // elapsed, and its pace over the last kPaceBlocks blocks.
    FirmwareProgress progress() const;
    static constexpr std::uint32_t kPaceBlocks = 8;

    // The block in hand: n while block n is on its way, the block count once all are in.
    std::uint32_t firmwareBlockIndex() const { return firmwareBlockIndex_; }
    const DeviceIdentity &updateImageInfo() const { return updateImageInfo_; }
    // The last transfer started, as numbers (all zero before the first).
    FirmwareTransfer lastTransfer() const;
    QString fileName() const { return path_; }

signals:
    // The exchange was stopped for an update (whether or not the port opened again): the
    // file is checked next.
    void exchangeStoppedForUpdate();
    // blocksDone of blockCount blocks are in, elapsedMs after the transfer started.
    void progressChanged(std::uint32_t blocksDone, std::uint32_t blockCount, qint64 elapsedMs);
    // A transfer started (true) or ended, however it ended (false).
    void transferRunningChanged(bool running);

private:
    // The block in hand and its index, for the requests that carry them.
    RequestSources blockSources() const;
    enum class StopReason { FinishUnanswered, NoReply, NotAccepted };

    void requestCompleted(const DeviceRequest &request, const ReplyOutcome &outcome);
    bool carriesTransferOn(const DeviceRequest &request) const;
    bool askToLoad(const DeviceIdentity &info);
    void blockCommitted();
    void setProgress(std::uint32_t blocksDone);
    void showError(const QString &text);
    void stop(StopReason reason);
    // The transfer is over: reported so, and the monitor told how it ended.
    void end(const QString &how);
    qint64 elapsedMs() const;

    ExchangeCycle &cycle_;
    MessageMonitor &monitor_;
    UserDialogs &dialogs_;
    const Clock &clock_;
    const DeviceIdentity &identity_;
    FirmwareHost &host_;

    DeviceIdentity updateImageInfo_;
    std::array<std::uint8_t, FirmwareImage::kBlockSize> firmwareBlock_{};
    std::uint32_t firmwareBlockIndex_ = 0;
    bool restartAfterUpdate_ = false;
    bool outcomeUnknown_ = false;

    bool running_ = false;
    bool inReplyStep_ = false;
    bool stepTaken_ = false; // the reply step of the request just answered carried the transfer on
    QString pendingEndLine_; // written once the reply's own monitor line is out
    QString path_;
    QByteArray image_; // the image as checked: the blocks are sent from here
    QDateTime startedAt_;
    DeviceIdentity moduleAtStart_;
    bool verified_ = false;
    bool taken_ = false;
    qint64 endedAfterMs_ = -1; // -1 while the transfer runs
    // The blocks done and the ms elapsed at the last progress reports, back to kPaceBlocks
    // blocks before the last.
    std::deque<std::pair<std::uint32_t, qint64>> paceSamples_;
};

} // namespace ztl
