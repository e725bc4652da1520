#pragma once
// The X/Y table editor's rules, apart from its grid: which cells are numbers,
// the clean-up after every edit, open and import, the check before a save
// and the CSV import. A number may be typed with "." or with the system's
// decimal separator; it is stored with "." (the engine sorts the stored
// texts by CAST(`x` AS REAL), which reads "1,5" as 1).

#include "unitTransformationsStore.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// The value cells of the grid's rows (X, Y), as typed.
using TTableRows = QVector<QStringList>;

// True when the cell reads as a finite number.
bool IsTableNumber(const QString &cell);
// The stored text of a number: up to 15 significant digits, ".". Rounded
// to nearest, except where that reads back as past the largest double.
QString TableNumberText(double value);

// The chart's range on one axis for points from `lo` to `hi`: a little
// room on both sides, not crossing zero where the points do not. Points on
// one value get room of their own, so the range is never empty; a range at
// the limits of a double stays finite.
void TableChartAxisRange(double &lo, double &hi);

// One axis of the chart, its ends and ticks worked out here: Qt's nice
// numbers and its span overflow near the limits of a double. In ordinary
// ranges the ticks are those of Qt's nice numbers for five ticks and Qt
// writes the labels as before. Where those would be too long, the chart
// draws in units of 10^Exponent and the labels carry that exponent
// ("1.5e308"), so no value or span Qt works with leaves a double. Where
// even those would need more digits than a label holds (points that agree
// in their leading digits), the chart draws the points' distance from
// `Base`, the lowest point as the grid writes it, and the axis names it.
struct TTableChartAxis {
    int Exponent = 0;    // the chart's unit is 10^Exponent
    double Min = 0.0;    // the ends, in the chart's units
    double Max = 1.0;
    int TickCount = 2;   // evenly from Min to Max
    QString LabelFormat; // for QValueAxis; null: Qt's own
    QString Base;        // null: the labels are the values
    long double BaseValue = 0; // Base as read, not rounded to a double
};
// Whether the labels an axis would show fit along it.
using TTableChartFit = std::function<bool(const QStringList &labels)>;
// The axis for points from `lo` to `hi` with the room TableChartAxisRange
// gives (on both sides, with a base); without points (`any` false) 0 to 1.
// Labels that do not `fit` take coarser steps, down to two ticks.
TTableChartAxis TableChartAxis(bool any, double lo, double hi, const TTableChartFit &fits = {});
// A value in the chart's units of that axis.
double TableChartUnits(const TTableChartAxis &axis, double value);
// The labels QtCharts writes for the axis, worked out as it does.
QStringList TableChartLabels(const TTableChartAxis &axis);

// The clean-up: rows with a cell that is not a number are dropped; of rows
// with the same X value ("1" and "1.0" are one x) the lowest in the grid
// stays; the rest is sorted by X (ties keep their order) and every cell
// rewritten as stored.
TTableRows CleanTableRows(const TTableRows &rows);

// The check before a save, over the whole grid: every row needs two numbers
// (an empty, partial or non-numeric row is refused with its number) and no
// X twice. Gives the pairs as stored, in X order.
bool TableRowsToPairs(const TTableRows &rows, QVector<TXYPair> &pairs, QString &error);

// Reads X;Y pairs from a CSV file: fields divided by ";" only, a UTF-8
// byte-order mark and CR ignored, blank lines skipped, empty trailing fields
// allowed. Lines that are not two numbers are left out and reported by
// number in `skipped` (translated text, empty when none). False with the
// reason when the file cannot be read or holds no pair at all.
bool ImportTableCsv(const QString &fileName, TTableRows &rows, QString &skipped, QString &error);
// The same on the file's content.
bool ParseTableCsv(const QByteArray &content, TTableRows &rows, QString &skipped, QString &error);
