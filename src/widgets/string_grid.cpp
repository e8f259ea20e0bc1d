/*
 * Shows a table of strings in which the heading is row 0, while QTableWidget keeps headings apart
 * from its items. cell, setCell and cellRect translate between the two: grid row r is item row r -
 * 1. The item delegate and the header view both hand their painting to drawCell, which picks the
 * colours and reads the text back through cell. Headings and rows get their height from
 * setDefaultRowHeight.
 */
#include "widgets/string_grid.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace ztl {

namespace {

class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(StringGrid *grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        painter->save();
        // Keeps a text wider than its cell out of the next one; restore() then undoes the clip,
        // font and pen.
        painter->setClipRect(option.rect);
        // Model rows start below the heading, so model row 0 is drawn as grid row 1.
        grid_->drawCell(*painter, index.column(), index.row() + 1, option.rect,
                        option.state & QStyle::State_Selected);
        painter->restore();
    }

private:
    StringGrid *grid_;
};

// The header row, drawn by the grid like any other cell.
class GridHeader : public QHeaderView {
public:
    explicit GridHeader(StringGrid *grid) : QHeaderView(Qt::Horizontal, grid), grid_(grid) {}

protected:
    void paintSection(QPainter *painter, const QRect &rect, int section) const override
    {
        // A section of zero width or height has nothing to draw.
        if (!rect.isValid())
            return;
        painter->save();
        painter->setClipRect(rect);
        grid_->drawCell(*painter, section, 0, rect, false);
        painter->restore();
    }

private:
    StringGrid *grid_;
};

} // namespace

StringGrid::StringGrid(int columns, int rows, QWidget *parent) : QTableWidget(parent)
{
    // Comes first because the header settings below go to whichever header is installed; replacing
    // it later would lose them.
    setHorizontalHeader(new GridHeader(this));
    setColumnCount(columns);
    setGridRowCount(rows);
    setItemDelegate(new GridDelegate(this));
    setShowGrid(false);
    setWordWrap(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    verticalHeader()->hide();
    QHeaderView *header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    // Lets a column be as narrow as asked, down to 0, instead of stopping at the style's minimum.
    header->setMinimumSectionSize(0);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(0);
    setDefaultRowHeight(24);
    setCornerButtonEnabled(false);
}

// The count includes the heading: 5 gives four item rows, 1 or 0 gives none.
void StringGrid::setGridRowCount(int rows)
{
    setRowCount(qMax(0, rows - 1));
}

QString StringGrid::cell(int column, int row) const
{
    // row may equal rowCount(), since the heading shifts the rows by one: with four item rows, 0
    // to 4 are valid. Anything outside reads as empty, as does a cell never written.
    if (column < 0 || column >= columnCount() || row < 0 || row > rowCount())
        return {};
    const QTableWidgetItem *item =
        row == 0 ? horizontalHeaderItem(column) : this->item(row - 1, column);
    return item ? item->text() : QString();
}

// Cells get their item on the first write, and the table owns it from then on. A position outside
// the grid is ignored.
void StringGrid::setCell(int column, int row, const QString &text)
{
    if (column < 0 || column >= columnCount() || row < 0 || row > rowCount())
        return;
    if (row == 0) {
        QTableWidgetItem *item = horizontalHeaderItem(column);
        if (!item) {
            item = new QTableWidgetItem;
            setHorizontalHeaderItem(column, item);
        }
        item->setText(text);
        return;
    }
    // The local variable hides the method of the same name, so this-> is needed.
    QTableWidgetItem *item = this->item(row - 1, column);
    if (!item) {
        item = new QTableWidgetItem;
        setItem(row - 1, column, item);
    }
    item->setText(text);
}

// Empties the texts but keeps the items; row 0 clears the headings.
void StringGrid::clearRow(int row)
{
    for (int c = 0; c < columnCount(); ++c)
        setCell(c, row, QString());
}

// Widths go to the columns from the left; columns beyond the end of the list keep theirs.
void StringGrid::setColumnWidths(std::initializer_list<int> widths)
{
    int c = 0;
    for (int w : widths)
        setGridColumnWidth(c++, w);
}

int StringGrid::gridColumnWidth(int column) const
{
    return horizontalHeader()->sectionSize(column);
}

void StringGrid::setGridColumnWidth(int column, int width)
{
    horizontalHeader()->resizeSection(column, width);
}

void StringGrid::setDefaultRowHeight(int height)
{
    verticalHeader()->setDefaultSectionSize(height);
    horizontalHeader()->setFixedHeight(height);
}

int StringGrid::defaultRowHeight() const
{
    return verticalHeader()->defaultSectionSize();
}

void StringGrid::selectNoCell()
{
    clearSelection();
    // The current cell is kept apart from the selection, so clearing the selection alone would
    // leave it set.
    setCurrentItem(nullptr);
}

// The result is in the grid widget's own coordinates: header and viewport each measure from their
// own corner, so their position is added. It moves as the grid scrolls.
QRect StringGrid::cellRect(int column, int row) const
{
    if (row == 0) {
        const QHeaderView *h = horizontalHeader();
        return QRect(h->sectionViewportPosition(column), 0, h->sectionSize(column), h->height())
            .translated(h->pos());
    }
    return visualRect(model()->index(row - 1, column)).translated(viewport()->pos());
}

// The size at which everything shows without scrolling, scroll bars not counted. Three columns of
// 100 and four item rows at height 24 with a frame of 1 give 302 x 122.
QSize StringGrid::fullSize() const
{
    int w = 0;
    for (int c = 0; c < columnCount(); ++c)
        w += gridColumnWidth(c);
    const int h = horizontalHeader()->height() + rowCount() * defaultRowHeight();
    const int f = 2 * frameWidth();
    return {w + f, h + f};
}

// The system colours, whatever the grid's own palette (its background may be button-face).
QColor StringGrid::buttonFace() const
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
}

QColor StringGrid::windowColour() const
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Base);
}

void StringGrid::fillAndWrite(QPainter &painter, const QRect &rect, const QColor &brush,
                              const QColor &textColour, const QString &text, bool bold) const
{
    // Filled even when the text is empty, so that an emptied cell loses its old text.
    painter.fillRect(rect, brush);
    if (text.isEmpty())
        return;
    QFont f = font();
    f.setBold(bold);
    painter.setFont(f);
    painter.setPen(textColour);
    const QRect textRect(rect.left() + 2, rect.top() + 2, rect.width() - 2, rect.height() - 2);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void StringGrid::drawCell(QPainter &painter, int column, int row, const QRect &rect, bool) const
{
    // Only column 1 below the heading has the window background; the heading and the other columns
    // are button-face.
    const QColor brush = row >= 1 && column == 1 ? windowColour() : buttonFace();
    const QColor text = palette().color(QPalette::Active, QPalette::Text);
    fillAndWrite(painter, rect, brush, text, cell(column, row), row == 0);
}

} // namespace ztl
