/*
 * Shows the About box through a dialog library that is loaded for that one call. show() prepares
 * the texts, takes the path from libraryPath(), loads the library, resolves both entry points and
 * calls the initialising one before the one that opens the box. Each failure ends the call with a
 * message through report(). The loader and the dialogs are held by reference and must outlive the
 * AboutBox.
 */
#include "session/about_box.h"

#include "link/text_encoding.h"
#include "session/about_build_info.h"
#include "seams/library_loader.h"
#include "seams/user_dialogs.h"
#include "uiboxlib/uiboxlib.h"
#include "texts/messages.h"

#include <QDir>

#include <memory>

namespace ztl {

QString dialogLibraryFileName()
{
#ifdef _WIN32
    return QStringLiteral("uiboxlib.dll");
#else
    return QStringLiteral("libuiboxlib.so");
#endif
}

QByteArray lengthPrefixed1251(QStringView text)
{
    constexpr qsizetype maxCharacters = 255;
    // The first byte is a placeholder until the number of characters is known. "АБ" ends up as 02
    // C0 C1.
    QByteArray bytes(1, '\0');
    // The size includes the length byte, so the loop stops at 256 bytes, which is 255 characters;
    // the count then still fits in one byte.
    for (qsizetype i = 0; i < text.size() && bytes.size() <= maxCharacters; ++i) {
        // Works on single UTF-16 units, so a character outside the basic plane takes two bytes of
        // the result.
        const std::optional<QByteArray> one = encodeWindows1251(text.mid(i, 1));
        bytes.append(one && one->size() == 1 ? one->at(0) : '?');
    }
    bytes[0] = char(bytes.size() - 1);
    return bytes;
}

QString aboutText()
{
    const QString space = QStringLiteral(" ");
    const QString tabs(6, u'\t');
    QString maker = QString::fromUtf8(build::makerCompany);
    const QString town = QString::fromUtf8(build::makerTown);
    if (!town.isEmpty())
        maker += QStringLiteral(", ") + town;
    const QString lines[] = {
        QStringLiteral("Конфигуратор ЗТЛ "),
        space + tabs + maker + space,
        space + tabs + QStringLiteral("Версия ") + QString::fromUtf8(build::programVersion) + space,
        tabs + QStringLiteral("Сайт: ") + QString::fromUtf8(build::makerWebSite) + space,
        QStringLiteral("E-mail: ") + QString::fromUtf8(build::makerEmail) + space,
        QStringLiteral("Мы в соцсетях: ") + QString::fromUtf8(build::makerSocialPage) + space,
        QString(),
    };
    // The empty last entry also gets its line feed, so the text ends with a blank line. The whole
    // text has to stay within 255 characters, or lengthPrefixed1251() cuts its end off.
    QString text;
    for (const QString &line : lines)
        text += line + u'\n';
    return text;
}

AboutBox::AboutBox(LibraryLoader &loader, UserDialogs &dialogs, QString libraryFolder)
    : loader_(loader), dialogs_(dialogs), libraryFolder_(std::move(libraryFolder))
{
}

// An empty result makes show() skip the loader and report the library as missing.
QString AboutBox::libraryPath() const
{
    // A relative folder would be taken from the current folder, where anybody may have put a
    // library of that name.
    if (!QDir::isAbsolutePath(libraryFolder_) || libraryFolder_.startsWith(u':'))
        return QString();
    return QDir::cleanPath(QDir(libraryFolder_).filePath(dialogLibraryFileName()));
}

void AboutBox::report(const QString &text)
{
    MessageBoxRequest box;
    box.text = text;
    dialogs_.showMessage(box);
}

void AboutBox::show(std::uintptr_t ownerWindow, const void *icon)
{
    // Both arrays are named locals because the library gets bare pointers into them, which must
    // stay valid until its calls return.
    const QByteArray identifier = lengthPrefixed1251(u"RUDavudud");
    const QByteArray text = lengthPrefixed1251(aboutText());

    const QString path = libraryPath();
    // Unloaded when this goes out of scope, after any message about it.
    const std::unique_ptr<LoadedLibrary> library = path.isEmpty() ? nullptr : loader_.load(path);
    if (!library) {
        report(msg::text(msg::kNoAboutLibrary).arg(dialogLibraryFileName()));
        return;
    }
    const auto init =
        reinterpret_cast<InitCommonDialogBoxesFn>(library->resolve("InitCommonDialogBoxes"));
    const auto about = reinterpret_cast<AboutDlgFn>(library->resolve("AboutDlg"));
    if (!init) {
        report(msg::text(msg::kNoInitFunction));
        return;
    }
    // Runs before the check of the second entry point, so the library has already been initialised
    // when a missing AboutDlg is reported.
    init(ownerWindow, reinterpret_cast<const unsigned char *>(identifier.constData()));
    if (!about) {
        report(msg::text(msg::kNoAboutFunction));
        return;
    }
    about(icon, reinterpret_cast<const unsigned char *>(text.constData()));
}

} // namespace ztl
