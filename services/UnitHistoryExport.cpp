#include "UnitHistoryExport.h"

#include "functions4all.h"

#include <QSaveFile>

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
    return table + QLatin1Char('_') + Stamp(start) + QLatin1Char('_') + Stamp(end) + QStringLiteral(".csv");
}

QString RemoteExportFileName(const QString &table, const QDateTime &start, const QDateTime &end)
{
    return table + QStringLiteral("_remote_") + Stamp(start) + QLatin1Char('_') + Stamp(end)
           + QStringLiteral(".csv");
}

QDateTime IntervalBound(const QDate &date, const QTime &time, bool isEnd, Qt::TimeSpec zone)
{
    const QTime t = isEnd ? QTime(time.hour(), time.minute(), 59, 999) : QTime(time.hour(), time.minute(), 0, 0);
    return QDateTime(date, t, zone);
}

TLocalExportResult ExportLocalHistoryCsv(const QString &fileName, const QString &table, const QString &startText,
                                         const QString &endText, const std::function<void(qint64)> &progress,
                                         int pageRows)
{
    TLocalExportResult r;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        r.Error = file.errorString();
        return r;
    }
    bool writeOk = true;
    auto put = [&file, &writeOk](const QByteArray &bytes) {
        if (writeOk && file.write(bytes) != bytes.size())
            writeOk = false;
    };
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
    put(lineOf(header));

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
            file.cancelWriting();
            r.Error = error;
            return r;
        }
        QByteArray block;
        for (const dsa &row : std::as_const(rows))
            block += lineOf(row);
        put(block);
        r.Rows += rows.size();
        if (!rows.isEmpty()) {
            bool ok = false;
            const qint64 n = rows.constLast().value(0).toLongLong(&ok);
            if (!ok) {
                // Record numbers are whole numbers; anything else would page forever.
                file.cancelWriting();
                r.Error = QStringLiteral("unreadable record number: ") + rows.constLast().value(0);
                return r;
            }
            last = n;
        }
        if (progress)
            progress(r.Rows);
        if (rows.size() < page)
            break;
    }
    if (!writeOk)
        file.cancelWriting();
    if (!writeOk || !file.commit()) {
        r.Error = file.errorString();
        if (r.Error.isEmpty())
            r.Error = QStringLiteral("the file could not be written");
        return r;
    }
    r.Ok = true;
    return r;
}
