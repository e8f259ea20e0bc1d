#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

namespace ztl {

class TForm1;

// The user's guide: Markdown files with their pictures in one folder, the contents in
// README.md. A section is a file and, optionally, a heading in it, named as the guide's own
// links name it ("firmware.md#обновление-по").
struct GuideSection {
    QString file;
    QString heading; // the heading's anchor; empty for the top of the file

    friend bool operator==(const GuideSection &, const GuideSection &) = default;
};

// The guide's folder: the one installed with the package (beside the package's documentation)
// when the program runs from its installed place, otherwise the source tree's docs/guide, then
// the installed one. Empty when neither holds the guide.
QString guideFolder();

// The anchor a Markdown heading gets in links: lower case, blanks as hyphens, punctuation
// dropped ("Обновление ПО" -> "обновление-по"), as the guide's links and GitHub write it.
QString guideAnchor(const QString &heading);

// Renders the guide's Markdown. Headings carry their anchors, so that links between sections
// and files land on them; pictures wider than the view are shown scaled down to it.
class GuideBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit GuideBrowser(QWidget *parent = nullptr);

    QVariant loadResource(int type, const QUrl &name) override;

protected:
    void doSetSource(const QUrl &name, QTextDocument::ResourceType type) override;

private:
    void markHeadings();
};

// The guide in a window of its own.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QString folder, QWidget *parent = nullptr);

    // Shows the window at the section (brought to the front when it is open already).
    void showSection(const GuideSection &section);
    GuideSection currentSection() const { return current_; }
    GuideBrowser *browser() const { return browser_; }

private:
    QString folder_;
    GuideBrowser *browser_;
    GuideSection current_;
};

// F1 anywhere in the program opens the guide at the section for what is in front: the dialog
// on top, the control the user last clicked or moved the focus to with the keyboard (not the
// one the window gives the focus by itself) or the state page shown in the main window.
class GuideKey : public QObject {
    Q_OBJECT
public:
    GuideKey(TForm1 &form, QString folder);
    ~GuideKey() override;

    // The section for what is in front right now.
    GuideSection sectionInFront() const;
    // Opens the guide there; says where it was looked for when there is none.
    void open();
    HelpWindow *window() const { return window_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TForm1 &form_;
    QString folder_;
    HelpWindow *window_ = nullptr; // made at the first F1; a top-level window of its own
    QPointer<QWidget> chosen_;     // the last control the user clicked or tabbed to
};

// Gives the main window its F1: the guide from folder (guideFolder() when empty).
GuideKey *attachGuide(TForm1 &form, const QString &folder = QString());

} // namespace ztl
