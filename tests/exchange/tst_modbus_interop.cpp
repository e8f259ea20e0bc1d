// Our Modbus-RTU requests, sent by the exchange over the Qt backend, against a slave built on
// libmodbus (an independent implementation) on the far side of a pty.
#include "exchange/exchange_cycle.h"
#include "exchange/message_monitor.h"
#include "protocol/modbus_rtu_protocol.h"
#include "exchange/qt_serial_port.h"
#include "exchange_test_clock.h"
#include "protocol/modbus_codec.h"
#include "support/exchange_pty.h"

#include <QSignalSpy>
#include <QTest>

#include <modbus/modbus.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace ztl;

namespace {

constexpr int kStation = 7;

struct Area {
    int start;
    int count;
};
// Holding registers the module offers: identity, configuration, clock, diagnostics, TS.
constexpr Area kAreas[] = {{0x0100, 16}, {0x0200, 64}, {0x0500, 5}, {0x0700, 3}, {0x0800, 150}};

std::uint16_t registerValue(int address)
{
    return static_cast<std::uint16_t>(((address & 0xFF) << 8) | ((address >> 8) & 0xFF));
}

class LibmodbusSlave {
public:
    explicit LibmodbusSlave(int fd)
    {
        for (const Area &area : kAreas) {
            modbus_mapping_t *m =
                modbus_mapping_new_start_address(0, 0, 0, 0, static_cast<unsigned>(area.start),
                                                 static_cast<unsigned>(area.count), 0, 0);
            for (int i = 0; i < area.count; ++i)
                m->tab_registers[i] = registerValue(area.start + i);
            mappings_.push_back(m);
        }
        ctx_ = modbus_new_rtu("/dev/null", 115200, 'N', 8, 1);
        modbus_set_slave(ctx_, kStation);
        modbus_set_socket(ctx_, fd);
        modbus_set_indication_timeout(ctx_, 0, 50'000);
        // libmodbus waits this long before refusing a malformed request; keep it inside our
        // reply wait.
        modbus_set_response_timeout(ctx_, 0, 50'000);
        if (qEnvironmentVariableIsSet("ZTL_MODBUS_DEBUG"))
            modbus_set_debug(ctx_, TRUE);
        thread_ = std::thread([this] { run(); });
    }
    ~LibmodbusSlave()
    {
        stop_ = true;
        thread_.join();
        modbus_free(ctx_); // the descriptor belongs to the pty
        for (modbus_mapping_t *m : mappings_)
            modbus_mapping_free(m);
    }

private:
    void run()
    {
        std::vector<std::uint8_t> query(MODBUS_RTU_MAX_ADU_LENGTH);
        while (!stop_) {
            const int rc = modbus_receive(ctx_, query.data());
            if (rc <= 0)
                continue; // time-out, or a frame for another station
            const int address = (query[2] << 8) | query[3];
            modbus_mapping_t *mapping = mappings_.front();
            for (std::size_t i = 0; i < std::size(kAreas); ++i)
                if (address >= kAreas[i].start && address < kAreas[i].start + kAreas[i].count)
                    mapping = mappings_[i];
            // A pty hands the request over at once, long before the request's wire time has
            // passed and the output-sent event has opened the reply window; a reply sooner
            // than that is discarded, as it must be. Answer like a module that takes 20 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            modbus_reply(ctx_, query.data(), rc, mapping);
        }
    }
    modbus_t *ctx_ = nullptr;
    std::vector<modbus_mapping_t *> mappings_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class CheckingDispatcher final : public ResponseDispatcher {
public:
    ReplyOutcome dispatchResponse(std::span<const std::uint8_t> bytes,
                                  const DeviceRequest &answered) override
    {
        std::array<std::uint8_t, 256> data{};
        const std::uint16_t wanted =
            answered.function == 3 ? static_cast<std::uint16_t>(answered.quantity * 2) : 0;
        statuses.append(checkModbusReply(kStation, bytes, data, wanted));
        firstRegister.append(statuses.last() == 0 && wanted >= 2 ? (data[0] << 8) | data[1] : -1);
        return ModbusRtuProtocol::outcomeOf(std::uint8_t(statuses.last()), bytes, 0);
    }
    QList<int> statuses;
    QList<int> firstRegister;
};

} // namespace

class TestModbusInterop : public QObject {
    Q_OBJECT
private slots:
    void requestsAgainstLibmodbus_data();
    void requestsAgainstLibmodbus();
};

void TestModbusInterop::requestsAgainstLibmodbus_data()
{
    QTest::addColumn<int>("kind"); // -1: a read of an unmapped register
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QList<int>>("firstRegisters");

    QTest::newRow("ReadIdentity") << 1 << QList<int>{0} << QList<int>{registerValue(0x0100)};
    QTest::newRow("ReadConfig") << 2 << QList<int>{0} << QList<int>{registerValue(0x0200)};
    QTest::newRow("ReadClock") << 4 << QList<int>{0} << QList<int>{registerValue(0x0500)};
    QTest::newRow("ReadDiagnostics") << 5 << QList<int>{0} << QList<int>{registerValue(0x0700)};
    QTest::newRow("ReadTsStates, 20 channels")
        << 9 << QList<int>{0, 0} << QList<int>{registerValue(0x0800), registerValue(0x0878)};
    QTest::newRow("WriteConfig") << 6 << QList<int>{0} << QList<int>{-1};
    // The clock write says 5 registers but carries 9 bytes; a strict slave refuses it with
    // exception 3 (illegal data value). The module accepts it; this row records the difference.
    QTest::newRow("WriteClock, strict slave") << 7 << QList<int>{3} << QList<int>{-1};
    QTest::newRow("unmapped register") << -1 << QList<int>{2} << QList<int>{-1};
}

void TestModbusInterop::requestsAgainstLibmodbus()
{
    QFETCH(int, kind);
    QFETCH(QList<int>, statuses);
    QFETCH(QList<int>, firstRegisters);

    ExchangePty pty;
    QVERIFY(pty.isValid());
    LibmodbusSlave slave(pty.master());
    ExchangeTestClock clock;
    MessageMonitor monitor(clock);
    QtSerialPort port;
    port.setDevicePath(pty.slavePath());
    port.setBaud(115200);
    QVERIFY2(port.setOpen(true), qPrintable(port.openErrorText()));
    ExchangeCycle cycle(port, monitor);
    cycle.createTriggers();
    cycle.setModuleAddress(kStation);
    std::array<std::uint8_t, 128> config{};
    std::array<std::uint8_t, 9> clockBytes{5, 3, 24, 3, 14, 3, 27, 0, 2};
    cycle.setLinkProtocol(linkProtocol(ProtocolKind::ModbusRtu));
    RequestSources sources;
    sources.config = config;
    sources.clockToWrite = clockBytes;
    sources.tsCount = 20;
    CheckingDispatcher dispatcher;
    cycle.setDispatcher(&dispatcher);

    cycle.queueLeadIn();
    if (kind < 0) {
        DeviceRequest unmapped;
        unmapped.kind = RequestKind::ReadConfig;
        unmapped.function = 3;
        unmapped.startRegister = 0x0300;
        unmapped.quantity = 1;
        cycle.requestQueue().append(unmapped);
    } else {
        cycle.buildRequest(static_cast<RequestKind>(kind), sources);
    }
    QVERIFY(runEventLoop(5000, [&] { return cycle.requestQueue().isEmpty(); }));
    QCOMPARE(dispatcher.statuses, statuses);
    QCOMPARE(dispatcher.firstRegister, firstRegisters);
}

QTEST_GUILESS_MAIN(TestModbusInterop)
#include "tst_modbus_interop.moc"
