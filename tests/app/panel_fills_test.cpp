// The panel appearance store on a real copy of the shipped database, and
// the routine that shows the settings on the panels.
#include "UnitPanelFills.h"

#include "TestSupport.h"
#include "UnitUiTheme.h"

#include <QFile>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Direct SQL on the work folder's database, for arranging and checking.
class Sql {
public:
    // Opens its own connection under a fixed name so the test can run SQL beside the store, and
    // throws when the file cannot be opened. Every Sql uses that same name, so only one may live
    // at a time; this is why tests scope them in blocks.
    Sql()
    {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("panel_fills_test"));
        db_.setDatabaseName(kAppDatabase);
        if (!db_.open())
            throw std::runtime_error("open");
    }
    ~Sql()
    {
        // The handle is closed and cleared before removeDatabase, because Qt only removes a
        // connection cleanly once no QSqlDatabase object still refers to it.
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("panel_fills_test"));
    }
    void exec(const QString &sql)
    {
        QSqlQuery q(db_);
        // A failing ASSERT here ends only this helper, not the calling test. The message carries
        // the SQL and the driver's error.
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    QStringList row(const QString &sql)
    {
        QSqlQuery q(db_);
        QStringList out;
        if (q.exec(sql) && q.next())
            for (int i = 0; i < q.record().count(); ++i)
                out << q.value(i).toString();
        return out;
    }
    // Reads the first column as an int. An empty result gives 0, because value(0) on an empty list
    // is an empty string.
    int count(const QString &sql) { return row(sql).value(0).toInt(); }

private:
    QSqlDatabase db_;
};

// Adds the three older ini columns and sets them on every ini row, so the store sees them as
// legacy centre settings.
void AddLegacyColumns(Sql &sql, const QString &file, const QString &mode, const QString &colour)
{
    sql.exec(QStringLiteral("ALTER TABLE ini ADD COLUMN `backimage-filename` TEXT"));
    sql.exec(QStringLiteral("ALTER TABLE ini ADD COLUMN `backimage-mode` TEXT"));
    sql.exec(QStringLiteral("ALTER TABLE ini ADD COLUMN `backimage-color` TEXT"));
    sql.exec(QStringLiteral("UPDATE ini SET `backimage-filename`='%1',`backimage-mode`='%2',`backimage-color`='%3'")
                 .arg(file, mode, colour));
}

TDashboardFills Defaults()
{
    TDashboardFills f;
    DefaultPanelFills(f);
    return f;
}

class PanelFillsStore : public testsupport::ShippedDbTest {};

TEST_F(PanelFillsStore, FreshDatabaseGivesDefaultsAndCreatesBothTables)
{
    TDashboardFills fills;
    fills[deTop].Color1 = 123; // overwritten by the defaults
    QString error;
    // Loading from an untouched database succeeds with an empty error and replaces every field
    // with the defaults.
    ASSERT_TRUE(LoadPanelFills(fills, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(SamePanelFills(fills, Defaults()));
    // The centre defaults to a light grey, RGB 245, 247, 250, while the top defaults to white,
    // 16777215 = 0xFFFFFF.
    EXPECT_EQ(fills[deCenter].Color1, RgbToTColor(245, 247, 250));
    EXPECT_EQ(fills[deTop].Color1, 16777215);
    EXPECT_EQ(fills[deTop].BorderWidth, 1);
    EXPECT_EQ(fills[deTop].ImageMode, bimTile);
    EXPECT_EQ(fills[deTop].Direction, gdTopToBottom);

    Sql sql;
    // Load creates both tables but writes no rows, so the defaults come from code rather than from
    // the database.
    EXPECT_EQ(sql.count(QStringLiteral("SELECT COUNT(*) FROM dashboard_panel_fills")), 0);
    EXPECT_EQ(sql.count(QStringLiteral("SELECT COUNT(*) FROM dashboard_center_appearance")), 0);
}

TEST_F(PanelFillsStore, SaveThenLoadGivesTheSameSettings)
{
    TDashboardFills fills = Defaults();
    // The fields are in aggregate order: Gradient, Color1, Color2, Direction, BorderWidth,
    // ImageEnabled, ImageFile, ImageMode.
    fills[deTop] = {true, 0x0000FF, 0xFF0000, gdRightToLeft, 3, false, {}, bimTile};
    fills[deBottom] = {false, 0x102030, 0x405060, gdLeftToRight, 0, false, {}, bimTile};
    fills[deLeft].Direction = gdBottomToTop;
    // 20 is the largest allowed border, so the upper bound itself is accepted.
    fills[deRight].BorderWidth = 20;
    const QString picture = QStringLiteral("it's a picture.png"); // a quote travels intact
    QImage img(4, 3, QImage::Format_ARGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(work.file(picture)));
    fills[deCenter] = {true, 0x00FFFF, 0x000000, gdTopToBottom, 5, true, picture, bimStretch};

    QString error;
    ASSERT_TRUE(SavePanelFills(fills, error)) << error.toStdString();
    TDashboardFills back;
    ASSERT_TRUE(LoadPanelFills(back, error)) << error.toStdString();
    EXPECT_TRUE(SamePanelFills(fills, back));
    // The file name is kept exactly as given, not turned into an absolute path.
    EXPECT_EQ(back[deCenter].ImageFile, picture);

    Sql sql;
    // The centre lives in its own row (id 1), with the mode as lower-case text and the flag as 1.
    // The panel table holds only the four edges.
    EXPECT_EQ(sql.row(QStringLiteral("SELECT image_mode, image_enabled FROM dashboard_center_appearance WHERE id=1")),
              (QStringList{QStringLiteral("stretch"), QStringLiteral("1")}));
    EXPECT_EQ(sql.count(QStringLiteral("SELECT COUNT(*) FROM dashboard_panel_fills")), 4);
}

TEST_F(PanelFillsStore, SavingTwiceReplacesRows)
{
    TDashboardFills fills = Defaults();
    QString error;
    ASSERT_TRUE(SavePanelFills(fills, error));
    fills[deLeft].Color1 = 0x00AA00;
    // A second save updates in place, so the tables still hold four edge rows and one centre row.
    ASSERT_TRUE(SavePanelFills(fills, error));
    TDashboardFills back;
    ASSERT_TRUE(LoadPanelFills(back, error));
    EXPECT_EQ(back[deLeft].Color1, 0x00AA00);
    Sql sql;
    EXPECT_EQ(sql.count(QStringLiteral("SELECT COUNT(*) FROM dashboard_panel_fills")), 4);
    EXPECT_EQ(sql.count(QStringLiteral("SELECT COUNT(*) FROM dashboard_center_appearance")), 1);
}

TEST_F(PanelFillsStore, MarkerColoursAreStoredAsWhite)
{
    TDashboardFills fills = Defaults();
    // clNone and clDefault are marker values, not colours, and saving turns both into white.
    fills[deTop].Color1 = colors::clNone;
    fills[deTop].Color2 = colors::clDefault;
    QString error;
    ASSERT_TRUE(SavePanelFills(fills, error)) << error.toStdString();
    TDashboardFills back;
    ASSERT_TRUE(LoadPanelFills(back, error));
    EXPECT_EQ(back[deTop].Color1, colors::clWhite);
    EXPECT_EQ(back[deTop].Color2, colors::clWhite);
}

TEST_F(PanelFillsStore, BorderOutOfRangeFailsAndWritesNothing)
{
    TDashboardFills fills = Defaults();
    QString error;
    ASSERT_TRUE(SavePanelFills(fills, error));
    // -1 and 21 are the first values outside 0..20 on each side.
    for (int bad : {-1, 21}) {
        TDashboardFills broken = Defaults();
        broken[deTop].Color1 = 0x111111; // would be written before the failing row
        broken[deRight].BorderWidth = bad;
        // The error text is fixed, and the top edit made in the same call is not kept either.
        EXPECT_FALSE(SavePanelFills(broken, error));
        EXPECT_EQ(error, QStringLiteral("Border thickness must be between 0 and 20 px."));
    }
    TDashboardFills back;
    ASSERT_TRUE(LoadPanelFills(back, error));
    EXPECT_TRUE(SamePanelFills(back, Defaults())); // rolled back
}

TEST_F(PanelFillsStore, BadStoredValuesLoseOnlyTheirGroup)
{
    TDashboardFills fills;
    QString error;
    // The first load creates the tables with their CHECK constraints; the next step replaces the
    // panel table with a bare one.
    ASSERT_TRUE(LoadPanelFills(fills, error)); // creates the tables
    Sql sql;
    // The CHECK constraints keep bad values out; a table made without them
    // (an older or hand-edited database) can still hold them.
    sql.exec(QStringLiteral("DROP TABLE dashboard_panel_fills"));
    sql.exec(QStringLiteral("CREATE TABLE dashboard_panel_fills (panel TEXT PRIMARY KEY, gradient, color1, "
                            "color2, direction, border_width)"));
    sql.exec(QStringLiteral("INSERT INTO dashboard_panel_fills VALUES "
                            "('top', 1, 255, 65280, 1, 'wide'),"       // colours ok, border bad
                            "('bottom', 2, 255, 65280, 1, 4),"         // gradient bad, border ok
                            "('left', 0, 16777216, 0, 0, 21),"         // colour and border out of range
                            "('right', 0, 'x', 0, 4, 0),"              // text and direction bad
                            "('TOP', 1, 1, 1, 1, 1)"));                // not a panel name
    ASSERT_TRUE(LoadPanelFills(fills, error)) << error.toStdString();
    const TDashboardFills d = Defaults();
    EXPECT_TRUE(fills[deTop].Gradient);
    // The 'top' row supplies 255, so the upper-case 'TOP' row is ignored and panel names must
    // match exactly. Only the top border, 'wide', falls back to 1; gradient, both colours and
    // direction 1 (gdRightToLeft) are kept.
    EXPECT_EQ(fills[deTop].Color1, 255);
    EXPECT_EQ(fills[deTop].Color2, 65280);
    EXPECT_EQ(fills[deTop].Direction, gdRightToLeft);
    EXPECT_EQ(fills[deTop].BorderWidth, 1);
    // Gradient 2 is neither 0 nor 1, which also discards the bottom colours, while the bottom
    // border of 4 survives.
    EXPECT_EQ(fills[deBottom].Gradient, d[deBottom].Gradient);
    EXPECT_EQ(fills[deBottom].Color1, d[deBottom].Color1);
    EXPECT_EQ(fills[deBottom].BorderWidth, 4);
    // 16777216 is one more than 0xFFFFFF and 21 is over the limit, so the left panel ends fully at
    // its defaults.
    EXPECT_EQ(fills[deLeft], d[deLeft]);
    // The text 'x' as a colour drops the right panel's colours, but its border of 0 is kept.
    EXPECT_EQ(fills[deRight].Color1, d[deRight].Color1);
    EXPECT_EQ(fills[deRight].BorderWidth, 0);
}

TEST_F(PanelFillsStore, OldTableWithoutBorderGetsTheColumn)
{
    Sql sql;
    sql.exec(QStringLiteral("CREATE TABLE dashboard_panel_fills (panel TEXT PRIMARY KEY, gradient INTEGER NOT NULL, "
                            "color1 INTEGER NOT NULL, color2 INTEGER NOT NULL, direction INTEGER NOT NULL)"));
    sql.exec(QStringLiteral("INSERT INTO dashboard_panel_fills VALUES ('left', 1, 10, 20, 3)"));
    TDashboardFills fills;
    QString error;
    // Loading adds border_width to the older table and gives existing rows 1. Direction 3 reads as
    // gdBottomToTop.
    ASSERT_TRUE(LoadPanelFills(fills, error)) << error.toStdString();
    EXPECT_TRUE(fills[deLeft].Gradient);
    EXPECT_EQ(fills[deLeft].Direction, gdBottomToTop);
    EXPECT_EQ(fills[deLeft].BorderWidth, 1);
    EXPECT_EQ(sql.row(QStringLiteral("SELECT border_width FROM dashboard_panel_fills WHERE panel='left'")),
              QStringList{QStringLiteral("1")});
}

// One legacy case: the three ini texts, then the centre settings expected after loading.
struct LegacyCase {
    const char *file, *mode, *colour;
    bool enabled;
    const char *expectFile;
    TBackgroundImageMode expectMode;
    TColor expectColour;
};

class PanelFillsLegacy : public PanelFillsStore, public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(PanelFillsLegacy, CentreFallsBackToTheOlderIniColumns)
{
    const LegacyCase c = GetParam();
    {
        // The block closes the connection before the store loads.
        Sql sql;
        AddLegacyColumns(sql, QString::fromLatin1(c.file), QString::fromLatin1(c.mode), QString::fromLatin1(c.colour));
    }
    TDashboardFills fills;
    QString error;
    ASSERT_TRUE(LoadPanelFills(fills, error)) << error.toStdString();
    EXPECT_EQ(fills[deCenter].ImageEnabled, c.enabled);
    EXPECT_EQ(fills[deCenter].ImageFile, QString::fromLatin1(c.expectFile));
    EXPECT_EQ(fills[deCenter].ImageMode, c.expectMode);
    EXPECT_EQ(fills[deCenter].Color1, c.expectColour);
    // The legacy columns carry no border, so the centre gets the default of 1.
    EXPECT_EQ(fills[deCenter].BorderWidth, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanelFillsLegacy,
    ::testing::Values(LegacyCase{"  back.png ", "Stretch", "clRed", true, "back.png", bimStretch, 0x0000FF},
                      LegacyCase{"NO-IMAGE", "fit", "$00D1CE00", false, "", bimFit, 0xD1CE00},
                      LegacyCase{"no-image", "weird", "not a colour", false, "", bimTile, 0xFFFFFF},
                      LegacyCase{"", "center", "", false, "", bimCenter, 0xFFFFFF}));

TEST_F(PanelFillsStore, CentreRowWinsOverIni)
{
    {
        Sql sql;
        AddLegacyColumns(sql, QStringLiteral("old.png"), QStringLiteral("fit"), QStringLiteral("clRed"));
    }
    TDashboardFills fills = Defaults();
    fills[deCenter].Color1 = 0x00AA00;
    QString error;
    // Once the centre row exists it wins, so the ini's old.png and clRed are ignored on load.
    ASSERT_TRUE(SavePanelFills(fills, error)) << error.toStdString();
    TDashboardFills back;
    ASSERT_TRUE(LoadPanelFills(back, error));
    EXPECT_FALSE(back[deCenter].ImageEnabled);
    EXPECT_EQ(back[deCenter].Color1, 0x00AA00);
}

TEST_F(PanelFillsStore, SavingKeepsTheOlderColumnsInStep)
{
    {
        Sql sql;
        AddLegacyColumns(sql, QStringLiteral("old.png"), QStringLiteral("fit"), QStringLiteral("clRed"));
    }
    TDashboardFills fills = Defaults();
    QString error;
    fills[deCenter].Color1 = colors::clNavy;
    fills[deCenter].ImageMode = bimOriginal;
    // Saving also rewrites the ini columns. With no picture the name is "no-image", the mode is
    // lower-case text, and a named colour is written by its name.
    ASSERT_TRUE(SavePanelFills(fills, error)) << error.toStdString();
    {
        Sql sql;
        EXPECT_EQ(sql.row(QStringLiteral("SELECT `backimage-filename`,`backimage-mode`,`backimage-color` FROM ini")),
                  (QStringList{QStringLiteral("no-image"), QStringLiteral("original"), QStringLiteral("clNavy")}));
    }
    fills[deCenter].Color1 = 0x123456;
    QImage img(2, 2, QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(work.file(QStringLiteral("b.png"))));
    fills[deCenter].ImageEnabled = true;
    fills[deCenter].ImageFile = QStringLiteral("b.png");
    ASSERT_TRUE(SavePanelFills(fills, error)) << error.toStdString();
    Sql sql;
    // 0x123456 has no name, so it is written as "$00" followed by six hex digits. The file name
    // keeps the form it was given.
    EXPECT_EQ(sql.row(QStringLiteral("SELECT `backimage-filename`,`backimage-color` FROM ini")),
              (QStringList{QStringLiteral("b.png"), QStringLiteral("$00123456")}));
}

TEST_F(PanelFillsStore, SaveWithABadPictureWritesNothing)
{
    TDashboardFills fills = Defaults();
    fills[deCenter].ImageEnabled = true;
    fills[deCenter].ImageFile = QStringLiteral("gone.png");
    QString error;
    // The picture is checked before the database is touched: the save fails with the file name in
    // the error, and not even the panel table is created.
    EXPECT_FALSE(SavePanelFills(fills, error));
    EXPECT_EQ(error, QStringLiteral("Image file not found: gone.png"));
    Sql sql;
    EXPECT_TRUE(sql.row(QStringLiteral("SELECT name FROM sqlite_master WHERE name='dashboard_panel_fills'")).isEmpty());
}

TEST(PanelFillsNoDatabase, LoadReportsAndKeepsDefaultsWithoutCreatingAFile)
{
    // This work folder has no database. Load fails with a message naming it and still resets fills
    // to the defaults, and neither load nor save creates the file.
    testsupport::TempWorkDir work(false);
    TDashboardFills fills;
    fills[deLeft].Color1 = 5;
    QString error;
    EXPECT_FALSE(LoadPanelFills(fills, error));
    EXPECT_EQ(error, QStringLiteral("Application database not found: 4511modbus.db3"));
    EXPECT_TRUE(SamePanelFills(fills, Defaults()));
    EXPECT_FALSE(QFile::exists(work.file(kAppDatabase)));
    EXPECT_FALSE(SavePanelFills(fills, error));
    EXPECT_FALSE(QFile::exists(work.file(kAppDatabase)));
}

TEST(PanelFillsModel, ParseImageMode)
{
    // Names match case-insensitively after trimming; an empty name, "stretched" and "centre" all
    // fall back to tile.
    const std::pair<const char *, TBackgroundImageMode> cases[] = {
        {"Center", bimCenter}, {"TILE", bimTile},       {" fit ", bimFit}, {"original", bimOriginal},
        {"Stretch", bimStretch}, {"", bimTile},         {"stretched", bimTile}, {"centre", bimTile}};
    for (const auto &[text, mode] : cases)
        EXPECT_EQ(ParseImageMode(QString::fromLatin1(text)), mode) << text;
}

TEST(PanelFillsModel, SameComparesEveryField)
{
    const TDashboardFills a = Defaults();
    TDashboardFills b = a;
    EXPECT_TRUE(SamePanelFills(a, b));
    // A single space counts as a difference, so file names are compared untrimmed. The image mode
    // is compared on an edge panel too.
    b[deCenter].ImageFile = QStringLiteral(" ");
    EXPECT_FALSE(SamePanelFills(a, b));
    b = a;
    b[deRight].ImageMode = bimFit;
    EXPECT_FALSE(SamePanelFills(a, b));
}

TEST(PanelFillsModel, ValidateCenterImage)
{
    testsupport::TempWorkDir work(false);
    work.writeFile(QStringLiteral("text.png"), "this is not a picture");
    QImage img(3, 3, QImage::Format_RGB32);
    img.fill(Qt::green);
    ASSERT_TRUE(img.save(work.file(QStringLiteral("ok.png"))));
    QString error;
    // Blank text counts as no file, and a missing file is named in the error. A file that is not a
    // picture fails with some error. Surrounding spaces are trimmed before the check, and success
    // clears error.
    EXPECT_FALSE(ValidateCenterImage(QStringLiteral("   "), error));
    EXPECT_EQ(error, QStringLiteral("Choose an image for the center panel."));
    EXPECT_FALSE(ValidateCenterImage(QStringLiteral("missing.png"), error));
    EXPECT_EQ(error, QStringLiteral("Image file not found: missing.png"));
    EXPECT_FALSE(ValidateCenterImage(QStringLiteral("text.png"), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(ValidateCenterImage(QStringLiteral(" ok.png "), error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
}

// ---- applying -------------------------------------------------------------------

TEST(PanelFillsApply, GradientDirectionsAndStroke)
{
    // Each direction maps to an orientation. Right-to-left and bottom-to-top swap the two colours,
    // so Color1 lies on the side the direction starts from.
    struct Case {
        TPanelGradientDirection dir;
        Qt::Orientation orientation;
        bool swapped;
    };
    for (const Case c : {Case{gdLeftToRight, Qt::Horizontal, false}, Case{gdRightToLeft, Qt::Horizontal, true},
                         Case{gdTopToBottom, Qt::Vertical, false}, Case{gdBottomToTop, Qt::Vertical, true}}) {
        TDashboardPanel panel;
        TPanelFillSettings s;
        s.Gradient = true;
        s.Color1 = 0x0000FF; // red
        s.Color2 = 0xFF0000; // blue
        s.Direction = c.dir;
        s.BorderWidth = 3;
        QString error;
        ApplyPanelFill(error, &panel, s);
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(panel.Fill, TDashboardPanel::fkGradient);
        EXPECT_EQ(panel.FillOrientation, c.orientation);
        EXPECT_EQ(panel.FillColor, c.swapped ? QColor(Qt::blue) : QColor(Qt::red)) << c.dir;
        EXPECT_EQ(panel.FillColorTo, c.swapped ? QColor(Qt::red) : QColor(Qt::blue));
        // The stroke is twice the border, so 3 gives 6.
        EXPECT_EQ(panel.StrokeWidth, 6);
        EXPECT_TRUE(panel.StrokeSolid);
    }
    TDashboardPanel panel;
    TPanelFillSettings s;
    s.BorderWidth = 0;
    QString error;
    ApplyPanelFill(error, &panel, s);
    // A border of 0 switches the solid stroke off, and without Gradient or a picture the fill is
    // solid.
    EXPECT_FALSE(panel.StrokeSolid);
    EXPECT_EQ(panel.Fill, TDashboardPanel::fkSolid);
    ApplyPanelFill(error, nullptr, s); // a missing panel is skipped
    EXPECT_TRUE(error.isEmpty());
}

TEST(PanelFillsApply, RightToLeftGradientPaintsColor2OnTheLeft)
{
    TDashboardPanel panel;
    panel.resize(200, 40);
    TPanelFillSettings s;
    s.Gradient = true;
    s.Color1 = 0x0000FF; // red
    s.Color2 = 0xFF0000; // blue
    s.Direction = gdRightToLeft;
    s.BorderWidth = 0;
    QString error;
    ApplyPanelFill(error, &panel, s);
    // Samples one pixel 2 px in from each side on the middle row of the 200 x 40 panel. The bounds
    // leave room for the blend near the ends.
    const QImage shot = panel.grab().toImage();
    const QColor left = shot.pixelColor(2, 20), right = shot.pixelColor(197, 20);
    EXPECT_GT(left.blue(), 200);
    EXPECT_LT(left.red(), 60);
    EXPECT_GT(right.red(), 200);
    EXPECT_LT(right.blue(), 60);
}

TEST(PanelFillsApply, PictureIsReadOncePerPanelAndFailuresLeaveSolid)
{
    testsupport::TempWorkDir work(false);
    QImage img(5, 4, QImage::Format_RGB32);
    img.fill(Qt::yellow);
    ASSERT_TRUE(img.save(work.file(QStringLiteral("pic.png"))));
    work.writeFile(QStringLiteral("bad.png"), "garbage");

    TDashboardPanel panel;
    TPanelFillSettings s;
    s.Gradient = true; // a picture turns the gradient off, without the swap
    s.Direction = gdRightToLeft;
    s.Color1 = 0x00FF00;
    s.ImageEnabled = true;
    s.ImageFile = QStringLiteral("pic.png");
    s.ImageMode = bimFit;
    QString error;
    ApplyPanelFill(error, &panel, s);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(panel.Fill, TDashboardPanel::fkTexture);
    EXPECT_EQ(panel.Placement, TDashboardPanel::tmFit);
    // The picture fill keeps Color1 (green) as FillColor, not the swapped Color2, so the gradient
    // is dropped before any swap.
    EXPECT_EQ(panel.FillColor, QColor(Qt::green));
    EXPECT_EQ(panel.TextureLoads, 1);
    ApplyPanelFill(error, &panel, s);
    // LoadedImagePath holds the full path, and a repeat call with that same path leaves
    // TextureLoads at 1.
    EXPECT_EQ(panel.TextureLoads, 1); // same full path: not read again
    EXPECT_EQ(panel.LoadedImagePath, work.file(QStringLiteral("pic.png")));

    // A missing file, a file that is not a picture and a blank name each set the error and leave
    // the panel solid.
    for (const char *file : {"gone.png", "bad.png", "  "}) {
        s.ImageFile = QString::fromLatin1(file);
        ApplyPanelFill(error, &panel, s);
        EXPECT_FALSE(error.isEmpty()) << file;
        EXPECT_EQ(panel.Fill, TDashboardPanel::fkSolid) << file;
    }

    // Only the centre slot is filled and the null slots are skipped, so the centre's picture error
    // is what ApplyPanelFills reports.
    std::array<TDashboardPanel *, 5> panels{};
    TDashboardPanel centre;
    panels[deCenter] = &centre;
    TDashboardFills fills = Defaults();
    fills[deCenter].ImageEnabled = true;
    fills[deCenter].ImageFile = QStringLiteral("gone.png");
    ApplyPanelFills(error, panels, fills);
    EXPECT_EQ(error, QStringLiteral("Image file not found: gone.png"));
}

} // namespace
