#pragma once
// Indicator value path: checks one indicator's connection texts, reads its
// register block, applies the PR display scaling recorded for the register,
// formats the value with the indicator's decimals and unit and computes the
// percent of its range. Runs on the read-cycle worker.

#include "functions4all.h"

#include <QHash>

// Result pair [value text, percent text]. `configs` and `rows` are the main
// window's IndicatorConfigs and IndicatorRows; `mode` is "scaled".
dsa readAndScaleModbusValRTU(const dasa &configs, const dasa &rows, int index,
                             const QString &mode = QStringLiteral("scaled"));
dsa readAndScaleModbusValTCP(const dasa &configs, const dasa &rows, int index,
                             const QString &mode = QStringLiteral("scaled"));

// Scaling of a register's value by its pr_display_sources row (if any).
// False when the value or an existing row is unusable.
bool ApplyPrDisplayScaling(const QString &registryId, double value, double &scaled);

// For its lifetime on the current thread, the scaling rows are read once
// instead of once per register: a read cycle holds one, so a cycle costs one
// query however many indicators it reads. The rows only change while no
// cycle runs (the PR windows wait for the cycle first).
class TPrDisplayScalingSnapshot {
public:
    TPrDisplayScalingSnapshot();
    ~TPrDisplayScalingSnapshot();
    TPrDisplayScalingSnapshot(const TPrDisplayScalingSnapshot &) = delete;
    TPrDisplayScalingSnapshot &operator=(const TPrDisplayScalingSnapshot &) = delete;
    // The [factor, offset, mask] texts of a register; null when none.
    const dsa *Find(const QString &registryId) const;

private:
    QHash<QString, dsa> rows_;
    TPrDisplayScalingSnapshot *previous_;
};

// Creates pr_display_sources when missing; throws std::runtime_error with the
// translated message on failure.
void EnsurePrDisplaySources();
inline const QString kPrDisplaySourcesSql = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS pr_display_sources (registry_id INTEGER PRIMARY KEY,"
    "model TEXT NOT NULL,channel INTEGER NOT NULL,address INTEGER NOT NULL,"
    "data_format TEXT NOT NULL,factor REAL NOT NULL DEFAULT 1,offset REAL NOT NULL DEFAULT 0,"
    "mask INTEGER NOT NULL DEFAULT 0)");

// The steps after the read, shared with the tests and the plan engine's
// readers: value text by the decimals pattern ("0".."3"; else `rawText`), a
// blank and the unit.
QString FormatIndicatorValue(double value, const QString &decimals, const QString &rawText,
                             const QString &unit);
// Pattern "### ### ##0.00" style: the integer part grouped by blanks.
QString FormatGroupedDecimals(double value, int decimals);
// A text read from a device, with the system's decimal separator only:
// unlike TryParseFloat there is no second try with "," read as ".", so a
// device text "12,5" is a number only where the decimal separator is ",".
// An "e" exponent is read in every locale (the reads write it so).
bool TryParseDeviceNumber(const QString &text, double &value);
// From a text read from the device to the [value, percent] pair of an
// indicator row (scaling, range, format); ["Read Error", "0"] on failure.
dsa ScaleIndicatorReading(const QString &textRead, const dsa &indicatorRow);
