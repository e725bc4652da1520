#include "UnitHistory.h"

#include "functions4all.h"

#include <QLocale>

#include <cmath>

namespace {

QString Tick(const QString &name)
{
    QString n = name;
    n.remove(QLatin1Char('`'));
    return QLatin1Char('`') + n + QLatin1Char('`');
}

bool HistoryFlagOn(const QString &text)
{
    const QString t = text.trimmed().toLower();
    return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes");
}

QString NowSystemText()
{
    return SystemDateTimeText(QDateTime::currentDateTime());
}

} // namespace

QString SystemDateTimeText(const QDateTime &moment)
{
    const QLocale loc;
    return loc.toString(moment.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + moment.time().toString(QStringLiteral("HH:mm:ss"));
}

double HistoryDayNumber(const QDateTime &moment)
{
    static const QDate epoch(1899, 12, 30);
    return double(epoch.daysTo(moment.date()))
           + double(moment.time().msecsSinceStartOfDay()) / 86400000.0;
}

QString SanitizeIndicatorId(const QString &id)
{
    QString out;
    for (QChar ch : id.trimmed()) {
        const ushort u = ch.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_')
            out.append(ch);
    }
    return out.isEmpty() ? QStringLiteral("0") : out;
}

QString HistoryTableName(const QString &id)
{
    return QStringLiteral("istoric-") + SanitizeIndicatorId(id);
}

bool HistoryColumnExists(const QString &table, const QString &column)
{
    dasa rows;
    HistorySelect(rows, QStringLiteral("PRAGMA table_info(") + Tick(table) + QLatin1Char(')'));
    for (const dsa &row : rows) {
        if (row.size() >= 2 && row.at(1).trimmed().compare(column, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void EnsureHistoryConfig()
{
    HistoryExec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS `istoric_config` (`indicator_id` TEXT PRIMARY KEY,"
        "`table_name` TEXT NOT NULL,`enabled` INTEGER DEFAULT 0,`sample_interval_min` INTEGER "
        "DEFAULT 0,`last_saved_at` TEXT DEFAULT '',`last_saved_days` TEXT DEFAULT '',"
        "`created_at` TEXT DEFAULT CURRENT_TIMESTAMP,`updated_at` TEXT DEFAULT '')"));
    const QString table = QStringLiteral("istoric_config");
    for (const char *col : {"last_saved_days", "updated_at", "remote_csv_url"}) {
        const QString c = QString::fromLatin1(col);
        if (!HistoryColumnExists(table, c))
            HistoryExec(QStringLiteral("ALTER TABLE `istoric_config` ADD COLUMN `") + c
                        + QStringLiteral("` TEXT DEFAULT ''"));
    }
}

void EnsureHistoryTable(const QString &id)
{
    EnsureHistoryConfig();
    const QString safeId = SanitizeIndicatorId(id);
    const QString table = HistoryTableName(safeId);
    HistoryExec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + Tick(table)
                + QStringLiteral(" (`numar_inregistrare` INTEGER PRIMARY KEY AUTOINCREMENT,"
                                 "`data` TEXT NOT NULL,`ora` TEXT NOT NULL,"
                                 "`titlu_indicator` TEXT DEFAULT '',`produs_masurat` TEXT DEFAULT '',"
                                 "`valoare_masurata` TEXT DEFAULT '',`unitate_masura` TEXT DEFAULT '',"
                                 "`created_at` TEXT DEFAULT CURRENT_TIMESTAMP)"));
    HistoryExec(QStringLiteral("INSERT OR IGNORE INTO `istoric_config`(`indicator_id`,`table_name`,"
                               "`enabled`,`sample_interval_min`,`created_at`) VALUES(")
                + SqlQuote(safeId) + QLatin1Char(',') + SqlQuote(table) + QStringLiteral(",0,0,")
                + SqlQuote(NowSystemText()) + QLatin1Char(')'));
}

void EnsureAllHistoryTables()
{
    EnsureHistoryConfig();
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `id` FROM `indicator` ORDER BY `id` ASC"));
    for (const dsa &row : rows)
        EnsureHistoryTable(row.value(0));
}

void SetHistoryConfig(const QString &id, bool enabled, int intervalMin)
{
    EnsureHistoryTable(id);
    const QString safeId = SanitizeIndicatorId(id);
    HistoryExec(QStringLiteral("UPDATE `istoric_config` SET `table_name`=")
                + SqlQuote(HistoryTableName(safeId)) + QStringLiteral(", `enabled`=")
                + (enabled ? QStringLiteral("1") : QStringLiteral("0"))
                + QStringLiteral(", `sample_interval_min`=") + QString::number(intervalMin < 1 ? 1 : intervalMin)
                + QStringLiteral(", `updated_at`=") + SqlQuote(NowSystemText())
                + QStringLiteral(" WHERE `indicator_id`=") + SqlQuote(safeId));
}

bool GetHistoryConfig(const QString &id, bool &enabled, int &intervalMin, QString &lastSavedAt)
{
    enabled = false;
    intervalMin = 0;
    lastSavedAt.clear();
    EnsureHistoryTable(id);
    dasa rows;
    HistorySelect(rows, QStringLiteral("SELECT IFNULL(`enabled`,0), IFNULL(`sample_interval_min`,0), "
                                       "IFNULL(`last_saved_at`,'') FROM `istoric_config` "
                                       "WHERE `indicator_id`=")
                            + SqlQuote(SanitizeIndicatorId(id)) + QStringLiteral(" LIMIT 1"));
    if (rows.isEmpty())
        return false;
    QString en = TableCell(rows, 0, 0);
    if (en.trimmed().isEmpty())
        en = QStringLiteral("0");
    enabled = HistoryFlagOn(en);
    bool ok = false;
    const int v = TableCell(rows, 0, 1).trimmed().toInt(&ok, 10);
    intervalMin = ok ? v : 0;
    lastSavedAt = TableCell(rows, 0, 2);
    return true;
}

void SetHistoryRemoteUrl(const QString &id, const QString &url)
{
    EnsureHistoryTable(id);
    HistoryExec(QStringLiteral("UPDATE `istoric_config` SET `remote_csv_url`=") + SqlQuote(url.trimmed())
                + QStringLiteral(", `updated_at`=") + SqlQuote(NowSystemText())
                + QStringLiteral(" WHERE `indicator_id`=") + SqlQuote(SanitizeIndicatorId(id)));
}

QString GetHistoryRemoteUrl(const QString &id)
{
    EnsureHistoryTable(id);
    dasa rows;
    HistorySelect(rows, QStringLiteral("SELECT IFNULL(`remote_csv_url`,'') FROM `istoric_config` "
                                       "WHERE `indicator_id`=")
                            + SqlQuote(SanitizeIndicatorId(id)) + QStringLiteral(" LIMIT 1"));
    return TableCell(rows, 0, 0).trimmed();
}

qint64 CountHistoryRows(const QString &id)
{
    EnsureHistoryTable(id);
    dasa rows;
    HistorySelect(rows, QStringLiteral("SELECT COUNT(*) FROM ") + Tick(HistoryTableName(id)));
    bool ok = false;
    const qint64 n = TableCell(rows, 0, 0).trimmed().toLongLong(&ok, 10);
    return ok ? n : 0;
}

bool SaveHistorySample(const QString &id, const QString &title, const QString &product,
                       const QString &value, const QString &unit)
{
    return SaveHistorySampleAt(id, title, product, value, unit, QDateTime::currentDateTime());
}

bool SaveHistorySampleAt(const QString &id, const QString &title, const QString &product,
                         const QString &value, const QString &unit, const QDateTime &now)
{
    const QString safeId = SanitizeIndicatorId(id);
    EnsureHistoryTable(safeId);
    bool enabled = false;
    int interval = 0;
    QString lastSavedAt;
    if (!GetHistoryConfig(safeId, enabled, interval, lastSavedAt) || !enabled || interval < 1)
        return false;
    dasa rows;
    HistorySelect(rows, QStringLiteral("SELECT IFNULL(`last_saved_days`,'') FROM `istoric_config` "
                                       "WHERE `indicator_id`=")
                            + SqlQuote(safeId) + QStringLiteral(" LIMIT 1"));
    const QString lastText = TableCell(rows, 0, 0);
    const double nowDays = HistoryDayNumber(now);
    double last = 0;
    if (!lastText.trimmed().isEmpty() && TryParseFloat(lastText, last)) {
        // Whole milliseconds, so a sample exactly one interval later is due
        // despite the rounding of the stored day number. A negative elapsed
        // time (clock set back) makes the sample due rather than block history.
        const double elapsedMs = std::round((nowDays - last) * 86400000.0);
        if (elapsedMs >= 0 && elapsedMs < double(interval) * 60000.0)
            return false;
    }
    const QString table = Tick(HistoryTableName(safeId));
    QString error;
    if (!DbTryExecFile(kHistoryDatabase,
                       QStringLiteral("INSERT INTO ") + table
                           + QStringLiteral("(`data`,`ora`,`titlu_indicator`,`produs_masurat`,"
                                            "`valoare_masurata`,`unitate_masura`) VALUES(")
                           + SqlQuote(now.toString(QStringLiteral("yyyy-MM-dd"))) + QLatin1Char(',')
                           + SqlQuote(now.toString(QStringLiteral("HH:mm:ss"))) + QLatin1Char(',')
                           + SqlQuote(title) + QLatin1Char(',') + SqlQuote(product) + QLatin1Char(',')
                           + SqlQuote(value) + QLatin1Char(',') + SqlQuote(unit) + QLatin1Char(')'),
                       error))
        return false;
    HistoryExec(QStringLiteral("UPDATE `istoric_config` SET `last_saved_at`=")
                + SqlQuote(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                + QStringLiteral(", `last_saved_days`=")
                + SqlQuote(QLocale::c().toString(nowDays, 'g', 15))
                + QStringLiteral(", `updated_at`=") + SqlQuote(NowSystemText())
                + QStringLiteral(" WHERE `indicator_id`=") + SqlQuote(safeId));
    return true;
}
