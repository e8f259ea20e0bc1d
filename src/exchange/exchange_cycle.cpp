#include "exchange/exchange_cycle.h"

#include "exchange/message_monitor.h"
#include "exchange/reply_text.h"
#include "protocol/request_kinds.h"
#include "texts/messages.h"

#include <algorithm>
#include <cstring>

namespace ztl {

namespace {

const QString kHintInitial = msg::text(msg::kLinkStateHint);
const QString kHintConnected = msg::text(msg::kLinkUpHint);
const QString kHintNoConnection = msg::text(msg::kLinkDownHint);
const QString kBackedOff = msg::text(msg::kFastBackedOff);

} // namespace

ExchangeCycle::ExchangeCycle(SerialPort &port, MessageMonitor &monitor, QObject *parent)
    : QObject(parent), port_(port), monitor_(monitor), hint_(kHintInitial)
{
    connect(&port_, &SerialPort::triggerAvail, this, &ExchangeCycle::ComPortTriggerAvail);
    connect(&port_, &SerialPort::triggerOutSent, this, &ExchangeCycle::ComPortTriggerOutSent);
    connect(&port_, &SerialPort::triggerTimer, this, &ExchangeCycle::ComPortTriggerTimer);
}

bool ExchangeCycle::pollingOn() const
{
    return pollingQuery_ ? pollingQuery_() : pollingOn_;
}

void ExchangeCycle::createTriggers()
{
    timerTrigger_ = port_.addTimerTrigger();
    statusTrigger_ = port_.addStatusTrigger(SerialPort::kOutputSentStatus);
}

void ExchangeCycle::removeTriggers()
{
    if (timerTrigger_ != 0)
        port_.removeTrigger(timerTrigger_);
    if (statusTrigger_ != 0)
        port_.removeTrigger(statusTrigger_);
    timerTrigger_ = 0;
    statusTrigger_ = 0;
}

void ExchangeCycle::buildRequest(RequestKind kind, const RequestSources &sources)
{
    protocol_->buildRequest(queue_, kind, sources);
    // A lead-in armed for a tick before its transfer's first request was known.
    if (leadInArmed_ && shortPause()) {
        leadInArmed_ = false;
        armTimer(1);
    }
}

void ExchangeCycle::queueLeadIn()
{
    if (!queue_.isEmpty())
        return;
    queue_.append(DeviceRequest{});
    armTimer(1);
    leadInArmed_ = true;
}

void ExchangeCycle::armTimer(std::uint32_t ticks)
{
    // The pause that leads a bulk transfer in is the line's silence when the transfer is fast.
    if (shortPause())
        port_.setTimerTriggerMs(timerTrigger_, interFrameSilenceMs());
    else
        port_.setTimerTrigger(timerTrigger_, ticks, true);
}

void ExchangeCycle::armTicks(std::uint32_t ticks)
{
    port_.setTimerTrigger(timerTrigger_, ticks, true);
}

bool ExchangeCycle::shortPause() const
{
    if (!fastTransfer_ || (inTransfer_ && backedOff_) || queue_.count() < 2 ||
        queue_.head().kind != RequestKind::Idle)
        return false;
    return carriesBulkData(queue_.at(1).kind);
}

void ExchangeCycle::stopTimer()
{
    port_.setTimerTrigger(timerTrigger_, 0, false);
    settling_ = false;
    awaitingReply_ = false;
    leadInArmed_ = false;
    endTransfer();
}

bool ExchangeCycle::carriesBulkData(RequestKind kind)
{
    const RequestKindRow *row = findRequestKind(kind);
    return row != nullptr && row->bulk;
}

std::uint32_t ExchangeCycle::interFrameSilenceMs() const
{
    const unsigned bits = 1 + 8 + (port_.parity() != 0 ? 1 : 0) + port_.stopBits();
    const std::uint32_t us = protocol_->interFrameSilenceUs(port_.baud(), bits);
    return (us + 999) / 1000;
}

void ExchangeCycle::backOff()
{
    if (backedOff_)
        return;
    backedOff_ = true;
    monitor_.appendMonitorLine(kBackedOff, monitor_colors::navy, monitor_colors::white);
}

void ExchangeCycle::sendHeadRequest()
{
    leadInArmed_ = false;
    txLength_ = 0;
    echoMayBeReply_ = false;
    fastHead_ = false;
    awaitingReply_ = false;
    pacing_ = false;
    if (queue_.isEmpty())
        return;
    const DeviceRequest &head = queue_.head();
    if (head.kind == RequestKind::Idle) {
        // A pause ahead of a fast transfer's request is the line's silence; elsewhere a tick.
        armTimer(1);
        return;
    }
    if (!carriesBulkData(head.kind)) {
        endTransfer();
    } else if (!inTransfer_) {
        inTransfer_ = true;
        backedOff_ = false;
    }
    fastHead_ = fastActive();
    txLength_ = static_cast<std::uint16_t>(protocol_->encode(head, moduleAddress_, txBuffer_));
    if (txLength_ == 0) {
        // Nothing can be sent for it; its expiry removes it (see ComPortTriggerTimer).
        armTicks(1);
        return;
    }
    echoMayBeReply_ = protocol_->replyMayEqualRequest(head);
    // What the previous request received is not this one's: should this request end before
    // its output-sent event (the timer armed from outside, the port reopened under it), it
    // ends with what came after it was handed over, not with the previous reply again.
    rxLength_ = 0;
    port_.setStatusTrigger(statusTrigger_, 0, true);
    port_.putBlock(txBuffer_.data(), txLength_);
}

bool ExchangeCycle::rxIsEcho() const
{
    if (txLength_ == 0 || rxLength_ < txLength_ ||
        std::memcmp(rxBuffer_.data(), txBuffer_.data(), txLength_) != 0)
        return false;
    // A reply that repeats its request and adds to it (a ZTL-USB command reply) is no echo.
    return !protocol_->copyIsReply(rxBytes(), txFrame());
}

void ExchangeCycle::dropEcho()
{
    // A lone copy of a coil write is its reply, unless the line echoes: then it is the echo and
    // the module has not answered.
    if (!rxIsEcho() || (rxLength_ == txLength_ && echoMayBeReply_ && !lineEchoes_))
        return;
    std::memmove(rxBuffer_.data(), rxBuffer_.data() + txLength_, rxLength_ - txLength_);
    rxLength_ = static_cast<std::uint16_t>(rxLength_ - txLength_);
}

void ExchangeCycle::ComPortTriggerOutSent()
{
    rxLength_ = 0;
    awaitingReply_ = txLength_ != 0 && !queue_.isEmpty();
    armTicks(SerialPort::kReplyWaitTicks);
    const DeviceRequest *head = queue_.isEmpty() ? nullptr : &queue_.head();
    monitor_.writeSentLine(txFrame(), head ? frameContext(*head) : FrameContext{});
}

void ExchangeCycle::ComPortTriggerAvail(int count)
{
    std::size_t left = count > 0 ? static_cast<std::size_t>(count) : 0;
    const std::size_t room = kBufferSize - rxLength_;
    const std::size_t taken = port_.getBlock(rxBuffer_.data() + rxLength_, std::min(left, room));
    rxLength_ = static_cast<std::uint16_t>(rxLength_ + std::min(taken, room));
    left -= std::min(left, taken);
    // Beyond the buffer: read and drop, so the port does not keep announcing them.
    std::array<std::uint8_t, 64> sink{};
    while (left > 0) {
        const std::size_t dropped = port_.getBlock(sink.data(), std::min(left, sink.size()));
        if (dropped == 0)
            break;
        left -= std::min(left, dropped);
    }
    // Bytes after a whole frame, in the silence before the next request: the frame was not
    // the whole reply. They are dropped as a late reply, and the transfer slows down.
    if (pacing_) {
        pacing_ = false;
        backOff();
        settling_ = true;
        givenUp_ = lastAnswered_;
    }
    // While the line settles after an unanswered request, a late reply only has to end.
    if (settling_) {
        armTicks(SerialPort::kGapTicks);
        return;
    }
    // In a fast transfer a reply that is one whole frame for the request ends now.
    if (fastHead_ && awaitingReply_ && !(echoMayBeReply_ && lineEchoes_) &&
        protocol_->isWholeFrame(rxBytes(), queue_.head())) {
        port_.setTimerTrigger(timerTrigger_, 0, false);
        completeHead(true);
        return;
    }
    // Only the echo of the request so far: the module has not begun to answer.
    if (rxLength_ == txLength_ && rxIsEcho() && (!echoMayBeReply_ || lineEchoes_))
        armTicks(SerialPort::kReplyWaitTicks);
    else
        armTicks(SerialPort::kGapTicks);
}

void ExchangeCycle::ComPortTriggerTimer(SerialPort::TriggerHandle handle)
{
    if (handle != timerTrigger_ || timerTrigger_ == 0)
        return;
    leadInArmed_ = false;
    if (pacing_) {
        pacing_ = false;
        goOn();
        return;
    }
    if (settling_) {
        settling_ = false;
        if (rxLength_ != 0) {
            // A reply that came after its request was given up: logged, never dispatched.
            const ReplyOutcome late = ReplyOutcome::of(ReplyStatus::LateReply);
            monitor_.writeReceivedLine(monitor_.startReceivedLine(rxBytes()), resultText(late),
                                       rxBytes(), givenUp_, late);
            rxLength_ = 0;
        }
        goOn();
        return;
    }
    if (queue_.isEmpty())
        return;
    completeHead(false);
}

void ExchangeCycle::completeHead(bool wholeFrame)
{
    const DeviceRequest answered = queue_.head();
    queue_.removeHead();
    awaitingReply_ = false;
    const bool wasFast = fastHead_;
    fastHead_ = false;
    lastAnswered_ = frameContext(answered);

    if (answered.kind != RequestKind::Idle) {
        lastAnsweredKind_ = answered.kind;
        ReplyOutcome outcome = ReplyOutcome::of(ReplyStatus::NotAnswered);
        if (txLength_ == 0) {
            outcome = ReplyOutcome::of(ReplyStatus::NotSent);
            monitor_.appendMonitorLine(QStringLiteral("< ")
                                           + monitor_.startReceivedLine({}).mid(2)
                                           + resultText(outcome),
                                       monitor_colors::yellow, monitor_colors::navy);
        } else {
            // Whether the line echoes, as far as this reply tells: a copy alone may be the
            // reply of a coil write, but a copy with more behind it is an echo.
            if (rxLength_ > txLength_ || (rxLength_ != 0 && !echoMayBeReply_))
                lineEchoes_ = rxIsEcho();
            dropEcho();
            const QString started = monitor_.startReceivedLine(rxBytes());
            // what the line shows, kept with it (the dispatch may start the next exchange)
            std::array<std::uint8_t, kBufferSize> shown;
            const std::size_t shownLength = rxLength_;
            std::memcpy(shown.data(), rxBuffer_.data(), shownLength);
            bool judged = true; // without a dispatcher the line ends with the bytes
            if (rxLength_ != 0) {
                // Without a dispatcher to judge them, bytes that came count as taken.
                outcome = ReplyOutcome::of(ReplyStatus::Accepted);
                judged = dispatcher_ != nullptr;
                setLight(true, kHintConnected);
                if (dispatcher_) {
                    // The dispatch may append requests; hand it a copy of the bytes so that
                    // whatever it does to the cycle cannot change them under it.
                    std::array<std::uint8_t, kBufferSize> reply;
                    const std::size_t n = rxLength_;
                    std::memcpy(reply.data(), rxBuffer_.data(), n);
                    outcome = dispatcher_->dispatchResponse({reply.data(), n}, answered);
                }
            } else {
                setLight(false, kHintNoConnection);
                // A reply that comes after its request was given up would be taken for the
                // next request's: a Modbus-RTU reply names neither the request nor the
                // registers it answers (the first two TS chunks of a large table have the same
                // size), and a ZTL-USB one, though it names its address, would be called
                // accepted and show a clock that old. The next request waits until the line
                // has been quiet for a reply wait; what comes meanwhile is dropped.
                settling_ = true;
                givenUp_ = frameContext(answered);
            }
            monitor_.writeReceivedLine(started, judged ? resultText(outcome) : QString(),
                                       {shown.data(), shownLength}, frameContext(answered),
                                       judged ? std::optional(outcome) : std::nullopt);
        }
        // A reply not whole at once, or not taken, or none: the rest of this transfer goes
        // at the tick pace.
        if (wasFast && (!wholeFrame || outcome.status != ReplyStatus::Accepted))
            backOff();
        emit requestCompleted(answered, outcome);
    }

    if (settling_) {
        rxLength_ = 0;
        armTicks(SerialPort::kReplyWaitTicks);
        return;
    }
    if (wholeFrame && inTransfer_) {
        // The line's minimum silence before the next request.
        const std::uint32_t silence = interFrameSilenceMs();
        if (silence != 0) {
            rxLength_ = 0; // what comes now is not this reply's
            pacing_ = true;
            port_.setTimerTriggerMs(timerTrigger_, silence);
            return;
        }
    }
    goOn();
}

void ExchangeCycle::goOn()
{
    if (!queue_.isEmpty()) {
        sendHeadRequest();
        return;
    }
    endTransfer();
    if (pollingOn())
        queuePollingBatch();
}

FrameContext ExchangeCycle::frameContext(const DeviceRequest &request) const
{
    return FrameContext::of(request, protocol_->kind(), moduleAddress_);
}

void ExchangeCycle::queuePollingBatch()
{
    queue_.append(DeviceRequest{});
    buildRequest(RequestKind::ReadDiagnostics);
    buildRequest(RequestKind::ReadClock);
    if (polledTsCount_ != 0)
        buildRequest(RequestKind::ReadTsStates, RequestSources{.tsCount = polledTsCount_});
    sendHeadRequest();
}

void ExchangeCycle::resetLight()
{
    setLight(false, kHintInitial);
}

void ExchangeCycle::setLight(bool lit, const QString &hint)
{
    if (lit == lit_ && hint == hint_)
        return;
    lit_ = lit;
    hint_ = hint;
    emit connectionLightChanged(lit_, hint_);
}

} // namespace ztl
