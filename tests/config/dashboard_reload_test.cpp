// The dashboard after each window that changes indicators (the indicator
// manager's add, hide, move and delete, the indicator editor, the products
// window, the quick product change) and after a change of the indicator
// size: every tile, its widgets' texts, looks, geometry and visibility, the
// readings, the pages, the page shown and the page bar are what a window
// made from scratch on the same tables shows with every tile made at once.
// The site has several pages, so tiles are made when their page is first
// shown and a hidden or deleted indicator shifts the later ones.
#include "IndicatorsManagerFixture.h"
#include "ModalStep.h"
#include "ScriptedPrompter.h"
#include "Unit1.h"
#include "UnitConfigCommands.h"
#include "UnitDashboardShell.h"
#include "UnitDashboardWidgets.h"
#include "UnitIndicatorsManagerModel.h"
#include "UnitMainMenu.h"
#include "UnitPlainMessage.h"
#include "UnitQuickProduct.h"
#include "UnitStartup.h"
#include "UnitUiLayout.h"
#include "UserInput.h"
#include "unitIndicatorsManager.h"
#include "unitNewIndicator.h"
#include "unitProductsManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace dashboardfixture;
using namespace instrumentsfixture;
using namespace indicatorsfixture;

namespace {

QString Geometry(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString ItemStartingWith(const QComboBox *combo, const QString &start)
{
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).startsWith(start))
            return combo->itemText(i);
    return start;
}

// A tool tip with the time of the latest reading: the times of two windows differ.
QString Tip(const QWidget *w)
{
    const QString tip = w->toolTip();
    const QString stamp = QStringLiteral("Last update on ");
    return tip.startsWith(stamp) ? stamp + QStringLiteral("<time>") : tip;
}

QString DescribeWidget(const QWidget *w, const QWidget *tile)
{
    QStringList d{QString::fromLatin1(w->metaObject()->className()), w->objectName(), Geometry(w->geometry()),
                  w->isVisibleTo(tile) ? QStringLiteral("shown") : QStringLiteral("hidden"), Tip(w),
                  w->font().toString(), w->palette().color(QPalette::Window).name(),
                  w->palette().color(QPalette::WindowText).name(), w->property("Tag").toString()};
    if (auto *g = qobject_cast<const TDashboardGauge *>(w))
        d << g->captionText() << g->captionFont().toString() << g->captionColor().name()
          << QString::number(int(g->captionPosition())) << g->tickCenterText() << g->tickStartText()
          << g->tickEndText() << g->tickFont().toString() << g->tickTextColor().name() << g->tickStrokeColor().name()
          << QString::number(g->value(), 'g', 8) << g->backgroundColor().name() << g->circleFillColor().name()
          << g->valueIndicatorColor().name() << g->valueFont().toString() << g->valueColor().name()
          << QString::number(g->circleThickness()) << QString::number(g->tickSize())
          << QString::number(g->valueIndicatorSize());
    else if (auto *t = qobject_cast<const THtmlTextTile *>(w))
        d << t->htmlText() << t->backgroundColor().name();
    else if (auto *l = qobject_cast<const QLabel *>(w))
        d << l->text();
    return d.join(QLatin1Char('|'));
}

QString DescribeTile(int i)
{
    TDashboardTile *tile = IndicatorTiles.value(i);
    if (!tile)
        return QStringLiteral("tile %1 not made").arg(i);
    QStringList d{QStringLiteral("tile %1: ").arg(i) + DescribeWidget(tile, tile) + QLatin1Char('|')
                  + (tile->isVisible() ? QStringLiteral("on screen") : QStringLiteral("off")) + QLatin1Char('|')
                  + tile->Caption};
    for (QWidget *w : tile->findChildren<QWidget *>())
        d << QStringLiteral("  ") + DescribeWidget(w, tile);
    // The arrays hold the widgets of their own tile.
    for (QWidget *w : std::initializer_list<QWidget *>{IndicatorGauges.value(i), IndicatorHtmlTexts.value(i),
                                                       IndicatorProductLabels.value(i), IndicatorEditButtons.value(i)})
        if (w && w->parentWidget() != tile)
            d << QStringLiteral("  widget of another tile: ") + w->objectName();
    if (QLabel *s = IndicatorStaticTexts.value(i); s && s->parentWidget() != IndicatorGauges.value(i))
        d << QStringLiteral("  caption of another gauge: ") + s->objectName();
    return d.join(QLatin1Char('\n'));
}

QString DescribePageBar(TForm1 &f)
{
    QStringList d{QStringLiteral("page %1 of %2").arg(CurrentPage).arg(DashboardPages.size()),
                  FindDashboardShell(&f)->PageLabel->text(), FindDashboardShell(&f)->SummaryLabel->text(),
                  f.BitBtnLeft->isVisible() ? QStringLiteral("left") : QStringLiteral("-"),
                  f.BitBtnRight->isVisible() ? QStringLiteral("right") : QStringLiteral("-"),
                  Geometry(f.PanelCenter->geometry())};
    for (QPushButton *b : std::as_const(PageButtons))
        d << b->text() + (b->font().bold() ? QStringLiteral("*") : QString()) + QLatin1Char(' ') + b->toolTip();
    return d.join(QLatin1Char('|'));
}

// The controls of the page shown in the order Tab visits them: the visible
// controls that take Tab, as they follow in the window's focus chain.
QString TabOrder(TForm1 &f)
{
    QStringList d;
    for (QWidget *w = f.nextInFocusChain(); w && w != &f; w = w->nextInFocusChain())
        if (f.PanelCenter->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            d << w->objectName();
    return QStringLiteral("tab: ") + d.join(QLatin1Char(' '));
}

// The dashboard as a person finds it: the page shown and its bar, then
// (with `visitAll`) every page in turn through the arrows, and back to the
// page shown.
QString DescribeDashboard(TForm1 &f, bool visitAll)
{
    QStringList d;
    QStringList pages;
    for (const QVector<QStringList> &page : std::as_const(DashboardPages)) {
        QStringList rows;
        for (const QStringList &row : page)
            rows << row.join(QLatin1Char(','));
        pages << rows.join(QLatin1Char('/'));
    }
    d << QStringLiteral("pages ") + pages.join(QStringLiteral(" ; ")) << DescribePageBar(f) << TabOrder(f);
    const int shown = CurrentPage;
    for (const QStringList &row : DashboardPages.value(shown))
        for (const QString &t : row)
            d << DescribeTile(t.toInt());
    if (!visitAll)
        return d.join(QLatin1Char('\n'));
    while (CurrentPage > 0)
        userinput::Press(f.BitBtnLeft);
    for (int p = 0; p < DashboardPages.size(); ++p) {
        if (p > 0)
            userinput::Press(f.BitBtnRight);
        d << QStringLiteral("page %1").arg(CurrentPage) << TabOrder(f);
        for (const QStringList &row : DashboardPages.value(p))
            for (const QString &t : row)
                d << DescribeTile(t.toInt());
    }
    while (CurrentPage > shown)
        userinput::Press(f.BitBtnLeft);
    d << DescribePageBar(f) << TabOrder(f);
    return d.join(QLatin1Char('\n'));
}

// Each tile once made has the size the pages were laid out from, and sits
// in its cell of the page's grid, whose cell is the largest tile.
void ExpectTilesAsLaidOut(TForm1 &f, const QVector<QSize> &laidOut, QSize cell)
{
    const int M = f.TileMargin();
    QSize largest;
    bool allMade = true;
    for (int p = 0; p < DashboardPages.size(); ++p)
        for (int r = 0; r < DashboardPages.at(p).size(); ++r)
            for (int c = 0; c < DashboardPages.at(p).at(r).size(); ++c) {
                const int i = DashboardPages.at(p).at(r).at(c).toInt();
                const TDashboardTile *t = IndicatorTiles.value(i);
                allMade = allMade && t;
                if (!t)
                    continue;
                SCOPED_TRACE(testing::Message() << "tile " << i << " on page " << p);
                EXPECT_EQ(t->size(), laidOut.value(i));
                largest = largest.expandedTo(t->size());
                if (p == CurrentPage) {
                    const QRect at(M + c * (cell.width() + M), M + r * (cell.height() + M), cell.width(), cell.height());
                    EXPECT_TRUE(at.contains(t->geometry())) << Geometry(t->geometry()).toStdString() << " in "
                                                            << Geometry(at).toStdString();
                }
            }
    if (allMade) {
        EXPECT_EQ(largest, cell);
    }
}

class DashboardReload : public ManagerDbTest {
protected:
    void SetUp() override
    {
        RegisterUiServices();
        ManagerDbTest::SetUp();
        SetUserPrompter(&prompter);
        SetPlainMessageSink([this](const QString &t) { messages << t; });
        SetMainWindowMessageSink([this](const QString &t) { messages << t; });
        InstallConfigCommands();
        CreateStartupForm(TStartupForm::NewIndicator);
        const QString dev = AddTcpDevice(QStringLiteral("PLC"), QStringLiteral("10.0.0.2"));
        reg = AddRegister(dev, QStringLiteral("Level T1"));
        const QString plan = AddPlan(QStringLiteral("Tank volume"));
        water = Insert(QStringLiteral("products"), {{QStringLiteral("name"), QStringLiteral("Water")}});
        oil = Insert(QStringLiteral("products"),
                     {{QStringLiteral("name"), QStringLiteral("Heating oil of the north tank farm, light grade")}});
        auto add = [this](const QMap<QString, QString> &over) { ids << AddIndicator(over); };
        add({{"titlu", "A"}, {"linked_registry", reg}});
        add({{"titlu", "B"}, {"tipindicator", "text"}, {"htmlindicatortext", "<b>#Name</b>|#Value|#Unit"}});
        add({{"titlu", "C"}, {"heightwidth", "200"}, {"product_id", water}});
        add({{"titlu", "D: a long title that wraps over more than one line of its label"}, {"tipindicator", "Analog"}});
        add({{"titlu", "E"}, {"titluposition", "cpBottom"}, {"heightwidth", "360"}, {"product_id", oil}});
        add({{"titlu", "F"}, {"value_source_type", "plan"}, {"value_source_id", plan}});
        add({{"titlu", "G"}, {"tipindicator", "text"}, {"htmlindicatortext", "'#Value #Unit'"}, {"backcolor", "clYellow"}});
        add({{"titlu", "H"}, {"circlecolor", "clRed"}, {"percentsize", "30"}});
        add({{"titlu", "I"}, {"heightwidth", "big"}});
        EnsureIndicatorColumns();
        DbExec(QStringLiteral("UPDATE `indicatorstatictext` SET `visible`='1',`fontSize`='12',`fsItalic`='1',"
                              "`topMargin`='150' WHERE `indicatorAlocat`=")
               + SqlQuote(ids.at(7)));
    }
    void TearDown() override
    {
        main.reset();
        AutoReadEnabled = autoReadBefore;
        Form1 = nullptr;
        for (QWidget **w : {reinterpret_cast<QWidget **>(&FormIndicatorsManager),
                            reinterpret_cast<QWidget **>(&FormProductsManager)}) {
            delete *w;
            *w = nullptr;
        }
        for (const char *n : {"Indicators", "Products", "Options", "Instruments", "Calculations", "PR"})
            UnregisterMainWindowCommand(QString::fromLatin1(n));
        SetUserPrompter(nullptr);
        SetPlainMessageSink(nullptr);
        SetMainWindowMessageSink(nullptr);
        SetIndicatorEditorOpener(nullptr);
    }
    TForm1 &OpenMain()
    {
        main.reset();
        Form1 = nullptr;
        main = std::make_unique<TForm1>();
        Form1 = main.get();
        InstallMainMenuCommands(main.get());
        // The readings are the test's own (Publish): a cycle of the read
        // timer, which every command resumes when automatic reading is on,
        // would write its own over them at any moment.
        AutoReadEnabled = false;
        main->Timer1->stop();
        main->resize(1200, 760);
        main->show();
        QApplication::processEvents();
        main->Timer1->stop();
        return *main;
    }
    // A cycle's readings: a value for every indicator but the last.
    void Publish()
    {
        dasa reads;
        for (int i = 0; i + 1 < IndicatorRows.size(); ++i)
            reads.append({QString::number(10 + i) + QStringLiteral(".5 bar"), QString::number(5 * i)});
        main->CurrentReads = reads;
        main->ShowCurrentReadsOnWidgets();
    }
    // The dashboard now, against a new window on the same tables with
    // every tile made at once, on the same page, with the same readings.
    void ExpectAsBuiltFromScratch(const char *step)
    {
        SCOPED_TRACE(step);
        EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
        const int page = CurrentPage;
        // Before a cycle (the page shown), then after one (every page).
        const QString pending = DescribeDashboard(*main, false);
        Publish();
        const QString after = DescribeDashboard(*main, true);
        // Every tile is now made.
        ExpectTilesAsLaidOut(*main, main->TileSizes, main->TileCell);
        TForm1 &fresh = OpenMain();
        fresh.MakeAllTileWidgets();
        while (CurrentPage < page && fresh.BitBtnRight->isVisible())
            userinput::Press(fresh.BitBtnRight);
        ASSERT_EQ(CurrentPage, page);
        EXPECT_EQ(pending.toStdString(), DescribeDashboard(fresh, false).toStdString());
        Publish();
        EXPECT_EQ(after.toStdString(), DescribeDashboard(fresh, true).toStdString());
    }
    void InManager(const std::function<void(TFormIndicatorsManager *)> &act)
    {
        testsupport::WhenModal([] { return FormIndicatorsManager; }, [act] {
            act(FormIndicatorsManager);
            userinput::Press(FormIndicatorsManager->ButtonClose);
        });
        main->IndicatorsClick();
    }
    void ManagerRow(TFormIndicatorsManager *f, const QString &id)
    {
        for (int r = 0; r < f->Grid->rowCount(); ++r)
            if (f->Grid->item(r, mg::Id) && f->Grid->item(r, mg::Id)->text() == id) {
                userinput::ClickCell(f->Grid, r, mg::Id);
                return;
            }
        ADD_FAILURE() << "no row " << id.toStdString();
    }
    int IndexOf(const QString &id) const
    {
        for (int i = 0; i < IndicatorRows.size(); ++i)
            if (IndicatorRows.at(i).value(ir::Id) == id)
                return i;
        return -1;
    }

    testsupport::ScriptedPrompter prompter{true};
    QStringList messages;
    std::unique_ptr<TForm1> main;
    const bool autoReadBefore = AutoReadEnabled.load();
    QStringList ids;
    QString reg, water, oil;
};

TEST_F(DashboardReload, AfterEachWindowTheDashboardIsWhatAFullBuildShows)
{
    TForm1 &f = OpenMain();
    ASSERT_EQ(IndicatorRows.size(), 9);
    ASSERT_GE(DashboardPages.size(), 3);
    // The tiles of a page not yet shown are not made.
    EXPECT_EQ(IndicatorTiles.last(), nullptr);
    userinput::Press(f.BitBtnRight);
    userinput::Press(f.BitBtnRight);
    ASSERT_EQ(CurrentPage, 2);
    ExpectAsBuiltFromScratch("start");

    // Nothing changed: the same widgets, showing "Pending" again.
    const QVector<TDashboardTile *> before = IndicatorTiles;
    InManager([](TFormIndicatorsManager *) {});
    EXPECT_EQ(IndicatorTiles, before);
    ExpectAsBuiltFromScratch("nothing changed");

    // Hiding the first indicator shifts every later one; the tiles of the
    // page shown are those made before, under their new index.
    QVector<QPointer<TDashboardTile>> made;
    for (TDashboardTile *t : std::as_const(IndicatorTiles))
        made << t;
    InManager([&](TFormIndicatorsManager *m) {
        ManagerRow(m, ids.at(0));
        userinput::Press(m->CheckVisible);
    });
    ASSERT_EQ(IndexOf(ids.at(1)), 0);
    EXPECT_EQ(CurrentPage, 2);
    ASSERT_NE(made.at(5), nullptr);
    EXPECT_EQ(IndicatorTiles.at(4), made.at(5).data());
    ExpectAsBuiltFromScratch("hidden");

    InManager([&](TFormIndicatorsManager *m) {
        ManagerRow(m, ids.at(2));
        userinput::Press(m->ButtonDown);
    });
    ASSERT_EQ(IndexOf(ids.at(3)), 1);
    ExpectAsBuiltFromScratch("moved down");

    InManager([&](TFormIndicatorsManager *m) {
        ManagerRow(m, ids.at(4));
        userinput::Press(m->ButtonDelete);
    });
    ASSERT_EQ(IndexOf(ids.at(4)), -1);
    ExpectAsBuiltFromScratch("deleted");

    // A new indicator; the editor the manager opens is left unsaved.
    SetIndicatorEditorOpener([](QWidget *, const TIndicatorEditorInputs &) {});
    InManager([&](TFormIndicatorsManager *m) {
        userinput::ChooseItem(m->ComboSourceType, QStringLiteral("Registry"));
        userinput::ChooseItem(m->ComboRegistry, ItemStartingWith(m->ComboRegistry, reg + QStringLiteral(" |")));
        userinput::ChooseItem(m->ComboIndicatorType, QStringLiteral("text"));
        userinput::Press(m->ButtonAdd);
    });
    ASSERT_EQ(IndicatorRows.size(), 8);
    ExpectAsBuiltFromScratch("added");
    InstallConfigCommands();

    // The editor, opened by the edit button of a tile on the page shown.
    const int edited = DashboardPages.at(CurrentPage).at(0).at(0).toInt();
    const QString editedId = IndicatorRows.at(edited).value(ir::Id);
    testsupport::WhenModal([] { return FormNewIndicator; }, [] {
        TFormNewIndicator *e = FormNewIndicator;
        userinput::TypeInto(e->LabeledEditLoopName, QStringLiteral("Renamed, now a title long enough to wrap"));
        userinput::Press(e->SaveButton_);
    });
    userinput::Press(IndicatorEditButtons.at(edited));
    ASSERT_EQ(IndicatorRows.at(IndexOf(editedId)).value(ir::Titlu), QStringLiteral("Renamed, now a title long enough to wrap"));
    ExpectAsBuiltFromScratch("edited");

    // The products window assigns a product to an indicator.
    testsupport::WhenModal([] { return FormProductsManager; }, [&] {
        TFormProductsManager *p = FormProductsManager;
        int row = 0;
        for (int r = 0; r < p->GridIndicators->rowCount(); ++r)
            if (p->GridIndicators->item(r, 0) && p->GridIndicators->item(r, 0)->text() == ids.at(1))
                row = r;
        userinput::ClickCell(p->GridIndicators, row, 0);
        userinput::ChooseItem(p->ComboAssignProduct, ItemStartingWith(p->ComboAssignProduct, water + QStringLiteral(" | Water")));
        userinput::Press(p->ButtonAssign);
        userinput::Press(p->ButtonClose);
    });
    main->ProductsClick();
    ASSERT_EQ(IndicatorRows.at(IndexOf(ids.at(1))).value(ir::Label), QStringLiteral("Water"));
    ExpectAsBuiltFromScratch("product assigned");

    // The quick product change on a tile of the page shown.
    const int quick = DashboardPages.at(CurrentPage).at(0).at(0).toInt();
    const QString quickId = IndicatorRows.at(quick).value(ir::Id);
    userinput::ClickOn(IndicatorProductLabels.at(quick));
    TQuickProductPopup *popup = main->findChild<TQuickProductPopup *>();
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(popup->QuickProductCombo, nullptr);
    const QString oilItem = oil + QStringLiteral(" | Heating oil of the north tank farm, light grade");
    userinput::ChooseItem(popup->QuickProductCombo, ItemStartingWith(popup->QuickProductCombo, oilItem));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return IndicatorRows.value(IndexOf(quickId)).value(ir::Label).startsWith(QStringLiteral("Heating oil")); }, 10000));
    EXPECT_EQ(popup->QuickProductCombo, nullptr);
    ExpectAsBuiltFromScratch("quick product");

    // A larger indicator size: the rebuild alone, as after the options.
    SetScaling(150);
    IndicatorScaling = 150;
    main->MasterMacroShowIndicators();
    ExpectAsBuiltFromScratch("scaled");
    IndicatorScaling = 100;
}

// The pages are laid out from tile sizes worked out from the rows before any
// tile is made. Shown page by page through the page bar, every tile has the
// size it was laid out at and stands in its cell, at several indicator
// sizes, with labels of one line and of several.
TEST_F(DashboardReload, TilesAreMadeAtTheSizesThePagesWereLaidOutFrom)
{
    const QString longTitle = QStringLiteral("Pressure at the inlet of the second compressor of the north tank farm");
    DbExec(QStringLiteral("UPDATE `indicator` SET `titlu`=") + SqlQuote(longTitle) + QStringLiteral(" WHERE `id`=")
           + SqlQuote(ids.at(0)));
    DbExec(QStringLiteral("UPDATE `indicator` SET `titlu`=") + SqlQuote(longTitle + QStringLiteral(", as text"))
           + QStringLiteral(" WHERE `id`=") + SqlQuote(ids.at(1)));
    for (const int scaling : {100, 65, 150}) {
        SCOPED_TRACE(testing::Message() << "indicator size " << scaling << " %");
        SetScaling(scaling);
        IndicatorScaling = scaling;
        TForm1 &f = OpenMain();
        const QVector<QSize> laidOut = f.TileSizes;
        const QSize cell = f.TileCell;
        ASSERT_EQ(laidOut.size(), IndicatorRows.size());
        ASSERT_GE(DashboardPages.size(), 2);
        int wrapped = 0;
        for (int p = 0; p < DashboardPages.size(); ++p) {
            if (p > 0)
                userinput::Press(f.BitBtnRight);
            ASSERT_EQ(CurrentPage, p);
            ExpectTilesAsLaidOut(f, laidOut, cell);
            for (const QStringList &row : DashboardPages.at(p))
                for (const QString &t : row) {
                    const QLabel *label = IndicatorProductLabels.value(t.toInt());
                    ASSERT_NE(label, nullptr);
                    if (QFontMetrics(label->font()).horizontalAdvance(label->text()) > label->width())
                        ++wrapped;
                }
        }
        // Labels longer than a line, on gauges and on text tiles.
        EXPECT_GE(wrapped, 3);
        for (int i = 0; i < IndicatorRows.size(); ++i)
            EXPECT_NE(IndicatorTiles.at(i), nullptr) << i;
    }
    IndicatorScaling = 100;
}

// Tab goes through the tiles of the page shown in the order they stand on
// it, as in a window made afresh, also after a move swapped two tiles that
// were kept and taken again under each other's index.
TEST_F(DashboardReload, TabFollowsThePageAfterAMove)
{
    // The edit buttons are what Tab stops at on a tile.
    TForm1 &f = OpenMain();
    ASSERT_GE(DashboardPages.value(0).value(0).size(), 2);
    const QVector<TDashboardTile *> made = IndicatorTiles;
    InManager([&](TFormIndicatorsManager *m) {
        ManagerRow(m, ids.at(0));
        userinput::Press(m->ButtonDown);
    });
    ASSERT_EQ(IndexOf(ids.at(1)), 0);
    ASSERT_EQ(IndexOf(ids.at(0)), 1);
    // The swapped tiles are the ones made before.
    ASSERT_EQ(IndicatorTiles.at(0), made.at(1));
    ASSERT_EQ(IndicatorTiles.at(1), made.at(0));
    ASSERT_EQ(CurrentPage, 0);
    // Tab pressed from the window on, round the whole window.
    auto tabs = [](TForm1 &w) {
        w.activateWindow();
        EXPECT_TRUE(testsupport::WaitUntil([&] { return w.isActiveWindow(); }, 5000));
        QStringList visited;
        QWidget *first = nullptr;
        for (int k = 0; k < 500; ++k) {
            QWidget *at = QApplication::focusWidget();
            userinput::KeyClick(userinput::KeyTarget(at ? at : &w), Qt::Key_Tab);
            QWidget *now = QApplication::focusWidget();
            if (!now || now == first)
                break;
            if (!first)
                first = now;
            if (w.PanelCenter->isAncestorOf(now))
                visited << now->objectName();
        }
        return visited;
    };
    const QStringList afterMove = tabs(f);
    EXPECT_GE(afterMove.size(), 2);
    TForm1 &fresh = OpenMain();
    ASSERT_EQ(CurrentPage, 0);
    EXPECT_EQ(afterMove.join(QLatin1Char(' ')).toStdString(), tabs(fresh).join(QLatin1Char(' ')).toStdString());
}

} // namespace
