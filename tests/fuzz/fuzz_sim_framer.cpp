// The simulator's framer on any byte stream, cut into pieces with silences between some of
// them: every ZTL-USB frame it hands out is one whole request (':' and N + 6 bytes), no frame
// is longer than the framer allows, and the framer never loses track of its buffer.
#include "sim/sim_framer.h"

#include <cstdlib>

namespace {

void checkFrame(ztl::ProtocolKind protocol, const QByteArray &frame)
{
    if (frame.isEmpty() || frame.size() > ztl::SimFramer::kMaxFrame)
        std::abort();
    if (protocol == ztl::ProtocolKind::ZtlUsb &&
        (frame[0] != ':' || frame.size() < 2 || frame.size() != std::uint8_t(frame[1]) + 6))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // Byte 0: the protocol (bit 0) and the piece size (bits 1..7, 1 to 128 bytes).
    const auto protocol = (data[0] & 1) ? ztl::ProtocolKind::ModbusRtu : ztl::ProtocolKind::ZtlUsb;
    const std::size_t piece = (data[0] >> 1) + 1;
    ztl::SimFramer framer(protocol);
    std::size_t i = 1;
    while (i < size) {
        const std::size_t n = std::min(piece, size - i);
        framer.append(QByteArray(reinterpret_cast<const char *>(data + i), qsizetype(n)));
        // A piece whose first byte is odd is followed by a silence.
        const bool silence = data[i] & 1;
        i += n;
        while (auto frame = framer.takeFrame())
            checkFrame(protocol, *frame);
        if (silence) {
            if (auto frame = framer.takeOnSilence())
                checkFrame(protocol, *frame);
        }
        framer.takeDropped();
    }
    if (auto frame = framer.takeOnSilence())
        checkFrame(protocol, *frame);
    framer.takeDropped();
    return 0;
}
