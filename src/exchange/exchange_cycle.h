#pragma once

#include "exchange/message_monitor.h"
#include "exchange/serial_port.h"
#include "protocol/device_request.h"
#include "protocol/link_protocol.h"
#include "protocol/reply_outcome.h"
#include "protocol/request_builder.h"
#include "protocol/request_queue.h"
#include "protocol/ztl_codec.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace ztl {


// Interprets one reply. May append follow-up requests to the queue; returns the outcome, from
// which the monitor line's result text is made.
class ResponseDispatcher {
public:
    virtual ~ResponseDispatcher() = default;
    virtual ReplyOutcome dispatchResponse(std::span<const std::uint8_t> bytes,
                                          const DeviceRequest &answered) = 0;
};

// The timer-driven exchange: sends the head of the request queue, collects its reply until one
// tick of silence (or gives up after nine), hands the reply to the dispatcher, logs both
// directions in the monitor, and refills the queue with a polling batch while polling is on.
// It is driven only by the port's events.
//
// Choices of this implementation:
// - The receive buffer keeps the first 256 bytes for a request; further bytes are read from the
//   port and dropped, and still count as arrivals (the reply ends one tick after the last one).
// - A head request its encoder refuses is not sent: the timer is armed for one tick, at whose
//   expiry the request is removed with a monitor line "... 0 Байт Запрос не отправлен."
//   (yellow on navy), without dispatch and without touching the light; the cycle goes on.
//   Whether a request went out is what sendHeadRequest did, not a second encoding at expiry.
// - An echo of the request (an RS-485 adapter that hears itself, its bytes arriving with or
//   before the reply) is not part of the reply: received bytes that begin with the whole
//   frame just sent lose that copy before the line is written and the reply dispatched. While
//   only the echo has come, the reply is still awaited for the full reply wait. The one reply
//   that may equal its request, Modbus-RTU function 5 or 6, is taken as the reply when nothing
//   follows it after one tick of silence; once the line has been seen to echo (an earlier
//   request came back ahead of its reply), a lone copy is the echo: the reply is awaited for
//   the full reply wait, and without one the request is unanswered.
// - The receive buffer is emptied when a request is handed over as well as at its output-sent
//   event, so a request that ends before that event (the timer armed from outside, the port
//   reopened under it) is never completed with the previous request's reply.
// - An unanswered request is followed by a pause: the next request goes out once the line has
//   been quiet for a reply wait, or for a gap after the last late byte. Bytes that come in that
//   pause are a reply given up on: they get a monitor line "... Поздний ответ: отброшен." and
//   are never dispatched, so they cannot land in the next request's record (a Modbus-RTU
//   reply does not say what it answers) nor be called accepted, and a clock shown is never
//   older than the reply wait.
//
// Fast transfer (setFastTransfer, off unless the user turns it on). A transfer is a run of
// requests of the kinds that move the module's bulk data (the firmware image, the archive, the
// configuration: the bulk column of the request-kind table), Idle pauses between them included;
// it ends with the first other request, when the queue runs out or when the exchange is stopped
// or emptied. While one runs with the setting on, a reply ends as soon as the bytes received
// are one whole frame answering the request in flight (LinkProtocol::isWholeFrame), and the
// next request goes out after the line's minimum silence (LinkProtocol::interFrameSilenceUs, on
// the port's millisecond timer); an Idle pause ahead of one of its requests (the lead-in of an
// operation included) waits only that silence too.
// Everything else (bytes that are not yet, or never, such a frame: a part, a bad checksum,
// bytes after the frame, an echo) is left to the tick rule above. A request whose reply ended
// by the tick rule, went unanswered or was not accepted turns the rest of its transfer back
// to the tick pace, and the monitor says so once. Polling and single requests keep the tick
// pace whatever the setting.
class ExchangeCycle : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kBufferSize = 256;

    // port and monitor must outlive the cycle. The cycle listens to the port's events at once.
    ExchangeCycle(SerialPort &port, MessageMonitor &monitor, QObject *parent = nullptr);

    void setDispatcher(ResponseDispatcher *dispatcher) { dispatcher_ = dispatcher; }
    // The protocol the port speaks (ZTL-USB until told); it must outlive the cycle, as those
    // of linkProtocol() do.
    void setLinkProtocol(const LinkProtocol &protocol) { protocol_ = &protocol; }
    const LinkProtocol &linkProtocol() const { return *protocol_; }
    // TS channels the polling batch reads (none until the module's boards are known).
    void setPolledTsCount(std::uint32_t count) { polledTsCount_ = count; }
    void setModuleAddress(std::uint8_t address) { moduleAddress_ = address; }
    // The fast transfer setting (see above); off by default.
    void setFastTransfer(bool on) { fastTransfer_ = on; }
    bool fastTransfer() const { return fastTransfer_; }
    // Whether requests of the kind belong to a bulk transfer.
    static bool carriesBulkData(RequestKind kind);
    // The silence the next request waits for after a whole reply, in ms rounded up, at the
    // port's line settings and the protocol in use.
    std::uint32_t interFrameSilenceMs() const;
    // The transfer under way has fallen back to the tick pace.
    bool fastTransferBackedOff() const { return backedOff_; }
    std::uint8_t moduleAddress() const { return moduleAddress_; }
    // Polling switch (ConnectBtn down). A query, when set, is asked instead of the flag.
    void setPollingOn(bool on) { pollingOn_ = on; }
    void setPollingQuery(std::function<bool()> query) { pollingQuery_ = std::move(query); }
    bool pollingOn() const;

    // Obtains both trigger handles from the port.
    void createTriggers();
    void removeTriggers();
    SerialPort::TriggerHandle timerTrigger() const { return timerTrigger_; }
    SerialPort::TriggerHandle statusTrigger() const { return statusTrigger_; }

    RequestQueue &requestQueue() { return queue_; }
    const RequestQueue &requestQueue() const { return queue_; }
    // The protocol in use builds the request(s) of kind onto this queue from what the caller
    // hands over (what a kind reads of it: see RequestSources).
    void buildRequest(RequestKind kind, const RequestSources &sources = {});
    // If the queue is empty: append Idle and arm the timer for one tick.
    void queueLeadIn();
    void armTimer(std::uint32_t ticks = 1);
    void stopTimer();
    void clearQueue()
    {
        queue_.clear();
        endTransfer();
    }

    void sendHeadRequest();

    std::span<const std::uint8_t> txFrame() const { return {txBuffer_.data(), txLength_}; }
    std::span<const std::uint8_t> rxBytes() const { return {rxBuffer_.data(), rxLength_}; }
    std::uint16_t txLength() const { return txLength_; }
    // The kind of the last request removed from the head as answered or unanswered (Idle
    // entries not counted); Idle before the first.
    RequestKind lastAnsweredKind() const { return lastAnsweredKind_; }
    std::uint16_t rxLength() const { return rxLength_; }

    // ConnectStatusLight: unlit with "Состояние соединения" at start.
    bool connectionLit() const { return lit_; }
    QString connectionHint() const { return hint_; }
    // Polling has stopped: the light goes back to unlit with "Состояние соединения", so that
    // the first reply of the next connection lights it again.
    void resetLight();

    void ComPortTriggerAvail(int count);
    void ComPortTriggerOutSent();
    void ComPortTriggerTimer(ztl::SerialPort::TriggerHandle handle);

signals:
    void connectionLightChanged(bool lit, const QString &hint);
    // A request other than Idle has left the head: its reply dispatched, or it was reported
    // without one (outcome NotAnswered or NotSent). Emitted after its monitor line and before
    // the next request goes out, so that a conversation of several requests can tell how each
    // of them ended.
    void requestCompleted(const ztl::DeviceRequest &request, const ztl::ReplyOutcome &outcome);

private:
    void setLight(bool lit, const QString &hint);
    void queuePollingBatch();
    // The head goes out, or the polling batch is queued, or the cycle stops.
    void goOn();
    bool rxIsEcho() const;
    FrameContext frameContext(const DeviceRequest &request) const;
    void dropEcho();
    // The head is removed as answered or unanswered with whatever was received; wholeFrame:
    // it ended as one whole frame before the tick rule ended it.
    void completeHead(bool wholeFrame);
    bool fastActive() const { return fastTransfer_ && inTransfer_ && !backedOff_; }
    // The head is an Idle pause ahead of a bulk request, with fast transfer on and not fallen
    // back: it lasts the line's silence instead of a tick.
    bool shortPause() const;
    // The timer for a reply wait or a gap, whatever the head.
    void armTicks(std::uint32_t ticks);
    void endTransfer()
    {
        inTransfer_ = false;
        backedOff_ = false;
        pacing_ = false;
    }
    void backOff();

    SerialPort &port_;
    MessageMonitor &monitor_;
    ResponseDispatcher *dispatcher_ = nullptr;
    const LinkProtocol *protocol_ = &ztl::linkProtocol(ProtocolKind::ZtlUsb);
    std::uint32_t polledTsCount_ = 0;
    std::function<bool()> pollingQuery_;
    bool pollingOn_ = false;
    std::uint8_t moduleAddress_ = 1;

    RequestQueue queue_;
    SerialPort::TriggerHandle timerTrigger_ = 0;
    SerialPort::TriggerHandle statusTrigger_ = 0;
    std::uint16_t txLength_ = 0;
    std::array<std::uint8_t, kBufferSize> txBuffer_{};
    std::uint16_t rxLength_ = 0;
    std::array<std::uint8_t, kBufferSize> rxBuffer_{};
    bool echoMayBeReply_ = false; // the frame in flight is answered by its own copy
    bool lineEchoes_ = false;     // the last request that told us came back ahead of its reply
    bool settling_ = false;       // after an unanswered request: late bytes are dropped
    FrameContext givenUp_;        // the request given up on, which late bytes most likely answer
    FrameContext lastAnswered_;   // the request whose reply ended last
    RequestKind lastAnsweredKind_ = RequestKind::Idle;
    bool fastTransfer_ = false;   // the setting
    bool inTransfer_ = false;     // a run of bulk requests is under way
    bool backedOff_ = false;      // and has fallen back to the tick pace
    bool fastHead_ = false;       // the request in flight may end on its whole frame
    bool awaitingReply_ = false;  // its output-sent event has come, its reply not yet ended
    bool pacing_ = false;         // the timer runs for the silence before the next request
    bool leadInArmed_ = false;    // queueLeadIn armed a tick for the Idle it queued

    bool lit_ = false;
    QString hint_;
};

} // namespace ztl
