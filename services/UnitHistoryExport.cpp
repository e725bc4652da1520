#include "UnitHistoryExport.h"

#include "functions4all.h"

#include <algorithm>
#include <cmath>

QString CsvQuote(const QString &text)
{
    QString q = text;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

bool IsStorageOnText(const QString &text)
{
    const QString t = text.trimmed().toLower();
    return t == QLatin1String("da") || t == QLatin1String("yes") || t == QLatin1String("1")
           || t == QLatin1String("true");
}

bool IsActiveText(const QString &text)
{
    const QString t = text.trimmed().toLower();
    return IsStorageOnText(t) || t == QLatin1String("activ") || t == QLatin1String("active");
}

THistoryRowClass HistoryRowClass(bool active, bool hasUrl)
{
    if (active)
        return hasUrl ? THistoryRowClass::Green : THistoryRowClass::Orange;
    return hasUrl ? THistoryRowClass::Blue : THistoryRowClass::Red;
}

namespace {

QColor Blend(const QColor &a, const QColor &b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

} // namespace

QColor HistoryRowFill(THistoryRowClass cls, int rate, bool selected)
{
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
    if (column == 4) {
        if (cls == THistoryRowClass::Green)
            return QColor(0, 96, 40);
        if (cls == THistoryRowClass::Orange)
            return QColor(130, 70, 0);
        return QColor(150, 32, 32);
    }
    if (column == 8 && hasUrl)
        return active ? QColor(0, 96, 40) : QColor(30, 86, 160);
    return Qt::black;
}

namespace {

QString Stamp(const QDateTime &m) { return m.toString(QStringLiteral("yyyyMMdd_HHmm")); }

} // namespace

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
    const QTime t = isEnd ? QTime(time.hour(), time.minute(), 59, 999) : QTime(time.hour(), time.minute(), 0, 0);
    return QDateTime(date, t, Qt::UTC);
}

QString IntervalBoundText(const QDateTime &bound)
{
    return bound.isValid() ? bound.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

bool IsHistoryStampText(const QString &text)
{
    // Character tests first: a parser would accept blanks and signs.
    static const char kShape[] = "dddd-dd-dd dd:dd:dd";
    if (text.size() != qsizetype(sizeof kShape - 1))
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (kShape[i] == 'd' ? !(c >= QLatin1Char('0') && c <= QLatin1Char('9')) : c != QLatin1Char(kShape[i]))
            return false;
    }
    const QDate d(text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
    return d.isValid() && QTime::isValid(text.mid(11, 2).toInt(), text.mid(14, 2).toInt(), text.mid(17, 2).toInt());
}

QDate EarliestPickerDate() { return QDate(100, 1, 1); }

QDate LatestPickerDate() { return QDate(9999, 12, 31); }

TPickerInterval FitIntervalToPickers(const QDateTime &earliest, const QDateTime &latest)
{
    TPickerInterval r;
    const auto minute = [](const QDateTime &t) {
        return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute()), Qt::UTC);
    };
    const QDateTime first(EarliestPickerDate(), QTime(0, 0), Qt::UTC);
    r.Start = minute(earliest);
    r.End = minute(latest);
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
    if (file_.open(QIODevice::WriteOnly))
        return true;
    Fail();
    return false;
}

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
    if (!Ok()) {
        file_.cancelWriting();
        file_.commit();
        return false;
    }
    if (!file_.commit()) {
        Fail();
        return false;
    }
    return true;
}

void TExportFileWriter::Cancel()
{
    file_.cancelWriting();
    file_.commit();
}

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
    TExportFileWriter file(fileName);
    if (!file.Open()) {
        r.Error = file.Error();
        return r;
    }
    const QStringList header = {QStringLiteral("Numar inregistrare"), QStringLiteral("Data"), QStringLiteral("Ora"),
                                QStringLiteral("Titlu indicator"),    QStringLiteral("Produs masurat"),
                                QStringLiteral("Valoare masurata"),   QStringLiteral("Unitate masura")};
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
    // the window repaints between pages.
    const QString stamp = QStringLiteral("(`data` || ' ' || `ora`)");
    const QString select = QStringLiteral("SELECT `numar_inregistrare`,`data`,`ora`,`titlu_indicator`,"
                                          "`produs_masurat`,`valoare_masurata`,`unitate_masura` FROM ")
                           + SqlIdent(table) + QStringLiteral(" WHERE ") + stamp + QStringLiteral(" >= ")
                           + SqlQuote(startText) + QStringLiteral(" AND ") + stamp + QStringLiteral(" <= ")
                           + SqlQuote(endText);
    const int page = std::max(1, pageRows);
    bool first = true;
    qint64 last = 0;
    for (;;) {
        dasa rows;
        QString error;
        const QString after = first ? QString() : QStringLiteral(" AND `numar_inregistrare` > ") + QString::number(last);
        const QString sql = select + after + QStringLiteral(" ORDER BY `numar_inregistrare` ASC LIMIT ")
                            + QString::number(page);
        first = false;
        if (!DbTrySelectFile(rows, kHistoryDatabase, sql, error)) {
            file.Cancel();
            r.Error = error;
            return r;
        }
        QByteArray block;
        for (const dsa &row : std::as_const(rows))
            block += lineOf(row);
        file.Write(block);
        r.Rows += rows.size();
        if (!rows.isEmpty()) {
            bool ok = false;
            const qint64 n = rows.constLast().value(0).toLongLong(&ok);
            if (!ok) {
                // Record numbers are whole numbers; anything else would page forever.
                file.Cancel();
                r.Error = QStringLiteral("unreadable record number: ") + rows.constLast().value(0);
                return r;
            }
            last = n;
        }
        if (progress)
            progress(r.Rows);
        if (rows.size() < page || !file.Ok())
            break;
    }
    if (!file.Commit()) {
        r.Error = file.Error();
        return r;
    }
    r.Ok = true;
    return r;
}
