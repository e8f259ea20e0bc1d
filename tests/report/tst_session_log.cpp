// The session's log beside the records: each TU switching paired with the answer to its own
// request, the failed requests counted per kind and outcome.
#include "device/device_config.h"
#include "protocol/link_protocol.h"
#include "protocol/request_builder.h"
#include "protocol/request_queue.h"
#include "report/session_log.h"

#include <QTest>

using namespace ztl;

namespace {

const QDateTime kStart(QDate(2026, 12, 18), QTime(9, 15, 0));

// The request a switching of the window sends, built as the session builds it.
DeviceRequest tuRequest(ProtocolKind protocol, int index, bool on)
{
    const DeviceConfig config{};
    RequestQueue queue;
    linkProtocol(protocol).buildRequest(queue, RequestKind::SetTu,
                                        RequestSources{.config = config.bytes,
                                                       .selectedTu = std::uint16_t(index),
                                                       .tuCommand = on ? kTuOn : kTuOff});
    return queue.head();
}

// The status of a name as the table's rows spell it (the enumerator's).
ReplyStatus statusNamed(const QString &name)
{
    for (int s = 0; s <= int(ReplyStatus::LateReply); ++s)
        if (name == QLatin1String(replyStatusName(ReplyStatus(s))))
            return ReplyStatus(s);
    qFatal("no status %s", qPrintable(name));
}

// "3 on" from a switching's TU (1-based) and action.
QString switching(int index, bool on)
{
    return QString("%1 %2").arg(index + 1).arg(on ? "on" : "off");
}

} // namespace

class TestSessionLog : public QObject {
    Q_OBJECT
private slots:
    void tuAnswers_data();
    void tuAnswers();
    void failuresCounted();
    void clearForgetsEverything();
};

// Events "queue N on|off" (the window switches TU N) and "answer N on|off STATUS" (the
// request for that switching completes); each switching as "N on|off STATUS", or "waiting"
// while no answer of its own came.
void TestSessionLog::tuAnswers_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("logged");
    for (const char *p : {"ZTL-USB", "Modbus-RTU"}) {
        QTest::addRow("%s one switching", p)
            << QStringList{"queue 1 on", "answer 1 on Accepted"}
            << QStringList{"1 on Accepted"};
        QTest::addRow("%s two back to back", p)
            << QStringList{"queue 1 on", "queue 2 off", "answer 1 on Accepted",
                           "answer 2 off NotAnswered"}
            << QStringList{"1 on Accepted", "2 off NotAnswered"};
        // The first request never completed (the queue was emptied under it): the answer to
        // the second is the second's.
        QTest::addRow("%s first never sent", p)
            << QStringList{"queue 1 on", "queue 2 off", "answer 2 off Accepted"}
            << QStringList{"1 on waiting", "2 off Accepted"};
        QTest::addRow("%s one output on, then off", p)
            << QStringList{"queue 3 on", "queue 3 off", "answer 3 off DataError",
                           "answer 3 on Accepted"}
            << QStringList{"3 on Accepted", "3 off DataError"};
        QTest::addRow("%s the same switching twice, in turn", p)
            << QStringList{"queue 1 on", "queue 1 on", "answer 1 on DataError",
                           "answer 1 on Accepted"}
            << QStringList{"1 on DataError", "1 on Accepted"};
        QTest::addRow("%s an answer nobody waits for", p)
            << QStringList{"queue 2 on", "answer 1 on DataError", "answer 2 on Accepted"}
            << QStringList{"2 on Accepted"};
    }
}

void TestSessionLog::tuAnswers()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, logged);
    const ProtocolKind protocol = QString(QTest::currentDataTag()).startsWith("Modbus")
                                      ? ProtocolKind::ModbusRtu
                                      : ProtocolKind::ZtlUsb;
    SessionLog log;
    QDateTime now = kStart;
    std::vector<QDateTime> answeredAt;
    for (const QString &event : events) {
        const QStringList word = event.split(' ');
        const int index = word[1].toInt() - 1;
        const bool on = word[2] == "on";
        now = now.addMSecs(250);
        if (word[0] == "queue") {
            log.tuQueued(index, on, now);
        } else {
            log.requestCompleted(tuRequest(protocol, index, on),
                                 ReplyOutcome::of(statusNamed(word[3])), now);
        }
    }
    QStringList got;
    for (const TuSwitchEntry &e : log.tuSwitches()) {
        const QString answer = e.outcome ? QString::fromLatin1(replyStatusName(e.outcome->status))
                                         : QStringLiteral("waiting");
        got << switching(e.index, e.on) + " " + answer;
        // Completed at the time of its answer, after it was queued; never while waiting.
        QCOMPARE(e.completed.isValid(), e.outcome.has_value());
        if (e.outcome)
            QVERIFY(e.completed > e.queued);
    }
    QCOMPARE(got, logged);
}

void TestSessionLog::failuresCounted()
{
    SessionLog log;
    DeviceRequest identity;
    identity.kind = RequestKind::ReadIdentity;
    DeviceRequest clock;
    clock.kind = RequestKind::ReadClock;
    ReplyOutcome exception = ReplyOutcome::of(ReplyStatus::Exception);
    exception.exceptionCode = 2;
    const std::vector<std::pair<DeviceRequest, ReplyOutcome>> completed{
        {clock, ReplyOutcome::of(ReplyStatus::NotAnswered)},
        {identity, ReplyOutcome::of(ReplyStatus::Accepted)},
        {clock, ReplyOutcome::of(ReplyStatus::ChecksumError)},
        {clock, ReplyOutcome::of(ReplyStatus::NotAnswered)},
        {identity, exception},
        {identity, ReplyOutcome::of(ReplyStatus::DataError)},
        {clock, ReplyOutcome::of(ReplyStatus::Accepted)},
        {identity, exception},
    };
    for (const auto &[request, outcome] : completed)
        log.requestCompleted(request, outcome, kStart);
    // By kind, then status and exception code; accepted requests are no failures.
    const std::vector<OutcomeCount> expected{
        {RequestKind::ReadIdentity, ReplyOutcome::of(ReplyStatus::DataError), 1},
        {RequestKind::ReadIdentity, exception, 2},
        {RequestKind::ReadClock, ReplyOutcome::of(ReplyStatus::ChecksumError), 1},
        {RequestKind::ReadClock, ReplyOutcome::of(ReplyStatus::NotAnswered), 2},
    };
    QVERIFY(log.failures() == expected);
    QVERIFY(log.tuSwitches().empty());
}

void TestSessionLog::clearForgetsEverything()
{
    SessionLog log;
    log.moduleIdentified(true);
    log.diagnosticsRead();
    log.configurationRead();
    log.clockRead(kStart);
    log.archiveCounted(12);
    log.tuQueued(0, true, kStart);
    DeviceRequest lost;
    lost.kind = RequestKind::ReadDiagnostics;
    log.requestCompleted(lost, ReplyOutcome::of(ReplyStatus::NotAnswered), kStart);
    QVERIFY(log.identified() && log.bootloader() && log.diagnosticsWereRead() &&
            log.configurationWasRead() && log.clockReadAt().isValid());
    QCOMPARE(log.archivePackets(), std::optional<int>(12));

    log.clear();
    QVERIFY(!log.identified() && !log.bootloader() && !log.diagnosticsWereRead() &&
            !log.configurationWasRead() && !log.clockReadAt().isValid());
    QCOMPARE(log.archivePackets(), std::nullopt);
    QVERIFY(log.tuSwitches().empty() && log.failures().empty());
}

QTEST_GUILESS_MAIN(TestSessionLog)
#include "tst_session_log.moc"
