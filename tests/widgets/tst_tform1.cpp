// The main window's look at start-up and the behaviour of its controls that needs no module.

#include "support/widget_probes.h"
#include "widgets/design_fonts.h"
#include "widgets/monitor_view.h"
#include "widgets/numeric_edit.h"
#include "widgets/page_control.h"
#include "widgets/scroll_box.h"
#include "widgets/status_light.h"
#include "widgets/string_grid.h"
#include "widgets/tform1.h"
#include "widgets/ts_grid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

using namespace ztl;
using namespace ztl::test;

namespace {

// Builds a fresh TForm1 before each test function and each data row and deletes it afterwards, so
// a test may resize, hide or fill controls without putting them back. Geometry and texts are read
// straight from the widgets; grid cells are drawn into images by drawnCell and judged by their
// pixels, and scrolling is driven by wheel events. Both page controls are hidden at start, so a
// test that needs their contents laid out or visible shows them first. Functions ending in _data
// fill the table for the test of the same name, often with object names that the test looks up in
// the form.
const QColor navy(0, 0, 128);
// Separates the thousands in the edits' texts. An ordinary space looks the same on screen but
// would fail the comparison.
const QChar nbsp(0x00A0);

// Read from the palette at run time, since the button colour depends on the platform's style and
// theme and so cannot be written down as a number.
QColor systemButtonFace()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
}

// Base is the ground of entry fields and lists. The grid tests expect value cells on it, and
// header and name cells on the button face.
QColor systemWindow()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Base);
}

// Draws one grid cell into an image of the cell's size.
QImage drawnCell(const StringGrid *grid, int column, int row, QSize size = {100, 24})
{
    // A new QImage holds undefined pixels, so it is filled first. Magenta is a colour no test
    // expects: a part of the cell that drawCell leaves unpainted shows up in the pixel checks.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    // Calls the drawing directly, so the result does not depend on the grid being visible,
    // scrolled or as wide as the image. The cell's corner is at (0, 0), which makes image
    // coordinates cell coordinates.
    grid->drawCell(painter, column, row, QRect(QPoint(0, 0), size), false);
    return image;
}

// Text is drawn antialiased: a colour counts as present when some pixel comes close to it
// (its channels' differences summing to less than 60).
bool containsColour(const QImage &image, const QColor &colour)
{
    // For navy (0, 0, 128) a pixel (20, 20, 140) differs by 20 + 20 + 12 = 52 and counts; (30, 30,
    // 128) differs by 60 and does not.
    return hasPixel(image, colour, 59);
}

// A settings control's value: a list's position or an edit's number.
int valueOf(const QWidget *control)
{
    // Takes a combo box or a spin box and nothing else: the second cast is used without a test for
    // null. A combo box with no entry chosen gives -1.
    if (const auto *box = qobject_cast<const QComboBox *>(control))
        return box->currentIndex();
    return qobject_cast<const QSpinBox *>(control)->value();
}

// Climbs from the parent upwards, so the innermost area around w is found and w itself is not
// considered. Returns null when there is none; callers check that before using the result.
QScrollArea *scrollAreaAround(QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p))
            return area;
    return nullptr;
}

} // namespace

// QTest finds the private slots through the meta-object and runs them in the order of their
// declaration. init and cleanup are special names, called around each test, and the _data
// functions are called to fill tables; none of them counts as a test.
class TestTForm1 : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowIsFixedAndCentred();
    void captionFontAndColours();
    void boldIsReallyBold();
    void regionsHaveTheirDesignedSizes();
    void splitterKeepsBothSidesAtLeastItsMinimum();
    void squeezedPagesScrollInsteadOfSquashing_data();
    void squeezedPagesScrollInsteadOfSquashing();
    void toolButton_data();
    void toolButton();
    void statusLightAtStart();
    void statusLightFollowsTheSetter();
    void statusLightGoesOutWithPolling();
    void statusPane_data();
    void statusPane();
    void pageControlsHiddenAtStart();
    void tabTexts_data();
    void tabTexts();
    void tabsCanBeHiddenOneByOne();
    void pickList_data();
    void pickList();
    void numericEdit_data();
    void numericEdit();
    void numericEditShowsThousandsSeparated();
    void wheelChangesASettingOnlyWithFocus_data();
    void wheelChangesASettingOnlyWithFocus();
    void wheelOverAnUnfocusedSettingScrollsThePage();
    void startAddressCaptions_data();
    void startAddressCaptions();
    void iecGridAsDesigned();
    void diagnosticsGridAsDesigned();
    void valueGridDrawing();
    void tsGridAsDesigned();
    void tsGridDrawsRowsFromOutside();
    void tsChangeTimeFormat();
    void firmwareControls();
    void tuTabAsDesigned();
    void tuScrollBoxFollowsRowsAndWheel();
    void tuScrollBoxAddsUpPartsOfANotch_data();
    void tuScrollBoxAddsUpPartsOfANotch();
    void monitorAsDesigned();
    void retroBoxAsDesigned();
    void clicksComeOutAsSignals();
    void connectButtonIsAToggle();
    void formCloseIsSignalled();
    void renderForReview();

private:
    // Owned by the test class and valid between init and cleanup. Tests use it without a check, as
    // QTest does not run a test whose init failed.
    TForm1 *form = nullptr;
};

void TestTForm1::init()
{
    form = new TForm1;
    form->show();
    // Waits until the window is really on screen. Before that its final position, the layout of
    // its children and the window's activation are not settled.
    QVERIFY(QTest::qWaitForWindowExposed(form));
}

void TestTForm1::cleanup()
{
    delete form;
    // Leaves no pointer to the deleted window between two tests.
    form = nullptr;
}

void TestTForm1::windowIsFixedAndCentred()
{
    QCOMPARE(form->size(), QSize(882, 696));
    // Equal minimum and maximum sizes are what keeps the user from resizing the window; the size
    // alone would say nothing about that.
    QCOMPARE(form->minimumSize(), QSize(882, 696));
    QCOMPARE(form->maximumSize(), QSize(882, 696));
    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // One pixel of tolerance is needed because QRect::center works in whole numbers: a window 882
    // wide at x = 0 covers columns 0 to 881 and gives 881 / 2 = 440, not 440.5. The window and the
    // screen can round differently.
    const QPoint offset = form->geometry().center() - area.center();
    QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
             qPrintable(QStringLiteral("off centre by %1,%2").arg(offset.x()).arg(offset.y())));
}

void TestTForm1::captionFontAndColours()
{
    QCOMPARE(form->windowTitle(), QStringLiteral("Конфигуратор модуля дискретных сигналов ЗТЛ"));
    QCOMPARE(form->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(form->font().pixelSize(), 13);
    QCOMPARE(form->palette().color(QPalette::WindowText), navy);
    QCOMPARE(form->palette().color(QPalette::Window), systemButtonFace());
    // font().family() is only the name that was asked for, while QFontInfo tells which font was
    // matched to it. This checks that the request for Tahoma ends at the family returned by
    // installDesignFonts and not at some system fallback.
    QCOMPARE(QFontInfo(form->font()).family(), installDesignFonts());
}

namespace {

// Dark pixels of text drawn in font, black on white.
int inkOf(const QFont &font, const QString &text)
{
    QImage image(400, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(4, 28, text);
    }
    // A pixel counts as ink when its grey value is below 128, that is, nearer to black than to
    // white. The light fringes of antialiased letters stay out, so the count follows the thickness
    // of the strokes.
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qGray(image.pixel(x, y)) < 128;
    return ink;
}

} // namespace

// Grid headers, "Подтверждение выполнения ТУ" and the last switched TU are bold: the window's
// font has a real bold face (not regular letters spread apart) and has the sign "№".
void TestTForm1::boldIsReallyBold()
{
    const QString text = QStringLiteral("Подтверждение выполнения ТУ");
    QFont regular = form->font();
    // Both fonts get the same size, so that weight is the one thing that differs between the two
    // counts.
    regular.setPixelSize(11);
    QFont bold = regular;
    bold.setBold(true);
    QVERIFY(QFontInfo(bold).bold());
    const int regularInk = inkOf(regular, text);
    const int boldInk = inkOf(bold, text);
    // The bold flag does not tell how the letters look, so the drawn ink is compared. Bold has to
    // cover more than 1.3 times the regular ink: with 500 regular pixels the limit is 500 * 13 /
    // 10 = 650. Multiplying first keeps the whole-number division from losing the fraction.
    QVERIFY2(boldInk > regularInk * 13 / 10,
             qPrintable(QString("ink %1 bold, %2 regular").arg(boldInk).arg(regularInk)));
    // QRawFont looks at this one font file. Drawing the sign would not prove anything, since Qt
    // quietly takes a missing glyph from another font.
    QVERIFY(QRawFont::fromFont(regular).supportsCharacter(QChar(0x2116))); // "№"
}

void TestTForm1::regionsHaveTheirDesignedSizes()
{
    // The regions are nested at different depths, and geometry() is relative to the direct parent.
    // Mapping to the form gives them all one origin, so that they can be compared with each other.
    const auto inForm = [this](const QWidget *w) {
        return QRect(w->mapTo(form, QPoint(0, 0)), w->size());
    };
    QCOMPARE(inForm(form->Panel1), QRect(0, 0, 882, 36));
    QCOMPARE(inForm(form->RzStatusBar1), QRect(0, 696 - 19, 882, 19));
    // Counted up from the lower edge: the status bar begins at 696 - 19 = 677 and the monitor
    // group at 677 - 180 = 497.
    QCOMPARE(inForm(form->MonitorMessZTLBox), QRect(0, 696 - 19 - 180, 882, 180));
    QCOMPARE(form->Splitter1->handleWidth(), 4);
    const QRect settings = inForm(form->ConfigZTLBox);
    QCOMPARE(settings.topLeft(), QPoint(0, 36));
    QCOMPARE(settings.width(), 313);
    // QRect::bottom is the last row inside the rectangle, hence the final 1: 696 - 19 - 180 - 4 -
    // 1 = 492. The splitter's handle then takes rows 493 to 496 and the monitor begins at 497.
    QCOMPARE(settings.bottom(), 696 - 19 - 180 - 4 - 1);
    const QRect state = inForm(form->StateDataZTLdBox);
    QCOMPARE(state.left(), 313);
    // Again the last column inside: 313 to 881 is a width of 569, which with the 313 of the
    // settings fills the 882 of the window.
    QCOMPARE(state.right(), 881);
    QCOMPARE(state.height(), settings.height());
    QCOMPARE(form->ConfigZTLBox->title(), QStringLiteral("Настройки"));
    QCOMPARE(form->StateDataZTLdBox->title(), QStringLiteral("Состояние/Управление"));
    QCOMPARE(form->MonitorMessZTLBox->title(), QStringLiteral("Монитор сообщений"));
}

void TestTForm1::splitterKeepsBothSidesAtLeastItsMinimum()
{
    // With collapsible children a splitter lets a side be dragged down to nothing, whatever its
    // minimum size.
    QVERIFY(!form->Splitter1->childrenCollapsible());
    QVERIFY(form->Splitter1->opaqueResize());
    // sizes() leaves out the handle, so this sum is what the two sides share and what setSizes can
    // give out.
    const int total = form->Splitter1->sizes().value(0) + form->Splitter1->sizes().value(1);
    // Asks for less than the lower side's minimum and then, below, for less than the upper side's.
    // Each time the squeezed side has to stop at 180 and the other gets the rest: of a total of
    // 637, the monitor would end with 637 - 180 = 457.
    form->Splitter1->setSizes({total - 10, 10});
    QCOMPARE(form->MonitorMessZTLBox->height(), 180);
    form->Splitter1->setSizes({10, total - 10});
    QCOMPARE(form->Splitter1->widget(0)->height(), 180);
    QCOMPARE(form->MonitorMessZTLBox->height(), total - 180);
}

void TestTForm1::squeezedPagesScrollInsteadOfSquashing_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("RS-485") << "TabSheet1";
    QTest::newRow("TC, ТУ") << "TabSheet2";
    QTest::newRow("МЭК") << "TabSheet4";
    QTest::newRow("diagnostics") << "TabStateModul";
}

// The splitter dragged up as far as it goes: the pages keep their controls at full size and
// scroll, so that every control can still be read.
void TestTForm1::squeezedPagesScrollInsteadOfSquashing()
{
    QFETCH(QString, page);
    QWidget *tab = form->findChild<QWidget *>(page);
    QVERIFY(tab);
    // A hidden page is not laid out, and its controls would still have the sizes they were created
    // with.
    form->PageConfigZTL->show();
    form->PageStateDataZTL->show();
    // A QTabWidget keeps its pages in an inner stacked widget, so the page's parent is that stack
    // and the tab widget is one level higher. Going up from the page serves both page controls
    // with the same line.
    qobject_cast<QTabWidget *>(tab->parentWidget()->parentWidget())->setCurrentWidget(tab);
    const int total = form->Splitter1->sizes().value(0) + form->Splitter1->sizes().value(1);
    // One pixel is less than the upper side may have; the splitter gives it its minimum of 180
    // instead, as the check after the events confirms.
    form->Splitter1->setSizes({1, total - 1});
    // The layouts inside the pages are redone through posted events, so they have to be processed
    // before any size is read.
    QCoreApplication::processEvents();
    QCOMPARE(form->Splitter1->widget(0)->height(), 180);

    QList<QWidget *> controls;
    for (QWidget *w : tab->findChildren<QWidget *>()) {
        // Picks the widgets a user reads or operates. Containers, scroll bars and the line edit
        // inside a spin box are left out, because they have no size of their own worth checking
        // here.
        const bool control = qobject_cast<QComboBox *>(w) || qobject_cast<QSpinBox *>(w) ||
                             qobject_cast<QLabel *>(w) || qobject_cast<StringGrid *>(w) ||
                             qobject_cast<QPushButton *>(w) || qobject_cast<QProgressBar *>(w);
        // isHidden asks whether the widget itself was hidden. Controls hidden by design are
        // skipped, while one that is merely scrolled out of sight is still checked.
        if (control && !w->isHidden())
            controls << w;
    }
    // With an empty list the loop below would pass without having checked anything.
    QVERIFY(!controls.isEmpty());
    for (QWidget *w : controls) {
        // Names the control in a failure message. The text is included because a label without an
        // object name could not be told from its neighbours otherwise.
        const QByteArray what =
            (w->metaObject()->className() + QStringLiteral(" ") + w->objectName() +
             QStringLiteral(" ") + w->property("text").toString())
                .toUtf8();
        // The smaller of the two hints is the limit, since a widget may rightly be lower than its
        // preferred height. Below both of them its text would be cut off.
        QVERIFY2(w->height() >= qMin(w->minimumSizeHint().height(), w->sizeHint().height()),
                 what.constData());
        QScrollArea *area = scrollAreaAround(w);
        // The scroll area has to lie inside the page. One around the whole page control would not
        // keep the page's own controls from being squashed.
        QVERIFY2(area && tab->isAncestorOf(area), what.constData());
        QWidget *body = area->widget();
        // Measured in the coordinates of the scrolled body, not of the viewport: a control may be
        // out of view, but outside the body no scrolling could bring it in.
        QVERIFY2(body->rect().contains(QRect(w->mapTo(body, QPoint(0, 0)), w->size())),
                 what.constData());
        QVERIFY(area->viewport()->height() >= 48); // two rows at least, not a sliver
        // The viewport's height plus the scroll bar's maximum is the furthest row that can be
        // reached. With a viewport of 100 and a body of 260 the maximum must be at least 160. The
        // next check does the same for the width.
        QVERIFY(body->height() <=
                area->viewport()->height() + area->verticalScrollBar()->maximum());
        QVERIFY(body->width() <=
                area->viewport()->width() + area->horizontalScrollBar()->maximum());
    }
}

void TestTForm1::toolButton_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("left");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("visible");
    // The left edges go up in steps of 37, the button's width of 35 and a gap of 2: the fourth
    // place is at 5 + 3 * 37 = 116.
    QTest::newRow("about") << "AboutBtn" << 5 << "О программе" << true;
    QTest::newRow("port") << "SetCOMPortBtn" << 42 << "Установка параметров COM порта" << true;
    QTest::newRow("connect") << "ConnectBtn" << 79 << "Включить опрос" << true;
    // This button and the next two are hidden at start and hold the places 116, 153 and 190, the
    // same as the visible save, load and report buttons further down. The rows are therefore right
    // for the start state alone.
    QTest::newRow("clock") << "SyncDateTimeBtn" << 116 << "Синхронизация  даты/времени" << false;
    QTest::newRow("read") << "ReadConfigBtn" << 153 << "Чтение конфигурации" << false;
    QTest::newRow("write") << "WriteConfigBtn" << 190 << "Запись конфигурации" << false;
    // Before a module is identified the file buttons follow ConnectBtn without a hole; with
    // the module's three buttons shown they move behind them (227 and 264).
    QTest::newRow("save file") << "SaveConfigFileBtn" << 116 << "Сохранить конфигурацию в файл"
                               << true;
    QTest::newRow("load file") << "LoadConfigFileBtn" << 153 << "Загрузить конфигурацию из файла"
                               << true;
    // The report follows the file buttons; it is there from the start, enabled with a module.
    QTest::newRow("report") << "ReportBtn" << 190 << "Протокол пусконаладки модуля" << true;
}

void TestTForm1::toolButton()
{
    QFETCH(QString, name);
    QFETCH(int, left);
    QFETCH(QString, hint);
    QFETCH(bool, visible);
    auto *button = form->findChild<QToolButton *>(name);
    QVERIFY(button);
    QCOMPARE(button->parentWidget(), form->Panel1);
    QCOMPARE(button->geometry(), QRect(left, 1, 35, 34));
    QCOMPARE(button->toolTip(), hint);
    // isVisible also needs every ancestor to be shown, so this relies on init having shown the
    // form.
    QCOMPARE(button->isVisible(), visible);
    QVERIFY(!button->icon().isNull());
}

void TestTForm1::statusLightAtStart()
{
    StatusLight *light = form->ConnectStatusLight;
    // The form's member and the child found by name must be one object; otherwise a lookup by name
    // would reach a different light.
    QCOMPARE(light, form->findChild<StatusLight *>(QStringLiteral("ConnectStatusLight")));
    QCOMPARE(light->geometry(), QRect(842, 2, 32, 32));
    QVERIFY(!light->isVisible());
    QVERIFY(!light->isLit());
    QCOMPARE(light->toolTip(), QStringLiteral("Состояние соединения"));
    // Compares two channels instead of naming a colour: unlit has to look red, whatever the exact
    // shade. The lit state is tested the same way with green ahead.
    QCOMPARE(light->currentColour().red() > light->currentColour().green(), true);
}

void TestTForm1::statusLightFollowsTheSetter()
{
    form->ConnectStatusLight->setState(true, QStringLiteral("Соединение установлено"));
    QVERIFY(form->ConnectStatusLight->isLit());
    QVERIFY(form->ConnectStatusLight->currentColour().green() >
            form->ConnectStatusLight->currentColour().red());
    QCOMPARE(form->ConnectStatusLight->toolTip(), QStringLiteral("Соединение установлено"));
    form->ConnectStatusLight->show();
    const QImage lit = form->ConnectStatusLight->grab().toImage();
    form->ConnectStatusLight->setState(false, QStringLiteral("Нет соединения"));
    QVERIFY(!form->ConnectStatusLight->isLit());
    QCOMPARE(form->ConnectStatusLight->toolTip(), QStringLiteral("Нет соединения"));
    const QImage unlit = form->ConnectStatusLight->grab().toImage();
    QVERIFY(lit != unlit);
    // Reads the drawn picture, so that what is painted is tested as well as what currentColour
    // reports. The middle is taken from the image's own size, as a grab on a screen with a higher
    // pixel ratio is larger than the widget's 32 by 32.
    const QColor centreLit = lit.pixelColor(lit.width() / 2, lit.height() / 2);
    const QColor centreUnlit = unlit.pixelColor(unlit.width() / 2, unlit.height() / 2);
    QVERIFY(centreLit.green() > centreLit.red());
    QVERIFY(centreUnlit.red() > centreUnlit.green());
}

// Whatever puts ConnectBtn up (here as a take-down of the views or the port-loss check does)
// hides the light: it never shows once polling is off. Putting it out is the exchange's, at the
// same moment (the main window's tests show both together).
void TestTForm1::statusLightGoesOutWithPolling()
{
    // Brings the form into the state of a running connection by hand. Clearing the button below
    // with setChecked emits toggled but not clicked, so the light must not depend on a click to
    // disappear.
    form->ConnectBtn->setChecked(true);
    form->ConnectStatusLight->show();
    form->ConnectStatusLight->setState(true, QStringLiteral("Соединение установлено"));
    form->ConnectBtn->setChecked(false);
    QVERIFY(form->ConnectStatusLight->isHidden());

    // and the click that switches polling off
    form->ConnectBtn->setChecked(true);
    form->ConnectStatusLight->show();
    form->ConnectStatusLight->setState(true, QStringLiteral("Соединение установлено"));
    // click() on a checked button clears it and emits both toggled and clicked, which makes this
    // the user's way of ending the polling.
    form->ConnectBtn->click();
    QVERIFY(form->ConnectStatusLight->isHidden());
}

void TestTForm1::statusPane_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("hint");
    // The panes lie edge to edge, so each left edge is the sum of the widths before it: 145, 145 +
    // 163 = 308, 308 + 214 = 522. Changing one width moves all the panes after it.
    QTest::newRow("settings") << "ComPortSettingPane" << 0 << 145 << "Параметры COM порта";
    QTest::newRow("state") << "ComPorStatePane" << 145 << 163
                           << "Состояние COM порта, протокол, адрес ЗТЛ";
    QTest::newRow("firmware") << "InfoFirmwarePane" << 308 << 214 << "Версия ПО";
    QTest::newRow("clock") << "DevDateTimePane" << 522 << 263 << "Дата/Время ЗТЛ";
}

void TestTForm1::statusPane()
{
    QFETCH(QString, name);
    QFETCH(int, left);
    QFETCH(int, width);
    QFETCH(QString, hint);
    auto *pane = form->findChild<QLabel *>(name);
    QVERIFY(pane);
    QCOMPARE(pane->parentWidget(), form->RzStatusBar1);
    QCOMPARE(pane->x(), left);
    QCOMPARE(pane->width(), width);
    QCOMPARE(pane->toolTip(), hint);
    QVERIFY(pane->text().isEmpty());
    // alignment() holds the horizontal and the vertical flags together, so the left flag is picked
    // out with a mask; a comparison for equality would fail on the vertical part.
    QVERIFY(pane->alignment() & Qt::AlignLeft);
    QCOMPARE(pane->font().pixelSize(), 11);
    QCOMPARE(pane->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(pane->palette().color(QPalette::WindowText), navy);
}

void TestTForm1::pageControlsHiddenAtStart()
{
    QVERIFY(!form->PageConfigZTL->isVisible());
    QVERIFY(!form->PageStateDataZTL->isVisible());
    QVERIFY(!form->ReadRetroBox->isVisible());
    // The monitor is the one large area in use from the start, and it must be empty then: no lines
    // counted and no text.
    QVERIFY(form->MonitorMessRichEdit->isVisible());
    QCOMPARE(form->MonitorMessRichEdit->lineCount(), 0);
    QVERIFY(form->MonitorMessRichEdit->toPlainText().isEmpty());
    QCOMPARE(form->PageConfigZTL->currentWidget(), form->TabSheet1);
    QCOMPARE(form->PageStateDataZTL->currentWidget(), form->TabStateModul);
    QCOMPARE(form->PageConfigZTL->tabShape(), QTabWidget::Rounded);
    // Done last, because showing the page control ends the start state that the lines above check.
    form->PageConfigZTL->show();
    QCOMPARE(form->PageConfigZTL->tabBar()->tabRect(0).height(), 22);
}

void TestTForm1::tabTexts_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("text");
    QTest::newRow("rs485") << "TabSheet1"
                           << "RS-485";
    QTest::newRow("ts tu") << "TabSheet2"
                           << "TC, ТУ";
    QTest::newRow("iec") << "TabSheet4"
                         << "МЭК-870-5-101";
    QTest::newRow("diagnostics") << "TabStateModul"
                                 << "Диагностика";
    QTest::newRow("ts") << "TabDIModul"
                        << "Телесигнализация";
    QTest::newRow("tu") << "TabDOModul"
                        << "Телеуправление";
}

void TestTForm1::tabTexts()
{
    QFETCH(QString, page);
    QFETCH(QString, text);
    auto *widget = form->findChild<QWidget *>(page);
    QVERIFY(widget);
    auto *pages = qobject_cast<QTabWidget *>(widget->parentWidget()->parentWidget());
    QVERIFY(pages);
    QCOMPARE(pages->tabText(pages->indexOf(widget)), text);
    // A tab's being shown is separate from the page control's being visible: the controls are
    // hidden at start, yet all of their tabs count as shown.
    QVERIFY(form->isTabShown(widget));
}

void TestTForm1::tabsCanBeHiddenOneByOne()
{
    // Each step also looks at the tabs that were not touched. Hiding one must leave its neighbours
    // alone and must not renumber them.
    form->setTabShown(form->TabDIModul, false);
    QVERIFY(!form->isTabShown(form->TabDIModul));
    QVERIFY(form->isTabShown(form->TabDOModul));
    QVERIFY(form->isTabShown(form->TabStateModul));
    form->setTabShown(form->TabDOModul, false);
    form->setTabShown(form->TabDIModul, true);
    QVERIFY(form->isTabShown(form->TabDIModul));
    QVERIFY(!form->isTabShown(form->TabDOModul));
    // Asks the QTabWidget itself, by position. At this point TabDOModul is the one hidden tab, and
    // it must still be found at index 2 after its neighbour was hidden and shown again.
    QVERIFY(!form->PageStateDataZTL->isTabVisible(2));
}

void TestTForm1::pickList_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("initial");
    // The lists are compared entry by entry, so the order counts as well as the wording. An entry
    // put in the middle would shift the position of those after it.
    QTest::newRow("baud") << "BaudRateBox"
                          << QStringList{"2400", "4800", "9600", "19200", "57600", "115200"}
                          << "19200";
    QTest::newRow("parity") << "ParityBox" << QStringList{"Нет", "Нечет", "Чет"} << "Нет";
    QTest::newRow("stop bits") << "StopBitBox" << QStringList{"1", "2"} << "1";
    QTest::newRow("protocol") << "ProtokolBox" << QStringList{"Modbus-RTU", "МЭК-870-5-101"}
                              << "Modbus-RTU";
    QTest::newRow("scheme") << "SchemeControlTUBox"
                            << QStringList{"Двухрелейная", "Двухрелейная (подтв.)",
                                           "Дискретный выход"}
                            << "Двухрелейная";
}

void TestTForm1::pickList()
{
    QFETCH(QString, name);
    QFETCH(QStringList, items);
    QFETCH(QString, initial);
    // the window's own lists, not the port dialog's of the same names
    auto *box = form->ConfigZTLBox->findChild<QComboBox *>(name);
    QVERIFY(box);
    QCOMPARE(itemsOf(box), items);
    QCOMPARE(box->currentText(), initial);
    // In a list that cannot be edited the user can only choose one of these entries, so no other
    // text has to be handled.
    QVERIFY(!box->isEditable());
}

void TestTForm1::numericEdit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("initial");
    // Each initial value has to lie within its range, limits included, because the test expects
    // the edit not to be refused before anything is entered.
    QTest::newRow("net address") << "NetAddressEdit" << 0 << 254 << 1;
    QTest::newRow("max length") << "MaxLenMessEdit" << 32 << 255 << 255;
    QTest::newRow("ts filter") << "MinTimeTSEdit" << 10 << 100 << 10;
    QTest::newRow("tu duration") << "RunTimeTUEdit" << 1000 << 60000 << 2000;
    QTest::newRow("tu delay") << "DelayNumerTUEdit" << 0 << 60000 << 0;
    QTest::newRow("group duration") << "RunTimeGroupTUEdit" << 0 << 60000 << 0;
    QTest::newRow("group delay") << "DelayGroupTUEdit" << 0 << 60000 << 0;
    // designed 0 to 65280, not enforced: the whole 16-bit field is accepted
    QTest::newRow("ts start") << "StartAddrTSEdit" << 0 << 65535 << 0;
    QTest::newRow("tu start") << "StartAddrTUEdit" << 0 << 65535 << 0;
}

void TestTForm1::numericEdit()
{
    QFETCH(QString, name);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, initial);
    auto *edit = form->ConfigZTLBox->findChild<NumericEdit *>(name);
    QVERIFY(edit);
    QCOMPARE(edit->minimum(), minimum);
    QCOMPARE(edit->maximum(), maximum);
    QCOMPARE(edit->value(), initial);
    QVERIFY(!edit->isRefused());
    // The locale is fixed, so the expected texts do not change with the machine's language. The
    // tooltip must name both limits grouped in that way, for instance 60000 with a no-break space
    // after the 60.
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    QVERIFY(edit->toolTip().contains(NumericEdit::formatValue(minimum, ru)));
    QVERIFY(edit->toolTip().contains(NumericEdit::formatValue(maximum, ru)));
    // A number outside the range stays as it is, shown refused; it is not pulled into the range.
    for (const int outside : {maximum + 1, minimum - 1}) {
        edit->setValue(outside);
        QCOMPARE(edit->value(), outside);
        QVERIFY(edit->isRefused());
    }
    // The refusal follows the value held now. Entering the limit itself, which belongs to the
    // range, has to lift it.
    edit->setValue(minimum);
    QVERIFY(!edit->isRefused());
}

void TestTForm1::numericEditShowsThousandsSeparated()
{
    form->RunTimeTUEdit->setValue(60000);
    QCOMPARE(form->RunTimeTUEdit->text(), QStringLiteral("60") + nbsp + QStringLiteral("000"));
    form->StartAddrTUEdit->setValue(65280);
    QCOMPARE(form->StartAddrTUEdit->text(), QStringLiteral("65") + nbsp + QStringLiteral("280"));
    // A number below 1000 has no group to separate and stays as it is.
    form->MaxLenMessEdit->setValue(255);
    QCOMPARE(form->MaxLenMessEdit->text(), QStringLiteral("255"));
}

void TestTForm1::wheelChangesASettingOnlyWithFocus_data()
{
    QTest::addColumn<QString>("name");
    // These are the five lists of pickList and the nine edits of numericEdit. A settings control
    // added to either table needs a row here too.
    for (const char *name : {"BaudRateBox", "ParityBox", "StopBitBox", "NetAddressEdit",
                             "ProtokolBox", "MaxLenMessEdit", "MinTimeTSEdit", "RunTimeTUEdit",
                             "DelayNumerTUEdit", "RunTimeGroupTUEdit", "DelayGroupTUEdit",
                             "SchemeControlTUBox", "StartAddrTSEdit", "StartAddrTUEdit"})
        QTest::newRow(name) << name;
}

// The wheel over a settings control that does not have the focus leaves its value alone (and
// does not give it the focus); once the user has clicked or tabbed into it, the wheel changes it.
void TestTForm1::wheelChangesASettingOnlyWithFocus()
{
    QFETCH(QString, name);
    form->PageConfigZTL->show();
    QWidget *control = form->ConfigZTLBox->findChild<QWidget *>(name);
    QVERIFY(control);
    // Only a visible widget can take the focus, so the page that holds the control is brought to
    // the front. The control is on one of these two pages.
    for (QWidget *page : {form->TabSheet1, form->TabSheet2})
        if (page->isAncestorOf(control))
            form->PageConfigZTL->setCurrentWidget(page);
    // Starts where one step down has room to go. An edit begins in the middle of its range,
    // NetAddressEdit at (0 + 254) / 2 = 127, and a list at its first entry, since a turn down
    // moves towards the last. At the end of the range the value could not change and the final
    // check would fail.
    if (auto *edit = qobject_cast<NumericEdit *>(control))
        edit->setValue((edit->minimum() + edit->maximum()) / 2);
    else
        qobject_cast<QComboBox *>(control)->setCurrentIndex(0);
    form->activateWindow();
    // hasFocus is true only in the active window, so without this the part with the focus could
    // not work.
    QVERIFY(QTest::qWaitForWindowActive(form));
    // Showing the page can hand the focus to one of its controls, perhaps the one under test. It
    // is taken away so that the first turn really meets a control without focus.
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();

    const int before = valueOf(control);
    turnWheel(control, -120);
    QCOMPARE(valueOf(control), before);
    // Unchanged is not enough: had the wheel given the control the focus, the next turn would
    // change the setting after all.
    QVERIFY(!control->hasFocus());

    control->setFocus(Qt::MouseFocusReason);
    // The focus may arrive a little later through the event loop, so it is waited for instead of
    // being read once.
    QTRY_VERIFY(control->hasFocus());
    turnWheel(control, -120);
    // Tests that the value moved, not how far, because lists and edits have steps of different
    // sizes.
    QVERIFY(valueOf(control) != before);
}

// A wheel that a settings control does not take scrolls the page under it.
void TestTForm1::wheelOverAnUnfocusedSettingScrollsThePage()
{
    form->PageConfigZTL->show();
    form->PageConfigZTL->setCurrentWidget(form->TabSheet2);
    const int total = form->Splitter1->sizes().value(0) + form->Splitter1->sizes().value(1);
    // At its normal height the page may fit and have nothing to scroll. Pushing the upper side
    // down to its minimum makes it higher than its viewport.
    form->Splitter1->setSizes({1, total - 1});
    QCoreApplication::processEvents();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    QScrollArea *area = scrollAreaAround(form->MinTimeTSEdit);
    QVERIFY(area);
    QScrollBar *bar = area->verticalScrollBar();
    // A precondition for the last check: a bar without a range would stay at 0 even if the wheel
    // event had reached the page.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);
    const int before = form->MinTimeTSEdit->value();
    turnWheel(form->MinTimeTSEdit, -120);
    QCOMPARE(form->MinTimeTSEdit->value(), before);
    // Qt offers a wheel event that a widget ignores to its parent, and so on up to the scroll
    // area. The distance depends on the style and the system's settings, so any move down is
    // enough.
    QVERIFY(bar->value() > 0);
}

void TestTForm1::startAddressCaptions_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("caption");
    // The caption has four upper-case digits with leading zeros: 171 is 10 * 16 + 11, so AB, shown
    // as 00AB. Zero is not in the table, because the edits already hold it at start and setting it
    // again would not count as a change.
    QTest::newRow("256") << 256 << "0100(Hex)";
    QTest::newRow("4660") << 4660 << "1234(Hex)";
    QTest::newRow("65280") << 65280 << "FF00(Hex)";
    QTest::newRow("171") << 171 << "00AB(Hex)";
    QTest::newRow("65535") << 65535 << "FFFF(Hex)";
}

void TestTForm1::startAddressCaptions()
{
    QFETCH(int, value);
    QFETCH(QString, caption);
    // At start the caption is a bare 0 and not 0000(Hex): it gets its four digits once the change
    // handler has run.
    QCOMPARE(form->StartAddrTSHex->text(), QStringLiteral("0"));
    QCOMPARE(form->StartAddrTUHex->text(), QStringLiteral("0"));
    form->StartAddrTSEdit->setValue(value);
    QCOMPARE(form->StartAddrTSHex->text(), caption);
    // Setting the TS address must leave the TU caption alone; each edit writes its own caption.
    QCOMPARE(form->StartAddrTUHex->text(), QStringLiteral("0"));
    form->StartAddrTUEdit->setValue(value);
    QCOMPARE(form->StartAddrTUHex->text(), caption);
    // applying a value the edit already holds still writes the caption
    form->StartAddrTSEdit->setValue(0);
    // Setting the edit to 0 has just written the caption. It is put back to the bare 0, so that
    // the text checked at the end can come only from the handler called by hand.
    form->StartAddrTSHex->setText(QStringLiteral("0"));
    form->StartAddrTSEditChange();
    QCOMPARE(form->StartAddrTSHex->text(), QStringLiteral("0000(Hex)"));
}

void TestTForm1::iecGridAsDesigned()
{
    StringGrid *grid = form->ParamIEC870StringGrid;
    QVERIFY(form->TabSheet4->isAncestorOf(grid));
    QCOMPARE(grid->gridColumnCount(), 2);
    QCOMPARE(grid->gridRowCount(), 5);
    QCOMPARE(grid->gridColumnWidth(0), 220);
    QCOMPARE(grid->gridColumnWidth(1), 72);
    // A disabled grid takes no clicks or keys and serves for display. Filling it from the program
    // still works, as the calls below show.
    QVERIFY(!grid->isEnabled());
    QVERIFY(!grid->showGrid());
    QCOMPARE(grid->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(grid->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The grid takes the column first and the row second: (1, 4) is the value column in the last
    // of the five rows.
    grid->setCell(0, 0, QStringLiteral("Наименование"));
    grid->setCell(1, 4, QStringLiteral("2"));
    QCOMPARE(grid->cell(0, 0), QStringLiteral("Наименование"));
    QCOMPARE(grid->cell(1, 4), QStringLiteral("2"));
    // Row 5 is one past the end. Reading there gives an empty text and not a fault.
    QVERIFY(grid->cell(1, 5).isEmpty());
}

void TestTForm1::diagnosticsGridAsDesigned()
{
    StringGrid *grid = form->ValueDiagnosticsdGrid;
    QVERIFY(form->TabStateModul->isAncestorOf(grid));
    QCOMPARE(grid->gridColumnCount(), 2);
    QCOMPARE(grid->gridRowCount(), 11);
    QCOMPARE(grid->gridColumnWidth(0), 157);
    QCOMPARE(grid->gridColumnWidth(1), 371);
    QCOMPARE(grid->defaultRowHeight(), 24);
    QVERIFY(!grid->isEnabled());
    QVERIFY(!grid->showGrid());
    // every row shows without scrolling
    form->PageStateDataZTL->show();
    // Eleven rows of 24 pixels need 264 in height. Each value cell must lie wholly inside the
    // grid, since a disabled grid gives the user no way to scroll to a hidden one.
    for (int row = 0; row < 11; ++row) {
        const QRect r = grid->cellRect(1, row);
        QCOMPARE(r.height(), 24);
        QVERIFY2(grid->rect().contains(r), qPrintable(QString::number(row)));
    }
}

void TestTForm1::valueGridDrawing()
{
    StringGrid *grid = form->ValueDiagnosticsdGrid;
    // The header cell and the name cell get the same text, so that a difference between their two
    // images can come only from the way they are drawn.
    grid->setCell(0, 0, QStringLiteral("Наименование"));
    grid->setCell(0, 1, QStringLiteral("Наименование"));
    grid->setCell(1, 1, QStringLiteral("ЗТЛ-18/18-24"));
    const QImage header = drawnCell(grid, 0, 0);
    const QImage nameCell = drawnCell(grid, 0, 1);
    const QImage valueCell = drawnCell(grid, 1, 1);
    // Row 10 was given no text. Its value cell must still be painted with its ground, and being
    // empty it can be read in the middle.
    const QImage emptyValue = drawnCell(grid, 1, 10);
    // fill colours, read in the corner away from the text
    QCOMPARE(header.pixelColor(99, 23), systemButtonFace());
    QCOMPARE(nameCell.pixelColor(99, 23), systemButtonFace());
    QCOMPARE(valueCell.pixelColor(99, 23), systemWindow());
    QCOMPARE(emptyValue.pixelColor(50, 12), systemWindow());
    // text in navy, starting two pixels in; the header in bold
    QVERIFY(containsColour(nameCell, navy));
    QVERIFY(header != nameCell);
    for (int y = 0; y < 24; ++y) {
        QCOMPARE(nameCell.pixelColor(0, y), systemButtonFace());
        QCOMPARE(nameCell.pixelColor(1, y), systemButtonFace());
    }
    // The top row of pixels has to be plain ground as well, so the cell has neither a grid line
    // nor a frame there.
    for (int x = 0; x < 100; ++x)
        QCOMPARE(nameCell.pixelColor(x, 0), systemButtonFace());
}

void TestTForm1::tsGridAsDesigned()
{
    TsGrid *grid = form->DIStringGrid;
    QCOMPARE(grid->parentWidget(), form->TabDIModul);
    QCOMPARE(grid->geometry(), QRect(11, 10, 510, 196));
    QCOMPARE(grid->gridColumnCount(), 6);
    // The columns take 18 + 76 + 77 + 52 + 172 + 16 = 411 of the grid's 510 pixels.
    const int widths[] = {18, 76, 77, 52, 172, 16};
    for (int c = 0; c < 6; ++c)
        QCOMPARE(grid->gridColumnWidth(c), widths[c]);
    QVERIFY(!grid->showGrid());
    QVERIFY(grid->frameShape() != QFrame::NoFrame);
    QCOMPARE(grid->palette().color(QPalette::Base), systemButtonFace());
    // One header row and 36 channels, so channel n stands in row n and the last one in row 36.
    grid->setGridRowCount(1 + 36);
    QCOMPARE(grid->gridRowCount(), 37);
    grid->setCell(1, 36, QStringLiteral("ТС - 36"));
    QCOMPARE(grid->cell(1, 36), QStringLiteral("ТС - 36"));
}

void TestTForm1::tsGridDrawsRowsFromOutside()
{
    TsGrid *grid = form->DIStringGrid;
    grid->setGridRowCount(3);
    grid->setCell(1, 1, QStringLiteral("ТС - 1"));
    TsChannel on;
    on.markImage = ImageArrowRight;
    on.flagImage = ImageBlueDot;
    on.stateText = QStringLiteral("Включено");
    on.bufferText = QStringLiteral("7");
    on.changeTime = QDateTime(QDate(2025, 2, 3), QTime(9, 5, 7, 12));
    // Copied from the first row, so the two differ in their pictures and state text and share the
    // buffer and the time.
    TsChannel off = on;
    off.markImage = ImageRedCross;
    off.flagImage = ImageQuestion;
    off.stateText = QStringLiteral("Отключено");
    // The list does not include the header: its first entry is drawn in grid row 1 and its second
    // in row 2. Column 1 and the header take their texts from setCell instead.
    grid->setRows({on, off});
    QCOMPARE(grid->rows().size(), 2);

    const QSize square(24, 24);
    // column 0 and 5: the pictures stretched to the cell
    const QImage mark = drawnCell(grid, 0, 1, square);
    // Builds the expected cell from the same picture, ground and image format, so that the two
    // images can be compared pixel for pixel. This also shows that the picture is stretched over
    // the whole square without a margin.
    QImage expected(square, QImage::Format_ARGB32);
    expected.fill(systemButtonFace());
    {
        QPainter p(&expected);
        form->ImageListZTL.draw(p, QRect(QPoint(0, 0), square), ImageArrowRight);
    }
    QCOMPARE(mark, expected);
    // Equal images here would mean that a row's own picture number is not used; column 0 is
    // checked against its second row in the same way.
    QVERIFY(drawnCell(grid, 5, 1, square) != drawnCell(grid, 5, 2, square));
    QVERIFY(mark != drawnCell(grid, 0, 2, square));
    // column 2: red on, green off, on the window colour
    const QImage stateOn = drawnCell(grid, 2, 1);
    const QImage stateOff = drawnCell(grid, 2, 2);
    QVERIFY(containsColour(stateOn, QColor(255, 0, 0)));
    // The wrong colour has to be absent too, or a cell that mixed both would pass.
    QVERIFY(!containsColour(stateOn, QColor(0, 128, 0)));
    QVERIFY(containsColour(stateOff, QColor(0, 128, 0)));
    QCOMPARE(stateOn.pixelColor(99, 23), systemWindow());
    // column 3 on white, column 4 on the button face, both navy
    const QImage buffer = drawnCell(grid, 3, 1);
    QCOMPARE(buffer.pixelColor(99, 23), systemWindow());
    QVERIFY(containsColour(buffer, navy));
    // Drawn at the column's real width, as the long text would be cut in the default 100 pixels;
    // the free corner moves to (171, 23).
    const QImage time = drawnCell(grid, 4, 1, QSize(172, 24));
    QCOMPARE(time.pixelColor(171, 23), systemButtonFace());
    QVERIFY(containsColour(time, navy));
    // a state text other than the two is navy
    grid->setRows({TsChannel{}, off});
    QVERIFY(containsColour(drawnCell(grid, 2, 1), navy));
    // a row without data draws without fault
    drawnCell(grid, 2, 3);
    // header bold in navy on the button face
    grid->setCell(2, 0, QStringLiteral("Состояние"));
    const QImage header = drawnCell(grid, 2, 0);
    QVERIFY(containsColour(header, navy));
    QCOMPARE(header.pixelColor(99, 23), systemButtonFace());
}

// Column 4 shows the change time; a time that is not known (the module's stamp was no valid
// date and time) shows dashes of the same width, not an empty cell.
void TestTForm1::tsChangeTimeFormat()
{
    TsGrid *grid = form->DIStringGrid;
    grid->setGridRowCount(4);
    QList<TsChannel> rows(3);
    // Chosen to show the leading zeros: 9 hours, 5 minutes, 7 seconds and 12 milliseconds must
    // come out as 09:05:07.012. The second time has all its places filled, at the end of a day and
    // a year.
    rows[0].changeTime = QDateTime(QDate(2025, 2, 3), QTime(9, 5, 7, 12));
    rows[1].changeTime = QDateTime(QDate(2031, 12, 31), QTime(23, 59, 59, 999));
    // A default QDateTime is invalid, which is how a row says that its time is not known.
    rows[2].changeTime = QDateTime();
    grid->setRows(rows);
    QCOMPARE(grid->displayText(4, 1), QStringLiteral(" 09:05:07.012 / 03.02.2025"));
    QCOMPARE(grid->displayText(4, 2), QStringLiteral(" 23:59:59.999 / 31.12.2031"));
    QCOMPARE(grid->displayText(4, 3), QStringLiteral(" --:--:--.--- / --.--.----"));
    // All these texts have 26 characters: a leading space, 12 for the time, 3 for the separator
    // and 10 for the date.
    QCOMPARE(grid->displayText(4, 3).size(), grid->displayText(4, 1).size());
    // the cell is drawn with that text, in navy
    const QImage unknown = drawnCell(grid, 4, 3, {180, 24});
    QVERIFY(containsColour(unknown, navy));
}

void TestTForm1::firmwareControls()
{
    QVERIFY(form->TabStateModul->isAncestorOf(form->UpdateFWBtn));
    QCOMPARE(form->UpdateFWBtn->text(), QStringLiteral("Обновить ПО"));
    QVERIFY(form->TabStateModul->isAncestorOf(form->ProgressLoadFW));
    QCOMPARE(form->ProgressLoadFW->minimum(), 0);
    QCOMPARE(form->ProgressLoadFW->maximum(), 100);
    QCOMPARE(form->ProgressLoadFW->toolTip(), QStringLiteral("Индикатор загрузки ПО"));
    QVERIFY(form->TabStateModul->isAncestorOf(form->TextProgressLoadFW));
    QCOMPARE(form->TextProgressLoadFW->text(), QStringLiteral("Обновление ... %"));
    // the controls lie below the grid, inside the tab
    form->PageStateDataZTL->show();
    const QRect grid = form->ValueDiagnosticsdGrid->geometry();
    // The three pointers have different types, and a list in braces needs a single one, hence the
    // casts to their common base.
    for (const QWidget *w :
         {static_cast<QWidget *>(form->UpdateFWBtn), static_cast<QWidget *>(form->ProgressLoadFW),
          static_cast<QWidget *>(form->TextProgressLoadFW)}) {
        QVERIFY(w->y() > grid.bottom());
        QVERIFY(w->parentWidget()->rect().contains(w->geometry()));
    }
}

void TestTForm1::tuTabAsDesigned()
{
    form->PageStateDataZTL->show();
    // Only the current page is laid out to its full size, and the widths and heights below are
    // taken from the tab.
    form->PageStateDataZTL->setCurrentWidget(form->TabDOModul);
    QCOMPARE(form->pnl1->parentWidget(), form->TabDOModul);
    QCOMPARE(form->pnl1->geometry(), QRect(0, 0, form->TabDOModul->width(), 50));
    QVERIFY(form->pnl1->font().bold());
    QCOMPARE(form->pnl1->palette().color(QPalette::WindowText), navy);

    QCheckBox *confirm = form->ConfirmTUBox;
    QCOMPARE(confirm->parentWidget(), form->pnl1);
    QCOMPARE(confirm->geometry(), QRect(150, 5, 242, 17));
    QCOMPARE(confirm->text(), QStringLiteral("Подтверждение выполнения ТУ"));
    QVERIFY(confirm->isChecked());
    // Right-to-left puts the box on the right of its text.
    QCOMPARE(confirm->layoutDirection(), Qt::RightToLeft);
    QVERIFY(confirm->isVisible());

    QHeaderView *header = form->HeaderControl1;
    QCOMPARE(header->parentWidget(), form->pnl1);
    QCOMPARE(header->geometry(), QRect(3, 23, 555, 24));
    QCOMPARE(header->count(), 5);
    // The sections take 25 + 3 * 80 + 200 = 465 pixels, so part of the header's 555 stays free on
    // the right.
    const int widths[] = {25, 80, 80, 80, 200};
    const QStringList texts = {"", "Параметр", "Вкл.", "Откл.", "Время"};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(header->sectionSize(i), widths[i]);
        QCOMPARE(header->model()->headerData(i, Qt::Horizontal).toString(), texts.at(i));
    }
    QCOMPARE(header->sectionResizeMode(0), QHeaderView::Fixed);
    // With sections that cannot be clicked the header serves as a caption row and offers no
    // sorting.
    QVERIFY(!header->sectionsClickable());

    ScrollBox *box = form->DOScrollBox;
    QCOMPARE(box->parentWidget(), form->TabDOModul);
    QCOMPARE(box->pos(), QPoint(0, 50));
    QCOMPARE(box->width(), form->TabDOModul->width());
    // The box starts where the panel ends, at 50, and takes the rest of the tab.
    QCOMPARE(box->height(), form->TabDOModul->height() - 50);
    QCOMPARE(box->frameShape(), QFrame::NoFrame);
    // The window's text is navy and the panel above is bold. The box must take over neither, so
    // its rows come out in regular black.
    QCOMPARE(box->palette().color(QPalette::WindowText), QColor(Qt::black));
    QVERIFY(!box->font().bold());
    QCOMPARE(box->font().pixelSize(), 13);

    QLabel *img = form->ImgLastDO;
    QCOMPARE(img->parentWidget(), box->content());
    QCOMPARE(img->size(), QSize(13, 13));
    QVERIFY(img->isHidden());
    // The expected picture is scaled with the same mode and to the same size. A different scaling
    // would change single pixels and the images would not be equal.
    QCOMPARE(img->pixmap().toImage(),
             form->ImageListZTL.pixmap(ImageArrowRight)
                 .scaled(13, 13, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                 .toImage());
}

void TestTForm1::tuScrollBoxFollowsRowsAndWheel()
{
    form->PageStateDataZTL->show();
    form->PageStateDataZTL->setCurrentWidget(form->TabDOModul);
    ScrollBox *box = form->DOScrollBox;
    // 64 rows of 25 pixels, as the TU panel builds them
    for (int i = 0; i < 64; ++i) {
        auto *row = new QLabel(QStringLiteral("ТУ - %1").arg(i + 1), box->content());
        row->setGeometry(35, 25 * i, 60, 25);
        // A child added to a parent that is already visible stays hidden until it is shown.
        row->show();
    }
    // The content is as high as its rows reach: the last begins at 25 * 63 = 1575 and ends at
    // 1600. The height may be brought up to date later through the event loop, so it is waited
    // for.
    QTRY_COMPARE(box->content()->height(), 64 * 25);
    QScrollBar *bar = box->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);
    // -120 is one notch towards the user. The empty QPoint before it is the distance in pixels,
    // which an ordinary mouse wheel does not report.
    QWheelEvent down(QPointF(50, 50), box->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box->viewport(), &down);
    // One notch moves the rows by 20 pixels, not by a whole row of 25.
    QCOMPARE(bar->value(), 20);
    QApplication::sendEvent(box->viewport(), &down);
    QCOMPARE(bar->value(), 40);
    QWheelEvent up(QPointF(50, 50), box->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box->viewport(), &up);
    QCOMPARE(bar->value(), 20);
    box->scrollToOrigin();
    QCOMPARE(bar->value(), 0);
    // rows destroyed: the range shrinks back
    const auto rows = box->content()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    for (QLabel *row : rows)
        if (row != form->ImgLastDO)
            delete row;
    // ImgLastDO is still there but hidden, so hidden children do not count towards the height.
    QTRY_COMPARE(box->content()->height(), 0);
}

void TestTForm1::tuScrollBoxAddsUpPartsOfANotch_data()
{
    QTest::addColumn<int>("delta"); // per event, in eighths of a degree (120 = one notch)
    QTest::addColumn<int>("events");
    QTest::addColumn<int>("scrolled"); // pixels, down
    // 120 units make a notch of 20 pixels, so 6 units make one pixel. Here 8 * 15 = 120 units give
    // 20 pixels; in the next row 9 * 40 = 360 units give 60.
    QTest::newRow("touchpad, 15 at a time") << -15 << 8 << 20;
    QTest::newRow("fine wheel, 40 at a time") << -40 << 9 << 60;
    // 120 * 7 = 840 units are 140 pixels. 7 is no multiple of 6, so this shows whether the rest of
    // each event is kept: one whole pixel per event with the rest dropped would add up to 120.
    QTest::newRow("7 at a time") << -7 << 120 << 140;
    // Five units are less than the 6 that a pixel takes, so the bar must not move yet.
    QTest::newRow("one at a time, not yet a pixel") << -1 << 5 << 0;
    QTest::newRow("whole notches still 20 each") << -120 << 3 << 60;
    // Positive units scroll up: 4 * 30 = 120 is one notch, so the bar goes back by 20.
    QTest::newRow("back up, 30 at a time") << 30 << 4 << -20;
}

// A touchpad or a fine-grained wheel reports parts of a notch; together they scroll as far as
// whole notches would.
void TestTForm1::tuScrollBoxAddsUpPartsOfANotch()
{
    QFETCH(int, delta);
    QFETCH(int, events);
    QFETCH(int, scrolled);
    form->PageStateDataZTL->show();
    form->PageStateDataZTL->setCurrentWidget(form->TabDOModul);
    ScrollBox *box = form->DOScrollBox;
    for (int i = 0; i < 64; ++i) {
        auto *row = new QLabel(QStringLiteral("ТУ - %1").arg(i + 1), box->content());
        row->setGeometry(35, 25 * i, 60, 25);
        row->show();
    }
    QTRY_COMPARE(box->content()->height(), 64 * 25);
    QScrollBar *bar = box->verticalScrollBar();
    // Starts away from the top, because at 0 the row that scrolls up would be stopped at once. It
    // has to come after the wait: until the content has its height the range is too small to hold
    // 100.
    bar->setValue(100);
    for (int i = 0; i < events; ++i) {
        QWheelEvent e(QPointF(50, 50), box->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
        QApplication::sendEvent(box->viewport(), &e);
        // A part of a notch that does not move the bar yet is accepted too. Left ignored, it would
        // travel on to the parent widgets.
        QVERIFY(e.isAccepted());
    }
    QCOMPARE(bar->value(), 100 + scrolled);
}

void TestTForm1::monitorAsDesigned()
{
    MonitorView *monitor = form->MonitorMessRichEdit;
    QCOMPARE(monitor->parentWidget(), form->MonitorMessZTLBox);
    QVERIFY(monitor->isReadOnly());
    // When a line is added beyond the 500th, QPlainTextEdit drops the oldest from the top, so a
    // long session does not fill the memory.
    QCOMPARE(monitor->maximumBlockCount(), 500);
    // Without wrapping each message keeps to a single line, and longer ones are reached with the
    // horizontal bar.
    QCOMPARE(monitor->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(monitor->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(monitor->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(monitor->font().family(), QStringLiteral("Courier New"));
    QVERIFY(monitor->font().bold());
    QCOMPARE(monitor->font().pixelSize(), 13);
    // The name asked for is no guarantee; the font in use must have letters of equal width for the
    // bytes of the messages to stand in columns.
    QVERIFY(QFontInfo(monitor->font()).fixedPitch());
    // on Linux fontconfig gives the metric-compatible face of fonts-liberation
    const QString face = QFontInfo(monitor->font()).family();
    QVERIFY2(face == QStringLiteral("Courier New") || face == QStringLiteral("Liberation Mono"),
             qPrintable(face));
}

void TestTForm1::retroBoxAsDesigned()
{
    QCOMPARE(form->ReadRetroBox->parentWidget(), form->MonitorMessZTLBox);
    QCOMPARE(form->ReadRetroBox->height(), 45);
    QVERIFY(form->ReadRetroBox->isHidden());
    QCOMPARE(form->ReadRetroBtn->text(), QStringLiteral("Чтение ретроспективы"));
    QCOMPARE(form->ViewRetroBtn->text(), QStringLiteral("Просмотр ретроспективы"));
    QCOMPARE(form->SaveRetroButton->text(), QStringLiteral("Сохранение ретроспективы в файл"));
    QCOMPARE(form->RdRetroPrBar->minimum(), 0);
    QCOMPARE(form->RdRetroPrBar->maximum(), 100);
    QCOMPARE(form->RdRetroPrBar->toolTip(), QStringLiteral("Индикатор загрузки ретроспективы"));
    // shown, it sits at the bottom of the monitor group and the monitor shrinks above it
    const int before = form->MonitorMessRichEdit->height();
    form->ReadRetroBox->show();
    // The monitor loses exactly the box's 45 pixels, so the layout puts no gap between them. The
    // change comes with the next layout, hence the wait.
    QTRY_COMPARE(form->MonitorMessRichEdit->height(), before - 45);
    // Both have the same parent, so their coordinates can be compared. bottom() is the last row
    // inside the monitor, and the box begins after it.
    QVERIFY(form->ReadRetroBox->geometry().top() >= form->MonitorMessRichEdit->geometry().bottom());
    for (QWidget *w :
         {static_cast<QWidget *>(form->ReadRetroBtn), static_cast<QWidget *>(form->ViewRetroBtn),
          static_cast<QWidget *>(form->SaveRetroButton),
          static_cast<QWidget *>(form->RdRetroPrBar)})
        QVERIFY(form->ReadRetroBox->rect().contains(w->geometry()));
}

void TestTForm1::clicksComeOutAsSignals()
{
    struct Case {
        QAbstractButton *button;
        // Kept as the text made by SIGNAL(), which lets signals of different names share one
        // array. Such a text is checked at run time: a misspelt name gives a spy that counts
        // nothing, and the check for one signal fails.
        const char *signal;
    };
    // These parts are hidden at start and are shown to bring the form into the state in which a
    // user can reach the buttons.
    form->SyncDateTimeBtn->show();
    form->ReadConfigBtn->show();
    form->WriteConfigBtn->show();
    form->ReadRetroBox->show();
    form->PageStateDataZTL->show();
    const Case cases[] = {
        {form->AboutBtn, SIGNAL(aboutBtnClicked())},
        {form->SetCOMPortBtn, SIGNAL(setComPortBtnClicked())},
        {form->SyncDateTimeBtn, SIGNAL(syncDateTimeBtnClicked())},
        {form->ReadConfigBtn, SIGNAL(readConfigBtnClicked())},
        {form->WriteConfigBtn, SIGNAL(writeConfigBtnClicked())},
        {form->UpdateFWBtn, SIGNAL(updateFwBtnClicked())},
        {form->ReadRetroBtn, SIGNAL(readRetroBtnClicked())},
        {form->ViewRetroBtn, SIGNAL(viewRetroBtnClicked())},
        {form->SaveRetroButton, SIGNAL(saveRetroButtonClicked())},
    };
    for (const Case &c : cases) {
        // Made anew for each button, so the count starts at zero. Exactly one signal is wanted, as
        // a button connected twice would give two.
        QSignalSpy spy(form, c.signal);
        // Watches the connect button's signal, which must stay silent while other buttons are
        // clicked.
        QSignalSpy others(form, SIGNAL(connectBtnClicked(bool)));
        c.button->click();
        QVERIFY2(spy.count() == 1, c.signal);
        QCOMPARE(others.count(), 0);
    }
}

void TestTForm1::connectButtonIsAToggle()
{
    // Records the argument of each signal along with the count: true for the click that presses
    // the button and false for the one that releases it.
    QSignalSpy spy(form, &TForm1::connectBtnClicked);
    QVERIFY(form->ConnectBtn->isCheckable());
    QTest::mouseClick(form->ConnectBtn, Qt::LeftButton);
    QVERIFY(form->ConnectBtn->isChecked());
    QTest::mouseClick(form->ConnectBtn, Qt::LeftButton);
    QVERIFY(!form->ConnectBtn->isChecked());
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
    // the session releases it without a click
    form->ConnectBtn->setChecked(true);
    form->ConnectBtn->setChecked(false);
    QCOMPARE(spy.count(), 2);
    form->ConnectBtn->setToolTip(QStringLiteral("Подключить"));
    QCOMPARE(form->ConnectBtn->toolTip(), QStringLiteral("Подключить"));
    // the picture differs between up and down
    const QIcon icon = form->ConnectBtn->icon();
    QVERIFY(icon.pixmap(24, QIcon::Normal, QIcon::Off).toImage() !=
            icon.pixmap(24, QIcon::Normal, QIcon::On).toImage());
}

void TestTForm1::formCloseIsSignalled()
{
    QSignalSpy spy(form, &TForm1::formClose);
    // close() returns true when the window accepted it. The form must outlive its closing, because
    // the spy still refers to it and cleanup deletes it.
    QVERIFY(form->close());
    QCOMPARE(spy.count(), 1);
}

// Set ZTL_GRAB_DIR to a folder to get pictures of the window for a look by eye.
void TestTForm1::renderForReview()
{
    const QString dir = qEnvironmentVariable("ZTL_GRAB_DIR");
    // Reported as skipped in an ordinary run, where no pictures are wanted. Apart from saving them
    // the function checks nothing.
    if (dir.isEmpty())
        QSKIP("ZTL_GRAB_DIR not set");
    // Saved before anything is changed, so this picture shows the start state.
    QVERIFY(form->grab().save(QDir(dir).filePath(QStringLiteral("tform1-start.png"))));
    form->SyncDateTimeBtn->show();
    form->ReadConfigBtn->show();
    form->WriteConfigBtn->show();
    form->ConnectStatusLight->show();
    form->ConnectStatusLight->setState(true, QString());
    form->ConnectBtn->setChecked(true);
    form->ReadRetroBox->show();
    form->PageConfigZTL->show();
    form->PageStateDataZTL->show();
    form->ComPortSettingPane->setText(QStringLiteral("COM3: 19200, 8 ,Нет, 1"));
    form->ComPorStatePane->setText(QStringLiteral("Открыт, ZTL_USB, №  1"));
    form->InfoFirmwarePane->setText(QStringLiteral("ApplZTL v 1.2 text text"));
    form->DevDateTimePane->setText(QStringLiteral("09:05:07 / 03.02.2025"));
    const QStringList names = {"Наименование",    "Модификация",           "Версия ПО",
                               "Причина сброса",  "Конфигурация",          "Часы реального времени",
                               "Время/Дата",      "Напряжение батареи, В", "Плата №1 - ТС-18",
                               "Плата №2 - ТУ-18"};
    // Fills the first 10 of the 11 rows; the last stays empty in the picture.
    for (int r = 0; r < names.size(); ++r)
        form->ValueDiagnosticsdGrid->setCell(0, r, names.at(r));
    form->ValueDiagnosticsdGrid->setCell(1, 0, QStringLiteral("Значение"));
    form->ValueDiagnosticsdGrid->setCell(1, 1, QStringLiteral("ЗТЛ-18/18-24"));
    // Alternates between two pairs of colours, so that both kinds of line can be judged next to
    // each other.
    for (int i = 0; i < 30; ++i)
        form->MonitorMessRichEdit->appendLine(
            QStringLiteral("< 14:03:27.512   8 Байт 3A 02 00 00 00 00 20 DE "),
            i % 2 ? QColor(255, 255, 255) : QColor(255, 255, 0),
            i % 2 ? QColor(0, 128, 0) : QColor(0, 0, 128));
    QVERIFY(form->grab().save(QDir(dir).filePath(QStringLiteral("tform1-diagnostics.png"))));

    form->PageConfigZTL->setCurrentWidget(form->TabSheet2);
    form->PageStateDataZTL->setCurrentWidget(form->TabDIModul);
    form->DIStringGrid->setGridRowCount(5);
    form->DIStringGrid->setColumnWidths({24, 76, 77, 52, 172, 24});
    const QStringList header = {"", "Параметр", "Состояние", "Буфер", "Время / Дата", ""};
    for (int c = 0; c < 6; ++c)
        form->DIStringGrid->setCell(c, 0, header.at(c));
    QList<TsChannel> rows;
    for (int i = 0; i < 4; ++i) {
        form->DIStringGrid->setCell(1, i + 1, QStringLiteral("ТС - %1").arg(i + 1));
        TsChannel v;
        // For i from 0 to 3 this gives the pictures 5, 2, 5 and 6, and the line below gives 5, 4,
        // 5 and 4, so the rows show a mixture.
        v.markImage = i == 1 ? 2 : 5 + (i % 2);
        v.flagImage = i % 2 ? 4 : 5;
        v.stateText = i % 2 ? QStringLiteral("Включено") : QStringLiteral("Отключено");
        v.bufferText = QString::number(i);
        v.changeTime = QDateTime(QDate(2025, 2, 3), QTime(9, 5, i, 12));
        rows << v;
    }
    form->DIStringGrid->setRows(rows);
    QVERIFY(form->grab().save(QDir(dir).filePath(QStringLiteral("tform1-ts.png"))));

    form->PageConfigZTL->setCurrentWidget(form->TabSheet4);
    form->PageStateDataZTL->setCurrentWidget(form->TabDOModul);
    for (int i = 0; i < 4; ++i) {
        auto *name = new QLabel(QStringLiteral("ТУ - %1").arg(i + 1), form->DOScrollBox->content());
        name->setGeometry(35, 25 * i, 60, 25);
        auto *on = new QPushButton(QStringLiteral("Вкл."), form->DOScrollBox->content());
        on->setGeometry(115, 25 * i, 60, 25);
        auto *off = new QPushButton(QStringLiteral("Откл."), form->DOScrollBox->content());
        off->setGeometry(195, 25 * i, 60, 25);
        name->show();
        on->show();
        off->show();
    }
    // The third row covers 50 to 74. The picture, 13 high, is put at 25 * 2 + 7 = 57 and ends at
    // 69, inside that row.
    form->ImgLastDO->move(5, 25 * 2 + 7);
    form->ImgLastDO->show();
    // Lets the scroll box take in the new rows before its geometry is printed and the window is
    // grabbed.
    QCoreApplication::processEvents();
    qInfo() << "TU tab" << form->TabDOModul->size() << "scroll box"
            << form->DOScrollBox->geometry();
    form->ParamIEC870StringGrid->setCell(0, 0, QStringLiteral("Наименование"));
    form->ParamIEC870StringGrid->setCell(1, 0, QStringLiteral("Значение"));
    form->ParamIEC870StringGrid->setCell(0, 1, QStringLiteral("Длина адреса канального уровня"));
    form->ParamIEC870StringGrid->setCell(1, 1, QStringLiteral("1"));
    QVERIFY(form->grab().save(QDir(dir).filePath(QStringLiteral("tform1-tu.png"))));
    form->PageConfigZTL->setCurrentWidget(form->TabSheet1);
    QVERIFY(form->grab().save(QDir(dir).filePath(QStringLiteral("tform1-rs485.png"))));

    // the splitter dragged up as far as it goes
    form->PageStateDataZTL->setCurrentWidget(form->TabStateModul);
    const int total = form->Splitter1->sizes().value(0) + form->Splitter1->sizes().value(1);
    form->Splitter1->setSizes({1, total - 1});
    QCoreApplication::processEvents();
    QVERIFY(form->grab().save(QDir(dir).filePath(QStringLiteral("tform1-squeezed.png"))));
}

// Supplies main with a QApplication, which widgets need. The .moc file is included below because
// the class with Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(TestTForm1)
#include "tst_tform1.moc"
