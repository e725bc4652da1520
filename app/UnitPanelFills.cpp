/*
 * Stores, loads and paints the fill settings of the five dashboard panels. Settings live in two
 * SQLite tables of the application database: one row per side panel keyed by name, and a single
 * row (id 1) for the centre, which also holds the picture. Both tables are created, and the border
 * column added, in the same transaction as each read or write. When the centre row is missing, a
 * read falls back to three background columns of the ini table if all exist, and a write keeps
 * those columns in step. TDashboardPanel paints a base colour, a solid, gradient or texture fill
 * and an optional border; ApplyPanelFill turns stored settings into that paint state, reading the
 * picture again only when its path changed.
 */
#include "UnitPanelFills.h"

#include "UnitUiTheme.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <stdexcept>

namespace {

// Indexed by deTop..deRight and stored as the panel key, so the names must match the CHECK list of
// the table below.
const char *const kPanelNames[4] = {"top", "bottom", "left", "right"};

// The CHECKs bound colours to 24-bit RGB, direction to 0..3 and border_width to 0..20, so the
// database itself rejects anything outside those ranges.
const char *const kCreateFills =
    "CREATE TABLE IF NOT EXISTS dashboard_panel_fills (panel TEXT PRIMARY KEY CHECK(panel IN "
    "('top','bottom','left','right')),gradient INTEGER NOT NULL CHECK(gradient IN (0,1)),color1 "
    "INTEGER NOT NULL CHECK(color1 BETWEEN 0 AND 16777215),color2 INTEGER NOT NULL CHECK(color2 "
    "BETWEEN 0 AND 16777215),direction INTEGER NOT NULL CHECK(direction BETWEEN 0 AND "
    "3),border_width INTEGER NOT NULL DEFAULT 1 CHECK(border_width BETWEEN 0 AND 20))";
// Run only when the column is missing, since adding an existing column fails; older rows get a
// border of 1.
const char *const kAddBorder =
    "ALTER TABLE dashboard_panel_fills ADD COLUMN border_width INTEGER NOT NULL DEFAULT 1 "
    "CHECK(border_width BETWEEN 0 AND 20)";
// CHECK(id=1) allows a single row, which INSERT OR REPLACE with id 1 overwrites.
const char *const kCreateCenter =
    "CREATE TABLE IF NOT EXISTS dashboard_center_appearance (id INTEGER PRIMARY KEY "
    "CHECK(id=1),gradient INTEGER NOT NULL CHECK(gradient IN (0,1)),color1 INTEGER NOT NULL "
    "CHECK(color1 BETWEEN 0 AND 16777215),color2 INTEGER NOT NULL CHECK(color2 BETWEEN 0 AND "
    "16777215),direction INTEGER NOT NULL CHECK(direction BETWEEN 0 AND 3),border_width INTEGER "
    "NOT NULL CHECK(border_width BETWEEN 0 AND 20),image_enabled INTEGER NOT NULL "
    "CHECK(image_enabled IN (0,1)),image_file TEXT NOT NULL, image_mode TEXT NOT NULL)";

// Every failure below is thrown as this and caught once in AccessPanelFills, which rolls back and
// reports the message.
struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void Run(QSqlQuery &q, const QString &sql)
{
    if (!q.exec(sql))
        throw DbError(q.lastError().text().toStdString());
}

void Exec(QSqlQuery &q)
{
    if (!q.exec())
        throw DbError(q.lastError().text().toStdString());
}

bool HasColumn(QSqlDatabase &db, const QString &table, const QString &column)
{
    QSqlQuery q(db);
    // table_info returns one row per column with its name at index 1; a missing table gives no
    // rows and so false.
    Run(q, QStringLiteral("PRAGMA table_info(%1)").arg(table));
    while (q.next())
        if (q.value(1).toString().compare(column, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool HasLegacyBackgroundColumns(QSqlDatabase &db)
{
    // All three columns are needed, since both the read fallback and the write update use all
    // three.
    return HasColumn(db, QStringLiteral("ini"), QStringLiteral("backimage-filename"))
        && HasColumn(db, QStringLiteral("ini"), QStringLiteral("backimage-mode"))
        && HasColumn(db, QStringLiteral("ini"), QStringLiteral("backimage-color"));
}

// Plain RGB as the tables hold it: the "no colour" and "default" markers
// become white, as the panels show them.
qint64 ResolveRgb(TColor c)
{
    // Invalid or fully transparent colours become white; any other keeps only its red, green and
    // blue.
    const QColor q = TColorToQColor(c);
    if (!q.isValid() || q.alpha() == 0)
        return colors::clWhite;
    return RgbToTColor(q.red(), q.green(), q.blue());
}

bool ParseInt(const QString &text, qint64 &v)
{
    bool ok = false;
    // The text is trimmed, so " 12 " parses but "12a" does not.
    v = text.trimmed().toLongLong(&ok);
    return ok;
}

void ReadPanelFillRow(const QSqlQuery &q, TPanelFillSettings &s, int first)
{
    qint64 g = 0, c1 = 0, c2 = 0, d = 0, b = 0;
    // The four fill values are taken together only when all parse and lie in range; otherwise s
    // keeps its earlier values. The border is checked on its own, so a row with direction 7 keeps
    // default colours but still applies a border of 3.
    if (ParseInt(q.value(first).toString(), g) && ParseInt(q.value(first + 1).toString(), c1)
        && ParseInt(q.value(first + 2).toString(), c2) && ParseInt(q.value(first + 3).toString(), d)
        && (g == 0 || g == 1) && c1 >= 0 && c1 <= 0xFFFFFF && c2 >= 0 && c2 <= 0xFFFFFF && d >= 0
        && d <= 3) {
        s.Gradient = (g == 1);
        s.Color1 = static_cast<TColor>(c1);
        s.Color2 = static_cast<TColor>(c2);
        s.Direction = static_cast<TPanelGradientDirection>(d);
    }
    if (ParseInt(q.value(first + 4).toString(), b) && b >= 0 && b <= kMaxPanelBorderWidth)
        s.BorderWidth = static_cast<int>(b);
}

void BindPanelFillParams(QSqlQuery &q, const TPanelFillSettings &s)
{
    // An out-of-range border throws before anything is bound, which aborts the whole transaction.
    if (s.BorderWidth < 0 || s.BorderWidth > kMaxPanelBorderWidth)
        throw DbError(QStringLiteral("Border thickness must be between 0 and %1 px.")
                          .arg(kMaxPanelBorderWidth)
                          .toStdString());
    q.bindValue(QStringLiteral(":gradient"), s.Gradient ? 1 : 0);
    q.bindValue(QStringLiteral(":color1"), ResolveRgb(s.Color1));
    q.bindValue(QStringLiteral(":color2"), ResolveRgb(s.Color2));
    q.bindValue(QStringLiteral(":direction"), static_cast<int>(s.Direction));
    q.bindValue(QStringLiteral(":border_width"), s.BorderWidth);
}

QString NotNull(const QString &text) { return text.isNull() ? QStringLiteral("") : text; }

// Stored in lower case, e.g. "fit"; ParseImageMode compares without case, so it reads back.
QString LowerModeName(TBackgroundImageMode m) { return ImageModeName(m).toLower(); }

QString UniqueConnectionName()
{
    // Each access gets its own connection name, so overlapping calls, even from several threads,
    // never share a QSqlDatabase.
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("panelfills_%1").arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

void DefaultPanelFills(TDashboardFills &fills)
{
    // Every panel is reset to TPanelFillSettings defaults; only the centre's first colour differs.
    for (auto &f : fills)
        f = TPanelFillSettings{};
    fills[deCenter].Color1 = RgbToTColor(245, 247, 250);
}

bool SamePanelFills(const TDashboardFills &a, const TDashboardFills &b) { return a == b; }

// An enum value outside the five cases falls back to "Tile".
QString ImageModeName(TBackgroundImageMode mode)
{
    switch (mode) {
    case bimCenter: return QStringLiteral("Center");
    case bimFit: return QStringLiteral("Fit");
    case bimOriginal: return QStringLiteral("Original");
    case bimStretch: return QStringLiteral("Stretch");
    case bimTile: return QStringLiteral("Tile");
    }
    return QStringLiteral("Tile");
}

// Unknown or empty text gives bimTile; "  STRETCH " gives bimStretch.
TBackgroundImageMode ParseImageMode(const QString &text)
{
    const QString t = text.trimmed();
    for (auto m : {bimCenter, bimFit, bimOriginal, bimStretch, bimTile})
        if (t.compare(ImageModeName(m), Qt::CaseInsensitive) == 0)
            return m;
    return bimTile;
}

bool AccessPanelFills(bool write, TDashboardFills &fills, QString &error)
{
    error.clear();
    // Checked first because opening a missing SQLite file would create an empty one.
    if (!QFileInfo(kAppDatabase).isFile()) {
        error = QStringLiteral("Application database not found: ") + kAppDatabase;
        return false;
    }
    const QString name = UniqueConnectionName();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(kAppDatabase);
        bool inTransaction = false;
        try {
            if (!db.isValid())
                throw DbError("SQLite driver unavailable");
            if (!db.open())
                throw DbError(db.lastError().text().toStdString());
            QSqlQuery q(db);
            // Waits up to 5000 ms for a lock held by another connection instead of failing at
            // once.
            Run(q, QStringLiteral("PRAGMA busy_timeout=5000"));
            if (!db.transaction())
                throw DbError(db.lastError().text().toStdString());
            inTransaction = true;
            // Schema changes run inside the transaction, so a later failure rolls them back too.
            Run(q, QString::fromLatin1(kCreateFills));
            if (!HasColumn(db, QStringLiteral("dashboard_panel_fills"), QStringLiteral("border_width")))
                Run(q, QString::fromLatin1(kAddBorder));
            Run(q, QString::fromLatin1(kCreateCenter));

            if (write) {
                QSqlQuery ins(db);
                ins.prepare(QStringLiteral(
                    "INSERT OR REPLACE INTO dashboard_panel_fills "
                    "(panel,gradient,color1,color2,direction,border_width) VALUES "
                    "(:panel,:gradient,:color1,:color2,:direction,:border_width)"));
                // Relies on the side edges being the contiguous values deTop..deRight, which also
                // index kPanelNames.
                for (int e = deTop; e <= deRight; ++e) {
                    BindPanelFillParams(ins, fills[e]);
                    ins.bindValue(QStringLiteral(":panel"), QString::fromLatin1(kPanelNames[e]));
                    Exec(ins);
                }
                const TPanelFillSettings &c = fills[deCenter];
                QSqlQuery cen(db);
                cen.prepare(QStringLiteral(
                    "INSERT OR REPLACE INTO dashboard_center_appearance "
                    "(id,gradient,color1,color2,direction,border_width,image_enabled,image_file,image_mode) "
                    "VALUES (1,:gradient,:color1,:color2,:direction,:border_width,:enabled,:file,:mode)"));
                BindPanelFillParams(cen, c);
                cen.bindValue(QStringLiteral(":enabled"), c.ImageEnabled ? 1 : 0);
                // A null QString binds as NULL; the column wants a text.
                cen.bindValue(QStringLiteral(":file"), NotNull(c.ImageFile));
                cen.bindValue(QStringLiteral(":mode"), LowerModeName(c.ImageMode));
                Exec(cen);
                // Kept in step so that a reader of the old ini columns sees the same picture, mode
                // and colour.
                if (HasLegacyBackgroundColumns(db)) {
                    QSqlQuery up(db);
                    up.prepare(QStringLiteral("UPDATE ini SET `backimage-filename`=:file,"
                                              "`backimage-mode`=:mode,`backimage-color`=:color"));
                    up.bindValue(QStringLiteral(":file"),
                                 c.ImageEnabled ? NotNull(c.ImageFile) : QStringLiteral("no-image"));
                    up.bindValue(QStringLiteral(":mode"), LowerModeName(c.ImageMode));
                    up.bindValue(QStringLiteral(":color"), ColorToString(static_cast<TColor>(ResolveRgb(c.Color1))));
                    Exec(up);
                }
            } else {
                // border_width is cast to text because ReadPanelFillRow parses every value from
                // its string form.
                Run(q, QStringLiteral("SELECT panel,gradient,color1,color2,direction,"
                                      "CAST(border_width AS TEXT) AS border_width FROM dashboard_panel_fills"));
                while (q.next()) {
                    const QString panel = q.value(0).toString();
                    // Rows with unknown names are ignored; panels without a row keep the values
                    // already in fills.
                    for (int e = deTop; e <= deRight; ++e)
                        if (panel == QLatin1String(kPanelNames[e]))
                            ReadPanelFillRow(q, fills[e], 1);
                }
                QSqlQuery cen(db);
                Run(cen, QStringLiteral("SELECT gradient,color1,color2,direction,CAST(border_width AS TEXT) "
                                        "AS border_width,image_enabled,image_file,image_mode FROM "
                                        "dashboard_center_appearance WHERE id=1"));
                TPanelFillSettings &c = fills[deCenter];
                if (cen.next()) {
                    ReadPanelFillRow(cen, c, 0);
                    // Only the exact text "1" turns the picture on.
                    c.ImageEnabled = cen.value(5).toString() == QLatin1String("1");
                    c.ImageFile = cen.value(6).toString();
                    c.ImageMode = ParseImageMode(cen.value(7).toString());
                } else if (HasLegacyBackgroundColumns(db)) {
                    QSqlQuery old(db);
                    Run(old, QStringLiteral("SELECT `backimage-filename`,`backimage-mode`,"
                                            "`backimage-color` FROM ini LIMIT 1"));
                    if (old.next()) {
                        QString file = old.value(0).toString().trimmed();
                        if (file.compare(QLatin1String("no-image"), Qt::CaseInsensitive) == 0)
                            file.clear();
                        c.ImageFile = file;
                        c.ImageEnabled = !file.isEmpty();
                        c.ImageMode = ParseImageMode(old.value(1).toString());
                        const QString colour = old.value(2).toString().trimmed();
                        // Two different fallbacks: equal results mean the text was parsed as a
                        // colour; unparseable text gives white.
                        const TColor a = StrToColorDef(colour, 0x12345678);
                        const TColor b = StrToColorDef(colour, 0x02345679);
                        c.Color1 = (a == b) ? static_cast<TColor>(ResolveRgb(a)) : colors::clWhite;
                    }
                }
            }
            if (!db.commit())
                throw DbError(db.lastError().text().toStdString());
            inTransaction = false;
            ok = true;
        } catch (const std::exception &e) {
            error = QString::fromStdString(e.what());
            // An exception with an empty message still yields a readable error.
            if (error.trimmed().isEmpty())
                error = QStringLiteral("Database error");
            if (inTransaction)
                db.rollback();
        }
        db.close();
    }
    // Removal happens after the scope, once no QSqlDatabase refers to this connection name.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool LoadPanelFills(TDashboardFills &fills, QString &error)
{
    DefaultPanelFills(fills);
    // The defaults above give panels without stored rows a value.
    if (AccessPanelFills(false, fills, error))
        return true;
    // Partly read rows from a failed access are discarded, so fills stays usable while false
    // reports the error.
    DefaultPanelFills(fills);
    return false;
}

bool ValidateCenterImage(const QString &fileName, QString &error)
{
    error.clear();
    const QString name = fileName.trimmed();
    if (name.isEmpty()) {
        error = QStringLiteral("Choose an image for the center panel.");
        return false;
    }
    if (!QFileInfo(name).isFile()) {
        error = QStringLiteral("Image file not found: ") + name;
        return false;
    }
    // The whole picture is decoded, so a file that exists but cannot be read is rejected too.
    QImageReader reader(name);
    const QImage img = reader.read();
    if (img.isNull()) {
        error = reader.errorString();
        if (error.isEmpty())
            error = QStringLiteral("The selected image cannot be read.");
        return false;
    }
    if (img.width() < 1 || img.height() < 1) {
        error = QStringLiteral("The selected image is empty.");
        return false;
    }
    return true;
}

bool SavePanelFills(const TDashboardFills &fills, QString &error)
{
    error.clear();
    // A broken picture is rejected before the database is touched, so it is never stored; a
    // disabled picture is not checked.
    if (fills[deCenter].ImageEnabled && !ValidateCenterImage(fills[deCenter].ImageFile, error))
        return false;
    // AccessPanelFills takes non-const fills, so a copy is passed.
    TDashboardFills copy = fills;
    return AccessPanelFills(true, copy, error);
}

// ---- panels ---------------------------------------------------------------------

TDashboardPanel::TDashboardPanel(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    Color = FillColor = FillColorTo = QColor(Qt::white);
}

void TDashboardPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    // The base colour is drawn first; fkNone shows only it.
    p.fillRect(r, Color.isValid() ? Color : QColor(Qt::white));
    switch (Fill) {
    case fkNone:
        break;
    case fkSolid:
        p.fillRect(r, FillColor);
        break;
    case fkGradient: {
        // Horizontal runs from the top-left to the top-right corner, vertical from the top-left to
        // the bottom-left corner.
        QLinearGradient g(r.topLeft(), FillOrientation == Qt::Horizontal ? r.topRight() : r.bottomLeft());
        g.setColorAt(0, FillColor);
        g.setColorAt(1, FillColorTo);
        p.fillRect(r, g);
        break;
    }
    case fkTexture:
        // The colour underlies the picture, so transparent or uncovered parts show it.
        p.fillRect(r, FillColor);
        if (!Texture.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            const QSize ts = Texture.size();
            switch (Placement) {
            case tmCenter:
                // A picture larger than the panel is centred and clipped on all sides.
                p.drawImage(QPoint(r.center().x() - ts.width() / 2, r.center().y() - ts.height() / 2), Texture);
                break;
            case tmFit: {
                // A 200×100 picture in a 100×100 panel becomes 100×50 drawn at y offset 25.
                const QSize fit = ts.scaled(r.size(), Qt::KeepAspectRatio);
                p.drawImage(QRect(QPoint(r.center().x() - fit.width() / 2, r.center().y() - fit.height() / 2), fit),
                            Texture);
                break;
            }
            case tmOriginal:
                p.drawImage(r.topLeft(), Texture);
                break;
            case tmStretch:
                p.drawImage(r, Texture);
                break;
            case tmTile:
                // The texture brush tiles from the panel's origin.
                p.fillRect(r, QBrush(Texture));
                break;
            }
        }
        break;
    }
    if (StrokeSolid && StrokeWidth > 0) {
        // The stroke is centred on the edge, so half of it shows.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(StrokeColor, StrokeWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(r).adjusted(0, 0, 0, 0));
    }
}

void ApplyPanelFill(QString &error, TDashboardPanel *panel, const TPanelFillSettings &settings)
{
    error.clear();
    if (!panel)
        return;
    TColor c1 = settings.Color1, c2 = settings.Color2;
    // Right-to-left and bottom-to-top are drawn as left-to-right and top-to-bottom with the
    // colours swapped: bottom-to-top with red then blue paints blue at the top and red at the
    // bottom.
    if (settings.Gradient && !settings.ImageEnabled
        && (settings.Direction == gdRightToLeft || settings.Direction == gdBottomToTop))
        std::swap(c1, c2);
    const auto toColor = [](TColor c) {
        const QColor q = TColorToQColor(c);
        return q.isValid() ? q : QColor(Qt::white);
    };
    panel->Color = toColor(c1);
    panel->FillColor = toColor(c1);
    panel->FillColorTo = toColor(c2);
    panel->FillOrientation = (settings.Direction == gdLeftToRight || settings.Direction == gdRightToLeft)
        ? Qt::Horizontal
        : Qt::Vertical;
    panel->Fill = settings.Gradient ? TDashboardPanel::fkGradient : TDashboardPanel::fkSolid;
    // A picture overrides solid or gradient; until it loads, the panel shows plain Color1.
    if (settings.ImageEnabled) {
        panel->Fill = TDashboardPanel::fkSolid;
        const QString file = settings.ImageFile.trimmed();
        if (file.isEmpty()) {
            error = QStringLiteral("Choose an image for the center panel.");
        } else {
            const QString full = QFileInfo(settings.ImageFile).absoluteFilePath();
            bool ready = true;
            // The picture is read only when the absolute path differs from the last one loaded or
            // no texture is held. TextureLoads counts each read attempt.
            if (full != panel->LoadedImagePath || panel->Texture.isNull()) {
                panel->LoadedImagePath.clear();
                panel->Texture = QImage();
                ++panel->TextureLoads;
                QImageReader reader(settings.ImageFile);
                const QImage img = reader.read();
                if (img.isNull()) {
                    // A file that exists but will not decode reports the reader's message; a
                    // missing file reports not found.
                    error = QFileInfo(settings.ImageFile).isFile()
                        ? reader.errorString()
                        : QStringLiteral("Image file not found: ") + settings.ImageFile;
                    ready = false;
                } else if (img.width() < 1 || img.height() < 1) {
                    error = QStringLiteral("The selected image is empty.");
                    ready = false;
                } else {
                    panel->Texture = img;
                    panel->LoadedImagePath = full;
                }
            }
            // On failure the old texture is already cleared and Fill stays solid, so the panel
            // shows Color1.
            if (ready) {
                static const TDashboardPanel::TextureMode modes[] = {
                    TDashboardPanel::tmCenter, TDashboardPanel::tmFit, TDashboardPanel::tmOriginal,
                    TDashboardPanel::tmStretch, TDashboardPanel::tmTile};
                panel->Placement = modes[settings.ImageMode];
                panel->Fill = TDashboardPanel::fkTexture;
            }
        }
    }
    // Half the pen lies outside the panel, so BorderWidth 3 gives a 6 px pen and 3 visible pixels;
    // 0 turns the stroke off.
    panel->StrokeWidth = 2 * settings.BorderWidth;
    panel->StrokeSolid = settings.BorderWidth != 0;
    panel->update();
}

void ApplyPanelFills(QString &error, const std::array<TDashboardPanel *, 5> &panels,
                     const TDashboardFills &fills)
{
    error.clear();
    // Every panel is applied even after an error; only the last non-empty error is kept, and null
    // panels are skipped.
    for (int e = deTop; e <= deCenter; ++e) {
        QString one;
        ApplyPanelFill(one, panels[e], fills[e]);
        if (!one.isEmpty())
            error = one;
    }
}
