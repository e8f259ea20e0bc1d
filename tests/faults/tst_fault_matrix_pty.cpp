// A few rows of the fault matrix end to end: the session on the Qt serial backend against
// ztl-sim as a process on its pty, in real time, with faults that stop after a number of hits.
// For every row: the exchange keeps going, every request ends with its result text, the
// diagnostics record never holds another reply's bytes and the clock record is always a real
// time, and once the fault has stopped every request is answered and accepted again.
#include "seams/clock.h"
#include "exchange/qt_serial_port.h"
#include "session/module_session.h"
#include "support/fake_port_directory.h"
#include "support/failing_io.h"
#include "support/fake_user_dialogs.h"
#include "support/file_bytes.h"
#include "support/settings_text.h"
#include "support/sim_process.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace ztl;

Q_DECLARE_METATYPE(ztl::ProtocolKind)

namespace {

const QStringList kResultTexts = {
    "Данные приняты.", "Ошибка контрольной суммы.", "Ошибка данных.", "Неизвестная ошибка.",
    "Ошибка функции.", "Ошибка адреса данных.",     "Ошибка адреса.", "Нет ответа.",
};

} // namespace

class TestFaultMatrixPty : public QObject {
    Q_OBJECT

private slots:
    void matrix_data();
    void matrix();
};

void TestFaultMatrixPty::matrix_data()
{
    QTest::addColumn<ProtocolKind>("protocol");
    QTest::addColumn<QString>("fault");

    const struct {
        const char *name;
        const char *rule;
    } faults[] = {
        {"every third lost", "drop,every=3,times=5"},
        {"split by more than a tick", "split,ms=150,times=5"},
        {"delayed beyond the reply wait", "delay,ms=700,times=4"},
        // Not the module's: a read() of the port that fails once on our side, as a USB serial
        // driver's may (input flushed between the poll and the read), then an interrupted one.
        {"transient read errors", "io:read"},
        // A module with 36 TS (two TS boards) whose large replies only come late: over
        // Modbus-RTU the first two chunks of its table have the same size.
        {"36 TS, large replies 700 ms late", "delay,ms=700,times=6,kinds=ReadTsStates"},
    };
    for (const auto protocol : {ProtocolKind::ZtlUsb, ProtocolKind::ModbusRtu}) {
        const char *p = protocol == ProtocolKind::ZtlUsb ? "ZTL-USB" : "Modbus-RTU";
        for (const auto &f : faults)
            QTest::addRow("%s: %s", p, f.name) << protocol << QString(f.rule);
    }
}

void TestFaultMatrixPty::matrix()
{
    QFETCH(ProtocolKind, protocol);
    QFETCH(QString, fault);

    QTemporaryDir dir;
    test::SimProcess sim(dir);
    const bool ioFault = fault.startsWith("io:");
    QStringList args{"--protocol", protocol == ProtocolKind::ModbusRtu ? "modbus" : "ztl"};
    if (!ioFault)
        args << "--fault" << fault;
    const int board2 = fault.contains("ReadTsStates") ? 1 : 2;
    args << "--board2" << QString::number(board2);
    QVERIFY(sim.start(args));

    FakePortDirectory directory;
    directory.addPort(1).path = sim.link();
    FakeUserDialogs dialogs;
    SystemClock clock;
    QVERIFY(test::writeFileBytes(
        dir.filePath("comport.ini"),
        test::portSection(1, 115200, 0, 1, protocol == ProtocolKind::ModbusRtu ? 1 : 0, 1)));
    QtSerialPort port;
    ModuleSession session(port, directory, dialogs, clock, dir.filePath("comport.ini"));
    session.start();
    QVERIFY(port.isOpen());

    struct Completion {
        RequestKind kind;
        bool accepted;
    };
    std::vector<Completion> completions;
    QStringList wrong;
    QString lastLine;
    const DeviceRecords &r = session.records();
    connect(&session.monitor(), &MessageMonitor::lineAppended, this,
            [&](const MonitorLine &line) { lastLine = line.text.trimmed(); });
    connect(&session.cycle(), &ExchangeCycle::requestCompleted, this,
            [&](const DeviceRequest &request, const ReplyOutcome &) {
                completions.push_back({request.kind, lastLine.endsWith("Данные приняты.")});
                const QString what = QString("after %1: ").arg(requestKindName(request.kind));
                if (std::none_of(kResultTexts.begin(), kResultTexts.end(),
                                 [&](const QString &t) { return lastLine.endsWith(t); }))
                    wrong << what + "line without a result text: " + lastLine;
                // The simulator's boards (1 and 2, or 1 and 1 for 36 TS), in bytes 2 and 3 of
                // the diagnostics.
                const auto &d = r.diagnostics.bytes;
                if (r.viewsBuilt && (d[2] != 1 || d[3] != board2))
                    wrong << what + "diagnostics hold another reply's bytes";
                // A TS record heard holds its own channel's number (bytes 0 and 1).
                const auto &ts = r.counts.tsRecords;
                for (std::size_t i = 0; (i + 1) * kTsRecordSize <= ts.size(); ++i) {
                    const std::uint8_t *record = ts.data() + i * kTsRecordSize;
                    const bool heard = std::any_of(record, record + kTsRecordSize,
                                                   [](std::uint8_t b) { return b != 0; });
                    if (heard && (record[0] | (record[1] << 8)) != int(i + 1)) {
                        wrong << what + QString("TS %1 holds another channel's record").arg(i + 1);
                        break;
                    }
                }
                const auto &c = r.deviceClock;
                if (c[1] != 0 && !QDate(2000 + c[2], c[1], c[0]).isValid())
                    wrong << what + "clock is no date";
            });

    namespace io = test::failing_io;
    const int readFailures = io::failuresDone(io::Call::Read);
    session.startPolling();
    // Every fault stops after its hits; polling goes on meanwhile.
    if (ioFault) {
        io::fail(io::Call::Read, 12, EAGAIN);
        runEventLoop(2500);
        io::fail(io::Call::Read, 5, EINTR);
        runEventLoop(2500);
        io::fail(io::Call::Read, 7, EAGAIN);
        runEventLoop(2000);
        QCOMPARE(io::failuresDone(io::Call::Read), readFailures + 3);
        // Nothing is lost to them: every request was answered.
        for (const Completion &c : completions)
            QVERIFY2(c.accepted, requestKindName(c.kind));
    } else {
        runEventLoop(7000);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    const std::size_t from = completions.size();
    runEventLoop(2000);
    QCOMPARE(r.viewsBuilt, std::uint8_t(255));
    session.stopPolling();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    QVERIFY2(completions.size() >= from + 6,
             qPrintable(QString("%1 requests after the fault").arg(completions.size() - from)));
    for (std::size_t i = from; i < completions.size(); ++i)
        QVERIFY2(completions[i].accepted, requestKindName(completions[i].kind));
}

QTEST_GUILESS_MAIN(TestFaultMatrixPty)
#include "tst_fault_matrix_pty.moc"
