/*
 * Paints the table of TS channels and keeps the channel data behind it. setRows compares the new
 * list with the stored one and invalidates only what differs; the repaint then reads rows_ again
 * through drawCell, which takes state, counter and time text from displayText. The header row and
 * the name column come from the grid's own cells instead, so those texts have to be set on the
 * grid separately.
 */
#include "widgets/ts_grid.h"

#include "widgets/design_fonts.h"
#include "widgets/pictures.h"

#include <QPainter>
#include <QRegion>

namespace ztl {

// The image list is only borrowed: it must outlive the grid. Null is accepted and leaves the
// picture columns blank.
TsGrid::TsGrid(const ImageList *images, QWidget *parent) : StringGrid(6, 5, parent), images_(images)
{
    setSelectionMode(QAbstractItemView::ContiguousSelection);
}

void TsGrid::setRows(QList<TsChannel> rows)
{
    // Lists of different length cannot be compared channel by channel, so everything is repainted.
    // The grid's row count is not touched here.
    if (rows.size() != rows_.size()) {
        rows_ = std::move(rows);
        repaintRows();
        return;
    }
    // A TS update changes a channel or two: only their rows are painted again.
    QRegion changed;
    const int width = viewport()->width();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i) == rows_.at(i))
            continue;
        // Channel 0 is grid row 1 but table row 0, so i goes to the geometry calls unshifted.
        const int row = int(i); // the table's row of data row i + 1
        if (row < rowCount())
            changed += QRect(0, rowViewportPosition(row), width, rowHeight(row));
        else
            changed = QRegion(viewport()->rect());
    }
    // Stored only after the loop, which needs the old and the new list side by side.
    rows_ = std::move(rows);
    if (!changed.isEmpty())
        viewport()->update(changed);
}

void TsGrid::repaintRows()
{
    viewport()->update();
}

QString TsGrid::displayText(int column, int row) const
{
    const int channel = row - 1;
    if (row == 0 || column == 1 || channel < 0 || channel >= rows_.size())
        return cell(column, row);
    const TsChannel &data = rows_.at(channel);
    switch (column) {
    case 2:
        return data.stateText;
    case 3:
        return data.bufferText;
    case 4:
        return TsTable::changeTimeText(data.changeTime);
    default:
        return {};
    }
}

void TsGrid::drawCell(QPainter &painter, int column, int row, const QRect &rect,
                      bool selected) const
{
    const QColor face = buttonFace();
    if (row == 0) {
        fillAndWrite(painter, rect, face, navyColour, cell(column, row), true);
        return;
    }
    const int channel = row - 1;
    const TsChannel *data = channel < rows_.size() ? &rows_.at(channel) : nullptr;
    // Only this branch honours the selection. The Active palette group keeps its colours the same
    // when the window is inactive.
    if (column == 1 || !data) {
        // the grid's own drawing of its cell text
        const QColor brush =
            selected ? palette().color(QPalette::Active, QPalette::Highlight) : face;
        const QColor text =
            selected ? palette().color(QPalette::Active, QPalette::HighlightedText) : navyColour;
        fillAndWrite(painter, rect, brush, text, cell(column, row), false);
        return;
    }
    switch (column) {
    case 0:
        painter.fillRect(rect, face);
        if (images_)
            images_->draw(painter, rect, data->markImage);
        break;
    // The colour hangs on the exact state text; any other wording stays navy.
    case 2: {
        QColor text = navyColour;
        if (data->stateText == QStringLiteral("Включено"))
            text = onColour;
        else if (data->stateText == QStringLiteral("Отключено"))
            text = offColour;
        fillAndWrite(painter, rect, windowColour(), text, displayText(column, row), false);
        break;
    }
    case 3:
        fillAndWrite(painter, rect, windowColour(), navyColour, displayText(column, row), false);
        break;
    case 4:
        fillAndWrite(painter, rect, face, navyColour, displayText(column, row), false);
        break;
    case 5:
        painter.fillRect(rect, face);
        if (images_)
            images_->draw(painter, rect, data->flagImage);
        break;
    default:
        break;
    }
}

} // namespace ztl
