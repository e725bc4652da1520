#include "UnitRemoteHistoryFiles.h"

#include "UnitHistoryExport.h"
#include "functions4all.h"

#include <algorithm>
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
    // One pass: a replace of CR LF moves the tail once per thousand matches.
    QByteArray out;
    out.reserve(text.size());
    const char *d = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (d[i] == '\r') {
            out += '\n';
            if (i + 1 < n && d[i + 1] == '\n')
                ++i;
        } else {
            out += d[i];
        }
    }
    return out;
}

TByteLines SplitRemoteLines(const QByteArray &text)
{
    TByteLines lines;
    TRemoteLineCursor cursor(text);
    QByteArrayView line;
    while (cursor.Next(line))
        lines << line.toByteArray();
    return lines;
}

bool TRemoteLineCursor::Next(QByteArrayView &line)
{
    const qsizetype n = text_.size();
    if (pos_ >= n)
        return false;
    const char *d = text_.data();
    qsizetype i = pos_;
    while (i < n && d[i] != '\n' && d[i] != '\r')
        ++i;
    line = text_.sliced(pos_, i - pos_);
    if (i < n)
        i += (d[i] == '\r' && i + 1 < n && d[i + 1] == '\n') ? 2 : 1;
    pos_ = i;
    ++index_;
    return true;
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

bool IsBlankLine(QByteArrayView line) { return TrimmedView(line).isEmpty(); }

bool TrimmedIs(QByteArrayView line, const char *upper)
{
    return TrimmedView(line).compare(QByteArrayView(upper), Qt::CaseInsensitive) == 0;
}

// The lines of a list read like those of a text, for the callers that hold
// a list.
class TListLineCursor {
public:
    explicit TListLineCursor(const TByteLines &lines) : lines_(lines) {}
    bool Next(QByteArrayView &line)
    {
        if (index_ + 1 >= lines_.size())
            return false;
        line = lines_.at(++index_);
        return true;
    }
    qsizetype Index() const { return index_; }

private:
    const TByteLines &lines_;
    qsizetype index_ = -1;
};

// Every reader walks the lines in order, as often as it needs: no list of
// them is built, so a file of millions of empty lines costs no memory.
template <typename Cursor> bool IsGndLines(Cursor cursor)
{
    QByteArrayView line;
    bool any = false;
    while (cursor.Next(line))
        if (!IsBlankLine(line)) {
            any = true;
            break;
        }
    if (!any)
        return false;
    const bool firstIsBasics = TrimmedIs(line, "[BASICS]");
    bool basics = false, values = false;
    do {
        basics = basics || TrimmedIs(line, "[BASICS]");
        values = values || TrimmedIs(line, "[VALUES]");
        if (basics && values)
            return true;
    } while (cursor.Next(line));
    return firstIsBasics;
}

} // namespace

QDateTime EarliestHistoryMoment() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }

QDateTime LatestHistoryMoment() { return QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC); }

// ---- GND -------------------------------------------------------------------------

bool IsGndText(const QByteArray &text) { return IsGndLines(TRemoteLineCursor(text)); }

bool GndSectionName(QByteArrayView line, QByteArray &name)
{
    const QByteArrayView t = TrimmedView(line);
    if (t.size() <= 2 || !t.startsWith('[') || !t.endsWith(']'))
        return false;
    name = TrimmedView(t.sliced(1, t.size() - 2)).toByteArray().toUpper();
    return true;
}

namespace {

// One BASICS entry, "key" "=" "value", as its key and value views.
struct TBasicsEntry {
    QByteArrayView Key, Value;
};

// fn(entry) for every BASICS entry in file order, until fn gives false.
template <typename Cursor, typename Fn> void ForEachBasicsEntry(Cursor cursor, Fn fn)
{
    QByteArray section;
    QByteArrayView line;
    while (cursor.Next(line)) {
        QByteArray name;
        if (GndSectionName(line, name)) {
            section = name;
            continue;
        }
        if (section != kBasics)
            continue;
        const QByteArrayView t = TrimmedView(line);
        if (t.isEmpty() || t.startsWith('['))
            continue;
        qsizetype cut = t.indexOf(';');
        if (cut < 0) {
            const qsizetype space = t.indexOf(' '), tab = t.indexOf('\t');
            cut = space < 0 ? tab : (tab < 0 ? space : qMin(space, tab));
        }
        if (cut < 0)
            continue;
        const QByteArrayView key = TrimmedView(t.first(cut));
        if (key.isEmpty())
            continue;
        if (!fn(TBasicsEntry{key, TrimmedView(t.sliced(cut + 1))}))
            return;
    }
}

QByteArray EntryText(const TBasicsEntry &e) { return e.Key.toByteArray() + '=' + e.Value.toByteArray(); }

template <typename Cursor> TByteLines BasicsOfLines(Cursor cursor, qsizetype limit = -1)
{
    TByteLines entries;
    ForEachBasicsEntry(cursor, [&](const TBasicsEntry &e) {
        entries << EntryText(e);
        return limit < 0 || entries.size() < limit;
    });
    return entries;
}

// Walks the VALUES lines: fn(line) for every non-blank line there.
template <typename Cursor, typename Fn> void ForEachValuesLine(Cursor cursor, Fn fn)
{
    QByteArray section;
    QByteArrayView line;
    while (cursor.Next(line)) {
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

// FindNamedValue on the entries as they are read, without keeping them.
template <typename Cursor> bool FindBasicsValue(Cursor cursor, QByteArrayView key, QByteArray &value)
{
    value.clear();
    bool found = false;
    ForEachBasicsEntry(cursor, [&](const TBasicsEntry &e) {
        // The entry's text before its first "=": a key may hold one itself.
        const qsizetype eq = e.Key.indexOf('=');
        const QByteArrayView name = eq < 0 ? e.Key : e.Key.first(eq);
        if (name.compare(key, Qt::CaseInsensitive) != 0)
            return true;
        value = eq < 0 ? e.Value.toByteArray() : e.Key.sliced(eq + 1).toByteArray() + '=' + e.Value.toByteArray();
        found = true;
        return false;
    });
    return found;
}

} // namespace

TByteLines ParseGndBasics(const QByteArray &text) { return BasicsOfLines(TRemoteLineCursor(text)); }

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

bool ParseGndValueLine(QByteArrayView line, TGndSample &sample)
{
    sample = TGndSample();
    const QByteArrayView t = TrimmedView(line);
    // The first three fields; a line may hold millions more.
    QByteArrayView fields[3];
    qsizetype start = 0;
    for (int i = 0; i < 3; ++i) {
        if (start > t.size())
            return false;
        const qsizetype cut = t.indexOf(';', start);
        if (cut < 0 && i < 2)
            return false;
        const qsizetype end = cut < 0 ? t.size() : cut;
        QByteArrayView f = TrimmedView(t.sliced(start, end - start));
        if (f.size() >= 2 && f.startsWith('"') && f.endsWith('"'))
            f = TrimmedView(f.sliced(1, f.size() - 2));
        fields[i] = f;
        start = end + 1;
    }
    sample.Value = fields[0].toByteArray();
    sample.Status = fields[1].toByteArray();
    sample.Stamp = fields[2].toByteArray();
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

namespace {

template <typename Cursor> bool StartTimeCorrection(const Cursor &lines, qint64 &correctionMs)
{
    correctionMs = 0;
    QByteArray startText;
    if (!FindBasicsValue(lines, "START_TIME", startText))
        return false;
    double start = 0;
    if (!TryParseFloat(QString::fromLatin1(startText), start) || !std::isfinite(start))
        return false;
    bool found = false, result = false;
    ForEachValuesLine(lines, [&](QByteArrayView line) {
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

} // namespace

bool GndStartTimeCorrection(const TByteLines &lines, qint64 &correctionMs)
{
    return StartTimeCorrection(TListLineCursor(lines), correctionMs);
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

template <typename Cursor> TRemoteScan ScanGndLines(const Cursor &lines)
{
    TRemoteScan scan;
    scan.Format = QStringLiteral("GND");
    qint64 correction = 0;
    const bool apply = StartTimeCorrection(lines, correction);
    ForEachValuesLine(lines, [&](QByteArrayView line) {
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

TRemoteScan ScanGndInterval(const QByteArray &text) { return ScanGndLines(TRemoteLineCursor(text)); }

// ---- device CSV ------------------------------------------------------------------

int CountOutsideQuotes(QByteArrayView line, char ch)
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

char DetectCsvDelimiter(QByteArrayView line)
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

QByteArray UnquoteField(QByteArrayView raw)
{
    if (!raw.startsWith('"'))
        return raw.toByteArray();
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
    out += raw.sliced(i);
    return out;
}

// fn(index, raw field) for every field of the line, cut at every delimiter
// outside double quotes, until fn gives false. No list is built: a line may
// hold millions of fields, of which a reader needs a few.
template <typename Fn> void ForEachCsvField(QByteArrayView line, char delimiter, Fn fn)
{
    bool inside = false;
    qsizetype start = 0, index = 0;
    const char *d = line.data();
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = d[i];
        if (c == '"') {
            if (inside && i + 1 < n && d[i + 1] == '"') {
                ++i;
                continue;
            }
            inside = !inside;
            continue;
        }
        if (!inside && c == delimiter) {
            if (!fn(index++, line.sliced(start, i - start)))
                return;
            start = i + 1;
        }
    }
    fn(index, line.sliced(start));
}

// The fields of a row that a time is read from: the first two and the three
// columns, unquoted; the others are passed over.
class TRowFields {
public:
    TRowFields(const TCsvColumns &columns) : wanted_{0, 1, columns.Date, columns.Time, columns.DateTime}
    {
        for (int w : wanted_)
            last_ = std::max<qsizetype>(last_, w);
    }
    void Read(QByteArrayView line, char delimiter)
    {
        seen_ = 0;
        ForEachCsvField(line, delimiter, [this](qsizetype index, QByteArrayView raw) {
            seen_ = index + 1;
            for (int k = 0; k < 5; ++k)
                if (wanted_[k] == index)
                    text_[k] = UnquoteField(raw);
            return index < last_;
        });
    }
    void Take(const TByteLines &fields)
    {
        seen_ = fields.size();
        for (int k = 0; k < 5; ++k)
            if (wanted_[k] >= 0 && wanted_[k] < fields.size())
                text_[k] = fields.at(wanted_[k]);
    }
    // Whether the row has a field `index` (the fields past the last wanted
    // one are not counted, and need not be).
    bool Within(int index) const { return index >= 0 && index < seen_; }
    const QByteArray &At(int index) const
    {
        for (int k = 0; k < 5; ++k)
            if (wanted_[k] == index)
                return text_[k];
        static const QByteArray none;
        return none;
    }

private:
    int wanted_[5];
    QByteArray text_[5];
    qsizetype last_ = 1;
    qsizetype seen_ = 0;
};

} // namespace

TByteLines SplitCsvFields(QByteArrayView line, char delimiter)
{
    TByteLines fields;
    ForEachCsvField(line, delimiter, [&fields](qsizetype, QByteArrayView raw) {
        fields << UnquoteField(raw);
        return true;
    });
    return fields;
}

QString NormalizeHeaderName(const QString &text)
{
    // Character tests: a header may hold a million fields.
    QString n = text.trimmed().toLower();
    QChar *d = n.data();
    qsizetype w = 0;
    for (qsizetype r = 0; r < n.size(); ++r) {
        const char16_t u = d[r].unicode();
        if (u != u' ' && u != u'\t' && u != u'_' && u != u'-' && u != u'/' && u != u'.')
            d[w++] = d[r];
    }
    n.truncate(w);
    return n;
}

namespace {

// The columns a header field names, by its normalised name; false once all
// three are known and later fields cannot change them.
bool NoteHeaderName(const QString &name, int index, TCsvColumns &cols)
{
    QString n = name;
    n.remove(QChar(0xFEFF));
    const auto has = [&n](const char *w) { return n.contains(QLatin1String(w)); };
    // "Update time" names a time, not a date-time: "update" is no date.
    QString m = n;
    m.remove(QLatin1String("update"));
    const auto mHas = [&m](const char *w) { return m.contains(QLatin1String(w)); };
    if (cols.DateTime < 0 && (mHas("datetime") || mHas("timestamp") || mHas("dataora") || mHas("dateora")))
        cols.DateTime = index;
    if (cols.Date < 0 && (has("data") || (has("date") && !has("update"))))
        cols.Date = index;
    if (cols.Time < 0 && (has("ora") || has("time")))
        cols.Time = index;
    return !(cols.DateTime >= 0 && cols.Date >= 0 && cols.Time >= 0);
}

// NoteHeaderName of one field. A field without a letter names no column:
// it is passed over without building its name (a header of millions of
// empty fields).
bool NoteHeaderField(QByteArrayView field, qsizetype index, TCsvColumns &cols)
{
    bool letter = false;
    for (const char c : field)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80) {
            letter = true;
            break;
        }
    if (!letter)
        return true;
    return NoteHeaderName(NormalizeHeaderName(QString::fromUtf8(field)), int(index), cols);
}

TCsvColumns HeaderColumnsOfLine(QByteArrayView line, char delimiter)
{
    TCsvColumns cols;
    ForEachCsvField(line, delimiter, [&cols](qsizetype index, QByteArrayView raw) {
        if (raw.startsWith('"'))
            return NoteHeaderField(UnquoteField(raw), index, cols);
        return NoteHeaderField(raw, index, cols);
    });
    return cols;
}

} // namespace

TCsvColumns DetectDateTimeColumns(const TByteLines &fields)
{
    TCsvColumns cols;
    for (int i = 0; i < fields.size(); ++i)
        if (!NoteHeaderField(fields.at(i), i, cols))
            break;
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
        QString kept[3]; // what the kept parts point into, when unquoted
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
        if (t.contains(QLatin1Char('"'))) {
            const QByteArray bytes = t.toUtf8();
            bool ok = true;
            ForEachCsvField(bytes, sep, [&](qsizetype index, QByteArrayView raw) {
                const QString part = FieldText(UnquoteField(raw));
                if (index < 3) {
                    kept[index] = part;
                    ok = take(kept[index]);
                } else {
                    ok = take(part);
                }
                return ok;
            });
            if (!ok)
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
    // The first three parts; further ones are ignored (a field may hold
    // millions of colons).
    QStringView parts[3];
    int count = 0;
    for (const QStringView part : QStringView(t).tokenize(QLatin1Char(':'))) {
        parts[count++] = part;
        if (count == 3)
            break;
    }
    if (count < 2)
        return false;
    int h = 0, m = 0, s = 0;
    if (!ParseWholeNumber(parts[0].toString(), h) || !ParseWholeNumber(parts[1].toString(), m))
        return false;
    if (count > 2) {
        QStringView sec = parts[2].trimmed();
        const qsizetype comma = sec.indexOf(QLatin1Char(','));
        if (comma >= 0)
            sec = sec.first(comma);
        if (!sec.isEmpty() && !ParseWholeNumber(sec.toString(), s))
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
    // "T" and TAB become blanks and runs of blanks shrink to one, in one
    // pass in place: a replace loop costs the square of a long run.
    {
        QChar *d = t.data();
        qsizetype w = 0;
        bool blank = false;
        for (qsizetype r = 0; r < t.size(); ++r) {
            QChar ch = d[r];
            if (ch == QLatin1Char('T') || ch == QLatin1Char('\t'))
                ch = QLatin1Char(' ');
            const bool isBlank = ch == QLatin1Char(' ');
            if (!(isBlank && blank))
                d[w++] = ch;
            blank = isBlank;
        }
        t.truncate(w);
    }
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

namespace {

bool RowDateTime(const TRowFields &fields, const TCsvColumns &columns, QDateTime &moment)
{
    moment = QDateTime();
    if (fields.Within(columns.DateTime) && TryParseDateTimeText(FieldText(fields.At(columns.DateTime)), moment))
        return true;
    if (fields.Within(columns.Date)) {
        // A date alone takes the time column's time (midnight when it has
        // none); a cell holding date and time is read whole.
        const QString dateText = FieldText(fields.At(columns.Date));
        QDate d;
        if (TryParseDatePart(dateText, d)) {
            QTime t(0, 0);
            if (!fields.Within(columns.Time) || !TryParseTimePart(FieldText(fields.At(columns.Time)), t))
                t = QTime(0, 0);
            moment = QDateTime(d, t, Qt::UTC);
            return true;
        }
        if (TryParseDateTimeText(dateText, moment))
            return true;
    }
    if (fields.Within(1) && fields.At(1).contains(':')) {
        // Without a header: a date then a written-out time.
        QDate d;
        QTime t;
        if (TryParseDatePart(FieldText(fields.At(0)), d) && TryParseTimePart(FieldText(fields.At(1)), t)) {
            moment = QDateTime(d, t, Qt::UTC);
            return true;
        }
    }
    if (fields.Within(0) && TryParseDateTimeText(FieldText(fields.At(0)), moment))
        return true;
    if (fields.Within(1)) {
        QDate d;
        QTime t;
        if (TryParseDatePart(FieldText(fields.At(0)), d) && TryParseTimePart(FieldText(fields.At(1)), t)) {
            moment = QDateTime(d, t, Qt::UTC);
            return true;
        }
    }
    moment = QDateTime();
    return false;
}

} // namespace

bool TryRowDateTime(const TByteLines &fields, const TCsvColumns &columns, QDateTime &moment)
{
    TRowFields row(columns);
    row.Take(fields);
    return RowDateTime(row, columns, moment);
}

namespace {

bool AnyColumn(const TCsvColumns &c) { return c.Date >= 0 || c.Time >= 0 || c.DateTime >= 0; }

template <typename Cursor> TCsvLayout CsvLayoutOf(Cursor cursor)
{
    TCsvLayout layout;
    QByteArrayView line;
    while (cursor.Index() < 2 && cursor.Next(line)) {
    }
    if (cursor.Index() == 2 && !IsBlankLine(line)) {
        layout.Delimiter = DetectCsvDelimiter(line);
        layout.Columns = HeaderColumnsOfLine(line, layout.Delimiter);
        if (AnyColumn(layout.Columns)) {
            layout.HeaderLine = 2;
            layout.FirstDataLine = 3;
            layout.HasHeader = true;
            return layout;
        }
    }
    while (cursor.Next(line)) {
        if (IsBlankLine(line))
            continue;
        const int i = int(cursor.Index());
        layout.Delimiter = DetectCsvDelimiter(line);
        layout.Columns = HeaderColumnsOfLine(line, layout.Delimiter);
        bool header = AnyColumn(layout.Columns);
        if (!header) {
            TRowFields fields(layout.Columns);
            fields.Read(line, layout.Delimiter);
            QDateTime t;
            header = !RowDateTime(fields, layout.Columns, t);
        }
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

} // namespace

TCsvLayout AnalyzeCsvLayout(const TByteLines &lines) { return CsvLayoutOf(TListLineCursor(lines)); }

namespace {

// fn(line) for every non-blank line from the first data line on.
template <typename Cursor, typename Fn> void ForEachCsvDataLine(Cursor cursor, const TCsvLayout &layout, Fn fn)
{
    QByteArrayView line;
    while (cursor.Next(line))
        if (cursor.Index() >= layout.FirstDataLine && !IsBlankLine(line))
            fn(line);
}

template <typename Cursor> TRemoteScan ScanCsvLines(const Cursor &lines)
{
    TRemoteScan scan;
    scan.Format = QStringLiteral("CSV");
    const TCsvLayout layout = CsvLayoutOf(lines);
    if (layout.FirstDataLine < 0)
        return scan;
    TRowFields fields(layout.Columns);
    ForEachCsvDataLine(lines, layout, [&](QByteArrayView line) {
        fields.Read(line, layout.Delimiter);
        QDateTime t;
        if (RowDateTime(fields, layout.Columns, t)) {
            ++scan.RowsWithTime;
            Widen(scan, t);
        } else {
            ++scan.RowsIgnored;
        }
    });
    return scan;
}

} // namespace

TRemoteScan ScanCsvInterval(const QByteArray &text) { return ScanCsvLines(TRemoteLineCursor(text)); }

TRemoteScan ScanRemoteInterval(const QByteArray &text)
{
    const TRemoteLineCursor lines(text);
    return IsGndLines(lines) ? ScanGndLines(lines) : ScanCsvLines(lines);
}

// ---- metadata and export ------------------------------------------------------------

TByteLines RemoteMetaEntries(const QByteArray &text, const QString &url)
{
    const TRemoteLineCursor lines(text);
    if (IsGndLines(lines))
        return TByteLines{QByteArrayLiteral("FORMAT=VEGAMET GND")} + BasicsOfLines(lines, kRemoteMetaMaxEntries);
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
    void Line(QByteArrayView line)
    {
        buffer_.append(line);
        buffer_.append("\r\n");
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
    const TRemoteLineCursor lines(text);
    const bool looksGnd = IsGndLines(lines);
    const QString fmt = format.isEmpty() ? (looksGnd ? QStringLiteral("GND") : QStringLiteral("CSV")) : format;
    const bool gnd = fmt.compare(QLatin1String("GND"), Qt::CaseInsensitive) == 0 || looksGnd;
    r.Format = fmt;
    TCsvLayout layout;
    if (!gnd) {
        layout = CsvLayoutOf(lines);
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
        ForEachBasicsEntry(lines, [&out](const TBasicsEntry &e) {
            const QByteArray entry = EntryText(e);
            const qsizetype eq = entry.indexOf('=');
            out.Line(CsvQuoteBytes(entry.left(eq)) + ';' + CsvQuoteBytes(entry.mid(eq + 1)));
            return true;
        });
        out.Line(QByteArray());
        out.Line(QByteArrayLiteral("\"Data\";\"Ora\";\"Valoare\";\"Status\";\"Timestamp numeric\""));
        qint64 correction = 0;
        const bool apply = StartTimeCorrection(lines, correction);
        ForEachValuesLine(lines, [&](QByteArrayView line) {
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
        // The preamble and a header below it, copied as they stand.
        TRemoteLineCursor head = lines;
        QByteArrayView headLine;
        while (head.Next(headLine) && head.Index() < layout.FirstDataLine)
            if (head.Index() < 3 || (layout.HasHeader && head.Index() == layout.HeaderLine))
                out.Line(headLine);
        TRowFields fields(layout.Columns);
        ForEachCsvDataLine(lines, layout, [&](QByteArrayView line) {
            fields.Read(line, layout.Delimiter);
            QDateTime t;
            if (!RowDateTime(fields, layout.Columns, t)) {
                ++r.Ignored;
                return;
            }
            ++r.WithTime;
            if (InInterval(t, start, end)) {
                ++r.Exported;
                out.Line(line);
            }
        });
    }
    out.Flush();
    if (!file.Commit()) {
        r.Error = file.Error();
        return r;
    }
    r.Status = TRemoteExportStatus::Written;
    return r;
}
