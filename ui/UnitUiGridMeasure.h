#pragma once
// What the displayed texts of a string grid's columns need, kept beside the
// grid as its cells change. The layout asks for it on every pass over a
// form; measuring every cell each time cost a grid of ten thousand rows most
// of a second whenever one count came in. A cell is measured again only when
// its own text changed (the model says so), or when something that changes
// every cell's display did: the font, the grid's renderers or fixed rows, the
// language, a reset, a sort, a change of columns.

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <vector>

class QTableWidget;
class QModelIndex;

class TGridTextWidths : public QObject {
    Q_OBJECT
public:
    // The grid's own, made on its first use (a child named "UiGridTextWidths").
    static TGridTextWidths *Of(QTableWidget *grid);

    // The widest displayed text (GridCellDisplayText) of the column in
    // `font`, the title row included while the grid shows it; -1 when the
    // column shows no cell at all.
    int Widest(int column, const QFont &font);

    // Changes whenever a cell's text or a shown title changes, or rows or
    // columns come, go or move: what the layout's fingerprint keeps of the
    // grid's content in place of every cell's text. A cell set again to the
    // text it had changes nothing.
    uint64_t Revision() const { return revision_; }

    // Cells (titles included) measured so far: lets a test see what a pass
    // measured without timing it.
    uint64_t MeasuredCells() const { return measured_; }

private:
    explicit TGridTextWidths(QTableWidget *grid);

    struct TColumn {
        std::vector<int> width;    // one a row; meaningful where not dirty
        std::vector<size_t> stored; // hash of the text measured, where not dirty
        std::vector<char> dirty;
        int dirtyCount = 0;
        int title = 0;
        bool titleDirty = true;
        QString titleText; // as last seen
        bool titleKnown = false;
        int widest = 0; // of the rows
        bool widestValid = false;
    };

    void Changed();
    void Reset();
    void CellsChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);
    void TitlesChanged(Qt::Orientation orientation, int first, int last);
    void RowsInserted(int first, int last);
    void RowsRemoved(int first, int last);
    void Validate(const QFont &font);

    QPointer<QTableWidget> grid_;
    std::vector<TColumn> columns_;
    int rows_ = 0;
    bool all_ = true; // nothing measured still holds
    QFont font_;
    QString rules_;
    quint64 language_ = 0;
    uint64_t revision_ = 0;
    uint64_t measured_ = 0;
};
