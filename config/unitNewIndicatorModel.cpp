/*
 * Loads, checks, saves and deletes the settings behind the indicator editor, and builds the texts
 * its preview shows. LoadIndicatorSettings starts from DefaultIndicatorSettings and replaces a
 * default only with a stored value that converts. Each refused value adds a translated note
 * instead of an error. A text tile stops after its template; only the analog type reads the gauge
 * fields and its one row in `indicatorstatictext`. SaveIndicatorSettings runs all its checks (id,
 * decimals and, for analog, the limits) before any statement exists, then hands every statement to
 * DbExecBatch together, so a refused save runs nothing.
 */
#include "unitNewIndicatorModel.h"

#include "UnitDashboardWidgets.h"
#include "UnitUiLanguage.h"
#include "UnitIndicatorStore.h"

#include <QLocale>

#include <cmath>

namespace {

// Every SQL text below quotes its ids and values through this wrapper of SqlQuote; column names go
// through SqlIdent instead.
QString Q(const QString &text) { return SqlQuote(text); }

// Accepts a text that toInt parses after TrimCtl and that lies in lo..hi, both ends included.
// value is written only on success, so callers keep their default otherwise. With 0..3: "3" gives
// 3, while "4" and "2.5" fail, because toInt refuses a fraction.
bool IsWholeNumber(const QString &text, int lo, int hi, int &value)
{
    bool ok = false;
    const int v = TrimCtl(text).toInt(&ok);
    if (!ok || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

// One load note: the translated field label, a colon and the raw stored text in double quotes, for
// example Title color: "xyz". The text is shown untrimmed, exactly as the row holds it.
QString Note(const char *what, const QString &stored)
{
    return TranslateUiText(QString::fromLatin1(what)) + QStringLiteral(": \"") + stored + QLatin1Char('"');
}

// Takes a stored colour text when it converts; otherwise keeps the default
// and notes it. An empty text is not a colour either.
void ReadColor(QString &target, const QString &stored, const char *what, QStringList &notes)
{
    // Only whether the conversion succeeds matters. The target keeps the trimmed colour text, not
    // the converted colour, so it is written back in its stored form.
    QColor ignored;
    const QString t = TrimCtl(stored);
    if (TryIndicatorColor(t, ignored))
        target = t;
    else
        notes << Note(what, stored);
}

// A point size: a whole number from 1 to 200.
void ReadSize(QString &target, const QString &stored, const char *what, QStringList &notes)
{
    // The number is written back through QString::number, so a stored " 12 " becomes "12". "0" or
    // "201" keeps the default and adds a note.
    int v = 0;
    if (IsWholeNumber(stored, 1, 200, v))
        target = QString::number(v);
    else
        notes << Note(what, stored);
}

// A blank stored name keeps the default and, unlike the other readers, adds no note.
void ReadFontName(QString &target, const QString &stored)
{
    // Any name is kept: a family this machine lacks is drawn with the
    // interface font and written back unchanged.
    if (!TrimCtl(stored).isEmpty())
        target = TrimCtl(stored);
}

// Only "1" and "0" after TrimCtl count as flags. Anything else, an empty cell included, returns
// false and leaves the target unchanged; the caller decides whether to note it.
bool ReadFlag(bool &target, const QString &stored)
{
    const QString t = TrimCtl(stored);
    if (t == QLatin1String("1"))
        target = true;
    else if (t == QLatin1String("0"))
        target = false;
    else
        return false;
    return true;
}

// The inverse of ReadFlag: the texts written to the flag columns.
QString Flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// The unit of the register with that id. An id that IsIndicatorId refuses gives an empty unit
// without any query, and IFNULL turns a NULL unit into an empty text.
QString RegisterUnit(const QString &registryId)
{
    const QString id = registryId.trimmed();
    if (!IsIndicatorId(id))
        return QString();
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`units`,'') FROM `registers` WHERE `id` = ") + Q(id));
    return TrimCtl(TableCell(rows, 0, 0));
}

// True when some `indicator` row has the id. Both callers check the id with IsIndicatorId first.
bool IndicatorExists(const QString &id)
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `id` FROM `indicator` WHERE `id` = ") + Q(id));
    return !rows.isEmpty();
}

// A limit as numbers are written for machines (dot); false when it is none.
bool LimitText(const QString &typed, QString &stored)
{
    // TryParseFloat decides whether the text is a number at all. Infinity and NaN count as no
    // limit.
    const QString t = TrimCtl(typed);
    double v = 0;
    if (!TryParseFloat(t, v) || !std::isfinite(v))
        return false;
    bool dotForm = false;
    // The C locale is asked only whether the text is already in dot form; its result value is not
    // used.
    QLocale::c().toDouble(t, &dotForm);
    // Typed with a dot: kept as typed ("0.000"); else written with a dot.
    stored = dotForm ? t : QString::number(v, 'g', 15);
    return true;
}

} // namespace

// LoadIndicatorSettings also starts from these values, so each field that a stored row fails to
// supply keeps what is set here.
TIndicatorSettings DefaultIndicatorSettings(const QString &type)
{
    TIndicatorSettings s;
    s.Type = type;
    s.Min = QStringLiteral("0");
    s.Max = QStringLiteral("100");
    s.DecimalsIndex = 1;
    s.TitleFont = QStringLiteral("default");
    s.TitleSize = QStringLiteral("14");
    s.TitleColor = QStringLiteral("clGray");
    s.TitlePosition = QStringLiteral("cpTop");
    s.CenterFont = QStringLiteral("Arial");
    s.CenterSize = QStringLiteral("9");
    s.CenterColor = QStringLiteral("clBlack");
    s.CircleColor = QStringLiteral("$00D1CE00");
    s.KnobColor = QStringLiteral("$00D1CE00");
    s.PercentColor = QStringLiteral("clGray");
    s.PercentFont = QStringLiteral("Arial");
    s.PercentSize = QStringLiteral("25");
    s.BackColor = QStringLiteral("clWhite");
    // The single quotes of NewIndicatorTemplate become double quotes, the same turn
    // LoadIndicatorSettings gives a stored template.
    s.Template = NewIndicatorTemplate().replace(QLatin1Char('\''), QLatin1Char('"'));
    s.StaticFontColor = QStringLiteral("clBlack");
    s.StaticFontName = QStringLiteral("Arial");
    s.StaticFontSize = QStringLiteral("18");
    s.StaticTop = 196;
    s.StaticVisible = true;
    return s;
}

TIndicatorLoadResult LoadIndicatorSettings(const TIndicatorEditorInputs &inputs)
{
    TIndicatorLoadResult r;
    // The type is trimmed but not checked here; an unknown type is handled after the common fields
    // are read.
    const QString id = inputs.Id.trimmed();
    const QString type = inputs.Type.trimmed();
    r.Settings = DefaultIndicatorSettings(type);
    TIndicatorSettings &s = r.Settings;
    QStringList &notes = r.Notes;
    dasa rows;
    // An id that IsIndicatorId refuses runs no query, so rows stays empty and gives the same "no
    // longer exists" error as a deleted row.
    if (IsIndicatorId(id))
        DbSelect(rows, QStringLiteral(
                           "SELECT IFNULL(`min`,''),IFNULL(`max`,''),IFNULL(`decimals`,''),IFNULL(`unit`,''),"
                           "IFNULL(`titlu`,''),IFNULL(`titlufont`,''),IFNULL(`titlusize`,''),IFNULL(`titlucolor`,''),"
                           "IFNULL(`titluposition`,''),IFNULL(`centerfont`,''),IFNULL(`centersize`,''),"
                           "IFNULL(`centercolor`,''),IFNULL(`circlecolor`,''),IFNULL(`knobcolor`,''),"
                           "IFNULL(`percentcolor`,''),IFNULL(`percentfont`,''),IFNULL(`percentsize`,''),"
                           "IFNULL(NULLIF(TRIM(`backcolor`),''),'clWhite'),IFNULL(`htmlindicatortext`,'') "
                           "FROM `indicator` WHERE `id` = ")
                           + Q(id));
    if (rows.isEmpty()) {
        r.Error = TranslateUiText(QStringLiteral("The indicator no longer exists."));
        return r;
    }
    // Ok only means the row was found. Values that were refused appear in Notes, not as an error.
    r.Ok = true;
    const dsa row = rows.first();
    // The select list fixes the cell numbers: 0 min, 1 max, 2 decimals, 3 unit, 4 title, 5 to 8
    // title font, size, colour and position, 9 to 11 centre text, 12 circle, 13 knob, 14 to 16
    // percent, 17 background, 18 template.
    auto cell = [&row](int c) { return row.value(c); };

    // The title is kept exactly as stored, untrimmed.
    s.Title = cell(4);
    s.Unit = TrimCtl(cell(3));
    // A blank stored unit falls back to the register's unit; an empty RegistryId yields an empty
    // unit.
    if (s.Unit.isEmpty())
        s.Unit = RegisterUnit(inputs.RegistryId);
    int decimals = 0;
    // The stored decimals value is the index itself, so "2" selects XX.XX. Anything outside 0..3
    // keeps index 1 and adds a note.
    if (IsWholeNumber(cell(2), 0, 3, decimals))
        s.DecimalsIndex = decimals;
    else
        notes << Note("Decimal Places", cell(2));
    QColor back;
    // The query already turns a NULL or blank backcolor into clWhite, so only a text that is not a
    // colour reaches the note. Both types read the background.
    if (TryIndicatorColor(TrimCtl(cell(17)), back))
        s.BackColor = TrimCtl(cell(17));
    else
        notes << Note("Background Color", cell(17));

    // A text tile's template is stored with single quotes, which become double quotes for editing;
    // SaveIndicatorSettings turns them back. Its gauge fields are not read and keep the defaults.
    if (type == kIndicatorText) {
        s.Template = cell(18);
        s.Template.replace(QLatin1Char('\''), QLatin1Char('"'));
        return r;
    }
    // Any other type returns here with only the title, unit, decimals and background read.
    if (type != kIndicatorAnalog)
        return r;

    // Limits are taken as stored text without a check; only saving checks them, through LimitText.
    s.Min = TrimCtl(cell(0));
    s.Max = TrimCtl(cell(1));
    ReadFontName(s.TitleFont, cell(5));
    ReadSize(s.TitleSize, cell(6), "Title font size", notes);
    ReadColor(s.TitleColor, cell(7), "Title color", notes);
    // Another position leaves the title where the defaults put it (top).
    if (cell(8) == QLatin1String("cpBottom"))
        s.TitlePosition = QStringLiteral("cpBottom");
    ReadFontName(s.CenterFont, cell(9));
    ReadSize(s.CenterSize, cell(10), "Center text font size", notes);
    ReadColor(s.CenterColor, cell(11), "Center text color", notes);
    ReadColor(s.CircleColor, cell(12), "Circle Color", notes);
    ReadColor(s.KnobColor, cell(13), "Knob Color", notes);
    ReadColor(s.PercentColor, cell(14), "Percent color", notes);
    ReadFontName(s.PercentFont, cell(15));
    ReadSize(s.PercentSize, cell(16), "Percent font size", notes);

    dasa st;
    // The caption row is the one with the lowest id whose trimmed owner equals the indicator id.
    // The ORDER BY fixes the choice when several rows exist.
    DbSelect(st, QStringLiteral("SELECT IFNULL(`fontColor`,''),IFNULL(`fontName`,''),IFNULL(`fontSize`,''),"
                                "IFNULL(`fsBold`,''),IFNULL(`fsItalic`,''),IFNULL(`fsStrike`,''),IFNULL(`fsUnder`,''),"
                                "IFNULL(`topMargin`,''),IFNULL(`visible`,'') FROM `indicatorstatictext` "
                                "WHERE TRIM(`indicatorAlocat`) = ")
                     + Q(id) + QStringLiteral(" ORDER BY `id` LIMIT 1"));
    // Without a caption row the caption defaults stay, and SaveIndicatorSettings creates the row
    // on the next save.
    if (st.isEmpty()) {
        notes << TranslateUiText(QStringLiteral("The value-unit line has no settings yet; defaults are shown and saved."));
        return r;
    }
    const dsa srow = st.first();
    ReadColor(s.StaticFontColor, srow.value(0), "Value-unit font color", notes);
    ReadFontName(s.StaticFontName, srow.value(1));
    ReadSize(s.StaticFontSize, srow.value(2), "Value-unit font size", notes);
    // Each ReadFlag stands before the &&, so all four flags are read even after one fails. Only
    // one note is added for the group, showing the four raw texts joined by commas, for example
    // 1,0,x,0.
    bool styleOk = ReadFlag(s.StaticBold, srow.value(3));
    styleOk = ReadFlag(s.StaticItalic, srow.value(4)) && styleOk;
    styleOk = ReadFlag(s.StaticStrike, srow.value(5)) && styleOk;
    styleOk = ReadFlag(s.StaticUnder, srow.value(6)) && styleOk;
    if (!styleOk)
        notes << Note("Value-unit font style", QStringList{srow.value(3), srow.value(4), srow.value(5), srow.value(6)}.join(QLatin1Char(',')));
    int top = 0;
    // The top margin must be a whole number from 0 to 1000; otherwise 196 stays.
    if (IsWholeNumber(srow.value(7), 0, 1000, top))
        s.StaticTop = top;
    else
        notes << Note("Top Margin", srow.value(7));
    if (!ReadFlag(s.StaticVisible, srow.value(8)))
        notes << Note("Visible", srow.value(8));
    return r;
}

TIndicatorSaveResult SaveIndicatorSettings(const TIndicatorEditorInputs &inputs, const TIndicatorSettings &s)
{
    TIndicatorSaveResult r;
    // Every error message of this function begins with this translated prefix.
    const QString failed = TranslateUiText(QStringLiteral("The indicator was not saved: "));
    const QString id = inputs.Id.trimmed();
    // The row must exist before anything is built, because an UPDATE of a missing id would succeed
    // and change nothing.
    if (!IsIndicatorId(id) || !IndicatorExists(id)) {
        r.Error = failed + TranslateUiText(QStringLiteral("The indicator no longer exists."));
        return r;
    }
    // The index is written as the stored decimals value, so only 0..3 may be saved.
    if (s.DecimalsIndex < 0 || s.DecimalsIndex > 3) {
        r.Error = failed + TranslateUiText(QStringLiteral("Choose the decimal places."));
        return r;
    }
    const QString decimals = QString::number(s.DecimalsIndex);
    const QString unit = s.Unit.trimmed();
    QStringList statements;
    // The type comes from inputs, not from s.Type. A type that is neither text nor analog writes
    // nothing.
    if (inputs.Type.trimmed() == kIndicatorText) {
        QString stored = s.Template;
        // Double quotes go back to single quotes, the form the row holds and LoadIndicatorSettings
        // undoes.
        stored.replace(QLatin1Char('"'), QLatin1Char('\''));
        statements << QStringLiteral("UPDATE `indicator` SET `titlu`=") + Q(s.Title)
                          + QStringLiteral(",`htmlindicatortext`=") + Q(stored) + QStringLiteral(",`backcolor`=")
                          + Q(s.BackColor) + QStringLiteral(",`decimals`=") + Q(decimals) + QStringLiteral(",`unit`=")
                          + Q(unit) + QStringLiteral(" WHERE `id` = ") + Q(id);
    } else if (inputs.Type.trimmed() == kIndicatorAnalog) {
        QString min, max;
        // One limit that is not a number refuses the whole save. "12.50" is stored as typed; a
        // number the C locale refuses is rewritten from its value with up to 15 significant
        // digits.
        if (!LimitText(s.Min, min) || !LimitText(s.Max, max)) {
            r.Error = failed + TranslateUiText(QStringLiteral("Min and Max must be numbers."));
            return r;
        }
        // Column names and values alternate. text1 and text2 are always cleared, and heightwidth
        // is always set to 300.
        const QStringList columns = {
            QStringLiteral("min"),          min,
            QStringLiteral("max"),          max,
            QStringLiteral("decimals"),     decimals,
            QStringLiteral("unit"),         unit,
            QStringLiteral("titlu"),        s.Title,
            QStringLiteral("text1"),        QString(),
            QStringLiteral("text2"),        QString(),
            QStringLiteral("titlufont"),    s.TitleFont,
            QStringLiteral("titlusize"),    s.TitleSize,
            QStringLiteral("titlucolor"),   s.TitleColor,
            QStringLiteral("titluposition"), s.TitlePosition,
            QStringLiteral("centerfont"),   s.CenterFont,
            QStringLiteral("centersize"),   s.CenterSize,
            QStringLiteral("centercolor"),  s.CenterColor,
            QStringLiteral("circlecolor"),  s.CircleColor,
            QStringLiteral("knobcolor"),    s.KnobColor,
            QStringLiteral("percentcolor"), s.PercentColor,
            QStringLiteral("percentfont"),  s.PercentFont,
            QStringLiteral("percentsize"),  s.PercentSize,
            QStringLiteral("heightwidth"),  QStringLiteral("300"),
            QStringLiteral("backcolor"),    s.BackColor,
        };
        QStringList sets;
        // Pairs are taken two at a time. An odd last entry would be dropped by the loop bound.
        for (int i = 0; i + 1 < columns.size(); i += 2)
            sets << SqlIdent(columns.at(i)) + QLatin1Char('=') + Q(columns.at(i + 1));
        // Only an opener that knows the register's size and data type writes them.
        if (!inputs.RegisterSize.isEmpty())
            sets << QStringLiteral("`registry_size`=") + Q(inputs.RegisterSize);
        if (!inputs.DataType.isEmpty())
            sets << QStringLiteral("`datatype`=") + Q(inputs.DataType);
        statements << QStringLiteral("UPDATE `indicator` SET ") + sets.join(QLatin1Char(','))
                          + QStringLiteral(" WHERE `id` = ") + Q(id);
        // The owner test trims `indicatorAlocat`, the same match LoadIndicatorSettings uses to
        // find the row.
        const QString owner = QStringLiteral("TRIM(`indicatorAlocat`) = ") + Q(id);
        // Creates a caption row holding only its owner when none exists, so the UPDATE that
        // follows has a row to change. When a row exists, nothing is inserted.
        statements << QStringLiteral("INSERT INTO `indicatorstatictext`(`indicatorAlocat`) SELECT ") + Q(id)
                          + QStringLiteral(" WHERE NOT EXISTS (SELECT 1 FROM `indicatorstatictext` WHERE ") + owner
                          + QLatin1Char(')');
        statements << QStringLiteral("UPDATE `indicatorstatictext` SET `fontColor`=") + Q(s.StaticFontColor)
                          + QStringLiteral(",`fontName`=") + Q(s.StaticFontName) + QStringLiteral(",`fontSize`=")
                          + Q(s.StaticFontSize) + QStringLiteral(",`fsBold`=") + Q(Flag(s.StaticBold))
                          + QStringLiteral(",`fsItalic`=") + Q(Flag(s.StaticItalic)) + QStringLiteral(",`fsStrike`=")
                          + Q(Flag(s.StaticStrike)) + QStringLiteral(",`fsUnder`=") + Q(Flag(s.StaticUnder))
                          + QStringLiteral(",`topMargin`=") + Q(QString::number(s.StaticTop))
                          + QStringLiteral(",`visible`=") + Q(Flag(s.StaticVisible)) + QStringLiteral(" WHERE ")
                          + owner;
    } else {
        r.Error = failed + TranslateUiText(QStringLiteral("Unknown indicator type."));
        return r;
    }
    QString error;
    // On failure the error from DbExecBatch follows the prefix and Ok stays false.
    if (!DbExecBatch(statements, error)) {
        r.Error = failed + error;
        return r;
    }
    r.Ok = true;
    return r;
}

TIndicatorDeleteResult DeleteEditedIndicator(const QString &indicatorId)
{
    TIndicatorDeleteResult r;
    const QString id = indicatorId.trimmed();
    // The id and the row are checked before DeleteIndicator runs. Its error text is passed through
    // even when Deleted is true.
    if (!IsIndicatorId(id) || !IndicatorExists(id)) {
        r.Error = TranslateUiText(QStringLiteral("Nothing was deleted: ")) + TranslateUiText(QStringLiteral("The indicator no longer exists."));
        return r;
    }
    QString error;
    r.Deleted = DeleteIndicator(id, error);
    r.Error = error;
    return r;
}

// ---- preview texts ------------------------------------------------------------------

QStringList DecimalsChoices()
{
    // Index i has i digits after the point, matching DecimalsIndex and the stored decimals column.
    return {QStringLiteral("XXXX"), QStringLiteral("XXX.X"), QStringLiteral("XX.XX"), QStringLiteral("X.XXX")};
}

bool CenterTextAtPercent(const QString &min, const QString &max, int percent, const QString &unit,
                         int decimalsIndex, QString &text)
{
    double lo = 0, hi = 0;
    // A bad index or limit returns false before text is touched; text is written only on success.
    if (decimalsIndex < 0 || decimalsIndex > 3 || !TryParseFloat(min, lo) || !TryParseFloat(max, hi))
        return false;
    // The limits are parsed as doubles but the value is computed in float through PercentOfRange;
    // a non-finite result returns false.
    const float v = PercentOfRange(float(lo), float(hi), float(percent));
    if (!std::isfinite(v))
        return false;
    const QString u = unit.trimmed();
    // The unit is trimmed and follows after one blank; an empty unit adds nothing.
    text = FormatFloat(double(v), decimalsIndex) + (u.isEmpty() ? QString() : QLatin1Char(' ') + u);
    return true;
}

// The same computation as CenterTextAtPercent, with three decimals and no unit; any failure yields
// an empty text.
QString ValueAtPercentText(const QString &min, const QString &max, int percent)
{
    double lo = 0, hi = 0;
    if (!TryParseFloat(min, lo) || !TryParseFloat(max, hi))
        return QString();
    const float v = PercentOfRange(float(lo), float(hi), float(percent));
    return std::isfinite(v) ? FormatFloat(double(v), 3) : QString();
}

// Only the unit is trimmed; the limit text is used as given.
QString LimitWithUnit(const QString &limit, const QString &unit)
{
    const QString u = unit.trimmed();
    return u.isEmpty() ? limit : limit + QLatin1Char(' ') + u;
}

QString TilePreviewText(const QString &tileTemplate, const QString &title, const QString &unit)
{
    QString html = tileTemplate;
    html.replace(QStringLiteral("#Name"), title, Qt::CaseSensitive);
    // The value placeholder always shows the fixed sample -999999.99; each replacement is
    // case-sensitive.
    html.replace(QStringLiteral("#Value"), QStringLiteral("-999999.99"), Qt::CaseSensitive);
    html.replace(QStringLiteral("#Unit"), unit, Qt::CaseSensitive);
    return html;
}
