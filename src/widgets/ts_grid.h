#pragma once

#include "widgets/string_grid.h"

#include <QDateTime>
#include <QList>

namespace ztl {

class ImageList;

// What the TS table shows for one channel; the owner of the channel data supplies it.
struct TsRowView {
    int markImage = 6; // picture in column 0
    int flagImage = 4; // picture in column 5
    QString stateText = QStringLiteral("???");
    QString bufferText = QStringLiteral("???");
    QDateTime changeTime; // shown in column 4 as TsTable::changeTimeText gives it

    friend bool operator==(const TsRowView &, const TsRowView &) = default;
};

// The TS table: columns 0 to 5 are marker, name, state, buffer counter, change time and flag.
// Data row r shows channel r - 1 of rows(); the name column shows the grid's own cell text.
class TsGrid : public StringGrid {
    Q_OBJECT
public:
    TsGrid(const ImageList *images, QWidget *parent = nullptr);

    const QList<TsRowView> &rows() const { return rows_; }
    // Replaces the channel data and repaints.
    void setRows(QList<TsRowView> rows);
    // Replaces the data of one channel without repainting; index outside rows() is ignored.
    void setRow(int channel, const TsRowView &row);
    // Repaints the data cells.
    void repaintRows();

    // The text a cell shows: the grid's own cell text for the header row and the name column,
    // the channel's state, buffer counter and change time in columns 2 to 4, none in the
    // picture columns.
    QString displayText(int column, int row) const;

    void drawCell(QPainter &painter, int column, int row, const QRect &rect,
                  bool selected) const override;

private:
    const ImageList *images_;
    QList<TsRowView> rows_;
};

} // namespace ztl
