// A whole firmware update driven through the simulator core with the configurator's own
// request builder and codec.
#include "protocol/crc32.h"
#include "protocol/link_protocol.h"
#include "protocol/request_builder.h"
#include "protocol/ztl_codec.h"
#include "sim/sim_module.h"

#include <QTest>

using namespace ztl;

namespace {

constexpr int kImageSize = 131072;
// 64 blocks of 2048 bytes make up the 131072 bytes of the image, hence the loops up to 64.
constexpr int kBlockSize = 2048;

// An image as the update tool ships it: info block at 0x100, CRC-32 in the last four bytes.
// Blocks listed in emptyBlocks stay all 0xFF.
QByteArray makeImage(const QList<int> &emptyBlocks, int major, int minor)
{
    QByteArray image(kImageSize, '\xFF');
    // A fixed seed gives the same image in every run. Unsigned arithmetic wraps at 32 bits, and
    // the top byte is used because the low bits of such a generator repeat quickly.
    quint32 x = 7;
    for (int block = 0; block < 64; ++block) {
        if (emptyBlocks.contains(block))
            continue;
        for (int i = 0; i < kBlockSize; ++i) {
            x = x * 1664525u + 1013904223u;
            image[block * kBlockSize + i] = char(x >> 24);
        }
    }
    // The info block lies inside block 0, so an empty block 0 leaves the image without a name or
    // version. The length 8 keeps the closing zero of the name.
    if (!emptyBlocks.contains(0)) {
        image.replace(0x100, 8, QByteArray("ApplZTL\0", 8));
        image[0x108] = char(major);
        image[0x109] = char(minor);
    }
    const auto *p = reinterpret_cast<const std::uint8_t *>(image.constData());
    // Computed last, when the info block is in place, over everything except its own four bytes.
    // It is stored with the low byte first.
    const quint32 crc = crc32Ieee({p, std::size_t(kImageSize - 4)});
    for (int i = 0; i < 4; ++i)
        image[kImageSize - 4 + i] = char(crc >> (8 * i));
    return image;
}

// Keeps one simulated module alive over many runs, so staged blocks and the frame count carry over
// from one call to the next.
struct Exchange {
    SimModule module;
    int frames = 0;
    int dataChunksAnswered = 0;

    Exchange() : module(SimSettings{}, [] { return QDateTime(QDate(2025, 1, 2), QTime(3, 4)); }) {}

    // Sends every queued request and returns the decoded replies of the last one.
    ZtlReply run(RequestQueue &queue, ZtlDataBuffer &data, int skipFrame = -1)
    {
        ZtlReply reply;
        while (!queue.isEmpty()) {
            const DeviceRequest request = queue.head();
            queue.removeHead();
            if (request.kind == RequestKind::Idle)
                continue;
            FrameBuffer frame{};
            const std::size_t n = encodeZtlRequest(request, frame);
            // Counted from 0 over the whole update, a lost frame included. The default of -1
            // therefore never matches.
            if (frames++ == skipFrame)
                continue; // lost on the line
            const QByteArray bytes(reinterpret_cast<const char *>(frame.data()), qsizetype(n));
            const SimResponse response = module.handleRequest(bytes);
            // The module may answer in several pieces, while the decoder is given the whole reply
            // at once.
            QByteArray wire;
            for (const auto &piece : response.pieces)
                wire += piece.bytes;
            const auto *w = reinterpret_cast<const std::uint8_t *>(wire.constData());
            reply = decodeZtlReply({w, std::size_t(wire.size())}, data);
            if (reply.status != ZtlReplyStatus::ZtlOk)
                return reply;
            if (request.kind == RequestKind::WriteFirmwareBlock) {
                ++dataChunksAnswered;
                // The answer to a data chunk must repeat the address and length of its request.
                if (reply.address != request.ztlAddress() || reply.length != request.length)
                    return ZtlReply{};
            }
        }
        return reply;
    }
};

} // namespace

class TestSimFirmware : public QObject {
    Q_OBJECT
private slots:
    void wholeUpdate_data();
    void wholeUpdate();
};

void TestSimFirmware::wholeUpdate_data()
{
    QTest::addColumn<QList<int>>("emptyBlocks");
    QTest::addColumn<int>("corruptAt"); // -1: image as shipped
    QTest::addColumn<int>("lostFrame"); // -1: nothing lost on the line
    QTest::addColumn<bool>("verified");

    QTest::newRow("full image") << QList<int>{} << -1 << -1 << true;
    QTest::newRow("empty blocks between") << QList<int>{3, 4, 40, 62} << -1 << -1 << true;
    // Block 63 is left out of the list because it ends with the CRC and so is never all 0xFF.
    QTest::newRow("blocks 0 to 62 empty") << [] {
        QList<int> blocks;
        for (int i = 0; i < 63; ++i)
            blocks << i;
        return blocks;
    }() << -1 << -1 << true;
    QTest::newRow("byte changed in block 10")
        << QList<int>{5} << 10 * kBlockSize + 77 << -1 << false;
    // Offset 131071 is the last byte of the stored CRC, so here the data is intact and only the
    // sum is wrong.
    QTest::newRow("stored CRC changed") << QList<int>{} << kImageSize - 1 << -1 << false;
    QTest::newRow("chunk lost") << QList<int>{} << -1 << 100 << false;
}

void TestSimFirmware::wholeUpdate()
{
    QFETCH(QList<int>, emptyBlocks);
    QFETCH(int, corruptAt);
    QFETCH(int, lostFrame);
    QFETCH(bool, verified);

    const QByteArray shipped = makeImage(emptyBlocks, 2, 5);
    QByteArray sent = shipped;
    // Flipped after the CRC was computed, so the image no longer matches its own sum. The
    // untouched copy stays in shipped.
    if (corruptAt >= 0)
        sent[corruptAt] = char(sent[corruptAt] ^ 0x01);

    Exchange exchange;
    RequestQueue queue;
    ZtlDataBuffer data{};
    RequestSources sources;
    const LinkProtocol &ztlUsb = linkProtocol(ProtocolKind::ZtlUsb);
    int emptyCommands = 0;
    for (int block = 0; block < 64; ++block) {
        const QByteArray bytes = sent.mid(block * kBlockSize, kBlockSize);
        // Points into bytes, which therefore has to live until the requests of this block have
        // been built and run.
        sources.firmwareBlock = {reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                 std::size_t(kBlockSize)};
        sources.firmwareBlockIndex = quint32(block);
        // An empty block costs a single command and no data. Any other block is written first and
        // then committed, in that order.
        if (bytes == QByteArray(kBlockSize, '\xFF')) {
            ++emptyCommands;
            ztlUsb.buildRequest(queue, RequestKind::EmptyFirmwareBlock, sources);
        } else {
            ztlUsb.buildRequest(queue, RequestKind::WriteFirmwareBlock, sources);
            ztlUsb.buildRequest(queue, RequestKind::CommitFirmwareBlock, sources);
        }
        const ZtlReply reply = exchange.run(queue, data, lostFrame);
        // The status is ZtlOk even in the rows with a lost chunk or a changed byte. Such damage
        // shows up only in the verification.
        QCOMPARE(reply.status, ZtlReplyStatus::ZtlOk);
    }
    QCOMPARE(emptyCommands, emptyBlocks.size());
    if (corruptAt < 0 && lostFrame < 0)
        QCOMPARE(exchange.module.stagedImage(), shipped);

    ztlUsb.buildRequest(queue, RequestKind::VerifyFirmware, sources);
    QCOMPARE(exchange.run(queue, data).status, ZtlReplyStatus::ZtlOk);
    // The two answers read in opposite ways: for the verification a nonzero byte means a good
    // image, for the finish below zero means success.
    QCOMPARE(data[1] != 0, verified);

    ztlUsb.buildRequest(queue, RequestKind::FinishFirmwareUpdate, sources);
    QCOMPARE(exchange.run(queue, data).status, ZtlReplyStatus::ZtlOk);
    QCOMPARE(data[1] == 0, verified);

    // The restart brings up the new firmware only after a finished update.
    ztlUsb.buildRequest(queue, RequestKind::RestartDevice, sources);
    exchange.run(queue, data);
    QCOMPARE(exchange.module.restartCount(), 1);
    // A verified image with an empty block 0 brings no version of its own, so the module goes on
    // reporting 1.4 instead of 2.5.
    const bool newIdentity = verified && !emptyBlocks.contains(0);
    QCOMPARE(exchange.module.identity()[8], quint8(newIdentity ? 2 : 1));
    QCOMPARE(exchange.module.identity()[9], quint8(newIdentity ? 5 : 4));
    // Staging starts afresh after the restart.
    QCOMPARE(exchange.module.stagedImage(), QByteArray(kImageSize, '\xFF'));
}

QTEST_GUILESS_MAIN(TestSimFirmware)
#include "tst_sim_firmware.moc"
