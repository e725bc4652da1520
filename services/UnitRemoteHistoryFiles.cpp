#include "UnitRemoteHistoryFiles.h"

#include "UnitHistoryExport.h"
#include "functions4all.h"

#include <cmath>

namespace {

const QByteArray kBasics = QByteArrayLiteral("BASICS");
const QByteArray kValues = QByteArrayLiteral("VALUES");
constexpr qint64 kDayMs = 86400000;
// Day number of 1970-01-01 (day 0 is 1899-12-30).
constexpr double kUnixEpochDay = 25569.0;

bool IsBlankByte(char c) { return static_cast<unsigned char>(c) <= ' '; }

QString FieldText(const QByteArray &field) { return QString::fromUtf8(field); }

bool ParseWholeNumber(const QString &text, int &value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok, 10);
    return ok;
}

qint64 MsOf(const QDateTime &m) { return m.toMSecsSinceEpoch(); }

} // namespace

QByteArray NormalizeLineEnds(const QByteArray &text)
{
    QByteArray out = text;
    out.replace("\r\n", "\n");
    out.replace('\r', '\n');
    return out;
}

TByteLines SplitRemoteLines(const QByteArray &text)
{
    const QByteArray uniform = NormalizeLineEnds(text);
    TByteLines lines = uniform.split('\n');
    if (!uniform.isEmpty() && uniform.endsWith('\n'))
        lines.removeLast();
    if (uniform.isEmpty())
        lines.clear();
    return lines;
}

QByteArray TrimBytes(const QByteArray &text)
{
    qsizetype a = 0, b = text.size();
    while (a < b && IsBlankByte(text.at(a)))
        ++a;
    while (b > a && IsBlankByte(text.at(b - 1)))
        --b;
    return text.mid(a, b - a);
}

namespace {

// The trimmed part of a line, without a copy: the readers test every line
// of files that may hold millions.
QByteArrayView TrimmedView(QByteArrayView text)
{
    qsizetype a = 0, b = text.size();
    while (a < b && IsBlankByte(text.at(a)))
        ++a;
    while (b > a && IsBlankByte(text.at(b - 1)))
        --b;
    return text.sliced(a, b - a);
}

bool IsBlankLine(const QByteArray &line) { return TrimmedView(line).isEmpty(); }

bool TrimmedIs(const QByteArray &line, const char *upper)
{
    return TrimmedView(line).compare(QByteArrayView(upper), Qt::CaseInsensitive) == 0;
}

bool IsGndLines(const TByteLines &lines)
{
    int first = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (!IsBlankLine(lines.at(i))) {
            first = i;
            break;
        }
    if (first < 0)
        return false;
    bool basics = false, values = false;
    for (int i = first; i < lines.size(); ++i) {
        basics = basics || TrimmedIs(lines.at(i), "[BASICS]");
        values = values || TrimmedIs(lines.at(i), "[VALUES]");
        if (basics && values)
            return true;
    }
    return TrimmedIs(lines.at(first), "[BASICS]");
}

} // namespace

QDateTime EarliestHistoryMoment() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }

QDateTime LatestHistoryMoment() { return QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC); }

// ---- GND -------------------------------------------------------------------------

bool IsGndText(const QByteArray &text) { return IsGndLines(SplitRemoteLines(text)); }

bool GndSectionName(const QByteArray &line, QByteArray &name)
{
    const QByteArrayView t = TrimmedView(line);
    if (t.size() <= 2 || !t.startsWith('[') || !t.endsWith(']'))
        return false;
    name = TrimmedView(t.sliced(1, t.size() - 2)).toByteArray().toUpper();
    return true;
}

namespace {

TByteLines BasicsOfLines(const TByteLines &lines)
{
    TByteLines entries;
    QByteArray section;
    for (const QByteArray &line : lines) {
        QByteArray name;
        if (GndSectionName(line, name)) {
            section = name;
            continue;
        }
        if (section != kBasics)
            continue;
        const QByteArray t = TrimBytes(line);
        if (t.isEmpty() || t.startsWith('['))
            continue;
        qsizetype cut = t.indexOf(';');
        if (cut < 0) {
            const qsizetype space = t.indexOf(' '), tab = t.indexOf('\t');
            cut = space < 0 ? tab : (tab < 0 ? space : qMin(space, tab));
        }
        if (cut < 0)
            continue;
        const QByteArray key = TrimBytes(t.left(cut));
        if (key.isEmpty())
            continue;
        entries << key + '=' + TrimBytes(t.mid(cut + 1));
    }
    return entries;
}

// Walks the VALUES lines: fn(line) for every non-blank line there.
template <typename Fn> void ForEachValuesLine(const TByteLines &lines, Fn fn)
{
    QByteArray section;
    for (const QByteArray &line : lines) {
        QByteArray name;
        if (GndSectionName(line, name)) {
            section = name;
            continue;
        }
        if (section == kValues && !IsBlankLine(line))
            if (!fn(line))
                return;
    }
}

} // namespace

TByteLines ParseGndBasics(const QByteArray &text) { return BasicsOfLines(SplitRemoteLines(text)); }

bool FindNamedValue(const TByteLines &entries, const QByteArray &key, QByteArray &value)
{
    value.clear();
    for (const QByteArray &e : entries) {
        const qsizetype eq = e.indexOf('=');
        if (eq < 0)
            continue;
        if (e.left(eq).compare(key, Qt::CaseInsensitive) == 0) {
            value = e.mid(eq + 1);
            return true;
        }
    }
    return false;
}

bool ParseGndValueLine(const QByteArray &line, TGndSample &sample)
{
    sample = TGndSample();
    TByteLines fields = TrimBytes(line).split(';');
    if (fields.size() < 3)
        return false;
    for (QByteArray &f : fields) {
        f = TrimBytes(f);
        if (f.size() >= 2 && f.startsWith('"') && f.endsWith('"'))
            f = TrimBytes(f.mid(1, f.size() - 2));
    }
    sample.Value = fields.at(0);
    sample.Status = fields.at(1);
    sample.Stamp = fields.at(2);
    bool ok = false;
    sample.Seconds = sample.Stamp.toLongLong(&ok, 10);
    if (!ok)
        sample.Seconds = 0;
    return ok;
}

bool GndSampleTime(qint64 seconds, bool applyCorrection, qint64 correctionMs, QDateTime &moment)
{
    moment = QDateTime();
    // Far outside the years a date holds: refused before the milliseconds
    // could overflow.
    const qint64 lo = EarliestHistoryMoment().toSecsSinceEpoch() - 4 * 86400;
    const qint64 hi = LatestHistoryMoment().toSecsSinceEpoch() + 4 * 86400;
    if (seconds < lo || seconds > hi)
        return false;
    const qint64 ms = seconds * 1000 + (applyCorrection ? correctionMs : 0);
    if (ms < MsOf(EarliestHistoryMoment()) || ms > MsOf(LatestHistoryMoment()))
        return false;
    moment = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    return true;
}

bool UnixSecondsToDateTime(qint64 seconds, QDateTime &moment) { return GndSampleTime(seconds, false, 0, moment); }

bool GndStartTimeCorrection(const TByteLines &lines, qint64 &correctionMs)
{
    correctionMs = 0;
    QByteArray startText;
    if (!FindNamedValue(BasicsOfLines(lines), QByteArrayLiteral("START_TIME"), startText))
        return false;
    double start = 0;
    if (!TryParseFloat(QString::fromLatin1(startText), start) || !std::isfinite(start))
        return false;
    bool found = false, result = false;
    ForEachValuesLine(lines, [&](const QByteArray &line) {
        TGndSample s;
        if (!ParseGndValueLine(line, s))
            return true;
        found = true;
        const double correction = start - (kUnixEpochDay + double(s.Seconds) / 86400.0);
        if (std::fabs(correction) < 3.0) {
            correctionMs = std::llround(correction * double(kDayMs));
            result = true;
        }
        return false;
    });
    return found && result;
}

namespace {

void Widen(TRemoteScan &scan, const QDateTime &t)
{
    if (!scan.Found) {
        scan.Found = true;
        scan.Earliest = scan.Latest = t;
        return;
    }
    if (t < scan.Earliest)
        scan.Earliest = t;
    if (t > scan.Latest)
        scan.Latest = t;
}

} // namespace

namespace {

TRemoteScan ScanGndLines(const TByteLines &lines)
{
    TRemoteScan scan;
    scan.Format = QStringLiteral("GND");
    qint64 correction = 0;
    const bool apply = GndStartTimeCorrection(lines, correction);
    ForEachValuesLine(lines, [&](const QByteArray &line) {
        TGndSample s;
        QDateTime t;
        if (ParseGndValueLine(line, s) && GndSampleTime(s.Seconds, apply, correction, t)) {
            ++scan.RowsWithTime;
            Widen(scan, t);
        } else {
            ++scan.RowsIgnored;
        }
        return true;
    });
    return scan;
}

} // namespace

TRemoteScan ScanGndInterval(const QByteArray &text) { return ScanGndLines(SplitRemoteLines(text)); }

// ---- device CSV ------------------------------------------------------------------

int CountOutsideQuotes(const QByteArray &line, char ch)
{
    int count = 0;
    bool inside = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c == '"') {
            if (inside && i + 1 < line.size() && line.at(i + 1) == '"') {
                ++i;
                continue;
            }
            inside = !inside;
        } else if (!inside && c == ch) {
            ++count;
        }
    }
    return count;
}

char DetectCsvDelimiter(const QByteArray &line)
{
    const int s = CountOutsideQuotes(line, ';'), c = CountOutsideQuotes(line, ','),
              t = CountOutsideQuotes(line, '\t');
    if (s < t && c <= t)
        return '\t';
    if (s < c && t <= c)
        return ',';
    return ';';
}

namespace {

QByteArray UnquoteField(const QByteArray &raw)
{
    if (!raw.startsWith('"'))
        return raw;
    QByteArray out;
    out.reserve(raw.size());
    qsizetype i = 1;
    for (; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (c == '"') {
            if (i + 1 < raw.size() && raw.at(i + 1) == '"') {
                out += '"';
                ++i;
                continue;
            }
            ++i;
            break;
        }
        out += c;
    }
    out += raw.mid(i);
    return out;
}

} // namespace

TByteLines SplitCsvFields(const QByteArray &line, char delimiter)
{
    TByteLines fields;
    bool inside = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c == '"') {
            if (inside && i + 1 < line.size() && line.at(i + 1) == '"') {
                ++i;
                continue;
            }
            inside = !inside;
            continue;
        }
        if (!inside && c == delimiter) {
            fields << UnquoteField(line.mid(start, i - start));
            start = i + 1;
        }
    }
    fields << UnquoteField(line.mid(start));
    return fields;
}

QString NormalizeHeaderName(const QString &text)
{
    // Character tests: a header may hold a million fields.
    const QString lower = text.trimmed().toLower();
    QString n;
    n.reserve(lower.size());
    for (const QChar c : lower) {
        const char16_t u = c.unicode();
        if (u != u' ' && u != u'\t' && u != u'_' && u != u'-' && u != u'/' && u != u'.')
            n += c;
    }
    return n;
}

TCsvColumns DetectDateTimeColumns(const TByteLines &fields)
{
    TCsvColumns cols;
    for (int i = 0; i < fields.size(); ++i) {
        QString n = NormalizeHeaderName(FieldText(fields.at(i)));
        n.remove(QChar(0xFEFF));
        const auto has = [&n](const char *w) { return n.contains(QLatin1String(w)); };
        // "Update time" names a time, not a date-time: "update" is no date.
        QString m = n;
        m.remove(QLatin1String("update"));
        const auto mHas = [&m](const char *w) { return m.contains(QLatin1String(w)); };
        if (cols.DateTime < 0 && (mHas("datetime") || mHas("timestamp") || mHas("dataora") || mHas("dateora")))
            cols.DateTime = i;
        if (cols.Date < 0 && (has("data") || (has("date") && !has("update"))))
            cols.Date = i;
        if (cols.Time < 0 && (has("ora") || has("time")))
            cols.Time = i;
        if (cols.DateTime >= 0 && cols.Date >= 0 && cols.Time >= 0)
            break; // later fields cannot change the result
    }
    return cols;
}

bool TryParseDatePart(const QString &text, QDate &date)
{
    date = QDate();
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    t.replace(QLatin1Char('\\'), QLatin1Char('/'));
    char sep = 0;
    for (char c : {'-', '.', '/'})
        if (t.contains(QLatin1Char(c))) {
            sep = c;
            break;
        }
    int y = 0, m = 0, d = 0;
    if (sep) {
        // Every part must be a whole number; the first three are kept. The
        // parts are cut as SplitCsvFields cuts them, which without a double
        // quote is a plain cut, made here without copies: a field may hold
        // millions of separators.
        QStringView first[3];
        qsizetype count = 0;
        const auto take = [&first, &count](QStringView part) {
            part = part.trimmed();
            bool ok = false;
            (void)part.toInt(&ok, 10);
            if (ok && count < 3)
                first[count] = part;
            ++count;
            return ok;
        };
        QStringList unquoted; // what the kept parts point into
        if (t.contains(QLatin1Char('"'))) {
            for (const QByteArray &part : SplitCsvFields(t.toUtf8(), sep))
                unquoted << FieldText(part);
            for (const QString &part : std::as_const(unquoted))
                if (!take(part))
                    return false;
        } else {
            for (const QStringView part : QStringView(t).tokenize(QLatin1Char(sep)))
                if (!take(part))
                    return false;
        }
        if (count < 3)
            return false;
        const int n0 = first[0].toInt(), n1 = first[1].toInt(), n2 = first[2].toInt();
        if (first[0].size() == 4) {
            y = n0, m = n1, d = n2;
        } else {
            d = n0, m = n1, y = n2;
            // Devices that write "05.01.24" mean 2024, never year 24.
            const auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
            if (first[2].size() == 2 && digit(first[2].at(0)) && digit(first[2].at(1)))
                y = 2000 + y;
        }
    } else {
        if (t.size() != 8)
            return false;
        if (!ParseWholeNumber(t.left(4), y) || !ParseWholeNumber(t.mid(4, 2), m) || !ParseWholeNumber(t.mid(6, 2), d))
            return false;
    }
    if (y < 1 || y > 9999)
        return false;
    date = QDate(y, m, d);
    return date.isValid();
}

bool TryParseTimePart(const QString &text, QTime &time)
{
    time = QTime();
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    t.replace(QLatin1Char('.'), QLatin1Char(':'));
    if (!t.contains(QLatin1Char(':'))) {
        if (t.size() == 4)
            t = t.left(2) + QLatin1Char(':') + t.mid(2);
        else if (t.size() == 6)
            t = t.left(2) + QLatin1Char(':') + t.mid(2, 2) + QLatin1Char(':') + t.mid(4);
    }
    const QStringList parts = t.split(QLatin1Char(':'));
    if (parts.size() < 2)
        return false;
    int h = 0, m = 0, s = 0;
    if (!ParseWholeNumber(parts.at(0), h) || !ParseWholeNumber(parts.at(1), m))
        return false;
    if (parts.size() > 2) {
        const QString sec = parts.at(2).trimmed().section(QLatin1Char(','), 0, 0);
        if (!sec.isEmpty() && !ParseWholeNumber(sec, s))
            return false;
    }
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
        return false;
    time = QTime(h, m, s);
    return time.isValid();
}

bool TryParseDateTimeText(const QString &text, QDateTime &moment)
{
    moment = QDateTime();
    QString t = text.trimmed();
    if (t.startsWith(QChar(0xFEFF)))
        t = t.mid(1).trimmed();
    if (t.isEmpty())
        return false;
    t.replace(QLatin1Char('T'), QLatin1Char(' '));
    t.replace(QLatin1Char('\t'), QLatin1Char(' '));
    while (t.contains(QLatin1String("  ")))
        t.replace(QLatin1String("  "), QLatin1String(" "));
    if (t.endsWith(QLatin1Char('Z')) || t.endsWith(QLatin1Char('z')))
        t.chop(1);
    QDate date;
    QTime time;
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    if (blank >= 0) {
        const QString datePart = t.left(blank).trimmed();
        const QString timePart = t.mid(blank + 1).trimmed().section(QLatin1Char(' '), 0, 0);
        if (TryParseDatePart(datePart, date) && TryParseTimePart(timePart, time)) {
            moment = QDateTime(date, time, Qt::UTC);
            return true;
        }
    }
    if (!TryParseDatePart(t, date))
        return false;
    moment = QDateTime(date, QTime(0, 0), Qt::UTC);
    return true;
}

bool TryRowDateTime(const TByteLines &fields, const TCsvColumns &columns, QDateTime &moment)
{
    moment = QDateTime();
    const auto within = [&fields](int c) { return c >= 0 && c < fields.size(); };
    if (within(columns.DateTime) && TryParseDateTimeText(FieldText(fields.at(columns.DateTime)), moment))
        return true;
    if (within(columns.Date)) {
        // A date alone takes the time column's time (midnight when it has
        // none); a cell holding date and time is read whole.
        const QString dateText = FieldText(fields.at(columns.Date));
        QDate d;
        if (TryParseDatePart(dateText, d)) {
            QTime t(0, 0);
            if (!within(columns.Time) || !TryParseTimePart(FieldText(fields.at(columns.Time)), t))
                t = QTime(0, 0);
            moment = QDateTime(d, t, Qt::UTC);
            return true;
        }
        if (TryParseDateTimeText(dateText, moment))
            return true;
    }
    if (fields.size() >= 2 && fields.at(1).contains(':')) {
        // Without a header: a date then a written-out time.
        QDate d;
        QTime t;
        if (TryParseDatePart(FieldText(fields.at(0)), d) && TryParseTimePart(FieldText(fields.at(1)), t)) {
            moment = QDateTime(d, t, Qt::UTC);
            return true;
        }
    }
    if (!fields.isEmpty() && TryParseDateTimeText(FieldText(fields.at(0)), moment))
        return true;
    if (fields.size() >= 2) {
        QDate d;
        QTime t;
        if (TryParseDatePart(FieldText(fields.at(0)), d) && TryParseTimePart(FieldText(fields.at(1)), t)) {
            moment = QDateTime(d, t, Qt::UTC);
            return true;
        }
    }
    moment = QDateTime();
    return false;
}

namespace {

bool AnyColumn(const TCsvColumns &c) { return c.Date >= 0 || c.Time >= 0 || c.DateTime >= 0; }

} // namespace

TCsvLayout AnalyzeCsvLayout(const TByteLines &lines)
{
    TCsvLayout layout;
    if (lines.size() > 2 && !IsBlankLine(lines.at(2))) {
        layout.Delimiter = DetectCsvDelimiter(lines.at(2));
        layout.Columns = DetectDateTimeColumns(SplitCsvFields(lines.at(2), layout.Delimiter));
        if (AnyColumn(layout.Columns)) {
            layout.HeaderLine = 2;
            layout.FirstDataLine = 3;
            layout.HasHeader = true;
            return layout;
        }
    }
    for (int i = 3; i < lines.size(); ++i) {
        if (IsBlankLine(lines.at(i)))
            continue;
        layout.Delimiter = DetectCsvDelimiter(lines.at(i));
        const TByteLines fields = SplitCsvFields(lines.at(i), layout.Delimiter);
        layout.Columns = DetectDateTimeColumns(fields);
        QDateTime t;
        const bool header = AnyColumn(layout.Columns) || !TryRowDateTime(fields, layout.Columns, t);
        if (header) {
            layout.HeaderLine = i;
            layout.HasHeader = true;
            layout.FirstDataLine = i + 1;
        } else {
            layout.FirstDataLine = i;
        }
        break;
    }
    return layout;
}

namespace {

TRemoteScan ScanCsvLines(const TByteLines &lines)
{
    TRemoteScan scan;
    scan.Format = QStringLiteral("CSV");
    const TCsvLayout layout = AnalyzeCsvLayout(lines);
    if (layout.FirstDataLine < 0)
        return scan;
    for (int i = layout.FirstDataLine; i < lines.size(); ++i) {
        if (IsBlankLine(lines.at(i)))
            continue;
        QDateTime t;
        if (TryRowDateTime(SplitCsvFields(lines.at(i), layout.Delimiter), layout.Columns, t)) {
            ++scan.RowsWithTime;
            Widen(scan, t);
        } else {
            ++scan.RowsIgnored;
        }
    }
    return scan;
}

} // namespace

TRemoteScan ScanCsvInterval(const QByteArray &text) { return ScanCsvLines(SplitRemoteLines(text)); }

TRemoteScan ScanRemoteInterval(const QByteArray &text)
{
    // One cut into lines for both the test and the scan.
    const TByteLines lines = SplitRemoteLines(text);
    return IsGndLines(lines) ? ScanGndLines(lines) : ScanCsvLines(lines);
}

// ---- metadata and export ------------------------------------------------------------

TByteLines RemoteMetaEntries(const QByteArray &text, const QString &url)
{
    if (IsGndText(text))
        return TByteLines{QByteArrayLiteral("FORMAT=VEGAMET GND")} + ParseGndBasics(text);
    return {QByteArrayLiteral("FORMAT=CSV"), QByteArrayLiteral("URL=") + url.toUtf8(),
            QByteArrayLiteral("DIMENSIUNE=") + QByteArray::number(text.size() / 1024) + QByteArrayLiteral(" KB")};
}

QByteArray CsvQuoteBytes(const QByteArray &text)
{
    QByteArray q = text;
    q.replace("\"", "\"\"");
    return '"' + q + '"';
}

namespace {

// Lines into an export file, in blocks of about 1 MiB.
class TLineWriter {
public:
    explicit TLineWriter(TExportFileWriter &file) : file_(file) { buffer_.reserve(1 << 20); }
    void Line(const QByteArray &line)
    {
        buffer_ += line;
        buffer_ += "\r\n";
        if (buffer_.size() >= (1 << 20))
            Flush();
    }
    void Flush()
    {
        file_.Write(buffer_);
        buffer_.clear();
    }

private:
    TExportFileWriter &file_;
    QByteArray buffer_;
};

bool InInterval(const QDateTime &t, const QDateTime &start, const QDateTime &end)
{
    const qint64 ms = MsOf(t);
    return ms >= MsOf(start) && ms <= MsOf(end);
}

} // namespace

TRemoteExportResult WriteRemoteExport(const QString &fileName, const QByteArray &text, const QString &format,
                                      const QDateTime &start, const QDateTime &end)
{
    TRemoteExportResult r;
    const TByteLines lines = SplitRemoteLines(text);
    const bool looksGnd = IsGndLines(lines);
    const QString fmt = format.isEmpty() ? (looksGnd ? QStringLiteral("GND") : QStringLiteral("CSV")) : format;
    const bool gnd = fmt.compare(QLatin1String("GND"), Qt::CaseInsensitive) == 0 || looksGnd;
    r.Format = fmt;
    TCsvLayout layout;
    if (!gnd) {
        layout = AnalyzeCsvLayout(lines);
        if (layout.FirstDataLine < 0) {
            r.Status = TRemoteExportStatus::EmptyCsv;
            return r;
        }
    }
    TExportFileWriter file(fileName);
    if (!file.Open()) {
        r.Error = file.Error();
        return r;
    }
    TLineWriter out(file);
    if (gnd) {
        out.Line(CsvQuoteBytes("Format") + ';' + CsvQuoteBytes("VEGAMET GND"));
        for (const QByteArray &e : BasicsOfLines(lines)) {
            const qsizetype eq = e.indexOf('=');
            out.Line(CsvQuoteBytes(e.left(eq)) + ';' + CsvQuoteBytes(e.mid(eq + 1)));
        }
        out.Line(QByteArray());
        out.Line(QByteArrayLiteral("\"Data\";\"Ora\";\"Valoare\";\"Status\";\"Timestamp numeric\""));
        qint64 correction = 0;
        const bool apply = GndStartTimeCorrection(lines, correction);
        ForEachValuesLine(lines, [&](const QByteArray &line) {
            TGndSample s;
            QDateTime t;
            if (!ParseGndValueLine(line, s) || !GndSampleTime(s.Seconds, apply, correction, t)) {
                ++r.Ignored;
                return true;
            }
            ++r.WithTime;
            if (InInterval(t, start, end)) {
                ++r.Exported;
                out.Line(CsvQuoteBytes(t.toString(QStringLiteral("yyyy-MM-dd")).toLatin1()) + ';'
                         + CsvQuoteBytes(t.toString(QStringLiteral("HH:mm:ss")).toLatin1()) + ';'
                         + CsvQuoteBytes(s.Value) + ';' + CsvQuoteBytes(s.Status) + ';' + CsvQuoteBytes(s.Stamp));
            }
            return true;
        });
    } else {
        for (int i = 0; i < 3 && i < lines.size(); ++i)
            out.Line(lines.at(i));
        if (layout.HasHeader && layout.HeaderLine > 2)
            out.Line(lines.at(layout.HeaderLine));
        for (int i = layout.FirstDataLine; i < lines.size(); ++i) {
            const QByteArray &line = lines.at(i);
            if (IsBlankLine(line))
                continue;
            QDateTime t;
            if (!TryRowDateTime(SplitCsvFields(line, layout.Delimiter), layout.Columns, t)) {
                ++r.Ignored;
                continue;
            }
            ++r.WithTime;
            if (InInterval(t, start, end)) {
                ++r.Exported;
                out.Line(line);
            }
        }
    }
    out.Flush();
    if (!file.Commit()) {
        r.Error = file.Error();
        return r;
    }
    r.Status = TRemoteExportStatus::Written;
    return r;
}
