// The program against a line that misbehaves: the session on the simulator core in virtual
// time, the module attached by USB (answering within a millisecond), one fault of the
// simulator per row, in both protocols. For every row: nothing crashes or hangs, every request
// ends with its result text, no record ever holds anything but the module's own data for it
// (a refused reply, or another request's, changes nothing), and once the fault stops the
// module is polled normally again.
#include "session/session_fixture.h"
#include "support/sim_serial_port.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ztl;
using namespace ztl::test;

Q_DECLARE_METATYPE(ztl::ProtocolKind)

namespace {

// The program's result texts, restated.
const QStringList kResultTexts = {
    "Данные приняты.", "Ошибка контрольной суммы.", "Ошибка данных.", "Неизвестная ошибка.",
    "Ошибка функции.", "Ошибка адреса данных.",     "Ошибка адреса.", "Нет ответа.",
};

constexpr qint64 kFaultMs = 8000;
constexpr qint64 kRecoveryMs = 4000;

QDateTime toDateTime(const DeviceTime &t)
{
    return QDateTime(QDate(2000 + t.year, t.month, t.day),
                     QTime(t.hour, t.minute, t.second, t.millisecond));
}

struct Completion {
    RequestKind kind;
    bool accepted; // its line ends in "Данные приняты."
};

} // namespace

class TestFaultMatrix : public QObject {
    Q_OBJECT

private slots:
    void matrix_data();
    void matrix();
};

void TestFaultMatrix::matrix_data()
{
    QTest::addColumn<ProtocolKind>("protocol");
    QTest::addColumn<QString>("fault"); // a simulator fault rule, as ztl-sim takes it
    QTest::addColumn<int>("station");   // the simulated module's station address
    QTest::addColumn<bool>("recovers"); // the fault can be stopped
    QTest::addColumn<int>("tsBoards");  // TS boards of the module: 1 (18 TS) or 2 (36 TS)

    const struct {
        const char *name;
        const char *rule;
    } faults[] = {
        {"every reply lost", "drop"},
        {"every third lost", "drop,every=3"},
        {"every third corrupt", "corrupt,every=3"},
        {"split within a tick", "split,ms=20"},
        {"split by more than a tick", "split,ms=150"},
        {"delayed beyond the reply wait", "delay,ms=700"},
        {"identity never answered", "drop,kinds=ReadIdentity"},
        {"configuration never answered", "drop,kinds=ReadConfig"},
        {"diagnostics never answered", "drop,kinds=ReadDiagnostics"},
        {"clock never answered", "drop,kinds=ReadClock"},
    };
    for (const auto protocol : {ProtocolKind::ZtlUsb, ProtocolKind::ModbusRtu}) {
        const char *p = protocol == ProtocolKind::ZtlUsb ? "ZTL-USB" : "Modbus-RTU";
        for (const auto &f : faults)
            QTest::addRow("%s: %s", p, f.name) << protocol << QString(f.rule) << 1 << true << 1;
        // 36 TS: over Modbus-RTU the first two chunks of the table have the same size, so a
        // late reply to the first would fit the second. Only the large replies come late.
        QTest::addRow("%s: 36 TS, large replies 700 ms late", p)
            << protocol << QString("delay,ms=700,kinds=ReadTsStates") << 1 << true << 2;
        QTest::addRow("%s: 36 TS, every third TS reply 600 ms late", p)
            << protocol << QString("delay,ms=600,every=3,kinds=ReadTsStates") << 1 << true << 2;
    }
    // ZTL-USB frames carry no station address; a Modbus-RTU module at another address.
    QTest::addRow("Modbus-RTU: another station's address")
        << ProtocolKind::ModbusRtu << QString() << 2 << false << 1;
}

void TestFaultMatrix::matrix()
{
    QFETCH(ProtocolKind, protocol);
    QFETCH(QString, fault);
    QFETCH(int, station);
    QFETCH(bool, recovers);
    QFETCH(int, tsBoards);

    SimSettings settings;
    if (tsBoards == 2)
        settings.board2Code = 1; // a second TS board instead of the TU board
    settings.protocol = protocol;
    settings.stationAddress = std::uint8_t(station);
    settings.tsChangeIntervalMs = 0; // inputs keep still
    SimSerialPort sim(settings);
    sim.setUsbTiming(1);
    if (!fault.isEmpty()) {
        QString error;
        const auto rule = SimFaultRule::parse(fault, &error);
        QVERIFY2(rule, qPrintable(error));
        sim.module().faults().addRule(*rule);
    }

    SessionFixture f;
    f.directory.addPort(1);
    f.writeSettings(portSection(1, 19200, 0, 1, protocol == ProtocolKind::ModbusRtu ? 1 : 0, 1));
    ModuleSession session(sim.port(), f.directory, f.dialogs, f.clock, f.settingsPath());
    session.start();
    QVERIFY(sim.port().isOpen());

    // After every request: its line ends with a result text, and every record holds either
    // nothing yet or the module's own data.
    std::vector<Completion> completions;
    QStringList wrong;
    const DeviceRecords &r = session.records();
    const auto zero = [](const auto &bytes) {
        return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
    };
    const auto same = [](const auto &record, const auto &truth) {
        return std::equal(record.begin(), record.end(), truth.begin(), truth.end());
    };
    QStringList lines;
    connect(&session.monitor(), &MessageMonitor::lineAppended, this,
            [&](const MonitorLine &line) { lines << line.text.trimmed(); });
    connect(&session.cycle(), &ExchangeCycle::requestCompleted, this,
            [&](const DeviceRequest &request, const ReplyOutcome &) {
                completions.push_back(
                    {request.kind, !lines.isEmpty() && lines.last().endsWith("Данные приняты.")});
                const QString what = QString("after %1 at %2 ms: ")
                                         .arg(requestKindName(request.kind))
                                         .arg(sim.port().now());
                if (lines.isEmpty() ||
                    std::none_of(kResultTexts.begin(), kResultTexts.end(),
                                 [&](const QString &t) { return lines.last().endsWith(t); }))
                    wrong << what + "line without a result text: " + lines.value(lines.size() - 1);
                const SimModule &m = sim.module();
                if (!zero(r.identity.bytes) && !same(r.identity.bytes, m.identity()))
                    wrong << what + "identity is not the module's";
                if (!zero(r.config.bytes) && !same(r.config.bytes, m.config()))
                    wrong << what + "configuration is not the module's";
                if (!zero(r.diagnostics.bytes) && !same(r.diagnostics.bytes, m.diagnostics()))
                    wrong << what + "diagnostics are not the module's";
                // Each TS record is the module's own for that channel, or not heard yet.
                const QByteArray ts = m.tsRecords();
                const auto *truth = reinterpret_cast<const std::uint8_t *>(ts.constData());
                const std::size_t held =
                    std::min(r.counts.tsRecords.size(), std::size_t(ts.size()));
                for (std::size_t c = 0; (c + 1) * kTsRecordSize <= held; ++c) {
                    const auto at = r.counts.tsRecords.begin() + std::ptrdiff_t(c * kTsRecordSize);
                    const std::vector<std::uint8_t> record(at, at + kTsRecordSize);
                    if (!zero(record) &&
                        !std::equal(record.begin(), record.end(), truth + c * kTsRecordSize)) {
                        wrong << what + QString("TS %1 holds another channel's record").arg(c + 1);
                        break;
                    }
                }
                if (!zero(r.deviceClock)) {
                    const QDateTime at = toDateTime(DeviceTime::fromBytes(r.deviceClock.data()));
                    const QDateTime now = toDateTime(m.clock());
                    if (!at.isValid() || at > now || at.msecsTo(now) > 20'000)
                        wrong << what + "clock is not a time the module had";
                }
            });

    session.startPolling();
    sim.port().advance(kFaultMs);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    // The exchange kept going: at most one reply wait (550 ms) and one gap per request, and
    // after an unanswered one up to one more reply wait of quiet line, so that a late reply
    // cannot be taken for the next request's.
    QVERIFY2(completions.size() >= std::size_t(kFaultMs / 1250),
             qPrintable(QString("%1 requests in %2 ms").arg(completions.size()).arg(kFaultMs)));
    if (!recovers)
        return;

    sim.module().faults().clear();
    sim.port().advance(1000); // whatever the fault left in flight ends
    const std::size_t from = completions.size();
    // A batch of 36 TS takes twice as many requests.
    sim.port().advance(tsBoards == 2 ? 2 * kRecoveryMs : kRecoveryMs);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    int diagnostics = 0, clock = 0;
    for (std::size_t i = from; i < completions.size(); ++i) {
        QVERIFY2(completions[i].accepted, requestKindName(completions[i].kind));
        diagnostics += completions[i].kind == RequestKind::ReadDiagnostics;
        clock += completions[i].kind == RequestKind::ReadClock;
    }
    QVERIFY2(diagnostics >= 3 && clock >= 3,
             qPrintable(QString("%1 diagnostics, %2 clock reads").arg(diagnostics).arg(clock)));
    QVERIFY(session.cycle().connectionLit());
    QCOMPARE(r.viewsBuilt, std::uint8_t(255));
    QVERIFY(same(r.diagnostics.bytes, sim.module().diagnostics()));
}

QTEST_GUILESS_MAIN(TestFaultMatrix)
#include "tst_fault_matrix.moc"
