#pragma once
// What the history window decides, without the window: storage-cell tests,
// the row colours of the indicator grid, export file names, and the local
// CSV export of one indicator's history over a closed interval.

#include <QColor>
#include <QDateTime>
#include <QSaveFile>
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
// "_remote_" after the table; empty when a bound is not valid.
QString LocalExportFileName(const QString &table, const QDateTime &start, const QDateTime &end);
QString RemoteExportFileName(const QString &table, const QDateTime &start, const QDateTime &end);
// The interval bounds as the pickers show them: the start at second 0, the
// end at second 59.999. Stored and device stamps carry no zone, so neither do
// the bounds: a minute that the local clock skips or repeats is still that
// minute. Not valid only when the date or time is not.
QDateTime IntervalBound(const QDate &date, const QTime &time, bool isEnd);
// "yyyy-mm-dd hh:nn:ss" of a valid bound, else empty.
QString IntervalBoundText(const QDateTime &bound);
// A "yyyy-mm-dd hh:nn:ss" text of a real date and time: the only form a
// bound of the local export may have before it goes into SQL.
bool IsHistoryStampText(const QString &text);

// The date pickers reach from this day to 9999-12-31 (a date edit goes no
// further back); the readers of device files reach back to year 1.
QDate EarliestPickerDate();
QDate LatestPickerDate();
enum class TPickerFit {
    Whole,              // the pickers hold the file's whole interval
    StartBeforePickers, // the start is moved to the earliest picker date
    AllBeforePickers,   // every stamp lies before the earliest picker date
};
struct TPickerInterval {
    QDateTime Start, End; // minute-precise, as the pickers show them
    TPickerFit Fit = TPickerFit::Whole;
};
// A device file's interval (earliest and latest stamp) as the pickers can
// show it: the minute of the earliest stamp to the minute of the latest.
TPickerInterval FitIntervalToPickers(const QDateTime &earliest, const QDateTime &latest);

// Writes an export through a save file and keeps the cause of its first
// failure ("No space left on device", "File too large"): once the write is
// cancelled, the file only says that it was cancelled.
class TExportFileWriter {
public:
    explicit TExportFileWriter(const QString &fileName) : file_(fileName) {}
    bool Open();
    // Ignored after a failure.
    void Write(const QByteArray &bytes);
    // Writes what is pending and replaces the file; false with Error() set
    // when anything failed, leaving an earlier file of that name as it was.
    bool Commit();
    // Drops what was written (an earlier file stays).
    void Cancel();
    bool Ok() const { return error_.isEmpty(); }
    QString Error() const { return error_; }

private:
    void Fail();
    QSaveFile file_;
    QString error_;
};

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
