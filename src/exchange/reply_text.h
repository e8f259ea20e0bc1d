#pragma once

#include "protocol/reply_outcome.h"

#include <QString>

namespace ztl {

// The text an exchange line ends with for the outcome: "Данные приняты.", "Нет ответа.",
// "Ошибка данных." and the others. The one place these texts are made.
QString resultText(const ReplyOutcome &outcome);

} // namespace ztl
