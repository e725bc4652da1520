// The dashboard of the main window: its tiles (gauges, text tiles, captions,
// product labels, edit buttons), their pages, and the per-cycle publishing
// of a read cycle's results into them and into the history store.
#include "UnitDashboardPublish.h"

#include "UnitDashboardLogo.h"
#include "UnitDashboardShell.h"
#include "UnitDashboardWidgets.h"
#include "UnitHistory.h"
#include "UnitUiLanguage.h"
#include "UnitUiTheme.h"
#include "UnitUiUsability.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>
#include <cmath>

using namespace dashboard;

namespace {
// Background colour of every product label; createNewProductLabel sets it as the Window palette
// role and turns on autoFillBackground, so the label paints it over the tile.
const QColor kLabelBack(244, 247, 250);

// The product label font is shared by createNewProductLabel, the probe in PredictTileSizes and
// DashboardLookKey. Changing it changes the look key, so the next MasterMacroShowIndicators makes
// every tile again instead of reusing them.
QFont ProductLabelFont()
{
    QFont f;
    f.setFamilies(DashboardFontFamilies());
    f.setPointSize(10);
    f.setBold(true);
    return f;
}
} // namespace

// ---- widgets --------------------------------------------------------------------

QString TForm1::DashboardLookKey() const
{
    // What the widgets take besides the rows: a change of any rebuilds them.
    return QString::number(IndicatorScaling.load()) + QLatin1Char('|') + QString::number(HasIndicatorEditorOpener())
           + QLatin1Char('|') + QString::number(CurrentTextScale()) + QLatin1Char('|') + ProductLabelFont().key()
           + QLatin1Char('|') + PanelCenter->font().key() + QLatin1Char('|') + TranslateUiText(kPending)
           + QLatin1Char('|') + TranslateUiText(QStringLiteral("Edit")) + QLatin1Char('|')
           + TranslateUiText(QStringLiteral(" - click pentru schimbare rapida produs")) + QLatin1Char('|')
           + TranslateUiText(QStringLiteral("Indicator"));
}

// Puts a made tile back in the state a new tile has before its first reading: white tile, no
// tooltip, the pending text on the gauge centre, value caption or HTML tile, and the gauge at
// zero. It does nothing when tile i is not made yet or i is past the rows.
void TForm1::ShowPendingAgain(int i)
{
    // What a new tile shows before its first reading.
    TDashboardTile *tile = IndicatorTiles.value(i);
    if (!tile || i >= IndicatorRows.size())
        return;
    const QString pending = TranslateUiText(kPending);
    const dsa &row = IndicatorRows.at(i);
    tile->SetColor(Qt::white);
    tile->setToolTip(QString());
    if (TDashboardGauge *g = IndicatorGauges.value(i)) {
        // The index caption stays until showPage or WriteReadingOnWidgets clears it.
        tile->Caption = QString::number(i);
        g->setTickCenterText(pending);
        g->setValue(0);
        g->setBackgroundColor(IndicatorColor(Cell(row, ir::BackColor), colors::clWhite));
    }
    if (QLabel *s = IndicatorStaticTexts.value(i))
        s->setText(pending);
    if (THtmlTextTile *t = IndicatorHtmlTexts.value(i)) {
        tile->Caption = QString::number(i);
        t->setBackgroundColor(IndicatorColor(Cell(row, ir::BackColor), colors::clWhite));
        t->ShowReading(Cell(row, ir::HtmlIndicatorText), Cell(row, ir::Titlu), pending, Cell(row, ir::Unit));
    }
}

// Two paths. When nothing the widgets were made from has changed, the made widgets stay and only
// show pending again. Otherwise the arrays are emptied and refilled lazily, page by page, reusing
// tiles whose rows are unchanged when the look is the same.
void TForm1::MasterMacroShowIndicators()
{
    const QString lookKey = DashboardLookKey();
    // All four must hold. The row tables are compared cell by cell, and the tile count catches
    // arrays left sized for an older table.
    if (lookKey == BuiltLookKey && IndicatorTiles.size() == IndicatorRows.size() && IndicatorRows == BuiltRows
        && StaticTextRows == BuiltStaticTexts) {
        // The tables read as the ones the widgets were made from: the
        // widgets stay, showing "Pending" again as new ones would.
        ShownReadings.clear();
        if (CloseQuickProductPopup)
            CloseQuickProductPopup();
        for (int i = 0; i < IndicatorTiles.size(); ++i)
            ShowPendingAgain(i);
        // Order matters: layout sizes PanelCenter, autoarrangeInPages reads that size and TileCell
        // to build the pages, and showPage reads the pages.
        layout();
        autoarrangeInPages();
        showPage(CurrentPage);
        return;
    }
    // Tiles whose row is unchanged wait to be taken again under their new
    // index (a hidden or deleted indicator shifts every later one); the
    // others are freed.
    QHash<QString, TTileWidgets> keep;
    // Tiles are kept only under the same look key. A change of scale, fonts, text scale or
    // language makes every tile again, because the key covers all the widgets take besides the
    // rows.
    if (lookKey == BuiltLookKey)
        keep = TakeMadeTiles();
    // TakeMadeTiles has already nulled the kept tiles, so this frees only the rest. It also
    // empties BuiltRows, BuiltStaticTexts and BuiltLookKey, which is why they are set again below.
    clearVisualControls();
    // On the keep path TakeMadeTiles has already freed and cleared the pool, so this frees
    // something only when the look key changed.
    FreeTileWidgets(UnusedTiles);
    // The kept tiles become the pool that TakeUnusedTile draws from as pages are shown.
    UnusedTiles = keep;
    BuiltRows = IndicatorRows;
    BuiltStaticTexts = StaticTextRows;
    BuiltLookKey = lookKey;
    // A tile and its widgets are made when its page is first shown (most
    // tiles of a large site sit on other pages); the pages are worked out
    // from the tile sizes the rows give.
    const int n = IndicatorRows.size();
    // fill(nullptr, n) resizes each array to n and nulls every entry. A null tile is what tells
    // MakeTileWidgets that index i still has to be made.
    IndicatorTiles.fill(nullptr, n);
    IndicatorGauges.fill(nullptr, n);
    IndicatorHtmlTexts.fill(nullptr, n);
    IndicatorProductLabels.fill(nullptr, n);
    IndicatorStaticTexts.fill(nullptr, n);
    IndicatorEditButtons.fill(nullptr, n);
    // Has to come before the first showPage: both DisplayIndicator and TakeUnusedTile look caption
    // rows up in CaptionRows.
    IndexCaptionRows();
    // Fills TileSizes and TileCell. layout sizes PanelCenter from TileCell, and autoarrangeInPages
    // uses it as the grid cell.
    PredictTileSizes();
    layout();
    autoarrangeInPages();
    showPage(CurrentPage);
}

// Frees every made widget and empties the Built* tables and the look key. After that, the next
// MasterMacroShowIndicators compare cannot match and everything is made again. TileCell becomes an
// invalid size, and layout clamps it to zero.
void TForm1::clearVisualControls()
{
    // New widgets start from what DisplayIndicator writes.
    ShownReadings.clear();
    if (CloseQuickProductPopup)
        CloseQuickProductPopup();
    FreeAll(IndicatorEditButtons);
    FreeAll(IndicatorStaticTexts);
    FreeAll(IndicatorProductLabels);
    FreeAll(IndicatorGauges);
    FreeAll(IndicatorHtmlTexts);
    FreeAll(IndicatorTiles);
    TileSizes.clear();
    TileCell = QSize();
    BuiltRows.clear();
    BuiltStaticTexts.clear();
    BuiltLookKey.clear();
}

void TForm1::IndexCaptionRows()
{
    // Each indicator's caption row by id, looked up once: a scan of all
    // rows per indicator made a large dashboard's start grow with the
    // square of its size. The first row of an id counts, as in the scan.
    CaptionRows.clear();
    // QHash::insert replaces an existing key. Walking backwards lets the lowest row of a repeated
    // id win: if ids of rows 2 and 5 are both "A", row 5 is inserted first and row 2 then replaces
    // it, so "A" maps to 2.
    CaptionRows.reserve(StaticTextRows.size());
    for (int r = StaticTextRows.size() - 1; r >= 0; --r)
        CaptionRows.insert(TrimCtl(Cell(StaticTextRows.at(r), st::IndicatorAlocat)), r);
}

// Safe to call on every page show: it returns at once for an out-of-range index or a tile already
// made. A pooled tile is taken before anything new is made.
void TForm1::MakeTileWidgets(int i)
{
    if (i < 0 || i >= IndicatorRows.size() || i >= IndicatorTiles.size() || IndicatorTiles.at(i))
        return;
    if (TakeUnusedTile(i))
        return;
    // The group box is made first, because each following create looks its parent up with
    // IndicatorTiles.value(i).
    IndicatorTiles[i] = createNewGroupBox(i);
    const QString kind = Cell(IndicatorRows.at(i), ir::TipIndicator);
    // A kind that is neither analog nor text gets only the tile and the product label, with no
    // inner widget and no edit button.
    if (kind == kAnalog)
        IndicatorGauges[i] = createNewIndicatorAnalog(i);
    else if (kind == kText)
        IndicatorHtmlTexts[i] = createNewIndicatorText(i);
    IndicatorProductLabels[i] = createNewProductLabel(i);
    // The value caption is parented to the gauge, so it exists only together with one.
    if (kind == kAnalog && IndicatorGauges.at(i))
        IndicatorStaticTexts[i] = createNewStaticText(i);
    if (kind == kAnalog)
        IndicatorEditButtons[i] = createNewSpeedButton_analog(i);
    else if (kind == kText)
        IndicatorEditButtons[i] = createNewSpeedButton_text(i);
    // Order: DisplayIndicator sets the gauge side from the row, ResizeIndicator scales that side,
    // and PositionProductLabel lays out the label and sizes the tile from the scaled widget.
    // ResizeIndicator scales current values, so each extra call would compound.
    DisplayIndicator(i);
    ResizeIndicator(i);
    PositionProductLabel(i);
    // Shown by its page.
    IndicatorTiles.at(i)->hide();
    ShowLatestReading(i);
}

// A non-empty stamp means a cycle has already written index i. Nulling tile and widget makes
// WriteReadingOnWidgets set the tile colour and write the widgets, instead of returning early as
// for an unchanged reading.
void TForm1::ShowLatestReading(int i)
{
    // A tile made after a cycle shows that cycle's reading, as it would
    // had it been made with the others.
    if (i < ShownReadings.size() && !ShownReadings.at(i).stamp.isEmpty()) {
        TShownReading &s = ShownReadings[i];
        s.tile = nullptr;
        s.widget = nullptr;
        const QString value = s.value, percent = s.percent;
        WriteReadingOnWidgets(i, value, percent);
    }
}

QString TForm1::TileKey(const dsa &row, const dsa *captionRow, int index)
{
    // Everything a tile is made from; the label's last fallback names the index.
    QString key = row.join(QChar(0x1f)) + QChar(0x1e);
    if (captionRow)
        key += captionRow->join(QChar(0x1f));
    return key + QChar(0x1e) + ProductLabelText(row, index);
}

// Detaches every made tile into a hash keyed by TileKey, nulling its array slots so
// clearVisualControls does not free it.
QHash<QString, TForm1::TTileWidgets> TForm1::TakeMadeTiles()
{
    // Keys must describe what the tiles were made from, so the caption index is rebuilt from the
    // old BuiltStaticTexts rather than taken from CaptionRows, with the same first-row-wins rule.
    QHash<QString, int> captionRows;
    for (int r = BuiltStaticTexts.size() - 1; r >= 0; --r)
        captionRows.insert(TrimCtl(Cell(BuiltStaticTexts.at(r), st::IndicatorAlocat)), r);
    // Tiles kept at the reload before and not taken since are freed: what
    // is kept stays bounded by what was made.
    FreeTileWidgets(UnusedTiles);
    QHash<QString, TTileWidgets> made;
    for (int i = 0; i < IndicatorTiles.size() && i < BuiltRows.size(); ++i) {
        TDashboardTile *tile = IndicatorTiles.at(i);
        if (!tile)
            continue;
        const dsa &row = BuiltRows.at(i);
        const QString id = TrimCtl(Cell(row, ir::Id));
        const int r = id.isEmpty() ? -1 : captionRows.value(id, -1);
        const QString key = TileKey(row, r >= 0 ? &BuiltStaticTexts.at(r) : nullptr, i);
        // The first of two equal rows is kept. The second stays in the arrays, and
        // clearVisualControls frees it.
        if (made.contains(key))
            continue; // two equal rows: the second is made again
        made.insert(key, {tile, IndicatorGauges.value(i), IndicatorHtmlTexts.value(i), IndicatorProductLabels.value(i),
                          IndicatorStaticTexts.value(i), IndicatorEditButtons.value(i)});
        // Hidden so a pooled tile does not stay visible at its old place.
        tile->hide();
        IndicatorTiles[i] = nullptr;
        IndicatorGauges[i] = nullptr;
        IndicatorHtmlTexts[i] = nullptr;
        IndicatorProductLabels[i] = nullptr;
        if (i < IndicatorStaticTexts.size())
            IndicatorStaticTexts[i] = nullptr;
        if (i < IndicatorEditButtons.size())
            IndicatorEditButtons[i] = nullptr;
    }
    return made;
}

// Looks the row up with the current CaptionRows and StaticTextRows. A pooled tile therefore
// matches only when its row, its caption row and its label text are unchanged. Returns false when
// the pool is empty or has no match, and MakeTileWidgets then makes new widgets.
bool TForm1::TakeUnusedTile(int i)
{
    if (UnusedTiles.isEmpty())
        return false;
    const dsa &row = IndicatorRows.at(i);
    const QString id = TrimCtl(Cell(row, ir::Id));
    const int r = id.isEmpty() ? -1 : CaptionRows.value(id, -1);
    const auto it = UnusedTiles.constFind(TileKey(row, r >= 0 ? &StaticTextRows.at(r) : nullptr, i));
    if (it == UnusedTiles.constEnd())
        return false;
    const TTileWidgets w = it.value();
    // Erased so one pooled tile goes to one index; an equal row at a later index gets new widgets.
    UnusedTiles.erase(it);
    // The names and tags that say which indicator a widget shows.
    const QString n = QString::number(i);
    w.tile->setObjectName(QStringLiteral("Groupbox") + n);
    IndicatorTiles[i] = w.tile;
    IndicatorGauges[i] = w.gauge;
    IndicatorHtmlTexts[i] = w.html;
    IndicatorProductLabels[i] = w.label;
    IndicatorStaticTexts[i] = w.caption;
    IndicatorEditButtons[i] = w.edit;
    if (w.gauge)
        w.gauge->setObjectName(QStringLiteral("blabla") + n);
    if (w.html)
        w.html->setObjectName(QStringLiteral("blabla") + n);
    if (w.label) {
        w.label->setObjectName(QStringLiteral("ProductLabel") + n);
        w.label->setProperty("Tag", i);
    }
    if (w.caption)
        w.caption->setObjectName(QStringLiteral("Static") + n);
    if (w.edit)
        w.edit->setObjectName(QStringLiteral("EditButon") + n);
    // First the pending state, then the last reading if a cycle has already written this index.
    ShowPendingAgain(i);
    ShowLatestReading(i);
    return true;
}

// Deleting the tile is enough. The gauge, HTML tile, label and edit button are its children, and
// the value caption is a child of the gauge, so Qt's parent ownership frees them all.
void TForm1::FreeTileWidgets(QHash<QString, TTileWidgets> &tiles)
{
    // The tile owns the others.
    for (const TTileWidgets &w : std::as_const(tiles))
        delete w.tile;
    tiles.clear();
}

// Makes every tile at once, whatever page it sits on.
void TForm1::MakeAllTileWidgets()
{
    for (int i = 0; i < IndicatorRows.size(); ++i)
        MakeTileWidgets(i);
}

TDashboardTile *TForm1::createNewGroupBox(int index)
{
    // Parented to PanelCenter and hidden until showPage places it on its page.
    auto *tile = new TDashboardTile(PanelCenter);
    tile->setObjectName(QStringLiteral("Groupbox") + QString::number(index));
    tile->hide();
    return tile;
}

TDashboardGauge *TForm1::createNewIndicatorAnalog(int index)
{
    // value(index) gives null for an index not yet filled, so the gauge may be made without a tile
    // parent.
    TDashboardTile *tile = IndicatorTiles.value(index);
    auto *g = new TDashboardGauge(tile);
    g->setObjectName(QStringLiteral("blabla") + QString::number(index));
    // The 300 square is the default side that DisplayIndicator, PositionProductLabel and
    // PredictTileSizes also fall back on.
    g->setGeometry(0, 0, 300, 300);
    g->setBackgroundColor(Qt::white);
    g->setCircleStartAngle(225);
    g->setCircleEndAngle(135);
    g->setCircleMargin(0);
    g->setCaptionText(QStringLiteral("Loop name"));
    g->setCaptionPosition(TGaugeCaptionPosition::cpTop);
    g->setTickCount(11);
    g->setTickCenterText(QStringLiteral("Center Value"));
    g->setTickStartEndMarkSize(13);
    g->setTickStartEndMarkWidth(2);
    g->setTickStartText(QStringLiteral("Min Value"));
    g->setTickEndText(QStringLiteral("Max Value"));
    QFont f;
    // Arial is tried first, then the dashboard families.
    f.setFamilies(QStringList{QStringLiteral("Arial")} + DashboardFontFamilies());
    f.setPointSize(9);
    g->setTickFont(f);
    g->setTickTextColor(Qt::black);
    g->hide();
    if (tile)
        tile->Caption = QString::number(index);
    return g;
}

THtmlTextTile *TForm1::createNewIndicatorText(int index)
{
    TDashboardTile *tile = IndicatorTiles.value(index);
    auto *t = new THtmlTextTile(tile);
    t->setObjectName(QStringLiteral("blabla") + QString::number(index));
    t->setGeometry(0, 0, 300, 300);
    t->hide();
    if (tile)
        tile->Caption = QString::number(index);
    return t;
}

// Makes the clickable product label. Its clicks reach the form through the installed event filter,
// which uses the Tag property to find the index.
QLabel *TForm1::createNewProductLabel(int index)
{
    TDashboardTile *tile = IndicatorTiles.value(index);
    auto *label = new QLabel(tile);
    label->setObjectName(QStringLiteral("ProductLabel") + QString::number(index));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Plain text, so markup in a row's title or label shows as written.
    label->setTextFormat(Qt::PlainText);
    label->setAutoFillBackground(true);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, kLabelBack);
    p.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(p);
    label->setFont(ProductLabelFont());
    label->hide();
    label->setProperty("Tag", index);
    label->setCursor(Qt::PointingHandCursor);
    label->installEventFilter(this);
    const dsa &row = IndicatorRows.at(index);
    // The label cell is used whenever the row reaches that column, even if it is empty. The title
    // is used only for a shorter row. PositionProductLabel later replaces the text with
    // ProductLabelText.
    const QString caption = row.size() > ir::Label ? row.at(ir::Label) : Cell(row, ir::Titlu);
    label->setText(caption);
    if (!TrimCtl(caption).isEmpty())
        label->setToolTip(caption + TranslateUiText(QStringLiteral(" - click pentru schimbare rapida produs")));
    else
        label->setToolTip(TranslateUiText(QStringLiteral("Click pentru schimbare rapida produs")));
    return label;
}

// The value caption is parented to the gauge, so it moves and is freed with it.
QLabel *TForm1::createNewStaticText(int index)
{
    TDashboardGauge *gauge = IndicatorGauges.value(index);
    auto *s = new TGaugeValueCaption(gauge);
    s->setObjectName(QStringLiteral("Static") + QString::number(index));
    s->setAlignment(Qt::AlignCenter);
    s->setTextFormat(Qt::PlainText);
    QPalette p = s->palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    s->setPalette(p);
    QFont f;
    f.setFamilies(DashboardFontFamilies());
    f.setPointSize(15);
    f.setBold(true);
    s->setFont(f);
    const int gw = gauge ? gauge->width() : 300;
    // Centred in the gauge: with the default width 300 the caption's x is round((300 - 150) * 0.5)
    // = 75.
    s->setGeometry(RoundHalfEvenInt((gw - 150) * 0.5), 0, 150, 48);
    s->hide();
    return s;
}

static QToolButton *MakeEditButton(TForm1 *form, TDashboardTile *tile, int index)
{
    auto *b = new TDashboardEditButton(tile);
    b->setObjectName(QStringLiteral("EditButon") + QString::number(index));
    b->setToolTip(TranslateUiText(QStringLiteral("Edit")));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    // One icon for every button: decoding the file per tile cost the start
    // of a large dashboard more than its queries.
    static QIcon glyphIcon;
    // The icon is loaded at most once per process. If loading fails it stays null and the next
    // button tries again, so the text fallback can appear on some buttons.
    if (glyphIcon.isNull()) {
        QPixmap glyph;
        if (LoadUiIcon(glyph, QStringLiteral("ellipsis-small")))
            glyphIcon = QIcon(glyph);
    }
    if (!glyphIcon.isNull())
        b->setIcon(glyphIcon);
    else
        b->setText(QStringLiteral("\u2026"));
    // An exception from the editor is shown as a message and does not propagate out of the slot.
    QObject::connect(b, &QToolButton::clicked, form, [form, b] {
        try {
            form->editIndicatorClicked(b);
        } catch (const std::exception &e) {
            ShowMainWindowMessage(form, QString::fromUtf8(e.what()));
        }
    });
    // Without an indicator editor there is nothing to open.
    b->setVisible(HasIndicatorEditorOpener());
    return b;
}

QToolButton *TForm1::createNewSpeedButton_analog(int index)
{
    return MakeEditButton(this, IndicatorTiles.value(index), index);
}

QToolButton *TForm1::createNewSpeedButton_text(int index)
{
    return MakeEditButton(this, IndicatorTiles.value(index), index);
}

// Applies a row's settings to a made tile's widgets and shows them. Size and colour cells that do
// not convert leave the current value.
void TForm1::DisplayIndicator(int i)
{
    const QString pending = TranslateUiText(kPending);
    auto captionRowFor = [this](const dsa &row) {
        const QString id = TrimCtl(Cell(row, ir::Id));
        return id.isEmpty() ? -1 : CaptionRows.value(id, -1);
    };
    TDashboardTile *tile = IndicatorTiles.value(i);
    if (!tile || i >= IndicatorRows.size())
        return;
    // Shown here even when the inner widget is missing. MakeTileWidgets hides it again until its
    // page is shown.
    tile->show();
    const dsa &row = IndicatorRows.at(i);
    const QString kind = Cell(row, ir::TipIndicator);
    if (kind == kAnalog) {
        TDashboardGauge *g = IndicatorGauges.value(i);
        if (!g)
            return;
        g->show();
        // The same base values createNewIndicatorAnalog gives, written again before the row's own
        // settings.
        g->setCircleStartAngle(225);
        g->setCircleEndAngle(135);
        g->setCircleMargin(0);
        g->setTickCount(11);
        g->setTickStartEndMarkSize(13);
        g->setTickStartEndMarkWidth(2);
        g->setBackgroundColor(IndicatorColor(Cell(row, ir::BackColor), colors::clWhite));
        // A size or colour text that does not convert keeps the default,
        // so one bad row cannot stop the dashboard or the start.
        int side = 300;
        // For example "250" gives a 250 square, while "abc", "0" or "-5" give 300.
        if (!TryWholeNumber(Cell(row, ir::HeightWidth), side) || side <= 0)
            side = 300;
        g->resize(side, side);
        g->setCaptionText(Cell(row, ir::Titlu));
        QFont cf = g->captionFont();
        ApplyFontName(cf, Cell(row, ir::TitluFont));
        ApplyFontSize(cf, Cell(row, ir::TitluSize));
        g->setCaptionFont(cf);
        QColor c;
        if (TryIndicatorColor(Cell(row, ir::TitluColor), c))
            g->setCaptionColor(c);
        // Any other text keeps the current position, cpTop from creation.
        const QString pos = Cell(row, ir::TitluPosition);
        if (pos == QLatin1String("cpTop"))
            g->setCaptionPosition(TGaugeCaptionPosition::cpTop);
        else if (pos == QLatin1String("cpBottom"))
            g->setCaptionPosition(TGaugeCaptionPosition::cpBottom);
        g->setTickCenterText(pending);
        if (QLabel *s = IndicatorStaticTexts.value(i))
            s->setText(pending);
        g->setTickStartText(Cell(row, ir::Min) + QLatin1Char(' ') + Cell(row, ir::Unit));
        g->setTickEndText(Cell(row, ir::Max) + QLatin1Char(' ') + Cell(row, ir::Unit));
        // One colour serves both the tick texts and the tick strokes.
        if (TryIndicatorColor(Cell(row, ir::CenterColor), c)) {
            g->setTickTextColor(c);
            g->setTickStrokeColor(c);
        }
        QFont tf = g->tickFont();
        ApplyFontSize(tf, Cell(row, ir::CenterSize));
        ApplyFontName(tf, Cell(row, ir::CenterFont));
        g->setTickFont(tf);
        g->setValue(0);
        if (TryIndicatorColor(Cell(row, ir::CircleColor), c))
            g->setCircleFillColor(c);
        if (TryIndicatorColor(Cell(row, ir::KnobColor), c))
            g->setValueIndicatorColor(c);
        QFont vf = g->valueFont();
        ApplyFontName(vf, Cell(row, ir::PercentFont));
        ApplyFontSize(vf, Cell(row, ir::PercentSize));
        g->setValueFont(vf);
        if (TryIndicatorColor(Cell(row, ir::PercentColor), c))
            g->setValueColor(c);

        QLabel *s = IndicatorStaticTexts.value(i);
        const int r = captionRowFor(row);
        // The value caption shows only when the indicator's caption row exists, has at least ten
        // cells and has Visible set to "1". Otherwise it is hidden.
        if (s && r >= 0 && StaticTextRows.at(r).size() >= 10
            && StaticTextRows.at(r).at(st::Visible) == QLatin1String("1")) {
            const dsa &srow = StaticTextRows.at(r);
            if (TryIndicatorColor(srow.at(st::FontColor), c)) {
                QPalette p = s->palette();
                p.setColor(QPalette::WindowText, c);
                s->setPalette(p);
            }
            QFont sf = s->font();
            ApplyFontName(sf, srow.at(st::FontName));
            ApplyFontSize(sf, srow.at(st::FontSize));
            // "1" turns the style on, "0" turns it off, and anything else keeps the font's current
            // state, which is bold from createNewStaticText.
            auto style = [&](int col, auto setter) {
                if (srow.at(col) == QLatin1String("1"))
                    (sf.*setter)(true);
                else if (srow.at(col) == QLatin1String("0"))
                    (sf.*setter)(false);
            };
            style(st::FsBold, &QFont::setBold);
            style(st::FsItalic, &QFont::setItalic);
            style(st::FsStrike, &QFont::setStrikeOut);
            style(st::FsUnder, &QFont::setUnderline);
            s->setFont(sf);
            // A top margin that is not a whole number keeps the current y.
            int top = s->y();
            if (TryWholeNumber(srow.at(st::TopMargin), top))
                s->move(s->x(), top);
            s->show();
        } else if (s) {
            s->hide();
        }
    } else if (kind == kText) {
        THtmlTextTile *t = IndicatorHtmlTexts.value(i);
        if (!t)
            return;
        t->show();
        t->setBackgroundColor(IndicatorColor(Cell(row, ir::BackColor), colors::clWhite));
        t->ShowReading(Cell(row, ir::HtmlIndicatorText), Cell(row, ir::Titlu), pending, Cell(row, ir::Unit));
    }
}

// Scales a gauge's current sizes by IndicatorScaling percent, rounding half to even. At 150 a side
// of 300 becomes 450, and 75 becomes 112 because 112.5 rounds to the even neighbour. Only analog
// indicators with a made gauge are scaled.
void TForm1::ResizeIndicator(int i)
{
    const float factor = float(IndicatorScaling.load()) / 100.0f;
    auto sc = [factor](int v) { return RoundHalfEvenInt(double(float(v) * factor)); };
    if (i < 0 || i >= IndicatorRows.size() || Cell(IndicatorRows.at(i), ir::TipIndicator) != kAnalog)
        return;
    TDashboardGauge *g = IndicatorGauges.value(i);
    if (!g)
        return;
    g->resize(sc(g->width()), sc(g->height()));
    g->setCircleThickness(sc(g->circleThickness()));
    g->setTickSize(sc(g->tickSize()));
    g->setValueIndicatorSize(sc(g->valueIndicatorSize()));
    QFont vf = g->valueFont();
    // Pixel-sized fonts report a point size of -1 and are left alone. Scaled point sizes never
    // drop below 1.
    if (vf.pointSize() > 0)
        vf.setPointSize(std::max(1, sc(vf.pointSize())));
    g->setValueFont(vf);
    if (QLabel *s = IndicatorStaticTexts.value(i)) {
        const int w = sc(s->width());
        const int h = sc(s->height());
        QFont sf = s->font();
        if (sf.pointSize() > 0)
            sf.setPointSize(std::max(1, sc(sf.pointSize())));
        s->setFont(sf);
        // The caption is centred in the already scaled gauge, and its y is scaled like its size.
        s->setGeometry(RoundHalfEvenInt((g->width() - w) * 0.5), sc(s->y()), w, h);
    }
}

QString TForm1::ProductLabelText(int index) const { return ProductLabelText(IndicatorRows.at(index), index); }

// Trimmed label, else trimmed title, else the translated word and the 1-based index. For example
// index 0 with both cells blank gives "Indicator 1".
QString TForm1::ProductLabelText(const dsa &row, int index)
{
    QString text = TrimCtl(Cell(row, ir::Label));
    if (text.isEmpty())
        text = TrimCtl(Cell(row, ir::Titlu));
    if (text.isEmpty())
        text = TranslateUiText(QStringLiteral("Indicator")) + QLatin1Char(' ') + QString::number(index + 1);
    return text;
}

// Label height for a text wrapped in the widget's width less 40, but at least 40; a 300 wide gauge
// wraps at 260. The cache holds one font at a time and is emptied when the font key changes. The
// result is the measured height plus 10, but not below the metrics' minimum.
int TForm1::ProductLabelHeight(const QFont &font, const QString &text, int widgetWidth)
{
    // Many labels repeat (a product's name): each text is measured once
    // per font and width, also across reloads.
    const QString fontKey = font.key();
    if (fontKey != LabelHeightsFont) {
        LabelHeights.clear();
        LabelHeightsFont = fontKey;
    }
    const int wrapWidth = std::max(40, widgetWidth - 40);
    const QString key = QString::number(wrapWidth) + QLatin1Char('|') + text;
    auto it = LabelHeights.constFind(key);
    if (it == LabelHeights.constEnd()) {
        // The very tall rectangle lets boundingRect wrap the text without its height being
        // clipped.
        const int measured = QFontMetrics(font)
                                 .boundingRect(QRect(0, 0, wrapWidth, 100000), Qt::TextWordWrap, text)
                                 .height();
        it = LabelHeights.insert(key, measured);
    }
    return std::max(TileMetrics(IndicatorScaling).minLabelHeight, it.value() + 10);
}

// Lays a tile out: label across the top, edit button to its right, widget below the gap, tile one
// pixel larger on each side. For w 300 and label height 30 with the button shown, the label is 266
// wide at (1,1), the button 28 wide at x 270, and the widget at y gap + 31.
void TForm1::PositionProductLabel(int index)
{
    if (index < 0 || index >= IndicatorRows.size())
        return;
    QLabel *label = IndicatorProductLabels.value(index);
    TDashboardTile *tile = IndicatorTiles.value(index);
    if (!label || !tile)
        return;
    const dsa &row = IndicatorRows.at(index);
    const QString kind = Cell(row, ir::TipIndicator);
    QWidget *widget = nullptr;
    if (kind == kAnalog)
        widget = IndicatorGauges.value(index);
    else if (kind == kText)
        widget = IndicatorHtmlTexts.value(index);
    int w = widget ? widget->width() : 0;
    int h = widget ? widget->height() : 0;
    // A tile without a gauge or HTML tile keeps a 300 square, as PredictTileSizes assumes.
    if (w <= 0)
        w = 300;
    if (h <= 0)
        h = 300;
    const TTileMetrics m = TileMetrics(IndicatorScaling);
    const QString text = ProductLabelText(index);
    label->setText(text);
    label->setToolTip(text + TranslateUiText(QStringLiteral(" - click pentru schimbare rapida produs")));
    QFont f = label->font();
    f.setPointSize(m.labelFontSize);
    label->setFont(f);
    const int labelHeight = ProductLabelHeight(f, text, w);
    // The label leaves room for the edit button; without an indicator editor
    // the button stays hidden and the label spans the tile.
    QToolButton *editButton = IndicatorEditButtons.value(index);
    const bool buttonShown = editButton && HasIndicatorEditorOpener();
    label->setGeometry(1, 1, std::max(1, buttonShown ? w - 34 : w), labelHeight);
    label->show();
    if (editButton)
        editButton->setGeometry(w - 30, 1, 28, labelHeight);
    if (widget)
        widget->move(1, m.gap + labelHeight + 1);
    // Width w + 2 and height gap + label + widget + 2 give the one-pixel border; PredictTileSizes
    // must give the same numbers.
    tile->resize(w + 2, m.gap + labelHeight + h + 2);
}

// Must stay in step with DisplayIndicator, ResizeIndicator and PositionProductLabel. TileCell, the
// largest predicted tile, is the cell of every page's grid, so a tile larger than predicted would
// overlap its neighbours.
void TForm1::PredictTileSizes()
{
    // The sizes PositionProductLabel gives the tiles, from the rows alone:
    // a gauge's side scaled as ResizeIndicator scales it, a text tile (and
    // a tile without either) 300 square, the label as measured there.
    const int n = IndicatorRows.size();
    TileSizes.resize(n);
    TileCell = QSize();
    if (n == 0)
        return;
    QFont labelFont;
    {
        // The font a new label has on its tile, as the panel passes it on.
        TDashboardTile probeTile(PanelCenter);
        probeTile.hide();
        QLabel probe(&probeTile);
        probe.setFont(ProductLabelFont());
        labelFont = probe.font();
    }
    const TTileMetrics m = TileMetrics(IndicatorScaling);
    labelFont.setPointSize(m.labelFontSize);
    const float factor = float(IndicatorScaling.load()) / 100.0f;
    // Clamping to [0, QWIDGETSIZE_MAX] and summing in qint64 keep a huge stored side from
    // overflowing the tile height.
    auto widgetSide = [](qint64 v) { return int(std::clamp<qint64>(v, 0, QWIDGETSIZE_MAX)); };
    for (int i = 0; i < n; ++i) {
        const dsa &row = IndicatorRows.at(i);
        int side = 300;
        if (Cell(row, ir::TipIndicator) == kAnalog) {
            int stored = 300;
            if (!TryWholeNumber(Cell(row, ir::HeightWidth), stored) || stored <= 0)
                stored = 300;
            // The same float product and half-even rounding as ResizeIndicator, so the predicted
            // side matches the real gauge.
            side = widgetSide(RoundHalfEvenInt(double(float(widgetSide(stored)) * factor)));
            if (side <= 0)
                side = 300;
        }
        const int labelHeight = ProductLabelHeight(labelFont, ProductLabelText(i), side);
        const QSize size(widgetSide(qint64(side) + 2), widgetSide(qint64(m.gap) + labelHeight + side + 2));
        TileSizes[i] = size;
        TileCell = TileCell.expandedTo(size);
    }
}

// ---- pages and layout -------------------------------------------------------------

void TForm1::layout()
{
    // Places the header, page bar, side margins and viewport around the shell's navigation column.
    // PanelCenter gets at least the viewport client size and at least one tile cell plus margins,
    // since pages rather than scrolling hold the other tiles.
    if (!DashboardShell)
        return;
    DashboardShell->UpdateLayout();
    const int W = width();
    const int H = height();
    const int N = DashboardShell->NavigationWidth();
    const int headerH = DashboardShell->HeaderHeight;
    const int pageBarH = DashboardShell->PageBarHeight;
    const int statusH = DashboardShell->StatusHeight;
    const int M = TileMargin();
    PanelTop->setGeometry(N, 0, std::max(1, W - N), headerH);
    // The page bar never rises above the header's bottom, even in a window shorter than the three
    // bars.
    PanelBottom->setGeometry(N, std::max(headerH, H - statusH - pageBarH), std::max(1, W - N), pageBarH);
    PanelLeft->show();
    PanelRight->show();
    // For example W 1200, navigation 200 and margin 10 leave a centre 980 wide.
    const int centerW = std::max(1, W - N - 2 * M);
    const int centerH = std::max(1, H - headerH - pageBarH - statusH);
    PanelLeft->setGeometry(N, headerH, M, centerH);
    PanelRight->setGeometry(W - M, headerH, M, centerH);
    DashboardShell->Viewport->setGeometry(N + M, headerH, centerW, centerH);

    int contentW = 0, contentH = 0;
    if (!IndicatorTiles.isEmpty()) {
        contentW = std::max(0, TileCell.width());
        contentH = std::max(0, TileCell.height());
    } else if (DashboardShell->EmptyPanel) {
        // Without tiles, the content reaches the empty panel's bottom-right corner.
        contentW = DashboardShell->EmptyPanel->geometry().right() + 1;
        contentH = DashboardShell->EmptyPanel->geometry().bottom() + 1;
    }
    const QSize client = DashboardShell->ViewportClientSize();
    PanelCenter->resize(std::max(client.width(), contentW + 2 * M),
                        std::max(client.height(), contentH + 2 * M));

    SetStatusPanelText(2, DashboardClockText(QDateTime::currentDateTime()));
    DashboardShell->SetAcquisitionState(StatusPanelText(3), StatusPanelText(2), !AutoReadEnabled,
                                        ThreadRunning);
}

void TForm1::autoarrangeInPages()
{
    // Needs PanelCenter's size from layout and TileCell from PredictTileSizes. With no tiles there
    // are no pages.
    DashboardPages.clear();
    if (IndicatorTiles.isEmpty())
        return;
    DashboardPages = ArrangeInPages(IndicatorTiles.size(), TileCell.width(), TileCell.height(), PanelCenter->width(),
                                    PanelCenter->height(), TileMargin());
}

// Hides every tile, then makes lazily and places the tiles of one page, centring each in its
// column. With margin 10, cell width 302 and a tile 250 wide in column 1, x is 10 + 312 + 26 =
// 348.
void TForm1::showPage(int page)
{
    for (TDashboardTile *t : std::as_const(IndicatorTiles))
        if (t)
            t->hide();
    const int M = TileMargin();
    // Without pages the arrows hide and paginatie removes the old page buttons and returns.
    if (DashboardPages.isEmpty()) {
        CurrentPage = 0;
        BitBtnLeft->hide();
        BitBtnRight->hide();
        if (DashboardShell)
            DashboardShell->SetPageInfo(IndicatorTiles.size(), 0, 0);
        paginatie(0);
        return;
    }
    const int pageCount = DashboardPages.size();
    // Arrow clicks move CurrentPage by one without bounds. The clamp brings -1 back to 0 and one
    // past the last page back to the last.
    page = std::clamp(page, 0, pageCount - 1);
    CurrentPage = page;
    const int tw = TileCell.width(), th = TileCell.height();
    const QVector<QStringList> &rows = DashboardPages.at(page);
    QWidgetList tabStops;
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows.at(r).size(); ++c) {
            bool ok = false;
            // Each entry is an index as text; an entry that is not a number is skipped.
            const int t = rows.at(r).at(c).toInt(&ok);
            if (ok)
                MakeTileWidgets(t);
            TDashboardTile *tile = ok ? IndicatorTiles.value(t) : nullptr;
            if (!tile)
                continue;
            tile->move(M + c * (tw + M) + (tw - tile->width()) / 2, M + r * (th + M));
            tile->Caption.clear();
            tile->show();
            for (QWidget *w : tile->findChildren<QWidget *>())
                if (w->focusPolicy() & Qt::TabFocus)
                    tabStops << w;
        }
    // Tab goes through the tiles as they stand on the page: a tile taken
    // again under a new index, or made after the others, keeps the place in
    // the focus chain it was made at.
    for (int k = 1; k < tabStops.size(); ++k)
        QWidget::setTabOrder(tabStops.at(k - 1), tabStops.at(k));
    // The first page hides the left arrow and shows the right one only when there are more pages,
    // the last page does the reverse, and middle pages show both. A single page falls in the first
    // branch, so both arrows stay hidden.
    const bool many = pageCount > 1;
    if (page == 0) {
        BitBtnLeft->hide();
        BitBtnRight->setVisible(many);
    } else if (page == pageCount - 1) {
        BitBtnLeft->setVisible(many);
        BitBtnRight->hide();
    } else {
        BitBtnLeft->show();
        BitBtnRight->show();
    }
    if (DashboardShell)
        DashboardShell->SetPageInfo(IndicatorTiles.size(), page, pageCount);
    paginatie(page);
}

// Rebuilds the numbered page buttons between the arrows on the page bar, scaled to the screen's
// pixel density and the text scale, showing at most seven numbers.
void TForm1::paginatie(int currentPage)
{
    for (QPushButton *b : std::as_const(PageButtons)) {
        // A button may be the sender of the click that got us here.
        b->hide();
        b->setObjectName(QString());
        b->deleteLater();
    }
    PageButtons.clear();
    if (!DashboardShell || DashboardPages.isEmpty())
        return;
    const int pageCount = DashboardPages.size();
    // Scale against 96 ppi: at 144 ppi S is 1.5 and the padding is 9 pixels.
    const double S = Ppi() / 96.0;
    const int pad = RoundHalfEvenInt(6 * S);
    QFont font;
    font.setFamilies(DashboardFontFamilies());
    // At text scale 100 and S 1 the buttons use a 14-pixel font.
    font.setPixelSize(std::max(1, RoundHalfEvenInt(CurrentTextScale() * 14 * S / 100.0)));
    PanelBottom->setFont(font);
    const QFontMetrics fm(font);
    // Wide enough for the longest number (the page count) plus padding, and never below 36 * S.
    const int buttonW = std::max(fm.horizontalAdvance(QString::number(pageCount)) + RoundHalfEvenInt(20 * S),
                                 RoundHalfEvenInt(36 * S));
    const int arrowW = RoundHalfEvenInt(32 * S);
    const int buttonH = std::max(fm.height() + RoundHalfEvenInt(12 * S), RoundHalfEvenInt(32 * S));
    const QLabel *pageLabel = DashboardShell->PageLabel;
    int x = (pageLabel ? pageLabel->x() + pageLabel->width() : 0) + RoundHalfEvenInt(18 * S);
    const int room = std::max(0, PanelBottom->width() - x - RoundHalfEvenInt(18 * S) - 2 * (arrowW + pad));
    // At most seven buttons, no more than fit the room left beside the page label and both arrows,
    // and no more than the pages. For example a room of 400 with buttons 36 wide and padding 6
    // fits 9, so 7 show; with 3 pages, 3 show.
    const int visible = std::min({7, room / (buttonW + pad), pageCount});
    const int first = FirstPageButton(pageCount, visible, currentPage);
    const int top = std::max(0, (PanelBottom->height() - buttonH) / 2);

    const QString buttonStyle = QStringLiteral(
        "QPushButton{background:white;color:rgb(36,48,64);border:1px solid rgb(218,226,235);"
        "border-radius:6px;padding:0px;}"
        "QPushButton:hover{background:rgb(235,239,244);}"
        "QPushButton:checked{background:rgb(0,139,143);color:white;border-color:rgb(0,139,143);}");
    // The arrows are moved onto the page bar each time and styled like the number buttons. A
    // single chevron character stands in when an arrow has no icon.
    for (QPushButton *arrow : {BitBtnLeft, BitBtnRight}) {
        arrow->setParent(PanelBottom);
        arrow->setStyleSheet(buttonStyle);
        arrow->setIconSize(QSize(RoundHalfEvenInt(16 * S), RoundHalfEvenInt(16 * S)));
        if (arrow->icon().isNull())
            arrow->setText(arrow == BitBtnLeft ? QStringLiteral("\u2039") : QStringLiteral("\u203A"));
        arrow->setFont(font);
    }
    BitBtnLeft->setGeometry(x, top, arrowW, buttonH);
    BitBtnLeft->setToolTip(TranslateUiText(QStringLiteral("Previous page")));
    x += arrowW + pad;
    // The first %d takes the page number and the second the page count, so page 3 of 12 reads
    // "Page 3 of 12". A translation lacking either placeholder keeps its text as written there.
    const QString hintFormat = TranslateUiText(QStringLiteral("Page %d of %d"));
    for (int k = 0; k < visible; ++k) {
        const int q = first + k;
        auto *b = new QPushButton(PanelBottom);
        b->setObjectName(QStringLiteral("butpag") + QString::number(k));
        b->setText(QString::number(q + 1));
        // Tag holds the 0-based page that pageButtonClick reads.
        b->setProperty("Tag", q);
        QFont bf = font;
        bf.setBold(q == currentPage);
        b->setFont(bf);
        b->setCheckable(true);
        b->setChecked(q == currentPage);
        b->setStyleSheet(buttonStyle);
        b->setGeometry(x, top, buttonW, buttonH);
        QString hint = hintFormat;
        const int a = hint.indexOf(QStringLiteral("%d"));
        if (a >= 0)
            hint.replace(a, 2, QString::number(q + 1));
        const int c = hint.indexOf(QStringLiteral("%d"));
        if (c >= 0)
            hint.replace(c, 2, QString::number(pageCount));
        b->setToolTip(hint);
        connect(b, &QPushButton::clicked, this, [this, b] {
            // A checkable button unchecks itself when its checked state is clicked. Setting it
            // checked again keeps the current page's button marked.
            b->setChecked(true);
            pageButtonClick(b);
        });
        b->show();
        PageButtons.append(b);
        x += buttonW + pad;
    }
    BitBtnRight->setGeometry(x, top, arrowW, buttonH);
    BitBtnRight->setToolTip(TranslateUiText(QStringLiteral("Next page")));
}

// A sender whose Tag does not convert to a number is ignored.
void TForm1::pageButtonClick(QObject *sender)
{
    if (!sender)
        return;
    bool ok = false;
    const int page = sender->property("Tag").toInt(&ok);
    if (ok)
        showPage(page);
}

// Refreshes the clock text in status panel 2 and pushes the status to the shell.
void TForm1::TimerUpTimeTimer()
{
    SetStatusPanelText(2, DashboardClockText(QDateTime::currentDateTime()));
    UpdateDashboardStatus();
}

void TForm1::UpdateDashboardStatus()
{
    // The flag is cleared before the shell is updated.
    DashboardStatusDue = false;
    if (DashboardShell)
        DashboardShell->SetAcquisitionState(StatusPanelText(3), StatusPanelText(2), !AutoReadEnabled,
                                            ThreadRunning);
}

// The same sequence MasterMacroShowIndicators ends with: sizes, then pages, then the current page.
void TForm1::UiNavigationLayout()
{
    layout();
    autoarrangeInPages();
    showPage(CurrentPage);
}

void TForm1::BitBtnLeftClick()
{
    // Not bounded here; showPage clamps the page and stores the clamped value.
    CurrentPage = CurrentPage - 1;
    showPage(CurrentPage);
}

void TForm1::BitBtnRightClick()
{
    CurrentPage = CurrentPage + 1;
    showPage(CurrentPage);
}

// ---- showing a read cycle's results -----------------------------------------


void TForm1::displayCurrentReads()
{
    // Widgets are written first, then the cycle's readings are stored in history.
    ShowCurrentReadsOnWidgets();
    SaveHistoryForCurrentReads();
}

void TForm1::ShowCurrentReadsOnWidgets()
{
    const QString stampPrefix = TranslateUiText(QStringLiteral("Last update on "));
    // The stamp shows whole seconds: made once a second, not once a cycle.
    static qint64 stampSecond = -1;
    static QString stampLocale, stampText;
    // The second from the clock alone; the local time is worked out only
    // when the text is made.
    const qint64 msecs = QDateTime::currentMSecsSinceEpoch();
    // Whole seconds by integer division of the milliseconds.
    const qint64 second = msecs / 1000;
    const QString locale = QLocale().name() + stampPrefix;
    if (second != stampSecond || locale != stampLocale) {
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(msecs);
        stampText = stampPrefix + DashboardClockText(now);
        stampSecond = second;
        stampLocale = locale;
    }
    const QString stamp = stampText;
    // Widgets are written only where the reading changed: rewriting a
    // thousand tiles (HTML laid out again, palettes set) with the same
    // values cost more than the cycle's reads.
    if (ShownReadings.size() < IndicatorConfigs.size())
        ShownReadings.resize(IndicatorConfigs.size());
    for (int i = 0; i < IndicatorConfigs.size(); ++i) {
        // A reading with fewer than two parts, value and percent, leaves the widgets and the stamp
        // as they were.
        if (i >= CurrentReads.size() || CurrentReads.at(i).size() < 2)
            continue;
        // The stamp is set before the write so the tile's tooltip gets it.
        ShownReadings[i].stamp = stamp;
        ShowReadingOnWidgets(i);
    }
}

void TForm1::ShowReadingOnWidgets(int i)
{
    if (i < 0 || i >= ShownReadings.size() || i >= CurrentReads.size() || CurrentReads.at(i).size() < 2)
        return;
    WriteReadingOnWidgets(i, CurrentReads.at(i).at(0), CurrentReads.at(i).at(1));
}

// Writes a reading on tile i only where it differs from what was written last. The tile turns
// white only when the tile itself is new or retaken. Its tooltip is set only when the stamp
// changed, and the background colour is applied again only on a new widget.
void TForm1::WriteReadingOnWidgets(int i, const QString &valueText, const QString &percentText)
{
    TShownReading &s = ShownReadings[i];
    if (TDashboardTile *tile = IndicatorTiles.value(i)) {
        if (s.tile != tile) {
            tile->SetColor(Qt::white);
            s.tile = tile;
        }
        tile->Caption.clear();
        if (tile->toolTip() != s.stamp)
            tile->setToolTip(s.stamp);
    }
    if (i >= IndicatorRows.size())
        return;
    const dsa &row = IndicatorRows.at(i);
    static const QString none;
    // A reference needs a living object, so a row too short for the kind column binds to a static
    // empty string.
    const QString &kind = row.size() > ir::TipIndicator ? row.at(ir::TipIndicator) : none;
    QWidget *widget = kind == kAnalog ? static_cast<QWidget *>(IndicatorGauges.value(i))
                      : kind == kText ? static_cast<QWidget *>(IndicatorHtmlTexts.value(i))
                                      : nullptr;
    // The same reading on the same widget: nothing to write.
    if (widget && widget == s.widget && valueText == s.value && percentText == s.percent)
        return;
    if (kind == kAnalog) {
        if (TDashboardGauge *g = IndicatorGauges.value(i)) {
            g->setTickCenterText(valueText);
            double percent = 0;
            // A percent that does not parse shows as zero. The value passes through float
            // precision on the way to the gauge.
            if (!TryParseFloat(percentText, percent))
                percent = 0;
            g->setValue(double(float(percent)));
            if (s.widget != g)
                g->setBackgroundColor(IndicatorColor(Cell(row, ir::BackColor), colors::clWhite));
        }
        if (QLabel *caption = IndicatorStaticTexts.value(i))
            caption->setText(valueText);
    } else if (kind == kText) {
        if (THtmlTextTile *t = IndicatorHtmlTexts.value(i)) {
            t->ShowReading(Cell(row, ir::HtmlIndicatorText), Cell(row, ir::Titlu), valueText,
                           TrimCtl(Cell(row, ir::Unit)));
            if (s.widget != t)
                t->setBackgroundColor(IndicatorColor(Cell(row, ir::BackColor), colors::clWhite));
        }
    }
    // Recorded even when there is no widget. The early return needs a non-null widget, so such an
    // index is written on every call.
    s.widget = widget;
    s.value = valueText;
    s.percent = percentText;
}

// Strips a trailing space-separated unit: "12.5 bar" with unit "bar" gives "12.5". "12.5bar" stays
// as it is, and an empty unit or value gives the trimmed value.
QString TForm1::DisplayValueWithoutUnit(const QString &valueText, const QString &unit)
{
    const QString v = TrimCtl(valueText);
    const QString u = TrimCtl(unit);
    if (!v.isEmpty() && !u.isEmpty() && v.endsWith(QLatin1Char(' ') + u))
        return TrimCtl(v.left(v.size() - u.size() - 1));
    return v;
}

// Collects one history sample per indicator with a non-empty reading whose id the settings allow
// to be stored. Empty values and reading markers are skipped. A row too short for a title gets
// "Indicator " and its id.
void TForm1::SaveHistoryForCurrentReads()
{
    if (CurrentReads.isEmpty())
        return;
    // Indicators whose storage is off are skipped here, from the settings
    // held in memory, before any text is made for them.
    const THistorySettings settings = CurrentHistorySettings();
    QVector<THistorySample> samples;
    for (int i = 0; i < IndicatorRows.size() && i < CurrentReads.size(); ++i) {
        if (CurrentReads.at(i).isEmpty())
            continue;
        const dsa &row = IndicatorRows.at(i);
        const QString id = Cell(row, ir::Id);
        if (!settings.MayStore(id))
            continue;
        const QString value = TrimCtl(CurrentReads.at(i).at(0));
        if (value.isEmpty() || IsReadingMarker(value))
            continue;
        const QString title = row.size() > ir::Titlu ? row.at(ir::Titlu) : QStringLiteral("Indicator ") + id;
        const QString unit = TrimCtl(Cell(row, ir::Unit));
        samples.append({id, title, Cell(row, ir::Label), DisplayValueWithoutUnit(value, unit), unit});
    }
    // One settings query for the whole cycle instead of a dozen connections
    // per indicator: this runs on the main thread after every cycle.
    QString problem;
    // One clock reading for the whole cycle.
    const int written = samples.isEmpty() ? 0 : SaveHistorySamplesAt(samples, QDateTime::currentDateTime(), &problem, settings);
    // A cycle that wrote samples without a problem reports an empty problem, which clears a stored
    // one. A cycle that wrote nothing and had no problem leaves the stored problem as it is.
    if (!problem.isEmpty() || written > 0)
        ReportHistoryProblem(problem);
}

// The same problem is reported once, not every cycle. An empty problem is only recorded; a new one
// goes to the message line, status panel 3 and the shell.
void TForm1::ReportHistoryProblem(const QString &problem)
{
    if (problem == HistoryProblem)
        return;
    HistoryProblem = problem;
    if (problem.isEmpty())
        return;
    OneLineMess(problem);
    SetStatusPanelText(3, problem);
    UpdateDashboardStatus();
}
