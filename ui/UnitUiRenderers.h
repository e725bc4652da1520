#pragma once
// Translated display of stored values: combo boxes and string grids keep the
// stored value (a parity word, a product type, a method code); the renderer
// only changes what is painted, the translation of prefix + value.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QComboBox>
#include <QStyledItemDelegate>
#include <QTableWidget>

class QComboBox;
class QTableWidget;

// One per combo box, a child of it named "UiChoiceRenderer". It paints the
// closed combo and the items of its list.
class TUiChoiceRenderer : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TUiChoiceRenderer(QComboBox *combo);
    ~TUiChoiceRenderer() override;

    // The combo; null once it is gone or being destroyed (the renderer is
    // then destroyed with it and must not treat it as a combo any more).
    QComboBox *Combo() const { return qobject_cast<QComboBox *>(ComboGuard.data()); }
    QPointer<QObject> ComboGuard;
    QString Prefix;
    QString Separator; // empty: the whole item is translated
    int FieldIndex = 0;

    // The combo's draw-item handler: one item in a rectangle.
    void DrawItem(QPainter *painter, int index, const QRect &rect, bool selected) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// One per string grid, a child of it named "UiGridRenderer", installed as the
// grid's item delegate; the delegate it replaced paints first.
class TUiGridRenderer : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TUiGridRenderer(QTableWidget *grid);
    ~TUiGridRenderer() override;

    QPointer<QTableWidget> Grid;
    QStringList ColumnPrefixes; // "<column>=<prefix>"
    QPointer<QAbstractItemDelegate> PreviousDrawCell;

    QString PrefixOf(int column, bool &found) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
};

void AttachChoiceRenderer(QComboBox *combo, const QString &prefix);
void AttachChoiceRendererField(QComboBox *combo, const QString &separator, int fieldIndex,
                               const QString &prefix);
QString ChoiceItemDisplayText(const QComboBox *combo, int index);
void AttachGridRenderer(QTableWidget *grid, int column, const QString &prefix);
// Row -1 is the title row (the horizontal header); rows 0.. are the table's.
QString GridCellDisplayText(const QTableWidget *grid, int column, int row);

// GridCellDisplayText for many cells of one grid: the grid's renderer and
// fixed rows are looked up once, not once a cell.
class TGridDisplayText {
public:
    explicit TGridDisplayText(const QTableWidget *grid);
    QString Cell(int column, int row) const { return Shown(column, row, Stored(column, row)); }
    // The text a cell (or a title, row -1) holds, and what is shown for it.
    QString Stored(int column, int row) const;
    QString Shown(int column, int row, const QString &stored) const;
    // What, besides a cell's own text and the language, decides what the
    // grid shows for it: the fixed rows and the renderer's columns.
    QString RulesKey() const;

private:
    const QTableWidget *grid_;
    const TUiGridRenderer *renderer_;
    int fixedRows_;
};
