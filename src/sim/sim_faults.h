#pragma once

#include "protocol/device_request.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace ztl {

// One stretch of a reply on the wire: wait delayMs after the previous piece (or after the
// request for the first one), then send bytes.
struct SimReplyPiece {
    int delayMs = 0;
    QByteArray bytes;

    friend bool operator==(const SimReplyPiece &, const SimReplyPiece &) = default;
};

enum class SimFaultType : std::uint8_t {
    NoReply, // the reply is not sent at all
    Corrupt, // one byte in the middle of the reply is changed
    Short,   // only the first bytes of the reply are sent
    Split,   // the reply is sent in two pieces with a pause between them
    Delay,   // the reply is sent late
};

// A fault ordered for the replies of the requests it selects: every k-th request among those
// of the listed kinds (all requests when no kind is listed).
struct SimFaultRule {
    SimFaultType type = SimFaultType::NoReply;
    std::uint32_t every = 1;
    std::vector<RequestKind> kinds;
    int ms = -1;    // Split: the pause, Delay: the delay (-1: the default of the type)
    int bytes = -1; // Short: bytes kept, Split: bytes of the first piece (-1: half the reply)
    int times = -1; // the rule hits this many requests and then rests (-1: no limit)

    static constexpr int kDefaultSplitPauseMs = 100;
    static constexpr int kDefaultDelayMs = 300;

    // Text form: TYPE[,every=K][,kinds=KIND+KIND...][,ms=N][,bytes=N][,times=N] with TYPE
    // one of drop, corrupt, short, split, delay and KIND a request kind name (ReadClock,
    // SetTu, ...).
    static std::optional<SimFaultRule> parse(const QString &text, QString *error);
    QString toString() const;
};

class SimFaultPlan {
public:
    void addRule(const SimFaultRule &rule);
    void clear();
    bool isEmpty() const { return rules_.empty(); }
    const std::vector<SimFaultRule> &rules() const { return rules_; }

    // Turns the reply meant for a request of the given kind (none when the request was not
    // understood) into the pieces that go on the wire. An empty result means no answer.
    // Counts the request for every rule that selects it by kind.
    std::vector<SimReplyPiece> apply(std::optional<RequestKind> kind, const QByteArray &reply);

private:
    std::vector<SimFaultRule> rules_;
    std::vector<std::uint32_t> seen_;
    std::vector<std::uint32_t> hits_;
};

// Kind names as accepted on the command line and written in the log.
std::optional<RequestKind> requestKindFromName(const QString &name);

} // namespace ztl
