/*
 * Feeds finished reply frames to the session's response dispatcher and checks the result text, the
 * stored records, the signals and the queued requests. A reply is judged against the request it
 * answers: first the frame, then its fit to the request, then its data. Data in several pieces is
 * gathered, and its signal comes with the end of the read. The session starts with the ZTL-USB
 * protocol, so Modbus-RTU tests switch it before the first reply. Diagnostics have to come before
 * TS data, because they size the TS buffer.
 */
#include "exchange/reply_text.h"
#include "protocol/link_protocol.h"
#include "session/session_fixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ztl;
using namespace ztl::test;

// Needed for RequestKind columns in the test tables, which store their values in a QVariant.
Q_DECLARE_METATYPE(ztl::RequestKind)

namespace {

// Sets the kind and leaves the remaining members at their defaults. Tests that depend on function,
// register or quantity use modbusTsRequest or let the protocol build the request.
DeviceRequest requestOf(RequestKind kind)
{
    DeviceRequest r;
    r.kind = kind;
    return r;
}

// A Modbus reply carries no address, so the register and quantity of the request tell where its
// bytes belong. TS records start at register 0x0800 with two bytes per register: 0x0878 is 120
// registers further, hence byte 240.
DeviceRequest modbusTsRequest(std::uint16_t startRegister, std::uint16_t quantity)
{
    DeviceRequest r;
    r.kind = RequestKind::ReadTsStates;
    r.function = 3;
    r.startRegister = startRegister;
    r.quantity = quantity;
    return r;
}

// A healthy module: clock synchronised, power-on as the reset cause, full battery scale. Only the
// board codes vary, because they decide the channel counts.
QByteArray diagnosticsBytes(std::uint8_t board1, std::uint8_t board2)
{
    QByteArray d(6, '\0');
    d[0] = 0x02;
    d[1] = 0x04;
    d[2] = char(board1);
    d[3] = char(board2);
    d[4] = char(0xFF);
    d[5] = char(0x0F); // 4095: 9.90 V
    return d;
}

} // namespace

class TestResponseDispatch : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void ztlResultTexts_data();
    void ztlResultTexts();
    void modbusResultTexts_data();
    void modbusResultTexts();
    void applicationIdentityQueuesFollowUps();
    void bootloaderIdentityShowsReducedView();
    void configCommitsOnlyOnTheLastChunk();
    void configOnlyFromAWholeRead_data();
    void configOnlyFromAWholeRead();
    void chunksOutsideTheirBufferAreDropped();
    void shortRecordsAreNotStored();
    void diagnosticsBuildViewsOnce();
    void ztlTsTableUpdatesOnLastChunk();
    void tsChannelsNeverSentKeepTheirUnknownState_data();
    void tsChannelsNeverSentKeepTheirUnknownState();
    void modbusTsCompletionRunsWhateverTheResult();
    void modbusRecordsAreStoredInArrivalOrder();
    void modbusByteCountIsNotComparedWithTheRequest_data();
    void modbusByteCountIsNotComparedWithTheRequest();
    void ztlReadAnsweredWithoutDataStoresNothing_data();
    void ztlReadAnsweredWithoutDataStoresNothing();
    void modbusReplyThatDoesNotFitStoresNothing_data();
    void modbusReplyThatDoesNotFitStoresNothing();
    void ztlTuSwitchConfirmedOnlyByCommandReply_data();
    void ztlTuSwitchConfirmedOnlyByCommandReply();

private:
    SessionFixture *f = nullptr;
};

// Qt Test calls init and cleanup around each table row, not just around each function, so records,
// queue and protocol start afresh for each row.
void TestResponseDispatch::init()
{
    f = new SessionFixture;
    f->directory.addPort(1);
    f->make();
}

// Runs after a failed check too, since QCOMPARE and QVERIFY only return from the test function;
// freeing the session at the end of a test would be skipped then.
void TestResponseDispatch::cleanup()
{
    delete f;
    f = nullptr;
}

void TestResponseDispatch::ztlResultTexts_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");

    QTest::newRow("valid") << ztlReply(1, 0x0300, {}) << "Данные приняты.";
    // The module refuses with a single letter and a line end: X stands for the checksum, D for the
    // data, and another letter such as Q gives the unknown error.
    QTest::newRow("X") << QByteArray("X\r\n") << "Ошибка контрольной суммы.";
    QTest::newRow("D") << QByteArray("D\r\n") << "Ошибка данных.";
    QTest::newRow("Q") << QByteArray("Q\r\n") << "Неизвестная ошибка.";
    // Bytes that form neither a refusal nor a valid frame are reported as a checksum error, not as
    // an unknown one.
    QTest::newRow("garbage") << QByteArray("\x01\x02\x03\x04") << "Ошибка контрольной суммы.";
}

void TestResponseDispatch::ztlResultTexts()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    // A copy, not a reference; a reference would change along with the records and the comparison
    // below could not fail.
    const DeviceRecords before = f->session->records();
    QCOMPARE(resultText(f->session->dispatch().dispatchResponse(bytesOf(reply),
                                                     requestOf(RequestKind::WriteConfig))),
             text);
    QCOMPARE(f->session->records().config, before.config);
    QVERIFY(f->session->cycle().requestQueue().isEmpty());
}

void TestResponseDispatch::modbusResultTexts_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");

    const QByteArray ok = modbusReadReply(1, diagnosticsBytes(1, 2));
    // Flipping some bits of the last byte makes the CRC wrong for certain, whatever its value was.
    QByteArray badCrc = ok;
    badCrc[badCrc.size() - 1] = char(badCrc.back() ^ 0x55);
    // This frame has two errors, a wrong station and a wrong CRC. The CRC must be judged first,
    // because the station number of a damaged frame means nothing.
    QByteArray badCrcOtherStation = badCrc;
    badCrcOtherStation[0] = 2;
    QTest::newRow("valid") << ok << "Данные приняты.";
    QTest::newRow("bad CRC") << badCrc << "Ошибка контрольной суммы.";
    QTest::newRow("bad CRC beats wrong station")
        << badCrcOtherStation << "Ошибка контрольной суммы.";
    QTest::newRow("other station")
        << modbusReadReply(2, diagnosticsBytes(1, 2)) << "Ошибка адреса.";
    // An exception reply repeats the function with its top bit set, 3 becoming 0x83, followed by a
    // code. Codes 1 and 2 have texts of their own, and code 3 falls to the unknown error.
    QTest::newRow("exception 1") << modbusFrame(QByteArray::fromHex("018301")) << "Ошибка функции.";
    QTest::newRow("exception 2") << modbusFrame(QByteArray::fromHex("018302"))
                                 << "Ошибка адреса данных.";
    QTest::newRow("exception 3") << modbusFrame(QByteArray::fromHex("018303"))
                                 << "Неизвестная ошибка.";
    // No reply at all ends as a checksum error, so a caller gets a result for silence as well.
    QTest::newRow("nothing") << QByteArray() << "Ошибка контрольной суммы.";
}

void TestResponseDispatch::modbusResultTexts()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    f->session->dispatch().setProtocol(ProtocolKind::ModbusRtu);
    QSignalSpy built(&f->session->device(), &DeviceData::moduleIdentified);
    const QString result = resultText(f->session->dispatch().dispatchResponse(
        bytesOf(reply), requestOf(RequestKind::ReadDiagnostics)));
    QCOMPARE(result, text);
    // The signal is tied to the result: a reply that is not accepted must not describe a module,
    // even if its data bytes are intact.
    QCOMPARE(built.count(), text == "Данные приняты." ? 1 : 0);
}

void TestResponseDispatch::applicationIdentityQueuesFollowUps()
{
    auto &s = *f->session;
    // A request that already waits must stay in front; the follow-ups are appended and do not
    // replace it.
    s.cycle().buildRequest(RequestKind::ReadClock); // already waiting
    const QByteArray reply = ztlReply(0, 0, identityBytes("ApplZTL"));
    QCOMPARE(resultText(s.dispatch().dispatchResponse(bytesOf(reply), requestOf(RequestKind::ReadIdentity))),
             QString("Данные приняты."));
    using K = RequestKind;
    // The configuration needs three requests because its 128 bytes travel as 45 + 45 + 38. The
    // second clock read is kept although one is already waiting, so the queue does not merge equal
    // requests.
    QCOMPARE(f->queuedKinds(), (std::vector<K>{K::ReadClock, K::ReadConfig, K::ReadConfig,
                                               K::ReadConfig, K::ReadDiagnostics, K::ReadClock}));

    // The same identity over Modbus-RTU queues nothing.
    s.cycle().clearQueue();
    // The queue was emptied just before, so what is found in it afterwards could only come from
    // this reply.
    s.dispatch().setProtocol(ProtocolKind::ModbusRtu);
    QCOMPARE(resultText(s.dispatch().dispatchResponse(bytesOf(modbusReadReply(1, identityBytes("ApplZTL"))),
                                           requestOf(RequestKind::ReadIdentity))),
             QString("Данные приняты."));
    QVERIFY(s.cycle().requestQueue().isEmpty());
}

void TestResponseDispatch::bootloaderIdentityShowsReducedView()
{
    auto &s = *f->session;
    QSignalSpy boot(&s.device(), &DeviceData::bootloaderIdentified);
    resultText(s.dispatch().dispatchResponse(bytesOf(ztlReply(0, 0, identityBytes("LoadZTL", 2, 5))),
                                  requestOf(RequestKind::ReadIdentity)));
    QCOMPARE(boot.count(), 1);
    QCOMPARE(boot.at(0).at(0).toString(), QString("LoadZTL v 2.5 2025-01 ZTL-18/18"));
    // A bootloader gets none of the follow-up reads that an application gets; the signal with its
    // identity line is the whole reaction.
    QVERIFY(s.cycle().requestQueue().isEmpty());

    // An unknown signature is stored and leads nowhere.
    resultText(s.dispatch().dispatchResponse(bytesOf(ztlReply(0, 0, identityBytes("ApplZTX"))),
                                  requestOf(RequestKind::ReadIdentity)));
    // The count is still the one from the first reply, so the unknown signature raised no signal
    // of its own.
    QCOMPARE(boot.count(), 1);
    QVERIFY(s.cycle().requestQueue().isEmpty());
    // Byte 6 is the letter that makes the signature unknown; finding it in the records shows that
    // storing does not depend on recognition.
    QCOMPARE(s.records().identity.bytes[6], std::uint8_t('X'));
}

void TestResponseDispatch::configCommitsOnlyOnTheLastChunk()
{
    auto &s = *f->session;
    QSignalSpy applied(&s.device(), &DeviceData::configurationArrived);
    QByteArray block(128, '\0');
    for (int i = 0; i < 128; ++i)
        block[i] = char(i + 1);
    const DeviceRequest read = requestOf(RequestKind::ReadConfig);
    // The address is 0x0300 plus the offset in the block: 0x032D is offset 45 and 0x035A is offset
    // 90. The last piece is known by its end, 90 + 38 = 128.
    resultText(s.dispatch().dispatchResponse(bytesOf(ztlReply(0, 0x0300, block.mid(0, 45))), read));
    resultText(s.dispatch().dispatchResponse(bytesOf(ztlReply(0, 0x032D, block.mid(45, 45))), read));
    QCOMPARE(applied.count(), 0);
    // Until the last piece has come, the pieces stay out of the configuration in use, which is
    // still zero here; half a block must not be shown or written back.
    QCOMPARE(s.records().config.bytes[0], std::uint8_t(0));
    resultText(s.dispatch().dispatchResponse(bytesOf(ztlReply(0, 0x035A, block.mid(90, 38))), read));
    QCOMPARE(applied.count(), 1);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(s.records().config.bytes.data()), 128),
             block);
}

// A piece of the configuration lost on the way (no answer, or refused) keeps the block the
// program holds: what a write sends back must be the module's, not an older read's or zeros.
void TestResponseDispatch::configOnlyFromAWholeRead_data()
{
    // Numbers of the pieces in order of arrival: 0, 1 and 2 start at bytes 0, 45 and 90.
    QTest::addColumn<QList<int>>("pieces");
    QTest::addColumn<bool>("taken");
    QTest::newRow("all three") << QList<int>{0, 1, 2} << true;
    QTest::newRow("middle lost") << QList<int>{0, 2} << false;
    QTest::newRow("first lost") << QList<int>{1, 2} << false;
    // The total length would be enough here, but each piece has to start where the one before it
    // ended. The repeated piece breaks that run, and piece 2 cannot repair it.
    QTest::newRow("a piece twice") << QList<int>{0, 1, 1, 2} << false;
    QTest::newRow("a broken read, then a whole one") << QList<int>{0, 2, 0, 1, 2} << true;
    // Piece 0 starts the count anew at any time, so a read that was broken off does not spoil the
    // next one.
    QTest::newRow("a read begun again") << QList<int>{0, 1, 0, 1, 2} << true;
}

void TestResponseDispatch::configOnlyFromAWholeRead()
{
    QFETCH(QList<int>, pieces);
    QFETCH(bool, taken);
    auto &s = *f->session;
    QSignalSpy applied(&s.device(), &DeviceData::configurationArrived);
    QByteArray block(128, '\0');
    // The values run from 0x80 to 0xFF and are never zero, so a taken block cannot be confused
    // with the zeros held at the start.
    for (int i = 0; i < 128; ++i)
        block[i] = char(0x80 + i);
    const int start[] = {0, 45, 90};
    const int length[] = {45, 45, 38};
    const DeviceRequest read = requestOf(RequestKind::ReadConfig);
    // Each piece is accepted as a reply even when the read as a whole is not taken; the result
    // text speaks of the frame alone.
    for (int p : pieces)
        QCOMPARE(resultText(s.dispatch().dispatchResponse(bytesOf(ztlReply(0, std::uint16_t(0x0300 + start[p]),
                                                                block.mid(start[p], length[p]))),
                                               read)),
                 QString("Данные приняты."));
    QCOMPARE(applied.count(), taken ? 1 : 0);
    const QByteArray held(reinterpret_cast<const char *>(s.records().config.bytes.data()), 128);
    // A broken read must leave the old block untouched, here the zeros, and not a mix of old and
    // new pieces.
    QCOMPARE(held, taken ? block : QByteArray(128, '\0'));
}

void TestResponseDispatch::chunksOutsideTheirBufferAreDropped()
{
    auto &s = *f->session;
    QSignalSpy applied(&s.device(), &DeviceData::configurationArrived);
    QSignalSpy ts(&s.device(), &DeviceData::tsStatesChanged);
    // 45 bytes are a normal piece length, so only the address makes these pieces wrong: 0x0370 is
    // offset 112, and 112 + 45 = 157 passes the end at 128.
    const QByteArray junk(45, char(0x77));
    // Reaches past the configuration block's end, or starts before it.
    resultText(s.dispatch().dispatchResponse(bytesOf(ztlReply(0, 0x0370, junk)),
                                  requestOf(RequestKind::ReadConfig)));
    // 0x02F0 lies 16 below the block. Subtracting 0x0300 in unsigned arithmetic would give a huge
    // offset, so the start has to be tested as well as the end.
    resultText(s.dispatch().dispatchResponse(bytesOf(ztlReply(0, 0x02F0, junk)),
                                  requestOf(RequestKind::ReadConfig)));
    // TS data while no TS buffer exists, and past the buffer over Modbus-RTU.
    resultText(s.dispatch().dispatchResponse(bytesOf(ztlReply(0, 0x0400, junk)),
                                  requestOf(RequestKind::ReadTsStates)));
    QCOMPARE(applied.count(), 0);
    QCOMPARE(ts.count(), 0);
    // A piece that does not fit is dropped whole. Storing the part that fits would leave 0x77 in
    // the last 16 bytes of the buffer.
    for (auto b : s.records().configReceiveBuffer)
        QCOMPARE(b, std::uint8_t(0));

    s.dispatch().setProtocol(ProtocolKind::ModbusRtu);
    // Register 0x0900 is 256 registers, or 512 bytes, past the start of the TS records. The frame
    // itself is correct, so the result is a success although nothing can be stored.
    QCOMPARE(resultText(s.dispatch().dispatchResponse(bytesOf(modbusReadReply(1, QByteArray(240, 'x'))),
                                           modbusTsRequest(0x0900, 120))),
             QString("Данные приняты."));
}

void TestResponseDispatch::shortRecordsAreNotStored()
{
    auto &s = *f->session;
    QSignalSpy clock(&s.device(), &DeviceData::clockRead);
    // A clock record has nine bytes. Five are a correct frame with too little data, which is a
    // data error and leaves the stored clock as it was.
    QCOMPARE(resultText(s.dispatch().dispatchResponse(bytesOf(ztlReply(0, 0x0100, QByteArray(5, 1))),
                                           requestOf(RequestKind::ReadClock))),
             QString("Ошибка данных."));
    QCOMPARE(clock.count(), 0);
    QCOMPARE(s.records().deviceClock[0], std::uint8_t(0));

    // Day 5, month 3, year 0x19 = 25, weekday 4, then 07:08:09 and two bytes that do not appear in
    // the texts.
    const QByteArray time = QByteArray::fromHex("05031904070809E803");
    QCOMPARE(resultText(s.dispatch().dispatchResponse(bytesOf(ztlReply(0, 0x0100, time)),
                                           requestOf(RequestKind::ReadClock))),
             QString("Данные приняты."));
    QCOMPARE(clock.count(), 1);
    // The signal carries the same time twice: with the caption for the pane, and without it for
    // the grid.
    QCOMPARE(clock.at(0).at(0).toString(), QString("Время/Дата: 07:08:09 / 05.03.2025"));
    QCOMPARE(clock.at(0).at(1).toString(), QString("07:08:09 / 05.03.2025"));
}

void TestResponseDispatch::diagnosticsBuildViewsOnce()
{
    auto &s = *f->session;
    QSignalSpy built(&s.device(), &DeviceData::moduleIdentified);
    QSignalSpy shown(&s.device(), &DeviceData::diagnosticsRead);
    const DeviceRequest read = requestOf(RequestKind::ReadDiagnostics);
    resultText(s.dispatch().dispatchResponse(bytesOf(ztlReply(0, 0x0200, diagnosticsBytes(1, 2))), read));
    resultText(s.dispatch().dispatchResponse(bytesOf(ztlReply(0, 0x0200, diagnosticsBytes(1, 2))), read));
    // The first diagnostics reply describes the module and builds its views; later ones only
    // refresh the values, so repeated polling does not build the views again.
    QCOMPARE(built.count(), 1);
    QCOMPARE(shown.count(), 2);
    // 255 marks the views as built, and this mark is what later diagnostics replies go by.
    QCOMPARE(s.records().viewsBuilt, std::uint8_t(255));
    const auto info = built.at(0).at(0).value<ModuleDescription>();
    QCOMPARE(info.modelName, QString("ЗТЛ-18/18-24"));
    QCOMPARE(info.board1Caption, QString("Плата №1 - ТС-18"));
    QCOMPARE(info.board2Caption, QString("Плата №2 - ТУ-18"));
    QCOMPARE(info.tsCount, 18u);
    QCOMPARE(info.tuCount, 18u); // an all-zero block means scheme 0: 18 outputs
    // The description and the TS buffer come from the same counts: 18 channels of 15 bytes make
    // 270 bytes ready for the TS read that follows.
    QCOMPARE(s.records().counts.tsRecords.size(), std::size_t(18 * 15));
}

void TestResponseDispatch::ztlTsTableUpdatesOnLastChunk()
{
    auto &s = *f->session;
    // Boards 1 and 0 give 18 TS channels. Without this reply there would be no buffer, and the
    // pieces below would be dropped.
    resultText(s.dispatch().dispatchResponse(bytesOf(ztlReply(0, 0x0200, diagnosticsBytes(1, 0))),
                                  requestOf(RequestKind::ReadDiagnostics)));
    QCOMPARE(s.records().counts.tsCount, 18u);
    QSignalSpy ts(&s.device(), &DeviceData::tsStatesChanged);
    const DeviceRequest read = requestOf(RequestKind::ReadTsStates);
    for (int offset = 0; offset < 270; offset += 45) {
        // Checked before each of the six pieces, so a signal sent too early by one of the first
        // five is caught at once.
        QCOMPARE(ts.count(), 0);
        resultText(s.dispatch().dispatchResponse(
            bytesOf(ztlReply(0, std::uint16_t(0x0400 + offset), QByteArray(45, char(offset)))),
            read));
    }
    QCOMPARE(ts.count(), 1);
    // Each piece is filled with its own offset. The last one starts at 225 and covers bytes 225 to
    // 269, so the final byte must be 225.
    QCOMPARE(s.records().counts.tsRecords[269], std::uint8_t(225));
}

// A piece of the TS records lost (or refused) on the first read: its channels were never sent
// by the module and keep "???"; the others show their records. The next whole read shows all.
void TestResponseDispatch::tsChannelsNeverSentKeepTheirUnknownState_data()
{
    QTest::addColumn<bool>("modbus");
    QTest::newRow("ZTL-USB, piece 2 of 6 lost") << false;
    QTest::newRow("Modbus-RTU, chunk 2 of 3 refused") << true;
}

void TestResponseDispatch::tsChannelsNeverSentKeepTheirUnknownState()
{
    QFETCH(bool, modbus);
    auto &s = *f->session;
    // One TS record: flags 1 (on), counter 5, a valid stamp.
    QByteArray record(15, '\0');
    // Byte 2 holds the flags and byte 3 the counter; the time stamp takes bytes 6 to 14 and ends
    // the record.
    record[2] = 1;
    record[3] = 5;
    const char stamp[] = {15, 3, 26, 3, 10, 20, 30, 0x10, 0x00};
    // The length is given because the stamp contains a zero byte, at which a plain string would
    // end.
    record.replace(6, 9, QByteArray(stamp, 9));
    QList<int> lost; // channels (from 0) of the lost piece
    // Plays one complete read in the chosen protocol. With losePiece the second piece is missing:
    // over ZTL-USB it never arrives, over Modbus-RTU the module answers it with an exception.
    const auto readAll = [&](bool losePiece) {
        if (modbus) {
            // The 36 channels need 540 bytes, or 270 registers, asked for as 120 + 120 + 30. These
            // hold 16, 16 and 4 whole records, so a lost piece never splits a channel.
            const int starts[] = {0x0800, 0x0878, 0x08F0};
            const int regs[] = {120, 120, 30};
            for (int c = 0; c < 3; ++c) {
                const QByteArray reply =
                    losePiece && c == 1 ? modbusFrame(QByteArray::fromHex("018302"))
                                        : modbusReadReply(1, record.repeated(regs[c] * 2 / 15));
                resultText(s.dispatch().dispatchResponse(
                    bytesOf(reply),
                    modbusTsRequest(std::uint16_t(starts[c]), std::uint16_t(regs[c]))));
            }
        } else {
            // Six pieces of 45 bytes hold three records each; skipping offset 45 loses the second
            // one.
            for (int offset = 0; offset < 270; offset += 45)
                if (!(losePiece && offset == 45))
                    resultText(s.dispatch().dispatchResponse(
                        bytesOf(ztlReply(0, std::uint16_t(0x0400 + offset), record.repeated(3))),
                        requestOf(RequestKind::ReadTsStates)));
        }
    };
    if (modbus) {
        s.dispatch().setProtocol(ProtocolKind::ModbusRtu);
        resultText(s.dispatch().dispatchResponse(bytesOf(modbusReadReply(1, diagnosticsBytes(1, 1))),
                                      requestOf(RequestKind::ReadDiagnostics)));
        // The second chunk covers bytes 240 to 479, and 240 / 15 = 16 records per chunk makes that
        // channels 16 to 31.
        for (int c = 16; c < 32; ++c)
            lost << c;
    } else {
        resultText(s.dispatch().dispatchResponse(bytesOf(ztlReply(0, 0x0200, diagnosticsBytes(1, 0))),
                                      requestOf(RequestKind::ReadDiagnostics)));
        // Bytes 45 to 89 hold records 3, 4 and 5.
        lost = {3, 4, 5};
    }
    readAll(true);
    const std::vector<TsChannel> &channels = s.device().tsTable().channels();
    for (int c = 0; c < int(channels.size()); ++c) {
        // The buffer holds zeros for a lost channel, which would read as a real state and counter.
        // The table has to know which records really came and keep question marks for the others.
        QCOMPARE(channels[std::size_t(c)].stateText,
                 QString(lost.contains(c) ? "???" : "Включено"));
        QCOMPARE(channels[std::size_t(c)].bufferText, QString(lost.contains(c) ? "???" : "5"));
    }
    // The mark of a missing record must not outlast the gap: after one whole read the lost
    // channels show their state too.
    readAll(false);
    for (const TsChannel &c : s.device().tsTable().channels())
        QCOMPARE(c.stateText, QString("Включено"));
}

void TestResponseDispatch::modbusTsCompletionRunsWhateverTheResult()
{
    auto &s = *f->session;
    s.dispatch().setProtocol(ProtocolKind::ModbusRtu);
    resultText(s.dispatch().dispatchResponse(bytesOf(modbusReadReply(1, diagnosticsBytes(1, 1))),
                                  requestOf(RequestKind::ReadDiagnostics)));
    QCOMPARE(s.records().counts.tsCount, 36u); // 540 bytes: 120 + 120 + 30 registers
    QSignalSpy ts(&s.device(), &DeviceData::tsStatesChanged);
    // The chunks are filled with 1 and 2, so the buffer shows later which chunk reached which
    // bytes.
    resultText(s.dispatch().dispatchResponse(bytesOf(modbusReadReply(1, QByteArray(240, 1))),
                                  modbusTsRequest(0x0800, 120)));
    resultText(s.dispatch().dispatchResponse(bytesOf(modbusReadReply(1, QByteArray(240, 2))),
                                  modbusTsRequest(0x0878, 120)));
    QCOMPARE(ts.count(), 0);
    // The last chunk fails, and the table is still brought up to date.
    QCOMPARE(
        resultText(s.dispatch().dispatchResponse(bytesOf(QByteArray("\x01\x02")), modbusTsRequest(0x08F0, 30))),
        QString("Ошибка контрольной суммы."));
    // The end of the read is known from the request, since 0x08F0 + 30 registers is the end of the
    // records. A damaged reply could not tell it, and waiting for a good one would hold back the
    // chunks that did arrive.
    QCOMPARE(ts.count(), 1);
    // Byte 479 is the last one of the second chunk and byte 480 the first one of the failed chunk,
    // which keeps its zero.
    QCOMPARE(s.records().counts.tsRecords[479], std::uint8_t(2));
    QCOMPARE(s.records().counts.tsRecords[480], std::uint8_t(0));

    // With an odd number of record bytes the last chunk asks for one byte more; that byte is
    // dropped and the chunk still completes the read.
    s.device().records().counts.tsCount = 7;
    s.device().records().counts.tsRecords.assign(105, 0);
    resultText(s.dispatch().dispatchResponse(bytesOf(modbusReadReply(1, QByteArray(106, 9))),
                                             modbusTsRequest(0x0800, 53)));
    QCOMPARE(ts.count(), 2);
    // The surplus byte must neither make the buffer grow nor be written behind its end.
    QCOMPARE(s.records().counts.tsRecords.size(), std::size_t(105));
    QCOMPARE(s.records().counts.tsRecords[104], std::uint8_t(9));
}

void TestResponseDispatch::modbusRecordsAreStoredInArrivalOrder()
{
    auto &s = *f->session;
    s.dispatch().setProtocol(ProtocolKind::ModbusRtu);
    // Ten bytes for five clock registers; the record keeps the first nine.
    const QByteArray clock = QByteArray::fromHex("05031904070809E803AA");
    resultText(s.dispatch().dispatchResponse(bytesOf(modbusReadReply(1, clock)),
                                  requestOf(RequestKind::ReadClock)));
    // The first and the ninth byte both stand where they arrived, so the two bytes of a register
    // are not swapped, although Modbus sends register values high byte first.
    QCOMPARE(s.records().deviceClock[8], std::uint8_t(0x03));
    QCOMPARE(s.records().deviceClock[0], std::uint8_t(0x05));
}

namespace {
// Declared ahead because the next test uses it before its definition. Both unnamed namespaces are
// the same one within this source, so declaration and definition belong together.
QByteArray recordsSnapshot(const DeviceRecords &r);
} // namespace

void TestResponseDispatch::modbusByteCountIsNotComparedWithTheRequest_data()
{
    QTest::addColumn<RequestKind>("kind");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    const QByteArray clock = QByteArray::fromHex("05031904070809E803");
    // Sets the byte count independently of the data that follows. The frame is completed
    // afterwards, so the count is the only odd thing about it.
    auto reply = [](int count, const QByteArray &data) {
        return modbusFrame(QByteArray::fromHex("0103") + QByteArray(1, char(count)) + data);
    };
    // Five registers asked for, the nine bytes of the clock counted as 9.
    QTest::newRow("clock counted as 9") << RequestKind::ReadClock << reply(9, clock)
                                        << "Данные приняты.";
    QTest::newRow("clock counted as 10") << RequestKind::ReadClock << reply(10, clock + "\xAA")
                                         << "Данные приняты.";
    // Six bytes follow a count of 4. The reply is accepted, and board 2, the fourth byte, lies
    // within the counted part.
    QTest::newRow("diagnostics counted short")
        << RequestKind::ReadDiagnostics << reply(4, diagnosticsBytes(1, 2)) << "Данные приняты.";
    // A count that claims more than the reply carries: no read reply at all.
    QTest::newRow("count beyond the reply")
        << RequestKind::ReadDiagnostics << reply(200, diagnosticsBytes(1, 2))
        << "Неизвестная ошибка.";
}

// The protocol's rules keep a reply whose byte count differs from the request's (smaller, or
// a module's own way of counting) as a success; only the data really there is used.
void TestResponseDispatch::modbusByteCountIsNotComparedWithTheRequest()
{
    QFETCH(RequestKind, kind);
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    auto &s = *f->session;
    s.dispatch().setProtocol(ProtocolKind::ModbusRtu);
    RequestSources sources;
    RequestQueue queue;
    // The protocol builds the request, so it has the real function and quantity, and a comparison
    // with the count in the reply would have something to fail on.
    linkProtocol(ProtocolKind::ModbusRtu).buildRequest(queue, kind, sources);
    const QByteArray before = recordsSnapshot(s.records());
    QSignalSpy clock(&s.device(), &DeviceData::clockRead);
    QSignalSpy diagnostics(&s.device(), &DeviceData::diagnosticsRead);
    QCOMPARE(resultText(s.dispatch().dispatchResponse(bytesOf(reply), queue.head())), text);
    if (text != "Данные приняты.") {
        QCOMPARE(recordsSnapshot(s.records()), before);
        QCOMPARE(clock.count() + diagnostics.count(), 0);
    } else if (kind == RequestKind::ReadClock) {
        QCOMPARE(clock.count(), 1);
        // Station, function and count take the first three bytes of the reply, so the clock starts
        // at byte 3. With a count of 10 the extra 0xAA is left out.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(s.records().deviceClock.data()), 9),
                 reply.mid(3, 9));
    } else {
        QCOMPARE(diagnostics.count(), 1);
        QCOMPARE(s.records().diagnostics.bytes[3], std::uint8_t(2));
    }
}

namespace {

// Everything a refused reply must leave alone.
QByteArray recordsSnapshot(const DeviceRecords &r)
{
    QByteArray s;
    // Takes arrays and vectors alike, since it needs only data() and size().
    auto add = [&s](const auto &bytes) {
        s.append(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    };
    add(r.identity.bytes);
    add(r.diagnostics.bytes);
    add(r.config.bytes);
    add(r.configReceiveBuffer);
    add(r.deviceClock);
    add(r.counts.tsRecords);
    // Part of the snapshot because a refused reply that set this mark would keep the views from
    // being built by the next good one.
    s.append(char(r.viewsBuilt));
    return s;
}

} // namespace

void TestResponseDispatch::ztlReadAnsweredWithoutDataStoresNothing_data()
{
    QTest::addColumn<RequestKind>("kind");
    QTest::addColumn<QByteArray>("reply");

    // A write acknowledgement carries no data; a firmware acknowledgement carries only the
    // count of bytes taken (here 38 at 0x035A, which would "end" the configuration block, or
    // 45 at 0x0400 for the TS records).
    const QByteArray writeAck = ztlReply(1, 0x0300, {});
    const QByteArray firmwareAck = ztlReply(3, 0x035A, QByteArray(1, char(38)));
    const QByteArray firmwareAckTs = ztlReply(3, 0x0400, QByteArray(1, char(45)));
    using K = RequestKind;
    for (const K kind :
         {K::ReadIdentity, K::ReadConfig, K::ReadClock, K::ReadDiagnostics, K::ReadTsStates}) {
        const QByteArray name = requestKindName(kind);
        QTest::newRow(name + " / write acknowledgement") << kind << writeAck;
        // The firmware acknowledgement has to point into the target of its read to be tempting:
        // the TS read gets an address in the TS records, the others one in the configuration
        // block.
        QTest::newRow(name + " / firmware acknowledgement")
            << kind << (kind == K::ReadTsStates ? firmwareAckTs : firmwareAck);
    }
}

void TestResponseDispatch::ztlReadAnsweredWithoutDataStoresNothing()
{
    QFETCH(RequestKind, kind);
    QFETCH(QByteArray, reply);
    auto &s = *f->session;
    // Three channels take 45 bytes, exactly what the firmware acknowledgement at 0x0400 claims. If
    // it were taken for data, it would complete the TS read.
    s.device().records().counts.tsCount = 3;
    s.device().records().counts.tsRecords.assign(45, 0);
    // An earlier reply leaves its bytes in the decoder's buffer.
    QByteArray earlier(45, char(0xA5));
    QCOMPARE(resultText(s.dispatch().dispatchResponse(bytesOf(ztlReply(0, 0x0300, earlier)),
                                           requestOf(RequestKind::WriteConfig))),
             QString("Данные приняты."));
    // Taken after the earlier reply, so what that one changed does not count, and only the reply
    // under test can make a difference.
    const QByteArray before = recordsSnapshot(s.records());
    QSignalSpy config(&s.device(), &DeviceData::configurationArrived);
    QSignalSpy ts(&s.device(), &DeviceData::tsStatesChanged);
    QSignalSpy diagnostics(&s.device(), &DeviceData::diagnosticsRead);
    QSignalSpy clock(&s.device(), &DeviceData::clockRead);

    // Both acknowledgements are valid frames. They fail because a read must be answered with data,
    // so the text names the data and not the checksum.
    QCOMPARE(resultText(s.dispatch().dispatchResponse(bytesOf(reply), requestOf(kind))),
             QString("Ошибка данных."));
    QCOMPARE(recordsSnapshot(s.records()), before);
    QCOMPARE(config.count() + ts.count() + diagnostics.count() + clock.count(), 0);
    QVERIFY(s.cycle().requestQueue().isEmpty());
}

void TestResponseDispatch::modbusReplyThatDoesNotFitStoresNothing_data()
{
    QTest::addColumn<RequestKind>("kind");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");

    using K = RequestKind;
    // The acknowledgement of a function-16 write: station, 16, register, quantity.
    const QByteArray writeAck = modbusFrame(QByteArray::fromHex("011001000040"));
    QByteArray input = modbusReadReply(1, QByteArray(32, 'x'));
    // Turns a reply to function 3 into one to function 4: the two CRC bytes are cut off, the
    // function byte is replaced and the frame is closed again with a right CRC. The function is
    // then the only thing to refuse.
    input = modbusFrame(input.left(input.size() - 2).replace(1, 1, "\x04"));
    QTest::newRow("diagnostics / write acknowledgement")
        << K::ReadDiagnostics << writeAck << "Ошибка функции.";
    QTest::newRow("identity / write acknowledgement")
        << K::ReadIdentity << writeAck << "Ошибка функции.";
    QTest::newRow("identity / function 4 data") << K::ReadIdentity << input << "Ошибка функции.";
    QTest::newRow("config / coil echo")
        << K::ReadConfig << modbusFrame(QByteArray::fromHex("01050010FF00")) << "Ошибка функции.";
    // 0x90 is function 16 with the top bit set, while the clock read used function 3. The code 2
    // would mean a bad data address, but it belongs to another request, so the function error
    // wins.
    QTest::newRow("clock / exception of another function")
        << K::ReadClock << modbusFrame(QByteArray::fromHex("019002")) << "Ошибка функции.";
    // Code 0 names no error, yet the top bit of the function still marks a refusal; it must not
    // pass as a success.
    QTest::newRow("diagnostics / exception code 0")
        << K::ReadDiagnostics << modbusFrame(QByteArray::fromHex("018300"))
        << "Неизвестная ошибка.";
    // 0x85 is the refusal of function 5, the one that switches a single output.
    QTest::newRow("TU / exception code 0")
        << K::SetTu << modbusFrame(QByteArray::fromHex("018500")) << "Неизвестная ошибка.";
    QTest::newRow("TU / read reply")
        << K::SetTu << modbusReadReply(1, QByteArray(2, 'x')) << "Ошибка функции.";
}

void TestResponseDispatch::modbusReplyThatDoesNotFitStoresNothing()
{
    QFETCH(RequestKind, kind);
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    auto &s = *f->session;
    s.dispatch().setProtocol(ProtocolKind::ModbusRtu);
    // The request as the program builds it, with its real function code.
    std::array<std::uint8_t, 128> block{};
    RequestSources sources;
    sources.config = block;
    // In Modbus function 5 the value 0xFF00 switches an output on and 0x0000 switches it off.
    sources.tuCommand = 0xFF00;
    RequestQueue queue;
    linkProtocol(ProtocolKind::ModbusRtu).buildRequest(queue, kind, sources);
    // Reading the head makes sense only if the kind produced a request, so this comes before it.
    QVERIFY(!queue.isEmpty());
    const DeviceRequest request = queue.head();

    const QByteArray before = recordsSnapshot(s.records());
    QSignalSpy config(&s.device(), &DeviceData::configurationArrived);
    QSignalSpy diagnostics(&s.device(), &DeviceData::diagnosticsRead);
    QSignalSpy clock(&s.device(), &DeviceData::clockRead);
    QSignalSpy tu(&s.device(), &DeviceData::tuSwitchConfirmed);
    // The result must name the cause, and the checks below show that a refusal has no other
    // effect, neither on the records nor by a signal.
    QCOMPARE(resultText(s.dispatch().dispatchResponse(bytesOf(reply), request)), text);
    QCOMPARE(recordsSnapshot(s.records()), before);
    QCOMPARE(config.count() + diagnostics.count() + clock.count() + tu.count(), 0);
}

void TestResponseDispatch::ztlTuSwitchConfirmedOnlyByCommandReply_data()
{
    QTest::addColumn<RequestKind>("kind");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("confirmed");

    // A TU switching and a firmware block's commit are commands alike: a command reply, with
    // or without the command repeated, or a bare acknowledgement at the command address (as
    // modules of another make answer) confirms either; nothing else does.
    for (const RequestKind kind : {RequestKind::SetTu, RequestKind::CommitFirmwareBlock}) {
        // The kind is put into the row names because both kinds run through the same replies and a
        // failing row must show which one it was.
        const char *k = kind == RequestKind::SetTu ? "TU" : "commit";
        QTest::addRow("%s: command reply, command repeated", k)
            << kind << ztlReply(2, 0, QByteArray::fromHex("000501")) << "Данные приняты." << 1;
        QTest::addRow("%s: command reply without data", k)
            << kind << ztlReply(2, 0, {}) << "Данные приняты." << 1;
        // A reply that came late for an earlier request of the polling batch.
        QTest::addRow("%s: clock read reply", k)
            << kind << ztlReply(0, 0x0100, QByteArray::fromHex("05031904070809E803"))
            << "Ошибка данных." << 0;
        // The data equals that of the accepted command reply. Only the type of the reply differs,
        // and that decides.
        QTest::addRow("%s: read reply at address 0", k)
            << kind << ztlReply(0, 0, QByteArray::fromHex("000501")) << "Ошибка данных." << 0;
        // An acknowledgement without data confirms a command only at address 0; the same frame at
        // 0x0100 belongs to a clock write and is refused.
        QTest::addRow("%s: bare acknowledgement", k)
            << kind << ztlReply(1, 0, {}) << "Данные приняты." << 1;
        // The clock write's acknowledgement, late.
        QTest::addRow("%s: write acknowledgement of the clock", k)
            << kind << ztlReply(1, 0x0100, {}) << "Ошибка данных." << 0;
        QTest::addRow("%s: firmware data acknowledgement", k)
            << kind << ztlReply(3, 0x07B4, QByteArray(1, char(58))) << "Ошибка данных." << 0;
        QTest::addRow("%s: module refused", k)
            << kind << QByteArray("D\r\n") << "Ошибка данных." << 0;
    }
}

void TestResponseDispatch::ztlTuSwitchConfirmedOnlyByCommandReply()
{
    QFETCH(RequestKind, kind);
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    QFETCH(int, confirmed);
    auto &s = *f->session;
    DeviceRequest answered = requestOf(kind);
    // The reply under test repeats output 5 in some rows only, so the index has to be set in the
    // request as well.
    answered.tuIndex = 5;
    answered.tuCommand = 0xFF00;
    QSignalSpy tu(&s.device(), &DeviceData::tuSwitchConfirmed);
    QCOMPARE(resultText(s.dispatch().dispatchResponse(bytesOf(reply), answered)), text);
    // The commit of a firmware block is judged by its result text alone; the signal belongs to TU
    // switchings.
    if (kind == RequestKind::SetTu) {
        QCOMPARE(tu.count(), confirmed);
        if (confirmed) {
            // Index and direction are taken from the request, since rows whose reply has no data
            // expect the same values: output 5, and on because of 0xFF00.
            QCOMPARE(tu.at(0).at(0).toInt(), 5);
            QCOMPARE(tu.at(0).at(2).toBool(), true);
        }
    }
}

QTEST_GUILESS_MAIN(TestResponseDispatch)
#include "tst_response_dispatch.moc"
