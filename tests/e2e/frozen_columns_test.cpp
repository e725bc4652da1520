// The lists whose first column stays in place while the others scroll
// sideways, in the windows that have them, driven as a person does: keys,
// the wheel, the scroll bar and clicks on what is shown. What is checked is
// what the screen shows: the list keeps to the window at every text size,
// the first column's pixels do not move in the list nor the list in the
// window, they are painted as fixed cells (tinted, bold), and the current
// cell is never under them nor past the window's edge.
#include "../app/DashboardFixture.h"
#include "LayoutFixture.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "UnitPlainMessage.h"
#include "UnitSchema.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UserInput.h"
#include "functions4all.h"
#include "unitEmailServers.h"
#include "unitIndicatorsManager.h"
#include "unitProductsManager.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace dashboardfixture;
using layoutfixture::Settle;
using layoutfixture::TextSize;

namespace {

void AddIndicators()
{
    const QString dev = AddTcpDevice(QStringLiteral("Tank farm PLC"), QStringLiteral("192.168.10.20"));
    // Names as long as sites give them: the columns no longer fit.
    const char *names[] = {"Level of storage tank T1 at the north loading bay",
                           "Temperature of storage tank T1 at the north loading bay", "Pressure line A",
                           "Flow pump 1", "Density T1"};
    for (const char *n : names) {
        const QString reg = AddRegister(dev, QString::fromLatin1(n));
        AddIndicator({{QStringLiteral("linked_registry"), reg}, {QStringLiteral("titlu"), QString::fromLatin1(n)}});
    }
}

void AddProducts()
{
    const QString water = Insert(QStringLiteral("products"), {{QStringLiteral("name"), QStringLiteral("Water")},
                                        {QStringLiteral("product_type"), QStringLiteral("Lichid")},
                                        {QStringLiteral("density"), QStringLiteral("1000")}});
    Insert(QStringLiteral("products"),
           {{QStringLiteral("name"), QStringLiteral("Autogas")}, {QStringLiteral("product_type"), QStringLiteral("GPL")},
            {QStringLiteral("density_15c"), QStringLiteral("540")}, {QStringLiteral("butane_percent"), QStringLiteral("40")},
            {QStringLiteral("propane_percent"), QStringLiteral("60")},
            {QStringLiteral("gas_calc_method"), QStringLiteral("peng_robinson")},
            {QStringLiteral("liquid_calc_method"), QStringLiteral("api_15c")}});
    Insert(QStringLiteral("products"), {{QStringLiteral("name"), QStringLiteral("Diesel")},
                                        {QStringLiteral("product_type"), QStringLiteral("Lichid")},
                                        {QStringLiteral("density"), QStringLiteral("840")}});
    AddIndicators();
    DbExec(QStringLiteral("UPDATE `indicator` SET `product_id`=") + SqlQuote(water)
           + QStringLiteral(" WHERE `titlu`='Pressure line A'"));
}

void AddEmailServers()
{
    EnsureEmailServersTable();
    for (const char *name : {"Alpha", "Beta", "Gamma"})
        DbExec(QStringLiteral("INSERT INTO `email_servers`(`name`,`server_address`,`protocol`,`username`,`password`,"
                              "`port`,`security`) VALUES(")
               + SqlQuote(QString::fromLatin1(name))
               + QStringLiteral(",'imap.mail.north-loading-bay.tank-farm.plant-operations.example','IMAP',"
                                "'shift.supervisor.north-loading-bay.tank-farm@plant-operations.example','',993,'SSL/TLS')"));
}

QString Text(const QWidget *form, const char *name)
{
    const QObject *o = form->findChild<QObject *>(QString::fromLatin1(name));
    return o ? o->property(qobject_cast<const QComboBox *>(o) ? "currentText" : "text").toString() : QString();
}
QString Cell(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *it = grid->item(row, column);
    return it ? it->text() : QString();
}

struct FrozenCase {
    const char *name;
    const char *grid;
    std::function<void()> fill;
    std::function<std::unique_ptr<QWidget>()> make;
    // The window shows the selected row (in its editor or choices).
    std::function<bool(const QWidget *, const QTableWidget *, int)> showsRow;
};

const FrozenCase kCases[] = {
    {"IndicatorManager", "Grid", AddIndicators, [] { return std::make_unique<TFormIndicatorsManager>(); },
     [](const QWidget *f, const QTableWidget *g, int row) {
         return Text(f, "ComboRegistry").startsWith(Cell(g, row, 6) + QStringLiteral(" |"));
     }},
    {"ProductList", "GridProducts", AddProducts, [] { return std::make_unique<TFormProductsManager>(); },
     [](const QWidget *f, const QTableWidget *g, int row) { return Text(f, "EditName") == Cell(g, row, 1); }},
    {"ProductAssignment", "GridIndicators", AddProducts, [] { return std::make_unique<TFormProductsManager>(); },
     [](const QWidget *f, const QTableWidget *g, int row) {
         const QString product = Cell(g, row, 4);
         return !product.isEmpty() && Text(f, "ComboAssignProduct").contains(QStringLiteral("| ") + product + QStringLiteral(" |"));
     }},
    {"EmailServers", "GridServers", AddEmailServers, [] { return std::make_unique<TFormEmailServers>(); },
     [](const QWidget *f, const QTableWidget *g, int row) { return Text(f, "EditName") == Cell(g, row, 1); }},
};

using Param = std::tuple<int, TextSize>;

std::string ParamName(const ::testing::TestParamInfo<Param> &info)
{
    const TextSize &t = std::get<1>(info.param);
    return std::string(kCases[std::get<0>(info.param)].name) + "_" + t.language + std::to_string(t.scale);
}

int Luma(QRgb p) { return (qRed(p) * 299 + qGreen(p) * 587 + qBlue(p) * 114) / 1000; }

// How much darker than `background` the text of `image` is, summed.
long Ink(const QImage &image, const QColor &background)
{
    const int bg = Luma(background.rgb());
    long sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += std::max(0, bg - Luma(image.pixel(x, y)));
    return sum;
}

// `text` written on a fixed cell's tint in the grid's font, bold or not.
long ReferenceInk(const QTableWidget *grid, const QString &text, QSize size, bool bold)
{
    QImage image(size, QImage::Format_RGB32);
    const QColor tint(241, 245, 249);
    image.fill(tint);
    QPainter p(&image);
    QFont f = grid->font();
    f.setBold(bold);
    p.setFont(f);
    p.setPen(QColor(36, 48, 64));
    p.drawText(QRect(QPoint(4, 0), size), Qt::AlignLeft | Qt::AlignVCenter, text);
    p.end();
    return Ink(image, tint);
}

class FrozenColumns : public ::testing::TestWithParam<Param> {
protected:
    // A fresh copy of the shipped database in a folder of its own: the
    // program's folder and the other tests running beside this one keep theirs.
    testsupport::TempWorkDir work{true};

    void SetUp() override
    {
        layoutfixture::UseTextSize(QString::fromLatin1(std::get<1>(GetParam()).language), std::get<1>(GetParam()).scale);
        SetUserPrompter(&prompter);
        SetPlainMessageSink([](const QString &) {});
        AddProgramColumns();
    }
    void TearDown() override
    {
        form.reset();
        SetPlainMessageSink(nullptr);
        SetUserPrompter(nullptr);
        layoutfixture::RestoreTextSize();
    }

    // The case's window with its rows, shown and laid out.
    const FrozenCase &Open()
    {
        const FrozenCase &c = kCases[std::get<0>(GetParam())];
        c.fill();
        form = c.make();
        form->show();
        Settle();
        return c;
    }
    // The widget a person reaches at `at` in the grid: the deepest one there.
    QWidget *At(QPoint at) const
    {
        QWidget *w = grid->childAt(at);
        return w ? w : grid;
    }
    void ClickGridAt(QPoint at)
    {
        QWidget *w = At(at);
        userinput::ClickAt(w, w->mapFrom(grid, at));
    }
    void Wheel(QPoint at, QPoint angle)
    {
        QWidget *w = At(at);
        const QPointF local = w->mapFrom(grid, at);
        QWheelEvent e(local, w->mapToGlobal(local), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
        QApplication::sendEvent(w, &e);
        QApplication::processEvents();
    }
    void Key(Qt::Key key)
    {
        userinput::KeyClick(userinput::KeyTarget(grid), key);
        QApplication::processEvents();
    }
    // The grid's first column where it is when nothing is scrolled: the
    // strip of the grid from its left edge to the end of that column.
    QRect FirstColumnStrip() const
    {
        const QPoint end = grid->viewport()->mapTo(grid, QPoint(grid->columnWidth(0), grid->viewport()->height()));
        return QRect(0, 0, end.x(), end.y());
    }
    // Where the first column's cell of `row` is shown in the grid.
    QRect FirstColumnCell(int row) const
    {
        const QPoint origin = grid->viewport()->mapTo(grid, QPoint(0, 0));
        const QRect r = grid->visualRect(grid->model()->index(row, 0));
        return QRect(origin.x(), origin.y() + r.top(), grid->columnWidth(0), r.height());
    }
    QImage Strip() const { return grid->grab(FirstColumnStrip()).toImage(); }
    // Where the window shows the grid's left edge.
    int LeftInWindow() const { return grid->mapTo(form.get(), QPoint(0, 0)).x(); }
    // The window's visible width: its client area, inside its own scroll bars.
    int WindowWidth() const { return UiClientSize(form.get()).width(); }
    // The current cell is in sight and, beyond the first column, not under it.
    void ExpectCurrentInSight(const char *after) const
    {
        const QModelIndex cur = grid->currentIndex();
        ASSERT_TRUE(cur.isValid()) << after;
        if (cur.column() == 0)
            return;
        const QRect r = grid->visualRect(cur);
        EXPECT_GE(r.left(), grid->columnWidth(0)) << after << ": column " << cur.column() << " under the first";
        EXPECT_LT(r.left(), grid->viewport()->width()) << after << ": column " << cur.column() << " out of sight";
        // What the list shows of it (a cell wider than the room beside the
        // first column starts there) is inside the window too.
        const QRect shown = r.intersected(grid->viewport()->rect());
        EXPECT_LT(grid->viewport()->mapTo(form.get(), shown.topRight()).x(), WindowWidth())
            << after << ": column " << cur.column() << " past the window's right edge";
    }
    // Sideways the grid shows whole columns beside the first: none is
    // partly under it.
    void ExpectWholeColumnBeside(const char *after) const
    {
        const int edge = grid->columnWidth(0);
        EXPECT_EQ(grid->columnViewportPosition(grid->columnAt(edge)), edge) << after << ": a column partly under the first";
    }

    testsupport::ScriptedPrompter prompter;
    std::unique_ptr<QWidget> form;
    QTableWidget *grid = nullptr;
};

TEST_P(FrozenColumns, FirstColumnStaysInPlaceAndLooksFixed)
{
    const FrozenCase &c = Open();
    grid = testsupport::FindNamed<QTableWidget>(form.get(), c.grid);
    ASSERT_NE(grid, nullptr);
    // The list keeps to the window's width: the window has nothing to
    // scroll sideways, the list scrolls itself.
    EXPECT_GE(LeftInWindow(), 0);
    EXPECT_LE(LeftInWindow() + grid->width(), WindowWidth()) << "the list is wider than the window shows";
    const int leftInWindow = LeftInWindow();
    QScrollBar *sideways = grid->horizontalScrollBar();
    if (sideways->maximum() == 0) {
        // The columns fit this wide window: the person drags the second
        // column's title border out until they do not.
        QHeaderView *titles = grid->horizontalHeader();
        const QPoint border(titles->sectionViewportPosition(1) + titles->sectionSize(1) - 1, titles->height() / 2);
        QTest::mousePress(titles->viewport(), Qt::LeftButton, {}, border);
        QTest::mouseMove(titles->viewport(), border + QPoint(grid->viewport()->width(), 0));
        QTest::mouseRelease(titles->viewport(), Qt::LeftButton, {}, border + QPoint(grid->viewport()->width(), 0));
        QApplication::processEvents();
    }
    ASSERT_GT(sideways->maximum(), 0) << "the columns fit: nothing to scroll";
    ASSERT_GE(grid->rowCount(), 3);
    ASSERT_EQ(sideways->value(), 0);

    // A click on a cell of the second row, beside the first column.
    const QRect second = grid->visualRect(grid->model()->index(1, 1));
    ClickGridAt(grid->viewport()->mapTo(grid, second.center()));
    ASSERT_EQ(grid->currentRow(), 1);
    ASSERT_TRUE(grid->hasFocus());
    const QImage still = Strip();

    // The first column's cells are fixed cells: tinted and bold, in every row
    // (the selected one too), the title row included.
    for (int row = 0; row < 3; ++row) {
        const QRect cell = FirstColumnCell(row);
        const QImage shown = grid->grab(cell.adjusted(1, 1, -2, -2)).toImage();
        EXPECT_EQ(shown.pixelColor(shown.width() - 2, 1), QColor(241, 245, 249)) << "row " << row;
        const QString text = grid->item(row, 0)->text();
        const long ink = Ink(shown, QColor(241, 245, 249));
        const long regular = ReferenceInk(grid, text, shown.size(), false);
        const long bold = ReferenceInk(grid, text, shown.size(), true);
        EXPECT_GT(ink * 2, regular + bold) << "row " << row << " " << text.toStdString() << ": not bold (ink " << ink
                                           << ", regular " << regular << ", bold " << bold << ")";
    }
    {
        const QPoint origin = grid->viewport()->mapTo(grid, QPoint(0, 0));
        const QImage title = grid->grab(QRect(origin.x(), origin.y() - grid->horizontalHeader()->height(),
                                              grid->columnWidth(0), grid->horizontalHeader()->height()))
                                 .toImage();
        EXPECT_EQ(title.pixelColor(title.width() - 3, title.height() / 2), QColor(241, 245, 249));
    }

    // Sideways by keys, the wheel and the scroll bar: the first column's
    // pixels stay as they were, where they were in the window, while the
    // rest moves.
    const auto stays = [&](const char *after) {
        EXPECT_GT(sideways->value(), 0) << after << ": nothing scrolled";
        EXPECT_TRUE(Strip() == still) << after << ": the first column moved";
        EXPECT_EQ(LeftInWindow(), leftInWindow) << after << ": the window moved the list sideways";
        ExpectWholeColumnBeside(after);
    };
    Key(Qt::Key_End);
    EXPECT_EQ(sideways->value(), sideways->maximum());
    EXPECT_EQ(grid->currentColumn(), grid->columnCount() - 1);
    stays("End");
    ExpectCurrentInSight("End");
    Key(Qt::Key_Home);
    EXPECT_EQ(sideways->value(), 0) << "Home goes back to the start";
    EXPECT_EQ(grid->currentColumn(), 0);
    Key(Qt::Key_Right);
    EXPECT_EQ(sideways->value(), 0);
    const QPoint middle = grid->viewport()->mapTo(grid, grid->viewport()->rect().center());
    for (int i = 0; i < 50 && sideways->value() < sideways->maximum(); ++i)
        Wheel(middle, QPoint(-120, 0));
    stays("the wheel");
    Key(Qt::Key_Home);
    Key(Qt::Key_Right);
    ASSERT_EQ(sideways->value(), 0);
    // A window taller than the screen is scrolled down to the bar first.
    userinput::ScrollIntoView(sideways, QPoint(sideways->width() - 2, sideways->height() / 2));
    EXPECT_TRUE(userinput::ClickScrollPage(sideways, true));
    stays("the scroll bar");
    // Sideways wheel turns over the first column scroll the grid as well.
    const int before = sideways->value();
    Wheel(FirstColumnCell(0).center(), QPoint(120, 0));
    EXPECT_LT(sideways->value(), before) << "the wheel over the first column";

    // Arrow keys and Tab through every column and back: the current cell is
    // never under the first column.
    Key(Qt::Key_Home);
    for (int col = 1; col < grid->columnCount(); ++col) {
        Key(Qt::Key_Right);
        EXPECT_EQ(grid->currentColumn(), col);
        ExpectCurrentInSight("Right");
        ExpectWholeColumnBeside("Right");
        EXPECT_TRUE(Strip() == still) << "Right to column " << col;
    }
    for (int col = grid->columnCount() - 2; col >= 0; --col) {
        Key(Qt::Key_Left);
        EXPECT_EQ(grid->currentColumn(), col);
        ExpectCurrentInSight("Left");
        ExpectWholeColumnBeside("Left");
    }
    Key(Qt::Key_End);
    Key(Qt::Key_Home);
    for (int col = 1; col < grid->columnCount(); ++col) {
        Key(Qt::Key_Tab);
        ExpectCurrentInSight("Tab");
        ExpectWholeColumnBeside("Tab");
    }
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_EQ(grid->currentColumn(), grid->columnCount() - 1);

    // Rows shown in the first column line up with the grid's rows.
    Key(Qt::Key_End);
    for (int row = 0; row < grid->rowCount(); ++row) {
        const QRect cell = FirstColumnCell(row);
        if (!grid->viewport()->geometry().contains(cell.center()))
            continue;
        QWidget *w = At(cell.center());
        auto *view = qobject_cast<QAbstractItemView *>(w->parentWidget());
        ASSERT_NE(view, nullptr) << "row " << row;
        const QModelIndex shown = view->indexAt(w->mapFrom(grid, cell.center()));
        EXPECT_EQ(shown.row(), row);
        EXPECT_EQ(shown.column(), 0) << "row " << row;
        EXPECT_EQ(view->visualRect(shown).height(), grid->rowHeight(row) - 1) << "row " << row;
    }

    // A click on the first column's cell of the third row selects that row
    // without scrolling sideways, and the keys go on from there.
    const int scrolled = sideways->value();
    ClickGridAt(FirstColumnCell(2).center());
    EXPECT_EQ(grid->currentRow(), 2);
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(2, {}));
    EXPECT_FALSE(grid->selectionModel()->isRowSelected(1, {}));
    EXPECT_EQ(sideways->value(), scrolled) << "a cell in sight needs no sideways scroll";
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_TRUE(c.showsRow(form.get(), grid, 2))
        << "the window shows the row clicked: " << Text(form.get(), "ComboAssignProduct").toStdString() << " / "
        << Text(form.get(), "EditName").toStdString() << " / " << Text(form.get(), "ComboRegistry").toStdString()
        << " for " << Cell(grid, 2, 1).toStdString() << " | " << Cell(grid, 2, 4).toStdString();
    // The current cell is the first column's: its focus frame shows there.
    const QImage framed = grid->grab(FirstColumnCell(2)).toImage();
    EXPECT_EQ(framed.pixelColor(framed.width() / 2, 0), QColor(0, 139, 143));
    Key(Qt::Key_Up);
    EXPECT_EQ(grid->currentRow(), 1);
    Key(Qt::Key_Right);
    EXPECT_EQ(grid->currentColumn(), 1);
    ExpectCurrentInSight("Right from the first column");
}

// On a small screen a window can be narrower than its rows need at a large
// text size: its workspace keeps that width and the window scrolls, rather
// than crowding its controls.
using NarrowWindow = FrozenColumns;

TEST_P(NarrowWindow, ScrollsInsteadOfCrowding)
{
    Open();
    form->setMinimumSize(0, 0);
    form->resize(1000, form->height());
    Settle();
    const TWorkspace ws(form.get());
    EXPECT_GT(ws.Width, WindowWidth());
    layoutfixture::ExpectTidy(form.get(), QSize(ws.Width, ws.Height));
    const auto *sideways = form->findChild<QWidget *>(QStringLiteral("UiFormScrollH"), Qt::FindDirectChildrenOnly);
    EXPECT_TRUE(sideways && sideways->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Windows, NarrowWindow,
                         ::testing::Combine(::testing::Values(0, 1, 3),
                                            ::testing::Values(TextSize{"en", 175}, TextSize{"ro", 175})),
                         ParamName);

INSTANTIATE_TEST_SUITE_P(Windows, FrozenColumns,
                         ::testing::Combine(::testing::Range(0, int(std::size(kCases))),
                                            ::testing::Values(TextSize{"en", 100}, TextSize{"ro", 175})),
                         ParamName);

} // namespace
