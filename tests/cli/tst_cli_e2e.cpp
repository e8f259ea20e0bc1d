// ztl-cli as a script runs it: a process with its arguments, its exit code, its standard output
// (text or JSON) and its one line on stderr, against ztl-sim as a process on its pty, in both
// protocols. The expected texts are restated here, not taken from the program.
#include "firmware/firmware_images.h"
#include "support/fifo_guard.h"
#include "support/sim_process.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

using ztl::runEventLoop;
using ztl::test::SimProcess;

// exitCode stays at -1 when the process fails to start, overruns its time or crashes. The tests
// expect codes from 0 to 5, so such a run can't be taken for one of the program's own outcomes.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
    // Parses stdout afresh at each call. Output that isn't a JSON object gives an empty object,
    // whose toInt() is 0 and toBool() false, so a comparison with 0 or false needs a check of the
    // exit code or of the key beside it.
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

// Blocks until the program ends, which works because the simulated module is a process of its own
// and goes on answering meanwhile. stdin is a QProcess pipe and no terminal, so a command that
// asks a question gets no answer here; questionOnTerminal() sets up a pty for that case.
Run runCli(const QStringList &args, int timeoutMs = 60000)
{
    QProcess p;
    p.start(QStringLiteral(ZTL_CLI_PATH), args);
    Run r;
    // On a timeout the process is killed and waited for before the QProcess goes out of scope.
    // Whatever it printed is dropped, and "did not finish" in err is what describe() then shows
    // beside exit code -1.
    if (!p.waitForStarted(5000) || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = QStringLiteral("did not finish");
        return r;
    }
    // exitCode() has a meaning just after a normal exit, so a crash is reported as -1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The failure message of most checks here. The two texts go in through one arg() call, which fills
// %2 and %3 in a single pass, so a "%" followed by a digit in the program's output is not taken
// for a placeholder.
QString describe(const Run &r)
{
    return QString("exit %1\nstdout:\n%2\nstderr:\n%3").arg(r.exitCode).arg(r.out, r.err);
}

// A module on its pty, and the link options that reach it.
struct Rig {
    // Declared first because sim and settings are built from it. Members are destroyed in reverse
    // order, so the module's process object goes before the directory that holds its link and
    // files.
    QTemporaryDir dir;
    SimProcess sim{dir};
    QString settings = dir.filePath("comport.ini");
    // Set by start() and read by link(): the options are complete only once start() has run.
    QString protocol;

    // Starts the module with both boards given as 1 and 2, which is what the "board1Code" row of
    // commands_data() relies on. Options in extra follow these, so a test can add an address, a
    // fault or a restart. Returns false if the settings file can't be created or the module
    // doesn't start.
    bool start(const QString &p, const QStringList &extra = {})
    {
        protocol = p;
        QFile file(settings);
        // Opening for writing creates an empty file. It has to exist, because the program refuses
        // a --settings path that is missing, as the "missing settings" row of badArguments_data()
        // expects.
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.close();
        return sim.start(QStringList{"--protocol", p, "--board1", "1", "--board2", "2"} + extra);
    }
    // These options come before the command's own arguments. A test overrides one by giving it
    // again later: firmwareRefused_data() adds "--protocol modbus" after the "--protocol ztl" from
    // here and expects the refusal that belongs to Modbus.
    QStringList link() const
    {
        return {"--settings", settings, "--port", sim.link(),  "--protocol",
                protocol,     "--baud", "115200", "--timeout", "5"};
    }
    Run cli(const QStringList &args, int timeoutMs = 60000)
    {
        return runCli(link() + args, timeoutMs);
    }
};

} // namespace

// QtTest runs the private slots as tests and feeds each one the rows of the slot with the same
// name and "_data". The class has no fields: a test makes its own Rig or temporary directory for
// every row, so rows don't depend on one another and can be run singly.
class TestCliE2e : public QObject {
    Q_OBJECT
private slots:
    void commands_data();
    void commands();
    void configRoundTrip_data();
    void configRoundTrip();
    void configFileRefused_data();
    void configFileRefused();
    void largeArchive_data();
    void largeArchive();
    void badArguments_data();
    void badArguments();
    void portThatDoesNotExist();
    void moduleThatDoesNotAnswer_data();
    void moduleThatDoesNotAnswer();
    void questionOnTerminal_data();
    void questionOnTerminal();
    void monitorUntilInterrupted_data();
    void monitorUntilInterrupted();
    void windowSettings();
    void monitorModuleGone();
    void firmwareUpdate();
    void firmwareRefused_data();
    void firmwareRefused();
    void firmwareFinishLost();
    void scan_data();
    void scan();
    void help();
    void report_data();
    void report();
    void jsonSchema_data();
    void jsonSchema();
};

// One row is one command with its exit code and what to look for in both forms of its output. For
// rows with a code other than 0 the text column is left empty, since commands() then checks the
// error line instead.
void TestCliE2e::commands_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text");     // a pattern the text output holds
    QTest::addColumn<QString>("jsonKey");  // a key of the JSON document
    QTest::addColumn<QString>("jsonText"); // a pattern its value (as compact JSON) holds
    // Matches a time such as "09:15:02 / 20.03.2025".
    const QString time = R"(\d\d:\d\d:\d\d / \d\d\.\d\d\.\d{4})";
    for (const char *p : {"ztl", "modbus"}) {
        QTest::addRow("%s identify", p)
            << p << QStringList{"identify"} << 0
            << R"(Идентификация: \S+ v \d+\.\d+.*\nМодель: .+\n.*\n.*\nТС: 18\nТУ: 18)"
            << "tsCount"
            << "^18$";
        // Code 1 is the value Rig::start() gave the module with --board1.
        QTest::addRow("%s diag", p)
            << p << QStringList{"diag"} << 0 << R"(Батарея: .+\nПлата №1: .+\nПлата №2: .+)"
            << "board1Code"
            << "^1$";
        QTest::addRow("%s clock", p)
            << p << QStringList{"clock"} << 0 << "Время/Дата: " + time << "clock" << time;
        QTest::addRow("%s clock --sync", p) << p << QStringList{"clock", "--sync"} << 0
                                            << "Часы модуля установлены: " + time << "synced"
                                            << "^true$";
        // The pattern counts the table's lines: the heading, the row of channel 1, any 16 lines
        // for channels 2 to 17, then a line starting with 18. "." does not match a line break, so
        // a row missing or added in between makes it fail.
        QTest::addRow("%s ts", p) << p << QStringList{"ts"} << 0
                                  << "ТС\tСостояние\tБуфер\tВремя "
                                     "изменения\n1\t(Включено|Отключено)\t\\d+\t.*\n(.*\n){16}18\t"
                                  << "ts"
                                  << R"(^\[\{.*"channel":18)";
        QTest::addRow("%s tu on", p)
            << p << QStringList{"tu", "2", "on", "--yes"} << 0 << "ТУ 2 включено"
            << "on"
            << "^true$";
        QTest::addRow("%s tu off", p)
            << p << QStringList{"tu", "2", "off", "--yes"} << 0 << "ТУ 2 отключено"
            << "on"
            << "^false$";
        // Without a terminal to ask on and without --yes, the answer is no.
        QTest::addRow("%s tu unconfirmed", p) << p << QStringList{"tu", "2", "on"} << 4 << ""
                                              << "exitCode"
                                              << "^4$";
        // The identify row expects 18 outputs, so 19 is the first number past the end. --yes is
        // given so that the refusal is about the number and not about a missing confirmation.
        QTest::addRow("%s tu beyond", p) << p << QStringList{"tu", "19", "on", "--yes"} << 2 << ""
                                         << "error"
                                         << "ТУ 19";
        // The text form of this command is already JSON, hence a key as the text pattern. The
        // block is 127 pairs of hex digits each followed by a space and one last pair, 128 bytes
        // in all.
        QTest::addRow("%s config read", p)
            << p << QStringList{"config", "read"} << 0 << R"("block":)"
            << "block"
            << R"(^([0-9A-F]{2} ){127}[0-9A-F]{2}$)";
    }
    // Three records, the number commands() gives the module with --retro 3.
    QTest::addRow("ztl archive") << "ztl" << QStringList{"archive"} << 0 << "\n.*;.*\n"
                                 << "records"
                                 << "^3$";
    // Over Modbus the archive is refused with the code of a wrong command line, and the error
    // names the protocol that is needed.
    QTest::addRow("modbus archive") << "modbus" << QStringList{"archive"} << 2 << ""
                                    << "error"
                                    << "ZTL_USB";
}

// Runs the command twice against the same module, first as text and then with --json, and expects
// the same exit code from both. A command that changes the module therefore has to give the same
// result when repeated, as switching output 2 on twice does.
void TestCliE2e::commands()
{
    QFETCH(QString, protocol);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, text);
    QFETCH(QString, jsonKey);
    QFETCH(QString, jsonText);
    Rig rig;
    QVERIFY(rig.start(protocol, {"--retro", "3"}));

    const Run plain = rig.cli(args);
    QVERIFY2(plain.exitCode == exitCode, qPrintable(describe(plain)));
    // A successful command is judged by stdout. A refused one must leave stdout empty, so that a
    // script reading it gets nothing it could take for data.
    if (exitCode == 0)
        QVERIFY2(QRegularExpression(text).match(plain.out).hasMatch(), qPrintable(describe(plain)));
    else // a question may come first; the last line says why
        QVERIFY2(plain.err.trimmed().section('\n', -1).startsWith("ztl-cli: ") &&
                     plain.out.isEmpty(),
                 qPrintable(describe(plain)));

    // With --json a document is expected on failure too: the refused rows look for their "error"
    // or "exitCode" key in it.
    const Run json = rig.cli(args + QStringList{"--json"});
    QVERIFY2(json.exitCode == exitCode, qPrintable(describe(json)));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.out.toUtf8(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError && doc.isObject(), qPrintable(describe(json)));
    QVERIFY2(doc.object().contains(jsonKey), qPrintable(describe(json)));
    const QJsonValue value = doc.object().value(jsonKey);
    // Brings the value to text for the pattern. A string is taken without quotes and an array as
    // compact JSON. QJsonDocument can't hold a bare number or boolean, so such a value is wrapped
    // in an array and the brackets are cut off again: true becomes "[true]" and then "true".
    const QString compact =
        value.isString() ? value.toString()
        : value.isArray()
            ? QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact))
            : QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
                  .mid(1)
                  .chopped(1);
    QVERIFY2(QRegularExpression(jsonText).match(compact).hasMatch(),
             qPrintable(compact + "\n" + describe(json)));
}

void TestCliE2e::configRoundTrip_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::newRow("ZTL-USB") << "ztl";
    QTest::newRow("Modbus-RTU") << "modbus";
}

// One module goes through the whole sequence, and the order matters: the comparisons with the
// configuration as first read have to come before the write with --yes, which changes the module
// for the steps after it.
void TestCliE2e::configRoundTrip()
{
    QFETCH(QString, protocol);
    Rig rig;
    // The module drops off its port when it takes a new block, which is why the last step has to
    // retry.
    QVERIFY(rig.start(protocol, {"--usb-restart"}));
    const QString saved = rig.dir.filePath("module.json");

    Run r = rig.cli({"config", "read", "--out", saved});
    QVERIFY2(r.exitCode == 0 && QFile::exists(saved), qPrintable(describe(r)));
    // The same file back: nothing to write, nothing asked.
    r = rig.cli({"config", "write", saved});
    QVERIFY2(r.exitCode == 0 && r.out.contains("записывать нечего"), qPrintable(describe(r)));
    QVERIFY2(!r.err.contains("Вы уверены"), qPrintable(describe(r)));
    r = rig.cli({"config", "write", saved, "--json"});
    QVERIFY2(r.exitCode == 0 && r.json().value("written") == QJsonValue(false) &&
                 r.json().value("changes").toArray().isEmpty(),
             qPrintable(describe(r)));

    // A field changed in the file by hand: the diff names it, a write without --yes is refused
    // (no terminal), with --yes it is written and the diff is empty afterwards.
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonObject fields = root.value("fields").toObject();
    // Without this check a renamed field would be added by the assignment below as a new key, and
    // the later steps would fail for a reason hard to see.
    QVERIFY2(fields.contains("Фильтрация ТС, мсек."), qPrintable(QJsonDocument(root).toJson()));
    const int filter = fields.value("Фильтрация ТС, мсек.").toInt();
    // The new value differs from the module's whatever that is: 20 becomes 40, and 40 becomes 41.
    // The "block" text in the file is left as it was, so the single change found by the diff also
    // shows that a value under "fields" takes precedence over the bytes of the block.
    fields["Фильтрация ТС, мсек."] = filter == 40 ? 41 : 40;
    root["fields"] = fields;
    const QString edited = rig.dir.filePath("edited.json");
    QFile out(edited);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(root).toJson());
    out.close();

    r = rig.cli({"config", "diff", edited, "--json"});
    // Exit code 0 although the two differ: the code says that the comparison was made, and "same"
    // holds its result.
    QVERIFY2(r.exitCode == 0 && !r.json().value("same").toBool() &&
                 r.json().value("changes").toArray().size() == 1,
             qPrintable(describe(r)));
    // The change as values: the module's number and the file's.
    const QJsonObject change = r.json().value("changes")[0].toObject();
    QCOMPARE(change.value("moduleValue").toInt(), filter);
    QCOMPARE(change.value("fileValue").toInt(), filter == 40 ? 41 : 40);

    // "config read --json" prints the configuration file, which loads as one; with --out the
    // block's values come beside the file's name: the field, its number and the CRC-32 of the
    // 128 bytes.
    r = rig.cli({"config", "read", "--json"});
    // A "config" key belongs to the form with --out. Here stdout has to be the plain configuration
    // file, since it is saved next and given back to "config diff".
    QVERIFY2(r.exitCode == 0 && !r.json().contains("config"), qPrintable(describe(r)));
    const QString asRead = rig.dir.filePath("as-read.json");
    QVERIFY(ztl::test::writeFileBytes(asRead, r.out.toUtf8()));
    const QString savedAgain = rig.dir.filePath("saved-again.json");
    r = rig.cli({"config", "read", "--out", savedAgain, "--json"});
    QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
    const QJsonObject values = r.json().value("config").toObject();
    QFile savedFile(savedAgain);
    QVERIFY(savedFile.open(QIODevice::ReadOnly));
    // The same bytes in two notations: the file has "0A FF" and the report "0aff", so the spaces
    // are removed and the case is lowered before comparing.
    QCOMPARE(values.value("hex").toString(),
             QJsonDocument::fromJson(savedFile.readAll())
                 .object()
                 .value("block")
                 .toString()
                 .remove(' ')
                 .toLower());
    const QByteArray block = QByteArray::fromHex(values.value("hex").toString().toLatin1());
    QCOMPARE(block.size(), 128);
    // A CRC-32 can exceed 2147483647, the largest int, and toInt() would then return its default
    // 0. A double holds any 32-bit value exactly, so the number is read as one and compared as a
    // 64-bit integer.
    QCOMPARE(qint64(values.value("crc32").toDouble()),
             qint64(ztl::test::zlibCrc(block, 128)));
    // If no entry had this name, the loop would end without having compared anything; the flag
    // turns that into a failure.
    bool found = false;
    for (const QJsonValue &f : values.value("fields").toArray())
        if (f["field"] == QJsonValue("Фильтрация ТС, мсек.")) {
            found = true;
            QCOMPARE(f["value"].toInt(), filter);
            QCOMPARE(f["text"].toString(), QString::number(filter));
            QCOMPARE(f["allowed"].toBool(), true);
        }
    QVERIFY(found);
    // Compared while the module still has its first configuration. The refused write that follows
    // changes nothing, so the write with --yes finds one field to change.
    r = rig.cli({"config", "diff", asRead, "--json"});
    QVERIFY2(r.exitCode == 0 && r.json().value("same") == QJsonValue(true), qPrintable(describe(r)));
    r = rig.cli({"config", "write", edited});
    // The question does appear on stderr, but with no terminal to answer it the write ends with
    // code 4.
    QVERIFY2(r.exitCode == 4 && r.err.contains("Вы уверены"), qPrintable(describe(r)));
    r = rig.cli({"config", "write", edited, "--yes"});
    QVERIFY2(r.exitCode == 0 && r.out.contains("Конфигурация записана.\nФильтрация ТС, мсек.: "),
             qPrintable(describe(r)));
    // Over ZTL-USB the module restarts to take the block: give its port time to come back.
    QVERIFY(runEventLoop(15000, [&] {
        // A new process for every attempt, which fails as long as the port is away. r keeps the
        // last attempt, the one that succeeded, for the check after the loop.
        r = rig.cli({"config", "diff", edited});
        return r.exitCode == 0;
    }));
    // The exit code that ended the loop is 0 for differing configurations as well, so the text is
    // what proves that the write took effect.
    QVERIFY2(r.out.contains("совпадает"), qPrintable(describe(r)));
}

// There are two ways to spoil a saved configuration. The first three rows change bytes of the
// block and take the field away or set it to null, so that the value has to come from the block.
// The last two replace a piece of the file's text. The says column lists parts that the one error
// line must contain.
void TestCliE2e::configFileRefused_data()
{
    QTest::addColumn<int>("offset"); // block bytes set in the file, -1 for none
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("field"); // a field taken out of the file or set to null
    QTest::addColumn<bool>("null");
    QTest::addColumn<QString>("from"); // then a piece of the file's text replaced
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("says");
    // The four bytes are a little-endian number: 0x39 + 0x30 * 256 = 57 + 12288 = 12345. The
    // length is passed explicitly because the constructor would otherwise stop at the first zero
    // byte and the patch would cover two bytes instead of four.
    QTest::newRow("baud 12345 in the block, field absent")
        << 0 << QByteArray("\x39\x30\x00\x00", 4) << "Скорость, бод" << false << ""
        << "" << QStringList{"«Скорость, бод»", "12345", "2400, 4800, 9600, 19200, 57600, 115200"};
    // 0xFF is 255, one above the highest address the message allows.
    QTest::newRow("address 255 in the block, field null")
        << 6 << QByteArray("\xFF") << "Сетевой адрес" << true << ""
        << "" << QStringList{"«Сетевой адрес»", "255", "от 0 до 254"};
    // 5 lies below the lower limit of 32 named in the message.
    QTest::newRow("length 5 in the block, field absent")
        << 8 << QByteArray("\x05") << "Макс. длина посылки" << false << ""
        << "" << QStringList{"«Макс. длина посылки»", "5", "от 32 до 255"};
    // Read as JSON usually is, the second value would win and the first go unnoticed.
    QTest::newRow("a key twice") << -1 << QByteArray() << "" << false << "\"fields\": {"
                                 << "\"fields\": {\"Сетевой адрес\": 255, "
                                 << QStringList{"«Сетевой адрес»", "дважды"};
    // A comma straight after the opening brace is a syntax error, so this file fails before any
    // field is looked at.
    QTest::newRow("damaged JSON") << -1 << QByteArray() << "" << false << "\"fields\": {"
                                  << "\"fields\": {," << QStringList{"не в формате JSON"};
}

// Saves the module's own configuration, spoils it as the row says, and expects the write to be
// refused with one line while the module keeps its block. Starting from a file the program wrote
// itself makes the row's change the one reason for refusal.
void TestCliE2e::configFileRefused()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, field);
    QFETCH(bool, null);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, says);
    Rig rig;
    QVERIFY(rig.start("ztl"));
    const QString saved = rig.dir.filePath("module.json");
    Run r = rig.cli({"config", "read", "--out", saved});
    QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    const QString block = root.value("block").toString();
    QCOMPARE(block.split(' ').size(), 128);

    // fromHex() skips the spaces between the pairs. The patch replaces as many bytes as it brings,
    // so the block stays at 128 and the refusal can't come from its length.
    QByteArray raw = QByteArray::fromHex(block.toLatin1());
    if (offset >= 0)
        raw.replace(offset, bytes.size(), bytes);
    // Written back in the file's own notation, upper-case pairs with single spaces.
    root["block"] = QString::fromLatin1(raw.toHex(' ').toUpper());
    QJsonObject fields = root.value("fields").toObject();
    // Guards against a misspelt field name, with which the removal below would do nothing and the
    // row would test an untouched file.
    QVERIFY(field.isEmpty() || fields.contains(field));
    if (null)
        fields[field] = QJsonValue();
    else if (!field.isEmpty())
        fields.remove(field);
    root["fields"] = fields;
    // The replacement works on the serialised text because a QJsonObject can hold neither a key
    // twice nor broken syntax. The pattern relies on the spacing of Qt's indented output, and the
    // next check fails if it is not found. With both strings empty the text stays as it is.
    QString text = QString::fromUtf8(QJsonDocument(root).toJson());
    QVERIFY(from.isEmpty() || text.contains(from));
    text.replace(from, to);
    const QString edited = rig.dir.filePath("edited.json");
    QVERIFY(ztl::test::writeFileBytes(edited, text.toUtf8()));

    r = rig.cli({"config", "write", edited, "--yes"});
    // --yes was given, so code 2 comes from the file itself and not from a missing confirmation,
    // which would be 4.
    QVERIFY2(r.exitCode == 2 && r.out.isEmpty() && r.err.count('\n') == 1 &&
                 r.err.startsWith("ztl-cli: файл конфигурации " + edited + " не принят: "),
             qPrintable(describe(r)));
    // No-break spaces in the message are turned into plain ones before the search, so the expected
    // texts can be written with ordinary spaces. replace() works in place, hence the copy of err.
    for (const QString &part : says)
        QVERIFY2(QString(r.err).replace(QChar(0x00A0), ' ').contains(part),
                 qPrintable(describe(r)));
    // Russian throughout: no English words of a JSON parser.
    QVERIFY2(!r.err.contains(QRegularExpression("[A-Za-z]{2,} [A-Za-z]{2,}")),
             qPrintable(describe(r)));
    // Nothing was written: the module holds the block it had.
    r = rig.cli({"config", "read"});
    QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
    // Compared with the block saved before the file was changed, byte for byte in its text form.
    QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object().value("block").toString(), block);
}

// Faults are given to the module as options, so a row decides whether a reply is lost and which.
// The says column is used just by the rows that fail.
void TestCliE2e::largeArchive_data()
{
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    // Far longer than a few reply timeouts to read, yet each reply comes in time.
    QTest::newRow("255 packets") << QStringList{} << 0 << "";
    // The 300th of its 403 pieces is never answered.
    QTest::newRow("a piece lost late")
        << QStringList{"--fault", "drop,kinds=ReadRetroRecords,every=300"} << 1
        << "ztl-cli: модуль не передал архив ретро посылок: Нет ответа.";
    // The count request unanswered: no archive read, which is not an empty archive.
    QTest::newRow("the count lost")
        << QStringList{"--fault", "drop,kinds=ReadRetroCount,times=1"} << 1
        << "ztl-cli: модуль не передал архив ретро посылок: Нет ответа.";
}

void TestCliE2e::largeArchive()
{
    // The row's options are added to an archive of 255 packets.
    QFETCH(QStringList, sim);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    Rig rig;
    QVERIFY(rig.start("ztl", QStringList{"--retro", "255"} + sim));
    // Twice the usual time, since the archive takes many requests to read.
    const Run r = rig.cli({"archive", "--json"}, 120000);
    QVERIFY2(r.exitCode == exitCode, qPrintable(describe(r)));
    if (exitCode == 0)
        QCOMPARE(r.json().value("records").toInt(), 255);
    else
        QVERIFY2(r.err.trimmed().section('\n', -1) == says, qPrintable(describe(r)));
}

// Wrong command lines with a part of the message each must cause. "@garbage" and "@pipe" stand for
// files that badArguments() creates, whose paths are not known until the test runs.
void TestCliE2e::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    QTest::newRow("no command") << QStringList{} << "не указана команда";
    QTest::newRow("unknown command") << QStringList{"reboot"} << "неизвестная команда: reboot";
    QTest::newRow("unknown option")
        << QStringList{"--speed", "9600", "identify"} << "неизвестный ключ: --speed";
    QTest::newRow("baud not a number") << QStringList{"--baud", "fast", "identify"} << "--baud";
    QTest::newRow("baud below 2400") << QStringList{"--baud", "1200", "identify"}
                                     << "--baud 1200: нужна скорость от 2400 до 115200";
    // The value is attached with "=" here, yet the message shows it after a space as in the row
    // before: both ways of writing an option end in the same text.
    QTest::newRow("baud above 115200") << QStringList{"--baud=230400", "identify"}
                                       << "--baud 230400: нужна скорость от 2400 до 115200";
    // 9600 alone would be accepted; one speed out of range is enough to refuse the list.
    QTest::newRow("scan speed above 115200")
        << QStringList{"scan", "--bauds", "9600,921600"} << "от 2400 до 115200";
    QTest::newRow("protocol") << QStringList{"--protocol", "can", "identify"} << "ztl и modbus";
    QTest::newRow("address 0") << QStringList{"--address", "0", "identify"} << "--address";
    QTest::newRow("value missing") << QStringList{"identify", "--port"} << "--port";
    QTest::newRow("tu without state") << QStringList{"tu", "3"} << "tu N on|off";
    // Outputs are counted from 1, so 0 gets the usage text, like a missing state.
    QTest::newRow("tu 0") << QStringList{"tu", "0", "on"} << "tu N on|off";
    QTest::newRow("config without file") << QStringList{"config", "write"} << "config";
    QTest::newRow("--out elsewhere") << QStringList{"ts", "--out", "x"} << "--out";
    QTest::newRow("missing file") << QStringList{"config", "write", "/nonexistent/m.json"}
                                  << "/nonexistent/m.json";
    QTest::newRow("not a configuration")
        << QStringList{"config", "diff", "@garbage"} << "не принят";
    QTest::newRow("missing settings")
        << QStringList{"--settings", "/nonexistent.ini", "ts"} << "/nonexistent.ini";
    // A named pipe would hold the program in open() until some writer came.
    const QString pipe = "«@pipe» не является обычным файлом: это именованный канал";
    QTest::newRow("settings a named pipe") << QStringList{"--settings", "@pipe", "ts"} << pipe;
    QTest::newRow("configuration a named pipe") << QStringList{"config", "write", "@pipe"} << pipe;
    QTest::newRow("image a named pipe") << QStringList{"firmware", "@pipe", "--yes"} << pipe;
}

// Runs the command line twice, without and with --json, and compares the two errors.
void TestCliE2e::badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString garbage = dir.filePath("garbage.json");
    QFile file(garbage);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Valid JSON with an unknown format name, so the refusal is about the content and not the
    // syntax.
    file.write("{\"format\": \"something else\"}");
    file.close();
    args.replaceInStrings("@garbage", garbage);
    // Has to exist before the runs that open its path. Whether a reader got stuck on it is asked
    // at the very end, after both runs.
    ztl::test::FifoGuard pipe(dir.filePath("pipe"));
    QVERIFY(pipe.created());
    args.replaceInStrings("@pipe", pipe.path());
    says.replace("@pipe", pipe.path());

    // No module is needed to refuse these: the port named does not even exist.
    const QStringList link{"--port", dir.filePath("none")};
    const Run r = runCli(link + args);
    QVERIFY2(r.exitCode == 2, qPrintable(describe(r)));
    QVERIFY2(r.out.isEmpty(), qPrintable(describe(r)));
    // Exactly one line break: the message is a single line, with no usage text after it.
    QVERIFY2(r.err.startsWith("ztl-cli: ") && r.err.count('\n') == 1 && r.err.contains(says),
             qPrintable(describe(r)));

    // --json last, after whatever is wrong: the same line, and the error as a JSON document.
    const Run json = runCli(link + args + QStringList{"--json"});
    QVERIFY2(json.exitCode == 2 && json.err == r.err, qPrintable(describe(json)));
    QCOMPARE(json.json().value("exitCode").toInt(), 2);
    // The "error" value is the stderr line without its prefix and line break, so putting these
    // back must give the line exactly.
    QCOMPARE("ztl-cli: " + json.json().value("error").toString() + "\n", r.err);
    QVERIFY(!pipe.readerWasBlocked());
}

// A port that can't be opened has its own code, 3, so a script can tell it from a module that
// stays silent on an open port, which is 1.
void TestCliE2e::portThatDoesNotExist()
{
    QTemporaryDir dir;
    const QString settings = dir.filePath("comport.ini");
    // Creates the empty settings file; the temporary QFile closes it at the end of the statement.
    QFile(settings).open(QIODevice::WriteOnly);
    const QString missing = dir.filePath("ttyUSB9");
    for (const QStringList &extra : {QStringList{}, QStringList{"--json"}}) {
        const Run r =
            runCli(QStringList{"--settings", settings, "--port", missing, "identify"} + extra);
        QVERIFY2(r.exitCode == 3, qPrintable(describe(r)));
        QVERIFY2(r.err.count('\n') == 1 && r.err.contains("порт " + missing + " не открыт: ") &&
                     r.err.contains("Устройство " + missing + " не найдено"),
                 qPrintable(describe(r)));
        if (!extra.isEmpty())
            QCOMPARE(r.json().value("exitCode").toInt(), 3);
    }
}

// The Modbus rows ask for station 5 while the module listens as 7, and the ZTL-USB row makes the
// module drop its replies. The port opens in all of them, so what fails is the exchange and not
// the connection.
void TestCliE2e::moduleThatDoesNotAnswer_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<QStringList>("args");
    // No station 5 on the line: nothing comes back for the identity nor for the configuration
    // asked for right after it, whichever the command needs.
    const QStringList station7{"--address", "7"};
    QTest::newRow("Modbus-RTU identify")
        << "modbus" << station7 << QStringList{"--address", "5", "identify"};
    QTest::newRow("Modbus-RTU config read")
        << "modbus" << station7 << QStringList{"--address", "5", "config", "read"};
    QTest::newRow("Modbus-RTU tu")
        << "modbus" << station7 << QStringList{"--address", "5", "tu", "2", "on", "--yes"};
    QTest::newRow("ZTL-USB identify")
        << "ztl" << QStringList{"--fault", "drop"} << QStringList{"identify"};
}

// The "tu" row carries --yes, so it gets past the confirmation and fails for the same reason as
// the others, with code 1 and one line on stderr.
void TestCliE2e::moduleThatDoesNotAnswer()
{
    QFETCH(QString, protocol);
    QFETCH(QStringList, sim);
    QFETCH(QStringList, args);
    Rig rig;
    QVERIFY(rig.start(protocol, sim));
    const Run r = rig.cli(args);
    QVERIFY2(r.exitCode == 1 && r.err.startsWith("ztl-cli: модуль не ответил (") &&
                 r.err.count('\n') == 1 && r.out.isEmpty(),
             qPrintable(describe(r)));
}

// "н" declines and "да" confirms. Declining gives the same code 4 as having no terminal.
void TestCliE2e::questionOnTerminal_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::newRow("no") << QByteArray("н\n") << 4
                        << "ztl-cli: ТУ 2 не переключено: нет подтверждения";
    QTest::newRow("yes") << QByteArray("да\n") << 0 << "";
}

void TestCliE2e::questionOnTerminal()
{
    // A person at a terminal: stdin and stderr on a pty whose far end the test types into.
    QFETCH(QByteArray, answer);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    Rig rig;
    QVERIFY(rig.start("ztl"));
    // stdout stays on the pipe of QProcess, so the question and errors on the pty can be checked
    // apart from the result.
    ztl::ExchangePty terminal;
    QVERIFY(terminal.isValid());
    // Prepared before the start because the modifier runs in the child between fork and exec,
    // where allocating memory could hang. The lambda therefore makes just the system calls open,
    // dup2 and close on a path that is ready.
    const QByteArray slave = terminal.slavePath().toLocal8Bit();
    QProcess p;
    p.setChildProcessModifier([&slave] {
        // O_NOCTTY keeps the pty from becoming the child's controlling terminal. If the open
        // fails, the descriptors stay on the pipes, the question doesn't appear on the pty and the
        // wait for it below runs out.
        const int fd = ::open(slave.constData(), O_RDWR | O_NOCTTY);
        if (fd >= 0) {
            ::dup2(fd, 0);
            ::dup2(fd, 2);
            ::close(fd);
        }
    });
    p.start(QStringLiteral(ZTL_CLI_PATH), rig.link() + QStringList{"tu", "2", "on"});
    QVERIFY(p.waitForStarted(5000));
    QByteArray shown;
    // Adds to what was read before, because a question may arrive in pieces and is searched for in
    // the whole text.
    const auto read = [&] { shown += terminal.read(0, 10); };
    // The answer is typed only after the prompt has appeared, as a person would do it.
    QVERIFY2(runEventLoop(20000,
                          [&] {
                              read();
                              return shown.contains("[д/Н] ");
                          }),
             shown.constData());
    QVERIFY2(shown.contains("Включить ТУ ?"), shown.constData());
    QVERIFY(terminal.write(answer));
    // Reading goes on while the program finishes, so its last lines are collected and it isn't
    // held up by a full pty. The event loop is what lets QProcess notice the exit and update its
    // state.
    QVERIFY(runEventLoop(20000, [&] {
        read();
        return p.state() == QProcess::NotRunning;
    }));
    // Picks up what was written between the last poll and the exit.
    read();
    const QString err = QString::fromUtf8(shown);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(p.exitCode() == exitCode, qPrintable(err + out));
    // After a refusal the pty text holds the question as well as the error, so just its end is
    // compared, and stdout must be empty.
    if (exitCode == 0)
        QVERIFY2(out.startsWith("ТУ 2 включено"), qPrintable(err + out));
    else
        QVERIFY2(err.trimmed().endsWith(says) && out.isEmpty(), qPrintable(err + out));
}

void TestCliE2e::monitorUntilInterrupted_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<bool>("json");
    for (const char *p : {"ztl", "modbus"}) {
        QTest::addRow("%s text", p) << p << false;
        QTest::addRow("%s JSON", p) << p << true;
    }
}

// The monitor polls until it is stopped, so the test waits for enough lines, sends the signal of
// Ctrl+C and expects an orderly exit with code 0.
void TestCliE2e::monitorUntilInterrupted()
{
    QFETCH(QString, protocol);
    QFETCH(bool, json);
    Rig rig;
    QVERIFY(rig.start(protocol));
    QProcess p;
    QString out;
    // Connected before the start so that no output is missed. The handler runs while
    // runEventLoop() lets events through, and out grows until the condition holds.
    QObject::connect(&p, &QProcess::readyReadStandardOutput, &p,
                     [&] { out += QString::fromUtf8(p.readAllStandardOutput()); });
    p.start(QStringLiteral(ZTL_CLI_PATH),
            rig.link() + QStringList{"monitor"} + (json ? QStringList{"--json"} : QStringList{}));
    QVERIFY(p.waitForStarted(5000));
    // Requests and replies as the monitor shows them, "< time  n Байт bytes" and "> ...", one
    // per line; with --json one object per line.
    const QRegularExpression sent("^< \\d\\d:\\d\\d:\\d\\d\\.\\d{3} +\\d+ Байт [0-9A-F]{2} ",
                                  QRegularExpression::MultilineOption);
    const QRegularExpression received("^> .* Байт ", QRegularExpression::MultilineOption);
    // The monitor's texts: the lines themselves, or the "line" of each JSON object.
    const auto texts = [&] {
        if (!json)
            return out;
        QStringList lines;
        // The last line may still be half received. It then parses to an empty object and adds an
        // empty text, which matches neither pattern until the rest has come.
        for (const QString &line : out.split('\n', Qt::SkipEmptyParts))
            lines << QJsonDocument::fromJson(line.toUtf8()).object().value("line").toString();
        return lines.join('\n');
    };
    // Three of each show that polling repeats and is not a single exchange.
    QVERIFY2(runEventLoop(20000,
                          [&] { return texts().count(sent) >= 3 && texts().count(received) >= 3; }),
             qPrintable(out.right(2000)));
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(10000));
    // The program must catch SIGINT and leave by itself; being ended by the signal would count as
    // a crash here.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    if (json) {
        // Takes any output the handler has not read yet. The process has ended, so from here a
        // line that doesn't parse is an error and no longer a line still on its way.
        out += QString::fromUtf8(p.readAllStandardOutput());
        for (const QString &line : out.split('\n', Qt::SkipEmptyParts))
            QVERIFY2(QJsonDocument::fromJson(line.toUtf8()).object().contains("line"),
                     qPrintable(line));
    }
}

void TestCliE2e::windowSettings()
{
    // The window's comport.ini names the port, its device and the link: no option is needed,
    // and options given for one run do not change the file.
    Rig rig;
    QVERIFY(rig.start("modbus", {"--address", "9"}));
    // COM=4 selects the port name COM4, and the entry COM4 in the devices section leads to the
    // module's link. The address 9 is the one the module was started with, so identify succeeds
    // only if these values are really used.
    const QByteArray ini = QString("[Порт]\nCOM=4\nСкорость=9600\nПаритет=0\nСтоп бит=1\n"
                                   "Протокол=1\nАдрес ЗТЛ=9\n[Устройства]\nCOM4=%1\n")
                               .arg(rig.sim.link())
                               .toUtf8();
    QFile file(rig.settings);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini);
    file.close();
    // Calls runCli() directly, since rig.cli() would add the link options that this test has to do
    // without.
    Run r = runCli({"--settings", rig.settings, "identify", "--json"});
    QVERIFY2(r.exitCode == 0 && r.json().value("tsCount").toInt() == 18, qPrintable(describe(r)));
    // No station 1 is on the line, so this run fails, and its message shows which port, speed and
    // address were in force: the given ones in place of 9600 and 9 from the file.
    r = runCli({"--settings", rig.settings, "--port", "COM4", "--baud", "19200", "--address", "1",
                "--timeout", "1", "identify"});
    QVERIFY2(r.exitCode == 1 && r.err.contains("COM4, 19200 бод") && r.err.contains("адрес 1"),
             qPrintable(describe(r)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString after = QString::fromUtf8(file.readAll());
    // Just the part before the devices section is compared, which holds every setting the options
    // replaced. The cut is made on the UTF-8 bytes, where indexOf() counted, and converted
    // afterwards.
    QVERIFY2(after.startsWith(QString::fromUtf8(ini.left(ini.indexOf("[Устройства]")))),
             qPrintable(after));
}

void TestCliE2e::help()
{
    const Run r = runCli({"--help"});
    QCOMPARE(r.exitCode, 0);
    // The line break and two spaces before the name tie the match to a command's own entry in the
    // list, so a mention inside some description doesn't count.
    for (const char *command : {"identify", "diag", "clock [--sync]", "ts", "tu N on|off",
                                "config read", "config write", "config diff", "archive", "monitor",
                                "report --out"})
        QVERIFY2(r.out.contains(QString("\n  ") + command), command);
    // An example for every command.
    QCOMPARE(r.out.count("\n      ztl-cli "), 13);
    // The codes as the tests here meet them: 0 success, 1 no answer from the module, 2 a wrong
    // command line or file, 3 the port not opened, 4 not confirmed, 5 an outcome that is unknown.
    for (int code = 0; code <= 5; ++code)
        QVERIFY2(r.out.contains(QString("%1 — ").arg(code)), qPrintable(QString::number(code)));

    // The manual page names every option of the help and the same exit codes.
    QFile page(QStringLiteral(ZTL_CLI_MANUAL));
    QVERIFY2(page.open(QIODevice::ReadOnly), ZTL_CLI_MANUAL);
    const QString manual = QString::fromUtf8(page.readAll());
    const QRegularExpression option(R"(--[a-z][a-z-]*)");
    for (const auto &m : option.globalMatch(r.out)) {
        // The page's source writes a hyphen as "\-", so "--json" is searched for as "\-\-json".
        const QString groff = QString(m.captured()).replace("-", R"(\-)");
        QVERIFY2(manual.contains(groff), qPrintable(m.captured()));
    }
    QStringList helpCodes;
    for (const auto &m : QRegularExpression(R"((\d) — )").globalMatch(r.out))
        helpCodes << m.captured(1);
    QStringList pageCodes;
    // Takes the text from the heading up to the next ".SH", so bold digits in other sections of
    // the page are not collected.
    const QString status = manual.section(".SH EXIT STATUS", 1).section(".SH", 0, 0);
    for (const auto &m : QRegularExpression(R"(^\.B (\d)$)", QRegularExpression::MultilineOption)
                             .globalMatch(status))
        pageCodes << m.captured(1);
    // Lists and not sets are compared, so the order and the number of mentions have to agree as
    // well.
    QCOMPARE(pageCodes, helpCodes);
}

// The opposite of an interruption by the user: the module goes away while being polled, and the
// monitor has to end by itself with code 1.
void TestCliE2e::monitorModuleGone()
{
    Rig rig;
    QVERIFY(rig.start("ztl"));
    QProcess p;
    QString out;
    QObject::connect(&p, &QProcess::readyReadStandardOutput, &p,
                     [&] { out += QString::fromUtf8(p.readAllStandardOutput()); });
    p.start(QStringLiteral(ZTL_CLI_PATH), rig.link() + QStringList{"monitor"});
    QVERIFY(p.waitForStarted(5000));
    // Waits for a first reply, so that the port is known to be open and polled when the module is
    // stopped. Stopped earlier, the run could end with an error about opening the port instead.
    QVERIFY2(runEventLoop(20000, [&] { return out.contains("> "); }), qPrintable(out.right(2000)));
    rig.sim.stop();
    QVERIFY(runEventLoop(20000, [&] { return p.state() == QProcess::NotRunning; }));
    QCOMPARE(p.exitCode(), 1);
    // Said once, as the window says it.
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.count('\n') == 1 && err.startsWith("ztl-cli: опрос остановлен: COM ") &&
                 err.contains(" не доступен"),
             qPrintable(err));
}

// Updates the module twice with the same image, first judged as text and then as JSON. The second
// run also shows that installing the version already present is not refused.
void TestCliE2e::firmwareUpdate()
{
    Rig rig;
    QVERIFY(rig.start("ztl", {"--usb-restart", "--restart-ms", "600"}));
    const QString image = rig.dir.filePath("ztl-2.5.bin");
    QVERIFY(ztl::test::writeFileBytes(image, ztl::test::makeImage({})));

    Run r = rig.cli({"firmware", image, "--yes"});
    QVERIFY2(r.exitCode == 0 && r.out.contains("ПО обновлено до версии v 2.5"),
             qPrintable(describe(r)));
    // Not on a terminal: plain progress lines with the blocks, the rate and the time left.
    QVERIFY2(QRegularExpression(R"(\n100%  Блоков: 64 из 64, Скорость: \d+ байт/с, Прошло: )"
                                R"(\d+:\d\d, Осталось: ~0:00\n)")
                 .match(r.err)
                 .hasMatch(),
             qPrintable(describe(r)));
    // The module, back from its restart, runs the new version.
    QVERIFY(runEventLoop(15000, [&] {
        // Fails while the module restarts; the first attempt that succeeds leaves its identity in
        // r for the comparison below.
        r = rig.cli({"identify", "--json"});
        return r.exitCode == 0;
    }));
    QCOMPARE(r.json().value("identity").toString(), QString("ApplZTL v 2.5 ztl-sim 20.03.2025"));

    // Again, for a script: one JSON document.
    r = rig.cli({"firmware", image, "--yes", "--json"});
    QVERIFY2(r.exitCode == 0 && r.json().value("updated") == QJsonValue(true) &&
                 r.json().value("version") == QJsonValue("2.5"),
             qPrintable(describe(r)));
    // As values: the module ran 2.5 already, every block went and the module verified them.
    const QJsonObject done = r.json();
    // The version before the second update is the one the first update installed, so 2.5 stands on
    // both sides.
    QCOMPARE(done["before"]["versionMajor"].toInt(), 2);
    QCOMPARE(done["before"]["versionMinor"].toInt(), 5);
    QCOMPARE(done["after"]["versionMajor"].toInt(), 2);
    QCOMPARE(done["after"]["versionMinor"].toInt(), 5);
    // The default true makes a missing key fail, where a plain toBool() would return false and
    // pass. For "verified" below the expected value is true, so the usual default already does
    // this.
    QCOMPARE(done["bootloaderBefore"].toBool(true), false);
    QCOMPARE(done["blocks"].toInt(), 64);
    QCOMPARE(done["blockCount"].toInt(), 64);
    QCOMPARE(done["verified"].toBool(), true);
    QVERIFY2(done["elapsedMs"].toInt() > 0, qPrintable(describe(r)));
}

// The names with "@" are replaced by paths in firmwareRefused(). Code 4 belongs to the row that
// lacks a confirmation and 2 to the rest.
void TestCliE2e::firmwareRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::newRow("not an image") << QStringList{"firmware", "@text", "--yes"} << 2
                                  << "Данный файл не является файлом обновления.";
    QTest::newRow("no file") << QStringList{"firmware", "@missing", "--yes"} << 2
                             << "не открывается";
    QTest::newRow("unconfirmed") << QStringList{"firmware", "@image"} << 4 << "нет подтверждения";
    // No --yes here either, yet the code is 2 and not 4: the protocol is refused before the
    // question is asked.
    QTest::newRow("over Modbus") << QStringList{"firmware", "@image", "--protocol", "modbus"} << 2
                                 << "только по протоколу ZTL_USB";
}

// The module takes the image but its answer to "finish" is lost: the outcome is unknown, said
// with its own exit code, and the module indeed runs the new version after a restart.
void TestCliE2e::firmwareFinishLost()
{
    Rig rig;
    // The fault applies once and to this one kind of reply, so the transfer before it runs
    // undisturbed.
    QVERIFY(rig.start("ztl", {"--fault", "drop,kinds=FinishFirmwareUpdate,times=1"}));
    ztl::test::ImageRecipe recipe;
    recipe.dataBlocks = {0, 1};
    const QString image = rig.dir.filePath("ztl-2.5.bin");
    QVERIFY(ztl::test::writeFileBytes(image, ztl::test::makeImage(recipe)));
    const Run r = rig.cli({"firmware", image, "--yes", "--json"});
    // Code 5 and not 1: a script must not conclude that the old version is still in place and act
    // on that.
    QVERIFY2(r.exitCode == 5, qPrintable(describe(r)));
    QCOMPARE(r.json().value("exitCode").toInt(), 5);
    QVERIFY2(r.json().value("error").toString().contains("неизвестно"), qPrintable(describe(r)));
}

void TestCliE2e::firmwareRefused()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    Rig rig;
    QVERIFY(rig.start("ztl"));
    const QString image = rig.dir.filePath("ztl-2.5.bin");
    QVERIFY(ztl::test::writeFileBytes(image, ztl::test::makeImage({})));
    const QString text = rig.dir.filePath("notes.bin");
    QVERIFY(ztl::test::writeFileBytes(text, "not firmware"));
    args.replaceInStrings("@image", image);
    args.replaceInStrings("@text", text);
    args.replaceInStrings("@missing", rig.dir.filePath("missing.bin"));

    const Run r = rig.cli(args);
    QVERIFY2(r.exitCode == exitCode && r.out.isEmpty(), qPrintable(describe(r)));
    // In the unconfirmed row the question comes first on stderr, so the reason is looked for in
    // the last line.
    const QString last = r.err.trimmed().section('\n', -1);
    QVERIFY2(last.startsWith("ztl-cli: ") && last.contains(says), qPrintable(describe(r)));
    QCOMPARE(r.err.count(says), 1); // said once
    // Nothing was sent: the module still runs its version.
    const Run after = rig.cli({"identify"});
    // The image carries version 2.5, so finding 1.4 means that the module was not updated.
    QVERIFY2(after.out.contains("ApplZTL v 1.4"), qPrintable(describe(after)));
}

// The found column is the number of modules, or of speeds at which one answers, that both the text
// and the JSON must list.
void TestCliE2e::scan_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("found");
    // An RS-485 line at 9600 Bd with the module at address 7: found at its speed and its
    // address only. A USB module answers at every speed.
    QTest::newRow("Modbus-RTU")
        << "modbus" << QStringList{"--address", "7", "--paced", "--baud", "9600"}
        << QStringList{"scan", "--addresses", "6-8", "--bauds", "2400,9600"}
        << "Адрес 7, 9600 бод: ApplZTL v 1.4" << 1;
    // Two speeds tried and one module present give two entries, one for each speed, in the order
    // the speeds were given.
    QTest::newRow("ZTL-USB") << "ztl" << QStringList{}
                             << QStringList{"scan", "--bauds", "9600,115200"}
                             << "9600 бод: ApplZTL v 1.4.*\n115200 бод: ApplZTL v 1.4" << 2;
}

void TestCliE2e::scan()
{
    QFETCH(QString, protocol);
    QFETCH(QStringList, sim);
    QFETCH(QStringList, args);
    QFETCH(QString, text);
    QFETCH(int, found);
    Rig rig;
    QVERIFY(rig.start(protocol, sim));
    Run r = rig.cli(args);
    // With the last line break trimmed, one entry leaves no line break and two leave one. The
    // count therefore fails if anything besides the entries gets onto stdout.
    QVERIFY2(r.exitCode == 0 && QRegularExpression(text).match(r.out).hasMatch() &&
                 r.out.trimmed().count('\n') == found - 1,
             qPrintable(describe(r)));
    QVERIFY2(r.err.contains("100%  "), qPrintable(describe(r))); // the progress
    r = rig.cli(args + QStringList{"--json"});
    const QJsonArray list = r.json().value("found").toArray();
    // Checked before the entries are indexed below.
    QCOMPARE(list.size(), found);
    // The address belongs to a Modbus entry; jsonSchema_data() expects it to be missing for
    // ZTL-USB.
    if (protocol == "modbus") {
        QCOMPARE(list[0].toObject().value("address").toInt(), 7);
        QCOMPARE(list[0].toObject().value("baud").toInt(), 9600);
    }
    // The identity's values beside its line: the simulated module runs version 1.4.
    for (const QJsonValue &entry : list) {
        QCOMPARE(entry["protocol"].toString(), QString(protocol == "ztl" ? "ZTL_USB" : "Modbus_RTU"));
        QCOMPARE(entry["versionMajor"].toInt(), 1);
        QCOMPARE(entry["versionMinor"].toInt(), 4);
        // The default true makes an entry without this key fail.
        QCOMPARE(entry["bootloader"].toBool(true), false);
    }
}

// A main() with a QCoreApplication, so the tests run without a display. The slots defined further
// down still belong to the test, since the class above has declared them.
QTEST_GUILESS_MAIN(TestCliE2e)
#include "tst_cli_e2e.moc"

void TestCliE2e::report_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::newRow("ZTL-USB") << "ztl";
    QTest::newRow("Modbus-RTU") << "modbus";
}

// The report written as PDF and as HTML; the engineer and the site given once are kept in
// comport.ini's section of their own and used the next time.
void TestCliE2e::report()
{
    // The runs build on one another through the settings file: the first has no engineer and is
    // refused, the second stores the names, and the later ones find them there.
    QFETCH(QString, protocol);
    Rig rig;
    QVERIFY(rig.start(protocol));
    const QString pdf = rig.dir.filePath("report.pdf");
    Run r = rig.cli({"report", "--out", pdf});
    QVERIFY2(r.exitCode == 2 && r.err.contains("--engineer"), qPrintable(describe(r)));
    // The refusal has to come before the file is created, so no empty or partial report is left
    // behind.
    QVERIFY(!QFile::exists(pdf));

    r = rig.cli({"report", "--out", pdf, "--engineer", "Петров П. П.", "--site", "ПС Южная"});
    QVERIFY2(r.exitCode == 0 && r.out.contains(pdf), qPrintable(describe(r)));
    QFile ini(rig.settings);
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QString iniText = QString::fromUtf8(ini.readAll());
    // Checks the names as they stand in the file: readable UTF-8 and not escaped, in this order
    // under their own section.
    QVERIFY2(iniText.contains("[Протокол пусконаладки]\nИнженер=Петров П. П.\nОбъект=ПС Южная"),
             qPrintable(iniText));

    QProcess text;
    // Needs the pdftotext program on the PATH; where it can't be started, the wait fails and so
    // does the test.
    text.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(text.waitForFinished(60000));
    // Columns and line ends of the page layout come out as runs of spaces and line breaks.
    // simplified() reduces each run to one space, so a phrase is found however the page has set
    // it.
    const QString pdfText = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    const QString link = protocol == "ztl" ? "ZTL_USB" : "Modbus_RTU";
    // The parts stand for the report's sections, from the heading to the last input. No output was
    // switched in this test, hence the sentence saying so.
    for (const QString &expected :
         {QString("Протокол пусконаладки модуля"), QString("Петров П. П."), QString("ПС Южная"),
          link, QString("ТС-18"), QString("Скорость, бод"), QString("CRC-32 блока:"),
          QString("Часы модуля"), QString("Время изменения"), QString("ТУ не переключались.")})
        QVERIFY2(pdfText.contains(expected), qPrintable(expected + "\n" + pdfText));

    // Next time the kept names are used.
    const QString html = rig.dir.filePath("report.html");
    // No names are given, and the format is told by nothing but the ending of the file name.
    r = rig.cli({"report", "--out", html});
    QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
    QFile page(html);
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString plain = QString::fromUtf8(page.readAll());
    QVERIFY2(plain.contains("Петров П. П.") && plain.contains("ПС Южная") &&
                 plain.contains("Нет ошибок."),
             qPrintable(plain));

    // Without --out the report's data goes to stdout as the JSON document.
    r = rig.cli({"report", "--json"});
    QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
    const QJsonObject json = r.json();
    QCOMPARE(json["engineer"].toString(), QString("Петров П. П."));
    QCOMPARE(json["protocol"].toString(), link);
    QCOMPARE(json["identified"].toBool(), true);
    QCOMPARE(json["ts"].toArray().size(), 18);
    // Tests the type and not the value, since an input may be on or off; a missing key is no
    // boolean and fails.
    QVERIFY(json["ts"][0]["on"].isBool());
    QCOMPARE(json["config"]["fields"].toArray().size(), 14);
}

namespace {

// A field's type in a JSON document, as a schema row names it.
QString typeOf(const QJsonValue &v)
{
    // Tested first so that an absent key has a name of its own. The ZTL-USB scan row uses
    // "missing" to demand that there is no address.
    if (v.isUndefined())
        return "missing";
    if (v.isNull())
        return "null";
    if (v.isBool())
        return "boolean";
    // JSON has one kind of number, so the value decides: 18.0 is an integer and 3.3 a number. A
    // voltage that happens to be whole would thus be called an integer, which is why jsonSchema()
    // accepts both for "number".
    if (v.isDouble())
        return v.toDouble() == double(qint64(v.toDouble())) ? "integer" : "number";
    if (v.isArray())
        return "array";
    if (v.isObject())
        return "object";
    return "string";
}

// A value at a path "a.b.0.c".
QJsonValue at(const QJsonValue &root, const QString &path)
{
    QJsonValue v = root;
    for (const QString &part : path.split('.')) {
        // A part that reads as a number is an index into an array, any other a key:
        // "ts.17.changedAt" takes the key ts, its element 17 and that element's changedAt. A wrong
        // step gives an undefined value that stays undefined to the end, so typeOf() reports it as
        // missing.
        bool index = false;
        const int n = part.toInt(&index);
        v = index ? v.toArray().at(n) : v.toObject().value(part);
    }
    return v;
}

} // namespace

// Every command's JSON against a small schema: (field, type) rows, "number" taking integers
// too, "iso" a string of an ISO 8601 time (with the PC's offset: "iso+").
void TestCliE2e::jsonSchema_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("schema"); // "field:type"
    // Where a list has a fixed length, the first and the last entry are named, as ts.0 and ts.17
    // for the 18 inputs.
    for (const char *p : {"ztl", "modbus"}) {
        QTest::addRow("%s identify", p)
            << p << QStringList{"identify"}
            << QStringList{"identity:string", "model:string", "board1:string", "tsCount:integer",
                           "tuCount:integer", "versionMajor:integer", "versionMinor:integer",
                           "bootloader:boolean"};
        QTest::addRow("%s diag", p)
            << p << QStringList{"diag"}
            << QStringList{"battery:string", "batteryVolts:number", "batteryCode:integer",
                           "board1Code:integer", "board2Code:integer", "statusFlags:integer",
                           "resetCauseBits:integer", "configuration:string"};
        QTest::addRow("%s clock", p)
            << p << QStringList{"clock"}
            << QStringList{"clock:string", "time:iso", "pcTime:iso+", "differenceMs:integer"};
        QTest::addRow("%s clock --sync", p)
            << p << QStringList{"clock", "--sync"}
            << QStringList{"synced:boolean", "clock:string", "time:iso"};
        QTest::addRow("%s ts", p)
            << p << QStringList{"ts"}
            << QStringList{"ts:array", "ts.0.channel:integer", "ts.0.on:boolean",
                           "ts.0.state:string", "ts.0.buffer:string", "ts.17.bufferCount:integer",
                           "ts.17.changedAt:iso", "ts.17.changed:string"};
        QTest::addRow("%s tu", p)
            << p << QStringList{"tu", "2", "on", "--yes"}
            << QStringList{"tu:integer", "on:boolean", "time:string", "at:iso+"};
        QTest::addRow("%s report", p)
            << p << QStringList{"report", "--engineer", "И", "--site", "С"}
            << QStringList{"made:iso+", "identified:boolean", "bootloader:boolean",
                           "moduleAddress:integer", "diagnostics.batteryVolts:number",
                           "diagnostics.board1.code:integer", "config.crc32:integer",
                           "config.fields.0.value:integer", "clock.module:iso",
                           "clock.pcAtRead:iso+", "ts.0.on:boolean", "ts.0.changed:iso",
                           "tu:array", "messages:array"};
    }
    for (const char *p : {"ztl", "modbus"}) {
        // The configuration file's document, which loads as a file: its fields are numbers.
        QTest::addRow("%s config read", p)
            << p << QStringList{"config", "read"}
            << QStringList{"format:string", "block:string", "fields:object"};
        // SAVED, EDITED, FILE and IMAGE are replaced in jsonSchema() by paths in the test's
        // directory. Index 13 is the last of the 14 configuration fields that report() counts.
        QTest::addRow("%s config read --out", p)
            << p << QStringList{"config", "read", "--out", "SAVED"}
            << QStringList{"saved:string", "config.hex:string", "config.crc32:integer",
                           "config.crc32Hex:string", "config.fields:array",
                           "config.fields.0.field:string", "config.fields.0.value:integer",
                           "config.fields.0.text:string", "config.fields.13.value:integer",
                           "config.fields.3.value:integer", "config.fields.3.allowed:boolean"};
        QTest::addRow("%s config diff, one change", p)
            << p << QStringList{"config", "diff", "EDITED"}
            << QStringList{"same:boolean", "changes:array", "changes.0.field:string",
                           "changes.0.module:string", "changes.0.file:string",
                           "changes.0.moduleValue:integer", "changes.0.fileValue:integer"};
        QTest::addRow("%s config write", p)
            << p << QStringList{"config", "write", "EDITED", "--yes"}
            << QStringList{"written:boolean", "changes.0.moduleValue:integer",
                           "changes.0.fileValue:integer", "changes.0.field:string"};
        // One address and one speed keep the scan short and still find the module. The protocol
        // name is compared as a QString, since two char pointers would be compared by address.
        QTest::addRow("%s scan", p)
            << p << QStringList{"scan", "--addresses", "1-1", "--bauds", "115200"}
            << QStringList{"found:array", "bauds:array", "found.0.baud:integer",
                           "found.0.protocol:string", "found.0.identity:string",
                           "found.0.versionMajor:integer", "found.0.versionMinor:integer",
                           "found.0.bootloader:boolean",
                           QString("found.0.address:") + (p == QString("ztl") ? "missing" : "integer")};
        // One object per line: the first request and the first reply.
        QTest::addRow("%s monitor", p)
            << p << QStringList{"monitor"}
            << QStringList{"sent.line:string", "sent.time:iso+", "sent.direction:string",
                           "sent.request:string", "sent.length:integer", "sent.bytes:string",
                           "received.line:string", "received.time:iso+",
                           "received.direction:string", "received.request:string",
                           "received.length:integer", "received.bytes:string",
                           "sent.outcome:null", "received.outcome:string",
                           "received.exceptionCode:null"};
    }
    QTest::addRow("ztl firmware") << "ztl" << QStringList{"firmware", "IMAGE", "--yes"}
                                  << QStringList{"updated:boolean", "version:string",
                                                 "before.versionMajor:integer",
                                                 "before.versionMinor:integer",
                                                 "before.identity:string",
                                                 "bootloaderBefore:boolean",
                                                 "after.versionMajor:integer",
                                                 "after.versionMinor:integer",
                                                 "blocks:integer", "blockCount:integer",
                                                 "verified:boolean", "elapsedMs:integer"};
    QTest::addRow("ztl archive") << "ztl" << QStringList{"archive"}
                                 << QStringList{"records:integer", "packets:array",
                                                "packets.0.length:integer",
                                                "packets.0.direction:string",
                                                "packets.0.bytes:string", "packets.0.time:string"};
    QTest::addRow("ztl config diff") << "ztl" << QStringList{"config", "diff", "FILE"}
                                     << QStringList{"same:boolean", "changes:array"};
}

// Prepares the files a row names, runs the command with --json and checks every row of the schema
// against the document. For monitor the document is put together here from two of its lines.
void TestCliE2e::jsonSchema()
{
    QFETCH(QString, protocol);
    QFETCH(QStringList, args);
    QFETCH(QStringList, schema);
    Rig rig;
    // The three archive records are there so that packets.0 exists in the archive row.
    QVERIFY(rig.start(protocol, {"--retro", "3"}));
    if (args.contains("FILE") || args.contains("EDITED")) {
        const QString saved = rig.dir.filePath("module.json");
        QCOMPARE(rig.cli({"config", "read", "--out", saved}).exitCode, 0);
        // The anchors limit the replacement to an argument that is the word as a whole; a path
        // that happens to contain it stays intact.
        args.replaceInStrings(QRegularExpression("^FILE$"), saved);
        // The same file with one field changed.
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        QJsonObject fields = root.value("fields").toObject();
        // As in configRoundTrip(), the value always differs from the module's, so changes.0 is
        // there to be checked.
        fields["Фильтрация ТС, мсек."] = fields.value("Фильтрация ТС, мсек.").toInt() == 40 ? 41 : 40;
        root["fields"] = fields;
        const QString edited = rig.dir.filePath("edited.json");
        QVERIFY(ztl::test::writeFileBytes(edited, QJsonDocument(root).toJson()));
        args.replaceInStrings(QRegularExpression("^EDITED$"), edited);
    }
    args.replaceInStrings(QRegularExpression("^SAVED$"), rig.dir.filePath("saved.json"));
    // The image is built just for the row that needs it.
    if (args.contains("IMAGE")) {
        ztl::test::ImageRecipe recipe;
        recipe.dataBlocks = {0, 1};
        const QString image = rig.dir.filePath("ztl-2.5.bin");
        QVERIFY(ztl::test::writeFileBytes(image, ztl::test::makeImage(recipe)));
        args.replaceInStrings(QRegularExpression("^IMAGE$"), image);
    }
    Run r;
    QJsonObject doc;
    if (args.first() == "monitor") {
        // Until Ctrl+C, one object per line: the document checked is the first request's and
        // the first reply's.
        QProcess p;
        QString out;
        QObject::connect(&p, &QProcess::readyReadStandardOutput, &p,
                         [&] { out += QString::fromUtf8(p.readAllStandardOutput()); });
        p.start(QStringLiteral(ZTL_CLI_PATH), rig.link() + args + QStringList{"--json"});
        QVERIFY(p.waitForStarted(5000));
        // Called again and again by runEventLoop(), it goes through all the output so far and
        // keeps the first object of each direction. An incomplete last line has no direction and
        // is skipped until it is whole. A received entry of length 0 carries no bytes of a reply,
        // so it is passed over.
        const auto take = [&] {
            for (const QString &line : out.split('\n', Qt::SkipEmptyParts)) {
                const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
                const QString direction = o.value("direction").toString();
                if (!direction.isEmpty() && !doc.contains(direction) &&
                    (direction == "sent" || o.value("length").toInt() > 0))
                    doc.insert(direction, o);
            }
            return doc.contains("sent") && doc.contains("received");
        };
        QVERIFY2(runEventLoop(20000, take), qPrintable(out.right(2000)));
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(10000));
        r.exitCode = p.exitCode();
        // The collected document stands in for stdout, so failure messages show what was checked.
        r.out = QString::fromUtf8(QJsonDocument(doc).toJson());
    } else {
        r = rig.cli(args + QStringList{"--json"});
        doc = r.json();
    }
    QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
    // A time of the module's clock, without an offset, such as 2025-03-20T09:15:02.118. Being
    // static, the patterns are built once for all rows.
    static const QRegularExpression iso(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$)");
    // A time of the PC with its offset, either Z or one like +03:00. The two patterns exclude each
    // other, so an offset that is lost or added is noticed.
    static const QRegularExpression isoOffset(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)$)");
    for (const QString &row : schema) {
        // "ts.0.on:boolean" splits at the colon into the path ts.0.on and the type boolean.
        const QString field = row.section(':', 0, 0);
        const QString type = row.section(':', 1);
        const QJsonValue v = at(doc, field);
        const QString actual = typeOf(v);
        const QString what = row + " got " + actual + "\n" + r.out;
        // toString() of a value that is no string is empty and matches neither pattern, so the
        // time rows check the type as well.
        if (type == "iso")
            QVERIFY2(iso.match(v.toString()).hasMatch(), qPrintable(what));
        else if (type == "iso+")
            QVERIFY2(isoOffset.match(v.toString()).hasMatch(), qPrintable(what));
        else if (type == "number")
            QVERIFY2(actual == "number" || actual == "integer", qPrintable(what));
        else
            QVERIFY2(actual == type, qPrintable(what));
    }
    // A monitor line's values are what its text shows: "< 09:15:02.118   8 Байт 3A 02 ...".
    for (const char *direction : {"sent", "received"}) {
        // Just the document put together for monitor has these keys; the other commands skip the
        // loop.
        if (!doc.contains(direction))
            continue;
        const QJsonObject line = doc.value(direction).toObject();
        const QString text = line.value("line").toString();
        // The text has its time after "< ", so 12 characters from position 2 give "09:15:02.118".
        // In the ISO time the date and the T take 11 characters, and the 12 that follow are the
        // same time with its milliseconds.
        QCOMPARE(text.mid(2, 12), line.value("time").toString().mid(11, 12));
        // From position 14 up to the word for bytes stands the padded length: "   8" is trimmed
        // and read as 8.
        QCOMPARE(text.mid(14).section(" Байт ", 0, 0).trimmed().toInt(),
                 line.value("length").toInt());
        // Only the beginning is compared, so the line may have more text after the bytes.
        QVERIFY2(text.section(" Байт ", 1).startsWith(line.value("bytes").toString()),
                 qPrintable(text));
        // Single spaces separate the bytes, so splitting gives one part per byte and their number
        // must be the stated length.
        QCOMPARE(line.value("bytes").toString().split(' ').size(), line.value("length").toInt());
    }
    // A reply the module gave to a polling request is taken, and the line says so.
    if (doc.contains("received"))
        QCOMPARE(doc.value("received").toObject().value("outcome").toString(),
                 QStringLiteral("Accepted"));
}
