#pragma once
// What the indicator editor decides, kept apart from its widgets: loading an
// indicator's appearance, saving it in one batch, deleting the indicator that
// was opened, and the texts of the preview. Every value reaches SQL through
// SqlQuote.

#include "UnitMainWindowHooks.h"
#include "functions4all.h"

#include <QString>
#include <QStringList>

inline const QString kIndicatorAnalog = QStringLiteral("analog");
inline const QString kIndicatorText = QStringLiteral("text");

// The appearance of one indicator as its rows store it (texts as stored,
// colours as colour texts). The template is kept as edited, with double
// quotes; the row holds it with single quotes.
struct TIndicatorSettings {
    QString Type; // "analog" or "text"
    QString Min, Max;
    int DecimalsIndex = 1; // 0..3: "0", "0.0", "0.00", "0.000"
    QString Unit;
    QString Title;
    QString TitleFont, TitleSize, TitleColor, TitlePosition; // "cpTop" or "cpBottom"
    QString CenterFont, CenterSize, CenterColor;             // min, centre and max texts
    QString CircleColor, KnobColor;
    QString PercentColor, PercentFont, PercentSize;
    QString BackColor;
    QString Template;
    // The value-unit caption line (`indicatorstatictext`).
    QString StaticFontColor, StaticFontName, StaticFontSize;
    bool StaticBold = false, StaticItalic = false, StaticStrike = false, StaticUnder = false;
    int StaticTop = 196;
    bool StaticVisible = true;
};

// The settings of a newly created indicator of that type.
TIndicatorSettings DefaultIndicatorSettings(const QString &type);

struct TIndicatorLoadResult {
    bool Ok = false;      // the indicator row was found
    QString Error;        // translated, when not Ok
    TIndicatorSettings Settings;
    // Translated notes on what was missing or did not convert (a default
    // stands in for each); empty when everything was read.
    QStringList Notes;
};
// Reads the indicator `inputs.Id` of type `inputs.Type`. An empty unit is
// taken from the field value `inputs.RegistryId` when there is one.
TIndicatorLoadResult LoadIndicatorSettings(const TIndicatorEditorInputs &inputs);

struct TIndicatorSaveResult {
    bool Ok = false;
    QString Error; // translated prefix and the reason
};
// Writes the settings of indicator `inputs.Id` in one transaction: for an
// analog indicator the `indicator` columns and the caption-line row (made
// when missing), `registry_size` and `datatype` only when the opener
// supplied them; for a text tile its title, template, background, decimals
// and unit. Refuses limits that are not numbers.
TIndicatorSaveResult SaveIndicatorSettings(const TIndicatorEditorInputs &inputs, const TIndicatorSettings &settings);

struct TIndicatorDeleteResult {
    bool Deleted = false;
    // Translated: why nothing was deleted, or, with Deleted, the history that
    // could not be removed.
    QString Error;
};
// Removes the indicator with that id with its caption-line row, history
// table and history settings.
TIndicatorDeleteResult DeleteEditedIndicator(const QString &indicatorId);

// ---- preview texts ---------------------------------------------------------------
// The decimals choices as shown and their number of decimals.
QStringList DecimalsChoices(); // "XXXX", "XXX.X", "XX.XX", "X.XXX"
// The centre text at `percent` of the range: the value with `decimalsIndex`
// decimals and the unit after a blank. False when a limit is not a number or
// the index is not 0..3.
bool CenterTextAtPercent(const QString &min, const QString &max, int percent, const QString &unit,
                         int decimalsIndex, QString &text);
// The value at `percent` of the range with three decimals; empty when a
// limit is not a number.
QString ValueAtPercentText(const QString &min, const QString &max, int percent);
// A limit text with the unit after a blank (the limit alone without one).
QString LimitWithUnit(const QString &limit, const QString &unit);
// The tile template with #Name, #Value and #Unit filled for the preview.
QString TilePreviewText(const QString &tileTemplate, const QString &title, const QString &unit);
