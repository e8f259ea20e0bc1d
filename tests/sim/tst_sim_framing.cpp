// Cutting the byte stream into requests, and the faults the simulator can be asked for.
#include "sim/sim_faults.h"
#include "sim/sim_framer.h"
#include "support/wire_bytes.h"

#include <QTest>

using namespace ztl;
using namespace ztl::test;

namespace {

// Feeds the stream to the framer whole or one byte at a time, drains it after each append, then
// reports one silence. Frames come back in the order they were cut, so both ways of feeding can be
// compared with the same list.
QList<QByteArray> frames(SimFramer &framer, const QByteArray &bytes, bool byteByByte)
{
    QList<QByteArray> out;
    // An empty stream makes the step 0 here, but then the loop body never runs, so it cannot spin.
    const qsizetype step = byteByByte ? 1 : bytes.size();
    for (qsizetype i = 0; i < bytes.size(); i += step) {
        framer.append(bytes.mid(i, step));
        // One append can complete several frames: two requests fed in one go both have to come out
        // here, before the silence.
        while (const auto frame = framer.takeFrame())
            out << *frame;
    }
    // The silence ends what has no known length, such as the Modbus function 43 row. For a cut ZTL
    // request it yields no frame and the bytes count as dropped.
    if (const auto frame = framer.takeOnSilence())
        out << *frame;
    return out;
}

} // namespace

// Lets the enum be stored in a QVariant, which is how the data table carries its protocol column.
Q_DECLARE_METATYPE(ztl::ProtocolKind)

class TestSimFraming : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the private slots as tests and calls the slot with the _data suffix first to
    // fill the table for its namesake.
    void framer_data();
    void framer();
    void faults();
    void faultSelection();
    void faultParsing_data();
    void faultParsing();
};

void TestSimFraming::framer_data()
{
    QTest::addColumn<ProtocolKind>("protocol");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::addColumn<QByteArray>("dropped");

    // N is 2 here, so the request is 2 + 6 = 8 bytes long: ':', N, two address bytes, the
    // operation, the payload 00 20 and the checksum. 02 + 20 + DE is 0x100, which is 0 in one
    // byte.
    const QByteArray ident = hex("3A020000000020DE");
    const QByteArray retro = hex("3A0100000202FB");
    const auto ztl = ProtocolKind::ZtlUsb;
    const auto mb = ProtocolKind::ModbusRtu;
    QTest::newRow("ztl two requests")
        << ztl << ident + retro << QList{ident, retro} << QByteArray();
    QTest::newRow("ztl garbage before")
        << ztl << hex("00FF55") + ident << QList{ident} << hex("00FF55");
    QTest::newRow("ztl cut frame at silence")
        << ztl << ident.left(5) << QList<QByteArray>{} << ident.left(5);
    // The largest N, 255, gives 255 + 6 = 261 bytes: 3A FF and 259 more. The filler does not sum
    // to zero, so this row also shows that the framer cuts by length and leaves the checksum to
    // others.
    QTest::newRow("ztl longest request")
        << ztl << hex("3AFF") + QByteArray(259, 'a') << QList{hex("3AFF") + QByteArray(259, 'a')}
        << QByteArray();

    const QByteArray read = hex("01030100001045FA");
    const QByteArray write16 = hex("01100500000509") + QByteArray(9, 1) + hex("AABB");
    QTest::newRow("modbus by length") << mb << read + read << QList{read, read} << QByteArray();
    QTest::newRow("modbus function 16") << mb << write16 << QList{write16} << QByteArray();
    // Unknown function: the frame ends only with the silence.
    QTest::newRow("modbus function 43")
        << mb << hex("012B0E0100") << QList{hex("012B0E0100")} << QByteArray();
    // Bad CRC by length: everything up to the silence is one (bad) frame.
    // A byte count no request carries (255 registers' worth): dropped up to the silence.
    const QByteArray overlong = hex("011000000080FF") + QByteArray(257, 2);
    // 7 + 257 = 264 bytes, just what a byte count of 255 announces (7 + 255 + 2 for the CRC), but
    // more than the 256 bytes a Modbus RTU frame may have.
    QTest::newRow("modbus longer than any request") << mb << overlong << QList<QByteArray>()
                                                    << overlong;
    // 302 bytes with a function whose length is unknown: too long to be handed over as one frame
    // at the silence, unlike the 5-byte function 43 row above.
    QTest::newRow("modbus runaway stream")
        << mb << hex("012B") + QByteArray(300, 7) << QList<QByteArray>()
        << hex("012B") + QByteArray(300, 7);
    // The sound request behind the bad one is not rescued: both 8-byte requests come out as a
    // single 16-byte frame.
    QTest::newRow("modbus bad CRC") << mb << hex("01030100001045FB") + read
                                    << QList{hex("01030100001045FB") + read} << QByteArray();
}

void TestSimFraming::framer()
{
    QFETCH(ProtocolKind, protocol);
    QFETCH(QByteArray, stream);
    QFETCH(QList<QByteArray>, expected);
    QFETCH(QByteArray, dropped);
    // Serial data may arrive in chunks of any size, so each row must give the same result both
    // ways. A fresh framer per pass keeps dropped bytes of the first out of the second.
    for (bool byteByByte : {false, true}) {
        SimFramer framer(protocol);
        QCOMPARE(frames(framer, stream, byteByByte), expected);
        QCOMPARE(framer.takeDropped(), dropped);
        // With frames and dropped bytes taken, nothing may linger in the buffer, where it would
        // spoil the next request.
        QVERIFY(framer.isEmpty());
    }
}

void TestSimFraming::faults()
{
    // A full 10-byte reply with N = 1: 01 + 02 + 05 + F8 is 0x100, so its checksum holds before
    // any fault is applied.
    const QByteArray reply = hex("3A01000002 05F82E0D0A");
    // Builds a new plan for each rule, so no request counter carries over. The parse result is
    // dereferenced unchecked: pass only rules that parse.
    const auto apply = [&](const QString &rule) {
        SimFaultPlan plan;
        plan.addRule(*SimFaultRule::parse(rule, nullptr));
        return plan.apply(RequestKind::ReadRetroCount, reply);
    };
    QVERIFY(apply(QStringLiteral("drop")).empty());

    const auto corrupt = apply(QStringLiteral("corrupt"));
    QCOMPARE(corrupt.size(), std::size_t(1));
    QCOMPARE(corrupt[0].bytes.size(), reply.size());
    // The checksum no longer adds up over bytes 1 .. 5 + N.
    quint8 sum = 0;
    for (int i = 1; i <= 6; ++i)
        sum = quint8(sum + quint8(corrupt[0].bytes[i]));
    QVERIFY(sum != 0);

    // Without bytes= the cut falls after 5 of the 10 bytes; the next case sets it explicitly.
    QCOMPARE(apply(QStringLiteral("short")), (std::vector<SimReplyPiece>{{0, reply.left(5)}}));
    QCOMPARE(apply(QStringLiteral("short,bytes=3")),
             (std::vector<SimReplyPiece>{{0, reply.left(3)}}));
    QCOMPARE(apply(QStringLiteral("split,ms=80,bytes=4")),
             (std::vector<SimReplyPiece>{{0, reply.left(4)}, {80, reply.mid(4)}}));
    // The defaults of split are a cut after 5 bytes here and 100 ms before the rest.
    QCOMPARE(apply(QStringLiteral("split")),
             (std::vector<SimReplyPiece>{{0, reply.left(5)}, {100, reply.mid(5)}}));
    QCOMPARE(apply(QStringLiteral("delay,ms=250")), (std::vector<SimReplyPiece>{{250, reply}}));

    // Rules combine: late and split.
    SimFaultPlan plan;
    plan.addRule(*SimFaultRule::parse(QStringLiteral("delay,ms=50"), nullptr));
    plan.addRule(*SimFaultRule::parse(QStringLiteral("split,ms=70,bytes=2"), nullptr));
    // The delays are not added up: the first piece carries the 50 of delay, the second the 70 of
    // split, not 120. With no request kind given, rules without kinds= still apply.
    QCOMPARE(plan.apply(std::nullopt, reply),
             (std::vector<SimReplyPiece>{{50, reply.left(2)}, {70, reply.mid(2)}}));
    // Nothing to answer: nothing to fault.
    QVERIFY(plan.apply(std::nullopt, {}).empty());
}

void TestSimFraming::faultSelection()
{
    SimFaultPlan plan;
    plan.addRule(
        *SimFaultRule::parse(QStringLiteral("drop,every=3,kinds=ReadClock+SetTu"), nullptr));
    const QByteArray reply("r");
    QString pattern;
    const RequestKind kinds[] = {RequestKind::ReadClock, RequestKind::ReadIdentity,
                                 RequestKind::SetTu,     RequestKind::ReadClock,
                                 RequestKind::ReadClock, RequestKind::ReadClock,
                                 RequestKind::SetTu,     RequestKind::ReadDiagnostics};
    // '+' is an answered request, '-' a dropped one. The two selected kinds share one counter:
    // ReadClock, SetTu, ReadClock makes three, so the fourth request is dropped, since
    // ReadIdentity in between is not counted.
    for (RequestKind kind : kinds)
        pattern += plan.apply(kind, reply).empty() ? QLatin1Char('-') : QLatin1Char('+');
    // A request of no known kind does not match a rule that lists kinds, so it is answered and not
    // counted.
    pattern += plan.apply(std::nullopt, reply).empty() ? QLatin1Char('-') : QLatin1Char('+');
    // The third and sixth selected requests go unanswered; unselected kinds never.
    QCOMPARE(pattern, QStringLiteral("+++-++-++"));

    // A rule with a number of times rests once it has hit that many requests.
    SimFaultPlan twice;
    twice.addRule(*SimFaultRule::parse(QStringLiteral("drop,every=2,times=2"), nullptr));
    // Requests 2 and 4 are dropped and use up times=2; 6 and 8 would be due by every=2 but are
    // answered.
    pattern.clear();
    for (int i = 0; i < 8; ++i)
        pattern += twice.apply(RequestKind::ReadClock, reply).empty() ? QLatin1Char('-')
                                                                      : QLatin1Char('+');
    QCOMPARE(pattern, QStringLiteral("+-+-++++"));
}

void TestSimFraming::faultParsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalised"); // empty: refused
    QTest::newRow("plain") << "drop"
                           << "drop";
    // Kinds are matched without regard to case, and toString gives back the proper spelling:
    // readclock becomes ReadClock.
    QTest::newRow("all options") << "split,every=2,kinds=readclock+SetTu,ms=10,bytes=3"
                                 << "split,every=2,kinds=ReadClock+SetTu,ms=10,bytes=3";
    QTest::newRow("unknown type") << "explode"
                                  << "";
    QTest::newRow("every 0") << "drop,every=0"
                             << "";
    QTest::newRow("every text") << "drop,every=x"
                                << "";
    QTest::newRow("unknown kind") << "drop,kinds=ReadEverything"
                                  << "";
    QTest::newRow("Idle kind") << "drop,kinds=Idle"
                               << "";
    QTest::newRow("negative ms") << "delay,ms=-1"
                                 << "";
    QTest::newRow("no value") << "delay,ms"
                              << "";
    QTest::newRow("unknown option") << "delay,speed=2"
                                    << "";
    QTest::newRow("times") << "drop,kinds=CommitFirmwareBlock,times=1"
                           << "drop,kinds=CommitFirmwareBlock,times=1";
    QTest::newRow("times 0") << "drop,times=0"
                             << "";
}

void TestSimFraming::faultParsing()
{
    QFETCH(QString, text);
    QFETCH(QString, normalised);
    QString error;
    const auto rule = SimFaultRule::parse(text, &error);
    // An empty normalised text stands for a refusal, and a refusal must also leave a message in
    // error.
    QCOMPARE(rule.has_value(), !normalised.isEmpty());
    if (rule)
        QCOMPARE(rule->toString(), normalised);
    else
        QVERIFY(!error.isEmpty());
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSimFraming)
#include "tst_sim_framing.moc"
