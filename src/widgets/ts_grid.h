#pragma once

#include "device/ts_table.h"
#include "widgets/string_grid.h"

#include <QList>

namespace ztl {

class ImageList;

// The TS table: columns 0 to 5 are marker, name, state, buffer counter, change time and flag.
// Data row r shows channel r - 1 of rows(); the name column shows the grid's own cell text.
class TsGrid : public StringGrid {
    Q_OBJECT
public:
    TsGrid(const ImageList *images, QWidget *parent = nullptr);

    const QList<TsChannel> &rows() const { return rows_; }
    // Replaces the channel data and repaints the rows whose channel changed (all of them when
    // the number of channels changed).
    void setRows(QList<TsChannel> rows);
    // Repaints the data cells.
    void repaintRows();

    // The text a cell shows: the grid's own cell text for the header row and the name column,
    // the channel's state, buffer counter and change time (as TsTable::changeTimeText gives it)
    // in columns 2 to 4, none in the picture columns.
    QString displayText(int column, int row) const;

    void drawCell(QPainter &painter, int column, int row, const QRect &rect,
                  bool selected) const override;

private:
    const ImageList *images_;
    QList<TsChannel> rows_;
};

} // namespace ztl
