#include "unitTransformationsTable.h"

#include "UnitUiLanguage.h"

#include <QFile>
#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

namespace {

bool Number(const QString &cell, double &v) { return TryParseFloat(cell, v); }

// The key of an X value: -0 and 0 are one X, as they compare equal.
double SameX(double x) { return x == 0.0 ? 0.0 : x; }

// A CSV larger than this is no X/Y table.
constexpr qint64 kMaxCsvBytes = 16 * 1024 * 1024;
constexpr int kMaxReportedLines = 10;

} // namespace

bool IsTableNumber(const QString &cell)
{
    double v = 0.0;
    return Number(cell, v);
}

void TableChartAxisRange(double &lo, double &hi)
{
    double span = hi - lo;
    if (!(span > 0.0) || !std::isfinite(span))
        span = std::max(1.0, std::max(std::fabs(lo), std::fabs(hi)));
    const double room = span * 0.05;
    double l = lo - room, h = hi + room;
    if (!std::isfinite(l))
        l = lo;
    if (!std::isfinite(h))
        h = hi;
    // Keep the range on the points' side of zero, where that leaves room.
    if (lo >= 0.0 && l < 0.0 && hi > 0.0)
        l = 0.0;
    if (hi <= 0.0 && h > 0.0 && lo < 0.0)
        h = 0.0;
    lo = l;
    hi = h;
}

namespace {

// value * 10^exponent, in steps that stay inside a double on the way.
template <typename R>
R TimesPow10(R value, int exponent)
{
    for (; exponent > 300; exponent -= 300)
        value *= R(1e300);
    for (; exponent < -300; exponent += 300)
        value /= R(1e300);
    return exponent >= 0 ? value * std::pow(R(10), R(exponent)) : value / std::pow(R(10), R(-exponent));
}

// The step of the ticks as Qt's loose nice numbers give it for five ticks
// (the span rounded up to 1, 2, 5 or 10, a quarter of that to 1, 2 or 5),
// as mantissa * 10^exponent, from a span that may be past a double.
void NiceStep(double l, double h, int &mantissa, int &exponent)
{
    double span = h - l;
    double factor = 1.0;
    if (!std::isfinite(span)) {
        span = h / 2 - l / 2;
        factor = 2.0;
    }
    int e = static_cast<int>(std::floor(std::log10(span) + std::log10(factor)));
    double q = TimesPow10(span, -e) * factor;
    if (q < 1.0) {
        q *= 10.0;
        --e;
    } else if (q >= 10.0) {
        q /= 10.0;
        ++e;
    }
    if (q <= 1.0) {
        mantissa = 2;
        exponent = e - 1;
    } else if (q <= 2.0) {
        mantissa = 5;
        exponent = e - 1;
    } else if (q <= 5.0) {
        mantissa = 1;
        exponent = e;
    } else {
        mantissa = 2;
        exponent = e;
    }
}

// The next coarser nice step: 1, 2, 5, 10.
void CoarserStep(int &mantissa, int &exponent)
{
    if (mantissa == 5) {
        mantissa = 1;
        ++exponent;
    } else {
        mantissa = mantissa == 1 ? 2 : 5;
    }
}

// A step whose multiples Qt's tick formula keeps exact: the step rounded up
// to 43 significant bits leaves 10 bits for the multiples of a few ticks.
double ExactStep(double step)
{
    int e = 0;
    const double m = std::frexp(step, &e);
    return std::ldexp(std::ceil(std::ldexp(m, 43)), e - 43);
}

// The length of Qt's label for m * 10^p on a step of 10^p: fixed, with
// one decimal more than the step has, at least one.
int FixedLabelLength(qint64 m, int p)
{
    const int digits = static_cast<int>(QString::number(m < 0 ? -m : m).size()) + (m != 0 && p > 0 ? p : 0);
    const int decimals = (p < 0 ? -p : 0) + 1;
    const int whole = std::max(1, digits - (decimals - 1));
    return (m < 0 ? 1 : 0) + whole + 1 + decimals;
}

// A fixed label longer than this is written in exponent form.
constexpr int kMaxFixedLabel = 10;
// A label longer than this is cut by the chart, or it names a value by
// more digits than a person compares at a glance: the axis then shows
// the distance from a base.
constexpr int kMaxLabel = 12;

// A value in units of 10^exponent; R is the type the axis works in.
template <typename R>
double Units(R value, int exponent) { return static_cast<double>(TimesPow10(value, -exponent)); }

// Nice ticks over l..h, which holds the points lo..hi. Values in the range
// of a double work in doubles, as Qt does; distances from a base work in
// long double, where one next to the least normal double keeps its digits.
// The step is `mantissa` * 10^`p`. `labelLength`: the length of the
// longest label.
template <typename R>
TTableChartAxis NiceTicks(R lo, R hi, R l, R h, int mantissa, int p, int &labelLength)
{
    // Tick k is at k * mantissa * 10^p. The span is at least an ulp of the
    // values, so |k| stays far below 2^63.
    qint64 first = static_cast<qint64>(std::floor(TimesPow10(l, -p) / mantissa));
    qint64 last = static_cast<qint64>(std::ceil(TimesPow10(h, -p) / mantissa));
    // Rounding on the way leaves no point outside, here and in the chart's units.
    const auto hold = [&](const auto &at, int exponent) {
        while (at(first) > Units(lo, exponent))
            --first;
        while (at(last) < Units(hi, exponent))
            ++last;
    };
    hold([&](qint64 k) { return static_cast<double>(k * mantissa); }, p);
    const qint64 widest = std::max(std::llabs(first), std::llabs(last)) * mantissa;
    TTableChartAxis axis;
    labelLength = std::max(FixedLabelLength(first * mantissa, p), FixedLabelLength(last * mantissa, p));
    if (labelLength > kMaxFixedLabel) {
        // One exponent for the axis, that of its widest tick, and the
        // decimals the ticks need. Qt's tick values are its ends plus a
        // share of the span, exact for whole and half units only: across
        // zero any other would write 0 as "-0.0".
        const int digits = static_cast<int>(QString::number(widest).size());
        int decimals = digits - 1;
        if (first < 0 && last > 0 && decimals > (mantissa == 5 ? 1 : 0))
            decimals = 0;
        axis.Exponent = p + decimals;
        axis.LabelFormat = QStringLiteral("%.") + QString::number(decimals) + QLatin1Char('f');
        if (axis.Exponent != 0)
            axis.LabelFormat += QLatin1Char('e') + QString::number(axis.Exponent);
        labelLength = (first < 0 ? 1 : 0) + digits + (decimals > 0 ? 1 : 0)
            + (axis.Exponent != 0 ? 1 + static_cast<int>(QString::number(axis.Exponent).size()) : 0);
    }
    double exact = 0.0;
    const auto at = [&](qint64 k) { return exact > 0.0 ? static_cast<double>(k) * exact : Units(R(k * mantissa), axis.Exponent - p); };
    hold(at, axis.Exponent);
    if (first < 0 && last > 0) {
        // Qt places tick i at Min + i * (Max - Min) / (TickCount - 1). With
        // every term exact its tick at zero is 0, not a remainder that its
        // label writes as "-0.00000".
        exact = ExactStep(Units(R(mantissa), axis.Exponent - p));
        hold(at, axis.Exponent);
    }
    axis.Min = at(first);
    axis.Max = at(last);
    axis.TickCount = static_cast<int>(last - first) + 1;
    return axis;
}

// A number as the stored texts write it, read without rounding it to a double.
long double ReadReal(const QString &text)
{
    const QByteArray s = text.toLatin1();
    long double v = 0;
    std::from_chars(s.constData(), s.constData() + s.size(), v, std::chars_format::general);
    return v;
}

} // namespace

double TableChartUnits(const TTableChartAxis &axis, double value)
{
    return axis.Base.isNull() ? Units(value, axis.Exponent) : Units(static_cast<long double>(value) - axis.BaseValue, axis.Exponent);
}

QStringList TableChartLabels(const TTableChartAxis &axis)
{
    QStringList labels;
    const int ticks = axis.TickCount;
    if (!(axis.Max > axis.Min) || ticks < 2)
        return labels;
    const double span = axis.Max - axis.Min;
    const int decimals = std::max(static_cast<int>(-std::floor(std::log10(span / (ticks - 1)))), 0) + 1;
    const QByteArray format = axis.LabelFormat.toLatin1();
    for (int i = 0; i < ticks; ++i) {
        const double value = axis.Min + (i * span / (ticks - 1));
        labels << (format.isEmpty() ? QString::number(value, 'f', decimals) : QString::asprintf(format.constData(), value));
    }
    return labels;
}

namespace {

// The ticks from the nice step over l..h, or coarser ones (fewer ticks)
// where their labels do not fit along the axis. `labelLength`: that of
// the nice step's longest label, which decides the labels' form.
template <typename R>
TTableChartAxis FittedTicks(R lo, R hi, R l, R h, const TTableChartFit &fits, int &labelLength)
{
    int mantissa = 1, p = 0;
    NiceStep(static_cast<double>(l), static_cast<double>(h), mantissa, p);
    TTableChartAxis axis = NiceTicks<R>(lo, hi, l, h, mantissa, p, labelLength);
    // Three coarser decades leave two or three ticks at most.
    int coarser = 0;
    for (int i = 0; fits && i < 9 && axis.TickCount > 2 && !fits(TableChartLabels(axis)); ++i) {
        CoarserStep(mantissa, p);
        axis = NiceTicks<R>(lo, hi, l, h, mantissa, p, coarser);
    }
    return axis;
}

} // namespace

TTableChartAxis TableChartAxis(bool any, double lo, double hi, const TTableChartFit &fits)
{
    double l = 0.0, h = 1.0;
    if (any) {
        l = lo;
        h = hi;
        TableChartAxisRange(l, h);
    } else {
        lo = l;
        hi = h;
    }
    int length = 0;
    TTableChartAxis axis = FittedTicks<double>(lo, hi, l, h, fits, length);
    if (length <= kMaxLabel)
        return axis;
    // Points that agree in their leading digits: the labels show how far
    // they lie from the lowest point as the grid writes it, and its text
    // names the base. With the room of an ordinary range on both sides, the
    // base need not be a tick. A value the grid did not write may lie
    // farther from its 15 digits than the points lie apart: 17 name it.
    for (const int precision : {15, 17}) {
        const QString base = precision == 15 ? TableNumberText(lo) : QLocale::c().toString(lo, 'g', precision);
        const long double at = ReadReal(base);
        const long double from = lo - at, to = hi - at;
        const long double room = (to - from) * 0.05L;
        TTableChartAxis offset = FittedTicks<long double>(from, to, from - room, to + room, fits, length);
        offset.Base = base;
        offset.BaseValue = at;
        axis = offset;
        if (length <= kMaxLabel)
            break;
    }
    return axis;
}

QString TableNumberText(double value)
{
    const QLocale c = QLocale::c();
    QString s = c.toString(value, 'g', 15);
    bool ok = false;
    const double back = c.toDouble(s, &ok);
    if (std::isfinite(value) && (!ok || !std::isfinite(back))) {
        // Next to the largest double, 15 digits rounded to nearest read back
        // as past it; cut after the 15th digit instead, so the value stays one.
        QString digits = c.toString(value, 'e', 20);
        const qsizetype e = digits.indexOf(QLatin1Char('e'));
        const qsizetype keep = (digits.startsWith(QLatin1Char('-')) ? 1 : 0) + 16; // 15 digits and the point
        digits.remove(keep, e - keep);
        s = c.toString(c.toDouble(digits), 'g', 15);
    }
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

TTableRows CleanTableRows(const TTableRows &rows)
{
    struct Row {
        double x;
        QStringList cells;
    };
    QVector<Row> kept;
    kept.reserve(rows.size());
    for (const QStringList &r : rows) {
        if (r.size() < 2)
            continue;
        Row row{0.0, {}};
        bool ok = true;
        for (int c = 0; c < r.size() && ok; ++c) {
            double v = 0.0;
            ok = Number(r.at(c), v);
            if (c == 0)
                row.x = v;
            row.cells << TableNumberText(v);
        }
        if (ok)
            kept << row;
    }
    // Of equal X values the lowest row in the grid stays: walking up from
    // the bottom, the first row of each X is kept (one look-up per row).
    std::unordered_set<double> seen;
    seen.reserve(size_t(kept.size()));
    QVector<Row> unique;
    unique.reserve(kept.size());
    for (qsizetype i = kept.size() - 1; i >= 0; --i)
        if (seen.insert(SameX(kept.at(i).x)).second)
            unique.append(kept.at(i));
    std::reverse(unique.begin(), unique.end());
    std::stable_sort(unique.begin(), unique.end(), [](const Row &a, const Row &b) { return a.x < b.x; });
    TTableRows out;
    out.reserve(unique.size());
    for (const Row &r : unique)
        out << r.cells;
    return out;
}

bool TableRowsToPairs(const TTableRows &rows, QVector<TXYPair> &pairs, QString &error)
{
    pairs.clear();
    struct P {
        double x;
        TXYPair pair;
    };
    QVector<P> list;
    list.reserve(rows.size());
    std::unordered_set<double> seen;
    seen.reserve(size_t(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList &r = rows.at(i);
        double x = 0.0, y = 0.0;
        bool extra = false;
        for (int c = 2; c < r.size(); ++c)
            extra = extra || !r.at(c).trimmed().isEmpty();
        if (r.size() < 2 || !Number(r.at(0), x) || !Number(r.at(1), y) || extra) {
            error = TranslateUiText(QStringLiteral("Pair ")) + QString::number(i + 1) + TranslateUiText(QStringLiteral(" is not a pair of numbers."));
            return false;
        }
        if (!seen.insert(SameX(x)).second) {
            error = TranslateUiText(QStringLiteral("Pair ")) + QString::number(i + 1) + TranslateUiText(QStringLiteral(" repeats an X value."));
            return false;
        }
        list.append({x, {TableNumberText(x), TableNumberText(y)}});
    }
    if (list.size() < 2) {
        error = TranslateUiText(QStringLiteral("A table transformation needs at least two valid X/Y pairs."));
        return false;
    }
    std::stable_sort(list.begin(), list.end(), [](const P &a, const P &b) { return a.x < b.x; });
    for (const P &p : list)
        pairs << p.pair;
    return true;
}

bool ParseTableCsv(const QByteArray &content, TTableRows &rows, QString &skipped, QString &error)
{
    rows.clear();
    skipped.clear();
    QString text = QString::fromUtf8(content);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.remove(QLatin1Char('\r'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList bad;
    int badCount = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i);
        if (line.trimmed().isEmpty())
            continue;
        QStringList fields = line.split(QLatin1Char(';'));
        while (fields.size() > 2 && fields.last().trimmed().isEmpty())
            fields.removeLast();
        if (fields.size() != 2 || !IsTableNumber(fields.at(0)) || !IsTableNumber(fields.at(1))) {
            if (++badCount <= kMaxReportedLines)
                bad << QString::number(i + 1);
            continue;
        }
        rows << QStringList{fields.at(0).trimmed(), fields.at(1).trimmed()};
    }
    if (!bad.isEmpty()) {
        skipped = TranslateUiText(QStringLiteral("These lines are not two numbers separated by \";\" and were left out: ")) + bad.join(QStringLiteral(", "));
        if (badCount > kMaxReportedLines)
            skipped += QStringLiteral(", …");
    }
    if (rows.isEmpty()) {
        error = TranslateUiText(QStringLiteral("The file holds no X/Y pair separated by \";\"."));
        if (!skipped.isEmpty())
            error += QLatin1Char('\n') + skipped;
        return false;
    }
    return true;
}

bool ImportTableCsv(const QString &fileName, TTableRows &rows, QString &skipped, QString &error)
{
    rows.clear();
    skipped.clear();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        error = TranslateUiText(QStringLiteral("The file could not be opened: ")) + f.errorString();
        return false;
    }
    if (f.size() > kMaxCsvBytes) {
        error = TranslateUiText(QStringLiteral("The file is too large for an X/Y table."));
        return false;
    }
    const QByteArray content = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        error = TranslateUiText(QStringLiteral("The file could not be read: ")) + f.errorString();
        return false;
    }
    return ParseTableCsv(content, rows, skipped, error);
}
