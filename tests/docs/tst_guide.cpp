// The user's guide as files: every picture it shows is one that scripts/guide_pictures.sh
// renders (and is there), every link between its pages lands on a page and a heading, the
// contents name every page, the table of messages is a table a program can read, and every
// text the program shows has its row there.

#include "texts/messages.h"
#include "widgets/help_window.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>

namespace {

// The source directory comes in as a macro from the build, so the tests read the guide in the
// source tree whatever the working directory is.
const QString kSource = QStringLiteral(ZTL_SOURCE_DIR);

QString guidePath(const QString &name = QString())
{
    return QDir(kSource + QStringLiteral("/docs/guide")).filePath(name);
}

// A file that cannot be opened reads as an empty string, the same as an empty file. Callers
// therefore have to check that they found something, or a missing file would pass as one with
// nothing wrong in it.
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Lists only the .md files directly in the guide folder, by bare name. Links are compared with
// these names, so a page in a subfolder would count as missing.
QStringList pages()
{
    return QDir(guidePath()).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
}

// The anchors of a page's headings, outside code blocks.
QSet<QString> anchorsOf(const QString &page)
{
    QSet<QString> anchors;
    bool code = false;
    const QStringList lines = readText(guidePath(page)).split(u'\n');
    for (const QString &line : lines) {
        // A fence line flips the state, so opening and closing fences must both start in the first
        // column. Without this, a "# comment" in a shell example would count as a heading.
        if (line.startsWith(QStringLiteral("```")))
            code = !code;
        // The lazy group leaves closing marks and blanks out of the title: "## Setup ##" captures
        // "Setup".
        static const QRegularExpression heading(QStringLiteral("^#{1,6}\\s+(.*?)\\s*#*\\s*$"));
        const auto m = heading.match(line);
        // The anchor comes from the program's own guideAnchor, so the links are checked against
        // the rule the program uses, not a second copy of it.
        if (!code && m.hasMatch())
            anchors << ztl::guideAnchor(m.captured(1));
    }
    return anchors;
}

// The pictures scripts/guide_pictures.sh lists, one `shot NAME ...` line each.
QSet<QString> scriptPictures()
{
    QSet<QString> names;
    const QString script = readText(kSource + QStringLiteral("/scripts/guide_pictures.sh"));
    // Multiline mode lets ^ match at each line start; without it only a shot on the script's first
    // line would be found.
    static const QRegularExpression shot(QStringLiteral("^shot\\s+(\\S+\\.png)\\b"),
                                         QRegularExpression::MultilineOption);
    for (auto it = shot.globalMatch(script); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

struct Link {
    QString page;   // where it is
    QString text;   // what it says
    QString target; // where it points
    bool image = false;
};

QList<Link> links()
{
    QList<Link> found;
    // The target ends at a blank or a closing bracket, and text and target must stand on one line.
    // "![Main](img/main.png)" gives "!", "Main" and "img/main.png"; the "!" alone tells a picture
    // from a link.
    static const QRegularExpression link(QStringLiteral("(!?)\\[([^\\]]*)\\]\\(([^)\\s]+)\\)"));
    for (const QString &page : pages()) {
        bool code = false;
        const QStringList lines = readText(guidePath(page)).split(u'\n');
        for (const QString &line : lines) {
            if (line.startsWith(QStringLiteral("```")))
                code = !code;
            if (code)
                continue;
            for (auto it = link.globalMatch(line); it.hasNext();) {
                const auto m = it.next();
                found.append({page, m.captured(2), m.captured(3), !m.captured(1).isEmpty()});
            }
        }
    }
    return found;
}

} // namespace

class TestGuide : public QObject {
    Q_OBJECT
private slots:
    void theGuideHasContents()
    {
        QVERIFY2(QFile::exists(guidePath(QStringLiteral("README.md"))),
                 "docs/guide/README.md, the contents, is missing");
        // The contents need at least one page besides README.md. An empty page list would let the
        // loops in the other tests pass without checking anything.
        QVERIFY(pages().size() > 1);
    }

    void everyPictureShownIsRendered()
    {
        const QSet<QString> rendered = scriptPictures();
        QVERIFY2(!rendered.isEmpty(), "scripts/guide_pictures.sh lists no picture");
        int shown = 0;
        for (const Link &link : links()) {
            if (!link.image)
                continue;
            ++shown;
            QVERIFY2(link.target.startsWith(QStringLiteral("img/")),
                     qPrintable(link.page + ": picture outside img/: " + link.target));
            // Drops the four characters of "img/", which the check above has made sure of:
            // "img/main.png" becomes "main.png", the form the script lists.
            const QString name = link.target.mid(4);
            QVERIFY2(rendered.contains(name),
                     qPrintable(link.page + ": " + name +
                                " is not rendered by scripts/guide_pictures.sh"));
            QVERIFY2(QFile::exists(guidePath(link.target)),
                     qPrintable(link.page + ": " + link.target + " is missing"));
        }
        QVERIFY2(shown > 0, "the guide shows no picture");
    }

    void everyPictureRenderedIsShown()
    {
        // Collects every picture first, since one may be shown on several pages and needs to be
        // found on just one.
        QSet<QString> shown;
        for (const Link &link : links()) {
            if (link.image)
                shown << link.target.mid(4);
        }
        for (const QString &name : scriptPictures())
            QVERIFY2(shown.contains(name), qPrintable(name + " is rendered but never shown"));
    }

    void everyLinkLandsOnAPageAndAHeading()
    {
        for (const Link &link : links()) {
            // Web and mail addresses are left out, so the test needs no network.
            if (link.image || link.target.contains(QStringLiteral("://")) ||
                link.target.startsWith(QStringLiteral("mailto:")))
                continue;
            // "a.md#x" splits into page "a.md" and anchor "x". "#x" has an empty page and means
            // the page it stands on; "a.md" has no anchor, and the page alone is enough.
            const qsizetype hash = link.target.indexOf(u'#');
            const QString page = hash < 0 ? link.target : link.target.left(hash);
            const QString anchor = hash < 0 ? QString() : link.target.mid(hash + 1);
            const QString target = page.isEmpty() ? link.page : page;
            QVERIFY2(pages().contains(target),
                     qPrintable(link.page + ": link to a missing page: " + link.target));
            if (!anchor.isEmpty()) {
                QVERIFY2(anchorsOf(target).contains(anchor),
                         qPrintable(link.page + ": no heading for the link " + link.target));
            }
        }
    }

    void theContentsNameEveryPage()
    {
        QSet<QString> named;
        for (const Link &link : links()) {
            if (link.page == QStringLiteral("README.md") && !link.image)
                named << link.target.section(u'#', 0, 0);
        }
        for (const QString &page : pages()) {
            if (page != QStringLiteral("README.md"))
                QVERIFY2(named.contains(page), qPrintable("the contents do not name " + page));
        }
    }

    // One table: the text as shown between backticks, when it appears, what to do. A "|" in a
    // cell is written "\|", as Markdown tables need it.
    void theMessageTableIsReadable()
    {
        const QStringList lines =
            readText(guidePath(QStringLiteral("messages.md"))).split(u'\n');
        // A cell takes any character but "|" and a backslash, or the pair "\|", so a bare "|"
        // cannot slip in as an extra column. The line must end right at the last "|", with no
        // blank after it.
        static const QRegularExpression row(
            QStringLiteral("^\\| `([^`]+)` \\|((?:[^|\\\\]|\\\\\\|)+)\\|((?:[^|\\\\]|\\\\\\|)+)\\|$"));
        int rows = 0;
        QSet<QString> texts;
        for (const QString &line : lines) {
            // Skips prose, the separator and the header row. The separator has to start with
            // "|---" without a blank, or it would be taken for a broken message row.
            if (!line.startsWith(u'|') || line.startsWith(QStringLiteral("|---")) ||
                line.startsWith(QStringLiteral("| Сообщение")))
                continue;
            const auto m = row.match(line);
            QVERIFY2(m.hasMatch(), qPrintable("not a message row: " + line));
            // The pattern accepts a cell of blanks only, hence the trim.
            QVERIFY2(!m.captured(2).trimmed().isEmpty() && !m.captured(3).trimmed().isEmpty(),
                     qPrintable("a row without when or what to do: " + line));
            QVERIFY2(!texts.contains(m.captured(1)), qPrintable("twice: " + m.captured(1)));
            texts << m.captured(1);
            ++rows;
        }
        // A lower bound, so that a missing file or a table that has lost most of its rows fails
        // instead of passing with little to check.
        QVERIFY2(rows >= 50, qPrintable(QStringLiteral("only %1 messages").arg(rows)));
    }

    // Every text of the program's list has a row whose text it can be: what the program fills
    // in (%1, %2, ...) stands for anything there (a "<...>" placeholder, or the value it
    // always has), a line break is "⏎", and the text is whole, not a part of a longer one.
    void everyMessageHasItsRow()
    {
        QStringList rows;
        // Looks at the first cell only; theMessageTableIsReadable checks the form of the whole
        // row.
        static const QRegularExpression row(QStringLiteral("^\\| `([^`]+)` \\|"));
        for (const QString &line : readText(guidePath(QStringLiteral("messages.md"))).split(u'\n'))
            if (const auto m = row.match(line); m.hasMatch())
                rows << m.captured(1)
                            .replace(QStringLiteral("\\|"), QStringLiteral("|"))
                            .replace(QStringLiteral("⏎"), QStringLiteral("\n"));
        QVERIFY(!rows.isEmpty());
        static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
        QStringList missing;
        for (const char *utf8 : ztl::msg::kAll) {
            const QString text = ztl::msg::text(utf8);
            QString pattern;
            qsizetype from = 0;
            // Turns the text into a pattern: the pieces between placeholders are escaped and match
            // literally, and each placeholder becomes ".+", at least one character. "File %1 not
            // found" thus accepts the row "File <name> not found".
            for (auto it = placeholder.globalMatch(text); it.hasNext();) {
                const auto m = it.next();
                pattern += QRegularExpression::escape(text.mid(from, m.capturedStart() - from)) +
                           QStringLiteral(".+");
                from = m.capturedEnd();
            }
            // Adds what follows the last placeholder; a text without placeholders is added here
            // whole.
            pattern += QRegularExpression::escape(text.mid(from));
            // Anchoring at both ends keeps "Error" from matching a row "Error in file". The dot
            // option lets a filled-in value span the line breaks that "⏎" was turned into.
            const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern),
                                           QRegularExpression::DotMatchesEverythingOption);
            // One row may serve several texts, so rows are not used up by a match.
            if (std::none_of(rows.cbegin(), rows.cend(),
                             [&](const QString &r) { return whole.match(r).hasMatch(); }))
                missing << text;
        }
        // Missing texts are gathered first, so a single run names them all.
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("not in docs/guide/messages.md:\n") +
                            missing.join(QStringLiteral("\n"))));
    }
};

QTEST_GUILESS_MAIN(TestGuide)
#include "tst_guide.moc"
