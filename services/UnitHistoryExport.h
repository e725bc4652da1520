#pragma once
// What the history window decides, without the window: storage-cell tests,
// the row colours of the indicator grid, export file names, and the local
// CSV export of one indicator's history over a closed interval.

#include <QColor>
#include <QDateTime>
#include <QString>

#include <functional>

// The text between double quotes, each inner double quote doubled.
QString CsvQuote(const QString &text);
// Storage cell of the grid: "da", "yes", "1", "true", "activ", "active".
bool IsActiveText(const QString &text);
// The narrower test of the selected-indicator text (no "activ"/"active").
bool IsStorageOnText(const QString &text);

enum class THistoryRowClass { Red, Blue, Orange, Green };
THistoryRowClass HistoryRowClass(bool active, bool hasUrl);
// Fill of an indicator row: a shorter sampling interval gives a stronger
// green or orange.
QColor HistoryRowFill(THistoryRowClass cls, int rate, bool selected);
// Font colour of one cell of an indicator row.
QColor HistoryCellFont(THistoryRowClass cls, int column, bool hasUrl, bool selected);

// "<table>_<yyyymmdd_hhnn>_<yyyymmdd_hhnn>.csv" and the remote form with
// "_remote_" after the table.
QString LocalExportFileName(const QString &table, const QDateTime &start, const QDateTime &end);
QString RemoteExportFileName(const QString &table, const QDateTime &start, const QDateTime &end);
// The interval bounds: the start at second 0, the end at second 59.999.
QDateTime IntervalBound(const QDate &date, const QTime &time, bool isEnd, Qt::TimeSpec zone = Qt::LocalTime);

struct TLocalExportResult {
    bool Ok = false;
    qint64 Rows = 0;
    QString Error; // the database's or the file's message
};
// Streams the rows of `table` stamped startText..endText ("yyyy-mm-dd
// hh:nn:ss", both included) to fileName: header line, one line per row,
// every field quoted, ";" between fields, CR LF after every line, UTF-8
// without byte-order mark. Reads in pages, so memory does not grow with the
// row count; `progress` (rows so far) runs after each page. A failed read or
// write leaves any earlier file of that name as it was.
TLocalExportResult ExportLocalHistoryCsv(const QString &fileName, const QString &table, const QString &startText,
                                         const QString &endText,
                                         const std::function<void(qint64 rows)> &progress = {},
                                         int pageRows = 5000);
