// The colour theme, the grid painter, the icon choice by component name and
// the icon loader.
#include "UnitUiTheme.h"

#include "TestSupport.h"
#include "UnitUiLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

// A QWidget subclass with its own meta-object, so its class name is TForm1.
// MainWindowAndMissingFormAreLeftAlone expects ApplyUiTheme to leave such a widget and its
// children untouched.
class TForm1 : public QWidget {
    Q_OBJECT
};

namespace {

TEST(ThemeIcons, ButtonIconNameTakesTheFirstMatchingRule)
{
    // Matching is case-insensitive: Button_Clear and button_clear give the same icon. The first
    // rule that matches wins. "ButtonClearLog" gives eraser rather than plus, "SAVECLOSE" gives x
    // rather than save, and "ButtonDeleteAndSave" gives trash-2. A name that matches no rule, such
    // as "Button1" or an empty name, gives an empty icon name.
    const std::pair<const char *, const char *> cases[] = {
        {"ButtonCancel", "x"},          {"BitBtnClose", "x"},           {"Button_Clear", "plus"},
        {"button_clear", "plus"},       {"ButtonClearLog", "eraser"},   {"Button_delete", "trash-2"},
        {"BtnDel", "trash-2"},          {"ButtonSave", "save"},         {"ButtonApply", "save"},
        {"AssignProduct", "save"},      {"ButtonRefresh", "refresh-cw"}, {"ButtonDefaults", "refresh-cw"},
        {"ButtonReset", "refresh-cw"},  {"ButtonDownload", "download"}, {"ButtonExportCSV", "download"},
        {"ButtonManual", "circle-help"}, {"ButtonHelp", "circle-help"}, {"ButtonFont", "type"},
        {"ButtonColor", "palette"},     {"ButtonAppearance", "palette"}, {"ButtonUp", "arrow-up"},
        {"ButtonUpload", "arrow-up"},   {"ButtonUpdate", "arrow-up"},   {"ButtonDown", "arrow-down"},
        {"ButtonEdit", "pencil"},       {"ButtonChange", "pencil"},     {"ButtonImport", "folder-open"},
        {"ButtonLoad", "folder-open"},  {"ButtonNew", "plus"},          {"ButtonAddRow", "plus"},
        {"ButtonCreate", "plus"},       {"ButtonService", "key-round"}, {"ButtonTest", "cable"},
        {"ButtonRead", "cable"},        {"ButtonWrite", "pencil"},      {"ButtonCheck", "check"},
        {"ButtonCalc", "check"},        {"BtnFazaGaz", "check"},        {"ButtonInstall", "download"},
        {"Button1", ""},                {"", ""},                       {"SAVECLOSE", "x"},
        {"ButtonDeleteAndSave", "trash-2"}, {"Modeladd", "trash-2"} /* "del" in "Modeladd" */};
    for (const auto &[name, icon] : cases)
        EXPECT_EQ(ButtonIconName(QString::fromLatin1(name)), QString::fromLatin1(icon)) << name;
}

TEST(ThemeIcons, LoaderReadsIconsAndTreatsUnreadableAsMissing)
{
    // Creates a temporary working folder. Icons are looked up under img/ui relative to it.
    testsupport::TempWorkDir work(false);
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QDir().mkpath(work.file(QStringLiteral("img/ui")));
    ASSERT_TRUE(img.save(work.file(QStringLiteral("img/ui/zz-test-ok.png"))));
    // The file has the .png extension but is not an image, so the loader must fail when it reads
    // it, not merely check that the file exists.
    work.writeFile(QStringLiteral("img/ui/zz-test-broken.png"), "not a png at all");

    // The pixmap starts as 3×3 blue, so a successful load can be seen when its size becomes 16×16.
    QPixmap pm(3, 3);
    pm.fill(Qt::blue);
    EXPECT_TRUE(LoadUiIcon(pm, QStringLiteral("zz-test-ok"))); // relative to the working folder
    EXPECT_EQ(pm.size(), QSize(16, 16));

    QPixmap keep(3, 3);
    keep.fill(Qt::blue);
    // A pixmap's cache key changes whenever the pixmap is modified. An unchanged key therefore
    // proves that a failed load left the pixmap untouched.
    const qint64 key = keep.cacheKey();
    // Names tried here: an unreadable file, a missing file, an empty name, a path that climbs out
    // with "..", and a subfolder path. All are rejected, even "../img/ui/zz-test-ok", which leads
    // to the good file.
    for (const char *name : {"zz-test-broken", "zz-test-missing", "", "../img/ui/zz-test-ok", "a/b"}) {
        EXPECT_FALSE(LoadUiIcon(keep, QString::fromLatin1(name))) << name;
        EXPECT_EQ(keep.cacheKey(), key) << name; // left unchanged
    }
    // UiIcon treats an unreadable file like a missing one and returns a null icon.
    EXPECT_TRUE(UiIcon(QStringLiteral("zz-test-broken")).isNull());
    EXPECT_FALSE(UiIcon(QStringLiteral("zz-test-ok")).isNull());
}

TEST(ThemeIcons, ShippedIconsExistBesideTheProgram)
{
    // Every name the theme chooses, and a few the other windows use.
    for (const char *name : {"x-small", "plus-small", "eraser-small", "trash-2-small", "save-small",
                             "refresh-cw-small", "download-small", "circle-help-small", "type-small",
                             "palette-small", "arrow-up-small", "arrow-down-small", "pencil-small",
                             "folder-open-small", "key-round-small", "cable-small", "check-small",
                             "ellipsis-small", "chevron-left-small", "chevron-right-small", "gauge", "house",
                             "panel-left-close", "settings-2", "log-out"}) {
        QPixmap pm;
        EXPECT_TRUE(LoadUiIcon(pm, QString::fromLatin1(name))) << name;
        // Names ending in "-small" are expected to be 16 pixels wide; all others are 24.
        const int expected = QString::fromLatin1(name).endsWith(QLatin1String("-small")) ? 16 : 24;
        EXPECT_EQ(pm.width(), expected) << name;
    }
}

TEST(ThemeColours, TColorConversion)
{
    // The lowest byte of the value is red, the next byte green and the third byte blue. For
    // example, 0x00D1CE00 gives red 0, green 0xCE and blue 0xD1. Each case is checked in both
    // directions, including 0x1FFFFFFF, which maps to transparent and back.
    const struct {
        qint32 tcolor;
        QColor colour;
    } cases[] = {{0x0000FF, QColor(255, 0, 0)},  {0xFF0000, QColor(0, 0, 255)}, {0x00D1CE00, QColor(0, 0xCE, 0xD1)},
                 {0xFFFFFF, QColor(255, 255, 255)}, {0, QColor(0, 0, 0)},        {0x1FFFFFFF, QColor(Qt::transparent)}};
    for (const auto &c : cases) {
        EXPECT_EQ(TColorToQColor(c.tcolor), c.colour) << c.tcolor;
        EXPECT_EQ(QColorToTColor(c.colour), c.tcolor) << c.tcolor;
    }
    EXPECT_FALSE(TColorToQColor(0x20000000).isValid()); // clDefault: the caller's default
    // The packing is r + g·256 + b·65536: 249 + 64000 + 16515072 = 16579321.
    EXPECT_EQ(RgbToTColor(249, 250, 252), 249 + 250 * 256 + 252 * 65536);
}

// ---- the per-control pass ------------------------------------------------------

QColor Bg(const QWidget *w) { return w->palette().color(QPalette::Window); }
// Base is the background role of text-entry controls. The edit checks below read it.
QColor Base(const QWidget *w) { return w->palette().color(QPalette::Base); }

// A form whose named children cover each per-control rule. Every widget is owned by the form.
struct Form {
    QWidget form;
    // The member initializers run in declaration order, after the form member. This is why the
    // form must be declared first: every child below is created with an existing parent.
    QFrame *panel = new QFrame(&form);
    QFrame *bottom = new QFrame(&form);
    QWidget *footer = new QWidget(&form);
    QLineEdit *plain = new QLineEdit(&form);
    QLineEdit *cream = new QLineEdit(&form);
    QLineEdit *yellow = new QLineEdit(&form);
    QPushButton *save = new QPushButton(QStringLiteral("Save"), &form);
    QPushButton *close = new QPushButton(QStringLiteral("Close"), &form);
    QPushButton *none = new QPushButton(QStringLiteral("Go"), &form);
    QFrame *preview = new QFrame(&form);
    // This edit is a child of the preview frame rather than the form, so it tests whether previews
    // shield their children.
    QLineEdit *insidePreview = new QLineEdit(preview);
    QLabel *label = new QLabel(QStringLiteral("x"), panel);

    Form()
    {
        panel->setObjectName(QStringLiteral("Panel1"));
        bottom->setObjectName(QStringLiteral("PanelBottom"));
        footer->setObjectName(QStringLiteral("UiCommandFooter"));
        cream->setObjectName(QStringLiteral("EditCream"));
        // Two edits get custom backgrounds. The theme is expected to turn this cream one white but
        // keep the yellow one.
        SetBase(cream, QColor(255, 251, 240));
        SetBase(yellow, QColor(255, 255, 224));
        save->setObjectName(QStringLiteral("ButtonSave"));
        close->setObjectName(QStringLiteral("Button7"));
        preview->setObjectName(QStringLiteral("PanelColorPreview"));
        SetBase(insidePreview, QColor(255, 251, 240));
    }
    // Copies the widget's palette, changes only Base and sets it back, so every other role keeps
    // its value.
    static void SetBase(QWidget *w, const QColor &c)
    {
        QPalette p = w->palette();
        p.setColor(QPalette::Base, c);
        w->setPalette(p);
    }
};

// After one pass, the expected results are: the form and the panels named PanelBottom and
// UiCommandFooter take the page colour; Panel1 turns white with autofill; labels take the dark
// text colour; buttons get icons from their name or caption; and a themed container receives a
// direct child named UiThemeApplied.
TEST(ThemeControls, PerControlRules)
{
    Form f;
    ApplyUiTheme(&f.form);
    EXPECT_EQ(Bg(&f.form), QColor(249, 250, 252));
    EXPECT_EQ(Bg(f.panel), QColor(255, 255, 255));
    EXPECT_EQ(Bg(f.bottom), QColor(249, 250, 252));
    EXPECT_EQ(Bg(f.footer), QColor(249, 250, 252));
    EXPECT_TRUE(f.panel->autoFillBackground());
    EXPECT_EQ(Base(f.plain), QColor(255, 255, 255));
    EXPECT_EQ(Base(f.cream), QColor(255, 255, 255));
    EXPECT_EQ(Base(f.yellow), QColor(255, 255, 224));
    EXPECT_EQ(f.label->palette().color(QPalette::WindowText), QColor(36, 48, 64));
    EXPECT_FALSE(f.save->icon().isNull());
    // The name Button7 matches no icon rule.
    EXPECT_FALSE(f.close->icon().isNull()); // its caption is the translated "Close"
    EXPECT_TRUE(f.none->icon().isNull());
    // Previews keep their own colours, and so do their children.
    EXPECT_EQ(Base(f.insidePreview), QColor(255, 251, 240));
    // The preview gets no marker, and its child edit keeps its cream background.
    EXPECT_EQ(f.preview->findChild<QObject *>(QStringLiteral("UiThemeApplied")), nullptr);
    EXPECT_NE(f.panel->findChild<QObject *>(QStringLiteral("UiThemeApplied"), Qt::FindDirectChildrenOnly), nullptr);
}

// A disabled control stays dimmed, also inside a themed container whose
// palette it inherits.
TEST(ThemeControls, DisabledTextsStayDimmed)
{
    QWidget form;
    // The form sets its own text colours for every group, as the devices window does.
    QPalette own = form.palette();
    // The form sets these text roles for every colour group, including Disabled. Unless the theme
    // restores dimming, disabled buttons would draw in the active colour.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText})
        own.setColor(role, QColor(36, 48, 64));
    form.setPalette(own);
    auto *group = new QGroupBox(QStringLiteral("Group"), &form);
    auto *inside = new QPushButton(QStringLiteral("Inside"), group);
    auto *outside = new QPushButton(QStringLiteral("Outside"), &form);
    inside->setEnabled(false);
    outside->setEnabled(false);
    ApplyUiTheme(&form);
    // One button sits inside a group box and one directly on the form, so both palette inheritance
    // paths are covered.
    for (QPushButton *b : {inside, outside}) {
        const QPalette p = b->palette();
        EXPECT_NE(p.color(QPalette::Disabled, QPalette::ButtonText), p.color(QPalette::Active, QPalette::ButtonText))
            << b->text().toStdString();
    }
}

// The colour a control's text takes in a colour group: the role its kind
// draws its text with.
QColor TextColour(const QWidget *w, QPalette::ColorGroup group)
{
    QPalette::ColorRole role = QPalette::WindowText;
    // A check box is an abstract button, but it draws its label with WindowText. It is excluded
    // before the ButtonText branch.
    if (qobject_cast<const QAbstractButton *>(w) && !qobject_cast<const QCheckBox *>(w))
        role = QPalette::ButtonText;
    else if (qobject_cast<const QComboBox *>(w))
        role = QPalette::ButtonText;
    else if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QSpinBox *>(w))
        role = QPalette::Text;
    return w->palette().color(group, role);
}

TEST(ThemeControls, DisabledControlsLookDisabledWhateverTheirStateWhenThemed)
{
    QWidget form;
    QFrame *panel = new QFrame(&form);
    panel->setObjectName(QStringLiteral("Panel1"));
    QList<QWidget *> controls;
    // Two sets of the same six controls are built. The first set stays enabled; the second is
    // disabled before the theme runs. The theme must give each control the same colours whatever
    // its state was.
    for (bool disabledFirst : {false, true}) {
        controls << new QPushButton(QStringLiteral("Clear image"), panel) << new QComboBox(panel)
                 << new QCheckBox(QStringLiteral("HALT"), panel) << new QLabel(QStringLiteral("Color 2"), panel)
                 << new QLineEdit(panel) << new QSpinBox(panel);
        // Starting at size - 6 covers exactly the six controls just appended.
        if (disabledFirst)
            for (qsizetype i = controls.size() - 6; i < controls.size(); ++i)
                controls[i]->setEnabled(false);
    }
    // A form's own colour stays in every group.
    QLabel *own = new QLabel(QStringLiteral("own"), panel);
    // Red is set for every colour group. The theme must keep it in Active and Inactive and dim
    // only the Disabled group.
    QPalette red = own->palette();
    red.setColor(QPalette::WindowText, QColor(200, 0, 0));
    own->setPalette(red);

    ApplyUiTheme(&form);
    for (QWidget *w : controls) {
        const char *kind = w->metaObject()->className();
        EXPECT_EQ(TextColour(w, QPalette::Active), uitheme::Text()) << kind << w->isEnabled();
        EXPECT_EQ(TextColour(w, QPalette::Inactive), uitheme::Text()) << kind << w->isEnabled();
        EXPECT_EQ(TextColour(w, QPalette::Disabled), uitheme::DisabledText()) << kind << w->isEnabled();
    }
    // Every state is flipped after the theme has run. The palettes must already hold both colours,
    // because no new theme pass follows.
    for (QWidget *w : controls)
        w->setEnabled(!w->isEnabled());
    for (QWidget *w : controls) {
        // What is drawn now: the current group follows the state.
        const QColor want = w->isEnabled() ? uitheme::Text() : uitheme::DisabledText();
        // Check boxes, spin boxes and labels fall through as listed. A check box is not a
        // QPushButton, so it keeps WindowText, the same role TextColour picks.
        QPalette::ColorRole role = QPalette::WindowText;
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QSpinBox *>(w))
            role = QPalette::Text;
        else if (qobject_cast<QPushButton *>(w) || qobject_cast<QComboBox *>(w))
            role = QPalette::ButtonText;
        EXPECT_EQ(w->palette().color(role), want) << w->metaObject()->className();
    }
    for (QWidget *w : controls)
        if (qobject_cast<QLineEdit *>(w)) {
            // Themed line edits use the panel colour as their background when usable and a
            // separate background when disabled.
            EXPECT_EQ(w->palette().color(QPalette::Active, QPalette::Base), uitheme::Panel());
            EXPECT_EQ(w->palette().color(QPalette::Disabled, QPalette::Base), uitheme::DisabledBackground());
        }
    // A form's own colour stays where the control is usable; disabled, it dims.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        EXPECT_EQ(own->palette().color(g, QPalette::WindowText), QColor(200, 0, 0)) << g;
    EXPECT_EQ(own->palette().color(QPalette::Disabled, QPalette::WindowText), uitheme::DisabledText());
    // If the two colours were equal, every disabled check above would pass without proving any
    // dimming.
    EXPECT_NE(uitheme::DisabledText(), uitheme::Text());
}

// A grid's column and row titles follow its font, also when the font is
// set after the theme (the workspace's text size).
TEST(ThemeControls, GridHeadersFollowTheGridFont)
{
    QWidget form;
    auto *grid = new QTableWidget(2, 2, &form);
    grid->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Unit")});
    ApplyUiTheme(&form);
    // The font is set to 23 and then to 13, so the headers must follow both a grow and a shrink
    // that happen after the theme ran.
    for (int px : {23, 13}) {
        QFont f = grid->font();
        f.setPixelSize(px);
        grid->setFont(f);
        EXPECT_EQ(grid->horizontalHeader()->font().pixelSize(), px);
        EXPECT_EQ(grid->verticalHeader()->font().pixelSize(), px);
    }
}

// Height of the dark ink (text) in an area of an image.
int InkHeight(const QImage &img, const QRect &area)
{
    // Each row is scanned until its first dark pixel (grey below 110). That row becomes the first
    // inked row if none was found yet, and always becomes the last one so far. The result is the
    // inclusive span: ink in rows 5 and 14 gives 10. Rows without ink between them still count. An
    // area without ink gives 0.
    int top = -1, bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(img.pixel(x, y)) < 110) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

// What is drawn, not only the font property: the column title's letters are
// as tall as the same word in a cell, at 100 % and 175 %.
TEST(ThemeControls, GridHeadersAreDrawnInTheGridFont)
{
    // 13 and 23 pixels stand for the text sizes at 100 % and 175 %.
    for (int px : {13, 23}) {
        SCOPED_TRACE(px);
        QWidget form;
        form.resize(400, 200);
        auto *grid = new QTableWidget(1, 1, &form);
        grid->setGeometry(0, 0, 400, 200);
        grid->setHorizontalHeaderLabels({QStringLiteral("Hdlg")});
        grid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Hdlg")));
        grid->setColumnWidth(0, 300);
        // The row is three times the font size, so the glyphs are not clipped and the measured
        // height is the real ink height.
        grid->setRowHeight(0, px * 3);
        // Without focus, no focus frame is drawn in the cell, and its dark lines cannot add to the
        // measured ink.
        grid->setFocusPolicy(Qt::NoFocus);
        ApplyUiTheme(&form);
        QFont f = grid->font();
        f.setPixelSize(px);
        grid->setFont(f);
        form.show();
        QApplication::processEvents();
        const QImage header = grid->horizontalHeader()->grab().toImage();
        const QImage cells = grid->viewport()->grab().toImage();
        const int headerInk = InkHeight(header, header.rect());
        // The area is shrunk by 4 pixels on every side, so the cell's grid lines are not counted
        // as ink.
        const int cellInk = InkHeight(cells, grid->visualItemRect(grid->item(0, 0)).adjusted(4, 4, -4, -4));
        // Ink taller than half the pixel size proves the cell really drew text at that size. The
        // header must then match it within 2 pixels.
        EXPECT_GT(cellInk, px / 2);
        EXPECT_NEAR(headerInk, cellInk, 2);
    }
}

TEST(ThemeControls, ButtonIconsGrowWithTheTextSize)
{
    // The icon size is 16 pixels scaled by the percentage: 16 × 125 / 100 = 20, and 16 × 175 / 100
    // = 28.
    const std::pair<int, int> cases[] = {{100, 16}, {125, 20}, {150, 24}, {175, 28}};
    for (const auto &[scale, px] : cases)
        EXPECT_EQ(UiButtonIconPixels(scale), px) << scale;
}

TEST(ThemeControls, OneTimeThemeIsNotRepeated)
{
    Form f;
    ApplyUiTheme(&f.form);
    // A colour set after the first pass must survive the second pass. That pass finds the
    // UiThemeApplied marker and skips the panel, so the marker count stays at 1.
    QPalette p = f.panel->palette();
    p.setColor(QPalette::Window, QColor(10, 20, 30));
    f.panel->setPalette(p);
    ApplyUiTheme(&f.form);
    EXPECT_EQ(Bg(f.panel), QColor(10, 20, 30));
    EXPECT_EQ(f.panel->findChildren<QObject *>(QStringLiteral("UiThemeApplied"), Qt::FindDirectChildrenOnly).size(), 1);
}

TEST(ThemeControls, MainWindowAndMissingFormAreLeftAlone)
{
    TForm1 main;
    QFrame *panel = new QFrame(&main);
    const QColor before = Bg(&main);
    ApplyUiTheme(&main);
    // A null form must be accepted without any effect.
    ApplyUiTheme(nullptr);
    EXPECT_EQ(Bg(&main), before);
    EXPECT_EQ(panel->findChild<QObject *>(QStringLiteral("UiThemeApplied")), nullptr);

    QWidget dying;
    QFrame *inner = new QFrame(&dying);
    // A form marked as being destroyed gets no theme, so none of its children receives a marker.
    MarkBeingDestroyed(&dying);
    ApplyUiTheme(&dying);
    EXPECT_EQ(inner->findChild<QObject *>(QStringLiteral("UiThemeApplied")), nullptr);
}

TEST(ThemeControls, SkipsColourControls)
{
    // Names are matched exactly and case matters: "Preview" and "PanelColorPreview" are skipped
    // but "preview" is not, and "StaticText" is skipped but "StaticText1" is not.
    const std::pair<const char *, bool> cases[] = {
        {"newIndicator", true},   {"IndicatorTEXT", true}, {"StaticText", true}, {"TextSizePreview", true},
        {"Preview", true},        {"PanelColorPreview", true}, {"preview", false}, {"StaticText1", false},
        {"Panel1", false}};
    for (const auto &[name, skip] : cases) {
        QWidget w;
        w.setObjectName(QString::fromLatin1(name));
        EXPECT_EQ(SkipsTheme(&w), skip) << name;
    }
    // A null widget counts as skipped.
    EXPECT_TRUE(SkipsTheme(nullptr));
}

// ---- grid painter ---------------------------------------------------------------

// A form's own cell painting: counts its calls and paints cell (0, 1) red.
class OwnDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Mutable because paint is const. The count shows that the theme forwards drawing to this
    // delegate.
    mutable int calls = 0;
    void paint(QPainter *p, const QStyleOptionViewItem &o, const QModelIndex &i) const override
    {
        ++calls;
        if (i.row() == 0 && i.column() == 1)
            p->fillRect(o.rect, Qt::red);
        else
            QStyledItemDelegate::paint(p, o, i);
    }
};

// Grabs the viewport, which repaints it with the current delegate. It then samples a point a
// quarter of the cell width right of the centre, still inside the cell.
QColor CellPixel(QTableWidget &grid, int row, int col)
{
    const QImage img = grid.viewport()->grab().toImage();
    const QRect r = grid.visualRect(grid.model()->index(row, col));
    return img.pixelColor(r.center() + QPoint(r.width() / 4, 0));
}

TEST(GridTheme, RowColoursFixedRowsAndChainingToTheFormsPainter)
{
    QWidget form;
    form.resize(400, 300);
    auto *grid = new QTableWidget(4, 3, &form);
    grid->setGeometry(0, 0, 400, 300);
    // With uiFixedCols set to 1, column 0 is painted in the fixed colour.
    grid->setProperty("uiFixedCols", 1);
    grid->setCurrentCell(2, 2);
    ApplyUiTheme(&form);
    auto *theme = qobject_cast<TGridTheme *>(grid->itemDelegate());
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->objectName(), QStringLiteral("UiGridTheme"));
    // The current cell set before the theme pass is still current afterwards.
    EXPECT_EQ(grid->currentRow(), 2);
    EXPECT_EQ(grid->currentColumn(), 2);
    form.show();
    // Selection and current index are cleared, so no highlight changes the sampled colours.
    grid->clearSelection();
    grid->setCurrentIndex(QModelIndex());

    // With the title row, data row 0 is grid row 1 (white), row 1 is row 2.
    EXPECT_EQ(CellPixel(*grid, 0, 1), QColor(255, 255, 255));
    EXPECT_EQ(CellPixel(*grid, 1, 1), QColor(249, 250, 252));
    EXPECT_EQ(CellPixel(*grid, 1, 0), QColor(241, 245, 249)); // fixed column
    // Without the title row, data row 0 becomes grid row 0 and takes the even-row colour.
    grid->horizontalHeader()->hide();
    EXPECT_EQ(CellPixel(*grid, 0, 1), QColor(249, 250, 252));
    grid->horizontalHeader()->show();

    // The form installs its own painter afterwards: the next pass chains it.
    auto *own = new OwnDelegate(grid);
    grid->setItemDelegate(own);
    // A direct pass puts the theme back as the delegate and keeps the form's delegate as the one
    // to call before it.
    ThemeControls(&form);
    EXPECT_EQ(grid->itemDelegate(), theme);
    EXPECT_EQ(theme->PreviousPrepareCanvas(), own);
    EXPECT_EQ(CellPixel(*grid, 0, 1), QColor(255, 0, 0)); // the form's colour wins
    EXPECT_EQ(CellPixel(*grid, 1, 1), QColor(249, 250, 252));
    EXPECT_GT(own->calls, 0);
    // Deleting the form's painter leaves the theme drawing alone.
    delete own;
    // With the form's delegate gone, cell (0, 1) returns to the plain odd-row white.
    EXPECT_EQ(CellPixel(*grid, 0, 1), QColor(255, 255, 255));
}

TEST(GridTheme, CellColourRule)
{
    // The first argument is the grid row: odd rows are white, even rows off-white. The third flag
    // gives the teal shade. The second flag gives the same colour the fixed column shows, and it
    // wins over the third flag, as row 3 shows.
    EXPECT_EQ(TGridTheme::CellColor(1, false, false), QColor(255, 255, 255));
    EXPECT_EQ(TGridTheme::CellColor(2, false, false), QColor(249, 250, 252));
    EXPECT_EQ(TGridTheme::CellColor(2, false, true), QColor(220, 242, 242));
    EXPECT_EQ(TGridTheme::CellColor(3, true, true), QColor(241, 245, 249));
}

} // namespace

#include "theme_test.moc"
