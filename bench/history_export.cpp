// The local CSV export of one indicator's history: rows per second and the
// peak memory of the export itself, for 100 000 and 1 000 000 rows, and the
// sqlite3 shell exporting the same rows (".mode csv", ";" and CR LF) in the
// same run: goal, the export at 0.8x the shell's speed or better. The export
// reads in pages and writes as it goes, so its memory should not grow with
// the row count.
// Usage: bench_history_export [rows...]   (default: 100000 1000000)
#include "BenchMemory.h"
#include "UnitHistory.h"
#include "UnitHistoryExport.h"
#include "functions4all.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using benchmemory::ResetPeak;
using benchmemory::StatusKb;

// Rows stamped one second apart from 2024-01-01, through one transaction
// (setup, not measured).
void Fill(const QString &table, qint64 rows)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(kHistoryDatabase);
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("DELETE FROM ") + SqlIdent(table));
        db.transaction();
        q.prepare(QStringLiteral("INSERT INTO ") + SqlIdent(table)
                  + QStringLiteral("(`data`,`ora`,`titlu_indicator`,`produs_masurat`,`valoare_masurata`,"
                                   "`unitate_masura`) VALUES(?,?,?,?,?,?)"));
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
        for (qint64 i = 0; i < rows; ++i) {
            const QDateTime t = start.addSecs(i);
            q.addBindValue(t.toString(QStringLiteral("yyyy-MM-dd")));
            q.addBindValue(t.toString(QStringLiteral("HH:mm:ss")));
            q.addBindValue(QStringLiteral("Tank \"A\" level"));
            q.addBindValue(QStringLiteral("LPG"));
            q.addBindValue(QString::number(double(i % 1000) / 10.0, 'f', 1));
            q.addBindValue(QStringLiteral("m"));
            q.exec();
        }
        db.commit();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

// The sqlite3 shell writing the same rows as CSV; -1 without the shell.
double ShellExportSeconds(const QString &table, const QString &out)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        return -1;
    const QByteArray script = ".headers off\n.mode csv\n.separator \";\" \"\\r\\n\"\n.output "
                              + QFile::encodeName(out)
                              + "\nSELECT `numar_inregistrare`,`data`,`ora`,`titlu_indicator`,`produs_masurat`,"
                                "`valoare_masurata`,`unitate_masura` FROM "
                              + SqlIdent(table).toUtf8()
                              + " WHERE (`data` || ' ' || `ora`) >= '2000-01-01 00:00:00' AND (`data` || ' ' || "
                                "`ora`) <= '2099-12-31 23:59:59' ORDER BY `numar_inregistrare` ASC;\n";
    QProcess p;
    QElapsedTimer timer;
    timer.start();
    p.start(shell, {QStringLiteral("-batch"), kHistoryDatabase});
    if (!p.waitForStarted(5000))
        return -1;
    p.write(script);
    p.closeWriteChannel();
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<qint64> counts;
    for (int i = 1; i < argc; ++i)
        counts << QByteArray(argv[i]).toLongLong();
    if (counts.isEmpty())
        counts = {100000, 1000000};
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const QString id = QStringLiteral("1");
    EnsureHistoryTable(id);
    const QString table = HistoryTableName(id);
    std::printf("%12s %10s %14s %16s %16s %12s %10s %12s\n", "rows", "seconds", "rows/second", "peak RSS (KiB)",
                "peak growth KiB", "file MiB", "shell s", "speed/shell");
    for (qint64 rows : counts) {
        Fill(table, rows);
        const QString out = dir.filePath(QStringLiteral("export.csv"));
        const bool reset = ResetPeak();
        const long before = StatusKb("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        const TLocalExportResult r = ExportLocalHistoryCsv(out, table, QStringLiteral("2000-01-01 00:00:00"),
                                                           QStringLiteral("2099-12-31 23:59:59"));
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const long peak = StatusKb("VmHWM:");
        if (!r.Ok || r.Rows != rows) {
            std::fprintf(stderr, "export failed: %s (%lld rows)\n", qPrintable(r.Error), static_cast<long long>(r.Rows));
            return 1;
        }
        const double shellSeconds = ShellExportSeconds(table, dir.filePath(QStringLiteral("shell.csv")));
        std::printf("%12lld %10.2f %14.0f %16ld %16s %12.1f %10.2f %12.2f\n", static_cast<long long>(rows), seconds,
                    double(rows) / seconds, peak, reset ? qPrintable(QString::number(peak - before)) : "n/a",
                    double(QFileInfo(out).size()) / (1024.0 * 1024.0), shellSeconds,
                    shellSeconds > 0 ? shellSeconds / seconds : 0.0);
        QFile::remove(out);
        QFile::remove(dir.filePath(QStringLiteral("shell.csv")));
    }
    return 0;
}
