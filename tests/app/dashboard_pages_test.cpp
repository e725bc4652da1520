// The dashboard: tile geometry at several scalings, the page split, the page
// bar and the main window built on a database.
#include "DashboardFixture.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "UnitDashboardShell.h"
#include "UnitDashboardWidgets.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace dashboardfixture;

namespace {

// Turns a QString into std::string so gtest can print it after a failed check.
std::string S(const QString &s) { return s.toStdString(); }

// ---- arithmetic -------------------------------------------------------------

TEST(DashboardArithmetic, TileMarginFollowsPixelDensity)
{
    // Each expected margin is the density divided by six, but never below 8: 96 gives 16, and 30
    // gives 5, which is raised to 8.
    struct {
        int ppi, margin;
    } cases[] = {{96, 16}, {48, 8}, {30, 8}, {120, 20}, {144, 24}, {192, 32}};
    for (auto c : cases)
        EXPECT_EQ(DashboardTileMargin(c.ppi), c.margin) << c.ppi;
}

TEST(DashboardArithmetic, TileMetricsAtScalings)
{
    // The expectations are 30, 4 and 10 scaled by the percent, held at floors of 26, 3 and 8; at
    // 125 the halves 37.5 and 12.5 become 38 and 12 by rounding half to even, and at 50 and 75 the
    // floors win.
    struct {
        int scaling, minLabel, gap, font;
    } cases[] = {{100, 30, 4, 10}, {150, 45, 6, 15}, {50, 26, 3, 8}, {125, 38, 5, 12}, {75, 26, 3, 8}};
    for (auto c : cases) {
        const TTileMetrics m = TileMetrics(c.scaling);
        EXPECT_EQ(m.minLabelHeight, c.minLabel) << c.scaling;
        EXPECT_EQ(m.gap, c.gap) << c.scaling;
        EXPECT_EQ(m.labelFontSize, c.font) << c.scaling;
    }
}

TEST(DashboardArithmetic, HalvesRoundToEven)
{
    // A tie goes to the even neighbour, not upward: 2.5 gives 2 and 3.5 gives 4; 37.5 is the label
    // height at 125 percent.
    EXPECT_EQ(RoundHalfEvenInt(2.5), 2);
    EXPECT_EQ(RoundHalfEvenInt(3.5), 4);
    EXPECT_EQ(RoundHalfEvenInt(37.5), 38);
}

TEST(DashboardArithmetic, PageSplit)
{
    // Per case: the indicator count, the tile width and height, the client width and height and
    // the margin, then the expected pages, columns on the first row, rows on the first page and
    // tiles on the last page.
    struct Case {
        const char *what;
        int count, tw, th, cw, ch, m;
        int pages, cols, rowsOnFirst, lastPageTiles;
    } cases[] = {
        {"three by two, two pages", 12, 302, 340, 1000, 800, 16, 2, 3, 2, 6},
        {"last page shorter", 7, 100, 100, 400, 250, 16, 2, 3, 2, 1},
        {"narrower than one tile", 3, 500, 500, 200, 200, 16, 3, 1, 1, 1},
        {"everything on one page", 4, 100, 100, 1000, 1000, 16, 1, 4, 1, 4},
    };
    // In the first case 3 columns by 2 rows give six tiles a page, so 12 tiles fill two pages; in
    // the second the same 3 by 2 grid leaves 1 of the 7 tiles for page two; a client smaller than
    // one tile still gets one tile a page, and a roomy page holds only the tiles there are.
    for (const Case &c : cases) {
        const TDashboardPageTable pages = ArrangeInPages(c.count, c.tw, c.th, c.cw, c.ch, c.m);
        // A wrong page count ends the test here, before pages[0] or pages.last() is read.
        ASSERT_EQ(pages.size(), c.pages) << c.what;
        EXPECT_EQ(pages[0][0].size(), c.cols) << c.what;
        EXPECT_EQ(pages[0].size(), c.rowsOnFirst) << c.what;
        int last = 0;
        for (const QStringList &row : pages.last())
            last += row.size();
        EXPECT_EQ(last, c.lastPageTiles) << c.what;
        // Tiles go in index order, row by row.
        int expected = 0;
        // Each tile is named by its index as text, so walking pages, rows and tiles in order must
        // give 0, 1, 2 and so on up to count − 1, with none skipped or repeated.
        for (const auto &page : pages)
            for (const QStringList &row : page)
                for (const QString &t : row)
                    EXPECT_EQ(t, QString::number(expected++)) << c.what;
        EXPECT_EQ(expected, c.count);
    }
    // No tiles, or a tile of zero width, gives an empty table, not pages.
    EXPECT_TRUE(ArrangeInPages(0, 100, 100, 500, 500, 16).isEmpty());
    EXPECT_TRUE(ArrangeInPages(5, 0, 100, 500, 500, 16).isEmpty());
}

TEST(DashboardArithmetic, PageButtonRunKeepsCurrentPageInTheMiddle)
{
    // The first button shown is the current page less half the visible count, held between 0 and
    // pages − visible: 10 − 3 = 7, while 19 − 3 = 16 is held at 13, and with 10 pages and 4
    // buttons 5 − 2 = 3.
    struct {
        int pages, visible, current, first;
    } cases[] = {{20, 7, 0, 0}, {20, 7, 10, 7}, {20, 7, 19, 13}, {3, 3, 2, 0}, {10, 4, 5, 3}};
    for (auto c : cases)
        EXPECT_EQ(FirstPageButton(c.pages, c.visible, c.current), c.first) << c.current;
}

TEST(DashboardArithmetic, ClockLeavesOutMidnight)
{
    // QLocale::setDefault holds for the whole process, so the test starts from the C locale and
    // goes back to it at the end for the tests that follow.
    QLocale::setDefault(QLocale::c());
    const QDate day(2026, 12, 14);
    // At midnight exactly, the text is the short date alone.
    EXPECT_EQ(DashboardClockText(QDateTime(day, QTime(0, 0))), QLocale().toString(day, QLocale::ShortFormat));
    EXPECT_TRUE(DashboardClockText(QDateTime(day, QTime(13, 5, 9))).contains("13:05:09"));
    // The time follows the system's own format, without a zone name.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The United States short format gives a two-digit year and a 12-hour clock without a leading
    // zero, so 13:05:09 shows as 1:05:09 followed by PM.
    const QString us = DashboardClockText(QDateTime(day, QTime(13, 5, 9)));
    EXPECT_TRUE(us.startsWith("12/14/26 1:05:09")) << S(us);
    EXPECT_TRUE(us.endsWith("PM")) << S(us);
    QLocale::setDefault(QLocale::c());
}

// ---- the main window on a database ----------------------------------------------

class MainWindowTest : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        // Messages the window would show to a person are gathered in `messages`, so tests can
        // check what was reported.
        SetMainWindowMessageSink([this](const QString &t) { messages << t; });
        AddProgramColumns();
    }
    void TearDown() override
    {
        // The window is destroyed before the globals it used are cleared, and Form1 is reset so
        // that no later test reaches a freed window.
        form.reset();
        Form1 = nullptr;
        SetMainWindowMessageSink(nullptr);
        SetIndicatorEditorOpener(nullptr);
        // A command a test registered would otherwise stay in the registry for the next test.
        for (const char *n : {"Indicators", "Products", "Options"})
            UnregisterMainWindowCommand(n);
        // Global flags a test turned on are put back.
        ServiceModeActive = false;
        ThreadRunning = false;
    }
    TForm1 &Open(int width = 1600, int height = 1000, int ppi = 96)
    {
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        // The density is given as a property; at 144 the tests expect a margin of 24.
        form->setProperty("UiPixelsPerInch", ppi);
        form->resize(width, height);
        form->show();
        // Pending events run, so the window has its shown size before the navigation layout is
        // called directly.
        QApplication::processEvents();
        form->UiNavigationLayout();
        return *form;
    }
    std::unique_ptr<TForm1> form;
    QStringList messages;
};

TEST_F(MainWindowTest, ShippedDatabaseShowsTheEmptyState)
{
    TForm1 &f = Open();
    // The shipped database holds no indicators: no rows, no pages, no page buttons, both arrows
    // hidden and the empty panel shown.
    EXPECT_TRUE(IndicatorRows.isEmpty());
    EXPECT_TRUE(DashboardPages.isEmpty());
    EXPECT_EQ(CurrentPage, 0);
    EXPECT_TRUE(PageButtons.isEmpty());
    EXPECT_FALSE(f.BitBtnLeft->isVisible());
    EXPECT_FALSE(f.BitBtnRight->isVisible());
    TDashboardShell *shell = FindDashboardShell(&f);
    ASSERT_NE(shell, nullptr);
    EXPECT_TRUE(shell->EmptyPanel->isVisible());
    EXPECT_EQ(shell->VisibleCount, 0);
    EXPECT_EQ(shell->SummaryLabel->text(), "0 visible indicators");
    EXPECT_TRUE(shell->PageLabel->text().isEmpty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MainWindowTest, SettingsDecideTheReadTimer)
{
    {
        TForm1 &f = Open();
        EXPECT_TRUE(f.Timer1->isActive()); // shipped: halt-rover "run"
        // The 120 ms between read ticks comes from the shipped settings.
        EXPECT_EQ(f.Timer1->interval(), 120);
        EXPECT_TRUE(f.TimerUpTime->isActive());
        EXPECT_TRUE(f.StartupShowDone);
        // A second showing (restore from the tray) does not redo the first-show work.
        f.Timer1->stop();
        f.hide();
        f.show();
        // Timer1 stays stopped after hide and show, so the first-show work ran only once.
        EXPECT_FALSE(f.Timer1->isActive());
    }
    form.reset();
    // `pause` turns automatic reading off, and the unreadable TCP timeout text falls back to 5000
    // ms.
    DbExec("UPDATE `ini` SET `halt-rover`='pause', `TCPTimeout`='abc'");
    TForm1 &f = Open();
    EXPECT_FALSE(AutoReadEnabled);
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_EQ(TcpTimeoutMs, 5000);
    // The tick switches itself off while reading is not allowed.
    f.Timer1->start();
    // The tick is called directly while reading is off, and it stops the very timer it runs on.
    f.Timer1Timer();
    EXPECT_FALSE(f.Timer1->isActive());
}

// Gauges and tiles at several indicator sizes: gauge side, label and tile.
// The label leaves room for the edit button only when there is an indicator
// editor to open; without one the button is hidden and the label spans.
TEST_F(MainWindowTest, TileGeometryFollowsIndicatorScaling)
{
    // The expected gauge side is 300 scaled by the percent; minLabel and gap match the TileMetrics
    // table.
    struct Case {
        int scaling, gaugeSide, minLabel, gap;
        bool editor;
    } cases[] = {{100, 300, 30, 4, false}, {150, 450, 45, 6, false}, {50, 150, 26, 3, false},
                 {100, 300, 30, 4, true},  {150, 450, 45, 6, true}};
    for (const Case &c : cases) {
        // Each case builds a fresh window over exactly two indicators, with the scaling and the
        // editor opener set before the window is opened.
        form.reset();
        DbExec("DELETE FROM `indicator`");
        SetScaling(c.scaling);
        if (c.editor)
            SetIndicatorEditorOpener([](QWidget *, const TIndicatorEditorInputs &) {});
        else
            SetIndicatorEditorOpener(nullptr);
        AddIndicator({{"titlu", "Pressure"}});
        AddIndicator({{"titlu", "Text"}, {"tipindicator", "text"}, {"htmlindicatortext", "<b>#Name</b>"}});
        TForm1 &f = Open();
        ASSERT_EQ(IndicatorTiles.size(), 2);
        TDashboardGauge *g = IndicatorGauges[0];
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->width(), c.gaugeSide) << c.scaling;
        EXPECT_EQ(g->height(), c.gaugeSide) << c.scaling;
        QLabel *label = IndicatorProductLabels[0];
        EXPECT_GE(label->height(), c.minLabel);
        // With an editor the label gives up 34 pixels: at a side of 300 it is 266 wide, and the
        // 28-pixel button sits at x 270.
        const int labelWidth = c.editor ? c.gaugeSide - 34 : c.gaugeSide;
        EXPECT_EQ(label->geometry(), QRect(1, 1, labelWidth, label->height())) << c.scaling << c.editor;
        QToolButton *edit = IndicatorEditButtons[0];
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->isVisibleTo(IndicatorTiles[0]), c.editor);
        // The button keeps its place and the label's height even while it is hidden.
        EXPECT_EQ(edit->geometry(), QRect(c.gaugeSide - 30, 1, 28, label->height()));
        // The gauge starts below the gap and the label, inside a 1-pixel border: at 100 percent
        // with a 30-pixel label, y is 4 + 30 + 1 = 35, and the tile is 302 by 336.
        EXPECT_EQ(g->pos(), QPoint(1, c.gap + label->height() + 1));
        EXPECT_EQ(IndicatorTiles[0]->size(), QSize(c.gaugeSide + 2, c.gap + label->height() + c.gaugeSide + 2));
        // The text tile keeps 300 x 300 whatever the scaling.
        EXPECT_EQ(IndicatorHtmlTexts[1]->size(), QSize(300, 300));
        EXPECT_EQ(IndicatorTiles[1]->width(), 302);
        // The value caption is centred on the gauge.
        if (QLabel *s = IndicatorStaticTexts[0]) {
            EXPECT_EQ(s->x(), RoundHalfEvenInt((g->width() - s->width()) * 0.5));
        }
        (void)f;
    }
}

TEST_F(MainWindowTest, WidgetsTakeTheStoredLook)
{
    // min 2 and max 8 with the default unit bar become the end ticks "2 bar" and "8 bar"; before
    // any reading the centre shows Pending.
    AddIndicator({{"titlu", "Bottom"}, {"titluposition", "cpBottom"}, {"min", "2"}, {"max", "8"}});
    AddIndicator({{"titlu", "Other"}, {"titluposition", "middle"}});
    AddIndicator({{"titlu", "Capital"}, {"tipindicator", "Analog"}});
    AddIndicator({{"titlu", "Pressure"}, {"tipindicator", "text"},
                  {"htmlindicatortext", "<p align='center'>#Name: #Value #Unit</p>"}});
    Open();
    ASSERT_EQ(IndicatorTiles.size(), 4);
    EXPECT_EQ(IndicatorGauges[0]->captionPosition(), TGaugeCaptionPosition::cpBottom);
    EXPECT_EQ(IndicatorGauges[0]->tickStartText(), "2 bar");
    EXPECT_EQ(IndicatorGauges[0]->tickEndText(), "8 bar");
    EXPECT_EQ(IndicatorGauges[0]->tickCenterText(), "Pending");
    // The unknown position "middle" falls back to the top.
    EXPECT_EQ(IndicatorGauges[1]->captionPosition(), TGaugeCaptionPosition::cpTop);
    // "Analog" is not "analog": a tile with its label only.
    EXPECT_EQ(IndicatorGauges[2], nullptr);
    EXPECT_EQ(IndicatorHtmlTexts[2], nullptr);
    EXPECT_EQ(IndicatorEditButtons[2], nullptr);
    EXPECT_NE(IndicatorProductLabels[2], nullptr);
    // The tile's object name carries the indicator's index.
    EXPECT_EQ(IndicatorTiles[2]->objectName(), "Groupbox2");
    // The waiting marker is no value: no unit after it.
    EXPECT_EQ(IndicatorHtmlTexts[3]->htmlText(), "<p align=\"center\">Pressure: Pending</p>");
    EXPECT_EQ(IndicatorProductLabels[3]->text(), "Pressure");
}

// Colour or size texts that do not convert keep the defaults; the rebuild
// goes on to the later indicators and the window still opens.
TEST_F(MainWindowTest, UnreadableLookTextsFallBackToDefaults)
{
    // Each unreadable text stands for one look field; the checks below expect the 300-pixel side
    // and the white background.
    AddIndicator({{"titlu", "Bad"}, {"heightwidth", "big"}, {"titlusize", "x"}, {"titlucolor", "greenish"},
                  {"circlecolor", "?"}, {"percentsize", ""}, {"backcolor", "nonsense"}});
    AddIndicator({{"titlu", "Good"}});
    ASSERT_NO_THROW(Open());
    ASSERT_EQ(IndicatorGauges.size(), 2);
    EXPECT_EQ(IndicatorGauges[0]->width(), 300);
    EXPECT_EQ(IndicatorGauges[0]->backgroundColor(), QColor(Qt::white));
    EXPECT_TRUE(IndicatorTiles[1]->isVisible());
    EXPECT_EQ(DashboardPages.size(), 1);
}

TEST_F(MainWindowTest, PagesAndThePageBar)
{
    for (int i = 0; i < 12; ++i)
        AddIndicator({{"titlu", QString("Gauge %1").arg(i + 1)}});
    TForm1 &f = Open(1600, 1000);
    TDashboardShell *shell = FindDashboardShell(&f);
    // Twelve tiles at 1600 by 1000 do not fit on one page; the exact count depends on the layout,
    // so the later checks go by `pages`.
    ASSERT_GE(DashboardPages.size(), 2);
    const int pages = DashboardPages.size();
    EXPECT_EQ(shell->PageLabel->text(), QString("Page 1 of %1").arg(pages));
    EXPECT_EQ(shell->SummaryLabel->text(), "12 visible indicators");
    EXPECT_FALSE(f.BitBtnLeft->isVisible());
    EXPECT_TRUE(f.BitBtnRight->isVisible());
    ASSERT_EQ(PageButtons.size(), pages);
    // Buttons are named from 0, while captions and tooltips count from 1; the current page's
    // button is bold.
    EXPECT_EQ(PageButtons[0]->objectName(), "butpag0");
    EXPECT_TRUE(PageButtons[0]->font().bold());
    EXPECT_FALSE(PageButtons[1]->font().bold());
    EXPECT_EQ(PageButtons[1]->toolTip(), QString("Page 2 of %1").arg(pages));

    // Tiles of one row share their top; page 1 shows only its own tiles.
    const int m = f.TileMargin();
    // 16 is the TileMargin for 96 pixels per inch.
    EXPECT_EQ(m, 16);
    const QVector<QStringList> &first = DashboardPages[0];
    for (int c = 0; c < first[0].size(); ++c) {
        TDashboardTile *t = IndicatorTiles[first[0][c].toInt()];
        EXPECT_TRUE(t->isVisible());
        EXPECT_EQ(t->y(), m);
    }
    // A tile of another page is made when its page is first shown.
    EXPECT_EQ(IndicatorTiles[11], nullptr);

    // Page numbers out of range are clamped: 99 goes to the last page and −3 to the first, and an
    // arrow at either end leaves the page as it is.
    f.showPage(99);
    EXPECT_EQ(CurrentPage, pages - 1);
    EXPECT_TRUE(f.BitBtnLeft->isVisible());
    EXPECT_FALSE(f.BitBtnRight->isVisible());
    // Tile 11 exists only now that its page has been shown.
    EXPECT_TRUE(IndicatorTiles[11]->isVisible());
    f.BitBtnRightClick(); // stays on the last page
    EXPECT_EQ(CurrentPage, pages - 1);
    f.showPage(-3);
    EXPECT_EQ(CurrentPage, 0);
    f.BitBtnLeftClick();
    EXPECT_EQ(CurrentPage, 0);
    PageButtons[1]->click();
    EXPECT_EQ(CurrentPage, 1);
}

TEST_F(MainWindowTest, PageBarShowsAtMostSevenButtonsAroundTheCurrentPage)
{
    // At 150 percent a gauge is 450 pixels square, and 1200 by 760 holds one tile a page, so 20
    // indicators make 20 pages.
    SetScaling(150);
    for (int i = 0; i < 20; ++i)
        AddIndicator({{"titlu", QString("G%1").arg(i)}});
    TForm1 &f = Open(1200, 760); // one big tile per page
    ASSERT_EQ(DashboardPages.size(), 20);
    auto captions = [] {
        QStringList c;
        for (QPushButton *b : PageButtons)
            c << b->text();
        return c;
    };
    // Captions count from 1; page 10 has caption 11, so the run starts at 11 − 3 = 8, and page 19
    // runs from 14 to the last, 20.
    EXPECT_EQ(captions(), (QStringList{"1", "2", "3", "4", "5", "6", "7"}));
    f.showPage(10);
    EXPECT_EQ(captions(), (QStringList{"8", "9", "10", "11", "12", "13", "14"}));
    f.showPage(19);
    EXPECT_EQ(captions(), (QStringList{"14", "15", "16", "17", "18", "19", "20"}));
    // Buttons and arrows stay inside the page bar.
    for (QPushButton *b : PageButtons)
        EXPECT_LE(b->geometry().right(), f.PanelBottom->width());
    // The right arrow also ends inside the page bar.
    EXPECT_LE(f.BitBtnRight->geometry().right(), f.PanelBottom->width());
}

TEST_F(MainWindowTest, LayoutAtHigherPixelDensity)
{
    for (int i = 0; i < 3; ++i)
        AddIndicator({{"titlu", QString("G%1").arg(i)}});
    TForm1 &f = Open(2400, 1500, 144);
    TDashboardShell *shell = FindDashboardShell(&f);
    // At 144 pixels per inch the margin is 144 / 6 = 24.
    EXPECT_EQ(f.TileMargin(), 24);
    EXPECT_GE(shell->NavigationWidth(), shell->ScaleValue(238));
    EXPECT_EQ(f.PanelTop->geometry(), QRect(shell->NavigationWidth(), 0, 2400 - shell->NavigationWidth(),
                                            shell->HeaderHeight));
    EXPECT_EQ(f.PanelBottom->y(), 1500 - shell->StatusHeight - shell->PageBarHeight);
    // The viewport starts one margin to the right of the navigation and is two margins narrower
    // than the rest of the width; its height is what the header, page bar and status line leave of
    // 1500.
    EXPECT_EQ(shell->Viewport->geometry(),
              QRect(shell->NavigationWidth() + 24, shell->HeaderHeight, 2400 - shell->NavigationWidth() - 48,
                    1500 - shell->HeaderHeight - shell->PageBarHeight - shell->StatusHeight));
    // The first tile sits one margin in from the viewport's corner.
    EXPECT_EQ(IndicatorTiles[0]->pos(), QPoint(24, 24));
}

// A cycle writes the tiles of every page, shown or not: a page shown later
// has the latest readings, and a later reading replaces them.
TEST_F(MainWindowTest, ReadingsOfOtherPagesShowWithTheirPage)
{
    SetScaling(150);
    AddIndicator({{"titlu", "Pressure"}});
    AddIndicator({{"titlu", "Level"}, {"tipindicator", "text"}, {"htmlindicatortext", "#Name|#Value|#Unit"}});
    AddIndicator({{"titlu", "Flow"}});
    TForm1 &f = Open(1200, 760); // one big tile per page
    ASSERT_EQ(DashboardPages.size(), 3);
    // Each entry pairs the text shown for an indicator with its needle percent, in indicator
    // order.
    f.CurrentReads = {{"12.5 bar", "41.7"}, {"3.25 bar", "10"}, {"Read Error", "0"}};
    f.displayCurrentReads();
    EXPECT_EQ(IndicatorGauges[0]->tickCenterText(), "12.5 bar");
    EXPECT_TRUE(IndicatorTiles[0]->toolTip().startsWith("Last update on "));
    f.showPage(1);
    // The Level tile is built by showPage with the reading given earlier, and the unit is taken
    // off its value: "3.25 bar" gives #Value 3.25 and #Unit bar.
    EXPECT_EQ(IndicatorHtmlTexts[1]->htmlText(), "Level|3.25|bar");
    EXPECT_TRUE(IndicatorTiles[1]->toolTip().startsWith("Last update on "));
    f.CurrentReads = {{"12.5 bar", "41.7"}, {"4 bar", "20"}, {"7 bar", "0.5"}};
    f.displayCurrentReads();
    EXPECT_EQ(IndicatorHtmlTexts[1]->htmlText(), "Level|4|bar");
    // The arrow from page 1 goes to page 2, whose Flow tile is built with the second cycle's
    // reading.
    f.BitBtnRightClick();
    EXPECT_EQ(IndicatorGauges[2]->tickCenterText(), "7 bar");
    ASSERT_NE(IndicatorStaticTexts[2], nullptr);
    EXPECT_EQ(IndicatorStaticTexts[2]->text(), "7 bar");
    EXPECT_NEAR(IndicatorGauges[2]->value(), 0.5, 1e-4);
    f.showPage(0);
    EXPECT_EQ(IndicatorGauges[0]->tickCenterText(), "12.5 bar");
    EXPECT_NEAR(IndicatorGauges[0]->value(), 41.7, 1e-4);
}

TEST_F(MainWindowTest, ReadingsReachGaugesAndTextTiles)
{
    AddIndicator({{"titlu", "Pressure"}});
    AddIndicator({{"titlu", "Level"}, {"tipindicator", "text"}, {"htmlindicatortext", "#Name|#Value|#Unit"}});
    AddIndicator({{"titlu", "Flow"}, {"tipindicator", "text"}, {"htmlindicatortext", "#Value #Unit!"}});
    TForm1 &f = Open();
    // Read Error is no value, so the Flow template's #Unit gives nothing and only the "!" follows.
    f.CurrentReads = {{"12.5 bar", "41.7"}, {"3.25 bar", "10"}, {"Read Error", "0"}};
    f.displayCurrentReads();
    EXPECT_EQ(IndicatorGauges[0]->tickCenterText(), "12.5 bar");
    EXPECT_NEAR(IndicatorGauges[0]->value(), 41.7, 1e-4);
    ASSERT_NE(IndicatorStaticTexts[0], nullptr);
    EXPECT_EQ(IndicatorStaticTexts[0]->text(), "12.5 bar");
    EXPECT_EQ(IndicatorHtmlTexts[1]->htmlText(), "Level|3.25|bar");
    EXPECT_EQ(IndicatorHtmlTexts[2]->htmlText(), "Read Error!");
    EXPECT_TRUE(IndicatorTiles[0]->toolTip().startsWith("Last update on "));

    // Percents come in the system's number format; a text that is not a number moves the needle to 0.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // In the German format the comma is the decimal mark, so "41,7" sets the needle to 41.7, and
    // "41.7.2" is no number and gives 0.
    f.CurrentReads = {{"12,5 bar", "41,7"}, {"1 bar", "1"}, {"x", "1"}};
    f.ShowCurrentReadsOnWidgets();
    EXPECT_NEAR(IndicatorGauges[0]->value(), 41.7, 1e-4);
    f.CurrentReads = {{"12,5 bar", "41.7.2"}, {"1 bar", "1"}, {"x", "1"}};
    f.ShowCurrentReadsOnWidgets();
    EXPECT_EQ(IndicatorGauges[0]->value(), 0);
    // The default locale is put back for the tests that follow.
    QLocale::setDefault(QLocale::c());

    struct {
        const char *value, *unit, *shown;
    } cases[] = {{" 12.5 bar ", "bar", "12.5"}, {"12.5", "bar", "12.5"}, {"7 m3", "", "7 m3"}, {"4 BAR", "bar", "4 BAR"}};
    for (auto c : cases)
        EXPECT_EQ(TForm1::DisplayValueWithoutUnit(c.value, c.unit), c.shown);
}

TEST_F(MainWindowTest, EditButtonOpensTheEditorAndReloads)
{
    // The editor is given no register for this plan-sourced indicator: RegistryId stays empty
    // despite linked register 9, and its type is analog from AddIndicator's default.
    const QString plan = AddIndicator({{"titlu", "Plan"}, {"value_source_type", "plan"}, {"value_source_id", "3"},
                                       {"linked_registry", "9"}});
    const QString text = AddIndicator({{"titlu", "Reg"}, {"tipindicator", "text"}, {"linked_registry", "4"}});
    TIndicatorEditorInputs seen;
    int opened = 0;
    SetIndicatorEditorOpener([&](QWidget *, const TIndicatorEditorInputs &in) {
        seen = in;
        ++opened;
        // The editor renames the second indicator, so the test can see that the rows are reloaded
        // once it returns.
        DbExec("UPDATE `indicator` SET `titlu`='Renamed' WHERE `id`=" + SqlQuote(text));
    });
    TForm1 &f = Open();
    ASSERT_EQ(IndicatorEditButtons.size(), 2);
    IndicatorEditButtons[0]->click();
    EXPECT_EQ(seen.Id, plan);
    EXPECT_EQ(seen.Type, "analog");
    EXPECT_TRUE(seen.RegistryId.isEmpty());
    EXPECT_TRUE(seen.EditMode);
    IndicatorEditButtons[1]->click();
    EXPECT_EQ(seen.Id, text);
    EXPECT_EQ(seen.Type, "text");
    EXPECT_EQ(seen.RegistryId, "4");
    EXPECT_EQ(opened, 2);
    // IndicatorRows was reloaded after the editor returned.
    EXPECT_EQ(IndicatorRows[1].at(ir::Titlu), "Renamed");
    EXPECT_TRUE(f.Timer1->isActive());

    // A cycle that does not end: the editor is not opened, the timer comes back.
    ThreadRunning = true;
    // ThreadRunning stands for a read cycle still going; with a 100 ms wait limit the click gives
    // up, reports once and starts the timer again.
    f.CommandWaitLimitMs = 100;
    IndicatorEditButtons[0]->click();
    EXPECT_EQ(opened, 2);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("Modbus idle"));
    EXPECT_TRUE(f.Timer1->isActive());
    // Status panel 3 tells why the command was blocked.
    EXPECT_EQ(f.StatusPanelText(3), "Blocked: automatic MODBUS read cycle still running");
}

// A failing editor is reported like a failing menu command, and the read
// timer comes back.
TEST_F(MainWindowTest, EditorFailureIsReportedAndReadingResumes)
{
    AddIndicator({{"titlu", "Pressure"}});
    SetIndicatorEditorOpener(
        [](QWidget *, const TIndicatorEditorInputs &) { throw std::runtime_error("the editor cannot open"); });
    TForm1 &f = Open();
    ASSERT_EQ(IndicatorEditButtons.size(), 1);
    IndicatorEditButtons[0]->click();
    // The exception's text is the one message, word for word.
    EXPECT_EQ(messages, QStringList{"the editor cannot open"});
    EXPECT_TRUE(f.Timer1->isActive());
}

TEST_F(MainWindowTest, CommandsFollowTheRegistryAndServiceMode)
{
    int productsShown = 0;
    bool productsChanged = false;
    // Products gets a window that adds one indicator each time it is shown, and a predicate that
    // tells whether anything changed.
    RegisterMainWindowCommand("Products", {[&](QWidget *) {
                                               ++productsShown;
                                               AddIndicator({{"titlu", "New"}});
                                           },
                                           [&] { return productsChanged; }});
    TForm1 &f = Open();
    TDashboardShell *shell = FindDashboardShell(&f);
    auto command = [&](const QString &item) -> TDashboardCommand * {
        for (TDashboardCommand *c : shell->Commands)
            if (c->MenuItem->objectName() == item)
                return c;
        return nullptr;
    };
    ASSERT_NE(command("Products"), nullptr);
    EXPECT_FALSE(command("Products")->isHidden());
    // Indicators has no window registered, and ModbusTester stays hidden outside service mode;
    // Exit shows.
    EXPECT_TRUE(command("Indicators")->isHidden()); // no window registered
    EXPECT_TRUE(command("ModbusTester")->isHidden());
    EXPECT_FALSE(command("MenuItemExit")->isHidden());

    command("Products")->Click();
    EXPECT_EQ(productsShown, 1);
    // The first showing added a row, but the predicate said nothing changed, so the rows were not
    // reloaded; the home command is active again.
    EXPECT_TRUE(IndicatorRows.isEmpty()); // nothing changed: no reload
    EXPECT_TRUE(shell->HomeCommand->Active);
    productsChanged = true;
    command("Products")->Click();
    // The second showing adds another row and now reports a change, so the reload finds both rows.
    EXPECT_EQ(IndicatorRows.size(), 2);

    // Registered later: the command appears; service mode shows the tester.
    RegisterMainWindowCommand("Indicators", {[](QWidget *) {}, {}});
    // A command registered after the window was built shows at once.
    EXPECT_FALSE(command("Indicators")->isHidden());
    RegisterMainWindowCommand("ModbusTester", {[](QWidget *) {}, {}});
    EXPECT_TRUE(command("ModbusTester")->isHidden());
    ServiceModeActive = true;
    // Service mode takes effect when ApplyServiceModeMenu runs.
    f.ApplyServiceModeMenu();
    EXPECT_FALSE(command("ModbusTester")->isHidden());
    UnregisterMainWindowCommand("ModbusTester");
    // Unregistering the command hides it again.
    EXPECT_TRUE(command("ModbusTester")->isHidden());
}

} // namespace
