#include "UnitRemoteHistoryFiles.h"

#include "UnitHistoryExport.h"
#include "functions4all.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace {

constexpr qint64 kDayMs = 86400000;
// Day number of 1970-01-01 (day 0 is 1899-12-30).
constexpr double kUnixEpochDay = 25569.0;

bool IsBlankByte(char c) { return static_cast<unsigned char>(c) <= ' '; }

QString FieldText(const QByteArray &field) { return QString::fromUtf8(field); }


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
    const char *d = text.data();
    qsizetype a = 0, b = text.size();
    while (a < b && IsBlankByte(d[a]))
        ++a;
    while (b > a && IsBlankByte(d[b - 1]))
        --b;
    return QByteArrayView(d + a, b - a);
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

enum class TGndSection { None, Basics, Values, Other };

// Whether a trimmed line starts a section (as GndSectionName reads it), and
// which, without building its name.
bool StartsSection(QByteArrayView t, TGndSection &section)
{
    if (t.size() <= 2 || t.front() != '[' || t.back() != ']')
        return false;
    const QByteArrayView name = TrimmedView(t.sliced(1, t.size() - 2));
    const auto is = [&name](const char *upper) {
        return name.size() == 6 && name.compare(QByteArrayView(upper, 6), Qt::CaseInsensitive) == 0;
    };
    section = is("BASICS") ? TGndSection::Basics : is("VALUES") ? TGndSection::Values : TGndSection::Other;
    return true;
}

// fn(entry) for every BASICS entry in file order, until fn gives false.
template <typename Cursor, typename Fn> void ForEachBasicsEntry(Cursor cursor, Fn fn)
{
    TGndSection section = TGndSection::None;
    QByteArrayView line;
    while (cursor.Next(line)) {
        const QByteArrayView t = TrimmedView(line);
        if (StartsSection(t, section) || section != TGndSection::Basics || t.isEmpty() || t.front() == '[')
            continue;
        // At the first ";", else at the first blank or TAB.
        qsizetype cut = -1, blank = -1;
        const char *d = t.data();
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (d[i] == ';') {
                cut = i;
                break;
            }
            if (blank < 0 && (d[i] == ' ' || d[i] == '\t'))
                blank = i;
        }
        if (cut < 0)
            cut = blank;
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

template <typename Cursor> TByteLines BasicsOfLines(Cursor cursor)
{
    TByteLines entries;
    ForEachBasicsEntry(cursor, [&](const TBasicsEntry &e) {
        entries << EntryText(e);
        return true;
    });
    return entries;
}

// Walks the VALUES lines: fn(line) for every non-blank line there.
template <typename Cursor, typename Fn> void ForEachValuesLine(Cursor cursor, Fn fn)
{
    TGndSection section = TGndSection::None;
    QByteArrayView line;
    while (cursor.Next(line)) {
        const QByteArrayView t = TrimmedView(line);
        if (StartsSection(t, section))
            continue;
        if (section == TGndSection::Values && !t.isEmpty())
            if (!fn(line))
                return;
    }
}

// Whether the entry's name (its text "key=value" before the first "=",
// which a key may hold itself) is `key`, ignoring case; its value then.
bool EntryNamed(const TBasicsEntry &e, QByteArrayView key, QByteArray &value)
{
    const qsizetype eq = e.Key.indexOf('=');
    const QByteArrayView name = eq < 0 ? e.Key : e.Key.first(eq);
    if (name.compare(key, Qt::CaseInsensitive) != 0)
        return false;
    value = eq < 0 ? e.Value.toByteArray() : e.Key.sliced(eq + 1).toByteArray() + '=' + e.Value.toByteArray();
    return true;
}

// FindNamedValue on the entries as they are read, without keeping them.
template <typename Cursor> bool FindBasicsValue(Cursor cursor, QByteArrayView key, QByteArray &value)
{
    value.clear();
    bool found = false;
    ForEachBasicsEntry(cursor, [&](const TBasicsEntry &e) {
        found = EntryNamed(e, key, value);
        return !found;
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

namespace {

// The three fields of a sample line, in place: the export and the scans read
// millions of them.
struct TGndFields {
    QByteArrayView Value, Status, Stamp;
    qint64 Seconds = 0;
    bool Cut = false; // three fields were found
};

bool ReadGndFields(QByteArrayView line, TGndFields &sample)
{
    sample = TGndFields();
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
    sample.Value = fields[0];
    sample.Status = fields[1];
    sample.Stamp = fields[2];
    sample.Cut = true;
    bool ok = false;
    sample.Seconds = fields[2].toLongLong(&ok, 10);
    if (!ok)
        sample.Seconds = 0;
    return ok;
}

qint64 EarliestMs()
{
    static const qint64 ms = MsOf(EarliestHistoryMoment());
    return ms;
}

qint64 LatestMs()
{
    static const qint64 ms = MsOf(LatestHistoryMoment());
    return ms;
}

// GndSampleTime as milliseconds since 1970, without a date-time value.
bool SampleMs(qint64 seconds, bool applyCorrection, qint64 correctionMs, qint64 &ms)
{
    ms = 0;
    // Far outside the years a date holds: refused before the milliseconds
    // could overflow.
    const qint64 lo = EarliestMs() / 1000 - 4 * 86400;
    const qint64 hi = LatestMs() / 1000 + 4 * 86400;
    if (seconds < lo || seconds > hi)
        return false;
    ms = seconds * 1000 + (applyCorrection ? correctionMs : 0);
    return ms >= EarliestMs() && ms <= LatestMs();
}

} // namespace

bool ParseGndValueLine(QByteArrayView line, TGndSample &sample)
{
    sample = TGndSample();
    TGndFields f;
    const bool ok = ReadGndFields(line, f);
    if (f.Cut) {
        sample.Value = f.Value.toByteArray();
        sample.Status = f.Status.toByteArray();
        sample.Stamp = f.Stamp.toByteArray();
    }
    sample.Seconds = f.Seconds;
    return ok;
}

bool GndSampleTime(qint64 seconds, bool applyCorrection, qint64 correctionMs, QDateTime &moment)
{
    moment = QDateTime();
    qint64 ms = 0;
    if (!SampleMs(seconds, applyCorrection, correctionMs, ms))
        return false;
    moment = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    return true;
}

bool UnixSecondsToDateTime(qint64 seconds, QDateTime &moment) { return GndSampleTime(seconds, false, 0, moment); }

namespace {

// START_TIME as a day number.
bool StartTimeDays(const QByteArray &text, double &days)
{
    days = 0;
    return TryParseFloat(QString::fromLatin1(text), days) && std::isfinite(days);
}

// The correction of a START_TIME against the first sample's seconds: true
// when they lie less than 3 days apart.
bool CorrectionOf(double startDays, qint64 firstSeconds, qint64 &correctionMs)
{
    const double correction = startDays - (kUnixEpochDay + double(firstSeconds) / 86400.0);
    if (std::fabs(correction) >= 3.0)
        return false;
    correctionMs = std::llround(correction * double(kDayMs));
    return true;
}

template <typename Cursor> bool StartTimeCorrection(const Cursor &lines, qint64 &correctionMs)
{
    correctionMs = 0;
    QByteArray startText;
    double start = 0;
    if (!FindBasicsValue(lines, "START_TIME", startText) || !StartTimeDays(startText, start))
        return false;
    bool result = false;
    ForEachValuesLine(lines, [&](QByteArrayView line) {
        TGndFields s;
        if (!ReadGndFields(line, s))
            return true;
        result = CorrectionOf(start, s.Seconds, correctionMs);
        return false;
    });
    return result;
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
    qint64 earliest = 0, latest = 0;
    ForEachValuesLine(lines, [&](QByteArrayView line) {
        TGndFields s;
        qint64 ms = 0;
        if (ReadGndFields(line, s) && SampleMs(s.Seconds, apply, correction, ms)) {
            earliest = scan.RowsWithTime == 0 ? ms : qMin(earliest, ms);
            latest = scan.RowsWithTime == 0 ? ms : qMax(latest, ms);
            ++scan.RowsWithTime;
        } else {
            ++scan.RowsIgnored;
        }
        return true;
    });
    if (scan.RowsWithTime > 0) {
        scan.Found = true;
        scan.Earliest = QDateTime::fromMSecsSinceEpoch(earliest, Qt::UTC);
        scan.Latest = QDateTime::fromMSecsSinceEpoch(latest, Qt::UTC);
    }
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

// UnquoteField without a copy where the result lies in the field as one
// piece (no doubled quote inside, nothing after the closing one): a field
// may hold 64 MiB. Otherwise the copy is made in storage.
QByteArrayView UnquotedView(QByteArrayView raw, QByteArray &storage)
{
    if (!raw.startsWith('"'))
        return raw;
    const qsizetype close = raw.indexOf('"', 1);
    if (close < 0)
        return raw.sliced(1);
    if (close == raw.size() - 1)
        return raw.sliced(1, close - 1);
    storage = UnquoteField(raw);
    return storage;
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

// The texts of fields are read by one set of rules in two forms: as QString
// (any UTF-8), and, for a field of ASCII bytes alone, as the bytes, where
// every step (trimming, cutting, replacing one character by another) gives
// the same as on the QString, and numbers are read by QString's own
// conversion. The byte form needs no UTF-16 copy of a field that may hold
// 64 MiB, nor an allocation per field of a file of millions of rows.
template <typename Text> struct TTextKind;
template <> struct TTextKind<QString> {
    using View = QStringView;
    static QChar Ch(char c) { return QLatin1Char(c); }
    static char16_t Code(QChar c) { return c.unicode(); }
    static QString Of(View v) { return v.toString(); }
    static QString OfBytes(const QByteArray &bytes) { return FieldText(bytes); }
    static QByteArray Utf8(const QString &t) { return t.toUtf8(); }
    static int ToInt(View v, bool *ok) { return v.toInt(ok, 10); }
};
template <> struct TTextKind<QByteArray> {
    using View = QLatin1StringView;
    static char Ch(char c) { return c; }
    static char16_t Code(QLatin1Char c) { return c.unicode(); }
    static char16_t Code(char c) { return static_cast<unsigned char>(c); }
    static QByteArray Of(View v) { return QByteArray(v.data(), v.size()); }
    static QByteArray OfBytes(const QByteArray &bytes) { return bytes; }
    static const QByteArray &Utf8(const QByteArray &t) { return t; }
    static int ToInt(View v, bool *ok)
    {
        // QString's reading of the same characters, without a QString for a
        // short part.
        char16_t wide[32];
        if (v.size() > qsizetype(std::size(wide)))
            return QString(v).toInt(ok, 10);
        for (qsizetype i = 0; i < v.size(); ++i)
            wide[i] = static_cast<unsigned char>(v.data()[i]);
        return QStringView(wide, v.size()).toInt(ok, 10);
    }
};

template <typename Text> typename TTextKind<Text>::View ViewOf(const Text &t)
{
    return typename TTextKind<Text>::View(t);
}

template <typename View, typename Kind> bool ParseWholeNumber(View text, int &value)
{
    bool ok = false;
    value = Kind::ToInt(text.trimmed(), &ok);
    return ok;
}

template <typename Text> bool DatePartOf(const Text &text, QDate &date)
{
    using K = TTextKind<Text>;
    using View = typename K::View;
    date = QDate();
    Text t = text.trimmed();
    if (t.isEmpty())
        return false;
    if (t.contains(K::Ch('\\')))
        t.replace(K::Ch('\\'), K::Ch('/'));
    char sep = 0;
    for (char c : {'-', '.', '/'})
        if (t.contains(K::Ch(c))) {
            sep = c;
            break;
        }
    int y = 0, m = 0, d = 0;
    if (sep) {
        // Every part must be a whole number; the first three are kept. The
        // parts are cut as SplitCsvFields cuts them, which without a double
        // quote is a plain cut, made here without copies: a field may hold
        // millions of separators.
        Text kept[3]; // what the kept parts point into, when quoted
        View first[3];
        qsizetype count = 0;
        const auto take = [&first, &count](View part) {
            part = part.trimmed();
            bool ok = false;
            (void)K::ToInt(part, &ok);
            if (ok && count < 3)
                first[count] = part;
            ++count;
            return ok;
        };
        if (t.contains(K::Ch('"'))) {
            const QByteArray bytes = K::Utf8(t);
            bool ok = true;
            ForEachCsvField(bytes, sep, [&](qsizetype index, QByteArrayView raw) {
                const Text part = K::OfBytes(UnquoteField(raw));
                if (index < 3) {
                    kept[index] = part;
                    ok = take(ViewOf(kept[index]));
                } else {
                    ok = take(ViewOf(part));
                }
                return ok;
            });
            if (!ok)
                return false;
        } else {
            for (const View part : ViewOf(t).tokenize(QLatin1Char(sep)))
                if (!take(part))
                    return false;
        }
        if (count < 3)
            return false;
        bool ok = false;
        const int n0 = K::ToInt(first[0], &ok), n1 = K::ToInt(first[1], &ok), n2 = K::ToInt(first[2], &ok);
        if (first[0].size() == 4) {
            y = n0, m = n1, d = n2;
        } else {
            d = n0, m = n1, y = n2;
            // Devices that write "05.01.24" mean 2024, never year 24.
            const auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
            if (first[2].size() == 2 && digit(K::Code(first[2].at(0))) && digit(K::Code(first[2].at(1))))
                y = 2000 + y;
        }
    } else {
        if (t.size() != 8)
            return false;
        const View v = ViewOf(t);
        if (!ParseWholeNumber<View, K>(v.first(4), y) || !ParseWholeNumber<View, K>(v.sliced(4, 2), m)
            || !ParseWholeNumber<View, K>(v.sliced(6, 2), d))
            return false;
    }
    if (y < 1 || y > 9999)
        return false;
    date = QDate(y, m, d);
    return date.isValid();
}

template <typename Text> bool TimePartOf(const Text &text, QTime &time)
{
    using K = TTextKind<Text>;
    using View = typename K::View;
    time = QTime();
    Text t = text.trimmed();
    if (t.isEmpty())
        return false;
    if (t.contains(K::Ch('.')))
        t.replace(K::Ch('.'), K::Ch(':'));
    if (!t.contains(K::Ch(':'))) {
        if (t.size() == 4)
            t = t.left(2) + K::Ch(':') + t.mid(2);
        else if (t.size() == 6)
            t = t.left(2) + K::Ch(':') + t.mid(2, 2) + K::Ch(':') + t.mid(4);
    }
    // The first three parts; further ones are ignored (a field may hold
    // millions of colons).
    View parts[3];
    int count = 0;
    for (const View part : ViewOf(t).tokenize(QLatin1Char(':'))) {
        parts[count++] = part;
        if (count == 3)
            break;
    }
    if (count < 2)
        return false;
    int h = 0, m = 0, s = 0;
    if (!ParseWholeNumber<View, K>(parts[0], h) || !ParseWholeNumber<View, K>(parts[1], m))
        return false;
    if (count > 2) {
        View sec = parts[2].trimmed();
        const qsizetype comma = sec.indexOf(K::Ch(','));
        if (comma >= 0)
            sec = sec.first(comma);
        if (!sec.isEmpty() && !ParseWholeNumber<View, K>(sec, s))
            return false;
    }
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
        return false;
    time = QTime(h, m, s);
    return time.isValid();
}

template <typename Text> bool DateTimeTextOf(const Text &text, QDateTime &moment)
{
    using K = TTextKind<Text>;
    using View = typename K::View;
    moment = QDateTime();
    Text t = text.trimmed();
    if constexpr (std::is_same_v<Text, QString>) {
        if (t.startsWith(QChar(0xFEFF)))
            t = t.mid(1).trimmed();
    }
    if (t.isEmpty())
        return false;
    // "T" and TAB become blanks and runs of blanks shrink to one, in one
    // pass in place (a replace loop costs the square of a long run), and
    // only when there is anything to change: the text may be large.
    {
        const auto blankOf = [](char16_t c) { return c == u'T' || c == u'\t' || c == u' '; };
        bool change = false, blank = false;
        for (const auto ch : ViewOf(t)) {
            const char16_t c = K::Code(ch);
            if (c == u'T' || c == u'\t' || (blank && c == u' ')) {
                change = true;
                break;
            }
            blank = blankOf(c);
        }
        if (change) {
            auto *d = t.data();
            qsizetype w = 0;
            blank = false;
            for (qsizetype r = 0; r < t.size(); ++r) {
                const bool isBlank = blankOf(K::Code(d[r]));
                if (!(isBlank && blank))
                    d[w++] = isBlank ? K::Ch(' ') : d[r];
                blank = isBlank;
            }
            t.truncate(w);
        }
    }
    if (t.endsWith(K::Ch('Z')) || t.endsWith(K::Ch('z')))
        t.chop(1);
    QDate date;
    QTime time;
    const qsizetype blank = t.indexOf(K::Ch(' '));
    if (blank >= 0) {
        const View v = ViewOf(t);
        const Text datePart = K::Of(v.first(blank).trimmed());
        View rest = v.sliced(blank + 1).trimmed();
        const qsizetype next = rest.indexOf(K::Ch(' '));
        const Text timePart = K::Of(next < 0 ? rest : rest.first(next));
        if (DatePartOf(datePart, date) && TimePartOf(timePart, time)) {
            moment = QDateTime(date, time, Qt::UTC);
            return true;
        }
    }
    if (!DatePartOf(t, date))
        return false;
    moment = QDateTime(date, QTime(0, 0), Qt::UTC);
    return true;
}

// How a field's text is read: not at all without a digit (every date and
// time needs one), as bytes when ASCII alone, else as QString.
enum class TFieldForm { Unknown, NoDigit, Ascii, Other };

TFieldForm FormOf(QByteArrayView bytes)
{
    bool digit = false, ascii = true;
    for (const char c : bytes) {
        digit = digit || (c >= '0' && c <= '9');
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    return !digit ? TFieldForm::NoDigit : ascii ? TFieldForm::Ascii : TFieldForm::Other;
}

// The fields of a row that a time is read from: the first two and the three
// columns, unquoted, as views into the row where they can be; the others
// are passed over. Each is converted at most once, and only when read.
class TRowFields {
public:
    TRowFields(const TCsvColumns &columns) : wanted_{0, 1, columns.Date, columns.Time, columns.DateTime}
    {
        for (int w : wanted_)
            last_ = std::max<qsizetype>(last_, w);
    }
    // The fields point into line, which must outlive their use.
    void Read(QByteArrayView line, char delimiter)
    {
        seen_ = 0;
        ForEachCsvField(line, delimiter, [this](qsizetype index, QByteArrayView raw) {
            seen_ = index + 1;
            const int k = SlotOf(index);
            if (k >= 0)
                Set(k, UnquotedView(raw, fields_[k].Storage));
            return index < last_;
        });
    }
    void Take(const TByteLines &fields)
    {
        seen_ = fields.size();
        for (int k = 0; k < 5; ++k)
            if (wanted_[k] >= 0 && wanted_[k] < fields.size() && SlotOf(wanted_[k]) == k)
                Set(k, fields.at(wanted_[k]));
    }
    // Whether the row has a field `index` (the fields past the last wanted
    // one are not counted, and need not be).
    bool Within(int index) const { return index >= 0 && index < seen_; }
    QByteArrayView At(int index) const
    {
        const int k = SlotOf(index);
        return k < 0 ? QByteArrayView() : fields_[k].Bytes;
    }
    bool DateTimeText(int index, QDateTime &moment)
    {
        return Read(index, moment, [](const auto &text, QDateTime &m) { return DateTimeTextOf(text, m); });
    }
    bool DatePart(int index, QDate &date)
    {
        return Read(index, date, [](const auto &text, QDate &d) { return DatePartOf(text, d); });
    }
    bool TimePart(int index, QTime &time)
    {
        return Read(index, time, [](const auto &text, QTime &t) { return TimePartOf(text, t); });
    }

private:
    struct TField {
        QByteArrayView Bytes;
        QByteArray Storage; // an unquoted copy, when needed
        TFieldForm Form = TFieldForm::Unknown;
        QString Text;       // the QString form, once made
        bool HasText = false;
    };
    int SlotOf(qsizetype index) const
    {
        for (int k = 0; k < 5; ++k)
            if (wanted_[k] == index)
                return k;
        return -1;
    }
    void Set(int k, QByteArrayView bytes)
    {
        TField &f = fields_[k];
        f.Bytes = bytes;
        f.Form = TFieldForm::Unknown;
        f.HasText = false;
    }
    template <typename Out, typename Fn> bool Read(int index, Out &out, Fn fn)
    {
        out = Out();
        const int k = SlotOf(index);
        if (k < 0)
            return fn(QString(), out);
        TField &f = fields_[k];
        if (f.Form == TFieldForm::Unknown)
            f.Form = FormOf(f.Bytes);
        switch (f.Form) {
        case TFieldForm::NoDigit:
            return false;
        case TFieldForm::Ascii:
            return fn(QByteArray::fromRawData(f.Bytes.data(), f.Bytes.size()), out);
        default:
            if (!f.HasText) {
                f.Text = QString::fromUtf8(f.Bytes);
                f.HasText = true;
            }
            return fn(f.Text, out);
        }
    }

    int wanted_[5];
    TField fields_[5];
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

// NormalizeHeaderName of a field of ASCII bytes alone, as bytes.
QByteArray NormalizeAsciiHeaderName(QByteArrayView field)
{
    QByteArray n = QByteArray::fromRawData(field.data(), field.size()).trimmed();
    char *d = n.data();
    qsizetype w = 0;
    for (qsizetype r = 0; r < n.size(); ++r) {
        const char c = d[r];
        if (c != ' ' && c != '\t' && c != '_' && c != '-' && c != '/' && c != '.')
            d[w++] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    n.truncate(w);
    return n;
}

// The columns a header field names, by its normalised name; false once all
// three are known and later fields cannot change them.
template <typename Text> bool NoteHeaderName(const Text &name, int index, TCsvColumns &cols)
{
    Text n = name;
    if constexpr (std::is_same_v<Text, QString>)
        n.remove(QChar(0xFEFF));
    const auto has = [&n](const char *w) { return n.contains(w); };
    // "Update time" names a time, not a date-time: "update" is no date.
    Text m = n;
    if (has("update"))
        m.replace("update", "");
    const auto mHas = [&m](const char *w) { return m.contains(w); };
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
    bool letter = false, ascii = true;
    for (const char c : field) {
        letter = letter || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80;
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    if (!letter)
        return true;
    if (ascii)
        return NoteHeaderName(NormalizeAsciiHeaderName(field), int(index), cols);
    return NoteHeaderName(NormalizeHeaderName(QString::fromUtf8(field)), int(index), cols);
}

TCsvColumns HeaderColumnsOfLine(QByteArrayView line, char delimiter)
{
    TCsvColumns cols;
    QByteArray storage;
    ForEachCsvField(line, delimiter, [&cols, &storage](qsizetype index, QByteArrayView raw) {
        return NoteHeaderField(UnquotedView(raw, storage), index, cols);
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

bool TryParseDatePart(const QString &text, QDate &date) { return DatePartOf(text, date); }

bool TryParseTimePart(const QString &text, QTime &time) { return TimePartOf(text, time); }

bool TryParseDateTimeText(const QString &text, QDateTime &moment) { return DateTimeTextOf(text, moment); }

namespace {

bool RowDateTime(TRowFields &fields, const TCsvColumns &columns, QDateTime &moment)
{
    moment = QDateTime();
    if (fields.Within(columns.DateTime) && fields.DateTimeText(columns.DateTime, moment))
        return true;
    if (fields.Within(columns.Date)) {
        // A date alone takes the time column's time (midnight when it has
        // none); a cell holding date and time is read whole.
        QDate d;
        if (fields.DatePart(columns.Date, d)) {
            QTime t(0, 0);
            if (!fields.Within(columns.Time) || !fields.TimePart(columns.Time, t))
                t = QTime(0, 0);
            moment = QDateTime(d, t, Qt::UTC);
            return true;
        }
        if (fields.DateTimeText(columns.Date, moment))
            return true;
    }
    if (fields.Within(1) && fields.At(1).contains(':')) {
        // Without a header: a date then a written-out time.
        QDate d;
        QTime t;
        if (fields.DatePart(0, d) && fields.TimePart(1, t)) {
            moment = QDateTime(d, t, Qt::UTC);
            return true;
        }
    }
    if (fields.Within(0) && fields.DateTimeText(0, moment))
        return true;
    if (fields.Within(1)) {
        QDate d;
        QTime t;
        if (fields.DatePart(0, d) && fields.TimePart(1, t)) {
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

TRemoteMeta RemoteMetaEntries(const QByteArray &text, const QString &url)
{
    TRemoteMeta meta;
    const TRemoteLineCursor lines(text);
    if (IsGndLines(lines)) {
        meta.Entries << QByteArrayLiteral("FORMAT=VEGAMET GND");
        ForEachBasicsEntry(lines, [&meta](const TBasicsEntry &e) {
            if (meta.Entries.size() <= kRemoteMetaMaxEntries)
                meta.Entries << EntryText(e);
            else
                ++meta.NotShown;
            return true;
        });
        return meta;
    }
    meta.Entries = {QByteArrayLiteral("FORMAT=CSV"), QByteArrayLiteral("URL=") + url.toUtf8(),
                    QByteArrayLiteral("DIMENSIUNE=") + QByteArray::number(text.size() / 1024) + QByteArrayLiteral(" KB")};
    return meta;
}

QByteArray CsvQuoteBytes(const QByteArray &text)
{
    QByteArray q = text;
    q.replace("\"", "\"\"");
    return '"' + q + '"';
}

namespace {

// Lines into an export file, in blocks of about 1 MiB. Lines are put
// together in the block itself: an export writes millions of them.
class TLineWriter {
public:
    static constexpr qsizetype kBlock = 1 << 20;
    explicit TLineWriter(TExportFileWriter &file) : file_(file), buffer_(2 * kBlock, Qt::Uninitialized) {}
    // Room for n more bytes (n at most kBlock); Took(end) keeps what was
    // written there.
    char *Room(qsizetype n)
    {
        if (used_ + n > buffer_.size())
            Flush();
        return buffer_.data() + used_;
    }
    void Took(const char *end) { used_ = end - buffer_.constData(); }
    void Text(QByteArrayView text)
    {
        if (text.size() <= 16) {
            // A call of memcpy would cost more than these few bytes.
            char *p = Room(text.size());
            for (const char c : text)
                *p++ = c;
            Took(p);
            return;
        }
        while (!text.isEmpty()) {
            const qsizetype n = qMin(text.size(), kBlock);
            char *p = Room(n);
            std::memcpy(p, text.data(), size_t(n));
            Took(p + n);
            text = text.sliced(n);
        }
    }
    // The text between double quotes, each inner double quote doubled.
    void Quoted(QByteArrayView text)
    {
        Text("\"");
        do {
            const QByteArrayView part = text.first(qMin(text.size(), kBlock / 2));
            char *p = Room(2 * part.size());
            for (const char c : part) {
                *p++ = c;
                if (c == '"')
                    *p++ = '"';
            }
            Took(p);
            text = text.sliced(part.size());
        } while (!text.isEmpty());
        Text("\"");
    }
    void EndLine()
    {
        Text("\r\n");
        if (used_ >= kBlock)
            Flush();
    }
    void Line(QByteArrayView line)
    {
        if (line.size() >= kBlock) {
            // A line of many megabytes goes out from where it lies.
            Flush();
            file_.Write(QByteArray::fromRawData(line.data(), line.size()));
        } else {
            Text(line);
        }
        EndLine();
    }
    void Flush()
    {
        if (used_ > 0)
            file_.Write(QByteArray::fromRawData(buffer_.constData(), used_));
        used_ = 0;
    }

private:
    TExportFileWriter &file_;
    QByteArray buffer_;
    qsizetype used_ = 0;
};

void PutDigits(char *&p, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        p[i] = char('0' + value % 10);
        value /= 10;
    }
    p += width;
}

// "\"yyyy-MM-dd\";\"HH:mm:ss\"" of a moment of the years 1 to 9999, as
// QDateTime::toString writes it in UTC, without a date-time value per
// sample. The last day's date is kept: samples come in order.
class TStampWriter {
public:
    static constexpr qsizetype kSize = 23;
    void Put(TLineWriter &out, qint64 ms)
    {
        const qint64 day = (ms >= 0 ? ms : ms - (kDayMs - 1)) / kDayMs;
        const int seconds = int((ms - day * kDayMs) / 1000);
        if (day != day_ || y_ == 0) {
            day_ = day;
            QDate::fromJulianDay(kUnixEpochJulianDay + day).getDate(&y_, &m_, &d_);
        }
        char *p = out.Room(kSize);
        *p++ = '"';
        PutDigits(p, y_, 4);
        *p++ = '-';
        PutDigits(p, m_, 2);
        *p++ = '-';
        PutDigits(p, d_, 2);
        std::memcpy(p, "\";\"", 3);
        p += 3;
        PutDigits(p, seconds / 3600, 2);
        *p++ = ':';
        PutDigits(p, seconds / 60 % 60, 2);
        *p++ = ':';
        PutDigits(p, seconds % 60, 2);
        *p++ = '"';
        out.Took(p);
    }

private:
    static constexpr qint64 kUnixEpochJulianDay = 2440588;
    qint64 day_ = 0;
    int y_ = 0, m_ = 0, d_ = 0;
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
    const bool saysGnd = format.compare(QLatin1String("GND"), Qt::CaseInsensitive) == 0;
    // A whole walk of the file: not needed when the scan found GND.
    const bool looksGnd = !saysGnd && IsGndLines(lines);
    const QString fmt = format.isEmpty() ? (looksGnd ? QStringLiteral("GND") : QStringLiteral("CSV")) : format;
    const bool gnd = saysGnd || looksGnd;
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
        out.Line(QByteArrayLiteral("\"Format\";\"VEGAMET GND\""));
        // The first START_TIME is noted on the way (as StartTimeCorrection
        // finds it), and the correction taken at the first sample.
        QByteArray startText;
        bool haveStart = false;
        ForEachBasicsEntry(lines, [&](const TBasicsEntry &e) {
            if (!haveStart)
                haveStart = EntryNamed(e, "START_TIME", startText);
            // Cut as the entry's text "key=value" is cut: at its first "=",
            // which a key may hold itself.
            const qsizetype eq = e.Key.indexOf('=');
            if (eq < 0) {
                out.Quoted(e.Key);
                out.Text(";");
                out.Quoted(e.Value);
            } else {
                out.Quoted(e.Key.first(eq));
                out.Text(";");
                out.Quoted(e.Key.sliced(eq + 1).toByteArray() + '=' + e.Value.toByteArray());
            }
            out.EndLine();
            return true;
        });
        out.Line(QByteArray());
        out.Line(QByteArrayLiteral("\"Data\";\"Ora\";\"Valoare\";\"Status\";\"Timestamp numeric\""));
        double startDays = 0;
        const bool startKnown = haveStart && StartTimeDays(startText, startDays);
        bool firstSample = true, apply = false;
        qint64 correction = 0;
        const qint64 from = MsOf(start), to = MsOf(end);
        TStampWriter stamps;
        ForEachValuesLine(lines, [&](QByteArrayView line) {
            TGndFields s;
            qint64 ms = 0;
            const bool sample = ReadGndFields(line, s);
            if (sample && firstSample) {
                firstSample = false;
                apply = startKnown && CorrectionOf(startDays, s.Seconds, correction);
            }
            if (!sample || !SampleMs(s.Seconds, apply, correction, ms)) {
                ++r.Ignored;
                return true;
            }
            ++r.WithTime;
            if (ms >= from && ms <= to) {
                ++r.Exported;
                stamps.Put(out, ms);
                out.Text(";");
                out.Quoted(s.Value);
                out.Text(";");
                out.Quoted(s.Status);
                out.Text(";");
                out.Quoted(s.Stamp);
                out.EndLine();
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
