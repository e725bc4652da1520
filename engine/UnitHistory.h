#pragma once
// History store in "istoric.db3": one table of time-stamped readings per
// indicator and one settings row per indicator in `istoric_config`.

#include <QDateTime>
#include <QString>
#include <QtGlobal>

QString SanitizeIndicatorId(const QString &id);
QString HistoryTableName(const QString &id);
bool HistoryColumnExists(const QString &table, const QString &column);
void EnsureHistoryConfig();
void EnsureHistoryTable(const QString &id);
void EnsureAllHistoryTables();
void SetHistoryConfig(const QString &id, bool enabled, int intervalMin);
bool GetHistoryConfig(const QString &id, bool &enabled, int &intervalMin, QString &lastSavedAt);
void SetHistoryRemoteUrl(const QString &id, const QString &url);
QString GetHistoryRemoteUrl(const QString &id);
qint64 CountHistoryRows(const QString &id);
// Writes a row when storage is on and the interval has passed since the last
// stored row; true only when the row was written.
bool SaveHistorySample(const QString &id, const QString &title, const QString &product,
                       const QString &value, const QString &unit);
// The same at a given local moment (tests, and callers that hold the time).
bool SaveHistorySampleAt(const QString &id, const QString &title, const QString &product,
                         const QString &value, const QString &unit, const QDateTime &now);

// Day number of a local moment: days since 30 December 1899, time as fraction.
double HistoryDayNumber(const QDateTime &moment);
// Local date and time in the system's short date and long time form.
QString SystemDateTimeText(const QDateTime &moment);
