#include "exchange/reply_text.h"

namespace ztl {

QString resultText(const ReplyOutcome &outcome)
{
    switch (outcome.status) {
    case ReplyStatus::Accepted:
        return QStringLiteral("Данные приняты.");
    case ReplyStatus::ChecksumError:
        return QStringLiteral("Ошибка контрольной суммы.");
    case ReplyStatus::DataError:
        return QStringLiteral("Ошибка данных.");
    case ReplyStatus::UnknownError:
        break;
    case ReplyStatus::FunctionError:
        return QStringLiteral("Ошибка функции.");
    case ReplyStatus::StationError:
        return QStringLiteral("Ошибка адреса.");
    case ReplyStatus::Exception:
        // The module names the two faults it can find in a request; the others are unknown.
        if (outcome.exceptionCode == 1)
            return QStringLiteral("Ошибка функции.");
        if (outcome.exceptionCode == 2)
            return QStringLiteral("Ошибка адреса данных.");
        break;
    case ReplyStatus::NotAnswered:
        return QStringLiteral("Нет ответа.");
    case ReplyStatus::NotSent:
        return QStringLiteral("Запрос не отправлен.");
    case ReplyStatus::LateReply:
        return QStringLiteral("Поздний ответ: отброшен.");
    }
    return QStringLiteral("Неизвестная ошибка.");
}

} // namespace ztl
