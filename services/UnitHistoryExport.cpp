/*
 * Implements the history window's decisions without any widget: text tests for the storage cell,
 * the grid's row classes and colours, export file names, minute-precise interval bounds and their
 * fit to the date pickers, and the streamed local CSV export. The export first checks both bound
 * texts. It then opens a TExportFileWriter over a QSaveFile, writes the header and reads rows
 * through a private read-only SQLite connection (THistoryRowReader) one page at a time, in
 * ascending record number. Rows collect in a byte block that goes to the writer at about 256 KiB
 * and after each page, and the file replaces its target only when every read and write succeeded.
 * The writer keeps the first failure message, because after cancelling, the save file reports only
 * the cancel.
 */
#include "UnitHistoryExport.h"

#include "functions4all.h"

#include <QFile>
#include <QSaveFile>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

// Example: the text a"b becomes "a""b", quotes included.
QString CsvQuote(const QString &text)
{
    QString q = text;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// Compares the trimmed, lower-cased text, so " Yes " counts as on; "activ" and "active" do not
// count here.
bool IsStorageOnText(const QString &text)
{
    const QString t = text.trimmed().toLower();
    return t == QLatin1String("da") || t == QLatin1String("yes") || t == QLatin1String("1")
           || t == QLatin1String("true");
}

bool IsActiveText(const QString &text)
{
    const QString t = text.trimmed().toLower();
    // t is already trimmed and lower-cased, so the narrower test sees the same normalised text.
    return IsStorageOnText(t) || t == QLatin1String("activ") || t == QLatin1String("active");
}

// Active with a URL gives Green, active without one Orange, inactive with a URL Blue, inactive
// without one Red.
THistoryRowClass HistoryRowClass(bool active, bool hasUrl)
{
    if (active)
        return hasUrl ? THistoryRowClass::Green : THistoryRowClass::Orange;
    return hasUrl ? THistoryRowClass::Blue : THistoryRowClass::Red;
}

namespace {

// Linear blend per channel with t clamped to [0, 1]: t = 0 gives a, t = 1 gives b, and the result
// is opaque. Example: red channels 222 and 150 at t = 0.5 give lround(186) = 186.
QColor Blend(const QColor &a, const QColor &b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

} // namespace

QColor HistoryRowFill(THistoryRowClass cls, int rate, bool selected)
{
    // t = 1/sqrt(rate), with a rate below 1 taken as 1: rate 1 gives t = 1, the strong second
    // colour; rate 4 gives 0.5; rate 100 gives 0.1, close to the pale first colour. Only Green and
    // Orange use t.
    const double t = 1.0 / std::sqrt(double(std::max(rate, 1)));
    switch (cls) {
    case THistoryRowClass::Green:
        return selected ? Blend(QColor(122, 174, 132), QColor(58, 140, 75), t)
                        : Blend(QColor(222, 248, 226), QColor(150, 238, 165), t);
    case THistoryRowClass::Orange:
        return selected ? Blend(QColor(196, 128, 48), QColor(232, 145, 26), t)
                        : Blend(QColor(255, 244, 225), QColor(255, 211, 148), t);
    case THistoryRowClass::Blue:
        return selected ? QColor(40, 105, 175) : QColor(222, 238, 255);
    case THistoryRowClass::Red:
        // Red breaks out to the shared return below, which also answers any value outside the
        // enum.
        break;
    }
    return selected ? QColor(170, 64, 64) : QColor(255, 230, 230);
}

QColor HistoryCellFont(THistoryRowClass cls, int column, bool hasUrl, bool selected)
{
    const bool active = cls == THistoryRowClass::Green || cls == THistoryRowClass::Orange;
    // Readable (4.5:1) on every fill of its row: the light selected green and
    // orange take black, the dark selected blue and red white.
    if (selected)
        return active ? QColor(Qt::black) : QColor(Qt::white);
    // Column 4 takes a dark tone of its class; Blue and Red rows share the dark red.
    if (column == 4) {
        if (cls == THistoryRowClass::Green)
            return QColor(0, 96, 40);
        if (cls == THistoryRowClass::Orange)
            return QColor(130, 70, 0);
        return QColor(150, 32, 32);
    }
    // Column 8 is coloured only when the row has a URL: green on active rows, blue on inactive
    // ones. Without a URL it stays black.
    if (column == 8 && hasUrl)
        return active ? QColor(0, 96, 40) : QColor(30, 86, 160);
    return Qt::black;
}

namespace {

// Minute precision: year, month and day, an underscore, then hour and minute. The seconds are
// dropped.
QString Stamp(const QDateTime &m) { return m.toString(QStringLiteral("yyyyMMdd_HHmm")); }

} // namespace

// Example: table t1 gives "t1_<start>_<end>.csv". An invalid bound gives an empty name rather than
// a name holding empty stamps.
QString LocalExportFileName(const QString &table, const QDateTime &start, const QDateTime &end)
{
    if (!start.isValid() || !end.isValid())
        return QString();
    return table + QLatin1Char('_') + Stamp(start) + QLatin1Char('_') + Stamp(end) + QStringLiteral(".csv");
}

QString RemoteExportFileName(const QString &table, const QDateTime &start, const QDateTime &end)
{
    if (!start.isValid() || !end.isValid())
        return QString();
    return table + QStringLiteral("_remote_") + Stamp(start) + QLatin1Char('_') + Stamp(end)
           + QStringLiteral(".csv");
}

QDateTime IntervalBound(const QDate &date, const QTime &time, bool isEnd)
{
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    // The end covers its whole minute up to .999, so a row stamped at any second of that minute is
    // still inside the interval. The start begins at second 0. UTC keeps the wall-clock minute
    // from being shifted by a zone rule.
    const QTime t = isEnd ? QTime(time.hour(), time.minute(), 59, 999) : QTime(time.hour(), time.minute(), 0, 0);
    return QDateTime(date, t, Qt::UTC);
}

QString IntervalBoundText(const QDateTime &bound)
{
    // Whole seconds only, the same shape as the text the export compares in SQL. An end bound
    // therefore reads hh:mm:59.
    return bound.isValid() ? bound.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

bool IsHistoryStampText(const QString &text)
{
    // Character tests first: a parser would accept blanks and signs.
    static const char kShape[] = "dddd-dd-dd dd:dd:dd";
    // The length must be exactly 19; sizeof counts the terminator, hence the minus one.
    if (text.size() != qsizetype(sizeof kShape - 1))
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (kShape[i] == 'd' ? !(c >= QLatin1Char('0') && c <= QLatin1Char('9')) : c != QLatin1Char(kShape[i]))
            return false;
    }
    // After the shape check, the calendar is checked: month 13, day 30 of February and hour 24 are
    // all rejected here.
    const QDate d(text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
    return d.isValid() && QTime::isValid(text.mid(11, 2).toInt(), text.mid(14, 2).toInt(), text.mid(17, 2).toInt());
}

QDate EarliestPickerDate() { return QDate(100, 1, 1); }

QDate LatestPickerDate() { return QDate(9999, 12, 31); }

TPickerInterval FitIntervalToPickers(const QDateTime &earliest, const QDateTime &latest)
{
    TPickerInterval r;
    // Drops seconds and milliseconds and stamps the result as UTC, like the pickers' values.
    const auto minute = [](const QDateTime &t) {
        return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute()), Qt::UTC);
    };
    const QDateTime first(EarliestPickerDate(), QTime(0, 0), Qt::UTC);
    r.Start = minute(earliest);
    r.End = minute(latest);
    // Only the latest stamp is compared first: if even it lies before the first picker minute, no
    // row can be shown at all.
    if (r.End < first) {
        // Nothing the pickers show can reach these rows: both ends at the
        // first minute they hold, which no row reaches.
        r.Start = r.End = first;
        r.Fit = TPickerFit::AllBeforePickers;
    } else if (r.Start < first) {
        r.Start = first;
        r.Fit = TPickerFit::StartBeforePickers;
    }
    return r;
}

bool TExportFileWriter::Open()
{
    // On failure, Fail records the open error as the first cause.
    if (file_.open(QIODevice::WriteOnly))
        return true;
    Fail();
    return false;
}

// Keeps only the first failure. When the device reports NoError, as after a short write, a fixed
// text is used instead.
void TExportFileWriter::Fail()
{
    if (!error_.isEmpty())
        return;
    error_ = file_.error() == QFileDevice::NoError ? QStringLiteral("the file could not be written")
                                                   : file_.errorString();
}

void TExportFileWriter::Write(const QByteArray &bytes)
{
    // A short write sets no error; the next one fails with the cause.
    qsizetype done = 0;
    while (Ok() && done < bytes.size()) {
        const qint64 n = file_.write(bytes.constData() + done, bytes.size() - done);
        // A result of 0 also counts as failure; otherwise the loop would spin without progress.
        // Fail clears Ok(), which ends the loop.
        if (n <= 0)
            Fail();
        else
            done += n;
    }
}

bool TExportFileWriter::Commit()
{
    // A buffered tail fails here, while the cause can still be read.
    if (Ok() && !file_.flush())
        Fail();
    // After any failure, cancelWriting followed by commit discards the temporary file; commit then
    // fails, and the earlier file of that name is left untouched.
    if (!Ok()) {
        file_.cancelWriting();
        file_.commit();
        return false;
    }
    // The rename itself can fail; that cause is recorded too.
    if (!file_.commit()) {
        Fail();
        return false;
    }
    return true;
}

void TExportFileWriter::Cancel()
{
    // Same discard as the failure path of Commit; error_ is left as it was.
    file_.cancelWriting();
    file_.commit();
}

namespace {

// The flush threshold of a block. The extra 4096 reserved below give room for the line that
// crosses it.
constexpr int kFlushBytes = 256 * 1024;

// A cell as the export writes it: between double quotes, inner quotes
// doubled, UTF-8. Cells with non-ASCII bytes go through SQLite's UTF-16 text
// and QString, as the rows did before, so even a malformed stored text
// comes out the same.
void AppendCsvCell(QByteArray &out, sqlite3_stmt *stmt, int column)
{
    out.append('"');
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    // A NULL cell has no text and size 0, so it is written as "".
    const int size = text ? sqlite3_column_bytes(stmt, column) : 0;
    bool ascii = true;
    // Scans the raw bytes; the first byte of 0x80 or above sends the cell through UTF-16.
    for (int i = 0; i < size && ascii; ++i)
        ascii = static_cast<unsigned char>(text[i]) < 0x80;
    if (!ascii) {
        const auto *wide = static_cast<const char16_t *>(sqlite3_column_text16(stmt, column));
        const QByteArray utf8 =
            QString::fromUtf16(wide, sqlite3_column_bytes16(stmt, column) / int(sizeof(char16_t))).toUtf8();
        out.append(QByteArray(utf8).replace('"', "\"\""));
        out.append('"');
        return;
    }
    // ASCII path: copies the runs between quotes. Each quote is copied with its run, then doubled;
    // a"b gives a"" and then b.
    const char *run = text;
    for (int i = 0; i < size; ++i)
        if (text[i] == '"') {
            out.append(run, text + i + 1 - run);
            out.append('"');
            run = text + i + 1;
        }
    out.append(run, text + size - run);
    out.append('"');
}

// A read-only connection of its own with the statements of the first and
// the later pages.
class THistoryRowReader {
public:
    ~THistoryRowReader()
    {
        // Finalize and close are no-ops on null handles, so this also works when Open stopped
        // partway.
        sqlite3_finalize(first_);
        sqlite3_finalize(next_);
        sqlite3_close_v2(db_);
    }
    bool Open(const QString &firstSql, const QString &nextSql, QString &error)
    {
        // Opens the history database read-only, so the export never takes a write lock.
        if (sqlite3_open_v2(QFile::encodeName(kHistoryDatabase).constData(), &db_, SQLITE_OPEN_READONLY, nullptr)
            != SQLITE_OK)
            return Fail(error);
        // A writer's lock is waited on for up to 15 seconds before a step fails with SQLITE_BUSY.
        sqlite3_busy_timeout(db_, 15000);
        const QByteArray a = firstSql.toUtf8(), b = nextSql.toUtf8();
        // The first-page statement binds only ?1, the row limit; the next-page statement also
        // binds ?2, the last record number seen.
        if (sqlite3_prepare_v2(db_, a.constData(), int(a.size()), &first_, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(db_, b.constData(), int(b.size()), &next_, nullptr) != SQLITE_OK)
            return Fail(error);
        return true;
    }
    // Appends the lines of one page; `flush` runs after each line.
    bool ReadPage(bool first, qint64 after, int limit, QByteArray &out, qint64 &count, qint64 &last,
                  const std::function<void()> &flush, QString &error)
    {
        sqlite3_stmt *stmt = first ? first_ : next_;
        // Reset before binding clears the previous run. Bindings survive a reset, and ?2 is
        // rebound on every page.
        sqlite3_reset(stmt);
        sqlite3_bind_int(stmt, 1, limit);
        if (!first)
            sqlite3_bind_int64(stmt, 2, after);
        count = 0;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (sqlite3_column_type(stmt, 0) != SQLITE_INTEGER) {
                // Record numbers are whole numbers; anything else would page forever.
                error = QStringLiteral("unreadable record number: ")
                        + QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
                // Reset so that the statement can run again.
                sqlite3_reset(stmt);
                return false;
            }
            // The seven columns of the SELECT, in order, with ";" between cells.
            for (int c = 0; c < 7; ++c) {
                if (c)
                    out.append(';');
                AppendCsvCell(out, stmt, c);
            }
            out.append("\r\n", 2);
            // The record number of the last row becomes the key from which the next page starts.
            last = sqlite3_column_int64(stmt, 0);
            ++count;
            flush();
        }
        // Any end other than DONE is an error, including BUSY after the timeout, and is reported
        // with SQLite's message.
        if (rc != SQLITE_DONE) {
            Fail(error);
            sqlite3_reset(stmt);
            return false;
        }
        sqlite3_reset(stmt);
        return true;
    }

private:
    bool Fail(QString &error)
    {
        // db_ stays null only when SQLite could not allocate a connection; otherwise it holds the
        // failure message.
        error = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
        return false;
    }
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *first_ = nullptr;
    sqlite3_stmt *next_ = nullptr;
};

} // namespace

TLocalExportResult ExportLocalHistoryCsv(const QString &fileName, const QString &table, const QString &startText,
                                         const QString &endText, const std::function<void(qint64)> &progress,
                                         int pageRows)
{
    TLocalExportResult r;
    if (!IsHistoryStampText(startText) || !IsHistoryStampText(endText)) {
        // An empty or malformed bound would compare as text and take in
        // every row up to the other one.
        r.Error = QStringLiteral("invalid interval bound: '") + startText + QStringLiteral("' - '") + endText
                  + QLatin1Char('\'');
        return r;
    }
    // The file is opened only after both bounds have passed, so a rejected interval creates no
    // temporary file.
    TExportFileWriter file(fileName);
    if (!file.Open()) {
        r.Error = file.Error();
        return r;
    }
    const QStringList header = {QStringLiteral("Numar inregistrare"), QStringLiteral("Data"), QStringLiteral("Ora"),
                                QStringLiteral("Titlu indicator"),    QStringLiteral("Produs masurat"),
                                QStringLiteral("Valoare masurata"),   QStringLiteral("Unitate masura")};
    // Used only for the header; the rows are written through AppendCsvCell.
    auto lineOf = [](const QStringList &fields) {
        QString line;
        for (int i = 0; i < fields.size(); ++i) {
            if (i)
                line += QLatin1Char(';');
            line += CsvQuote(fields.at(i));
        }
        line += QStringLiteral("\r\n");
        return line.toUtf8();
    };
    file.Write(lineOf(header));

    // Pages by record number: each read is short and holds no lock while
    // the window repaints between pages. The rows go from SQLite's own text
    // straight into the file: a QVariant and a QString per cell made the
    // export several times slower than the rows are read.
    const QString stamp = QStringLiteral("(`data` || ' ' || `ora`)");
    const QString select = QStringLiteral("SELECT `numar_inregistrare`,`data`,`ora`,`titlu_indicator`,"
                                          "`produs_masurat`,`valoare_masurata`,`unitate_masura` FROM ")
                           + SqlIdent(table) + QStringLiteral(" WHERE ") + stamp + QStringLiteral(" >= ")
                           + SqlQuote(startText) + QStringLiteral(" AND ") + stamp + QStringLiteral(" <= ")
                           + SqlQuote(endText);
    const QString order = QStringLiteral(" ORDER BY `numar_inregistrare` ASC LIMIT ?1");
    THistoryRowReader reader;
    QString error;
    // Keyset paging: both statements share the filter, ORDER BY and LIMIT, and later pages add
    // record number > ?2.
    if (!reader.Open(select + order, select + QStringLiteral(" AND `numar_inregistrare` > ?2") + order, error)) {
        // Cancel drops the header that was already written, leaving any earlier file as it was.
        file.Cancel();
        r.Error = error;
        return r;
    }
    // A page size below 1 is taken as 1.
    const int page = std::max(1, pageRows);
    bool first = true;
    qint64 last = 0;
    QByteArray block;
    block.reserve(kFlushBytes + 4096);
    for (;;) {
        qint64 pageCount = 0;
        // Called after each row; it writes the block once it reaches 256 KiB, so a large page does
        // not grow memory.
        if (!reader.ReadPage(first, last, page, block, pageCount, last, [&] {
                if (block.size() >= kFlushBytes) {
                    file.Write(block);
                    block.clear();
                }
            }, error)) {
            file.Cancel();
            r.Error = error;
            return r;
        }
        first = false;
        // The rest of the page is written before progress is reported, so the reported count is
        // already in the file.
        file.Write(block);
        block.clear();
        r.Rows += pageCount;
        if (progress)
            progress(r.Rows);
        // A page shorter than the limit is the last one. With page 5000 and exactly 5000 rows, one
        // more read returns 0 rows and ends the loop. A write failure also stops reading, and
        // Commit reports it.
        if (pageCount < page || !file.Ok())
            break;
    }
    // Commit flushes and replaces the file; any read or write failure has already set Error().
    if (!file.Commit()) {
        r.Error = file.Error();
        return r;
    }
    r.Ok = true;
    return r;
}
