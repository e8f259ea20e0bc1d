// End to end: the real main window, the Qt serial backend and the system's port directory
// against ztl_peer.py, a module written from the module's side of the wire, on its pty
// (entered as COM1 in the settings file's device table). For each line behaviour and both
// protocols the window is checked against the module's own records and against the values its
// log says it served: the identity, model and board rows of the diagnostics grid, the
// configuration controls after the read, the TS rows, the clock pane, a TU switching (the
// row's time is stamped only when the module answered and did it), and the write of one
// changed field followed by a read back. Only message boxes are faked; time is the real time.
#include "support/config_bytes.h"
#include "support/exchange_pty.h"
#include "support/link_window.h"
#include "widgets/design_fonts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <set>

using namespace ztl;
using namespace ztl::test;

namespace {

// The peer on its pty, its records read at start and its log read on demand.
class PeerProcess {
public:
    explicit PeerProcess(const QTemporaryDir &dir)
        : link_(dir.filePath("ztl-port")), records_(dir.filePath("records.json")),
          log_(dir.filePath("peer.log"))
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~PeerProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }
    bool start(const QStringList &args)
    {
        process_.start(QStringLiteral(ZTL_PYTHON),
                       QStringList{QStringLiteral(ZTL_PEER_SCRIPT), "--link", link_, "--records",
                                   records_, "--log", log_} +
                           args);
        if (!process_.waitForStarted(5000) ||
            !runEventLoop(10000, [this] { return process_.canReadLine(); }))
            return false;
        QFile f(records_);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        records = QJsonDocument::fromJson(f.readAll()).object();
        return !records.isEmpty();
    }
    QString link() const { return link_; }
    QByteArray recordBytes(const char *key) const
    {
        return QByteArray::fromHex(records.value(key).toString().toLatin1());
    }
    // Every line of the log so far.
    QList<QJsonObject> log() const
    {
        QList<QJsonObject> entries;
        QFile f(log_);
        if (!f.open(QIODevice::ReadOnly))
            return entries;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                entries << QJsonDocument::fromJson(line).object();
        return entries;
    }

    QJsonObject records;

private:
    QString link_, records_, log_;
    QProcess process_;
};

QString textField(const QByteArray &bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return QString::fromLatin1(zero >= 0 ? bytes.left(zero) : bytes);
}

// A DeviceTime as the module's log lists it: day, month, year, day of week, hour, minute,
// second, millisecond.
QDateTime logTime(const QJsonValue &value)
{
    const QJsonArray v = value.toArray();
    return QDateTime(QDate(2000 + v[2].toInt(), v[1].toInt(), v[0].toInt()),
                     QTime(v[4].toInt(), v[5].toInt(), v[6].toInt(), v[7].toInt()));
}

} // namespace

class TestWindowPeer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installDesignFonts(); }
    void windowAgainstPeer_data();
    void windowAgainstPeer();
};

void TestWindowPeer::windowAgainstPeer_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QStringList>("line"); // the peer's line options
    QTest::addColumn<int>("baud");         // the port's, in the settings file
    const struct {
        const char *name;
        QStringList line;
        int baud;
    } lines[] = {
        {"USB", {"--usb"}, 115200},
        {"RS-485 19200, echo, split", {"--rs485", "19200", "--echo", "--split"}, 19200},
        // On a line that echoes, a copy of the TU request alone is no answer: the Modbus coil
        // write's echo is byte for byte the module's reply to it.
        {"RS-485 19200, echo, TU unanswered",
         {"--rs485", "19200", "--echo", "--ignore", "tu"},
         19200},
        {"USB, TU refused", {"--usb", "--refuse", "tu"}, 115200},
        // The module refuses the write: it keeps its block, and the read back shows it.
        {"USB, configuration write refused", {"--usb", "--refuse", "write-config"}, 115200},
        // Replies lost now and then: the window shows only what did arrive, reports each loss
        // once, and a read the user repeats gets the block.
        {"RS-485 19200, echo, split, drop 9",
         {"--rs485", "19200", "--echo", "--split", "--drop", "9"},
         19200},
    };
    for (const auto &l : lines) {
        QTest::addRow("ZTL-USB, %s", l.name) << "ztl" << l.line << l.baud;
        QTest::addRow("Modbus-RTU, %s", l.name) << "modbus" << l.line << l.baud;
    }
}

void TestWindowPeer::windowAgainstPeer()
{
    QFETCH(QString, protocol);
    QFETCH(QStringList, line);
    QFETCH(int, baud);
    const bool ztl = protocol == "ztl";
    QTemporaryDir dir;
    PeerProcess peer(dir);
    QVERIFY(peer.start(QStringList{"--protocol", protocol} + line));

    // The window on the peer's port, as the program starts.
    LinkWindow window;
    window.make(peer.link(), ztl ? ProtocolKind::ZtlUsb : ProtocolKind::ModbusRtu, baud);
    FakeUserDialogs &dialogs = window.dialogs;
    FormController *controller = window.controller;
    std::unique_ptr<TForm1> &form = window.form;
    form->show();
    TForm1 &w = *form;
    ModuleSession &s = window.session();
    QVERIFY(s.portOpen());
    QSignalSpy configs(&s.device(), &DeviceData::configurationArrived);
    QSignalSpy diagnostics(&s.device(), &DeviceData::diagnosticsRead);
    QSignalSpy tsApplied(&s.device(), &DeviceData::tsStatesChanged);
    const auto tail = [&] {
        QString text;
        const MonitorView *m = w.MonitorMessRichEdit;
        for (int i = std::max(0, m->lineCount() - 8); i < m->lineCount(); ++i)
            text += m->lineText(i).trimmed().left(110) + "\n";
        return text;
    };
    // "Нет ответа." is reported once for each request the module left unanswered, and never
    // for an answered one (an echo or a reply in pieces is no loss).
    const auto unansweredAsLogged = [&] {
        int shown = 0;
        for (int i = 0; i < w.MonitorMessRichEdit->lineCount(); ++i)
            shown += w.MonitorMessRichEdit->lineText(i).contains("Нет ответа.") ? 1 : 0;
        int dropped = 0;
        for (const QJsonObject &e : peer.log())
            dropped += e.contains("request") && e.value("dropped").toBool() ? 1 : 0;
        return shown == dropped;
    };
    // The block read on request; a read the module left unanswered is repeated, as a user
    // would.
    const auto readConfiguration = [&] {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int before = int(configs.count());
            QTest::mouseClick(w.ReadConfigBtn, Qt::LeftButton);
            if (runEventLoop(6000, [&] { return configs.count() > before; }))
                return true;
        }
        return false;
    };

    // Connect: identification, the block, the views and a first complete TS read.
    QTest::mouseClick(w.ConnectBtn, Qt::LeftButton);
    QVERIFY2(runEventLoop(20000,
                          [&] {
                              return s.records().viewsBuilt && tsApplied.count() > 0 &&
                                     !w.DevDateTimePane->text().isEmpty();
                          }),
             qPrintable(tail()));
    QVERIFY2(runEventLoop(3000, [&] { return configs.count() >= 1; }) || readConfiguration(),
             qPrintable(tail()));

    // The identity, the model and the boards, from the module's records.
    const QByteArray identity = peer.recordBytes("identity");
    const QByteArray diag = peer.recordBytes("diagnostics");
    const QString identityText =
        QString("%1 v %2.%3 %4 %5")
            .arg(textField(identity.left(8)))
            .arg(int(identity[8]))
            .arg(int(identity[9]))
            .arg(textField(identity.mid(22, 10)), textField(identity.mid(10, 12)));
    QCOMPARE(identityText, QString("ApplZTL v 3.7 PEER-MK2 14.03.2026"));
    QCOMPARE(w.InfoFirmwarePane->text(), identityText);
    const StringGrid *grid = w.ValueDiagnosticsdGrid;
    QCOMPARE(grid->cell(1, 2), identityText);
    // Boards ТС-18 and ТУ-18 (codes 1 and 2).
    QCOMPARE(diag.mid(2, 2), QByteArray("\x01\x02", 2));
    QCOMPARE(grid->cell(1, 1), QString("ЗТЛ-18/18-24"));
    QCOMPARE(grid->cell(0, 8), QString("Плата №1 - ТС-18"));
    QCOMPARE(grid->cell(0, 9), QString("Плата №2 - ТУ-18"));
    // Flags 0x06 (user configuration, clock synchronised, board 1 in error), causes 0x14
    // (power-on and watchdog), battery code 3000 (3000 / 4095 × 9.9).
    QCOMPARE(diag.toHex(), QByteArray("06140102b80b"));
    QCOMPARE(grid->cell(1, 3), QString("Включение питания, Сторожевой таймер"));
    QCOMPARE(grid->cell(1, 4), QString("Установки пользователя (конфигурация считана)."));
    QCOMPARE(grid->cell(1, 5), QString("Синхронизация времени - да."));
    QCOMPARE(grid->cell(1, 7), QString("7.25"));
    QCOMPARE(grid->cell(1, 8), QString("Ошибка."));
    QCOMPARE(grid->cell(1, 9), QString("Нет ошибок."));

    // The configuration controls show the module's block.
    const QByteArray original = peer.recordBytes("config");
    QCOMPARE(bytesOf(s.records().config).toHex(), original.toHex());
    QCOMPARE(w.BaudRateBox->currentText(), QString("57600"));
    QCOMPARE(w.ParityBox->currentText(), QString("Нечет"));
    QCOMPARE(w.StopBitBox->currentText(), QString("2"));
    QCOMPARE(w.NetAddressEdit->value(), 17);
    QCOMPARE(w.ProtokolBox->currentText(), QString("МЭК-870-5-101"));
    QCOMPARE(w.MaxLenMessEdit->value(), 200);
    QCOMPARE(w.MinTimeTSEdit->value(), 20);
    QCOMPARE(w.RunTimeTUEdit->value(), 3000);
    QCOMPARE(w.SchemeControlTUBox->currentText(), QString("Двухрелейная (подтв.)"));
    QCOMPARE(w.DelayNumerTUEdit->value(), 150);
    QCOMPARE(w.DelayGroupTUEdit->value(), 250);
    QCOMPARE(w.StartAddrTSEdit->value(), 0x40);
    QCOMPARE(w.StartAddrTSHex->text(), QString("0040(Hex)"));
    QCOMPARE(w.StartAddrTUEdit->value(), 0x120);
    QCOMPARE(w.StartAddrTUHex->text(), QString("0120(Hex)"));
    QCOMPARE(w.RunTimeGroupTUEdit->value(), 5000);

    // The TS rows: after a few more reads (the module changes an input every 0.3 s), each row
    // shows a state, counter and stamp the module served for that channel; the arrow marks
    // the newest stamp.
    const int tsBefore = int(tsApplied.count());
    QVERIFY2(runEventLoop(15000, [&] { return tsApplied.count() >= tsBefore + 3; }),
             qPrintable(tail()));
    const QList<TsChannel> rows = w.DIStringGrid->rows();
    QCOMPARE(rows.size(), peer.records.value("tsCount").toInt());
    std::map<int, std::set<QString>> served;
    for (const QJsonObject &e : peer.log())
        if (e.value("served") == "ts")
            served[e.value("channel").toInt()].insert(
                QString("%1|%2|%3")
                    .arg(e.value("flags").toInt() & 1 ? "Включено" : "Отключено")
                    .arg(e.value("buffer").toInt())
                    .arg(logTime(e.value("stamp")).toString(" hh:mm:ss.zzz / dd.MM.yyyy")));
    int arrows = 0;
    int newestRow = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const QString shown = QString("%1|%2|%3")
                                  .arg(rows[i].stateText, rows[i].bufferText,
                                       rows[i].changeTime.toString(" hh:mm:ss.zzz / dd.MM.yyyy"));
        QVERIFY2(served[i + 1].count(shown),
                 qPrintable(
                     QString("TS %1 shows %2, which the module never sent").arg(i + 1).arg(shown)));
        arrows += rows[i].markImage == 2 ? 1 : 0;
        if (rows[i].changeTime > rows[newestRow].changeTime)
            newestRow = i;
    }
    QCOMPARE(arrows, 1);
    QCOMPARE(rows[newestRow].markImage, 2);

    // The clock pane shows a value the module served.
    const QString pane = w.DevDateTimePane->text();
    bool clockServed = false;
    for (const QJsonObject &e : peer.log())
        if (e.value("served") == "clock")
            clockServed =
                clockServed ||
                "Время/Дата: " + logTime(e.value("value")).toString("hh:mm:ss / dd.MM.yyyy") ==
                    pane;
    QVERIFY2(clockServed, qPrintable(pane));
    QCOMPARE(grid->cell(1, 6), pane.mid(12));
    QVERIFY2(runEventLoop(3000, unansweredAsLogged), qPrintable(tail()));

    // A TU switched on with the confirmation: the row's time is stamped when the module
    // answered and switched, and only then.
    QCOMPARE(controller->tuChannels().size(), peer.records.value("tuCount").toInt());
    const auto &row = controller->tuChannels()[1];
    QCOMPARE(row.timePanel->text(), QString("???"));
    QVERIFY(w.ConfirmTUBox->isChecked());
    dialogs.queueAnswer(DialogAnswer::Yes);
    QTest::mouseClick(row.onButton, Qt::LeftButton);
    QCOMPARE(dialogs.messages.size(), std::size_t(1));
    QCOMPARE(dialogs.messages[0].text, QString("Включить ТУ ?"));
    QJsonObject tuRequest;
    QVERIFY2(runEventLoop(10000,
                          [&] {
                              for (const QJsonObject &e : peer.log())
                                  if (e.value("what") == "tu")
                                      tuRequest = e;
                              return !tuRequest.isEmpty();
                          }),
             qPrintable(tail()));
    // The exchange of the TU request is over once two more diagnostics have been read.
    const int diagAtTu = int(diagnostics.count());
    QVERIFY2(runEventLoop(10000, [&] { return diagnostics.count() >= diagAtTu + 2; }),
             qPrintable(tail()));
    const bool done = !tuRequest.value("dropped").toBool() && !tuRequest.value("refused").toBool();
    bool switched = false;
    for (const QJsonObject &e : peer.log())
        if (e.value("switched") == "tu")
            switched = e.value("index").toInt() == 1 && e.value("on").toBool();
    QCOMPARE(switched, !tuRequest.value("refused").toBool());
    if (done) {
        // " Вкл.  hh:mm:ss / dd.MM.yyyy": what was done, then when
        QVERIFY2(row.timePanel->text().startsWith(" Вкл.  "), qPrintable(row.timePanel->text()));
        const QDateTime stamped =
            QDateTime::fromString(row.timePanel->text().mid(7), "hh:mm:ss / dd.MM.yyyy");
        QVERIFY2(stamped.isValid(), qPrintable(row.timePanel->text()));
        QVERIFY(qAbs(stamped.secsTo(QDateTime::currentDateTime())) < 30);
    } else {
        QVERIFY2(row.timePanel->text() == "???", qPrintable(row.timePanel->text() + "\n" + tail()));
    }
    QVERIFY(row.onButton->font().bold());
    QVERIFY2(runEventLoop(3000, unansweredAsLogged), qPrintable(tail()));

    // The module's clock set from the PC's: the module is given today's date and time with
    // no milliseconds, and the pane follows once the module serves its new time.
    QTest::mouseClick(w.SyncDateTimeBtn, Qt::LeftButton);
    QJsonArray clockWritten;
    QVERIFY2(runEventLoop(10000,
                          [&] {
                              for (const QJsonObject &e : peer.log())
                                  if (e.value("written") == "clock")
                                      clockWritten = e.value("value").toArray();
                              return !clockWritten.isEmpty();
                          }),
             qPrintable(tail()));
    const QDateTime given = logTime(clockWritten);
    QVERIFY2(qAbs(given.secsTo(QDateTime::currentDateTime())) < 10,
             qPrintable(given.toString(Qt::ISODate)));
    QCOMPARE(clockWritten[7].toInt(), 0);
    QCOMPARE(clockWritten[3].toInt(), given.date().dayOfWeek() % 7 + 1); // 1 = Sunday
    const QString today = QDate::currentDate().toString("dd.MM.yyyy");
    QVERIFY2(runEventLoop(10000, [&] { return w.DevDateTimePane->text().endsWith(today); }),
             qPrintable(w.DevDateTimePane->text()));
    const QDateTime shownNow =
        QDateTime::fromString(w.DevDateTimePane->text().mid(12), "hh:mm:ss / dd.MM.yyyy");
    QVERIFY(qAbs(shownNow.secsTo(QDateTime::currentDateTime())) < 10);

    // One field changed and written: the module holds the block with that field changed (or,
    // refusing the write, the block it had).
    const bool writeRefused = line.contains("write-config");
    QByteArray changed = original;
    changed[9] = char(40);
    changed[10] = 0;
    const QByteArray expected = writeRefused ? original : changed;
    const int linesAtWrite = w.MonitorMessRichEdit->lineCount();
    w.MinTimeTSEdit->setValue(40);
    dialogs.queueAnswer(DialogAnswer::Yes);
    QTest::mouseClick(w.WriteConfigBtn, Qt::LeftButton);
    QCOMPARE(dialogs.messages.size(), std::size_t(2));
    QCOMPARE(dialogs.messages[1].text, QString("Записать конфигурацию.\nВы уверены?"));
    QCOMPARE(bytesOf(s.records().config).toHex(), changed.toHex());
    if (writeRefused) {
        const QString refusal = ztl ? "Ошибка данных." : "Неизвестная ошибка.";
        QVERIFY2(runEventLoop(10000,
                              [&] {
                                  const MonitorView *m = w.MonitorMessRichEdit;
                                  for (int i = linesAtWrite; i < m->lineCount(); ++i)
                                      if (m->lineText(i).trimmed().endsWith(refusal))
                                          return true;
                                  return false;
                              }),
                 qPrintable(tail()));
    }
    QByteArray held;
    QVERIFY2(runEventLoop(15000,
                          [&] {
                              held = original;
                              for (const QJsonObject &e : peer.log())
                                  if (e.value("written") == "config") {
                                      const QByteArray data = QByteArray::fromHex(
                                          e.value("data").toString().toLatin1());
                                      held.replace(e.value("address").toInt() - 0x300, data.size(),
                                                   data);
                                  }
                              return held == expected;
                          }),
             qPrintable(held.toHex() + "\n" + tail()));

    // Read back: the window shows what the module now holds.
    const int diagAtWrite = int(diagnostics.count());
    QVERIFY2(runEventLoop(10000, [&] { return diagnostics.count() >= diagAtWrite + 2; }),
             qPrintable(tail()));
    w.MinTimeTSEdit->setValue(10);
    QVERIFY2(readConfiguration(), qPrintable(tail()));
    QCOMPARE(bytesOf(s.records().config).toHex(), expected.toHex());
    QCOMPARE(w.MinTimeTSEdit->value(), std::uint8_t(expected[9]) | std::uint8_t(expected[10]) << 8);
    QCOMPARE(w.InfoFirmwarePane->text(), identityText);
    QVERIFY2(runEventLoop(3000, unansweredAsLogged), qPrintable(tail()));
    QCOMPARE(dialogs.messages.size(), std::size_t(2));

    form->close();
    QVERIFY(!s.portOpen());
}

QTEST_MAIN(TestWindowPeer)
#include "tst_window_peer.moc"
