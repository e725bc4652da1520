// Fitting string grids to their texts as the cells change: a grid fitted
// once and changed gets what a full fit of the same grid gives, and a pass
// over a large grid measures only what changed.
#include "LayoutFixture.h"
#include "UnitUiGridMeasure.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiRenderers.h"

#include <QApplication>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Global gtest environment that sets English as the interface language before any test in this
// binary runs, so translated cells and titles are measured in one known language.
struct LanguageEnv : ::testing::Environment {
    void SetUp() override { InitUiLanguage(QStringLiteral("en")); }
};
// AddGlobalTestEnvironment takes ownership of the environment object; the returned pointer is
// stored only so the registration can run at namespace scope during static initialisation.
const auto *kEnv = ::testing::AddGlobalTestEnvironment(new LanguageEnv);

// The size is set in pixels rather than points, so the text widths the fit measures do not depend
// on the screen's dots per inch.
QFont PixelFont(int px)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(px);
    return f;
}

// If the cell already has an item, its text is changed in place and the model reports a data
// change for that cell. Otherwise a new item is installed. The cases below use both paths.
void Set(QTableWidget *grid, int row, int col, const QString &text)
{
    if (QTableWidgetItem *it = grid->item(row, col))
        it->setText(text);
    else
        grid->setItem(row, col, new QTableWidgetItem(text));
}

// Six rows of four columns; column 2 shows its stored keys translated, as
// the product and method columns do; column 3 holds keys shown as stored.
QTableWidget *MakeGrid(QWidget *parent)
{
    // Six rows and four columns, all filled, so a first fit has something to measure in every
    // cell.
    auto *grid = new QTableWidget(6, 4, parent);
    grid->setFont(PixelFont(13));
    grid->setHorizontalHeaderLabels({QStringLiteral("Id"), QStringLiteral("Title"), QStringLiteral("Kind"),
                                     QStringLiteral("Key")});
    for (int r = 0; r < 6; ++r) {
        Set(grid, r, 0, QString::number(r + 1));
        // Title lengths grow with the row. Row 0 gets no x and row 5 gets fifteen, so row 5 holds
        // the widest cell of column 1. The cases that shorten or remove that cell rely on this.
        Set(grid, r, 1, QStringLiteral("Indicator ") + QString(r * 3, QLatin1Char('x')));
        // Columns 2 and 3 start with the same key. Only column 2 gets the renderer, so any
        // difference in their widths comes from how the key is shown.
        Set(grid, r, 2, QStringLiteral("overview.title"));
        Set(grid, r, 3, QStringLiteral("overview.title"));
    }
    // Column 2 is rendered with the "help." prefix. CopyGrid reads this back from the renderer as
    // the rule "2=help.".
    AttachGridRenderer(grid, 2, QStringLiteral("help."));
    return grid;
}

// A grid as `from` is now (texts, titles, font, renderers, fixed rows,
// hidden columns and title row, widths and heights) that has never been
// fitted, so its fit measures every cell.
QTableWidget *CopyGrid(const QTableWidget *from, QWidget *parent)
{
    // A new QTableWidget carries none of the source grid's measurement state. The later fit of the
    // copy therefore starts from scratch, while the items, properties and sizes copied below make
    // it show the same thing.
    auto *grid = new QTableWidget(from->rowCount(), from->columnCount(), parent);
    grid->setFont(from->font());
    // The dynamic property is copied as a QVariant, invalid value included, so a source without
    // fixed rows gives a copy without them.
    grid->setProperty("uiFixedRows", from->property("uiFixedRows"));
    for (int c = 0; c < from->columnCount(); ++c) {
        // Title and cell items are cloned rather than moved, so `from` keeps its own items and
        // stays usable for its second fit.
        if (const QTableWidgetItem *h = from->horizontalHeaderItem(c))
            grid->setHorizontalHeaderItem(c, h->clone());
        for (int r = 0; r < from->rowCount(); ++r)
            if (const QTableWidgetItem *it = from->item(r, c))
                grid->setItem(r, c, it->clone());
    }
    // Only a direct child with the object name UiGridRenderer is used. Each rule has the form
    // column=prefix, and "2=help." attaches column 2 with "help.". section(1) keeps everything
    // after the first '=', so a prefix that itself contains '=' survives.
    if (auto *r = from->findChild<TUiGridRenderer *>(QStringLiteral("UiGridRenderer"), Qt::FindDirectChildrenOnly))
        for (const QString &rule : r->ColumnPrefixes)
            AttachGridRenderer(grid, rule.section(QLatin1Char('='), 0, 0).toInt(),
                               rule.section(QLatin1Char('='), 1));
    // Visibility and sizes are copied last. The copy then starts with the same widths and heights
    // the changed grid has just before its second fit, including a column the case squeezed to 5
    // pixels.
    grid->horizontalHeader()->setHidden(from->horizontalHeader()->isHidden());
    for (int c = 0; c < from->columnCount(); ++c) {
        grid->setColumnWidth(c, from->columnWidth(c));
        grid->setColumnHidden(c, from->isColumnHidden(c));
    }
    for (int r = 0; r < from->rowCount(); ++r)
        grid->setRowHeight(r, from->rowHeight(r));
    return grid;
}

} // namespace

// Each case fits a grid, changes it, and fits it again. It then compares every column width and
// row height with those from a first fit of an exact copy.
TEST(GridFit, ChangedGridGetsWhatAFullFitGives)
{
    const QString longer = QStringLiteral("A much longer text than any before it");
    const struct {
        const char *change;
        std::function<void(QTableWidget *)> apply;
    } cases[] = {
        {"one cell longer", [&](QTableWidget *g) { Set(g, 2, 1, longer); }},
        {"the widest cell shorter, its column then narrowed by the window",
         [](QTableWidget *g) {
             Set(g, 5, 1, QStringLiteral("Short"));
             // A width of 5 pixels is far below any text in the column, so both fits have to
             // rebuild the width from the remaining texts. That now means row 4's twelve x, not
             // the shortened row 5.
             g->setColumnWidth(1, 5);
         }},
        {"rows added",
         [&](QTableWidget *g) {
             // Rows 6 to 8 are new and empty except cell (7, 3), which gets the long text.
             g->setRowCount(9);
             Set(g, 7, 3, longer);
         }},
        {"rows inserted before others",
         [&](QTableWidget *g) {
             // After two inserts at row 1, old rows 1 to 5 sit at rows 3 to 7. Rows 1 and 2 are
             // new, and row 2 gets the long text in column 0.
             g->insertRow(1);
             g->insertRow(1);
             Set(g, 2, 0, longer);
         }},
        {"the row of the widest cell removed, its column then narrowed",
         [](QTableWidget *g) {
             // Removing row 5 removes the fifteen-x title, so column 1 must shrink to fit row 4's
             // title once the squeeze has to be undone.
             g->removeRow(5);
             g->setColumnWidth(1, 5);
         }},
        {"a reset with new contents",
         [&](QTableWidget *g) {
             // clearContents deletes every cell item but keeps the titles. setRowCount(3) then
             // drops rows 3 to 5, and every column is squeezed so nothing of the old widths
             // survives.
             g->clearContents();
             g->setRowCount(3);
             Set(g, 1, 0, longer);
             Set(g, 2, 3, QStringLiteral("k"));
             for (int c = 0; c < 4; ++c)
                 g->setColumnWidth(c, 5);
         }},
        {"a larger font", [](QTableWidget *g) { g->setFont(PixelFont(21)); }},
        {"a renderer on a column, which then narrows",
         [](QTableWidget *g) {
             // Column 3 gets a renderer rule as column 2 has, so its same key may now be shown
             // differently and its width must follow.
             AttachGridRenderer(g, 3, QStringLiteral("help."));
             g->setColumnWidth(3, 5);
         }},
        {"fixed rows shown as stored",
         [](QTableWidget *g) {
             g->setProperty("uiFixedRows", 1);
             g->setColumnWidth(2, 5);
         }},
        {"another language", [](QTableWidget *) { InitUiLanguage(QStringLiteral("ro")); }},
        {"a longer title", [&](QTableWidget *g) { g->setHorizontalHeaderItem(2, new QTableWidgetItem(longer)); }},
        {"a title changed while the title row was hidden, then shown",
         [&](QTableWidget *g) {
             // The fit in the middle runs with the title row hidden, and the title changes after
             // it. The last fit, with the row shown again, must still account for the new title.
             g->horizontalHeader()->hide();
             FitGridColumns(g);
             g->setHorizontalHeaderItem(0, new QTableWidgetItem(longer));
             g->horizontalHeader()->show();
         }},
        {"a cell changed while its column was hidden, then shown",
         [&](QTableWidget *g) {
             // Same pattern for a column: it is fitted once while hidden, and cell (3, 0) changes
             // before the column is shown again.
             g->setColumnHidden(0, true);
             FitGridColumns(g);
             Set(g, 3, 0, longer);
             g->setColumnHidden(0, false);
         }},
        {"a sort, columns then narrowed",
         [](QTableWidget *g) {
             // Sorting column 1 descending moves whole rows. Squeezing every column then forces
             // both fits to measure from the moved cells.
             g->sortItems(1, Qt::DescendingOrder);
             for (int c = 0; c < 4; ++c)
                 g->setColumnWidth(c, 5);
         }},
        {"new rows filled with the model quiet",
         [&](QTableWidget *g) {
             // Emptying and regrowing gives four blank rows. The blocker silences the model's
             // signals until the lambda returns, so these items arrive without any change
             // notification.
             g->setRowCount(0);
             g->setRowCount(4);
             const QSignalBlocker quiet(g->model());
             for (int r = 0; r < 4; ++r)
                 g->setItem(r, 1, new QTableWidgetItem(r == 2 ? longer : QStringLiteral("q")));
         }},

        {"a row lowered by the window", [](QTableWidget *g) { g->setRowHeight(3, 4); }},
        {"a colour only", [](QTableWidget *g) { g->item(1, 1)->setBackground(Qt::red); }},
    };
    // Each case gets a fresh parent on the stack. Both grids are its children and are deleted with
    // it at the end of the iteration.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        QWidget parent;
        QTableWidget *grid = MakeGrid(&parent);
        // The first fit gives the grid its measured state, which the change then partly
        // invalidates.
        FitGridColumns(grid);
        c.apply(grid);
        // The copy is taken after the change but before the second fit, so it holds the same
        // contents and sizes and has never been fitted.
        QTableWidget *full = CopyGrid(grid, &parent);
        FitGridColumns(grid);
        FitGridColumns(full);
        ASSERT_EQ(grid->columnCount(), full->columnCount());
        for (int col = 0; col < grid->columnCount(); ++col)
            EXPECT_EQ(grid->columnWidth(col), full->columnWidth(col)) << "column " << col;
        // Row heights are compared as well as widths, so a case that only changes a height, such
        // as the row lowered by the window, is also checked.
        ASSERT_EQ(grid->rowCount(), full->rowCount());
        for (int row = 0; row < grid->rowCount(); ++row)
            EXPECT_EQ(grid->rowHeight(row), full->rowHeight(row)) << "row " << row;
        // One case switches to another language, and the global environment sets English only
        // once, so each case restores it.
        InitUiLanguage(QStringLiteral("en"));
    }
}

class TFormGridProbe : public QWidget {
    Q_OBJECT
};

// The history window's case: ten thousand rows of counts, one count comes.
TEST(GridFit, PassOverALargeGridMeasuresOnlyTheChangedCell)
{
    // The layout service must exist after StartUiServices; without it the form would never get the
    // layout state inspected below.
    StartUiServices();
    ASSERT_NE(UiLayoutService(), nullptr);
    TFormGridProbe form;
    form.resize(700, 500);
    constexpr int kRows = 10000, kColumns = 4;
    // 10000 rows by 4 columns, each cell holding "row.column", for example "5000.2".
    auto *grid = new QTableWidget(kRows, kColumns, &form);
    grid->setGeometry(10, 10, 600, 400);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            grid->setItem(r, c, new QTableWidgetItem(QStringLiteral("%1.%2").arg(r).arg(c)));
    form.show();
    // After showing and settling, the form must carry a UiLayoutState child, or the rest of the
    // test has nothing to compare.
    layoutfixture::Settle();
    auto *state = form.findChild<TFormLayoutState *>(QStringLiteral("UiLayoutState"));
    ASSERT_NE(state, nullptr) << "laid out after showing";
    const TGridTextWidths *texts = TGridTextWidths::Of(grid);
    // The first pass counts every cell plus every title: 10000 × 4 + 4 = 40004 measurements.
    EXPECT_EQ(texts->MeasuredCells(), uint64_t(kRows * kColumns + kColumns)) << "the first pass measures all";

    // Each step gives the number of measurements it may add and whether the layout fingerprint
    // must change.
    const struct {
        const char *change;
        std::function<void()> apply;
        uint64_t measured;
        bool laidOut;
    } steps[] = {
        {"one count longer", [&] { grid->item(kRows / 2, 2)->setText(QString(50, QLatin1Char('9'))); }, 1, true},
        {"a colour", [&] { grid->item(7, 1)->setBackground(Qt::yellow); }, 0, false},
        {"rows written again with the texts they had",
         [&] {
             // The first 100 items of column 1 are replaced by new items with identical text. The
             // step expects no measurement and no layout, so only a changed text counts, not a new
             // item.
             for (int r = 0; r < 100; ++r)
                 grid->setItem(r, 1, new QTableWidgetItem(grid->item(r, 1)->text()));
         },
         0, false},
        {"one title", [&] { grid->setHorizontalHeaderItem(3, new QTableWidgetItem(QStringLiteral("Count"))); }, 1,
         true},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.change);
        // The counter and fingerprint are read before each step, so each expectation covers only
        // that step's pass.
        const uint64_t before = texts->MeasuredCells();
        const QString fingerprint = state->Fingerprint;
        s.apply();
        layoutfixture::Settle();
        EXPECT_EQ(texts->MeasuredCells() - before, s.measured);
        EXPECT_EQ(state->Fingerprint != fingerprint, s.laidOut);
        // Whether or not the fingerprint changed, the stored one must equal a fingerprint built
        // afresh from the form.
        EXPECT_EQ(state->Fingerprint, BuildLayoutFingerprint(&form));
    }
    // The widened column must be at least as wide as fifty nines drawn in the bold form of the
    // grid's font.
    QFont bold = grid->font();
    bold.setBold(true);
    EXPECT_GE(grid->columnWidth(2), QFontMetrics(bold).horizontalAdvance(QString(50, QLatin1Char('9'))))
        << "the longer count widened its column";
    form.hide();
}

#include "grid_fit_test.moc"
