#pragma once
// Reading a device's own history file (GND or device CSV) as downloaded:
// its format, the time stamps of its rows, the interval it covers, and the
// export of an interval of it. Files are handled as bytes: what is copied to
// an export is copied unchanged, whatever its encoding. Time stamps carry no
// zone: they are held as UTC date-times and never converted.

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

using TByteLines = QList<QByteArray>;

// Every CR LF, then every remaining CR, becomes LF.
QByteArray NormalizeLineEnds(const QByteArray &text);
// Line ends made uniform, cut at LF; a final empty line after a closing line
// end is not a line.
TByteLines SplitRemoteLines(const QByteArray &text);
// The same lines read in place, one after another, without a copy: every
// CR LF, CR or LF ends one. The text must outlive the cursor.
class TRemoteLineCursor {
public:
    explicit TRemoteLineCursor(QByteArrayView text) : text_(text) {}
    bool Next(QByteArrayView &line);
    // The index of the line Next gave last (-1 before the first).
    qsizetype Index() const { return index_; }

private:
    QByteArrayView text_;
    qsizetype pos_ = 0;
    qsizetype index_ = -1;
};
// Blanks and control characters (below code 33) cut at both ends.
QByteArray TrimBytes(const QByteArray &text);

// The earliest and latest moment a date can hold (years 1 to 9999).
QDateTime EarliestHistoryMoment();
QDateTime LatestHistoryMoment();

// ---- GND -------------------------------------------------------------------
bool IsGndText(const QByteArray &text);
// A "[" name "]" line (trimmed, longer than 2): true with the upper-cased
// trimmed name; other lines leave the section as it is.
bool GndSectionName(QByteArrayView line, QByteArray &name);
// BASICS entries in file order, each "key=value".
TByteLines ParseGndBasics(const QByteArray &text);
bool FindNamedValue(const TByteLines &entries, const QByteArray &key, QByteArray &value);

struct TGndSample {
    QByteArray Value, Status, Stamp;
    qint64 Seconds = 0;
};
// Only the first three fields are read: further ones are ignored.
bool ParseGndValueLine(QByteArrayView line, TGndSample &sample);
// Seconds since 1970-01-01 00:00 as a date-time; false outside the moments a
// date can hold.
bool UnixSecondsToDateTime(qint64 seconds, QDateTime &moment);
// START_TIME (a day number) minus the first sample's moment, in
// milliseconds; true only when both exist and lie less than 3 days apart.
bool GndStartTimeCorrection(const TByteLines &lines, qint64 &correctionMs);
bool GndSampleTime(qint64 seconds, bool applyCorrection, qint64 correctionMs, QDateTime &moment);

// ---- device CSV --------------------------------------------------------------
int CountOutsideQuotes(QByteArrayView line, char ch);
char DetectCsvDelimiter(QByteArrayView line);
TByteLines SplitCsvFields(QByteArrayView line, char delimiter);
QString NormalizeHeaderName(const QString &text);

struct TCsvColumns {
    int Date = -1, Time = -1, DateTime = -1;
};
TCsvColumns DetectDateTimeColumns(const TByteLines &fields);
// Day, month, year unless the first part has four characters; a year of two
// digits is 2000 + yy ("05.01.24" is 2024), any other width stands as written.
bool TryParseDatePart(const QString &text, QDate &date);
bool TryParseTimePart(const QString &text, QTime &time);
bool TryParseDateTimeText(const QString &text, QDateTime &moment);
bool TryRowDateTime(const TByteLines &fields, const TCsvColumns &columns, QDateTime &moment);

struct TCsvLayout {
    char Delimiter = ';';
    TCsvColumns Columns;
    int FirstDataLine = -1;
    int HeaderLine = -1;
    bool HasHeader = false;
};
TCsvLayout AnalyzeCsvLayout(const TByteLines &lines);

// ---- interval scan -------------------------------------------------------------
struct TRemoteScan {
    bool Found = false;
    QDateTime Earliest, Latest;
    qint64 RowsWithTime = 0;
    qint64 RowsIgnored = 0;
    QString Format; // "GND" or "CSV"
};
TRemoteScan ScanGndInterval(const QByteArray &text);
TRemoteScan ScanCsvInterval(const QByteArray &text);
TRemoteScan ScanRemoteInterval(const QByteArray &text);

// ---- metadata and export ---------------------------------------------------------
// Metadata entries "key=value": the GND BASICS entries after
// "FORMAT=VEGAMET GND", else format, address and size of a CSV file. A grid
// shows them: no more than kRemoteMetaMaxEntries BASICS entries are given
// (a hostile file may hold millions); NotShown counts the others, which the
// export still writes.
inline constexpr int kRemoteMetaMaxEntries = 1000;
struct TRemoteMeta {
    TByteLines Entries;
    qint64 NotShown = 0;
};
TRemoteMeta RemoteMetaEntries(const QByteArray &text, const QString &url);

// The value between double quotes, each inner double quote doubled.
QByteArray CsvQuoteBytes(const QByteArray &text);

enum class TRemoteExportStatus { Written, EmptyCsv, WriteFailed };
struct TRemoteExportResult {
    TRemoteExportStatus Status = TRemoteExportStatus::WriteFailed;
    QString Format;        // "GND" or "CSV", as written
    qint64 Exported = 0;   // rows inside the interval
    qint64 WithTime = 0;   // rows with a readable time
    qint64 Ignored = 0;    // non-blank rows without one
    QString Error;         // WriteFailed: why
};
// Writes the rows of [start, end] (both included) to fileName through a
// save file: a failed write leaves any earlier file of that name as it was.
// format: "GND" or "CSV" as found by the scan (empty: detected again).
TRemoteExportResult WriteRemoteExport(const QString &fileName, const QByteArray &text, const QString &format,
                                      const QDateTime &start, const QDateTime &end);
