/*
 * Dresses a form's widgets in one light colour theme and carries the interface text size to
 * widgets outside the laid-out forms. ApplyUiTheme paints the form background and walks its widget
 * tree through ThemeControls, which themes each child once, by kind: panels, group boxes, tab
 * pages, edit fields, buttons (with icons picked from their object names) and table views. A table
 * view gets a TGridTheme delegate that fills each cell's background and then hands painting,
 * editing and size hints to the delegate it replaced, relaying that delegate's editor signals.
 * Later passes re-chain a grid whose delegate a form replaced after theming. Above 100 % text
 * scale, TUiScaledStyle and ApplyTextScaleToApplication grow indicators, icons and fonts, and
 * UiIconPath/LoadUiIcon find icon images under img/ui.
 */
#include "UnitUiTheme.h"

#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QScreen>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>

// Reads a packed colour word: the low byte is red, the next green and the next blue. For example,
// 0x00FF8000 gives red 0, green 128 and blue 255. The two special words map to a transparent
// colour and an invalid QColor, so callers can tell them apart from real colours.
QColor TColorToQColor(qint32 color)
{
    const quint32 c = static_cast<quint32>(color);
    if (c == 0x1FFFFFFFu) // clNone
        return QColor(Qt::transparent);
    if (c == 0x20000000u) // clDefault: the caller's own default
        return QColor();
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The inverse of TColorToQColor: an invalid colour goes back to the default word and any fully
// transparent colour to the none word. Every other colour is passed on as red, green and blue
// only, so its alpha is dropped.
qint32 QColorToTColor(const QColor &color)
{
    if (!color.isValid())
        return 0x20000000;
    if (color.alpha() == 0)
        return 0x1FFFFFFF;
    return RgbToTColor(color.red(), color.green(), color.blue());
}

namespace uitheme {
// The theme's palette as fixed RGB values; every themed colour in this file comes from these
// functions, so changing one retints every control that uses it.
QColor FormBackground() { return {249, 250, 252}; }
QColor Text() { return {36, 48, 64}; }
QColor Panel() { return {255, 255, 255}; }
QColor FixedCell() { return {241, 245, 249}; }
QColor GridLine() { return {226, 232, 240}; }
QColor Focus() { return {0, 139, 143}; }
QColor Selected() { return {220, 242, 242}; }
QColor DisabledText() { return {148, 163, 184}; }
QColor DisabledBackground() { return {241, 245, 249}; }
} // namespace uitheme

namespace {

// Object names of the per-widget marker child and of the grid delegate; ThemeControls finds both
// by name among a widget's direct children.
const char *const kThemeApplied = "UiThemeApplied";
const char *const kGridTheme = "UiGridTheme";

void SetBackground(QWidget *w, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
    // Without autoFillBackground a plain widget does not paint its Window colour, so the palette
    // change above would not show.
    w->setAutoFillBackground(true);
}

bool IsEdit(const QWidget *w)
{
    // Spin boxes count as edits, so they get the same input-area Base colour as line and text
    // edits.
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w)
        || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w);
}

// A tab sheet is a page of a QTabWidget's internal stack.
bool IsTabSheet(const QWidget *w)
{
    const QWidget *stack = w->parentWidget();
    // A page's parent is the internal stack and the stack's parent is the tab widget; a page of a
    // stand-alone QStackedWidget does not count.
    return stack && qobject_cast<const QStackedWidget *>(stack) && stack->parentWidget()
        && qobject_cast<const QTabWidget *>(stack->parentWidget());
}

// Panels: plain frames, and plain widgets named as panels.
bool IsThemePanel(const QWidget *w)
{
    // An explicit uiPanel property wins over every name rule below, including the qt_ one.
    if (w->property("uiPanel").toBool())
        return true;
    const QString cls = QString::fromLatin1(w->metaObject()->className());
    const QString name = w->objectName();
    // Widgets with qt_ names are left as they are, whatever their class.
    if (name.startsWith(QLatin1String("qt_")))
        return false;
    // Only the exact class QFrame counts: className() gives the most-derived class, so subclasses
    // such as labels or views do not match here.
    if (cls == QLatin1String("QFrame"))
        return true;
    return cls == QLatin1String("QWidget")
        && (name.contains(QLatin1String("Panel")) || name == QLatin1String("UiCommandFooter"));
}

// The groups in which a control is usable; the Disabled group gets colours
// of its own, so a disabled control never looks usable.
constexpr QPalette::ColorGroup kLiveGroups[] = {QPalette::Active, QPalette::Inactive};

// Each colour group is judged on its own: a font colour that is the default
// one of its group, or black, takes the theme's colour for that group; any
// other colour (a form's own) stays, except that the disabled group never
// keeps the usable one. The control's current state plays no part.
void ThemeFontColour(QWidget *w)
{
    // QApplication::palette(w) is the default palette for this widget's class; a colour equal to
    // it is one the form never set.
    const QPalette def = QApplication::palette(w);
    QPalette pal = w->palette();
    bool changed = false;
    auto themed = [&](QPalette::ColorGroup g, QPalette::ColorRole role) {
        const QColor c = pal.color(g, role);
        return c == def.color(g, role) || c == QColor(Qt::black);
    };
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        for (QPalette::ColorGroup g : kLiveGroups)
            if (themed(g, role)) {
                pal.setColor(g, role, uitheme::Text());
                changed = true;
            }
        // A form that sets one colour for every group would draw its disabled
        // controls like usable ones: the disabled group never keeps the usable colour.
        if (themed(QPalette::Disabled, role) || pal.color(QPalette::Disabled, role) == pal.color(QPalette::Active, role)) {
            // For example, a form that sets red for all three groups keeps red in Active and
            // Inactive, but its Disabled red equals the Active one, so Disabled becomes
            // DisabledText.
            pal.setColor(QPalette::Disabled, role, uitheme::DisabledText());
            changed = true;
        }
    }
    if (changed)
        w->setPalette(pal);
}

void ThemeEdit(QWidget *w)
{
    QPalette pal = w->palette();
    const QPalette def = QApplication::palette(w);
    bool changed = false;
    for (QPalette::ColorGroup g : kLiveGroups) {
        const QColor base = pal.color(g, QPalette::Base);
        // Besides the default, two specific stock backgrounds are replaced; any other base colour
        // a form chose stays.
        if (base == def.color(g, QPalette::Base) || base == QColor(255, 251, 240) || base == QColor(166, 202, 240)) {
            pal.setColor(g, QPalette::Base, uitheme::Panel());
            changed = true;
        }
    }
    // A disabled input area is tinted, not white.
    if (pal.color(QPalette::Disabled, QPalette::Base) == def.color(QPalette::Disabled, QPalette::Base)) {
        // Only a disabled Base that the form left at the default is tinted; a form's own disabled
        // colour stays.
        pal.setColor(QPalette::Disabled, QPalette::Base, uitheme::DisabledBackground());
        changed = true;
    }
    if (changed)
        w->setPalette(pal);
}

QString CssColor(const QColor &c) { return c.name(); }

void ThemeGrid(QAbstractItemView *grid)
{
    // Selection signals stay quiet while the grid is dressed; the current
    // cell is given back afterwards.
    const QModelIndex current = grid->currentIndex();
    // Both the view and its selection model are blocked. The blockers are released only at the end
    // of the function, after the current index is put back, so that restore emits nothing either.
    QSignalBlocker blockGrid(grid);
    QSignalBlocker blockSel(grid->selectionModel());
    // Repainting is held off while the palette, style sheet and delegate change, and is resumed as
    // the last step.
    grid->setUpdatesEnabled(false);
    QPalette pal = grid->palette();
    // Unlike edits, grids take the theme colours whatever the form had set.
    for (QPalette::ColorGroup g : kLiveGroups) {
        pal.setColor(g, QPalette::Base, uitheme::Panel());
        pal.setColor(g, QPalette::AlternateBase, uitheme::FormBackground());
        pal.setColor(g, QPalette::Highlight, uitheme::Selected());
        pal.setColor(g, QPalette::HighlightedText, uitheme::Text());
        pal.setColor(g, QPalette::Text, uitheme::Text());
    }
    pal.setColor(QPalette::Disabled, QPalette::Base, uitheme::DisabledBackground());
    pal.setColor(QPalette::Disabled, QPalette::AlternateBase, uitheme::DisabledBackground());
    pal.setColor(QPalette::Disabled, QPalette::Highlight, uitheme::FixedCell());
    pal.setColor(QPalette::Disabled, QPalette::HighlightedText, uitheme::DisabledText());
    pal.setColor(QPalette::Disabled, QPalette::Text, uitheme::DisabledText());
    grid->setPalette(pal);
    // The style sheet colours the grid lines, the header sections and the corner button: %1 is the
    // line colour, %2 the fixed-cell fill and %3 the text colour.
    grid->setStyleSheet(QStringLiteral(
        "QTableView { gridline-color: %1; }"
        "QHeaderView::section { background-color: %2; color: %3;"
        " border: none; border-right: 1px solid %1; border-bottom: 1px solid %1; padding: 3px 6px; }"
        "QTableCornerButton::section { background-color: %2; border: none;"
        " border-right: 1px solid %1; border-bottom: 1px solid %1; }")
                            .arg(CssColor(uitheme::GridLine()), CssColor(uitheme::FixedCell()),
                                 CssColor(uitheme::Text())));
    if (auto *table = qobject_cast<QTableView *>(grid))
        table->setFrameShape(QFrame::StyledPanel);
    // The new delegate is a child of the grid and wraps the grid's current delegate, so a form's
    // own painting and editing still run underneath the theme.
    auto *theme = new TGridTheme(grid, grid->itemDelegate());
    grid->setItemDelegate(theme);
    if (current.isValid())
        grid->setCurrentIndex(current);
    grid->setUpdatesEnabled(true);
}

void ThemeButton(QAbstractButton *button)
{
    QString icon = ButtonIconName(button->objectName());
    // A button whose text is the translated word Close gets the x icon, even when its name points
    // to another icon.
    if (button->text() == TranslateUiText(QStringLiteral("Close")))
        icon = QStringLiteral("x");
    // With no matching name the button keeps whatever icon it already had.
    if (icon.isEmpty())
        return;
    QPixmap pm;
    // The small drawing is the base image; without it no icon is set, even if the large drawing
    // exists.
    if (!LoadUiIcon(pm, icon + QStringLiteral("-small")))
        return;
    QIcon glyph(pm);
    // Above 100 % the larger drawing is there too, so a grown icon stays sharp.
    const int px = UiButtonIconPixels(CurrentTextScale());
    QPixmap large;
    // For example, at 150 % the icon size is 24 px, so a small drawing narrower than 24 px gets
    // the full-size drawing added beside it.
    if (px > pm.width() && LoadUiIcon(large, icon))
        glyph.addPixmap(large);
    button->setIcon(glyph);
    // The icon size follows the text scale, whichever drawing the icon ends up using.
    button->setIconSize(QSize(px, px));
}

void OneTimeTheme(QWidget *child)
{
    // Every kind gets the font-colour pass first; the checks below then pick the first matching
    // kind, and a table view returns after grid theming.
    ThemeFontColour(child);
    // Only table views are themed as grids; list and tree views fall through to the other checks.
    if (auto *grid = qobject_cast<QAbstractItemView *>(child); grid && qobject_cast<QTableView *>(child)) {
        ThemeGrid(grid);
        return;
    }
    if (IsThemePanel(child)) {
        const QString name = child->objectName();
        // Bottom bars and the command footer take the form's background instead of the white panel
        // colour, so they read as part of the form.
        const bool bottom = name.contains(QLatin1String("Bottom")) || name == QLatin1String("UiCommandFooter");
        SetBackground(child, bottom ? uitheme::FormBackground() : uitheme::Panel());
        if (auto *frame = qobject_cast<QFrame *>(child))
            frame->setFrameShadow(QFrame::Plain);
    } else if (qobject_cast<QGroupBox *>(child)) {
        SetBackground(child, uitheme::Panel());
    } else if (IsTabSheet(child)) {
        SetBackground(child, uitheme::Panel());
    } else if (IsEdit(child)) {
        ThemeEdit(child);
    } else if (auto *button = qobject_cast<QPushButton *>(child)) {
        ThemeButton(button);
    } else if (auto *tool = qobject_cast<QToolButton *>(child)) {
        ThemeButton(tool);
    }
}

} // namespace

bool SkipsTheme(const QWidget *control)
{
    // A null control counts as skipped.
    if (!control)
        return true;
    const QString name = control->objectName();
    static const QStringList exact = {QStringLiteral("newIndicator"), QStringLiteral("IndicatorTEXT"),
                                      QStringLiteral("StaticText"), QStringLiteral("TextSizePreview"),
                                      QStringLiteral("Preview")};
    // These names are matched exactly, except ColorPreview, which is matched anywhere in the name.
    if (exact.contains(name) || name.contains(QLatin1String("ColorPreview")))
        return true;
    const QString cls = QString::fromLatin1(control->metaObject()->className());
    // The classes listed by name, and anything inheriting TColorButton, keep their own colours.
    return cls == QLatin1String("TTMSFNCColorSelector") || cls == QLatin1String("TColorButton")
        || control->inherits("TColorButton");
}

// Depth-first walk over the whole subtree. Windows are not entered, and a skipped widget's
// descendants are not themed either, because the loop continues before the recursion.
void ThemeControls(QWidget *container)
{
    if (!container)
        return;
    const QObjectList kids = container->children();
    for (QObject *o : kids) {
        auto *child = qobject_cast<QWidget *>(o);
        if (!child || child->isWindow())
            continue;
        if (SkipsTheme(child))
            continue;
        // A table inside a grid is part of it (the grid's frozen first
        // column): it shows the grid's colours through the grid's painter.
        if (qobject_cast<QTableView *>(child) && qobject_cast<QTableView *>(container))
            continue;
        // The marker child makes the one-time theming idempotent: repeated ApplyUiTheme calls
        // never reapply palettes or stack a second TGridTheme.
        if (!child->findChild<QObject *>(QLatin1String(kThemeApplied), Qt::FindDirectChildrenOnly)) {
            auto *marker = new QObject(child);
            marker->setObjectName(QLatin1String(kThemeApplied));
            OneTimeTheme(child);
        }
        // A form that replaced the grid's delegate after the theme gets it
        // chained again: theme colours first, the form's painting on top.
        if (auto *grid = qobject_cast<QAbstractItemView *>(child)) {
            // Only a direct child named UiGridTheme is found, which is the delegate ThemeGrid
            // created.
            if (auto *theme = grid->findChild<TGridTheme *>(QLatin1String(kGridTheme),
                                                            Qt::FindDirectChildrenOnly)) {
                if (grid->itemDelegate() != theme) {
                    // The form's new delegate becomes the one TGridTheme forwards to; the delegate
                    // TGridTheme wrapped before is no longer in the chain.
                    theme->SetPrevious(grid->itemDelegate());
                    grid->setItemDelegate(theme);
                }
            }
        }
        // Recursion happens after this child is themed, so its descendants are reached whether or
        // not the child was themed on this pass.
        ThemeControls(child);
    }
}

void ApplyUiTheme(QWidget *form)
{
    // A null form, a form of class TForm1 and a form being torn down are all left unthemed.
    if (!form || qstrcmp(form->metaObject()->className(), "TForm1") == 0 || IsBeingDestroyed(form))
        return;
    SetBackground(form, uitheme::FormBackground());
    ThemeControls(form);
}

// The rules are tried in order, and the first word found anywhere in the lowercased name wins. For
// example, buttonModel contains "del" and gives trash-2. A name containing "update" gives
// arrow-up, because the "up" rule comes before the "down" rule.
QString ButtonIconName(const QString &componentName)
{
    // ASCII letters only, as the names are.
    QString n = componentName;
    // Only A to Z are lowered; all other characters stay as they are.
    for (QChar &ch : n)
        if (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))
            ch = QChar(ch.unicode() + 32);
    auto has = [&](std::initializer_list<const char *> words) {
        for (const char *w : words)
            if (n.contains(QLatin1String(w)))
                return true;
        return false;
    };
    if (has({"cancel", "close"}))
        return QStringLiteral("x");
    // The exact name button_clear is tested before the general clear rule, so it gets plus rather
    // than eraser.
    if (n == QLatin1String("button_clear"))
        return QStringLiteral("plus");
    if (has({"clear"}))
        return QStringLiteral("eraser");
    if (has({"delete", "del"}))
        return QStringLiteral("trash-2");
    if (has({"save", "apply", "assign"}))
        return QStringLiteral("save");
    if (has({"refresh", "defaults", "reset"}))
        return QStringLiteral("refresh-cw");
    if (has({"download", "export"}))
        return QStringLiteral("download");
    if (has({"manual", "help"}))
        return QStringLiteral("circle-help");
    if (has({"font"}))
        return QStringLiteral("type");
    if (has({"color", "appearance"}))
        return QStringLiteral("palette");
    if (has({"up"}))
        return QStringLiteral("arrow-up");
    if (has({"down"}))
        return QStringLiteral("arrow-down");
    if (has({"edit", "change"}))
        return QStringLiteral("pencil");
    if (has({"import", "load"}))
        return QStringLiteral("folder-open");
    if (has({"new", "add", "create"}))
        return QStringLiteral("plus");
    if (has({"service"}))
        return QStringLiteral("key-round");
    if (has({"test", "read"}))
        return QStringLiteral("cable");
    if (has({"write"}))
        return QStringLiteral("pencil");
    if (has({"check", "calc", "faza"}))
        return QStringLiteral("check");
    if (has({"install"}))
        return QStringLiteral("download");
    return {};
}

int UiButtonIconPixels(int textScale)
{
    // The size is 16 px at 100 %, scales with the text and never goes below 16. For example, 150
    // gives 24, 125 gives 20, and 80 gives 12.8, which is raised to 16.
    return std::max(16, RoundHalfAway(16.0 * textScale / 100.0));
}

// ---- the text size outside the laid-out forms --------------------------------------

int TUiScaledStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    // Only indicator and icon sizes grow, and only above 100 %. For example, a 13 px check box at
    // 150 becomes 19.5, rounded half away from zero to 20.
    const int v = QProxyStyle::pixelMetric(metric, option, widget);
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
    case PM_SmallIconSize:
    case PM_ButtonIconSize:
    case PM_MessageBoxIconSize:
        return scale_ > 100 ? RoundHalfAway(double(v) * scale_ / 100.0) : v;
    default:
        return v;
    }
}

QIcon TUiScaledStyle::standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const
{
    const QIcon base = QProxyStyle::standardIcon(icon, option, widget);
    // At 100 % or below, and for a null icon, the base icon is returned unchanged.
    if (scale_ <= 100 || base.isNull())
        return base;
    switch (icon) {
    case SP_MessageBoxInformation:
    case SP_MessageBoxWarning:
    case SP_MessageBoxCritical:
    case SP_MessageBoxQuestion: {
        const int px = pixelMetric(PM_MessageBoxIconSize, option, widget);
        // pixmap() returns no more than the size asked for, so a width of px or more means the
        // icon already has a large enough drawing.
        const QPixmap largest = base.pixmap(QSize(px, px));
        if (largest.isNull() || largest.width() >= px)
            return base;
        QIcon grown(base);
        // An upscaled copy is added so the message-box icon is not drawn at its smaller native
        // size.
        grown.addPixmap(largest.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        return grown;
    }
    default:
        return base;
    }
}

void ApplyTextScaleToApplication(int textScale)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // Without a QApplication, or at 100 % or below, nothing changes and the current style stays.
    if (!app || textScale <= 100)
        return;
    // Check boxes, radio buttons and icons drawn by the style grow with the text.
    QApplication::setStyle(new TUiScaledStyle(textScale));
    // Message boxes, menus (the tray's among them) and tool tips are no laid-out
    // forms: they take the interface font by class.
    const QScreen *screen = QGuiApplication::primaryScreen();
    // When there is no primary screen, 96 dots per inch is assumed.
    const int ppi = screen ? int(screen->logicalDotsPerInchY()) : 96;
    QFont f = QApplication::font();
    f.setFamily(QStringLiteral("Segoe UI"));
    // The size is set in pixels, worked out from the text scale and the screen's logical density.
    f.setPixelSize(WorkspaceFontPixels(textScale, ppi));
    // Fonts are set per class name, so only these dialogs and menus change; other widgets keep the
    // application font.
    for (const char *cls : {"QMessageBox", "QMenu", "QInputDialog", "QColorDialog", "QFileDialog"})
        QApplication::setFont(f, cls);
    // Tool tips use their own font setting and are set separately.
    QToolTip::setFont(f);
}

QString UiIconPath(const QString &name)
{
    // Names are plain icon names; anything that could leave the folder is refused.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1String("..")))
        return {};
    // The icon is looked for next to the executable first, then relative to the working directory.
    // For example, the name save gives img/ui/save.png.
    const QString rel = QStringLiteral("img/ui/") + name + QStringLiteral(".png");
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(rel);
    if (QFileInfo(beside).isFile())
        return beside;
    if (QFileInfo(rel).isFile())
        return rel;
    return {};
}

bool LoadUiIcon(QPixmap &bitmap, const QString &name)
{
    const QString path = UiIconPath(name);
    if (path.isEmpty())
        return false;
    // The reader is told to read png, whatever the file holds.
    QImageReader reader(path, "png");
    const QImage img = reader.read();
    if (img.isNull())
        return false; // unreadable: as if there were no icon
    bitmap = QPixmap::fromImage(img);
    return !bitmap.isNull();
}

QIcon UiIcon(const QString &name)
{
    QPixmap pm;
    if (!LoadUiIcon(pm, name))
        return {};
    return QIcon(pm);
}

void SetGridHeaderFont(QTableView *table)
{
    if (!table)
        return;
    QFont bold = table->font();
    bold.setBold(true);
    // The header draws on its viewport, which under the grid's style sheet
    // does not inherit the header's font.
    for (QHeaderView *h : {table->horizontalHeader(), table->verticalHeader()})
        if (h && (h->font() != bold || h->viewport()->font() != bold)) {
            h->setFont(bold);
            h->viewport()->setFont(bold);
        }
}

// ---- grid painter -------------------------------------------------------------

TGridTheme::TGridTheme(QAbstractItemView *grid, QAbstractItemDelegate *previous)
    : QStyledItemDelegate(grid), grid_(grid)
{
    // This name lets ThemeControls find the delegate among the grid's children on later passes.
    setObjectName(QLatin1String(kGridTheme));
    SetPrevious(previous);
    // Headers keep the font they were given: without this, the column titles
    // stay at the size the grid had when made while its cells follow the
    // interface text size.
    if (grid_) {
        // The grid is watched for font changes so its headers follow them; the call below syncs
        // the headers once at creation.
        grid_->installEventFilter(this);
        SyncHeaderFonts();
    }
}

void TGridTheme::SyncHeaderFonts()
{
    if (auto *table = qobject_cast<QTableView *>(grid_))
        SetGridHeaderFont(table);
}

bool TGridTheme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == grid_) {
        if (event->type() == QEvent::FontChange)
            SyncHeaderFonts();
        // Grid events are never consumed; events on other objects go to the base class, which
        // handles the delegate's editors.
        return false; // the grid is no editor of this delegate
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

void TGridTheme::SetPrevious(QAbstractItemDelegate *previous)
{
    // Relays to an earlier wrapped delegate are dropped first, so a re-chained grid never forwards
    // the same signal twice.
    for (const auto &c : relays_)
        disconnect(c);
    relays_.clear();
    // Wrapping itself would make every call recurse into this delegate, so passing itself counts
    // as having no previous delegate.
    previous_ = (previous == this) ? nullptr : previous;
    if (!previous_)
        return;
    // Editors made by the previous delegate report through it; the view
    // listens to us only.
    relays_ << connect(previous_, &QAbstractItemDelegate::commitData, this, &QAbstractItemDelegate::commitData)
            << connect(previous_, &QAbstractItemDelegate::closeEditor, this, &QAbstractItemDelegate::closeEditor)
            << connect(previous_, &QAbstractItemDelegate::sizeHintChanged, this,
                       &QAbstractItemDelegate::sizeHintChanged);
}

QColor TGridTheme::CellColor(int gridRow, bool fixed, bool selected)
{
    if (fixed)
        return uitheme::FixedCell();
    if (selected)
        return uitheme::Selected();
    // Fixed cells win over selection, and selection wins over striping. Odd grid rows are white
    // and even rows take the form colour; with a visible header, the first data row is grid row 1
    // and is white.
    return (gridRow % 2 != 0) ? uitheme::Panel() : uitheme::FormBackground();
}

bool TGridTheme::IsFixed(const QModelIndex &index) const
{
    // The fixed row and column counts come from grid properties and are 0 when unset; for example,
    // uiFixedRows 1 makes model row 0 fixed.
    const int rows = grid_ ? grid_->property("uiFixedRows").toInt() : 0;
    const int cols = grid_ ? grid_->property("uiFixedCols").toInt() : 0;
    return index.row() < rows || index.column() < cols;
}

int TGridTheme::GridRow(const QModelIndex &index) const
{
    int row = index.row();
    if (auto *table = qobject_cast<QTableView *>(grid_))
        if (!table->horizontalHeader()->isHidden())
            ++row;
    return row;
}

void TGridTheme::paint(QPainter *painter, const QStyleOptionViewItem &option,
                       const QModelIndex &index) const
{
    const bool fixed = IsFixed(index);
    const bool selected = option.state & QStyle::State_Selected;
    const QColor bg = CellColor(GridRow(index), fixed, selected);
    // The background is filled before the inner delegate paints, which then draws on top of it.
    painter->fillRect(option.rect, bg);

    QStyleOptionViewItem o(option);
    // Cell text takes the grid's own font rather than the font in the option.
    if (grid_)
        o.font = grid_->font();
    if (fixed) {
        o.font.setBold(true);
        // Fixed cells never show selection, which matches the fill chosen above.
        o.state &= ~QStyle::State_Selected;
    }
    o.palette.setColor(QPalette::Text, uitheme::Text());
    o.palette.setColor(QPalette::HighlightedText, uitheme::Text());
    o.palette.setColor(QPalette::Highlight, uitheme::Selected());
    o.palette.setColor(QPalette::Base, bg);
    const bool focus = o.state & QStyle::State_HasFocus;
    // The inner delegate must not draw the style's focus frame; a one-pixel frame in the theme
    // colour is drawn after it instead, on top.
    o.state &= ~QStyle::State_HasFocus;
    if (previous_)
        previous_->paint(painter, o, index);
    else
        QStyledItemDelegate::paint(painter, o, index);
    if (focus) {
        painter->save();
        painter->setPen(QPen(uitheme::Focus(), 1));
        painter->setBrush(Qt::NoBrush);
        // The rectangle is shrunk by one pixel on the right and bottom so the frame stays inside
        // the cell.
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
}

QSize TGridTheme::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // This and every editing and event call below go to the wrapped delegate when there is one, so
    // the theme changes only how cells are painted.
    return previous_ ? previous_->sizeHint(option, index) : QStyledItemDelegate::sizeHint(option, index);
}

QWidget *TGridTheme::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    return previous_ ? previous_->createEditor(parent, option, index)
                     : QStyledItemDelegate::createEditor(parent, option, index);
}

void TGridTheme::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (previous_)
        previous_->setEditorData(editor, index);
    else
        QStyledItemDelegate::setEditorData(editor, index);
}

void TGridTheme::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (previous_)
        previous_->setModelData(editor, model, index);
    else
        QStyledItemDelegate::setModelData(editor, model, index);
}

void TGridTheme::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    if (previous_)
        previous_->updateEditorGeometry(editor, option, index);
    else
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

bool TGridTheme::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                             const QModelIndex &index)
{
    return previous_ ? previous_->editorEvent(event, model, option, index)
                     : QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool TGridTheme::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                           const QModelIndex &index)
{
    return previous_ ? previous_->helpEvent(event, view, option, index)
                     : QStyledItemDelegate::helpEvent(event, view, option, index);
}
