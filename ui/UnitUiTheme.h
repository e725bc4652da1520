#pragma once
// The light colour theme of every window but the main one, the grid painter
// that keeps it while a grid draws, the button icons chosen from component
// names and the icon loader.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QString>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QTableView;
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
QColor DisabledText();       // 148, 163, 184: text of disabled controls
QColor DisabledBackground(); // 241, 245, 249: input areas of disabled controls
} // namespace uitheme

void ApplyUiTheme(QWidget *form);
void ThemeControls(QWidget *container);
bool SkipsTheme(const QWidget *control);
QString ButtonIconName(const QString &componentName);
// Side of a themed button's icon at a text size: 16 px at 100 %, growing with it.
int UiButtonIconPixels(int textScale);

// The chosen text size for what the layout service never lays out: the
// style's check boxes, radio buttons and icons, message boxes, menus (the
// tray's too) and tool tips. Nothing at 100 %. Run once at start-up, after
// the preferences were read and before the windows are made.
void ApplyTextScaleToApplication(int textScale);

class TUiScaledStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit TUiScaledStyle(int textScale) : scale_(textScale) {}
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    // The message box icons in the grown size: an icon is never drawn
    // larger than its largest picture.
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

private:
    int scale_;
};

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
// A grid's column and row titles in its own font, bold (what they draw with).
void SetGridHeaderFont(QTableView *table);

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

protected:
    // The grid's font changes (text size): its headers take it too.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SyncHeaderFonts();
    QAbstractItemView *grid_;
    QPointer<QAbstractItemDelegate> previous_;
    QList<QMetaObject::Connection> relays_;
};
