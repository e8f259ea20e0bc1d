/*
 * Finds the folder of the Markdown guide, renders its pages and opens the right one on F1. An
 * application-wide event filter remembers the control the user last chose; on F1 that choice, or
 * the modal dialog on top, is turned into a file and a heading anchor, which the help window
 * passes to its browser as a URL with a fragment. The browser reaches the heading only because it
 * names the headings itself after loading, by the same rule the section table's anchors follow.
 * The help window is made on first use and then kept for later requests.
 */
#include "widgets/help_window.h"

#include "widgets/tform1.h"
#include "widgets/tselect_port_dlg.h"
#include "texts/messages.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <utility>

namespace ztl {

namespace {

// Serves three ends: the mark by which a folder is recognised as the guide, the page behind the
// contents button, and the section for a dialog that has none of its own.
const QString kContents = QStringLiteral("README.md");

// The empty check matters: QDir of an empty string is the working directory, so a README.md lying
// there would pass for the guide.
bool holdsGuide(const QString &folder)
{
    return !folder.isEmpty() && QFileInfo(QDir(folder).filePath(kContents)).isFile();
}

} // namespace

QString guideFolder()
{
    QStringList candidates;
#ifdef ZTL_INSTALLED_PROGRAM_DIR
    // Compared as directories, not as strings, so a trailing slash in the configured path makes no
    // difference.
    const bool installed = QDir(QCoreApplication::applicationDirPath()) ==
                           QDir(QStringLiteral(ZTL_INSTALLED_PROGRAM_DIR));
#else
    const bool installed = false;
#endif
#ifdef ZTL_SOURCE_GUIDE_DIR
    // Run from a build, the guide of the same sources; never for the installed program.
    if (!installed)
        candidates << QStringLiteral(ZTL_SOURCE_GUIDE_DIR);
#endif
#ifdef ZTL_INSTALLED_GUIDE_DIR
    candidates << QStringLiteral(ZTL_INSTALLED_GUIDE_DIR);
#endif
    // A portable install keeps the guide in a folder "guide" beside the program.
    candidates << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("guide"));
    // Order decides: the first candidate that holds the contents file wins, and the rest are not
    // looked at.
    for (const QString &folder : std::as_const(candidates)) {
        if (holdsGuide(folder))
            return QDir::cleanPath(folder);
    }
    return QString();
}

// Characters are mapped one by one and runs are not collapsed: "Шаг 1. Порт" gives "шаг-1-порт",
// while "A - B" gives "a---b". The anchors written out in sectionInFront must match this result
// exactly.
QString guideAnchor(const QString &heading)
{
    QString anchor;
    for (const QChar c : heading.trimmed().toLower()) {
        if (c.isLetterOrNumber() || c == u'-' || c == u'_')
            anchor += c;
        else if (c == u' ')
            anchor += u'-';
    }
    return anchor;
}

// ---- GuideBrowser ------------------------------------------------------------------------------

GuideBrowser::GuideBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("GuideBrowser"));
    setOpenExternalLinks(true);
}

QVariant GuideBrowser::loadResource(int type, const QUrl &name)
{
    if (type != QTextDocument::ImageResource)
        return QTextBrowser::loadResource(type, name);
    // For a URL that is not a local file toLocalFile() is empty, the image stays null and the base
    // class is asked instead.
    QImage image(name.toLocalFile());
    if (image.isNull())
        image = QTextBrowser::loadResource(type, name).value<QImage>();
    // With a viewport of 960 and a document margin of 4, room is 960 - 8 - 4 = 948, so a picture
    // 1200 wide is shrunk to 948 with its proportions kept. At a room of 100 or less the picture
    // keeps its size, which also keeps a negative width from reaching the scaling.
    const int room = viewport()->width() - 2 * int(document()->documentMargin()) - 4;
    if (!image.isNull() && room > 100 && image.width() > room)
        image = image.scaledToWidth(room, Qt::SmoothTransformation);
    return image;
}

void GuideBrowser::doSetSource(const QUrl &name, QTextDocument::ResourceType type)
{
    QTextBrowser::doSetSource(name, type);
    markHeadings();
    // The base class looked for the anchor before the headings carried theirs.
    if (!name.fragment().isEmpty())
        scrollToAnchor(name.fragment());
}

void GuideBrowser::markHeadings()
{
    // Level 0 is ordinary text. An empty heading has no characters to carry an anchor.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0 || block.text().isEmpty())
            continue;
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setAnchor(true);
        format.setAnchorNames({guideAnchor(block.text())});
        // Merging adds the anchor and leaves the heading's own size and weight alone; setting the
        // format would wipe them.
        cursor.mergeCharFormat(format);
    }
    // The edits above mark the document as modified, though the user has changed nothing.
    document()->setModified(false);
}

// ---- HelpWindow --------------------------------------------------------------------------------

HelpWindow::HelpWindow(QString folder, QWidget *parent)
    : QWidget(parent, Qt::Window), folder_(std::move(folder)), browser_(new GuideBrowser(this))
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Руководство пользователя — Конфигуратор ЗТЛ"));
    browser_->setSearchPaths({folder_});

    auto *contents = new QPushButton(QStringLiteral("Содержание"), this);
    auto *back = new QPushButton(QStringLiteral("Назад"), this);
    auto *forward = new QPushButton(QStringLiteral("Вперёд"), this);
    // Both start disabled because the browser has no history yet; its signals below switch them
    // from then on.
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(contents, &QPushButton::clicked, this, [this] { showSection({kContents, {}}); });
    connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward, &QPushButton::setEnabled);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(contents);
    buttons->addWidget(back);
    buttons->addWidget(forward);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(browser_);
    resize(960, 720);
}

void HelpWindow::showSection(const GuideSection &section)
{
    // Holds the section last asked for here; following a link inside the browser does not change
    // it.
    current_ = section;
    QUrl url = QUrl::fromLocalFile(QDir(folder_).filePath(section.file));
    if (!section.heading.isEmpty())
        url.setFragment(section.heading);
    // Shown before the page is loaded, so that the layout has given the viewport its real width by
    // the time loadResource measures it for the pictures.
    show();
    raise();
    activateWindow();
    browser_->setSource(url, QTextDocument::MarkdownResource);
    if (section.heading.isEmpty())
        browser_->scrollToAnchor(QString()); // the top, also when the file was shown already
}

// ---- GuideKey ----------------------------------------------------------------------------------

GuideKey::GuideKey(TForm1 &form, QString folder)
    : QObject(&form), form_(form), folder_(std::move(folder))
{
    // Installed on the application, the filter sees the events of dialogs and other windows as
    // well as the form's.
    qApp->installEventFilter(this);
}

GuideKey::~GuideKey()
{
    // The window is created without a parent, so nothing else deletes it. It is null if F1 was
    // never used.
    delete window_;
}

GuideSection GuideKey::sectionInFront() const
{
    // A dialog comes before any earlier choice in the main window. The guide itself can be the
    // active modal widget and must not count as a dialog to explain.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != window_) {
        if (qobject_cast<TSelectPortDlg *>(modal))
            return {QStringLiteral("connection.md"), QStringLiteral("параметры-com-порта")};
        if (qobject_cast<QMessageBox *>(modal))
            return {QStringLiteral("messages.md"), {}};
        // Recognised by object name, not by type: renaming that dialog would send its F1 to the
        // contents page.
        if (modal->objectName() == QStringLiteral("ReportAuthorDlg"))
            return {QStringLiteral("report.md"), {}};
        return {kContents, {}};
    }
    // These pointers are only compared, in two ways: with the chosen control and its ancestors,
    // then with the current state page.
    const std::pair<const QWidget *, GuideSection> places[] = {
        {form_.UpdateFWBtn, {QStringLiteral("firmware.md"), {}}},
        {form_.ProgressLoadFW, {QStringLiteral("firmware.md"), {}}},
        {form_.ReadRetroBox, {QStringLiteral("archive.md"), {}}},
        {form_.MonitorMessZTLBox, {QStringLiteral("monitor.md"), {}}},
        {form_.ConfigZTLBox, {QStringLiteral("configuration.md"), {}}},
        {form_.TabStateModul, {QStringLiteral("window.md"), QStringLiteral("диагностика")}},
        {form_.TabDIModul, {QStringLiteral("ts-tu.md"), QStringLiteral("телесигнализация")}},
        {form_.TabDOModul, {QStringLiteral("ts-tu.md"), QStringLiteral("телеуправление")}},
    };
    // The focus the window gives by itself on showing (the monitor, say) tells nothing.
    for (const QWidget *w = chosen_.data(); w; w = w->parentWidget()) {
        for (const auto &[place, section] : places) {
            if (w == place)
                return section;
        }
    }
    // Nothing in particular has the focus: the state page shown.
    const QWidget *page = form_.PageStateDataZTL->currentWidget();
    for (const auto &[place, section] : places) {
        if (page == place)
            return section;
    }
    return {QStringLiteral("window.md"), {}};
}

void GuideKey::open()
{
    if (folder_.isEmpty()) {
        QMessageBox box(QMessageBox::Information, QString(),
                        msg::text(msg::kNoGuide),
                        QMessageBox::Ok, QApplication::activeModalWidget()
                                             ? QApplication::activeModalWidget()
                                             : &form_);
        box.exec();
        return;
    }
    // Taken before the window is shown, since a modal guide would itself become the active modal
    // widget.
    const GuideSection section = sectionInFront();
    if (!window_)
        window_ = new HelpWindow(folder_);
    // Over a dialog that waits for an answer the guide must take input too: it is modal then,
    // on top of the dialog, until it is closed.
    const bool overDialog = QApplication::activeModalWidget() &&
                            QApplication::activeModalWidget() != window_;
    const Qt::WindowModality modality = overDialog ? Qt::ApplicationModal : Qt::NonModal;
    // Qt ignores a change of modality on a visible window, so it is hidden first; showSection
    // shows it again.
    if (window_->windowModality() != modality) {
        window_->hide();
        window_->setWindowModality(modality);
    }
    window_->showSection(section);
}

bool GuideKey::eventFilter(QObject *watched, QEvent *event)
{
    // A press is noted apart from focus, because a control that does not accept focus by mouse
    // gets no FocusIn from it.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType())
        chosen_ = static_cast<QWidget *>(watched);
    if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        // Focus set by code or returned on window activation falls to the default branch, so the
        // user's last choice survives switching to another window and back.
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::MouseFocusReason:
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            chosen_ = static_cast<QWidget *>(watched);
            break;
        default:
            break;
        }
    }
    // The widget check also makes the casts valid: key events pass through the QWindow first, and
    // that is not a QWidget.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Only a bare F1 counts; Shift+F1 and the like go on to the control. Inside the guide
        // window F1 is left alone, so the page being read is not replaced.
        if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier &&
            static_cast<QWidget *>(watched)->window() != window_) {
            open();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

GuideKey *attachGuide(TForm1 &form, const QString &folder)
{
    // The form owns the result as its QObject parent. If no folder is found, the key is still
    // attached and F1 shows the message instead.
    return new GuideKey(form, folder.isEmpty() ? guideFolder() : folder);
}

} // namespace ztl
