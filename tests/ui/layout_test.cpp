// Layout arithmetic: scale units, font heights per text size, measuring,
// grow-to-fit, the workspace operations and the grid fitters.
#include "TestSupport.h"
#include "UnitUiFormLayouts.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiRenderers.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QScreen>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>

#include <memory>

namespace {

// A font of a fixed pixel height so the arithmetic does not depend on the
// fonts the machine has.
QFont PixelFont(int px)
{
    // Fixing a named family and a pixel size, rather than a point size, keeps each metric these
    // tests compare the same whatever the screen's dpi.
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(px);
    return f;
}

// Builds an owned top-level widget at 13 px, the size the scale tests expect at 100% and 96 ppi.
// Controls created with it as parent are deleted with it when the unique_ptr goes out of scope at
// the end of each test.
std::unique_ptr<QWidget> MakeContainer(int w = 800, int h = 600)
{
    auto c = std::make_unique<QWidget>();
    c->setFont(PixelFont(13));
    c->resize(w, h);
    return c;
}

} // namespace

TEST(LayoutScale, FormFontHeightPerTextSize)
{
    // Each case reads as 13 px scaled by the text size and by ppi/96, then rounded: 125% at 96
    // gives 16.25 and so 16; 100% at 144 gives 19.5 and so 20; 175% at 144 gives 34.125 and so 34.
    struct Case {
        int scale, ppi, px;
    } cases[] = {{100, 96, 13}, {125, 96, 16}, {150, 96, 20}, {175, 96, 23},
                 {100, 120, 16}, {100, 144, 20}, {175, 144, 34}};
    for (const Case &c : cases)
        EXPECT_EQ(WorkspaceFontPixels(c.scale, c.ppi), c.px) << c.scale << "% at " << c.ppi << " ppi";
}

TEST(LayoutScale, WorkspaceScaleRoundsHalvesToEven)
{
    // A first argument of -13 gives a factor of |-13|/13 = 1, so every sampled value comes back
    // unchanged, which also shows the sign is dropped.
    for (int v = 1; v < 2000; v += 37)
        EXPECT_EQ(TWorkspace::ScaleFor(-13, v), v);
    // A zero value still yields 1, so a scaled length never collapses to nothing.
    EXPECT_EQ(TWorkspace::ScaleFor(13, 0), 1);
    EXPECT_EQ(TWorkspace::ScaleFor(20, 16), 25); // 24.6
    EXPECT_EQ(TWorkspace::ScaleFor(20, 8), 12);  // 12.3
    // 13 x 26 / 26 ... halves: v x |F| / 13 = k + 0.5 exactly
    EXPECT_EQ(TWorkspace::ScaleFor(26, 1), 2);
    // 2.5 goes to the even 2 and 3.5 to the even 4, while RoundHalfAway takes 2.5 to 3 and -2.5 to
    // -3, away from zero on both sides.
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    EXPECT_EQ(RoundHalfAway(2.5), 3);
    EXPECT_EQ(RoundHalfAway(-2.5), -3);
}

TEST(LayoutGeometry, OnSameRowAndRangesOverlap)
{
    // Ranges behave as half-open: [0,10) and [9,20) share 9, but [0,10) and [10,20) only touch and
    // do not overlap.
    EXPECT_TRUE(RangesOverlap(0, 10, 9, 20));
    EXPECT_FALSE(RangesOverlap(0, 10, 10, 20));
    // tolerance: half the smaller height, at least 4
    EXPECT_TRUE(OnSameRow(QRect(0, 0, 10, 30), QRect(0, 14, 10, 30)));
    EXPECT_FALSE(OnSameRow(QRect(0, 0, 10, 30), QRect(0, 15, 10, 30)));
    // With height 2, half is 1 and the floor of 4 applies, so a 3 px offset is the same row and a
    // 4 px offset is not.
    EXPECT_TRUE(OnSameRow(QRect(0, 0, 10, 2), QRect(0, 3, 10, 2)));
    EXPECT_FALSE(OnSameRow(QRect(0, 0, 10, 2), QRect(0, 4, 10, 2)));
}

TEST(LayoutMeasure, EmptyComboAndLabelsAndGroupBox)
{
    auto form = MakeContainer();
    auto *combo = new QComboBox(form.get());
    // An empty combo box is expected to measure the smaller of the two scaled widths, and to be
    // one font line plus 4 high.
    EXPECT_EQ(MeasureControlSize(combo).width, std::min(ControlScale(combo, 440), ControlScale(combo, 32)));
    const QFontMetrics fm(combo->font());
    EXPECT_EQ(MeasureControlSize(combo).height, fm.height() + 4);

    auto *label = new QLabel(QStringLiteral("Short"), form.get());
    // The label is shrunk to 10x10 first, so the measured width of advance plus 2 comes from the
    // text and not from the current geometry.
    label->resize(10, 10);
    EXPECT_EQ(MeasureControlSize(label).width, QFontMetrics(label->font()).horizontalAdvance("Short") + 2);

    // Wider than S(480): wrapped at max(S(40), Width) and taller.
    auto *wide = new QLabel(QString(200, QLatin1Char('w')).replace(QRegularExpression("(w{10})"), "\\1 "),
                            form.get());
    // Spaces every ten characters give the wrap points; a 200 px start width must be kept as a
    // lower bound, and the height must exceed one line.
    wide->resize(200, 20);
    const TSize32 m = MeasureControlSize(wide);
    EXPECT_GT(m.height, QFontMetrics(wide->font()).height() + 2);
    EXPECT_GE(m.width, 200);

    // A caption-less button and a table measure 0 high, which tests later read as "no text to fit"
    // rather than as a size to apply.
    auto *empty = new QPushButton(form.get());
    EXPECT_EQ(MeasureControlSize(empty).width, 0);
    EXPECT_EQ(MeasureControlSize(empty).height, 0);

    auto *grid = new QTableWidget(2, 2, form.get());
    EXPECT_EQ(MeasureControlSize(grid).width, ControlScale(grid, 120));
    EXPECT_EQ(MeasureControlSize(grid).height, 0);
}

TEST(LayoutGrowToFit, WideLabelSwitchesToWordWrap)
{
    auto form = MakeContainer();
    QStringList words;
    for (int i = 0; i < 80; ++i)
        words << QStringLiteral("translated");
    auto *label = new QLabel(words.join(' '), form.get());
    // 80 words at a 17 px height cannot fit on one line, so growing must switch on word wrap and
    // add height, with the width capped at the larger of S(480) and the start width of 120, plus 1
    // px of slack.
    label->setGeometry(16, 16, 120, 17);
    GrowToFit(form.get());
    EXPECT_TRUE(label->wordWrap());
    EXPECT_GT(label->height(), 17);
    EXPECT_LE(label->width(), std::max(ControlScale(label, 480), 120) + 1);
}

TEST(LayoutGrowToFit, NeighboursMoveAsideAndColumnsStayAligned)
{
    auto form = MakeContainer();
    // Sixty W characters cannot fit in 50 px, so the button widens; b started 10 px to its right
    // and must end exactly one scaled gap after a's new right edge.
    auto *a = new QPushButton(QString(60, QLatin1Char('W')), form.get());
    a->setGeometry(10, 10, 50, 30);
    auto *b = new QLineEdit(form.get());
    b->setGeometry(70, 10, 100, 30);
    // c shares b's left edge but lies on a different row, so it is moved only because it shares
    // the column.
    auto *c = new QLineEdit(form.get()); // below b, same column
    c->setGeometry(70, 60, 100, 30);
    GrowToFit(form.get());
    const int gap = ControlScale(form.get(), 8);
    EXPECT_GT(a->width(), 50);
    EXPECT_EQ(b->x(), a->x() + a->width() + gap);
    EXPECT_EQ(c->x(), b->x()) << "a control that started in b's column moves with it";
}

TEST(LayoutGrowToFit, VerticalGapsKeptOrWidenedToGap)
{
    struct Case {
        int startGap;   // between the upper label's bottom and the control below
        int expectGap;  // after the upper one grew
    };
    // Plain 8 here is the expected gap at the 13 px container font, not a scaled value.
    const int gap = 8;
    // A positive start gap of 3 is kept as it was after the label grows; an overlap of -5 is
    // opened up to the full gap of 8.
    for (const Case &cs : {Case{3, 3}, Case{-5, gap}}) {
        auto form = MakeContainer();
        QStringList words;
        for (int i = 0; i < 80; ++i)
            words << QStringLiteral("longer");
        auto *upper = new QLabel(words.join(' '), form.get());
        upper->setGeometry(10, 10, 300, 20);
        auto *lower = new QLineEdit(form.get());
        lower->setGeometry(10, 30 + cs.startGap, 300, 24);
        GrowToFit(form.get());
        EXPECT_GT(upper->height(), 20);
        EXPECT_EQ(lower->y() - (upper->y() + upper->height()), cs.expectGap) << "start gap " << cs.startGap;
    }
}

TEST(LayoutGrowToFit, RightAnchoredButtonStaysWhilePanelGrows)
{
    auto form = MakeContainer();
    auto *panel = new QWidget(form.get());
    panel->setGeometry(10, 10, 200, 100);
    auto *big = new QPushButton(QString(80, QLatin1Char('W')), panel);
    big->setGeometry(10, 10, 50, 30);
    auto *right = new QPushButton(QStringLiteral("OK"), panel);
    right->setGeometry(120, 60, 70, 30);
    // The anchors are set before the widening so the button's offset from the right edge is taken
    // at the 200 px width.
    SetUiAnchors(right, akRight | akTop);
    // The panel widens from 200 to 400, yet the anchored button keeps x 120; the stored reference
    // is then taken at 400, so widening to 450 moves it by 50, from 120 to 170.
    SetBoundsKeepingChildren(panel, 10, 10, 400, 100);
    EXPECT_EQ(right->x(), 120) << "kept relative to the panel's left edge";
    // the reference was renewed: a later resize moves it from here
    panel->resize(450, 100);
    UiRealign(panel);
    EXPECT_EQ(right->x(), 170);
}

TEST(LayoutGrowToFit, ClientAlignedGridGetsMinimumAndDesignMinimumReturns)
{
    auto form = MakeContainer();
    auto *grid = new QTableWidget(3, 2, form.get());
    SetUiAlign(grid, TUiAlign::Client);
    GrowToFit(form.get());
    // A client-aligned grid, whose size comes from its parent, gets a scaled 120 minimum on both
    // axes instead of a measured size.
    EXPECT_EQ(grid->minimumWidth(), ControlScale(grid, 120));
    EXPECT_EQ(grid->minimumHeight(), ControlScale(grid, 120));

    auto *edit = new QLineEdit(form.get());
    edit->setMinimumSize(20, 10);
    // Raising the minimum to 300x200 and then asking for 0x0 brings back the 20x10 set before, so
    // the earlier minimum is remembered and restored.
    EnsureLayoutMinimum(edit, 300, 200);
    EXPECT_EQ(edit->minimumSize(), QSize(300, 200));
    EnsureLayoutMinimum(edit, 0, 0);
    EXPECT_EQ(edit->minimumSize(), QSize(20, 10));
}

TEST(LayoutGrids, HiddenColumnStaysHiddenAndColumnsNeverShrink)
{
    auto form = MakeContainer();
    auto *grid = new QTableWidget(2, 3, form.get());
    grid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("a rather long cell text")));
    grid->setItem(0, 1, new QTableWidgetItem(QStringLiteral("hidden")));
    // Width 0 marks column 1 as hidden and must stay 0; column 2 starts at 400, wider than its
    // empty content, and must not be narrowed.
    grid->setColumnWidth(1, 0);
    grid->setColumnWidth(2, 400);
    FitGridColumns(grid);
    QFont bold = grid->font();
    bold.setBold(true);
    // The minimum expected for column 0 is the bold advance of its text plus a scaled 16, as if
    // the cell were drawn bold.
    EXPECT_GE(grid->columnWidth(0),
              QFontMetrics(bold).horizontalAdvance("a rather long cell text") + ControlScale(grid, 16));
    EXPECT_EQ(grid->columnWidth(1), 0);
    EXPECT_EQ(grid->columnWidth(2), 400);
}

TEST(LayoutGrids, RegisterGridShrinksContentColumnsInProportion)
{
    auto form = MakeContainer();
    auto *grid = new QTableWidget(1, 6, form.get());
    // With the header hidden, only the cells give content widths; column 0 is left empty and the
    // five 40-character columns together need more than the 400 px grid.
    grid->horizontalHeader()->hide();
    grid->setGeometry(0, 0, 400, 200);
    for (int c = 1; c < 6; ++c)
        grid->setItem(0, c, new QTableWidgetItem(QString(40, QLatin1Char('x'))));
    FitRegisterGridColumns(grid);
    int content = 0;
    for (int c = 1; c < 6; ++c)
        content += grid->columnWidth(c);
    // Column 0 keeps at least 1 px, the content columns end up narrower in total than 400, and
    // columns 1 and 5, which have the same need, come out equally wide.
    EXPECT_GE(grid->columnWidth(0), 1);
    EXPECT_LT(content, 400);
    EXPECT_EQ(grid->columnWidth(1), grid->columnWidth(5)) << "equal needs shrink alike";

    auto *four = new QTableWidget(1, 4, form.get());
    // A four-column grid keeps the header's default section size, so the fitter acts only on
    // six-column grids.
    FitRegisterGridColumns(four); // not six columns: left alone
    EXPECT_EQ(four->columnWidth(0), four->horizontalHeader()->defaultSectionSize());
}

TEST(LayoutGrids, WorkspaceFitterFillsTheChosenColumn)
{
    auto form = MakeContainer();
    auto *grid = new QTableWidget(2, 3, form.get());
    grid->setGeometry(0, 0, 700, 300);
    grid->verticalHeader()->hide();
    grid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("one")));
    FitWorkspaceGridColumns(grid, 1);
    int sum = 0;
    for (int c = 0; c < 3; ++c)
        sum += grid->columnWidth(c) + 1;
    // The target is the grid width less both frame sides, a vertical scroll bar's extent and 4
    // more pixels, so the chosen column fills whatever the others leave.
    EXPECT_EQ(sum, 700 - 2 * grid->frameWidth() - grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 4);
    QFont bold = grid->font();
    bold.setBold(true);
    // Rows come out as a bold line plus 14, the same bold font used for the column widths.
    EXPECT_EQ(grid->rowHeight(0), QFontMetrics(bold).height() + 14);
}

TEST(LayoutWorkspace, PairFieldLabelsTakesTheNearestLabelAbove)
{
    auto form = MakeContainer();
    auto *far = new QLabel(QStringLiteral("far"), form.get());
    // "far" ends at y 90, "near" at 98 and "side" at 99, all above the edit at y 100, while
    // "below" starts at 130; the expected pick is "near".
    far->setGeometry(100, 70, 50, 20);
    auto *near = new QLabel(QStringLiteral("near"), form.get());
    near->setGeometry(105, 88, 50, 10);
    auto *side = new QLabel(QStringLiteral("side"), form.get());
    side->setGeometry(108, 95, 50, 4);
    auto *below = new QLabel(QStringLiteral("below"), form.get());
    below->setGeometry(100, 130, 50, 20);
    auto *edit = new QLineEdit(form.get());
    edit->setGeometry(100, 100, 100, 24);
    PairFieldLabels(form.get());
    auto *fl = edit->findChild<TFieldLabel *>(QStringLiteral("UiFieldLabel"));
    ASSERT_NE(fl, nullptr);
    EXPECT_EQ(fl->LabelControl.data(), near);

    // An edit with no label above it at x 400 still gets a field-label child whose label pointer
    // is null.
    auto *lonely = new QLineEdit(form.get());
    lonely->setGeometry(400, 100, 100, 24);
    PairFieldLabels(form.get());
    auto *fl2 = lonely->findChild<TFieldLabel *>(QStringLiteral("UiFieldLabel"));
    ASSERT_NE(fl2, nullptr);
    EXPECT_EQ(fl2->LabelControl.data(), nullptr);
    // The second pass added lonely's child but left edit with a single one, so a control that
    // already has a field label is not paired again.
    EXPECT_EQ(edit->findChildren<TFieldLabel *>().size(), 1) << "visited once";
}

TEST(LayoutWorkspace, PlaceFieldAndPlaceRow)
{
    auto form = MakeContainer(640, 480);
    form->setFont(PixelFont(13));
    auto *edit = new QLineEdit(form.get());
    edit->setObjectName(QStringLiteral("EditA"));
    auto *hidden = new QLineEdit(form.get());
    hidden->setObjectName(QStringLiteral("EditHidden"));
    hidden->hide();
    TWorkspace ws(form.get());
    // At the 13 px container font the workspace reports a margin of 16, a gap of 8 and a row
    // height of 32.
    EXPECT_EQ(ws.Margin, 16);
    EXPECT_EQ(ws.Gap, 8);
    EXPECT_EQ(ws.RowHeight, 32);
    // The returned next top is 20 + 22 + 4 + 32 = 78: 22 and 4 come before the 32 px field, so the
    // edit itself sits at 20 + 26 = 46.
    EXPECT_EQ(ws.PlaceField(QStringLiteral("EditA"), 10, 20, 200), 20 + 22 + 4 + 32);
    EXPECT_EQ(edit->geometry(), QRect(10, 20 + 26, 200, 32));
    // A hidden control and a name that no child has both return the given top unchanged, so later
    // rows close up rather than leave a hole.
    EXPECT_EQ(ws.PlaceField(QStringLiteral("EditHidden"), 10, 20, 200), 20);
    EXPECT_EQ(ws.PlaceField(QStringLiteral("Missing"), 10, 77, 200), 77);

    auto *b1 = new QPushButton(QStringLiteral("One"), form.get());
    b1->setObjectName(QStringLiteral("B1"));
    auto *b2 = new QPushButton(QStringLiteral("Two"), form.get());
    b2->setObjectName(QStringLiteral("B2"));
    b2->hide();
    auto *b3 = new QPushButton(QStringLiteral("Three"), form.get());
    b3->setObjectName(QStringLiteral("B3"));
    // B2 is hidden and skipped; the call returns the top plus one row height, 100 + 32 = 132, and
    // B3 follows B1 at its right edge plus the gap of 8.
    EXPECT_EQ(ws.PlaceRow({QStringLiteral("B1"), QStringLiteral("B2"), QStringLiteral("B3")}, 16, 100), 132);
    EXPECT_EQ(b1->x(), 16);
    EXPECT_GE(b1->width(), 88);
    EXPECT_EQ(b3->x(), b1->x() + b1->width() + 8);
}

TEST(LayoutWorkspace, LabeledEditCaptionGoesAboveTheField)
{
    auto form = MakeContainer(640, 480);
    auto *le = new TLabeledEdit(form.get());
    le->setObjectName(QStringLiteral("LE"));
    le->EditLabel()->setText(QStringLiteral("Name"));
    TWorkspace ws(form.get());
    const int next = ws.PlaceField(QStringLiteral("LE"), 16, 8, 300);
    // The caption of a TLabeledEdit takes the 22 + 4 above the field, so the field starts at 8 +
    // 26 = 34 while the caption stays at 8.
    EXPECT_EQ(le->geometry(), QRect(16, 8 + 22 + 4, 300, 32));
    EXPECT_EQ(next, 8 + 22 + 4 + 32);
    EXPECT_EQ(le->EditLabel()->y(), 8);
    // The bounds that include the caption start at the caption's top, 8, and not at the field's
    // 34.
    EXPECT_EQ(ControlBoundsWithLabel(le).top(), 8);
}

TEST(LayoutGlyphs, FitButtonGlyphShrinksOnlyLargeGlyphs)
{
    struct Case {
        int size, max, expect;
    } cases[] = {{48, 20, 20}, {16, 20, 16}, {40, 16, 16}};
    for (const Case &c : cases) {
        QPushButton b(QStringLiteral("Save"));
        QPixmap pm(c.size, c.size);
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            p.fillRect(4, 4, c.size - 8, c.size - 8, Qt::red);
        }
        b.setIcon(QIcon(pm));
        FitButtonGlyph(&b, c.max);
        // Exactly one available size must be left, so the fitted icon replaces the original rather
        // than adding a size beside it.
        ASSERT_EQ(b.icon().availableSizes().size(), 1);
        EXPECT_EQ(b.icon().availableSizes().first(), QSize(c.expect, c.expect)) << c.size;
    }
    // A button without an icon stays iconless.
    QPushButton none(QStringLiteral("x"));
    FitButtonGlyph(&none, 20);
    EXPECT_TRUE(none.icon().isNull());
}

TEST(LayoutFingerprint, TypingDoesNotChangeItButItemsAndCellsDo)
{
    auto form = MakeContainer();
    auto *edit = new QLineEdit(form.get());
    auto *combo = new QComboBox(form.get());
    auto *grid = new QTableWidget(1, 1, form.get());
    const QString before = BuildLayoutFingerprint(form.get());
    // Text typed into an edit leaves the fingerprint as it was, while a new combo item, a new cell
    // and a new header title each change it.
    edit->setText(QStringLiteral("typed"));
    EXPECT_EQ(BuildLayoutFingerprint(form.get()), before);
    combo->addItem(QStringLiteral("new item"));
    const QString withItem = BuildLayoutFingerprint(form.get());
    EXPECT_NE(withItem, before);
    grid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("cell")));
    const QString withCell = BuildLayoutFingerprint(form.get());
    EXPECT_NE(withCell, withItem);
    // A column title is a cell of the title row: a new (translated) title
    // needs a new layout too.
    grid->setHorizontalHeaderItem(0, new QTableWidgetItem(QStringLiteral("A much longer column title")));
    EXPECT_NE(BuildLayoutFingerprint(form.get()), withCell);
}

// These subclasses exist only for their class names: TForm1 is treated as the main window,
// TFormProbe has no workspace layout and TFormProgramInfo has one.
class TForm1 : public QWidget {
    Q_OBJECT
};
class TFormProbe : public QWidget {
    Q_OBJECT
};
class TFormProgramInfo : public QWidget {
    Q_OBJECT
};

TEST(LayoutService, FormOfTheTableWithoutItsControlsIsLaidOutWithoutError)
{
    TFormProgramInfo form;
    form.resize(500, 300);
    auto *other = new QLabel(QStringLiteral("other"), &form);
    other->setGeometry(5, 6, 40, 20);
    // The layout for TFormProgramInfo is applied even though none of the controls it names exist
    // on this form; it reports success and leaves the unrelated label where it was.
    EXPECT_TRUE(HasWorkspaceLayout(QStringLiteral("TFormProgramInfo")));
    EXPECT_TRUE(ApplyWorkspaceLayout(&form));
    EXPECT_EQ(other->geometry(), QRect(5, 6, 40, 20)) << "nothing moves";
    TFormProbe probe;
    // A form class with no workspace layout gets false back.
    EXPECT_FALSE(ApplyWorkspaceLayout(&probe));
}

TEST(LayoutService, MainWindowIsNeverLaidOutOthersAreOnce)
{
    TForm1 main;
    main.resize(300, 200);
    // The main window gets no layout-state child and does not count as eligible.
    ApplyFormLayout(&main);
    EXPECT_EQ(main.findChild<QObject *>(QStringLiteral("UiLayoutState")), nullptr);
    EXPECT_FALSE(IsLayoutEligibleForm(&main));

    TFormProbe probe;
    probe.resize(300, 200);
    auto *label = new QLabel(QStringLiteral("A label"), &probe);
    label->setGeometry(10, 10, 20, 20);
    ApplyFormLayout(&probe);
    auto *state = probe.findChild<TFormLayoutState *>(QStringLiteral("UiLayoutState"));
    ASSERT_NE(state, nullptr);
    EXPECT_NE(probe.findChild<QObject *>(QStringLiteral("UiWorkspacePrepared")), nullptr);
    // After ApplyFormLayout the stored fingerprint equals a fresh one, so the next idle pass sees
    // nothing new; the font follows the current text scale at the form's logical dpi.
    EXPECT_EQ(state->Fingerprint, BuildLayoutFingerprint(&probe));
    EXPECT_EQ(probe.font().pixelSize(), WorkspaceFontPixels(CurrentTextScale(), probe.logicalDpiY()));
    EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance("A label") + 2);
    // The in-progress flag must be cleared again once the call returns.
    EXPECT_FALSE(LayoutInProgress());
}

TEST(LayoutService, IdlePassLaysOutAgainWhenContentChanges)
{
    // Starting the services is what makes idle passes run for shown forms; the probe is laid out
    // by the service here, not by a direct call.
    StartUiServices();
    ASSERT_NE(UiLayoutService(), nullptr);
    TFormProbe probe;
    probe.resize(400, 300);
    auto *grid = new QTableWidget(1, 1, &probe);
    grid->setGeometry(10, 10, 200, 100);
    auto *edit = new QLineEdit(&probe);
    edit->setGeometry(10, 150, 100, 24);
    probe.show();
    // Two idle passes at least (they come late on a busy machine), bounded.
    auto settle = [] {
        QElapsedTimer t;
        t.start();
        uint64_t tick = UiLayoutService()->LastIdleTick;
        int passes = 0;
        // Passes come only after events: an event to an object inside no
        // window asks for each one.
        QObject nudge;
        QCoreApplication::postEvent(&nudge, new QEvent(QEvent::User));
        while (t.elapsed() < 450 || (passes < 2 && t.elapsed() < 20000)) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            if (UiLayoutService()->LastIdleTick != tick) {
                tick = UiLayoutService()->LastIdleTick;
                if (++passes < 2)
                    QCoreApplication::postEvent(&nudge, new QEvent(QEvent::User));
            }
        }
    };
    settle();
    auto *state = probe.findChild<TFormLayoutState *>(QStringLiteral("UiLayoutState"));
    ASSERT_NE(state, nullptr) << "laid out after showing";
    const QString before = state->Fingerprint;
    edit->setText(QStringLiteral("typing"));
    settle();
    // Typing alone must leave the stored fingerprint, and so the layout, untouched.
    EXPECT_EQ(state->Fingerprint, before);
    grid->setItem(0, 0, new QTableWidgetItem(QString(60, QLatin1Char('W'))));
    settle();
    // A loaded machine may run the idle pass late: wait for it, bounded.
    QElapsedTimer late;
    late.start();
    // The idle pass may lag behind the cell change, so the loop polls for up to 5 s before the
    // checks; the wide cell must then widen column 0 past its text.
    while (state->Fingerprint == before && late.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_NE(state->Fingerprint, before);
    EXPECT_EQ(state->Fingerprint, BuildLayoutFingerprint(&probe));
    EXPECT_GT(grid->columnWidth(0), QFontMetrics(grid->font()).horizontalAdvance(QString(60, QLatin1Char('W'))));

    // An item added to a combo box changes nothing on screen, yet the form is
    // laid out again: its drop-down list grows to the new item.
    auto *combo = new QComboBox(&probe);
    combo->setGeometry(10, 200, 100, 24);
    combo->addItem(QStringLiteral("a"));
    combo->show();
    settle();
    const QString withCombo = state->Fingerprint;
    const QString longItem(40, QLatin1Char('M'));
    combo->addItem(longItem);
    late.start();
    while (state->Fingerprint == withCombo && late.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(state->Fingerprint, BuildLayoutFingerprint(&probe));
    // Its drop-down view's minimum must cover the new item's advance, the change that makes the
    // added item worth a new layout.
    EXPECT_GE(combo->view()->minimumWidth(), QFontMetrics(combo->font()).horizontalAdvance(longItem));
    probe.hide();
}

// An event marks the form it reaches for the next fingerprint: through
// timers, popups and message boxes to the form; the main window is a window
// of its own; an object in no window may reach any form.
TEST(LayoutService, EventsMarkTheFormTheyReach)
{
    TFormProbe form;
    auto *label = new QLabel(&form);
    auto *timer = new QTimer(label);
    auto *combo = new QComboBox(&form);
    auto *box = new QMessageBox(&form);
    TForm1 main;
    auto *tile = new QLabel(&main);
    QObject loose;
    const struct {
        QObject *receiver;
        QWidget *form;
    } cases[] = {{&form, &form}, {label, &form}, {timer, &form}, {combo->view(), &form},
                 {combo->view()->window(), &form}, {box, &form}, {tile, &main}, {&loose, nullptr}};
    for (const auto &c : cases)
        EXPECT_EQ(LayoutFormOf(c.receiver), c.form) << c.receiver->metaObject()->className();
}

TEST(LayoutService, OversizedFormIsLimitedAndMovedIntoTheWorkArea)
{
    TFormProbe probe;
    const QRect wa = probe.screen()->availableGeometry();
    // The form starts 500 px too large in each direction and offset by 300, so both limiting and
    // moving are needed.
    probe.resize(wa.width() + 500, wa.height() + 500);
    probe.move(wa.left() + 300, wa.top() + 300);
    probe.show();
    ApplyFormLayout(&probe);
    // Size is held to the work area minus 16, and the whole frame, title bar included, must end
    // inside the work area.
    EXPECT_LE(probe.width(), wa.width() - 16);
    EXPECT_LE(probe.height(), wa.height() - 16);
    const QRect fg = probe.frameGeometry();
    EXPECT_GE(fg.left(), wa.left());
    EXPECT_GE(fg.top(), wa.top());
    EXPECT_LE(fg.left() + fg.width(), wa.left() + wa.width());
    EXPECT_LE(fg.top() + fg.height(), wa.top() + wa.height());
}

TEST(LayoutService, MaximisedFormKeepsItsSizeButScrollsToItsChildren)
{
    TFormProbe probe;
    probe.setWindowState(Qt::WindowMaximized);
    probe.show();
    // Events are processed so that the maximised size is in place before it is recorded.
    QApplication::processEvents();
    const QSize before = probe.size();
    auto *far = new QLabel(QStringLiteral("far away"), &probe);
    // The label lies beyond both the width and height of the maximised form, so the only way to
    // reach it is scrolling.
    far->setGeometry(before.width() + 400, before.height() + 300, 80, 20);
    far->show();
    ApplyFormLayout(&probe);
    EXPECT_EQ(probe.size(), before) << "a maximised form is not grown";
    // Scrolling is switched on and the vertical bar shown, in place of growing the form.
    EXPECT_TRUE(FormAutoScroll(&probe));
    auto *bar = probe.findChild<QWidget *>(QStringLiteral("UiFormScrollV"));
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isHidden()) << "the children below the client area can be scrolled to";
}

TEST(LayoutDock, AlignedStripsAndClientFill)
{
    auto form = MakeContainer(400, 300);
    auto *top = new QWidget(form.get());
    top->resize(10, 40);
    auto *bottom = new QWidget(form.get());
    bottom->resize(10, 64);
    auto *fill = new QWidget(form.get());
    SetUiAlign(top, TUiAlign::Top);
    SetUiAlign(bottom, TUiAlign::Bottom);
    SetUiAlign(fill, TUiAlign::Client);
    // At 400x300 the top strip takes 0..40, the bottom strip 300 - 64 = 236..300, and the client
    // fill gets what lies between, 236 - 40 = 196 px high.
    EXPECT_EQ(top->geometry(), QRect(0, 0, 400, 40));
    EXPECT_EQ(bottom->geometry(), QRect(0, 236, 400, 64));
    EXPECT_EQ(fill->geometry(), QRect(0, 40, 400, 196));
    // After resizing to 500x400, UiRealign moves the bottom strip to 400 - 64 = 336 and stretches
    // the fill to 336 - 40 = 296.
    form->resize(500, 400);
    UiRealign(form.get());
    EXPECT_EQ(bottom->geometry(), QRect(0, 336, 500, 64));
    EXPECT_EQ(fill->geometry(), QRect(0, 40, 500, 296));
}

TEST(LayoutDock, GroupBoxClientAreaStartsBelowTheTitle)
{
    auto form = MakeContainer(400, 300);
    auto *gb = new QGroupBox(QStringLiteral("Title"), form.get());
    gb->setGeometry(0, 0, 300, 200);
    auto *edit = new QLineEdit(gb);
    // UiSetBounds and UiBounds work in client coordinates: a position of 0,0 lands at the group
    // box's contents top-left, below the title.
    UiSetBounds(edit, 0, 0, 50, 20);
    EXPECT_EQ(UiBounds(edit).topLeft(), QPoint(0, 0));
    EXPECT_EQ(edit->pos(), gb->contentsRect().topLeft());
    // The client height can be no more than the box's 200 px, since the title takes part of it.
    EXPECT_LE(UiClientSize(gb).height(), 200);
}

#include "layout_test.moc"
