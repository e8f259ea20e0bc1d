/*
 * Checks the mapping from a reply outcome to its Russian result text, and the outcome's accepted()
 * and replied() predicates, by calling them directly. The texts are driven by a table of status,
 * code and expected string, while the predicates are checked in a loop over the status values.
 */
#include "exchange/reply_text.h"

#include <QtTest>

using namespace ztl;

class TestReplyText : public QObject {
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
    void repliedAndAccepted();
};

// The texts as the exchange lines have always ended, written down again here.
void TestReplyText::texts_data()
{
    // Statuses travel as int, so the enum needs no metatype declaration; texts() casts them back.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    using S = ReplyStatus;
    QTest::newRow("accepted") << int(S::Accepted) << 0 << "Данные приняты.";
    QTest::newRow("checksum") << int(S::ChecksumError) << 0 << "Ошибка контрольной суммы.";
    QTest::newRow("data") << int(S::DataError) << 0 << "Ошибка данных.";
    QTest::newRow("unknown") << int(S::UnknownError) << 0 << "Неизвестная ошибка.";
    QTest::newRow("function") << int(S::FunctionError) << 0 << "Ошибка функции.";
    QTest::newRow("station") << int(S::StationError) << 0 << "Ошибка адреса.";
    // The code selects the text only in these Exception rows: 1 and 2 have their own, while 0, 3
    // and 4 share the unknown-error text.
    QTest::newRow("exception 1") << int(S::Exception) << 1 << "Ошибка функции.";
    QTest::newRow("exception 2") << int(S::Exception) << 2 << "Ошибка адреса данных.";
    QTest::newRow("exception 3") << int(S::Exception) << 3 << "Неизвестная ошибка.";
    QTest::newRow("exception 4") << int(S::Exception) << 4 << "Неизвестная ошибка.";
    QTest::newRow("exception 0") << int(S::Exception) << 0 << "Неизвестная ошибка.";
    QTest::newRow("not answered") << int(S::NotAnswered) << 0 << "Нет ответа.";
    QTest::newRow("not sent") << int(S::NotSent) << 0 << "Запрос не отправлен.";
    QTest::newRow("late") << int(S::LateReply) << 0 << "Поздний ответ: отброшен.";
}

void TestReplyText::texts()
{
    QFETCH(int, status);
    QFETCH(int, code);
    QFETCH(QString, text);
    const ReplyOutcome outcome{ReplyStatus(status), std::uint8_t(code), ReplyStored::Nothing};
    QCOMPARE(resultText(outcome), text);
    // What was stored does not change the text.
    ReplyOutcome stored = outcome;
    stored.stored = ReplyStored::Record;
    QCOMPARE(resultText(stored), text);
}

void TestReplyText::repliedAndAccepted()
{
    // Covers values 0 through LateReply, so a status numbered after LateReply would go unchecked.
    for (int s = 0; s <= int(ReplyStatus::LateReply); ++s) {
        const auto status = ReplyStatus(s);
        const ReplyOutcome o = ReplyOutcome::of(status);
        QCOMPARE(o.accepted(), status == ReplyStatus::Accepted);
        // A reply that came but was refused still counts as replied: ChecksumError gives
        // accepted() false and replied() true, while LateReply gives false for both.
        QCOMPARE(o.replied(), status != ReplyStatus::NotAnswered &&
                                  status != ReplyStatus::NotSent &&
                                  status != ReplyStatus::LateReply);
    }
}

QTEST_APPLESS_MAIN(TestReplyText)
#include "tst_reply_text.moc"
