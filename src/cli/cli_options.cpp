/*
 * Turns the command-line words into a CliOptions, or into one line saying why they are wrong, and
 * holds the text of --help. parseOptions makes a single pass over the arguments: flags and option
 * values are checked and stored as they come, and everything else is collected as command words.
 * Only after the pass are the words checked by knownCommand and the options checked against the
 * command, so options may stand before or after it. Nothing here opens a port or a file; a path is
 * tested for being non-empty at most.
 */
#include "cli/cli_options.h"
#include "texts/messages.h"

#include <QSet>

namespace ztl::cli {

namespace {

// The commands and how many words follow each (its own words included).
bool knownCommand(const QStringList &words, QString *error)
{
    // value(0) gives an empty string for an empty list, so a command line holding only options
    // ends in the "no command" error instead of an out-of-range access.
    const QString name = words.value(0);
    // Stores the text and gives false in one step. The pointer is written without a check, so
    // callers must pass a real string; on success it is left untouched.
    const auto wrong = [&](const QString &text) {
        *error = text;
        return false;
    };
    if (name.isEmpty())
        return wrong(msg::text(msg::kCliNoCommand));
    // Commands that take no further word. A new one without arguments needs only its name here;
    // one with arguments needs its own branch below.
    static const QSet<QString> single = {"identify", "diag", "clock",  "ts",
                                         "archive",  "monitor", "scan", "report"};
    if (single.contains(name)) {
        // The message names the first surplus word: "ts 5" complains about "5".
        if (words.size() > 1)
            return wrong(msg::text(msg::kCliExtraArgument).arg(name, words[1]));
        return true;
    }
    if (name == "tu") {
        bool ok = false;
        // A missing or non-numeric second word leaves ok false, so a bare "tu" gets the usage
        // text. "tu 3 on" passes with n = 3; there is no upper limit here, and the state must be
        // exactly "on" or "off" in lower case.
        const int n = words.value(1).toInt(&ok);
        if (words.size() != 3 || !ok || n < 1 ||
            (words[2] != QStringLiteral("on") && words[2] != QStringLiteral("off")))
            return wrong(msg::text(msg::kCliTuUsage));
        return true;
    }
    if (name == "firmware") {
        if (words.size() != 2)
            return wrong(msg::text(msg::kCliFirmwareUsage));
        return true;
    }
    if (name == "config") {
        // For a bare "config" this is empty, matches neither form and falls through to the usage
        // text. "config read" must be exactly two words, since its file is given with --out, while
        // write and diff need the file as a third word.
        const QString what = words.value(1);
        if (what == QStringLiteral("read") && words.size() == 2)
            return true;
        if ((what == QStringLiteral("write") || what == QStringLiteral("diff")) &&
            words.size() == 3)
            return true;
        return wrong(msg::text(msg::kCliConfigUsage));
    }
    return wrong(msg::text(msg::kCliUnknownCommand).arg(name));
}

// The speeds the module's serial line runs at.
constexpr long long kLowestBaud = 2400;
// Both bounds are inclusive and serve --baud as well as each item of --bauds; the error texts are
// filled in from them.
constexpr long long kHighestBaud = 115200;

// The whole text must be one decimal number within low and high, both included. Empty text,
// trailing letters ("9600x") and values too big for long long all give nullopt, so callers handle
// a single kind of failure.
std::optional<long long> number(const QString &text, long long low, long long high)
{
    bool ok = false;
    const long long n = text.toLongLong(&ok);
    if (!ok || n < low || n > high)
        return std::nullopt;
    return n;
}

} // namespace

// On failure error is set and options keep whatever was read before the bad argument, so error has
// to be tested first. A repeated option replaces its earlier value: "--baud 9600 --baud 19200"
// leaves 19200.
ParsedOptions parseOptions(const QStringList &arguments)
{
    ParsedOptions r;
    CliOptions &o = r.options;
    // A script that asked for JSON gets its error as JSON too, wherever --json stands.
    const auto fail = [&](const QString &text) {
        // The whole argument list is searched for --json because the pass may stop before reaching
        // it: in "--baud x --json" the error arises at the first option.
        r.error = text;
        o.json = o.json || arguments.contains(QStringLiteral("--json"));
        return r;
    };
    // These remember the last scan-only or report-only option met. The command may come later in
    // the line, so the check waits until after the loop, and the name is then quoted in the error.
    QString scanOption;
    QString reportOption;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString arg = arguments[i];
        if (arg == "-h" || arg == "--help") {
            o.help = true;
            continue;
        }
        if (arg == "--json") {
            o.json = true;
            continue;
        }
        if (arg == "--yes" || arg == "-y") {
            o.yes = true;
            continue;
        }
        if (arg == "--sync") {
            o.sync = true;
            continue;
        }
        if (arg == "--fast") {
            o.fast = true;
            continue;
        }
        // Words with a single dash, such as "-x", also land here; only -h and -y were taken above.
        // They are then judged by knownCommand like any other command word.
        if (!arg.startsWith("--") || arg == "--") {
            o.command << arg;
            continue;
        }
        QString name = arg;
        QString value;
        const qsizetype eq = arg.indexOf('=');
        // The split is at the first "=", so "--out=a=b.csv" gives the name "--out" and the value
        // "a=b.csv". This form skips the check for a missing value: "--port=" arrives below with
        // an empty one.
        if (eq > 0) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
        } else {
            // Options whose value may be the next argument. An option added to the chain below but
            // not here would work only in its "=" form.
            static const QSet<QString> valued = {
                "--port",     "--baud", "--parity",  "--stop-bits", "--protocol", "--address",
                "--settings", "--out",  "--timeout", "--addresses", "--bauds",
                "--engineer", "--site"};
            if (!valued.contains(name))
                return fail(msg::text(msg::kCliUnknownOption).arg(arg));
            // "--port --json": the value was left out, the next option is not it.
            if (i + 1 >= arguments.size() || arguments[i + 1].startsWith(QStringLiteral("--")))
                return fail(msg::text(msg::kCliMissingValue).arg(name));
            // Advancing i consumes the value, so the loop does not take it for a command word. A
            // value that itself begins with "--" can be given only with "=".
            value = arguments[++i];
        }
        // The three-argument arg() substitutes in one pass, so a "%1" or "%2" typed by the user
        // within the value is not replaced in turn.
        const auto bad = [&](const QString &allowed) {
            return fail(msg::text(msg::kCliBadValue).arg(name, value, allowed));
        };
        if (name == "--port") {
            // An empty port in CliOptions stands for the one in the settings file, so an
            // explicitly empty value is refused rather than silently treated as left out.
            if (value.isEmpty())
                return bad(QStringLiteral("нужен COMn или путь к устройству"));
            o.port = value;
        } else if (name == "--baud") {
            const auto n = number(value, kLowestBaud, kHighestBaud);
            if (!n)
                return bad(QStringLiteral("нужна скорость от %1 до %2 бод, например 19200")
                               .arg(kLowestBaud)
                               .arg(kHighestBaud));
            // The range check has already bounded the number, so the narrowing loses nothing; the
            // same holds for the other casts after number().
            o.baud = std::int32_t(*n);
        } else if (name == "--parity") {
            // Letter case is ignored, and a name in English or Russian or the digit itself gives
            // the same code: "Even", "чет" and "2" all store 2.
            const QString v = value.toLower();
            if (v == "none" || v == "нет" || v == "0")
                o.parity = 0;
            else if (v == "odd" || v == "нечет" || v == "1")
                o.parity = 1;
            else if (v == "even" || v == "чет" || v == "2")
                o.parity = 2;
            else
                return bad(QStringLiteral("допустимы none, odd, even"));
        } else if (name == "--stop-bits") {
            const auto n = number(value, 1, 2);
            if (!n)
                return bad(QStringLiteral("допустимы 1 и 2"));
            o.stopBits = std::uint16_t(*n);
        } else if (name == "--protocol") {
            const QString v = value.toLower();
            if (v == "ztl" || v == "ztl-usb" || v == "ztl_usb")
                o.protocol = 0;
            else if (v == "modbus" || v == "modbus-rtu" || v == "modbus_rtu")
                o.protocol = 1;
            else
                return bad(QStringLiteral("допустимы ztl и modbus"));
        } else if (name == "--address") {
            // Wider than --addresses, which stops at 247.
            const auto n = number(value, 1, 255);
            if (!n)
                return bad(QStringLiteral("допустимы адреса от 1 до 255"));
            o.address = std::uint8_t(*n);
        } else if (name == "--settings") {
            if (value.isEmpty())
                return bad(QStringLiteral("нужен путь к файлу настроек"));
            o.settingsPath = value;
        } else if (name == "--out") {
            if (value.isEmpty())
                return bad(QStringLiteral("нужен путь к файлу"));
            o.out = value;
        } else if (name == "--engineer" || name == "--site") {
            // Text of spaces alone counts as empty. What is stored is simplified: outer whitespace
            // goes and inner runs, line breaks included, become one space.
            if (value.trimmed().isEmpty())
                return bad(QStringLiteral("нужен непустой текст"));
            (name == "--engineer" ? o.engineer : o.site) = value.simplified();
            reportOption = name;
        } else if (name == "--addresses") {
            // "1-32" splits into two parts and "7" into one, which makes a range of a single
            // address. "-5" has an empty first part and fails as a number.
            const QStringList range = value.split('-');
            const auto from = number(range.value(0), 1, 247);
            // With three or more parts this is merely a copy of from; the size test on the next
            // line rejects such input, as it does a reversed range like "32-1".
            const auto to = range.size() == 2 ? number(range[1], 1, 247) : from;
            if (range.size() > 2 || !from || !to || *from > *to)
                return bad(QStringLiteral("нужен адрес или диапазон от 1 до 247, например 1-32"));
            o.scanFrom = int(*from);
            o.scanTo = int(*to);
            scanOption = name;
        } else if (name == "--bauds") {
            // Clearing first makes a second --bauds replace the list instead of extending it. An
            // empty item, as in "9600,", is refused; order and duplicates are kept.
            o.scanBauds.clear();
            for (const QString &item : value.split(',')) {
                const auto n = number(item, kLowestBaud, kHighestBaud);
                if (!n)
                    return bad(QStringLiteral("нужен список скоростей от %1 до %2 бод, например "
                                              "9600,19200")
                                   .arg(kLowestBaud)
                                   .arg(kHighestBaud));
                o.scanBauds << std::int32_t(*n);
            }
            scanOption = name;
        } else if (name == "--timeout") {
            const auto n = number(value, 1, 3600);
            if (!n)
                return bad(QStringLiteral("нужно число секунд от 1 до 3600"));
            // Seconds become milliseconds; the largest value, 3600, gives 3600000, well within
            // int.
            o.timeoutMs = int(*n) * 1000;
        } else {
            // Reached only through the "=" form, for instance "--json=1" or an unknown "--x=1";
            // without "=" the name was already checked against the set.
            return fail(msg::text(msg::kCliUnknownOption).arg(name));
        }
    }
    // Help needs no valid command, so the checks below are skipped. A bad option anywhere in the
    // line has still failed in the loop before this point.
    if (o.help)
        return r;
    QString error;
    if (!knownCommand(o.command, &error))
        return fail(error);
    const QString name = o.command.value(0);
    if (o.sync && name != "clock")
        return fail(msg::text(msg::kCliSyncOnlyClock));
    if (!scanOption.isEmpty() && name != "scan")
        return fail(msg::text(msg::kCliOnlyScan).arg(scanOption));
    if (!reportOption.isEmpty() && name != "report")
        return fail(msg::text(msg::kCliOnlyReport).arg(reportOption));
    // Joining the words lets "config read" be matched as a whole, so --out is refused for "config
    // write" and "config diff".
    const bool takesOut =
        name == "archive" || name == "report" || o.command.join(' ') == "config read";
    if (!o.out.isEmpty() && !takesOut)
        return fail(msg::text(msg::kCliOutOnly));
    // Of the three commands that take --out, only report demands it, and --json lifts that demand.
    if (name == "report" && o.out.isEmpty() && !o.json)
        return fail(msg::text(msg::kCliReportNeedsOut));
    return r;
}

// The limits and defaults in this text are typed by hand: 2400 and 115200, addresses 1-247, 5
// seconds. A change to the constants above or to the defaults in CliOptions must be repeated here.
QString helpText()
{
    return QStringLiteral(
        "ztl-cli — модуль ЗТЛ из командной строки: для скриптов и пусконаладки.\n"
        "\n"
        "Вызов: ztl-cli [ключи связи] [--json] [--yes] КОМАНДА [аргументы]\n"
        "\n"
        "Ключи связи (не указанные берутся из comport.ini, как у окна программы):\n"
        "  --port COMn|УСТРОЙСТВО   порт: номер, как в окне, или путь (/dev/ttyUSB0)\n"
        "  --baud СКОРОСТЬ          скорость, бод (2400 ... 115200)\n"
        "  --parity none|odd|even   паритет\n"
        "  --stop-bits 1|2          стоп биты\n"
        "  --protocol ztl|modbus    протокол: ZTL_USB или Modbus_RTU\n"
        "  --address N              адрес модуля (1–255)\n"
        "  --fast                   быстрая передача: ПО, архив и конфигурация в темпе модуля\n"
        "  --settings ФАЙЛ          другой файл настроек вместо comport.ini\n"
        "Прочие ключи:\n"
        "  --json                   вывод одним документом JSON\n"
        "  --yes                    ответить «да» на вопрос (без терминала ответ — «нет»)\n"
        "  --timeout СЕКУНДЫ        сколько ждать ответа модуля (по умолчанию 5)\n"
        "  --help                   эта справка\n"
        "\n"
        "Команды:\n"
        "  identify                 идентификация, модель, число ТС и ТУ\n"
        "      ztl-cli --port COM1 identify\n"
        "  diag                     диагностика модуля\n"
        "      ztl-cli --port /dev/ttyUSB0 diag --json\n"
        "  clock [--sync]           часы модуля; --sync ставит время компьютера\n"
        "      ztl-cli clock --sync\n"
        "  ts                       таблица ТС\n"
        "      ztl-cli --protocol modbus --address 7 --baud 9600 ts\n"
        "  tu N on|off [--yes]      включить или отключить ТУ номер N\n"
        "      ztl-cli tu 3 on --yes\n"
        "  config read [--out ФАЙЛ] прочитать конфигурацию (в файл или на экран)\n"
        "      ztl-cli config read --out module.json\n"
        "  config write ФАЙЛ [--yes] записать конфигурацию из файла: показывает изменения\n"
        "                           и спрашивает подтверждение\n"
        "      ztl-cli config write module.json --yes\n"
        "  config diff ФАЙЛ         чем конфигурация модуля отличается от файла\n"
        "      ztl-cli config diff module.json\n"
        "  archive [--out ФАЙЛ.csv] прочитать архив ретро посылок (CSV в файл или на экран)\n"
        "      ztl-cli archive --out retro.csv\n"
        "  report --out ФАЙЛ.pdf|ФАЙЛ.html [--engineer ФИО] [--site ОБЪЕКТ]\n"
        "                           протокол пусконаладки модуля (PDF или HTML; с --json —\n"
        "                           то же содержимое в JSON); инженер и объект запоминаются\n"
        "                           в comport.ini\n"
        "      ztl-cli report --out ps.pdf --engineer \"Иванов И. И.\" --site \"ПС Северная\"\n"
        "  monitor                  строки монитора сообщений во время опроса, до Ctrl+C\n"
        "                           (с --json: по объекту JSON на строку)\n"
        "      ztl-cli monitor\n"
        "  firmware ФАЙЛ [--yes]    обновить ПО модуля (ZTL_USB): те же проверки и вопросы,\n"
        "                           что в окне программы\n"
        "      ztl-cli --port COM3 firmware ztl-2.5.bin --yes\n"
        "  scan [--addresses A-B] [--bauds СКОРОСТИ]\n"
        "                           поиск модулей: Modbus_RTU — адреса и скорости, на которых\n"
        "                           модуль отвечает на идентификацию; ZTL_USB — скорости\n"
        "                           (по умолчанию адреса 1-247 и скорости 2400 ... 115200)\n"
        "      ztl-cli --protocol modbus scan --addresses 1-32 --bauds 9600,19200\n"
        "\n"
        "Коды завершения: 0 — выполнено; 1 — модуль отказал или не ответил;\n"
        "2 — неверные аргументы или файлы; 3 — порт не открылся (причина выводится);\n"
        "4 — вопрос не подтверждён: ответ «нет» или нет терминала без --yes;\n"
        "5 — исход обновления ПО неизвестен: модуль не ответил на его завершение.\n"
        "С --json ошибка тоже выводится документом JSON: {\"error\": ..., \"exitCode\": N}.\n"
        "Руководство пользователя: /usr/share/doc/ztl-configurator/guide/README.md\n");
}

} // namespace ztl::cli
