#pragma once

#include <QTableWidget>

#include <initializer_list>

namespace ztl {

// A grid of texts addressed as (column, row) whose row 0 is a fixed header row (it stays in
// place when the rows scroll). Every cell is drawn by drawCell, which subclasses replace.
// The default drawing is the one of the window's value grids: the header row bold; column 1
// below it on the window colour, the other cells on the button-face colour; the text in the
// grid's text colour at (left + 2, top + 2).
class StringGrid : public QTableWidget {
    Q_OBJECT
public:
    StringGrid(int columns, int rows, QWidget *parent = nullptr);

    // Number of rows including the header row.
    int gridRowCount() const { return rowCount() + 1; }
    void setGridRowCount(int rows);
    int gridColumnCount() const { return columnCount(); }

    QString cell(int column, int row) const;
    void setCell(int column, int row, const QString &text);
    // Empties every cell of the row.
    void clearRow(int row);

    void setColumnWidths(std::initializer_list<int> widths);
    int gridColumnWidth(int column) const;
    void setGridColumnWidth(int column, int width);
    // Height of every row, the header included.
    void setDefaultRowHeight(int height);
    int defaultRowHeight() const;

    // Removes the selection and the current cell.
    void selectNoCell();
    // The rectangle of a cell in the coordinates of the grid widget itself.
    QRect cellRect(int column, int row) const;
    // The size the grid needs to show every cell without scrolling.
    QSize fullSize() const;

    // Draws one cell into rect (the painter is clipped to it). selected is set for a selected
    // data cell.
    virtual void drawCell(QPainter &painter, int column, int row, const QRect &rect,
                          bool selected) const;

protected:
    // Fills rect and writes text at (left + 2, top + 2).
    void fillAndWrite(QPainter &painter, const QRect &rect, const QColor &brush,
                      const QColor &textColour, const QString &text, bool bold) const;
    QColor buttonFace() const;
    QColor windowColour() const;
};

} // namespace ztl
