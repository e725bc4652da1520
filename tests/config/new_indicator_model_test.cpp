// The indicator editor's decisions without its window: colour texts, the
// preview texts, loading, saving in one batch and deleting by id, on a copy
// of the shipped database.
#include "../app/DashboardFixture.h"
#include "TestSupport.h"
#include "UnitHistory.h"
#include "UnitUiLanguage.h"
#include "unitNewIndicatorModel.h"

#include <gtest/gtest.h>

// Lets GoogleTest print a QString in failure messages as its text in double quotes, rather than as
// raw bytes.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using namespace dashboardfixture;

namespace {

QString One(const QString &sql)
{
    dasa rows;
    DbSelect(rows, sql);
    return TableCell(rows, 0, 0, QStringLiteral("<none>"));
}

// Reads one column of one indicator row. IFNULL turns SQL NULL into "<null>", so a NULL column
// never compares equal to an empty string. The column name goes through SqlIdent and the id
// through SqlQuote.
QString Col(const QString &id, const char *column)
{
    return One(QStringLiteral("SELECT IFNULL(%1,'<null>') FROM `indicator` WHERE `id` = ").arg(SqlIdent(QString::fromLatin1(column)))
               + SqlQuote(id));
}

// Joins the caption-line row of an indicator into one text with '|' between fields. The four style
// flags run together in the order bold, italic, strike, under, so "clBlue|Courier
// New|22|0101|12|1" means italic and underline only.
QString StaticRow(const QString &id)
{
    return One(QStringLiteral("SELECT `fontColor`||'|'||`fontName`||'|'||`fontSize`||'|'||`fsBold`||`fsItalic`||`fsStrike`||"
                              "`fsUnder`||'|'||`topMargin`||'|'||`visible` FROM `indicatorstatictext` WHERE `indicatorAlocat` = ")
               + SqlQuote(id));
}

// TRIM on the stored indicator id lets rows whose id has padding still be counted, so a leftover
// row cannot hide from the count.
QString StaticCount(const QString &id)
{
    return One(QStringLiteral("SELECT COUNT(*) FROM `indicatorstatictext` WHERE TRIM(`indicatorAlocat`) = ") + SqlQuote(id));
}

// Builds editor inputs for an existing indicator in edit mode. The registry is empty unless given;
// the other inputs keep their defaults.
TIndicatorEditorInputs Inputs(const QString &id, const QString &type, const QString &registry = QString())
{
    TIndicatorEditorInputs in;
    in.Id = id;
    in.Type = type;
    in.RegistryId = registry;
    in.EditMode = true;
    return in;
}

// ---- colour texts ---------------------------------------------------------------------------

struct ColorCase {
    // The text handed to StrToColorDef; value is the colour it must yield.
    const char *text;
    TColor value;
    const char *written; // what ColorToString writes for the value
};

// Each case is checked three ways: reading the text, writing the value, and reading back what was
// written.
TEST(IndicatorColorText, ReadAndWrittenBothWays)
{
    // Numeric colours are in blue-green-red order. That is why 0x0000FF is clRed, and why both
    // "$000000FF" and decimal "255" (0xFF) read as red and are written back by name.
    const ColorCase cases[] = {
        {"clWhite", colors::clWhite, "clWhite"},
        {"clBlack", colors::clBlack, "clBlack"},
        {"clGray", colors::clGray, "clGray"},
        {"clRed", 0x0000FF, "clRed"},
        {"clblue", 0xFF0000, "clBlue"},               // names are read without case
        {"$00D1CE00", 0x00D1CE00, "$00D1CE00"},       // blue-green-red order
        {"$000000FF", 0x0000FF, "clRed"},             // a named colour is written by name
        {"$00123456", 0x00123456, "$00123456"},
        {"$00abcdef", 0x00ABCDEF, "$00ABCDEF"},
        {"255", 0x0000FF, "clRed"},                   // decimal numbers are read too
        {"clMoneyGreen", colors::clMoneyGreen, "clMoneyGreen"},
        {"clNone", colors::clNone, "clNone"},
    };
    for (const ColorCase &c : cases) {
        SCOPED_TRACE(c.text);
        // The fallback 0x7F7F7F7F matches none of the expected values, so a case that silently
        // fell back to the default would fail here.
        EXPECT_EQ(StrToColorDef(QString::fromLatin1(c.text), 0x7F7F7F7F), c.value);
        EXPECT_EQ(ColorToString(c.value), QString::fromLatin1(c.written));
        // What is written reads back as the same colour.
        EXPECT_EQ(StrToColorDef(ColorToString(c.value), 0x7F7F7F7F), c.value);
    }
    // Blank texts, unknown names, a non-hex digit and the HTML "#rrggbb" form are all unreadable
    // and must give back the default unchanged.
    for (const char *bad : {"", "   ", "red", "clNotAColour", "$00GG0000", "#ff0000"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(StrToColorDef(QString::fromLatin1(bad), 0x00123456), 0x00123456);
    }
}

// ---- preview texts --------------------------------------------------------------------------

TEST(IndicatorPreviewText, CentreTextFromThePercent)
{
    // The C locale fixes '.' as the decimal separator in the expected texts. It is restored at the
    // end so later tests do not see the Romanian locale.
    QLocale::setDefault(QLocale::c());
    // Limits are texts as typed. decimals is the chosen index and ok is the expected return. text
    // is the expected centre text only when ok.
    struct Case {
        const char *min, *max;
        int percent;
        const char *unit;
        int decimals;
        bool ok;
        const char *text;
    } cases[] = {
        {"0", "100", 40, "kg/m3", 2, true, "40.00 kg/m3"},
        {"0", "100", 40, "", 0, true, "40"},
        {"0", "100", 40, "  bar ", 3, true, "40.000 bar"},
        {"-50", "50", 25, "C", 1, true, "-25.0 C"},
        {"10", "10", 60, "m", 1, true, "10.0 m"},
        {"0,5", "1.5", 50, "", 1, true, "1.0"}, // either separator
        {"0", "100", 40, "bar", 4, false, ""},  // no such decimals choice
        {"0", "100", 40, "bar", -1, false, ""},
        {"low", "100", 40, "bar", 1, false, ""},
        {"0", "", 40, "bar", 1, false, ""},
    };
    // On a refusal the out text must still read "unchanged", so a failed call must not write to
    // it.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.min) + ".." + c.max + " @" + std::to_string(c.percent));
        QString text = QStringLiteral("unchanged");
        EXPECT_EQ(CenterTextAtPercent(c.min, c.max, c.percent, c.unit, c.decimals, text), c.ok);
        EXPECT_EQ(text, c.ok ? QString::fromLatin1(c.text) : QStringLiteral("unchanged"));
    }
    // ValueAtPercentText always uses three decimals: 40 % of 0..100 gives "40.000". An unreadable
    // limit gives an empty text.
    EXPECT_EQ(ValueAtPercentText("0", "100", 40), "40.000");
    EXPECT_EQ(ValueAtPercentText("x", "100", 40), "");
    // The unit is trimmed and joined with one space. An empty unit adds no trailing space.
    EXPECT_EQ(LimitWithUnit("0.000", " kg/m3 "), "0.000 kg/m3");
    EXPECT_EQ(LimitWithUnit("100", ""), "100");

    // A comma locale formats with its own separator.
    QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
    QString text;
    // The same 0..100 at 40 % with two decimals now uses the locale's comma.
    ASSERT_TRUE(CenterTextAtPercent("0", "100", 40, "bar", 2, text));
    EXPECT_EQ(text, "40,00 bar");
    QLocale::setDefault(QLocale::c());
}

TEST(IndicatorPreviewText, TileTemplatePlaceholders)
{
    // #Name and #Unit take the given texts. #Value is always filled with the sample -999999.99, so
    // the preview shows the widest plausible number.
    EXPECT_EQ(TilePreviewText("<b>#Name</b> #Value #Unit", "Tank 1", "m3"), "<b>Tank 1</b> -999999.99 m3");
    // Every occurrence is replaced, but only with the exact case, so "#name" stays as typed.
    EXPECT_EQ(TilePreviewText("#Name #Name #name", "A", ""), "A A #name"); // case-sensitive, all of them
    EXPECT_EQ(TilePreviewText("<p>static</p>", "A", "m"), "<p>static</p>");
}

// ---- loading, saving, deleting ----------------------------------------------------------------

class IndicatorStore : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        // English is set so the refusal and note texts compared below are the English ones.
        InitUiLanguage(QStringLiteral("en"));
        AddProgramColumns(); // also gives every indicator its caption-line row
    }
};

TEST_F(IndicatorStore, GaugeRoundTripWritesEveryColumn)
{
    // Every gauge column gets a distinct, non-default text, so a save that wrote a default or
    // swapped two columns would show up in the comparisons.
    const QString id = AddIndicator({{"min", "-10"}, {"max", "250.5"}, {"decimals", "2"}, {"unit", "bar"},
                                     {"titlu", "Boiler"}, {"titlufont", "Arial"}, {"titlusize", "16"},
                                     {"titlucolor", "clNavy"}, {"titluposition", "cpBottom"}, {"centerfont", "Courier"},
                                     {"centersize", "11"}, {"centercolor", "$00102030"}, {"circlecolor", "clRed"},
                                     {"knobcolor", "$00D1CE00"}, {"percentcolor", "clGreen"}, {"percentfont", "Arial"},
                                     {"percentsize", "30"}, {"backcolor", "clSilver"}, {"text1", "x"},
                                     {"registry_size", "2"}, {"datatype", "FLOAT"}, {"heightwidth", "250"}});
    // Run again so the indicator just added also gets its caption-line row.
    AddProgramColumns();
    // The caption row gets non-default values, so the load must really read them rather than fall
    // back.
    DbExec("UPDATE `indicatorstatictext` SET `fontColor`='clMaroon',`fontName`='Arial',`fontSize`='20',`fsBold`='1',"
           "`fsItalic`='0',`fsStrike`='1',`fsUnder`='0',`topMargin`='150',`visible`='0' WHERE `indicatorAlocat`="
           + SqlQuote(id));

    const TIndicatorLoadResult r = LoadIndicatorSettings(Inputs(id, kIndicatorAnalog));
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    // No notes means every stored value was readable; unreadable values would each add one.
    EXPECT_TRUE(r.Notes.isEmpty()) << r.Notes.join('\n').toStdString();
    const TIndicatorSettings &s = r.Settings;
    EXPECT_EQ(s.Min, "-10");
    EXPECT_EQ(s.Max, "250.5");
    EXPECT_EQ(s.DecimalsIndex, 2);
    EXPECT_EQ(s.Unit, "bar");
    EXPECT_EQ(s.Title, "Boiler");
    EXPECT_EQ(s.TitlePosition, "cpBottom");
    EXPECT_EQ(s.CenterFont, "Courier");
    EXPECT_EQ(s.CenterColor, "$00102030");
    EXPECT_EQ(s.StaticFontColor, "clMaroon");
    EXPECT_TRUE(s.StaticBold);
    EXPECT_TRUE(s.StaticStrike);
    EXPECT_FALSE(s.StaticItalic);
    EXPECT_EQ(s.StaticTop, 150);
    EXPECT_FALSE(s.StaticVisible);

    // Saved unchanged, every column keeps its text (text1 is emptied and the
    // size is the dashboard's 300, as the editor always wrote them).
    const QStringList columns = {"min", "max", "decimals", "unit", "titlu", "titlufont", "titlusize", "titlucolor",
                                 "titluposition", "centerfont", "centersize", "centercolor", "circlecolor",
                                 "knobcolor", "percentcolor", "percentfont", "percentsize", "backcolor"};
    QStringList before;
    for (const QString &c : columns)
        before << Col(id, c.toLatin1().constData());
    const QString staticBefore = StaticRow(id);
    // Saving the loaded settings unchanged must leave the stored texts as they were.
    ASSERT_TRUE(SaveIndicatorSettings(Inputs(id, kIndicatorAnalog), s).Ok);
    QStringList after;
    for (const QString &c : columns)
        after << Col(id, c.toLatin1().constData());
    EXPECT_EQ(after, before);
    EXPECT_EQ(StaticRow(id), staticBefore);
    EXPECT_EQ(Col(id, "text1"), "");
    EXPECT_EQ(Col(id, "heightwidth"), "300");

    // Every column takes what was edited.
    TIndicatorSettings e = s;
    e.Min = "0.000";
    // The comma here is stored as "12.5" below, so either separator is accepted and a point is
    // written.
    e.Max = "12,5";
    e.DecimalsIndex = 3;
    // The padded unit is stored trimmed, as "m3/h".
    e.Unit = " m3/h ";
    // Both quote kinds in the title must survive the save unchanged.
    e.Title = "Flow 'A' \"B\"";
    e.TitleFont = "Liberation Sans";
    e.TitleSize = "18";
    e.TitleColor = "$00ABCDEF";
    e.TitlePosition = "cpTop";
    e.CenterFont = "DejaVu Sans";
    e.CenterSize = "12";
    e.CenterColor = "clPurple";
    e.CircleColor = "clTeal";
    e.KnobColor = "clOlive";
    e.PercentColor = "clAqua";
    e.PercentFont = "Noto Sans";
    e.PercentSize = "28";
    e.BackColor = "clYellow";
    e.StaticFontColor = "clBlue";
    e.StaticFontName = "Courier New";
    e.StaticFontSize = "22";
    e.StaticBold = false;
    e.StaticItalic = true;
    e.StaticStrike = false;
    e.StaticUnder = true;
    e.StaticTop = 12;
    e.StaticVisible = true;
    const TIndicatorSaveResult saved = SaveIndicatorSettings(Inputs(id, kIndicatorAnalog), e);
    ASSERT_TRUE(saved.Ok) << saved.Error.toStdString();
    // Same order as columns, so each expected text pairs with the column at the same index.
    const QStringList expected = {"0.000", "12.5", "3", "m3/h", "Flow 'A' \"B\"", "Liberation Sans", "18", "$00ABCDEF",
                                  "cpTop", "DejaVu Sans", "12", "clPurple", "clTeal", "clOlive", "clAqua",
                                  "Noto Sans", "28", "clYellow"};
    for (int i = 0; i < columns.size(); ++i)
        EXPECT_EQ(Col(id, columns.at(i).toLatin1().constData()), expected.at(i)) << columns.at(i).toStdString();
    // Flags "0101" are bold off, italic on, strike off, underline on, matching the edited
    // settings.
    EXPECT_EQ(StaticRow(id), "clBlue|Courier New|22|0101|12|1");
    // Nothing the opener did not supply.
    EXPECT_EQ(Col(id, "registry_size"), "2");
    EXPECT_EQ(Col(id, "datatype"), "FLOAT");

    // Reading back confirms the saved texts load again: Max comes back with the point it was
    // stored with.
    const TIndicatorLoadResult again = LoadIndicatorSettings(Inputs(id, kIndicatorAnalog));
    EXPECT_EQ(again.Settings.Title, e.Title);
    EXPECT_EQ(again.Settings.Max, "12.5");
    EXPECT_TRUE(again.Settings.StaticUnder);
}

TEST_F(IndicatorStore, TextTileRoundTrip)
{
    // The template uses single quotes and the background is a single blank. The load below turns
    // each into its shown form.
    const QString id = AddIndicator({{"tipindicator", "text"}, {"titlu", "Tank"}, {"unit", ""},
                                     {"htmlindicatortext", "<p align='center'><font size='24'>#Name</font></p>"},
                                     {"backcolor", " "}, {"decimals", "0"}, {"min", "1"}, {"max", "2"}});
    const QString reg = AddRegister(AddTcpDevice("PLC", "10.0.0.1"), "Level");
    // The indicator's own unit is empty, so the load takes "m3" from this register, which is
    // passed as the registry input.
    DbExec("UPDATE `registers` SET `units`='m3' WHERE `id`=" + SqlQuote(reg));

    TIndicatorLoadResult r = LoadIndicatorSettings(Inputs(id, kIndicatorText, reg));
    ASSERT_TRUE(r.Ok);
    EXPECT_TRUE(r.Notes.isEmpty()) << r.Notes.join('\n').toStdString();
    // Shown with double quotes; an empty unit comes from the field value; a
    // blank background is white.
    EXPECT_EQ(r.Settings.Template, "<p align=\"center\"><font size=\"24\">#Name</font></p>");
    EXPECT_EQ(r.Settings.Unit, "m3");
    EXPECT_EQ(r.Settings.BackColor, "clWhite");
    // Decimals "0" is index 0.
    EXPECT_EQ(r.Settings.DecimalsIndex, 0);

    TIndicatorSettings e = r.Settings;
    e.Title = "Tank \"North\"";
    // Double quotes typed in the editor are stored as single quotes, and turned back to double
    // quotes on the next load.
    e.Template = "<b>#Name</b> <font color=\"clRed\">#Value #Unit</font>";
    e.BackColor = "$00F0F0F0";
    e.DecimalsIndex = 2;
    e.Unit = "min";
    ASSERT_TRUE(SaveIndicatorSettings(Inputs(id, kIndicatorText, reg), e).Ok);
    EXPECT_EQ(Col(id, "titlu"), "Tank \"North\"");
    EXPECT_EQ(Col(id, "htmlindicatortext"), "<b>#Name</b> <font color='clRed'>#Value #Unit</font>");
    EXPECT_EQ(Col(id, "backcolor"), "$00F0F0F0");
    EXPECT_EQ(Col(id, "decimals"), "2");
    EXPECT_EQ(Col(id, "unit"), "min"); // the text, not the column of that name
    // A tile's save leaves the gauge columns alone.
    EXPECT_EQ(Col(id, "min"), "1");
    EXPECT_EQ(Col(id, "max"), "2");

    // Reloading shows the unit typed for the tile now wins over the register's "m3".
    r = LoadIndicatorSettings(Inputs(id, kIndicatorText, reg));
    EXPECT_EQ(r.Settings.Template, "<b>#Name</b> <font color=\"clRed\">#Value #Unit</font>");
    EXPECT_EQ(r.Settings.Unit, "min");
}

// Units and titles that look like column names, quotes, LIKE wildcards or SQL text are each saved
// literally. Min, max and decimals must still come out as set, so a unit named "min" or "max"
// never lands in those columns.
TEST_F(IndicatorStore, HostileUnitsAndTitlesAreStoredAsTyped)
{
    const QString id = AddIndicator({});
    for (const QString &unit : {QStringLiteral("min"), QStringLiteral("in\""), QStringLiteral("m'3"),
                               QStringLiteral("max"), QStringLiteral("%_"), QStringLiteral("'); DROP TABLE `indicator`;--")}) {
        SCOPED_TRACE(unit.toStdString());
        // Loading again each round means every save starts from what the previous round stored.
        TIndicatorSettings s = LoadIndicatorSettings(Inputs(id, kIndicatorAnalog)).Settings;
        s.Unit = unit;
        s.Min = "5";
        s.Max = "95";
        s.DecimalsIndex = 3;
        s.Title = unit;
        const TIndicatorSaveResult r = SaveIndicatorSettings(Inputs(id, kIndicatorAnalog), s);
        ASSERT_TRUE(r.Ok) << r.Error.toStdString();
        EXPECT_EQ(Col(id, "unit"), unit);
        EXPECT_EQ(Col(id, "titlu"), unit);
        EXPECT_EQ(Col(id, "min"), "5");
        EXPECT_EQ(Col(id, "max"), "95");
        EXPECT_EQ(Col(id, "decimals"), "3");
    }
}

TEST_F(IndicatorStore, OnlySuppliedRegisterSizeAndTypeAreWritten)
{
    const QString id = AddIndicator({{"registry_size", "2"}, {"datatype", "FLOAT"}});
    // The parameter list supplies both.
    TIndicatorEditorInputs list = Inputs(id, kIndicatorAnalog, "7");
    list.RegisterSize = "4";
    list.DataType = "INTEGER";
    list.Address = "3";
    list.DeviceType = "PR 4179B";
    const TIndicatorSettings s = LoadIndicatorSettings(list).Settings;
    ASSERT_TRUE(SaveIndicatorSettings(list, s).Ok);
    // Supplied size and type overwrite the stored "2" and "FLOAT".
    EXPECT_EQ(Col(id, "registry_size"), "4");
    EXPECT_EQ(Col(id, "datatype"), "INTEGER");
    // The next opener (the devices window) fills a fresh set: nothing of the
    // parameter list's is written again, and what is stored stays.
    ASSERT_TRUE(SaveIndicatorSettings(Inputs(id, kIndicatorAnalog, "7"), s).Ok);
    EXPECT_EQ(Col(id, "registry_size"), "4");
    EXPECT_EQ(Col(id, "datatype"), "INTEGER");
}

TEST_F(IndicatorStore, RefusedAndFailedSavesWriteNothing)
{
    const QString id = AddIndicator({{"min", "1"}, {"max", "9"}, {"titlu", "Kept"}});
    TIndicatorSettings s = LoadIndicatorSettings(Inputs(id, kIndicatorAnalog)).Settings;
    s.Title = "Changed";

    // Each case gives the inputs, the limits and the decimals index, plus the reason that must end
    // the error text.
    struct Case {
        const char *what;
        TIndicatorEditorInputs in;
        QString min, max;
        int decimals;
        const char *error;
    } cases[] = {
        {"limit", Inputs(id, kIndicatorAnalog), "low", "9", 1, "Min and Max must be numbers."},
        {"empty limit", Inputs(id, kIndicatorAnalog), "1", "", 1, "Min and Max must be numbers."},
        {"decimals", Inputs(id, kIndicatorAnalog), "1", "9", 5, "Choose the decimal places."},
        {"id", Inputs(id + " OR 1=1", kIndicatorAnalog), "1", "9", 1, "The indicator no longer exists."},
        {"gone", Inputs("999", kIndicatorAnalog), "1", "9", 1, "The indicator no longer exists."},
        {"type", Inputs(id, "gauge"), "1", "9", 1, "Unknown indicator type."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TIndicatorSettings t = s;
        t.Min = c.min;
        t.Max = c.max;
        t.DecimalsIndex = c.decimals;
        const TIndicatorSaveResult r = SaveIndicatorSettings(c.in, t);
        EXPECT_FALSE(r.Ok);
        // Every refusal has the same prefix and ends with its own reason.
        EXPECT_TRUE(r.Error.startsWith("The indicator was not saved: ")) << r.Error.toStdString();
        EXPECT_TRUE(r.Error.endsWith(QString::fromLatin1(c.error))) << r.Error.toStdString();
        // The title edited to "Changed" must still read "Kept" after each refusal, so nothing was
        // written.
        EXPECT_EQ(Col(id, "titlu"), "Kept");
    }

    // A statement that fails after the first one: the whole save is undone
    // and the reason comes back.
    DbExec("CREATE TRIGGER `no_caption` BEFORE UPDATE ON `indicatorstatictext` BEGIN SELECT RAISE(ABORT,'caption locked'); END");
    // These are valid settings with the title "Changed". The trigger makes the caption-row update
    // abort.
    const TIndicatorSaveResult r = SaveIndicatorSettings(Inputs(id, kIndicatorAnalog), s);
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Error.contains("caption locked")) << r.Error.toStdString();
    // The title is still "Kept", so the earlier indicator update was undone with the failed one.
    EXPECT_EQ(Col(id, "titlu"), "Kept");
}

TEST_F(IndicatorStore, MissingCaptionRowAndUnreadableValuesUseDefaults)
{
    // Four stored values are unreadable; the knob colour is valid and must be kept.
    const QString id = AddIndicator({{"decimals", "two"}, {"titlusize", "big"}, {"centercolor", "purple"},
                                     {"percentsize", ""}, {"knobcolor", "clBlue"}});
    // Removing the caption row tests a load with no caption settings at all.
    DbExec("DELETE FROM `indicatorstatictext` WHERE `indicatorAlocat`=" + SqlQuote(id));

    const TIndicatorLoadResult r = LoadIndicatorSettings(Inputs(id, kIndicatorAnalog));
    ASSERT_TRUE(r.Ok);
    // The defaults are taken from the same function the load uses, so the test follows them if
    // they change.
    const TIndicatorSettings d = DefaultIndicatorSettings(kIndicatorAnalog);
    EXPECT_EQ(r.Settings.DecimalsIndex, d.DecimalsIndex);
    EXPECT_EQ(r.Settings.TitleSize, d.TitleSize);
    EXPECT_EQ(r.Settings.CenterColor, d.CenterColor);
    EXPECT_EQ(r.Settings.PercentSize, d.PercentSize);
    EXPECT_EQ(r.Settings.KnobColor, "clBlue");
    EXPECT_EQ(r.Settings.StaticFontColor, d.StaticFontColor);
    EXPECT_EQ(r.Settings.StaticTop, d.StaticTop);
    const QString notes = r.Notes.join('\n');
    // One note for each of the four unreadable values, and one for the missing caption row.
    for (const char *what : {"Decimal Places: \"two\"", "Title font size: \"big\"", "Center text color: \"purple\"",
                             "Percent font size: \"\"", "The value-unit line has no settings yet"})
        EXPECT_TRUE(notes.contains(QString::fromLatin1(what))) << what << "\n" << notes.toStdString();
    // Exactly five notes, so the valid knob colour adds none.
    EXPECT_EQ(r.Notes.size(), 5);

    // The save makes the missing row, once.
    ASSERT_TRUE(SaveIndicatorSettings(Inputs(id, kIndicatorAnalog), r.Settings).Ok);
    EXPECT_EQ(StaticCount(id), "1");
    // The new row holds the default caption settings: black Arial 18, no styles, top 196, visible.
    EXPECT_EQ(StaticRow(id), "clBlack|Arial|18|0000|196|1");
    // A second save updates that row instead of adding another.
    ASSERT_TRUE(SaveIndicatorSettings(Inputs(id, kIndicatorAnalog), r.Settings).Ok);
    EXPECT_EQ(StaticCount(id), "1");

    // Unreadable caption-line values and a missing indicator.
    DbExec("UPDATE `indicatorstatictext` SET `fontSize`='x',`fsBold`='yes',`topMargin`='-3',`visible`='' WHERE "
           "`indicatorAlocat`=" + SqlQuote(id));
    const TIndicatorLoadResult bad = LoadIndicatorSettings(Inputs(id, kIndicatorAnalog));
    EXPECT_EQ(bad.Notes.size(), 4) << bad.Notes.join('\n').toStdString();
    // Both an id with no row and an empty id make the load fail.
    EXPECT_FALSE(LoadIndicatorSettings(Inputs("12345", kIndicatorAnalog)).Ok);
    EXPECT_FALSE(LoadIndicatorSettings(Inputs("", kIndicatorAnalog)).Ok);
}

TEST_F(IndicatorStore, DeleteRemovesExactlyTheOpenedIndicator)
{
    // Three indicators on one register and one on a plan, as the old
    // three-column match would have met them.
    const QString a = AddIndicator({{"linked_registry", "5"}, {"type", "-"}, {"linked_address", "-"}});
    const QString b = AddIndicator({{"linked_registry", "5"}, {"type", "-"}, {"linked_address", "-"}});
    const QString plan = AddIndicator({{"linked_registry", ""}, {"type", ""}, {"linked_address", ""},
                                       {"value_source_type", "plan"}});
    const QString c = AddIndicator({{"linked_registry", "%"}, {"type", "%"}, {"linked_address", "%"}});
    AddProgramColumns();
    ASSERT_EQ(StaticCount(b), "1");
    // b is given a history table with one row and history settings (on, 2 minutes), to show that
    // deleting keeps them.
    EnsureHistoryTable(b);
    SetHistoryConfig(b, true, 2);
    HistoryExec("INSERT INTO " + SqlIdent(HistoryTableName(b)) + "(`data`,`ora`,`valoare_masurata`) VALUES('2026-01-02','10:00:00','7')");

    // Only b is deleted, by its id.
    const TIndicatorDeleteResult r = DeleteEditedIndicator(b);
    EXPECT_TRUE(r.Deleted) << r.Error.toStdString();
    EXPECT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    // The recorded history stays with its settings.
    dasa rows;
    // The recorded row is still there after the delete.
    HistorySelect(rows, "SELECT COUNT(*) FROM " + SqlIdent(HistoryTableName(b)));
    EXPECT_EQ(TableCell(rows, 0, 0), "1");
    HistorySelect(rows, "SELECT `enabled`||'|'||`sample_interval_min` FROM `istoric_config` WHERE `indicator_id`=" + SqlQuote(b));
    EXPECT_EQ(TableCell(rows, 0, 0), "1|2");
    // Exactly a, plan and c remain, so the wildcards and the shared values matched nothing else.
    EXPECT_EQ(One("SELECT GROUP_CONCAT(`id`) FROM (SELECT `id` FROM `indicator` ORDER BY `id`)"),
              QStringList({a, plan, c}).join(','));
    // b's caption row went with it, while a's is untouched.
    EXPECT_EQ(StaticCount(b), "0");
    EXPECT_EQ(StaticCount(a), "1");

    // Nothing to delete says so.
    for (const QString &id : {b, QStringLiteral(""), QStringLiteral("%"), a + QStringLiteral(" OR 1=1")}) {
        SCOPED_TRACE(id.toStdString());
        const TIndicatorDeleteResult none = DeleteEditedIndicator(id);
        EXPECT_FALSE(none.Deleted);
        EXPECT_EQ(none.Error, "Nothing was deleted: The indicator no longer exists.");
    }
    // None of these failed deletes removed anything; the three indicators remain.
    EXPECT_EQ(One("SELECT COUNT(*) FROM `indicator`"), "3");
}

} // namespace
