/*
 * Gathers the program's Russian texts as UTF-8 character arrays, one constant for each text. A
 * caller takes a constant, has text() turn it into a QString and then puts values in place of the
 * numbered markers, so the count and order of a text's markers are a contract with the code that
 * fills them. The constants are inline, so all sources that include the header share one
 * definition. kAll repeats them by pointer for readers that need the whole list. The compiler does
 * not notice a constant left out of kAll, so a new text has to be entered in both places.
 */
#pragma once

#include <QString>

// Every text the program shows the user: message boxes, their details, monitor lines, status
// panes, hints and ztl-cli's messages. The code takes its texts from here, and the user's guide
// explains each of them (docs/guide/messages.md; its test reads kAll). %1, %2, ... are filled in
// with QString::arg where the text is shown.

namespace ztl::msg {

// The serial port and the settings file
inline constexpr char kPortUnavailable[] = "COM порт недоступен.\nВыберите доступный COM порт.";
inline constexpr char kPortHasNoDevice[] = "Порту %1 не сопоставлено устройство.";
inline constexpr char kDeviceAbsent[] = "Устройство %1 отсутствует.";
inline constexpr char kDeviceNotFoundUnplugged[] = "Устройство %1 не найдено (не подключено?).";
// For the case where the holder is known: %1 is the device and %2 whoever has it open. kDeviceBusy
// covers the same refusal when there is no name to give.
inline constexpr char kDeviceHeldBy[] = "Устройство %1 занято: его держит открытым %2.";
inline constexpr char kDeviceBusy[] = "Устройство %1 занято другой программой.";
// The two literals are joined with nothing between them, so the space after -aG has to stay inside
// the first one, or the command would read "-aGdialout". $USER is meant for the user's shell and
// is shown as it stands. The advice to log in again matters because a new group membership takes
// effect only with a new login.
inline constexpr char kDeviceNoPermission[] =
    "Нет прав на доступ к %1. Добавьте пользователя в группу dialout (sudo usermod -aG "
    "dialout $USER) и войдите в систему заново.";
inline constexpr char kDeviceOpenFailed[] = "Не удалось открыть %1: %2";
// The text already carries "COM", so %1 is the bare number: 3 gives "Порт COM3 не найден.", while
// passing "COM3" would double the prefix. kPortHasNoDevice, in contrast, needs the complete port
// name.
inline constexpr char kPortNumberNotFound[] = "Порт COM%1 не найден.";
inline constexpr char kPortNotChosen[] = "Порт не выбран.";
inline constexpr char kOpenDeviceNotFound[] = "Устройство %1 не найдено.";
inline constexpr char kOpenPortBusy[] = "Порт %1 занят другой программой.";
// Repeats the dialout instruction of kDeviceNoPermission in a literal of its own, so a change to
// the command has to be made in both.
inline constexpr char kOpenNoPermission[] =
    "Нет доступа к порту %1. Добавьте пользователя в группу dialout (sudo usermod -aG "
    "dialout $USER) и войдите в систему заново.";
inline constexpr char kOpenPortFailed[] = "Не удалось открыть порт %1: %2";
inline constexpr char kComNotAvailable[] = "COM %1 не доступен";
inline constexpr char kModuleRestarting[] = "Перезагрузка модуля ЗТЛ.";
inline constexpr char kNoPortsAvailable[] = "Нет доступных COM портов.";
// The period after %1 belongs to the text, so the reason is passed without one. The same holds
// wherever a marker is followed directly by a period.
inline constexpr char kAddressRefused[] = "Недопустимое значение в поле «Адрес ЗТЛ».\n%1.";
// Has no marker: it names the four choices of which at least one is missing, but cannot tell the
// user which.
inline constexpr char kPortSettingsUnchanged[] =
    "Параметры не изменены: не выбран порт, скорость, стоп биты или протокол.";
inline constexpr char kSettingsNotSaved[] = "Не удалось сохранить параметры в файл %1.";
// Fits only when the file was read and cannot be changed: it promises that the values in use came
// from it. When reading failed, kSettingsFileUnreadable applies instead, which says that defaults
// are in use.
inline constexpr char kSettingsFileReadOnly[] =
    "Файл настроек %1 программа не изменяет: %2.\nНастройки прочитаны из него, но их "
    "изменения до закрытия программы хранятся только в памяти. Чтобы они сохранялись, "
    "замените его обычным файлом, доступным для записи.";
// Promises that the program leaves the unreadable file alone, so code that shows this must not
// write settings to it later in the same run.
inline constexpr char kSettingsFileUnreadable[] =
    "Файл настроек %1 не удалось прочитать: %2.\nПрограмма работает с настройками по "
    "умолчанию и не изменяет этот файл: до её закрытия настройки хранятся только в памяти. "
    "Чтобы они снова сохранялись, исправьте или удалите файл.";

// The configuration and its files
inline constexpr char kWriteConfigQuestion[] = "Записать конфигурацию.\nВы уверены?";
inline constexpr char kChangesHeader[] = "Изменения (в модуле → будет записано):";
inline constexpr char kChangedByProgram[] = "[изменено программой, не вами]";
inline constexpr char kNoChanges[] = "Изменений нет: модуль уже хранит эти значения.";
// %1 is the field's title and %2 the reason, without its final period. Differs from
// kFieldRefusedNotSaved only in the last sentence: this one is about writing the configuration,
// the other about saving it.
inline constexpr char kFieldRefusedNotWritten[] =
    "Недопустимое значение в поле «%1».\n%2.\nКонфигурация не записана.";
inline constexpr char kFieldRefusedNotSaved[] =
    "Недопустимое значение в поле «%1».\n%2.\nКонфигурация не сохранена.";
// Nothing follows %2, so the reason brings its own punctuation. File names can contain a percent
// sign: with chained arg() calls a name holding "%2" would itself be filled by the second call,
// whereas one arg(name, reason) call replaces both markers in a single pass.
inline constexpr char kConfigNotSaved[] = "Конфигурация не сохранена в файл «%1».\n%2";
inline constexpr char kReportNotSaved[] = "Протокол не сохранён: %1";
// The reasons from kFileEmpty to kFieldValueRefused are whole sentences with their own period,
// which suits %2 here because the text adds none.
inline constexpr char kConfigNotLoaded[] = "Конфигурация не загружена из файла «%1».\n%2";
inline constexpr char kFileEmpty[] = "Файл пуст.";
inline constexpr char kFileNotJson[] = "Файл не в формате JSON: %1 (позиция %2).";
inline constexpr char kKeyTwice[] = "Ключ «%1» указан в одном объекте дважды.";
inline constexpr char kNotConfigFile[] = "Файл не является файлом конфигурации модуля ЗТЛ.";
// %1 is the format found in the file and %2 the one expected. kNotConfigFile says the same without
// naming a format.
inline constexpr char kFileNotConfig[] =
    "Файл не является файлом конфигурации модуля ЗТЛ: формат «%1» вместо «%2».";
inline constexpr char kNoFormatVersion[] = "В файле нет верного номера версии формата.";
// %1 is the file's version and %2 the highest one understood: 3 and 2 give "версии формата 3 … (до
// версии 2)". Swapped arguments would still compile and state the opposite.
inline constexpr char kNewerFormatVersion[] =
    "Файл записан в версии формата %1, более новой, чем понимает эта программа (до версии "
    "%2).";
inline constexpr char kUnknownSection[] = "Неизвестный раздел «%1».";
inline constexpr char kNoBlock[] = "В файле нет блока конфигурации (раздел «block»).";
inline constexpr char kBlockNotHex[] = "Блок конфигурации записан не шестнадцатеричными цифрами.";
// The required size comes first, the size found second.
inline constexpr char kBlockWrongSize[] = "Блок конфигурации должен содержать %1 байт, в файле %2.";
inline constexpr char kFieldsNotObject[] = "Раздел «fields» должен перечислять поля по названиям.";
inline constexpr char kUnknownField[] = "Неизвестное поле «%1».";
inline constexpr char kFieldValueRefused[] = "Поле «%1»: %2.\n%3.";

// TU switching
inline constexpr char kTuOnQuestion[] = "Включить ТУ ?";
inline constexpr char kTuOffQuestion[] = "Отключить ТУ ?";

// The firmware update
inline constexpr char kNotUpdateFile[] = "Данный файл не является файлом обновления.";
// The two parts of the version are separate arguments: 2 and 5 give "v 2.5". QString::arg does not
// pad a number unless given a field width, so a version shown as 2.05 needs one from the caller.
inline constexpr char kUpdateQuestion[] = "Новая версия ПО v %1.%2. Обновить? Вы уверены?";
// Here each marker takes a whole version, unlike in kUpdateQuestion. %1 is the version running in
// the module and %2 the one in the file; the sentence calls the first the newer, so the order must
// not be swapped.
inline constexpr char kOlderImageQuestion[] =
    "Модуль работает с версией ПО %1, более новой, чем %2 в файле обновления.\nВсё равно "
    "обновить?";
inline constexpr char kUpdateFileChanged[] = "Обновление ПО прервано: файл обновления изменился.";
inline constexpr char kUpdateNoMemory[] = "Недостаточно памяти для проверки файла обновления.";
inline constexpr char kChecksumError[] = "Ошибка контрольной суммы.";
inline constexpr char kUpdateError[] = "Ошибка обновления ПО.";
// Stands for silence from the module; kUpdateReplyRefused is for a reply that did arrive but was
// not accepted.
inline constexpr char kUpdateNoReply[] = "Обновление ПО прервано: модуль не ответил.";
inline constexpr char kUpdateReplyRefused[] = "Обновление ПО прервано: ответ модуля не принят.";
// The outcome is open here: the module may have taken the image and only its answer is lacking.
// That is why the text does not call the update interrupted, as kUpdateNoReply does, and asks for
// the version to be checked before another attempt.
inline constexpr char kUpdateFinishUnanswered[] =
    "Модуль не ответил на завершение обновления ПО. Принял ли он новое ПО, неизвестно: образ "
    "мог быть принят и заработает после перезапуска модуля.\nПодключитесь к модулю заново и "
    "проверьте версию ПО; если она прежняя, обновите ПО ещё раз.";
inline constexpr char kUpdatePortChanged[] = "Обновление ПО прервано: изменены параметры порта.";
inline constexpr char kUpdateFinished[] = "Завершение обновления ПО. \nПерезагрузка модуля ЗТЛ.";

// The retro archive
inline constexpr char kNoRetroRecords[] = "Нет ретро посылок.";
inline constexpr char kRetroAccepted[] = "Ретро посылки приняты.";
// Reading succeeded and only storing failed, so this must not be replaced by kRetroUnanswered or
// kRetroIncomplete, which would blame the exchange with the module. %1 is the file, %2 the reason
// on its own line.
inline constexpr char kRetroNotKept[] =
    "Ретро посылки приняты, но не сохранены: файл %1 не удалось записать.\n%2";
inline constexpr char kRetroUnanswered[] = "Ретро посылки не прочитаны: модуль не ответил.";
// Tells the user that the earlier archive is still there, so it is true only if a partial reading
// has not replaced it.
inline constexpr char kRetroIncomplete[] =
    "Ретро посылки прочитаны не полностью: %1.\nПрежний архив сохранён; прочитайте "
    "ретроспективу ещё раз.";

// Files the user names
inline constexpr char kMonitorNotSaved[] = "Не удалось сохранить файл %1.\n%2";
inline constexpr char kFileDoesNotOpen[] = "Файл %1 не открывается: %2.";
// The path opens the sentence and %2 says what kind of thing was found there instead of a regular
// file.
inline constexpr char kNotRegularFile[] = "%1 не является обычным файлом: это %2.";
inline constexpr char kFileTooLarge[] = "Файл %1 слишком велик.";
inline constexpr char kFileUnreadable[] = "Файл %1 не читается: %2.";

// The log folder, the About box, the guide
inline constexpr char kNoFileManager[] =
    "Не удалось открыть папку журнала: не найден файловый менеджер.\nЖурнал обмена находится "
    "в папке:\n%1";
inline constexpr char kNoAboutLibrary[] = "Невозможно загрузить %1";
// The function name is part of the literal and has to match the name uiboxlib.cpp exports;
// renaming the entry point does not change this text.
inline constexpr char kNoInitFunction[] = "Невозможно найти функцию InitCommonDialogBoxes";
inline constexpr char kNoAboutFunction[] = "Невозможно найти функцию AboutDlg";
// The folder is written into the text rather than passed in, so it has to follow any change of the
// place the guide is installed to.
inline constexpr char kNoGuide[] =
    "Руководство пользователя не найдено.\nОно устанавливается с программой в папку "
    "/usr/share/doc/ztl-configurator/guide.";

// Result texts of the monitor's lines
inline constexpr char kReplyAccepted[] = "Данные приняты.";
inline constexpr char kNoReply[] = "Нет ответа.";
// Says the request never went out, whereas kNoReply means it was sent and nothing came back.
inline constexpr char kNotSent[] = "Запрос не отправлен.";
inline constexpr char kLateReply[] = "Поздний ответ: отброшен.";
inline constexpr char kDataError[] = "Ошибка данных.";
inline constexpr char kUnknownError[] = "Неизвестная ошибка.";
inline constexpr char kFunctionError[] = "Ошибка функции.";
inline constexpr char kDataAddressError[] = "Ошибка адреса данных.";
inline constexpr char kAddressError[] = "Ошибка адреса.";

// Monitor lines, panes, hints and tool tips
inline constexpr char kUpdateStarted[] = "Обновление ПО: файл %1, образ %2 — загрузка начата.";
// No punctuation follows %1, so the result has to be a sentence with its own period. With
// kUpdateError, 12, 40 and 0:08 the line reads "Обновление ПО: Ошибка обновления ПО. Блоков
// передано: 12 из 40, время 0:08."
inline constexpr char kUpdateEnded[] = "Обновление ПО: %1 Блоков передано: %2 из %3, время %4.";
inline constexpr char kNoPortPane[] = "COM ?";
// The 8 is fixed text, not an argument. It must stay apart from the marker before it, because
// QString::arg reads up to two digits after a percent sign and would take "%28" as marker 28.
inline constexpr char kPortPane[] = "%1: %2, 8 ,%3, %4";
inline constexpr char kOpenStatePane[] = "Открыт, %1, №%2";
inline constexpr char kClockLabel[] = "Время/Дата: %1";
// The last percent sign has no digit after it, so QString::arg leaves it alone: 40 gives
// "Обновление 40 %". Doubling it as for printf would show two signs.
inline constexpr char kUpdatePercent[] = "Обновление %1 %";
// Names the action on offer, not the present state, so it belongs to the time when polling is off;
// kPollingOffHint is its counterpart. kLinkUpHint and kLinkDownHint, by contrast, describe the
// state.
inline constexpr char kPollingOnHint[] = "Включить опрос";
inline constexpr char kPollingOffHint[] = "Отключить опрос";
inline constexpr char kConnectCaption[] = "Подключить";
inline constexpr char kLinkStateHint[] = "Состояние соединения";
inline constexpr char kLinkUpHint[] = "Соединение установлено";
inline constexpr char kLinkDownHint[] = "Нет соединения";
inline constexpr char kFastBackedOff[] =
    "Быстрая передача: ответ модуля не пришёл целым кадром, до конца операции обмен идёт в "
    "обычном темпе.";
inline constexpr char kZtlUsbOnly[] = "Только для протокола ZTL-USB";
// Ends without a period, so it can be put into texts that add one after the marker, such as
// kAddressRefused, without doubling it.
inline constexpr char kAllowedRange[] = "Допустимые значения: от %1 до %2";
inline constexpr char kValueRefused[] = "Недопустимое значение.\n%1";
inline constexpr char kToEndTip[] =
    "К концу: новые строки не показываются, пока монитор прокручен вверх";
inline constexpr char kLineGone[] = "Эта строка уже удалена из монитора.";

// ztl-cli
inline constexpr char kCliNoCommand[] = "не указана команда (см. ztl-cli --help)";
// The command-line errors, from kCliNoCommand to kCliScanInterrupted, end without a period, unlike
// the window's sentences; new ones should keep to that.
inline constexpr char kCliUnknownCommand[] = "неизвестная команда: %1 (см. ztl-cli --help)";
inline constexpr char kCliExtraArgument[] = "лишний аргумент команды %1: %2";
inline constexpr char kCliTuUsage[] = "команда tu: ожидается tu N on|off, N от 1";
inline constexpr char kCliFirmwareUsage[] = "команда firmware: ожидается firmware ФАЙЛ";
// Only write and diff name a file as an argument. For config read the file is given with --out, as
// kCliOutOnly says.
inline constexpr char kCliConfigUsage[] =
    "команда config: ожидается config read | config write ФАЙЛ | config diff ФАЙЛ";
inline constexpr char kCliUnknownOption[] = "неизвестный ключ: %1 (см. ztl-cli --help)";
inline constexpr char kCliMissingValue[] = "ключу %1 не хватает значения";
inline constexpr char kCliBadValue[] = "неверное значение %1 %2: %3";
inline constexpr char kCliSyncOnlyClock[] = "ключ --sync относится только к команде clock";
// The key is an argument, so one text serves any key that belongs to scan; kCliSyncOnlyClock has
// its key written in.
inline constexpr char kCliOnlyScan[] = "ключ %1 относится только к команде scan";
inline constexpr char kCliOnlyReport[] = "ключ %1 относится только к команде report";
// Lists the commands that accept --out, so allowing the key for another command means extending
// this sentence.
inline constexpr char kCliOutOnly[] =
    "ключ --out относится только к командам config read, archive и report";
inline constexpr char kCliReportNeedsOut[] =
    "команда report: укажите файл ключом --out (ФАЙЛ.pdf или ФАЙЛ.html) или ключ --json";
// Names comport.ini outright, while kCliReportAuthorNotKept receives the file as %1; a renamed
// settings file would need an edit here.
inline constexpr char kCliReportNeedsAuthor[] =
    "для протокола нужны инженер и объект: ключи --engineer и --site (запоминаются в "
    "comport.ini)";
inline constexpr char kCliReportAuthorNotKept[] = "инженер и объект не сохранены в %1: %2";
inline constexpr char kCliConfigFileRefused[] = "файл конфигурации %1 не принят: %2";
inline constexpr char kCliUpdateFileRefused[] = "файл обновления не принят: %1";
inline constexpr char kCliSettingsNotFound[] = "файл настроек %1 не найден";
inline constexpr char kCliSettingsRefused[] = "файл настроек не принят: %1";
inline constexpr char kCliSettingsUnused[] = "файл настроек %1 не используется: %2";
inline constexpr char kCliZtlUsbOnly[] = "%1 только по протоколу ZTL_USB";
// The range COM1–COM9 is plain text and has to agree with the ports that are actually tried when
// no --port is given.
inline constexpr char kCliNoPort[] =
    "нет доступного COM порта (COM1–COM9); укажите порт ключом --port";
inline constexpr char kCliPortNotOpen[] = "порт %1 не открыт: %2";
inline constexpr char kCliPollingStopped[] = "опрос остановлен: %1";
inline constexpr char kCliInterrupted[] = "прервано";
inline constexpr char kCliConfigIncomplete[] = "модуль не передал конфигурацию целиком (%1): %2";
inline constexpr char kCliNoAnswer[] = "модуль не ответил (%1)";
inline constexpr char kCliBootloader[] = "модуль в режиме загрузчика (%1): команда %2 недоступна";
inline constexpr char kCliClockUnanswered[] = "модуль не ответил на установку часов";
// Setting the clock, switching a TU and writing the configuration each have two texts: one for a
// module that stayed silent, and one for a module that refused, which also takes the reason.
inline constexpr char kCliClockRefused[] = "модуль не установил часы: %1";
inline constexpr char kCliTsUnanswered[] = "модуль не ответил на чтение ТС";
inline constexpr char kCliNoSuchTu[] = "у модуля нет ТУ %1 (ТУ: %2)";
inline constexpr char kCliTuNotSwitched[] = "ТУ %1 не переключено";
inline constexpr char kCliNotConfirmed[] = "%1: нет подтверждения";
inline constexpr char kCliTuUnanswered[] = "модуль не ответил на команду ТУ %1";
inline constexpr char kCliTuRefused[] = "модуль не выполнил команду ТУ %1: %2";
inline constexpr char kCliFileNotWritten[] = "файл %1 не записан: %2";
inline constexpr char kCliFileNotRead[] = "файл %1 не прочитан";
// %1 is the value and %2 the field, the reverse of kFieldRefusedNotWritten, where the field comes
// first. Arguments cannot be carried over from one to the other unchanged.
inline constexpr char kCliFieldRefused[] =
    "конфигурация не записана: недопустимое значение %1 в поле «%2»; %3";
inline constexpr char kCliConfigNotWritten[] = "конфигурация не записана";
inline constexpr char kCliConfigRefused[] = "модуль не принял конфигурацию: %1";
inline constexpr char kCliConfigUnanswered[] = "модуль не ответил на запись конфигурации";
// For use when no reason is known. It has no marker, so calling arg() on it would add nothing and
// make Qt print a warning; kCliArchiveMissingWhy takes the reason.
inline constexpr char kCliArchiveMissing[] = "модуль не передал архив ретро посылок";
inline constexpr char kCliArchiveMissingWhy[] = "модуль не передал архив ретро посылок: %1";
inline constexpr char kCliUpdateNotDone[] = "ПО не обновлено";
inline constexpr char kCliFileRefused[] = "файл %1 не принят: %2";
inline constexpr char kCliUpdateInterrupted[] = "обновление ПО прервано";
// The command-line form of kUpdateFinishUnanswered, which likewise leaves the outcome open; it
// points to the identify command for checking the version.
inline constexpr char kCliUpdateFinishUnanswered[] =
    "модуль не ответил на завершение обновления ПО: принял ли он новое ПО, неизвестно; "
    "подключитесь заново и проверьте версию ПО (identify)";
inline constexpr char kCliUpdateUnfinished[] = "обновление ПО не завершено";
inline constexpr char kCliScanInterrupted[] = "поиск прерван";
inline constexpr char kCliNoModules[] = "Модули не найдены.";
// Reports the answer taken in the user's place: without a terminal the question counts as answered
// "no", and only --yes gives consent.
inline constexpr char kCliNoTerminal[] =
    "Ответ: нет (нет терминала для вопроса; подтвердите ключом --yes)";
// The trailing space keeps the typed answer apart from the prompt. The capital letter marks "no"
// as the default, by the usual convention, so the code reading the answer has to treat an empty
// line that way.
inline constexpr char kCliYesNo[] = "Да или нет? [д/Н] ";

// All of the above, in the order the guide's table lists them.
inline constexpr const char *kAll[] = {
    kPortUnavailable,
    kPortHasNoDevice,
    kDeviceAbsent,
    kDeviceNotFoundUnplugged,
    kDeviceHeldBy,
    kDeviceBusy,
    kDeviceNoPermission,
    kDeviceOpenFailed,
    kPortNumberNotFound,
    kPortNotChosen,
    kOpenDeviceNotFound,
    kOpenPortBusy,
    kOpenNoPermission,
    kOpenPortFailed,
    kComNotAvailable,
    kModuleRestarting,
    kNoPortsAvailable,
    kAddressRefused,
    kPortSettingsUnchanged,
    kSettingsNotSaved,
    kSettingsFileReadOnly,
    kSettingsFileUnreadable,
    kWriteConfigQuestion,
    kChangesHeader,
    kChangedByProgram,
    kNoChanges,
    kFieldRefusedNotWritten,
    kFieldRefusedNotSaved,
    kConfigNotSaved,
    kReportNotSaved,
    kConfigNotLoaded,
    kFileEmpty,
    kFileNotJson,
    kKeyTwice,
    kNotConfigFile,
    kFileNotConfig,
    kNoFormatVersion,
    kNewerFormatVersion,
    kUnknownSection,
    kNoBlock,
    kBlockNotHex,
    kBlockWrongSize,
    kFieldsNotObject,
    kUnknownField,
    kFieldValueRefused,
    kTuOnQuestion,
    kTuOffQuestion,
    kNotUpdateFile,
    kUpdateQuestion,
    kOlderImageQuestion,
    kUpdateFileChanged,
    kUpdateNoMemory,
    kChecksumError,
    kUpdateError,
    kUpdateNoReply,
    kUpdateReplyRefused,
    kUpdateFinishUnanswered,
    kUpdatePortChanged,
    kUpdateFinished,
    kNoRetroRecords,
    kRetroAccepted,
    kRetroNotKept,
    kRetroUnanswered,
    kRetroIncomplete,
    kMonitorNotSaved,
    kFileDoesNotOpen,
    kNotRegularFile,
    kFileTooLarge,
    kFileUnreadable,
    kNoFileManager,
    kNoAboutLibrary,
    kNoInitFunction,
    kNoAboutFunction,
    kNoGuide,
    kReplyAccepted,
    kNoReply,
    kNotSent,
    kLateReply,
    kDataError,
    kUnknownError,
    kFunctionError,
    kDataAddressError,
    kAddressError,
    kUpdateStarted,
    kUpdateEnded,
    kNoPortPane,
    kPortPane,
    kOpenStatePane,
    kClockLabel,
    kUpdatePercent,
    kPollingOnHint,
    kPollingOffHint,
    kConnectCaption,
    kLinkStateHint,
    kLinkUpHint,
    kLinkDownHint,
    kFastBackedOff,
    kZtlUsbOnly,
    kAllowedRange,
    kValueRefused,
    kToEndTip,
    kLineGone,
    kCliNoCommand,
    kCliUnknownCommand,
    kCliExtraArgument,
    kCliTuUsage,
    kCliFirmwareUsage,
    kCliConfigUsage,
    kCliUnknownOption,
    kCliMissingValue,
    kCliBadValue,
    kCliSyncOnlyClock,
    kCliOnlyScan,
    kCliOnlyReport,
    kCliOutOnly,
    kCliReportNeedsOut,
    kCliReportNeedsAuthor,
    kCliReportAuthorNotKept,
    kCliConfigFileRefused,
    kCliUpdateFileRefused,
    kCliSettingsNotFound,
    kCliSettingsRefused,
    kCliSettingsUnused,
    kCliZtlUsbOnly,
    kCliNoPort,
    kCliPortNotOpen,
    kCliPollingStopped,
    kCliInterrupted,
    kCliConfigIncomplete,
    kCliNoAnswer,
    kCliBootloader,
    kCliClockUnanswered,
    kCliClockRefused,
    kCliTsUnanswered,
    kCliNoSuchTu,
    kCliTuNotSwitched,
    kCliNotConfirmed,
    kCliTuUnanswered,
    kCliTuRefused,
    kCliFileNotWritten,
    kCliFileNotRead,
    kCliFieldRefused,
    kCliConfigNotWritten,
    kCliConfigRefused,
    kCliConfigUnanswered,
    kCliArchiveMissing,
    kCliArchiveMissingWhy,
    kCliUpdateNotDone,
    kCliFileRefused,
    kCliUpdateInterrupted,
    kCliUpdateFinishUnanswered,
    kCliUpdateUnfinished,
    kCliScanInterrupted,
    kCliNoModules,
    kCliNoTerminal,
    kCliYesNo,
};

// A text of this list as the QString it is shown as.
inline QString text(const char *utf8)
{
    // Decoding as UTF-8 is essential: each Cyrillic letter takes two bytes, so П (D0 9F) would
    // become two wrong characters if read as Latin-1. The result holds its own copy of the
    // characters, and its markers are still unfilled, so arg() is called on what this returns.
    return QString::fromUtf8(utf8);
}

} // namespace ztl::msg
