#pragma once

#include "device/reply_receiver.h"
#include "protocol/device_request.h"
#include "protocol/reply_outcome.h"
#include "protocol/ztl_codec.h"
#include "retro/retro_record.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

class QTemporaryDir;

namespace ztl {

class Clock;
class ExchangeCycle;
class MessageMonitor;
class SerialPort;
class UserDialogs;

// The module's packet archive: reading it into "retro.bin", showing it in the monitor and
// saving the monitor as text or as a table. A part of the session, which hands it the archive
// replies.
//
// Choices of this implementation:
// - The buffer holds every record a one-byte count can report (255), and so does the file.
//   A reply whose address or length reaches outside the archive the module reported stores
//   nothing and does not move the bar.
// - The bar advances by ⌊c × 100 / (71 × retroCount)⌋ for a piece of c bytes and is set to its
//   maximum when the read is complete. Where that step is 0 (more than 63 records) the bar
//   follows the share of the bytes arrived, short of the maximum.
// - A read is complete only when every one of its bytes has arrived. When a piece's reply is
//   lost (or refused), the bar stays short of its maximum, the last complete archive is kept,
//   and once the read's last request is done the user is told that the archive was not read
//   whole and why. An unanswered count request is said too.
// - "retro.bin" lives in a folder of the program's own for this run (a temporary folder made
//   when the first archive is kept, removed with the session), unless a folder is given.
//   Closing removes only that file; the process's current folder is never touched.
// - The file is replaced whole or not at all. "Ретро посылки приняты." is shown once the
//   records are written out and only their taking the file's place is left; when the file
//   cannot be written the user is told why instead.
// - The viewer reads the file into a buffer of its own, so a read in progress is not
//   disturbed.
// - Saving writes the text whole or not at all and names the file and the reason when it
//   cannot. Besides text it offers CSV.
// - An archive shown in the monitor is not lost to the lines that come after it: polling
//   pushes the first lines out of the monitor within seconds, but until the monitor is
//   cleared (the next view, a new connection) a save writes every packet of the archive that
//   was shown, followed by the monitor's lines that came after it.
class RetroArchive : public QObject, public ReplyReceiver {
    Q_OBJECT
public:
    static inline const QString kFileName = QStringLiteral("retro.bin");
    static inline const QString kTextFilter = QStringLiteral("текстовый (*.txt)");
    static inline const QString kCsvFilter = QStringLiteral("CSV (*.csv)");
    // The filters a save offers, text first.
    static inline const QString kSaveFilters = kTextFilter + QStringLiteral(";;") + kCsvFilter;

    enum class SaveFormat { Text, Csv };
    // A name typed with its suffix says what it wants; without one, the filter chosen does.
    static SaveFormat saveFormatFor(const QString &path, const QString &filter);

    // Everything given must outlive the archive.
    RetroArchive(SerialPort &port, ExchangeCycle &cycle, MessageMonitor &monitor,
                 UserDialogs &dialogs, const Clock &clock, QObject *parent = nullptr);
    ~RetroArchive() override;

    // The folder for "retro.bin"; empty (the default): a temporary folder of our own.
    void setFolder(const QString &folder);
    // Where "retro.bin" is (or would be); empty while no folder of our own has been made.
    QString filePath() const;

    // Asks the module for its archive (over ZTL-USB, with the port open); the records go to
    // "retro.bin" once every byte has arrived.
    void readArchive();
    // Writes the archive of "retro.bin" into the monitor, which is cleared first.
    void showArchive();
    // Saves the monitor (the archive shown, whole, then the lines after it) to path; says why
    // when it cannot.
    void saveMonitor(const QString &path, SaveFormat format);

    // The reply steps, for valid ZTL-USB replies to ReadRetroCount and ReadRetroRecords.
    void replyArrived(RequestKind kind, const ZtlReply &reply,
                      std::span<const std::uint8_t> data) override;
    void retroCountAnswered(std::span<const std::uint8_t> data);
    void retroRecordsAnswered(std::uint16_t address, std::span<const std::uint8_t> data);

    // The window closes: the archive file goes.
    void removeRetroFile();

    std::uint8_t retroCount() const { return retroCount_; }
    const std::array<std::uint8_t, kRetroBufferSize> &retroBuffer() const { return retroBuffer_; }
    // The archive shown, and the monitor's other lines, as the CSV file holds them.
    QByteArray csvBytes() const;
    // RdRetroPrBar's position, 0 to 100.
    int progress() const { return progress_; }

signals:
    // The bar's position (0 to 100, the maximum only for a whole read), bytesArrived of the
    // archive's bytesTotal in, elapsedMs since the count was asked for.
    void progressChanged(int barPercent, qint64 bytesArrived, qint64 bytesTotal, qint64 elapsedMs);

private:
    void setProgress(int value);
    void readComplete();
    // Follows the read's requests: a piece that did not arrive, and the read's end.
    void requestCompleted(const DeviceRequest &request, const ReplyOutcome &outcome);
    // The read ended without every byte: the user is told why; the last archive stays.
    void readIncomplete();
    bool ensureFolder(QString *error);
    void saveText(const QString &path);
    void saveCsv(const QString &path);
    bool saveWhole(const QString &path, const QByteArray &bytes);

    SerialPort &port_;
    ExchangeCycle &cycle_;
    MessageMonitor &monitor_;
    UserDialogs &dialogs_;
    const Clock &clock_;

    QString folder_;
    std::unique_ptr<QTemporaryDir> ownFolder_;

    std::uint8_t retroCount_ = 0;
    std::array<std::uint8_t, kRetroBufferSize> retroBuffer_{};
    std::vector<bool> arrived_; // per byte of the read in progress
    std::size_t arrivedCount_ = 0;
    QDateTime readStartedAt_;
    bool reading_ = false;          // a read with records is under way
    bool pieceTaken_ = false;       // the piece just answered was stored
    bool pieceUnanswered_ = false;  // a piece of this read got no reply
    bool pieceRefused_ = false;     // a piece of this read got a reply that was not taken
    int progress_ = 0;
    QDate fileDate_; // the PC's date of the read that wrote the file

    // The records the last view wrote at the head of the monitor, kept until the monitor is
    // cleared, and how many of their lines the monitor still holds at its head.
    std::vector<RetroRecord> shown_;
    std::size_t shownLinesHeld_ = 0;
    QDate shownDate_;
    // The lines a save writes: the archive shown, whole, then the monitor's other lines.
    QStringList linesToSave() const;
};

} // namespace ztl
