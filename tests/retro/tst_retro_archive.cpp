// The archive through the session, in virtual time on the fake port, against a scripted module
// that serves an archive and can lose replies: the requests of a read and the bar, the empty
// archive, Modbus-RTU and a closed port, lost pieces, replies outside the archive, a file that
// cannot be written, the view, saving as text and as CSV, and closing.
#include "retro/retro_archive.h"
#include "retro_rig.h"
#include "session/session_fixture.h"
#include "support/fifo_guard.h"

#include <QSignalSpy>
#include <QtTest>

#include <set>

using namespace ztl;
using namespace ztl::test;

using K = RequestKind;
// A test-data column goes through QVariant, so the vector of kinds that whatTheButtonQueues
// fetches is declared as a metatype here, outside any namespace as the macro requires.
Q_DECLARE_METATYPE(std::vector<ztl::RequestKind>)

namespace {

const QString kAccepted = QStringLiteral("Ретро посылки приняты.");
const QString kNoRecords = QStringLiteral("Нет ретро посылок.");

// A module that knows only its archive: the count command and reads at 0x800 onwards.
struct ArchiveModule {
    // One read request as it arrived: the address asked for and the number of bytes wanted. It is
    // kept even when the reply is withheld.
    struct Piece {
        int address = 0;
        int count = 0;
    };
    FakeSerialPort &port;
    QByteArray archive;
    std::set<int> lostReads; // reads (counted from 0 over the module's life) left unanswered
    std::vector<Piece> pieces;
    int countRequests = 0;

    explicit ArchiveModule(FakeSerialPort &p, QByteArray records = {})
        : port(p), archive(std::move(records))
    {
        // The port keeps a callback holding the raw address of this object, so the module must
        // stay where it was built for as long as the port may call it. Rig holds it through a
        // unique_ptr.
        port.setResponder([this](const QByteArray &frame) { answer(frame); });
    }

    // Plays the module's side for one request frame. Byte 4 selects the operation, bytes 2 and 3
    // carry the address and the data starts at byte 5. A frame that is neither the count command
    // nor a read gets no reply.
    void answer(const QByteArray &frame)
    {
        const auto op = std::uint8_t(frame[4]);
        // High byte first: the second piece of an archive arrives as 08 2D, that is 0x82D = 0x800
        // + 45.
        const int address = (std::uint8_t(frame[2]) << 8) | std::uint8_t(frame[3]);
        QByteArray reply;
        if (op == 2 && std::uint8_t(frame[5]) == 2) {
            ++countRequests;
            // The count is the number of whole 71-byte records and travels in a single byte, so
            // 255 records are the most this module can report.
            reply = ztlReply(2, 0, QByteArray(1, char(archive.size() / 71)));
        } else if (op == 0) {
            const int n = (std::uint8_t(frame[5]) << 8) | std::uint8_t(frame[6]);
            // Noted before the check for a loss, so a lost read still counts and its index in
            // lostReads is simply the size minus one.
            pieces.push_back({address, n});
            if (lostReads.count(int(pieces.size()) - 1))
                return;
            // Archive byte 0 answers to address 0x800. mid() stops at the end of the archive, so a
            // read reaching past it would get a shorter reply.
            reply = ztlReply(0, std::uint16_t(address), archive.mid(address - 0x800, n));
        } else {
            return;
        }
        // The reply comes 5 ms of virtual time after the request has had time to cross the wire.
        port.deliverAfter(port.wireTimeMs(frame.size()) + 5, reply);
    }
};

// A started session on the fake port with the scripted module behind it. The module starts with an
// empty archive; a test sets one, directly or through read(), before its exchange runs.
struct Rig {
    SessionFixture f;
    // Declared after the fixture and so destroyed before it: the module refers to the fixture's
    // port.
    std::unique_ptr<ArchiveModule> module;

    explicit Rig(int protocol = 0)
    {
        f.directory.addPort(1);
        f.writeSettings(portSection(1, 19200, 0, 1, protocol, 1));
        f.make();
        f.session->start();
        module = std::make_unique<ArchiveModule>(*f.port);
    }
    ModuleSession &session() { return *f.session; }
    RetroArchive &retro() { return f.session->retro(); }
    // Runs the exchange until the queue is empty (polling is off, so it then stops).
    void run()
    {
        // The condition does the work by advancing the port to its next event. The cap ends the
        // loop even if events kept coming.
        for (int i = 0; i < 100000 && f.port->advanceToNextEvent(); ++i) {
        }
    }
    // The monitor saved as the window saves it: a file chosen among the text and CSV filters.
    void save()
    {
        // Answers come from what the test queued in the fake dialogs beforehand. With nothing
        // queued the dialog counts as cancelled, the path is empty and nothing is saved.
        const UserDialogs::SaveFileChoice choice =
            f.dialogs.chooseFileToSaveAs(RetroArchive::kSaveFilters);
        if (!choice.path.isEmpty())
            retro().saveMonitor(choice.path, RetroArchive::saveFormatFor(choice.path, choice.filter));
    }
    // One complete read from the request to an idle port. Messages are not cleared, so they add up
    // over several reads in one test.
    void read(const QByteArray &archive)
    {
        module->archive = archive;
        retro().readArchive();
        run();
    }
    QStringList messageTexts() const
    {
        QStringList texts;
        for (const MessageBoxRequest &m : f.dialogs.messages)
            texts.append(m.text);
        return texts;
    }
};

// Returns a deep copy, so a snapshot taken before a reply stays as it was when the buffer changes.
QByteArray bufferBytes(const RetroArchive &a)
{
    return QByteArray(reinterpret_cast<const char *>(a.retroBuffer().data()),
                      qsizetype(a.retroBuffer().size()));
}

} // namespace

// Each test builds its own Rig, so no session state passes from one test or data row to the next.
// A slot ending in _data fills the table for the slot of the same name without the ending.
class TestRetroArchive : public QObject {
    Q_OBJECT
private slots:
    void readSequence_data();
    void readSequence();
    void emptyArchive();
    void whatTheButtonQueues_data();
    void whatTheButtonQueues();
    void lostPiece_data();
    void lostPiece();
    void repliesOutsideTheArchive_data();
    void repliesOutsideTheArchive();
    void fileCannotBeWritten();
    void viewShowsTheArchive();
    void save_data();
    void save();
    void savedArchiveOutlivesItsLines_data();
    void savedArchiveOutlivesItsLines();
    void saveFailureIsReported();
    void saveTargetThatIsNoFile_data();
    void saveTargetThatIsNoFile();
    void closingRemovesOnlyOurFile_data();
    void closingRemovesOnlyOurFile();
};

// The archive is fetched in pieces of 45 bytes, the last one shorter. For 2 records, 142 bytes
// make three full pieces and one of 7. The first step is the truncated percentage 45 * 100 / 142 =
// 31, and the truncated steps add up: 31 * 3 + 4 = 97 before the maximum is set.
void TestRetroArchive::readSequence_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<int>("lastPiece");
    QTest::addColumn<int>("firstStep");
    QTest::addColumn<int>("barBeforeMax");
    QTest::newRow("1 record") << 1 << 2 << 26 << 63 << 99;
    // The count reply then repeats the request byte for byte and adds its end mark.
    QTest::newRow("2 records") << 2 << 4 << 7 << 31 << 97;
    // 1775 bytes are 39 full pieces and one of 20. Truncation costs most here: 39 steps of 2 and
    // one of 1 reach only 79, and the final signal jumps to 100.
    QTest::newRow("25 records") << 25 << 40 << 20 << 2 << 79;
    // The largest count one byte can carry: 18105 bytes, 402 full pieces and one of 15. Here 45
    // bytes are less than one percent, so the first step is 0, yet the bar must still climb to 99;
    // adding up truncated steps would leave it at 0.
    QTest::newRow("255 records") << 255 << 403 << 15 << 0 << 99;
}

void TestRetroArchive::readSequence()
{
    QFETCH(int, count);
    QFETCH(int, pieces);
    QFETCH(int, lastPiece);
    QFETCH(int, firstStep);
    QFETCH(int, barBeforeMax);
    Rig rig;
    const QByteArray archive = variedArchive(count);
    rig.module->archive = archive;
    QSignalSpy bar(&rig.session().retro(), &RetroArchive::progressChanged);
    // Starts as true so that the check below also fails if no message ever appears.
    bool fileAtMessage = true;
    rig.f.dialogs.onMessage = [&](const MessageBoxRequest &) {
        fileAtMessage = QFile::exists(rig.retro().filePath());
    };

    rig.retro().readArchive();
    // Before any time passes only the lead-in and the count request are queued. How many reads
    // follow depends on the count reply.
    QCOMPARE(rig.f.queuedKinds(), (std::vector<K>{K::Idle, K::ReadRetroCount}));
    rig.run();

    QCOMPARE(rig.module->countRequests, 1);
    QCOMPARE(int(rig.module->pieces.size()), pieces);
    for (int i = 0; i < pieces; ++i) {
        // The pieces must follow each other without gaps or overlap: 0x800, 0x82D, 0x85A and so
        // on.
        QCOMPARE(rig.module->pieces[std::size_t(i)].address, 0x800 + 45 * i);
        QCOMPARE(rig.module->pieces[std::size_t(i)].count, i + 1 < pieces ? 45 : lastPiece);
    }
    QCOMPARE(bar.count(), pieces + 2); // reset, one step per piece, the maximum
    QCOMPARE(bar.first().at(0).toInt(), 0);
    QCOMPARE(bar.at(1).at(0).toInt(), firstStep);
    // The last signal sets the maximum, so the one before it shows where the steps alone have
    // brought the bar.
    QCOMPARE(bar.at(bar.count() - 2).at(0).toInt(), barBeforeMax);
    QCOMPARE(bar.last().at(0).toInt(), 100);
    for (int i = 1; i < bar.count(); ++i)
        QVERIFY(bar.at(i).at(0).toInt() >= bar.at(i - 1).at(0).toInt());
    // Beside the bar's position, the bytes in and the archive's size.
    QCOMPARE(bar.at(1).at(1).toLongLong(), qint64(std::min<qsizetype>(45, archive.size())));
    QCOMPARE(bar.last().at(1).toLongLong(), qint64(archive.size()));
    QCOMPARE(bar.last().at(2).toLongLong(), qint64(archive.size()));

    QCOMPARE(rig.messageTexts(), QStringList{kAccepted});
    QCOMPARE(rig.f.dialogs.messages[0].icon, DialogIcon::Information);
    QCOMPARE(rig.f.dialogs.messages[0].buttons, DialogButtons::Ok);
    QVERIFY(!fileAtMessage); // told first, then the file takes its place
    const QString path = rig.retro().filePath();
    QCOMPARE(QFileInfo(path).fileName(), QString("retro.bin"));
    // The archive must not land in the current folder, where a "retro.bin" of the user's may lie;
    // closingRemovesOnlyOurFile depends on this.
    QVERIFY(QFileInfo(path).absolutePath() != QDir::currentPath());
    QCOMPARE(fileBytes(path), archive);
}

// A count of 0 ends the read at once: no piece is requested, the user is told and no file appears.
void TestRetroArchive::emptyArchive()
{
    Rig rig;
    QSignalSpy bar(&rig.session().retro(), &RetroArchive::progressChanged);
    rig.read(QByteArray());
    QCOMPARE(rig.module->countRequests, 1);
    QVERIFY(rig.module->pieces.empty());
    QCOMPARE(rig.messageTexts(), QStringList{kNoRecords});
    QCOMPARE(rig.f.dialogs.messages[0].icon, DialogIcon::Information);
    // Not even the reset to 0 is signalled, which is the first signal of a read that has records.
    QCOMPARE(bar.count(), 0);
    QVERIFY(!QFile::exists(rig.retro().filePath()));
}

void TestRetroArchive::whatTheButtonQueues_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("open");
    QTest::addColumn<std::vector<K>>("kinds");
    QTest::newRow("ZTL-USB") << 0 << true << std::vector<K>{K::Idle, K::ReadRetroCount};
    QTest::newRow("Modbus-RTU: only the lead-in") << 1 << true << std::vector<K>{K::Idle};
    QTest::newRow("port closed") << 0 << false << std::vector<K>{};
}

void TestRetroArchive::whatTheButtonQueues()
{
    QFETCH(int, protocol);
    QFETCH(bool, open);
    QFETCH(std::vector<K>, kinds);
    Rig rig(protocol);
    rig.module->archive = variedArchive(3);
    // Closed only after the session has started, so the button meets a port that was open before.
    if (!open)
        rig.f.port->setOpen(false);
    rig.retro().readArchive();
    QCOMPARE(rig.f.queuedKinds(), kinds);
    rig.run();
    QCOMPARE(rig.module->countRequests, protocol == 0 && open ? 1 : 0);
    // In the Modbus row the lead-in is queued and run, yet no frame leaves the port and the user
    // sees no message.
    if (protocol != 0 || !open) {
        QVERIFY(rig.f.port->sentFrames().isEmpty());
        QVERIFY(rig.f.dialogs.messages.empty());
    }
}

// Three records are 213 bytes: four pieces of 45 and one of 33, so the indexes run from 0 to 4.
void TestRetroArchive::lostPiece_data()
{
    QTest::addColumn<int>("lost"); // which of the five pieces of three records
    QTest::newRow("a middle piece") << 1;
    QTest::newRow("the last piece") << 4;
}

void TestRetroArchive::lostPiece()
{
    QFETCH(int, lost);
    Rig rig;
    const QByteArray first = variedArchive(2);
    rig.read(first);
    QCOMPARE(rig.messageTexts(), QStringList{kAccepted});

    QSignalSpy bar(&rig.session().retro(), &RetroArchive::progressChanged);
    // Indexes run over the module's whole life. The first read used 0 to 3, so losing piece 1
    // means index 5 and losing piece 4 means index 8. The third read starts at 9 and is no longer
    // affected.
    rig.module->lostReads = {int(rig.module->pieces.size()) + lost};
    rig.read(variedArchive(4).mid(71)); // three other records
    // The unanswered read is sent once and not repeated, and the pieces after a lost middle one
    // are still requested.
    QCOMPARE(int(rig.module->pieces.size()), 4 + 5);
    QVERIFY(bar.count() > 0);
    QVERIFY(bar.last().at(0).toInt() < 100);
    // Said once, with the reason; the last whole archive stays.
    QCOMPARE(rig.messageTexts(),
             (QStringList{kAccepted, "Ретро посылки прочитаны не полностью: модуль не ответил на "
                                     "часть запросов.\nПрежний архив сохранён; прочитайте "
                                     "ретроспективу ещё раз."}));
    QCOMPARE(rig.f.dialogs.messages.back().icon, DialogIcon::Warning);
    // The second archive differs from the first in every record, so equal bytes prove that the
    // incomplete read did not touch the file.
    QCOMPARE(fileBytes(rig.retro().filePath()), first);

    // and the next read, whole, is taken
    rig.read(variedArchive(4).mid(71));
    QCOMPARE(rig.messageTexts().size(), 3);
    QCOMPARE(rig.messageTexts().last(), kAccepted);
    QCOMPARE(fileBytes(rig.retro().filePath()), variedArchive(4).mid(71));
}

// Two records take offsets 0 to 141. A reply must lie wholly inside the reported archive: 3 bytes
// at offset 140 end one byte too far and are refused, while 45 bytes at 97 end exactly at 142 and
// are stored. The same holds at the end of the full buffer, 18060 + 45 = 18105.
void TestRetroArchive::repliesOutsideTheArchive_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("stored");
    QTest::newRow("below the archive") << 2 << 0x7FF << 10 << false;
    QTest::newRow("past its end") << 2 << 0x800 + 140 << 3 << false;
    QTest::newRow("far beyond the buffer") << 2 << 0xFFF0 << 45 << false;
    QTest::newRow("no archive reported") << 0 << 0x800 << 45 << false;
    QTest::newRow("the last bytes of 2 records") << 2 << 0x800 + 97 << 45 << true;
    QTest::newRow("the last bytes of 255 records") << 255 << 0x800 + 18060 << 45 << true;
}

// Hands the answers straight to the archive without running the port, so exactly one data reply
// arrives, at an address the test chooses.
void TestRetroArchive::repliesOutsideTheArchive()
{
    QFETCH(int, count);
    QFETCH(int, address);
    QFETCH(int, length);
    QFETCH(bool, stored);
    Rig rig;
    RetroArchive &a = rig.retro();
    const std::uint8_t n = std::uint8_t(count);
    a.retroCountAnswered(std::span(&n, 1));
    // A reported count of 0 already brings up a message. It is dropped so that only what the data
    // reply causes is checked.
    rig.f.dialogs.messages.clear();
    const QByteArray before = bufferBytes(a);
    const int barBefore = a.progress();
    const std::vector<std::uint8_t> data(std::size_t(length), 0xA5);
    a.retroRecordsAnswered(std::uint16_t(address), data);

    const QByteArray after = bufferBytes(a);
    // The buffer always has room for 255 records, whatever count was reported, so a reply can fit
    // the buffer and still lie outside the archive.
    QCOMPARE(after.size(), qsizetype(255 * 71));
    // A refused reply is refused whole: not even its bytes that fall inside the archive are
    // copied, and the bar stays where it was.
    if (!stored) {
        QCOMPARE(after, before);
        QCOMPARE(a.progress(), barBefore);
        return;
    }
    const int offset = address - 0x800;
    // Exactly the addressed bytes change; those before and after them keep their old values.
    QCOMPARE(after.mid(offset, length), QByteArray(length, char(0xA5)));
    QCOMPARE(after.left(offset), before.left(offset));
    QCOMPARE(after.mid(offset + length), before.mid(offset + length));
    // The last piece alone is no whole archive, and the user hears so.
    QCOMPARE(rig.messageTexts(),
             QStringList{"Ретро посылки прочитаны не полностью: часть посылок не получена.\n"
                         "Прежний архив сохранён; прочитайте ретроспективу ещё раз."});
}

// The exchange itself succeeds and only the write fails, because the folder does not exist. The
// single message is then the warning, so a failed write has to be known before the user is told
// that the archive was accepted.
void TestRetroArchive::fileCannotBeWritten()
{
    Rig rig;
    QTemporaryDir dir;
    const QString folder = dir.filePath("missing");
    rig.retro().setFolder(folder);
    rig.read(variedArchive(2));
    QCOMPARE(rig.f.dialogs.messages.size(), std::size_t(1));
    const MessageBoxRequest &box = rig.f.dialogs.messages[0];
    QCOMPARE(box.icon, DialogIcon::Warning);
    QVERIFY(box.text != kAccepted);
    QVERIFY2(box.text.contains(QDir::toNativeSeparators(folder + "/retro.bin")),
             qPrintable(box.text));
    QVERIFY(!QFile::exists(folder + "/retro.bin"));
}

void TestRetroArchive::viewShowsTheArchive()
{
    Rig rig;
    MessageMonitor &monitor = rig.session().monitor();
    monitor.appendMonitorLine("before", monitor_colors::white, monitor_colors::green);
    rig.retro().showArchive(); // nothing read yet
    QCOMPARE(rig.messageTexts(), QStringList{kNoRecords});
    // With no archive to show, the monitor is not cleared and keeps its earlier line.
    QCOMPARE(monitor.lineCount(), 1);

    const QByteArray archive = variedArchive(4); // lengths 0, 3, 64, 200; directions 0, 1, 2, 0
    rig.read(archive);
    rig.retro().showArchive();
    rig.retro().showArchive(); // cleared first: the same lines once
    QCOMPARE(monitor.lineCount(), 4);
    // Only the beginnings are compared, since the lines are padded with blanks. Record 1 shows how
    // they arise: time 1, 7, 11 and 37 ms, and data 7, 20, 33, printed as 07 14 21.
    const QString expected[] = {
        "> 00:00:00.000   0 Байт Данные ",
        "< 01:07:11.037   3 Байт Данные 07 14 21 ",
        "< 02:14:22.074  64 Байт Данные ",
        "> 03:21:33.111 200 Байт Данные ",
    };
    for (int i = 0; i < 4; ++i) {
        const MonitorLine &line = monitor.line(i);
        QVERIFY2(line.text.startsWith(expected[i]), qPrintable(line.text));
        // Any direction other than 0 takes this side, so records 1 and 2, with directions 1 and 2,
        // look alike.
        const bool sent = archive[i * 71] != 0;
        QCOMPARE(line.textColor, sent ? monitor_colors::yellow : monitor_colors::white);
        QCOMPARE(line.background, sent ? monitor_colors::navy : monitor_colors::green);
    }
    // 64 bytes follow the length 200, and 64 the length 64.
    QCOMPARE(monitor.line(3).text.trimmed().section("Данные ", 1).split(' ').size(), 64);
    QCOMPARE(monitor.line(2).text.trimmed().section("Данные ", 1).split(' ').size(), 64);
}

// The suffix of the name decides first, and the filter counts only for a name without one: "x.txt"
// stays text even under the CSV filter.
void TestRetroArchive::save_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("csv");
    QTest::newRow("x.txt") << "x.txt"
                           << "" << false;
    QTest::newRow("x.csv") << "x.csv"
                           << "" << true;
    QTest::newRow("x under CSV") << "x"
                                 << "CSV (*.csv)" << true;
    QTest::newRow("x under text") << "x"
                                  << "текстовый (*.txt)" << false;
    QTest::newRow("x.txt under CSV") << "x.txt"
                                     << "CSV (*.csv)" << false;
}

void TestRetroArchive::save()
{
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(bool, csv);
    Rig rig;
    rig.read(retroRecord(1, 3, 12, 5, 7, 42, QByteArray::fromHex("010AFF")) +
             retroRecord(0, 0, 9, 5, 3, 7));
    rig.retro().showArchive();
    MessageMonitor &monitor = rig.session().monitor();
    // A line in the manner of polling: the words follow the data bytes, where an archive line has
    // them in front. In CSV they go to the result column and the date stays empty.
    monitor.appendMonitorLine("> 10:00:00.000   3 Байт 01 02 03 Данные приняты.",
                              monitor_colors::white, monitor_colors::green);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    rig.f.dialogs.queueFile(path);
    rig.f.dialogs.queueFilter(filter);
    rig.save();
    QCOMPARE(rig.f.dialogs.fileRequests.back().filter, QString("текстовый (*.txt);;CSV (*.csv)"));
    // A successful save shows no message of its own.
    QCOMPARE(rig.f.dialogs.messages.size(), std::size_t(1)); // only "приняты"

    const QByteArray saved = fileBytes(path);
    if (!csv) {
        // One line per monitor line, each ended by CR LF, as the monitor holds it.
        const QString text = QString::fromUtf8(saved);
        QVERIFY(text.endsWith("\r\n"));
        // The last CR LF is cut off first; otherwise split() would add an empty line that the
        // monitor does not have.
        const QStringList lines = text.chopped(2).split("\r\n");
        QCOMPARE(lines, monitor.lines());
        QVERIFY(lines[0].startsWith("< 12:05:07.042   3 Байт Данные 01 0A FF "));
        QCOMPARE(lines[0].size(), 256);
        return;
    }
    // The CSV starts with the three-byte UTF-8 mark, which is skipped before the rows are split.
    QVERIFY(saved.startsWith("\xEF\xBB\xBF"));
    const QStringList rows = QString::fromUtf8(saved.mid(3)).split("\r\n");
    // A record holds a time but no date, so the date in the archive rows comes from outside its 71
    // bytes. The empty last entry stands for the CR LF that ends the final row.
    const QStringList expected = {
        "Дата;Время;Направление;Длина;Данные;Результат",
        "05.03.2025;12:05:07.042;<;3;01 0A FF;",
        "05.03.2025;09:05:03.007;>;0;;",
        ";10:00:00.000;>;3;01 02 03;Данные приняты.",
        "",
    };
    QCOMPARE(rows, expected);
}

// The view puts two lines in the monitor. With kMaxLines more, both are pushed out; with one
// fewer, the second archive line is still held; with seven more, the first seven polling lines are
// lost as well.
void TestRetroArchive::savedArchiveOutlivesItsLines_data()
{
    QTest::addColumn<bool>("csv");
    QTest::addColumn<int>("pollingLines");
    QTest::newRow("text, archive pushed out") << false << MessageMonitor::kMaxLines;
    QTest::newRow("text, archive partly held") << false << MessageMonitor::kMaxLines - 1;
    QTest::newRow("CSV, archive pushed out") << true << MessageMonitor::kMaxLines + 7;
}

// Polling fills the monitor within seconds of a view: a save after that still writes every
// packet shown, then the lines that came after them, each once.
void TestRetroArchive::savedArchiveOutlivesItsLines()
{
    QFETCH(bool, csv);
    QFETCH(int, pollingLines);
    Rig rig;
    rig.read(retroRecord(1, 3, 12, 5, 7, 42, QByteArray::fromHex("010AFF")) +
             retroRecord(0, 0, 9, 5, 3, 7));
    rig.retro().showArchive();
    MessageMonitor &monitor = rig.session().monitor();
    // Taken while the monitor still holds both lines, since polling is about to push them out.
    const QStringList archiveLines = monitor.lines();
    QCOMPARE(archiveLines.size(), 2);
    for (int i = 0; i < pollingLines; ++i)
        monitor.appendMonitorLine(
            QString::asprintf("> 10:00:00.000   1 Байт %02X ", i % 256) + "Данные приняты.",
            monitor_colors::white, monitor_colors::green);

    QTemporaryDir dir;
    const QString path = dir.filePath(csv ? "x.csv" : "x.txt");
    rig.f.dialogs.queueFile(path);
    rig.save();
    QByteArray saved = fileBytes(path);
    QStringList others = monitor.lines();
    // How many archive lines the monitor still holds: 0, 1 or, when polling lines were lost too,
    // -7. Held ones are taken off the front of others, or they would be expected twice.
    const int held = MessageMonitor::kMaxLines - pollingLines;
    if (held > 0)
        others = others.mid(held);
    QCOMPARE(others.size(), std::min(pollingLines, MessageMonitor::kMaxLines));
    if (!csv) {
        const QStringList lines = QString::fromUtf8(saved).chopped(2).split("\r\n");
        QCOMPARE(lines, archiveLines + others);
    } else {
        const QStringList rows = QString::fromUtf8(saved.mid(3)).split("\r\n");
        // The header, two archive rows, the other lines and the empty string after the last CR LF.
        QCOMPARE(rows.size(), 1 + 2 + others.size() + 1);
        QCOMPARE(rows[1], QString("05.03.2025;12:05:07.042;<;3;01 0A FF;"));
        QCOMPARE(rows[2], QString("05.03.2025;09:05:03.007;>;0;;"));
        // The number of the oldest polling line still held: 7 in the CSV row, whose data byte is
        // therefore 07.
        const int first = pollingLines - int(others.size());
        QCOMPARE(rows[3], QString::asprintf(";10:00:00.000;>;1;%02X;", first % 256) +
                              "Данные приняты.");
    }

    // A cleared monitor has left the archive behind: only its own lines are saved.
    monitor.clear();
    monitor.appendMonitorLine("line", monitor_colors::white, monitor_colors::green);
    const QString again = dir.filePath("again.txt");
    rig.f.dialogs.queueFile(again);
    rig.save();
    QCOMPARE(QString::fromUtf8(fileBytes(again)), monitor.wholeText());
}

void TestRetroArchive::saveFailureIsReported()
{
    Rig rig;
    rig.session().monitor().appendMonitorLine("line", monitor_colors::white, monitor_colors::green);
    QTemporaryDir dir;
    const QString path = dir.filePath("missing/out.txt");
    rig.f.dialogs.queueFile(path);
    rig.save();
    QCOMPARE(rig.f.dialogs.messages.size(), std::size_t(1));
    const MessageBoxRequest &box = rig.f.dialogs.messages[0];
    QCOMPARE(box.icon, DialogIcon::Warning);
    QVERIFY(box.text.contains(QDir::toNativeSeparators(path)));
    // The first line of the message names the file; what follows the line break must say why it
    // failed.
    QVERIFY(box.text.section('\n', 1).trimmed().size() > 0); // the reason
    QVERIFY(!QFile::exists(path));

    // A cancelled dialog writes nothing and says nothing.
    rig.save();
    // Nothing was queued for the second dialog, so it was cancelled and the count of messages
    // stays at one.
    QCOMPARE(rig.f.dialogs.messages.size(), std::size_t(1));
}

// A named pipe chosen to save to (the monitor's text or the archive's CSV) is refused with
// its reason: a save would put a file in its place.
void TestRetroArchive::saveTargetThatIsNoFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("link");
    QTest::newRow("text to a named pipe") << "out.txt" << false;
    QTest::newRow("CSV to a link to a named pipe") << "out.csv" << true;
}

void TestRetroArchive::saveTargetThatIsNoFile()
{
    QFETCH(QString, name);
    QFETCH(bool, link);
    Rig rig;
    rig.session().monitor().appendMonitorLine("line", monitor_colors::white, monitor_colors::green);
    QTemporaryDir dir;
    // For a link the pipe gets a name of its own and the chosen path only points to it, so the
    // check has to follow the link.
    FifoGuard pipe(dir.filePath(link ? "pipe" : name));
    QVERIFY(pipe.created());
    const QString path = dir.filePath(name);
    if (link)
        QVERIFY(QFile::link(pipe.path(), path));
    rig.f.dialogs.queueFile(path);
    rig.save();
    QCOMPARE(rig.f.dialogs.messages.size(), std::size_t(1));
    const MessageBoxRequest &box = rig.f.dialogs.messages[0];
    QCOMPARE(box.icon, DialogIcon::Warning);
    // The message names the path the user chose, which in the link row is not the pipe's own path.
    QVERIFY2(box.text.startsWith("Не удалось сохранить файл " + QDir::toNativeSeparators(path)) &&
                 box.text.contains("не является обычным файлом: это именованный канал"),
             qPrintable(box.text));
    QVERIFY(pipe.stillAPipe());
    QVERIFY(!pipe.readerWasBlocked());
}

void TestRetroArchive::closingRemovesOnlyOurFile_data()
{
    QTest::addColumn<bool>("portOpen");
    QTest::newRow("after a read") << true;
    QTest::newRow("port never opened") << false;
}

// Runs the program's life inside a folder that already has a "retro.bin" of the user's, and checks
// that closing deletes the program's own file and folder but leaves that one alone.
void TestRetroArchive::closingRemovesOnlyOurFile()
{
    QFETCH(bool, portOpen);
    QTemporaryDir start;
    const QString userFile = start.filePath("retro.bin");
    QVERIFY(writeFileBytes(userFile, "the user's own"));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(start.path()));

    QString ours;
    {
        // The inner scope destroys the session before the user's file is compared, so both closing
        // and destruction are covered.
        Rig rig;
        if (portOpen) {
            rig.read(variedArchive(2));
            ours = rig.retro().filePath();
            QVERIFY(QFile::exists(ours));
        } else {
            rig.f.port->setOpen(false);
        }
        rig.session().close();
        if (portOpen) {
            QVERIFY(!QFile::exists(ours));
            QVERIFY(!QFileInfo::exists(QFileInfo(ours).absolutePath()));
        }
        rig.retro().showArchive();
        // Closing forgets the archive too: showing it afterwards reports that there are no
        // records.
        QCOMPARE(rig.messageTexts().last(), kNoRecords);
    }
    // Left before the temporary folder is removed at the end of the test, so the process does not
    // stay in a deleted folder.
    QDir::setCurrent(previous);
    QCOMPARE(fileBytes(userFile), QByteArray("the user's own"));
}

// A core application without a GUI is enough, as the port and the dialogs are fakes.
QTEST_GUILESS_MAIN(TestRetroArchive)
#include "tst_retro_archive.moc"
