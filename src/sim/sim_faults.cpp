/*
 * Parses fault rules from text and applies them to the simulator's replies. SimFaultRule::parse()
 * and toString() translate between a rule and its written form through one table of type names.
 * SimFaultPlan keeps the rules in the order added, with counters for each, and apply() runs a
 * reply through them in that order. The result is a list of pieces, each with the wait before it,
 * and an empty list means that nothing is sent.
 */
#include "sim/sim_faults.h"

#include <QStringList>

#include <algorithm>

namespace ztl {

namespace {

struct FaultTypeName {
    SimFaultType type;
    const char *name;
};

// Used in both directions, by parse() and by faultTypeName(), so a new type needs an entry here as
// well as a case in apply().
constexpr FaultTypeName kFaultTypeNames[] = {
    {SimFaultType::NoReply, "drop"}, {SimFaultType::Corrupt, "corrupt"},
    {SimFaultType::Short, "short"},  {SimFaultType::Split, "split"},
    {SimFaultType::Delay, "delay"},
};

const char *faultTypeName(SimFaultType type)
{
    for (const auto &entry : kFaultTypeNames) {
        if (entry.type == type)
            return entry.name;
    }
    return "?";
}

// Decimal only, with both limits included; *out is left alone on failure, so a rule field keeps
// its default.
bool parseNumber(const QString &text, int min, int max, int *out)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < min || value > max)
        return false;
    *out = value;
    return true;
}

void fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

// Finds the kind by comparing the name with requestKindName() of each value, ignoring case, so
// there is no second list of names to keep in step.
std::optional<RequestKind> requestKindFromName(const QString &name)
{
    for (int k = 0; k <= kLastRequestKind; ++k) {
        // This value is never cast to a RequestKind, so no name can select it.
        if (k == 3)
            continue;
        const auto kind = static_cast<RequestKind>(k);
        if (name.compare(QLatin1String(requestKindName(kind)), Qt::CaseInsensitive) == 0)
            return kind;
    }
    return std::nullopt;
}

// The first part is the type and the rest are name=value options in any order. For example,
// "drop,every=5,kinds=ReadClock+SetTu" drops every fifth request of those two kinds. The first
// mistake ends the parsing with nullopt and a message, if error is not null.
std::optional<SimFaultRule> SimFaultRule::parse(const QString &text, QString *error)
{
    const QStringList parts = text.split(QLatin1Char(','));
    SimFaultRule rule;
    bool typeFound = false;
    for (const auto &entry : kFaultTypeNames) {
        if (parts.first().trimmed().compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0) {
            rule.type = entry.type;
            typeFound = true;
        }
    }
    if (!typeFound) {
        fail(error, QStringLiteral("unknown fault type '%1' (expected drop, corrupt, short, "
                                   "split or delay)")
                        .arg(parts.first()));
        return std::nullopt;
    }
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString part = parts[i].trimmed();
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        // Without "=", eq is -1 and left() returns the whole part; the check below then refuses
        // it.
        const QString key = part.left(eq).trimmed().toLower();
        const QString value = eq < 0 ? QString() : part.mid(eq + 1).trimmed();
        if (eq < 0 || value.isEmpty()) {
            fail(error, QStringLiteral("fault option '%1' needs a value (name=value)").arg(part));
            return std::nullopt;
        }
        if (key == QLatin1String("every")) {
            int every = 0;
            if (!parseNumber(value, 1, 1000000, &every)) {
                fail(error, QStringLiteral("every=%1: expected a number from 1").arg(value));
                return std::nullopt;
            }
            rule.every = static_cast<std::uint32_t>(every);
        } else if (key == QLatin1String("kinds")) {
            for (const QString &name : value.split(QLatin1Char('+'))) {
                const auto kind = requestKindFromName(name.trimmed());
                if (!kind || *kind == RequestKind::Idle) {
                    fail(error, QStringLiteral("unknown request kind '%1'").arg(name));
                    return std::nullopt;
                }
                // Kinds are added to the list, so a second kinds= extends the first, whereas
                // repeating another option replaces its value.
                rule.kinds.push_back(*kind);
            }
        } else if (key == QLatin1String("ms")) {
            if (!parseNumber(value, 0, 600000, &rule.ms)) {
                fail(error, QStringLiteral("ms=%1: expected 0 to 600000").arg(value));
                return std::nullopt;
            }
        } else if (key == QLatin1String("bytes")) {
            if (!parseNumber(value, 0, 1000, &rule.bytes)) {
                fail(error, QStringLiteral("bytes=%1: expected 0 to 1000").arg(value));
                return std::nullopt;
            }
        } else if (key == QLatin1String("times")) {
            if (!parseNumber(value, 1, 1000000, &rule.times)) {
                fail(error, QStringLiteral("times=%1: expected a number from 1").arg(value));
                return std::nullopt;
            }
        } else {
            fail(error, QStringLiteral("unknown fault option '%1' (expected every, kinds, ms, "
                                       "bytes or times)")
                            .arg(key));
            return std::nullopt;
        }
    }
    return rule;
}

// Writes only what differs from the defaults, in a form parse() accepts; a negative ms, bytes or
// times means not given.
QString SimFaultRule::toString() const
{
    QString text = QLatin1String(faultTypeName(type));
    if (every != 1)
        text += QStringLiteral(",every=%1").arg(every);
    if (!kinds.empty()) {
        QStringList names;
        for (RequestKind kind : kinds)
            names << QLatin1String(requestKindName(kind));
        text += QStringLiteral(",kinds=") + names.join(QLatin1Char('+'));
    }
    if (ms >= 0)
        text += QStringLiteral(",ms=%1").arg(ms);
    if (bytes >= 0)
        text += QStringLiteral(",bytes=%1").arg(bytes);
    if (times >= 0)
        text += QStringLiteral(",times=%1").arg(times);
    return text;
}

void SimFaultPlan::addRule(const SimFaultRule &rule)
{
    // The three vectors share one index, so they must grow and be cleared together.
    rules_.push_back(rule);
    seen_.push_back(0);
    hits_.push_back(0);
}

void SimFaultPlan::clear()
{
    rules_.clear();
    seen_.clear();
    hits_.clear();
}

// Returns the reply as pieces to send in order. An empty reply gives no pieces and does not count
// for any rule.
std::vector<SimReplyPiece> SimFaultPlan::apply(std::optional<RequestKind> kind,
                                               const QByteArray &reply)
{
    std::vector<SimReplyPiece> pieces;
    if (reply.isEmpty())
        return pieces;
    pieces.push_back({0, reply});
    bool dropped = false;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        const SimFaultRule &rule = rules_[i];
        // A rule without kinds selects every request; a request of unknown kind matches only such
        // rules.
        if (!rule.kinds.empty() &&
            (!kind || std::find(rule.kinds.begin(), rule.kinds.end(), *kind) == rule.kinds.end()))
            continue;
        ++seen_[i];
        // With every=3 the third, sixth and ninth selected requests are hit.
        if (seen_[i] % rule.every != 0)
            continue;
        // Tested after the request was counted in seen_, so only real hits use up times.
        if (rule.times >= 0 && hits_[i] >= static_cast<std::uint32_t>(rule.times))
            continue;
        ++hits_[i];
        // Faults that reshape the reply work on what the earlier rules left of it.
        QByteArray whole;
        for (const auto &piece : pieces)
            whole += piece.bytes;
        const int half = static_cast<int>(whole.size() / 2);
        switch (rule.type) {
        case SimFaultType::NoReply:
            // Only noted here, so that the later rules still count this request and pieces.front()
            // stays valid for them.
            dropped = true;
            break;
        case SimFaultType::Corrupt:
            // Any single changed byte inside a frame breaks its checksum or CRC.
            for (auto &piece : pieces) {
                if (piece.bytes.size() > 0) {
                    const qsizetype at = piece.bytes.size() / 2;
                    // XOR with a nonzero mask always changes the byte.
                    piece.bytes[at] = static_cast<char>(piece.bytes[at] ^ 0x5A);
                    break;
                }
            }
            break;
        case SimFaultType::Short: {
            // Half is rounded down: 9 bytes leave 4. A bytes= beyond the reply's length keeps all
            // of it.
            const int keep = rule.bytes >= 0 ? rule.bytes : half;
            // Reshaping keeps the wait of an earlier delay, but merges the pieces of an earlier
            // split.
            const int firstDelay = pieces.front().delayMs;
            pieces.clear();
            pieces.push_back({firstDelay, whole.left(keep)});
            break;
        }
        case SimFaultType::Split: {
            const int first =
                std::min<int>(rule.bytes >= 0 ? rule.bytes : half, static_cast<int>(whole.size()));
            const int pause = rule.ms >= 0 ? rule.ms : SimFaultRule::kDefaultSplitPauseMs;
            const int firstDelay = pieces.front().delayMs;
            pieces.clear();
            pieces.push_back({firstDelay, whole.left(first)});
            // An 8-byte reply with bytes=5 goes out as 5 bytes, the pause, then 3.
            pieces.push_back({pause, whole.mid(first)});
            break;
        }
        case SimFaultType::Delay:
            // Delays add up: rules with ms=200 and ms=50 hold the reply back for 250 ms.
            pieces.front().delayMs += rule.ms >= 0 ? rule.ms : SimFaultRule::kDefaultDelayMs;
            break;
        }
    }
    if (dropped)
        pieces.clear();
    // Empty pieces carry nothing; their waits still count towards the next one.
    std::vector<SimReplyPiece> result;
    // A split with bytes=0 and ms=100 has an empty first piece, so the whole reply goes out as one
    // piece after 100 ms.
    int carried = 0;
    for (const auto &piece : pieces) {
        if (piece.bytes.isEmpty()) {
            carried += piece.delayMs;
            continue;
        }
        result.push_back({piece.delayMs + carried, piece.bytes});
        carried = 0;
    }
    return result;
}

} // namespace ztl
