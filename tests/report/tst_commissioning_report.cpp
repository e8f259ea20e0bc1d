// The commissioning report made from what a session read: a module read in full, one whose
// configuration was never read, a bootloader, and a Modbus-RTU module without an archive.
// Each is checked field by field in the HTML, in the PDF's text (pdftotext) and in the JSON.
#include "device/device_data.h"
#include "protocol/request_builder.h"
#include "report/commissioning_report.h"
#include "report_render/report_document.h"
#include "report_render/report_json.h"
#include "support/fake_clock.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

using namespace ztl;

namespace {

// "ApplZTL\0" (or "LoadZTL\0"), version 2.5, the serial number at 10, the type at 22.
DeviceIdentity identityBytes(bool bootloader)
{
    // The copies write only the characters themselves: bytes 0 to 6, 10 to 15 and 22 to 29. Byte 7
    // and the rest of each text field keep what DeviceIdentity starts with.
    DeviceIdentity id;
    const QByteArray signature = bootloader ? "LoadZTL" : "ApplZTL";
    std::copy(signature.begin(), signature.end(), id.bytes.begin());
    id.bytes[8] = 2;
    id.bytes[9] = 5;
    const QByteArray serial = "SN0042";
    std::copy(serial.begin(), serial.end(), id.bytes.begin() + 10);
    const QByteArray type = "ZTL-TS18";
    std::copy(type.begin(), type.end(), id.bytes.begin() + 22);
    return id;
}

// Nine clock bytes: day, month, year - 2000, day of week, hour, minute, second, ms (LE).
void putTime(std::uint8_t *p, int day, int month, int year, int h, int m, int s, int ms)
{
    // The weekday is 6 whatever the date. The year must lie in 2000 to 2255 to fit its byte, and
    // the milliseconds are split low byte first: 500 = 01F4 hex becomes F4 01.
    const std::uint8_t bytes[9] = {std::uint8_t(day),         std::uint8_t(month),
                                   std::uint8_t(year - 2000), 6,
                                   std::uint8_t(h),           std::uint8_t(m),
                                   std::uint8_t(s),           std::uint8_t(ms & 0xFF),
                                   std::uint8_t(ms >> 8)};
    // Nine bytes are written at p with no length check, so the caller must leave that much room
    // behind it.
    std::copy(std::begin(bytes), std::end(bytes), p);
}

// What a session managed to read. The defaults describe a module read in full over USB, which
// pageImage() gets from an empty initializer; content() fills the fields by position, so their
// order matters.
struct Case {
    bool bootloader = false;
    bool configRead = true;
    bool archive = true;
    ProtocolKind protocol = ProtocolKind::ZtlUsb;
};

// Every time in the fixture is an offset from this one, so the expected texts follow from it: the
// report is made 30 s later and must show 09:15:30.
const QDateTime kStart(QDate(2026, 12, 18), QTime(9, 15, 0));

// A session's records and log as the dispatch and the session would leave them.
// A TU switching's request: the output and the action it carries.
DeviceRequest tuRequest(int index, bool on)
{
    // The index counts from 0, while the report numbers outputs from 1: index 2 appears as 3.
    DeviceRequest request;
    request.kind = RequestKind::SetTu;
    request.tuIndex = std::uint16_t(index);
    request.tuCommand = on ? kTuOn : kTuOff;
    return request;
}

// Builds a report from two sources that must tell the same story: the device's records, filled
// with raw bytes, and the session log, filled with events. Each record's bytes are put in place
// before the matching notification goes to the device and the log.
CommissioningReport makeReport(const Case &c)
{
    // DeviceData is constructed on this clock, so the clock is declared first and is destroyed
    // last.
    FakeClock clock(kStart);
    DeviceData device(clock);
    SessionLog log;
    DeviceRecords &r = device.records();
    DispatchListener &dispatch = device;
    r.identity = identityBytes(c.bootloader);
    if (c.bootloader) {
        dispatch.bootloaderAnswered();
        log.moduleIdentified(true);
    } else {
        // 19200 Bd, no parity, one stop bit, network address 7; the bytes past the fields
        // count up.
        for (std::size_t i = 24; i < r.config.bytes.size(); ++i)
            r.config.bytes[i] = std::uint8_t(i);
        // 19200 is 4B00 hex, so the one byte 4B is enough as long as the low byte is still zero.
        r.config.bytes[1] = 0x4B;
        r.config.bytes[5] = 1;
        r.config.bytes[6] = 7;
        // Flags, reset causes (power on), board 1 ТС-18, board 2 none, battery code 1241.
        r.diagnostics.bytes = {0x00, 0x04, 1, 7, 0xD9, 0x04};
        dispatch.diagnosticsStored();
        log.moduleIdentified(false);
        log.diagnosticsRead();
        // Without this branch the bytes filled in above stay in the record, but nobody is told
        // that they were read. The report must then say so and not print them.
        if (c.configRead) {
            dispatch.configurationStored();
            log.configurationRead();
        }
        // The module's clock 3.5 s ahead of the PC's.
        putTime(r.deviceClock.data(), 18, 12, 2026, 9, 15, 3, 500);
        dispatch.clockStored();
        log.clockRead(kStart);
        // TS 1 on, buffer 3, changed at 09:14:59.250; TS 2 off; the others never changed.
        auto &ts = r.counts.tsRecords;
        ts[2] = 0x01;
        ts[3] = 3;
        putTime(ts.data() + 6, 18, 12, 2026, 9, 14, 59, 250);
        putTime(ts.data() + 15 + 6, 17, 12, 2026, 8, 0, 0, 0);
        for (std::size_t i = 2; i < r.counts.tsCount; ++i)
            putTime(ts.data() + i * 15 + 6, 1, 1, 2026, 0, 0, 0, 0);
        // The range covers the whole array, so no state is left out as not yet heard.
        r.counts.markTsHeard(0, ts.size());
        dispatch.tsStatesStored();
        // Each switching is queued before its request completes, because the log pairs the answer
        // with an entry already waiting for it. The three entries keep this order in the JSON.
        log.tuQueued(2, true, kStart.addSecs(10));
        log.requestCompleted(tuRequest(2, true), ReplyOutcome::of(ReplyStatus::Accepted),
                             kStart.addSecs(10));
        log.tuQueued(3, false, kStart.addSecs(20));
        log.requestCompleted(tuRequest(3, false), ReplyOutcome::of(ReplyStatus::NotAnswered),
                             kStart.addSecs(21));
        // The report is made while the last switching waits for its answer.
        log.tuQueued(0, true, kStart.addSecs(25));
    }
    DeviceRequest clockRead;
    clockRead.kind = RequestKind::ReadClock;
    // The same failure twice must give one message with the count 2. It is logged for a bootloader
    // too, so each case has at least this message.
    log.requestCompleted(clockRead, ReplyOutcome::of(ReplyStatus::NotAnswered), kStart);
    log.requestCompleted(clockRead, ReplyOutcome::of(ReplyStatus::NotAnswered), kStart);
    // If no count is logged, the report must say that the archive was not read, which differs from
    // an archive with 0 packets.
    if (c.archive)
        log.archiveCounted(12);
    return commissioningReport(
        device, log, {QStringLiteral("Иванов И. И."), QStringLiteral("ПС 110 кВ «Северная»")},
        kStart.addSecs(30), c.protocol, 7, QStringLiteral("1.3"));
}

// Returns the PDF's text with each run of white space reduced to one space, so that column gaps
// and line ends do not disturb the search. On failure the error text comes back instead; it holds
// none of the expected values, so the caller's first search in it fails.
QString pdfText(const QString &path)
{
    QProcess p;
    // The final "-" sends the text to standard output, so no second file is needed.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("pdftotext failed: ") +
               QString::fromLocal8Bit(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

} // namespace

class TstCommissioningReport : public QObject {
    Q_OBJECT
private slots:
    void content_data();
    void content();
    void pageImage();
    void clockDifference();
};

void TstCommissioningReport::content_data()
{
    QTest::addColumn<bool>("bootloader");
    QTest::addColumn<bool>("configRead");
    QTest::addColumn<bool>("archive");
    QTest::addColumn<int>("protocol");
    // (label, value) rows of the report's tables; a label "" checks the text only.
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QStringList>("absent");

    const QList<QStringList> header{
        {"Инженер", "Иванов И. И."},
        {"Объект", "ПС 110 кВ «Северная»"},
        {"Дата", "09:15:30 / 18.12.2026"},
        {"Программа", "ZTL конфигуратор, версия 1.3"},
        {"Идентификация", "ApplZTL v 2.5 ZTL-TS18 SN0042"},
        {"Версия ПО", "2.5"},
    };
    // These hold for any module that is not a bootloader, whether or not its configuration was
    // read. The clock rows show whole seconds, so the module's 09:15:03.500 appears as 09:15:03,
    // while the difference keeps its half second.
    const QList<QStringList> module{
        {"Плата №1", "код 1 — ТС-18"},
        {"Плата №2", "код 7 — Нет"},
        {"Причина сброса", "Включение питания"},
        {"Напряжение батареи, В", "3.00"},
        {"Часы модуля", "09:15:03 / 18.12.2026"},
        {"Часы ПК в тот момент", "09:15:00 / 18.12.2026"},
        {"Разница", "часы модуля спешат на 3,5 с"},
        {"", "Включено"},
        {"", "09:14:59.250 / 18.12.2026"},
        {"", "Отключено"},
        {"", "Включить"},
        {"", "Данные приняты."},
        {"", "Отключить"},
        {"", "ответа не было"},
    };
    const QList<QStringList> config{
        {"Скорость, бод", "19200"},
        {"Стоп бит", "1"},
        {"Сетевой адрес", "7"},
        {"", "CRC-32 блока:"},
        {"", "70: 70 71 72 73 74 75 76 77 78 79 7A 7B 7C 7D 7E 7F"},
    };
    const QList<QStringList> messages{{"", "чтение часов"}, {"", "Нет ответа."}};

    QTest::newRow("module read in full")
        << false << true << true << 0
        << (header +
            QList<QStringList>{{"Связь", "ZTL_USB, адрес 7"}, {"", "Посылок в архиве: 12"}} +
            module + config + messages)
        << QStringList{"Конфигурация не читалась.", "Модуль в режиме загрузчика."};
    QTest::newRow("configuration never read")
        << false << false << true << 0 << (header + module + messages)
        << QStringList{"CRC-32 блока:", "Сетевой адрес", "Модуль в режиме загрузчика."};
    // Only the identity and the failed requests remain here; the sections on diagnostics, signals
    // and clock must be gone altogether, not just empty.
    QTest::newRow("bootloader")
        << true << false << false << 0
        << (QList<QStringList>{{"Инженер", "Иванов И. И."},
                               {"Идентификация", "LoadZTL v 2.5 ZTL-TS18 SN0042"},
                               {"", "Модуль в режиме загрузчика."},
                               {"", "Архив не читался."}} +
            messages)
        << QStringList{"Диагностика", "Сетевой адрес", "Телесигнализация", "Часы модуля"};
    QTest::newRow("Modbus-RTU without archive")
        << false << true << false << 1
        << (header +
            QList<QStringList>{{"Связь", "Modbus_RTU, адрес 7"}, {"", "Архив не читался."}} +
            module + config)
        << QStringList{"Посылок в архиве", "Конфигурация не читалась."};
}

// Makes one report and checks it in each output format. The HTML string is the reference: it is
// searched as markup, turned into plain text, and compared with the file written from the same
// report.
void TstCommissioningReport::content()
{
    QFETCH(bool, bootloader);
    QFETCH(bool, configRead);
    QFETCH(bool, archive);
    QFETCH(int, protocol);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QStringList, absent);

    const CommissioningReport report =
        makeReport({bootloader, configRead, archive, ProtocolKind(protocol)});
    const QString html = reportHtml(report);
    QTextDocument document;
    document.setHtml(html);
    // QTextDocument resolves tags and entities, so this text can be searched for the raw values.
    const QString plain = document.toPlainText().simplified();

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pdfPath = dir.filePath(QStringLiteral("report.pdf"));
    // writeReport() answers with a string, and an empty one is expected when the file was written.
    QCOMPARE(writeReport(pdfPath, report, ReportFormat::Pdf), QString());
    QFile pdf(pdfPath);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.read(5) == "%PDF-");
    const QString pdfPlain = pdfText(pdfPath);

    for (const QStringList &row : rows) {
        // The markup is searched with escaped text, since a character such as & is written there
        // as an entity; the plain text and the PDF are searched unescaped.
        const QString value = row[1].toHtmlEscaped();
        if (!row[0].isEmpty()) {
            // Label and value must stand in neighbouring cells, so a right value beside the wrong
            // label fails.
            const QString pair =
                QStringLiteral("<td>%1</td><td>%2</td>").arg(row[0].toHtmlEscaped(), value);
            QVERIFY2(html.contains(pair), qPrintable(pair));
        }
        QVERIFY2(plain.contains(row[1]), qPrintable(row[1]));
        QVERIFY2(pdfPlain.contains(row[1]), qPrintable(QStringLiteral("PDF: ") + row[1]));
    }
    for (const QString &text : absent) {
        QVERIFY2(!plain.contains(text), qPrintable(text));
        QVERIFY2(!pdfPlain.contains(text), qPrintable(QStringLiteral("PDF: ") + text));
    }

    // The HTML file holds the same page, in UTF-8.
    const QString htmlPath = dir.filePath(QStringLiteral("report.html"));
    // Here the format is worked out from the file name, while the PDF above names its format
    // outright.
    QCOMPARE(writeReport(htmlPath, report, reportFormatOf(htmlPath)), QString());
    QFile htmlFile(htmlPath);
    QVERIFY(htmlFile.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(htmlFile.readAll()), html);

    // The JSON carries the values.
    const QJsonObject json = reportJson(report);
    QCOMPARE(json["bootloader"].toBool(), bootloader);
    QCOMPARE(json["engineer"].toString(), QStringLiteral("Иванов И. И."));
    QCOMPARE(json["versionMinor"].toInt(), 5);
    // The configuration must be null, not filled with defaults, when it was not read.
    QCOMPARE(json["config"].isNull(), !configRead || bootloader);
    QCOMPARE(json["archivePackets"].isNull(), !archive);
    if (!bootloader) {
        QCOMPARE(json["diagnostics"]["batteryCode"].toInt(), 1241);
        // The voltage is a computed floating-point number, so it is compared with a tolerance,
        // unlike the code above it.
        QVERIFY(qAbs(json["diagnostics"]["batteryVolts"].toDouble() - 3.0) < 0.01);
        QCOMPARE(json["clock"]["module"].toString(), QStringLiteral("2026-12-18T09:15:03.500"));
        QCOMPARE(json["clock"]["differenceMs"].toInteger(), 3500);
        const QJsonArray ts = json["ts"].toArray();
        QCOMPARE(ts.size(), 18);
        QCOMPARE(ts[0]["on"].toBool(), true);
        QCOMPARE(ts[1]["on"].toBool(), false);
        QCOMPARE(ts[0]["buffer"].toInt(), 3);
        QCOMPARE(ts[0]["changed"].toString(), QStringLiteral("2026-12-18T09:14:59.250"));
        const QJsonArray tu = json["tu"].toArray();
        QCOMPARE(tu.size(), 3);
        QVERIFY(tu[2]["result"].isNull());
        QCOMPARE(tu[0]["tu"].toInt(), 3);
        QCOMPARE(tu[0]["accepted"].toBool(), true);
        QCOMPARE(tu[1]["on"].toBool(), false);
        QCOMPARE(tu[1]["answered"].toBool(), false);
        // Only the beginning is compared, so whatever follows the milliseconds is left open.
        QVERIFY(tu[0]["queued"].toString().startsWith(QStringLiteral("2026-12-18T09:15:10.000")));
    }
    if (configRead && !bootloader) {
        QCOMPARE(json["config"]["fields"][3]["field"].toString(), QStringLiteral("Сетевой адрес"));
        QCOMPARE(json["config"]["fields"][3]["value"].toInt(), 7);
        // Two hex digits a byte: 256 characters stand for 128 bytes.
        QCOMPARE(json["config"]["hex"].toString().size(), 256);
    }
    const QJsonArray messages = json["messages"].toArray();
    // Clock reads unanswered twice, and over the TU a switching unanswered once.
    QCOMPARE(messages.size(), 1 + int(!bootloader));
    // The failed switching was logged before the clock reads, yet the clock comes first, so the
    // messages are not in order of time.
    QCOMPARE(messages[0]["request"].toString(), QStringLiteral("ReadClock"));
    QCOMPARE(messages[0]["count"].toInt(), 2);
    QCOMPARE(messages[0]["status"].toString(), QStringLiteral("NotAnswered"));
}

// The first page as a picture, kept by the test run for the README (pdftoppm).
void TstCommissioningReport::pageImage()
{
    // The macro must expand to a string literal, because it is joined to the name at compile time.
    // The files go to that directory, not to a temporary one, so they outlive the test.
    const QString out = QStringLiteral(ZTL_TEST_ARTEFACT_DIR "/report-page1");
    const QString pdfPath = out + QStringLiteral(".pdf");
    QCOMPARE(writeReport(pdfPath, makeReport({}), ReportFormat::Pdf), QString());
    QProcess p;
    // With -singlefile the picture is named after the output path plus .png, with no page number,
    // which is the name opened below.
    p.start(QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
             QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-singlefile"), pdfPath,
             out});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QImage page(out + QStringLiteral(".png"));
    QVERIFY(!page.isNull());
    // A4 upright: about 1 : 1.414.
    QVERIFY(qAbs(double(page.height()) / page.width() - 1.414) < 0.02);
}

void TstCommissioningReport::clockDifference()
{
    CommissioningReport r;
    // A fresh report has no clock reading, so there is no difference, not a difference of 0.
    QVERIFY(!r.clockDifferenceMs());
    r.moduleClock = DeviceTime{18, 12, 26, 6, 9, 0, 0, 0};
    r.clockReadAt = QDateTime(QDate(2026, 12, 18), QTime(9, 0, 2, 250));
    // The difference is module minus PC: 09:00:00.000 - 09:00:02.250 = -2250 ms, negative when the
    // module is behind.
    QCOMPARE(r.clockDifferenceMs(), std::optional<qint64>(-2250));
    // A clock holding no valid date has no difference.
    r.moduleClock = DeviceTime{31, 2, 26, 6, 9, 0, 0, 0};
    QVERIFY(!r.clockDifferenceMs());
}

// Unlike the guiless variant, this main creates a GUI application, which the text layout and fonts
// behind the PDF need.
QTEST_MAIN(TstCommissioningReport)
#include "tst_commissioning_report.moc"
