#pragma once
// The light colour theme of every window but the main one, the grid painter
// that keeps it while a grid draws, the button icons chosen from component
// names and the icon loader.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QWidget;

// Stored colours are $00BBGGRR numbers (red in the low byte).
QColor TColorToQColor(qint32 color);
qint32 QColorToTColor(const QColor &color);
// red + green * 256 + blue * 65536
constexpr qint32 RgbToTColor(int r, int g, int b) { return r + g * 256 + b * 65536; }

namespace uitheme {
QColor FormBackground(); // 249, 250, 252: forms, bottom and footer panels, even rows
QColor Text();           // 36, 48, 64
QColor Panel();          // 255, 255, 255
QColor FixedCell();      // 241, 245, 249
QColor GridLine();       // 226, 232, 240
QColor Focus();          // 0, 139, 143
QColor Selected();       // 220, 242, 242
} // namespace uitheme

void ApplyUiTheme(QWidget *form);
void ThemeControls(QWidget *container);
bool SkipsTheme(const QWidget *control);
QString ButtonIconName(const QString &componentName);

// Loads "img/ui/<name>.png" (beside the executable, else relative to the
// working folder) into `bitmap`. A missing file, or one that exists but is
// not a readable picture, leaves `bitmap` unchanged and gives false.
bool LoadUiIcon(QPixmap &bitmap, const QString &name);
// The same as an icon; a null icon when there is none.
QIcon UiIcon(const QString &name);
// The path LoadUiIcon would read, or empty when neither file exists.
QString UiIconPath(const QString &name);

// The grid painter: a child of the grid named "UiGridTheme", installed as
// its item delegate. It paints the theme's cell colours first, then hands
// the cell to the delegate the grid had before (so a form's own colours win).
// Fixed cells: the leading model rows/columns counted by the grid's dynamic
// properties "uiFixedRows"/"uiFixedCols" (0 when absent); the header views
// are styled as fixed cells. A visible horizontal header counts as one fixed
// row for the odd/even rule: grid row 1 (the first data row) is white, row 2
// tinted.
class TGridTheme : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TGridTheme(QAbstractItemView *grid, QAbstractItemDelegate *previous);
    QAbstractItemDelegate *PreviousPrepareCanvas() const { return previous_; }
    void SetPrevious(QAbstractItemDelegate *previous);

    // Cell colour by the theme's rule (grid row counting the header).
    static QColor CellColor(int gridRow, bool fixed, bool selected);
    bool IsFixed(const QModelIndex &index) const;
    int GridRow(const QModelIndex &index) const;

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
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    QAbstractItemView *grid_;
    QPointer<QAbstractItemDelegate> previous_;
    QList<QMetaObject::Connection> relays_;
};
