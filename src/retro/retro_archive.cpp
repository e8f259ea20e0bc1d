/*
 * Reads the module's archive through the exchange cycle, keeps it in a file, and shows and saves
 * it together with the monitor's lines. The count reply sizes a read and queues the record
 * requests; arriving pieces go into retroBuffer_ and are ticked off in arrived_, until the piece
 * that ends the archive leads to a written file or a report of gaps. requestCompleted follows the
 * same requests from the cycle's side and ends a read whose last piece never came; it needs the
 * reply step to have run first, as that sets pieceTaken_. Views work from the file and keep their
 * own records in shown_, apart from a read in progress.
 */
#include "retro/retro_archive.h"

#include "seams/clock.h"
#include "exchange/exchange_cycle.h"
#include "exchange/message_monitor.h"
#include "exchange/serial_port.h"
#include "link/user_file.h"
#include "retro/retro_csv.h"
#include "seams/user_dialogs.h"
#include "texts/messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <utility>

namespace ztl {

namespace {

const QString kNoRecords = msg::text(msg::kNoRetroRecords);
const QString kRecordsAccepted = msg::text(msg::kRetroAccepted);

} // namespace

RetroArchive::RetroArchive(SerialPort &port, ExchangeCycle &cycle, MessageMonitor &monitor,
                           UserDialogs &dialogs, const Clock &clock, QObject *parent)
    : QObject(parent), port_(port), cycle_(cycle), monitor_(monitor), dialogs_(dialogs),
      clock_(clock)
{
    // The archive of a view stays until the monitor is cleared; the monitor's own lines may
    // go before that.
    connect(&monitor_, &MessageMonitor::cleared, this, [this] {
        shown_.clear();
        shownLinesHeld_ = 0;
    });
    // The archive's lines stand at the head of the monitor, so a removed first line is one of them
    // as long as the count is above zero. The test also keeps the unsigned count from wrapping
    // when later lines are removed.
    connect(&monitor_, &MessageMonitor::firstLineRemoved, this, [this] {
        if (shownLinesHeld_ > 0)
            --shownLinesHeld_;
    });
    connect(&cycle_, &ExchangeCycle::requestCompleted, this, &RetroArchive::requestCompleted);
}

// Defined here because the header only declares QTemporaryDir, and unique_ptr needs the complete
// type to delete it.
RetroArchive::~RetroArchive() = default;

void RetroArchive::setFolder(const QString &folder)
{
    folder_ = folder;
}

// A folder that was given wins over the temporary one, even if the latter has been made already.
QString RetroArchive::filePath() const
{
    if (!folder_.isEmpty())
        return QDir(folder_).filePath(kFileName);
    if (ownFolder_)
        return ownFolder_->filePath(kFileName);
    return {};
}

// Makes the temporary folder on first need. A given folder is not checked here; if it cannot be
// written to, writing the file fails. The error text is set only when the result is false.
bool RetroArchive::ensureFolder(QString *error)
{
    if (!folder_.isEmpty() || ownFolder_)
        return true;
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                               QStringLiteral("/ztl-configurator-XXXXXX"));
    if (!dir->isValid()) {
        *error = dir->errorString();
        return false;
    }
    // Taken over only after the validity check, so ownFolder_ is either null or a folder that was
    // really made.
    ownFolder_ = std::move(dir);
    return true;
}

void RetroArchive::setProgress(int value)
{
    progress_ = std::clamp(value, 0, 100);
    const qint64 total = qint64(retroCount_) * RetroRecord::kSize;
    // At 100 the total is reported, because readComplete has already set arrivedCount_ back to 0
    // by then.
    const qint64 arrived = progress_ == 100 ? total : qint64(arrivedCount_);
    emit progressChanged(progress_, arrived, total, readStartedAt_.msecsTo(clock_.now()));
}

void RetroArchive::readArchive()
{
    if (!port_.isOpen())
        return;
    // The lead-in is queued before the protocol is tested, so it goes out even when the protocol
    // has no archive request and nothing further is asked.
    cycle_.queueLeadIn();
    if (!cycle_.linkProtocol().hasRequestKind(RequestKind::ReadRetroCount))
        return;
    // The start of the elapsed time that setProgress reports, so waiting for the count reply is
    // included.
    readStartedAt_ = clock_.now();
    cycle_.buildRequest(RequestKind::ReadRetroCount);
}

void RetroArchive::replyArrived(RequestKind kind, const ZtlReply &reply,
                                std::span<const std::uint8_t> data)
{
    if (kind == RequestKind::ReadRetroCount)
        retroCountAnswered(data);
    else if (kind == RequestKind::ReadRetroRecords)
        retroRecordsAnswered(reply.address, data);
}

void RetroArchive::retroCountAnswered(std::span<const std::uint8_t> data)
{
    if (data.empty())
        return;
    // Only the first byte is used. It limits an archive to 255 records, which at 71 bytes each is
    // 18105 bytes.
    retroCount_ = data[0];
    // A new read: pieces of an earlier one that are still to come count for this one.
    arrived_.assign(std::size_t(retroCount_) * RetroRecord::kSize, false);
    arrivedCount_ = 0;
    reading_ = retroCount_ != 0;
    pieceUnanswered_ = false;
    pieceRefused_ = false;
    // An empty archive ends here: no records are requested, reading_ is false, and the bar and the
    // file of an earlier read stay as they were.
    if (retroCount_ == 0) {
        MessageBoxRequest box;
        box.text = kNoRecords;
        box.icon = DialogIcon::Information;
        dialogs_.showMessage(box);
        return;
    }
    // Nothing where the protocol has none.
    cycle_.buildRequest(RequestKind::ReadRetroRecords, RequestSources{.retroCount = retroCount_});
    setProgress(0);
}

// Stores one piece at the offset that its address gives. A piece that is turned away leaves
// pieceTaken_ unset, and requestCompleted then counts its request as refused.
void RetroArchive::retroRecordsAnswered(std::uint16_t address, std::span<const std::uint8_t> data)
{
    const std::size_t total = std::size_t(retroCount_) * RetroRecord::kSize;
    const std::uint16_t base = requestKind(RequestKind::ReadRetroRecords).ztlAddress;
    if (address < base || data.empty() || arrived_.size() != total)
        return;
    const std::size_t offset = address - base;
    // This keeps the copy inside the archive. It also protects the division below: while no
    // records are expected total is 0, and a piece with data is always too long for that.
    if (offset + data.size() > total)
        return; // outside the archive: nothing stored
    std::copy(data.begin(), data.end(), retroBuffer_.begin() + std::ptrdiff_t(offset));
    pieceTaken_ = true;
    // A byte that arrives twice is counted once, so arrivedCount_ reaches total only when there is
    // no gap left.
    for (std::size_t i = offset; i < offset + data.size(); ++i) {
        if (!arrived_[i]) {
            arrived_[i] = true;
            ++arrivedCount_;
        }
    }
    // Each piece advances the bar by its share, rounded down. In an archive of more than 63
    // records a piece is less than 1 %, so there the bar shows the share of the bytes arrived
    // instead; either way it reaches its maximum only with a complete read.
    const int step = int(data.size() * 100 / total);
    // With 2 records total is 142, and a piece of 71 bytes is a step of 50. The second one would
    // make 100 but is held at 99, since only readComplete may show the maximum.
    if (step > 0)
        setProgress(std::min(99, progress_ + step));
    else
        setProgress(std::max(progress_, std::min(99, int(arrivedCount_ * 100 / total))));
    // The piece that reaches the archive's end closes the read even if an earlier one is missing;
    // readComplete finds that out from the count of bytes.
    if (offset + data.size() == total)
        readComplete();
}

void RetroArchive::readComplete()
{
    const std::size_t total = arrived_.size();
    // Worked out before the map and the count are cleared, as both are needed for the comparison.
    const bool whole = arrivedCount_ == total;
    arrived_.assign(total, false);
    arrivedCount_ = 0;
    if (!whole) {
        readIncomplete(); // the bar stays short, the last archive is kept
        return;
    }
    // Cleared before any dialog, so that when the last request completes, requestCompleted finds
    // no read under way and does not report it as incomplete.
    reading_ = false;

    setProgress(100);
    // The folder has to be made before filePath() is asked, which is empty until then; the &&
    // keeps that order. Whichever step fails fills in the error.
    QString error;
    // Told once the records are written out: only their taking the file's place is left.
    const bool kept = ensureFolder(&error) &&
                      writeRetroFile(retroBuffer_, retroCount_, filePath(), &error, [this] {
                          MessageBoxRequest box;
                          box.text = kRecordsAccepted;
                          box.icon = DialogIcon::Information;
                          dialogs_.showMessage(box);
                      });
    if (kept) {
        // Set only after the file was written, so the date belongs to the records in the file and
        // not to a read that could not be kept.
        fileDate_ = clock_.now().date();
        return;
    }
    // If no folder could be made there is no path to show, and the message names just the file.
    MessageBoxRequest box;
    box.text =
        msg::text(msg::kRetroNotKept)
            .arg(QDir::toNativeSeparators(filePath().isEmpty() ? kFileName : filePath()), error);
    box.icon = DialogIcon::Warning;
    dialogs_.showMessage(box);
}

void RetroArchive::requestCompleted(const DeviceRequest &request, const ReplyOutcome &outcome)
{
    const bool replied = outcome.replied();
    // Without a reply retroCountAnswered does not run, so this is where the user learns that the
    // read never started.
    if (request.kind == RequestKind::ReadRetroCount && !replied) {
        MessageBoxRequest box;
        box.text = msg::text(msg::kRetroUnanswered);
        box.icon = DialogIcon::Warning;
        dialogs_.showMessage(box);
        return;
    }
    // Read and reset before the kind is tested, so a mark left by one piece cannot be credited to
    // a later request.
    const bool taken = std::exchange(pieceTaken_, false);
    if (request.kind != RequestKind::ReadRetroRecords || !reading_)
        return;
    if (!taken) {
        // A piece that was not stored is unanswered if no reply came and refused if one did. Both
        // marks last until the next count reply, so one read can report both.
        pieceUnanswered_ = pieceUnanswered_ || !replied;
        pieceRefused_ = pieceRefused_ || replied;
    }
    // The read's last request done without every piece: the read is over.
    for (std::size_t i = 0; i < cycle_.requestQueue().count(); ++i) {
        if (cycle_.requestQueue().at(i).kind == RequestKind::ReadRetroRecords)
            return;
    }
    readIncomplete();
}

void RetroArchive::readIncomplete()
{
    reading_ = false;
    arrived_.assign(arrived_.size(), false);
    arrivedCount_ = 0;
    // Both reasons are named if both apply. Neither is set when the end of the archive arrived
    // with a gap but no failed piece was noted, and then the general wording is used.
    QStringList why;
    if (pieceUnanswered_)
        why << QStringLiteral("модуль не ответил на часть запросов");
    if (pieceRefused_)
        why << QStringLiteral("часть ответов модуля не принята");
    MessageBoxRequest box;
    box.text = msg::text(msg::kRetroIncomplete)
                   .arg(why.isEmpty() ? QStringLiteral("часть посылок не получена")
                                      : why.join(QStringLiteral(", ")));
    box.icon = DialogIcon::Warning;
    dialogs_.showMessage(box);
}

void RetroArchive::removeRetroFile()
{
    // The path is fetched first because it depends on ownFolder_. Resetting that deletes the
    // temporary folder; a folder given by setFolder stays and loses only the file.
    const QString path = filePath();
    if (!path.isEmpty())
        QFile::remove(path);
    ownFolder_.reset();
    fileDate_ = QDate();
}

void RetroArchive::showArchive()
{
    std::vector<std::uint8_t> buffer(kRetroBufferSize);
    const QString path = filePath();
    const int n = path.isEmpty() ? 0 : readRetroFile(buffer, path);
    // Nothing to show leaves the monitor's present lines alone, as it is cleared only after this
    // test.
    if (n == 0) {
        MessageBoxRequest box;
        box.text = kNoRecords;
        box.icon = DialogIcon::Information;
        dialogs_.showMessage(box);
        return;
    }
    // Clearing also empties shown_ through the cleared signal, so the new records are gathered in
    // a local vector and put in place once their lines are written.
    monitor_.clear();
    std::vector<RetroRecord> shown;
    shown.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const RetroRecord r = RetroRecord::fromBytes(
            std::span<const std::uint8_t>(buffer).subspan(std::size_t(i) * RetroRecord::kSize));
        const RetroLineColors colors = retroLineColors(r);
        monitor_.appendMonitorLine(formatRetroLine(r), colors.text, colors.background);
        shown.push_back(r);
    }
    shown_ = std::move(shown);
    // The monitor may have dropped lines while the loop was adding them. If 255 records were
    // written and it holds 200 lines, 200 of the archive's lines are left at its head.
    shownLinesHeld_ = std::min<std::size_t>(shown_.size(), std::size_t(monitor_.lineCount()));
    shownDate_ = fileDate_;
}

RetroArchive::SaveFormat RetroArchive::saveFormatFor(const QString &path, const QString &filter)
{
    // "log.txt" is text even under the CSV filter, and "log.CSV" is a table under either. Any
    // other suffix, as in "log.dat", counts like none and leaves the choice to the filter.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool csv = suffix == QLatin1String("csv") ||
                     (suffix != QLatin1String("txt") && filter == kCsvFilter);
    return csv ? SaveFormat::Csv : SaveFormat::Text;
}

void RetroArchive::saveMonitor(const QString &path, SaveFormat format)
{
    if (path.isEmpty())
        return;
    if (format == SaveFormat::Csv)
        saveCsv(path);
    else
        saveText(path);
}

QStringList RetroArchive::linesToSave() const
{
    QStringList lines;
    lines.reserve(qsizetype(shown_.size()) + monitor_.lineCount());
    // The archive's lines as the view wrote them, padded as the monitor pads its lines.
    for (const RetroRecord &r : shown_)
        lines.append(formatRetroLine(r).leftJustified(MessageMonitor::kLineWidth, QLatin1Char(' ')));
    // Skips the archive's lines still in the monitor, already written from shown_. With 10 records
    // shown and 4 of their lines pushed out, shownLinesHeld_ is 6 and the monitor's lines from
    // index 6 on are added.
    lines.append(monitor_.lines().mid(qsizetype(shownLinesHeld_)));
    return lines;
}

void RetroArchive::saveText(const QString &path)
{
    QString text;
    // Lines end in CR LF on every platform, the last one included.
    for (const QString &line : linesToSave()) {
        text.append(line);
        text.append(QStringLiteral("\r\n"));
    }
    // The platform's own 8-bit encoding: UTF-8 on Linux, the ANSI code page on Windows.
    QStringEncoder encoder(QStringConverter::System);
    const QByteArray bytes = encoder.encode(text);
    saveWhole(path, bytes);
}

QByteArray RetroArchive::csvBytes() const
{
    const QStringList others = monitor_.lines().mid(qsizetype(shownLinesHeld_));
    // Uses the date noted at the view, so a later read that replaces the file does not change the
    // date given with the records on screen.
    return retroCsvFile(shown_, shownDate_, others);
}

void RetroArchive::saveCsv(const QString &path)
{
    saveWhole(path, csvBytes());
}

bool RetroArchive::saveWhole(const QString &path, const QByteArray &bytes)
{
    // A save puts a new file in the old one's place: a pipe or a device is left alone.
    QString problem = saveTargetProblem(path);
    if (problem.isEmpty()) {
        QSaveFile file(path);
        // The steps stop at the first failure, including a write shorter than the data. The file
        // takes its place only in commit, so a failure leaves an existing one untouched and its
        // reason goes into the message.
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
            return true;
        problem = file.errorString();
    }
    MessageBoxRequest box;
    box.text = msg::text(msg::kMonitorNotSaved)
                   .arg(QDir::toNativeSeparators(path), problem);
    box.icon = DialogIcon::Warning;
    dialogs_.showMessage(box);
    return false;
}

} // namespace ztl
